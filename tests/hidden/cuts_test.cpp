// Where pieces turn, exactly, and how ties and touching pictures are decided.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "hidden_test_support.h"

namespace hidden_test {
namespace {

class Cuts : public HiddenTest {};

struct Expected {
  bool startsHidden;
  std::vector<Real> turns;
};

void ExpectCut(const HiddenCut& cut, const Expected& want, Real tolerance, const char* what) {
  EXPECT_EQ(cut.startsHidden, want.startsHidden) << what;
  ASSERT_EQ(cut.turns.size(), want.turns.size()) << what;
  for (std::size_t k = 0; k < want.turns.size(); ++k)
    EXPECT_LE(std::fabs(cut.turns[k] - want.turns[k]), tolerance)
        << what << ": turn " << k << " at " << static_cast<double>(cut.turns[k]) << ", off by "
        << static_cast<double>(cut.turns[k] - want.turns[k]);
}

HiddenSegment PlanSegment(const WorldSegment& w) {
  HiddenSegment s{};
  Project(PlanView(), w.a, s.x[0], s.y[0], s.depth[0]);
  Project(PlanView(), w.b, s.x[1], s.y[1], s.depth[1]);
  return s;
}

// In the plan (sheet x, y = world x, y; depth = z) a face turns a piece
// where its picture crosses the outline, and where the piece's depth comes
// within the tie of the plane's: a piece is hidden only where the plane is
// nearer by more than the tie. The parameters are those of the exact
// crossings, to the rounding.
TEST_F(Cuts, SegmentsTurnWhereTheyCrossAnOutlineOrThePlaneLessTheTie) {
  WorldScene w;
  w.faces.push_back(Quad({0, 0, 1}, {2, 0, 1}, {2, 2, 1}, {0, 2, 1}));
  HiddenScene scene;
  BuildScene(w, PlanView(), {}, scene);
  const Real tie = scene.tolerance;
  ASSERT_NEAR(tie, 1e-9L * std::sqrt(8.0L), 1e-24L);
  struct Case {
    const char* what;
    WorldSegment segment;
    Expected want;
  };
  const Case cases[] = {
      {"behind, across", {{-1, 1, 0}, {3, 1, 0}}, {false, {0.25L, 0.75L}}},
      {"behind, from inside", {{1, 1, 0}, {3, 1, 0}}, {true, {0.5L}}},
      // depth 2u: hidden while 2u < 1 - tie.
      {"through the plane", {{-1, 1, 0}, {3, 1, 2}}, {false, {0.25L, (1 - tie) / 2}}},
      {"through the plane, the other way", {{3, 1.5L, 0}, {-1, 1.5L, 2}}, {false, {0.25L, (1 - tie) / 2}}},
      {"behind by twice the tie", {{-1, 1, 1 - 2 * tie}, {3, 1, 1 - 2 * tie}}, {false, {0.25L, 0.75L}}},
      {"behind by half the tie", {{-1, 1, 1 - tie / 2}, {3, 1, 1 - tie / 2}}, {false, {}}},
      {"on the face's plane", {{-1, 1, 1}, {3, 1, 1}}, {false, {}}},
      {"in front", {{-1, 1, 2}, {3, 1, 2}}, {false, {}}},
      {"behind, along the outline", {{-1, 0, 0}, {3, 0, 0}}, {false, {0.25L, 0.75L}}},
      {"behind, touching a corner", {{-1, 1, 0}, {1, 3, 0}}, {false, {}}},
      {"behind, beside the outline", {{-1, -1e-12L, 0}, {3, -1e-12L, 0}}, {false, {}}},
      {"behind, inside all along", {{0.5L, 0.5L, -5}, {1.5L, 1.5L, 0}}, {true, {}}},
      {"behind, across the diagonal", {{0.5L, 1.5L, 0}, {1.5L, 0.5L, 0}}, {true, {}}},
      {"behind, along the diagonal", {{-1, -1, 0}, {3, 3, 0}}, {false, {0.25L, 0.75L}}},
  };
  HiddenWork work;
  HiddenCut cut;
  for (const Case& c : cases) {
    CutSegment(scene, PlanSegment(c.segment), work, cut);
    ExpectCut(cut, c.want, 1e-18L, c.what);
  }
}

TEST_F(Cuts, ArcsTurnAtTheParametersOfTheirCrossings) {
  // A face over x >= 0 at z = 1; ellipses about it in the plan.
  WorldScene w;
  w.faces.push_back(Quad({0, -2, 1}, {2, -2, 1}, {2, 2, 1}, {0, 2, 1}));
  HiddenScene scene;
  BuildScene(w, PlanView(), {}, scene);
  const Real tie = scene.tolerance, h = kHalfPi;
  struct Case {
    const char* what;
    WorldArc arc;
    Expected want;
  };
  const Case cases[] = {
      {"circle behind", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0.0L, kTwoPi}, {true, {h, 3 * h}}},
      {"circle behind, from its top", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, h, h + kTwoPi}, {false, {3 * h}}},
      {"arc ending in the open", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, -1.0L, 2.0L}, {true, {h}}},
      {"arc behind the face whole", {{0.5L, 0, 0}, {0.25L, 0, 0}, {0, 1, 0}, 0.0L, 5.0L}, {true, {}}},
      {"circle on the face's plane", {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 0.0L, kTwoPi}, {false, {}}},
      {"circle in front", {{0, 0, 2}, {1, 0, 0}, {0, 1, 0}, 0.0L, kTwoPi}, {false, {}}},
      // (0.5 + cos t, sin t, 1 + 2 cos t): under the face where cos t >= -1/2, behind it where 2 cos t < -tie.
      {"tilted through the plane",
       {{0.5L, 0, 1}, {1, 0, 2}, {0, 1, 0}, 0.0L, kTwoPi},
       {false, {h + std::asin(tie / 2), 2 * kPi / 3, 4 * kPi / 3, 3 * h - std::asin(tie / 2)}}},
      // Sheared in the sheet: (cos t + sin t, sin t), under the face where cos t + sin t >= 0.
      {"sheared ellipse behind",
       {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, 0.0L, kTwoPi},
       {true, {3 * kPi / 4, 7 * kPi / 4}}},
  };
  HiddenWork work;
  HiddenCut cut;
  for (const Case& c : cases) {
    WorldScene arcs;
    arcs.arcs = {c.arc};
    HiddenPieces pieces;
    BuildPieces(arcs, PlanView(), pieces);
    CutArc(scene, pieces.arcs[0], work, cut);
    ExpectCut(cut, c.want, 1e-17L, c.what);
  }
}

