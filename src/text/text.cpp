// Text channels over file descriptors, the failure stop and the
// floating-point environment.
#include "text/text.h"

#include "text/number_scan.h"
#include "text/stop_explanation.h"

#include <fcntl.h>
#include <fenv.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

void StopForMemory() {
  StopWithExplanation(ENOMEM, "La memoria non basta: il sistema non ne concede altra al programma.",
                      "Chiudere altri programmi, o alzare il limite di memoria (ulimit -v).");
}

// A pipe whose reader has gone and a file at the limit of its size make a
// write fail (32, 27) instead of killing the process; a failed allocation stops.
void SetUpOutputStops() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
  sigaction(SIGXFSZ, &action, nullptr);
  std::set_new_handler(StopForMemory);
}

// Gives a file of CreateReplacing its name; for the stop path, where nothing
// may stop again: a file that cannot take its name goes.
void GiveReplacedName(TextChannel& channel) {
  if (channel.replacedName[0] == '\0') return;
  if (rename(channel.temporaryName, channel.replacedName) != 0) unlink(channel.temporaryName);
  channel.temporaryName[0] = '\0';
  channel.replacedName[0] = '\0';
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

void WritePending(TextChannel& channel);

// Whatever the console shows must be out before the run waits for an answer.
void WriteOutConsoleOutput() {
  for (TextChannel* channel : gOpenOutputs) {
    if (channel != nullptr && channel->kind == ChannelKind::ConsoleOutput) WritePending(*channel);
  }
}

// Reads the next block once every byte of the buffer has been taken; false
// when the input has ended.
bool Refill(TextChannel& channel) {
  while (channel.begin == channel.end) {
    if (channel.endOfInput) return false;
    if (channel.kind == ChannelKind::ConsoleInput) WriteOutConsoleOutput();
    const ssize_t got = read(channel.fd, channel.buffer, kChannelBufferSize);
    if (got < 0) {
      if (errno == EINTR) continue;
      StopAtChannelError(FileOperation::Read, channel, errno);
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

// The first byte in [p, end) that can stop a line's text: LF, CR or 26; end
// when there is none. One pass, sixteen bytes at a time.
inline const char* FindLineStop(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i lineFeed = _mm_set1_epi8(static_cast<char>(kLineFeed));
  const __m128i carriageReturn = _mm_set1_epi8(static_cast<char>(kCarriageReturn));
  const __m128i endOfText = _mm_set1_epi8(static_cast<char>(kEndOfText));
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, lineFeed), _mm_cmpeq_epi8(bytes, carriageReturn)),
                                       _mm_cmpeq_epi8(bytes, endOfText));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stops));
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 16;
  }
#endif
  while (p < end) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == kLineFeed || c == kCarriageReturn || c == kEndOfText) return p;
    ++p;
  }
  return end;
}

// The first LF or 26 in [p, end), or end.
inline const char* FindLineEnd(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i lineFeed = _mm_set1_epi8(static_cast<char>(kLineFeed));
  const __m128i endOfText = _mm_set1_epi8(static_cast<char>(kEndOfText));
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i stops = _mm_or_si128(_mm_cmpeq_epi8(bytes, lineFeed), _mm_cmpeq_epi8(bytes, endOfText));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stops));
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 16;
  }
#endif
  while (p < end) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == kLineFeed || c == kEndOfText) return p;
    ++p;
  }
  return end;
}

// The quick conversions of short tokens, shared with the inline ones of text.h.
using short_number::kExactPowersOfTen;
#if defined(__SSE2__)
using short_number::ConvertShortPlainDecimal;
#endif

// The value of a plain decimal token, an optional sign, digits and an
// optional point with more digits, at most 19 digits in all and at least one:
// the digits as an exact integer and one exact division by a power of ten, so
// the one rounding gives the nearest Real, as the general conversion does.
// False for every other token, valid or not, which the general conversion takes.
inline bool ConvertPlainDecimal(const char* p, const char* end, Real& value) {
  bool negative = false;
  if (*p == '-' || *p == '+') {
    negative = *p == '-';
    ++p;
  }
  std::uint64_t digits = 0;
  int count = 0;
  int fraction = 0;
  while (p < end && static_cast<unsigned>(*p - '0') < 10) {
    digits = digits * 10 + static_cast<unsigned>(*p - '0');
    ++count;
    ++p;
  }
  if (p < end && *p == '.') {
    ++p;
    while (p < end && static_cast<unsigned>(*p - '0') < 10) {
      digits = digits * 10 + static_cast<unsigned>(*p - '0');
      ++count;
      ++fraction;
      ++p;
    }
  }
  if (p != end || count == 0 || count > 19) return false;
  const Real whole = static_cast<Real>(digits);
  const Real magnitude = fraction == 0 ? whole : whole / static_cast<Real>(kExactPowersOfTen[fraction]);
  value = negative ? -magnitude : magnitude;
  return true;
}

