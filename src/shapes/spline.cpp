// SPLINE on the sheet: read into the record of its own values, its control
// points mapped as positions in the sheet plane (at the depth of the first),
// its tangents as vectors, its degree, knots and weights as they are. A curve
// given by fit points alone is first turned into its control points, since a
// curve through the moved fit points is another curve: by the construction
// that readers use for such a curve (a cubic through the fit points,
// chord-length parameters, "natural" knots, end tangents given or estimated
// from five points), in time linear in the number of fit points.
#include <cmath>
#include <vector>

#include "shapes/pass.h"

namespace {

Point3 Minus(const Point3& a, const Point3& b) { return Point3{a.x - b.x, a.y - b.y, a.z - b.z}; }
Point3 Scaled(const Point3& a, Real s) { return Point3{a.x * s, a.y * s, a.z * s}; }
Point3 Sum(const Point3& a, const Point3& b) { return Point3{a.x + b.x, a.y + b.y, a.z + b.z}; }
Real Length(const Point3& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

// The tangent directions at the fit points by five-point interpolation
// (Akima): the differences q, extended by two at either end, mixed by the
// areas of their neighbours' pairs.
std::vector<Point3> FivePointTangents(const std::vector<Point3>& p) {
  const std::size_t n = p.size();
  // q[k + 1] holds q_k for k = -1 .. n + 1.
  std::vector<Point3> q(n + 3);
  for (std::size_t k = 0; k + 1 < n; ++k) q[k + 2] = Minus(p[k + 1], p[k]);  // q_1 .. q_{n-1}
  const auto at = [&](long k) -> Point3& { return q[static_cast<std::size_t>(k + 1)]; };
  const long m = static_cast<long>(n);
  if (n == 2) {
    at(0) = at(1);
    at(2) = at(1);
    at(3) = at(1);
    at(-1) = at(1);
  } else {
    at(0) = Minus(Scaled(at(1), 2.0L), at(2));
    at(m) = Minus(Scaled(at(m - 1), 2.0L), at(m - 2));
    at(m + 1) = Minus(Scaled(at(m), 2.0L), at(m - 1));
    at(-1) = Minus(Scaled(at(0), 2.0L), at(1));
  }
  std::vector<Point3> tangents(n);
  for (long k = 0; k < m; ++k) {
    const Real v1 = Length(Cross(at(k - 1), at(k)));
    const Real v2 = Length(Cross(at(k + 1), at(k + 2)));
    const Real alpha = v1 + v2 > 0.0L ? v1 / (v1 + v2) : 0.5L;  // collinear neighbours: the mean
    tangents[static_cast<std::size_t>(k)] = Sum(Scaled(at(k), 1.0L - alpha), Scaled(at(k + 1), alpha));
  }
  return tangents;
}

// The nonzero basis functions N[span - p .. span] of degree p at u (The NURBS Book, A2.2).
void BasisFunctions(const std::vector<Real>& knots, std::size_t span, int p, Real u, Real* n) {
  Real left[8], right[8];
  n[0] = 1.0L;
  for (int j = 1; j <= p; ++j) {
    left[j] = u - knots[span + 1 >= static_cast<std::size_t>(j) ? span + 1 - j : 0];
    right[j] = knots[span + j] - u;
    Real saved = 0.0L;
    for (int r = 0; r < j; ++r) {
      const Real temp = n[r] / (right[r + 1] + left[j - r]);
      n[r] = saved + right[r + 1] * temp;
      saved = left[j - r] * temp;
    }
    n[j] = saved;
  }
}

// The span of u among count control points, searched from the span from on
// (that of an earlier u no larger than this one, or p): the last one for u at
// the end. The fit points' parameters only grow, so that the spans of all of
// them are found in one pass over the knots.
std::size_t FindSpan(const std::vector<Real>& knots, std::size_t count, int p, Real u, std::size_t from) {
  if (u >= knots[count]) return count - 1;
  std::size_t span = from > static_cast<std::size_t>(p) ? from : static_cast<std::size_t>(p);
  while (span + 1 < count && knots[span + 1] <= u) ++span;
  return span;
}

// A banded linear system A x = b, three right-hand sides, solved by Gaussian
// elimination with partial pivoting inside the band. Row i holds the columns
// i - kLower .. i + kLower + kUpper (room for the fill-in of the pivoting).
constexpr int kLower = 3;
constexpr int kUpper = 3;
constexpr int kBand = 2 * kLower + kUpper + 1;

struct BandedSystem {
  std::size_t n;
  std::vector<Real> a;  // n rows of kBand
  std::vector<Point3> b;
  Real& at(std::size_t row, std::size_t column) { return a[row * kBand + (column + kLower - row)]; }
  bool InBand(std::size_t row, std::size_t column) const {
    return column + kLower >= row && column <= row + kLower + kUpper;
  }
};

// False when the system is singular (fit points that repeat).
bool SolveBanded(BandedSystem& s) {
  const std::size_t n = s.n;
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t pivot = k;
    Real best = std::fabs(s.at(k, k));
    for (std::size_t r = k + 1; r < n && r <= k + kLower; ++r) {
      if (std::fabs(s.at(r, k)) > best) {
        best = std::fabs(s.at(r, k));
        pivot = r;
      }
    }
    if (!(best > 0.0L)) return false;
    if (pivot != k) {
      for (std::size_t c = k; c < n && c <= k + kLower + kUpper; ++c) {
        Real from = s.InBand(pivot, c) ? s.at(pivot, c) : 0.0L;
        Real to = s.InBand(k, c) ? s.at(k, c) : 0.0L;
        if (s.InBand(k, c)) s.at(k, c) = from;
        if (s.InBand(pivot, c)) s.at(pivot, c) = to;
      }
      std::swap(s.b[k], s.b[pivot]);
    }
    for (std::size_t r = k + 1; r < n && r <= k + kLower; ++r) {
      const Real f = s.at(r, k) / s.at(k, k);
      if (f == 0.0L) continue;
      for (std::size_t c = k; c < n && c <= k + kLower + kUpper; ++c) {
        if (s.InBand(r, c) && s.InBand(k, c)) s.at(r, c) -= f * s.at(k, c);
      }
      s.b[r] = Minus(s.b[r], Scaled(s.b[k], f));
    }
  }
  for (std::size_t k = n; k-- > 0;) {
    Point3 sum = s.b[k];
    for (std::size_t c = k + 1; c < n && c <= k + kLower + kUpper; ++c) sum = Minus(sum, Scaled(s.b[c], s.at(k, c)));
    s.b[k] = Scaled(sum, 1.0L / s.at(k, k));
  }
  return true;
}

// --- The spline as it holds itself, in its local world ---

// Its own values, each read once: the points and tangents the pass moves by
// the value-line rule, and so the flags of a curve its fit points make, whose
// flags it writes anew; the degree, knots and weights, and the flags of a
// curve of control points, which it writes as they were, without a stop
// (QuietValue: a value that is no number is its default).
struct SourceSpline {
  Real flags;                   // 70, 0 without one
  Real degree;                  // 71, 3 without one
  std::vector<Real> knots;      // 40
  std::vector<Real> weights;    // 41, 1 for a control point without one
  std::vector<Point3> control;  // 10, 20, 30
  std::vector<Point3> fit;      // 11, 21, 31
  Point3 startTangent, endTangent;  // 12, 22, 32 and 13, 23, 33
  bool hasStart, hasEnd;
  bool extrusion;               // it holds one (210): the sheet's is written
};

constexpr Real kDefaultDegree = 3.0L;
constexpr Real kDefaultWeight = 1.0L;

Real QuietValueOr(const DxfPair& pair, Real fallback) {
  Real value;
  return QuietValue(pair.value, value) ? value : fallback;
}

// The own pairs in order: a point's x starts it, its y and z follow.
void ReadSpline(const DxfEntity& entity, const OwnPart& part, ValueReading& line, SourceSpline& spline) {
  spline.degree = kDefaultDegree;
  spline.startTangent = spline.endTangent = Point3{0.0L, 0.0L, 0.0L};
  spline.hasStart = spline.hasEnd = false;
  spline.extrusion = FindPair(entity, 210) != nullptr;
  std::vector<Point3>& control = spline.control;
  std::vector<Point3>& fit = spline.fit;
  for (std::size_t i = part.start; i < part.end; ++i) {
    if (!IsOwnPair(entity, part, i)) continue;
    const DxfPair& pair = entity.pairs[i];
    switch (pair.code) {
      case 10: control.push_back(Point3{PairValue(pair, line), 0.0L, 0.0L}); break;
      case 20: if (!control.empty()) control.back().y = PairValue(pair, line); break;
      case 30: if (!control.empty()) control.back().z = PairValue(pair, line); break;
      case 11: fit.push_back(Point3{PairValue(pair, line), 0.0L, 0.0L}); break;
      case 21: if (!fit.empty()) fit.back().y = PairValue(pair, line); break;
      case 31: if (!fit.empty()) fit.back().z = PairValue(pair, line); break;
      case 12: spline.startTangent.x = PairValue(pair, line), spline.hasStart = true; break;
      case 22: spline.startTangent.y = PairValue(pair, line); break;
      case 32: spline.startTangent.z = PairValue(pair, line); break;
      case 13: spline.endTangent.x = PairValue(pair, line), spline.hasEnd = true; break;
      case 23: spline.endTangent.y = PairValue(pair, line); break;
      case 33: spline.endTangent.z = PairValue(pair, line); break;
      case 40: spline.knots.push_back(QuietValueOr(pair, 0.0L)); break;
      case 41: spline.weights.push_back(QuietValueOr(pair, kDefaultWeight)); break;
      case 71: spline.degree = QuietValueOr(pair, kDefaultDegree); break;
      default: break;
    }
  }
  if (!control.empty()) spline.weights.resize(control.size(), kDefaultWeight);
  const DxfPair* flags = FindPair(entity, 70);
  spline.flags = flags == nullptr ? 0.0L : control.empty() ? PairValue(*flags, line) : QuietValueOr(*flags, 0.0L);
}

// --- The spline on the sheet ---

struct SheetSpline {
  std::vector<Point3> control;    // the control points made from the fit points, when they make the curve
  std::vector<Real> knots;        // and their knots
  bool fromFit;
  std::vector<Real> controlX, controlY, fitX, fitY;  // on the sheet
  Real depth;                     // of the sheet plane: the first control point's
  Real startU, startV, endU, endV;  // the tangents on the sheet
};

void SheetPointOf(const PointProjection& projection, const Placement& placement, const Point3& local, Real& x,
                  Real& y) {
  Point3 world;
  PlacePoint(placement, local, world);
  Real depth;
  ProjectDrawingPoint(projection, world, true, x, y, depth);
}

// False when the curve has no control points, nor fit points that make it.
bool MapSpline(const SourceSpline& source, const Placement& placement, const PointProjection& projection,
               SheetSpline& sheet) {
  sheet.fromFit = source.control.empty();
  if (sheet.fromFit) {
    const bool both = source.hasStart && source.hasEnd;
    if (!ControlPointsOfFitPoints(source.fit, both ? &source.startTangent : nullptr,
                                  both ? &source.endTangent : nullptr, sheet.control, sheet.knots)) {
      return false;
    }
  }
  const std::vector<Point3>& control = sheet.fromFit ? sheet.control : source.control;
  if (control.empty()) return false;
  // The sheet plane at the depth of the first control point; tangents by the view there.
  SheetFrame frame;
  FindSheetFrame(projection, placement, control[0], frame);
  sheet.depth = frame.depth;
  for (const Point3& c : control) {
    Real x, y;
    SheetPointOf(projection, placement, c, x, y);
    sheet.controlX.push_back(x);
    sheet.controlY.push_back(y);
  }
  if (!sheet.fromFit) {
    for (const Point3& f : source.fit) {
      Real x, y;
      SheetPointOf(projection, placement, f, x, y);
      sheet.fitX.push_back(x);
      sheet.fitY.push_back(y);
    }
  }
  SheetVector(frame, source.startTangent, sheet.startU, sheet.startV);
  SheetVector(frame, source.endTangent, sheet.endU, sheet.endV);
  return true;
}

void WriteSheetTangent(ShapeOutput& out, int code, Real u, Real v) {
  const Real size = std::hypot(u, v);
  WriteScaledReal(out, code, u, size);
  WriteScaledReal(out, code + 10, v, size);
  WritePair(out, code + 20, "0.0");
}

}  // namespace

