// Texts on the sheet: the frame a reader takes read back from the image of a
// text's frame, and the values a text reads only where they count.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../support/dxf_entities.h"
#include "../support/shapes_view.h"
#include "shapes/pass.h"
#include "../support/drawing_test_support.h"

namespace {

using namespace drawing_test;
using namespace shapes_view;
using dxf_entities::EntitiesOf;
using dxf_entities::ParsedEntity;

struct FrameCase {
  const char* name;
  Real height, width, rotation, oblique;  // degrees
  bool upsideDown;
};

// A frame made here from its height, width factor, rotation, slant and
// side, as a reader lays a text out, is the frame read back from its vectors.
TEST(TextFrameOfImage, ReadsBackTheFrameItsVectorsWereMadeOf) {
  const FrameCase cases[] = {
      {"plain", 2.5L, 1, 0, 0, false},
      {"turned, narrow and slanted", 1.5L, 0.7L, 35, 15, false},
      {"wide, slanted back, turned past a half turn", 0.2L, 3, -170, -40, false},
      {"upside down: the side on the baseline's right", 1, 2, 200, -10, true},
      {"upside down and slanted", 4, 0.5L, 95, 30, true},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Real r = c.rotation * kDegreesToRadians, o = c.oblique * kDegreesToRadians;
    const Real dx = std::cos(r), dy = std::sin(r);   // along the baseline
    const Real nx = -dy, ny = dx;                     // a quarter turn counter-clockwise
    const Real side = c.upsideDown ? -c.height : c.height;
    const Real slant = c.height * std::tan(o);
    SheetTextFrame frame;
    ASSERT_TRUE(TextFrameOfImage(c.height * c.width * dx, c.height * c.width * dy, side * nx + slant * dx,
                                 side * ny + slant * dy, frame));
    EXPECT_NEAR(static_cast<double>(frame.height), static_cast<double>(c.height), 1e-15 * c.height);
    EXPECT_NEAR(static_cast<double>(frame.width), static_cast<double>(c.width), 1e-15 * c.width);
    EXPECT_NEAR(static_cast<double>(frame.oblique), static_cast<double>(o), 1e-15);
    EXPECT_EQ(frame.upsideDown, c.upsideDown);
    // The rotation, as an angle: the same direction.
    EXPECT_NEAR(static_cast<double>(std::cos(frame.rotation)), static_cast<double>(dx), 1e-15);
    EXPECT_NEAR(static_cast<double>(std::sin(frame.rotation)), static_cast<double>(dy), 1e-15);
  }
}

// A frame flatter than readers take is seen edge on: the nearest frame they
// take, told by false.
TEST(TextFrameOfImage, AFrameSeenEdgeOnIsTheNearestOneReadersTake) {
  SheetTextFrame frame;
  // No baseline: the side alone, upright along the direction it turns back to.
  ASSERT_FALSE(TextFrameOfImage(0, 0, -3, 0, frame));
  EXPECT_EQ(frame.height, 3);
  EXPECT_EQ(frame.width, kLeastRatio);
  EXPECT_NEAR(static_cast<double>(frame.rotation), static_cast<double>(kPi / 2), 1e-15);
  EXPECT_FALSE(frame.upsideDown);
  // The side along the baseline: the least height, the baseline's length kept.
  ASSERT_FALSE(TextFrameOfImage(2, 0, 1, 0, frame));
  EXPECT_EQ(frame.height, kLeastRatio * 3);
  EXPECT_NEAR(static_cast<double>(frame.height * frame.width), 2.0, 1e-15);
  EXPECT_EQ(frame.oblique, 0);
  EXPECT_EQ(frame.rotation, 0);
}

class TextShapes : public ShapesFixture {};

struct UnreadCase {
  const char* name;
  std::vector<std::string> entity;  // one of its values, where it does not count, holds no number: "1,5"
  const char* type;                 // as written
};

// A value that counts only in some texts is read only in those: where it
// does not count, one that holds no number neither stops the run nor keeps
// the text from being drawn.
TEST_P(TextShapes, AValueIsReadOnlyWhereItCounts) {
  const UnreadCase cases[] = {
      {"a TEXT's flags, which hide only an attribute",
       {"  0", "TEXT", "  8", "0", " 10", "1", " 20", "2", " 30", "0", " 40", "1", "  1", "abc", " 70", "1,5"}, "TEXT"},
      {"an alignment point's x without its y",
       {"  0", "TEXT", "  8", "0", " 10", "1", " 20", "2", " 30", "0", " 40", "1", "  1", "abc", " 72", "     1", " 11",
        "1,5"},
       "TEXT"},
      {"an alignment point's z without its x and y",
       {"  0", "TEXT", "  8", "0", " 10", "1", " 20", "2", " 30", "0", " 40", "1", "  1", "abc", " 31", "1,5"}, "TEXT"},
      {"an MTEXT's rotation beside its direction",
       {"  0", "MTEXT", "  8", "0", " 10", "1", " 20", "2", " 30", "0", " 40", "1", "  1", "abc", " 11", "0.6", " 21",
        "0.8", " 31", "0", " 50", "1,5"},
       "MTEXT"},
  };
  for (const UnreadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ParsedEntity> out = EntitiesOf(Transform(EntitiesDrawing(c.entity, "\r\n"), DxfRule::Shapes));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].type, c.type);
    EXPECT_NE(Summary().find(std::string("1 ") + c.type), std::string::npos) << Summary();
  }
}

INSTANTIATE_TEST_SUITE_P(Views, TextShapes, testing::Values(kOblique));

}  // namespace
