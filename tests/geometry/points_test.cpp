// Points, vectors and angles: fallbacks and thresholds, which callers pass on.
#include <gtest/gtest.h>
#include <signal.h>

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "text/text.h"
#include "geometry/geometry.h"
#include "geometry_test_support.h"

namespace {

TEST(Rotate2D, TurnsClockwiseForAPositiveAngle) {
  struct Case {
    Real x, y, angle, u, v;
  };
  const Real root3 = std::sqrt(3.0L);
  const Case cases[] = {
      {0.0L, 2.0L, kPi / 6.0L, 1.0L, root3},
      {0.0L, 2.0L, -kPi / 6.0L, -1.0L, root3},
      {1.0L, 0.0L, kHalfPi, 0.0L, -1.0L},   // +x turns to -y
      {3.0L, -4.0L, 0.0L, 3.0L, -4.0L},
  };
  for (const Case& c : cases) {
    Real u = 0, v = 0;
    Rotate2D(c.x, c.y, c.angle, u, v);
    EXPECT_TRUE(NearReal(u, c.u, 1e-18L)) << c.x << " " << c.y << " " << c.angle;
    EXPECT_TRUE(NearReal(v, c.v, 1e-18L)) << c.x << " " << c.y << " " << c.angle;
  }
}

TEST(Distance, PlaneAndSpaceAreSymmetricAndExact) {
  EXPECT_EQ(Distance2D(0.0L, 0.0L, 3.0L, 4.0L), 5.0L);
  EXPECT_EQ(Distance2D(3.0L, 4.0L, 0.0L, 0.0L), 5.0L);
  EXPECT_EQ(Distance2D(-1.0L, 7.0L, -1.0L, 7.0L), 0.0L);
  EXPECT_EQ(Distance3D({1.0L, 2.0L, 3.0L}, {3.0L, 5.0L, 9.0L}), 7.0L);
  EXPECT_EQ(Distance3D({3.0L, 5.0L, 9.0L}, {1.0L, 2.0L, 3.0L}), 7.0L);
}

TEST(ArcCosClamped, FixedValuesOutsideTheOpenInterval) {
  struct Case {
    Real x, want;
  };
  const Real inf = std::numeric_limits<Real>::infinity();
  const Case cases[] = {
      {1.0L, 0.0L},           {-1.0L, kPi},       {0.0L, kHalfPi},
      {Above(1.0L), 0.0L},    {2.0L, 0.0L},       {inf, 0.0L},
      {Below(-1.0L), 0.0L},   {-2.0L, 0.0L},      {-inf, 0.0L},  // 0 below -1, not pi
  };
  for (const Case& c : cases) EXPECT_TRUE(SameBits(ArcCosClamped(c.x), c.want)) << std::hexfloat << c.x << " " << ArcCosClamped(c.x) << " " << c.want;
}

TEST(ArcCosClamped, IsTheArcCosineInside) {
  const Real xs[] = {0.5L, -0.5L, Below(1.0L), Above(-1.0L), 1e-10L, -0.999L, 0.3L};
  for (Real x : xs) {
    const Real got = ArcCosClamped(x);
    EXPECT_GT(got, 0.0L) << x;
    EXPECT_LT(got, kPi) << x;
    EXPECT_TRUE(NearReal(got, std::acos(x), 1e-18L)) << x;
  }
  EXPECT_TRUE(NearReal(ArcCosClamped(0.5L), kPi / 3.0L, 1e-18L));
}

TEST(UnitDirection, NormalisesOnlyAboveTheThreshold) {
  struct Case {
    Point3 A, B, direction;
  };
  const Real t = 1e-7L;
  const Point3 origin{0.0L, 0.0L, 0.0L};
  const Case cases[] = {
      {{1.0L, 1.0L, 1.0L}, {4.0L, 1.0L, 5.0L}, {3.0L / 5.0L, 0.0L, 4.0L / 5.0L}},
      {origin, {Below(t), 0.0L, 0.0L}, {Below(t), 0.0L, 0.0L}},   // left as the raw difference
      {origin, {t, 0.0L, 0.0L}, {t, 0.0L, 0.0L}},                 // the threshold itself too
      {origin, {Above(t), 0.0L, 0.0L}, {1.0L, 0.0L, 0.0L}},
      {origin, {0.0L, -Above(t), 0.0L}, {0.0L, -1.0L, 0.0L}},
      {{2.0L, -3.0L, 5.0L}, {2.0L, -3.0L, 5.0L}, origin},          // A = B: the zero vector
  };
  for (const Case& c : cases) {
    Point3 start{9, 9, 9}, direction{9, 9, 9};
    UnitDirection(c.A, c.B, start, direction);
    EXPECT_TRUE(SameBits(start, c.A));
    EXPECT_TRUE(SameBits(direction, c.direction))
        << direction.x << " " << direction.y << " " << direction.z << " for B.x " << c.B.x;
  }
}

TEST(PointTowards, FallbacksAndThresholds) {
  struct Case {
    const char* what;
    Point3 A, B;
    Real distance;
    Point3 want;
  };
  const Point3 origin{0.0L, 0.0L, 0.0L};
  const Point3 A{1.0L, 2.0L, 3.0L};
  const Real t = 1e-8L;
  const Case cases[] = {
      {"horizontal", origin, {3.0L, 4.0L, 0.0L}, 10.0L, {6.0L, 8.0L, 0.0L}},
      {"sign ignored", origin, {3.0L, 4.0L, 0.0L}, -10.0L, {6.0L, 8.0L, 0.0L}},
      {"vertical keeps x and y exactly", {1.0L, 2.0L, 0.0L}, {1.0L, 2.0L, 10.0L}, 1e10L, {1.0L, 2.0L, 1e10L}},
      {"A = B", A, A, 5.0L, A},
      {"distance below threshold", A, {4.0L, 6.0L, 3.0L}, Below(t), A},
      {"distance at threshold", A, {4.0L, 6.0L, 3.0L}, t, A},
      {"distance at threshold, negative", A, {4.0L, 6.0L, 3.0L}, -t, A},
      {"|AB| below threshold", origin, {0.0L, 0.0L, Below(t)}, 5.0L, origin},
      {"|AB| at threshold", origin, {0.0L, 0.0L, t}, 5.0L, {0.0L, 0.0L, 5.0L}},
      {"|AB| at threshold, all horizontal", origin, {t, 0.0L, 0.0L}, 1.0L, origin},
  };
  for (const Case& c : cases) {
    Point3 R{9, 9, 9};
    PointTowards(c.A, c.B, c.distance, R);
    EXPECT_TRUE(SameBits(R, c.want)) << c.what << ": " << R.x << " " << R.y << " " << R.z;
  }

  // A ray within the threshold of the vertical keeps A's x and y exactly.
  Point3 R;
  for (Real x : {Below(t), t}) {
    PointTowards(origin, {x, 0.0L, 1.0L}, 2.0L, R);
    EXPECT_TRUE(SameBits(R.x, 0.0L) && SameBits(R.y, 0.0L)) << x << ": " << R.x << " " << R.y;
    EXPECT_TRUE(NearReal(R.z, 2.0L, 1e-15L));
  }

  // Just above each threshold the point moves along the ray.
  PointTowards(A, {4.0L, 6.0L, 3.0L}, Above(t), R);
  EXPECT_GT(R.x, A.x);
  EXPECT_GT(R.y, A.y);
  PointTowards(origin, {0.0L, 0.0L, Above(t)}, 5.0L, R);
  EXPECT_TRUE(Near(R, {0.0L, 0.0L, 5.0L}, 1e-18L));
  PointTowards(origin, {Above(t), 0.0L, 1.0L}, 2.0L, R);
  EXPECT_GT(R.x, 0.0L);
  EXPECT_TRUE(NearReal(R.x, 2.0L * Above(t), 1e-22L));
}

TEST(PointTowards, ExtrapolatesBeyondB) {
  const Point3 A{0.0L, 0.0L, 0.0L};
  Point3 B;
  SphericalPoint(0.7L, 1.1L, 10.0L, B);
  Point3 R;
  PointTowards(A, B, 1e10L, R);
  EXPECT_TRUE(NearReal(Distance3D(A, R) / 1e10L, 1.0L, 1e-17L));
  EXPECT_TRUE(Near(R, {B.x * 1e9L, B.y * 1e9L, B.z * 1e9L}, 1e-7L));
}

// Callers pass the same point as B and as R; A and start may share storage too.
TEST(PointsAliasing, OutputOverAnInputGivesTheSameBits) {
  const Point3 A{1.5L, -2.25L, 0.125L};
  const Point3 B{-7.0L / 3.0L, 11.0L / 7.0L, 5.0L / 9.0L};

  Point3 separate;
  PointTowards(A, B, 1e10L, separate);
  Point3 inPlace = B;
  PointTowards(A, inPlace, 1e10L, inPlace);
  EXPECT_TRUE(SameBits(inPlace, separate));
  inPlace = A;
  PointTowards(inPlace, B, 1e10L, inPlace);
  EXPECT_TRUE(SameBits(inPlace, separate));

  Point3 start, direction;
  UnitDirection(A, B, start, direction);
  Point3 s2, d2 = B;
  UnitDirection(A, d2, s2, d2);
  EXPECT_TRUE(SameBits(d2, direction));
  Point3 s3 = B, d3;
  UnitDirection(A, s3, s3, d3);  // start written before direction is known
  EXPECT_TRUE(SameBits(d3, direction));
  EXPECT_TRUE(SameBits(s3, start));
}

TEST(SphericalPoint, AzimuthFromXZenithFromZ) {
  for (Real azimuth : {0.0L, 1.0L, kPi, -2.5L}) {
    Point3 R;
    SphericalPoint(azimuth, 0.0L, 10.0L, R);
    EXPECT_TRUE(R.x == 0.0L && R.y == 0.0L && R.z == 10.0L) << azimuth;
  }
  Point3 R;
  SphericalPoint(kHalfPi, kHalfPi, 10.0L, R);
  EXPECT_TRUE(Near(R, {0.0L, 10.0L, 0.0L}, 1e-17L));
  SphericalPoint(0.0L, kHalfPi, 10.0L, R);
  EXPECT_TRUE(Near(R, {10.0L, 0.0L, 0.0L}, 1e-17L));
  SphericalPoint(kPi / 4.0L, kPi, 10.0L, R);
  EXPECT_TRUE(Near(R, {0.0L, 0.0L, -10.0L}, 1e-17L));
}

TEST(DirectionAngle2D, AxesAndQuadrants) {
  struct Case {
    Real dx, dy, want;
  };
  const Real r = std::atan(0.5L);  // for |dy| / |dx| = 1/2
  const Case cases[] = {
      {1.0L, 0.0L, 0.0L},
      {0.0L, 0.0L, 0.0L},  // zero segment
      {0.0L, 1.0L, kHalfPi},
      {-1.0L, 0.0L, kPi},
      {0.0L, -1.0L, kThreeHalvesPi},
      {2.0L, 1.0L, r},
      {-2.0L, 1.0L, kPi - r},
      {-2.0L, -1.0L, kPi + r},
      {2.0L, -1.0L, kTwoPi - r},
      {1.0L, -1e-30L, kTwoPi},  // 2 pi - r rounds to 2 pi
  };
  for (const Case& c : cases) {
    for (Real x1 : {0.0L, 3.0L}) {  // the same segment at two places
      Real angle = -1.0L;
      DirectionAngle2D(x1, 0.0L, x1 + c.dx, c.dy, angle);
      EXPECT_TRUE(SameBits(angle, c.want)) << c.dx << " " << c.dy << ": " << angle;
    }
  }
  Real angle;
  DirectionAngle2D(0.0L, 0.0L, 1.0L, 1.0L, angle);
  EXPECT_TRUE(NearReal(angle, kPi / 4.0L, 1e-18L));
  DirectionAngle2D(0.0L, 0.0L, -1.0L, -1.0L, angle);
  EXPECT_TRUE(NearReal(angle, 5.0L * kPi / 4.0L, 1e-18L));
  DirectionAngle2D(0.0L, 0.0L, 1.0L, -1.0L, angle);
  EXPECT_TRUE(NearReal(angle, 7.0L * kPi / 4.0L, 1e-18L));
}

// The search magnifies a one-bit change, so the operations the fitting error
// calls keep the order of their arithmetic. Each sample is also checked
// against a plausible reordering, to show the inputs tell the two apart.
TEST(PointsEvaluationOrder, PointTowardsIsBitExact) {
  std::mt19937_64 random(20240611);
  std::uniform_real_distribution<long double> coordinate(-20.0L, 20.0L);
  int reorderingsSeen = 0;
  for (int n = 0; n < 200; ++n) {
    const Point3 A{coordinate(random), coordinate(random), coordinate(random)};
    const Point3 B{coordinate(random), coordinate(random), coordinate(random)};
    const Real distance = coordinate(random) * 1e3L;
    Point3 R;
    PointTowards(A, B, distance, R);

    const Real d = std::fabs(distance);
    const Real L3 = std::sqrt((A.x - B.x) * (A.x - B.x) + (A.y - B.y) * (A.y - B.y) + (A.z - B.z) * (A.z - B.z));
    const Real L2 = std::sqrt((B.x - A.x) * (B.x - A.x) + (B.y - A.y) * (B.y - A.y));
    const Real h = d * L2 / L3;
    const Point3 want{A.x + (B.x - A.x) * h / L2, A.y + (B.y - A.y) * h / L2, A.z + (B.z - A.z) * d / L3};
    EXPECT_TRUE(SameBits(R, want)) << n;
    const Point3 reordered{A.x + (B.x - A.x) * (d / L3), A.y + (B.y - A.y) * (d / L3),
                           A.z + (B.z - A.z) * (d / L3)};
    if (!SameBits(reordered, want)) ++reorderingsSeen;
  }
  EXPECT_GT(reorderingsSeen, 0);
}

}  // namespace

