// The pipeline of a shared pass with a chunk work of its own, which knows
// nothing of drawings: every line copied with CR LF, as CopyLine copies it,
// which is also its sequential pass. The chunks are cut where the work
// says, written in their order, refused with everything after them, done
// again with more room when their texts outgrow it, and the rest is the
// sequential pass's, to the real end of a file that grows.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "dxf/pipeline.h"
#include "../support/drawing_test_support.h"

namespace {

using namespace drawing_test;

// What the copying work saw: the chunks accounted, in order, and the
// chunks it was asked to transform.
struct CopyWork {
  std::vector<std::uint64_t> offsets;  // of the chunks written, in order
  std::vector<std::size_t> lengths;
  long long lines = 0;
  bool byte26 = false;  // a chunk it was given held a byte 26
  int outgrown = 0;     // texts that outgrew their room
  bool beyondLimit = false;  // a chunk was given more room than kChunkRoomLimit
  // Bytes appended to grown once, after the first chunk written; none when empty.
  std::string grown;
  std::string appended;
  std::vector<std::uint64_t> asked;  // the chunks asked whether they go out, in order
};

bool FitsBeforeCut(std::string_view line, std::string_view next) { return line == "CUT" && !next.empty(); }

// The copies of a line the work writes: MANY many times, HUGE more than one
// chunk's room holds, every other line once.
std::size_t CopiesOf(std::string_view line) {
  if (line == "MANY") return 3000;
  if (line == "HUGE") return kChunkRoomLimit / 6 + 1;
  return 1;
}

// Every line and CR LF, as many times as CopiesOf says; a chunk holding a
// CR, which reading would drop, is refused, and so is one holding REFUSE;
// FAULT overflows. A text that outgrows its room asks for twice the room.
bool CopyChunk(void* context, void*, ChunkText& chunk) {
  const std::string_view bytes(chunk.bytes, chunk.length);
  if (bytes.find('\x1a') != std::string_view::npos) {
    __atomic_store_n(&static_cast<CopyWork*>(context)->byte26, true, __ATOMIC_RELAXED);
  }
  if (bytes.find('\r') != std::string_view::npos || bytes.find("REFUSE") != std::string_view::npos) return false;
  if (bytes.find("NOMEMORY") != std::string_view::npos) {
#if defined(__SANITIZE_ADDRESS__)
    throw std::bad_alloc();  // the sanitizers' allocator ends the process instead of failing
#else
    std::string petabyte(std::size_t{1} << 50, 'x');  // the system refuses it
    return petabyte.size() == 1;
#endif
  }
  if (bytes.find("FAULT") != std::string_view::npos) {
    volatile Real big = 1e4000L;
    big = big * big;
  }
  if (chunk.length + chunk.outRoom > kChunkRoomLimit) {
    __atomic_store_n(&static_cast<CopyWork*>(context)->beyondLimit, true, __ATOMIC_RELAXED);
  }
  ChunkOutput out{chunk.out, chunk.outRoom};
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos) return false;  // never: a chunk's lines end with LF
    const std::string_view line = bytes.substr(at, end - at);
    for (std::size_t i = CopiesOf(line); i > 0 && !out.full; --i) out.Line(line);
    ++chunk.lines;
    at = end + 1;
  }
  if (out.full) {
    __atomic_add_fetch(&static_cast<CopyWork*>(context)->outgrown, 1, __ATOMIC_RELAXED);
    chunk.outNeeded = 2 * chunk.outRoom;
    return false;
  }
  chunk.outSize = out.size;
  return true;
}

// Every chunk goes out but the one holding REJECT.
bool AcceptCopy(void* context, const ChunkText& chunk) {
  CopyWork& work = *static_cast<CopyWork*>(context);
  work.asked.push_back(chunk.offset);
  return std::string_view(chunk.bytes, chunk.length).find("REJECT") == std::string_view::npos;
}

void AccountCopy(void* context, const ChunkText& chunk) {
  CopyWork& work = *static_cast<CopyWork*>(context);
  work.offsets.push_back(chunk.offset);
  work.lengths.push_back(chunk.length);
  work.lines += chunk.lines;
  if (!work.grown.empty() && !work.appended.empty() && work.offsets.size() == 1) {
    std::ofstream(work.grown, std::ios::binary | std::ios::app) << work.appended;
    work.appended.clear();
  }
}

// How a shared pass of the copy ended.
struct Copied {
  std::string output;
  std::uint64_t shared;
};

