// The transformation with --shapes, one entity kind at a time. Each case is a
// small drawing written here; the built program transforms it with --shapes
// under a picture, and its image is checked independently of the program's
// code:
//  - the original curve is sampled in 3-D, in its object coordinate system by
//    this test's own arbitrary-axis routine and through the blocks' transforms
//    of this test's own, and the samples are projected by the program's point
//    rule: the same program transforms them as POINT entities, without
//    --shapes;
//  - every projected sample must lie on what the program wrote (a written
//    ellipse's implicit equation, a written segment, a text's frame);
//  - points taken along what the program wrote must lie on the projected
//    original.
// The pictures are an oblique one, a general one, and one that the fit draws
// seen from below the horizon; the normals (0, 0, 1) and (0, 0, -1) meet both
// turns of a curve in each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <numbers>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "../program_runner.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTurn = 2.0 * std::numbers::pi;
constexpr double kDegree = std::numbers::pi / 180.0;

// How far a written point may lie from the projected original, in sheet
// units. The program writes every coordinate with 6 decimals: a projected
// sample carries up to 0.7e-6 of rounding, an ellipse's centre and axis end
// 0.7e-6 each; its linear map misses the central projection from 1e10 by
// (size x distance from the origin) / 1e10, below 1e-7 for these drawings.
constexpr double kTolerance = 4e-6;
// The chords between the samples of an original curve are at most this far
// from it, so that the projected samples draw the curve to well within the tolerance.
constexpr double kSag = 1e-7;

struct Vec3 {
  double x = 0, y = 0, z = 0;
};
Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(double s, Vec3 a) { return {s * a.x, s * a.y, s * a.z}; }
double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec3 Unit(Vec3 a) { return (1.0 / std::sqrt(Dot(a, a))) * a; }

struct Vec2 {
  double x = 0, y = 0;
};
Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
Vec2 operator*(double s, Vec2 a) { return {s * a.x, s * a.y}; }
double Dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
double Length(Vec2 a) { return std::hypot(a.x, a.y); }

// ---------------------------------------------------------------- the originals

// The object coordinate system of a normal by the arbitrary axis rule: the x
// axis is Wy x N when N is within 1/64 of the world z axis in x and y, else Wz x N.
struct Ocs {
  Vec3 ax, ay, az;
};
Ocs OcsOf(Vec3 normal) {
  const Vec3 n = Unit(normal);
  const Vec3 ax = Unit(std::fabs(n.x) < 1.0 / 64 && std::fabs(n.y) < 1.0 / 64 ? Cross({0, 1, 0}, n) : Cross({0, 0, 1}, n));
  return {ax, Unit(Cross(n, ax)), n};
}
Vec3 ToWorld(const Ocs& o, Vec3 p) { return p.x * o.ax + p.y * o.ay + p.z * o.az; }

struct Circle {
  Vec3 centre;  // object coordinates, z the elevation
  double radius;
  Vec3 normal = {0, 0, 1};
};
struct Arc {
  Vec3 centre;
  double radius, start, end;  // degrees, counter-clockwise about the normal
  Vec3 normal = {0, 0, 1};
};
struct Ellipse {
  Vec3 centre, major;  // world coordinates
  double ratio, start = 0, end = kTurn;
  Vec3 normal = {0, 0, 1};
};
struct Vertex {
  double x, y, bulge;
};
struct Polyline {
  std::vector<Vertex> vertices;
  double elevation;
  bool closed;
  Vec3 normal = {0, 0, 1};
  bool lightweight = true;  // LWPOLYLINE, or a 2-D POLYLINE of VERTEXes
};
struct Line {
  Vec3 start, end;
};
struct Text {
  Vec3 insert;  // object coordinates
  double height, rotation = 0, width = 1, oblique = 0;  // degrees
  int flags = 0;                                       // 2 backward, 4 upside down
  int halign = 0;
  Vec3 align = {};
  Vec3 normal = {0, 0, 1};
};
struct Insert {
  std::string block;
  Vec3 at;  // object coordinates
  Vec3 scale = {1, 1, 1};
  double rotation = 0;  // degrees
  Vec3 normal = {0, 0, 1};
  int columns = 1, rows = 1;
  double columnSpacing = 0, rowSpacing = 0;
};
using Shape = std::variant<Circle, Arc, Ellipse, Polyline, Line, Text, Insert>;

struct Block {
  std::string name;
  Vec3 base;
  std::vector<Shape> shapes;
};

struct Case {
  const char* name;
  std::vector<Shape> shapes;
  std::vector<Block> blocks = {};
};

// ---------------------------------------------------------------- the drawing's text

