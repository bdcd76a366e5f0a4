// Texts on the sheet. A TEXT (an ATTRIB, an ATTDEF) holds a frame in its
// object coordinates: its baseline, the side of its first character's box and
// its alignment point. The view carries that frame to the sheet, where it is
// read back as the frame of a TEXT a reader takes (TextFrameOfImage). An
// MTEXT holds a position, a height and a direction: it is written at their
// images, upright in the sheet plane when its image frame is a similarity,
// else tilted out of it so that its plan view is that frame.
// - Each is read once into a record of its own values (SourceText,
//   SourceMtext), mapped to the sheet (SheetText, SheetMtext), then written:
//   every value is read before the first line of its entity is written.
// - A value that only counts in some entities (an attribute's flags, an
//   alignment point, which needs both its 11 and its 21, an MTEXT's rotation
//   where it has no direction) is read only in those: a value never read
//   never stops the run.
#include <cmath>
#include <vector>

#include "shapes/pass.h"

namespace {

// Degrees, the way DXF holds the angles of a text.
constexpr Real kTurnDegrees = 360.0L;

// --- TEXT, ATTRIB and ATTDEF ---

// The text as it holds itself: its frame in its object coordinates, and the
// pairs it keeps as they were.
struct SourceText {
  bool attribute;             // an ATTRIB or an ATTDEF
  Point3 insertion;           // 10, 20, 30
  Real height, width;         // 40; the width factor, 41
  Real rotation, oblique;     // 50, 51, in radians
  bool backward, upsideDown;  // the flags 2 and 4 of 71
  Point3 extrusion;
  bool invisible;             // an attribute whose flags (70) hold 1
  bool aligned;               // it holds an alignment point
  Point3 alignment;           // 11, 21, 31
  const DxfPair* content;     // what it shows: its text (1), an ATTDEF its tag (2)
  const DxfPair* style;       // 7
  const DxfPair* horizontal;  // 72
  const DxfPair* vertical;    // 73, an attribute's 74
};

enum TextField : std::size_t { kTextX, kTextY, kTextZ, kHeight, kWidth, kRotation, kOblique, kMirror, kTextFields };
constexpr FieldSpec kTextFieldSpecs[kTextFields] = {
    {10, 0.0L, true},  {20, 0.0L, true},  {30, 0.0L, false}, {40, 0.0L, true},
    {41, 1.0L, false}, {50, 0.0L, false}, {51, 0.0L, false}, {71, 0.0L, false},
};
// An attribute's flags, of which 1 hides it.
constexpr FieldSpec kAttributeFlags[1] = {{70, 0.0L, false}};
// The alignment point, which counts only with both its 11 and its 21.
constexpr FieldSpec kAlignmentFields[3] = {{11, 0.0L, true}, {21, 0.0L, true}, {31, 0.0L, false}};

// The text from its pairs; false, with nothing read, when it lacks a code it needs.
bool ReadText(const DxfEntity& entity, ValueReading& reading, SourceText& text) {
  Real v[kTextFields];
  if (!ReadFields(entity, kTextFieldSpecs, reading, v)) return false;
  const std::string_view type = entity.type();
  text.attribute = type == "ATTRIB" || type == "ATTDEF";
  text.insertion = Point3{v[kTextX], v[kTextY], v[kTextZ]};
  text.height = v[kHeight];
  text.width = v[kWidth];
  text.rotation = v[kRotation] * kDegreesToRadians;
  text.oblique = v[kOblique] * kDegreesToRadians;
  const long long mirror = static_cast<long long>(v[kMirror]);
  text.backward = (mirror & 2) != 0;
  text.upsideDown = (mirror & 4) != 0;
  text.extrusion = ExtrusionOf(entity, reading);
  text.invisible = false;
  if (text.attribute) {
    Real flags[1];
    ReadFields(entity, kAttributeFlags, reading, flags);
    text.invisible = (static_cast<long long>(flags[0]) & 1) != 0;
  }
  Real a[3];
  text.aligned = ReadFields(entity, kAlignmentFields, reading, a);
  text.alignment = text.aligned ? Point3{a[0], a[1], a[2]} : Point3{0.0L, 0.0L, 0.0L};
  const int codes[4] = {type == "ATTDEF" ? 2 : 1, 7, 72, text.attribute ? 74 : 73};
  const DxfPair* kept[4];
  FindFirstPairs(entity, codes, kept);
  text.content = kept[0];
  text.style = kept[1];
  text.horizontal = kept[2];
  text.vertical = kept[3];
  return true;
}

// The text on the sheet: the image of its insertion point with the linear
// part of the view there, the frame a reader takes, and the image of its
// alignment point.
struct SheetText {
  SheetFrame frame;
  SheetTextFrame text;
  bool edgeOn;  // the frame is flatter than a reader takes
  Real alignX, alignY;
};

void MapText(const SourceText& source, const Placement& placement, const PointProjection& projection,
             SheetText& sheet) {
  ObjectAxes axes;
  FindObjectAxes(source.extrusion, axes);
  // The frame in object coordinates: the baseline sx h w d, the side sy h n + sx h tan(oblique) d.
  const Real sx = source.backward ? -1.0L : 1.0L;
  const Real sy = source.upsideDown ? -1.0L : 1.0L;
  const Real height = source.height, width = source.width;
  const Real c = std::cos(source.rotation), s = std::sin(source.rotation);
  const Real slant = sx * height * std::tan(source.oblique);
  const Point3 baseline{sx * height * width * c, sx * height * width * s, 0.0L};
  const Point3 side{-sy * height * s + slant * c, sy * height * c + slant * s, 0.0L};
  Placement objectPlacement;
  PlaceObjectAxes(axes, placement, objectPlacement);
  FindSheetFrame(projection, objectPlacement, source.insertion, sheet.frame);
  Real bx, by, sideX, sideY;
  SheetVector(sheet.frame, baseline, bx, by);
  SheetVector(sheet.frame, side, sideX, sideY);
  sheet.edgeOn = !TextFrameOfImage(bx, by, sideX, sideY, sheet.text);
  sheet.alignX = sheet.alignY = 0.0L;
  if (source.aligned) {
    Point3 world;
    PlacePoint(objectPlacement, source.alignment, world);
    Real depth;
    ProjectDrawingPoint(projection, world, true, sheet.alignX, sheet.alignY, depth);
  }
}

void WriteSheetText(const DxfEntity& entity, const SourceText& source, const SheetText& sheet, ShapeOutput& out) {
  const SheetTextFrame& text = sheet.text;
  const bool markers = HasMarkers(entity);
  WriteCommonPairs(entity, "TEXT", true, out);
  if (source.invisible) WriteIntegerPair(out, 60, 1);  // an invisible attribute stays invisible
  if (markers) WritePair(out, 100, "AcDbText");
  WriteSheetPosition(out, 0, sheet.frame.x, sheet.frame.y, sheet.frame.depth);
  WriteScaledReal(out, 40, text.height, text.height);
  WritePair(out, 1, source.content == nullptr ? std::string_view() : std::string_view(source.content->value));
  Real degrees = text.rotation * kRadiansToDegrees;
  if (degrees < 0.0L) degrees += kTurnDegrees;
  WriteScaledReal(out, 50, degrees, kTurnDegrees);
  WriteScaledReal(out, 41, text.width, 1.0L);
  WriteScaledReal(out, 51, text.oblique * kRadiansToDegrees, kTurnDegrees);
  if (source.style != nullptr) WritePair(out, 7, source.style->value);
  if (text.upsideDown) WriteIntegerPair(out, 71, 4);
  if (source.horizontal != nullptr) WritePair(out, 72, source.horizontal->value);
  // The alignment point lies in the text's plane: at the depth of its insertion point.
  if (source.aligned) WriteSheetPosition(out, 1, sheet.alignX, sheet.alignY, sheet.frame.depth);
  WriteSheetExtrusion(out);
  if (markers) WritePair(out, 100, "AcDbText");
  if (source.vertical != nullptr) WritePair(out, 73, source.vertical->value);
  WriteExtendedData(entity, out);
}


// --- MTEXT ---

// A sheet vector's length.
Real Length(Real x, Real y) { return std::sqrt(x * x + y * y); }

// The relative tolerance within which the image frame of an MTEXT is taken
// as a similarity: its two sides equally long and at right angles.
constexpr Real kSimilarFrame = 1e-12L;

// The 3-D vectors B = (b, z1) and C = (c, z2), equally long and at right
// angles, whose plan view is the sheet frame b, c: with Z = z1 + i z2 the
// conditions are Z^2 = (|c|^2 - |b|^2) - 2 i b.c, always solvable; the root
// with z1 >= 0. Each part comes from the larger one, without cancellation.
void LiftFrame(Real bx, Real by, Real cx, Real cy, Point3& b, Point3& c) {
  const Real re = (cx * cx + cy * cy) - (bx * bx + by * by);
  const Real im = -2.0L * (bx * cx + by * cy);
  const Real r = std::hypot(re, im);
  Real z1 = 0.0L, z2 = 0.0L;
  if (r > 0.0L && re >= 0.0L) {
    z1 = std::sqrt((r + re) / 2.0L);
    z2 = im / (2.0L * z1);
  } else if (r > 0.0L) {
    z2 = std::copysign(std::sqrt((r - re) / 2.0L), im);
    z1 = im / (2.0L * z2);
  }
  b = Point3{bx, by, z1};
  c = Point3{cx, cy, z2};
}

// The MTEXT as it holds itself: its position, its height and its direction
// in its local world, and the values of its own part that are lengths.
struct SourceMtext {
  Point3 insertion;           // 10, 20, 30
  Real height;                // 40
  Point3 normal;              // its plane's: the z axis of its object coordinates
  Point3 direction;           // a unit vector of its plane: its 11 made perpendicular to the normal, else its rotation
  OwnPart part;
  std::vector<Real> lengths;  // the values of its own pairs that are lengths (RoleOf), in their order
};

enum MtextField : std::size_t { kMtextX, kMtextY, kMtextZ, kMtextHeight, kMtextFields };
constexpr FieldSpec kMtextFieldSpecs[kMtextFields] = {
    {10, 0.0L, true}, {20, 0.0L, true}, {30, 0.0L, false}, {40, 0.0L, true}};
// Its direction, a vector of its local world.
constexpr FieldSpec kDirectionFields[3] = {{11, 0.0L, true}, {21, 0.0L, false}, {31, 0.0L, false}};
// Without a direction, its rotation in its plane from its object x axis, in degrees as readers take it.
constexpr FieldSpec kRotationField[1] = {{50, 0.0L, false}};

// What becomes of a pair of an MTEXT's own part on the sheet.
enum class MtextPairRole : std::uint8_t { Copied, Replaced, Dropped, AlongBaseline, Height };

MtextPairRole RoleOf(int code) {
  switch (code) {
    case 10: case 20: case 30: case 40:  // the position and the height
    case 11: case 21: case 31: case 50:  // the direction
    case 210: case 220: case 230:        // the extrusion
      return MtextPairRole::Replaced;
    case 42: case 43:  // the extents of the laid out text, which a reader lays out again
      return MtextPairRole::Dropped;
    case 41:  // the width of the reference rectangle, along the baseline
    case 48:  // the column width
    case 49:  // the gutter between columns
      return MtextPairRole::AlongBaseline;
    case 46:  // the defined height of the columns
      return MtextPairRole::Height;
    default:
      return MtextPairRole::Copied;
  }
}

// The MTEXT from its pairs; false, with nothing read, when it lacks a code it needs.
bool ReadMtext(const DxfEntity& entity, ValueReading& reading, SourceMtext& text) {
  Real v[kMtextFields];
  if (!ReadFields(entity, kMtextFieldSpecs, reading, v)) return false;
  text.insertion = Point3{v[kMtextX], v[kMtextY], v[kMtextZ]};
  text.height = v[kMtextHeight];
  ObjectAxes axes;
  FindObjectAxes(ExtrusionOf(entity, reading), axes);
  const Point3& n = axes.z;
  text.normal = n;
  Point3 d{0.0L, 0.0L, 0.0L};
  bool directed = false;
  Real given[3];
  if (ReadFields(entity, kDirectionFields, reading, given)) {
    d = Point3{given[0], given[1], given[2]};
    const Real along = d.x * n.x + d.y * n.y + d.z * n.z;
    d = Point3{d.x - along * n.x, d.y - along * n.y, d.z - along * n.z};
    const Real length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    directed = length > 1e-12L;
    if (directed) d = Point3{d.x / length, d.y / length, d.z / length};
  }
  if (!directed) {
    Real degrees[1];
    ReadFields(entity, kRotationField, reading, degrees);
    const Real rotation = degrees[0] * kDegreesToRadians;
    const Real c = std::cos(rotation), s = std::sin(rotation);
    d = Point3{c * axes.x.x + s * axes.y.x, c * axes.x.y + s * axes.y.y, c * axes.x.z + s * axes.y.z};
  }
  text.direction = d;
  text.part = FindOwnPart(entity);
  text.lengths.clear();
  for (std::size_t i = text.part.start; i < text.part.end; ++i) {
    if (!IsOwnPair(entity, text.part, i)) continue;
    const MtextPairRole role = RoleOf(entity.pairs[i].code);
    if (role == MtextPairRole::AlongBaseline || role == MtextPairRole::Height) {
      text.lengths.push_back(PairValue(entity.pairs[i], reading));
    }
  }
  return true;
}

// The MTEXT on the sheet: the image of its position, and the frame it is
// written with, upright in the sheet plane or tilted out of it.
struct SheetMtext {
  Real x, y, depth;
  Real height;       // the side of the frame written
  bool seen;         // the image frame is no flatter than a reader takes
  bool tilted;       // the image frame is no similarity: the frame written is tilted so that its plan view is it
  Point3 normal;     // tilted: its extrusion, a world vector
  Point3 direction;  // its direction: on the sheet when upright, a world vector when tilted
  Real stretch;      // what its lengths along its baseline are multiplied by
  Real lift;         // what its heights are multiplied by
};

void MapMtext(const SourceMtext& source, const Placement& placement, const PointProjection& projection,
              SheetMtext& sheet) {
  const Point3& n = source.normal;
  const Point3& d = source.direction;
  const Real height = source.height;
  const Point3 u{n.y * d.z - n.z * d.y, n.z * d.x - n.x * d.z, n.x * d.y - n.y * d.x};
  SheetFrame frame;
  FindSheetFrame(projection, placement, source.insertion, frame);
  sheet.x = frame.x;
  sheet.y = frame.y;
  sheet.depth = frame.depth;
  Real bx, by, sideX, sideY;
  SheetVector(frame, Point3{height * d.x, height * d.y, height * d.z}, bx, by);
  SheetVector(frame, Point3{height * u.x, height * u.y, height * u.z}, sideX, sideY);
  SheetTextFrame text;
  sheet.seen = TextFrameOfImage(bx, by, sideX, sideY, text);
  // An MTEXT holds a height and a direction only: in the sheet plane it
  // holds a frame the view turns and scales, and no other. Any other frame
  // it holds tilted out of the sheet plane, so that its plan view is the
  // image frame: its sides B and C, equally long and at right angles, over
  // the sheet vectors b and c. A frame seen edge on is drawn upright.
  const Real bb = bx * bx + by * by, cc = sideX * sideX + sideY * sideY;
  const Real bc = bx * sideX + by * sideY, turn = bx * sideY - by * sideX;
  const bool similar = turn > 0.0L && std::fabs(bb - cc) <= kSimilarFrame * (bb + cc) &&
                       std::fabs(bc) <= kSimilarFrame * std::sqrt(bb * cc);
  sheet.tilted = sheet.seen && !similar;
  Real side = text.height;
  sheet.normal = Point3{0.0L, 0.0L, 1.0L};
  sheet.direction = Point3{std::cos(text.rotation), std::sin(text.rotation), 0.0L};
  if (sheet.tilted) {
    Point3 b, c;
    LiftFrame(bx, by, sideX, sideY, b, c);
    side = std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z);
    // The extrusion B x C, whose z has the sign of b x c: a mirroring view shows the text from behind.
    Point3 normal{b.y * c.z - b.z * c.y, b.z * c.x - b.x * c.z, b.x * c.y - b.y * c.x};
    const Real length = std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
    sheet.normal = Point3{normal.x / length, normal.y / length, normal.z / length};
    sheet.direction = Point3{b.x / side, b.y / side, b.z / side};
  }
  sheet.height = side;
  // Widths along the baseline stretch as the baseline does, heights as the
  // height; a tilted frame stretches both as its side.
  const Real baseline = Length(bx, by);
  sheet.stretch = height != 0.0L ? (sheet.tilted ? side : baseline) / std::fabs(height) : 1.0L;
  sheet.lift = height != 0.0L ? side / std::fabs(height) : 1.0L;
}

