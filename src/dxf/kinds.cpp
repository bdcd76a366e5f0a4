// The table of kinds, and its lookup by name: by the name's first letter,
// then among the few rows that start with it, since every entity of a
// drawing is looked up.
#include <algorithm>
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
    {"LINE", K::Line, T::ByPointRule, F::None, X::Positions, false, false, "LINE"},
    {"POINT", K::Point, T::ByPointRule, F::None, X::Positions, false, false, "POINT"},
    {"3DFACE", K::Face, T::ByPointRule, F::None, X::Positions, false, false, "3DFACE"},
    {"MESH", K::Mesh, T::ByPointRule, F::None, X::Positions, false, false, "MESH"},
    {"VERTEX", K::Vertex, T::ByPointRule, F::None, X::Vertex, true, false, "VERTEX"},
    {"SEQEND", K::Seqend, T::ByPointRule, F::None, X::Nothing, true, false, "SEQEND"},
    {"SHAPE", K::Shape, T::PointsOnly, F::None, X::Positions, false, true, "SHAPE"},
    {"ENDSEC", K::EndOfEntities, T::EndOfSection, F::None, X::Positions, false, false, "ENDSEC"},
    {"SECTION", K::EndOfEntities, T::EndOfSection, F::None, X::Positions, false, false, "SECTION"},
    {"EOF", K::EndOfEntities, T::EndOfSection, F::None, X::Positions, false, false, "EOF"},
};
constexpr std::size_t kRowCount = std::size(kRows);

constexpr KindRow kUnknown{"", K::Unknown, T::Copied, F::None, X::Positions, false, false, ""};

// The rows by their first letter: rows kByLetter[first[c]] up to kByLetter[first[c + 1]].
struct LetterIndex {
  std::array<std::uint8_t, kRowCount> rows{};
  std::array<std::uint8_t, 257> first{};
};

constexpr LetterIndex MakeLetterIndex() {
  LetterIndex index;
  for (std::size_t i = 0; i < kRowCount; ++i) index.rows[i] = static_cast<std::uint8_t>(i);
  const auto letter = [](std::uint8_t row) { return static_cast<unsigned char>(kRows[row].name[0]); };
  std::sort(index.rows.begin(), index.rows.end(),
            [&](std::uint8_t a, std::uint8_t b) { return letter(a) < letter(b) || (letter(a) == letter(b) && a < b); });
  std::size_t at = 0;
  for (std::size_t c = 0; c <= 256; ++c) {
    while (at < kRowCount && letter(index.rows[at]) < c) ++at;
    index.first[c] = static_cast<std::uint8_t>(at);
  }
  return index;
}

constexpr LetterIndex kByLetter = MakeLetterIndex();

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
  const unsigned char c = static_cast<unsigned char>(type[0]);
  for (std::size_t i = kByLetter.first[c]; i < kByLetter.first[c + 1]; ++i) {
    const KindRow& row = kRows[kByLetter.rows[i]];
    if (row.name == type) return row;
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
