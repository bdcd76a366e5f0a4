// The transformation of a user's DXF drawing: every point of its entities is
// cast from the far centre onto the construction plane, carried onto the
// sheet, and written with its depth along the projection direction; every
// other line is copied as read.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "points/points.h"

namespace {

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

void WriteLine(TextChannel& output, std::string_view line) {
  WriteText(output, line);
  EndLine(output);
}

// The value lines of a point, after its first code line: sheet x, the y code
// line, sheet y and, for a 3-D point, the z code line and the depth. A 2-D
// point is the space point (x, y, 0) and gets no depth.
[[gnu::always_inline]] inline void WritePoint(const Point3& p, bool threeD, std::string_view yCode, std::string_view zCode,
                const PointProjection& projection, TextChannel& output, PointRecords& work) {
  unsigned char key[30];
  RecentPointKey(p, key);
  RecentPoint& point = work.recent[RecentPointPlace(key)];
  if (point.kept && std::memcmp(point.key, key, sizeof key) == 0) {
    WriteKeptValue(output, point, 0);
    WriteLine(output, yCode);
    WriteKeptValue(output, point, 1);
    if (threeD) {
      WriteLine(output, zCode);
      WriteKeptValue(output, point, 2);
    }
    return;
  }

  Point3 q;
  Real depth;
  ProjectDrawingPoint(projection, p, threeD, q.x, q.y, depth);

  // Only a 3-D point fills its place: a 2-D one has no depth text to keep.
  if (!threeD) {
    WriteFixed(output, q.x, 7, 6);
    EndLine(output);
    WriteLine(output, yCode);
    WriteFixed(output, q.y, 7, 6);
    EndLine(output);
    return;
  }
  bool kept = WriteValueAndKeep(output, q.x, point.text[0], point.length[0]);
  WriteLine(output, yCode);
  kept = WriteValueAndKeep(output, q.y, point.text[1], point.length[1]) && kept;
  WriteLine(output, zCode);
  kept = WriteValueAndKeep(output, depth, point.text[2], point.length[2]) && kept;
  point.kept = kept;
  if (kept) std::memcpy(point.key, key, sizeof key);
}

}  // namespace

bool CopyHeader(TextChannel& input, TextChannel& output, PointRecords& work) {
  std::string line;
  while (!AtEndOfFile(input)) {
    const std::string_view copied = CopyLine(input, output, line);
    ++work.pairs.line;
    if (work.pairs.line == 1 && copied == kBinarySentinel) work.summary.binary = true;
    if (copied == "ENTITIES") return true;
  }
  return false;
}

