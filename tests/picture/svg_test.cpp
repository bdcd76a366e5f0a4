// The SVG picture: its name, its arcs and Bezier curves held to the curves
// they draw (the path read back by SVG's endpoint rules, written here), the characters of texts, and the document's
// layer groups, read from a small drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "../support/test_files.h"
#include "picture/svg.h"

namespace {

struct XY {
  double x, y;
};

// --- A reading of SVG paths of its own ---

// The points of an SVG arc from (x1, y1) by SVG 1.1's implementation notes (F.6.5).
void ArcPoints(double x1, double y1, double rx, double ry, double phiDegrees, bool large, bool sweep, double x2,
               double y2, std::vector<XY>& out) {
  const double phi = phiDegrees * M_PI / 180.0, c = std::cos(phi), s = std::sin(phi);
  const double dx = (x1 - x2) / 2, dy = (y1 - y2) / 2;
  const double x1p = c * dx + s * dy, y1p = -s * dx + c * dy;
  const double lambda = x1p * x1p / (rx * rx) + y1p * y1p / (ry * ry);
  if (lambda > 1) rx *= std::sqrt(lambda), ry *= std::sqrt(lambda);
  const double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
  const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
  const double coef = std::sqrt(std::max(0.0, num / den)) * (large == sweep ? -1 : 1);
  const double cxp = coef * rx * y1p / ry, cyp = -coef * ry * x1p / rx;
  const double cx = c * cxp - s * cyp + (x1 + x2) / 2, cy = s * cxp + c * cyp + (y1 + y2) / 2;
  const auto angle = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  const double theta = angle(1, 0, (x1p - cxp) / rx, (y1p - cyp) / ry);
  double delta = angle((x1p - cxp) / rx, (y1p - cyp) / ry, (-x1p - cxp) / rx, (-y1p - cyp) / ry);
  if (!sweep && delta > 0) delta -= 2 * M_PI;
  if (sweep && delta < 0) delta += 2 * M_PI;
  for (int i = 1; i <= 2000; ++i) {
    const double t = theta + delta * i / 2000;
    out.push_back({cx + rx * c * std::cos(t) - ry * s * std::sin(t), cy + rx * s * std::cos(t) + ry * c * std::sin(t)});
  }
}

// Points along every command of a path (M, L, Q, C, A, Z).
std::vector<XY> PathPoints(const std::string& d) {
  std::vector<XY> points;
  std::vector<std::string> tokens;
  const std::regex token(R"([MLQCAZ]|[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?)");
  for (auto it = std::sregex_iterator(d.begin(), d.end(), token); it != std::sregex_iterator(); ++it) {
    tokens.push_back(it->str());
  }
  XY start{0, 0};
  for (std::size_t i = 0; i < tokens.size();) {
    const char command = tokens[i++][0];
    const int arity = command == 'M' || command == 'L' ? 2 : command == 'Q' ? 4 : command == 'C' ? 6 : command == 'A' ? 7 : 0;
    std::vector<double> v;
    for (int k = 0; k < arity; ++k) v.push_back(std::stod(tokens[i++]));
    if (command == 'M') {
      start = {v[0], v[1]};
      points.push_back(start);
      continue;
    }
    const XY p0 = points.back();
    if (command == 'L' || command == 'Z') {
      const XY p1 = command == 'L' ? XY{v[0], v[1]} : start;
      for (int k = 1; k <= 100; ++k) points.push_back({p0.x + (p1.x - p0.x) * k / 100, p0.y + (p1.y - p0.y) * k / 100});
    } else if (command == 'Q' || command == 'C') {
      std::vector<XY> control{p0};
      for (int k = 0; k < arity; k += 2) control.push_back({v[k], v[k + 1]});
      for (int j = 1; j <= 1000; ++j) {
        const double t = j / 1000.0;
        std::vector<XY> level = control;
        while (level.size() > 1) {
          for (std::size_t k = 0; k + 1 < level.size(); ++k) {
            level[k] = {(1 - t) * level[k].x + t * level[k + 1].x, (1 - t) * level[k].y + t * level[k + 1].y};
          }
          level.pop_back();
        }
        points.push_back(level[0]);
      }
    } else if (command == 'A') {
      ArcPoints(p0.x, p0.y, v[0], v[1], v[2], v[3] != 0, v[4] != 0, v[5], v[6], points);
    }
  }
  return points;
}

// The point of a spline at u by its basis functions (Cox and de Boor's
// recursion), written apart from the program's blossoms.
XY SplinePoint(const std::vector<Real>& knots, int degree, const std::vector<Real>& x, const std::vector<Real>& y,
               const std::vector<Real>& w, Real u) {
  const std::size_t n = x.size();
  // Degree 0: the span that holds u (the last span of some length holds its end).
  std::vector<Real> basis(knots.size() - 1, 0);
  std::size_t span = degree;
  while (span + 1 < n && !(u < knots[span + 1])) ++span;
  while (!(knots[span] < knots[span + 1])) --span;
  basis[span] = 1;
  for (int p = 1; p <= degree; ++p) {
    for (std::size_t i = 0; i + p < knots.size() - 1; ++i) {
      const Real left = knots[i + p] > knots[i] ? (u - knots[i]) / (knots[i + p] - knots[i]) * basis[i] : 0;
      const Real right = knots[i + p + 1] > knots[i + 1]
                             ? (knots[i + p + 1] - u) / (knots[i + p + 1] - knots[i + 1]) * basis[i + 1]
                             : 0;
      basis[i] = left + right;
    }
  }
  Real sx = 0, sy = 0, sw = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sx += basis[i] * w[i] * x[i];
    sy += basis[i] * w[i] * y[i];
    sw += basis[i] * w[i];
  }
  return {static_cast<double>(sx / sw), static_cast<double>(sy / sw)};
}

