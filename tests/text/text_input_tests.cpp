// Reading: lines, first characters, numbers and their conversion.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "text/text.h"
#include "fixture_tokens.h"

namespace {

constexpr Real kInfinity = std::numeric_limits<Real>::infinity();

std::string StopLine(const char* number) { return std::string("Runtime error ") + number + " at 00000000\r\n"; }

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Inside a death statement: standard output of the child goes to path.
void SendStandardOutputTo(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(125);
  close(fd);
}

// An input channel over a temporary file holding bytes, opened by name.
struct InputFile {
  std::string path;
  std::unique_ptr<TextChannel> channel = std::make_unique<TextChannel>();
  explicit InputFile(const std::string& bytes) {
    const char* base = std::getenv("TMPDIR");
    path = std::string(base && *base ? base : "/tmp") + "/clinaxis-input-XXXXXX";
    const int fd = mkstemp(path.data());
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    OpenForReading(path, *channel);
    unlink(path.c_str());  // the open channel keeps the bytes; a death test's child leaves nothing behind
  }
  ~InputFile() {
    if (channel->kind != ChannelKind::Closed) CloseTextFile(*channel);
  }
};

// Every line as the DXF copy reads it: ReadWholeLine and SkipLine until AtEndOfFile.
std::vector<std::string> ReadLines(TextChannel& channel) {
  std::vector<std::string> lines;
  std::string line;
  while (!AtEndOfFile(channel)) {
    ReadWholeLine(channel, line);
    SkipLine(channel);
    lines.push_back(line);
  }
  return lines;
}

bool SameReal(Real a, Real b) {
  return (a == b && std::signbit(a) == std::signbit(b)) || (std::isnan(a) && std::isnan(b));
}

// --- Lines ---

TEST(ReadWholeLine, LineEndsCrAndCtrlZ) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"CR LF and LF alone", "ab\r\ncd\n", {"ab", "cd"}},
      {"lone CR dropped", "ab\rcd\r\n", {"abcd"}},
      {"lone CR before CR LF", "a\r\r\nb\n", {"a", "b"}},
      {"byte 26 ends the text, the rest of its line is dropped", "ab\x1a" "cd\r\nef\n", {"ab", "ef"}},
      {"empty lines", "\n\r\nx\n", {"", "", "x"}},
      {"last line without a line end", "0\nEOF", {"0", "EOF"}},
      {"blanks are kept", " 10 \r\n", {" 10 "}},
      {"nothing", "", {}},
      {"byte 26 at the start of a line is the end", "ab\n\x1a" "cd\n", {"ab"}},
  };
  for (const Case& c : cases) {
    InputFile input(c.bytes);
    EXPECT_EQ(ReadLines(*input.channel), c.lines) << c.what;
  }
}

TEST(ReadWholeLine, AtTheEndGivesTheEmptyString) {
  InputFile input("x");
  std::string line = "old";
  ReadWholeLine(*input.channel, line);
  EXPECT_EQ(line, "x");
  SkipLine(*input.channel);
  ReadWholeLine(*input.channel, line);
  EXPECT_EQ(line, "");
  ReadWholeLine(*input.channel, line);
  EXPECT_EQ(line, "");
  EXPECT_TRUE(AtEndOfFile(*input.channel));
}

TEST(ReadWholeLine, VeryLongLineAndLineEndsAtBufferBoundaries) {
  std::string longLine(10 << 20, ' ');
  for (std::size_t i = 0; i < longLine.size(); ++i) longLine[i] = static_cast<char>('a' + i % 23);
  // The first read fills one buffer: its last byte is a CR whose LF is still unread.
  const std::string full(kChannelBufferSize - 1, 'p');
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"10 MB line", longLine + "\r\n" + "tail", {longLine, "tail"}},
      {"CR LF across two reads", full + "\r\nb\n", {full, "b"}},
      {"lone CR at the end of a read", full + "\rQ\n", {full + "Q"}},
      {"byte 26 at the end of a read", full + "\x1a" "rest\nnext\n", {full, "next"}},
  };
  for (const Case& c : cases) {
    InputFile input(c.bytes);
    EXPECT_TRUE(ReadLines(*input.channel) == c.lines) << c.what;  // no dump of megabytes on failure
  }
}

