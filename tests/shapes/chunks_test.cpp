// The shapes pass as the pipeline's chunk work, against the sequential
// shapes pass, byte for byte and stop for stop: every fixture and generated
// drawings of every kind the pass converts, with chunks down to a few
// hundred bytes, so that the cuts fall right before and after POLYLINE and
// INSERT groups, and the stops deep in a file of many chunks.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "../support/chunk_runner.h"
#include "../support/drawing_test_support.h"

namespace {

using namespace drawing_test;
using chunk_runner::kSequential;
using chunk_runner::Outcome;

// Limits of a run, 0 for the program's own: what the references place (as
// --reference-limit gives it), the memory an entity is held in, and the
// address space the child may take beyond what it holds at the start.
struct Limits {
  long long references = 0;
  std::size_t entity = 0;
  std::size_t moreAddressSpace = 0;
};

class ShapeChunksTest : public TransformFixture {
 protected:
  ShapeChunksTest() : TransformFixture(Configuration{0.6L, 1.0L, 0.75L, 0.85L, 0.9L}) {}

  // The transformation with --shapes in a child process, which a stop ends as it ends the program.
  Outcome RunInChild(const ParallelSettings& settings, const std::string& inputName, const Limits& limits = {}) {
    return chunk_runner::RunInChild([&] {
      if (limits.moreAddressSpace > 0) chunk_runner::LimitAddressSpace(limits.moreAddressSpace);
      auto work = std::make_unique<DxfTransformRecords>();
      work->shapes.referenceLimit = limits.references;
      work->shapes.entityLimit = limits.entity;
      SetUpFloatingPoint();
      auto input = MakeChannel();
      auto output = MakeChannel();
      const std::uint64_t shared = TransformDxfFileWith(settings, DxfRule::Shapes, inputName, "out.dxf", *model_,
                                                        drawing_, *input, *output, *work);
      std::string summary;
      for (const std::string& line : DxfSummaryLines(*work)) summary += line + "\n";
      summary += "lines " + std::to_string(work->points.pairs.line) + "\n";
      return chunk_runner::ChildReport{summary, shared};
    });
  }

