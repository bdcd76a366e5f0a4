// Block references drawn with --shapes, as a user meets them: drawings of
// other programs drawn from their blocks, and bad references told while the
// run goes on to its end, the user's file left as it was.
#include <gtest/gtest.h>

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
       "Punti trasformati: 120 (3-D: 120, 2-D: 0)\r\nOggetti disegnati come li mostra la vista: 6 INSERT\r\n"},
      {"generated/ezdxf_house_blocks_r2018.dxf",
       "Punti trasformati: 93 (3-D: 93, 2-D: 0)\r\nOggetti disegnati come li mostra la vista: 2 INSERT\r\n"},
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

}  // namespace
