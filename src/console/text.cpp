// Text channels over file descriptors, the failure stop and the
// floating-point environment.
#include "console/text.h"

#include <fcntl.h>
#include <fenv.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr unsigned char kLineFeed = 10;
constexpr unsigned char kCarriageReturn = 13;
constexpr unsigned char kEndOfText = 26;  // Ctrl-Z

// --- The table of open output channels and the stop hook ---

TextChannel* gOpenOutputs[kOpenOutputChannelLimit];
void (*gStopHook)(int) = nullptr;

void ForgetOutput(TextChannel& channel) {
  for (TextChannel*& slot : gOpenOutputs) {
    if (slot == &channel) slot = nullptr;
  }
}

void RememberOutput(TextChannel& channel) {
  ForgetOutput(channel);
  for (TextChannel*& slot : gOpenOutputs) {
    if (slot == nullptr) {
      slot = &channel;
      return;
    }
  }
  RunTimeStop(EMFILE);
}

bool IsOutput(ChannelKind kind) { return kind == ChannelKind::ConsoleOutput || kind == ChannelKind::FileOutput; }
bool IsInput(ChannelKind kind) { return kind == ChannelKind::ConsoleInput || kind == ChannelKind::FileInput; }

int ErrorNumber(int error) { return error & 0xFF; }

void IgnoreBrokenPipe() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
}

