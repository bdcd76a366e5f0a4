// Blocks in the shapes pass: references drawn from their blocks, checked
// against the test's own placement of the block's circles projected by the
// point procedure; the layer, colour and line type a reference passes on; the
// handles and owners of what a block makes; and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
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

// A CIRCLE in the object coordinates of n, and a POINT at its centre's world position.
struct BlockCircle {
  Point3 centre;  // object coordinates
  Real radius;
  Point3 n;
};

Lines CircleWithCentre(const BlockCircle& c, const Point3& centreWorld) {
  Lines lines;
  Add(lines, 0, "CIRCLE");
  Add(lines, 8, "0");
  AddPoint(lines, 0, c.centre);
  Add(lines, 40, Num(c.radius));
  AddPoint(lines, 200, c.n);
  Add(lines, 0, "POINT");
  Add(lines, 8, "0");
  AddPoint(lines, 0, centreWorld);
  return lines;
}

// A local point of copy (i, j) of a block with this base point, in the
// reference's world: the scaled offset from the base point and the grid
// offset, turned by the rotation, moved to the insertion point, all in the
// reference's object coordinates.
Point3 PlaceByReference(const Reference& r, const Point3& base, int i, int j, const Point3& local) {
  const Real a = r.rotation * kDegreesToRadians, c = std::cos(a), s = std::sin(a);
  const Real qx = (local.x - base.x) * r.scale.x + i * r.columnSpacing;
  const Real qy = (local.y - base.y) * r.scale.y + j * r.rowSpacing;
  const Real qz = (local.z - base.z) * r.scale.z;
  return FromObject(r.extrusion, {r.at.x + c * qx - s * qy, r.at.y + s * qx + c * qy, r.at.z + qz});
}

// --- The output, parsed ---

// The lines up to the ENTITIES line, whatever their line ends, but the
// values of $EXTMIN and $EXTMAX, which the shapes make those of the drawing.
Lines HeaderLines(const std::string& bytes) {
  Lines lines = SplitLines(bytes);
  std::size_t n = 0;
  while (n < lines.size() && lines[n] != "ENTITIES") ++n;
  lines.resize(n);
  for (std::size_t i = 0; i + 6 < lines.size(); ++i) {
    if (lines[i] != "$EXTMIN" && lines[i] != "$EXTMAX") continue;
    for (std::size_t k = 2; k <= 6; k += 2) lines[i + k] = "(extent)";
  }
  return lines;
}

// The references in the summary: the INSERTs and dimensions drawn, then a
// line for each kind of reference that could not be drawn whole.
TEST(ShapesBlocksSummary, CountsTheReferencesDrawnThenWhatCouldNotBe) {
  PointSummary points{};
  points.inserts = 4;  // told by the point rule's line only
  ShapeSummary summary{};
  CountShape(EntityKind::Insert, summary);
  CountShape(EntityKind::Insert, summary);
  CountShape(EntityKind::Dimension, summary);
  for (ShapeWarning w : {ShapeWarning::MissingBlock, ShapeWarning::LargeBlock, ShapeWarning::LargeBlock,
                         ShapeWarning::SelfInsert, ShapeWarning::LargeArray}) {
    CountShapeWarning(w, summary);
  }
  EXPECT_EQ(DxfSummaryLines(DxfRule::Shapes, points, summary),
            (Lines{"Punti trasformati uno per uno (LINE, POINT, 3DFACE e simili): 0 (3-D: 0, 2-D: 0)",
                   "Oggetti disegnati come li mostra la vista: 3 (2 INSERT, 1 DIMENSION)",
                   "Attenzione: 1 INSERT o DIMENSION usa un blocco che non c'e' (anche dentro un altro blocco): copiato "
                   "con solo i punti trasformati",
                   "Attenzione: 2 INSERT o DIMENSION usano blocchi oltre il limite di memoria dei blocchi (256 MB, "
                   "righe fino a 64 KB): copiati con solo i punti trasformati",
                   "Attenzione: 1 INSERT usa un blocco che inserisce se stesso, o annidato oltre 16 livelli: disegnato "
                   "fino a 16 livelli, con al piu' 1000 copie di un blocco dentro se stesso",
                   "Attenzione: 1 schiera (MINSERT, o schiere annidate) di oltre un milione di copie: disegnata solo la "
                   "prima copia"}));
}

// --- The fixture ---

class ShapesBlocks : public ShapesFixture {
 protected:
  // The blocks and their costs, as the pass reads them with the header of a drawing.
  DrawingTables TablesOf(const std::string& drawing) {
    WriteBytes("in.dxf", drawing);
    DrawingTables table;
    auto input = MakeChannel();
    auto output = MakeChannel();
    OpenForReading("in.dxf", *input);
    CreateForWriting("header.dxf", *output);
    long long line = 0;
    bool binary = false;
    ExtentsInOutput extents{};
    EXPECT_TRUE(CopyHeaderForShapes(view_->projection, true, *input, *output, line, binary, table, extents));
    CloseTextFile(*input);
    CloseTextFile(*output);
    return table;
  }
};

