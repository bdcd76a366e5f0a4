// The entity pass of a large DXF drawing shared among threads: the input is
// cut into chunks at line starts, worker threads transform the chunks into
// buffers of their own, and the calling thread writes the buffers in order.
// The sequential pass, TransformEntities, stays the reference: a chunk that
// the workers do not take exactly as it would, and everything after it, goes
// to it, so the output and the stop are always its own.
#include <sched.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "drawing/drawing.h"

namespace {

// A cut waits for a place fit for it at most this many chunk sizes; a longer
// stretch without one goes to the sequential pass.
constexpr std::size_t kCutReach = 8;
// Chunks in flight: two per worker (one transformed, one waiting), at most this many.
constexpr std::size_t kChunksPerWorker = 2;
constexpr std::size_t kMostChunksInFlight = 48;
// An output that outgrows its chunk this many times over goes to the sequential pass, so that memory stays bounded.
constexpr std::size_t kMostGrowth = 4;
constexpr int kMostWorkers = 64;

struct Chunk {
  std::uint64_t offset = 0;  // of its first byte in the file
  std::size_t length = 0;    // of its bytes
  std::string bytes;         // its bytes, whole lines; the last chunk may end without a line end
  bool last = false;         // it reaches the end of the file
  bool readable = true;      // false: a failed read, or no cut within reach
  std::string out;           // its transformed text, in out[0, outSize)
  std::size_t outSize = 0;
  bool done = false;         // the worker is through with it
  bool taken = false;        // the worker transformed it exactly as the sequential pass would
  long long lines = 0;       // the lines it holds
  DxfSummary counts{};       // its points and entities, as the sequential pass counts them
};

// --- The workers' reading: the sequential pass's rules for the lines it meets in a drawing ---

// A chunk's output: the text so far, in a buffer that keeps its room from chunk to chunk.
struct OutText {
  std::string& bytes;
  std::size_t size = 0;

  char* Room(std::size_t count) {
    if (bytes.size() - size < count) bytes.resize(std::max(2 * bytes.size(), size + count));
    return bytes.data() + size;
  }

  void Line(std::string_view text) {
    char* to = Room(text.size() + 2);
    std::memcpy(to, text.data(), text.size());
    to[text.size()] = '\r';
    to[text.size() + 1] = '\n';
    size += text.size() + 2;
  }

  void Value(Real value) {
    char* to = Room(kFixedTextCapacity + 2);
    const std::size_t length = FormatFixedQuickly(value, 7, 6, to);
    to[length] = '\r';
    to[length + 1] = '\n';
    size += length + 2;
  }
};

// The next line of [p, end), without its LF or CR LF: false when no whole
// line is left (one ended by LF, or the last line of the file).
inline bool NextLine(const char*& p, const char* end, bool last, std::string_view& text) {
  if (p >= end) return false;
  const char* stop = p;
#if defined(__SSE2__)
  const __m128i lineFeed = _mm_set1_epi8('\n');
  while (end - stop >= 16) {
    const unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(stop)), lineFeed)));
    if (mask != 0) {
      stop += __builtin_ctz(mask);
      break;
    }
    stop += 16;
  }
  if (end - stop < 16)
#endif
    while (stop < end && *stop != '\n') ++stop;
  if (stop == end && !last) return false;
  const char* const next = stop == end ? end : stop + 1;
  if (stop < end && stop > p && stop[-1] == '\r') --stop;
  text = std::string_view(p, static_cast<std::size_t>(stop - p));
  p = next;
  return true;
}

// A line as ReadWholeLine gives it, when it holds no lone CR (which it would drop).
inline bool IsPlainLine(std::string_view text) { return std::memchr(text.data(), '\r', text.size()) == nullptr; }

// The number of a value line as ValueOfLine takes it from the line's text
// (the codes 0 to 32 before the token skipped, the text after it dropped),
// where a quick conversion takes the token: false otherwise, also for a line
// without a token, which stops the sequential pass.
inline bool ValueOf(std::string_view text, Real& value) {
  std::size_t first = 0;
  while (first < text.size() && static_cast<unsigned char>(text[first]) <= 32) ++first;
  std::size_t stop = first;
  while (stop < text.size() && static_cast<unsigned char>(text[stop]) > 32) ++stop;
  return stop > first && ConvertNumberTokenQuickly(text.substr(first, stop - first), value);
}

// The next line as a code line: its text, with the lines counted; false when
// the chunk has no whole line left or the line is one the sequential pass
// reads in pieces (longer than the code lines it holds) or with a lone CR.
inline bool NextCodeLine(const char*& p, const char* end, bool last, std::string_view& text, long long& lines) {
  if (!NextLine(p, end, last, text) || text.size() > kGroupCodeLineLimit || !IsPlainLine(text)) return false;
  ++lines;
  return true;
}

