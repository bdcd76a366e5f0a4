// Points, vectors and angles of the geometry kernel.
#include <cmath>

#include "geometry/geometry.h"

void Rotate2D(Real x, Real y, Real angle, Real& u, Real& v) {
  const Real c = std::cos(angle);
  const Real s = std::sin(angle);
  u = x * c + y * s;
  v = -x * s + y * c;
}

Real Distance2D(Real x1, Real y1, Real x2, Real y2) {
  const Real dx = x2 - x1;
  const Real dy = y2 - y1;
  return std::sqrt(dx * dx + dy * dy);
}

Real ArcCosClamped(Real x) {
  // Rounding can push a cosine just past +-1; both sides give 0, not pi below -1.
  if (std::fabs(x) > 1.0L) return 0.0L;
  if (x == 1.0L) return 0.0L;
  if (x == -1.0L) return kPi;
  return kHalfPi - std::atan(x / std::sqrt(1.0L - x * x));
}

void UnitDirection(const Point3& A, const Point3& B, Point3& start, Point3& direction) {
  const Point3 a = A;
  const Point3 b = B;
  start = a;
  Point3 d{b.x - a.x, b.y - a.y, b.z - a.z};
  const Real length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  // A very short difference stays as it is: the caller normalises it if needed.
  if (length > 1e-7L) {
    d.x = d.x / length;
    d.y = d.y / length;
    d.z = d.z / length;
  }
  direction = d;
}

Real Distance3D(const Point3& A, const Point3& B) {
  const Real dx = A.x - B.x;
  const Real dy = A.y - B.y;
  const Real dz = A.z - B.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void PointTowards(const Point3& A, const Point3& B, Real distance, Point3& R) {
  const Point3 a = A;
  const Point3 b = B;
  const Real d = std::fabs(distance);
  const Real L3 = Distance3D(a, b);
  if (d <= 1e-8L || L3 < 1e-8L) {
    R = a;
    return;
  }
  // Height first, so that a vertical ray keeps A's planar coordinates exactly.
  Point3 r;
  r.z = a.z + (b.z - a.z) * d / L3;
  const Real L2 = Distance2D(a.x, a.y, b.x, b.y);
  if (L2 <= 1e-8L) {
    r.x = a.x;
    r.y = a.y;
    R = r;
    return;
  }
  const Real h = d * L2 / L3;
  r.x = a.x + (b.x - a.x) * h / L2;
  r.y = a.y + (b.y - a.y) * h / L2;
  R = r;
}

void SphericalPoint(Real azimuth, Real zenith, Real radius, Point3& R) {
  Point3 r;
  r.x = radius * std::sin(zenith) * std::cos(azimuth);
  r.y = radius * std::sin(zenith) * std::sin(azimuth);
  r.z = radius * std::cos(zenith);
  R = r;
}

void DirectionAngle2D(Real x1, Real y1, Real x2, Real y2, Real& angle) {
  const Real dx = x2 - x1;
  const Real dy = y2 - y1;
  // The axis directions are exact, the zero segment included.
  if (dx >= 0.0L && dy == 0.0L) {
    angle = 0.0L;
    return;
  }
  if (dx == 0.0L && dy > 0.0L) {
    angle = kHalfPi;
    return;
  }
  if (dx == 0.0L && dy < 0.0L) {
    angle = kThreeHalvesPi;
    return;
  }
  const Real r = std::atan(std::fabs(dy) / std::fabs(dx));
  if (dx > 0.0L && dy > 0.0L) {
    angle = r;
  } else if (dx < 0.0L && dy >= 0.0L) {
    angle = kPi - r;
  } else if (dx < 0.0L && dy < 0.0L) {
    angle = kPi + r;
  } else {
    angle = kTwoPi - r;
  }
}
