// HATCH under the shapes pass. Each hatch is built here, its boundary read
// by the test's own reading of the DXF rules, sampled in its plane, lifted to
// 3-D by the test's own OCS routine and projected point by point; the written
// boundary must hold every projected sample and lie on the projected
// original, edge by edge, each edge starting where the original's image
// starts. Pattern lines are held to the projection of points of the
// original lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "../support/dxf_entities.h"
#include "../support/dxf_sampling.h"
#include "../support/shapes_view.h"
#include "../support/written_curves.h"
#include "shapes/pass.h"
#include "../support/drawing_test_support.h"

namespace {

using namespace drawing_test;
using namespace shapes_view;
using dxf_entities::EntitiesOf;
using dxf_entities::ParsedEntity;
using dxf_sampling::DistanceToPolyline;
using dxf_sampling::DistanceToSegment;
using dxf_sampling::FromObject;
using namespace written_curves;

// Written coordinates carry 6 decimals; the view's curvature over these
// drawings (about 20 units across, near the origin) is far below that.
constexpr Real kTolerance = 2e-6L;

std::string Number(Real value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17Lg", value);
  return text;
}

// --- Hatches built here ---

struct EdgeSpec {
  int type;
  std::vector<Real> v;  // line: x0 y0 x1 y1; arc: cx cy r start end; ellipse: cx cy mx my ratio start end
  bool ccw = true;
  int degree = 3;       // spline: its knots, and its control points as x y weight
  std::vector<Real> knots = {}, controls = {};
  bool rational = false;
  std::vector<Real> fits = {};  // fit points left beside the control points
};

struct PathSpec {
  bool polyline;
  bool closed;
  std::vector<Real> vertices;  // x y bulge
  std::vector<EdgeSpec> edges;
  std::vector<std::string> sources;
  bool joined = true;  // each edge starts where the one before it ends
};

struct HatchSpec {
  const char* name;
  Point3 normal;
  Real elevation;
  bool markers;
  std::vector<PathSpec> paths;
};

EdgeSpec LineEdge(Real x0, Real y0, Real x1, Real y1) { return {1, {x0, y0, x1, y1}}; }
EdgeSpec ArcEdge(Real cx, Real cy, Real r, Real s, Real e, bool ccw) { return {2, {cx, cy, r, s, e}, ccw}; }
EdgeSpec EllipseEdge(Real cx, Real cy, Real mx, Real my, Real k, Real s, Real e, bool ccw) {
  return {3, {cx, cy, mx, my, k, s, e}, ccw};
}

std::vector<std::string> HatchLines(const HatchSpec& h) {
  std::vector<std::string> l = {"  0", "HATCH", "  5", "3C", "330", "1F"};
  auto add = [&l](int code, const std::string& value) {
    l.push_back(std::to_string(code));
    l.push_back(value);
  };
  auto num = [&add](int code, Real value) { add(code, Number(value)); };
  if (h.markers) add(100, "AcDbEntity");
  add(8, "hatches");
  if (h.markers) add(100, "AcDbHatch");
  num(10, 0);
  num(20, 0);
  num(30, h.elevation);
  num(210, h.normal.x);
  num(220, h.normal.y);
  num(230, h.normal.z);
  add(2, "SOLID");
  add(70, "1");
  add(71, "1");
  add(91, std::to_string(h.paths.size()));
  for (const PathSpec& p : h.paths) {
    add(92, p.polyline ? "3" : "1");
    if (p.polyline) {
      bool bulges = false;
      for (std::size_t i = 2; i < p.vertices.size(); i += 3) bulges |= p.vertices[i] != 0;
      add(72, bulges ? "1" : "0");
      add(73, p.closed ? "1" : "0");
      add(93, std::to_string(p.vertices.size() / 3));
      for (std::size_t i = 0; i < p.vertices.size(); i += 3) {
        num(10, p.vertices[i]);
        num(20, p.vertices[i + 1]);
        if (bulges) num(42, p.vertices[i + 2]);
      }
    } else {
      add(93, std::to_string(p.edges.size()));
      for (const EdgeSpec& e : p.edges) {
        add(72, std::to_string(e.type));
        const int codes[4][8] = {{10, 20, 11, 21}, {10, 20, 40, 50, 51}, {10, 20, 11, 21, 40, 50, 51}, {}};
        if (e.type <= 3) {
          for (std::size_t i = 0; i < e.v.size(); ++i) num(codes[e.type - 1][i], e.v[i]);
          if (e.type > 1) add(73, e.ccw ? "1" : "0");
          continue;
        }
        add(94, std::to_string(e.degree));
        add(73, e.rational ? "1" : "0");
        add(74, "0");
        add(95, std::to_string(e.knots.size()));
        add(96, std::to_string(e.controls.size() / 3));
        for (Real k : e.knots) num(40, k);
        for (std::size_t i = 0; i < e.controls.size(); i += 3) {
          num(10, e.controls[i]);
          num(20, e.controls[i + 1]);
          if (e.rational) num(42, e.controls[i + 2]);
        }
        add(97, std::to_string(e.fits.size() / 2));
        for (std::size_t i = 0; i < e.fits.size(); i += 2) {
          num(11, e.fits[i]);
          num(21, e.fits[i + 1]);
        }
      }
    }
    add(97, std::to_string(p.sources.size()));
    for (const std::string& s : p.sources) add(330, s);
  }
  add(75, "1");
  add(76, "1");
  add(98, "1");
  num(10, 1.25L);
  num(20, 0.75L);
  return l;
}

const HatchSpec kHatches[] = {
    {"world plane at an elevation: lines and arcs both ways, a polyline without bulges",
     {0, 0, 1},
     1.5L,
     true,
     {{false,
       true,
       {},
       {LineEdge(0, 0, 6, 0), ArcEdge(6, 3, 3, 270, 90, true), LineEdge(6, 6, 0, 6),
        ArcEdge(0, 3, 3, 90, 270, true)},
       {"2A", "2B"}},
      {false, true, {}, {LineEdge(1, 1, 2, 5), ArcEdge(3, 5, 1, 180, 0, false), LineEdge(4, 5, 1, 1)}, {}},
      {true, true, {8, 0, 0, 12, 0, 0, 12, 4, 0, 8, 4, 0}, {}, {"2C"}}}},
    {"tilted plane: elliptic arcs both ways, a whole circle and a whole ellipse",
     {0.3L, -0.5L, 0.8L},
     -2,
     true,
     {{false,
       true,
       {},
       {EllipseEdge(0, 0, 4, 1, 0.5L, 20, 250, true), EllipseEdge(-2, -3, 1, 3, 0.3L, 300, 40, false),
        LineEdge(-1, -2, 3, 1)},
       {},
       false},
      {false, true, {}, {ArcEdge(10, 2, 2.5L, 0, 360, true)}, {}},
      {false, true, {}, {EllipseEdge(10, 2, 1.5L, 0.5L, 0.6L, 0, 360, false)}, {}}}},
    {"the plane of -z: bulges of both signs, open and closed polylines",
     {0, 0, -1},
     3,
     true,
     {{true, true, {0, 0, 0, 8, 0, 0.4L, 8, 6, 0, 0, 6, -0.7L}, {}, {"5E"}},
      // The last arc's centre lies 25,000 units off: it must lie where its ends do.
      {true, false, {10, 0, 1.5L, 14, 1, -0.2L, 15, 5, 1e-4L, 25, 6, 0}, {}, {}}}},
    {"an upright plane: splines, plain and rational with fit points beside",
     {1, 0.2L, 0.1L},
     4,
     true,
     {{false,
       true,
       {},
       {{4, {}, true, 3, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 1, 3, 4, 1, 6, -2, 1, 9, 3, 1}},
        LineEdge(9, 3, 0, 0)},
       {}},
      {false,
       true,
       {},
       {LineEdge(19, 3, 10, 0),
        {4, {}, true, 2, {0, 0, 0, 0.5L, 1, 1, 1}, {10, 0, 1, 13, 4, 2, 16, -2, 0.5L, 19, 3, 1}, true, {10, 0, 19, 3}}},
       {"7A"}}}},
    {"no subclass markers, in the plane of -y",
     {0, -1, 0},
     -1,
     false,
     {{false, true, {}, {LineEdge(0, 0, 5, 0), ArcEdge(5, 2, 2, 270, 90, true), LineEdge(5, 4, 0, 0)}, {"81", "82"}}}},
};

