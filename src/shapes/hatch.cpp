// Hatches on the sheet. A HATCH is drawn in its own plane (its object
// coordinates at its elevation); on the sheet it becomes a HATCH of the sheet
// plane whose boundary is the image of the original's, edge by edge, and
// whose pattern lines are the families of parallel lines the view makes of
// the original's.
// - Every edge keeps the way it runs: the image of its start is the start of
//   the edge written, so that the edges of a path still meet end to start.
//   Under a view that mirrors the hatch's plane an arc runs clockwise.
// - The angles of an elliptic edge (50, 51) are, as readers take them, the
//   angles of its end points from the major axis in the ellipse's own frame,
//   counted clockwise for a clockwise edge; they are no parameters.
#include <cmath>
#include <vector>

#include "shapes/pass.h"

namespace {

constexpr Real kTurnDegrees = 360.0L;
// The most a conic edge's ends are moved to meet its neighbours', relative to
// its chord: the rounding of positions and the view's curvature, far below it.
constexpr Real kLargestEndShift = 1e-3L;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The kinds of boundary edge, as code 72 numbers them.
constexpr int kLineEdge = 1, kArcEdge = 2, kEllipseEdge = 3, kSplineEdge = 4;

// --- The hatch as it holds itself, in its object coordinates ---

struct ControlPoint {
  Real x, y;
  std::size_t weightPair;  // its weight (42), kept as it was; kNone when the spline is not rational
};

struct SourceEdge {
  int type;
  Real v[7];  // line: x0 y0 x1 y1; arc: cx cy radius start end; ellipse: cx cy mx my ratio start end (degrees)
  bool ccw;
  // A spline: its degree, flags and counts and its knots kept as they were, its control points moved.
  std::size_t headPairs[5];  // 94, 73, 74, 95, 96; kNone when absent
  std::size_t knotFirst, knotCount;
  std::vector<ControlPoint> controls;
  bool fitCount;  // it held a count of fit points (97): written as 0, the fit data left out
  // A spline of fit points alone: the control points and knots of the cubic readers draw through them.
  bool fromFit;
  std::vector<Real> fitKnots;
};

struct Vertex {
  Real x, y, bulge;
  std::size_t bulgePair;  // kNone when it has none
};

struct SourcePath {
  std::size_t flagsPair;                  // 92
  long long flags;
  bool polyline;
  std::size_t hasBulgePair, closedPair;   // a polyline's 72 and 73; kNone when absent
  bool closed;
  std::vector<Vertex> vertices;
  std::vector<SourceEdge> edges;
  std::size_t sourceFirst, sourceEnd;     // the 97 pair and its 330 pairs, kept as they were
};

struct PatternLine {
  Real angle, baseX, baseY, offsetX, offsetY;  // degrees; the base and the offset in object coordinates
  std::size_t dashCountPair;                   // 79
  std::vector<Real> dashes;
};

// The pairs after the boundary paths, in their order.
enum class TailKind : std::uint8_t { Copy, PatternAngle, PatternScale, PatternLines, Seeds };
struct TailItem {
  TailKind kind;
  std::size_t pair;  // the pair itself, or the count pair of a group
  Real value;
  std::size_t first, count;  // a group's pattern lines or seed points
};

struct SourceHatch {
  Real elevation;
  Point3 extrusion;
  std::vector<std::size_t> headCopies;  // the pairs before the paths that stay as they were
  std::size_t pathsPair;                // 91
  std::vector<SourcePath> paths;
  std::vector<TailItem> tail;
  std::vector<PatternLine> patternLines;
  std::vector<Real> seeds;  // x, y, x, y, ...
};

// The pairs of an entity read in order, from next up to end.
struct PairCursor {
  const DxfEntity* entity;
  std::size_t next, end;
  ValueReading* line;
};

bool NextIs(const PairCursor& c, int code) { return c.next < c.end && c.entity->pairs[c.next].code == code; }

bool Take(PairCursor& c, int code, Real& value) {
  if (!NextIs(c, code)) return false;
  value = PairValue(c.entity->pairs[c.next++], *c.line);
  return true;
}

// The next pair when it has this code, kept as it is: its value is not needed.
bool Skip(PairCursor& c, int code) {
  if (!NextIs(c, code)) return false;
  ++c.next;
  return true;
}

// A count read from a pair: a whole number no larger than limit; else no count.
bool TakeCount(PairCursor& c, int code, std::size_t limit, std::size_t& count) {
  Real value;
  if (!Take(c, code, value)) return false;
  if (!(value >= 0.0L && value <= static_cast<Real>(limit)) || value != std::floor(value)) return false;
  count = static_cast<std::size_t>(value);
  return true;
}

// The pairs that follow whose codes are among codes, each taken once, in any
// order; found[i] tells whether codes[i] came, values[i] its value, pairs[i] its index.
template <std::size_t N>
void TakeFields(PairCursor& c, const int (&codes)[N], Real (&values)[N], bool (&found)[N], std::size_t (&pairs)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    found[i] = false;
    pairs[i] = kNone;
  }
  while (c.next < c.end) {
    const int code = c.entity->pairs[c.next].code;
    std::size_t i = 0;
    while (i < N && (codes[i] != code || found[i])) ++i;
    if (i == N) return;
    pairs[i] = c.next;
    values[i] = PairValue(c.entity->pairs[c.next++], *c.line);
    found[i] = true;
  }
}

template <std::size_t N>
bool AllFound(const bool (&found)[N], std::size_t first, std::size_t last) {
  for (std::size_t i = first; i < last; ++i) {
    if (!found[i]) return false;
  }
  return true;
}

