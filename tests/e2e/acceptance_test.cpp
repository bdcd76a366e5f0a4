// Acceptance of whole runs as a user makes them: the built program in a fresh
// folder, every answer piped in, over a table of axonometric pictures. Each
// run also transforms a drawing of the origin and the three unit points, and
// the sheet positions written for them must show the entered picture again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "program_runner.h"
#include "program_texts.h"

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

// POINT entities at the origin and at the three unit points, in this order.
const std::string kUnitPoints = [] {
  std::vector<std::string> body;
  const char* const coordinates[4][3] = {{"0.0", "0.0", "0.0"}, {"1.0", "0.0", "0.0"},
                                         {"0.0", "1.0", "0.0"}, {"0.0", "0.0", "1.0"}};
  for (const auto& p : coordinates) body = dxf_texts::Concat(body, PointEntity(p[0], p[1], p[2]));
  return EntitiesDrawing(body);
}();

struct PictureCase {
  const char* name;
  double zy, zx, lx, ly, lz;  // the picture as entered
  bool approximate;           // the four approximate angles are given
  double start[4];            // those angles, degrees
  // Worst differences allowed between the entered picture and the one drawn
  // from the transformed unit points; the measured worst is in the comment of
  // each case. The sheet positions have 6 decimals, so the rounding alone
  // accounts for 1.5e-6 in a length and about 1e-4 degrees in an angle between
  // images of length 1 (2e-4 for length 0.5); the rest is what the fit leaves:
  // it stops at a gain below 1e-10 percent, not at an exact picture.
  double lengthTolerance;
  double angleTolerance;  // degrees
};

void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

// The answers of the dialogue, one a line, up to the DXF prompts.
std::string Answers(const PictureCase& c) {
  char line[256];
  std::snprintf(line, sizeof line, "%g\n%g\n%g\n%g\n%g\n", c.zy, c.zx, c.lx, c.ly, c.lz);
  std::string answers = line;
  if (!c.approximate) return answers + "N\n";
  std::snprintf(line, sizeof line, "S\n%g\n%g\n%g\n%g\n", c.start[0], c.start[1], c.start[2], c.start[3]);
  return answers + line;
}

std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at) + "<no CR LF>");
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// A number as WriteFixed writes it with the given decimals: right-aligned
// with blanks in width characters, or whole and without blanks when longer.
bool IsFixed(const std::string& field, std::size_t width, std::size_t decimals) {
  std::size_t at = field.find_first_not_of(' ');
  if (at == std::string::npos || field.size() < width || (field.size() > width && at != 0)) return false;
  if (field[at] == '-') ++at;
  const std::size_t point = field.find('.', at);
  if (point == std::string::npos || point == at || field.size() - point - 1 != decimals) return false;
  for (std::size_t i = at; i < field.size(); ++i) {
    if (i != point && (field[i] < '0' || field[i] > '9')) return false;
  }
  return true;
}

// The 12-character field of a value as the report shows it.
std::string ReportField(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%12.3f", value);
  return text;
}

