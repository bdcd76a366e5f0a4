// The line readers: whole lines, file names, first characters, skipped
// lines, and CopyLine against the plain procedures that it replaces, byte
// for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "text/channel.h"
#include "text/file.h"
#include "text/line.h"
#include "text/number.h"
#include "text_test_support.h"

namespace {

// Every line as the DXF copy reads it: ReadWholeLine and SkipLine until AtEndOfFile.
std::vector<std::string> ReadLines(TextChannel& channel) {
  std::vector<std::string> lines;
  std::string line;
  while (!AtEndOfFile(channel)) {
    ReadWholeLine(channel, line);
    SkipLine(channel);
    lines.push_back(line);
  }
  return lines;
}

TEST(ReadWholeLine, LineEndsCrAndCtrlZ) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"CR LF and LF alone", "ab\r\ncd\n", {"ab", "cd"}},
      {"lone CR dropped", "ab\rcd\r\n", {"abcd"}},
      {"lone CR before CR LF", "a\r\r\nb\n", {"a", "b"}},
      {"byte 26 ends the text, the rest of its line is dropped", "ab\x1a" "cd\r\nef\n", {"ab", "ef"}},
      {"empty lines", "\n\r\nx\n", {"", "", "x"}},
      {"last line without a line end", "0\nEOF", {"0", "EOF"}},
      {"blanks are kept", " 10 \r\n", {" 10 "}},
      {"nothing", "", {}},
      {"byte 26 at the start of a line is the end", "ab\n\x1a" "cd\n", {"ab"}},
  };
  for (const Case& c : cases) {
    InputFile input(c.bytes);
    EXPECT_EQ(ReadLines(*input.channel), c.lines) << c.what;
  }
}

TEST(ReadWholeLine, AtTheEndGivesTheEmptyString) {
  InputFile input("x");
  std::string line = "old";
  ReadWholeLine(*input.channel, line);
  EXPECT_EQ(line, "x");
  SkipLine(*input.channel);
  ReadWholeLine(*input.channel, line);
  EXPECT_EQ(line, "");
  ReadWholeLine(*input.channel, line);
  EXPECT_EQ(line, "");
  EXPECT_TRUE(AtEndOfFile(*input.channel));
}

TEST(ReadWholeLine, VeryLongLineAndLineEndsAtBufferBoundaries) {
  std::string longLine(10 << 20, ' ');
  for (std::size_t i = 0; i < longLine.size(); ++i) longLine[i] = static_cast<char>('a' + i % 23);
  // The first read fills one buffer: its last byte is a CR whose LF is still unread.
  const std::string full(kChannelBufferSize - 1, 'p');
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"10 MB line", longLine + "\r\n" + "tail", {longLine, "tail"}},
      {"CR LF across two reads", full + "\r\nb\n", {full, "b"}},
      {"lone CR at the end of a read", full + "\rQ\n", {full + "Q"}},
      {"byte 26 at the end of a read", full + "\x1a" "rest\nnext\n", {full, "next"}},
  };
  for (const Case& c : cases) {
    InputFile input(c.bytes);
    EXPECT_TRUE(ReadLines(*input.channel) == c.lines) << c.what;  // no dump of megabytes on failure
  }
}

