// The entity pass of a large DXF drawing shared among threads: the input is
// cut into chunks at line starts, worker threads transform the chunks into
// buffers of their own, and the calling thread writes the buffers in order.
// The sequential pass, TransformEntities, stays the reference: a chunk that
// the workers do not take exactly as it would, and everything after it, goes
// to it, so the output and the stop are always its own.
//
// The pipeline takes its memory with malloc and its threads with
// pthread_create, neither of which stops the run when the system refuses:
// where the sequential pass would not run short, the shared one must not
// stop either. What it cannot get, it leaves to the sequential pass.
#include <pthread.h>
#include <sched.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "drawing/drawing.h"

namespace {

// A cut waits for a place fit for it at most this many chunk sizes (2 MB); a
// longer stretch without one goes to the sequential pass.
constexpr std::size_t kCutReach = 16;
// A search for a cut in more bytes goes back this far into the bytes already
// searched, for a cut whose lines the last search had not whole; a cut after
// a longer line is passed over, which costs a longer chunk, nothing more.
constexpr std::size_t kCutLookBack = 4096;
// The 3-D points of a chunk after which its table of recent points is left
// aside, unless one in eight of them was found there.
constexpr long long kRecentSample = 512;
// Chunks in flight: two per worker (one transformed, one waiting), at most this many.
constexpr std::size_t kChunksPerWorker = 2;
constexpr std::size_t kMostChunksInFlight = 48;
// The room the chunks in flight may hold together (their bytes and their
// outputs); one chunk is given whatever its size. A chunk's room beyond the
// usual is given back once it is written.
constexpr std::size_t kInFlightRoom = std::size_t{32} << 20;
// Zeros after a chunk's bytes, so that a number at its end can be read sixteen bytes at a time.
constexpr std::size_t kChunkPadding = 32;
// The room of a chunk's output: twice its bytes and the room of one value.
constexpr std::size_t kOutGrowth = 2;
// The stack of a worker: the longest fixed-point text is its largest need.
constexpr std::size_t kWorkerStackBytes = 1 << 20;
constexpr int kMostWorkers = 64;

// A piece of the file and its transformed text, in buffers of malloc that
// keep their room from chunk to chunk; all zero is empty.
struct Chunk {
  std::uint64_t offset;  // of its first byte in the file
  std::size_t length;    // of its bytes
  char* bytes;           // its bytes, whole lines; the last chunk may end without a line end
  std::size_t bytesRoom;
  char* out;             // its transformed text, out[0, outSize)
  std::size_t outRoom;
  std::size_t outSize;
  bool last;             // it reaches the end of the file
  bool readable;         // false: a failed read, no cut within reach, or no memory for it
  bool read;             // its bytes are read already, by the thread that cut it
  bool endOfText;        // a byte 26 lies among its bytes
  bool done;             // the worker is through with it
  bool written;          // a worker wrote its text
  bool taken;            // the worker transformed it exactly as the sequential pass would
  long long lines;       // the lines it holds
  DxfSummary counts;     // its points and entities, as the sequential pass counts them
};

// Room for count bytes at *buffer; false when the system has none.
bool MakeRoom(char*& buffer, std::size_t& room, std::size_t count) {
  if (room >= count) return true;
  char* const grown = static_cast<char*>(std::realloc(buffer, count));
  if (grown == nullptr) return false;
  buffer = grown;
  room = count;
  return true;
}

// The chunk's bytes from the file, with the zeros after them; false for a
// failed or short read, which the sequential pass meets again in its place.
bool ReadChunkBytes(const TextChannel& input, Chunk& chunk) {
  const long long got = ReadFileBytesAt(input, chunk.offset, chunk.bytes, chunk.length);
  if (got != static_cast<long long>(chunk.length)) return false;
  std::memset(chunk.bytes + chunk.length, 0, kChunkPadding);
  chunk.endOfText = std::memchr(chunk.bytes, 26, chunk.length) != nullptr;
  return true;
}

// --- The workers' reading: the sequential pass's rules for the lines it meets in a drawing ---

// A chunk's output, in the room made for it: a text that outgrows it is
// left to the sequential pass, so that memory stays bounded.
struct OutText {
  char* bytes;
  std::size_t room;
  std::size_t size = 0;
  bool full = false;

