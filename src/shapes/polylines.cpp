// Plane polylines in object coordinates: LWPOLYLINE and the 2-D POLYLINE.
// Their points are taken from the object coordinate system
// (elevation included) to the world and projected by the point rule; a bulge
// becomes the elliptic arc the view makes of its circular arc, and the
// straight runs between bulges polylines of their own, in the order of the
// polyline.
#include <cmath>

#include "shapes/pass.h"

namespace {

// A bulge this small bends a segment by less than 5e-10 of its length: it is drawn straight.
constexpr Real kLeastBulge = 1e-9L;

// The flags of a POLYLINE that make it 3-D: a 3-D polyline, a polygon mesh, a polyface mesh.
constexpr long long kSpaceFlags = 8 | 16 | 64;
// A vertex of a spline's frame, which a reader does not draw.
constexpr long long kFrameVertex = 16;

// One vertex of a polyline in object coordinates.
struct PolylineVertex {
  Real x, y;
  Real bulge;
  Real startWidth, endWidth;
  bool widths;  // it has widths of its own
};

// A polyline as read: its vertices in object coordinates and where they lie.
struct PolylineShape {
  std::vector<PolylineVertex> vertices;
  bool closed;
  Real elevation;
  Placement objectPlacement;  // its object coordinates, then its placement
  Real widthScale;            // how much the view widens its widths
};

bool IsStraight(const PolylineVertex& v) { return !(std::fabs(v.bulge) >= kLeastBulge); }

std::size_t SegmentCount(const PolylineShape& shape) {
  const std::size_t n = shape.vertices.size();
  return n < 2 ? 0 : shape.closed ? n : n - 1;
}

bool HasBulge(const PolylineShape& shape) {
  for (std::size_t i = 0; i < SegmentCount(shape); ++i) {
    if (!IsStraight(shape.vertices[i])) return true;
  }
  return false;
}

// The sheet position and depth of an object point at the polyline's elevation.
void ProjectObjectPoint(const PolylineShape& shape, const PointProjection& projection, Real x0, Real y0, Real& x,
                        Real& y, Real& depth) {
  Point3 world;
  PlacePoint(shape.objectPlacement, Point3{x0, y0, shape.elevation}, world);
  ProjectDrawingPoint(projection, world, true, x, y, depth);
}

// How much the view widens a line of the figure's plane at (x0, y0): the
// square root of the area the image of a unit square covers.
Real WidthScaleAt(const PolylineShape& shape, const PointProjection& projection, Real x0, Real y0) {
  SheetFrame frame;
  FindSheetFrame(projection, shape.objectPlacement, Point3{x0, y0, shape.elevation}, frame);
  const auto& l = frame.linear;
  return std::sqrt(std::fabs(l[0][0] * l[1][1] - l[0][1] * l[1][0]));
}

void SetObjectPlacement(const DxfEntity& entity, const Placement& placement, ValueReading& line, Placement& result) {
  ObjectAxes axes;
  FindObjectAxes(ExtrusionOf(entity, line), axes);
  PlaceObjectAxes(axes, placement, result);
}

void WriteScaledWidth(ShapeOutput& output, int code, Real width, Real scale) {
  WriteScaledReal(output, code, width * scale, std::fabs(width * scale));
}

// The arc of a bulge from vertex a to vertex b, as the image of its circle,
// anchored at the arc's midpoint, where the view's linear part is taken, so
// that an arc of a large radius lies where its ends do. False when a and b
// are the same point and there is no arc.
bool WriteBulgeArc(const DxfEntity& entity, bool handle, const PolylineShape& shape, const PolylineVertex& a,
                   const PolylineVertex& b, const PointProjection& projection, ShapeOutput& out) {
  const Real dx = b.x - a.x, dy = b.y - a.y;
  const Real chord = std::sqrt(dx * dx + dy * dy);
  if (!(chord > 0.0L)) return false;
  const Real theta = 4.0L * std::atan(a.bulge);  // the included angle, counter-clockwise when positive
  const Real offset = 0.5L * chord / std::tan(0.5L * theta);
  const Real cx = 0.5L * (a.x + b.x) - dy / chord * offset;
  const Real cy = 0.5L * (a.y + b.y) + dx / chord * offset;
  const Real radius = std::hypot(a.x - cx, a.y - cy);
  const Real a0 = std::atan2(a.y - cy, a.x - cx);
  const Real middle = a0 + 0.5L * theta;
  Real sine, cosine;
  RememberedSineCosine(middle, out.angles, sine, cosine);
  const Point3 mid{cx + radius * cosine, cy + radius * sine, shape.elevation};
  SheetFrame frame;
  FindSheetFrame(projection, shape.objectPlacement, mid, frame);
  Real ox, oy, ux, uy, vx, vy;
  SheetVector(frame, Point3{cx - mid.x, cy - mid.y, 0.0L}, ox, oy);
  SheetVector(frame, Point3{radius, 0.0L, 0.0L}, ux, uy);
  SheetVector(frame, Point3{0.0L, radius, 0.0L}, vx, vy);
  const Real start = theta > 0.0L ? a0 : a0 + theta;
  const Real end = theta > 0.0L ? a0 + theta : a0;
  WriteSheetConic(entity, handle, frame.x + ox, frame.y + oy, frame.depth, ux, uy, vx, vy, start, end, out);
  return true;
}

// Which polyline a straight run is written as.
enum class RunKind : std::uint8_t { Light, Heavy };

// A straight run of count vertices from first (around a closed polyline) as
// an open polyline of its own kind, in the sheet plane at the depth of its
// first vertex.
void WriteStraightRun(const DxfEntity& entity, RunKind kind, bool handle, const PolylineShape& shape,
                      std::size_t first, std::size_t count, const PointProjection& projection, ShapeOutput& out) {
  const bool markers = HasMarkers(entity);
  const std::size_t n = shape.vertices.size();
  const PolylineVertex& v0 = shape.vertices[first % n];
  Real x0, y0, depth0;
  ProjectObjectPoint(shape, projection, v0.x, v0.y, x0, y0, depth0);
  if (kind == RunKind::Light) {
    WriteCommonPairs(entity, "LWPOLYLINE", handle, out);
    if (markers) WritePair(out, 100, "AcDbPolyline");
    WriteIntegerPair(out, 90, static_cast<long long>(count));
    WriteIntegerPair(out, 70, 0);
    if (const DxfPair* width = FindPair(entity, 43)) {
      WriteScaledWidth(out, 43, PairValue(*width, *out.lineNumber), shape.widthScale);
    }
    WriteScaledReal(out, 38, depth0, std::fabs(depth0));
  } else {
    WriteCommonPairs(entity, "POLYLINE", handle, out);
    if (markers) WritePair(out, 100, "AcDb2dPolyline");
    WriteIntegerPair(out, 66, 1);
    WriteSheetPosition(out, 0, 0.0L, 0.0L, depth0);
    WriteIntegerPair(out, 70, 0);
  }
  for (std::size_t k = 0; k < count; ++k) {
    const PolylineVertex& v = shape.vertices[(first + k) % n];
    Real x, y, depth;
    ProjectObjectPoint(shape, projection, v.x, v.y, x, y, depth);
    if (kind == RunKind::Heavy) {
      WriteCommonPairs(entity, "VERTEX", false, out);
      if (markers) {
        WritePair(out, 100, "AcDbVertex");
        WritePair(out, 100, "AcDb2dVertex");
      }
      WriteSheetPosition(out, 0, x, y, depth);
    } else {
      WriteSheetCoordinate(out, 10, x);
      WriteSheetCoordinate(out, 20, y);
    }
    if (v.widths) {
      WriteScaledWidth(out, 40, v.startWidth, shape.widthScale);
      WriteScaledWidth(out, 41, v.endWidth, shape.widthScale);
    }
  }
  if (kind == RunKind::Heavy) WriteCommonPairs(entity, "SEQEND", false, out);
  if (handle) WriteExtendedData(entity, out);
}

// A polyline with bulges: its straight runs and its arcs, in order; the
// first entity written keeps the handle. A closed polyline starts after
// its first arc, so that no run is cut at the first vertex.
void WriteRunsAndArcs(const DxfEntity& entity, RunKind kind, const PolylineShape& shape,
                      const PointProjection& projection, ShapeOutput& out) {
  const std::size_t n = shape.vertices.size();
  const std::size_t segments = SegmentCount(shape);
  std::size_t start = 0;
  if (shape.closed) {
    while (IsStraight(shape.vertices[start])) ++start;
    start = (start + 1) % n;
  }
  bool handle = true;
  std::size_t runFirst = start, runCount = 1;
  for (std::size_t k = 0; k < segments; ++k) {
    const std::size_t i = (start + k) % n;
    const std::size_t j = (i + 1) % n;
    if (IsStraight(shape.vertices[i])) {
      ++runCount;
      continue;
    }
    if (runCount >= 2) {
      WriteStraightRun(entity, kind, handle, shape, runFirst, runCount, projection, out);
      handle = false;
    }
    if (WriteBulgeArc(entity, handle, shape, shape.vertices[i], shape.vertices[j], projection, out)) handle = false;
    runFirst = j;
    runCount = 1;
  }
  if (runCount >= 2) WriteStraightRun(entity, kind, handle, shape, runFirst, runCount, projection, out);
}

}  // namespace

