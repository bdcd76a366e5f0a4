// The shapes pass inside: the records, maps and writers its modules share.
// shapes/shapes.h is its face to the floors above.
//
// Conventions
// - Every number is Real. Angles are radians inside; DXF holds degrees in 50
//   and 51 of most entities, radians in the parameters of an ELLIPSE.
// - Three frames: an entity's object coordinate system (OCS, from its
//   extrusion), its local world (a block's own coordinates) and the world of
//   the drawing. A Placement carries local world to world: the identity at
//   the top level, an insert's transform inside a block. Every conversion
//   takes one, so that a block's content goes through the same conversions.
// - A position goes through the point procedure (ProjectDrawingPoint) and is
//   written as the point rule writes it: WriteFixed with width 7 and 6
//   decimals, its depth as z. A direction or a length goes through the linear
//   part of the view at the entity (SheetJacobian); but a curve (a circle,
//   an arc, an ellipse, a bulge, a hatch's elliptic edge) whose linear image
//   is off is written as its exact image (TakeExactConicWhereOff), whose
//   centre is the image's own.
// - Every converted entity lies in the sheet plane: extrusion (0, 0, 1) and z
//   the depth of its centre (or of its first point); but an MTEXT whose image
//   frame the sheet plane cannot hold, which is tilted out of it so that its
//   plan view is that frame.
// - Pairs are read by the rules of the DXF floor (dxf/dxf.h), and only by
//   them: ReadEntity through its reader, every line whole (as ReadWholePair
//   reads them), an entity too large to hold streamed by the point rule
//   (WriteLargeEntity); PairValue by its value-line rule; the point rule over an entity's pairs
//   (WriteByPointRule) decides its points with PointPairsOf.
// - A kind is a module, in three steps: its entity read once into a record of
//   its own values with their defaults (ReadFields and a FieldSpec table, or a
//   cursor where codes repeat, as the hatch's), the record's image under the
//   view, and the writer of that image. Every image is made of a few sheet
//   primitives: straight runs, elliptic arcs (given by a centre and conjugate
//   vectors, SheetConic), splines, positions, text frames and hatch paths,
//   which the writers write and the measure counts. Hidden-line removal cuts
//   these primitives into their visible and hidden parts before they are
//   written, so a new kind drawn with them is cut with them.
// - Pairs are written with their codes right-aligned in 3 characters; new
//   values with enough decimals for 16 significant digits of the size they
//   belong to (WriteScaledReal), so that a shape holds to 1e-9 of its size.
// - Every pair is written through the writing procedures below, which
//   measure what they write of the model space (the bounds of the header's
//   extents) when the output has a measure, by one rule on every path: a
//   coordinate by its value as written (6 decimals, as a point chunk's text
//   reads), a figure reckoned from values (an ellipse's arc, a disc) from
//   the Reals, widened by kWrittenRounding. See the measure's section.
// - A converted entity keeps its handle (5) and its common pairs; the second
//   and later entities that one entity becomes get no handle: a reader gives
//   them one of its own.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shapes/shapes.h"


// The blocks, layers and dimension styles of a drawing, and what the
// references of the model space have placed (below).
struct DrawingTables;
struct ReferenceBudget;

// --- Values an entity holds ---

/// The extrusion (210, 220, 230); (0, 0, 1) where it has none.
Point3 ExtrusionOf(const DxfEntity& entity, ValueReading& lineNumber);

// --- The map ---

// A local world's placement in the world: world = m local + origin.
struct Placement {
  Real m[3][3];
  Point3 origin;
  bool identity;  // the top level: points are taken as they are, bit for bit
};

/// The identity placement.
void SetIdentityPlacement(Placement& placement);

/// The world point of a local one.
void PlacePoint(const Placement& placement, const Point3& local, Point3& world);

/// The world vector of a local one.
void PlaceVector(const Placement& placement, const Point3& local, Point3& world);

/// outer after inner: the placement of inner's local world in outer's world.
void ChainPlacements(const Placement& inner, const Placement& outer, Placement& chained);

/// The axes of an object coordinate system by the arbitrary axis algorithm:
/// the x axis is (0, 1, 0) x N when |N.x| and |N.y| are both below 1/64,
/// else (0, 0, 1) x N; y = N x x. An extrusion shorter than 1e-12 counts as
/// (0, 0, 1). world: the extrusion is exactly (0, 0, 1), whose axes are those
/// of the world.
struct ObjectAxes {
  Point3 x, y, z;
  bool world;
};
void FindObjectAxes(const Point3& extrusion, ObjectAxes& axes);

/// The placement of an entity's object coordinates: its OCS, then placement.
/// For world axes it is placement itself, bit for bit.
void PlaceObjectAxes(const ObjectAxes& axes, const Placement& placement, Placement& objectPlacement);

// The view at one entity: where its anchor lands (as the point rule puts
// it), and the linear part that carries its local vectors to the sheet.
struct SheetFrame {
  Real x, y, depth;    // the anchor on the sheet, and its depth
  Real linear[2][3];   // sheet x, y per unit of each local axis: SheetJacobian times the placement
};

/// The frame of the view at the local point anchor of an entity placed by placement.
void FindSheetFrame(const PointProjection& projection, const Placement& placement, const Point3& anchor,
                    SheetFrame& frame);

/// A local vector on the sheet.
void SheetVector(const SheetFrame& frame, const Point3& local, Real& u, Real& v);

// --- Conic images ---

// An ellipse (or its arc) on the sheet: centre + cos t major + sin t minor,
// minor = ratio times major turned a quarter counter-clockwise, for t from
// start to end (counter-clockwise; end - start = 2 pi for the whole curve).
struct SheetEllipse {
  Real majorX, majorY;
  Real ratio;
  Real start, end;
};

