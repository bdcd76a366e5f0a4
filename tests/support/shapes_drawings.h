// Small drawings built by the tests of the shapes pass: pairs of numbers
// that read back as the same Reals, blocks, references and whole documents.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "dxf_texts.h"
#include "geometry/geometry.h"

namespace shapes_drawings {

using Lines = std::vector<std::string>;
using dxf_texts::JoinCrLf;

// A number as a value line that reads back as the same Real: its shortest such text.
inline std::string Num(Real v) {
  char text[64];
  for (int digits = 1; digits <= 21; ++digits) {
    std::snprintf(text, sizeof text, "%.*Lg", digits, v);
    if (std::strtold(text, nullptr) == v) break;
  }
  return text;
}

inline std::string Code(int code) {
  std::string digits = std::to_string(code);
  return std::string(digits.size() < 3 ? 3 - digits.size() : 0, ' ') + digits;
}

inline void Add(Lines& lines, int code, const std::string& value) {
  lines.push_back(Code(code));
  lines.push_back(value);
}

inline void AddPoint(Lines& lines, int k, const Point3& p) {
  Add(lines, 10 + k, Num(p.x));
  Add(lines, 20 + k, Num(p.y));
  Add(lines, 30 + k, Num(p.z));
}

inline void Append(Lines& lines, const Lines& more) { lines.insert(lines.end(), more.begin(), more.end()); }

inline Lines BlockOf(const std::string& name, const Point3& base, const Lines& content) {
  Lines lines;
  Add(lines, 0, "BLOCK");
  Add(lines, 8, "0");
  Add(lines, 2, name);
  Add(lines, 70, "0");
  AddPoint(lines, 0, base);
  Add(lines, 3, name);
  Append(lines, content);
  Add(lines, 0, "ENDBLK");
  Add(lines, 8, "0");
  return lines;
}

// A drawing of these header variables, blocks and entities.
inline std::string Document(const Lines& header, const Lines& blocks, const Lines& entities) {
  Lines lines;
  if (!header.empty()) {
    Append(lines, {"  0", "SECTION", "  2", "HEADER"});
    Append(lines, header);
    Append(lines, {"  0", "ENDSEC"});
  }
  Append(lines, {"  0", "SECTION", "  2", "BLOCKS"});
  Append(lines, blocks);
  Append(lines, {"  0", "ENDSEC", "  0", "SECTION", "  2", "ENTITIES"});
  Append(lines, entities);
  Append(lines, {"  0", "ENDSEC", "  0", "EOF"});
  return JoinCrLf(lines);
}

// An INSERT's transform, as the test places a block's points by it.
struct Reference {
  Point3 at{0, 0, 0};
  Point3 scale{1, 1, 1};
  Real rotation = 0;  // degrees
  Point3 extrusion{0, 0, 1};
  int columns = 1, rows = 1;
  Real columnSpacing = 0, rowSpacing = 0;
};

inline Lines InsertOf(const std::string& block, const Reference& r, const Lines& common = {"  8", "0"}) {
  Lines lines;
  Add(lines, 0, "INSERT");
  Append(lines, common);
  Add(lines, 2, block);
  AddPoint(lines, 0, r.at);
  Add(lines, 41, Num(r.scale.x));
  Add(lines, 42, Num(r.scale.y));
  Add(lines, 43, Num(r.scale.z));
  Add(lines, 50, Num(r.rotation));
  if (r.columns != 1 || r.rows != 1) {
    Add(lines, 70, std::to_string(r.columns));
    Add(lines, 71, std::to_string(r.rows));
    Add(lines, 44, Num(r.columnSpacing));
    Add(lines, 45, Num(r.rowSpacing));
  }
  AddPoint(lines, 200, r.extrusion);
  return lines;
}

inline Lines Circle(const Point3& c, Real r) {
  Lines lines;
  Add(lines, 0, "CIRCLE");
  Add(lines, 8, "0");
  AddPoint(lines, 0, c);
  Add(lines, 40, Num(r));
  return lines;
}

inline Lines Join(std::initializer_list<Lines> parts) {
  Lines lines;
  for (const Lines& part : parts) Append(lines, part);
  return lines;
}

}  // namespace shapes_drawings