// Every projected sample of the original circle lies on the written ellipse
// (its equation in the frame of its axes): a closed curve on an ellipse that
// is the one-to-one image of a circle covers all of it.
void ExpectCircleImage(const ShapesBlocks& test, const ParsedEntity& e, const std::function<Point3(const Point3&)>& place,
                       const BlockCircle& c) {
  ASSERT_EQ(e.type, "ELLIPSE");
  EXPECT_EQ(e.Value(41), 0);
  EXPECT_NEAR(static_cast<double>(e.Value(42)), static_cast<double>(kTwoPi), 1e-15);
  const Real ax = e.Value(11), ay = e.Value(21), ratio = e.Value(40);
  const Real major = std::hypot(ax, ay);
  const Real bx = -ratio * ay, by = ratio * ax;
  for (int k = 0; k < 720; ++k) {
    const Real t = kTwoPi * k / 720;
    const Point3 local = FromObject(c.n, {c.centre.x + c.radius * std::cos(t), c.centre.y + c.radius * std::sin(t),
                                          c.centre.z});
    Real x, y;
    test.Project(place(local), x, y);
    const Real dx = x - e.Value(10), dy = y - e.Value(20);
    // In the frame of the axes the ellipse is u^2 + v^2 = 1; the distance to
    // it, to first order, the equation's value over the length of its gradient.
    const Real aa = major * major, bb = ratio * ratio * aa;
    const Real u = (dx * ax + dy * ay) / aa, v = (dx * bx + dy * by) / bb;
    const Real gx = 2 * (u * ax / aa + v * bx / bb), gy = 2 * (u * ay / aa + v * by / bb);
    EXPECT_LT(std::fabs(u * u + v * v - 1) / std::hypot(gx, gy), 2e-6L) << "sample " << k;
  }
}

// --- Placements ---

const Point3 kLeafBase{1, 0.5L, 0.25L};
const BlockCircle kLeafCircles[] = {{{2, 1, 0.5L}, 1.5L, {0, 0, 1}}, {{-1, 0.5L, 2}, 0.8L, {0, -0.6L, 0.8L}}};
const Point3 kLevelBases[] = {{0.5L, -1, 0.2L}, {-2, 3, 1}};

struct PlacementCase {
  const char* name;
  std::vector<Reference> chain;  // the reference of the model space first; the last inserts LEAF
};

const PlacementCase kPlacements[] = {
    {"moved", {{.at = {10, -4, 3}}}},
    {"turned and scaled unevenly", {{.at = {-3, 7, 1}, .scale = {2, 0.5L, 1.5L}, .rotation = 35}}},
    {"mirrored", {{.at = {4, 4, -2}, .scale = {-1.5L, 1, 1}, .rotation = 20}}},
    {"mirrored in z and y", {{.at = {1, 2, 3}, .scale = {1, -0.8L, -1}}}},
    {"in tilted object coordinates",
     {{.at = {1, 2, 3}, .scale = {1.2L, 1.2L, 0.6L}, .rotation = 10, .extrusion = {0.3L, -0.5L, 0.8L}}}},
    {"an array",
     {{.at = {2, -6, 1}, .scale = {0.5L, 0.5L, 0.5L}, .rotation = 15, .columns = 3, .rows = 2, .columnSpacing = 4,
       .rowSpacing = 3}}},
    {"an array in object coordinates of -z",
     {{.at = {0, 0, 2}, .rotation = -30, .extrusion = {0, 0, -1}, .columns = 2, .rows = 2, .columnSpacing = -3,
       .rowSpacing = 2.5L}}},
    {"nested", {{.at = {5, 5, 1}, .rotation = 30}, {.at = {2, 0, 1}, .scale = {-1, 1, 1}, .rotation = 90,
                                                    .extrusion = {0.2L, 0.1L, 1}}}},
    {"nested three deep with an array inside",
     {{.at = {-4, 1, 0}, .scale = {1.5L, 1.5L, 1.5L}},
      {.at = {1, 1, 1}, .rotation = 45, .columns = 2, .rows = 1, .columnSpacing = 6},
      {.at = {0, 2, 0}, .scale = {0.5L, 2, 1}, .extrusion = {1, 0, 0}}}},
};

TEST_P(ShapesBlocks, BlockCirclesBecomeTheImagesOfTheirPlacedCircles) {
  for (const PlacementCase& c : kPlacements) {
    SCOPED_TRACE(c.name);
    const std::size_t depth = c.chain.size();
    Lines leaf;
    for (const BlockCircle& circle : kLeafCircles) Append(leaf, CircleWithCentre(circle, FromObject(circle.n, circle.centre)));
    Lines blocks = BlockOf("LEAF", kLeafBase, leaf);
    // LEVEL1 holds the second reference, LEVEL2 the third, ...
    for (std::size_t m = 1; m < depth; ++m) {
      const std::string inner = m + 1 == depth ? "LEAF" : "LEVEL" + std::to_string(m + 1);
      Append(blocks, BlockOf("LEVEL" + std::to_string(m), kLevelBases[m - 1], InsertOf(inner, c.chain[m])));
    }
    const std::string top = depth == 1 ? "LEAF" : "LEVEL1";
    const std::string out = Transform(Document({}, blocks, InsertOf(top, c.chain[0])));

    // The copies, outermost first and row by row, as readers walk them.
    std::vector<std::function<Point3(const Point3&)>> places = {[](const Point3& p) { return p; }};
    for (std::size_t m = 0; m < depth; ++m) {
      const Reference r = c.chain[m];
      const Point3 base = m + 1 == depth ? kLeafBase : kLevelBases[m];
      std::vector<std::function<Point3(const Point3&)>> next;
      for (const auto& outer : places) {
        for (int j = 0; j < r.rows; ++j) {
          for (int i = 0; i < r.columns; ++i) {
            next.push_back([=](const Point3& p) { return outer(PlaceByReference(r, base, i, j, p)); });
          }
        }
      }
      places = next;
    }
    const std::vector<ParsedEntity> entities = EntitiesOf(out);
    ASSERT_EQ(entities.size(), places.size() * 4);
    for (std::size_t n = 0; n < places.size(); ++n) {
      for (std::size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(testing::Message() << "copy " << n << " circle " << k);
        const ParsedEntity& ellipse = entities[4 * n + 2 * k];
        const ParsedEntity& point = entities[4 * n + 2 * k + 1];
        ExpectCircleImage(*this, ellipse, places[n], kLeafCircles[k]);
        // The centre is the point rule's image of the same placed point, to the byte.
        ASSERT_EQ(point.type, "POINT");
        for (int code : {10, 20, 30}) EXPECT_EQ(ellipse.Text(code), point.Text(code)) << code;
        // And the test's own placement agrees with it.
        Real x, y;
        Project(places[n](FromObject(kLeafCircles[k].n, kLeafCircles[k].centre)), x, y);
        EXPECT_NEAR(static_cast<double>(point.Value(10)), static_cast<double>(x), 1e-6);
        EXPECT_NEAR(static_cast<double>(point.Value(20)), static_cast<double>(y), 1e-6);
      }
    }
    // Each INSERT drawn counts once, in each copy of the block that holds it.
    long long drawn = 0, holders = 1;
    for (const Reference& r : c.chain) {
      drawn += holders;
      holders *= r.columns * r.rows;
    }
    EXPECT_NE(Summary().find(" " + std::to_string(drawn) + " INSERT)\n"), std::string::npos) << Summary();
  }
}

