// The point transformation as the pipeline's chunk work, against the
// sequential pass, byte for byte and stop for stop: every fixture and
// generated drawings, with chunks down to a few hundred bytes, so that the
// chunk sizes fall inside point groups, lines and CR LF pairs, each kind of
// stop deep in a file, and a drawing that grows while it is transformed.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../support/chunk_runner.h"
#include "../support/drawing_test_support.h"

namespace {

using namespace drawing_test;
using chunk_runner::kSequential;
using chunk_runner::Outcome;

class DxfParallel : public TransformFixture {
 protected:
  // An oblique configuration, so that no coordinate of the sheet is trivial.
  DxfParallel() : TransformFixture(Configuration{0.6L, 1.0L, 0.75L, 0.85L, 0.9L}) {}

  // The transformation of inputName in a child process, which a stop ends as it ends the program.
  Outcome RunInChild(const ParallelSettings& settings, const std::string& inputName,
                     const std::string& outputName = "out.dxf") {
    return RunInChild(settings, inputName, outputName, Limits{});
  }

  // Limits of the child: address space beyond what it holds at the start, and file size; 0 for none.
  struct Limits {
    std::size_t moreAddressSpace;
    std::size_t fileSize;
  };

  Outcome RunInChild(const ParallelSettings& settings, const std::string& inputName, const std::string& outputName,
                     const Limits& limits) {
    return chunk_runner::RunInChild([&] {
      if (limits.fileSize > 0) {
        const rlimit limit{limits.fileSize, limits.fileSize};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
      }
      auto work = std::make_unique<DxfTransformRecords>();
      if (limits.moreAddressSpace > 0) {
        long pages = 0;
        std::FILE* statm = std::fopen("/proc/self/statm", "r");
        if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) _exit(125);
        std::fclose(statm);
        const rlim_t bytes = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + limits.moreAddressSpace;
        const rlimit limit{bytes, bytes};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
      }
      SetUpFloatingPoint();
      auto input = MakeChannel();
      auto output = MakeChannel();
      const std::uint64_t shared =
          TransformDxfFileWith(settings, inputName, outputName, *model_, drawing_, *input, *output, *work);
      std::string summary;
      for (const std::string& line : DxfSummaryLines(*work)) summary += line + "\n";
      return chunk_runner::ChildReport{summary, shared};
    });
  }

  // Every way of sharing the pass against the sequential one; the sequential
  // outcome, with the least the workers transformed in any of the ways.
  Outcome ExpectSameEverywhere(const std::string& inputName, const std::string& outputName = "out.dxf") {
    std::vector<Outcome> shared;
    Outcome sequential = chunk_runner::ExpectSharedAsSequential(
        [&](const ParallelSettings& settings) { return RunInChild(settings, inputName, outputName); },
        {std::size_t{200}, std::size_t{333}, std::size_t{1024}, std::size_t{4099}}, inputName, shared);
    long long leastShared = -1;
    for (const Outcome& o : shared) {
      if (leastShared < 0 || o.shared < leastShared) leastShared = o.shared;
    }
    sequential.shared = leastShared;
    return sequential;
  }
};

