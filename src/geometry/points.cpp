// Points, vectors and angles of the geometry kernel.
#include <cmath>
#include <cstring>

#include "geometry/geometry.h"

void Rotate2D(Real x, Real y, Real angle, Real& u, Real& v) {
  const Real c = std::cos(angle);
  const Real s = std::sin(angle);
  u = x * c + y * s;
  v = -x * s + y * c;
}

Real ArcCosClamped(Real x) {
  // Rounding can push a cosine just past +-1; both sides give 0, not pi below -1.
  if (std::fabs(x) > 1.0L) return 0.0L;
  if (x == 1.0L) return 0.0L;
  if (x == -1.0L) return kPi;
  return kHalfPi - std::atan(x / std::sqrt(1.0L - x * x));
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

bool SplitExactly(Real value, SplitReal& split) {
  // Told by the bits, which raises nothing even for a NaN: zero, or a binary
  // exponent within the normal doubles, so that the conversion cannot
  // overflow and the low part, a multiple of 2^(exponent - 63), is no denormal.
  unsigned char bytes[sizeof(Real)];
  std::memcpy(bytes, &value, sizeof bytes);
  std::uint64_t significand;
  std::memcpy(&significand, bytes, sizeof significand);
  const int exponent = (((bytes[9] & 0x7F) << 8) | bytes[8]) - 16383;
  const bool zero = significand == 0 && exponent == -16383;
  if (!zero && (exponent < -959 || exponent > 1022)) return false;
  const double high = static_cast<double>(value);
  const Real rest = value - static_cast<Real>(high);  // exact: high is value rounded to 53 bits
  // A zero part keeps the sign of high, so that a zero comes back with its sign.
  const double low = rest == 0.0L ? high * 0.0 : static_cast<double>(rest);
  split = SplitReal{high, low};
  const Real joined = JoinedValue(split);
  return std::memcmp(&joined, &value, 10) == 0;
}
