// The exact configuration in the place of a search that has not found the
// picture, told on standard error.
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

}  // namespace

void UseExactConfigurationWhereSearchFails(RunState& run) {
  ProjectionModel& model = run.model;
  // The search's last evaluation was of its final parameters: this is its final error.
  const Real searchError = FittingError(model);
  if (searchError <= kSearchFitLimit) return;

  FindExactConfigurations(model.targetFigure, run.exact);
  const std::int32_t chosen =
      run.exact.count == 0 ? 0 : ChooseExactConfiguration(model, run.startingParameters, run.exact);
  if (chosen == 0) {
    WriteDiagnostic("La ricerca termina con un errore di adattamento del " + PercentText(searchError) + ".");
    WriteDiagnostic("Immagine degenere (i tre assi proiettati stanno su una retta): si riporta il risultato "
                    "della ricerca.");
    return;
  }

  model.parameters = run.exact.candidate[chosen];
  const Real exactError = FittingError(model);
  WriteDiagnostic("La ricerca termina con un errore di adattamento del " + PercentText(searchError) + ".");
  WriteDiagnostic("Si riporta la configurazione esatta, con un errore di adattamento del " + PercentText(exactError) +
                  ".");
}