// A drawing in the manner of the generated benchmark surface, with CR LF or
// LF, codes right-aligned in three characters or unpadded, coordinates in
// several spellings, 2-D and 3-D points, and entities whose group codes are
// copied: deterministic for each seed.
std::string GeneratedDrawing(std::uint64_t seed, std::size_t entities, const char* end, bool padded = true) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> coordinate(-150.0, 150.0);
  std::string bytes;
  auto line = [&](const std::string& text) { bytes += text + end; };
  auto code = [&](int c) {
    char text[8];
    std::snprintf(text, sizeof text, padded ? "%3d" : "%d", c);
    line(text);
  };
  auto number = [&] {
    char text[64];
    const double v = coordinate(random);
    switch (random() % 6) {
      case 0: std::snprintf(text, sizeof text, "%.0f", v); break;
      case 1: std::snprintf(text, sizeof text, "%.3f", v); break;
      case 2: std::snprintf(text, sizeof text, "%.12f", v); break;
      case 3: std::snprintf(text, sizeof text, "%.6e", v); break;
      default: std::snprintf(text, sizeof text, "%.6f", v); break;
    }
    return std::string(text);
  };
  for (const char* text : {"  0", "SECTION", "  2", "HEADER", "  9", "$EXTMIN", " 10", "0.0", " 20", "0.0", " 30",
                           "0.0", "  0", "ENDSEC", "  0", "SECTION", "  2", "ENTITIES"}) {
    line(text);
  }
  for (std::size_t e = 0; e < entities; ++e) {
    const int kind = static_cast<int>(random() % 5);
    code(0);
    line(kind == 0 ? "3DFACE" : kind == 1 ? "LINE" : kind == 2 ? "POINT" : kind == 3 ? "TEXT" : "LWPOLYLINE");
    code(8);
    line("0");
    const int points = kind == 0 ? 4 : kind == 1 ? 2 : kind == 4 ? 3 : 1;
    for (int k = 0; k < points; ++k) {
      const int offset = kind == 4 ? 0 : k;  // the vertices of an LWPOLYLINE all have codes 10 and 20
      code(10 + offset);
      line(number());
      code(20 + offset);
      line(number());
      if (kind == 4) continue;
      code(30 + offset);
      line(number());
    }
    if (kind == 3) {
      code(40);
      line("2.5");
      code(1);
      line("Quota " + std::to_string(e) + std::string(random() % 200, 'x'));  // lines of many lengths
    }
  }
  code(0);
  line("ENDSEC");
  code(0);
  line("EOF");
  return bytes;
}

TEST_F(DxfParallel, EveryFixtureComesOutAsFromTheSequentialPass) {
  const std::vector<std::string> fixtures = FixtureDrawings();
  for (const std::string& path : fixtures) {
    SCOPED_TRACE(path);
    // The same bytes because the workers drew them, not because the sequential
    // pass did it all: a drawing whose entities fill several of the smallest
    // chunks (200 bytes) has chunks of its own before the end of the section.
    const long long shared = ExpectSameEverywhere(path).shared;
    if (EntitiesSectionBytes(ReadBytes(path)) > 1000) {
      EXPECT_GT(shared, 0);
    }
  }
  EXPECT_FALSE(fixtures.empty());
}

TEST_F(DxfParallel, GeneratedDrawingsComeOutAsFromTheSequentialPass) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string mixed = GeneratedDrawing(3, 300, "\r\n") + GeneratedDrawing(4, 300, "\n");
  const Case cases[] = {
      {"CR LF", GeneratedDrawing(1, 600, "\r\n")},
      {"LF", GeneratedDrawing(2, 600, "\n")},
      {"unpadded codes", GeneratedDrawing(8, 600, "\r\n", false)},
      {"CR LF and LF, two ENTITIES lines", mixed},
      {"no end on the last line", GeneratedDrawing(5, 400, "\r\n").substr(0, GeneratedDrawing(5, 400, "\r\n").size() - 2)},
      {"a point group at the very end", GeneratedDrawing(6, 300, "\n") + " 10\n1\n 20\n2\n 30\n3\n"},
      {"a point group cut short by the end", GeneratedDrawing(7, 300, "\n") + "  0\nPOINT\n 10\n1\n 20\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes("in.dxf", c.bytes);
    const Outcome sequential = ExpectSameEverywhere("in.dxf");
    EXPECT_EQ(sequential.status, 0);
    EXPECT_GT(sequential.shared, static_cast<long long>(c.bytes.size() / 2)) << "the workers took most of it";
  }
}

