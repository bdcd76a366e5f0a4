// Paths: lines, SVG arcs from conjugate diameters, and B-splines as Bezier
// curves, each measured by its extremes.
#include <algorithm>
#include <cmath>

#include "picture/svg.h"

namespace {

// Two points closer than this (relative to the larger coordinate) are one:
// a curve that starts where the path stands goes on without a line.
constexpr Real kSamePoint = 1e-12L;
// The points through which a flat conic's segment is drawn, per turn.
constexpr int kFlatConicPoints = 64;
// The least span of a conic's arc that is drawn (radians).
constexpr Real kLeastSpan = 1e-9L;
// A conic's arc beyond this span (radians) is drawn in two halves.
constexpr Real kHalvedSpan = 1.5L * kPi;
// Halvings of a span approximated by cubic curves, at most.
constexpr int kDeepestHalving = 12;

void AppendPoint(std::string& d, Real x, Real y) {
  AppendNumber(d, x);
  d += ' ';
  AppendNumber(d, y);
}

void Command(PicturePath& path, char command) {
  if (!path.d.empty()) path.d += ' ';
  path.d += command;
  path.d += ' ';
}

bool SamePoint(Real ax, Real ay, Real bx, Real by) {
  const Real size = std::max({std::fabs(ax), std::fabs(ay), std::fabs(bx), std::fabs(by), 1.0L});
  return std::fabs(ax - bx) <= kSamePoint * size && std::fabs(ay - by) <= kSamePoint * size;
}

// A curve's first point: on from the current point when connect, else a new subpath.
void StartCurve(PicturePath& path, Real x, Real y, bool connect) {
  if (connect && path.current) {
    if (!SamePoint(path.x, path.y, x, y)) LineTo(path, x, y);
    return;
  }
  MoveTo(path, x, y);
}

// The roots in (0, 1) of a t^2 + b t + c, each given to visit.
template <typename Visit>
void VisitUnitRoots(Real a, Real b, Real c, Visit visit) {
  const Real size = std::max({std::fabs(a), std::fabs(b), std::fabs(c)});
  if (!(size > 0.0L)) return;
  if (std::fabs(a) <= 1e-12L * size) {
    if (b != 0.0L) {
      const Real t = -c / b;
      if (t > 0.0L && t < 1.0L) visit(t);
    }
    return;
  }
  const Real discriminant = b * b - 4.0L * a * c;
  if (discriminant < 0.0L) return;
  const Real root = std::sqrt(discriminant);
  for (const Real t : {(-b - root) / (2.0L * a), (-b + root) / (2.0L * a)}) {
    if (t > 0.0L && t < 1.0L) visit(t);
  }
}

// True when the angle t lies on the sweep from start over span (either way).
bool OnSweep(Real t, Real start, Real span) {
  Real offset = std::fmod(span >= 0.0L ? t - start : start - t, kTwoPi);
  if (offset < 0.0L) offset += kTwoPi;
  return offset <= std::fabs(span);
}

void AddConicExtremes(PicturePath& path, Real cx, Real cy, Real ux, Real uy, Real vx, Real vy, Real start,
                      Real span) {
  // x(t) = cx + ux cos t + vx sin t is extreme where tan t = vx / ux; y likewise.
  for (const Real t0 : {std::atan2(vx, ux), std::atan2(vy, uy)}) {
    for (const Real t : {t0, t0 + kPi}) {
      if (OnSweep(t, start, span)) AddToBox(path.box, cx + ux * std::cos(t) + vx * std::sin(t),
                                            cy + uy * std::cos(t) + vy * std::sin(t));
    }
  }
}

// Homogeneous points of a plane curve: x w, y w, w.
struct Homogeneous {
  Real x, y, w;
};

Homogeneous Mix(const Homogeneous& a, const Homogeneous& b, Real s) {
  return Homogeneous{a.x + s * (b.x - a.x), a.y + s * (b.y - a.y), a.w + s * (b.w - a.w)};
}

// The blossom of the span [knots[k], knots[k + 1]) at the parameters t
// (degree of them): de Boor's algorithm with a parameter of its own at each
// level, which is knot insertion of those parameters.
Homogeneous SpanBlossom(const PictureSpline& s, const std::vector<Homogeneous>& points, std::size_t k,
                        const Real* t) {
  const std::size_t p = static_cast<std::size_t>(s.degree);
  std::vector<Homogeneous> d(points.begin() + static_cast<std::ptrdiff_t>(k - p),
                             points.begin() + static_cast<std::ptrdiff_t>(k + 1));
  for (std::size_t r = 1; r <= p; ++r) {
    for (std::size_t j = p; j >= r; --j) {
      const std::size_t i = k - p + j;
      const Real lower = s.knots[i];
      const Real upper = s.knots[i + p + 1 - r];  // above knots[k] >= lower: never the same
      d[j] = Mix(d[j - 1], d[j], (t[r - 1] - lower) / (upper - lower));
    }
  }
  return d[p];
}

// The point and derivative of a homogeneous Bezier curve at s, by de Casteljau.
void BezierPointAndTangent(const std::vector<Homogeneous>& b, Real s, Real& x, Real& y, Real& dx, Real& dy) {
  std::vector<Homogeneous> level = b;
  const std::size_t p = b.size() - 1;
  for (std::size_t r = 1; r < p; ++r) {
    for (std::size_t i = 0; i + r <= p; ++i) level[i] = Mix(level[i], level[i + 1], s);
  }
  const Homogeneous q0 = level[0], q1 = level[1];
  const Homogeneous point = Mix(q0, q1, s);
  const Real n = static_cast<Real>(p);
  const Homogeneous derivative{n * (q1.x - q0.x), n * (q1.y - q0.y), n * (q1.w - q0.w)};
  x = point.x / point.w;  // the weights are positive: so is every mix of them
  y = point.y / point.w;
  dx = (derivative.x - derivative.w * x) / point.w;
  dy = (derivative.y - derivative.w * y) / point.w;
}

// The piece [s0, s1] of a Bezier curve as cubic curves that keep its ends
// and tangents, halved until each lies within tolerance of it.
void ApproximateByCubics(PicturePath& path, const std::vector<Homogeneous>& b, Real s0, Real s1, Real tolerance,
                         int depth) {
  Real x0, y0, dx0, dy0, x1, y1, dx1, dy1;
  BezierPointAndTangent(b, s0, x0, y0, dx0, dy0);
  BezierPointAndTangent(b, s1, x1, y1, dx1, dy1);
  const Real h = (s1 - s0) / 3.0L;
  const Real c1x = x0 + h * dx0, c1y = y0 + h * dy0;
  const Real c2x = x1 - h * dx1, c2y = y1 - h * dy1;
  bool close = true;
  for (const Real f : {0.25L, 0.5L, 0.75L}) {
    Real x, y, dx, dy;
    BezierPointAndTangent(b, s0 + f * (s1 - s0), x, y, dx, dy);
    const Real g = 1.0L - f;
    const Real cx = g * g * g * x0 + 3.0L * g * g * f * c1x + 3.0L * g * f * f * c2x + f * f * f * x1;
    const Real cy = g * g * g * y0 + 3.0L * g * g * f * c1y + 3.0L * g * f * f * c2y + f * f * f * y1;
    if (std::hypot(cx - x, cy - y) > tolerance) close = false;
  }
  if (close || depth >= kDeepestHalving) {
    CubicTo(path, c1x, c1y, c2x, c2y, x1, y1);
    return;
  }
  const Real middle = 0.5L * (s0 + s1);
  ApproximateByCubics(path, b, s0, middle, tolerance, depth + 1);
  ApproximateByCubics(path, b, middle, s1, tolerance, depth + 1);
}

}  // namespace

