// Drawing output: the sheet transform, the construction drawing
// "clinaxis.dxf" and the transformation of a user's DXF file.
//
// Conventions
// - Every number is Real; angles in radians. The drawing sheet is the plane
//   z = 0, with the projected Z axis along +y.
// - Records of the run state are read and written in place: the projection
//   model of the solver and the drawing records below.
// - DXF lines: group codes right-aligned in 3 characters, colour numbers in 6;
//   coordinates of "clinaxis.dxf" with width 16 and 11 decimals, of a
//   transformed file with width 7 and 6 decimals. Every line ends with CR LF.
// - Failures of the channels end the run (see text/text.h).
// - A drawing is read by the pair rules of drawing/dxf_pairs.h, and only by
//   them; a pass over a large file is shared among threads by
//   drawing/pipeline.h, which knows chunks, not points. The sequential pass
//   (TransformEntities) is the reference of the shared one, byte for byte.
//
// The files of the floor:
// - sheet_matrix.cpp: the plane alignment and the sheet matrix;
// - construction_drawing.cpp: "clinaxis.dxf";
// - exact_choice.cpp: the choice of the exact configuration;
// - dxf_pairs.h, dxf_pairs.cpp: codes, points and value lines of a drawing,
//   and their readers over a channel and over a chunk in memory;
// - pipeline.h, pipeline.cpp: chunks cut, transformed by workers and written
//   in order, driven by a chunk work it is given;
// - dxf_points.cpp: what both passes share about points (the projection's
//   constants, the entities the summary counts);
// - projection_inline.h: the projection of a point on split constants;
// - dxf_transform.cpp: TransformDxfFile, its sequential pass and its summary;
// - dxf_point_chunks.cpp: the point transformation as the pipeline's chunk work;
// - shapes.h, shapes_*.cpp: the shapes pass (--shapes), reading its pairs
//   through the pair module.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include <string_view>

#include "text/text.h"
#include "geometry/geometry.h"
#include "solver/solver.h"
#include "drawing/dxf_pairs.h"
#include "drawing/pipeline.h"

struct DrawingRecords {
  Matrix4 sheetMatrix;        // projection plane -> drawing sheet, fitted scale applied
  Real projectionLineAngle;   // projection direction against the projection plane
  Plane constructionPlane;    // the projection plane moved 10 along its normal
};

/// A rigid motion that carries every point of the plane onto z = 0.
void AlignPlane(const Plane& plane, Matrix4& alignment);

// The probe line search gives up after this many rounds and takes the last
// probe line: any plane needs a handful, a plane parallel to every probe line
// would need them for ever.
inline constexpr int kProbeRoundLimit = 1000;

/// Writes alignment := the rotation by angle about the axis; true when the
/// probe point of the plane does not land on z = 0.
bool OrientationProbe(const Plane& plane, const Point3& axisPoint, const Point3& axisDirection, Real angle,
                      Matrix4& alignment);

/// Steps up to the projection line angle: normal point, projection plane,
/// alignment, direction point, far centre, projectionLineAngle.
void BeginSheetMatrix(ProjectionModel& model, DrawingRecords& drawing);

/// The remaining steps: images of the triad, the turn that puts Z' on +y, the scale.
void EndSheetMatrix(ProjectionModel& model, DrawingRecords& drawing);

/// BeginSheetMatrix followed by EndSheetMatrix.
void BuildSheetMatrix(ProjectionModel& model, DrawingRecords& drawing);

/// Group codes 10+offset, 20+offset, 30+offset with the coordinates of point.
void WritePointGroups(TextChannel& file, const Point3& point, int offset);

/// One LINE entity of 18 lines.
void WriteLineEntity(TextChannel& file, const Point3& start, const Point3& end, const std::string& layer,
                     int colour);

/// Writes "clinaxis.dxf" in the current folder and sets the construction plane.
void WriteConstructionDrawing(ProjectionModel& model, DrawingRecords& drawing, TextChannel& file);

// The texts of the points met last. A drawing of an object is mostly a mesh
// whose every vertex comes again and again, as a corner of several faces,
// the end of several edges, a node; the same bits of a space point give the
// same sheet position and depth and so the same three texts, which are then
// copied from here instead of computed again. A fixed table in which a point
// takes the place of whatever was there: the memory stays the same whatever
// the size of the drawing.
inline constexpr std::size_t kPointTextRoom = 24;       // longer texts are not kept
inline constexpr std::size_t kRecentPointCount = 2048;  // a power of two

struct RecentPoint {
  unsigned char key[30];  // the ten bytes of each of x, y and z as read
  bool kept;
  unsigned char length[3];
  char text[3][kPointTextRoom];  // sheet x, sheet y, depth
};

