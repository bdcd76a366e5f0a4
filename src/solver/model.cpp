// The projection model: the target figure and its six segments, and the
// fitting error of a candidate projection plane, direction and scale.
#include <cmath>
#include <cstring>

#include "solver/solver.h"

namespace {

bool SameBits(const Real& a, const Real& b) { return std::memcmp(&a, &b, 10) == 0; }

// The candidate of the model is the one remembered: the same bits in every
// angle, point and segment end that its images depend on.
bool IsRemembered(const ProjectionModel& model, const RememberedImages& memo) {
  if (!memo.kept) return false;
  const Real* p = model.parameters.value;
  for (int i = 0; i < 4; ++i) {
    if (std::memcmp(&p[i + 1], memo.angleBits[i], 10) != 0) return false;
  }
  const SpaceTriad& triad = model.spaceTriad;
  if (triad.count != memo.spaceTriad.count) return false;
  for (std::int32_t k = 1; k <= triad.count; ++k) {
    const Point3& a = triad.point[k];
    const Point3& b = memo.spaceTriad.point[k];
    if (!SameBits(a.x, b.x) || !SameBits(a.y, b.y) || !SameBits(a.z, b.z)) return false;
  }
  const SegmentList& segments = model.segmentList;
  if (segments.count != memo.segmentList.count) return false;
  for (std::int32_t s = 1; s <= segments.count; ++s) {
    if (segments.row[s].first != memo.segmentList.row[s].first ||
        segments.row[s].second != memo.segmentList.row[s].second) {
      return false;
    }
  }
  return true;
}

}  // namespace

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
  model.images.kept = false;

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
  RememberedImages& memo = model.images;
  if (IsRemembered(model, memo)) {
    // The records FittingError writes, as it wrote them for these bits.
    model.normalPoint = memo.normalPoint;
    model.projectionPlane = memo.projectionPlane;
    model.farCentre = memo.farCentre;
    for (std::int32_t k = 1; k <= model.spaceTriad.count; ++k) model.imagePoints.point[k] = memo.imagePoints.point[k];
  } else {
    RememberedSphericalPoint(p[1], p[2], 10.0L, model.angles, model.normalPoint);
    PlaneThroughPoint(model.origin, model.normalPoint, model.origin, model.projectionPlane);

    // The direction point is built where the far centre goes, then pushed out along its ray:
    // from that far the images are cast along practically parallel lines.
    RememberedSphericalPoint(p[3], p[4], 10.0L, model.angles, model.farCentre);
    PointTowards(model.origin, model.farCentre, kFarCentreDistance, model.farCentre);

    for (std::int32_t k = 1; k <= model.spaceTriad.count; ++k) {
      IntersectLinePlane(model.farCentre, model.spaceTriad.point[k], model.projectionPlane,
                         model.imagePoints.point[k]);
    }
    for (std::int32_t s = 1; s <= model.segmentList.count; ++s) {
      const TargetSegment& segment = model.segmentList.row[s];
      memo.imageLength[s] =
          Distance3D(model.imagePoints.point[segment.first], model.imagePoints.point[segment.second]);
    }

    for (int i = 0; i < 4; ++i) std::memcpy(memo.angleBits[i], &p[i + 1], 10);
    memo.spaceTriad.count = model.spaceTriad.count;
    for (std::int32_t k = 1; k <= model.spaceTriad.count; ++k) {
      memo.spaceTriad.point[k] = model.spaceTriad.point[k];
      memo.imagePoints.point[k] = model.imagePoints.point[k];
    }
    memo.segmentList.count = model.segmentList.count;
    for (std::int32_t s = 1; s <= model.segmentList.count; ++s) memo.segmentList.row[s] = model.segmentList.row[s];
    memo.normalPoint = model.normalPoint;
    memo.projectionPlane = model.projectionPlane;
    memo.farCentre = model.farCentre;
    memo.kept = true;
  }

  // A target length of 0 divides by zero here; the floating-point trap ends the run.
  Real sum = 0.0L;
  for (std::int32_t s = 1; s <= model.segmentList.count; ++s) {
    const Real L = model.segmentList.row[s].length;
    const Real d = memo.imageLength[s];
    Real e = d * p[5] - L;
    e = e * 100.0L;
    e = e / L;
    sum = sum + e * e;
  }
  return std::sqrt(sum / static_cast<Real>(model.segmentList.count));
}