// --- Lying on a curve ---

// How far (x, y) lies from the conic, and whether its parameter lies within
// the arc, short of the parameters that kTolerance moves an end by.
Real OffConic(const Curve& c, Real x, Real y, bool& within) {
  const Real det = c.ux * c.vy - c.uy * c.vx;
  const Real a = ((x - c.cx) * c.vy - (y - c.cy) * c.vx) / det;
  const Real b = (c.ux * (y - c.cy) - c.uy * (x - c.cx)) / det;
  Real d = std::fmod(std::atan2(b, a) - c.t0, kTwoPi);
  if (d < 0) d += kTwoPi;
  const Real slack = 2 * kTolerance / std::fmin(std::hypot(c.ux, c.uy), std::hypot(c.vx, c.vy));
  within = c.full || d <= c.span + slack || d >= kTwoPi - slack;
  return std::fabs(std::hypot(a, b) - 1) * std::fmax(std::hypot(c.ux, c.uy), std::hypot(c.vx, c.vy));
}

// --- The view ---

class HatchShapes : public ShapesFixture {
 protected:
  // Each transformation with records of its own.
  std::string Transform(const std::string& bytes, DxfRule rule) {
    work_ = std::make_unique<DxfTransformRecords>();
    return ShapesFixture::Transform(bytes, rule);
  }

