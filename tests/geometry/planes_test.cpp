// Lines and planes: the parallel sentinel, the thresholds and the sense of each normal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "geometry/geometry.h"
#include "geometry_test_support.h"

namespace {

// A second leg w with v*v + w*w == q exactly in Real arithmetic, so that a sum
// of squares lands on a threshold itself.
bool LegForSquaredLength(Real v, Real q, Real& w) {
  // The rounded root need not give q back when squared and added, so it only starts the search. It
  // needs q >= v * v, as otherwise the root is NaN and nothing matches.
  const Real guess = std::sqrt(q - v * v);
  // Widens the search one Real at a time on both sides, up to eight steps from the guess; step 0
  // tries the guess itself.
  for (int step = 0; step <= 8; ++step) {
    Real down = guess, up = guess;
    for (int k = 0; k < step; ++k) {
      down = Below(down);
      up = Above(up);
    }
    // The sum is formed with v first, and callers that rebuild q must add in the same order to
    // land on the same Real.
    if (v * v + down * down == q) return w = down, true;
    if (v * v + up * up == q) return w = up, true;
  }
  // Here w keeps the caller's value, so callers assert on the result before using it.
  return false;
}

const Point3 kSentinelPoint{kParallelSentinel, kParallelSentinel, kParallelSentinel};

TEST(LinePlaneAngle, SignedAngleAgainstThePlaneAndItsClamp) {
  struct Case {
    Point3 direction;
    Plane plane;
    Real want;
  };
  // Any arithmetic with this d would turn the angle into NaN, so the exact match below shows that
  // d stays out of it.
  const Real nan = std::numeric_limits<Real>::quiet_NaN();
  // The wanted values agree with pi/2 - ArcCosClamped(dot), which gives 0 for arguments outside
  // [-1, 1]. A dot of -1 gives pi/2 - pi = -pi/2, but a dot of -2 gives pi/2 - 0 = pi/2.
  const Case cases[] = {
      {{0.0L, 0.0L, 1.0L}, {0.0L, 0.0L, 1.0L, 5.0L}, kHalfPi},
      {{1.0L, 0.0L, 0.0L}, {0.0L, 0.0L, 1.0L, 5.0L}, 0.0L},
      {{0.0L, 0.0L, -1.0L}, {0.0L, 0.0L, 1.0L, 5.0L}, -kHalfPi},
      {{0.0L, 0.0L, 1.0L}, {0.0L, 0.0L, 1.0L, nan}, kHalfPi},      // d is not read
      {{0.0L, 0.0L, 2.0L}, {0.0L, 0.0L, 1.0L, 0.0L}, kHalfPi},     // dot above 1
      {{0.0L, 0.0L, -2.0L}, {0.0L, 0.0L, 1.0L, 0.0L}, kHalfPi},    // dot below -1: also pi/2
  };
  for (const Case& c : cases) EXPECT_TRUE(SameBits(LinePlaneAngle(c.direction, c.plane), c.want)) << c.want;

  // The direction (s, 0, s) has unit length and its dot with the normal is s, the sine of 45
  // degrees. As s is rounded, these two checks need a tolerance.
  const Real s = std::sqrt(0.5L);
  EXPECT_TRUE(NearReal(LinePlaneAngle({s, 0.0L, s}, {0.0L, 0.0L, 1.0L, 0.0L}), kPi / 4.0L, 1e-18L));
  EXPECT_TRUE(NearReal(LinePlaneAngle({s, 0.0L, -s}, {0.0L, 0.0L, 1.0L, 0.0L}), -kPi / 4.0L, 1e-18L));
}

TEST(PlaneThroughPoint, UnitNormalFromATowardsB) {
  struct Case {
    const char* what;
    Point3 A, B, P;
    Plane want;
  };
  const Point3 origin{0.0L, 0.0L, 0.0L};
  // The wanted d is minus the dot of the unit normal with P. In the last case AB = (3, 0, 4) has
  // length 5, so the normal is (0.6, 0, 0.8), and P = (0, 0, 5) gives d = -(0.8 * 5) = -4.
  const Case cases[] = {
      {"through B", origin, {0.0L, 0.0L, 10.0L}, {0.0L, 0.0L, 10.0L}, {0.0L, 0.0L, 1.0L, -10.0L}},
      {"through A", origin, {0.0L, 0.0L, 10.0L}, origin, {0.0L, 0.0L, 1.0L, 0.0L}},
      {"normal reversed", origin, {0.0L, 0.0L, -10.0L}, {5.0L, 6.0L, 2.0L}, {0.0L, 0.0L, -1.0L, 2.0L}},
      {"short AB normalised at the end", origin, {0.0L, 0.0L, 1e-8L}, origin, {0.0L, 0.0L, 1.0L, 0.0L}},
      {"away from the origin", {1.0L, 1.0L, 1.0L}, {4.0L, 1.0L, 5.0L}, {0.0L, 0.0L, 5.0L},
       {0.6L, 0.0L, 0.8L, -4.0L}},
  };
  for (const Case& c : cases) {
    // The nines match no wanted coefficient, so one that is left unwritten shows up as a failure.
    Plane plane{9, 9, 9, 9};
    PlaneThroughPoint(c.A, c.B, c.P, plane);
    EXPECT_TRUE(Near(plane, c.want, 1e-18L)) << c.what;
  }
}

TEST(PlaneThroughPoint, UnitNormalOnBothSidesOfTheShortDirectionThreshold) {
  const Point3 origin{0.0L, 0.0L, 0.0L};
  const Point3 P{3.0L, -2.0L, 7.0L};
  // UnitDirection leaves a difference of length 1e-7 or less unnormalised, yet the plane's normal
  // has to come out as a unit vector at each of these lengths.
  for (Real length : {1e-9L, Below(1e-7L), 1e-7L, Above(1e-7L), 1e3L}) {
    for (const Point3& B : {Point3{length, 0.0L, 0.0L}, Point3{0.0L, -length, 0.0L}}) {
      Plane plane;
      PlaneThroughPoint(origin, B, P, plane);
      const Real n = std::sqrt(plane.a * plane.a + plane.b * plane.b + plane.c * plane.c);
      // Reals just above 1 are 2^-63 apart, about 1.1e-19, so this tolerance lets the length
      // exceed 1 by a single step.
      EXPECT_TRUE(NearReal(n, 1.0L, 2e-19L)) << length;
      // P lies on the plane, which is perpendicular to AB.
      EXPECT_TRUE(NearReal(plane.a * P.x + plane.b * P.y + plane.c * P.z + plane.d, 0.0L, 1e-18L)) << length;
      // A is the origin, so a unit normal pointing at B has a dot with B equal to |AB|. A reversed
      // normal would give -length, which the two checks above would not notice.
      EXPECT_TRUE(NearReal(plane.a * B.x + plane.b * B.y + plane.c * B.z, length, 1e-18L * length)) << length;
    }
  }
}

TEST(IntersectLinePlane, MeetingPointOrTheParallelSentinel) {
  struct Case {
    const char* what;
    Point3 P, Q;
    Plane plane;
    Point3 want;
  };
  const Plane ground{0.0L, 0.0L, 1.0L, 0.0L};
  const Point3 P{0.0L, 0.0L, 10.0L};
  const Point3 xAxis{1.0L, 0.0L, 0.0L};
  const Point3 origin{0.0L, 0.0L, 0.0L};
  const Real t = 1e-7L;
  // In the oblique case the direction is (1, 2, -5), and z falls from 10 to 0 after two such
  // steps, at (2, 4, 0). In the den cases the line runs along x, so den is simply the plane's a;
  // its magnitude must exceed 1e-7 strictly, or the sentinel comes back.
  const Case cases[] = {
      {"down the z axis", P, origin, ground, origin},
      {"beyond Q", P, {0.0L, 0.0L, 20.0L}, ground, origin},
      {"oblique", P, {1.0L, 2.0L, 5.0L}, ground, {2.0L, 4.0L, 0.0L}},
      {"parallel to the plane", P, {1.0L, 0.0L, 10.0L}, ground, kSentinelPoint},
      {"P = Q", P, P, ground, kSentinelPoint},
      {"den below threshold", origin, xAxis, {Below(t), 0.0L, 0.0L, -1.0L}, kSentinelPoint},
      {"den at threshold", origin, xAxis, {t, 0.0L, 0.0L, -1.0L}, kSentinelPoint},
      {"den at threshold, negative", origin, xAxis, {-t, 0.0L, 0.0L, -1.0L}, kSentinelPoint},
      {"den above threshold", origin, xAxis, {Above(t), 0.0L, 0.0L, -1.0L},
       {0.0L - (-1.0L / Above(t)) * 1.0L, 0.0L, 0.0L}},
  };
  for (const Case& c : cases) {
    Point3 X{9, 9, 9};
    IntersectLinePlane(c.P, c.Q, c.plane, X);
    // The last case meets the plane near x = 1e7, where neighbouring Reals are about 9e-13 apart,
    // so there this tolerance demands the very same x.
    EXPECT_TRUE(Near(X, c.want, 1e-17L)) << c.what << ": " << X.x << " " << X.y << " " << X.z;
  }
}

// A line shorter than 1e-10 is measured as 1e-10, which shortens its direction
// and so the den tested against the parallel threshold.
TEST(IntersectLinePlane, ShortLineIsMeasuredAsTheMinimumLength) {
  const Point3 P{0.0L, 0.0L, 0.0L};
  // A single step above the threshold leaves no slack: at Below(1e-10) the direction is just short
  // of 1, and den already drops to the threshold. At 1e-12 the direction is 0.01 and den about
  // 1e-9.
  const Plane steep{0.0L, 0.0L, Above(1e-7L), -1.0L};  // den just above the threshold for a unit direction
  struct Case {
    Real length;
    bool parallel;
  };
  const Case cases[] = {
      {1e-12L, true}, {Below(1e-10L), true}, {1e-10L, false}, {Above(1e-10L), false}, {1.0L, false},
  };
  for (const Case& c : cases) {
    Point3 X;
    IntersectLinePlane(P, {0.0L, 0.0L, c.length}, steep, X);
    EXPECT_EQ(SameBits(X, kSentinelPoint), c.parallel) << c.length << ": " << X.z;
    if (!c.parallel) {
      // X.z is about 1e7 here, so the plane equation c * z = 1 is checked instead, where a
      // tolerance of 1e-18 is meaningful.
      EXPECT_TRUE(NearReal(X.z * steep.c, 1.0L, 1e-18L)) << c.length;
    }
  }
}

TEST(IntersectLinePlane, ResultOnTheLineAndOnThePlane) {
  // The fixed seed repeats the same samples on each run, so the n in a failure message identifies
  // the case.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<long double> coordinate(-10.0L, 10.0L);
  for (int n = 0; n < 200; ++n) {
    const Point3 P{coordinate(random), coordinate(random), coordinate(random)};
    const Point3 Q{coordinate(random), coordinate(random), coordinate(random)};
    Plane plane;
    PlaneThroughPoint({0.0L, 0.0L, 0.0L}, {coordinate(random), coordinate(random), coordinate(random)},
                      {coordinate(random), coordinate(random), coordinate(random)}, plane);
    Point3 X;
    IntersectLinePlane(P, Q, plane, X);
    // The sentinel marks a nearly parallel line and is no point of the plane, so the checks below
    // do not apply to it.
    if (SameBits(X, kSentinelPoint)) continue;
    // Rounding errors grow with the size of X, which can lie far from the origin when the line is
    // nearly parallel to the plane.
    const Real scale = 1.0L + std::fabs(X.x) + std::fabs(X.y) + std::fabs(X.z);
    EXPECT_TRUE(NearReal(plane.a * X.x + plane.b * X.y + plane.c * X.z + plane.d, 0.0L, 1e-17L * scale)) << n;
    // X - P is parallel to Q - P.
    const Point3 u{Q.x - P.x, Q.y - P.y, Q.z - P.z};
    const Point3 v{X.x - P.x, X.y - P.y, X.z - P.z};
    const Point3 cross{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    // The cross product vanishes when the two vectors are parallel. It multiplies two lengths,
    // hence the square of the scale.
    EXPECT_TRUE(Near(cross, {0.0L, 0.0L, 0.0L}, 1e-15L * scale * scale)) << n;
  }
}

TEST(IntersectLinePlane, OutputOverAnInputGivesTheSameBits) {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<long double> coordinate(-10.0L, 10.0L);
  for (int n = 0; n < 50; ++n) {
    const Point3 P{coordinate(random), coordinate(random), coordinate(random)};
    const Point3 Q{coordinate(random), coordinate(random), coordinate(random)};
    // The normal is already a unit vector: 0.36 + 0.2304 + 0.4096 = 1.
    const Plane plane{0.6L, -0.48L, 0.64L, coordinate(random)};
    Point3 separate;
    IntersectLinePlane(P, Q, plane, separate);
    // If a coordinate of the result were stored before the last read of Q or P, the later
    // coordinates would be computed from a mixed point and differ from the separate result.
    Point3 overQ = Q;
    IntersectLinePlane(P, overQ, plane, overQ);
    Point3 overP = P;
    IntersectLinePlane(overP, Q, plane, overP);
    EXPECT_TRUE(SameBits(overQ, separate)) << n;
    EXPECT_TRUE(SameBits(overP, separate)) << n;
  }
}

TEST(IntersectPlanes, CommonLineNearestTheOrigin) {
  struct Case {
    const char* what;
    Plane plane1, plane2;
    Point3 point, direction;
  };
  const Plane ground{0.0L, 0.0L, 1.0L, 0.0L};
  // The direction is normal1 x normal2 scaled to unit length, so swapping the planes reverses it.
  // In the last case the planes are z = 3 and y = -2, and (0, 0, 2) x (0, 4, 0) = (-8, 0, 0)
  // becomes (-1, 0, 0). Parallel planes give zero vectors for both outputs.
  const Case cases[] = {
      {"ground and x = 2", ground, {1.0L, 0.0L, 0.0L, -2.0L}, {2.0L, 0.0L, 0.0L}, {0.0L, 1.0L, 0.0L}},
      {"swapped: the direction turns", {1.0L, 0.0L, 0.0L, -2.0L}, ground, {2.0L, 0.0L, 0.0L}, {0.0L, -1.0L, 0.0L}},
      {"parallel planes", ground, {0.0L, 0.0L, 1.0L, 5.0L}, {0.0L, 0.0L, 0.0L}, {0.0L, 0.0L, 0.0L}},
      {"normals not unit", {0.0L, 0.0L, 2.0L, -6.0L}, {0.0L, 4.0L, 0.0L, 8.0L}, {0.0L, -2.0L, 3.0L},
       {-1.0L, 0.0L, 0.0L}},
  };
  for (const Case& c : cases) {
    Point3 point{9, 9, 9}, direction{9, 9, 9};
    IntersectPlanes(c.plane1, c.plane2, point, direction);
    EXPECT_TRUE(Near(point, c.point, 1e-18L)) << c.what;
    EXPECT_TRUE(Near(direction, c.direction, 1e-18L)) << c.what;
  }

  std::mt19937_64 random(3);
  std::uniform_real_distribution<long double> coordinate(-10.0L, 10.0L);
  for (int n = 0; n < 100; ++n) {
    // These normals are neither unit nor perpendicular to each other, unlike those in the table.
    const Plane p1{coordinate(random), coordinate(random), coordinate(random), coordinate(random)};
    const Plane p2{coordinate(random), coordinate(random), coordinate(random), coordinate(random)};
    Point3 point, direction;
    IntersectPlanes(p1, p2, point, direction);
    const Real scale = 1.0L + std::fabs(point.x) + std::fabs(point.y) + std::fabs(point.z);
    EXPECT_TRUE(NearReal(p1.a * point.x + p1.b * point.y + p1.c * point.z + p1.d, 0.0L, 1e-15L * scale)) << n;
    EXPECT_TRUE(NearReal(p2.a * point.x + p2.b * point.y + p2.c * point.z + p2.d, 0.0L, 1e-15L * scale)) << n;
    EXPECT_TRUE(NearReal(direction.x * point.x + direction.y * point.y + direction.z * point.z, 0.0L,
                         1e-16L * scale))
        << n << ": the point nearest the origin is perpendicular to the line";
    const Real length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    EXPECT_TRUE(NearReal(length, 1.0L, 1e-18L)) << n;
  }
}

// The normals x and (0, b2, c2) have the cross product (0, -c2, b2), whose
// squared length q meets the floor of 1e-30.
TEST(IntersectPlanes, SquaredCrossProductFloor) {
  // With v = 0.6e-15 the other leg is near 0.8e-15, since 0.36e-30 + 0.64e-30 = 1e-30.
  const Real v = 0.6e-15L;
  Real wBelow = 0, wAt = 0;
  ASSERT_TRUE(LegForSquaredLength(v, Below(1e-30L), wBelow));
  ASSERT_TRUE(LegForSquaredLength(v, 1e-30L, wAt));
  struct Case {
    Real c2, b2;
    bool floored;
  };
  const Case cases[] = {
      {1e-17L, 0.0L, true}, {v, wBelow, true}, {v, wAt, false}, {v, Above(wAt), false}, {0.6L, 0.8L, false},
  };
  for (const Case& c : cases) {
    // The squares are added in the order LegForSquaredLength used, c2 before b2, so q is exactly
    // the threshold or its lower neighbour in the cases built for that.
    const Real q = c.c2 * c.c2 + c.b2 * c.b2;
    const Plane xIsTwo{1.0L, 0.0L, 0.0L, -2.0L};
    Point3 point, direction;
    IntersectPlanes(xIsTwo, {0.0L, c.b2, c.c2, 0.0L}, point, direction);
    // (u x e).x is 2 q; the floor only shrinks the factor 1/q that follows.
    const Real w = 1.0L / (c.floored ? 1e-30L : q);
    // Without the floor this is 2, the plane's x. For c2 = 1e-17, q is 1e-34 and the floor pulls
    // the point in to 2e-4.
    EXPECT_TRUE(SameBits(point.x, 2.0L * q * w)) << c.c2 << " " << c.b2 << ": " << point.x;
    const Real length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    if (c.floored) {
      // The cross product has length sqrt(q) but is divided by sqrt(1e-30), so the direction stays
      // shorter than 1: for c2 = 1e-17 it is 0.01.
      EXPECT_TRUE(NearReal(length, std::sqrt(q / 1e-30L), 1e-18L));
    } else {
      EXPECT_TRUE(NearReal(point.x, 2.0L, 1e-18L));
      EXPECT_TRUE(NearReal(length, 1.0L, 1e-18L));
    }
  }
  // If both reciprocals rounded to the same Real, the case just below the floor would pass with or
  // without it.
  EXPECT_FALSE(SameBits(1.0L / Below(1e-30L), 1.0L / 1e-30L)) << "the case just below tells the floor apart";
}

TEST(AngleBetweenVectors, AngleOfTheNormalsAndShortNormals) {
  struct Case {
    const char* what;
    Plane U, V;
    Real want;
  };
  const Plane ground{0.0L, 0.0L, 1.0L, 0.0L};
  const Case cases[] = {
      {"parallel, longer, d ignored", ground, {0.0L, 0.0L, 2.0L, 7.0L}, 0.0L},
      {"opposite", ground, {0.0L, 0.0L, -1.0L, 0.0L}, kPi},
      {"perpendicular", ground, {3.0L, 0.0L, 0.0L, 1.0L}, kHalfPi},
      {"zero normal", {0.0L, 0.0L, 0.0L, 1.0L}, ground, 0.0L},
  };
  for (const Case& c : cases) EXPECT_TRUE(SameBits(AngleBetweenVectors(c.U, c.V), c.want)) << c.what;
  EXPECT_TRUE(NearReal(AngleBetweenVectors(ground, {1.0L, 0.0L, 1.0L, 0.0L}), kPi / 4.0L, 1e-18L));
  // The second normal is nearly opposite to the first: its z tilts it by about 1e-3 / sqrt(20) =
  // 2.2e-4, within the tolerance around pi.
  EXPECT_TRUE(NearReal(AngleBetweenVectors({1.0L, 2.0L, 0.0L, 0.0L}, {-2.0L, -4.0L, 1e-3L, 0.0L}), kPi, 1e-3L));

  // Perpendicular normals whose product of squared lengths p meets the threshold 1e-8.
  const Real v = 0.6e-4L;
  Real wBelow = 0, wAt = 0;
  ASSERT_TRUE(LegForSquaredLength(v, Below(1e-8L), wBelow));
  ASSERT_TRUE(LegForSquaredLength(v, 1e-8L, wAt));
  const Plane xAxis{1.0L, 0.0L, 0.0L, 0.0L};
  EXPECT_TRUE(SameBits(AngleBetweenVectors(xAxis, {0.0L, v, wBelow, 0.0L}), 0.0L));
  EXPECT_TRUE(SameBits(AngleBetweenVectors(xAxis, {0.0L, v, wAt, 0.0L}), kHalfPi));
  // The short normal now comes first, which shows that the threshold treats both arguments alike.
  EXPECT_TRUE(SameBits(AngleBetweenVectors({0.0L, v, Above(wAt), 0.0L}, xAxis), kHalfPi));
  EXPECT_TRUE(SameBits(AngleBetweenVectors({0.0L, v, wBelow, 0.0L}, xAxis), 0.0L));
}

// The projection of every space point runs through these two, so their
// arithmetic keeps its order to the last bit; each batch also shows that a
// plausible reordering would be caught.
TEST(PlanesEvaluationOrder, ProjectionIsBitExact) {
  std::mt19937_64 random(99);
  std::uniform_real_distribution<long double> coordinate(-10.0L, 10.0L);
  int reorderingsSeen = 0;
  for (int n = 0; n < 200; ++n) {
    const Point3 A{coordinate(random), coordinate(random), coordinate(random)};
    const Point3 B{coordinate(random), coordinate(random), coordinate(random)};
    const Point3 P{coordinate(random), coordinate(random), coordinate(random)};
    const Point3 Q{coordinate(random), coordinate(random), coordinate(random)};
    const Point3 C{coordinate(random), coordinate(random), coordinate(random)};

    Plane plane;
    PlaneThroughPoint(A, B, C, plane);
    // This reference follows the expected order of operations step by step but leaves out the
    // short-length and parallel branches, so it holds for samples that reach neither.
    const Real dx = B.x - A.x, dy = B.y - A.y, dz = B.z - A.z;
    const Real length = std::sqrt(dx * dx + dy * dy + dz * dz);
    Real a = dx / length, b = dy / length, c = dz / length;
    Real d = -(a * C.x + b * C.y + c * C.z);
    // The divided components can miss unit length by a last bit, so the plane is scaled once more.
    // d is computed before this step and has to be scaled along with the normal.
    const Real s = 1.0L / std::sqrt(a * a + b * b + c * c);
    a = a * s, b = b * s, c = c * s, d = d * s;
    EXPECT_TRUE(SameBits(plane.a, a) && SameBits(plane.b, b) && SameBits(plane.c, c) && SameBits(plane.d, d))
        << n;

    Point3 X;
    IntersectLinePlane(P, Q, plane, X);
    const Real ex = Q.x - P.x, ey = Q.y - P.y, ez = Q.z - P.z;
    const Real L = std::sqrt(ex * ex + ey * ey + ez * ez);
    const Point3 u{ex / L, ey / L, ez / L};
    const Real den = a * u.x + b * u.y + c * u.z;
    const Real num = a * P.x + b * P.y + c * P.z + d;
    const Real t = num / den;
    EXPECT_TRUE(SameBits(X, {P.x - t * u.x, P.y - t * u.y, P.z - t * u.z})) << n;
    // Multiplying by num before dividing by den is equal on paper but rounds differently from t *
    // u.
    if (!SameBits(X, {P.x - num * u.x / den, P.y - num * u.y / den, P.z - num * u.z / den})) ++reorderingsSeen;
  }
  // Were the count 0, the exact checks above could not tell the two orders apart.
  EXPECT_GT(reorderingsSeen, 0);
}

}  // namespace
