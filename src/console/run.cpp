#include "console/run.h"

#include <cerrno>
#include <cmath>

namespace {

// Beyond this many turns the turns are removed in one step: the loop would
// take that many passes, and for a huge value it would never end.
constexpr Real kTurnsRemovedOneByOne = 1000.0L;

// The text has no line end, and console output leaves the buffer only at a line end or a flush.
// Without the flush the program could wait for an answer to a question not yet shown.
void Prompt(Console& console, std::string_view text) {
  WriteText(console.output, text);
  FlushOutput(console.output);
}

// One number is taken per line: "30 40" gives 30 and SkipLine drops the rest. Blank lines are
// passed over, the end of the input gives 0, and a malformed number stops the run with 106.
Real AskNumber(Console& console, std::string_view text) {
  SetStopActivity({.prompt = text, .file = &console.input, .computation = {}, .advice = {}});
  Prompt(console, text);
  const Real value = ReadNumber(console.input);
  SkipLine(console.input);
  return value;
}

void AskFileName(Console& console, std::string_view text, std::string& name) {
  SetStopActivity({.prompt = text, .file = &console.input, .computation = {}, .advice = {}});
  Prompt(console, text);
  ReadFileName(console.input, name);
  SkipLine(console.input);
}

// The label of the report's first line, with which every report begins:
// it tells a report from a file of the user's named clinaxis.txt.
constexpr std::string_view kFirstReportLabel = "Angolo tra gli assi ZY proiettati                      ";

// Labels are padded to one length so that the values line up: 45 is written as six blanks and
// "45.000".
void WriteReportLine(TextChannel& channel, std::string_view label, Real value) {
  WriteText(channel, label);
  WriteFixed(channel, value, 12, 3);
  EndLine(channel);
}

void WriteFittedReport(TextChannel& channel, const RunState& run) {
  const Real* p = run.model.parameters.value;
  // Each value is computed as the line is written, so a fault in one (1/p5 with
  // p5 = 0) stops the run after the lines before it.
  WriteReportLine(channel, kFirstReportLabel, run.angleZY * kRadiansToDegrees);
  WriteReportLine(channel, "Angolo tra gli assi ZX proiettati                      ", run.angleZX * kRadiansToDegrees);
  WriteReportLine(channel, "Angolo tra gli assi XY proiettati                      ",
                  ((kTwoPi - run.angleZY) - run.angleZX) * kRadiansToDegrees);
  WriteReportLine(channel, "Lunghezza misurata asse X                              ", run.LX);
  WriteReportLine(channel, "Lunghezza misurata asse Y                              ", run.LY);
  WriteReportLine(channel, "Lunghezza misurata asse Z                              ", run.LZ);
  WriteReportLine(channel, "Azimut direzione perpendicolare al piano di proiezione ", p[1] * kRadiansToDegrees);
  WriteReportLine(channel, "Zenit direzione perpendicolare al piano di proiezione  ", p[2] * kRadiansToDegrees);
  WriteReportLine(channel, "Azimut direzione di proiezione                         ", p[3] * kRadiansToDegrees);
  WriteReportLine(channel, "Zenit direzione di proiezione                          ", p[4] * kRadiansToDegrees);
  WriteReportLine(channel, "Coefficiente di scala della proiezione                 ", 1.0L / p[5]);
}

// The picture of the transformed drawing, beside it; none for a drawing on
// standard output, nor where its name would be the drawing read or too long.
void WriteTransformedPicture(RunState& run) {
  if (run.dxfOutputName.empty()) {
    WriteDiagnostic("Immagine SVG non scritta: il disegno trasformato va sullo standard output.");
    return;
  }
  const std::string pictureName = PictureNameOf(run.dxfOutputName);
  if (pictureName.size() >= kReplacedNameRoom) {
    WriteDiagnostic("Immagine SVG non scritta: il nome \"" + pictureName.substr(0, 57) + "...\" e' troppo lungo.");
    return;
  }
  OpenForReading(run.dxfInputName, run.picture.drawing);
  const bool namesInput = NamesChannelFile(pictureName, run.picture.drawing);
  CloseTextFile(run.picture.drawing);
  if (namesInput) {
    WriteDiagnostic("Immagine SVG non scritta: \"" + pictureName + "\" e' il disegno da trasformare.");
    return;
  }
  WriteDrawingPicture(run.dxfOutputName, pictureName, run.picture);
}

void WriteAngleReport(TextChannel& channel, const RunState& run) {
  WriteReportLine(channel, "Angolo tra retta di proiezione e piano di proiezione   ",
                  run.drawing.projectionLineAngle * kRadiansToDegrees);
}

// The banner and the dialogue's picture: the two angles, the three lengths and
// the approximate angles (in degrees until SetUpModel turns them into radians).
void AskForThePicture(RunState& run) {
  Console& console = run.console;
  for (std::string_view line : {
           "Software Clinaxis per la definizione della configurazione proiettiva",
           "di assonometrie oblique generiche, dati gli angoli tra gli assi proiettati",
           "e le lunghezze dei versori proiettati e per la trasformazione di file DXF",
           "A cura degli sviluppatori di Clinaxis",
           "",
       }) {
    WriteText(console.output, line);
    EndLine(console.output);
  }

  run.angleZY = AskNumber(console, "Inserire l'angolo in gradi tra gli assi Z e Y proiettati ");
  run.angleZX = AskNumber(console, "Inserire l'angolo in gradi tra gli assi Z e X proiettati ");
  run.angleZY = run.angleZY * kDegreesToRadians;
  run.angleZX = run.angleZX * kDegreesToRadians;
  run.LX = AskNumber(console, "Inserire la lunghezza proiettata del versore X unitario ");
  run.LY = AskNumber(console, "Inserire la lunghezza proiettata del versore Y unitario ");
  run.LZ = AskNumber(console, "Inserire la lunghezza proiettata del versore Z unitario ");

  Real* p = run.model.parameters.value;
  constexpr std::string_view kApproximateQuestion = "Si conoscono gli angoli approssimati tra gli assi? (S..N) <S> ";
  SetStopActivity({.prompt = kApproximateQuestion, .file = &console.input, .computation = {}, .advice = {}});
  Prompt(console, kApproximateQuestion);
  const int answer = ReadFirstChar(console.input);
  SkipLine(console.input);
  if (answer == 'N' || answer == 'n') {
    p[1] = p[2] = p[3] = p[4] = 45.0L;
  } else {
    p[1] = AskNumber(console, "Azimut approssimato della direzione perp. al piano di proiezione ");
    p[2] = AskNumber(console, "Zenit approssimato della direzione perp. al piano di proiezione ");
    p[3] = AskNumber(console, "Azimut approssimato della direzione di proiezione ");
    p[4] = AskNumber(console, "Zenit approssimato della direzione di proiezione ");
  }
}

// What a fault of the arithmetic from the fit on means to the user.
constexpr std::string_view kCheckThePicture = "Controllare gli angoli e le lunghezze inseriti.";

// The model, the search, the exact configuration where the search fails, and
// the fitted angles brought into -360..360 degrees.
void FitThePicture(RunState& run) {
  Real* p = run.model.parameters.value;
  SetStopActivity({.prompt = {},
                   .file = nullptr,
                   .computation = "la ricerca della configurazione",
                   .advice = "Controllare gli angoli e le lunghezze inseriti: una lunghezza 0, o due assi "
                             "proiettati sovrapposti, non danno una figura da risolvere."});
  SetUpModel(run.angleZY, run.angleZX, run.LX, run.LY, run.LZ, p, run.model);
  run.startingParameters = run.model.parameters;
  CoordinateSearch(100, run.model, run.tally);
  UseExactConfigurationWhereSearchFails(run);
  SetStopActivity(
      {.prompt = {}, .file = nullptr, .computation = "il calcolo del resoconto", .advice = kCheckThePicture});
  for (int i = 1; i <= 4; ++i) p[i] = NormaliseAngle(p[i]);
}

// The report to "clinaxis.txt" and, unless it carries the transformed
// drawing, to the console (after the dialogue on a line of its own); the
// sheet matrix; the construction drawing "clinaxis.dxf".
void ReportAndDraw(RunState& run) {
  TextChannel* console = run.given.drawingOnConsole ? nullptr : &run.console.output;
  CreateOwnFile("clinaxis.txt", kFirstReportLabel, run.reportFile);
  WriteFittedReport(run.reportFile, run);
  if (console != nullptr) {
    if (!run.given.picture) EndLine(*console);
    WriteFittedReport(*console, run);
  }

  SetStopActivity({.prompt = {},
                   .file = nullptr,
                   .computation = "il calcolo della vista e del disegno della costruzione",
                   .advice = kCheckThePicture});
  BeginSheetMatrix(run.model, run.drawing);
  WriteAngleReport(run.reportFile, run);
  if (console != nullptr) WriteAngleReport(*console, run);
  EndLine(run.reportFile);
  if (console != nullptr) EndLine(*console);
  EndSheetMatrix(run.model, run.drawing);
  CloseTextFile(run.reportFile);

  WriteConstructionDrawing(run.model, run.drawing, run.constructionFile);
  if (run.svg) WriteDrawingPicture("clinaxis.dxf", "clinaxis.svg", run.picture);
}

// The drawing to read for the name the user gave: a name that leads to the
// report or the construction drawing this run has just written is the
// user's own file that had that name, kept beside it; when there was none,
// the name is refused, since transforming the program's own file is not
// what the user asked for.
std::string DrawingToRead(const RunState& run) {
  const struct {
    const TextChannel& channel;
    const char* name;
    std::string_view what;
  } written[] = {{run.reportFile, "clinaxis.txt", "il resoconto"},
                 {run.constructionFile, "clinaxis.dxf", "il disegno della costruzione"}};
  for (const auto& file : written) {
    if (!NamesSameFile(run.dxfInputName, file.name)) continue;
    if (file.channel.keptName[0] != '\0') {
      WriteDiagnostic(std::string("Si trasforma il disegno che si chiamava \"") + file.name + "\", ora \"" +
                      ShownFileName(file.channel.keptName) + "\".");
      return file.channel.keptName;
    }
    StopWithExplanation(EINVAL,
                        "Il file da trasformare, \"" + ShownFileName(run.dxfInputName) + "\", e' " +
                            std::string(file.what) + " appena scritto dal programma.",
                        std::string("Un file dell'utente che si chiamava cosi' resta come \"") + file.name +
                            ".orig\" (o simile): dare al disegno da trasformare un altro nome.");
  }
  return run.dxfInputName;
}

// The drawing to transform: the one named on the command line, or the one
// the dialogue asks for (none with a picture given).
void TransformTheDrawing(RunState& run) {
  Console& console = run.console;
  if (!run.given.picture && !run.given.drawing) {
    AskFileName(console, "Immetti il nome completo del file DXF da trasformare <Invio per uscire> ", run.dxfInputName);
    if (!run.dxfInputName.empty()) {
      AskFileName(console, "Immetti il nome completo del file DXF trasformato ", run.dxfOutputName);
    }
  }
  if (run.dxfInputName.empty()) return;
  const DxfRule rule = run.hidden ? DxfRule::Hidden : run.shapes ? DxfRule::Shapes : DxfRule::Points;
  TransformDxfFile(DrawingToRead(run), run.dxfOutputName, rule,
                   run.model, run.drawing, run.reportFile, run.transformedFile, run.transformation);
  // The summary goes to standard error: standard output may be the drawing itself.
  for (const std::string& line : DxfSummaryLines(run.transformation)) WriteDiagnostic(line);
  if (run.svg) WriteTransformedPicture(run);
}

}  // namespace

