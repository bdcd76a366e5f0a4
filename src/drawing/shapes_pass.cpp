// The shapes pass: the entities section read entity by entity, each entity
// written by what its kind needs, and the summary of what it did.
#include <string>
#include <utility>

#include "drawing/shapes.h"

namespace {

// What becomes of an entity of a kind.
enum class Treatment : std::uint8_t {
  AsToday,    // its points moved: the point rule draws it in shape
  Converted,  // the image of its shape
  PointRule,  // not converted yet: its points moved, out of shape, counted
  Insert,     // an insert: its points moved, its block left as it is (the summary says so)
};

struct KindRule {
  std::string_view type;
  Treatment treatment;
  bool (*write)(const DxfEntity&, const Placement&, const PointProjection&, ShapeOutput&);
};

constexpr KindRule kKindRules[] = {
    {"LINE", Treatment::AsToday, nullptr},
    {"POINT", Treatment::AsToday, nullptr},
    {"3DFACE", Treatment::AsToday, nullptr},
    {"LEADER", Treatment::Converted, WriteLeaderShape},
    {"MESH", Treatment::AsToday, nullptr},
    {"VERTEX", Treatment::AsToday, nullptr},
    {"SEQEND", Treatment::AsToday, nullptr},
    {"CIRCLE", Treatment::Converted, WriteCircleShape},
    {"ARC", Treatment::Converted, WriteCircleShape},
    {"ELLIPSE", Treatment::Converted, WriteEllipseShape},
    {"INSERT", Treatment::Insert, nullptr},
    {"DIMENSION", Treatment::PointRule, nullptr},
    {"ARC_DIMENSION", Treatment::PointRule, nullptr},
    {"LARGE_RADIAL_DIMENSION", Treatment::PointRule, nullptr},
    {"HATCH", Treatment::Converted, WriteHatchShape},
    {"SOLID", Treatment::Converted, WriteSolidShape},
    {"TRACE", Treatment::Converted, WriteSolidShape},
    {"LWPOLYLINE", Treatment::Converted, WriteLightPolylineShape},
    {"POLYLINE", Treatment::AsToday, nullptr},  // a 3-D polyline or a mesh; the 2-D ones are groups of the pass
    {"SPLINE", Treatment::Converted, WriteSplineShape},
    {"TEXT", Treatment::Converted, WriteTextShape},
    {"ATTRIB", Treatment::Converted, WriteTextShape},
    {"ATTDEF", Treatment::Converted, WriteTextShape},
    {"MTEXT", Treatment::Converted, WriteMtextShape},
    {"SHAPE", Treatment::PointRule, nullptr},
    {"IMAGE", Treatment::Converted, WriteImageShape},
    {"WIPEOUT", Treatment::Converted, WriteImageShape},
};

const KindRule* RuleOf(std::string_view type) {
  for (const KindRule& rule : kKindRules) {
    if (rule.type == type) return &rule;
  }
  return nullptr;  // any other kind (3DSOLID, REGION, BODY, SURFACE, proxies, ...): the view cannot draw it
}

// How the VERTEX, ATTRIB and SEQEND entities after a POLYLINE or an INSERT are written.
enum class Followers : std::uint8_t { None, AsToday, Unchanged };

struct KindName {
  ShapeKind kind;
  std::string_view name;
};

constexpr KindName kKindNames[] = {
    {ShapeKind::Circle, "CIRCLE"},
    {ShapeKind::Arc, "ARC"},
    {ShapeKind::Ellipse, "ELLIPSE"},
    {ShapeKind::Text, "TEXT"},
    {ShapeKind::Attrib, "ATTRIB"},
    {ShapeKind::Attdef, "ATTDEF"},
    {ShapeKind::Mtext, "MTEXT"},
    {ShapeKind::Solid, "SOLID"},
    {ShapeKind::Trace, "TRACE"},
    {ShapeKind::Lwpolyline, "LWPOLYLINE"},
    {ShapeKind::Polyline2D, "POLYLINE 2-D"},
    {ShapeKind::Spline, "SPLINE"},
    {ShapeKind::Image, "IMAGE"},
    {ShapeKind::Wipeout, "WIPEOUT"},
    {ShapeKind::Hatch, "HATCH"},
    {ShapeKind::Leader, "LEADER"},
    {ShapeKind::Insert, "INSERT"},
    {ShapeKind::Dimension, "DIMENSION"},
};

long long CountOf(const DxfSummary& summary, ShapeWarning warning) {
  return summary.shapeWarnings[static_cast<std::size_t>(warning)];
}

// "1 oggetto ..." or "N oggetti ...": the count with the singular or the plural text.
std::string Counted(long long count, std::string_view one, std::string_view many) {
  return "Attenzione: " + std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace

void CountShape(ShapeKind kind, DxfSummary& summary) { ++summary.shapesConverted[static_cast<std::size_t>(kind)]; }

void CountShapeWarning(ShapeWarning warning, DxfSummary& summary) {
  ++summary.shapeWarnings[static_cast<std::size_t>(warning)];
}

void WriteEntityShape(const DxfEntity& entity, const Placement& placement, const PointProjection& projection,
                      ShapeOutput& out) {
  const KindRule* rule = RuleOf(entity.type());
  if (rule != nullptr) CountThickness(entity, out);
  if (rule == nullptr) {  // copied as it is
    WriteUnchanged(entity, out);
    CountShapeWarning(ShapeWarning::Copied, *out.summary);
    return;
  }
  switch (rule->treatment) {
    case Treatment::AsToday:
    case Treatment::Insert:
      WriteByPointRule(entity, placement, projection, out);
      return;
    case Treatment::PointRule:
      WriteByPointRule(entity, placement, projection, out);
      CountShapeWarning(ShapeWarning::PointRule, *out.summary);
      return;
    case Treatment::Converted:
      // An entity cut short by the end of the file keeps its last code line: the point rule copies it.
      if (entity.count > 0 && !entity.pairs[entity.count - 1].hasValue) {
        WriteByPointRule(entity, placement, projection, out);
        return;
      }
      if (!rule->write(entity, placement, projection, out)) {
        WriteByPointRule(entity, placement, projection, out);
        CountShapeWarning(ShapeWarning::MissingCodes, *out.summary);
      }
      return;
  }
}

void WritePlanePolylineGroup(const DxfEntity* group, std::size_t count, const Placement& placement,
                             const PointProjection& projection, ShapeOutput& out) {
  CountThickness(group[0], out);
  const DxfEntity& last = group[count - 1];
  const bool cut = last.count > 0 && !last.pairs[last.count - 1].hasValue;  // by the end of the file
  if (cut) {
    for (std::size_t i = 0; i < count; ++i) WriteByPointRule(group[i], placement, projection, out);
  } else if (!WritePlanePolylineShape(group, count, placement, projection, out)) {
    for (std::size_t i = 0; i < count; ++i) WriteByPointRule(group[i], placement, projection, out);
    CountShapeWarning(ShapeWarning::MissingCodes, *out.summary);
  }
}

void TransformShapes(const ProjectionModel& model, const DrawingRecords& drawing, const BlockTable& blocks,
                     TextChannel& input, TextChannel& output, DxfTransformRecords& work) {
  PointProjection projection;
  PreparePointProjection(model, drawing, projection);
  PassLine line{&work.pairs.line, false, false};
  if (!work.measureDrawn) {
    TransformShapeEntities(projection, blocks, input, output, work.pairs, line, work.summary);
    return;
  }
  // What it writes is measured as it writes it, and joins what the workers drew.
  ModelSpaceMeasure measure;
  StartModelSpaceMeasure(true, measure);
  TransformShapeEntities(projection, blocks, input, output, work.pairs, line, work.summary, &measure);
  double least[3], greatest[3];
  EndModelSpaceMeasure(measure, least, greatest);
  for (int axis = 0; axis < 3; ++axis) {
    if (least[axis] < work.drawnLeast[axis]) work.drawnLeast[axis] = least[axis];
    if (greatest[axis] > work.drawnGreatest[axis]) work.drawnGreatest[axis] = greatest[axis];
  }
}

void TransformShapeEntities(const PointProjection& projection, const BlockTable& blocks, TextChannel& input,
                            TextChannel& output, DxfPairReader& pairs, PassLine& line, DxfSummary& summary,
                            ModelSpaceMeasure* measure) {
  Placement top;
  SetIdentityPlacement(top);
  ShapeOutput out{&output, &line, &summary, measure, &blocks};
  EntityReader reader{};
  StartEntityReader(input, pairs, reader);
  DxfEntity entity{};
  std::vector<DxfEntity> group;  // a 2-D POLYLINE: its head, its vertices and its SEQEND
  bool pending = false;          // entity holds the entity read after a group, still to be written
  Followers followers = Followers::None;
  ReferenceWork references{};

  while (pending || ReadEntity(reader, entity)) {
    pending = false;
    const std::string_view type = entity.type();
    if (type == "ENDSEC" || type == "SECTION" || type == "EOF") {
      // The end of the entities section (or of a file that leaves it open): the rest is no model space.
      WriteUnchanged(entity, out);
      if (reader.aheadKept) {
        DxfEntity ahead{};
        ahead.pairs.push_back(reader.ahead);
        ahead.count = 1;
        WriteUnchanged(ahead, out);
      }
      std::string copied;
      while (!AtEndOfFile(input)) {
        CopyLine(input, output, copied);
        ++*line.number;
      }
      return;
    }
    CountEntity(type, summary);

    // The entities of a POLYLINE or of an INSERT with attributes, up to its SEQEND.
    const bool follower = type == "VERTEX" || type == "ATTRIB" || type == "SEQEND";
    if (followers != Followers::None && follower) {
      if (followers == Followers::Unchanged) {
        WriteUnchanged(entity, out);
      } else {
        WriteByPointRule(entity, top, projection, out);
      }
      if (type == "SEQEND") followers = Followers::None;
      continue;
    }
    followers = Followers::None;

    const bool paperSpace = FlagIsOne(entity, 67);
    if (!paperSpace && type == "POLYLINE" && IsPlanePolyline(entity, line)) {
      // A 2-D polyline is drawn from all its vertices at once: the group is read whole.
      std::size_t count = 0;
      const auto take = [&]() {
        if (count == group.size()) group.emplace_back();
        std::swap(group[count++], entity);
      };
      take();
      while (ReadEntity(reader, entity)) {
        const std::string_view next = entity.type();
        if (next != "VERTEX" && next != "SEQEND") {
          pending = true;  // a group cut short: the entity after it stands on its own
          break;
        }
        CountEntity(next, summary);
        const bool end = next == "SEQEND";
        take();
        if (end) break;
      }
      WritePlanePolylineGroup(group.data(), count, top, projection, out);
      continue;
    }

    if (!paperSpace && IsBlockReference(type)) {
      WriteBlockReference(reader, entity, top, projection, blocks, references, out);
      continue;
    }
    if (paperSpace) {
      WriteUnchanged(entity, out);
    } else {
      WriteEntityShape(entity, top, projection, out);
    }
    if (type == "POLYLINE" || (type == "INSERT" && FlagIsOne(entity, 66))) {
      followers = paperSpace ? Followers::Unchanged : Followers::AsToday;
    }
  }
}

void AppendShapesSummaryLines(const DxfSummary& summary, std::vector<std::string>& lines) {
  std::string converted;
  long long total = 0;
  for (const KindName& kind : kKindNames) {
    const long long count = summary.shapesConverted[static_cast<std::size_t>(kind.kind)];
    if (count == 0) continue;
    converted += (converted.empty() ? "" : ", ") + std::to_string(count) + " " + std::string(kind.name);
    total += count;
  }
  lines.push_back("Oggetti disegnati come li mostra la vista: " +
                  (total == 0 ? std::string("nessuno") : std::to_string(total) + " (" + converted + ")"));
  // The warning lines, in their order: the singular text, then the plural.
  struct WarningLine {
    ShapeWarning warning;
    std::string_view one, many;
  };
  static constexpr WarningLine kWarningLines[] = {
      {ShapeWarning::PointRule, "oggetto DIMENSION o simile ha solo i punti trasformati: la vista non lo scorcia",
       "oggetti DIMENSION e simili hanno solo i punti trasformati: la vista non li scorcia"},
      {ShapeWarning::Copied,
       "oggetto 3DSOLID, REGION, BODY, SURFACE, proxy o sconosciuto copiato com'era: la vista non lo disegna",
       "oggetti 3DSOLID, REGION, BODY, SURFACE, proxy o sconosciuti copiati come erano: la vista non li disegna"},
      {ShapeWarning::MissingCodes, "oggetto senza i codici che lo definiscono ha solo i punti trasformati",
       "oggetti senza i codici che li definiscono hanno solo i punti trasformati"},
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
      {ShapeWarning::Thickness, "oggetto con spessore (codice 39): lo spessore non e' disegnato",
       "oggetti con spessore (codice 39): lo spessore non e' disegnato"},
  };
  for (const WarningLine& line : kWarningLines) {
    if (const long long n = CountOf(summary, line.warning)) lines.push_back(Counted(n, line.one, line.many));
  }
  AppendReferenceSummaryLines(summary, lines);
}