std::string Number(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

struct DxfText {
  std::string text;
  int handle = 0x100;
  void Pair(int code, const std::string& value) {
    char c[8];
    std::snprintf(c, sizeof c, "%3d", code);
    text += std::string(c) + "\n" + value + "\n";
  }
  void Real(int code, double v) { Pair(code, Number(v)); }
  void Point(int code, Vec3 p) {
    Real(code, p.x);
    Real(code + 10, p.y);
    Real(code + 20, p.z);
  }
  void Start(const char* kind) {
    Pair(0, kind);
    char h[16];
    std::snprintf(h, sizeof h, "%X", handle++);
    Pair(5, h);
    Pair(100, "AcDbEntity");
    Pair(8, "0");
  }
  void Normal(Vec3 n) {
    if (n.x != 0 || n.y != 0 || n.z != 1) Point(210, n);
  }
};

void Write(DxfText& out, const Shape& shape) {
  if (const auto* c = std::get_if<Circle>(&shape)) {
    out.Start("CIRCLE");
    out.Pair(100, "AcDbCircle");
    out.Point(10, c->centre);
    out.Real(40, c->radius);
    out.Normal(c->normal);
  } else if (const auto* a = std::get_if<Arc>(&shape)) {
    out.Start("ARC");
    out.Pair(100, "AcDbCircle");
    out.Point(10, a->centre);
    out.Real(40, a->radius);
    out.Normal(a->normal);
    out.Pair(100, "AcDbArc");
    out.Real(50, a->start);
    out.Real(51, a->end);
  } else if (const auto* e = std::get_if<Ellipse>(&shape)) {
    out.Start("ELLIPSE");
    out.Pair(100, "AcDbEllipse");
    out.Point(10, e->centre);
    out.Point(11, e->major);
    out.Normal(e->normal);
    out.Real(40, e->ratio);
    out.Real(41, e->start);
    out.Real(42, e->end);
  } else if (const auto* p = std::get_if<Polyline>(&shape)) {
    if (p->lightweight) {
      out.Start("LWPOLYLINE");
      out.Pair(100, "AcDbPolyline");
      out.Pair(90, std::to_string(p->vertices.size()));
      out.Pair(70, p->closed ? "1" : "0");
      out.Real(38, p->elevation);
      for (const Vertex& v : p->vertices) {
        out.Real(10, v.x);
        out.Real(20, v.y);
        if (v.bulge != 0) out.Real(42, v.bulge);
      }
      out.Normal(p->normal);
    } else {
      out.Start("POLYLINE");
      out.Pair(100, "AcDb2dPolyline");
      out.Pair(66, "1");
      out.Point(10, {0, 0, p->elevation});
      out.Pair(70, p->closed ? "1" : "0");
      out.Normal(p->normal);
      for (const Vertex& v : p->vertices) {
        out.Start("VERTEX");
        out.Pair(100, "AcDbVertex");
        out.Pair(100, "AcDb2dVertex");
        out.Point(10, {v.x, v.y, p->elevation});
        if (v.bulge != 0) out.Real(42, v.bulge);
      }
      out.Start("SEQEND");
    }
  } else if (const auto* l = std::get_if<Line>(&shape)) {
    out.Start("LINE");
    out.Pair(100, "AcDbLine");
    out.Point(10, l->start);
    out.Point(11, l->end);
  } else if (const auto* t = std::get_if<Text>(&shape)) {
    out.Start("TEXT");
    out.Pair(100, "AcDbText");
    out.Point(10, t->insert);
    out.Real(40, t->height);
    out.Pair(1, "Testo");
    if (t->rotation != 0) out.Real(50, t->rotation);
    if (t->width != 1) out.Real(41, t->width);
    if (t->oblique != 0) out.Real(51, t->oblique);
    if (t->flags != 0) out.Pair(71, std::to_string(t->flags));
    if (t->halign != 0) {
      out.Pair(72, std::to_string(t->halign));
      out.Point(11, t->align);
    }
    out.Normal(t->normal);
    out.Pair(100, "AcDbText");
  } else if (const auto* i = std::get_if<Insert>(&shape)) {
    out.Start("INSERT");
    out.Pair(100, "AcDbBlockReference");
    out.Pair(2, i->block);
    out.Point(10, i->at);
    if (i->scale.x != 1) out.Real(41, i->scale.x);
    if (i->scale.y != 1) out.Real(42, i->scale.y);
    if (i->scale.z != 1) out.Real(43, i->scale.z);
    if (i->rotation != 0) out.Real(50, i->rotation);
    if (i->columns != 1) out.Pair(70, std::to_string(i->columns));
    if (i->rows != 1) out.Pair(71, std::to_string(i->rows));
    if (i->columns != 1) out.Real(44, i->columnSpacing);
    if (i->rows != 1) out.Real(45, i->rowSpacing);
    out.Normal(i->normal);
  }
}

std::string DrawingOf(const Case& c) {
  DxfText out;
  out.Pair(0, "SECTION");
  out.Pair(2, "HEADER");
  out.Pair(9, "$ACADVER");
  out.Pair(1, "AC1015");
  out.Pair(9, "$HANDSEED");
  out.Pair(5, "FFFF");
  out.Pair(0, "ENDSEC");
  if (!c.blocks.empty()) {
    out.Pair(0, "SECTION");
    out.Pair(2, "BLOCKS");
    for (const Block& b : c.blocks) {
      out.Start("BLOCK");
      out.Pair(100, "AcDbBlockBegin");
      out.Pair(2, b.name);
      out.Pair(70, "0");
      out.Point(10, b.base);
      out.Pair(3, b.name);
      for (const Shape& s : b.shapes) Write(out, s);
      out.Start("ENDBLK");
      out.Pair(100, "AcDbBlockEnd");
    }
    out.Pair(0, "ENDSEC");
  }
  out.Pair(0, "SECTION");
  out.Pair(2, "ENTITIES");
  for (const Shape& s : c.shapes) Write(out, s);
  out.Pair(0, "ENDSEC");
  out.Pair(0, "EOF");
  return out.text;
}

// ---------------------------------------------------------------- sampling the originals

// A map from an entity's container to the world, and the most it stretches a length.
struct Placement {
  std::function<Vec3(Vec3)> toWorld = [](Vec3 p) { return p; };
  double stretch = 1;
};

// The expected image before projection: curves as samples exactly on them
// (chords at most kSag from the curve), and text frames.
struct Original {
  std::vector<std::vector<Vec3>> curves;
  std::vector<std::vector<Vec3>> frames;
};

// Points exactly on a circular arc of an object coordinate plane, with its sweep signed.
std::vector<Vec3> ArcSamples(Vec3 centre, double radius, double start, double sweep, const Ocs& ocs,
                             const Placement& at) {
  const double reach = radius * at.stretch;
  const double step = reach > 0 ? 2.0 * std::acos(1.0 - std::min(kSag / reach, 1.0)) : kPi;
  const int n = std::max(2, static_cast<int>(std::ceil(std::fabs(sweep) / step)) + 1);
  std::vector<Vec3> points;
  for (int i = 0; i < n; ++i) {
    const double t = start + sweep * i / (n - 1);
    points.push_back(at.toWorld(ToWorld(ocs, centre + Vec3{radius * std::cos(t), radius * std::sin(t), 0})));
  }
  return points;
}

// The curves of a polyline's vertices in its plane: straight runs and the arcs of its bulges.
std::vector<std::vector<Vec3>> PolylineSamples(const Polyline& p, const Placement& at) {
  const Ocs ocs = OcsOf(p.normal);
  std::vector<std::vector<Vec3>> curves;
  const std::size_t n = p.vertices.size();
  for (std::size_t i = 0; i + (p.closed ? 0 : 1) < n; ++i) {
    const Vertex& a = p.vertices[i];
    const Vertex& b = p.vertices[(i + 1) % n];
    const Vec3 from{a.x, a.y, p.elevation}, to{b.x, b.y, p.elevation};
    if (a.bulge == 0) {
      curves.push_back({at.toWorld(ToWorld(ocs, from)), at.toWorld(ToWorld(ocs, to))});
      continue;
    }
    // The bulge is the tangent of a quarter of the included angle, positive counter-clockwise.
    const double theta = 4.0 * std::atan(a.bulge);
    const Vec3 chord = to - from;
    const double length = std::hypot(chord.x, chord.y);
    const Vec3 left{-chord.y / length, chord.x / length, 0};
    const Vec3 centre = from + 0.5 * chord + (length / 2 / std::tan(theta / 2)) * left;
    const double radius = std::hypot(from.x - centre.x, from.y - centre.y);
    curves.push_back(
        ArcSamples(centre, radius, std::atan2(from.y - centre.y, from.x - centre.x), theta, ocs, at));
  }
  return curves;
}

std::vector<Vec3> TextFrame(const Text& t, const Placement& at) {
  const Ocs ocs = OcsOf(t.normal);
  const double r = t.rotation * kDegree, w = t.oblique * kDegree;
  const double sx = t.flags & 2 ? -1 : 1, sy = t.flags & 4 ? -1 : 1;
  const Vec3 d{std::cos(r), std::sin(r), 0}, n{-std::sin(r), std::cos(r), 0};
  std::vector<Vec3> frame = {t.insert, t.insert + (sx * t.height * t.width) * d,
                             t.insert + (sy * t.height) * n + (sx * t.height * std::tan(w)) * d};
  if (t.halign != 0) frame.push_back(t.align);
  for (Vec3& p : frame) p = at.toWorld(ToWorld(ocs, p));
  return frame;
}

void Sample(const Shape& shape, const std::vector<Block>& blocks, const Placement& at, Original& out);

// A block's content as an INSERT places it: from the base point, scaled,
// turned, shifted to the insertion point and to its column and row, in the
// insert's object coordinates; then where the insert itself stands.
void SampleInsert(const Insert& i, const std::vector<Block>& blocks, const Placement& at, Original& out) {
  const auto block = std::find_if(blocks.begin(), blocks.end(), [&](const Block& b) { return b.name == i.block; });
  ASSERT_NE(block, blocks.end()) << i.block;
  const Ocs ocs = OcsOf(i.normal);
  const double c = std::cos(i.rotation * kDegree), s = std::sin(i.rotation * kDegree);
  for (int row = 0; row < i.rows; ++row) {
    for (int column = 0; column < i.columns; ++column) {
      const Vec3 offset{column * i.columnSpacing, row * i.rowSpacing, 0};
      const Vec3 base = block->base, scale = i.scale, insertAt = i.at;
      Placement inner;
      inner.toWorld = [=, outer = at.toWorld](Vec3 p) {
        const Vec3 q = p - base;
        const Vec3 scaled{scale.x * q.x + offset.x, scale.y * q.y + offset.y, scale.z * q.z};
        const Vec3 turned{c * scaled.x - s * scaled.y, s * scaled.x + c * scaled.y, scaled.z};
        return outer(ToWorld(ocs, turned + insertAt));
      };
      inner.stretch = at.stretch * std::max({std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)});
      for (const Shape& shape : block->shapes) Sample(shape, blocks, inner, out);
    }
  }
}

