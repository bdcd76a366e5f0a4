// The whole run of the program, from the banner to "clinaxis.dxf", with the
// dialogue scripted on standard input and no DXF file to transform.
//
//   bench_whole_run_bench CLINAXIS_BINARY [ROUNDS [EARLIER_BINARY]]
//
// For each picture: the best and the median wall time of ROUNDS (20) runs of
// the program, the process start included, and the FittingError calls of
// its search (the same search, run once more in this process with a tally).
// With EARLIER_BINARY, an earlier build of the program runs beside it, one
// run of each in turn, and the ratio of the medians is printed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "text/text.h"
#include "solver/solver.h"

extern char** environ;

namespace {

struct Picture {
  const char* name;
  const char* dialogue;  // the answers, one per line; the last empty line ends the run
  Real angleZY, angleZX;  // degrees
  Real LX, LY, LZ;
  Real approximate[5];  // degrees, 1..4
};

const Picture kPictures[] = {
    {"Isometric", "120\n120\n1\n1\n1\nN\n\n", 120, 120, 1, 1, 1, {0, 45, 45, 45, 45}},
    {"Dimetric", "131.4\n97.2\n0.5\n1\n1\nN\n\n", 131.4L, 97.2L, 0.5L, 1, 1, {0, 45, 45, 45, 45}},
    {"Trimetric", "110\n135\n0.9\n0.8\n0.7\nN\n\n", 110, 135, 0.9L, 0.8L, 0.7L, {0, 45, 45, 45, 45}},
    {"CabinetOblique", "135\n90\n1\n1\n0.5\nN\n\n", 135, 90, 1, 1, 0.5L, {0, 45, 45, 45, 45}},
    {"ApproximateAnglesGiven", "130\n100\n1\n1\n0.5\nS\n40\n50\n30\n60\n\n", 130, 100, 1, 1, 0.5L,
     {0, 40, 50, 30, 60}},
};

// Wall time of one run in folder, standard input from script, standard output discarded.
double RunSeconds(const std::string& binary, const std::string& folder, const std::string& script) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, script.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  std::string name = binary;
  char* argv[] = {name.data(), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, environ) != 0) {
    std::perror(binary.c_str());
    std::exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s ended with status %d\n", binary.c_str(), status);
    std::exit(1);
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CLINAXIS_BINARY [ROUNDS [EARLIER_BINARY]]\n", argv[0]);
    return 2;
  }
  const std::string binary = std::filesystem::absolute(argv[1]).string();
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  char pattern[] = "/tmp/clinaxis_run_bench_XXXXXX";
  const char* made = mkdtemp(pattern);
  if (made == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string folder = made;
  SetUpFloatingPoint();  // as the program does before its search

  const std::string earlier = argc > 3 ? std::filesystem::absolute(argv[3]).string() : std::string();
  std::printf("%-24s %10s %10s %14s", "picture", "best ms", "median ms", "FittingError");
  if (!earlier.empty()) std::printf(" %16s %8s", "earlier median", "ratio");
  std::printf("\n");
  for (const Picture& c : kPictures) {
    const std::string script = folder + "/dialogue.txt";
    std::ofstream(script, std::ios::binary) << c.dialogue;
    double times[1000];
    double earlierTimes[1000];
    const int n = std::min(rounds, 1000);
    for (int r = 0; r < n; ++r) {
      times[r] = RunSeconds(binary, folder, script);
      if (!earlier.empty()) earlierTimes[r] = RunSeconds(earlier, folder, script);
    }
    std::sort(times, times + n);
    std::sort(earlierTimes, earlierTimes + (earlier.empty() ? 0 : n));
    if (!std::filesystem::exists(folder + "/clinaxis.dxf")) {
      std::fprintf(stderr, "no clinaxis.dxf after the run\n");
      return 1;
    }

    auto model = std::make_unique<ProjectionModel>();
    SearchTally tally{};
    SetUpModel(c.angleZY * kDegreesToRadians, c.angleZX * kDegreesToRadians, c.LX, c.LY, c.LZ, c.approximate,
               *model);
    CoordinateSearch(100, *model, tally);
    std::printf("%-24s %10.2f %10.2f %14d", c.name, times[0] * 1e3, times[n / 2] * 1e3, tally.evaluations);
    if (!earlier.empty()) {
      std::printf(" %16.2f %7.2fx", earlierTimes[n / 2] * 1e3, times[n / 2] / earlierTimes[n / 2]);
    }
    std::printf("\n");
  }
  std::filesystem::remove_all(folder);
  return 0;
}