/// Whether a curve's parameters start and end (radians) make the whole curve:
/// equal to rounding, a hair short of a turn, or a whole number of turns apart,
/// each to within kWholeTurnSlack, so that a parameter written with a few
/// digits (6.28318530718) does not draw an empty arc.
bool IsWholeTurn(Real start, Real end);

/// Whether the parameters span exactly a whole turn, end = start + 2 pi to
/// rounding: the whole-turn rule (IsWholeTurn) is applied once, where an
/// entity's own parameters are read, and a whole curve is carried on as
/// start and start + 2 pi; a bulge's arc, whose ends are two vertices, never is.
inline bool SpansWholeTurn(Real start, Real end) {
  return std::fabs((end - start) - kTwoPi) <= 1e-15L * (1.0L + std::fabs(start));
}

// How far from a whole turn a curve's span still counts as one: 1e-9 radians,
// with room for the rounding of a parameter's text.
inline constexpr Real kWholeTurnSlack = 1.000001e-9L;

/// The sheet image of the curve centre + cos t u + sin t v, t from start to
/// end (counter-clockwise, radians; full when SpansWholeTurn(start, end)),
/// given by the sheet images (ux, uy) and (vx, vy) of u and v: its principal
/// axes and its parameters, running the way the image runs even when the
/// view mirrors it. False when the image is flatter than kLeastRatio.
bool EllipseOfConjugates(Real ux, Real uy, Real vx, Real vy, Real start, Real end, SheetEllipse& ellipse);

// The flattest ellipse readers take (ezdxf: 1e-6); a flatter image is a segment.
inline constexpr Real kLeastRatio = 1e-6L;

// A conic of the world: centre + cos t u + sin t v.
struct WorldConic {
  Point3 centre, u, v;
};

// A conic of the sheet, (cx, cy) + cos t (ux, uy) + sin t (vx, vy), for t
// from start to end (end - start a whole turn for the whole curve).
struct SheetConic {
  Real cx, cy, ux, uy, vx, vy;
  Real start, end;
};

/// The image of the world conic, t from start to end, under the point rule's
/// central projection from the far centre, which maps a conic onto a conic:
/// the sheet ellipse through the projected points, the point of parameter t
/// at a parameter of its own that grows with t, from the image's start to its
/// end (a whole turn when SpansWholeTurn(start, end)). With J the linear part
/// of the view at the centre C and g = n.(F - C) (n the construction plane's
/// normal, F the far centre), the point rule projects C + cos t u + sin t v
/// to pi(C) + J (cos t u + sin t v) / (1 + w(t)), w(t) = -(n.u cos t + n.v
/// sin t) / g: that division is a turn of the unit circle onto itself (a
/// hyperbolic rotation of the plane (cos t, sin t, 1)) followed by an affine
/// map, which is the image. False when the image is no ellipse (the curve
/// reaches halfway to the plane through the far centre) or the projection
/// gives the parallel sentinel at the centre.
bool ExactSheetConic(const PointProjection& projection, const WorldConic& original, Real start, Real end,
                     SheetConic& image);

/// The drawn image of the world conic, with the original's parameters (the
/// point of parameter t the image of the original's point of parameter t),
/// replaced by the exact image (ExactSheetConic) where it lies farther from
/// the projected original, anywhere on the arc, than kExactConicSlack times
/// its size (the diagonal of the box of the arc's image) and than
/// kExactConicFloor: a linear image taken at a centre far from the curve, or
/// of a large curve, misses by the curvature of the central projection.
/// True when replaced.
bool TakeExactConicWhereOff(const PointProjection& projection, const WorldConic& original, SheetConic& drawn);

// A drawn curve within this part of its size of its exact image, or within
// kExactConicFloor, is left as it was.
inline constexpr Real kExactConicSlack = 1e-9L;
// A hundredth of the sixth decimal of the point rule, which rounds the
// written centre by up to 7e-7.
inline constexpr Real kExactConicFloor = 1e-8L;

// --- Text frames ---

// The frame of a text on the sheet: its baseline of height x width along the
// rotation, the top of its first character's box at height across it (below
// it when upside down), slanted by the oblique angle.
struct SheetTextFrame {
  Real height, width;  // width factor
  Real rotation;       // radians
  Real oblique;        // radians, from the perpendicular towards the baseline
  bool upsideDown;
};

/// The text frame whose baseline vector is (ax, ay) and whose side vector
/// (from the insertion point to the top of the first character's box) is
/// (bx, by): a 2 x 2 QR factorisation, mirror taken as upside down. False
/// when the frame is flatter than kLeastRatio: the text is seen edge on,
/// and the frame is the nearest one a reader takes.
bool TextFrameOfImage(Real ax, Real ay, Real bx, Real by, SheetTextFrame& frame);

// --- Writing ---

// Where the pass writes, and what it tells.
struct ModelSpaceMeasure;
struct HiddenDrawing;
struct ShapeOutput {
  TextChannel* output;
  ValueReading* lineNumber;  // the reader's count; a value's line while it is converted
  PointSummary* points;  // what the point rule counts
  ShapeSummary* summary;
  ModelSpaceMeasure* measure = nullptr;  // the bounds of what is written, when they are measured
  const DrawingTables* blocks = nullptr;  // the drawing's dimension styles; none: readers' defaults
  // Sines and cosines of the angles met, by their bits: a block's content
  // brings the same rotations with every reference.
  RememberedAngles angles{};
  // With --hidden: the faces gathered or the pieces cut (shapes/hidden_lines.h),
  // and while a hidden part is written, the prefix of its layer.
  HiddenDrawing* hidden = nullptr;
  std::string_view layerPrefix{};
};

/// True when a value that a conversion read held no number (read leniently
/// as 0): the entity is then written by the point rule, as one without the
/// codes its kind needs. A module asks before it writes anything.
inline bool ValueMissing(const ShapeOutput& out) { return out.lineNumber->missing; }

