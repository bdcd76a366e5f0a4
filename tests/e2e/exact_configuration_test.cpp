// Whole runs around the search's failures: a picture the search does not fit
// is reported and drawn in its exact configuration, told on standard error,
// seen from the side its neighbours fitted by the search are seen from;
// a picture the search fits, and a degenerate one, give the very bytes pinned
// in tests/fixtures/golden.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "program_runner.h"
#include "program_texts.h"

namespace {

std::string Golden(const std::string& run, const std::string& name) {
  return ReadFileBytes(std::string(CLINAXIS_SOURCE_DIR) + "/tests/fixtures/golden/" + run + "/" + name);
}

// The sheet x and y of the four POINTs of unit_points.dxf (O, X, Y, Z), from
// the value lines after each " 10" and " 20" of the transformed drawing.
bool ReadSheetPoints(const std::string& transformed, double x[4], double y[4]) {
  const std::vector<std::string> lines = SplitLines(transformed);
  int xs = 0, ys = 0;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i] == " 10" && xs < 4) x[xs++] = std::strtod(lines[i + 1].c_str(), nullptr);
    if (lines[i] == " 20" && ys < 4) y[ys++] = std::strtod(lines[i + 1].c_str(), nullptr);
  }
  return xs == 4 && ys == 4;
}

// The signed angle from (x1, y1) to (x2, y2), anticlockwise, degrees in -180..180.
double TurnBetween(double x1, double y1, double x2, double y2) {
  return std::atan2(x1 * y2 - y1 * x2, x1 * x2 + y1 * y2) * 180.0 / M_PI;
}

// The search ends at 0.273 percent on this picture. Its lengths are at least
// 2, so that the 6 decimals of the transformed drawing leave the 1e-6 of a
// length and the 1e-4 degrees of an angle to the configuration.
TEST(ExactConfiguration, FailingPictureIsReportedAndDrawnFromTheProjectionSide) {
  const std::string folder = MakeScratchFolder();
  WriteFileBytes(folder + "/unit_points.dxf", Golden("search_fits", "unit_points.dxf"));
  const ProgramRun run = RunProgram(folder, "120\n120\n20\n2\n2\nN\nunit_points.dxf\nunit_points_view.dxf\n");
  ASSERT_EQ(run.status, 0) << run.output;

  const std::vector<std::string> errors = SplitLines(run.errors);
  ASSERT_EQ(errors.size(), 3u) << run.errors;  // the fit's two lines, then the transformation's summary
  EXPECT_EQ(errors[2], "Punti trasformati: 4 (3-D: 4, 2-D: 0)");
  EXPECT_EQ(errors[0], "La ricerca termina con un errore di adattamento del 0.273 %.");
  const std::string told = "Si riporta la configurazione esatta, con un errore di adattamento del ";
  ASSERT_EQ(errors[1].compare(0, told.size(), told), 0) << errors[1];
  EXPECT_LT(std::strtod(errors[1].c_str() + told.size(), nullptr), 1e-6) << errors[1];
  EXPECT_EQ(errors[1].substr(errors[1].size() - 3), " %.");

  // The last line is positive: the projection comes from the side of the normal.
  const char* const fields[12] = {"     120.000", "     120.000", "     120.000", "      20.000",
                                  "       2.000", "       2.000", "       2.103", "      87.899",
                                  "      84.289", "      45.143", "       0.408", "       7.017"};
  std::string report;
  for (int i = 0; i < 12; ++i) report += std::string(kReportLabels[i]) + fields[i] + "\r\n";
  report += "\r\n";
  EXPECT_EQ(ReadFileBytes(folder + "/clinaxis.txt"), report);
  EXPECT_EQ(run.output, kBanner + kPicturePrompts + "\r\n" + report + kFirstDxfPrompt + kSecondDxfPrompt);

  double x[4], y[4];
  ASSERT_TRUE(ReadSheetPoints(ReadFileBytes(folder + "/unit_points_view.dxf"), x, y));
  double ax[3], ay[3];
  for (int i = 0; i < 3; ++i) {
    ax[i] = x[i + 1] - x[0];
    ay[i] = y[i + 1] - y[0];
  }
  const double entered[3] = {20, 2, 2};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(std::hypot(ax[i], ay[i]) / entered[i], 1.0, 1e-6) << "length of " << "XYZ"[i];
  }
  EXPECT_EQ(ax[2], 0.0) << "Z' vertical";
  EXPECT_GT(ay[2], 0.0) << "Z' up";
  // The mirror image of the entered picture, as the search draws its
  // neighbours: X' 120 degrees anticlockwise from Z', Y' 120 clockwise.
  EXPECT_NEAR(TurnBetween(ax[1], ay[1], ax[2], ay[2]), 120.0, 1e-4) << "ZY";
  EXPECT_NEAR(TurnBetween(ax[2], ay[2], ax[0], ay[0]), 120.0, 1e-4) << "ZX";
  std::filesystem::remove_all(folder);
}

