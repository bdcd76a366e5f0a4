/*
 * Starts the built program in child processes and hands what it wrote back to the tests. The
 * captured runs share one path: the public functions fill a RunOptions and pass it to Launch,
 * which sets up files, pipes and limits, forks, starts the program through the launcher, feeds it
 * from threads, waits and collects the results. The terminal runs take another: StartOnTerminal
 * forks the program directly, ReadTerminalUntil follows its display, and WaitForTheEnd must come
 * last, since it collects the process and closes the terminal.
 */
#include "program_runner.h"

#include "../support/test_files.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

std::string MakeScratchFolder() {
  const std::string folder = test_files::MakeFolderRemovedAtExit("clinaxis-e2e-");
  // An empty name must not get through: callers build paths as folder + "/" + name, which would
  // then lie in the root folder.
  if (folder.empty()) throw std::runtime_error("mkdtemp failed");
  return folder;
}

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Compares the file piece by piece with bytes computed from their position, and stops at the first
// difference. With head "ab", three fills 'x' and tail "z", a file "abxx" gives 4 with
// onlyThePrefix true, while "abxxz" gives 4 with it false.
std::size_t StreamedPrefixOfFile(const std::string& path, const StreamedBytes& bytes, bool& onlyThePrefix) {
  onlyThePrefix = false;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const std::size_t total = bytes.head.size() + bytes.count + bytes.tail.size();
  const auto expectedAt = [&](std::size_t at) {
    if (at < bytes.head.size()) return bytes.head[at];
    if (at < bytes.head.size() + bytes.count) return bytes.fill;
    return bytes.tail[at - bytes.head.size() - bytes.count];
  };
  std::string piece(1 << 20, '\0');
  std::size_t matched = 0;
  bool differs = false;
  while (true) {
    const ssize_t got = read(fd, piece.data(), piece.size());
    if (got <= 0) {
      // Only a true end of file counts; a failed read leaves the flag false. An empty file gives
      // length 0 and true.
      onlyThePrefix = got == 0 && !differs;
      break;
    }
    for (ssize_t i = 0; i < got && !differs; ++i) {
      // The test against total makes any byte after the expected end a difference, and keeps
      // expectedAt from indexing past the tail.
      if (matched < total && piece[static_cast<std::size_t>(i)] == expectedAt(matched)) {
        ++matched;
      } else {
        differs = true;
      }
    }
    if (differs) break;
  }
  close(fd);
  return matched;
}

bool FileHoldsStreamedBytes(const std::string& path, const StreamedBytes& bytes) {
  bool onlyThePrefix = false;
  const std::size_t matched = StreamedPrefixOfFile(path, bytes, onlyThePrefix);
  // A file cut short is also nothing more than a prefix, so the length has to be compared as well.
  return onlyThePrefix && matched == bytes.head.size() + bytes.count + bytes.tail.size();
}

namespace {

enum class Output { File, ClosedPipe };

// Writes the streamed bytes to fd until all are written, the reader has gone
// or stop is set; closes fd.
void Feed(int fd, const StreamedBytes& bytes, const std::atomic<bool>& stop) {
  // On a blocking descriptor a write to a full pipe could wait without end; this way the thread
  // waits only in poll, 50 ms at most, and then looks at stop again.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  const auto send = [&](const char* p, std::size_t n) {
    while (n > 0) {
      if (stop) return false;
      pollfd ready{fd, POLLOUT, 0};
      if (poll(&ready, 1, 50) <= 0) continue;
      const ssize_t written = write(fd, p, n);
      if (written < 0) {
        if (errno == EAGAIN || errno == EINTR) continue;
        return false;  // the reader has gone
      }
      // A pipe may take only part of the piece, so the rest is offered again.
      p += written;
      n -= static_cast<std::size_t>(written);
    }
    return true;
  };
  // One block of 1 MiB is sent over and over, so memory does not grow with count: 2500000 fills go
  // out as two blocks of 1048576 and one of 402848.
  const std::string fill(1 << 20, bytes.fill);
  bool going = send(bytes.head.data(), bytes.head.size());
  for (std::size_t left = bytes.count; going && left > 0;) {
    const std::size_t n = left < fill.size() ? left : fill.size();
    going = send(fill.data(), n);
    left -= n;
  }
  if (going) send(bytes.tail.data(), bytes.tail.size());
  close(fd);
}

