// Infinite lines on the sheet. Under the view a line is a line: an XLINE or
// a RAY becomes the one through the image of its base point, along the image
// of its direction at that point. Seen end on, it is that point.
#include <cmath>

#include "shapes/pass.h"

namespace {

// A direction whose image is shorter than this, relative to the linear part
// of the view, runs along the projection: the line is seen end on.
constexpr Real kEndOnDirection = 1e-12L;

// The line as it holds itself: a base point and a direction, in the world.
struct SourceLine {
  Point3 base, direction;
};

enum Field : std::size_t { kX, kY, kZ, kDx, kDy, kDz, kFieldCount };
constexpr FieldSpec kFields[kFieldCount] = {
    {10, 0.0L, true}, {20, 0.0L, true}, {30, 0.0L, false}, {11, 0.0L, true}, {21, 0.0L, true}, {31, 0.0L, false},
};

bool ReadLine(const DxfEntity& entity, ValueReading& reading, SourceLine& line) {
  Real v[kFieldCount];
  if (!ReadFields(entity, kFields, reading, v)) return false;
  line.base = Point3{v[kX], v[kY], v[kZ]};
  line.direction = Point3{v[kDx], v[kDy], v[kDz]};
  return true;
}

}  // namespace

bool WriteInfiniteLineShape(const DxfEntity& entity, const Placement& placement, const PointProjection& projection,
                            ShapeOutput& out) {
  SourceLine source;
  if (!ReadLine(entity, *out.lineNumber, source) || ValueMissing(out)) return false;
  SheetFrame frame;
  FindSheetFrame(projection, placement, source.base, frame);
  Real u, v;
  SheetVector(frame, source.direction, u, v);
  Real scale = 0.0L;
  for (const auto& row : frame.linear) scale += row[0] * row[0] + row[1] * row[1] + row[2] * row[2];
  const Real length = std::hypot(u, v);
  const bool markers = HasMarkers(entity);
  if (!(length > kEndOnDirection * std::sqrt(scale * Dot(source.direction, source.direction)))) {
    WriteCommonPairs(entity, "POINT", true, out);
    if (markers) WritePair(out, 100, "AcDbPoint");
    WriteSheetPosition(out, 0, frame.x, frame.y, frame.depth);
    WriteExtendedData(entity, out);
    return true;
  }
  const std::string_view type = entity.type();
  WriteCommonPairs(entity, type, true, out);
  if (markers) WritePair(out, 100, type == "RAY" ? "AcDbRay" : "AcDbXline");
  WriteSheetPosition(out, 0, frame.x, frame.y, frame.depth);
  WriteScaledReal(out, 11, u / length, 1.0L);
  WriteScaledReal(out, 21, v / length, 1.0L);
  WriteLiteralPair(out, 31, "0.0", 0.0L);
  WriteExtendedData(entity, out);
  return true;
}
