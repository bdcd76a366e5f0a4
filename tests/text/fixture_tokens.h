// The numbers of the DXF fixtures made by other programs, as ReadNumber takes them.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "text/text.h"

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