// A dimension's geometry block is moved by its code 12 point, taken from the
// dimension's object coordinates; the block's base point is not used.
TEST_P(ShapesBlocks, DimensionsDrawTheirGeometryBlockMovedByTheirPoint12) {
  Lines content;
  for (const BlockCircle& circle : kLeafCircles) Append(content, CircleWithCentre(circle, FromObject(circle.n, circle.centre)));
  const Lines blocks = BlockOf("*D1", {7, 7, 7}, content);
  struct Case {
    const char* name;
    Lines moved;  // the pairs of its code 12 point and extrusion
    Point3 shift;
  };
  const Case cases[] = {
      {"in place", {}, {0, 0, 0}},
      {"moved", {" 12", "3", " 22", "-2", " 32", "1"}, {3, -2, 1}},
      {"moved in object coordinates of -z",
       {" 12", "3", " 22", "-2", " 32", "1", "210", "0", "220", "0", "230", "-1"},
       {-3, -2, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lines dimension = {"  0", "DIMENSION", "  8", "0", "  2", "*D1", " 10", "0", " 20", "0", " 30", "0", " 70", "32"};
    Append(dimension, c.moved);
    const std::vector<ParsedEntity> out = EntitiesOf(Transform(Document({}, blocks, dimension)));
    ASSERT_EQ(out.size(), 4u);
    for (std::size_t k = 0; k < 2; ++k) {
      const Point3 shift = c.shift;
      ExpectCircleImage(*this, out[2 * k], [=](const Point3& p) { return Point3{p.x + shift.x, p.y + shift.y, p.z + shift.z}; },
                        kLeafCircles[k]);
    }
    EXPECT_NE(Summary().find("1 DIMENSION"), std::string::npos) << Summary();
  }
}

// --- What a reference passes on ---

struct StyleCase {
  const char* name;
  Lines reference;  // the common pairs of the INSERT
  Lines entity;     // the common pairs of the LINE in the block
  Lines expected;   // the common pairs of the LINE drawn
};

TEST_P(ShapesBlocks, Layer0AndByBlockTakeTheReferencesLayerColourLineTypeLineWeightAndTransparency) {
  const StyleCase cases[] = {
      {"layer 0", {"  8", "WALLS"}, {"  8", "0"}, {"  8", "WALLS"}},
      {"no layer at all", {"  8", "WALLS"}, {}, {"  8", "WALLS"}},
      {"a layer of its own", {"  8", "WALLS", " 62", "     3"}, {"  8", "DOORS"}, {"  8", "DOORS"}},
      {"colour and line type by block",
       {"  8", "WALLS", " 62", "     5", "  6", "DASHED"},
       {"  8", "0", " 62", "     0", "  6", "ByBlock"},
       {"  8", "WALLS", " 62", "     5", "  6", "DASHED"}},
      {"true colour with it", {"  8", "A", " 62", "     1", "420", "16711680"}, {"  8", "B", " 62", "     0"},
       {"  8", "B", " 62", "     1", "420", "16711680"}},
      {"a true colour of its own wins", {"  8", "A", " 62", "     1"}, {"  8", "B", " 62", "     0", "420", "255"},
       {"  8", "B", " 62", "     0", "420", "255"}},
      {"by block, the reference by layer, on the same layer", {"  8", "TREES"}, {"  8", "0", " 62", "     0"},
       {"  8", "TREES"}},
      {"by block, the reference by layer, on another layer",
       {"  8", "TREES", " 62", "   256", "  6", "BYLAYER"},
       {"  8", "DETAIL", " 62", "     0", "  6", "BYBLOCK"},
       {"  8", "DETAIL", " 62", "3", "  6", "DASHDOT"}},
      {"by block in the model space stays by block", {"  8", "A", " 62", "     0"}, {"  8", "0", " 62", "     0"},
       {"  8", "A", " 62", "     0"}},
      {"line weight and transparency by block",
       {"  8", "WALLS", "370", "    50", "440", "33554534"},
       {"  8", "0", "370", "    -2", "440", "16777216"},
       {"  8", "WALLS", "370", "    50", "440", "33554534"}},
      {"line weight and transparency of their own stay", {"  8", "A", "370", "    50", "440", "33554534"},
       {"  8", "B", "370", "    25", "440", "33554442"}, {"  8", "B", "370", "    25", "440", "33554442"}},
      {"line weight and transparency by block, the reference by layer, on the same layer",
       {"  8", "TREES", "370", "    -1"},
       {"  8", "0", "370", "    -2", "440", "16777216"},
       {"  8", "TREES"}},
      {"line weight and transparency by block, the reference by layer, on another layer",
       {"  8", "TREES", "370", "    -1"},
       {"  8", "DETAIL", "370", "-2", "440", "16777216"},
       {"  8", "DETAIL", "370", "    35", "440", "33554482"}},
      {"... whose layer has neither: the default line weight, opaque",
       {"  8", "BARE"},
       {"  8", "DETAIL", "370", "-2", "440", "16777216"},
       {"  8", "DETAIL", "370", "-3", "440", "33554687"}},
  };
  const Lines tables = {"  0", "SECTION", "  2", "TABLES", "  0", "TABLE", "  2", "LAYER", "  0", "LAYER", "  2",
                        "TREES", " 70", "0", " 62", "-3", "  6", "DASHDOT", "370", "    35", "1001",
                        "AcCmTransparency", "1071", "33554482", "  0", "ENDTAB", "  0", "ENDSEC"};
  for (const StyleCase& c : cases) {
    SCOPED_TRACE(c.name);
    Lines line = {"  0", "LINE"};
    Append(line, c.entity);
    Append(line, {" 10", "0", " 20", "0", " 30", "0", " 11", "1", " 21", "1", " 31", "1"});
    const std::string bytes = Document({}, BlockOf("B", {0, 0, 0}, line), InsertOf("B", {}, c.reference));
    Lines withTables = SplitLines(bytes);
    withTables.insert(withTables.begin(), tables.begin(), tables.end());
    const std::vector<ParsedEntity> out = EntitiesOf(Transform(JoinCrLf(withTables)));
    ASSERT_EQ(out.size(), 1u);
    Lines written;
    for (const auto& [code, value] : out[0].pairs) {
      if (code == 8 || code == 62 || code == 6 || code == 420 || code == 370 || code == 440) {
        Append(written, {Code(code), value});
      }
    }
    EXPECT_EQ(written, c.expected);
  }
  // Nested: the inner reference on layer 0 by block takes the outer one's, and passes it on.
  const Lines inner = {"  0", "LINE", "  8", "0", " 62", "     0", "370", "    -2", "440", "16777216",
                       " 10", "0", " 20", "0", " 11", "1", " 21", "1"};
  Lines blocks = BlockOf("INNER", {0, 0, 0}, inner);
  Append(blocks, BlockOf("OUTER", {0, 0, 0},
                         InsertOf("INNER", {}, {"  8", "0", " 62", "     0", "370", "    -2", "440", "16777216"})));
  const std::vector<ParsedEntity> out = EntitiesOf(Transform(
      Document({}, blocks, InsertOf("OUTER", {}, {"  8", "ROOF", " 62", "     2", "370", "    70", "440", "33554457"}))));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].Text(8), "ROOF");
  EXPECT_EQ(out[0].Text(62), "     2");
  EXPECT_EQ(out[0].Text(370), "    70");
  EXPECT_EQ(out[0].Text(440), "33554457");
}

