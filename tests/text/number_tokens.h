// Number tokens for the tests: those of the DXF fixtures made by other
// programs, as ReadNumber takes them, and random ones of every shape.
#pragma once

#include <filesystem>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "text/number.h"
#include "text/real.h"

// The first token of every line of the fixtures that the number syntax takes.
inline std::vector<std::string> FixtureTokens() {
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

// Valid tokens of every shape, most of them within the reach of the fast path
// (at most 19 digits, no exponent), many just beyond it.
inline std::vector<std::string> RandomTokens(long count, std::uint64_t seed) {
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