void Sample(const Shape& shape, const std::vector<Block>& blocks, const Placement& at, Original& out) {
  if (const auto* c = std::get_if<Circle>(&shape)) {
    out.curves.push_back(ArcSamples(c->centre, c->radius, 0, kTurn, OcsOf(c->normal), at));
  } else if (const auto* a = std::get_if<Arc>(&shape)) {
    double sweep = std::fmod(a->end - a->start, 360.0);
    if (sweep <= 0) sweep += 360.0;
    out.curves.push_back(ArcSamples(a->centre, a->radius, a->start * kDegree, sweep * kDegree, OcsOf(a->normal), at));
  } else if (const auto* e = std::get_if<Ellipse>(&shape)) {
    const Vec3 minor = e->ratio * Cross(Unit(e->normal), e->major);
    double span = std::fmod(e->end - e->start, kTurn);
    if (span <= 1e-12) span += kTurn;
    const double reach = std::sqrt(Dot(e->major, e->major)) * at.stretch;
    const int n = std::max(2, static_cast<int>(std::ceil(span / std::sqrt(8.0 * kSag / reach))) + 1);
    std::vector<Vec3> points;
    for (int k = 0; k < n; ++k) {
      const double t = e->start + span * k / (n - 1);
      points.push_back(at.toWorld(e->centre + std::cos(t) * e->major + std::sin(t) * minor));
    }
    out.curves.push_back(points);
  } else if (const auto* p = std::get_if<Polyline>(&shape)) {
    for (auto& curve : PolylineSamples(*p, at)) out.curves.push_back(curve);
  } else if (const auto* l = std::get_if<Line>(&shape)) {
    out.curves.push_back({at.toWorld(l->start), at.toWorld(l->end)});
  } else if (const auto* t = std::get_if<Text>(&shape)) {
    out.frames.push_back(TextFrame(*t, at));
  } else if (const auto* i = std::get_if<Insert>(&shape)) {
    SampleInsert(*i, blocks, at, out);
  }
}

