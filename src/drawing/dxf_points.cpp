// What both passes of the transformation share about points: the constants
// of their projection, the table of recent points, and the entities the
// summary counts.

#include "drawing/drawing.h"

namespace {

// Entities whose radius, height or angle is a number of its own, which the
// picture does not foreshorten: only their points move.
constexpr std::string_view kUnscaledEntities[] = {"CIRCLE", "ARC",    "ELLIPSE", "TEXT",     "MTEXT",
                                                  "ATTDEF", "ATTRIB", "SHAPE",   "DIMENSION"};

}  // namespace

void PreparePointProjection(const ProjectionModel& model, const DrawingRecords& drawing, PointProjection& projection) {
  projection.farCentre = model.farCentre;
  projection.constructionPlane = drawing.constructionPlane;
  projection.sheetMatrix = drawing.sheetMatrix;
  const Point3& q = model.farCentre;
  const Plane& plane = drawing.constructionPlane;
  bool split = SplitExactly(q.x, projection.splitFarCentre.x) && SplitExactly(q.y, projection.splitFarCentre.y) &&
               SplitExactly(q.z, projection.splitFarCentre.z) && SplitExactly(plane.a, projection.splitPlane.a) &&
               SplitExactly(plane.b, projection.splitPlane.b) && SplitExactly(plane.c, projection.splitPlane.c) &&
               SplitExactly(plane.d, projection.splitPlane.d);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      split = split && SplitExactly(drawing.sheetMatrix.m[i][j], projection.splitSheetMatrix.m[i][j]);
    }
  }
  split = split && SplitExactly(1e-10L, projection.splitShortest) && SplitExactly(1e-7L, projection.splitParallel);
  projection.split = split;
}

void CountEntity(std::string_view type, DxfSummary& summary) {
  // Most entities are none of these (LINE, 3DFACE, POINT, VERTEX, ...): told by the first letter.
  if (type.empty() || std::string_view("ACDEIMST").find(type[0]) == std::string_view::npos) return;
  if (type == "INSERT") ++summary.inserts;
  for (std::string_view unscaled : kUnscaledEntities) {
    if (type == unscaled) ++summary.unscaledEntities;
  }
}
