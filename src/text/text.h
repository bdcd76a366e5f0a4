// Text channels: the console and the files the program reads and writes.
//
// Conventions
// - Characters are single bytes, passed through unchanged. Every line written
//   ends with CR LF. On input a line ends at LF or at CR LF; a byte 26 (Ctrl-Z)
//   counts as the end of the input.
// - A channel is a plain record over a file descriptor with a buffer of its
//   own; it starts as all zero (closed). The console channels open themselves
//   at their first use (OpenConsole).
// - Console output at a terminal is written out at every line end; elsewhere
//   (a file, a pipe) it is written in large blocks like file output. Either
//   way it is written out at every FlushOutput, before every read of the
//   console's input, at a stop and at CloseTextFile.
// - Every operation tests its own failure at once: a malformed number, a
//   failed open, create, read, write or close ends the run through RunTimeStop
//   with the error number (106, or errno's low 8 bits). Nothing is returned to
//   the caller as an error code. Using a channel that is closed, or reading
//   from an output channel and writing to an input channel, stops with 9
//   (EBADF), the error the descriptor would give.
// - RunTimeStop writes out every open output channel before the stop line, so
//   no line already written is lost; it is safe inside a signal handler.
// - Every stop also explains itself on standard error, in one or two short
//   Italian lines: what failed and what to do (see "What a stop tells").
//
// Global state (the only state of this layer that lives outside the channels):
// - a fixed table of pointers to the output channels that are open, filled by
//   OpenConsole, CreateForWriting, CreateReplacing and AttachDescriptor and
//   emptied by CloseTextFile, so that RunTimeStop can write out their pending
//   bytes (and give a file of CreateReplacing its name); a channel must
//   therefore stay where it is while it is open;
// - the stop hook of SetStopHook;
// - the stop's activity (SetStopActivity) and the explanation being prepared;
// - the process-wide settings made by SetUpFloatingPoint (floating-point
//   control words, the SIGFPE handler) and by OpenConsole, AttachDescriptor,
//   CreateForWriting and CreateReplacing: SIGPIPE and SIGXFSZ ignored, so that
//   a write to a pipe whose reader has gone fails with 32 and a write beyond
//   the limit of a file's size with 27, instead of killing the process; and a
//   new-handler, so that an allocation that fails stops with 12 (ENOMEM);
// - one scratch record per thread for the scan and conversion of a number
//   token beyond the fast paths (it keeps up to 11515 digits, too many for
//   the stack of a small thread).
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/real.h"

inline constexpr std::size_t kChannelBufferSize = 1 << 18;

/// Room for a channel's name as a stop shows it, shortened, with its zero.
inline constexpr std::size_t kShownNameCapacity = 96;

enum class ChannelKind : std::uint8_t {
  Closed = 0,
  ConsoleInput,   // standard input (also a file opened with the empty name)
  ConsoleOutput,  // standard output (also a file created with the empty name)
  FileInput,
  FileOutput,
};

/// Room for the name of a file made by CreateReplacing, its terminating zero included.
inline constexpr std::size_t kReplacedNameRoom = 256;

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
  char buffer[kChannelBufferSize];
};

// The two console channels: standard input and standard output.
struct Console {
  TextChannel input;
  TextChannel output;
};

/// Room in the table of open output channels; one more open output stops with 24 (EMFILE).
inline constexpr std::size_t kOpenOutputChannelLimit = 32;

/// Makes the two channels the console's standard input and standard output
/// (written out at every line end when it is a terminal); ignores SIGPIPE and
/// SIGXFSZ and makes a failed allocation stop with 12.
void OpenConsole(Console& console);

/// Makes channel a channel of the given kind over an open descriptor (a pipe,
/// a temporary file, standard error). An output kind is entered in the
/// table of open output channels; CloseTextFile closes fd for the File kinds.
void AttachDescriptor(int fd, ChannelKind kind, TextChannel& channel);

// --- The floating-point environment and the failure stop ---