bool ReadSplineEdge(PairCursor& c, bool last, SourceEdge& edge) {
  static constexpr int kHeadCodes[5] = {94, 73, 74, 95, 96};
  Real head[5];
  bool found[5];
  TakeFields(c, kHeadCodes, head, found, edge.headPairs);
  if (!found[0] || !found[3] || !found[4]) return false;
  const Real rational = found[1] ? head[1] : 0.0L;
  const Real knots = head[3], controls = head[4];
  const Real left = static_cast<Real>(c.end - c.next);
  if (!(knots >= 0.0L && knots <= left && controls >= 0.0L && controls <= left)) return false;
  if (knots != std::floor(knots) || controls != std::floor(controls)) return false;
  edge.knotFirst = c.next;
  edge.knotCount = static_cast<std::size_t>(knots);
  for (std::size_t i = 0; i < edge.knotCount; ++i) {
    if (!Skip(c, 40)) return false;
  }
  const std::size_t controlCount = static_cast<std::size_t>(controls);
  edge.controls.resize(controlCount);
  for (ControlPoint& point : edge.controls) {
    if (!Take(c, 10, point.x) || !Take(c, 20, point.y)) return false;
    point.weightPair = rational != 0.0L && NextIs(c, 42) ? c.next : kNone;
    if (point.weightPair != kNone) Skip(c, 42);
  }
  // A 97 here counts fit points, unless the spline is the path's last edge
  // and it is already the path's count of source objects: then neither fit
  // points nor tangents nor a second 97 follow it.
  edge.fitCount = false;
  std::vector<Point3> fit;
  if (NextIs(c, 97)) {
    PairCursor ahead = c;
    std::size_t fits;
    if (TakeCount(ahead, 97, ahead.end - ahead.next, fits)) {
      const bool fitsFollow =
          !last || (fits > 0 ? NextIs(ahead, 11) : NextIs(ahead, 12) || NextIs(ahead, 13) || NextIs(ahead, 97));
      if (fitsFollow) {
        fit.resize(fits);
        for (Point3& point : fit) {
          point.z = 0.0L;
          if (!Take(ahead, 11, point.x) || !Take(ahead, 21, point.y)) return false;
        }
        c = ahead;
        edge.fitCount = true;
      }
    }
  }
  Point3 tangents[2] = {{0.0L, 0.0L, 0.0L}, {0.0L, 0.0L, 0.0L}};
  bool given[2] = {false, false};
  for (int k = 0; k < 2; ++k) {
    if (Take(c, 12 + k, tangents[k].x)) {
      if (!Take(c, 22 + k, tangents[k].y)) return false;
      given[k] = true;
    }
  }
  edge.fromFit = edge.controls.empty();
  if (!edge.fromFit) return true;
  // Moved fit points would make another curve: the control points of the one they make here.
  std::vector<Point3> control;
  const bool both = given[0] && given[1];
  if (!ControlPointsOfFitPoints(fit, both ? &tangents[0] : nullptr, both ? &tangents[1] : nullptr, control,
                                edge.fitKnots)) {
    return false;
  }
  for (const Point3& point : control) edge.controls.push_back(ControlPoint{point.x, point.y, kNone});
  return true;
}

bool ReadEdge(PairCursor& c, bool last, SourceEdge& edge) {
  Real type;
  if (!Take(c, 72, type)) return false;
  edge.type = type >= kLineEdge && type <= kSplineEdge && type == std::floor(type) ? static_cast<int>(type) : 0;
  edge.ccw = true;
  switch (edge.type) {
    case kLineEdge: {
      static constexpr int kCodes[4] = {10, 20, 11, 21};
      bool found[4];
      std::size_t pairs[4];
      Real values[4];
      TakeFields(c, kCodes, values, found, pairs);
      if (!AllFound(found, 0, 4)) return false;
      for (int i = 0; i < 4; ++i) edge.v[i] = values[i];
      return true;
    }
    case kArcEdge: {
      static constexpr int kCodes[6] = {10, 20, 40, 50, 51, 73};
      bool found[6];
      std::size_t pairs[6];
      Real values[6];
      TakeFields(c, kCodes, values, found, pairs);
      if (!AllFound(found, 0, 5)) return false;
      for (int i = 0; i < 5; ++i) edge.v[i] = values[i];
      edge.ccw = !found[5] || values[5] != 0.0L;
      return true;
    }
    case kEllipseEdge: {
      static constexpr int kCodes[8] = {10, 20, 11, 21, 40, 50, 51, 73};
      bool found[8];
      std::size_t pairs[8];
      Real values[8];
      TakeFields(c, kCodes, values, found, pairs);
      if (!AllFound(found, 0, 7)) return false;
      for (int i = 0; i < 7; ++i) edge.v[i] = values[i];
      edge.ccw = !found[7] || values[7] != 0.0L;
      return true;
    }
    case kSplineEdge:
      return ReadSplineEdge(c, last, edge);
    default:
      return false;
  }
}

