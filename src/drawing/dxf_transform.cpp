// The transformation of a user's DXF drawing: every point of its entities is
// cast from the far centre onto the construction plane, carried onto the
// sheet, and written with its depth along the projection direction; every
// other line is copied as read.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "drawing/drawing.h"
#include "drawing/shapes.h"

namespace {

// The first line of a binary DXF file; its CR LF, a byte 26 and a zero follow.
constexpr std::string_view kBinarySentinel = "AutoCAD Binary DXF";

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
                const PointProjection& projection, TextChannel& output, DxfTransformRecords& work) {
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

[[noreturn]] void StopAtOutputOverInput(const std::string& inputName, const std::string& outputName) {
  StopWithExplanation(EINVAL,
                      "Il nome del file trasformato, \"" + ShownFileName(outputName) +
                          "\", indica il file da trasformare, \"" + ShownFileName(inputName) + "\".",
                      "Dare al file trasformato un altro nome: il file da trasformare resta com'era.");
}

[[noreturn]] void StopAtOutputOverConsoleInput(const std::string& outputName) {
  StopWithExplanation(EINVAL,
                      "Il nome del file trasformato, \"" + ShownFileName(outputName) +
                          "\", indica lo standard input, da cui si leggono le risposte.",
                      "Dare al file trasformato un altro nome: le risposte restano com'erano.");
}

}  // namespace

void CheckDxfFileNames(const std::string& inputName, const std::string& outputName) {
  RequireReadableFile(inputName);
  if (NamesSameFile(outputName, inputName)) StopAtOutputOverInput(inputName, outputName);
  if (NamesConsoleInput(outputName)) StopAtOutputOverConsoleInput(outputName);
}

void TransformDxfFile(const std::string& inputName, const std::string& outputName, const ProjectionModel& model,
                      const DrawingRecords& drawing, TextChannel& input, TextChannel& output,
                      DxfTransformRecords& work) {
  TransformDxfFileWith(DefaultParallelSettings(), DxfRule::Points, inputName, outputName, model, drawing, input,
                       output, work);
}

void TransformDxfFile(const std::string& inputName, const std::string& outputName, DxfRule rule,
                      const ProjectionModel& model, const DrawingRecords& drawing, TextChannel& input,
                      TextChannel& output, DxfTransformRecords& work) {
  TransformDxfFileWith(DefaultParallelSettings(), rule, inputName, outputName, model, drawing, input, output, work);
}

std::uint64_t TransformDxfFileWith(const ParallelSettings& settings, const std::string& inputName,
                                   const std::string& outputName, const ProjectionModel& model,
                                   const DrawingRecords& drawing, TextChannel& input, TextChannel& output,
                                   DxfTransformRecords& work) {
  return TransformDxfFileWith(settings, DxfRule::Points, inputName, outputName, model, drawing, input, output, work);
}

