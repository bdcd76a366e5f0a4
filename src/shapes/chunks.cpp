// The shapes pass as the pipeline's chunk work: a chunk whose every entity
// the pass draws as the point rule does goes to the point chunks; any other
// is read through a channel over its bytes and written into its output by
// the pass's own conversions (TransformShapeEntities), with conversions that
// never stop. Anything the sequential pass must meet itself leaves the
// chunk to it.
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "shapes/pass.h"

namespace {

// The room a chunk's output starts with: the images of circles, arcs and
// bulges take more pairs than the originals, and longer numbers. A chunk of
// inserts, drawn from their blocks, outgrows it, and is done again with the
// room it needs.
constexpr std::size_t kOutGrowth = 4;

// The places of a shapes chunk's counts: the summary's, by the kinds
// converted and the warnings; the last place says which work took it.
enum ShapeChunkCount : std::size_t {
  kPoints3D,
  kPoints2D,
  kInserts,
  kUnscaledEntities,
  kConverted,                                    // kShapeKindRoom places
  kWarnings = kConverted + kShapeKindRoom,       // kShapeWarningRoom places
  kBounds = kWarnings + kShapeWarningRoom,       // 6 places: the bounds of what it drew, the bits of doubles
  kPlaced = kBounds + 6,                         // what its references placed, by their costs
  kTakenBy = kChunkCounts - 1,                   // 1: the point chunks, with counts of their own
};
static_assert(kPlaced + 1 <= kTakenBy);

// A worker's own: the point chunks' state, the channels over its chunk and the reader of its pairs.
struct ShapeWorker {
  void* points;
  TextChannel input;
  TextChannel output;
  DxfPairReader pairs;
};

// True for a pair of an entity the pass draws as the point rule does: one
// of a kind drawn by the point rule that belongs to no group, neither in
// paper space (67) nor with a thickness (39), which the pass tells. The pairs
// before the section's first 0 pair are no entity the pass knows: it copies them.
bool DrawnByPointRule(int code, std::string_view value, bool first) {
  if (code == 0) {
    const KindRow& row = KindOf(value);
    return row.treatment == KindTreatment::ByPointRule && !row.follower;
  }
  return !first && code != 67 && code != 39;
}

// True when the shapes pass may read the chunk: its pairs, read as the pass
// pairs its lines, hold no line the chunk reader does not take as the
// channel does, no code line without its value, and not the end of the
// entities section (after which the pass copies everything, which only the
// sequential pass knows).
bool ShapesMayRead(const ChunkText& chunk) {
  ChunkLines lines{chunk.bytes, chunk.bytes + chunk.length, chunk.bytes + chunk.length + kChunkPadding, 0};
  std::string_view code, value;
  while (!AtEndOfChunk(lines)) {
    if (!NextCodeLine(lines, code) || AtEndOfChunk(lines) || !NextValueLine(lines, value)) return false;
    if (GroupCodeOf(code) == 0 && EndsEntities(value)) return false;
  }
  return true;
}

// The bounds of what the chunk drew, for the header's extents, in the chunk's counts.
void KeepChunkBounds(const double least[3], const double greatest[3], ChunkText& chunk) {
  for (int axis = 0; axis < 3; ++axis) {
    std::memcpy(&chunk.counts[kBounds + axis], &least[axis], sizeof least[axis]);
    std::memcpy(&chunk.counts[kBounds + 3 + axis], &greatest[axis], sizeof greatest[axis]);
  }
}

// The chunk through TransformShapeEntities, over channels in memory.
bool TransformShapesOfChunk(const ShapeChunks& chunks, ShapeWorker& worker, ChunkText& chunk) {
  OpenMemoryInput(chunk.bytes, chunk.length, worker.input);
  OpenMemoryOutput(chunk.out, chunk.outRoom, worker.output);
  worker.pairs.line = 0;
  ValueReading line{&worker.pairs.line, true, false};
  PointSummary points{};
  ShapeSummary summary{};
  const bool measured = chunks.work->measureDrawn;
  ModelSpaceMeasure measure;
  StartModelSpaceMeasure(true, measure);
  // A reference past the limit on its own refuses the chunk: the sequential
  // pass knows what the references before it placed.
  ReferenceBudget budget{0, true, false};
  TransformShapeEntities(chunks.points.projection, *chunks.blocks, worker.input, worker.output, worker.pairs, line,
                         points, summary, budget, measured ? &measure : nullptr);
  std::size_t size = 0;
  const bool fits = EndMemoryOutput(worker.output, size);
  if (line.refused || budget.refused || points.endedInsidePoint) return false;
  if (!fits) {
    chunk.outNeeded = size;
    return false;
  }
  if (measured) {
    double least[3], greatest[3];
    EndModelSpaceMeasure(measure, least, greatest);  // none: +inf and -inf
    KeepChunkBounds(least, greatest, chunk);
  }
  chunk.outSize = size;
  chunk.lines = worker.pairs.line;
  chunk.counts[kPoints3D] = points.points3D;
  chunk.counts[kPoints2D] = points.points2D;
  chunk.counts[kInserts] = points.inserts;
  chunk.counts[kUnscaledEntities] = points.unscaledEntities;
  for (std::size_t i = 0; i < kShapeKindRoom; ++i) chunk.counts[kConverted + i] = summary.converted[i];
  for (std::size_t i = 0; i < kShapeWarningRoom; ++i) chunk.counts[kWarnings + i] = summary.warnings[i];
  chunk.counts[kPlaced] = budget.placed;
  return true;
}

// The cut before an entity: one that no group of the entities before it
// takes in (a POLYLINE its VERTEXes and SEQEND, an INSERT its ATTRIBs and
// SEQEND), so that a chunk starts with no group open.
bool FitForShapeCut(std::string_view line, std::string_view next) {
  return StartsEntity(line, next) && !IsFollower(next);
}

void* BeginShapeWorker(void* context) {
  // Without the memory for it, every chunk is left to the sequential pass.
  ShapeWorker* const worker = static_cast<ShapeWorker*>(std::calloc(1, sizeof(ShapeWorker)));
  if (worker == nullptr) return nullptr;
  const ChunkWork& points = static_cast<ShapeChunks*>(context)->points.chunkWork;
  worker->points = points.beginWorker(points.context);
  return worker;
}

void EndShapeWorker(void* context, void* state) {
  ShapeWorker* const worker = static_cast<ShapeWorker*>(state);
  if (worker == nullptr) return;
  const ChunkWork& points = static_cast<ShapeChunks*>(context)->points.chunkWork;
  points.endWorker(points.context, worker->points);
  std::free(worker);
}

bool TransformShapeChunk(void* context, void* state, ChunkText& chunk) {
  const ShapeChunks& chunks = *static_cast<const ShapeChunks*>(context);
  ShapeWorker* const worker = static_cast<ShapeWorker*>(state);
  // What follows the file's last chunk is unknown: an entity it ends inside is the sequential pass's.
  if (worker == nullptr || chunk.last) return false;
  // Every entity drawn by the point rule: the point chunks' bytes are the pass's. A
  // chunk they refuse is the sequential pass's; one they leave, the pass's own.
  switch (TransformScreenedPointChunk(chunks.points, worker->points, DrawnByPointRule, chunk)) {
    case PointChunkEnd::Taken:
      chunk.counts[kTakenBy] = 1;
      if (chunks.work->measureDrawn) {
        // Positions alone, measured by their text: the values as written.
        double least[3], greatest[3];
        MeasureWrittenBytes(chunk.out, chunk.outSize, least, greatest);  // none: +inf and -inf
        KeepChunkBounds(least, greatest, chunk);
      }
      return true;
    case PointChunkEnd::Refused:
      return false;
    case PointChunkEnd::Screened:
      break;
  }
  return ShapesMayRead(chunk) && TransformShapesOfChunk(chunks, *worker, chunk);
}

// A chunk goes out when what its references placed fits within the limit
// after what the chunks before it placed: then the sequential pass would
// have drawn each of them as the worker did. What they placed then counts.
bool AcceptShapeChunk(void* context, const ChunkText& chunk) {
  ShapeChunks& chunks = *static_cast<ShapeChunks*>(context);
  if (chunk.counts[kTakenBy] == 1) return true;  // the point chunks: no references
  ShapeRecords& work = *chunks.work;
  if (chunk.counts[kPlaced] > chunks.blocks->limits.placed - work.referencesPlaced) return false;
  work.referencesPlaced += chunk.counts[kPlaced];
  return true;
}

// The summary and the line number as the sequential pass leaves them after the chunk's lines.
void AccountShapeChunk(void* context, const ChunkText& chunk) {
  ShapeChunks& chunks = *static_cast<ShapeChunks*>(context);
  ShapeRecords& work = *chunks.work;
  PointRecords& points = *chunks.points.work;
  if (work.measureDrawn) {
    for (int axis = 0; axis < 3; ++axis) {
      double low, high;
      std::memcpy(&low, &chunk.counts[kBounds + axis], sizeof low);
      std::memcpy(&high, &chunk.counts[kBounds + 3 + axis], sizeof high);
      if (low < work.drawnLeast[axis]) work.drawnLeast[axis] = low;
      if (high > work.drawnGreatest[axis]) work.drawnGreatest[axis] = high;
    }
  }
  if (chunk.counts[kTakenBy] == 1) {
    chunks.points.chunkWork.account(chunks.points.chunkWork.context, chunk);
    return;
  }
  points.summary.points3D += chunk.counts[kPoints3D];
  points.summary.points2D += chunk.counts[kPoints2D];
  points.summary.inserts += chunk.counts[kInserts];
  points.summary.unscaledEntities += chunk.counts[kUnscaledEntities];
  for (std::size_t i = 0; i < kShapeKindRoom; ++i) work.summary.converted[i] += chunk.counts[kConverted + i];
  for (std::size_t i = 0; i < kShapeWarningRoom; ++i) work.summary.warnings[i] += chunk.counts[kWarnings + i];
  points.pairs.line += chunk.lines;
}

}  // namespace

void PrepareShapeChunks(const ProjectionModel& model, const DrawingRecords& drawing, const DrawingTables* blocks,
                        PointRecords& points, ShapeRecords& work, ShapeChunks& chunks) {
  PreparePointChunks(model, drawing, points, chunks.points);
  chunks.blocks = blocks;
  chunks.work = &work;
  chunks.chunkWork = ChunkWork{&chunks,           FitForShapeCut,    BeginShapeWorker, EndShapeWorker,
                               TransformShapeChunk, AccountShapeChunk, kOutGrowth,       AcceptShapeChunk};
}

std::uint64_t TransformShapesInParallel(const ParallelSettings& settings, const ProjectionModel& model,
                                        const DrawingRecords& drawing, const DrawingTables& blocks, TextChannel& input,
                                        TextChannel& output, PointRecords& points, ShapeRecords& work) {
  ShapeChunks chunks;
  PrepareShapeChunks(model, drawing, &blocks, points, work, chunks);
  const std::uint64_t shared = ShareOut(settings, chunks.chunkWork, input, output);
  // The rest, from the first chunk the workers did not take, to the real end of the file.
  TransformShapes(model, drawing, blocks, input, output, points, work);
  return shared;
}
