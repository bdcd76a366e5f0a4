// Cutting a piece: the faces that may lie in front of it found on the grid,
// each face's hidden part of it found exactly (a segment by the lines of the
// face's sides and the face's plane, each a linear condition in its
// parameter; an arc where those lines and that plane cross it, each a
// condition a + b cos t + c sin t >= 0), the hidden parts united.
#include <algorithm>
#include <cmath>

#include "hidden/scene_pieces.h"

namespace {

// A face's corners as Reals, and its sides as the lines that decide its
// inside: side i's line through its corners a and b (the lesser and the
// greater by x, then y), inside where sign[i] (b - a) x (P - a) >= 0. Two
// triangles that share a side evaluate the same line in the same direction,
// so their values at any point are each other's negatives to the bit and
// their closed pictures leave no gap between them.
struct FaceFrame {
  Real x[3], y[3], d[3];
  Real ax[3], ay[3], ex[3], ey[3], sign[3];
  Real area;  // twice the picture's area, positive
};

inline void LoadFace(const HiddenFace& f, const HiddenFacePicture& p, FaceFrame& t) {
  for (int k = 0; k < 3; ++k) {
    t.x[k] = p.x[k];
    t.y[k] = p.y[k];
    t.d[k] = p.depth[k];
  }
  const Real turn = (f.flags & kFaceClockwise) ? -1.0L : 1.0L;
  for (int i = 0; i < 3; ++i) {
    const int j = i == 2 ? 0 : i + 1;
    const bool reversed = (f.flags & (kFaceSideReversed << i)) != 0;
    const int a = reversed ? j : i, b = reversed ? i : j;
    t.ax[i] = t.x[a];
    t.ay[i] = t.y[a];
    t.ex[i] = t.x[b] - t.x[a];
    t.ey[i] = t.y[b] - t.y[a];
    t.sign[i] = reversed ? -turn : turn;
  }
  t.area = turn * ((t.x[1] - t.x[0]) * (t.y[2] - t.y[0]) - (t.y[1] - t.y[0]) * (t.x[2] - t.x[0]));
}

// Side i's value at (px, py): positive inside the face's picture.
inline Real SideValue(const FaceFrame& t, int i, Real px, Real py) {
  return t.sign[i] * (t.ex[i] * (py - t.ay[i]) - t.ey[i] * (px - t.ax[i]));
}

// The part of [lo, hi] where g(u) = ga + u (gb - ga) >= 0 (> 0 when strict),
// u the piece's parameter from 0 to 1; false when nothing is left.
inline bool Clip(Real ga, Real gb, bool strict, Real& lo, Real& hi) {
  const bool aIn = strict ? ga > 0.0L : ga >= 0.0L;
  const bool bIn = strict ? gb > 0.0L : gb >= 0.0L;
  if (aIn && bIn) return true;
  if (!aIn && !bIn) return false;
  const Real u = ga / (ga - gb);  // ga and gb on two sides of 0, so |u| <= 1
  if (aIn) {
    hi = std::min(hi, u);
  } else {
    lo = std::max(lo, u);
  }
  return lo < hi;
}

// The hidden part [lo, hi] of the segment from a to b under the face, its
// parameter from 0 to 1: where the four conditions hold, the face's plane
// nearer and the three sides' (an intersection, whatever their order: the
// plane's first, since a piece on its own surface fails it).
bool SegmentUnderFace(const FaceFrame& t, Real tolerance, const SceneSegment& s, Real& lo, Real& hi) {
  lo = 0.0L;
  hi = 1.0L;
  // The face's plane nearer than the piece by more than the tolerance: with
  // the weights of corners 1 and 2 (sides 2 and 0 over the area), measured from corner 0.
  const Real a0 = SideValue(t, 0, s.ax, s.ay), b0 = SideValue(t, 0, s.bx, s.by);
  const Real a2 = SideValue(t, 2, s.ax, s.ay), b2 = SideValue(t, 2, s.bx, s.by);
  const Real d1 = t.d[1] - t.d[0], d2 = t.d[2] - t.d[0];
  const Real fa = a2 * d1 + a0 * d2 - (s.ad - t.d[0] + tolerance) * t.area;
  const Real fb = b2 * d1 + b0 * d2 - (s.bd - t.d[0] + tolerance) * t.area;
  return Clip(fa, fb, true, lo, hi) && Clip(a0, b0, false, lo, hi) && Clip(a2, b2, false, lo, hi) &&
         Clip(SideValue(t, 1, s.ax, s.ay), SideValue(t, 1, s.bx, s.by), false, lo, hi);
}

// The parameters of [from, to] (to - from at most a turn) where
// a + b cos t + c sin t >= 0 (> 0 when strict), into out: the number of
// parts (0 to 2), or -1 when it holds on the whole of it.
int ArcWhere(Real a, Real b, Real c, bool strict, Real from, Real to, HiddenPart out[2]) {
  if (strict ? a - std::fabs(b) - std::fabs(c) > 0.0L : a - std::fabs(b) - std::fabs(c) >= 0.0L) return -1;
  if (strict ? a + std::fabs(b) + std::fabs(c) <= 0.0L : a + std::fabs(b) + std::fabs(c) < 0.0L) return 0;
  const Real r = std::sqrt(b * b + c * c);
  if (strict ? a > r : a >= r) return -1;
  if (strict ? a <= -r : a < -r) return 0;
  // Here r > 0 and |a| <= r: cos(t - phi) >= x on [phi - half, phi + half].
  const Real phi = std::atan2(c, b);
  const Real x = -a / r;
  const Real half = std::atan2(std::sqrt((1.0L - x) * (1.0L + x)), x);
  Real low = phi - half;
  low -= kTwoPi * std::ceil((low - from) / kTwoPi);  // into (from - 2 pi, from]
  if (low > from) low -= kTwoPi;
  int count = 0;
  for (int turn = 0; turn < 2; ++turn) {
    const Real start = low + turn * kTwoPi, end = start + 2.0L * half;
    const Real p = std::max(start, from), q = std::min(end, to);
    if (p < q) out[count++] = {p, q};
  }
  return count;
}

// The parts of [from, to] where the arc lies under the face and behind its plane, into parts; their number.
int ArcUnderFace(const FaceFrame& t, Real tolerance, const SceneArc& s, HiddenPart parts[8]) {
  Real a[4], b[4], c[4];
  for (int i = 0; i < 3; ++i) {
    a[i] = SideValue(t, i, s.cx, s.cy);
    b[i] = t.sign[i] * (t.ex[i] * s.uy - t.ey[i] * s.ux);
    c[i] = t.sign[i] * (t.ex[i] * s.vy - t.ey[i] * s.vx);
  }
  const Real d1 = t.d[1] - t.d[0], d2 = t.d[2] - t.d[0];
  a[3] = a[2] * d1 + a[0] * d2 - (s.d0 - t.d[0] + tolerance) * t.area;
  b[3] = b[2] * d1 + b[0] * d2 - s.du * t.area;
  c[3] = c[2] * d1 + c[0] * d2 - s.dv * t.area;
  int count = 1;
  parts[0] = {s.start, s.end};
  for (int k = 0; k < 4; ++k) {
    HiddenPart where[2];
    const int found = ArcWhere(a[k], b[k], c[k], k == 3, s.start, s.end, where);
    if (found < 0) continue;
    HiddenPart kept[8];
    int keptCount = 0;
    for (int p = 0; p < count; ++p)
      for (int w = 0; w < found; ++w) {
        const Real from = std::max(parts[p].from, where[w].from), to = std::min(parts[p].to, where[w].to);
        if (from < to && keptCount < 8) kept[keptCount++] = {from, to};
      }
    count = keptCount;
    for (int p = 0; p < count; ++p) parts[p] = kept[p];
    if (count == 0) return 0;
  }
  return count;
}

bool PointUnderFace(const FaceFrame& t, Real tolerance, Real px, Real py, Real pd) {
  Real e[3];
  for (int i = 0; i < 3; ++i) {
    e[i] = SideValue(t, i, px, py);
    if (e[i] < 0.0L) return false;
  }
  return e[2] * (t.d[1] - t.d[0]) + e[0] * (t.d[2] - t.d[0]) - (pd - t.d[0] + tolerance) * t.area > 0.0L;
}

// --- The grid ---

struct CellRange {
  std::int64_t i0, i1, j0, j1;
};

// The cells of the level that the box meets; false when it lies beside the grid.
bool CellsOf(const HiddenGrid& grid, const HiddenGridLevel& level, const Box& box, CellRange& range) {
  if (box.x1 < grid.x0 || box.x0 > grid.x1 || box.y1 < grid.y0 || box.y0 > grid.y1) return false;
  const double x0 = static_cast<double>(grid.x0), y0 = static_cast<double>(grid.y0);
  range = {CellIndexOf(box.x0, x0, level.perCell, level.columns), CellIndexOf(box.x1, x0, level.perCell, level.columns),
           CellIndexOf(box.y0, y0, level.perCell, level.rows), CellIndexOf(box.y1, y0, level.perCell, level.rows)};
  return true;
}

void AddCells(const HiddenGridLevel& level, const CellRange& r, std::vector<std::size_t>& cells) {
  for (std::int64_t j = r.j0; j <= r.j1; ++j)
    for (std::int64_t i = r.i0; i <= r.i1; ++i)
      cells.push_back(level.firstCell + static_cast<std::size_t>(j * level.columns + i));
}

void SortCells(std::vector<std::size_t>& cells) {
  if (cells.size() <= 16) {
    for (std::size_t i = 1; i < cells.size(); ++i)
      for (std::size_t j = i; j > 0 && cells[j - 1] > cells[j]; --j) std::swap(cells[j - 1], cells[j]);
  } else {
    std::sort(cells.begin(), cells.end());
  }
  cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
}

// Steps of at most a cell along a reach (sheet units), at least 1, at most
// most: an index of the cells' walk, in doubles like the cells themselves.
std::int64_t StepsOver(Real reach, const HiddenGridLevel& level, double most) {
  const double steps = std::ceil(static_cast<double>(reach) * level.perCell);
  if (!(steps >= 1.0)) return 1;
  return static_cast<std::int64_t>(std::min(steps, most));
}

// How far a piece's boxes reach beyond it on the grid: a little, for the
// rounding of the boxes' corners.
Real GridMargin(const HiddenScene& scene) {
  const HiddenGrid& g = scene.grid;
  return scene.tolerance + 1e-15L * ((g.x1 - g.x0) + (g.y1 - g.y0));
}

// Looks at the faces of work.cells that may lie in front of a piece whose
// farthest depth is farthest: cover(face) for each not looked at yet for this
// piece, until one returns true (the piece covered whole), then true.
template <class Cover>
bool ScanCells(const HiddenScene& scene, HiddenWork& work, Real farthest, std::uint32_t source, const Box& box,
               Cover&& cover) {
  const Real nearEnough = farthest + scene.tolerance;
  for (std::size_t cell : work.cells) {
    const std::uint32_t* id = scene.grid.cellFaces.data() + scene.grid.cellStart[cell];
    const std::uint32_t* end = scene.grid.cellFaces.data() + scene.grid.cellStart[cell + 1];
    for (; id != end; ++id) {
      ++work.scanned;
      // A face met in an earlier cell is passed over; the cell's faces come
      // nearest first, so the first face from which on none is in front of
      // the piece ends the cell, wherever the faces passed over stand.
      std::uint64_t& word = work.tested[*id >> 6];
      const std::uint64_t bit = std::uint64_t{1} << (*id & 63);
      if (word & bit) continue;
      const HiddenFace& f = scene.faces[*id];
      const HiddenFacePicture p = PictureOf(scene, f);
      if (static_cast<Real>(std::max(p.depth[0], std::max(p.depth[1], p.depth[2]))) <= nearEnough) break;
      word |= bit;
      work.testedFaces.push_back(*id);
      if (f.source == source && source != kNoSource) continue;
      if (std::max(p.x[0], std::max(p.x[1], p.x[2])) < box.x0 || std::min(p.x[0], std::min(p.x[1], p.x[2])) > box.x1 ||
          std::max(p.y[0], std::max(p.y[1], p.y[2])) < box.y0 || std::min(p.y[0], std::min(p.y[1], p.y[2])) > box.y1)
        continue;
      if (cover(f, p)) return true;
    }
  }
  return false;
}

void StartPiece(const HiddenScene& scene, HiddenWork& work) {
  const std::size_t words = (scene.faces.size() + 63) / 64;
  if (work.tested.size() < words) work.tested.assign(words, 0);
  work.parts.clear();
}

void EndPiece(HiddenWork& work) {
  for (std::uint32_t id : work.testedFaces) work.tested[id >> 6] &= ~(std::uint64_t{1} << (id & 63));
  work.testedFaces.clear();
}

// The united hidden parts of a piece running from start to end, speed sheet
// units per unit of its parameter (an upper bound for an arc), as a cut.
void MakeCut(std::vector<HiddenPart>& parts, Real start, Real end, Real speed, Real tolerance, HiddenCut& cut) {
  cut.startsHidden = false;
  cut.turns.clear();
  if (parts.empty()) return;
  std::sort(parts.begin(), parts.end(), [](const HiddenPart& a, const HiddenPart& b) {
    return a.from != b.from ? a.from < b.from : a.to < b.to;
  });
  std::size_t kept = 0;
  for (const HiddenPart& p : parts) {
    if (kept > 0 && (p.from - parts[kept - 1].to) * speed <= tolerance) {
      parts[kept - 1].to = std::max(parts[kept - 1].to, p.to);
    } else {
      parts[kept++] = p;
    }
  }
  parts.resize(kept);
  if ((parts.front().from - start) * speed <= tolerance) parts.front().from = start;
  if ((end - parts.back().to) * speed <= tolerance) parts.back().to = end;
  kept = 0;
  for (const HiddenPart& p : parts)
    if ((p.to - p.from) * speed > tolerance || (p.from == start && p.to == end)) parts[kept++] = p;
  parts.resize(kept);
  if (parts.empty()) return;
  cut.startsHidden = parts.front().from == start;
  for (const HiddenPart& p : parts) {
    if (p.from > start) cut.turns.push_back(p.from);
    if (p.to < end) cut.turns.push_back(p.to);
  }
}

bool WithinLimit(Real value) { return std::fabs(value) <= kHiddenCoordinateLimit; }

}  // namespace

