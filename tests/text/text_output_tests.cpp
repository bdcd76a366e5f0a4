// Writing: the fixed-point and integer texts, files, the failure stop and the
// floating-point traps.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

#include "text/text.h"

namespace {

std::string ScratchFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/clinaxis-console-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  return pattern;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string StopLine(const char* number) { return std::string("Runtime error ") + number + " at 00000000\r\n"; }

// Inside a death statement: standard output of the child goes to path.
void SendStandardOutputTo(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(125);
  close(fd);
}

std::string Fixed(Real value, int width, int decimals) {
  char text[kFixedTextCapacity];
  return std::string(text, FormatFixed(value, width, decimals, text));
}

// --- WriteFixed and WriteInteger ---

struct FixedCase {
  Real value;
  int width, decimals;
  const char* text;
};

TEST(FormatFixed, DigitProcedure) {
  const Real twoTo120 = std::ldexp(1.0L, 120);
  const FixedCase cases[] = {
      {45.0L, 12, 3, "      45.000"},
      {1.5L, 16, 11, "   1.50000000000"},
      {-0.04L, 6, 1, "  -0.0"},  // negative, every digit 0: the sign stays
      {0.25L, 6, 1, "   0.3"},   // exactly half-way: up
      {9.96L, 0, 1, "10.0"},     // the carry reaches the integer part
      {0.05L, 0, 1, "0.1"},
      {-0.05L, 0, 1, "-0.1"},
      {0.999996L, 0, 5, "1.00000"},
      {5e-7L, 0, 6, "0.000001"},
      {-0.0004L, 0, 3, "-0.000"},
      {0.0L, 6, 2, "  0.00"},
      {-0.0L, 6, 2, "  0.00"},  // -0 is not below 0
      {2.5L, 0, 0, "3"},        // no point with 0 decimals
      {123.456L, 3, 0, "123"},
      {12345.678L, 4, 2, "12345.68"},             // wider than the field: whole
      {-999.999L, 16, 11, "-999.99900000000"},    // fills the field exactly
      {10000.0L, 16, 11, "10000.00000000000"},    // one wider than the field
      {123456789.123456789L, 7, 6, "123456789.123457"},
      {1e-4940L, 0, 2, "0.00"},  // a denormal
      // Boundaries of the digit procedure.
      {10.0L, 0, 3, "10.000"},    // s stays 10: the leading digit is 1
      {15.9999L, 0, 3, "16.000"},
      {15.9999L, 0, 4, "15.9999"},
      {16.0L, 0, 2, "16.00"},     // one division by 10
      {99.95L, 0, 1, "100.0"},    // just below 99.95 in binary, but half up at the 17th digit first
      {1e17L, 0, 3, "100000000000000000.000"},  // zeros appended beyond 18 digits
      {std::nextafter(twoTo120, 0.0L), 0, 11, "1329227995784915873000000000000000000.00000000000"},
      {std::ldexp(1.0L, 119), 0, 0, "664613997892457937000000000000000000"},
      // Exponent form from 2^120: w - 8 significant digits, at least 2, at most 18.
      {twoTo120, 16, 11, " 1.3292280E+0036"},
      {-twoTo120, 12, 3, "-1.329E+0036"},
      {twoTo120, 7, 6, " 1.3E+0036"},
      {twoTo120, 40, 3, "               1.32922799578491587E+0036"},  // 18 digits at most
      {1e4000L, 20, 3, " 1.00000000000E+4000"},
      {std::numeric_limits<Real>::infinity(), 6, 3, "  +Inf"},
      {-std::numeric_limits<Real>::infinity(), 6, 3, "  -Inf"},
      {std::numeric_limits<Real>::quiet_NaN(), 6, 3, "   Nan"},
      {std::numeric_limits<Real>::quiet_NaN(), 0, 3, "Nan"},
      {7.0L, -5, -2, "7"},  // negative width and decimals count as 0
  };
  for (const FixedCase& c : cases) {
    EXPECT_EQ(Fixed(c.value, c.width, c.decimals), c.text)
        << "value " << static_cast<double>(c.value) << " width " << c.width << " decimals " << c.decimals;
  }
}

TEST(FormatFixed, HugeWidthAndDecimalsAreClampedToTheBuffer) {
  const std::string wide = Fixed(1.0L, 1 << 20, 2);
  EXPECT_EQ(wide.size(), kFixedTextCapacity);
  EXPECT_EQ(wide.substr(wide.size() - 5), " 1.00");

  const std::string precise = Fixed(-std::ldexp(1.0L, 119), 0, 1 << 20);
  EXPECT_LE(precise.size(), kFixedTextCapacity);
  EXPECT_EQ(precise.size(), 1 + 36 + 1 + static_cast<std::size_t>(kFixedDecimalsLimit));
  EXPECT_EQ(precise.substr(0, 8), "-6646139");
}

// A channel over a fresh file, closed and read back by the test.
struct OutputFile {
  std::string folder = ScratchFolder();
  std::string path = folder + "/out.txt";
  std::unique_ptr<TextChannel> channel = std::make_unique<TextChannel>();
  ~OutputFile() {
    if (channel->kind != ChannelKind::Closed) CloseTextFile(*channel);
    unlink(path.c_str());
    rmdir(folder.c_str());
  }
};

TEST(WriteInteger, RightAlignedNeverCut) {
  struct Case {
    long long value;
    int width;
    std::string text;
  };
  const Case cases[] = {
      {10, 3, " 10"},
      {140, 6, "   140"},
      {-5, 4, "  -5"},
      {123456, 3, "123456"},
      {0, 0, "0"},
      {LLONG_MIN, 0, "-9223372036854775808"},
      {7, 70, std::string(69, ' ') + "7"},  // wider than one piece of blanks
  };
  for (const Case& c : cases) {
    OutputFile file;
    CreateForWriting(file.path, *file.channel);
    WriteInteger(*file.channel, c.value, c.width);
    CloseTextFile(*file.channel);
    EXPECT_EQ(FileBytes(file.path), c.text) << c.value << " in " << c.width;
  }
}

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

// --- The failure stop ---

// Lines written before a stop reach the disk and the screen; the stop line comes last.
TEST(RunTimeStopDeathTest, PendingOutputIsWrittenOutFirst) {
  const std::string folder = ScratchFolder();
  const std::string stdoutPath = folder + "/stdout";
  const std::string reportPath = folder + "/clinaxis.txt";
  const std::string drawingPath = folder + "/clinaxis.dxf";
  EXPECT_EXIT(
      {
        SendStandardOutputTo(stdoutPath);
        static Console console;
        static TextChannel report;
        static TextChannel drawing;
        OpenConsole(console);
        CreateForWriting(reportPath, report);
        WriteText(report, "line 1");
        EndLine(report);
        WriteFixed(report, 45.0L, 12, 3);
        CreateReplacing(drawingPath, drawing);
        WriteText(drawing, "  0");
        EndLine(drawing);
        WriteText(console.output, "prompt ");  // no line end: still pending
        RunTimeStop(106);
      },
      ::testing::ExitedWithCode(106), "");
  EXPECT_EQ(FileBytes(reportPath), "line 1\r\n      45.000");
  EXPECT_EQ(FileBytes(drawingPath), "  0\r\n") << "a replacing file takes its name at the stop";
  EXPECT_EQ(FileBytes(stdoutPath), "prompt " + StopLine("106"));
  unlink(stdoutPath.c_str());
  unlink(reportPath.c_str());
  unlink(drawingPath.c_str());
  EXPECT_EQ(rmdir(folder.c_str()), 0) << "a file is left in the folder";
}

// An allocation that fails is a stop like any other: 12, with what was
// written on disk. (The sanitizers' allocator ends the process itself.)
TEST(RunTimeStopDeathTest, FailedAllocationStopsWith12) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' allocator does not return a failure";
#endif
  const std::string folder = ScratchFolder();
  const std::string stdoutPath = folder + "/stdout";
  const std::string reportPath = folder + "/clinaxis.txt";
  EXPECT_EXIT(
      {
        SendStandardOutputTo(stdoutPath);
        static TextChannel report;
        CreateReplacing(reportPath, report);
        WriteText(report, "line 1");
        std::string line(std::size_t{1} << 50, 'x');  // a petabyte
        _exit(static_cast<int>(line.size() & 1));
      },
      ::testing::ExitedWithCode(12), "La memoria non basta");
  EXPECT_EQ(FileBytes(reportPath), "line 1");
  EXPECT_EQ(FileBytes(stdoutPath), StopLine(" 12"));
  unlink(stdoutPath.c_str());
  unlink(reportPath.c_str());
  rmdir(folder.c_str());
}

