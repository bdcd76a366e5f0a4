// The SVG picture inside: the document and its layer groups, the paths and
// their curves, the texts, and the plan view of a drawing's entities.
//
// Conventions
// - Picture coordinates are the plan view's x and y with y negated: SVG's y
//   runs down the sheet. One picture unit is one drawing unit.
// - Numbers are written by the text floor's fixed-point writer (FormatFixed),
//   with 6 decimals for coordinates and lengths, the precision of the
//   transformed drawing, and trailing zeros left out.
// - A path is built command by command (PicturePath) and measures what it
//   draws: lines by their ends, arcs and Bezier curves by their extremes.
// - The document holds each layer's elements in memory and writes them as
//   one group per layer when it ends, or whenever the held text reaches its
//   limit (a layer then has a group in each stretch). What depends on the
//   extents (the view box, the stroke width, the dashes, the dots) is written
//   at the start as blanks and over them at the end.
// - Nothing here stops the run for a value: a value that is no number, or is
//   beyond kLargestPictureValue, leaves out what needs it. Every division is
//   guarded, as the floating-point traps are on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The pictures draw with the shapes pass's own geometry: its object coordinates,
// placements, bulges, conjugate diameters and fit-point splines.
#include "shapes/pass.h"
#include "picture/picture.h"

// Values beyond this size are no drawing's: they are left out, and the
// products of the conversions stay far inside the range of Real.
inline constexpr Real kLargestPictureValue = 1e100L;

// --- Numbers ---

/// The fixed-point text of value with this many decimals, trailing zeros and
/// a trailing point left out, "-0" written "0", appended to out.
void AppendNumber(std::string& out, Real value, int decimals = 6);

// --- Extents ---

struct PictureBox {
  Real least[2], greatest[2];
  bool any;
};

void AddToBox(PictureBox& box, Real x, Real y);
void AddBoxToBox(PictureBox& box, const PictureBox& other);

// --- Paths ---

// A path's d attribute and the extents of what it draws.
struct PicturePath {
  std::string d;
  PictureBox box{};
  Real x = 0.0L, y = 0.0L;  // the current point
  bool current = false;     // a subpath has begun
};

void MoveTo(PicturePath& path, Real x, Real y);
void LineTo(PicturePath& path, Real x, Real y);
void ClosePath(PicturePath& path);
/// A quadratic and a cubic Bezier curve from the current point.
void QuadraticTo(PicturePath& path, Real x1, Real y1, Real x2, Real y2);
void CubicTo(PicturePath& path, Real x1, Real y1, Real x2, Real y2, Real x3, Real y3);

/// The curve centre + cos t u + sin t v for t from start to start + span
/// (radians; a negative span runs back), in picture coordinates: SVG arcs
/// with the radii and rotation of its principal axes, the end points on the
/// curve, the large-arc flag of a span beyond a half turn and the sweep flag
/// of the way it runs; a whole turn as two half turns. From the current
/// point when connect (a line to the curve's start first when it lies
/// elsewhere), else a new subpath. A curve flatter than the ellipses readers
/// take is the segment it covers, drawn through points on it. False, with
/// nothing drawn, for a curve of no size or a span below 1e-9.
bool ConicTo(PicturePath& path, Real cx, Real cy, Real ux, Real uy, Real vx, Real vy, Real start, Real span,
             bool connect);

// A B-spline in the picture: degree, knots, control points and weights.
struct PictureSpline {
  int degree = 3;
  std::vector<Real> knots;
  std::vector<Real> x, y, w;
  bool rational = false;  // weights that are not all equal
};

// How far a rational curve, or one of a degree above 3, may lie from the
// cubic Bezier curves that draw it, relative to the size of its control points.
inline constexpr Real kSplineTolerance = 1e-6L;

/// The knots of a clamped curve of uniform spans for count control points.
std::vector<Real> ClampedUniformKnots(int degree, std::size_t count);

/// True when the spline's knots fit its control points (count + degree + 1,
/// never decreasing, a span of some length) and its weights are positive.
bool IsDrawableSpline(const PictureSpline& spline);

/// The spline as Bezier segments: each span of its knots cut out by knot
/// insertion (the blossom of the span's ends, in homogeneous coordinates).
/// Degree 1, 2 and 3 are drawn exactly as lines, quadratic and cubic
/// curves; a rational span, or one of a higher degree, by cubic curves that
/// keep its ends and end tangents, halved until they lie within
/// kSplineTolerance of it. From the current point when connect.
void SplineTo(PicturePath& path, const PictureSpline& spline, bool connect);