// ---------------------------------------------------------------- reading what the program wrote

struct Entity {
  std::string kind;
  std::vector<std::pair<int, std::string>> pairs;
  std::vector<double> Values(int code) const {
    std::vector<double> values;
    for (const auto& [c, v] : pairs) {
      if (c == code) values.push_back(std::strtod(v.c_str(), nullptr));
    }
    return values;
  }
  double Value(int code, double otherwise) const {
    const std::vector<double> v = Values(code);
    return v.empty() ? otherwise : v.front();
  }
  std::string Text(int code) const {
    for (const auto& [c, v] : pairs) {
      if (c == code) return v;
    }
    return "";
  }
};

// The entities of the entities section of a DXF text, group codes with or without blanks.
std::vector<Entity> EntitiesOf(const std::string& bytes) {
  const std::vector<std::string> lines = SplitLines(bytes);
  std::vector<Entity> entities;
  std::size_t at = 0;
  while (at < lines.size() && lines[at] != "ENTITIES") ++at;
  for (++at; at + 1 < lines.size(); at += 2) {
    const int code = std::atoi(lines[at].c_str());
    if (code == 0 && lines[at + 1] == "ENDSEC") break;
    if (code == 0) {
      entities.push_back({lines[at + 1], {}});
    } else if (!entities.empty()) {
      entities.back().pairs.push_back({code, lines[at + 1]});
    }
  }
  return entities;
}

// An elliptic arc of the sheet: centre + cos t u + sin t v for t from start over span.
struct SheetArc {
  Vec2 centre, u, v;
  double start, span;
  std::size_t entity;  // which written entity
  Vec2 At(double t) const { return centre + std::cos(t) * u + std::sin(t) * v; }
};
struct SheetSegment {
  Vec2 a, b;
  std::size_t entity;
};

// What the program wrote, in the sheet (x and y of the plan view).
struct Written {
  std::vector<SheetArc> arcs;
  std::vector<SheetSegment> segments;
  std::vector<std::vector<Vec2>> frames;
  std::vector<std::string> problems;  // what could not be read or is not in the sheet plane
};

Vec2 Plan(Vec3 p) { return {p.x, p.y}; }

// The straight runs and bulge arcs of a polyline of an object coordinate
// plane, as the plan view shows them: a bulge's circular arc of that plane is
// the elliptic arc of the images of its plane's axes.
void AddPolyline(const std::vector<Vertex>& vertices, bool closed, const Ocs& ocs, double elevation, std::size_t entity,
                 Written& w) {
  const std::size_t n = vertices.size();
  for (std::size_t i = 0; i + (closed ? 0 : 1) < n; ++i) {
    const Vec3 a{vertices[i].x, vertices[i].y, elevation};
    const Vec3 b{vertices[(i + 1) % n].x, vertices[(i + 1) % n].y, elevation};
    if (vertices[i].bulge == 0) {
      w.segments.push_back({Plan(ToWorld(ocs, a)), Plan(ToWorld(ocs, b)), entity});
      continue;
    }
    const double theta = 4.0 * std::atan(vertices[i].bulge);
    const Vec3 chord = b - a;
    const double length = std::hypot(chord.x, chord.y);
    const Vec3 centre = a + 0.5 * chord + (length / 2 / std::tan(theta / 2)) * Vec3{-chord.y / length, chord.x / length, 0};
    const double radius = std::hypot(a.x - centre.x, a.y - centre.y);
    const double start = std::atan2(a.y - centre.y, a.x - centre.x);
    // A clockwise arc from its other end.
    const double from = theta > 0 ? start : start + theta;
    w.arcs.push_back({Plan(ToWorld(ocs, centre)), Plan(radius * ocs.ax), Plan(radius * ocs.ay), from, std::fabs(theta),
                      entity});
  }
}

Vec3 NormalOf(const Entity& e) { return {e.Value(210, 0), e.Value(220, 0), e.Value(230, 1)}; }

// Vertices of a polyline as written: (x, y, bulge) of its VERTEXes, or of its 10, 20 and 42 groups.
std::vector<Vertex> LightweightVertices(const Entity& e) {
  std::vector<Vertex> vertices;
  for (const auto& [code, value] : e.pairs) {
    const double v = std::strtod(value.c_str(), nullptr);
    if (code == 10) vertices.push_back({v, 0, 0});
    if (code == 20 && !vertices.empty()) vertices.back().y = v;
    if (code == 42 && !vertices.empty()) vertices.back().bulge = v;
  }
  return vertices;
}

