// HATCH: its boundary paths read with a cursor over its pairs, drawn as one
// path of closed subpaths in its object coordinates at its elevation, filled
// even-odd as readers fill islands.
//
// The pairs, in their order: the elevation point (10, 20, 30), the
// extrusion, the pattern's name (2), the solid fill flag (70), the count of
// paths (91), then each path: its flags (92; 2: a polyline), a polyline's
// bulge flag (72), closed flag (73), vertex count (93) and vertices (10, 20,
// 42), or an edge path's edge count (93) and edges (72: 1 line, 2 arc,
// 3 elliptic arc, 4 spline), then its source objects (97, 330).
// Arc and elliptic edges run clockwise when their 73 is 0, with their angles
// stored as seen from the other side (360 - angle); an elliptic edge's angles
// are the directions of its ends, not its parameters.
#include <algorithm>
#include <cmath>

#include "picture/svg.h"

namespace {

struct Cursor {
  const DxfEntity& entity;
  std::size_t at;
  bool failed = false;
};

int CodeAt(const Cursor& c) { return c.at < c.entity.count ? c.entity.pairs[c.at].code : -1; }

// The value of the next pair, which must have this code.
Real Take(Cursor& c, int code) {
  Real value = 0.0L;
  if (CodeAt(c) != code || !PictureValue(c.entity.pairs[c.at], value)) {
    c.failed = true;
    return 0.0L;
  }
  ++c.at;
  return value;
}

// The value of the next pair when it has this code, else fallback.
Real TakeIf(Cursor& c, int code, Real fallback) { return CodeAt(c) == code ? Take(c, code) : fallback; }

std::size_t TakeCount(Cursor& c, int code) {
  const Real value = Take(c, code);
  if (!(value >= 0.0L) || value > 1e7L) {
    c.failed = true;
    return 0;
  }
  return static_cast<std::size_t>(value);
}

// A sweep in degrees from a0 to a1 counter-clockwise, in (0, 360].
Real Sweep(Real a0, Real a1) {
  Real sweep = std::fmod(a1 - a0, 360.0L);
  if (sweep <= 0.0L) sweep += 360.0L;
  return sweep;
}

void DrawPolylinePath(Cursor& c, const PictureMap& map, Real z, PicturePath& path) {
  const bool bulged = TakeIf(c, 72, 0.0L) != 0.0L;
  TakeIf(c, 73, 1.0L);
  const std::size_t count = TakeCount(c, 93);
  std::vector<Real> x, y, bulge;
  for (std::size_t i = 0; i < count && !c.failed; ++i) {
    x.push_back(Take(c, 10));
    y.push_back(Take(c, 20));
    bulge.push_back(bulged ? TakeIf(c, 42, 0.0L) : 0.0L);
  }
  if (c.failed || count == 0) return;
  Real px, py;
  MapPoint(map, Point3{x[0], y[0], z}, px, py);
  MoveTo(path, px, py);
  for (std::size_t i = 0; i < count; ++i) BulgeTo(path, map, x[i], y[i], x[(i + 1) % count], y[(i + 1) % count], bulge[i], z);
  ClosePath(path);
}

void DrawSplineEdge(Cursor& c, const PictureMap& map, Real z, PicturePath& path) {
  const int degree = static_cast<int>(std::clamp(PictureInteger(Take(c, 94), 0), 0LL, 64LL));
  const bool rational = Take(c, 73) != 0.0L;
  TakeIf(c, 74, 0.0L);
  const std::size_t knotCount = TakeCount(c, 95);
  const std::size_t controlCount = TakeCount(c, 96);
  std::vector<Real> knots, weights;
  std::vector<Point3> control, fit;
  for (std::size_t i = 0; i < knotCount && !c.failed; ++i) knots.push_back(Take(c, 40));
  for (std::size_t i = 0; i < controlCount && !c.failed; ++i) {
    const Real x = Take(c, 10);
    control.push_back(Point3{x, Take(c, 20), z});
    if (rational) weights.push_back(TakeIf(c, 42, 1.0L));
  }
  // Fit data (97, 11, 21, 12, 22, 13, 23) of newer drawings; a 97 followed by
  // anything else is the path's count of source objects.
  Point3 tangents[2];
  bool hasTangent[2] = {false, false};
  if (CodeAt(c) == 97 && c.at + 1 < c.entity.count) {
    const int next = c.entity.pairs[c.at + 1].code;
    if (next == 11 || next == 12 || next == 13 || next == 97) {
      const std::size_t fitCount = TakeCount(c, 97);
      for (std::size_t i = 0; i < fitCount && !c.failed; ++i) {
        const Real x = Take(c, 11);
        fit.push_back(Point3{x, Take(c, 21), z});
      }
      for (int k = 0; k < 2; ++k) {
        if (CodeAt(c) != 12 + k) continue;
        const Real x = Take(c, 12 + k);
        tangents[k] = Point3{x, Take(c, 22 + k), 0.0L};
        hasTangent[k] = true;
      }
    }
  }
  if (c.failed) return;
  const bool both = hasTangent[0] && hasTangent[1];
  PictureSpline spline;
  if (SplineOfPoints(map, degree, control, knots, weights, fit, both ? &tangents[0] : nullptr,
                     both ? &tangents[1] : nullptr, spline)) {
    SplineTo(path, spline, true);
  }
}

void DrawEdgePath(Cursor& c, const PictureMap& map, Real z, PicturePath& path) {
  const std::size_t count = TakeCount(c, 93);
  bool started = false;
  for (std::size_t i = 0; i < count && !c.failed; ++i) {
    const long long type = PictureInteger(Take(c, 72), 0);
    Real x0, y0;
    if (type == 1) {
      const Real ax = Take(c, 10), ay = Take(c, 20), bx = Take(c, 11), by = Take(c, 21);
      if (c.failed) return;
      MapPoint(map, Point3{ax, ay, z}, x0, y0);
      if (started) JoinTo(path, x0, y0);
      else MoveTo(path, x0, y0);
      MapPoint(map, Point3{bx, by, z}, x0, y0);
      LineTo(path, x0, y0);
    } else if (type == 2 || type == 3) {
      const Real cx = Take(c, 10), cy = Take(c, 20);
      Real mx = 0.0L, my = 0.0L, ratio = 1.0L, radius = 0.0L;
      if (type == 3) {
        mx = Take(c, 11);
        my = Take(c, 21);
        ratio = Take(c, 40);
      } else {
        radius = Take(c, 40);
      }
      const Real a0 = Take(c, 50), a1 = Take(c, 51);
      const bool ccw = TakeIf(c, 73, 1.0L) != 0.0L;
      if (c.failed) return;
      // Counter-clockwise from a0; clockwise from -a0, its angles seen from
      // the other side. An elliptic edge's angles are the directions of its
      // ends from its centre: their parameters are atan2(sin a / ratio, cos a).
      if (type == 3 && !(ratio > 0.0L)) return;
      const auto parameter = [&](Real degrees) {
        const Real a = degrees * kDegreesToRadians;
        return type == 3 ? std::atan2(std::sin(a) / ratio, std::cos(a)) : a;
      };
      const Real start = parameter(ccw ? a0 : -a0);
      const Real end = parameter(ccw ? a1 : -a1);
      Real sweep = std::fmod(ccw ? end - start : start - end, kTwoPi);
      if (sweep < 0.0L) sweep += kTwoPi;
      if (Sweep(a0, a1) >= 360.0L || sweep <= 1e-15L * kTwoPi) sweep = kTwoPi;  // equal angles: the whole curve
      const Point3 u = type == 3 ? Point3{mx, my, 0.0L} : Point3{radius, 0.0L, 0.0L};
      const Point3 v = type == 3 ? Point3{-ratio * my, ratio * mx, 0.0L} : Point3{0.0L, radius, 0.0L};
      Real px, py, ux, uy, vx, vy;
      MapPoint(map, Point3{cx, cy, z}, px, py);
      MapVector(map, u, ux, uy);
      MapVector(map, v, vx, vy);
      // Where the edges do not meet, a reader draws the counter-clockwise
      // arc from its start, backwards only when its end is where the path stands.
      const Real ccwStart = ccw ? start : start - sweep;
      const Real endX = px + ux * std::cos(ccwStart + sweep) + vx * std::sin(ccwStart + sweep);
      const Real endY = py + uy * std::cos(ccwStart + sweep) + vy * std::sin(ccwStart + sweep);
      const Real size = std::max({std::fabs(endX), std::fabs(endY), 1.0L});
      const bool backwards =
          started && std::fabs(path.x - endX) <= 1e-9L * size && std::fabs(path.y - endY) <= 1e-9L * size;
      if (backwards) ConicTo(path, px, py, ux, uy, vx, vy, ccwStart + sweep, -sweep, true);
      else ConicTo(path, px, py, ux, uy, vx, vy, ccwStart, sweep, started);
    } else if (type == 4) {
      const std::size_t before = path.d.size();
      DrawSplineEdge(c, map, z, path);
      if (path.d.size() == before) continue;
    } else {
      c.failed = true;
      return;
    }
    started = true;
  }
  if (started) ClosePath(path);
}

}  // namespace