// Takes off one turn per pass until the angle is in range: 800 degrees becomes 440, then 80, and
// -725 becomes -365, then -5. Both limits are allowed, so 360 stays 360 and does not become 0.
Real NormaliseAngle(Real v) {
  // fmod keeps the sign of the angle, so a large negative angle stays negative.
  if (std::fabs(v) > kTurnsRemovedOneByOne * kTwoPi) v = std::fmod(v, kTwoPi);  // exact remainder
  while (true) {
    if (v * kRadiansToDegrees > 360.0L) v = v - kTwoPi;
    if (v * kRadiansToDegrees < -360.0L) v = v + kTwoPi;
    const Real degrees = v * kRadiansToDegrees;
    if (!(degrees > 360.0L) && !(degrees < -360.0L)) return v;
  }
}

void Run(RunState& run) {
  Console& console = run.console;
  OpenConsole(console);
  // A drawing named on the command line is checked before anything is written.
  if (run.given.drawing) CheckDxfFileNames(run.dxfInputName, run.dxfOutputName);
  if (!run.given.picture) AskForThePicture(run);
  // Answers that never came read as 0: the stop they may lead to says so, not a warning on the picture.
  if (!ConsoleAnswerMissing()) {
    for (const std::string& line : PictureWarnings(run.angleZY, run.angleZX, run.LX, run.LY, run.LZ)) {
      WriteDiagnostic(line);
    }
  }
  FitThePicture(run);
  ReportAndDraw(run);
  TransformTheDrawing(run);
  // Standard output that is not a terminal is held in blocks: the rest goes out now.
  FlushOutput(console.output);
}
