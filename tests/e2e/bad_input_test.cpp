// Bad inputs run end to end: every one ends in a defined way, with its exit
// status and, for a stop, the stop line last on the console; none dies by a
// signal or hangs, and every file the user gave is byte-identical afterwards.
// A run interrupted by a signal ends by it, its new files gone and the old
// ones as they were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "program_runner.h"

namespace {

const std::string kIsometric = "120\n120\n1\n1\n1\nN\n";
const std::string kFirstDxfPrompt = "Immetti il nome completo del file DXF da trasformare <Invio per uscire> ";
const std::string kSecondDxfPrompt = "Immetti il nome completo del file DXF trasformato ";

// One POINT at (1, 0, 0) in an entities section; LF line ends.
const std::vector<std::string> kPointDrawing = dxf_texts::EntitiesLines(PointEntity("1", "0", "0"));
constexpr std::size_t kXValueLine = 9;  // the line after " 10"

std::string PointDrawingWithX(const std::string& xValueLine) {
  std::vector<std::string> lines = kPointDrawing;
  lines[kXValueLine] = xValueLine;
  return JoinLf(lines);
}

std::string StopLine(int status) {
  char line[48];
  std::snprintf(line, sizeof line, "Runtime error %3d at 00000000\r\n", status);
  return line;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The transformed bytes of a drawing, from a run of its own.
std::string TransformAlone(const std::string& drawing) {
  const std::string folder = MakeScratchFolder();
  WriteFileBytes(folder + "/in.dxf", drawing);
  const ProgramRun run = RunProgram(folder, kIsometric + "in.dxf\nout.dxf\n");
  EXPECT_EQ(run.status, 0) << run.output;
  const std::string transformed = ReadFileBytes(folder + "/out.dxf");
  std::filesystem::remove_all(folder);
  return transformed;
}

struct UsersFiles {
  std::string folder;
  std::vector<std::string> inputs;  // files of the user's that must stay as they are
  RunOptions options;               // limits, streamed input and FIFOs of the run
};

struct BadInputCase {
  std::string name;
  // Writes the user's files into the folder and gives the console input.
  std::function<std::string(UsersFiles&)> prepare;
  int status;
  // What the console shows last: before the stop line, or at the end of a run.
  std::string lastShown;
  // Checks of the files written, or of the console, for this case alone.
  std::function<void(const UsersFiles&, const ProgramRun&)> check;
  int timeoutSeconds = 60;
  int otherStatus = -1;  // a second exit status that is as good, or -1
  bool streamsGigabytes = false;  // skipped under the sanitizers, whose memory and speed are not the program's
};

void PrintTo(const BadInputCase& c, std::ostream* os) { *os << c.name; }

// A drawing named in.dxf in the folder, transformed to outputName.
std::function<std::string(UsersFiles&)> Drawing(const std::string& bytes, const std::string& outputName = "out.dxf") {
  return [bytes, outputName](UsersFiles& files) {
    WriteFileBytes(files.folder + "/in.dxf", bytes);
    files.inputs.push_back(files.folder + "/in.dxf");
    return kIsometric + "in.dxf\n" + outputName + "\n";
  };
}

std::function<std::string(UsersFiles&)> Console(const std::string& input) {
  return [input](UsersFiles&) { return input; };
}

// The output file holds the drawing's lines up to and including its " 10"
// line: those written before the point stopped the run reach the disk.
void OutputHoldsLinesBeforeThePoint(const UsersFiles& files, const ProgramRun&) {
  const std::vector<std::string> before(kPointDrawing.begin(), kPointDrawing.begin() + kXValueLine);
  EXPECT_EQ(ReadFileBytes(files.folder + "/out.dxf"), JoinCrLf(before));
}

void NoOutputFile(const UsersFiles& files, const ProgramRun&) {
  struct stat status {};
  EXPECT_NE(stat((files.folder + "/out.dxf").c_str(), &status), 0) << "the output must not be created";
}

// Random bytes without the digit 1, so that no line can start a point group,
// with NUL, CR and LF among them; a byte 26 inside a line ends that line's
// text, and one at the start of a line ends the drawing.
std::string RandomBinary(std::size_t size) {
  std::mt19937 generator(20260101);
  std::uniform_int_distribution<int> byte(0, 255);
  const auto piece = [&](std::size_t count) {
    std::string bytes;
    while (bytes.size() < count) {
      const int b = byte(generator);
      if (b != '1' && b != 26) bytes += static_cast<char>(b);
    }
    return bytes;
  };
  return piece(size) + "x\x1a" + piece(size) + "\n\x1a" + piece(size);
}

// The full dialogue with the four approximate angles and both DXF names: one answer per prompt.
const std::vector<std::string> kAnswers = {"120", "120", "1", "1", "1", "S", "45", "45", "45", "45", "in.dxf", "out.dxf"};
constexpr std::size_t kLengthPrompts = 5;  // the answers up to LZ: cut before any of them, a length reads 0

std::string JoinAnswers(std::size_t from, std::size_t to) {
  std::string text;
  for (std::size_t i = from; i < to; ++i) text += kAnswers[i] + "\n";
  return text;
}

// Cut off, or a Ctrl-Z, at prompt k: a number read there and every number after it is 0.
// Before the three lengths are all read, a target length of 0 divides a
// nonzero image length by 0 in the first fitting error: 200. Later the run
// goes on, and the DXF prompt reads an empty name (Ctrl-Z: the byte 26 ends
// that line's text and is consumed with the rest of its line), which ends it.
void AddInterruptedDialogues(std::vector<BadInputCase>& cases) {
  for (std::size_t k = 0; k < kAnswers.size(); ++k) {
    for (const bool ctrlZ : {false, true}) {
      BadInputCase c;
      c.name = std::string(ctrlZ ? "CtrlZAtPrompt" : "InputEndsAtPrompt") + std::to_string(k + 1);
      const std::string input = JoinAnswers(0, k) + (ctrlZ ? "\x1a" + JoinAnswers(k, kAnswers.size()) : "");
      c.prepare = [input](UsersFiles& files) {
        WriteFileBytes(files.folder + "/in.dxf", JoinLf(kPointDrawing));
        files.inputs.push_back(files.folder + "/in.dxf");
        return input;
      };
      if (k < kLengthPrompts) {
        c.status = 200;
        c.lastShown = "Inserire la lunghezza proiettata del versore Z unitario "
                      "Si conoscono gli angoli approssimati tra gli assi? (S..N) <S> "
                      "Azimut approssimato della direzione perp. al piano di proiezione "
                      "Zenit approssimato della direzione perp. al piano di proiezione "
                      "Azimut approssimato della direzione di proiezione "
                      "Zenit approssimato della direzione di proiezione ";
        c.check = [](const UsersFiles& files, const ProgramRun&) {
          EXPECT_EQ(ReadFileBytes(files.folder + "/clinaxis.txt"), "") << "the stop comes before the report";
        };
      } else if (k + 1 < kAnswers.size()) {
        c.status = 0;
        c.lastShown = kFirstDxfPrompt;
        c.check = NoOutputFile;
      } else {
        // No output name: the transformed drawing goes to the console.
        c.status = 0;
        c.check = [](const UsersFiles& files, const ProgramRun& run) {
          NoOutputFile(files, run);
          EXPECT_TRUE(EndsWith(run.output, kSecondDxfPrompt + TransformAlone(JoinLf(kPointDrawing)))) << run.output;
        };
      }
      cases.push_back(c);
    }
  }
}


constexpr std::size_t kGigabyte = std::size_t{1} << 30;
constexpr long kPeakKilobytesLimit = 8 * 1024;  // whatever the length of a line

void PeakMemoryUnderTheLimit(const ProgramRun& run) {
  EXPECT_GT(run.peakKilobytes, 0);
  EXPECT_LT(run.peakKilobytes, kPeakKilobytesLimit) << "peak resident memory in kB";
}

// The transformed bytes of head + a marker + tail, cut at the marker: what a
// drawing whose line at the marker is long becomes, around that line.
StreamedBytes TransformedAround(const std::string& head, const std::string& tail, char fill, std::size_t count) {
  const std::string marker = "MARKER-OF-THE-LONG-LINE";
  const std::string whole = TransformAlone(head + marker + tail);
  const std::size_t at = whole.find(marker);
  EXPECT_NE(at, std::string::npos);
  return {whole.substr(0, at), fill, count, whole.substr(at + marker.size())};
}

// A drawing of many POINTs, each at its own place, in an entities section.
std::string ManyPoints(int count) {
  std::string bytes = JoinLf(dxf_texts::kEntitiesHead);
  for (int i = 0; i < count; ++i) {
    bytes += "  0\nPOINT\n  8\n0\n 10\n" + std::to_string(i % 97) + ".25\n 20\n" + std::to_string(i % 89) + ".5\n 30\n" +
             std::to_string(i % 83) + "\n";
  }
  return bytes;
}

// The edges of the system: lines and tokens of a gigabyte, limits on memory
// and on the size of a file, and the fixed names or the console's input
// turned against the run.
void AddEdgeOfTheSystemCases(std::vector<BadInputCase>& cases) {
  const std::string pointTail = "\n" + JoinLf(kPointDrawing);

  // A gigabyte comment line before the entities: copied whole, in the same memory.
  {
    BadInputCase c{"GigabyteLine",
                   [pointTail](UsersFiles& files) {
                     files.options.fifos.push_back({"in.dxf", {"999\n", 'x', kGigabyte, pointTail}});
                     return kIsometric + "in.dxf\nout.dxf\n";
                   },
                   0, kSecondDxfPrompt,
                   [pointTail](const UsersFiles& files, const ProgramRun& run) {
                     EXPECT_TRUE(FileHoldsStreamedBytes(files.folder + "/out.dxf",
                                                        TransformedAround("999\n", pointTail, 'x', kGigabyte)));
                     PeakMemoryUnderTheLimit(run);
                   }};
    c.timeoutSeconds = 120;
    c.streamsGigabytes = true;
    cases.push_back(c);
  }
  // A value token of a gigabyte: 1 followed by 2^30 zeros, times 10^-2^30, is 1.
  {
    std::vector<std::string> before(kPointDrawing.begin(), kPointDrawing.begin() + kXValueLine);
    std::vector<std::string> after(kPointDrawing.begin() + kXValueLine + 1, kPointDrawing.end());
    const std::string head = JoinLf(before) + "1";
    const std::string tail = "e-" + std::to_string(kGigabyte) + "\n" + JoinLf(after);
    BadInputCase c{"GigabyteToken",
                   [head, tail](UsersFiles& files) {
                     files.options.fifos.push_back({"in.dxf", {head, '0', kGigabyte, tail}});
                     return kIsometric + "in.dxf\nout.dxf\n";
                   },
                   0, kSecondDxfPrompt,
                   [](const UsersFiles& files, const ProgramRun& run) {
                     EXPECT_TRUE(ReadFileBytes(files.folder + "/out.dxf") == TransformAlone(PointDrawingWithX("1")));
                     PeakMemoryUnderTheLimit(run);
                   }};
    c.timeoutSeconds = 120;
    c.streamsGigabytes = true;
    cases.push_back(c);
  }
  // An answer of a gigabyte at the DXF prompt names no file: 36 as soon as it
  // is longer than any name, the rest never read.
  {
    BadInputCase c{"GigabyteAnswer",
                   [](UsersFiles& files) {
                     files.options.streamInput = true;
                     files.options.streamedInput = {kIsometric, 'x', kGigabyte, "\n\n"};
                     return std::string();
                   },
                   36, kFirstDxfPrompt, [](const UsersFiles&, const ProgramRun& run) { PeakMemoryUnderTheLimit(run); }};
    c.streamsGigabytes = true;
    cases.push_back(c);
  }
  // An answer as long as the longest name the system takes is read, and the
  // open says what is wrong with it (36 here, for its parts are too long);
  // one character more stops at once.
  cases.push_back({"AnswerAtTheNameLimit", Console(kIsometric + std::string(4095, 'n') + "\n"), 36, kSecondDxfPrompt,
                   nullptr});
  cases.push_back({"AnswerBeyondTheNameLimit", Console(kIsometric + std::string(4096, 'n') + "\n"), 36, kFirstDxfPrompt,
                   nullptr});

  // 2000 POINTs, then a 600 MB comment, under limits of the address space:
  // the run ends normally, or stops with 12 after every line before the
  // comment; it never dies by a signal.
  for (const long megabytes : {24L, 48L, 96L}) {
    const std::string points = ManyPoints(2000) + "999\n";
    const std::string tail = "\n  0\nENDSEC\n  0\nEOF\n";
    const std::size_t count = std::size_t{600} << 20;
    BadInputCase c{"MemoryLimit" + std::to_string(megabytes) + "MB",
                   [=](UsersFiles& files) {
                     files.options.memoryLimitBytes = megabytes << 20;
                     files.options.fifos.push_back({"in.dxf", {points, 'c', count, tail}});
                     return kIsometric + "in.dxf\nout.dxf\n";
                   },
                   0, kSecondDxfPrompt,
                   [=](const UsersFiles& files, const ProgramRun& run) {
                     const StreamedBytes expected = TransformedAround(points, tail, 'c', count);
                     bool onlyThePrefix = false;
                     const std::size_t held = StreamedPrefixOfFile(files.folder + "/out.dxf", expected, onlyThePrefix);
                     EXPECT_TRUE(onlyThePrefix) << "the output holds bytes of no transformation";
                     if (run.status == 0) {
                       EXPECT_EQ(held, expected.head.size() + count + expected.tail.size());
                     }
                     if (run.status == 12) {
                       EXPECT_GE(held, expected.head.size()) << "the lines before the comment";
                     }
                   }};
    c.otherStatus = 12;
    c.timeoutSeconds = 120;
    c.streamsGigabytes = true;
    cases.push_back(c);
  }

  // A limit on the size of a file: the output stops at the limit with 27.
  // A drawing cut there replaces nothing: the older drawing of that name
  // stays as it was (the test of every case checks it), and the new one goes.
  {
    constexpr long kLimit = 64 << 10;
    const std::string drawing = ManyPoints(2000) + "  0\nENDSEC\n  0\nEOF\n";
    BadInputCase c{"FileSizeLimit",
                   [drawing](UsersFiles& files) {
                     files.options.fileSizeLimitBytes = kLimit;
                     WriteFileBytes(files.folder + "/out.dxf", "the drawing of an earlier run\r\n");
                     files.inputs.push_back(files.folder + "/out.dxf");
                     return Drawing(drawing)(files);
                   },
                   27, kSecondDxfPrompt,
                   [drawing](const UsersFiles& files, const ProgramRun&) {
                     ASSERT_GT(TransformAlone(drawing).size(), static_cast<std::size_t>(kLimit));
                     EXPECT_EQ(ReadFileBytes(files.folder + "/clinaxis.txt").size(), 12u * 69u + 2u);
                     EXPECT_EQ(FolderNames(files.folder), (std::vector<std::string>{"clinaxis.dxf", "clinaxis.txt", "in.dxf", "out.dxf"}));
                   }};
    cases.push_back(c);
  }

  // A token of 70 characters is read whole: "1." and 64 zeros, times 10^10.
  cases.push_back({"SeventyCharacterToken", Drawing(PointDrawingWithX("1." + std::string(64, '0') + "E+10")), 0,
                   kSecondDxfPrompt, [](const UsersFiles& files, const ProgramRun&) {
                     EXPECT_TRUE(ReadFileBytes(files.folder + "/out.dxf") == TransformAlone(PointDrawingWithX("1e10")));
                   }});

  // The fixed names held by a symbolic link or a FIFO: replaced by the files
  // of the run, the link's target untouched, the run never waiting.
  const auto sameAsAPlainRun = [](const UsersFiles& files, const ProgramRun&) {
    const std::string plain = MakeScratchFolder();
    EXPECT_EQ(RunProgram(plain, kIsometric + "\n").status, 0);
    for (const char* name : {"clinaxis.txt", "clinaxis.dxf"}) {
      struct stat status {};
      ASSERT_EQ(lstat((files.folder + "/" + name).c_str(), &status), 0) << name;
      EXPECT_TRUE(S_ISREG(status.st_mode)) << name << " is not a plain file";
      EXPECT_EQ(ReadFileBytes(files.folder + "/" + name), ReadFileBytes(plain + "/" + name)) << name;
    }
    std::filesystem::remove_all(plain);
  };
  cases.push_back({"SymbolicLinksNamedTheFixedFiles",
                   [](UsersFiles& files) {
                     for (const char* name : {"clinaxis.txt", "clinaxis.dxf"}) {
                       const std::string target = files.folder + "/target-of-" + name;
                       WriteFileBytes(target, "the user's own file\n");
                       files.inputs.push_back(target);
                       EXPECT_EQ(symlink(("target-of-" + std::string(name)).c_str(), (files.folder + "/" + name).c_str()), 0);
                     }
                     return kIsometric + "\n";
                   },
                   0, kFirstDxfPrompt, sameAsAPlainRun});
  {
    BadInputCase c{"FifoNamedTheReport",
                   [](UsersFiles& files) {
                     EXPECT_EQ(mkfifo((files.folder + "/clinaxis.txt").c_str(), 0644), 0);
                     return kIsometric + "\n";
                   },
                   0, kFirstDxfPrompt, sameAsAPlainRun};
    c.timeoutSeconds = 10;
    cases.push_back(c);
  }

  // The console's input named as the output drawing: refused before it is
  // emptied, the answers intact (the test of every case checks them).
  cases.push_back({"OutputNamesTheConsolesInput", Drawing(JoinLf(kPointDrawing), "/dev/stdin"), 22, kSecondDxfPrompt,
                   NoOutputFile});
}

std::vector<BadInputCase> Cases() {
  std::vector<BadInputCase> cases;
  const std::string point = JoinLf(kPointDrawing);
  // Everything large or run is made when a case runs, not when the cases are listed.

  // Disk full: the output reaches the device at the close (a small drawing)
  // or at a write (more than one buffer of output).
  cases.push_back({"OutputToDevFullFailsAtTheClose", Drawing(point, "/dev/full"), 28, kSecondDxfPrompt, nullptr});
  {
    std::vector<std::string> lines = kPointDrawing;
    lines.insert(lines.begin(), {"999", std::string(1 << 20, 'c')});
    cases.push_back({"OutputToDevFullFailsAtAWrite", Drawing(JoinLf(lines), "/dev/full"), 28, kSecondDxfPrompt, nullptr});
  }
  cases.push_back({"FolderAsTheDrawing",
                   [](UsersFiles& files) {
                     mkdir((files.folder + "/drawings").c_str(), 0755);
                     return kIsometric + "drawings\nout.dxf\n";
                   },
                   21, kSecondDxfPrompt, NoOutputFile});
  cases.push_back({"OutputInAMissingFolder", Drawing(point, "missing/out.dxf"), 2, kSecondDxfPrompt, nullptr});
  cases.push_back({"OutputNamesTheInput", Drawing(point, "in.dxf"), 22, kSecondDxfPrompt, nullptr});
  cases.push_back({"OutputNamesTheInputThroughDotDot",
                   [](UsersFiles& files) {
                     mkdir((files.folder + "/sub").c_str(), 0755);
                     WriteFileBytes(files.folder + "/in.dxf", JoinLf(kPointDrawing));
                     files.inputs.push_back(files.folder + "/in.dxf");
                     return kIsometric + "in.dxf\nsub/../in.dxf\n";
                   },
                   22, kSecondDxfPrompt, nullptr});

  // Values beyond the range: 1e4933 overflows at the reading; 1e5200 reads as
  // infinite, and the projection then takes infinity over infinity.
  cases.push_back({"ValueOverflowsAtTheReading", Drawing(PointDrawingWithX("1e4933")), 205, kSecondDxfPrompt,
                   OutputHoldsLinesBeforeThePoint});
  cases.push_back({"InfiniteValueMeetsAnInvalidOperation", Drawing(PointDrawingWithX("1e5200")), 207,
                   kSecondDxfPrompt, OutputHoldsLinesBeforeThePoint});
  cases.push_back({"CommaInAValue", Drawing(PointDrawingWithX("1,5")), 106, kSecondDxfPrompt,
                   OutputHoldsLinesBeforeThePoint});

  // A 50 MB comment before the entities is copied whole; a 50 MB value line
  // is read whole ("0.000..." is 0).
  {
    const auto prepare = [](UsersFiles& files) {
      std::vector<std::string> lines = kPointDrawing;
      lines[kXValueLine] = "0." + std::string(50u << 20, '0');
      lines.insert(lines.begin(), {"999", std::string(50u << 20, 'x')});
      return Drawing(JoinLf(lines))(files);
    };
    BadInputCase c{"FiftyMegabyteLines", prepare, 0, kSecondDxfPrompt, [](const UsersFiles& files, const ProgramRun&) {
                     std::vector<std::string> shortLines = kPointDrawing;
                     shortLines[kXValueLine] = "0";
                     shortLines.insert(shortLines.begin(), {"999", "x"});
                     const std::string output = ReadFileBytes(files.folder + "/out.dxf");
                     const std::string comment = "999\r\n" + std::string(50u << 20, 'x') + "\r\n";
                     ASSERT_EQ(output.compare(0, comment.size(), comment), 0) << "the comment line is copied whole";
                     EXPECT_EQ("999\r\nx\r\n" + output.substr(comment.size()), TransformAlone(JoinLf(shortLines)));
                   }};
    c.timeoutSeconds = 240;
    cases.push_back(c);
  }

  // NUL bytes pass through as text; in a value line a NUL ends the number.
  {
    std::vector<std::string> lines = kPointDrawing;
    lines[kXValueLine] = std::string("0.5\0\0tail", 9);
    lines.insert(lines.begin(), {"999", std::string("a\0b\0\0", 5)});
    cases.push_back({"NulBytes", Drawing(JoinLf(lines)), 0, kSecondDxfPrompt,
                     [](const UsersFiles& files, const ProgramRun&) {
                       std::vector<std::string> plain = kPointDrawing;
                       plain[kXValueLine] = "0.5";
                       plain.insert(plain.begin(), {"999", "ab"});
                       const std::string expected = TransformAlone(JoinLf(plain));
                       std::string output = ReadFileBytes(files.folder + "/out.dxf");
                       const std::string nulLine("999\r\na\0b\0\0\r\n", 12);
                       ASSERT_EQ(output.compare(0, nulLine.size(), nulLine), 0) << "NUL bytes are copied as they are";
                       EXPECT_EQ("999\r\nab\r\n" + output.substr(nulLine.size()), expected);
                     }});
  }
  {
    const std::string binary = RandomBinary(100000);
    cases.push_back({"RandomBinary", Drawing(binary), 0, kSecondDxfPrompt,
                     [binary](const UsersFiles& files, const ProgramRun&) {
                       EXPECT_EQ(ReadFileBytes(files.folder + "/out.dxf"), JoinCrLf(LinesAsRead(binary)));
                     }});
  }
  {
    // CR alone ends no line: the whole file is one line without its CRs,
    // which is not "ENTITIES", so it is copied as it is read.
    std::string crOnly;
    for (const std::string& line : kPointDrawing) crOnly += line + "\r";
    std::string joined;
    for (const std::string& line : kPointDrawing) joined += line;
    cases.push_back({"CrOnlyLineEnds", Drawing(crOnly), 0, kSecondDxfPrompt,
                     [joined](const UsersFiles& files, const ProgramRun&) {
                       EXPECT_EQ(ReadFileBytes(files.folder + "/out.dxf"), joined + "\r\n");
                     }});
  }
  {
    const std::vector<std::string> lines = {"  0", "SECTION", "  2", "BLOCKS", " 10", "1", " 20", "2", " 30", "3",
                                            "  0", "ENDSEC", "entities", " ENTITIES", "  0", "EOF"};
    cases.push_back({"NoEntitiesLineIsCopiedWhole", Drawing(JoinLf(lines)), 0, kSecondDxfPrompt,
                     [lines](const UsersFiles& files, const ProgramRun&) {
                       EXPECT_EQ(ReadFileBytes(files.folder + "/out.dxf"), JoinCrLf(lines));
                     }});
  }

  // A 64 KB stack: the transformation keeps its tables in the run state, off
  // the stack, and writes what a run with the usual stack writes.
  {
    const std::string drawing = ReadFileBytes(std::string(CLINAXIS_SOURCE_DIR) + "/tests/fixtures/dxf/acm_f117.dxf");
    cases.push_back({"SixtyFourKilobyteStack",
                     [drawing](UsersFiles& files) {
                       files.options.stackLimitBytes = 64 << 10;
                       return Drawing(drawing)(files);
                     },
                     0, kSecondDxfPrompt,
                     [drawing](const UsersFiles& files, const ProgramRun&) {
                       EXPECT_EQ(ReadFileBytes(files.folder + "/out.dxf"), TransformAlone(drawing));
                     }});
  }

  // The fixed output names taken by folders: the report cannot be created
  // (21, before any report line), or the construction drawing cannot (21,
  // after the whole report).
  const auto folderNamed = [](const std::string& name) {
    return [name](UsersFiles& files) {
      mkdir((files.folder + "/" + name).c_str(), 0755);
      return kIsometric + "\n";
    };
  };
  cases.push_back({"ReportNameTakenByAFolder", folderNamed("clinaxis.txt"), 21,
                   "Si conoscono gli angoli approssimati tra gli assi? (S..N) <S> ", nullptr});
  cases.push_back({"DrawingNameTakenByAFolder", folderNamed("clinaxis.dxf"), 21, "\r\n\r\n",
                   [](const UsersFiles& files, const ProgramRun&) {
                     const std::string report = ReadFileBytes(files.folder + "/clinaxis.txt");
                     EXPECT_EQ(report.size(), 12u * 69u + 2u) << "the report is complete before the drawing";
                   }});

  AddInterruptedDialogues(cases);
  AddEdgeOfTheSystemCases(cases);

  // Number tokens of 10,000 characters are read whole: a comma anywhere in
  // them makes them malformed.
  {
    const auto sameAsPlain = [](const UsersFiles&, const ProgramRun& run) {
      const std::string folder = MakeScratchFolder();
      EXPECT_EQ(run.output, RunProgram(folder, kIsometric + "\n").output);
      std::filesystem::remove_all(folder);
    };
    std::string zeros = "120." + std::string(9996, '0');
    cases.push_back({"LongTokenReadWhole", Console(zeros + "\n120\n1\n1\n1\nN\n\n"), 0, kFirstDxfPrompt, sameAsPlain});
    std::string comma = "120." + std::string(60, '0') + ",5";
    comma += std::string(10000 - comma.size(), '7');
    cases.push_back({"CommaFarInALongToken", Console(comma + "\n120\n1\n1\n1\nN\n\n"), 106,
                     "Inserire l'angolo in gradi tra gli assi Z e Y proiettati ", nullptr});
    std::string early = "1,5" + std::string(9997, '0');
    cases.push_back({"CommaInsideALongToken", Console(early + "\n120\n1\n1\n1\nN\n\n"), 106,
                     "Inserire l'angolo in gradi tra gli assi Z e Y proiettati ", nullptr});
  }

  // A projected length of 0: the first fitting error divides the image
  // length by it (200); when the projection direction lies in the projection
  // plane every image is the parallel sentinel, the image length is 0 as
  // well, and 0/0 is an invalid operation (207).
  const std::string lastApproximatePrompt = "Zenit approssimato della direzione di proiezione ";
  // The answers end at once: every number reads as 0, the S/N answer asks for the four angles.
  cases.push_back({"NoAnswers", Console(""), 200, lastApproximatePrompt, nullptr});
  cases.push_back({"LengthZero", Console("120\n120\n0\n1\n1\nN\n\n"), 200,
                   "Si conoscono gli angoli approssimati tra gli assi? (S..N) <S> ", nullptr});
  cases.push_back({"LengthZeroWithDirectionInThePlane", Console("120\n120\n0\n1\n1\nS\n0\n0\n0\n90\n\n"), 207,
                   lastApproximatePrompt, nullptr});
  // X' = Y' (angles 30 and -30, equal lengths): the target length of X'Y' is 0.
  cases.push_back({"CoincidentPictureOfXAndY", Console("30\n-30\n1\n1\n1\nN\n\n"), 200,
                   "Si conoscono gli angoli approssimati tra gli assi? (S..N) <S> ", nullptr});
  return cases;
}

class BadInputTest : public ::testing::TestWithParam<BadInputCase> {};

TEST_P(BadInputTest, EndsAsDefinedAndLeavesTheUsersFilesAlone) {
  const BadInputCase& c = GetParam();
#if defined(__SANITIZE_ADDRESS__)
  if (c.streamsGigabytes) GTEST_SKIP() << "memory figures and gigabytes are not for the sanitizers";
#endif
  UsersFiles files;
  files.folder = MakeScratchFolder();
  files.options.timeoutSeconds = c.timeoutSeconds;
  const std::string input = c.prepare(files);
  std::vector<std::string> before;
  for (const std::string& path : files.inputs) before.push_back(ReadFileBytes(path));

  const ProgramRun run = RunProgram(files.folder, input, files.options);

  const int status = run.status == c.otherStatus ? c.otherStatus : c.status;
  ASSERT_EQ(run.status, status) << run.output.substr(run.output.size() > 400 ? run.output.size() - 400 : 0);
  if (!files.options.streamInput) {
    EXPECT_TRUE(run.inputAfter == input) << "the answers file changed";
  }
  const std::string stop = status == 0 ? "" : StopLine(status);
  EXPECT_TRUE(EndsWith(run.output, c.lastShown + stop))
      << run.output.substr(run.output.size() > 400 ? run.output.size() - 400 : 0);
  EXPECT_EQ(run.output.find("Runtime error"), status == 0 ? std::string::npos : run.output.size() - stop.size());
  for (std::size_t i = 0; i < files.inputs.size(); ++i) {
    EXPECT_TRUE(ReadFileBytes(files.inputs[i]) == before[i]) << files.inputs[i] << " changed";
  }
  if (c.check) c.check(files, run);
  // The folder goes unless the case failed (a drawing here may be 100 MB).
  if (!HasFailure()) std::filesystem::remove_all(files.folder);
}

INSTANTIATE_TEST_SUITE_P(Table, BadInputTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<BadInputCase>& info) { return info.param.name; });

// Standard output is a pipe whose reader has gone: the first write fails with
// 32, and the program ends with that status rather than dying by SIGPIPE.
TEST(BadOutput, ClosedStandardOutputEndsWith32) {
  const std::string folder = MakeScratchFolder();
  const ProgramRun run = RunProgramWithClosedOutput(folder, kIsometric + "\n");
  EXPECT_EQ(run.status, 32);
  EXPECT_EQ(ReadFileBytes(folder + "/clinaxis.txt"), "") << "the run stops at the banner";
  std::filesystem::remove_all(folder);
}

// --- Interrupted on a terminal ---

struct InterruptionCase {
  const char* name;
  int signal;
  char key;  // typed at the terminal (its line discipline sends the signal); 0: sent by kill
};

void PrintTo(const InterruptionCase& c, std::ostream* os) { *os << c.name; }

// The new file open when the signal comes: the report's, or the output drawing's.
enum class OpenFile { Report, Drawing };

class InterruptionTest : public ::testing::TestWithParam<std::tuple<InterruptionCase, OpenFile>> {};

// The run is interrupted while a new file is open beside an older one of the
// same name: clinaxis.txt's, while the terminal holds the output (Ctrl-S) so
// that the report's first line to the console waits; or the named output
// drawing's, while the drawing, a FIFO, waits for its next lines. The new
// file goes, the old files stay as they were, and the program ends by the
// signal itself, as the shell must see it.
TEST_P(InterruptionTest, RemovesTheNewFileAndEndsByTheSignal) {
  const auto& [c, open] = GetParam();
  const std::string folder = MakeScratchFolder();
  std::vector<std::string> names;  // the files there at the end, besides the older ones
  std::vector<std::string> older;  // the older files, which keep their bytes
  int drawing = -1;
  if (open == OpenFile::Report) {
    older = {"clinaxis.txt", "clinaxis.dxf"};
  } else {
    older = {"out.dxf"};
    names = {"clinaxis.dxf", "clinaxis.txt", "in.dxf"};
    ASSERT_EQ(mkfifo((folder + "/in.dxf").c_str(), 0644), 0);
    drawing = ::open((folder + "/in.dxf").c_str(), O_RDWR);  // the program's open never waits
    const std::string head = JoinLf(dxf_texts::kEntitiesHead);
    ASSERT_EQ(write(drawing, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  }
  for (const std::string& name : older) WriteFileBytes(folder + "/" + name, "the " + name + " of an earlier run\r\n");

  TerminalRun run = StartOnTerminal(folder);
  const std::string picture = "120\n120\n1\n1\n1\n";
  EXPECT_EQ(write(run.terminal, picture.data(), picture.size()), static_cast<ssize_t>(picture.size()));
  EXPECT_TRUE(ReadTerminalUntil(run, "(S..N) <S> "));
  if (open == OpenFile::Report) {
    EXPECT_EQ(write(run.terminal, "\x13N\n", 3), 3);  // Ctrl-S, then the last answer
  } else {
    const std::string rest = "N\nin.dxf\nout.dxf\n";
    EXPECT_EQ(write(run.terminal, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
  }

  const std::string temporary = folder + "/" + older[0] + "." + std::to_string(run.pid) + "-0.tmp";
  for (int waited = 0; !std::filesystem::exists(temporary) && waited < 10000; ++waited) usleep(1000);
  EXPECT_TRUE(std::filesystem::exists(temporary)) << "the new file is not there";

  if (c.key != 0) {
    EXPECT_EQ(write(run.terminal, &c.key, 1), 1);
  } else {
    kill(run.pid, c.signal);
  }
  const int raw = WaitForTheEnd(run);
  if (drawing >= 0) close(drawing);
  EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == c.signal)
      << (WIFEXITED(raw) ? "exit status " + std::to_string(WEXITSTATUS(raw)) : "signal " + std::to_string(WTERMSIG(raw)));
  names.insert(names.end(), older.begin(), older.end());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(FolderNames(folder), names);
  for (const std::string& name : older) {
    EXPECT_EQ(ReadFileBytes(folder + "/" + name), "the " + name + " of an earlier run\r\n") << name;
  }
  std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptionTest,
                         ::testing::Combine(::testing::Values(InterruptionCase{"CtrlC", SIGINT, '\x03'},
                                                              InterruptionCase{"CtrlBackslash", SIGQUIT, '\x1c'},
                                                              InterruptionCase{"Terminated", SIGTERM, 0},
                                                              InterruptionCase{"HungUp", SIGHUP, 0}),
                                            ::testing::Values(OpenFile::Report, OpenFile::Drawing)),
                         [](const ::testing::TestParamInfo<std::tuple<InterruptionCase, OpenFile>>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == OpenFile::Report ? "WhileTheReportIsOpen"
                                                                               : "WhileTheDrawingIsOpen");
                         });

}  // namespace

// Two runs at once in one folder, for two pictures whose reports differ in
// length (an angle too wide for its field): each fixed file is afterwards the
// whole file of one of them, never one written over the other.
TEST(SharedFolder, TwoRunsAtOnceLeaveWholeFiles) {
  const std::string pictures[2] = {kIsometric + "\n", "1000000200\n120\n1\n1\n1\nN\n\n"};
  std::string report[2], drawing[2];
  for (int k = 0; k < 2; ++k) {
    const std::string alone = MakeScratchFolder();
    ASSERT_EQ(RunProgram(alone, pictures[k]).status, 0);
    report[k] = ReadFileBytes(alone + "/clinaxis.txt");
    drawing[k] = ReadFileBytes(alone + "/clinaxis.dxf");
    std::filesystem::remove_all(alone);
  }
  ASSERT_NE(report[0].size(), report[1].size());
  ASSERT_NE(drawing[0], drawing[1]);

  const std::string folder = MakeScratchFolder();
  for (int round = 0; round < 20; ++round) {
    ProgramRun runs[2];
    std::thread other([&] {
      RunOptions options;
      options.tag = "-other";
      runs[1] = RunProgram(folder, pictures[1], options);
    });
    runs[0] = RunProgram(folder, pictures[0]);
    other.join();
    ASSERT_EQ(runs[0].status, 0);
    ASSERT_EQ(runs[1].status, 0);
    const std::string shownReport = ReadFileBytes(folder + "/clinaxis.txt");
    const std::string shownDrawing = ReadFileBytes(folder + "/clinaxis.dxf");
    ASSERT_TRUE(shownReport == report[0] || shownReport == report[1]) << "round " << round;
    ASSERT_TRUE(shownDrawing == drawing[0] || shownDrawing == drawing[1]) << "round " << round;
  }
  // Nothing but the two files is left behind.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"clinaxis.dxf", "clinaxis.txt"}));
  std::filesystem::remove_all(folder);
}