TEST(RunTimeStopDeathTest, StopHookIsCalledLast) {
  const std::string folder = ScratchFolder();
  const std::string stdoutPath = folder + "/stdout";
  EXPECT_EXIT(
      {
        SendStandardOutputTo(stdoutPath);
        SetStopHook([](int number) { _exit(number + 1); });
        RunTimeStop(205);
      },
      ::testing::ExitedWithCode(206), "");
  EXPECT_EQ(FileBytes(stdoutPath), StopLine("205"));
  // A hook that returns still ends the process with the error number.
  EXPECT_EXIT(
      {
        SendStandardOutputTo(stdoutPath);
        SetStopHook([](int) {});
        RunTimeStop(2);
      },
      ::testing::ExitedWithCode(2), "");
  EXPECT_EQ(FileBytes(stdoutPath), StopLine("  2"));
  unlink(stdoutPath.c_str());
  rmdir(folder.c_str());
}

// Standard output at a terminal, under both names, is written out at every
// line end: the lines are there although the process ends without closing
// anything. The terminal is a pseudo-terminal in raw mode, so the bytes come
// through as written.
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

// --- Floating-point traps ---

TEST(FloatingPointDeathTest, TrapsStopWithTheirNumbers) {
  const std::string folder = ScratchFolder();
  const std::string stdoutPath = folder + "/stdout";
  const std::string drawingPath = folder + "/clinaxis.dxf";
  struct Case {
    const char* what;
    void (*fault)();
    int number;
    const char* shown;
  };
  static volatile Real zero = 0.0L, one = 1.0L, minusOne = -1.0L, largest = LDBL_MAX,
                       infinite = std::numeric_limits<Real>::infinity();
  [[maybe_unused]] static volatile Real result;
  const Case cases[] = {
      {"1/0", [] { result = one / zero; }, 200, "200"},
      {"integer 1/0", [] {
         // The processor's own division, written out: in C++ the quotient would be undefined.
         int quotient = 7, divisor = 0;
         __asm__ volatile("cltd\n\tidivl %1" : "+a"(quotient) : "r"(divisor) : "edx");
       }, 200, "200"},
      {"overflow", [] { result = largest * 2.0L; }, 205, "205"},
      {"sqrt(-1)", [] { result = std::sqrt(minusOne); }, 207, "207"},
      {"0/0", [] { result = zero / zero; }, 207, "207"},
      {"inf - inf", [] { result = infinite - infinite; }, 207, "207"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          SendStandardOutputTo(stdoutPath);
          static TextChannel drawing;
          CreateForWriting(drawingPath, drawing);
          WriteText(drawing, "  0");
          EndLine(drawing);
          WriteText(drawing, "LINE");
          SetUpFloatingPoint();
          c.fault();
          _exit(0);
        },
        ::testing::ExitedWithCode(c.number), "")
        << c.what;
    EXPECT_EQ(FileBytes(stdoutPath), StopLine(c.shown)) << c.what;
    EXPECT_EQ(FileBytes(drawingPath), "  0\r\nLINE") << c.what;
  }
  unlink(stdoutPath.c_str());
  unlink(drawingPath.c_str());
  rmdir(folder.c_str());
}

