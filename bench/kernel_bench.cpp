// The cost of each operation the DXF transformation makes per point: the
// three kernel operations, the fixed-point writer and the number and line
// readers, one call at a time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "text/text.h"
#include "drawing/drawing.h"
#include "geometry/geometry.h"
#include "solver/solver.h"

namespace {

struct Scene {
  ProjectionModel model;
  DrawingRecords drawing;
  std::vector<Point3> points;  // space points of a saddle surface, as in the generated file
  std::vector<Real> values;    // sheet coordinates and depths of those points
};

// The oblique configuration of the transformation benchmark.
Scene& TheScene() {
  static Scene* scene = [] {
    SetUpFloatingPoint();
    auto* s = new Scene{};
    Real* p = s->model.parameters.value;
    p[1] = 0.6L;
    p[2] = 1.0L;
    p[3] = 0.75L;
    p[4] = 0.85L;
    p[5] = 0.9L;
    s->model.parameters.count = 5;
    s->model.spaceTriad.count = 4;
    s->model.spaceTriad.point[2] = {1.0L, 0.0L, 0.0L};
    s->model.spaceTriad.point[3] = {0.0L, 1.0L, 0.0L};
    s->model.spaceTriad.point[4] = {0.0L, 0.0L, 1.0L};
    BuildSheetMatrix(s->model, s->drawing);
    // The construction plane, as the construction drawing sets it.
    PlaneThroughPoint(s->model.origin, s->model.normalPoint, s->model.normalPoint, s->drawing.constructionPlane);
    for (int i = 0; i < 64; ++i) {
      for (int j = 0; j < 64; ++j) {
        const Real x = 100.0L * i / 63, y = 100.0L * j / 63;
        const Real z = 20.0L * ((x - 50.0L) * (x - 50.0L) - (y - 50.0L) * (y - 50.0L)) / 2500.0L;
        s->points.push_back({x, y, z});
        Point3 q;
        IntersectLinePlane(s->points.back(), s->model.farCentre, s->drawing.constructionPlane, q);
        TransformPoint(s->drawing.sheetMatrix, q, q);
        s->values.push_back(q.x);
        s->values.push_back(q.y);
        s->values.push_back(std::fabs(Distance3D(s->points.back(), s->model.farCentre) - 1e10L));
      }
    }
    return s;
  }();
  return *scene;
}

void BM_IntersectLinePlane(benchmark::State& state) {
  Scene& s = TheScene();
  std::size_t i = 0;
  for (auto _ : state) {
    Point3 q;
    IntersectLinePlane(s.points[i], s.model.farCentre, s.drawing.constructionPlane, q);
    benchmark::DoNotOptimize(q);
    i = (i + 1) & 4095;
  }
}
BENCHMARK(BM_IntersectLinePlane);

void BM_Distance3D(benchmark::State& state) {
  Scene& s = TheScene();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Distance3D(s.points[i], s.model.farCentre));
    i = (i + 1) & 4095;
  }
}
BENCHMARK(BM_Distance3D);

void BM_TransformPoint(benchmark::State& state) {
  Scene& s = TheScene();
  std::size_t i = 0;
  for (auto _ : state) {
    Point3 q = s.points[i];
    TransformPoint(s.drawing.sheetMatrix, q, q);
    benchmark::DoNotOptimize(q);
    i = (i + 1) & 4095;
  }
}
BENCHMARK(BM_TransformPoint);

// The channel over /dev/null: the bytes are formatted and moved, never stored.
void BM_WriteFixed_7_6(benchmark::State& state) {
  Scene& s = TheScene();
  auto channel = std::make_unique<TextChannel>();
  CreateForWriting("/dev/null", *channel);
  std::size_t i = 0;
  for (auto _ : state) {
    WriteFixed(*channel, s.values[i], 7, 6);
    i = (i + 1) % s.values.size();
  }
  CloseTextFile(*channel);
}
BENCHMARK(BM_WriteFixed_7_6);

