// The bulge of a polyline's segment: the one rule by which a bulge becomes
// its circular arc, for LWPOLYLINEs and 2-D POLYLINEs, for the polyline
// paths of hatches, and for the measure of what is written.
#include <cmath>

#include "shapes/pass.h"

bool ArcOfBulge(Real x0, Real y0, Real x1, Real y1, Real bulge, BulgeArc& arc) {
  const Real cx = x1 - x0, cy = y1 - y0;
  if (!(std::fabs(bulge) > kStraightBulge) || (cx == 0.0L && cy == 0.0L)) return false;
  // A bulge of a billion or more bends the segment round a circle some
  // hundred million times its length across: no drawing's. It is drawn straight.
  if (!(std::fabs(bulge) < kLargestBulge)) return false;
  // The centre lies off the chord's midpoint along its left normal by
  // (length / 2) cot(theta / 2) = length (1 / b - b) / 4, theta = 4 atan b.
  const Real k = 0.25L * (1.0L / bulge - bulge);
  arc.centreX = x0 + 0.5L * cx - k * cy;
  arc.centreY = y0 + 0.5L * cy + k * cx;
  arc.ux = x0 - arc.centreX;
  arc.uy = y0 - arc.centreY;
  const Real turn = bulge > 0.0L ? 1.0L : -1.0L;
  arc.vx = -turn * arc.uy;
  arc.vy = turn * arc.ux;
  arc.sweep = 4.0L * std::atan(std::fabs(bulge));
  return true;
}
