// The pipeline of a pass shared among threads: cutting the input, the ring
// of chunks in flight, the workers and the ordered writing.
#include "dxf/pipeline.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>

namespace {

// A cut waits for a place fit for it at most this many chunk sizes (2 MB); a
// longer stretch without one goes to the sequential pass.
constexpr std::size_t kCutReach = 16;
// A search for a cut in more bytes goes back this far into the bytes already
// searched, for a cut whose lines the last search had not whole; a cut after
// a longer line is passed over, which costs a longer chunk, nothing more.
constexpr std::size_t kCutLookBack = 4096;
// Chunks in flight: two per worker (one transformed, one waiting), at most this many.
constexpr std::size_t kChunksPerWorker = 2;
constexpr std::size_t kMostChunksInFlight = 48;
// The stack of a worker: the longest fixed-point text is its largest need.
constexpr std::size_t kWorkerStackBytes = 1 << 20;
constexpr int kMostWorkers = 64;

// A piece of the file and its transformed text, in buffers of malloc that
// keep their room from chunk to chunk, within kInFlightRoom; all zero is empty.
struct Chunk {
  ChunkText text;
  char* bytes;  // the room of text.bytes
  std::size_t bytesRoom;
  bool readable;   // false: a failed read, no cut within reach, the end of the file, or no memory for it
  bool read;       // its bytes are read already, by the thread that cut it
  bool endOfText;  // a byte 26 lies among its bytes
  bool done;       // the worker is through with it
  bool written;    // a worker wrote its text
  bool taken;      // the worker transformed it exactly as the sequential pass would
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
  const long long got = ReadFileBytesAt(input, chunk.text.offset, chunk.bytes, chunk.text.length);
  if (got != static_cast<long long>(chunk.text.length)) return false;
  std::memset(chunk.bytes + chunk.text.length, 0, kChunkPadding);
  chunk.endOfText = std::memchr(chunk.bytes, 26, chunk.text.length) != nullptr;
  return true;
}

// --- Cutting the input ---

// The start of the first line from `from` on that the work finds fit for a
// cut; only a cut whose two lines are read whole counts. npos when there is none.
constexpr std::size_t kNoCut = static_cast<std::size_t>(-1);

std::size_t FindCut(const char* bytes, std::size_t size, std::size_t from, const ChunkWork& work) {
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
    if (work.fitForCut(line, next)) return start;
    at = lineEnd;
  }
  return kNoCut;
}

// Marks the input file out in chunks that end at cuts. Only a few bytes
// around each cut are read here; each worker reads its own chunk. The file
// is read as far as it reaches while it is cut, not as far as its size at
// the start.
struct ChunkCutter {
  const TextChannel& input;
  const ChunkWork& work;
  std::size_t chunkBytes;
  std::uint64_t next;     // the first byte of the next chunk
  char* window;           // the bytes read to find a cut in: room for windowRoom
  std::size_t windowRoom;
  bool finished = false;  // the chunk that ends the chunks has been given

  // The next chunk, with room made for its bytes and its output. Without
  // that room: false, with nothing cut, when others are in flight, whose
  // rooms come back; else a chunk that is not readable, which ends the chunks.
  bool Next(Chunk& chunk, bool othersInFlight) {
    chunk.text.offset = next;
    chunk.text.last = false;
    chunk.readable = true;
    chunk.read = false;
    chunk.done = false;
    chunk.written = false;
    chunk.taken = false;
    chunk.text.outSize = 0;
    Cut(chunk);
    if (chunk.readable &&
        (!MakeRoom(chunk.bytes, chunk.bytesRoom, chunk.text.length + kChunkPadding) ||
         !MakeRoom(chunk.text.out, chunk.text.outRoom, work.outGrowth * chunk.text.length + kFixedTextCapacity + 64))) {
      if (othersInFlight) {
        next = chunk.text.offset;
        finished = false;
        return false;
      }
      chunk.readable = false;
      finished = true;
    }
    chunk.text.bytes = chunk.bytes;
    return true;
  }

