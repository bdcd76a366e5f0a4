// References drawn from their blocks: an INSERT (a MINSERT too) and the
// dimensions. The block's content is placed by the reference's own transform
// and then by the placement of the reference itself, recursively, and each
// entity of it goes through the conversions of the top level, with the layer,
// colour, line type, line weight and transparency that the reference passes on.
#include <algorithm>
#include <cmath>
#include <functional>

#include "shapes/pass.h"

namespace {

// An INSERT whose ATTRIBs follow it: 66 = 1.
bool AttributesFollow(const DxfEntity& entity) { return FlagIsOne(entity, 66); }

// One past the last entity of the group that starts at first: a POLYLINE
// with its VERTEXes and SEQEND, an INSERT with attributes with its ATTRIBs
// and SEQEND, as the pass takes them at the top level.
std::size_t GroupEnd(const std::vector<DxfEntity>& entities, std::size_t first) {
  const DxfEntity& head = entities[first];
  std::size_t end = first + 1;
  const KindFollowers followers = KindOf(head.type()).followers;
  if (followers != KindFollowers::Vertices && !(followers == KindFollowers::Attributes && AttributesFollow(head))) {
    return end;
  }
  while (end < entities.size()) {
    const std::string_view type = entities[end].type();
    if (!IsFollower(type)) break;
    ++end;
    if (type == "SEQEND") break;
  }
  return end;
}

// The owner of an entity: its first 330 outside the application groups
// (the reactors, also 330, come before it).
const DxfPair* OwnerOf(const DxfEntity& entity) {
  bool inGroup = false;
  for (std::size_t i = 0; i < entity.count; ++i) {
    const DxfPair& pair = entity.pairs[i];
    if (!pair.hasValue || StartsExtendedData(pair)) break;
    if (pair.code == 102) {
      inGroup = OpensApplicationGroup(pair);
    } else if (pair.code == 330 && !inGroup) {
      return &pair;
    } else if (StartsOwnPart(pair)) {
      break;
    }
  }
  return nullptr;
}

// A group of a block's content, as the pass writes it at the top level: a
// 2-D POLYLINE from all its vertices at once, any other entity by itself.
void WriteGroupShape(const DxfEntity* group, std::size_t count, const Placement& placement,
                     const PointProjection& projection, ShapeOutput& out) {
  if (group[0].type() == "POLYLINE" && IsPlanePolyline(group[0], *out.lineNumber)) {
    WritePlanePolylineGroup(group, count, placement, projection, out);
    return;
  }
  for (std::size_t k = 0; k < count; ++k) WriteEntityShape(group[k], placement, projection, out);
}

// The line weights (370) by layer and by block, and the transparency (440) by block.
constexpr long long kLineweightByLayer = -1;
constexpr long long kLineweightByBlock = -2;
constexpr long long kLineweightDefault = -3;
constexpr long long kTransparencyByBlock = 0x01000000;
// A transparency given by value (the flag 0x02000000) of alpha 255: opaque.
constexpr long long kOpaque = 0x020000FF;

// True when the pair's value line holds the integer value, by the value-line rule (read without a stop).
bool IntegerIs(const DxfPair& pair, long long value) {
  Real read = 0.0L;
  return QuietValue(pair.value, read) && read == static_cast<Real>(value);
}

// What a reference passes on to the entities of its block.
struct ReferenceStyle {
  std::string_view layer;     // its layer
  const DxfPair* colour;      // 62; none: by layer
  const DxfPair* trueColour;  // 420
  const DxfPair* colourName;  // 430
  const DxfPair* linetype;    // 6; none: by layer
  const DxfPair* lineweight;  // 370; none: by layer
  const DxfPair* transparency;  // 440; none: by layer
  const DxfPair* owner;       // 330 of the reference of the model space: the owner of every entity drawn from it
  const DrawingTables* blocks;   // the styles of the layers
};

void FindReferenceStyle(const DxfEntity& reference, const DxfPair* owner, const DrawingTables& blocks,
                        ReferenceStyle& style) {
  const DxfPair* layer = FindPair(reference, 8);
  style.layer = layer != nullptr ? std::string_view(layer->value) : std::string_view("0");
  style.colour = FindPair(reference, 62);
  if (style.colour != nullptr && Trimmed(style.colour->value) == "256") style.colour = nullptr;
  style.trueColour = FindPair(reference, 420);
  style.colourName = FindPair(reference, 430);
  style.linetype = FindPair(reference, 6);
  if (style.linetype != nullptr && EqualsIgnoringCase(Trimmed(style.linetype->value), "BYLAYER")) {
    style.linetype = nullptr;
  }
  style.lineweight = FindPair(reference, 370);
  if (style.lineweight != nullptr && IntegerIs(*style.lineweight, kLineweightByLayer)) style.lineweight = nullptr;
  style.transparency = FindPair(reference, 440);
  style.owner = owner;
  style.blocks = &blocks;
}

void AddPair(DxfEntity& entity, int code, std::string_view value, long long line) {
  DxfPair& pair = AddPairRoom(entity);
  const std::string digits = std::to_string(code);
  pair.codeLine.assign(digits.size() < 3 ? 3 - digits.size() : 0, ' ');
  pair.codeLine += digits;
  pair.value.assign(value);
  pair.code = code;
  pair.line = line;
  pair.hasValue = true;
}

void AppendPair(DxfEntity& entity, const DxfPair& pair) { AddPairRoom(entity) = pair; }

// The pairs of a BYBLOCK colour, drawn on layer: the reference's own, else
// (the reference being by layer) those of its layer when the entity lies on
// another one.
void AddInheritedColour(const ReferenceStyle& style, std::string_view layer, long long line, DxfEntity& entity) {
  if (style.colour != nullptr || style.trueColour != nullptr) {
    if (style.colour != nullptr) AppendPair(entity, *style.colour);
    if (style.trueColour != nullptr) AppendPair(entity, *style.trueColour);
    if (style.colourName != nullptr) AppendPair(entity, *style.colourName);
    return;
  }
  if (EqualsIgnoringCase(layer, style.layer)) return;  // by layer is the reference's layer
  const auto found = style.blocks->layers.find(UpperCase(style.layer));
  if (found == style.blocks->layers.end()) return;
  AddPair(entity, 62, std::to_string(found->second.colour), line);
  if (!found->second.trueColour.empty()) AddPair(entity, 420, found->second.trueColour, line);
}

// The pair of a line type, line weight or transparency by block, drawn on
// layer: the reference's own pair, else (the reference being by layer) that
// of the reference's layer when the entity lies on another one, or fallback
// where that layer has none (nothing, for an empty fallback).
void AddInheritedPair(const ReferenceStyle& style, const DxfPair* own, std::string LayerStyle::*ofLayer, int code,
                      std::string_view fallback, std::string_view layer, long long line, DxfEntity& entity) {
  if (own != nullptr) {
    AppendPair(entity, *own);
    return;
  }
  if (EqualsIgnoringCase(layer, style.layer)) return;
  const auto found = style.blocks->layers.find(UpperCase(style.layer));
  const bool given = found != style.blocks->layers.end() && !(found->second.*ofLayer).empty();
  if (given) {
    AddPair(entity, code, found->second.*ofLayer, line);
  } else if (!fallback.empty()) {
    AddPair(entity, code, fallback, line);
  }
}

// The entity of a block as the model space draws it: on layer 0 it takes the
// reference's layer, a BYBLOCK colour (without a true colour of its own), line
// type, line weight or transparency the reference's; the owner is that of the reference of the model
// space; the paper space flag and the layout go. Without handle, it has no
// handle, and no reactors or extension dictionary, which belong to the
// entity of the block; with a reference handed over, it takes that
// reference's handle and application groups (reactors, extension
// dictionary), so that what points at the reference finds an entity that
// claims it.
void InheritFromReference(const DxfEntity& source, const ReferenceStyle& style, bool handle,
                          const DxfEntity* handedOver, DxfEntity& entity) {
  entity.count = 0;
  if (handedOver != nullptr && source.count > 0 && source.pairs[0].code == 0) {
    AppendPair(entity, source.pairs[0]);
    bool inGroup = false;
    for (std::size_t i = 1; i < handedOver->count; ++i) {
      const DxfPair& pair = handedOver->pairs[i];
      if (!pair.hasValue || StartsExtendedData(pair) || StartsOwnPart(pair)) break;
      if (pair.code == 102) inGroup = OpensApplicationGroup(pair);
      if (pair.code == 5 || pair.code == 102 || inGroup) AppendPair(entity, pair);
    }
    handle = false;
  }
  const bool markers = HasMarkers(source);
  // What the entity holds: its layer, whether it has a true colour, where a layer it lacks goes.
  std::string_view layer = "0";
  bool hasLayer = false, trueColour = false;
  std::size_t layerPlace = source.count > 0 && source.pairs[0].code == 0 ? 1 : 0;
  for (std::size_t i = 0; i < source.count; ++i) {
    const DxfPair& pair = source.pairs[i];
    if (!pair.hasValue || StartsExtendedData(pair)) break;
    if (pair.code == 8 && !hasLayer) {
      layer = pair.value;
      hasLayer = true;
    }
    if (pair.code == 420) trueColour = true;
    if (markers && pair.code == 100 && pair.value == "AcDbEntity") layerPlace = i + 1;
  }
  const std::string_view resolved = layer == "0" ? style.layer : layer;
  const long long firstLine = source.count > 0 ? source.pairs[0].line : 0;

  bool ownPart = false, inGroup = false, extended = false, owner = false, layerDone = false;
  bool colourDone = false, linetypeDone = false, lineweightDone = false, transparencyDone = false;
  for (std::size_t i = 0; i < source.count; ++i) {
    if (i == layerPlace && !hasLayer && resolved != "0") AddPair(entity, 8, resolved, firstLine);
    const DxfPair& pair = source.pairs[i];
    if (i == 0 && pair.code == 0 && entity.count > 0) continue;  // written with the handle handed over
    if (!pair.hasValue || (i == 0 && pair.code == 0) || extended || StartsExtendedData(pair)) {
      extended = extended || StartsExtendedData(pair);
      AppendPair(entity, pair);
      continue;
    }
    if (pair.code == 102) {
      inGroup = OpensApplicationGroup(pair);
      if (handle) AppendPair(entity, pair);
      continue;
    }
    if (inGroup) {
      if (handle) AppendPair(entity, pair);
      continue;
    }
    if (markers && StartsOwnPart(pair)) ownPart = true;
    if (!ownPart) {
      switch (pair.code) {
        case 5:
        case 360:
          if (handle) AppendPair(entity, pair);
          continue;
        case 67:
        case 410:
          continue;
        default:
          break;
      }
      if (pair.code == 330 && !owner) {
        owner = true;
        if (style.owner != nullptr) AppendPair(entity, *style.owner);
        continue;
      }
    }
    if (pair.code == 8 && !layerDone) {
      layerDone = true;
      AddPair(entity, 8, resolved, pair.line);
      continue;
    }
    if (pair.code == 62 && !colourDone) {
      colourDone = true;
      if (!trueColour && Trimmed(pair.value) == "0") {
        AddInheritedColour(style, resolved, pair.line, entity);
        continue;
      }
    }
    if (pair.code == 6 && !linetypeDone) {
      linetypeDone = true;
      if (EqualsIgnoringCase(Trimmed(pair.value), "BYBLOCK")) {
        AddInheritedPair(style, style.linetype, &LayerStyle::linetype, 6, "", resolved, pair.line, entity);
        continue;
      }
    }
    if (pair.code == 370 && !lineweightDone) {
      lineweightDone = true;
      if (IntegerIs(pair, kLineweightByBlock)) {
        AddInheritedPair(style, style.lineweight, &LayerStyle::lineweight, 370, std::to_string(kLineweightDefault),
                         resolved, pair.line, entity);
        continue;
      }
    }
    if (pair.code == 440 && !transparencyDone) {
      transparencyDone = true;
      if (IntegerIs(pair, kTransparencyByBlock)) {
        AddInheritedPair(style, style.transparency, &LayerStyle::transparency, 440, std::to_string(kOpaque), resolved,
                         pair.line, entity);
        continue;
      }
    }
    AppendPair(entity, pair);
  }
  if (layerPlace >= source.count && !hasLayer && resolved != "0") AddPair(entity, 8, resolved, firstLine);
}

}  // namespace

