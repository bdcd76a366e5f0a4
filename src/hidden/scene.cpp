// The scene: the faces held compactly, their edges pooled by the keys of
// their corners, and the grid that finds the faces under a piece.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "hidden/scene_pieces.h"

namespace {

// So that a face and its side fit one 32-bit number (face * 3 + side).
constexpr std::size_t kMostFaces = 0x55555555u;

bool WithinLimit(Real value) { return std::fabs(value) <= kHiddenCoordinateLimit; }

// The bits of a corner; -0 is 0, so that a corner's key does not depend on how its zero came.
HiddenCornerKey KeyOf(const Point3& world) {
  HiddenCornerKey key{};
  const Real values[3] = {world.x, world.y, world.z};
  for (int i = 0; i < 3; ++i) {
    const Real value = values[i] == 0.0L ? 0.0L : values[i];
    unsigned char bytes[sizeof(Real)] = {};
    std::memcpy(bytes, &value, sizeof(Real));
    std::memcpy(&key.significand[i], bytes, 8);
    std::memcpy(&key.exponent[i], bytes + 8, 2);
  }
  return key;
}

Point3 CornerOf(const HiddenCornerKey& key) {
  Real values[3];
  for (int i = 0; i < 3; ++i) {
    unsigned char bytes[sizeof(Real)] = {};
    std::memcpy(bytes, &key.significand[i], 8);
    std::memcpy(bytes + 8, &key.exponent[i], 2);
    std::memcpy(&values[i], bytes, sizeof(Real));
  }
  return {values[0], values[1], values[2]};
}

bool SameKey(const HiddenCornerKey& a, const HiddenCornerKey& b) {
  for (int i = 0; i < 3; ++i)
    if (a.significand[i] != b.significand[i] || a.exponent[i] != b.exponent[i]) return false;
  return true;
}

std::uint64_t Mixed(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

std::uint64_t HashOf(const HiddenCornerKey& key) {
  const std::uint64_t exponents = key.exponent[0] | std::uint64_t{key.exponent[1]} << 16 |
                                  std::uint64_t{key.exponent[2]} << 32;
  return Mixed(key.significand[0] * 0x9e3779b97f4a7c15ULL + key.significand[1] * 0xc2b2ae3d27d4eb4fULL +
               key.significand[2] * 0x165667b19e3779f9ULL + exponents * 0x27d4eb2f165667c5ULL);
}

// A slot of the corners' table: the corner's index + 1 (0: empty) in the low
// half, the high half of its hash in the high half, so that neither a probe
// nor a growing table reads the keys but where the hashes agree.
std::uint64_t SlotOf(std::uint64_t hash, std::uint32_t index) { return (hash & 0xffffffff00000000ULL) | (index + 1u); }

constexpr std::size_t kRecentKeys = 4096;  // a power of two

// The index of the corner, a new one when it is not there yet.
std::uint32_t CornerIndex(const Point3& world, HiddenScene& scene) {
  const HiddenCornerKey key = KeyOf(world);
  const std::uint64_t hash = HashOf(key);
  if (scene.recentKeys.empty()) scene.recentKeys.assign(kRecentKeys, 0);
  std::uint32_t& recent = scene.recentKeys[hash & (kRecentKeys - 1)];
  if (recent != 0 && SameKey(scene.keys[recent - 1], key)) return recent - 1;
  if (scene.keySlots.size() < 2 * (scene.keys.size() + 1)) {
    // Twice as large, each slot placed again by the low half of its hash, kept beside the keys.
    std::vector<std::uint64_t> grown(std::max<std::size_t>(1024, 2 * scene.keySlots.size()), 0);
    const std::size_t mask = grown.size() - 1;
    for (std::uint64_t held : scene.keySlots) {
      if (held == 0) continue;
      const std::uint32_t index = static_cast<std::uint32_t>(held) - 1;
      std::size_t slot = scene.keyHashes[index] & mask;
      while (grown[slot] != 0) slot = (slot + 1) & mask;
      grown[slot] = held;
    }
    scene.keySlots.swap(grown);
  }
  const std::size_t mask = scene.keySlots.size() - 1;
  const std::uint64_t tag = hash & 0xffffffff00000000ULL;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const std::uint64_t held = scene.keySlots[slot];
    if (held == 0) {
      const std::uint32_t index = static_cast<std::uint32_t>(scene.keys.size());
      scene.keySlots[slot] = SlotOf(hash, index);
      scene.keys.push_back(key);
      scene.keyHashes.push_back(static_cast<std::uint32_t>(hash));
      recent = index + 1;
      return index;
    }
    const std::uint32_t index = static_cast<std::uint32_t>(held) - 1;
    if ((held & 0xffffffff00000000ULL) == tag && SameKey(scene.keys[index], key)) {
      recent = index + 1;
      return index;
    }
  }
}

HiddenSide SideOf(const HiddenFace& face, int side) { return static_cast<HiddenSide>((face.sides >> (2 * side)) & 3); }

// Twice the signed area of the face's picture.
Real DoubledArea(const HiddenFacePicture& f) {
  return (static_cast<Real>(f.x[1]) - f.x[0]) * (static_cast<Real>(f.y[2]) - f.y[0]) -
         (static_cast<Real>(f.y[1]) - f.y[0]) * (static_cast<Real>(f.x[2]) - f.x[0]);
}

// --- The edges ---

// The 3-D normal of a triangle by its corners' keys, unnormalised; false for
// a triangle with a repeated corner or of no area.
bool NormalOf(const HiddenScene& scene, std::size_t face, Point3& normal) {
  const std::uint32_t* c = scene.faces[face].corner;
  if (c[0] == c[1] || c[1] == c[2] || c[2] == c[0]) return false;
  const Point3 A = CornerOf(scene.keys[c[0]]), B = CornerOf(scene.keys[c[1]]), C = CornerOf(scene.keys[c[2]]);
  const Real ux = B.x - A.x, uy = B.y - A.y, uz = B.z - A.z;
  const Real vx = C.x - A.x, vy = C.y - A.y, vz = C.z - A.z;
  normal = {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
  return normal.x != 0.0L || normal.y != 0.0L || normal.z != 0.0L;
}

// The crease angle as the test of two normals takes it.
struct Crease {
  bool none;                // no angle is below it (0)
  bool every;               // every angle is (90 degrees or more)
  Real tangentSquared;
};

Crease CreaseOf(Real angle) {
  if (!(angle > 0.0L)) return {true, false, 0.0L};
  if (angle >= kHalfPi) return {false, true, 0.0L};
  const Real tangent = std::sin(angle) / std::cos(angle);
  return {false, false, tangent * tangent};
}

// The lines of the two normals are closer than the crease angle: the tangent
// of their angle, |n x m| / |n . m|, is below the crease angle's.
bool BelowCrease(const Point3& n, const Point3& m, const Crease& crease) {
  if (crease.none || crease.every) return crease.every;
  const Real cx = n.y * m.z - n.z * m.y, cy = n.z * m.x - n.x * m.z, cz = n.x * m.y - n.y * m.x;
  const Real dot = n.x * m.x + n.y * m.y + n.z * m.z;
  return cx * cx + cy * cy + cz * cz < crease.tangentSquared * (dot * dot);
}

// Which side of the picture of the face's side `side` its third corner lies
// on: +1, -1, or 0 within the tolerance.
int WingSide(const HiddenFacePicture& face, int side, const HiddenFacePicture& edgeFace, int edgeSide,
             Real tolerance) {
  const int i = edgeSide, j = (edgeSide + 1) % 3, w = (side + 2) % 3;
  const Real ax = edgeFace.x[i], ay = edgeFace.y[i];
  const Real ex = static_cast<Real>(edgeFace.x[j]) - ax, ey = static_cast<Real>(edgeFace.y[j]) - ay;
  const Real value = ex * (static_cast<Real>(face.y[w]) - ay) - ey * (static_cast<Real>(face.x[w]) - ax);
  const Real margin = tolerance * (std::fabs(ex) + std::fabs(ey));
  if (value > margin) return 1;
  if (value < -margin) return -1;
  return 0;
}

struct SideRecord {
  std::uint32_t high;      // the larger corner index of the side
  std::uint32_t faceSide;  // face * 3 + side
};

// One pooled edge: the records of every side with these two corners, in the
// order of their faces. drawnShared[faceSide] becomes the faces that share
// it when it is drawn from that side.
void DecideEdge(const HiddenScene& scene, const SideRecord* record, std::size_t count, const Crease& crease,
                std::vector<std::uint8_t>& drawnShared, HiddenSceneCounts& counts) {
  // The faces that have the edge, by their sources: the first three told apart.
  std::uint32_t sources[3] = {0, 0, 0};
  int faces = 0;
  std::int64_t drawnFrom = -1;
  for (std::size_t r = 0; r < count; ++r) {
    const HiddenFace& face = scene.faces[record[r].faceSide / 3];
    const HiddenSide kind = SideOf(face, static_cast<int>(record[r].faceSide % 3));
    if (kind == HiddenSide::Inner) continue;
    if (kind == HiddenSide::Drawn && drawnFrom < 0) drawnFrom = record[r].faceSide;
    if (faces < 3 && std::find(sources, sources + faces, face.source) == sources + faces) sources[faces++] = face.source;
  }
  if (faces == 0) return;  // inner sides only
  if (drawnFrom < 0) {
    ++counts.edgesInvisible;
    return;
  }
  const HiddenFacePicture edgeFace = PictureOf(scene, scene.faces[drawnFrom / 3]);
  const int edgeSide = static_cast<int>(drawnFrom % 3);
  if (faces == 2) {
    // Each face by a triangle of it that holds the edge and has an area: its normal and its wing.
    Point3 normal[2];
    int wing[2] = {0, 0};
    bool found[2] = {false, false};
    for (std::size_t r = 0; r < count && !(found[0] && found[1]); ++r) {
      const std::uint32_t face = record[r].faceSide / 3, side = record[r].faceSide % 3;
      const int which = scene.faces[face].source == sources[0] ? 0 : scene.faces[face].source == sources[1] ? 1 : -1;
      if (which < 0 || found[which]) continue;
      if (!NormalOf(scene, face, normal[which])) continue;
      found[which] = true;
      wing[which] = WingSide(PictureOf(scene, scene.faces[face]), static_cast<int>(side), edgeFace, edgeSide,
                             scene.tolerance);
    }
    if (found[0] && found[1] && wing[0] * wing[1] < 0 && BelowCrease(normal[0], normal[1], crease)) {
      ++counts.edgesSmooth;
      return;
    }
  }
  if (faces == 3) ++counts.edgesOfMany;
  ++counts.edgesDrawn;
  drawnShared[drawnFrom] = static_cast<std::uint8_t>(faces);
}

// Faces with the same three corners as an earlier face that may hide
// hide nothing more: they leave the grid. They share every side, so all of
// them meet in the group of each side; a face is told in the group of its
// side 0 alone, so that every face is told by one group.
void MarkRepeatedFaces(const HiddenScene& scene, const SideRecord* record, std::size_t count,
                       std::vector<std::pair<std::uint32_t, std::uint32_t>>& thirds,
                       std::vector<std::uint8_t>& repeated) {
  if (count < 2) return;
  thirds.clear();
  for (std::size_t r = 0; r < count; ++r) {
    const std::uint32_t face = record[r].faceSide / 3, side = record[r].faceSide % 3;
    if (scene.faces[face].flags & kFaceHides)
      thirds.push_back({scene.faces[face].corner[(side + 2) % 3], record[r].faceSide});
  }
  if (thirds.size() < 2) return;
  std::sort(thirds.begin(), thirds.end());
  for (std::size_t k = 1; k < thirds.size(); ++k)
    if (thirds[k].first == thirds[k - 1].first && thirds[k].second % 3 == 0) repeated[thirds[k].second / 3] = 1;
}

void AddCounts(const HiddenSceneCounts& part, HiddenSceneCounts& counts) {
  counts.edgesDrawn += part.edgesDrawn;
  counts.edgesInvisible += part.edgesInvisible;
  counts.edgesSmooth += part.edgesSmooth;
  counts.edgesOfMany += part.edgesOfMany;
  counts.flat += part.flat;
  counts.repeated += part.repeated;
}

// The edges to draw, in the order of their faces and sides; the faces repeated leave the grid.
void PoolEdges(HiddenScene& scene) {
  const std::size_t corners = scene.keys.size();
  const std::size_t faceCount = scene.faces.size();
  // The sides by their smaller corner (a counting sort, which keeps the faces' order), then by the larger.
  std::vector<std::uint32_t> start(corners + 1, 0);
  for (std::size_t f = 0; f < faceCount; ++f)
    for (int s = 0; s < 3; ++s) {
      const std::uint32_t a = scene.faces[f].corner[s], b = scene.faces[f].corner[(s + 1) % 3];
      if (a != b) ++start[std::min(a, b) + 1];
    }
  for (std::size_t c = 0; c < corners; ++c) start[c + 1] += start[c];
  std::vector<SideRecord> records(start[corners]);
  {
    std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
    for (std::size_t f = 0; f < faceCount; ++f)
      for (int s = 0; s < 3; ++s) {
        const std::uint32_t a = scene.faces[f].corner[s], b = scene.faces[f].corner[(s + 1) % 3];
        if (a != b)
          records[next[std::min(a, b)]++] = {std::max(a, b), static_cast<std::uint32_t>(3 * f + s)};
      }
  }
  const Crease crease = CreaseOf(scene.settings.creaseAngle);
  std::vector<std::uint8_t> drawnShared(3 * faceCount, 0), repeated(faceCount, 0);
  // The groups of each part of the records (whole buckets of smaller corners): each writes the drawn
  // sides and the repeated faces that are its own, and counts of its own.
  std::vector<HiddenSceneCounts> partCounts(static_cast<std::size_t>(scene.settings.workers) + 1);
  const HiddenScene& held = scene;
  ShareRanges(scene.settings.workers, records.size(), 65536, [&](std::size_t from, std::size_t to, int part) {
    // The buckets whose records start in [from, to).
    auto bucketAt = [&](std::size_t record) {
      return static_cast<std::size_t>(std::lower_bound(start.begin(), start.end(), record) - start.begin());
    };
    const std::size_t last = std::min(corners, bucketAt(to));
    std::size_t c = bucketAt(from);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> thirds;
    HiddenSceneCounts& counts = partCounts[static_cast<std::size_t>(part)];
    for (; c < last; ++c) {
      SideRecord* first = records.data() + start[c];
      SideRecord* end = records.data() + start[c + 1];
      std::stable_sort(first, end, [](const SideRecord& a, const SideRecord& b) { return a.high < b.high; });
      for (SideRecord* group = first; group != end;) {
        SideRecord* past = group + 1;
        while (past != end && past->high == group->high) ++past;
        const std::size_t count = static_cast<std::size_t>(past - group);
        DecideEdge(held, group, count, crease, drawnShared, counts);
        MarkRepeatedFaces(held, group, count, thirds, repeated);
        group = past;
      }
    }
  });
  for (const HiddenSceneCounts& part : partCounts) AddCounts(part, scene.counts);
  for (std::size_t f = 0; f < faceCount; ++f)
    if (repeated[f]) {
      scene.faces[f].flags &= static_cast<std::uint8_t>(~kFaceHides);
      ++scene.counts.repeated;
    }
  scene.edges.clear();
  scene.edges.reserve(static_cast<std::size_t>(scene.counts.edgesDrawn));
  for (std::size_t fs = 0; fs < drawnShared.size(); ++fs)
    if (drawnShared[fs] != 0)
      scene.edges.push_back({static_cast<std::uint32_t>(fs / 3), static_cast<std::uint8_t>(fs % 3), drawnShared[fs]});
}

// --- The faces that hide ---

// Which faces may hide: a picture wider than the tolerance; and the sides'
// lines, each from its lesser corner to its greater.
void MarkHidingFaces(HiddenScene& scene, std::size_t begin, std::size_t end, HiddenSceneCounts& counts) {
  for (std::size_t i = begin; i < end; ++i) {
    HiddenFace& face = scene.faces[i];
    const HiddenFacePicture p = PictureOf(scene, face);
    const Real area = DoubledArea(p);
    Real longest = 0.0L;
    face.flags = area < 0.0L ? kFaceClockwise : 0;
    for (int s = 0; s < 3; ++s) {
      const int t = (s + 1) % 3;
      longest = std::max(longest, std::fabs(static_cast<Real>(p.x[t]) - p.x[s]) +
                                      std::fabs(static_cast<Real>(p.y[t]) - p.y[s]));
      if (p.x[t] < p.x[s] || (p.x[t] == p.x[s] && p.y[t] < p.y[s]))
        face.flags |= static_cast<std::uint8_t>(kFaceSideReversed << s);
    }
    if (std::fabs(area) > scene.tolerance * longest) {
      face.flags |= kFaceHides;
    } else {
      ++counts.flat;
    }
  }
}

// The box of the faces' corners as held (their doubles).
struct CornerBox {
  double low[3], high[3];
};

CornerBox BoxOf(const HiddenScene& scene, std::size_t begin, std::size_t end) {
  const HiddenSheetCorner& first = scene.corners[begin];
  CornerBox box{{first.x, first.y, first.depth}, {first.x, first.y, first.depth}};
  for (std::size_t i = begin; i < end; ++i) {
    const HiddenSheetCorner& c = scene.corners[i];
    box.low[0] = std::min(box.low[0], c.x);
    box.high[0] = std::max(box.high[0], c.x);
    box.low[1] = std::min(box.low[1], c.y);
    box.high[1] = std::max(box.high[1], c.y);
    box.low[2] = std::min(box.low[2], c.depth);
    box.high[2] = std::max(box.high[2], c.depth);
  }
  return box;
}

double NearestDepth(const HiddenFacePicture& f) { return std::max(f.depth[0], std::max(f.depth[1], f.depth[2])); }

void BuildGrid(HiddenScene& scene) {
  HiddenGrid& grid = scene.grid;
  grid = HiddenGrid{};
  std::vector<std::uint32_t> hiding;
  for (std::size_t i = 0; i < scene.faces.size(); ++i)
    if (scene.faces[i].flags & kFaceHides) hiding.push_back(static_cast<std::uint32_t>(i));
  if (hiding.empty()) return;
  bool first = true;
  for (std::uint32_t i : hiding) {
    const HiddenFacePicture f = PictureOf(scene, scene.faces[i]);
    for (int k = 0; k < 3; ++k) {
      if (first || f.x[k] < grid.x0) grid.x0 = f.x[k];
      if (first || f.x[k] > grid.x1) grid.x1 = f.x[k];
      if (first || f.y[k] < grid.y0) grid.y0 = f.y[k];
      if (first || f.y[k] > grid.y1) grid.y1 = f.y[k];
      first = false;
    }
  }
  const Real width = grid.x1 - grid.x0, height = grid.y1 - grid.y0;
  const Real longer = std::max(width, height);  // > 0: a face that hides has a picture of some area
  const Real w = std::max(width, longer / 65536.0L), h = std::max(height, longer / 65536.0L);
  // About one cell of the finest level for each face; each level's cells twice as large as the one's below.
  const Real finest = std::sqrt(w * h / static_cast<Real>(hiding.size()));
  std::size_t cells = 0;
  for (Real cell = finest;; cell *= 2.0L) {
    HiddenGridLevel level{};
    level.cell = cell;
    level.perCell = static_cast<double>(1.0L / cell);
    level.columns = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(w / cell)));
    level.rows = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(h / cell)));
    level.firstCell = cells;
    cells += static_cast<std::size_t>(level.columns * level.rows);
    grid.levels.push_back(level);
    if (level.columns == 1 && level.rows == 1) break;
  }
  // Each face on the first level whose cells are at least half as large as
  // its box, in the cells its box meets (2 x 2 to 3 x 3 of them).
  struct Placed {
    std::uint32_t level;
    std::int32_t i0, i1, j0, j1;  // within the level's columns and rows
  };
  const double x0 = static_cast<double>(grid.x0), y0 = static_cast<double>(grid.y0);
  const int workers = scene.settings.workers;
  std::vector<Placed> placed(hiding.size());
  ShareRanges(workers, hiding.size(), 16384, [&](std::size_t begin, std::size_t end, int) {
    for (std::size_t h = begin; h < end; ++h) {
      const HiddenFacePicture f = PictureOf(scene, scene.faces[hiding[h]]);
      const double lx = std::min(f.x[0], std::min(f.x[1], f.x[2])), hx = std::max(f.x[0], std::max(f.x[1], f.x[2]));
      const double ly = std::min(f.y[0], std::min(f.y[1], f.y[2])), hy = std::max(f.y[0], std::max(f.y[1], f.y[2]));
      const Real side = std::max(static_cast<Real>(hx) - lx, static_cast<Real>(hy) - ly);
      std::uint32_t k = 0;
      while (k + 1 < grid.levels.size() && side > 2.0L * grid.levels[k].cell) ++k;
      const HiddenGridLevel& level = grid.levels[k];
      placed[h] = {k, static_cast<std::int32_t>(CellIndexOf(lx, x0, level.perCell, level.columns)),
                   static_cast<std::int32_t>(CellIndexOf(hx, x0, level.perCell, level.columns)),
                   static_cast<std::int32_t>(CellIndexOf(ly, y0, level.perCell, level.rows)),
                   static_cast<std::int32_t>(CellIndexOf(hy, y0, level.perCell, level.rows))};
    }
  });
  grid.cellStart.assign(cells + 1, 0);
  for (const Placed& p : placed) {
    HiddenGridLevel& level = grid.levels[p.level];
    ++level.faces;
    for (std::int64_t j = p.j0; j <= p.j1; ++j)
      for (std::int64_t c = p.i0; c <= p.i1; ++c) ++grid.cellStart[level.firstCell + j * level.columns + c + 1];
  }
  for (std::size_t c = 0; c < cells; ++c) grid.cellStart[c + 1] += grid.cellStart[c];
  grid.cellFaces.resize(grid.cellStart[cells]);
  {
    std::vector<std::uint32_t> next(grid.cellStart.begin(), grid.cellStart.end() - 1);
    for (std::size_t h = 0; h < hiding.size(); ++h) {
      const Placed& p = placed[h];
      const HiddenGridLevel& level = grid.levels[p.level];
      for (std::int64_t j = p.j0; j <= p.j1; ++j)
        for (std::int64_t c = p.i0; c <= p.i1; ++c)
          grid.cellFaces[next[level.firstCell + j * level.columns + c]++] = hiding[h];
    }
  }
  // Nearest first, so that a piece stops looking at a cell where its faces
  // can no longer be in front of it; the cells shared among the workers by
  // their entries.
  std::vector<double> nearest(scene.faces.size());
  for (std::uint32_t i : hiding) nearest[i] = NearestDepth(PictureOf(scene, scene.faces[i]));
  const std::vector<std::uint32_t>& cellStart = grid.cellStart;
  ShareRanges(workers, grid.cellFaces.size(), 65536, [&](std::size_t from, std::size_t to, int) {
    auto cellAt = [&](std::size_t entry) {
      return static_cast<std::size_t>(std::lower_bound(cellStart.begin(), cellStart.end(), entry) - cellStart.begin());
    };
    for (std::size_t c = cellAt(from), last = std::min(cells, cellAt(to)); c < last; ++c) {
      std::uint32_t* begin = grid.cellFaces.data() + cellStart[c];
      std::uint32_t* end = grid.cellFaces.data() + cellStart[c + 1];
      if (end - begin < 2) continue;
      std::sort(begin, end, [&](std::uint32_t a, std::uint32_t b) {
        return nearest[a] != nearest[b] ? nearest[a] > nearest[b] : a < b;
      });
    }
  });
  scene.counts.hiding = static_cast<long long>(hiding.size());
}

