// The bulge of a polyline segment: its arc by the textbook relations (the
// quarter turn's tangent, the sagitta, the radius), and one arc wherever the
// bulge stands: in an LWPOLYLINE, a 2-D POLYLINE and a HATCH's polyline path,
// each read back as readers take it and held to the test's own image of the
// arc under the linear part of the view.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "../support/dxf_entities.h"
#include "../support/dxf_sampling.h"
#include "../support/shapes_drawings.h"
#include "../support/shapes_view.h"
#include "../support/written_curves.h"
#include "shapes/pass.h"

namespace {

using namespace shapes_view;
using namespace written_curves;
using dxf_entities::EntitiesOf;
using dxf_sampling::FromObject;
using dxf_texts::EntitiesDrawing;
using shapes_drawings::Add;
using shapes_drawings::Num;

struct ArcCase {
  Real x0, y0, x1, y1, bulge;
};

// The arc of every bulge that bends its segment: from the start to the end
// through the turn 4 atan |b| about the centre equidistant from both, the
// radius l (1 + b^2) / (4 |b|) and the sagitta b l / 2 on the right of the
// chord (a counter-clockwise arc), anchored at its middle up to a half circle
// and at the chord's middle beyond.
TEST(ArcOfBulge, IsTheArcWhoseQuarterTurnHasTheBulgeForItsTangent) {
  const ArcCase cases[] = {
      {0, 0, 1, 0, 0.5L}, {1, 2, 4, -2, -1}, {-3, 5, -3, 1, 3}, {2, 2, 2.5L, 2.25L, -40},
      {0, 0, 1, 0, 2e9L}, {10, 10, 13, 14, 2e-9L}, {0, 0, 1, 1, -9.9e9L},
  };
  for (const ArcCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "bulge " << static_cast<double>(c.bulge));
    BulgeArc arc;
    ASSERT_TRUE(ArcOfBulge(c.x0, c.y0, c.x1, c.y1, c.bulge, arc));
    const Real dx = c.x1 - c.x0, dy = c.y1 - c.y0, l = std::hypot(dx, dy), b = std::fabs(c.bulge);
    const Real radius = l * (1 + b * b) / (4 * b);
    const Real tolerance = 1e-15L * (l + radius);
    EXPECT_EQ(arc.centreX + arc.ux, c.x0);
    EXPECT_EQ(arc.centreY + arc.uy, c.y0);
    EXPECT_NEAR(static_cast<double>(std::hypot(arc.ux, arc.uy)), static_cast<double>(radius), 1e-15 * static_cast<double>(radius));
    EXPECT_NEAR(static_cast<double>(std::hypot(arc.vx, arc.vy)), static_cast<double>(radius), 1e-15 * static_cast<double>(radius));
    // Counter-clockwise for a positive bulge: v is u turned a quarter that way.
    EXPECT_GT((arc.ux * arc.vy - arc.uy * arc.vx) * c.bulge, 0);
    const Real ex = arc.centreX + std::cos(arc.sweep) * arc.ux + std::sin(arc.sweep) * arc.vx;
    const Real ey = arc.centreY + std::cos(arc.sweep) * arc.uy + std::sin(arc.sweep) * arc.vy;
    EXPECT_NEAR(static_cast<double>(ex), static_cast<double>(c.x1), static_cast<double>(tolerance));
    EXPECT_NEAR(static_cast<double>(ey), static_cast<double>(c.y1), static_cast<double>(tolerance));
    const Real mx = arc.centreX + std::cos(arc.sweep / 2) * arc.ux + std::sin(arc.sweep / 2) * arc.vx;
    const Real my = arc.centreY + std::cos(arc.sweep / 2) * arc.uy + std::sin(arc.sweep / 2) * arc.vy;
    const Real midX = (c.x0 + c.x1) / 2, midY = (c.y0 + c.y1) / 2;
    EXPECT_NEAR(static_cast<double>(mx), static_cast<double>(midX + c.bulge * dy / 2), static_cast<double>(tolerance));
    EXPECT_NEAR(static_cast<double>(my), static_cast<double>(midY - c.bulge * dx / 2), static_cast<double>(tolerance));
    EXPECT_NEAR(static_cast<double>(arc.anchorX), static_cast<double>(b <= 1 ? mx : midX), static_cast<double>(tolerance));
    EXPECT_NEAR(static_cast<double>(arc.anchorY), static_cast<double>(b <= 1 ? my : midY), static_cast<double>(tolerance));
  }
  // Straight: a bulge that bends its segment by less than 5e-10 of it, one
  // whose arc cannot be written to meet its end, and a segment of no length.
  BulgeArc arc;
  EXPECT_FALSE(ArcOfBulge(0, 0, 1, 0, 9.9e-10L, arc));
  EXPECT_FALSE(ArcOfBulge(0, 0, 1, 0, -9.9e-10L, arc));
  EXPECT_FALSE(ArcOfBulge(0, 0, 1, 0, 1e10L, arc));
  EXPECT_FALSE(ArcOfBulge(0, 0, 1, 0, -3e15L, arc));
  EXPECT_FALSE(ArcOfBulge(2, 3, 2, 3, 0.5L, arc));
}

