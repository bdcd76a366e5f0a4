// The transformation of a drawing's points as the pipeline's chunk work:
// a chunk's pairs read where they lie, its points projected and their texts
// written into the chunk's output, exactly as the sequential pass,
// TransformEntities, reads and writes them; anything it would read in
// another way leaves the chunk to it.
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "points/points.h"

namespace {

// The 3-D points of a chunk after which its table of recent points is left
// aside, unless one in eight of them was found there.
constexpr long long kRecentSample = 512;
// The room a chunk's output starts with: twice its bytes and the room of one value.
constexpr std::size_t kOutGrowth = 2;

// The places of a chunk's counts: those of the summary that the sequential pass keeps.
enum PointChunkCount : std::size_t { kPoints3D, kPoints2D, kInserts, kUnscaledEntities };

// A worker's own: a table of recent points, and whether it pays.
struct PointWorker {
  bool tablePays;
  unsigned chunksWithoutTable;
  RecentPoint recent[kRecentPointCount];
};

// The value lines of a point, as WritePoint writes them: sheet x, the y code
// line, sheet y and, for a 3-D point, the z code line and the depth. The
// texts of a 3-D point are kept in the worker's own table of recent points,
// when it has one, and copied when the same bits come again: true then.
[[gnu::noinline]] bool WritePointInto(const PointProjection& projection, const Point3& p, bool threeD,
                                      std::string_view yCode, std::string_view zCode, RecentPoint* recent,
                                      ChunkOutput& out) {
  unsigned char key[30];
  RecentPoint* point = nullptr;
  if (threeD && recent != nullptr) {
    RecentPointKey(p, key);
    point = &recent[RecentPointPlace(key)];
    if (point->kept && std::memcmp(point->key, key, sizeof key) == 0) {
      out.Line(std::string_view(point->text[0], point->length[0]));
      out.Line(yCode);
      out.Line(std::string_view(point->text[1], point->length[1]));
      out.Line(zCode);
      out.Line(std::string_view(point->text[2], point->length[2]));
      return true;
    }
  }

  Point3 q;
  Real depth;
  ProjectDrawingPoint(projection, p, threeD, q.x, q.y, depth);
  if (point == nullptr) {
    out.Fixed(q.x, 7, 6);
    out.Line(yCode);
    out.Fixed(q.y, 7, 6);
    if (threeD) {
      out.Line(zCode);
      out.Fixed(depth, 7, 6);
    }
    return false;
  }
  point->length[0] = static_cast<unsigned char>(out.Fixed(q.x, 7, 6, point->text[0], kPointTextRoom));
  out.Line(yCode);
  point->length[1] = static_cast<unsigned char>(out.Fixed(q.y, 7, 6, point->text[1], kPointTextRoom));
  out.Line(zCode);
  point->length[2] = static_cast<unsigned char>(out.Fixed(depth, 7, 6, point->text[2], kPointTextRoom));
  point->kept = point->length[0] > 0 && point->length[1] > 0 && point->length[2] > 0;
  if (point->kept) std::memcpy(point->key, key, sizeof key);
  return false;
}

// The chunk's pairs transformed as TransformEntities transforms them; false
// as soon as anything comes that the sequential pass must read itself. The
// chunk starts with a code line; one that is not the last ends where the
// next chunk starts with a code line of code 0, which continues no point, so
// the end of such a chunk reads as that pair would. After the last chunk
// anything may follow: a point it ends inside is the sequential pass's.
// Every short line is read and every number converted inline, where the
// chunk's bytes stand; the points are written out of line.
// With a screen, every pair that is no point's is shown to it first, and the
// chunk is left (screened) as soon as it says false.
template <bool Screened>
[[gnu::flatten]] bool TransformPointChunk(const PointProjection& projection, RecentPoint* recent, ChunkText& chunk,
                                          bool& tablePays, PairScreen screen = nullptr, bool* screened = nullptr) {
  ChunkLines lines{chunk.bytes, chunk.bytes + chunk.length, chunk.bytes + chunk.length + kChunkPadding, 0};
  ChunkOutput out{chunk.out, chunk.outRoom};
  long long points3D = 0, points2D = 0;
  PointSummary entities{};

  // The table pays where points come again: a chunk whose first points
  // seldom do leaves it aside for the rest (the texts are the same either
  // way), and tablePays says so to the chunks after it.
  RecentPoint* table = recent;
  long long recentFound = 0;

  std::string_view code, value, yCode, zCode;
  while (!AtEndOfChunk(lines)) {
    if (!NextCodeLine(lines, code)) return false;
    out.Line(code);
    const int c = GroupCodeOf(code);
    // A code line without its value line: the sequential pass copies it as the end of the file.
    if (AtEndOfChunk(lines)) return false;
    if (!NextValueLine(lines, value)) return false;
    const int k = PointOffsetOf(c);
    if constexpr (Screened) {
      const bool first = lines.lines == 2;
      if ((k < 0 || first) && !screen(c, value, first)) {
        *screened = true;
        return false;
      }
    }
    if (k < 0) {
      out.Line(value);
      if (c == 0) CountEntity(value, entities);
      continue;
    }

    // A code 10+k: its value is an x when the next pair has code 20+k.
    const std::string_view xLine = value;
    if (AtEndOfChunk(lines)) {
      if (chunk.last) return false;  // the file may end inside a point
      out.Line(xLine);               // the next chunk's code 0 continues no point
      break;
    }
    ChunkLines ahead = lines;  // the next pair's code line, read ahead
    if (!NextCodeLine(ahead, yCode)) return false;
    if (!IsPointY(yCode, k)) {
      out.Line(xLine);  // not a point: the code line read ahead is a pair of its own
      continue;
    }
    lines = ahead;
    if (AtEndOfChunk(lines)) return false;  // the file ends inside a point, or the chunk is read out of step
    Point3 point;
    if (!NextValueLine(lines, value) || !ValueOfChunkLine(lines, xLine, point.x) ||
        !ValueOfChunkLine(lines, value, point.y)) {
      return false;
    }
    point.z = 0.0L;
    if (AtEndOfChunk(lines)) {
      if (chunk.last) return false;  // whether a z follows is not known here
      WritePointInto(projection, point, false, yCode, zCode, table, out);
      ++points2D;
      break;
    }
    ahead = lines;
    if (!NextCodeLine(ahead, zCode)) return false;
    if (IsPointZ(zCode, k)) {
      lines = ahead;
      if (AtEndOfChunk(lines) || !NextValueLine(lines, value) || !ValueOfChunkLine(lines, value, point.z)) {
        return false;
      }
      const bool found = WritePointInto(projection, point, true, yCode, zCode, table, out);
      ++points3D;
      if (table != nullptr && points3D == kRecentSample) {
        tablePays = recentFound * 8 >= kRecentSample;
        if (!tablePays) table = nullptr;
      }
      recentFound += found ? 1 : 0;
    } else {
      WritePointInto(projection, point, false, yCode, zCode, table, out);  // 2-D: the pair after it is a pair of its own
      ++points2D;
    }
    if (out.full) break;
  }
  if (out.full) {
    chunk.outNeeded = 2 * chunk.outRoom;  // how much more the rest would take is not known
    return false;
  }
  chunk.outSize = out.size;
  chunk.lines = lines.lines;
  chunk.counts[kPoints3D] = points3D;
  chunk.counts[kPoints2D] = points2D;
  chunk.counts[kInserts] = entities.inserts;
  chunk.counts[kUnscaledEntities] = entities.unscaledEntities;
  return true;
}

bool FitForPointCut(std::string_view line, std::string_view next) { return StartsEntity(line, next); }

void* BeginPointWorker(void*) {
  // Without the memory for it, every point is computed.
  PointWorker* const worker = static_cast<PointWorker*>(std::calloc(1, sizeof(PointWorker)));
  if (worker != nullptr) worker->tablePays = true;
  return worker;
}

void EndPointWorker(void*, void* worker) { std::free(worker); }

bool TransformPointChunkOf(void* context, void* state, ChunkText& chunk) {
  const PointChunks& chunks = *static_cast<const PointChunks*>(context);
  PointWorker* const worker = static_cast<PointWorker*>(state);
  if (worker == nullptr) {
    bool unused = false;
    return TransformPointChunk<false>(chunks.projection, nullptr, chunk, unused);
  }
  // A table that did not pay in the last chunk that tried it is tried again in every eighth chunk.
  RecentPoint* const table = worker->tablePays || ++worker->chunksWithoutTable % 8 == 0 ? worker->recent : nullptr;
  return TransformPointChunk<false>(chunks.projection, table, chunk, worker->tablePays);
}

// The summary and the line number as the sequential pass leaves them after the chunk's lines.
void AccountPointChunk(void* context, const ChunkText& chunk) {
  PointRecords& work = *static_cast<PointChunks*>(context)->work;
  work.summary.points3D += chunk.counts[kPoints3D];
  work.summary.points2D += chunk.counts[kPoints2D];
  work.summary.inserts += chunk.counts[kInserts];
  work.summary.unscaledEntities += chunk.counts[kUnscaledEntities];
  work.pairs.line += chunk.lines;
}

}  // namespace

PointChunkEnd TransformScreenedPointChunk(const PointChunks& chunks, void* state, PairScreen screen,
                                          ChunkText& chunk) {
  PointWorker* const worker = static_cast<PointWorker*>(state);
  bool screened = false;
  bool unused = false;
  RecentPoint* const table =
      worker == nullptr ? nullptr
                        : worker->tablePays || ++worker->chunksWithoutTable % 8 == 0 ? worker->recent : nullptr;
  const bool taken = TransformPointChunk<true>(chunks.projection, table, chunk,
                                               worker == nullptr ? unused : worker->tablePays, screen, &screened);
  return taken ? PointChunkEnd::Taken : screened ? PointChunkEnd::Screened : PointChunkEnd::Refused;
}

void PreparePointChunks(const ProjectionModel& model, const DrawingRecords& drawing, PointRecords& work,
                        PointChunks& chunks) {
  PreparePointProjection(model, drawing, chunks.projection);
  chunks.work = &work;
  chunks.chunkWork = ChunkWork{&chunks,          FitForPointCut,    BeginPointWorker, EndPointWorker,
                               TransformPointChunkOf, AccountPointChunk, kOutGrowth,       nullptr};
}