// --- Output ---

void WritePending(TextChannel& channel) {
  while (channel.begin < channel.end) {
    const ssize_t written = write(channel.fd, channel.buffer + channel.begin, channel.end - channel.begin);
    if (written < 0) {
      if (errno == EINTR) continue;
      StopAtChannelError(FileOperation::Write, channel, errno);
    }
    if (written == 0) StopAtChannelError(FileOperation::Write, channel, EIO);
    channel.begin += static_cast<std::size_t>(written);
  }
  channel.begin = 0;
  channel.end = 0;
}

// Copies count bytes, up to 16, with two overlapping moves of a fixed size
// instead of a call: the texts of most lines are that short.
inline void CopyShort(char* to, const char* from, std::size_t count) {
  if (count >= 8) {
    std::uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + count - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + count - 8, &tail, 8);
  } else if (count >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + count - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + count - 4, &tail, 4);
  } else if (count > 0) {
    to[0] = from[0];
    to[count / 2] = from[count / 2];
    to[count - 1] = from[count - 1];
  }
}

// Bytes that may not fit: copied in pieces, each full buffer written out.
[[gnu::noinline]] void AppendInPieces(TextChannel& channel, const char* data, std::size_t count) {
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

// Short texts, the common case, take no call and keep no registers.
inline void AppendBytes(TextChannel& channel, const char* data, std::size_t count) {
  RequireOutput(channel);
  if (count <= 16 && count <= kChannelBufferSize - channel.end) {
    CopyShort(channel.buffer + channel.end, data, count);
    channel.end += count;
    return;
  }
  AppendInPieces(channel, data, count);
}

void OpenChannel(int fd, ChannelKind kind, const std::string& name, TextChannel& channel) {
  ForgetOutput(channel);
  ShowChannelName(name, channel.shownName);
  channel.temporaryName[0] = '\0';
  channel.replacedName[0] = '\0';
  channel.kind = kind;
  channel.fd = fd;
  channel.endOfInput = false;
  channel.everyLine = kind == ChannelKind::ConsoleOutput && isatty(fd) == 1;
  channel.begin = 0;
  channel.end = 0;
  if (IsOutput(kind)) RememberOutput(channel);
}

// A name holding a zero byte names no file the system could open.
void RequireFileName(const std::string& name, FileOperation operation) {
  if (name.find('\0') != std::string::npos) StopAtFileError(operation, name, ENOENT);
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
  SetUpOutputStops();
  OpenChannel(STDIN_FILENO, ChannelKind::ConsoleInput, "", console.input);
  OpenChannel(STDOUT_FILENO, ChannelKind::ConsoleOutput, "", console.output);
}

void AttachDescriptor(int fd, ChannelKind kind, TextChannel& channel) {
  SetUpOutputStops();
  OpenChannel(fd, kind, "", channel);
}

void OpenForReading(const std::string& name, TextChannel& channel) {
  if (name.empty()) {
    OpenChannel(STDIN_FILENO, ChannelKind::ConsoleInput, name, channel);
    return;
  }
  RequireFileName(name, FileOperation::Open);
  int fd;
  do {
    fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) StopAtFileError(FileOperation::Open, name, errno);
  // A folder opens on this system but holds no text: refuse it here rather than read it as empty.
  struct stat status {};
  if (fstat(fd, &status) != 0) StopAtFileError(FileOperation::Open, name, errno);
  if (S_ISDIR(status.st_mode)) {
    close(fd);
    StopAtFileError(FileOperation::Open, name, EISDIR);
  }
  OpenChannel(fd, ChannelKind::FileInput, name, channel);
}

void CreateForWriting(const std::string& name, TextChannel& channel) {
  SetUpOutputStops();
  if (name.empty()) {
    OpenChannel(STDOUT_FILENO, ChannelKind::ConsoleOutput, name, channel);
    return;
  }
  RequireFileName(name, FileOperation::Create);
  int fd;
  do {
    fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) StopAtFileError(FileOperation::Create, name, errno);
  OpenChannel(fd, ChannelKind::FileOutput, name, channel);
}

void CreateReplacing(const std::string& name, TextChannel& channel) {
  SetUpOutputStops();
  RequireFileName(name, FileOperation::Create);
  if (name.size() >= kReplacedNameRoom) StopAtFileError(FileOperation::Create, name, ENAMETOOLONG);
  struct stat status {};
  if (lstat(name.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) StopAtFileError(FileOperation::Create, name, EISDIR);

  // A name of this process's own beside the final one, in the same folder so
  // that the rename stays on one file system; O_EXCL creates it anew, never
  // through a link someone left under that name.
  char temporary[kReplacedNameRoom + 32];
  int fd = -1;
  for (unsigned attempt = 0; fd < 0; ++attempt) {
    std::snprintf(temporary, sizeof temporary, "%s.%ld-%u.tmp", name.c_str(), static_cast<long>(getpid()), attempt);
    fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EINTR && (errno != EEXIST || attempt >= 1000)) StopAtFileError(FileOperation::Create, name, errno);
  }
  OpenChannel(fd, ChannelKind::FileOutput, name, channel);
  std::memcpy(channel.temporaryName, temporary, std::strlen(temporary) + 1);
  std::memcpy(channel.replacedName, name.c_str(), name.size() + 1);
}

bool NamesConsoleInput(const std::string& name) {
  struct stat source;
  if (fstat(STDIN_FILENO, &source) != 0 || S_ISCHR(source.st_mode)) return false;
  struct stat target;
  if (name.empty() ? fstat(STDOUT_FILENO, &target) != 0 : stat(name.c_str(), &target) != 0) return false;
  return source.st_dev == target.st_dev && source.st_ino == target.st_ino;
}

bool NamesChannelFile(const std::string& name, const TextChannel& channel) {
  if (channel.kind == ChannelKind::Closed) RunTimeStop(EBADF);
  struct stat source;
  if (fstat(channel.fd, &source) != 0) StopAtChannelError(FileOperation::Read, channel, errno);
  struct stat target;
  const int found = name.empty() ? fstat(STDOUT_FILENO, &target) : stat(name.c_str(), &target);
  if (found != 0) return false;  // no such file yet
  return source.st_dev == target.st_dev && source.st_ino == target.st_ino;
}

void CloseTextFile(TextChannel& channel) {
  if (channel.kind == ChannelKind::Closed) RunTimeStop(EBADF);
  if (IsOutput(channel.kind)) WritePending(channel);
  ForgetOutput(channel);
  const bool ownsDescriptor = channel.kind == ChannelKind::FileInput || channel.kind == ChannelKind::FileOutput;
  const FileOperation operation = IsOutput(channel.kind) ? FileOperation::Write : FileOperation::Read;
  const int fd = channel.fd;
  channel.kind = ChannelKind::Closed;
  channel.begin = 0;
  channel.end = 0;
  channel.endOfInput = false;
  channel.everyLine = false;
  // A close interrupted by a signal has released the descriptor already on this system: no retry.
  const int closeError = ownsDescriptor && close(fd) != 0 && errno != EINTR ? errno : 0;
  // What was written takes its name even when the close fails, as at a stop.
  if (channel.replacedName[0] != '\0') {
    const int renamed = rename(channel.temporaryName, channel.replacedName);
    const int renameError = errno;
    if (renamed != 0) unlink(channel.temporaryName);
    channel.temporaryName[0] = '\0';
    channel.replacedName[0] = '\0';
    if (renamed != 0) StopAtChannelError(FileOperation::Write, channel, renameError);
  }
  if (closeError != 0) StopAtChannelError(operation, channel, closeError);
}

// --- The failure stop and the floating-point environment ---

void SetStopHook(void (*hook)(int errorNumber)) { gStopHook = hook; }

void RunTimeStop(int errorNumber) {
  for (TextChannel* channel : gOpenOutputs) {
    if (channel == nullptr || !IsOutput(channel->kind)) continue;
    if (channel->begin < channel->end) WriteQuietly(channel->fd, channel->buffer + channel->begin, channel->end - channel->begin);
    channel->begin = 0;
    channel->end = 0;
    GiveReplacedName(*channel);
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

  if (gStopHook != nullptr) gStopHook(errorNumber);
  _exit(errorNumber);
}

namespace {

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

// --- Reading ---

namespace {

// The first byte with a code from 0 to 32 in [p, end), which ends a number
// token; end when there is none.
const char* FindTokenEnd(const char* p, const char* end) {
#if defined(__SSE2__)
  // Sixteen bytes at a time: a long token is mostly digits.
  const __m128i above = _mm_set1_epi8(33);
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned token = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(bytes, above), bytes)));
    if (token != 0xFFFFu) return p + __builtin_ctz(~token);
    p += 16;
  }
#endif
  while (p < end && static_cast<unsigned char>(*p) > 32) ++p;
  return p;
}

