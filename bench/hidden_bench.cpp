// The hidden-line engine alone on the generated mesh: its 3DFACEs as faces,
// its LINEs as segments and its POINTs as points, seen from (1, 1, 1).
//
//   bench_hidden_bench [--n N] [--file FILE.dxf] [--rounds R] [--workers W]
//
// By default the mesh of bench/gen_big_dxf.py's 100 MB file (N = 436: 190096
// quads, 381064 lines, 190969 points) is made in memory as the generator
// makes it; --file reads a file the generator wrote (its 3DFACE, LINE and
// POINT entities, each point group of three codes) instead. Each round
// builds the scene (the faces added, the edges pooled, the grid built) and
// cuts every piece and every drawn edge, with no thread and with W workers
// (every core but one by default). Prints the best of R (3) rounds of each
// step, the faces per second of the whole pass on every core, the bytes the
// scene holds for each face and the peak resident memory, and checks that
// the threads gave the sequential pass's cuts.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "hidden/hidden.h"
#include "text/stop.h"

namespace {

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The drawing as 3-D points: quads, lines, points.
struct Mesh {
  std::vector<Point3> quads;     // four corners each
  std::vector<Point3> lines;     // two ends each
  std::vector<Point3> points;
};

// As gen_big_dxf.py: the saddle z = 20 ((x - 50)^2 - (y - 50)^2) / 2500 on
// an n x n grid over [0, 100]^2, its values rounded to 6 decimals as written.
Mesh MakeMesh(int n) {
  auto node = [n](int i, int j) {
    auto six = [](double v) { return std::round(v * 1e6) / 1e6; };
    const double x = 100.0 * i / n, y = 100.0 * j / n;
    const double z = 20.0 * ((x - 50.0) * (x - 50.0) - (y - 50.0) * (y - 50.0)) / 2500.0;
    char text[3][32];
    std::snprintf(text[0], 32, "%.6f", six(x));
    std::snprintf(text[1], 32, "%.6f", six(y));
    std::snprintf(text[2], 32, "%.6f", six(z));
    return Point3{std::strtold(text[0], nullptr), std::strtold(text[1], nullptr), std::strtold(text[2], nullptr)};
  };
  Mesh m;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      m.points.push_back(node(i, j));
      if (i < n) {
        m.lines.push_back(node(i, j));
        m.lines.push_back(node(i + 1, j));
      }
      if (j < n) {
        m.lines.push_back(node(i, j));
        m.lines.push_back(node(i, j + 1));
        if (i < n)
          for (const Point3& p : {node(i, j), node(i + 1, j), node(i + 1, j + 1), node(i, j + 1)}) m.quads.push_back(p);
      }
    }
  return m;
}

// The 3DFACE, LINE and POINT entities of a file of the generator's layout.
Mesh ReadMesh(const std::string& name) {
  std::ifstream in(name);
  if (!in) {
    std::perror(name.c_str());
    std::exit(1);
  }
  Mesh m;
  std::string code, value, kind;
  std::vector<Point3> group;
  Point3 p{0, 0, 0};
  auto finish = [&] {
    if (kind == "3DFACE" && group.size() == 4) m.quads.insert(m.quads.end(), group.begin(), group.end());
    if (kind == "LINE" && group.size() == 2) m.lines.insert(m.lines.end(), group.begin(), group.end());
    if (kind == "POINT" && group.size() == 1) m.points.push_back(group[0]);
    group.clear();
  };
  while (std::getline(in, code) && std::getline(in, value)) {
    if (!value.empty() && value.back() == '\r') value.pop_back();
    const int c = std::atoi(code.c_str());
    if (c == 0) {
      finish();
      kind = value;
    } else if (c >= 10 && c <= 13) {
      p.x = std::strtold(value.c_str(), nullptr);
    } else if (c >= 20 && c <= 23) {
      p.y = std::strtold(value.c_str(), nullptr);
    } else if (c >= 30 && c <= 33) {
      p.z = std::strtold(value.c_str(), nullptr);
      group.push_back(p);
    }
  }
  finish();
  return m;
}

// The orthographic view from (1, 1, 1), z up on the sheet.
struct View {
  Point3 x, y, depth;
};

View FromCorner() {
  const Real r2 = std::sqrt(2.0L), r3 = std::sqrt(3.0L), r6 = std::sqrt(6.0L);
  return {{-1 / r2, 1 / r2, 0}, {-1 / r6, -1 / r6, 2 / r6}, {1 / r3, 1 / r3, 1 / r3}};
}