bool ReadPath(PairCursor& c, SourcePath& path) {
  Real flags;
  path.flagsPair = c.next;
  if (!Take(c, 92, flags)) return false;
  if (!(std::fabs(flags) < 1e9L)) return false;
  path.flags = static_cast<long long>(flags);
  path.polyline = (path.flags & 2) != 0;
  path.hasBulgePair = path.closedPair = kNone;
  path.closed = false;
  if (path.polyline) {
    // 72 (has bulges) and 73 (closed), in either order.
    for (int i = 0; i < 2; ++i) {
      Real value;
      if (path.hasBulgePair == kNone && NextIs(c, 72)) {
        path.hasBulgePair = c.next;
        Skip(c, 72);
      } else if (path.closedPair == kNone && NextIs(c, 73)) {
        path.closedPair = c.next;
        Take(c, 73, value);
        path.closed = value != 0.0L;
      }
    }
    std::size_t count;
    if (!TakeCount(c, 93, c.end - c.next, count)) return false;
    path.vertices.resize(count);
    for (Vertex& vertex : path.vertices) {
      if (!Take(c, 10, vertex.x) || !Take(c, 20, vertex.y)) return false;
      vertex.bulge = 0.0L;
      vertex.bulgePair = NextIs(c, 42) ? c.next : kNone;
      if (vertex.bulgePair != kNone) Take(c, 42, vertex.bulge);
    }
  } else {
    std::size_t count;
    if (!TakeCount(c, 93, c.end - c.next, count)) return false;
    path.edges.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      if (!ReadEdge(c, i + 1 == count, path.edges[i])) return false;
    }
  }
  path.sourceFirst = path.sourceEnd = c.next;
  std::size_t sources;
  if (NextIs(c, 97)) {
    if (!TakeCount(c, 97, c.end - c.next, sources)) return false;
    for (std::size_t i = 0; i < sources; ++i) {
      if (!NextIs(c, 330)) return false;
      ++c.next;
    }
    path.sourceEnd = c.next;
  }
  return true;
}

bool ReadTail(PairCursor& c, SourceHatch& hatch) {
  while (c.next < c.end) {
    const std::size_t at = c.next;
    const int code = c.entity->pairs[at].code;
    Real value = 0.0L;
    if (code == 52 || code == 41) {
      Take(c, code, value);
      hatch.tail.push_back({code == 52 ? TailKind::PatternAngle : TailKind::PatternScale, at, value, 0, 0});
    } else if (code == 78) {
      std::size_t count;
      if (!TakeCount(c, 78, c.end - c.next, count)) return false;
      const std::size_t first = hatch.patternLines.size();
      for (std::size_t i = 0; i < count; ++i) {
        static constexpr int kCodes[6] = {53, 43, 44, 45, 46, 79};
        bool found[6];
        std::size_t pairs[6];
        Real values[6];
        TakeFields(c, kCodes, values, found, pairs);
        if (!AllFound(found, 0, 6)) return false;
        const Real dashes = values[5];
        if (!(dashes >= 0.0L && dashes <= static_cast<Real>(c.end - c.next)) || dashes != std::floor(dashes)) {
          return false;
        }
        PatternLine line{values[0], values[1], values[2], values[3], values[4], pairs[5], {}};
        line.dashes.resize(static_cast<std::size_t>(dashes));
        for (Real& dash : line.dashes) {
          if (!Take(c, 49, dash)) return false;
        }
        hatch.patternLines.push_back(std::move(line));
      }
      hatch.tail.push_back({TailKind::PatternLines, at, 0.0L, first, count});
    } else if (code == 98) {
      std::size_t count;
      if (!TakeCount(c, 98, c.end - c.next, count)) return false;
      const std::size_t first = hatch.seeds.size() / 2;
      for (std::size_t i = 0; i < count; ++i) {
        Real x, y;
        if (!Take(c, 10, x) || !Take(c, 20, y)) return false;
        hatch.seeds.push_back(x);
        hatch.seeds.push_back(y);
      }
      hatch.tail.push_back({TailKind::Seeds, at, 0.0L, first, count});
    } else {
      ++c.next;
      hatch.tail.push_back({TailKind::Copy, at, 0.0L, 0, 0});
    }
  }
  return true;
}

// The hatch from its pairs; false when they are not what a hatch holds.
bool ReadHatch(const DxfEntity& entity, ValueReading& line, SourceHatch& hatch) {
  const OwnPart part = FindOwnPart(entity);
  hatch.elevation = 0.0L;
  hatch.extrusion = Point3{0.0L, 0.0L, 1.0L};
  hatch.pathsPair = kNone;
  for (std::size_t i = part.start; i < part.end; ++i) {
    if (!IsOwnPair(entity, part, i)) continue;
    const DxfPair& pair = entity.pairs[i];
    if (pair.code == 91) {
      hatch.pathsPair = i;
      break;
    }
    switch (pair.code) {
      case 30: hatch.elevation = PairValue(pair, line); break;
      case 210: hatch.extrusion.x = PairValue(pair, line); break;
      case 220: hatch.extrusion.y = PairValue(pair, line); break;
      case 230: hatch.extrusion.z = PairValue(pair, line); break;
      case 10: case 20: break;  // the elevation point's x and y, 0 by definition
      default: hatch.headCopies.push_back(i);
    }
  }
  if (hatch.pathsPair == kNone) return false;
  PairCursor c{&entity, hatch.pathsPair, part.end, &line};
  std::size_t count;
  if (!TakeCount(c, 91, c.end - c.next, count)) return false;
  hatch.paths.resize(count);
  for (SourcePath& path : hatch.paths) {
    if (!ReadPath(c, path)) return false;
  }
  return ReadTail(c, hatch);
}

// --- The hatch on the sheet ---

struct SheetEdge {
  int type;                 // kLineEdge, kEllipseEdge or kSplineEdge
  Real x0, y0, x1, y1;      // a line's ends; an ellipse's centre and the end of its major axis from the centre
  Real ratio, start, end;   // an ellipse's ratio and end angles, degrees
  bool ccw;
  const SourceEdge* spline;
  std::size_t controlFirst;  // its control points on the sheet, in SheetPath::controls
};

