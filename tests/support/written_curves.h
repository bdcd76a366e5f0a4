// Curves as readers take them from a written drawing: a segment, a conic
// c + cos t u + sin t v over an arc, or a B-spline, each evaluated along
// itself from its start; a polyline segment's bulge by the textbook
// construction; a hatch's boundary paths by the DXF rules. Plain C++ beside
// GoogleTest, with nothing of the program.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "dxf_entities.h"
#include "geometry/geometry.h"

namespace written_curves {

using dxf_entities::ParsedEntity;

// One piece of a boundary in its plane, as it runs: a segment, a conic
// c + cos t u + sin t v for t from t0 over span, or a B-spline.
struct Curve {
  int type;  // 1 segment, 3 conic, 4 spline
  Real x0, y0, x1, y1;
  Real cx, cy, ux, uy, vx, vy, t0, span;
  bool full;
  int degree;
  std::vector<Real> knots, xs, ys, ws;
};

inline void Evaluate(const Curve& c, Real s, Real& x, Real& y) {
  if (c.type == 1) {
    x = c.x0 + s * (c.x1 - c.x0);
    y = c.y0 + s * (c.y1 - c.y0);
    return;
  }
  if (c.type == 3) {
    const Real t = c.t0 + s * c.span;
    x = c.cx + std::cos(t) * c.ux + std::sin(t) * c.vx;
    y = c.cy + std::cos(t) * c.uy + std::sin(t) * c.vy;
    return;
  }
  // De Boor on the homogeneous control points.
  const int p = c.degree;
  const std::size_t n = c.xs.size();
  const Real lo = c.knots[p], hi = c.knots[n];
  const Real u = lo + s * (hi - lo);
  std::size_t k = p;
  while (k + 1 < n && u >= c.knots[k + 1]) ++k;
  std::vector<Real> dx(p + 1), dy(p + 1), dw(p + 1);
  for (int j = 0; j <= p; ++j) {
    const std::size_t i = k - p + j;
    const Real w = c.ws.empty() ? 1 : c.ws[i];
    dx[j] = c.xs[i] * w;
    dy[j] = c.ys[i] * w;
    dw[j] = w;
  }
  for (int r = 1; r <= p; ++r) {
    for (int j = p; j >= r; --j) {
      const std::size_t i = k - p + j;
      const Real a = (u - c.knots[i]) / (c.knots[i + p - r + 1] - c.knots[i]);
      dx[j] = (1 - a) * dx[j - 1] + a * dx[j];
      dy[j] = (1 - a) * dy[j - 1] + a * dy[j];
      dw[j] = (1 - a) * dw[j - 1] + a * dw[j];
    }
  }
  x = dx[p] / dw[p];
  y = dy[p] / dw[p];
}

inline Curve Segment(Real x0, Real y0, Real x1, Real y1) {
  Curve c{};
  c.type = 1;
  c.x0 = x0;
  c.y0 = y0;
  c.x1 = x1;
  c.y1 = y1;
  return c;
}

inline Curve Conic(Real cx, Real cy, Real ux, Real uy, Real vx, Real vy, Real t0, Real span, bool full) {
  Curve c{};
  c.type = 3;
  c.cx = cx;
  c.cy = cy;
  c.ux = ux;
  c.uy = uy;
  c.vx = vx;
  c.vy = vy;
  c.t0 = t0;
  c.span = span;
  c.full = full;
  return c;
}

// The span of an arc from start to end (degrees, as it runs): a whole turn when they meet.
inline Real SpanDegrees(Real start, Real end) {
  Real span = std::fmod(end - start, 360.0L);
  if (span < 0) span += 360;
  return span == 0 ? 360 : span;
}

// A polyline segment with a bulge, by the textbook construction: the included
// angle 4 atan(bulge), the centre on the chord's left normal at
// (chord / 2) / tan(angle / 2).
inline Curve BulgeCurve(Real x0, Real y0, Real x1, Real y1, Real bulge) {
  if (bulge == 0) return Segment(x0, y0, x1, y1);
  const Real theta = 4 * std::atan(bulge);
  const Real dx = x1 - x0, dy = y1 - y0, l = std::hypot(dx, dy);
  const Real h = (l / 2) / std::tan(theta / 2);
  const Real cx = x0 + dx / 2 - dy / l * h, cy = y0 + dy / 2 + dx / l * h;
  const Real r = std::hypot(x0 - cx, y0 - cy), a0 = std::atan2(y0 - cy, x0 - cx);
  // Counted the way it runs: v is u turned a quarter that way.
  const Real sense = theta > 0 ? 1 : -1;
  return Conic(cx, cy, r * std::cos(a0), r * std::sin(a0), -sense * r * std::sin(a0), sense * r * std::cos(a0), 0,
               std::fabs(theta), false);
}

// Reads the pairs of a hatch in order from index i.
struct Walker {
  const ParsedEntity& e;
  std::size_t i;
  bool Is(int code) const { return i < e.pairs.size() && e.pairs[i].first == code; }
  Real Take(int code) {
    EXPECT_TRUE(Is(code)) << "expected " << code << " at " << i << ", found "
                          << (i < e.pairs.size() ? e.pairs[i].first : -1);
    return i < e.pairs.size() ? std::strtold(e.pairs[i++].second.c_str(), nullptr) : 0;
  }
  std::string Text() { return e.pairs[i++].second; }
};

struct Boundary {
  std::vector<std::vector<Curve>> paths;
  std::vector<std::vector<std::string>> sources;  // each path's 97 and 330 values
  std::vector<bool> polyline;                     // written as a polyline path
  std::vector<std::vector<int>> senses;           // each conic edge's 73, as written
};

// The boundary paths of a hatch, read by the DXF rules as readers take them:
// a clockwise arc or elliptic edge counts its angles clockwise; the angles of
// an elliptic edge are those of its end points from the major axis.
inline Boundary ReadBoundary(const ParsedEntity& e) {
  Boundary b;
  Walker w{e, e.Find(91)};
  const int paths = static_cast<int>(w.Take(91));
  for (int p = 0; p < paths; ++p) {
    std::vector<Curve> curves;
    std::vector<int> senses;
    const long long flags = static_cast<long long>(w.Take(92));
    b.polyline.push_back((flags & 2) != 0);
    if (flags & 2) {
      w.Take(72);
      const bool closed = w.Take(73) != 0;
      const int n = static_cast<int>(w.Take(93));
      std::vector<Real> xyb;
      for (int k = 0; k < n; ++k) {
        xyb.push_back(w.Take(10));
        xyb.push_back(w.Take(20));
        xyb.push_back(w.Is(42) ? w.Take(42) : 0);
      }
      for (int k = 0; k + (closed ? 0 : 1) < n; ++k) {
        const int j = (k + 1) % n;
        curves.push_back(BulgeCurve(xyb[3 * k], xyb[3 * k + 1], xyb[3 * j], xyb[3 * j + 1], xyb[3 * k + 2]));
      }
    } else {
      const int n = static_cast<int>(w.Take(93));
      for (int k = 0; k < n; ++k) {
        const int type = static_cast<int>(w.Take(72));
        if (type == 1) {
          const Real x0 = w.Take(10), y0 = w.Take(20), x1 = w.Take(11), y1 = w.Take(21);
          curves.push_back(Segment(x0, y0, x1, y1));
        } else if (type == 2) {
          const Real cx = w.Take(10), cy = w.Take(20), r = w.Take(40), s = w.Take(50), t = w.Take(51);
          const bool ccw = w.Take(73) != 0;
          senses.push_back(ccw);
          curves.push_back(Conic(cx, cy, r, 0, 0, ccw ? r : -r, s * kDegreesToRadians,
                                 SpanDegrees(s, t) * kDegreesToRadians, SpanDegrees(s, t) == 360));
        } else if (type == 3) {
          const Real cx = w.Take(10), cy = w.Take(20), mx = w.Take(11), my = w.Take(21), k3 = w.Take(40);
          const Real s = w.Take(50) * kDegreesToRadians, t = w.Take(51) * kDegreesToRadians;
          const bool ccw = w.Take(73) != 0;
          senses.push_back(ccw);
          const Real ps = std::atan2(std::sin(s) / k3, std::cos(s)), pt = std::atan2(std::sin(t) / k3, std::cos(t));
          const bool full = SpanDegrees(s * kRadiansToDegrees, t * kRadiansToDegrees) == 360;
          Real span = std::fmod(pt - ps, kTwoPi);
          if (span <= 0) span += kTwoPi;
          const Real turn = ccw ? 1 : -1;
          curves.push_back(Conic(cx, cy, mx, my, -turn * k3 * my, turn * k3 * mx, ps, full ? kTwoPi : span, full));
        } else {
          Curve c{};
          c.type = 4;
          c.degree = static_cast<int>(w.Take(94));
          const bool rational = w.Take(73) != 0;
          w.Take(74);
          const int knots = static_cast<int>(w.Take(95)), controls = static_cast<int>(w.Take(96));
          for (int q = 0; q < knots; ++q) c.knots.push_back(w.Take(40));
          for (int q = 0; q < controls; ++q) {
            c.xs.push_back(w.Take(10));
            c.ys.push_back(w.Take(20));
            if (rational) c.ws.push_back(w.Take(42));
          }
          if (w.Is(97) && (k + 1 < n || (w.i + 1 < e.pairs.size() && e.pairs[w.i + 1].first != 330))) {
            const int fits = static_cast<int>(w.Take(97));
            for (int q = 0; q < fits; ++q) {
              w.Take(11);
              w.Take(21);
            }
          }
          curves.push_back(c);
        }
      }
    }
    std::vector<std::string> sources;
    if (w.Is(97)) {
      const int n = static_cast<int>(w.Take(97));
      sources.push_back(std::to_string(n));
      for (int k = 0; k < n; ++k) {
        EXPECT_TRUE(w.Is(330));
        sources.push_back(w.Text());
      }
    }
    b.paths.push_back(curves);
    b.sources.push_back(sources);
    b.senses.push_back(senses);
  }
  return b;
}

/// A written ELLIPSE as the conic it draws: counter-clockwise from 41 to 42.
inline Curve EllipseCurve(const ParsedEntity& e) {
  const Real mx = e.Value(11), my = e.Value(21), r = e.Value(40);
  Real span = std::fmod(e.Value(42, kTwoPi) - e.Value(41), kTwoPi);
  if (span <= 0) span += kTwoPi;
  return Conic(e.Value(10), e.Value(20), mx, my, -r * my, r * mx, e.Value(41), span, span == kTwoPi);
}

/// The curves of the pieces of a polyline through these vertices (x y
/// bulge), closed or not: each segment by its bulge.
inline std::vector<Curve> PolylineCurves(const std::vector<Real>& xyb, bool closed) {
  std::vector<Curve> curves;
  const std::size_t n = xyb.size() / 3;
  for (std::size_t k = 0; k + (closed ? 0 : 1) < n; ++k) {
    const std::size_t j = (k + 1) % n;
    curves.push_back(BulgeCurve(xyb[3 * k], xyb[3 * k + 1], xyb[3 * j], xyb[3 * j + 1], xyb[3 * k + 2]));
  }
  return curves;
}

/// Every curve the written entities draw in the sheet plane: an ELLIPSE, a
/// LINE, the segments of an LWPOLYLINE and of a 2-D POLYLINE (its VERTEX
/// entities up to its SEQEND), the edges of a HATCH's boundary paths.
inline std::vector<Curve> CurvesOf(const std::vector<ParsedEntity>& entities) {
  std::vector<Curve> curves;
  for (std::size_t i = 0; i < entities.size(); ++i) {
    const ParsedEntity& e = entities[i];
    std::vector<Curve> more;
    if (e.type == "ELLIPSE") {
      more.push_back(EllipseCurve(e));
    } else if (e.type == "LINE") {
      more.push_back(Segment(e.Value(10), e.Value(20), e.Value(11), e.Value(21)));
    } else if (e.type == "LWPOLYLINE") {
      std::vector<Real> xyb;
      for (std::size_t k = 0; k < e.pairs.size(); ++k) {
        const int code = e.pairs[k].first;
        const Real value = std::strtold(e.pairs[k].second.c_str(), nullptr);
        if (code == 10) xyb.insert(xyb.end(), {value, 0, 0});
        if (code == 20 && !xyb.empty()) xyb[xyb.size() - 2] = value;
        if (code == 42 && !xyb.empty()) xyb.back() = value;
      }
      more = PolylineCurves(xyb, (static_cast<long long>(e.Value(70)) & 1) != 0);
    } else if (e.type == "POLYLINE") {
      std::vector<Real> xyb;
      for (std::size_t k = i + 1; k < entities.size() && entities[k].type == "VERTEX"; ++k) {
        xyb.insert(xyb.end(), {entities[k].Value(10), entities[k].Value(20), entities[k].Value(42)});
      }
      more = PolylineCurves(xyb, (static_cast<long long>(e.Value(70)) & 1) != 0);
    } else if (e.type == "HATCH") {
      for (const std::vector<Curve>& path : ReadBoundary(e).paths) more.insert(more.end(), path.begin(), path.end());
    }
    curves.insert(curves.end(), more.begin(), more.end());
  }
  return curves;
}

}  // namespace written_curves