HiddenCorner CornerOf(const View& v, const Point3& p) { return {Dot(v.x, p), Dot(v.y, p), Dot(v.depth, p), p}; }

// The mesh's quads as the triangles the scene takes, projected beforehand.
std::vector<HiddenTriangle> TrianglesOf(const Mesh& m, const View& v) {
  std::vector<HiddenTriangle> triangles;
  triangles.reserve(m.quads.size() / 2);
  for (std::size_t q = 0; q < m.quads.size(); q += 4) {
    const Point3* c = &m.quads[q];
    const std::uint32_t source = static_cast<std::uint32_t>(q / 4);
    triangles.push_back({{CornerOf(v, c[0]), CornerOf(v, c[1]), CornerOf(v, c[2])},
                         {HiddenSide::Drawn, HiddenSide::Drawn, HiddenSide::Inner},
                         source});
    triangles.push_back({{CornerOf(v, c[0]), CornerOf(v, c[2]), CornerOf(v, c[3])},
                         {HiddenSide::Inner, HiddenSide::Drawn, HiddenSide::Drawn},
                         source});
  }
  return triangles;
}

// The scene of the triangles; adding them and finishing the scene timed apart.
void Build(const std::vector<HiddenTriangle>& triangles, int workers, HiddenScene& scene, double& adding,
           double& finishing) {
  const auto start = std::chrono::steady_clock::now();
  HiddenSettings settings;
  settings.workers = workers;
  StartHiddenScene(settings, scene);
  for (const HiddenTriangle& t : triangles) AddHiddenTriangle(t, scene);
  const auto added = std::chrono::steady_clock::now();
  FinishHiddenScene(scene);
  adding = Seconds(added - start);
  finishing = Seconds(std::chrono::steady_clock::now() - added);
}

HiddenPieces PiecesOf(const Mesh& m, const View& v) {
  HiddenPieces pieces;
  for (std::size_t l = 0; l < m.lines.size(); l += 2) {
    HiddenSegment s{};
    for (int k = 0; k < 2; ++k) {
      s.x[k] = Dot(v.x, m.lines[l + k]);
      s.y[k] = Dot(v.y, m.lines[l + k]);
      s.depth[k] = Dot(v.depth, m.lines[l + k]);
    }
    pieces.segments.push_back(s);
  }
  for (const Point3& p : m.points) pieces.points.push_back({Dot(v.x, p), Dot(v.y, p), Dot(v.depth, p)});
  return pieces;
}

// What the finished scene holds (the room a vector has beyond its size is never touched).
std::size_t SceneBytes(const HiddenScene& s) {
  return s.faces.size() * sizeof(HiddenFace) + s.edges.size() * sizeof(HiddenEdge) + s.grid.cellStart.size() * 4 +
         s.grid.cellFaces.size() * 4 + s.grid.levels.size() * sizeof(HiddenGridLevel);
}

bool SameCuts(const HiddenCuts& a, const HiddenCuts& b) {
  return a.first == b.first && a.startsHidden == b.startsHidden && a.turns.size() == b.turns.size() &&
         std::equal(a.turns.begin(), a.turns.end(), b.turns.begin(),
                    [](const Real& p, const Real& q) { return std::memcmp(&p, &q, 10) == 0; });
}

}  // namespace

