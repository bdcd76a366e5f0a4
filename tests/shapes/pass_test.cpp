// The shapes pass: the linear part of the view, object coordinates, the image
// of a conic, and entities written as the images of their shapes, each
// checked against the point procedure applied to samples of the original.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../support/dxf_entities.h"
#include "../support/dxf_sampling.h"
#include "../support/shapes_view.h"
#include "shapes/pass.h"
#include "../support/drawing_test_support.h"

namespace {

using namespace drawing_test;
using namespace shapes_view;
using dxf_entities::BeforeEndOfEntities;
using dxf_entities::EntitiesOf;
using dxf_entities::ParsedEntity;
using dxf_sampling::DistanceToPolyline;
using dxf_sampling::EllipsePoint;
using dxf_sampling::FromObject;

TEST(SheetJacobian, IsTheDerivativeOfThePointProcedure) {
  WorkingFolder folder;
  const Point3 points[] = {{0, 0, 0}, {1, -2, 3}, {250, 130, -70}, {-4000, 2500, 900}, {30000, -12000, 8000}};
  for (const Configuration& c : kConfigurations) {
    const auto view = PrepareView(c, folder);
    for (const Point3& p : points) {
      SCOPED_TRACE(testing::Message() << c.p1 << " " << p.x << " " << p.y << " " << p.z);
      Real jacobian[2][3];
      SheetJacobian(view->projection, p, jacobian);
      // Central differences: the second derivative is about 1/1e10 per unit, the rounding eps |p| / h.
      const Real h = 1.0L + std::fabs(p.x) * 1e-4L;
      for (int j = 0; j < 3; ++j) {
        Point3 plus = p, minus = p;
        (j == 0 ? plus.x : j == 1 ? plus.y : plus.z) += h;
        (j == 0 ? minus.x : j == 1 ? minus.y : minus.z) -= h;
        Real x1, y1, x0, y0;
        Project(view->projection, plus, x1, y1);
        Project(view->projection, minus, x0, y0);
        EXPECT_NEAR(static_cast<double>(jacobian[0][j]), static_cast<double>((x1 - x0) / (2 * h)), 1e-11);
        EXPECT_NEAR(static_cast<double>(jacobian[1][j]), static_cast<double>((y1 - y0) / (2 * h)), 1e-11);
      }
      // Near the origin it is the parallel projection's linear part.
      if (std::fabs(p.x) < 1000) {
        const ParallelView parallel = MakeParallelView(c);
        const Point3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        const SheetPoint o = ViewOnSheet(parallel, Point3{0, 0, 0}, 10);
        for (int j = 0; j < 3; ++j) {
          const SheetPoint e = ViewOnSheet(parallel, axes[j], 10);
          EXPECT_NEAR(static_cast<double>(jacobian[0][j]), static_cast<double>(e.x - o.x), 1e-7);
          EXPECT_NEAR(static_cast<double>(jacobian[1][j]), static_cast<double>(e.y - o.y), 1e-7);
        }
      }
    }
  }
}

struct AxesCase {
  Point3 extrusion;
  Point3 x, y;  // as the arbitrary axis algorithm gives them
};

TEST(ObjectAxes, ArbitraryAxisAlgorithm) {
  const Real s = std::sqrt(0.5L);
  const AxesCase cases[] = {
      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
      {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
      {{0, 0, 7}, {1, 0, 0}, {0, 1, 0}},
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
      {{1, 1, 0}, {-s, s, 0}, {0, 0, 1}},
      // Just inside the 1/64 threshold: the x axis comes from the world y axis.
      {{0.015L, 0, 1}, {1, 0, -0.015L}, {0, 1, 0}},
      // Just outside: from the world z axis.
      {{0.016L, 0, 1}, {0, 1, 0}, {-1, 0, 0.016L}},
  };
  for (const AxesCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.extrusion.x << " " << c.extrusion.y << " " << c.extrusion.z);
    ObjectAxes axes;
    FindObjectAxes(c.extrusion, axes);
    const Real length = std::sqrt(Dot(c.extrusion, c.extrusion));
    const Point3 z{c.extrusion.x / length, c.extrusion.y / length, c.extrusion.z / length};
    // The expected axes, normalised, then compared; the frame is right-handed.
    const Real lx = std::sqrt(Dot(c.x, c.x)), ly = std::sqrt(Dot(c.y, c.y));
    EXPECT_NEAR(static_cast<double>(Dot(axes.x, c.x) / lx), 1.0, 1e-15);
    EXPECT_NEAR(static_cast<double>(Dot(axes.y, c.y) / ly), 1.0, 1e-15);
    EXPECT_NEAR(static_cast<double>(Dot(axes.z, z)), 1.0, 1e-15);
    const Point3 xy = Cross(axes.x, axes.y);
    EXPECT_NEAR(static_cast<double>(Dot(xy, axes.z)), 1.0, 1e-15);
  }
  ObjectAxes world;
  FindObjectAxes(Point3{0, 0, 1}, world);
  EXPECT_TRUE(world.world);
  FindObjectAxes(Point3{0, 0, 0}, world);  // no direction: the world's
  EXPECT_TRUE(world.world);
}

struct ConicCase {
  const char* name;
  Real ux, uy, vx, vy;
  Real start, end;
};

// The point of parameter t of c + cos t u + sin t v.
void ConjugatePoint(const ConicCase& c, Real t, Real& x, Real& y) {
  x = std::cos(t) * c.ux + std::sin(t) * c.vx;
  y = std::cos(t) * c.uy + std::sin(t) * c.vy;
}

// The parameter of a point of the ellipse, the angle of its coordinates in
// the (u, v) frame, and how far from the unit circle they lie.
void ConjugateParameter(const ConicCase& c, Real x, Real y, Real& t, Real& offCircle) {
  const Real det = c.ux * c.vy - c.uy * c.vx;
  const Real a = (x * c.vy - y * c.vx) / det;
  const Real b = (c.ux * y - c.uy * x) / det;
  t = std::atan2(b, a);
  offCircle = std::fabs(std::hypot(a, b) - 1.0L);
}

bool WithinArc(Real t, Real start, Real end, Real slack) {
  Real span = std::fmod(end - start, kTwoPi);
  if (span < 0) span += kTwoPi;
  if (span < 1e-15L) span = kTwoPi;
  Real d = std::fmod(t - start, kTwoPi);
  if (d < 0) d += kTwoPi;
  return d <= span + slack || d >= kTwoPi - slack;
}

TEST(EllipseOfConjugates, PrincipalAxesDrawTheSameArc) {
  const ConicCase cases[] = {
      {"a circle", 2, 0, 0, 2, 0, kTwoPi},
      {"principal already", 3, 0, 0, 1, 0.5L, 2.0L},
      {"minor given first", 0, 1, -3, 0, 0.5L, 2.0L},
      {"sheared", 4, 1, 1.5L, 2, 0.3L, 4.9L},
      {"sheared and mirrored", 4, 1, 1.5L, -2, 0.3L, 4.9L},
      {"mirrored through zero", 1, 2, 2, -0.5L, 5.5L, 1.0L},
      {"nearly a circle", 2, 1e-12L, 1e-12L, 2.0000000001L, 1.0L, 3.0L},
      {"flat but readable", 5, 1, 5.001L, 1, 0, 3.0L},
      {"the whole curve, shifted", 1, 2, -3, 0.5L, 1.0L, 1.0L + kTwoPi},
      {"almost a whole turn", 2, 1, -1, 3, 0.1L, 0.1L + kTwoPi - 1e-6L},
  };
  for (const ConicCase& c : cases) {
    SCOPED_TRACE(c.name);
    SheetEllipse e;
    ASSERT_TRUE(EllipseOfConjugates(c.ux, c.uy, c.vx, c.vy, c.start, c.end, e));
    EXPECT_GT(e.ratio, 0);
    EXPECT_LE(e.ratio, 1);
    const Real size = std::hypot(c.ux, c.uy) + std::hypot(c.vx, c.vy);
    // Every point of the written arc lies on the original, within its arc.
    const int n = 997;
    Real span = e.end - e.start;
    if (span <= 0) span += kTwoPi;
    for (int i = 0; i <= n; ++i) {
      const Real tau = e.start + span * i / n;
      const Real x = std::cos(tau) * e.majorX - std::sin(tau) * e.ratio * e.majorY;
      const Real y = std::cos(tau) * e.majorY + std::sin(tau) * e.ratio * e.majorX;
      Real t, off;
      ConjugateParameter(c, x, y, t, off);
      EXPECT_LT(off, 1e-14L * size / std::fabs(c.ux * c.vy - c.uy * c.vx) * size) << i;
      EXPECT_TRUE(WithinArc(t, c.start, c.end, 1e-9L)) << i << " t " << static_cast<double>(t);
    }
    // The written arc starts where the original starts and ends where it ends;
    // a whole curve is written from 0 to 2 pi.
    if (e.start == 0 && e.end == kTwoPi) continue;
    Real x0, y0, x1, y1;
    ConjugatePoint(c, c.start, x0, y0);
    ConjugatePoint(c, c.end, x1, y1);
    const Real sx = std::cos(e.start) * e.majorX - std::sin(e.start) * e.ratio * e.majorY;
    const Real sy = std::cos(e.start) * e.majorY + std::sin(e.start) * e.ratio * e.majorX;
    const Real ex = std::cos(e.end) * e.majorX - std::sin(e.end) * e.ratio * e.majorY;
    const Real ey = std::cos(e.end) * e.majorY + std::sin(e.end) * e.ratio * e.majorX;
    const bool mirrored = c.ux * c.vy - c.uy * c.vx < 0;
    // A mirrored image runs the other way: the written start is the original's end.
    EXPECT_NEAR(static_cast<double>(mirrored ? ex : sx), static_cast<double>(x0), 1e-12 * static_cast<double>(size));
    EXPECT_NEAR(static_cast<double>(mirrored ? ey : sy), static_cast<double>(y0), 1e-12 * static_cast<double>(size));
    EXPECT_NEAR(static_cast<double>(mirrored ? sx : ex), static_cast<double>(x1), 1e-12 * static_cast<double>(size));
    EXPECT_NEAR(static_cast<double>(mirrored ? sy : ey), static_cast<double>(y1), 1e-12 * static_cast<double>(size));
  }
  SheetEllipse flat;
  EXPECT_FALSE(EllipseOfConjugates(3, 1, 6, 2, 0, 1, flat));  // parallel diameters: a segment
  EXPECT_FALSE(EllipseOfConjugates(0, 0, 0, 0, 0, 1, flat));  // a point
}

TEST(ShapesSummary, CountsByKindThenAWarningForEachThingNotDrawn) {
  PointSummary points{};
  points.points3D = 4;
  points.unscaledEntities = 3;  // told by the line of the point rule only
  ShapeSummary summary{};
  std::vector<std::string> lines = DxfSummaryLines(DxfRule::Shapes, points, summary);
  EXPECT_EQ(lines, (std::vector<std::string>{"Punti trasformati uno per uno (LINE, POINT, 3DFACE e simili): 4 (3-D: 4, 2-D: 0)",
                                             "Oggetti disegnati come li mostra la vista: nessuno"}));
  CountShape(EntityKind::Circle, summary);
  CountShape(EntityKind::Circle, summary);
  CountShape(EntityKind::Text, summary);
  CountShapeWarning(ShapeWarning::Copied, summary);
  CountShapeWarning(ShapeWarning::Thickness, summary);
  CountShapeWarning(ShapeWarning::Thickness, summary);
  CountShapeWarning(ShapeWarning::MtextTilted, summary);
  CountShapeWarning(ShapeWarning::MtextTilted, summary);
  lines = DxfSummaryLines(DxfRule::Shapes, points, summary);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Punti trasformati uno per uno (LINE, POINT, 3DFACE e simili): 4 (3-D: 4, 2-D: 0)",
                       "Oggetti disegnati come li mostra la vista: 3 (2 CIRCLE, 1 TEXT)",
                       "Attenzione: 1 oggetto 3DSOLID, REGION, BODY, SURFACE, proxy o sconosciuto copiato com'era: la "
                       "vista non lo disegna",
                       "Attenzione: 2 MTEXT inclinati fuori dal piano del foglio: in pianta appaiono come la vista li "
                       "deforma",
                       "Attenzione: 2 oggetti con spessore (codice 39): lo spessore non e' disegnato"}));
}

