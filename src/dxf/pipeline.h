// The pipeline of a pass shared among threads: the input file cut into
// chunks of whole lines, worker threads that transform the chunks into
// buffers of their own, and the chunks' texts written in their order. It
// knows chunks and lines, not what is in them: the work it is given says
// where a cut fits, transforms a chunk and counts what it did.
//
// Conventions
// - The sequential pass is the reference of every chunk function: a chunk
//   function transforms a chunk exactly as the sequential pass would, or
//   refuses it. A refused chunk and everything after it are left to the
//   sequential pass, and so is whatever follows the last chunk: the input
//   channel then reads on from the first byte no worker transformed, to the
//   real end of the file, whatever it has grown to meanwhile.
// - A chunk whose text outgrows its room is done again, by the same worker,
//   with the room it asks for, within the room the chunks hold together
//   (kInFlightRoom); only a chunk that needs more than one chunk may hold
//   (kChunkRoomLimit) is left to the sequential pass for its size.
// - A chunk starts at a place fit for a cut and ends before the next one,
//   or, the last chunk, at the last line end of the file as far as it
//   reached when it was cut. Every line of a chunk ends with LF, and
//   kChunkPadding zeros follow its bytes.
// - The workers compute with the floating-point traps masked; a chunk in
//   which a fault raised its flag is refused, so that the sequential pass
//   meets the fault and stops at it. A chunk holding a byte 26, which ends
//   a channel's input wherever it stands, is refused before it is given.
// - The pipeline takes its memory with malloc and its threads with
//   pthread_create, neither of which stops the run when the system refuses:
//   where the sequential pass would not run short, the shared one must not
//   stop either. What it cannot get, it leaves to the sequential pass. A
//   worker never stops the run (SetUpWorkerThread): a chunk whose work the
//   system refuses memory to (new throwing std::bad_alloc) is refused. It
//   holds glibc's threshold for mapping a room at its first 128 KB, so that
//   the rooms it gives back go back to the system.
// - A failed write stops the run where the sequential pass would stop:
//   after the same bytes, in the same blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "text/text.h"

// How a pass over a large file is shared among threads.
struct ParallelSettings {
  int workers;               // threads that transform chunks; 0 leaves the pass sequential
  std::size_t chunkBytes;    // a chunk ends at the first place fit for a cut from this size on
  std::uint64_t leastBytes;  // a pass shorter than this runs sequentially
};

/// One worker for each core available but the one that reads and writes (none
/// with a single core), chunks of 128 KB, files from 4 MB.
ParallelSettings DefaultParallelSettings();

/// Zeros after a chunk's bytes, so that a line or a number at its end can be read sixteen bytes at a time.
inline constexpr std::size_t kChunkPadding = 32;

/// The room the chunks' buffers hold together, their bytes and their texts,
/// kept from chunk to chunk. No chunk is cut while they hold it (but one when
/// none is in flight, whatever its size), and a text grows within it; only
/// the chunk written next grows beyond it, up to kChunkRoomLimit, since no
/// chunk after it can give room back before it is written, and its rooms go
/// back once it is written. At most kInFlightRoom + kChunkRoomLimit in all,
/// and the last chunk cut.
inline constexpr std::size_t kInFlightRoom = std::size_t{32} << 20;

/// The most room one chunk holds, its bytes and its text together: a chunk
/// that needs more is left to the sequential pass.
inline constexpr std::size_t kChunkRoomLimit = std::size_t{16} << 20;

/// Counts a chunk function keeps for each chunk, in a meaning of its own.
inline constexpr std::size_t kChunkCounts = 64;

