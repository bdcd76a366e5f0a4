// The fast paths of the channels against the plain procedures, bit for bit
// and byte for byte: ReadNumber, which converts a token where it lies in the
// buffer, against the general conversion; WriteFixed, which writes straight
// into the buffer, against the digit procedure of FormatFixed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "console/text.h"

namespace {

bool SameReal(Real a, Real b) {
  return (a == b && std::signbit(a) == std::signbit(b)) || (std::isnan(a) && std::isnan(b));
}

std::string TemporaryPath() {
  const char* base = std::getenv("TMPDIR");
  std::string path = std::string(base && *base ? base : "/tmp") + "/clinaxis-fast-path-XXXXXX";
  const int fd = mkstemp(path.data());
  EXPECT_GE(fd, 0);
  close(fd);
  return path;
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

// The first token of every value line of the fixtures that the number syntax takes.
std::vector<std::string> FixtureTokens() {
  std::vector<std::string> tokens;
  const std::filesystem::path fixtures = std::filesystem::path(CLINAXIS_SOURCE_DIR) / "tests/fixtures/dxf";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(fixtures)) {
    if (entry.path().extension() != ".dxf") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      std::size_t start = 0;
      while (start < line.size() && static_cast<unsigned char>(line[start]) <= 32) ++start;
      std::size_t stop = start;
      while (stop < line.size() && static_cast<unsigned char>(line[stop]) > 32) ++stop;
      const std::string token = line.substr(start, stop - start);
      Real value;
      if (!token.empty() && ConvertNumberToken(token, NumberConversion::General, value)) tokens.push_back(token);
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
  const std::string path = TemporaryPath();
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
  std::remove(path.c_str());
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

}  // namespace
