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

#include "drawing_test_support.h"

namespace {

using namespace drawing_test;

// The sheet values of the point (1, 0, 0) in the orthogonal configuration.
const char* const kX = "-0.565685";
const char* const kY = "-0.400000";
const char* const kDepth = "0.500000";

std::string Lf(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\n";
  return bytes;
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<std::string> kHead = {"  0", "SECTION", "  2", "ENTITIES"};
const std::vector<std::string> kTail = {"  0", "ENDSEC", "  0", "EOF"};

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
  const std::vector<std::string> input = Concat(Concat(kHead, point), kTail);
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

struct CodeCase {
  const char* code;
  bool point;
};

TEST_F(DxfTransform, OnlyTheExactCodesTenToSeventeenStartAPointGroup) {
  const CodeCase cases[] = {
      {" 10", true},   {" 11", true},  {" 17", true},  {"10", false},  {"  10", false}, {" 10 ", false},
      {" 18", false},  {" 19", false}, {" 1O", false}, {"\t10", false}, {" 20", false}, {"010", false},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "[" << c.code << "]");
    EXPECT_EQ(IsPointGroupCode(c.code), c.point);
    const std::vector<std::string> point = {"  0", "POINT", c.code, "1.0", " 20", "0.0", " 30", "0.0"};
    const std::vector<std::string> input = Concat(Concat(kHead, point), kTail);
    std::vector<std::string> expected = input;
    if (c.point) {
      expected[7] = kX;
      expected[9] = kY;
      expected[11] = kDepth;
    }
    EXPECT_EQ(Transform(Lf(input)), JoinCrLf(expected));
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
      Concat(Concat(Concat(Concat(header, entities), objects), group), kTail);
  const std::vector<std::string> expected = Concat(
      Concat(Concat(Concat(header, Concat({"  0", "SECTION", "  2", "ENTITIES", "  0", "POINT"}, moved)), objects),
             moved),
      kTail);
  EXPECT_EQ(Transform(Lf(input)), JoinCrLf(expected));
}

TEST_F(DxfTransform, AValueLineThatReadsLikeACodeStartsAGroup) {
  // The text " 10" of a TEXT entity starts a group: the next five lines are
  // read as X, Y code, Y, Z code, Z, that is (10, 20, 30) with the codes "1.0"
  // and "0.0"; the line after them is copied.
  const std::vector<std::string> input =
      Concat(Concat(kHead, {"  0", "TEXT", "  1", " 10", " 10", "1.0", " 20", "0.0", " 30", "0.0"}), kTail);
  const std::vector<std::string> output = SplitLines(Transform(Lf(input)));
  ASSERT_EQ(output.size(), input.size());
  const SheetPoint expected = ViewOnSheet(MakeParallelView(kOrthogonal), {10.0L, 20.0L, 30.0L}, 10.0L);
  const std::size_t at = kHead.size() + 3;  // the " 10" value line
  EXPECT_EQ(output[at], " 10");
  EXPECT_NEAR(std::strtod(output[at + 1].c_str(), nullptr), static_cast<double>(expected.x), 2e-6);
  EXPECT_EQ(output[at + 2], "1.0");
  EXPECT_NEAR(std::strtod(output[at + 3].c_str(), nullptr), static_cast<double>(expected.y), 2e-6);
  EXPECT_EQ(output[at + 4], "0.0");
  EXPECT_NEAR(std::strtod(output[at + 5].c_str(), nullptr), static_cast<double>(expected.depth), 2e-6);
  EXPECT_EQ(output[at + 6], "0.0");
  EXPECT_EQ(std::vector<std::string>(output.end() - 4, output.end()), kTail);
}

TEST_F(DxfTransform, AGroupCutShortByTheEndOfTheFileIsCompleted) {
  // X reads 1; the Y value, the Z code and the Z value are missing: 0, the empty line, 0.
  const std::vector<std::string> input = Concat(kHead, {"  0", "POINT", " 10", "1.0", " 20"});
  const std::vector<std::string> expected = Concat(kHead, {"  0", "POINT", " 10", kX, " 20", kY, "", kDepth});
  EXPECT_EQ(Transform(Lf(input)), JoinCrLf(expected));
}

TEST_F(DxfTransform, OtherLinesAreCopiedByteForByte) {
  const std::string longLine(600000, 'x');  // longer than a channel buffer
  const std::vector<std::string> input = Concat(
      Concat(kHead, {"999", "\tTab, accents \xE9\xE8 and \xFF bytes  ", "", "   ", longLine, "  1", "12,5 is text here"}),
      kTail);
  EXPECT_EQ(Transform(Lf(input)), JoinCrLf(input));
}

TEST_F(DxfTransform, EmptyOutputNameWritesTheLinesToStandardOutput) {
  const std::vector<std::string> point = {"  0", "POINT", " 10", "1.0", " 20", "0.0", " 30", "0.0"};
  const std::vector<std::string> input = Concat(Concat(kHead, point), kTail);
  WriteBytes("in.dxf", Lf(input));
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
  std::string unended = Lf(header);
  unended.pop_back();
  const CopyCase cases[] = {
      {"a header alone", Lf(header), JoinCrLf(header)},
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

TEST_F(DxfTransformDeathTest, AMalformedValueStopsWith106AfterTheLinesBeforeIt) {
  const std::vector<std::string> input = Concat(Concat(kHead, {"  0", "POINT", " 10", "1,5", " 20", "0.0"}), kTail);
  const std::string bytes = Lf(input);
  WriteBytes("in.dxf", bytes);
  EXPECT_EXIT(Run("in.dxf", "out.dxf"), testing::ExitedWithCode(106), "");
  EXPECT_EQ(ReadBytes("out.dxf"), JoinCrLf(Concat(kHead, {"  0", "POINT", " 10"})));
  EXPECT_EQ(ReadBytes("in.dxf"), bytes);
}

struct SpellingCase {
  const char* name;
  std::string output;  // a name of the input file in.dxf
};

TEST_F(DxfTransformDeathTest, AnOutputThatIsTheInputUnderAnyNameStopsWith22AndLeavesItIntact) {
  const std::string bytes = Lf(Concat(Concat(kHead, {"  0", "POINT", " 10", "1.0", " 20", "0.0", " 30", "0.0"}), kTail));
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
  const std::string bytes = Lf(Concat(Concat(kHead, {"  0", "POINT", " 10", "1.0", " 20", "0.0", " 30", "0.0"}), kTail));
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
