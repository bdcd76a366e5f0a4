// Text channels: the console and the files the program reads and writes.
//
// Conventions
// - Characters are single bytes, passed through unchanged. Every line written
//   ends with CR LF. On input a line ends at LF or at CR LF; a byte 26 (Ctrl-Z)
//   counts as the end of the input.
// - A channel is a plain record over a file descriptor with a buffer of its
//   own; it starts as all zero (closed). The console channels open themselves
//   at their first use.
// - Console output is written out at every line end and at every FlushOutput;
//   file output is written in large blocks and at CloseTextFile.
// - Every operation tests its own failure at once: a malformed number, a
//   failed open, create, write or close ends the run through RunTimeStop with
//   the error number (106, or errno's low 8 bits). Nothing is returned to the
//   caller as an error code.
// - RunTimeStop writes out every open output channel before the stop line, so
//   no line already written is lost; it is safe inside a signal handler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "geometry/geometry.h"

inline constexpr std::size_t kChannelBufferSize = 1 << 18;

enum class ChannelKind : std::uint8_t {
  Closed = 0,
  ConsoleInput,   // standard input
  ConsoleOutput,  // standard output, written out at every line end
  FileInput,
  FileOutput,
};

struct TextChannel {
  ChannelKind kind;
  int fd;
  bool endOfInput;          // the descriptor has reported its end
  std::size_t begin, end;   // unread bytes (input) or pending bytes (output): buffer[begin, end)
  char buffer[kChannelBufferSize];
};

// The two console channels: standard input and standard output.
struct Console {
  TextChannel input;
  TextChannel output;
};

/// Makes the two channels the console's standard input and standard output.
void OpenConsole(Console& console);

// --- The floating-point environment and the failure stop ---

/// Sets the 64-bit significand, rounding to nearest, and traps on invalid
/// operation (207), division by zero (200) and overflow (205).
void SetUpFloatingPoint();

/// Ends the run: writes out pending output, the line "Runtime error NNN at 00000000"
/// on standard output, and exits with errorNumber.
[[noreturn]] void RunTimeStop(int errorNumber);

// --- Reading ---

/// The next number on the channel: skips codes 0 to 32 across lines, reads a
/// token of at most 64 characters; 0 at the end of the input; 106 when malformed.
Real ReadNumber(TextChannel& channel);

/// The next character; CR on an empty line (line end left unread); 26 at the end.
int ReadFirstChar(TextChannel& channel);

/// The characters up to the line end (left unread); a lone CR is dropped; a byte 26 ends the text.
void ReadWholeLine(TextChannel& channel, std::string& line);

/// Discards characters up to and including the next LF; stops quietly at the end.
void SkipLine(TextChannel& channel);

/// True when no character is left or the next one is 26.
bool AtEndOfFile(TextChannel& channel);

// --- Writing ---

/// The characters as they are: no filling, no line end.
void WriteText(TextChannel& channel, std::string_view text);

/// CR LF.
void EndLine(TextChannel& channel);

/// Decimal digits right-aligned with blanks in width characters; never cut.
void WriteInteger(TextChannel& channel, long long value, int width);

/// Fixed-point text with decimals digits after the point, right-aligned in width.
void WriteFixed(TextChannel& channel, Real value, int width, int decimals);

/// The text of WriteFixed, into out (room for kFixedTextCapacity bytes); returns its length.
inline constexpr std::size_t kFixedTextCapacity = 4096;
std::size_t FormatFixed(Real value, int width, int decimals, char* out);

/// Sends all pending output of the channel to its descriptor.
void FlushOutput(TextChannel& channel);

// --- Opening and closing ---

/// Opens an existing file for reading; the empty name stands for standard input.
void OpenForReading(const std::string& name, TextChannel& channel);

/// Creates or empties a file for writing; the empty name stands for standard
/// output, which then receives the lines as console output does.
void CreateForWriting(const std::string& name, TextChannel& channel);

/// Writes out what is pending and closes the file; closes nothing for a channel
/// opened with the empty name.
void CloseTextFile(TextChannel& channel);