// --- Handles, owners and attributes ---

const Lines kAttdef = {"  0", "ATTDEF", "  5", "3C", "330", "1B", "100", "AcDbEntity", "  8", "0", "100", "AcDbText",
                       " 10", "0", " 20", "-1", " 30", "0", " 40", "0.5", "  1", "", "100", "AcDbAttributeDefinition",
                       "  3", "Name?", "  2", "NAME", " 70", "0"};

Lines AttribAt(const std::string& handle, const Point3& p, const std::string& text) {
  Lines lines = {"  0", "ATTRIB", "  5", handle, "330", "50", "100", "AcDbEntity", "  8", "0", "100", "AcDbText"};
  AddPoint(lines, 0, p);
  Append(lines, {" 40", "0.5", "  1", text, " 50", "15", "100", "AcDbAttribute", "  2", "NAME", " 70", "0"});
  return lines;
}

TEST_P(ShapesBlocks, WhatABlockMakesHasTheOwnerOfItsReferenceAndOnlyTheFirstItsHandle) {
  const Lines line = {"  0", "LINE", "  5", "2A", "102", "{ACAD_REACTORS", "330", "77", "102", "}", "330", "1B", "100",
                      "AcDbEntity", "  8", "0", "100", "AcDbLine", " 10", "0", " 20", "0", " 30", "0", " 11", "1",
                      " 21", "2", " 31", "3"};
  Lines content = line;
  Append(content, kAttdef);
  const Lines blocks = BlockOf("B", {0, 0, 0}, content);
  Reference grid{.at = {5, 1, 0}, .rotation = 30, .columns = 2, .rows = 1, .columnSpacing = 4};
  Lines insert = InsertOf("B", grid, {"  5", "50", "102", "{ACAD_XDICTIONARY", "360", "51", "102", "}", "330", "1F",
                                      "100", "AcDbEntity", "  8", "0", "100", "AcDbBlockReference", " 66", "1"});
  const Point3 attribAt{6, 2, 0.5L};
  Append(insert, AttribAt("52", attribAt, "first"));
  Append(insert, {"  0", "SEQEND", "  5", "53", "330", "50", "100", "AcDbEntity", "  8", "0"});
  const std::string drawing = Document({}, blocks, insert);
  const std::vector<ParsedEntity> out = EntitiesOf(Transform(drawing));
  // Copy by copy: the LINE, then the ATTRIB as a TEXT; no ATTDEF, INSERT nor SEQEND.
  ASSERT_EQ(out.size(), 4u);
  for (std::size_t n = 0; n < 2; ++n) {
    const ParsedEntity& drawn = out[2 * n];
    EXPECT_EQ(drawn.type, "LINE");
    // The first takes the INSERT's handle and extension dictionary, none its own reactors.
    using Pairs = std::vector<std::pair<int, std::string>>;
    const Pairs expected = n == 0 ? Pairs{{5, "50"}, {102, "{ACAD_XDICTIONARY"}, {360, "51"}, {102, "}"}, {330, "1F"}}
                                  : Pairs{{330, "1F"}};
    EXPECT_EQ(Pairs(drawn.pairs.begin(), drawn.pairs.begin() + static_cast<long>(expected.size())), expected);
    EXPECT_EQ(drawn.Text(330), "1F");
    const ParsedEntity& text = out[2 * n + 1];
    EXPECT_EQ(text.type, "TEXT");
    EXPECT_EQ(text.Text(1), "first");
    EXPECT_EQ(text.Text(330), "1F");
    // Only the first copy's text keeps the attribute's handle.
    EXPECT_EQ(text.Text(5), n == 0 ? "52" : "");
    // The attribute moves with its copy along the turned grid.
    const Real a = 30 * kDegreesToRadians;
    const Point3 moved{attribAt.x + n * 4 * std::cos(a), attribAt.y + n * 4 * std::sin(a), attribAt.z};
    Real x, y;
    Project(moved, x, y);
    EXPECT_NEAR(static_cast<double>(text.Value(10)), static_cast<double>(x), 1e-6);
    EXPECT_NEAR(static_cast<double>(text.Value(20)), static_cast<double>(y), 1e-6);
  }
  // The first copy's attribute is the TEXT the pass makes of the same ATTRIB on its own, but for its owner.
  Lines alone = AttribAt("52", attribAt, "first");
  alone[5] = "1F";
  const std::vector<ParsedEntity> single = EntitiesOf(Transform(Document({}, {}, alone)));
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].pairs, out[1].pairs);
}