void SetReferencePlacement(const ObjectAxes& axes, Real rotation, const Point3& scale, const Point3& insertion,
                           const Point3& base, Real gridX, Real gridY, RememberedAngles& angles, Placement& placement) {
  Real s, c;
  RememberedSineCosine(rotation, angles, s, c);
  const Point3 ax = axes.x, ay = axes.y, az = axes.z;
  const Point3 rx{c * ax.x + s * ay.x, c * ax.y + s * ay.y, c * ax.z + s * ay.z};
  const Point3 ry{-s * ax.x + c * ay.x, -s * ax.y + c * ay.y, -s * ax.z + c * ay.z};
  const Point3 columns[3] = {{rx.x * scale.x, rx.y * scale.x, rx.z * scale.x},
                             {ry.x * scale.y, ry.y * scale.y, ry.z * scale.y},
                             {az.x * scale.z, az.y * scale.z, az.z * scale.z}};
  for (int j = 0; j < 3; ++j) {
    placement.m[0][j] = columns[j].x;
    placement.m[1][j] = columns[j].y;
    placement.m[2][j] = columns[j].z;
  }
  const Point3 p{insertion.x + c * gridX - s * gridY, insertion.y + s * gridX + c * gridY, insertion.z};
  Point3 world{p.x * ax.x + p.y * ay.x + p.z * az.x, p.x * ax.y + p.y * ay.y + p.z * az.y,
               p.x * ax.z + p.y * ay.z + p.z * az.z};
  for (int i = 0; i < 3; ++i) {
    const Real moved = placement.m[i][0] * base.x + placement.m[i][1] * base.y + placement.m[i][2] * base.z;
    (i == 0 ? world.x : i == 1 ? world.y : world.z) -= moved;
  }
  placement.origin = world;
  placement.identity = false;
}

