// The dialogue and the report as a user sees them: the program run with a
// scripted standard input in a fresh folder.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "program_runner.h"
#include "program_texts.h"

namespace {

// The twelve report lines and the empty line, split from the text that follows the prompts.
struct Report {
  std::vector<std::string> lines;  // without their CR LF
  double value[12];
};

// Splits 12 lines of 67 characters + CR LF and one empty line off the front of text.
bool ParseReport(const std::string& text, Report& report, std::string& rest) {
  std::size_t at = 0;
  for (int i = 0; i < 12; ++i) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) return false;
    report.lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  if (text.compare(at, 2, "\r\n") != 0) return false;
  rest = text.substr(at + 2);
  for (int i = 0; i < 12; ++i) {
    const std::string& line = report.lines[static_cast<std::size_t>(i)];
    if (line.size() != 67 || line.compare(0, 55, kReportLabels[i]) != 0) return false;
    report.value[i] = std::stod(line.substr(55));
  }
  return true;
}

// Line 12 from lines 7 to 10, the way a reader of the report would check it:
// 90 degrees less the angle between the plane normal and the projection direction.
double ProjectionLineAngleFromReport(const Report& r) {
  const double d = M_PI / 180.0;
  const double n[3] = {std::sin(r.value[7] * d) * std::cos(r.value[6] * d),
                       std::sin(r.value[7] * d) * std::sin(r.value[6] * d), std::cos(r.value[7] * d)};
  const double u[3] = {std::sin(r.value[9] * d) * std::cos(r.value[8] * d),
                       std::sin(r.value[9] * d) * std::sin(r.value[8] * d), std::cos(r.value[9] * d)};
  const double dot = n[0] * u[0] + n[1] * u[1] + n[2] * u[2];
  return 90.0 - std::acos(std::fmax(-1.0, std::fmin(1.0, dot))) / d;
}

struct DialogueCase {
  const char* name;
  std::string input;
  bool approximatePrompts;
  const char* firstSixValues[6];  // the 12-character fields of report lines 1 to 6
};

void PrintTo(const DialogueCase& c, std::ostream* os) { *os << c.name; }

class DialogueTest : public ::testing::TestWithParam<DialogueCase> {};

// A complete run ending at the first DXF prompt: banner, prompts, report on the
// console and in clinaxis.txt, byte for byte where the bytes follow from the input.
TEST_P(DialogueTest, CompleteRunWritesReportToConsoleAndFile) {
  const DialogueCase& c = GetParam();
  const std::string folder = MakeScratchFolder();
  const ProgramRun run = RunProgram(folder, c.input);
  ASSERT_EQ(run.status, 0) << run.output;

  const std::string prompts = kBanner + kPicturePrompts + (c.approximatePrompts ? kApproximatePrompts : "");
  ASSERT_EQ(run.output.compare(0, prompts.size(), prompts), 0) << run.output;
  std::string afterPrompts = run.output.substr(prompts.size());
  ASSERT_EQ(afterPrompts.compare(0, 2, "\r\n"), 0) << "an empty line precedes the report";
  afterPrompts = afterPrompts.substr(2);

  Report report;
  std::string rest;
  ASSERT_TRUE(ParseReport(afterPrompts, report, rest)) << afterPrompts;
  EXPECT_EQ(rest, kFirstDxfPrompt) << "nothing follows the first DXF prompt after an empty name";

  for (int i = 0; i < 6; ++i) EXPECT_EQ(report.lines[static_cast<std::size_t>(i)].substr(55), c.firstSixValues[i]);
  for (int i = 6; i < 10; ++i) {
    EXPECT_GE(report.value[i], -360.0) << report.lines[static_cast<std::size_t>(i)];
    EXPECT_LE(report.value[i], 360.0) << report.lines[static_cast<std::size_t>(i)];
  }
  EXPECT_GT(report.value[10], 0.0);
  EXPECT_NEAR(report.value[11], ProjectionLineAngleFromReport(report), 0.01);

  // The report file holds the same 12 lines and the empty line, and nothing else.
  std::string file;
  for (const std::string& line : report.lines) file += line + "\r\n";
  file += "\r\n";
  EXPECT_EQ(ReadFileBytes(folder + "/clinaxis.txt"), file);
  std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, DialogueTest,
    ::testing::Values(
        DialogueCase{"IsometricAnsweredN", "120\n120\n1\n1\n1\nN\n\n", false,
                     {"     120.000", "     120.000", "     120.000", "       1.000", "       1.000", "       1.000"}},
        DialogueCase{"AnswerNoStartsWithN", "120\r\n120\r\n1\r\n1\r\n1\r\nno\r\n\r\n", false,
                     {"     120.000", "     120.000", "     120.000", "       1.000", "       1.000", "       1.000"}},
        DialogueCase{"LowerCaseNAndEmptyLinesBeforeNumbers", "\n\n130\n\n100\n1\n1\n0.5\nn\n\n", false,
                     {"     130.000", "     100.000", "     130.000", "       1.000", "       1.000", "       0.500"}},
        DialogueCase{"RestOfAnswerLineIgnored", "120 999\n120\tx\n1 2\n1\n1\nN anything\n\n", false,
                     {"     120.000", "     120.000", "     120.000", "       1.000", "       1.000", "       1.000"}},
        DialogueCase{"ApproximateAnglesGiven", "135\n90\n1\n1\n0.5\nS\n40\n50\n30\n60\n\n", true,
                     {"     135.000", "      90.000", "     135.000", "       1.000", "       1.000", "       0.500"}},
        DialogueCase{"EmptyAnswerAsksApproximateAngles", "120\n120\n1\n1\n1\n\n45\n45\n45\n45\n\n", true,
                     {"     120.000", "     120.000", "     120.000", "       1.000", "       1.000", "       1.000"}},
        DialogueCase{"BlankAnswerAsksApproximateAngles", "120\n120\n1\n1\n1\n N\n45\n45\n45\n45\n\n", true,
                     {"     120.000", "     120.000", "     120.000", "       1.000", "       1.000", "       1.000"}}),
    [](const ::testing::TestParamInfo<DialogueCase>& info) { return std::string(info.param.name); });

// A malformed number stops the run at once: the stop line after the prompt, no report.
TEST(DialogueStop, MalformedNumberEndsWith106) {
  const std::string folder = MakeScratchFolder();
  const ProgramRun run = RunProgram(folder, "12,5\n120\n1\n1\n1\nN\n\n");
  EXPECT_EQ(run.status, 106);
  EXPECT_EQ(run.output, kBanner + "Inserire l'angolo in gradi tra gli assi Z e Y proiettati " +
                            "Runtime error 106 at 00000000\r\n");
  EXPECT_EQ(ReadFileBytes(folder + "/clinaxis.txt"), "");
  std::filesystem::remove_all(folder);
}

// Input that ends before the lengths reads them as 0: the fit divides by a
// target length of 0, a floating-point fault, before any report line.
TEST(DialogueStop, InputEndingEarlyGivesZeroLengthsAndStopsInTheFit) {
  const std::string folder = MakeScratchFolder();
  const ProgramRun run = RunProgram(folder, "120\n120\n");
  EXPECT_TRUE(run.status == 200 || run.status == 207) << run.status;
  EXPECT_EQ(run.output, kBanner + kPicturePrompts + kApproximatePrompts + "Runtime error " +
                            std::to_string(run.status) + " at 00000000\r\n");
  std::filesystem::remove_all(folder);
}

}  // namespace
