// The extents of a drawing drawn as shapes: the image of the header's box by
// the point rule, written while the header is copied, and the bounds of the
// model space, measured pair by pair as the entities are written (or as a
// point chunk's text reads), written over the header's placeholders once the
// entities are written.
#include <cmath>
#include <cstring>

#include "shapes/pass.h"

namespace {

// Coordinates of an extents box beyond this are no drawing's: it stays as it is.
constexpr Real kLargestExtent = 1e12L;

// Values beyond this are left out of the measure.
constexpr Real kLargestMeasured = 1e300L;

// A coordinate within this is kept as its Real and taken as written at the
// end; the text of WriteFixed 7, 6 of one beyond it is converted at once, as
// a reader of the text would (which may leave it out: too long a token).
constexpr Real kKeptRaw = 1e15L;

SheetBox EmptyBox() {
  SheetBox box;
  for (int axis = 0; axis < 3; ++axis) {
    box.lo[axis] = box.rawLo[axis] = INFINITY;
    box.hi[axis] = box.rawHi[axis] = -INFINITY;
  }
  return box;
}

// A range of a figure reckoned from its values, widened by widen.
void IncludeAxis(SheetBox& box, int axis, Real low, Real high, Real widen) {
  if (!std::isfinite(low) || !std::isfinite(high)) return;
  low -= widen;
  high += widen;
  if (low < box.lo[axis]) box.lo[axis] = low;
  if (high > box.hi[axis]) box.hi[axis] = high;
}

// A coordinate: a number, or a Real yet to be taken as written.
void IncludeCoordinate(SheetBox& box, int axis, const MeasuredValue& v) {
  if (!v.raw) {
    IncludeAxis(box, axis, v.value, v.value, 0.0L);
    return;
  }
  if (!std::isfinite(v.value)) return;
  if (v.value < box.rawLo[axis]) box.rawLo[axis] = v.value;
  if (v.value > box.rawHi[axis]) box.rawHi[axis] = v.value;
}

void IncludePoint(SheetBox& box, const MeasuredValue& x, const MeasuredValue& y, const MeasuredValue& z) {
  IncludeCoordinate(box, 0, x);
  IncludeCoordinate(box, 1, y);
  IncludeCoordinate(box, 2, z);
}

// An entity's box into the drawing's.
void JoinBox(SheetBox& drawing, const SheetBox& box) {
  for (int axis = 0; axis < 3; ++axis) {
    IncludeAxis(drawing, axis, box.lo[axis], box.hi[axis], 0.0L);
    if (box.rawLo[axis] < drawing.rawLo[axis]) drawing.rawLo[axis] = box.rawLo[axis];
    if (box.rawHi[axis] > drawing.rawHi[axis]) drawing.rawHi[axis] = box.rawHi[axis];
  }
}

constexpr MeasuredValue kNoValue{NAN, false};
constexpr MeasuredValue kZero{0.0L, false};

// The sine and cosine of t: the library's own, as every angle of the program.
void SineCosine(Real t, Real& sine, Real& cosine) {
  sine = std::sin(t);
  cosine = std::cos(t);
}

// An arc of the unit circle from the direction (cs, ss) through span
// (radians, counter-clockwise) to (ce, se).
struct UnitArc {
  Real cs, ss, ce, se, span;
  bool whole;
};

UnitArc ArcBetween(Real start, Real end) {
  Real span = std::fmod(end - start, kTwoPi);
  if (span < 0.0L) span += kTwoPi;
  UnitArc arc{1.0L, 0.0L, 1.0L, 0.0L, span, span <= 1e-15L * kTwoPi};
  if (!arc.whole) {
    SineCosine(start, arc.ss, arc.cs);
    SineCosine(end, arc.se, arc.ce);
  }
  return arc;
}

// True when the direction (x, y) lies on the arc.
bool OnArc(const UnitArc& arc, Real x, Real y) {
  const Real fromStart = arc.cs * y - arc.ss * x;  // > 0: counter-clockwise of the start
  const Real toEnd = x * arc.se - y * arc.ce;      // > 0: clockwise of the end
  if (arc.span <= kPi) return fromStart >= 0.0L && toEnd >= 0.0L;
  return fromStart >= 0.0L || toEnd >= 0.0L;
}

// The range of A cos t + B sin t over the arc: its ends, and its extremes
// +-|(A, B)| where their directions +-(A, B) lie on it.
void RangeOfHarmonic(Real a, Real b, const UnitArc& arc, Real& low, Real& high) {
  const Real amplitude = std::sqrt(a * a + b * b);
  if (arc.whole) {
    low = -amplitude;
    high = amplitude;
    return;
  }
  low = high = a * arc.cs + b * arc.ss;
  const Real last = a * arc.ce + b * arc.se;
  if (last < low) low = last;
  if (last > high) high = last;
  if (OnArc(arc, a, b)) high = amplitude;
  if (OnArc(arc, -a, -b)) low = -amplitude;
}


// The arc c + cos t u + sin t v of the sheet, t from start to end, at depth z.
void IncludeArc(SheetBox& box, Real widen, Real cx, Real cy, const MeasuredValue& z, Real ux, Real uy, Real vx, Real vy,
                Real start, Real end) {
  const UnitArc arc = ArcBetween(start, end);
  Real low, high;
  RangeOfHarmonic(ux, vx, arc, low, high);
  IncludeAxis(box, 0, cx + low, cx + high, widen);
  RangeOfHarmonic(uy, vy, arc, low, high);
  IncludeAxis(box, 1, cy + low, cy + high, widen);
  IncludeCoordinate(box, 2, z);
}

// A disc about (cx, cy) of this radius, at depth z: what a curve of that reach may cover.
void IncludeDisc(SheetBox& box, Real widen, Real cx, Real cy, const MeasuredValue& z, Real radius) {
  radius = std::fabs(radius);
  IncludeAxis(box, 0, cx - radius, cx + radius, widen);
  IncludeAxis(box, 1, cy - radius, cy + radius, widen);
  IncludeCoordinate(box, 2, z);
}

// A bulged segment as the pass draws it: the arc of ArcOfBulge by its own
// extreme points; a straight one adds nothing to its vertices.
void IncludeBulge(SheetBox& box, Real widen, Real x0, Real y0, Real x1, Real y1, Real bulge, const MeasuredValue& z) {
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
  BulgeArc arc;
  if (!ArcOfBulge(x0, y0, x1, y1, bulge, arc)) return;
  IncludeArc(box, widen, arc.centreX, arc.centreY, z, arc.ux, arc.uy, arc.vx, arc.vy, 0.0L, arc.sweep);
}

void ClearVertices(MeasuredVertices& v) { v.x.clear(), v.y.clear(), v.bulge.clear(); }

void AddVertex(MeasuredVertices& v, const MeasuredValue& x) {
  v.x.push_back(x), v.y.push_back(kNoValue), v.bulge.push_back(0.0L);
}

void IncludeVertices(const MeasuredVertices& v, bool closed, const MeasuredValue& z, Real widen, SheetBox& box) {
  const std::size_t n = v.x.size();
  for (std::size_t i = 0; i < n; ++i) {
    IncludePoint(box, v.x[i], v.y[i], z);
    if (i + 1 < n || closed) {
      const std::size_t j = (i + 1) % n;
      IncludeBulge(box, widen, v.x[i].value, v.y[i].value, v.x[j].value, v.y[j].value, v.bulge[i], z);
    }
  }
}

int SlotOf(int code) {
  switch (code) {
    case 10: return X0;
    case 20: return Y0;
    case 30: return Z0;
    case 11: return X1;
    case 21: return Y1;
    case 31: return Z1;
    case 12: return X2;
    case 22: return Y2;
    case 32: return Z2;
    case 13: return X3;
    case 23: return Y3;
    case 38: return Elevation;
    case 40: return V40;
    case 41: return V41;
    case 42: return V42;
    case 70: return Flags;
    default: return -1;
  }
}

using Measure = ModelSpaceMeasure;

MeasuredValue SlotValue(const Measure& m, MeasureSlot slot, Real fallback) {
  return m.set[slot] ? m.slots[slot] : MeasuredValue{fallback, false};
}

// The first value of a code the entity is measured by.
void KeepSlot(Measure& m, int code, const MeasuredValue& v) {
  const int slot = SlotOf(code);
  if (slot >= 0 && !m.set[slot]) {
    m.slots[slot] = v;
    m.set[slot] = true;
  }
}

// A point group ends: with its z, or as a 2-D point at z = 0 as readers take it.
void EndPoint(Measure& m, const MeasuredValue& z) {
  if (m.pointY) IncludePoint(m.box, m.pointX, m.pointYValue, z);
  m.pointK = -1;
  m.pointY = false;
}

bool TakesPointGroup(KindExtent kind, int k) {
  switch (kind) {
    case KindExtent::Positions: return true;
    case KindExtent::FirstPosition:
    case KindExtent::Vertex: return k == 0;
    case KindExtent::Spline: return k == 0 || k == 1;
    default: return false;
  }
}

void EndHatchPath(Measure& m) {
  if (m.path == Measure::Path::Polyline) IncludeVertices(m.vertices, true, m.hatchZ, m.reckoning, m.box);
  ClearVertices(m.vertices);
}

// A pair of a hatch: its boundary paths edge by edge (lines and spline points
// as positions, arcs and elliptic edges by the disc of their reach, polyline
// paths with their bulges) and its seed points, at its elevation.
void HatchPair(Measure& m, int code, const MeasuredValue& v) {
  using Path = Measure::Path;
  const Real value = v.value;
  if (code == 30 && !m.hatchElevation && m.path == Path::None) {
    m.hatchZ = v;
    m.hatchElevation = true;
  } else if (code == 92) {
    EndHatchPath(m);
    m.path = (static_cast<long long>(value) & 2) != 0 ? Path::Polyline : Path::Edges;
    m.edge = 0;
  } else if (code == 72 && m.path == Path::Edges) {
    m.edge = static_cast<int>(value);
    m.centreX = m.centreY = kNoValue;  // each edge brings its own centre, or none
  } else if (code == 75 || code == 98) {
    EndHatchPath(m);
    m.path = code == 98 ? Path::Seeds : Path::None;
  } else if (code == 10 || code == 11) {
    if (code == 10) m.centreX = m.centreY = kNoValue;  // a centre whose y is no number is none
    m.hatchX = v;
  } else if ((code == 20 || code == 21) && std::isfinite(m.hatchX.value)) {
    const bool first = code == 20;
    const MeasuredValue x = m.hatchX;
    if (m.path == Path::Polyline && first) {
      AddVertex(m.vertices, x);
      m.vertices.y.back() = v;
    } else if (m.path == Path::Seeds && first) {
      IncludePoint(m.box, x, v, m.hatchZ);
    } else if (m.path == Path::Edges && (m.edge == 2 || m.edge == 3) && first) {
      m.centreX = x;  // the centre of an arc or an ellipse: its reach follows
      m.centreY = v;
    } else if (m.path == Path::Edges && m.edge == 3) {
      // The major axis, a vector.
      IncludeDisc(m.box, m.reckoning, m.centreX.value, m.centreY.value, m.hatchZ, std::hypot(x.value, value));
    } else if (m.path == Path::Edges && (m.edge == 1 || m.edge == 4)) {
      IncludePoint(m.box, x, v, m.hatchZ);  // a line's ends, a spline's control and fit points
    }
    m.hatchX = kNoValue;
  } else if (code == 40 && m.path == Path::Edges && m.edge == 2) {
    IncludeDisc(m.box, m.reckoning, m.centreX.value, m.centreY.value, m.hatchZ, value);
  } else if (code == 42 && m.path == Path::Polyline && !m.vertices.bulge.empty()) {
    m.vertices.bulge.back() = value;
  }
}

// The entity met ends: what it covers goes into the drawing's bounds.
void EndEntity(Measure& m) {
  EndPoint(m, kZero);
  const Real widen = m.reckoning;
  switch (m.kind) {
    case KindExtent::Ellipse: {
      const Real cx = SlotValue(m, X0, NAN).value, cy = SlotValue(m, Y0, NAN).value;
      const Real ax = SlotValue(m, X1, NAN).value, ay = SlotValue(m, Y1, NAN).value;
      const Real ratio = SlotValue(m, V40, 1.0L).value;
      IncludeArc(m.box, widen, cx, cy, SlotValue(m, Z0, 0.0L), ax, ay, -ratio * ay, ratio * ax,
                 SlotValue(m, V41, 0.0L).value, SlotValue(m, V42, kTwoPi).value);
      break;
    }
    case KindExtent::Circle:
      IncludeDisc(m.box, widen, SlotValue(m, X0, NAN).value, SlotValue(m, Y0, NAN).value, SlotValue(m, Z0, 0.0L),
                  SlotValue(m, V40, 0.0L).value);
      break;
    case KindExtent::Image: {
      // A pixel wider each side than its clipping can reach.
      const Real px = SlotValue(m, X0, NAN).value, py = SlotValue(m, Y0, NAN).value, pz = SlotValue(m, Z0, 0.0L).value;
      const Real ux = SlotValue(m, X1, 0.0L).value, uy = SlotValue(m, Y1, 0.0L).value, uz = SlotValue(m, Z1, 0.0L).value;
      const Real vx = SlotValue(m, X2, 0.0L).value, vy = SlotValue(m, Y2, 0.0L).value, vz = SlotValue(m, Z2, 0.0L).value;
      const Real w = SlotValue(m, X3, 1.0L).value, h = SlotValue(m, Y3, 1.0L).value;
      for (const Real a : {-1.0L, w + 1.0L}) {
        for (const Real b : {-1.0L, h + 1.0L}) {
          const Real corner[3] = {px + a * ux + b * vx, py + a * uy + b * vy, pz + a * uz + b * vz};
          for (int axis = 0; axis < 3; ++axis) IncludeAxis(m.box, axis, corner[axis], corner[axis], widen);
        }
      }
      break;
    }
    case KindExtent::LightPolyline:
      IncludeVertices(m.vertices, (static_cast<long long>(SlotValue(m, Flags, 0.0L).value) & 1) != 0,
                      SlotValue(m, Elevation, 0.0L), widen, m.box);
      break;
    case KindExtent::Polyline: {
      const long long flags = static_cast<long long>(SlotValue(m, Flags, 0.0L).value);
      m.polylineOpen = !m.paper;
      m.polylinePlane = (flags & (8 | 16 | 64)) == 0;
      m.polylineClosed = (flags & 1) != 0;
      m.polylineElevation = SlotValue(m, Z0, 0.0L);
      ClearVertices(m.polylineVertices);
      break;
    }
    case KindExtent::Vertex:
      if (m.polylineOpen && m.polylinePlane) {
        // Also in the plane of the polyline's elevation, with its bulge.
        AddVertex(m.polylineVertices, SlotValue(m, X0, NAN));
        m.polylineVertices.y.back() = SlotValue(m, Y0, NAN);
        m.polylineVertices.bulge.back() = SlotValue(m, V42, 0.0L).value;
      }
      break;
    case KindExtent::Hatch:
      EndHatchPath(m);
      break;
    default:
      break;
  }
  if (!m.paper) JoinBox(m.drawing, m.box);
}

// A 0 pair: the entity before it ends, and one of this type begins.
void BeginEntity(Measure& m, std::string_view type) {
  EndEntity(m);
  const KindRow& row = KindOf(type);
  const KindExtent kind = row.extent;
  if (m.polylineOpen && kind != KindExtent::Vertex) {
    // Its SEQEND, or whatever ends it: the figure in its plane.
    if (m.polylinePlane) {
      IncludeVertices(m.polylineVertices, m.polylineClosed, m.polylineElevation, m.reckoning, m.drawing);
    }
    m.polylineOpen = m.polylinePlane = m.polylineClosed = false;
    m.polylineElevation = kZero;
    ClearVertices(m.polylineVertices);
  }
  m.ended = row.kind == EntityKind::EndOfEntities;
  m.kind = kind;
  m.paper = false;
  m.box = EmptyBox();
  for (bool& s : m.set) s = false;
  ClearVertices(m.vertices);
  m.path = Measure::Path::None;
  m.edge = 0;
  m.hatchZ = kZero;
  m.hatchElevation = false;
  m.centreX = m.centreY = m.hatchX = kNoValue;
}

// Any other pair: v is its value, when it has a number.
void MeasurePair(Measure& m, int code, bool number, const MeasuredValue& v) {
  if (m.kind == KindExtent::Nothing) return;  // before the first entity, or in a SEQEND
  if (code == 67) m.paper = number && v.value == 1.0L;
  if (!number || code >= 1000) {
    EndPoint(m, kZero);
    return;
  }
  if (m.kind == KindExtent::Hatch) {
    HatchPair(m, code, v);
    return;
  }
  KeepSlot(m, code, v);
  if (m.kind == KindExtent::LightPolyline) {
    if (code == 10) AddVertex(m.vertices, v);
    if (code == 20 && !m.vertices.y.empty()) m.vertices.y.back() = v;
    if (code == 42 && !m.vertices.bulge.empty()) m.vertices.bulge.back() = v.value;
    return;
  }
  // Point groups: x (10 + k), y (20 + k), and a z (30 + k) when the next pair has it.
  if (m.pointK >= 0 && m.pointY && code == 30 + m.pointK) {
    EndPoint(m, v);
    return;
  }
  if (m.pointK >= 0 && !m.pointY && code == 20 + m.pointK) {
    m.pointY = true;
    m.pointYValue = v;
    return;
  }
  EndPoint(m, kZero);
  const int k = code - 10;
  if (k >= 0 && k <= 8 && TakesPointGroup(m.kind, k)) {
    m.pointK = k;
    m.pointX = v;
  }
}

// The value lines the measure converts for an entity of this kind: its
// point groups, the paper space flag, and the few other values its figure
// needs (radii, ratios, parameters, bulges, elevations, flags, a hatch's
// path and edge codes).
bool Converted(KindExtent kind, int code) {
  if (code >= 10 && code <= 38 && code % 10 <= 8) return true;
  if (code == 67) return true;
  switch (kind) {
    case KindExtent::Ellipse: return code == 40 || code == 41 || code == 42;
    case KindExtent::Circle: return code == 40;
    case KindExtent::LightPolyline: return code == 42 || code == 70;
    case KindExtent::Polyline: return code == 70;
    case KindExtent::Vertex: return code == 42;
    case KindExtent::Hatch: return code == 40 || code == 42 || code == 72 || code == 75 || code == 92 || code == 98;
    default: return false;
  }
}

// The number of a value line's text, as the measure takes it; room bytes are
// readable from its start. A value beyond any drawing's (in an entity copied
// as it was) is no number here: the measure's own arithmetic stays far from
// overflowing.
bool NumberOfText(std::string_view text, std::size_t room, Real& value) {
  value = 0.0L;
  return QuietValue(text, value, room) && std::fabs(value) <= kLargestMeasured;
}

// The value as written of a coordinate that WriteFixed 7, 6 writes: its text read back.
bool WrittenCoordinate(Real v, Real& written) {
  char text[kFixedTextCapacity];
  const std::size_t length = FormatFixedQuickly(v, 7, 6, text);
  return NumberOfText(std::string_view(text, length), sizeof text, written);
}

}  // namespace


