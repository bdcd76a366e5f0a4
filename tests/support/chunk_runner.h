// The transformation shared among threads held to the sequential pass: a run
// in a child process of its own, which a stop ends as it ends the program,
// and the outcome of each way of sharing held to the sequential one.
// - Runs happen in the current folder: the child's standard output goes to
//   console.txt, its standard error to errors.txt, its drawing to out.dxf.
// - The child's work is handed in as a function; it returns what the run
//   told (its summary) and the bytes of input the workers transformed.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "drawing/drawing.h"
#include "test_files.h"

namespace chunk_runner {

/// How a run ended: its exit status, the output drawing, standard output, the
/// summary for the user with standard error; apart from them, the bytes of
/// input the workers transformed (-1 when the run did not end).
struct Outcome {
  int status;
  std::string output;
  std::string console;
  std::string summary;
  long long shared;
};

inline bool operator==(const Outcome& a, const Outcome& b) {
  return a.status == b.status && a.output == b.output && a.console == b.console && a.summary == b.summary;
}

inline std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << "status " << o.status << ", " << o.output.size() << " bytes of output, console \""
             << o.console.substr(0, 200) << "\", summary \"" << o.summary << "\"";
}

/// The sequential pass: no workers.
inline const ParallelSettings kSequential{0, 256 * 1024, 0};

/// What a run in the child tells the parent: its summary text and the bytes the workers took.
struct ChildReport {
  std::string summary;
  std::uint64_t shared;
};

/// In a child: a limit of address space (RLIMIT_AS) of what the process
/// holds now and more bytes.
inline void LimitAddressSpace(std::size_t more) {
  long pages = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) _exit(125);
  std::fclose(statm);
  const rlim_t bytes = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + more;
  const rlimit limit{bytes, bytes};
  if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
}

/// Runs work in a child process under an alarm of 60 s; the status is its
/// exit status, or 1000 plus the signal that ended it.
inline Outcome RunInChild(const std::function<ChildReport()>& work) {
  std::remove("out.dxf");
  std::remove("shared.txt");
  std::remove("summary.txt");
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int console = open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (console < 0 || dup2(console, STDOUT_FILENO) < 0) _exit(125);
    const int errors = open("errors.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (errors < 0 || dup2(errors, STDERR_FILENO) < 0) _exit(125);
    alarm(60);
    const ChildReport report = work();
    test_files::WriteBytes("summary.txt", report.summary);
    test_files::WriteBytes("shared.txt", std::to_string(report.shared));
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  const std::string shared = test_files::ReadBytes("shared.txt");
  return Outcome{code, test_files::ReadBytes("out.dxf"), test_files::ReadBytes("console.txt"),
                 test_files::ReadBytes("summary.txt") + test_files::ReadBytes("errors.txt"),
                 shared.empty() ? -1 : std::stoll(shared)};
}

/// The sequential outcome of run, and every shared one (1 and 3 workers, each
/// chunk size) expected to equal it; the shared outcomes in that order.
inline Outcome ExpectSharedAsSequential(const std::function<Outcome(const ParallelSettings&)>& run,
                                        std::initializer_list<std::size_t> chunks, const std::string& what,
                                        std::vector<Outcome>& shared) {
  const Outcome sequential = run(kSequential);
  shared.clear();
  for (const std::size_t chunk : chunks) {
    for (const int workers : {1, 3}) {
      shared.push_back(run(ParallelSettings{workers, chunk, 0}));
      EXPECT_EQ(shared.back(), sequential) << what << ": " << workers << " workers, chunks of " << chunk;
    }
  }
  return sequential;
}

}  // namespace chunk_runner
