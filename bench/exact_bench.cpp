// The exact configuration where the search fails, on random pictures of the
// kind users draw: the two entered angles (Z to Y, Z to X) 90 to 180 degrees,
// the lengths 0.3 to 1.5, the search started from 45 degrees (answer N).
//
//   bench_exact_bench [PICTURES] [SEED]        (defaults: 200, 11)
//
// Prints how many pictures the search alone fits within 0.01 percent, the
// worst fitting error once the exact configuration steps in, and the time
// the step after the search takes: on a fitted picture (the check of the
// search's error alone) and on a failing one (the exact configuration found,
// chosen and put in the search's place). The step is the program's own,
// with standard error sent to /dev/null. Last, the side each drawing is seen
// from: a table of who fits the picture (the search or the exact
// configuration), the sign of n . d (the plane normal of report lines 7-8
// against the projection direction of lines 9-10), whether X' lies left or
// right of Z' on the sheet, whether the sheet is the view or its mirror image
// (measured on the sheet: seen from above, X' turns anticlockwise into Y'
// exactly when the projection comes from above the horizon) and from which
// side of the horizon the view looks; and for every view from below, whether
// the starting angles the run tells lead, in a run of their own, to a view
// from above that is no mirror image.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "console/run.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

Point3 Unit(Real azimuth, Real zenith) {
  Point3 u;
  SphericalPoint(azimuth, zenith, 1.0L, u);
  return u;
}

// How the final parameters draw the picture, measured on the sheet of the
// angles the report shows.
struct Side {
  Real normalAlongDirection;  // n . d
  Real sheetX;                // of X' from the image of O: negative when X' lies left of Z' (along +y)
  bool mirrored;              // the sheet is the mirror image of the view
  bool fromBelow;             // the projection comes from below the horizon
};

Side MeasureSide(const ProjectionModel& fitted) {
  static ProjectionModel model;
  model = fitted;
  Real* p = model.parameters.value;
  for (int i = 1; i <= 4; ++i) p[i] = NormaliseAngle(p[i]);
  const Point3 n = Unit(p[1], p[2]);
  const Point3 d = Unit(p[3], p[4]);
  DrawingRecords drawing{};
  BuildSheetMatrix(model, drawing);
  Point3 o, x, y;
  TransformPoint(drawing.sheetMatrix, model.imagePoints.point[1], o);
  TransformPoint(drawing.sheetMatrix, model.imagePoints.point[2], x);
  TransformPoint(drawing.sheetMatrix, model.imagePoints.point[3], y);
  const Real turnXY = (x.x - o.x) * (y.y - o.y) - (x.y - o.y) * (y.x - o.x);
  return Side{n.x * d.x + n.y * d.y + n.z * d.z, x.x - o.x, (turnXY > 0.0L) != (d.z > 0.0L), d.z < 0.0L};
}

// A run of its own answered S and started from these angles: the search and
// the step after it, then its side.
Side SideOfStart(RunState& run, const Real approximate[5]) {
  SetUpModel(run.angleZY, run.angleZX, run.LX, run.LY, run.LZ, approximate, run.model);
  run.startingParameters = run.model.parameters;
  CoordinateSearch(100, run.model, run.tally);
  UseExactConfigurationWhereSearchFails(run);
  return MeasureSide(run.model);
}

// The step after the search, best of a few rounds, each from the search's own outcome.
bool SameParameters(const ProjectionParameters& a, const ProjectionParameters& b) {
  for (int i = 1; i <= 5; ++i) {
    if (a.value[i] != b.value[i]) return false;
  }
  return true;
}