// ReadNumber for every case: blanks and line ends before the token, tokens
// of any form and length, tokens that run on into the next block.
[[gnu::noinline]] Real ReadNumberGenerally(TextChannel& channel) {
  while (true) {
    if (channel.begin == channel.end && !Refill(channel)) return 0.0L;
    const unsigned char c = static_cast<unsigned char>(channel.buffer[channel.begin]);
    if (c > 32) break;
    if (c == kEndOfText) return 0.0L;  // left unread: it is the end of the input
    ++channel.begin;
  }

  // A token that ends inside the buffer is converted where it lies.
  const char* const start = channel.buffer + channel.begin;
  const char* const bufferEnd = channel.buffer + channel.end;
  const char* stop = FindTokenEnd(start, bufferEnd);
  Real value = 0.0L;
  if (stop < bufferEnd) {
    channel.begin = static_cast<std::size_t>(stop - channel.buffer);
    if (ConvertPlainDecimal(start, stop, value)) return value;
    const std::string_view token(start, static_cast<std::size_t>(stop - start));
    if (!ConvertNumberToken(token, NumberConversion::Automatic, value)) StopAtMalformedNumber(token);
    return value;
  }

  // The token goes on in the next block: scanned piece by piece, so that a
  // token of any length takes the same memory.
  NumberScan& scan = ScratchNumberScan();
  BeginNumberScan(scan);
  while (true) {
    const char* const piece = channel.buffer + channel.begin;
    stop = FindTokenEnd(piece, channel.buffer + channel.end);
    if (!ScanNumberBytes(scan, piece, static_cast<std::size_t>(stop - piece))) StopAtMalformedNumber(ShownNumberToken(scan));
    channel.begin = static_cast<std::size_t>(stop - channel.buffer);
    if (channel.begin < channel.end || !Refill(channel)) break;
  }
  if (!EndNumberScan(scan, NumberConversion::Automatic, value)) StopAtMalformedNumber(ShownNumberToken(scan));
  return value;
}

}  // namespace