  // text lies in a chunk, whose bytes end in kChunkPadding zeros: sixteen bytes from its start can be read.
  [[gnu::always_inline]] void Line(std::string_view text) {
    if (room - size < text.size() + 18) {
      full = true;
      return;
    }
    char* const to = bytes + size;
    if (text.size() <= 16) {
      std::memcpy(to, text.data(), 16);  // one move of a fixed size; the bytes past the text are overwritten
    } else {
      std::memcpy(to, text.data(), text.size());
    }
    to[text.size()] = '\r';
    to[text.size() + 1] = '\n';
    size += text.size() + 2;
  }

  // The value's text and CR LF; the text also into keep, when there is one
  // and the text fits kPointTextRoom: its length there, else 0.
  [[gnu::always_inline]] unsigned char Value(const Real& value, char* keep = nullptr) {
    if (room - size < kFixedTextCapacity + 2) {
      full = true;
      return 0;
    }
    char* const to = bytes + size;
    const std::size_t length = FormatFixedQuickly(value, 7, 6, to);
    to[length] = '\r';
    to[length + 1] = '\n';
    size += length + 2;
    if (keep == nullptr || length > kPointTextRoom) return 0;
    std::memcpy(keep, to, kPointTextRoom);  // one move of a fixed size: the room after the text is there
    return static_cast<unsigned char>(length);
  }
};

// The next line of [p, end), without its LF or CR LF, when the sequential
// pass reads it whole and as it lies: it ends by LF (or is the last line of
// the file), holds no lone CR (which reading drops) and is at most limit
// bytes long (a longer one it reads in pieces). False otherwise, and when no
// whole line is left; the lines are counted.
inline bool NextPlainLine(const char*& p, const char* end, bool last, std::size_t limit, std::string_view& text,
                          long long& lines) {
  if (p >= end) return false;
#if defined(__SSE2__)
  // A line of fewer than 16 bytes, as code and value lines are: its LF and
  // its CRs from one load. Past the chunk's end lie zeros, neither LF nor CR.
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const unsigned lineFeeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
  if (lineFeeds != 0) {
    const unsigned at = static_cast<unsigned>(__builtin_ctz(lineFeeds));
    const unsigned returns =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')))) & ((1u << at) - 1);
    const unsigned ownReturn = at > 0 ? returns & (1u << (at - 1)) : 0;  // the CR of a CR LF
    if (returns != ownReturn) return false;                                // a lone CR
    text = std::string_view(p, at - (ownReturn != 0 ? 1 : 0));
    p += at + 1;
    ++lines;
    return true;
  }
#endif
  const char* stop = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
  if (stop == nullptr) {
    if (!last) return false;
    stop = end;
  }
  const char* const next = stop == end ? end : stop + 1;
  if (stop < end && stop > p && stop[-1] == '\r') --stop;
  const std::size_t length = static_cast<std::size_t>(stop - p);
  if (length > limit || std::memchr(p, '\r', length) != nullptr) return false;
  text = std::string_view(p, length);
  p = next;
  ++lines;
  return true;
}

// The next line as a code line: false as NextPlainLine, for a line longer than the code lines it holds.
inline bool NextCodeLine(const char*& p, const char* end, bool last, std::string_view& text, long long& lines) {
  return NextPlainLine(p, end, last, kGroupCodeLineLimit, text, lines);
}

// The next line as a value line: false as NextPlainLine, for a value too long to hold.
inline bool NextValueLine(const char*& p, const char* end, bool last, std::string_view& text, long long& lines) {
  return NextPlainLine(p, end, last, kHeldValueLineLimit, text, lines);
}

// The number of a value line as ConvertValueLine takes it, where a quick
// conversion takes it: false otherwise, also for a line without a token,
// which stops the sequential pass.
[[gnu::always_inline]] inline bool ValueOf(std::string_view text, const char* bufferEnd, Real& value) {
  return ConvertValueLineQuickly(text, static_cast<std::size_t>(bufferEnd - text.data()), value);
}

// The value lines of a point, as WritePoint writes them: sheet x, the y code
// line, sheet y and, for a 3-D point, the z code line and the depth. The
// texts of a 3-D point are kept in the worker's own table of recent points,
// when it has one, and copied when the same bits come again: true then.
bool WritePointInto(const PointProjection& projection, const Point3& p, bool threeD,
                    std::string_view yCode, std::string_view zCode, RecentPoint* recent, OutText& out) {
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
    out.Value(q.x);
    out.Line(yCode);
    out.Value(q.y);
    if (threeD) {
      out.Line(zCode);
      out.Value(depth);
    }
    return false;
  }
  point->length[0] = out.Value(q.x, point->text[0]);
  out.Line(yCode);
  point->length[1] = out.Value(q.y, point->text[1]);
  out.Line(zCode);
  point->length[2] = out.Value(depth, point->text[2]);
  point->kept = point->length[0] > 0 && point->length[1] > 0 && point->length[2] > 0;
  if (point->kept) std::memcpy(point->key, key, sizeof key);
  return false;
}

