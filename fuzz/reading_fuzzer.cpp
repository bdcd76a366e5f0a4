// The console reading rules on arbitrary bytes: a sequence of ReadNumber,
// ReadFirstChar, ReadWholeLine, SkipLine and AtEndOfFile chosen by the input,
// over a channel attached to a memory file that holds the bytes, each result
// compared with a plain model of the rules that works on the whole text at
// once. A number is modelled by the number syntax and glibc's correctly
// rounded strtold, so the channel's fast path is checked as well.
//
// Input layout: byte 0 bit 0 hands the text over in pieces of byte 1 % 64 + 1
// bytes, one per read, so that reads meet refills anywhere; byte 2 is the
// number of operations, the bytes after it the operations (one byte each),
// the rest is the text.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"

namespace {

constexpr int kEnd = -1;
constexpr int kCtrlZ = 26;

// The model: the text and a read position.
struct Cursor {
  const unsigned char* text;
  std::size_t size;
  std::size_t at;
};

int Peek(const Cursor& cursor) { return cursor.at < cursor.size ? cursor.text[cursor.at] : kEnd; }

struct NumberOutcome {
  int stop;  // 0, 106 or 205
  Real value;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The number syntax: [sign] digits [. digits] [(E|e) [sign] digit digits];
// something must follow the sign.
NumberOutcome ModelNumber(const std::string& token) {
  std::size_t i = 0;
  const std::size_t n = token.size();
  bool negative = false;
  if (token[0] == '+' || token[0] == '-') {
    negative = token[0] == '-';
    ++i;
    if (i == n) return {106, 0.0L};
  }
  bool anyNonZero = false;
  long fraction = 0;
  while (i < n && IsDigit(token[i])) anyNonZero |= token[i++] != '0';
  if (i < n && token[i] == '.') {
    ++i;
    while (i < n && IsDigit(token[i])) {
      anyNonZero |= token[i++] != '0';
      ++fraction;
    }
  }
  long exponent = 0;
  if (i < n && (token[i] == 'E' || token[i] == 'e')) {
    ++i;
    bool exponentNegative = false;
    if (i < n && (token[i] == '+' || token[i] == '-')) exponentNegative = token[i++] == '-';
    if (i == n || !IsDigit(token[i])) return {106, 0.0L};
    while (i < n && IsDigit(token[i])) {
      exponent = exponent * 10 + (token[i++] - '0');
      if (exponent > 1000000) exponent = 1000000;  // far beyond both limits
    }
    if (exponentNegative) exponent = -exponent;
  }
  if (i != n) return {106, 0.0L};

  const long effective = exponent - fraction;
  const Real sign = negative ? -1.0L : 1.0L;
  if (effective >= 5120) return {0, sign * INFINITY};
  if (!anyNonZero) return {0, sign * 0.0L};
  fenv_t saved;
  feholdexcept(&saved);
  const Real value = std::strtold(token.c_str(), nullptr);
  fesetenv(&saved);
  if (std::isinf(value)) return {205, 0.0L};
  return {0, value};
}

NumberOutcome ModelReadNumber(Cursor& cursor) {
  int c = Peek(cursor);
  while (c != kEnd && c <= 32 && c != kCtrlZ) {
    ++cursor.at;
    c = Peek(cursor);
  }
  if (c == kEnd || c == kCtrlZ) return {0, 0.0L};
  std::string token;
  while ((c = Peek(cursor)) > 32) {
    token.push_back(static_cast<char>(c));
    ++cursor.at;
  }
  return ModelNumber(token);
}

int ModelReadFirstChar(Cursor& cursor) {
  const int c = Peek(cursor);
  if (c == kEnd || c == kCtrlZ) return kCtrlZ;
  if (c == '\n' || c == '\r') return '\r';
  ++cursor.at;
  return c;
}

std::string ModelReadWholeLine(Cursor& cursor) {
  std::string line;
  while (true) {
    const int c = Peek(cursor);
    if (c == kEnd || c == '\n') return line;
    ++cursor.at;
    if (c == kCtrlZ) return line;
    if (c != '\r') line.push_back(static_cast<char>(c));
  }
}

void ModelSkipLine(Cursor& cursor) {
  while (true) {
    const int c = Peek(cursor);
    if (c == kEnd || c == kCtrlZ) return;
    ++cursor.at;
    if (c == '\n') return;
  }
}

bool ModelAtEndOfFile(const Cursor& cursor) {
  const int c = Peek(cursor);
  return c == kEnd || c == kCtrlZ;
}

// The channel and its file live at fixed addresses for the whole run.
TextChannel gChannel;
int gFile = -1;

// ReadNumber, or the stop it ends in: returns the error number, 0 without a stop.
int ReadNumberOrStop(Real& value) {
  fuzz::gStopNumber = 0;
  if (sigsetjmp(fuzz::gStopJump, 1) != 0) {
    fuzz::EnterProgramEnvironment();
    return fuzz::gStopNumber;
  }
  value = ReadNumber(gChannel);
  return 0;
}

bool SameValue(Real a, Real b) {
  if (std::isinf(a) || std::isinf(b)) return std::isinf(a) && std::isinf(b) && std::signbit(a) == std::signbit(b);
  return a == b && std::signbit(a) == std::signbit(b);
}

// The descriptor that holds the text: the memory file, read at once, or a
// packet socket that hands the text over in pieces, one piece per read, so
// that the channel refills its buffer in the middle of a token, a line end or
// a line. At most 100 pieces, to stay within the socket's buffer.
int OpenText(const unsigned char* text, std::size_t size, bool inPieces, std::size_t piece) {
  if (!inPieces) {
    if (size > 0 && pwrite(gFile, text, size, 0) != static_cast<ssize_t>(size)) fuzz::Fail("text");
    if (ftruncate(gFile, static_cast<off_t>(size)) != 0 || lseek(gFile, 0, SEEK_SET) != 0) fuzz::Fail("truncate");
    return gFile;
  }
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) fuzz::Fail("socketpair");
  if (piece < (size + 99) / 100) piece = (size + 99) / 100;
  for (std::size_t at = 0; at < size; at += piece) {
    const std::size_t count = size - at < piece ? size - at : piece;
    if (send(ends[1], text + at, count, 0) != static_cast<ssize_t>(count)) fuzz::Fail("send");
  }
  close(ends[1]);  // the end of the input after the last piece
  return ends[0];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::RedirectStandardOutput();
  gFile = memfd_create("clinaxis-reading", MFD_CLOEXEC);
  if (gFile < 0) fuzz::Fail("memfd");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const bool inPieces = (data[0] & 1) != 0;
  const std::size_t piece = static_cast<std::size_t>(data[1] % 64) + 1;
  std::size_t operations = data[2];
  std::size_t at = 3;
  if (operations > size - at) operations = size - at;
  const std::uint8_t* ops = data + at;
  at += operations;
  const unsigned char* text = data + at;
  const std::size_t textSize = size - at;

