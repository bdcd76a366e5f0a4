// The command line: --help anywhere shows the usage, --version the version;
// an argument without a meaning is refused with one line on standard error
// and status 2, and nothing at all is written; the picture, its start, the
// drawing and its output given as arguments make the run the dialogue makes
// with the same answers, without prompts, and a drawing named is checked
// before anything is written; --svg adds the pictures (clinaxis.svg).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "program_runner.h"
#include "program_texts.h"

namespace {

const std::string kUsageStart =
    "Uso: clinaxis [--shapes] [--svg] [--picture \"ZY ZX LX LY LZ\"\r\n";
const std::string kRefusalEnd = "; \"clinaxis --help\" mostra l'uso.\r\n";

// Every file under folder, by its path from there, sorted.
std::vector<std::string> FolderContents(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) names.push_back(std::filesystem::relative(entry.path(), folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

enum class Answer { Usage, Version, Refusal, Dialogue };

struct ArgumentCase {
  std::string name;
  std::vector<std::string> arguments;
  Answer answer;
  std::string refusal;  // the refusal's line between "clinaxis: " and its common end
  bool picture = false;  // a dialogue that writes clinaxis.svg too
};

void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }

const ArgumentCase kCases[] = {
    {"Help", {"--help"}, Answer::Usage, ""},
    {"ShortHelp", {"-h"}, Answer::Usage, ""},
    {"Version", {"--version"}, Answer::Version, ""},
    {"None", {}, Answer::Dialogue, ""},
    {"Shapes", {"--shapes"}, Answer::Dialogue, ""},
    {"ShapesTwice", {"--shapes", "--shapes"}, Answer::Dialogue, ""},
    // --help with anything, wherever it stands, and before --version.
    {"HelpAfterShapes", {"--shapes", "--help"}, Answer::Usage, ""},
    {"HelpBeforeAnExtraArgument", {"--help", "extra"}, Answer::Usage, ""},
    {"HelpAfterAnUnknownOption", {"--verbose", "--help"}, Answer::Usage, ""},
    {"HelpAmongAWholeRun", {"--picture", "120 120 1 1 1", "in.dxf", "-o", "-", "-h"}, Answer::Usage, ""},
    {"HelpJoinedWithOutput", {"-hoout.dxf"}, Answer::Usage, ""},
    {"HelpAbbreviated", {"--he"}, Answer::Usage, ""},
    {"HelpBeforeVersion", {"--version", "--help"}, Answer::Usage, ""},
    {"VersionWithShapes", {"--shapes", "--version"}, Answer::Version, ""},
    // Refusals: the first argument without a meaning.
    {"Unknown", {"--verbose"}, Answer::Refusal, "argomento non previsto \"--verbose\""},
    {"EmptyArgument", {""}, Answer::Refusal, "argomento non previsto \"\""},
    {"StandardInputAsTheDrawing", {"-"}, Answer::Refusal, "argomento non previsto \"-\""},
    {"SingleDashHelpSpelledLong", {"-help"}, Answer::Refusal, "argomento non previsto \"-help\""},
    {"SecondDrawing", {"a.dxf", "b.dxf"}, Answer::Refusal, "argomento non previsto \"b.dxf\""},
    {"Ambiguous", {"--s"}, Answer::Refusal, "opzione ambigua \"--s\" (--shapes, --svg, --start)"},
    {"ValueOfAFlag", {"--shapes=yes"}, Answer::Refusal, "l'opzione --shapes non vuole un valore"},
    {"PictureWithoutValue", {"--shapes", "--picture"}, Answer::Refusal, "l'opzione --picture vuole un valore"},
    {"OutputWithoutValue", {"in.dxf", "-o"}, Answer::Refusal, "l'opzione -o vuole un valore"},
    {"EmptyOutput", {"--output=", "in.dxf"}, Answer::Refusal,
     "--output vuole un nome di file, o - per lo standard output"},
    {"PictureOfThreeNumbers", {"--picture", "120 120 1"}, Answer::Refusal,
     "--picture vuole cinque numeri tra virgolette, \"ZY ZX LX LY LZ\", non \"120 120 1\""},
    {"PictureWithACommaNumber", {"--picture=120 120 1,5 1 1"}, Answer::Refusal,
     "--picture: \"1,5\" non e' un numero (col punto decimale: 12.5, non 12,5)"},
    {"StartOfFiveNumbers", {"--picture", "120 120 1 1 1", "--start", "1 2 3 4 5"}, Answer::Refusal,
     "--start vuole quattro numeri tra virgolette, \"AN ZN AP ZP\", non \"1 2 3 4 5\""},
    {"StartWithoutPicture", {"--start", "45 45 45 45"}, Answer::Refusal, "--start vale solo con --picture"},
    {"OutputWithoutDrawing", {"--picture", "120 120 1 1 1", "-o", "out.dxf"}, Answer::Refusal,
     "-o vale solo con un disegno da trasformare"},
    {"ConsoleOutputWithoutPicture", {"in.dxf", "-o", "-"}, Answer::Refusal,
     "-o - vale solo con --picture: senza, lo standard output porta anche le domande"},
    // --hidden takes its value only after "=", and --crease only with it.
    {"Hidden", {"--hidden"}, Answer::Dialogue, ""},
    {"HiddenRemovedWithCrease", {"--hidden=removed", "--crease=10"}, Answer::Dialogue, ""},
    {"HiddenOfAnotherMode", {"--hidden=dotted"}, Answer::Refusal, "--hidden vuole dashed o removed, non \"dotted\""},
    {"CreaseWithoutHidden", {"--crease", "5"}, Answer::Refusal, "--crease vale solo con --hidden"},
    {"CreaseBeyondARightAngle", {"--hidden", "--crease=91"}, Answer::Refusal,
     "--crease vuole un angolo da 0 a 90 gradi, non \"91\""},
    {"Svg", {"--svg"}, Answer::Dialogue, "", true},
    {"ShapesAndSvg", {"--shapes", "--svg"}, Answer::Dialogue, "", true},
    {"SvgAndShapes", {"--svg", "--shapes"}, Answer::Dialogue, "", true},
    {"SvgTwice", {"--svg", "--shapes", "--svg"}, Answer::Dialogue, "", true},
    {"SvgWithVersion", {"--svg", "--version"}, Answer::Version, ""},
    {"ShapesWithAReferenceLimit", {"--shapes", "--reference-limit=5"}, Answer::Dialogue, ""},
    {"AReferenceLimitBeforeShapes", {"--reference-limit=1000000000000", "--shapes"}, Answer::Dialogue, ""},
    {"AReferenceLimitOfNoNumber", {"--shapes", "--reference-limit=1e6"}, Answer::Refusal,
     "--reference-limit vuole un numero intero positivo, non \"1e6\""},
    {"AReferenceLimitOfNothing", {"--reference-limit=0"}, Answer::Refusal,
     "--reference-limit vuole un numero intero positivo, non \"0\""},
};

class ArgumentTest : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(ArgumentTest, AnswersAsTheTableSays) {
  const ArgumentCase& c = GetParam();
  const std::string folder = MakeScratchFolder();
  // Answers on standard input: a run that started the dialogue would use them.
  const ProgramRun run = RunProgramWithArguments(folder, c.arguments, "120\n120\n1\n1\n1\nN\n\n");
  switch (c.answer) {
    case Answer::Usage:
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.output.rfind(kUsageStart, 0), 0u) << run.output;
      for (const char* topic : {"Z e Y proiettati", "punto decimale", "clinaxis.txt", "clinaxis.dxf", "Stato di uscita",
                                "106", "--version", "--shapes", "--svg", "clinaxis.svg", "--reference-limit=N", "--picture", "--start", "-o USCITA.dxf",
                                "--output=USCITA.dxf", "-o -", "_assonometria", "Senza --picture le domande"}) {
        EXPECT_NE(run.output.find(topic), std::string::npos) << topic;
      }
      // ASCII lines of at most 79 characters, like the dialogue.
      for (const std::string& line : SplitLines(run.output)) {
        EXPECT_LE(line.size(), 79u) << line;
        EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char ch) { return ch >= 32 && ch < 127; })) << line;
      }
      EXPECT_EQ(run.errors, "");
      break;
    case Answer::Version:
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.output, "clinaxis " CLINAXIS_VERSION "\r\n");
      EXPECT_EQ(run.errors, "");
      break;
    case Answer::Refusal:
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.output, "");
      EXPECT_EQ(run.errors, "clinaxis: " + c.refusal + kRefusalEnd);
      break;
    case Answer::Dialogue:
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.output.rfind(kBanner + kPicturePrompts, 0), 0u) << run.output;
      EXPECT_EQ(run.errors, "");
      break;
  }
  // Only a run of the dialogue writes files.
  std::vector<std::string> expected;
  if (c.answer == Answer::Dialogue) expected = {"clinaxis.dxf", "clinaxis.txt"};
  if (c.picture) expected.push_back("clinaxis.svg");
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> contents = FolderContents(folder);
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, expected);
  std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Table, ArgumentTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ArgumentCase>& info) { return info.param.name; });

