// The writing of the shapes pass: pairs, positions, new values, the common
// pairs of a converted entity, and the point rule over an entity's pairs.
#include <cmath>

#include "shapes/pass.h"

namespace {

void WriteLine(TextChannel& output, std::string_view line) {
  WriteText(output, line);
  EndLine(output);
}

void WriteCode(TextChannel& output, int code) {
  // The codes of a drawing, right-aligned in 3 characters as WriteInteger aligns them, in one piece.
  if (code >= 0 && code < 1000) {
    const char text[3] = {code >= 100 ? static_cast<char>('0' + code / 100) : ' ',
                          code >= 10 ? static_cast<char>('0' + code / 10 % 10) : ' ', static_cast<char>('0' + code % 10)};
    WriteText(output, std::string_view(text, 3));
  } else {
    WriteInteger(output, code, 3);
  }
  EndLine(output);
}

// A pair copied as it was read, measured as written.
void MeasureCopiedLine(ShapeOutput& out, const DxfPair& pair) {
  if (out.measure == nullptr) return;
  if (pair.code == 0) {
    MeasureEntityStart(*out.measure, pair.value);
  } else if (PairCounts(*out.measure, pair.code)) {
    MeasureCopiedPair(*out.measure, pair.code, pair.value);
  }
}

}  // namespace

void WritePair(ShapeOutput& out, int code, std::string_view text) {
  WriteCode(*out.output, code);
  WriteLine(*out.output, text);
  if (out.measure == nullptr) return;
  if (code == 0) {
    MeasureEntityStart(*out.measure, text);
  } else if (PairCounts(*out.measure, code)) {
    MeasureCopiedPair(*out.measure, code, text);
  }
}

void WriteIntegerPair(ShapeOutput& out, int code, long long value) {
  WriteCode(*out.output, code);
  WriteInteger(*out.output, value, 6);
  EndLine(*out.output);
  if (out.measure != nullptr && PairCounts(*out.measure, code)) MeasureNewPair(*out.measure, code, static_cast<Real>(value));
}

void WriteScaledReal(ShapeOutput& out, int code, Real value, Real size) {
  // 16 significant digits of size: decimals 15 - floor(log10 size), at least 6.
  // The decimal exponent from the binary one, put right by one comparison
  // with a power of ten: a logarithm per value would cost more than the text.
  int decimals = 6;
  if (std::isfinite(size) && size > 0.0L) {
    // floor(b log10 2) in integers, exact for |b| up to 400, beyond which the
    // decimals are at their bounds either way: a floor of a Real would set the
    // rounding control twice per value.
    int binary = std::ilogb(size);
    binary = binary < -400 ? -400 : binary > 400 ? 400 : binary;
    int exponent = (binary * 1233) >> 12;
    Real power = 1.0L;
    for (int i = 0; i < (exponent < 0 ? -exponent : exponent) && i < 60; ++i) power *= 10.0L;
    if (exponent < 0) power = 1.0L / power;
    if (size >= 10.0L * power) ++exponent;
    decimals = 15 - exponent;
    if (decimals < 6) decimals = 6;
    if (decimals > 40) decimals = 40;
  }
  WriteCode(*out.output, code);
  WriteFixed(*out.output, value, 1, decimals);
  EndLine(*out.output);
  if (out.measure != nullptr && PairCounts(*out.measure, code)) MeasureNewPair(*out.measure, code, value);
}

void WriteLiteralPair(ShapeOutput& out, int code, std::string_view text, Real value) {
  WriteCode(*out.output, code);
  WriteLine(*out.output, text);
  if (out.measure != nullptr && PairCounts(*out.measure, code)) MeasureNewPair(*out.measure, code, value);
}

void WriteSheetCoordinate(ShapeOutput& out, int code, Real value) {
  WriteCode(*out.output, code);
  WriteFixed(*out.output, value, 7, 6);
  EndLine(*out.output);
  if (out.measure != nullptr) MeasureSheetCoordinate(*out.measure, code, value);
}

