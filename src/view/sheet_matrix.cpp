// The sheet transform: the rigid motion that lays the projection plane onto
// the drawing sheet z = 0, the turn that puts the image of the Z axis on +y,
// and the fitted scale.
#include <cmath>

#include "view/view.h"

void AlignPlane(const Plane& plane, Matrix4& alignment) {
  // A nearly horizontal plane is only lifted or lowered onto the sheet.
  if (std::fabs(plane.a) < 1e-4L && std::fabs(plane.b) < 1e-4L) {
    const Point3 top{0.0L, 0.0L, 10.0L};
    const Point3 foot{0.0L, 0.0L, 0.0L};
    Point3 meet;
    IntersectLinePlane(top, foot, plane, meet);
    const Real z0 = meet.z;
    SetTranslation(0.0L, 0.0L, -z0, alignment);
    return;
  }

  // Any other plane turns about its trace on the sheet by the angle between
  // its normal and +z; the probe tells which sense lays it down.
  const Plane xy{0.0L, 0.0L, 1.0L, 0.0L};
  Point3 axisPoint;
  Point3 axisDirection;
  IntersectPlanes(xy, plane, axisPoint, axisDirection);
  Real theta = AngleBetweenVectors(xy, plane);
  const bool misaligned = OrientationProbe(plane, axisPoint, axisDirection, theta, alignment);
  if (misaligned) {
    theta = -theta;
    OrientationProbe(plane, axisPoint, axisDirection, theta, alignment);
  }
}

bool OrientationProbe(const Plane& plane, const Point3& axisPoint, const Point3& axisDirection, Real angle,
                      Matrix4& alignment) {
  Point3 P1{21.234L, 64.678L, 182.451L};
  Point3 P2{-9.478L, -3.568L, 19.987L};
  // Probe lines within 0.001 rad of parallel to the plane are skipped. A plane
  // parallel to every probe line would skip them all, so after
  // kProbeRoundLimit rounds the last probe line is taken as it is: its probe
  // point (the parallel sentinel, if it has no real one) then decides, and
  // the alignment is the rotation of the last probe that AlignPlane runs.
  for (int round = 1;; ++round) {
    P1.x -= 100.34L;
    P1.y += 103.45L;
    P1.z -= 200.98L;
    P2.x += 123.76L;
    P2.y -= 80.31L;
    P2.z += 30.11L;
    Point3 start;
    Point3 u;
    UnitDirection(P1, P2, start, u);
    const Real beta = LinePlaneAngle(u, plane);
    if (std::fabs(beta) > 0.001L || round >= kProbeRoundLimit) break;
  }

  Point3 T;
  IntersectLinePlane(P1, P2, plane, T);
  SetAxisRotation(axisPoint, axisDirection, angle, alignment);
  Point3 turned;
  TransformPoint(alignment, T, turned);
  return std::fabs(turned.z) > 0.001L;
}

void BeginSheetMatrix(ProjectionModel& model, DrawingRecords& drawing) {
  const Real* p = model.parameters.value;
  SphericalPoint(p[1], p[2], 10.0L, model.normalPoint);
  PlaneThroughPoint(model.origin, model.normalPoint, model.origin, model.projectionPlane);
  AlignPlane(model.projectionPlane, drawing.sheetMatrix);
  SphericalPoint(p[3], p[4], 10.0L, model.directionPoint);
  PointTowards(model.origin, model.directionPoint, kFarCentreDistance, model.farCentre);
  Point3 start;
  Point3 u;
  UnitDirection(model.origin, model.directionPoint, start, u);
  drawing.projectionLineAngle = LinePlaneAngle(u, model.projectionPlane);
}

void EndSheetMatrix(ProjectionModel& model, DrawingRecords& drawing) {
  for (std::int32_t k = 1; k <= model.spaceTriad.count; ++k) {
    IntersectLinePlane(model.farCentre, model.spaceTriad.point[k], model.projectionPlane,
                       model.imagePoints.point[k]);
  }

  // The sheet matrix is still the alignment alone: O' and Z' lie on the sheet.
  Point3 imageO;
  Point3 imageZ;
  TransformPoint(drawing.sheetMatrix, model.imagePoints.point[1], imageO);
  TransformPoint(drawing.sheetMatrix, model.imagePoints.point[4], imageZ);
  Real alpha;
  DirectionAngle2D(imageO.x, imageO.y, imageZ.x, imageZ.y, alpha);
  const Real rho = kHalfPi - alpha;

  Matrix4 R;
  SetRotationZ(rho, R);
  MatrixMultiply(drawing.sheetMatrix, R, drawing.sheetMatrix);
  Matrix4 S;
  SetScaling(model.parameters.value[5], S);
  MatrixMultiply(drawing.sheetMatrix, S, drawing.sheetMatrix);
}

void BuildSheetMatrix(ProjectionModel& model, DrawingRecords& drawing) {
  BeginSheetMatrix(model, drawing);
  EndSheetMatrix(model, drawing);
}