/// A pair: the code right-aligned in 3 characters, then the text.
void WritePair(ShapeOutput& out, int code, std::string_view text);

/// A pair of an integer, right-aligned in 6 characters as the program writes them.
void WriteIntegerPair(ShapeOutput& out, int code, long long value);

/// A pair of a new value: as many decimals as give 16 significant digits of
/// size (at least 6): a component of a vector of that length, a parameter of
/// a turn (size 2 pi), a ratio (size 1).
void WriteScaledReal(ShapeOutput& out, int code, Real value, Real size);

/// A pair of a literal text whose number is value (as "0.0" is 0), measured by that value.
void WriteLiteralPair(ShapeOutput& out, int code, std::string_view text, Real value);

/// One pair of a sheet coordinate, as the point rule writes it (WriteFixed 7, 6).
void WriteSheetCoordinate(ShapeOutput& out, int code, Real value);

/// The three pairs of a sheet position, codes 10+k, 20+k, 30+k: x, y, depth as the point rule writes them.
void WriteSheetPosition(ShapeOutput& out, int k, Real x, Real y, Real depth);

/// The extrusion of the sheet plane, (0, 0, 1).
void WriteSheetExtrusion(ShapeOutput& out);

/// The common pairs of a converted entity: every pair of its AcDbEntity part
/// (handle, owner, layer, line type, colour, ...) but the proxy graphics, the
/// thickness and the extrusion, which the sheet entity does not hold, and
/// what the entity does not hold in its own part; the 0 pair is written
/// first with the new type. Returns the index of the pair after them. With
/// markers, the AcDbEntity marker is written as it was.
std::size_t WriteCommonPairs(const DxfEntity& entity, std::string_view type, bool handle, ShapeOutput& out);

/// With out.layerPrefix (a hidden part), the layer (8) is the prefix and the
/// entity's layer ("0" without one), and its own line type (6) is left out:
/// the layer's is the hidden lines'.
///
/// The pairs of extended data (codes 1000 and up, from the first 1001), as they were.
void WriteExtendedData(const DxfEntity& entity, ShapeOutput& out);

/// The entity as the point rule writes it: every pair copied as read, but each
/// point group's x, y and z values, which get the sheet x, y and depth of the
/// point placed by placement; with the identity placement exactly the bytes
/// of the point rule. Counts the points into the summary.
void WriteByPointRule(const DxfEntity& entity, const Placement& placement, const PointProjection& projection,
                      ShapeOutput& out);

/// The entity as it was, every pair as read.
void WriteUnchanged(const DxfEntity& entity, ShapeOutput& out);

/// The pairs [first, end) of an entity: as they were, or as the point rule
/// of the top level writes them, which decides the points among these pairs
/// alone.
void WritePairsUnchanged(const DxfEntity& entity, std::size_t first, std::size_t end, ShapeOutput& out);
void WritePairsByPointRule(const DxfEntity& entity, std::size_t first, std::size_t end, const Placement& placement,
                           const PointProjection& projection, ShapeOutput& out);

/// The entities of a group (an entity, or a POLYLINE or INSERT with its
/// followers) by the point rule, placed by placement, the measure taking
/// them by their positions alone after the first one's 0 pair: for a group
/// too large to hold, whose figure (vertices, paths) the measure does not hold.
void WriteGroupByItsPositions(const DxfEntity* group, std::size_t count, const Placement& placement,
                              const PointProjection& projection, ShapeOutput& out);

/// Counts a thickness (39) other than 0, which no sheet entity draws.
void CountThickness(const DxfEntity& entity, ShapeOutput& out);

/// Counts a kind converted, or a warning.
void CountShape(EntityKind kind, ShapeSummary& summary);
void CountShapeWarning(ShapeWarning warning, ShapeSummary& summary);

// --- The conversions ---

/// The entities from the input's current line, the first of a pair, to the
/// end of the input, as TransformShapes writes them: the whole pass but its
/// preparation, over any channel (a worker's chunk in memory too). The pairs
/// are read through pairs, whose count line holds (line.number is
/// &pairs.line); counts into summary, what the references place into budget
/// (a worker's refused budget ends the pass at once), and measures what it
/// writes of the model space into measure, when there is one.
void TransformShapeEntities(const PointProjection& projection, const DrawingTables& blocks, TextChannel& input,
                            TextChannel& output, DxfPairReader& pairs, ValueReading& line, PointSummary& points,
                            ShapeSummary& summary, ReferenceBudget& budget, ModelSpaceMeasure* measure = nullptr,
                            HiddenDrawing* hidden = nullptr);

/// With --hidden, before WriteEntityShape draws the entity: the faces (3DFACE,
/// SOLID, TRACE) gathered or drawn as their edges, LINE and POINT cut; false
/// for every other kind, which the pass draws (and the hidden lines count).
bool WriteHiddenEntity(const KindRow& row, const DxfEntity& entity, const Placement& placement,
                       const PointProjection& projection, ShapeOutput& out);

/// With --hidden, in its second pass: an entity of the kind drawn whole, as
/// the pass draws it, counted for the summary.
void CountNotCut(EntityKind kind, ShapeOutput& out);

/// With --hidden: a curve that the pass writes as drawn (the image of
/// original with its parameters) cut into its visible and hidden parts.
void WriteHiddenConic(const DxfEntity& entity, const WorldConic& original, const SheetConic& drawn, Real depth,
                      ShapeOutput& out);

/// The entity, converted by its kind, or by the point rule when its kind is
/// drawn by the point rule or it lacks the codes it needs; copied for the kinds the
/// view cannot draw. Not for the groups of POLYLINE and INSERT.
void WriteEntityShape(const DxfEntity& entity, const Placement& placement, const PointProjection& projection,
                      ShapeOutput& out);

/// WriteEntityShape of an entity whose kind's row is known.
void WriteEntityShape(const KindRow& row, const DxfEntity& entity, const Placement& placement,
                      const PointProjection& projection, ShapeOutput& out);