struct SheetPath {
  std::vector<SheetEdge> edges;
  std::vector<Real> points;  // a polyline path's vertices, or the splines' control points: x, y, x, y, ...
  bool keptPolyline;         // a polyline path without bulges stays one
};

// Where the hatch's plane goes.
struct HatchView {
  const PointProjection* projection;
  Placement plane;  // object coordinates to the world
  Real elevation;
};

void SheetPointOf(const HatchView& view, Real x, Real y, Real& sheetX, Real& sheetY, Real& depth) {
  Point3 world;
  PlacePoint(view.plane, Point3{x, y, view.elevation}, world);
  ProjectDrawingPoint(*view.projection, world, true, sheetX, sheetY, depth);
}

void SheetPointOf(const HatchView& view, Real x, Real y, Real& sheetX, Real& sheetY) {
  Real depth;
  SheetPointOf(view, x, y, sheetX, sheetY, depth);
}

// A sheet coordinate as a reader reads it back from the text of the point rule.
Real AsWritten(Real value) {
  char text[kFixedTextCapacity];
  const std::size_t length = FormatFixedQuickly(value, 7, 6, text);
  return ValueOfWrittenLine(std::string_view(text, length));
}

// The sheet position of a point of the hatch's plane, as written.
void WrittenPointOf(const HatchView& view, Real x, Real y, Real& sheetX, Real& sheetY) {
  SheetPointOf(view, x, y, sheetX, sheetY);
  sheetX = AsWritten(sheetX);
  sheetY = AsWritten(sheetY);
}

void FrameAt(const HatchView& view, Real x, Real y, SheetFrame& frame) {
  FindSheetFrame(*view.projection, view.plane, Point3{x, y, view.elevation}, frame);
}

void AddLineEdge(Real x0, Real y0, Real x1, Real y1, std::vector<SheetEdge>& edges) {
  SheetEdge edge{};
  edge.type = kLineEdge;
  edge.x0 = x0;
  edge.y0 = y0;
  edge.x1 = x1;
  edge.y1 = y1;
  edges.push_back(edge);
}

// The angle, degrees in [0, 360), of the point of parameter t of an ellipse
// of this ratio, from its major axis.
Real AngleOfParameter(Real ratio, Real t) {
  Real degrees = std::atan2(ratio * std::sin(t), std::cos(t)) * kRadiansToDegrees;
  if (degrees < 0.0L) degrees += kTurnDegrees;
  if (degrees >= kTurnDegrees) degrees -= kTurnDegrees;
  return degrees;
}

// The parameter of the point at this angle (radians) from the major axis, as readers take it.
Real ParameterOfAngle(Real ratio, Real angle) {
  return std::atan2(std::copysign(1.0L, ratio) * std::sin(angle), std::fabs(ratio) * std::cos(angle));
}

// Where a conic edge must start and end on the sheet: the written images of
// the original's ends, which its neighbours' ends are too.
struct EdgeEnds {
  Real x0, y0, x1, y1;
};

// The image of a curve the view shows edge on, c + cos t u + sin t v for t
// from start over span: the segment it covers, as the line edges from its
// start through its turning points to its end.
void AddFlattenedConic(Real cx, Real cy, Real ux, Real uy, Real vx, Real vy, Real start, Real span,
                       const EdgeEnds& ends, std::vector<SheetEdge>& edges) {
  Real dx = ux, dy = uy;
  if (vx * vx + vy * vy > dx * dx + dy * dy) {
    dx = vx;
    dy = vy;
  }
  Real turns[3];
  int count = 0;
  if (dx != 0.0L || dy != 0.0L) {
    // Along the line the curve runs as p cos t + q sin t: it turns where its derivative vanishes.
    const Real phi = std::atan2(vx * dx + vy * dy, ux * dx + uy * dy);
    Real first = std::fmod(phi - start, kPi);
    if (first < 0.0L) first += kPi;
    for (Real t = first; t < span && count < 3; t += kPi) {
      if (t > 0.0L) turns[count++] = start + t;
    }
  }
  Real x = ends.x0, y = ends.y0;
  for (int i = 0; i <= count; ++i) {
    const Real t = i < count ? turns[i] : start + span;
    const Real nx = i < count ? cx + std::cos(t) * ux + std::sin(t) * vx : ends.x1;
    const Real ny = i < count ? cy + std::cos(t) * uy + std::sin(t) * vy : ends.y1;
    AddLineEdge(x, y, nx, ny, edges);
    x = nx;
    y = ny;
  }
}

// The similarity that keeps the shape of the curve c + cos t u + sin t v, t
// from start over span, and carries its ends p0, p1 to the written ones q0, q1.
void CarryOntoWrittenEnds(const EdgeEnds& ends, Real start, Real span, Real& cx, Real& cy, Real& ux, Real& uy,
                          Real& vx, Real& vy) {
  const Real p0x = cx + std::cos(start) * ux + std::sin(start) * vx;
  const Real p0y = cy + std::cos(start) * uy + std::sin(start) * vy;
  const Real p1x = cx + std::cos(start + span) * ux + std::sin(start + span) * vx;
  const Real p1y = cy + std::cos(start + span) * uy + std::sin(start + span) * vy;
  const Real dx = p1x - p0x, dy = p1y - p0y, ex = ends.x1 - ends.x0, ey = ends.y1 - ends.y0;
  const Real chord = dx * dx + dy * dy;
  Real a = 1.0L, b = 0.0L;  // the similarity's linear part: [a -b; b a]
  if (chord > 0.0L && std::hypot(ex - dx, ey - dy) <= kLargestEndShift * std::sqrt(chord)) {
    a = (ex * dx + ey * dy) / chord;
    b = (dx * ey - dy * ex) / chord;
  }
  const Real ox = cx - p0x, oy = cy - p0y;
  cx = ends.x0 + a * ox - b * oy;
  cy = ends.y0 + b * ox + a * oy;
  const Real nux = a * ux - b * uy, nuy = b * ux + a * uy;
  const Real nvx = a * vx - b * vy, nvy = b * vx + a * vy;
  ux = nux;
  uy = nuy;
  vx = nvx;
  vy = nvy;
}