// --- The pass, on drawings built here ---

std::string Drawing(const std::vector<std::string>& entityLines) {
  std::vector<std::string> lines = {"  0", "SECTION", "  2", "ENTITIES"};
  lines.insert(lines.end(), entityLines.begin(), entityLines.end());
  for (const char* line : {"  0", "ENDSEC", "  0", "SECTION", "  2", "OBJECTS", "  0", "LAYOUT", " 10", "1.5", " 20",
                           "2.5", "  0", "ENDSEC", "  0", "EOF"}) {
    lines.push_back(line);
  }
  return JoinCrLf(lines);
}

class ShapesPass : public ShapesFixture {};

struct CurveCase {
  const char* name;
  std::vector<std::string> lines;  // the entity
  // Samples of the original in world coordinates, t from 0 to 1.
  Point3 (*sample)(Real t);
  bool closed;
};

Point3 CircleSample(Real t) {
  return {10 + 4 * std::cos(kTwoPi * t), -3 + 4 * std::sin(kTwoPi * t), 2};
}
const Point3 kTilt{0.3L, -0.5L, 0.8L};
Point3 TiltedArcSample(Real t) {
  // ARC of radius 6 about the OCS point (1, 2, 3), from 300 degrees to 40 degrees counter-clockwise.
  const Real a = (300 + 100 * t) * kDegreesToRadians;
  return FromObject(kTilt, {1 + 6 * std::cos(a), 2 + 6 * std::sin(a), 3});
}
Point3 DownArcSample(Real t) {
  // ARC of radius 2.5 about (-7, 4, -1) in the OCS of (0, 0, -1), from 30 to 250 degrees.
  const Real a = (30 + 220 * t) * kDegreesToRadians;
  return FromObject({0, 0, -1}, {-7 + 2.5L * std::cos(a), 4 + 2.5L * std::sin(a), -1});
}
Point3 EllipseSample(Real t) {
  // ELLIPSE about (5, -12, 1), major (8, 3, 0), ratio 0.4, parameters 0.3 to 5.0, extrusion (0, 0, 1).
  const Real p = 0.3L + 4.7L * t;
  const Point3 major{8, 3, 0};
  const Point3 minor{-3 * 0.4L, 8 * 0.4L, 0};
  return {5 + std::cos(p) * major.x + std::sin(p) * minor.x, -12 + std::cos(p) * major.y + std::sin(p) * minor.y,
          1};
}
Point3 DownEllipseSample(Real t) {
  // ELLIPSE about (0, 0, 3), major (0, 5, 1), extrusion (0, 0, -1) (minor along n x major), ratio 0.5, 1.0 to 2.5.
  const Real p = 1.0L + 1.5L * t;
  const Point3 major{0, 5, 1};
  const Point3 n{0, 0, -1};
  Point3 minor = Cross(n, major);
  const Real s = 0.5L * std::sqrt(Dot(major, major)) / std::sqrt(Dot(minor, minor));
  minor = {minor.x * s, minor.y * s, minor.z * s};
  return {std::cos(p) * major.x + std::sin(p) * minor.x, std::cos(p) * major.y + std::sin(p) * minor.y,
          3 + std::cos(p) * major.z + std::sin(p) * minor.z};
}

const CurveCase kCurves[] = {
    {"circle",
     {"  0", "CIRCLE", "  5", "2A", "330", "1F", "100", "AcDbEntity", "  8", "walls", " 62", "     3", "100",
      "AcDbCircle", " 10", "10", " 20", "-3", " 30", "2", " 40", "4"},
     CircleSample, true},
    {"arc in a tilted OCS, through 0 degrees",
     {"  0", "ARC", "  8", "0", " 10", "1", " 20", "2", " 30", "3", " 40", "6", "210", "0.3", "220", "-0.5", "230",
      "0.8", " 50", "300", " 51", "40"},
     TiltedArcSample, false},
    {"arc in the OCS of -z",
     {"  0", "ARC", "  8", "0", " 10", "-7", " 20", "4", " 30", "-1", " 40", "2.5", "210", "0", "220", "0", "230",
      "-1", " 50", "30", " 51", "250"},
     DownArcSample, false},
    {"elliptic arc",
     {"  0", "ELLIPSE", "  8", "0", " 10", "5", " 20", "-12", " 30", "1", " 11", "8", " 21", "3", " 31", "0", " 40",
      "0.4", " 41", "0.3", " 42", "5.0"},
     EllipseSample, false},
    {"elliptic arc with extrusion -z",
     {"  0", "ELLIPSE", "  8", "0", " 10", "0", " 20", "0", " 30", "3", " 11", "0", " 21", "5", " 31", "1", "210", "0",
      "220", "0", "230", "-1", " 40", "0.5", " 41", "1.0", " 42", "2.5"},
     DownEllipseSample, false},
};

TEST_P(ShapesPass, CurvesBecomeEllipsesThroughTheProjectedOriginal) {
  for (const CurveCase& c : kCurves) {
    SCOPED_TRACE(c.name);
    const std::vector<ParsedEntity> out = EntitiesOf(Transform(Drawing(c.lines), DxfRule::Shapes));
    ASSERT_EQ(out.size(), 1u);
    const ParsedEntity& e = out[0];
    ASSERT_EQ(e.type, "ELLIPSE");
    EXPECT_EQ(e.Value(210), 0);
    EXPECT_EQ(e.Value(220), 0);
    EXPECT_EQ(e.Value(230), 1);
    EXPECT_EQ(e.Value(31), 0);
    EXPECT_GT(e.Value(40), 0);
    EXPECT_LE(e.Value(40), 1);
    // The original, sampled densely and projected point by point.
    std::vector<std::pair<Real, Real>> projected;
    const int n = 20000;
    for (int i = 0; i <= n; ++i) {
      Real x, y;
      Project(c.sample(static_cast<Real>(i) / n), x, y);
      projected.emplace_back(x, y);
    }
    // The written centre carries the rounding of 6 decimals; chords of the samples are closer than that.
    const Real tolerance = 2e-6L;
    Real span = e.Value(42) - e.Value(41);
    if (span <= 0) span += kTwoPi;
    for (int i = 0; i <= 100; ++i) {
      Real x, y;
      EllipsePoint(e, e.Value(41) + span * i / 100, x, y);
      EXPECT_LT(DistanceToPolyline(x, y, projected), tolerance) << "written point " << i;
    }
    // The written entity's arc, sampled as densely, holds every projected sample.
    std::vector<std::pair<Real, Real>> written;
    for (int i = 0; i <= n; ++i) {
      Real x, y;
      EllipsePoint(e, e.Value(41) + span * i / n, x, y);
      written.emplace_back(x, y);
    }
    for (int i = 0; i <= n; i += 200) {
      EXPECT_LT(DistanceToPolyline(projected[i].first, projected[i].second, written), tolerance) << "sample " << i;
    }
  }
}

