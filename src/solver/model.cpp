// The projection model: the target figure and its six segments, and the
// fitting error of a candidate projection plane, direction and scale.
#include <cmath>

#include "solver/solver.h"

void SetUpModel(Real angleZY, Real angleZX, Real LX, Real LY, Real LZ, const Real approximate[5],
                ProjectionModel& model) {
  // The approximate angles may sit in the very array that receives the radians.
  const Real a1 = approximate[1];
  const Real a2 = approximate[2];
  const Real a3 = approximate[3];
  const Real a4 = approximate[4];

  // The small offset keeps the start off the exact approximate angles.
  Real* p = model.parameters.value;
  p[1] = a1 * kDegreesToRadians + 0.001L;
  p[2] = a2 * kDegreesToRadians + 0.001L;
  p[3] = a3 * kDegreesToRadians + 0.001L;
  p[4] = a4 * kDegreesToRadians + 0.001L;
  p[5] = 1.0L;

  model.origin = Point3{0.0L, 0.0L, 0.0L};
  model.angles = RememberedAngles{};

  SpaceTriad& triad = model.spaceTriad;
  triad.count = 4;
  triad.point[1] = Point3{0.0L, 0.0L, 0.0L};  // O
  triad.point[2] = Point3{1.0L, 0.0L, 0.0L};  // X
  triad.point[3] = Point3{0.0L, 1.0L, 0.0L};  // Y
  triad.point[4] = Point3{0.0L, 0.0L, 1.0L};  // Z

  SegmentList& segments = model.segmentList;
  segments.count = 6;

  // The picture: Z' up, X' turned clockwise from it, Y' anticlockwise.
  TargetFigure& f = model.targetFigure;
  f.xZ = 0.0L;
  f.yZ = LZ;
  Rotate2D(0.0L, LX, angleZX, f.xX, f.yX);
  Rotate2D(0.0L, LY, -angleZY, f.xY, f.yY);

  // Every target length is measured on the picture, even where it equals an entered length.
  segments.row[1] = TargetSegment{1, 2, Distance2D(0.0L, 0.0L, f.xX, f.yX)};
  segments.row[2] = TargetSegment{1, 3, Distance2D(0.0L, 0.0L, f.xY, f.yY)};
  segments.row[3] = TargetSegment{1, 4, Distance2D(0.0L, 0.0L, f.xZ, f.yZ)};
  segments.row[4] = TargetSegment{2, 3, Distance2D(f.xX, f.yX, f.xY, f.yY)};
  segments.row[5] = TargetSegment{2, 4, Distance2D(f.xX, f.yX, f.xZ, f.yZ)};
  segments.row[6] = TargetSegment{3, 4, Distance2D(f.xY, f.yY, f.xZ, f.yZ)};

  model.parameters.count = 5;
}

Real FittingError(ProjectionModel& model) {
  const Real* p = model.parameters.value;
  Real sum = 0.0L;

  RememberedSphericalPoint(p[1], p[2], 10.0L, model.angles, model.normalPoint);
  PlaneThroughPoint(model.origin, model.normalPoint, model.origin, model.projectionPlane);

  // The direction point is built where the far centre goes, then pushed out along its ray:
  // from that far the images are cast along practically parallel lines.
  RememberedSphericalPoint(p[3], p[4], 10.0L, model.angles, model.farCentre);
  PointTowards(model.origin, model.farCentre, 1e10L, model.farCentre);

  for (std::int32_t k = 1; k <= model.spaceTriad.count; ++k) {
    IntersectLinePlane(model.farCentre, model.spaceTriad.point[k], model.projectionPlane,
                       model.imagePoints.point[k]);
  }

  // A target length of 0 divides by zero here; the floating-point trap ends the run.
  for (std::int32_t s = 1; s <= model.segmentList.count; ++s) {
    const TargetSegment& segment = model.segmentList.row[s];
    const Real L = segment.length;
    const Real d = Distance3D(model.imagePoints.point[segment.first], model.imagePoints.point[segment.second]);
    Real e = d * p[5] - L;
    e = e * 100.0L;
    e = e / L;
    sum = sum + e * e;
  }
  return std::sqrt(sum / static_cast<Real>(model.segmentList.count));
}