// The sheet curve c + cos t u + sin t v for t from start to end as it runs
// (a whole turn when full), drawn with the linear part of the view, or the
// exact image of the original where that one is off: an elliptic edge that
// starts where the image starts, clockwise when the view mirrors it. Its
// ends are taken to the written ends of its neighbours, which carry the 6
// decimals of positions: readers join a path's edges only where they meet
// to about 1e-8.
void AddConicEdge(const HatchView& view, const WorldConic& original, Real cx, Real cy, Real ux, Real uy, Real vx,
                  Real vy, Real start, Real end, bool full, const EdgeEnds& ends, std::vector<SheetEdge>& edges) {
  Real span = full ? kTwoPi : std::fmod(end - start, kTwoPi);
  if (span < 0.0L) span += kTwoPi;
  if (!full && span == 0.0L) span = kTwoPi;
  SheetConic drawn{cx, cy, ux, uy, vx, vy, start, full ? start + kTwoPi : start + span};
  if (TakeExactConicWhereOff(*view.projection, original, drawn)) {
    cx = drawn.cx;
    cy = drawn.cy;
    ux = drawn.ux;
    uy = drawn.uy;
    vx = drawn.vx;
    vy = drawn.vy;
    start = drawn.start;
    end = drawn.end;
    if (!full) {
      span = std::fmod(end - start, kTwoPi);
      if (span < 0.0L) span += kTwoPi;
    }
  }
  if (!full) CarryOntoWrittenEnds(ends, start, span, cx, cy, ux, uy, vx, vy);
  SheetEllipse ellipse;
  if (!EllipseOfConjugates(ux, uy, vx, vy, start, full ? start + kTwoPi : end, ellipse)) {
    AddFlattenedConic(cx, cy, ux, uy, vx, vy, start, span, ends, edges);
    return;
  }
  // The ellipse's counter-clockwise arc from ellipse.start to ellipse.end is
  // the image; a mirrored image runs it from its end to its start.
  const bool mirrored = ux * vy - uy * vx < 0.0L;
  const bool whole = ellipse.start == 0.0L && ellipse.end == kTwoPi;
  const Real a = whole ? 0.0L : AngleOfParameter(ellipse.ratio, ellipse.start);
  const Real b = whole ? kTurnDegrees : AngleOfParameter(ellipse.ratio, ellipse.end);
  SheetEdge edge{};
  edge.type = kEllipseEdge;
  edge.x0 = cx;
  edge.y0 = cy;
  edge.x1 = ellipse.majorX;
  edge.y1 = ellipse.majorY;
  edge.ratio = ellipse.ratio;
  edge.ccw = !mirrored;
  // A clockwise edge holds its angles counted clockwise: 360 less the counter-clockwise ones, swapped.
  edge.start = mirrored ? (b == 0.0L ? 0.0L : kTurnDegrees - b) : a;
  edge.end = mirrored ? kTurnDegrees - a : b;
  if (!whole && edge.start >= kTurnDegrees) edge.start -= kTurnDegrees;
  edges.push_back(edge);
}

// The curve c + cos t u + sin t v of the hatch's plane in the world.
WorldConic ConicOfPlane(const HatchView& view, Real cx, Real cy, const Point3& u, const Point3& v) {
  WorldConic world;
  PlacePoint(view.plane, Point3{cx, cy, view.elevation}, world.centre);
  PlaceVector(view.plane, u, world.u);
  PlaceVector(view.plane, v, world.v);
  return world;
}

// The point of parameter t of the curve c + cos t u + sin t v of the hatch's plane, as written on the sheet.
void WrittenConicPoint(const HatchView& view, Real cx, Real cy, const Point3& u, const Point3& v, Real t, Real& x,
                       Real& y) {
  WrittenPointOf(view, cx + std::cos(t) * u.x + std::sin(t) * v.x, cy + std::cos(t) * u.y + std::sin(t) * v.y, x, y);
}

// The span of an arc's angles (degrees) makes the whole curve.
bool IsFullTurn(Real start, Real end) { return IsWholeTurn(start * kDegreesToRadians, end * kDegreesToRadians); }