bool ControlPointsOfFitPoints(const std::vector<Point3>& fit, const Point3* startTangent, const Point3* endTangent,
                              std::vector<Point3>& control, std::vector<Real>& knots) {
  const std::size_t count = fit.size();
  if (count < 2) return false;
  const int p = 3;
  // Chord-length parameters, and the total length as the tangents' magnitude.
  std::vector<Real> t(count);
  Real total = 0.0L;
  for (std::size_t k = 1; k < count; ++k) total += Length(Minus(fit[k], fit[k - 1]));
  if (!(total > 0.0L)) return false;
  Real s = 0.0L;
  t[0] = 0.0L;
  for (std::size_t k = 1; k < count; ++k) {
    s += Length(Minus(fit[k], fit[k - 1]));
    t[k] = s / total;
  }
  Point3 d0, d1;
  if (startTangent != nullptr && endTangent != nullptr) {
    d0 = *startTangent;
    d1 = *endTangent;
  } else {
    const std::vector<Point3> estimated = FivePointTangents(fit);
    d0 = estimated.front();
    d1 = estimated.back();
  }
  const Real l0 = Length(d0), l1 = Length(d1);
  if (!(l0 > 0.0L) || !(l1 > 0.0L)) return false;
  d0 = Scaled(d0, total / l0);
  d1 = Scaled(d1, total / l1);

  // n + 3 control points for n + 1 fit points; natural knots of a constrained curve.
  const std::size_t n = count - 1;
  const std::size_t controls = n + 3;
  knots.assign(p + 1, 0.0L);
  for (std::size_t k = 1; k + 1 <= n; ++k) knots.push_back(t[k]);
  knots.insert(knots.end(), p + 1, 1.0L);

  BandedSystem system{controls, std::vector<Real>(controls * kBand, 0.0L), std::vector<Point3>(controls)};
  std::size_t row = 0;
  std::size_t span = static_cast<std::size_t>(p);  // that of the last row's parameter
  const auto basisRow = [&](Real u, const Point3& rhs) {
    span = FindSpan(knots, controls, p, u, span);
    Real basis[p + 1];
    BasisFunctions(knots, span, p, u, basis);
    for (int j = 0; j <= p; ++j) {
      const std::size_t column = span - p + j;
      if (basis[j] != 0.0L) {
        if (!system.InBand(row, column)) return false;
        system.at(row, column) = basis[j];
      }
    }
    system.b[row++] = rhs;
    return true;
  };
  bool banded = basisRow(t[0], fit[0]);
  // The start tangent: P1 - P0 = d0 knots[p + 1] / p.
  system.at(row, 0) = -1.0L;
  system.at(row, 1) = 1.0L;
  system.b[row++] = Scaled(d0, knots[p + 1] / p);
  for (std::size_t k = 1; k < n && banded; ++k) banded = basisRow(t[k], fit[k]);
  // The end tangent: P_last - P_last-1 = d1 (1 - knots[last - p - 1]) / p.
  system.at(row, controls - 2) = -1.0L;
  system.at(row, controls - 1) = 1.0L;
  system.b[row++] = Scaled(d1, (1.0L - knots[knots.size() - p - 2]) / p);
  banded = banded && basisRow(t[n], fit[n]);
  if (!banded || !SolveBanded(system)) return false;
  control = system.b;
  return true;
}