  const int fd = OpenText(text, textSize, inPieces, piece);
  AttachDescriptor(fd, ChannelKind::FileInput, gChannel);
  Cursor cursor{text, textSize, 0};
  fuzz::EnterProgramEnvironment();

  std::string line;
  bool stopped = false;
  for (std::size_t k = 0; k < operations && !stopped; ++k) {
    switch (ops[k] % 5) {
      case 0: {
        const NumberOutcome expected = ModelReadNumber(cursor);
        Real value = 0.0L;
        const int stop = ReadNumberOrStop(value);
        if (stop != expected.stop) std::fprintf(stderr, "stop %d, expected %d\n", stop, expected.stop);
        FUZZ_CHECK(stop == expected.stop);
        if (stop != 0) {
          FUZZ_CHECK(fuzz::TakeStandardOutput() == fuzz::StopLine(stop));
          stopped = true;  // a stop ends the run
        } else {
          FUZZ_CHECK(SameValue(value, expected.value));
        }
        break;
      }
      case 1:
        FUZZ_CHECK(ReadFirstChar(gChannel) == ModelReadFirstChar(cursor));
        break;
      case 2:
        ReadWholeLine(gChannel, line);
        FUZZ_CHECK(line == ModelReadWholeLine(cursor));
        break;
      case 3:
        SkipLine(gChannel);
        ModelSkipLine(cursor);
        break;
      case 4:
        FUZZ_CHECK(AtEndOfFile(gChannel) == ModelAtEndOfFile(cursor));
        break;
    }
  }
  // The rest, line by line, ties the channel's position to the model's.
  while (!stopped && !ModelAtEndOfFile(cursor)) {
    FUZZ_CHECK(!AtEndOfFile(gChannel));
    ReadWholeLine(gChannel, line);
    FUZZ_CHECK(line == ModelReadWholeLine(cursor));
    SkipLine(gChannel);
    ModelSkipLine(cursor);
  }
  if (!stopped) FUZZ_CHECK(AtEndOfFile(gChannel));
  fuzz::LeaveProgramEnvironment();
  if (fd != gFile) close(fd);
  return 0;
}