void AddSourceEdge(const HatchView& view, const SourceEdge& edge, SheetPath& path) {
  std::vector<SheetEdge>& edges = path.edges;
  const Real* v = edge.v;
  switch (edge.type) {
    case kLineEdge: {
      Real x0, y0, x1, y1;
      SheetPointOf(view, v[0], v[1], x0, y0);
      SheetPointOf(view, v[2], v[3], x1, y1);
      AddLineEdge(x0, y0, x1, y1, edges);
      return;
    }
    case kArcEdge: {
      // c + cos t (r, 0) + sin t (0, +-r), t over the arc's angles as it runs (counted clockwise when it is clockwise).
      const Real r = std::fabs(v[2]);
      const Point3 u{r, 0.0L, 0.0L}, w{0.0L, edge.ccw ? r : -r, 0.0L};
      const Real start = v[3] * kDegreesToRadians, end = v[4] * kDegreesToRadians;
      SheetFrame frame;
      FrameAt(view, v[0], v[1], frame);
      Real ux, uy, vx, vy;
      SheetVector(frame, u, ux, uy);
      SheetVector(frame, w, vx, vy);
      EdgeEnds ends;
      WrittenConicPoint(view, v[0], v[1], u, w, start, ends.x0, ends.y0);
      WrittenConicPoint(view, v[0], v[1], u, w, end, ends.x1, ends.y1);
      AddConicEdge(view, ConicOfPlane(view, v[0], v[1], u, w), frame.x, frame.y, ux, uy, vx, vy, start, end,
                   IsFullTurn(v[3], v[4]), ends, edges);
      return;
    }
    case kEllipseEdge: {
      // c + cos t m + sin t n, n the major axis m turned a quarter the way the edge runs, times the ratio.
      const Real k = v[4];
      const Point3 major{v[2], v[3], 0.0L};
      const Point3 minor = edge.ccw ? Point3{-k * v[3], k * v[2], 0.0L} : Point3{k * v[3], -k * v[2], 0.0L};
      SheetFrame frame;
      FrameAt(view, v[0], v[1], frame);
      Real ux, uy, vx, vy;
      SheetVector(frame, major, ux, uy);
      SheetVector(frame, minor, vx, vy);
      const Real start = ParameterOfAngle(k, v[5] * kDegreesToRadians);
      const Real end = ParameterOfAngle(k, v[6] * kDegreesToRadians);
      EdgeEnds ends;
      WrittenConicPoint(view, v[0], v[1], major, minor, start, ends.x0, ends.y0);
      WrittenConicPoint(view, v[0], v[1], major, minor, end, ends.x1, ends.y1);
      AddConicEdge(view, ConicOfPlane(view, v[0], v[1], major, minor), frame.x, frame.y, ux, uy, vx, vy, start, end,
                   IsFullTurn(v[5], v[6]), ends, edges);
      return;
    }
    case kSplineEdge: {
      SheetEdge sheet{};
      sheet.type = kSplineEdge;
      sheet.spline = &edge;
      sheet.controlFirst = path.points.size();
      for (const ControlPoint& point : edge.controls) {
        Real x, y;
        SheetPointOf(view, point.x, point.y, x, y);
        path.points.push_back(x);
        path.points.push_back(y);
      }
      edges.push_back(sheet);
      return;
    }
    default:
      return;
  }
}

// A polyline path with bulges as the edges of its segments: the straight ones
// lines between the vertices' images, the arcs (ArcOfBulge: the arcs an
// LWPOLYLINE's bulges make) elliptic arcs by the view's linear part at their anchors.
void AddPolylineEdges(const HatchView& view, const SourcePath& source, SheetPath& path) {
  const std::size_t n = source.vertices.size();
  const std::size_t segments = source.closed ? n : (n > 0 ? n - 1 : 0);
  for (std::size_t i = 0; i < segments; ++i) {
    const Vertex& p = source.vertices[i];
    const Vertex& q = source.vertices[(i + 1) % n];
    if (p.x == q.x && p.y == q.y) continue;  // no length: it draws nothing
    BulgeArc arc;
    if (!ArcOfBulge(p.x, p.y, q.x, q.y, p.bulge, arc)) {
      Real x0, y0, x1, y1;
      SheetPointOf(view, p.x, p.y, x0, y0);
      SheetPointOf(view, q.x, q.y, x1, y1);
      AddLineEdge(x0, y0, x1, y1, path.edges);
      continue;
    }
    SheetFrame frame;
    FrameAt(view, arc.anchorX, arc.anchorY, frame);
    Real ox, oy, ux, uy, vx, vy;
    SheetVector(frame, Point3{arc.anchorX - arc.centreX, arc.anchorY - arc.centreY, 0.0L}, ox, oy);
    SheetVector(frame, Point3{arc.ux, arc.uy, 0.0L}, ux, uy);
    SheetVector(frame, Point3{arc.vx, arc.vy, 0.0L}, vx, vy);
    EdgeEnds ends;
    WrittenPointOf(view, p.x, p.y, ends.x0, ends.y0);
    WrittenPointOf(view, q.x, q.y, ends.x1, ends.y1);
    const Point3 u{arc.ux, arc.uy, 0.0L}, v{arc.vx, arc.vy, 0.0L};
    AddConicEdge(view, ConicOfPlane(view, arc.centreX, arc.centreY, u, v), frame.x - ox, frame.y - oy, ux, uy, vx, vy,
                 0.0L, arc.sweep, false, ends, path.edges);
  }
}

// A path whose bulges all leave their segments straight stays a polyline path, as an LWPOLYLINE keeps its form.
bool HasBulges(const SourcePath& path) {
  for (const Vertex& vertex : path.vertices) {
    if (!IsStraightBulge(vertex.bulge)) return true;
  }
  return false;
}

void MapPath(const HatchView& view, const SourcePath& source, SheetPath& path) {
  path.keptPolyline = source.polyline && !HasBulges(source);
  if (path.keptPolyline) {
    for (const Vertex& vertex : source.vertices) {
      Real x, y;
      SheetPointOf(view, vertex.x, vertex.y, x, y);
      path.points.push_back(x);
      path.points.push_back(y);
    }
  } else if (source.polyline) {
    AddPolylineEdges(view, source, path);
  } else {
    for (const SourceEdge& edge : source.edges) AddSourceEdge(view, edge, path);
  }
}

