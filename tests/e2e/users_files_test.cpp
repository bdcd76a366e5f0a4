// No file of the user's is lost: a file of the user's at one of the fixed
// names is kept beside it, and a drawing of that name is read from there; a
// write that fails on a full disk replaces no older file; and a signal in
// the last moment of a close leaves the old file or the new one, and nothing
// beside it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

const std::string kIsometric = "120\n120\n1\n1\n1\nN\n";
const std::string kDrawing = EntitiesDrawing(PointEntity("1", "2", "3"));

std::string KeptNotice(const std::string& name, const std::string& kept) {
  return "Il file \"" + name + "\" non e' stato scritto da questo programma: resta com'era, col nome \"" + kept +
         "\".\r\n";
}

// The files a run writes alone in a folder of its own, by name.
struct PlainRun {
  std::string report, construction, transformed;
};

const PlainRun& Plain() {
  static const PlainRun plain = [] {
    const std::string folder = MakeScratchFolder();
    WriteFileBytes(folder + "/in.dxf", kDrawing);
    EXPECT_EQ(RunProgram(folder, kIsometric + "in.dxf\nout.dxf\n").status, 0);
    PlainRun files{ReadFileBytes(folder + "/clinaxis.txt"), ReadFileBytes(folder + "/clinaxis.dxf"),
                   ReadFileBytes(folder + "/out.dxf")};
    std::filesystem::remove_all(folder);
    return files;
  }();
  return plain;
}

// --- Files at the fixed names ---

struct FixedNameCase {
  std::string name;
  std::function<std::string(const std::string& folder)> prepare;  // writes the files, gives the answers
  int status;
  std::vector<std::string> names;                    // the folder afterwards
  std::vector<std::pair<std::string, std::string>> bytes;  // files and what they must hold
  std::string errors;                                // standard error, whole; or what it must hold, for a stop
};

void PrintTo(const FixedNameCase& c, std::ostream* os) { *os << c.name; }