struct SpanCase {
  const char* name;
  std::vector<std::string> lines;  // the entity
  Real span;                       // of the written arc, counter-clockwise; 0 for the whole curve
};

// A curve whose parameters make a whole turn to within 1e-9, either side, is
// written whole, from 0 to 2 pi, however few digits its end was given with;
// an arc keeps its span to the rounding of the parameters' 16 digits, however
// near a whole turn or nothing.
TEST_P(ShapesPass, WholeCurvesStayWholeAndArcsKeepTheirSpan) {
  auto ellipse = [](const char* start, const char* end) {
    return std::vector<std::string>{"  0", "ELLIPSE", "  8", "0", " 10", "2", " 20", "-1", " 30", "0.5", " 11", "3",
                                    " 21", "1", " 31", "0", " 40", "0.6", " 41", start, " 42", end};
  };
  const SpanCase cases[] = {
      {"a turn less 1e-9", ellipse("0", "6.283185306179586476925"), 0},
      {"a turn and 1e-9", ellipse("0", "6.283185308179586476925"), 0},
      {"a turn to 12 digits, 4.1e-13 over", ellipse("0", "6.28318530718"), 0},
      {"a turn to the last digit", ellipse("0", "6.283185307179586476925"), 0},
      {"equal parameters", ellipse("1.0", "1.0"), 0},
      {"two turns less 1e-9, shifted", ellipse("-2", "10.566370613359172953851"), 0},
      {"a turn less 3e-9 is an arc", ellipse("0.5", "6.783185304179586476925"), kTwoPi - 3e-9L},
      {"an arc of 1e-8", ellipse("0.5", "0.50000001"), 1e-8L},
      {"a circle", {"  0", "CIRCLE", "  8", "0", " 10", "2", " 20", "-1", " 30", "0.5", " 40", "3"}, 0},
      {"an arc of 360 degrees", {"  0", "ARC", "  8", "0", " 10", "2", " 20", "-1", " 30", "0.5", " 40", "3", " 50",
                                 "0", " 51", "360"}, 0},
      {"an arc from 30 to 390 degrees", {"  0", "ARC", "  8", "0", " 10", "2", " 20", "-1", " 30", "0.5", " 40", "3",
                                         " 50", "30", " 51", "390"}, 0},
  };
  for (const SpanCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ParsedEntity> out = EntitiesOf(Transform(Drawing(c.lines), DxfRule::Shapes));
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].type, "ELLIPSE");
    const Real start = out[0].Value(41), end = out[0].Value(42);
    if (c.span == 0) {
      EXPECT_EQ(start, 0);
      EXPECT_NEAR(static_cast<double>(end), static_cast<double>(kTwoPi), 1e-15);
      continue;
    }
    Real span = std::fmod(end - start, kTwoPi);
    if (span < 0) span += kTwoPi;
    EXPECT_NEAR(static_cast<double>(span), static_cast<double>(c.span), 1e-14);
  }
}

TEST_P(ShapesPass, ConvertedCurveKeepsItsHandleAndCommonPairsAndItsCentreIsAPoint) {
  const std::vector<std::string> point = {"  0", "POINT", "  8", "0", " 10", "10", " 20", "-3", " 30", "2"};
  std::vector<std::string> lines = kCurves[0].lines;
  lines.insert(lines.end(), point.begin(), point.end());
  const std::vector<ParsedEntity> out = EntitiesOf(Transform(Drawing(lines), DxfRule::Shapes));
  ASSERT_EQ(out.size(), 2u);
  const ParsedEntity& ellipse = out[0];
  EXPECT_EQ(ellipse.Text(5), "2A");
  EXPECT_EQ(ellipse.Text(330), "1F");
  EXPECT_EQ(ellipse.Text(8), "walls");
  EXPECT_EQ(ellipse.Text(62), "     3");
  const std::vector<std::pair<int, std::string>> markers = {{100, "AcDbEntity"}, {100, "AcDbEllipse"}};
  std::vector<std::pair<int, std::string>> found;
  for (const auto& pair : ellipse.pairs) {
    if (pair.first == 100) found.push_back(pair);
  }
  EXPECT_EQ(found, markers);
  for (int code : {10, 20, 30}) EXPECT_EQ(ellipse.Text(code), out[1].Text(code)) << code;
}

// Kinds that the point rule draws in shape come out with its bytes; paper
// space, ENDSEC and what follows it as they were.
TEST_P(ShapesPass, KindsDrawnByThePointRuleKeepItsBytes) {
  const std::vector<std::string> asToday = {
      "  0", "LINE", "  8", "0", " 10", "1", " 20", "2", " 30", "3", " 11", "-4", " 21", "5.5", " 31", "1e2",
      "  0", "POINT", "8", "0", "10", "7", "20", "8", "30", "9",
      "  0", "3DFACE", "  8", "0", " 10", "0", " 20", "0", " 30", "0", " 11", "1", " 21", "0", " 31", "0", " 12", "1",
      " 22", "1", " 32", "1", " 13", "0", " 23", "1", " 33", "0",
      "  0", "POLYLINE", "  8", "0", " 66", "1", " 10", "0", " 20", "0", " 30", "0", " 70", "8",
      "  0", "VERTEX", "  8", "0", " 10", "1", " 20", "2", " 30", "3", " 70", "32",
      "  0", "VERTEX", "  8", "0", " 10", "4", " 20", "5", " 30", "6", " 70", "32",
      "  0", "SEQEND", "  8", "0",
      "  0", "LEADER", "  8", "0", " 71", "0", " 10", "1", " 20", "1", " 30", "0", " 10", "2", " 20", "3", " 30", "0",
      "  0", "MESH", "  8", "0", " 10", "1", " 20", "1", " 30", "1", " 10", "2", " 20", "2",
  };
  const std::string drawing = Drawing(asToday);
  const std::string shapes = Transform(drawing, DxfRule::Shapes);
  EXPECT_EQ(BeforeEndOfEntities(shapes), BeforeEndOfEntities(Transform(drawing, DxfRule::Points)));
  EXPECT_EQ(shapes.substr(BeforeEndOfEntities(shapes).size()), drawing.substr(BeforeEndOfEntities(drawing).size()));

  // The flag read by the value-line rule: its first token, any spelling of 1.
  for (const char* flag : {"     1", "1.0", " 1 paper"}) {
    const std::vector<std::string> paper = {"  0", "CIRCLE", "  8", "0", " 67", flag, " 10", "1", " 20", "2", " 30",
                                            "0",   " 40",    "3"};
    const std::string paperDrawing = Drawing(paper);
    EXPECT_EQ(Transform(paperDrawing, DxfRule::Shapes), paperDrawing) << flag;
  }
}

// Every fixture drawing made of kinds drawn by the point rule comes out as the point rule writes it.
TEST_P(ShapesPass, FixturesOfKindsDrawnByThePointRuleKeepTheirBytes) {
  for (const char* name : {"acm_f117.dxf", "generated/acm_f117_unpadded.dxf", "freecad_Square.dxf"}) {
    SCOPED_TRACE(name);
    const std::string bytes = ReadBytes(std::string(CLINAXIS_SOURCE_DIR) + "/tests/fixtures/dxf/" + name);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(BeforeEndOfEntities(Transform(bytes, DxfRule::Shapes)),
              BeforeEndOfEntities(Transform(bytes, DxfRule::Points)));
  }
}

struct LeaderCase {
  const char* name;
  std::vector<std::string> tables;  // the header's and tables' lines before the entities section
  std::vector<std::string> lines;
  Real length;                      // the arrow's length; 0: no arrow drawn, the bytes of the point rule
  Point3 normal;
  const char* warning;              // a text of the summary line that tells it, or nullptr
};