  // A point of a hatch's plane on the sheet: from its plane to its block's
  // coordinates, placed in the world by the test's own product, then by the
  // point procedure.
  void Project(const HatchSpec& h, Real x, Real y, Real& sx, Real& sy, Real& depth) const {
    const Point3 local = FromObject(h.normal, {x, y, h.elevation});
    const auto& m = placement_.m;
    const Point3 world{m[0][0] * local.x + m[0][1] * local.y + m[0][2] * local.z + placement_.origin.x,
                       m[1][0] * local.x + m[1][1] * local.y + m[1][2] * local.z + placement_.origin.y,
                       m[2][0] * local.x + m[2][1] * local.y + m[2][2] * local.z + placement_.origin.z};
    ProjectDrawingPoint(view_->projection, world, true, sx, sy, depth);
  }
  void Project(const HatchSpec& h, Real x, Real y, Real& sx, Real& sy) const {
    Real depth;
    Project(h, x, y, sx, sy, depth);
  }

  // The original conic's image: its centre projected, its conjugate radii the
  // projection's derivatives there, taken here by central differences.
  Curve ProjectedConic(const HatchSpec& h, const Curve& c) const {
    Curve p = c;
    Project(h, c.cx, c.cy, p.cx, p.cy);
    const Real step = 1e-3L;
    Real x1, y1, x0, y0;
    Project(h, c.cx + step * c.ux, c.cy + step * c.uy, x1, y1);
    Project(h, c.cx - step * c.ux, c.cy - step * c.uy, x0, y0);
    p.ux = (x1 - x0) / (2 * step);
    p.uy = (y1 - y0) / (2 * step);
    Project(h, c.cx + step * c.vx, c.cy + step * c.vy, x1, y1);
    Project(h, c.cx - step * c.vx, c.cy - step * c.vy, x0, y0);
    p.vx = (x1 - x0) / (2 * step);
    p.vy = (y1 - y0) / (2 * step);
    return p;
  }

  // Whether the view mirrors the hatch's plane.
  bool Mirrors(const HatchSpec& h) const {
    Real ox, oy, ax, ay, bx, by;
    Project(h, 0, 0, ox, oy);
    Project(h, 1, 0, ax, ay);
    Project(h, 0, 1, bx, by);
    return (ax - ox) * (by - oy) - (ay - oy) * (bx - ox) < 0;
  }

