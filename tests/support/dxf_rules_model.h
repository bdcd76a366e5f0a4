// A model of the rules by which a drawing is transformed, written from the
// rules themselves over a list of lines, not from the program's procedure:
// the lines as the channels read them (from the tests' support), the pairs after the "ENTITIES" line,
// the points among the pairs, and the bytes the transformation must write.
// Beside it, the older rules (a point group is a line " 10" .. " 17" and the
// five lines after it) as a reference for the files both rule sets read the
// same way. Used by the drawing tests and the transformation's fuzz target.
#pragma once

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "dxf_texts.h"
#include "drawing/drawing.h"
#include "geometry/geometry.h"
#include "text/text.h"

namespace dxf_model {

inline constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The lines as the channels read them.
using dxf_texts::LinesAsRead;

// The code of a code line, -1 when it is none: blanks, one or more digits, blanks.
inline long CodeOf(const std::string& line) {
  if (line.size() > kGroupCodeLineLimit) return -1;
  const std::size_t first = line.find_first_not_of(' ');
  if (first == std::string::npos) return -1;
  const std::size_t last = line.find_last_not_of(' ');
  long code = 0;
  for (std::size_t i = first; i <= last; ++i) {
    if (line[i] < '0' || line[i] > '9') return -1;
    code = std::min(10L * code + (line[i] - '0'), 1000000L);
  }
  return code;
}

// A point among the pairs: the index of its first code line, and 3-D or 2-D.
struct PointRead {
  std::size_t codeLine;
  bool threeD;
};

struct PairsReading {
  std::size_t entitiesLine = kNone;  // the first line "ENTITIES"
  std::vector<PointRead> points;
  bool endedInsidePoint = false;
  long long inserts = 0;
  long long unscaled = 0;
};

inline PairsReading ReadPairs(const std::vector<std::string>& lines) {
  PairsReading r;
  for (std::size_t i = 0; i < lines.size() && r.entitiesLine == kNone; ++i) {
    if (lines[i] == "ENTITIES") r.entitiesLine = i;
  }
  if (r.entitiesLine == kNone) return r;
  // Pair j: code line first + 2j, complete when its value line exists.
  const std::size_t first = r.entitiesLine + 1;
  const auto codeOf = [&](std::size_t j) { return first + 2 * j < lines.size() ? CodeOf(lines[first + 2 * j]) : -2; };
  const auto complete = [&](std::size_t j) { return first + 2 * j + 1 < lines.size(); };
  const std::size_t pairs = (lines.size() - first + 1) / 2;
  for (std::size_t j = 0; j < pairs;) {
    const long code = codeOf(j);
    if (code == 0 && complete(j)) {
      const std::string& type = lines[first + 2 * j + 1];
      if (type == "INSERT") ++r.inserts;
      for (const char* unscaled : {"CIRCLE", "ARC", "ELLIPSE", "TEXT", "MTEXT", "ATTDEF", "ATTRIB", "SHAPE", "DIMENSION"}) {
        if (type == unscaled) ++r.unscaled;
      }
    }
    if (code < 10 || code > 17) {
      ++j;
      continue;
    }
    const long k = code - 10;
    if (!complete(j) || j + 1 >= pairs || !complete(j + 1) || codeOf(j + 1) != 20 + k) {
      // Not a point; but the end of the file came before the point could be told.
      if (!complete(j) || j + 1 >= pairs || (codeOf(j + 1) == 20 + k && !complete(j + 1))) r.endedInsidePoint = true;
      ++j;
      continue;
    }
    const bool threeD = j + 2 < pairs && codeOf(j + 2) == 30 + k && complete(j + 2);
    if (j + 2 >= pairs || (codeOf(j + 2) == 30 + k && !complete(j + 2))) r.endedInsidePoint = true;
    r.points.push_back({first + 2 * j, threeD});
    j += threeD ? 3 : 2;
  }
  return r;
}

// The number of a point's value line: its first token after codes 0 to 32,
// up to the next code 0 to 32, a number as a whole; false when there is none.
inline bool ValueOf(const std::string& line, Real& value) {
  std::size_t start = 0;
  while (start < line.size() && static_cast<unsigned char>(line[start]) <= 32) ++start;
  std::size_t stop = start;
  while (stop < line.size() && static_cast<unsigned char>(line[stop]) > 32) ++stop;
  if (stop == start) return false;
  return ConvertNumberToken(std::string_view(line).substr(start, stop - start), NumberConversion::General, value);
}

inline std::string Fixed76(Real value) {
  char text[kFixedTextCapacity];
  return std::string(text, FormatFixed(value, 7, 6, text));
}

// The sheet x, sheet y and depth texts of a point, by the kernel's steps; a
// 2-D point has no depth.
inline void PointTexts(const Point3& p, bool threeD, const ProjectionModel& model, const DrawingRecords& drawing,
                       std::string texts[3]) {
  Point3 q;
  IntersectLinePlane(p, model.farCentre, drawing.constructionPlane, q);
  Real depth = 0.0L;
  if (threeD) depth = std::fabs(Distance3D(p, model.farCentre) - 1e10L);
  TransformPoint(drawing.sheetMatrix, q, q);
  texts[0] = Fixed76(q.x);
  texts[1] = Fixed76(q.y);
  texts[2] = threeD ? Fixed76(depth) : std::string();
}

// What the transformation must write for bytes, appended to output as it
// goes (so that a stop of the conversion or of the kernel, by a jump, leaves
// in output what the program has written by then); 106 for a value line of a
// point without a number, after the point's first code line, else 0.
inline int TransformByRules(const std::string& bytes, const ProjectionModel& model, const DrawingRecords& drawing,
                            std::string& output) {
  const std::vector<std::string> lines = LinesAsRead(bytes);
  const PairsReading reading = ReadPairs(lines);
  std::size_t next = 0;  // the next point of the reading
  for (std::size_t i = 0; i < lines.size(); ++i) {
    output += lines[i] + "\r\n";
    if (next == reading.points.size() || reading.points[next].codeLine != i) continue;
    const bool threeD = reading.points[next++].threeD;
    Point3 p{};
    Real* coordinates[] = {&p.x, &p.y, &p.z};
    for (int c = 0; c < (threeD ? 3 : 2); ++c) {
      if (!ValueOf(lines[i + 1 + 2 * static_cast<std::size_t>(c)], *coordinates[c])) return 106;
    }
    std::string texts[3];
    PointTexts(p, threeD, model, drawing, texts);
    for (int c = 0; c < (threeD ? 3 : 2); ++c) {
      output += texts[c] + "\r\n";
      if (c < (threeD ? 2 : 1)) output += lines[i + 2 + 2 * static_cast<std::size_t>(c)] + "\r\n";
    }
    i += threeD ? 5 : 3;
  }
  return 0;
}

// The older rules: after the "ENTITIES" line, a line that is exactly " 10"
// .. " 17" starts a group of six lines, read without looking at the codes,
// whose three values are those of a 3-D point. Only for inputs whose every
// such group is whole and holds three numbers.
inline std::string TransformByOlderRules(const std::vector<std::string>& lines, const ProjectionModel& model,
                                         const DrawingRecords& drawing) {
  std::string output;
  std::size_t i = 0;
  for (; i < lines.size(); ++i) {
    output += lines[i] + "\r\n";
    if (lines[i] == "ENTITIES") break;
  }
  for (++i; i < lines.size(); ++i) {
    output += lines[i] + "\r\n";
    const std::string& line = lines[i];
    if (!(line.size() == 3 && line[0] == ' ' && line[1] == '1' && line[2] >= '0' && line[2] <= '7')) continue;
    Point3 p{};
    ValueOf(lines.at(i + 1), p.x);
    ValueOf(lines.at(i + 3), p.y);
    ValueOf(lines.at(i + 5), p.z);
    std::string texts[3];
    PointTexts(p, true, model, drawing, texts);
    output += texts[0] + "\r\n" + lines[i + 2] + "\r\n" + texts[1] + "\r\n" + lines[i + 4] + "\r\n" + texts[2] + "\r\n";
    i += 5;
  }
  return output;
}

// The point groups of the older rules: the index of each group's first line.
inline std::vector<std::size_t> OlderRulesGroups(const std::vector<std::string>& lines) {
  std::vector<std::size_t> groups;
  std::size_t i = 0;
  while (i < lines.size() && lines[i] != "ENTITIES") ++i;
  for (++i; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.size() == 3 && line[0] == ' ' && line[1] == '1' && line[2] >= '0' && line[2] <= '7') {
      groups.push_back(i);
      i += 5;
    }
  }
  return groups;
}

}  // namespace dxf_model
