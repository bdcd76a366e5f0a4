// Plane polylines on the sheet: LWPOLYLINE and the 2-D POLYLINE. Each is
// read into one record of its vertices in its object coordinates, mapped into
// the sheet primitives its image is made of, and written as them.
// - A vertex goes from the object coordinates (elevation included) to the
//   world and through the point procedure. Widths are scaled by how much the
//   view widens a line of the polyline's plane at its first vertex.
// - A polyline whose bulges all leave their segments straight
//   (IsStraightBulge) keeps its form: the entity as it was (a 2-D POLYLINE
//   with its VERTEX entities and its SEQEND), each vertex on the sheet, its
//   plane the sheet's at the depth of its first vertex.
// - Any other is made of straight runs, each an open polyline of its own kind
//   in the sheet plane at the depth of its first vertex, and of the elliptic
//   arcs the view makes of its bulges' circular arcs (ArcOfBulge: the arc
//   that a bulge means in a hatch's path and to the measure too), in the
//   order of the polyline; the first entity written keeps the handle.
#include <cmath>

#include "shapes/pass.h"

namespace {

// The flags of a POLYLINE that make it 3-D: a 3-D polyline, a polygon mesh, a polyface mesh.
constexpr long long kSpaceFlags = 8 | 16 | 64;
// A vertex of a spline's frame, which a reader does not draw.
constexpr long long kFrameVertex = 16;

// --- The polyline as it holds itself, in its object coordinates ---

// One vertex; its widths are its own, or (of a 2-D POLYLINE) its head's.
struct PolylineVertex {
  Real x, y;
  Real bulge;
  Real startWidth, endWidth;
  bool widths;  // it has widths to write: its own, or its head's
  bool frame;   // a vertex of a spline's frame: written with its polyline kept whole, not drawn
};

struct SourcePolyline {
  std::vector<PolylineVertex> vertices;  // in order: an LWPOLYLINE's 10 groups, a 2-D POLYLINE's VERTEX entities
  bool closed;
  Real elevation;
  Point3 extrusion;
  Real constantWidth;  // an LWPOLYLINE's 43, when it has one
  bool hasConstantWidth;
  Real startWidth, endWidth;  // a 2-D POLYLINE's own widths (40, 41): its vertices' defaults
};

enum LightField : std::size_t { kLightFlags, kLightElevation, kLightWidth, kLightNx, kLightNy, kLightNz, kLightCount };
constexpr FieldSpec kLightFields[kLightCount] = {
    {70, 0.0L, false}, {38, 0.0L, false}, {43, 0.0L, false}, {210, 0.0L, false}, {220, 0.0L, false}, {230, 1.0L, false},
};

// The values of an LWPOLYLINE's vertex after its 10, the x.
enum LightVertexField : std::size_t { kLightY, kLightBulge, kLightStart, kLightEnd, kLightVertexCount };
constexpr FieldSpec kLightVertexFields[kLightVertexCount] = {
    {20, 0.0L, false}, {42, 0.0L, false}, {40, 0.0L, false}, {41, 0.0L, false},
};

// An LWPOLYLINE: its own values by its field table, its vertices by a cursor
// over the repeated codes of its own part, each taking the first of its
// codes after its 10. False without a vertex.
bool ReadLightPolyline(const DxfEntity& entity, const OwnPart& part, ValueReading& line, SourcePolyline& polyline) {
  Real v[kLightCount];
  bool given[kLightCount];
  ReadFields(entity, kLightFields, line, v, given);
  polyline.closed = (static_cast<long long>(v[kLightFlags]) & 1) != 0;
  polyline.elevation = v[kLightElevation];
  polyline.constantWidth = v[kLightWidth];
  polyline.hasConstantWidth = given[kLightWidth];
  polyline.extrusion = Point3{v[kLightNx], v[kLightNy], v[kLightNz]};
  polyline.startWidth = polyline.endWidth = 0.0L;
  std::size_t count = 0;
  for (std::size_t i = part.start; i < part.end; ++i) count += entity.pairs[i].code == 10;
  polyline.vertices.reserve(count);
  Real x = 0.0L, values[kLightVertexCount];
  bool taken[kLightVertexCount];
  const auto endVertex = [&]() {
    polyline.vertices.push_back(PolylineVertex{x, values[kLightY], values[kLightBulge], values[kLightStart],
                                               values[kLightEnd], taken[kLightStart] || taken[kLightEnd], false});
  };
  bool open = false;  // a vertex begun
  for (std::size_t i = part.start; i < part.end; ++i) {
    if (!IsOwnPair(entity, part, i)) continue;
    const DxfPair& pair = entity.pairs[i];
    if (pair.code == 10) {
      if (open) endVertex();
      x = PairValue(pair, line);
      for (std::size_t f = 0; f < kLightVertexCount; ++f) values[f] = kLightVertexFields[f].fallback, taken[f] = false;
      open = true;
      continue;
    }
    for (std::size_t f = 0; f < kLightVertexCount && open; ++f) {
      if (kLightVertexFields[f].code == pair.code && !taken[f]) values[f] = PairValue(pair, line), taken[f] = true;
    }
  }
  if (open) endVertex();
  return !polyline.vertices.empty();
}

enum HeadField : std::size_t { kHeadFlags, kHeadStart, kHeadEnd, kHeadElevation, kHeadNx, kHeadNy, kHeadNz, kHeadCount };
constexpr FieldSpec kHeadFields[kHeadCount] = {
    {70, 0.0L, false}, {40, 0.0L, false}, {41, 0.0L, false}, {30, 0.0L, false},
    {210, 0.0L, false}, {220, 0.0L, false}, {230, 1.0L, false},
};

enum VertexField : std::size_t { kVertexX, kVertexY, kVertexBulge, kVertexStart, kVertexEnd, kVertexFlags, kVertexCount };

// A 2-D POLYLINE, its head group[0] followed by its VERTEX entities: each by
// its field table, a vertex's widths defaulting to the head's. Without an
// elevation in the head, the height of its first vertex. False when a vertex
// lacks its position.
bool ReadPlanePolyline(const DxfEntity* group, std::size_t count, ValueReading& line, SourcePolyline& polyline) {
  const DxfEntity& head = group[0];
  Real h[kHeadCount];
  bool given[kHeadCount];
  ReadFields(head, kHeadFields, line, h, given);
  polyline.closed = (static_cast<long long>(h[kHeadFlags]) & 1) != 0;
  polyline.startWidth = h[kHeadStart];
  polyline.endWidth = h[kHeadEnd];
  polyline.elevation = h[kHeadElevation];
  polyline.extrusion = Point3{h[kHeadNx], h[kHeadNy], h[kHeadNz]};
  polyline.constantWidth = 0.0L;
  polyline.hasConstantWidth = false;
  const bool headWidths = given[kHeadStart] || given[kHeadEnd];
  bool elevated = given[kHeadElevation];
  const FieldSpec vertexFields[kVertexCount] = {
      {10, 0.0L, true}, {20, 0.0L, true}, {42, 0.0L, false}, {40, polyline.startWidth, false},
      {41, polyline.endWidth, false}, {70, 0.0L, false},
  };
  polyline.vertices.reserve(count);
  for (std::size_t i = 1; i < count; ++i) {
    const DxfEntity& entity = group[i];
    if (entity.type() != "VERTEX") continue;
    Real v[kVertexCount];
    bool own[kVertexCount];
    if (!ReadFields(entity, vertexFields, line, v, own)) return false;
    if (!elevated) {  // no elevation in the head: the first vertex's height
      polyline.elevation = OptionalValue(entity, 30, 0.0L, line);
      elevated = true;
    }
    const bool frame = (static_cast<long long>(v[kVertexFlags]) & kFrameVertex) != 0;
    polyline.vertices.push_back(PolylineVertex{v[kVertexX], v[kVertexY], v[kVertexBulge], v[kVertexStart],
                                               v[kVertexEnd], own[kVertexStart] || own[kVertexEnd] || headWidths,
                                               frame});
  }
  return true;
}

// --- The polyline on the sheet ---

struct SheetVertex {
  Real x, y, depth;
};

// An elliptic arc of the sheet, c + cos t u + sin t v for t from start to end, at depth.
struct SheetArc {
  Real cx, cy, depth;
  Real ux, uy, vx, vy;
  Real start, end;
};

// A piece of a polyline with bulges: a straight run of count drawn vertices
// from first (around a closed polyline), or the arc of a bulge.
struct SheetPiece {
  bool arc;
  std::size_t first, count;
  SheetArc image;
};

struct SheetPolyline {
  std::vector<SheetVertex> vertices;  // every vertex of the record, on the sheet
  std::size_t drawnCount;             // the vertices drawn: all but a spline's frame
  std::vector<std::size_t> framed;    // which they are, in order, when some are a frame's
  std::size_t Drawn(std::size_t k) const { return framed.empty() ? k : framed[k]; }  // the k-th drawn
  Real widthScale;                    // how much the view widens its widths
  bool bulged;                        // a bulge bends a segment, or is too large to keep: it is written as its pieces
  std::vector<SheetPiece> pieces;
};

// Where the polyline's plane goes: its object coordinates, then its placement.
struct PolylineView {
  const PointProjection* projection;
  Placement plane;
  Real elevation;
};

void SheetPointOf(const PolylineView& view, Real x, Real y, SheetVertex& sheet) {
  Point3 world;
  PlacePoint(view.plane, Point3{x, y, view.elevation}, world);
  ProjectDrawingPoint(*view.projection, world, true, sheet.x, sheet.y, sheet.depth);
}

// How much the view widens a line of the figure's plane at (x0, y0): the
// square root of the area the image of a unit square covers.
Real WidthScaleAt(const PolylineView& view, Real x0, Real y0) {
  SheetFrame frame;
  FindSheetFrame(*view.projection, view.plane, Point3{x0, y0, view.elevation}, frame);
  const auto& l = frame.linear;
  return std::sqrt(std::fabs(l[0][0] * l[1][1] - l[0][1] * l[1][0]));
}

// The arc of a bulge from vertex a to vertex b (ArcOfBulge) as the image of
// its circle by the view's linear part at the arc's anchor. False when the
// segment is drawn straight.
bool MapBulgeArc(const PolylineView& view, const PolylineVertex& a, const PolylineVertex& b, SheetArc& image) {
  BulgeArc arc;
  if (!ArcOfBulge(a.x, a.y, b.x, b.y, a.bulge, arc)) return false;
  const Real radius = std::hypot(arc.ux, arc.uy);
  const Real a0 = std::atan2(arc.uy, arc.ux);
  const Real theta = a.bulge > 0.0L ? arc.sweep : -arc.sweep;  // counter-clockwise when positive
  SheetFrame frame;
  FindSheetFrame(*view.projection, view.plane, Point3{arc.anchorX, arc.anchorY, view.elevation}, frame);
  Real ox, oy;
  SheetVector(frame, Point3{arc.centreX - arc.anchorX, arc.centreY - arc.anchorY, 0.0L}, ox, oy);
  SheetVector(frame, Point3{radius, 0.0L, 0.0L}, image.ux, image.uy);
  SheetVector(frame, Point3{0.0L, radius, 0.0L}, image.vx, image.vy);
  image.depth = frame.depth;
  // The image of the circle's arc by the linear part at the anchor, or its exact image where that one is off.
  SheetConic drawn{frame.x + ox, frame.y + oy, image.ux, image.uy, image.vx, image.vy,
                   theta > 0.0L ? a0 : a0 + theta, theta > 0.0L ? a0 + theta : a0};
  WorldConic original;
  PlacePoint(view.plane, Point3{arc.centreX, arc.centreY, view.elevation}, original.centre);
  PlaceVector(view.plane, Point3{radius, 0.0L, 0.0L}, original.u);
  PlaceVector(view.plane, Point3{0.0L, radius, 0.0L}, original.v);
  TakeExactConicWhereOff(*view.projection, original, drawn);
  image.cx = drawn.cx;
  image.cy = drawn.cy;
  image.ux = drawn.ux;
  image.uy = drawn.uy;
  image.vx = drawn.vx;
  image.vy = drawn.vy;
  image.start = drawn.start;
  image.end = drawn.end;
  return true;
}

// The straight runs and the arcs of a polyline with bulges, in order. A
// closed polyline starts after its first arc, so that no run is cut at its
// first vertex.
void MapPieces(const PolylineView& view, const SourcePolyline& source, SheetPolyline& sheet) {
  const std::size_t n = sheet.drawnCount;
  const std::size_t segments = n < 2 ? 0 : source.closed ? n : n - 1;
  const auto vertex = [&](std::size_t k) -> const PolylineVertex& { return source.vertices[sheet.Drawn(k % n)]; };
  std::size_t start = 0;
  if (source.closed) {
    while (start < n && !BulgeBends(vertex(start).bulge)) ++start;
    start = start < n ? (start + 1) % n : 0;
  }
  sheet.pieces.reserve(segments + 1);
  std::size_t runFirst = start, runCount = 1;
  for (std::size_t k = 0; k < segments; ++k) {
    const std::size_t i = (start + k) % n;
    const std::size_t j = (i + 1) % n;
    if (!BulgeBends(vertex(i).bulge)) {
      ++runCount;
      continue;
    }
    if (runCount >= 2) sheet.pieces.push_back(SheetPiece{false, runFirst, runCount, {}});
    SheetPiece arc{true, i, 2, {}};
    if (MapBulgeArc(view, vertex(i), vertex(j), arc.image)) sheet.pieces.push_back(arc);  // no arc of no length
    runFirst = j;
    runCount = 1;
  }
  if (runCount >= 2) sheet.pieces.push_back(SheetPiece{false, runFirst, runCount, {}});
}

void MapPolyline(const SourcePolyline& source, const Placement& placement, const PointProjection& projection,
                 SheetPolyline& sheet) {
  ObjectAxes axes;
  FindObjectAxes(source.extrusion, axes);
  PolylineView view{&projection, {}, source.elevation};
  PlaceObjectAxes(axes, placement, view.plane);
  sheet.vertices.resize(source.vertices.size());
  for (std::size_t i = 0; i < source.vertices.size(); ++i) {
    SheetPointOf(view, source.vertices[i].x, source.vertices[i].y, sheet.vertices[i]);
  }
  bool frames = false;
  for (const PolylineVertex& v : source.vertices) frames = frames || v.frame;
  if (frames) {
    for (std::size_t i = 0; i < source.vertices.size(); ++i) {
      if (!source.vertices[i].frame) sheet.framed.push_back(i);
    }
  }
  sheet.drawnCount = frames ? sheet.framed.size() : source.vertices.size();
  const std::size_t n = sheet.drawnCount;
  sheet.widthScale = n == 0 ? 1.0L : WidthScaleAt(view, source.vertices[sheet.Drawn(0)].x, source.vertices[sheet.Drawn(0)].y);
  sheet.bulged = false;
  const std::size_t segments = n < 2 ? 0 : source.closed ? n : n - 1;
  for (std::size_t k = 0; k < segments && !sheet.bulged; ++k) {
    sheet.bulged = !IsStraightBulge(source.vertices[sheet.Drawn(k)].bulge);
  }
  if (sheet.bulged) MapPieces(view, source, sheet);
}

// --- Writing ---

void WriteScaledWidth(ShapeOutput& output, int code, Real width, Real scale) {
  WriteScaledReal(output, code, width * scale, std::fabs(width * scale));
}

// Which polyline a straight run is written as.
enum class RunKind : std::uint8_t { Light, Heavy };

// A straight run as an open polyline of its own kind, in the sheet plane at the depth of its first vertex.
void WriteStraightRun(const DxfEntity& entity, RunKind kind, bool handle, const SourcePolyline& source,
                      const SheetPolyline& sheet, const SheetPiece& run, ShapeOutput& out) {
  const bool markers = HasMarkers(entity);
  const std::size_t n = sheet.drawnCount;
  const Real depth0 = sheet.vertices[sheet.Drawn(run.first % n)].depth;
  if (kind == RunKind::Light) {
    WriteCommonPairs(entity, "LWPOLYLINE", handle, out);
    if (markers) WritePair(out, 100, "AcDbPolyline");
    WriteIntegerPair(out, 90, static_cast<long long>(run.count));
    WriteIntegerPair(out, 70, 0);
    if (source.hasConstantWidth) WriteScaledWidth(out, 43, source.constantWidth, sheet.widthScale);
    WriteScaledReal(out, 38, depth0, std::fabs(depth0));
  } else {
    WriteCommonPairs(entity, "POLYLINE", handle, out);
    if (markers) WritePair(out, 100, "AcDb2dPolyline");
    WriteIntegerPair(out, 66, 1);
    WriteSheetPosition(out, 0, 0.0L, 0.0L, depth0);
    WriteIntegerPair(out, 70, 0);
  }
  for (std::size_t k = 0; k < run.count; ++k) {
    const std::size_t i = sheet.Drawn((run.first + k) % n);
    const PolylineVertex& v = source.vertices[i];
    const SheetVertex& p = sheet.vertices[i];
    if (kind == RunKind::Heavy) {
      WriteCommonPairs(entity, "VERTEX", false, out);
      if (markers) {
        WritePair(out, 100, "AcDbVertex");
        WritePair(out, 100, "AcDb2dVertex");
      }
      WriteSheetPosition(out, 0, p.x, p.y, p.depth);
    } else {
      WriteSheetCoordinate(out, 10, p.x);
      WriteSheetCoordinate(out, 20, p.y);
    }
    if (v.widths) {
      WriteScaledWidth(out, 40, v.startWidth, sheet.widthScale);
      WriteScaledWidth(out, 41, v.endWidth, sheet.widthScale);
    }
  }
  if (kind == RunKind::Heavy) WriteCommonPairs(entity, "SEQEND", false, out);
  if (handle) WriteExtendedData(entity, out);
}

void WritePieces(const DxfEntity& entity, RunKind kind, const SourcePolyline& source, const SheetPolyline& sheet,
                 ShapeOutput& out) {
  bool handle = true;
  for (const SheetPiece& piece : sheet.pieces) {
    if (piece.arc) {
      const SheetArc& a = piece.image;
      WriteSheetConic(entity, handle, a.cx, a.cy, a.depth, a.ux, a.uy, a.vx, a.vy, a.start, a.end, out);
    } else {
      WriteStraightRun(entity, kind, handle, source, sheet, piece, out);
    }
    handle = false;
  }
}

// An LWPOLYLINE without bulges as it was: its own pairs in their order, each
// vertex on the sheet, its widths scaled, its plane the sheet's at the depth
// of its first vertex. A width before the first vertex belongs to none and is
// copied as it was.
void WriteKeptLightPolyline(const DxfEntity& entity, const OwnPart& part, const SourcePolyline& source,
                            const SheetPolyline& sheet, ShapeOutput& out) {
  WriteCommonPairs(entity, "LWPOLYLINE", true, out);
  if (part.markers) WritePair(out, 100, "AcDbPolyline");
  const Real depth0 = sheet.vertices[0].depth;
  WriteScaledReal(out, 38, depth0, std::fabs(depth0));
  std::size_t next = 0;  // the vertex the next 10 begins
  for (std::size_t i = part.start; i < part.end; ++i) {
    if (!IsOwnPair(entity, part, i)) continue;
    const DxfPair& pair = entity.pairs[i];
    switch (pair.code) {
      case 10: {
        const SheetVertex& p = sheet.vertices[next++];
        WriteSheetCoordinate(out, 10, p.x);
        WriteSheetCoordinate(out, 20, p.y);
        continue;
      }
      case 20: case 38: case 210: case 220: case 230:
        continue;
      case 40: case 41:
        if (next == 0) break;
        WriteScaledWidth(out, pair.code, pair.code == 40 ? source.vertices[next - 1].startWidth
                                                         : source.vertices[next - 1].endWidth, sheet.widthScale);
        continue;
      case 43:
        WriteScaledWidth(out, 43, source.constantWidth, sheet.widthScale);
        continue;
      default:
        break;
    }
    WritePair(out, pair.code, pair.value);
  }
  WriteExtendedData(entity, out);
}

// A 2-D POLYLINE without bulges as it was: the head and every vertex with
// their own pairs in their order, each vertex on the sheet with its depth,
// the head at the depth of the first vertex drawn, the widths scaled, the
// SEQEND as it was.
void WriteKeptPlanePolyline(const DxfEntity* group, std::size_t count, const SourcePolyline& source,
                            const SheetPolyline& sheet, ShapeOutput& out) {
  const Real depth0 = sheet.drawnCount == 0 ? 0.0L : sheet.vertices[sheet.Drawn(0)].depth;
  std::size_t next = 0;  // the vertex of the next VERTEX entity
  for (std::size_t e = 0; e < count; ++e) {
    const DxfEntity& entity = group[e];
    const bool vertex = entity.type() == "VERTEX";
    if (e > 0 && !vertex) {  // SEQEND
      WriteUnchanged(entity, out);
      continue;
    }
    const PolylineVertex* v = vertex ? &source.vertices[next] : nullptr;
    const SheetVertex* p = vertex ? &sheet.vertices[next++] : nullptr;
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
              WriteSheetPosition(out, 0, p->x, p->y, p->depth);
            } else {
              WriteSheetPosition(out, 0, 0.0L, 0.0L, depth0);
            }
            placed = true;
          }
          continue;
        case 20: case 30: case 210: case 220: case 230:
          continue;
        case 40:
          WriteScaledWidth(out, 40, vertex ? v->startWidth : source.startWidth, sheet.widthScale);
          continue;
        case 41:
          WriteScaledWidth(out, 41, vertex ? v->endWidth : source.endWidth, sheet.widthScale);
          continue;
        default:
          WritePair(out, pair.code, pair.value);
      }
    }
    WriteExtendedData(entity, out);
  }
}

}  // namespace