bool ImageOfBox(const PointProjection& projection, const Point3& least, const Point3& greatest, Point3& imageLeast,
                Point3& imageGreatest) {
  const Real lo[3] = {least.x, least.y, least.z};
  const Real hi[3] = {greatest.x, greatest.y, greatest.z};
  bool point = true;
  for (int k = 0; k < 3; ++k) {
    if (!(std::fabs(lo[k]) <= kLargestExtent) || !(std::fabs(hi[k]) <= kLargestExtent) || !(lo[k] <= hi[k])) {
      return false;
    }
    point = point && lo[k] == hi[k];
  }
  if (point) return false;  // what writers put when they did not measure the drawing

  // The central projection carries the box onto the hull of its corners'
  // images while the whole box lies on one side of the plane through the far
  // centre parallel to the construction plane.
  const Point3& f = projection.farCentre;
  const Plane& plane = projection.constructionPlane;
  Real x[2] = {INFINITY, -INFINITY}, y[2] = {INFINITY, -INFINITY};
  Real farthest = 0.0L;
  int side = 0;
  for (int corner = 0; corner < 8; ++corner) {
    const Point3 p{(corner & 1) ? hi[0] : lo[0], (corner & 2) ? hi[1] : lo[1], (corner & 4) ? hi[2] : lo[2]};
    const Point3 toCentre{f.x - p.x, f.y - p.y, f.z - p.z};
    const Real g = plane.a * toCentre.x + plane.b * toCentre.y + plane.c * toCentre.z;
    const Real distance = std::sqrt(toCentre.x * toCentre.x + toCentre.y * toCentre.y + toCentre.z * toCentre.z);
    if (!(std::fabs(g) > 1e-7L * distance)) return false;
    const int s = g > 0.0L ? 1 : -1;
    if (side != 0 && s != side) return false;
    side = s;
    farthest = std::fmax(farthest, distance);
    Real px, py, depth;
    ProjectDrawingPoint(projection, p, true, px, py, depth);
    x[0] = std::fmin(x[0], px);
    x[1] = std::fmax(x[1], px);
    y[0] = std::fmin(y[0], py);
    y[1] = std::fmax(y[1], py);
  }
  // The depth, |distance from the far centre - kFarCentreDistance|: the distance runs from
  // that of the box's nearest point to that of its farthest corner.
  const Real c[3] = {f.x, f.y, f.z};
  Real nearest = 0.0L;
  for (int k = 0; k < 3; ++k) {
    const Real d = c[k] < lo[k] ? lo[k] - c[k] : c[k] > hi[k] ? c[k] - hi[k] : 0.0L;
    nearest += d * d;
  }
  nearest = std::sqrt(nearest);
  const Real depthA = std::fabs(nearest - kFarCentreDistance), depthB = std::fabs(farthest - kFarCentreDistance);
  Real depth[2] = {std::fmin(depthA, depthB), std::fmax(depthA, depthB)};
  if (nearest <= kFarCentreDistance && kFarCentreDistance <= farthest) depth[0] = 0.0L;

  // Widened by a unit of the sixth decimal each side, for the rounding of the
  // written values, and by the gap between the central projection and the
  // linear images of curves and texts: about their size times their distance
  // from the origin, over kFarCentreDistance, taken here for the whole box.
  const Real size = std::hypot(x[1] - x[0], y[1] - y[0]) + (depth[1] - depth[0]);
  const Real reach = std::fmax(std::hypot(std::hypot(lo[0], lo[1]), lo[2]), std::hypot(std::hypot(hi[0], hi[1]), hi[2]));
  const Real margin = 1e-6L + size * reach / kFarCentreDistance;
  imageLeast = Point3{x[0] - margin, y[0] - margin, std::fmax(0.0L, depth[0] - margin)};
  imageGreatest = Point3{x[1] + margin, y[1] + margin, depth[1] + margin};
  return true;
}