void JoinTo(PicturePath& path, Real x, Real y) { StartCurve(path, x, y, true); }

void MoveTo(PicturePath& path, Real x, Real y) {
  Command(path, 'M');
  AppendPoint(path.d, x, y);
  AddToBox(path.box, x, y);
  path.x = x;
  path.y = y;
  path.current = true;
}

void LineTo(PicturePath& path, Real x, Real y) {
  Command(path, 'L');
  AppendPoint(path.d, x, y);
  AddToBox(path.box, x, y);
  path.x = x;
  path.y = y;
}

void ClosePath(PicturePath& path) {
  if (!path.current) return;
  path.d += " Z";
}

void QuadraticTo(PicturePath& path, Real x1, Real y1, Real x2, Real y2) {
  const Real x0 = path.x, y0 = path.y;
  Command(path, 'Q');
  AppendPoint(path.d, x1, y1);
  path.d += ' ';
  AppendPoint(path.d, x2, y2);
  AddToBox(path.box, x2, y2);
  const Real p[2][3] = {{x0, x1, x2}, {y0, y1, y2}};
  for (int axis = 0; axis < 2; ++axis) {
    const Real* q = p[axis];
    VisitUnitRoots(0.0L, 2.0L * (q[0] - 2.0L * q[1] + q[2]), 2.0L * (q[1] - q[0]), [&](Real t) {
      const Real g = 1.0L - t;
      AddToBox(path.box, g * g * x0 + 2.0L * g * t * x1 + t * t * x2, g * g * y0 + 2.0L * g * t * y1 + t * t * y2);
    });
  }
  path.x = x2;
  path.y = y2;
}