  void Cut(Chunk& chunk) {
    // From the byte before the chunk size on, so that a line starting right there can be told.
    const std::uint64_t from = next + chunkBytes - 1;
    const std::size_t step = chunkBytes / 16 + 256;
    std::size_t have = 0;
    while (true) {
      const long long got = ReadFileBytesAt(input, from + have, window + have, step);
      // A failed read the sequential pass meets again, in its place; the end
      // of the file before a cut leaves the rest to it.
      if (got < 0) {
        chunk.readable = false;
        finished = true;
        return;
      }
      // Each search takes up the bytes before it again only as far as a line or two may reach.
      const std::size_t searched = have > kCutLookBack ? have - kCutLookBack : 1;
      have += static_cast<std::size_t>(got);
      const std::size_t cut = FindCut(window, have, searched, work);
      if (cut != kNoCut) {
        chunk.text.length = chunkBytes - 1 + cut;
        next += chunk.text.length;
        return;
      }
      if (static_cast<std::size_t>(got) < step) {
        Last(chunk, chunkBytes - 1 + have);
        return;
      }
      if (have + step > windowRoom) {
        chunk.readable = false;
        finished = true;
        return;
      }
    }
  }

  // The last chunk, from next to the end of the file as far as it reaches
  // now (reach bytes at most): up to its last line end. A last line without
  // its end, and whatever the file grows by, are the sequential pass's.
  void Last(Chunk& chunk, std::size_t reach) {
    finished = true;
    const long long got = ReadFileBytesAt(input, next, window, std::min(reach, windowRoom));
    const void* const lastLineFeed = got > 0 ? memrchr(window, '\n', static_cast<std::size_t>(got)) : nullptr;
    if (lastLineFeed == nullptr) {
      chunk.readable = false;
      return;
    }
    chunk.text.length = static_cast<std::size_t>(static_cast<const char*>(lastLineFeed) - window) + 1;
    chunk.text.last = true;
    next += chunk.text.length;
  }
};

// --- The pipeline ---

// The chunks in flight, in a ring: chunk number n in slot n % count. The
// calling thread gives them in order, the workers take them in order, and
// the calling thread writes them in order.
struct Pipeline {
  Pipeline(const TextChannel& file, const ChunkWork& chunkWork, Chunk* ring, std::size_t slots)
      : input(file), work(chunkWork), chunks(ring), count(slots) {}

  const TextChannel& input;
  const ChunkWork& work;
  Chunk* chunks;
  std::size_t count;
  // The output, when the workers write their chunks themselves, each in its
  // turn: the bytes are written from the core that made them. Null: the
  // calling thread writes them.
  TextChannel* output = nullptr;
  std::mutex mutex;
  std::condition_variable ready;  // a chunk to transform, or the end
  std::condition_variable done;   // a chunk transformed, or written when the workers write
  std::condition_variable room;   // room given back, or the end
  std::size_t given = 0;          // chunks given to the workers
  std::size_t takenUp = 0;        // chunks a worker has taken up
  std::size_t through = 0;        // chunks written and accounted: the next is the one written next
  std::size_t roomHeld = 0;       // the rooms of every chunk in the ring, its bytes and its text
  std::size_t writtenUpTo = 0;    // chunks the workers wrote, in order
  bool writing = false;           // a worker is writing
  bool writingEnded = false;      // a chunk was not taken: it and all after it go to the sequential pass
  bool closing = false;
};