// Whatever the workers leave to the sequential pass, deep inside a file of
// many chunks: the same lines before it, the same stop, the same status.
TEST_F(DxfParallel, EveryStopAndEveryOddLineIsTheSequentialPasssOwn) {
  struct Case {
    const char* name;
    std::string inserted;  // lines put between two entities in the middle of the drawing
    int status;
  };
  std::string longEntity = "  0\nLWPOLYLINE\n  8\n0\n 90\n3000\n";
  for (int i = 0; i < 3000; ++i) longEntity += " 10\n" + std::to_string(i) + ".5\n 20\n-" + std::to_string(i) + ".25\n";
  const Case cases[] = {
      {"an entity longer than a cut waits for", longEntity, 0},
      {"malformed number", "  0\nPOINT\n 10\n1,5\n 20\n0\n 30\n0\n", 106},
      {"number beyond the range", "  0\nPOINT\n 10\n1e4933\n 20\n0\n 30\n0\n", 205},
      {"infinite coordinate, an invalid operation", "  0\nPOINT\n 10\n1e6000\n 20\n0\n 30\n0\n", 207},
      {"coordinate too large to square", "  0\nPOINT\n 10\n1e4000\n 20\n0\n 30\n0\n", 205},
      {"byte 26 at a line start", "  0\nPOINT\n\x1a 10\n1\n 20\n0\n 30\n0\n", 0},
      {"byte 26 inside a code line", "  0\nPOI\x1aNT\n 10\n1\n 20\n0\n 30\n0\n", 0},
      {"lone CR", "  0\nPO\rINT\n 10\n1\n 20\n0\n 30\n0\n", 0},
      {"empty value line", "  0\nPOINT\n 10\n\n2\n 20\n3\n 30\n4\n", 0},
      {"blank before a value", "  0\nPOINT\n 10\n 2\n 20\n3\n 30\n4\n", 0},
      {"long token", "  0\nPOINT\n 10\n1.00000000000000000000000000000000001\n 20\n3\n 30\n4\n", 0},
      {"a code 0 inside a point group", "  0\nPOINT\n 10\n1\n  0\n2\n 30\n3\n", 0},
      {"a 2-D vertex", "  0\nVERTEX\n 10\n1\n 20\n2\n  0\nSEQEND\n", 0},
      {"a text whose value reads like a code", "  0\nTEXT\n  1\n 10\n 10\n1\n 20\n2\n", 0},
      {"a code 10 followed by another pair", "  0\nPOINT\n 10\n1\n 10\n2\n 20\n3\n", 0},
      {"an odd line: the rest read out of step", "  0\nPOINT\n  8\n", 0},
  };
  const std::string first = GeneratedDrawing(11, 150, "\n");
  const std::string second = GeneratedDrawing(12, 150, "\n");
  const std::string entities = first.substr(0, first.rfind("  0\nENDSEC"));
  const std::string rest = second.substr(second.find("ENTITIES\n") + 9);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes("in.dxf", entities + c.inserted + rest);
    const Outcome sequential = ExpectSameEverywhere("in.dxf");
    EXPECT_EQ(sequential.status, c.status);
    // A stop leaves no count behind; a run that ends shows the workers took the chunks before the odd lines.
    if (c.status == 0) {
      EXPECT_GT(sequential.shared, 0) << "the workers took the chunks before it";
    }
  }
}

// A failed write: the output goes in the same blocks, so the same bytes reach
// the device before the stop, and standard output as the output drawing.
TEST_F(DxfParallel, AFullDiskAndStandardOutputAreTheSequentialPasssOwn) {
  WriteBytes("in.dxf", GeneratedDrawing(21, 4000, "\r\n"));
  ASSERT_GT(ReadBytes("in.dxf").size(), 2 * kChannelBufferSize);
  EXPECT_EQ(ExpectSameEverywhere("in.dxf", "/dev/full").status, 28);
  const Outcome console = ExpectSameEverywhere("in.dxf", "");
  EXPECT_EQ(console.status, 0);
  EXPECT_GT(console.console.size(), 2 * kChannelBufferSize);
}