template <class T>
void Release(std::vector<T>& v) {
  std::vector<T>().swap(v);
}

}  // namespace

void StartHiddenScene(const HiddenSettings& settings, HiddenScene& scene) {
  scene = HiddenScene{};
  scene.settings = settings;
}

bool AddHiddenTriangle(const HiddenTriangle& triangle, HiddenScene& scene) {
  ++scene.counts.triangles;
  bool within = scene.faces.size() < kMostFaces;
  for (const HiddenCorner& c : triangle.corner)
    within = within && WithinLimit(c.x) && WithinLimit(c.y) && WithinLimit(c.depth) && WithinLimit(c.world.x) &&
             WithinLimit(c.world.y) && WithinLimit(c.world.z);
  if (!within) {
    ++scene.counts.refused;
    return false;
  }
  if (!scene.hasOrigin) {
    scene.originX = triangle.corner[0].x;
    scene.originY = triangle.corner[0].y;
    scene.originDepth = triangle.corner[0].depth;
    scene.hasOrigin = true;
  }
  HiddenFace face{};
  for (int k = 0; k < 3; ++k) {
    const HiddenCorner& c = triangle.corner[k];
    face.corner[k] = CornerIndex(c.world, scene);
    if (face.corner[k] == scene.corners.size())
      scene.corners.push_back({static_cast<double>(c.x - scene.originX), static_cast<double>(c.y - scene.originY),
                               static_cast<double>(c.depth - scene.originDepth)});
    face.sides |= static_cast<std::uint8_t>((static_cast<unsigned>(triangle.side[k]) & 3u) << (2 * k));
  }
  face.source = triangle.source;
  scene.faces.push_back(face);
  return true;
}

