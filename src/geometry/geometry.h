// Geometry kernel: points, vectors, planes and 4 x 4 homogeneous transforms.
//
// Conventions
// - Every value is Real (80-bit extended, 64-bit significand); angles in
//   radians. An azimuth is measured in the xy plane from +x towards +y, a
//   zenith from +z.
// - Inputs come first, outputs last; a single Real result is returned.
// - Every operation reads all its inputs before it writes an output, so an
//   output may be the same object as an input: MatrixMultiply(M, X, M),
//   TransformPoint(M, P, P), IntersectLinePlane(P, Q, plane, Q).
// - Degenerate input never fails: each operation tests a fixed absolute
//   threshold, given beside it, and falls back to a fixed value. The one
//   exception is PlaneThroughPoint with A = B, a division by zero that the
//   floating-point trap turns into a run-time stop.
// - A point of a plane figure is never a record: it is passed as two Reals.
// - No state of its own and no allocation: the one table that carries over
//   from call to call, RememberedAngles, belongs to the caller.
// - The operations that the fit and the DXF transformation call for every
//   candidate and every point are inline (kernel_inline.h), the same
//   operations in the same order wherever they are inlined.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/real.h"

struct Point3 {
  Real x, y, z;
};

// The points X with a*X.x + b*X.y + c*X.z + d = 0; (a, b, c) is the normal.
struct Plane {
  Real a, b, c, d;
};

// m[i][j] in row i and column j, acting on the column vector (x, y, z, 1).
struct Matrix4 {
  Real m[4][4];
};

// A Real held as two doubles whose sum is exactly that Real. The processor
// takes an 80-bit load from memory in many steps and a double load in one:
// a constant that a loop reads again and again, split once, is read as two
// double loads and one exact addition, and so gives the same bits.
struct SplitReal {
  double high, low;
};

/// The Real of a split: the exact sum of its parts.
inline Real JoinedValue(const SplitReal& split) {
  return static_cast<Real>(split.high) + static_cast<Real>(split.low);
}

struct SplitPoint3 {
  SplitReal x, y, z;
};

struct SplitPlane {
  SplitReal a, b, c, d;
};

struct SplitMatrix4 {
  SplitReal m[4][4];
};

/// The split of value; false when it has none (beyond the normal doubles, a
/// NaN or an infinity), and then split is left unspecified.
bool SplitExactly(Real value, SplitReal& split);

// The nearest Reals to these constants.
inline constexpr Real kPi = 3.14159265358979323846264338327950288L;
inline constexpr Real kHalfPi = 1.57079632679489661923132169163975144L;
inline constexpr Real kThreeHalvesPi = 4.71238898038468985769396507491925432L;
inline constexpr Real kTwoPi = 6.28318530717958647692528676655900577L;
inline constexpr Real kDegreesToRadians = 0.0174532925199432957692369076848861271L;  // pi/180
inline constexpr Real kRadiansToDegrees = 57.2957795130823208767981548141051703L;    // 180/pi

// The point every coordinate of IntersectLinePlane takes for a line parallel to the plane.
inline constexpr Real kParallelSentinel = -999.999L;

// --- Points, vectors and angles ---

/// Turns the vector (x, y) clockwise by angle.
void Rotate2D(Real x, Real y, Real angle, Real& u, Real& v);

/// Distance between (x1, y1) and (x2, y2).
inline Real Distance2D(Real x1, Real y1, Real x2, Real y2);

/// Arc cosine of x; 0 for |x| > 1 (also below -1), 0 at 1, pi at -1.
Real ArcCosClamped(Real x);

/// The line from A towards B as a start point and a direction, unit when |AB| > 1e-7.
inline void UnitDirection(const Point3& A, const Point3& B, Point3& start, Point3& direction);