/// The key of a space point in the table: the ten bytes of each of x, y and z.
inline void RecentPointKey(const Point3& p, unsigned char key[30]) {
  std::memcpy(key, &p.x, 10);
  std::memcpy(key + 10, &p.y, 10);
  std::memcpy(key + 20, &p.z, 10);
}

/// The place of a key in the table: its three significands mixed by odd multipliers.
inline std::size_t RecentPointPlace(const unsigned char key[30]) {
  std::uint64_t x, y, z;
  std::memcpy(&x, key, 8);
  std::memcpy(&y, key + 10, 8);
  std::memcpy(&z, key + 20, 8);
  std::uint64_t h = x * 0x9E3779B97F4A7C15ULL ^ y * 0xC2B2AE3D27D4EB4FULL ^ z * 0x165667B19E3779F9ULL;
  h ^= h >> 29;
  return static_cast<std::size_t>(h & (kRecentPointCount - 1));
}

// The constants of the projection of a drawing's points: the far centre,
// the construction plane and the sheet matrix, and their splits with those
// of the two thresholds, made once for all the points of a drawing.
struct PointProjection {
  Point3 farCentre;
  Plane constructionPlane;
  Matrix4 sheetMatrix;
  bool split;  // every constant splits exactly, and the splits are read
  SplitPoint3 splitFarCentre;
  SplitPlane splitPlane;
  SplitMatrix4 splitSheetMatrix;
  SplitReal splitShortest;   // 1e-10L: the least length and homogeneous component
  SplitReal splitParallel;   // 1e-7L: the least cosine of a line against the plane
};

/// The projection of the points of a drawing with this model and these records.
void PreparePointProjection(const ProjectionModel& model, const DrawingRecords& drawing, PointProjection& projection);

/// A point of the drawing on the sheet: cast from the far centre onto the
/// construction plane and carried onto the sheet (x and y); its depth, the
/// distance from the plane through the origin across the projection
/// direction, only for a 3-D point (a 2-D one gets 0 and writes none).
inline void ProjectDrawingPoint(const PointProjection& projection, const Point3& p, bool threeD, Real& x, Real& y,
                                Real& depth);

// Room for the counts of the shapes pass: the kinds it converts and the
// kinds of thing it cannot draw (drawing/shapes.h names them).
inline constexpr std::size_t kShapeKindRoom = 24;
inline constexpr std::size_t kShapeWarningRoom = 12;

// What the transformation tells the user afterwards.
struct DxfSummary {
  long long points3D;          // points with x, y and z
  long long points2D;          // points with x and y only, taken at z = 0
  long long inserts;           // INSERT entities: their blocks stay as defined
  long long unscaledEntities;  // CIRCLE, ARC, TEXT and the like: radius, height, angle kept
  bool noEntitiesLine;         // nothing transformed: the whole file was copied
  bool endedInsidePoint;       // the file ends between a point's first code line and its end
  bool binary;                 // the file starts with the sentinel of a binary DXF file
  bool shapes = false;                                 // the entities were written as shapes
  long long shapesConverted[kShapeKindRoom] = {};      // entities converted, by kind
  long long shapeWarnings[kShapeWarningRoom] = {};     // things not drawn, by kind of warning
};

// The working records of the transformation, part of the run state (too large
// for the stack of a small thread).
struct DxfTransformRecords {
  RecentPoint recent[kRecentPointCount];
  DxfPairReader pairs;  // the input's pairs and its line count, from the first line on
  HeldLine<kGroupCodeLineLimit> pointCodes[2];  // a point's y and z code lines, read by the pass itself
  DxfSummary summary;
  // With --shapes and the header's extents to be measured: the bounds (x, y,
  // depth) of the model space as the pass wrote it (the workers and the
  // sequential pass), doubles rounded outwards.
  bool measureDrawn;
  double drawnLeast[3], drawnGreatest[3];
};

/// Copies the DXF file inputName to outputName (standard output when empty),
/// every point replaced by its sheet position and depth, and fills the
/// summary of work. Up to and including the first line "ENTITIES" the lines
/// are copied; after it they go in pairs of a group code line and a value
/// line. A code 10+k whose next pair has code 20+k starts a point, 3-D when
/// the pair after that is a complete pair with code 30+k, else 2-D (z = 0,
/// and that pair is read as a pair of its own); its x, y and z value lines
/// get the sheet x, sheet y and depth with 6 decimals (a 2-D point no depth).
/// Every other line is copied as read, with CR LF. An input without an
/// "ENTITIES" line is copied whole. A value line of a point that holds no
/// number stops with 106, after the point's first code line. An output name
/// that is the input file itself (or, when empty, a standard output that is
/// the input file) stops the run with 22 before anything is created or
/// written.
void TransformDxfFile(const std::string& inputName, const std::string& outputName, const ProjectionModel& model,
                      const DrawingRecords& drawing, TextChannel& input, TextChannel& output,
                      DxfTransformRecords& work);

