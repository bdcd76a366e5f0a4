// Circles, arcs and ellipses on the sheet: each the image of a pair of
// conjugate diameters, turned into its principal axes; the linear part of
// the view at its centre gives them, or the exact image where that is off.
#include <cmath>

#include "shapes/pass.h"

namespace {

// The image c + cos t u + sin t v, t over the arc, of a curve the view shows
// edge on: the segment it covers on the line through c along its longer image.
void WriteFlattenedConic(const DxfEntity& entity, bool handle, Real cx, Real cy, Real depth, Real ux, Real uy,
                         Real vx, Real vy, Real start, Real end, ShapeOutput& out) {
  Real dx = ux, dy = uy;
  if (vx * vx + vy * vy > dx * dx + dy * dy) {
    dx = vx;
    dy = vy;
  }
  const Real length = std::sqrt(dx * dx + dy * dy);
  Real low = 0.0L, high = 0.0L;
  if (length > 0.0L) {
    dx /= length;
    dy /= length;
    // Along the line the curve is R cos(t - phi): its ends and its turning points within the arc.
    const Real p = ux * dx + uy * dy;
    const Real q = vx * dx + vy * dy;
    const Real phi = std::atan2(q, p);
    const Real r = std::sqrt(p * p + q * q);
    Real span = std::fmod(end - start, kTwoPi);
    if (span < 0.0L) span += kTwoPi;
    if (SpansWholeTurn(start, end)) span = kTwoPi;
    low = high = r * std::cos(start - phi);
    const Real last = r * std::cos(start + span - phi);
    low = std::fmin(low, last);
    high = std::fmax(high, last);
    for (int turn = 0; turn < 4; ++turn) {
      Real t = phi + turn * kPi;
      t = start + std::fmod(std::fmod(t - start, kTwoPi) + kTwoPi, kTwoPi);
      if (t <= start + span) {
        const Real value = r * std::cos(t - phi);
        low = std::fmin(low, value);
        high = std::fmax(high, value);
      }
    }
  }
  WriteCommonPairs(entity, "LINE", handle, out);
  if (HasMarkers(entity)) WritePair(out, 100, "AcDbLine");
  WriteSheetPosition(out, 0, cx + low * dx, cy + low * dy, depth);
  WriteSheetPosition(out, 1, cx + high * dx, cy + high * dy, depth);
  if (handle) WriteExtendedData(entity, out);
}

}  // namespace

void WriteSheetConic(const DxfEntity& entity, bool handle, Real cx, Real cy, Real depth, Real ux, Real uy, Real vx,
                     Real vy, Real start, Real end, ShapeOutput& out) {
  SheetEllipse ellipse;
  if (!EllipseOfConjugates(ux, uy, vx, vy, start, end, ellipse)) {
    WriteFlattenedConic(entity, handle, cx, cy, depth, ux, uy, vx, vy, start, end, out);
    return;
  }
  WriteCommonPairs(entity, "ELLIPSE", handle, out);
  if (HasMarkers(entity)) WritePair(out, 100, "AcDbEllipse");
  WriteSheetPosition(out, 0, cx, cy, depth);
  const Real major = std::hypot(ellipse.majorX, ellipse.majorY);
  WriteScaledReal(out, 11, ellipse.majorX, major);
  WriteScaledReal(out, 21, ellipse.majorY, major);
  WriteLiteralPair(out, 31, "0.0", 0.0L);
  WriteSheetExtrusion(out);
  WriteScaledReal(out, 40, ellipse.ratio, 1.0L);
  WriteScaledReal(out, 41, ellipse.start, kTwoPi);
  WriteScaledReal(out, 42, ellipse.end, kTwoPi);
  if (handle) WriteExtendedData(entity, out);
}

namespace {

// The world conic centre + cos t u + sin t v of local vectors placed by placement.
WorldConic PlaceConic(const Placement& placement, const Point3& centre, const Point3& u, const Point3& v) {
  WorldConic world;
  PlacePoint(placement, centre, world.centre);
  PlaceVector(placement, u, world.u);
  PlaceVector(placement, v, world.v);
  return world;
}

// The conic drawn with the linear part of the view at its centre, or its
// exact image where that one is off, written as an ELLIPSE at the depth of
// its centre.
void WriteImageOfConic(const DxfEntity& entity, const PointProjection& projection, const WorldConic& original,
                       const SheetFrame& frame, const Point3& u, const Point3& v, Real start, Real end,
                       ShapeOutput& out) {
  SheetConic drawn{frame.x, frame.y, 0.0L, 0.0L, 0.0L, 0.0L, start, end};
  SheetVector(frame, u, drawn.ux, drawn.uy);
  SheetVector(frame, v, drawn.vx, drawn.vy);
  TakeExactConicWhereOff(projection, original, drawn);
  if (out.hidden != nullptr) {
    WriteHiddenConic(entity, original, drawn, frame.depth, out);
    return;
  }
  WriteSheetConic(entity, true, drawn.cx, drawn.cy, frame.depth, drawn.ux, drawn.uy, drawn.vx, drawn.vy, drawn.start,
                  drawn.end, out);
}

}  // namespace