struct Vector3 {
  long double x, y, z;
};
Vector3 operator-(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
long double Dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector3 Cross(Vector3 a, Vector3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
long double Length(Vector3 a) { return std::sqrt(Dot(a, a)); }
double AngleBetween(Vector3 a, Vector3 b) {  // degrees, 0 to 180
  return static_cast<double>(std::atan2(Length(Cross(a, b)), Dot(a, b))) / kDegree;
}
// The unit vector of an azimuth and a zenith in degrees.
Vector3 Direction(double azimuth, double zenith) {
  return {std::sin(zenith * kDegree) * std::cos(azimuth * kDegree),
          std::sin(zenith * kDegree) * std::sin(azimuth * kDegree), std::cos(zenith * kDegree)};
}

// An entered angle between two projected axes as the unsigned angle between
// their images: the fit matches lengths only, so the picture may come out mirrored.
double UnsignedAngle(double degrees) {
  const double a = std::fmod(std::fabs(degrees), 360.0);
  return a > 180.0 ? 360.0 - a : a;
}

// Everything one run leaves behind.
struct WholeRun {
  ProgramRun run;
  std::vector<std::string> report;       // the 12 report lines of clinaxis.txt, without line ends
  double value[12] = {};                 // their values
  std::string reportFile;                // clinaxis.txt as written
  std::vector<std::string> construction; // the lines of clinaxis.dxf
  std::string constructionFile;
  std::string transformed;               // the unit points transformed
};

WholeRun RunPicture(const PictureCase& c) {
  const std::string folder = MakeScratchFolder();
  WriteFileBytes(folder + "/unit_points.dxf", kUnitPoints);
  WholeRun w;
  w.run = RunProgram(folder, Answers(c) + "unit_points.dxf\nunit_points_view.dxf\n");
  w.reportFile = ReadFileBytes(folder + "/clinaxis.txt");
  w.report = SplitCrLf(w.reportFile);
  if (w.report.size() >= 12) {
    w.report.resize(12);
    for (int i = 0; i < 12; ++i) {
      const std::string& line = w.report[static_cast<std::size_t>(i)];
      w.value[i] = line.size() > 55 ? std::atof(line.c_str() + 55) : 0.0;
    }
  }
  w.constructionFile = ReadFileBytes(folder + "/clinaxis.dxf");
  w.construction = SplitCrLf(w.constructionFile);
  w.transformed = ReadFileBytes(folder + "/unit_points_view.dxf");
  std::filesystem::remove_all(folder);  // everything the checks need is read
  return w;
}

// The end points of the eleven LINEs of clinaxis.dxf, read from their value lines.
struct ConstructionLines {
  Vector3 start[12], end[12];  // 1-based, as the entities are numbered
};

ConstructionLines ReadConstructionLines(const std::vector<std::string>& lines) {
  ConstructionLines c{};
  for (int e = 1; e <= 11; ++e) {
    const std::size_t at = 4 + 18 * static_cast<std::size_t>(e - 1);
    auto value = [&](std::size_t line) { return std::strtold(lines[at + line - 1].c_str(), nullptr); };
    c.start[e] = {value(8), value(10), value(12)};
    c.end[e] = {value(14), value(16), value(18)};
  }
  return c;
}

// Sheet x, sheet y and depth of the four unit points, from the point groups of
// the transformed drawing, which must otherwise be the input line for line.
bool ReadSheetPoints(const std::string& transformed, Vector3 points[4], std::string& why) {
  std::vector<std::string> input;
  std::size_t at = 0;
  while (at < kUnitPoints.size()) {
    const std::size_t end = kUnitPoints.find('\n', at);
    input.push_back(kUnitPoints.substr(at, end - at));
    at = end + 1;
  }
  const std::vector<std::string> output = SplitCrLf(transformed);
  if (output.size() != input.size()) {
    why = "the transformed drawing has " + std::to_string(output.size()) + " lines, not " + std::to_string(input.size());
    return false;
  }
  int found = 0;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const bool valueOfPoint = i > 4 && (input[i - 1] == " 10" || input[i - 1] == " 20" || input[i - 1] == " 30");
    if (!valueOfPoint) {
      if (output[i] != input[i]) {
        why = "line " + std::to_string(i + 1) + " '" + output[i] + "' is not the input's '" + input[i] + "'";
        return false;
      }
      continue;
    }
    if (!IsFixed(output[i], 7, 6)) {
      why = "line " + std::to_string(i + 1) + " '" + output[i] + "' is not a number with 6 decimals";
      return false;
    }
    const long double v = std::strtold(output[i].c_str(), nullptr);
    Vector3& p = points[found / 3];
    (found % 3 == 0 ? p.x : found % 3 == 1 ? p.y : p.z) = v;
    ++found;
  }
  if (found != 12) {
    why = "found " + std::to_string(found) + " coordinate lines, not 12";
    return false;
  }
  return true;
}

class AcceptanceTest : public ::testing::TestWithParam<PictureCase> {};

// Console and clinaxis.txt byte for byte around the fitted values, which are
// checked for their layout: labels of 55 characters, values in 12 with 3
// decimals, CR LF, the empty lines where the dialogue puts them.
TEST_P(AcceptanceTest, ConsoleAndReportFileInTheirLayout) {
  const PictureCase& c = GetParam();
  const WholeRun w = RunPicture(c);
  ASSERT_EQ(w.run.status, 0) << w.run.output;

  ASSERT_EQ(w.report.size(), 12u) << w.reportFile;
  std::string reportText;
  for (const std::string& line : w.report) reportText += line + "\r\n";
  reportText += "\r\n";
  EXPECT_EQ(w.reportFile, reportText) << "12 lines, one empty line, nothing more";

  const std::string expectedConsole = kBanner + kPicturePrompts + (c.approximate ? kApproximatePrompts : "") +
                                      "\r\n" + reportText + kFirstDxfPrompt + kSecondDxfPrompt;
  EXPECT_EQ(w.run.output, expectedConsole);

  const double entered[6] = {c.zy, c.zx, 360.0 - c.zy - c.zx, c.lx, c.ly, c.lz};
  for (int i = 0; i < 12; ++i) {
    const std::string& line = w.report[static_cast<std::size_t>(i)];
    ASSERT_EQ(line.size(), 67u) << line;
    EXPECT_EQ(line.substr(0, 55), kReportLabels[i]);
    EXPECT_TRUE(IsFixed(line.substr(55), 12, 3)) << line;
    if (i < 6) {
      EXPECT_EQ(line.substr(55), ReportField(entered[i])) << line;
    }
  }
  for (int i = 6; i < 10; ++i) {
    EXPECT_GE(w.value[i], -360.0) << w.report[static_cast<std::size_t>(i)];
    EXPECT_LE(w.value[i], 360.0) << w.report[static_cast<std::size_t>(i)];
  }
  EXPECT_GT(w.value[10], 0.0);
}

// clinaxis.dxf: 206 lines in the layout of eleven LINEs; the trace triangle
// (entities 1 to 3) on the plane at distance 10 from the origin whose normal
// report lines 7 and 8 give; the normal, the axes and the projection
// direction from the origin to that plane.
TEST_P(AcceptanceTest, ConstructionDrawingHoldsTheTracePlane) {
  const PictureCase& c = GetParam();
  const WholeRun w = RunPicture(c);
  ASSERT_EQ(w.run.status, 0) << w.run.output;
  const std::vector<std::string>& lines = w.construction;
  ASSERT_EQ(lines.size(), 206u);
  ASSERT_EQ(w.constructionFile.substr(w.constructionFile.size() - 5), "EOF\r\n");

  const std::vector<std::string> frame = {"  0", "SECTION", "  2", "ENTITIES"};
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4), frame);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
            (std::vector<std::string>{"  0", "ENDSEC", "  0", "EOF"}));
  const char* const layers[11] = {"2", "2", "2", "1", "1", "1", "3", "1", "4", "4", "4"};
  const char* const colours[11] = {"     0", "     0", "     0", "     1", "     3", "     4",
                                   "     6", "     2", "    20", "    80", "   140"};
  const char* const codes[6] = {" 10", " 20", " 30", " 11", " 21", " 31"};
  for (std::size_t e = 0; e < 11; ++e) {
    const std::size_t at = 4 + 18 * e;
    EXPECT_EQ(lines[at], "  0");
    EXPECT_EQ(lines[at + 1], "LINE");
    EXPECT_EQ(lines[at + 2], "  8");
    EXPECT_EQ(lines[at + 3], layers[e]);
    EXPECT_EQ(lines[at + 4], " 62");
    EXPECT_EQ(lines[at + 5], colours[e]);
    for (std::size_t k = 0; k < 6; ++k) {
      EXPECT_EQ(lines[at + 6 + 2 * k], codes[k]) << "entity " << e + 1;
      EXPECT_TRUE(IsFixed(lines[at + 7 + 2 * k], 16, 11)) << "entity " << e + 1 << ": '" << lines[at + 7 + 2 * k] << "'";
    }
  }

  const ConstructionLines l = ReadConstructionLines(lines);
  const Vector3 o{0, 0, 0}, tx = l.start[1], ty = l.end[1], tz = l.end[2], np = l.end[7], td = l.end[8];
  auto same = [](Vector3 a, Vector3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
  const struct { int e; Vector3 from, to; } meetings[10] = {{1, tx, ty}, {2, ty, tz}, {3, tx, tz}, {4, o, tx},
                                                             {5, o, ty}, {6, o, tz}, {8, o, td}, {9, tx, td},
                                                             {10, ty, td}, {11, tz, td}};
  for (const auto& m : meetings) {
    EXPECT_TRUE(same(l.start[m.e], m.from) && same(l.end[m.e], m.to)) << "entity " << m.e;
  }
  EXPECT_TRUE(same(l.start[7], o));
  // Each axis trace lies on its own axis; an axis parallel to the plane has
  // none, and its lines end at the parallel sentinel.
  const Vector3 sentinel{-999.999L, -999.999L, -999.999L};
  const Vector3 traces[3] = {tx, ty, tz};
  bool parallel[3];
  for (int i = 0; i < 3; ++i) {
    parallel[i] = same(traces[i], sentinel);
    const long double off[3] = {traces[i].x, traces[i].y, traces[i].z};
    EXPECT_TRUE(parallel[i] || (off[(i + 1) % 3] == 0 && off[(i + 2) % 3] == 0)) << "trace of " << "XYZ"[i];
  }

  // The plane of the trace triangle, oriented away from the origin (with an
  // axis parallel to it, the plane through the end of the normal across it).
  // The values have 11 decimals, so its distance from the origin is 10 to
  // about 1e-10 relative; the reported normal has 3 decimals in each angle,
  // which turns it by at most 0.0005 * sqrt(2) degrees.
  Vector3 n = parallel[0] || parallel[1] || parallel[2] ? np : Cross(ty - tx, tz - tx);
  const long double size = Length(n);
  n = {n.x / size, n.y / size, n.z / size};
  if (Dot(n, np) < 0) n = {-n.x, -n.y, -n.z};
  for (int i = 0; i < 3; ++i) {
    const long double along[3] = {n.x, n.y, n.z};
    if (parallel[i]) {
      EXPECT_LT(std::fabs(along[i]), 1e-7L) << "XYZ"[i] << " has no trace, so it runs parallel to the plane";
    } else {
      EXPECT_NEAR(static_cast<double>(Dot(n, traces[i])), 10.0, 1e-8) << "trace of " << "XYZ"[i];
    }
  }
  EXPECT_NEAR(static_cast<double>(Dot(n, np)), 10.0, 1e-8) << "the normal ends on the plane";
  EXPECT_NEAR(static_cast<double>(Length(np)), 10.0, 1e-9) << "the normal has length 10";
  EXPECT_NEAR(static_cast<double>(Dot(n, td)), 10.0, 1e-8 * std::max(1.0L, Length(td)))
      << "the trace of the projection direction lies on the plane";
  const double normalTolerance = 0.00075;
  EXPECT_LT(AngleBetween(n, Direction(w.value[6], w.value[7])), normalTolerance)
      << "the plane's normal is the one of report lines 7 and 8";
  const double directionOff = AngleBetween(td, Direction(w.value[8], w.value[9]));
  EXPECT_LT(std::min(directionOff, 180.0 - directionOff), normalTolerance)
      << "the projection direction of report lines 9 and 10 meets the plane at the trace TD";
}