void WriteSheetMtext(const DxfEntity& entity, const SourceMtext& source, const SheetMtext& sheet,
                     ShapeOutput& out) {
  WriteCommonPairs(entity, "MTEXT", true, out);
  const OwnPart& part = source.part;
  if (part.markers) WritePair(out, 100, "AcDbMText");
  WriteSheetPosition(out, 0, sheet.x, sheet.y, sheet.depth);
  WriteScaledReal(out, 40, sheet.height, sheet.height);
  std::size_t next = 0;  // the next of its lengths
  for (std::size_t i = part.start; i < part.end; ++i) {
    if (!IsOwnPair(entity, part, i)) continue;
    const DxfPair& pair = entity.pairs[i];
    const MtextPairRole role = RoleOf(pair.code);
    if (role == MtextPairRole::Copied) {
      WritePair(out, pair.code, pair.value);
    } else if (role == MtextPairRole::AlongBaseline || role == MtextPairRole::Height) {
      const Real length = source.lengths[next++] * (role == MtextPairRole::Height ? sheet.lift : sheet.stretch);
      WriteScaledReal(out, pair.code, length, std::fabs(length));
    }
  }
  if (sheet.tilted) {
    WriteScaledReal(out, 210, sheet.normal.x, 1.0L);
    WriteScaledReal(out, 220, sheet.normal.y, 1.0L);
    WriteScaledReal(out, 230, sheet.normal.z, 1.0L);
    WriteScaledReal(out, 11, sheet.direction.x, 1.0L);
    WriteScaledReal(out, 21, sheet.direction.y, 1.0L);
    WriteScaledReal(out, 31, sheet.direction.z, 1.0L);
  } else {
    WriteSheetExtrusion(out);
    WriteScaledReal(out, 11, sheet.direction.x, 1.0L);
    WriteScaledReal(out, 21, sheet.direction.y, 1.0L);
    WriteLiteralPair(out, 31, "0.0", 0.0L);
  }
  WriteExtendedData(entity, out);
}

}  // namespace

