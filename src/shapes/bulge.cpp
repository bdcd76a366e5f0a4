// The bulge of a polyline's segment: the one rule by which a bulge becomes
// its circular arc, for LWPOLYLINEs and 2-D POLYLINEs, for the polyline
// paths of hatches, and for the measure of what is written.
#include <cmath>

#include "shapes/pass.h"

bool ArcOfBulge(Real x0, Real y0, Real x1, Real y1, Real bulge, BulgeArc& arc) {
  const Real cx = x1 - x0, cy = y1 - y0;
  if (!BulgeBends(bulge) || (cx == 0.0L && cy == 0.0L)) return false;
  // The centre lies off the chord's midpoint along its left normal by
  // (length / 2) cot(theta / 2) = length (1 / b - b) / 4, theta = 4 atan b:
  // exact for a bulge of any size, where the cotangent of a turn near a whole
  // one is not.
  const Real k = 0.25L * (1.0L / bulge - bulge);
  arc.centreX = x0 + 0.5L * cx - k * cy;
  arc.centreY = y0 + 0.5L * cy + k * cx;
  arc.ux = x0 - arc.centreX;
  arc.uy = y0 - arc.centreY;
  const Real turn = bulge > 0.0L ? 1.0L : -1.0L;
  arc.vx = -turn * arc.uy;
  arc.vy = turn * arc.ux;
  arc.sweep = 4.0L * std::atan(std::fabs(bulge));
  // The arc's midpoint lies the sagitta, bulge x length / 2, off the chord's
  // midpoint on its right (a counter-clockwise arc bulges to the right of the way it runs).
  const Real rise = std::fabs(bulge) <= 1.0L ? 0.5L * bulge : 0.0L;
  arc.anchorX = x0 + 0.5L * cx + rise * cy;
  arc.anchorY = y0 + 0.5L * cy - rise * cx;
  return true;
}
