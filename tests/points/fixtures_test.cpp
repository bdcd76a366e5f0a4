// The transformation of real DXF drawings made by other programs, checked
// line by line against an independent reading of the same file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "../support/drawing_test_support.h"
#include "../support/dxf_rules_model.h"

namespace {

using namespace drawing_test;

// An oblique configuration: the projection is 11 degrees off the normal, so
// the drawing is also shifted by the construction plane's offset.
constexpr Configuration kOblique{0.6L, 1.0L, 0.75L, 0.85L, 0.9L};

// A value line as a reader of drawings takes it: its first token, which must
// be a whole number.
bool ParseValue(const std::string& line, Real& value) {
  std::size_t start = 0;
  while (start < line.size() && static_cast<unsigned char>(line[start]) <= 32) ++start;
  std::size_t stop = start;
  while (stop < line.size() && static_cast<unsigned char>(line[stop]) > 32) ++stop;
  if (stop == start) return false;
  const std::string token = line.substr(start, stop - start);
  if (token.find_first_not_of("+-.0123456789eE") != std::string::npos) return false;
  char* end = nullptr;
  value = std::strtold(token.c_str(), &end);
  return end == token.c_str() + token.size();
}

struct FixtureCase {
  const char* file;
  long long points3D, points2D;  // the points after the "ENTITIES" line
  bool olderRulesAlike;          // codes right-aligned in three characters and 3-D points only
};

// The counts come from a separate scan of each file's pairs, made once for this table
// (the OBJECTS section's LAYOUTs hold points too).
const FixtureCase kFixtures[] = {
    {"acm_f117.dxf", 304, 0, true},
    {"generated/acm_f117_unpadded.dxf", 304, 0, false},
    {"dxsamples_balloon.dxf", 95, 0, true},
    {"z88_b5_x.dxf", 340, 0, true},
    {"freecad_Square.dxf", 8, 0, true},
    {"openscad_transform-insert.dxf", 60, 6, false},
    {"openscad_lwpolyline.dxf", 20, 9, false},
    {"librecad_t6_unpadded.dxf", 0, 1, false},
    {"librecad_air_water_aw13.dxf", 0, 26, false},
    {"librecad_vegetation_v21.dxf", 32, 114, false},
    {"generated/ezdxf_house_blocks_r2018.dxf", 39, 4, false},
};

std::string FixturePath(const char* file) { return std::string(CLINAXIS_SOURCE_DIR) + "/tests/fixtures/dxf/" + file; }

class DxfFixtures : public TransformFixture {
 protected:
  DxfFixtures() : TransformFixture(kOblique) {}
};

// Every line of the output against the input: a value line of a point holds
// the view of its point, every other line is the input's; and the whole
// output is the bytes the rules give.
TEST_F(DxfFixtures, EveryPointIsItsViewAndEveryOtherLineIsCopied) {
  const ParallelView view = MakeParallelView(kOblique);
  for (const FixtureCase& c : kFixtures) {
    SCOPED_TRACE(c.file);
    const std::string inBytes = ReadBytes(FixturePath(c.file));
    ASSERT_FALSE(inBytes.empty());
    const std::vector<std::string> in = dxf_model::LinesAsRead(inBytes);
    const dxf_model::PairsReading reading = dxf_model::ReadPairs(in);

    Run(FixturePath(c.file), "out.dxf");
    const std::string outBytes = ReadBytes("out.dxf");
    const std::vector<std::string> out = SplitLines(outBytes);
    EXPECT_EQ(outBytes, JoinCrLf(out));  // every line ended by CR LF
    ASSERT_EQ(out.size(), in.size());
    EXPECT_EQ(ReadBytes(FixturePath(c.file)), inBytes);
    EXPECT_EQ(work_->points.summary.points3D, c.points3D);
    EXPECT_EQ(work_->points.summary.points2D, c.points2D);
    EXPECT_FALSE(work_->points.summary.endedInsidePoint);

    std::vector<bool> value(in.size(), false);
    for (const dxf_model::PointRead& point : reading.points) {
      const int count = point.threeD ? 3 : 2;
      Point3 p{};
      Real* coordinates[] = {&p.x, &p.y, &p.z};
      for (int k = 0; k < count; ++k) ASSERT_TRUE(ParseValue(in[point.codeLine + 1 + 2 * k], *coordinates[k]));
      const SheetPoint expected = ViewOnSheet(view, p, 10.0L);
      const Real wanted[] = {expected.x, expected.y, expected.depth};
      // Tolerance: 5e-7 from the 6 written decimals, about 1e-9 from Real
      // arithmetic around 1e10, and the central projection from 1e10 away:
      // its ray through p leans from the parallel one by up to r/1e10, over a
      // run of at most (r + 10)/|n.u| to the plane (|n.u| = 0.98 here), and
      // its depth differs from the parallel one by r^2/2e10.
      const Real r = std::sqrt(Dot(p, p));
      const Real tolerance = 1e-6L + 4.0L * (r + 10.0L) * (r + 10.0L) / 1e10L;
      for (int k = 0; k < count; ++k) {
        const std::size_t at = point.codeLine + 1 + 2 * static_cast<std::size_t>(k);
        value[at] = true;
        EXPECT_TRUE(IsFixedText(out[at], 6) && out[at][0] != ' ') << "line " << at + 1 << ": " << out[at];
        EXPECT_NEAR(std::strtod(out[at].c_str(), nullptr), static_cast<double>(wanted[k]),
                    static_cast<double>(tolerance))
            << "line " << at + 1 << " of the point (" << p.x << ", " << p.y << ", " << p.z << ")";
      }
    }
    for (std::size_t i = 0; i < in.size(); ++i) {
      if (!value[i]) {
        EXPECT_EQ(out[i], in[i]) << "line " << i + 1;
      }
    }

    std::string byRules;
    ASSERT_EQ(dxf_model::TransformByRules(inBytes, *model_, drawing_, byRules), 0);
    EXPECT_TRUE(outBytes == byRules);
  }
}

// Where the older rules (" 10" .. " 17" and the five lines after it) pick the
// same points, 3-D all of them, the output is the same to the byte.
TEST_F(DxfFixtures, FilesBothRuleSetsReadAlikeComeOutAsUnderTheOlderRules) {
  for (const FixtureCase& c : kFixtures) {
    SCOPED_TRACE(c.file);
    const std::string inBytes = ReadBytes(FixturePath(c.file));
    const std::vector<std::string> in = dxf_model::LinesAsRead(inBytes);
    const dxf_model::PairsReading reading = dxf_model::ReadPairs(in);
    std::vector<std::size_t> points;
    bool threeD = true;
    for (const dxf_model::PointRead& point : reading.points) {
      points.push_back(point.codeLine);
      threeD = threeD && point.threeD;
    }
    const bool alike = threeD && points == dxf_model::OlderRulesGroups(in);
    EXPECT_EQ(alike, c.olderRulesAlike);
    if (!alike) continue;
    Run(FixturePath(c.file), "out.dxf");
    EXPECT_TRUE(ReadBytes("out.dxf") == dxf_model::TransformByOlderRules(in, *model_, drawing_));
  }
}

// The aircraft without the blanks before its codes is the same aircraft.
TEST_F(DxfFixtures, CodesWithoutBlanksGiveTheSamePoints) {
  Run(FixturePath("acm_f117.dxf"), "padded.dxf");
  Run(FixturePath("generated/acm_f117_unpadded.dxf"), "unpadded.dxf");
  const std::vector<std::string> padded = SplitLines(ReadBytes("padded.dxf"));
  const std::vector<std::string> unpadded = SplitLines(ReadBytes("unpadded.dxf"));
  ASSERT_EQ(padded.size(), unpadded.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < padded.size(); ++i) {
    if (padded[i] == unpadded[i]) continue;
    ++differing;
    // Only code lines differ, by their blanks.
    EXPECT_EQ(dxf_model::CodeOf(padded[i]), dxf_model::CodeOf(unpadded[i])) << "line " << i + 1;
    EXPECT_NE(dxf_model::CodeOf(padded[i]), -1) << "line " << i + 1;
  }
  EXPECT_GT(differing, 0u);
}

}  // namespace
