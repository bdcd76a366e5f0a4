// The projection of a drawing's points: its constants, made once for a
// drawing, and its linear part at a point.

#include <cmath>

#include "view/view.h"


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

void SheetJacobian(const PointProjection& projection, const Point3& p, Real jacobian[2][3]) {
  // The point q = p + s (F - p) of the construction plane n.X + d = 0 on the
  // line from the far centre F through p, s = -(n.p + d) / n.(F - p), has
  // dq/dp = (1 - s) I - (F - p) n^T (n.F + d) / (n.(F - p))^2.
  const Point3& f = projection.farCentre;
  const Plane& plane = projection.constructionPlane;
  const Point3 n{plane.a, plane.b, plane.c};
  const Point3 toCentre{f.x - p.x, f.y - p.y, f.z - p.z};
  const Real g = Dot(n, toCentre);
  Real dq[3][3];
  // The kernel's parallel sentinel: every point lands on the same one.
  const Real distance = std::sqrt(Dot(toCentre, toCentre));
  if (!(std::fabs(g) > 1e-7L * distance)) {
    for (int i = 0; i < 2; ++i) jacobian[i][0] = jacobian[i][1] = jacobian[i][2] = 0.0L;
    return;
  }
  const Real s = -(Dot(n, p) + plane.d) / g;
  const Real k = (Dot(n, f) + plane.d) / (g * g);
  const Real t[3] = {toCentre.x, toCentre.y, toCentre.z};
  const Real nn[3] = {n.x, n.y, n.z};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) dq[i][j] = (i == j ? 1.0L - s : 0.0L) - t[i] * k * nn[j];
  }
  const auto& m = projection.sheetMatrix.m;
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 3; ++j) jacobian[i][j] = m[i][0] * dq[0][j] + m[i][1] * dq[1][j] + m[i][2] * dq[2][j];
  }
}