// The first point a hatch's boundary holds: its first vertex, or the start of
// its first line edge, or the centre of its first arc, or its first control point.
void FirstBoundaryPoint(const SourceHatch& hatch, Real& x, Real& y) {
  x = y = 0.0L;
  for (const SourcePath& path : hatch.paths) {
    if (!path.vertices.empty()) {
      x = path.vertices[0].x;
      y = path.vertices[0].y;
      return;
    }
    if (!path.edges.empty()) {
      const SourceEdge& edge = path.edges[0];
      if (edge.type == kSplineEdge) {
        x = edge.controls[0].x;
        y = edge.controls[0].y;
      } else {
        x = edge.v[0];
        y = edge.v[1];
      }
      return;
    }
  }
}

// --- Writing ---

void WriteEntityPair(const DxfEntity& entity, std::size_t index, ShapeOutput& output) {
  const DxfPair& pair = entity.pairs[index];
  WritePair(output, pair.code, pair.value);
}

void WriteSheetEdge(const DxfEntity& entity, const SheetPath& path, const SheetEdge& edge, ShapeOutput& output) {
  WriteIntegerPair(output, 72, edge.type);
  switch (edge.type) {
    case kLineEdge:
      WriteSheetCoordinate(output, 10, edge.x0);
      WriteSheetCoordinate(output, 20, edge.y0);
      WriteSheetCoordinate(output, 11, edge.x1);
      WriteSheetCoordinate(output, 21, edge.y1);
      return;
    case kEllipseEdge: {
      // The centre with the digits that keep the ends where the neighbours' are.
      const Real major = std::hypot(edge.x1, edge.y1);
      const Real size = std::fmax(major, std::fmax(std::fabs(edge.x0), std::fabs(edge.y0)));
      WriteScaledReal(output, 10, edge.x0, size);
      WriteScaledReal(output, 20, edge.y0, size);
      WriteScaledReal(output, 11, edge.x1, major);
      WriteScaledReal(output, 21, edge.y1, major);
      WriteScaledReal(output, 40, edge.ratio, 1.0L);
      WriteScaledReal(output, 50, edge.start, kTurnDegrees);
      WriteScaledReal(output, 51, edge.end, kTurnDegrees);
      WriteIntegerPair(output, 73, edge.ccw ? 1 : 0);
      return;
    }
    case kSplineEdge: {
      const SourceEdge& spline = *edge.spline;
      if (spline.fromFit) {
        WriteIntegerPair(output, 94, 3);
        WriteIntegerPair(output, 73, 0);
        WriteIntegerPair(output, 74, 0);
        WriteIntegerPair(output, 95, static_cast<long long>(spline.fitKnots.size()));
        WriteIntegerPair(output, 96, static_cast<long long>(spline.controls.size()));
        for (Real knot : spline.fitKnots) WriteScaledReal(output, 40, knot, 1.0L);
      } else {
        for (std::size_t pair : spline.headPairs) {
          if (pair != kNone) WriteEntityPair(entity, pair, output);
        }
        for (std::size_t i = 0; i < spline.knotCount; ++i) WriteEntityPair(entity, spline.knotFirst + i, output);
      }
      for (std::size_t i = 0; i < spline.controls.size(); ++i) {
        WriteSheetCoordinate(output, 10, path.points[edge.controlFirst + 2 * i]);
        WriteSheetCoordinate(output, 20, path.points[edge.controlFirst + 2 * i + 1]);
        if (spline.controls[i].weightPair != kNone) WriteEntityPair(entity, spline.controls[i].weightPair, output);
      }
      // The control points make the curve: fit points moved would make another one.
      if (spline.fitCount) WriteIntegerPair(output, 97, 0);
      return;
    }
    default:
      return;
  }
}

void WriteSheetPath(const DxfEntity& entity, const SourcePath& source, const SheetPath& path,
                    ShapeOutput& output) {
  if (path.keptPolyline) {
    WriteEntityPair(entity, source.flagsPair, output);
    if (source.hasBulgePair != kNone) WriteEntityPair(entity, source.hasBulgePair, output);
    if (source.closedPair != kNone) WriteEntityPair(entity, source.closedPair, output);
    WriteIntegerPair(output, 93, static_cast<long long>(source.vertices.size()));
    for (std::size_t i = 0; i < source.vertices.size(); ++i) {
      WriteSheetCoordinate(output, 10, path.points[2 * i]);
      WriteSheetCoordinate(output, 20, path.points[2 * i + 1]);
      if (source.vertices[i].bulgePair != kNone) WriteEntityPair(entity, source.vertices[i].bulgePair, output);
    }
  } else {
    // A polyline path with bulges becomes an edge path: its flags without the polyline bit.
    if (source.polyline) {
      WriteIntegerPair(output, 92, source.flags & ~2LL);
    } else {
      WriteEntityPair(entity, source.flagsPair, output);
    }
    WriteIntegerPair(output, 93, static_cast<long long>(path.edges.size()));
    for (const SheetEdge& edge : path.edges) WriteSheetEdge(entity, path, edge, output);
  }
  for (std::size_t i = source.sourceFirst; i < source.sourceEnd; ++i) WriteEntityPair(entity, i, output);
}

Real DirectionDegrees(Real x, Real y) {
  Real degrees = std::atan2(y, x) * kRadiansToDegrees;
  if (degrees < 0.0L) degrees += kTurnDegrees;
  if (degrees >= kTurnDegrees) degrees -= kTurnDegrees;
  return degrees;
}