Real ReadNumber(TextChannel& channel) {
  RequireInput(channel);
#if defined(__SSE2__)
  // A value right at the cursor, as on the value lines of a drawing.
  if (channel.end - channel.begin >= 24 && static_cast<unsigned char>(channel.buffer[channel.begin]) > 32) {
    Real value;
    std::size_t length;
    if (ConvertShortPlainDecimal(channel.buffer + channel.begin, value, length)) {
      channel.begin += length;
      return value;
    }
  }
#endif
  return ReadNumberGenerally(channel);
}

bool ConvertNumberTokenQuickly(std::string_view token, std::size_t room, Real& value) {
  // A longer token is no plain decimal of 19 digits, nor within the fast path's reach but for leading zeros.
  constexpr std::size_t kQuickTokenLimit = 64;
  if (token.empty() || token.size() > kQuickTokenLimit) return false;
#if defined(__SSE2__)
  // A short token, as drawings write their coordinates: where it lies, or from a copy padded with zeros.
  if (token.size() < 16 && room >= 24) {
    std::size_t length;
    if (ConvertShortPlainDecimal(token.data(), value, length) && length == token.size()) return true;
  } else if (token.size() <= 16) {
    char padded[32] = {};
    CopyShort(padded, token.data(), token.size());
    std::size_t length;
    if (ConvertShortPlainDecimal(padded, value, length) && length == token.size()) return true;
  }
#endif
  if (ConvertPlainDecimal(token.data(), token.data() + token.size(), value)) return true;
  return ConvertNumberToken(token, NumberConversion::ExactFastPath, value);
}