// Writes every byte or gives up at the first failure; for the stop path,
// where nothing may stop again.
void WriteQuietly(int fd, const char* data, std::size_t count) {
  while (count > 0) {
    const ssize_t written = write(fd, data, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    count -= static_cast<std::size_t>(written);
  }
}

// --- Input ---

void RequireInput(const TextChannel& channel) {
  if (!IsInput(channel.kind)) RunTimeStop(EBADF);
}

void RequireOutput(const TextChannel& channel) {
  if (!IsOutput(channel.kind)) RunTimeStop(EBADF);
}

// Reads the next block once every byte of the buffer has been taken; false
// when the input has ended.
bool Refill(TextChannel& channel) {
  while (channel.begin == channel.end) {
    if (channel.endOfInput) return false;
    const ssize_t got = read(channel.fd, channel.buffer, kChannelBufferSize);
    if (got < 0) {
      if (errno == EINTR) continue;
      RunTimeStop(ErrorNumber(errno));
    }
    channel.begin = 0;
    channel.end = static_cast<std::size_t>(got);
    if (got == 0) channel.endOfInput = true;
  }
  return true;
}

// The next unread byte, or -1 at the end of the input.
inline int PeekByte(TextChannel& channel) {
  if (channel.begin == channel.end && !Refill(channel)) return -1;
  return static_cast<unsigned char>(channel.buffer[channel.begin]);
}

// --- Output ---

void WritePending(TextChannel& channel) {
  while (channel.begin < channel.end) {
    const ssize_t written = write(channel.fd, channel.buffer + channel.begin, channel.end - channel.begin);
    if (written < 0) {
      if (errno == EINTR) continue;
      RunTimeStop(ErrorNumber(errno));
    }
    if (written == 0) RunTimeStop(EIO);
    channel.begin += static_cast<std::size_t>(written);
  }
  channel.begin = 0;
  channel.end = 0;
}

void AppendBytes(TextChannel& channel, const char* data, std::size_t count) {
  RequireOutput(channel);
  while (count > 0) {
    if (channel.end == kChannelBufferSize) WritePending(channel);
    const std::size_t room = kChannelBufferSize - channel.end;
    const std::size_t piece = count < room ? count : room;
    std::memcpy(channel.buffer + channel.end, data, piece);
    channel.end += piece;
    data += piece;
    count -= piece;
  }
}

void OpenChannel(int fd, ChannelKind kind, TextChannel& channel) {
  ForgetOutput(channel);
  channel.kind = kind;
  channel.fd = fd;
  channel.endOfInput = false;
  channel.begin = 0;
  channel.end = 0;
  if (IsOutput(kind)) RememberOutput(channel);
}

// A name holding a zero byte names no file the system could open.
void RequireFileName(const std::string& name) {
  if (name.find('\0') != std::string::npos) RunTimeStop(ENOENT);
}

// The SIGFPE handler: the fault becomes the run-time stop of its kind.
void StopAtFloatingPointFault(int, siginfo_t* info, void*) {
  int errorNumber = 207;
  switch (info->si_code) {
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

}  // namespace

// --- Opening ---

void OpenConsole(Console& console) {
  IgnoreBrokenPipe();
  OpenChannel(STDIN_FILENO, ChannelKind::ConsoleInput, console.input);
  OpenChannel(STDOUT_FILENO, ChannelKind::ConsoleOutput, console.output);
}

void AttachDescriptor(int fd, ChannelKind kind, TextChannel& channel) { OpenChannel(fd, kind, channel); }

void OpenForReading(const std::string& name, TextChannel& channel) {
  if (name.empty()) {
    OpenChannel(STDIN_FILENO, ChannelKind::ConsoleInput, channel);
    return;
  }
  RequireFileName(name);
  int fd;
  do {
    fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) RunTimeStop(ErrorNumber(errno));
  // A folder opens on this system but holds no text: refuse it here rather than read it as empty.
  struct stat status {};
  if (fstat(fd, &status) != 0) RunTimeStop(ErrorNumber(errno));
  if (S_ISDIR(status.st_mode)) {
    close(fd);
    RunTimeStop(EISDIR);
  }
  OpenChannel(fd, ChannelKind::FileInput, channel);
}

void CreateForWriting(const std::string& name, TextChannel& channel) {
  IgnoreBrokenPipe();
  if (name.empty()) {
    OpenChannel(STDOUT_FILENO, ChannelKind::ConsoleOutput, channel);
    return;
  }
  RequireFileName(name);
  int fd;
  do {
    fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) RunTimeStop(ErrorNumber(errno));
  OpenChannel(fd, ChannelKind::FileOutput, channel);
}

void CloseTextFile(TextChannel& channel) {
  if (channel.kind == ChannelKind::Closed) RunTimeStop(EBADF);
  if (IsOutput(channel.kind)) WritePending(channel);
  ForgetOutput(channel);
  const bool ownsDescriptor = channel.kind == ChannelKind::FileInput || channel.kind == ChannelKind::FileOutput;
  const int fd = channel.fd;
  channel.kind = ChannelKind::Closed;
  channel.begin = 0;
  channel.end = 0;
  channel.endOfInput = false;
  // A close interrupted by a signal has released the descriptor already on this system: no retry.
  if (ownsDescriptor && close(fd) != 0 && errno != EINTR) RunTimeStop(ErrorNumber(errno));
}

// --- The failure stop and the floating-point environment ---

void SetStopHook(void (*hook)(int errorNumber)) { gStopHook = hook; }

void RunTimeStop(int errorNumber) {
  for (TextChannel* channel : gOpenOutputs) {
    if (channel == nullptr || !IsOutput(channel->kind)) continue;
    if (channel->begin < channel->end) WriteQuietly(channel->fd, channel->buffer + channel->begin, channel->end - channel->begin);
    channel->begin = 0;
    channel->end = 0;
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

  if (gStopHook != nullptr) gStopHook(errorNumber);
  _exit(errorNumber);
}

void SetUpFloatingPoint() {
  struct sigaction action {};
  action.sa_sigaction = StopAtFloatingPointFault;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGFPE, &action, nullptr);

  feclearexcept(FE_ALL_EXCEPT);
  fesetround(FE_TONEAREST);
  // x87 control word: precision control 11 (64-bit significand), rounding control 00 (nearest).
  unsigned short control = 0;
  __asm__ volatile("fnstcw %0" : "=m"(control));
  control = static_cast<unsigned short>((control & ~0x0F00u) | 0x0300u);
  __asm__ volatile("fldcw %0" : : "m"(control));
  feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
}

// --- Reading ---

Real ReadNumber(TextChannel& channel) {
  RequireInput(channel);
  int c = PeekByte(channel);
  while (c >= 0 && c <= 32 && c != kEndOfText) {
    ++channel.begin;
    c = PeekByte(channel);
  }
  if (c < 0 || c == kEndOfText) return 0.0L;

  char token[kNumberTokenLimit];
  std::size_t length = 0;
  while (length < kNumberTokenLimit) {
    c = PeekByte(channel);
    if (c <= 32) break;  // also the end of the input (-1) and a byte 26
    token[length++] = static_cast<char>(c);
    ++channel.begin;
  }
  Real value = 0.0L;
  if (!ConvertNumberToken(std::string_view(token, length), NumberConversion::Automatic, value)) RunTimeStop(106);
  return value;
}

int ReadFirstChar(TextChannel& channel) {
  RequireInput(channel);
  const int c = PeekByte(channel);
  if (c < 0 || c == kEndOfText) return kEndOfText;
  // The line end stays for the SkipLine that follows; a lone CR is dropped by it as well.
  if (c == kLineFeed || c == kCarriageReturn) return kCarriageReturn;
  ++channel.begin;
  return c;
}

void ReadWholeLine(TextChannel& channel, std::string& line) {
  RequireInput(channel);
  line.clear();
  while (true) {
    if (channel.begin == channel.end && !Refill(channel)) return;
    const char* start = channel.buffer + channel.begin;
    const std::size_t unread = channel.end - channel.begin;
    const char* lineFeed = static_cast<const char*>(std::memchr(start, kLineFeed, unread));
    std::size_t scan = lineFeed != nullptr ? static_cast<std::size_t>(lineFeed - start) : unread;
    const char* ctrlZ = static_cast<const char*>(std::memchr(start, kEndOfText, scan));
    if (ctrlZ != nullptr) scan = static_cast<std::size_t>(ctrlZ - start);
    // Every CR before the line end leaves the text: a lone one is dropped, and
    // the one of a CR LF is the line end, which the SkipLine after this takes
    // with its LF either way.
    const char* piece = start;
    const char* const stop = start + scan;
    while (const char* cr = static_cast<const char*>(std::memchr(piece, kCarriageReturn, static_cast<std::size_t>(stop - piece)))) {
      line.append(piece, static_cast<std::size_t>(cr - piece));
      piece = cr + 1;
    }
    line.append(piece, static_cast<std::size_t>(stop - piece));
    channel.begin += scan;
    if (ctrlZ != nullptr) {
      ++channel.begin;  // the byte 26 that ends the text is consumed
      return;
    }
    if (lineFeed != nullptr) return;  // the LF stays unread
  }
}

void SkipLine(TextChannel& channel) {
  RequireInput(channel);
  while (true) {
    if (channel.begin == channel.end && !Refill(channel)) return;
    const char* start = channel.buffer + channel.begin;
    const std::size_t unread = channel.end - channel.begin;
    const char* lineFeed = static_cast<const char*>(std::memchr(start, kLineFeed, unread));
    const std::size_t scan = lineFeed != nullptr ? static_cast<std::size_t>(lineFeed - start) : unread;
    const char* ctrlZ = static_cast<const char*>(std::memchr(start, kEndOfText, scan));
    if (ctrlZ != nullptr) {
      channel.begin += static_cast<std::size_t>(ctrlZ - start);  // the byte 26 stays: it is the end of the input
      return;
    }
    if (lineFeed != nullptr) {
      channel.begin += scan + 1;
      return;
    }
    channel.begin = channel.end;
  }
}

bool AtEndOfFile(TextChannel& channel) {
  RequireInput(channel);
  const int c = PeekByte(channel);
  return c < 0 || c == kEndOfText;
}

// --- Writing ---

void WriteText(TextChannel& channel, std::string_view text) { AppendBytes(channel, text.data(), text.size()); }

void EndLine(TextChannel& channel) {
  AppendBytes(channel, "\r\n", 2);
  if (channel.kind == ChannelKind::ConsoleOutput) WritePending(channel);
}

void FlushOutput(TextChannel& channel) {
  if (channel.kind == ChannelKind::Closed) RunTimeStop(EBADF);
  if (IsOutput(channel.kind)) WritePending(channel);
}
