// SPLINE under the shapes pass: the control points of the cubic readers draw
// through fit points, against ezdxf's for the same points and through the fit
// points themselves; and the SPLINE written, its points the projections of
// the original's, its tangents their images, its own values as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "../support/dxf_entities.h"
#include "../support/shapes_view.h"
#include "shapes/pass.h"

namespace {

struct FitCase {
  const char* name;
  std::vector<Point3> fit;
  std::vector<Point3> tangents;  // none, or the start and the end tangent
  // The control points and knots ezdxf 0.18 computes for the same fit points.
  std::vector<Point3> control;
  std::vector<Real> knots;
};

TEST(ControlPointsOfFitPoints, TheCurveReadersDrawThroughTheFitPoints) {
  const FitCase cases[] = {
      {"estimated end tangents",
       {{0, 0, 0}, {3, 5, 1}, {6, -2, 2}, {10, 4, 0}, {12, 0, 3}},
       {},
       {{0, 0, 0},
        {0.51689029060244884L, 1.8952643988756457L, 0.17229676353414963L},
        {3.8810597148551302L, 9.6513241743890053L, 0.93228470262260432L},
        {5.4576244499551327L, -8.1711438630648878L, 3.4730435734871414L},
        {9.7810367112265642L, 7.93316773753231L, -1.9563903682843076L},
        {11.830572239879263L, 1.5248498410866282L, 2.0681473193359494L},
        {12, 0, 3}},
       {0, 0, 0, 0, 0.22353758413545033L, 0.513767741067383L, 0.7965229044752006L, 1, 1, 1, 1}},
      {"given end tangents",
       {{0, 0, 0}, {3, 5, 1}, {6, -2, 2}},
       {{1, 0, 0}, {0, 1, 1}},
       {{0, 0, 0},
        {1.9720265943665385L, 0, 0},
        {2.5120229686660895L, 11.638821138609829L, 1.9612879976597932L},
        {6.0000000000000009L, -3.8104634152000365L, 0.1895365847999646L},
        {6, -2, 2}},
       {0, 0, 0, 0, 0.4350946279169606L, 1, 1, 1, 1}},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Point3> control;
    std::vector<Real> knots;
    ASSERT_TRUE(ControlPointsOfFitPoints(c.fit, c.tangents.empty() ? nullptr : &c.tangents[0],
                                         c.tangents.empty() ? nullptr : &c.tangents[1], control, knots));
    ASSERT_EQ(control.size(), c.control.size());
    ASSERT_EQ(knots.size(), c.knots.size());
    for (std::size_t i = 0; i < knots.size(); ++i) EXPECT_NEAR(static_cast<double>(knots[i]), static_cast<double>(c.knots[i]), 1e-14);
    for (std::size_t i = 0; i < control.size(); ++i) {
      EXPECT_NEAR(static_cast<double>(control[i].x), static_cast<double>(c.control[i].x), 1e-12) << i;
      EXPECT_NEAR(static_cast<double>(control[i].y), static_cast<double>(c.control[i].y), 1e-12) << i;
      EXPECT_NEAR(static_cast<double>(control[i].z), static_cast<double>(c.control[i].z), 1e-12) << i;
    }
  }
  // Many fit points: the banded system, and the curve through every fit point.
  std::vector<Point3> helix;
  for (int i = 0; i < 3000; ++i) helix.push_back({std::cos(i * 0.01L) * 50, std::sin(i * 0.01L) * 50, i * 0.02L});
  std::vector<Point3> control;
  std::vector<Real> knots;
  ASSERT_TRUE(ControlPointsOfFitPoints(helix, nullptr, nullptr, control, knots));
  ASSERT_EQ(control.size(), helix.size() + 2);
  // The curve at the natural knots (the fit points' parameters) by Cox-de Boor.
  const auto basis = [&](auto&& self, std::size_t i, int p, Real u) -> Real {
    if (p == 0) return (knots[i] <= u && u < knots[i + 1]) ? 1 : 0;
    Real a = 0, b = 0;
    if (knots[i + p] > knots[i]) a = (u - knots[i]) / (knots[i + p] - knots[i]) * self(self, i, p - 1, u);
    if (knots[i + p + 1] > knots[i + 1]) b = (knots[i + p + 1] - u) / (knots[i + p + 1] - knots[i + 1]) * self(self, i + 1, p - 1, u);
    return a + b;
  };
  for (std::size_t k : {std::size_t{1}, std::size_t{1234}, std::size_t{2998}}) {
    const Real u = knots[k + 3];
    Point3 sum{0, 0, 0};
    for (std::size_t i = 0; i < control.size(); ++i) {
      const Real n = basis(basis, i, 3, u);
      sum = {sum.x + n * control[i].x, sum.y + n * control[i].y, sum.z + n * control[i].z};
    }
    EXPECT_NEAR(static_cast<double>(sum.x), static_cast<double>(helix[k].x), 1e-9) << k;
    EXPECT_NEAR(static_cast<double>(sum.y), static_cast<double>(helix[k].y), 1e-9) << k;
    EXPECT_NEAR(static_cast<double>(sum.z), static_cast<double>(helix[k].z), 1e-9) << k;
  }
  EXPECT_FALSE(ControlPointsOfFitPoints({{1, 2, 3}}, nullptr, nullptr, control, knots));
  EXPECT_FALSE(ControlPointsOfFitPoints({{1, 2, 3}, {1, 2, 3}}, nullptr, nullptr, control, knots));
}

// A curve of many fit points: the fit points' spans are found in one pass
// over the knots (a search from the first knot for every point took time
// growing with the square of their number). The curve runs through its fit
// points, each found by the test's own search of its span.
TEST(ControlPointsOfFitPoints, ManyFitPointsMakeTheCurveThroughEachOfThem) {
  const std::size_t count = 200000;
  std::vector<Point3> fit(count);
  for (std::size_t i = 0; i < count; ++i) {
    const Real t = static_cast<Real>(i) * 1e-3L;
    fit[i] = {std::cos(t) * (40 + std::sin(7 * t)), std::sin(t) * 40, t * (1 + (i % 3))};  // uneven chords
  }
  std::vector<Point3> control;
  std::vector<Real> knots;
  ASSERT_TRUE(ControlPointsOfFitPoints(fit, nullptr, nullptr, control, knots));
  ASSERT_EQ(control.size(), count + 2);
  ASSERT_EQ(knots.size(), control.size() + 4);
  EXPECT_TRUE(std::is_sorted(knots.begin(), knots.end()));
  for (std::size_t k = 0; k < count; k += 997) {
    // The parameter of fit point k is its knot; its span the last knot interval starting at or before it.
    const Real u = k == 0 ? 0 : k + 1 == count ? 1 : knots[k + 3];
    std::size_t span = static_cast<std::size_t>(std::upper_bound(knots.begin(), knots.end(), u) - knots.begin()) - 1;
    if (span >= control.size()) span = control.size() - 1;
    // De Boor's triangle over the four control points of the span.
    Point3 d[4];
    for (int j = 0; j < 4; ++j) d[j] = control[span - 3 + j];
    for (int r = 1; r <= 3; ++r) {
      for (int j = 3; j >= r; --j) {
        const std::size_t i = span - 3 + j;
        const Real denominator = knots[i + 4 - r] - knots[i];
        const Real a = denominator > 0 ? (u - knots[i]) / denominator : 0;
        d[j] = {(1 - a) * d[j - 1].x + a * d[j].x, (1 - a) * d[j - 1].y + a * d[j].y, (1 - a) * d[j - 1].z + a * d[j].z};
      }
    }
    EXPECT_NEAR(static_cast<double>(d[3].x), static_cast<double>(fit[k].x), 1e-8) << k;
    EXPECT_NEAR(static_cast<double>(d[3].y), static_cast<double>(fit[k].y), 1e-8) << k;
    EXPECT_NEAR(static_cast<double>(d[3].z), static_cast<double>(fit[k].z), 1e-8) << k;
  }
}

class SplineShapes : public shapes_view::ShapesFixture {};

// A curve of control points keeps its own pairs in their order: its degree,
// knots and weights as they were, its control and fit points projected onto
// the sheet plane at the depth of the first control point, its tangents the
// images of the original's by the view there. A curve of fit points alone
// becomes the control points of the cubic through them, projected, with its
// knots and degree 3, and neither closed nor periodic.
TEST_P(SplineShapes, PointsAreProjectedTangentsCarriedAndOwnValuesKept) {
  using dxf_entities::EntitiesOf;
  using dxf_entities::ParsedEntity;
  const std::vector<Point3> controls = {{0, 0, 1}, {3, 4, 2}, {6, -1, 0}, {9, 2, 3}};
  const std::vector<std::string> rational = {
      "  0", "SPLINE", "  5", "4D", "100", "AcDbEntity", "  8", "curves", "100", "AcDbSpline", "210", "0", "220", "0",
      "230", "1", " 70", "12", " 71", "3", " 72", "8", " 73", "4", " 74", "1", " 42", "1e-10", " 40", "0", " 40", "0",
      " 40", "0", " 40", "0", " 40", "1.0", " 40", "1.0", " 40", "1.0", " 40", "1.0", " 12", "1", " 22", "0.5", " 32",
      "0.25", " 13", "-1", " 23", "2", " 33", "0", " 41", "1.0", " 41", "0.5", " 41", "2.25", " 41", "1.0", " 10", "0",
      " 20", "0", " 30", "1", " 10", "3", " 20", "4", " 30", "2", " 10", "6", " 20", "-1", " 30", "0", " 10", "9",
      " 20", "2", " 30", "3", " 11", "4.5", " 21", "1", " 31", "1"};
  const std::vector<ParsedEntity> out = EntitiesOf(Transform(dxf_texts::EntitiesDrawing(rational, "\r\n")));
  ASSERT_EQ(out.size(), 1u);
  const ParsedEntity& e = out[0];
  EXPECT_EQ(e.Text(5), "4D");
  EXPECT_EQ(e.Text(8), "curves");
  EXPECT_EQ(e.Value(230), 1);
  // Every own value but the points and tangents as it was, in its order.
  std::vector<std::pair<int, std::string>> kept, want;
  for (const auto& pair : e.pairs) {
    if (pair.first >= 40 && pair.first <= 74) kept.push_back(pair);
  }
  const ParsedEntity original = EntitiesOf(dxf_texts::EntitiesDrawing(rational, "\r\n"))[0];
  for (const auto& pair : original.pairs) {
    if (pair.first >= 40 && pair.first <= 74) want.push_back(pair);
  }
  EXPECT_EQ(kept, want);
  Real depth = 0;
  std::size_t k = 0;
  for (std::size_t i = 0; i < e.pairs.size(); ++i) {
    if (e.pairs[i].first != 10) continue;
    ASSERT_LT(k, controls.size());
    Real x, y;
    Project(controls[k], x, y);
    EXPECT_NEAR(std::stod(e.pairs[i].second), static_cast<double>(x), 6e-7) << k;
    EXPECT_NEAR(std::stod(e.pairs[i + 1].second), static_cast<double>(y), 6e-7) << k;
    if (k == 0) depth = std::stold(e.pairs[i + 2].second);
    EXPECT_EQ(std::stold(e.pairs[i + 2].second), depth) << "in the sheet plane at the first point's depth";
    ++k;
  }
  EXPECT_EQ(k, controls.size());
  Real fx, fy;
  Project({4.5L, 1, 1}, fx, fy);
  EXPECT_NEAR(static_cast<double>(e.Value(11)), static_cast<double>(fx), 6e-7);
  EXPECT_NEAR(static_cast<double>(e.Value(21)), static_cast<double>(fy), 6e-7);
  // A tangent's image runs as the projection of a short step along it from the first control point.
  for (const auto& [code, t] : {std::pair<int, Point3>{12, {1, 0.5L, 0.25L}}, {13, {-1, 2, 0}}}) {
    Real x0, y0, x1, y1;
    const Real h = 1e-4L;
    Project(controls[0], x0, y0);
    Project({controls[0].x + h * t.x, controls[0].y + h * t.y, controls[0].z + h * t.z}, x1, y1);
    const Real u = e.Value(code), v = e.Value(code + 10);
    EXPECT_NEAR(static_cast<double>(u), static_cast<double>((x1 - x0) / h), 1e-6) << code;
    EXPECT_NEAR(static_cast<double>(v), static_cast<double>((y1 - y0) / h), 1e-6) << code;
    EXPECT_EQ(e.Value(code + 20), 0);
  }

  // Fit points alone, the curve closed: the control points of the cubic through them.
  const std::vector<Point3> fits = {{0, 0, 0}, {3, 5, 1}, {6, -2, 2}, {10, 4, 0}, {12, 0, 3}};
  std::vector<std::string> byFit = {"  0", "SPLINE", "  8", "0", " 70", "11", " 71", "3", " 74", "5"};
  for (const Point3& f : fits) {
    for (const auto& [code, value] : {std::pair<const char*, Real>{" 11", f.x}, {" 21", f.y}, {" 31", f.z}}) {
      byFit.push_back(code);
      byFit.push_back(std::to_string(static_cast<double>(value)));
    }
  }
  std::vector<Point3> made;
  std::vector<Real> knots;
  ASSERT_TRUE(ControlPointsOfFitPoints(fits, nullptr, nullptr, made, knots));
  const std::vector<ParsedEntity> curve = EntitiesOf(Transform(dxf_texts::EntitiesDrawing(byFit, "\r\n")));
  ASSERT_EQ(curve.size(), 1u);
  EXPECT_EQ(curve[0].Value(70), 8) << "the closed and periodic bits cleared";
  EXPECT_EQ(curve[0].Value(71), 3);
  EXPECT_EQ(curve[0].Value(72), static_cast<Real>(knots.size()));
  EXPECT_EQ(curve[0].Value(73), static_cast<Real>(made.size()));
  EXPECT_EQ(curve[0].Value(74), 0);
  EXPECT_FALSE(curve[0].Has(11));
  std::size_t c = 0, knot = 0;
  for (std::size_t i = 0; i < curve[0].pairs.size(); ++i) {
    const auto& [code, value] = curve[0].pairs[i];
    if (code == 40) {
      ASSERT_LT(knot, knots.size());
      EXPECT_NEAR(std::stod(value), static_cast<double>(knots[knot++]), 1e-15);
    }
    if (code != 10) continue;
    ASSERT_LT(c, made.size());
    Real x, y;
    Project(made[c++], x, y);
    EXPECT_NEAR(std::stod(value), static_cast<double>(x), 6e-7);
    EXPECT_NEAR(std::stod(curve[0].pairs[i + 1].second), static_cast<double>(y), 6e-7);
  }
  EXPECT_EQ(c, made.size());
  EXPECT_EQ(knot, knots.size());
}

INSTANTIATE_TEST_SUITE_P(Views, SplineShapes, testing::ValuesIn(shapes_view::kConfigurations));

}  // namespace