bool ConvertValueLineGenerally(std::string_view line, std::size_t room, Real& value) {
  std::size_t first = 0;
  while (first < line.size() && static_cast<unsigned char>(line[first]) <= 32) ++first;
  std::size_t stop = first;
  while (stop < line.size() && static_cast<unsigned char>(line[stop]) > 32) ++stop;
  return stop > first && ConvertNumberTokenQuickly(line.substr(first, stop - first), room - first, value);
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

namespace {

// ReadWholeLine for every case: lone CRs, a byte 26, a line that runs on
// into the next block, the end of the input. A text that would pass limit
// characters stops with 36 (ENAMETOOLONG) once limit + 1 are held.
[[gnu::noinline]] void ReadLineInPieces(TextChannel& channel, std::size_t limit, std::string& line) {
  line.clear();
  while (true) {
    if (channel.begin == channel.end && !Refill(channel)) return;
    const char* start = channel.buffer + channel.begin;
    const char* stop = FindLineStop(start, channel.buffer + channel.end);
    const std::size_t count = static_cast<std::size_t>(stop - start);
    if (count > limit - line.size()) {
      line.append(start, limit + 1 - line.size());
      StopWithExplanation(ENAMETOOLONG,
                          "La risposta supera i 4095 caratteri: nessun nome di file accettato dal sistema e' cosi' lungo.",
                          "Scrivere un nome piu' corto.");
    }
    line.append(start, count);
    channel.begin = static_cast<std::size_t>(stop - channel.buffer);
    if (channel.begin == channel.end) continue;  // the line goes on in the next block
    const unsigned char c = static_cast<unsigned char>(*stop);
    if (c == kLineFeed) return;  // the LF stays unread
    ++channel.begin;
    if (c == kEndOfText) return;  // the byte 26 that ends the text is consumed
    // Every CR leaves the text: a lone one is dropped, and the one of a CR LF
    // is the line end, which the SkipLine after this takes with its LF.
    if (channel.begin < channel.end && channel.buffer[channel.begin] == static_cast<char>(kLineFeed)) return;
  }
}

// ReadWholeLine up to limit characters.
inline void ReadLineUpTo(TextChannel& channel, std::size_t limit, std::string& line) {
  RequireInput(channel);
  // A line that lies whole in the buffer and ends with LF or CR LF: one scan, one copy.
  const char* start = channel.buffer + channel.begin;
  const char* const end = channel.buffer + channel.end;
  const char* stop = FindLineStop(start, end);
  if (end - stop >= 2 && static_cast<std::size_t>(stop - start) <= limit) {
    const bool lineFeed = *stop == static_cast<char>(kLineFeed);
    if (lineFeed || (*stop == static_cast<char>(kCarriageReturn) && stop[1] == static_cast<char>(kLineFeed))) {
      line.clear();
      line.append(start, static_cast<std::size_t>(stop - start));
      channel.begin = static_cast<std::size_t>(stop - channel.buffer) + (lineFeed ? 0 : 1);  // the LF stays unread
      return;
    }
  }
  ReadLineInPieces(channel, limit, line);
}

// SkipLine past a line end that is not right at the cursor.
[[gnu::noinline]] void SkipLineInPieces(TextChannel& channel) {
  while (true) {
    if (channel.begin == channel.end && !Refill(channel)) return;
    const char* start = channel.buffer + channel.begin;
    const char* stop = FindLineEnd(start, channel.buffer + channel.end);
    channel.begin = static_cast<std::size_t>(stop - channel.buffer);
    if (channel.begin == channel.end) continue;
    if (*stop == static_cast<char>(kLineFeed)) ++channel.begin;
    return;  // a byte 26 stays: it is the end of the input
  }
}

}  // namespace

void ReadWholeLine(TextChannel& channel, std::string& line) { ReadLineUpTo(channel, SIZE_MAX - 1, line); }

void ReadFileName(TextChannel& channel, std::string& name) { ReadLineUpTo(channel, kFileNameLimit, name); }

void SkipLine(TextChannel& channel) {
  RequireInput(channel);
  // The line end right here, as after a value or a line read whole.
  if (channel.end - channel.begin >= 2) {
    const char c = channel.buffer[channel.begin];
    if (c == static_cast<char>(kLineFeed)) {
      ++channel.begin;
      return;
    }
    if (c == static_cast<char>(kCarriageReturn) && channel.buffer[channel.begin + 1] == static_cast<char>(kLineFeed)) {
      channel.begin += 2;
      return;
    }
  }
  SkipLineInPieces(channel);
}

bool AtEndOfFileAfterRefill(TextChannel& channel) {
  RequireInput(channel);
  if (channel.begin < channel.end) return channel.buffer[channel.begin] == static_cast<char>(kEndOfText);
  const int c = PeekByte(channel);
  return c < 0 || c == kEndOfText;
}

namespace {

// CopyLine for every case: a line that runs on into the next block, of any
// length, lone CRs, a byte 26, the end of the input. The text goes out piece
// by piece as it is found; only its first bytes are kept.
[[gnu::noinline]] std::string_view CopyLineInPieces(TextChannel& input, TextChannel& output, std::string& room) {
  room.clear();
  while (input.begin < input.end || Refill(input)) {
    const char* const start = input.buffer + input.begin;
    const char* const stop = FindLineStop(start, input.buffer + input.end);
    const std::size_t count = static_cast<std::size_t>(stop - start);
    if (room.size() <= kCopiedTextLimit) {
      const std::size_t wanted = kCopiedTextLimit + 1 - room.size();
      room.append(start, count < wanted ? count : wanted);
    }
    AppendBytes(output, start, count);
    input.begin = static_cast<std::size_t>(stop - input.buffer);
    if (input.begin == input.end) continue;  // the line goes on in the next block
    const unsigned char c = static_cast<unsigned char>(*stop);
    ++input.begin;
    if (c == kLineFeed) break;
    if (c == kEndOfText) {  // it ends the text; the rest of its line is dropped
      SkipLine(input);
      break;
    }
    // A CR, lone or before the LF, leaves the text.
  }
  EndLine(output);
  return room;
}

}  // namespace

std::string_view CopyLine(TextChannel& input, TextChannel& output, std::string& room) {
  RequireInput(input);
  RequireOutput(output);
  const char* const start = input.buffer + input.begin;
  const char* const end = input.buffer + input.end;
  const char* const stop = FindLineStop(start, end);
  const std::size_t length = static_cast<std::size_t>(stop - start);
  std::size_t lineEnd = 0;  // the bytes of an LF or a CR LF at stop, none for any other stop
  if (end - stop >= 1 && *stop == static_cast<char>(kLineFeed)) lineEnd = 1;
  if (end - stop >= 2 && *stop == static_cast<char>(kCarriageReturn) && stop[1] == static_cast<char>(kLineFeed)) lineEnd = 2;
  if (lineEnd == 0 || kChannelBufferSize - output.end < length + 2) return CopyLineInPieces(input, output, room);
  char* const to = output.buffer + output.end;
  if (length <= 16) {
    CopyShort(to, start, length);
  } else {
    std::memcpy(to, start, length);
  }
  to[length] = static_cast<char>(kCarriageReturn);
  to[length + 1] = static_cast<char>(kLineFeed);
  output.end += length + 2;
  input.begin += length + lineEnd;
  if (output.everyLine) WritePending(output);
  return std::string_view(start, length);
}

namespace {

bool IsTokenByte(unsigned char c) { return c > 32; }

// The value of a token that ValueOfLine or ReadValueLine found; 106 when it
// is no number.
Real ConvertValueToken(const char* start, const char* stop) {
  Real value = 0.0L;
  if (ConvertPlainDecimal(start, stop, value)) return value;
  if (!ConvertNumberToken(std::string_view(start, static_cast<std::size_t>(stop - start)), NumberConversion::Automatic,
                          value)) {
    StopAtMalformedNumber(std::string_view(start, static_cast<std::size_t>(stop - start)));
  }
  return value;
}

// Where a value line's reading is: before its token, inside it, after it.
enum class ValuePlace : std::uint8_t { Before, Inside, After };

// Takes the text of a value line, as ReadWholeLine gives it, into the scan.
ValuePlace ScanValueText(std::string_view text, ValuePlace place, NumberScan& scan) {
  std::size_t i = 0;
  while (i < text.size() && place != ValuePlace::After) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!IsTokenByte(c)) {
      if (place == ValuePlace::Inside) place = ValuePlace::After;
      ++i;
      continue;
    }
    place = ValuePlace::Inside;
    std::size_t stop = i;
    while (stop < text.size() && IsTokenByte(static_cast<unsigned char>(text[stop]))) ++stop;
    if (!ScanNumberBytes(scan, text.data() + i, stop - i)) StopAtMalformedNumber(ShownNumberToken(scan));
    i = stop;
  }
  return place;
}

