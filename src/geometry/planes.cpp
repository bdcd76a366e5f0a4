// Lines and planes of the geometry kernel.
#include <cmath>

#include "geometry/geometry.h"

Real LinePlaneAngle(const Point3& direction, const Plane& plane) {
  return kHalfPi - ArcCosClamped(plane.a * direction.x + plane.b * direction.y + plane.c * direction.z);
}

void PlaneThroughPoint(const Point3& A, const Point3& B, const Point3& P, Plane& plane) {
  const Point3 p = P;
  Point3 start;
  Point3 normal;
  UnitDirection(A, B, start, normal);
  Real a = normal.x;
  Real b = normal.y;
  Real c = normal.z;
  Real d = -(a * p.x + b * p.y + c * p.z);
  // Normalise again: a short AB leaves the normal unnormalised. A = B divides
  // by zero here on purpose, and the floating-point trap stops the run.
  const Real n = std::sqrt(a * a + b * b + c * c);
  const Real s = 1.0L / n;
  a = a * s;
  b = b * s;
  c = c * s;
  d = d * s;
  plane = Plane{a, b, c, d};
}

namespace {

// The x87 registers hold eight values: after this the compiler reads an
// input from its record again instead of parking an earlier copy of it on
// the stack, which costs a store and a load of ten bytes each.
inline void ReadInputsAgain() { __asm__ volatile("" ::: "memory"); }

}  // namespace

void IntersectLinePlane(const Point3& P, const Point3& Q, const Plane& plane, Point3& X) {
  // Every input is read where it lies, and all of them before X is written,
  // so X may be P or Q.
  const Real dx = Q.x - P.x;
  const Real dy = Q.y - P.y;
  const Real dz = Q.z - P.z;
  Real L = std::sqrt(dx * dx + dy * dy + dz * dz);
  if (std::fabs(L) < 1e-10L) L = 1e-10L;
  const Real ux = dx / L;
  const Real uy = dy / L;
  const Real uz = dz / L;
  ReadInputsAgain();
  const Real den = plane.a * ux + plane.b * uy + plane.c * uz;
  const Real num = plane.a * P.x + plane.b * P.y + plane.c * P.z + plane.d;
  // A line (nearly) parallel to the plane gets the sentinel, which flows on unchecked.
  if (std::fabs(den) <= 1e-7L) {
    X = Point3{kParallelSentinel, kParallelSentinel, kParallelSentinel};
    return;
  }
  const Real t = num / den;
  ReadInputsAgain();
  const Real x = P.x - t * ux;
  const Real y = P.y - t * uy;
  const Real z = P.z - t * uz;
  X = Point3{x, y, z};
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
  point = Point3{(u.y * e1 - u.z * e2) * w, -(u.x * e1 + u.z * e3) * w, (u.x * e2 + u.y * e3) * w};
  direction = Point3{u.x * k, u.y * k, u.z * k};
}

Real AngleBetweenVectors(const Plane& U, const Plane& V) {
  const Real dot = U.a * V.a + U.b * V.b + U.c * V.c;
  const Real p = (V.a * V.a + V.b * V.b + V.c * V.c) * (U.a * U.a + U.b * U.b + U.c * U.c);
  if (std::fabs(p) < 1e-8L) return 0.0L;
  return ArcCosClamped(dot / std::sqrt(p));
}
