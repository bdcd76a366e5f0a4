// Inside the text floor: what its files share and the layers above never
// use. Each procedure is defined in the file named beside its group.
//
// Conventions
// - The byte checks and scans here are inline: they run for every line and
//   every number a drawing holds.
// - A procedure that fails stops the run, as the public ones do.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "text/channel.h"
#include "text/real.h"
#include "text/stop.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

inline constexpr unsigned char kLineFeed = 10;
inline constexpr unsigned char kCarriageReturn = 13;
inline constexpr unsigned char kEndOfText = 26;  // Ctrl-Z

// --- The channels' buffers (channel.cpp) ---

inline bool IsOutput(ChannelKind kind) {
  return kind == ChannelKind::ConsoleOutput || kind == ChannelKind::FileOutput || kind == ChannelKind::MemoryOutput;
}
inline bool IsInput(ChannelKind kind) {
  return kind == ChannelKind::ConsoleInput || kind == ChannelKind::FileInput || kind == ChannelKind::MemoryInput;
}

inline void RequireInput(const TextChannel& channel) {
  if (!IsInput(channel.kind)) RunTimeStop(EBADF);
}

inline void RequireOutput(const TextChannel& channel) {
  if (!IsOutput(channel.kind)) RunTimeStop(EBADF);
}

/// Reads the next block once every byte of the buffer has been taken; false
/// when the input has ended.
bool Refill(TextChannel& channel);

/// Writes out the channel's pending bytes; the buffer is empty afterwards.
void WritePending(TextChannel& channel);

/// Bytes that may not fit: copied in pieces, each full buffer written out.
void AppendInPieces(TextChannel& channel, const char* data, std::size_t count);

// The next unread byte, or -1 at the end of the input.
inline int PeekByte(TextChannel& channel) {
  if (channel.begin == channel.end && !Refill(channel)) return -1;
  return static_cast<unsigned char>(channel.buffer[channel.begin]);
}

// Copies count bytes, up to 16, with two overlapping moves of a fixed size
// instead of a call: the texts of most lines are that short.
inline void CopyShort(char* to, const char* from, std::size_t count) {
  if (count >= 8) {
    std::uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + count - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + count - 8, &tail, 8);
  } else if (count >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + count - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + count - 4, &tail, 4);
  } else if (count > 0) {
    to[0] = from[0];
    to[count / 2] = from[count / 2];
    to[count - 1] = from[count - 1];
  }
}

// Short texts, the common case, take no call and keep no registers.
inline void AppendBytes(TextChannel& channel, const char* data, std::size_t count) {
  RequireOutput(channel);
  if (count <= 16 && count <= kChannelBufferSize - channel.end) {
    CopyShort(channel.buffer + channel.end, data, count);
    channel.end += count;
    return;
  }
  AppendInPieces(channel, data, count);
}

// --- The scans of a buffer, sixteen bytes at a time ---

// The first byte in [p, end) that can stop a line's text: LF, CR or 26; end
// when there is none.
inline const char* FindLineStop(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i lineFeed = _mm_set1_epi8(static_cast<char>(kLineFeed));
  const __m128i carriageReturn = _mm_set1_epi8(static_cast<char>(kCarriageReturn));
  const __m128i endOfText = _mm_set1_epi8(static_cast<char>(kEndOfText));
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, lineFeed), _mm_cmpeq_epi8(bytes, carriageReturn)),
                                       _mm_cmpeq_epi8(bytes, endOfText));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stops));
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 16;
  }
#endif
  while (p < end) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == kLineFeed || c == kCarriageReturn || c == kEndOfText) return p;
    ++p;
  }
  return end;
}

// The first LF or 26 in [p, end), or end.
inline const char* FindLineEnd(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i lineFeed = _mm_set1_epi8(static_cast<char>(kLineFeed));
  const __m128i endOfText = _mm_set1_epi8(static_cast<char>(kEndOfText));
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i stops = _mm_or_si128(_mm_cmpeq_epi8(bytes, lineFeed), _mm_cmpeq_epi8(bytes, endOfText));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stops));
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 16;
  }
#endif
  while (p < end) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == kLineFeed || c == kEndOfText) return p;
    ++p;
  }
  return end;
}

// The first byte with a code from 0 to 32 in [p, end), which ends a number
// token; end when there is none.
inline const char* FindTokenEnd(const char* p, const char* end) {
#if defined(__SSE2__)
  // A long token is mostly digits.
  const __m128i above = _mm_set1_epi8(33);
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned token = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(bytes, above), bytes)));
    if (token != 0xFFFFu) return p + __builtin_ctz(~token);
    p += 16;
  }
#endif
  while (p < end && static_cast<unsigned char>(*p) > 32) ++p;
  return p;
}

// --- The stop (stop.cpp) ---

/// Enters an output channel in the table of open outputs, which a stop
/// writes out; stops with 24 (EMFILE) when the table is full.
void RememberOpenOutput(TextChannel& channel);

/// Takes a channel out of the table of open outputs.
void ForgetOpenOutput(TextChannel& channel);