double StepSeconds(RunState& run, const ProjectionParameters& searched, Real& finalError) {
  double best = 1e300;
  for (int round = 0; round < 5; ++round) {
    run.model.parameters = searched;
    FittingError(run.model);  // the records as the search leaves them
    const Clock::time_point start = Clock::now();
    UseExactConfigurationWhereSearchFails(run);
    best = std::min(best, Seconds(start));
  }
  finalError = FittingError(run.model);
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int pictures = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 11u;
  const int quiet = open("/dev/null", O_WRONLY);
  if (quiet < 0 || dup2(quiet, STDERR_FILENO) < 0) {
    std::perror("/dev/null");
    return 1;
  }
  SetUpFloatingPoint();  // as the program does before its search

  static RunState run;
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> angle(90.0, 180.0);
  std::uniform_real_distribution<double> length(0.3, 1.5);
  const Real approximate[5] = {0.0L, 45.0L, 45.0L, 45.0L, 45.0L};

  int fitted = 0, replaced = 0, kept = 0;
  Real leastFailure = 1e300L, worstFailure = 0.0L, worstFitted = 0.0L, worstExact = 0.0L;
  double searchSeconds = 0.0, checkSeconds = 0.0, fallbackSeconds = 0.0, worstFallback = 0.0;
  // [who fits: 0 the search, 1 the exact configuration][n . d > 0][X' left of Z'][mirrored][from below]
  int sides[2][2][2][2][2] = {};
  int mirrorsReplaced = 0, fromBelow = 0, toldAbove = 0;
  for (int i = 0; i < pictures; ++i) {
    const double zy = angle(random);
    const double zx = angle(random);
    const Real lx = length(random), ly = length(random), lz = length(random);

    run.angleZY = zy * kDegreesToRadians;
    run.angleZX = zx * kDegreesToRadians;
    run.LX = lx;
    run.LY = ly;
    run.LZ = lz;
    SetUpModel(run.angleZY, run.angleZX, lx, ly, lz, approximate, run.model);
    run.startingParameters = run.model.parameters;
    const Clock::time_point start = Clock::now();
    CoordinateSearch(100, run.model, run.tally);
    searchSeconds += Seconds(start);
    const ProjectionParameters searched = run.model.parameters;
    const Real searchError = FittingError(run.model);

    Real finalError;
    const double step = StepSeconds(run, searched, finalError);
    const Side side = MeasureSide(run.model);
    const bool exactFits = !SameParameters(run.model.parameters, searched);
    sides[exactFits ? 1 : 0][side.normalAlongDirection > 0.0L ? 1 : 0][side.sheetX < 0.0L ? 1 : 0][side.mirrored ? 1 : 0]
         [side.fromBelow ? 1 : 0] += 1;
    if (searchError <= kSearchFitLimit && exactFits) mirrorsReplaced = mirrorsReplaced + 1;
    if (side.mirrored) std::printf("drawn as a mirror image: %.4f %.4f %.4Lf %.4Lf %.4Lf\n", zy, zx, lx, ly, lz);
    if (side.fromBelow && !side.mirrored) {
      fromBelow = fromBelow + 1;
      Real start[5];
      std::string texts[5];
      static RunState again;
      again = run;
      const bool found = FindStartFromAbove(run, start, texts);
      const Side led = found ? SideOfStart(again, start) : Side{};
      const bool works = found && !led.mirrored && !led.fromBelow;
      toldAbove += works ? 1 : 0;
      std::printf("seen from below: %.4f %.4f %.4Lf %.4Lf %.4Lf, start S %s %s %s %s: %s%s\n", zy, zx, lx, ly, lz,
                  texts[1].c_str(), texts[2].c_str(), texts[3].c_str(), texts[4].c_str(),
                  works ? "seen from above, X' " : "NOT seen from above", works ? (led.sheetX < 0 ? "left" : "right") : "");
    }
    if (searchError <= kSearchFitLimit) {
      fitted = fitted + 1;
      worstFitted = std::max(worstFitted, finalError);
      checkSeconds += step;
      continue;
    }
    leastFailure = std::min(leastFailure, searchError);
    worstFailure = std::max(worstFailure, searchError);
    if (finalError < searchError) {
      replaced = replaced + 1;
      worstExact = std::max(worstExact, finalError);
    } else {
      kept = kept + 1;
    }
    fallbackSeconds += step;
    worstFallback = std::max(worstFallback, step);
  }

  const int failing = pictures - fitted;
  std::printf("pictures                             %d random (angles ZY and ZX 90-180 degrees, lengths 0.3-1.5, "
              "start N), seed %u\n",
              pictures, seed);
  std::printf("the search alone within 0.01 %%       %d of %d\n", fitted, pictures);
  if (failing > 0) {
    std::printf("the search's error on the others     %.3Lg %% to %.3Lg %%\n", leastFailure, worstFailure);
  }
  std::printf("exact configuration used             %d; degenerate or kept %d\n", replaced, kept);
  std::printf("worst fitting error, search fits     %.3Lg %%\n", worstFitted);
  std::printf("worst fitting error, exact one used  %.3Lg %%   (target below 1e-6 %%)\n", worstExact);
  const double searchMean = searchSeconds / pictures;
  std::printf("search, mean per picture             %8.1f us\n", searchMean * 1e6);
  if (fitted > 0) {
    std::printf("step after a fitting search, mean    %8.2f us  (%.2f %% of the search)\n", checkSeconds / fitted * 1e6,
                100.0 * checkSeconds / fitted / searchMean);
  }
  if (failing > 0) {
    std::printf("step after a failing search, mean    %8.2f us  (%.2f %% of the search), worst %.2f us\n",
                fallbackSeconds / failing * 1e6, 100.0 * fallbackSeconds / failing / searchMean, worstFallback * 1e6);
  }
  std::printf("exact configuration for a fit whose sheet is the mirror image: %d\n", mirrorsReplaced);
  std::printf("who fits                  n . d   X' on the sheet   sheet          seen from   pictures\n");
  for (int who = 0; who < 2; ++who) {
    for (int positive = 1; positive >= 0; --positive) {
      for (int left = 1; left >= 0; --left) {
        for (int mirrored = 0; mirrored < 2; ++mirrored) {
          for (int below = 0; below < 2; ++below) {
            const int count = sides[who][positive][left][mirrored][below];
            if (count == 0) continue;
            std::printf("%-25s %-7s %-17s %-14s %-11s %d\n", who == 0 ? "the search" : "the exact configuration",
                        positive ? "> 0" : "< 0", left ? "left of Z'" : "right of Z'",
                        mirrored ? "mirror image" : "the view", below ? "below" : "above", count);
          }
        }
      }
    }
  }
  std::printf("views from below told with starting angles that lead above: %d of %d\n", toldAbove, fromBelow);
  return 0;
}
