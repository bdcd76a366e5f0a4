// Small scenes under several pictures, every piece and every drawn edge held
// to the oracle of the test support, with the edges each scene must draw.
#include <gtest/gtest.h>

#include <cmath>

#include "hidden_test_support.h"

namespace hidden_test {
namespace {

constexpr int kAny = -1;

WorldScene CubeOfQuads() {
  WorldScene w;
  AddCube(w);
  return w;
}

// The cube with every quad given as two triangles of their own: six coplanar pairs.
WorldScene CubeOfTriangles() {
  WorldScene w;
  AddCube(w);
  std::vector<WorldFace> triangles;
  for (const WorldFace& q : w.faces) {
    triangles.push_back({{q.corners[0], q.corners[1], q.corners[2]}, {}, true});
    triangles.push_back({{q.corners[0], q.corners[2], q.corners[3]}, {}, true});
  }
  w.faces = triangles;
  return w;
}

WorldScene OverlappingQuads() {
  WorldScene w;
  w.faces.push_back(Quad({0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}));
  w.faces.push_back(Quad({1, 0.5L, 1.3L}, {3, 0.5L, 1.3L}, {3, 2.5L, 1.3L}, {1, 2.5L, 1.3L}));
  return w;
}

// A square at z = 1 and lines behind it, in front of it, on it and through it.
WorldScene LinesAndAFace() {
  WorldScene w;
  w.faces.push_back(Quad({0, 0, 1}, {2, 0, 1}, {2, 2, 1}, {0, 2, 1}));
  w.segments = {{{-1, 1, 0}, {3, 1, 0}},       // behind
                {{-1, 1.5L, 2}, {3, 1.5L, 2}},  // in front
                {{-1, 0.5L, 1}, {3, 0.5L, 1}},  // on its plane, across it
                {{-1, 1, 0}, {3, 1, 2}},        // through it, at x = 1
                {{0.3L, -1, -3}, {1.7L, 3, -1}}};
  w.points = {{1, 1, 0}, {1, 1, 2}, {1, 1, 1}, {5, 5, 0}};
  return w;
}

// A circle below a face that covers its half x > 0, one on the face's plane, one above it.
WorldScene ArcsAndAFace() {
  WorldScene w;
  w.faces.push_back(Quad({0, -2, 1}, {2, -2, 1}, {2, 2, 1}, {0, 2, 1}));
  w.arcs = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0.0L, kTwoPi},
            {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 0.0L, kTwoPi},
            {{0.5L, 0, 2}, {0.7L, 0, 0}, {0, 0.5L, 0.2L}, 0.3L, 5.0L},
            {{1, 0, 0}, {0, 0, 1.5L}, {0, 1.5L, 0}, -1.0L, 4.0L}};  // upright, through the face's plane
  return w;
}

WorldScene InvisibleEdges() {
  WorldScene w;
  w.faces.push_back(Quad({0, 0, 0}, {1, 0, 0}, {1, 1, 0.2L}, {0, 1, 0.2L}));
  w.faces[0].invisible = {true, false, true, false};
  return w;
}

WorldScene SplitQuad() {
  WorldScene w;
  w.faces.push_back({{{0, 0, 0}, {2, 0, 0.5L}, {2, 1, 0.5L}}, {}, true});
  w.faces.push_back({{{0, 0, 0}, {2, 1, 0.5L}, {0, 1, 0}}, {}, true});
  return w;
}

// Twelve quads of width 1 along x, each turned about y by bend more than the one before.
WorldScene BentStrip(Real bendDegrees) {
  WorldScene w;
  Point3 at{0, 0, 0};
  for (int i = 0; i < 12; ++i) {
    const Real angle = i * bendDegrees * kDegreesToRadians;
    const Point3 next{at.x + std::cos(angle), 0, at.z + std::sin(angle)};
    w.faces.push_back(Quad(at, next, {next.x, 1, next.z}, {at.x, 1, at.z}));
    at = next;
  }
  w.segments = {{{2, 0.5L, -1}, {10, 0.5L, -1}}};
  return w;
}

// An open cylinder of 64 quads about the z axis: with a crease angle of 10
// degrees only its rims and its two silhouette generators are drawn.
WorldScene FacetedCylinder() {
  WorldScene w;
  for (int i = 0; i < 64; ++i) {
    const Real a = kTwoPi * i / 64, b = kTwoPi * ((i + 1) % 64) / 64;  // the seam closes on the same bits
    w.faces.push_back(Quad({std::cos(a), std::sin(a), 0}, {std::cos(b), std::sin(b), 0}, {std::cos(b), std::sin(b), 2},
                           {std::cos(a), std::sin(a), 2}));
  }
  w.segments = {{{-3, 0.2L, 0.5L}, {3, -0.1L, 1.5L}}, {{0, -3, 1}, {0, 3, 1}}};
  w.arcs = {{{0, 0, 1}, {0.5L, 0, 0}, {0, 0.5L, 0}, 0.0L, kTwoPi}};
  return w;
}

