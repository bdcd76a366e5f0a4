// The exact configuration in the place of a search that has not found the
// picture as a view, told on standard error; and a view from below the
// horizon told with the starting angles that lead to the view from above.
#include <cstdio>
#include <string>

#include "console/run.h"

namespace {

// A fitting error in percent, with the digits that tell it apart.
std::string PercentText(Real error) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3Lg %%", error);
  return text;
}

// An angle in degrees as the report writes it, 3 decimals.
std::string DegreesText(Real radians) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3Lf", radians * kRadiansToDegrees);
  return text;
}

// The parameters as the run draws them: the angles brought into -360..360 degrees.
ProjectionParameters Normalised(const ProjectionParameters& parameters) {
  ProjectionParameters drawn = parameters;
  for (int i = 1; i <= 4; ++i) drawn.value[i] = NormaliseAngle(drawn.value[i]);
  return drawn;
}

Point3 UnitVector(Real azimuth, Real zenith) {
  Point3 u;
  SphericalPoint(azimuth, zenith, 1.0L, u);
  return u;
}

// The projection comes from below the horizon: the object is seen from underneath.
bool SeenFromBelow(const ProjectionParameters& parameters) {
  return UnitVector(parameters.value[3], parameters.value[4]).z < 0.0L;
}

}  // namespace

FitDecision DecideConfiguration(ProjectionModel& model, const ProjectionParameters& start,
                                ExactConfigurations& exact) {
  FitDecision decision{};
  // The search's last evaluation was of its final parameters: this is its final error.
  decision.searchError = FittingError(model);
  if (decision.searchError <= kSearchFitLimit) {
    decision.verdict = SheetShowsTheView(model, Normalised(model.parameters)) ? FitVerdict::SearchFits
                                                                               : FitVerdict::SearchMirrored;
  } else {
    decision.verdict = FitVerdict::SearchFails;
  }
  if (decision.verdict == FitVerdict::SearchFits) return decision;

  FindExactConfigurations(model.targetFigure, exact);
  decision.chosen = exact.count == 0 ? 0 : ChooseExactConfiguration(model, start, exact);
  if (decision.chosen == 0) return decision;
  model.parameters = exact.candidate[decision.chosen];
  decision.exactError = FittingError(model);
  return decision;
}

bool StartLeadsToViewFromAbove(const RunState& run, const Real approximate[5]) {
  // A run of its own, from the model as SetUpModel leaves it for these answers.
  ProjectionModel model{};
  ExactConfigurations exact{};
  SearchTally tally{};
  SetUpModel(run.angleZY, run.angleZX, run.LX, run.LY, run.LZ, approximate, model);
  const ProjectionParameters start = model.parameters;
  CoordinateSearch(100, model, tally);
  const FitDecision decision = DecideConfiguration(model, start, exact);
  if (decision.verdict != FitVerdict::SearchFits && decision.chosen == 0) return false;
  const ProjectionParameters drawn = Normalised(model.parameters);
  return SheetShowsTheView(model, drawn) && !SeenFromBelow(drawn);
}

bool FindStartFromAbove(const RunState& run, Real approximate[5], std::string texts[5]) {
  // The exact configurations are views of the picture from both sides of the
  // horizon; a start at one seen from above leads there, to be tried. The
  // nearest the configuration drawn first.
  ExactConfigurations exact{};
  FindExactConfigurations(run.model.targetFigure, exact);
  bool tried[9] = {};
  for (std::int32_t round = 1; round <= exact.count; ++round) {
    std::int32_t nearest = 0;
    Real least = 0.0L;
    for (std::int32_t k = 1; k <= exact.count; ++k) {
      if (tried[k]) continue;
      const Real distance = ConfigurationDistance(run.model.parameters, exact.candidate[k]);
      if (nearest == 0 || distance < least) {
        nearest = k;
        least = distance;
      }
    }
    tried[nearest] = true;
    const ProjectionParameters& candidate = exact.candidate[nearest];
    if (SeenFromBelow(candidate) || !SheetShowsTheView(run.model, candidate)) continue;
    // The angles as the user types them, read back as the dialogue reads them.
    approximate[0] = 0.0L;
    bool read = true;
    for (int i = 1; i <= 4; ++i) {
      texts[i] = DegreesText(candidate.value[i]);
      read = read && ConvertNumberToken(texts[i], NumberConversion::Automatic, approximate[i]);
    }
    if (read && StartLeadsToViewFromAbove(run, approximate)) return true;
  }
  return false;
}

void UseExactConfigurationWhereSearchFails(RunState& run) {
  ProjectionModel& model = run.model;
  const FitDecision decision = DecideConfiguration(model, run.startingParameters, run.exact);
  if (decision.verdict != FitVerdict::SearchFits) {
    WriteDiagnostic("La ricerca termina con un errore di adattamento del " + PercentText(decision.searchError) + ".");
    if (decision.verdict == FitVerdict::SearchMirrored) {
      WriteDiagnostic("Il suo foglio mostrerebbe il piano di proiezione da dietro, la vista allo specchio.");
    }
    if (decision.chosen == 0) {
      WriteDiagnostic("Immagine degenere (i tre assi proiettati stanno su una retta): si riporta il risultato "
                      "della ricerca.");
    } else {
      WriteDiagnostic("Si riporta la configurazione esatta, con un errore di adattamento del " +
                      PercentText(decision.exactError) + ".");
    }
  }

  const ProjectionParameters drawn = Normalised(model.parameters);
  if (!SeenFromBelow(drawn) || !SheetShowsTheView(model, drawn)) return;
  WriteDiagnostic("La vista guarda l'oggetto dal basso: lo zenit della direzione di proiezione e' di " +
                  DegreesText(drawn.value[4]) + " gradi.");
  Real approximate[5];
  std::string texts[5];
  if (FindStartFromAbove(run, approximate, texts)) {
    WriteDiagnostic("Per guardarlo dall'alto: rispondere S alla domanda sugli angoli approssimati, poi " + texts[1] +
                    ", " + texts[2] + ", " + texts[3] + ", " + texts[4] + ".");
  }
}