/// The curve c + cos t u + sin t v, t from start to end, given on the sheet
/// (its centre, the depth of its plane, the sheet vectors u and v): an
/// ELLIPSE, or the LINE it covers when the view shows it edge on, with the
/// entity's common pairs and, when handle, its handle and extended data.
void WriteSheetConic(const DxfEntity& entity, bool handle, Real cx, Real cy, Real depth, Real ux, Real uy, Real vx,
                     Real vy, Real start, Real end, ShapeOutput& out);

/// CIRCLE, ARC -> ELLIPSE (or its arc); false when a code it needs is missing.
bool WriteCircleShape(const DxfEntity& entity, const Placement& placement, const PointProjection& projection,
                      ShapeOutput& out);

/// TEXT, ATTRIB, ATTDEF -> TEXT whose frame is the image of the original's;
/// false when a code it needs is missing.
bool WriteTextShape(const DxfEntity& entity, const Placement& placement, const PointProjection& projection,
                    ShapeOutput& out);

/// MTEXT -> MTEXT at the image of its position along the image of its
/// direction, with the height of the image frame, in the sheet plane when
/// that frame is a similarity (sides equally long and at right angles, not
/// mirrored, within a relative 1e-12); else tilted out of the sheet plane
/// (its direction, a world vector, and its extrusion), so that its plan view
/// is the image frame. False when a code it needs is missing.
bool WriteMtextShape(const DxfEntity& entity, const Placement& placement, const PointProjection& projection,
                     ShapeOutput& out);

/// SOLID, TRACE: each corner from object coordinates to the world, then a
/// position as the point rule writes it; the thickness and the extrusion left out.
bool WriteSolidShape(const DxfEntity& entity, const Placement& placement, const PointProjection& projection,
                     ShapeOutput& out);

/// LWPOLYLINE: the vertices from object coordinates (elevation included) to
/// the sheet; with bulges, its straight runs as LWPOLYLINEs and each bulge as
/// the elliptic arc of its circular arc, in order. False without a vertex.
bool WriteLightPolylineShape(const DxfEntity& entity, const Placement& placement, const PointProjection& projection,
                             ShapeOutput& out);

/// True when the POLYLINE head is that of a 2-D polyline (no 3-D polyline nor mesh).
bool IsPlanePolyline(const DxfEntity& head, ValueReading& lineNumber);

/// A 2-D POLYLINE, its head group[0] followed by its VERTEX entities and its
/// SEQEND: as the LWPOLYLINE, the runs as 2-D POLYLINEs with their vertices
/// and SEQEND. False when a vertex lacks its position.
bool WritePlanePolylineShape(const DxfEntity* group, std::size_t count, const Placement& placement,
                             const PointProjection& projection, ShapeOutput& out);

/// A 2-D POLYLINE group as the pass writes it, at the top level and in a
/// block alike: by WritePlanePolylineShape, or by the point rule when the end
/// of the file cuts it short, or (counted) when a vertex lacks its position.
void WritePlanePolylineGroup(const DxfEntity* group, std::size_t count, const Placement& placement,
                             const PointProjection& projection, ShapeOutput& out);

/// The control points and knots of the cubic that readers draw through fit
/// points: chord-length parameters, natural knots of a curve constrained at
/// its ends, the end tangents given (both) or estimated from five points,
/// scaled to the length of the chord polygon. False when there are fewer than
/// two fit points, they all coincide, or the system is singular.
bool ControlPointsOfFitPoints(const std::vector<Point3>& fit, const Point3* startTangent, const Point3* endTangent,
                              std::vector<Point3>& control, std::vector<Real>& knots);

/// SPLINE: control points as positions in the sheet plane (at the depth of
/// the first), tangents as vectors, knots and weights as they are; a curve of
/// fit points alone by the control points of ControlPointsOfFitPoints. False
/// without control points or fit points.
bool WriteSplineShape(const DxfEntity& entity, const Placement& placement, const PointProjection& projection,
                      ShapeOutput& out);

/// XLINE, RAY: the base point as a position, the direction through the
/// linear part of the view there, in the sheet plane (a POINT when the line
/// is seen end on); false when a code it needs is missing.
bool WriteInfiniteLineShape(const DxfEntity& entity, const Placement& placement, const PointProjection& projection,
                            ShapeOutput& out);

/// IMAGE, WIPEOUT: the insertion point as a position, the pixel vectors u and
/// v as vectors; false when a code it needs is missing.
bool WriteImageShape(const DxfEntity& entity, const Placement& placement, const PointProjection& projection,
                     ShapeOutput& out);

/// ELLIPSE -> ELLIPSE: the image of its conjugate diameters; false when a code it needs is missing.
bool WriteEllipseShape(const DxfEntity& entity, const Placement& placement, const PointProjection& projection,
                       ShapeOutput& out);

/// LEADER: its line by the point rule with the arrowhead turned off (71 =
/// 0), and, where it has one (71 = 1, or no 71), the closed filled arrowhead
/// that readers draw at its tip as a SOLID whose corners are positions: its
/// length along the first segment the arrow size of its dimension style
/// (DIMASZ times DIMSCALE, either overridden in its extended data ACAD
/// DSTYLE), its side across it in the leader's plane. A leader whose arrow is
/// a block (DIMLDRBLK), or whose first segment has no length or runs along
/// its normal, is left by the point rule with its arrowhead, and counted.
/// False when it has fewer than two vertices.
bool WriteLeaderShape(const DxfEntity& entity, const Placement& placement, const PointProjection& projection,
                      ShapeOutput& out);

/// HATCH -> HATCH in the sheet plane: its boundary edges carried one by one
/// (lines as positions, arcs and bulges as elliptic arcs running the way
/// their images run, ellipses by their conjugate diameters, splines by their
/// control points), its pattern lines as the families of parallel lines the
/// view makes of them, its seed points as positions; false when its codes
/// are not what it needs.
bool WriteHatchShape(const DxfEntity& entity, const Placement& placement, const PointProjection& projection,
                     ShapeOutput& out);