// The transformed unit points show the entered picture: the projected Z axis
// along +y, the entered lengths and the entered angles (up to a mirror image).
// The drawing is shifted as a whole, so only differences from the origin's
// image count.
TEST_P(AcceptanceTest, TransformedUnitPointsReproduceThePicture) {
  const PictureCase& c = GetParam();
  const WholeRun w = RunPicture(c);
  ASSERT_EQ(w.run.status, 0) << w.run.output;
  Vector3 sheet[4];
  std::string why;
  ASSERT_TRUE(ReadSheetPoints(w.transformed, sheet, why)) << why;

  const Vector3 x = sheet[1] - sheet[0], y = sheet[2] - sheet[0], z = sheet[3] - sheet[0];
  const Vector3 flat[3] = {{x.x, x.y, 0}, {y.x, y.y, 0}, {z.x, z.y, 0}};
  EXPECT_LE(std::fabs(static_cast<double>(z.x)), 1.0000001e-6) << "the projected Z axis is vertical";
  EXPECT_GT(z.y, 0) << "the projected Z axis points up the sheet";

  const double entered[3] = {c.lx, c.ly, c.lz};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(static_cast<double>(Length(flat[i])), entered[i], c.lengthTolerance) << "length of axis " << "XYZ"[i];
  }
  EXPECT_NEAR(AngleBetween(flat[2], flat[1]), UnsignedAngle(c.zy), c.angleTolerance) << "angle ZY";
  EXPECT_NEAR(AngleBetween(flat[2], flat[0]), UnsignedAngle(c.zx), c.angleTolerance) << "angle ZX";
  EXPECT_NEAR(AngleBetween(flat[0], flat[1]), UnsignedAngle(360.0 - c.zy - c.zx), c.angleTolerance)
      << "angle XY: X and Y on the sides of Z that the entered angles give";
  EXPECT_EQ(sheet[0].z, 0) << "the origin has depth 0";
}

