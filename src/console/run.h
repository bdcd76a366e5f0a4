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
//   picture: the exact configuration takes the place of its parameters.
#pragma once

#include <string>
#include <vector>

#include "text/text.h"
#include "view/view.h"
#include "drawing/drawing.h"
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
  GivenArguments given;
};

/// Brings an angle into -360..360 degrees by whole turns (the value stays in radians).
Real NormaliseAngle(Real v);

/// After the search: when its fitting error is above kSearchFitLimit, the
/// exact configuration nearest the starting parameters among those seen from
/// the side the projection comes from replaces its parameters, and standard
/// error says so; for a degenerate picture the search's outcome stands, and
/// standard error says that.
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
/// error and status 2, with nothing else written; else run.shapes and
/// run.given set, with the answers they stand for (the picture, the start,
/// the two DXF names), and kRunGoesOn. Returns the exit status, or kRunGoesOn.
int AnswerArguments(int argc, const char* const* argv, RunState& run);

/// The warnings, in Italian without line ends, for a picture that no
/// axonometry makes or that the search cannot fit: a length negative, 0 or
/// infinite, an angle negative or infinite, angles ZY and ZX beyond a turn,
/// the three axes on one line, two ends of axes at one point. Angles in
/// radians, lengths as entered; nothing stops.
std::vector<std::string> PictureWarnings(Real angleZY, Real angleZX, Real LX, Real LY, Real LZ);