// Over a pipe the bytes come in pieces: a CR LF split between two reads is still one line end.
TEST(ReadWholeLine, PipeDeliveringPieces) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::thread writer([fd = ends[1]] {
    for (const char* piece : {"12\r", "\n34\r", "5\n", "\r", "\n"}) {
      EXPECT_GT(write(fd, piece, std::strlen(piece)), 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    close(fd);
  });
  auto channel = std::make_unique<TextChannel>();
  AttachDescriptor(ends[0], ChannelKind::FileInput, *channel);
  EXPECT_EQ(ReadNumber(*channel), 12.0L);
  SkipLine(*channel);
  EXPECT_EQ(ReadLines(*channel), (std::vector<std::string>{"345", ""}));
  writer.join();
  CloseTextFile(*channel);
}

// A file name is read as ReadWholeLine reads it, up to the system's limit for
// a name, counted on the text as read (a lone CR is not in it), whether the
// line lies whole in the buffer or runs on into the next read.
TEST(ReadFileNameDeathTest, StopsWith36BeyondTheLongestName) {
  const std::string stdoutPath = InputFile("").path + ".stdout";
  const std::string longest(kFileNameLimit, 'n');
  const std::string withCrs = longest.substr(0, 100) + "\r\r" + longest.substr(100) + "\r";
  const std::string before(kChannelBufferSize - 100, 'b');  // the name then starts near the end of a read
  for (const std::string& lead : {std::string(), before + "\n"}) {
    for (const std::string& line : {longest, withCrs}) {
      InputFile input(lead + line + "\r\nnext\n");
      std::string name;
      if (!lead.empty()) {
        ReadWholeLine(*input.channel, name);
        SkipLine(*input.channel);
      }
      ReadFileName(*input.channel, name);
      SkipLine(*input.channel);
      EXPECT_TRUE(name == longest) << name.size() << " characters";
      ReadFileName(*input.channel, name);
      EXPECT_EQ(name, "next");
    }
    EXPECT_EXIT(
        {
          SendStandardOutputTo(stdoutPath);
          static InputFile input(lead + longest + "n\n");
          static std::string name;
          if (!lead.empty()) {
            ReadWholeLine(*input.channel, name);
            SkipLine(*input.channel);
          }
          ReadFileName(*input.channel, name);
          _exit(0);
        },
        ::testing::ExitedWithCode(36), "")
        << lead.size();
    EXPECT_EQ(FileBytes(stdoutPath), StopLine(" 36"));
  }
  unlink(stdoutPath.c_str());
}

// --- First characters ---

TEST(ReadFirstChar, AnswerThenNextLine) {
  struct Case {
    const char* what;
    std::string bytes;
    int first;
    std::string next;  // the line after SkipLine
    bool endAfter;
  };
  const Case cases[] = {
      {"letter", "no\r\nnext\n", 'n', "next", false},
      {"empty line, CR LF", "\r\nnext\n", 13, "next", false},
      {"empty line, LF", "\nnext\n", 13, "next", false},
      {"blank", " S\nnext\n", ' ', "next", false},
      {"end of input", "", 26, "", true},
      {"byte 26", "\x1a" "abc\n", 26, "", true},
  };
  for (const Case& c : cases) {
    InputFile input(c.bytes);
    EXPECT_EQ(ReadFirstChar(*input.channel), c.first) << c.what;
    SkipLine(*input.channel);
    EXPECT_EQ(AtEndOfFile(*input.channel), c.endAfter) << c.what;
    if (!c.endAfter) {
      std::string line;
      ReadWholeLine(*input.channel, line);
      EXPECT_EQ(line, c.next) << c.what;
    }
  }
}

TEST(SkipLine, StopsAtByte26AndAtTheEnd) {
  InputFile input("abc\x1a" "def\nxyz\n");
  SkipLine(*input.channel);
  EXPECT_TRUE(AtEndOfFile(*input.channel));
  EXPECT_EQ(ReadFirstChar(*input.channel), 26);
  EXPECT_EQ(ReadNumber(*input.channel), 0.0L);
  InputFile empty("");
  SkipLine(*empty.channel);
  EXPECT_TRUE(AtEndOfFile(*empty.channel));
}

// --- Numbers ---

TEST(ReadNumber, ValidTokens) {
  struct Case {
    std::string line;
    Real value;
  };
  const std::string digits64 = "1234567890123456789012345678901234567890123456789012345678901234";
  const Case cases[] = {
      {"5.", 5.0L},
      {".5", 0.5L},
      {".", 0.0L},
      {"E5", 0.0L},
      {"+1e+3", 1000.0L},
      {"-0.5e-2", -0.005L},
      {"45 50", 45.0L},  // the rest of the line is ignored
      {" \t120\r", 120.0L},
      {"0.1", 0.1L},
      {"007.250", 7.25L},
      {"-0", -0.0L},
      {"123456789012345678901234567890", 123456789012345678901234567890.0L},
      {"1.18973149535723176502e4932", LDBL_MAX},
      {"1e-4950", 1e-4950L},  // a denormal, no error
      {"1e5200", kInfinity},
      {"-1e5200", -kInfinity},
      {"0e5120", kInfinity},    // whatever the digits
      {"1.5e5121", kInfinity},  // 5121 less the one digit after the point
      {"1e-5200", 0.0L},
      {"1.5e99999999999999999999", kInfinity},  // exponent digits saturate
      {digits64, 1234567890123456789012345678901234567890123456789012345678901234.0L},
      // Beyond 64 characters the token goes on to the next blank.
      {"1." + std::string(64, '0') + "E+10", 1e10L},
      {digits64 + "567890", 1234567890123456789012345678901234567890123456789012345678901234567890.0L},
      {"0." + std::string(100000, '0') + "E+100000", 0.0L},
  };
  for (const Case& c : cases) {
    InputFile input(c.line + "\n99\n");
    const Real value = ReadNumber(*input.channel);
    SkipLine(*input.channel);
    EXPECT_TRUE(SameReal(value, c.value)) << "'" << c.line << "' gave " << static_cast<double>(value);
    EXPECT_EQ(ReadNumber(*input.channel), 99.0L) << c.line;
  }
}

TEST(ReadNumber, EmptyLinesBeforeTheNumberAndTheEndOfInput) {
  InputFile input("\r\n\n   \r\n\t\n42\r\n");
  EXPECT_EQ(ReadNumber(*input.channel), 42.0L);
  SkipLine(*input.channel);
  EXPECT_EQ(ReadNumber(*input.channel), 0.0L);  // nothing left
  SkipLine(*input.channel);
  EXPECT_EQ(ReadNumber(*input.channel), 0.0L);

  InputFile ctrlZ("\n  \x1a" "7\n8\n");
  EXPECT_EQ(ReadNumber(*ctrlZ.channel), 0.0L);
  SkipLine(*ctrlZ.channel);
  EXPECT_TRUE(AtEndOfFile(*ctrlZ.channel));  // the byte 26 stays unread

  InputFile glued("12\x1a" "5\n");  // a byte 26 ends the token too
  EXPECT_EQ(ReadNumber(*glued.channel), 12.0L);
  EXPECT_TRUE(AtEndOfFile(*glued.channel));
}

TEST(ReadNumberDeathTest, MalformedTokensStopWith106) {
  const std::string stdoutPath = InputFile("").path + ".stdout";
  const std::string longTokens[] = {"1." + std::string(70, '0') + ",5", std::string(300000, '7') + "x"};
  for (const std::string token : {"1,5", "12,5", "-", "+", "1e", "1e+", "1.5.2", "e", "--1", "1x", "0x10", "inf", "nan",
                                  "1e5.0", longTokens[0].c_str(), longTokens[1].c_str()}) {
    EXPECT_EXIT(
        {
          SendStandardOutputTo(stdoutPath);
          static InputFile input(token + "\n");
          ReadNumber(*input.channel);
          _exit(0);
        },
        ::testing::ExitedWithCode(106), "")
        << token.substr(0, 80);
    EXPECT_EQ(FileBytes(stdoutPath), StopLine("106")) << token.substr(0, 80);
  }
  unlink(stdoutPath.c_str());
}

// --- Value lines of a drawing ---

struct ValueLineCase {
  const char* what;
  std::string line;  // the bytes of the value line, its line end included
  Real value;
};

// ReadValueLine reads one line and no more; ConvertValueLine of the same line's
// text, as ReadWholeLine gives it, is the same number. Each line is also read
// across the end of the channel's first buffer, where the fast path gives way.
TEST(ReadValueLine, TheLinesTokenAsAWholeAndNothingOfTheNextLine) {
  const ValueLineCase cases[] = {
      {"plain decimal, LF", "1.5\n", 1.5L},
      {"plain decimal, CR LF", "-0.25\r\n", -0.25L},
      {"blanks and tabs before the token", " \t 12\n", 12.0L},
      {"text after the token", "2.5 abc,def\r\n", 2.5L},
      {"exponent", "1e-3\n", 1e-3L},
      {"the point alone", ".\n", 0.0L},
      {"a lone CR inside the token is dropped from the text", "1\r5\n", 15.0L},
      {"a byte 26 ends the text; the rest of its line is dropped", "7\x1a" "junk\n", 7.0L},
      {"the last line, without a line end", "3.25", 3.25L},
      {"a token of 300 characters", "2." + std::string(297, '0') + "5\n", 2.0L},
  };
  const std::string full(kChannelBufferSize - 2, ' ');
  for (const ValueLineCase& c : cases) {
    for (const std::string& before : {std::string(), full.substr(0, full.size() - 1) + "\n"}) {
      SCOPED_TRACE(testing::Message() << c.what << (before.empty() ? "" : ", across the buffer's end"));
      const bool last = c.line.find('\n') == std::string::npos;
      const std::string bytes = before + c.line + (last ? "" : "next\n");
      InputFile input(bytes);
      if (!before.empty()) {
        std::string skipped;
        ReadWholeLine(*input.channel, skipped);
        SkipLine(*input.channel);
      }
      EXPECT_TRUE(SameReal(ReadValueLine(*input.channel), c.value));
      std::string next;
      ReadWholeLine(*input.channel, next);
      EXPECT_EQ(next, last ? "" : "next");

      InputFile again(c.line);
      std::string text;
      ReadWholeLine(*again.channel, text);
      EXPECT_TRUE(SameReal(ConvertValueLine(text), c.value));
    }
  }
}

TEST(ReadValueLineDeathTest, NoTokenOrAMalformedOneStopsWith106) {
  const std::string stdoutPath = InputFile("").path + ".stdout";
  const std::string longMalformed = "1." + std::string(300, '0') + "x\n";  // malformed far past the first 64 characters
  for (const std::string& line : {std::string("\n"), std::string("  \t \r\n"), std::string("1,5\n"),
                                  std::string("1.5abc 2\n"), std::string("abc\n"), std::string("\x1a" "5\n"),
                                  std::string("-\n"), longMalformed}) {
    for (const bool whole : {false, true}) {
      EXPECT_EXIT(
          {
            SendStandardOutputTo(stdoutPath);
            static InputFile input(line + "2\n");
            if (whole) {
              std::string text;
              ReadWholeLine(*input.channel, text);
              ConvertValueLine(text);
            } else {
              ReadValueLine(*input.channel);
            }
            _exit(0);
          },
          ::testing::ExitedWithCode(106), "")
          << "[" << line << "]" << (whole ? " as text" : "");
      EXPECT_EQ(FileBytes(stdoutPath), StopLine("106"));
    }
  }
  unlink(stdoutPath.c_str());
}

// Values that leave the fast path, then a division by zero: the traps must be
// in force again after every general conversion. Exits 1 for a wrong value.
void ConvertUnderTrapsThenDivideByZero(const std::string& stdoutPath) {
  SendStandardOutputTo(stdoutPath);
  SetUpFloatingPoint();
  static InputFile input("1e5200 -1e5200 1e-5200 1e-4950 1.18973149535723176502e4932 1e4932 "
                         "123456789012345678901234567890 ");
  for (Real expected : {kInfinity, -kInfinity, 0.0L, 1e-4950L, LDBL_MAX, 1e4932L, 1.23456789012345678901234567890e29L}) {
    if (!SameReal(ReadNumber(*input.channel), expected)) _exit(1);
  }
  volatile Real zero = 0.0L;
  volatile Real quotient = 1.0L / zero;
  (void)quotient;
  _exit(0);
}

// The conversions that leave the fast path run with the traps of the run in
// force: the overflow of the conversion itself is the 205 of the run, and the
// other results leave no flag behind that would trap later.
TEST(ReadNumberDeathTest, RangeUnderTraps) {
  const std::string stdoutPath = InputFile("").path + ".stdout";
  for (const char* token : {"1e4933", "-1e4933", "15e5119", "0.5e5120"}) {
    EXPECT_EXIT(
        {
          SendStandardOutputTo(stdoutPath);
          SetUpFloatingPoint();
          static InputFile input(std::string(token) + "\n");
          ReadNumber(*input.channel);
          _exit(0);
        },
        ::testing::ExitedWithCode(205), "")
        << token;
    EXPECT_EQ(FileBytes(stdoutPath), StopLine("205")) << token;
  }
  EXPECT_EXIT(ConvertUnderTrapsThenDivideByZero(stdoutPath), ::testing::ExitedWithCode(200), "");
  EXPECT_EQ(FileBytes(stdoutPath), StopLine("200"));
  unlink(stdoutPath.c_str());
}

// The decimal digits of 5^k, most significant first.
std::string DigitsOfPowerOfFive(int k) {
  std::vector<std::uint32_t> limbs{1};  // base 10^9, least significant first
  for (; k > 0; k -= 13) {
    const std::uint64_t factor = k >= 13 ? 1220703125ULL : static_cast<std::uint64_t>(std::pow(5.0, k));
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : limbs) {
      const std::uint64_t product = limb * factor + carry;
      limb = static_cast<std::uint32_t>(product % 1000000000ULL);
      carry = product / 1000000000ULL;
    }
    for (; carry > 0; carry /= 1000000000ULL) limbs.push_back(static_cast<std::uint32_t>(carry % 1000000000ULL));
  }
  std::string digits = std::to_string(limbs.back());
  for (std::size_t i = limbs.size() - 1; i-- > 0;) {
    const std::string piece = std::to_string(limbs[i]);
    digits += std::string(9 - piece.size(), '0') + piece;
  }
  return digits;
}

