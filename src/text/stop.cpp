// The failure stop, the table of open outputs it writes out, the signals
// that lead to it, and the floating-point environment.
#include "text/stop.h"

#include <fenv.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <new>

#include "text/channel.h"
#include "text/floor.h"
#include "text/stop_explanation.h"
#include "text/system.h"

namespace {

// --- The table of open output channels and the stop hook ---

TextChannel* gOpenOutputs[kOpenOutputChannelLimit];
void (*gStopHook)(int) = nullptr;

int ErrorNumberOf(int error) { return error & 0xFF; }

// A worker thread of a pass shared among threads (SetUpWorkerThread): it
// never stops the run, which only the thread that owns the run may do.
thread_local bool gWorkerThread = false;

// The thread that stops the run (its id), 0 before: one that comes while
// another stops waits for the end the other makes, before it prepares an
// explanation of its own.
std::atomic<long> gStoppingThread{0};

void EnterStop() {
  const long self = syscall(SYS_gettid);
  long none = 0;
  if (gStoppingThread.compare_exchange_strong(none, self) || none == self) return;
  while (true) pause();
}

void StopForMemory() {
  // In a worker the allocation fails as the library lets it fail: its work gives up the chunk.
  if (gWorkerThread) throw std::bad_alloc();
  StopWithExplanation(ENOMEM, "La memoria non basta: il sistema non ne concede altra al programma.",
                      "Chiudere altri programmi, o alzare il limite di memoria (ulimit -v).");
}

// The SIGFPE handler: the fault becomes the run-time stop of its kind. A
// SIGFPE that another process sent (kill, sigqueue, tgkill) keeps the stop
// of an invalid operation, and its explanation says where it came from.
void StopAtFloatingPointFault(int, siginfo_t* info, void*) {
  EnterStop();
  int errorNumber = 207;
  switch (info->si_code) {
    case SI_USER:
    case SI_QUEUE:
    case SI_TKILL:
      ExplainInOwnWords("Il programma e' stato fermato da un segnale SIGFPE inviato da un altro processo, "
                        "non da un errore di calcolo.",
                        {});
      break;
    case FPE_FLTDIV:
    case FPE_INTDIV:
      errorNumber = 200;
      break;
    case FPE_FLTOVF:
      errorNumber = 205;
      break;
    default:  // FPE_FLTINV, FPE_FLTSUB and anything else
      errorNumber = 207;
      break;
  }
  RunTimeStop(errorNumber);
}

// The interrupting signals: a file made beside its name goes, and the old
// file of that name stays as it was; then the signal ends the process as it
// would have without the handler (SA_RESETHAND restored its default action,
// SA_NODEFER leaves it unblocked), so that the shell sees it.
constexpr int kInterruptingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
bool gInterruptionsHandled = false;
sigset_t gHeldMask;

void RemoveReplacingFilesAndDie(int signal) {
  for (TextChannel* channel : gOpenOutputs) {
    if (channel != nullptr && channel->temporaryName[0] != '\0') RemoveFileQuietly(channel->temporaryName);
  }
  raise(signal);
}

// Rounding to nearest, and the x87 control word's precision control 11
// (64-bit significand) with rounding control 00 (nearest).
void SetExtendedPrecisionToNearest() {
  fesetround(FE_TONEAREST);
  unsigned short control = 0;
  __asm__ volatile("fnstcw %0" : "=m"(control));
  control = static_cast<unsigned short>((control & ~0x0F00u) | 0x0300u);
  __asm__ volatile("fldcw %0" : : "m"(control));
}

}  // namespace

void ForgetOpenOutput(TextChannel& channel) {
  for (TextChannel*& slot : gOpenOutputs) {
    if (slot == &channel) slot = nullptr;
  }
}

void RememberOpenOutput(TextChannel& channel) {
  ForgetOpenOutput(channel);
  for (TextChannel*& slot : gOpenOutputs) {
    if (slot == nullptr) {
      slot = &channel;
      return;
    }
  }
  RunTimeStop(EMFILE);
}

std::span<TextChannel* const> OpenOutputChannels() { return gOpenOutputs; }

int GiveReplacingFileItsName(TextChannel& channel, bool& keepFailed) {
  keepFailed = false;
  if (channel.replacedName[0] == '\0') return 0;
  int error = 0;
  if (channel.ownStart != nullptr && HoldsForeignFile(channel.replacedName, channel.ownStart, channel.ownStartLength)) {
    error = KeepFileBeside(channel.replacedName, channel.keptName, sizeof channel.keptName);
    keepFailed = error != 0;
    if (keepFailed) {
      channel.keptName[0] = '\0';
      RemoveFileQuietly(channel.temporaryName);
    } else {
      WriteKeptFileNotice(channel);
    }
  }
  if (!keepFailed) error = GiveFileName(channel.temporaryName, channel.replacedName);
  // Forgotten only now: an interruption before this finds the new file to remove.
  channel.temporaryName[0] = '\0';
  channel.replacedName[0] = '\0';
  return error;
}

void DropReplacingFile(TextChannel& channel) {
  if (channel.replacedName[0] == '\0') return;
  channel.begin = 0;
  channel.end = 0;
  RemoveFileQuietly(channel.temporaryName);
  channel.temporaryName[0] = '\0';
  channel.replacedName[0] = '\0';
}