void FinishHiddenScene(HiddenScene& scene) {
  const int workers = scene.settings.workers;
  const std::size_t faceCount = scene.faces.size();
  constexpr std::size_t kLeastFaces = 16384;  // in a part of the faces shared among threads
  if (scene.settings.size > 0.0L) {
    scene.size = scene.settings.size;
  } else if (!scene.corners.empty()) {
    std::vector<CornerBox> boxes(static_cast<std::size_t>(workers) + 1);
    const int parts = ShareRanges(workers, scene.corners.size(), kLeastFaces, [&](std::size_t begin, std::size_t end, int part) {
      boxes[static_cast<std::size_t>(part)] = BoxOf(scene, begin, end);
    });
    CornerBox box = boxes[0];
    for (int part = 1; part < parts; ++part)
      for (int a = 0; a < 3; ++a) {
        box.low[a] = std::min(box.low[a], boxes[part].low[a]);
        box.high[a] = std::max(box.high[a], boxes[part].high[a]);
      }
    const Real dx = static_cast<Real>(box.high[0]) - box.low[0], dy = static_cast<Real>(box.high[1]) - box.low[1],
               dz = static_cast<Real>(box.high[2]) - box.low[2];
    scene.size = std::sqrt(dx * dx + dy * dy + dz * dz);
  }
  scene.tolerance = kHiddenTolerance * scene.size;
  {
    std::vector<HiddenSceneCounts> partCounts(static_cast<std::size_t>(workers) + 1);
    ShareRanges(workers, faceCount, kLeastFaces, [&](std::size_t begin, std::size_t end, int part) {
      MarkHidingFaces(scene, begin, end, partCounts[static_cast<std::size_t>(part)]);
    });
    for (const HiddenSceneCounts& part : partCounts) AddCounts(part, scene.counts);
  }
  PoolEdges(scene);
  Release(scene.keys);
  Release(scene.keySlots);
  Release(scene.keyHashes);
  Release(scene.recentKeys);
  BuildGrid(scene);
  scene.finished = true;
}

void EdgeSegment(const HiddenScene& scene, const HiddenEdge& edge, HiddenSegment& segment) {
  const HiddenFace& f = scene.faces[edge.face];
  const HiddenSheetCorner& a = scene.corners[f.corner[edge.side]];
  const HiddenSheetCorner& b = scene.corners[f.corner[(edge.side + 1) % 3]];
  segment.x[0] = scene.originX + a.x;
  segment.y[0] = scene.originY + a.y;
  segment.depth[0] = scene.originDepth + a.depth;
  segment.x[1] = scene.originX + b.x;
  segment.y[1] = scene.originY + b.y;
  segment.depth[1] = scene.originDepth + b.depth;
  segment.source = kNoSource;
}