// The report describes the configuration the sheet was drawn with: a parallel
// projection along the direction of lines 9 and 10 onto the plane of lines 7
// and 8, at the scale of line 11, gives the same images of the unit vectors
// (up to a turn or a mirror of the sheet), the depths along that direction,
// and the shift of the whole drawing, 10 * scale / |tan| of line 12.
TEST_P(AcceptanceTest, ReportDescribesTheSheet) {
  const PictureCase& c = GetParam();
  const WholeRun w = RunPicture(c);
  ASSERT_EQ(w.run.status, 0) << w.run.output;
  Vector3 sheet[4];
  std::string why;
  ASSERT_TRUE(ReadSheetPoints(w.transformed, sheet, why)) << why;

  const Vector3 n = Direction(w.value[6], w.value[7]), u = Direction(w.value[8], w.value[9]);
  const Vector3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  Vector3 image[3], drawn[3];
  for (int i = 0; i < 3; ++i) {
    const long double along = Dot(n, axes[i]) / Dot(n, u);
    image[i] = {axes[i].x - along * u.x, axes[i].y - along * u.y, axes[i].z - along * u.z};
    const Vector3 d = sheet[i + 1] - sheet[0];
    drawn[i] = {d.x, d.y, 0};
  }
  // The scale from the drawing, checked against line 11 (3 decimals); the
  // shape with it. The angles of lines 7 to 10 are rounded to 0.0005 degrees
  // (9e-6 radians), which the projection magnifies by about 1/sin of the angle
  // of line 12 (at most 2 here); with the residue of the fit the products of
  // the images agree to 3e-5 in the runs measured, checked to 1e-4.
  const double scale = static_cast<double>(Length(drawn[2]) / Length(image[2]));
  EXPECT_NEAR(1.0 / scale, w.value[10], 0.0005 + 1e-5) << "line 11 is the reciprocal of the drawing's scale";
  for (int i = 0; i < 3; ++i) {
    for (int j = i; j < 3; ++j) {
      EXPECT_NEAR(static_cast<double>(Dot(drawn[i], drawn[j])), scale * scale * static_cast<double>(Dot(image[i], image[j])),
                  1e-4)
          << "axes " << "XYZ"[i] << " and " << "XYZ"[j];
    }
  }
  // Depth: the distance from the plane through the origin across the
  // projection direction, whose angles are rounded: 8e-6 off in the runs
  // measured, checked to 2e-5.
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(static_cast<double>(sheet[i + 1].z), std::fabs(static_cast<double>(Dot(u, axes[i]))), 2e-5)
        << "depth of the unit point on " << "XYZ"[i];
  }
  // Shift: bounded by the values that the 3 decimals of lines 11 and 12 allow.
  double low = 1e300, high = 0;
  for (const double coefficient : {w.value[10] - 0.0005, w.value[10] + 0.0005}) {
    for (const double beta : {w.value[11] - 0.0005, w.value[11] + 0.0005}) {
      const double shift = 10.0 / coefficient / std::fabs(std::tan(beta * kDegree));
      low = std::min(low, shift);
      high = std::max(high, shift);
    }
  }
  const double shift = std::hypot(static_cast<double>(sheet[0].x), static_cast<double>(sheet[0].y));
  EXPECT_GE(shift, low - 1e-6);
  EXPECT_LE(shift, high + 1e-6);
}

