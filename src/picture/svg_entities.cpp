// The plan view of a drawing's entities: its sections read through the
// shapes pass's entity reader, the layer table, the blocks, the looks, and
// one row per kind of entity in the table of kinds.
#include <algorithm>
#include <cmath>

#include "picture/svg.h"

namespace {

// A block definition: its base point and its entities as read.
struct PictureBlock {
  Point3 base;
  std::vector<DxfEntity> entities;
};

// The state passed to each drawing function for one run of DrawDrawing. Blocks are filled while
// the BLOCKS section is read and are looked up by DrawReference; chain and selfCopies bound the
// recursion through nested references.
struct Drawing {
  SvgDocument& document;
  std::unordered_map<std::string, PictureBlock> blocks;  // by upper-case name
  // The running total of EntityBytes over the entities stored in blocks, held against
  // kBlockMemoryLimit.
  std::size_t blockBytes = 0;
  // Pointers to values of the map above. An unordered_map keeps its elements in place when it
  // grows, so they stay valid; erasing a block while it is in the chain would break that. The
  // length of the chain is the nesting depth.
  std::vector<const PictureBlock*> chain;  // the blocks being drawn, outermost first
  long long selfCopies = 0;                // copies of blocks drawn within themselves, under one entity
};

// Draws the group of an entity: the entity, then the VERTEX, ATTRIB and SEQEND that follow it.
using DrawKind = void (*)(Drawing& d, const DxfEntity* group, std::size_t count, const EntityPlace& place);

// Declared ahead because the drawing is recursive: DrawGroup picks DrawReference for an INSERT,
// which goes through DrawBlockEntities back to DrawGroup.
void DrawGroup(Drawing& d, const DxfEntity* group, std::size_t count, const EntityPlace& place);

// --- Values ---

Real Length(const Point3& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

// The number of pairs' text an entity holds, for the bound on the blocks kept.
std::size_t EntityBytes(const DxfEntity& entity) {
  // Counts the first entity.count pairs, the same ones that DrawDrawing copies into a block.
  std::size_t bytes = sizeof(DxfEntity);
  for (std::size_t i = 0; i < entity.count; ++i) {
    bytes += sizeof(DxfPair) + entity.pairs[i].codeLine.size() + entity.pairs[i].value.size();
  }
  return bytes;
}

// The common end of the drawers that make an ordinary path. LookOf yields both the layer's index
// and what the entity's look changes from that layer, so the two must come from the same call.
void AddPath(Drawing& d, const DxfEntity& entity, const EntityPlace& place, const PicturePath& path,
             Paint paint = Paint::Line) {
  ElementLook look;
  const std::size_t layer = LookOf(d.document, entity, place, look);
  AddPathElement(d.document, layer, look, path, paint);
}

// --- The kinds ---

void DrawLine(Drawing& d, const DxfEntity* group, std::size_t, const EntityPlace& place) {
  Point3 a, b;
  // The index k of PicturePointOf selects codes 10 + k, 20 + k and 30 + k, so the start is 10, 20,
  // 30 and the end 11, 21, 31. A line without either end draws nothing.
  if (!PicturePointOf(group[0], 0, a) || !PicturePointOf(group[0], 1, b)) return;
  PictureMap map;
  MapOfWorld(place.placement, map);
  PicturePath path;
  Real x, y;
  MapPoint(map, a, x, y);
  MoveTo(path, x, y);
  MapPoint(map, b, x, y);
  LineTo(path, x, y);
  AddPath(d, group[0], place, path);
}

void DrawPoint(Drawing& d, const DxfEntity* group, std::size_t, const EntityPlace& place) {
  Point3 p;
  if (!PicturePointOf(group[0], 0, p)) return;
  PictureMap map;
  MapOfWorld(place.placement, map);
  Real x, y;
  MapPoint(map, p, x, y);
  ElementLook look;
  const std::size_t layer = LookOf(d.document, group[0], place, look);
  AddDotElement(d.document, layer, look, x, y);
}

// The corners of a face, its edges drawn where its flags (70) do not hide them.
void DrawFace(Drawing& d, const DxfEntity* group, std::size_t, const EntityPlace& place) {
  const DxfEntity& e = group[0];
  Point3 p[4];
  for (int k = 0; k < 3; ++k) {
    if (!PicturePointOf(e, k, p[k])) return;
  }
  // A face of three corners repeats its third one, which makes the edge from the third to the
  // fourth a zero-length one and keeps the loops below at four.
  if (!PicturePointOf(e, 3, p[3])) p[3] = p[2];
  const long long hidden = PictureIntegerOr(e, 70, 0);
  PictureMap map;
  MapOfWorld(place.placement, map);
  Real x[4], y[4];
  for (int k = 0; k < 4; ++k) MapPoint(map, p[k], x[k], y[k]);
  PicturePath path;
  // With no edge hidden the face is one closed outline. Otherwise bit k hides the edge from corner
  // k to the next: flags of 5 hide edges 0 and 2, so edges 1 and 3 are drawn as two separate
  // strokes.
  if ((hidden & 15) == 0) {
    MoveTo(path, x[0], y[0]);
    for (int k = 1; k < 4; ++k) LineTo(path, x[k], y[k]);
    ClosePath(path);
  } else {
    for (int k = 0; k < 4; ++k) {
      if (hidden & (1LL << k)) continue;
      // Moves the pen only when the edge does not start where the last one ended, so that
      // neighbouring visible edges form one joined stroke. With flags of 1, edges 1, 2 and 3
      // become a single run.
      if (!path.current || path.x != x[k] || path.y != y[k]) MoveTo(path, x[k], y[k]);
      LineTo(path, x[(k + 1) % 4], y[(k + 1) % 4]);
    }
  }
  AddPath(d, e, place, path);
}

// SOLID, TRACE: the corners in object coordinates, filled in the order 1, 2, 4, 3.
void DrawSolid(Drawing& d, const DxfEntity* group, std::size_t, const EntityPlace& place) {
  const DxfEntity& e = group[0];
  Point3 p[4];
  for (int k = 0; k < 3; ++k) {
    if (!PicturePointOf(e, k, p[k])) return;
  }
  if (!PicturePointOf(e, 3, p[3])) p[3] = p[2];
  PictureMap map;
  // The corners are given along the axes that the extrusion defines, so the map must include those
  // axes; MapOfWorld alone would misplace a solid with a tilted or reversed extrusion.
  MapOfObject(place.placement, PictureExtrusionOf(e), map);
  PicturePath path;
  Real x, y;
  // The file gives the corners in zigzag order. For (0,0), (1,0), (0,1), (1,1) this order walks
  // (0,0), (1,0), (1,1), (0,1), a square; the file's own order would cross itself like a bow tie.
  const int order[4] = {0, 1, 3, 2};
  for (int k = 0; k < 4; ++k) {
    MapPoint(map, p[order[k]], x, y);
    if (k == 0) MoveTo(path, x, y);
    else LineTo(path, x, y);
  }
  ClosePath(path);
  AddPath(d, e, place, path, Paint::FillAndLine);
}

void DrawCircle(Drawing& d, const DxfEntity* group, std::size_t, const EntityPlace& place) {
  const DxfEntity& e = group[0];
  Point3 c;
  Real r;
  const DxfPair* radius = FindPair(e, 40);
  // Written as !(r > 0) so that a radius which compares false with everything is refused along
  // with zero and negative ones.
  if (!PicturePointOf(e, 0, c) || radius == nullptr || !PictureValue(*radius, r) || !(r > 0.0L)) return;
  Real start = 0.0L, span = kTwoPi;
  if (e.type() == "ARC") {
    const Real a0 = PictureValueOr(e, 50, 0.0L), a1 = PictureValueOr(e, 51, 360.0L);
    // An arc runs counter-clockwise from its start angle to its end angle, possibly through zero.
    // From 350 to 10 the difference is -340, and adding 360 gives the 20 degrees between them.
    Real sweep = std::fmod(a1 - a0, 360.0L);
    if (sweep <= 0.0L) sweep += 360.0L;  // equal angles: the whole circle
    start = a0 * kDegreesToRadians;
    span = sweep * kDegreesToRadians;
  }
  PictureMap map;
  MapOfObject(place.placement, PictureExtrusionOf(e), map);
  Real cx, cy, ux, uy, vx, vy;
  MapPoint(map, c, cx, cy);
  // The circle is handed on as its centre and two mapped radius vectors, since a scaled or tilted
  // placement can turn it into an ellipse. Start and span remain angles in the circle's own plane;
  // the mirrored y of the sheet is already in the vectors, so their signs must not be turned
  // again.
  MapVector(map, Point3{r, 0.0L, 0.0L}, ux, uy);
  MapVector(map, Point3{0.0L, r, 0.0L}, vx, vy);
  PicturePath path;
  ConicTo(path, cx, cy, ux, uy, vx, vy, start, span, false);
  AddPath(d, e, place, path);
}

void DrawEllipse(Drawing& d, const DxfEntity* group, std::size_t, const EntityPlace& place) {
  const DxfEntity& e = group[0];
  Point3 c, major;
  if (!PicturePointOf(e, 0, c) || !PicturePointOf(e, 1, major)) return;
  const Real ratio = PictureValueOr(e, 40, 1.0L);
  const Point3 n = PictureExtrusionOf(e);
  // A ratio of zero would flatten the ellipse to a segment and is refused. A negative one is let
  // through and reverses the minor axis.
  if (!(std::fabs(ratio) > 0.0L)) return;
  // The minor axis across the major one in the ellipse's plane, ratio times
  // its length, as readers take it (also for a major axis out of that plane).
  const Point3 across = Cross(n, major);
  const Real acrossLength = Length(across);
  // The cross product vanishes when the major axis is zero or parallel to the extrusion. There is
  // then no direction for the minor axis, and the division below would be by zero.
  if (!(acrossLength > 0.0L)) return;
  // Dividing by the length of across makes the minor axis exactly ratio times as long as the major
  // one. With extrusion (0,0,1), major axis (4,0,0) and ratio 0.5, across is (0,4,0), the scale
  // 0.5 and the minor axis (0,2,0).
  const Real scale = ratio * Length(major) / acrossLength;
  const Point3 minor{scale * across.x, scale * across.y, scale * across.z};
  const Real t0 = PictureValueOr(e, 41, 0.0L), t1 = PictureValueOr(e, 42, kTwoPi);
  // These are parameters in radians, brought to one forward turn. From 5 to 1 the difference is
  // -4, and adding a full turn gives about 2.283. The defaults 0 and kTwoPi leave 0 here, which
  // the test below turns into a whole ellipse.
  Real span = std::fmod(t1 - t0, kTwoPi);
  if (span < 0.0L) span += kTwoPi;
  if (span <= 1e-15L * kTwoPi) span = kTwoPi;  // equal parameters, or a whole number of turns apart
  PictureMap map;
  // Centre and major axis are stored in world coordinates, unlike a circle's, so the extrusion is
  // used for the minor axis alone and not in the map.
  MapOfWorld(place.placement, map);
  Real cx, cy, ux, uy, vx, vy;
  MapPoint(map, c, cx, cy);
  MapVector(map, major, ux, uy);
  MapVector(map, minor, vx, vy);
  PicturePath path;
  ConicTo(path, cx, cy, ux, uy, vx, vy, t0, span, false);
  AddPath(d, e, place, path);
}

// LWPOLYLINE: its vertices (10, 20) and bulges (42) in object coordinates at its elevation (38).
void DrawLightPolyline(Drawing& d, const DxfEntity* group, std::size_t, const EntityPlace& place) {
  const DxfEntity& e = group[0];
  std::vector<Real> x, y, bulge;
  // The codes repeat for each vertex, so the pairs are walked in file order: a 10 opens a vertex,
  // and the 20 and 42 that follow belong to it. FindPair yields a single pair and cannot separate
  // the vertices.
  for (std::size_t i = 0; i < e.count; ++i) {
    Real v;
    const DxfPair& pair = e.pairs[i];
    if (pair.code != 10 && pair.code != 20 && pair.code != 42) continue;
    // One unreadable coordinate or bulge drops the whole polyline, as leaving out a vertex would
    // change its shape.
    if (!PictureValue(pair, v)) return;
    if (pair.code == 10) {
      x.push_back(v);
      // Each vertex starts with a bulge of zero, a straight segment, so that bulge has the same
      // length as x even where no 42 follows.
      bulge.push_back(0.0L);
    } else if (pair.code == 20 && y.size() < x.size()) {
      y.push_back(v);
    } else if (pair.code == 42 && !bulge.empty()) {
      bulge.back() = v;
    }
  }
  // A vertex without its 20 leaves y shorter than x, and the polyline is not drawn.
  if (x.empty() || y.size() != x.size()) return;
  const Real z = PictureValueOr(e, 38, 0.0L);
  const bool closed = (PictureIntegerOr(e, 70, 0) & 1) != 0;
  PictureMap map;
  MapOfObject(place.placement, PictureExtrusionOf(e), map);
  PicturePath path;
  Real px, py;
  MapPoint(map, Point3{x[0], y[0], z}, px, py);
  MoveTo(path, px, py);
  const std::size_t n = x.size();
  // An open polyline of 4 vertices has 3 segments; a closed one has a fourth, for which j wraps to
  // 0. The bulge of vertex i belongs to the segment that leaves it, so the last vertex's bulge
  // counts only when the polyline is closed.
  for (std::size_t i = 0; i + 1 < n + (closed ? 1 : 0); ++i) {
    const std::size_t j = (i + 1) % n;
    BulgeTo(path, map, x[i], y[i], x[j], y[j], bulge[i], z);
  }
  if (closed) ClosePath(path);
  AddPath(d, e, place, path);
}

// POLYLINE and its VERTEX entities: a 2-D polyline in object coordinates, a
// 3-D one in the world, a polygon mesh by its rows and columns, a polyface
// mesh by the visible edges of its faces.
void DrawPolyline(Drawing& d, const DxfEntity* group, std::size_t count, const EntityPlace& place) {
  const DxfEntity& head = group[0];
  const long long flags = PictureIntegerOr(head, 70, 0);
  struct Vertex {
    Point3 p;
    Real bulge;
    long long flags;
    long long face[4];
  };
  std::vector<Vertex> vertices;
  // The vertices start at group[1] and end at the first follower of another type, such as the
  // SEQEND.
  for (std::size_t i = 1; i < count && group[i].type() == "VERTEX"; ++i) {
    Vertex v{};
    v.flags = PictureIntegerOr(group[i], 70, 0);
    // In a polyface mesh, 128 without 64 marks a face record. It holds indices and no position of
    // its own, so it is kept even when its point cannot be read.
    const bool face = (flags & 64) != 0 && (v.flags & 128) != 0 && (v.flags & 64) == 0;
    if (!face && !PicturePointOf(group[i], 0, v.p)) continue;
    v.bulge = PictureValueOr(group[i], 42, 0.0L);
    // The codes 71 to 74, the corners of a face record. An absent one reads as 0, which means no
    // corner.
    for (int k = 0; k < 4; ++k) v.face[k] = PictureIntegerOr(group[i], 71 + k, 0);
    // Meshes are exempt from this, because their vertices are found by position in the list and
    // leaving some out would shift the rest.
    if ((flags & (16 | 64)) == 0 && (v.flags & 16) != 0) continue;  // a spline's frame: not on the curve
    vertices.push_back(v);
  }
  if (vertices.empty()) return;
  PicturePath path;
  Real x, y;
  if ((flags & 64) != 0) {  // polyface mesh: positions, then faces of 1-based indices, negative on hidden edges
    PictureMap map;
    MapOfWorld(place.placement, map);
    // Holds the positions in file order, so that the face index f is found at f - 1. They are
    // collected in a pass of their own before any face is drawn, so a face can refer to any
    // position.
    std::vector<Real> px, py;
    for (const Vertex& v : vertices) {
      if ((v.flags & 64) == 0) continue;
      MapPoint(map, v.p, x, y);
      px.push_back(x);
      py.push_back(y);
    }
    for (const Vertex& v : vertices) {
      if ((v.flags & 64) != 0) continue;
      long long index[4];
      int corners = 0;
      for (const long long f : v.face) {
        // Zeros are squeezed out, so a triangle wraps from its third corner to its first. The face
        // 1, -2, 3, 0 has three corners: 1 to 2 is drawn, 2 to 3 is hidden by the minus sign, and
        // 3 to 1 is drawn.
        if (f != 0) index[corners++] = f;
      }
      for (int k = 0; k < corners; ++k) {
        const long long from = std::llabs(index[k]), to = std::llabs(index[(k + 1) % corners]);
        // The sign of an edge's first corner alone decides whether it is hidden. An index beyond
        // the positions read skips that edge and keeps the rest of the face. The lower bound needs
        // no test, since zeros were removed above.
        if (index[k] < 0 || from > static_cast<long long>(px.size()) || to > static_cast<long long>(px.size())) {
          continue;
        }
        MoveTo(path, px[from - 1], py[from - 1]);
        LineTo(path, px[to - 1], py[to - 1]);
      }
    }
  } else if ((flags & 16) != 0) {  // polygon mesh: m rows of n vertices
    const long long m = PictureIntegerOr(head, 71, 0), n = PictureIntegerOr(head, 72, 0);
    // The limit on each count keeps m * n at 1e14 or less, within a long long, before it is
    // compared with the number of vertices. That comparison is what keeps the index in the lambda
    // below inside the list.
    if (m < 1 || n < 1 || m > 10000000 || n > 10000000 || static_cast<std::size_t>(m * n) > vertices.size()) return;
    PictureMap map;
    MapOfWorld(place.placement, map);
    const auto at = [&](long long i, long long j, Real& px, Real& py) {
      MapPoint(map, vertices[static_cast<std::size_t>(i * n + j)].p, px, py);
    };
    // The grid is drawn as one line along each row, then one along each column: 3 rows of 4
    // vertices give 3 lines of 4 points and 4 lines of 3. Flag 32 closes the rows and flag 1 the
    // columns, by one more point that wraps to the first.
    for (long long i = 0; i < m; ++i) {
      for (long long j = 0; j < n + ((flags & 32) != 0 ? 1 : 0); ++j) {
        at(i, j % n, x, y);
        if (j == 0) MoveTo(path, x, y);
        else LineTo(path, x, y);
      }
    }
    for (long long j = 0; j < n; ++j) {
      for (long long i = 0; i < m + ((flags & 1) != 0 ? 1 : 0); ++i) {
        at(i % m, j, x, y);
        if (i == 0) MoveTo(path, x, y);
        else LineTo(path, x, y);
      }
    }
  } else {
    const bool plane = (flags & 8) == 0;
    PictureMap map;
    if (plane) MapOfObject(place.placement, PictureExtrusionOf(head), map);
    else MapOfWorld(place.placement, map);
    const Real z = PictureValueOr(head, 30, 0.0L);  // a 2-D polyline's elevation
    const std::size_t n = vertices.size();
    const bool closed = (flags & 1) != 0;
    // A 2-D polyline lies in one plane, so the z of its vertices is replaced by the header's
    // elevation; a 3-D one keeps each vertex as read.
    const auto point = [&](const Vertex& v) { return plane ? Point3{v.p.x, v.p.y, z} : v.p; };
    MapPoint(map, point(vertices[0]), x, y);
    MoveTo(path, x, y);
    // The last vertex is joined to the first when the polyline is closed. Bulges apply to the 2-D
    // kind; the segments of a 3-D polyline are straight.
    for (std::size_t i = 0; i + 1 < n + (closed ? 1 : 0); ++i) {
      const Vertex& a = vertices[i];
      const Vertex& b = vertices[(i + 1) % n];
      if (plane) {
        BulgeTo(path, map, a.p.x, a.p.y, b.p.x, b.p.y, a.bulge, z);
      } else {
        MapPoint(map, b.p, x, y);
        LineTo(path, x, y);
      }
    }
    if (closed) ClosePath(path);
  }
  AddPath(d, head, place, path);
}

// SPLINE (and HELIX, whose curve is a spline's): its control points or fit
// points in the world, the knots, weights and degree as they are.
void DrawSpline(Drawing& d, const DxfEntity* group, std::size_t, const EntityPlace& place) {
  const DxfEntity& e = group[0];
  std::vector<Point3> control, fit;
  std::vector<Real> knots, weights;
  Point3 tangents[2];
  bool hasTangent[2] = {false, false};
  for (std::size_t i = 0; i < e.count; ++i) {
    const DxfPair& pair = e.pairs[i];
    // Reading on would put the 10s, 11s, 40s and 41s after this marker among the curve's own
    // points, knots and weights.
    if (pair.code == 100 && Trimmed(pair.value) == "AcDbHelix") break;  // the helix's own part
    Real v;
    // An unreadable knot or weight is left out, so its list comes out short. SplineOfPoints then
    // makes its own knots, or takes the curve as unweighted.
    if (pair.code == 40 && PictureValue(pair, v)) knots.push_back(v);
    if (pair.code == 41 && PictureValue(pair, v)) weights.push_back(v);
    // Code 10 is a control point, 11 a fit point, 12 the start tangent and 13 the end tangent. The
    // matching y is at 20 + k and z at 30 + k.
    int k = -1;
    if (pair.code == 10) k = 0;
    if (pair.code == 11) k = 1;
    if (pair.code == 12) k = 2;
    if (pair.code == 13) k = 3;
    if (k < 0 || !PictureValue(pair, v)) continue;
    // The point of this pair: its y and z in the pairs that follow.
    Point3 p{v, 0.0L, 0.0L};
    // The y must be the very next pair; a point without it is dropped. The z is optional and stays
    // 0 when it is absent or unreadable, since PictureValue leaves its output alone on failure.
    if (i + 1 >= e.count || e.pairs[i + 1].code != 20 + k || !PictureValue(e.pairs[i + 1], p.y)) continue;
    if (i + 2 < e.count && e.pairs[i + 2].code == 30 + k) PictureValue(e.pairs[i + 2], p.z);
    if (k == 0) control.push_back(p);
    if (k == 1) fit.push_back(p);
    if (k >= 2) {
      tangents[k - 2] = p;
      hasTangent[k - 2] = true;
    }
  }
  // The clamp is done in long long, before the narrowing to int. A degree of 0 is then refused by
  // SplineOfPoints when there are control points; for fit points the degree is set to 3 there.
  const int degree = static_cast<int>(std::clamp(PictureIntegerOr(e, 71, 3), 0LL, 64LL));
  PictureMap map;
  MapOfWorld(place.placement, map);
  PictureSpline spline;
  // The tangents are passed on as a pair or not at all.
  const bool both = hasTangent[0] && hasTangent[1];
  if (!SplineOfPoints(map, degree, control, knots, weights, fit, both ? &tangents[0] : nullptr,
                      both ? &tangents[1] : nullptr, spline)) {
    return;
  }
  PicturePath path;
  SplineTo(path, spline, false);
  AddPath(d, e, place, path);
}

// LEADER: the line through its vertices (its arrowhead is left to the reader).
void DrawLeader(Drawing& d, const DxfEntity* group, std::size_t, const EntityPlace& place) {
  const DxfEntity& e = group[0];
  PictureMap map;
  MapOfWorld(place.placement, map);
  PicturePath path;
  for (std::size_t i = 0; i + 1 < e.count; ++i) {
    Point3 p{0.0L, 0.0L, 0.0L};
    // A vertex without a readable x and y is passed over, and the line runs straight between its
    // neighbours.
    if (e.pairs[i].code != 10 || !PictureValue(e.pairs[i], p.x)) continue;
    if (e.pairs[i + 1].code != 20 || !PictureValue(e.pairs[i + 1], p.y)) continue;
    if (i + 2 < e.count && e.pairs[i + 2].code == 30) PictureValue(e.pairs[i + 2], p.z);
    Real x, y;
    MapPoint(map, p, x, y);
    if (path.current) LineTo(path, x, y);
    else MoveTo(path, x, y);
  }
  AddPath(d, e, place, path);
}

// IMAGE: the outline of its clipping boundary (14, 24: pixel coordinates
// from the top left corner of the image, a rectangle by two corners), or of
// its pixels; WIPEOUT: that outline filled with the sheet's white.
void DrawImage(Drawing& d, const DxfEntity* group, std::size_t, const EntityPlace& place) {
  const DxfEntity& e = group[0];
  Point3 p, u, v, size;
  // The four points are the insertion point, the vectors of one pixel along the width and along
  // the height, and the size in pixels. An image lacking one of them draws nothing.
  if (!PicturePointOf(e, 0, p) || !PicturePointOf(e, 1, u) || !PicturePointOf(e, 2, v) ||
      !PicturePointOf(e, 3, size)) {
    return;
  }
  std::vector<Real> bx, by;
  for (std::size_t i = 0; i + 1 < e.count; ++i) {
    Real x, y;
    if (e.pairs[i].code == 14 && e.pairs[i + 1].code == 24 && PictureValue(e.pairs[i], x) &&
        PictureValue(e.pairs[i + 1], y)) {
      bx.push_back(x);
      by.push_back(y);
    }
  }
  // Two points are opposite corners: (0,0) and (10,5) become (0,0), (10,0), (10,5), (0,5), in
  // order around the rectangle.
  if (bx.size() == 2) {  // a rectangle by its corners
    bx = {bx[0], bx[1], bx[1], bx[0]};
    by = {by[0], by[0], by[1], by[1]};
  }
  // Pixel coordinates refer to the centres of pixels, so the image's edge lies half a pixel beyond
  // the first and the last. A boundary of fewer than two points, or of none, ends up here.
  if (bx.size() < 3) {  // the whole image
    bx = {-0.5L, size.x - 0.5L, size.x - 0.5L, -0.5L};
    by = {-0.5L, -0.5L, size.y - 0.5L, size.y - 0.5L};
  }
  PictureMap map;
  MapOfWorld(place.placement, map);
  PicturePath path;
  for (std::size_t k = 0; k < bx.size(); ++k) {
    // From the insertion point, the lower left corner of the lower left pixel.
    const Real a = bx[k] + 0.5L, b = size.y - by[k] - 0.5L;
    Real x, y;
    MapPoint(map, Point3{p.x + a * u.x + b * v.x, p.y + a * u.y + b * v.y, p.z + a * u.z + b * v.z}, x, y);
    if (k == 0) MoveTo(path, x, y);
    else LineTo(path, x, y);
  }
  ClosePath(path);
  ElementLook look;
  const std::size_t layer = LookOf(d.document, e, place, look);
  const bool wipeout = e.type() == "WIPEOUT";
  // Must follow LookOf, which would overwrite the colour. The layer still comes from the entity,
  // so a wipeout is grouped with the rest of its layer.
  if (wipeout) look.colour = "#ffffff";
  AddPathElement(d.document, layer, look, path, wipeout ? Paint::Fill : Paint::Line);
}

// XLINE, RAY: through their point along their direction, across the view.
void DrawInfinite(Drawing& d, const DxfEntity* group, std::size_t, const EntityPlace& place) {
  const DxfEntity& e = group[0];
  Point3 p, direction;
  if (!PicturePointOf(e, 0, p) || !PicturePointOf(e, 1, direction)) return;
  PictureMap map;
  MapOfWorld(place.placement, map);
  // Kept as a point and a direction instead of a path, because the line has no end of its own; its
  // extent depends on the view.
  InfiniteLine line;
  MapPoint(map, p, line.x, line.y);
  // The direction goes through MapVector, without the translation, so that moving the drawing or a
  // block does not turn the line.
  MapVector(map, direction, line.dx, line.dy);
  if (line.dx == 0.0L && line.dy == 0.0L) return;  // along the view: a point
  line.ray = e.type() == "RAY";
  line.layer = LookOf(d.document, e, place, line.look);
  AddInfiniteLine(d.document, line);
}

// MESH: the edges of its faces (92 vertices, 93 the size of the face list of 90s).
void DrawMesh(Drawing& d, const DxfEntity* group, std::size_t, const EntityPlace& place) {
  const DxfEntity& e = group[0];
  // The pairs are read by position: the 92 with the number of vertices, that many triples of 10,
  // 20, 30, the 93, then the run of 90s. The index i moves through these parts in turn, so their
  // order in the code must stay.
  std::size_t i = 0;
  while (i < e.count && e.pairs[i].code != 92) ++i;
  Real value;
  if (i == e.count || !PictureValue(e.pairs[i], value)) return;
  const long long count = PictureInteger(value, -1);
  if (count < 0) return;
  PictureMap map;
  MapOfWorld(place.placement, map);
  std::vector<Real> px, py;
  // Stops at the announced number of vertices or at the first pair that is not a 10. The 93 must
  // come right after that point, or the mesh is not drawn.
  for (++i; i + 2 < e.count && static_cast<long long>(px.size()) < count && e.pairs[i].code == 10; i += 3) {
    Point3 p;
    if (!PictureValue(e.pairs[i], p.x) || !PictureValue(e.pairs[i + 1], p.y) || !PictureValue(e.pairs[i + 2], p.z)) {
      return;
    }
    Real x, y;
    MapPoint(map, p, x, y);
    px.push_back(x);
    py.push_back(y);
  }
  if (i >= e.count || e.pairs[i].code != 93 || !PictureValue(e.pairs[i], value)) return;
  std::vector<long long> list;
  for (++i; i < e.count && e.pairs[i].code == 90; ++i) {
    if (!PictureValue(e.pairs[i], value)) return;
    // A number too large for PictureInteger becomes -1, which the walk below refuses both as a
    // face size and as a vertex index.
    list.push_back(PictureInteger(value, -1));
  }
  PicturePath path;
  // The list holds each face as its size followed by its 0-based vertex indices. In 4, 0, 1, 2, 3,
  // 3, 0, 1, 4 the quadrilateral starts at f = 0 and the triangle at f = 5, and the walk ends at
  // 9.
  for (std::size_t f = 0; f < list.size();) {
    const long long corners = list[f];
    // A bad size ends the walk, since the start of the next face can no longer be told; the faces
    // before it are still drawn. The size is compared with the list's length first, so that the
    // sum after it cannot overflow.
    if (corners < 1 || corners > static_cast<long long>(list.size()) ||
        f + 1 + static_cast<std::size_t>(corners) > list.size()) {
      break;
    }
    for (long long k = 0; k < corners; ++k) {
      const long long from = list[f + 1 + static_cast<std::size_t>(k)];
      const long long to = list[f + 1 + static_cast<std::size_t>((k + 1) % corners)];
      if (from < 0 || to < 0 || from >= static_cast<long long>(px.size()) || to >= static_cast<long long>(px.size())) {
        continue;
      }
      MoveTo(path, px[from], py[from]);
      LineTo(path, px[to], py[to]);
    }
    f += 1 + static_cast<std::size_t>(corners);
  }
  AddPath(d, e, place, path);
}

// The place has an inherited look only inside a block, so an ATTDEF standing directly in the model
// space is still drawn as text.
void DrawTextKind(Drawing& d, const DxfEntity* group, std::size_t, const EntityPlace& place) {
  // A block's ATTDEFs are templates of its references' attributes: not drawn.
  if (group[0].type() == "ATTDEF" && place.inherited != nullptr) return;
  DrawText(d.document, group[0], place);
}

void DrawMtextKind(Drawing& d, const DxfEntity* group, std::size_t, const EntityPlace& place) {
  DrawMtext(d.document, group[0], place);
}

void DrawHatchKind(Drawing& d, const DxfEntity* group, std::size_t, const EntityPlace& place) {
  DrawHatch(d.document, group[0], place);
}

// --- References ---

// The placement of a block's local world for one copy (column i, row j) of
// an INSERT: world = A (p + R g) + A R S (local - base), with A the
// reference's object axes, R its rotation, S its scales, p its insertion
// point and g the copy's grid offset; a dimension's block moved by its code 12 point.
void SetReferencePlacement(const DxfEntity& reference, const PictureBlock& block, bool dimension, Real gridX,
                           Real gridY, Placement& placement) {
  ObjectAxes axes;
  FindObjectAxes(PictureExtrusionOf(reference), axes);
  SetIdentityPlacement(placement);
  // The flag set by SetIdentityPlacement must be cleared, since the placement built below can
  // move, turn or scale.
  placement.identity = false;
  if (dimension) {
    Point3 p{0.0L, 0.0L, 0.0L};
    PicturePointOf(reference, 2, p);
    // Turns the point from object to world coordinates: each axis times its coordinate, summed. A
    // dimension's block takes no scale, rotation, base point or grid offset.
    placement.origin = Point3{p.x * axes.x.x + p.y * axes.y.x + p.z * axes.z.x,
                              p.x * axes.x.y + p.y * axes.y.y + p.z * axes.z.y,
                              p.x * axes.x.z + p.y * axes.y.z + p.z * axes.z.z};
    return;
  }
  Point3 insertion{0.0L, 0.0L, 0.0L};
  PicturePointOf(reference, 0, insertion);
  const Point3 scale{PictureValueOr(reference, 41, 1.0L), PictureValueOr(reference, 42, 1.0L),
                     PictureValueOr(reference, 43, 1.0L)};
  const Real rotation = PictureValueOr(reference, 50, 0.0L) * kDegreesToRadians;
  RememberedAngles angles{};
  // Calls the overload that works on plain values, which does the arithmetic of the formula above.
  SetReferencePlacement(axes, rotation, scale, insertion, block.base, gridX, gridY, angles, placement);
}

// What the entities of a block take from their reference.
void FindInherited(Drawing& d, const DxfEntity& reference, const EntityPlace& place, Inherited& inherited) {
  ElementLook look;
  const std::size_t layer = LookOf(d.document, reference, place, look);
  inherited.layer = d.document.layers[layer].name;
  // LookOf leaves the colour empty when it equals the layer's. It has to be spelled out here,
  // because a BYBLOCK entity may lie on another layer, where an empty colour would mean that
  // layer's colour.
  inherited.colour = look.colour.empty() ? d.document.layers[layer].colour : look.colour;
  inherited.line = look.line;
}

void DrawBlockEntities(Drawing& d, const PictureBlock& block, const EntityPlace& place) {
  const std::vector<DxfEntity>& entities = block.entities;
  // A block is stored as a flat list, so the groups are formed again here. POLYLINE, VERTEX,
  // VERTEX, SEQEND, LINE is drawn as a group of four and a group of one.
  for (std::size_t i = 0; i < entities.size();) {
    std::size_t end = i + 1;
    while (end < entities.size() && IsFollower(entities[end].type())) ++end;
    DrawGroup(d, entities.data() + i, end - i, place);
    i = end;
  }
}

// INSERT (MINSERT) with its ATTRIBs, and the dimensions: the block's
// entities placed by the reference, to kBlockNestingLimit levels, at most
// kSelfInsertCopyLimit copies of blocks within themselves under one entity
// of the model space, an array of more than kArrayCopyLimit copies as its first.
void DrawReference(Drawing& d, const DxfEntity* group, std::size_t count, const EntityPlace& place) {
  const DxfEntity& reference = group[0];
  const bool dimension = reference.type() != "INSERT";
  const DxfPair* name = FindPair(reference, 2);
  // The name is trimmed and put in upper case, just as DrawDrawing does when it stores a block;
  // the two must agree. A missing name takes the same way as an unknown one, and no block is
  // drawn.
  const auto found = name == nullptr ? d.blocks.end() : d.blocks.find(UpperCase(Trimmed(name->value)));
  if (found != d.blocks.end() && d.chain.size() < static_cast<std::size_t>(kBlockNestingLimit)) {
    const PictureBlock& block = found->second;
    // Compares addresses with the blocks now being drawn, which also finds indirect recursion: A
    // within B within A.
    const bool self = std::find(d.chain.begin(), d.chain.end(), &block) != d.chain.end();
    // The counter goes up only when self is true, as the test stops early otherwise. Without this
    // bound a block with two references to itself would double its copies at each level.
    if (!self || d.selfCopies++ < kSelfInsertCopyLimit) {
      long long columns = 1, rows = 1;
      Real columnSpacing = 0.0L, rowSpacing = 0.0L;
      if (!dimension) {
        columnSpacing = PictureValueOr(reference, 44, 0.0L);
        rowSpacing = PictureValueOr(reference, 45, 0.0L);
        // A count is used only with a nonzero spacing; otherwise the copies would lie exactly on
        // one another.
        if (columnSpacing != 0.0L) columns = std::max(1LL, PictureIntegerOr(reference, 70, 1));
        if (rowSpacing != 0.0L) rows = std::max(1LL, PictureIntegerOr(reference, 71, 1));
        // The product is taken in Real because two large counts multiplied as integers could
        // overflow.
        if (static_cast<Real>(columns) * static_cast<Real>(rows) > static_cast<Real>(kArrayCopyLimit)) {
          columns = rows = 1;
        }
      }
      // Lives for the whole grid loop, since the place of each copy holds a pointer to it.
      Inherited inherited;
      FindInherited(d, reference, place, inherited);
      d.chain.push_back(&block);
      for (long long j = 0; j < rows; ++j) {
        for (long long i = 0; i < columns; ++i) {
          Placement inner;
          SetReferencePlacement(reference, block, dimension, static_cast<Real>(i) * columnSpacing,
                                static_cast<Real>(j) * rowSpacing, inner);
          EntityPlace blockPlace{place.placement, &inherited};
          // The block's own placement is applied first and the surrounding one after it, so nested
          // references build up from the inside out.
          ChainPlacements(inner, place.placement, blockPlace.placement);
          DrawBlockEntities(d, block, blockPlace);
        }
      }
      d.chain.pop_back();
    }
  }
  // The reference's attributes stand in its own world, once for each copy,
  // moved along the grid as readers draw them.
  long long columns = 1, rows = 1;
  // The grid is worked out again because the attributes are drawn even when the block is unknown
  // or a limit stopped it. The rules must match those above, so that attributes and block copies
  // stay together.
  Real columnSpacing = 0.0L, rowSpacing = 0.0L;
  if (!dimension) {
    columnSpacing = PictureValueOr(reference, 44, 0.0L);
    rowSpacing = PictureValueOr(reference, 45, 0.0L);
    if (columnSpacing != 0.0L) columns = std::max(1LL, PictureIntegerOr(reference, 70, 1));
    if (rowSpacing != 0.0L) rows = std::max(1LL, PictureIntegerOr(reference, 71, 1));
    if (static_cast<Real>(columns) * static_cast<Real>(rows) > static_cast<Real>(kArrayCopyLimit)) columns = rows = 1;
  }
  ObjectAxes axes;
  FindObjectAxes(PictureExtrusionOf(reference), axes);
  const Real rotation = PictureValueOr(reference, 50, 0.0L) * kDegreesToRadians;
  const Real c = std::cos(rotation), s = std::sin(rotation);
  for (long long j = 0; j < rows; ++j) {
    for (long long i = 0; i < columns; ++i) {
      // The copy's offset: the grid turned by the rotation, in the reference's object coordinates.
      const Real gx = static_cast<Real>(i) * columnSpacing, gy = static_cast<Real>(j) * rowSpacing;
      // With a rotation of 90 degrees, the copy at gx = 10, gy = 0 is moved by (0, 10).
      const Real ox = c * gx - s * gy, oy = s * gx + c * gy;
      Placement shift;
      SetIdentityPlacement(shift);
      // The first copy has a zero offset, so its attributes stay where the file puts them.
      shift.identity = i == 0 && j == 0;
      shift.origin = Point3{ox * axes.x.x + oy * axes.y.x, ox * axes.x.y + oy * axes.y.y, ox * axes.x.z + oy * axes.y.z};
      // An attribute stands beside the reference, not inside its block, so it inherits from the
      // block around the reference, if there is one, and not from the reference itself.
      EntityPlace copy{place.placement, place.inherited};
      ChainPlacements(shift, place.placement, copy.placement);
      for (std::size_t k = 1; k < count; ++k) {
        if (group[k].type() == "ATTRIB") DrawText(d.document, group[k], copy);
      }
    }
  }
}

// How each kind of the table of kinds is drawn; the kinds left out
// (3DSOLID, REGION, BODY, SURFACE, SHAPE, proxies, ...) draw nothing. A HELIX,
// which the transformation copies as it is, is drawn by the spline it holds.
DrawKind DrawerOf(std::string_view type) {
  switch (KindOf(type).kind) {
    case EntityKind::Line: return DrawLine;
    case EntityKind::Point: return DrawPoint;
    case EntityKind::Face: return DrawFace;
    case EntityKind::Solid:
    case EntityKind::Trace: return DrawSolid;
    case EntityKind::Circle:
    case EntityKind::Arc: return DrawCircle;
    case EntityKind::Ellipse: return DrawEllipse;
    case EntityKind::Lwpolyline: return DrawLightPolyline;
    case EntityKind::Polyline: return DrawPolyline;
    case EntityKind::Spline: return DrawSpline;
    case EntityKind::Leader: return DrawLeader;
    case EntityKind::Image:
    case EntityKind::Wipeout: return DrawImage;
    case EntityKind::Xline:
    case EntityKind::Ray: return DrawInfinite;
    case EntityKind::Mesh: return DrawMesh;
    case EntityKind::Text:
    case EntityKind::Attdef: return DrawTextKind;
    case EntityKind::Mtext: return DrawMtextKind;
    case EntityKind::Hatch: return DrawHatchKind;
    case EntityKind::Insert:
    case EntityKind::Dimension: return DrawReference;
    // HELIX is told by its name because none of the kinds above stands for it. A null result makes
    // DrawGroup pass over the entity.
    default: return type == "HELIX" ? DrawSpline : nullptr;
  }
}

void DrawGroup(Drawing& d, const DxfEntity* group, std::size_t count, const EntityPlace& place) {
  const DxfEntity& e = group[0];
  // Returns before any drawer is chosen, so an invisible INSERT hides its block and attributes,
  // and an invisible POLYLINE its vertices.
  if (PictureIntegerOr(e, 60, 0) == 1) return;  // invisible
  const DrawKind draw = DrawerOf(Trimmed(e.type()));
  if (draw != nullptr) draw(d, group, count, place);
}

// --- The sections ---

void ReadLayerEntry(const DxfEntity& entity, SvgDocument& document) {
  const DxfPair* name = FindPair(entity, 2);
  if (name == nullptr) return;
  LayerEntry entry;
  // The sign carries the on and off state and the absolute value the colour: -3 is a layer turned
  // off whose colour is still 3.
  const long long aci = PictureIntegerOr(entity, 62, 7);
  entry.shown = aci >= 0 && (PictureIntegerOr(entity, 70, 0) & 1) == 0;  // a negative colour turns it off; 1: frozen
  // A true colour (420) takes precedence over the indexed one, as it does for entities in LookOf.
  entry.colour = FindPair(entity, 420) != nullptr ? TrueColour(PictureIntegerOr(entity, 420, 0)) : AciColour(std::llabs(aci));
  if (const DxfPair* linetype = FindPair(entity, 6)) entry.linetype = std::string(Trimmed(linetype->value));
  // The upper-case key makes layer names match whatever their case. A later entry of the same name
  // replaces the earlier one.
  document.layerTable[UpperCase(Trimmed(name->value))] = std::move(entry);
}

}  // namespace

// --- The map ---

void MapOfWorld(const Placement& placement, PictureMap& map) {
  // Keeps the x and y rows of the placement and drops z, which is the plan view. The y row is
  // negated because y grows downwards in SVG: under the identity placement, (3, 5) maps to (3,
  // -5).
  for (int j = 0; j < 3; ++j) {
    map.m[0][j] = placement.m[0][j];
    map.m[1][j] = -placement.m[1][j];
  }
  map.t[0] = placement.origin.x;
  map.t[1] = -placement.origin.y;
}

void MapOfObject(const Placement& placement, const Point3& extrusion, PictureMap& map) {
  PictureMap world;
  MapOfWorld(placement, world);
  ObjectAxes axes;
  FindObjectAxes(extrusion, axes);
  const Point3 columns[3] = {axes.x, axes.y, axes.z};
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 3; ++j) {
      const Point3& a = columns[j];
      // The product of the world map and the matrix whose columns are the object axes, so a point
      // goes from object coordinates to the sheet in one step.
      map.m[i][j] = world.m[i][0] * a.x + world.m[i][1] * a.y + world.m[i][2] * a.z;
    }
    // Object and world coordinates share their origin, so the axes add nothing to the translation.
    map.t[i] = world.t[i];
  }
}