void CutSceneSegment(const HiddenScene& scene, const SceneSegment& s, HiddenWork& work, HiddenCut& cut) {
  cut.startsHidden = false;
  cut.turns.clear();
  if (scene.grid.cellFaces.empty()) return;
  const Real m = GridMargin(scene);
  const HiddenGrid& g = scene.grid;
  const Real dx = s.bx - s.ax, dy = s.by - s.ay;
  // The part of the segment over the grid's box.
  Real u0 = 0.0L, u1 = 1.0L;
  if (!Clip(s.ax - (g.x0 - m), s.bx - (g.x0 - m), false, u0, u1) ||
      !Clip((g.x1 + m) - s.ax, (g.x1 + m) - s.bx, false, u0, u1) ||
      !Clip(s.ay - (g.y0 - m), s.by - (g.y0 - m), false, u0, u1) ||
      !Clip((g.y1 + m) - s.ay, (g.y1 + m) - s.by, false, u0, u1))
    return;
  StartPiece(scene, work);
  const Box box{std::min(s.ax, s.bx) - m, std::max(s.ax, s.bx) + m, std::min(s.ay, s.by) - m,
                std::max(s.ay, s.by) + m};
  const Real farthest = std::min(s.ad, s.bd);
  const Real reach = std::max(std::fabs(dx), std::fabs(dy)) * (u1 - u0);
  auto cover = [&](const HiddenFace& f, const HiddenFacePicture& p) {
    FaceFrame t;
    LoadFace(f, p, t);
    Real lo, hi;
    if (!SegmentUnderFace(t, scene.tolerance, s, lo, hi)) return false;
    work.parts.push_back({lo, hi});
    return lo == 0.0L && hi == 1.0L;
  };
  for (const HiddenGridLevel& level : g.levels) {
    if (level.faces == 0) continue;
    work.cells.clear();
    // Steps no longer than the level's cells, each by its box; no more than
    // the cells across the grid (the segment is clipped to it).
    const std::int64_t n = StepsOver(reach, level, static_cast<double>(level.columns + level.rows + 2));
    for (std::int64_t k = 0; k < n; ++k) {
      const Real ua = u0 + (u1 - u0) * k / n, ub = k + 1 == n ? u1 : u0 + (u1 - u0) * (k + 1) / n;
      const Real xa = s.ax + ua * dx, xb = s.ax + ub * dx, ya = s.ay + ua * dy, yb = s.ay + ub * dy;
      CellRange range;
      if (CellsOf(g, level, {std::min(xa, xb) - m, std::max(xa, xb) + m, std::min(ya, yb) - m, std::max(ya, yb) + m},
                  range))
        AddCells(level, range, work.cells);
    }
    SortCells(work.cells);
    if (ScanCells(scene, work, farthest, s.source, box, cover)) break;
  }
  EndPiece(work);
  MakeCut(work.parts, 0.0L, 1.0L, std::sqrt(dx * dx + dy * dy), scene.tolerance, cut);
}