  // Checks that the written piece holds the projected original piece and lies on it.
  void ExpectSameCurve(const HatchSpec& h, const Curve& original, const Curve& written) const {
    const int n = 200;
    // The original, sampled in its plane and projected point by point, lies on the written piece.
    std::vector<std::pair<Real, Real>> dense;
    if (written.type == 4) {
      for (int i = 0; i <= 20000; ++i) {
        Real x, y;
        Evaluate(written, static_cast<Real>(i) / 20000, x, y);
        dense.emplace_back(x, y);
      }
    }
    for (int i = 0; i <= n; ++i) {
      Real ox, oy, x, y;
      Evaluate(original, static_cast<Real>(i) / n, ox, oy);
      Project(h, ox, oy, x, y);
      Real off;
      bool within = true;
      if (written.type == 1) {
        off = DistanceToSegment(x, y, written.x0, written.y0, written.x1, written.y1);
      } else if (written.type == 3) {
        off = OffConic(written, x, y, within);
      } else {
        off = DistanceToPolyline(x, y, dense);
      }
      EXPECT_LT(off, kTolerance) << "original sample " << i;
      EXPECT_TRUE(within) << "original sample " << i << " beyond the written arc";
    }
    // The written piece lies on the projected original. The image of a
    // conic whose centre lies far off is no longer that of the view's linear
    // part at its centre: it is followed by its projected samples.
    const bool far = original.type == 3 && std::fmax(std::hypot(original.ux, original.uy),
                                                       std::hypot(original.vx, original.vy)) > 1000;
    dense.clear();
    if (original.type == 4 || far) {
      for (int i = 0; i <= 20000; ++i) {
        Real ox, oy, x, y;
        Evaluate(original, static_cast<Real>(i) / 20000, ox, oy);
        Project(h, ox, oy, x, y);
        dense.emplace_back(x, y);
      }
    }
    Curve image = original;
    if (original.type == 1) {
      Project(h, original.x0, original.y0, image.x0, image.y0);
      Project(h, original.x1, original.y1, image.x1, image.y1);
    } else if (original.type == 3 && !far) {
      image = ProjectedConic(h, original);
    }
    for (int i = 0; i <= n; ++i) {
      Real x, y;
      Evaluate(written, static_cast<Real>(i) / n, x, y);
      Real off;
      bool within = true;
      if (original.type == 1) {
        off = DistanceToSegment(x, y, image.x0, image.y0, image.x1, image.y1);
      } else if (original.type == 3 && !far) {
        off = OffConic(image, x, y, within);
      } else {
        off = DistanceToPolyline(x, y, dense);
      }
      EXPECT_LT(off, kTolerance) << "written sample " << i;
      EXPECT_TRUE(within) << "written sample " << i << " beyond the original arc";
    }
    // It runs the same way: it starts at the image of the original's start and ends at the image of its end.
    if (original.type == 3 && original.full) return;
    for (Real s : {0.0L, 1.0L}) {
      Real ox, oy, x, y, wx, wy;
      Evaluate(original, s, ox, oy);
      Project(h, ox, oy, x, y);
      Evaluate(written, s, wx, wy);
      EXPECT_NEAR(static_cast<double>(wx), static_cast<double>(x), static_cast<double>(kTolerance)) << "end " << s;
      EXPECT_NEAR(static_cast<double>(wy), static_cast<double>(y), static_cast<double>(kTolerance)) << "end " << s;
    }
  }

  // One entity written by the shapes pass as the content of a block placed by placement_.
  std::string WritePlaced(const std::vector<std::string>& entityLines) {
    WriteBytes("entity.dxf", JoinCrLf(entityLines));
    auto input = MakeChannel();
    auto output = MakeChannel();
    OpenForReading("entity.dxf", *input);
    CreateForWriting("placed.dxf", *output);
    long long line = 0;
    EntityReader reader;
    StartEntityReader(*input, line, reader);
    DxfEntity entity{};
    EXPECT_TRUE(ReadEntity(reader, entity));
    PointSummary points{};
    ShapeSummary summary{};
    ValueReading passLine{&line, false, false};
    ShapeOutput out{output.get(), &passLine, &points, &summary};
    WriteEntityShape(entity, placement_, view_->projection, out);
    CloseTextFile(*output);
    CloseTextFile(*input);
    EXPECT_EQ(summary.converted[static_cast<std::size_t>(EntityKind::Hatch)], 1);
    return "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n" + ReadBytes("placed.dxf") + "  0\r\nENDSEC\r\n";
  }

  Placement placement_ = [] {
    Placement identity;
    SetIdentityPlacement(identity);
    return identity;
  }();
};

