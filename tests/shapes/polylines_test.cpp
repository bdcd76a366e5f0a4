// LWPOLYLINE and the 2-D POLYLINE under the shapes pass: their runs and the
// arcs of their bulges in order, each checked against the point procedure
// applied to the original's vertices and arcs, lifted from its object
// coordinates by the test's own arbitrary axis routine; and the values their
// vertices take from the polyline when they hold none of their own.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "../support/dxf_entities.h"
#include "../support/dxf_sampling.h"
#include "../support/shapes_drawings.h"
#include "../support/shapes_view.h"
#include "shapes/pass.h"

namespace {

using namespace shapes_view;
using dxf_entities::EntitiesOf;
using dxf_entities::ParsedEntity;
using dxf_sampling::EllipsePoint;
using dxf_sampling::FromObject;
using dxf_texts::EntitiesDrawing;

class PolylineShapes : public ShapesFixture {
 protected:
  /// How much the view widens a line of the plane of normal n at the object
  /// point p: the square root of the area scale of the point procedure there,
  /// by central differences.
  Real WidthScale(const Point3& n, const Point3& p) const {
    const Real h = 1e-3L;
    Real x[4], y[4];
    const Point3 steps[4] = {{h, 0, 0}, {-h, 0, 0}, {0, h, 0}, {0, -h, 0}};
    for (int k = 0; k < 4; ++k) Project(FromObject(n, {p.x + steps[k].x, p.y + steps[k].y, p.z}), x[k], y[k]);
    const Real xu = (x[0] - x[1]) / (2 * h), yu = (y[0] - y[1]) / (2 * h);
    const Real xv = (x[2] - x[3]) / (2 * h), yv = (y[2] - y[3]) / (2 * h);
    return std::sqrt(std::fabs(xu * yv - xv * yu));
  }
};

// The start and end points of a written ELLIPSE arc, and its middle.
void ArcEnds(const ParsedEntity& e, Real& sx, Real& sy, Real& mx, Real& my, Real& ex, Real& ey) {
  Real span = e.Value(42) - e.Value(41);
  if (span <= 0) span += kTwoPi;
  EllipsePoint(e, e.Value(41), sx, sy);
  EllipsePoint(e, e.Value(41) + span / 2, mx, my);
  EllipsePoint(e, e.Value(41) + span, ex, ey);
}

// A bulge's circular arc in object coordinates: its point at fraction f from a to b.
Point3 BulgePoint(Real ax, Real ay, Real bx, Real by, Real bulge, Real f, Real z) {
  const Real theta = 4 * std::atan(bulge);
  const Real dx = bx - ax, dy = by - ay, chord = std::hypot(dx, dy);
  const Real offset = chord / 2 / std::tan(theta / 2);
  const Real cx = (ax + bx) / 2 - dy / chord * offset, cy = (ay + by) / 2 + dx / chord * offset;
  const Real r = std::hypot(ax - cx, ay - cy), a0 = std::atan2(ay - cy, ax - cx);
  return {cx + r * std::cos(a0 + f * theta), cy + r * std::sin(a0 + f * theta), z};
}

TEST_P(PolylineShapes, BulgedPolylinesBecomeRunsAndEllipticArcsInOrder) {
  const Point3 n{0.5L, 0.5L, 0.7L};
  const Real z = 4;
  const std::vector<std::string> light = {
      "  0", "LWPOLYLINE", "  5", "3C", "100", "AcDbEntity", "  8", "0", "100", "AcDbPolyline", " 90", "4", " 70",
      "1", " 38", "4", " 10", "0", " 20", "0", " 42", "0.5", " 10", "10", " 20", "0", " 42", "-1", " 10", "10", " 20",
      "10", " 10", "0", " 20", "10", "210", "0.5", "220", "0.5", "230", "0.7"};
  const std::vector<ParsedEntity> out = EntitiesOf(Transform(EntitiesDrawing(light, "\r\n")));
  // The closed polyline starts after its first arc: the arc 1-2, the run 2-3-0, the arc 0-1.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].type, "ELLIPSE");
  EXPECT_EQ(out[0].Text(5), "3C");
  EXPECT_EQ(out[1].type, "LWPOLYLINE");
  EXPECT_FALSE(out[1].Has(5));
  EXPECT_EQ(out[2].type, "ELLIPSE");
  EXPECT_FALSE(out[2].Has(5));
  const Real vx[4] = {0, 10, 10, 0}, vy[4] = {0, 0, 10, 10}, bulge[2] = {0.5L, -1};
  struct ArcCheck {
    const ParsedEntity* e;
    int from, to;
  };
  for (const ArcCheck& a : {ArcCheck{&out[0], 1, 2}, ArcCheck{&out[2], 0, 1}}) {
    Real sx, sy, mx, my, ex, ey, x, y;
    ArcEnds(*a.e, sx, sy, mx, my, ex, ey);
    const Real b = bulge[a.from];
    // A clockwise bulge runs from its end: the written arc is counter-clockwise on the sheet, either way round.
    Real px[3], py[3];
    for (int k = 0; k < 3; ++k) {
      Project(FromObject(n, BulgePoint(vx[a.from], vy[a.from], vx[a.to], vy[a.to], b, k / 2.0L, z)),
              px[k], py[k]);
    }
    const bool forward = std::hypot(sx - px[0], sy - py[0]) < 1e-5L;
    x = forward ? sx : ex;
    y = forward ? sy : ey;
    EXPECT_NEAR(static_cast<double>(x), static_cast<double>(px[0]), 2e-6) << a.from;
    EXPECT_NEAR(static_cast<double>(y), static_cast<double>(py[0]), 2e-6) << a.from;
    EXPECT_NEAR(static_cast<double>(forward ? ex : sx), static_cast<double>(px[2]), 2e-6) << a.from;
    EXPECT_NEAR(static_cast<double>(forward ? ey : sy), static_cast<double>(py[2]), 2e-6) << a.from;
    EXPECT_NEAR(static_cast<double>(mx), static_cast<double>(px[1]), 2e-6) << a.from;
    EXPECT_NEAR(static_cast<double>(my), static_cast<double>(py[1]), 2e-6) << a.from;
  }
  // The run's vertices are the projected vertices 2, 3, 0, written as the point rule writes them.
  std::vector<std::pair<int, std::string>> xs;
  for (const auto& pair : out[1].pairs) {
    if (pair.first == 10 || pair.first == 20) xs.push_back(pair);
  }
  ASSERT_EQ(xs.size(), 6u);
  for (int k = 0; k < 3; ++k) {
    const int v = (2 + k) % 4;
    Real x, y;
    Project(FromObject(n, {vx[v], vy[v], z}), x, y);
    EXPECT_NEAR(std::stod(xs[2 * k].second), static_cast<double>(x), 6e-7) << v;
    EXPECT_NEAR(std::stod(xs[2 * k + 1].second), static_cast<double>(y), 6e-7) << v;
  }
  EXPECT_FALSE(out[1].Has(210));

  // A 2-D POLYLINE: its run keeps the form of a POLYLINE with its VERTEXes and SEQEND.
  const std::vector<std::string> heavy = {
      "  0", "POLYLINE", "  8", "0", " 66", "1", " 10", "0", " 20", "0", " 30", "1.5", " 70", "0",
      "  0", "VERTEX", "  8", "0", " 10", "0", " 20", "0", " 30", "1.5", " 42", "0.6",
      "  0", "VERTEX", "  8", "0", " 10", "3", " 20", "0", " 30", "1.5",
      "  0", "VERTEX", "  8", "0", " 10", "3", " 20", "3", " 30", "1.5",
      "  0", "SEQEND", "  8", "0"};
  std::vector<std::string> types;
  for (const ParsedEntity& e : EntitiesOf(Transform(EntitiesDrawing(heavy, "\r\n")))) types.push_back(e.type);
  EXPECT_EQ(types, (std::vector<std::string>{"ELLIPSE", "POLYLINE", "VERTEX", "VERTEX", "SEQEND"}));
}

// What a written entity of a polyline holds: its vertices (10, 20 in turn;
// none looked at for a POLYLINE head or an ELLIPSE), in the original's object
// coordinates at the elevation, and its widths (40, 41, 43 in turn), as the
// original's before the view widens them.
struct WrittenPiece {
  const char* type;
  std::vector<std::pair<Real, Real>> vertices;
  std::vector<std::pair<int, Real>> widths;
};

struct PolylineDefaultsCase {
  const char* name;
  std::vector<std::string> lines;
  Point3 normal;
  Real elevation;
  std::vector<WrittenPiece> written;
};

// The values a polyline states once: an LWPOLYLINE's constant width, a 2-D
// POLYLINE's widths for vertices without their own and, without an
// elevation, its first vertex's height. A vertex of a spline's frame is
// written with its polyline kept whole, and left out of one drawn in pieces.
TEST_P(PolylineShapes, VerticesTakeThePolylinesValuesWhereTheyHoldNone) {
  const PolylineDefaultsCase cases[] = {
      {"an LWPOLYLINE kept whole",
       {"  0", "LWPOLYLINE", "  8", "0", " 90", "3", " 70", "0", " 43", "0.5", " 38", "2", " 10", "0", " 20", "0",
        " 40", "0.2", " 41", "0.3", " 10", "4", " 20", "0", " 10", "4", " 20", "3", " 40", "0.1", "210", "0.3", "220",
        "-0.5", "230", "0.8"},
       {0.3L, -0.5L, 0.8L}, 2,
       {{"LWPOLYLINE", {{0, 0}, {4, 0}, {4, 3}}, {{43, 0.5L}, {40, 0.2L}, {41, 0.3L}, {40, 0.1L}}}}},
      {"an LWPOLYLINE with a bulge: its run keeps the constant width and its vertices' own",
       {"  0", "LWPOLYLINE", "  8", "0", " 90", "3", " 70", "0", " 43", "0.5", " 38", "2", " 10", "0", " 20", "0",
        " 40", "0.2", " 41", "0.3", " 42", "0.5", " 10", "4", " 20", "0", " 10", "4", " 20", "3", " 40", "0.1", "210",
        "0.3", "220", "-0.5", "230", "0.8"},
       {0.3L, -0.5L, 0.8L}, 2,
       {{"ELLIPSE", {}, {}}, {"LWPOLYLINE", {{4, 0}, {4, 3}}, {{43, 0.5L}, {40, 0.1L}, {41, 0}}}}},
      {"a 2-D POLYLINE in pieces: the head's widths, and its first vertex's height",
       {"  0", "POLYLINE", "  8", "0", " 66", "1", " 70", "0", " 40", "0.4", " 41", "0.6", "210", "0", "220", "0", "230",
        "-1",
        "  0", "VERTEX", "  8", "0", " 10", "0", " 20", "0", " 30", "1.5", " 42", "-0.5",
        "  0", "VERTEX", "  8", "0", " 10", "4", " 20", "0", " 30", "1.5",
        "  0", "VERTEX", "  8", "0", " 10", "9", " 20", "9", " 30", "1.5", " 70", "16",
        "  0", "VERTEX", "  8", "0", " 10", "4", " 20", "3", " 30", "1.5", " 40", "0.05",
        "  0", "SEQEND", "  8", "0"},
       {0, 0, -1}, 1.5L,
       {{"ELLIPSE", {}, {}},
        {"POLYLINE", {}, {}},
        {"VERTEX", {{4, 0}}, {{40, 0.4L}, {41, 0.6L}}},
        {"VERTEX", {{4, 3}}, {{40, 0.05L}, {41, 0.6L}}},
        {"SEQEND", {}, {}}}},
      {"a 2-D POLYLINE kept whole, a vertex of its frame among its vertices",
       {"  0", "POLYLINE", "  8", "0", " 66", "1", " 10", "0", " 20", "0", " 30", "-2", " 70", "0", " 40", "0.4",
        "  0", "VERTEX", "  8", "0", " 10", "0", " 20", "0", " 30", "-2",
        "  0", "VERTEX", "  8", "0", " 10", "9", " 20", "9", " 30", "-2", " 70", "16",
        "  0", "VERTEX", "  8", "0", " 10", "4", " 20", "3", " 30", "-2", " 41", "0.05",
        "  0", "SEQEND", "  8", "0"},
       {0, 0, 1}, -2,
       {{"POLYLINE", {}, {{40, 0.4L}}},
        {"VERTEX", {{0, 0}}, {}},
        {"VERTEX", {{9, 9}}, {}},
        {"VERTEX", {{4, 3}}, {{41, 0.05L}}},
        {"SEQEND", {}, {}}}},
  };
  for (const PolylineDefaultsCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ParsedEntity> out = EntitiesOf(Transform(EntitiesDrawing(c.lines, "\r\n")));
    ASSERT_EQ(out.size(), c.written.size());
    // The widths widen as a line of the plane does at the first vertex drawn, (0, 0).
    const Real scale = WidthScale(c.normal, {0, 0, c.elevation});
    for (std::size_t e = 0; e < out.size(); ++e) {
      SCOPED_TRACE(testing::Message() << "entity " << e);
      const WrittenPiece& want = c.written[e];
      EXPECT_EQ(out[e].type, want.type);
      std::vector<std::pair<Real, Real>> vertices;
      std::vector<std::pair<int, Real>> widths;
      for (std::size_t i = 0; i < out[e].pairs.size(); ++i) {
        const auto& [code, value] = out[e].pairs[i];
        if (code == 10 && i + 1 < out[e].pairs.size()) {
          vertices.emplace_back(std::stold(value), std::stold(out[e].pairs[i + 1].second));
        }
        if (code == 40 || code == 41 || code == 43) widths.emplace_back(code, std::stold(value));
      }
      if (want.type != std::string("ELLIPSE") && want.type != std::string("POLYLINE")) {
        ASSERT_EQ(vertices.size(), want.vertices.size());
        for (std::size_t k = 0; k < vertices.size(); ++k) {
          Real x, y;
          Project(FromObject(c.normal, {want.vertices[k].first, want.vertices[k].second, c.elevation}), x, y);
          EXPECT_NEAR(static_cast<double>(vertices[k].first), static_cast<double>(x), 6e-7) << k;
          EXPECT_NEAR(static_cast<double>(vertices[k].second), static_cast<double>(y), 6e-7) << k;
        }
      }
      if (want.type == std::string("ELLIPSE")) continue;
      ASSERT_EQ(widths.size(), want.widths.size());
      for (std::size_t k = 0; k < widths.size(); ++k) {
        EXPECT_EQ(widths[k].first, want.widths[k].first) << k;
        EXPECT_NEAR(static_cast<double>(widths[k].second), static_cast<double>(want.widths[k].second * scale),
                    1e-12) << k;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Views, PolylineShapes, testing::ValuesIn(kConfigurations));

}  // namespace
