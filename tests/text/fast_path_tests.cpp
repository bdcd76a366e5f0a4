// The fast paths of the channels against the plain procedures, bit for bit
// and byte for byte: ReadNumber, which converts a token where it lies in the
// buffer, against the general conversion; WriteFixed, which writes straight
// into the buffer, against the digit procedure of FormatFixed; CopyLine, which
// copies a line from buffer to buffer, against ReadWholeLine, SkipLine,
// WriteText and EndLine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "text/text.h"
#include "fixture_tokens.h"

namespace {

bool SameReal(Real a, Real b) {
  return (a == b && std::signbit(a) == std::signbit(b)) || (std::isnan(a) && std::isnan(b));
}

// A fresh file, removed when the test leaves, also by a failed assertion.
struct TemporaryFile {
  std::string path;
  TemporaryFile() {
    const char* base = std::getenv("TMPDIR");
    path = std::string(base && *base ? base : "/tmp") + "/clinaxis-fast-path-XXXXXX";
    const int fd = mkstemp(path.data());
    EXPECT_GE(fd, 0);
    close(fd);
  }
  ~TemporaryFile() { std::remove(path.c_str()); }
};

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

// Valid tokens of every shape, most of them within the reach of the fast path
// (at most 19 digits, no exponent), many just beyond it.
std::vector<std::string> RandomTokens(long count, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const char* const signs[] = {"", "", "", "+", "-", "-"};
  std::vector<std::string> tokens;
  tokens.reserve(static_cast<std::size_t>(count));
  while (static_cast<long>(tokens.size()) < count) {
    std::string token = signs[below(6)];
    token.append(static_cast<std::size_t>(below(6) == 0 ? below(4) : 0), '0');  // leading zeros
    const int integerDigits = below(8) == 0 ? below(22) : below(5);
    for (int i = 0; i < integerDigits; ++i) token += static_cast<char>('0' + below(10));
    if (below(4) != 0) {
      token += '.';
      const int fractionDigits = below(4) == 0 ? below(22) : 6;
      for (int i = 0; i < fractionDigits; ++i) token += static_cast<char>('0' + below(10));
    }
    if (below(10) == 0) {
      token += below(2) == 0 ? 'e' : 'E';
      if (below(2) == 0) token += below(2) == 0 ? '+' : '-';
      token += std::to_string(below(60));
    }
    if (below(500) == 0) token = std::string(static_cast<std::size_t>(60 + below(10)), '1') + ".5";  // about 64 long
    Real value;
    if (ConvertNumberToken(token, NumberConversion::General, value)) tokens.push_back(token);
  }
  return tokens;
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

// --- Lines copied ---

std::string BytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every line of the file at path copied until AtEndOfFile, as the DXF copy
// does, with CopyLine or with the plain procedures, into an output of the
// given kind; the texts seen by the caller go to lines, cut to the bytes that
// CopyLine promises to return (a longer text may be cut to them). Returns the
// bytes written.
std::string CopyEveryLine(const std::string& path, bool plain, ChannelKind outputKind, std::vector<std::string>& lines) {
  const TemporaryFile out;
  auto input = std::make_unique<TextChannel>();
  auto output = std::make_unique<TextChannel>();
  OpenForReading(path, *input);
  const int fd = open(out.path.c_str(), O_WRONLY | O_TRUNC);
  EXPECT_GE(fd, 0);
  AttachDescriptor(fd, outputKind, *output);
  std::string room;
  lines.clear();
  while (!AtEndOfFile(*input)) {
    if (plain) {
      ReadWholeLine(*input, room);
      SkipLine(*input);
      WriteText(*output, room);
      EndLine(*output);
      lines.push_back(room.substr(0, kCopiedTextLimit + 1));
    } else {
      lines.emplace_back(CopyLine(*input, *output, room).substr(0, kCopiedTextLimit + 1));
    }
  }
  CloseTextFile(*input);
  CloseTextFile(*output);
  if (outputKind == ChannelKind::ConsoleOutput) close(fd);  // a console channel leaves its descriptor open
  return BytesOf(out.path);
}

// Many lines of every kind, from empty to longer than sixteen bytes, with
// every line end and the odd lone CR and byte 26, across several blocks.
std::string RandomLines(std::uint64_t seed) {
  std::mt19937_64 random(seed);
  const char* const ends[] = {"\r\n", "\r\n", "\r\n", "\n", "\n", "\r", "\r\r\n", "\x1a"};
  std::string bytes;
  while (bytes.size() < 3 * kChannelBufferSize + 12345) {
    const std::size_t length = random() % 4 == 0 ? random() % 300 : random() % 20;
    for (std::size_t i = 0; i < length; ++i) bytes += static_cast<char>('!' + random() % 90);
    bytes += random() % 50 == 0 ? ends[5 + random() % 3] : ends[random() % 5];
  }
  return bytes;
}

TEST(CopyLineFastPath, CopiesAsThePlainProcedures) {
  const std::size_t n = kChannelBufferSize;
  std::string longLine(600 << 10, ' ');
  for (std::size_t i = 0; i < longLine.size(); ++i) longLine[i] = static_cast<char>('a' + i % 23);
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"CR LF", "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n"},
      {"LF", "  0\nSECTION\n\n 10\n1.5\n"},
      {"empty lines", "\r\n\n\r\n\n"},
      {"lone CRs", "ab\rcd\r\n\r\rx\n\r\r\n"},
      {"CR CR LF", "text\r\r\nnext\r\n"},
      {"byte 26 in a line: the rest of the line skipped", "abc\x1a" "rest\nnext\r\n"},
      {"byte 26 after a line end: the end of the input", "ab\r\n\x1a" "after\r\n"},
      {"byte 26 right after a CR", "ab\r\x1a\nnext\n"},
      {"last line without a line end", "a\r\nlast"},
      {"last line ending with a CR", "a\r\nlast\r"},
      {"a text of sixteen and of seventeen bytes", "0123456789abcdef\r\n0123456789abcdefg\n"},
      {"CR LF across two blocks", std::string(n - 1, 'p') + "\r\nb\n"},
      {"LF as the last byte of a block", std::string(n - 1, 'p') + "\nb\r\n"},
      {"line across two blocks", std::string(n - 10, 'p') + "\r\n0123456789abcdefghij\r\nc\n"},
      {"lone CR at the end of a block", std::string(n - 1, 'p') + "\rQ\n"},
      {"byte 26 at the end of a block", std::string(n - 1, 'p') + "\x1a" "rest\nnext\n"},
      {"a line filling a block", std::string(n, 'p') + "\r\nx\n"},
      {"600 KB line", "head\r\n" + longLine + "\r\nafter\n"},
      {"600 KB line, lone CR and LF", longLine + "\r" + longLine + "\n" + longLine},
      {"random lines", RandomLines(17)},
  };
  for (const ChannelKind kind : {ChannelKind::FileOutput, ChannelKind::ConsoleOutput}) {
    for (const Case& c : cases) {
      const TemporaryFile in;
      std::ofstream(in.path, std::ios::binary) << c.bytes;
      std::vector<std::string> plainLines;
      std::vector<std::string> lines;
      const std::string plain = CopyEveryLine(in.path, true, kind, plainLines);
      const std::string copied = CopyEveryLine(in.path, false, kind, lines);
      EXPECT_TRUE(copied == plain) << c.what << ": " << copied.size() << " bytes against " << plain.size();
      EXPECT_TRUE(lines == plainLines) << c.what << ": " << lines.size() << " lines against " << plainLines.size();
      EXPECT_FALSE(plain.empty()) << c.what;
    }
  }
}

