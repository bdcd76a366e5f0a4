// SPLINE under the shapes pass: the control points of the cubic readers draw
// through fit points, against ezdxf's for the same points and through the fit
// points themselves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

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

}  // namespace