// The fixtures with blocks: every reference of the model space is drawn from
// its block, and everything before the entities is as it was but the extents.
TEST_P(ShapesBlocks, FixturesDrawEveryReferenceFromItsBlock) {
  for (const char* name : {"openscad_transform-insert.dxf", "generated/ezdxf_house_blocks_r2018.dxf",
                           "generated/ezdxf_blocks_r2010.dxf", "generated/ezdxf_blocks_r12.dxf"}) {
    SCOPED_TRACE(name);
    const std::string bytes = ReadBytes(std::string(CLINAXIS_SOURCE_DIR) + "/tests/fixtures/dxf/" + name);
    ASSERT_FALSE(bytes.empty());
    const std::string out = Transform(bytes);
    EXPECT_EQ(HeaderLines(out), HeaderLines(bytes));
    for (const ParsedEntity& e : EntitiesOf(out)) {
      EXPECT_TRUE(e.type != "INSERT" && e.type != "DIMENSION" && e.type != "ATTDEF" && e.type != "SEQEND") << e.type;
    }
    EXPECT_NE(Summary().find(" INSERT"), std::string::npos) << Summary();
    for (const char* warning : {"blocc", "schier"}) EXPECT_EQ(Summary().find(warning), std::string::npos) << Summary();
  }
}

// --- Bad input ---

struct BadCase {
  const char* name;
  Lines blocks;
  Lines entities;
  const char* warning;  // a piece of its summary line
  std::size_t ellipses;  // the circles drawn
  bool pointRule;        // the reference is written as the point rule writes it
};

std::vector<BadCase> BadCases() {
  const Reference plain{.at = {1, 2, 0}};
  const Reference shifted{.at = {0.5L, 0, 0.1L}, .scale = {0.9L, 0.9L, 0.9L}};
  const Reference huge{.columns = 1001, .rows = 1000, .columnSpacing = 1, .rowSpacing = 1};
  const Reference thousand{.columns = 1000, .rows = 1, .columnSpacing = 1};
  const Reference thousandOne{.columns = 1001, .rows = 1, .columnSpacing = 0.001L};
  Lines attributed = InsertOf("NOWHERE", plain);
  Append(attributed, {" 66", "1"});
  Append(attributed, AttribAt("52", {1, 1, 1}, "x"));
  Append(attributed, {"  0", "SEQEND", "  8", "0"});
  return {
      {"a block that is not defined", {}, attributed, "che non c'e'", 0, true},
      {"a block without its ENDBLK",
       {"  0", "BLOCK", "  8", "0", "  2", "OPEN", " 10", "0", " 20", "0", " 30", "0", "  0", "CIRCLE", "  8", "0", " 10",
        "0", " 20", "0", " 30", "0", " 40", "1"},
       InsertOf("OPEN", plain), "che non c'e'", 0, true},
      {"an INSERT without a block name", BlockOf("B", {0, 0, 0}, Circle({0, 0, 0}, 1)),
       {"  0", "INSERT", "  8", "0", " 10", "1", " 20", "2", " 30", "3"}, "senza i codici", 0, true},
      {"a block that inserts itself", BlockOf("SELF", {0, 0, 0}, Join({Circle({0, 0, 0}, 1), InsertOf("SELF", shifted)})),
       InsertOf("SELF", plain), "inserisce se stesso", static_cast<std::size_t>(kBlockNestingLimit), false},
      {"a block that inserts itself twice",
       BlockOf("TWICE", {0, 0, 0}, Join({Circle({0, 0, 0}, 1), InsertOf("TWICE", shifted), InsertOf("TWICE", plain)})),
       InsertOf("TWICE", plain), "inserisce se stesso", static_cast<std::size_t>(kSelfInsertCopyLimit) + 1, false},
      {"two blocks that insert each other",
       Join({BlockOf("A", {0, 0, 0}, Join({Circle({0, 0, 0}, 1), InsertOf("B", shifted)})),
             BlockOf("B", {0, 0, 0}, Join({Circle({1, 0, 0}, 1), InsertOf("A", shifted)}))}),
       InsertOf("A", plain), "inserisce se stesso", static_cast<std::size_t>(kBlockNestingLimit), false},
      {"an array of more than a million copies", BlockOf("B", {0, 0, 0}, Circle({0, 0, 0}, 1)), InsertOf("B", huge),
       "milione", 1, false},
      {"arrays within arrays of more than a million copies",
       Join({BlockOf("B", {0, 0, 0}, Circle({0, 0, 0}, 1)), BlockOf("ROW", {0, 0, 0}, InsertOf("B", thousandOne))}),
       InsertOf("ROW", thousand), "milione", 1000, false},
      {"a block with a line too long to hold",
       BlockOf("LONG", {0, 0, 0}, Join({Circle({0, 0, 0}, 1), {"999", std::string(kBlockLineLimit + 10, 'x')}})),
       InsertOf("LONG", plain), "limite di memoria", 0, true},
  };
}

