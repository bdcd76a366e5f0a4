// The kernel operations that run for every candidate of the fit and every
// point of a DXF transformation, defined here so that each call is inlined:
// the same operations in the same order as a call would run, so the same bits.
// Included by geometry.h only.
#pragma once

#include <cmath>
#include <cstring>

inline Real Distance2D(Real x1, Real y1, Real x2, Real y2) {
  const Real dx = x2 - x1;
  const Real dy = y2 - y1;
  return std::sqrt(dx * dx + dy * dy);
}

inline void UnitDirection(const Point3& A, const Point3& B, Point3& start, Point3& direction) {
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

inline Point3 Unit(const Point3& a) {
  const Real length = std::sqrt(Dot(a, a));
  return Point3{a.x / length, a.y / length, a.z / length};
}

inline Real Distance3D(const Point3& A, const Point3& B) {
  const Real dx = A.x - B.x;
  const Real dy = A.y - B.y;
  const Real dz = A.z - B.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

inline void PointTowards(const Point3& A, const Point3& B, Real distance, Point3& R) {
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

inline void SphericalPoint(Real azimuth, Real zenith, Real radius, Point3& R) {
  Point3 r;
  r.x = radius * std::sin(zenith) * std::cos(azimuth);
  r.y = radius * std::sin(zenith) * std::sin(azimuth);
  r.z = radius * std::cos(zenith);
  R = r;
}

inline void RememberedSineCosine(Real angle, RememberedAngles& memo, Real& sine, Real& cosine) {
  // The bits are compared as integers: no floating-point operation, so no flag, even for a NaN.
  std::uint64_t significand;
  std::uint16_t signAndExponent;
  std::memcpy(&significand, &angle, sizeof significand);
  std::memcpy(&signAndExponent, reinterpret_cast<const unsigned char*>(&angle) + 8, sizeof signAndExponent);
  const std::uint64_t mixed = (significand ^ signAndExponent) * 0x9E3779B97F4A7C15ULL;
  RememberedAngle& kept = memo.angle[mixed >> 60 & (kRememberedAngleCount - 1)];
  if (kept.kept && kept.significand == significand && kept.signAndExponent == signAndExponent) {
    sine = kept.sine;
    cosine = kept.cosine;
    return;
  }
  // A fault of the library's functions (an infinite angle) traps here, before anything is kept.
  const Real s = std::sin(angle);
  const Real c = std::cos(angle);
  kept = RememberedAngle{significand, signAndExponent, true, s, c};
  sine = s;
  cosine = c;
}

inline void RememberedSphericalPoint(Real azimuth, Real zenith, Real radius, RememberedAngles& memo, Point3& R) {
  Real sineAzimuth, cosineAzimuth, sineZenith, cosineZenith;
  RememberedSineCosine(azimuth, memo, sineAzimuth, cosineAzimuth);
  RememberedSineCosine(zenith, memo, sineZenith, cosineZenith);
  Point3 r;
  r.x = radius * sineZenith * cosineAzimuth;
  r.y = radius * sineZenith * sineAzimuth;
  r.z = radius * cosineZenith;
  R = r;
}

inline void PlaneThroughPoint(const Point3& A, const Point3& B, const Point3& P, Plane& plane) {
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

inline void IntersectLinePlane(const Point3& P, const Point3& Q, const Plane& plane, Point3& X) {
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
  const Real den = plane.a * ux + plane.b * uy + plane.c * uz;
  // A line (nearly) parallel to the plane gets the sentinel, which flows on
  // unchecked; num is not computed then, so a P too far for it cannot stop the run.
  if (std::fabs(den) <= 1e-7L) {
    X = Point3{kParallelSentinel, kParallelSentinel, kParallelSentinel};
    return;
  }
  const Real num = plane.a * P.x + plane.b * P.y + plane.c * P.z + plane.d;
  const Real t = num / den;
  const Real x = P.x - t * ux;
  const Real y = P.y - t * uy;
  const Real z = P.z - t * uz;
  X = Point3{x, y, z};
}

inline void TransformPoint(const Matrix4& M, const Point3& P, Point3& R) {
  // The point is read whole before R is written, so R may be P. The four sums
  // each run over k = 0..3 from 0, with v = (x, y, z, 1); the homogeneous one
  // comes first, so that each row goes to R as soon as it is summed and no
  // row waits in memory.
  const Real x = P.x;
  const Real y = P.y;
  const Real z = P.z;
  Real w = 0.0L + M.m[3][0] * x + M.m[3][1] * y + M.m[3][2] * z + M.m[3][3] * 1.0L;
  if (std::fabs(w) < 1e-10L) w = 1.0L;
  const Real r0 = 0.0L + M.m[0][0] * x + M.m[0][1] * y + M.m[0][2] * z + M.m[0][3] * 1.0L;
  const Real r1 = 0.0L + M.m[1][0] * x + M.m[1][1] * y + M.m[1][2] * z + M.m[1][3] * 1.0L;
  const Real r2 = 0.0L + M.m[2][0] * x + M.m[2][1] * y + M.m[2][2] * z + M.m[2][3] * 1.0L;
  R.x = r0 / w;
  R.y = r1 / w;
  R.z = r2 / w;
}