// A LEADER with an arrowhead is written by the point rule with the arrowhead
// turned off, followed by a SOLID: the closed filled triangle readers draw at
// its tip, as long as the arrow size of its style, its corners the
// projections of the original's; any other arrow is left to the reader, and told.
TEST_P(ShapesPass, LeadersDrawTheirArrowheadAsTheImageOfTheTriangle) {
  const std::vector<std::string> styles = {
      "  0", "SECTION", "  2", "HEADER", "  9", "$MEASUREMENT", " 70", "1", "  0", "ENDSEC",
      "  0", "SECTION", "  2", "TABLES", "  0", "TABLE", "  2", "DIMSTYLE", " 70", "3",
      "  0", "DIMSTYLE", "105", "2B", "  2", "Standard", " 70", "0",
      "  0", "DIMSTYLE", "105", "2C", "  2", "Notes", " 40", "2.0", " 41", "0.5",
      "  0", "DIMSTYLE", "105", "2D", "  2", "Dotted", " 41", "0.5", "341", "1A",
      "  0", "ENDTAB", "  0", "ENDSEC"};
  const auto leader = [](std::vector<std::string> own, std::vector<std::string> extended = {}) {
    std::vector<std::string> lines = {"  0", "LEADER", "  5", "4F", "330", "1F", "100", "AcDbEntity", "  8", "notes",
                                      "100", "AcDbLeader"};
    lines.insert(lines.end(), own.begin(), own.end());
    lines.insert(lines.end(), extended.begin(), extended.end());
    return lines;
  };
  const std::vector<std::string> flat = {" 10", "1", " 20", "1", " 30", "2", " 10", "4", " 20", "5", " 30", "2",
                                         " 10", "8", " 20", "5", " 30", "2"};
  // A plane of normal (0.3, -0.5, 0.8) through the origin: its first segment along (0.8, 0, -0.3) x 3.
  const std::vector<std::string> tilted = {"210", "0.3", "220", "-0.5", "230", "0.8", " 10", "0", " 20", "0",
                                           " 30", "0", " 10", "2.4", " 20", "0", " 30", "-0.9", " 10", "3",
                                           " 20", "1.2", " 30", "0.3"};
  const std::vector<std::string> override = {"1001", "ACAD", "1000", "DSTYLE", "1002", "{", "1070", "41",
                                             "1040", "0.25", "1070", "40", "1040", "3.0", "1002", "}"};
  std::vector<std::string> notes = {"  3", "Notes", " 71", "     1"};
  notes.insert(notes.end(), flat.begin(), flat.end());
  std::vector<std::string> named = {"  3", "notes"};
  named.insert(named.end(), flat.begin(), flat.end());
  std::vector<std::string> dotted = {"  3", "Dotted"};
  dotted.insert(dotted.end(), flat.begin(), flat.end());
  std::vector<std::string> off = {" 71", "0"};
  off.insert(off.end(), flat.begin(), flat.end());
  const LeaderCase cases[] = {
      {"no style: the imperial size", {}, leader(flat), 0.1875L, {0, 0, 1}, nullptr},
      {"a metric drawing, a style without a size", styles, leader(flat), 2.5L, {0, 0, 1}, nullptr},
      {"its style's size times its scale", styles, leader(notes), 1.0L, {0, 0, 1}, nullptr},
      {"the style named in other letters, the size overridden", styles, leader(named, override), 0.75L, {0, 0, 1},
       nullptr},
      {"in a tilted plane", {}, leader(tilted), 0.1875L, {0.3L, -0.5L, 0.8L}, nullptr},
      {"an arrow block: left to the reader", styles, leader(dotted), 0, {0, 0, 1}, "LEADER con una freccia"},
      {"no arrowhead", styles, leader(off), 0, {0, 0, 1}, nullptr},
  };
  for (const LeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string drawing = JoinCrLf(c.tables) + Drawing(c.lines);
    const std::string shapes = Transform(drawing, DxfRule::Shapes);
    std::string summary;
    for (const std::string& line : DxfSummaryLines(*work_)) summary += line + "\n";
    const std::string points = Transform(drawing, DxfRule::Points);
    if (c.warning != nullptr) {
      EXPECT_NE(summary.find(c.warning), std::string::npos) << summary;
    }
    if (c.length == 0) {
      EXPECT_EQ(BeforeEndOfEntities(shapes), BeforeEndOfEntities(points));
      continue;
    }
    EXPECT_NE(summary.find("1 LEADER"), std::string::npos) << summary;
    const std::vector<ParsedEntity> out = EntitiesOf(shapes);
    ASSERT_EQ(out.size(), 2u);
    ASSERT_EQ(out[0].type, "LEADER");
    ASSERT_EQ(out[1].type, "SOLID");
    // The leader: the point rule's but for its arrowhead, turned off; its handle kept.
    ParsedEntity expected = EntitiesOf(points)[0];
    auto at = std::find_if(expected.pairs.begin(), expected.pairs.end(), [](const auto& p) { return p.first == 71; });
    if (at != expected.pairs.end()) {
      at->second = "     0";
    } else {
      at = std::find_if(expected.pairs.begin(), expected.pairs.end(),
                        [](const auto& p) { return p.second == "AcDbLeader"; });
      expected.pairs.insert(at + 1, {71, "     0"});
    }
    EXPECT_EQ(out[0].pairs, expected.pairs);
    EXPECT_EQ(out[1].Text(5), "");
    EXPECT_EQ(out[1].Text(8), "notes");
    EXPECT_EQ(out[1].Text(330), "1F");
    // The triangle a reader draws (ezdxf's closed filled arrow): in the
    // leader's plane, (-size, h), (0, 0), (-size, -h) with h = size sin(18.924644 / 2
    // degrees), the last corner twice, turned so that it points from the second
    // vertex to the first, placed at the first; its plane's axes by the
    // arbitrary axis algorithm, its world points by FromObject.
    std::vector<Point3> vertices;
    const std::vector<ParsedEntity> original = EntitiesOf(drawing);
    for (const auto& [code, value] : original[0].pairs) {
      if (code == 10) vertices.push_back({std::strtold(value.c_str(), nullptr), 0, 0});
      if (code == 20) vertices.back().y = std::strtold(value.c_str(), nullptr);
      if (code == 30) vertices.back().z = std::strtold(value.c_str(), nullptr);
    }
    const Point3 ax = FromObject(c.normal, {1, 0, 0}), ay = FromObject(c.normal, {0, 1, 0}),
                 az = FromObject(c.normal, {0, 0, 1});
    const auto toPlane = [&](const Point3& p) { return Point3{Dot(p, ax), Dot(p, ay), Dot(p, az)}; };
    const Point3 tip = toPlane(vertices[0]), second = toPlane(vertices[1]);
    const Real turn = std::atan2(tip.y - second.y, tip.x - second.x);
    const Real h = c.length * std::sin(18.924644L / 2 * kDegreesToRadians);
    const Real shape[4][2] = {{-c.length, h}, {0, 0}, {-c.length, -h}, {-c.length, -h}};
    Point3 corners[4];
    for (int k = 0; k < 4; ++k) {
      const Real x = shape[k][0] * std::cos(turn) - shape[k][1] * std::sin(turn);
      const Real y = shape[k][0] * std::sin(turn) + shape[k][1] * std::cos(turn);
      corners[k] = FromObject(c.normal, {tip.x + x, tip.y + y, tip.z});
    }
    for (int k = 0; k < 4; ++k) {
      Real x, y;
      Project(corners[k], x, y);
      EXPECT_NEAR(out[1].Value(10 + k), x, 1e-6L) << k;
      EXPECT_NEAR(out[1].Value(20 + k), y, 1e-6L) << k;
    }
  }
}

struct TextCase {
  const char* name;
  std::vector<std::string> lines;
  Point3 extrusion;
  bool invisible = false;
};

// The frame points of a text as the fidelity judge defines them, in world
// coordinates: the insertion point, the end of the baseline, the top of the
// first character's box, and the alignment point when it is aligned.
std::vector<Point3> TextFrame(const ParsedEntity& e, const Point3& extrusion) {
  const Real h = e.Value(40), w = e.Value(41, 1), th = e.Value(50) * kDegreesToRadians;
  const Real ob = e.Value(51) * kDegreesToRadians;
  const int flags = static_cast<int>(e.Value(71));
  const Real sx = flags & 2 ? -1 : 1, sy = flags & 4 ? -1 : 1;
  const Point3 p0{e.Value(10), e.Value(20), e.Value(30)};
  const Point3 d{std::cos(th), std::sin(th), 0}, n{-std::sin(th), std::cos(th), 0};
  std::vector<Point3> frame = {p0,
                               {p0.x + sx * h * w * d.x, p0.y + sx * h * w * d.y, p0.z},
                               {p0.x + sy * h * n.x + sx * h * std::tan(ob) * d.x,
                                p0.y + sy * h * n.y + sx * h * std::tan(ob) * d.y, p0.z}};
  if ((e.Value(72) != 0 || e.Value(e.type == "TEXT" ? 73 : 74) != 0) && e.Has(11)) {
    frame.push_back({e.Value(11), e.Value(21), e.Value(31)});
  }
  for (Point3& p : frame) p = FromObject(extrusion, p);
  return frame;
}

TEST_P(ShapesPass, TextsBecomeTextsWhoseFrameIsTheImageOfTheOriginal) {
  const TextCase cases[] = {
      {"plain", {"  0", "TEXT", "  8", "0", " 10", "2", " 20", "3", " 30", "1", " 40", "2.5", "  1", "abc"}, {0, 0, 1}},
      {"turned, narrow and slanted",
       {"  0", "TEXT", "  8", "0", " 10", "-4", " 20", "6", " 30", "0", " 40", "1.5", "  1", "abc", " 50", "35", " 41",
        "0.7", " 51", "15"},
       {0, 0, 1}},
      {"backward and upside down",
       {"  0", "TEXT", "  8", "0", " 10", "1", " 20", "1", " 30", "1", " 40", "1", "  1", "abc", " 71", "     6", " 51",
        "-10"},
       {0, 0, 1}},
      {"aligned in a tilted OCS",
       {"  0", "TEXT", "  8", "0", " 10", "3", " 20", "3", " 30", "3", " 40", "1.2", "  1", "abc", " 72", "     1",
        " 11", "5", " 21", "4", " 31", "3", "210", "0.4", "220", "0.2", "230", "0.9", " 73", "     2"},
       {0.4L, 0.2L, 0.9L}},
      {"attribute in the OCS of -z, invisible",
       {"  0", "ATTRIB", "  8", "0", " 10", "7", " 20", "-2", " 30", "4", " 40", "0.8", "  1", "value", "  2", "TAG",
        " 70", "     1", " 50", "80", "210", "0", "220", "0", "230", "-1"},
       {0, 0, -1},
       true},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ParsedEntity> original = EntitiesOf(Drawing(c.lines));
    const std::vector<ParsedEntity> out = EntitiesOf(Transform(Drawing(c.lines), DxfRule::Shapes));
    ASSERT_EQ(out.size(), 1u);
    const ParsedEntity& e = out[0];
    ASSERT_EQ(e.type, "TEXT");
    EXPECT_EQ(e.Value(230), 1);
    EXPECT_EQ(e.Text(1), original[0].Text(1));
    EXPECT_EQ(e.Has(60), c.invisible);
    const std::vector<Point3> want = TextFrame(original[0], c.extrusion);
    const std::vector<Point3> got = TextFrame(e, {0, 0, 1});
    ASSERT_EQ(got.size(), want.size());
    Real x0, y0;
    Project(want[0], x0, y0);
    EXPECT_NEAR(static_cast<double>(got[0].x), static_cast<double>(x0), 6e-7);
    EXPECT_NEAR(static_cast<double>(got[0].y), static_cast<double>(y0), 6e-7);
    // The frame's vectors: the image of the original's, to 1e-9 of the text's size.
    for (std::size_t i = 1; i < want.size(); ++i) {
      Real x, y;
      Project(want[i], x, y);
      EXPECT_NEAR(static_cast<double>(got[i].x - got[0].x), static_cast<double>(x - x0), i == 3 ? 1.2e-6 : 1e-9) << i;
      EXPECT_NEAR(static_cast<double>(got[i].y - got[0].y), static_cast<double>(y - y0), i == 3 ? 1.2e-6 : 1e-9) << i;
    }
  }
}