// Underflow, denormals and inexact results keep their default results, and the
// precision is the full 64-bit significand.
void ComputeWithoutTrapsAndExit() {
  SetUpFloatingPoint();
  volatile Real tiny = LDBL_MIN;
  volatile Real one = 1.0L;
  volatile Real underflow = tiny * tiny;
  volatile Real denormal = tiny / 4.0L;
  volatile Real inexact = one / 3.0L;
  volatile Real small = std::ldexp(1.0L, -63);
  volatile Real sum = one + small;  // exact only with a 64-bit significand
  const bool ok = underflow == 0.0L && denormal > 0.0L && inexact < 0.34L && sum > 1.0L;
  _exit(ok ? 0 : 1);
}

TEST(FloatingPointDeathTest, OtherExceptionsDoNotTrap) {
  EXPECT_EXIT(ComputeWithoutTrapsAndExit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace

// A signalling NaN is written "Nan" with the traps on: telling it apart must
// not itself be the invalid operation that ends the run.
TEST(FormatFixed, SignallingNanIsWrittenWithTheTrapsOn) {
  EXPECT_EXIT(
      {
        SetUpFloatingPoint();
        char out[kFixedTextCapacity];
        const std::size_t length = FormatFixed(std::numeric_limits<Real>::signaling_NaN(), 12, 3, out);
        _exit(std::string(out, length) == "         Nan" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
