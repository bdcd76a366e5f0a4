// The value lines of a drawing: read from a channel and converted from a
// line's text, and the quick conversion where the line lies against the
// plain one, bit for bit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "text/channel.h"
#include "text/line.h"
#include "text/value_line.h"
#include "number_tokens.h"
#include "text_test_support.h"

namespace {

// --- Value lines of a drawing ---

struct ValueLineCase {
  const char* what;
  std::string line;  // the bytes of the value line, its line end included
  Real value;
};

std::vector<ValueLineCase> ValueLineCases() {
  return {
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
}

// The line before each case: none (the buffer is still empty); a code line,
// as in a drawing, after which the case's line lies in the buffer, where the
// fast paths take it; or one that fills the channel's first buffer but for a
// byte, so that the case's line lies across the buffer's end, where the fast
// paths give way.
std::vector<std::string> LinesBefore() {
  const std::string full(kChannelBufferSize - 2, ' ');
  return {std::string(), " 10\n", full.substr(0, full.size() - 1) + "\n"};
}

// The lines after a case's line: the next one, then one that gives the fast
// paths the bytes they read ahead.
const std::string kLinesAfter = "next\n" + std::string(32, ' ') + "\n";

// ReadValueLine reads one line and no more; ConvertValueLine of the same line's
// text, as ReadWholeLine gives it, is the same number.
TEST(ReadValueLine, TheLinesTokenAsAWholeAndNothingOfTheNextLine) {
  for (const ValueLineCase& c : ValueLineCases()) {
    for (const std::string& before : LinesBefore()) {
      SCOPED_TRACE(testing::Message() << c.what << " after [" << before.substr(0, 3) << "]");
      const bool last = c.line.find('\n') == std::string::npos;
      const std::string bytes = before + c.line + (last ? "" : kLinesAfter);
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

// ReadLineStartOrValue holds a line of up to limit characters as ReadWholeLine
// gives it, with its number when the quick path takes it, and reads a longer
// one as ReadValueLine does; either way the number is ConvertValueLine's and
// the next line is untouched. A limit of 2 leaves most cases longer than it.
TEST(ReadLineStartOrValue, HoldsTheTextOrReadsTheNumberAsTheOtherReaders) {
  for (const ValueLineCase& c : ValueLineCases()) {
    for (const std::string& before : LinesBefore()) {
      for (const std::size_t limit : {std::size_t{2}, std::size_t{512}}) {
        SCOPED_TRACE(testing::Message() << c.what << " after [" << before.substr(0, 3) << "], limit " << limit);
        const bool last = c.line.find('\n') == std::string::npos;
        InputFile whole(c.line);
        std::string expected;
        ReadWholeLine(*whole.channel, expected);

        InputFile input(before + c.line + (last ? "" : kLinesAfter));
        if (!before.empty()) SkipLine(*input.channel);
        std::vector<char> text(limit);
        std::size_t length = 99;
        Real value = -1.0L;
        const HeldValue held = ReadLineStartOrValue(*input.channel, text.data(), limit, length, value);
        if (expected.size() <= limit) {
          ASSERT_NE(held, HeldValue::Number);
          EXPECT_EQ(std::string(text.data(), length), expected);
          if (held == HeldValue::Text) value = ConvertValueLine(std::string_view(text.data(), length));
        } else {
          ASSERT_EQ(held, HeldValue::Number);
          EXPECT_EQ(length, 0u);
        }
        EXPECT_TRUE(SameReal(value, c.value));
        std::string next;
        ReadWholeLine(*input.channel, next);
        EXPECT_EQ(next, last ? "" : "next");
      }
    }
  }
}

TEST(ReadValueLineDeathTest, NoTokenOrAMalformedOneStopsWith106) {
  const std::string stdoutPath = InputFile("").path + ".stdout";
  const std::string longMalformed = "1." + std::string(300, '0') + "x\n";  // malformed far past the first 64 characters
  for (const std::string& line : {std::string("\n"), std::string("  \t \r\n"), std::string("1,5\n"),
                                  std::string("1.5abc 2\n"), std::string("abc\n"), std::string("\x1a" "5\n"),
                                  std::string("-\n"), longMalformed}) {
    // Read by ReadValueLine, converted from its text, or held by
    // ReadLineStartOrValue (a limit of 2 holds only the short lines) and
    // converted from the text held, as the sequential pass does.
    for (const char* way : {"read", "as text", "held"}) {
      EXPECT_EXIT(
          {
            SendStandardOutputTo(stdoutPath);
            static InputFile input(line + "2\n");
            if (std::strcmp(way, "as text") == 0) {
              std::string text;
              ReadWholeLine(*input.channel, text);
              ConvertValueLine(text);
            } else if (std::strcmp(way, "held") == 0) {
              char text[2];
              std::size_t length;
              Real value;
              if (ReadLineStartOrValue(*input.channel, text, sizeof text, length, value) == HeldValue::Text) {
                ConvertValueLine(std::string_view(text, length));
              }
            } else {
              ReadValueLine(*input.channel);
            }
            _exit(0);
          },
          ::testing::ExitedWithCode(106), "")
          << "[" << line << "] " << way;
      EXPECT_EQ(FileBytes(stdoutPath), StopLine("106"));
    }
  }
  unlink(stdoutPath.c_str());
}

// Values that leave the fast path, then a division by zero: the traps must be

// --- Value lines converted where they lie ---

// ConvertValueLineQuickly on the line, placed three ways: in a buffer padded
// with zeros after its line end and the next line, as the workers' chunks
// hold it; followed at once by digits that are no part of it (the line a
// view of a longer text); and in a buffer of exactly its own bytes. Where it
// takes the line, the value must be ConvertValueLine's, bit for bit.
struct QuickLine {
  bool taken[3];
  Real value[3];
};

QuickLine ConvertPlaced(const std::string& line) {
  QuickLine result{};
  const std::string placements[2] = {line + "\r\n 20\r\n", line + "987"};
  for (int k = 0; k < 2; ++k) {
    std::vector<char> buffer(placements[k].begin(), placements[k].end());
    buffer.resize(buffer.size() + 32, '\0');
    result.taken[k] = ConvertValueLineQuickly(std::string_view(buffer.data(), line.size()), buffer.size(), result.value[k]);
  }
  std::unique_ptr<char[]> exact(new char[line.size() + 1]);  // one byte, so that an empty line has a place
  std::memcpy(exact.get(), line.data(), line.size());
  result.taken[2] = ConvertValueLineQuickly(std::string_view(exact.get(), line.size()), line.size(), result.value[2]);
  return result;
}

TEST(ConvertValueLineQuickly, TakesTheLinesTokenAsConvertValueLineDoes) {
  enum Taken { kYes, kNo, kEither };
  struct Case {
    std::string line;
    Taken taken;
  };
  const Case cases[] = {
      {"5", kYes},
      {"-12.5", kYes},
      {"+5", kYes},
      {"-.5", kYes},
      {"5.", kYes},
      {"0.000000", kYes},
      {"-0.000000", kYes},
      {"  1.5", kYes},
      {"\t\t-2.25", kYes},
      {" \t 7", kYes},
      {std::string("\x01\x1f\0", 3) + "3", kYes},
      {"1.5 abc", kYes},
      {"1.5\tabc", kYes},
      {"2 3", kYes},
      {"  -4.75   ", kYes},
      {"123456789012345", kYes},          // 15 characters
      {"-1234567.123456", kYes},
      {"1234567890123456", kYes},         // 16
      {"-123456.12345678", kYes},
      {"12345678901234567", kYes},        // 17
      {"0.000000000000001", kYes},
      {" 123456789012345", kYes},         // a line of 16 bytes, a token of 15
      {"  123456789012345", kYes},        // 17
      {"              1.5", kYes},
      {"1.00000000000000000000000000000000001", kEither},
      {"1.5e3", kEither},
      {"-2E-5", kEither},
      {"1e308", kEither},
      {"  6.02e23 mol", kEither},
      {".", kYes},  // the point alone reads as 0, as does an exponent alone
      {"-.", kYes},
      {"E5", kEither},
      {"-", kNo},
      {"+", kNo},
      {"1e", kNo},
      {"1,5", kNo},
      {"1.2.3", kNo},
      {"--5", kNo},
      {"", kNo},
      {"   ", kNo},
      {"\t \t", kNo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.line + "'");
    const QuickLine quick = ConvertPlaced(c.line);
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE("placement " + std::to_string(k));
      if (c.taken == kYes) {
        EXPECT_TRUE(quick.taken[k]);
      } else if (c.taken == kNo) {
        EXPECT_FALSE(quick.taken[k]);
      }
      if (quick.taken[k]) {
        const Real want = ConvertValueLine(c.line);
        EXPECT_TRUE(SameReal(quick.value[k], want) && std::memcmp(&quick.value[k], &want, 10) == 0)
            << std::hexfloat << quick.value[k] << " against " << want;
      }
    }
  }
}

// Random tokens of every shape with what lies around them on a value line:
// where the quick conversion takes one, ConvertValueLine's value; a short plain
// decimal it always takes.
TEST(ConvertValueLineQuickly, EqualsConvertValueLineOnRandomLines) {
  std::mt19937_64 random(13);
  const char* const before[] = {"", "", "", " ", "  ", "\t", " \t ", "               "};
  const char* const after[] = {"", "", "", " ", " tail", "\t12,5", "  x"};
  for (const std::string& token : RandomTokens(200000, 14)) {
    const std::string line = before[random() % 8] + token + after[random() % 7];
    const QuickLine quick = ConvertPlaced(line);
    const Real want = ConvertValueLine(line);
    const bool shortPlain = token.size() <= 15 && token.find_first_of("eE") == std::string::npos;
    for (int k = 0; k < 3; ++k) {
      if (shortPlain) {
        ASSERT_TRUE(quick.taken[k]) << "'" << line << "', placement " << k;
      }
      if (quick.taken[k]) {
        ASSERT_TRUE(std::memcmp(&quick.value[k], &want, 10) == 0)
            << "'" << line << "', placement " << k << ": " << std::hexfloat << quick.value[k] << " against " << want;
      }
    }
  }
}

}  // namespace
