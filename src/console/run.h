// The run sequence: the dialogue, the fit, the report, the drawing and the
// transformation, in this order, once. The command line may give the
// dialogue's answers instead: the picture and its start, the drawing and the
// name of the drawing it becomes.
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
#include <vector>

#include "text/text.h"
#include "view/view.h"
#include "drawing/drawing.h"
#include "picture/picture.h"
#include "geometry/geometry.h"
#include "solver/solver.h"

inline constexpr Real kSearchFitLimit = 0.01L;

// What the command line gives in the place of the dialogue's answers.
struct GivenArguments {
  bool picture;           // --picture: the picture and its start, without banner or prompts
  bool drawing;           // a drawing to transform into dxfOutputName, without the DXF prompts
  bool drawingOnConsole;  // -o -: standard output carries the transformed drawing alone
};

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
  bool hidden;  // --hidden: and the lines hidden by its faces cut
  GivenArguments given;
  bool svg;     // --svg: a picture of each drawing written, beside it
  PictureRecords picture;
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

/// The whole run: the drawing named on the command line checked, the
/// dialogue (unless the picture is given), the warnings of the picture, the
/// fit, the report, the construction drawing and the transformation.
void Run(RunState& run);

/// AnswerArguments when the run goes on.
inline constexpr int kRunGoesOn = -1;

/// The answer to the command line: the usage text for --help or -h anywhere
/// on it, else the version for --version, on standard output with exit
/// status 0; else, for an argument without a meaning, one line on standard
/// error and status 2, with nothing else written; else run.shapes, run.svg, the limit of
/// what references place and run.given set, with the answers they stand for (the picture, the start,
/// the two DXF names), and kRunGoesOn. Returns the exit status, or kRunGoesOn.
int AnswerArguments(int argc, const char* const* argv, RunState& run);

/// The warnings, in Italian without line ends, for a picture that no
/// axonometry makes or that the search cannot fit: a length negative, 0 or
/// infinite, an angle negative or infinite, angles ZY and ZX beyond a turn,
/// the three axes on one line, two ends of axes at one point. Angles in
/// radians, lengths as entered; nothing stops.
std::vector<std::string> PictureWarnings(Real angleZY, Real angleZX, Real LX, Real LY, Real LZ);