// The chunk's pairs transformed as TransformEntities transforms them; false
// as soon as anything comes that the sequential pass must read itself. The
// chunk starts with a code line; one that is not the last ends where the
// next chunk starts with a code line of code 0, which continues no point, so
// the end of such a chunk reads as that pair would.
bool TransformChunk(const PointProjection& projection, RecentPoint* recent, Chunk& chunk, bool& tablePays) {
  const char* p = chunk.bytes;
  const char* const end = p + chunk.length;
  const char* const owned = end + kChunkPadding;  // zeros after the bytes, for reads of 16 at a time
  const bool last = chunk.last;
  // A byte 26 ends the input in the middle of whatever reads it.
  if (chunk.endOfText) return false;
  OutText out{chunk.out, chunk.outRoom};
  DxfSummary& counts = chunk.counts;
  counts = DxfSummary{};
  long long& lines = chunk.lines;
  lines = 0;

  // The table pays where points come again: a chunk whose first points
  // seldom do leaves it aside for the rest (the texts are the same either
  // way), and tablePays says so to the chunks after it.
  RecentPoint* table = recent;
  long long recentFound = 0;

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
    if (!IsPointCode(yCode, '2', k)) {
      out.Line(xLine);  // not a point: the code line read ahead is a pair of its own
      p = yStart;
      lines = yLines;
      continue;
    }
    if (p == end) return false;  // the file ends inside a point
    Point3 point;
    if (!NextValueLine(p, end, last, value, lines) || !ValueOf(xLine, owned, point.x) || !ValueOf(value, owned, point.y)) {
      return false;
    }
    point.z = 0.0L;
    if (p == end) {
      if (last) return false;  // the file ends after y: whether a z follows is never known
      WritePointInto(projection, point, false, yCode, zCode, table, out);
      ++counts.points2D;
      break;
    }
    const char* const zStart = p;
    const long long zLines = lines;
    if (!NextCodeLine(p, end, last, zCode, lines)) return false;
    if (IsPointCode(zCode, '3', k)) {
      if (p == end || !NextValueLine(p, end, last, value, lines) || !ValueOf(value, owned, point.z)) return false;
      const bool found = WritePointInto(projection, point, true, yCode, zCode, table, out);
      ++counts.points3D;
      if (table != nullptr && counts.points3D == kRecentSample) {
        tablePays = recentFound * 8 >= kRecentSample;
        if (!tablePays) table = nullptr;
      }
      recentFound += found ? 1 : 0;
    } else {
      WritePointInto(projection, point, false, yCode, zCode, table, out);  // 2-D: the pair after it is a pair of its own
      ++counts.points2D;
      p = zStart;
      lines = zLines;
    }
    if (out.full) return false;
  }
  chunk.outSize = out.size;
  // A fault that would have trapped: the sequential pass stops at it.
  return !out.full && !FloatingPointFaultRaised();
}

// --- Cutting the input ---

