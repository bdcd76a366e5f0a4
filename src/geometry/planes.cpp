// Lines and planes of the geometry kernel.
#include <cmath>

#include "geometry/geometry.h"

// Derives angles and intersections from plane coefficients alone. Both angle functions end in
// ArcCosClamped, but LinePlaneAngle does not divide by lengths, so it needs unit vectors; its
// result is signed, pi/2 along the normal and -pi/2 against it.
Real LinePlaneAngle(const Point3& direction, const Plane& plane) {
  return kHalfPi - ArcCosClamped(plane.a * direction.x + plane.b * direction.y + plane.c * direction.z);
}

void IntersectPlanes(const Plane& plane1, const Plane& plane2, Point3& point, Point3& direction) {
  const Real a1 = plane1.a, b1 = plane1.b, c1 = plane1.c, d1 = plane1.d;
  const Real a2 = plane2.a, b2 = plane2.b, c2 = plane2.c, d2 = plane2.d;
  const Point3 u{b1 * c2 - c1 * b2, c1 * a2 - a1 * c2, a1 * b2 - b1 * a2};
  direction = u;
  Real q = u.x * u.x + u.y * u.y + u.z * u.z;
  // Parallel planes: no division by zero, the direction stays (0, 0, 0).
  if (q < 1e-30L) q = 1e-30L;
  const Real w = 1.0L / q;
  const Real k = std::sqrt(w);
  const Real e1 = d1 * c2 - c1 * d2;
  const Real e2 = d1 * b2 - b1 * d2;
  const Real e3 = a1 * d2 - a2 * d1;
  // This is (d2 N1 - d1 N2) x u / q, perpendicular to u and so nearest the origin: z = 0 with x =
  // 5 gives u = (0, 1, 0), e1 = 5, point (5, 0, 0).
  point = Point3{(u.y * e1 - u.z * e2) * w, -(u.x * e1 + u.z * e3) * w, (u.x * e2 + u.y * e3) * w};
  direction = Point3{u.x * k, u.y * k, u.z * k};
}

Real AngleBetweenVectors(const Plane& U, const Plane& V) {
  const Real dot = U.a * V.a + U.b * V.b + U.c * V.c;
  // Squared lengths multiplied together, so one square root normalises both normals.
  const Real p = (V.a * V.a + V.b * V.b + V.c * V.c) * (U.a * U.a + U.b * U.b + U.c * U.c);
  if (std::fabs(p) < 1e-8L) return 0.0L;
  return ArcCosClamped(dot / std::sqrt(p));
}