// A refused argument is shown shortened, so that the line stays one short line.
TEST(ArgumentRefusal, LongArgumentIsShortened) {
  const std::string folder = MakeScratchFolder();
  const ProgramRun run = RunProgramWithArguments(folder, {"--" + std::string(10000, 'x')}, "");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.errors, "clinaxis: argomento non previsto \"--" + std::string(55, 'x') + "...\"" + kRefusalEnd);
  std::filesystem::remove_all(folder);
}

// --- Runs given by arguments ---

// A POINT and a CIRCLE, so that --shapes changes the output.
const std::string kDrawing = EntitiesDrawing(dxf_texts::Concat(
    PointEntity("1.0", "2.0", "3.0"),
    {"  0", "CIRCLE", "  8", "0", " 10", "1.0", " 20", "2.0", " 30", "0.0", " 40", "0.5"}));

const std::string kPicture = "131.41 97.18 1 0.5 1";
const std::string kPictureAnswers = "131.41\n97.18\n1\n0.5\n1\n";

// What standard output carries.
enum class Shown {
  Report,    // the report alone, as in clinaxis.txt
  Drawing,   // the transformed drawing alone
  Dialogue,  // the banner, the picture's prompts and the report, no DXF prompt
  StopLine,  // the stop line alone
};

struct ArgumentRun {
  std::string name;
  std::vector<std::string> arguments;
  std::string input;  // standard input
  int status;
  std::vector<std::string> made;  // the files made, besides in.dxf and sub/Casa.DXF
  Shown shown;
  // The dialogue's answers for the same run (DXF names included), its output
  // drawing named "same.dxf", and where the arguments put theirs ("-" for
  // standard output); none for a stop.
  std::string sameAnswers;
  std::string drawingMade;
  bool shapes = false;  // the dialogue's run with --shapes
};

