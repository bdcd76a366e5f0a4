// Runs a program and writes its peak resident memory in kB to a file:
//
//   peak_memory_launcher FIGURE_FILE PROGRAM [ARGUMENTS...]
//
// A child's peak, as getrusage reports it, is never below the resident memory
// of the process it was forked from; forked from a test program of several
// megabytes it would measure the test. This launcher is small, so the figure
// is the program's own. The exit status is the program's; a program killed
// by a signal kills the launcher with the same signal. A pending alarm is
// handed on to the program.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) return 124;
  const unsigned alarmLeft = alarm(0);
  const pid_t pid = fork();
  if (pid < 0) return 124;
  if (pid == 0) {
    if (alarmLeft > 0) alarm(alarmLeft);
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int raw = 0;
  rusage usage{};
  if (wait4(pid, &raw, 0, &usage) != pid) return 124;
  if (FILE* figure = std::fopen(argv[1], "w")) {
    std::fprintf(figure, "%ld\n", usage.ru_maxrss);
    std::fclose(figure);
  }
  if (WIFSIGNALED(raw)) {
    signal(WTERMSIG(raw), SIG_DFL);
    raise(WTERMSIG(raw));
  }
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 124;
}
