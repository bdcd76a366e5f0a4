// The projection of a drawing's points on split constants against the kernel
// it replaces, bit for bit: sheet x and y as TransformPoint gives them for the
// point cast by IntersectLinePlane from the far centre, and the depth from
// Distance3D; on ordinary points, on the points where the kernel takes a
// fixed value, and with constants that do not split.
#include <gtest/gtest.h>
#include <signal.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "../support/drawing_test_support.h"

namespace {

using namespace drawing_test;

// The run's floating-point setup (64-bit significands, round to nearest,
// traps on) for the length of a test, so that a fault the projection raises
// stops the test as it would stop the program.
class RunFloatingPoint {
 public:
  RunFloatingPoint() {
    fegetenv(&environment_);
    sigaction(SIGFPE, nullptr, &handler_);
    SetUpFloatingPoint();
  }
  ~RunFloatingPoint() {
    fesetenv(&environment_);
    sigaction(SIGFPE, &handler_, nullptr);
  }
  RunFloatingPoint(const RunFloatingPoint&) = delete;
  RunFloatingPoint& operator=(const RunFloatingPoint&) = delete;

 private:
  fenv_t environment_;
  struct sigaction handler_ {};
};

bool SameBits(Real a, Real b) { return std::memcmp(&a, &b, 10) == 0; }

std::string Bits(Real v) {
  unsigned char b[10];
  std::memcpy(b, &v, sizeof b);
  char text[64];
  std::snprintf(text, sizeof text, "%La [%02x%02x %02x%02x%02x%02x%02x%02x%02x%02x]", v, b[9], b[8], b[7], b[6], b[5],
                b[4], b[3], b[2], b[1], b[0]);
  return text;
}

std::string Show(const Point3& p) { return "(" + Bits(p.x) + ", " + Bits(p.y) + ", " + Bits(p.z) + ")"; }

// A fitted configuration's constants: sheet matrix and construction plane as
// the run makes them.
struct Fitted {
  std::unique_ptr<ProjectionModel> model;
  DrawingRecords drawing{};
};

Fitted MakeFitted(const Configuration& c) {
  WorkingFolder folder;  // the construction drawing is written there and removed with it
  Fitted setup{MakeModel(c)};
  BuildSheetMatrix(*setup.model, setup.drawing);
  auto file = MakeChannel();
  WriteConstructionDrawing(*setup.model, setup.drawing, *file);
  return setup;
}

struct Sheet {
  Real x, y, depth;
};

// The kernel's own steps, as the transformation ran them before the split constants.
Sheet KernelProjection(const PointProjection& projection, const Point3& p, bool threeD) {
  Point3 cast;
  IntersectLinePlane(p, projection.farCentre, projection.constructionPlane, cast);
  Point3 sheet;
  TransformPoint(projection.sheetMatrix, cast, sheet);
  return {sheet.x, sheet.y, threeD ? std::fabs(Distance3D(p, projection.farCentre) - 1e10L) : 0.0L};
}

// ProjectDrawingPoint against the kernel for the point, 2-D and 3-D alike.
::testing::AssertionResult ProjectsAsTheKernel(const PointProjection& projection, const Point3& p) {
  for (const bool threeD : {true, false}) {
    const Point3 q = threeD ? p : Point3{p.x, p.y, 0.0L};
    Real x = 1.0L, y = 1.0L, depth = 1.0L;
    ProjectDrawingPoint(projection, q, threeD, x, y, depth);
    const Sheet want = KernelProjection(projection, q, threeD);
    if (!SameBits(x, want.x) || !SameBits(y, want.y) || !SameBits(depth, want.depth)) {
      return ::testing::AssertionFailure() << (threeD ? "3-D" : "2-D") << " point " << Show(q) << "\n  got x " << Bits(x)
                                           << ", y " << Bits(y) << ", depth " << Bits(depth) << "\n want x "
                                           << Bits(want.x) << ", y " << Bits(want.y) << ", depth " << Bits(want.depth);
    }
  }
  return ::testing::AssertionSuccess();
}

// A coordinate over wide magnitudes: 1e-6 to 1e6 with all 64 significand
// bits, integers, zeros of either sign, both signs.
Real RandomCoordinate(std::mt19937_64& random) {
  const int kind = static_cast<int>(random() % 10);
  const Real sign = random() % 2 == 0 ? 1.0L : -1.0L;
  if (kind == 0) return sign * 0.0L;
  if (kind <= 2) return sign * static_cast<Real>(random() % 2000001);
  const Real significand = 1.0L + static_cast<Real>(random()) * 0x1p-64L;  // [1, 2), every bit drawn
  const Real exponent = -6.0L + 12.0L * static_cast<Real>(random() >> 11) * 0x1p-53L;
  return sign * significand * std::pow(10.0L, exponent);
}

Point3 RandomPoint(std::mt19937_64& random) {
  Point3 p{RandomCoordinate(random), RandomCoordinate(random), RandomCoordinate(random)};
  switch (random() % 8) {  // now and then exactly on an axis
    case 0: p.y = p.z = 0.0L; break;
    case 1: p.x = p.z = 0.0L; break;
    case 2: p.x = p.y = 0.0L; break;
    default: break;
  }
  return p;
}

// Configurations of ordinary fits and random valid ones: a direction not far
// from the normal, any azimuth, scales below and above 1.
std::vector<Configuration> Configurations() {
  std::vector<Configuration> configurations = {
      kOrthogonal,
      {0.6L, 1.0L, 0.75L, 0.85L, 0.9L},
      {0.0L, 0.3L, 0.2L, 0.1L, 1.0L},
      {kPi, kHalfPi - 0.05L, kPi + 0.3L, kHalfPi - 0.3L, 2.5L},
      {-2.0L, 1.2L, -2.4L, 0.9L, 0.01L},
  };
  std::mt19937_64 random(20261222);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 8; ++i) {
    const Real azimuth = 2.0L * kPi * unit(random);
    const Real zenith = 0.15L + 1.25L * unit(random);
    configurations.push_back({azimuth, zenith, azimuth + 0.8L * (unit(random) - 0.5L), zenith + 0.6L * (unit(random) - 0.5L),
                              0.2L + 3.0L * unit(random)});
  }
  return configurations;
}