std::vector<FixedNameCase> FixedNameCases() {
  const std::string notes = "le mie note\n";
  const std::string stoppedConstruction = "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n";
  return {
      {"UsersFilesAreKept",
       [=](const std::string& folder) {
         WriteFileBytes(folder + "/clinaxis.txt", notes);
         WriteFileBytes(folder + "/clinaxis.dxf", kDrawing);
         return kIsometric + "\n";
       },
       0,
       {"clinaxis.dxf", "clinaxis.dxf.orig", "clinaxis.txt", "clinaxis.txt.orig"},
       {{"clinaxis.txt", Plain().report},
        {"clinaxis.dxf", Plain().construction},
        {"clinaxis.txt.orig", notes},
        {"clinaxis.dxf.orig", kDrawing}},
       KeptNotice("clinaxis.txt", "clinaxis.txt.orig") + KeptNotice("clinaxis.dxf", "clinaxis.dxf.orig")},
      // The files of an earlier run, of another picture, are the program's own.
      {"AnEarlierRunsFilesAreReplaced",
       [](const std::string& folder) {
         EXPECT_EQ(RunProgram(folder, "130\n110\n1\n0.8\n1\nN\n\n").status, 0);
         return kIsometric + "\n";
       },
       0,
       {"clinaxis.dxf", "clinaxis.txt"},
       {{"clinaxis.txt", Plain().report}, {"clinaxis.dxf", Plain().construction}},
       ""},
      // An empty report, and a construction stopped after its first lines, hold nothing to keep.
      {"EmptyAndStoppedFilesAreReplaced",
       [=](const std::string& folder) {
         WriteFileBytes(folder + "/clinaxis.txt", "");
         WriteFileBytes(folder + "/clinaxis.dxf", stoppedConstruction);
         return kIsometric + "\n";
       },
       0,
       {"clinaxis.dxf", "clinaxis.txt"},
       {{"clinaxis.txt", Plain().report}, {"clinaxis.dxf", Plain().construction}},
       ""},
      {"KeptUnderTheFirstFreeName",
       [=](const std::string& folder) {
         WriteFileBytes(folder + "/clinaxis.txt", notes);
         WriteFileBytes(folder + "/clinaxis.txt.orig", "kept before\n");
         return kIsometric + "\n";
       },
       0,
       {"clinaxis.dxf", "clinaxis.txt", "clinaxis.txt.orig", "clinaxis.txt.orig.2"},
       {{"clinaxis.txt", Plain().report}, {"clinaxis.txt.orig", "kept before\n"}, {"clinaxis.txt.orig.2", notes}},
       KeptNotice("clinaxis.txt", "clinaxis.txt.orig.2")},
      // No free name: the run stops at the report's close, the user's file as it was.
      {"NoFreeNameStopsTheRun",
       [=](const std::string& folder) {
         WriteFileBytes(folder + "/clinaxis.txt", notes);
         WriteFileBytes(folder + "/clinaxis.txt.orig", "");
         for (int n = 2; n <= 1000; ++n) WriteFileBytes(folder + "/clinaxis.txt.orig." + std::to_string(n), "");
         return kIsometric + "\n";
       },
       17,
       {},
       {{"clinaxis.txt", notes}},
       "Impossibile conservare il file \"clinaxis.txt\": il file esiste gia'."},
      // The user's drawing named clinaxis.dxf is transformed from where it is kept.
      {"DrawingNamedLikeTheConstruction",
       [](const std::string& folder) {
         WriteFileBytes(folder + "/clinaxis.dxf", kDrawing);
         return kIsometric + "clinaxis.dxf\nout.dxf\n";
       },
       0,
       {"clinaxis.dxf", "clinaxis.dxf.orig", "clinaxis.txt", "out.dxf"},
       {{"out.dxf", Plain().transformed}, {"clinaxis.dxf.orig", kDrawing}, {"clinaxis.dxf", Plain().construction}},
       KeptNotice("clinaxis.dxf", "clinaxis.dxf.orig") +
           "Si trasforma il disegno che si chiamava \"clinaxis.dxf\", ora \"clinaxis.dxf.orig\".\r\n"
           "Punti trasformati: 1 (3-D: 1, 2-D: 0)\r\n"},
      // With no drawing of the user's there, the names lead to the program's own files: refused.
      {"ConstructionAsTheDrawing", [](const std::string&) { return kIsometric + "clinaxis.dxf\nout.dxf\n"; }, 22,
       {"clinaxis.dxf", "clinaxis.txt"},
       {{"clinaxis.dxf", Plain().construction}},
       "Il file da trasformare, \"clinaxis.dxf\", e' il disegno della costruzione appena scritto dal programma."},
      {"ReportAsTheDrawing", [](const std::string&) { return kIsometric + "./clinaxis.txt\nout.dxf\n"; }, 22,
       {"clinaxis.dxf", "clinaxis.txt"},
       {{"clinaxis.txt", Plain().report}},
       "Il file da trasformare, \"./clinaxis.txt\", e' il resoconto appena scritto dal programma."},
  };
}

class FixedNameTest : public ::testing::TestWithParam<FixedNameCase> {};

TEST_P(FixedNameTest, TheUsersFileIsNeverLost) {
  const FixedNameCase& c = GetParam();
  const std::string folder = MakeScratchFolder();
  const std::string input = c.prepare(folder);
  const ProgramRun run = RunProgram(folder, input);
  ASSERT_EQ(run.status, c.status) << run.errors;
  if (c.status == 0) {
    EXPECT_EQ(run.errors, c.errors);
  } else {
    EXPECT_NE(run.errors.find(c.errors), std::string::npos) << run.errors;
  }
  if (!c.names.empty()) {
    EXPECT_EQ(FolderNames(folder), c.names);
  }
  for (const std::string& name : FolderNames(folder)) {
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name << " is left behind";
  }
  for (const auto& [name, bytes] : c.bytes) EXPECT_TRUE(ReadFileBytes(folder + "/" + name) == bytes) << name;
  std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Table, FixedNameTest, ::testing::ValuesIn(FixedNameCases()),
                         [](const ::testing::TestParamInfo<FixedNameCase>& info) { return info.param.name; });

// --- A full disk ---

struct FullDiskCase {
  const char* name;
  const char* failing;  // the file whose write meets the full disk; an older one of its name is there
  int freePages;        // pages left free on the disk when the run starts
};

void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.name; }

class FullDiskTest : public ::testing::TestWithParam<FullDiskCase> {};

