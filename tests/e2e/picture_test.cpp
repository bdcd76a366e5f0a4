// --svg end to end: the pictures beside the drawings, the console's bytes as
// without it, and the pictures it declines to write, with their reasons.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

const std::string kPicture = "120\n120\n1\n1\n1\nN\n";

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

struct PictureCase {
  std::string name;
  std::vector<std::string> arguments;  // besides --svg
  std::string input, output;           // the drawing's name and the name answered for the transformed one
  std::string picture;                 // the picture written beside it, or empty for none
  std::string said;                    // what standard error says of the picture, or empty
};

void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

const PictureCase kCases[] = {
    {"Points", {}, "in.dxf", "out.dxf", "out.svg", ""},
    {"Shapes", {"--shapes"}, "in.dxf", "out.DXF", "out.svg", ""},
    {"NameWithoutExtension", {}, "in.dxf", "out", "out.svg", ""},
    {"StandardOutput", {}, "in.dxf", "", "",
     "Immagine SVG non scritta: il disegno trasformato va sullo standard output.\r\n"},
    {"PictureWouldBeTheInput", {}, "plan.svg", "plan.dxf", "",
     "Immagine SVG non scritta: \"plan.svg\" e' il disegno da trasformare.\r\n"},
};

class PictureRunTest : public ::testing::TestWithParam<PictureCase> {};

// With --svg, standard output holds the same bytes as without it; the
// pictures are written beside their drawings, or left out with a line on
// standard error, the input untouched.
TEST_P(PictureRunTest, WritesThePicturesBesideTheDrawings) {
  const PictureCase& c = GetParam();
  const std::string drawing = EntitiesDrawing({"  0", "LINE", "  8", "WALLS", " 10", "0", " 20", "0", " 30", "0",
                                               " 11", "1", " 21", "2", " 31", "3"});
  const std::string answers = kPicture + c.input + "\n" + c.output + "\n";
  std::vector<std::string> runs[2] = {c.arguments, c.arguments};
  runs[1].push_back("--svg");
  ProgramRun results[2];
  std::string folders[2];
  for (int k = 0; k < 2; ++k) {
    folders[k] = MakeScratchFolder();
    WriteFileBytes(folders[k] + "/" + c.input, drawing);
    results[k] = RunProgramWithArguments(folders[k], runs[k], answers);
    ASSERT_EQ(results[k].status, 0) << results[k].errors;
  }
  const std::string& folder = folders[1];
  EXPECT_EQ(results[1].output, results[0].output);
  EXPECT_EQ(results[1].errors, results[0].errors + c.said);
  EXPECT_TRUE(Exists(folder + "/clinaxis.svg"));
  EXPECT_FALSE(Exists(folders[0] + "/clinaxis.svg"));
  if (!c.picture.empty()) {
    const std::string svg = ReadFileBytes(folder + "/" + c.picture);
    EXPECT_NE(svg.find("inkscape:label=\"WALLS\""), std::string::npos) << svg;
    EXPECT_NE(svg.find("</svg>\r\n"), std::string::npos) << svg;
  }
  EXPECT_EQ(ReadFileBytes(folder + "/" + c.input), drawing);
  // Nothing else: the fixed files, the drawings and the pictures named.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    const bool expected = name == "clinaxis.txt" || name == "clinaxis.dxf" || name == "clinaxis.svg" ||
                          name == c.input || name == c.output || name == c.picture;
    EXPECT_TRUE(expected) << name;
  }
  for (const std::string& f : folders) std::filesystem::remove_all(f);
}

INSTANTIATE_TEST_SUITE_P(Table, PictureRunTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PictureCase>& info) { return info.param.name; });

}  // namespace