// The largest distance from a point of a to the polyline through the points of b.
double Farthest(const std::vector<XY>& a, const std::vector<XY>& b) {
  double farthest = 0;
  for (const XY& p : a) {
    double nearest = INFINITY;
    for (std::size_t k = 0; k + 1 < b.size(); ++k) {
      const XY& q = b[k];
      const double dx = b[k + 1].x - q.x, dy = b[k + 1].y - q.y;
      const double length = dx * dx + dy * dy;
      const double t = length > 0 ? std::clamp(((p.x - q.x) * dx + (p.y - q.y) * dy) / length, 0.0, 1.0) : 0.0;
      nearest = std::min(nearest, std::hypot(p.x - q.x - t * dx, p.y - q.y - t * dy));
    }
    farthest = std::max(farthest, nearest);
  }
  return farthest;
}

TEST(PictureName, ReplacesTheExtensionOfADrawing) {
  const struct {
    std::string drawing, picture;
  } cases[] = {
      {"out.dxf", "out.svg"}, {"PLAN.DXF", "PLAN.svg"}, {"a/b.Dxf", "a/b.svg"},
      {"out", "out.svg"},     {"out.svg", "out.svg.svg"}, {".dxf", ".dxf.svg"},
  };
  for (const auto& c : cases) EXPECT_EQ(PictureNameOf(c.drawing), c.picture) << c.drawing;
}

// Each arc of a conic, read back by SVG's rules, lies on the curve and covers
// it: the flags, radii and rotation say the same curve as its parameters;
// the path's extents are those of the curve.
TEST(PictureConic, ArcsAreTheCurveTheyDraw) {
  const struct {
    const char* name;
    Real ux, uy, vx, vy, start, span;
  } cases[] = {
      {"circle", 2, 0, 0, 2, 0, kTwoPi},
      {"quarter arc", 3, 1, -0.5, 1.5, 0.3, kPi / 2},
      {"arc beyond a half turn", 3, 1, -0.5, 1.5, 1.0, 1.3 * kPi},
      {"arc halved", 3, 1, -0.5, 1.5, 1.0, 1.8 * kPi},
      {"arc run back", 3, 1, -0.5, 1.5, 2.0, -1.2 * kPi},
      {"mirrored conjugates", 1, 2, 2, -0.5, 0.5, 1.1 * kPi},
      {"nearly whole", 2, 0.5, 0.3, 1, 0.2, kTwoPi - 1e-7},
      {"seen edge on", 2, 1, 2e-8, 1e-8, 0, 1.5 * kPi},
  };
  for (const auto& c : cases) {
    PicturePath path;
    ASSERT_TRUE(ConicTo(path, 1, -2, c.ux, c.uy, c.vx, c.vy, c.start, c.span, false)) << c.name;
    std::vector<XY> curve;
    double least[2] = {INFINITY, INFINITY}, greatest[2] = {-INFINITY, -INFINITY};
    for (int i = 0; i <= 2000; ++i) {
      const double t = static_cast<double>(c.start + c.span * i / 2000);
      const XY p{1 + static_cast<double>(c.ux) * std::cos(t) + static_cast<double>(c.vx) * std::sin(t),
                 -2 + static_cast<double>(c.uy) * std::cos(t) + static_cast<double>(c.vy) * std::sin(t)};
      curve.push_back(p);
      least[0] = std::min(least[0], p.x), least[1] = std::min(least[1], p.y);
      greatest[0] = std::max(greatest[0], p.x), greatest[1] = std::max(greatest[1], p.y);
    }
    const std::vector<XY> drawn = PathPoints(path.d);
    EXPECT_LT(Farthest(drawn, curve), 1e-5) << c.name << ": " << path.d;
    EXPECT_LT(Farthest(curve, drawn), 1e-5) << c.name << ": " << path.d;
    for (int k = 0; k < 2; ++k) {
      EXPECT_NEAR(static_cast<double>(path.box.least[k]), least[k], 1e-5) << c.name;
      EXPECT_NEAR(static_cast<double>(path.box.greatest[k]), greatest[k], 1e-5) << c.name;
    }
  }
}