namespace {

// The next line of the output, a code line or a value line in turn; room is
// how many bytes lie readable from the line's start on.
struct TextMeasure {
  Measure m;
  bool codeNext = true;
  int code = -1;
};

void MeasureLine(TextMeasure& t, std::string_view text, std::size_t room) {
  Measure& m = t.m;
  if (t.codeNext) {
    t.code = GroupCodeOf(text);
  } else if (t.code == 0) {
    BeginEntity(m, text);
  } else if (Converted(m.kind, t.code)) {
    Real value;
    const bool number = NumberOfText(text, room, value);
    MeasurePair(m, t.code, number, MeasuredValue{value, false});
  } else {
    MeasurePair(m, t.code, false, kZero);
  }
  t.codeNext = !t.codeNext;
}

// The whole lines of [at, end), each ended by LF (a CR before it dropped).
void MeasureLines(TextMeasure& t, const char* at, const char* end) {
  while (at < end && !t.m.ended) {
    const char* stop = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
    if (stop == nullptr) return;
    const char* last = stop > at && stop[-1] == '\r' ? stop - 1 : stop;
    MeasureLine(t, std::string_view(at, static_cast<std::size_t>(last - at)), static_cast<std::size_t>(end - at));
    at = stop + 1;
  }
}

}  // namespace