void CubicTo(PicturePath& path, Real x1, Real y1, Real x2, Real y2, Real x3, Real y3) {
  const Real x0 = path.x, y0 = path.y;
  Command(path, 'C');
  AppendPoint(path.d, x1, y1);
  path.d += ' ';
  AppendPoint(path.d, x2, y2);
  path.d += ' ';
  AppendPoint(path.d, x3, y3);
  AddToBox(path.box, x3, y3);
  const Real p[2][4] = {{x0, x1, x2, x3}, {y0, y1, y2, y3}};
  for (int axis = 0; axis < 2; ++axis) {
    const Real* q = p[axis];
    // B'(t) / 3 = a t^2 + b t + c.
    const Real a = q[3] - 3.0L * q[2] + 3.0L * q[1] - q[0];
    const Real b = 2.0L * (q[2] - 2.0L * q[1] + q[0]);
    const Real c = q[1] - q[0];
    VisitUnitRoots(a, b, c, [&](Real t) {
      const Real g = 1.0L - t;
      const Real w0 = g * g * g, w1 = 3.0L * g * g * t, w2 = 3.0L * g * t * t, w3 = t * t * t;
      AddToBox(path.box, w0 * x0 + w1 * x1 + w2 * x2 + w3 * x3, w0 * y0 + w1 * y1 + w2 * y2 + w3 * y3);
    });
  }
  path.x = x3;
  path.y = y3;
}

bool ConicTo(PicturePath& path, Real cx, Real cy, Real ux, Real uy, Real vx, Real vy, Real start, Real span,
             bool connect) {
  // No size, or no span to speak of (readers draw none below 1e-9 radians).
  if ((ux == 0.0L && uy == 0.0L && vx == 0.0L && vy == 0.0L) || !(std::fabs(span) >= kLeastSpan)) return false;
  const auto at = [&](Real t, Real& x, Real& y) {
    x = cx + ux * std::cos(t) + vx * std::sin(t);
    y = cy + uy * std::cos(t) + vy * std::sin(t);
  };
  Real x, y;
  at(start, x, y);
  StartCurve(path, x, y, connect);
  SheetEllipse axes;
  if (!EllipseOfConjugates(ux, uy, vx, vy, 0.0L, kTwoPi, axes)) {
    // Seen edge on: the points of the segment it covers, in their order.
    const int count = std::max(8, static_cast<int>(std::ceil(std::fabs(span) / kTwoPi * kFlatConicPoints)));
    for (int i = 1; i <= count; ++i) {
      at(start + span * static_cast<Real>(i) / static_cast<Real>(count), x, y);
      LineTo(path, x, y);
    }
    return true;
  }
  const Real rx = std::hypot(axes.majorX, axes.majorY);
  const Real ry = axes.ratio * rx;
  const Real rotation = std::atan2(axes.majorY, axes.majorX) * kRadiansToDegrees;
  // t runs towards v from u: the positive way of the picture's angles when u x v > 0.
  const bool sweep = (ux * vy - uy * vx > 0.0L) == (span >= 0.0L);
  // A whole turn, or nearly one, in two halves: an arc whose ends fall
  // together as written is no arc to a renderer.
  const bool whole = std::fabs(span) >= kTwoPi * (1.0L - 1e-12L);
  const int pieces = std::fabs(span) > kHalvedSpan ? 2 : 1;
  const Real piece = whole ? (span >= 0.0L ? kPi : -kPi) : span / static_cast<Real>(pieces);
  for (int i = 1; i <= pieces; ++i) {
    at(start + piece * static_cast<Real>(i), x, y);
    Command(path, 'A');
    AppendNumber(path.d, rx);
    path.d += ' ';
    AppendNumber(path.d, ry);
    path.d += ' ';
    AppendNumber(path.d, rotation);
    path.d += std::fabs(piece) > kPi ? " 1 " : " 0 ";
    path.d += sweep ? "1 " : "0 ";
    AppendPoint(path.d, x, y);
    AddToBox(path.box, x, y);
  }
  AddConicExtremes(path, cx, cy, ux, uy, vx, vy, start, whole ? kTwoPi : span);
  path.x = x;
  path.y = y;
  return true;
}