/// The summary of a transformation, in Italian, without line ends: the points
/// transformed, 3-D and 2-D, then a line for each warning.
std::vector<std::string> DxfSummaryLines(const DxfSummary& summary);

/// Counts the entity that a pair with code 0 starts, by its type, into the summary.
void CountEntity(std::string_view type, DxfSummary& summary);

/// The pairs of TransformDxfFile, sequential: from the input's current line,
/// the first of a pair, to its end; counts into the summary of work and
/// keeps its line number.
void TransformEntities(const ProjectionModel& model, const DrawingRecords& drawing, TextChannel& input,
                       TextChannel& output, DxfTransformRecords& work);

/// TransformEntities with the pairs of a regular file cut into chunks before
/// code lines of code 0, transformed by worker threads and written in order
/// (ShareOut with the point chunks), with the same summary and line numbers;
/// the chunk the workers do not take (one that holds a byte 26, a lone CR, a
/// long line, a number outside the quick conversions, the end of the file
/// inside a point, a floating-point fault, or a failed read), everything
/// after it and whatever follows the last chunk go to TransformEntities,
/// which reads on to the real end of the file, so the output and the stop
/// are those of the sequential pass. Input that is no regular file, or is short,
/// goes there whole. Returns the bytes of input the workers transformed.
std::uint64_t TransformEntitiesInParallel(const ParallelSettings& settings, const ProjectionModel& model,
                                          const DrawingRecords& drawing, TextChannel& input, TextChannel& output,
                                          DxfTransformRecords& work);

// The transformation of a drawing's points as the pipeline's chunk work:
// the constants of the projection, the records its chunks are counted into
// (summary and line number), and the work itself, which reads and writes a
// chunk's pairs exactly as TransformEntities does and refuses whatever it
// would read in another way.
struct PointChunks {
  PointProjection projection;
  DxfTransformRecords* work;
  ChunkWork chunkWork;
};

/// The point chunks of a transformation with this model and these records, counted into work.
void PreparePointChunks(const ProjectionModel& model, const DrawingRecords& drawing, DxfTransformRecords& work,
                        PointChunks& chunks);

/// A test of a pair that is no point's, with whether it is a chunk's first
/// pair, for a work that stands on the point chunks: false for a pair that
/// such a work writes otherwise.
using PairScreen = bool (*)(int code, std::string_view value, bool first);

// How the point chunks ended with a screened chunk.
enum class PointChunkEnd : std::uint8_t { Taken, Refused, Screened };

/// The chunk by the point chunks' own transform (worker: the state of their
/// beginWorker), every pair that is no point's shown to screen first:
/// Screened, with nothing taken, as soon as it says false.
PointChunkEnd TransformScreenedPointChunk(const PointChunks& chunks, void* worker, PairScreen screen,
                                          ChunkText& chunk);

/// TransformEntitiesInParallel with the chunk work given (the point chunks'
/// own, or one that stands in for them): ShareOut, then TransformEntities for
/// the rest.
std::uint64_t TransformEntitiesSharing(const ParallelSettings& settings, const ChunkWork& chunks,
                                       const ProjectionModel& model, const DrawingRecords& drawing, TextChannel& input,
                                       TextChannel& output, DxfTransformRecords& work);

/// TransformDxfFile with the given sharing among threads; returns the bytes
/// of input the workers transformed.
std::uint64_t TransformDxfFileWith(const ParallelSettings& settings, const std::string& inputName,
                                   const std::string& outputName, const ProjectionModel& model,
                                   const DrawingRecords& drawing, TextChannel& input, TextChannel& output,
                                   DxfTransformRecords& work);

// --- Shapes drawn as the view shows them ---

// How the entities of a drawing are written: their points moved one by one
// (the point rule), or each entity as the image of its shape.
enum class DxfRule : std::uint8_t { Points, Shapes };

/// TransformDxfFile by the given rule; with Points exactly TransformDxfFile.
void TransformDxfFile(const std::string& inputName, const std::string& outputName, DxfRule rule,
                      const ProjectionModel& model, const DrawingRecords& drawing, TextChannel& input,
                      TextChannel& output, DxfTransformRecords& work);