void MapPoint(const PictureMap& map, const Point3& p, Real& x, Real& y) {
  x = map.m[0][0] * p.x + map.m[0][1] * p.y + map.m[0][2] * p.z + map.t[0];
  y = map.m[1][0] * p.x + map.m[1][1] * p.y + map.m[1][2] * p.z + map.t[1];
}

// For directions and radii: the same as MapPoint without the translation, which would add the
// placement's origin to a difference of two points.
void MapVector(const PictureMap& map, const Point3& v, Real& x, Real& y) {
  x = map.m[0][0] * v.x + map.m[0][1] * v.y + map.m[0][2] * v.z;
  y = map.m[1][0] * v.x + map.m[1][1] * v.y + map.m[1][2] * v.z;
}

// --- Values ---

bool PictureValue(const DxfPair& pair, Real& value) {
  Real v;
  // The bound is written as a negated <= so that NaN is refused as well. On failure value is left
  // as it was, and callers rely on this to keep a default already set.
  if (!pair.hasValue || !QuietValue(pair.value, v) || !(std::fabs(v) <= kLargestPictureValue)) return false;
  value = v;
  return true;
}

long long PictureInteger(Real value, long long fallback) {
  // Drops the fraction towards zero, 2.9 to 2 and -2.9 to -2. The bound comes first because
  // converting a floating value outside the integer's range is undefined.
  return std::fabs(value) < 1e12L ? static_cast<long long>(value) : fallback;
}

