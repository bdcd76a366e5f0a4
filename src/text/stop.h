// The failure stop with its explanation, the signals that lead to it, and
// the floating-point environment of the run and of its workers.
//
// Conventions
// - Every failure ends the run at once through RunTimeStop: the line
//   "Runtime error NNN at 00000000" on standard output and the error number
//   as exit status. Nothing is caught or retried, but in a worker thread
//   (SetUpWorkerThread), whose failed allocation its work meets instead.
//   One thread stops at a time: the stop is told once.
// - RunTimeStop writes out every open output channel before the stop line, so
//   no line already written is lost; it is safe inside a signal handler.
// - Every stop also explains itself on standard error, in one or two short
//   Italian lines: what failed and what to do (see "What a stop tells").
// - Floating-point traps (invalid operation, division by zero, overflow) are
//   on for the whole run; the SIGFPE handler turns a trap into the stop of
//   its kind (207, 200, 205).
//
// Global state (the only state of the floor that lives outside the channels):
// - the table of pointers to the output channels that are open, filled and
//   emptied by the procedures of text/file.h, so that RunTimeStop can write
//   out their pending bytes (and give a file of CreateReplacing its name, or
//   remove it when its own write fails);
// - the stop hook of SetStopHook;
// - the stop's activity (SetStopActivity), the explanation being prepared,
//   the descriptor it goes to, and the prompt of the first console answer
//   that was missing;
// - the process-wide settings made by SetUpFloatingPoint (floating-point
//   control words, the SIGFPE handler) and by the procedures that open an
//   output: SIGPIPE and SIGXFSZ ignored, so that a write to a pipe whose
//   reader has gone fails with 32 and a write beyond the limit of a file's
//   size with 27, instead of killing the process; and a new-handler, so that
//   an allocation that fails stops with 12 (ENOMEM), or throws in a worker
//   thread; and by the first
//   CreateReplacing: SIGINT, SIGTERM, SIGHUP and SIGQUIT remove the files it
//   made that are still open, then end the process by the same signal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct TextChannel;

// --- The floating-point environment ---

/// Sets the 64-bit significand, rounding to nearest, and traps on invalid
/// operation (207), division by zero (200) and overflow (205); underflow,
/// denormal operands and inexact results keep their default results. Pending
/// flags are cleared before the traps are enabled.
void SetUpFloatingPoint();

/// The floating-point environment of a worker thread: as SetUpFloatingPoint
/// sets it, but with every trap masked, so that a fault only raises its flag.
void SetUpWorkerFloatingPoint();

/// A worker thread of a pass shared among threads, which never stops the
/// run: its floating-point environment (SetUpWorkerFloatingPoint), and an
/// allocation by new that the system refuses throws std::bad_alloc in it
/// instead of stopping with 12, so that its work gives up what it was doing.
void SetUpWorkerThread();

/// Clears the flags of the faults that trap in the run (invalid operation,
/// division by zero, overflow).
void ClearFloatingPointFaults();

/// True when one of those faults has raised its flag since the last clearing.
bool FloatingPointFaultRaised();

// --- The stop ---

/// Ends the run: writes out the pending bytes of every open output channel
/// (a file of CreateReplacing then takes its name, as at its close, unless
/// that last write fails: then it goes, and the older file stays), then the
/// line "Runtime error NNN at 00000000" and CR LF on standard output
/// (NNN right-aligned in 3 characters), then its explanation on standard
/// error (see "What a stop tells" below), then calls the stop hook with
/// errorNumber; if the hook returns, the process ends with _exit(errorNumber).
/// Async-signal-safe: open(2), read(2), write(2), link(2), rename(2),
/// unlink(2) and _exit(2) only; their failures are ignored.
[[noreturn]] void RunTimeStop(int errorNumber);

/// Installs the procedure RunTimeStop calls last; nullptr restores the
/// default, _exit(errorNumber). A hook must not return (a fuzz target's hook
/// jumps back with siglongjmp; a stop from the SIGFPE handler leaves the
/// floating-point control words at the handler's defaults, so such a target
/// calls SetUpFloatingPoint again).
void SetStopHook(void (*hook)(int errorNumber));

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
// The system's messages are Italian words for every error that a file's
// open, read, write, close, rename or link can give (EBADF and EPIPE of the
// console's channels included); for any other, the error's symbolic name
// (strerrorname_np) with the number, never an English text.
// When the console's answers have ended before the dialogue did, a fault of
// the arithmetic says so, and names the first answer that was missing.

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

/// True once an answer of the console has been missing: the input ended
/// before it, and it reads as 0 (the explanation of a later fault says so).
bool ConsoleAnswerMissing();

/// Stops with 106: token, read at the activity's place, is not a number (an
/// empty token: no number where one belongs).
[[noreturn]] void StopAtMalformedNumber(std::string_view token);

/// Stops with 205: the number token lies beyond the range of Real.
[[noreturn]] void StopAtNumberBeyondRange(std::string_view token);

/// What was being done with a file when the system refused it; Keep: giving
/// a file of the user's that had the name of one of the program's own files
/// a name beside it, before the new file takes the name.
enum class FileOperation : std::uint8_t { Open, Create, Read, Write, Keep };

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