// Two neighbouring pictures, the first fitted by the search, the second (the
// search ending at 0.0121 percent) by the exact configuration: both drawings
// of the unit axes are seen from the same side, X' left of Z'.
TEST(ExactConfiguration, NeighbourOfASearchedPictureIsDrawnFromTheSameSide) {
  const struct {
    const char* answers;
    bool exact;  // the exact configuration is reported
  } runs[] = {{"120\n120\n7\n1\n1\nN\n", false}, {"120\n120\n8\n1\n1\nN\n", true}};
  for (const auto& c : runs) {
    const std::string folder = MakeScratchFolder();
    WriteFileBytes(folder + "/unit_points.dxf", Golden("search_fits", "unit_points.dxf"));
    const ProgramRun run = RunProgram(folder, std::string(c.answers) + "unit_points.dxf\nunit_points_view.dxf\n");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.errors.find("configurazione esatta") != std::string::npos, c.exact) << run.errors;
    double x[4], y[4];
    ASSERT_TRUE(ReadSheetPoints(ReadFileBytes(folder + "/unit_points_view.dxf"), x, y));
    EXPECT_EQ(x[3] - x[0], 0.0) << "Z' vertical";
    EXPECT_GT(y[3] - y[0], 0.0) << "Z' up";
    EXPECT_LT(x[1] - x[0], -1.0) << "X' left of Z', " << (c.exact ? "exact" : "searched");
    std::filesystem::remove_all(folder);
  }
}

// The search ends between 0.01 % and 0.1 % on about one random picture in
// twenty, on this one at 0.067 %: the exact configuration steps in there too,
// which a limit raised to 0.1 % would not let it. Its shortest axis is 0.439,
// so the 6 decimals of the drawing leave 1e-5 of a length and 1e-3 degrees.
TEST(ExactConfiguration, StepsInBelowATenthOfAPercent) {
  const std::string folder = MakeScratchFolder();
  WriteFileBytes(folder + "/unit_points.dxf", Golden("search_fits", "unit_points.dxf"));
  const ProgramRun run =
      RunProgram(folder, "134.148\n86.713\n1.249\n1.290\n0.439\nN\nunit_points.dxf\nunit_points_view.dxf\n");
  ASSERT_EQ(run.status, 0) << run.output;

  const std::vector<std::string> errors = SplitLines(run.errors);
  ASSERT_EQ(errors.size(), 3u) << run.errors;
  EXPECT_EQ(errors[0], "La ricerca termina con un errore di adattamento del 0.067 %.");
  const std::string told = "Si riporta la configurazione esatta, con un errore di adattamento del ";
  ASSERT_EQ(errors[1].compare(0, told.size(), told), 0) << errors[1];
  EXPECT_LT(std::strtod(errors[1].c_str() + told.size(), nullptr), 1e-6) << errors[1];

  const char* const fields[12] = {"     134.148", "      86.713", "     139.139", "       1.249",
                                  "       1.290", "       0.439", "     -31.515", "      61.902",
                                  "      53.413", "      32.893", "       1.349", "      25.966"};
  std::string report;
  for (int i = 0; i < 12; ++i) report += std::string(kReportLabels[i]) + fields[i] + "\r\n";
  report += "\r\n";
  EXPECT_EQ(ReadFileBytes(folder + "/clinaxis.txt"), report);

  // The drawn unit axes: the entered lengths and angles, Z' up, the picture or its mirror image.
  double x[4], y[4];
  ASSERT_TRUE(ReadSheetPoints(ReadFileBytes(folder + "/unit_points_view.dxf"), x, y));
  double ax[3], ay[3];
  for (int i = 0; i < 3; ++i) {
    ax[i] = x[i + 1] - x[0];
    ay[i] = y[i + 1] - y[0];
  }
  const double entered[3] = {1.249, 1.290, 0.439};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(std::hypot(ax[i], ay[i]) / entered[i], 1.0, 1e-5) << "length of " << "XYZ"[i];
  }
  EXPECT_EQ(ax[2], 0.0) << "Z' vertical";
  EXPECT_GT(ay[2], 0.0) << "Z' up";
  EXPECT_NEAR(std::fabs(TurnBetween(ax[2], ay[2], ax[1], ay[1])), 134.148, 1e-3) << "ZY";
  EXPECT_NEAR(std::fabs(TurnBetween(ax[2], ay[2], ax[0], ay[0])), 86.713, 1e-3) << "ZX";
  std::filesystem::remove_all(folder);
}

