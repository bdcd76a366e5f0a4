// The fixed-point and integer texts: the digit procedure of FormatFixed,
// and WriteFixed and FormatFixedQuickly against it, byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "text/channel.h"
#include "text/file.h"
#include "text/fixed.h"
#include "text/stop.h"
#include "text_test_support.h"

namespace {

std::string Fixed(Real value, int width, int decimals) {
  char text[kFixedTextCapacity];
  return std::string(text, FormatFixed(value, width, decimals, text));
}

// --- WriteFixed and WriteInteger ---

struct FixedCase {
  Real value;
  int width, decimals;
  const char* text;
};

TEST(FormatFixed, DigitProcedure) {
  const Real twoTo120 = std::ldexp(1.0L, 120);
  const FixedCase cases[] = {
      {45.0L, 12, 3, "      45.000"},
      {1.5L, 16, 11, "   1.50000000000"},
      {-0.04L, 6, 1, "  -0.0"},  // negative, every digit 0: the sign stays
      {0.25L, 6, 1, "   0.3"},   // exactly half-way: up
      {9.96L, 0, 1, "10.0"},     // the carry reaches the integer part
      {0.05L, 0, 1, "0.1"},
      {-0.05L, 0, 1, "-0.1"},
      {0.999996L, 0, 5, "1.00000"},
      {5e-7L, 0, 6, "0.000001"},
      {-0.0004L, 0, 3, "-0.000"},
      {0.0L, 6, 2, "  0.00"},
      {-0.0L, 6, 2, "  0.00"},  // -0 is not below 0
      {2.5L, 0, 0, "3"},        // no point with 0 decimals
      {123.456L, 3, 0, "123"},
      {12345.678L, 4, 2, "12345.68"},             // wider than the field: whole
      {-999.999L, 16, 11, "-999.99900000000"},    // fills the field exactly
      {10000.0L, 16, 11, "10000.00000000000"},    // one wider than the field
      {123456789.123456789L, 7, 6, "123456789.123457"},
      {1e-4940L, 0, 2, "0.00"},  // a denormal
      // Boundaries of the digit procedure.
      {10.0L, 0, 3, "10.000"},    // s stays 10: the leading digit is 1
      {15.9999L, 0, 3, "16.000"},
      {15.9999L, 0, 4, "15.9999"},
      {16.0L, 0, 2, "16.00"},     // one division by 10
      {99.95L, 0, 1, "100.0"},    // just below 99.95 in binary, but half up at the 17th digit first
      {1e17L, 0, 3, "100000000000000000.000"},  // zeros appended beyond 18 digits
      {std::nextafter(twoTo120, 0.0L), 0, 11, "1329227995784915873000000000000000000.00000000000"},
      {std::ldexp(1.0L, 119), 0, 0, "664613997892457937000000000000000000"},
      // Exponent form from 2^120: w - 8 significant digits, at least 2, at most 18.
      {twoTo120, 16, 11, " 1.3292280E+0036"},
      {-twoTo120, 12, 3, "-1.329E+0036"},
      {twoTo120, 7, 6, " 1.3E+0036"},
      {twoTo120, 40, 3, "               1.32922799578491587E+0036"},  // 18 digits at most
      {1e4000L, 20, 3, " 1.00000000000E+4000"},
      {std::numeric_limits<Real>::infinity(), 6, 3, "  +Inf"},
      {-std::numeric_limits<Real>::infinity(), 6, 3, "  -Inf"},
      {std::numeric_limits<Real>::quiet_NaN(), 6, 3, "   Nan"},
      {std::numeric_limits<Real>::quiet_NaN(), 0, 3, "Nan"},
      {7.0L, -5, -2, "7"},  // negative width and decimals count as 0
  };
  for (const FixedCase& c : cases) {
    EXPECT_EQ(Fixed(c.value, c.width, c.decimals), c.text)
        << "value " << static_cast<double>(c.value) << " width " << c.width << " decimals " << c.decimals;
  }
}

TEST(FormatFixed, HugeWidthAndDecimalsAreClampedToTheBuffer) {
  const std::string wide = Fixed(1.0L, 1 << 20, 2);
  EXPECT_EQ(wide.size(), kFixedTextCapacity);
  EXPECT_EQ(wide.substr(wide.size() - 5), " 1.00");

  const std::string precise = Fixed(-std::ldexp(1.0L, 119), 0, 1 << 20);
  EXPECT_LE(precise.size(), kFixedTextCapacity);
  EXPECT_EQ(precise.size(), 1 + 36 + 1 + static_cast<std::size_t>(kFixedDecimalsLimit));
  EXPECT_EQ(precise.substr(0, 8), "-6646139");
}

// A channel over a fresh file, closed and read back by the test.

TEST(WriteInteger, RightAlignedNeverCut) {
  struct Case {
    long long value;
    int width;
    std::string text;
  };
  const Case cases[] = {
      {10, 3, " 10"},
      {140, 6, "   140"},
      {-5, 4, "  -5"},
      {123456, 3, "123456"},
      {0, 0, "0"},
      {LLONG_MIN, 0, "-9223372036854775808"},
      {7, 70, std::string(69, ' ') + "7"},  // wider than one piece of blanks
  };
  for (const Case& c : cases) {
    OutputFile file;
    CreateForWriting(file.path, *file.channel);
    WriteInteger(*file.channel, c.value, c.width);
    CloseTextFile(*file.channel);
    EXPECT_EQ(FileBytes(file.path), c.text) << c.value << " in " << c.width;
  }
}

// --- WriteFixed against FormatFixed ---

struct FixedFormat {
  int width, decimals;
};

// Writes every value with WriteFixed and a line end into a file, a batch at a
// time, and compares each line with the text of FormatFixed. The batches fill
// the channel's buffer unevenly, so values also meet a nearly full buffer.
void ExpectWriteFixedEqualsFormatFixed(const std::vector<Real>& values, const std::vector<FixedFormat>& formats) {
  ASSERT_EQ(values.size(), formats.size());
  const TemporaryFile file;
  const std::string& path = file.path;
  auto channel = std::make_unique<TextChannel>();
  CreateForWriting(path, *channel);
  std::FILE* readBack = std::fopen(path.c_str(), "rb");
  ASSERT_NE(readBack, nullptr);
  std::vector<char> written;
  char expected[kFixedTextCapacity + 2];
  constexpr std::size_t kBatch = 100003;
  for (std::size_t first = 0; first < values.size(); first += kBatch) {
    const std::size_t last = std::min(values.size(), first + kBatch);
    for (std::size_t i = first; i < last; ++i) {
      WriteFixed(*channel, values[i], formats[i].width, formats[i].decimals);
      EndLine(*channel);
    }
    FlushOutput(*channel);
    for (std::size_t i = first; i < last; ++i) {
      const std::size_t length = FormatFixed(values[i], formats[i].width, formats[i].decimals, expected);
      expected[length] = '\r';
      expected[length + 1] = '\n';
      if (written.size() < length + 2) written.resize(length + 2);
      ASSERT_EQ(std::fread(written.data(), 1, length + 2, readBack), length + 2) << "value " << i;
      ASSERT_EQ(std::memcmp(written.data(), expected, length + 2), 0)
          << "value " << static_cast<double>(values[i]) << " (" << i << ") width " << formats[i].width
          << " decimals " << formats[i].decimals << ": '" << std::string(written.data(), length) << "' against '"
          << std::string(expected, length) << "'";
    }
  }
  EXPECT_EQ(std::fgetc(readBack), EOF);
  std::fclose(readBack);
  CloseTextFile(*channel);
}

// A Real from its parts: sign, binary exponent, 64-bit significand (top bit set).
Real RealFromParts(bool negative, int exponent, std::uint64_t significand) {
  return std::ldexp(static_cast<Real>(significand | (1ULL << 63)), exponent - 63) * (negative ? -1 : 1);
}

TEST(WriteFixedFastPath, EqualsTheDigitProcedureOnRandomValues) {
  std::mt19937_64 random(11);
  auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // The formats of the program's outputs, and any other.
  const FixedFormat programFormats[] = {{7, 6}, {7, 6}, {12, 3}, {16, 11}};
  constexpr long kValues = 4000000;
  std::vector<Real> values;
  std::vector<FixedFormat> formats;
  values.reserve(kValues);
  formats.reserve(kValues);
  for (long v = 0; v < kValues; ++v) {
    FixedFormat format = below(2) == 0 ? programFormats[below(4)] : FixedFormat{below(45), below(19)};
    Real value = 0.0L;
    switch (below(6)) {
      case 0:  // any bits, from far below 1 to beyond the exponent form
        value = RealFromParts(below(2) == 0, below(200) - 70, random());
        break;
      case 1:  // any bits of the magnitudes a drawing holds
        value = RealFromParts(below(2) == 0, below(24) - 4, random());
        break;
      case 2: {  // a decimal with d digits, or the half-way point after its last one, give or take a few ulps
        const int d = format.decimals;
        const Real k = static_cast<Real>(random() % 1000000000000ULL);
        value = (below(2) == 0 ? k : k + 0.5L) / std::pow(10.0L, static_cast<Real>(d > 12 ? 12 : d));
        for (int step = below(7) - 3; step != 0; step += step > 0 ? -1 : 1) {
          value = std::nextafter(value, step > 0 ? std::numeric_limits<Real>::infinity() : 0.0L);
        }
        if (below(2) == 0) value = -value;
        break;
      }
      case 3: {  // next to a power of ten or of two, where E and the leading digit change
        value = below(2) == 0 ? std::pow(10.0L, static_cast<Real>(below(20))) : std::ldexp(1.0L, below(64));
        for (int step = below(9) - 4; step != 0; step += step > 0 ? -1 : 1) {
          value = std::nextafter(value, step > 0 ? std::numeric_limits<Real>::infinity() : 0.0L);
        }
        break;
      }
      case 4: {  // 9.99..95 and its kind: the carry runs through every digit
        const int d = below(17);
        value = 10.0L - 0.5L * std::pow(10.0L, static_cast<Real>(-d)) * (below(2) == 0 ? 1 : -1);
        value *= std::pow(10.0L, static_cast<Real>(below(8)));
        break;
      }
      default: {
        const Real special[] = {0.0L, -0.0L, std::numeric_limits<Real>::denorm_min(), std::numeric_limits<Real>::min(),
                                std::numeric_limits<Real>::max(), -std::numeric_limits<Real>::max(),
                                std::numeric_limits<Real>::infinity(), -std::numeric_limits<Real>::infinity(),
                                std::numeric_limits<Real>::quiet_NaN(), 1e17L, 1e18L, 0.5L, 5e-7L, -999.999L};
        value = special[below(14)];
      }
    }
    values.push_back(value);
    formats.push_back(format);
  }
  ExpectWriteFixedEqualsFormatFixed(values, formats);
}

// --- The quick fixed-point text ---

// The text of FormatFixedQuickly beside that of FormatFixed, into a buffer
// that held other text before.
void ExpectQuickFixedEqualsFormatFixed(const std::vector<Real>& values, const std::vector<FixedFormat>& formats) {
  ASSERT_EQ(values.size(), formats.size());
  std::vector<char> quick(kFixedTextCapacity), whole(kFixedTextCapacity);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int width = formats[i].width, decimals = formats[i].decimals;
    std::fill(quick.begin(), quick.end(), '%');
    const std::size_t b = FormatFixedQuickly(values[i], width, decimals, quick.data());
    const std::size_t c = FormatFixed(values[i], width, decimals, whole.data());
    ASSERT_EQ(std::string(quick.data(), b), std::string(whole.data(), c))
        << "quickly: " << std::hexfloat << values[i] << " width " << width << " decimals " << decimals;
  }
}