// The rest of a value line from the channel, into the scan, consumed with its
// line end: blanks before the token, a token or a line that runs on into the
// next block, lone CRs (dropped from the text, as ReadWholeLine drops them), a
// byte 26 (the end of the text; the rest of its line is dropped), the end of
// the input. The token is scanned piece by piece, so that a token of any
// length takes the same memory.
ValuePlace ScanValueRest(TextChannel& channel, ValuePlace place, NumberScan& scan) {
  while (channel.begin < channel.end || Refill(channel)) {
    if (place == ValuePlace::Inside) {
      const char* const piece = channel.buffer + channel.begin;
      const char* const stop = FindTokenEnd(piece, channel.buffer + channel.end);
      if (stop > piece) {
        if (!ScanNumberBytes(scan, piece, static_cast<std::size_t>(stop - piece))) {
          StopAtMalformedNumber(ShownNumberToken(scan));
        }
        channel.begin = static_cast<std::size_t>(stop - channel.buffer);
        continue;
      }
    }
    const unsigned char c = static_cast<unsigned char>(channel.buffer[channel.begin]);
    if (IsTokenByte(c) && place == ValuePlace::Before) {
      place = ValuePlace::Inside;  // taken as the first piece of the token
      continue;
    }
    ++channel.begin;
    if (c == kLineFeed) break;
    if (c == kEndOfText) {
      SkipLine(channel);
      break;
    }
    // A CR leaves the text without ending the token; any other code up to 32 ends it.
    if (!IsTokenByte(c) && c != kCarriageReturn && place == ValuePlace::Inside) place = ValuePlace::After;
  }
  return place;
}

