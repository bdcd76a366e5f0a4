// The transformation of real DXF drawings made by other programs, checked
// line by line against an independent reading of the same file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "drawing_test_support.h"

namespace {

using namespace drawing_test;

// An oblique configuration: the projection is 11 degrees off the normal, so
// the drawing is also shifted by the construction plane's offset.
constexpr Configuration kOblique{0.6L, 1.0L, 0.75L, 0.85L, 0.9L};

// A value line as the number reader takes it: its first token, which must be
// a whole number. Empty value lines would shift the groups; none of the
// fixtures has one, and the reading below would then fail the test.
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

// What the transformation must do with a file, found by a plain scan: the
// index of the code line of every point group after the first "ENTITIES"
// line, and the line at which a malformed value stops the run.
struct Reading {
  std::vector<std::size_t> groups;
  std::vector<Point3> points;
  bool stops = false;
  std::size_t linesBeforeStop = 0;
};

Reading ReadGroups(const std::vector<std::string>& lines) {
  Reading r;
  std::size_t i = 0;
  while (i < lines.size() && lines[i] != "ENTITIES") ++i;
  for (++i; i < lines.size(); ++i) {
    if (!IsPointGroupCode(lines[i])) continue;
    Point3 p{};
    Real* coordinates[] = {&p.x, &p.y, &p.z};
    for (int k = 0; k < 3; ++k) {
      const std::size_t at = i + 1 + 2 * static_cast<std::size_t>(k);
      if (at >= lines.size() || !ParseValue(lines[at], *coordinates[k])) {
        EXPECT_LT(at, lines.size()) << "a group cut short: not in the fixtures";
        r.stops = true;
        r.linesBeforeStop = i + 1;
        return r;
      }
    }
    r.groups.push_back(i);
    r.points.push_back(p);
    i += 5;
  }
  return r;
}

struct FixtureCase {
  const char* file;
  std::size_t groups;  // point groups the entity pass transforms, as the fixtures' notes count them
  bool stops;          // with error 106
};

class DxfFixtures : public TransformFixture {
 protected:
  DxfFixtures() : TransformFixture(kOblique) {}

  // Every line of the output against the input: a value line of a group
  // holds the view of its point, every other line is the input's.
  void ExpectTransformed(const std::vector<std::string>& in, const std::vector<std::string>& out,
                         const Reading& reading, std::size_t lineCount) {
    ASSERT_EQ(out.size(), lineCount);
    const ParallelView view = MakeParallelView(kOblique);
    std::vector<int> valueOf(lineCount, -1);  // which coordinate a line holds, or -1
    std::vector<std::size_t> groupOf(lineCount, 0);
    for (std::size_t g = 0; g < reading.groups.size(); ++g) {
      for (int k = 0; k < 3; ++k) {
        const std::size_t at = reading.groups[g] + 1 + 2 * static_cast<std::size_t>(k);
        if (at < lineCount) {
          valueOf[at] = k;
          groupOf[at] = g;
        }
      }
    }
    for (std::size_t i = 0; i < lineCount; ++i) {
      if (valueOf[i] < 0) {
        EXPECT_EQ(out[i], in[i]) << "line " << i + 1;
        continue;
      }
      const Point3& p = reading.points[groupOf[i]];
      const SheetPoint expected = ViewOnSheet(view, p, 10.0L);
      const Real wanted = valueOf[i] == 0 ? expected.x : valueOf[i] == 1 ? expected.y : expected.depth;
      // Tolerance: 5e-7 from the 6 written decimals, about 1e-9 from Real
      // arithmetic around 1e10, and the central projection from 1e10 away:
      // its ray through p leans from the parallel one by up to r/1e10, over a
      // run of at most (r + 10)/|n.u| to the plane (|n.u| = 0.98 here), and
      // its depth differs from the parallel one by r^2/2e10.
      const Real r = std::sqrt(Dot(p, p));
      const Real tolerance = 1e-6L + 4.0L * (r + 10.0L) * (r + 10.0L) / 1e10L;
      EXPECT_TRUE(IsFixedText(out[i], 6) && out[i][0] != ' ') << "line " << i + 1 << ": " << out[i];
      EXPECT_NEAR(std::strtod(out[i].c_str(), nullptr), static_cast<double>(wanted), static_cast<double>(tolerance))
          << "line " << i + 1 << " of the point (" << p.x << ", " << p.y << ", " << p.z << ")";
    }
  }
};

const FixtureCase kFixtures[] = {
    {"acm_f117.dxf", 304, false},
    {"dxsamples_balloon.dxf", 95, false},
    {"z88_b5_x.dxf", 340, false},
    {"openscad_transform-insert.dxf", 42 + 21, false},
    {"freecad_Square.dxf", 8, false},
    {"librecad_t6_unpadded.dxf", 0, false},
    {"librecad_vegetation_v21.dxf", 68 + 21, false},
    {"generated/ezdxf_house_blocks_r2018.dxf", 27 + 14, false},
    {"openscad_lwpolyline.dxf", 0, true},
};

std::string FixturePath(const char* file) { return std::string(CLINAXIS_SOURCE_DIR) + "/tests/fixtures/dxf/" + file; }

TEST_F(DxfFixtures, EveryPointOfTheEntitiesIsItsViewAndEveryOtherLineIsCopied) {
  for (const FixtureCase& c : kFixtures) {
    if (c.stops) continue;
    SCOPED_TRACE(c.file);
    const std::string inBytes = ReadBytes(FixturePath(c.file));
    ASSERT_FALSE(inBytes.empty());
    const std::vector<std::string> in = SplitLines(inBytes);
    const Reading reading = ReadGroups(in);
    ASSERT_FALSE(reading.stops);
    EXPECT_EQ(reading.groups.size(), c.groups);

    Run(FixturePath(c.file), "out.dxf");
    const std::string outBytes = ReadBytes("out.dxf");
    const std::vector<std::string> out = SplitLines(outBytes);
    EXPECT_EQ(outBytes, JoinCrLf(out));  // every line ended by CR LF
    ExpectTransformed(in, out, reading, in.size());
    EXPECT_EQ(ReadBytes(FixturePath(c.file)), inBytes);
  }
}

using DxfFixturesDeathTest = DxfFixtures;

// Its third two-dimensional vertex takes the "  0" of the next entity as its
// Z code and the word LINE as its Z value.
TEST_F(DxfFixturesDeathTest, TheOutOfStepPolylineStopsWith106AtTheWordLine) {
  for (const FixtureCase& c : kFixtures) {
    if (!c.stops) continue;
    SCOPED_TRACE(c.file);
    const std::vector<std::string> in = SplitLines(ReadBytes(FixturePath(c.file)));
    const Reading reading = ReadGroups(in);
    ASSERT_TRUE(reading.stops);
    ASSERT_GE(in.size(), reading.linesBeforeStop + 5);
    EXPECT_EQ(in[reading.linesBeforeStop + 3], "  0");
    EXPECT_EQ(in[reading.linesBeforeStop + 4], "LINE");

    EXPECT_EXIT(Run(FixturePath(c.file), "out.dxf"), testing::ExitedWithCode(106), "");
    const std::vector<std::string> out = SplitLines(ReadBytes("out.dxf"));
    ExpectTransformed(in, out, reading, reading.linesBeforeStop);
    EXPECT_EQ(out.back(), " 10");
  }
}

}  // namespace