// The room a chunk's text asks for (outNeeded), and an eighth more, so that
// the next chunk in its place needs no more for a text a little longer: for
// the chunk to be done again. Within kInFlightRoom, after the chunks before
// it give room back if need be; beyond it for the chunk written next, for
// which none is given back; never beyond kChunkRoomLimit. False when there is
// no such room.
bool GrowOutRoom(Pipeline& pipeline, std::size_t number, Chunk& chunk) {
  if (chunk.bytesRoom > kChunkRoomLimit || chunk.text.outNeeded > kChunkRoomLimit - chunk.bytesRoom) return false;
  const std::size_t room = std::min(chunk.text.outNeeded + chunk.text.outNeeded / 8, kChunkRoomLimit - chunk.bytesRoom);
  const std::size_t more = room - chunk.text.outRoom;
  {
    std::unique_lock<std::mutex> lock(pipeline.mutex);
    pipeline.room.wait(lock, [&] {
      return pipeline.closing || number == pipeline.through || pipeline.roomHeld + more <= kInFlightRoom;
    });
    if (pipeline.closing) return false;
    pipeline.roomHeld += more;
  }
  char* const grown = static_cast<char*>(std::malloc(room));  // the text is written anew: nothing to keep
  if (grown == nullptr) {
    {
      std::lock_guard<std::mutex> lock(pipeline.mutex);
      pipeline.roomHeld -= more;
    }
    pipeline.room.notify_all();
    return false;
  }
  std::free(chunk.text.out);
  chunk.text.out = grown;
  chunk.text.outRoom = room;
  return true;
}