void CutSceneArc(const HiddenScene& scene, const SceneArc& s, HiddenWork& work, HiddenCut& cut) {
  cut.startsHidden = false;
  cut.turns.clear();
  if (scene.grid.cellFaces.empty() || !(s.start < s.end)) return;
  StartPiece(scene, work);
  const Real m = GridMargin(scene);
  const HiddenGrid& g = scene.grid;
  const Real hx = std::fabs(s.ux) + std::fabs(s.vx), hy = std::fabs(s.uy) + std::fabs(s.vy);
  const Box box{s.cx - hx - m, s.cx + hx + m, s.cy - hy - m, s.cy + hy + m};
  const Real farthest = s.d0 - std::sqrt(s.du * s.du + s.dv * s.dv);
  const Real speed = std::sqrt(s.ux * s.ux + s.uy * s.uy) + std::sqrt(s.vx * s.vx + s.vy * s.vy);
  auto cover = [&](const HiddenFace& f, const HiddenFacePicture& p) {
    FaceFrame t;
    LoadFace(f, p, t);
    HiddenPart parts[8];
    const int count = ArcUnderFace(t, scene.tolerance, s, parts);
    for (int p = 0; p < count; ++p) work.parts.push_back(parts[p]);
    return count == 1 && parts[0].from == s.start && parts[0].to == s.end;
  };
  for (const HiddenGridLevel& level : g.levels) {
    if (level.faces == 0) continue;
    work.cells.clear();
    CellRange whole;
    if (!CellsOf(g, level, box, whole)) break;
    const Real wholeCells = static_cast<Real>(whole.i1 - whole.i0 + 1) * static_cast<Real>(whole.j1 - whole.j0 + 1);
    // Steps along the arc no longer than the level's cells, each by the box
    // of its ends widened by half its length; or the arc's box, when fewer.
    const std::int64_t n = StepsOver((s.end - s.start) * speed, level, 4097.0);
    if (static_cast<Real>(n) * 9.0L >= wholeCells || n > 4096) {
      AddCells(level, whole, work.cells);
    } else {
      const Real step = (s.end - s.start) / n, reach = speed * step / 2.0L + m;
      Real xa = s.cx + s.ux * std::cos(s.start) + s.vx * std::sin(s.start);
      Real ya = s.cy + s.uy * std::cos(s.start) + s.vy * std::sin(s.start);
      for (std::int64_t k = 0; k < n; ++k) {
        const Real t = k + 1 == n ? s.end : s.start + step * (k + 1);
        const Real xb = s.cx + s.ux * std::cos(t) + s.vx * std::sin(t);
        const Real yb = s.cy + s.uy * std::cos(t) + s.vy * std::sin(t);
        CellRange range;
        if (CellsOf(g, level,
                    {std::min(xa, xb) - reach, std::max(xa, xb) + reach, std::min(ya, yb) - reach,
                     std::max(ya, yb) + reach},
                    range))
          AddCells(level, range, work.cells);
        xa = xb;
        ya = yb;
      }
    }
    SortCells(work.cells);
    if (ScanCells(scene, work, farthest, s.source, box, cover)) break;
  }
  EndPiece(work);
  MakeCut(work.parts, s.start, s.end, speed, scene.tolerance, cut);
}