std::vector<Real> ClampedUniformKnots(int degree, std::size_t count) {
  std::vector<Real> knots;
  const std::size_t p = static_cast<std::size_t>(degree);
  const std::size_t spans = count > p ? count - p : 1;
  for (std::size_t i = 0; i <= p; ++i) knots.push_back(0.0L);
  for (std::size_t i = 1; i < spans; ++i) knots.push_back(static_cast<Real>(i));
  for (std::size_t i = 0; i <= p; ++i) knots.push_back(static_cast<Real>(spans));
  return knots;
}

bool IsDrawableSpline(const PictureSpline& s) {
  const std::size_t n = s.x.size();
  if (s.degree < 1 || s.y.size() != n || s.w.size() != n || n < static_cast<std::size_t>(s.degree) + 1) return false;
  if (s.knots.size() != n + static_cast<std::size_t>(s.degree) + 1) return false;
  for (std::size_t i = 1; i < s.knots.size(); ++i) {
    if (!(s.knots[i] >= s.knots[i - 1])) return false;
  }
  for (const Real w : s.w) {
    if (!(w > 0.0L)) return false;
  }
  return s.knots[static_cast<std::size_t>(s.degree)] < s.knots[n];
}

void SplineTo(PicturePath& path, const PictureSpline& s, bool connect) {
  if (!IsDrawableSpline(s)) return;
  const std::size_t n = s.x.size();
  const std::size_t p = static_cast<std::size_t>(s.degree);
  std::vector<Homogeneous> points(n);
  Real least[2] = {s.x[0], s.y[0]}, greatest[2] = {s.x[0], s.y[0]};
  for (std::size_t i = 0; i < n; ++i) {
    points[i] = Homogeneous{s.x[i] * s.w[i], s.y[i] * s.w[i], s.w[i]};
    least[0] = std::min(least[0], s.x[i]);
    least[1] = std::min(least[1], s.y[i]);
    greatest[0] = std::max(greatest[0], s.x[i]);
    greatest[1] = std::max(greatest[1], s.y[i]);
  }
  const Real tolerance =
      kSplineTolerance * std::max({greatest[0] - least[0], greatest[1] - least[1], kSamePoint});
  const bool exact = !s.rational && p <= 3;
  bool first = true;
  std::vector<Real> t(p);
  std::vector<Homogeneous> bezier(p + 1);
  for (std::size_t k = p; k < n; ++k) {
    const Real a = s.knots[k], b = s.knots[k + 1];
    if (!(a < b)) continue;
    // The Bezier points of the span: the blossom at a (p - m times) and b (m times).
    for (std::size_t m = 0; m <= p; ++m) {
      for (std::size_t r = 0; r < p; ++r) t[r] = r < p - m ? a : b;
      bezier[m] = SpanBlossom(s, points, k, t.data());
    }
    if (first) {
      StartCurve(path, bezier[0].x / bezier[0].w, bezier[0].y / bezier[0].w, connect);
      first = false;
    }
    const auto x = [&](std::size_t m) { return bezier[m].x / bezier[m].w; };
    const auto y = [&](std::size_t m) { return bezier[m].y / bezier[m].w; };
    if (exact && p == 1) {
      LineTo(path, x(1), y(1));
    } else if (exact && p == 2) {
      QuadraticTo(path, x(1), y(1), x(2), y(2));
    } else if (exact && p == 3) {
      CubicTo(path, x(1), y(1), x(2), y(2), x(3), y(3));
    } else {
      ApproximateByCubics(path, bezier, 0.0L, 1.0L, tolerance, 0);
    }
  }
}
