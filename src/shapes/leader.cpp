// A LEADER drawn as the view shows it: its line by the point rule, and the
// arrowhead that readers draw at its tip, at a size of its dimension style
// that no view would foreshorten, drawn as the image of that arrowhead.
// - The leader is read once into a record of the values that set its
//   arrowhead (SourceLeader), mapped to the sheet (SheetLeader), then
//   written; what only counts with an arrowhead (its dimension style, the
//   overrides of its extended data, its extrusion) is read only when it has one.
#include <cmath>

#include "shapes/pass.h"

namespace {

// The closed filled arrow as readers draw it: a triangle from the tip, as
// long as the arrow size, whose side opens by half this angle either way.
constexpr Real kArrowAngle = 18.924644L * kDegreesToRadians;
// A first segment whose direction the leader's normal holds to within this
// sine has no side in the leader's plane: the arrow cannot be drawn.
constexpr Real kLeastSide = 1e-9L;

// What the arrowhead is drawn with: its size, and whether it is a block.
struct LeaderArrow {
  Real size, scale;
  bool block;
};

// The dimension style of the leader (3, else Standard), as the block table holds it.
void FindLeaderArrow(const DxfEntity& entity, const OwnPart& part, const DrawingTables* blocks, LeaderArrow& arrow) {
  arrow = LeaderArrow{blocks != nullptr && blocks->metric ? kMetricArrowSize : kImperialArrowSize, 1.0L, false};
  if (blocks == nullptr) return;
  std::string_view name = "STANDARD";
  for (std::size_t i = part.start; i < part.end; ++i) {
    if (IsOwnPair(entity, part, i) && entity.pairs[i].code == 3) {
      name = entity.pairs[i].value;
      break;
    }
  }
  auto found = blocks->dimensionStyles.find(UpperCase(name));
  if (found == blocks->dimensionStyles.end()) found = blocks->dimensionStyles.find("STANDARD");
  if (found == blocks->dimensionStyles.end()) return;
  const DimensionStyle& style = found->second;
  if (style.hasArrowSize) arrow.size = style.arrowSize;
  if (style.hasScale) arrow.scale = style.scale;
  arrow.block = style.arrowBlock;
}

// The overrides of the leader's extended data: in the application ACAD, the
// list DSTYLE ({ ... }) of pairs, each a 1070 with the code of the style's
// value and then that value.
void ReadArrowOverrides(const DxfEntity& entity, ValueReading& line, LeaderArrow& arrow) {
  bool acad = false, named = false, inList = false;
  long long code = -1;  // the code whose value comes next
  for (std::size_t i = 0; i < entity.count; ++i) {
    const DxfPair& pair = entity.pairs[i];
    if (!pair.hasValue) break;
    if (pair.code == 1001) {
      acad = Trimmed(pair.value) == "ACAD";
      named = inList = false;
      continue;
    }
    if (!acad) continue;
    if (!inList) {
      if (pair.code == 1000) named = Trimmed(pair.value) == "DSTYLE";
      if (pair.code == 1002 && named && Trimmed(pair.value) == "{") {
        inList = true;
        code = -1;
      }
      continue;
    }
    if (pair.code == 1002 && Trimmed(pair.value) == "}") {
      inList = named = false;
      continue;
    }
    if (code < 0) {
      code = pair.code == 1070 ? static_cast<long long>(PairValue(pair, line)) : -1;
      continue;
    }
    if (code == 41) arrow.size = PairValue(pair, line);
    if (code == 40) arrow.scale = PairValue(pair, line);
    if (code == 341) arrow.block = Trimmed(pair.value) != "0" && !Trimmed(pair.value).empty();
    code = -1;
  }
}

// The leader as it is with its arrowhead turned off: 71 = 0, in place of its
// own 71 or, without one, at the start of its own part.
void TurnArrowOff(const DxfEntity& entity, const OwnPart& part, DxfEntity& leader) {
  leader.pairs.assign(entity.pairs.begin(), entity.pairs.begin() + static_cast<std::ptrdiff_t>(entity.count));
  leader.count = entity.count;
  for (std::size_t i = part.start; i < part.end; ++i) {
    if (IsOwnPair(entity, part, i) && entity.pairs[i].code == 71) {
      leader.pairs[i].value = "     0";
      return;
    }
  }
  const std::size_t at = part.markers && part.start < part.end ? part.start + 1 : part.end;
  DxfPair flag;
  flag.codeLine = " 71";
  flag.value = "     0";
  flag.code = 71;
  flag.line = at < entity.count ? entity.pairs[at].line : entity.pairs[entity.count - 1].line;
  flag.hasValue = true;
  leader.pairs.insert(leader.pairs.begin() + static_cast<std::ptrdiff_t>(at), flag);
  ++leader.count;
}

// The leader as it holds itself, in its local world: the vertices that set
// its arrowhead, whether it has one and what it is drawn with, and its plane.
struct SourceLeader {
  OwnPart part;
  Point3 tip, next;   // its first two vertices: the arrowhead lies at the tip, along the first segment
  bool arrowhead;     // its 71 is not 0 (without one it has an arrowhead)
  LeaderArrow arrow;  // its dimension style's, as its extended data overrides it
  Point3 extrusion;
};

constexpr FieldSpec kArrowFlag[1] = {{71, 1.0L, false}};

// The leader from its pairs; false when it has fewer than two vertices.
bool ReadLeader(const DxfEntity& entity, const DrawingTables* blocks, ValueReading& line, SourceLeader& leader) {
  leader.part = FindOwnPart(entity);
  const OwnPart& part = leader.part;
  Point3 vertices[2] = {};
  int count = 0;  // the vertices met, up to the third
  for (std::size_t i = part.start; i < part.end; ++i) {
    if (!IsOwnPair(entity, part, i)) continue;
    const DxfPair& pair = entity.pairs[i];
    if (pair.code == 10 && ++count > 2) break;
    if (count == 0) continue;
    Point3& vertex = vertices[count - 1];
    if (pair.code == 10) vertex.x = PairValue(pair, line);
    if (pair.code == 20) vertex.y = PairValue(pair, line);
    if (pair.code == 30) vertex.z = PairValue(pair, line);
  }
  if (count < 2) return false;
  leader.tip = vertices[0];
  leader.next = vertices[1];
  Real flag[1];
  ReadFields(entity, kArrowFlag, line, flag);
  leader.arrowhead = flag[0] != 0.0L;
  leader.arrow = LeaderArrow{0.0L, 1.0L, false};
  leader.extrusion = Point3{0.0L, 0.0L, 1.0L};
  if (!leader.arrowhead) return true;
  FindLeaderArrow(entity, part, blocks, leader.arrow);
  ReadArrowOverrides(entity, line, leader.arrow);
  if (leader.arrow.scale == 0.0L) leader.arrow.scale = 1.0L;  // a scale from the layout's viewport, which model space has not
  leader.extrusion = ExtrusionOf(entity, line);
  return true;
}

// What the view makes of a leader.
enum class LeaderImage : std::uint8_t {
  Line,       // it is drawn by the point rule as it is: it has no arrowhead, or one of no size
  ArrowKept,  // it is drawn by the point rule with its arrowhead, which a reader draws at its own size
  Triangle,   // its line with the arrowhead turned off, and the arrowhead as the image of its triangle
};

struct SheetCorner {
  Real x, y, depth;
};

struct SheetLeader {
  LeaderImage image;
  SheetCorner corners[4];  // the triangle's, in the order readers give them
};

void MapLeader(const SourceLeader& source, const Placement& placement, const PointProjection& projection,
               SheetLeader& sheet) {
  sheet.image = LeaderImage::Line;
  if (!source.arrowhead) return;
  const Real length = source.arrow.size * source.arrow.scale;
  ObjectAxes axes;
  FindObjectAxes(source.extrusion, axes);
  const Point3& tip = source.tip;
  const Point3 along{source.next.x - tip.x, source.next.y - tip.y, source.next.z - tip.z};
  const Real run = std::sqrt(along.x * along.x + along.y * along.y + along.z * along.z);
  const Point3& n = axes.z;
  Point3 side{0.0L, 0.0L, 0.0L};
  Real sideLength = 0.0L;
  if (run > 0.0L) {
    side = Point3{(n.y * along.z - n.z * along.y) / run, (n.z * along.x - n.x * along.z) / run,
                  (n.x * along.y - n.y * along.x) / run};
    sideLength = std::sqrt(side.x * side.x + side.y * side.y + side.z * side.z);
  }
  if (source.arrow.block || !(sideLength > kLeastSide)) {
    sheet.image = LeaderImage::ArrowKept;
    return;
  }
  if (length == 0.0L) return;  // an arrowhead of no size shows nothing
  sheet.image = LeaderImage::Triangle;
  // The triangle's corners as readers order them: the back's right end (looking from the
  // tip along the leader, the normal up), the tip, the back's left end twice.
  const Real back = length / run;
  const Real half = length * std::sin(kArrowAngle / 2.0L) / sideLength;
  const Point3 middle{tip.x + back * along.x, tip.y + back * along.y, tip.z + back * along.z};
  const Point3 right{middle.x - half * side.x, middle.y - half * side.y, middle.z - half * side.z};
  const Point3 left{middle.x + half * side.x, middle.y + half * side.y, middle.z + half * side.z};
  const Point3 corners[4] = {right, tip, left, left};
  for (int k = 0; k < 4; ++k) {
    Point3 world;
    PlacePoint(placement, corners[k], world);
    SheetCorner& corner = sheet.corners[k];
    ProjectDrawingPoint(projection, world, true, corner.x, corner.y, corner.depth);
  }
}

void WriteSheetLeader(const DxfEntity& entity, const SourceLeader& source, const SheetLeader& sheet,
                      const Placement& placement, const PointProjection& projection, ShapeOutput& out) {
  if (sheet.image != LeaderImage::Triangle) {
    WriteByPointRule(entity, placement, projection, out);
    return;
  }
  DxfEntity leader{};
  TurnArrowOff(entity, source.part, leader);
  WriteByPointRule(leader, placement, projection, out);
  WriteCommonPairs(entity, "SOLID", false, out);
  if (source.part.markers) WritePair(out, 100, "AcDbTrace");
  for (int k = 0; k < 4; ++k) {
    const SheetCorner& corner = sheet.corners[k];
    WriteSheetPosition(out, k, corner.x, corner.y, corner.depth);
  }
}

}  // namespace

bool WriteLeaderShape(const DxfEntity& entity, const Placement& placement, const PointProjection& projection,
                      ShapeOutput& out) {
  SourceLeader source;
  if (!ReadLeader(entity, out.blocks, *out.lineNumber, source) || ValueMissing(out)) return false;
  SheetLeader sheet;
  MapLeader(source, placement, projection, sheet);
  WriteSheetLeader(entity, source, sheet, placement, projection, out);
  if (sheet.image == LeaderImage::ArrowKept) CountShapeWarning(ShapeWarning::ArrowKept, *out.summary);
  return true;
}