bool WriteLightPolylineShape(const DxfEntity& entity, const Placement& placement, const PointProjection& projection,
                             ShapeOutput& out) {
  const OwnPart part = FindOwnPart(entity);
  SourcePolyline source;
  if (!ReadLightPolyline(entity, part, *out.lineNumber, source) || ValueMissing(out)) return false;
  SheetPolyline sheet;
  MapPolyline(source, placement, projection, sheet);
  if (sheet.bulged) {
    WritePieces(entity, RunKind::Light, source, sheet, out);
  } else {
    WriteKeptLightPolyline(entity, part, source, sheet, out);
  }
  return true;
}

bool IsPlanePolyline(const DxfEntity& head, ValueReading& lineNumber) {
  // Its flags say which rule draws the group, the point rule among them: read strictly.
  ValueReading strict = lineNumber;
  strict.lenient = false;
  const bool plane = (static_cast<long long>(OptionalValue(head, 70, 0.0L, strict)) & kSpaceFlags) == 0;
  lineNumber.refused = lineNumber.refused || strict.refused;
  return plane;
}

bool WritePlanePolylineShape(const DxfEntity* group, std::size_t count, const Placement& placement,
                             const PointProjection& projection, ShapeOutput& out) {
  SourcePolyline source;
  if (!ReadPlanePolyline(group, count, *out.lineNumber, source) || ValueMissing(out)) return false;
  CountShape(EntityKind::Polyline, *out.summary);
  SheetPolyline sheet;
  MapPolyline(source, placement, projection, sheet);
  if (sheet.bulged) {
    WritePieces(group[0], RunKind::Heavy, source, sheet, out);
  } else {
    WriteKeptPlanePolyline(group, count, source, sheet, out);
  }
  return true;
}
