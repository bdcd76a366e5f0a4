// The plane alignment and the sheet transform.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "../support/drawing_test_support.h"

namespace {

using namespace drawing_test;

// Images cast from the far centre 1e10 away carry about 1e-9 of absolute
// rounding (differences of coordinates near 1e10), times the scale.
constexpr double kCastPrecision = 5e-9;

Point3 Apply(const Matrix4& M, const Point3& p) {
  Point3 r;
  TransformPoint(M, p, r);
  return r;
}

// Where the alignment sends the unit normal (the image of origin + n less the image of the origin).
Point3 TurnedNormal(const Matrix4& M, const Plane& plane) {
  const Point3 o = Apply(M, {0.0L, 0.0L, 0.0L});
  const Point3 tip = Apply(M, {plane.a, plane.b, plane.c});
  return {tip.x - o.x, tip.y - o.y, tip.z - o.z};
}

// Three points of the plane, spread over it: its foot from the origin and two steps along it.
void PointsOfPlane(const Plane& plane, Point3 points[3]) {
  const Point3 n{plane.a, plane.b, plane.c};
  const Real nn = Dot(n, n);
  const Point3 foot{-plane.d * n.x / nn, -plane.d * n.y / nn, -plane.d * n.z / nn};
  const Point3 helper = std::fabs(n.x) < 0.9L ? Point3{1.0L, 0.0L, 0.0L} : Point3{0.0L, 1.0L, 0.0L};
  const Point3 e1 = Cross(n, helper);
  const Point3 e2 = Cross(n, e1);
  points[0] = foot;
  points[1] = {foot.x + 30.0L * e1.x, foot.y + 30.0L * e1.y, foot.z + 30.0L * e1.z};
  points[2] = {foot.x - 17.0L * e2.x, foot.y - 17.0L * e2.y, foot.z - 17.0L * e2.z};
}

Plane UnitPlane(Real a, Real b, Real c, Real d) {
  const Real length = std::sqrt(a * a + b * b + c * c);
  return {a / length, b / length, c / length, d / length};
}

struct AlignmentCase {
  const char* name;
  Plane plane;
  Real normalZ;  // where the normal ends: +1 or -1 along z
};

TEST(AlignPlane, LaysThePlaneOnTheSheetWithTheNormalWhereTheBranchPutsIt) {
  const Real h = std::sqrt(2.0L) / 2.0L;
  const AlignmentCase cases[] = {
      {"horizontal z = 7", {0.0L, 0.0L, 1.0L, -7.0L}, 1.0L},
      {"horizontal, normal down", {0.0L, 0.0L, -1.0L, 0.0L}, -1.0L},
      // Tilted just past the horizontal test: turned, so its normal ends at +z,
      // the mirror of the plane above.
      {"just tilted, normal down", UnitPlane(2e-4L, 0.0L, -1.0L, 0.0L), 1.0L},
      {"tilted through the origin", {0.5L, 0.5L, h, 0.0L}, 1.0L},
      {"tilted, off the origin", UnitPlane(-0.3L, 0.8L, 0.4L, 12.5L), 1.0L},
      // A vertical plane passes the first probe with +theta = pi/2: normal at -z.
      {"vertical", {1.0L, 0.0L, 0.0L, -3.0L}, -1.0L},
  };
  for (const AlignmentCase& c : cases) {
    SCOPED_TRACE(c.name);
    Matrix4 alignment;
    AlignPlane(c.plane, alignment);
    Point3 points[3];
    PointsOfPlane(c.plane, points);
    for (const Point3& p : points) EXPECT_NEAR(static_cast<double>(Apply(alignment, p).z), 0.0, 1e-12);
    const Point3 normal = TurnedNormal(alignment, c.plane);
    EXPECT_NEAR(static_cast<double>(normal.x), 0.0, 1e-12);
    EXPECT_NEAR(static_cast<double>(normal.y), 0.0, 1e-12);
    EXPECT_NEAR(static_cast<double>(normal.z), static_cast<double>(c.normalZ), 1e-12);
    // A rigid motion: distances in the plane are kept.
    const Point3 a = Apply(alignment, points[1]);
    const Point3 b = Apply(alignment, points[2]);
    EXPECT_NEAR(static_cast<double>(Distance3D(a, b)), static_cast<double>(Distance3D(points[1], points[2])),
                1e-12);
    EXPECT_EQ(alignment.m[3][0], 0.0L);
    EXPECT_EQ(alignment.m[3][1], 0.0L);
    EXPECT_EQ(alignment.m[3][2], 0.0L);
    EXPECT_EQ(alignment.m[3][3], 1.0L);
  }
}

TEST(AlignPlane, AHorizontalPlaneIsOnlyShifted) {
  Matrix4 alignment;
  AlignPlane({0.0L, 0.0L, 1.0L, -7.0L}, alignment);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      const Real expected = (i == 2 && j == 3) ? -7.0L : (i == j ? 1.0L : 0.0L);
      EXPECT_EQ(alignment.m[i][j], expected) << i << "," << j;
    }
  }
  // Normal down: no turn, so a point keeps its x and y (no mirror).
  AlignPlane({0.0L, 0.0L, -1.0L, 0.0L}, alignment);
  const Point3 p = Apply(alignment, {3.0L, -4.0L, 0.0L});
  EXPECT_EQ(p.x, 3.0L);
  EXPECT_EQ(p.y, -4.0L);
  EXPECT_EQ(p.z, 0.0L);
}