// Tokens far longer than the digits the conversion keeps, right at the points
// where the rounding turns: each is decided by a digit thousands of places
// beyond the kept ones. 2^-64 is half the step of the Reals above 1, and
// 2^-16446 half the least denormal, whose 11496 significant digits come
// close to the most that any such point has.
TEST(ConvertNumberToken, LongTokensRoundCorrectly) {
  const Real least = std::numeric_limits<Real>::denorm_min();
  const std::string halfStep = "1.0000000000000000000542101086242752217003726400434970855712890625";
  const std::string fives = DigitsOfPowerOfFive(16446);
  ASSERT_EQ(fives.size(), 11496u);
  const std::string halfLeast = "0." + std::string(16446 - fives.size(), '0') + fives;
  const std::string belowHalfLeast = halfLeast.substr(0, halfLeast.size() - 1) + "4" + std::string(30000, '9');
  const std::string zeros(30000, '0');
  struct Case {
    std::string token;
    Real value;
  };
  const Case cases[] = {
      {halfStep, 1.0L},  // a tie goes to the even neighbour
      {halfStep + zeros, 1.0L},
      {halfStep + zeros + "1", std::nextafter(1.0L, 2.0L)},
      {"-" + halfStep + zeros + "1e0", -std::nextafter(1.0L, 2.0L)},
      {halfLeast, 0.0L},
      {halfLeast + zeros + "1", least},
      {belowHalfLeast, 0.0L},
      {"1" + zeros + "e-30000", 1.0L},
      {"0." + zeros + "25e30000", 0.25L},
      {zeros + "7" + zeros + "e-30000", 7.0L},
  };
  for (const Case& c : cases) {
    for (const NumberConversion conversion : {NumberConversion::Automatic, NumberConversion::General}) {
      Real value = -99.0L;
      ASSERT_TRUE(ConvertNumberToken(c.token, conversion, value)) << c.token.substr(0, 80);
      EXPECT_TRUE(SameReal(value, c.value)) << c.token.substr(0, 80) << " gave " << static_cast<double>(value);
    }
    // The same token read from a channel, where it runs across blocks.
    InputFile input(c.token + " 99\n");
    EXPECT_TRUE(SameReal(ReadNumber(*input.channel), c.value)) << c.token.substr(0, 80);
    EXPECT_EQ(ReadNumber(*input.channel), 99.0L);
  }
}

