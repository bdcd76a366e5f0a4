// The failure stop: pending output written out first, a failed allocation,
// the stop hook; and the floating-point traps with their stops.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/wait.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "text/channel.h"
#include "text/file.h"
#include "text/fixed.h"
#include "text/stop.h"
#include "text_test_support.h"

namespace {

// --- The failure stop ---

// Lines written before a stop reach the disk and the screen; the stop line comes last.
TEST(RunTimeStopDeathTest, PendingOutputIsWrittenOutFirst) {
  const std::string folder = ScratchFolder();
  const std::string stdoutPath = folder + "/stdout";
  const std::string reportPath = folder + "/clinaxis.txt";
  const std::string drawingPath = folder + "/clinaxis.dxf";
  EXPECT_EXIT(
      {
        SendStandardOutputTo(stdoutPath);
        static Console console;
        static TextChannel report;
        static TextChannel drawing;
        OpenConsole(console);
        CreateForWriting(reportPath, report);
        WriteText(report, "line 1");
        EndLine(report);
        WriteFixed(report, 45.0L, 12, 3);
        CreateReplacing(drawingPath, drawing);
        WriteText(drawing, "  0");
        EndLine(drawing);
        WriteText(console.output, "prompt ");  // no line end: still pending
        RunTimeStop(106);
      },
      ::testing::ExitedWithCode(106), "");
  EXPECT_EQ(FileBytes(reportPath), "line 1\r\n      45.000");
  EXPECT_EQ(FileBytes(drawingPath), "  0\r\n") << "a replacing file takes its name at the stop";
  EXPECT_EQ(FileBytes(stdoutPath), "prompt " + StopLine("106"));
  unlink(stdoutPath.c_str());
  unlink(reportPath.c_str());
  unlink(drawingPath.c_str());
  EXPECT_EQ(rmdir(folder.c_str()), 0) << "a file is left in the folder";
}

// An allocation that fails is a stop like any other: 12, with what was
// written on disk. (The sanitizers' allocator ends the process itself.)
TEST(RunTimeStopDeathTest, FailedAllocationStopsWith12) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' allocator does not return a failure";
#endif
  const std::string folder = ScratchFolder();
  const std::string stdoutPath = folder + "/stdout";
  const std::string reportPath = folder + "/clinaxis.txt";
  EXPECT_EXIT(
      {
        SendStandardOutputTo(stdoutPath);
        static TextChannel report;
        CreateReplacing(reportPath, report);
        WriteText(report, "line 1");
        std::string line(std::size_t{1} << 50, 'x');  // a petabyte
        _exit(static_cast<int>(line.size() & 1));
      },
      ::testing::ExitedWithCode(12), "La memoria non basta");
  EXPECT_EQ(FileBytes(reportPath), "line 1");
  EXPECT_EQ(FileBytes(stdoutPath), StopLine(" 12"));
  unlink(stdoutPath.c_str());
  unlink(reportPath.c_str());
  rmdir(folder.c_str());
}

// Stops met by several threads at once are one stop: one line, one
// explanation, the pending output written out once, and the first one's status.
TEST(RunTimeStopDeathTest, StopsOfSeveralThreadsAtOnceAreToldOnce) {
  const std::string folder = ScratchFolder();
  const std::string stdoutPath = folder + "/stdout";
  const std::string errorsPath = folder + "/stderr";
  const std::string reportPath = folder + "/clinaxis.txt";
  for (int round = 0; round < 5; ++round) {
    EXPECT_EXIT(
        {
          SendStandardOutputTo(stdoutPath);
          if (!freopen(errorsPath.c_str(), "w", stderr)) _exit(125);
          static TextChannel report;
          CreateForWriting(reportPath, report);
          WriteText(report, "header");
          std::atomic<int> ready{0};
          std::vector<std::thread> threads;
          for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&ready, t] {
              ++ready;
              while (ready.load() < 4) {
              }
              StopWithExplanation(12 + t, "Fermato.", "");
            });
          }
          for (std::thread& thread : threads) thread.join();
        },
        [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) >= 12 && WEXITSTATUS(status) <= 15; }, "");
    const std::string shown = FileBytes(stdoutPath);
    EXPECT_EQ(shown.size(), StopLine(" 12").size()) << shown;
    EXPECT_EQ(shown.rfind("Runtime error  1", 0), 0u) << shown;
    EXPECT_EQ(FileBytes(errorsPath), "Fermato.\r\n");
    EXPECT_EQ(FileBytes(reportPath), "header");
  }
  unlink(stdoutPath.c_str());
  unlink(errorsPath.c_str());
  unlink(reportPath.c_str());
  rmdir(folder.c_str());
}

