// Files as channels: written, closed and read back, long names, a file
// replacing another at its close, and the stops of the system's refusals.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "text/channel.h"
#include "text/file.h"
#include "text/fixed.h"
#include "text/line.h"
#include "text/number.h"
#include "text/stop.h"
#include "text_test_support.h"

namespace {

// --- Files ---

TEST(TextFile, WriteCloseReadBack) {
  OutputFile file;
  CreateForWriting(file.path, *file.channel);
  WriteText(*file.channel, " 10");
  EndLine(*file.channel);
  WriteFixed(*file.channel, 1.5L, 16, 11);
  EndLine(*file.channel);
  WriteInteger(*file.channel, 62, 6);
  WriteText(*file.channel, "");
  EndLine(*file.channel);
  // More than one buffer: the file is written out in blocks.
  const std::string big(kChannelBufferSize * 2 + 123, 'x');
  WriteText(*file.channel, big);
  EndLine(*file.channel);
  CloseTextFile(*file.channel);
  EXPECT_EQ(file.channel->kind, ChannelKind::Closed);
  EXPECT_EQ(FileBytes(file.path), " 10\r\n   1.50000000000\r\n    62\r\n" + big + "\r\n");

  // Created anew: the old text is gone.
  CreateForWriting(file.path, *file.channel);
  WriteText(*file.channel, "new");
  CloseTextFile(*file.channel);
  EXPECT_EQ(FileBytes(file.path), "new");

  OpenForReading(file.path, *file.channel);
  std::string line;
  ReadWholeLine(*file.channel, line);
  EXPECT_EQ(line, "new");
  EXPECT_TRUE(AtEndOfFile(*file.channel));
  CloseTextFile(*file.channel);
}

TEST(TextFile, NameLongerThan259Characters) {
  const std::string folder = ScratchFolder();
  std::string path = folder;
  std::string nested[3];
  for (std::string& part : nested) {
    path += "/" + std::string(120, 'd');
    part = path;
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  }
  path += "/drawing.dxf";
  ASSERT_GT(path.size(), 259u);
  auto channel = std::make_unique<TextChannel>();
  CreateForWriting(path, *channel);
  WriteText(*channel, "0");
  EndLine(*channel);
  CloseTextFile(*channel);
  OpenForReading(path, *channel);
  std::string line;
  ReadWholeLine(*channel, line);
  CloseTextFile(*channel);
  EXPECT_EQ(line, "0");
  unlink(path.c_str());
  for (int i = 2; i >= 0; --i) rmdir(nested[i].c_str());
  rmdir(folder.c_str());
}

// A file made to replace a name: the name shows the old file until the close,
// then the new one whole, and nothing else is left in the folder.
TEST(TextFile, ReplacingFileTakesItsNameAtTheClose) {
  const std::string folder = ScratchFolder();
  const std::string path = folder + "/clinaxis.dxf";
  {
    std::ofstream(path, std::ios::binary) << "old";
  }
  auto channel = std::make_unique<TextChannel>();
  CreateReplacing(path, *channel);
  const std::string big(kChannelBufferSize + 10, 'n');  // a buffer of it is already in the new file
  WriteText(*channel, big);
  EXPECT_EQ(FileBytes(path), "old");
  CloseTextFile(*channel);
  EXPECT_EQ(FileBytes(path), big);
  unlink(path.c_str());
  EXPECT_EQ(rmdir(folder.c_str()), 0) << "a file is left in the folder";
}

// A name to write where it leads: the new file is made beside the file the
// name leads to, with its mode, and takes its place whole at the close; until
// then the name shows the older file. A symbolic link stays a link.
TEST(TextFile, OutputReplacingWritesBesideWhereTheNameLeads) {
  struct Case {
    const char* what;
    const char* older;  // what the name leads to first, or nullptr
    mode_t mode;
    bool link;          // the name is a symbolic link to a file in another folder
  };
  const Case cases[] = {
      {"no file yet", nullptr, 0, false},
      {"an older file", "old", 0640, false},
      {"a symbolic link to an older file", "old", 0600, true},
  };
  for (const Case& c : cases) {
    const std::string folder = ScratchFolder();
    const std::string other = ScratchFolder();
    const std::string name = folder + "/out.dxf";
    const std::string receiving = c.link ? other + "/drawing.dxf" : name;
    if (c.older != nullptr) {
      std::ofstream(receiving, std::ios::binary) << c.older;
      ASSERT_EQ(chmod(receiving.c_str(), c.mode), 0);
    }
    if (c.link) {
      ASSERT_EQ(symlink(receiving.c_str(), name.c_str()), 0);
    }
    auto channel = std::make_unique<TextChannel>();
    CreateOutputReplacing(name, *channel);
    WriteText(*channel, std::string(kChannelBufferSize + 10, 'n'));  // a buffer of it is in the new file already
    EXPECT_EQ(FileBytes(name), c.older != nullptr ? c.older : "") << c.what;
    CloseTextFile(*channel);
    EXPECT_EQ(FileBytes(receiving), std::string(kChannelBufferSize + 10, 'n')) << c.what;
    struct stat status {};
    ASSERT_EQ(lstat(name.c_str(), &status), 0) << c.what;
    EXPECT_EQ(S_ISLNK(status.st_mode), c.link) << c.what;
    ASSERT_EQ(stat(receiving.c_str(), &status), 0) << c.what;
    if (c.older != nullptr) {
      EXPECT_EQ(status.st_mode & 07777, c.mode) << c.what;
    }
    unlink(name.c_str());
    unlink(receiving.c_str());
    EXPECT_EQ(rmdir(folder.c_str()), 0) << c.what << ": a file is left beside the name";
    EXPECT_EQ(rmdir(other.c_str()), 0) << c.what << ": a file is left beside the file the link leads to";
  }
}

// A stop while a replacing file is open: what was written takes the name,
// unless the failure is the file's own write; then the older file keeps its
// name and bytes. Either way nothing else is left beside it.
TEST(TextFileDeathTest, ReplacingFileAtAStop) {
  struct Case {
    const char* what;
    void (*writeAndStop)(TextChannel& channel);
    int number;
    const char* named;  // what the name holds afterwards
  };
  const Case cases[] = {
      {"a stop of another cause",
       [](TextChannel& c) {
         WriteText(c, "written");
         EndLine(c);
         RunTimeStop(106);
       },
       106, "written\r\n"},
      {"its own write fails as a buffer is written out",
       [](TextChannel& c) {
         const rlimit limit{4096, 4096};
         setrlimit(RLIMIT_FSIZE, &limit);
         WriteText(c, std::string(kChannelBufferSize + 1, 'n'));
       },
       27, "old"},
      {"its own write fails at the close",
       [](TextChannel& c) {
         const rlimit limit{4096, 4096};
         setrlimit(RLIMIT_FSIZE, &limit);
         WriteText(c, std::string(8192, 'n'));
         CloseTextFile(c);
       },
       27, "old"},
  };
  const std::string console = ScratchFolder();
  const std::string stdoutPath = console + "/stdout";
  for (const Case& c : cases) {
    const std::string folder = ScratchFolder();
    const std::string name = folder + "/clinaxis.txt";
    std::ofstream(name, std::ios::binary) << "old";
    EXPECT_EXIT(
        {
          SendStandardOutputTo(stdoutPath);
          static TextChannel channel;
          CreateReplacing(name, channel);
          c.writeAndStop(channel);
          _exit(0);
        },
        ::testing::ExitedWithCode(c.number), "")
        << c.what;
    EXPECT_EQ(FileBytes(name), c.named) << c.what;
    unlink(name.c_str());
    EXPECT_EQ(rmdir(folder.c_str()), 0) << c.what << ": a file is left beside the name";
  }
  unlink(stdoutPath.c_str());
  rmdir(console.c_str());
}

// Standard error closed at start: a file opened afterwards does not take its
// number, so that what is meant for the console never lands in the file.
TEST(TextFileDeathTest, ClosedStandardErrorIsNoFilesNumber) {
  const std::string folder = ScratchFolder();
  const std::string path = folder + "/clinaxis.txt";
  EXPECT_EXIT(
      {
        close(STDERR_FILENO);
        static Console console;
        OpenConsole(console);
        static TextChannel file;
        CreateForWriting(path, file);
        WriteDiagnostic("meant for the console");
        CloseTextFile(file);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(FileBytes(path), "");
  unlink(path.c_str());
  rmdir(folder.c_str());
}

// Each failing file operation stops with errno's number and its stop line.
TEST(TextFileDeathTest, FailuresStopWithTheSystemErrorNumber) {
  const std::string folder = ScratchFolder();
  const std::string stdoutPath = folder + "/stdout";
  struct Case {
    const char* what;
    void (*operation)(const std::string& folder, TextChannel& channel);
    int number;
    const char* shown;
  };
  const Case cases[] = {
      {"missing file", [](const std::string& f, TextChannel& c) { OpenForReading(f + "/none.dxf", c); }, 2, "  2"},
      {"folder read",
       [](const std::string& f, TextChannel& c) {
         OpenForReading(f, c);
         ReadFirstChar(c);
       },
       21, " 21"},
      {"folder that does not exist",
       [](const std::string& f, TextChannel& c) { CreateForWriting(f + "/no/x.txt", c); }, 2, "  2"},
      {"full device",
       [](const std::string&, TextChannel& c) {
         CreateForWriting("/dev/full", c);
         WriteText(c, "0");
         EndLine(c);
         CloseTextFile(c);
       },
       28, " 28"},
      {"folder as a name to replace", [](const std::string& f, TextChannel& c) { CreateReplacing(f, c); }, 21, " 21"},
      {"replacing in a folder that does not exist",
       [](const std::string& f, TextChannel& c) { CreateReplacing(f + "/no/clinaxis.txt", c); }, 2, "  2"},
      {"closed channel", [](const std::string&, TextChannel& c) { WriteText(c, "x"); }, 9, "  9"},
      {"output channel read", [](const std::string&, TextChannel& c) {
         CreateForWriting("", c);
         ReadNumber(c);
       }, 9, "  9"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          SendStandardOutputTo(stdoutPath);
          static TextChannel channel;
          c.operation(folder, channel);
          _exit(0);
        },
        ::testing::ExitedWithCode(c.number), "")
        << c.what;
    EXPECT_EQ(FileBytes(stdoutPath), StopLine(c.shown)) << c.what;
  }
  unlink(stdoutPath.c_str());
  rmdir(folder.c_str());
}

}  // namespace
