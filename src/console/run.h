// The run sequence: the dialogue, the fit, the report, the drawing and the
// transformation, in this order, once.
//
// Conventions
// - One RunState holds everything a run owns; it starts as all zero and lives
//   until the program ends. Each step takes the parts it needs by reference.
// - Angles entered in degrees are radians from the moment both are read;
//   the approximate angles stay in degrees until SetUpModel.
// - A search that ends above kSearchFitLimit percent has not found the
//   picture, and one whose sheet would be the mirror image of the view has
//   not found it as a view: the exact configuration takes the place of its
//   parameters.
#pragma once

#include <string>

#include "text/text.h"
#include "drawing/drawing.h"
#include "geometry/geometry.h"
#include "solver/solver.h"

inline constexpr Real kSearchFitLimit = 0.01L;

struct RunState {
  Console console;
  Real angleZY, angleZX;  // between the projected Z and Y, Z and X axes
  Real LX, LY, LZ;        // projected lengths of the unit vectors, as entered
  ProjectionModel model;
  ProjectionParameters startingParameters;  // as SetUpModel leaves them, before the search
  SearchTally tally;
  ExactConfigurations exact;
  DrawingRecords drawing;
  TextChannel reportFile;        // "clinaxis.txt"; afterwards it reads the DXF file to transform
  TextChannel constructionFile;  // "clinaxis.dxf"
  TextChannel transformedFile;
  DxfTransformRecords transformation;
  std::string dxfInputName;
  std::string dxfOutputName;
  bool shapes;  // --shapes: the entities of the drawing as the images of their shapes
};

/// Brings an angle into -360..360 degrees by whole turns (the value stays in radians).
Real NormaliseAngle(Real v);

// What the step after the search makes of its outcome.
enum class FitVerdict {
  SearchFits,      // within kSearchFitLimit, its sheet the view: it stands
  SearchMirrored,  // within kSearchFitLimit, but its sheet the mirror image of the view
  SearchFails,     // above kSearchFitLimit
};

struct FitDecision {
  FitVerdict verdict;
  Real searchError;    // percent
  std::int32_t chosen; // the exact configuration put in the search's place, 0 for none
  Real exactError;     // percent, when one is chosen
};

/// The configuration a run draws after its search, left in model.parameters:
/// the search's own when it fits and its sheet shows the view
/// (SheetShowsTheView), else the exact configuration nearest start among
/// those whose sheet does; the search's for a degenerate picture.
FitDecision DecideConfiguration(ProjectionModel& model, const ProjectionParameters& start, ExactConfigurations& exact);

/// Whether a run of this picture answered S and started from these
/// approximate angles (degrees, 1..4) ends, after its search and the step
/// after it, in a view of the picture seen from above the horizon.
bool StartLeadsToViewFromAbove(const RunState& run, const Real approximate[5]);

/// For the picture of the run: approximate angles (1..4, degrees) and their
/// texts of 3 decimals, which read back as the dialogue reads them lead to a
/// view from above (StartLeadsToViewFromAbove), the exact configuration
/// seen from above nearest the run's parameters first; false when none does.
bool FindStartFromAbove(const RunState& run, Real approximate[5], std::string texts[5]);

/// After the search: when its fitting error is above kSearchFitLimit, or its
/// sheet would show the mirror image of the view, the exact configuration of
/// DecideConfiguration replaces its parameters, and standard error says so;
/// for a degenerate picture the search's outcome stands, and standard error
/// says that. A view from below the horizon stands, told on standard error
/// with the approximate angles that lead to the view from above.
void UseExactConfigurationWhereSearchFails(RunState& run);

/// The whole run, from the banner to the last prompt.
void Run(RunState& run);

/// AnswerArguments when the run goes on.
inline constexpr int kRunGoesOn = -1;

/// The answer to command-line arguments (argc > 1): "--shapes" alone sets
/// run.shapes and returns kRunGoesOn; the usage text for "--help" or "-h"
/// and the version for "--version" on standard output, exit status 0; for
/// anything else one line on standard error and status 2, with nothing else
/// written. Returns the exit status, or kRunGoesOn.
int AnswerArguments(int argc, const char* const* argv, RunState& run);