TEST(QuickFixed, EqualsTheDigitProcedureOnATableOfValues) {
  struct Case {
    Real value;
    int width, decimals;
  };
  const Real inf = std::numeric_limits<Real>::infinity();
  const Case cases[] = {
      {0.0L, 7, 6},          {-0.0L, 7, 6},          {-0.0L, 0, 0},            {0.5L, 0, 0},
      {2.5L, 0, 0},          {-2.5L, 0, 0},          {-4e-7L, 7, 6},           {5e-7L, 7, 6},
      {-5e-7L, 7, 6},        {4.9999999e-7L, 7, 6},  {9.9999995L, 7, 6},       {999999.9999995L, 7, 6},
      {-999.999L, 7, 6},     {123.456L, 0, 3},       {123.456L, 12, 3},        {1e-9L, 12, 8},
      {-1e-9L, 0, 8},        {12345678.87654321L, 0, 8}, {99999999.5L, 0, 0},  {99999999.999999999L, 12, 8},
      {123456789.1L, 12, 8}, {9999999999999999.0L, 0, 0}, {99999999999999999.0L, 0, 0}, {1e16L, 0, 0},
      {1e16L, 0, 1},         {1e17L, 0, 0},          {-1e17L, 12, 0},          {0.1L, 40, 16},
      {0.1L, 41, 16},        {0.1L, 40, 17},         {1e20L, 12, 6},           {0x1p120L, 12, 3},
      {inf, 7, 6},           {-inf, 7, 6},           {std::numeric_limits<Real>::quiet_NaN(), 7, 6},
      {std::numeric_limits<Real>::denorm_min(), 7, 6}, {1.0L, -1, -1},
  };
  std::vector<Real> values;
  std::vector<FixedFormat> formats;
  for (const Case& c : cases) {
    values.push_back(c.value);
    formats.push_back({c.width, c.decimals});
  }
  ExpectQuickFixedEqualsFormatFixed(values, formats);
}