// The next line as a value line: false as NextCodeLine, for a value too long to hold.
inline bool NextValueLine(const char*& p, const char* end, bool last, std::string_view& text, long long& lines) {
  if (!NextLine(p, end, last, text) || text.size() > kHeldValueLineLimit || !IsPlainLine(text)) return false;
  ++lines;
  return true;
}

// The value lines of a point, as WritePoint writes them: sheet x, the y code
// line, sheet y and, for a 3-D point, the z code line and the depth.
void WritePointInto(const ProjectionModel& model, const DrawingRecords& drawing, const Point3& p, bool threeD,
                    std::string_view yCode, std::string_view zCode, OutText& out) {
  Point3 q;
  IntersectLinePlane(p, model.farCentre, drawing.constructionPlane, q);
  Real depth = 0.0L;
  if (threeD) depth = std::fabs(Distance3D(p, model.farCentre) - 1e10L);
  TransformPoint(drawing.sheetMatrix, q, q);
  out.Value(q.x);
  out.Line(yCode);
  out.Value(q.y);
  if (threeD) {
    out.Line(zCode);
    out.Value(depth);
  }
}

// The chunk's pairs transformed as TransformEntities transforms them; false
// as soon as anything comes that the sequential pass must read itself. The
// chunk starts with a code line; one that is not the last ends where the
// next chunk starts with a code line of code 0, which continues no point, so
// the end of such a chunk reads as that pair would.
bool TransformChunk(const ProjectionModel& model, const DrawingRecords& drawing, Chunk& chunk) {
  const char* p = chunk.bytes.data();
  const char* const end = p + chunk.bytes.size();
  const bool last = chunk.last;
  // A byte 26 ends the input in the middle of whatever reads it.
  if (std::memchr(p, 26, chunk.bytes.size()) != nullptr) return false;
  OutText out{chunk.out};
  const std::size_t room = kMostGrowth * chunk.bytes.size() + 4096;
  DxfSummary& counts = chunk.counts;
  counts = DxfSummary{};
  long long& lines = chunk.lines;
  lines = 0;

  ClearFloatingPointFaults();
  std::string_view code, value, yCode, zCode;
  while (p < end) {
    if (!NextCodeLine(p, end, last, code, lines)) return false;
    out.Line(code);
    const int c = GroupCodeOf(code);
    // A code line without its value line: the sequential pass copies it as the end of the file.
    if (p == end) return false;
    if (!NextValueLine(p, end, last, value, lines)) return false;
    if (c < 10 || c > 17) {
      out.Line(value);
      if (c == 0) CountEntity(value, counts);
      continue;
    }

    // A code 10+k: its value is an x when the next pair has code 20+k.
    const int k = c - 10;
    const std::string_view xLine = value;
    if (p == end) {
      if (last) return false;  // the file ends inside a point
      out.Line(xLine);         // the next chunk's code 0 continues no point
      break;
    }
    const char* const yStart = p;
    const long long yLines = lines;
    if (!NextCodeLine(p, end, last, yCode, lines)) return false;
    if (GroupCodeOf(yCode) != 20 + k) {
      out.Line(xLine);  // not a point: the code line read ahead is a pair of its own
      p = yStart;
      lines = yLines;
      continue;
    }
    if (p == end) return false;  // the file ends inside a point
    Point3 point;
    if (!NextValueLine(p, end, last, value, lines) || !ValueOf(xLine, point.x) || !ValueOf(value, point.y)) {
      return false;
    }
    point.z = 0.0L;
    if (p == end) {
      if (last) return false;  // the file ends after y: whether a z follows is never known
      WritePointInto(model, drawing, point, false, yCode, zCode, out);
      ++counts.points2D;
      break;
    }
    const char* const zStart = p;
    const long long zLines = lines;
    if (!NextCodeLine(p, end, last, zCode, lines)) return false;
    if (GroupCodeOf(zCode) == 30 + k) {
      if (p == end || !NextValueLine(p, end, last, value, lines) || !ValueOf(value, point.z)) return false;
      WritePointInto(model, drawing, point, true, yCode, zCode, out);
      ++counts.points3D;
    } else {
      WritePointInto(model, drawing, point, false, yCode, zCode, out);  // 2-D: the pair after it is a pair of its own
      ++counts.points2D;
      p = zStart;
      lines = zLines;
    }
    if (out.size > room) return false;
  }
  chunk.outSize = out.size;
  // A fault that would have trapped: the sequential pass stops at it.
  return !FloatingPointFaultRaised();
}

// --- Cutting the input ---