namespace {

// A translation by the world vector v.
void SetTranslatedPlacement(const Point3& v, Placement& placement) {
  SetIdentityPlacement(placement);
  placement.origin = v;
  placement.identity = false;
}

// The copies of a grid along one direction, by its spacing and its count as
// read: one when it has no spacing, as readers take it; else the count, at
// least 1, at most one past the array limit.
long long GridCopies(Real spacing, Real count, const ReferenceLimits& limits) {
  if (spacing == 0.0L || !(count >= 1.0L)) return 1;
  return count > static_cast<Real>(limits.arrayCopies) ? limits.arrayCopies + 1 : static_cast<long long>(count);
}

// The transform of a reference: one copy per cell of its grid.
struct ReferenceTransform {
  ObjectAxes axes;
  Real rotation;
  Point3 scale, insertion, base;
  long long columns, rows;
  Real columnSpacing, rowSpacing;
  bool moved;  // a dimension's block moved by its code 12 point (an INSERT always is)
};

void ReadReferenceTransform(const DxfEntity& reference, const BlockDefinition& block, bool dimension,
                            const ReferenceLimits& limits, ValueReading& line, ReferenceTransform& t) {
  FindObjectAxes(ExtrusionOf(reference, line), t.axes);
  t.columns = t.rows = 1;
  t.columnSpacing = t.rowSpacing = 0.0L;
  if (dimension) {
    // As readers draw it: the geometry block moved by the code 12 point, in the dimension's object coordinates.
    t.rotation = 0.0L;
    t.scale = Point3{1.0L, 1.0L, 1.0L};
    t.base = Point3{0.0L, 0.0L, 0.0L};
    t.moved = FindPair(reference, 12) != nullptr;
    const Point3 p{OptionalValue(reference, 12, 0.0L, line), OptionalValue(reference, 22, 0.0L, line),
                   OptionalValue(reference, 32, 0.0L, line)};
    const ObjectAxes& a = t.axes;
    t.insertion = Point3{p.x * a.x.x + p.y * a.y.x + p.z * a.z.x, p.x * a.x.y + p.y * a.y.y + p.z * a.z.y,
                         p.x * a.x.z + p.y * a.y.z + p.z * a.z.z};
    FindObjectAxes(Point3{0.0L, 0.0L, 1.0L}, t.axes);  // a move only: the block's content lies in the world
    return;
  }
  t.moved = true;
  t.insertion = Point3{OptionalValue(reference, 10, 0.0L, line), OptionalValue(reference, 20, 0.0L, line),
                       OptionalValue(reference, 30, 0.0L, line)};
  t.scale = Point3{OptionalValue(reference, 41, 1.0L, line), OptionalValue(reference, 42, 1.0L, line),
                   OptionalValue(reference, 43, 1.0L, line)};
  t.rotation = OptionalValue(reference, 50, 0.0L, line) * kDegreesToRadians;
  t.base = Point3{OptionalValue(block.head, 10, 0.0L, line), OptionalValue(block.head, 20, 0.0L, line),
                  OptionalValue(block.head, 30, 0.0L, line)};
  // A grid with no spacing along a direction has one copy along it, as readers take it.
  t.columnSpacing = OptionalValue(reference, 44, 0.0L, line);
  t.rowSpacing = OptionalValue(reference, 45, 0.0L, line);
  if (t.columnSpacing != 0.0L) t.columns = GridCopies(t.columnSpacing, OptionalValue(reference, 70, 1.0L, line), limits);
  if (t.rowSpacing != 0.0L) t.rows = GridCopies(t.rowSpacing, OptionalValue(reference, 71, 1.0L, line), limits);
}

// The placement of one copy's local world (column i, row j) in the reference's world.
void CellPlacement(const ReferenceTransform& t, long long i, long long j, const Placement& outer,
                   RememberedAngles& angles, Placement& placed) {
  if (!t.moved) {
    placed = outer;
    return;
  }
  Placement inner;
  if (t.axes.world && t.rotation == 0.0L && t.scale.x == 1.0L && t.scale.y == 1.0L && t.scale.z == 1.0L) {
    // A plain move, kept exact.
    const Point3 v{t.insertion.x + i * t.columnSpacing - t.base.x, t.insertion.y + j * t.rowSpacing - t.base.y,
                   t.insertion.z - t.base.z};
    SetTranslatedPlacement(v, inner);
  } else {
    SetReferencePlacement(t.axes, t.rotation, t.scale, t.insertion, t.base, i * t.columnSpacing, j * t.rowSpacing,
                          angles, inner);
  }
  ChainPlacements(inner, outer, placed);
}

// The grid offset of a copy in the reference's world, which moves its ATTRIBs.
void CellShift(const ReferenceTransform& t, long long i, long long j, const Placement& outer, RememberedAngles& angles,
               Placement& placed) {
  if (i == 0 && j == 0) {
    placed = outer;
    return;
  }
  Real s, c;
  RememberedSineCosine(t.rotation, angles, s, c);
  const Real gx = c * i * t.columnSpacing - s * j * t.rowSpacing;
  const Real gy = s * i * t.columnSpacing + c * j * t.rowSpacing;
  const ObjectAxes& a = t.axes;
  Placement shift;
  SetTranslatedPlacement(Point3{gx * a.x.x + gy * a.y.x, gx * a.x.y + gy * a.y.y, gx * a.x.z + gy * a.y.z}, shift);
  ChainPlacements(shift, outer, placed);
}

struct Drawing {
  const PointProjection* projection;
  const DrawingTables* blocks;
  ReferenceWork* work;
  ShapeOutput* out;
  const DxfPair* owner;  // 330 of the reference of the model space
};

// What the rule of the limits makes of a reference.
enum class ReferenceDrawn : std::uint8_t { Whole, Nothing, ByPointRule, Refused };

long long AttributesOf(const DxfEntity* group, std::size_t count) {
  long long attributes = 0;
  for (std::size_t k = 1; k < count; ++k) attributes += group[k].type() == "ATTRIB" ? 1 : 0;
  return attributes;
}

// The steps the costs of one set of blocks reaching one another may take:
// past them, the set costs the ceiling.
constexpr long long kMostChainSteps = 1 << 20;

// The costs' arithmetic, within kCostCeiling.
long long CostSum(long long a, long long b) { return a >= kCostCeiling - b ? kCostCeiling : a + b; }
long long CostProduct(long long a, long long b) {
  if (a == 0 || b == 0) return 0;
  return a >= kCostCeiling / b ? kCostCeiling : a * b;
}

// The rule of the limits, for the reference group[0] (with its ATTRIBs) of a
// block kept, met at depth (0 in the model space) within arrays of copies
// copies, cycle when its block is being drawn already: nothing when it is
// nested too deep, or its block is met again within itself once the entity
// of the model space has made selfCopies copies of blocks within themselves;
// else its transform is read into t, and its copies are cut to the first
// one when they make more than arrayCopies with the arrays around it; in the
// model space, its cost then goes against the budget: past the limit it is
// written by the point rule (or its chunk refused, in a worker). What is not
// drawn whole is noted in work, for the summary.
ReferenceDrawn ApplyReferenceLimits(Drawing& d, const DxfEntity* group, std::size_t count,
                                    const BlockDefinition& block, bool dimension, bool cycle, int depth,
                                    long long copies, ReferenceTransform& t) {
  const ReferenceLimits& limits = d.blocks->limits;
  ReferenceWork& work = *d.work;
  if (depth >= limits.nesting || (cycle && work.selfCopies >= limits.selfCopies)) {
    work.selfInsert = true;
    return ReferenceDrawn::Nothing;
  }
  ReadReferenceTransform(group[0], block, dimension, limits, *d.out->lineNumber, t);
  const bool cut = copies * t.columns * t.rows > limits.arrayCopies;
  if (cut) t.columns = t.rows = 1;
  if (depth == 0) {
    ReferenceBudget& budget = *work.budget;
    const long long cost =
        CostProduct(t.columns * t.rows, CostSum(1 + AttributesOf(group, count), block.cost));
    if (cost > limits.placed - budget.placed) {
      if (budget.refuse) {
        budget.refused = true;
        return ReferenceDrawn::Refused;
      }
      work.overBudget = true;
      return ReferenceDrawn::ByPointRule;
    }
    budget.placed += cost;
  }
  if (cut) work.largeArray = true;
  if (cycle) work.selfCopies += t.columns * t.rows;
  return ReferenceDrawn::Whole;
}

// The reference group[0], with the ATTRIBs and SEQEND after it, at depth
// (0 for the model space's), within arrays of copies copies in all.
void DrawReference(Drawing& d, const DxfEntity* group, std::size_t count, const Placement& outer, int depth,
                   long long copies) {
  ReferenceWork& work = *d.work;
  ShapeOutput& out = *d.out;
  const DxfEntity& reference = group[0];
  const bool dimension = KindOf(reference.type()).kind == EntityKind::Dimension;
  const DxfPair* name = FindPair(reference, 2);
  const BlockDefinition* block = nullptr;
  if (name != nullptr) {
    const auto found = d.blocks->names.find(UpperCase(name->value));
    if (found != d.blocks->names.end()) block = &d.blocks->blocks[found->second];
  }
  if (block == nullptr || !block->kept) {
    // Copied as the point rule writes it: a reader finds its block, or nothing, as in the original.
    for (std::size_t k = 0; k < count; ++k) WriteByPointRule(group[k], outer, *d.projection, out);
    if (name == nullptr) {
      CountShapeWarning(ShapeWarning::MissingCodes, *out.summary);
    } else {
      (block == nullptr ? work.missing : work.large) = true;
    }
    return;
  }
  const std::size_t index = static_cast<std::size_t>(block - d.blocks->blocks.data());
  const bool cycle = std::find(work.chain.begin(), work.chain.end(), index) != work.chain.end();
  ReferenceTransform t;
  switch (ApplyReferenceLimits(d, group, count, *block, dimension, cycle, depth, copies, t)) {
    case ReferenceDrawn::Whole:
      break;
    case ReferenceDrawn::ByPointRule:
      for (std::size_t k = 0; k < count; ++k) WriteByPointRule(group[k], outer, *d.projection, out);
      return;
    case ReferenceDrawn::Nothing:
    case ReferenceDrawn::Refused:
      return;
  }
  const long long cells = t.columns * t.rows;
  CountShape(dimension ? EntityKind::Dimension : EntityKind::Insert, *out.summary);
  ReferenceStyle style;
  FindReferenceStyle(reference, d.owner, *d.blocks, style);

  // Copy by copy, row by row, as readers walk them: the block's content,
  // group by group, then the INSERT's ATTRIBs, which lie in its own world and
  // move with the copy; only those of the model space's first copy keep their handles.
  std::vector<DxfEntity>& level = work.levels[static_cast<std::size_t>(depth) + 1];
  const std::vector<DxfEntity>& content = block->entities;
  work.chain.push_back(index);
  for (long long n = 0; n < cells; ++n) {
    const long long i = n % t.columns, j = n / t.columns;
    Placement placed;
    CellPlacement(t, i, j, outer, out.angles, placed);
    for (std::size_t first = 0; first < content.size();) {
      const std::size_t end = GroupEnd(content, first);
      const std::string_view type = content[first].type();
      if (type == "ATTDEF") {  // a template for the ATTRIBs of an INSERT, not drawn
        first = end;
        continue;
      }
      if (level.size() < end - first) level.resize(end - first);
      // The first entity drawn from the reference of the model space takes its handle.
      const bool nested = IsBlockReference(type);
      const DxfEntity* handedOver = nested ? nullptr : work.handOver;
      std::size_t memory = 0;
      for (std::size_t k = first; k < end; ++k) {
        InheritFromReference(content[k], style, false, k == first ? handedOver : nullptr, level[k - first]);
        memory += content[k].memory;
      }
      if (handedOver != nullptr) work.handOver = nullptr;
      if (nested) {
        DrawReference(d, level.data(), end - first, placed, depth + 1, copies * cells);
      } else if (memory > d.blocks->entityLimit && KindOf(type).treatment == KindTreatment::Shape) {
        // Beyond what an entity of the model space is held in: by the point rule, as there.
        WriteGroupByItsPositions(level.data(), end - first, placed, *d.projection, out);
        CountShapeWarning(ShapeWarning::LargeEntity, *out.summary);
      } else {
        WriteGroupShape(level.data(), end - first, placed, *d.projection, out);
      }
      first = end;
    }
    if (count > 1 && level.empty()) level.resize(1);
    for (std::size_t k = 1; k < count; ++k) {
      if (group[k].type() != "ATTRIB") continue;
      InheritFromReference(group[k], style, depth == 0 && n == 0, nullptr, level[0]);
      CellShift(t, i, j, outer, out.angles, placed);
      WriteEntityShape(level[0], placed, *d.projection, out);
    }
  }
  work.chain.pop_back();
}

// --- The costs ---

// A reference of a block's content, as the costs take it: its block, its
// copies and its ATTRIBs.
struct ContentReference {
  std::size_t block;
  long long copies;
  long long attributes;
};

// A value of a reference read without a stop: fallback when it has none,
// unreadable when it is no number.
Real QuietReferenceValue(const DxfEntity& reference, int code, Real fallback, Real unreadable) {
  const DxfPair* pair = FindPair(reference, code);
  Real value = fallback;
  if (pair != nullptr && !QuietValue(pair->value, value)) value = unreadable;
  return value;
}

// The copies of a reference of a block's content, as ReadReferenceTransform
// reads its grid, without a stop: a spacing that is no number as one, a count
// that is no number as one copy; an array of more copies than the limit
// counts its first copy, as it is drawn.
long long QuietCopies(const DxfEntity& reference, const ReferenceLimits& limits) {
  if (KindOf(reference.type()).kind == EntityKind::Dimension) return 1;
  const long long columns = GridCopies(QuietReferenceValue(reference, 44, 0.0L, 1.0L),
                                       QuietReferenceValue(reference, 70, 1.0L, 1.0L), limits);
  const long long rows = GridCopies(QuietReferenceValue(reference, 45, 0.0L, 1.0L),
                                    QuietReferenceValue(reference, 71, 1.0L, 1.0L), limits);
  return columns * rows > limits.arrayCopies ? 1 : columns * rows;
}

// The blocks that reach one another through their references, in the order
// of Tarjan's algorithm: each such set after every set its references reach.
std::vector<std::vector<std::size_t>> CyclesOfReferences(const std::vector<std::vector<ContentReference>>& edges) {
  const std::size_t n = edges.size();
  constexpr std::size_t kUnseen = static_cast<std::size_t>(-1);
  std::vector<std::size_t> order(n, kUnseen), low(n, 0);
  std::vector<bool> onStack(n, false);
  std::vector<std::size_t> stack;
  std::vector<std::pair<std::size_t, std::size_t>> walk;  // a block and its next reference to follow
  std::vector<std::vector<std::size_t>> sets;
  std::size_t counter = 0;
  for (std::size_t root = 0; root < n; ++root) {
    if (order[root] != kUnseen) continue;
    walk.emplace_back(root, 0);
    order[root] = low[root] = counter++;
    stack.push_back(root);
    onStack[root] = true;
    while (!walk.empty()) {
      auto& [v, next] = walk.back();
      if (next < edges[v].size()) {
        const std::size_t w = edges[v][next++].block;
        if (order[w] == kUnseen) {
          order[w] = low[w] = counter++;
          stack.push_back(w);
          onStack[w] = true;
          walk.emplace_back(w, 0);
        } else if (onStack[w]) {
          low[v] = std::min(low[v], order[w]);
        }
        continue;
      }
      const std::size_t done = v;
      walk.pop_back();
      if (!walk.empty()) low[walk.back().first] = std::min(low[walk.back().first], low[done]);
      if (low[done] != order[done]) continue;
      std::vector<std::size_t>& set = sets.emplace_back();
      std::size_t w;
      do {
        w = stack.back();
        stack.pop_back();
        onStack[w] = false;
        set.push_back(w);
      } while (w != done);
    }
  }
  return sets;
}

}  // namespace