  // Every way of sharing the pass against the sequential one; the sequential
  // outcome, with the most the workers transformed in any of the ways.
  Outcome ExpectSameEverywhere(const std::string& inputName, const Limits& limits = {}) {
    std::vector<Outcome> shared;
    Outcome sequential = chunk_runner::ExpectSharedAsSequential(
        [&](const ParallelSettings& settings) { return RunInChild(settings, inputName, limits); },
        {std::size_t{200}, std::size_t{777}, std::size_t{4099}}, inputName, shared);
    long long mostShared = 0;
    for (const Outcome& o : shared) {
      if (o.shared > mostShared) mostShared = o.shared;
    }
    sequential.shared = mostShared;
    return sequential;
  }
};

// A drawing of the kinds the pass converts, each in a few forms: circles and
// arcs (some in tilted object coordinates), texts, bulged LWPOLYLINEs, 2-D
// POLYLINEs with their VERTEXes and SEQEND, INSERTs with ATTRIBs and SEQEND,
// 3-D polylines, LEADERs, entities in paper space, with a thickness and of
// kinds the view cannot draw; and runs of LINEs and 3DFACEs, whose chunks the point
// chunks take. Deterministic for each seed.
std::string ShapesDrawing(std::uint64_t seed, std::size_t groups) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> coordinate(-150.0, 150.0);
  std::string bytes;
  auto pair = [&](int code, const std::string& value) {
    char text[8];
    std::snprintf(text, sizeof text, "%3d", code);
    bytes += std::string(text) + "\r\n" + value + "\r\n";
  };
  auto number = [&] {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", coordinate(random));
    return std::string(text);
  };
  auto point = [&](int k) {
    pair(10 + k, number());
    pair(20 + k, number());
    pair(30 + k, number());
  };
  for (const char* text : {"SECTION", "HEADER"}) pair(text[0] == 'S' ? 0 : 2, text);
  // Extents to be measured as the pass writes the drawing.
  for (const char* variable : {"$EXTMIN", "$EXTMAX"}) {
    pair(9, variable);
    for (int code : {10, 20, 30}) pair(code, "0.0");
  }
  pair(0, "ENDSEC");
  pair(0, "SECTION");
  pair(2, "ENTITIES");
  for (std::size_t g = 0; g < groups; ++g) {
    switch (random() % 13) {
      case 0:
      case 1:
        pair(0, g % 2 == 0 ? "CIRCLE" : "ARC");
        pair(8, "0");
        point(0);
        pair(40, "2.5");
        if (g % 3 == 0) {
          pair(210, "0.3");
          pair(220, "-0.5");
          pair(230, "0.8");
        }
        if (g % 2 == 1) {
          pair(50, "10.0");
          pair(51, "250.0");
        }
        break;
      case 2:
        pair(0, "TEXT");
        pair(8, "0");
        point(0);
        pair(40, "1.5");
        pair(1, "Quota " + std::to_string(g));
        pair(50, "30.0");
        break;
      case 3:
        pair(0, "LWPOLYLINE");
        pair(8, "0");
        pair(90, "3");
        pair(70, "1");
        for (int v = 0; v < 3; ++v) {
          pair(10, number());
          pair(20, number());
          if (v != 1) pair(42, "0.4");
        }
        break;
      case 4:
        pair(0, "POLYLINE");
        pair(8, "0");
        pair(66, "1");
        pair(70, g % 5 == 0 ? "8" : "0");  // a 3-D polyline now and then
        for (int v = 0; v < 3; ++v) {
          pair(0, "VERTEX");
          pair(8, "0");
          point(0);
          if (v == 0) pair(42, "-0.7");
        }
        pair(0, "SEQEND");
        pair(8, "0");
        break;
      case 5:
        pair(0, "INSERT");
        pair(8, "0");
        pair(66, "1");
        pair(2, "BOLT");
        point(0);
        for (int a = 0; a < 2; ++a) {
          pair(0, "ATTRIB");
          pair(8, "0");
          point(0);
          pair(40, "1.0");
          pair(1, "valore " + std::to_string(a));
          pair(2, "TAG");
        }
        pair(0, "SEQEND");
        pair(8, "0");
        break;
      case 6:
        pair(0, random() % 2 == 0 ? "CIRCLE" : "LINE");
        pair(8, "0");
        pair(67, "1");  // paper space: copied as it is
        point(0);
        pair(40, "1.0");
        break;
      case 7:
        pair(0, "LINE");
        pair(8, "0");
        pair(39, "2.0");  // a thickness the sheet does not draw
        point(0);
        point(1);
        break;
      case 8:
        if (g % 3 == 0) {  // a LEADER with its arrowhead, or now and then without
          pair(0, "LEADER");
          pair(8, "0");
          if (g % 2 == 0) pair(71, "0");
          point(0);
          point(0);
          break;
        }
        pair(0, g % 2 == 0 ? "3DSOLID" : "HATCH");
        pair(8, "0");
        point(0);
        break;
      case 9:
        // An ellipse, a spline, an MTEXT, an image.
        pair(0, "ELLIPSE");
        pair(8, "0");
        point(0);
        pair(11, "4.0"), pair(21, "-1.5"), pair(31, "0.0");
        pair(40, "0.4"), pair(41, "0.5"), pair(42, "4.0");
        pair(0, "SPLINE");
        pair(8, "0");
        pair(70, "8"), pair(71, "3"), pair(72, "8"), pair(73, "4");
        for (const char* knot : {"0", "0", "0", "0", "1", "1", "1", "1"}) pair(40, knot);
        for (int k = 0; k < 4; ++k) point(0);
        pair(0, "MTEXT");
        pair(8, "0");
        point(0);
        pair(40, "2.0"), pair(11, "1.0"), pair(21, "0.0"), pair(31, "0.0"), pair(1, "Nota");
        pair(0, "IMAGE");
        pair(8, "0");
        point(0);
        pair(11, "0.1"), pair(21, "0.0"), pair(31, "0.0"), pair(12, "0.0"), pair(22, "0.1"), pair(32, "0.0");
        pair(13, "64"), pair(23, "32");
        break;
      case 10:
        // A hatch bounded by a polyline path with a bulge and by an edge path of a line and an arc.
        pair(0, "HATCH");
        pair(8, "0");
        pair(10, "0.0"), pair(20, "0.0"), pair(30, number());
        pair(2, "SOLID"), pair(70, "1"), pair(71, "0"), pair(91, "2");
        pair(92, "3"), pair(72, "1"), pair(73, "1"), pair(93, "3");
        for (int v = 0; v < 3; ++v) {
          pair(10, number()), pair(20, number());
          pair(42, v == 0 ? "0.5" : "0.0");
        }
        pair(97, "0");
        pair(92, "1"), pair(93, "2");
        pair(72, "1"), pair(10, "0.0"), pair(20, "0.0"), pair(11, "20.0"), pair(21, "0.0");
        pair(72, "2"), pair(10, "10.0"), pair(20, "0.0"), pair(40, "10.0"), pair(50, "0.0"), pair(51, "180.0"),
            pair(73, "1");
        pair(97, "0");
        pair(75, "1"), pair(76, "1"), pair(98, "1");
        pair(10, number()), pair(20, number());
        break;
      default:
        for (int e = 0; e < 40; ++e) {
          pair(0, e % 2 == 0 ? "LINE" : "3DFACE");
          pair(8, "0");
          for (int k = 0; k < (e % 2 == 0 ? 2 : 4); ++k) point(k);
          // Now and then a 2-D point, and a group the point rule copies with seven decimals.
          if (e % 7 == 3) pair(16, number()), pair(26, number());
          if (e % 11 == 5) pair(18, number() + "7"), pair(28, number() + "3"), pair(38, number() + "1");
        }
        break;
    }
  }
  pair(0, "ENDSEC");
  pair(0, "SECTION");
  pair(2, "OBJECTS");
  pair(0, "CIRCLE");  // after the entities section: copied
  pair(10, "1.0");
  pair(20, "2.0");
  pair(0, "ENDSEC");
  pair(0, "EOF");
  return bytes;
}