// --- Texts ---

/// Text as XML character data: &, <, > and " escaped, control characters
/// left out (a tab is a blank), bytes that are no UTF-8 read as Windows-1252.
std::string XmlText(std::string_view text);

/// A DXF text as SVG character data: %%c, %%d, %%p and %%nnn as their
/// characters, %%u, %%o and %%k (underline, overline, strike) left out,
/// \U+XXXX as its character; then as XmlText.
std::string TextCharacters(std::string_view text);

/// The lines of an MTEXT's text without its formatting codes: \P (and ^J)
/// end a line, \~ is a space, a stack \S a^b; is a/b, \\, \{ and \} are the
/// characters, and the other codes (\f...;, \H...;, \C...;, \L, \o, braces)
/// are left out.
std::vector<std::string> MtextLines(std::string_view text);

// --- The document ---

// How an element is drawn, beside its layer's colour and line type.
struct ElementLook {
  std::string colour;  // "#rrggbb", or empty: the layer's
  enum class Line : std::uint8_t { ByLayer, Dashed, Solid } line = Line::ByLayer;
};

// A layer's group: its name, colour and line type, and its elements held.
struct PictureLayer {
  std::string name;
  std::string colour;  // "#rrggbb"
  bool dashed;         // a hidden layer (NASCOSTE_..., or line type HIDDEN)
  bool shown;          // neither off nor frozen
  std::string body;
};

// A line without end (XLINE) or with one end (RAY), drawn across the view
// once the extents are known.
struct InfiniteLine {
  std::size_t layer;
  ElementLook look;
  Real x, y, dx, dy;
  bool ray;
};

// Where a text of the blanks written first stands in the file, and its room.
struct PictureField {
  std::uint64_t offset;
  std::size_t width;
};

// What a layer table says of a layer.
struct LayerEntry {
  std::string colour;  // "#rrggbb"
  std::string linetype;
  bool shown = true;
};

// The held text of the layers is written out when it reaches this size.
inline constexpr std::size_t kPictureHeldLimit = std::size_t{64} << 20;

struct SvgDocument {
  TextChannel* output = nullptr;
  std::unordered_map<std::string, LayerEntry> layerTable;  // by upper-case name
  std::vector<PictureLayer> layers;
  std::unordered_map<std::string, std::size_t> layerIndex;  // by upper-case name
  std::size_t held = 0;
  std::size_t limit = kPictureHeldLimit;
  PictureBox box{};  // what the shown layers draw
  std::vector<InfiniteLine> infinite;
  PictureField view, background, stroke, dash, dot;
};

/// The SVG's start in output (a regular file: its fields are written over at the end).
void BeginSvgDocument(TextChannel& output, SvgDocument& document);

/// The layer's group, made the first time its name is met, with what the
/// layer table says of it (colour 7 and shown when it has no entry).
std::size_t PictureLayerOf(SvgDocument& document, std::string_view name);

// How a path is painted: its line drawn, its inside filled (even-odd), or both.
enum class Paint : std::uint8_t { Line, Fill, FillAndLine };

/// A path element of the layer, its fill at opacity (1: opaque).
void AddPathElement(SvgDocument& document, std::size_t layer, const ElementLook& look, const PicturePath& path,
                    Paint paint = Paint::Line, Real opacity = 1.0L);

/// A POINT: a small dot at (x, y).
void AddDotElement(SvgDocument& document, std::size_t layer, const ElementLook& look, Real x, Real y);

// A text on the picture: its lines, in the frame of matrix (the map of the
// text's own coordinates, y down, one unit per cap height, to the picture),
// anchored at the start, middle or end of each line, the lines spacing
// apart from the first baseline at firstBaseline (in the text's own y).
// Each line is written from its start, at the length DejaVu Sans gives it.
struct PictureText {
  std::vector<std::string> lines;  // character data (TextCharacters)
  Real matrix[6];                  // a b c d e f, as SVG's matrix()
  enum class Anchor : std::uint8_t { Start, Middle, End } anchor = Anchor::Start;
  Real firstBaseline = 0.0L;
  Real spacing = 0.0L;
  Real length = 0.0L;  // a line fitted to this length (TEXT aligned or fit); 0: its own
};

void AddTextElement(SvgDocument& document, std::size_t layer, const ElementLook& look, const PictureText& text);

/// An XLINE or a RAY.
void AddInfiniteLine(SvgDocument& document, const InfiniteLine& line);