void ReckonReferenceCosts(DrawingTables& tables) {
  const ReferenceLimits& limits = tables.limits;
  const std::size_t n = tables.blocks.size();
  // What each block's content draws itself (its entities, and the references
  // the point rule writes), and its references to blocks kept.
  std::vector<long long> own(n, 0);
  std::vector<std::vector<ContentReference>> edges(n);
  for (std::size_t b = 0; b < n; ++b) {
    const std::vector<DxfEntity>& content = tables.blocks[b].entities;
    for (std::size_t first = 0; first < content.size();) {
      const std::size_t end = GroupEnd(content, first);
      const std::string_view type = content[first].type();
      const DxfPair* name = IsBlockReference(type) ? FindPair(content[first], 2) : nullptr;
      const auto found = name != nullptr ? tables.names.find(UpperCase(name->value)) : tables.names.end();
      if (found != tables.names.end() && tables.blocks[found->second].kept) {
        edges[b].push_back({found->second, QuietCopies(content[first], limits),
                            AttributesOf(content.data() + first, end - first)});
      } else if (type != "ATTDEF") {
        own[b] += static_cast<long long>(end - first);
      }
      first = end;
    }
  }
  // Within one entity of the model space, a reference to a block that is
  // being drawn already (a copy met again within itself, which only a
  // reference within the block's own set of blocks reaching one another can
  // be) starts a chain of copies, and so does the first copy. Along a chain
  // the blocks are distinct, and it nests at most nesting deep: chain[b] is
  // what a copy of b places along such chains, at the most. The copies met
  // again are selfCopies at most, and the copies of the one reference that
  // reached it: each places a chain and itself with its ATTRIBs, bounded by
  // the most copies, ATTRIBs and chain of the references met again that b
  // reaches (reach).
  struct Reach {
    long long copies, attributes, chain;
  };
  std::vector<std::size_t> setOf(n, 0);
  std::vector<long long> besides(n, 0), chain(n, 0);  // besides: what a copy places but within its set
  std::vector<char> onChain(n, 0);
  const std::vector<std::vector<std::size_t>> sets = CyclesOfReferences(edges);
  std::vector<Reach> reach(sets.size(), Reach{0, 0, 0});
  for (std::size_t s = 0; s < sets.size(); ++s) {
    const std::vector<std::size_t>& set = sets[s];
    for (const std::size_t b : set) setOf[b] = s + 1;
    Reach& r = reach[s];
    bool again = false;
    for (const std::size_t b : set) {
      besides[b] = own[b];
      for (const ContentReference& e : edges[b]) {
        const std::size_t other = setOf[e.block] - 1;
        if (other == s) {
          again = true;
          r.copies = std::max(r.copies, e.copies);
          r.attributes = std::max(r.attributes, e.attributes);
          continue;
        }
        besides[b] = CostSum(besides[b], CostProduct(e.copies, CostSum(1 + e.attributes, chain[e.block])));
        r.copies = std::max(r.copies, reach[other].copies);
        r.attributes = std::max(r.attributes, reach[other].attributes);
        r.chain = std::max(r.chain, reach[other].chain);
      }
    }
    long long steps = 0;
    const std::function<long long(std::size_t, int)> along = [&](std::size_t b, int depth) -> long long {
      long long placed = besides[b];
      if (depth == 0) return placed;
      onChain[b] = 1;
      for (const ContentReference& e : edges[b]) {
        if (setOf[e.block] != s + 1 || onChain[e.block] != 0) continue;
        // The work of a large set of many references is bounded: past it, the set costs the ceiling.
        placed = ++steps > kMostChainSteps
                     ? kCostCeiling
                     : CostSum(placed, CostProduct(e.copies, CostSum(1 + e.attributes, along(e.block, depth - 1))));
      }
      onChain[b] = 0;
      return placed;
    };
    for (const std::size_t b : set) {
      chain[b] = set.size() == 1 ? besides[b] : along(b, limits.nesting);
      if (again) r.chain = std::max(r.chain, chain[b]);
    }
    const long long metAgain =
        r.copies == 0 ? 0
                      : CostProduct(CostSum(limits.selfCopies - 1, r.copies), CostSum(1 + r.attributes, r.chain));
    for (const std::size_t b : set) tables.blocks[b].cost = CostSum(chain[b], metAgain);
  }
}