// Short of memory or of file size: the shared pass takes what threads and
// buffers the system gives, leaves the rest to the sequential pass, and never
// stops where the sequential pass would not; a write beyond the file-size
// limit stops both with 27 after the same bytes.
TEST_F(DxfParallel, UnderLimitsTheSharedPassEndsAsTheSequentialOne) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers reserve more address space than any limit here";
#endif
  WriteBytes("in.dxf", GeneratedDrawing(31, 6000, "\n"));
  const ParallelSettings shared{8, 4096, 0};
  for (const std::size_t more : {std::size_t{1} << 20, std::size_t{2} << 20, std::size_t{3} << 20, std::size_t{6} << 20,
                                 std::size_t{40} << 20}) {
    SCOPED_TRACE(std::to_string(more >> 20) + " MB more address space");
    const Outcome sequential = RunInChild(kSequential, "in.dxf", "out.dxf", Limits{more, 0});
    EXPECT_EQ(RunInChild(shared, "in.dxf", "out.dxf", Limits{more, 0}), sequential);
  }
  const Outcome sequential = RunInChild(kSequential, "in.dxf", "out.dxf", Limits{0, 300000});
  EXPECT_EQ(sequential.status, 27);
  EXPECT_EQ(RunInChild(shared, "in.dxf", "out.dxf", Limits{0, 300000}), sequential);
}

// The workers' lines as the sequential pass reads them, for the short lines
// a single load of sixteen bytes reads: lone CRs (which reading drops) inside
// code and value lines, at their start, before their LF and just past the
// sixteen bytes; lines of 15, 16 and 17 bytes, where LF and CR LF fall on
// either side of the load; LF and CR LF mixed in one point. Each inserted a
// few times over, so that it meets the chunk ends at different places.
TEST_F(DxfParallel, ShortLinesAndTheirEndsAreReadAsTheSequentialPassReadsThem) {
  struct Case {
    const char* name;
    std::string inserted;
  };
  const auto point = [](const std::string& x, const std::string& end = "\n") {
    return "  0" + end + "POINT" + end + " 10" + end + x + end + " 20" + end + "2.5" + end + " 30" + end + "-3" + end;
  };
  const Case cases[] = {
      {"a lone CR inside a short value line", point("1\r0")},
      {"a lone CR inside a short code line", "  0\nPOINT\n 1\r0\n1\n 20\n2\n 30\n3\n"},
      {"a lone CR before CR LF", point("1.5\r", "\r\n")},
      {"a lone CR at a line's start", point("\r5")},
      {"a lone CR before the CR LF of a code line", "  0\nPOINT\n 10\n7.25\r\n 20\r\r\n2\n 30\n3\n"},
      {"a lone CR beyond the sixteen bytes", point("123456789012345\r6")},
      {"a lone CR within the sixteen bytes of a longer line", point("1234\r67890123456789")},
      {"value lines of 15 bytes", point("1234567.1234567") + point("-123456.1234567", "\r\n")},
      {"value lines of 16 bytes", point("12345678.1234567") + point("-1234567.1234567", "\r\n")},
      {"value lines of 17 bytes", point("123456789.1234567") + point("-12345678.1234567", "\r\n")},
      {"value lines of 14 bytes and CR LF", point("123456.1234567", "\r\n")},
      {"code lines of 15, 16 and 17 bytes", "  0\nPOINT\n             10\n1\n              20\n2\r\n               30\r\n3\n"},
      {"LF and CR LF in one point", "  0\r\nPOINT\n 10\r\n1.5\n 20\n2.5\r\n 30\r\n3.5\n"},
      {"an empty code line and a blank value line", "  0\nPOINT\n\r\n1\n 10\n \n5\n 20\n2\n 30\n3\n"},
  };
  const std::string first = GeneratedDrawing(41, 150, "\n");
  const std::string second = GeneratedDrawing(42, 150, "\r\n");
  const std::string entities = first.substr(0, first.rfind("  0\nENDSEC"));
  const std::string rest = second.substr(second.find("ENTITIES\r\n") + 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string inserted;
    // Texts of several lengths between the copies shift them against the chunk ends.
    for (int i = 0; i < 6; ++i) inserted += c.inserted + "  0\nTEXT\n  1\n" + std::string(17 * i + 3, 'x') + "\n";
    WriteBytes("in.dxf", entities + inserted + rest);
    const Outcome sequential = ExpectSameEverywhere("in.dxf");
    EXPECT_EQ(sequential.status, 0);
  }
}