TEST_F(ShapeChunksTest, EveryFixtureComesOutAsFromTheSequentialPass) {
  const std::vector<std::string> fixtures = FixtureDrawings();
  for (const std::string& path : fixtures) {
    SCOPED_TRACE(path);
    // The same bytes because the workers drew them, not because the sequential
    // pass did it all: a drawing whose entities fill several of the smallest
    // chunks (200 bytes) has chunks of its own before the end of the section;
    // but the blocks drawings of ezdxf, whose values of 17 digits and
    // exponents the workers' quick conversions leave to the sequential pass.
    const long long shared = ExpectSameEverywhere(path).shared;
    const bool quickValues = path.find("ezdxf_blocks_r") == std::string::npos;
    if (EntitiesSectionBytes(ReadBytes(path)) > 1000 && quickValues) {
      EXPECT_GT(shared, 0);
    }
  }
  EXPECT_FALSE(fixtures.empty());
}

TEST_F(ShapeChunksTest, GeneratedDrawingsComeOutAsFromTheSequentialPass) {
  for (const std::uint64_t seed : {1, 2, 3}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string bytes = ShapesDrawing(seed, 400);
    WriteBytes("in.dxf", bytes);
    const Outcome sequential = ExpectSameEverywhere("in.dxf");
    EXPECT_EQ(sequential.status, 0);
    EXPECT_GT(sequential.shared, static_cast<long long>(bytes.size() / 2)) << "the workers took most of it";
    EXPECT_NE(sequential.summary.find("CIRCLE"), std::string::npos) << sequential.summary;
  }
}

// A block of many circles and lines, and many INSERTs of it: each chunk of
// them is drawn as many times its bytes, beyond the room its text starts
// with, and the workers take it all the same.
std::string InsertsDrawing(int blockEntities, int inserts) {
  std::string bytes;
  auto pair = [&](int code, const std::string& value) {
    char text[8];
    std::snprintf(text, sizeof text, "%3d", code);
    bytes += std::string(text) + "\r\n" + value + "\r\n";
  };
  auto point = [&](int k, double x, double y, double z) {
    pair(10 + k, std::to_string(x));
    pair(20 + k, std::to_string(y));
    pair(30 + k, std::to_string(z));
  };
  pair(0, "SECTION");
  pair(2, "BLOCKS");
  pair(0, "BLOCK");
  pair(8, "0");
  pair(2, "RING");
  pair(70, "0");
  point(0, 0, 0, 0);
  pair(3, "RING");
  for (int e = 0; e < blockEntities; ++e) {
    const double a = 6.283185307179586 * e / blockEntities;
    pair(0, e % 2 == 0 ? "CIRCLE" : "LINE");
    pair(8, "0");
    point(0, 3 * std::cos(a), 3 * std::sin(a), 0.1 * e);
    if (e % 2 == 0) {
      pair(40, "0.4");
    } else {
      point(1, 4 * std::cos(a), 4 * std::sin(a), 1);
    }
  }
  pair(0, "ENDBLK");
  pair(8, "0");
  pair(0, "ENDSEC");
  pair(0, "SECTION");
  pair(2, "ENTITIES");
  for (int i = 0; i < inserts; ++i) {
    pair(0, "INSERT");
    pair(8, "PARTS");
    pair(2, "RING");
    point(0, 10.0 * (i % 17), 7.0 * (i / 17), 0.5 * (i % 5));
    pair(41, i % 3 == 0 ? "2.0" : "1.0");
    pair(50, std::to_string(13 * i % 360));
  }
  pair(0, "ENDSEC");
  pair(0, "EOF");
  return bytes;
}