TEST_P(HatchShapes, BoundaryIsTheImageOfTheOriginalEdgeByEdge) {
  bool mirrored = false, unmirrored = false;
  for (const HatchSpec& h : kHatches) {
    SCOPED_TRACE(h.name);
    const std::vector<std::string> lines = HatchLines(h);
    const ParsedEntity original = EntitiesOf(EntitiesDrawing(lines, "\r\n"))[0];
    const std::vector<ParsedEntity> out = EntitiesOf(Transform(EntitiesDrawing(lines, "\r\n"), DxfRule::Shapes));
    ASSERT_EQ(out.size(), 1u);
    const ParsedEntity& e = out[0];
    ASSERT_EQ(e.type, "HATCH");
    EXPECT_EQ(work_->shapes.summary.converted[static_cast<std::size_t>(EntityKind::Hatch)], 1);
    EXPECT_EQ(e.pairs[e.Find(5)].second, "3C");
    EXPECT_EQ(e.Value(210, 9), 0);
    EXPECT_EQ(e.Value(220, 9), 0);
    EXPECT_EQ(e.Value(230), 1);
    const bool mirrors = Mirrors(h);
    (mirrors ? mirrored : unmirrored) = true;

    const Boundary from = ReadBoundary(original);
    const Boundary to = ReadBoundary(e);
    ASSERT_EQ(to.paths.size(), from.paths.size());
    for (std::size_t p = 0; p < from.paths.size(); ++p) {
      SCOPED_TRACE(testing::Message() << "path " << p);
      // Its source objects stay; a polyline path stays one only without bulges.
      EXPECT_EQ(to.sources[p], from.sources[p]);
      bool bulged = false;
      for (const Curve& c : from.paths[p]) bulged |= c.type == 3;
      EXPECT_EQ(to.polyline[p], from.polyline[p] && !bulged);
      ASSERT_EQ(to.paths[p].size(), from.paths[p].size());
      for (std::size_t k = 0; k < from.paths[p].size(); ++k) {
        SCOPED_TRACE(testing::Message() << "edge " << k);
        ExpectSameCurve(h, from.paths[p][k], to.paths[p][k]);
      }
      // The written edges meet where the original's do, as closely as readers want to join them.
      const std::size_t edges = to.paths[p].size();
      const bool cyclic = !from.polyline[p] || h.paths[p].closed;
      for (std::size_t k = 0; h.paths[p].joined && k + (cyclic ? 0 : 1) < edges; ++k) {
        Real x1, y1, x0, y0;
        Evaluate(to.paths[p][k], 1, x1, y1);
        Evaluate(to.paths[p][(k + 1) % edges], 0, x0, y0);
        EXPECT_LT(std::hypot(x1 - x0, y1 - y0), 1e-9L) << "joint after edge " << k;
      }
      // An arc is written counter-clockwise where its image runs that way.
      if (!from.polyline[p]) {
        ASSERT_EQ(to.senses[p].size(), from.senses[p].size());
        for (std::size_t k = 0; k < from.senses[p].size(); ++k) {
          EXPECT_EQ(to.senses[p][k], from.senses[p][k] != mirrors);
        }
      }
    }
    // The sheet hatch lies at the depth of the first point its boundary holds; its seed point is a position.
    const std::size_t first = original.Find(10, original.Find(91));
    Real depth, sx, sy;
    Project(h, std::strtold(original.pairs[first].second.c_str(), nullptr),
            std::strtold(original.pairs[first + 1].second.c_str(), nullptr), sx, sy, depth);
    EXPECT_NEAR(static_cast<double>(e.Value(30)), static_cast<double>(depth), 6e-7);
    Project(h, 1.25L, 0.75L, sx, sy);
    const std::size_t seeds = e.Find(98);
    ASSERT_LT(seeds + 2, e.pairs.size());
    EXPECT_NEAR(std::stod(e.pairs[seeds + 1].second), static_cast<double>(sx), 6e-7);
    EXPECT_NEAR(std::stod(e.pairs[seeds + 2].second), static_cast<double>(sy), 6e-7);
  }
  EXPECT_TRUE(mirrored && unmirrored) << "the cases want a view that mirrors a hatch's plane and one that does not";
}

