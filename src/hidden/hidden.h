// Hidden lines: what the faces of a drawing hide of its pieces under a
// parallel view, cut at exact parameters, and which edges of the faces are
// drawn.
//
// Conventions
// - Everything is on the sheet. The caller projects: every position comes as
//   its sheet x and y and its depth along the view, signed, larger nearer the
//   viewer. A face's 3-D corners come besides, as the caller has them, only
//   for the keys that find the edges faces share (the bits of the corners,
//   -0 as 0) and for the angle between their normals. A 3-D corner has one
//   picture: the one its first face gives.
// - A face is given as triangles (a quad as two; a non-planar 3DFACE as
//   (v0, v1, v2) and (v0, v2, v3)), each naming the face it belongs to, its
//   source: the triangles of one face share it, and each face of a mesh has
//   its own, since the faces of a mesh hide one another.
// - The size D of the scene is the diagonal of the box of its faces' sheet
//   positions and depths, unless the settings give one. Every tolerance is
//   1e-9 D. Ties and touching pictures are decided so:
//   - a point lies under a face when it lies in the face's picture or on
//     its outline (the picture is closed). The triangles that share a side
//     decide it by one line, evaluated alike, so their pictures leave no gap:
//     a piece behind a mesh, or behind a quad across or along its diagonal,
//     is hidden all along; a piece behind a face along its outline is hidden
//     there; one that touches a picture at a single point is not cut;
//   - a point under a face is hidden when the face's plane there is nearer
//     the viewer than the point by more than 1e-9 D. Ties are visible: a
//     piece lying on a face, its own or a coincident one, a face's own edges,
//     an edge between two faces, a corner;
//   - a face hides nothing whose picture is narrower than about 1e-9 D (twice
//     its area at most 1e-9 D times |dx| + |dy| of its longest side: seen edge
//     on, or of no area), and neither does a face whose nearest corner is not
//     nearer than the farthest point of the piece by more than 1e-9 D;
//   - a hidden or visible stretch shorter than 1e-9 D on the sheet goes to
//     its neighbours.
//   Faces that pierce each other need nothing of their own: each point of
//   each piece is decided against each face's plane, so the line of their
//   intersection is where their edges turn; it is not drawn as a piece.
// - A piece may name a source: the faces of that source never hide it (a
//   curve lying on a surface given as facets, which it leaves by their
//   chords' sagitta). kNoSource names none.
// - Parameters: a segment runs from 0 at its first end to 1 at its second;
//   an arc from its start to its end parameter, radians. A cut is the state
//   of the piece's first part and the parameters where it turns, increasing,
//   strictly between the piece's ends.
// - The edges of the faces, pooled over the scene by the keys of their
//   corners: one drawn where every face that has it flags it invisible is
//   left out; one of exactly two faces whose normals' lines are closer than
//   the crease angle, and whose pictures lie on the two sides of the edge's
//   picture (each face's third corner farther than 1e-9 D from its line),
//   is left out (smooth); every other one is drawn once, from the first face
//   that shows it (a silhouette, where the two pictures lie on one side,
//   however small the angle; an edge of one face; of three or more). An
//   inner side of a face (a quad's diagonal) is no edge of it. A face's
//   normal is that of its triangle at the edge, or, when that one has no
//   area, of another of its triangles that holds the edge.
// - Faces are held compactly: each 3-D corner once, its sheet position and
//   depth as doubles measured from the first corner of the scene (the
//   rounding is 1e-16 of the scene's size, far below every tolerance), 24
//   bytes, and a triangle as its three corners' indices, 20 bytes. The
//   arithmetic is Real; only the grid's cells are found in doubles.
// - Degenerate input never fails: a face or a piece with a coordinate beyond
//   kHiddenCoordinateLimit (or not a number) is left out (a piece is left
//   visible) and counted; within it, no operation overflows or divides by
//   zero. Faces with the same corners as an earlier one hide as one.
// - A finished scene is read only: any number of threads may cut pieces at
//   once, each with a HiddenWork of its own. CutPieces shares a batch among
//   threads and gives the bits it gives with none; FinishHiddenScene shares
//   its work among the settings' workers and makes the scene it makes alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "geometry/geometry.h"
#include "text/real.h"

inline constexpr std::uint32_t kNoSource = 0xffffffffu;

/// Beyond this magnitude a coordinate (sheet, depth or 3-D) leaves its face or piece out.
inline constexpr Real kHiddenCoordinateLimit = 1e300L;

/// The share of the scene's size D that every tolerance is.
inline constexpr Real kHiddenTolerance = 1e-9L;

/// The crease angle by default: 1 degree.
inline constexpr Real kDefaultCreaseAngle = 0.0174532925199432957692369076848861271L;

// --- Input ---

// What a side of a triangle is to its face.
enum class HiddenSide : std::uint8_t {
  Drawn = 0,      // an edge of the face
  Invisible = 1,  // an edge of the face, flagged invisible
  Inner = 2,      // inside the face (a quad's diagonal): no edge
};

