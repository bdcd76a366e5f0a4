// SOLID and TRACE on the sheet. Each is a plane quadrilateral (a triangle
// when its last two corners are one) given by its corners in its object
// coordinates. The view keeps straight lines straight, so the image is the
// quadrilateral of the corners' images: each corner goes from the object
// coordinates to the world and is written as the point rule writes a point,
// its depth as z, and one given in 2-D stays 2-D, as the point rule keeps it.
// - Its corners are its first point of each code 10 to 13, as the pair
//   module's point rule finds points; a corner it does not give is not
//   written: readers take the third for a missing fourth.
// - The thickness (39) is not written: the sheet entity has none to draw
//   (the summary tells it), nor the extrusion, the sheet's being the default.
#include "shapes/pass.h"

namespace {

constexpr int kCorners = 4;

// The quadrilateral as it holds itself, in its object coordinates.
struct SourceSolid {
  Point3 corners[kCorners];
  bool given[kCorners];
  bool threeD[kCorners];  // given with its z (30 + k)
  Point3 extrusion;
};

enum Field : std::size_t { kNx, kNy, kNz, kFieldCount };
constexpr FieldSpec kFields[kFieldCount] = {{210, 0.0L, false}, {220, 0.0L, false}, {230, 1.0L, false}};

void ReadSolid(const DxfEntity& entity, ValueReading& reading, SourceSolid& solid) {
  Real v[kFieldCount];
  ReadFields(entity, kFields, reading, v);
  solid.extrusion = Point3{v[kNx], v[kNy], v[kNz]};
  for (int k = 0; k < kCorners; ++k) solid.given[k] = solid.threeD[k] = false;
  const auto codeOf = [&](std::size_t j) { return j < entity.count && entity.pairs[j].hasValue ? entity.pairs[j].code : -1; };
  const OwnPart part = FindOwnPart(entity);
  for (std::size_t i = part.start; i < part.end; ++i) {
    if (!IsOwnPair(entity, part, i)) continue;
    const int k = PointOffsetOf(entity.pairs[i].code);
    const int pairs = PointPairsOf(entity.pairs[i].code, codeOf(i + 1), codeOf(i + 2));
    if (k >= kCorners || pairs == 0) continue;
    if (!solid.given[k]) {
      solid.corners[k].x = PairValue(entity.pairs[i], reading);
      solid.corners[k].y = PairValue(entity.pairs[i + 1], reading);
      solid.corners[k].z = pairs == 3 ? PairValue(entity.pairs[i + 2], reading) : 0.0L;
      solid.given[k] = true;
      solid.threeD[k] = pairs == 3;
    }
    i += static_cast<std::size_t>(pairs) - 1;
  }
}

// The quadrilateral on the sheet: its corners' positions and depths.
struct SheetSolid {
  Real x[kCorners], y[kCorners], depth[kCorners];
};

void MapSolid(const SourceSolid& solid, const Placement& placement, const PointProjection& projection,
              SheetSolid& sheet) {
  ObjectAxes axes;
  FindObjectAxes(solid.extrusion, axes);
  Placement objectPlacement;
  PlaceObjectAxes(axes, placement, objectPlacement);
  for (int k = 0; k < kCorners; ++k) {
    if (!solid.given[k]) continue;
    Point3 world;
    PlacePoint(objectPlacement, solid.corners[k], world);
    ProjectDrawingPoint(projection, world, solid.threeD[k], sheet.x[k], sheet.y[k], sheet.depth[k]);
  }
}

}  // namespace

bool WriteSolidShape(const DxfEntity& entity, const Placement& placement, const PointProjection& projection,
                     ShapeOutput& out) {
  SourceSolid solid;
  ReadSolid(entity, *out.lineNumber, solid);
  if (ValueMissing(out)) return false;
  SheetSolid sheet;
  MapSolid(solid, placement, projection, sheet);

  WriteCommonPairs(entity, entity.type(), true, out);
  const OwnPart part = FindOwnPart(entity);
  for (std::size_t i = part.start; i < part.end && part.markers; ++i) {
    if (entity.pairs[i].code == 100) WritePair(out, 100, entity.pairs[i].value);  // its subclass marker
  }
  for (int k = 0; k < kCorners; ++k) {
    if (!solid.given[k]) continue;
    if (solid.threeD[k]) {
      WriteSheetPosition(out, k, sheet.x[k], sheet.y[k], sheet.depth[k]);
    } else {
      WriteSheetCoordinate(out, 10 + k, sheet.x[k]);
      WriteSheetCoordinate(out, 20 + k, sheet.y[k]);
    }
    ++(solid.threeD[k] ? out.points->points3D : out.points->points2D);
  }
  WriteExtendedData(entity, out);
  return true;
}