bool WriteLightPolylineShape(const DxfEntity& entity, const Placement& placement, const PointProjection& projection,
                             ShapeOutput& out) {
  ValueReading& line = *out.lineNumber;
  PolylineShape shape;
  shape.closed = (static_cast<long long>(OptionalValue(entity, 70, 0.0L, line)) & 1) != 0;
  shape.elevation = OptionalValue(entity, 38, 0.0L, line);
  SetObjectPlacement(entity, placement, line, shape.objectPlacement);
  const OwnPart part = FindOwnPart(entity);
  for (std::size_t i = part.start; i < part.end; ++i) {
    if (!IsOwnPair(entity, part, i)) continue;
    const DxfPair& pair = entity.pairs[i];
    if (pair.code == 10) {
      shape.vertices.push_back(PolylineVertex{PairValue(pair, line), 0.0L, 0.0L, 0.0L, 0.0L, false});
    } else if (!shape.vertices.empty()) {
      PolylineVertex& v = shape.vertices.back();
      if (pair.code == 20) v.y = PairValue(pair, line);
      if (pair.code == 42) v.bulge = PairValue(pair, line);
      if (pair.code == 40) v.startWidth = PairValue(pair, line), v.widths = true;
      if (pair.code == 41) v.endWidth = PairValue(pair, line), v.widths = true;
    }
  }
  if (shape.vertices.empty()) return false;
  shape.widthScale = WidthScaleAt(shape, projection, shape.vertices[0].x, shape.vertices[0].y);
  if (HasBulge(shape)) {
    WriteRunsAndArcs(entity, RunKind::Light, shape, projection, out);
    return true;
  }

  // No bulge: the entity as it was, its vertices on the sheet, its plane the sheet's at the depth of its first vertex.
  WriteCommonPairs(entity, "LWPOLYLINE", true, out);
  if (part.markers) WritePair(out, 100, "AcDbPolyline");
  Real x, y, depth;
  ProjectObjectPoint(shape, projection, shape.vertices[0].x, shape.vertices[0].y, x, y, depth);
  WriteScaledReal(out, 38, depth, std::fabs(depth));
  std::size_t vertex = 0;
  for (std::size_t i = part.start; i < part.end; ++i) {
    if (!IsOwnPair(entity, part, i)) continue;
    const DxfPair& pair = entity.pairs[i];
    switch (pair.code) {
      case 10: {
        const PolylineVertex& v = shape.vertices[vertex++];
        ProjectObjectPoint(shape, projection, v.x, v.y, x, y, depth);
        WriteSheetCoordinate(out, 10, x);
        WriteSheetCoordinate(out, 20, y);
        continue;
      }
      case 20: case 38: case 210: case 220: case 230:
        continue;
      case 40: case 41: case 43:
        WriteScaledWidth(out, pair.code, PairValue(pair, line), shape.widthScale);
        continue;
      default:
        WritePair(out, pair.code, pair.value);
    }
  }
  WriteExtendedData(entity, out);
  return true;
}

