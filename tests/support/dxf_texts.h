// What the tests of the drawing and the end-to-end tests share about the
// texts of a drawing: the model of its lines as the channels read them, the
// lines of a text and the text of lines, and small drawings built from their
// lines. Plain C++, with nothing of the program, so that a model stays
// independent of what it checks.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace dxf_texts {

/// The lines as the channels read them: a line ends at LF; every CR is
/// dropped from its text; a byte 26 ends its text, the rest up to the LF or
/// the next 26 is dropped; a byte 26 where a line would start ends the input.
inline std::vector<std::string> LinesAsRead(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < bytes.size() && bytes[at] != '\x1a') {
    std::string line;
    while (at < bytes.size() && bytes[at] != '\n' && bytes[at] != '\x1a') {
      if (bytes[at] != '\r') line += bytes[at];
      ++at;
    }
    if (at < bytes.size() && bytes[at] == '\x1a') {
      ++at;
      while (at < bytes.size() && bytes[at] != '\n' && bytes[at] != '\x1a') ++at;
    }
    if (at < bytes.size() && bytes[at] == '\n') ++at;
    lines.push_back(line);
  }
  return lines;
}

/// The lines of a text, ended by LF or CR LF; a last line without a line end counts.
inline std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    const bool ended = end != std::string::npos;
    if (!ended) end = bytes.size();
    std::size_t stop = end;
    if (ended && stop > start && bytes[stop - 1] == '\r') --stop;
    lines.push_back(bytes.substr(start, stop - start));
    start = ended ? end + 1 : end;
  }
  return lines;
}

/// Each line followed by end.
inline std::string JoinLines(const std::vector<std::string>& lines, const std::string& end) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + end;
  return bytes;
}

/// Each line followed by LF.
inline std::string JoinLf(const std::vector<std::string>& lines) { return JoinLines(lines, "\n"); }

/// Each line followed by CR LF, as the program writes them.
inline std::string JoinCrLf(const std::vector<std::string>& lines) { return JoinLines(lines, "\r\n"); }

/// a, then b.
inline std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

/// The lines before an entities section's entities, and after them.
inline const std::vector<std::string> kEntitiesHead = {"  0", "SECTION", "  2", "ENTITIES"};
inline const std::vector<std::string> kEntitiesTail = {"  0", "ENDSEC", "  0", "EOF"};

/// The lines of a POINT on layer 0 with these value lines of x, y and z.
inline std::vector<std::string> PointEntity(const std::string& x, const std::string& y, const std::string& z) {
  return {"  0", "POINT", "  8", "0", " 10", x, " 20", y, " 30", z};
}

/// The lines of a drawing of one entities section holding the lines of body.
inline std::vector<std::string> EntitiesLines(const std::vector<std::string>& body) {
  return Concat(Concat(kEntitiesHead, body), kEntitiesTail);
}

/// EntitiesLines, each line followed by end.
inline std::string EntitiesDrawing(const std::vector<std::string>& body, const std::string& end = "\n") {
  return JoinLines(EntitiesLines(body), end);
}

}  // namespace dxf_texts