// The copy of name to out.txt: the lines before from copied by this thread,
// the pipeline with the settings, then the sequential copy of the rest.
Copied CopyShared(const ParallelSettings& settings, const std::string& name, CopyWork& work, int from = 0) {
  auto input = MakeChannel();
  auto output = MakeChannel();
  OpenForReading(name, *input);
  CreateForWriting("out.txt", *output);
  std::string room;
  for (int i = 0; i < from; ++i) CopyLine(*input, *output, room);
  const ChunkWork chunks{&work, FitsBeforeCut, nullptr, nullptr, CopyChunk, AccountCopy, 2, AcceptCopy};
  const std::uint64_t start = ReadOffset(*input);
  const std::uint64_t shared = ShareOut(settings, chunks, *input, *output);
  EXPECT_EQ(ReadOffset(*input), start + shared) << "the sequential pass reads on after the chunks written";
  while (!AtEndOfFile(*input)) {
    const std::string line(CopyLine(*input, *output, room));
    for (std::size_t i = CopiesOf(line); i > 1; --i) {
      WriteText(*output, line);
      EndLine(*output);
    }
  }
  CloseTextFile(*input);
  CloseTextFile(*output);
  return Copied{ReadBytes("out.txt"), shared};
}

// Lines of many lengths, a CUT line now and then.
std::string Text(std::uint64_t seed, int lines, const std::string& odd = "", int oddAt = -1) {
  std::mt19937_64 random(seed);
  std::string bytes;
  for (int i = 0; i < lines; ++i) {
    if (i == oddAt) bytes += odd + "\n";
    bytes += random() % 7 == 0 ? "CUT\n" : std::string(random() % 40, static_cast<char>('a' + random() % 26)) + "\n";
  }
  return bytes;
}

// The chunks written one after the other from start, each after the first from a line fit for a cut.
void ExpectChunksInOrderAtCuts(const CopyWork& work, const std::string& bytes, std::uint64_t start) {
  std::uint64_t next = start;
  for (std::size_t i = 0; i < work.offsets.size(); ++i) {
    EXPECT_EQ(work.offsets[i], next) << "chunk " << i;
    if (i > 0) {
      EXPECT_EQ(bytes.compare(work.offsets[i], 4, "CUT\n"), 0) << "chunk " << i << " starts at no cut";
    }
    next += work.lengths[i];
  }
}

class Pipeline : public testing::Test {
 protected:
  WorkingFolder folder_;
};

TEST_F(Pipeline, ChunksAreCutWhereTheWorkSaysAndWrittenInOrder) {
  const std::string bytes = "head\n" + Text(1, 20000);
  WriteBytes("in.txt", bytes);
  for (const std::size_t chunk : {std::size_t{200}, std::size_t{333}, std::size_t{4096}}) {
    for (const int workers : {1, 3, 8}) {
      SCOPED_TRACE(std::to_string(workers) + " workers, chunks of " + std::to_string(chunk));
      CopyWork work;
      const Copied copied = CopyShared(ParallelSettings{workers, chunk, 0}, "in.txt", work, 1);
      EXPECT_TRUE(copied.output == JoinCrLf(SplitLines(bytes)));
      ExpectChunksInOrderAtCuts(work, bytes, 5);
      EXPECT_GT(copied.shared, bytes.size() / 2);
      long long lines = 0;
      for (std::size_t i = 0; i < work.offsets.size(); ++i) {
        const auto from = bytes.begin() + static_cast<long>(work.offsets[i]);
        lines += static_cast<long long>(std::count(from, from + static_cast<long>(work.lengths[i]), '\n'));
      }
      EXPECT_EQ(work.lines, lines);
    }
  }
}

// A chunk the work refuses, one whose work the system refuses memory, one
// whose floating-point fault raised its flag, one holding a byte 26, one the
// work does not let go out when its turn comes: it and everything after it
// are the sequential pass's, which meets it in its place; the chunks before
// it are written, each asked once, in order, before it goes out.
TEST_F(Pipeline, ARefusedChunkAndEverythingAfterItAreTheSequentialPasss) {
  struct Case {
    const char* name;
    std::string odd;
  };
  const Case cases[] = {{"refused", "REFUSE"},        {"no memory for its work", "NOMEMORY"},
                        {"a fault", "FAULT"},         {"a byte 26", "ab\x1a" "cd"},
                        {"a CR", "x\ry"},             {"not let go out", "REJECT"}};
  for (const Case& c : cases) {
    for (const int workers : {1, 3}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(workers) + " workers");
      const std::string bytes = Text(2, 20000, c.odd, 10000);
      WriteBytes("in.txt", bytes);
      const std::uint64_t odd = bytes.find(c.odd);
      CopyWork work;
      const Copied copied = CopyShared(ParallelSettings{workers, 500, 0}, "in.txt", work);
      EXPECT_TRUE(copied.output == JoinCrLf(dxf_texts::LinesAsRead(bytes)));
      ExpectChunksInOrderAtCuts(work, bytes, 0);
      EXPECT_LT(copied.shared, odd);
      EXPECT_GT(copied.shared + 3000, odd) << "the chunks before it are written";
      EXPECT_FALSE(work.byte26) << "a chunk with a byte 26 is given to no chunk function";
      std::vector<std::uint64_t> asked = work.offsets;
      if (c.odd == "REJECT") asked.push_back(copied.shared);
      EXPECT_EQ(work.asked, asked);
    }
  }
}

