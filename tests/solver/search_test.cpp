// The coordinate search on whole pictures: its end, its tally, and whether the
// fitted configuration reproduces the picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <ostream>

#include "solver/solver.h"

namespace {

constexpr Real kDegrees = kDegreesToRadians;

struct Picture {
  const char* name;
  Real angleZY, angleZX;  // degrees
  Real LX, LY, LZ;
  Real approximate[5];  // degrees, 1..4
};
void PrintTo(const Picture& c, std::ostream* os) { *os << c.name; }

void SetUpPicture(const Picture& c, ProjectionModel& model) {
  SetUpModel(c.angleZY * kDegrees, c.angleZX * kDegrees, c.LX, c.LY, c.LZ, c.approximate, model);
}

// Exact equality of the values (a Real's storage also holds padding, so bytes would not do).
bool SamePoint(const Point3& a, const Point3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
bool SamePlane(const Plane& a, const Plane& b) { return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d; }

// The picture's own segment lengths, from its description alone.
void TargetLengths(const Picture& c, double length[7]) {
  const double d = std::numbers::pi / 180.0;
  const double zx = static_cast<double>(c.angleZX) * d;
  const double zy = static_cast<double>(c.angleZY) * d;
  const double pt[4][2] = {{0, 0},
                           {static_cast<double>(c.LX) * std::sin(zx), static_cast<double>(c.LX) * std::cos(zx)},
                           {-static_cast<double>(c.LY) * std::sin(zy), static_cast<double>(c.LY) * std::cos(zy)},
                           {0, static_cast<double>(c.LZ)}};
  const int pairs[7][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
  for (int r = 1; r <= 6; ++r) {
    const double* a = pt[pairs[r][0]];
    const double* b = pt[pairs[r][1]];
    length[r] = std::hypot(a[0] - b[0], a[1] - b[1]);
  }
}

// The six image distances of the unit axes under a parallel projection along the
// direction (p3, p4) onto the plane through the origin with normal (p1, p2), times the scale.
void ProjectedLengths(const Real p[6], double length[7]) {
  const long double n[3] = {std::sin(p[2]) * std::cos(p[1]), std::sin(p[2]) * std::sin(p[1]), std::cos(p[2])};
  const long double u[3] = {std::sin(p[4]) * std::cos(p[3]), std::sin(p[4]) * std::sin(p[3]), std::cos(p[4])};
  const long double nu = n[0] * u[0] + n[1] * u[1] + n[2] * u[2];
  long double image[4][3] = {};
  for (int axis = 0; axis < 3; ++axis) {
    // X - (n.X / n.u) u, with X the unit vector of this axis.
    const long double t = n[axis] / nu;
    for (int j = 0; j < 3; ++j) image[axis + 1][j] = (j == axis ? 1.0L : 0.0L) - t * u[j];
  }
  const int pairs[7][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
  for (int r = 1; r <= 6; ++r) {
    const long double* a = image[pairs[r][0]];
    const long double* b = image[pairs[r][1]];
    const long double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    length[r] = static_cast<double>(std::sqrt(dx * dx + dy * dy + dz * dz) * p[5]);
  }
}

class FittedPicture : public ::testing::TestWithParam<Picture> {};

TEST_P(FittedPicture, ReproducesTheSixLengths) {
  const Picture& c = GetParam();
  static ProjectionModel model{};
  static SearchTally tally{};
  SetUpPicture(c, model);
  CoordinateSearch(100, model, tally);

  // The search stops on the gain between checks, not on a level of error, so the
  // fit is only as close as the last checks got: the worst segment measured here
  // is 2.8e-5 off (relative) for the cabinet picture, whose final fitting error is
  // 1.7e-3 percent, against 1.2e-5 for the dimetric one and 1.3e-6 or less for the
  // others. 1e-4 leaves room for a few times that while a wrong axis, plane or scale
  // is off by far more.
  constexpr double kRelativeTolerance = 1e-4;
  double target[7], fitted[7];
  TargetLengths(c, target);
  ProjectedLengths(model.parameters.value, fitted);
  double sum = 0;
  for (int r = 1; r <= 6; ++r) {
    const double relative = fitted[r] / target[r] - 1.0;
    EXPECT_NEAR(relative, 0.0, kRelativeTolerance) << "segment " << r;
    sum += relative * 100.0 * relative * 100.0;
  }

  // The fitting error of the final parameters is the same root mean square; the
  // far centre's central projection differs from the parallel one by about 1e-10.
  static ProjectionModel again{};
  std::memcpy(&again, &model, sizeof model);
  EXPECT_NEAR(std::sqrt(sum / 6.0), static_cast<double>(FittingError(again)), 1e-7);
}

TEST_P(FittedPicture, EndsAtACheckWithTheLastTrial) {
  const Picture& c = GetParam();
  static ProjectionModel model{};
  static ProjectionModel again{};
  static SearchTally tally{};
  SetUpPicture(c, model);
  CoordinateSearch(100, model, tally);

  EXPECT_GE(tally.checks, 2) << "the first check never ends the search";
  EXPECT_LE(tally.checks, 102);
  EXPECT_EQ(tally.countedEvaluations, 100 * tally.checks) << "the search ends only inside a check";
  EXPECT_GT(tally.evaluations, tally.countedEvaluations) << "two uncounted evaluations begin every pass";
  EXPECT_EQ((tally.evaluations - tally.countedEvaluations) % 2, 0);

  // The records the evaluations write belong to the final parameters: nothing moved after the last trial.
  std::memcpy(&again, &model, sizeof model);
  FittingError(again);
  EXPECT_TRUE(SamePoint(again.normalPoint, model.normalPoint));
  EXPECT_TRUE(SamePlane(again.projectionPlane, model.projectionPlane));
  EXPECT_TRUE(SamePoint(again.farCentre, model.farCentre));
  for (int k = 1; k <= 4; ++k) EXPECT_TRUE(SamePoint(again.imagePoints.point[k], model.imagePoints.point[k])) << k;
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, FittedPicture,
    ::testing::Values(Picture{"Isometric", 120, 120, 1, 1, 1, {0, 45, 45, 45, 45}},
                      Picture{"Dimetric", 131.4L, 97.2L, 0.5L, 1, 1, {0, 45, 45, 45, 45}},
                      Picture{"Trimetric", 110, 135, 0.9L, 0.8L, 0.7L, {0, 45, 45, 45, 45}},
                      Picture{"CabinetOblique", 135, 90, 1, 1, 0.5L, {0, 45, 45, 45, 45}},
                      Picture{"ApproximateAnglesGiven", 130, 100, 1, 1, 0.5L, {0, 40, 50, 30, 60}}),
    [](const ::testing::TestParamInfo<Picture>& info) { return std::string(info.param.name); });

// The dimetric picture stalls: from about the 50th check on, the last trial lies
// above the best error seen, so every check goes on until the count runs out.
TEST(CoordinateSearch, StallingPictureEndsAtTheHundredAndSecondCheck) {
  static ProjectionModel model{};
  static SearchTally tally{};
  const Real approximate[5] = {0.0L, 45.0L, 45.0L, 45.0L, 45.0L};
  SetUpModel(131.4L * kDegrees, 97.2L * kDegrees, 0.5L, 1.0L, 1.0L, approximate, model);
  CoordinateSearch(100, model, tally);
  EXPECT_EQ(tally.checks, 102);
  EXPECT_EQ(tally.countedEvaluations, 10200);
}

// With scale 0 every candidate scores the same 100, bit for bit, so the walk is
// all structure: each pass probes along the stored step, turns round, walks ten
// equal steps back and enlarges the step tenfold; the second check ends it.
TEST(CoordinateSearch, EqualErrorsEverywhereEnlargeTheStepEveryPass) {
  static ProjectionModel model{};
  static SearchTally tally{};
  const Real approximate[5] = {0.0L, 45.0L, 45.0L, 45.0L, 45.0L};
  SetUpModel(120.0L * kDegrees, 120.0L * kDegrees, 1.0L, 1.0L, 1.0L, approximate, model);
  model.parameters.value[5] = 0.0L;
  Real start[6];
  std::memcpy(start, model.parameters.value, sizeof start);

  CoordinateSearch(100, model, tally);

  EXPECT_EQ(tally.checks, 2);
  EXPECT_EQ(tally.countedEvaluations, 200);
  EXPECT_EQ(tally.evaluations, 240) << "twenty passes of two uncounted and ten counted evaluations";
  // Twenty passes of ten steps against the start's own step s, each pass ten times longer:
  // p1 = p1(start) - 10 s (1 + 10 + ... + 10^19).
  const Real s = start[1] / 100.0L;
  const Real expected = start[1] - 10.0L * s * ((1e20L - 1.0L) / 9.0L);
  EXPECT_NEAR(static_cast<double>(model.parameters.value[1] / expected), 1.0, 1e-12);
  for (int k = 2; k <= 5; ++k) EXPECT_EQ(model.parameters.value[k], start[k]) << "never reached";
}

// A parameter that starts at 0 has step 0: once the sweep reaches it, every
// pass sees the same error, and the search stays on it until a check ends it.
struct ZeroStart {
  const char* name;
  int parameter;
};
void PrintTo(const ZeroStart& c, std::ostream* os) { *os << c.name; }

class ZeroStartTest : public ::testing::TestWithParam<ZeroStart> {};

TEST_P(ZeroStartTest, KeepsStepZeroAndEndsByTheLastCheck) {
  const ZeroStart& c = GetParam();
  static ProjectionModel model{};
  static SearchTally tally{};
  const Real approximate[5] = {0.0L, 45.0L, 45.0L, 45.0L, 45.0L};
  SetUpModel(120.0L * kDegrees, 120.0L * kDegrees, 1.0L, 1.0L, 1.0L, approximate, model);
  model.parameters.value[c.parameter] = 0.0L;
  Real start[6];
  std::memcpy(start, model.parameters.value, sizeof start);

  CoordinateSearch(100, model, tally);

  EXPECT_TRUE(model.parameters.value[c.parameter] == 0.0L && !std::signbit(model.parameters.value[c.parameter]));
  for (int k = c.parameter + 1; k <= 5; ++k) EXPECT_EQ(model.parameters.value[k], start[k]) << "never reached";
  EXPECT_LE(tally.checks, 102);
  EXPECT_EQ(tally.countedEvaluations, 100 * tally.checks);
  if (c.parameter == 1) {
    // Stuck from the start: the second check sees the first check's error again.
    EXPECT_EQ(tally.checks, 2);
    EXPECT_EQ(tally.evaluations, 200 + 2 * 20) << "twenty passes of ten walking steps";
    for (int k = 1; k <= 5; ++k) EXPECT_EQ(model.parameters.value[k], start[k]);
  }
}

INSTANTIATE_TEST_SUITE_P(Parameters, ZeroStartTest,
                         ::testing::Values(ZeroStart{"NormalAzimuth", 1}, ZeroStart{"DirectionAzimuth", 3},
                                           ZeroStart{"DirectionZenith", 4}),
                         [](const ::testing::TestParamInfo<ZeroStart>& info) { return std::string(info.param.name); });

}  // namespace
