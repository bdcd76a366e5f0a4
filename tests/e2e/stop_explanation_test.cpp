// Every kind of stop explains itself on standard error, in one or two lines
// ending in CR LF, naming what the user typed or the file concerned, while
// standard output ends with the stop line and carries none of the
// explanation.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "program_runner.h"
#include "program_texts.h"

namespace {

const std::string kIsometric = "120\n120\n1\n1\n1\nN\n";
const std::string kZYPrompt = "Inserire l'angolo in gradi tra gli assi Z e Y proiettati";

// A POINT whose X value line (line 10) is given; LF line ends.
std::string PointDrawing(const std::string& xValue, const std::string& before = "") {
  return before + EntitiesDrawing(PointEntity(xValue, "0", "0"));
}

struct StopCase {
  std::string name;
  // Writes the user's files into the folder and gives the console input.
  std::function<std::string(const std::string& folder)> prepare;
  int status;
  std::vector<std::string> explained;  // what standard error must say, each piece somewhere
  bool closedOutput = false;
  long fileSizeLimitBytes = 0;  // RLIMIT_FSIZE of the program; 0 for none
  std::vector<std::string> notExplained = {};  // what standard error must not say
  bool closedInput = false;       // standard input closed (<&-)
  bool unwritableFolder = false;  // the run's folder takes no new file
  std::vector<std::string> warned = {};        // the picture's warnings, before the explanation
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

std::function<std::string(const std::string&)> Console(const std::string& input) {
  return [input](const std::string&) { return input; };
}

// The drawing saved as in.dxf and transformed into outputName.
std::function<std::string(const std::string&)> Drawing(const std::string& bytes, const std::string& outputName = "out.dxf") {
  return [bytes, outputName](const std::string& folder) {
    WriteFileBytes(folder + "/in.dxf", bytes);
    return kIsometric + "in.dxf\n" + outputName + "\n";
  };
}

std::string ManyCommentLines(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += "999\nuna riga di commento\n";
  return lines;
}

std::string Repeated(const std::string& text, int count) {
  std::string repeated;
  for (int i = 0; i < count; ++i) repeated += text;
  return repeated;
}

// 312 characters through folders that do not exist.
const std::string kLongMissingName = Repeated("nonesiste/", 30) + "disegno.dxf";

const std::string kPointAdvice = "punto decimale, non con la virgola";
const std::string kNumberAdvice = "Un numero si scrive con le cifre, al piu' un punto decimale e, se serve, un esponente";
const std::string kAnswersEnded = "Le risposte sono finite prima della fine del dialogo, dalla risposta a \"";

std::vector<StopCase> Cases() {
  std::vector<StopCase> cases = {
      {"CommaAtAPrompt", Console("1,5\n"), 106, {"\"1,5\"", "(risposta a \"" + kZYPrompt + "\")", kPointAdvice}},
      // Without a comma the advice is what a number looks like.
      {"WordAtTheSecondPrompt", Console("120\nabc\n"), 106,
       {"\"abc\"", "Inserire l'angolo in gradi tra gli assi Z e X proiettati", kNumberAdvice}, false, 0,
       {kPointAdvice}},
      {"LongTokenIsShortened", Console("1,5" + std::string(9997, '0') + "\n"), 106,
       {"\"1,5" + std::string(34, '0') + "...\""}},
      {"NumberBeyondTheRangeAtAPrompt", Console("1e4933\n"), 205, {"\"1e4933\"", "massimo", kZYPrompt}},
      {"CommaInTheDrawing", Drawing(PointDrawing("1,5")), 106, {"\"1,5\"", "(file \"in.dxf\", riga 10)", kPointAdvice}},
      {"EmptyValueLineInTheDrawing", Drawing(PointDrawing("")), 106,
       {"Manca un numero valido (file \"in.dxf\", riga 10).", "serve una riga con il suo numero"}},
      // The lines before the point fill several input blocks: the line is still counted right.
      {"CommaInTheDrawingPastTheFirstBlocks", Drawing(PointDrawing("1,5", ManyCommentLines(30000))), 106,
       {"(file \"in.dxf\", riga 60010)"}},
      // A 2-D point's empty y line: no number, on its own line (the x line is held until the y code).
      {"EmptyValueLineOfA2DPoint",
       Drawing("  0\nSECTION\n  2\nENTITIES\n  0\nLWPOLYLINE\n10\n1\n20\n\n  0\nENDSEC\n  0\nEOF\n"), 106,
       {"Manca un numero valido", "(file \"in.dxf\", riga 10)"}},
      {"EmptyXLine", Drawing("  0\nSECTION\n  2\nENTITIES\n  0\nPOINT\n10\n\n20\n2\n  0\nENDSEC\n"), 106,
       {"Manca un numero valido", "(file \"in.dxf\", riga 8)"}},
      {"NumberBeyondTheRangeInTheDrawing", Drawing(PointDrawing("1e4933")), 205, {"\"1e4933\"", "riga 10"}},
      // 1e5200 reads as infinite; its projection is an invalid operation, after the point's last line.
      {"InvalidOperationOnAPoint", Drawing(PointDrawing("1e5200")), 207,
       {"Operazione non valida", "trasformazione di un punto", "(file \"in.dxf\", letto fino alla riga 14)"}},
      {"LengthZero", Console("120\n120\n0\n1\n1\nN\n\n"), 200,
       {"Divisione per zero durante la ricerca della configurazione", "una lunghezza 0"}, false, 0, {kAnswersEnded},
       false, false,
       {"Attenzione: la lunghezza proiettata del versore X e' 0: la ricerca misura gli errori in percento delle "
        "lunghezze, e si arresta."}},
      // Answers that end early read as 0: the fault names the first answer missing.
      {"NoAnswers", Console(""), 200,
       {"Divisione per zero durante la ricerca della configurazione", kAnswersEnded + kZYPrompt + "\" in poi"}, false,
       0, {"una lunghezza 0"}},
      {"AnswersEndAtTheLengthOfY", Console("120\n120\n1\n"), 200,
       {kAnswersEnded + "Inserire la lunghezza proiettata del versore Y unitario\" in poi: ogni numero mancante vale 0."}},
      {"MissingDrawing", Console(kIsometric + "nope.dxf\nout.dxf\n"), 2,
       {"\"nope.dxf\": il file o una cartella del nome non esiste."}},
      // A long name keeps its start and its end, where the file's own name is.
      {"LongNameIsShortenedInItsMiddle", Console(kIsometric + kLongMissingName + "\nout.dxf\n"), 2,
       {"\"" + kLongMissingName.substr(0, 30) + "...", "ste/disegno.dxf\": il file o una cartella del nome non esiste."}},
      {"FolderAsTheDrawing",
       [](const std::string& folder) {
         mkdir((folder + "/drawings").c_str(), 0755);
         return kIsometric + "drawings\nout.dxf\n";
       },
       21, {"\"drawings\": il nome indica una cartella."}},
      {"ReportNameTakenByAFolder",
       [](const std::string& folder) {
         mkdir((folder + "/clinaxis.txt").c_str(), 0755);
         return kIsometric + "\n";
       },
       21, {"Impossibile creare il file \"clinaxis.txt\": il nome indica una cartella."}},
      {"OutputOnAFullDisk", Drawing(PointDrawing("1"), "/dev/full"), 28,
       {"Impossibile scrivere il file \"/dev/full\": spazio esaurito sul disco."}},
      {"OutputNamesTheInput", Drawing(PointDrawing("1"), "./in.dxf"), 22, {"\"./in.dxf\"", "\"in.dxf\"", "altro nome"}},
      // The system's own errors of the console's channels are told in Italian too.
      {"StandardOutputClosed", Console(kIsometric + "\n"), 32,
       {"Impossibile scrivere lo standard output: nessuno legge piu' il canale (pipe chiusa)."}, true, 0,
       {"Broken pipe", "errore 32"}},
      {"StandardInputClosed", Console(kIsometric), 9,
       {"Impossibile leggere lo standard input: canale chiuso (descrittore di file non valido).", "<&-"}, false, 0,
       {"Bad file descriptor", "errore 9"}, true},
      // The fixed files cannot be made: the stop says where to start the program.
      {"UnwritableWorkingFolder", Console(kIsometric + "\n"), 13,
       {"Impossibile creare il file \"clinaxis.txt\" nella cartella corrente: permesso negato.",
        "avviarlo da una cartella in cui possa scrivere"},
       false, 0, {}, false, true},
      {"AnswerLongerThanAnyName", Console(kIsometric + std::string(4096, 'n') + "\n"), 36,
       {"4095 caratteri", "nome piu' corto"}},
      {"OutputNamesTheConsolesInput", Drawing(PointDrawing("1"), "/dev/stdin"), 22,
       {"\"/dev/stdin\"", "standard input", "altro nome"}},
      {"OutputBeyondTheFileSizeLimit", Drawing(PointDrawing("1", ManyCommentLines(3000))), 27,
       {"Impossibile scrivere il file \"out.dxf\": il file supera la grandezza massima concessa.", "ulimit -f"}, false,
       16 << 10},
  };
  return cases;
}

std::string StopLine(int status) {
  char line[48];
  std::snprintf(line, sizeof line, "Runtime error %3d at 00000000\r\n", status);
  return line;
}

class StopExplanationTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopExplanationTest, StandardErrorExplainsAndStandardOutputEndsWithTheStopLine) {
  const StopCase& c = GetParam();
  const std::string folder = MakeScratchFolder();
  const std::string input = c.prepare(folder);
  RunOptions options;
  options.fileSizeLimitBytes = c.fileSizeLimitBytes;
  options.closedInput = c.closedInput;
  options.unwritableFolder = c.unwritableFolder;
  const ProgramRun run = c.closedOutput ? RunProgramWithClosedOutput(folder, input) : RunProgram(folder, input, options);