bool IsScenePointHidden(const HiddenScene& scene, const ScenePoint& p, HiddenWork& work) {
  if (scene.grid.cellFaces.empty()) return false;
  StartPiece(scene, work);
  const Real m = GridMargin(scene);
  const Box box{p.x - m, p.x + m, p.y - m, p.y + m};
  bool hidden = false;
  auto cover = [&](const HiddenFace& f, const HiddenFacePicture& picture) {
    FaceFrame t;
    LoadFace(f, picture, t);
    return hidden = PointUnderFace(t, scene.tolerance, p.x, p.y, p.d);
  };
  for (const HiddenGridLevel& level : scene.grid.levels) {
    if (level.faces == 0) continue;
    work.cells.clear();
    CellRange range;
    if (!CellsOf(scene.grid, level, box, range)) break;
    AddCells(level, range, work.cells);
    SortCells(work.cells);
    if (ScanCells(scene, work, p.d, p.source, box, cover)) break;
  }
  EndPiece(work);
  return hidden;
}

bool SceneSegmentOf(const HiddenScene& scene, const HiddenSegment& segment, SceneSegment& s) {
  for (int k = 0; k < 2; ++k)
    if (!WithinLimit(segment.x[k]) || !WithinLimit(segment.y[k]) || !WithinLimit(segment.depth[k])) return false;
  s = {segment.x[0] - scene.originX,         segment.y[0] - scene.originY, segment.depth[0] - scene.originDepth,
       segment.x[1] - scene.originX,         segment.y[1] - scene.originY, segment.depth[1] - scene.originDepth,
       segment.source};
  return true;
}