void DrawHatch(SvgDocument& document, const DxfEntity& entity, const EntityPlace& place) {
  Cursor c{entity, 0};
  Point3 elevation;
  if (!PicturePointOf(entity, 0, elevation)) elevation = Point3{0.0L, 0.0L, 0.0L};
  const bool solid = PictureValueOr(entity, 70, 0.0L) == 1.0L;
  while (c.at < entity.count && entity.pairs[c.at].code != 91) ++c.at;
  const std::size_t paths = TakeCount(c, 91);
  PictureMap map;
  MapOfObject(place.placement, PictureExtrusionOf(entity), map);
  PicturePath path;
  for (std::size_t p = 0; p < paths && !c.failed; ++p) {
    const long long flags = PictureInteger(Take(c, 92), 0);
    if (c.failed) break;
    path.current = false;
    if ((flags & 2) != 0) DrawPolylinePath(c, map, elevation.z, path);
    else DrawEdgePath(c, map, elevation.z, path);
    const std::size_t sources = CodeAt(c) == 97 ? TakeCount(c, 97) : 0;
    for (std::size_t i = 0; i < sources && CodeAt(c) == 330; ++i) ++c.at;
  }
  if (path.d.empty()) return;
  ElementLook look;
  const std::size_t layer = LookOf(document, entity, place, look);
  AddPathElement(document, layer, look, path, Paint::Fill, solid ? 1.0L : kPatternOpacity);
}