bool WriteSplineShape(const DxfEntity& entity, const Placement& placement, const PointProjection& projection,
                      ShapeOutput& out) {
  const OwnPart part = FindOwnPart(entity);
  SourceSpline source;
  ReadSpline(entity, part, *out.lineNumber, source);
  if (ValueMissing(out)) return false;
  SheetSpline sheet;
  if (!MapSpline(source, placement, projection, sheet)) return false;

  WriteCommonPairs(entity, "SPLINE", true, out);
  if (part.markers) WritePair(out, 100, "AcDbSpline");
  if (source.extrusion) WriteSheetExtrusion(out);
  if (sheet.fromFit) {
    // The control points of the curve readers draw through the fit points.
    long long flags = static_cast<long long>(source.flags);
    flags &= ~static_cast<long long>(1 | 2);  // clamped knots: neither closed nor periodic
    WriteIntegerPair(out, 70, flags);
    WriteIntegerPair(out, 71, 3);
    WriteIntegerPair(out, 72, static_cast<long long>(sheet.knots.size()));
    WriteIntegerPair(out, 73, static_cast<long long>(sheet.control.size()));
    WriteIntegerPair(out, 74, 0);
    for (Real k : sheet.knots) WriteScaledReal(out, 40, k, 1.0L);
    for (std::size_t i = 0; i < sheet.controlX.size(); ++i) {
      WriteSheetPosition(out, 0, sheet.controlX[i], sheet.controlY[i], sheet.depth);
    }
  } else {
    // Its own pairs in their order, the points and tangents on the sheet.
    std::size_t controlIndex = 0, fitIndex = 0;
    for (std::size_t i = part.start; i < part.end; ++i) {
      if (!IsOwnPair(entity, part, i)) continue;
      const DxfPair& pair = entity.pairs[i];
      switch (pair.code) {
        case 10:
          WriteSheetPosition(out, 0, sheet.controlX[controlIndex], sheet.controlY[controlIndex], sheet.depth);
          ++controlIndex;
          continue;
        case 12:
          WriteSheetTangent(out, 12, sheet.startU, sheet.startV);
          continue;
        case 13:
          WriteSheetTangent(out, 13, sheet.endU, sheet.endV);
          continue;
        case 11:  // a fit point kept beside the control points: a position too
          WriteSheetPosition(out, 1, sheet.fitX[fitIndex], sheet.fitY[fitIndex], sheet.depth);
          ++fitIndex;
          continue;
        case 20: case 30: case 21: case 31: case 22: case 32: case 23: case 33: case 210: case 220: case 230:
          continue;
        default:
          WritePair(out, pair.code, pair.value);
      }
    }
  }
  WriteExtendedData(entity, out);
  return true;
}