/// Sets the 64-bit significand, rounding to nearest, and traps on invalid
/// operation (207), division by zero (200) and overflow (205); underflow,
/// denormal operands and inexact results keep their default results. Pending
/// flags are cleared before the traps are enabled.
void SetUpFloatingPoint();

/// Ends the run: writes out the pending bytes of every open output channel
/// (a file of CreateReplacing then takes its name, as at its close), then the
/// line "Runtime error NNN at 00000000" and CR LF on standard output
/// (NNN right-aligned in 3 characters), then its explanation on standard
/// error (see "What a stop tells" below), then calls the stop hook with
/// errorNumber; if the hook returns, the process ends with _exit(errorNumber).
/// Async-signal-safe: write(2), rename(2), unlink(2) and _exit(2) only;
/// their failures are ignored.
[[noreturn]] void RunTimeStop(int errorNumber);

// --- What a stop tells ---
// Besides its line on standard output, every stop writes one or two short
// lines in Italian on standard error: what failed and what to do. Everything
// they need is prepared before the stop, so that the stop itself only copies
// bytes and calls write(2) (it may run inside the SIGFPE handler):
// - the callers say what the run is doing (SetStopActivity): the console
//   prompt being answered, the file being read, the computation under way;
// - the failure sites say what failed (the Stop... procedures below): the
//   token of a malformed number, the file and the system's message, or lines
//   of their own;
// - a stop without such details (a floating-point fault) is explained from
//   its error number and the activity.
// The system's messages are glibc's own texts, in English (strerrordesc_np).

/// What the run is doing, for the explanation of a stop. Every text and the
/// channel must stay where they are until the next SetStopActivity.
struct StopActivity {
  std::string_view prompt;       // the console prompt being answered, or empty
  const TextChannel* file;       // the file being read: a stop names it and the line it has reached
  std::string_view computation;  // what is being computed, in the user's words, or empty
  std::string_view advice;       // what to do when that computation fails, or empty
  const long long* line = nullptr;  // the line of file being read, as its reader counts it (from 1); nullptr:
                                    // the line the channel has reached, found again at the stop
};

/// From now on, stops are explained with this activity (a copy of four views
/// and a pointer: cheap enough for any loop).
void SetStopActivity(const StopActivity& activity);

/// Stops with 106: token, read at the activity's place, is not a number (an
/// empty token: no number where one belongs).
[[noreturn]] void StopAtMalformedNumber(std::string_view token);

/// Stops with 205: the number token lies beyond the range of Real.
[[noreturn]] void StopAtNumberBeyondRange(std::string_view token);

/// What was being done with a file when the system refused it.
enum class FileOperation : std::uint8_t { Open, Create, Read, Write };

/// Stops with the low 8 bits of error (an errno value), naming the file as
/// the user gave it (the empty name: the console) and the system's message.
[[noreturn]] void StopAtFileError(FileOperation operation, std::string_view name, int error);

/// StopAtFileError for the file of an open channel, by the name it was opened with.
[[noreturn]] void StopAtChannelError(FileOperation operation, const TextChannel& channel, int error);

/// Stops with errorNumber, explained by the caller's own two lines (advice may be empty).
[[noreturn]] void StopWithExplanation(int errorNumber, std::string_view what, std::string_view advice);

/// A file name as an explanation shows it: control bytes as '?', a long name
/// shortened in its middle (the end, with the file's own name, stays).
std::string ShownFileName(std::string_view name);

/// Where stops write their explanation from now on: standard error (2) at
/// start; a fuzz target, stopping thousands of times, sends it elsewhere.
void SetStopExplanationDescriptor(int fd);

/// Installs the procedure RunTimeStop calls last; nullptr restores the
/// default, _exit(errorNumber). A hook must not return (a fuzz target's hook
/// jumps back with siglongjmp; a stop from the SIGFPE handler leaves the
/// floating-point control words at the handler's defaults, so such a target
/// calls SetUpFloatingPoint again).
void SetStopHook(void (*hook)(int errorNumber));

// --- Reading ---