// Random tokens around the number of digits kept, with leading zeros, digits
// on both sides of the point and an exponent, against glibc's correctly
// rounded conversion of the whole token: the kept digits, the dropped ones
// and the digit counts that make the exponent must add up.
TEST(ConvertNumberToken, LongRandomTokensEqualTheWholeConversion) {
  std::mt19937_64 random(5120);
  const auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const auto digits = [&](std::size_t count) {
    std::string text(count, '0');
    for (char& c : text) c = static_cast<char>('0' + below(10));
    if (count > 0 && below(3) == 0) std::fill(text.begin() + static_cast<long>(below(count)), text.end(), '0');
    return text;
  };
  for (int t = 0; t < 300; ++t) {
    const std::size_t leadingZeros = below(4) == 0 ? below(20000) : 0;
    const std::size_t integerDigits = below(2) == 0 ? 1 + below(13000) : 0;
    const std::size_t fractionDigits = below(13000);
    std::string token = below(2) == 0 ? "-" : "";
    token += std::string(leadingZeros, '0') + (integerDigits > 0 ? std::to_string(1 + below(9)) : "") +
             digits(integerDigits > 0 ? integerDigits - 1 : 0);
    if (fractionDigits > 0 || integerDigits == 0) token += "." + std::to_string(1 + below(9)) + digits(fractionDigits);
    // An exponent that keeps the value inside the range, the denormals included.
    const long lead = integerDigits > 0 ? static_cast<long>(integerDigits) : 0;
    const long exponent = static_cast<long>(below(9800)) - 4900 - lead;
    token += "e" + std::to_string(exponent);
    Real value = 0.0L;
    ASSERT_TRUE(ConvertNumberToken(token, NumberConversion::General, value)) << t;
    const Real whole = std::strtold(token.c_str(), nullptr);
    ASSERT_TRUE(SameReal(value, whole)) << "token " << t << " of " << token.size() << " characters";
  }
}