// Over a pipe the bytes come in pieces: a CR LF split between two reads is still one line end.
TEST(ReadWholeLine, PipeDeliveringPieces) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::thread writer([fd = ends[1]] {
    for (const char* piece : {"12\r", "\n34\r", "5\n", "\r", "\n"}) {
      EXPECT_GT(write(fd, piece, std::strlen(piece)), 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    close(fd);
  });
  auto channel = std::make_unique<TextChannel>();
  AttachDescriptor(ends[0], ChannelKind::FileInput, *channel);
  EXPECT_EQ(ReadNumber(*channel), 12.0L);
  SkipLine(*channel);
  EXPECT_EQ(ReadLines(*channel), (std::vector<std::string>{"345", ""}));
  writer.join();
  CloseTextFile(*channel);
}

// A file name is read as ReadWholeLine reads it, up to the system's limit for
// a name, counted on the text as read (a lone CR is not in it), whether the
// line lies whole in the buffer or runs on into the next read.
TEST(ReadFileNameDeathTest, StopsWith36BeyondTheLongestName) {
  const std::string stdoutPath = InputFile("").path + ".stdout";
  const std::string longest(kFileNameLimit, 'n');
  const std::string withCrs = longest.substr(0, 100) + "\r\r" + longest.substr(100) + "\r";
  const std::string before(kChannelBufferSize - 100, 'b');  // the name then starts near the end of a read
  for (const std::string& lead : {std::string(), before + "\n"}) {
    for (const std::string& line : {longest, withCrs}) {
      InputFile input(lead + line + "\r\nnext\n");
      std::string name;
      if (!lead.empty()) {
        ReadWholeLine(*input.channel, name);
        SkipLine(*input.channel);
      }
      ReadFileName(*input.channel, name);
      SkipLine(*input.channel);
      EXPECT_TRUE(name == longest) << name.size() << " characters";
      ReadFileName(*input.channel, name);
      EXPECT_EQ(name, "next");
    }
    EXPECT_EXIT(
        {
          SendStandardOutputTo(stdoutPath);
          static InputFile input(lead + longest + "n\n");
          static std::string name;
          if (!lead.empty()) {
            ReadWholeLine(*input.channel, name);
            SkipLine(*input.channel);
          }
          ReadFileName(*input.channel, name);
          _exit(0);
        },
        ::testing::ExitedWithCode(36), "")
        << lead.size();
    EXPECT_EQ(FileBytes(stdoutPath), StopLine(" 36"));
  }
  unlink(stdoutPath.c_str());
}

// --- First characters ---

TEST(ReadFirstChar, AnswerThenNextLine) {
  struct Case {
    const char* what;
    std::string bytes;
    int first;
    std::string next;  // the line after SkipLine
    bool endAfter;
  };
  const Case cases[] = {
      {"letter", "no\r\nnext\n", 'n', "next", false},
      {"empty line, CR LF", "\r\nnext\n", 13, "next", false},
      {"empty line, LF", "\nnext\n", 13, "next", false},
      {"blank", " S\nnext\n", ' ', "next", false},
      {"end of input", "", 26, "", true},
      {"byte 26", "\x1a" "abc\n", 26, "", true},
  };
  for (const Case& c : cases) {
    InputFile input(c.bytes);
    EXPECT_EQ(ReadFirstChar(*input.channel), c.first) << c.what;
    SkipLine(*input.channel);
    EXPECT_EQ(AtEndOfFile(*input.channel), c.endAfter) << c.what;
    if (!c.endAfter) {
      std::string line;
      ReadWholeLine(*input.channel, line);
      EXPECT_EQ(line, c.next) << c.what;
    }
  }
}

TEST(SkipLine, StopsAtByte26AndAtTheEnd) {
  InputFile input("abc\x1a" "def\nxyz\n");
  SkipLine(*input.channel);
  EXPECT_TRUE(AtEndOfFile(*input.channel));
  EXPECT_EQ(ReadFirstChar(*input.channel), 26);
  EXPECT_EQ(ReadNumber(*input.channel), 0.0L);
  InputFile empty("");
  SkipLine(*empty.channel);
  EXPECT_TRUE(AtEndOfFile(*empty.channel));
}

// --- Lines copied ---

std::string BytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every line of the file at path copied until AtEndOfFile, as the DXF copy
// does, with CopyLine or with the plain procedures, into an output of the
// given kind; the texts seen by the caller go to lines, cut to the bytes that
// CopyLine promises to return (a longer text may be cut to them). Returns the
// bytes written.
std::string CopyEveryLine(const std::string& path, bool plain, ChannelKind outputKind, std::vector<std::string>& lines) {
  const TemporaryFile out;
  auto input = std::make_unique<TextChannel>();
  auto output = std::make_unique<TextChannel>();
  OpenForReading(path, *input);
  const int fd = open(out.path.c_str(), O_WRONLY | O_TRUNC);
  EXPECT_GE(fd, 0);
  AttachDescriptor(fd, outputKind, *output);
  std::string room;
  lines.clear();
  while (!AtEndOfFile(*input)) {
    if (plain) {
      ReadWholeLine(*input, room);
      SkipLine(*input);
      WriteText(*output, room);
      EndLine(*output);
      lines.push_back(room.substr(0, kCopiedTextLimit + 1));
    } else {
      lines.emplace_back(CopyLine(*input, *output, room).substr(0, kCopiedTextLimit + 1));
    }
  }
  CloseTextFile(*input);
  CloseTextFile(*output);
  if (outputKind == ChannelKind::ConsoleOutput) close(fd);  // a console channel leaves its descriptor open
  return BytesOf(out.path);
}

// Many lines of every kind, from empty to longer than sixteen bytes, with
// every line end and the odd lone CR and byte 26, across several blocks.
std::string RandomLines(std::uint64_t seed) {
  std::mt19937_64 random(seed);
  const char* const ends[] = {"\r\n", "\r\n", "\r\n", "\n", "\n", "\r", "\r\r\n", "\x1a"};
  std::string bytes;
  while (bytes.size() < 3 * kChannelBufferSize + 12345) {
    const std::size_t length = random() % 4 == 0 ? random() % 300 : random() % 20;
    for (std::size_t i = 0; i < length; ++i) bytes += static_cast<char>('!' + random() % 90);
    bytes += random() % 50 == 0 ? ends[5 + random() % 3] : ends[random() % 5];
  }
  return bytes;
}

TEST(CopyLineFastPath, CopiesAsThePlainProcedures) {
  const std::size_t n = kChannelBufferSize;
  std::string longLine(600 << 10, ' ');
  for (std::size_t i = 0; i < longLine.size(); ++i) longLine[i] = static_cast<char>('a' + i % 23);
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"CR LF", "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n"},
      {"LF", "  0\nSECTION\n\n 10\n1.5\n"},
      {"empty lines", "\r\n\n\r\n\n"},
      {"lone CRs", "ab\rcd\r\n\r\rx\n\r\r\n"},
      {"CR CR LF", "text\r\r\nnext\r\n"},
      {"byte 26 in a line: the rest of the line skipped", "abc\x1a" "rest\nnext\r\n"},
      {"byte 26 after a line end: the end of the input", "ab\r\n\x1a" "after\r\n"},
      {"byte 26 right after a CR", "ab\r\x1a\nnext\n"},
      {"last line without a line end", "a\r\nlast"},
      {"last line ending with a CR", "a\r\nlast\r"},
      {"a text of sixteen and of seventeen bytes", "0123456789abcdef\r\n0123456789abcdefg\n"},
      {"CR LF across two blocks", std::string(n - 1, 'p') + "\r\nb\n"},
      {"LF as the last byte of a block", std::string(n - 1, 'p') + "\nb\r\n"},
      {"line across two blocks", std::string(n - 10, 'p') + "\r\n0123456789abcdefghij\r\nc\n"},
      {"lone CR at the end of a block", std::string(n - 1, 'p') + "\rQ\n"},
      {"byte 26 at the end of a block", std::string(n - 1, 'p') + "\x1a" "rest\nnext\n"},
      {"a line filling a block", std::string(n, 'p') + "\r\nx\n"},
      {"600 KB line", "head\r\n" + longLine + "\r\nafter\n"},
      {"600 KB line, lone CR and LF", longLine + "\r" + longLine + "\n" + longLine},
      {"random lines", RandomLines(17)},
  };
  for (const ChannelKind kind : {ChannelKind::FileOutput, ChannelKind::ConsoleOutput}) {
    for (const Case& c : cases) {
      const TemporaryFile in;
      std::ofstream(in.path, std::ios::binary) << c.bytes;
      std::vector<std::string> plainLines;
      std::vector<std::string> lines;
      const std::string plain = CopyEveryLine(in.path, true, kind, plainLines);
      const std::string copied = CopyEveryLine(in.path, false, kind, lines);
      EXPECT_TRUE(copied == plain) << c.what << ": " << copied.size() << " bytes against " << plain.size();
      EXPECT_TRUE(lines == plainLines) << c.what << ": " << lines.size() << " lines against " << plainLines.size();
      EXPECT_FALSE(plain.empty()) << c.what;
    }
  }
}