struct HiddenCorner {
  Real x, y, depth;  // on the sheet; depth larger nearer the viewer
  Point3 world;      // the 3-D corner as the caller has it: its bits are its key
};

struct HiddenTriangle {
  HiddenCorner corner[3];
  HiddenSide side[3];  // side i runs from corner i to corner i + 1 (mod 3)
  std::uint32_t source;
};

struct HiddenSettings {
  Real creaseAngle = kDefaultCreaseAngle;  // radians, between the lines of two normals
  Real size = 0.0L;                        // D; 0: the diagonal of the faces' box
  std::uint64_t scanLimit = 0;             // grid entries a batch may look at; 0: ScanLimit's
  int workers = 0;                         // threads besides the caller's that finish the scene
};

// Pieces to cut.
struct HiddenSegment {
  Real x[2], y[2], depth[2];
  std::uint32_t source = kNoSource;
};

// The sheet curve c + u cos t + v sin t for t from start to end (start <
// end <= start + 2 pi), its depth depth0 + depthU cos t + depthV sin t: an
// ellipse or an arc of one, and the depth as a plane curve's under a
// parallel view.
struct HiddenArc {
  Real cx, cy, ux, uy, vx, vy;
  Real depth0, depthU, depthV;
  Real start, end;
  std::uint32_t source = kNoSource;
};

struct HiddenPoint {
  Real x, y, depth;
  std::uint32_t source = kNoSource;
};

// --- The scene ---

// A corner as the scene holds it: its sheet position and depth from the
// scene's origin, in doubles. Each 3-D corner is held once, with the
// picture of the first face that has it.
struct HiddenSheetCorner {
  double x, y, depth;
};

// A triangle as the scene holds it: its corners by index.
struct HiddenFace {
  std::uint32_t corner[3];
  std::uint32_t source;
  std::uint8_t sides;  // HiddenSide of side i in bits 2i and 2i + 1
  std::uint8_t flags;  // kFaceHides, kFaceClockwise, kFaceSideReversed << side
};
static_assert(sizeof(HiddenFace) == 20);

// A face's corners, as its procedures read them.
struct HiddenFacePicture {
  double x[3], y[3], depth[3];
};

inline constexpr std::uint8_t kFaceHides = 1;      // in the grid: it hides
inline constexpr std::uint8_t kFaceClockwise = 2;  // its picture runs clockwise
// Side i's line is taken from corner i + 1 to corner i: from the lesser to
// the greater by x, then y, as every face that has the side takes it.
inline constexpr std::uint8_t kFaceSideReversed = 4;

// A drawn edge of the faces: a side of one of the triangles that hold it,
// one whose face shows it (the first such, in the order the faces came).
struct HiddenEdge {
  std::uint32_t face;   // index of the triangle
  std::uint8_t side;    // from its corner side to side + 1
  std::uint8_t shared;  // the faces that have it, up to 255
};

struct HiddenGridLevel {
  Real cell;                  // side of its square cells
  double perCell;             // cells per unit, for the index of a cell
  std::int64_t columns, rows;
  std::size_t firstCell;      // its cells' index in cellStart
  std::size_t faces;          // the triangles placed on it
};

// The faces that hide, placed on a grid of the sheet: each on the level
// whose cells are as large as its picture's box or larger, in every cell its
// box meets; each cell's faces nearest first (by their nearest corner).
struct HiddenGrid {
  Real x0 = 0.0L, y0 = 0.0L, x1 = 0.0L, y1 = 0.0L;  // the box of the faces' pictures, from the origin
  std::vector<HiddenGridLevel> levels;
  std::vector<std::uint32_t> cellStart;  // a cell's faces: cellFaces[cellStart[c], cellStart[c + 1])
  std::vector<std::uint32_t> cellFaces;
};

struct HiddenSceneCounts {
  long long triangles = 0;         // given
  long long refused = 0;           // beyond kHiddenCoordinateLimit: left out
  long long hiding = 0;            // in the grid
  long long flat = 0;              // hiding nothing: pictures narrower than the tolerance
  long long repeated = 0;          // the same corners as an earlier triangle: hiding once
  long long edgesDrawn = 0;
  long long edgesInvisible = 0;    // left out: every face flags them
  long long edgesSmooth = 0;       // left out: below the crease angle, no silhouette
  long long edgesOfMany = 0;       // drawn, shared by three faces or more
};

// The corners' keys while the scene is built: each distinct 3-D corner once.
struct HiddenCornerKey {
  std::uint64_t significand[3];
  std::uint16_t exponent[3];  // sign and exponent
};