void StartModelSpaceMeasure(bool written, ModelSpaceMeasure& m) {
  m.drawing = EmptyBox();
  m.reckoning = written ? kWrittenRounding : 0.0L;
  m.kind = KindExtent::Nothing;
  m.paper = false;
  m.ended = false;
  m.box = EmptyBox();
  for (bool& s : m.set) s = false;
  m.pointK = -1;
  m.pointY = false;
  m.pointX = m.pointYValue = kZero;
  ClearVertices(m.vertices);
  m.polylineOpen = m.polylinePlane = m.polylineClosed = false;
  m.polylineElevation = kZero;
  ClearVertices(m.polylineVertices);
  m.path = ModelSpaceMeasure::Path::None;
  m.edge = 0;
  m.hatchZ = kZero;
  m.centreX = m.centreY = m.hatchX = kNoValue;
  m.hatchElevation = false;
}

void MeasureEntityStart(ModelSpaceMeasure& m, std::string_view type) {
  if (!m.ended) BeginEntity(m, type);
}

void MeasureCopiedPair(ModelSpaceMeasure& m, int code, std::string_view value) {
  if (m.ended || m.kind == KindExtent::Nothing) return;
  if (!Converted(m.kind, code)) {
    MeasurePair(m, code, false, kZero);
    return;
  }
  Real number;
  const bool isNumber = NumberOfText(value, value.size(), number);
  MeasurePair(m, code, isNumber, MeasuredValue{number, false});
}

