// Numbers read from a channel and number tokens converted: the syntax, the
// range, long tokens rounded correctly, and the fast paths of ReadNumber and
// ConvertNumberToken against the general conversion, bit for bit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "text/channel.h"
#include "text/file.h"
#include "text/line.h"
#include "text/number.h"
#include "text/stop.h"
#include "number_tokens.h"
#include "text_test_support.h"

namespace {

constexpr Real kInfinity = std::numeric_limits<Real>::infinity();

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

// The tokens of the DXF numbers of gen_big_dxf.py's surface, N = 436: every
// coordinate of the generated file, as its "%.6f" text.
std::vector<std::string> GeneratedFileTokens() {
  constexpr int n = 436;
  std::vector<std::string> tokens;
  auto f6 = [](double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", v);
    return std::strcmp(text, "-0.000000") == 0 ? std::string("0.000000") : std::string(text);
  };
  for (int i = 0; i <= n; ++i) {
    for (int j = 0; j <= n; ++j) {
      const double x = 100.0 * i / n;
      const double y = 100.0 * j / n;
      const double z = 20.0 * ((x - 50.0) * (x - 50.0) - (y - 50.0) * (y - 50.0)) / 2500.0;
      tokens.push_back(f6(x));
      tokens.push_back(f6(y));
      tokens.push_back(f6(z));
    }
  }
  return tokens;
}

// Writes every token on a line of its own, with what lies around it on the
// line in a DXF file or at a prompt (blanks before, CR LF or LF after, text
// after a blank, empty lines before), then reads them back with ReadNumber
// and SkipLine and compares each value with the general conversion of the
// token. The file spans many blocks, so tokens lie across block ends too.
void ExpectReadNumberEqualsGeneral(const std::vector<std::string>& tokens, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  const char* const before[] = {"", "", "", " ", "  ", "\t", "\r\n", "\n \n"};
  const char* const after[] = {"\r\n", "\r\n", "\n", " \r\n", " tail\r\n", "\t12,5\n"};
  const TemporaryFile file;
  const std::string& path = file.path;
  {
    std::ofstream out(path, std::ios::binary);
    for (const std::string& token : tokens) out << before[random() % 8] << token << after[random() % 6];
  }
  auto channel = std::make_unique<TextChannel>();
  OpenForReading(path, *channel);
  long compared = 0;
  for (const std::string& token : tokens) {
    const Real read = ReadNumber(*channel);
    SkipLine(*channel);
    Real general = 0.0L;
    ASSERT_TRUE(ConvertNumberToken(token, NumberConversion::General, general)) << token;
    ASSERT_TRUE(SameReal(read, general)) << "'" << token << "': " << static_cast<double>(read) << " against "
                                         << static_cast<double>(general);
    ++compared;
  }
  EXPECT_TRUE(AtEndOfFile(*channel));
  CloseTextFile(*channel);
  EXPECT_EQ(compared, static_cast<long>(tokens.size()));
}

TEST(ReadNumberFastPath, EqualsTheGeneralConversionOnRandomTokens) {
  ExpectReadNumberEqualsGeneral(RandomTokens(3000000, 7), 1);
}

TEST(ReadNumberFastPath, EqualsTheGeneralConversionOnTheFixturesAndTheGeneratedFile) {
  const std::vector<std::string> fixtures = FixtureTokens();
  EXPECT_GT(fixtures.size(), 10000u);
  ExpectReadNumberEqualsGeneral(fixtures, 2);
  ExpectReadNumberEqualsGeneral(GeneratedFileTokens(), 3);
}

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