bool IsPlanePolyline(const DxfEntity& head, ValueReading& lineNumber) {
  return (static_cast<long long>(OptionalValue(head, 70, 0.0L, lineNumber)) & kSpaceFlags) == 0;
}

bool WritePlanePolylineShape(const DxfEntity* group, std::size_t count, const Placement& placement,
                             const PointProjection& projection, ShapeOutput& out) {
  const DxfEntity& head = group[0];
  ValueReading& line = *out.lineNumber;
  PolylineShape shape;
  shape.closed = (static_cast<long long>(OptionalValue(head, 70, 0.0L, line)) & 1) != 0;
  SetObjectPlacement(head, placement, line, shape.objectPlacement);
  const Real startWidth = OptionalValue(head, 40, 0.0L, line);
  const Real endWidth = OptionalValue(head, 41, 0.0L, line);
  const bool headWidths = FindPair(head, 40) != nullptr || FindPair(head, 41) != nullptr;
  bool elevated = FindPair(head, 30) != nullptr;
  shape.elevation = OptionalValue(head, 30, 0.0L, line);
  for (std::size_t i = 1; i < count; ++i) {
    const DxfEntity& v = group[i];
    if (v.type() != "VERTEX") continue;
    const DxfPair* px = FindPair(v, 10);
    const DxfPair* py = FindPair(v, 20);
    if (px == nullptr || py == nullptr) return false;
    if (!elevated) {  // no elevation in the head: the first vertex's height
      shape.elevation = OptionalValue(v, 30, 0.0L, line);
      elevated = true;
    }
    if ((static_cast<long long>(OptionalValue(v, 70, 0.0L, line)) & kFrameVertex) != 0) continue;
    const bool widths = FindPair(v, 40) != nullptr || FindPair(v, 41) != nullptr;
    shape.vertices.push_back(PolylineVertex{PairValue(*px, line), PairValue(*py, line), OptionalValue(v, 42, 0.0L, line),
                                            OptionalValue(v, 40, startWidth, line), OptionalValue(v, 41, endWidth, line),
                                            widths || headWidths});
  }
  CountShape(EntityKind::Polyline, *out.summary);
  shape.widthScale =
      shape.vertices.empty() ? 1.0L : WidthScaleAt(shape, projection, shape.vertices[0].x, shape.vertices[0].y);
  if (HasBulge(shape)) {
    WriteRunsAndArcs(head, RunKind::Heavy, shape, projection, out);
    return true;
  }

  // No bulge: the head and every vertex as they were, each vertex on the sheet with its depth.
  Real depth0 = 0.0L;
  if (!shape.vertices.empty()) {
    Real x, y;
    ProjectObjectPoint(shape, projection, shape.vertices[0].x, shape.vertices[0].y, x, y, depth0);
  }
  for (std::size_t e = 0; e < count; ++e) {
    const DxfEntity& entity = group[e];
    const bool vertex = entity.type() == "VERTEX";
    if (e > 0 && !vertex) {  // SEQEND
      WriteUnchanged(entity, out);
      continue;
    }
    const OwnPart part = FindOwnPart(entity);
    WriteCommonPairs(entity, entity.type(), true, out);
    bool placed = false;
    for (std::size_t i = part.start; i < part.end; ++i) {
      if (part.markers && entity.pairs[i].code == 100 && entity.pairs[i].hasValue) {
        WritePair(out, 100, entity.pairs[i].value);  // the subclass markers of a POLYLINE and a VERTEX
        continue;
      }
      if (!IsOwnPair(entity, part, i)) continue;
      const DxfPair& pair = entity.pairs[i];
      switch (pair.code) {
        case 10:
          if (!placed) {
            if (vertex) {
              Real x, y, depth;
              ProjectObjectPoint(shape, projection, PairValue(pair, line), OptionalValue(entity, 20, 0.0L, line), x, y,
                                 depth);
              WriteSheetPosition(out, 0, x, y, depth);
            } else {
              WriteSheetPosition(out, 0, 0.0L, 0.0L, depth0);
            }
            placed = true;
          }
          continue;
        case 20: case 30: case 210: case 220: case 230:
          continue;
        case 40: case 41:
          WriteScaledWidth(out, pair.code, PairValue(pair, line), shape.widthScale);
          continue;
        default:
          WritePair(out, pair.code, pair.value);
      }
    }
    WriteExtendedData(entity, out);
  }
  return true;
}
