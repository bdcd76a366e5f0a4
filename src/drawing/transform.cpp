// The transformation of a user's DXF drawing by the rule the user chose:
// the files opened and checked, the header copied, the entities handed to
// the point rule or the shapes pass, and the summary told afterwards.
#include <cerrno>
#include <cmath>
#include <cstdint>

#include "drawing/drawing.h"

namespace {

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
  PointRecords& points = work.points;
  for (RecentPoint& point : points.recent) point.kept = false;
  points.pairs.line = 0;
  points.summary = PointSummary{};
  work.shapes.summary = ShapeSummary{};
  work.rule = rule;

  OpenForReading(inputName, input);
  // Writing over the file being read would destroy it before it is read, and
  // writing over the console's input the answers that are being read.
  if (NamesChannelFile(outputName, input)) StopAtOutputOverInput(inputName, outputName);
  if (NamesConsoleInput(outputName)) StopAtOutputOverConsoleInput(outputName);
  CreateOutputReplacing(outputName, output);
  SetStopActivity({.prompt = {},
                   .file = &input,
                   .computation = "la trasformazione di un punto",
                   .advice = "Controllare le coordinate del disegno: valori enormi o infiniti non si proiettano.",
                   .line = &points.pairs.line});

  std::uint64_t shared = 0;
  work.hidden = HiddenSummary{};
  if (rule == DxfRule::Hidden) {
    shared = TransformDrawingHidden(model, drawing, work.hiddenOptions, !outputName.empty(), inputName, input, output,
                                    points, work.shapes, work.hidden);
  } else if (rule == DxfRule::Shapes) {
    shared = TransformDrawingShapes(settings, model, drawing, !outputName.empty(), input, output, points, work.shapes);
  } else {
    // Points of the header and of block definitions stay as they are.
    points.summary.noEntitiesLine = !CopyHeader(input, output, points);
    shared = TransformEntitiesInParallel(settings, model, drawing, input, output, points);
  }

  CloseTextFile(input);
  CloseTextFile(output);
  return shared;
}

std::vector<std::string> DxfSummaryLines(const DxfTransformRecords& work) {
  std::vector<std::string> lines = DxfSummaryLines(work.rule, work.points.summary, work.shapes.summary);
  if (work.rule == DxfRule::Hidden) AppendHiddenSummaryLines(work.hiddenOptions, work.hidden, lines);
  return lines;
}

std::vector<std::string> DxfSummaryLines(DxfRule rule, const PointSummary& summary, const ShapeSummary& shapeSummary) {
  const bool shapes = rule != DxfRule::Points;
  std::vector<std::string> lines;
  // With --shapes the count is of the points moved one by one: those of the
  // entities whose image is their points (LINE, POINT, 3DFACE, 3-D polylines
  // and meshes) and of those left to the point rule; the entities drawn as
  // shapes have a line of their own.
  const std::string_view label =
      shapes ? "Punti trasformati uno per uno (LINE, POINT, 3DFACE e simili): " : "Punti trasformati: ";
  lines.push_back(std::string(label) + std::to_string(summary.points3D + summary.points2D) +
                  " (3-D: " + std::to_string(summary.points3D) + ", 2-D: " + std::to_string(summary.points2D) + ")");
  if (summary.binary) {
    lines.push_back("Attenzione: file DXF binario, non trasformato: salvarlo come DXF di testo (ASCII)");
  } else if (summary.noEntitiesLine) {
    lines.push_back("Attenzione: manca la riga ENTITIES: nessun punto trasformato, file copiato com'era");
  }
  if (summary.endedInsidePoint) lines.push_back("Attenzione: il file finisce dentro un punto: file troncato?");
  if (shapes) {
    // Drawn from their blocks; what could not be is told with the shapes.
  } else if (summary.inserts == 1) {
    lines.push_back("Attenzione: 1 INSERT usa un blocco lasciato com'era: il suo contenuto non viene trasformato; "
                    "con --shapes e' disegnato dal suo blocco come lo mostra la vista");
  } else if (summary.inserts > 1) {
    lines.push_back("Attenzione: " + std::to_string(summary.inserts) +
                    " INSERT usano blocchi lasciati come erano: il loro contenuto non viene trasformato; con "
                    "--shapes sono disegnati dai loro blocchi come li mostra la vista");
  }
  if (shapes) {
    AppendShapesSummaryLines(shapeSummary, lines);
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