// A line at the end of the output buffer: with room for the text and its
// CR LF it goes in, with less the pending bytes go out first; nothing is lost
// or doubled either way.
TEST(CopyLineFastPath, LineAtTheEndOfTheOutputBuffer) {
  const TemporaryFile in;
  std::ofstream(in.path, std::ios::binary) << "first\r\n0123456789\r\nnext\n";
  for (const std::size_t room : {5u, 11u, 12u, 13u}) {
    const TemporaryFile out;
    auto input = std::make_unique<TextChannel>();
    auto output = std::make_unique<TextChannel>();
    OpenForReading(in.path, *input);
    CreateForWriting(out.path, *output);
    std::string spare;
    EXPECT_EQ(CopyLine(*input, *output, spare), "first");  // fills the input buffer
    const std::string filler(kChannelBufferSize - room - 7, 'f');
    WriteText(*output, filler);
    EXPECT_EQ(CopyLine(*input, *output, spare), "0123456789") << room;
    EXPECT_LE(output->end, kChannelBufferSize) << room;
    EXPECT_EQ(CopyLine(*input, *output, spare), "next") << room;
    EXPECT_TRUE(AtEndOfFile(*input)) << room;
    CloseTextFile(*input);
    CloseTextFile(*output);
    EXPECT_TRUE(BytesOf(out.path) == "first\r\n" + filler + "0123456789\r\nnext\r\n") << room;
  }
}

}  // namespace
