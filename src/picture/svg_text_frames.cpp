// The frames of texts: TEXT, ATTRIB and ATTDEF in their object coordinates,
// MTEXT in the plane of its direction and extrusion, each as the matrix
// that carries the text's own coordinates (one unit per cap height, y down)
// to the picture. The matrix holds any frame the plan view makes of them,
// sheared and mirrored ones too.
#include <algorithm>
#include <cmath>

#include "picture/svg.h"

namespace {

// Text heights where a drawing gives none, as readers take them.
constexpr Real kDefaultHeight = 2.5L;
// The line spacing of MTEXT, in cap heights, at a spacing factor of 1.
constexpr Real kMtextSpacing = 5.0L / 3.0L;
// Below the baseline, in cap heights: where a text aligned at its bottom stands.
constexpr Real kDescender = 0.333L;
// An oblique angle beyond this (degrees) is no text's: it is taken as upright.
constexpr Real kLargestOblique = 85.0L;

// The matrix of a frame: x of the text's own coordinates along a, its y (down) against b.
void SetMatrix(Real ax, Real ay, Real bx, Real by, Real ox, Real oy, PictureText& text) {
  text.matrix[0] = ax;
  text.matrix[1] = ay;
  text.matrix[2] = -bx;
  text.matrix[3] = -by;
  text.matrix[4] = ox;
  text.matrix[5] = oy;
}

}  // namespace

void DrawText(SvgDocument& document, const DxfEntity& entity, const EntityPlace& place) {
  const std::string_view type = Trimmed(entity.type());
  if (type != "TEXT" && (PictureIntegerOr(entity, 70, 0) & 1) != 0) return;  // an invisible attribute
  const DxfPair* content = FindPair(entity, type == "ATTDEF" ? 2 : 1);
  Point3 insertion;
  if (content == nullptr || !PicturePointOf(entity, 0, insertion)) return;
  PictureText text;
  text.lines.push_back(TextCharacters(content->value));

  const Real height = std::fabs(PictureValueOr(entity, 40, kDefaultHeight));
  const Real width = PictureValueOr(entity, 41, 1.0L);
  Real rotation = PictureValueOr(entity, 50, 0.0L) * kDegreesToRadians;
  Real oblique = PictureValueOr(entity, 51, 0.0L);
  if (!(std::fabs(oblique) < kLargestOblique)) oblique = 0.0L;
  const long long flags = PictureIntegerOr(entity, 71, 0);
  const long long horizontal = PictureIntegerOr(entity, 72, 0);
  const long long vertical = PictureIntegerOr(entity, type == "TEXT" ? 73 : 74, 0);

  // The anchor: the insertion point, or the alignment point where the text is aligned.
  Point3 alignment;
  const bool aligned = PicturePointOf(entity, 1, alignment);
  Point3 anchor = insertion;
  if (horizontal == 3 || horizontal == 5) {  // aligned, fit: between the two points
    if (aligned) {
      const Real dx = alignment.x - insertion.x, dy = alignment.y - insertion.y;
      const Real length = std::hypot(dx, dy);
      if (length > 0.0L && height > 0.0L && std::fabs(width) > 0.0L) {
        rotation = std::atan2(dy, dx);
        text.length = length / (height * std::fabs(width));
      }
    }
  } else if ((horizontal != 0 || vertical != 0) && aligned) {
    anchor = alignment;
    if (horizontal == 1 || horizontal == 4) text.anchor = PictureText::Anchor::Middle;
    if (horizontal == 2) text.anchor = PictureText::Anchor::End;
    if (horizontal == 4 || vertical == 2) text.firstBaseline = 0.5L;
    if (vertical == 1) text.firstBaseline = -kDescender;
    if (vertical == 3) text.firstBaseline = 1.0L;
  }

  // The frame in object coordinates: the baseline of height x width along
  // the rotation, the side slanted by the oblique angle; mirrored by the flags.
  const Real c = std::cos(rotation), s = std::sin(rotation);
  const Real slant = std::tan(oblique * kDegreesToRadians);
  const Real along = height * width * ((flags & 2) != 0 ? -1.0L : 1.0L);
  const Real up = height * ((flags & 4) != 0 ? -1.0L : 1.0L);
  PictureMap map;
  MapOfObject(place.placement, PictureExtrusionOf(entity), map);
  Real ax, ay, bx, by, ox, oy;
  MapVector(map, Point3{along * c, along * s, 0.0L}, ax, ay);
  MapVector(map, Point3{up * (-s + slant * c), up * (c + slant * s), 0.0L}, bx, by);
  MapPoint(map, anchor, ox, oy);
  SetMatrix(ax, ay, bx, by, ox, oy, text);
  ElementLook look;
  const std::size_t layer = LookOf(document, entity, place, look);
  AddTextElement(document, layer, look, text);
}

