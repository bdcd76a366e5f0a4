// Block references drawn with --shapes, as a user meets them: drawings of
// other programs drawn from their blocks, and bad references told while the
// run goes on to its end, the user's file left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "program_runner.h"
#include "program_texts.h"

namespace {

const std::string kDimetric = "131.41\n97.18\n1\n0.5\n1\nN\n";

std::string Fixture(const std::string& name) { return std::string(CLINAXIS_SOURCE_DIR) + "/tests/fixtures/dxf/" + name; }

std::string JoinLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

struct DrawnCase {
  const char* file;
  std::string summary;  // on standard error
};

// Drawings whose geometry lies in blocks are drawn from them: the summary
// counts the references drawn, and no INSERT is left in the entities.
TEST(ShapesBlocks, DrawingsOfOtherProgramsAreDrawnFromTheirBlocks) {
  const DrawnCase cases[] = {
      {"openscad_transform-insert.dxf",
       "Punti trasformati uno per uno (LINE, POINT, 3DFACE e simili): 120 (3-D: 120, 2-D: 0)\r\n"
       "Oggetti disegnati come li mostra la vista: 6 (6 INSERT)\r\n"},
      {"generated/ezdxf_house_blocks_r2018.dxf",
       "Punti trasformati uno per uno (LINE, POINT, 3DFACE e simili): 93 (3-D: 93, 2-D: 0)\r\n"
       "Oggetti disegnati come li mostra la vista: 2 (2 INSERT)\r\n"},
  };
  const std::string folder = MakeScratchFolder();
  const ProgramRun plain = RunProgram(folder, kDimetric + "\n");
  for (const DrawnCase& c : cases) {
    SCOPED_TRACE(c.file);
    const ProgramRun run = RunProgramWithArguments(folder, {"--shapes"}, kDimetric + Fixture(c.file) + "\nview.dxf\n");
    ASSERT_EQ(run.status, 0) << run.output << run.errors;
    EXPECT_EQ(run.errors, c.summary);
    EXPECT_EQ(run.output, plain.output + kSecondDxfPrompt);
    const std::vector<std::string> out = SplitLines(ReadFileBytes(folder + "/view.dxf"));
    std::size_t entities = 0;
    while (entities < out.size() && out[entities] != "ENTITIES") ++entities;
    ASSERT_LT(entities, out.size());
    std::size_t lines = 0;
    for (std::size_t i = entities + 1; i + 1 < out.size() && out[i + 1] != "ENDSEC"; i += 2) {
      EXPECT_NE(out[i + 1], "INSERT") << "line " << i + 2;
      ++lines;
    }
    EXPECT_GT(lines, 0u);
  }
  std::filesystem::remove_all(folder);
}

// Bad references: a block that inserts itself, one that is not defined and
// an array of more than a million copies. Each is told, the run ends
// normally, the drawing is written to its end and the user's file stays.
TEST(ShapesBlocks, BadReferencesAreToldAndTheDrawingIsWrittenToItsEnd) {
  const std::vector<std::string> lines = {
      "  0", "SECTION", "  2", "BLOCKS",
      "  0", "BLOCK", "  8", "0", "  2", "SELF", " 10", "0", " 20", "0", " 30", "0",
      "  0", "CIRCLE", "  8", "0", " 10", "0", " 20", "0", " 30", "0", " 40", "1",
      "  0", "INSERT", "  8", "0", "  2", "SELF", " 10", "1", " 20", "0", " 30", "0", " 41", "0.9", " 42", "0.9",
      "  0", "INSERT", "  8", "0", "  2", "SELF", " 10", "0", " 20", "1", " 30", "0", " 50", "30",
      "  0", "ENDBLK", "  8", "0",
      "  0", "ENDSEC", "  0", "SECTION", "  2", "ENTITIES",
      "  0", "INSERT", "  8", "0", "  2", "SELF", " 10", "5", " 20", "5", " 30", "0",
      "  0", "INSERT", "  8", "0", "  2", "NOWHERE", " 10", "1", " 20", "2", " 30", "3",
      "  0", "INSERT", "  8", "0", "  2", "SELF", " 10", "0", " 20", "0", " 30", "0", " 70", "2000", " 71", "1000",
      " 44", "1", " 45", "1",
      "  0", "LINE", "  8", "0", " 10", "0", " 20", "0", " 30", "0", " 11", "1", " 21", "1", " 31", "1",
      "  0", "ENDSEC", "  0", "EOF"};
  const std::string folder = MakeScratchFolder();
  const std::string input = JoinLf(lines);
  WriteFileBytes(folder + "/bad.dxf", input);
  const ProgramRun run = RunProgramWithArguments(folder, {"--shapes"}, kDimetric + "bad.dxf\nview.dxf\n");
  ASSERT_EQ(run.status, 0) << run.output << run.errors;
  for (const char* warning :
       {"Attenzione: 1 INSERT o DIMENSION usa un blocco che non c'e'", "Attenzione: 2 INSERT usano blocchi che inseriscono se stessi",
        "Attenzione: 1 schiera (MINSERT, o schiere annidate) di oltre un milione di copie"}) {
    EXPECT_NE(run.errors.find(warning), std::string::npos) << run.errors;
  }
  EXPECT_EQ(ReadFileBytes(folder + "/bad.dxf"), input);
  const std::vector<std::string> out = SplitLines(ReadFileBytes(folder + "/view.dxf"));
  ASSERT_GE(out.size(), 20u);
  EXPECT_EQ(std::vector<std::string>(out.end() - 4, out.end()), (std::vector<std::string>{"  0", "ENDSEC", "  0", "EOF"}));
  EXPECT_EQ(out[out.size() - 19], "LINE");
  std::filesystem::remove_all(folder);
}

// Written to standard output, the drawing cannot be read back to be
// measured: the extents are the images of the eight corners of the input's
// box, which hold the images of the corners themselves, drawn as POINTs (the
// least depth 0, where the box meets the plane of depth 0); a box that is not
// sane stays as it was.
TEST(ShapesBlocks, ExtentsWrittenToStandardOutputAreTheImageOfTheInputsBox) {
  const std::string folder = MakeScratchFolder();
  for (const bool sane : {true, false}) {
    SCOPED_TRACE(sane);
    std::vector<std::string> lines = {"  0", "SECTION", "  2", "HEADER", "  9", "$EXTMIN", " 10", sane ? "-5" : "1e+20",
                                      " 20", sane ? "-4" : "1e+20", " 30", sane ? "0" : "1e+20", "  9", "$EXTMAX",
                                      " 10", sane ? "6" : "-1e+20", " 20", sane ? "5" : "-1e+20", " 30",
                                      sane ? "3" : "-1e+20", "  0", "ENDSEC", "  0", "SECTION", "  2", "ENTITIES"};
    for (int corner = 0; corner < 8; ++corner) {
      for (const std::string& line :
           {std::string("  0"), std::string("POINT"), std::string("  8"), std::string("0"), std::string(" 10"),
            std::string(corner & 1 ? "6" : "-5"), std::string(" 20"), std::string(corner & 2 ? "5" : "-4"),
            std::string(" 30"), std::string(corner & 4 ? "3" : "0")}) {
        lines.push_back(line);
      }
    }
    for (const char* line : {"  0", "ENDSEC", "  0", "EOF"}) lines.push_back(line);
    const std::string input = JoinLf(lines);
    WriteFileBytes(folder + "/box.dxf", input);
    const ProgramRun run = RunProgramWithArguments(folder, {"--shapes"}, kDimetric + "box.dxf\n\n");
    ASSERT_EQ(run.status, 0) << run.output << run.errors;
    const std::vector<std::string> out = SplitLines(run.output.substr(run.output.find("  0\r\nSECTION")));
    ASSERT_GT(out.size(), 20u);
    if (!sane) {
      EXPECT_EQ(std::vector<std::string>(out.begin(), out.begin() + 20),
                std::vector<std::string>(lines.begin(), lines.begin() + 20));
      continue;
    }
    double low[3] = {1e300, 1e300, 1e300}, high[3] = {-1e300, -1e300, -1e300};
    for (std::size_t i = 0; i + 5 < out.size(); ++i) {
      if (out[i] != "POINT") continue;
      for (int a = 0; a < 3; ++a) {
        const double v = std::stod(out[i + 4 + 2 * a]);
        low[a] = std::min(low[a], v);
        high[a] = std::max(high[a], v);
      }
    }
    for (int a = 0; a < 3; ++a) {
      const double lo = std::stod(out[7 + 2 * a]), hi = std::stod(out[15 + 2 * a]);
      EXPECT_LE(lo, low[a]) << a;
      EXPECT_GE(hi, high[a]) << a;
      if (a < 2) {
        EXPECT_LT(low[a] - lo, 1e-5) << a;
      }
      EXPECT_LT(hi - high[a], 1e-5) << a;
    }
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