// Unit vectors across the normal of the plane, for lines parallel to it.
void AcrossTheNormal(const Plane& plane, Point3& e1, Point3& e2) {
  const Point3 n{plane.a, plane.b, plane.c};
  const Point3 helper = std::fabs(n.x) < 0.9L ? Point3{1.0L, 0.0L, 0.0L} : Point3{0.0L, 1.0L, 0.0L};
  e1 = Cross(n, helper);
  const Real l1 = std::sqrt(Dot(e1, e1));
  e1 = {e1.x / l1, e1.y / l1, e1.z / l1};
  e2 = Cross(n, e1);
}

TEST(PointProjection, OrdinaryConfigurationsSplitAndProjectAsTheKernel) {
  const std::vector<Configuration> configurations = Configurations();
  for (std::size_t i = 0; i < configurations.size(); ++i) {
    SCOPED_TRACE("configuration " + std::to_string(i));
    const Fitted setup = MakeFitted(configurations[i]);
    RunFloatingPoint floatingPoint;
    PointProjection projection;
    PreparePointProjection(*setup.model, setup.drawing, projection);
    ASSERT_TRUE(projection.split);

    std::mt19937_64 random(1000 + i);
    int failures = 0;
    for (int k = 0; k < 20000 && failures < 5; ++k) {
      const Point3 p = RandomPoint(random);
      const ::testing::AssertionResult same = ProjectsAsTheKernel(projection, p);
      if (!same) ++failures;
      EXPECT_TRUE(same);
#if defined(__x86_64__) || defined(__i386__)
      // An ordinary point is the x87 code's own, not the kernel's.
      Real x, y, depth;
      if (!point_projection::ProjectSplitPoint(projection, p, x, y, depth)) {
        ++failures;
        ADD_FAILURE() << "left to the kernel: " << Show(p);
      }
#endif
    }
    // The origin, the unit triad and the points of the construction plane's
    // neighbourhood, which a drawing holds more than any other.
    for (const Point3& p : {Point3{0.0L, 0.0L, 0.0L}, Point3{-0.0L, -0.0L, -0.0L}, Point3{1.0L, 0.0L, 0.0L},
                            Point3{0.0L, 1.0L, 0.0L}, Point3{0.0L, 0.0L, 1.0L}, Point3{1e-6L, -1e-6L, 1e-6L},
                            Point3{1e6L, 1e6L, -1e6L}, Point3{123.456L, -78.9L, 0.001L}}) {
      EXPECT_TRUE(ProjectsAsTheKernel(projection, p));
    }
  }
}