struct MtextCase {
  const char* name;
  std::vector<std::string> lines;
  Point3 extrusion;
  int similar;  // 1: the view keeps its frame similar in every view, 0: never, -1: as the view has it
};

// The frame points of an MTEXT as the fidelity judge defines them, in world
// coordinates: P0, P0 + h d, P0 + h u, with d the direction (11, 21, 31) made
// perpendicular to the extrusion n, or the rotation (50) in the OCS, and u = n x d.
std::vector<Point3> MtextFrame(const ParsedEntity& e) {
  Point3 n{e.Value(210, 0), e.Value(220, 0), e.Value(230, 1)};
  const Real ln = std::sqrt(Dot(n, n));
  n = {n.x / ln, n.y / ln, n.z / ln};
  Point3 d{e.Value(11), e.Value(21), e.Value(31)};
  const Real along = Dot(d, n);
  d = {d.x - along * n.x, d.y - along * n.y, d.z - along * n.z};
  Real ld = std::sqrt(Dot(d, d));
  if (!e.Has(11) || ld <= 1e-12L) {
    const Real th = e.Value(50) * kDegreesToRadians;
    d = FromObject(n, {std::cos(th), std::sin(th), 0});
    ld = std::sqrt(Dot(d, d));
  }
  d = {d.x / ld, d.y / ld, d.z / ld};
  const Point3 u = Cross(n, d);
  const Real h = e.Value(40);
  const Point3 p0{e.Value(10), e.Value(20), e.Value(30)};
  return {p0, {p0.x + h * d.x, p0.y + h * d.y, p0.z + h * d.z}, {p0.x + h * u.x, p0.y + h * u.y, p0.z + h * u.z}};
}

// An MTEXT's plan view is the image of its frame: in the sheet plane when
// that image is a similarity, else tilted out of it, its direction and
// extrusion world vectors, its height and reference width those of the
// tilted frame, seen from behind when the view mirrors it.
TEST_P(ShapesPass, MtextsShowTheImageOfTheirFrameInPlan) {
  const Plane& plane = view_->drawing.constructionPlane;
  std::ostringstream na, nb, nc;
  na.precision(21), nb.precision(21), nc.precision(21);
  na << plane.a, nb << plane.b, nc << plane.c;
  const MtextCase cases[] = {
      {"in the world's plane, its direction given",
       {"  0", "MTEXT", "  8", "0", " 10", "2", " 20", "3", " 30", "1", " 40", "2.5", " 41", "10", "  1", "abc", " 11",
        "0.6", " 21", "0.8", " 31", "0"},
       {0, 0, 1},
       -1},
      {"turned in a tilted OCS",
       {"  0", "MTEXT", "  8", "0", " 10", "-4", " 20", "6", " 30", "2", " 40", "1.5", "  1", "abc", " 50", "30",
        "210", "0.4", "220", "0.2", "230", "0.9"},
       {0.4L, 0.2L, 0.9L},
       -1},
      {"its direction given out of its tilted plane, the rotation beside it",
       {"  0", "MTEXT", "  8", "0", " 10", "7", " 20", "-2", " 30", "4", " 40", "0.8", "  1", "abc", "210", "-0.3",
        "220", "0.7", "230", "0.5", " 11", "1", " 21", "2", " 31", "0.5", " 50", "75"},
       {-0.3L, 0.7L, 0.5L},
       -1},
      {"mirrored: the OCS of -z",
       {"  0", "MTEXT", "  8", "0", " 10", "1", " 20", "1", " 30", "1", " 40", "1", "  1", "abc", " 50", "20", "210",
        "0", "220", "0", "230", "-1"},
       {0, 0, -1},
       0},
      {"parallel to the construction plane",
       {"  0", "MTEXT", "  8", "0", " 10", "30", " 20", "-20", " 30", "10", " 40", "2", "  1", "abc", " 50", "10",
        "210", na.str(), "220", nb.str(), "230", nc.str()},
       {plane.a, plane.b, plane.c},
       1},
  };
  for (const MtextCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ParsedEntity> original = EntitiesOf(Drawing(c.lines));
    const std::vector<ParsedEntity> out = EntitiesOf(Transform(Drawing(c.lines), DxfRule::Shapes));
    ASSERT_EQ(out.size(), 1u);
    const ParsedEntity& e = out[0];
    ASSERT_EQ(e.type, "MTEXT");
    EXPECT_EQ(e.Text(1), "abc");
    EXPECT_FALSE(e.Has(50));
    // The image of the original frame, by the point procedure.
    const std::vector<Point3> want = MtextFrame(original[0]);
    Real x[3], y[3];
    for (int i = 0; i < 3; ++i) Project(want[i], x[i], y[i]);
    const Real bx = x[1] - x[0], by = y[1] - y[0], cx = x[2] - x[0], cy = y[2] - y[0];
    const Real bb = bx * bx + by * by, cc = cx * cx + cy * cy, turn = bx * cy - by * cx;
    const bool similar = turn > 0 && std::fabs(bb - cc) <= 1e-12L * (bb + cc) &&
                         std::fabs(bx * cx + by * cy) <= 1e-12L * std::sqrt(bb * cc);
    if (c.similar >= 0) {
      EXPECT_EQ(similar, c.similar == 1);
    }
    // Its plan view.
    const std::vector<Point3> got = MtextFrame(e);
    EXPECT_NEAR(static_cast<double>(got[0].x), static_cast<double>(x[0]), 6e-7);
    EXPECT_NEAR(static_cast<double>(got[0].y), static_cast<double>(y[0]), 6e-7);
    for (int i = 1; i < 3; ++i) {
      EXPECT_NEAR(static_cast<double>(got[i].x - got[0].x), static_cast<double>(x[i] - x[0]), 1e-9) << i;
      EXPECT_NEAR(static_cast<double>(got[i].y - got[0].y), static_cast<double>(y[i] - y[0]), 1e-9) << i;
    }
    const long long tilted = work_->shapes.summary.warnings[static_cast<std::size_t>(ShapeWarning::MtextTilted)];
    EXPECT_EQ(tilted, similar ? 0 : 1);
    if (similar) {
      EXPECT_EQ(e.Value(230), 1);
      EXPECT_EQ(e.Value(31), 0);
    } else {
      // The extrusion a unit vector whose z has the sign of the image's turn; the direction perpendicular to it.
      const Point3 n{e.Value(210), e.Value(220), e.Value(230)};
      const Point3 d{e.Value(11), e.Value(21), e.Value(31)};
      EXPECT_NEAR(static_cast<double>(Dot(n, n)), 1.0, 1e-14);
      EXPECT_NEAR(static_cast<double>(Dot(d, d)), 1.0, 1e-14);
      EXPECT_NEAR(static_cast<double>(Dot(n, d)), 0.0, 1e-14);
      EXPECT_EQ(n.z > 0, turn > 0);
    }
    // The reference width stretches as the height.
    if (original[0].Has(41)) {
      EXPECT_NEAR(static_cast<double>(e.Value(41) / e.Value(40)),
                  static_cast<double>(original[0].Value(41) / original[0].Value(40)), 1e-12);
    }
  }

  // An MTEXT along the projection direction is seen edge on: its frame
  // collapses, and it stays upright in the sheet plane, told as sheared.
  const Point3 at{5, 5, 5};
  Real jacobian[2][3];
  SheetJacobian(view_->projection, at, jacobian);
  const Point3 along = Cross({jacobian[0][0], jacobian[0][1], jacobian[0][2]},
                             {jacobian[1][0], jacobian[1][1], jacobian[1][2]});
  const Point3 normal = Cross(along, Point3{0, 0, 1});
  std::vector<std::string> lines = {"  0", "MTEXT", "  8", "0", " 10", "5", " 20", "5", " 30", "5", " 40", "1",
                                    "  1", "abc"};
  for (const auto& [code, value] : std::vector<std::pair<const char*, Real>>{
           {" 11", along.x}, {" 21", along.y}, {" 31", along.z}, {"210", normal.x}, {"220", normal.y},
           {"230", normal.z}}) {
    std::ostringstream text;
    text.precision(21);
    text << value;
    lines.push_back(code);
    lines.push_back(text.str());
  }
  const std::vector<ParsedEntity> out = EntitiesOf(Transform(Drawing(lines), DxfRule::Shapes));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].Value(230), 1);
  EXPECT_EQ(work_->shapes.summary.warnings[static_cast<std::size_t>(ShapeWarning::MtextShear)], 1);
  EXPECT_EQ(work_->shapes.summary.warnings[static_cast<std::size_t>(ShapeWarning::MtextTilted)], 0);
}