// A line at the end of the output buffer: with room for the text and its
// CR LF it goes in, with less the pending bytes go out first; nothing is lost
// or doubled either way.
TEST(CopyLineFastPath, LineAtTheEndOfTheOutputBuffer) {
  const TemporaryFile in;
  std::ofstream(in.path, std::ios::binary) << "first\r\n0123456789\r\nnext\n";
  for (const std::size_t room : {5u, 11u, 12u, 13u}) {
    const TemporaryFile out;
    auto input = std::make_unique<TextChannel>();
    auto output = std::make_unique<TextChannel>();
    OpenForReading(in.path, *input);
    CreateForWriting(out.path, *output);
    std::string spare;
    EXPECT_EQ(CopyLine(*input, *output, spare), "first");  // fills the input buffer
    const std::string filler(kChannelBufferSize - room - 7, 'f');
    WriteText(*output, filler);
    EXPECT_EQ(CopyLine(*input, *output, spare), "0123456789") << room;
    EXPECT_LE(output->end, kChannelBufferSize) << room;
    EXPECT_EQ(CopyLine(*input, *output, spare), "next") << room;
    EXPECT_TRUE(AtEndOfFile(*input)) << room;
    CloseTextFile(*input);
    CloseTextFile(*output);
    EXPECT_TRUE(BytesOf(out.path) == "first\r\n" + filler + "0123456789\r\nnext\r\n") << room;
  }
}

}  // namespace