// The measured worst differences of each case, as "length; angle in degrees",
// are in the comment above it.
const PictureCase kPictures[] = {
    // 5.2e-7; 1.7e-5
    {"Isometric", 120, 120, 1, 1, 1, false, {}, 2e-6, 2e-4},
    // DIN dimetric: X 7.18 and Y 41.41 degrees from the horizontal, Y halved. 6.2e-7; 4.0e-5
    {"Dimetric", 131.41, 97.18, 1, 0.5, 1, false, {}, 2e-6, 3e-4},
    // 7.8e-7; 5.1e-5
    {"Trimetric", 120, 110, 0.9, 0.8, 0.7, false, {}, 2e-6, 3e-4},
    // Its fit lies on a vertical plane, which the sheet transform lays down
    // mirrored; the exact configuration's plane runs parallel to Y, which has
    // no trace. 3.1e-7; 0
    {"Cavalier", 135, 90, 1, 1, 1, false, {}, 2e-6, 3e-4},
    // 7.0e-6; 9.3e-3
    {"CabinetLike", 135, 90, 1, 1, 0.5, false, {}, 2e-5, 1.5e-2},
    // 1.0e-5; 8.8e-3
    {"ApproximateAnglesGiven", 135, 90, 1, 1, 0.5, true, {40, 50, 30, 60}, 3e-5, 1.5e-2},
    // Fitted angles beyond the closed range -360..360, brought back by whole turns.
    // 5.2e-7; 1.7e-5
    {"NormalisedOneTurn", 120, 120, 1, 1, 1, true, {585, -415, 405, -300}, 2e-6, 2e-4},
    // 5.2e-7; 1.7e-5
    {"NormalisedTwoTurns", 120, 120, 1, 1, 1, true, {760, 770, 750, 780}, 2e-6, 2e-4},
    // 5.0e-6; 5.6e-3
    {"NormalisedNegative", 135, 90, 1, 1, 0.5, true, {-680, -670, -690, -660}, 1.5e-5, 1e-2},
};