// --- Bulges ---
//
// A bulge is the tangent of a quarter of the angle its segment's circular arc
// turns through, counter-clockwise when positive: one rule, ArcOfBulge, makes
// it that arc for LWPOLYLINEs, 2-D POLYLINEs, the polyline paths of hatches
// and the measure of what is written.
// - Below kStraightBulge it bends its segment by less than 5e-10 of its
//   length (the sagitta is bulge x length / 2): the segment is straight, and a
//   polyline of such bulges keeps them as they were.
// - Any larger bulge is its arc, however large, as CAD readers draw it
//   (ezdxf's bulge_to_arc knows no bound): a huge bulge goes the long way
//   round a huge circle, so that near its vertices it runs away from the
//   chord, the one part of the plane it does not draw. 2e9 on a chord of
//   length 1 is the arc of radius 5e8 that leaves out 2e-9 radians of the turn.
// - From kLargestBulge on the arc cannot be written: its radius is 2.5e9
//   chords, and the 16 significant digits of its written parameters put its
//   end more than a millionth of the chord from its vertex, where its
//   neighbour begins. Such a segment is drawn straight, where its ends are.
//   Below it a bulge's arc is an arc however near a whole turn: the rule
//   that writes a curve whole (IsWholeTurn) is an entity's, not a bulge's,
//   whose ends are two vertices.

// The circular arc of a polyline segment, in the polyline's own plane:
// centre + cos t u + sin t v for t from 0 to sweep, u from the centre to the
// segment's start and v a quarter turn from u the way the arc runs
// (counter-clockwise for a positive bulge), so that t = 0 is the start
// exactly. Its image takes the view's linear part at the anchor: the arc's
// midpoint while it is at most a half circle, every point of which lies
// within the chord's length of it; a longer arc reaches away from its ends (as far
// as the diameter of a huge circle) and is anchored at its chord's midpoint,
// so that its ends are where the view puts its vertices.
struct BulgeArc {
  Real centreX, centreY;
  Real ux, uy, vx, vy;
  Real sweep;  // radians, in (0, 2 pi)
  Real anchorX, anchorY;
};

/// The arc of the segment from (x0, y0) to (x1, y1) of this bulge; false when
/// the segment is drawn straight (IsStraightBulge, or a bulge of
/// kLargestBulge or more) or has no length.
bool ArcOfBulge(Real x0, Real y0, Real x1, Real y1, Real bulge, BulgeArc& arc);

inline constexpr Real kStraightBulge = 1e-9L;
inline constexpr Real kLargestBulge = 1e10L;

/// True when the bulge leaves its segment straight, and a polyline may keep it as it was.
inline bool IsStraightBulge(Real bulge) { return !(std::fabs(bulge) >= kStraightBulge); }

/// True when a segment of this bulge is drawn as its arc (when it has a length).
inline bool BulgeBends(Real bulge) { return !IsStraightBulge(bulge) && std::fabs(bulge) < kLargestBulge; }

// --- Blocks ---

// The memory the block definitions may take: the pairs of the blocks kept,
// with their text. A block that does not fit is not kept, nor one with a line
// longer than kBlockLineLimit; the references to it are written by the point rule.
inline constexpr std::size_t kBlockMemoryLimit = std::size_t{256} << 20;
inline constexpr std::size_t kBlockLineLimit = std::size_t{1} << 16;
// The limits of what references draw, one rule for them all
// (ApplyReferenceLimits): a reference nested deeper than nesting is not
// drawn, so that a block that inserts itself stops there, and within one
// entity of the model space it makes no more than selfCopies copies of
// itself; an array (a MINSERT, or arrays within arrays) of more copies than
// arrayCopies is drawn as its first copy; and the references of the model
// space place at most placed entities in all (each entity of a block drawn,
// and each copy of a reference, counts one), in the order of the model
// space: a reference whose cost (BlockDefinition::cost) would take them past
// it is written by the point rule. Ten million placed entities are some
// gigabytes of output and some seconds of writing, far beyond what the
// references of real drawings place, and a few kilobytes of nested blocks
// cannot make more.
struct ReferenceLimits {
  int nesting;
  long long selfCopies;
  long long arrayCopies;
  long long placed;
};
inline constexpr ReferenceLimits kReferenceLimits{16, 1000, 1000000, 10000000};
inline constexpr int kBlockNestingLimit = kReferenceLimits.nesting;
inline constexpr long long kSelfInsertCopyLimit = kReferenceLimits.selfCopies;
inline constexpr long long kArrayCopyLimit = kReferenceLimits.arrayCopies;
// The most a cost counts: any count of entities at or beyond it is past every limit.
inline constexpr long long kCostCeiling = 1LL << 62;

// One block definition, as read in the blocks section.
struct BlockDefinition {
  DxfEntity head;                   // the BLOCK entity: name (2), flags (70), base point (10, 20, 30)
  std::vector<DxfEntity> entities;  // its entities up to ENDBLK, as read; none when not kept
  std::size_t bytes;                // the memory they take
  bool kept;                        // false: beyond the memory bound, or a line too long
  // What one copy of its content places at the most (ReckonReferenceCosts),
  // up to kCostCeiling: its entities and the copies of its references, with
  // what they place.
  long long cost;
};

// What a layer gives the entities drawn by layer: its colour (62, made
// positive: a negative one only turns the layer off), true colour, line type,
// line weight and transparency.
struct LayerStyle {
  long long colour;
  std::string trueColour;    // 420, empty when it has none
  std::string linetype;      // 6, empty when it has none
  std::string lineweight;    // 370, empty when it has none
  std::string transparency;  // 1071 of its extended data AcCmTransparency, empty when it has none
};