  ASSERT_EQ(run.status, c.status) << run.errors;
  if (!c.closedOutput) {
    const std::string stop = StopLine(c.status);
    ASSERT_GE(run.output.size(), stop.size());
    EXPECT_EQ(run.output.substr(run.output.size() - stop.size()), stop);
    EXPECT_EQ(run.output.find("Runtime error"), run.output.size() - stop.size());
  }
  // The picture's warnings first; then one or two lines, each ending in CR
  // LF, and nothing of them on standard output.
  std::size_t explanation = 0;
  for (const std::string& warning : c.warned) {
    ASSERT_EQ(run.errors.compare(explanation, warning.size() + 2, warning + "\r\n"), 0) << run.errors;
    explanation += warning.size() + 2;
  }
  std::vector<std::string> lines;
  for (std::size_t at = explanation; at < run.errors.size();) {
    const std::size_t end = run.errors.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << run.errors;
    lines.push_back(run.errors.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_GE(lines.size(), 1u);
  EXPECT_LE(lines.size(), 2u) << run.errors;
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), 200u) << line;
    EXPECT_EQ(run.output.find(line), std::string::npos) << line;
  }
  for (const std::string& piece : c.explained) EXPECT_NE(run.errors.find(piece), std::string::npos) << piece << "\n" << run.errors;
  for (const std::string& piece : c.notExplained) EXPECT_EQ(run.errors.find(piece), std::string::npos) << piece << "\n" << run.errors;
  std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Table, StopExplanationTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; });