bool IsBlockReference(std::string_view type) { return KindOf(type).treatment == KindTreatment::Reference; }

bool WriteBlockReference(EntityReader& reader, DxfEntity& entity, const Placement& placement,
                         const PointProjection& projection, const DrawingTables& blocks, ReferenceWork& work,
                         ShapeOutput& out) {
  const std::size_t levels = static_cast<std::size_t>(kBlockNestingLimit) + 2;
  if (work.levels.size() < levels) work.levels.resize(levels);
  std::vector<DxfEntity>& group = work.levels[0];
  if (group.empty()) group.resize(1);
  std::swap(group[0], entity);
  std::size_t count = 1, memory = group[0].memory;
  if (group[0].type() == "INSERT" && AttributesFollow(group[0])) {
    while (reader.aheadKept && (reader.ahead.value == "ATTRIB" || reader.ahead.value == "SEQEND")) {
      if (group.size() == count) group.emplace_back();
      ReadEntity(reader, group[count]);
      CountEntity(group[count].type(), *out.points);
      const bool end = group[count].type() == "SEQEND";
      memory += group[count].memory;
      if (group[count].cut != EntityCut::Whole || memory > reader.limit) {
        // Too large to hold: what is read of it, and the rest as it comes, by the point rule.
        if (out.lineNumber->quick) {
          out.lineNumber->refused = true;  // a worker leaves it to the sequential pass
        } else {
          WriteLargeGroup(reader, group.data(), count, group[count], projection, out);
        }
        std::swap(group[0], entity);
        return !end;
      }
      ++count;
      if (end) break;
    }
  }
  const DxfEntity& last = group[count - 1];
  if (last.count > 0 && !last.pairs[last.count - 1].hasValue) {
    // Cut short by the end of the file: the point rule keeps its last code line.
    for (std::size_t k = 0; k < count; ++k) WriteByPointRule(group[k], placement, projection, out);
    std::swap(group[0], entity);
    return false;
  }
  work.chain.clear();
  work.selfCopies = 0;
  work.missing = work.large = work.selfInsert = work.largeArray = work.overBudget = false;
  work.handOver = &group[0];
  Drawing d{&projection, &blocks, &work, &out, OwnerOf(group[0])};
  DrawReference(d, group.data(), count, placement, 0, 1);
  if (work.missing) CountShapeWarning(ShapeWarning::MissingBlock, *out.summary);
  if (work.large) CountShapeWarning(ShapeWarning::LargeBlock, *out.summary);
  if (work.selfInsert) CountShapeWarning(ShapeWarning::SelfInsert, *out.summary);
  if (work.largeArray) CountShapeWarning(ShapeWarning::LargeArray, *out.summary);
  if (work.overBudget) CountShapeWarning(ShapeWarning::OverBudget, *out.summary);
  std::swap(group[0], entity);
  return false;
}