// The start of the first line from `from` on that is fit for a cut: a line
// of code 0 ("  0", "0"), followed by a line that is no code (an entity or
// section name). In a drawing read in step such a line is the code line of a
// pair that continues no point. Whether it is in step, the worker of the
// chunk before the cut finds: that chunk must end after a value line. Only a
// cut whose two lines are read whole counts. npos when there is none.
constexpr std::size_t kNoCut = static_cast<std::size_t>(-1);

std::size_t FindCut(const char* bytes, std::size_t size, std::size_t from) {
  const auto lineFeedFrom = [&](std::size_t at) {
    const void* found = at < size ? std::memchr(bytes + at, '\n', size - at) : nullptr;
    return found == nullptr ? kNoCut : static_cast<std::size_t>(static_cast<const char*>(found) - bytes);
  };
  std::size_t at = lineFeedFrom(from == 0 ? 0 : from - 1);
  while (at != kNoCut) {
    const std::size_t start = at + 1;
    const std::size_t lineEnd = lineFeedFrom(start);
    if (lineEnd == kNoCut) return kNoCut;
    const std::size_t nextEnd = lineFeedFrom(lineEnd + 1);
    if (nextEnd == kNoCut) return kNoCut;
    std::string_view line(bytes + start, lineEnd - start);
    std::string_view next(bytes + lineEnd + 1, nextEnd - lineEnd - 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!next.empty() && next.back() == '\r') next.remove_suffix(1);
    if (StartsEntity(line, next)) return start;
    at = lineEnd;
  }
  return kNoCut;
}

// Marks the input file out in chunks that end at cuts. Only a few bytes
// around each cut are read here; each worker reads its own chunk.
struct ChunkCutter {
  const TextChannel& input;
  std::size_t chunkBytes;
  std::uint64_t size;     // of the file
  std::uint64_t next;     // the first byte of the next chunk
  char* window;           // the bytes read to find a cut in: room for windowRoom
  std::size_t windowRoom;
  bool finished = false;  // the last chunk has been given

  // The next chunk, with room made for its bytes and its output; a chunk
  // without it is not readable, and ends the chunks.
  void Next(Chunk& chunk) {
    chunk.offset = next;
    chunk.last = false;
    chunk.readable = true;
    chunk.read = false;
    chunk.done = false;
    chunk.written = false;
    chunk.taken = false;
    chunk.outSize = 0;
    Cut(chunk);
    if (chunk.readable && (!MakeRoom(chunk.bytes, chunk.bytesRoom, chunk.length + kChunkPadding) ||
                           !MakeRoom(chunk.out, chunk.outRoom, kOutGrowth * chunk.length + kFixedTextCapacity + 64))) {
      chunk.readable = false;
      finished = true;
    }
  }

  void Cut(Chunk& chunk) {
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
    std::size_t have = 0;
    while (true) {
      const long long got = ReadFileBytesAt(input, from + have, window + have, step);
      if (got < 0) {  // the sequential pass meets the failure again, in its place
        chunk.readable = false;
        finished = true;
        return;
      }
      // Each search takes up the bytes before it again only as far as a line or two may reach.
      const std::size_t searched = have > kCutLookBack ? have - kCutLookBack : 1;
      have += static_cast<std::size_t>(got);
      const std::size_t cut = FindCut(window, have, searched);
      if (cut != kNoCut) {
        chunk.length = chunkBytes - 1 + cut;
        next += chunk.length;
        return;
      }
      if (static_cast<std::size_t>(got) < step) {  // the end of the file
        chunk.length = chunkBytes - 1 + have;
        chunk.last = true;
        next += chunk.length;
        finished = true;
        return;
      }
      if (have + step > windowRoom) {
        chunk.readable = false;
        finished = true;
        return;
      }
    }
  }
};

// --- The pipeline ---

// The chunks in flight, in a ring: chunk number n in slot n % count. The
// calling thread gives them in order, the workers take them in order, and
// the calling thread writes them in order.
struct Pipeline {
  Pipeline(const TextChannel& file, const ProjectionModel& model, const DrawingRecords& drawing, Chunk* ring,
           std::size_t slots)
      : input(file), chunks(ring), count(slots) {
    PreparePointProjection(model, drawing, projection);
  }