// The value of a scanned value line; 106 when it has no token or a malformed one.
Real EndValueScan(const NumberScan& scan, ValuePlace place) {
  if (place == ValuePlace::Before) StopAtMalformedNumber({});  // no number where one belongs
  Real value = 0.0L;
  if (!EndNumberScan(scan, NumberConversion::Automatic, value)) StopAtMalformedNumber(ShownNumberToken(scan));
  return value;
}

// ReadValueLine for every line the fast path leaves.
[[gnu::noinline]] Real ReadValueLineGenerally(TextChannel& channel) {
  NumberScan& scan = ScratchNumberScan();
  BeginNumberScan(scan);
  return EndValueScan(scan, ScanValueRest(channel, ValuePlace::Before, scan));
}

// ReadLineStart past the fast path: the text in pieces up to limit bytes,
// then a look past the dropped CRs at what follows.
[[gnu::noinline]] bool ReadLineStartInPieces(TextChannel& channel, char* text, std::size_t limit, std::size_t& length) {
  length = 0;
  while (channel.begin < channel.end || Refill(channel)) {
    const char* const start = channel.buffer + channel.begin;
    const char* const stop = FindLineStop(start, channel.buffer + channel.end);
    const std::size_t room = limit - length;
    const std::size_t count = static_cast<std::size_t>(stop - start) < room ? static_cast<std::size_t>(stop - start) : room;
    std::memcpy(text + length, start, count);
    length += count;
    channel.begin += count;
    if (start + count < stop) return false;  // more text than the limit: the rest stays unread
    if (channel.begin == channel.end) continue;
    const unsigned char c = static_cast<unsigned char>(*stop);
    ++channel.begin;
    if (c == kLineFeed) return true;
    if (c == kEndOfText) {
      SkipLine(channel);
      return true;
    }
    // A CR, dropped: a CR LF ends the line at the next turn, a lone CR goes on.
  }
  return true;
}

}  // namespace

bool ReadLineStart(TextChannel& channel, char* text, std::size_t limit, std::size_t& length) {
  RequireInput(channel);
  // A line that lies whole in the buffer, ends with LF or CR LF and is short: one scan, one copy.
  const char* const start = channel.buffer + channel.begin;
  const char* const end = channel.buffer + channel.end;
  const char* const stop = FindLineStop(start, end);
  const std::size_t count = static_cast<std::size_t>(stop - start);
  if (end - stop >= 2 && count <= limit) {
    const bool lineFeed = *stop == static_cast<char>(kLineFeed);
    if (lineFeed || (*stop == static_cast<char>(kCarriageReturn) && stop[1] == static_cast<char>(kLineFeed))) {
      if (count <= 16) {
        CopyShort(text, start, count);
      } else {
        std::memcpy(text, start, count);
      }
      length = count;
      channel.begin = static_cast<std::size_t>(stop - channel.buffer) + (lineFeed ? 1 : 2);
      return true;
    }
  }
  return ReadLineStartInPieces(channel, text, limit, length);
}

HeldValue ReadHeldValueLine(TextChannel& channel, char* text, std::size_t limit, std::size_t& length, Real& value) {
  RequireInput(channel);
#if defined(__SSE2__)
  // A plain decimal right at the cursor and the line end right after it: the
  // number and the text in one pass.
  if (channel.end - channel.begin >= 24 && limit >= 16 &&
      IsTokenByte(static_cast<unsigned char>(channel.buffer[channel.begin]))) {
    const char* const start = channel.buffer + channel.begin;
    std::size_t count;
    if (ConvertShortPlainDecimal(start, value, count)) {
      const bool lineFeed = start[count] == static_cast<char>(kLineFeed);
      if (lineFeed ||
          (start[count] == static_cast<char>(kCarriageReturn) && start[count + 1] == static_cast<char>(kLineFeed))) {
        CopyShort(text, start, count);
        length = count;
        channel.begin += count + (lineFeed ? 1 : 2);
        return HeldValue::TextAndNumber;
      }
    }
  }
#endif
  if (ReadLineStart(channel, text, limit, length)) return HeldValue::Text;
  NumberScan& scan = ScratchNumberScan();
  BeginNumberScan(scan);
  const ValuePlace place = ScanValueText(std::string_view(text, length), ValuePlace::Before, scan);
  value = EndValueScan(scan, ScanValueRest(channel, place, scan));
  length = 0;
  return HeldValue::Number;
}