struct HiddenScene {
  HiddenSettings settings;
  Real originX = 0.0L, originY = 0.0L, originDepth = 0.0L;  // the first corner of the first face
  bool hasOrigin = false;
  Real size = 0.0L;       // D
  Real tolerance = 0.0L;  // kHiddenTolerance * D
  std::vector<HiddenSheetCorner> corners;
  std::vector<HiddenFace> faces;
  std::vector<HiddenEdge> edges;
  HiddenGrid grid;
  HiddenSceneCounts counts;
  bool finished = false;
  // Only while it is built: the keys of the corners (in their order) and
  // the low halves of their hashes, a hash table of them (index + 1 and the
  // hash's high half; 0 empty) and the corners met last by their hash (index
  // + 1: a mesh meets each corner again within a few rows).
  std::vector<HiddenCornerKey> keys;
  std::vector<std::uint32_t> keyHashes;
  std::vector<std::uint64_t> keySlots;
  std::vector<std::uint32_t> recentKeys;
};

/// An empty scene with these settings.
void StartHiddenScene(const HiddenSettings& settings, HiddenScene& scene);

/// One triangle more; false when it is left out (a coordinate beyond the limit).
bool AddHiddenTriangle(const HiddenTriangle& triangle, HiddenScene& scene);

/// The size, the edges to draw and the grid, shared among the settings'
/// workers (the same scene whatever their number); the building tables freed.
void FinishHiddenScene(HiddenScene& scene);

/// The sheet positions and depths of a drawn edge, as a piece.
void EdgeSegment(const HiddenScene& scene, const HiddenEdge& edge, HiddenSegment& segment);

/// The corners of a face.
inline HiddenFacePicture PictureOf(const HiddenScene& scene, const HiddenFace& face) {
  const HiddenSheetCorner& a = scene.corners[face.corner[0]];
  const HiddenSheetCorner& b = scene.corners[face.corner[1]];
  const HiddenSheetCorner& c = scene.corners[face.corner[2]];
  return {{a.x, b.x, c.x}, {a.y, b.y, c.y}, {a.depth, b.depth, c.depth}};
}

// --- Cutting ---

// How a piece is cut: the state of its first part and where it turns.
struct HiddenCut {
  bool startsHidden = false;
  std::vector<Real> turns;
};

struct HiddenPart {
  Real from, to;
};

// What a thread needs to cut pieces: its room, kept from piece to piece.
struct HiddenWork {
  std::vector<std::uint64_t> tested;       // a bit for each face: tested for this piece
  std::vector<std::uint32_t> testedFaces;  // the bits to clear
  std::vector<std::size_t> cells;
  std::vector<HiddenPart> parts;
  std::uint64_t scanned = 0;  // grid entries looked at, over every piece cut with it
  long long refused = 0;      // pieces left visible: a coordinate beyond the limit
};

/// The segment cut into its visible and hidden parts.
void CutSegment(const HiddenScene& scene, const HiddenSegment& segment, HiddenWork& work, HiddenCut& cut);

/// The arc cut into its visible and hidden parts, at parameters.
void CutArc(const HiddenScene& scene, const HiddenArc& arc, HiddenWork& work, HiddenCut& cut);

/// Whether a face hides the point.
bool IsPointHidden(const HiddenScene& scene, const HiddenPoint& point, HiddenWork& work);

// --- A batch of pieces, shared among threads ---

struct HiddenPieces {
  std::vector<HiddenSegment> segments;
  std::vector<HiddenArc> arcs;
  std::vector<HiddenPoint> points;
};

// The cuts of many pieces: piece i turns at turns[first[i], first[i + 1]).
struct HiddenCuts {
  std::vector<Real> turns;
  std::vector<std::uint32_t> first;
  std::vector<std::uint8_t> startsHidden;
};

struct HiddenResults {
  HiddenCuts segments, arcs, edges;  // edges: the scene's drawn edges, in their order
  std::vector<std::uint8_t> pointHidden;
  std::uint64_t scanned = 0;  // grid entries looked at
  long long refused = 0;      // pieces left visible: a coordinate beyond the limit
};

/// The grid entries a batch may look at before CutPieces refuses it (the
/// settings' scanLimit, or 4e8 and 1000 for each piece and edge): the cost
/// of a scene whose faces pile up where its pieces are, a few seconds of
/// every core.
std::uint64_t ScanLimit(const HiddenScene& scene, const HiddenPieces& pieces);

/// Every piece and every drawn edge of the scene cut, shared among workers
/// threads (0: in this one), the results in the pieces' order and the same
/// bits whatever the threads. False, with the results empty, when the batch
/// looks at more than ScanLimit grid entries. A worker computes with the
/// floating-point traps masked; a block of pieces in which a fault raised
/// its flag is cut again in this thread, with its traps.
bool CutPieces(const HiddenScene& scene, const HiddenPieces& pieces, int workers, HiddenResults& results);

/// The cut of piece i of a batch's cuts.
void CutOf(const HiddenCuts& cuts, std::size_t i, HiddenCut& cut);