TEST_P(ShapesBlocks, BadReferencesAreToldAndTheRunGoesOn) {
  for (const BadCase& c : BadCases()) {
    SCOPED_TRACE(c.name);
    Lines entities = c.entities;
    Append(entities, Circle({9, 9, 9}, 2));  // the run goes on after it
    const std::string drawing = Document({}, c.blocks, entities);
    const std::string out = Transform(drawing);
    EXPECT_NE(Summary().find(c.warning), std::string::npos) << Summary();
    const std::vector<ParsedEntity> written = EntitiesOf(out);
    EXPECT_EQ(OfType(written, "ELLIPSE").size(), c.ellipses + 1);
    if (c.pointRule) {
      // The reference, its ATTRIBs and SEQEND as the point rule writes them; the circle after it as a shape.
      const std::string points = EntitiesSection(Transform(drawing, DxfRule::Points));
      const std::string shapes = EntitiesSection(out);
      const std::size_t circle = points.find("CIRCLE");
      EXPECT_EQ(shapes.substr(0, shapes.find("ELLIPSE")), points.substr(0, circle));
    }
  }
}

// A reference cut short by the end of the file, after its code line or its
// ATTRIB's, goes by the point rule, which keeps that last line.
TEST_P(ShapesBlocks, AReferenceCutShortByTheEndOfTheFileGoesByThePointRule) {
  const Lines blocks = BlockOf("B", {0, 0, 0}, Circle({0, 0, 0}, 1));
  Lines insert = InsertOf("B", {.at = {1, 2, 3}});
  Append(insert, {" 66", "1"});
  Append(insert, AttribAt("52", {1, 1, 1}, "x"));
  for (std::size_t cut : {std::size_t{10}, insert.size() - 2}) {
    SCOPED_TRACE(cut);
    std::string drawing = Document({}, blocks, Lines(insert.begin(), insert.begin() + static_cast<long>(cut)));
    drawing = drawing.substr(0, drawing.find("  0\r\nENDSEC\r\n  0\r\nEOF"));
    drawing += Code(70) + "\r\n";
    const std::string points = Transform(drawing, DxfRule::Points);
    EXPECT_EQ(Transform(drawing), points);
    EXPECT_EQ(points.substr(points.size() - 5), " 70\r\n");
  }
}

// The memory bound of the blocks: a block that does not fit is not kept, and its references go by the point rule.
TEST_P(ShapesBlocks, BlocksBeyondTheMemoryBoundLeaveTheirReferencesAsPoints) {
  const Lines blocks = Join({BlockOf("SMALL", {0, 0, 0}, Circle({0, 0, 0}, 1)),
                             BlockOf("LARGE", {0, 0, 0}, Join({Circle({0, 0, 0}, 1), Circle({1, 1, 1}, 2),
                                                               Circle({2, 2, 2}, 3), Circle({3, 3, 3}, 4)}))});
  const Lines entities = Join({InsertOf("SMALL", {}), InsertOf("LARGE", {})});
  const std::string drawing = Document({}, blocks, entities);
  WriteBytes("in.dxf", drawing);
  for (const std::size_t limit : {std::size_t{0}, std::size_t{4000}, kBlockMemoryLimit}) {
    SCOPED_TRACE(limit);
    DrawingTables table;
    table.limit = limit;
    auto input = MakeChannel();
    auto output = MakeChannel();
    OpenForReading("in.dxf", *input);
    CreateForWriting("out.dxf", *output);
    work_->points.pairs.line = 0;
    work_->points.summary = PointSummary{};
    work_->shapes.summary = ShapeSummary{};
    work_->rule = DxfRule::Shapes;
    bool binary = false;
    ExtentsInOutput extents{};
    ASSERT_TRUE(CopyHeaderForShapes(view_->projection, true, *input, *output, work_->points.pairs.line, binary, table, extents));
    EXPECT_LE(table.bytes, limit);
    ASSERT_EQ(table.blocks.size(), 2u);
    if (limit == 0) {
      EXPECT_FALSE(table.blocks[0].kept || table.blocks[1].kept);
    }
    if (limit == kBlockMemoryLimit) {
      EXPECT_TRUE(table.blocks[0].kept && table.blocks[1].kept);
    }
    TransformShapes(*view_->model, view_->drawing, table, *input, *output, work_->points, work_->shapes);
    CloseTextFile(*input);
    CloseTextFile(*output);
    const std::string out = ReadBytes("out.dxf");
    EXPECT_EQ(BeforeEntities(out), BeforeEntities(drawing));
    const std::size_t kept = (table.blocks[0].kept ? 1 : 0) + (table.blocks[1].kept ? 4 : 0);
    EXPECT_EQ(OfType(EntitiesOf(out), "ELLIPSE").size(), kept);
    EXPECT_EQ(OfType(EntitiesOf(out), "INSERT").size(), 2 - (table.blocks[0].kept ? 1 : 0) - (table.blocks[1].kept ? 1 : 0));
    EXPECT_EQ(Summary().find("limite di memoria") != std::string::npos, kept < 5) << Summary();
  }
}

