// Input at the ends of the range: huge and tiny drawings, values beyond the
// limit, piles of coincident faces, and the bound on a batch's work.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "hidden_test_support.h"

namespace hidden_test {
namespace {

class Limits : public HiddenTest {};

// A face over lines, arcs and points, each of them moved by o and scaled by s.
WorldScene Scaled(Real s, Point3 o) {
  auto P = [&](Real x, Real y, Real z) { return Point3{o.x + s * x, o.y + s * y, o.z + s * z}; };
  WorldScene w;
  w.faces.push_back(Quad(P(0, 0, 1), P(2, 0, 1), P(2, 2, 1), P(0, 2, 1)));
  w.faces.push_back(Quad(P(1, -1, 0.5L), P(3, -1, 0.5L), P(3, 1, 2), P(1, 1, 2)));
  w.segments = {{P(-1, 1, 0), P(3, 1, 0)}, {P(-1, 0.3L, 0.2L), P(3, 1.7L, 1.9L)}, {P(0.5L, -2, 3), P(0.5L, 3, -1)}};
  w.arcs = {{P(1, 1, 0), {s, 0, 0}, {0, s, 0.3L * s}, 0.0L, kTwoPi}};
  w.points = {P(1, 1, 0), P(2.5L, 0, 0.8L), P(2.5L, 0, 1.8L)};
  return w;
}

// The same scene cut the same way at any scale and far from the origin:
// every tolerance is a share of the scene's size, and the faces are held
// from the scene's first corner.
TEST_F(Limits, ScaleAndPlaceDoNotChangeACut) {
  const View v = ThreePictures()[1];
  HiddenScene unit;
  const SceneCheck reference = CheckScene(Scaled(1, {0, 0, 0}), v, {}, unit);
  ASSERT_EQ(reference.agreement.wrong, 0) << reference.agreement.firstWrong;
  ASSERT_FALSE(reference.results.segments.turns.empty());
  struct Case {
    Real s;
    Point3 o;
  };
  const Case cases[] = {{1e-200L, {3e-197L, -1e-197L, 2e-197L}}, {1e-5L, {0, 0, 0}}, {1.0L, {1e4L, -3e4L, 2e4L}},
                        {1e120L, {0, 0, 0}}, {1e250L, {1e253L, 5e252L, -2e253L}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<double>(c.s));
    HiddenScene scene;
    const SceneCheck check = CheckScene(Scaled(c.s, c.o), v, {}, scene);
    EXPECT_EQ(check.agreement.wrong, 0) << check.agreement.firstWrong;
    EXPECT_EQ(check.results.segments.first, reference.results.segments.first);
    EXPECT_EQ(check.results.segments.startsHidden, reference.results.segments.startsHidden);
    EXPECT_EQ(check.results.arcs.startsHidden, reference.results.arcs.startsHidden);
    EXPECT_EQ(check.results.edges.startsHidden, reference.results.edges.startsHidden);
    EXPECT_EQ(check.results.pointHidden, reference.results.pointHidden);
    ASSERT_EQ(check.results.segments.turns.size(), reference.results.segments.turns.size());
    for (std::size_t k = 0; k < reference.results.segments.turns.size(); ++k)
      EXPECT_NEAR(static_cast<double>(check.results.segments.turns[k]),
                  static_cast<double>(reference.results.segments.turns[k]), 1e-9);
    ASSERT_EQ(check.results.arcs.turns.size(), reference.results.arcs.turns.size());
    for (std::size_t k = 0; k < reference.results.arcs.turns.size(); ++k)
      EXPECT_NEAR(static_cast<double>(check.results.arcs.turns[k]),
                  static_cast<double>(reference.results.arcs.turns[k]), 1e-9);
  }
}

// A face or piece with a value beyond the limit is left out and counted; the rest is cut as without it.
TEST_F(Limits, ValuesBeyondTheLimitAreLeftOutAndCounted) {
  WorldScene w = Scaled(1, {0, 0, 0});
  const Real far = 1e301L;
  WorldScene beyond = w;
  beyond.faces.push_back(Quad({far, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}));  // would cover everything
  beyond.segments.push_back({{-far, 1, 0}, {far, 1, 0}});
  beyond.arcs.push_back({{1, 1, 0}, {far, 0, 0}, {0, 1, 0}, 0.0L, 1.0L});
  beyond.arcs.push_back({{1, 1, 0}, {1, 0, 0}, {0, 1, 0}, 0.0L, 7.0L});  // longer than a turn
  beyond.points.push_back({0.5L, 0.5L, -far});
  const View v = ThreePictures()[0];
  HiddenScene plain, withBeyond;
  HiddenResults a, b;
  HiddenPieces pieces;
  BuildScene(w, v, {}, plain);
  BuildPieces(w, v, pieces);
  ASSERT_TRUE(CutPieces(plain, pieces, 0, a));
  BuildScene(beyond, v, {}, withBeyond);
  BuildPieces(beyond, v, pieces);
  ASSERT_TRUE(CutPieces(withBeyond, pieces, 0, b));
  EXPECT_EQ(withBeyond.counts.refused, 2);  // the quad's two triangles
  EXPECT_EQ(b.refused, 4);
  EXPECT_EQ(withBeyond.size, plain.size);
  EXPECT_EQ(b.edges.turns, a.edges.turns);
  EXPECT_EQ(b.edges.startsHidden, a.edges.startsHidden);
  for (std::size_t i = 0; i < w.segments.size(); ++i) {
    HiddenCut ca, cb;
    CutOf(a.segments, i, ca);
    CutOf(b.segments, i, cb);
    EXPECT_EQ(ca.turns, cb.turns);
  }
  HiddenCut cut;
  CutOf(b.segments, w.segments.size(), cut);
  EXPECT_TRUE(!cut.startsHidden && cut.turns.empty());
  EXPECT_EQ(b.pointHidden.back(), 0);
}

// 100000 copies of one square: the edges are drawn once, as edges of three
// faces or more, the copies hide as one face, and the pieces cost as little.
TEST_F(Limits, ACoincidentPileHidesAsOneFace) {
  const auto start = std::chrono::steady_clock::now();
  WorldScene w;
  const int copies = 100000;
  for (int k = 0; k < copies; ++k) w.faces.push_back(Quad({0, 0, 1}, {2, 0, 1}, {2, 2, 1}, {0, 2, 1}));
  w.segments = {{{-1, 1, 0}, {3, 1, 0}}, {{-1, 1, 1}, {3, 1, 1}}};
  w.points = {{1, 1, 0}, {1, 1, 1}};
  HiddenScene scene;
  BuildScene(w, PlanView(), {}, scene);
  EXPECT_EQ(scene.counts.hiding, 2);
  EXPECT_EQ(scene.counts.repeated, 2 * (copies - 1));
  EXPECT_EQ(scene.edges.size(), 4u);
  EXPECT_EQ(scene.counts.edgesOfMany, 4);
  HiddenPieces pieces;
  BuildPieces(w, PlanView(), pieces);
  HiddenResults results;
  ASSERT_TRUE(CutPieces(scene, pieces, 2, results));
  HiddenCut cut;
  CutOf(results.segments, 0, cut);
  EXPECT_EQ(cut.turns, (std::vector<Real>{0.25L, 0.75L}));
  CutOf(results.segments, 1, cut);
  EXPECT_TRUE(cut.turns.empty() && !cut.startsHidden);
  EXPECT_EQ(results.pointHidden, (std::vector<std::uint8_t>{1, 0}));
  EXPECT_LT(results.scanned, 100u);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 20.0);
}

// 100000 copies of one square stacked along the view: every copy's edges are
// drawn (they share no corner), each hidden by the copy above it; nearest
// first in every cell, a piece looks at a few faces only.
TEST_F(Limits, AStackAlongTheViewCostsAFewFacesAPiece) {
  WorldScene w;
  const int copies = 100000;
  for (int k = 0; k < copies; ++k) {
    const Real z = (k * 7919 % copies) * 1e-3L;  // the stack given in no order of depth
    w.faces.push_back(Quad({0, 0, z}, {2, 0, z}, {2, 2, z}, {0, 2, z}));
  }
  w.segments = {{{-1, 1, -1}, {3, 1, -1}}, {{-1, 1, 1000}, {3, 1, 1000}}};
  HiddenScene scene;
  BuildScene(w, PlanView(), {}, scene);
  EXPECT_EQ(scene.counts.hiding, 2 * copies);
  EXPECT_EQ(scene.edges.size(), 4u * copies);
  HiddenPieces pieces;
  BuildPieces(w, PlanView(), pieces);
  HiddenResults results;
  ASSERT_TRUE(CutPieces(scene, pieces, 4, results));
  std::size_t visible = 0;
  HiddenCut cut;
  for (std::size_t i = 0; i < scene.edges.size(); ++i) {
    CutOf(results.edges, i, cut);
    ASSERT_TRUE(cut.turns.empty());
    visible += cut.startsHidden ? 0 : 1;
  }
  EXPECT_EQ(visible, 4u);  // the top copy's
  CutOf(results.segments, 0, cut);
  EXPECT_EQ(cut.turns, (std::vector<Real>{0.25L, 0.75L}));
  EXPECT_LT(results.scanned, 40u * (scene.edges.size() + 2));
}

// Faces piled up where the pieces are, each hiding a little of each piece:
// beyond the bound on its work a batch is refused, with nothing cut, by the
// threads as without them.
TEST_F(Limits, ABatchBeyondItsBoundIsRefused) {
  WorldScene w;
  for (int k = 0; k < 300; ++k) {
    const Real x = k * 1e-3L, z = 1 + k * 1e-3L;
    w.faces.push_back(Quad({x, 0, z}, {x + 0.01L, 0, z}, {x + 0.01L, 2, z}, {x, 2, z}));
  }
  for (int k = 0; k < 200; ++k) w.segments.push_back({{-1, 0.01L * k, 0}, {3, 0.01L * k, 0}});
  HiddenPieces pieces;
  BuildPieces(w, PlanView(), pieces);
  HiddenScene scene;
  BuildScene(w, PlanView(), {}, scene);
  HiddenResults results;
  ASSERT_TRUE(CutPieces(scene, pieces, 0, results));
  const std::uint64_t needed = results.scanned;
  ASSERT_GT(needed, 1000u);
  for (int workers : {0, 3}) {
    HiddenSettings settings;
    settings.scanLimit = needed - 1;
    BuildScene(w, PlanView(), settings, scene);
    EXPECT_FALSE(CutPieces(scene, pieces, workers, results)) << workers;
    EXPECT_TRUE(results.segments.first.empty() && results.edges.turns.empty()) << workers;
    settings.scanLimit = needed;
    BuildScene(w, PlanView(), settings, scene);
    EXPECT_TRUE(CutPieces(scene, pieces, workers, results)) << workers;
  }
}

}  // namespace
}  // namespace hidden_test
