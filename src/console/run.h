// The run sequence: the dialogue, the fit, the report, the drawing and the
// transformation, in this order, once.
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

#include "text/text.h"
#include "view/view.h"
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

/// After the search: when its fitting error is above kSearchFitLimit, the
/// exact configuration nearest the starting parameters among those seen from
/// the side the projection comes from replaces its parameters, and standard
/// error says so; for a degenerate picture the search's outcome stands, and
/// standard error says that.
void UseExactConfigurationWhereSearchFails(RunState& run);

/// The whole run, from the banner to the last prompt.
void Run(RunState& run);

/// AnswerArguments when the run goes on.
inline constexpr int kRunGoesOn = -1;

/// The answer to command-line arguments (argc > 1): "--shapes" and
/// "--reference-limit=N", each at most once, set run.shapes and the limit of
/// what references place, and return kRunGoesOn; the usage text for "--help" or "-h"
/// and the version for "--version" on standard output, exit status 0; for
/// anything else one line on standard error and status 2, with nothing else
/// written. Returns the exit status, or kRunGoesOn.
int AnswerArguments(int argc, const char* const* argv, RunState& run);
