// Raster images and wipeouts on the sheet: the insertion point as a
// position, the sides of one pixel as the vectors the view makes of them;
// the size in pixels, the clipping boundary and the image's definition as
// they were.
#include <cmath>

#include "shapes/pass.h"

bool WriteImageShape(const DxfEntity& entity, const Placement& placement, const PointProjection& projection,
                     ShapeOutput& out) {
  const DxfPair* px = FindPair(entity, 10);
  const DxfPair* py = FindPair(entity, 20);
  const DxfPair* ux = FindPair(entity, 11);
  const DxfPair* vx = FindPair(entity, 12);
  if (px == nullptr || py == nullptr || ux == nullptr || vx == nullptr) return false;
  ValueReading& line = *out.lineNumber;
  const Point3 insertion{PairValue(*px, line), PairValue(*py, line), OptionalValue(entity, 30, 0.0L, line)};
  // The sides of one pixel, u along the rows, v up the columns.
  const Point3 u{PairValue(*ux, line), OptionalValue(entity, 21, 0.0L, line), OptionalValue(entity, 31, 0.0L, line)};
  const Point3 v{PairValue(*vx, line), OptionalValue(entity, 22, 0.0L, line), OptionalValue(entity, 32, 0.0L, line)};
  SheetFrame frame;
  FindSheetFrame(projection, placement, insertion, frame);
  const std::string type(entity.type());
  WriteCommonPairs(entity, type, true, out);
  const OwnPart part = FindOwnPart(entity);
  for (std::size_t i = part.start; i < part.end; ++i) {
    if (part.markers && entity.pairs[i].code == 100 && entity.pairs[i].hasValue) {
      WritePair(out, 100, entity.pairs[i].value);  // AcDbRasterImage, AcDbWipeout
      continue;
    }
    if (!IsOwnPair(entity, part, i)) continue;
    const DxfPair& pair = entity.pairs[i];
    switch (pair.code) {
      case 10:
        WriteSheetPosition(out, 0, frame.x, frame.y, frame.depth);
        continue;
      case 11:
      case 12: {
        Real a, b;
        SheetVector(frame, pair.code == 11 ? u : v, a, b);
        const Real size = std::hypot(a, b);
        WriteScaledReal(out, pair.code, a, size);
        WriteScaledReal(out, pair.code + 10, b, size);
        WritePair(out, pair.code + 20, "0.0");
        continue;
      }
      case 20: case 30: case 21: case 31: case 22: case 32:
        continue;
      default:  // the size in pixels (13, 23), the clipping boundary in pixels (14, 24), the image's definition
        WritePair(out, pair.code, pair.value);
    }
  }
  WriteExtendedData(entity, out);
  return true;
}