// The last line of a file without a line end, as the workers' last chunk
// reads it: a value line, a code line, a short and a long one.
TEST_F(DxfParallel, ALastLineWithoutItsEndIsReadAsTheSequentialPassReadsIt) {
  const std::string body = GeneratedDrawing(44, 300, "\n");
  const std::string entities = body.substr(0, body.rfind("  0\nENDSEC"));
  const char* const endings[] = {
      "  0\nPOINT\n 10\n1\n 20\n2\n 30\n3",
      "  0\nPOINT\n 10\n1\r\n 20\r\n2\r\n 30\r\n-3.123456789012345",
      "  0\nPOINT\n 10\n1\n 20\n2\n 30",
      "  0\nLINE\n  8\n0",
      "  0\nENDSEC\n  0\nEOF",
      "  0\nENDSEC\r\n  0\r\nEOF\r",
  };
  for (const char* ending : endings) {
    SCOPED_TRACE(ending);
    WriteBytes("in.dxf", entities + ending);
    ExpectSameEverywhere("in.dxf");
  }
}

// The point chunks with the counting of a chunk written wrapped: once the
// first chunk is counted, the drawing is appended to.
struct GrowingChunks {
  const ChunkWork* points;
  std::string file;
  std::string appended;  // emptied once appended
};

void* BeginGrowing(void* context) {
  const ChunkWork& points = *static_cast<GrowingChunks*>(context)->points;
  return points.beginWorker(points.context);
}

void EndGrowing(void* context, void* worker) {
  const ChunkWork& points = *static_cast<GrowingChunks*>(context)->points;
  points.endWorker(points.context, worker);
}

bool TransformGrowing(void* context, void* worker, ChunkText& chunk) {
  const ChunkWork& points = *static_cast<GrowingChunks*>(context)->points;
  return points.transform(points.context, worker, chunk);
}

void AccountAndGrow(void* context, const ChunkText& chunk) {
  GrowingChunks& growing = *static_cast<GrowingChunks*>(context);
  growing.points->account(growing.points->context, chunk);
  if (growing.appended.empty()) return;
  std::ofstream(growing.file, std::ios::binary | std::ios::app) << growing.appended;
  growing.appended.clear();
}

