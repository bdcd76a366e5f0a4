// Raster images and wipeouts on the sheet: the insertion point as a
// position, the sides of one pixel as the vectors the view makes of them;
// the size in pixels, the clipping boundary (in pixels) and the image's
// definition as they were.
// - The image is read once into a record of its own values (SourceImage),
//   mapped to the sheet (SheetImage), then written in the order of its own
//   pairs: every value is read before the first line of its entity is written.
#include <cmath>

#include "shapes/pass.h"

namespace {

// The image as it holds itself, in its local world: its insertion point and
// the sides of one pixel, u along its rows, v up its columns.
struct SourceImage {
  Point3 insertion, u, v;
};

enum Field : std::size_t { kX, kY, kZ, kUx, kUy, kUz, kVx, kVy, kVz, kFieldCount };
constexpr FieldSpec kFields[kFieldCount] = {
    {10, 0.0L, true}, {20, 0.0L, true},  {30, 0.0L, false}, {11, 0.0L, true},  {21, 0.0L, false},
    {31, 0.0L, false}, {12, 0.0L, true}, {22, 0.0L, false}, {32, 0.0L, false},
};

// The image from its pairs; false, with nothing read, when it lacks a code it needs.
bool ReadImage(const DxfEntity& entity, ValueReading& reading, SourceImage& image) {
  Real v[kFieldCount];
  if (!ReadFields(entity, kFields, reading, v)) return false;
  image.insertion = Point3{v[kX], v[kY], v[kZ]};
  image.u = Point3{v[kUx], v[kUy], v[kUz]};
  image.v = Point3{v[kVx], v[kVy], v[kVz]};
  return true;
}

// A side of a pixel on the sheet, and its length: the size its components are written to.
struct SheetSide {
  Real x, y, size;
};

// The image on the sheet: the image of its insertion point, and of its pixel's sides.
struct SheetImage {
  Real x, y, depth;
  SheetSide u, v;
};

void MapImage(const SourceImage& source, const Placement& placement, const PointProjection& projection,
              SheetImage& sheet) {
  SheetFrame frame;
  FindSheetFrame(projection, placement, source.insertion, frame);
  sheet.x = frame.x;
  sheet.y = frame.y;
  sheet.depth = frame.depth;
  SheetVector(frame, source.u, sheet.u.x, sheet.u.y);
  SheetVector(frame, source.v, sheet.v.x, sheet.v.y);
  sheet.u.size = std::hypot(sheet.u.x, sheet.u.y);
  sheet.v.size = std::hypot(sheet.v.x, sheet.v.y);
}

void WriteSheetImage(const DxfEntity& entity, const SheetImage& sheet, ShapeOutput& out) {
  WriteCommonPairs(entity, entity.type(), true, out);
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
        WriteSheetPosition(out, 0, sheet.x, sheet.y, sheet.depth);
        continue;
      case 11:
      case 12: {
        const SheetSide& side = pair.code == 11 ? sheet.u : sheet.v;
        WriteScaledReal(out, pair.code, side.x, side.size);
        WriteScaledReal(out, pair.code + 10, side.y, side.size);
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
}

}  // namespace

bool WriteImageShape(const DxfEntity& entity, const Placement& placement, const PointProjection& projection,
                     ShapeOutput& out) {
  SourceImage source;
  if (!ReadImage(entity, *out.lineNumber, source) || ValueMissing(out)) return false;
  SheetImage sheet;
  MapImage(source, placement, projection, sheet);
  WriteSheetImage(entity, sheet, out);
  return true;
}
