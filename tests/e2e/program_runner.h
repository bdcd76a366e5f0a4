// Runs the built program as a user runs it: in a folder of its own, standard
// input from a file, standard output and standard error captured.
#pragma once

#include <string>
#include <vector>

struct ProgramRun {
  int status;          // exit status, or 128 + signal number when killed
  std::string output;  // everything written to standard output
  std::string errors;  // everything written to standard error
};

/// A fresh empty folder under the system's temporary folder.
std::string MakeScratchFolder();

/// The bytes of a file, or the empty string when it cannot be read.
std::string ReadFileBytes(const std::string& path);

/// Writes bytes to a file, replacing it.
void WriteFileBytes(const std::string& path, const std::string& bytes);

/// Runs the program in folder with input on standard input; kills it after timeoutSeconds.
ProgramRun RunProgram(const std::string& folder, const std::string& input, int timeoutSeconds = 60);

/// As RunProgram, with command-line arguments.
ProgramRun RunProgramWithArguments(const std::string& folder, const std::vector<std::string>& arguments,
                                   const std::string& input, int timeoutSeconds = 60);

/// As RunProgram, but standard output is a pipe whose reader has gone before
/// the program starts (SIGPIPE at its default, as a shell leaves it); the
/// output of the result is empty.
ProgramRun RunProgramWithClosedOutput(const std::string& folder, const std::string& input, int timeoutSeconds = 60);