Real ValueOfLine(std::string_view text) {
#if defined(__SSE2__)
  // A short text, as drawings write their coordinates, goes through the fast
  // path from a copy padded with zeros.
  if (!text.empty() && text.size() <= 16 && IsTokenByte(static_cast<unsigned char>(text[0]))) {
    char padded[32] = {};
    CopyShort(padded, text.data(), text.size());
    Real value;
    std::size_t length;
    if (ConvertShortPlainDecimal(padded, value, length)) return value;
  }
#endif
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end && !IsTokenByte(static_cast<unsigned char>(*p))) ++p;
  if (p == end) StopAtMalformedNumber({});
  const char* stop = p;
  while (stop < end && IsTokenByte(static_cast<unsigned char>(*stop))) ++stop;
  return ConvertValueToken(p, stop);
}

Real ReadValueLine(TextChannel& channel) {
  RequireInput(channel);
#if defined(__SSE2__)
  // A plain decimal right at the cursor and the line end right after it, as
  // drawings write their coordinates.
  if (channel.end - channel.begin >= 24 && IsTokenByte(static_cast<unsigned char>(channel.buffer[channel.begin]))) {
    Real value;
    std::size_t length;
    const char* const start = channel.buffer + channel.begin;
    if (ConvertShortPlainDecimal(start, value, length)) {
      if (start[length] == static_cast<char>(kLineFeed)) {
        channel.begin += length + 1;
        return value;
      }
      if (start[length] == static_cast<char>(kCarriageReturn) && start[length + 1] == static_cast<char>(kLineFeed)) {
        channel.begin += length + 2;
        return value;
      }
    }
  }
#endif
  return ReadValueLineGenerally(channel);
}

// --- Writing ---

void WriteText(TextChannel& channel, std::string_view text) { AppendBytes(channel, text.data(), text.size()); }

void EndLine(TextChannel& channel) {
  RequireOutput(channel);
  if (channel.end + 2 <= kChannelBufferSize) {
    channel.buffer[channel.end] = static_cast<char>(kCarriageReturn);
    channel.buffer[channel.end + 1] = static_cast<char>(kLineFeed);
    channel.end += 2;
  } else {
    AppendBytes(channel, "\r\n", 2);
  }
  if (channel.everyLine) WritePending(channel);
}

void WriteDiagnostic(std::string_view line) {
  WriteQuietly(STDERR_FILENO, line.data(), line.size());
  WriteQuietly(STDERR_FILENO, "\r\n", 2);
}

void FlushOutput(TextChannel& channel) {
  if (channel.kind == ChannelKind::Closed) RunTimeStop(EBADF);
  if (IsOutput(channel.kind)) WritePending(channel);
}

// --- An input file read in pieces ---

bool IsRegularFile(const TextChannel& input, std::uint64_t& size) {
  RequireInput(input);
  struct stat status {};
  if (fstat(input.fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  size = static_cast<std::uint64_t>(status.st_size);
  return true;
}

std::uint64_t ReadOffset(const TextChannel& input) {
  RequireInput(input);
  const off_t at = lseek(input.fd, 0, SEEK_CUR);
  if (at < 0) StopAtChannelError(FileOperation::Read, input, errno);
  return static_cast<std::uint64_t>(at) - (input.end - input.begin);
}

void ReadOnFrom(std::uint64_t offset, TextChannel& input) {
  RequireInput(input);
  if (lseek(input.fd, static_cast<off_t>(offset), SEEK_SET) < 0) StopAtChannelError(FileOperation::Read, input, errno);
  input.begin = 0;
  input.end = 0;
  input.endOfInput = false;
}

long long ReadFileBytesAt(const TextChannel& input, std::uint64_t offset, char* out, std::size_t count) {
  std::size_t have = 0;
  while (have < count) {
    const ssize_t got = pread(input.fd, out + have, count - have, static_cast<off_t>(offset + have));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  return static_cast<long long>(have);
}

void SetUpWorkerFloatingPoint() {
  fedisableexcept(FE_ALL_EXCEPT);
  SetExtendedPrecisionToNearest();
  feclearexcept(FE_ALL_EXCEPT);
}

void ClearFloatingPointFaults() { feclearexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW); }

bool FloatingPointFaultRaised() { return fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW) != 0; }