// Inside a block, a hatch is placed by the reference's transform before the
// view: here a mirroring, stretching, turning one, under which every edge
// still runs as its image does.
TEST_P(HatchShapes, PlacedHatchIsTheImageOfThePlacedOriginal) {
  const Real c = std::cos(0.5L), s = std::sin(0.5L);
  placement_.m[0][0] = -1.5L * c;
  placement_.m[0][1] = -0.7L * s;
  placement_.m[1][0] = -1.5L * s;
  placement_.m[1][1] = 0.7L * c;
  placement_.m[2][2] = 2;
  placement_.origin = {5, -3, 2};
  placement_.identity = false;
  for (const HatchSpec& h : {kHatches[0], kHatches[2]}) {
    SCOPED_TRACE(h.name);
    const std::vector<std::string> lines = HatchLines(h);
    const ParsedEntity original = EntitiesOf(EntitiesDrawing(lines, "\r\n"))[0];
    const std::vector<ParsedEntity> out = EntitiesOf(WritePlaced(lines));
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].type, "HATCH");
    const bool mirrors = Mirrors(h);
    const Boundary from = ReadBoundary(original);
    const Boundary to = ReadBoundary(out[0]);
    ASSERT_EQ(to.paths.size(), from.paths.size());
    for (std::size_t p = 0; p < from.paths.size(); ++p) {
      ASSERT_EQ(to.paths[p].size(), from.paths[p].size());
      for (std::size_t k = 0; k < from.paths[p].size(); ++k) {
        SCOPED_TRACE(testing::Message() << "path " << p << " edge " << k);
        ExpectSameCurve(h, from.paths[p][k], to.paths[p][k]);
      }
      for (std::size_t k = 0; k < from.senses[p].size(); ++k) EXPECT_EQ(to.senses[p][k], from.senses[p][k] != mirrors);
    }
  }
}

// A pattern line family under the view: its lines through the image of its
// base point along the image of its direction, the next line at the image of
// its offset, its dashes as long as the images of the original dashes; all
// measured here by projecting points of the original lines.
TEST_P(HatchShapes, PatternLinesAreTheImagesOfTheOriginalFamilies) {
  struct Line {
    Real angle, bx, by, ox, oy;
    std::vector<Real> dashes;
  };
  const Line lines[] = {{45, 0, 0, -0.3535533905932738L, 0.3535533905932738L, {}},
                        {15, 1.5L, -2, 0.2L, 1.1L, {0.8L, -0.25L, 0, -0.25L}},
                        {120, -3, 4, 0.9L, 0.6L, {2, -1}}};
  const Point3 normals[] = {{0, 0, 1}, {0, 0, -1}, {0.3L, -0.5L, 0.8L}};
  for (const Point3& normal : normals) {
    SCOPED_TRACE(testing::Message() << normal.x << " " << normal.y << " " << normal.z);
    HatchSpec h{"pattern", normal, 2.0L, true, {{true, true, {0, 0, 0, 6, 0, 0, 6, 5, 0, 0, 5, 0}, {}, {}}}};
    std::vector<std::string> l = HatchLines(h);
    l.resize(l.size() - 6);  // the pattern goes before the seed points
    for (std::size_t i = 0; i + 1 < l.size(); i += 2) {
      if (l[i] == "2") l[i + 1] = "USER";
      if (l[i] == "70") l[i + 1] = "0";
    }
    for (const char* s : {"52", "30", "41", "0.5", "77", "0", "78", "3"}) l.push_back(s);
    for (const Line& line : lines) {
      for (const auto& [code, value] : std::vector<std::pair<const char*, Real>>{
               {"53", line.angle}, {"43", line.bx}, {"44", line.by}, {"45", line.ox}, {"46", line.oy}}) {
        l.push_back(code);
        l.push_back(Number(value));
      }
      l.push_back("79");
      l.push_back(std::to_string(line.dashes.size()));
      for (Real d : line.dashes) {
        l.push_back("49");
        l.push_back(Number(d));
      }
    }
    for (const char* s : {"47", "0.0123", "98", "0"}) l.push_back(s);
    const std::vector<ParsedEntity> out = EntitiesOf(Transform(EntitiesDrawing(l, "\r\n"), DxfRule::Shapes));
    ASSERT_EQ(out.size(), 1u);
    const ParsedEntity& e = out[0];
    ASSERT_EQ(e.type, "HATCH");
    EXPECT_EQ(e.pairs[e.Find(47)].second, "0.0123");
    // The view's stretch of the plane and its turn of the pattern's own direction, from projected points.
    Real ox, oy, ax, ay, bx, by;
    Project(h, 0, 0, ox, oy);
    Project(h, 1, 0, ax, ay);
    Project(h, 0, 1, bx, by);
    const Real area = std::fabs((ax - ox) * (by - oy) - (ay - oy) * (bx - ox));
    EXPECT_NEAR(static_cast<double>(e.Value(41)), static_cast<double>(0.5L * std::sqrt(area)), 1e-9);
    std::size_t at = e.Find(78);
    ASSERT_LT(at, e.pairs.size());
    Walker w{e, at};
    EXPECT_EQ(w.Take(78), 3);
    for (const Line& line : lines) {
      SCOPED_TRACE(testing::Message() << "line at " << line.angle);
      const Real a = line.angle * kDegreesToRadians, along = 10;
      Real x0, y0, x1, y1, x2, y2;
      Project(h, line.bx, line.by, x0, y0);
      Project(h, line.bx + along * std::cos(a), line.by + along * std::sin(a), x1, y1);
      Project(h, line.bx + line.ox, line.by + line.oy, x2, y2);
      const Real angle = std::atan2(y1 - y0, x1 - x0) * kRadiansToDegrees;
      const Real stretch = std::hypot(x1 - x0, y1 - y0) / along;
      EXPECT_NEAR(static_cast<double>(std::remainder(w.Take(53) - angle, 360.0L)), 0.0, 1e-7);
      EXPECT_NEAR(static_cast<double>(w.Take(43)), static_cast<double>(x0), 6e-7);
      EXPECT_NEAR(static_cast<double>(w.Take(44)), static_cast<double>(y0), 6e-7);
      EXPECT_NEAR(static_cast<double>(w.Take(45)), static_cast<double>(x2 - x0), 1e-8);
      EXPECT_NEAR(static_cast<double>(w.Take(46)), static_cast<double>(y2 - y0), 1e-8);
      EXPECT_EQ(w.Take(79), static_cast<Real>(line.dashes.size()));
      // The stretch along the line differs from that at the hatch's first point by the view's curvature.
      for (Real dash : line.dashes) {
        EXPECT_NEAR(static_cast<double>(w.Take(49)), static_cast<double>(dash * stretch), 1e-8);
      }
    }
    // The pattern's own angle: the direction of the image of its direction.
    Real px, py;
    Project(h, std::cos(30 * kDegreesToRadians), std::sin(30 * kDegreesToRadians), px, py);
    const Real angle = std::atan2(py - oy, px - ox) * kRadiansToDegrees;
    EXPECT_NEAR(static_cast<double>(std::remainder(e.Value(52) - angle, 360.0L)), 0.0, 1e-7);
  }
}