void PrintTo(const ArgumentRun& c, std::ostream* os) { *os << c.name; }

const std::string kReportFiles[] = {"clinaxis.dxf", "clinaxis.txt"};

std::vector<std::string> Made(std::vector<std::string> names) {
  names.insert(names.end(), std::begin(kReportFiles), std::end(kReportFiles));
  std::sort(names.begin(), names.end());
  return names;
}

const ArgumentRun kRuns[] = {
    {"PictureAlone", {"--picture", kPicture}, "", 0, Made({}), Shown::Report, kPictureAnswers + "N\n\n", ""},
    {"PictureAndDrawing", {"--picture=" + kPicture, "in.dxf"}, "", 0, Made({"in_assonometria.dxf"}), Shown::Report,
     kPictureAnswers + "N\nin.dxf\nsame.dxf\n", "in_assonometria.dxf"},
    {"DrawingFirstOutputNamed", {"in.dxf", "--pic", kPicture, "-o", "out.dxf"}, "", 0, Made({"out.dxf"}),
     Shown::Report, kPictureAnswers + "N\nin.dxf\nsame.dxf\n", "out.dxf"},
    {"DrawingOnStandardOutput", {"--picture", kPicture, "in.dxf", "-o", "-"}, "", 0, Made({}), Shown::Drawing,
     kPictureAnswers + "N\nin.dxf\nsame.dxf\n", "-"},
    {"ShapesStartAndLongOutput",
     {"--start", "30 60 40 50", "--shapes", "in.dxf", "--output=view.dxf", "--picture", kPicture}, "", 0,
     Made({"view.dxf"}), Shown::Report, kPictureAnswers + "S\n30\n60\n40\n50\nin.dxf\nsame.dxf\n", "view.dxf", true},
    {"OutputJoinedToItsOption", {"-oview.dxf", "--picture", kPicture, "in.dxf"}, "", 0, Made({"view.dxf"}),
     Shown::Report, kPictureAnswers + "N\nin.dxf\nsame.dxf\n", "view.dxf"},
    // The output beside the drawing, its extension kept as written.
    {"DrawingInAFolder", {"--picture", kPicture, "sub/Casa.DXF"}, "", 0, Made({"sub/Casa_assonometria.DXF"}),
     Shown::Report, kPictureAnswers + "N\nsub/Casa.DXF\nsame.dxf\n", "sub/Casa_assonometria.DXF"},
    // After "--" a name that begins with "-" is the drawing's.
    {"DrawingAfterTheEndOfOptions", {"--picture", kPicture, "-o", "out.dxf", "--", "-in.dxf"}, "", 0,
     Made({"out.dxf"}), Shown::Report, kPictureAnswers + "N\n-in.dxf\nsame.dxf\n", "out.dxf"},
    // A drawing without a picture: the dialogue asks for the picture only.
    {"DrawingWithTheDialogue", {"in.dxf"}, kPictureAnswers + "N\n", 0, Made({"in_assonometria.dxf"}),
     Shown::Dialogue, kPictureAnswers + "N\nin.dxf\nsame.dxf\n", "in_assonometria.dxf"},
    {"DrawingWithTheDialogueOutputNamed", {"--shapes", "in.dxf", "-o", "out.dxf"}, kPictureAnswers + "N\n", 0,
     Made({"out.dxf"}), Shown::Dialogue, kPictureAnswers + "N\nin.dxf\nsame.dxf\n", "out.dxf", true},
    // The drawing is checked before anything is written.
    {"MissingDrawing", {"--picture", kPicture, "missing.dxf"}, "", 2, {}, Shown::StopLine, "", ""},
    {"FolderAsTheDrawing", {"--picture", kPicture, "sub"}, "", 21, {}, Shown::StopLine, "", ""},
    {"MissingDrawingWithTheDialogue", {"missing.dxf"}, kPictureAnswers + "N\n", 2, {}, Shown::StopLine, "", ""},
    {"OutputIsTheDrawing", {"--picture", kPicture, "in.dxf", "-o", "./in.dxf"}, "", 22, {}, Shown::StopLine, "", ""},
};