void WriteSheetPosition(ShapeOutput& out, int k, Real x, Real y, Real depth) {
  TextChannel& output = *out.output;
  const Real values[3] = {x, y, depth};
  for (int axis = 0; axis < 3; ++axis) {
    WriteCode(output, 10 * (axis + 1) + k);
    WriteFixed(output, values[axis], 7, 6);
    EndLine(output);
  }
  if (out.measure != nullptr) MeasureSheetPosition(*out.measure, k, x, y, depth);
}

void WriteSheetExtrusion(ShapeOutput& out) {
  WriteLiteralPair(out, 210, "0.0", 0.0L);
  WriteLiteralPair(out, 220, "0.0", 0.0L);
  WriteLiteralPair(out, 230, "1.0", 1.0L);
}


std::size_t WriteCommonPairs(const DxfEntity& entity, std::string_view type, bool handle, ShapeOutput& out) {
  WritePair(out, 0, type);
  const bool markers = HasMarkers(entity);
  bool inGroup = false;  // inside a 102 group: "{NAME" up to "}"
  bool layered = false;  // the layer written
  std::size_t i = entity.count > 0 && entity.pairs[0].code == 0 ? 1 : 0;
  for (; i < entity.count; ++i) {
    const DxfPair& pair = entity.pairs[i];
    if (!pair.hasValue) break;
    // With markers the part ends at the entity's own marker; without, the common codes are taken wherever they are.
    if (markers && StartsOwnPart(pair)) break;
    if (pair.code == 102) inGroup = OpensApplicationGroup(pair);
    const bool group = inGroup || pair.code == 102;
    if (!group && !IsCommonCode(pair.code)) continue;  // proxy graphics, thickness, the entity's own codes
    // An entity beyond the first has no handle, and owns no dictionary nor reactors of its own.
    if (!handle && (pair.code == 5 || pair.code == 360 || group)) continue;
    if (!out.layerPrefix.empty() && (pair.code == 8 || pair.code == 6)) {
      if (pair.code == 8) WritePair(out, 8, std::string(out.layerPrefix) + pair.value);
      layered = layered || pair.code == 8;
      continue;
    }
    WritePair(out, pair.code, pair.value);
  }
  if (!out.layerPrefix.empty() && !layered) WritePair(out, 8, std::string(out.layerPrefix) + "0");
  return i;
}

void WriteExtendedData(const DxfEntity& entity, ShapeOutput& out) {
  bool extended = false;
  for (std::size_t i = 0; i < entity.count; ++i) {
    const DxfPair& pair = entity.pairs[i];
    if (!pair.hasValue) break;
    if (StartsExtendedData(pair)) extended = true;
    if (extended && pair.code >= 1000) WritePair(out, pair.code, pair.value);
  }
}

void WriteUnchanged(const DxfEntity& entity, ShapeOutput& out) { WritePairsUnchanged(entity, 0, entity.count, out); }

void WritePairsUnchanged(const DxfEntity& entity, std::size_t first, std::size_t end, ShapeOutput& out) {
  for (std::size_t i = first; i < end; ++i) {
    const DxfPair& pair = entity.pairs[i];
    WriteLine(*out.output, pair.codeLine);
    if (!pair.hasValue) continue;
    WriteLine(*out.output, pair.value);
    MeasureCopiedLine(out, pair);
  }
}