// --- The fast path against the general conversion ---

// Bit for bit: both conversions must give the nearest Real.
void ExpectSameConversion(const std::string& token, long& fastCount) {
  Real automatic = 0.0L, general = 0.0L, fast = 0.0L;
  const bool valid = ConvertNumberToken(token, NumberConversion::General, general);
  ASSERT_EQ(ConvertNumberToken(token, NumberConversion::Automatic, automatic), valid) << token;
  if (!valid) return;
  ASSERT_TRUE(SameReal(automatic, general)) << token;
  if (ConvertNumberToken(token, NumberConversion::ExactFastPath, fast)) {
    ++fastCount;
    ASSERT_TRUE(SameReal(fast, general)) << token;
  }
}

TEST(ConvertNumberToken, FastPathEqualsGeneralOnRandomTokens) {
  std::mt19937_64 random(20240531);
  auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const char* const signs[] = {"", "", "+", "-"};
  constexpr long kTokens = 3000000;
  long fastCount = 0;
  for (long t = 0; t < kTokens; ++t) {
    std::string token = signs[below(4)];
    token.append(static_cast<std::size_t>(below(8) == 0 ? below(4) : 0), '0');  // leading zeros
    const int integerDigits = below(21);
    for (int i = 0; i < integerDigits; ++i) token += static_cast<char>('0' + below(10));
    if (below(3) != 0) {
      token += '.';
      const int fractionDigits = below(21);
      for (int i = 0; i < fractionDigits; ++i) token += static_cast<char>('0' + below(10));
    }
    if (below(2) == 0) {
      token += below(2) == 0 ? 'e' : 'E';
      const int sign = below(3);
      if (sign == 1) token += '+';
      if (sign == 2) token += '-';
      token += std::to_string(below(8) == 0 ? below(4900) : below(40));  // within the range of Real
    }
    ExpectSameConversion(token, fastCount);
    if (HasFatalFailure()) return;
  }
  // Most of the tokens must really have taken the fast path, or nothing was compared.
  EXPECT_GT(fastCount, kTokens / 3);
}

TEST(ConvertNumberToken, FastPathEqualsGeneralOnDxfFixtures) {
  long numericLines = 0, fastCount = 0;
  for (const std::string& token : FixtureTokens()) {
    ++numericLines;
    ExpectSameConversion(token, fastCount);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(numericLines, 10000);
  EXPECT_GT(fastCount, numericLines / 2);
}

}  // namespace
