// Comparisons shared by the kernel's tests: bit-for-bit equality, closeness
// with a readable failure message, and the neighbours of a threshold.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "geometry/geometry.h"

// Gives the kernel's tests two kinds of comparison. Exact checks go through SameBits, which the
// point and matrix forms apply element by element, while tolerance checks return an
// AssertionResult that carries the mismatching values into the test's failure text. Below and
// Above step one Real away from a limit, using the infinities only as directions, so a test can
// probe a threshold and both its neighbours.
inline constexpr Real kInf = std::numeric_limits<Real>::infinity();

// The Reals just below and just above a threshold.
inline Real Below(Real t) { return std::nextafter(t, -kInf); }
inline Real Above(Real t) { return std::nextafter(t, kInf); }

// Equal in all 80 bits, so that -0 differs from 0 and the last bit counts.
inline bool SameBits(Real a, Real b) { return std::memcmp(&a, &b, 10) == 0; }
// Goes coordinate by coordinate, since a memcmp over the whole struct would also compare the
// padding after each Real's ten value bytes.
inline bool SameBits(const Point3& a, const Point3& b) {
  return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z);
}
inline bool SameBits(const Matrix4& a, const Matrix4& b) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (!SameBits(a.m[i][j], b.m[i][j])) return false;
  return true;
}

inline ::testing::AssertionResult NearReal(Real got, Real want, Real tolerance) {
  // A NaN on either side makes the comparison false and so fails. Two equal infinities fail as
  // well, because their difference is NaN.
  if (std::fabs(got - want) <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << got << ", want " << want << ", off by " << got - want;
}

inline ::testing::AssertionResult Near(const Point3& got, const Point3& want, Real tolerance) {
  if (std::fabs(got.x - want.x) <= tolerance && std::fabs(got.y - want.y) <= tolerance &&
      std::fabs(got.z - want.z) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got (" << got.x << ", " << got.y << ", " << got.z << "), want ("
                                       << want.x << ", " << want.y << ", " << want.z << "), off by ("
                                       << got.x - want.x << ", " << got.y - want.y << ", " << got.z - want.z
                                       << ")";
}

inline ::testing::AssertionResult Near(const Plane& got, const Plane& want, Real tolerance) {
  // The four coefficients are compared as they stand, so the same plane written with all signs
  // flipped does not match; the sense of the normal is part of the result.
  if (std::fabs(got.a - want.a) <= tolerance && std::fabs(got.b - want.b) <= tolerance &&
      std::fabs(got.c - want.c) <= tolerance && std::fabs(got.d - want.d) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got (" << got.a << ", " << got.b << ", " << got.c << ", " << got.d
                                       << "), want (" << want.a << ", " << want.b << ", " << want.c << ", "
                                       << want.d << ")";
}

inline ::testing::AssertionResult Near(const Matrix4& got, const Matrix4& want, Real tolerance) {
  // The test is written as !(... <= tolerance) so that a NaN element is a mismatch; with > it
  // would slip through.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (!(std::fabs(got.m[i][j] - want.m[i][j]) <= tolerance))
        return ::testing::AssertionFailure() << "element [" << i << "][" << j << "] is " << got.m[i][j]
                                             << ", want " << want.m[i][j];
  return ::testing::AssertionSuccess();
}