// Texts many times longer than their chunks, in some chunks: done again by
// the workers with the room they ask for, and written in their order; a text
// longer than one chunk may hold goes to the sequential pass, with the
// chunks after it.
TEST_F(Pipeline, AChunkWhoseTextOutgrowsItsRoomIsDoneAgainWithMore) {
  struct Case {
    const char* name;
    std::string odd;
    int every;  // lines between two odd lines
  };
  const Case cases[] = {{"many copies", "MANY", 97}, {"more than a chunk holds", "HUGE", 12000}};
  for (const Case& c : cases) {
    std::string bytes;
    std::vector<std::string> expected;
    const std::vector<std::string> lines = SplitLines(Text(12, 20000));
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      if (i % c.every == static_cast<std::size_t>(c.every / 2)) {
        bytes += c.odd + "\n";
        for (std::size_t i = CopiesOf(c.odd); i > 0; --i) expected.push_back(c.odd);
      }
      bytes += line + "\n";
      expected.push_back(line);
    }
    WriteBytes("in.txt", bytes);
    const std::uint64_t odd = bytes.find(c.odd);
    for (const int workers : {1, 3, 8}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(workers) + " workers");
      CopyWork work;
      const Copied copied = CopyShared(ParallelSettings{workers, 500, 0}, "in.txt", work);
      EXPECT_TRUE(copied.output == JoinCrLf(expected));
      ExpectChunksInOrderAtCuts(work, bytes, 0);
      EXPECT_GT(work.outgrown, 0);
      EXPECT_FALSE(work.beyondLimit);
      if (c.odd == "MANY") {
        EXPECT_EQ(copied.shared, bytes.size()) << "the workers took every chunk";
      } else {
        EXPECT_LT(copied.shared, odd);
        EXPECT_GT(copied.shared + 3000, odd) << "the chunks before it are written";
      }
    }
  }
}

// The end of the file: a last line without its end, a file shorter than a
// chunk, and what the pipeline leaves alone (no worker, a short file, a
// FIFO is no regular file and never reaches it).
TEST_F(Pipeline, TheEndOfTheFileIsTheSequentialPasssAfterTheLastChunk) {
  struct Case {
    const char* name;
    std::string bytes;
    ParallelSettings settings;
    bool shared;
  };
  const Case cases[] = {
      {"no end on the last line", Text(3, 5000) + "last", {2, 256, 0}, true},
      {"the last line is a cut", Text(4, 5000) + "CUT\n", {2, 256, 0}, true},
      {"shorter than a chunk", Text(5, 100), {2, 1 << 20, 0}, true},
      {"no worker", Text(6, 5000), {0, 256, 0}, false},
      {"shorter than leastBytes", Text(7, 5000), {2, 256, 1 << 20}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes("in.txt", c.bytes);
    CopyWork work;
    const Copied copied = CopyShared(c.settings, "in.txt", work);
    EXPECT_TRUE(copied.output == JoinCrLf(SplitLines(c.bytes)));
    EXPECT_EQ(copied.shared > 0, c.shared);
    EXPECT_LE(copied.shared, c.bytes.rfind('\n') + 1);
  }
}

// A file appended to after the pipeline took its size: the cuts read on as
// far as it reaches, and the sequential pass to its real end.
TEST_F(Pipeline, AFileThatGrowsWhileItIsSharedIsReadToItsRealEnd) {
  const std::string first = Text(8, 4000);
  const std::string appended = Text(9, 40000) + "the last line\n";
  for (const int workers : {1, 3}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    WriteBytes("in.txt", first);
    CopyWork work;
    work.grown = "in.txt";
    work.appended = appended;
    const Copied copied = CopyShared(ParallelSettings{workers, 300, 0}, "in.txt", work);
    EXPECT_TRUE(work.appended.empty()) << "the file grew after the first chunk";
    EXPECT_TRUE(copied.output == JoinCrLf(SplitLines(first + appended)));
    EXPECT_GT(copied.shared, first.size()) << "the workers took chunks of what was appended";
    ExpectChunksInOrderAtCuts(work, first + appended, 0);
  }
}

}  // namespace