/// The held groups written out, the infinite lines drawn across the view,
/// the end of the document, and the view box, stroke width, dashes and dots
/// written over their blanks: the extents of the shown layers with a margin.
void EndSvgDocument(SvgDocument& document);

/// The colour of an ACI colour number (1 to 255) as "#rrggbb"; 7 (white on
/// a dark screen) is black on the white sheet of the picture.
std::string AciColour(long long aci);

/// "#rrggbb" of a true colour (420): 0xRRGGBB.
std::string TrueColour(long long rgb);

/// From the current point, a line to (x, y) when it lies elsewhere; a new subpath when there is none.
void JoinTo(PicturePath& path, Real x, Real y);

// --- The entities ---

/// The entities of the drawing read from input (its pairs from the first
/// line on) drawn into document: its layer table, its blocks and the plan
/// view of its model space.
void DrawDrawing(TextChannel& input, SvgDocument& document);

// The map of an entity's own coordinates (its object coordinates, or its
// local world) to the picture: picture = m p + t.
struct PictureMap {
  Real m[2][3];
  Real t[2];
};

/// The map of the local world of placement.
void MapOfWorld(const Placement& placement, PictureMap& map);
/// The map of the object coordinates of this extrusion in the local world of placement.
void MapOfObject(const Placement& placement, const Point3& extrusion, PictureMap& map);
void MapPoint(const PictureMap& map, const Point3& p, Real& x, Real& y);
void MapVector(const PictureMap& map, const Point3& v, Real& x, Real& y);

/// A pair's number (QuietValue), false when it has none or it is beyond kLargestPictureValue.
bool PictureValue(const DxfPair& pair, Real& value);
/// The number of the entity's first pair of this code, or fallback.
Real PictureValueOr(const DxfEntity& entity, int code, Real fallback);
/// A value as an integer (toward zero), or fallback beyond a million million:
/// flags, counts and indices, never converted out of range.
long long PictureInteger(Real value, long long fallback);
/// PictureInteger of the entity's first pair of this code, or fallback.
long long PictureIntegerOr(const DxfEntity& entity, int code, long long fallback);
/// The point of codes 10 + k, 20 + k and 30 + k (0 without it); false without x or y.
bool PicturePointOf(const DxfEntity& entity, int k, Point3& p);
/// The extrusion (210, 220, 230), (0, 0, 1) without one.
Point3 PictureExtrusionOf(const DxfEntity& entity);

// Where an entity is drawn: the placement of its local world, and what a
// block's entities take from their reference.
struct Inherited {
  std::string layer;   // for the entities on layer 0
  std::string colour;  // for BYBLOCK colours: "#rrggbb"
  ElementLook::Line line;
};
struct EntityPlace {
  Placement placement;
  const Inherited* inherited;  // nullptr at the top level
};

/// The entity's layer group and look: its layer (0 takes the reference's),
/// its colour (true colour, ACI, BYBLOCK the reference's, BYLAYER the
/// group's) and its line type (HIDDEN dashed, CONTINUOUS solid).
std::size_t LookOf(SvgDocument& document, const DxfEntity& entity, const EntityPlace& place, ElementLook& look);

/// HATCH: its boundary paths, in its object coordinates at its elevation,
/// filled even-odd: opaque for a solid fill, at kPatternOpacity for a pattern.
void DrawHatch(SvgDocument& document, const DxfEntity& entity, const EntityPlace& place);
inline constexpr Real kPatternOpacity = 0.35L;

/// TEXT, ATTRIB, ATTDEF (its tag) and MTEXT: their frames as the text's matrix.
void DrawText(SvgDocument& document, const DxfEntity& entity, const EntityPlace& place);
void DrawMtext(SvgDocument& document, const DxfEntity& entity, const EntityPlace& place);

/// The bulged segment from (x0, y0) to (x1, y1) of a polyline in its object
/// coordinates at elevation z, drawn on from the current point: its arc, or a line.
void BulgeTo(PicturePath& path, const PictureMap& map, Real x0, Real y0, Real x1, Real y1, Real bulge, Real z);

/// A SPLINE's curve from its control points (or the cubic through its fit
/// points), knots and weights, each point placed by map; false when it has neither.
bool SplineOfPoints(const PictureMap& map, int degree, const std::vector<Point3>& control,
                    const std::vector<Real>& knots, const std::vector<Real>& weights, const std::vector<Point3>& fit,
                    const Point3* startTangent, const Point3* endTangent, PictureSpline& spline);