long long PictureIntegerOr(const DxfEntity& entity, int code, long long fallback) {
  const DxfPair* pair = FindPair(entity, code);
  Real value;
  return pair != nullptr && PictureValue(*pair, value) ? PictureInteger(value, fallback) : fallback;
}

Real PictureValueOr(const DxfEntity& entity, int code, Real fallback) {
  const DxfPair* pair = FindPair(entity, code);
  Real value;
  return pair != nullptr && PictureValue(*pair, value) ? value : fallback;
}

bool PicturePointOf(const DxfEntity& entity, int k, Point3& p) {
  const DxfPair* x = FindPair(entity, 10 + k);
  const DxfPair* y = FindPair(entity, 20 + k);
  if (x == nullptr || y == nullptr || !PictureValue(*x, p.x) || !PictureValue(*y, p.y)) return false;
  // The z is optional and defaults to 0, so points with just x and y are accepted.
  p.z = PictureValueOr(entity, 30 + k, 0.0L);
  return true;
}

Point3 PictureExtrusionOf(const DxfEntity& entity) {
  // Each part has its own default, which together make (0,0,1), the extrusion of an entity that
  // lies flat in the world's plane.
  return Point3{PictureValueOr(entity, 210, 0.0L), PictureValueOr(entity, 220, 0.0L),
                PictureValueOr(entity, 230, 1.0L)};
}

