// The command line: --help and -h show the usage, --version the version; any
// other argument is refused with one line on standard error and status 2,
// and nothing at all is written; without arguments, or with --shapes alone,
// the dialogue starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "program_runner.h"
#include "program_texts.h"

namespace {

enum class Answer { Usage, Version, Refusal, Dialogue };

struct ArgumentCase {
  std::string name;
  std::vector<std::string> arguments;
  Answer answer;
  std::string refused;  // the argument the refusal names
};

void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }

const ArgumentCase kCases[] = {
    {"Help", {"--help"}, Answer::Usage, ""},
    {"ShortHelp", {"-h"}, Answer::Usage, ""},
    {"Version", {"--version"}, Answer::Version, ""},
    {"Unknown", {"--verbose"}, Answer::Refusal, "--verbose"},
    {"AnswerGivenAsArgument", {"120"}, Answer::Refusal, "120"},
    {"EmptyArgument", {""}, Answer::Refusal, ""},
    {"SingleDashHelpSpelledLong", {"-help"}, Answer::Refusal, "-help"},
    {"OptionWithAnExtraArgument", {"--help", "extra"}, Answer::Refusal, "extra"},
    {"None", {}, Answer::Dialogue, ""},
    {"Shapes", {"--shapes"}, Answer::Dialogue, ""},
    {"ShapesTwice", {"--shapes", "--shapes"}, Answer::Refusal, "--shapes"},
    {"ShapesWithHelp", {"--shapes", "--help"}, Answer::Refusal, "--help"},
    {"ShapesWithAReferenceLimit", {"--shapes", "--reference-limit=5"}, Answer::Dialogue, ""},
    {"AReferenceLimitBeforeShapes", {"--reference-limit=1000000000000", "--shapes"}, Answer::Dialogue, ""},
    {"AReferenceLimitOfNoNumber", {"--shapes", "--reference-limit=1e6"}, Answer::Refusal, "--reference-limit=1e6"},
    {"AReferenceLimitOfNothing", {"--reference-limit=0"}, Answer::Refusal, "--reference-limit=0"},
    {"TwoReferenceLimits", {"--reference-limit=5", "--reference-limit=6"}, Answer::Refusal, "--reference-limit=6"},
};

std::vector<std::string> FolderContents(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

class ArgumentTest : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(ArgumentTest, AnswersAsTheTableSays) {
  const ArgumentCase& c = GetParam();
  const std::string folder = MakeScratchFolder();
  // Answers on standard input: a run that started the dialogue would use them.
  const ProgramRun run = RunProgramWithArguments(folder, c.arguments, "120\n120\n1\n1\n1\nN\n\n");
  switch (c.answer) {
    case Answer::Usage:
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.output.rfind("Uso: clinaxis [--shapes | --help | -h | --version]\r\n", 0), 0u) << run.output;
      for (const char* topic : {"Z e Y proiettati", "punto decimale", "clinaxis.txt", "clinaxis.dxf", "Stato di uscita",
                                "106", "--version", "--shapes", "--reference-limit=N"}) {
        EXPECT_NE(run.output.find(topic), std::string::npos) << topic;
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
      EXPECT_EQ(run.errors, "clinaxis: argomento non previsto \"" + c.refused +
                                "\"; \"clinaxis --help\" mostra l'uso.\r\n");
      break;
    case Answer::Dialogue:
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.output.rfind(kBanner + kPicturePrompts, 0), 0u) << run.output;
      EXPECT_EQ(run.errors, "");
      break;
  }
  // Only a run of the dialogue writes files.
  const std::vector<std::string> expected =
      c.answer == Answer::Dialogue ? std::vector<std::string>{"clinaxis.dxf", "clinaxis.txt"} : std::vector<std::string>{};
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
  const ProgramRun run = RunProgramWithArguments(folder, {std::string(10000, 'x')}, "");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.errors, "clinaxis: argomento non previsto \"" + std::string(57, 'x') +
                            "...\"; \"clinaxis --help\" mostra l'uso.\r\n");
  std::filesystem::remove_all(folder);
}

}  // namespace
