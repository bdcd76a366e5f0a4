// Infinite lines on the sheet. Under the view a line is a line: an XLINE or
// a RAY becomes the one through the image of its base point, along the image
// of its direction at that point. Seen end on, it is that point.
#include <cmath>

#include "shapes/pass.h"

namespace {

// A direction whose image is shorter than this, relative to the linear part
// of the view, runs along the projection: the line is seen end on.
constexpr Real kEndOnDirection = 1e-12L;

}  // namespace

bool WriteInfiniteLineShape(const DxfEntity& entity, const Placement& placement, const PointProjection& projection,
                            ShapeOutput& out) {
  const DxfPair* x = FindPair(entity, 10);
  const DxfPair* y = FindPair(entity, 20);
  const DxfPair* dx = FindPair(entity, 11);
  const DxfPair* dy = FindPair(entity, 21);
  if (x == nullptr || y == nullptr || dx == nullptr || dy == nullptr) return false;
  PassLine& line = *out.lineNumber;
  Point3 base, direction;
  base.x = PairValue(*x, line);
  base.y = PairValue(*y, line);
  base.z = OptionalValue(entity, 30, 0.0L, line);
  direction.x = PairValue(*dx, line);
  direction.y = PairValue(*dy, line);
  direction.z = OptionalValue(entity, 31, 0.0L, line);

  SheetFrame frame;
  FindSheetFrame(projection, placement, base, frame);
  Real u, v;
  SheetVector(frame, direction, u, v);
  Real scale = 0.0L;
  for (const auto& row : frame.linear) scale += row[0] * row[0] + row[1] * row[1] + row[2] * row[2];
  const Real length = std::hypot(u, v);
  const bool markers = HasMarkers(entity);
  if (!(length > kEndOnDirection * std::sqrt(scale * Dot(direction, direction)))) {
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