struct BadEntityCase {
  const char* name;
  std::vector<std::string> lines;
  bool copied;          // as it was, else by the point rule
  const char* warning;  // a text of the summary line that tells it
};

// An entity without the codes it needs is written by the point rule, one of
// a kind the view cannot draw as it was; the summary tells each.
TEST_P(ShapesPass, EntitiesItCannotDrawAreCopiedAndTold) {
  const BadEntityCase cases[] = {
      {"a circle without its radius", {"  0", "CIRCLE", "  8", "0", " 10", "1", " 20", "2", " 30", "3"}, false,
       "senza i codici"},
      {"an arc without its angles", {"  0", "ARC", "  8", "0", " 10", "1", " 20", "2", " 30", "3", " 40", "1"}, false,
       "senza i codici"},
      {"an ellipse without its axis", {"  0", "ELLIPSE", "  8", "0", " 10", "1", " 20", "2", " 30", "3", " 40", "0.5"},
       false, "senza i codici"},
      {"a text without its height", {"  0", "TEXT", "  8", "0", " 10", "1", " 20", "2", " 30", "3", "  1", "x"}, false,
       "senza i codici"},
      {"an image without its vectors", {"  0", "IMAGE", "  8", "0", " 10", "1", " 20", "2", " 30", "3"}, false,
       "senza i codici"},
      {"a polyline without vertices", {"  0", "LWPOLYLINE", "  8", "0", " 90", "0", " 70", "0"}, false,
       "senza i codici"},
      {"a solid body", {"  0", "3DSOLID", "  8", "0", "  1", "ACIS data", " 10", "1", " 20", "2", " 30", "3"}, true,
       "3DSOLID"},
      {"a kind of its own", {"  0", "ACME_GADGET", "  8", "0", " 10", "1", " 20", "2", " 30", "3"}, true,
       "sconosciut"},
      // Its glyphs are the reader's: its points move, and the warning names its kind.
      {"a shape of a shape file", {"  0", "SHAPE", "  8", "0", " 10", "1", " 20", "2", " 30", "3", " 40", "1", "  2", "X"},
       false, "1 oggetto SHAPE ha solo i punti trasformati"},
  };
  for (const BadEntityCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string drawing = Drawing(c.lines);
    const std::string shapes = Transform(drawing, DxfRule::Shapes);
    const std::string summary = Summary();
    EXPECT_NE(summary.find(c.warning), std::string::npos) << summary;
    const std::string expected = c.copied ? drawing : Transform(drawing, DxfRule::Points);
    EXPECT_EQ(BeforeEndOfEntities(shapes), BeforeEndOfEntities(expected));
  }
}