// A worker thread's allocation that the system refuses is no stop: the
// worker meets it as the library's failure, and the run goes on.
TEST(RunTimeStopDeathTest, AWorkerThreadsFailedAllocationIsNoStop) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' allocator does not return a failure";
#endif
  EXPECT_EXIT(
      {
        static TextChannel report;
        CreateForWriting(ScratchFolder() + "/clinaxis.txt", report);  // the new-handler is set
        bool failed = false;
        std::thread worker([&failed] {
          SetUpWorkerThread();
          try {
            std::string line(std::size_t{1} << 50, 'x');  // a petabyte
            _exit(126);
          } catch (const std::bad_alloc&) {
            failed = true;
          }
        });
        worker.join();
        _exit(failed ? 3 : 125);
      },
      ::testing::ExitedWithCode(3), "");
}

TEST(RunTimeStopDeathTest, StopHookIsCalledLast) {
  const std::string folder = ScratchFolder();
  const std::string stdoutPath = folder + "/stdout";
  EXPECT_EXIT(
      {
        SendStandardOutputTo(stdoutPath);
        SetStopHook([](int number) { _exit(number + 1); });
        RunTimeStop(205);
      },
      ::testing::ExitedWithCode(206), "");
  EXPECT_EQ(FileBytes(stdoutPath), StopLine("205"));
  // A hook that returns still ends the process with the error number.
  EXPECT_EXIT(
      {
        SendStandardOutputTo(stdoutPath);
        SetStopHook([](int) {});
        RunTimeStop(2);
      },
      ::testing::ExitedWithCode(2), "");
  EXPECT_EQ(FileBytes(stdoutPath), StopLine("  2"));
  unlink(stdoutPath.c_str());
  rmdir(folder.c_str());
}

// Standard output at a terminal, under both names, is written out at every
// line end: the lines are there although the process ends without closing
// anything. The terminal is a pseudo-terminal in raw mode, so the bytes come
// through as written.

// --- Floating-point traps ---

TEST(FloatingPointDeathTest, TrapsStopWithTheirNumbers) {
  const std::string folder = ScratchFolder();
  const std::string stdoutPath = folder + "/stdout";
  const std::string drawingPath = folder + "/clinaxis.dxf";
  struct Case {
    const char* what;
    void (*fault)();
    int number;
    const char* shown;
  };
  static volatile Real zero = 0.0L, one = 1.0L, minusOne = -1.0L, largest = LDBL_MAX,
                       infinite = std::numeric_limits<Real>::infinity();
  [[maybe_unused]] static volatile Real result;
  const Case cases[] = {
      {"1/0", [] { result = one / zero; }, 200, "200"},
      {"integer 1/0", [] {
         // The processor's own division, written out: in C++ the quotient would be undefined.
         int quotient = 7, divisor = 0;
         __asm__ volatile("cltd\n\tidivl %1" : "+a"(quotient) : "r"(divisor) : "edx");
       }, 200, "200"},
      {"overflow", [] { result = largest * 2.0L; }, 205, "205"},
      {"sqrt(-1)", [] { result = std::sqrt(minusOne); }, 207, "207"},
      {"0/0", [] { result = zero / zero; }, 207, "207"},
      {"inf - inf", [] { result = infinite - infinite; }, 207, "207"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          SendStandardOutputTo(stdoutPath);
          static TextChannel drawing;
          CreateForWriting(drawingPath, drawing);
          WriteText(drawing, "  0");
          EndLine(drawing);
          WriteText(drawing, "LINE");
          SetUpFloatingPoint();
          c.fault();
          _exit(0);
        },
        ::testing::ExitedWithCode(c.number), "")
        << c.what;
    EXPECT_EQ(FileBytes(stdoutPath), StopLine(c.shown)) << c.what;
    EXPECT_EQ(FileBytes(drawingPath), "  0\r\nLINE") << c.what;
  }
  unlink(stdoutPath.c_str());
  unlink(drawingPath.c_str());
  rmdir(folder.c_str());
}

// Underflow, denormals and inexact results keep their default results, and the
// precision is the full 64-bit significand.
void ComputeWithoutTrapsAndExit() {
  SetUpFloatingPoint();
  volatile Real tiny = LDBL_MIN;
  volatile Real one = 1.0L;
  volatile Real underflow = tiny * tiny;
  volatile Real denormal = tiny / 4.0L;
  volatile Real inexact = one / 3.0L;
  volatile Real small = std::ldexp(1.0L, -63);
  volatile Real sum = one + small;  // exact only with a 64-bit significand
  const bool ok = underflow == 0.0L && denormal > 0.0L && inexact < 0.34L && sum > 1.0L;
  _exit(ok ? 0 : 1);
}

TEST(FloatingPointDeathTest, OtherExceptionsDoNotTrap) {
  EXPECT_EXIT(ComputeWithoutTrapsAndExit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