// --- What references place ---

// A random graph of blocks of POINTs and references to one another (arrays
// of a few copies among them), each block drawn from its own INSERT in the
// model space.
struct BlockGraph {
  struct Edge {
    int block;
    int columns, rows;
  };
  std::vector<int> points;               // the POINTs of each block
  std::vector<std::vector<Edge>> edges;  // its references

  std::string Name(int b) const { return "G" + std::to_string(b); }

  std::string Drawing() const {
    Lines blocks, entities;
    for (std::size_t b = 0; b < points.size(); ++b) {
      Lines content;
      for (int p = 0; p < points[b]; ++p) {
        Add(content, 0, "POINT");
        Add(content, 8, "0");
        AddPoint(content, 0, {static_cast<Real>(p), static_cast<Real>(b), 0});
      }
      for (const Edge& e : edges[b]) {
        Append(content, InsertOf(Name(e.block), {.at = {0.5L, 0.25L, 0}, .scale = {0.5L, 0.5L, 0.5L}, .columns = e.columns,
                                                 .rows = e.rows, .columnSpacing = 2, .rowSpacing = 3}));
      }
      Append(blocks, BlockOf(Name(static_cast<int>(b)), {0, 0, 0}, content));
      Append(entities, InsertOf(Name(static_cast<int>(b)), {}));
      Append(entities, {"  0", "LINE", "  8", "0", " 10", "0", " 20", "0", " 30", "0", " 11", "1", " 21", "0", " 31", "0"});
    }
    return Document({}, blocks, entities);
  }

  // What one copy of block b places when nothing cuts it short: its POINTs
  // and, for each copy of each reference, one and what that copy places.
  long long Placed(int b) const {
    long long placed = points[static_cast<std::size_t>(b)];
    for (const Edge& e : edges[static_cast<std::size_t>(b)]) placed += 1LL * e.columns * e.rows * (1 + Placed(e.block));
    return placed;
  }

  // The POINTs a copy of block b draws when nothing cuts it short.
  long long Points(int b) const {
    long long drawn = points[static_cast<std::size_t>(b)];
    for (const Edge& e : edges[static_cast<std::size_t>(b)]) drawn += 1LL * e.columns * e.rows * Points(e.block);
    return drawn;
  }
};

BlockGraph RandomGraph(std::mt19937& random, bool cycles) {
  BlockGraph g;
  const int n = 2 + static_cast<int>(random() % 5);
  g.points.resize(static_cast<std::size_t>(n));
  g.edges.resize(static_cast<std::size_t>(n));
  for (int b = 0; b < n; ++b) {
    g.points[static_cast<std::size_t>(b)] = static_cast<int>(random() % 4);
    const int references = static_cast<int>(random() % 3);
    for (int r = 0; r < references; ++r) {
      // Without cycles, a block refers only to the blocks after it.
      const int first = cycles ? 0 : b + 1;
      if (first >= n) break;
      const int target = first + static_cast<int>(random() % static_cast<unsigned>(n - first));
      const bool array = random() % 3 == 0;
      g.edges[static_cast<std::size_t>(b)].push_back({target, array ? 1 + static_cast<int>(random() % 3) : 1,
                                                      array ? 1 + static_cast<int>(random() % 2) : 1});
    }
  }
  return g;
}

// The POINTs written before each LINE of the model space.
std::vector<long long> PointsPerReference(const std::string& out) {
  std::vector<long long> counts(1, 0);
  for (const ParsedEntity& e : EntitiesOf(out)) {
    if (e.type == "LINE") counts.push_back(0);
    if (e.type == "POINT") ++counts.back();
  }
  counts.pop_back();
  return counts;
}

// The cost of a block bounds what a reference to it draws: exactly what it
// places where no cycle of references is, and where one is, at least as
// much as it draws, yet within the limit for the small cycles whose drawing
// the nesting and self copies stop.
TEST_P(ShapesBlocks, TheCostOfABlockBoundsWhatAReferenceToItPlaces) {
  std::mt19937 random(7);
  for (int round = 0; round < 40; ++round) {
    const bool cycles = round % 2 == 1;
    const BlockGraph g = RandomGraph(random, cycles);
    SCOPED_TRACE(g.Drawing());
    const DrawingTables table = TablesOf(g.Drawing());
    const std::vector<long long> drawn = PointsPerReference(Transform(g.Drawing()));
    ASSERT_EQ(drawn.size(), g.points.size());
    for (int b = 0; b < static_cast<int>(g.points.size()); ++b) {
      const BlockDefinition& block = table.blocks[table.names.at(g.Name(b))];
      if (!cycles) {
        EXPECT_EQ(block.cost, g.Placed(b)) << g.Name(b);
        EXPECT_EQ(drawn[static_cast<std::size_t>(b)], g.Points(b)) << g.Name(b);
      }
      EXPECT_GE(block.cost, drawn[static_cast<std::size_t>(b)]) << g.Name(b);
      EXPECT_LE(block.cost, kReferenceLimits.placed) << g.Name(b);
    }
    EXPECT_EQ(Summary().find("oltre il limite"), std::string::npos) << Summary();
  }
}

