// The transformation of a DXF file, on small inputs made here.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../support/drawing_test_support.h"

namespace {

using namespace drawing_test;

// The sheet values of the point (1, 0, 0) in the orthogonal configuration.
const char* const kX = "-0.565685";
const char* const kY = "-0.400000";
const char* const kDepth = "0.500000";

// The orthogonal configuration with its construction drawing, in a private folder.
class DxfTransform : public TransformFixture {
 protected:
  DxfTransform() : TransformFixture(kOrthogonal) {}

  // For a death test: the run, ended by a signal if it writes more than 1 MB
  // or takes more than 30 s; exit status 0 when it returns.
  [[noreturn]] void RunWithinLimits(const std::string& inputName, const std::string& outputName) {
    const rlimit limit{1 << 20, 1 << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    alarm(30);
    Run(inputName, outputName);
    std::exit(0);
  }

  std::string Transform(const std::string& inputBytes) {
    WriteBytes("in.dxf", inputBytes);
    Run("in.dxf", "out.dxf");
    return ReadBytes("out.dxf");
  }
};

struct LineEndCase {
  const char* name;
  const char* end;
  bool lastLineEnded;
};

TEST_F(DxfTransform, MinimalPointBecomesItsSheetPositionAndDepthWhateverTheLineEnds) {
  const std::vector<std::string> point = {"  0", "POINT", "  8", "0", " 10", "1.0", " 20", "0.0", " 30", "0.0"};
  const std::vector<std::string> input = EntitiesLines(point);
  ASSERT_EQ(input.size(), 18u);
  std::vector<std::string> expected = input;
  expected[9] = kX;
  expected[11] = kY;
  expected[13] = kDepth;

  const LineEndCase cases[] = {{"CR LF", "\r\n", true}, {"LF", "\n", true}, {"no end on the last line", "\n", false}};
  for (const LineEndCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes;
    for (const std::string& line : input) bytes += line + c.end;
    if (!c.lastLineEnded) bytes.resize(bytes.size() - std::string(c.end).size());
    EXPECT_EQ(Transform(bytes), JoinCrLf(expected));
  }
}

// A point the transformation must find: the index of its x value line in the
// case's lines, and its space coordinates.
struct PointAt {
  std::size_t xLine;
  Point3 p;
  bool threeD;
};

struct RulesCase {
  const char* name;
  std::vector<std::string> body;  // after the "ENTITIES" line
  std::vector<PointAt> points;
  bool tail;   // the drawing ends with ENDSEC and EOF
  bool ended;  // the file ends inside a point
};

// Every case against the sheet view computed here: the value lines of each
// point hold its view, every other line is the input's, in the same order.
TEST_F(DxfTransform, PointsAreFoundAmongThePairsInAnyPaddingIn3DAnd2D) {
  const RulesCase cases[] = {
      {"unpadded 3-D point",
       {"0", "POINT", "8", "0", "10", "1.0", "20", "2.0", "30", "3.0"}, {{5, {1, 2, 3}, true}}, true, false},
      {"padded 3-D point", {"  0", "POINT", " 10", "1.0", " 20", "2.0", " 30", "3.0"}, {{3, {1, 2, 3}, true}}, true,
       false},
      {"mixed padding and leading zeros",
       {"0", "LINE", "10 ", "1", "  20", "2", "030", "3", "11", "4", " 21", "5", "31  ", "6"},
       {{3, {1, 2, 3}, true}, {9, {4, 5, 6}, true}}, true, false},
      {"LWPOLYLINE vertices",
       {"  0", "LWPOLYLINE", " 90", "3", " 10", "1", " 20", "2", " 10", "3", " 20", "4", " 10", "5", " 20", "6"},
       {{5, {1, 2, 0}, false}, {9, {3, 4, 0}, false}, {13, {5, 6, 0}, false}}, true, false},
      {"HATCH elevation point and boundary",
       {"  0", "HATCH", " 10", "0", " 20", "0", " 30", "0.5", " 91", "1", " 92", "2", " 72", "0", " 73",
        "1", " 93", "2", " 10", "1", " 20", "2", " 10", "3", " 20", "4", " 97", "0"},
       {{3, {0, 0, 0.5L}, true}, {19, {1, 2, 0}, false}, {23, {3, 4, 0}, false}}, true, false},
      {"a text value \" 10\" is no code",
       {"  0", "TEXT", " 10", "1", " 20", "2", " 30", "3", "  1", " 10", "  0", "POINT", " 10", "4", " 20", "5",
        " 30", "6"},
       {{3, {1, 2, 3}, true}, {13, {4, 5, 6}, true}}, true, false},
      {"a code 10 before a pair other than 20",
       {"10", "1", "10", "2", "20", "3", "  0", "CIRCLE", " 10", "5", " 40", "2.5", " 50", "7"},
       {{3, {2, 3, 0}, false}}, true, false},
      {"codes 17, 27, 37; 18; 11 with 22; 10 with 31",
       {" 17", "1", " 27", "2", " 37", "3", " 18", "4", " 28", "5", " 38", "6", " 11", "7", " 22", "8", " 10", "9",
        " 20", "10", " 31", "11"},
       {{1, {1, 2, 3}, true}, {17, {9, 10, 0}, false}}, true, false},
      {"blanks before a value and text after it",
       {" 10", "  \t1.5 abc", " 20", "-2.5e1\tz", " 30", "+.5"}, {{1, {1.5L, -25, 0.5L}, true}}, true, false},
      {"the file ends after x", {"  0", "POINT", " 10", "1.0"}, {}, false, true},
      {"the file ends after the y code", {"  0", "POINT", " 10", "1.0", " 20"}, {}, false, true},
      {"the file ends after y", {"  0", "POINT", " 10", "1.0", " 20", "2.0"}, {{3, {1, 2, 0}, false}}, false, true},
      {"the file ends after the z code",
       {"  0", "POINT", " 10", "1.0", " 20", "2.0", " 30"}, {{3, {1, 2, 0}, false}}, false, true},
      {"the file ends at a code 10", {"  0", "POINT", " 10"}, {}, false, true},
  };
  const ParallelView view = MakeParallelView(kOrthogonal);
  for (const RulesCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> input = Concat(kEntitiesHead, c.body);
    if (c.tail) input = Concat(input, kEntitiesTail);
    const std::vector<std::string> output = SplitLines(Transform(JoinLf(input)));
    ASSERT_EQ(output.size(), input.size());

    std::vector<bool> value(input.size(), false);
    for (const PointAt& point : c.points) {
      const std::size_t x = kEntitiesHead.size() + point.xLine;
      const SheetPoint expected = ViewOnSheet(view, point.p, 10.0L);
      const Real wanted[] = {expected.x, expected.y, expected.depth};
      for (int k = 0; k < (point.threeD ? 3 : 2); ++k) {
        const std::size_t at = x + 2 * static_cast<std::size_t>(k);
        value[at] = true;
        EXPECT_TRUE(IsFixedText(output[at], 6)) << output[at];
        EXPECT_NEAR(std::strtod(output[at].c_str(), nullptr), static_cast<double>(wanted[k]), 2e-6)
            << "line " << at + 1 << ", coordinate " << k;
      }
    }
    for (std::size_t i = 0; i < input.size(); ++i) {
      if (!value[i]) {
        EXPECT_EQ(output[i], input[i]) << "line " << i + 1;
      }
    }

    const PointSummary& summary = work_->points.summary;
    long long threeD = 0;
    for (const PointAt& point : c.points) threeD += point.threeD ? 1 : 0;
    EXPECT_EQ(summary.points3D, threeD);
    EXPECT_EQ(summary.points2D, static_cast<long long>(c.points.size()) - threeD);
    EXPECT_EQ(summary.endedInsidePoint, c.ended);
    EXPECT_FALSE(summary.noEntitiesLine);
  }
}

TEST_F(DxfTransform, PointsBeforeTheEntitiesLineStayAndPointsAfterTheEntitiesSectionMove) {
  const std::vector<std::string> group = {" 10", "1.0", " 20", "0.0", " 30", "0.0"};
  const std::vector<std::string> moved = {" 10", kX, " 20", kY, " 30", kDepth};
  // Lines that only look like the end of the header do not end it.
  const std::vector<std::string> header = Concat(
      Concat({"  0", "SECTION", "  2", "HEADER", "  9", "$INSBASE"}, group),
      Concat({"  0", "ENDSEC", "  0", "SECTION", "  2", "entities", "  2", " ENTITIES", "  2", "ENTITIES "}, group));
  const std::vector<std::string> entities = Concat({"  0", "SECTION", "  2", "ENTITIES", "  0", "POINT"}, group);
  const std::vector<std::string> objects = {"  0", "ENDSEC", "  0", "SECTION", "  2", "OBJECTS", "  0", "LAYOUT"};
  const std::vector<std::string> input =
      Concat(Concat(Concat(Concat(header, entities), objects), group), kEntitiesTail);
  const std::vector<std::string> expected = Concat(
      Concat(Concat(Concat(header, Concat({"  0", "SECTION", "  2", "ENTITIES", "  0", "POINT"}, moved)), objects),
             moved),
      kEntitiesTail);
  EXPECT_EQ(Transform(JoinLf(input)), JoinCrLf(expected));
}

TEST_F(DxfTransform, OtherLinesAreCopiedByteForByte) {
  const std::string longLine(600000, 'x');  // longer than a channel buffer
  const std::vector<std::string> input =
      EntitiesLines({"999", "\tTab, accents \xE9\xE8 and \xFF bytes  ", "", "   ", longLine, "  1", "12,5 is text here"});
  EXPECT_EQ(Transform(JoinLf(input)), JoinCrLf(input));
}

TEST_F(DxfTransform, EmptyOutputNameWritesTheLinesToStandardOutput) {
  const std::vector<std::string> point = {"  0", "POINT", " 10", "1.0", " 20", "0.0", " 30", "0.0"};
  const std::vector<std::string> input = EntitiesLines(point);
  WriteBytes("in.dxf", JoinLf(input));
  std::vector<std::string> expected = input;
  expected[7] = kX;
  expected[9] = kY;
  expected[11] = kDepth;

  fflush(stdout);
  const int saved = dup(1);
  const int captured = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(saved, 0);
  ASSERT_GE(captured, 0);
  dup2(captured, 1);
  close(captured);
  Run("in.dxf", "");
  dup2(saved, 1);
  close(saved);

  EXPECT_EQ(ReadBytes("stdout.txt"), JoinCrLf(expected));
  EXPECT_FALSE(std::filesystem::exists("out.dxf"));
}

using DxfTransformDeathTest = DxfTransform;

struct CopyCase {
  const char* name;
  std::string input;
  std::string output;
};

TEST_F(DxfTransformDeathTest, AnInputWithoutEntitiesLineIsCopiedToItsEndAndNoFurther) {
  const std::vector<std::string> header = {"  0", "SECTION", "  2", "HEADER", " 10", "1.0", " 20", "0.0", " 30", "0.0",
                                           "  0", "ENDSEC",  "  0", "EOF"};
  std::string unended = JoinLf(header);
  unended.pop_back();
  const CopyCase cases[] = {
      {"a header alone", JoinLf(header), JoinCrLf(header)},
      {"its last line without a line end", unended, JoinCrLf(header)},
      {"an empty file", "", ""},
      {"one empty line", "\n", "\r\n"},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes("in.dxf", c.input);
    // A copy that went on past the end would write empty lines for ever:
    // run it where a file size limit and an alarm end it.
    ASSERT_EXIT(RunWithinLimits("in.dxf", "out.dxf"), testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadBytes("out.dxf"), c.output);
  }
}

// Lines longer than a code line or a held value line: a long line where a
// code is looked for is no code and is copied whole; a long x line is read as
// the x, its number streamed.
TEST_F(DxfTransform, LongLinesNearAPointAreCopiedWholeOrReadAsItsX) {
  const std::string longX = "1." + std::string(kHeldValueLineLimit + 10, '0');
  const std::string longCode = "20" + std::string(kGroupCodeLineLimit, ' ');
  const std::string longText(3 * kChannelBufferSize, 'x');  // also longer than a channel buffer
  const ParallelView view = MakeParallelView(kOrthogonal);
  const SheetPoint twoD = ViewOnSheet(view, {1, 2, 0}, 10.0L);

  // A long code line after the x: no point; every line as it was.
  const std::vector<std::string> noPoint = EntitiesLines({" 10", "1", longCode, "5", "  0", "LINE"});
  EXPECT_TRUE(Transform(JoinLf(noPoint)) == JoinCrLf(noPoint));
  EXPECT_EQ(work_->points.summary.points2D + work_->points.summary.points3D, 0);

  // A long line after y: a 2-D point, then that line and its value as they were.
  const std::vector<std::string> afterY = EntitiesLines({" 10", "1", " 20", "2", longText, "v"});
  std::vector<std::string> out = SplitLines(Transform(JoinLf(afterY)));
  ASSERT_EQ(out.size(), afterY.size());
  EXPECT_NEAR(std::strtod(out[5].c_str(), nullptr), static_cast<double>(twoD.x), 2e-6);
  EXPECT_NEAR(std::strtod(out[7].c_str(), nullptr), static_cast<double>(twoD.y), 2e-6);
  EXPECT_TRUE(out[8] == longText);
  EXPECT_EQ(out[9], "v");
  EXPECT_EQ(work_->points.summary.points2D, 1);

  // An x line longer than is held: read as the x of the point, 1.
  const std::vector<std::string> point = EntitiesLines({" 10", longX, " 20", "2"});
  out = SplitLines(Transform(JoinLf(point)));
  ASSERT_EQ(out.size(), point.size());
  EXPECT_NEAR(std::strtod(out[5].c_str(), nullptr), static_cast<double>(twoD.x), 2e-6);
  EXPECT_NEAR(std::strtod(out[7].c_str(), nullptr), static_cast<double>(twoD.y), 2e-6);
}

TEST_F(DxfTransformDeathTest, AnXLineTooLongToHoldWithoutItsPointStopsWith12) {
  const std::string longX = "1." + std::string(kHeldValueLineLimit + 10, '0');
  const std::string bytes = JoinLf(EntitiesLines({"  0", "POINT", " 10", longX, " 40", "2"}));
  WriteBytes("in.dxf", bytes);
  EXPECT_EXIT(Run("in.dxf", "out.dxf"), testing::ExitedWithCode(12), "non e' la x di un punto");
  EXPECT_EQ(ReadBytes("out.dxf"), JoinCrLf(Concat(kEntitiesHead, {"  0", "POINT", " 10"})));
}

struct StopCase {
  const char* name;
  std::vector<std::string> body;  // after the "ENTITIES" line, before ENDSEC
  std::size_t written;            // lines of the body on disk at the stop
};

// A point's first code line is written before its values are read; a value
// line without a number stops the run, and nothing more of the point is written.
TEST_F(DxfTransformDeathTest, AValueLineOfAPointWithoutANumberStopsWith106AfterTheLinesBeforeIt) {
  const StopCase cases[] = {
      {"an empty x line", {"  0", "POINT", " 10", "", " 20", "0", " 30", "0"}, 3},
      {"blanks and a tab only", {"  0", "POINT", " 10", "1", " 20", "  \t ", " 30", "0"}, 3},
      {"a comma", {"  0", "POINT", " 10", "1,5", " 20", "0.0"}, 3},
      {"text after the digits", {"  0", "POINT", " 10", "1", " 20", "2", " 30", "1.5abc"}, 3},
      {"an empty y line of a 2-D point", {"  0", "LWPOLYLINE", " 10", "1", " 20", "", "  0", "LINE"}, 3},
      {"an empty z line after a point", {" 10", "1", " 20", "2", "  0", "POINT", " 10", "1", " 20", "2", " 30", ""}, 7},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = JoinLf(EntitiesLines(c.body));
    WriteBytes("in.dxf", bytes);
    EXPECT_EXIT(Run("in.dxf", "out.dxf"), testing::ExitedWithCode(106), "");
    const std::vector<std::string> out = SplitLines(ReadBytes("out.dxf"));
    ASSERT_EQ(out.size(), kEntitiesHead.size() + c.written);
    const long head = static_cast<long>(kEntitiesHead.size());
    EXPECT_EQ(std::vector<std::string>(out.begin(), out.begin() + head), kEntitiesHead);
    for (std::size_t i = 0; i < c.written; ++i) {
      // The 2-D point before the stop in the last case is transformed; every other line is the input's.
      if (!IsFixedText(out[kEntitiesHead.size() + i], 6)) {
        EXPECT_EQ(out[kEntitiesHead.size() + i], c.body[i]) << "line " << i;
      }
    }
    EXPECT_EQ(out.back(), " 10");
    EXPECT_EQ(ReadBytes("in.dxf"), bytes);
  }
}

struct SummaryCase {
  const char* name;
  std::string bytes;
  PointSummary summary;
};

TEST_F(DxfTransform, TheSummaryCountsThePointsAndTellsWhatTheUserMustKnow) {
  const std::vector<std::string> insertAndSizes = {
      "  0", "INSERT", "  2", "HOUSE", " 10", "1", " 20", "2", " 30", "3", "  0", "CIRCLE", " 10", "0", " 20", "0",
      " 30", "0", " 40", "2", "0", "TEXT", "10", "1", "20", "1", "40", "0.5", "  1", "INSERT", "  0", "ARC",
      " 10", "0", " 20", "0", " 40", "1", "  0", "MTEXT", "  1", "CIRCLE", "  0", "LINE", " 10", "0", " 20", "0",
      " 30", "0", " 11", "1", " 21", "1", " 31", "1"};
  const SummaryCase cases[] = {
      {"no ENTITIES line",
       JoinLf({"  0", "SECTION", "  2", "HEADER", " 10", "1", " 20", "2", " 30", "3", "  0", "EOF"}),
       {0, 0, 0, 0, true, false, false}},
      {"a binary drawing", std::string("AutoCAD Binary DXF\r\n\x1a") + std::string(3, '\0') + "SECTION" + '\0' + "ENTITIES",
       {0, 0, 0, 0, true, false, true}},
      {"an INSERT and entities of their own size", JoinLf(EntitiesLines(insertAndSizes)),
       {4, 2, 1, 4, false, false, false}},
  };
  for (const SummaryCase& c : cases) {
    SCOPED_TRACE(c.name);
    Transform(c.bytes);
    const PointSummary& s = work_->points.summary;
    EXPECT_EQ(s.points3D, c.summary.points3D);
    EXPECT_EQ(s.points2D, c.summary.points2D);
    EXPECT_EQ(s.inserts, c.summary.inserts);
    EXPECT_EQ(s.unscaledEntities, c.summary.unscaledEntities);
    EXPECT_EQ(s.noEntitiesLine, c.summary.noEntitiesLine);
    EXPECT_EQ(s.endedInsidePoint, c.summary.endedInsidePoint);
    EXPECT_EQ(s.binary, c.summary.binary);
  }
}

struct SummaryTextCase {
  const char* name;
  PointSummary summary;
  std::string text;
};

TEST(DxfSummaryLines, PointsFirstThenOneLineForEachWarning) {
  const SummaryTextCase cases[] = {
      {"nothing to warn of", {304, 0, 0, 0, false, false, false}, "Punti trasformati: 304 (3-D: 304, 2-D: 0)\r\n"},
      {"every warning",
       {7, 5, 2, 9, true, true, false},
       "Punti trasformati: 12 (3-D: 7, 2-D: 5)\r\n"
       "Attenzione: manca la riga ENTITIES: nessun punto trasformato, file copiato com'era\r\n"
       "Attenzione: il file finisce dentro un punto: file troncato?\r\n"
       "Attenzione: 2 INSERT usano blocchi lasciati come erano: il loro contenuto non viene trasformato; con "
       "--shapes sono disegnati dai loro blocchi come li mostra la vista\r\n"
       "Attenzione: 9 oggetti CIRCLE, ARC, TEXT e simili mantengono raggio, altezza e angolo: la vista non li "
       "scorcia; con --shapes sono disegnati come li mostra la vista\r\n"},
      {"one of each counted kind",
       {1, 0, 1, 1, false, false, false},
       "Punti trasformati: 1 (3-D: 1, 2-D: 0)\r\n"
       "Attenzione: 1 INSERT usa un blocco lasciato com'era: il suo contenuto non viene trasformato; con "
       "--shapes e' disegnato dal suo blocco come lo mostra la vista\r\n"
       "Attenzione: 1 oggetto CIRCLE, ARC, TEXT o simile mantiene raggio, altezza e angolo: la vista non lo "
       "scorcia; con --shapes e' disegnato come lo mostra la vista\r\n"},
      {"a binary drawing, which has no ENTITIES line either",
       {0, 0, 0, 0, true, false, true},
       "Punti trasformati: 0 (3-D: 0, 2-D: 0)\r\n"
       "Attenzione: file DXF binario, non trasformato: salvarlo come DXF di testo (ASCII)\r\n"},
  };
  for (const SummaryTextCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    for (const std::string& line : DxfSummaryLines(DxfRule::Points, c.summary, ShapeSummary{})) text += line + "\r\n";
    EXPECT_EQ(text, c.text);
  }
}

struct SpellingCase {
  const char* name;
  std::string output;  // a name of the input file in.dxf
};

TEST_F(DxfTransformDeathTest, AnOutputThatIsTheInputUnderAnyNameStopsWith22AndLeavesItIntact) {
  const std::string bytes = JoinLf(EntitiesLines({"  0", "POINT", " 10", "1.0", " 20", "0.0", " 30", "0.0"}));
  WriteBytes("in.dxf", bytes);
  std::filesystem::create_directory("sub");
  std::filesystem::create_symlink("in.dxf", "soft.dxf");
  std::filesystem::create_hard_link("in.dxf", "hard.dxf");
  const std::string folderName = std::filesystem::path(folder_.path()).filename().string();
  const SpellingCase cases[] = {
      {"the same name", "in.dxf"},
      {"the full path", folder_.path() + "/in.dxf"},
      {"through . and ..", "./sub/../in.dxf"},
      {"from the parent folder", "../" + folderName + "/in.dxf"},
      {"a symbolic link", "soft.dxf"},
      {"a hard link", "hard.dxf"},
  };
  for (const SpellingCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(Run("in.dxf", c.output), testing::ExitedWithCode(22), "");
    EXPECT_EQ(ReadBytes("in.dxf"), bytes);
    EXPECT_TRUE(std::filesystem::is_symlink("soft.dxf"));
  }
  // The input named by its full path, the output by a relative name.
  EXPECT_EXIT(Run(folder_.path() + "/in.dxf", "hard.dxf"), testing::ExitedWithCode(22), "");
  EXPECT_EQ(ReadBytes("in.dxf"), bytes);
}

TEST_F(DxfTransformDeathTest, AStandardOutputThatIsTheInputStopsWith22BeforeWritingALine) {
  const std::string bytes = JoinLf(EntitiesLines({"  0", "POINT", " 10", "1.0", " 20", "0.0", " 30", "0.0"}));
  WriteBytes("in.dxf", bytes);
  EXPECT_EXIT(
      {
        fflush(stdout);
        const int appended = open("in.dxf", O_WRONLY | O_APPEND);
        dup2(appended, 1);
        Run("in.dxf", "");
      },
      testing::ExitedWithCode(22), "");
  // Nothing of the transformation reaches the file; only the stop line itself
  // goes to standard output after the intact input.
  const std::string after = ReadBytes("in.dxf");
  ASSERT_GE(after.size(), bytes.size());
  EXPECT_EQ(after.substr(0, bytes.size()), bytes);
  const std::string rest = after.substr(bytes.size());
  EXPECT_TRUE(rest.empty() || (rest.rfind("Runtime error", 0) == 0 && SplitLines(rest).size() == 1u)) << rest;
}

TEST_F(DxfTransformDeathTest, AMissingInputStopsWith2BeforeTheOutputIsCreated) {
  EXPECT_EXIT(Run("missing.dxf", "out.dxf"), testing::ExitedWithCode(2), "");
  EXPECT_FALSE(std::filesystem::exists("out.dxf"));
  // A name made of blanks is a name, of a file that does not exist.
  EXPECT_EXIT(Run("   ", "out.dxf"), testing::ExitedWithCode(2), "");
  EXPECT_FALSE(std::filesystem::exists("out.dxf"));
}

}  // namespace