// The Bezier segments of a spline, read back, lie on the curve of its basis
// functions and cover it: exactly for degrees up to 3, within the
// stated tolerance for rational curves and higher degrees.
TEST(PictureSpline, BezierSegmentsAreTheCurve) {
  const Real r = std::sqrt(0.5L);
  const struct {
    const char* name;
    int degree;
    std::vector<Real> x, y, w, knots;
    bool exact;
  } cases[] = {
      {"polyline", 1, {0, 2, 3, 5}, {0, 1, -1, 0}, {1, 1, 1, 1}, {0, 0, 1, 2, 3, 3}, true},
      {"quadratic", 2, {0, 1, 3, 4, 5}, {0, 3, 3, -1, 2}, {1, 1, 1, 1, 1}, {0, 0, 0, 1, 2.5, 4, 4, 4}, true},
      {"cubic, a double knot", 3, {0, 1, 2, 4, 5, 6, 8}, {0, 2, -1, 3, 0, 2, 1},
       {1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 1, 2, 2, 3, 3, 3, 3}, true},
      {"cubic of uniform knots, unclamped", 3, {0, 1, 3, 4, 6, 7}, {0, 3, 2, -2, 1, 0},
       {1, 1, 1, 1, 1, 1}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, true},
      {"rational quarter circles", 2, {4, 4, 0, -4, -4}, {0, 4, 4, 4, 0}, {1, r, 1, r, 1}, {0, 0, 0, 1, 1, 2, 2, 2}, false},
      {"rational cubic", 3, {0, 1, 3, 5, 6}, {0, 4, -2, 3, 0}, {1, 3, 0.5, 2, 1}, {0, 0, 0, 0, 1, 2, 2, 2, 2}, false},
      {"degree five", 5, {0, 1, 2, 3, 4, 5, 7}, {0, 3, -3, 3, -3, 3, 0},
       {1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 1, 2, 2, 2, 2, 2, 2}, false},
  };
  for (const auto& c : cases) {
    PictureSpline s;
    s.degree = c.degree;
    s.x = c.x, s.y = c.y, s.w = c.w, s.knots = c.knots;
    s.rational = !std::all_of(c.w.begin(), c.w.end(), [&](Real w) { return w == c.w[0]; });
    ASSERT_TRUE(IsDrawableSpline(s)) << c.name;
    PicturePath path;
    SplineTo(path, s, false);
    if (c.exact) {
      EXPECT_EQ(path.d.find_first_of(c.degree == 1 ? "QC" : c.degree == 2 ? "LC" : "LQ"), std::string::npos) << path.d;
    }
    std::vector<XY> curve;  // each span of the knots, ends included
    for (std::size_t k = c.degree; k < c.x.size(); ++k) {
      const Real u0 = c.knots[k], u1 = c.knots[k + 1];
      for (int i = 0; i <= (u1 > u0 ? 1000 : -1); ++i) {
        curve.push_back(SplinePoint(c.knots, c.degree, c.x, c.y, c.w, u0 + (u1 - u0) * i / 1000));
      }
    }
    const std::vector<XY> drawn = PathPoints(path.d);
    const double tolerance = c.exact ? 2e-6 : static_cast<double>(kSplineTolerance) * 10 + 2e-6;
    EXPECT_LT(Farthest(drawn, curve), tolerance) << c.name << ": " << path.d;
    EXPECT_LT(Farthest(curve, drawn), tolerance) << c.name;
  }
  // The rational quarter circles are a half circle of radius 4.
  PictureSpline half;
  half.degree = 2, half.x = {4, 4, 0, -4, -4}, half.y = {0, 4, 4, 4, 0}, half.w = {1, r, 1, r, 1};
  half.knots = {0, 0, 0, 1, 1, 2, 2, 2}, half.rational = true;
  PicturePath path;
  SplineTo(path, half, false);
  for (const XY& p : PathPoints(path.d)) EXPECT_NEAR(std::hypot(p.x, p.y), 4.0, 4.0 * 1e-5) << p.x << " " << p.y;
}