/// The dot product a . b.
inline Real Dot(const Point3& a, const Point3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

/// The cross product a x b.
inline Point3 Cross(const Point3& a, const Point3& b) {
  return Point3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

/// a divided by its length (a must not be the zero vector).
inline Point3 Unit(const Point3& a);

/// Distance between A and B.
inline Real Distance3D(const Point3& A, const Point3& B);

/// The point at |distance| from A on the ray from A through B; A itself below 1e-8.
inline void PointTowards(const Point3& A, const Point3& B, Real distance, Point3& R);

/// The point with these spherical coordinates about the origin.
inline void SphericalPoint(Real azimuth, Real zenith, Real radius, Point3& R);

// The sines and cosines of the angles met last, each under the bits of its
// argument. The library's sine and cosine of the same bits are the same bits,
// so a kept pair is given again instead of computed anew: the fit varies one
// angle at a time and meets the other three again at every candidate. A
// fixed table in which a new angle takes the place of whatever was there;
// all zero is empty.
inline constexpr std::size_t kRememberedAngleCount = 16;  // a power of two

struct RememberedAngle {
  std::uint64_t significand;  // the bits of the argument
  std::uint16_t signAndExponent;
  bool kept;
  Real sine, cosine;
};

struct RememberedAngles {
  RememberedAngle angle[kRememberedAngleCount];
};

/// std::sin and std::cos of angle, taken from memo when an angle of the same bits is kept there.
inline void RememberedSineCosine(Real angle, RememberedAngles& memo, Real& sine, Real& cosine);

/// SphericalPoint with its sines and cosines through memo: the same bits.
inline void RememberedSphericalPoint(Real azimuth, Real zenith, Real radius, RememberedAngles& memo, Point3& R);

/// Counter-clockwise angle of the segment from (x1, y1) to (x2, y2), 0 to 2 pi.
void DirectionAngle2D(Real x1, Real y1, Real x2, Real y2, Real& angle);

// --- Lines and planes ---

/// Angle of the direction against the plane: pi/2 - ArcCosClamped(normal . direction).
Real LinePlaneAngle(const Point3& direction, const Plane& plane);

/// The plane through P whose unit normal points from A towards B; A = B divides by zero.
inline void PlaneThroughPoint(const Point3& A, const Point3& B, const Point3& P, Plane& plane);

/// Where the line through P and Q meets the plane; the parallel sentinel when |den| <= 1e-7.
inline void IntersectLinePlane(const Point3& P, const Point3& Q, const Plane& plane, Point3& X);

/// The line common to both planes: its point nearest the origin and the unit direction of N1 x N2.
void IntersectPlanes(const Plane& plane1, const Plane& plane2, Point3& point, Point3& direction);

/// Angle between the normals of U and V, 0 to pi; 0 when the product of their squared lengths is below 1e-8.
Real AngleBetweenVectors(const Plane& U, const Plane& V);

// --- Homogeneous transforms ---

/// The identity.
void SetIdentity(Matrix4& M);

/// All sixteen elements 0.
void SetZero(Matrix4& M);

/// R = B * A: A is applied first, B second.
void MatrixMultiply(const Matrix4& A, const Matrix4& B, Matrix4& R);

/// The image of P under M, divided by the homogeneous component (taken as 1 below 1e-10).
inline void TransformPoint(const Matrix4& M, const Point3& P, Point3& R);

/// Translation by (tx, ty, tz).
void SetTranslation(Real tx, Real ty, Real tz, Matrix4& M);

/// Uniform scaling by s about the origin.
void SetScaling(Real s, Matrix4& M);

/// Rotation by angle about the z axis, counter-clockwise seen from +z.
void SetRotationZ(Real angle, Matrix4& M);

/// Rotation by angle about the axis through P along D, right-hand rule about D.
/// An axis within 1e-8 of the x axis (|(D.y, D.z)| <= 1e-8) skips the turn about x,
/// and one shorter than 1e-8 is measured as 1e-8 (then the result is no rotation).
void SetAxisRotation(const Point3& P, const Point3& D, Real angle, Matrix4& M);

#include "geometry/kernel_inline.h"