std::uint64_t TransformDxfFileWith(const ParallelSettings& settings, DxfRule rule, const std::string& inputName,
                                   const std::string& outputName, const ProjectionModel& model,
                                   const DrawingRecords& drawing, TextChannel& input, TextChannel& output,
                                   DxfTransformRecords& work) {
  for (RecentPoint& point : work.recent) point.kept = false;
  work.pairs.line = 0;
  work.summary = DxfSummary{};
  DxfSummary& summary = work.summary;

  OpenForReading(inputName, input);
  // Writing over the file being read would destroy it before it is read, and
  // writing over the console's input the answers that are being read.
  if (NamesChannelFile(outputName, input)) StopAtOutputOverInput(inputName, outputName);
  if (NamesConsoleInput(outputName)) StopAtOutputOverConsoleInput(outputName);
  CreateForWriting(outputName, output);
  SetStopActivity({.prompt = {},
                   .file = &input,
                   .computation = "la trasformazione di un punto",
                   .advice = "Controllare le coordinate del disegno: valori enormi o infiniti non si proiettano.",
                   .line = &work.pairs.line});

  // Header copy, up to and including the "ENTITIES" line. Points of the
  // header and of block definitions stay as they are. An input without such a
  // line is copied to its end.
  std::string line;
  bool entities = false;
  BlockTable blocks;
  ExtentsInOutput extents{};
  if (rule == DxfRule::Shapes) {
    // The same copy, with the blocks read on the way and the extents kept a place to be measured into.
    PointProjection projection;
    PreparePointProjection(model, drawing, projection);
    entities = CopyHeaderForShapes(projection, !outputName.empty(), input, output, work.pairs.line, summary.binary,
                                   blocks, extents);
  }
  while (rule == DxfRule::Points && !entities && !AtEndOfFile(input)) {
    const std::string_view copied = CopyLine(input, output, line);
    ++work.pairs.line;
    if (work.pairs.line == 1 && copied == kBinarySentinel) summary.binary = true;
    entities = copied == "ENTITIES";
  }
  summary.noEntitiesLine = !entities;
  summary.shapes = rule == DxfRule::Shapes;

  std::uint64_t shared = 0;
  if (rule == DxfRule::Shapes) {
    work.measureDrawn = extents.placed;
    for (int axis = 0; axis < 3; ++axis) {
      work.drawnLeast[axis] = INFINITY;
      work.drawnGreatest[axis] = -INFINITY;
    }
    shared = TransformShapesInParallel(settings, model, drawing, blocks, input, output, work);
    WriteMeasuredExtents(output, extents, work);
  } else {
    shared = TransformEntitiesInParallel(settings, model, drawing, input, output, work);
  }

  CloseTextFile(input);
  CloseTextFile(output);
  return shared;
}

void TransformEntities(const ProjectionModel& model, const DrawingRecords& drawing, TextChannel& input,
                       TextChannel& output, DxfTransformRecords& work) {
  DxfSummary& summary = work.summary;
  // One line at a time, whatever the size of the file: the held lines have
  // their room in the records, and the copy holds no more than a line's start.
  std::string line;  // the room of a line copied through
  DxfPairReader& pairs = work.pairs;
  BeginPairs(pairs);
  HeldLine<kGroupCodeLineLimit>* yCode = &work.pointCodes[0];  // written after the point's sheet x
  HeldLine<kGroupCodeLineLimit>* zCode = &work.pointCodes[1];  // written after its sheet y
  PointProjection projection;
  PreparePointProjection(model, drawing, projection);

  // Pairs, to the end of the file. A code line read ahead (the pair after a
  // point's x or y pair that did not continue the point) starts the next pair.
  while (!AtEndOfPairs(pairs, input)) {
    const int code = CopyCodeLine(pairs, input, output, line);
    if (AtEndOfFile(input)) {  // a code line cut short: copied, no pair
      if (PointOffsetOf(code) >= 0) summary.endedInsidePoint = true;
      break;
    }
    const int k = PointOffsetOf(code);
    if (k < 0) {
      const std::string_view value = CopyValueLine(pairs, input, output, line);
      if (code == 0) CountEntity(value, summary);
      continue;
    }

    // A code 10+k: its value is an x when the next pair has code 20+k. A
    // value line too long to hold is read as the x at once.
    Real x = 0.0L;
    const HeldValue xHeld = HoldValueLine(pairs, input, x);
    if (AtEndOfFile(input)) {
      if (xHeld == HeldValue::Number) StopAtUnheldValueLine(pairs.valueLine);
      WriteLine(output, pairs.value.view());
      summary.endedInsidePoint = true;
      break;
    }
    const bool yWhole = ReadCodeLine(pairs, input, *yCode);
    if (!yWhole || !IsPointY(yCode->view(), k) || AtEndOfFile(input)) {
      // Not a point: its value is copied, and the code line read ahead starts a pair of its own.
      if (xHeld == HeldValue::Number) StopAtUnheldValueLine(pairs.valueLine);
      WriteLine(output, pairs.value.view());
      if (yWhole && AtEndOfFile(input) && IsPointY(yCode->view(), k)) summary.endedInsidePoint = true;
      PutBackCodeLine(pairs, yCode, yWhole);
      continue;
    }

    Point3 p;
    p.x = xHeld == HeldValue::Text ? ValueOfHeldLine(pairs) : x;
    p.y = ReadValue(pairs, input);
    p.z = 0.0L;
    bool threeD = false;
    bool pairFollows = false;  // the code line after y is read ahead and starts a pair of its own
    bool nextWhole = true;     // that line is held whole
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
    WritePoint(p, threeD, yCode->view(), zCode->view(), projection, output, work);
    ++(threeD ? summary.points3D : summary.points2D);
    // Unless it was the z's, the code line read after y starts a pair of its own.
    if (pairFollows) PutBackCodeLine(pairs, zCode, nextWhole);
  }
}

