// The choice of the exact configuration: its projection comes from the side
// of the plane normal, its sheet, made by the sheet transform, shows the
// entered picture or its mirror image (lengths and signed angles, Z' up) as
// seen from where the projection comes, and among several it is the one
// nearest the start.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "drawing/drawing.h"
#include "solver/solver.h"

namespace {

constexpr Real kDegrees = kDegreesToRadians;

struct Picture {
  const char* name;
  Real angleZY, angleZX, LX, LY, LZ;  // as entered: degrees, lengths
  Real start[5];                      // the approximate angles, degrees, 1..4
};

void PrintTo(const Picture& c, std::ostream* os) { *os << c.name; }

void SetUpPicture(const Picture& c, ProjectionModel& model) {
  SetUpModel(c.angleZY * kDegrees, c.angleZX * kDegrees, c.LX, c.LY, c.LZ, c.start, model);
}

// The sheet images of X, Y and Z, taken from the image of O.
void SheetImages(const ProjectionModel& chosen, Real x[4], Real y[4]) {
  static ProjectionModel model{};
  model = chosen;
  DrawingRecords drawing{};
  BuildSheetMatrix(model, drawing);
  Point3 sheet[5];
  for (int k = 1; k <= 4; ++k) TransformPoint(drawing.sheetMatrix, model.imagePoints.point[k], sheet[k]);
  for (int k = 2; k <= 4; ++k) {
    x[k - 1] = sheet[k].x - sheet[1].x;
    y[k - 1] = sheet[k].y - sheet[1].y;
  }
}

// The signed angle from (x1, y1) to (x2, y2), anticlockwise, degrees in -180..180.
Real TurnBetween(Real x1, Real y1, Real x2, Real y2) {
  return std::atan2(x1 * y2 - y1 * x2, x1 * x2 + y1 * y2) / kDegrees;
}

Real Remainder360(Real degrees) { return std::remainder(degrees, 360.0L); }

Point3 Unit(Real azimuth, Real zenith) {
  Point3 u;
  SphericalPoint(azimuth, zenith, 1.0L, u);
  return u;
}

class ExactChoiceTest : public ::testing::TestWithParam<Picture> {};

TEST_P(ExactChoiceTest, SheetShowsThePictureOrItsMirrorFromTheProjectionSide) {
  const Picture& c = GetParam();
  static ProjectionModel model{};
  SetUpPicture(c, model);
  const ProjectionParameters start = model.parameters;
  static ExactConfigurations exact{};
  FindExactConfigurations(model.targetFigure, exact);
  const std::int32_t chosen = ChooseExactConfiguration(model, start, exact);
  ASSERT_GE(chosen, 1);

  model.parameters = exact.candidate[chosen];
  EXPECT_LT(FittingError(model), 1e-6L);
  const Real* p = model.parameters.value;
  const Point3 n = Unit(p[1], p[2]);
  const Point3 d = Unit(p[3], p[4]);
  EXPECT_GT(n.x * d.x + n.y * d.y + n.z * d.z, 0.0L) << "n . d";
  Real x[4], y[4];
  SheetImages(model, x, y);
  const Real entered[4] = {0.0L, c.LX, c.LY, c.LZ};
  for (int i = 1; i <= 3; ++i) {
    EXPECT_LT(std::fabs(std::hypot(x[i], y[i]) / std::fabs(entered[i]) - 1.0L), 1e-8L) << "length of " << "XYZ"[i - 1];
  }
  EXPECT_LT(std::fabs(x[3]), 1e-9L * c.LZ) << "Z' vertical";
  EXPECT_GT(y[3], 0.0L) << "Z' up";
  // X' lies angle ZX clockwise from Z', Y' angle ZY anticlockwise (half a
  // turn more for a negative length): a mirror image turns both the other way.
  const Real turnX = c.angleZX + (c.LX < 0 ? 180.0L : 0.0L);
  const Real turnY = c.angleZY + (c.LY < 0 ? 180.0L : 0.0L);
  const Real turnZY = TurnBetween(x[3], y[3], x[2], y[2]);
  const Real turnZX = TurnBetween(x[1], y[1], x[3], y[3]);
  const bool mirrored = std::fabs(Remainder360(turnZY + turnY)) < std::fabs(Remainder360(turnZY - turnY));
  const Real sense = mirrored ? -1.0L : 1.0L;
  EXPECT_NEAR(static_cast<double>(Remainder360(sense * turnZY - turnY)), 0.0, 1e-6) << "ZY, mirrored " << mirrored;
  EXPECT_NEAR(static_cast<double>(Remainder360(sense * turnZX - turnX)), 0.0, 1e-6) << "ZX, mirrored " << mirrored;
  // Seen from beyond the plane along d, the unit X and Y turn anticlockwise
  // into each other exactly when d points to the side of +z (det(X, Y, d) =
  // d.z); the sheet, seen from +z, must show the same turn.
  const Real turnXY = x[1] * y[2] - y[1] * x[2];
  EXPECT_EQ(turnXY > 0.0L, d.z > 0.0L) << "the sheet is seen from the side the projection comes from";
}

// Starting at 45 degrees (answer N) unless told otherwise.
#define N {0, 45, 45, 45, 45}

INSTANTIATE_TEST_SUITE_P(
    Pictures, ExactChoiceTest,
    ::testing::Values(Picture{"LongX", 120, 120, 10, 1, 1, N}, Picture{"LongZNarrowAngles", 10, 10, 1, 1, 100, N},
                      Picture{"SmallAngles", 45.992L, 13.13L, 0.272L, 1, 0.7173L, N},
                      Picture{"Trimetric", 138.0944L, 97.2103L, 1.3509L, 0.5032L, 0.3778L, N},
                      Picture{"NearlySymmetricFromAFarStart", 137.4558L, 137.1526L, 0.5185L, 1.0211L, 0.6142L,
                              {0, -238.2189L, -272.9532L, 173.7361L, 179.1028L}},
                      // One of its two planes is vertical: the alignment lays
                      // it down with its normal at -z, its sheet seen from
                      // behind the plane.
                      Picture{"CavalierOnVerticalPlane", 135, 90, 1, 1, 1, N},
                      // Started at a candidate on that vertical plane, whose
                      // projection comes from the side of its normal: its
                      // sheet is the mirror image of the view.
                      Picture{"CavalierStartedOnTheVerticalPlane", 135, 90, 1, 1, 1, {0, 90, 90, 54.7356L, 60}},
                      Picture{"Isometric", 120, 120, 1, 1, 1, N},
                      Picture{"NegativeLengthAndReflexAngle", 250, 60, -0.8L, 1.2L, 1, N},
                      Picture{"Thin", 180.0L - 1e-5L / kDegreesToRadians, 180.0L - 2e-5L / kDegreesToRadians, 1, 2, 1,
                              N}),
    [](const ::testing::TestParamInfo<Picture>& info) { return std::string(info.param.name); });

#undef N

struct SheetCase {
  const char* name;
  Real angles[4];  // normal azimuth and zenith, direction azimuth and zenith, degrees
  bool view;       // the sheet shows the view, not its mirror image
};

// Whether the sheet is the view, told by the sheet itself: seen from the
// side the projection comes from, the unit X turns anticlockwise into the
// unit Y exactly when that side is above the horizon.
TEST(SheetShowsTheView, OnlyWhereTheSheetTurnsXIntoYAsTheViewDoes) {
  const SheetCase cases[] = {
      {"Isometric", {45, 45, 45, 45}, true},
      {"ProjectionFromBehindThePlane", {45, 45, 225, 135}, false},
      {"VerticalPlaneLaidWithItsNormalUnderneath", {90, 90, 54.7356L, 60}, false},
      {"VerticalPlaneFacingTheOtherWay", {-90, 90, -54.7356L, 60}, false},
      {"PlaneADegreePastVertical", {90, 91, 54.7356L, 60}, true},
      {"LevelPlaneNormalUp", {0, 0, 30, 30}, true},
      {"LevelPlaneNormalDownSeenFromBelow", {0, 180, 30, 150}, false},
  };
  static ProjectionModel model{};
  const Picture isometric{"Isometric", 120, 120, 1, 1, 1, {0, 45, 45, 45, 45}};
  SetUpPicture(isometric, model);
  for (const SheetCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectionParameters parameters = model.parameters;
    for (int i = 0; i < 4; ++i) parameters.value[i + 1] = c.angles[i] * kDegrees;
    parameters.value[5] = 1.0L;
    EXPECT_EQ(SheetShowsTheView(model, parameters), c.view);

    static ProjectionModel drawn{};
    drawn = model;
    drawn.parameters = parameters;
    Real x[4], y[4];
    SheetImages(drawn, x, y);
    const bool anticlockwise = x[1] * y[2] - y[1] * x[2] > 0.0L;
    EXPECT_EQ(anticlockwise == (Unit(c.angles[2] * kDegrees, c.angles[3] * kDegrees).z > 0.0L), c.view)
        << "the case does not show what it claims";
  }
}

// Started at each candidate in turn, the choice is that candidate whenever its
// projection comes from the side of its normal, and otherwise one whose
// projection does: those are half of the eight, two of them (one on each
// plane) drawing the picture, two its mirror image, each to rounding.
TEST(ChooseExactConfiguration, TakesTheCandidateFromTheNormalsSideNearestTheStart) {
  const Picture c{"Trimetric", 138.0944L, 97.2103L, 1.3509L, 0.5032L, 0.3778L, {0, 45, 45, 45, 45}};
  static ProjectionModel model{};
  SetUpPicture(c, model);
  static ExactConfigurations exact{};
  FindExactConfigurations(model.targetFigure, exact);
  ASSERT_EQ(exact.count, 8);
  int fromNormalSide = 0;
  int showing = 0;
  for (std::int32_t k = 1; k <= 8; ++k) {
    Real fromPicture;
    Real fromMirror;
    MeasureSheetPicture(model, exact.candidate[k], fromPicture, fromMirror);
    EXPECT_LT(std::fmin(fromPicture, fromMirror), 1e-8L) << "candidate " << k << " draws neither";
    EXPECT_GT(std::fmax(fromPicture, fromMirror), 0.1L) << "candidate " << k;
    const Real* p = exact.candidate[k].value;
    const Point3 n = Unit(p[1], p[2]);
    const Point3 d = Unit(p[3], p[4]);
    const bool qualifies = n.x * d.x + n.y * d.y + n.z * d.z > 0.0L;
    fromNormalSide += qualifies ? 1 : 0;
    showing += qualifies && fromPicture < fromMirror ? 1 : 0;
    const std::int32_t chosen = ChooseExactConfiguration(model, exact.candidate[k], exact);
    ASSERT_GE(chosen, 1);
    if (qualifies) {
      EXPECT_EQ(chosen, k);
    } else {
      EXPECT_NE(chosen, k);
      EXPECT_GT(NormalAlongDirection(exact.candidate[chosen]), 0.0L) << "chosen " << chosen;
    }
  }
  EXPECT_EQ(fromNormalSide, 4);
  EXPECT_EQ(showing, 2) << "the picture itself and its mirror image are both accepted";

  const ExactConfigurations none{};
  EXPECT_EQ(ChooseExactConfiguration(model, model.parameters, none), 0) << "a degenerate picture offers none";
}

// On this picture the plane alignment's probe passes both senses of the turn
// for one of the planes, and leaves it tilted: its sheet draws neither the
// picture nor its mirror image. Even started there, the choice is another.
TEST(ChooseExactConfiguration, PassesOverASheetLeftTilted) {
  const Picture c{"Tilted", 150, 174, 1.2L, 0.3L, 1.5L, {0, 45, 45, 45, 45}};
  static ProjectionModel model{};
  SetUpPicture(c, model);
  static ExactConfigurations exact{};
  FindExactConfigurations(model.targetFigure, exact);
  ASSERT_EQ(exact.count, 8);
  int tilted = 0;
  for (std::int32_t k = 1; k <= 8; ++k) {
    if (!(NormalAlongDirection(exact.candidate[k]) > 0.0L)) continue;
    Real fromPicture;
    Real fromMirror;
    MeasureSheetPicture(model, exact.candidate[k], fromPicture, fromMirror);
    if (std::fmin(fromPicture, fromMirror) < 0.1L) continue;
    tilted = tilted + 1;
    const std::int32_t chosen = ChooseExactConfiguration(model, exact.candidate[k], exact);
    ASSERT_GE(chosen, 1);
    EXPECT_NE(chosen, k);
    MeasureSheetPicture(model, exact.candidate[chosen], fromPicture, fromMirror);
    EXPECT_LT(std::fmin(fromPicture, fromMirror), 1e-8L) << "chosen " << chosen;
  }
  EXPECT_GE(tilted, 1) << "the picture no longer shows the tilted sheet";
}

}  // namespace