// A pattern line on the sheet: the family of parallels through the base
// point's image, along the image of its direction, a step apart by the image
// of its offset; dashes stretch as its direction does.
void WritePatternLine(const HatchView& view, const SheetFrame& frame, const PatternLine& line,
                      const DxfEntity& entity, ShapeOutput& output) {
  const Real angle = line.angle * kDegreesToRadians;
  Real dx, dy;
  SheetVector(frame, Point3{std::cos(angle), std::sin(angle), 0.0L}, dx, dy);
  const Real stretch = std::hypot(dx, dy);
  Real bx, by, ox, oy;
  SheetPointOf(view, line.baseX, line.baseY, bx, by);
  SheetVector(frame, Point3{line.offsetX, line.offsetY, 0.0L}, ox, oy);
  const Real offset = std::hypot(ox, oy);
  WriteScaledReal(output, 53, DirectionDegrees(dx, dy), kTurnDegrees);
  WriteSheetCoordinate(output, 43, bx);
  WriteSheetCoordinate(output, 44, by);
  WriteScaledReal(output, 45, ox, offset);
  WriteScaledReal(output, 46, oy, offset);
  WriteEntityPair(entity, line.dashCountPair, output);
  for (Real dash : line.dashes) WriteScaledReal(output, 49, dash * stretch, std::fabs(dash * stretch));
}

void WriteTail(const HatchView& view, const SheetFrame& frame, const SourceHatch& hatch, const DxfEntity& entity,
               ShapeOutput& output) {
  // The pattern's own angle and scale say how its lines were made from the
  // named pattern; readers that make them again from the name get the
  // nearest the view allows: the image of the pattern's direction, and the
  // scale times the view's mean stretch of the plane.
  const Real area = std::fabs(frame.linear[0][0] * frame.linear[1][1] - frame.linear[0][1] * frame.linear[1][0]);
  const Real stretch = std::sqrt(area);
  for (const TailItem& item : hatch.tail) {
    switch (item.kind) {
      case TailKind::Copy:
        WriteEntityPair(entity, item.pair, output);
        break;
      case TailKind::PatternAngle: {
        const Real angle = item.value * kDegreesToRadians;
        Real dx, dy;
        SheetVector(frame, Point3{std::cos(angle), std::sin(angle), 0.0L}, dx, dy);
        if (dx == 0.0L && dy == 0.0L) {
          WriteEntityPair(entity, item.pair, output);
        } else {
          WriteScaledReal(output, 52, DirectionDegrees(dx, dy), kTurnDegrees);
        }
        break;
      }
      case TailKind::PatternScale:
        if (stretch > 0.0L) {
          WriteScaledReal(output, 41, item.value * stretch, std::fabs(item.value * stretch));
        } else {
          WriteEntityPair(entity, item.pair, output);
        }
        break;
      case TailKind::PatternLines:
        WriteEntityPair(entity, item.pair, output);
        for (std::size_t i = item.first; i < item.first + item.count; ++i) {
          WritePatternLine(view, frame, hatch.patternLines[i], entity, output);
        }
        break;
      case TailKind::Seeds: {
        WriteEntityPair(entity, item.pair, output);
        for (std::size_t i = item.first; i < item.first + item.count; ++i) {
          Real x, y;
          SheetPointOf(view, hatch.seeds[2 * i], hatch.seeds[2 * i + 1], x, y);
          WriteSheetCoordinate(output, 10, x);
          WriteSheetCoordinate(output, 20, y);
        }
        break;
      }
    }
  }
}

}  // namespace

bool WriteHatchShape(const DxfEntity& entity, const Placement& placement, const PointProjection& projection,
                     ShapeOutput& out) {
  for (std::size_t i = 0; i < entity.count; ++i) {
    if (!entity.pairs[i].hasValue) return false;
  }
  ValueReading& line = *out.lineNumber;
  SourceHatch hatch;
  if (!ReadHatch(entity, line, hatch) || ValueMissing(out)) return false;

  ObjectAxes axes;
  FindObjectAxes(hatch.extrusion, axes);
  HatchView view{&projection, {}, hatch.elevation};
  PlaceObjectAxes(axes, placement, view.plane);
  std::vector<SheetPath> paths(hatch.paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) MapPath(view, hatch.paths[i], paths[i]);
  // The sheet hatch lies at the depth of its first boundary point, where the
  // linear part of the view carries its pattern.
  Real firstX, firstY;
  FirstBoundaryPoint(hatch, firstX, firstY);
  SheetFrame frame;
  FrameAt(view, firstX, firstY, frame);

  const bool markers = HasMarkers(entity);
  if (markers) {
    WriteCommonPairs(entity, "HATCH", true, out);
    WritePair(out, 100, "AcDbHatch");
  } else {
    // Without markers the common codes are taken wherever they are: only
    // those before the paths, whose 330 pairs are their source objects.
    DxfEntity head;
    head.pairs.assign(entity.pairs.begin(), entity.pairs.begin() + static_cast<std::ptrdiff_t>(hatch.pathsPair));
    head.count = hatch.pathsPair;
    WriteCommonPairs(head, "HATCH", true, out);
  }
  WriteSheetPosition(out, 0, 0.0L, 0.0L, frame.depth);
  WriteSheetExtrusion(out);
  for (std::size_t i : hatch.headCopies) WriteEntityPair(entity, i, out);
  WriteIntegerPair(out, 91, static_cast<long long>(paths.size()));
  for (std::size_t i = 0; i < paths.size(); ++i) WriteSheetPath(entity, hatch.paths[i], paths[i], out);
  WriteTail(view, frame, hatch, entity, out);
  WriteExtendedData(entity, out);
  return true;
}