void DrawMtext(SvgDocument& document, const DxfEntity& entity, const EntityPlace& place) {
  Point3 insertion;
  if (!PicturePointOf(entity, 0, insertion)) return;
  std::string content;
  for (std::size_t i = 0; i < entity.count; ++i) {
    if (entity.pairs[i].code == 3) content += entity.pairs[i].value;
  }
  if (const DxfPair* last = FindPair(entity, 1)) content += last->value;
  PictureText text;
  text.lines = MtextLines(content);

  // The text's frame: its direction x (the direction given, else the
  // rotation from the object x axis), and y = z x x across it in the plane
  // of its extrusion z, as readers take them.
  const Point3 n = PictureExtrusionOf(entity);
  const Real nLength = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  const Point3 z = nLength > 0.0L ? Point3{n.x / nLength, n.y / nLength, n.z / nLength} : Point3{0.0L, 0.0L, 1.0L};
  Point3 x{0.0L, 0.0L, 0.0L};
  PicturePointOf(entity, 1, x);
  Point3 y{z.y * x.z - z.z * x.y, z.z * x.x - z.x * x.z, z.x * x.y - z.y * x.x};
  Real xLength = std::sqrt(x.x * x.x + x.y * x.y + x.z * x.z);
  Real yLength = std::sqrt(y.x * y.x + y.y * y.y + y.z * y.z);
  if (!(yLength > 1e-12L * xLength)) {  // no direction, or one along the extrusion
    ObjectAxes axes;
    FindObjectAxes(z, axes);
    const Real rotation = PictureValueOr(entity, 50, 0.0L) * kDegreesToRadians;
    const Real c = std::cos(rotation), s = std::sin(rotation);
    x = Point3{c * axes.x.x + s * axes.y.x, c * axes.x.y + s * axes.y.y, c * axes.x.z + s * axes.y.z};
    y = Point3{z.y * x.z - z.z * x.y, z.z * x.x - z.x * x.z, z.x * x.y - z.y * x.x};
    xLength = 1.0L;
    yLength = std::sqrt(y.x * y.x + y.y * y.y + y.z * y.z);
  }
  x = Point3{x.x / xLength, x.y / xLength, x.z / xLength};
  y = Point3{y.x / yLength, y.y / yLength, y.z / yLength};

  const Real height = std::fabs(PictureValueOr(entity, 40, kDefaultHeight));
  text.spacing = kMtextSpacing * PictureValueOr(entity, 44, 1.0L);
  const long long attachment = PictureIntegerOr(entity, 71, 1);
  const long long column = attachment >= 1 && attachment <= 9 ? (attachment - 1) % 3 : 0;
  const long long row = attachment >= 1 && attachment <= 9 ? (attachment - 1) / 3 : 0;
  if (column == 1) text.anchor = PictureText::Anchor::Middle;
  if (column == 2) text.anchor = PictureText::Anchor::End;
  const Real last = static_cast<Real>(text.lines.size() - 1) * text.spacing;  // the last baseline below the first
  text.firstBaseline = row == 0 ? 1.0L : row == 1 ? 1.0L - 0.5L * (1.0L + last) : -last - kDescender;

  PictureMap map;
  MapOfWorld(place.placement, map);
  Real ax, ay, bx, by, ox, oy;
  MapVector(map, Point3{height * x.x, height * x.y, height * x.z}, ax, ay);
  MapVector(map, Point3{height * y.x, height * y.y, height * y.z}, bx, by);
  MapPoint(map, insertion, ox, oy);
  SetMatrix(ax, ay, bx, by, ox, oy, text);
  ElementLook look;
  const std::size_t layer = LookOf(document, entity, place, look);
  AddTextElement(document, layer, look, text);
}