std::uint64_t TransformEntitiesInParallel(const ParallelSettings& settings, const ProjectionModel& model,
                                          const DrawingRecords& drawing, TextChannel& input, TextChannel& output,
                                          DxfTransformRecords& work) {
  PointChunks chunks;
  PreparePointChunks(model, drawing, work, chunks);
  return TransformEntitiesSharing(settings, chunks.chunkWork, model, drawing, input, output, work);
}

std::uint64_t TransformEntitiesSharing(const ParallelSettings& settings, const ChunkWork& chunks,
                                       const ProjectionModel& model, const DrawingRecords& drawing, TextChannel& input,
                                       TextChannel& output, DxfTransformRecords& work) {
  const std::uint64_t shared = ShareOut(settings, chunks, input, output);
  // The rest, from the first chunk the workers did not take, to the real end of the file.
  TransformEntities(model, drawing, input, output, work);
  return shared;
}

std::vector<std::string> DxfSummaryLines(const DxfSummary& summary) {
  std::vector<std::string> lines;
  // With --shapes the count is of the points moved one by one: those of the
  // entities whose image is their points (LINE, POINT, 3DFACE, 3-D polylines
  // and meshes) and of those left to the point rule; the entities drawn as
  // shapes have a line of their own.
  const std::string_view label =
      summary.shapes ? "Punti trasformati uno per uno (LINE, POINT, 3DFACE e simili): " : "Punti trasformati: ";
  lines.push_back(std::string(label) + std::to_string(summary.points3D + summary.points2D) +
                  " (3-D: " + std::to_string(summary.points3D) + ", 2-D: " + std::to_string(summary.points2D) + ")");
  if (summary.binary) {
    lines.push_back("Attenzione: file DXF binario, non trasformato: salvarlo come DXF di testo (ASCII)");
  } else if (summary.noEntitiesLine) {
    lines.push_back("Attenzione: manca la riga ENTITIES: nessun punto trasformato, file copiato com'era");
  }
  if (summary.endedInsidePoint) lines.push_back("Attenzione: il file finisce dentro un punto: file troncato?");
  if (summary.shapes) {
    // Drawn from their blocks; what could not be is told with the shapes.
  } else if (summary.inserts == 1) {
    lines.push_back("Attenzione: 1 INSERT usa un blocco lasciato com'era: il suo contenuto non viene trasformato; "
                    "con --shapes e' disegnato dal suo blocco come lo mostra la vista");
  } else if (summary.inserts > 1) {
    lines.push_back("Attenzione: " + std::to_string(summary.inserts) +
                    " INSERT usano blocchi lasciati come erano: il loro contenuto non viene trasformato; con "
                    "--shapes sono disegnati dai loro blocchi come li mostra la vista");
  }
  if (summary.shapes) {
    AppendShapesSummaryLines(summary, lines);
  } else if (summary.unscaledEntities == 1) {
    lines.push_back("Attenzione: 1 oggetto CIRCLE, ARC, TEXT o simile mantiene raggio, altezza e angolo: la vista "
                    "non lo scorcia; con --shapes e' disegnato come lo mostra la vista");
  } else if (summary.unscaledEntities > 1) {
    lines.push_back("Attenzione: " + std::to_string(summary.unscaledEntities) +
                    " oggetti CIRCLE, ARC, TEXT e simili mantengono raggio, altezza e angolo: la vista non li "
                    "scorcia; con --shapes sono disegnati come li mostra la vista");
  }
  return lines;
}
