// Inside the hidden-line floor: the pieces in the scene's own coordinates
// (from its origin), as the cutting takes them, shared by the procedures for
// one piece and the batch.
#pragma once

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

/// The piece from the scene's origin; false when a value lies beyond the limit (or an arc runs backwards or beyond a turn).
bool SceneSegmentOf(const HiddenScene& scene, const HiddenSegment& segment, SceneSegment& s);
bool SceneArcOf(const HiddenScene& scene, const HiddenArc& arc, SceneArc& s);

/// A drawn edge as the scene holds its corners.
SceneSegment EdgeSceneSegment(const HiddenScene& scene, const HiddenEdge& edge);

void CutSceneSegment(const HiddenScene& scene, const SceneSegment& s, HiddenWork& work, HiddenCut& cut);
void CutSceneArc(const HiddenScene& scene, const SceneArc& s, HiddenWork& work, HiddenCut& cut);
bool IsScenePointHidden(const HiddenScene& scene, const ScenePoint& p, HiddenWork& work);