// A chunk as its chunk function sees it: its bytes and the room for its text.
struct ChunkText {
  std::uint64_t offset;  // of its first byte in the file
  const char* bytes;     // whole lines, then kChunkPadding zeros
  std::size_t length;    // of its bytes
  char* out;             // its transformed text goes to out[0, outSize)
  std::size_t outRoom;
  std::size_t outSize;
  // 0 at the start. A text that outgrew outRoom: the room it needs (twice
  // outRoom when the chunk function cannot tell), with false returned; the
  // chunk is then done again with that room.
  std::size_t outNeeded;
  bool last;  // it ends where the file ended when it was cut: what follows is unknown, and no cut
  long long lines;                 // the lines it holds, as the chunk function counts them; 0 at the start
  long long counts[kChunkCounts];  // the chunk function's counts, all 0 at the start
};

// The work a pipeline is given. Each function runs in the thread the
// comment names; context is passed to each of them. Only fitForCut and
// transform are needed; the others may be nullptr.
struct ChunkWork {
  void* context;
  /// Whether a chunk may start with the line, which next follows: both whole
  /// lines without their ends. In the thread that cuts.
  bool (*fitForCut)(std::string_view line, std::string_view next);
  /// A worker's own state (nullptr for none), and its end, in the worker.
  void* (*beginWorker)(void* context);
  void (*endWorker)(void* context, void* worker);
  /// The chunk's text into chunk.out, chunk.outSize, chunk.lines and
  /// chunk.counts set: true when the chunk is transformed exactly as the
  /// sequential pass would transform it; false leaves it and everything
  /// after it to the sequential pass. In a worker.
  bool (*transform)(void* context, void* worker, ChunkText& chunk);
  /// A chunk transformed and written, in the order of the chunks, for the
  /// records the sequential pass reads on with. In the thread that called ShareOut.
  void (*account)(void* context, const ChunkText& chunk);
  /// The room a chunk's output starts with: this many times its bytes, and
  /// the room of one fixed-point text; a text that outgrows it asks for more
  /// (outNeeded).
  std::size_t outGrowth;
  /// Whether a chunk transformed goes out as it is: called once for each
  /// such chunk, in the order of the chunks, before it is written, by
  /// whichever thread writes it (one at a time); false leaves it and
  /// everything after it to the sequential pass, as a refused chunk. For
  /// what the chunks add up to in order, which no worker alone can know.
  bool (*accept)(void* context, const ChunkText& chunk);
};

/// The input channel's regular file from its read offset on, shared among
/// threads as the settings say, to the first chunk the work refuses or to
/// the end of the file as the cuts find it; the texts written to output in
/// order. Input that is no regular file, or is shorter than leastBytes, is
/// left whole. Afterwards every worker has ended, every buffer is freed, and
/// the input channel reads on from the first byte not transformed: the rest
/// is the sequential pass's. Returns the bytes the workers transformed.
std::uint64_t ShareOut(const ParallelSettings& settings, const ChunkWork& work, TextChannel& input,
                       TextChannel& output);

// A chunk's output, in the room made for it: a text that outgrows it is
// marked full, and the chunk then asks for more room.
struct ChunkOutput {
  char* bytes;
  std::size_t room;
  std::size_t size = 0;
  bool full = false;

  /// The text and CR LF. The sixteen bytes from text's start must be
  /// readable, as they are in a chunk, whose bytes end in kChunkPadding zeros.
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

  /// The fixed-point text of WriteFixed and CR LF; the text also into keep,
  /// when there is one and the text fits keepRoom: its length there, else 0.
  /// keep has room for keepRoom bytes.
  [[gnu::always_inline]] std::size_t Fixed(const Real& value, int width, int decimals, char* keep = nullptr,
                                           std::size_t keepRoom = 0) {
    if (room - size < kFixedTextCapacity + 2) {
      full = true;
      return 0;
    }
    char* const to = bytes + size;
    const std::size_t length = FormatFixedQuickly(value, width, decimals, to);
    to[length] = '\r';
    to[length + 1] = '\n';
    size += length + 2;
    if (keep == nullptr || length > keepRoom) return 0;
    std::memcpy(keep, to, keepRoom);  // one move of a fixed size: the room after the text is there
    return length;
  }
};