namespace {

// The point rule over the pairs [first, end) of an entity.
void WritePointsOfPairs(const DxfEntity& entity, std::size_t first, std::size_t end, const Placement& placement,
                        const PointProjection& projection, ShapeOutput& out) {
  TextChannel& output = *out.output;
  PointSummary& summary = *out.points;
  // The code of pair j as the point rule takes it: -1 past the pairs, and
  // for a pair without its value line unless cut counts (a point cut short by the end of the file).
  const auto codeOf = [&](std::size_t j, bool cut) {
    return j < end && (cut || entity.pairs[j].hasValue) ? entity.pairs[j].code : -1;
  };
  std::size_t i = first;
  while (i < end) {
    const DxfPair& pair = entity.pairs[i];
    WriteLine(output, pair.codeLine);
    if (!pair.hasValue) {
      if (PointOffsetOf(pair.code) >= 0) summary.endedInsidePoint = true;
      break;
    }
    const int pairs = PointPairsOf(pair.code, codeOf(i + 1, false), codeOf(i + 2, false));
    if (pairs == 0) {
      if (PointPairsOf(pair.code, codeOf(i + 1, true), -1) != 0) summary.endedInsidePoint = true;
      WriteLine(output, pair.value);
      MeasureCopiedLine(out, pair);
      ++i;
      continue;
    }
    const bool threeD = pairs == 3;
    if (!threeD && PointPairsOf(pair.code, codeOf(i + 1, false), codeOf(i + 2, true)) == 3) {
      summary.endedInsidePoint = true;  // a z code line with no value after it
    }
    const DxfPair& yPair = entity.pairs[i + 1];
    // The point rule reads its values strictly: one that is no number stops, as without --shapes.
    ValueReading strict = *out.lineNumber;
    strict.lenient = false;
    Point3 p;
    p.x = PairValue(pair, strict);
    p.y = PairValue(yPair, strict);
    p.z = threeD ? PairValue(entity.pairs[i + 2], strict) : 0.0L;
    out.lineNumber->refused = out.lineNumber->refused || strict.refused;
    Point3 world;
    PlacePoint(placement, p, world);
    Real x, y, depth;
    ProjectDrawingPoint(projection, world, threeD, x, y, depth);
    WriteFixed(output, x, 7, 6);
    EndLine(output);
    WriteLine(output, yPair.codeLine);
    WriteFixed(output, y, 7, 6);
    EndLine(output);
    if (threeD) {
      WriteLine(output, entity.pairs[i + 2].codeLine);
      WriteFixed(output, depth, 7, 6);
      EndLine(output);
    }
    if (out.measure != nullptr) {
      MeasureSheetCoordinate(*out.measure, pair.code, x);
      MeasureSheetCoordinate(*out.measure, yPair.code, y);
      if (threeD) MeasureSheetCoordinate(*out.measure, entity.pairs[i + 2].code, depth);
    }
    ++(threeD ? summary.points3D : summary.points2D);
    i += static_cast<std::size_t>(pairs);
  }
}

}  // namespace

void WriteByPointRule(const DxfEntity& entity, const Placement& placement, const PointProjection& projection,
                      ShapeOutput& out) {
  WritePointsOfPairs(entity, 0, entity.count, placement, projection, out);
}

void WritePairsByPointRule(const DxfEntity& entity, std::size_t first, std::size_t end, const Placement& placement,
                           const PointProjection& projection, ShapeOutput& out) {
  WritePointsOfPairs(entity, first, end, placement, projection, out);
}

void WriteGroupByItsPositions(const DxfEntity* group, std::size_t count, const Placement& placement,
                              const PointProjection& projection, ShapeOutput& out) {
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t first = k == 0 && group[0].count > 0 && group[0].pairs[0].code == 0 ? 1 : 0;
    WritePairsUnchanged(group[k], 0, first, out);
    if (first == 1 && out.measure != nullptr) out.measure->kind = KindExtent::Positions;
    WritePointsOfPairs(group[k], first, group[k].count, placement, projection, out);
  }
}

void CountThickness(const DxfEntity& entity, ShapeOutput& out) {
  // Read without a stop: the thickness is only told, never drawn.
  const DxfPair* pair = FindPair(entity, 39);
  Real value = 0.0L;
  if (pair != nullptr && (!QuietValue(pair->value, value) || value != 0.0L)) {
    CountShapeWarning(ShapeWarning::Thickness, *out.summary);
  }
}