// What the program wrote, as the plan view shows it; whatever does not lie in
// the sheet plane with extrusion (0, 0, 1) is told among the problems.
Written ReadWritten(const std::vector<Entity>& entities) {
  Written w;
  for (std::size_t i = 0; i < entities.size(); ++i) {
    const Entity& e = entities[i];
    const std::string where = "entity " + std::to_string(i + 1) + " " + e.kind;
    const Vec3 normal = NormalOf(e);
    if (normal.x != 0 || normal.y != 0 || normal.z != 1) w.problems.push_back(where + ": its extrusion is not (0, 0, 1)");
    const Ocs ocs = OcsOf(normal);
    if (e.kind == "ELLIPSE") {
      const Vec3 c{e.Value(10, 0), e.Value(20, 0), e.Value(30, 0)}, major{e.Value(11, 0), e.Value(21, 0), e.Value(31, 0)};
      const double ratio = e.Value(40, 1), start = e.Value(41, 0), end = e.Value(42, kTurn);
      if (major.z != 0) w.problems.push_back(where + ": its axis leaves the sheet plane");
      double span = std::fmod(end - start, kTurn);
      if (span < 0) span += kTurn;
      if (span < 1e-12) span = kTurn;
      w.arcs.push_back({Plan(c), Plan(major), Plan(ratio * Cross(ocs.az, major)), start, span, i});
    } else if (e.kind == "LINE") {
      w.segments.push_back({{e.Value(10, 0), e.Value(20, 0)}, {e.Value(11, 0), e.Value(21, 0)}, i});
    } else if (e.kind == "LWPOLYLINE") {
      AddPolyline(LightweightVertices(e), (static_cast<int>(e.Value(70, 0)) & 1) != 0, ocs, e.Value(38, 0), i, w);
    } else if (e.kind == "POLYLINE") {
      const int flags = static_cast<int>(e.Value(70, 0));
      std::vector<Vertex> vertices;
      std::vector<Vec3> points;
      for (std::size_t k = i + 1; k < entities.size() && entities[k].kind == "VERTEX"; ++k) {
        const Entity& v = entities[k];
        vertices.push_back({v.Value(10, 0), v.Value(20, 0), v.Value(42, 0)});
        points.push_back({v.Value(10, 0), v.Value(20, 0), v.Value(30, 0)});
      }
      if (flags & 8) {  // a 3-D polyline: world points
        for (std::size_t k = 0; k + 1 < points.size(); ++k) w.segments.push_back({Plan(points[k]), Plan(points[k + 1]), i});
      } else {
        AddPolyline(vertices, (flags & 1) != 0, ocs, e.Value(30, 0), i, w);
      }
    } else if (e.kind == "TEXT") {
      const Vec3 p0{e.Value(10, 0), e.Value(20, 0), e.Value(30, 0)};
      const double h = e.Value(40, 0), width = e.Value(41, 1), r = e.Value(50, 0) * kDegree,
                   o = e.Value(51, 0) * kDegree;
      const int flags = static_cast<int>(e.Value(71, 0));
      const double sx = flags & 2 ? -1 : 1, sy = flags & 4 ? -1 : 1;
      const Vec3 d{std::cos(r), std::sin(r), 0}, n{-std::sin(r), std::cos(r), 0};
      std::vector<Vec3> frame = {p0, p0 + (sx * h * width) * d, p0 + (sy * h) * n + (sx * h * std::tan(o)) * d};
      if (e.Value(72, 0) != 0 || e.Value(73, 0) != 0) frame.push_back({e.Value(11, 0), e.Value(21, 0), e.Value(31, 0)});
      std::vector<Vec2> plan;
      for (const Vec3& p : frame) plan.push_back(Plan(ToWorld(ocs, p)));
      w.frames.push_back(plan);
    } else if (e.kind != "VERTEX" && e.kind != "SEQEND") {
      w.problems.push_back(where + ": a kind this test does not read");
    }
  }
  return w;
}

// ---------------------------------------------------------------- distances in the sheet

double SegmentDistance(Vec2 p, Vec2 a, Vec2 b) {
  const Vec2 ab = b - a;
  const double length2 = Dot(ab, ab);
  const double t = length2 > 0 ? std::clamp(Dot(p - a, ab) / length2, 0.0, 1.0) : 0.0;
  return Length(p - (a + t * ab));
}

// The distance from a point to an elliptic arc by the ellipse's implicit
// equation a^2 + b^2 = 1 in the frame of its conjugate axes u, v: |F| over
// the length of F's gradient, to first order; from outside the arc's span,
// the distance to its nearer end.
double ArcDistance(Vec2 p, const SheetArc& arc) {
  const double det = arc.u.x * arc.v.y - arc.u.y * arc.v.x;
  const Vec2 q = p - arc.centre;
  const double a = (q.x * arc.v.y - q.y * arc.v.x) / det, b = (arc.u.x * q.y - arc.u.y * q.x) / det;
  double t = std::atan2(b, a) - arc.start;
  t -= kTurn * std::floor(t / kTurn);
  if (t > arc.span + 1e-9 && arc.span < kTurn) {
    return std::min(Length(p - arc.At(arc.start)), Length(p - arc.At(arc.start + arc.span)));
  }
  // F = a^2 + b^2 - 1; dF/dp = 2 (a, b) M^-1 with M = [u v].
  const Vec2 gradient{2 * (a * arc.v.y - b * arc.u.y) / det, 2 * (-a * arc.v.x + b * arc.u.x) / det};
  return std::fabs(a * a + b * b - 1) / Length(gradient);
}