void MeasureNewPair(ModelSpaceMeasure& m, int code, Real value) {
  if (m.ended || m.kind == KindExtent::Nothing) return;
  const bool number = Converted(m.kind, code) && std::isfinite(value) && std::fabs(value) <= kLargestMeasured;
  MeasurePair(m, code, number, MeasuredValue{value, false});
}

void MeasureSheetCoordinate(ModelSpaceMeasure& m, int code, Real value) {
  if (m.ended || m.kind == KindExtent::Nothing) return;
  if (std::fabs(value) <= kKeptRaw) {
    MeasurePair(m, code, true, MeasuredValue{value, true});
    return;
  }
  Real written;
  const bool number = WrittenCoordinate(value, written);
  MeasurePair(m, code, number, MeasuredValue{written, false});
}

void MeasureSheetPosition(ModelSpaceMeasure& m, int k, Real x, Real y, Real depth) {
  if (m.ended || m.kind == KindExtent::Nothing) return;
  const bool plain = m.kind != KindExtent::Hatch && m.kind != KindExtent::LightPolyline && k >= 0 && k <= 8;
  if (!plain || !(std::fabs(x) <= kKeptRaw) || !(std::fabs(y) <= kKeptRaw) || !(std::fabs(depth) <= kKeptRaw)) {
    MeasureSheetCoordinate(m, 10 + k, x);
    MeasureSheetCoordinate(m, 20 + k, y);
    MeasureSheetCoordinate(m, 30 + k, depth);
    return;
  }
  // What the three pairs do in turn: a point group begun before ends at z =
  // 0, the slots keep their first values, and the group ends with its z.
  const MeasuredValue vx{x, true}, vy{y, true}, vz{depth, true};
  EndPoint(m, kZero);
  KeepSlot(m, 10 + k, vx);
  KeepSlot(m, 20 + k, vy);
  KeepSlot(m, 30 + k, vz);
  if (TakesPointGroup(m.kind, k)) IncludePoint(m.box, vx, vy, vz);
}