bool WriteCircleShape(const DxfEntity& entity, const Placement& placement, const PointProjection& projection,
                      ShapeOutput& out) {
  const bool arc = entity.type() == "ARC";
  const DxfPair* cx = FindPair(entity, 10);
  const DxfPair* cy = FindPair(entity, 20);
  const DxfPair* radiusPair = FindPair(entity, 40);
  if (cx == nullptr || cy == nullptr || radiusPair == nullptr) return false;
  if (arc && (FindPair(entity, 50) == nullptr || FindPair(entity, 51) == nullptr)) return false;
  ValueReading& line = *out.lineNumber;
  Point3 centre;
  centre.x = PairValue(*cx, line);
  centre.y = PairValue(*cy, line);
  centre.z = OptionalValue(entity, 30, 0.0L, line);
  const Real radius = std::fabs(PairValue(*radiusPair, line));
  Real start = 0.0L, end = kTwoPi;
  if (arc) {
    start = OptionalValue(entity, 50, 0.0L, line) * kDegreesToRadians;
    end = OptionalValue(entity, 51, 0.0L, line) * kDegreesToRadians;
  }
  const Point3 extrusion = ExtrusionOf(entity, line);
  if (ValueMissing(out)) return false;
  ObjectAxes axes;
  FindObjectAxes(extrusion, axes);

  // In its object coordinates the curve is centre + cos t (r, 0, 0) + sin t (0, r, 0).
  Placement objectPlacement;
  PlaceObjectAxes(axes, placement, objectPlacement);
  SheetFrame frame;
  FindSheetFrame(projection, objectPlacement, centre, frame);
  const Point3 u{radius, 0.0L, 0.0L}, v{0.0L, radius, 0.0L};
  if (IsWholeTurn(start, end)) end = start + kTwoPi;  // the whole curve, from here on exactly a turn
  WriteImageOfConic(entity, projection, PlaceConic(objectPlacement, centre, u, v), frame, u, v, start, end, out);
  return true;
}

bool WriteEllipseShape(const DxfEntity& entity, const Placement& placement, const PointProjection& projection,
                       ShapeOutput& out) {
  const DxfPair* cx = FindPair(entity, 10);
  const DxfPair* cy = FindPair(entity, 20);
  const DxfPair* mx = FindPair(entity, 11);
  const DxfPair* my = FindPair(entity, 21);
  const DxfPair* ratioPair = FindPair(entity, 40);
  if (cx == nullptr || cy == nullptr || mx == nullptr || my == nullptr || ratioPair == nullptr) return false;
  ValueReading& line = *out.lineNumber;
  Point3 centre, major;
  centre.x = PairValue(*cx, line);
  centre.y = PairValue(*cy, line);
  centre.z = OptionalValue(entity, 30, 0.0L, line);
  major.x = PairValue(*mx, line);
  major.y = PairValue(*my, line);
  major.z = OptionalValue(entity, 31, 0.0L, line);
  const Real ratio = PairValue(*ratioPair, line);
  const Real start = OptionalValue(entity, 41, 0.0L, line);
  Real end = OptionalValue(entity, 42, kTwoPi, line);
  if (IsWholeTurn(start, end)) end = start + kTwoPi;  // the whole curve, from here on exactly a turn
  const Point3 n = ExtrusionOf(entity, line);
  if (ValueMissing(out)) return false;

  // The minor semi-axis: ratio |major| along n x major, as readers take it.
  Point3 minor{n.y * major.z - n.z * major.y, n.z * major.x - n.x * major.z, n.x * major.y - n.y * major.x};
  const Real cross = std::sqrt(minor.x * minor.x + minor.y * minor.y + minor.z * minor.z);
  const Real length = std::sqrt(major.x * major.x + major.y * major.y + major.z * major.z);
  const Real scale = cross > 0.0L ? ratio * length / cross : 0.0L;
  minor = Point3{minor.x * scale, minor.y * scale, minor.z * scale};

  SheetFrame frame;
  FindSheetFrame(projection, placement, centre, frame);
  WriteImageOfConic(entity, projection, PlaceConic(placement, centre, major, minor), frame, major, minor, start, end,
                    out);
  return true;
}