// --- Looks ---

std::size_t LookOf(SvgDocument& document, const DxfEntity& entity, const EntityPlace& place, ElementLook& look) {
  const DxfPair* layerPair = FindPair(entity, 8);
  std::string_view layerName = layerPair != nullptr ? Trimmed(layerPair->value) : std::string_view("0");
  // Inside a block, an entity on layer 0 moves to the layer of its reference; one on a named layer
  // stays there. FindInherited ran this same rule on the reference, so it carries through nested
  // blocks.
  if (place.inherited != nullptr && (layerName.empty() || layerName == "0")) layerName = place.inherited->layer;
  const std::size_t layer = PictureLayerOf(document, layerName);
  const PictureLayer& group = document.layers[layer];

  look = ElementLook{};
  // The default 256 means by layer. It matches none of the branches below, so the colour stays
  // empty.
  const long long aci = PictureIntegerOr(entity, 62, 256);
  if (FindPair(entity, 420) != nullptr) {
    look.colour = TrueColour(PictureIntegerOr(entity, 420, 0));
  } else if (aci == 0) {  // BYBLOCK: the reference's, black at the top level
    look.colour = place.inherited != nullptr ? place.inherited->colour : AciColour(7);
  } else if (aci >= 1 && aci <= 255) {
    look.colour = AciColour(aci);
  }
  // An empty colour stands for the layer's own, so the look records just what differs from the
  // layer.
  if (look.colour == group.colour) look.colour.clear();

  const DxfPair* linetype = FindPair(entity, 6);
  const std::string name = linetype != nullptr ? UpperCase(Trimmed(linetype->value)) : std::string("BYLAYER");
  // Starts from the layer's setting, which stays in force for BYLAYER and for any name not matched
  // below.
  bool dashed = group.dashed;
  if (name == "BYBLOCK") {
    // A reference whose line is ByLayer has nothing to hand down, and the entity keeps the setting
    // of its own layer.
    if (place.inherited != nullptr && place.inherited->line != ElementLook::Line::ByLayer) {
      dashed = place.inherited->line == ElementLook::Line::Dashed;
    }
  } else if (name == "CONTINUOUS") {
    dashed = false;
  } else if (name.find("HIDDEN") != std::string::npos) {
    // The search is for part of the name, so variants such as HIDDEN2 and HIDDENX2 count as well.
    dashed = true;
  }
  if (dashed != group.dashed) look.line = dashed ? ElementLook::Line::Dashed : ElementLook::Line::Solid;
  return layer;
}

