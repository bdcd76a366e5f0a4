// Throughput of the DXF transformation on a large file, side by side with
// the cost of only moving its bytes, and the peak memory of the process.
//
//   bench_transform_bench FILE.dxf [ROUNDS] [--workers N] [--chunk BYTES] [--matrix]
//
// --workers and --chunk share the entity pass as they say (0 workers: the
// sequential pass); by default as the program shares it.
// Make FILE.dxf with bench/gen_big_dxf.py (bench/run.sh does it all). Each
// round runs, one after the other: `cat FILE > /dev/null`, `cat FILE > OUT`
// with OUT in the folder of the transformed file, TransformDxfFile into a
// file and into /dev/null. Prints the best of ROUNDS (5) for each, the
// throughput in MB/s (1 MB = 1e6 bytes of input), the ratio to `cat > OUT`
// and the maximum resident set size. --matrix prints only the sheet matrix
// of the configuration, row after row, for a peer that applies it.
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
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "text/text.h"
#include "drawing/drawing.h"
#include "solver/solver.h"

extern char** environ;

namespace {

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Wall time of `cat file > target`, the process start included.
double CatSeconds(const std::string& file, const std::string& target) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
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
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "cat failed\n");
    std::exit(1);
  }
  return seconds;
}

struct Run {
  ProjectionModel model;
  DrawingRecords drawing;
  TextChannel constructionFile;
  TextChannel input;
  TextChannel output;
  DxfTransformRecords transformation;
};

double TransformSeconds(Run& run, const ParallelSettings& settings, const std::string& file,
                        const std::string& outputName) {
  const auto start = std::chrono::steady_clock::now();
  TransformDxfFileWith(settings, file, outputName, run.model, run.drawing, run.input, run.output, run.transformation);
  return Seconds(std::chrono::steady_clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
  bool matrixOnly = false;
  int positional = 0;
  const char* args[2] = {nullptr, nullptr};
  ParallelSettings settings = DefaultParallelSettings();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--matrix") == 0) {
      matrixOnly = true;
    } else if (std::strcmp(argv[i], "--workers") == 0 && i + 1 < argc) {
      settings.workers = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--chunk") == 0 && i + 1 < argc) {
      settings.chunkBytes = static_cast<std::size_t>(std::atol(argv[++i]));
    } else if (positional < 2) {
      args[positional++] = argv[i];
    }
  }
  if (!matrixOnly && args[0] == nullptr) {
    std::fprintf(stderr, "usage: %s FILE.dxf [ROUNDS] [--workers N] [--chunk BYTES] [--matrix]\n", argv[0]);
    return 2;
  }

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
  if (matrixOnly) {
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) std::printf("%.21Lg%s", run->drawing.sheetMatrix.m[i][j], i + j == 6 ? "\n" : " ");
    std::filesystem::remove_all(folder);
    return 0;
  }

  const std::string file = std::filesystem::absolute(args[0]).string();
  const int rounds = args[1] != nullptr ? std::max(1, std::atoi(args[1])) : 5;
  struct stat info;
  if (stat(file.c_str(), &info) != 0) {
    std::perror(file.c_str());
    return 2;
  }
  const double megabytes = static_cast<double>(info.st_size) / 1e6;

  double catNull = 1e300, catFile = 1e300, toFile = 1e300, toNull = 1e300;
  for (int r = 0; r < rounds; ++r) {
    catNull = std::min(catNull, CatSeconds(file, "/dev/null"));
    catFile = std::min(catFile, CatSeconds(file, "cat.out"));
    toFile = std::min(toFile, TransformSeconds(*run, settings, file, "transformed.dxf"));
    toNull = std::min(toNull, TransformSeconds(*run, settings, file, "/dev/null"));
  }
  struct stat written;
  stat("transformed.dxf", &written);
  std::filesystem::remove_all(folder);

  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  std::printf("input                      %s, %.2f MB, best of %d rounds\n", file.c_str(), megabytes, rounds);
  std::printf("workers                    %d, chunks of %zu bytes (0 workers: the sequential pass)\n", settings.workers,
              settings.chunkBytes);
  std::printf("output                     %.2f MB\n", static_cast<double>(written.st_size) / 1e6);
  std::printf("cat FILE > /dev/null       %8.3f s  %8.1f MB/s\n", catNull, megabytes / catNull);
  std::printf("cat FILE > OUT             %8.3f s  %8.1f MB/s   (anchor)\n", catFile, megabytes / catFile);
  std::printf("TransformDxfFile to OUT    %8.3f s  %8.1f MB/s  %6.2f x cat > OUT   (target <= 2 x)\n",
              toFile, megabytes / toFile, toFile / catFile);
  std::printf("TransformDxfFile to null   %8.3f s  %8.1f MB/s  %6.2f x cat > OUT\n", toNull, megabytes / toNull,
              toNull / catFile);
  std::printf("max RSS of this process    %ld kB\n", usage.ru_maxrss);
  return 0;
}