class ArgumentRunTest : public ::testing::TestWithParam<ArgumentRun> {};

void WriteDrawings(const std::string& folder) {
  std::filesystem::create_directory(folder + "/sub");
  WriteFileBytes(folder + "/in.dxf", kDrawing);
  WriteFileBytes(folder + "/-in.dxf", kDrawing);
  WriteFileBytes(folder + "/sub/Casa.DXF", kDrawing);
}

std::vector<std::string> WithDrawings(std::vector<std::string> names) {
  for (const char* drawing : {"-in.dxf", "in.dxf", "sub/Casa.DXF"}) names.push_back(drawing);
  std::sort(names.begin(), names.end());
  return names;
}

TEST_P(ArgumentRunTest, MakesTheFilesAndTheOutputOfTheTable) {
  const ArgumentRun& c = GetParam();
  const std::string folder = MakeScratchFolder();
  WriteDrawings(folder);
  const ProgramRun run = RunProgramWithArguments(folder, c.arguments, c.input);
  ASSERT_EQ(run.status, c.status) << run.errors;
  EXPECT_EQ(FolderContents(folder), WithDrawings(c.made));
  EXPECT_EQ(ReadFileBytes(folder + "/in.dxf"), kDrawing);

  const std::string report = ReadFileBytes(folder + "/clinaxis.txt");
  switch (c.shown) {
    case Shown::Report:
      EXPECT_EQ(run.output, report);
      break;
    case Shown::Drawing:
      EXPECT_EQ(run.output.find("Angolo"), std::string::npos);
      break;
    case Shown::Dialogue:
      EXPECT_EQ(run.output, kBanner + kPicturePrompts + "\r\n" + report);
      break;
    case Shown::StopLine: {
      char line[48];
      std::snprintf(line, sizeof line, "Runtime error %3d at 00000000\r\n", c.status);
      EXPECT_EQ(run.output, line);
      EXPECT_NE(run.errors, "");
      break;
    }
  }

  // The same answers in the dialogue give the same files and the same summary.
  if (!c.sameAnswers.empty()) {
    const std::string dialogueFolder = MakeScratchFolder();
    WriteDrawings(dialogueFolder);
    const std::vector<std::string> options =
        c.shapes ? std::vector<std::string>{"--shapes"} : std::vector<std::string>{};
    const ProgramRun dialogue = RunProgramWithArguments(dialogueFolder, options, c.sameAnswers);
    ASSERT_EQ(dialogue.status, 0) << dialogue.errors;
    EXPECT_EQ(report, ReadFileBytes(dialogueFolder + "/clinaxis.txt"));
    EXPECT_EQ(ReadFileBytes(folder + "/clinaxis.dxf"), ReadFileBytes(dialogueFolder + "/clinaxis.dxf"));
    EXPECT_EQ(run.errors, dialogue.errors);
    if (!c.drawingMade.empty()) {
      const std::string drawing = c.drawingMade == "-" ? run.output : ReadFileBytes(folder + "/" + c.drawingMade);
      EXPECT_EQ(drawing, ReadFileBytes(dialogueFolder + "/same.dxf"));
      EXPECT_NE(drawing, "");
    }
    std::filesystem::remove_all(dialogueFolder);
  }
  std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Table, ArgumentRunTest, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<ArgumentRun>& info) { return info.param.name; });

// --- Pictures that no axonometry makes ---

