// A written drawing read back as the tests read it: the entities of its
// entities section, each its type and its pairs in order, looked up by group
// code; and the bytes around that section. Plain C++, with nothing of the
// program; numbers are read as long double (strtold), a missing pair gives
// the fallback.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "dxf_texts.h"

namespace dxf_entities {

/// An entity as written: its type (the value of its 0 pair) and its other pairs in order.
struct ParsedEntity {
  std::string type;
  std::vector<std::pair<int, std::string>> pairs;

  /// The number of the first pair of code, or fallback when there is none.
  long double Value(int code, long double fallback = 0) const {
    for (const auto& [c, v] : pairs) {
      if (c == code) return std::strtold(v.c_str(), nullptr);
    }
    return fallback;
  }
  /// Whether a pair of code is there.
  bool Has(int code) const {
    for (const auto& [c, v] : pairs) {
      if (c == code) return true;
    }
    return false;
  }
  /// The value line of the first pair of code, or the empty string.
  std::string Text(int code) const {
    for (const auto& [c, v] : pairs) {
      if (c == code) return v;
    }
    return "";
  }
  /// The index of the first pair of code at or after from, or the number of pairs.
  std::size_t Find(int code, std::size_t from = 0) const {
    for (std::size_t i = from; i < pairs.size(); ++i) {
      if (pairs[i].first == code) return i;
    }
    return pairs.size();
  }
};

/// The entities between the ENTITIES line and the ENDSEC pair; lines end with LF or CR LF.
inline std::vector<ParsedEntity> EntitiesOf(const std::string& bytes) {
  const std::vector<std::string> lines = dxf_texts::SplitLines(bytes);
  std::vector<ParsedEntity> entities;
  std::size_t i = 0;
  while (i < lines.size() && lines[i] != "ENTITIES") ++i;
  for (++i; i + 1 < lines.size(); i += 2) {
    const int code = std::stoi(lines[i]);
    if (code == 0) {
      if (lines[i + 1] == "ENDSEC") break;
      entities.push_back({lines[i + 1], {}});
    } else if (!entities.empty()) {
      entities.back().pairs.emplace_back(code, lines[i + 1]);
    }
  }
  return entities;
}

/// The entities of this type, in order.
inline std::vector<ParsedEntity> OfType(const std::vector<ParsedEntity>& entities, const std::string& type) {
  std::vector<ParsedEntity> found;
  for (const ParsedEntity& e : entities) {
    if (e.type == type) found.push_back(e);
  }
  return found;
}

// The pieces of a drawing as the program writes it (CR LF) around its entities section.

/// The bytes before the LF that ends the line ahead of the ENTITIES line.
inline std::string BeforeEntities(const std::string& bytes) { return bytes.substr(0, bytes.find("\nENTITIES\r\n")); }

/// From that LF up to the LF before the ENDSEC line of the entities section.
inline std::string EntitiesSection(const std::string& bytes) {
  const std::size_t start = bytes.find("\nENTITIES\r\n");
  return bytes.substr(start, bytes.find("\nENDSEC\r\n", start) - start);
}

/// The bytes up to the ENDSEC line of the entities section; all of them when there is none.
inline std::string BeforeEndOfEntities(const std::string& bytes) {
  const std::size_t entities = bytes.find("\nENTITIES\r\n");
  const std::size_t end = bytes.find("\nENDSEC\r\n", entities);
  return end == std::string::npos ? bytes : bytes.substr(0, end + 1);
}

}  // namespace dxf_entities