class BulgeShapes : public ShapesFixture {
 protected:
  /// The sheet point of the object point (x, y) of the plane of normal n at elevation z.
  void SheetOf(const Point3& n, Real z, Real x, Real y, Real& sx, Real& sy) const {
    Project(FromObject(n, {x, y, z}), sx, sy);
  }

  /// The image of the object point (x, y) by the linear part of the view at
  /// the object point (ax, ay): the anchor's image plus the derivative of the
  /// point procedure there (by central differences) times the offset.
  void LinearImage(const Point3& n, Real z, Real ax, Real ay, Real x, Real y, Real& sx, Real& sy) const {
    const Real h = 1e-3L;
    Real px, py, qx, qy, rx, ry, tx, ty, cx, cy;
    SheetOf(n, z, ax + h, ay, px, py);
    SheetOf(n, z, ax - h, ay, qx, qy);
    SheetOf(n, z, ax, ay + h, rx, ry);
    SheetOf(n, z, ax, ay - h, tx, ty);
    SheetOf(n, z, ax, ay, cx, cy);
    const Real dx = x - ax, dy = y - ay;
    sx = cx + (px - qx) / (2 * h) * dx + (rx - tx) / (2 * h) * dy;
    sy = cy + (py - qy) / (2 * h) * dx + (ry - ty) / (2 * h) * dy;
  }
};

// The drawings of one closed polyline of two vertices, the first bulged, in
// the plane of normal n at elevation z: as an LWPOLYLINE, a 2-D POLYLINE and
// the polyline path of a HATCH.
std::vector<std::vector<std::string>> Containers(const Point3& n, Real z, const ArcCase& c) {
  using Pairs = std::vector<std::pair<int, std::string>>;
  const auto lines = [](std::initializer_list<Pairs> parts) {
    std::vector<std::string> l;
    for (const Pairs& part : parts) {
      for (const auto& [code, value] : part) Add(l, code, value);
    }
    return l;
  };
  const Pairs normal = {{210, Num(n.x)}, {220, Num(n.y)}, {230, Num(n.z)}};
  const Pairs vertices = {{10, Num(c.x0)}, {20, Num(c.y0)}, {42, Num(c.bulge)}, {10, Num(c.x1)}, {20, Num(c.y1)}, {42, "0"}};
  const auto vertex = [&](Real x, Real y, Real bulge) {
    return Pairs{{0, "VERTEX"}, {8, "0"}, {10, Num(x)}, {20, Num(y)}, {30, Num(z)}, {42, Num(bulge)}};
  };
  return {
      lines({{{0, "LWPOLYLINE"}, {8, "0"}, {90, "2"}, {70, "1"}, {38, Num(z)}}, vertices, normal}),
      lines({{{0, "POLYLINE"}, {8, "0"}, {66, "1"}, {10, "0"}, {20, "0"}, {30, Num(z)}, {70, "1"}}, normal,
             vertex(c.x0, c.y0, c.bulge), vertex(c.x1, c.y1, 0), {{0, "SEQEND"}, {8, "0"}}}),
      lines({{{0, "HATCH"}, {8, "0"}, {10, "0"}, {20, "0"}, {30, Num(z)}}, normal,
             {{2, "SOLID"}, {70, "1"}, {71, "0"}, {91, "1"}, {92, "3"}, {72, "1"}, {73, "1"}, {93, "2"}}, vertices,
             {{97, "0"}, {75, "1"}, {76, "1"}, {98, "0"}}}),
  };
}

