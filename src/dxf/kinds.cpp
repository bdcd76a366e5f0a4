// The table of kinds, and its lookup by name: by the name's first letter,
// then among the few rows that start with it, since every entity of a
// drawing is looked up.
#include <array>
#include <string>

#include "dxf/dxf.h"

namespace {

using T = KindTreatment;
using F = KindFollowers;
using X = KindExtent;
using K = EntityKind;

constexpr KindRow kRows[] = {
    // name, kind, treatment, followers, extent, follower, unscaled, summary name
    // The kinds a mesh is made of first: they take the first slots of the lookup.
    {"LINE", K::Line, T::ByPointRule, F::None, X::Positions, false, false, "LINE"},
    {"POINT", K::Point, T::ByPointRule, F::None, X::Positions, false, false, "POINT"},
    {"3DFACE", K::Face, T::ByPointRule, F::None, X::Positions, false, false, "3DFACE"},
    {"VERTEX", K::Vertex, T::ByPointRule, F::None, X::Vertex, true, false, "VERTEX"},
    {"CIRCLE", K::Circle, T::Shape, F::None, X::Circle, false, true, "CIRCLE"},
    {"ARC", K::Arc, T::Shape, F::None, X::Circle, false, true, "ARC"},
    {"ELLIPSE", K::Ellipse, T::Shape, F::None, X::Ellipse, false, true, "ELLIPSE"},
    {"TEXT", K::Text, T::Shape, F::None, X::Positions, false, true, "TEXT"},
    {"ATTRIB", K::Attrib, T::Shape, F::None, X::Positions, true, true, "ATTRIB"},
    {"ATTDEF", K::Attdef, T::Shape, F::None, X::Positions, false, true, "ATTDEF"},
    {"MTEXT", K::Mtext, T::Shape, F::None, X::FirstPosition, false, true, "MTEXT"},
    {"SOLID", K::Solid, T::Shape, F::None, X::Positions, false, false, "SOLID"},
    {"TRACE", K::Trace, T::Shape, F::None, X::Positions, false, false, "TRACE"},
    {"LWPOLYLINE", K::Lwpolyline, T::Shape, F::None, X::LightPolyline, false, false, "LWPOLYLINE"},
    {"POLYLINE", K::Polyline, T::Shape, F::Vertices, X::Polyline, false, false, "POLYLINE 2-D"},
    {"SPLINE", K::Spline, T::Shape, F::None, X::Spline, false, false, "SPLINE"},
    {"IMAGE", K::Image, T::Shape, F::None, X::Image, false, false, "IMAGE"},
    {"WIPEOUT", K::Wipeout, T::Shape, F::None, X::Image, false, false, "WIPEOUT"},
    {"HATCH", K::Hatch, T::Shape, F::None, X::Hatch, false, false, "HATCH"},
    {"LEADER", K::Leader, T::Shape, F::None, X::Positions, false, false, "LEADER"},
    {"INSERT", K::Insert, T::Reference, F::Attributes, X::Positions, false, false, "INSERT"},
    {"DIMENSION", K::Dimension, T::Reference, F::None, X::Positions, false, true, "DIMENSION"},
    {"ARC_DIMENSION", K::Dimension, T::Reference, F::None, X::Positions, false, false, "DIMENSION"},
    {"LARGE_RADIAL_DIMENSION", K::Dimension, T::Reference, F::None, X::Positions, false, false, "DIMENSION"},
    {"XLINE", K::Xline, T::Shape, F::None, X::Nothing, false, false, "XLINE"},
    {"RAY", K::Ray, T::Shape, F::None, X::Nothing, false, false, "RAY"},
    {"MESH", K::Mesh, T::ByPointRule, F::None, X::Positions, false, false, "MESH"},
    {"SEQEND", K::Seqend, T::ByPointRule, F::None, X::Nothing, true, false, "SEQEND"},
    {"SHAPE", K::Shape, T::PointsOnly, F::None, X::Positions, false, true, "SHAPE"},
    {"ENDSEC", K::EndOfEntities, T::EndOfSection, F::None, X::Positions, false, false, "ENDSEC"},
    {"SECTION", K::EndOfEntities, T::EndOfSection, F::None, X::Positions, false, false, "SECTION"},
    {"EOF", K::EndOfEntities, T::EndOfSection, F::None, X::Positions, false, false, "EOF"},
};
constexpr std::size_t kRowCount = std::size(kRows);

constexpr KindRow kUnknown{"", K::Unknown, T::Copied, F::None, X::Positions, false, false, ""};

// The rows by a hash of a name's length and its first and last letters, in
// an open table: most lookups look at one slot and compare one name.
constexpr std::size_t kSlots = 128;  // a power of two, over three times the rows

constexpr std::size_t SlotOf(std::string_view name) {
  return (name.size() * 7 + static_cast<unsigned char>(name.front()) * 3 + static_cast<unsigned char>(name.back())) &
         (kSlots - 1);
}

constexpr std::array<std::uint8_t, kSlots> MakeSlots() {
  std::array<std::uint8_t, kSlots> slots{};  // a row's index + 1; 0 for an empty slot
  for (std::size_t i = 0; i < std::size(kRows); ++i) {
    std::size_t slot = SlotOf(kRows[i].name);
    while (slots[slot] != 0) slot = (slot + 1) & (kSlots - 1);
    slots[slot] = static_cast<std::uint8_t>(i + 1);
  }
  return slots;
}

constexpr std::array<std::uint8_t, kSlots> kSlotRows = MakeSlots();

static_assert(kRowCount < 256);

// The first letters of the kinds the point rule counts: inserts and the unscaled.
constexpr std::array<bool, 256> MakePointRuleLetters() {
  std::array<bool, 256> letters{};
  for (const KindRow& row : kRows) {
    if (row.unscaled || row.kind == K::Insert) letters[static_cast<unsigned char>(row.name[0])] = true;
  }
  return letters;
}
constexpr std::array<bool, 256> kPointRuleLetters = MakePointRuleLetters();

// Every kind but Unknown and Count has a row.
constexpr bool EveryKindHasARow() {
  for (std::size_t k = 0; k < static_cast<std::size_t>(K::Unknown); ++k) {
    bool found = false;
    for (const KindRow& row : kRows) found = found || static_cast<std::size_t>(row.kind) == k;
    if (!found) return false;
  }
  return true;
}
static_assert(EveryKindHasARow());

}  // namespace

const KindRow& KindOf(std::string_view type) {
  if (type.empty()) return kUnknown;
  for (std::size_t slot = SlotOf(type); kSlotRows[slot] != 0; slot = (slot + 1) & (kSlots - 1)) {
    const KindRow& row = kRows[kSlotRows[slot] - 1];
    if (row.name.size() != type.size()) continue;
    std::size_t i = 0;
    while (i < type.size() && row.name[i] == type[i]) ++i;  // names are short: no call to compare them
    if (i == type.size()) return row;
  }
  return kUnknown;
}

bool PointRuleCountsLetter(char first) { return kPointRuleLetters[static_cast<unsigned char>(first)]; }

std::string SummaryNamesOf(KindTreatment treatment) {
  std::string joined;
  for (const KindRow& row : kRows) {
    if (row.treatment != treatment || joined.find(row.summaryName) != std::string::npos) continue;
    if (!joined.empty()) joined.append(" o ");
    joined.append(row.summaryName);
  }
  return joined;
}

std::string_view SummaryNameOf(EntityKind kind) {
  for (const KindRow& row : kRows) {
    if (row.kind == kind) return row.summaryName;
  }
  return kUnknown.summaryName;
}