/// TransformDxfFileWith by the given rule.
std::uint64_t TransformDxfFileWith(const ParallelSettings& settings, DxfRule rule, const std::string& inputName,
                                   const std::string& outputName, const ProjectionModel& model,
                                   const DrawingRecords& drawing, TextChannel& input, TextChannel& output,
                                   DxfTransformRecords& work);

/// The entities of TransformDxfFile as shapes, sequential: from the input's
/// current line, the first of a pair, to its end. The entities section is
/// read entity by entity (a 0 pair and the pairs up to the next one); each
/// entity of the model space is written as the image of its shape under the
/// view (drawing/shapes.h), LINE, POINT, 3DFACE, 3-D polylines, meshes
/// and MESH by the point rule, exactly as TransformEntities writes them (a
/// LEADER's line too, its arrowhead drawn apart); paper-space entities (67 = 1), ENDSEC and everything after it are
/// copied as they are; INSERTs and dimensions are drawn from the blocks
/// (drawing/shapes.h) read with the header. Counts into the summary of work
/// and keeps its line number.
struct BlockTable;  // the block definitions of a drawing, read with its header (drawing/shapes.h)
void TransformShapes(const ProjectionModel& model, const DrawingRecords& drawing, const BlockTable& blocks,
                     TextChannel& input, TextChannel& output, DxfTransformRecords& work);

// The shapes pass as the pipeline's chunk work: the point chunks, which take
// a chunk whose every entity the pass draws as the point rule does, the
// constants of the projection, the block definitions, which every worker
// reads and none changes, the records its chunks are counted into (summary
// and line number), and the work itself, which cuts only before an entity
// that no earlier entity's group takes in (no VERTEX, ATTRIB or SEQEND) and
// runs TransformShapes's own conversions over a chunk in memory.
struct ShapeChunks {
  PointChunks points;
  const BlockTable* blocks;
  DxfTransformRecords* work;
  ChunkWork chunkWork;
};

/// The shape chunks of a transformation with this model and these records, counted into work.
void PrepareShapeChunks(const ProjectionModel& model, const DrawingRecords& drawing, const BlockTable* blocks,
                        DxfTransformRecords& work, ShapeChunks& chunks);

/// TransformShapes with the entities of a regular file cut into chunks,
/// transformed by worker threads with the shape chunks and written in order;
/// the chunk the workers do not take (besides what the point chunks refuse:
/// the end of the entities section, a value the quick conversions do not
/// take, a text that outgrows its room, the file's last chunk), everything
/// after it and whatever follows the last chunk go to TransformShapes, so the
/// output, the summary and the stop are those of the sequential pass.
/// Returns the bytes of input the workers transformed.
std::uint64_t TransformShapesInParallel(const ParallelSettings& settings, const ProjectionModel& model,
                                        const DrawingRecords& drawing, const BlockTable& blocks, TextChannel& input,
                                        TextChannel& output, DxfTransformRecords& work);

// --- The choice of the exact configuration ---

/// Whether the sheet of these parameters is the view and not its mirror
/// image: the projection comes from the side of the plane normal (n . d > 0),
/// and the sheet transform lays the plane down with that normal upwards, so
/// that the sheet, seen from above, shows the plane from where the projection
/// comes. A plane within a hair of vertical, or level with its normal
/// downwards, is laid down with the normal underneath. The model is not changed.
bool SheetShowsTheView(const ProjectionModel& model, const ProjectionParameters& parameters);

/// How far the sheet images of X, Y and Z (taken from the image of O) lie
/// from X', Y', Z' and from their mirror image across the vertical through O:
/// the largest distance of the three, relative to the longest of X', Y', Z'.
/// An exact configuration draws one of the two, to rounding. The model is not
/// changed.
void MeasureSheetPicture(const ProjectionModel& model, const ProjectionParameters& parameters, Real& fromPicture,
                         Real& fromMirror);

// A sheet farther than this from both the picture and its mirror image
// (relative to the longest of X', Y', Z') does not draw the picture: the plane
// alignment has left the plane tilted. A sheet laid flat is within about 1e-8
// on common pictures, and within 5e-4 on pictures whose lengths differ by a
// factor of a million.
inline constexpr Real kSheetPictureTolerance = 1e-3L;

/// The exact configuration nearest the starting angles (ConfigurationDistance)
/// among those whose sheet shows the view (SheetShowsTheView), the object as
/// seen from where the projection comes, and draws the entered picture or its
/// mirror image, either one; 0 when none does.
std::int32_t ChooseExactConfiguration(const ProjectionModel& model, const ProjectionParameters& start,
                                      const ExactConfigurations& exact);

#include "drawing/projection_inline.h"