#if defined(__x86_64__) || defined(__i386__)
// Where the kernel takes a fixed value the x87 code gives up and the kernel
// runs: the far centre itself (no line), a line parallel to the construction
// plane (the sentinel), on either side of the threshold of its cosine and
// with either sign; the result is the kernel's either way.
TEST(PointProjection, WhereTheKernelTakesAFixedValueItsResultComesOut) {
  for (const Configuration& c : {kOrthogonal, Configuration{0.6L, 1.0L, 0.75L, 0.85L, 0.9L}}) {
    const Fitted setup = MakeFitted(c);
    RunFloatingPoint floatingPoint;
    PointProjection projection;
    PreparePointProjection(*setup.model, setup.drawing, projection);
    ASSERT_TRUE(projection.split);
    const Point3 f = projection.farCentre;
    const Plane& plane = projection.constructionPlane;
    Point3 e1, e2;
    AcrossTheNormal(plane, e1, e2);
    const Point3 n{plane.a, plane.b, plane.c};

    struct Case {
      const char* name;
      Point3 p;
      bool projected;  // by the x87 code, not the kernel
    };
    // Along e + c n from the far centre, at distance 1e4: the cosine against the plane is about c.
    const auto along = [&](const Point3& e, Real c) {
      const Real r = 1e4L;
      return Point3{f.x + r * (e.x + c * n.x), f.y + r * (e.y + c * n.y), f.z + r * (e.z + c * n.z)};
    };
    const Case cases[] = {
        {"the far centre", f, false},
        {"a hair from the far centre", {f.x, f.y, std::nextafter(f.z, 0.0L)}, true},
        {"parallel to the plane", along(e1, 0.0L), false},
        {"parallel, the other way", along(e2, 0.0L), false},
        {"cosine 5e-8", along(e1, 5e-8L), false},
        {"cosine -5e-8", along(e2, -5e-8L), false},
        {"cosine 2e-7", along(e1, 2e-7L), true},
        {"cosine -2e-7", along(e2, -2e-7L), true},
    };
    for (const Case& k : cases) {
      SCOPED_TRACE(k.name);
      Real x = 7.0L, y = 7.0L, depth = 7.0L;
      const bool projected = point_projection::ProjectSplitPoint(projection, k.p, x, y, depth);
      EXPECT_EQ(projected, k.projected);
      if (!projected) {
        EXPECT_TRUE(x == 7.0L && y == 7.0L) << "written where the kernel is to run";
      }
      EXPECT_TRUE(ProjectsAsTheKernel(projection, k.p));
    }
    // The parallel case is the kernel's own: it casts onto the sentinel.
    const Sheet parallel = KernelProjection(projection, along(e1, 0.0L), true);
    Point3 sentinel;
    TransformPoint(projection.sheetMatrix, Point3{kParallelSentinel, kParallelSentinel, kParallelSentinel}, sentinel);
    EXPECT_TRUE(SameBits(parallel.x, sentinel.x) && SameBits(parallel.y, sentinel.y));
  }
}