ProgramRun Launch(const std::string& folder, const std::string& input, const RunOptions& options, Output output) {
  const std::string& console = options.consoleFolder.empty() ? folder : options.consoleFolder;
  const std::string inputPath = console + "/.stdin" + options.tag;
  const std::string outputPath = console + "/.stdout" + options.tag;
  const std::string errorsPath = console + "/.stderr" + options.tag;
  const std::string figurePath = console + "/.peak" + options.tag;
  // The launcher, the figure's file, the program, its arguments.
  std::vector<char*> argv = {const_cast<char*>(CLINAXIS_LAUNCHER), const_cast<char*>(figurePath.c_str()),
                             const_cast<char*>(CLINAXIS_BINARY)};
  for (const std::string& argument : options.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  // execv needs the closing null. The pointers refer to strings in options and to figurePath,
  // which must stay unchanged until the child has called it.
  argv.push_back(nullptr);
  if (!options.streamInput) WriteFileBytes(inputPath, input);
  int pipeEnds[2] = {-1, -1};
  if (output == Output::ClosedPipe) {
    if (pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
    close(pipeEnds[0]);  // before the fork, so that the program never has a reader
  }
  // The feeders' ends: the write end of a pipe for standard input, each FIFO
  // opened for reading and writing (so that the open never waits), all kept
  // from the program.
  signal(SIGPIPE, SIG_IGN);
  // Close-on-exec matters for the write end: a copy left open in the program would keep it from
  // ever seeing the end of its own input.
  int inputEnds[2] = {-1, -1};
  if (options.streamInput && pipe2(inputEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<int> fifoEnds;
  for (const FedFifo& fifo : options.fifos) {
    const std::string path = folder + "/" + fifo.name;
    if (mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
    fifoEnds.push_back(open(path.c_str(), O_RDWR | O_CLOEXEC));
  }

  // The feeder threads start only after this fork, so the child is not copied while one of them
  // holds a lock.
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The files are opened before the folder is closed to writing and the user is changed;
    // afterwards they could not be created there.
    const int in = options.streamInput ? inputEnds[0] : open(inputPath.c_str(), O_RDONLY);
    int out = pipeEnds[1];
    if (output == Output::File) out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int errors = open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || errors < 0 || chdir(folder.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(errors, 2);
    close(in);
    close(out);
    close(errors);
    if (options.closedInput) close(0);
    for (const std::string& setting : options.environment) putenv(const_cast<char*>(setting.c_str()));
    if (options.unwritableFolder) {
      constexpr unsigned kNobody = 65534;
      if (chmod(folder.c_str(), 0555) != 0) _exit(125);
      // Groups go first and the user last, because after setuid the process may no longer change
      // its groups.
      if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(125);
    }
    // An ignored signal stays ignored across exec, so the parent's setting has to be undone here.
    signal(SIGPIPE, SIG_DFL);
    if (options.memoryLimitBytes > 0) {
      // Soft and hard limit are set alike, so an unprivileged program cannot raise its own limit
      // again. Limits pass through exec and fork, and so through the launcher to the program.
      const rlimit limit{static_cast<rlim_t>(options.memoryLimitBytes), static_cast<rlim_t>(options.memoryLimitBytes)};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
    }
    if (options.fileSizeLimitBytes > 0) {
      const rlimit limit{static_cast<rlim_t>(options.fileSizeLimitBytes), static_cast<rlim_t>(options.fileSizeLimitBytes)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    }
    if (options.stackLimitBytes > 0) {
      const rlimit limit{static_cast<rlim_t>(options.stackLimitBytes), static_cast<rlim_t>(options.stackLimitBytes)};
      if (setrlimit(RLIMIT_STACK, &limit) != 0) _exit(125);
    }
    if (options.cores > 0) {
      cpu_set_t cores, first;
      if (sched_getaffinity(0, sizeof cores, &cores) != 0) _exit(125);
      CPU_ZERO(&first);
      // Takes the lowest-numbered cores this process may already use: from 2, 3, 5 and 7 with
      // cores = 2 it keeps 2 and 3. If fewer are allowed than asked for, it keeps them all.
      for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < options.cores; ++cpu) {
        if (CPU_ISSET(cpu, &cores)) CPU_SET(cpu, &first), ++taken;
      }
      if (sched_setaffinity(0, sizeof first, &first) != 0) _exit(125);
    }
    alarm(static_cast<unsigned>(options.timeoutSeconds));  // a hang ends as SIGALRM, reported as a failure
    execv(CLINAXIS_LAUNCHER, argv.data());
    _exit(127);
  }
  if (output == Output::ClosedPipe) close(pipeEnds[1]);
  std::atomic<bool> stop{false};
  std::vector<std::thread> feeders;
  if (options.streamInput) {
    // While the parent held this read end, writes would not fail after the program's exit, and the
    // feeder would not learn that its reader has gone.
    close(inputEnds[0]);
    // The thread gets references to options and stop, so it must be joined before Launch returns.
    feeders.emplace_back(Feed, inputEnds[1], std::cref(options.streamedInput), std::cref(stop));
  }
  for (std::size_t i = 0; i < options.fifos.size(); ++i)
    feeders.emplace_back(Feed, fifoEnds[i], std::cref(options.fifos[i].bytes), std::cref(stop));

  int raw = 0;
  waitpid(pid, &raw, 0);
  // Write permission comes back before the clean-up, since removing names from a folder needs it.
  if (options.unwritableFolder) chmod(folder.c_str(), 0700);
  // Must precede the joins: a FIFO's descriptor is also its own reader, so a feeder the program
  // never drained would see no error and would wait forever.
  stop = true;
  for (std::thread& feeder : feeders) feeder.join();
  for (const FedFifo& fifo : options.fifos) unlink((folder + "/" + fifo.name).c_str());

  ProgramRun run;
  // The launcher dies of the program's signal, so a timeout shows here as 128 + 14 = 142 on Linux.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  // Without a figure file the text is empty and the peak reads 0.
  run.peakKilobytes = std::atol(ReadFileBytes(figurePath).c_str());
  unlink(figurePath.c_str());
  if (output == Output::File) run.output = ReadFileBytes(outputPath);
  run.errors = ReadFileBytes(errorsPath);
  if (!options.streamInput) run.inputAfter = ReadFileBytes(inputPath);
  unlink(inputPath.c_str());
  unlink(outputPath.c_str());
  unlink(errorsPath.c_str());
  return run;
}

}  // namespace

ProgramRun RunProgram(const std::string& folder, const std::string& input, int timeoutSeconds) {
  RunOptions options;
  options.timeoutSeconds = timeoutSeconds;
  return Launch(folder, input, options, Output::File);
}

ProgramRun RunProgramWithArguments(const std::string& folder, const std::vector<std::string>& arguments,
                                   const std::string& input, int timeoutSeconds) {
  RunOptions options;
  options.arguments = arguments;
  options.timeoutSeconds = timeoutSeconds;
  return Launch(folder, input, options, Output::File);
}

ProgramRun RunProgram(const std::string& folder, const std::string& input, const RunOptions& options) {
  return Launch(folder, input, options, Output::File);
}

ProgramRun RunProgramWithClosedOutput(const std::string& folder, const std::string& input, int timeoutSeconds) {
  RunOptions options;
  options.timeoutSeconds = timeoutSeconds;
  return Launch(folder, input, options, Output::ClosedPipe);
}

// No alarm is set for this run; the 10 s limit in WaitForTheEnd is what bounds it.
TerminalRun StartOnTerminal(const std::string& folder) {
  TerminalRun run{-1, -1};
  run.pid = forkpty(&run.terminal, nullptr, nullptr, nullptr);
  if (run.pid < 0) throw std::runtime_error("forkpty failed");
  if (run.pid == 0) {
    const rlimit noCore{0, 0};  // SIGQUIT would leave one
    if (chdir(folder.c_str()) != 0 || setrlimit(RLIMIT_CORE, &noCore) != 0) _exit(126);
    execl(CLINAXIS_BINARY, CLINAXIS_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  return run;
}

bool ReadTerminalUntil(const TerminalRun& run, const std::string& text, std::string* shown) {
  std::string seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool found = false;
  while (!found) {
    pollfd ready{run.terminal, POLLIN, 0};
    if (std::chrono::steady_clock::now() > deadline || poll(&ready, 1, 100) < 0) break;
    char bytes[4096];
    // Reading only when poll reports something keeps the call from blocking past the deadline; a
    // quiet round appends nothing.
    const ssize_t got = (ready.revents & (POLLIN | POLLHUP)) != 0 ? read(run.terminal, bytes, sizeof bytes) : 0;
    if (got < 0) break;  // the program has gone and the terminal with it
    seen.append(bytes, static_cast<std::size_t>(got));
    // The search covers everything gathered so far, so a text split between two reads is still
    // found.
    found = seen.find(text) != std::string::npos;
  }
  if (shown != nullptr) *shown = seen;
  return found;
}

int WaitForTheEnd(TerminalRun& run) {
  int raw = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // WNOHANG gives 0 while the program runs, which leaves room to check the deadline between short
  // sleeps.
  while (waitpid(run.pid, &raw, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(run.pid, SIGKILL);
      // Waits without WNOHANG, so the killed process is collected and raw holds SIGKILL.
      waitpid(run.pid, &raw, 0);
      break;
    }
    usleep(1000);
  }
  // Closed only after the program's end, because closing this side earlier would hang up the
  // terminal and send SIGHUP.
  close(run.terminal);
  run.terminal = -1;
  return raw;
}
