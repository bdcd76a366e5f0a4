// TransformDxfFile on arbitrary bytes as the input file, with one fitted
// configuration of an oblique picture built once as a run builds it, against
// a model of the transformation's rules written over lists of lines: the same
// bytes on disk, the same stop (or none) and the same counts in the summary.
// A stop is an expected end for some inputs: a value line of a point without
// a number (106) or a floating-point fault of the projection of huge or
// infinite coordinates (200, 205, 207). Any other stop, a crash or undefined
// behaviour is a fault. Every line of the output ends with CR LF and holds no
// CR of its own. The pairs shared among worker threads give the same output,
// the same stop and the same summary. Drawn as shapes, the same input ends
// as the point rule may end, with whole lines, and shared among worker
// threads as it ends sequentially.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "../tests/support/dxf_rules_model.h"
#include "console/run.h"
#include "fuzz_support.h"

namespace {

// The run state lives at a fixed address, like the program's.
RunState gRun;
std::string gInputPath, gOutputPath;
long gStopCounts[256];
long gRuns;

std::string gFolder;

// At the end: the stops seen, and the working folder removed.
void ReportStopsAndClearUp() {
  std::fprintf(stderr, "transformations: %ld; stops by error number:", gRuns);
  for (int i = 0; i < 256; ++i) {
    if (gStopCounts[i] > 0) std::fprintf(stderr, " %d: %ld", i, gStopCounts[i]);
  }
  std::fprintf(stderr, "\n");
  for (const char* name : {"/in.dxf", "/out.dxf", "/clinaxis.dxf"}) unlink((gFolder + name).c_str());
  rmdir(gFolder.c_str());
}

void WriteWhole(const std::string& path, const std::uint8_t* data, std::size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) fuzz::Fail("open the input file");
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written <= 0) fuzz::Fail("write the input file");
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  close(fd);
}

// The bytes of a file, into one buffer kept from run to run.
const std::string& ReadWhole(const std::string& path) {
  static std::string bytes;
  bytes.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  struct stat status {};
  if (fstat(fd, &status) == 0) bytes.resize(static_cast<std::size_t>(status.st_size));
  std::size_t have = 0;
  ssize_t got;
  while (have < bytes.size() && (got = read(fd, bytes.data() + have, bytes.size() - have)) > 0) {
    have += static_cast<std::size_t>(got);
  }
  bytes.resize(have);
  close(fd);
  return bytes;
}

// Transforms the input file: 0, or the error number of the stop it ended in.
int TransformOrStop(const ParallelSettings& settings) {
  fuzz::gStopNumber = 0;
  if (sigsetjmp(fuzz::gStopJump, 1) != 0) {
    fuzz::EnterProgramEnvironment();
    // The stop leaves the channels open, as the program would at its end.
    if (gRun.reportFile.kind != ChannelKind::Closed) CloseTextFile(gRun.reportFile);
    if (gRun.transformedFile.kind != ChannelKind::Closed) CloseTextFile(gRun.transformedFile);
    return fuzz::gStopNumber;
  }
  TransformDxfFileWith(settings, gInputPath, gOutputPath, gRun.model, gRun.drawing, gRun.reportFile, gRun.transformedFile,
                   gRun.transformation);
  return 0;
}

// Draws the input file as shapes, shared as the settings say: 0, or the error number of the stop it ended in.
int TransformShapesOrStop(const ParallelSettings& settings) {
  fuzz::gStopNumber = 0;
  if (sigsetjmp(fuzz::gStopJump, 1) != 0) {
    fuzz::EnterProgramEnvironment();
    if (gRun.reportFile.kind != ChannelKind::Closed) CloseTextFile(gRun.reportFile);
    if (gRun.transformedFile.kind != ChannelKind::Closed) CloseTextFile(gRun.transformedFile);
    return fuzz::gStopNumber;
  }
  TransformDxfFileWith(settings, DxfRule::Shapes, gInputPath, gOutputPath, gRun.model, gRun.drawing, gRun.reportFile,
                       gRun.transformedFile, gRun.transformation);
  return 0;
}

// Every line of the output ends with CR LF and holds no CR or LF of its own.
void CheckWholeLines(const std::string& output) {
  std::size_t at = 0;
  while (at < output.size()) {
    const std::size_t cr = output.find('\r', at);
    FUZZ_CHECK(cr != std::string::npos && cr + 1 < output.size() && output[cr + 1] == '\n');
    FUZZ_CHECK(output.find('\n', at) == cr + 1);
    at = cr + 2;
  }
}