int main(int argc, char** argv) {
  int n = 436, rounds = 3;
  int workers = std::max(1, static_cast<int>(std::thread::hardware_concurrency()) - 1);
  std::string file;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--n") n = std::atoi(argv[i + 1]);
    else if (option == "--file") file = argv[i + 1];
    else if (option == "--rounds") rounds = std::atoi(argv[i + 1]);
    else if (option == "--workers") workers = std::atoi(argv[i + 1]);
  }
  SetUpFloatingPoint();
  const auto made = std::chrono::steady_clock::now();
  const Mesh mesh = file.empty() ? MakeMesh(n) : ReadMesh(file);
  const View view = FromCorner();
  const HiddenPieces pieces = PiecesOf(mesh, view);
  const std::vector<HiddenTriangle> triangles = TrianglesOf(mesh, view);
  const std::size_t faces = mesh.quads.size() / 4;
  std::printf("mesh: %zu 3DFACEs (%zu triangles), %zu LINEs, %zu POINTs (%s, %.2f s)\n", faces, 2 * faces,
              pieces.segments.size(), pieces.points.size(), file.empty() ? "made in memory" : file.c_str(),
              Seconds(std::chrono::steady_clock::now() - made));
  double adding = 1e9, finishing = 1e9, sharedFinishing = 1e9, sequential = 1e9, shared = 1e9;
  HiddenResults reference, results;
  HiddenScene scene;
  for (int r = 0; r < rounds; ++r) {
    double add = 0.0, finish = 0.0;
    Build(triangles, 0, scene, add, finish);
    adding = std::min(adding, add);
    finishing = std::min(finishing, finish);
    Build(triangles, workers, scene, add, finish);
    adding = std::min(adding, add);
    sharedFinishing = std::min(sharedFinishing, finish);
    auto start = std::chrono::steady_clock::now();
    if (!CutPieces(scene, pieces, 0, reference)) std::printf("refused\n");
    sequential = std::min(sequential, Seconds(std::chrono::steady_clock::now() - start));
    start = std::chrono::steady_clock::now();
    if (!CutPieces(scene, pieces, workers, results)) std::printf("refused\n");
    shared = std::min(shared, Seconds(std::chrono::steady_clock::now() - start));
  }
  const bool same = SameCuts(reference.segments, results.segments) && SameCuts(reference.edges, results.edges) &&
                    reference.pointHidden == results.pointHidden;
  long long hiddenPoints = 0;
  for (std::uint8_t h : results.pointHidden) hiddenPoints += h;
  const std::size_t cutPieces = pieces.segments.size() + pieces.points.size() + scene.edges.size();
  std::printf("scene: %lld triangles hiding, %lld flat, %lld repeated; %lld edges drawn, %lld smooth, %lld invisible\n",
              scene.counts.hiding, scene.counts.flat, scene.counts.repeated, scene.counts.edgesDrawn,
              scene.counts.edgesSmooth, scene.counts.edgesInvisible);
  for (const HiddenGridLevel& level : scene.grid.levels) {
    if (level.faces == 0) continue;
    std::size_t entries = 0;
    const std::size_t cells = static_cast<std::size_t>(level.columns * level.rows);
    for (std::size_t c = 0; c < cells; ++c)
      entries += scene.grid.cellStart[level.firstCell + c + 1] - scene.grid.cellStart[level.firstCell + c];
    std::printf("grid level of cell %.4Lg: %lld x %lld cells, %zu faces, %.2f entries a face, %.2f a cell\n", level.cell,
                static_cast<long long>(level.columns), static_cast<long long>(level.rows), level.faces,
                static_cast<double>(entries) / static_cast<double>(level.faces),
                static_cast<double>(entries) / static_cast<double>(cells));
  }
  std::printf("cuts: %zu turns of segments, %zu of edges, %lld points hidden; %.1f grid entries a piece\n",
              results.segments.turns.size(), results.edges.turns.size(), hiddenPoints,
              static_cast<double>(results.scanned) / static_cast<double>(cutPieces));
  std::printf("faces added (one thread, as they come):    %.4f s\n", adding);
  std::printf("scene finished (edges, grid), no thread:   %.4f s\n", finishing);
  std::printf("scene finished, %2d workers:                %.4f s\n", workers, sharedFinishing);
  std::printf("cut %zu pieces and edges, no thread:     %.4f s\n", cutPieces, sequential);
  std::printf("cut, %2d workers:                           %.4f s  (%s the sequential cuts)\n", workers, shared,
              same ? "the same bits as" : "DIFFERENT FROM");
  const double whole = adding + sharedFinishing + shared;
  std::printf("whole pass, %2d workers:                    %.4f s  %.0f faces per second\n", workers, whole,
              static_cast<double>(faces) / whole);
  std::printf("whole pass, no thread:                     %.4f s  %.0f faces per second\n",
              adding + finishing + sequential, static_cast<double>(faces) / (adding + finishing + sequential));
  std::printf("scene held: %.1f bytes a face (%.1f a triangle)\n",
              static_cast<double>(SceneBytes(scene)) / static_cast<double>(faces),
              static_cast<double>(SceneBytes(scene)) / static_cast<double>(2 * faces));
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak resident memory: %.1f MB (the mesh and its pieces as the bench holds them included)\n",
              usage.ru_maxrss / 1024.0);
  return same ? 0 : 1;
}
