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

bool IsWholeTurn(Real start, Real end) {
  const Real span = end - start;
  const Real turns = std::round(span / kTwoPi);
  if (turns != 0.0L) return std::fabs(span - turns * kTwoPi) <= kWholeTurnSlack;
  return span >= -kWholeTurnSlack && span <= 1e-15L * kTwoPi;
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
  Real span = std::fmod(end - start, kTwoPi);
  if (span < 0.0L) span += kTwoPi;
  if (SpansWholeTurn(start, end)) {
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

namespace {

// How far the image's parameter runs ahead of the original's, at the
// original's parameter x measured from the direction the hyperbolic rotation
// (cosh, sinh) moves the circle along: atan2(sin x, cosh cos x + sinh) - x,
// from the cross and dot products of the two directions; coshLess1 is cosh - 1.
Real ParameterShift(Real x, Real coshLess1, Real sinh) {
  const Real c = std::cos(x), s = std::sin(x);
  return std::atan2(-s * (coshLess1 * c + sinh), 1.0L + coshLess1 * c * c + sinh * c);
}

// The frame of the view at a world conic's centre, and the weights a and b
// of the central projection's division 1 + a cos t + b sin t; false where
// the projection gives the parallel sentinel.
bool ConicDivision(const PointProjection& projection, const WorldConic& original, SheetFrame& frame, Real& a, Real& b) {
  Placement identity;
  SetIdentityPlacement(identity);
  FindSheetFrame(projection, identity, original.centre, frame);
  const Point3& f = projection.farCentre;
  const Plane& plane = projection.constructionPlane;
  const Point3 n{plane.a, plane.b, plane.c};
  const Point3 toCentre{f.x - original.centre.x, f.y - original.centre.y, f.z - original.centre.z};
  const Real g = Dot(n, toCentre);
  if (!(std::fabs(g) > 1e-7L * std::sqrt(Dot(toCentre, toCentre)))) return false;
  a = -Dot(n, original.u) / g;
  b = -Dot(n, original.v) / g;
  return true;
}

// A conic whose division 1 + w(t) comes within this of 0 is left to the
// linear part: it reaches halfway to the plane through the far centre.
constexpr Real kFarthestReach = 0.5L;

// The number of pieces the arc is measured in: the distance of a linear
// image from the exact one is a harmonic of order two and less.
constexpr int kConicPieces = 32;

}  // namespace

bool ExactSheetConic(const PointProjection& projection, const WorldConic& original, Real start, Real end,
                     SheetConic& image) {
  SheetFrame frame;
  Real a, b;
  if (!ConicDivision(projection, original, frame, a, b)) return false;
  const Real rho = std::sqrt(a * a + b * b);
  if (!(rho < kFarthestReach)) return false;
  // In the frame of the conjugate pair e, p turned by phi, the division is 1 + rho cos(t - phi).
  const Real phi = std::atan2(b, a);
  const Real cp = std::cos(phi), sp = std::sin(phi);
  const Point3 e{cp * original.u.x + sp * original.v.x, cp * original.u.y + sp * original.v.y,
                 cp * original.u.z + sp * original.v.z};
  const Point3 p{-sp * original.u.x + cp * original.v.x, -sp * original.u.y + cp * original.v.y,
                 -sp * original.u.z + cp * original.v.z};
  Real ex, ey, px, py;
  SheetVector(frame, e, ex, ey);
  SheetVector(frame, p, px, py);
  // The hyperbolic rotation of rapidity atanh(rho) takes the division away:
  // the image is the centre pi(C) - cosh sinh J e with the conjugate pair
  // cosh^2 J e and cosh J p.
  const Real cosh = 1.0L / std::sqrt((1.0L - rho) * (1.0L + rho));
  const Real sinh = rho * cosh;
  const Real coshLess1 = sinh * sinh / (cosh + 1.0L);
  image.cx = frame.x - cosh * sinh * ex;
  image.cy = frame.y - cosh * sinh * ey;
  image.ux = cosh * cosh * ex;
  image.uy = cosh * cosh * ey;
  image.vx = cosh * px;
  image.vy = cosh * py;
  const Real shiftAtStart = ParameterShift(start - phi, coshLess1, sinh);
  image.start = start - phi + shiftAtStart;
  image.end = SpansWholeTurn(start, end)
                  ? image.start + kTwoPi
                  : image.start + (end - start) + (ParameterShift(end - phi, coshLess1, sinh) - shiftAtStart);
  return true;
}

bool TakeExactConicWhereOff(const PointProjection& projection, const WorldConic& original, SheetConic& drawn) {
  SheetFrame frame;
  Real a, b;
  if (!ConicDivision(projection, original, frame, a, b)) return false;
  // A curve that reaches halfway to the plane through the far centre has no exact image to take.
  const Real rho = std::sqrt(a * a + b * b);
  if (!(rho < kFarthestReach)) return false;
  Real span = kTwoPi;
  if (!SpansWholeTurn(drawn.start, drawn.end)) {
    span = std::fmod(drawn.end - drawn.start, kTwoPi);
    if (span < 0.0L) span += kTwoPi;
  }
  Real ux, uy, vx, vy;
  SheetVector(frame, original.u, ux, uy);
  SheetVector(frame, original.v, vx, vy);
  const Real allowed = kExactConicSlack;

  // First a bound: the linear image at the centre, pi(C) + M (cos t, sin t)
  // with M = [Ju Jv], misses the projected original by at most rho |M| /
  // (1 - rho) (|M| the root of the sum of its squares), and the drawn curve
  // lies at most |its centre's, its vectors' differences| from that one. The
  // size is at least the chord of the linear image less twice the bound: for
  // the whole curve its major diameter, at least |M| times the root of 2; for
  // an arc at least |det M| / |M| times the chord of the unit circle,
  // 2 sin(span / 2), itself at least span (1 - span^2 / 24) up to half a turn.
  const Real reach = std::sqrt(ux * ux + uy * uy + vx * vx + vy * vy);
  const Real dcx = drawn.cx - frame.x, dcy = drawn.cy - frame.y;
  const Real dux = drawn.ux - ux, duy = drawn.uy - uy, dvx = drawn.vx - vx, dvy = drawn.vy - vy;
  const Real bound = rho * reach / (1.0L - rho) + std::sqrt(dcx * dcx + dcy * dcy) +
                     std::sqrt(dux * dux + duy * duy + dvx * dvx + dvy * dvy);
  Real least = std::sqrt(2.0L) * reach;
  if (span < kTwoPi && reach > 0.0L) {
    const Real unitChord = span < kPi ? span * (1.0L - span * span / 24.0L) : 2.0L;
    least = std::fabs(ux * vy - uy * vx) / reach * unitChord;
  }
  if (bound <= std::fmax(allowed * (least - 2.0L * bound), kExactConicFloor)) return false;

  // Else the projected original and the drawn curve at the same parameters,
  // the directions turned on from one piece to the next; squares of
  // distances, without calls.
  const Real step = span / kConicPieces;
  const Real cs = std::cos(step), ss = std::sin(step);
  Real c = std::cos(drawn.start), s = std::sin(drawn.start);
  Real farthest = 0.0L;
  Real lowX = 0.0L, highX = 0.0L, lowY = 0.0L, highY = 0.0L;
  for (int k = 0; k <= kConicPieces; ++k) {
    const Real division = 1.0L / (1.0L + a * c + b * s);
    const Real x = (c * ux + s * vx) * division;
    const Real y = (c * uy + s * vy) * division;
    const Real dx = drawn.cx - frame.x + c * drawn.ux + s * drawn.vx - x;
    const Real dy = drawn.cy - frame.y + c * drawn.uy + s * drawn.vy - y;
    const Real square = dx * dx + dy * dy;
    farthest = square > farthest ? square : farthest;
    lowX = k == 0 || x < lowX ? x : lowX;
    highX = k == 0 || x > highX ? x : highX;
    lowY = k == 0 || y < lowY ? y : lowY;
    highY = k == 0 || y > highY ? y : highY;
    const Real next = c * cs - s * ss;
    s = s * cs + c * ss;
    c = next;
  }
  // Between two samples the distance grows by a few hundredths at most.
  const Real size = std::sqrt((highX - lowX) * (highX - lowX) + (highY - lowY) * (highY - lowY));
  const Real within = std::fmax(allowed * size, kExactConicFloor);
  if (farthest <= within * within) return false;
  SheetConic exact;
  if (!ExactSheetConic(projection, original, drawn.start, drawn.end, exact)) return false;
  drawn = exact;
  return true;
}