// The two triangles of a quad decide the points of their shared side by one
// line: a point behind the quad exactly on its diagonal's picture is under
// one of them, whichever way the rounding falls.
TEST_F(Cuts, NoPointFallsBetweenTheTrianglesOfAQuad) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> coordinate(-3.0, 3.0);
  int hidden = 0, tried = 0;
  for (int quad = 0; quad < 40; ++quad) {
    const Point3 a{coordinate(random), coordinate(random), 1}, c{coordinate(random), coordinate(random), 1};
    // b and d on the two sides of the diagonal a c, so that the quad is convex.
    const Point3 m = Times(0.5L, Plus(a, c)), across{-(c.y - a.y) * 0.4L, (c.x - a.x) * 0.4L, 0};
    WorldScene w;
    w.faces.push_back(Quad(a, Plus(m, across), c, Minus(m, across)));
    HiddenScene scene;
    BuildScene(w, PlanView(), {}, scene);
    HiddenWork work;
    for (int k = 1; k < 50; ++k) {
      const Point3 on = Plus(a, Times(k / 50.0L, Minus(c, a)));
      HiddenPoint p{on.x, on.y, 0.0L};
      hidden += IsPointHidden(scene, p, work) ? 1 : 0;
      ++tried;
    }
  }
  EXPECT_EQ(hidden, tried);
}

// What a tie is, in the scene's size: a point under a face is hidden when the
// face is nearer by more than 1e-9 of the size, on the outline as inside.
TEST_F(Cuts, PointsAreHiddenWhenAFaceIsNearerByMoreThanTheTie) {
  WorldScene w;
  w.faces.push_back(Quad({0, 0, 1}, {2, 0, 1}, {2, 2, 1}, {0, 2, 1}));
  HiddenScene scene;
  BuildScene(w, PlanView(), {}, scene);
  const Real tie = scene.tolerance;
  struct Case {
    Point3 point;
    bool hidden;
  };
  const Case cases[] = {
      {{1, 1, 0}, true},           {{1, 1, 1 - 1.01L * tie}, true}, {{1, 1, 1 - 0.99L * tie}, false},
      {{1, 1, 1}, false},          {{1, 1, 3}, false},              {{0, 1, 0}, true},
      {{2, 2, 0}, true},           {{2 + 1e-15L, 1, 0}, false},     {{1, -1e-15L, 0}, false},
      {{5, 5, -1}, false},
  };
  HiddenWork work;
  for (const Case& c : cases) {
    HiddenPoint p{};
    Project(PlanView(), c.point, p.x, p.y, p.depth);
    EXPECT_EQ(IsPointHidden(scene, p, work), c.hidden) << c.point.x << " " << c.point.y << " " << c.point.z;
  }
}

// A piece of a source is never hidden by the faces of that source, and is by the others.
TEST_F(Cuts, APieceIsNotHiddenByTheFacesOfItsOwnSource) {
  WorldScene w;
  w.faces.push_back(Quad({0, 0, 1}, {2, 0, 1}, {2, 2, 1}, {0, 2, 1}));
  w.faces.push_back(Quad({0, 0, 2}, {1, 0, 2}, {1, 2, 2}, {0, 2, 2}));
  HiddenScene scene;
  BuildScene(w, PlanView(), {}, scene);
  HiddenWork work;
  HiddenCut cut;
  HiddenSegment s = PlanSegment({{-1, 1, 0}, {3, 1, 0}});
  s.source = 0;  // the lower face's: only the upper one, over x in [0, 1], hides it
  CutSegment(scene, s, work, cut);
  ExpectCut(cut, {false, {0.25L, 0.5L}}, 1e-18L, "of the lower face");
  s.source = 1;
  CutSegment(scene, s, work, cut);
  ExpectCut(cut, {false, {0.25L, 0.75L}}, 1e-18L, "of the upper face");
  HiddenPoint p{1.5L, 1, 0, 0};
  EXPECT_FALSE(IsPointHidden(scene, p, work));
  p.source = 1;
  EXPECT_TRUE(IsPointHidden(scene, p, work));
}

}  // namespace
}  // namespace hidden_test