struct PictureCase {
  std::string name;
  std::string answers;  // ZY, ZX, LX, LY, LZ, one a line
  int status;
  std::vector<std::string> warnings;  // the lines that open standard error
};

void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

const std::string kNoAxonometry = "nessuna assonometria";

const PictureCase kPictures[] = {
    {"AnglesBeyondATurn", "200\n200\n1\n1\n1\n", 0,
     {"Attenzione: gli angoli ZY e ZX sommano a piu' di un giro: l'angolo tra gli assi X e Y proiettati risulta "
      "negativo, e nessuna assonometria lo da'."}},
    {"NegativeLength", "120\n120\n-1\n1\n1\n", 0,
     {"Attenzione: la lunghezza proiettata del versore X e' negativa: nessuna assonometria la da', e la ricerca "
      "mette X' dalla parte opposta dell'origine."}},
    {"ZeroLength", "120\n120\n1\n0\n1\n", 200,
     {"Attenzione: la lunghezza proiettata del versore Y e' 0: la ricerca misura gli errori in percento delle "
      "lunghezze, e si arresta."}},
    {"NegativeAngle", "-30\n120\n1\n1\n1\n", 0,
     {"Attenzione: l'angolo tra gli assi Z e Y proiettati e' negativo: nessuna assonometria lo da', e la ricerca lo "
      "misura nel verso opposto."}},
    // Y' straight down, X' along Z': the three axes on one line.
    {"AxesOnALine", "180\n0\n1\n2\n3\n", 0,
     {"Attenzione: i tre assi proiettati stanno su una retta: nessuna assonometria da' questa figura."}},
    // X' and Y' on one ray with one length: an axonometry makes it, the search cannot measure it.
    {"EndsAtOnePoint", "120\n240\n1\n1\n1\n", 0,
     {"Attenzione: gli estremi degli assi X e Y proiettati coincidono: la ricerca misura gli errori in percento "
      "delle distanze tra gli estremi, e questa e' 0."}},
    {"InfiniteLength", "120\n120\n1e5200\n1\n1\n", 207,
     {"Attenzione: la lunghezza proiettata del versore X non e' un numero finito: nessuna assonometria la da'."}},
    // Pictures an oblique axonometry makes, however unusual: no warning.
    {"AllAxesInAHalfPlane", "30\n30\n1\n1\n1\n", 0, {}},
    {"AngleBeyondAHalfTurn", "200\n100\n1\n1\n1\n", 0, {}},
    {"TwoAxesOpposite", "180\n90\n1\n1\n1\n", 0, {}},
};

class PictureWarningTest : public ::testing::TestWithParam<PictureCase> {};

// The warnings open standard error, before what the search says; standard
// output is the dialogue's as ever, and the same picture given by --picture
// warns alike.
TEST_P(PictureWarningTest, WarnsOnStandardErrorBeforeTheSearch) {
  const PictureCase& c = GetParam();
  std::string warned;
  for (const std::string& line : c.warnings) warned += line + "\r\n";

  const std::string folder = MakeScratchFolder();
  const ProgramRun run = RunProgram(folder, c.answers + "N\n\n");
  ASSERT_EQ(run.status, c.status) << run.errors;
  EXPECT_EQ(run.errors.substr(0, warned.size()), warned);
  if (c.warnings.empty()) {
    EXPECT_EQ(run.errors.find("Attenzione"), std::string::npos) << run.errors;
  }
  EXPECT_EQ(run.output.find(kNoAxonometry), std::string::npos);
  EXPECT_EQ(run.output.find("Attenzione"), std::string::npos);
  if (c.status == 0) {
    EXPECT_EQ(run.output,
              kBanner + kPicturePrompts + "\r\n" + ReadFileBytes(folder + "/clinaxis.txt") + kFirstDxfPrompt);
  }

  std::string picture = c.answers;
  std::replace(picture.begin(), picture.end(), '\n', ' ');
  const std::string argumentsFolder = MakeScratchFolder();
  const ProgramRun given = RunProgramWithArguments(argumentsFolder, {"--picture", picture}, "");
  ASSERT_EQ(given.status, c.status) << given.errors;
  EXPECT_EQ(given.errors, run.errors);
  if (c.status == 0) {
    EXPECT_EQ(given.output, ReadFileBytes(argumentsFolder + "/clinaxis.txt"));
  }
  std::filesystem::remove_all(folder);
  std::filesystem::remove_all(argumentsFolder);
}

INSTANTIATE_TEST_SUITE_P(Table, PictureWarningTest, ::testing::ValuesIn(kPictures),
                         [](const ::testing::TestParamInfo<PictureCase>& info) { return info.param.name; });

}  // namespace