// A spline edge of fit points alone: its moved fit points would make another
// curve, so it gets the control points of the cubic through them, which runs
// through the images of the fit points, from the first to the last.
TEST_P(HatchShapes, SplineOfFitPointsAloneRunsThroughTheirImages) {
  const HatchSpec h{"fit points", {0.2L, 0.4L, 0.9L}, 1, true, {}};
  const Real fit[] = {0, 0, 3, 2, 5, -1, 8, 1, 10, 4};
  std::vector<std::string> l = HatchLines(h);
  l.resize(l.size() - 14);  // up to the count of paths
  for (const char* s : {"91", "1", "92", "1", "93", "2", "72", "4", "94", "3", "73", "0", "74", "0", "95", "0", "96",
                        "0", "97", "5"}) {
    l.push_back(s);
  }
  for (std::size_t i = 0; i < 10; i += 2) {
    for (const auto& [code, value] : {std::pair{"11", fit[i]}, std::pair{"21", fit[i + 1]}}) {
      l.push_back(code);
      l.push_back(Number(value));
    }
  }
  for (const char* s : {"72", "1", "10", "10", "20", "4", "11", "0", "21", "0", "97", "0", "75", "1", "76", "1"}) {
    l.push_back(s);
  }
  const std::vector<ParsedEntity> out = EntitiesOf(Transform(EntitiesDrawing(l, "\r\n"), DxfRule::Shapes));
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0].type, "HATCH");
  const Boundary b = ReadBoundary(out[0]);
  ASSERT_EQ(b.paths.size(), 1u);
  ASSERT_EQ(b.paths[0].size(), 2u);
  const Curve& spline = b.paths[0][0];
  ASSERT_EQ(spline.type, 4);
  EXPECT_EQ(spline.degree, 3);
  std::vector<std::pair<Real, Real>> dense;
  for (int i = 0; i <= 20000; ++i) {
    Real x, y;
    Evaluate(spline, static_cast<Real>(i) / 20000, x, y);
    dense.emplace_back(x, y);
  }
  for (std::size_t i = 0; i < 10; i += 2) {
    Real x, y;
    Project(h, fit[i], fit[i + 1], x, y);
    EXPECT_LT(DistanceToPolyline(x, y, dense), kTolerance) << "fit point " << i / 2;
    if (i == 0 || i == 8) {
      EXPECT_NEAR(static_cast<double>(dense[i == 0 ? 0 : 20000].first), static_cast<double>(x), 1e-6);
      EXPECT_NEAR(static_cast<double>(dense[i == 0 ? 0 : 20000].second), static_cast<double>(y), 1e-6);
    }
  }
}

