// The DXF transformation through the fast paths of the channels, against the
// plain procedures: every point of the generated benchmark surface goes in as
// its "%.6f" text and must come out as the digit procedure writes the kernel's
// image of the general conversion of that text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../support/drawing_test_support.h"
#include "../support/dxf_rules_model.h"

namespace {

using namespace drawing_test;

// The texts of gen_big_dxf.py's nodes, N = 436: every point of the generated file.
std::vector<std::string> GeneratedNodeTexts() {
  constexpr int n = 436;
  auto f6 = [](double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", v);
    return std::strcmp(text, "-0.000000") == 0 ? std::string("0.000000") : std::string(text);
  };
  std::vector<std::string> texts;
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) {
      const double x = 100.0 * i / n;
      const double y = 100.0 * j / n;
      const double z = 20.0 * ((x - 50.0) * (x - 50.0) - (y - 50.0) * (y - 50.0)) / 2500.0;
      texts.push_back(f6(x));
      texts.push_back(f6(y));
      texts.push_back(f6(z));
    }
  }
  return texts;
}

std::string Fixed76(Real value) {
  char text[kFixedTextCapacity];
  return std::string(text, FormatFixed(value, 7, 6, text));
}

TEST(DxfTransformFastPaths, EveryPointOfTheGeneratedSurfaceAsThePlainProcedures) {
  const std::vector<std::string> texts = GeneratedNodeTexts();
  const Configuration configurations[] = {kOrthogonal, {0.6L, 1.0L, 0.75L, 0.85L, 0.9L}};
  for (const Configuration& c : configurations) {
    WorkingFolder folder;
    auto model = MakeModel(c);
    DrawingRecords drawing{};
    BuildSheetMatrix(*model, drawing);
    auto construction = MakeChannel();
    WriteConstructionDrawing(*model, drawing, *construction);

    std::string bytes = "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n";
    for (std::size_t k = 0; k < texts.size(); k += 3) {
      bytes += "  0\r\nPOINT\r\n  8\r\nNODES\r\n 10\r\n" + texts[k] + "\r\n 20\r\n" + texts[k + 1] + "\r\n 30\r\n" +
               texts[k + 2] + "\r\n";
    }
    bytes += "  0\r\nENDSEC\r\n  0\r\nEOF\r\n";
    WriteBytes("surface.dxf", bytes);
    auto input = MakeChannel();
    auto output = MakeChannel();
    auto work = std::make_unique<DxfTransformRecords>();
    TransformDxfFile("surface.dxf", "out.dxf", *model, drawing, *input, *output, *work);

    const std::vector<std::string> in = SplitLines(bytes);
    const std::vector<std::string> out = SplitLines(ReadBytes("out.dxf"));
    ASSERT_EQ(out.size(), in.size());
    std::size_t line = 4;
    for (std::size_t k = 0; k < texts.size(); k += 3, line += 10) {
      Point3 p;
      ASSERT_TRUE(ConvertNumberToken(texts[k], NumberConversion::General, p.x));
      ASSERT_TRUE(ConvertNumberToken(texts[k + 1], NumberConversion::General, p.y));
      ASSERT_TRUE(ConvertNumberToken(texts[k + 2], NumberConversion::General, p.z));
      Point3 q;
      IntersectLinePlane(p, model->farCentre, drawing.constructionPlane, q);
      const Real depth = std::fabs(Distance3D(p, model->farCentre) - 1e10L);
      TransformPoint(drawing.sheetMatrix, q, q);
      for (std::size_t copied : {line, line + 1, line + 2, line + 3, line + 4, line + 6, line + 8}) {
        ASSERT_EQ(out[copied], in[copied]) << "line " << copied + 1;
      }
      ASSERT_EQ(out[line + 5], Fixed76(q.x)) << "line " << line + 6 << ", point " << k / 3;
      ASSERT_EQ(out[line + 7], Fixed76(q.y)) << "line " << line + 8 << ", point " << k / 3;
      ASSERT_EQ(out[line + 9], Fixed76(depth)) << "line " << line + 10 << ", point " << k / 3;
    }
  }
}