// The projected original as segments between its projected samples, in a grid
// of cells so that the nearest one to a point is found among a few.
struct ProjectedCurves {
  std::vector<std::pair<Vec2, Vec2>> segments;
  double cell = 1;
  std::unordered_map<long long, std::vector<std::size_t>> grid;
  static long long Key(long long i, long long j) { return i * 2000003LL + j; }
  void Build(double cellSize) {
    cell = cellSize;
    for (std::size_t s = 0; s < segments.size(); ++s) {
      const Vec2 m = 0.5 * (segments[s].first + segments[s].second);
      grid[Key(static_cast<long long>(std::floor(m.x / cell)), static_cast<long long>(std::floor(m.y / cell)))]
          .push_back(s);
    }
  }
  // The distance to the nearest segment whose midpoint lies within one cell
  // around the point's; segments are much shorter than a cell, so that no
  // nearer one is missed within half a cell.
  double Distance(Vec2 p) const {
    const long long i = static_cast<long long>(std::floor(p.x / cell)), j = static_cast<long long>(std::floor(p.y / cell));
    double best = 0.5 * cell;
    for (long long di = -1; di <= 1; ++di) {
      for (long long dj = -1; dj <= 1; ++dj) {
        const auto found = grid.find(Key(i + di, j + dj));
        if (found == grid.end()) continue;
        for (std::size_t s : found->second) best = std::min(best, SegmentDistance(p, segments[s].first, segments[s].second));
      }
    }
    return best;
  }
};

// ---------------------------------------------------------------- runs of the program

struct View {
  const char* name;
  const char* answers;  // the picture's answers, one a line
};

const View kViews[] = {
    {"Oblique", "131.41\n97.18\n1\n0.5\n1\nN\n"},
    {"General", "100\n140\n0.9\n0.6\n1.1\nN\n"},
    // The fit draws this picture seen from below the horizon, X' right of Z'.
    {"FromBelow", "124.3689\n171.8651\n0.3458\n0.463\n0.9085\nN\n"},
};

// The drawing transformed by the program in a folder, with the given arguments.
std::string Transform(const std::string& folder, const View& view, const std::string& drawing,
                      const std::vector<std::string>& arguments, std::string& failure) {
  WriteFileBytes(folder + "/in.dxf", drawing);
  std::filesystem::remove(folder + "/out.dxf");
  const ProgramRun run = RunProgramWithArguments(folder, arguments, std::string(view.answers) + "in.dxf\nout.dxf\n");
  if (run.status != 0) failure = "the program ended with " + std::to_string(run.status) + ": " + run.errors;
  return ReadFileBytes(folder + "/out.dxf");
}

// The sheet positions (x, y) and the written texts of x, y and depth of
// points, by the program's point rule.
struct Projected {
  std::vector<Vec2> sheet;
  std::vector<std::string> text;  // "x y z" as written
};
Projected Project(const std::string& folder, const View& view, const std::vector<Vec3>& points, std::string& failure) {
  std::string drawing = "  0\nSECTION\n  2\nENTITIES\n";
  for (const Vec3& p : points) {
    drawing += "  0\nPOINT\n 10\n" + Number(p.x) + "\n 20\n" + Number(p.y) + "\n 30\n" + Number(p.z) + "\n";
  }
  drawing += "  0\nENDSEC\n  0\nEOF\n";
  const std::vector<Entity> entities = EntitiesOf(Transform(folder, view, drawing, {}, failure));
  Projected projected;
  for (const Entity& e : entities) {
    projected.sheet.push_back({e.Value(10, 0), e.Value(20, 0)});
    projected.text.push_back(e.Text(10) + " " + e.Text(20) + " " + e.Text(30));
  }
  if (projected.sheet.size() != points.size()) failure += " the point rule gave " + std::to_string(projected.sheet.size()) + " points";
  return projected;
}

std::string Where(Vec2 p) {
  char text[80];
  std::snprintf(text, sizeof text, "(%.6f, %.6f)", p.x, p.y);
  return text;
}
std::string Deviation(double d) {
  char text[40];
  std::snprintf(text, sizeof text, "%.2e", d);
  return text;
}

// ---------------------------------------------------------------- the table

const Vec3 kUp{0, 0, 1}, kDown{0, 0, -1}, kSide{1, 0, 0}, kTilted{0.3, -0.5, 0.8}, kSteep{-0.6, 0.2, 0.7};
// Within 1/64 of the z axis: the arbitrary axis rule takes Wy x N for the x axis.
const Vec3 kNearlyUp{0.01, -0.012, 1};

const Block kInner{"INNER", {1, 0, 0}, {Circle{{0, 0, 0}, 1.5}, Arc{{0, 0, 0}, 2.5, 20, 160}, Line{{-2, 0, 0}, {2, 0, 1}}}};
const Block kOuter{"OUTER", {0, 0, 0},
                   {Insert{"INNER", {3, 1, 0}, {1.5, 0.7, 2}, -20},
                    Polyline{{{0, 0, 0.4}, {2, 0, 0}, {2, 2, 0}}, 0, false},
                    Ellipse{{-2, -1, 0}, {1.5, 0.5, 0}, 0.5, 0.5, 4.0}}};