// The work's own state of a worker, none when the system refuses the memory for it.
void* BeginWorker(const ChunkWork& work) {
  if (work.beginWorker == nullptr) return nullptr;
  try {
    return work.beginWorker(work.context);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// The chunk transformed by the work; false, the chunk refused, also when
// the system refuses the memory the work asks for.
bool TransformInWorker(const ChunkWork& work, void* worker, ChunkText& chunk) {
  try {
    return work.transform(work.context, worker, chunk);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void* Work(void* argument) {
  Pipeline& pipeline = *static_cast<Pipeline*>(argument);
  const ChunkWork& work = pipeline.work;
  // A worker never stops the run: whatever it cannot do is the sequential pass's.
  SetUpWorkerThread();
  void* const worker = BeginWorker(work);
  while (true) {
    Chunk* chunk;
    std::size_t number;
    {
      std::unique_lock<std::mutex> lock(pipeline.mutex);
      pipeline.ready.wait(lock, [&] { return pipeline.closing || pipeline.takenUp < pipeline.given; });
      if (pipeline.closing) {
        if (work.endWorker != nullptr) work.endWorker(work.context, worker);
        return nullptr;
      }
      number = pipeline.takenUp++;
      chunk = &pipeline.chunks[number % pipeline.count];
    }
    bool taken = false;
    if (chunk->readable && (chunk->read || ReadChunkBytes(pipeline.input, *chunk)) && !chunk->endOfText) {
      do {
        std::memset(chunk->text.counts, 0, sizeof chunk->text.counts);
        chunk->text.lines = 0;
        chunk->text.outNeeded = 0;
        ClearFloatingPointFaults();
        // A fault that would have trapped: the sequential pass stops at it.
        taken = TransformInWorker(work, worker, chunk->text) && !FloatingPointFaultRaised();
      } while (!taken && chunk->text.outNeeded > chunk->text.outRoom && GrowOutRoom(pipeline, number, *chunk));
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
          if (!next.taken || (work.accept != nullptr && !work.accept(work.context, next.text))) {
            next.taken = false;
            pipeline.writingEnded = true;  // it and all after it go to the sequential pass
            break;
          }
          lock.unlock();
          // A failed write stops the run here, after the bytes the sequential pass would have written.
          WriteText(*pipeline.output, std::string_view(next.text.out, next.text.outSize));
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

// The rooms of the chunks not in flight given back to the system, under
// the pipeline's lock: their slots make them anew when they are cut again.
void FreeIdleRooms(Pipeline& pipeline) {
  for (std::size_t n = pipeline.given; n < pipeline.through + pipeline.count; ++n) {
    Chunk& idle = pipeline.chunks[n % pipeline.count];
    pipeline.roomHeld -= idle.bytesRoom + idle.text.outRoom;
    std::free(idle.bytes);
    std::free(idle.text.out);
    idle.bytes = idle.text.out = nullptr;
    idle.bytesRoom = idle.text.outRoom = 0;
  }
}

// glibc's malloc gives each thread an arena of its own, reserving 64 MB of
// address space for it (twice that while it is made). Under a limit of
// address space that cannot hold one for each worker, a worker without one
// tries to make it at every allocation, and takes every allocation from the
// system by itself: the pass then runs several times slower than the
// sequential one. So the workers share the arenas the limit holds, beside
// the rooms of the chunks in flight and the workers' stacks: none but the
// first, at the least.
void ShareArenasWithinTheAddressSpace(int workers) {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  long pages = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return;
  const bool read = std::fscanf(statm, "%ld", &pages) == 1;
  std::fclose(statm);
  if (!read) return;
  constexpr std::uint64_t kArena = std::uint64_t{64} << 20;
  const std::uint64_t used = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  const std::uint64_t rooms = kInFlightRoom + kChunkRoomLimit + static_cast<std::uint64_t>(workers) * 2 * kWorkerStackBytes;
  const std::uint64_t free = limit.rlim_cur > used ? limit.rlim_cur - used : 0;
  const std::uint64_t arenas = free > rooms + 2 * kArena ? (free - rooms - kArena) / kArena : 0;
  if (arenas >= static_cast<std::uint64_t>(workers)) return;
  mallopt(M_ARENA_MAX, static_cast<int>(1 + arenas));
}

int CoresAvailable() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
  return CPU_COUNT(&cores);
}

// The pipeline from start to the first chunk the workers do not take, with
// the memory and the threads the system gives: the first byte the
// sequential pass reads on from, and the bytes the workers transformed.
// Every worker has ended and every buffer is freed when it returns, so the
// sequential pass then runs alone, with the memory it would have had.
std::uint64_t SharePipeline(const ParallelSettings& settings, const ChunkWork& work, const TextChannel& input,
                            TextChannel& output, std::uint64_t start, std::uint64_t& shared) {
  shared = 0;
  const int asked = settings.workers < kMostWorkers ? settings.workers : kMostWorkers;
  const std::size_t count = std::min(kMostChunksInFlight, kChunksPerWorker * static_cast<std::size_t>(asked) + 1);
  const std::size_t step = settings.chunkBytes / 16 + 256;
  const std::size_t windowRoom = kCutReach * settings.chunkBytes + step;
  Chunk* const chunks = static_cast<Chunk*>(std::calloc(count, sizeof(Chunk)));
  char* const window = static_cast<char*>(std::malloc(windowRoom));
  if (chunks == nullptr || window == nullptr) {
    std::free(chunks);
    std::free(window);
    return start;
  }

  Pipeline pipeline(input, work, chunks, count);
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
  ChunkCutter cutter{input, work, settings.chunkBytes, start, window, windowRoom};
  std::uint64_t sequentialFrom = start;
  // Only this thread changes through and given: it reads them without the lock.
  const auto mayCut = [&] {
    std::lock_guard<std::mutex> lock(pipeline.mutex);
    return pipeline.given == pipeline.through || pipeline.roomHeld < kInFlightRoom;
  };
  // The chunks kept in flight: fewer from the first time the system refuses
  // the rooms of one more, so that the pass goes on within what it gives.
  std::size_t inFlight = count;
  while (started > 0) {
    while (pipeline.given - pipeline.through < inFlight && !cutter.finished && mayCut()) {
      Chunk& chunk = chunks[pipeline.given % count];
      const std::size_t held = chunk.bytesRoom + chunk.text.outRoom;
      const bool cut = cutter.Next(chunk, pipeline.given > pipeline.through);
      if (!cut) {
        inFlight = pipeline.given - pipeline.through;
        std::lock_guard<std::mutex> lock(pipeline.mutex);
        pipeline.roomHeld += chunk.bytesRoom + chunk.text.outRoom - held;
        FreeIdleRooms(pipeline);
        break;
      }
      // With one worker this thread, which mostly waits, reads the bytes
      // too; more workers read their own, which spares this thread for the writing.
      if (started == 1 && chunk.readable) chunk.read = ReadChunkBytes(input, chunk);
      {
        std::lock_guard<std::mutex> lock(pipeline.mutex);
        pipeline.roomHeld += chunk.bytesRoom + chunk.text.outRoom - held;
        ++pipeline.given;
      }
      pipeline.ready.notify_one();
    }
    if (pipeline.through == pipeline.given) break;

    Chunk& front = chunks[pipeline.through % count];
    {
      std::unique_lock<std::mutex> lock(pipeline.mutex);
      // When the workers write, a chunk taken is through once it is written.
      pipeline.done.wait(lock, [&] { return front.done && (pipeline.output == nullptr || !front.taken || front.written); });
    }
    sequentialFrom = front.text.offset;
    if (!front.taken) break;
    if (pipeline.output == nullptr) {
      if (work.accept != nullptr && !work.accept(work.context, front.text)) break;
      WriteText(output, std::string_view(front.text.out, front.text.outSize));
    }
    if (work.account != nullptr) work.account(work.context, front.text);
    shared += front.text.length;
    sequentialFrom += front.text.length;
    // Rooms beyond kInFlightRoom, which only the chunk written next takes,
    // go back once it is written; the rooms of a long chunk, or a text grown,
    // stay for the next chunks in its place while the rooms are within it.
    {
      std::lock_guard<std::mutex> lock(pipeline.mutex);
      if (pipeline.roomHeld > kInFlightRoom) {
        pipeline.roomHeld -= front.bytesRoom + front.text.outRoom;
        std::free(front.bytes);
        std::free(front.text.out);
        front.bytes = front.text.out = nullptr;
        front.bytesRoom = front.text.outRoom = 0;
      }
      ++pipeline.through;
    }
    pipeline.room.notify_all();
  }

  {
    std::lock_guard<std::mutex> lock(pipeline.mutex);
    pipeline.closing = true;
  }
  pipeline.ready.notify_all();
  pipeline.room.notify_all();
  for (int i = 0; i < started; ++i) pthread_join(workers[i], nullptr);
  for (std::size_t i = 0; i < count; ++i) {
    std::free(chunks[i].bytes);
    std::free(chunks[i].text.out);
  }
  std::free(chunks);
  std::free(window);
  return sequentialFrom;
}

}  // namespace

ParallelSettings DefaultParallelSettings() {
  int workers = CoresAvailable() - 1;
  if (workers > kMostWorkers) workers = kMostWorkers;
  if (workers < 0) workers = 0;
  return ParallelSettings{workers, 128 * 1024, 4000000};
}

std::uint64_t ShareOut(const ParallelSettings& settings, const ChunkWork& work, TextChannel& input,
                       TextChannel& output) {
  std::uint64_t size = 0;
  if (settings.workers <= 0 || settings.chunkBytes == 0 || !IsRegularFile(input, size)) return 0;
  // The size decides only whether the pass is shared: the cuts read on as far as the file reaches.
  const std::uint64_t start = ReadOffset(input);
  if (size < start || size - start < settings.leastBytes) return 0;

  // Rooms of 128 KB and more mapped for themselves, so that a room given
  // back goes back to the system: glibc would raise this threshold to the
  // largest room freed, and keep the rooms freed below it in the workers'
  // arenas, beyond kInFlightRoom.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  ShareArenasWithinTheAddressSpace(std::min(settings.workers, kMostWorkers));
  std::uint64_t shared = 0;
  const std::uint64_t next = SharePipeline(settings, work, input, output, start, shared);
  // The channel reads on where the written chunks end: at the first line of
  // the chunk the sequential pass takes.
  ReadOnFrom(next, input);
  return shared;
}
