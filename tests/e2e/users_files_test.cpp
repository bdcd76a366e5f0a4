// No file of the user's is lost: a write that fails on a full disk
// replaces no older file, and a signal in the last moment of a close leaves
// the old file or the new one, and nothing beside it.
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
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

const std::string kIsometric = "120\n120\n1\n1\n1\nN\n";
const std::string kDrawing = EntitiesDrawing(PointEntity("1", "2", "3"));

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