// What a dimension style gives the arrowhead of a LEADER: its arrow size
// (41, DIMASZ), its scale (40, DIMSCALE) and whether its leader's arrow is a
// block (341, DIMLDRBLK: a handle other than 0) rather than closed filled.
struct DimensionStyle {
  Real arrowSize;
  Real scale;
  bool hasArrowSize, hasScale;
  bool arrowBlock;
};

// The arrow size of a dimension style without one: 2.5 in a metric drawing
// ($MEASUREMENT 1), else 0.1875, as readers take it.
inline constexpr Real kMetricArrowSize = 2.5L;
inline constexpr Real kImperialArrowSize = 0.1875L;

// The blocks, layers and dimension styles of a drawing, read while its header is copied. Names
// are looked up in upper case, as readers do; a later block of a name takes
// the place of an earlier one.
struct DrawingTables {
  std::vector<BlockDefinition> blocks;
  std::unordered_map<std::string, std::size_t> names;
  std::unordered_map<std::string, LayerStyle> layers;
  std::unordered_map<std::string, DimensionStyle> dimensionStyles;
  bool metric = false;                      // $MEASUREMENT 1
  std::size_t bytes = 0;                    // the memory of the blocks kept
  std::size_t limit = kBlockMemoryLimit;    // the memory bound (smaller in tests)
  ReferenceLimits limits = kReferenceLimits;  // what references draw
  std::size_t entityLimit = kEntityMemoryLimit;  // the memory an entity of the model space is held in (less in tests)
};

/// The cost of every block kept: an upper bound of what one copy of its
/// content places when a reference of the model space draws it, by the rule
/// of the limits, its references' blocks included. A block that no cycle of
/// references reaches costs its entities and its references' copies with
/// their costs (arrays counted whole, nesting left aside); a block within
/// such a cycle costs as much as the copies its cycle may make under one
/// entity of the model space (selfCopies, and the copies of one reference
/// more) times the chains of distinct blocks of the cycle each copy may
/// start, times the most that one copy of a block of the cycle places
/// besides. Values are read without a stop: a count that is no number counts
/// one copy.
void ReckonReferenceCosts(DrawingTables& tables);

// Where the header's extents stand in the output: the six value lines of
// $EXTMIN and $EXTMAX written as placeholders, blank-padded to a width that
// the bounds of the drawing as written take once it is measured.
struct ExtentsInOutput {
  bool placed;                // the six value lines are placeholders in a regular file
  std::uint64_t offsets[6];   // where each starts: $EXTMIN x, y, z, $EXTMAX x, y, z
  int widths[6];              // its width, without the line end
};

// Table entries the header gets (the hidden lines' layers and their line type).
struct AddedLayer {
  std::string name;
  long long colour;
};
struct HeaderAdditions {
  std::vector<AddedLayer> layers;
  std::string linetype;  // its name, upper case
  Real dash, gap;        // its pattern: a dash and a gap
};

// The least width of a placeholder: room for any drawing's coordinate with 6 decimals.
inline constexpr int kExtentsWidth = 24;

/// The lines of a drawing up to and including its first line "ENTITIES",
/// copied as TransformDxfFile copies them but for the values of $EXTMIN and
/// $EXTMAX, when both are read and a line "ENTITIES" follows them in the
/// input's regular file: written into a regular file that has a name (named:
/// not standard output), they become placeholders (extents) that
/// WriteMeasuredExtents fills; either way, when
/// they make a sane box (finite, the least corner below the greatest, not a
/// single point, on the near side of the far centre) they are the bounds of
/// the images of the box's eight corners (ImageOfBox), else they keep their
/// values. The layers' styles and the block definitions are read into blocks
/// on the way. True when the ENTITIES line was met; binary when the first
/// line is the sentinel of a binary DXF file. The blocks' costs are reckoned
/// at the end (ReckonReferenceCosts).
/// With additions (the hidden lines), the tables get their entries: each
/// layer not in the LAYER table at its end, the line type at the end of the
/// LTYPE table unless it holds one of that name, and a table of either kind
/// the TABLES section lacks at its end; with subclass markers where the
/// tables have them.
bool CopyHeaderForShapes(const PointProjection& projection, bool named, TextChannel& input, TextChannel& output,
                         long long& lineNumber, bool& binary, DrawingTables& blocks, ExtentsInOutput& extents,
                         const HeaderAdditions* additions = nullptr);

/// The bounds (x, y, depth) of the model space as written, that the pass
/// measured while it wrote (work.drawnLeast, work.drawnGreatest: the
/// workers' and the sequential pass's), widened by a unit of the sixth
/// decimal, written over the placeholders of extents. Nothing is written when
/// the model space holds no point, or a bound is wider than its placeholder.
void WriteMeasuredExtents(TextChannel& output, const ExtentsInOutput& extents, const ShapeRecords& work);

// --- The measure of the model space as written ---
//
// The bounds of the model space are taken pair by pair as the entities are
// written, by one set of rules whichever way the pairs come: curves by their
// extreme points (an ELLIPSE by its arc, a CIRCLE or ARC left as it was by
// the disc of its radius, a bulge by the disc of its reach), hatches by their
// boundary edges and seed points, texts by their insertion and alignment
// points, images by their corners, every other kind by its point groups; not
// the paper space (67 = 1), nor anything after the entities section.
// - A coordinate the pass writes as the point rule writes it (WriteFixed 7,
//   6) counts by its value as written: the text converted back. That
//   conversion is non-decreasing, so the least and greatest of the values as
//   written are the values as written of the least and greatest Reals; these
//   are kept while writing and converted once, at the end. Point chunks
//   measure their text (MeasureWrittenBytes) and so give the same doubles.
// - A new value (WriteScaledReal, WriteIntegerPair) counts by its Real.
// - Where a figure is reckoned from its values (an ellipse's arc about its
//   centre, a disc, the corners of an image), it is reckoned from the Reals
//   and widened by kWrittenRounding: more than its written centre may lie
//   from the Real.
// - A copied value line counts by its number, converted as the text is.
// - The bounds are doubles rounded outwards, so that measures of pieces of a
//   drawing (chunks) join into the measure of the whole.

