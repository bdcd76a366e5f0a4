// Which edges of the faces are drawn: pooled by the bits of their corners,
// left out when invisible everywhere or smooth, drawn once otherwise.
#include <gtest/gtest.h>

#include <cmath>

#include "hidden_test_support.h"

namespace hidden_test {
namespace {

class Edges : public HiddenTest {};

HiddenTriangle PlanTriangle(Point3 a, Point3 b, Point3 c, std::uint32_t source,
                            HiddenSide s0 = HiddenSide::Drawn, HiddenSide s1 = HiddenSide::Drawn,
                            HiddenSide s2 = HiddenSide::Drawn) {
  HiddenTriangle t{};
  t.corner[0] = CornerOf(PlanView(), a);
  t.corner[1] = CornerOf(PlanView(), b);
  t.corner[2] = CornerOf(PlanView(), c);
  t.side[0] = s0;
  t.side[1] = s1;
  t.side[2] = s2;
  t.source = source;
  return t;
}

// Two triangles on the edge from (0, 0, 0) to (0, 1, 0): one in the plane
// z = 0 towards -x, the other turned up by `turn` about the edge, towards +x
// (a fold, seen in the plan with the two pictures on the two sides of the
// edge) or, past 90 degrees, folded back over the first (both on one side).
void Hinge(Real turnDegrees, HiddenScene& scene, const HiddenSettings& settings = {}) {
  const Real a = turnDegrees * kDegreesToRadians;
  StartHiddenScene(settings, scene);
  AddHiddenTriangle(PlanTriangle({0, 0, 0}, {0, 1, 0}, {-1, 0.5L, 0}, 0), scene);
  AddHiddenTriangle(PlanTriangle({0, 0, 0}, {0, 1, 0}, {std::cos(a), 0.5L, std::sin(a)}, 1), scene);
  FinishHiddenScene(scene);
}

bool HasEdge(const HiddenScene& scene, Point3 a, Point3 b) {
  for (const HiddenEdge& e : scene.edges) {
    HiddenSegment s;
    EdgeSegment(scene, e, s);
    const bool forward = s.x[0] == a.x && s.y[0] == a.y && s.x[1] == b.x && s.y[1] == b.y;
    const bool backward = s.x[0] == b.x && s.y[0] == b.y && s.x[1] == a.x && s.y[1] == a.y;
    if (forward || backward) return true;
  }
  return false;
}

TEST_F(Edges, AnEdgeOfTwoFacesIsSmoothBelowTheCreaseAngleUnlessASilhouette) {
  struct Case {
    Real turn, creaseDegrees;
    bool drawn;
  };
  const Case cases[] = {
      {0.0L, 1.0L, false},   {0.9L, 1.0L, false},   {1.1L, 1.0L, true},    {-0.9L, 1.0L, false},
      {-1.1L, 1.0L, true},   {5.0L, 10.0L, false},  {15.0L, 10.0L, true},  {0.0L, 0.0L, true},
      {60.0L, 90.0L, false},
      // Folded back: the normals' lines 0.9 degree apart, but both pictures on one side.
      {179.1L, 1.0L, true},  {180.9L, 1.0L, true},
  };
  for (const Case& c : cases) {
    HiddenSettings settings;
    settings.creaseAngle = c.creaseDegrees * kDegreesToRadians;
    HiddenScene scene;
    Hinge(c.turn, scene, settings);
    EXPECT_EQ(HasEdge(scene, {0, 0, 0}, {0, 1, 0}), c.drawn) << c.turn << " under " << c.creaseDegrees;
    EXPECT_EQ(scene.edges.size(), c.drawn ? 5u : 4u) << c.turn << " under " << c.creaseDegrees;
    EXPECT_EQ(scene.counts.edgesSmooth, c.drawn ? 0 : 1);
  }
}

TEST_F(Edges, SharedEdgesAreDrawnOnceAndEdgesOfManyFacesAlways) {
  HiddenScene scene;
  StartHiddenScene({}, scene);
  // Three faces on the edge (0, 0, 0)-(0, 1, 0), two of them coplanar.
  AddHiddenTriangle(PlanTriangle({0, 0, 0}, {0, 1, 0}, {-1, 0.5L, 0}, 0), scene);
  AddHiddenTriangle(PlanTriangle({0, 1, 0}, {0, 0, 0}, {1, 0.5L, 0}, 1), scene);
  AddHiddenTriangle(PlanTriangle({0, 0, 0}, {0, 1, 0}, {0, 0.5L, 1}, 2), scene);
  FinishHiddenScene(scene);
  EXPECT_TRUE(HasEdge(scene, {0, 0, 0}, {0, 1, 0}));
  EXPECT_EQ(scene.counts.edgesOfMany, 1);
  EXPECT_EQ(scene.edges.size(), 7u);  // 3 x 3 sides, the shared one once
  for (const HiddenEdge& e : scene.edges) {
    if (e.face == 0 && e.side == 0) {
      EXPECT_EQ(e.shared, 3);
    }
  }
  // Drawn from the first face that has it, in the order of the faces and their sides.
  EXPECT_EQ(scene.edges[0].face, 0u);
  EXPECT_EQ(scene.edges[0].side, 0);
  for (std::size_t i = 1; i < scene.edges.size(); ++i)
    EXPECT_LT(scene.edges[i - 1].face * 3 + scene.edges[i - 1].side, scene.edges[i].face * 3 + scene.edges[i].side);
}

TEST_F(Edges, AnEdgeIsLeftOutOnlyWhereEveryFaceThatHasItFlagsItInvisible) {
  struct Case {
    HiddenSide first, second;
    bool drawn;
    std::uint32_t from;  // the face it is drawn from
  };
  const Case cases[] = {
      {HiddenSide::Invisible, HiddenSide::Invisible, false, 0},
      {HiddenSide::Invisible, HiddenSide::Drawn, true, 1},
      {HiddenSide::Drawn, HiddenSide::Invisible, true, 0},
      {HiddenSide::Inner, HiddenSide::Invisible, false, 0},  // an inner side is no edge: one face, invisible
      {HiddenSide::Inner, HiddenSide::Drawn, true, 1},
  };
  for (const Case& c : cases) {
    HiddenScene scene;
    StartHiddenScene({}, scene);
    // A fold of 30 degrees, so that the edge is drawn whenever a face shows it.
    AddHiddenTriangle(PlanTriangle({0, 0, 0}, {0, 1, 0}, {-1, 0.5L, 0}, 0, c.first), scene);
    AddHiddenTriangle(PlanTriangle({0, 0, 0}, {0, 1, 0}, {0.8L, 0.5L, 0.5L}, 1, c.second), scene);
    FinishHiddenScene(scene);
    bool drawn = false;
    for (const HiddenEdge& e : scene.edges) {
      HiddenSegment s;
      EdgeSegment(scene, e, s);
      if (s.x[0] == 0 && s.x[1] == 0) {
        drawn = true;
        EXPECT_EQ(e.face, c.from);
      }
    }
    EXPECT_EQ(drawn, c.drawn) << static_cast<int>(c.first) << " " << static_cast<int>(c.second);
  }
}

// A 3DFACE of three corners is the two triangles (v0, v1, v2) and
// (v0, v2, v3) with a repeated corner, one of them of no area: its edge
// across the two (v0 to v2) is held by the triangle of no area, yet meets its
// neighbour's and is smooth beside a coplanar one, by the normal of the other.
TEST_F(Edges, ATriangleGivenAsAQuadSharesTheEdgeItsEmptyTriangleHolds) {
  const Point3 a{0, 0, 0}, b{1, -1, 0}, c{1, 1, 0};
  const HiddenSide drawn = HiddenSide::Drawn, inner = HiddenSide::Inner;
  struct Case {
    const char* what;
    Point3 v[4];
    Point3 p, q, third;  // the edge the triangle of no area holds, and the other corner of the face
  };
  const Case cases[] = {
      {"fourth corner the third", {a, b, c, c}, c, a, b},  // (a, b, c) and (a, c, c)
      {"second corner the first", {a, a, b, c}, a, b, c},  // (a, a, b) and (a, b, c)
  };
  for (const Case& k : cases) {
    HiddenScene scene;
    StartHiddenScene({}, scene);
    AddHiddenTriangle(PlanTriangle(k.v[0], k.v[1], k.v[2], 0, drawn, drawn, inner), scene);
    AddHiddenTriangle(PlanTriangle(k.v[0], k.v[2], k.v[3], 0, inner, drawn, drawn), scene);
    // The neighbour across that edge, coplanar: the third corner mirrored through the edge's middle.
    const Point3 p = k.p, q = k.q;
    AddHiddenTriangle(PlanTriangle(q, p, Minus(Plus(p, q), k.third), 1), scene);
    FinishHiddenScene(scene);
    EXPECT_FALSE(HasEdge(scene, p, q)) << k.what;
    EXPECT_EQ(scene.counts.edgesSmooth, 1) << k.what;
    EXPECT_EQ(scene.edges.size(), 4u) << k.what;
    EXPECT_EQ(scene.counts.flat, 1) << k.what;  // the triangle of no area hides nothing
  }
}

// The two triangles of a non-planar quad are one face: its four sides are
// its edges, the diagonal is none, whatever the angle across it.
TEST_F(Edges, ANonPlanarQuadHasFourEdges) {
  WorldScene w;
  w.faces.push_back(Quad({0, 0, 0}, {1, 0, 0}, {1, 1, 0.4L}, {0, 1, -0.3L}));
  w.faces.back().planar = false;
  HiddenScene scene;
  BuildScene(w, PlanView(), {}, scene);
  EXPECT_EQ(scene.edges.size(), 4u);
  EXPECT_FALSE(HasEdge(scene, {0, 0, 0}, {1, 1, 0}));
}

// Corners are keyed by their bits, but -0 is 0: two faces whose shared corner
// came as 0 in one and -0 in the other still share their edge.
TEST_F(Edges, CornersMeetByTheirBitsWithNegativeZeroAsZero) {
  HiddenScene scene;
  StartHiddenScene({}, scene);
  AddHiddenTriangle(PlanTriangle({0, 0, 0}, {0, 1, 0}, {-1, 0.5L, 0}, 0), scene);
  AddHiddenTriangle(PlanTriangle({-0.0L, 0, -0.0L}, {0, 1, 0}, {1, 0.5L, 0}, 1), scene);
  FinishHiddenScene(scene);
  EXPECT_EQ(scene.counts.edgesSmooth, 1);
  EXPECT_EQ(scene.edges.size(), 4u);
  // The same corner a bit away is another corner: the two edges are drawn, one over the other.
  StartHiddenScene({}, scene);
  AddHiddenTriangle(PlanTriangle({0, 0, 0}, {0, 1, 0}, {-1, 0.5L, 0}, 0), scene);
  AddHiddenTriangle(PlanTriangle({std::nextafter(0.0L, 1.0L), 0, 0}, {0, 1, 0}, {1, 0.5L, 0}, 1), scene);
  FinishHiddenScene(scene);
  EXPECT_EQ(scene.counts.edgesSmooth, 0);
  EXPECT_EQ(scene.edges.size(), 6u);
}

}  // namespace
}  // namespace hidden_test