TEST(AlignPlane, TheTiltedExampleIsTheTurnByMinusAQuarterPi) {
  const Real h = std::sqrt(2.0L) / 2.0L;
  const Plane plane{0.5L, 0.5L, h, 0.0L};
  Matrix4 alignment;
  AlignPlane(plane, alignment);
  Matrix4 expected;
  SetAxisRotation({0.0L, 0.0L, 0.0L}, {-h, h, 0.0L}, -kQuarterPi, expected);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      EXPECT_NEAR(static_cast<double>(alignment.m[i][j]), static_cast<double>(expected.m[i][j]), 1e-15)
          << i << "," << j;
    }
  }
}

TEST(OrientationProbe, TellsTheSenseThatLaysAPlaneDown) {
  const Real h = std::sqrt(2.0L) / 2.0L;
  const Plane plane{0.5L, 0.5L, h, 0.0L};
  const Point3 axisPoint{0.0L, 0.0L, 0.0L};
  const Point3 axisDirection{-h, h, 0.0L};
  Matrix4 alignment;
  EXPECT_TRUE(OrientationProbe(plane, axisPoint, axisDirection, kQuarterPi, alignment));
  EXPECT_NEAR(static_cast<double>(TurnedNormal(alignment, plane).z), 0.0, 1e-12);  // turned away: normal flat
  EXPECT_FALSE(OrientationProbe(plane, axisPoint, axisDirection, -kQuarterPi, alignment));
  EXPECT_NEAR(static_cast<double>(TurnedNormal(alignment, plane).z), 1.0, 1e-12);
}

