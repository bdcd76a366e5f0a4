// The exact configuration in closed form: pictures made by known projections
// give the known configuration back among the candidates, every candidate of
// a picture fits it, and a picture on one line has none.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ostream>

#include "text/text.h"
#include "solver/solver.h"

namespace {

constexpr Real kDegrees = kDegreesToRadians;

Point3 Unit(Real azimuth, Real zenith) {
  Point3 u;
  SphericalPoint(azimuth, zenith, 1.0L, u);
  return u;
}

// The five numbers a user enters for the picture that the parallel projection
// along d onto the plane with normal n, scaled by s, makes of the unit axes:
// on the plane seen from the side of n, Z' up.
struct Picture {
  Real angleZY, angleZX, LX, LY, LZ;  // degrees, lengths
};

Picture PictureOf(const Point3& n, const Point3& d, Real s) {
  const Point3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  Point3 image[3];
  for (int i = 0; i < 3; ++i) {
    const Real along = Dot(n, axes[i]) / Dot(n, d);
    image[i] = {axes[i].x - along * d.x, axes[i].y - along * d.y, axes[i].z - along * d.z};
  }
  const Real lz = std::sqrt(Dot(image[2], image[2]));
  const Point3 ey{image[2].x / lz, image[2].y / lz, image[2].z / lz};
  const Point3 ex = Cross(ey, n);
  Real x[3], y[3];
  for (int i = 0; i < 3; ++i) {
    x[i] = s * Dot(image[i], ex);
    y[i] = s * Dot(image[i], ey);
  }
  // X' lies angle ZX clockwise from Z', Y' angle ZY anticlockwise.
  return {std::atan2(-x[1], y[1]) / kDegrees, std::atan2(x[0], y[0]) / kDegrees, std::hypot(x[0], y[0]),
          std::hypot(x[1], y[1]), s * lz};
}

void SetUpPicture(const Picture& p, ProjectionModel& model) {
  const Real approximate[5] = {0.0L, 45.0L, 45.0L, 45.0L, 45.0L};
  SetUpModel(p.angleZY * kDegrees, p.angleZX * kDegrees, p.LX, p.LY, p.LZ, approximate, model);
}

ProjectionParameters Parameters(Real p1, Real p2, Real p3, Real p4) {
  ProjectionParameters p{};
  p.count = 5;
  p.value[1] = p1;
  p.value[2] = p2;
  p.value[3] = p3;
  p.value[4] = p4;
  p.value[5] = 1.0L;
  return p;
}

struct KnownProjection {
  const char* name;
  Real normalAzimuth, normalZenith, directionAzimuth, directionZenith;  // degrees
  Real scale;
};

void PrintTo(const KnownProjection& c, std::ostream* os) { *os << c.name; }

class KnownProjectionTest : public ::testing::TestWithParam<KnownProjection> {};

// The picture of a known projection has eight exact configurations; each fits
// it to the rounding of the far centre, and the known one is among them, its
// projection on the same side of the normal.
TEST_P(KnownProjectionTest, IsAmongTheExactConfigurations) {
  const KnownProjection& c = GetParam();
  const Point3 n = Unit(c.normalAzimuth * kDegrees, c.normalZenith * kDegrees);
  const Point3 d = Unit(c.directionAzimuth * kDegrees, c.directionZenith * kDegrees);
  static ProjectionModel model{};
  SetUpPicture(PictureOf(n, d, c.scale), model);
  static ExactConfigurations exact{};
  FindExactConfigurations(model.targetFigure, exact);
  ASSERT_EQ(exact.count, 8);

  const ProjectionParameters known = Parameters(c.normalAzimuth * kDegrees, c.normalZenith * kDegrees,
                                                c.directionAzimuth * kDegrees, c.directionZenith * kDegrees);
  Real nearest = 10.0L;
  Real nearestAlong = 0.0L;
  for (int k = 1; k <= 8; ++k) {
    const ProjectionParameters& candidate = exact.candidate[k];
    EXPECT_EQ(candidate.count, 5);
    // The far centre enlarges the images by about 1 / (1e10 sin) of the angle
    // between direction and plane, which the scale takes back.
    EXPECT_LT(std::fabs(candidate.value[5] / c.scale - 1.0L), 1e-9L) << "candidate " << k;
    model.parameters = candidate;
    EXPECT_LT(FittingError(model), 1e-6L) << "candidate " << k;
    if (ConfigurationDistance(known, candidate) < nearest) {
      nearest = ConfigurationDistance(known, candidate);
      nearestAlong = NormalAlongDirection(candidate);
    }
  }
  // The picture is the parallel one, the candidates cast from the far centre:
  // they lie off the known configuration by up to 5e-9 radians (the grazing one).
  EXPECT_LT(nearest, 2e-8L) << "the known configuration, radians away";
  EXPECT_NEAR(static_cast<double>(nearestAlong), static_cast<double>(Dot(n, d)), 2e-8) << "n . d";
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, KnownProjectionTest,
    ::testing::Values(KnownProjection{"IsometricOrthogonal", 45, 54.7356103172453, 45, 54.7356103172453, 1},
                      KnownProjection{"Trimetric", 30, 60, 40, 70, 0.8},
                      KnownProjection{"CavalierOnVerticalPlane", -90, 90, -45, 45, 1},
                      KnownProjection{"SteepOblique", 200, 120, 150, 30, 2.5},
                      // The direction 0.5 degrees from the plane: the images lie
                      // 100 from their points, where the far centre shows most.
                      KnownProjection{"GrazingDirection", 10, 20, 10, 110.5, 0.3},
                      KnownProjection{"HugeScale", 30, 60, 40, 70, 1e2000L},
                      KnownProjection{"TinyScale", 30, 60, 40, 70, 1e-2000L}),
    [](const ::testing::TestParamInfo<KnownProjection>& info) { return std::string(info.param.name); });

struct EnteredPicture {
  const char* name;
  Picture picture;
  bool degenerate;
};

void PrintTo(const EnteredPicture& c, std::ostream* os) { *os << c.name; }

class EnteredPictureTest : public ::testing::TestWithParam<EnteredPicture> {};

// Pictures as users enter them, the search's failures among them: every
// candidate fits the picture, and on each plane two of the four project from
// the side of their normal (a normal with the direction on its side, and
// both reversed); one whose three axes lie on a line has none.
TEST_P(EnteredPictureTest, EveryCandidateFitsUnlessDegenerate) {
  const EnteredPicture& c = GetParam();
  static ProjectionModel model{};
  SetUpPicture(c.picture, model);
  static ExactConfigurations exact{};
  FindExactConfigurations(model.targetFigure, exact);
  if (c.degenerate) {
    EXPECT_EQ(exact.count, 0);
    EXPECT_LE(exact.sigma2, kThinPicture * exact.sigma1);
    return;
  }
  ASSERT_EQ(exact.count, 8);
  EXPECT_GT(exact.sigma2, kThinPicture * exact.sigma1);
  int fromNormalSide[2] = {0, 0};
  for (int k = 1; k <= 8; ++k) {
    model.parameters = exact.candidate[k];
    EXPECT_LT(FittingError(model), 1e-6L) << "candidate " << k;
    fromNormalSide[(k - 1) / 4] += NormalAlongDirection(exact.candidate[k]) > 0.0L ? 1 : 0;
  }
  EXPECT_EQ(fromNormalSide[0], 2) << "first plane";
  EXPECT_EQ(fromNormalSide[1], 2) << "second plane";
}

// 1e-5 radians, above kThinPicture: thin, but a plane still carries it.
constexpr Real kThin = 180.0L - 1e-5L / kDegreesToRadians;

INSTANTIATE_TEST_SUITE_P(
    Pictures, EnteredPictureTest,
    ::testing::Values(EnteredPicture{"LongX", {120, 120, 10, 1, 1}, false},
                      EnteredPicture{"LongZNarrowAngles", {10, 10, 1, 1, 100}, false},
                      EnteredPicture{"SmallAngles", {45.992L, 13.13L, 0.272L, 1, 0.7173L}, false},
                      EnteredPicture{"Trimetric", {138.0944L, 97.2103L, 1.3509L, 0.5032L, 0.3778L}, false},
                      EnteredPicture{"NearlySymmetric", {137.4558L, 137.1526L, 0.5185L, 1.0211L, 0.6142L}, false},
                      EnteredPicture{"ThinButCarried", {kThin, 180.0L - 2e-5L / kDegreesToRadians, 1, 2, 1}, false},
                      EnteredPicture{"XAndYOppositeZ", {180, 180, 1, 1, 1}, true},
                      EnteredPicture{"YAlongZXOpposite", {0, 180, 1, 2, 1}, true},
                      EnteredPicture{"WithinAMicroradianOfALine", {180.0L - 3e-7L / kDegreesToRadians, 180, 1, 1, 1},
                                     true}),
    [](const ::testing::TestParamInfo<EnteredPicture>& info) { return std::string(info.param.name); });

// Lengths near the ends of the range of Real, with the floating-point traps on:
// no square leaves the range, and every candidate fits.
TEST(FindExactConfigurations, LengthsNearTheEndsOfTheRangeDoNotTrap) {
  for (const Real size : {1e2400L, 1e-2400L}) {
    EXPECT_EXIT(
        {
          SetUpFloatingPoint();
          static ProjectionModel model{};
          SetUpPicture({130, 100, size, size, size / 2}, model);
          static ExactConfigurations exact{};
          FindExactConfigurations(model.targetFigure, exact);
          bool fits = exact.count == 8;
          for (int k = 1; k <= exact.count; ++k) {
            model.parameters = exact.candidate[k];
            fits = fits && FittingError(model) < 1e-6L;
          }
          std::exit(fits ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << "lengths " << static_cast<double>(std::log10(size));
  }
}

TEST(ConfigurationDistance, MeasuresTheTurnOfTheNormalAndOfTheDirection) {
  const ProjectionParameters base = Parameters(0.3L, 1.1L, -2.0L, 0.4L);
  const struct {
    const char* name;
    ProjectionParameters other;
    Real distance;
  } cases[] = {
      {"itself", base, 0.0L},
      {"whole turns", Parameters(0.3L + kTwoPi, 1.1L - 2 * kTwoPi, -2.0L - kTwoPi, 0.4L + kTwoPi), 0.0L},
      {"normal opposite", Parameters(0.3L + kPi, kPi - 1.1L, -2.0L, 0.4L), kPi},
      {"both turned", Parameters(0.3L, 1.2L, -2.0L, 0.1L), 0.4L},
      {"zenith 0, any azimuth", Parameters(0.3L, 0.0L, -2.0L, 0.4L), 1.1L},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(static_cast<double>(ConfigurationDistance(base, c.other)), static_cast<double>(c.distance), 1e-15)
        << c.name;
  }
  EXPECT_NEAR(static_cast<double>(ConfigurationDistance(Parameters(0.0L, 0.0L, 1, 1), Parameters(2.5L, 0.0L, 1, 1))),
              0.0, 1e-18)
      << "the azimuth of a vertical normal does not count";
}

}  // namespace