// Entities too large to hold (here past a limit of 4 KB, or with a value
// line past its room), between two circles: each written as it streams, by
// the point rule, byte for byte as without --shapes (paper space and a kind
// the view cannot draw as they were), and told; the circles around it drawn
// as ellipses, and the extents hold its points as written.
TEST_P(ShapesPass, EntitiesTooLargeToHoldAreWrittenAsTheyStreamByThePointRule) {
  struct LargeCase {
    const char* name;
    std::vector<std::string> lines;
    bool copied;
    const char* warning;
  };
  const auto repeat = [](int n, const std::function<std::vector<std::string>(int)>& lines) {
    std::vector<std::string> all;
    for (int i = 0; i < n; ++i) {
      const std::vector<std::string> some = lines(i);
      all.insert(all.end(), some.begin(), some.end());
    }
    return all;
  };
  const auto number = [](int i, int scale) { return std::to_string(i % 17) + "." + std::to_string(i * scale % 1000); };
  const auto join = [](std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  const std::string longText(100000, 'x');
  const LargeCase cases[] = {
      {"a bulged LWPOLYLINE",
       join({{"  0", "LWPOLYLINE", "  5", "A1", "  8", "0", " 90", "200", " 70", "1"},
             repeat(200, [&](int i) { return std::vector<std::string>{" 10", number(i, 7), " 20", number(i, 13),
                                                                       " 42", i % 3 == 0 ? "0.5" : "0"}; })}),
       false, "1 oggetto oltre il limite"},
      {"a HATCH of many edges",
       join({{"  0", "HATCH", "  8", "0", " 10", "0", " 20", "0", " 30", "1.5", "  2", "SOLID", " 70", "1", " 71", "0",
              " 91", "1", " 92", "1", " 93", "100"},
             repeat(100, [&](int i) { return std::vector<std::string>{" 72", "1", " 10", number(i, 3), " 20", number(i, 5),
                                                                       " 11", number(i + 1, 3), " 21", number(i + 1, 5)}; }),
             {" 97", "0", " 75", "1", " 76", "1", " 98", "0"}}),
       false, "1 oggetto oltre il limite"},
      {"a 2-D POLYLINE of many vertices",
       join({{"  0", "POLYLINE", "  8", "0", " 66", "1", " 10", "0", " 20", "0", " 30", "2", " 70", "0"},
             repeat(60, [&](int i) { return std::vector<std::string>{"  0", "VERTEX", "  8", "0", " 10", number(i, 7),
                                                                      " 20", number(i, 11), " 30", "2", " 42", "0.25"}; }),
             {"  0", "SEQEND", "  8", "0"}}),
       false, "1 oggetto oltre il limite"},
      {"a SPLINE of many control points",
       join({{"  0", "SPLINE", "  8", "0", " 70", "8", " 71", "3", " 72", "84", " 73", "80"},
             repeat(84, [&](int i) { return std::vector<std::string>{" 40", std::to_string(std::min(std::max(i - 3, 0), 77))}; }),
             repeat(80, [&](int i) { return std::vector<std::string>{" 10", number(i, 3), " 20", number(i, 7), " 30",
                                                                      number(i, 11)}; })}),
       false, "1 oggetto oltre il limite"},
      {"a TEXT whose value is too long to hold",
       {"  0", "TEXT", "  8", "0", " 10", "1", " 20", "2", " 30", "3", " 40", "1.5", "  1", longText, " 50", "30"}, false,
       "1 oggetto oltre il limite"},
      {"a CIRCLE whose centre's x is too long to hold",
       {"  0", "CIRCLE", "  8", "0", " 10", "1." + std::string(70000, '0'), " 20", "2", " 30", "3", " 40", "1"}, false,
       "1 oggetto oltre il limite"},
      {"an INSERT of many ATTRIBs",
       join({{"  0", "INSERT", "  8", "0", " 66", "1", "  2", "NOWHERE", " 10", "1", " 20", "2", " 30", "3"},
             repeat(40, [&](int i) { return std::vector<std::string>{"  0", "ATTRIB", "  8", "0", " 10", number(i, 3), " 20",
                                                                      "1", " 30", "0", " 40", "1", "  1", "v", "  2", "T"}; }),
             {"  0", "SEQEND", "  8", "0"}}),
       false, "1 oggetto oltre il limite"},
      {"an LWPOLYLINE in paper space",
       join({{"  0", "LWPOLYLINE", "  8", "0", " 67", "1", " 90", "200", " 70", "0"},
             repeat(200, [&](int i) { return std::vector<std::string>{" 10", number(i, 7), " 20", number(i, 13)}; })}),
       true, "Oggetti disegnati come li mostra la vista: 2 (2 CIRCLE)\n"},
      {"a solid body", join({{"  0", "3DSOLID", "  8", "0"}, repeat(300, [&](int i) {
                                return std::vector<std::string>{"  1", "ACIS data " + std::to_string(i)}; })}),
       true, "1 oggetto 3DSOLID"},
      {"an entity whose type is too long to hold", {"  0", std::string(70000, 'Q'), " 10", "1", " 20", "2"}, true,
       "1 oggetto 3DSOLID, REGION, BODY, SURFACE, proxy o sconosciuto"},
  };
  work_->shapes.entityLimit = 4096;
  const std::vector<std::string> header = {"  0", "SECTION", "  2", "HEADER", "  9", "$EXTMIN", " 10", "0", " 20", "0",
                                           " 30", "0", "  9", "$EXTMAX", " 10", "0", " 20", "0", " 30", "0", "  0", "ENDSEC"};
  for (const LargeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> circle = {"  0", "CIRCLE", "  8", "0", " 10", "1", " 20", "2", " 30", "3", " 40", "1"};
    const std::vector<std::string> far = {"  0", "CIRCLE", "  8", "0", " 10", "-200", " 20", "-200", " 30", "0", " 40", "50"};
    std::vector<std::string> lines = join({header, {"  0", "SECTION", "  2", "ENTITIES"}, far, c.lines, circle,
                                           {"  0", "ENDSEC", "  0", "EOF"}});
    const std::string drawing = JoinCrLf(lines);
    const std::string shapes = Transform(drawing, DxfRule::Shapes);
    const std::string summary = Summary();
    EXPECT_NE(summary.find(c.warning), std::string::npos) << summary;
    const std::string start = "  0\r\n" + c.lines[1].substr(0, 100);
    const std::string expected = c.copied ? drawing : Transform(drawing, DxfRule::Points);
    // Past the circle before it, which the point rule leaves a CIRCLE.
    const std::size_t from = shapes.find(start), expectedFrom = expected.find(start, expected.find("CIRCLE") + 1);
    ASSERT_NE(from, std::string::npos);
    const std::size_t to = shapes.find("  0\r\nELLIPSE", from),
                      expectedTo = expected.find("  0\r\nCIRCLE", expectedFrom + 1);
    EXPECT_TRUE(shapes.substr(from, to - from) == expected.substr(expectedFrom, expectedTo - expectedFrom));
    EXPECT_LT(shapes.find("  0\r\nELLIPSE"), from) << "the circle before it drawn";
    EXPECT_NE(to, std::string::npos) << "the circle after it drawn";
    // The ellipses around it lie within the extents, by their reach; and
    // every point it was written with.
    const std::vector<std::string> out = SplitLines(shapes);
    const Real least[2] = {std::stold(out[7]), std::stold(out[9])}, greatest[2] = {std::stold(out[15]), std::stold(out[17])};
    for (const ParsedEntity& e : OfType(EntitiesOf(shapes), "ELLIPSE")) {
      const Real mx = e.Value(11), my = e.Value(21), ratio = e.Value(40);
      const Real reach[2] = {std::hypot(mx, ratio * my), std::hypot(my, ratio * mx)};
      for (int axis = 0; axis < 2; ++axis) {
        const Real centre = e.Value(axis == 0 ? 10 : 20);
        EXPECT_LE(least[axis], centre - reach[axis] + 1e-6L) << axis;
        EXPECT_GE(greatest[axis], centre + reach[axis] - 1e-6L) << axis;
      }
    }
    if (c.copied) continue;
    for (std::size_t i = 0; i + 3 < out.size(); i += 2) {
      if (out[i] != " 10" || out[i + 2] != " 20" || out[i + 1].size() > 40) continue;
      const Real x = std::stold(out[i + 1]), y = std::stold(out[i + 3]);
      EXPECT_TRUE(least[0] <= x && x <= greatest[0] && least[1] <= y && y <= greatest[1]) << "line " << i + 2;
    }
  }
  work_->shapes.entityLimit = 0;
}

// An XLINE or a RAY is the line through the image of its base point along
// the image of its direction: every projected point of the original lies on
// it. Neither counts in the extents, which bound the LINE beside it.
TEST_P(ShapesPass, InfiniteLinesAreTheImagesOfTheirLinesAndLeaveTheExtents) {
  const Point3 base{5000, 5000, 3}, direction{0.48L, 0.64L, 0.6L};
  for (const char* type : {"XLINE", "RAY"}) {
    SCOPED_TRACE(type);
    const std::vector<std::string> header = {"  0", "SECTION", "  2", "HEADER", "  9", "$EXTMIN", " 10", "0", " 20", "0",
                                             " 30", "0", "  9", "$EXTMAX", " 10", "1", " 20", "1", " 30", "0",
                                             "  0", "ENDSEC"};
    const std::vector<std::string> entities = {
        "  0", "LINE", "  8", "0", " 10", "0", " 20", "0", " 30", "0", " 11", "1", " 21", "1", " 31", "0",
        "  0", type, "  8", "0", " 10", "5000", " 20", "5000", " 30", "3", " 11", "0.48", " 21", "0.64", " 31", "0.6"};
    std::vector<std::string> lines = header;
    const std::string body = Drawing(entities);
    const std::string out = Transform(JoinCrLf(lines) + "\r\n" + body);
    const std::vector<ParsedEntity> written = EntitiesOf(out);
    ASSERT_EQ(written.size(), 2u);
    const ParsedEntity& e = written[1];
    ASSERT_EQ(e.type, type);
    const Real ux = e.Value(11), uy = e.Value(21);
    EXPECT_NEAR(static_cast<double>(std::hypot(ux, uy)), 1.0, 1e-15);
    EXPECT_EQ(e.Value(31), 0);
    for (const Real t : {-2000.0L, 0.0L, 1.0L, 700.0L}) {
      Real x, y;
      Project({base.x + t * direction.x, base.y + t * direction.y, base.z + t * direction.z}, x, y);
      // The distance from the written line, across its direction.
      const Real across = (x - e.Value(10)) * -uy + (y - e.Value(20)) * ux;
      EXPECT_LT(std::fabs(across), 2e-6L * (1 + std::fabs(t))) << "t " << t;
    }
    // The extents: the LINE's two points alone.
    Real x0, y0, x1, y1;
    Project({0, 0, 0}, x0, y0);
    Project({1, 1, 0}, x1, y1);
    const std::string summary = Summary();
    std::string counted = "1 ";
    counted.append(type);
    EXPECT_NE(summary.find(counted), std::string::npos) << summary;
    const std::size_t at = out.find("$EXTMAX");
    ASSERT_NE(at, std::string::npos);
    const std::vector<std::string> after = SplitLines(out.substr(at));
    EXPECT_LT(std::fabs(std::strtold(after[2].c_str(), nullptr) - std::fmax(x0, x1)), 1e-5L);
    EXPECT_LT(std::fabs(std::strtold(after[4].c_str(), nullptr) - std::fmax(y0, y1)), 1e-5L);
  }
}

// --- Curves far from the centre of the drawing, or large ---

// The exact configuration a picture is drawn with when the search does not
// fit it, from the start of answer N.
Configuration ExactConfigurationOf(Real zy, Real zx, Real lx, Real ly, Real lz) {
  static ProjectionModel model{};
  const Real start[5] = {0, 45, 45, 45, 45};
  SetUpModel(zy * kDegreesToRadians, zx * kDegreesToRadians, lx, ly, lz, start, model);
  static ExactConfigurations exact{};
  FindExactConfigurations(model.targetFigure, exact);
  const Real* p = exact.candidate[ChooseExactConfiguration(model, model.parameters, exact)].value;
  return Configuration{p[1], p[2], p[3], p[4], p[5]};
}

// A thin picture, whose projection meets its plane at 3 degrees, and a
// picture the search leaves at 0.1 %.
const Configuration kFarViews[] = {ExactConfigurationOf(175, 178, 1, 1, 1), ExactConfigurationOf(120, 120, 10, 1, 1)};

class FarCurves : public ShapesFixture {};

struct FarCurveCase {
  const char* name;
  Point3 centre;  // object coordinates
  Real radius;
  Real start, end;  // degrees; a CIRCLE when both are 0
  Point3 normal;
};

// The sheet distance from a point to the arc of a written ELLIPSE: by its
// implicit equation in the frame of its axes to first order, or to the
// nearer end from beyond its span.
Real DistanceToWrittenArc(const ParsedEntity& e, Real x, Real y) {
  const Real cx = e.Value(10), cy = e.Value(20), ax = e.Value(11), ay = e.Value(21), ratio = e.Value(40);
  const Real bx = -ratio * ay, by = ratio * ax;
  const Real qx = x - cx, qy = y - cy;
  const Real a2 = ax * ax + ay * ay, b2 = bx * bx + by * by;
  const Real alpha = (qx * ax + qy * ay) / a2, beta = (qx * bx + qy * by) / b2;
  const Real start = e.Value(41), end = e.Value(42);
  Real span = std::fmod(end - start, kTwoPi);
  if (span <= 0) span += kTwoPi;
  Real along = std::fmod(std::atan2(beta, alpha) - start, kTwoPi);
  if (along < 0) along += kTwoPi;
  if (along > span) {
    Real x0, y0, x1, y1;
    EllipsePoint(e, start, x0, y0);
    EllipsePoint(e, end, x1, y1);
    return std::fmin(std::hypot(x - x0, y - y0), std::hypot(x - x1, y - y1));
  }
  const Real gx = 2 * (alpha * ax / a2 + beta * bx / b2), gy = 2 * (alpha * ay / a2 + beta * by / b2);
  return std::fabs(alpha * alpha + beta * beta - 1) / std::hypot(gx, gy);
}

// Circles and arcs of radius 10 to 10^4, about centres near the origin and
// far from it, and arcs far from their centres: each written ELLIPSE holds
// every sample of the original, taken in 3-D and projected by the point
// procedure, and every point along the written arc lies on the projected
// original, to the rounding of the written centre's 6 decimals and 1e-9 of
// the curve's size. The linear part of the view at the centre misses such a
// curve by up to (radius x its reach from the centre) / 1e10, and more on a
// thin picture: 0.23 at radius 10^4.
TEST_P(FarCurves, EllipseIsTheImageOfTheOriginalWhereverItLies) {
  const Point3 up{0, 0, 1}, tilted{0.3L, -0.5L, 0.8L}, side{1, 0, 0}, down{0, 0, -1};
  const FarCurveCase cases[] = {
      {"circle of radius 10 near the origin", {1, 2, 3}, 10, 0, 0, up},
      {"tilted circle of radius 100", {-40, 25, 10}, 100, 0, 0, tilted},
      {"circle of radius 1000 far from the origin", {3000, -2000, 500}, 1000, 0, 0, side},
      {"circle of radius 10^4 about the origin", {0, 0, 0}, 1e4L, 0, 0, up},
      {"tilted circle of radius 10^4 far from the origin", {2e4L, 1e4L, -5e3L}, 1e4L, 0, 0, tilted},
      {"arc of radius 10 far from the origin", {5000, 5000, 0}, 10, 30, 120, up},
      {"arc of 0.19 degrees at the origin, its centre 1473.7 away", {-1473.7L, 0, 0}, 1473.7L, -0.095L, 0.095L, up},
      {"arc of radius 10^4 at the origin, its centre away", {0, -1e4L, 0}, 1e4L, 85, 95, up},
      {"arc of radius 1000 a hair short of a turn", {100, 200, 0}, 1000, 10, 369.99L, tilted},
      {"arc of radius 100 across 0 degrees, normal down", {60, -30, 5}, 100, 300, 60, down},
  };
  for (const FarCurveCase& c : cases) {
    SCOPED_TRACE(c.name);
    const bool circle = c.start == 0 && c.end == 0;
    std::vector<std::string> lines = {"  0", circle ? "CIRCLE" : "ARC", "  8", "0"};
    auto add = [&lines](const char* code, Real value) {
      std::ostringstream text;
      text.precision(21);
      text << value;
      lines.push_back(code);
      lines.push_back(text.str());
    };
    add(" 10", c.centre.x);
    add(" 20", c.centre.y);
    add(" 30", c.centre.z);
    add(" 40", c.radius);
    add("210", c.normal.x);
    add("220", c.normal.y);
    add("230", c.normal.z);
    if (!circle) {
      add(" 50", c.start);
      add(" 51", c.end);
    }
    const std::vector<ParsedEntity> out = EntitiesOf(Transform(Drawing(lines), DxfRule::Shapes));
    ASSERT_EQ(out.size(), 1u);
    const ParsedEntity& e = out[0];
    ASSERT_EQ(e.type, "ELLIPSE");

    // The original's points, from its angles (radians) in its object coordinates.
    Real sweep = circle ? kTwoPi : std::fmod(c.end - c.start, 360.0L) * kDegreesToRadians;
    if (sweep <= 0) sweep += kTwoPi;
    const Real from = circle ? 0 : c.start * kDegreesToRadians;
    auto original = [&](Real t, Real& x, Real& y) {
      const Real a = from + sweep * t;
      Project(FromObject(c.normal, {c.centre.x + c.radius * std::cos(a), c.centre.y + c.radius * std::sin(a),
                                    c.centre.z}),
              x, y);
    };
    const int n = 2000;
    std::vector<std::pair<Real, Real>> projected;
    Real low[2] = {INFINITY, INFINITY}, high[2] = {-INFINITY, -INFINITY};
    for (int i = 0; i <= n; ++i) {
      Real x, y;
      original(static_cast<Real>(i) / n, x, y);
      projected.emplace_back(x, y);
      low[0] = std::fmin(low[0], x), high[0] = std::fmax(high[0], x);
      low[1] = std::fmin(low[1], y), high[1] = std::fmax(high[1], y);
    }
    const Real size = std::hypot(high[0] - low[0], high[1] - low[1]);
    // The written centre's 6 decimals, and 1e-9 of the size or a hundredth
    // of the sixth decimal, within which a curve is left as it was.
    const Real tolerance = 0.5e-6L * std::sqrt(2.0L) + std::fmax(1e-9L * size, 1e-8L);

    Real worst = 0;
    for (const auto& [x, y] : projected) worst = std::fmax(worst, DistanceToWrittenArc(e, x, y));
    EXPECT_LE(worst, tolerance) << "a projected sample off the written ellipse, size " << static_cast<double>(size);

    // Along the written arc: the nearest point of the projected original, by
    // golden sections between the samples about each sample nearer than its
    // neighbours (the two sides of a thin ellipse both come near).
    Real span = std::fmod(e.Value(42) - e.Value(41), kTwoPi);
    if (span <= 0) span += kTwoPi;
    worst = 0;
    for (int k = 0; k <= 200; ++k) {
      Real qx, qy;
      EllipsePoint(e, e.Value(41) + span * k / 200, qx, qy);
      auto distance = [&](Real t) {
        Real x, y;
        original(t, x, y);
        return std::hypot(x - qx, y - qy);
      };
      std::vector<Real> sampled;
      for (const auto& [x, y] : projected) sampled.push_back(std::hypot(x - qx, y - qy));
      Real nearest = INFINITY;
      for (int i = 0; i <= n; ++i) {
        if ((i > 0 && sampled[i - 1] < sampled[i]) || (i < n && sampled[i + 1] < sampled[i])) continue;
        Real a = static_cast<Real>(std::max(i - 1, 0)) / n, b = static_cast<Real>(std::min(i + 1, n)) / n;
        const Real golden = (std::sqrt(5.0L) - 1) / 2;
        for (int round = 0; round < 80; ++round) {
          const Real m1 = b - golden * (b - a), m2 = a + golden * (b - a);
          if (distance(m1) < distance(m2)) {
            b = m2;
          } else {
            a = m1;
          }
        }
        nearest = std::fmin(nearest, distance(0.5L * (a + b)));
      }
      worst = std::fmax(worst, nearest);
    }
    EXPECT_LE(worst, tolerance) << "a written point off the projected original, size " << static_cast<double>(size);
  }
}

INSTANTIATE_TEST_SUITE_P(Views, FarCurves, testing::ValuesIn(kFarViews));

class ShapesPassDeathTest : public ShapesPass {};

// A value that a conversion needs and that holds no number is a value the
// entity lacks: the entity is written by the point rule, as without
// --shapes, and the summary tells it; a point's value that holds no number,
// which the point rule itself reads, stops the run with 106 at its line, as
// without --shapes.
TEST_P(ShapesPassDeathTest, AValueThatIsNoNumberLeavesItsEntityToThePointRule) {
  const std::vector<std::string> before = {"  0", "LINE",   "  8", "0", " 10", "0", " 20", "0", " 30", "0", " 11", "1",
                                           " 21", "1",      " 31", "1", "  0", "CIRCLE", "  8", "0", " 10", "4",
                                           " 20", "5", " 30", "6", " 40", "2"};
  for (const char* radius : {"abc", "1,5", ""}) {
    SCOPED_TRACE(radius);
    std::vector<std::string> lines = before;
    for (const char* line : {"  0", "CIRCLE", "  8", "0", " 10", "1", " 20", "2", " 30", "3", " 40"}) lines.push_back(line);
    lines.push_back(radius);
    const std::string drawing = Drawing(lines);
    const std::vector<ParsedEntity> out = EntitiesOf(Transform(drawing, DxfRule::Shapes));
    EXPECT_NE(Summary().find("1 oggetto con un valore che non e' un numero"), std::string::npos) << Summary();
    const std::vector<ParsedEntity> points = EntitiesOf(Transform(drawing, DxfRule::Points));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1].type, "ELLIPSE");
    EXPECT_EQ(out[2].pairs, points[2].pairs) << "the CIRCLE as the point rule writes it";
  }
  std::vector<std::string> lines = before;
  for (const char* line : {"  0", "CIRCLE", "  8", "0", " 10", "abc", " 20", "2", " 30", "3", " 40", "1"}) {
    lines.push_back(line);
  }
  WriteBytes("in.dxf", Drawing(lines));
  EXPECT_EXIT(Transform(Drawing(lines), DxfRule::Shapes), testing::ExitedWithCode(106), "riga 38\\)");
}