// Every probe line lies in the plane spanned by the first probe direction and
// the step that moves it; a plane with that normal is parallel to all of them.
TEST(OrientationProbeDeathTest, APlaneParallelToEveryProbeLineEndsAfterTheBoundAndIsStillAligned) {
  const Point3 first{-9.478L - 21.234L, -3.568L - 64.678L, 19.987L - 182.451L};
  const Point3 step{123.76L + 100.34L, -80.31L - 103.45L, 30.11L + 200.98L};
  const Point3 normal = Cross(first, step);
  const Plane plane = UnitPlane(normal.x, normal.y, normal.z, 0.0L);
  Matrix4 alignment;
  // An unbounded probe would never return: try it where an alarm ends it.
  ASSERT_EXIT(
      {
        alarm(30);
        AlignPlane(plane, alignment);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  // The last probe line has no probe point (the parallel sentinel), so both
  // senses fail the probe and the alignment is the second one, -theta: the
  // sense that lays a tilted plane down.
  AlignPlane(plane, alignment);
  Point3 points[3];
  PointsOfPlane(plane, points);
  for (const Point3& p : points) EXPECT_NEAR(static_cast<double>(Apply(alignment, p).z), 0.0, 1e-12);
  EXPECT_NEAR(static_cast<double>(TurnedNormal(alignment, plane).z), 1.0, 1e-12);
}

struct AngleCase {
  const char* name;
  Configuration configuration;
  Real angle;
};

TEST(BeginSheetMatrix, TheProjectionLineAngleIsSignedAgainstTheNormal) {
  const Real zenith = std::acos(1.0L / std::sqrt(3.0L));
  const AngleCase cases[] = {
      {"along the normal", kOrthogonal, kHalfPi},
      {"against the normal", {kQuarterPi, kQuarterPi, kQuarterPi + kPi, kPi - kQuarterPi, 1.0L}, -kHalfPi},
      {"in a horizontal plane", {0.0L, 0.0L, 0.3L, kHalfPi, 1.0L}, 0.0L},
      {"tilted by the isometric zenith", {0.0L, 0.0L, 0.0L, zenith, 1.0L}, kHalfPi - zenith},
  };
  for (const AngleCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = MakeModel(c.configuration);
    DrawingRecords drawing{};
    BeginSheetMatrix(*model, drawing);
    // Near +-pi/2 the arc cosine of 1 - epsilon amplifies the last bit to about 1e-10.
    EXPECT_NEAR(static_cast<double>(drawing.projectionLineAngle), static_cast<double>(c.angle), 1e-9);
    const Real distance = Distance3D(model->origin, model->farCentre);
    EXPECT_NEAR(static_cast<double>(distance / 1e10L), 1.0, 1e-15);
  }
}

TEST(BuildSheetMatrix, TheOrthogonalConfigurationPutsZUpXLeftAndYRight) {
  auto model = MakeModel(kOrthogonal);
  DrawingRecords drawing{};
  BuildSheetMatrix(*model, drawing);
  const Real r = 0.4L * std::sqrt(2.0L);
  const struct {
    int index;
    Real x, y;
  } expected[] = {{1, 0.0L, 0.0L}, {2, -r, -0.4L}, {3, r, -0.4L}, {4, 0.0L, r}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.index);
    const Point3 sheet = Apply(drawing.sheetMatrix, model->imagePoints.point[e.index]);
    // The images are cast from 1e10 away: the point where a ray from there
    // meets the plane is a difference of values near 1e10, good to about 1e-9.
    EXPECT_NEAR(static_cast<double>(sheet.x), static_cast<double>(e.x), kCastPrecision);
    EXPECT_NEAR(static_cast<double>(sheet.y), static_cast<double>(e.y), kCastPrecision);
    EXPECT_NEAR(static_cast<double>(sheet.z), 0.0, kCastPrecision);
  }
  EXPECT_NEAR(static_cast<double>(drawing.projectionLineAngle), static_cast<double>(kHalfPi), 1e-9);
}

// For oblique configurations the sheet images of the triad are the parallel
// view of the independent formulas, scaled, with the origin at the sheet
// origin and Z' on +y.
TEST(BuildSheetMatrix, ObliqueConfigurationsMatchTheParallelView) {
  const Configuration configurations[] = {
      {0.6L, 1.0L, 0.75L, 0.85L, 0.9L},
      {2.2L, 0.4L, 1.9L, 0.9L, 1.25L},
      {-1.1L, 2.3L, -0.6L, 2.0L, 0.7L},  // normal below the sheet
      {4.0L, 1.2L, 3.5L, 0.7L, 1.0L},
  };
  for (const Configuration& c : configurations) {
    SCOPED_TRACE(testing::Message() << c.p1 << " " << c.p2 << " " << c.p3 << " " << c.p4 << " " << c.p5);
    auto model = MakeModel(c);
    DrawingRecords drawing{};
    BuildSheetMatrix(*model, drawing);
    const ParallelView view = MakeParallelView(c);
    for (int k = 1; k <= 4; ++k) {
      SCOPED_TRACE(k);
      const Point3 sheet = Apply(drawing.sheetMatrix, model->imagePoints.point[k]);
      const SheetPoint expected = ViewOnSheet(view, model->spaceTriad.point[k], 0.0L);
      EXPECT_NEAR(static_cast<double>(sheet.x), static_cast<double>(expected.x), kCastPrecision);
      EXPECT_NEAR(static_cast<double>(sheet.y), static_cast<double>(expected.y), kCastPrecision);
      EXPECT_NEAR(static_cast<double>(sheet.z), 0.0, kCastPrecision);
    }
    const Point3 z = Apply(drawing.sheetMatrix, model->imagePoints.point[4]);
    EXPECT_GT(z.y, 0.0L);
  }
}

}  // namespace