// Widths 0 to 12 and decimals 0 to 8, as drawings and reports write them,
// over the magnitudes 1e-9 to 1e17 with all their bits, either sign, and the
// decimals that round half up and carry.
TEST(QuickFixed, EqualsTheDigitProcedureOnRandomValues) {
  std::mt19937_64 random(12);
  auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::vector<Real> values;
  std::vector<FixedFormat> formats;
  for (long v = 0; v < 1000000; ++v) {
    const FixedFormat format{below(13), below(9)};
    Real value = 0.0L;
    switch (below(4)) {
      case 0:
      case 1: {  // every bit, 1e-9 to 1e17
        const Real significand = 1.0L + static_cast<Real>(random()) * 0x1p-64L;
        value = significand * std::pow(10.0L, static_cast<Real>(below(26) - 9));
        break;
      }
      case 2: {  // a decimal with d digits, or half-way after its last one, give or take an ulp
        const Real k = static_cast<Real>(random() % 100000000000ULL);
        value = (below(2) == 0 ? k : k + 0.5L) / std::pow(10.0L, static_cast<Real>(format.decimals));
        if (below(3) == 0) value = std::nextafter(value, below(2) == 0 ? 0.0L : 1e30L);
        break;
      }
      default:  // integers and zeros
        value = below(8) == 0 ? 0.0L : static_cast<Real>(random() % 100000000000000000ULL);
        break;
    }
    values.push_back(below(2) == 0 ? -value : value);
    formats.push_back(format);
  }
  ExpectQuickFixedEqualsFormatFixed(values, formats);
}

}  // namespace

// A signalling NaN is written "Nan" with the traps on: telling it apart must
// not itself be the invalid operation that ends the run.
TEST(FormatFixed, SignallingNanIsWrittenWithTheTrapsOn) {
  EXPECT_EXIT(
      {
        SetUpFloatingPoint();
        char out[kFixedTextCapacity];
        const std::size_t length = FormatFixed(std::numeric_limits<Real>::signaling_NaN(), 12, 3, out);
        _exit(std::string(out, length) == "         Nan" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