const Case kCases[] = {
    {"CircleUp", {Circle{{3, 4, 2}, 5, kUp}}},
    {"CircleDown", {Circle{{3, 4, 2}, 5, kDown}}},
    {"CircleSide", {Circle{{3, 4, 2}, 5, kSide}}},
    {"CircleTilted", {Circle{{3, 4, 2}, 5, kTilted}}},
    {"CircleNearlyUp", {Circle{{3, 4, 2}, 5, kNearlyUp}}},
    {"ArcUp", {Arc{{-2, 1, 0}, 6, 30, 250, kUp}}},
    {"ArcAcrossZero", {Arc{{-2, 1, 3}, 6, 300, 40, kUp}}},
    {"ArcWholeTurn", {Arc{{1, 1, 1}, 4, 0, 360, kUp}}},
    {"ArcDown", {Arc{{-2, 1, 3}, 6, 10, 200, kDown}}},
    {"ArcTilted", {Arc{{5, -3, 4}, 6, 120, 30, kSteep}}},
    {"ArcSmall", {Arc{{0, 0, 0}, 8, 44, 46, kTilted}}},
    {"EllipseWhole", {Ellipse{{4, 2, 1}, {8, 3, 0}, 0.4}}},
    {"EllipsePartial", {Ellipse{{4, 2, 1}, {-6, 4, 0}, 0.55, 0.3, 5.0}}},
    {"EllipseAcrossZero", {Ellipse{{4, 2, 1}, {-6, 4, 0}, 0.55, 4.0, 1.5}}},
    {"EllipseDown", {Ellipse{{4, 2, 1}, {6, 4, 0}, 0.3, 1.0, 4.0, kDown}}},
    {"EllipseTilted", {Ellipse{{-3, 2, 5}, 7.0 * Unit(Cross({4, 2, 0}, kTilted)), 0.3, 4.0, 1.5, kTilted}}},
    {"BulgesUp", {Polyline{{{0, 0, 0.5}, {10, 0, -1.0}, {10, 10, 0}, {0, 10, 0}}, 4, false, kUp}}},
    {"BulgesClosedDown", {Polyline{{{4, 3, 0.3}, {12, 3, 0}, {12, 11, -0.6}, {4, 11, 0}}, 2, true, kDown}}},
    {"BulgesTilted", {Polyline{{{0, 0, -0.7}, {4, 1, 0.3}, {6, 5, 0}}, -2, false, kTilted}}},
    {"Polyline2dTilted", {Polyline{{{2, 4, 0.6}, {8, 4, -0.25}, {8, 10, 1.0}, {4, 12, 0}}, 1.5, false, kSteep, false}}},
    {"TextPlain", {Text{{2, 3, 1}, 2.0}}},
    {"TextTurnedNarrowOblique", {Text{{-4, 6, 2}, 1.5, 35, 0.6, 15}}},
    {"TextBackward", {Text{{5, -2, 0}, 1.2, -20, 1, 0, 2}}},
    {"TextUpsideDownOblique", {Text{{5, -2, 0}, 1.2, 10, 1.3, -12, 4}}},
    {"TextAligned", {Text{{1, 1, 0}, 1.0, 0, 1, 0, 0, 1, {6, 2, 0}}}},
    {"TextTilted", {Text{{3, 3, 3}, 1.8, 40, 1, 10, 0, 0, {}, kSteep}}},
    {"TextDown", {Text{{3, 3, 3}, 1.8, 40, 0.8, 0, 0, 0, {}, kDown}}},
    {"InsertNested", {Insert{"OUTER", {-10, 5, 1}, {1.2, 2.0, 1}, 15}}, {kInner, kOuter}},
    {"InsertTiltedMirrored", {Insert{"OUTER", {4, -3, 6}, {-0.8, 0.8, 0.8}, 30, kTilted}}, {kInner, kOuter}},
    {"InsertArray", {Insert{"INNER", {10, 10, 0}, {1, 1, 1}, 25, kUp, 3, 2, 5, 4}}, {kInner}},
};

struct Param {
  const Case* shape;
  const View* view;
};
void PrintTo(const Param& p, std::ostream* os) { *os << p.shape->name << " under the picture " << p.view->name; }

class ShapesTable : public testing::TestWithParam<Param> {};