// A drawing appended to while it is shared among threads: the pass reads on
// past the size it found at the start, to the real end of the file, and
// writes and counts what the sequential pass writes and counts for the whole.
TEST_F(DxfParallel, ADrawingAppendedToWhileItIsSharedComesOutAsTheWholeFromTheSequentialPass) {
  const std::string start = GeneratedDrawing(61, 1500, "\n");
  const std::string first = start.substr(0, start.rfind("  0\nENDSEC"));
  const std::string more = GeneratedDrawing(62, 1500, "\n");
  const std::string appended = more.substr(more.find("ENTITIES\n") + 9);
  WriteBytes("whole.dxf", first + appended);
  const Outcome whole = RunInChild(kSequential, "whole.dxf");
  ASSERT_EQ(whole.status, 0);
  for (const ParallelSettings& settings : {ParallelSettings{1, 2000, 0}, ParallelSettings{3, 700, 0}}) {
    SCOPED_TRACE(std::to_string(settings.workers) + " workers");
    WriteBytes("in.dxf", first);
    auto input = MakeChannel();
    auto output = MakeChannel();
    auto work = std::make_unique<DxfTransformRecords>();
    OpenForReading("in.dxf", *input);
    CreateForWriting("out.dxf", *output);
    std::string line;
    do {
      ++work->points.pairs.line;
    } while (CopyLine(*input, *output, line) != "ENTITIES");
    PointChunks points;
    PreparePointChunks(*model_, drawing_, work->points, points);
    GrowingChunks growing{&points.chunkWork, "in.dxf", appended};
    const ChunkWork chunks{&growing,         points.chunkWork.fitForCut, BeginGrowing, EndGrowing,
                           TransformGrowing, AccountAndGrow,             points.chunkWork.outGrowth, nullptr};
    const std::uint64_t shared = TransformEntitiesSharing(settings, chunks, *model_, drawing_, *input, *output, work->points);
    CloseTextFile(*input);
    CloseTextFile(*output);
    EXPECT_TRUE(growing.appended.empty()) << "the drawing grew after the first chunk";
    EXPECT_GT(shared, first.size()) << "the workers took chunks of what was appended";
    EXPECT_TRUE(ReadBytes("out.dxf") == whole.output);
    EXPECT_EQ(dxf_texts::JoinLines(DxfSummaryLines(*work), "\n"), whole.summary);
  }
}

// The table of recent points of a chunk of many 3-D points: kept while the
// points come again, left aside after the first 512 when they seldom do, and
// the texts the same either way, whatever comes after the first 512.
TEST_F(DxfParallel, ChunksOfManyPointsKeepOrLeaveTheirTableWithTheSameTexts) {
  std::mt19937_64 random(51);
  std::uniform_real_distribution<double> coordinate(-500.0, 500.0);
  const auto number = [&] {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", coordinate(random));
    return std::string(text);
  };
  std::vector<std::string> vertices;  // the corners of a small mesh
  for (int i = 0; i < 40; ++i) vertices.push_back(" 10\n" + number() + "\n 20\n" + number() + "\n 30\n" + number() + "\n");
  const auto distinct = [&] { return " 10\n" + number() + "\n 20\n" + number() + "\n 30\n" + number() + "\n"; };
  const auto again = [&] { return vertices[random() % vertices.size()]; };
  const auto drawing = [&](int points, const std::function<bool(int)>& repeated) {
    std::string bytes = "  0\nSECTION\n  2\nENTITIES\n";
    for (int i = 0; i < points; ++i) bytes += "  0\nPOINT\n  8\n0\n" + (repeated(i) ? again() : distinct());
    return bytes + "  0\nENDSEC\n  0\nEOF\n";
  };
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"all distinct", drawing(8000, [](int) { return false; })},
      {"all from a small mesh", drawing(8000, [](int) { return true; })},
      {"distinct first, then repeating", drawing(8000, [](int i) { return i >= 600; })},
      {"repeating first, then distinct", drawing(8000, [](int i) { return i < 600; })},
      {"one in seven repeating", drawing(8000, [](int i) { return i % 7 == 0; })},
      {"one in nine repeating", drawing(8000, [](int i) { return i % 9 == 0; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes("in.dxf", c.bytes);
    const Outcome sequential = RunInChild(kSequential, "in.dxf");
    EXPECT_EQ(sequential.status, 0);
    for (const std::size_t chunk : {std::size_t{64} << 10, std::size_t{1} << 20}) {
      for (const int workers : {1, 3}) {
        const Outcome shared = RunInChild(ParallelSettings{workers, chunk, 0}, "in.dxf");
        EXPECT_EQ(shared, sequential) << workers << " workers, chunks of " << chunk;
        EXPECT_GT(shared.shared, static_cast<long long>(c.bytes.size() / 2)) << "the workers took most of it";
      }
    }
  }
}

}  // namespace