// Every count and flag of two summaries the same.
bool SameSummary(const PointSummary& a, const ShapeSummary& as, const PointSummary& b, const ShapeSummary& bs) {
  return a.points3D == b.points3D && a.points2D == b.points2D && a.inserts == b.inserts &&
         a.unscaledEntities == b.unscaledEntities && a.noEntitiesLine == b.noEntitiesLine &&
         a.endedInsidePoint == b.endedInsidePoint && a.binary == b.binary &&
         std::equal(std::begin(as.converted), std::end(as.converted), std::begin(bs.converted)) &&
         std::equal(std::begin(as.warnings), std::end(as.warnings), std::begin(bs.warnings));
}

// What the rules write for the input: kept outside the jump, so that a stop
// of the conversion or of the kernel leaves what was written before it.
std::string gModelOutput;

int TransformByRulesOrStop(const std::string& bytes) {
  gModelOutput.clear();
  fuzz::gStopNumber = 0;
  if (sigsetjmp(fuzz::gStopJump, 1) != 0) {
    fuzz::EnterProgramEnvironment();
    return fuzz::gStopNumber;
  }
  return dxf_model::TransformByRules(bytes, gRun.model, gRun.drawing, gModelOutput);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::RedirectStandardOutput();
  // A memory file system where there is one: the input is written anew for every run.
  gFolder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  gFolder += "/clinaxis-fuzz-dxf-XXXXXX";
  if (mkdtemp(gFolder.data()) == nullptr || chdir(gFolder.c_str()) != 0) fuzz::Fail("working folder");
  gInputPath = gFolder + "/in.dxf";
  gOutputPath = gFolder + "/out.dxf";

  // The fit of an oblique picture (135 and 90 degrees, lengths 1, 1, 0.5,
  // approximate angles 40, 50, 30, 60), its sheet matrix and construction
  // plane, as the run makes them.
  fuzz::EnterProgramEnvironment();
  gRun.angleZY = 135.0L * kDegreesToRadians;
  gRun.angleZX = 90.0L * kDegreesToRadians;
  gRun.LX = 1.0L;
  gRun.LY = 1.0L;
  gRun.LZ = 0.5L;
  Real* p = gRun.model.parameters.value;
  p[1] = 40.0L;
  p[2] = 50.0L;
  p[3] = 30.0L;
  p[4] = 60.0L;
  SetUpModel(gRun.angleZY, gRun.angleZX, gRun.LX, gRun.LY, gRun.LZ, p, gRun.model);
  CoordinateSearch(100, gRun.model, gRun.tally);
  for (int i = 1; i <= 4; ++i) p[i] = NormaliseAngle(p[i]);
  BuildSheetMatrix(gRun.model, gRun.drawing);
  WriteConstructionDrawing(gRun.model, gRun.drawing, gRun.constructionFile);
  fuzz::LeaveProgramEnvironment();
  std::atexit(ReportStopsAndClearUp);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  WriteWhole(gInputPath, data, size);
  ++gRuns;
  fuzz::EnterProgramEnvironment();
  const int stop = TransformOrStop(ParallelSettings{0, 0, 0});
  fuzz::LeaveProgramEnvironment();
  ++gStopCounts[stop & 0xFF];

  if (stop != 0) {
    FUZZ_CHECK(stop == 106 || stop == 200 || stop == 205 || stop == 207);
    FUZZ_CHECK(fuzz::TakeStandardOutput() == fuzz::StopLine(stop));
  }
  FUZZ_CHECK(gRun.reportFile.kind == ChannelKind::Closed && gRun.transformedFile.kind == ChannelKind::Closed);

  // The output so far: the model's to the byte, and whole lines, each ended by
  // CR LF, with no CR or LF inside.
  const std::string& output = ReadWhole(gOutputPath);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  fuzz::EnterProgramEnvironment();
  const int modelStop = TransformByRulesOrStop(bytes);
  fuzz::LeaveProgramEnvironment();
  if (modelStop == 106) FUZZ_CHECK(fuzz::TakeStandardOutput().empty());  // the model stops without the stop line
  if (modelStop != 106 && modelStop != 0) FUZZ_CHECK(fuzz::TakeStandardOutput() == fuzz::StopLine(modelStop));
  FUZZ_CHECK(stop == modelStop);
  FUZZ_CHECK(output == gModelOutput);
  if (stop == 0) {
    const dxf_model::PairsReading reading = dxf_model::ReadPairs(dxf_model::LinesAsRead(bytes));
    const PointSummary& summary = gRun.transformation.points.summary;
    long long threeD = 0;
    for (const dxf_model::PointRead& point : reading.points) threeD += point.threeD ? 1 : 0;
    FUZZ_CHECK(summary.points3D == threeD);
    FUZZ_CHECK(summary.points2D == static_cast<long long>(reading.points.size()) - threeD);
    FUZZ_CHECK(summary.endedInsidePoint == reading.endedInsidePoint);
    FUZZ_CHECK(summary.noEntitiesLine == (reading.entitiesLine == dxf_model::kNone));
    FUZZ_CHECK(summary.inserts == reading.inserts);
    FUZZ_CHECK(summary.unscaledEntities == reading.unscaled);
  }

  CheckWholeLines(output);

  // The pairs shared among two workers, in chunks of a few dozen to a few
  // hundred bytes: the same output, stop and summary, byte for byte.
  static std::string sequential;
  sequential = output;
  const PointSummary summary = gRun.transformation.points.summary;
  fuzz::EnterProgramEnvironment();
  const int sharedStop = TransformOrStop(ParallelSettings{2, 40 + size % 467, 0});
  fuzz::LeaveProgramEnvironment();
  FUZZ_CHECK(sharedStop == stop);
  if (stop != 0) FUZZ_CHECK(fuzz::TakeStandardOutput() == fuzz::StopLine(stop));
  FUZZ_CHECK(gRun.reportFile.kind == ChannelKind::Closed && gRun.transformedFile.kind == ChannelKind::Closed);
  FUZZ_CHECK(ReadWhole(gOutputPath) == sequential);
  if (stop == 0) {
    const PointSummary& shared = gRun.transformation.points.summary;
    FUZZ_CHECK(shared.points3D == summary.points3D && shared.points2D == summary.points2D);
    FUZZ_CHECK(shared.inserts == summary.inserts && shared.unscaledEntities == summary.unscaledEntities);
    FUZZ_CHECK(shared.endedInsidePoint == summary.endedInsidePoint && shared.noEntitiesLine == summary.noEntitiesLine);
  }

  // The same input drawn as shapes: it ends as the point rule may end, with
  // whole lines, and the input stays as it was. For some inputs an entity is
  // held within a few hundred bytes, and the references place a few hundred
  // entities at the most, so that the streams of entities too large to hold
  // and the references past the limit are met too.
  gRun.transformation.shapes.entityLimit = size % 2 == 0 ? 0 : 200 + size % 1500;
  gRun.transformation.shapes.referenceLimit = size % 3 == 0 ? 1 + static_cast<long long>(size % 500) : 0;
  fuzz::EnterProgramEnvironment();
  const int shapesStop = TransformShapesOrStop(ParallelSettings{0, 0, 0});
  fuzz::LeaveProgramEnvironment();
  FUZZ_CHECK(shapesStop == 0 || shapesStop == 106 || shapesStop == 200 || shapesStop == 205 || shapesStop == 207);
  if (shapesStop != 0) FUZZ_CHECK(fuzz::TakeStandardOutput() == fuzz::StopLine(shapesStop));
  FUZZ_CHECK(gRun.reportFile.kind == ChannelKind::Closed && gRun.transformedFile.kind == ChannelKind::Closed);
  static std::string shapesSequential;
  shapesSequential = ReadWhole(gOutputPath);
  CheckWholeLines(shapesSequential);
  FUZZ_CHECK(ReadWhole(gInputPath) == bytes);

  // The shapes shared among two workers, in chunks of a few dozen to a few
  // hundred bytes: the same output, stop, summary and line count.
  const PointSummary shapesSummary = gRun.transformation.points.summary;
  const ShapeSummary shapesOwnSummary = gRun.transformation.shapes.summary;
  const long long shapesLines = gRun.transformation.points.pairs.line;
  fuzz::EnterProgramEnvironment();
  const int sharedShapesStop = TransformShapesOrStop(ParallelSettings{2, 40 + size % 389, 0});
  fuzz::LeaveProgramEnvironment();
  FUZZ_CHECK(sharedShapesStop == shapesStop);
  if (shapesStop != 0) FUZZ_CHECK(fuzz::TakeStandardOutput() == fuzz::StopLine(shapesStop));
  FUZZ_CHECK(gRun.reportFile.kind == ChannelKind::Closed && gRun.transformedFile.kind == ChannelKind::Closed);
  FUZZ_CHECK(ReadWhole(gOutputPath) == shapesSequential);
  if (shapesStop == 0) {
    const PointSummary& shared = gRun.transformation.points.summary;
    FUZZ_CHECK(SameSummary(shared, gRun.transformation.shapes.summary, shapesSummary, shapesOwnSummary));
    FUZZ_CHECK(gRun.transformation.points.pairs.line == shapesLines);
  }
  return 0;
}
