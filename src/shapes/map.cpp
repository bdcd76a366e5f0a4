// The map of the shapes pass: placements, object coordinate systems, the
// linear part of the view at a point, and the image of a conic.
#include <cmath>

#include "shapes/pass.h"

namespace {

// Below this length an extrusion gives no direction: it counts as (0, 0, 1).
constexpr Real kShortestExtrusion = 1e-12L;
// The arbitrary axis algorithm's threshold.
constexpr Real kArbitraryAxisLimit = 1.0L / 64.0L;

}  // namespace

Point3 ExtrusionOf(const DxfEntity& entity, ValueReading& lineNumber) {
  static constexpr FieldSpec kExtrusionFields[3] = {{210, 0.0L, false}, {220, 0.0L, false}, {230, 1.0L, false}};
  Real v[3];
  ReadFields(entity, kExtrusionFields, lineNumber, v);
  return Point3{v[0], v[1], v[2]};
}

void SetIdentityPlacement(Placement& placement) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) placement.m[i][j] = i == j ? 1.0L : 0.0L;
  }
  placement.origin = Point3{0.0L, 0.0L, 0.0L};
  placement.identity = true;
}

void PlacePoint(const Placement& placement, const Point3& local, Point3& world) {
  if (placement.identity) {
    world = local;
    return;
  }
  const Point3 p = local;
  const auto& m = placement.m;
  world.x = m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + placement.origin.x;
  world.y = m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + placement.origin.y;
  world.z = m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + placement.origin.z;
}

void PlaceVector(const Placement& placement, const Point3& local, Point3& world) {
  if (placement.identity) {
    world = local;
    return;
  }
  const Point3 v = local;
  const auto& m = placement.m;
  world.x = m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z;
  world.y = m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z;
  world.z = m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z;
}

void ChainPlacements(const Placement& inner, const Placement& outer, Placement& chained) {
  if (inner.identity) {
    chained = outer;
    return;
  }
  if (outer.identity) {
    chained = inner;
    return;
  }
  Placement r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      r.m[i][j] = outer.m[i][0] * inner.m[0][j] + outer.m[i][1] * inner.m[1][j] + outer.m[i][2] * inner.m[2][j];
    }
  }
  PlacePoint(outer, inner.origin, r.origin);
  r.identity = false;
  chained = r;
}

void FindObjectAxes(const Point3& extrusion, ObjectAxes& axes) {
  const Point3& n = extrusion;
  if (n.x == 0.0L && n.y == 0.0L && n.z == 1.0L) {
    axes = ObjectAxes{{1.0L, 0.0L, 0.0L}, {0.0L, 1.0L, 0.0L}, {0.0L, 0.0L, 1.0L}, true};
    return;
  }
  if (!(std::sqrt(Dot(n, n)) >= kShortestExtrusion)) {
    axes = ObjectAxes{{1.0L, 0.0L, 0.0L}, {0.0L, 1.0L, 0.0L}, {0.0L, 0.0L, 1.0L}, true};
    return;
  }
  const Point3 z = Unit(n);
  const Point3 worldY{0.0L, 1.0L, 0.0L};
  const Point3 worldZ{0.0L, 0.0L, 1.0L};
  const bool nearZ = std::fabs(z.x) < kArbitraryAxisLimit && std::fabs(z.y) < kArbitraryAxisLimit;
  const Point3 x = Unit(Cross(nearZ ? worldY : worldZ, z));
  const Point3 y = Unit(Cross(z, x));
  axes = ObjectAxes{x, y, z, false};
}

void PlaceObjectAxes(const ObjectAxes& axes, const Placement& placement, Placement& objectPlacement) {
  if (axes.world) {
    objectPlacement = placement;
    return;
  }
  Placement ocs;
  const Point3* column[3] = {&axes.x, &axes.y, &axes.z};
  for (int j = 0; j < 3; ++j) {
    ocs.m[0][j] = column[j]->x;
    ocs.m[1][j] = column[j]->y;
    ocs.m[2][j] = column[j]->z;
  }
  ocs.origin = Point3{0.0L, 0.0L, 0.0L};
  ocs.identity = false;
  ChainPlacements(ocs, placement, objectPlacement);
}

void FindSheetFrame(const PointProjection& projection, const Placement& placement, const Point3& anchor,
                    SheetFrame& frame) {
  Point3 world;
  PlacePoint(placement, anchor, world);
  ProjectDrawingPoint(projection, world, true, frame.x, frame.y, frame.depth);
  Real jacobian[2][3];
  SheetJacobian(projection, world, jacobian);
  if (placement.identity) {
    for (int i = 0; i < 2; ++i) {
      for (int j = 0; j < 3; ++j) frame.linear[i][j] = jacobian[i][j];
    }
    return;
  }
  const auto& m = placement.m;
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 3; ++j) {
      frame.linear[i][j] = jacobian[i][0] * m[0][j] + jacobian[i][1] * m[1][j] + jacobian[i][2] * m[2][j];
    }
  }
}

void SheetVector(const SheetFrame& frame, const Point3& local, Real& u, Real& v) {
  const auto& l = frame.linear;
  u = l[0][0] * local.x + l[0][1] * local.y + l[0][2] * local.z;
  v = l[1][0] * local.x + l[1][1] * local.y + l[1][2] * local.z;
}

bool EllipseOfConjugates(Real ux, Real uy, Real vx, Real vy, Real start, Real end, SheetEllipse& ellipse) {
  // |cos t u + sin t v|^2 = (a + c)/2 + (a - c)/2 cos 2t + b sin 2t is
  // largest at t0 = atan2(2b, a - c)/2: there the conjugate pair is the pair
  // of principal axes, A = u(t0) and B = u(t0 + pi/2).
  const Real a = ux * ux + uy * uy;
  const Real b = ux * vx + uy * vy;
  const Real c = vx * vx + vy * vy;
  const Real t0 = 0.5L * std::atan2(2.0L * b, a - c);
  const Real cs = std::cos(t0);
  const Real sn = std::sin(t0);
  const Real ax = cs * ux + sn * vx;
  const Real ay = cs * uy + sn * vy;
  const Real bx = -sn * ux + cs * vx;
  const Real by = -sn * uy + cs * vy;
  const Real major = std::sqrt(ax * ax + ay * ay);
  const Real minor = std::sqrt(bx * bx + by * by);
  if (!(major > 0.0L) || !(minor >= kLeastRatio * major)) return false;
  ellipse.majorX = ax;
  ellipse.majorY = ay;
  ellipse.ratio = minor >= major ? 1.0L : minor / major;
  // The span, a whole turn when the parameters are equal or a whole number of turns apart.
  Real span = std::fmod(end - start, kTwoPi);
  if (span < 0.0L) span += kTwoPi;
  const bool full = span <= 1e-15L * kTwoPi || span >= kTwoPi * (1.0L - 1e-15L);
  if (full) {
    ellipse.start = 0.0L;
    ellipse.end = kTwoPi;
    return true;
  }
  // The image runs as t - t0 when B is A turned counter-clockwise, as t0 - t
  // when the view mirrors the pair; the arc runs counter-clockwise from start.
  const bool mirrored = ax * by - ay * bx < 0.0L;
  Real s = mirrored ? t0 - (start + span) : start - t0;
  s = std::fmod(s, kTwoPi);
  if (s < 0.0L) s += kTwoPi;
  Real e = s + span;
  if (e > kTwoPi) e -= kTwoPi;
  ellipse.start = s;
  ellipse.end = e;
  return true;
}