/// The next number on the channel: skips codes 0 to 32 across lines, reads
/// the token up to the next code 0 to 32, however long (that character stays
/// unread); 0 at the end of the input or at a byte 26 (left unread); 106 when
/// malformed. A token of any length takes the same memory.
Real ReadNumber(TextChannel& channel);

/// The next character, consumed; CR (13) on an empty line or at a CR, with
/// nothing consumed; 26 at the end of the input or at a byte 26, with nothing
/// consumed.
int ReadFirstChar(TextChannel& channel);

/// The characters up to the line end, without it; the LF stays unread (the
/// CR before it is consumed, which no later read can tell); a lone CR is
/// dropped; a byte 26 ends the text and is consumed; no length limit: the
/// line is held whole.
void ReadWholeLine(TextChannel& channel, std::string& line);

/// The longest file name the system takes, in characters.
inline constexpr std::size_t kFileNameLimit = PATH_MAX - 1;

/// ReadWholeLine for a file name: a line of more than kFileNameLimit
/// characters names no file the system could open, and stops with 36
/// (ENAMETOOLONG) as soon as that many are read, without holding the rest.
void ReadFileName(TextChannel& channel, std::string& name);

/// Discards characters up to and including the next LF; stops quietly at the
/// end of the input and before a byte 26.
void SkipLine(TextChannel& channel);

/// True when no character is left or the next one is 26.
inline bool AtEndOfFile(TextChannel& channel);

/// Bytes of a line's text that CopyLine keeps at the least.
inline constexpr std::size_t kCopiedTextLimit = 256;

/// One line copied from input to output, byte for byte as ReadWholeLine,
/// SkipLine, WriteText and EndLine copy it, in the same memory whatever its
/// length; returns its text without the line end, valid until the next read
/// from input or the next use of room: the whole text, or for a longer line
/// at least its first kCopiedTextLimit + 1 bytes, so that comparing it with
/// any text of up to kCopiedTextLimit bytes is exact. A line that lies whole
/// in the input buffer and ends there with LF or CR LF goes straight from
/// buffer to buffer; any other line is copied in pieces, its first bytes kept
/// in room.
std::string_view CopyLine(TextChannel& input, TextChannel& output, std::string& room);

/// Which conversion ConvertNumberToken uses for a valid token.
enum class NumberConversion : std::uint8_t {
  Automatic,      // the exact fast path when it applies, else General (what ReadNumber does)
  ExactFastPath,  // only the fast path; a token outside its reach gives false
  General,        // always the correctly rounded general conversion
};

/// The value of the whole token, of any length, by the number syntax of
/// ReadNumber; false when the token is malformed (ReadNumber's 106). The value
/// is the nearest Real. An effective decimal exponent (written exponent less
/// the digits after the point) of 5120 or more gives an infinite value with
/// the token's sign; a value too small for the least denormal gives 0 with
/// its sign; any other value beyond the range of Real ends the run with 205. The fast path: at most 19 significant
/// digits and an effective exponent of at most 27 in magnitude, converted by
/// one exact product or quotient with a power of ten.
bool ConvertNumberToken(std::string_view token, NumberConversion conversion, Real& value);

/// The number of a value line of a drawing, from the line's text as
/// ReadWholeLine gives it: the codes 0 to 32 before the token are skipped, the
/// token runs to the next code 0 to 32 and must be a number as a whole (the
/// syntax and conversion of ConvertNumberToken), and the text after it is
/// dropped. A line without a token, or with a malformed one, stops with 106.
Real ValueOfLine(std::string_view text);

/// ValueOfLine of the next line of the channel, which is consumed with its
/// line end as ReadWholeLine and SkipLine consume it. The line is never held
/// whole, and a token of any length takes the same memory.
Real ReadValueLine(TextChannel& channel);

/// The next line's text, as ReadWholeLine gives it, into text (room for limit
/// bytes) and its length into length, when it has at most limit characters:
/// the line is consumed with its line end, as SkipLine consumes it, and the
/// result is true. A longer line gives its first limit characters and false;
/// the rest of its text stays unread (a CopyLine copies it).
bool ReadLineStart(TextChannel& channel, char* text, std::size_t limit, std::size_t& length);

