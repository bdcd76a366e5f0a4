// Text channels and their buffers: the record every reader and writer of
// the floor works on, and the plain writing of text.
//
// Conventions
// - A channel is a plain record over a file descriptor with a buffer of its
//   own; it starts as all zero (closed) and is opened by the procedures of
//   text/file.h. It must stay where it is while it is open: an open output is
//   entered in the stop's table of open outputs.
// - Input: buffer[begin, end) holds the bytes not yet read; a read refills
//   the buffer once every byte of it has been taken. Reading the console's
//   input writes out the console's output first.
// - Output: buffer[begin, end) holds the bytes not yet written out. Console
//   output at a terminal is written out at every line end; elsewhere (a file,
//   a pipe) in large blocks like file output. Either way it is written out
//   at every FlushOutput, before every read of the console's input, at a stop
//   and at CloseTextFile.
// - Every line written ends with CR LF.
// - Using a channel that is closed, or reading from an output channel and
//   writing to an input channel, stops with 9 (EBADF), the error the
//   descriptor would give; a failed read or write stops with its error number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr std::size_t kChannelBufferSize = 1 << 18;

/// Room for a channel's name as a stop shows it, shortened, with its zero.
inline constexpr std::size_t kShownNameCapacity = 96;

enum class ChannelKind : std::uint8_t {
  Closed = 0,
  ConsoleInput,   // standard input (also a file opened with the empty name)
  ConsoleOutput,  // standard output (also a file created with the empty name)
  FileInput,
  FileOutput,
  MemoryInput,   // the bytes of a piece of memory, for a worker of the pass shared among threads
  MemoryOutput,  // into a room in memory, which drops what does not fit; never stops
};

/// Room for the name of a file made by CreateReplacing, its terminating zero
/// included: the longest path the system takes.
inline constexpr std::size_t kReplacedNameRoom = 4096;

struct TextChannel {
  ChannelKind kind;
  int fd;
  bool endOfInput;          // the descriptor has reported its end
  bool everyLine;           // console output at a terminal: written out at every line end
  std::size_t begin, end;   // unread bytes (input) or pending bytes (output): buffer[begin, end)
  char shownName[kShownNameCapacity];  // the file's name for a stop's explanation: shortened, zero-ended
  // A file made by CreateReplacing: the new file's name, and the name it
  // takes at its close; both empty for every other channel.
  char temporaryName[kReplacedNameRoom + 32];
  char replacedName[kReplacedNameRoom];
  // A file of the program's own (CreateOwnFile): the bytes each of its
  // versions begins with, which tell it from a file of the user's (nullptr
  // for every other channel); and, from its close until the channel is
  // opened again, the name the user's file that had its name was kept
  // under (empty when none was).
  const char* ownStart;
  std::size_t ownStartLength;
  char keptName[kReplacedNameRoom + 16];
  // A channel over memory: a MemoryInput reads memoryBytes[memoryAt,
  // memorySize); a MemoryOutput writes its buffer out to memoryRoom[memoryAt,
  // memorySize), and once that room is out it drops the rest, memoryFull,
  // which memoryAt counts still.
  const char* memoryBytes;
  char* memoryRoom;
  std::size_t memoryAt, memorySize;
  bool memoryFull;
  char buffer[kChannelBufferSize];
};

// The two console channels: standard input and standard output.
struct Console {
  TextChannel input;
  TextChannel output;
};

/// Room in the table of open output channels; one more open output stops with 24 (EMFILE).
inline constexpr std::size_t kOpenOutputChannelLimit = 32;

/// True when no character is left or the next one is 26.
inline bool AtEndOfFile(TextChannel& channel);

/// The characters as they are: no filling, no line end.
void WriteText(TextChannel& channel, std::string_view text);

/// CR LF.
void EndLine(TextChannel& channel);

/// Sends all pending output of the channel to its descriptor (nothing to do
/// for an input channel).
void FlushOutput(TextChannel& channel);

/// One line on standard error, CR LF added: a diagnostic beside the dialogue.
/// Written at once; a failure to write it is ignored.
void WriteDiagnostic(std::string_view line);

/// Makes channel a MemoryInput of the size bytes at bytes, which must stay
/// where they are while it is read. It reads as a file of those bytes would,
/// and is never closed.
void OpenMemoryInput(const char* bytes, std::size_t size, TextChannel& channel);

/// Makes channel a MemoryOutput into the room of size bytes at room: what is
/// written goes there, and what does not fit is dropped, with memoryFull set;
/// nothing it does stops the run. It is never entered among the open outputs
/// and never closed.
void OpenMemoryOutput(char* room, std::size_t size, TextChannel& channel);

/// The bytes written to a MemoryOutput, written out to its room: their count,
/// the room they need; false when they did not all fit.
bool EndMemoryOutput(TextChannel& channel, std::size_t& size);

/// AtEndOfFile when the buffer is empty, or for a channel that is not an input.
bool AtEndOfFileAfterRefill(TextChannel& channel);

// Asked before every pair of a drawing: an unread byte in the buffer answers at once.
inline bool AtEndOfFile(TextChannel& channel) {
  const bool input = channel.kind == ChannelKind::ConsoleInput || channel.kind == ChannelKind::FileInput ||
                     channel.kind == ChannelKind::MemoryInput;
  if (input && channel.begin < channel.end) return channel.buffer[channel.begin] == '\x1a';
  return AtEndOfFileAfterRefill(channel);
}