void AppendReferenceSummaryLines(const ShapeSummary& summary, std::vector<std::string>& lines) {
  const auto add = [&](ShapeWarning warning, std::string_view one, std::string_view many) {
    const long long n = summary.warnings[static_cast<std::size_t>(warning)];
    if (n == 0) return;
    lines.push_back("Attenzione: " + std::to_string(n) + " " + std::string(n == 1 ? one : many));
  };
  const std::string limit =
      std::to_string(kBlockMemoryLimit >> 20) + " MB, righe fino a " + std::to_string(kBlockLineLimit >> 10) + " KB";
  const std::string depth = std::to_string(kBlockNestingLimit);
  const std::string copies = std::to_string(kSelfInsertCopyLimit);
  add(ShapeWarning::MissingBlock,
      "INSERT o DIMENSION usa un blocco che non c'e' (anche dentro un altro blocco): copiato con solo i punti "
      "trasformati",
      "INSERT o DIMENSION usano blocchi che non ci sono (anche dentro altri blocchi): copiati con solo i punti "
      "trasformati");
  add(ShapeWarning::LargeBlock,
      "INSERT o DIMENSION usa un blocco oltre il limite di memoria dei blocchi (" + limit +
          "): copiato con solo i punti trasformati",
      "INSERT o DIMENSION usano blocchi oltre il limite di memoria dei blocchi (" + limit +
          "): copiati con solo i punti trasformati");
  add(ShapeWarning::SelfInsert,
      "INSERT usa un blocco che inserisce se stesso, o annidato oltre " + depth +
          " livelli: disegnato fino a " + depth + " livelli, con al piu' " + copies +
          " copie di un blocco dentro se stesso",
      "INSERT usano blocchi che inseriscono se stessi, o annidati oltre " + depth +
          " livelli: disegnati fino a " + depth + " livelli, con al piu' " + copies +
          " copie di un blocco dentro se stesso");
  add(ShapeWarning::LargeArray,
      "schiera (MINSERT, o schiere annidate) di oltre un milione di copie: disegnata solo la prima copia",
      "schiere (MINSERT, o schiere annidate) di oltre un milione di copie: disegnata solo la prima copia di "
      "ciascuna");
  const std::string placed =
      std::to_string(summary.referenceLimit > 0 ? summary.referenceLimit : kReferenceLimits.placed);
  add(ShapeWarning::OverBudget,
      "INSERT o DIMENSION oltre il limite di " + placed +
          " oggetti disegnati dai blocchi in tutto: copiato con solo i punti trasformati (--reference-limit=N alza "
          "il limite)",
      "INSERT o DIMENSION oltre il limite di " + placed +
          " oggetti disegnati dai blocchi in tutto: copiati con solo i punti trasformati (--reference-limit=N alza "
          "il limite)");
}
