// SOLID and TRACE under the shapes pass: the corners of each, lifted from its
// object coordinates to the world by the test's own arbitrary axis routine
// and projected by the point procedure, are the written corners; the entity
// keeps its handle and common pairs, loses its thickness and extrusion, and
// its corners count as the points they were given as.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../support/dxf_entities.h"
#include "../support/dxf_sampling.h"
#include "../support/shapes_drawings.h"
#include "../support/shapes_view.h"
#include "shapes/pass.h"

namespace {

using namespace shapes_view;
using dxf_entities::EntitiesOf;
using dxf_entities::ParsedEntity;
using dxf_sampling::FromObject;
using dxf_texts::EntitiesDrawing;
using shapes_drawings::Add;
using shapes_drawings::Num;

class SolidShapes : public ShapesFixture {};

struct SolidCase {
  const char* name;
  const char* type;
  Point3 normal;  // (0, 0, 0): no extrusion pairs
  std::vector<Point3> corners;
  bool twoD;      // the corners without their z
  bool markers;
};

TEST_P(SolidShapes, CornersAreTheImagesOfTheCornersInTheWorld) {
  const SolidCase cases[] = {
      {"a SOLID of the world plane", "SOLID", {0, 0, 0}, {{0, 0, 2}, {6, 0, 2}, {0, 4, 2}, {6, 5, 2}}, false, true},
      {"a TRACE in a tilted plane", "TRACE", {0.3L, -0.5L, 0.8L}, {{8, 0, 1}, {14, 1, 1}, {8, 3, 1}, {14, 4, 1}}, false,
       true},
      {"a three-cornered SOLID in the plane of -z, without markers", "SOLID", {0, 0, -1},
       {{1, 1, 3}, {5, 2, 3}, {2, 6, 3}}, false, false},
      {"a SOLID of 2-D corners near the z axis", "SOLID", {0.01L, 0.01L, 1}, {{-3, -3, 0}, {3, -3, 0}, {-3, 3, 0}, {3, 3, 0}},
       true, true},
  };
  for (const SolidCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines;
    Add(lines, 0, c.type);
    Add(lines, 5, "2F");
    if (c.markers) Add(lines, 100, "AcDbEntity");
    Add(lines, 8, "walls");
    Add(lines, 62, "     3");
    if (c.markers) Add(lines, 100, "AcDbTrace");
    for (std::size_t k = 0; k < c.corners.size(); ++k) {
      Add(lines, 10 + static_cast<int>(k), Num(c.corners[k].x));
      Add(lines, 20 + static_cast<int>(k), Num(c.corners[k].y));
      if (!c.twoD) Add(lines, 30 + static_cast<int>(k), Num(c.corners[k].z));
    }
    Add(lines, 39, "2.5");
    if (c.normal.x != 0 || c.normal.y != 0 || c.normal.z != 0) {
      Add(lines, 210, Num(c.normal.x));
      Add(lines, 220, Num(c.normal.y));
      Add(lines, 230, Num(c.normal.z));
    }
    const std::vector<ParsedEntity> out = EntitiesOf(Transform(EntitiesDrawing(lines, "\r\n")));
    ASSERT_EQ(out.size(), 1u);
    const ParsedEntity& e = out[0];
    EXPECT_EQ(e.type, c.type);
    EXPECT_EQ(e.Text(5), "2F");
    EXPECT_EQ(e.Text(8), "walls");
    EXPECT_EQ(e.Text(62), "     3");
    EXPECT_EQ(e.Has(100), c.markers);
    EXPECT_FALSE(e.Has(39));
    EXPECT_FALSE(e.Has(210));
    const Point3 normal = c.normal.x != 0 || c.normal.y != 0 || c.normal.z != 0 ? c.normal : Point3{0, 0, 1};
    for (std::size_t k = 0; k < 4; ++k) {
      const int code = 10 + static_cast<int>(k);
      if (k >= c.corners.size()) {
        EXPECT_FALSE(e.Has(code)) << "a corner it does not give stays out";
        continue;
      }
      Real x, y;
      Project(FromObject(normal, c.corners[k]), x, y);
      EXPECT_NEAR(static_cast<double>(e.Value(code)), static_cast<double>(x), 6e-7) << k;
      EXPECT_NEAR(static_cast<double>(e.Value(code + 10)), static_cast<double>(y), 6e-7) << k;
      EXPECT_EQ(e.Has(code + 20), !c.twoD) << k;
    }
    // Each corner is a point of the point rule's count, as it was given; the thickness is told.
    EXPECT_EQ(work_->points.summary.points3D, c.twoD ? 0 : static_cast<long long>(c.corners.size()));
    EXPECT_EQ(work_->points.summary.points2D, c.twoD ? static_cast<long long>(c.corners.size()) : 0);
    EXPECT_EQ(work_->shapes.summary.warnings[static_cast<std::size_t>(ShapeWarning::Thickness)], 1);
    EXPECT_EQ(work_->shapes.summary.converted[static_cast<std::size_t>(KindOf(c.type).kind)], 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Views, SolidShapes, testing::ValuesIn(kConfigurations));

}  // namespace