TEST_F(ShapeChunksTest, ChunksOfInsertsDrawnManyTimesTheirBytesAreTheWorkersToo) {
  const std::string bytes = InsertsDrawing(40, 300);
  WriteBytes("in.dxf", bytes);
  const Outcome sequential = ExpectSameEverywhere("in.dxf");
  EXPECT_EQ(sequential.status, 0) << sequential;
  const long long entities = static_cast<long long>(bytes.rfind("  0\r\nENDSEC") - bytes.find("  0\r\nINSERT"));
  EXPECT_GT(static_cast<long long>(sequential.output.size()), 20 * entities)
      << "the inserts draw many times their bytes";
  // All but the last chunk, which holds the end of the section.
  EXPECT_GT(sequential.shared, entities - 1000) << "the workers took the chunks of inserts";
}

// The limit of what the references place, reached in the middle of a
// drawing of many chunks: the workers draw the references before it, the
// chunk that would pass it (or one that passes it on its own) and those
// after it are the sequential pass's, which writes the references that no
// longer fit by the point rule; the same bytes and the same count either way.
TEST_F(ShapeChunksTest, TheLimitOfWhatReferencesPlaceIsReachedAsInTheSequentialPass) {
  const std::string bytes = InsertsDrawing(40, 300);  // each INSERT places 41
  WriteBytes("in.dxf", bytes);
  for (const long long limit : {100LL, 6000LL}) {
    SCOPED_TRACE(limit);
    const Outcome sequential = ExpectSameEverywhere("in.dxf", {.references = limit});
    EXPECT_EQ(sequential.status, 0) << sequential;
    const long long drawn = limit / 41;
    EXPECT_NE(sequential.summary.find(std::to_string(300 - drawn) + " INSERT o DIMENSION oltre il limite"),
              std::string::npos)
        << sequential.summary;
    if (limit == 6000) {
      EXPECT_GT(sequential.shared, 0) << "the workers took the chunks before the limit";
    }
  }
}

// Short of address space, as under ulimit -v: the workers share what the
// limit holds, give up a chunk whose memory the system refuses, and never
// stop the run; the shared pass ends as the sequential one ends under the
// same limit, stops at most once, and is not slowed down by the limit.
TEST_F(ShapeChunksTest, ShortOfAddressSpaceTheSharedPassEndsAsTheSequentialOneAndAsQuickly) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers reserve more address space than any limit here";
#endif
  WriteBytes("in.dxf", ShapesDrawing(5, 6000));
  const ParallelSettings shared{7, 16384, 0};
  const auto timed = [&](std::size_t more, double& seconds) {
    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = RunInChild(shared, "in.dxf", {.moreAddressSpace = more});
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return outcome;
  };
  double unlimited = 0;
  EXPECT_EQ(timed(0, unlimited).status, 0);
  for (const std::size_t more : {std::size_t{4} << 20, std::size_t{12} << 20, std::size_t{24} << 20,
                                 std::size_t{48} << 20, std::size_t{100} << 20}) {
    SCOPED_TRACE(std::to_string(more >> 20) + " MB more address space");
    const Outcome sequential = RunInChild(kSequential, "in.dxf", {.moreAddressSpace = more});
    double seconds = 0;
    const Outcome outcome = timed(more, seconds);
    std::size_t stops = 0;
    for (std::size_t at = outcome.console.find("Runtime error"); at != std::string::npos;
         at = outcome.console.find("Runtime error", at + 1)) {
      ++stops;
    }
    EXPECT_LE(stops, 1u) << outcome.console;
    if (sequential.status == 0) {
      EXPECT_EQ(outcome, sequential);
    }
    EXPECT_LT(seconds, 4 * unlimited + 0.25) << "against " << unlimited << " s without a limit";
  }
}

