// The hidden lines: the faces gathered in a first pass, the pieces cut and
// written in the second (see shapes/hidden_lines.h).
#include "shapes/hidden_lines.h"

#include <cmath>
#include <utility>

namespace {

// --- Reading ---

// The first point of each code 10 to 13 of the entity's own part.
struct EntityCorners {
  // A p[k] has a meaning only where given[k] is true; ReadCorners leaves the others as they were,
  // so callers test given before they use a point.
  Point3 p[4];
  bool given[4];
};

// Walks the entity's own pairs and takes a point as two or three neighbouring pairs: x, y and,
// where it follows, z. Codes that start no point, or a point beyond the fourth, are passed over.
void ReadCorners(const DxfEntity& entity, ValueReading& reading, EntityCorners& corners) {
  for (bool& g : corners.given) g = false;
  // The look ahead asks for the codes at i + 1 and i + 2, which may lie past the last pair. Such a
  // pair, or one without a value, answers -1 instead of being read.
  const auto codeOf = [&](std::size_t j) { return j < entity.count && entity.pairs[j].hasValue ? entity.pairs[j].code : -1; };
  const OwnPart part = FindOwnPart(entity);
  for (std::size_t i = part.start; i < part.end; ++i) {
    if (!IsOwnPair(entity, part, i)) continue;
    const int k = PointOffsetOf(entity.pairs[i].code);
    const int pairs = PointPairsOf(entity.pairs[i].code, codeOf(i + 1), codeOf(i + 2));
    if (k < 0 || k >= 4 || pairs == 0) continue;
    // The first point of a code wins. A repeated one is not stored, but its pairs are still
    // skipped below, so that its y and z are not looked at as starts of their own.
    if (!corners.given[k]) {
      corners.p[k].x = PairValue(entity.pairs[i], reading);
      corners.p[k].y = PairValue(entity.pairs[i + 1], reading);
      corners.p[k].z = pairs == 3 ? PairValue(entity.pairs[i + 2], reading) : 0.0L;
      corners.given[k] = true;
    }
    // The loop's own ++i takes the last step. A point of three pairs at i = 5 uses 5, 6 and 7; i
    // becomes 7 here and the next round starts at 8.
    i += static_cast<std::size_t>(pairs) - 1;
  }
}

// Exact equality, with no tolerance: two corners that differ in the last digit remain two corners,
// and the face remains a quad.
bool SamePoint(const Point3& a, const Point3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// The triangles of a face entity in the world: a 3DFACE as (v0, v1, v2) and
// (v0, v2, v3), its edges flagged invisible by 70; a SOLID or TRACE, the quad
// v0 v1 v3 v2 of its object coordinates, as (v0, v1, v2) and (v1, v3, v2).
// A face whose last two corners are one is a triangle. 0 without three corners.
int FaceTriangles(const DxfEntity& entity, EntityKind kind, const Placement& placement, ValueReading& reading,
                  WorldTriangle triangles[2]) {
  EntityCorners corners;
  ReadCorners(entity, reading, corners);
  if (!corners.given[0] || !corners.given[1] || !corners.given[2]) return 0;
  // A missing fourth corner becomes a copy of the third, so the SamePoint test below finds them
  // equal and the face is handled as a triangle.
  if (!corners.given[3]) corners.p[3] = corners.p[2];
  Point3 w[4];
  if (kind == EntityKind::Face) {
    for (int k = 0; k < 4; ++k) PlacePoint(placement, corners.p[k], w[k]);
  } else {
    ObjectAxes axes;
    FindObjectAxes(ExtrusionOf(entity, reading), axes);
    Placement objectPlacement;
    PlaceObjectAxes(axes, placement, objectPlacement);
    for (int k = 0; k < 4; ++k) PlacePoint(objectPlacement, corners.p[k], w[k]);
  }
  // Compared on the coordinates as read, before placement, so the answer does not depend on the
  // rounding of the placed points.
  const bool triangle = SamePoint(corners.p[2], corners.p[3]);
  constexpr HiddenSide D = HiddenSide::Drawn, I = HiddenSide::Inner;
  if (kind == EntityKind::Face) {
    long long flags = 0;
    if (const DxfPair* pair = FindPair(entity, 70)) QuietInteger(pair->value, flags);
    // Bit k of the flags belongs to the edge from corner k to the next one. Without a 70 the flags
    // stay 0 and the four edges are drawn.
    const auto edge = [&](int bit) { return (flags & (1 << bit)) != 0 ? HiddenSide::Invisible : D; };
    if (triangle) {
      // Here v3 equals v2, so the edge of bit 2 has no length and the closing side v2 to v0 is the
      // edge of bit 3. Flags of 8 therefore hide the third side, while flags of 4 hide nothing.
      triangles[0] = {{w[0], w[1], w[2]}, {edge(0), edge(1), edge(3)}};
      return 1;
    }
    // Side k of a triangle runs from its corner k to corner (k + 1) % 3. The diagonal v0 v2 is the
    // last side of the first triangle and the first side of the second, and is marked Inner in
    // both.
    triangles[0] = {{w[0], w[1], w[2]}, {edge(0), edge(1), I}};
    triangles[1] = {{w[0], w[2], w[3]}, {I, edge(2), edge(3)}};
    return 2;
  }
  if (triangle) {
    triangles[0] = {{w[0], w[1], w[2]}, {D, D, D}};
    return 1;
  }
  // The diagonal here is v1 v2: side 1 of the first triangle and side 2 of the second. The sides
  // left as Drawn make the outline v0 v1, v1 v3, v3 v2, v2 v0.
  triangles[0] = {{w[0], w[1], w[2]}, {D, I, D}};
  triangles[1] = {{w[1], w[3], w[2]}, {D, D, I}};
  return 2;
}

// An entity without a code 8 counts as being on layer "0".
std::string LayerOf(const DxfEntity& entity) {
  const DxfPair* pair = FindPair(entity, 8);
  return pair == nullptr ? std::string("0") : pair->value;
}

// The key is the upper-case name, so "Walls" and "WALLS" share one entry. try_emplace keeps the
// spelling met first, and that spelling is the one the prefixed layer gets later.
void NoteLayer(HiddenDrawing& h, const DxfEntity& entity) {
  std::string layer = LayerOf(entity);
  h.layers.try_emplace(UpperCase(layer), std::move(layer));
}

// --- The engine's view ---

void EngineSheet(const HiddenDrawing& h, const Point3& p, Real& x, Real& y, Real& depth) {
  // The engine works with the projection made linear around the centre: the centre itself goes to
  // (atX, atY) at depth 0. Since the map is affine, a straight piece stays straight and a fraction
  // along it is the same fraction in the world. centre, atX, atY, linear and normal must be set by
  // BuildScene first.
  const Real d[3] = {p.x - h.centre.x, p.y - h.centre.y, p.z - h.centre.z};
  x = h.atX + h.linear[0][0] * d[0] + h.linear[0][1] * d[1] + h.linear[0][2] * d[2];
  y = h.atY + h.linear[1][0] * d[0] + h.linear[1][1] * d[1] + h.linear[1][2] * d[2];
  depth = h.normal.x * d[0] + h.normal.y * d[1] + h.normal.z * d[2];
}

// The same linear map for a direction rather than a position: neither the centre nor atX and atY
// enter. It serves the axes of a conic, which are offsets from its centre.
void EngineVector(const HiddenDrawing& h, const Point3& v, Real& x, Real& y, Real& depth) {
  x = h.linear[0][0] * v.x + h.linear[0][1] * v.y + h.linear[0][2] * v.z;
  y = h.linear[1][0] * v.x + h.linear[1][1] * v.y + h.linear[1][2] * v.z;
  depth = h.normal.x * v.x + h.normal.y * v.y + h.normal.z * v.z;
}

// The frame at the centre of the faces' box, and the scene of their triangles.
void BuildScene(HiddenDrawing& h, PointProjection& projection) {
  HiddenSettings settings;
  settings.creaseAngle = h.options.crease;
  StartHiddenScene(settings, h.scene);
  // The box starts inverted, so the first accepted corner sets both ends. If none is accepted,
  // lo.x stays above hi.x and the centre keeps its initial value.
  Point3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
  for (const WorldTriangle& t : h.triangles)
    for (const Point3& p : t.p)
      if (std::fabs(p.x) <= kHiddenCoordinateLimit && std::fabs(p.y) <= kHiddenCoordinateLimit &&
          std::fabs(p.z) <= kHiddenCoordinateLimit) {
        // A corner beyond the limit, or with a NaN, fails the comparisons above and cannot pull
        // the centre away from the rest.
        lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
        hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
      }
  if (lo.x <= hi.x) h.centre = {(lo.x + hi.x) / 2.0L, (lo.y + hi.y) / 2.0L, (lo.z + hi.z) / 2.0L};
  Real depth;
  ProjectDrawingPoint(projection, h.centre, true, h.atX, h.atY, depth);
  SheetJacobian(projection, h.centre, h.linear);
  const Real* a = h.linear[0];
  const Real* b = h.linear[1];
  // The cross product of the two rows is the direction in which neither sheet x nor sheet y
  // changes, which is the line of sight at the centre. Rows (1, 0, 0) and (0, 1, 0) give (0, 0,
  // 1).
  Point3 n{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  const Real length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  // Rows that are parallel or zero give no direction; n then stays as it is rather than being
  // divided by zero.
  if (length > 0.0L) n = {n.x / length, n.y / length, n.z / length};
  h.normal = n;
  const Point3& f = projection.farCentre;
  // The sign records whether the normal points to the same side as farCentre; a product of exactly
  // 0 counts as 1. It is stored in the projection itself, which the second pass uses afterwards.
  projection.depthSign = n.x * f.x + n.y * f.y + n.z * f.z >= 0.0L ? 1 : -1;

  for (std::size_t i = 0; i < h.triangles.size(); ++i) {
    const WorldTriangle& t = h.triangles[i];
    HiddenTriangle triangle{};
    for (int k = 0; k < 3; ++k) {
      HiddenCorner& c = triangle.corner[k];
      EngineSheet(h, t.p[k], c.x, c.y, c.depth);
      c.world = t.p[k];
      triangle.side[k] = t.side[k];
    }
    triangle.source = h.sources[i];
    // The triangles of one face were pushed one after the other, so a change of source marks the
    // first of a face. Sources 0, 0, 1 give local numbers 0, 1, 0.
    const bool first = i == 0 || h.sources[i - 1] != h.sources[i];
    const std::uint8_t local = first ? 0 : 1;
    // The local number is stored only for a triangle the scene accepts, because WriteFaceEdges
    // indexes localTriangle and the scene's faces with the same number. If the first triangle of a
    // face is refused, the second still keeps its 1.
    if (AddHiddenTriangle(triangle, h.scene)) h.localTriangle.push_back(local);
  }
  // Swapping with an empty vector gives the memory back, which clear() need not do. The second
  // pass works the triangles out again from each entity.
  std::vector<WorldTriangle>().swap(h.triangles);
  std::vector<std::uint32_t>().swap(h.sources);
  FinishHiddenScene(h.scene);
  h.cutting = !h.scene.faces.empty();
}

// --- Writing the parts ---

bool Removed(const ShapeOutput& out) { return out.hidden->options.mode == HiddenMode::Removed; }

// The parts of a cut piece from 0 to 1 of its parameter (from start to end): each
// with its state, in order.
template <typename Part>
void ForEachPart(const HiddenCut& cut, Real start, Real end, Part part) {
  // The state flips at each turn, and the part after the last turn is written too, so no turns
  // means one whole part. Turns 0.25 and 0.6 on a piece from 0 to 1 that starts visible give 0 to
  // 0.25 visible, 0.25 to 0.6 hidden and 0.6 to 1 visible.
  bool hidden = cut.startsHidden;
  Real from = start;
  for (Real turn : cut.turns) {
    part(from, turn, hidden);
    from = turn;
    hidden = !hidden;
  }
  part(from, end, hidden);
}

long long HiddenPartsOf(const HiddenCut& cut) {
  // Hidden and visible parts alternate, so the state of the first decides who gets the odd one.
  // Two turns make three parts: two hidden if the piece starts hidden, otherwise one.
  const long long parts = static_cast<long long>(cut.turns.size()) + 1;
  return cut.startsHidden ? (parts + 1) / 2 : parts / 2;
}

// A straight piece from a to b (world) with the entity's pairs, as LINEs, cut.
void WriteCutSegment(const DxfEntity& entity, const Point3& a, const Point3& b, const PointProjection& projection,
                     bool& handle, ShapeOutput& out) {
  HiddenDrawing& h = *out.hidden;
  HiddenSegment segment;
  // The cut is found in the engine's linear view, but only its parameters are taken from there;
  // the points written below go through the drawing's own projection.
  for (int k = 0; k < 2; ++k) EngineSheet(h, k == 0 ? a : b, segment.x[k], segment.y[k], segment.depth[k]);
  CutSegment(h.scene, segment, h.work, h.cut);
  ++h.summary.pieces;
  h.summary.hiddenParts += HiddenPartsOf(h.cut);
  const bool markers = HasMarkers(entity);
  ForEachPart(h.cut, 0.0L, 1.0L, [&](Real from, Real to, bool hidden) {
    // A dropped part returns before handle is cleared, so the handle and the extended data go to
    // the first part that is really written. Later parts must not repeat the handle, which has to
    // be unique in a DXF.
    if (hidden && Removed(out)) return;
    out.layerPrefix = hidden ? kHiddenLayerPrefix : std::string_view{};
    WriteCommonPairs(entity, "LINE", handle, out);
    if (markers) {
      WritePair(out, 100, "AcDbLine");
    }
    const Real t[2] = {from, to};
    for (int k = 0; k < 2; ++k) {
      // The fraction is applied between the world ends, and the point is projected afterwards.
      // With a.x = 2, b.x = 10 and t = 0.25, p.x is 4.
      const Point3 p{a.x + t[k] * (b.x - a.x), a.y + t[k] * (b.y - a.y), a.z + t[k] * (b.z - a.z)};
      Real x, y, depth;
      ProjectDrawingPoint(projection, p, true, x, y, depth);
      WriteSheetPosition(out, k, x, y, depth);
    }
    if (handle) WriteExtendedData(entity, out);
    handle = false;
    // The prefix is state shared through out; left set, it would also reach whatever is written
    // next.
    out.layerPrefix = {};
  });
}

// The face's edges that the scene draws from it: the next ones of the scene's list.
void WriteFaceEdges(const DxfEntity& entity, const WorldTriangle triangles[2], int count, std::uint32_t source,
                    const PointProjection& projection, ShapeOutput& out) {
  HiddenDrawing& h = *out.hidden;
  const HiddenScene& scene = h.scene;
  bool handle = true;
  // Two ordered runs are walked together: the scene's edges, relied on to be in rising order of
  // source, and the faces as the second pass meets them. The cursor never goes back. For source 4
  // and edges of sources 3, 4, 4, 6 it skips the first, writes two and stops on the 6, which waits
  // for its own face.
  while (h.edgeCursor < scene.edges.size()) {
    const HiddenEdge& edge = scene.edges[h.edgeCursor];
    const std::uint32_t edgeSource = scene.faces[edge.face].source;
    if (edgeSource > source) break;
    ++h.edgeCursor;
    if (edgeSource < source) continue;
    const int local = h.localTriangle[edge.face];
    if (local >= count) continue;
    const WorldTriangle& t = triangles[local];
    // The remainder closes the triangle: side 2 runs from corner 2 back to corner 0. The shared
    // handle flag lets one edge of the face, the first one written, carry the entity's handle.
    WriteCutSegment(entity, t.p[edge.side], t.p[(edge.side + 1) % 3], projection, handle, out);
  }
}

}  // namespace

// Nothing is counted without a hidden drawing or during the first pass, otherwise an entity would
// be counted in both passes.
void CountNotCut(EntityKind kind, ShapeOutput& out) {
  if (out.hidden == nullptr || out.hidden->gathering) return;
  if (kind == EntityKind::Vertex || kind == EntityKind::Seqend || kind == EntityKind::Insert ||
      kind == EntityKind::Dimension || kind == EntityKind::EndOfEntities)
    return;
  ++out.hidden->summary.notCut[static_cast<std::size_t>(kind)];
}

bool WriteHiddenEntity(const KindRow& row, const DxfEntity& entity, const Placement& placement,
                       const PointProjection& projection, ShapeOutput& out) {
  HiddenDrawing& h = *out.hidden;
  // The result tells the caller who draws the entity: true means it is dealt with here, even if
  // nothing was written, and false leaves it to the ordinary drawing.
  const EntityKind kind = row.kind;
  const bool face = kind == EntityKind::Face || kind == EntityKind::Solid || kind == EntityKind::Trace;
  if (face) {
    WorldTriangle triangles[2];
    const int count = FaceTriangles(entity, kind, placement, *out.lineNumber, triangles);
    if (count == 0) return false;  // without its corners: as the pass draws it
    // The number a face gets here ties its edges to it across the two passes. Both must count the
    // same faces in the same order, so the faces without corners are left out before this line in
    // either pass.
    const std::uint32_t source = h.faceCount++;
    if (h.gathering) {
      NoteLayer(h, entity);
      for (int k = 0; k < count; ++k) {
        h.triangles.push_back(triangles[k]);
        h.sources.push_back(source);
      }
      return true;
    }
    ++h.summary.faces;
    WriteFaceEdges(entity, triangles, count, source, projection, out);
    return true;
  }
  if (kind == EntityKind::Line || kind == EntityKind::Point) {
    EntityCorners corners;
    ReadCorners(entity, *out.lineNumber, corners);
    if (!corners.given[0] || (kind == EntityKind::Line && !corners.given[1])) return false;
    if (h.gathering) {
      NoteLayer(h, entity);
      return true;
    }
    // With no face in the scene nothing can be hidden, and lines and points are left to the
    // ordinary drawing.
    if (!h.cutting) return false;
    CountThickness(entity, out);
    Point3 a, b;
    PlacePoint(placement, corners.p[0], a);
    if (kind == EntityKind::Point) {
      HiddenPoint point;
      EngineSheet(h, a, point.x, point.y, point.depth);
      ++h.summary.pieces;
      if (!IsPointHidden(h.scene, point, h.work)) {
        WriteByPointRule(entity, placement, projection, out);
        return true;
      }
      ++h.summary.hiddenParts;
      // True although nothing is written: false would have the ordinary drawing put the hidden
      // point back.
      if (Removed(out)) return true;
      out.layerPrefix = kHiddenLayerPrefix;
      WriteCommonPairs(entity, "POINT", true, out);
      if (HasMarkers(entity)) WritePair(out, 100, "AcDbPoint");
      Real x, y, depth;
      ProjectDrawingPoint(projection, a, true, x, y, depth);
      WriteSheetPosition(out, 0, x, y, depth);
      WriteExtendedData(entity, out);
      out.layerPrefix = {};
      return true;
    }
    PlacePoint(placement, corners.p[1], b);
    HiddenSegment segment;
    EngineSheet(h, a, segment.x[0], segment.y[0], segment.depth[0]);
    EngineSheet(h, b, segment.x[1], segment.y[1], segment.depth[1]);
    CutSegment(h.scene, segment, h.work, h.cut);
    // This first cut only tells whether the line stays whole. If it does not, WriteCutSegment cuts
    // it again and counts the piece itself, which is why the count is raised here only in the
    // whole case.
    if (!h.cut.startsHidden && h.cut.turns.empty()) {
      ++h.summary.pieces;
      WriteByPointRule(entity, placement, projection, out);  // whole and visible: as the pass writes it
      return true;
    }
    bool handle = true;
    WriteCutSegment(entity, a, b, projection, handle, out);
    return true;
  }
  switch (kind) {
    case EntityKind::Circle:
    case EntityKind::Arc:
    case EntityKind::Ellipse:
      return false;  // cut where the pass writes the curve
    default:
      CountNotCut(kind, out);
      return false;
  }
}

// The world conic is used to find the cuts and the sheet conic to write the parts, so both must
// share one parameter: an angle found on the first is used unchanged on the second.
void WriteHiddenConic(const DxfEntity& entity, const WorldConic& original, const SheetConic& drawn, Real depth,
                      ShapeOutput& out) {
  HiddenDrawing& h = *out.hidden;
  if (h.gathering) {
    NoteLayer(h, entity);
    return;
  }
  const auto write = [&](bool handle, Real start, Real end) {
    WriteSheetConic(entity, handle, drawn.cx, drawn.cy, depth, drawn.ux, drawn.uy, drawn.vx, drawn.vy, start, end,
                    out);
  };
  if (!h.cutting) {
    write(true, drawn.start, drawn.end);
    return;
  }
  // The engine's arc runs counter-clockwise from its start, within a turn, as the pass draws it.
  HiddenArc arc;
  EngineSheet(h, original.centre, arc.cx, arc.cy, arc.depth0);
  EngineVector(h, original.u, arc.ux, arc.uy, arc.depthU);
  EngineVector(h, original.v, arc.vx, arc.vy, arc.depthV);
  arc.start = drawn.start;
  arc.end = drawn.end;
  // CutArc needs its end after its start and within one turn. Start 5.0 and end 1.0 become 5.0 and
  // about 7.283. A whole turn is left as it stands.
  if (!SpansWholeTurn(arc.start, arc.end)) {
    while (arc.end <= arc.start) arc.end += kTwoPi;
    while (arc.end > arc.start + kTwoPi) arc.end -= kTwoPi;
  }
  CutArc(h.scene, arc, h.work, h.cut);
  ++h.summary.pieces;
  if (!h.cut.startsHidden && h.cut.turns.empty()) {
    // An uncut curve is written with the angles it came with, not the adjusted ones, and so comes
    // out as it would without the cutting.
    write(true, drawn.start, drawn.end);
    return;
  }
  h.summary.hiddenParts += HiddenPartsOf(h.cut);
  bool handle = true;
  ForEachPart(h.cut, arc.start, arc.end, [&](Real from, Real to, bool hidden) {
    if (hidden && Removed(out)) return;
    out.layerPrefix = hidden ? kHiddenLayerPrefix : std::string_view{};
    write(handle, from, to);
    handle = false;
    out.layerPrefix = {};
  });
}

std::uint64_t TransformDrawingHidden(const ProjectionModel& model, const DrawingRecords& drawing,
                                     const HiddenOptions& options, bool named, const std::string& inputName,
                                     TextChannel& input, TextChannel& output, PointRecords& points,
                                     ShapeRecords& work, HiddenSummary& summary) {
  HiddenDrawing h;
  h.options = options;
  PointProjection projection;
  PreparePointProjection(model, drawing, projection);

  // The first pass, into nothing: the faces and the layers.
  DrawingTables gathered;
  {
    char room[1];
    TextChannel nothing;
    OpenMemoryOutput(room, 0, nothing);
    ExtentsInOutput extents{};
    bool binary = false;
    // The shape records of the first pass go into a scratch copy, so that work holds those of the
    // second pass alone.
    ShapeRecords scratch{};
    scratch.measureDrawn = false;
    const bool entities =
        CopyHeaderForShapes(projection, false, input, nothing, points.pairs.line, binary, gathered, extents);
    // If there are no entities, or the file is binary, nothing is gathered. The scene then stays
    // empty, cutting stays false and the second pass draws lines, points and conics whole.
    if (entities && !binary) TransformShapes(model, drawing, gathered, input, nothing, points, scratch, &h, &projection);
  }
  // This has to stand between the passes: it needs the faces of the whole drawing, and the second
  // pass needs the scene, the linear view and the depthSign it sets.
  BuildScene(h, projection);
  h.gathering = false;
  // Numbering restarts at 0 so that each face gets the source it had in the first pass; otherwise
  // WriteFaceEdges would match no edges to their faces.
  h.faceCount = 0;

  // The second, from the start again.
  CloseTextFile(input);
  OpenForReading(inputName, input);
  // The first pass used the same points records. The kept flags, the pair reader and the summary
  // go back to their starting state, or the second pass would continue from old positions and
  // count points twice.
  for (RecentPoint& point : points.recent) point.kept = false;
  points.pairs = DxfPairReader{};
  points.summary = PointSummary{};
  HeaderAdditions additions;
  additions.linetype = std::string(kHiddenLinetype);
  // The standard pattern (a quarter inch, or 6.35 mm, and half of it) scaled
  // by a power of ten to about a hundredth of the drawing.
  const Real base = gathered.metric ? 6.35L : 0.25L;
  Real dash = base;
  if (h.scene.size > 0.0L && std::isfinite(h.scene.size)) {
    // A size of 300 with base 0.25 gives 3 / 0.25 = 12, whose logarithm 1.08 rounds to 1: the dash
    // is 2.5 and the gap 1.25. A size that is zero or not finite has no usable logarithm, and the
    // base is kept.
    dash = base * std::pow(10.0L, std::round(std::log10(h.scene.size / 100.0L / base)));
  }
  additions.dash = dash;
  additions.gap = dash / 2.0L;
  for (const auto& [key, layer] : h.layers) {
    // The prefixed layer takes the colour of the layer it stands for, or 7 when the drawing's
    // table does not have that layer.
    const auto found = gathered.layers.find(key);
    additions.layers.push_back({std::string(kHiddenLayerPrefix) + layer, found == gathered.layers.end() ? 7 : found->second.colour});
  }
  DrawingTables blocks;
  ExtentsInOutput extents{};
  // The linetype and the prefixed layers are added in Dashed mode alone; in Removed mode the
  // hidden parts are dropped before they could refer to them.
  const bool entities =
      CopyHeaderForShapes(projection, named, input, output, points.pairs.line, points.summary.binary, blocks, extents,
                          options.mode == HiddenMode::Dashed ? &additions : nullptr);
  points.summary.noEntitiesLine = !entities;
  work.measureDrawn = extents.placed;
  for (int axis = 0; axis < 3; ++axis) {
    // The limits start inverted, so that the first measured point replaces both.
    work.drawnLeast[axis] = INFINITY;
    work.drawnGreatest[axis] = -INFINITY;
  }
  TransformShapes(model, drawing, blocks, input, output, points, work, &h, &projection);
  // The measures are complete only when the last shape has been written, so this call has to
  // follow the pass.
  WriteMeasuredExtents(output, extents, work);

  h.summary.triangles = h.scene.counts.triangles;
  h.summary.refusedTriangles = h.scene.counts.refused;
  h.summary.edgesDrawn = h.scene.counts.edgesDrawn;
  h.summary.edgesInvisible = h.scene.counts.edgesInvisible;
  h.summary.edgesSmooth = h.scene.counts.edgesSmooth;
  summary = h.summary;
  return 0;
}

// Two lines are added in any case. The warnings on refused triangles and on entities not cut
// appear only when their counts are above zero.
void AppendHiddenSummaryLines(const HiddenOptions& options, const HiddenSummary& s, std::vector<std::string>& lines) {
  const auto n = [](long long v) { return std::to_string(v); };
  lines.push_back("Linee nascoste: " + n(s.faces) + " facce lette (3DFACE, SOLID, TRACE), " + n(s.triangles) +
                  " triangoli; " + n(s.edgesDrawn) + " spigoli disegnati, " + n(s.edgesInvisible) + " invisibili e " +
                  n(s.edgesSmooth) + " lisci tralasciati");
  lines.push_back("Linee nascoste: " + n(s.pieces) + " pezzi tagliati (LINE, POINT, CIRCLE, ARC, ELLIPSE, spigoli), " +
                  n(s.hiddenParts) + " parti nascoste " +
                  (options.mode == HiddenMode::Removed ? std::string("tolte")
                                                       : "tratteggiate sui layer " + std::string(kHiddenLayerPrefix)));
  if (s.refusedTriangles > 0) {
    lines.push_back("Attenzione: " + n(s.refusedTriangles) +
                    " triangoli di facce con coordinate oltre 1e300 non nascondono nulla");
  }
  std::string notCut;
  long long total = 0;
  // The kinds are listed in the order of the enumeration, those with a count of zero left out, and
  // the sum picks the singular or plural wording below.
  for (std::size_t kind = 0; kind < static_cast<std::size_t>(EntityKind::Count); ++kind) {
    if (s.notCut[kind] == 0) continue;
    notCut += (notCut.empty() ? "" : ", ") + n(s.notCut[kind]) + " " +
              std::string(SummaryNameOf(static_cast<EntityKind>(kind)));
    total += s.notCut[kind];
  }
  if (total > 0) {
    lines.push_back("Attenzione: " + n(total) + (total == 1 ? " oggetto non tagliato" : " oggetti non tagliati") +
                    " dalle linee nascoste, disegnati interi come con --shapes: " + notCut);
  }
}
