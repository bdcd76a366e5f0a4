// Inside the hidden-line floor: the pieces in the scene's own coordinates
// (from its origin), as the cutting takes them, shared by the procedures for
// one piece and the batch.
#pragma once

#include <functional>

#include "hidden/hidden.h"

struct SceneSegment {
  Real ax, ay, ad, bx, by, bd;
  std::uint32_t source;
};

struct SceneArc {
  Real cx, cy, ux, uy, vx, vy, d0, du, dv, start, end;
  std::uint32_t source;
};

struct ScenePoint {
  Real x, y, d;
  std::uint32_t source;
};

// A box on the sheet, from the scene's origin.
struct Box {
  Real x0, x1, y0, y1;
};

// The column (or row) of a coordinate on a level of the grid. The cells are
// an index, not a measure: found in doubles, by this one rule for the faces
// and for the pieces, which keeps the order of coordinates (a larger one is
// never in an earlier cell), so that a face's box and a piece's box that
// meet share a cell.
inline std::int64_t CellIndexOf(Real coordinate, double origin, double perCell, std::int64_t count) {
  const double q = (static_cast<double>(coordinate) - origin) * perCell;
  if (!(q >= 0.0)) return 0;
  if (q >= static_cast<double>(count - 1)) return count - 1;
  return static_cast<std::int64_t>(q);
}

/// work(begin, end, part) on the parts of [0, count) in order: part 0 in
/// the calling thread, the others in up to `workers` threads of their own
/// (fewer when a part would hold less than `least`), each with the calling
/// thread's floating-point environment. Returns the number of parts.
int ShareRanges(int workers, std::size_t count, std::size_t least,
                const std::function<void(std::size_t begin, std::size_t end, int part)>& work);

/// The piece from the scene's origin; false when a value lies beyond the limit (or an arc runs backwards or beyond a turn).
bool SceneSegmentOf(const HiddenScene& scene, const HiddenSegment& segment, SceneSegment& s);
bool SceneArcOf(const HiddenScene& scene, const HiddenArc& arc, SceneArc& s);

/// A drawn edge as the scene holds its corners.
SceneSegment EdgeSceneSegment(const HiddenScene& scene, const HiddenEdge& edge);

void CutSceneSegment(const HiddenScene& scene, const SceneSegment& s, HiddenWork& work, HiddenCut& cut);
void CutSceneArc(const HiddenScene& scene, const SceneArc& s, HiddenWork& work, HiddenCut& cut);
bool IsScenePointHidden(const HiddenScene& scene, const ScenePoint& p, HiddenWork& work);