// The plain digit procedure into a buffer of its own.
void BM_FormatFixed_7_6(benchmark::State& state) {
  Scene& s = TheScene();
  static char text[kFixedTextCapacity];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FormatFixed(s.values[i], 7, 6, text));
    i = (i + 1) % s.values.size();
  }
}
BENCHMARK(BM_FormatFixed_7_6);

// A file of lines, read again from its start whenever it is used up.
struct LineFile {
  std::string path;
  long lines = 0;
  LineFile(const std::vector<std::string>& text, long repetitions) {
    const char* base = std::getenv("TMPDIR");
    path = std::string(base && *base ? base : "/tmp") + "/clinaxis-kernel-bench-XXXXXX";
    const int fd = mkstemp(path.data());
    std::string bytes;
    for (long r = 0; r < repetitions; ++r) {
      for (const std::string& line : text) {
        bytes += line;
        bytes += "\r\n";
        ++lines;
      }
    }
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    close(fd);
  }
  ~LineFile() { unlink(path.c_str()); }
};

void BM_ReadNumber_SkipLine(benchmark::State& state) {
  Scene& s = TheScene();
  std::vector<std::string> text;
  for (Real v : s.values) {
    char token[64];
    std::snprintf(token, sizeof token, "%.6Lf", v);
    text.push_back(token);
  }
  LineFile file(text, 200);
  auto channel = std::make_unique<TextChannel>();
  OpenForReading(file.path, *channel);
  long left = file.lines;
  for (auto _ : state) {
    if (left == 0) {
      state.PauseTiming();
      CloseTextFile(*channel);
      OpenForReading(file.path, *channel);
      left = file.lines;
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(ReadNumber(*channel));
    SkipLine(*channel);
    --left;
  }
  CloseTextFile(*channel);
}
BENCHMARK(BM_ReadNumber_SkipLine);

// The lines of a DXF entity as the copy meets them: codes, names, values.
void BM_ReadWholeLine_SkipLine(benchmark::State& state) {
  LineFile file({"  0", "3DFACE", "  8", "SURFACE", " 10", "12.345678", " 20", "0.000000", " 30", "-3.456789"}, 100000);
  auto channel = std::make_unique<TextChannel>();
  OpenForReading(file.path, *channel);
  std::string line;
  long left = file.lines;
  for (auto _ : state) {
    if (left == 0) {
      state.PauseTiming();
      CloseTextFile(*channel);
      OpenForReading(file.path, *channel);
      left = file.lines;
      state.ResumeTiming();
    }
    ReadWholeLine(*channel, line);
    SkipLine(*channel);
    benchmark::DoNotOptimize(line.data());
    --left;
  }
  CloseTextFile(*channel);
}
BENCHMARK(BM_ReadWholeLine_SkipLine);

// A line copied as the DXF transformation copies every line: read whole,
// skipped, written with its line end.
void BM_CopyLine(benchmark::State& state) {
  LineFile file({"  0", "3DFACE", "  8", "SURFACE", " 10", "12.345678", " 20", "0.000000", " 30", "-3.456789"}, 100000);
  auto input = std::make_unique<TextChannel>();
  auto output = std::make_unique<TextChannel>();
  OpenForReading(file.path, *input);
  CreateForWriting("/dev/null", *output);
  std::string line;
  long left = file.lines;
  for (auto _ : state) {
    if (left == 0) {
      state.PauseTiming();
      CloseTextFile(*input);
      OpenForReading(file.path, *input);
      left = file.lines;
      state.ResumeTiming();
    }
    ReadWholeLine(*input, line);
    SkipLine(*input);
    WriteText(*output, line);
    EndLine(*output);
    --left;
  }
  CloseTextFile(*input);
  CloseTextFile(*output);
}
BENCHMARK(BM_CopyLine);

}  // namespace

BENCHMARK_MAIN();