// The start of the first line from `from` on that is fit for a cut: a line
// of code 0 ("  0", "0"), followed by a line that is no code (an entity or
// section name). In a drawing read in step such a line is the code line of a
// pair that continues no point. Whether it is in step, the worker of the
// chunk before the cut finds: that chunk must end after a value line. Only a
// cut whose two lines are read whole counts. npos when there is none.
std::size_t FindCut(const std::string& bytes, std::size_t from) {
  std::size_t at = from == 0 ? 0 : from - 1;
  while (true) {
    at = bytes.find('\n', at);
    if (at == std::string::npos) return std::string::npos;
    const std::size_t start = at + 1;
    const std::size_t lineEnd = bytes.find('\n', start);
    if (lineEnd == std::string::npos) return std::string::npos;
    const std::size_t nextEnd = bytes.find('\n', lineEnd + 1);
    if (nextEnd == std::string::npos) return std::string::npos;
    std::string_view line(bytes.data() + start, lineEnd - start);
    std::string_view next(bytes.data() + lineEnd + 1, nextEnd - lineEnd - 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!next.empty() && next.back() == '\r') next.remove_suffix(1);
    if (line.size() <= 3 && GroupCodeOf(line) == 0 && !next.empty() && GroupCodeOf(next) < 0) return start;
    at = lineEnd;
  }
}

// Marks the input file out in chunks that end at cuts. Only a few bytes
// around each cut are read here; each worker reads its own chunk.
struct ChunkCutter {
  const TextChannel& input;
  std::size_t chunkBytes;
  std::uint64_t size;     // of the file
  std::uint64_t next;     // the first byte of the next chunk
  std::string window;     // the bytes read to find a cut in
  bool finished = false;  // the last chunk has been given

  void Next(Chunk& chunk) {
    chunk.offset = next;
    chunk.last = false;
    chunk.readable = true;
    chunk.done = false;
    chunk.taken = false;
    chunk.outSize = 0;
    if (size - next <= chunkBytes) {
      chunk.length = static_cast<std::size_t>(size - next);
      chunk.last = true;
      next = size;
      finished = true;
      return;
    }
    // From the byte before the chunk size on, so that a line starting right there can be told.
    const std::uint64_t from = next + chunkBytes - 1;
    const std::size_t step = chunkBytes / 16 + 256;
    window.clear();
    while (true) {
      const std::size_t had = window.size();
      window.resize(had + step);
      const long long got = ReadFileBytesAt(input, from + had, window.data() + had, step);
      if (got < 0) {  // the sequential pass meets the failure again, in its place
        chunk.readable = false;
        finished = true;
        return;
      }
      window.resize(had + static_cast<std::size_t>(got));
      const std::size_t cut = FindCut(window, 1);
      if (cut != std::string::npos) {
        chunk.length = chunkBytes - 1 + cut;
        next += chunk.length;
        return;
      }
      if (static_cast<std::size_t>(got) < step) {  // the end of the file
        chunk.length = chunkBytes - 1 + window.size();
        chunk.last = true;
        next += chunk.length;
        finished = true;
        return;
      }
      if (window.size() >= kCutReach * chunkBytes) {
        chunk.readable = false;
        finished = true;
        return;
      }
    }
  }
};

// --- The pipeline ---

struct Pipeline {
  std::mutex mutex;
  std::condition_variable work;  // a chunk to transform, or the end
  std::condition_variable done;  // a chunk transformed
  std::deque<Chunk*> queue;
  bool closing = false;
};

void Work(const TextChannel& input, const ProjectionModel& model, const DrawingRecords& drawing, Pipeline& pipeline) {
  SetUpWorkerFloatingPoint();
  while (true) {
    Chunk* chunk;
    {
      std::unique_lock<std::mutex> lock(pipeline.mutex);
      pipeline.work.wait(lock, [&] { return pipeline.closing || !pipeline.queue.empty(); });
      if (pipeline.closing) return;
      chunk = pipeline.queue.front();
      pipeline.queue.pop_front();
    }
    bool taken = false;
    try {
      chunk->bytes.resize(chunk->length);
      const long long got = ReadFileBytesAt(input, chunk->offset, chunk->bytes.data(), chunk->length);
      // A failed or short read: the sequential pass meets it again, in its place.
      taken = got == static_cast<long long>(chunk->length) && TransformChunk(model, drawing, *chunk);
    } catch (...) {  // no room for the bytes or the output: the sequential pass meets the shortage itself
      taken = false;
    }
    {
      std::lock_guard<std::mutex> lock(pipeline.mutex);
      chunk->taken = taken;
      chunk->done = true;
    }
    pipeline.done.notify_all();
  }
}

int CoresAvailable() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
  return CPU_COUNT(&cores);
}