/// The table of open outputs; an empty place holds nullptr.
std::span<TextChannel* const> OpenOutputChannels();

/// Gives the new file of a channel of CreateReplacing its name. For a file
/// of the program's own (CreateOwnFile), a file of the user's that had the
/// name is first kept beside it, its new name in channel.keptName, and
/// standard error says so. 0, or the error of the keep (keepFailed: the new
/// file is removed, and the old one keeps its name) or of the rename (the new
/// file is removed). Nothing to do for any other channel. Async-signal-safe.
int GiveReplacingFileItsName(TextChannel& channel, bool& keepFailed);

/// Removes the new file of a channel of CreateReplacing, with the bytes
/// still pending for it: the file that had its name keeps it. Nothing to do
/// for any other channel. Async-signal-safe.
void DropReplacingFile(TextChannel& channel);

/// A write of an output channel failed (or its offset, or its close): a new
/// file of CreateReplacing goes, so that it replaces nothing, and the run
/// stops as StopAtChannelError does for a write.
[[noreturn]] void StopAtOutputFailure(TextChannel& channel, int error);

/// A file of the program's own (CreateOwnFile) cannot be made in the working
/// folder: the stop with its error, whose explanation says to start the
/// program in a folder where it may write when the folder refuses new files.
[[noreturn]] void StopAtWorkingFolderError(std::string_view name, int error);

/// SIGPIPE and SIGXFSZ ignored, so that a write to a pipe whose reader has
/// gone fails with 32 and a write beyond the limit of a file's size with 27,
/// instead of killing the process; a failed allocation stops with 12.
void SetUpOutputStops();

/// SIGINT, SIGTERM, SIGHUP and SIGQUIT remove every file of CreateReplacing
/// that is still open (with async-signal-safe calls only), then end the
/// process by the same signal; the files that had those names stay as they
/// were. A signal that the process was started to ignore stays ignored. Made
/// once for the process, at the first CreateReplacing.
void SetUpInterruptionStops();

/// The interrupting signals wait in the calling thread, from HoldInterruptions
/// to ReleaseInterruptions: a file of CreateReplacing is made and entered in
/// its channel in between, and at its close taken out of the table and given
/// its name, so that an interruption always finds its name or finds it in
/// place. The files are made and closed while the thread that does so is
/// the only one.
void HoldInterruptions();
void ReleaseInterruptions();

// --- The stop's explanation (stop_explanation.cpp) ---

/// The name of a channel as a stop shows it, into shown: bytes below 32 and
/// 127 as '?', a name longer than the room shortened in its middle, "..."
/// marking the cut. The empty name stands for the console.
void ShowChannelName(std::string_view name, char (&shown)[kShownNameCapacity]);

/// The number token under conversion, for the explanation of a fault that
/// the conversion itself raises; the empty view when none is.
void NoteNumberBeingConverted(std::string_view token);

/// A read of an answer met the end of the input: when the channel is the
/// activity's console input, the first such prompt is kept for the
/// explanation of a later fault of the arithmetic, which the missing
/// answers (numbers read as 0) most likely caused.
void NoteAnswerMissing(const TextChannel& channel);

// --- Decimal texts (number.cpp) ---

/// The correctly rounded value of text ("digits" or "-digits", then "e" and
/// the exponent), with the traps masked: the conversion's own overflow or
/// underflow is a result to test, not a fault.
Real ConvertDecimalText(const char* text);

// Appends the decimal digits of value to text at length; returns the new length.
inline std::size_t AppendDecimal(unsigned long long value, char* text, std::size_t length) {
  char digits[24];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (count > 0) text[length++] = digits[--count];
  return length;
}

// 10^k as the nearest Real; exact up to 10^27 (5^27 < 2^64).
inline constexpr Real kPowersOfTen[64] = {
    1e0L, 1e1L, 1e2L, 1e3L, 1e4L, 1e5L, 1e6L, 1e7L,
    1e8L, 1e9L, 1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L,
    1e16L, 1e17L, 1e18L, 1e19L, 1e20L, 1e21L, 1e22L, 1e23L,
    1e24L, 1e25L, 1e26L, 1e27L, 1e28L, 1e29L, 1e30L, 1e31L,
    1e32L, 1e33L, 1e34L, 1e35L, 1e36L, 1e37L, 1e38L, 1e39L,
    1e40L, 1e41L, 1e42L, 1e43L, 1e44L, 1e45L, 1e46L, 1e47L,
    1e48L, 1e49L, 1e50L, 1e51L, 1e52L, 1e53L, 1e54L, 1e55L,
    1e56L, 1e57L, 1e58L, 1e59L, 1e60L, 1e61L, 1e62L, 1e63L,
};

// 10^k as the nearest Real, 0 <= k <= 4951.
inline Real PowerOfTen(int k) {
  if (k < 64) return kPowersOfTen[k];
  char text[16] = "1e";
  text[AppendDecimal(static_cast<unsigned long long>(k), text, 2)] = '\0';
  return ConvertDecimalText(text);
}