// --- The drawing ---

void DrawDrawing(TextChannel& input, SvgDocument& document) {
  // The file is read once, from front to back. Layers and blocks must therefore come before the
  // entities that use them, as the order of sections in DXF has it; a reference to a block not yet
  // read draws nothing.
  Drawing d{document, {}, 0, {}, 0};
  long long lineNumber = 0;
  EntityReader reader;
  StartEntityReader(input, lineNumber, reader);
  // A buffer reused for each group. It grows and does not shrink, so entries from count onwards
  // are left over from earlier groups and must not be read.
  std::vector<DxfEntity> group(1);
  std::string section;
  PictureBlock* block = nullptr;  // the block whose entities are being read
  bool keptBlock = false;
  EntityPlace top;
  SetIdentityPlacement(top.placement);
  top.inherited = nullptr;
  while (ReadEntity(reader, group[0])) {
    const std::string_view type = Trimmed(group[0].type());
    if (type == "SECTION") {
      const DxfPair* name = FindPair(group[0], 2);
      section = name != nullptr ? UpperCase(Trimmed(name->value)) : std::string();
      continue;
    }
    if (type == "ENDSEC") {
      section.clear();
      continue;
    }
    if (section == "TABLES" && type == "LAYER") {
      ReadLayerEntry(group[0], document);
    } else if (section == "BLOCKS") {
      if (type == "BLOCK") {
        const DxfPair* name = FindPair(group[0], 2);
        block = nullptr;
        if (name == nullptr) continue;
        PictureBlock& made = d.blocks[UpperCase(Trimmed(name->value))];
        // A block defined again under the same name starts empty, so the last definition is the
        // one drawn.
        made = PictureBlock{};
        PicturePointOf(group[0], 0, made.base);
        block = &made;
        keptBlock = true;
      } else if (type == "ENDBLK") {
        block = nullptr;
      } else if (block != nullptr && keptBlock) {
        const std::size_t bytes = EntityBytes(group[0]);
        if (d.blockBytes + bytes > kBlockMemoryLimit) {  // beyond the bound: its references draw nothing
          // The block is emptied instead of being drawn in part. With keptBlock false, the rest of
          // its entities are passed over until the next BLOCK sets it again.
          block->entities.clear();
          keptBlock = false;
          continue;
        }
        d.blockBytes += bytes;
        DxfEntity& kept = block->entities.emplace_back();
        // Copies the first count pairs only, which are the ones that belong to this entity.
        kept.pairs.assign(group[0].pairs.begin(), group[0].pairs.begin() + static_cast<std::ptrdiff_t>(group[0].count));
        kept.count = group[0].count;
      }
    } else if (section == "ENTITIES") {
      std::size_t count = 1;
      // Looks at the pair that opens the next entity without taking it. Reading stops before the
      // first entity that is no follower, which the outer loop then reads as the start of its own
      // group.
      while (reader.aheadKept && reader.ahead.code == 0 && IsFollower(Trimmed(reader.ahead.value))) {
        if (group.size() <= count) group.resize(count + 1);
        if (!ReadEntity(reader, group[count])) break;
        ++count;
      }
      // Tested after the followers have been read. Otherwise the vertices or attributes of a paper
      // space entity would come up in the outer loop as entities of their own.
      if (FlagIsOne(group[0], 67)) continue;  // the paper space
      // Each entity of the model space gets the full allowance of self copies, however many the
      // one before it used.
      d.selfCopies = 0;
      DrawGroup(d, group.data(), count, top);
    }
  }
}