// A homogeneous component below 1e-10 is taken as 1 by the kernel; at 1e-10
// itself it divides. Both signs, with the x87 code and without.
TEST(PointProjection, ASmallHomogeneousComponentIsTheKernelsOwn) {
  const Fitted base = MakeFitted(Configuration{0.6L, 1.0L, 0.75L, 0.85L, 0.9L});
  struct Case {
    Real w;
    bool projected;
  };
  const Case cases[] = {{1e-11L, false}, {-1e-11L, false}, {0.0L, false}, {std::nextafter(1e-10L, 0.0L), false},
                        {1e-10L, true},  {-1e-10L, true},  {3e-10L, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Bits(c.w));
    DrawingRecords drawing = base.drawing;
    for (int j = 0; j < 3; ++j) drawing.sheetMatrix.m[3][j] = 0.0L;
    drawing.sheetMatrix.m[3][3] = c.w;
    RunFloatingPoint floatingPoint;
    PointProjection projection;
    PreparePointProjection(*base.model, drawing, projection);
    ASSERT_TRUE(projection.split);
    std::mt19937_64 random(77);
    for (int k = 0; k < 200; ++k) {
      const Point3 p = RandomPoint(random);
      Real x, y, depth;
      EXPECT_EQ(point_projection::ProjectSplitPoint(projection, p, x, y, depth), c.projected) << Show(p);
      EXPECT_TRUE(ProjectsAsTheKernel(projection, p));
    }
  }
  // A row 3 that depends on the point: w crosses zero across the drawing.
  DrawingRecords drawing = base.drawing;
  drawing.sheetMatrix.m[3][0] = 1e-3L;
  drawing.sheetMatrix.m[3][1] = -2e-3L;
  drawing.sheetMatrix.m[3][2] = 0.0L;
  drawing.sheetMatrix.m[3][3] = 1e-11L;
  RunFloatingPoint floatingPoint;
  PointProjection projection;
  PreparePointProjection(*base.model, drawing, projection);
  ASSERT_TRUE(projection.split);
  std::mt19937_64 random(78);
  for (int k = 0; k < 2000; ++k) EXPECT_TRUE(ProjectsAsTheKernel(projection, RandomPoint(random)));
  EXPECT_TRUE(ProjectsAsTheKernel(projection, Point3{0.0L, 0.0L, 0.0L}));
}
#endif

// A constant beyond the doubles' exponents (or one that is no number at all
// for them) has no split: the kernel projects every point, and the results
// are the same as ever.
TEST(PointProjection, AConstantThatCannotSplitLeavesTheKernel) {
  const Fitted base = MakeFitted(Configuration{0.6L, 1.0L, 0.75L, 0.85L, 0.9L});
  struct Case {
    const char* name;
    int row, column;
    Real value;
  };
  const Case cases[] = {
      {"a tiny entry", 0, 1, 1e-300L},
      {"a huge entry", 0, 0, 1e+4000L},
      {"a long double denormal", 1, 2, 1e-4940L},
      {"a tiny translation", 1, 3, -1e-310L},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrawingRecords drawing = base.drawing;
    drawing.sheetMatrix.m[c.row][c.column] = c.value;
    RunFloatingPoint floatingPoint;
    PointProjection projection;
    PreparePointProjection(*base.model, drawing, projection);
    EXPECT_FALSE(projection.split);
    std::mt19937_64 random(79);
    for (int k = 0; k < 500; ++k) EXPECT_TRUE(ProjectsAsTheKernel(projection, RandomPoint(random)));
  }
  // The far centre and the plane are constants too.
  {
    RunFloatingPoint floatingPoint;
    std::unique_ptr<ProjectionModel> model = std::make_unique<ProjectionModel>(*base.model);
    model->farCentre.y = 1e-1000L;
    PointProjection projection;
    PreparePointProjection(*model, base.drawing, projection);
    EXPECT_FALSE(projection.split);
    DrawingRecords drawing = base.drawing;
    drawing.constructionPlane.d = 0x1p-960L;
    PreparePointProjection(*base.model, drawing, projection);
    EXPECT_FALSE(projection.split);
    drawing.constructionPlane.d = 0x1p-959L;
    PreparePointProjection(*base.model, drawing, projection);
    EXPECT_TRUE(projection.split);
    std::mt19937_64 random(80);
    for (int k = 0; k < 500; ++k) EXPECT_TRUE(ProjectsAsTheKernel(projection, RandomPoint(random)));
  }
}

