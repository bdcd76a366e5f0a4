// The construction drawing "clinaxis.dxf".
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "../support/drawing_test_support.h"

namespace {

using namespace drawing_test;

struct Drawn {
  std::unique_ptr<ProjectionModel> model;
  DrawingRecords drawing;
  std::string bytes;
  std::vector<std::string> lines;
};

// The run's order: the sheet transform, then the construction drawing in the current folder.
Drawn Draw(const Configuration& c) {
  Drawn d{MakeModel(c), DrawingRecords{}, {}, {}};
  BuildSheetMatrix(*d.model, d.drawing);
  auto file = MakeChannel();
  WriteConstructionDrawing(*d.model, d.drawing, *file);
  d.bytes = ReadBytes("clinaxis.dxf");
  d.lines = SplitLines(d.bytes);
  return d;
}

struct ExpectedEntity {
  Point3 start, end;
  const char* layer;
  const char* colourLine;
};

class ConstructionDrawing : public testing::Test {
 protected:
  WorkingFolder folder_;
};

TEST_F(ConstructionDrawing, OrthogonalConfigurationHasTheTracesOfItsPlaneInElevenLines) {
  const Drawn d = Draw(kOrthogonal);
  const Real r2 = std::sqrt(2.0L);

  // 206 lines, each ended by CR LF and by nothing else.
  ASSERT_EQ(d.lines.size(), 206u);
  EXPECT_EQ(d.bytes, JoinCrLf(d.lines));
  for (const std::string& line : d.lines) EXPECT_EQ(line.find('\r'), std::string::npos);

  EXPECT_EQ(std::vector<std::string>(d.lines.begin(), d.lines.begin() + 4),
            (std::vector<std::string>{"  0", "SECTION", "  2", "ENTITIES"}));
  EXPECT_EQ(std::vector<std::string>(d.lines.end() - 4, d.lines.end()),
            (std::vector<std::string>{"  0", "ENDSEC", "  0", "EOF"}));

  const Point3 O{0.0L, 0.0L, 0.0L};
  const Point3 TX{20.0L, 0.0L, 0.0L};
  const Point3 TY{0.0L, 20.0L, 0.0L};
  const Point3 TZ{0.0L, 0.0L, 10.0L * r2};
  const Point3 N{5.0L, 5.0L, 5.0L * r2};
  const Point3 TD = N;  // the projection runs along the normal
  const ExpectedEntity entities[] = {
      {TX, TY, "2", "     0"}, {TY, TZ, "2", "     0"}, {TX, TZ, "2", "     0"}, {O, TX, "1", "     1"},
      {O, TY, "1", "     3"},  {O, TZ, "1", "     4"},  {O, N, "3", "     6"},   {O, TD, "1", "     2"},
      {TX, TD, "4", "    20"}, {TY, TD, "4", "    80"}, {TZ, TD, "4", "   140"},
  };
  const char* codes[] = {" 10", " 20", " 30", " 11", " 21", " 31"};
  for (int k = 0; k < 11; ++k) {
    SCOPED_TRACE(testing::Message() << "entity " << k + 1);
    const ExpectedEntity& e = entities[k];
    const std::size_t base = 4 + 18 * static_cast<std::size_t>(k);
    EXPECT_EQ(d.lines[base + 0], "  0");
    EXPECT_EQ(d.lines[base + 1], "LINE");
    EXPECT_EQ(d.lines[base + 2], "  8");
    EXPECT_EQ(d.lines[base + 3], e.layer);
    EXPECT_EQ(d.lines[base + 4], " 62");
    EXPECT_EQ(d.lines[base + 5], e.colourLine);
    const Real values[] = {e.start.x, e.start.y, e.start.z, e.end.x, e.end.y, e.end.z};
    for (int v = 0; v < 6; ++v) {
      EXPECT_EQ(d.lines[base + 6 + 2 * v], codes[v]);
      const std::string& line = d.lines[base + 7 + 2 * v];
      EXPECT_EQ(line.size(), 16u) << line;
      EXPECT_TRUE(IsFixedText(line, 11)) << line;
      EXPECT_NEAR(std::strtod(line.c_str(), nullptr), static_cast<double>(values[v]), 1e-11) << line;
    }
  }

  // Exact value lines: the origin's 0, and the two lengths 20 and 10 sqrt 2 of the traces.
  EXPECT_EQ(d.lines[4 + 3 * 18 + 7], "   0.00000000000");  // entity 4 starts at O
  EXPECT_EQ(d.lines[4 + 7], "  20.00000000000");             // TX.x
  EXPECT_EQ(d.lines[4 + 17], "   0.00000000000");            // TY.z
  EXPECT_EQ(d.lines[4 + 18 + 17], "  14.14213562373");       // TZ.z
  EXPECT_EQ(d.lines[4 + 6 * 18 + 17], "   7.07106781187");   // N.z = 5 sqrt 2

  // The records left for the transformation.
  const Plane& plane = d.drawing.constructionPlane;
  EXPECT_NEAR(static_cast<double>(plane.a), 0.5, 1e-15);
  EXPECT_NEAR(static_cast<double>(plane.b), 0.5, 1e-15);
  EXPECT_NEAR(static_cast<double>(plane.c), static_cast<double>(r2 / 2.0L), 1e-15);
  EXPECT_NEAR(static_cast<double>(plane.d), -10.0, 1e-14);
  const Point3 traces[] = {TX, TY, TZ};
  for (int k = 1; k <= 3; ++k) {
    EXPECT_NEAR(static_cast<double>(Distance3D(d.model->imagePoints.point[k], traces[k - 1])), 0.0, 1e-14);
  }
  EXPECT_NEAR(static_cast<double>(Distance3D(d.model->directionPoint, TD)), 0.0, 1e-14);
  EXPECT_NEAR(static_cast<double>(Distance3D(d.model->normalPoint, N)), 0.0, 1e-14);
}

TEST_F(ConstructionDrawing, MissingAndFarTracesAreWrittenAsTheyCome) {
  // Normal along +x: the Y and Z axes are parallel to the plane and have no trace.
  {
    const Drawn d = Draw({0.0L, kHalfPi, kQuarterPi, kQuarterPi, 1.0L});
    ASSERT_EQ(d.lines.size(), 206u);
    EXPECT_EQ(d.lines[4 + 7], "  10.00000000000");  // TX.x
    const std::size_t entity2 = 4 + 18;            // TY to TZ: both the parallel sentinel
    for (int v = 0; v < 6; ++v) EXPECT_EQ(d.lines[entity2 + 7 + 2 * v], "-999.99900000000");
  }
  // A normal 1e-4 rad off the z axis: TX lies 1e5 away, wider than the field and written whole.
  {
    const Drawn d = Draw({0.0L, 1e-4L, 0.0L, 0.0L, 1.0L});
    ASSERT_EQ(d.lines.size(), 206u);
    const std::string& tx = d.lines[4 + 7];
    EXPECT_EQ(tx.size(), 18u) << tx;
    EXPECT_EQ(tx.substr(0, 7), "100000.") << tx;
    EXPECT_NEAR(std::strtod(tx.c_str(), nullptr), 10.0 / std::sin(1e-4), 1e-6);
  }
}

}  // namespace
