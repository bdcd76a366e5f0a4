// Runs the built program as a user runs it: in a folder of its own, standard
// input from a file (or a pipe fed as it reads), standard output and
// standard error captured.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "../support/dxf_texts.h"

// The lines of a text, the lines as the program reads and copies them, and small drawings.
using dxf_texts::EntitiesDrawing;
using dxf_texts::JoinCrLf;
using dxf_texts::JoinLf;
using dxf_texts::LinesAsRead;
using dxf_texts::PointEntity;
using dxf_texts::SplitLines;

struct ProgramRun {
  int status;              // exit status, or 128 + signal number when killed
  std::string output;      // everything written to standard output
  std::string errors;      // everything written to standard error
  std::string inputAfter;  // the file of standard input after the run (empty for a pipe)
  long peakKilobytes;      // the program's peak resident memory in kB (getrusage)
};

/// Bytes made as they are written, never held whole: head, then count copies
/// of fill, then tail.
struct StreamedBytes {
  std::string head;
  char fill = 'x';
  std::size_t count = 0;
  std::string tail;
};

/// A FIFO in the run's folder fed with bytes while the program reads it.
struct FedFifo {
  std::string name;
  StreamedBytes bytes;
};

struct RunOptions {
  std::vector<std::string> arguments;  // command-line arguments
  int timeoutSeconds = 60;
  long memoryLimitBytes = 0;    // RLIMIT_AS of the program; 0 for none
  long fileSizeLimitBytes = 0;  // RLIMIT_FSIZE of the program; 0 for none
  long stackLimitBytes = 0;     // RLIMIT_STACK of the program; 0 for none
  int cores = 0;                // the cores the program may use: the first ones of the test's; 0 for all
  bool streamInput = false;     // standard input is a pipe fed with streamedInput
  StreamedBytes streamedInput;
  std::vector<FedFifo> fifos;
  std::string tag;  // tells apart the files of runs that share a folder
  bool closedInput = false;  // standard input closed, as by <&-
  // The folder takes no new file during the run (mode 0555; root, who would
  // write anyway, runs the program as the user nobody).
  bool unwritableFolder = false;
  std::vector<std::string> environment;  // NAME=VALUE set for the program
  std::string consoleFolder;  // where the console's files of the run are kept; empty: the run's folder
};

/// A fresh empty folder under the temporary folder (TMPDIR, else /tmp),
/// removed when the test process ends if the test has not removed it.
std::string MakeScratchFolder();

/// The names in a folder, sorted.
std::vector<std::string> FolderNames(const std::string& folder);

/// The bytes of a file, or the empty string when it cannot be read.
std::string ReadFileBytes(const std::string& path);

/// Writes bytes to a file, replacing it.
void WriteFileBytes(const std::string& path, const std::string& bytes);

/// True when the file at path holds exactly the streamed bytes; read in pieces.
bool FileHoldsStreamedBytes(const std::string& path, const StreamedBytes& bytes);

/// The length of the longest prefix of the streamed bytes that the file at
/// path holds, and whether the file holds nothing more than that prefix.
std::size_t StreamedPrefixOfFile(const std::string& path, const StreamedBytes& bytes, bool& onlyThePrefix);

/// Runs the program in folder with input on standard input; kills it after timeoutSeconds.
ProgramRun RunProgram(const std::string& folder, const std::string& input, int timeoutSeconds = 60);

/// As RunProgram, with command-line arguments.
ProgramRun RunProgramWithArguments(const std::string& folder, const std::vector<std::string>& arguments,
                                   const std::string& input, int timeoutSeconds = 60);

/// RunProgram with arguments, limits, streamed input or FIFOs fed during the run.
ProgramRun RunProgram(const std::string& folder, const std::string& input, const RunOptions& options);

/// As RunProgram, but standard output is a pipe whose reader has gone before
/// the program starts (SIGPIPE at its default, as a shell leaves it); the
/// output of the result is empty.
ProgramRun RunProgramWithClosedOutput(const std::string& folder, const std::string& input, int timeoutSeconds = 60);

/// The program running in folder on a terminal of its own: standard input,
/// output and error are the terminal, whose other end the test types at and
/// reads from. Started directly, without the launcher, so that pid is the
/// program's own; it leaves no core file.
struct TerminalRun {
  pid_t pid;
  int terminal;
};

TerminalRun StartOnTerminal(const std::string& folder);

/// Reads the terminal until what it showed since the call holds text; false
/// after 10 s. What it showed goes into shown when given (the terminal ends
/// every line the program writes with CR CR LF).
bool ReadTerminalUntil(const TerminalRun& run, const std::string& text, std::string* shown = nullptr);

/// Waits for the program's end, at most 10 s (then kills it), and closes the
/// terminal: the raw status of waitpid.
int WaitForTheEnd(TerminalRun& run);