// The flags of the kernel and of ProjectDrawingPoint for each point, in a
// worker's floating-point environment (traps masked, a fault only raises its
// flag); where neither raises one, the same bits.
void ExpectTheKernelsFaults(const std::vector<Point3>& points) {
  const Fitted setup = MakeFitted(Configuration{0.6L, 1.0L, 0.75L, 0.85L, 0.9L});
  fenv_t environment;
  fegetenv(&environment);
  SetUpWorkerFloatingPoint();
  PointProjection projection;
  PreparePointProjection(*setup.model, setup.drawing, projection);
  for (const Point3& p : points) {
    for (const bool threeD : {true, false}) {
      const Point3 q = threeD ? p : Point3{p.x, p.y, 0.0L};
      ClearFloatingPointFaults();
      const Sheet want = KernelProjection(projection, q, threeD);
      const bool kernelFault = FloatingPointFaultRaised();
      ClearFloatingPointFaults();
      Real x = 0.0L, y = 0.0L, depth = 0.0L;
      ProjectDrawingPoint(projection, q, threeD, x, y, depth);
      const bool fault = FloatingPointFaultRaised();
      EXPECT_EQ(fault, kernelFault) << (threeD ? "3-D " : "2-D ") << Show(q);
      if (!fault && !kernelFault) {
        EXPECT_TRUE(SameBits(x, want.x) && SameBits(y, want.y) && SameBits(depth, want.depth))
            << (threeD ? "3-D " : "2-D ") << Show(q) << "\n  got x " << Bits(x) << ", y " << Bits(y) << ", depth "
            << Bits(depth) << "\n want x " << Bits(want.x) << ", y " << Bits(want.y) << ", depth " << Bits(want.depth);
      }
    }
  }
  fesetenv(&environment);
}

// A fault in a worker hands the chunk back to the sequential pass, whose
// traps then stop the run: the x87 code must raise a fault exactly where the
// kernel does, for the points at the ends of the Reals' range a drawing can
// hold (its numbers beyond the range read as infinities).
TEST(PointProjection, AWorkerSeesTheKernelsFaultsAndNoOthers) {
  const Real inf = std::numeric_limits<Real>::infinity();
  ExpectTheKernelsFaults({
      {1e-4940L, -1e-4945L, 0.0L},
      {1e2400L, 0.0L, 0.0L},
      {-3e2400L, 1e2400L, 2e2400L},
      {1e2470L, 0.0L, 0.0L},
      {0.0L, 0.0L, -1e4000L},
      {std::numeric_limits<Real>::max(), 0.0L, 0.0L},
      {inf, 0.0L, 0.0L},
      {-inf, inf, 0.0L},
      {1e-300L, 1e300L, -1e-300L},
      {5e9L, -5e9L, 1e10L},
  });
}

// A NaN coordinate makes the kernel's ordered comparisons an invalid
// operation, which stops a run: the x87 code compares the same way. No
// drawing's number reads as a NaN today, but a fault must not pass unseen.
TEST(PointProjection, ANaNCoordinateRaisesTheKernelsInvalidOperation) {
  const Real nan = std::numeric_limits<Real>::quiet_NaN();
  ExpectTheKernelsFaults({{nan, 1.0L, 1.0L}, {1.0L, 2.0L, nan}});
}

#if defined(__x86_64__) || defined(__i386__)
// Where the x87 code gives up, the kernel projects the same point again: the
// code must leave its outputs alone, or a depth written into the point being
// projected (in place) would change the point the kernel sees.
TEST(PointProjection, GivingUpLeavesTheDepthUnwritten) {
  const Fitted setup = MakeFitted(Configuration{0.6L, 1.0L, 0.75L, 0.85L, 0.9L});
  RunFloatingPoint floatingPoint;
  PointProjection projection;
  PreparePointProjection(*setup.model, setup.drawing, projection);
  Point3 e1, e2;
  AcrossTheNormal(projection.constructionPlane, e1, e2);
  const Point3& f = projection.farCentre;
  const Point3 parallel{f.x + 1e4L * e1.x, f.y + 1e4L * e1.y, f.z + 1e4L * e1.z};
  Real x = 7.0L, y = 7.0L, depth = 7.0L;
  EXPECT_FALSE(point_projection::ProjectSplitPoint(projection, parallel, x, y, depth));
  EXPECT_EQ(depth, 7.0L) << "a line parallel to the plane";

  DrawingRecords drawing = setup.drawing;
  for (int j = 0; j < 3; ++j) drawing.sheetMatrix.m[3][j] = 0.0L;
  drawing.sheetMatrix.m[3][3] = 1e-11L;
  PreparePointProjection(*setup.model, drawing, projection);
  depth = 7.0L;
  EXPECT_FALSE(point_projection::ProjectSplitPoint(projection, Point3{1.0L, 2.0L, 3.0L}, x, y, depth));
  EXPECT_EQ(depth, 7.0L) << "a homogeneous component below 1e-10";
}
#endif

}  // namespace