void BulgeTo(PicturePath& path, const PictureMap& map, Real x0, Real y0, Real x1, Real y1, Real bulge, Real z) {
  BulgeArc arc;
  // A bulge is the tangent of a quarter of the arc's angle, so 1 is a half circle. The arc is
  // found in the polyline's own plane and mapped afterwards, because under an uneven scale it is
  // no longer circular.
  if (ArcOfBulge(x0, y0, x1, y1, bulge, arc)) {
    Real cx, cy, ux, uy, vx, vy;
    MapPoint(map, Point3{arc.centreX, arc.centreY, z}, cx, cy);
    MapVector(map, Point3{arc.ux, arc.uy, 0.0L}, ux, uy);
    MapVector(map, Point3{arc.vx, arc.vy, 0.0L}, vx, vy);
    // The last argument is true here, where the arc continues a path already begun, and false
    // where a conic starts one. If the arc cannot be added, the segment falls through to a
    // straight line.
    if (ConicTo(path, cx, cy, ux, uy, vx, vy, 0.0L, arc.sweep, true)) return;
  }
  Real x, y;
  MapPoint(map, Point3{x1, y1, z}, x, y);
  JoinTo(path, x, y);
}

bool SplineOfPoints(const PictureMap& map, int degree, const std::vector<Point3>& control,
                    const std::vector<Real>& knotsRead, const std::vector<Real>& weights,
                    const std::vector<Point3>& fit, const Point3* startTangent, const Point3* endTangent,
                    PictureSpline& spline) {
  std::vector<Point3> points = control;
  std::vector<Real> knots = knotsRead;
  // Weights count only when there is exactly one for each control point; otherwise all points
  // weigh 1.
  bool weighted = weights.size() == control.size() && !control.empty();
  if (points.empty()) {
    // Without control points the curve is computed from the fit points, which also replaces the
    // knots. The result is taken as cubic and unweighted, whatever the entity says.
    if (!ControlPointsOfFitPoints(fit, startTangent, endTangent, points, knots)) return false;
    degree = 3;
    weighted = false;
  }
  // A curve of degree n needs at least n + 1 control points, so a cubic needs 4.
  if (degree < 1 || points.size() < static_cast<std::size_t>(degree) + 1) return false;
  spline = PictureSpline{};
  spline.degree = degree;
  for (std::size_t i = 0; i < points.size(); ++i) {
    Real x, y;
    // Mapping the control points is enough: the map is affine, so the curve of the mapped points
    // is the mapped curve, with the same knots and weights.
    MapPoint(map, points[i], x, y);
    spline.x.push_back(x);
    spline.y.push_back(y);
    spline.w.push_back(weighted ? weights[i] : 1.0L);
  }
  spline.knots = knots;
  // Knots that do not fit the points are replaced by an evenly spaced set, so the curve is still
  // drawn. The final test decides whether that was enough.
  if (!IsDrawableSpline(spline)) spline.knots = ClampedUniformKnots(degree, points.size());
  for (const Real w : spline.w) {
    // Equal weights cancel out, even when they are not 1, so the curve is rational only if one
    // differs from the first.
    if (w != spline.w[0]) spline.rational = true;
  }
  return IsDrawableSpline(spline);
}