bool TextFrameOfImage(Real ax, Real ay, Real bx, Real by, SheetTextFrame& frame) {
  // [a b] = Q R with Q = [d n], n = d turned a quarter counter-clockwise:
  // R = [|a|, b.d; 0, b.n]. The height is |b.n|, upside down when b.n < 0,
  // the slant b.d / height, the width factor |a| / height.
  const Real length = std::sqrt(ax * ax + ay * ay);
  const Real size = length + std::sqrt(bx * bx + by * by);
  if (!(length > kLeastRatio * size)) {
    // No baseline to speak of: the direction from the side, turned back.
    frame.rotation = std::atan2(-bx, by);
    frame.height = std::sqrt(bx * bx + by * by);
    frame.width = kLeastRatio;
    frame.oblique = 0.0L;
    frame.upsideDown = false;
    return false;
  }
  const Real dx = ax / length, dy = ay / length;
  const Real along = bx * dx + by * dy;
  const Real across = -bx * dy + by * dx;
  frame.rotation = std::atan2(ay, ax);
  frame.upsideDown = across < 0.0L;
  frame.height = std::fabs(across);
  if (!(frame.height > kLeastRatio * size)) {
    frame.height = kLeastRatio * size;
    frame.width = length / frame.height;
    frame.oblique = 0.0L;
    return false;
  }
  frame.width = length / frame.height;
  frame.oblique = std::atan(along / frame.height);
  return true;
}

bool WriteTextShape(const DxfEntity& entity, const Placement& placement, const PointProjection& projection,
                    ShapeOutput& out) {
  SourceText source;
  if (!ReadText(entity, *out.lineNumber, source) || ValueMissing(out)) return false;
  SheetText sheet;
  MapText(source, placement, projection, sheet);
  if (sheet.edgeOn) CountShapeWarning(ShapeWarning::EdgeOn, *out.summary);
  WriteSheetText(entity, source, sheet, out);
  return true;
}

bool WriteMtextShape(const DxfEntity& entity, const Placement& placement, const PointProjection& projection,
                     ShapeOutput& out) {
  SourceMtext source;
  if (!ReadMtext(entity, *out.lineNumber, source) || ValueMissing(out)) return false;
  SheetMtext sheet;
  MapMtext(source, placement, projection, sheet);
  // Seen edge on, it is drawn upright and told among the MTEXTs the view shears, not among the texts.
  if (!sheet.seen) CountShapeWarning(ShapeWarning::MtextShear, *out.summary);
  if (sheet.tilted) CountShapeWarning(ShapeWarning::MtextTilted, *out.summary);
  WriteSheetMtext(entity, source, sheet, out);
  return true;
}
