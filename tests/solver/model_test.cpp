// The projection model: the target figure built from the picture, and the
// fitting error of hand-made candidates whose images are known.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <ostream>

#include "text/text.h"
#include "solver/solver.h"

namespace {

constexpr Real kDegrees = kDegreesToRadians;

// An isometric picture whose lengths are those of the orthogonal projection
// of the unit axes onto x + y + z = 0.
void SetUpIsometric(ProjectionModel& model) {
  const Real L = std::sqrt(2.0L / 3.0L);
  const Real approximate[5] = {0.0L, 45.0L, 45.0L, 45.0L, 45.0L};
  SetUpModel(120.0L * kDegrees, 120.0L * kDegrees, L, L, L, approximate, model);
}

TEST(SetUpModel, TurnsTheApproximateDegreesIntoRadiansInPlace) {
  // The run passes the parameter array itself as the approximate angles.
  static ProjectionModel model{};
  Real* p = model.parameters.value;
  p[1] = 10.0L;
  p[2] = 20.0L;
  p[3] = -30.0L;
  p[4] = 400.0L;
  SetUpModel(120.0L * kDegrees, 120.0L * kDegrees, 1.0L, 1.0L, 1.0L, p, model);

  const Real degrees[5] = {0.0L, 10.0L, 20.0L, -30.0L, 400.0L};
  for (int k = 1; k <= 4; ++k) {
    const Real product = degrees[k] * kDegrees;
    EXPECT_EQ(p[k], product + 0.001L) << "parameter " << k;
  }
  EXPECT_EQ(p[5], 1.0L);
  EXPECT_EQ(model.parameters.count, 5);
  EXPECT_EQ(model.spaceTriad.count, 4);
  EXPECT_EQ(model.segmentList.count, 6);
}

TEST(SetUpModel, IsometricPictureGivesTheSixTargetLengths) {
  static ProjectionModel model{};
  SetUpIsometric(model);
  const Real axis = std::sqrt(2.0L / 3.0L);
  const Real tips = std::sqrt(2.0L);
  const struct {
    int first, second;
    Real length;
  } expected[7] = {{0, 0, 0.0L}, {1, 2, axis}, {1, 3, axis}, {1, 4, axis}, {2, 3, tips}, {2, 4, tips}, {3, 4, tips}};
  for (int r = 1; r <= 6; ++r) {
    const TargetSegment& row = model.segmentList.row[r];
    EXPECT_EQ(row.first, expected[r].first) << "row " << r;
    EXPECT_EQ(row.second, expected[r].second) << "row " << r;
    EXPECT_NEAR(static_cast<double>(row.length), static_cast<double>(expected[r].length), 1e-15) << "row " << r;
  }
  const Point3* triad = model.spaceTriad.point;
  EXPECT_TRUE(triad[2].x == 1.0L && triad[2].y == 0.0L && triad[2].z == 0.0L);
  EXPECT_TRUE(triad[3].x == 0.0L && triad[3].y == 1.0L && triad[3].z == 0.0L);
  EXPECT_TRUE(triad[4].x == 0.0L && triad[4].y == 0.0L && triad[4].z == 1.0L);
}

TEST(SetUpModel, XLiesClockwiseFromZAndYAnticlockwise) {
  // A cabinet picture: X' along +x, Y' down to the left at 135 degrees from Z', Z' half length.
  static ProjectionModel model{};
  const Real approximate[5] = {0.0L, 45.0L, 45.0L, 45.0L, 45.0L};
  SetUpModel(135.0L * kDegrees, 90.0L * kDegrees, 1.0L, 1.0L, 0.5L, approximate, model);
  const TargetFigure& f = model.targetFigure;
  const double half = std::sqrt(0.5);
  EXPECT_NEAR(static_cast<double>(f.xX), 1.0, 1e-15);
  EXPECT_NEAR(static_cast<double>(f.yX), 0.0, 1e-15);
  EXPECT_NEAR(static_cast<double>(f.xY), -half, 1e-15);
  EXPECT_NEAR(static_cast<double>(f.yY), -half, 1e-15);
  EXPECT_EQ(f.xZ, 0.0L);
  EXPECT_EQ(f.yZ, 0.5L);
  EXPECT_NEAR(static_cast<double>(model.segmentList.row[4].length), std::sqrt(std::pow(1.0 + half, 2) + 0.5), 1e-15);
}

TEST(SetUpModel, NegativeLengthGivesPositiveTargetOnTheOtherSide) {
  static ProjectionModel model{};
  const Real approximate[5] = {0.0L, 45.0L, 45.0L, 45.0L, 45.0L};
  SetUpModel(120.0L * kDegrees, 90.0L * kDegrees, -2.0L, 1.0L, 1.0L, approximate, model);
  EXPECT_NEAR(static_cast<double>(model.targetFigure.xX), -2.0, 1e-15);
  EXPECT_NEAR(static_cast<double>(model.segmentList.row[1].length), 2.0, 1e-15);
}

// Candidates on the isometric picture; every image distance is known in closed form.
struct Candidate {
  const char* name;
  Real p[6];
  Real error;      // expected fitting error
  Real tolerance;  // absolute, in percent
  bool sentinel;   // every image is the parallel sentinel
};
void PrintTo(const Candidate& c, std::ostream* os) { *os << c.name; }

class FittingErrorCandidates : public ::testing::TestWithParam<Candidate> {};

TEST_P(FittingErrorCandidates, ScoresAsTheImagesSay) {
  const Candidate& c = GetParam();
  static ProjectionModel model{};
  SetUpIsometric(model);
  for (int k = 1; k <= 5; ++k) model.parameters.value[k] = c.p[k];

  const Real error = FittingError(model);
  EXPECT_NEAR(static_cast<double>(error), static_cast<double>(c.error), static_cast<double>(c.tolerance));

  // The records written belong to the candidate.
  const Point3& N = model.normalPoint;
  const Real s2 = std::sin(c.p[2]);
  EXPECT_NEAR(static_cast<double>(N.x), static_cast<double>(10.0L * s2 * std::cos(c.p[1])), 1e-15);
  EXPECT_NEAR(static_cast<double>(N.y), static_cast<double>(10.0L * s2 * std::sin(c.p[1])), 1e-15);
  EXPECT_NEAR(static_cast<double>(N.z), static_cast<double>(10.0L * std::cos(c.p[2])), 1e-15);
  const Point3& F = model.farCentre;
  const Real s4 = std::sin(c.p[4]);
  EXPECT_NEAR(static_cast<double>(F.x / 1e10L), static_cast<double>(s4 * std::cos(c.p[3])), 1e-15);
  EXPECT_NEAR(static_cast<double>(F.y / 1e10L), static_cast<double>(s4 * std::sin(c.p[3])), 1e-15);
  EXPECT_NEAR(static_cast<double>(F.z / 1e10L), static_cast<double>(std::cos(c.p[4])), 1e-15);

  for (int k = 1; k <= 4; ++k) {
    const Point3& image = model.imagePoints.point[k];
    if (c.sentinel) {
      EXPECT_TRUE(image.x == kParallelSentinel && image.y == kParallelSentinel && image.z == kParallelSentinel)
          << "image " << k;
    } else {
      // Every image lies on the projection plane, the image of O at the origin. An image is
      // the far centre, 1e10 out, less a nearly equal vector: it keeps about 1e10 x 2^-64,
      // some 5e-10, of absolute precision.
      const Plane& plane = model.projectionPlane;
      EXPECT_NEAR(static_cast<double>(plane.a * image.x + plane.b * image.y + plane.c * image.z + plane.d), 0.0, 1e-8)
          << "image " << k;
    }
  }
  if (!c.sentinel) {
    const Point3& O = model.imagePoints.point[1];
    EXPECT_NEAR(static_cast<double>(std::fabs(O.x) + std::fabs(O.y) + std::fabs(O.z)), 0.0, 1e-8);
  }
}

const Real kIsoZenith = std::acos(1.0L / std::sqrt(3.0L));

INSTANTIATE_TEST_SUITE_P(
    Isometric, FittingErrorCandidates,
    ::testing::Values(
        Candidate{"OrthogonalOntoTheDiagonalPlane", {0, kPi / 4, kIsoZenith, kPi / 4, kIsoZenith, 1}, 0, 1e-6L, false},
        Candidate{"ScaleTwoDoublesEveryLength", {0, kPi / 4, kIsoZenith, kPi / 4, kIsoZenith, 2}, 100, 1e-6L, false},
        Candidate{"ScaleZeroShrinksEveryLength", {0, kPi / 4, kIsoZenith, kPi / 4, kIsoZenith, 0}, 100, 1e-12L, false},
        Candidate{"ReversedDirectionProjectsAlongTheSameLines",
                  {0, kPi / 4, kIsoZenith, kPi / 4 + kPi, kPi - kIsoZenith, 1},
                  0,
                  1e-6L,
                  false},
        // The normal along +z and the direction horizontal: every projecting line is parallel to the plane.
        Candidate{"DirectionInThePlaneGivesTheSentinel", {0, 0.3L, 0, 1.1L, kHalfPi, 1}, 100, 1e-12L, true}),
    [](const ::testing::TestParamInfo<Candidate>& info) { return std::string(info.param.name); });

// Zero target lengths: the division by the target length traps at the first evaluation.
struct DegeneratePicture {
  const char* name;
  Real angleZY, angleZX;  // degrees
  Real LX, LY, LZ;
  Real scale;
  int status;
};
void PrintTo(const DegeneratePicture& c, std::ostream* os) { *os << c.name; }

class DegeneratePictureDeathTest : public ::testing::TestWithParam<DegeneratePicture> {};

void SetUpDegenerate(const DegeneratePicture& c, ProjectionModel& model) {
  const Real approximate[5] = {0.0L, 45.0L, 45.0L, 45.0L, 45.0L};
  SetUpModel(c.angleZY * kDegrees, c.angleZX * kDegrees, c.LX, c.LY, c.LZ, approximate, model);
  model.parameters.value[5] = c.scale;
}

TEST_P(DegeneratePictureDeathTest, AtTheFirstFittingError) {
  const DegeneratePicture& c = GetParam();
  static ProjectionModel model{};
  SetUpDegenerate(c, model);
  EXPECT_EXIT(
      {
        SetUpFloatingPoint();
        FittingError(model);
        std::exit(0);
      },
      ::testing::ExitedWithCode(c.status), "");
}

TEST_P(DegeneratePictureDeathTest, WithoutAGuardInTheSearch) {
  const DegeneratePicture& c = GetParam();
  static ProjectionModel model{};
  static SearchTally tally{};
  SetUpDegenerate(c, model);
  EXPECT_EXIT(
      {
        SetUpFloatingPoint();
        CoordinateSearch(100, model, tally);
        std::exit(0);
      },
      ::testing::ExitedWithCode(c.status), "");
}

INSTANTIATE_TEST_SUITE_P(
    ZeroTargetLength, DegeneratePictureDeathTest,
    ::testing::Values(DegeneratePicture{"ZeroLengthDividesByZero", 120, 120, 0, 1, 1, 1, 200},
                      // Z'X' and Z'Y' mirror each other exactly, so X' = Y'.
                      DegeneratePicture{"CoincidentXAndYDivideByZero", 120, -120, 1, 1, 1, 1, 200},
                      // d x scale = 0 as well: 0/0.
                      DegeneratePicture{"ZeroOverZeroIsInvalid", 120, 120, 0, 1, 1, 0, 207}),
    [](const ::testing::TestParamInfo<DegeneratePicture>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

bool SameBits(Real a, Real b) { return std::memcmp(&a, &b, 10) == 0; }

// The error and the records FittingError writes, for one candidate, from a model that has met nothing before.
struct Evaluation {
  Real error;
  Point3 normalPoint, farCentre, images[5];
  Plane plane;
};

Evaluation EvaluateAfresh(const ProjectionModel& like) {
  static ProjectionModel model;
  model = like;
  model.images = RememberedImages{};
  model.angles = RememberedAngles{};
  Evaluation e{FittingError(model), model.normalPoint, model.farCentre, {}, model.projectionPlane};
  for (int k = 1; k <= 4; ++k) e.images[k] = model.imagePoints.point[k];
  return e;
}

void ExpectTheSameEvaluation(const ProjectionModel& model, Real error, const Evaluation& fresh, const char* what) {
  SCOPED_TRACE(what);
  EXPECT_TRUE(SameBits(error, fresh.error)) << error << " against " << fresh.error;
  const auto samePoint = [](const Point3& a, const Point3& b) {
    return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z);
  };
  EXPECT_TRUE(samePoint(model.normalPoint, fresh.normalPoint));
  EXPECT_TRUE(samePoint(model.farCentre, fresh.farCentre));
  EXPECT_TRUE(SameBits(model.projectionPlane.a, fresh.plane.a) && SameBits(model.projectionPlane.d, fresh.plane.d));
  for (int k = 1; k <= 4; ++k) EXPECT_TRUE(samePoint(model.imagePoints.point[k], fresh.images[k])) << "image " << k;
}

}  // namespace

// The search meets the same angles again with another scale; what is kept of
// them must give the bits a model meeting them for the first time gives, and
// must not outlive a change of the angles, the triad or the segments.
TEST(FittingError, AKeptCandidateGivesTheBitsOfAFreshOne) {
  SetUpFloatingPoint();
  static ProjectionModel model{};
  SetUpIsometric(model);
  Real* p = model.parameters.value;
  FittingError(model);

  p[5] = 0.8L;  // the same angles, another scale
  Real error = FittingError(model);
  ExpectTheSameEvaluation(model, error, EvaluateAfresh(model), "another scale");

  // Records overwritten by someone else come back as FittingError writes them.
  model.farCentre = Point3{1.0L, 2.0L, 3.0L};
  model.imagePoints.point[2] = Point3{};
  error = FittingError(model);
  ExpectTheSameEvaluation(model, error, EvaluateAfresh(model), "records overwritten in between");

  p[3] = std::nextafter(p[3], 10.0L);  // one bit of one angle
  error = FittingError(model);
  ExpectTheSameEvaluation(model, error, EvaluateAfresh(model), "an angle one bit apart");

  model.spaceTriad.point[2].x = 2.0L;  // the triad
  error = FittingError(model);
  ExpectTheSameEvaluation(model, error, EvaluateAfresh(model), "another triad");

  std::swap(model.segmentList.row[4].first, model.segmentList.row[4].second);
  model.segmentList.row[5].second = 3;  // the segments' ends
  error = FittingError(model);
  ExpectTheSameEvaluation(model, error, EvaluateAfresh(model), "other segment ends");

  model.segmentList.row[1].length = 0.5L;  // a target length alone: the images are kept
  error = FittingError(model);
  ExpectTheSameEvaluation(model, error, EvaluateAfresh(model), "another target length");
}
