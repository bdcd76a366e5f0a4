// Homogeneous transforms: composition order, in-place products and the axis rotation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "geometry/geometry.h"
#include "geometry_test_support.h"

namespace {

// Lets the tests judge a matrix by where it sends a point. It goes through TransformPoint, so the
// division by w is part of the result.
Point3 Image(const Matrix4& M, const Point3& X) {
  Point3 R;
  TransformPoint(M, X, R);
  return R;
}

// The turn of X by angle about the line through P along D, right-hand rule
// about D, by Rodrigues' formula.
Point3 RotateAboutAxis(const Point3& P, const Point3& D, Real angle, const Point3& X) {
  // Dividing by n makes only the direction of D count. D must not be zero, which is why the test
  // without an axis works out its expected point by hand.
  const Real n = std::sqrt(D.x * D.x + D.y * D.y + D.z * D.z);
  const Point3 k{D.x / n, D.y / n, D.z / n};
  // The formula turns about a line through the origin, so X is taken relative to P and P is added
  // back at the end.
  const Point3 v{X.x - P.x, X.y - P.y, X.z - P.z};
  const Real c = std::cos(angle), s = std::sin(angle);
  // With k = (0, 0, 1) and v = (1, 0, 0) this gives (0, 1, 0): a positive angle takes x towards y.
  const Point3 kxv{k.y * v.z - k.z * v.y, k.z * v.x - k.x * v.z, k.x * v.y - k.y * v.x};
  // For v along the axis, v * c plus this share of 1 - c is v again, so points on the axis stay
  // put.
  const Real kv = (k.x * v.x + k.y * v.y + k.z * v.z) * (1.0L - c);
  return {P.x + v.x * c + kxv.x * s + k.x * kv, P.y + v.y * c + kxv.y * s + k.y * kv,
          P.z + v.z * c + kxv.z * s + k.z * kv};
}

// The bottom row is random too, so w is in general not 1 when such a matrix transforms a point.
// The generator is taken by reference, so successive calls give different matrices.
Matrix4 RandomMatrix(std::mt19937_64& random) {
  std::uniform_real_distribution<long double> element(-3.0L, 3.0L);
  Matrix4 M;
  for (auto& row : M.m)
    for (Real& e : row) e = element(random);
  return M;
}

TEST(ElementaryTransforms, EveryElementIsWritten) {
  struct Case {
    const char* what;
    // A plain function pointer takes only lambdas without captures, so the arguments are written
    // out in each case and must match its table: the 0.5L of the rotation goes with c and s.
    void (*set)(Matrix4&);
    Real want[4][4];
  };
  const Real c = std::cos(0.5L), s = std::sin(0.5L);
  const Case cases[] = {
      {"identity", [](Matrix4& M) { SetIdentity(M); }, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
      {"zero", [](Matrix4& M) { SetZero(M); }, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
      {"translation", [](Matrix4& M) { SetTranslation(2, -3, 4, M); },
       {{1, 0, 0, 2}, {0, 1, 0, -3}, {0, 0, 1, 4}, {0, 0, 0, 1}}},
      {"scaling", [](Matrix4& M) { SetScaling(0.25L, M); },
       {{0.25L, 0, 0, 0}, {0, 0.25L, 0, 0}, {0, 0, 0.25L, 0}, {0, 0, 0, 1}}},
      {"rotation about z", [](Matrix4& M) { SetRotationZ(0.5L, M); },
       {{c, -s, 0, 0}, {s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
  };
  for (const Case& t : cases) {
    Matrix4 M;
    // No expected table holds a 7, so an element that the setter leaves alone shows up as a
    // difference.
    for (auto& row : M.m)
      for (Real& e : row) e = 7.0L;  // left over from an earlier transform
    t.set(M);
    Matrix4 want;
    std::memcpy(want.m, t.want, sizeof want.m);
    EXPECT_TRUE(SameBits(M, want)) << t.what;
  }
}

TEST(MatrixMultiply, SecondArgumentIsAppliedLast) {
  Matrix4 A, B, R;
  SetTranslation(1.0L, 0.0L, 0.0L, A);
  SetScaling(2.0L, B);
  // For column points R is B times A: its x translation is 2 * 1 = 2. With the arguments swapped
  // the scaling no longer reaches the translation, which stays 1.
  MatrixMultiply(A, B, R);
  EXPECT_TRUE(SameBits(Image(R, {0.0L, 0.0L, 0.0L}), {2.0L, 0.0L, 0.0L}));  // translate, then scale
  MatrixMultiply(B, A, R);
  EXPECT_TRUE(SameBits(Image(R, {0.0L, 0.0L, 0.0L}), {1.0L, 0.0L, 0.0L}));  // scale, then translate

  // The origin moves to (1, 0, 0) and is then turned to (0, 1, 0). The cosine of the rounded
  // kHalfPi is not exactly 0, hence a tolerance instead of equal bits.
  Matrix4 turn;
  SetRotationZ(kHalfPi, turn);
  MatrixMultiply(A, turn, R);
  EXPECT_TRUE(Near(Image(R, {0.0L, 0.0L, 0.0L}), {0.0L, 1.0L, 0.0L}, 1e-18L));
}

// Sums run over k = 0..3 from 0: 1e20 absorbs the 1 that follows it, so the
// order decides between 1 and 0.
TEST(Products, SumInTheOrderOfTheIndex) {
  Matrix4 A, B, R;
  SetZero(B);
  B.m[0][0] = 1e20L, B.m[0][1] = 1.0L, B.m[0][2] = -1e20L, B.m[0][3] = 1.0L;
  SetZero(A);
  // R.m[0][0] becomes 1e20 + 1 - 1e20 + 1: the first 1 is lost, the big terms cancel and the last
  // 1 remains. Summed from k = 3 down, both ones are lost and the result is 0.
  for (int k = 0; k < 4; ++k) A.m[k][0] = 1.0L;
  MatrixMultiply(A, B, R);
  EXPECT_EQ(R.m[0][0], 1.0L);

  Matrix4 M;
  SetIdentity(M);
  // The same four terms now arise in TransformPoint, with the translation element as the last one.
  // Adding the translation first would give 0. The bottom row stays that of the identity, so w = 1
  // changes nothing.
  for (int k = 0; k < 4; ++k) M.m[0][k] = B.m[0][k];
  EXPECT_EQ(Image(M, {1.0L, 1.0L, 1.0L}).x, 1.0L);
}

// A product that stored elements straight into its output would read some of them back as input
// when the output is also an argument. The result in a separate matrix is the reference.
TEST(MatrixMultiply, WrittenOverEitherArgumentGivesTheSameBits) {
  std::mt19937_64 random(5);
  for (int n = 0; n < 20; ++n) {
    const Matrix4 A = RandomMatrix(random), B = RandomMatrix(random);
    Matrix4 separate;
    MatrixMultiply(A, B, separate);
    Matrix4 overA = A;
    MatrixMultiply(overA, B, overA);
    Matrix4 overB = B;
    MatrixMultiply(A, overB, overB);
    EXPECT_TRUE(SameBits(overA, separate)) << n;
    EXPECT_TRUE(SameBits(overB, separate)) << n;

    // Here both arguments and the output are one matrix, checked against the square written
    // elsewhere.
    Matrix4 square, overBoth = A;
    MatrixMultiply(A, A, square);
    MatrixMultiply(overBoth, overBoth, overBoth);
    EXPECT_TRUE(SameBits(overBoth, square)) << n;
  }
}

TEST(TransformPoint, HomogeneousDivisionAndItsGuard) {
  struct Case {
    Real w;
    bool divided;
  };
  // The limit itself counts as divisible, and the sign of w plays no part: from 1e-10 upwards in
  // size the point is divided, below that it is left undivided.
  const Real t = 1e-10L;
  const Case cases[] = {
      {2.0L, true}, {1.0L, true}, {0.0L, false}, {Below(t), false}, {-Below(t), false},
      {t, true},    {-t, true},   {Above(t), true},
  };
  const Point3 P{1.0L, -2.0L, 3.0L};
  for (const Case& c : cases) {
    Matrix4 M;
    SetIdentity(M);
    // With the rest of the bottom row 0, w equals this element whatever the point.
    M.m[3][3] = c.w;
    const Point3 want = c.divided ? Point3{P.x / c.w, P.y / c.w, P.z / c.w} : P;
    EXPECT_TRUE(SameBits(Image(M, P), want)) << c.w;
  }
  // One case with its figures written out, so that it does not rest on an expected value computed
  // by division.
  Matrix4 M;
  SetIdentity(M);
  M.m[3][3] = 2.0L;
  EXPECT_TRUE(SameBits(Image(M, P), {0.5L, -1.0L, 1.5L}));
}

TEST(TransformPoint, WrittenOverItsInputGivesTheSameBits) {
  std::mt19937_64 random(6);
  std::uniform_real_distribution<long double> coordinate(-10.0L, 10.0L);
  for (int n = 0; n < 20; ++n) {
    const Matrix4 M = RandomMatrix(random);
    const Point3 P{coordinate(random), coordinate(random), coordinate(random)};
    Point3 separate;
    TransformPoint(M, P, separate);
    // Storing x before y and z are computed would feed the new x into their sums; the separate
    // output shows the right bits.
    Point3 inPlace = P;
    TransformPoint(M, inPlace, inPlace);
    EXPECT_TRUE(SameBits(inPlace, separate)) << n;
  }
}

TEST(SetRotationZ, CounterClockwiseSeenFromAbove) {
  Matrix4 M;
  SetRotationZ(kHalfPi, M);
  EXPECT_TRUE(Near(Image(M, {1.0L, 0.0L, 0.0L}), {0.0L, 1.0L, 0.0L}, 1e-18L));
  EXPECT_TRUE(Near(Image(M, {0.0L, 1.0L, 0.0L}), {-1.0L, 0.0L, 0.0L}, 1e-18L));
  // A point on the z axis must stay exactly where it is, so the tolerance is 0.
  EXPECT_TRUE(Near(Image(M, {0.0L, 0.0L, 4.0L}), {0.0L, 0.0L, 4.0L}, 0.0L));
}

TEST(SetAxisRotation, KnownTurns) {
  struct Case {
    Point3 P, D;
    Real angle;
    Point3 X, want;
  };
  const Point3 origin{0.0L, 0.0L, 0.0L};
  // The first three cases turn one point about a vertical line through (1, 0, 0): reversing the
  // axis reverses the turn, and a length of 5 changes nothing. In the last, a half turn about the
  // line y = 5, z = 0 takes the offset (1, 1) in y and z to (-1, -1).
  const Case cases[] = {
      {{1.0L, 0.0L, 0.0L}, {0.0L, 0.0L, 1.0L}, kHalfPi, {2.0L, 0.0L, 0.0L}, {1.0L, 1.0L, 0.0L}},
      {{1.0L, 0.0L, 0.0L}, {0.0L, 0.0L, -1.0L}, kHalfPi, {2.0L, 0.0L, 0.0L}, {1.0L, -1.0L, 0.0L}},
      {{1.0L, 0.0L, 0.0L}, {0.0L, 0.0L, 5.0L}, kHalfPi, {2.0L, 0.0L, 0.0L}, {1.0L, 1.0L, 0.0L}},
      {origin, {3.0L, 0.0L, 0.0L}, kHalfPi, {0.0L, 1.0L, 0.0L}, {0.0L, 0.0L, 1.0L}},
      {origin, {-3.0L, 0.0L, 0.0L}, kHalfPi, {0.0L, 1.0L, 0.0L}, {0.0L, 0.0L, -1.0L}},
      {origin, {0.0L, 2.0L, 0.0L}, kHalfPi, {0.0L, 0.0L, 1.0L}, {1.0L, 0.0L, 0.0L}},
      {origin, {1.0L, 1.0L, 1.0L}, 2.0L * kPi / 3.0L, {1.0L, 0.0L, 0.0L}, {0.0L, 1.0L, 0.0L}},  // x to y to z
      {{0.0L, 5.0L, 0.0L}, {1.0L, 0.0L, 0.0L}, kPi, {3.0L, 6.0L, 1.0L}, {3.0L, 4.0L, -1.0L}},
  };
  for (const Case& c : cases) {
    Matrix4 M;
    SetAxisRotation(c.P, c.D, c.angle, M);
    EXPECT_TRUE(Near(Image(M, c.X), c.want, 1e-17L)) << c.D.x << " " << c.D.y << " " << c.D.z;
  }
}

TEST(SetAxisRotation, AgreesWithTheRightHandRotationAboutTheUnitAxis) {
  std::mt19937_64 random(20240611);
  std::uniform_real_distribution<long double> coordinate(-10.0L, 10.0L);
  std::uniform_real_distribution<long double> logLength(-8.0L, 3.0L);
  std::uniform_real_distribution<long double> angle(-2.0L * kPi, 2.0L * kPi);
  for (int n = 0; n < 400; ++n) {
    Point3 D;
    Real length, s;
    do {  // an axis within 1e-8 of the x axis skips the x turn: tested below
      D = {coordinate(random), coordinate(random), coordinate(random)};
      const Real r = std::sqrt(D.x * D.x + D.y * D.y + D.z * D.z);
      // Drawing the exponent spreads the lengths evenly over the powers of ten from 1e-8 to 1e3,
      // so short axes come up as often as long ones.
      length = std::pow(10.0L, logLength(random));
      D = {D.x / r * length, D.y / r * length, D.z / r * length};
      s = std::sqrt(D.y * D.y + D.z * D.z);
    } while (std::sqrt(D.x * D.x + D.y * D.y + D.z * D.z) < 1e-8L || s <= 1e-8L);
    const Point3 P{coordinate(random), coordinate(random), coordinate(random)};
    const Point3 X{coordinate(random), coordinate(random), coordinate(random)};
    const Real a = angle(random);
    Matrix4 M;
    SetAxisRotation(P, D, a, M);
    EXPECT_TRUE(Near(Image(M, X), RotateAboutAxis(P, D, a, X), 2e-17L)) << n << ", axis length " << length;
    // The bottom row is compared without a tolerance: a rotation must leave w at exactly 1.
    EXPECT_TRUE(M.m[3][0] == 0.0L && M.m[3][1] == 0.0L && M.m[3][2] == 0.0L && M.m[3][3] == 1.0L) << n;
  }
}

TEST(SetAxisRotation, SpecialAxesAndAngles) {
  std::mt19937_64 random(42);
  std::uniform_real_distribution<long double> coordinate(-10.0L, 10.0L);
  std::uniform_real_distribution<long double> angle(-kPi, kPi);
  Matrix4 identity;
  SetIdentity(identity);
  for (int n = 0; n < 50; ++n) {
    const Point3 P{coordinate(random), coordinate(random), coordinate(random)};
    const Point3 X{coordinate(random), coordinate(random), coordinate(random)};
    const Point3 D{coordinate(random), coordinate(random), coordinate(random)};
    const Real a = angle(random);
    // The added 1e-8 keeps the axis from falling under the length at which SetAxisRotation stops
    // turning properly.
    const Real length = std::fabs(coordinate(random)) + 1e-8L;
    Matrix4 M, N;

    // These axes have no y or z part, so they take the branch without the x turn, in both
    // directions along x.
    for (const Point3& axis : {Point3{length, 0.0L, 0.0L}, Point3{-length, 0.0L, 0.0L}}) {
      SetAxisRotation(P, axis, a, M);
      EXPECT_TRUE(Near(Image(M, X), RotateAboutAxis(P, axis, a, X), 2e-17L)) << n << " along x " << axis.x;
    }

    SetAxisRotation(P, D, 0.0L, M);
    EXPECT_TRUE(Near(M, identity, 1e-17L)) << n << ": angle 0";

    // M keeps this turn for the three comparisons that follow, while N is overwritten before each
    // of them.
    SetAxisRotation(P, D, a, M);
    SetAxisRotation(P, {-D.x, -D.y, -D.z}, -a, N);
    EXPECT_TRUE(Near(M, N, 1e-17L)) << n << ": reversed axis, reversed angle";

    SetAxisRotation(P, {D.x * 1e-6L, D.y * 1e-6L, D.z * 1e-6L}, a, N);
    EXPECT_TRUE(Near(M, N, 1e-17L)) << n << ": only the direction of the axis counts";

    SetAxisRotation(P, D, -a, N);
    Matrix4 there_and_back;
    MatrixMultiply(M, N, there_and_back);
    EXPECT_TRUE(Near(there_and_back, identity, 1e-17L)) << n;
  }
}

// Within 1e-8 of the x axis the x turn is skipped: the axis is then taken as
// (D.x, 0, |(D.y, D.z)|), which an axis with D.y = 0 meets exactly.
TEST(SetAxisRotation, ThresholdOfTheXTurn) {
  const Point3 P{0.5L, -1.0L, 2.0L};
  const Point3 X{0.0L, 1.0L, 0.0L};
  for (Real t : {Below(1e-8L), 1e-8L, Above(1e-8L), 1e-7L}) {
    Matrix4 M;
    SetAxisRotation(P, {1.0L, t, 0.0L}, kHalfPi, M);
    // The comparison is strict: at exactly 1e-8 the x turn is still skipped.
    const bool turned = t > 1e-8L;
    const Point3 axis = turned ? Point3{1.0L, t, 0.0L} : Point3{1.0L, 0.0L, t};
    // The axis of the branch not taken. For this X the two images differ by about 4 * t in x, some
    // 4e-8 at the threshold, so a tolerance of 1e-12 is enough to tell the branches apart.
    const Point3 other = turned ? Point3{1.0L, 0.0L, t} : Point3{1.0L, t, 0.0L};
    EXPECT_TRUE(Near(Image(M, X), RotateAboutAxis(P, axis, kHalfPi, X), 1e-17L)) << t;
    EXPECT_FALSE(Near(Image(M, X), RotateAboutAxis(P, other, kHalfPi, X), 1e-12L)) << t;
  }
}

// An axis shorter than 1e-8 is measured as 1e-8, so the y turn shrinks
// instead of turning; with no axis at all every point goes to the axis' y line.
TEST(SetAxisRotation, ShortAxisIsNoRotation) {
  const Point3 origin{0.0L, 0.0L, 0.0L};
  const Point3 up{0.0L, 0.0L, 1.0L};
  Matrix4 M;
  for (Real t : {1e-8L, Above(1e-8L), 1.0L}) {
    SetAxisRotation(origin, {0.0L, 0.0L, t}, 0.0L, M);
    EXPECT_EQ(Image(M, up).z, 1.0L) << t;
  }
  SetAxisRotation(origin, {0.0L, 0.0L, Below(1e-8L)}, 0.0L, M);
  EXPECT_LT(Image(M, up).z, 1.0L);
  // Half the minimum length gives a factor of 0.5e-8 / 1e-8 = 0.5, applied once on the way to the
  // z axis and once on the way back: 0.5 * 0.5 = 0.25.
  SetAxisRotation(origin, {0.0L, 0.0L, 0.5e-8L}, 0.0L, M);
  EXPECT_TRUE(Near(Image(M, up), {0.0L, 0.0L, 0.25L}, 1e-18L));

  const Point3 P{1.0L, 2.0L, 3.0L};
  const Real a = 0.75L;
  SetAxisRotation(P, origin, a, M);
  // Both factors are now 0, so the x and z offsets from P vanish and the y offset is scaled by
  // cos(a). For X.y = -5 the offset -7 becomes about -5.12, which puts the point at y = -3.12.
  for (const Point3& X : {Point3{4.0L, -5.0L, 6.0L}, Point3{-1.0L, 7.0L, 0.0L}})
    EXPECT_TRUE(Near(Image(M, X), {P.x, P.y + std::cos(a) * (X.y - P.y), P.z}, 1e-17L));
}

}  // namespace
