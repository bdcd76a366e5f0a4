// Drawings that would take --shapes beyond its bounds, as a user meets them:
// a few kilobytes of blocks that would place 10^15 entities, an array of a
// million copies of a hundred lines, and entities too large to hold. Each
// ends normally and quickly, tells what it could not draw, writes an output
// of the size of its input, and stays within 64 MB, on one core and on
// every core.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "program_runner.h"

namespace {

const std::string kDimetric = "131.41\n97.18\n1\n0.5\n1\nN\n";
constexpr long kMostKilobytes = 64 * 1024;

// The pairs of a drawing, CR LF after each line.
struct Pairs {
  std::string bytes;
  Pairs& operator()(int code, const std::string& value) {
    const std::string digits = std::to_string(code);
    bytes += std::string(digits.size() < 3 ? 3 - digits.size() : 0, ' ') + digits + "\r\n" + value + "\r\n";
    return *this;
  }
  Pairs& Point(int k, double x, double y, double z) {
    return (*this)(10 + k, std::to_string(x))(20 + k, std::to_string(y))(30 + k, std::to_string(z));
  }
};

// A drawing of blocks and entities, with LINEs enough before the entities
// (padding bytes of them) that the pass is shared among threads.
std::string Document(const std::string& blocks, const std::string& entities, std::size_t padding) {
  Pairs d;
  d(0, "SECTION")(2, "BLOCKS");
  d.bytes += blocks;
  d(0, "ENDSEC")(0, "SECTION")(2, "ENTITIES");
  for (int i = 0; d.bytes.size() < padding; ++i) d(0, "LINE")(8, "0").Point(0, i % 97, i % 89, 1).Point(1, 2, 3, i % 83);
  d.bytes += entities;
  d(0, "ENDSEC")(0, "EOF");
  return d.bytes;
}

// levels blocks, each inserting the one below fan times; the model space inserts the top one.
std::string FanOut(int levels, int fan) {
  Pairs b;
  b(0, "BLOCK")(8, "0")(2, "L0")(70, "0").Point(0, 0, 0, 0);
  b(0, "LINE")(8, "0").Point(0, 0, 0, 0).Point(1, 1, 1, 1);
  b(0, "ENDBLK")(8, "0");
  for (int l = 1; l < levels; ++l) {
    b(0, "BLOCK")(8, "0")(2, "L" + std::to_string(l))(70, "0").Point(0, 0, 0, 0);
    for (int i = 0; i < fan; ++i) b(0, "INSERT")(8, "0")(2, "L" + std::to_string(l - 1)).Point(0, i, 0, 0);
    b(0, "ENDBLK")(8, "0");
  }
  Pairs e;
  e(0, "INSERT")(8, "0")(2, "L" + std::to_string(levels - 1)).Point(0, 0, 0, 0);
  return Document(b.bytes, e.bytes, 0);
}

// blocks blocks, each inserting every one of them (itself too) once.
std::string EveryOneInsertingEveryOne(int blocks) {
  Pairs b;
  for (int l = 0; l < blocks; ++l) {
    b(0, "BLOCK")(8, "0")(2, "C" + std::to_string(l))(70, "0").Point(0, 0, 0, 0);
    b(0, "LINE")(8, "0").Point(0, 0, 0, 0).Point(1, l, 1, 1);
    for (int i = 0; i < blocks; ++i) b(0, "INSERT")(8, "0")(2, "C" + std::to_string(i)).Point(0, i, l, 0);
    b(0, "ENDBLK")(8, "0");
  }
  Pairs e;
  e(0, "INSERT")(8, "0")(2, "C0").Point(0, 0, 0, 0);
  return Document(b.bytes, e.bytes, 0);
}

std::string ArrayOfLines(int columns, int rows, int lines) {
  Pairs b;
  b(0, "BLOCK")(8, "0")(2, "B")(70, "0").Point(0, 0, 0, 0);
  for (int i = 0; i < lines; ++i) b(0, "LINE")(8, "0").Point(0, i, 0, 0).Point(1, i, 1, 0);
  b(0, "ENDBLK")(8, "0");
  Pairs e;
  e(0, "INSERT")(8, "0")(2, "B").Point(0, 0, 0, 0)(70, std::to_string(columns))(71, std::to_string(rows))(44, "200")(45, "2");
  return Document(b.bytes, e.bytes, 0);
}

// One large entity between two circles, after 4.5 MB of LINEs.
std::string Large(const std::function<void(Pairs&)>& entity) {
  Pairs e;
  e(0, "CIRCLE")(8, "0").Point(0, 1, 2, 3)(40, "1");
  entity(e);
  e(0, "CIRCLE")(8, "0").Point(0, 4, 5, 6)(40, "2");
  return Document("", e.bytes, 4500000);
}

struct BoundCase {
  const char* name;
  std::function<std::string()> drawing;
  std::vector<std::string> arguments;
  const char* warning;  // a piece of the summary's line
};

const BoundCase kCases[] = {
    {"fifteen levels of ten inserts", [] { return FanOut(15, 10); }, {"--shapes"},
     "1 INSERT o DIMENSION oltre il limite di 10000000 oggetti disegnati dai blocchi"},
    {"twenty blocks each inserting all twenty", [] { return EveryOneInsertingEveryOne(20); }, {"--shapes"},
     "1 INSERT o DIMENSION oltre il limite di 10000000 oggetti"},
    {"a MINSERT of 1000 x 1000 copies of 100 lines", [] { return ArrayOfLines(1000, 1000, 100); }, {"--shapes"},
     "1 INSERT o DIMENSION oltre il limite di 10000000 oggetti"},
    {"five levels of ten inserts past a limit of 1000", [] { return FanOut(5, 10); },
     {"--shapes", "--reference-limit=1000"}, "1 INSERT o DIMENSION oltre il limite di 1000 oggetti"},
    {"an LWPOLYLINE of 200 000 vertices",
     [] {
       return Large([](Pairs& e) {
         e(0, "LWPOLYLINE")(8, "0")(90, "200000")(70, "0");
         for (int i = 0; i < 200000; ++i) e(10, std::to_string(i * 0.001))(20, std::to_string(i % 7 * 0.5));
       });
     },
     {"--shapes"}, "1 oggetto oltre il limite di 16 MB"},
    {"a HATCH of 60 000 edges",
     [] {
       return Large([](Pairs& e) {
         e(0, "HATCH")(8, "0").Point(0, 0, 0, 0)(2, "SOLID")(70, "1")(71, "0")(91, "1")(92, "1")(93, "60000");
         for (int i = 0; i < 60000; ++i) e(72, "1").Point(0, i * 0.001, 0.5, 0)(11, std::to_string(i * 0.001))(21, "1");
         e(97, "0")(75, "1")(76, "1")(98, "0");
       });
     },
     {"--shapes"}, "1 oggetto oltre il limite di 16 MB"},
    {"a 2-D POLYLINE of 60 000 vertices",
     [] {
       return Large([](Pairs& e) {
         e(0, "POLYLINE")(8, "0")(66, "1").Point(0, 0, 0, 0)(70, "0");
         for (int i = 0; i < 60000; ++i) e(0, "VERTEX")(8, "0").Point(0, i * 0.001, i % 7 * 0.5, 0);
         e(0, "SEQEND")(8, "0");
       });
     },
     {"--shapes"}, "1 oggetto oltre il limite di 16 MB"},
    {"a SPLINE of 100 000 control points",
     [] {
       return Large([](Pairs& e) {
         e(0, "SPLINE")(8, "0")(70, "8")(71, "3")(72, "100004")(73, "100000");
         for (int i = 0; i < 100004; ++i) e(40, std::to_string(std::min(std::max(i - 3, 0), 99997)));
         for (int i = 0; i < 100000; ++i) e.Point(0, i * 0.01, i % 5 * 0.3, 0);
       });
     },
     {"--shapes"}, "1 oggetto oltre il limite di 16 MB"},
    {"a TEXT of 20 MB",
     [] {
       return Large([](Pairs& e) { e(0, "TEXT")(8, "0").Point(0, 1, 1, 0)(40, "1")(1, std::string(20 << 20, 'x')); });
     },
     {"--shapes"}, "1 oggetto oltre il limite di 16 MB"},
};

class ShapesBounds : public testing::TestWithParam<BoundCase> {};

TEST_P(ShapesBounds, EndsNormallyToldWithAnOutputOfItsSizeWithinTheMemoryBound) {
  const BoundCase& c = GetParam();
  const std::string folder = MakeScratchFolder();
  const std::string input = c.drawing();
  WriteFileBytes(folder + "/in.dxf", input);
  for (const int cores : {1, 0}) {
    SCOPED_TRACE(cores == 1 ? "one core" : "every core");
    RunOptions options;
    options.arguments = c.arguments;
    options.cores = cores;
    options.timeoutSeconds = 60;
    const ProgramRun run = RunProgram(folder, kDimetric + "in.dxf\nout.dxf\n", options);
    ASSERT_EQ(run.status, 0) << run.output << run.errors;
    EXPECT_NE(run.errors.find(c.warning), std::string::npos) << run.errors;
    const std::uintmax_t written = std::filesystem::file_size(folder + "/out.dxf");
    EXPECT_LT(written, 2 * input.size() + 65536);
    EXPECT_GT(run.peakKilobytes, 0);
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizers' shadow and redzones are no memory of the program's
    EXPECT_LT(run.peakKilobytes, kMostKilobytes);
#endif
  }
  std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Drawings, ShapesBounds, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<BoundCase>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c != '\0'; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

// A drawing of shapes (circles, texts, bulged polylines and references) of
// about 5 MB, on 8 cores under limits of address space at which the
// sequential pass ends normally: the workers never stop the run, the run
// ends as on one core, with its output and its summary, and a stop, where
// there is one, is told once.
TEST(ShapesUnderALimitOfMemory, TheSharedPassEndsAsOnOneCoreAndStopsAtMostOnce) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers reserve more address space than any limit here";
#endif
  Pairs b;
  b(0, "BLOCK")(8, "0")(2, "BOLT")(70, "0").Point(0, 0, 0, 0);
  b(0, "CIRCLE")(8, "0").Point(0, 0, 0, 0)(40, "0.5");
  b(0, "ARC")(8, "0").Point(0, 0, 0, 0)(40, "0.8")(50, "10")(51, "200");
  b(0, "ENDBLK")(8, "0");
  Pairs e;
  for (int i = 0; e.bytes.size() < 5000000; ++i) {
    const double x = i % 300, y = i / 300;
    e(0, "CIRCLE")(8, "0").Point(0, x, y, i % 7)(40, "0.4");
    e(0, "TEXT")(8, "0").Point(0, x, y, 1)(40, "0.2")(1, "T" + std::to_string(i));
    e(0, "LWPOLYLINE")(8, "0")(90, "3")(70, "1")(10, std::to_string(x))(20, std::to_string(y))(42, "0.3");
    e(10, std::to_string(x + 1))(20, std::to_string(y))(10, std::to_string(x))(20, std::to_string(y + 1));
    e(0, "INSERT")(8, "0")(2, "BOLT").Point(0, x, y, 2)(50, std::to_string(i % 360));
  }
  const std::string folder = MakeScratchFolder();
  WriteFileBytes(folder + "/in.dxf", Document(b.bytes, e.bytes, 0));
  for (const long limit : {24L << 20, 28L << 20, 32L << 20, 48L << 20}) {
    SCOPED_TRACE(std::to_string(limit >> 20) + " MB of address space");
    RunOptions options;
    options.arguments = {"--shapes"};
    options.memoryLimitBytes = limit;
    options.cores = 1;
    const ProgramRun one = RunProgram(folder, kDimetric + "in.dxf\none.dxf\n", options);
    ASSERT_EQ(one.status, 0) << one.output << one.errors;
    options.cores = 8;
    const ProgramRun many = RunProgram(folder, kDimetric + "in.dxf\nmany.dxf\n", options);
    std::size_t stops = 0;
    for (std::size_t at = many.output.find("Runtime error"); at != std::string::npos;
         at = many.output.find("Runtime error", at + 1)) {
      ++stops;
    }
    EXPECT_LE(stops, 1u) << many.output;
    EXPECT_EQ(many.status, 0) << many.output << many.errors;
    EXPECT_EQ(many.errors, one.errors);
    EXPECT_TRUE(ReadFileBytes(folder + "/many.dxf") == ReadFileBytes(folder + "/one.dxf"));
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