  const TextChannel& input;
  PointProjection projection;
  Chunk* chunks;
  std::size_t count;
  // The output, when the workers write their chunks themselves, each in its
  // turn: the bytes are written from the core that made them. Null: the
  // calling thread writes them.
  TextChannel* output = nullptr;
  std::mutex mutex;
  std::condition_variable work;  // a chunk to transform, or the end
  std::condition_variable done;  // a chunk transformed, or written when the workers write
  std::size_t given = 0;         // chunks given to the workers
  std::size_t takenUp = 0;       // chunks a worker has taken up
  std::size_t writtenUpTo = 0;   // chunks the workers wrote, in order
  bool writing = false;          // a worker is writing
  bool writingEnded = false;     // a chunk was not taken: it and all after it go to the sequential pass
  bool closing = false;
};

void* Work(void* argument) {
  Pipeline& pipeline = *static_cast<Pipeline*>(argument);
  SetUpWorkerFloatingPoint();
  // A table of recent points of its own; without the memory for it, every point is computed.
  RecentPoint* const recent = static_cast<RecentPoint*>(std::calloc(kRecentPointCount, sizeof(RecentPoint)));
  bool tablePays = true;
  unsigned chunksWithoutTable = 0;
  while (true) {
    Chunk* chunk;
    {
      std::unique_lock<std::mutex> lock(pipeline.mutex);
      pipeline.work.wait(lock, [&] { return pipeline.closing || pipeline.takenUp < pipeline.given; });
      if (pipeline.closing) {
        std::free(recent);
        return nullptr;
      }
      chunk = &pipeline.chunks[pipeline.takenUp % pipeline.count];
      ++pipeline.takenUp;
    }
    bool taken = false;
    if (chunk->readable && (chunk->read || ReadChunkBytes(pipeline.input, *chunk))) {
      // A table that did not pay in the last chunk that tried it is tried again in every eighth chunk.
      RecentPoint* const table = tablePays || ++chunksWithoutTable % 8 == 0 ? recent : nullptr;
      taken = TransformChunk(pipeline.projection, table, *chunk, tablePays);
    }
    {
      std::unique_lock<std::mutex> lock(pipeline.mutex);
      chunk->taken = taken;
      chunk->done = true;
      // The first worker to find the next chunk to write done writes it, and
      // the done ones after it, in their order; the others go on transforming.
      if (pipeline.output != nullptr && !pipeline.writing) {
        pipeline.writing = true;
        while (!pipeline.writingEnded && pipeline.writtenUpTo < pipeline.given) {
          Chunk& next = pipeline.chunks[pipeline.writtenUpTo % pipeline.count];
          if (!next.done) break;
          if (!next.taken) {
            pipeline.writingEnded = true;  // it and all after it go to the sequential pass
            break;
          }
          lock.unlock();
          // A failed write stops the run here, after the bytes the sequential pass would have written.
          WriteText(*pipeline.output, std::string_view(next.out, next.outSize));
          lock.lock();
          next.written = true;
          ++pipeline.writtenUpTo;
          pipeline.done.notify_all();
        }
        pipeline.writing = false;
      }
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
// workers do not take, with the memory and the threads the system gives.
// Every worker has ended and every buffer is freed when it returns, so the
// sequential pass then runs alone, with the memory it would have had.
SharedPart ShareOut(const ParallelSettings& settings, const ProjectionModel& model, const DrawingRecords& drawing,
                    const TextChannel& input, TextChannel& output, std::uint64_t start, std::uint64_t size,
                    DxfTransformRecords& work) {
  const int asked = settings.workers < kMostWorkers ? settings.workers : kMostWorkers;
  const std::size_t count = std::min(kMostChunksInFlight, kChunksPerWorker * static_cast<std::size_t>(asked) + 1);
  const std::size_t step = settings.chunkBytes / 16 + 256;
  const std::size_t windowRoom = kCutReach * settings.chunkBytes + step;
  Chunk* const chunks = static_cast<Chunk*>(std::calloc(count, sizeof(Chunk)));
  char* const window = static_cast<char*>(std::malloc(windowRoom));
  if (chunks == nullptr || window == nullptr) {
    std::free(chunks);
    std::free(window);
    return SharedPart{0, start, true};
  }

  Pipeline pipeline(input, model, drawing, chunks, count);
  pthread_t workers[kMostWorkers];
  int started = 0;
  pthread_attr_t attributes;
  const bool attributesMade = pthread_attr_init(&attributes) == 0;
  if (attributesMade) pthread_attr_setstacksize(&attributes, kWorkerStackBytes);
  while (started < asked && pthread_create(&workers[started], attributesMade ? &attributes : nullptr, Work, &pipeline) == 0) {
    ++started;  // fewer threads than asked for: the ones there are do the work
  }
  if (attributesMade) pthread_attr_destroy(&attributes);

  // One worker transforms while this thread reads and writes; more write their chunks themselves.
  if (started > 1) {
    std::lock_guard<std::mutex> lock(pipeline.mutex);
    pipeline.output = &output;
  }
  ChunkCutter cutter{input, settings.chunkBytes, size, start, window, windowRoom};
  std::uint64_t shared = 0;
  bool sequentialRest = started == 0;
  std::uint64_t sequentialFrom = start;
  std::size_t written = 0;  // chunks written, or left to the sequential pass
  std::size_t inFlightRoom = 0;  // of the chunks given and not yet written
  const std::size_t usualBytesRoom = settings.chunkBytes + 2 * step + kChunkPadding;
  while (started > 0) {
    while (pipeline.given - written < count && !cutter.finished &&
           (pipeline.given == written || inFlightRoom < kInFlightRoom)) {
      Chunk& chunk = chunks[pipeline.given % count];
      cutter.Next(chunk);
      // With one worker this thread, which mostly waits, reads the bytes
      // too; more workers read their own, which spares this thread for the writing.
      if (started == 1 && chunk.readable) chunk.read = ReadChunkBytes(input, chunk);
      inFlightRoom += chunk.bytesRoom + chunk.outRoom;
      {
        std::lock_guard<std::mutex> lock(pipeline.mutex);
        ++pipeline.given;
      }
      pipeline.work.notify_one();
    }
    if (written == pipeline.given) break;

    Chunk& front = chunks[written % count];
    {
      std::unique_lock<std::mutex> lock(pipeline.mutex);
      // When the workers write, a chunk taken is through once it is written.
      pipeline.done.wait(lock, [&] { return front.done && (pipeline.output == nullptr || !front.taken || front.written); });
    }
    if (!front.taken) {
      sequentialRest = true;
      sequentialFrom = front.offset;
      break;
    }
    // The summary and the line number as the sequential pass leaves them after these lines.
    DxfSummary& summary = work.summary;
    summary.points3D += front.counts.points3D;
    summary.points2D += front.counts.points2D;
    summary.inserts += front.counts.inserts;
    summary.unscaledEntities += front.counts.unscaledEntities;
    work.pairs.line += front.lines;
    if (pipeline.output == nullptr) WriteText(output, std::string_view(front.out, front.outSize));
    shared += front.length;
    ++written;
    inFlightRoom -= front.bytesRoom + front.outRoom;
    if (front.bytesRoom > usualBytesRoom) {  // a long chunk: its room goes back
      std::free(front.bytes);
      std::free(front.out);
      front.bytes = front.out = nullptr;
      front.bytesRoom = front.outRoom = 0;
    }
  }

  {
    std::lock_guard<std::mutex> lock(pipeline.mutex);
    pipeline.closing = true;
  }
  pipeline.work.notify_all();
  for (int i = 0; i < started; ++i) pthread_join(workers[i], nullptr);
  for (std::size_t i = 0; i < count; ++i) {
    std::free(chunks[i].bytes);
    std::free(chunks[i].out);
  }
  std::free(chunks);
  std::free(window);
  return SharedPart{shared, sequentialRest ? sequentialFrom : cutter.next, sequentialRest};
}

}  // namespace

ParallelSettings DefaultParallelSettings() {
  int workers = CoresAvailable() - 1;
  if (workers > kMostWorkers) workers = kMostWorkers;
  if (workers < 0) workers = 0;
  return ParallelSettings{workers, 128 * 1024, 4000000};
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