bool EndModelSpaceMeasure(ModelSpaceMeasure& m, double least[3], double greatest[3]) {
  if (!m.ended) BeginEntity(m, "EOF");  // the last entity ends
  bool drawn = true;
  for (int axis = 0; axis < 3; ++axis) {
    // The least and greatest Reals kept, as written.
    Real lo = m.drawing.lo[axis], hi = m.drawing.hi[axis], written;
    if (m.drawing.rawLo[axis] <= m.drawing.rawHi[axis]) {
      if (WrittenCoordinate(m.drawing.rawLo[axis], written) && written < lo) lo = written;
      if (WrittenCoordinate(m.drawing.rawHi[axis], written) && written > hi) hi = written;
    }
    drawn = drawn && lo <= hi;
    // As doubles rounded outwards: what every way of measuring a drawing (in one piece, chunk by chunk) gives alike.
    least[axis] = static_cast<double>(lo);
    greatest[axis] = static_cast<double>(hi);
    if (least[axis] > lo) least[axis] = std::nextafter(least[axis], -INFINITY);
    if (greatest[axis] < hi) greatest[axis] = std::nextafter(greatest[axis], INFINITY);
  }
  return drawn;
}

bool MeasureWrittenBytes(const char* bytes, std::size_t length, double least[3], double greatest[3]) {
  TextMeasure t;
  StartModelSpaceMeasure(false, t.m);
  MeasureLines(t, bytes, bytes + length);
  return EndModelSpaceMeasure(t.m, least, greatest);
}

