// The measure of the extents: the header's $EXTMIN and $EXTMAX as the bounds
// of the model space as written, on every path (sequential, shared, point
// chunks), and the image of a box under the view.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../support/dxf_entities.h"
#include "../support/dxf_sampling.h"
#include "../support/shapes_drawings.h"
#include "../support/shapes_view.h"
#include "shapes/pass.h"
#include "../support/drawing_test_support.h"

namespace {

using namespace drawing_test;
using namespace shapes_view;
using dxf_entities::BeforeEntities;
using dxf_entities::EntitiesOf;
using dxf_entities::EntitiesSection;
using dxf_entities::OfType;
using dxf_entities::ParsedEntity;
using dxf_sampling::EllipsePoint;
using dxf_sampling::FromObject;
using Lines = std::vector<std::string>;
using namespace shapes_drawings;

// --- Drawings built here ---

class ShapesExtents : public ShapesFixture {};

// --- The extents ---

TEST_P(ShapesExtents, ImageOfBoxHoldsTheImageOfEveryPointOfTheBox) {
  const Point3 boxes[][2] = {{{-10, -5, 0}, {20, 15, 8}}, {{100, 200, -50}, {100.5L, 260, 50}}, {{0, 0, 0}, {1, 1, 0}}};
  for (const auto& box : boxes) {
    Point3 lo, hi;
    ASSERT_TRUE(ImageOfBox(view_->projection, box[0], box[1], lo, hi));
    Real least[3] = {INFINITY, INFINITY, INFINITY}, most[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (int i = 0; i <= 8; ++i) {
      for (int j = 0; j <= 8; ++j) {
        for (int k = 0; k <= 8; ++k) {
          const Point3 p{box[0].x + (box[1].x - box[0].x) * i / 8, box[0].y + (box[1].y - box[0].y) * j / 8,
                         box[0].z + (box[1].z - box[0].z) * k / 8};
          Real v[3];
          ProjectDrawingPoint(view_->projection, p, true, v[0], v[1], v[2]);
          const Real l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
          for (int a = 0; a < 3; ++a) {
            EXPECT_GE(v[a], l[a]);
            EXPECT_LE(v[a], h[a]);
            least[a] = std::fmin(least[a], v[a]);
            most[a] = std::fmax(most[a], v[a]);
          }
        }
      }
    }
    // Tight: no wider than the rounding and the margin allow (the least depth,
    // 0 where the box meets the plane of depth 0, falls between the samples).
    const Real l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
    for (int a = 0; a < 3; ++a) {
      if (a < 2) {
        EXPECT_LT(least[a] - l[a], 1e-5L);
      }
      EXPECT_LT(h[a] - most[a], 1e-5L);
    }
  }
  // Not sane: nothing to bound.
  const Point3 insane[][2] = {{{1e20L, 1e20L, 1e20L}, {-1e20L, -1e20L, -1e20L}},
                              {{0, 0, 0}, {0, 0, 0}},
                              {{0, 0, 0}, {INFINITY, 1, 1}},
                              {{-2e10L, -2e10L, -2e10L}, {2e10L, 2e10L, 2e10L}}};
  for (const auto& box : insane) {
    Point3 lo, hi;
    EXPECT_FALSE(ImageOfBox(view_->projection, box[0], box[1], lo, hi));
  }
}

Lines Extents(const std::string& least, const std::string& greatest) {
  const auto xyz = [](const std::string& text) {
    Lines values;
    std::size_t start = 0;
    for (int k = 0; k < 3; ++k) {
      const std::size_t end = text.find(' ', start);
      values.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return values;
  };
  const Lines lo = xyz(least), hi = xyz(greatest);
  return {"  9", "$ACADVER", "  1", "AC1015", "  9", "$EXTMIN", " 10", lo[0], " 20", lo[1], " 30", lo[2],
          "  9", "$EXTMAX", " 10", hi[0], " 20", hi[1], " 30", hi[2], "  9", "$LIMMIN", " 10", "0", " 20", "0"};
}

// The points of a written entity of the model space that its extents must hold.
std::vector<std::array<Real, 3>> PointsOf(const ParsedEntity& e, int samples = 3600) {
  std::vector<std::array<Real, 3>> points;
  if (e.type == "ELLIPSE") {
    // Its arc, densely: the extents touch it at its extreme points.
    Real span = std::fmod(e.Value(42, kTwoPi) - e.Value(41), kTwoPi);
    if (span <= 0) span += kTwoPi;
    for (int k = 0; k <= samples; ++k) {
      Real x, y;
      EllipsePoint(e, e.Value(41) + span * k / samples, x, y);
      points.push_back({x, y, e.Value(30)});
    }
    return points;
  }
  if (e.type == "LWPOLYLINE" || e.type == "SPLINE") {
    // Every vertex or control point: a spline lies within the hull of its control points.
    for (std::size_t i = 0; i + 1 < e.pairs.size(); ++i) {
      if (e.pairs[i].first != 10 || e.pairs[i + 1].first != 20) continue;
      const bool z = i + 2 < e.pairs.size() && e.pairs[i + 2].first == 30;
      points.push_back({std::strtold(e.pairs[i].second.c_str(), nullptr),
                        std::strtold(e.pairs[i + 1].second.c_str(), nullptr),
                        z ? std::strtold(e.pairs[i + 2].second.c_str(), nullptr) : e.Value(38)});
    }
    return points;
  }
  points.push_back({e.Value(10), e.Value(20), e.Value(30)});
  if (e.Has(11) && e.type != "MTEXT") points.push_back({e.Value(11), e.Value(21), e.Value(31)});
  return points;
}

// $EXTMIN and $EXTMAX become the bounds of the model space as written,
// measured as the entities are written, whatever box the input held:
// its true one, the one ezdxf writes before it measures, the single point
// LibreCAD writes, or a stale one. The paper space does not count.
TEST_P(ShapesExtents, ExtentsBoundTheModelSpaceAsWritten) {
  const Lines blocks = BlockOf("B", {0, 0, 0}, Join({Circle({1, 1, 0}, 1), Circle({-1, 2, 1}, 0.5L)}));
  const Lines paper = {"  0", "CIRCLE", "  8", "0", " 67", "     1", " 10", "900", " 20", "900", " 30", "0", " 40", "50"};
  const Lines text = {"  0", "TEXT", "  8", "0", " 10", "-7", " 20", "3", " 30", "1", " 40", "0.5", "  1", "x"};
  // Arcs whose extreme points lie inside them and outside them, a bulged
  // polyline (its arcs become elliptic arcs), a spline, an MTEXT (whose code
  // 11 is a direction) and a line of 2-D points (z = 0 for a reader).
  const Lines arcs = {"  0", "ARC", "  8", "0", " 10", "3", " 20", "14", " 30", "2", " 40", "4", " 50", "60", " 51", "200",
                      "  0", "ARC", "  8", "0", " 10", "-6", " 20", "-6", " 30", "1", " 40", "3", " 50", "300", " 51", "20",
                      "210", "0.3", "220", "-0.5", "230", "0.8"};
  const Lines more = {"  0", "LWPOLYLINE", "  8", "0", " 90", "3", " 70", "1", " 38", "1.5", " 10", "14", " 20", "-2",
                      " 42", "0.8", " 10", "16", " 20", "1", " 10", "13", " 20", "2", " 42", "-1.5",
                      "  0", "SPLINE", "  8", "0", " 70", "8", " 71", "3", " 72", "8", " 73", "4", " 40", "0", " 40", "0",
                      " 40", "0", " 40", "0", " 40", "1", " 40", "1", " 40", "1", " 40", "1", " 10", "-9", " 20", "-9",
                      " 30", "0", " 10", "-12", " 20", "-4", " 30", "2", " 10", "-8", " 20", "1", " 30", "3", " 10", "-10",
                      " 20", "4", " 30", "0",
                      "  0", "MTEXT", "  8", "0", " 10", "1", " 20", "1", " 30", "0", " 40", "0.5", " 11", "500", " 21", "500",
                      " 31", "0", "  1", "m",
                      "  0", "LINE", "  8", "0", " 10", "-3", " 20", "-8", " 11", "2", " 21", "-9"};
  const Lines entities = Join({Circle({0, 0, 0}, 5), Circle({10, 10, 3}, 2), InsertOf("B", {.at = {5, -3, 2}, .rotation = 40}),
                               InsertOf("B", {.at = {-2, 8, 0}, .scale = {1.5L, 1.5L, 1.5L}}), text, paper, arcs, more});
  const std::pair<const char*, const char*> boxes[] = {
      {"-7 -5 0", "12 12 4"}, {"1e+20 1e+20 1e+20", "-1e+20 -1e+20 -1e+20"}, {"0 0 0", "0 0 0"}, {"0 0 0", "1 1 1"}};
  // Far from the origin: an arc facing the rest, whose whole circle reaches
  // beyond it, an MTEXT whose direction (a unit vector) lies far from it all,
  // and a line of 2-D points, at depth 0 where the others lie deep.
  const Lines far = {"  0", "LINE", "  8", "0", " 10", "1000", " 20", "1000", " 30", "0", " 11", "1003", " 21", "1002",
                     " 31", "1", "  0", "ARC", "  8", "0", " 10", "1012", " 20", "1000", " 30", "0", " 40", "5", " 50",
                     "170", " 51", "190", "  0", "MTEXT", "  8", "0", " 10", "1001", " 20", "1001", " 30", "0", " 40",
                     "0.5", " 11", "1", " 21", "0", " 31", "0", "  1", "m", "  0", "LINE", "  8", "0", " 10", "1000",
                     " 20", "990", " 11", "1002", " 21", "991"};
  struct Case {
    const char* least;
    const char* greatest;
    const Lines* entities;
  };
  const Case cases[] = {{boxes[0].first, boxes[0].second, &entities}, {boxes[1].first, boxes[1].second, &entities},
                        {boxes[2].first, boxes[2].second, &entities}, {boxes[3].first, boxes[3].second, &entities},
                        {"0 0 0", "1 1 1", &far}};
  for (const auto& [least, greatest, drawn] : cases) {
    SCOPED_TRACE(testing::Message() << least << (drawn == &far ? " far" : ""));
    const std::string drawing = Document(Extents(least, greatest), drawn == &far ? Lines{} : blocks, *drawn);
    const std::string out = Transform(drawing);
    const Lines in = SplitLines(BeforeEntities(drawing)), written = SplitLines(BeforeEntities(out));
    ASSERT_EQ(written.size(), in.size());
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < in.size(); ++i) {
      if (in[i] != written[i]) changed.push_back(i);
    }
    // Only the six values, fixed-point texts padded to the room of any drawing's coordinate.
    ASSERT_EQ(changed, (std::vector<std::size_t>{11, 13, 15, 19, 21, 23}));
    for (std::size_t i : changed) {
      EXPECT_TRUE(IsFixedText(written[i], 6)) << written[i];
      EXPECT_EQ(written[i].size(), static_cast<std::size_t>(kExtentsWidth)) << written[i];
    }
    Real lo[3], hi[3], least3[3] = {INFINITY, INFINITY, INFINITY}, most3[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::strtold(written[11 + 2 * a].c_str(), nullptr);
      hi[a] = std::strtold(written[19 + 2 * a].c_str(), nullptr);
    }
    for (const ParsedEntity& e : EntitiesOf(out)) {
      if (e.Text(67) == "     1") continue;
      for (const auto& p : PointsOf(e)) {
        for (int a = 0; a < 3; ++a) {
          EXPECT_GE(p[a], lo[a]) << e.type << " " << a;
          EXPECT_LE(p[a], hi[a]) << e.type << " " << a;
          least3[a] = std::fmin(least3[a], p[a]);
          most3[a] = std::fmax(most3[a], p[a]);
        }
      }
    }
    // And no wider than the unit of the last decimal they are widened by.
    for (int a = 0; a < 3; ++a) {
      EXPECT_LT(least3[a] - lo[a], 3e-6L) << a;
      EXPECT_LT(hi[a] - most3[a], 3e-6L) << a;
    }
  }
  // Values that are no numbers, or one variable alone: the header stays as it was.
  Lines one = Extents("-5 -5 0", "12 12 4");
  one.erase(one.begin() + 12, one.begin() + 20);
  for (const Lines& header : {Extents("0 abc 0", "5 5 5"), Extents("0 0 0", "5 nan 5"), one}) {
    const std::string same = Document(header, blocks, entities);
    EXPECT_EQ(BeforeEntities(Transform(same)), BeforeEntities(same));
  }
  // No entities section after them: the file is copied as it is.
  const std::string none = JoinCrLf(Join({{"  0", "SECTION", "  2", "HEADER"}, Extents("-5 -5 0", "12 12 4"),
                                          {"  0", "ENDSEC", "  0", "EOF"}}));
  EXPECT_EQ(Transform(none), none);
  EXPECT_NE(Summary().find("manca la riga ENTITIES"), std::string::npos);
}

// Many entities, a line longer than the channels' room (a text of 1.5 MB)
// and the pairs after it are all measured in turn.
TEST_P(ShapesExtents, ExtentsAreMeasuredAcrossManyEntitiesAndLongLines) {
  Lines entities;
  for (int i = 0; i < 8000; ++i) Append(entities, Circle({i * 0.01L, std::sin(i * 0.1L) * 20, i % 7 * 0.5L}, 0.5L));
  Append(entities, {"  0", "TEXT", "  8", "0", " 10", "3", " 20", "4", " 30", "0", " 40", "1", "  1",
                    std::string(1500000, 'w')});
  Append(entities, Circle({-300, 80, 6}, 1));  // beyond all the others, after the long line
  const std::string out = Transform(Document(Extents("0 0 0", "0 0 0"), {}, entities));
  const Lines written = SplitLines(BeforeEntities(out));
  Real lo[3], hi[3], least[3] = {INFINITY, INFINITY, INFINITY}, most[3] = {-INFINITY, -INFINITY, -INFINITY};
  for (int a = 0; a < 3; ++a) {
    lo[a] = std::strtold(written[11 + 2 * a].c_str(), nullptr);
    hi[a] = std::strtold(written[19 + 2 * a].c_str(), nullptr);
  }
  // Ellipses sampled coarsely here: within 1e-3 of their extreme points.
  const std::vector<ParsedEntity> drawn = EntitiesOf(out);
  ASSERT_GT(out.size(), std::size_t{3} << 20);
  ASSERT_EQ(drawn.size(), 8002u);
  for (const ParsedEntity& e : drawn) {
    for (const auto& p : PointsOf(e, 90)) {
      for (int a = 0; a < 3; ++a) {
        least[a] = std::fmin(least[a], p[a]);
        most[a] = std::fmax(most[a], p[a]);
      }
    }
  }
  for (int a = 0; a < 3; ++a) {
    EXPECT_LE(lo[a], least[a]) << a;
    EXPECT_GE(hi[a], most[a]) << a;
    EXPECT_LT(least[a] - lo[a], 1e-3L) << a;
    EXPECT_LT(hi[a] - most[a], 1e-3L) << a;
  }
}

// Shared among threads, the drawing is measured chunk by chunk as the
// workers draw it, and what the sequential pass writes after them is read
// back: the same extents, and the same bytes, as the sequential pass alone.
TEST_P(ShapesExtents, ExtentsOfThePassSharedAmongThreadsAreThoseOfTheSequentialPass) {
  const Lines blocks = BlockOf("B", {0, 0, 0}, Join({Circle({1, 1, 0}, 1), Circle({-1, 2, 1}, 0.5L)}));
  // Values of six decimals, as the workers' quick conversions take them.
  const auto six = [](Real v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6Lf", v);
    return std::strtold(text, nullptr);
  };
  Lines entities;
  for (int i = 0; i < 3000; ++i) {
    const Real x = six(std::cos(i * 0.37L) * 40), y = six(std::sin(i * 0.23L) * 30), z = six((i % 11) * 0.3L);
    Append(entities, i % 9 == 0 ? InsertOf("B", {.at = {x, y, z}, .rotation = (i % 50) * 7.0L})
                                : Join({Circle({x, y, z}, 0.7L), {"  0", "LINE", "  8", "0", " 10", Num(x), " 20",
                                                                  Num(y), " 30", Num(z), " 11", Num(six(x + 1)), " 21",
                                                                  Num(six(y - 2)), " 31", Num(z)}}));
  }
  // Last, filling the chunk the sequential pass always takes, arcs with an x
  // alone (the point rule writes them): what is read back may hold one axis only.
  for (int i = 0; i < 400; ++i) Append(entities, {"  0", "ARC", "  8", "0", " 10", std::to_string(500 + i)});
  WriteBytes("in.dxf", Document(Extents("1e+20 1e+20 1e+20", "-1e+20 -1e+20 -1e+20"), blocks, entities));
  std::string outputs[2];
  for (int n = 0; n < 2; ++n) {
    auto input = MakeChannel();
    auto output = MakeChannel();
    const ParallelSettings settings = n == 0 ? ParallelSettings{0, 256 * 1024, 0} : ParallelSettings{3, 4099, 0};
    const std::uint64_t shared = TransformDxfFileWith(settings, DxfRule::Shapes, "in.dxf", "out.dxf", *view_->model,
                                                      view_->drawing, *input, *output, *work_);
    if (n == 1) {
      EXPECT_GT(shared, 0u) << "the workers took chunks";
    }
    outputs[n] = ReadBytes("out.dxf");
  }
  EXPECT_TRUE(outputs[1] == outputs[0]);
  const Lines written = SplitLines(BeforeEntities(outputs[0]));
  EXPECT_TRUE(IsFixedText(written[11], 6)) << written[11];
}

// Drawings of positions alone, which the point chunks measure by their text
// and the sequential pass as it writes them: the extents are those of the
// coordinates read from the output, each as its text reads, widened by a
// unit of the sixth decimal, whichever pass wrote them. Among them 2-D
// points (z = 0 for a reader), a group of code 18 that the point rule copies
// with its seven decimals, coordinates far beyond the drawing's others and
// values that round half-way.
TEST_P(ShapesExtents, ExtentsOfPositionsAreThoseOfTheCoordinatesAsWritten) {
  struct Case {
    const char* name;
    Lines entities;
  };
  Lines many;
  for (int i = 0; i < 2000; ++i) {
    Append(many, {"  0", i % 2 == 0 ? "LINE" : "3DFACE", "  8", "0", " 10", Num(i * 0.0000005L - 0.3L), " 20",
                  Num(std::sin(i * 0.1L) * 40), " 30", Num((i % 9) * 0.25L), " 11", Num(-i * 0.0000015L), " 21", "0.0000005",
                  " 31", "-0.0000025"});
    if (i % 2 == 1) Append(many, {" 12", "1", " 22", "2", " 32", "3", " 13", "4", " 23", "5", " 33", "6"});
  }
  const Case cases[] = {
      {"flat", {"  0", "LINE", "  8", "0", " 10", "-3.25", " 20", "7", " 11", "12.5", " 21", "-0.125"}},
      {"code 18", {"  0", "LINE", "  8", "0", " 10", "1", " 20", "2", " 30", "3", " 11", "4", " 21", "5", " 31", "6",
                   " 18", "-9.1234561", " 28", "40.7654321", " 38", "1.0000001"}},
      {"far", {"  0", "POINT", "  8", "0", " 10", "250000", " 20", "-125000", " 30", "70000", "  0", "POINT", "  8", "0",
               " 10", "0.5", " 20", "0.5", " 30", "0.5"}},
      {"many", many},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes("in.dxf", Document(Extents("0 0 0", "0 0 0"), {}, c.entities));
    std::string outputs[2];
    for (int n = 0; n < 2; ++n) {
      auto input = MakeChannel();
      auto output = MakeChannel();
      const ParallelSettings settings = n == 0 ? ParallelSettings{0, 256 * 1024, 0} : ParallelSettings{2, 1000, 0};
      TransformDxfFileWith(settings, DxfRule::Shapes, "in.dxf", "out.dxf", *view_->model, view_->drawing, *input, *output, *work_);
      outputs[n] = ReadBytes("out.dxf");
    }
    EXPECT_TRUE(outputs[1] == outputs[0]) << "the same bytes, extents and all";
    // The coordinates of every point group (codes 10 + k to 30 + k, k up to 8) as their texts read.
    Real least[3] = {INFINITY, INFINITY, INFINITY}, most[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (const ParsedEntity& e : EntitiesOf(outputs[0])) {
      const auto& pairs = e.pairs;
      for (std::size_t i = 0; i + 1 < pairs.size(); ++i) {
        const int k = pairs[i].first - 10;
        if (k < 0 || k > 8 || pairs[i + 1].first != 20 + k) continue;
        const bool threeD = i + 2 < pairs.size() && pairs[i + 2].first == 30 + k;
        const Real p[3] = {std::strtold(pairs[i].second.c_str(), nullptr),
                           std::strtold(pairs[i + 1].second.c_str(), nullptr),
                           threeD ? std::strtold(pairs[i + 2].second.c_str(), nullptr) : 0.0L};
        for (int a = 0; a < 3; ++a) {
          least[a] = std::fmin(least[a], p[a]);
          most[a] = std::fmax(most[a], p[a]);
        }
      }
    }
    const Lines written = SplitLines(BeforeEntities(outputs[0]));
    for (int a = 0; a < 3; ++a) {
      const Real lo = std::strtold(written[11 + 2 * a].c_str(), nullptr);
      const Real hi = std::strtold(written[19 + 2 * a].c_str(), nullptr);
      EXPECT_NEAR(static_cast<double>(lo), static_cast<double>(least[a] - 1e-6L), 5.01e-7) << a;
      EXPECT_NEAR(static_cast<double>(hi), static_cast<double>(most[a] + 1e-6L), 5.01e-7) << a;
      EXPECT_LE(lo, least[a] - 4.99e-7L) << a;
      EXPECT_GE(hi, most[a] + 4.99e-7L) << a;
    }
  }
}

// The measure keeps the least and greatest Reals of the coordinates it
// writes and takes them as written at the end: that is the least and
// greatest of the values as written only because writing with 6 decimals and
// reading the text back never decreases. Checked at the half-way points of
// the sixth decimal and their neighbours, at every magnitude a drawing holds,
// both signs, and across the powers of ten.
TEST(ShapesMeasure, TheValueAsWrittenOfACoordinateNeverDecreases) {
  const auto written = [](Real v) {
    char text[kFixedTextCapacity];
    const std::size_t length = FormatFixedQuickly(v, 7, 6, text);
    Real back = 0.0L;
    EXPECT_TRUE(QuietValue(std::string_view(text, length), back)) << std::string(text, length);
    return back;
  };
  std::vector<Real> values;
  for (Real magnitude = 1e-7L; magnitude < 2e15L; magnitude *= 10.0L) {
    for (const Real m : {magnitude, magnitude * 3.7L}) {
      const Real grid = std::floor(m * 1e6L);
      for (const Real step : {-1.0L, -0.5L, 0.0L, 0.5L, 1.0L}) {
        const Real v = (grid + step) / 1e6L;
        for (const Real sign : {-1.0L, 1.0L}) {
          Real w = sign * v;
          for (int i = 0; i < 4; ++i) w = std::nextafter(w, -INFINITY);
          for (int i = 0; i < 8; ++i, w = std::nextafter(w, INFINITY)) values.push_back(w);
        }
      }
    }
    for (int i = -3; i <= 3; ++i) values.push_back(std::nextafter(magnitude * 10.0L, i < 0 ? -INFINITY : INFINITY));
  }
  std::sort(values.begin(), values.end());
  Real previous = -INFINITY;
  for (const Real v : values) {
    const Real now = written(v);
    EXPECT_LE(previous, now) << static_cast<double>(v);
    EXPECT_LE(std::fabs(now - v), 5e-7L + std::fabs(v) * 1e-18L) << static_cast<double>(v);
    previous = now;
  }
}

// An arc edge of a hatch reaches as far as its radius from its own centre:
// one whose centre is no number (its y unreadable, or no 10 at all) reaches
// nothing, whatever centre an edge before it, in this hatch or in an
// earlier entity, had. A centre kept from before made the sequential pass,
// which measures on from the entity before, bound a drawing differently
// from a worker, which starts fresh at its chunk.
TEST(ShapesMeasure, AHatchEdgeReachesFromItsOwnCentreOnly) {
  const std::string ellipseHatch =
      "  0\nHATCH\n 10\n0.0\n 20\n0.0\n 30\n0.0\n 91\n1\n 92\n1\n 93\n1\n"
      " 72\n3\n 10\n100.0\n 20\n100.0\n 11\n1.0\n 21\n0.0\n 40\n0.5\n 50\n0\n 51\n360\n 73\n1\n"
      " 97\n0\n 75\n0\n 76\n1\n 98\n0\n";
  const std::string line = "  0\nLINE\n 10\n0.0\n 20\n0.0\n 30\n0.0\n 11\n1.0\n 21\n1.0\n 31\n0.0\n";
  const std::string arcWithout[] = {
      " 72\n2\n 10\n60.0\n 20\nno number\n 40\n1000.0\n 50\n0\n 51\n360\n 73\n1\n",
      " 72\n2\n 40\n1000.0\n 50\n0\n 51\n360\n 73\n1\n",
  };
  for (const std::string& arc : arcWithout) {
    SCOPED_TRACE(arc);
    const std::string arcHatch = "  0\nHATCH\n 10\n0.0\n 20\n0.0\n 30\n0.0\n 91\n1\n 92\n1\n 93\n1\n" + arc +
                                 " 97\n0\n 75\n0\n 76\n1\n 98\n0\n";
    // The edge before it in another entity, with a LINE between them, and in the same hatch.
    const std::string sameHatch = ellipseHatch.substr(0, ellipseHatch.find(" 97\n")) + arc +
                                  ellipseHatch.substr(ellipseHatch.find(" 97\n"));
    for (const std::string& bytes : {ellipseHatch + line + arcHatch, sameHatch}) {
      double least[3], greatest[3];
      ASSERT_TRUE(MeasureWrittenBytes(bytes.data(), bytes.size(), least, greatest));
      EXPECT_LT(greatest[0], 102.0) << "no reach of 1000 from the ellipse's centre";
      EXPECT_GT(least[1], -1.0);
    }
  }
}

// A bulge in what is written counts as the arc the pass draws of it, by the
// arc's own extreme points, the vertices of an LWPOLYLINE and of a 2-D
// POLYLINE alike; a bulge the pass draws straight adds nothing to its
// vertices. The bounds of the huge arc of 2e9 on (0, 0)-(1, 0), a circle of
// radius 5e8 below the chord, end at the chord above it; those of a disc
// about the chord's middle did not, nor did those of a bulge of 5e-10.
TEST(ShapesMeasure, ABulgeCountsAsTheArcItDraws) {
  struct Case {
    const char* bulge;
    double least[2], greatest[2];  // of the written vertices (0, 0) and (2, 0) and their arc
  };
  const double r = 2 * (1 + 4e18) / 8e9;  // the radius of 2e9 on a chord of 2
  const Case cases[] = {
      {"0.5", {0, -0.5}, {2, 0}},   // the sagitta 0.5 below the chord
      {"-1", {0, 0}, {2, 1}},       // the half circle of radius 1 above it
      {"3", {1 - 5.0 / 3, -3}, {1 + 5.0 / 3, 0}},  // radius 5/3 about (1, -4/3)
      {"2e9", {1 - r, 2 * (1 / 2e9 - 2e9) / 4 - r}, {1 + r, 0}},
      {"5e-10", {0, 0}, {2, 0}},
      {"2e10", {0, 0}, {2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bulge);
    const std::string light = std::string("  0\nLWPOLYLINE\n 90\n2\n 70\n0\n 10\n0.0\n 20\n0.0\n 42\n") + c.bulge +
                              "\n 10\n2.0\n 20\n0.0\n";
    const std::string heavy = std::string("  0\nPOLYLINE\n 66\n1\n 10\n0.0\n 20\n0.0\n 30\n0.0\n 70\n0\n") +
                              "  0\nVERTEX\n 10\n0.0\n 20\n0.0\n 30\n0.0\n 42\n" + c.bulge + "\n" +
                              "  0\nVERTEX\n 10\n2.0\n 20\n0.0\n 30\n0.0\n  0\nSEQEND\n";
    for (const std::string& bytes : {light, heavy}) {
      double least[3], greatest[3];
      ASSERT_TRUE(MeasureWrittenBytes(bytes.data(), bytes.size(), least, greatest));
      for (int axis = 0; axis < 2; ++axis) {
        const double slack = 1e-12 * (1 + std::fabs(c.least[axis]) + std::fabs(c.greatest[axis]));
        EXPECT_NEAR(least[axis], c.least[axis], slack) << axis;
        EXPECT_NEAR(greatest[axis], c.greatest[axis], slack) << axis;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Views, ShapesExtents, testing::ValuesIn(kConfigurations));

}  // namespace