// The unit axes as a run with these answers draws them, with the zenith of
// the projection direction (report line 10) and standard error.
struct DrawnAxes {
  ProgramRun run;
  double x[3], y[3];  // X', Y', Z' from the image of O
  double directionZenith;
};

DrawnAxes DrawUnitAxes(const std::string& answers) {
  DrawnAxes d{};
  const std::string folder = MakeScratchFolder();
  WriteFileBytes(folder + "/unit_points.dxf", Golden("search_fits", "unit_points.dxf"));
  d.run = RunProgram(folder, answers + "unit_points.dxf\nunit_points_view.dxf\n");
  double x[4] = {}, y[4] = {};
  EXPECT_TRUE(ReadSheetPoints(ReadFileBytes(folder + "/unit_points_view.dxf"), x, y));
  for (int i = 0; i < 3; ++i) {
    d.x[i] = x[i + 1] - x[0];
    d.y[i] = y[i + 1] - y[0];
  }
  const std::vector<std::string> report = SplitLines(ReadFileBytes(folder + "/clinaxis.txt"));
  d.directionZenith = report.size() > 9 ? std::strtod(report[9].c_str() + 55, nullptr) : 0.0;
  std::filesystem::remove_all(folder);
  return d;
}

// Pictures that the search fits, drawn as the unit axes. A fit whose sheet
// would be the mirror image of the view (seen from behind its plane, or on a
// vertical plane the sheet transform lays down with its normal underneath)
// gives way to the exact configuration; a true view from below the horizon
// stands, told with starting angles that, answered in a run of their own,
// draw the view from above. Every sheet is the view: seen from the side the
// projection comes from, X' turns anticlockwise into Y' exactly when that
// side is above the horizon, and a view from above draws X' left of Z'.
TEST(ExactConfiguration, SheetIsTheViewOrAViewFromBelowIsToldWithAnglesThatLeadAbove) {
  const struct {
    const char* name;
    const char* picture;
    bool exact;      // the exact configuration takes the fit's place
    bool fromBelow;  // the fit stands, seen from below
  } cases[] = {
      {"FitSeenFromBehindItsPlane", "106.7017\n139.3071\n0.3915\n0.3384\n0.5161\n", true, false},
      {"FitOnAVerticalPlaneLaidMirrored", "135\n90\n1\n1\n1\n", true, false},
      {"FitOnAPlaneNearlyVertical", "96.9042\n121.0653\n0.7637\n0.4311\n0.5095\n", false, false},
      {"FitSeenFromBelow", "124.3689\n171.8651\n0.3458\n0.463\n0.9085\n", false, true},
  };
  const std::string lead = "Per guardarlo dall'alto: rispondere S alla domanda sugli angoli approssimati, poi ";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DrawnAxes d = DrawUnitAxes(std::string(c.picture) + "N\n");
    ASSERT_EQ(d.run.status, 0) << d.run.output;
    const std::vector<std::string> errors = SplitLines(d.run.errors);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), "Punti trasformati: 4 (3-D: 4, 2-D: 0)");
    const bool turnsAnticlockwise = d.x[0] * d.y[1] - d.y[0] * d.x[1] > 0.0;
    EXPECT_EQ(turnsAnticlockwise, d.directionZenith < 90.0) << "the sheet is the mirror image of the view";
    EXPECT_EQ(d.x[0] < 0.0, !c.fromBelow) << "X' left of Z' when seen from above";

    if (c.exact) {
      ASSERT_EQ(errors.size(), 4u) << d.run.errors;
      EXPECT_EQ(errors[0].rfind("La ricerca termina con un errore di adattamento del ", 0), 0u) << errors[0];
      EXPECT_EQ(errors[1], "Il suo foglio mostrerebbe il piano di proiezione da dietro, la vista allo specchio.");
      EXPECT_EQ(errors[2].rfind("Si riporta la configurazione esatta, con un errore di adattamento del ", 0), 0u)
          << errors[2];
    } else if (!c.fromBelow) {
      EXPECT_EQ(errors.size(), 1u) << d.run.errors;
    } else {
      ASSERT_EQ(errors.size(), 3u) << d.run.errors;
      char zenith[32];
      std::snprintf(zenith, sizeof zenith, "%.3f", d.directionZenith);
      EXPECT_EQ(errors[0], "La vista guarda l'oggetto dal basso: lo zenit della direzione di proiezione e' di " +
                               std::string(zenith) + " gradi.");
      ASSERT_EQ(errors[1].rfind(lead, 0), 0u) << errors[1];
      // "A, B, C, D." as four answers.
      std::string angles = errors[1].substr(lead.size());
      ASSERT_EQ(angles.back(), '.');
      angles.pop_back();
      std::string answers = std::string(c.picture) + "S\n";
      for (char& ch : angles) ch = ch == ',' ? '\n' : ch;
      answers += angles + "\n";
      const DrawnAxes above = DrawUnitAxes(answers);
      ASSERT_EQ(above.run.status, 0) << above.run.output;
      EXPECT_EQ(above.run.errors, "Punti trasformati: 4 (3-D: 4, 2-D: 0)\r\n") << answers;
      EXPECT_LT(above.directionZenith, 90.0);
      EXPECT_LT(above.x[0], 0.0) << "X' left of Z'";
      EXPECT_GT(above.x[0] * above.y[1] - above.y[0] * above.x[1], 0.0) << "the sheet is the view from above";
    }
  }
}