// --- The stop ---

void SetStopHook(void (*hook)(int errorNumber)) { gStopHook = hook; }

void RunTimeStop(int errorNumber) {
  EnterStop();
  // What was written stands under its name, unless the file's own write
  // fails: a file that is not whole never replaces an older one. Nothing here
  // may stop again.
  for (TextChannel* channel : gOpenOutputs) {
    if (channel == nullptr || !IsOutput(channel->kind)) continue;
    const bool written = channel->begin == channel->end ||
                         WriteQuietly(channel->fd, channel->buffer + channel->begin, channel->end - channel->begin);
    channel->begin = 0;
    channel->end = 0;
    if (written) {
      bool keepFailed = false;
      GiveReplacingFileItsName(*channel, keepFailed);
    } else {
      DropReplacingFile(*channel);
    }
  }

  char line[] = "Runtime error     at 00000000\r\n";
  constexpr std::size_t kNumberEnd = 17;  // one past the three characters after "Runtime error "
  char digits[12];
  std::size_t count = 0;
  unsigned magnitude = errorNumber < 0 ? 0u - static_cast<unsigned>(errorNumber) : static_cast<unsigned>(errorNumber);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude > 0);
  if (errorNumber < 0) digits[count++] = '-';
  if (count <= 3) {
    for (std::size_t i = 0; i < count; ++i) line[kNumberEnd - 1 - i] = digits[i];
    WriteQuietly(STDOUT_FILENO, line, sizeof line - 1);
  } else {
    // A number wider than its three characters is written whole.
    char whole[48] = "Runtime error ";
    std::size_t length = 14;
    while (count > 0) whole[length++] = digits[--count];
    const char tail[] = " at 00000000\r\n";
    for (std::size_t i = 0; i + 1 < sizeof tail; ++i) whole[length++] = tail[i];
    WriteQuietly(STDOUT_FILENO, whole, length);
  }
  WriteStopExplanation(errorNumber);

  if (gStopHook != nullptr) {
    gStoppingThread.store(0);  // a hook that jumps back (a fuzz target) goes on to stop again later
    gStopHook(errorNumber);
  }
  _exit(errorNumber);
}

void StopAtMalformedNumber(std::string_view token) {
  EnterStop();
  ExplainMalformedNumber(token);
  RunTimeStop(106);
}

void StopAtNumberBeyondRange(std::string_view token) {
  EnterStop();
  ExplainNumberBeyondRange(token);
  RunTimeStop(205);
}

void StopAtFileError(FileOperation operation, std::string_view name, int error) {
  EnterStop();
  ExplainFileError(operation, name, error);
  RunTimeStop(ErrorNumberOf(error));
}

void StopAtChannelError(FileOperation operation, const TextChannel& channel, int error) {
  EnterStop();
  ExplainChannelError(operation, channel, error);
  RunTimeStop(ErrorNumberOf(error));
}

void StopAtOutputFailure(TextChannel& channel, int error) {
  DropReplacingFile(channel);
  StopAtChannelError(FileOperation::Write, channel, error);
}

void StopAtWorkingFolderError(std::string_view name, int error) {
  ExplainWorkingFolderError(name, error);
  RunTimeStop(ErrorNumberOf(error));
}

void StopWithExplanation(int errorNumber, std::string_view what, std::string_view advice) {
  EnterStop();
  ExplainInOwnWords(what, advice);
  RunTimeStop(errorNumber);
}

// --- The signals ---

void SetUpOutputStops() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
  sigaction(SIGXFSZ, &action, nullptr);
  std::set_new_handler(StopForMemory);
}

void SetUpInterruptionStops() {
  if (gInterruptionsHandled) return;
  gInterruptionsHandled = true;
  for (const int signal : kInterruptingSignals) {
    struct sigaction inherited {};
    // A signal the process was started to ignore (nohup, a background job) stays ignored.
    if (sigaction(signal, nullptr, &inherited) != 0 || inherited.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = RemoveReplacingFilesAndDie;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
}

void HoldInterruptions() {
  sigset_t interrupting;
  sigemptyset(&interrupting);
  for (const int signal : kInterruptingSignals) sigaddset(&interrupting, signal);
  pthread_sigmask(SIG_BLOCK, &interrupting, &gHeldMask);
}

void ReleaseInterruptions() { pthread_sigmask(SIG_SETMASK, &gHeldMask, nullptr); }

// --- The floating-point environment ---

void SetUpFloatingPoint() {
  struct sigaction action {};
  action.sa_sigaction = StopAtFloatingPointFault;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGFPE, &action, nullptr);

  feclearexcept(FE_ALL_EXCEPT);
  SetExtendedPrecisionToNearest();
  feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
}

void SetUpWorkerFloatingPoint() {
  fedisableexcept(FE_ALL_EXCEPT);
  SetExtendedPrecisionToNearest();
  feclearexcept(FE_ALL_EXCEPT);
}

void SetUpWorkerThread() {
  SetUpWorkerFloatingPoint();
  gWorkerThread = true;
}

void ClearFloatingPointFaults() { feclearexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW); }

bool FloatingPointFaultRaised() { return fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW) != 0; }
