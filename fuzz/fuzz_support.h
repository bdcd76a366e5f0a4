// Shared pieces of the fuzz targets: the stop turned into a jump back into
// the target, the floating-point environment around each input, and the
// stop line that the stop writes on standard output.
//
// A stop (RunTimeStop) is an expected outcome of the program: the hook below
// jumps back to the target's sigsetjmp with the error number instead of
// ending the process. The jump may leave a SIGFPE handler, so the target sets
// up the floating-point environment again afterwards; every channel a target
// uses is static, so the table of open outputs never points into a stack
// frame that the jump has left.
#pragma once

#include <fcntl.h>
#include <fenv.h>
#include <setjmp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "text/text.h"

namespace fuzz {

inline sigjmp_buf gStopJump;
inline volatile int gStopNumber = 0;

[[noreturn]] inline void JumpBackAtStop(int errorNumber) {
  gStopNumber = errorNumber;
  siglongjmp(gStopJump, 1);
}

[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

#define FUZZ_CHECK(condition)                                              \
  do {                                                                     \
    if (!(condition)) ::fuzz::Fail(#condition " (" __FILE__ ":" FUZZ_LINE_TEXT(__LINE__) ")"); \
  } while (false)
#define FUZZ_LINE_TEXT(line) FUZZ_LINE_TEXT_2(line)
#define FUZZ_LINE_TEXT_2(line) #line

// Standard output goes to a memory file, so that the stop line can be read
// back and checked, and the fuzzer's own report on stderr stays readable:
// the stops' explanations go to /dev/null (the end to end tests read them).
inline int RedirectStandardOutput() {
  const int fd = memfd_create("clinaxis-stdout", MFD_CLOEXEC);
  if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) Fail("memfd for standard output");
  close(fd);
  const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (nowhere < 0) Fail("/dev/null for the stops' explanations");
  SetStopExplanationDescriptor(nowhere);
  SetStopHook(JumpBackAtStop);
  return STDOUT_FILENO;
}

// Everything written to standard output since the last call, then emptied.
inline std::string TakeStandardOutput() {
  std::string text;
  char piece[4096];
  ssize_t got;
  off_t at = 0;
  while ((got = pread(STDOUT_FILENO, piece, sizeof piece, at)) > 0) {
    text.append(piece, static_cast<std::size_t>(got));
    at += got;
  }
  if (ftruncate(STDOUT_FILENO, 0) != 0 || lseek(STDOUT_FILENO, 0, SEEK_SET) != 0) Fail("reset standard output");
  return text;
}

// The stop line of errorNumber, as a user sees it.
inline std::string StopLine(int errorNumber) {
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %3d at 00000000\r\n", errorNumber);
  return line;
}

// The program's environment for the code under test, and the fuzzer's own
// (no traps) around it: libFuzzer's bookkeeping must not meet the traps.
inline void EnterProgramEnvironment() { SetUpFloatingPoint(); }
inline void LeaveProgramEnvironment() {
  fedisableexcept(FE_ALL_EXCEPT);
  feclearexcept(FE_ALL_EXCEPT);
}

}  // namespace fuzz