TEST(PictureText, CharactersAsXml) {
  const struct {
    std::string text, xml;
  } cases[] = {
      {"%%c20 %%d %%p0.1 100%%%", "\u230020 \u00b0 \u00b10.1 100%"},
      {"%%uunder%%u %%065", "under A"},
      {"a & b < c > \"d\"", "a &amp; b &lt; c &gt; &quot;d&quot;"},
      {"caf\xe9 \x80", "caf\u00e9 \u20ac"},          // Windows-1252
      {"caf\xc3\xa9", "caf\u00e9"},                  // UTF-8
      {"\\U+00E9t\\U+00e9", "\u00e9t\u00e9"},
      {"tab\there\x01", "tab here"},
  };
  for (const auto& c : cases) EXPECT_EQ(TextCharacters(c.text), c.xml) << c.text;
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } mtexts[] = {
      {"{\\fArial|b1|i0;Bold}\\Pnext", {"Bold", "next"}},
      {"\\H2.5x;big\\~and \\Ssmall^2;", {"big and small/2"}},
      {"\\\\ \\{ \\} \\Lunder\\l", {"\\ { } under"}},
      {"one^Jtwo\\P", {"one", "two", ""}},
      {"%%d<", {"\u00b0&lt;"}},
  };
  for (const auto& c : mtexts) EXPECT_EQ(MtextLines(c.text), c.lines) << c.text;
}

// --- The document ---

std::string PictureOf(const std::string& drawing) {
  const std::string folder = test_files::MakeFolderRemovedAtExit("picture");
  test_files::WriteBytes(folder + "/in.dxf", drawing);
  static PictureRecords records;
  WriteDrawingPicture(folder + "/in.dxf", folder + "/in.svg", records);
  return test_files::ReadBytes(folder + "/in.svg");
}

std::string Pairs(const std::vector<std::string>& pairs) {
  std::string text;
  for (const std::string& pair : pairs) text += pair + "\r\n";
  return text;
}

// The groups of a picture, in order: the start tag of each.
std::vector<std::string> Groups(const std::string& svg) {
  std::vector<std::string> groups;
  const std::regex group(R"(<g inkscape:groupmode="layer"[^>]*>)");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), group); it != std::sregex_iterator(); ++it) {
    groups.push_back(it->str());
  }
  return groups;
}

