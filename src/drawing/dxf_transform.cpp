// The transformation of a user's DXF drawing: every point of its entities is
// cast from the far centre onto the construction plane, carried onto the
// sheet, and written with its depth along the projection direction; every
// other line is copied as read.
#include <sys/stat.h>

#include <cerrno>
#include <cmath>

#include "drawing/drawing.h"

namespace {

// Writing over the file being read would destroy it before it is read: the
// output must not be the input, under any of its names (relative, through
// "." or "..", a symbolic or a hard link). An empty output name means
// standard output, which may itself be the input file.
void RefuseOutputOverInput(const TextChannel& input, const std::string& outputName) {
  struct stat source;
  if (fstat(input.fd, &source) != 0) RunTimeStop(errno & 0xFF);
  struct stat target;
  const int found = outputName.empty() ? fstat(1, &target) : stat(outputName.c_str(), &target);
  if (found != 0) return;  // no such file yet: it cannot be the input
  if (source.st_dev == target.st_dev && source.st_ino == target.st_ino) RunTimeStop(EINVAL);
}

void CopyLine(TextChannel& input, TextChannel& output, std::string& line) {
  ReadWholeLine(input, line);
  SkipLine(input);
  WriteText(output, line);
  EndLine(output);
}

Real ReadValue(TextChannel& input) {
  const Real value = ReadNumber(input);
  SkipLine(input);
  return value;
}

void ReadCodeLine(TextChannel& input, std::string& line) {
  ReadWholeLine(input, line);
  SkipLine(input);
}

void WriteValue(TextChannel& output, Real value) {
  WriteFixed(output, value, 7, 6);
  EndLine(output);
}

}  // namespace

bool IsPointGroupCode(std::string_view line) {
  if (line.size() != 3) return false;
  // The three characters at once: a blank, '1', then '0' to '7' (0x30 to 0x37).
  const unsigned code = static_cast<unsigned char>(line[0]) | static_cast<unsigned char>(line[1]) << 8 |
                        static_cast<unsigned char>(line[2]) << 16;
  return (code & 0xF8FFFFu) == 0x303120u;
}

void TransformDxfFile(const std::string& inputName, const std::string& outputName, const ProjectionModel& model,
                      const DrawingRecords& drawing, TextChannel& input, TextChannel& output) {
  OpenForReading(inputName, input);
  RefuseOutputOverInput(input, outputName);
  CreateForWriting(outputName, output);

  // One line at a time, whatever the size of the file: the three strings keep
  // their room from line to line.
  std::string line;
  std::string yCode;
  std::string zCode;

  // Header copy, up to and including the "ENTITIES" line. Points of the
  // header and of block definitions stay as they are. An input without such a
  // line is copied to its end.
  while (!AtEndOfFile(input)) {
    CopyLine(input, output, line);
    if (line == "ENTITIES") break;
  }

  // Entity pass, to the end of the file.
  while (!AtEndOfFile(input)) {
    CopyLine(input, output, line);
    if (!IsPointGroupCode(line)) continue;

    Point3 p;
    p.x = ReadValue(input);
    ReadCodeLine(input, yCode);
    p.y = ReadValue(input);
    ReadCodeLine(input, zCode);
    p.z = ReadValue(input);

    Point3 q;
    IntersectLinePlane(p, model.farCentre, drawing.constructionPlane, q);
    const Real depth = std::fabs(Distance3D(p, model.farCentre) - 1e10L);
    TransformPoint(drawing.sheetMatrix, q, q);

    WriteValue(output, q.x);
    WriteText(output, yCode);
    EndLine(output);
    WriteValue(output, q.y);
    WriteText(output, zCode);
    EndLine(output);
    WriteValue(output, depth);
  }

  CloseTextFile(input);
  CloseTextFile(output);
}
