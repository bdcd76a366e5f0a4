// The point rule: a drawing's entities copied pair by pair, every point
// replaced by its sheet position and depth, sequentially or shared among
// threads in chunks, and what it counts for the summary.
//
// Conventions
// - A drawing is read by the pair rules of dxf/pairs.h, and only by them; a
//   pass over a large file is shared among threads by dxf/pipeline.h, which
//   knows chunks, not points. The sequential pass (TransformEntities) is the
//   reference of the shared one, byte for byte.
// - Coordinates of a transformed file are written with width 7 and 6
//   decimals; every line ends with CR LF.
// - Failures of the channels end the run (see text/text.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "dxf/dxf.h"
#include "view/view.h"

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

// What the point rule counts for the summary.
struct PointSummary {
  long long points3D;          // points with x, y and z
  long long points2D;          // points with x and y only, taken at z = 0
  long long inserts;           // INSERT entities: their blocks stay as defined
  long long unscaledEntities;  // CIRCLE, ARC, TEXT and the like: radius, height, angle kept
  bool noEntitiesLine;         // nothing transformed: the whole file was copied
  bool endedInsidePoint;       // the file ends between a point's first code line and its end
  bool binary;                 // the file starts with the sentinel of a binary DXF file
};

// The working records of the point rule, part of the run state (too large
// for the stack of a small thread).
struct PointRecords {
  RecentPoint recent[kRecentPointCount];
  DxfPairReader pairs;  // the input's pairs and its line count, from the first line on
  HeldLine<kGroupCodeLineLimit> pointCodes[2];  // a point's y and z code lines, read by the pass itself
  PointSummary summary;
};

/// Counts the entity that a pair with code 0 starts, by its type, into the summary.
void CountEntity(std::string_view type, PointSummary& summary);

/// The lines of a drawing up to and including its first line "ENTITIES",
/// copied as they are (an input without one is copied whole); true when the
/// ENTITIES line was met. Counts the lines and tells a binary file.
bool CopyHeader(TextChannel& input, TextChannel& output, PointRecords& work);

/// The pairs of TransformDxfFile, sequential: from the input's current line,
/// the first of a pair, to its end; counts into the summary of work and
/// keeps its line number.
void TransformEntities(const ProjectionModel& model, const DrawingRecords& drawing, TextChannel& input,
                       TextChannel& output, PointRecords& work);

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
                                          PointRecords& work);

// The transformation of a drawing's points as the pipeline's chunk work:
// the constants of the projection, the records its chunks are counted into
// (summary and line number), and the work itself, which reads and writes a
// chunk's pairs exactly as TransformEntities does and refuses whatever it
// would read in another way.
struct PointChunks {
  PointProjection projection;
  PointRecords* work;
  ChunkWork chunkWork;
};

/// The point chunks of a transformation with this model and these records, counted into work.
void PreparePointChunks(const ProjectionModel& model, const DrawingRecords& drawing, PointRecords& work,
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

// --- The point rule inside an entity ---

// A point that a pass reading an entity began and the point rule ends: its
// code 10 + k, and the pairs read of it (1: its x; 2: x and y; 3: x, y and
// z), each as its code line and its value line's text (at most
// kHeldValueLineLimit) with that line's number; the last one's number
// instead of its text when that was too long to hold. read 0: no point.
struct OpenPoint {
  int k;
  int read;
  std::string_view codeLines[3];
  std::string_view texts[3];
  long long lines[3];
  bool number;
  Real lastNumber;
};

// What the point rule writes inside an entity, told to a pass that measures
// it: each pair copied (its value: the whole text, or at least its first
// kCopiedTextLimit + 1 bytes), each coordinate written (WriteFixed 7, 6).
struct PointRuleObserver {
  void* context;
  void (*copied)(void* context, int code, std::string_view value);
  void (*coordinate)(void* context, int code, Real value);
};

/// The point rule, as TransformEntities applies it, from the input's place
/// inside an entity (the first line of a pair, after the open point) to the
/// entity's end: the next pair of code 0, whose code line stays held ahead in
/// pairs, or the end of the input; the open point first. Lines of any length
/// in the same memory; counts into summary, and tells observer (when there
/// is one) what it writes.
void TransformEntityRest(const PointProjection& projection, const OpenPoint& open, DxfPairReader& pairs,
                         TextChannel& input, TextChannel& output, PointSummary& summary,
                         const PointRuleObserver* observer);

/// TransformEntitiesInParallel with the chunk work given (the point chunks'
/// own, or one that stands in for them): ShareOut, then TransformEntities for
/// the rest.
std::uint64_t TransformEntitiesSharing(const ParallelSettings& settings, const ChunkWork& chunks,
                                       const ProjectionModel& model, const DrawingRecords& drawing, TextChannel& input,
                                       TextChannel& output, PointRecords& work);