// A hatch without the codes it needs is written as the point rule writes it, and counted.
TEST_P(HatchShapes, HatchWithoutWhatItNeedsKeepsThePointRule) {
  struct Broken {
    const char* name;
    std::vector<std::string> lines;
  };
  const std::vector<std::string> head = {"  0", "HATCH", "  5", "3C", "100", "AcDbEntity", "  8", "0", "100",
                                         "AcDbHatch", " 10", "0", " 20", "0", " 30", "1", "  2", "SOLID", " 70", "1"};
  auto with = [&head](std::vector<std::string> tail) {
    std::vector<std::string> l = head;
    l.insert(l.end(), tail.begin(), tail.end());
    return l;
  };
  const Broken cases[] = {
      {"no count of paths", with({" 92", "2", " 72", "0", " 73", "1", " 93", "1", " 10", "1", " 20", "2"})},
      {"fewer vertices than counted", with({" 91", "1", " 92", "2", " 72", "0", " 73", "1", " 93", "3", " 10", "1",
                                            " 20", "2", " 10", "3", " 20", "4"})},
      {"an edge of no known type", with({" 91", "1", " 92", "1", " 93", "1", " 72", "7", " 10", "1", " 20", "2"})},
      {"an arc without its end angle",
       with({" 91", "1", " 92", "1", " 93", "1", " 72", "2", " 10", "1", " 20", "2", " 40", "3", " 50", "0", " 73",
             "1", " 97", "0"})},
      {"a spline of one fit point",
       with({" 91", "1", " 92", "1", " 93", "1", " 72", "4", " 94", "3", " 73", "0", " 74", "0", " 95", "0", " 96",
             "0", " 97", "1", " 11", "5", " 21", "1", " 97", "0"})},
      {"pattern lines cut short",
       with({" 91", "0", " 75", "0", " 76", "1", " 52", "0", " 41", "1", " 77", "0", " 78", "2", " 53", "45", " 43",
             "0", " 44", "0", " 45", "1", " 46", "1", " 79", "0", " 98", "0"})},
  };
  for (const Broken& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string drawing = EntitiesDrawing(c.lines, "\r\n");
    const std::string shapes = Transform(drawing, DxfRule::Shapes);
    EXPECT_EQ(work_->shapes.summary.warnings[static_cast<std::size_t>(ShapeWarning::MissingCodes)], 1);
    EXPECT_EQ(work_->shapes.summary.converted[static_cast<std::size_t>(EntityKind::Hatch)], 0);
    EXPECT_EQ(shapes, Transform(drawing, DxfRule::Points));
  }
}

class HatchShapesDeathTest : public HatchShapes {};

// A boundary vertex that holds no number is a point the point rule reads:
// the hatch goes to it, which stops the run with 106 at its line after the
// lines it copied, as without --shapes.
TEST_P(HatchShapesDeathTest, AVertexThatIsNoNumberStopsWith106AsThePointRuleDoes) {
  const std::vector<std::string> lines = {"  0", "POINT", "  8", "0", " 10", "1", " 20", "2", " 30", "3", "  0",
                                          "HATCH", "  8", "0", " 91", "1", " 92", "2", " 72", "0", " 73", "1", " 93",
                                          "1", " 10", "1,5", " 20", "2"};
  WriteBytes("in.dxf", EntitiesDrawing(lines, "\r\n"));
  EXPECT_EXIT(Transform(EntitiesDrawing(lines, "\r\n"), DxfRule::Points), testing::ExitedWithCode(106), "riga 30\\)");
  const std::string points = ReadBytes("out.dxf");
  EXPECT_EXIT(Transform(EntitiesDrawing(lines, "\r\n"), DxfRule::Shapes), testing::ExitedWithCode(106), "riga 30\\)");
  EXPECT_EQ(ReadBytes("out.dxf"), points);
}

INSTANTIATE_TEST_SUITE_P(Views, HatchShapesDeathTest, testing::Values(kOblique));

INSTANTIATE_TEST_SUITE_P(Views, HatchShapes, testing::ValuesIn(kConfigurations));

}  // namespace