bool SceneArcOf(const HiddenScene& scene, const HiddenArc& arc, SceneArc& s) {
  const Real values[] = {arc.cx, arc.cy, arc.ux, arc.uy, arc.vx, arc.vy, arc.depth0, arc.depthU, arc.depthV,
                         arc.start, arc.end};
  for (Real v : values)
    if (!WithinLimit(v)) return false;
  if (!(arc.start <= arc.end) || arc.end - arc.start > kTwoPi * (1.0L + 1e-15L)) return false;
  s = {arc.cx - scene.originX, arc.cy - scene.originY, arc.ux, arc.uy, arc.vx, arc.vy,
       arc.depth0 - scene.originDepth, arc.depthU, arc.depthV, arc.start, arc.end, arc.source};
  return true;
}

SceneSegment EdgeSceneSegment(const HiddenScene& scene, const HiddenEdge& edge) {
  const HiddenFace& f = scene.faces[edge.face];
  const HiddenSheetCorner& a = scene.corners[f.corner[edge.side]];
  const HiddenSheetCorner& b = scene.corners[f.corner[(edge.side + 1) % 3]];
  return {a.x, a.y, a.depth, b.x, b.y, b.depth, kNoSource};
}

void CutSegment(const HiddenScene& scene, const HiddenSegment& segment, HiddenWork& work, HiddenCut& cut) {
  SceneSegment s;
  if (!SceneSegmentOf(scene, segment, s)) {
    ++work.refused;
    cut.startsHidden = false;
    cut.turns.clear();
    return;
  }
  CutSceneSegment(scene, s, work, cut);
}

void CutArc(const HiddenScene& scene, const HiddenArc& arc, HiddenWork& work, HiddenCut& cut) {
  SceneArc s;
  if (!SceneArcOf(scene, arc, s)) {
    ++work.refused;
    cut.startsHidden = false;
    cut.turns.clear();
    return;
  }
  CutSceneArc(scene, s, work, cut);
}

bool IsPointHidden(const HiddenScene& scene, const HiddenPoint& point, HiddenWork& work) {
  if (!WithinLimit(point.x) || !WithinLimit(point.y) || !WithinLimit(point.depth)) {
    ++work.refused;
    return false;
  }
  return IsScenePointHidden(scene, {point.x - scene.originX, point.y - scene.originY, point.depth - scene.originDepth,
                                    point.source},
                            work);
}