// A layer table with a coloured layer, one turned off and a hidden one; a
// block on layer 0 drawn by a reference on a layer of the table, BYBLOCK and
// BYLAYER colours; the view box around what the shown layers draw.
TEST(PictureDocument, LayersColoursAndView) {
  const std::string svg = PictureOf(Pairs({
      "0", "SECTION", "2", "TABLES", "0", "TABLE", "2", "LAYER",
      "0", "LAYER", "2", "WALLS", "62", "1", "70", "0", "6", "CONTINUOUS",
      "0", "LAYER", "2", "OFF", "62", "-3", "70", "0",
      "0", "LAYER", "2", "NASCOSTE_WALLS", "62", "1", "70", "0", "6", "HIDDEN",
      "0", "ENDTAB", "0", "ENDSEC",
      "0", "SECTION", "2", "BLOCKS",
      "0", "BLOCK", "2", "MARK", "70", "0", "10", "0", "20", "0", "30", "0",
      "0", "LINE", "8", "0", "62", "0", "10", "0", "20", "0", "30", "0", "11", "1", "21", "0", "31", "0",
      "0", "ENDBLK", "0", "ENDSEC",
      "0", "SECTION", "2", "ENTITIES",
      "0", "LINE", "8", "WALLS", "10", "0", "20", "0", "30", "0", "11", "10", "21", "5", "31", "7",
      "0", "LINE", "8", "OFF", "10", "-100", "20", "-100", "30", "0", "11", "100", "21", "100", "31", "0",
      "0", "LINE", "8", "nascoste_walls", "62", "3", "10", "0", "20", "5", "30", "0", "11", "10", "21", "0", "31", "0",
      "0", "INSERT", "8", "WALLS", "62", "5", "2", "MARK", "10", "2", "20", "3", "30", "0", "50", "90",
      "0", "ENDSEC", "0", "EOF",
  }));
  ASSERT_EQ(svg.rfind("<?xml", 0), 0u) << svg;
  const std::vector<std::string> groups = Groups(svg);
  ASSERT_EQ(groups.size(), 3u) << svg;
  EXPECT_NE(groups[0].find("inkscape:label=\"WALLS\" color=\"#ff0000\""), std::string::npos) << groups[0];
  EXPECT_EQ(groups[0].find("dashed"), std::string::npos);
  EXPECT_NE(groups[1].find("label=\"OFF\" color=\"#00ff00\""), std::string::npos) << groups[1];
  EXPECT_NE(groups[1].find("display=\"none\""), std::string::npos);
  EXPECT_NE(groups[2].find("label=\"nascoste_walls\" color=\"#ff0000\" class=\"dashed\""), std::string::npos)
      << groups[2];
  // The hidden line in its own colour, y down the picture; the block's line
  // on the reference's layer, turned a quarter, in the reference's colour.
  EXPECT_NE(svg.find("<path d=\"M 0 -5 L 10 0\" color=\"#00ff00\"/>"), std::string::npos) << svg;
  EXPECT_NE(svg.find("<path d=\"M 2 -3 L 2 -4\" color=\"#0000ff\"/>"), std::string::npos) << svg;
  // The view: the extents 0..10 by -5..0 of the shown layers, 2 % more each way.
  EXPECT_NE(svg.find("viewBox=\"-0.2 -5.2 10.4 5.4\" width=\"1000\" height=\"519.2\""), std::string::npos) << svg;
}

// Held text beyond the document's limit is written out in stretches, each a
// group per layer that holds any; nothing is lost and the order within a
// layer stays.
TEST(PictureDocument, StretchesBeyondTheLimit) {
  const std::string folder = test_files::MakeFolderRemovedAtExit("picture");
  static TextChannel out;
  CreateReplacing(folder + "/stretches.svg", out);
  SvgDocument document;
  document.limit = 100;
  BeginSvgDocument(out, document);
  for (int i = 0; i < 8; ++i) {
    PicturePath path;
    MoveTo(path, i, 0);
    LineTo(path, i, 1);
    AddPathElement(document, PictureLayerOf(document, i % 2 == 0 ? "A" : "B"), ElementLook{}, path);
  }
  EndSvgDocument(document);
  CloseTextFile(out);
  const std::string svg = test_files::ReadBytes(folder + "/stretches.svg");
  EXPECT_GT(Groups(svg).size(), 2u) << svg;
  std::size_t at[2] = {0, 0};  // where the last element of A and of B stands
  for (int i = 0; i < 8; ++i) {
    const std::string element = "<path d=\"M " + std::to_string(i) + " 0 L " + std::to_string(i) + " 1\"/>";
    const std::size_t found = svg.find(element);
    ASSERT_NE(found, std::string::npos) << element << "\n" << svg;
    const std::size_t group = svg.rfind("inkscape:label=", found);
    EXPECT_EQ(svg.substr(group + 16, 1), i % 2 == 0 ? "A" : "B") << element;
    EXPECT_GT(found, at[i % 2]) << element << "\n" << svg;
    at[i % 2] = found;
  }
  EXPECT_NE(svg.find("viewBox=\"-0.14 -0.14 7.28 1.28\""), std::string::npos) << svg;
}

}  // namespace