namespace {

// The point rule over a channel's pairs, by the one procedure below, in two
// kinds of pass: over the whole rest of the input (TransformEntities), its
// points' texts kept in the table of recent points; or over the rest of one
// entity (TransformEntityRest), every pair told to an observer.
struct WholePass {
  static constexpr bool kToEntityEnd = false;
  const PointProjection& projection;
  PointRecords& work;
  void Copied(int, std::string_view) {}
  void Point(const Point3& p, bool threeD, int, std::string_view yCode, std::string_view zCode, TextChannel& output) {
    WritePoint(p, threeD, yCode, zCode, projection, output, work);
  }
};

struct EntityPass {
  static constexpr bool kToEntityEnd = true;
  const PointProjection& projection;
  const PointRuleObserver* observer;
  void Copied(int code, std::string_view value) {
    if (observer != nullptr) observer->copied(observer->context, code, value);
  }
  void Point(const Point3& p, bool threeD, int k, std::string_view yCode, std::string_view zCode, TextChannel& output) {
    Real x, y, depth;
    ProjectDrawingPoint(projection, p, threeD, x, y, depth);
    WriteFixed(output, x, 7, 6);
    EndLine(output);
    WriteLine(output, yCode);
    WriteFixed(output, y, 7, 6);
    EndLine(output);
    if (threeD) {
      WriteLine(output, zCode);
      WriteFixed(output, depth, 7, 6);
      EndLine(output);
    }
    if (observer == nullptr) return;
    observer->coordinate(observer->context, 10 + k, x);
    observer->coordinate(observer->context, 20 + k, y);
    if (threeD) observer->coordinate(observer->context, 30 + k, depth);
  }
};

// Where the point rule stands in a point: its x read (held, or its number
// for a line too long to hold), its x and y, or all three.
enum class PointStage : std::uint8_t { AfterX, AfterY, Whole };

// The point of offset k from the stage on, its x code line written: the
// pairs that tell whether it is a point, its values, and it written; false
// when the input ends inside it. p holds what the stage has read.
template <typename Pass>
[[gnu::always_inline]] inline bool EndPoint(Pass& pass, PointStage stage, int k, HeldValue xHeld, Point3& p,
                                            DxfPairReader& pairs, TextChannel& input, TextChannel& output,
                                            PointSummary& summary, HeldLine<kGroupCodeLineLimit>*& yCode,
                                            HeldLine<kGroupCodeLineLimit>*& zCode) {
  bool threeD = stage == PointStage::Whole;
  bool pairFollows = false;  // the code line after y is read ahead and starts a pair of its own
  bool nextWhole = true;     // that line is held whole
  if (stage == PointStage::AfterX) {
    // A code 10+k: its value is an x when the next pair has code 20+k. A
    // value line too long to hold is read as the x at once.
    if (AtEndOfFile(input)) {
      if (xHeld == HeldValue::Number) StopAtUnheldValueLine(pairs.valueLine);
      WriteLine(output, pairs.value.view());
      summary.endedInsidePoint = true;
      return false;
    }
    const bool yWhole = ReadCodeLine(pairs, input, *yCode);
    if (!yWhole || !IsPointY(yCode->view(), k) || AtEndOfFile(input)) {
      // Not a point: its value is copied, and the code line read ahead starts a pair of its own.
      if (xHeld == HeldValue::Number) StopAtUnheldValueLine(pairs.valueLine);
      WriteLine(output, pairs.value.view());
      pass.Copied(10 + k, pairs.value.view());
      if (yWhole && AtEndOfFile(input) && IsPointY(yCode->view(), k)) summary.endedInsidePoint = true;
      PutBackCodeLine(pairs, yCode, yWhole);
      return true;
    }
    if (xHeld == HeldValue::Text) p.x = ValueOfHeldLine(pairs);
    p.y = ReadValue(pairs, input);
    stage = PointStage::AfterY;
  }
  if (stage == PointStage::AfterY) {
    p.z = 0.0L;
    if (AtEndOfFile(input)) {  // the file ends after y: whether a z follows is never known
      summary.endedInsidePoint = true;
    } else {
      const bool zWhole = ReadCodeLine(pairs, input, *zCode);
      const bool zCodeFollows = zWhole && IsPointZ(zCode->view(), k);
      threeD = zCodeFollows && !AtEndOfFile(input);
      if (threeD) {
        p.z = ReadValue(pairs, input);
      } else {
        if (zCodeFollows) summary.endedInsidePoint = true;  // a z code line with no value after it
        pairFollows = true;
        nextWhole = zWhole;
      }
    }
  }
  pass.Point(p, threeD, k, yCode->view(), zCode->view(), output);
  ++(threeD ? summary.points3D : summary.points2D);
  // Unless it was the z's, the code line read after y starts a pair of its own.
  if (pairFollows) PutBackCodeLine(pairs, zCode, nextWhole);
  return true;
}

// Pairs, to the end of the input, or with kToEntityEnd to the next pair of
// code 0, whose code line stays held ahead. A code line read ahead (the pair
// after a point's x or y pair that did not continue the point) starts the
// next pair.
template <typename Pass>
[[gnu::always_inline]] inline void TransformPairs(Pass& pass, DxfPairReader& pairs, TextChannel& input,
                                                  TextChannel& output, PointSummary& summary,
                                                  HeldLine<kGroupCodeLineLimit>*& yCode,
                                                  HeldLine<kGroupCodeLineLimit>*& zCode, std::string& line) {
  while (!AtEndOfPairs(pairs, input)) {
    if constexpr (Pass::kToEntityEnd) {
      if (PeekCode(pairs, input) == 0) return;
    }
    const int code = CopyCodeLine(pairs, input, output, line);
    if (AtEndOfFile(input)) {  // a code line cut short: copied, no pair
      if (PointOffsetOf(code) >= 0) summary.endedInsidePoint = true;
      return;
    }
    const int k = PointOffsetOf(code);
    if (k < 0) {
      const std::string_view value = CopyValueLine(pairs, input, output, line);
      if (code == 0) CountEntity(value, summary);
      pass.Copied(code, value);
      continue;
    }
    Point3 p{0.0L, 0.0L, 0.0L};
    const HeldValue xHeld = HoldValueLine(pairs, input, p.x);
    if (!EndPoint(pass, PointStage::AfterX, k, xHeld, p, pairs, input, output, summary, yCode, zCode)) return;
  }
}

}  // namespace

