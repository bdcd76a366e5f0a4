// The shapes pass: the entities section read entity by entity, each entity
// written by what its kind needs, and the summary of what it did.
#include <cmath>
#include <string>
#include <utility>

#include "shapes/pass.h"

namespace {

// The module that draws an entity of a kind drawn in shape; false when the
// entity lacks a code it needs.
bool WriteKindShape(EntityKind kind, const DxfEntity& entity, const Placement& placement,
                    const PointProjection& projection, ShapeOutput& out) {
  switch (kind) {
    case EntityKind::Circle:
    case EntityKind::Arc: return WriteCircleShape(entity, placement, projection, out);
    case EntityKind::Ellipse: return WriteEllipseShape(entity, placement, projection, out);
    case EntityKind::Text:
    case EntityKind::Attrib:
    case EntityKind::Attdef: return WriteTextShape(entity, placement, projection, out);
    case EntityKind::Mtext: return WriteMtextShape(entity, placement, projection, out);
    case EntityKind::Solid:
    case EntityKind::Trace: return WriteSolidShape(entity, placement, projection, out);
    case EntityKind::Lwpolyline: return WriteLightPolylineShape(entity, placement, projection, out);
    case EntityKind::Spline: return WriteSplineShape(entity, placement, projection, out);
    case EntityKind::Image:
    case EntityKind::Wipeout: return WriteImageShape(entity, placement, projection, out);
    case EntityKind::Hatch: return WriteHatchShape(entity, placement, projection, out);
    case EntityKind::Leader: return WriteLeaderShape(entity, placement, projection, out);
    case EntityKind::Xline:
    case EntityKind::Ray: return WriteInfiniteLineShape(entity, placement, projection, out);
    default: return false;  // a 2-D POLYLINE is drawn as a group (WritePlanePolylineGroup)
  }
}

// How the VERTEX, ATTRIB and SEQEND entities after a POLYLINE or an INSERT are written.
enum class Followers : std::uint8_t { None, ByPointRule, Unchanged };

long long CountOf(const ShapeSummary& summary, ShapeWarning warning) {
  return summary.warnings[static_cast<std::size_t>(warning)];
}

// "1 oggetto ..." or "N oggetti ...": the count with the singular or the plural text.
std::string Counted(long long count, std::string_view one, std::string_view many) {
  return "Attenzione: " + std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// The measure told what the point rule, or the copy, writes of the rest of an entity.
void MeasureRestPair(void* context, int code, std::string_view value) {
  ModelSpaceMeasure& m = *static_cast<ModelSpaceMeasure*>(context);
  if (code == 0) {
    MeasureEntityStart(m, value);
  } else if (PairCounts(m, code)) {
    MeasureCopiedPair(m, code, value);
  }
}

void MeasureRestCoordinate(void* context, int code, Real value) {
  MeasureSheetCoordinate(*static_cast<ModelSpaceMeasure*>(context), code, value);
}

// The pairs of an entity that begin the point its reader left open (InPoint): 1 to 3.
std::size_t OpenPointPairs(const DxfEntity& entity) {
  const int last = entity.pairs[entity.count - 1].code;
  if (PointOffsetOf(last) >= 0) return 1;
  return last < 30 ? 2 : 3;
}

// The rest of an entity from the input, every pair as read, up to the next
// pair of code 0 (its code line held ahead) or the end of the input.
void CopyEntityRest(DxfPairReader& pairs, TextChannel& input, ShapeOutput& out) {
  DxfPairView pair;
  while (!AtEndOfPairs(pairs, input) && PeekCode(pairs, input) != 0 && ReadPair(pairs, input, pair)) {
    WritePairAsRead(pairs, pair, input, *out.output);
    if (out.measure != nullptr && pair.complete) MeasureRestPair(out.measure, pair.code, pair.valueLine);
  }
}

}  // namespace

void WriteLargeEntity(EntityReader& reader, const DxfEntity& entity, bool unchanged, const PointProjection& projection,
                      ShapeOutput& out) {
  DxfPairReader& pairs = *reader.pairs;
  TextChannel& input = *reader.input;
  TextChannel& output = *out.output;
  // Only the point rule writes a point whose value line was too long to hold.
  const std::size_t open = entity.cut == EntityCut::InPoint ? OpenPointPairs(entity) : 0;
  const std::size_t cutLine = entity.cut == EntityCut::InLine ? 1 : 0;
  const std::size_t held = entity.count - open - cutLine;
  // Its 0 pair, after which the measure takes it by its positions alone: its
  // figure (a polyline's vertices, a hatch's paths) is never held.
  const std::size_t first = entity.count > 0 && entity.pairs[0].code == 0 && held > 0 ? 1 : 0;
  WritePairsUnchanged(entity, 0, first, out);
  if (first == 1 && out.measure != nullptr) out.measure->kind = KindExtent::Positions;
  Placement top;
  SetIdentityPlacement(top);
  if (unchanged && open == 0) {
    WritePairsUnchanged(entity, first, held, out);
  } else {
    WritePairsByPointRule(entity, first, held, top, projection, out);
  }
  if (cutLine == 1) {
    // The line cut: what was read of it, then its rest, and for a code line its value line.
    const DxfPair& pair = entity.pairs[entity.count - 1];
    std::string room;
    WriteText(output, pair.codeLine);
    if (pair.hasValue) {
      EndLine(output);
      WriteText(output, pair.value);
      CopyLine(input, output, room);
      if (out.measure != nullptr) {
        MeasureRestPair(out.measure, pair.code, pair.value);
        if (pair.code == 0) out.measure->kind = KindExtent::Positions;  // its type, cut: held was empty
      }
    } else {
      CopyLine(input, output, room);
      if (!AtEndOfFile(input)) CopyValueLine(pairs, input, output, room);
    }
  }
  const ModelSpaceMeasure* measure = out.measure;
  const PointRuleObserver observer{out.measure, MeasureRestPair, MeasureRestCoordinate};
  if (unchanged && open == 0) {
    CopyEntityRest(pairs, input, out);
    return;
  }
  OpenPoint point{};
  if (open > 0) {
    point.k = PointOffsetOf(entity.pairs[entity.count - open].code);
    point.read = static_cast<int>(open);
    point.number = true;
    point.lastNumber = entity.cutNumber;
    for (std::size_t i = 0; i < open; ++i) {
      const DxfPair& pair = entity.pairs[entity.count - open + i];
      point.codeLines[i] = pair.codeLine;
      point.texts[i] = pair.value;
      point.lines[i] = pair.line + 1;
    }
  }
  TransformEntityRest(projection, point, pairs, input, output, *out.points, measure != nullptr ? &observer : nullptr);
}

void WriteLargeGroup(EntityReader& reader, const DxfEntity* group, std::size_t count, const DxfEntity& last,
                     const PointProjection& projection, ShapeOutput& out) {
  Placement top;
  SetIdentityPlacement(top);
  WriteGroupByItsPositions(group, count, top, projection, out);  // its vertices are never held
  if (last.cut != EntityCut::Whole) {
    WriteLargeEntity(reader, last, false, projection, out);
  } else {
    WritePairsByPointRule(last, 0, last.count, top, projection, out);
  }
  CountShapeWarning(ShapeWarning::LargeEntity, *out.summary);
}

void CountShape(EntityKind kind, ShapeSummary& summary) {
  if (kind <= EntityKind::Counted) ++summary.converted[static_cast<std::size_t>(kind)];
}

void CountShapeWarning(ShapeWarning warning, ShapeSummary& summary) {
  ++summary.warnings[static_cast<std::size_t>(warning)];
}

void WriteEntityShape(const DxfEntity& entity, const Placement& placement, const PointProjection& projection,
                      ShapeOutput& out) {
  WriteEntityShape(KindOf(entity.type()), entity, placement, projection, out);
}

void WriteEntityShape(const KindRow& row, const DxfEntity& entity, const Placement& placement,
                      const PointProjection& projection, ShapeOutput& out) {
  if (row.treatment == KindTreatment::Copied) {
    WriteUnchanged(entity, out);
    CountShapeWarning(ShapeWarning::Copied, *out.summary);
    return;
  }
  if (out.hidden != nullptr && WriteHiddenEntity(row, entity, placement, projection, out)) return;
  CountThickness(entity, out);
  if (row.treatment == KindTreatment::PointsOnly) {
    WriteByPointRule(entity, placement, projection, out);
    CountShapeWarning(ShapeWarning::PointRule, *out.summary);
    return;
  }
  // A POLYLINE met alone is a 3-D polyline or a mesh, which the point rule
  // draws in shape: a 2-D one is drawn with its vertices (WritePlanePolylineGroup).
  // An entity cut short by the end of the file keeps its last code line: the point rule copies it.
  if (row.treatment != KindTreatment::Shape || row.kind == EntityKind::Polyline ||
      (entity.count > 0 && !entity.pairs[entity.count - 1].hasValue)) {
    WriteByPointRule(entity, placement, projection, out);
    return;
  }
  out.lineNumber->missing = false;
  if (!WriteKindShape(row.kind, entity, placement, projection, out)) {
    const bool notANumber = out.lineNumber->missing;
    out.lineNumber->missing = false;
    WriteByPointRule(entity, placement, projection, out);
    CountShapeWarning(notANumber ? ShapeWarning::NotANumber : ShapeWarning::MissingCodes, *out.summary);
    return;
  }
  CountShape(row.kind, *out.summary);
}

void WritePlanePolylineGroup(const DxfEntity* group, std::size_t count, const Placement& placement,
                             const PointProjection& projection, ShapeOutput& out) {
  if (out.hidden != nullptr) CountNotCut(EntityKind::Polyline, out);
  CountThickness(group[0], out);
  const DxfEntity& last = group[count - 1];
  const bool cut = last.count > 0 && !last.pairs[last.count - 1].hasValue;  // by the end of the file
  if (cut) {
    for (std::size_t i = 0; i < count; ++i) WriteByPointRule(group[i], placement, projection, out);
  } else {
    out.lineNumber->missing = false;
    if (!WritePlanePolylineShape(group, count, placement, projection, out)) {
      const bool notANumber = out.lineNumber->missing;
      out.lineNumber->missing = false;
      for (std::size_t i = 0; i < count; ++i) WriteByPointRule(group[i], placement, projection, out);
      CountShapeWarning(notANumber ? ShapeWarning::NotANumber : ShapeWarning::MissingCodes, *out.summary);
    }
  }
}

std::uint64_t TransformDrawingShapes(const ParallelSettings& settings, const ProjectionModel& model,
                                     const DrawingRecords& drawing, bool named, TextChannel& input,
                                     TextChannel& output, PointRecords& points, ShapeRecords& work) {
  // The header's copy, with the blocks read on the way and the extents kept a place to be measured into.
  PointProjection projection;
  PreparePointProjection(model, drawing, projection);
  DrawingTables blocks;
  ExtentsInOutput extents{};
  const bool entities = CopyHeaderForShapes(projection, named, input, output, points.pairs.line,
                                            points.summary.binary, blocks, extents);
  points.summary.noEntitiesLine = !entities;
  if (work.referenceLimit > 0) blocks.limits.placed = work.referenceLimit;
  if (work.entityLimit > 0) blocks.entityLimit = work.entityLimit;
  work.referencesPlaced = 0;
  work.summary.referenceLimit = blocks.limits.placed;
  work.measureDrawn = extents.placed;
  for (int axis = 0; axis < 3; ++axis) {
    work.drawnLeast[axis] = INFINITY;
    work.drawnGreatest[axis] = -INFINITY;
  }
  const std::uint64_t shared =
      TransformShapesInParallel(settings, model, drawing, blocks, input, output, points, work);
  WriteMeasuredExtents(output, extents, work);
  return shared;
}

void TransformShapes(const ProjectionModel& model, const DrawingRecords& drawing, const DrawingTables& blocks,
                     TextChannel& input, TextChannel& output, PointRecords& points, ShapeRecords& work,
                     HiddenDrawing* hidden, const PointProjection* given) {
  PointProjection projection;
  if (given != nullptr) {
    projection = *given;
  } else {
    PreparePointProjection(model, drawing, projection);
  }
  ValueReading line{&points.pairs.line, false, false};
  line.lenient = true;  // a value a conversion cannot read leaves its entity to the point rule
  // The references go on from what those of the workers' chunks placed.
  ReferenceBudget budget{work.referencesPlaced, false, false};
  if (!work.measureDrawn) {
    TransformShapeEntities(projection, blocks, input, output, points.pairs, line, points.summary, work.summary,
                           budget, nullptr, hidden);
    work.referencesPlaced = budget.placed;
    return;
  }
  // What it writes is measured as it writes it, and joins what the workers drew.
  ModelSpaceMeasure measure;
  StartModelSpaceMeasure(true, measure);
  TransformShapeEntities(projection, blocks, input, output, points.pairs, line, points.summary, work.summary,
                         budget, &measure, hidden);
  work.referencesPlaced = budget.placed;
  double least[3], greatest[3];
  EndModelSpaceMeasure(measure, least, greatest);
  for (int axis = 0; axis < 3; ++axis) {
    if (least[axis] < work.drawnLeast[axis]) work.drawnLeast[axis] = least[axis];
    if (greatest[axis] > work.drawnGreatest[axis]) work.drawnGreatest[axis] = greatest[axis];
  }
}

void TransformShapeEntities(const PointProjection& projection, const DrawingTables& blocks, TextChannel& input,
                            TextChannel& output, DxfPairReader& pairs, ValueReading& line, PointSummary& points,
                            ShapeSummary& summary, ReferenceBudget& budget, ModelSpaceMeasure* measure,
                            HiddenDrawing* hidden) {
  Placement top;
  SetIdentityPlacement(top);
  ShapeOutput out{&output, &line, &points, &summary, measure, &blocks};
  out.hidden = hidden;
  EntityReader reader{};
  StartEntityReader(input, pairs, reader);
  reader.limit = blocks.entityLimit;
  DxfEntity entity{};
  std::vector<DxfEntity> group;  // a 2-D POLYLINE: its head, its vertices and its SEQEND
  bool pending = false;          // entity holds the entity read after a group, still to be written
  Followers followers = Followers::None;
  ReferenceWork references{};
  references.budget = &budget;

  while (pending || ReadEntity(reader, entity)) {
    pending = false;
    const std::string_view type = entity.type();
    const KindRow& row = KindOf(type);
    const bool large = entity.cut != EntityCut::Whole;
    // An entity too large to hold is streamed, which only the sequential pass does.
    if (large && line.quick) {
      line.refused = true;
      return;
    }
    if (row.kind == EntityKind::EndOfEntities) {
      // The end of the entities section (or of a file that leaves it open): the rest is no model space.
      std::string copied;
      if (large) {
        WriteLargeEntity(reader, entity, true, projection, out);
        if (!AtEndOfPairs(pairs, input)) CopyCodeLine(pairs, input, output, copied);
      } else {
        WriteUnchanged(entity, out);
      }
      if (reader.aheadKept && reader.aheadCut) {
        // The type of the pair read ahead, too long to hold, goes on in the input.
        WriteText(output, reader.ahead.codeLine);
        EndLine(output);
        WriteText(output, reader.ahead.value);
        CopyLine(input, output, copied);
      } else if (reader.aheadKept) {
        DxfEntity ahead{};
        ahead.pairs.push_back(reader.ahead);
        ahead.count = 1;
        WriteUnchanged(ahead, out);
      }
      while (!AtEndOfFile(input)) {
        CopyLine(input, output, copied);
        ++*line.number;
      }
      return;
    }
    CountEntity(type, points);

    // The entities of a POLYLINE or of an INSERT with attributes, up to its SEQEND.
    if (followers != Followers::None && row.follower) {
      if (large) {
        WriteLargeEntity(reader, entity, followers == Followers::Unchanged, projection, out);
      } else if (followers == Followers::Unchanged) {
        WriteUnchanged(entity, out);
      } else {
        WriteByPointRule(entity, top, projection, out);
      }
      if (type == "SEQEND") followers = Followers::None;
      continue;
    }
    followers = Followers::None;

    const bool paperSpace = FlagIsOne(entity, 67);
    const bool hasFollowers = row.followers == KindFollowers::Vertices ||
                              (row.followers == KindFollowers::Attributes && FlagIsOne(entity, 66));
    if (large) {
      // Streamed as it is when that is how it is written, else by the point rule.
      const bool copiedKind = row.treatment == KindTreatment::Copied;
      WriteLargeEntity(reader, entity, paperSpace || copiedKind, projection, out);
      // Told as its kind is told; only a kind drawn in shape is told as too large.
      if (!paperSpace && copiedKind) CountShapeWarning(ShapeWarning::Copied, summary);
      if (!paperSpace && !copiedKind) CountThickness(entity, out);
      if (!paperSpace && row.treatment == KindTreatment::PointsOnly) CountShapeWarning(ShapeWarning::PointRule, summary);
      if (!paperSpace && (row.treatment == KindTreatment::Shape || row.treatment == KindTreatment::Reference)) {
        CountShapeWarning(ShapeWarning::LargeEntity, summary);
      }
      if (hasFollowers) followers = paperSpace ? Followers::Unchanged : Followers::ByPointRule;
      continue;
    }
    if (!paperSpace && type == "POLYLINE" && IsPlanePolyline(entity, line)) {
      // A 2-D polyline is drawn from all its vertices at once: the group is
      // read whole, as long as it is held within the bound of an entity.
      std::size_t count = 0, memory = 0;
      const auto take = [&]() {
        if (count == group.size()) group.emplace_back();
        memory += entity.memory;
        std::swap(group[count++], entity);
      };
      take();
      bool held = true;
      while (ReadEntity(reader, entity)) {
        const std::string_view next = entity.type();
        if (next != "VERTEX" && next != "SEQEND") {
          pending = true;  // a group cut short: the entity after it stands on its own
          break;
        }
        CountEntity(next, points);
        const bool end = next == "SEQEND";
        if (entity.cut != EntityCut::Whole || memory + entity.memory > reader.limit) {
          // Too large to hold: what is read of it, and the rest as it comes, by the point rule.
          if (line.quick) {
            line.refused = true;
            return;
          }
          CountThickness(group[0], out);
          WriteLargeGroup(reader, group.data(), count, entity, projection, out);
          if (!end) followers = Followers::ByPointRule;
          held = false;
          break;
        }
        take();
        if (end) break;
      }
      if (held) WritePlanePolylineGroup(group.data(), count, top, projection, out);
      continue;
    }

    if (!paperSpace && row.treatment == KindTreatment::Reference) {
      const bool rest = WriteBlockReference(reader, entity, top, projection, blocks, references, out);
      if (budget.refused || line.refused) return;  // a worker's chunk, left to the sequential pass
      if (rest) followers = Followers::ByPointRule;
      continue;
    }
    if (paperSpace) {
      WriteUnchanged(entity, out);
    } else {
      WriteEntityShape(row, entity, top, projection, out);
    }
    if (hasFollowers) followers = paperSpace ? Followers::Unchanged : Followers::ByPointRule;
  }
}

void AppendShapesSummaryLines(const ShapeSummary& summary, std::vector<std::string>& lines) {
  std::string converted;
  long long total = 0;
  for (std::size_t kind = 0; kind <= static_cast<std::size_t>(EntityKind::Counted); ++kind) {
    const long long count = summary.converted[kind];
    if (count == 0) continue;
    converted += (converted.empty() ? "" : ", ") + std::to_string(count) + " " +
                 std::string(SummaryNameOf(static_cast<EntityKind>(kind)));
    total += count;
  }
  lines.push_back("Oggetti disegnati come li mostra la vista: " +
                  (total == 0 ? std::string("nessuno") : std::to_string(total) + " (" + converted + ")"));
  // The warning lines, in their order: the singular text, then the plural.
  struct WarningLine {
    ShapeWarning warning;
    std::string one, many;
  };
  const std::string pointsOnly = SummaryNamesOf(KindTreatment::PointsOnly);
  const WarningLine kWarningLines[] = {
      {ShapeWarning::PointRule, "oggetto " + pointsOnly + " ha solo i punti trasformati: la vista non lo scorcia",
       "oggetti " + pointsOnly + " hanno solo i punti trasformati: la vista non li scorcia"},
      {ShapeWarning::Copied,
       "oggetto 3DSOLID, REGION, BODY, SURFACE, proxy o sconosciuto copiato com'era: la vista non lo disegna",
       "oggetti 3DSOLID, REGION, BODY, SURFACE, proxy o sconosciuti copiati come erano: la vista non li disegna"},
      {ShapeWarning::MissingCodes, "oggetto senza i codici che lo definiscono ha solo i punti trasformati",
       "oggetti senza i codici che li definiscono hanno solo i punti trasformati"},
      {ShapeWarning::NotANumber,
       "oggetto con un valore che non e' un numero (un raggio, un angolo, ...) ha solo i punti trasformati",
       "oggetti con valori che non sono numeri (raggi, angoli, ...) hanno solo i punti trasformati"},
      {ShapeWarning::EdgeOn, "testo visto di taglio: ha l'altezza o la larghezza minima che un lettore accetta",
       "testi visti di taglio: hanno l'altezza o la larghezza minima che un lettore accetta"},
      {ShapeWarning::MtextShear, "MTEXT visto di taglio: e' disegnato diritto con l'altezza e la direzione della vista",
       "MTEXT visti di taglio: sono disegnati diritti con l'altezza e la direzione della vista"},
      {ShapeWarning::MtextTilted,
       "MTEXT inclinato fuori dal piano del foglio: in pianta appare come la vista lo deforma",
       "MTEXT inclinati fuori dal piano del foglio: in pianta appaiono come la vista li deforma"},
      {ShapeWarning::ArrowKept,
       "LEADER con una freccia che non e' quella piena chiusa (o senza direzione): la freccia ha la sua grandezza, la "
       "vista non la scorcia",
       "LEADER con frecce che non sono quella piena chiusa (o senza direzione): le frecce hanno la loro grandezza, la "
       "vista non le scorcia"},
      {ShapeWarning::LargeEntity,
       "oggetto oltre il limite di " + std::to_string(kEntityMemoryLimit >> 20) +
           " MB di memoria di un oggetto (o con una coordinata oltre " + std::to_string(kHeldValueLineLimit >> 10) +
           " KB): ha solo i punti trasformati",
       "oggetti oltre il limite di " + std::to_string(kEntityMemoryLimit >> 20) +
           " MB di memoria di un oggetto (o con una coordinata oltre " + std::to_string(kHeldValueLineLimit >> 10) +
           " KB): hanno solo i punti trasformati"},
      {ShapeWarning::Thickness, "oggetto con spessore (codice 39): lo spessore non e' disegnato",
       "oggetti con spessore (codice 39): lo spessore non e' disegnato"},
  };
  for (const WarningLine& line : kWarningLines) {
    if (const long long n = CountOf(summary, line.warning)) lines.push_back(Counted(n, line.one, line.many));
  }
  AppendReferenceSummaryLines(summary, lines);
}