// The remembered sines and cosines are the library's own, bit for bit, for
// angles that come again, that differ in the last bit or only in the sign of
// 0, and for more angles than the table holds, so that they push one another out.
TEST(RememberedSineCosine, GivesTheLibrarysBitsForEveryArgument) {
  std::mt19937_64 random(15);
  std::uniform_real_distribution<double> spread(-7.0, 7.0);
  std::vector<Real> angles = {0.0L, -0.0L, kPi, kHalfPi, std::nextafter(kHalfPi, 0.0L), 1e-4000L, 1e30L};
  for (int i = 0; i < 200; ++i) angles.push_back(static_cast<Real>(spread(random)) / 3.0L);
  const std::size_t distinct = angles.size();
  for (std::size_t i = 0; i < 3000; ++i) angles.push_back(angles[random() % distinct]);  // again, in any order

  RememberedAngles memo{};
  for (const Real angle : angles) {
    Real sine = 0, cosine = 0;
    RememberedSineCosine(angle, memo, sine, cosine);
    const Real wantSine = std::sin(angle);
    const Real wantCosine = std::cos(angle);
    ASSERT_TRUE(SameBits(sine, wantSine) && SameBits(cosine, wantCosine)) << angle;

    Point3 remembered, computed;
    RememberedSphericalPoint(angle, 0.75L * angle, 10.0L, memo, remembered);
    SphericalPoint(angle, 0.75L * angle, 10.0L, computed);
    ASSERT_TRUE(SameBits(remembered, computed)) << angle;
  }
}