// Entities too large to hold among many small ones: a worker leaves the
// chunk of one to the sequential pass, which streams it by the point rule;
// the same bytes and summary either way. Past 8 KB one LWPOLYLINE put in
// late is too large; past 3 KB, some of every kind of group and entity.
TEST_F(ShapeChunksTest, EntitiesTooLargeToHoldAreTheSequentialPasssOwn) {
  const std::string whole = ShapesDrawing(13, 300);
  const std::size_t late = whole.find("  0\r\nLINE\r\n", whole.size() / 2);
  ASSERT_NE(late, std::string::npos);
  std::string large = "  0\r\nLWPOLYLINE\r\n  8\r\n0\r\n 90\r\n300\r\n";
  for (int i = 0; i < 300; ++i) large += " 10\r\n" + std::to_string(i) + ".25\r\n 20\r\n" + std::to_string(i % 9) + ".5\r\n";
  WriteBytes("in.dxf", whole.substr(0, late) + large + whole.substr(late));
  const Outcome sequential = ExpectSameEverywhere("in.dxf", {.entity = 8000});
  EXPECT_EQ(sequential.status, 0) << sequential;
  EXPECT_NE(sequential.summary.find("1 oggetto oltre il limite"), std::string::npos) << sequential.summary;
  EXPECT_GT(sequential.shared, static_cast<long long>(late / 2)) << "the workers took the chunks before it";
  const Outcome many = ExpectSameEverywhere("in.dxf", {.entity = 3000});
  EXPECT_EQ(many.status, 0) << many;
  EXPECT_NE(many.summary.find("oggetti oltre il limite"), std::string::npos) << many.summary;
  // Every fixture with entities held within a few KB: an entity is as large
  // in every pass, whatever room the entities before it left, and one of a
  // kind the point rule draws anyway is told as that kind is.
  for (const std::string& path : FixtureDrawings()) {
    for (const std::size_t limit : {std::size_t{900}, std::size_t{1545}, std::size_t{2300}}) {
      ExpectSameEverywhere(path, {.entity = limit});
    }
  }
}

// Whatever the workers leave to the sequential pass, deep inside a file of
// many chunks: the same lines before it, the same stop, the same status.
TEST_F(ShapeChunksTest, EveryStopAndEveryOddLineIsTheSequentialPasssOwn) {
  struct Case {
    const char* name;
    std::string inserted;  // entities put between two groups late in the drawing
    int status;
  };
  const Case cases[] = {
      // A value a conversion cannot read leaves its entity to the point rule; a point's, the point rule's own, stops.
      {"a radius that is no number", "  0\r\nCIRCLE\r\n 10\r\n1\r\n 20\r\n2\r\n 40\r\nr1\r\n", 0},
      {"a bulge that is no number", "  0\r\nLWPOLYLINE\r\n 10\r\n1\r\n 20\r\n2\r\n 42\r\n-\r\n 10\r\n3\r\n 20\r\n4\r\n",
       0},
      {"a radius beyond the range", "  0\r\nCIRCLE\r\n 10\r\n1\r\n 20\r\n2\r\n 40\r\n1e4933\r\n", 0},
      {"a centre that is no number", "  0\r\nCIRCLE\r\n 10\r\nx1\r\n 20\r\n2\r\n 40\r\n1\r\n", 106},
      {"an infinite centre, an invalid operation", "  0\r\nCIRCLE\r\n 10\r\n1e6000\r\n 20\r\n2\r\n 40\r\n1\r\n", 207},
      {"a centre too large to square", "  0\r\nARC\r\n 10\r\n1e4000\r\n 20\r\n2\r\n 40\r\n1\r\n 50\r\n0\r\n 51\r\n9\r\n",
       205},
      {"a radius of many digits", "  0\r\nCIRCLE\r\n 10\r\n1\r\n 20\r\n2\r\n 40\r\n1.0000000000000000000000001\r\n", 0},
      {"a lone CR in a text", "  0\r\nTEXT\r\n 10\r\n1\r\n 20\r\n2\r\n 40\r\n1\r\n  1\r\nA\rB\r\n", 0},
      {"a byte 26", "  0\r\nTEXT\r\n 10\r\n1\r\n 20\r\n2\r\n 40\r\n1\r\n  1\r\nA\x1a\r\n", 0},
      {"a VERTEX without its POLYLINE", "  0\r\nVERTEX\r\n 10\r\n1\r\n 20\r\n2\r\n  0\r\nSEQEND\r\n", 0},
      {"a long text", "  0\r\nTEXT\r\n 10\r\n1\r\n 20\r\n2\r\n 40\r\n1\r\n  1\r\n" + std::string(70000, 'x') + "\r\n",
       0},
      {"an odd line: the rest read out of step", "  0\r\nCIRCLE\r\n  8\r\n", 0},
  };
  const std::string whole = ShapesDrawing(11, 300);
  const std::size_t late = whole.find("  0\r\nLINE\r\n", whole.size() * 3 / 4);
  ASSERT_NE(late, std::string::npos);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes("in.dxf", whole.substr(0, late) + c.inserted + whole.substr(late));
    const Outcome sequential = ExpectSameEverywhere("in.dxf");
    EXPECT_EQ(sequential.status, c.status) << sequential;
    if (c.status == 0) {
      EXPECT_GT(sequential.shared, static_cast<long long>(late / 2)) << "the workers took the chunks before it";
    }
  }
}

