// What the shapes tests share to sample an original and to check points of a
// written entity: vectors, the test's own arbitrary axis algorithm from an
// entity's object coordinates to the world, the points of a written ELLIPSE,
// and how far a sheet point lies from a segment or a polyline of samples.
// - Every value is Real; angles in radians.
// - None of it calls the program: it is the independent side of each check.
#pragma once

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "dxf_entities.h"
#include "geometry/geometry.h"

namespace dxf_sampling {

/// The world point of a point p in the object coordinates of the extrusion n:
/// the x axis is Wy x N when N lies within 1/64 of the world z axis in x and y, else Wz x N.
inline Point3 FromObject(const Point3& n, const Point3& p) {
  const Real l = std::sqrt(Dot(n, n));
  const Point3 z{n.x / l, n.y / l, n.z / l};
  const bool nearZ = std::fabs(z.x) < 1.0L / 64 && std::fabs(z.y) < 1.0L / 64;
  Point3 x = Cross(nearZ ? Point3{0, 1, 0} : Point3{0, 0, 1}, z);
  const Real lx = std::sqrt(Dot(x, x));
  x = {x.x / lx, x.y / lx, x.z / lx};
  const Point3 y = Cross(z, x);
  return {p.x * x.x + p.y * y.x + p.z * z.x, p.x * x.y + p.y * y.y + p.z * z.y, p.x * x.z + p.y * y.z + p.z * z.z};
}

/// The sheet point of parameter tau of a written ELLIPSE (centre 10/20, major axis 11/21, ratio 40).
inline void EllipsePoint(const dxf_entities::ParsedEntity& e, Real tau, Real& x, Real& y) {
  const Real ax = e.Value(11), ay = e.Value(21), r = e.Value(40);
  x = e.Value(10) + std::cos(tau) * ax - std::sin(tau) * r * ay;
  y = e.Value(20) + std::cos(tau) * ay + std::sin(tau) * r * ax;
}

/// The distance from (x, y) to the segment from (ax, ay) to (bx, by).
inline Real DistanceToSegment(Real x, Real y, Real ax, Real ay, Real bx, Real by) {
  const Real dx = bx - ax, dy = by - ay, len = dx * dx + dy * dy;
  Real t = len > 0 ? ((x - ax) * dx + (y - ay) * dy) / len : 0;
  t = std::fmax(0, std::fmin(1, t));
  return std::hypot(x - ax - t * dx, y - ay - t * dy);
}

/// The distance from (x, y) to the polyline through points, in order.
inline Real DistanceToPolyline(Real x, Real y, const std::vector<std::pair<Real, Real>>& points) {
  Real best = INFINITY;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    best = std::fmin(best, DistanceToSegment(x, y, points[i].first, points[i].second, points[i + 1].first,
                                             points[i + 1].second));
  }
  return best;
}

}  // namespace dxf_sampling