// Where the shared part of a pass ended.
struct SharedPart {
  std::uint64_t bytes;  // of input the workers transformed, all written
  std::uint64_t next;   // the first byte the sequential pass reads on from
  bool sequentialRest;  // the rest, from next on, is left to the sequential pass
};

// The pipeline, from start to the end of the file or to the first chunk the
// workers do not take. Every worker has ended when it returns, so the
// sequential pass then runs alone.
SharedPart ShareOut(const ParallelSettings& settings, const ProjectionModel& model, const DrawingRecords& drawing,
                    const TextChannel& input, TextChannel& output, std::uint64_t start, std::uint64_t size,
                    DxfTransformRecords& work) {
  Pipeline pipeline;
  std::vector<std::thread> workers;
  try {
    for (int i = 0; i < settings.workers && i < kMostWorkers; ++i) {
      workers.emplace_back(Work, std::cref(input), std::cref(model), std::cref(drawing), std::ref(pipeline));
    }
  } catch (const std::system_error&) {
    // Fewer threads than asked for: the ones there are do the work.
  }
  if (workers.empty()) return SharedPart{0, start, true};

  const std::size_t inFlightLimit = std::min(kMostChunksInFlight, kChunksPerWorker * workers.size() + 1);
  ChunkCutter cutter{input, settings.chunkBytes, size, start, {}};
  std::deque<std::unique_ptr<Chunk>> inFlight;
  std::vector<std::unique_ptr<Chunk>> spare;
  std::uint64_t shared = 0;
  bool sequentialFrom = false;
  std::uint64_t sequentialOffset = 0;
  while (true) {
    while (inFlight.size() < inFlightLimit && !cutter.finished) {
      std::unique_ptr<Chunk> chunk;
      if (spare.empty()) {
        chunk = std::make_unique<Chunk>();
      } else {
        chunk = std::move(spare.back());
        spare.pop_back();
      }
      cutter.Next(*chunk);
      Chunk* const given = chunk.get();
      inFlight.push_back(std::move(chunk));
      if (given->readable) {
        {
          std::lock_guard<std::mutex> lock(pipeline.mutex);
          pipeline.queue.push_back(given);
        }
        pipeline.work.notify_one();
      } else {
        given->done = true;  // nobody else holds it
      }
    }
    if (inFlight.empty()) break;

    Chunk& front = *inFlight.front();
    {
      std::unique_lock<std::mutex> lock(pipeline.mutex);
      pipeline.done.wait(lock, [&] { return front.done; });
    }
    if (!front.taken) {
      sequentialFrom = true;
      sequentialOffset = front.offset;
      break;
    }
    // The summary and the line number as the sequential pass leaves them after these lines.
    DxfSummary& summary = work.summary;
    summary.points3D += front.counts.points3D;
    summary.points2D += front.counts.points2D;
    summary.inserts += front.counts.inserts;
    summary.unscaledEntities += front.counts.unscaledEntities;
    work.lineNumber += front.lines;
    WriteText(output, std::string_view(front.out.data(), front.outSize));
    shared += front.length;
    spare.push_back(std::move(inFlight.front()));
    inFlight.pop_front();
  }

  {
    std::lock_guard<std::mutex> lock(pipeline.mutex);
    pipeline.closing = true;
  }
  pipeline.work.notify_all();
  for (std::thread& worker : workers) worker.join();
  return SharedPart{shared, sequentialFrom ? sequentialOffset : cutter.next, sequentialFrom};
}

}  // namespace

ParallelSettings DefaultParallelSettings() {
  int workers = CoresAvailable() - 1;
  if (workers > kMostWorkers) workers = kMostWorkers;
  if (workers < 0) workers = 0;
  return ParallelSettings{workers, 256 * 1024, 4000000};
}

std::uint64_t TransformEntitiesInParallel(const ParallelSettings& settings, const ProjectionModel& model,
                                          const DrawingRecords& drawing, TextChannel& input, TextChannel& output,
                                          DxfTransformRecords& work) {
  std::uint64_t size = 0;
  if (settings.workers <= 0 || settings.chunkBytes == 0 || !IsRegularFile(input, size)) {
    TransformEntities(model, drawing, input, output, work);
    return 0;
  }
  const std::uint64_t start = ReadOffset(input);
  if (size < start || size - start < settings.leastBytes) {
    TransformEntities(model, drawing, input, output, work);
    return 0;
  }

  const SharedPart part = ShareOut(settings, model, drawing, input, output, start, size, work);
  // The channel reads on where the written chunks end: at the end of the file,
  // or at the first line of the chunk the sequential pass takes.
  ReadOnFrom(part.next, input);
  if (part.sequentialRest) TransformEntities(model, drawing, input, output, work);
  return part.bytes;
}