// A drawing cut short inside an entity, a POLYLINE group or an INSERT's
// attributes, and one whose entities section is never closed: the file's
// last chunk, and whatever the cut leaves open, are the sequential pass's.
TEST_F(ShapeChunksTest, TheEndOfTheFileInsideAGroupIsTheSequentialPasssOwn) {
  const std::string whole = ShapesDrawing(21, 200);
  const std::string entities = whole.substr(0, whole.rfind("  0\r\nENDSEC\r\n  0\r\nSECTION"));
  const std::string cases[] = {
      entities + "  0\r\nPOLYLINE\r\n 66\r\n1\r\n  0\r\nVERTEX\r\n 10\r\n1\r\n 20\r\n2\r\n",
      entities + "  0\r\nINSERT\r\n 66\r\n1\r\n  2\r\nBOLT\r\n 10\r\n1\r\n 20\r\n2\r\n  0\r\nATTRIB\r\n 10\r\n1\r\n",
      entities + "  0\r\nCIRCLE\r\n 10\r\n1\r\n 20\r\n2\r\n 40\r\n",
      entities,
  };
  for (const std::string& bytes : cases) {
    WriteBytes("in.dxf", bytes);
    EXPECT_EQ(ExpectSameEverywhere("in.dxf").status, 0);
  }
}

// Small drawings shared in chunks of a few dozen bytes: one without an
// ENTITIES line, whose copy reads it to its end before the pass begins, one
// whose section starts with pairs before its first 0 pair, and entities
// sections of a line or two.
TEST_F(ShapeChunksTest, SmallDrawingsComeOutAsFromTheSequentialPass) {
  const std::string cases[] = {
      "  0\nSECTION\n  2\nBLOCKS\n 10\n1\n 20\n2\n 30\n3\n  0\nEOF\n",
      "  0\nSECTION\n  2\nENTITIES\n",
      // Pairs before the first 0 pair, which the pass copies: no point of them moves.
      "  0\nSECTION\n  2\nENTITIES\n  9\n$X\n 10\n1\n 20\n2\n 30\n3\n  0\nLINE\n 10\n1\n 20\n2\n 30\n3\n",
      "  0\nSECTION\n  2\nENTITIES\n  0\nCIRCLE\n 10\n1\n 20\n2\n 40\n3\n  0\nCIRCLE\n 10\n1\n 20\n2\n 40\n3\n",
      "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n 10\n1\n 20\n2\n  0\nLINE\n 10\n1\n 20\n2\n  0\nENDSEC\n 10\n1\n",
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes);
    WriteBytes("in.dxf", bytes);
    const Outcome sequential = RunInChild(kSequential, "in.dxf");
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{40}, std::size_t{89}}) {
      EXPECT_EQ(RunInChild(ParallelSettings{2, chunk, 0}, "in.dxf"), sequential) << "chunks of " << chunk;
    }
  }
}

}  // namespace