// The run works in a small tmpfs filled up to a few pages: the report finds
// none left, or the drawing finds fewer than it needs after the report and
// the construction. The stop says what failed; the older file keeps its name
// and its bytes, and no new file is left.
TEST_P(FullDiskTest, TheOlderFileStays) {
  const FullDiskCase& c = GetParam();
  const std::string console = MakeScratchFolder();
  const std::string disk = MakeScratchFolder();
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here (" << std::strerror(errno) << "); the file size limit stands in";
  }
  const std::string older = "the " + std::string(c.failing) + " of an earlier run\r\n";
  WriteFileBytes(disk + "/" + c.failing, older);
  std::vector<std::string> comments;
  for (int i = 0; i < 2000; ++i) comments.insert(comments.end(), {"999", "una riga di commento"});
  WriteFileBytes(disk + "/in.dxf", EntitiesDrawing(comments));  // 50 KB to transform
  {
    const long page = sysconf(_SC_PAGESIZE);
    const std::string filler = disk + "/filler";
    FILE* file = std::fopen(filler.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    const std::string block(static_cast<std::size_t>(page), 'f');
    while (std::fwrite(block.data(), 1, block.size(), file) == block.size() && std::fflush(file) == 0) {
    }
    std::fclose(file);
    ASSERT_EQ(truncate(filler.c_str(), std::filesystem::file_size(filler) / page * page - c.freePages * page), 0);
  }

  RunOptions options;
  options.consoleFolder = console;
  const ProgramRun run = RunProgram(disk, kIsometric + "in.dxf\nout.dxf\n", options);

  EXPECT_EQ(run.status, 28) << run.errors;
  EXPECT_NE(run.errors.find("Impossibile scrivere il file \"" + std::string(c.failing) + "\": spazio esaurito sul disco."),
            std::string::npos)
      << run.errors;
  EXPECT_EQ(ReadFileBytes(disk + "/" + c.failing), older);
  for (const std::string& name : FolderNames(disk)) {
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name << " is left behind";
  }
  umount2(disk.c_str(), MNT_DETACH);
  std::filesystem::remove_all(disk);
  std::filesystem::remove_all(console);
}

INSTANTIATE_TEST_SUITE_P(Table, FullDiskTest,
                         ::testing::Values(FullDiskCase{"Report", "clinaxis.txt", 0},
                                           FullDiskCase{"Drawing", "out.dxf", 3}),
                         [](const ::testing::TestParamInfo<FullDiskCase>& info) { return std::string(info.param.name); });

// --- A signal in the last moment of a close ---

class SignalAtTheRenameTest : public ::testing::TestWithParam<const char*> {};

// SIGTERM comes just before the new file's rename, when its channel has left
// the table of open outputs: it waits until the new file has its name, then
// ends the run. The name holds the new file whole, and no new file is left.
TEST_P(SignalAtTheRenameTest, TheNewFileHasItsName) {
  const std::string name = GetParam();
  const std::string folder = MakeScratchFolder();
  WriteFileBytes(folder + "/in.dxf", kDrawing);
  WriteFileBytes(folder + "/out.dxf", "the drawing of an earlier run\r\n");
  RunOptions options;
  const char* sanitizers = std::getenv("ASAN_OPTIONS");
  options.environment = {"LD_PRELOAD=" CLINAXIS_SIGNAL_AT_RENAME, "SIGNAL_AT_RENAME_OF=" + name,
                         // The sanitizers' library, when there is one, then loads after it.
                         std::string("ASAN_OPTIONS=verify_asan_link_order=0") +
                             (sanitizers != nullptr ? std::string(":") + sanitizers : "")};
  const ProgramRun run = RunProgram(folder, kIsometric + "in.dxf\nout.dxf\n", options);

  EXPECT_EQ(run.status, 128 + SIGTERM) << run.errors;
  const std::string expected = name == "clinaxis.txt"   ? Plain().report
                               : name == "clinaxis.dxf" ? Plain().construction
                                                        : Plain().transformed;
  EXPECT_TRUE(ReadFileBytes(folder + "/" + name) == expected) << name << " is not the new file whole";
  for (const std::string& left : FolderNames(folder)) {
    EXPECT_EQ(left.find(".tmp"), std::string::npos) << left << " is left behind";
  }
  std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Files, SignalAtTheRenameTest, ::testing::Values("clinaxis.txt", "clinaxis.dxf", "out.dxf"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           name[name.find('.')] = '_';
                           return name;
                         });

}  // namespace
