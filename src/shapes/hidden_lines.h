// The hidden lines (--hidden): the shapes pass in two passes over the
// drawing. The first gathers every face (3DFACE, SOLID, TRACE, at the top
// level and inside blocks) into a scene of the hidden-line engine; the
// second writes what the shapes pass writes, but the faces as their drawn
// edges, and LINEs, POINTs, circles, arcs and ellipses cut into visible and
// hidden parts.
//
// Conventions
// - Both passes walk the drawing alike, the references drawn from their
//   blocks: the n-th face met in the second is the n-th of the first, and its
//   edges are those the scene gives it.
// - The engine works in a parallel view of its own: the linear part of the
//   view at the centre of the faces' box, and the nearness along the normal of
//   the sheet (the side toward which sheet x times sheet y points). It is
//   affine, so a piece lying on a face ties with it exactly; the parts found
//   there are written where the program's own projection puts them, with the
//   depth signed (larger nearer the viewer).
// - A visible part keeps its entity's layer and pairs; a hidden one goes on
//   the layer kHiddenLayerPrefix + the entity's layer, declared in the LAYER
//   table with that layer's colour and the line type kHiddenLinetype, added
//   to the LTYPE table scaled to the drawing. With Removed it is not written.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "hidden/hidden.h"
#include "shapes/pass.h"

inline constexpr std::string_view kHiddenLayerPrefix = "NASCOSTE_";
inline constexpr std::string_view kHiddenLinetype = "HIDDEN";

enum class HiddenMode : std::uint8_t { Dashed, Removed };

struct HiddenOptions {
  HiddenMode mode = HiddenMode::Dashed;
  Real crease = kDefaultCreaseAngle;  // radians
};

// What the hidden lines tell in the summary.
struct HiddenSummary {
  long long faces = 0;  // face entities met: 3DFACE, SOLID, TRACE
  long long triangles = 0, refusedTriangles = 0;
  long long edgesDrawn = 0, edgesInvisible = 0, edgesSmooth = 0;
  long long pieces = 0;       // cut: LINEs, curves, POINTs, face edges
  long long hiddenParts = 0;  // of them
  long long notCut[static_cast<std::size_t>(EntityKind::Count)] = {};  // drawn as --shapes draws them, by kind
};

// A face as triangles in the world, with what each side is to it.
struct WorldTriangle {
  Point3 p[3];
  HiddenSide side[3];
};

// The state of the hidden lines between and during the two passes.
struct HiddenDrawing {
  HiddenOptions options;
  bool gathering = true;  // the first pass
  // The first pass: the faces' triangles, the source (face) of each, the layers of what is drawn.
  std::vector<WorldTriangle> triangles;
  std::vector<std::uint32_t> sources;
  std::map<std::string, std::string> layers;  // by upper case: as first met
  std::uint32_t faceCount = 0;                // faces met in this pass
  // The engine's view: sheet = at + linear (p - centre), nearness = normal . (p - centre).
  Point3 centre{};
  Real atX = 0.0L, atY = 0.0L;
  Real linear[2][3] = {};
  Point3 normal{};
  bool cutting = false;  // a scene with faces: pieces are cut
  HiddenScene scene;
  std::vector<std::uint8_t> localTriangle;  // of each scene triangle: its index in its face
  std::size_t edgeCursor = 0;
  HiddenWork work;
  HiddenCut cut;
  HiddenSummary summary;
};

/// TransformDrawingShapes with the hidden lines, sequential: the input (a
/// regular file, named inputName) read twice, the summary of the hidden lines
/// into summary. Returns the bytes the workers transformed: none.
std::uint64_t TransformDrawingHidden(const ProjectionModel& model, const DrawingRecords& drawing,
                                     const HiddenOptions& options, bool named, const std::string& inputName,
                                     TextChannel& input, TextChannel& output, PointRecords& points,
                                     ShapeRecords& work, HiddenSummary& summary);

/// The lines of the hidden lines in the summary.
void AppendHiddenSummaryLines(const HiddenOptions& options, const HiddenSummary& summary,
                              std::vector<std::string>& lines);