// A Real split into two doubles: exactly where its binary exponent lies
// within [-959, 1022] (so that neither part is a denormal or infinite double)
// or it is a zero, and then the parts join to its very bits, the sign of a
// zero too; never for a long double denormal, an infinity or a NaN. Told
// under the run's traps: no value, not even a signalling NaN, raises one.
TEST(SplitExactly, SplitsEveryRealWithinTheDoublesExponentsAndNoOther) {
  const Real allBits = std::nextafter(2.0L, 0.0L);  // 64 significand bits set
  const Real pattern = static_cast<Real>(0xB504F333F9DE6485ULL) * 0x1p-63L;
  struct Case {
    const char* name;
    Real value;
    bool splits;
  };
  const Case cases[] = {
      {"0", 0.0L, true},
      {"-0", -0.0L, true},
      {"1", 1.0L, true},
      {"0.1", 0.1L, true},
      {"-0.1", -0.1L, true},
      {"1e-10", 1e-10L, true},
      {"1e-7", 1e-7L, true},
      {"64 bits set", allBits, true},
      {"-64 bits set", -allBits, true},
      {"a pattern of 64 bits", pattern, true},
      {"1 + 2^-53, high to even below", 1.0L + 0x1p-53L, true},
      {"1 + 3 2^-53, high to even above", 1.0L + 0x3p-53L, true},
      {"exponent -959", std::ldexp(1.0L, -959), true},
      {"exponent -959, 64 bits", -std::ldexp(allBits, -959), true},
      {"exponent -960", std::ldexp(1.0L, -960), false},
      {"exponent -960, 64 bits", std::ldexp(pattern, -960), false},
      {"exponent 1022", std::ldexp(1.0L, 1022), true},
      {"exponent 1022, 64 bits, high rounds up to 2^1023", std::ldexp(allBits, 1022), true},
      {"exponent 1023", std::ldexp(1.0L, 1023), false},
      {"the largest double", static_cast<Real>(DBL_MAX), false},
      {"the least normal double", static_cast<Real>(DBL_MIN), false},
      {"a long double denormal", 0x1p-16400L, false},
      {"the least long double", LDBL_TRUE_MIN, false},
      {"the least normal long double", -LDBL_MIN, false},
      {"the largest long double", LDBL_MAX, false},
      {"infinity", kInf, false},
      {"-infinity", -kInf, false},
      {"quiet NaN", std::numeric_limits<Real>::quiet_NaN(), false},
      {"signalling NaN", std::numeric_limits<Real>::signaling_NaN(), false},
  };
  fenv_t environment;
  fegetenv(&environment);
  struct sigaction handler {};
  sigaction(SIGFPE, nullptr, &handler);
  SetUpFloatingPoint();
  for (const Case& c : cases) {
    SplitReal split{1.0, 1.0};
    const bool splits = SplitExactly(c.value, split);
    EXPECT_EQ(splits, c.splits) << c.name;
    if (splits) {
      EXPECT_TRUE(SameBits(JoinedValue(split), c.value))
          << c.name << ": " << std::hexfloat << c.value << " came back as " << JoinedValue(split) << " from "
          << split.high << " + " << split.low;
    }
  }
  fesetenv(&environment);
  sigaction(SIGFPE, &handler, nullptr);
}

// Random Reals of every exponent the doubles reach and every significand:
// each splits, and the parts join to its bits.
TEST(SplitExactly, JoinsRandomRealsToTheirBits) {
  std::mt19937_64 random(959);
  for (int i = 0; i < 100000; ++i) {
    const Real significand = static_cast<Real>(random() | (1ULL << 63)) * 0x1p-63L;
    const int exponent = -959 + static_cast<int>(random() % (1022 + 959 + 1));
    const Real value = (random() % 2 == 0 ? 1.0L : -1.0L) * std::ldexp(significand, exponent);
    SplitReal split{};
    ASSERT_TRUE(SplitExactly(value, split)) << std::hexfloat << value;
    ASSERT_TRUE(SameBits(JoinedValue(split), value)) << std::hexfloat << value;
  }
}