void WriteMeasuredExtents(TextChannel& output, const ExtentsInOutput& extents, const ShapeRecords& work) {
  if (!extents.placed) return;
  for (int axis = 0; axis < 3; ++axis) {
    if (!(work.drawnLeast[axis] <= work.drawnGreatest[axis])) return;  // no point of the model space
  }
  // A unit of the sixth decimal outwards, so that the rounding of the text never cuts into the drawing.
  const Real values[6] = {work.drawnLeast[0] - 1e-6L,    work.drawnLeast[1] - 1e-6L,    work.drawnLeast[2] - 1e-6L,
                          work.drawnGreatest[0] + 1e-6L, work.drawnGreatest[1] + 1e-6L, work.drawnGreatest[2] + 1e-6L};
  char texts[6][kFixedTextCapacity];
  std::size_t lengths[6];
  for (int slot = 0; slot < 6; ++slot) {
    lengths[slot] = FormatFixed(values[slot], extents.widths[slot], 6, texts[slot]);
    if (lengths[slot] != static_cast<std::size_t>(extents.widths[slot])) return;  // wider than its placeholder
  }
  FlushOutput(output);
  for (int slot = 0; slot < 6; ++slot) WriteFileBytesAt(output, extents.offsets[slot], texts[slot], lengths[slot]);
}