/// How ReadHeldValueLine leaves a line.
enum class HeldValue : std::uint8_t {
  Text,           // its text is held; its number is not taken yet (ValueOfLine takes it, or stops)
  TextAndNumber,  // its text is held, and value is its number (a plain decimal, which never stops)
  Number,         // longer than limit, it is not held; value is its number, read as ReadValueLine reads it
};

/// ReadLineStart for a line that may be a value: a line of at most limit
/// characters into text, and its number into value when it is a plain
/// decimal; a longer one, never held whole, is read as ReadValueLine reads it
/// (106 when it has no number), with length 0.
HeldValue ReadHeldValueLine(TextChannel& channel, char* text, std::size_t limit, std::size_t& length, Real& value);

/// The value of token by the quicker conversions of ReadNumber, where one of
/// them takes it (a plain decimal of at most 19 digits, or the exact fast
/// path of ConvertNumberToken): the same value ReadNumber gives. False for
/// any other token, valid or not, with nothing stopped. room is the number of
/// bytes the caller owns from token.data() on (at least token.size()); with 24
/// or more, a short token is read where it lies. Safe in any thread.
bool ConvertNumberTokenQuickly(std::string_view token, std::size_t room, Real& value);

/// The number of a value line as ValueOfLine takes it (the bytes 0 to 32
/// before the token skipped, the text after it dropped), where
/// ConvertNumberTokenQuickly takes the token; false otherwise, also for a line
/// without a token. room is the number of bytes the caller owns from
/// line.data() on (at least line.size()); with 24 or more, a short token at
/// the line's start is read where it lies, in one pass. Safe in any thread.
inline bool ConvertValueLineQuickly(std::string_view line, std::size_t room, Real& value);

/// ConvertValueLineQuickly for every line: the token found, then ConvertNumberTokenQuickly.
bool ConvertValueLineGenerally(std::string_view line, std::size_t room, Real& value);

// --- Writing ---

/// The characters as they are: no filling, no line end.
void WriteText(TextChannel& channel, std::string_view text);

/// CR LF.
void EndLine(TextChannel& channel);

/// Decimal digits right-aligned with blanks in width characters; never cut.
void WriteInteger(TextChannel& channel, long long value, int width);

/// Fixed-point text with decimals digits after the point, right-aligned in
/// width: the text of FormatFixed.
void WriteFixed(TextChannel& channel, Real value, int width, int decimals);

/// WriteFixed, and a copy of the text written into copy when it is a short
/// one (written straight into the buffer) of at most room bytes; returns the
/// length of the copy, 0 when none was made.
std::size_t WriteFixedAndCopy(TextChannel& channel, Real value, int width, int decimals, char* copy,
                              std::size_t room);

/// The text of WriteFixed, into out (room for kFixedTextCapacity bytes, no
/// terminating zero); returns its length. A negative value (below 0, so not
/// -0) has a "-" also when every digit shown is 0; digits rounded half up at
/// the last decimal; "+Inf", "-Inf", "Nan"; magnitudes from 2^120 up in the
/// exponent form with max(2, min(18, width - 8)) significant digits, the last
/// one rounded half up. A negative width or decimals counts as 0; width is
/// clamped to kFixedTextCapacity and decimals to kFixedDecimalsLimit, so that
/// every text fits out.
inline constexpr std::size_t kFixedTextCapacity = 4096;
inline constexpr int kFixedDecimalsLimit = static_cast<int>(kFixedTextCapacity) - 40;
std::size_t FormatFixed(Real value, int width, int decimals, char* out);

/// The text of FormatFixed, by the quicker procedure of WriteFixed where it
/// applies; out has room for kFixedTextCapacity bytes. Safe in any thread.
inline std::size_t FormatFixedQuickly(Real value, int width, int decimals, char* out);