struct PinnedRun {
  const char* name;       // the folder under tests/fixtures/golden
  bool transforms;        // the run transforms unit_points.dxf
  const char* errorWord;  // a word standard error must hold; nothing there when empty
};

void PrintTo(const PinnedRun& c, std::ostream* os) { *os << c.name; }

class PinnedRunTest : public ::testing::TestWithParam<PinnedRun> {};

// Standard output and every file byte for byte as pinned; a degenerate
// picture keeps the search's outcome and is told on standard error.
TEST_P(PinnedRunTest, GivesThePinnedBytes) {
  const PinnedRun& c = GetParam();
  const std::string folder = MakeScratchFolder();
  if (c.transforms) WriteFileBytes(folder + "/unit_points.dxf", Golden(c.name, "unit_points.dxf"));
  const ProgramRun run = RunProgram(folder, Golden(c.name, "answers.txt"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, Golden(c.name, "console.txt"));
  EXPECT_EQ(ReadFileBytes(folder + "/clinaxis.txt"), Golden(c.name, "clinaxis.txt"));
  EXPECT_EQ(ReadFileBytes(folder + "/clinaxis.dxf"), Golden(c.name, "clinaxis.dxf"));
  if (c.transforms) {
    EXPECT_EQ(ReadFileBytes(folder + "/unit_points_view.dxf"), Golden(c.name, "unit_points_view.dxf"));
  }
  if (*c.errorWord == '\0') {
    // Only the transformation's summary, when there is one.
    EXPECT_EQ(run.errors, c.transforms ? "Punti trasformati: 4 (3-D: 4, 2-D: 0)\r\n" : "");
  } else {
    EXPECT_NE(run.errors.find(c.errorWord), std::string::npos) << run.errors;
  }
  std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Runs, PinnedRunTest,
                         ::testing::Values(PinnedRun{"search_fits", true, ""},
                                           PinnedRun{"degenerate", false, "Immagine degenere"}),
                         [](const ::testing::TestParamInfo<PinnedRun>& info) { return std::string(info.param.name); });

}  // namespace
