// A batch of pieces shared among threads gives the bits of the same batch
// cut in one thread, and of each piece cut alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "hidden_test_support.h"

namespace hidden_test {
namespace {

class Batch : public HiddenTest {};

bool SameBits(const std::vector<Real>& a, const std::vector<Real>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::memcmp(&a[i], &b[i], 10) != 0) return false;
  return true;
}

void ExpectSameCuts(const HiddenCuts& a, const HiddenCuts& b, const char* what) {
  EXPECT_EQ(a.first, b.first) << what;
  EXPECT_EQ(a.startsHidden, b.startsHidden) << what;
  EXPECT_TRUE(SameBits(a.turns, b.turns)) << what;
}

// A rolling terrain of 60 x 60 quads, tilted boxes above it, and a few
// thousand lines, arcs and points among them.
WorldScene Landscape(int n = 60) {
  WorldScene w;
  auto height = [](Real x, Real y) { return 0.8L * std::sin(0.7L * x) * std::cos(0.5L * y) + 0.05L * x; };
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const Real x0 = i * 0.25L, x1 = (i + 1) * 0.25L, y0 = j * 0.25L, y1 = (j + 1) * 0.25L;
      w.faces.push_back(Quad({x0, y0, height(x0, y0)}, {x1, y0, height(x1, y0)}, {x1, y1, height(x1, y1)},
                             {x0, y1, height(x0, y1)}));
      w.faces.back().planar = false;
    }
  for (int b = 0; b < 6; ++b) AddCube(w, {1.0L + 2.2L * b, 2.0L + 1.7L * b, 0.5L + 0.2L * b}, 0.9L + 0.1L * b);
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> across(-1.0, 16.0), up(-1.5, 2.5), turn(0.0, 6.28);
  for (int k = 0; k < 3000; ++k)
    w.segments.push_back({{across(random), across(random), up(random)}, {across(random), across(random), up(random)}});
  for (int k = 0; k < 400; ++k) {
    const Real start = turn(random);
    w.arcs.push_back({{across(random), across(random), up(random)},
                      {0.3L + std::fabs(up(random)), 0.2L * up(random), 0.1L * up(random)},
                      {0.1L * up(random), 0.5L + std::fabs(up(random)), 0.3L * up(random)},
                      start,
                      start + turn(random)});
  }
  for (int k = 0; k < 2000; ++k) w.points.push_back({across(random), across(random), up(random)});
  return w;
}

TEST_F(Batch, ThreadsGiveTheBitsOfOneThreadAndOfEachPieceAlone) {
  const WorldScene w = Landscape();
  for (const View& v : ThreePictures()) {
    SCOPED_TRACE(v.name);
    HiddenScene scene;
    BuildScene(w, v, {}, scene);
    HiddenPieces pieces;
    BuildPieces(w, v, pieces);
    HiddenResults reference;
    ASSERT_TRUE(CutPieces(scene, pieces, 0, reference));
    // The scene hides a good share of what is in it: the comparison is not empty.
    EXPECT_GT(reference.segments.turns.size(), 1000u);
    EXPECT_GT(reference.edges.turns.size(), 100u);
    for (int workers : {1, 3, 8}) {
      HiddenResults shared;
      ASSERT_TRUE(CutPieces(scene, pieces, workers, shared));
      ExpectSameCuts(shared.segments, reference.segments, "segments");
      ExpectSameCuts(shared.arcs, reference.arcs, "arcs");
      ExpectSameCuts(shared.edges, reference.edges, "edges");
      EXPECT_EQ(shared.pointHidden, reference.pointHidden);
      EXPECT_EQ(shared.scanned, reference.scanned);
    }
    // One piece at a time, with one work kept from piece to piece.
    HiddenWork work;
    HiddenCut alone, batch;
    for (std::size_t i = 0; i < pieces.segments.size(); ++i) {
      CutSegment(scene, pieces.segments[i], work, alone);
      CutOf(reference.segments, i, batch);
      ASSERT_TRUE(alone.startsHidden == batch.startsHidden && SameBits(alone.turns, batch.turns)) << i;
    }
    for (std::size_t i = 0; i < pieces.arcs.size(); ++i) {
      CutArc(scene, pieces.arcs[i], work, alone);
      CutOf(reference.arcs, i, batch);
      ASSERT_TRUE(alone.startsHidden == batch.startsHidden && SameBits(alone.turns, batch.turns)) << i;
    }
    for (std::size_t i = 0; i < pieces.points.size(); ++i)
      ASSERT_EQ(IsPointHidden(scene, pieces.points[i], work), reference.pointHidden[i] != 0) << i;
  }
}

// Finished by workers, a scene is the scene finished in one thread: its
// faces' flags, its edges and its grid. The landscape is large enough to be
// shared in several parts, with repeated faces and a pile of them among it.
TEST_F(Batch, WorkersFinishTheSceneOneThreadFinishes) {
  WorldScene w = Landscape(200);
  for (int k = 0; k < 3; ++k) w.faces.push_back(w.faces[1234 + 50 * k]);
  for (int k = 0; k < 20000; ++k) w.faces.push_back(w.faces[777]);
  const View v = ThreePictures()[1];
  HiddenScene one, shared;
  BuildScene(w, v, {}, one);
  HiddenSettings settings;
  settings.workers = 5;
  BuildScene(w, v, settings, shared);
  EXPECT_EQ(one.counts.repeated, 2 * 20003);
  EXPECT_EQ(shared.counts.repeated, one.counts.repeated);
  EXPECT_EQ(shared.counts.flat, one.counts.flat);
  EXPECT_EQ(shared.counts.edgesDrawn, one.counts.edgesDrawn);
  EXPECT_EQ(shared.counts.edgesSmooth, one.counts.edgesSmooth);
  EXPECT_EQ(shared.counts.edgesOfMany, one.counts.edgesOfMany);
  ASSERT_EQ(shared.faces.size(), one.faces.size());
  for (std::size_t i = 0; i < one.faces.size(); ++i) ASSERT_EQ(shared.faces[i].flags, one.faces[i].flags) << i;
  ASSERT_EQ(shared.edges.size(), one.edges.size());
  for (std::size_t i = 0; i < one.edges.size(); ++i) {
    ASSERT_EQ(shared.edges[i].face, one.edges[i].face) << i;
    ASSERT_EQ(shared.edges[i].side, one.edges[i].side) << i;
    ASSERT_EQ(shared.edges[i].shared, one.edges[i].shared) << i;
  }
  EXPECT_EQ(shared.grid.cellStart, one.grid.cellStart);
  EXPECT_EQ(shared.grid.cellFaces, one.grid.cellFaces);
  EXPECT_TRUE(SameBits(std::vector<Real>{shared.size}, std::vector<Real>{one.size}));
}

// The landscape's pieces against the oracle too: a larger scene, with
// meshes, non-planar quads, boxes standing on the terrain and piercing it.
TEST_F(Batch, ALandscapeAsTheOracleSeesIt) {
  WorldScene w = Landscape(24);
  w.segments.resize(400);
  w.arcs.resize(80);
  w.points.resize(400);
  const View v = ThreePictures()[2];
  HiddenScene scene;
  const SceneCheck check = CheckScene(w, v, {}, scene, 4, 61);
  EXPECT_EQ(check.agreement.wrong, 0) << check.agreement.firstWrong;
  EXPECT_GT(check.agreement.sure, 10 * check.agreement.unsure);
}

}  // namespace
}  // namespace hidden_test
