// Scenes of the hidden-line tests built in 3-D, projected by a view of the
// test's own, and an oracle of visibility that knows nothing of the engine's
// method: a point is hidden when the ray from it towards the viewer meets a
// face (a planar polygon, as the test made it, not the triangles the engine
// was given) nearer than the point, away from the face's outline.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "hidden/hidden.h"
#include "text/stop.h"

namespace hidden_test {

// A parallel view: sheet x = row[0] . P, y = row[1] . P, depth = toward . P.
// The viewer looks along the projection lines (the kernel of the rows) from
// the side towards which depth grows.
struct View {
  const char* name;
  Point3 row[2];
  Point3 toward;
};

inline Point3 Minus(const Point3& a, const Point3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Point3 Plus(const Point3& a, const Point3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Point3 Times(Real s, const Point3& a) { return {s * a.x, s * a.y, s * a.z}; }

// An orthographic view from the side `from` points to, z up on the sheet.
inline View OrthographicView(const char* name, Point3 from) {
  const Point3 d = Unit(from);
  const Point3 up{0.0L, 0.0L, 1.0L};
  Point3 y = Minus(up, Times(Dot(up, d), d));
  if (Dot(y, y) < 1e-20L) y = {0.0L, 1.0L, 0.0L};
  y = Unit(y);
  const Point3 x = Cross(y, d);
  return {name, {x, y}, d};
}

// The pictures the scenes are seen under: the isometric one, a trimetric
// one, a parallel view whose sheet is no similarity of its plane (with a
// depth not along the projection lines), and the plan from above.
inline std::vector<View> ThreePictures() {
  return {OrthographicView("isometric", {1.0L, 1.0L, 1.0L}), OrthographicView("trimetric", {1.0L, 0.7L, 0.45L}),
          View{"sheared", {{-1.0L, 1.0L, 0.0L}, {-0.3L, -0.4L, 1.0L}}, {1.0L, 1.0L, 1.0L}}};
}
inline View PlanView() { return {"plan", {{1.0L, 0.0L, 0.0L}, {0.0L, 1.0L, 0.0L}}, {0.0L, 0.0L, 1.0L}}; }

// The projection line's direction towards the viewer.
inline Point3 TowardViewer(const View& v) {
  Point3 k = Cross(v.row[0], v.row[1]);
  if (Dot(k, v.toward) < 0.0L) k = Times(-1.0L, k);
  return k;
}

inline void Project(const View& v, const Point3& P, Real& x, Real& y, Real& depth) {
  x = Dot(v.row[0], P);
  y = Dot(v.row[1], P);
  depth = Dot(v.toward, P);
}

// A face: a polygon, planar unless said, its edges (corner i to i + 1) flagged invisible or not.
struct WorldFace {
  std::vector<Point3> corners;
  std::vector<bool> invisible;  // empty: every edge visible
  bool planar = true;           // false: the oracle takes its fan triangles, as the engine does
};

struct WorldSegment {
  Point3 a, b;
};

// centre + u cos t + v sin t, t from start to end.
struct WorldArc {
  Point3 centre, u, v;
  Real start, end;
};

struct WorldScene {
  std::vector<WorldFace> faces;
  std::vector<WorldSegment> segments;
  std::vector<WorldArc> arcs;
  std::vector<Point3> points;
};

inline Point3 ArcPoint(const WorldArc& a, Real t) {
  return Plus(a.centre, Plus(Times(std::cos(t), a.u), Times(std::sin(t), a.v)));
}

inline HiddenCorner CornerOf(const View& v, const Point3& P) {
  HiddenCorner c{};
  Project(v, P, c.x, c.y, c.depth);
  c.world = P;
  return c;
}

// The engine's scene: each face as the fan (0, i, i + 1), its diagonals inner sides; face k is source k.
inline void BuildScene(const WorldScene& world, const View& v, const HiddenSettings& settings, HiddenScene& scene) {
  StartHiddenScene(settings, scene);
  for (std::size_t f = 0; f < world.faces.size(); ++f) {
    const WorldFace& face = world.faces[f];
    const std::size_t n = face.corners.size();
    auto kind = [&](std::size_t edge) {
      return !face.invisible.empty() && face.invisible[edge] ? HiddenSide::Invisible : HiddenSide::Drawn;
    };
    for (std::size_t i = 1; i + 1 < n; ++i) {
      HiddenTriangle t{};
      t.corner[0] = CornerOf(v, face.corners[0]);
      t.corner[1] = CornerOf(v, face.corners[i]);
      t.corner[2] = CornerOf(v, face.corners[i + 1]);
      t.side[0] = i == 1 ? kind(0) : HiddenSide::Inner;
      t.side[1] = kind(i);
      t.side[2] = i + 2 == n ? kind(n - 1) : HiddenSide::Inner;
      t.source = static_cast<std::uint32_t>(f);
      AddHiddenTriangle(t, scene);
    }
  }
  FinishHiddenScene(scene);
}

inline void BuildPieces(const WorldScene& world, const View& v, HiddenPieces& pieces) {
  pieces = HiddenPieces{};
  for (const WorldSegment& s : world.segments) {
    HiddenSegment h{};
    Project(v, s.a, h.x[0], h.y[0], h.depth[0]);
    Project(v, s.b, h.x[1], h.y[1], h.depth[1]);
    pieces.segments.push_back(h);
  }
  for (const WorldArc& a : world.arcs) {
    HiddenArc h{};
    Project(v, a.centre, h.cx, h.cy, h.depth0);
    h.ux = Dot(v.row[0], a.u);
    h.uy = Dot(v.row[1], a.u);
    h.vx = Dot(v.row[0], a.v);
    h.vy = Dot(v.row[1], a.v);
    h.depthU = Dot(v.toward, a.u);
    h.depthV = Dot(v.toward, a.v);
    h.start = a.start;
    h.end = a.end;
    pieces.arcs.push_back(h);
  }
  for (const Point3& p : world.points) {
    HiddenPoint h{};
    Project(v, p, h.x, h.y, h.depth);
    pieces.points.push_back(h);
  }
}

// --- The oracle ---

enum class Seen { Visible, Hidden, Unsure };

// The margins of the oracle's sure answers, as shares of the scene's size:
// a point is surely under a face when its picture lies this far inside the
// face's picture, surely not when this far outside; surely behind when the
// face is nearer by this much, surely not when nearer by less than a tenth
// of the engine's tie.
struct OracleMargins {
  Real outline = 1e-6L;
  Real depth = 1e-6L;
};

// A polygon as the oracle tests it: its plane in 3-D and its picture.
struct OracleFace {
  Point3 corner0, normal;
  Real along;                 // normal . (the direction towards the viewer)
  bool edgeOn;
  std::vector<Real> xs, ys;   // the picture's corners
  Real orientation;
  Real x0, x1, y0, y1;        // the picture's box
};

// The polygons the oracle tests under the view: each planar face whole, the
// fan triangles of the others.
inline std::vector<OracleFace> OracleFaces(const WorldScene& world, const View& v) {
  std::vector<std::vector<Point3>> polygons;
  for (const WorldFace& f : world.faces) {
    if (f.planar) {
      polygons.push_back(f.corners);
    } else {
      for (std::size_t i = 1; i + 1 < f.corners.size(); ++i)
        polygons.push_back({f.corners[0], f.corners[i], f.corners[i + 1]});
    }
  }
  const Point3 toward = TowardViewer(v);
  std::vector<OracleFace> faces;
  for (const std::vector<Point3>& poly : polygons) {
    OracleFace f{};
    f.corner0 = poly[0];
    // Newell's normal.
    for (std::size_t i = 0; i < poly.size(); ++i) f.normal = Plus(f.normal, Cross(poly[i], poly[(i + 1) % poly.size()]));
    const Real nn = std::sqrt(Dot(f.normal, f.normal));
    f.along = Dot(f.normal, toward);
    f.edgeOn = nn == 0.0L || std::fabs(f.along) <= 1e-12L * nn * std::sqrt(Dot(toward, toward));
    Real area = 0.0L;
    for (const Point3& c : poly) {
      Real x, y, d;
      Project(v, c, x, y, d);
      f.xs.push_back(x);
      f.ys.push_back(y);
    }
    for (std::size_t i = 0; i < f.xs.size(); ++i) {
      const std::size_t j = (i + 1) % f.xs.size();
      area += f.xs[i] * f.ys[j] - f.xs[j] * f.ys[i];
    }
    f.orientation = area > 0.0L ? 1.0L : -1.0L;
    f.x0 = *std::min_element(f.xs.begin(), f.xs.end());
    f.x1 = *std::max_element(f.xs.begin(), f.xs.end());
    f.y0 = *std::min_element(f.ys.begin(), f.ys.end());
    f.y1 = *std::max_element(f.ys.begin(), f.ys.end());
    faces.push_back(f);
  }
  return faces;
}

// What the polygon does to the point P: hides it, surely does not, or cannot tell.
inline Seen PolygonOver(const View& v, const OracleFace& f, const Point3& P, Real size, const OracleMargins& margins) {
  if (f.edgeOn) return Seen::Visible;
  Real px, py, pd;
  Project(v, P, px, py, pd);
  const Real beyond = margins.outline * size;
  if (px < f.x0 - beyond || px > f.x1 + beyond || py < f.y0 - beyond || py > f.y1 + beyond) return Seen::Visible;
  // The ray P + lambda (towards the viewer) meets the plane at lambda.
  const Point3 toward = TowardViewer(v);
  const Real lambda = Dot(f.normal, Minus(f.corner0, P)) / f.along;
  const Real gain = lambda * Dot(v.toward, toward);  // how much nearer the plane is, in depth
  // The picture of P against the picture of the polygon: its least signed distance to a side.
  Real inside = 1e300L;
  for (std::size_t i = 0; i < f.xs.size(); ++i) {
    const std::size_t j = (i + 1) % f.xs.size();
    const Real ex = f.xs[j] - f.xs[i], ey = f.ys[j] - f.ys[i];
    const Real length = std::sqrt(ex * ex + ey * ey);
    if (length == 0.0L) continue;
    inside = std::min(inside, f.orientation * (ex * (py - f.ys[i]) - ey * (px - f.xs[i])) / length);
  }
  const bool under = inside > beyond, beside = inside < -beyond;
  const bool nearer = gain > margins.depth * size, notNearer = gain < 0.1L * kHiddenTolerance * size;
  if (beside || notNearer) return Seen::Visible;
  if (under && nearer) return Seen::Hidden;
  return Seen::Unsure;
}

inline Seen OracleSees(const View& v, const std::vector<OracleFace>& faces, const Point3& P, Real size,
                       const OracleMargins& margins = {}) {
  bool unsure = false;
  for (const OracleFace& f : faces) {
    const Seen seen = PolygonOver(v, f, P, size, margins);
    if (seen == Seen::Hidden) return Seen::Hidden;
    unsure = unsure || seen == Seen::Unsure;
  }
  return unsure ? Seen::Unsure : Seen::Visible;
}

// --- The engine's cuts against the oracle ---

// Whether the cut says hidden at parameter t.
inline bool HiddenAt(const HiddenCut& cut, Real t) {
  bool hidden = cut.startsHidden;
  for (Real turn : cut.turns)
    if (turn < t) hidden = !hidden;
  return hidden;
}

struct Agreement {
  long long sure = 0, unsure = 0, wrong = 0;
  std::string firstWrong;
};

// Samples along a piece (point(t) for t from start to end), away from the
// cut's turns, compared with the oracle where it is sure.
template <class PointAt>
void CompareAlong(const View& v, const std::vector<OracleFace>& faces, Real size, const HiddenCut& cut, Real start,
                  Real end, PointAt&& pointAt, const std::string& what, Agreement& agreement, int samples) {
  const Real away = 1e-4L * (end - start);
  for (int k = 0; k < samples; ++k) {
    const Real t = start + (end - start) * (k + 0.5L) / samples;
    bool nearTurn = false;
    for (Real turn : cut.turns) nearTurn = nearTurn || std::fabs(turn - t) < away;
    if (nearTurn) continue;
    const Seen seen = OracleSees(v, faces, pointAt(t), size);
    if (seen == Seen::Unsure) {
      ++agreement.unsure;
      continue;
    }
    ++agreement.sure;
    if ((seen == Seen::Hidden) != HiddenAt(cut, t)) {
      if (agreement.wrong++ == 0)
        agreement.firstWrong = what + " at t = " + std::to_string(static_cast<double>(t)) +
                               (seen == Seen::Hidden ? ": the oracle sees it hidden" : ": the oracle sees it");
    }
  }
}

// The faces' corners by their pictures, to find the 3-D ends of a drawn edge
// back from the sheet positions the engine holds.
struct WorldCorners {
  struct Corner {
    Real x, y, d;
    Point3 world;
  };
  std::vector<Corner> byX;

  WorldCorners(const WorldScene& world, const View& v) {
    for (const WorldFace& f : world.faces)
      for (const Point3& c : f.corners) {
        Corner k{0, 0, 0, c};
        Project(v, c, k.x, k.y, k.d);
        byX.push_back(k);
      }
    std::sort(byX.begin(), byX.end(), [](const Corner& a, const Corner& b) { return a.x < b.x; });
  }

  bool Find(Real x, Real y, Real d, Real tolerance, Point3& world) const {
    auto it = std::lower_bound(byX.begin(), byX.end(), x - tolerance,
                               [](const Corner& c, Real value) { return c.x < value; });
    for (; it != byX.end() && it->x <= x + tolerance; ++it)
      if (std::fabs(it->y - y) <= tolerance && std::fabs(it->d - d) <= tolerance) return world = it->world, true;
    return false;
  }
};

inline bool EdgeWorldEnds(const WorldCorners& corners, const HiddenScene& scene, const HiddenEdge& edge, Point3& a,
                          Point3& b) {
  HiddenSegment s;
  EdgeSegment(scene, edge, s);
  const Real tolerance = 1e-12L * scene.size;
  return corners.Find(s.x[0], s.y[0], s.depth[0], tolerance, a) && corners.Find(s.x[1], s.y[1], s.depth[1], tolerance, b);
}

// Everything of a scene under a view: its pieces and its drawn edges, sampled against the oracle.
struct SceneCheck {
  Agreement agreement;
  int edgesDrawn = 0, edgesVisible = 0, edgesHidden = 0;  // drawn edges visible or hidden whole
  HiddenResults results;
};

inline SceneCheck CheckScene(const WorldScene& world, const View& v, const HiddenSettings& settings,
                             HiddenScene& scene, int workers = 0, int samples = 301) {
  SceneCheck check;
  BuildScene(world, v, settings, scene);
  HiddenPieces pieces;
  BuildPieces(world, v, pieces);
  EXPECT_TRUE(CutPieces(scene, pieces, workers, check.results));
  const std::vector<OracleFace> faces = OracleFaces(world, v);
  HiddenCut cut;
  for (std::size_t i = 0; i < world.segments.size(); ++i) {
    CutOf(check.results.segments, i, cut);
    const WorldSegment& s = world.segments[i];
    CompareAlong(v, faces, scene.size, cut, 0.0L, 1.0L,
                 [&](Real t) { return Plus(s.a, Times(t, Minus(s.b, s.a))); }, "segment " + std::to_string(i),
                 check.agreement, samples);
  }
  for (std::size_t i = 0; i < world.arcs.size(); ++i) {
    CutOf(check.results.arcs, i, cut);
    const WorldArc& a = world.arcs[i];
    CompareAlong(v, faces, scene.size, cut, a.start, a.end, [&](Real t) { return ArcPoint(a, t); },
                 "arc " + std::to_string(i), check.agreement, samples);
  }
  for (std::size_t i = 0; i < world.points.size(); ++i) {
    const Seen seen = OracleSees(v, faces, world.points[i], scene.size);
    if (seen == Seen::Unsure) {
      ++check.agreement.unsure;
      continue;
    }
    ++check.agreement.sure;
    if ((seen == Seen::Hidden) != (check.results.pointHidden[i] != 0) && check.agreement.wrong++ == 0)
      check.agreement.firstWrong = "point " + std::to_string(i);
  }
  const WorldCorners corners(world, v);
  for (std::size_t i = 0; i < scene.edges.size(); ++i) {
    CutOf(check.results.edges, i, cut);
    ++check.edgesDrawn;
    if (cut.turns.empty()) ++(cut.startsHidden ? check.edgesHidden : check.edgesVisible);
    Point3 a, b;
    if (!EdgeWorldEnds(corners, scene, scene.edges[i], a, b)) {
      ADD_FAILURE() << "edge " << i << " has no 3-D ends among the faces' corners";
      continue;
    }
    CompareAlong(v, faces, scene.size, cut, 0.0L, 1.0L, [&](Real t) { return Plus(a, Times(t, Minus(b, a))); },
                 "edge " + std::to_string(i), check.agreement, samples);
  }
  return check;
}

// --- Shapes of the scenes ---

inline WorldFace Quad(Point3 a, Point3 b, Point3 c, Point3 d) { return {{a, b, c, d}, {}, true}; }

// The unit cube [0, 1]^3 as six quads, each corner 0 to 2 their diagonal.
inline void AddCube(WorldScene& w, Point3 o = {0.0L, 0.0L, 0.0L}, Real s = 1.0L) {
  auto P = [&](Real x, Real y, Real z) { return Point3{o.x + s * x, o.y + s * y, o.z + s * z}; };
  w.faces.push_back(Quad(P(1, 0, 0), P(1, 1, 0), P(1, 1, 1), P(1, 0, 1)));
  w.faces.push_back(Quad(P(0, 1, 0), P(0, 1, 1), P(1, 1, 1), P(1, 1, 0)));
  w.faces.push_back(Quad(P(0, 0, 1), P(1, 0, 1), P(1, 1, 1), P(0, 1, 1)));
  w.faces.push_back(Quad(P(0, 0, 0), P(0, 0, 1), P(0, 1, 1), P(0, 1, 0)));
  w.faces.push_back(Quad(P(0, 0, 0), P(1, 0, 0), P(1, 0, 1), P(0, 0, 1)));
  w.faces.push_back(Quad(P(0, 0, 0), P(0, 1, 0), P(1, 1, 0), P(1, 0, 0)));
}

// The floating-point traps of the program, on for every test of this floor.
class HiddenTest : public ::testing::Test {
 protected:
  void SetUp() override { SetUpFloatingPoint(); }
};

}  // namespace hidden_test