// The bounds of the points met: x, y and depth; apart in rawLo and rawHi,
// coordinates that are Reals yet to be taken as written.
struct SheetBox {
  Real lo[3], hi[3];
  Real rawLo[3], rawHi[3];
};

inline constexpr Real kWrittenRounding = 6e-7L;

// The values an entity is measured by, the first of each code.
enum MeasureSlot : std::uint8_t { X0, Y0, Z0, X1, Y1, Z1, X2, Y2, Z2, X3, Y3, Elevation, V40, V41, V42, Flags, SlotCount };

// A value met: a number, or a coordinate yet to be taken as written (raw).
struct MeasuredValue {
  Real value;
  bool raw;
};

// A polyline's vertices (x, y) and bulges in its plane.
struct MeasuredVertices {
  std::vector<MeasuredValue> x, y;
  std::vector<Real> bulge;
};

// The bounds of the model space, pair by pair as it is written, or as its
// text is read (MeasureWrittenBytes).
struct ModelSpaceMeasure {
  SheetBox drawing;
  Real reckoning;  // the widening of figures reckoned from values: kWrittenRounding from the writer, else 0
  // The entity being written.
  KindExtent kind;
  bool paper;
  bool ended;      // the end of the entities section was met
  SheetBox box;
  MeasuredValue slots[SlotCount];
  bool set[SlotCount];
  int pointK;      // a point group begun: its x (and y) met
  bool pointY;
  MeasuredValue pointX, pointYValue;
  MeasuredVertices vertices;
  // What a 2-D POLYLINE's VERTEX entities make, up to its SEQEND.
  bool polylineOpen, polylinePlane, polylineClosed;
  MeasuredValue polylineElevation;
  MeasuredVertices polylineVertices;
  // A hatch's boundary, as its pairs come.
  enum class Path : std::uint8_t { None, Polyline, Edges, Seeds } path;
  int edge;
  MeasuredValue hatchZ, centreX, centreY, hatchX;
  bool hatchElevation;
};

/// A measure with nothing met; written: fed by the writer (the Measure...
/// procedures below), else by text.
void StartModelSpaceMeasure(bool written, ModelSpaceMeasure& m);

/// A 0 pair written: the entity before it ends, and one of this type begins.
void MeasureEntityStart(ModelSpaceMeasure& m, std::string_view type);

/// A pair written with a copied value line (any code but 0).
void MeasureCopiedPair(ModelSpaceMeasure& m, int code, std::string_view value);

/// A pair of a new value, counted by its Real.
void MeasureNewPair(ModelSpaceMeasure& m, int code, Real value);

/// False for a pair that changes nothing in the measure: outside a point
/// group, of a code that no kind measures (nor the paper space flag).
inline bool PairCounts(const ModelSpaceMeasure& m, int code) {
  if (m.pointK >= 0 || (code >= 10 && code <= 42) || code == 67) return true;
  return code == 70 || code == 72 || code == 75 || code == 92 || code == 98;
}

/// A pair of a coordinate written as the point rule writes it (WriteFixed 7, 6).
void MeasureSheetCoordinate(ModelSpaceMeasure& m, int code, Real value);

/// The three pairs of a point group (10 + k, 20 + k, 30 + k) written as the
/// point rule writes them: as MeasureSheetCoordinate of each in turn.
void MeasureSheetPosition(ModelSpaceMeasure& m, int k, Real x, Real y, Real depth);

/// The bounds measured (x, y, depth), doubles rounded outwards, an axis
/// without points from +inf to -inf; the last entity ends. False when an
/// axis has no point.
bool EndModelSpaceMeasure(ModelSpaceMeasure& m, double least[3], double greatest[3]);

/// The bounds of the model space in bytes the shapes pass wrote: whole pairs
/// from an entity's 0 pair on, up to the end of the entities section, by the
/// rules of the measure, each value as its text reads; as
/// EndModelSpaceMeasure gives them. A point chunk's output is measured so.
bool MeasureWrittenBytes(const char* bytes, std::size_t length, double least[3], double greatest[3]);

/// The bounds on the sheet (x, y, depth) of the images of every point of the
/// box from least to greatest by the point rule; false when the box is not sane.
bool ImageOfBox(const PointProjection& projection, const Point3& least, const Point3& greatest, Point3& imageLeast,
                Point3& imageGreatest);

// The working room of the references being drawn: the entities of one group
// (an entity and the VERTEX, ATTRIB and SEQEND that follow it) for each level
// of nesting, their layer and BYBLOCK properties taken from the reference, and
// what the reference of the model space being drawn has met.
struct ReferenceWork {
  std::vector<std::vector<DxfEntity>> levels;
  std::vector<std::size_t> chain;  // the blocks being drawn, outermost first
  long long selfCopies;            // copies of blocks met again within themselves
  const DxfEntity* handOver;       // the reference whose handle the next entity drawn takes
  bool missing, large, selfInsert, largeArray, overBudget;
  ReferenceBudget* budget;         // what the references of the model space have placed
};

// What the references of the model space have placed, in their order,
// against the limit (ReferenceLimits::placed): the sum of the costs of those
// drawn. In a worker of the shared pass, refuse: a reference past the limit
// refuses the chunk (refused), which the sequential pass then draws, instead
// of being written by the point rule.
struct ReferenceBudget {
  long long placed;
  bool refuse;
  bool refused;
};