void TransformEntities(const ProjectionModel& model, const DrawingRecords& drawing, TextChannel& input,
                       TextChannel& output, PointRecords& work) {
  // One line at a time, whatever the size of the file: the held lines have
  // their room in the records, and the copy holds no more than a line's start.
  std::string line;  // the room of a line copied through
  DxfPairReader& pairs = work.pairs;
  BeginPairs(pairs);
  HeldLine<kGroupCodeLineLimit>* yCode = &work.pointCodes[0];  // written after the point's sheet x
  HeldLine<kGroupCodeLineLimit>* zCode = &work.pointCodes[1];  // written after its sheet y
  PointProjection projection;
  PreparePointProjection(model, drawing, projection);
  WholePass pass{projection, work};
  TransformPairs(pass, pairs, input, output, work.summary, yCode, zCode, line);
}

void TransformEntityRest(const PointProjection& projection, const OpenPoint& open, DxfPairReader& pairs,
                         TextChannel& input, TextChannel& output, PointSummary& summary,
                         const PointRuleObserver* observer) {
  std::string line;
  HeldLine<kGroupCodeLineLimit> codeRooms[2];
  HeldLine<kGroupCodeLineLimit>* yCode = &codeRooms[0];
  HeldLine<kGroupCodeLineLimit>* zCode = &codeRooms[1];
  EntityPass pass{projection, observer};
  if (open.read > 0) {
    // The point begun: its x code line written, and what was read of it where the point rule keeps it.
    WriteLine(output, open.codeLines[0]);
    const int last = open.read - 1;
    const auto keep = [](std::string_view text, HeldLine<kGroupCodeLineLimit>& room) {
      room.length = text.size() < kGroupCodeLineLimit ? text.size() : kGroupCodeLineLimit;
      std::memcpy(room.text, text.data(), room.length);
    };
    const auto value = [&](int i) {
      return i == last && open.number ? open.lastNumber : ValueOfLineAt(open.texts[i], open.lines[i], pairs.line);
    };
    Point3 p{0.0L, 0.0L, 0.0L};
    HeldValue xHeld = HeldValue::Number;
    if (open.read == 1 && !open.number) {
      xHeld = HeldValue::Text;
      pairs.value.length = open.texts[0].size();
      std::memcpy(pairs.value.text, open.texts[0].data(), pairs.value.length);
    }
    pairs.valueLine = open.lines[0];
    // An x alone is converted once a y says that it is one.
    if (open.read > 1 || open.number) p.x = value(0);
    if (open.read > 1) {
      keep(open.codeLines[1], *yCode);
      p.y = value(1);
    }
    if (open.read > 2) {
      keep(open.codeLines[2], *zCode);
      p.z = value(2);
    }
    const PointStage stage = open.read == 1 ? PointStage::AfterX : open.read == 2 ? PointStage::AfterY : PointStage::Whole;
    if (EndPoint(pass, stage, open.k, xHeld, p, pairs, input, output, summary, yCode, zCode)) {
      TransformPairs(pass, pairs, input, output, summary, yCode, zCode, line);
    }
  } else {
    TransformPairs(pass, pairs, input, output, summary, yCode, zCode, line);
  }
  // A code line held ahead in one of the rooms here goes to a room of the reader's own.
  if (pairs.ahead == &codeRooms[0] || pairs.ahead == &codeRooms[1]) {
    HeldLine<kGroupCodeLineLimit>* const own =
        pairs.pairCode == &pairs.codeRooms[0] ? &pairs.codeRooms[1] : &pairs.codeRooms[0];
    *own = *pairs.ahead;
    pairs.ahead = own;
  }
}

std::uint64_t TransformEntitiesInParallel(const ParallelSettings& settings, const ProjectionModel& model,
                                          const DrawingRecords& drawing, TextChannel& input, TextChannel& output,
                                          PointRecords& work) {
  PointChunks chunks;
  PreparePointChunks(model, drawing, work, chunks);
  return TransformEntitiesSharing(settings, chunks.chunkWork, model, drawing, input, output, work);
}

std::uint64_t TransformEntitiesSharing(const ParallelSettings& settings, const ChunkWork& chunks,
                                       const ProjectionModel& model, const DrawingRecords& drawing, TextChannel& input,
                                       TextChannel& output, PointRecords& work) {
  const std::uint64_t shared = ShareOut(settings, chunks, input, output);
  // The rest, from the first chunk the workers did not take, to the real end of the file.
  TransformEntities(model, drawing, input, output, work);
  return shared;
}

void CountEntity(std::string_view type, PointSummary& summary) {
  // Most entities are none of these (LINE, 3DFACE, POINT, VERTEX, ...): told by the first letter.
  if (type.empty() || !PointRuleCountsLetter(type[0])) return;
  const KindRow& row = KindOf(type);
  if (row.kind == EntityKind::Insert) ++summary.inserts;
  // A radius, height or angle of its own, which the picture does not foreshorten: only its points move.
  if (row.unscaled) ++summary.unscaledEntities;
}