// The references of the model space place at most the limit in all, in
// their order: each one whose cost still fits is drawn, any other is written
// by the point rule, and the summary counts them.
TEST_P(ShapesBlocks, ReferencesPastTheLimitGoByThePointRuleAndAreCounted) {
  Lines ten, hundred;
  for (int p = 0; p < 9; ++p) Append(ten, {"  0", "POINT", "  8", "0", " 10", std::to_string(p), " 20", "0", " 30", "0"});
  for (int i = 0; i < 9; ++i) Append(hundred, InsertOf("TEN", {.at = {0, static_cast<Real>(i), 0}}));
  Append(hundred, ten);
  const Lines blocks = Join({BlockOf("TEN", {0, 0, 0}, ten), BlockOf("HUNDRED", {0, 0, 0}, hundred)});
  // A reference of TEN places 10 (its nine POINTs and itself), one of HUNDRED 100.
  const std::vector<std::string> order = {"TEN", "HUNDRED", "TEN", "TEN", "HUNDRED", "TEN"};
  Lines entities;
  for (const std::string& name : order) Append(entities, InsertOf(name, {.at = {1, 2, 3}}));
  const std::string drawing = Document({}, blocks, entities);
  struct Case {
    long long limit;  // 0: the default
    std::vector<bool> drawn;
  };
  const Case cases[] = {
      {0, {true, true, true, true, true, true}},
      {240, {true, true, true, true, true, true}},
      {239, {true, true, true, true, true, false}},
      {229, {true, true, true, true, false, true}},
      {125, {true, true, true, false, false, false}},
      {105, {true, false, true, true, false, true}},
      {9, {false, false, false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    work_->shapes.referenceLimit = c.limit;
    const std::vector<ParsedEntity> out = EntitiesOf(Transform(drawing));
    std::vector<std::string> left, expected;
    for (const ParsedEntity& e : out) {
      if (e.type == "INSERT") left.push_back(e.Text(2));
    }
    long long points = 0, over = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (!c.drawn[i]) expected.push_back(order[i]), ++over;
      if (c.drawn[i]) points += order[i] == "TEN" ? 9 : 90;
    }
    EXPECT_EQ(left, expected);
    EXPECT_EQ(static_cast<long long>(OfType(out, "POINT").size()), points);
    const std::string warning = std::to_string(over) + " INSERT o DIMENSION oltre il limite di " +
                                std::to_string(c.limit > 0 ? c.limit : kReferenceLimits.placed);
    EXPECT_EQ(Summary().find(warning) != std::string::npos, over > 0) << Summary();
  }
  work_->shapes.referenceLimit = 0;
}

// An entity of a block beyond what an entity of the model space is held in
// (here 4 KB) is drawn by the point rule at each copy, and told; the rest of
// the block in shape.
TEST_P(ShapesBlocks, ABlocksEntityTooLargeToHoldIsDrawnByThePointRule) {
  Lines polyline = {"  0", "LWPOLYLINE", "  8", "0", " 90", "300", " 70", "0"};
  for (int i = 0; i < 300; ++i) Append(polyline, {" 10", std::to_string(i), " 20", std::to_string(i % 5), " 42", "0.5"});
  const Lines blocks = BlockOf("BIG", {0, 0, 0}, Join({Circle({0, 0, 0}, 1), polyline}));
  const std::string drawing =
      Document({}, blocks, Join({InsertOf("BIG", {.at = {1, 2, 3}}), InsertOf("BIG", {.at = {-4, 5, 0}})}));
  work_->shapes.entityLimit = 4096;
  const std::vector<ParsedEntity> out = EntitiesOf(Transform(drawing));
  work_->shapes.entityLimit = 0;
  EXPECT_EQ(OfType(out, "ELLIPSE").size(), 2u) << "the circles, in shape";
  const std::vector<ParsedEntity> polylines = OfType(out, "LWPOLYLINE");
  ASSERT_EQ(polylines.size(), 2u) << "no run of a bulged polyline";
  for (const ParsedEntity& p : polylines) {
    std::size_t vertices = 0, bulges = 0;
    for (const auto& [code, value] : p.pairs) vertices += code == 10 ? 1 : 0, bulges += code == 42 ? 1 : 0;
    EXPECT_EQ(vertices, 300u);
    EXPECT_EQ(bulges, 300u) << "its bulges as they were";
  }
  EXPECT_NE(Summary().find("2 oggetti oltre il limite"), std::string::npos) << Summary();
}

class ShapesBlocksDeathTest : public ShapesBlocks {};

// A value of a block's entity that holds no number: the entity is drawn by
// the point rule, placed by its reference, and told; a point's value that
// holds no number stops with 106 when the block is drawn, naming its line in
// the blocks section.
TEST_P(ShapesBlocksDeathTest, AValueThatIsNoNumberInABlockIsTheBlocksEntitysOwn) {
  const Lines radius = BlockOf("B", {0, 0, 0}, {"  0", "CIRCLE", "  8", "0", " 10", "0", " 20", "0", " 40", "1,5"});
  const std::vector<ParsedEntity> out = EntitiesOf(Transform(Document({}, radius, InsertOf("B", {}))));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].type, "CIRCLE");
  EXPECT_NE(Summary().find("valore che non e' un numero"), std::string::npos) << Summary();
  const Lines centre = BlockOf("B", {0, 0, 0}, {"  0", "CIRCLE", "  8", "0", " 10", "1,5", " 20", "0", " 40", "1"});
  const std::string drawing = Document({}, centre, InsertOf("B", {}));
  const Lines lines = SplitLines(drawing);
  std::size_t line = 0;
  while (lines[line] != "1,5") ++line;
  EXPECT_EXIT(Transform(drawing), testing::ExitedWithCode(106), "riga " + std::to_string(line + 1) + "\\)");
}

INSTANTIATE_TEST_SUITE_P(Views, ShapesBlocks, testing::ValuesIn(kConfigurations));
INSTANTIATE_TEST_SUITE_P(Views, ShapesBlocksDeathTest, testing::Values(kOblique));

}  // namespace
