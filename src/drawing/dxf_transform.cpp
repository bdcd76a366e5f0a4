// The transformation of a user's DXF drawing: every point of its entities is
// cast from the far centre onto the construction plane, carried onto the
// sheet, and written with its depth along the projection direction; every
// other line is copied as read.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "drawing/drawing.h"

namespace {

Real ReadValue(TextChannel& input) {
  const Real value = ReadNumber(input);
  SkipLine(input);
  return value;
}

void ReadCodeLine(TextChannel& input, std::string& line) {
  ReadWholeLine(input, line);
  SkipLine(input);
}

// The texts of the points met last. A drawing of an object is mostly a mesh
// whose every vertex comes again and again, as a corner of several faces,
// the end of several edges, a node; the same bits of a space point give the
// same sheet position and depth and so the same three texts, which are then
// copied from here instead of computed again. A fixed table in which a point
// takes the place of whatever was there: the memory stays the same whatever
// the size of the drawing.
constexpr std::size_t kPointTextRoom = 24;       // longer texts are not kept
constexpr std::size_t kRecentPointCount = 2048;  // a power of two

struct RecentPoint {
  unsigned char key[30];  // the ten bytes of each of x, y and z as read
  bool kept;
  unsigned char length[3];
  char text[3][kPointTextRoom];  // sheet x, sheet y, depth
};

struct RecentPoints {
  RecentPoint point[kRecentPointCount];
};

void KeyOf(const Point3& p, unsigned char key[30]) {
  std::memcpy(key, &p.x, 10);
  std::memcpy(key + 10, &p.y, 10);
  std::memcpy(key + 20, &p.z, 10);
}

// The place of a key: its three significands mixed by odd multipliers.
std::size_t PlaceOf(const unsigned char key[30]) {
  std::uint64_t x, y, z;
  std::memcpy(&x, key, 8);
  std::memcpy(&y, key + 10, 8);
  std::memcpy(&z, key + 20, 8);
  std::uint64_t h = x * 0x9E3779B97F4A7C15ULL ^ y * 0xC2B2AE3D27D4EB4FULL ^ z * 0x165667B19E3779F9ULL;
  h ^= h >> 29;
  return static_cast<std::size_t>(h & (kRecentPointCount - 1));
}

// Writes a value line, keeping a copy of its text in text; false when none is kept.
bool WriteValueAndKeep(TextChannel& output, Real value, char* text, unsigned char& length) {
  const std::size_t copied = WriteFixedAndCopy(output, value, 7, 6, text, kPointTextRoom);
  length = static_cast<unsigned char>(copied);
  EndLine(output);
  return copied > 0;
}

void WriteKeptValue(TextChannel& output, const RecentPoint& point, int k) {
  WriteText(output, std::string_view(point.text[k], point.length[k]));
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
  // Writing over the file being read would destroy it before it is read, and
  // writing over the console's input the answers that are being read.
  if (NamesChannelFile(outputName, input)) {
    StopWithExplanation(EINVAL,
                        "Il nome del file trasformato, \"" + ShownFileName(outputName) +
                            "\", indica il file da trasformare, \"" + ShownFileName(inputName) + "\".",
                        "Dare al file trasformato un altro nome: il file da trasformare resta com'era.");
  }
  if (NamesConsoleInput(outputName)) {
    StopWithExplanation(EINVAL,
                        "Il nome del file trasformato, \"" + ShownFileName(outputName) +
                            "\", indica lo standard input, da cui si leggono le risposte.",
                        "Dare al file trasformato un altro nome: le risposte restano com'erano.");
  }
  CreateForWriting(outputName, output);
  SetStopActivity({.prompt = {},
                   .file = &input,
                   .computation = "la trasformazione di un punto",
                   .advice = "Controllare le coordinate del disegno: valori enormi o infiniti non si proiettano."});

  // One line at a time, whatever the size of the file: the three strings keep
  // their room from line to line. The Y and Z code lines of a point are kept,
  // not copied at once: they are written after the sheet X, which needs the
  // whole point, and the reads in between may refill the input buffer.
  std::string line;
  std::string yCode;
  std::string zCode;

  // Header copy, up to and including the "ENTITIES" line. Points of the
  // header and of block definitions stay as they are. An input without such a
  // line is copied to its end.
  while (!AtEndOfFile(input)) {
    if (CopyLine(input, output, line) == "ENTITIES") break;
  }

  // Entity pass, to the end of the file.
  RecentPoints recent;
  for (RecentPoint& point : recent.point) point.kept = false;
  while (!AtEndOfFile(input)) {
    if (!IsPointGroupCode(CopyLine(input, output, line))) continue;

    Point3 p;
    p.x = ReadValue(input);
    ReadCodeLine(input, yCode);
    p.y = ReadValue(input);
    ReadCodeLine(input, zCode);
    p.z = ReadValue(input);

    unsigned char key[30];
    KeyOf(p, key);
    RecentPoint& point = recent.point[PlaceOf(key)];
    if (point.kept && std::memcmp(point.key, key, sizeof key) == 0) {
      WriteKeptValue(output, point, 0);
      WriteText(output, yCode);
      EndLine(output);
      WriteKeptValue(output, point, 1);
      WriteText(output, zCode);
      EndLine(output);
      WriteKeptValue(output, point, 2);
      continue;
    }

    Point3 q;
    IntersectLinePlane(p, model.farCentre, drawing.constructionPlane, q);
    const Real depth = std::fabs(Distance3D(p, model.farCentre) - 1e10L);
    TransformPoint(drawing.sheetMatrix, q, q);

    bool kept = WriteValueAndKeep(output, q.x, point.text[0], point.length[0]);
    WriteText(output, yCode);
    EndLine(output);
    kept = WriteValueAndKeep(output, q.y, point.text[1], point.length[1]) && kept;
    WriteText(output, zCode);
    EndLine(output);
    kept = WriteValueAndKeep(output, depth, point.text[2], point.length[2]) && kept;
    point.kept = kept;
    if (kept) std::memcpy(point.key, key, sizeof key);
  }

  CloseTextFile(input);
  CloseTextFile(output);
}