// A bulge means one arc wherever it stands. Each container's written curve
// from the first vertex to the second runs from the image of the one to the
// image of the other; it is straight when the rule draws the segment
// straight, else the image of the arc by the linear part of the view at the
// arc's anchor (its middle up to a half circle, the chord's middle beyond):
// the test's own construction, which the three written curves follow point
// for point. The written ends carry 6 decimals; a hatch's arc is moved onto
// them by a similarity, which moves the far side of a huge arc by as much
// relative to its size.
TEST_P(BulgeShapes, ABulgeIsOneArcInAnLwpolylineAPlanePolylineAndAHatchPath) {
  const Point3 n{0.2L, -0.4L, 0.9L};
  const Real z = 1.5L;
  struct Case {
    Real bulge;
    bool straight;
  };
  const Case cases[] = {{0.5L, false}, {-1, false}, {3, false}, {-40, false}, {2e9L, false}, {-4e9L, false},
                        {5e-10L, true}, {2e10L, true}};
  const char* const names[3] = {"LWPOLYLINE", "POLYLINE", "HATCH"};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "bulge " << static_cast<double>(k.bulge));
    const ArcCase c{1, 2, 2, 2.5L, k.bulge};
    Real s0x, s0y, s1x, s1y;
    SheetOf(n, z, c.x0, c.y0, s0x, s0y);
    SheetOf(n, z, c.x1, c.y1, s1x, s1y);
    // The arc in its plane, by the textbook: middle M on the chord's right at
    // the sagitta; on the sheet, M projected by the point procedure, which the
    // written arc passes through, however large (its exact image where the
    // linear part of the view would miss it).
    const Real dx = c.x1 - c.x0, dy = c.y1 - c.y0, l = std::hypot(dx, dy), b = std::fabs(c.bulge);
    const Real midX = (c.x0 + c.x1) / 2, midY = (c.y0 + c.y1) / 2;
    const Real mX = midX + c.bulge * dy / 2, mY = midY - c.bulge * dx / 2;
    Real wantX, wantY;
    SheetOf(n, z, mX, mY, wantX, wantY);
    const Real size = l * (1 + b * b) / (4 * b) + l;  // the radius, and the chord
    const Real far = 2e-6L + 2e-6L * size;
    // The ends as written: the centre's sixth decimal and the sixteen digits of the parameters.
    const Real ends = 2e-6L + 4e-15L * size;
    std::vector<std::vector<std::pair<Real, Real>>> samples;
    for (int container = 0; container < 3; ++container) {
      SCOPED_TRACE(names[container]);
      const std::vector<std::string> lines = Containers(n, z, c)[container];
      const std::vector<Curve> curves = CurvesOf(EntitiesOf(Transform(EntitiesDrawing(lines, "\r\n"))));
      // The curve from the first vertex's image to the second's, either way round.
      const Curve* found = nullptr;
      bool reversed = false;
      for (const Curve& curve : curves) {
        Real x0, y0, x1, y1;
        Evaluate(curve, 0, x0, y0);
        Evaluate(curve, 1, x1, y1);
        for (const bool back : {false, true}) {
          const Real ax = back ? x1 : x0, ay = back ? y1 : y0, bx = back ? x0 : x1, by = back ? y0 : y1;
          if (std::hypot(ax - s0x, ay - s0y) < ends && std::hypot(bx - s1x, by - s1y) < ends &&
              (found == nullptr || curve.type == 3)) {
            found = &curve;
            reversed = back;
          }
        }
      }
      ASSERT_NE(found, nullptr) << "no curve from the image of the first vertex to the image of the second";
      std::vector<std::pair<Real, Real>> along;
      for (int i = 0; i <= 16; ++i) {
        Real x, y;
        Evaluate(*found, reversed ? 1 - i / 16.0L : i / 16.0L, x, y);
        along.emplace_back(x, y);
      }
      if (k.straight) {
        for (const auto& [x, y] : along) {
          EXPECT_LT(dxf_sampling::DistanceToSegment(x, y, s0x, s0y, s1x, s1y), 2e-6L);
        }
      } else {
        ASSERT_EQ(found->type, 3);
        // The projected middle lies on the written arc (an exact image runs at parameters of its own).
        std::vector<std::pair<Real, Real>> dense;
        for (int i = 0; i <= 20000; ++i) {
          Real x, y;
          Evaluate(*found, i / 20000.0L, x, y);
          dense.emplace_back(x, y);
        }
        Real nearest = INFINITY;
        for (std::size_t i = 0; i + 1 < dense.size(); ++i) {
          nearest = std::fmin(nearest, dxf_sampling::DistanceToSegment(wantX, wantY, dense[i].first, dense[i].second,
                                                                       dense[i + 1].first, dense[i + 1].second));
        }
        EXPECT_LT(nearest, far) << "the projection of the arc's middle, from the written arc";
      }
      samples.push_back(along);
    }
    // The three curves are one: point for point along them.
    for (int container = 1; container < 3; ++container) {
      for (std::size_t i = 0; i < samples[0].size(); ++i) {
        EXPECT_LT(std::hypot(samples[container][i].first - samples[0][i].first,
                             samples[container][i].second - samples[0][i].second),
                  far)
            << names[container] << " against the LWPOLYLINE at " << i << "/16";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Views, BulgeShapes, testing::ValuesIn(kConfigurations));

}  // namespace