// A run that ends normally explains nothing on standard error: it shows only
// the transformation's summary.
TEST(StopExplanation, NoneForACompleteRun) {
  const std::string folder = MakeScratchFolder();
  WriteFileBytes(folder + "/in.dxf", PointDrawing("1"));
  const ProgramRun run = RunProgram(folder, kIsometric + "in.dxf\nout.dxf\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "Punti trasformati: 1 (3-D: 1, 2-D: 0)\r\n");
  std::filesystem::remove_all(folder);
}

// A SIGFPE sent by another process is no fault of the arithmetic: the stop
// line and the exit status stay those of an invalid operation, and the
// explanation says where the signal came from.
TEST(StopExplanation, SignalFromAnotherProcess) {
  const std::string folder = MakeScratchFolder();
  TerminalRun run = StartOnTerminal(folder);
  EXPECT_TRUE(ReadTerminalUntil(run, kZYPrompt + " "));
  kill(run.pid, SIGFPE);
  std::string shown;
  EXPECT_TRUE(ReadTerminalUntil(run, "non da un errore di calcolo.", &shown)) << shown;
  const int raw = WaitForTheEnd(run);
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 207);
  const std::size_t stop = shown.find("Runtime error 207 at 00000000");
  const std::size_t told = shown.find("Il programma e' stato fermato da un segnale SIGFPE inviato da un altro processo");
  EXPECT_NE(stop, std::string::npos) << shown;
  EXPECT_NE(told, std::string::npos) << shown;
  EXPECT_LT(stop, told) << "the stop line comes first";
  EXPECT_EQ(shown.find("Operazione non valida"), std::string::npos) << shown;
  std::filesystem::remove_all(folder);
}

}  // namespace