TEST_P(ShapesTable, ImageLiesOnTheProjectedOriginalBothWays) {
  const Case& c = *GetParam().shape;
  const View& view = *GetParam().view;
  Original original;
  for (const Shape& s : c.shapes) Sample(s, c.blocks, Placement{}, original);

  const std::string folder = MakeScratchFolder();
  std::string failure;
  const std::string drawing = DrawingOf(c);
  const std::vector<Entity> entities = EntitiesOf(Transform(folder, view, drawing, {"--shapes"}, failure));
  ASSERT_EQ(failure, "") << "folder " << folder;
  const Written written = ReadWritten(entities);
  for (const std::string& problem : written.problems) ADD_FAILURE() << problem;

  // Every sample of the original and every frame point, projected at once.
  std::vector<Vec3> points;
  for (const auto& curve : original.curves) points.insert(points.end(), curve.begin(), curve.end());
  for (const auto& frame : original.frames) points.insert(points.end(), frame.begin(), frame.end());
  const Projected projected = Project(folder, view, points, failure);
  ASSERT_EQ(failure, "") << "folder " << folder;

  // Each projected sample on what was written.
  ProjectedCurves curves;
  std::size_t at = 0;
  double worst = 0;
  Vec2 worstAt;
  double longest = 0;
  for (const auto& curve : original.curves) {
    for (std::size_t k = 0; k < curve.size(); ++k, ++at) {
      const Vec2 p = projected.sheet[at];
      double nearest = INFINITY;
      for (const SheetArc& arc : written.arcs) nearest = std::min(nearest, ArcDistance(p, arc));
      for (const SheetSegment& s : written.segments) nearest = std::min(nearest, SegmentDistance(p, s.a, s.b));
      if (nearest > worst) worst = nearest, worstAt = p;
      if (k > 0) {
        curves.segments.push_back({projected.sheet[at - 1], p});
        longest = std::max(longest, Length(p - projected.sheet[at - 1]));
      }
    }
  }
  EXPECT_LE(worst, kTolerance) << "the projected original leaves what was written by " << Deviation(worst)
                               << " at " << Where(worstAt) << " (folder " << folder << ")";

  // Points along what was written on the projected original.
  curves.Build(std::max(64 * kTolerance, 4 * longest));
  worst = 0;
  std::size_t worstEntity = 0;
  for (const SheetArc& arc : written.arcs) {
    for (int k = 0; k <= 720; ++k) {
      const Vec2 q = arc.At(arc.start + arc.span * k / 720);
      const double d = curves.Distance(q);
      if (d > worst) worst = d, worstAt = q, worstEntity = arc.entity;
    }
  }
  for (const SheetSegment& s : written.segments) {
    for (int k = 0; k <= 64; ++k) {
      const Vec2 q = s.a + (k / 64.0) * (s.b - s.a);
      const double d = curves.Distance(q);
      if (d > worst) worst = d, worstAt = q, worstEntity = s.entity;
    }
  }
  EXPECT_LE(worst, kTolerance) << "entity " << worstEntity + 1 << " "
                               << (entities.empty() ? "" : entities[worstEntity].kind)
                               << " leaves the projected original by " << (worst >= 0.5 * curves.cell ? "more than " : "")
                               << Deviation(worst) << " at " << Where(worstAt) << " (folder " << folder << ")";

  // Text frames, point by point in the order written.
  ASSERT_EQ(written.frames.size(), original.frames.size()) << "texts written";
  for (std::size_t f = 0; f < original.frames.size(); ++f) {
    ASSERT_EQ(written.frames[f].size(), original.frames[f].size()) << "points of text frame " << f + 1;
    for (std::size_t k = 0; k < original.frames[f].size(); ++k, ++at) {
      const double d = Length(written.frames[f][k] - projected.sheet[at]);
      EXPECT_LE(d, kTolerance) << "text " << f + 1 << ", frame point " << k << ": written "
                               << Where(written.frames[f][k]) << ", the projected original " << Where(projected.sheet[at])
                               << ", " << Deviation(d) << " apart";
    }
  }
  if (!HasFailure()) std::filesystem::remove_all(folder);
}

// A circle's, an arc's and an ellipse's centre is a position: it gets the
// bytes that the same point gets as a POINT, its depth included (these small
// curves near the origin are drawn with the linear part at their centre,
// not as their exact image, whose centre is the image's own); the entity
// keeps its handle.
class ShapesConics : public testing::TestWithParam<Param> {};

TEST_P(ShapesConics, CentreAsThePointRuleWritesItAndTheHandleKept) {
  const Case& c = *GetParam().shape;
  const View& view = *GetParam().view;
  Vec3 centre;
  if (const auto* k = std::get_if<Circle>(&c.shapes[0])) centre = ToWorld(OcsOf(k->normal), k->centre);
  if (const auto* a = std::get_if<Arc>(&c.shapes[0])) centre = ToWorld(OcsOf(a->normal), a->centre);
  if (const auto* e = std::get_if<Ellipse>(&c.shapes[0])) centre = e->centre;
  const std::string folder = MakeScratchFolder();
  std::string failure;
  const std::vector<Entity> entities = EntitiesOf(Transform(folder, view, DrawingOf(c), {"--shapes"}, failure));
  ASSERT_EQ(failure, "");
  const Projected point = Project(folder, view, {centre}, failure);
  ASSERT_EQ(failure, "");
  ASSERT_EQ(entities.size(), 1u);
  EXPECT_EQ(entities[0].kind, "ELLIPSE");
  EXPECT_EQ(entities[0].Text(10) + " " + entities[0].Text(20) + " " + entities[0].Text(30), point.text[0]);
  EXPECT_EQ(entities[0].Text(5), "100");
  std::filesystem::remove_all(folder);
}

bool IsConic(const Case& c) {
  return c.shapes.size() == 1 && (std::holds_alternative<Circle>(c.shapes[0]) ||
                                  std::holds_alternative<Arc>(c.shapes[0]) || std::holds_alternative<Ellipse>(c.shapes[0]));
}

// Every case, or the conics alone, under every view.
std::vector<Param> Params(bool conicsOnly) {
  std::vector<Param> params;
  for (const Case& c : kCases) {
    if (conicsOnly && !IsConic(c)) continue;
    for (const View& v : kViews) params.push_back({&c, &v});
  }
  return params;
}

std::string ParamName(const testing::TestParamInfo<Param>& info) {
  return std::string(info.param.shape->name) + "_" + info.param.view->name;
}

INSTANTIATE_TEST_SUITE_P(Kinds, ShapesTable, testing::ValuesIn(Params(false)), ParamName);
INSTANTIATE_TEST_SUITE_P(Kinds, ShapesConics, testing::ValuesIn(Params(true)), ParamName);

}  // namespace