// Points that come again, as the vertices of a mesh do, must be written as
// when they were first met: the same bits give the same texts, other bits
// other texts, even one unit apart in the last place or only in the sign of a
// zero; the same number written otherwise is the same point. More points than
// the table of recent points holds, so that they also push one another out,
// and a far point whose depth is too long a text to be kept.
TEST(DxfTransformFastPaths, PointsThatComeAgainAreWrittenAsWhenFirstMet) {
  const std::vector<std::string> surface = GeneratedNodeTexts();
  std::vector<std::string> pool;  // x, y, z texts, three per point
  for (std::size_t k = 0; k < 3 * 3000; k += 3) {
    const std::size_t at = (k * 7919) % surface.size() / 3 * 3;
    pool.insert(pool.end(), {surface[at], surface[at + 1], surface[at + 2]});
  }
  const std::vector<std::string> variants[] = {
      {"12.345678", "50.000000", "0.000000"}, {"12.345679", "50.000000", "0.000000"},
      {"12.345678", "50.000000", "-0.000000"}, {"12.345678", "50", "0"},
      {"+12.3456780", "5e1", "0.0"},          {"12.5", "50", "1"},
      {"25", "50", "1"},                      {"12.5", "50", "2"},  // the same significands, other exponents
      {"1e30", "-2e29", "7e28"},
  };
  const std::size_t variantCount = std::size(variants);
  const std::size_t farPoint = 3000 + variantCount - 1;
  for (const std::vector<std::string>& v : variants) pool.insert(pool.end(), v.begin(), v.end());

  std::mt19937 random(5);
  std::vector<std::size_t> order;
  for (int g = 0; g < 60000; ++g) {
    const bool variant = random() % 8 == 0;
    order.push_back(variant ? 3000 + random() % variantCount : random() % 3000);
  }
  WorkingFolder folder;
  auto model = MakeModel({0.6L, 1.0L, 0.75L, 0.85L, 0.9L});
  DrawingRecords drawing{};
  BuildSheetMatrix(*model, drawing);
  auto construction = MakeChannel();
  WriteConstructionDrawing(*model, drawing, *construction);
  std::string bytes = "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n";
  for (std::size_t i : order) {
    bytes += "  0\r\nPOINT\r\n 10\r\n" + pool[3 * i] + "\r\n 20\r\n" + pool[3 * i + 1] + "\r\n 30\r\n" +
             pool[3 * i + 2] + "\r\n";
  }
  bytes += "  0\r\nENDSEC\r\n  0\r\nEOF\r\n";
  WriteBytes("mesh.dxf", bytes);
  auto input = MakeChannel();
  auto output = MakeChannel();
  auto work = std::make_unique<DxfTransformRecords>();
  TransformDxfFile("mesh.dxf", "out.dxf", *model, drawing, *input, *output, *work);

  const std::vector<std::string> in = SplitLines(bytes);
  const std::vector<std::string> out = SplitLines(ReadBytes("out.dxf"));
  ASSERT_EQ(out.size(), in.size());
  std::size_t line = 4;
  std::size_t longTexts = 0;
  for (std::size_t g = 0; g < order.size(); ++g, line += 8) {
    const std::size_t i = order[g];
    if (i == farPoint && out[line + 7].size() > 24) ++longTexts;
    Point3 p;
    ASSERT_TRUE(ConvertNumberToken(pool[3 * i], NumberConversion::General, p.x));
    ASSERT_TRUE(ConvertNumberToken(pool[3 * i + 1], NumberConversion::General, p.y));
    ASSERT_TRUE(ConvertNumberToken(pool[3 * i + 2], NumberConversion::General, p.z));
    Point3 q;
    IntersectLinePlane(p, model->farCentre, drawing.constructionPlane, q);
    const Real depth = std::fabs(Distance3D(p, model->farCentre) - 1e10L);
    TransformPoint(drawing.sheetMatrix, q, q);
    for (std::size_t copied : {line, line + 1, line + 2, line + 4, line + 6}) {
      ASSERT_EQ(out[copied], in[copied]) << "line " << copied + 1;
    }
    ASSERT_EQ(out[line + 3], Fixed76(q.x)) << "group " << g << ", point " << i;
    ASSERT_EQ(out[line + 5], Fixed76(q.y)) << "group " << g << ", point " << i;
    ASSERT_EQ(out[line + 7], Fixed76(depth)) << "group " << g << ", point " << i;
  }
  EXPECT_GT(longTexts, 1u);  // the far point came more than once, with texts too long to be kept
}

// 2-D points are the space points (x, y, 0): one that comes after its 3-D
// twin at z = 0 takes the twin's kept texts, a 3-D point after a 2-D one is
// computed, and a twin at z = -0 is another point. Against the rules' model,
// which computes every point anew.
TEST(DxfTransformFastPaths, TwoDimensionalPointsMeetTheKeptTextsOfTheirTwins) {
  const std::vector<std::string> surface = GeneratedNodeTexts();
  std::mt19937 random(11);
  std::string bytes = "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n";
  for (int g = 0; g < 20000; ++g) {
    const std::size_t at = random() % 300 * 3;  // few points, so that they come again
    const std::string& x = surface[at];
    const std::string& y = surface[at + 1];
    switch (random() % 4) {
      case 0: bytes += "  0\r\nLWPOLYLINE\r\n 10\r\n" + x + "\r\n 20\r\n" + y + "\r\n"; break;
      case 1: bytes += "  0\r\nPOINT\r\n 10\r\n" + x + "\r\n 20\r\n" + y + "\r\n 30\r\n0.000000\r\n"; break;
      case 2: bytes += "  0\r\nPOINT\r\n10\r\n" + x + "\r\n20\r\n" + y + "\r\n30\r\n-0.0\r\n"; break;
      default: bytes += "  0\r\nPOINT\r\n 10\r\n" + x + "\r\n 20\r\n" + y + "\r\n 30\r\n" + surface[at + 2] + "\r\n"; break;
    }
  }
  bytes += "  0\r\nENDSEC\r\n  0\r\nEOF\r\n";

  WorkingFolder folder;
  auto model = MakeModel({0.6L, 1.0L, 0.75L, 0.85L, 0.9L});
  DrawingRecords drawing{};
  BuildSheetMatrix(*model, drawing);
  auto construction = MakeChannel();
  WriteConstructionDrawing(*model, drawing, *construction);
  WriteBytes("mixed.dxf", bytes);
  auto input = MakeChannel();
  auto output = MakeChannel();
  auto work = std::make_unique<DxfTransformRecords>();
  TransformDxfFile("mixed.dxf", "out.dxf", *model, drawing, *input, *output, *work);

  std::string expected;
  ASSERT_EQ(dxf_model::TransformByRules(bytes, *model, drawing, expected), 0);
  EXPECT_TRUE(ReadBytes("out.dxf") == expected);
  EXPECT_GT(work->points.summary.points2D, 4000);
  EXPECT_GT(work->points.summary.points3D, 14000);
}

}  // namespace