struct StopCase {
  const char* name;
  std::vector<std::string> entity;  // on the layer "held", with one value that holds no number: "1,5"
};

// An entity's values are all read before a line of it is written, those that
// only some entities hold too: a value that holds no number leaves the whole
// entity to the point rule, nothing of its shape written.
TEST_P(ShapesPassDeathTest, AnEntityIsReadWholeBeforeALineOfItIsWritten) {
  const std::vector<std::string> line = {"  0", "LINE", "  8", "0", " 10", "0", " 20", "0", " 30", "0",
                                         " 11", "1", " 21", "1", " 31", "1"};
  const StopCase cases[] = {
      {"an attribute's flags",
       {"  0", "ATTRIB", "  8", "held", " 10", "1", " 20", "2", " 30", "0", " 40", "1", "  1", "abc", "  2", "TAG",
        " 70", "1,5"}},
      {"an MTEXT's width",
       {"  0", "MTEXT", "  8", "held", " 10", "1", " 20", "2", " 30", "0", " 40", "1", " 41", "1,5", "  1", "abc"}},
      {"an MTEXT's column gutter, after its text",
       {"  0", "MTEXT", "  8", "held", " 10", "1", " 20", "2", " 30", "0", " 40", "1", "  1", "abc", " 49", "1,5"}},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> lines = EntitiesLines(Concat(line, c.entity));
    const std::string drawing = JoinCrLf(lines);
    const std::string shapes = Transform(drawing, DxfRule::Shapes);
    EXPECT_NE(Summary().find("valore che non e' un numero"), std::string::npos) << Summary();
    EXPECT_EQ(BeforeEndOfEntities(shapes), BeforeEndOfEntities(Transform(drawing, DxfRule::Points)));
  }
  // A text's alignment point is a point, which the point rule reads: it stops, as without --shapes.
  const std::vector<std::string> aligned = EntitiesLines(
      Concat(line, {"  0", "TEXT", "  8", "held", " 10", "1", " 20", "2", " 30", "0", " 40", "1", "  1", "abc", " 72",
                    "     1", " 11", "1,5", " 21", "2"}));
  const long long at = std::find(aligned.begin(), aligned.end(), "1,5") - aligned.begin() + 1;
  WriteBytes("in.dxf", JoinCrLf(aligned));
  EXPECT_EXIT(Transform(JoinCrLf(aligned), DxfRule::Shapes), testing::ExitedWithCode(106),
              "riga " + std::to_string(at) + "\\)");
}

INSTANTIATE_TEST_SUITE_P(Views, ShapesPassDeathTest, testing::Values(kOblique));

INSTANTIATE_TEST_SUITE_P(Views, ShapesPass, testing::ValuesIn(kConfigurations));

}  // namespace
