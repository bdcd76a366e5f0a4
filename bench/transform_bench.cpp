// Throughput of the DXF transformation on a large file, against reading the
// same file with cat, and the peak memory of the whole process.
//
//   bench_transform_bench FILE.dxf [ROUNDS]
//
// Make FILE.dxf with bench/gen_big_dxf.py (bench/transform_bench.sh does it
// all). Prints, for the best of ROUNDS (3) runs each: the wall time of `cat
// FILE > /dev/null`, of the transformation into a file and into /dev/null,
// the throughput in MB/s (1 MB = 1e6 bytes of input), the ratio to cat, and
// the maximum resident set size.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "console/text.h"
#include "drawing/drawing.h"
#include "solver/solver.h"

extern char** environ;

namespace {

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Wall time of `cat file > /dev/null`: the cost of only reading the bytes.
double CatSeconds(const std::string& file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  char cat[] = "cat";
  std::string name = file;
  char* argv[] = {cat, name.data(), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, "cat", &actions, nullptr, argv, environ) != 0) {
    std::perror("cat");
    std::exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = Seconds(std::chrono::steady_clock::now() - start);
  posix_spawn_file_actions_destroy(&actions);
  return seconds;
}

struct Run {
  ProjectionModel model;
  DrawingRecords drawing;
  TextChannel constructionFile;
  TextChannel input;
  TextChannel output;
};

double TransformSeconds(Run& run, const std::string& file, const std::string& outputName) {
  const auto start = std::chrono::steady_clock::now();
  TransformDxfFile(file, outputName, run.model, run.drawing, run.input, run.output);
  return Seconds(std::chrono::steady_clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE.dxf [ROUNDS]\n", argv[0]);
    return 2;
  }
  const std::string file = std::filesystem::absolute(argv[1]).string();
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  struct stat info;
  if (stat(file.c_str(), &info) != 0) {
    std::perror(file.c_str());
    return 2;
  }
  const double megabytes = static_cast<double>(info.st_size) / 1e6;

  SetUpFloatingPoint();
  auto run = std::make_unique<Run>();  // all zero, as the run state starts
  Real* p = run->model.parameters.value;
  p[1] = 0.6L;
  p[2] = 1.0L;
  p[3] = 0.75L;
  p[4] = 0.85L;
  p[5] = 0.9L;
  run->model.parameters.count = 5;
  run->model.spaceTriad.count = 4;
  run->model.spaceTriad.point[2] = {1.0L, 0.0L, 0.0L};
  run->model.spaceTriad.point[3] = {0.0L, 1.0L, 0.0L};
  run->model.spaceTriad.point[4] = {0.0L, 0.0L, 1.0L};

  // The construction drawing and the transformed file go to a folder of their own.
  char pattern[] = "/tmp/clinaxis_bench_XXXXXX";
  const char* folder = mkdtemp(pattern);
  if (folder == nullptr || chdir(folder) != 0) {
    std::perror("mkdtemp");
    return 1;
  }
  BuildSheetMatrix(run->model, run->drawing);
  WriteConstructionDrawing(run->model, run->drawing, run->constructionFile);

  double cat = 1e300, toFile = 1e300, toNull = 1e300;
  for (int r = 0; r < rounds; ++r) {
    cat = std::min(cat, CatSeconds(file));
    toFile = std::min(toFile, TransformSeconds(*run, file, "transformed.dxf"));
    toNull = std::min(toNull, TransformSeconds(*run, file, "/dev/null"));
  }
  struct stat written;
  stat("transformed.dxf", &written);
  std::filesystem::remove_all(folder);

  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  std::printf("input                      %s, %.2f MB\n", file.c_str(), megabytes);
  std::printf("output                     %.2f MB\n", static_cast<double>(written.st_size) / 1e6);
  std::printf("cat > /dev/null            %8.3f s  %8.1f MB/s\n", cat, megabytes / cat);
  std::printf("transform to a file        %8.3f s  %8.1f MB/s  %6.2f x cat\n", toFile, megabytes / toFile,
              toFile / cat);
  std::printf("transform to /dev/null     %8.3f s  %8.1f MB/s  %6.2f x cat\n", toNull, megabytes / toNull,
              toNull / cat);
  std::printf("peak memory (max RSS)      %ld kB\n", usage.ru_maxrss);
  return 0;
}