/// The placement of a block's local world in the world of its reference:
/// world = A (p + R g) + A R S (local - base), with A the reference's object
/// axes, R the rotation about their z axis, S the scales, p the insertion
/// point and g = (gridX, gridY) the grid offset of the copy.
void SetReferencePlacement(const ObjectAxes& axes, Real rotation, const Point3& scale, const Point3& insertion,
                           const Point3& base, Real gridX, Real gridY, RememberedAngles& angles, Placement& placement);

/// True for the kinds drawn from a block: INSERT (MINSERT too) and the dimensions.
bool IsBlockReference(std::string_view type);

/// A reference of the model space, with the ATTRIBs and the SEQEND that
/// follow an INSERT with 66 = 1 (read here from reader, and counted), drawn
/// from its block: the block's content placed by the reference's own
/// transform and then the view, recursively. An INSERT takes its object
/// coordinates (210, 220, 230), insertion point, scales (41, 42, 43),
/// rotation (50), the block's base point, and its columns and rows (70, 71,
/// spacings 44, 45: a MINSERT, each copy moved along the rotated grid,
/// unscaled); a dimension moves its geometry block (2) by its code 12 point.
/// Entities on layer 0 take the reference's layer, BYBLOCK colour, line
/// type, line weight and transparency the reference's; they get no handle, and the owner of the reference,
/// but the first one drawn, which takes the reference's handle and
/// application groups.
/// ATTDEFs of the block are not drawn, the INSERT's ATTRIBs are (as TEXTs,
/// in the INSERT's own world), and the SEQEND is dropped. A reference to a
/// block that is missing or not kept is written by the point rule, whole,
/// and so is one whose cost takes work.budget past the limit. An INSERT whose
/// ATTRIBs are too large to hold with it (the reader's limit) is written by
/// the point rule, as WriteLargeGroup writes it (a worker refuses its chunk
/// instead): true when the rest of its group, up to its SEQEND, is still to
/// come, to be written by the point rule.
bool WriteBlockReference(EntityReader& reader, DxfEntity& entity, const Placement& placement,
                         const PointProjection& projection, const DrawingTables& blocks, ReferenceWork& work,
                         ShapeOutput& out);

// --- Entities too large to hold ---

/// An entity that its reader cut (entity.cut), written as it streams: the
/// pairs held, then the rest of it from the input, up to the next pair of
/// code 0 or the end of the input: by the point rule of the top level (its
/// points moved, every other line copied), or unchanged, every line as read
/// (paper space, a kind the view cannot draw), but for a point whose value
/// line was too long to hold, which only the point rule writes. The measure
/// takes it by its positions, whatever its kind: its figure is never held.
void WriteLargeEntity(EntityReader& reader, const DxfEntity& entity, bool unchanged, const PointProjection& projection,
                      ShapeOutput& out);

/// A group too large to hold together (a POLYLINE and its VERTEXes, an
/// INSERT and its ATTRIBs): its count entities read, then last (cut by its
/// reader, or the one that took the group past the bound), by the point
/// rule, measured by their positions, and counted in the summary. What
/// follows of the group is the caller's.
void WriteLargeGroup(EntityReader& reader, const DxfEntity* group, std::size_t count, const DxfEntity& last,
                     const PointProjection& projection, ShapeOutput& out);

/// The warning lines of the references in the summary.
void AppendReferenceSummaryLines(const ShapeSummary& summary, std::vector<std::string>& lines);

// --- The pass over a drawing ---

/// The entities of TransformDxfFile as shapes, sequential: from the input's
/// current line, the first of a pair, to its end. The entities section is
/// read entity by entity (a 0 pair and the pairs up to the next one); each
/// entity of the model space is written as the image of its shape under the
/// view, LINE, POINT, 3DFACE, 3-D polylines, meshes
/// and MESH by the point rule, exactly as TransformEntities writes them (a
/// LEADER's line too, its arrowhead drawn apart); paper-space entities (67 = 1), ENDSEC and everything after it are
/// copied as they are; INSERTs and dimensions are drawn from the blocks
/// read with the header. Counts into the summary of work
/// and keeps its line number.
void TransformShapes(const ProjectionModel& model, const DrawingRecords& drawing, const DrawingTables& blocks,
                     TextChannel& input, TextChannel& output, PointRecords& points, ShapeRecords& work,
                     HiddenDrawing* hidden = nullptr, const PointProjection* given = nullptr);

// The shapes pass as the pipeline's chunk work: the point chunks, which take
// a chunk whose every entity the pass draws as the point rule does, the
// constants of the projection, the block definitions, which every worker
// reads and none changes, the records its chunks are counted into (summary
// and line number), and the work itself, which cuts only before an entity
// that no earlier entity's group takes in (no VERTEX, ATTRIB or SEQEND) and
// runs TransformShapes's own conversions over a chunk in memory.
struct ShapeChunks {
  PointChunks points;
  const DrawingTables* blocks;
  ShapeRecords* work;  // the point counts go to points.work
  ChunkWork chunkWork;
};

/// The shape chunks of a transformation with this model and these records, counted into work.
void PrepareShapeChunks(const ProjectionModel& model, const DrawingRecords& drawing, const DrawingTables* blocks,
                        PointRecords& points, ShapeRecords& work, ShapeChunks& chunks);

/// TransformShapes with the entities of a regular file cut into chunks,
/// transformed by worker threads with the shape chunks and written in order;
/// the chunk the workers do not take (besides what the point chunks refuse:
/// the end of the entities section, a value the quick conversions do not
/// take, a text that outgrows its room, the file's last chunk), everything
/// after it and whatever follows the last chunk go to TransformShapes, so the
/// output, the summary and the stop are those of the sequential pass.
/// Returns the bytes of input the workers transformed.
std::uint64_t TransformShapesInParallel(const ParallelSettings& settings, const ProjectionModel& model,
                                        const DrawingRecords& drawing, const DrawingTables& blocks, TextChannel& input,
                                        TextChannel& output, PointRecords& points, ShapeRecords& work);