/// Sends all pending output of the channel to its descriptor (nothing to do
/// for an input channel).
void FlushOutput(TextChannel& channel);

/// One line on standard error, CR LF added: a diagnostic beside the dialogue.
/// Written at once; a failure to write it is ignored.
void WriteDiagnostic(std::string_view line);

// --- Opening and closing ---

/// True when name, opened for writing, would write into the file that the
/// channel reads or writes: the same device and inode, whatever the path (a
/// relative one, through "." or "..", a symbolic or a hard link). The empty
/// name stands for standard output. False when no file of that name exists.
bool NamesChannelFile(const std::string& name, const TextChannel& channel);

/// Opens an existing file for reading; the empty name stands for standard
/// input. A folder fails with 21 (EISDIR). Names of any length are passed to
/// the system as they are.
void OpenForReading(const std::string& name, TextChannel& channel);

/// True when name, opened for writing, would write into the file or pipe that
/// standard input reads: the same device and inode. A character device (a
/// terminal, /dev/null) holds no answers that writing could destroy, and is
/// never counted. False when no file of that name exists.
bool NamesConsoleInput(const std::string& name);

/// Creates or empties a file for writing, where the name leads, symbolic
/// links followed; the empty name stands for standard output, which then
/// receives the lines as console output does.
void CreateForWriting(const std::string& name, TextChannel& channel);

/// Creates a new file in the folder of name, which takes that name when it is
/// closed, by CloseTextFile or at a stop: whatever had the name before (a
/// file, a symbolic link, a FIFO) is replaced, not written through, and a
/// reader of the name sees either the old file or the new one whole. A name
/// held by a folder stops with 21 (EISDIR) before anything is created; a name
/// of kReplacedNameRoom characters or more stops with 36 (ENAMETOOLONG).
void CreateReplacing(const std::string& name, TextChannel& channel);

// --- An input file read in pieces, for work shared among threads ---

/// True, with its size, when the input channel reads a regular file (which
/// can be read at any offset); false for a pipe, a terminal or a device.
bool IsRegularFile(const TextChannel& input, std::uint64_t& size);

/// The offset in its regular file of the next byte the input channel gives.
std::uint64_t ReadOffset(const TextChannel& input);

/// Makes the input channel of a regular file give its bytes from offset on,
/// as if everything before had been read.
void ReadOnFrom(std::uint64_t offset, TextChannel& input);

/// Up to count bytes of the channel's regular file from offset, the channel
/// left as it is; returns the number read (short only at the end of the
/// file), or -1 when the system fails, which stops nothing: reading on from
/// there with the channel meets the failure again. Safe in any thread.
long long ReadFileBytesAt(const TextChannel& input, std::uint64_t offset, char* out, std::size_t count);

/// The floating-point environment of a worker thread: as SetUpFloatingPoint
/// sets it, but with every trap masked, so that a fault only raises its flag.
void SetUpWorkerFloatingPoint();

/// Clears the flags of the faults that trap in the run (invalid operation,
/// division by zero, overflow).
void ClearFloatingPointFaults();

/// True when one of those faults has raised its flag since the last clearing.
bool FloatingPointFaultRaised();

/// Writes out what is pending and closes the file; closes no descriptor for a
/// console channel or one opened with the empty name; a file of
/// CreateReplacing then takes its name. The channel is closed afterwards in
/// every case.
void CloseTextFile(TextChannel& channel);

// --- Inline fast paths ---

/// AtEndOfFile when the buffer is empty, or for a channel that is not an input.
bool AtEndOfFileAfterRefill(TextChannel& channel);

// Asked before every pair of a drawing: an unread byte in the buffer answers at once.
inline bool AtEndOfFile(TextChannel& channel) {
  const bool input = channel.kind == ChannelKind::ConsoleInput || channel.kind == ChannelKind::FileInput;
  if (input && channel.begin < channel.end) return channel.buffer[channel.begin] == '\x1a';
  return AtEndOfFileAfterRefill(channel);
}

#include "text/fixed_inline.h"
#include "text/number_inline.h"
