// The channels' buffers: console output written out at every line end at a
// terminal, in blocks elsewhere and before every read of the console, and a
// reader gone as an error instead of a signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "text/channel.h"
#include "text/file.h"
#include "text/fixed.h"
#include "text/number.h"
#include "text_test_support.h"

namespace {

TEST(ConsoleOutputDeathTest, WrittenOutAtEveryLineEndAtATerminal) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string terminal = ptsname(master);
  EXPECT_EXIT(
      {
        const int fd = open(terminal.c_str(), O_RDWR | O_NOCTTY);
        termios mode{};
        if (fd < 0 || tcgetattr(fd, &mode) != 0) _exit(125);
        cfmakeraw(&mode);
        if (tcsetattr(fd, TCSANOW, &mode) != 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(125);
        static Console console;
        static TextChannel transformed;
        OpenConsole(console);
        WriteText(console.output, "Inserire ");
        FlushOutput(console.output);
        WriteText(console.output, "120");
        EndLine(console.output);
        CreateForWriting("", transformed);
        WriteFixed(transformed, -0.5656854L, 7, 6);
        EndLine(transformed);
        CloseTextFile(transformed);  // closes no descriptor: standard output still works
        WriteText(console.output, "end");
        EndLine(console.output);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  std::string shown;
  char bytes[256];
  ssize_t got;
  while ((got = read(master, bytes, sizeof bytes)) > 0) shown.append(bytes, static_cast<std::size_t>(got));
  close(master);
  EXPECT_EQ(shown, "Inserire 120\r\n-0.565685\r\nend\r\n");
}

// Standard output to a file (or a pipe) goes in blocks: what is held is
// written out before the console's input is read, and lines written after
// that stay held until the next write-out, here never.
TEST(ConsoleOutputDeathTest, WrittenInBlocksElsewhereAndBeforeEveryRead) {
  const std::string folder = ScratchFolder();
  const std::string stdoutPath = folder + "/stdout";
  const std::string stdinPath = folder + "/stdin";
  std::ofstream(stdinPath, std::ios::binary) << "120\n";
  EXPECT_EXIT(
      {
        SendStandardOutputTo(stdoutPath);
        const int in = open(stdinPath.c_str(), O_RDONLY);
        if (in < 0 || dup2(in, STDIN_FILENO) < 0) _exit(125);
        static Console console;
        OpenConsole(console);
        WriteText(console.output, "Software Clinaxis");
        EndLine(console.output);
        WriteText(console.output, "Inserire ");
        const Real angle = ReadNumber(console.input);
        WriteFixed(console.output, angle, 12, 3);
        EndLine(console.output);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(FileBytes(stdoutPath), "Software Clinaxis\r\nInserire ");
  unlink(stdoutPath.c_str());
  unlink(stdinPath.c_str());
  rmdir(folder.c_str());
}

TEST(ConsoleOutputDeathTest, ReaderGoneIsErrorNotSignal) {
  EXPECT_EXIT(
      {
        int ends[2];
        if (pipe(ends) != 0) _exit(125);
        close(ends[0]);
        dup2(ends[1], STDOUT_FILENO);
        static Console console;
        OpenConsole(console);
        WriteText(console.output, "Software Clinaxis");
        EndLine(console.output);
        FlushOutput(console.output);
        _exit(0);
      },
      ::testing::ExitedWithCode(32), "");
}

}  // namespace