INSTANTIATE_TEST_SUITE_P(Pictures, AcceptanceTest, ::testing::ValuesIn(kPictures),
                         [](const ::testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

// The approximate angles brought into -360..360 by the report's rule: whole
// turns off one at a time, the range closed.
double BringIntoRange(double degrees) {
  while (degrees > 360.0 || degrees < -360.0) {
    if (degrees > 360.0) degrees -= 360.0;
    if (degrees < -360.0) degrees += 360.0;
  }
  return degrees;
}

class NormalisationTest : public ::testing::TestWithParam<PictureCase> {};

// Starting whole turns away gives the same configuration; the report must show
// it with the same angles as a run started in range. The two searches round
// differently (sines of other arguments), so the values differ a little: by
// at most 0.012 degrees in the runs measured. Whole turns taken off one at a
// time towards the closed range keep the sign of an angle, and the fit moves
// these starts by less than 20 degrees, far less than their distance from 0:
// each reported angle has the sign of its start (a value in range, such as
// -300, stays as it is).
TEST_P(NormalisationTest, ReportsTheAnglesOfARunStartedInRange) {
  PictureCase inRange = GetParam();
  for (double& a : inRange.start) a = BringIntoRange(a);
  const WholeRun far = RunPicture(GetParam());
  const WholeRun near = RunPicture(inRange);
  ASSERT_EQ(far.run.status, 0) << far.run.output;
  ASSERT_EQ(near.run.status, 0) << near.run.output;
  for (int i = 6; i < 12; ++i) {
    EXPECT_NEAR(far.value[i], near.value[i], 0.02)
        << far.report[static_cast<std::size_t>(i)] << "\n" << near.report[static_cast<std::size_t>(i)];
  }
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(far.value[6 + k] < 0, GetParam().start[k] < 0) << far.report[static_cast<std::size_t>(6 + k)];
    EXPECT_EQ(near.value[6 + k] < 0, inRange.start[k] < 0) << near.report[static_cast<std::size_t>(6 + k)];
  }
}

std::vector<PictureCase> StartsOutOfRange() {
  std::vector<PictureCase> cases;
  for (const PictureCase& c : kPictures) {
    if (c.approximate && std::any_of(c.start, c.start + 4, [](double a) { return std::fabs(a) > 360.0; })) {
      cases.push_back(c);
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Pictures, NormalisationTest, ::testing::ValuesIn(StartsOutOfRange()),
                         [](const ::testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

// What the transformation does with drawings made by other programs, as a
// user meets it (the isometric picture; any other would do).
const std::string kIsometric = "120\n120\n1\n1\n1\nN\n";

std::string Fixture(const std::string& name) { return std::string(CLINAXIS_SOURCE_DIR) + "/tests/fixtures/dxf/" + name; }

struct RealDrawingCase {
  const char* file;
  std::string summary;  // on standard error
};

// Real drawings whose codes have no blanks, or whose vertices are 2-D, end
// normally with their points transformed; the summary goes to standard error
// and standard output shows the dialogue alone.
TEST(UsersFiles, DrawingsInAnyPaddingWith2DPointsAreTransformedAndSummed) {
  const RealDrawingCase cases[] = {
      {"librecad_t6_unpadded.dxf",
       "Punti trasformati: 1 (3-D: 0, 2-D: 1)\r\n"
       "Attenzione: 1 oggetto CIRCLE, ARC, TEXT o simile mantiene raggio, altezza e angolo: la vista non lo "
       "scorcia; con --shapes e' disegnato come lo mostra la vista\r\n"},
      {"openscad_lwpolyline.dxf", "Punti trasformati: 29 (3-D: 20, 2-D: 9)\r\n"},
  };
  const std::string folder = MakeScratchFolder();
  const ProgramRun plain = RunProgram(folder, kIsometric + "\n");
  for (const RealDrawingCase& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string input = Fixture(c.file);
    const ProgramRun run = RunProgram(folder, kIsometric + input + "\nview.dxf\n");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.errors, c.summary);
    EXPECT_EQ(run.output, plain.output + kSecondDxfPrompt);
    const std::vector<std::string> in = SplitLines(ReadFileBytes(input));
    const std::vector<std::string> out = SplitCrLf(ReadFileBytes(folder + "/view.dxf"));
    ASSERT_EQ(out.size(), in.size());
    EXPECT_NE(out, in);
  }
  EXPECT_EQ(plain.errors, "") << "no transformation, no summary";
  std::filesystem::remove_all(folder);
}

// An entity of a written drawing: its type and its pairs, as numbers where they are.
struct WrittenEntity {
  std::string type;
  std::vector<std::pair<int, std::string>> pairs;
  double Value(int code) const {
    for (const auto& [c, v] : pairs) {
      if (c == code) return std::strtod(v.c_str(), nullptr);
    }
    return 0.0;
  }
};

std::vector<WrittenEntity> EntitiesOfLines(const std::vector<std::string>& lines) {
  std::vector<WrittenEntity> entities;
  std::size_t i = static_cast<std::size_t>(std::find(lines.begin(), lines.end(), "ENTITIES") - lines.begin()) + 1;
  for (; i + 1 < lines.size(); i += 2) {
    const int code = std::atoi(lines[i].c_str());
    if (code == 0 && lines[i + 1] == "ENDSEC") break;
    if (code == 0) {
      entities.push_back({lines[i + 1], {}});
    } else if (!entities.empty()) {
      entities.back().pairs.emplace_back(code, lines[i + 1]);
    }
  }
  return entities;
}

// With --shapes the circle of aw13 (two half ARCs about (0, 10) of radius 5,
// touched at (0, 5) by a LINE from the origin) becomes two ELLIPSE arcs, and
// the LINE's end, moved by the point rule, still lies on the ellipse: the
// picture of the new user, under a picture that shears the drawing's plane.
TEST(UsersFiles, WithShapesTheCircleThatALineTouchesBecomesTheEllipseItTouches) {
  const std::string folder = MakeScratchFolder();
  const ProgramRun run = RunProgramWithArguments(
      folder, {"--shapes"}, "131.41\n97.18\n1\n0.5\n1\nN\n" + Fixture("librecad_air_water_aw13.dxf") + "\nview.dxf\n");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.errors,
            "Punti trasformati uno per uno (LINE, POINT, 3DFACE e simili): 2 (3-D: 0, 2-D: 2)\r\n"
            "Oggetti disegnati come li mostra la vista: 4 (2 ARC, 2 LWPOLYLINE)\r\n");
  const std::vector<WrittenEntity> entities = EntitiesOfLines(SplitCrLf(ReadFileBytes(folder + "/view.dxf")));
  std::vector<WrittenEntity> ellipses, lines;
  double low[2] = {1e300, 1e300}, high[2] = {-1e300, -1e300};  // the drawing's box on the sheet
  for (const WrittenEntity& e : entities) {
    if (e.type == "ELLIPSE") ellipses.push_back(e);
    if (e.type == "LINE") lines.push_back(e);
    EXPECT_NE(e.type, "ARC");
    EXPECT_NE(e.type, "CIRCLE");
    for (const auto& [code, value] : e.pairs) {
      if (e.type != "ELLIPSE" && (code == 10 || code == 11 || code == 20 || code == 21)) {
        const int axis = code / 10 - 1;
        const double v = std::strtod(value.c_str(), nullptr);
        low[axis] = std::min(low[axis], v);
        high[axis] = std::max(high[axis], v);
      }
    }
  }
  ASSERT_EQ(ellipses.size(), 2u);
  ASSERT_EQ(lines.size(), 1u);
  const double size = std::hypot(high[0] - low[0], high[1] - low[1]);
  // Which end of the LINE is the image of (0, 5) is for the ellipse to say: the one nearer to it.
  const WrittenEntity& line = lines[0];
  const double ends[2][2] = {{line.Value(10), line.Value(20)}, {line.Value(11), line.Value(21)}};
  double nearest = 1e300;
  for (const WrittenEntity& e : ellipses) {
    // centre + cos t M + sin t N, N = ratio times M turned a quarter counter-clockwise.
    const double cx = e.Value(10), cy = e.Value(20), mx = e.Value(11), my = e.Value(21), ratio = e.Value(40);
    const double nx = -ratio * my, ny = ratio * mx;
    const double det = mx * ny - my * nx;
    for (const auto& end : ends) {
      const double dx = end[0] - cx, dy = end[1] - cy;
      const double a = (dx * ny - dy * nx) / det, b = (mx * dy - my * dx) / det;
      const double t = std::atan2(b, a);
      // The distance to the point of the ellipse at the end's own parameter bounds its distance to the ellipse.
      const double qx = cx + std::cos(t) * mx + std::sin(t) * nx, qy = cy + std::cos(t) * my + std::sin(t) * ny;
      nearest = std::min(nearest, std::hypot(end[0] - qx, end[1] - qy));
    }
  }
  EXPECT_LE(nearest, 1e-6 * size) << "the drawing is " << size << " across";
  std::filesystem::remove_all(folder);
}

// Geometry in block definitions, before the entities section, stays as it is;
// the insertion points and the lines of the entities section are transformed.
TEST(UsersFiles, BlockDefinitionsStayAsTheyAre) {
  const std::string folder = MakeScratchFolder();
  const std::string inputName = Fixture("openscad_transform-insert.dxf");
  const ProgramRun run = RunProgram(folder, kIsometric + inputName + "\nview.dxf\n");
  ASSERT_EQ(run.status, 0) << run.output;
  const std::vector<std::string> input = SplitLines(ReadFileBytes(inputName));
  const std::vector<std::string> output = SplitCrLf(ReadFileBytes(folder + "/view.dxf"));
  ASSERT_EQ(output.size(), input.size());
  const std::size_t entities = static_cast<std::size_t>(std::find(input.begin(), input.end(), "ENTITIES") - input.begin());
  ASSERT_LT(entities, input.size());
  EXPECT_TRUE(std::equal(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(entities) + 1, output.begin()))
      << "the header, the tables and the blocks are copied line for line";
  int changed = 0;
  for (std::size_t i = entities + 1; i < input.size(); ++i) changed += output[i] != input[i] ? 1 : 0;
  EXPECT_GT(changed, 0) << "points of the entities section are transformed";
  std::filesystem::remove_all(folder);
}

}  // namespace