// Faces that pierce each other: a triangle through a triangle, a quad through both.
WorldScene PiercingFaces() {
  WorldScene w;
  w.faces.push_back({{{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}, {}, true});
  w.faces.push_back({{{-0.8L, 0, -1}, {0.8L, 0, -1}, {0, 0.3L, 1}}, {}, true});
  w.faces.push_back(Quad({-1.2L, -0.5L, -0.6L}, {1.2L, -0.3L, 0.7L}, {1.2L, 0.6L, 0.5L}, {-1.2L, 0.4L, -0.8L}));
  w.faces.back().planar = false;
  w.segments = {{{-2, 0.1L, -0.2L}, {2, 0.1L, 0.3L}}, {{0, -2, -0.5L}, {0, 2, 0.5L}}};
  w.points = {{0.1L, 0.1L, -0.3L}, {0.2L, -0.2L, 0.4L}};
  return w;
}

// Faces of no area, with a repeated corner, a sliver, over lines: they hide
// nothing but what a real face beside them hides.
WorldScene DegenerateFaces() {
  WorldScene w;
  w.faces.push_back(Quad({0, 0, 1}, {2, 0, 1}, {2, 2, 1}, {0, 2, 1}));
  w.faces.push_back({{{0, 3, 1}, {1, 3, 1}, {2, 3, 1}}, {}, true});          // collinear
  w.faces.push_back({{{3, 0, 1}, {3, 0, 1}, {4, 1, 1}}, {}, true});          // a repeated corner
  w.faces.push_back({{{3, 2, 1}, {5, 2, 1}, {4, 2 + 1e-13L, 1}}, {}, true});  // a sliver
  w.faces.push_back({{{6, 0, 1}, {6, 0, 1}, {6, 0, 1}}, {}, true});          // a point
  w.segments = {{{-1, 1, 0}, {3, 1, 0}}, {{0.5L, 2.5L, 0}, {1.5L, 3.5L, 0}}, {{3, 0.5L, 0}, {4, 0.5L, 0}},
                {{4, 1, 0}, {4, 3, 0}}};
  return w;
}

struct SceneCase {
  const char* name;
  WorldScene (*build)();
  bool withPlan;  // under the plan from above as well
  int drawn, visible, hidden;
  Real creaseDegrees = 1.0L;
};

const SceneCase kScenes[] = {
    {"cube of quads", CubeOfQuads, false, 12, 9, 3},
    {"cube of triangles", CubeOfTriangles, false, 12, 9, 3},
    {"overlapping quads", OverlappingQuads, true, 8, kAny, kAny},
    {"lines and a face", LinesAndAFace, true, 4, 4, 0},
    {"arcs and a face", ArcsAndAFace, true, 4, 4, 0},
    {"invisible edges", InvisibleEdges, true, 2, 2, 0},
    {"split quad", SplitQuad, true, 4, 4, 0},
    {"strip bent by 0.5 degree", [] { return BentStrip(0.5L); }, true, 26, 26, 0},
    {"strip bent by 2 degrees", [] { return BentStrip(2.0L); }, true, 37, 37, 0},
    {"faceted cylinder", FacetedCylinder, false, 130, kAny, kAny, 10.0L},
    {"piercing faces", PiercingFaces, true, kAny, kAny, kAny},
    {"degenerate faces", DegenerateFaces, true, kAny, kAny, kAny},
};

class Scenes : public HiddenTest {};

TEST_F(Scenes, EveryPieceAndEdgeAsTheOracleSeesIt) {
  for (const SceneCase& c : kScenes) {
    std::vector<View> views = ThreePictures();
    if (c.withPlan) views.push_back(PlanView());
    long long sure = 0, unsure = 0;
    for (const View& v : views) {
      SCOPED_TRACE(std::string(c.name) + " under the " + v.name + " picture");
      HiddenSettings settings;
      settings.creaseAngle = c.creaseDegrees * kDegreesToRadians;
      HiddenScene scene;
      const SceneCheck check = CheckScene(c.build(), v, settings, scene);
      EXPECT_EQ(check.agreement.wrong, 0) << check.agreement.firstWrong;
      sure += check.agreement.sure;
      unsure += check.agreement.unsure;
      if (c.drawn != kAny) {
        EXPECT_EQ(check.edgesDrawn, c.drawn);
      }
      if (c.visible != kAny) {
        EXPECT_EQ(check.edgesVisible, c.visible);
      }
      if (c.hidden != kAny) {
        EXPECT_EQ(check.edgesHidden, c.hidden);
      }
    }
    // The oracle is sure of most samples (the isometric picture lays many
    // edges on one another, where it cannot be): the comparison is not empty.
    EXPECT_GT(sure, 4 * unsure) << c.name;
  }
}

// The cylinder's two drawn generators are its silhouettes: of the faces on
// their two sides one turns towards the viewer and one away.
TEST_F(Scenes, TheCylindersDrawnGeneratorsAreItsSilhouettes) {
  const WorldScene cylinder = FacetedCylinder();
  for (const View& v : ThreePictures()) {
    SCOPED_TRACE(v.name);
    HiddenSettings settings;
    settings.creaseAngle = 10.0L * kDegreesToRadians;
    HiddenScene scene;
    BuildScene(cylinder, v, settings, scene);
    const Point3 toward = TowardViewer(v);
    const WorldCorners corners(cylinder, v);
    int generators = 0;
    for (const HiddenEdge& e : scene.edges) {
      Point3 a, b;
      ASSERT_TRUE(EdgeWorldEnds(corners, scene, e, a, b));
      if (a.z == b.z) continue;  // a rim's side
      ++generators;
      const Real angle = std::atan2(a.y, a.x), half = kPi / 64;
      const Real before = Dot({std::cos(angle - half), std::sin(angle - half), 0}, toward);
      const Real after = Dot({std::cos(angle + half), std::sin(angle + half), 0}, toward);
      EXPECT_LT(before * after, 0.0L) << "generator at " << angle;
    }
    EXPECT_EQ(generators, 2);
  }
}

}  // namespace
}  // namespace hidden_test
