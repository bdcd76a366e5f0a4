// The choice of the exact configuration: its sheet, made by the sheet
// transform, shows the entered picture itself (lengths and signed angles,
// Z' up), never its mirror image, and among several the one nearest the start.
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

class ExactChoiceTest : public ::testing::TestWithParam<Picture> {};

TEST_P(ExactChoiceTest, SheetShowsTheEnteredPictureUnmirrored) {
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
  EXPECT_NEAR(static_cast<double>(Remainder360(TurnBetween(x[3], y[3], x[2], y[2]) - turnY)), 0.0, 1e-6) << "ZY";
  EXPECT_NEAR(static_cast<double>(Remainder360(TurnBetween(x[1], y[1], x[3], y[3]) - turnX)), 0.0, 1e-6) << "ZX";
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
                      // The plane is vertical: the alignment lays it down with
                      // its normal at -z, so the sense of the normal that shows
                      // the picture is the other one.
                      Picture{"CavalierOnVerticalPlane", 135, 90, 1, 1, 1, N},
                      Picture{"Isometric", 120, 120, 1, 1, 1, N},
                      Picture{"NegativeLengthAndReflexAngle", 250, 60, -0.8L, 1.2L, 1, N},
                      Picture{"Thin", 180.0L - 1e-5L / kDegreesToRadians, 180.0L - 2e-5L / kDegreesToRadians, 1, 2, 1,
                              N}),
    [](const ::testing::TestParamInfo<Picture>& info) { return std::string(info.param.name); });

#undef N

// Started at each candidate in turn, the choice is that candidate whenever its
// sheet shows the picture, and otherwise one that does: half of the eight
// show the picture, the other half (the other sense of each plane's normal)
// its mirror image, each to rounding.
TEST(ChooseExactConfiguration, TakesTheUnmirroredCandidateNearestTheStart) {
  const Picture c{"Trimetric", 138.0944L, 97.2103L, 1.3509L, 0.5032L, 0.3778L, {0, 45, 45, 45, 45}};
  static ProjectionModel model{};
  SetUpPicture(c, model);
  static ExactConfigurations exact{};
  FindExactConfigurations(model.targetFigure, exact);
  ASSERT_EQ(exact.count, 8);
  int showing = 0;
  for (std::int32_t k = 1; k <= 8; ++k) {
    Real fromPicture;
    Real fromMirror;
    MeasureSheetPicture(model, exact.candidate[k], fromPicture, fromMirror);
    const bool shows = fromPicture < fromMirror;
    showing += shows ? 1 : 0;
    EXPECT_LT(std::fmin(fromPicture, fromMirror), 1e-8L) << "candidate " << k << " draws neither";
    EXPECT_GT(std::fmax(fromPicture, fromMirror), 0.1L) << "candidate " << k;
    const std::int32_t chosen = ChooseExactConfiguration(model, exact.candidate[k], exact);
    ASSERT_GE(chosen, 1);
    if (shows) {
      EXPECT_EQ(chosen, k);
    } else {
      EXPECT_NE(chosen, k);
      MeasureSheetPicture(model, exact.candidate[chosen], fromPicture, fromMirror);
      EXPECT_LT(fromPicture, 1e-8L) << "chosen " << chosen;
    }
  }
  EXPECT_EQ(showing, 4);

  const ExactConfigurations none{};
  EXPECT_EQ(ChooseExactConfiguration(model, model.parameters, none), 0) << "a degenerate picture offers none";
}

}  // namespace
