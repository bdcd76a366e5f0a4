// The value lines of a drawing: the line after a group code that holds its
// number. Read from a channel, or converted from a line's text; each reader
// in a plain form and, where a pass needs it, a fast one held to it by tests.
//
// Conventions
// - A value line's number is its first token: the codes 0 to 32 before it are
//   skipped, the token runs to the next code 0 to 32 and must be a number as a
//   whole (the syntax and conversion of text/number.h), and the text after it
//   is dropped.
// - Read... procedures read from a channel and consume the line with its line
//   end, as SkipLine consumes it; Convert... procedures take the line's text
//   as ReadWholeLine gives it.
// - The plain procedures stop with 106 for a line without a token or with a
//   malformed one. The quick one never stops: it gives false for any line it
//   does not take, and is safe in any thread.
// - A short plain decimal right at the line's start, as drawings write their
//   coordinates, is converted with one load of sixteen bytes
//   (text/short_number.h); every value is the one the plain procedures give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/channel.h"
#include "text/real.h"
#include "text/short_number.h"

/// The number of a value line, from its text.
Real ConvertValueLine(std::string_view text);

/// The number of the channel's next line, which is consumed. The line is
/// never held whole, and a token of any length takes the same memory.
Real ReadValueLine(TextChannel& channel);

/// How ReadLineStartOrValue leaves a line.
enum class HeldValue : std::uint8_t {
  Text,           // its text is held; its number is not taken yet (ConvertValueLine takes it, or stops)
  TextAndNumber,  // its text is held, and value is its number (a plain decimal, which never stops)
  Number,         // longer than limit, it is not held; value is its number, read as ReadValueLine reads it
};

/// The channel's next line when it may be a value line, and its role is told
/// only by what follows: ReadLineStart for a line of at most limit characters
/// into text, and its number into value when it is a plain decimal; a longer
/// one, never held whole, is read as ReadValueLine reads it (106 when it has
/// no number), with length 0.
HeldValue ReadLineStartOrValue(TextChannel& channel, char* text, std::size_t limit, std::size_t& length, Real& value);

/// ConvertValueLine for a line lying in the caller's buffer, by the quicker
/// conversions only (a plain decimal of at most 19 digits, or the exact fast
/// path of ConvertNumberToken): the same value, or false for any other line,
/// also one without a token, with nothing stopped. room is the number of
/// bytes the caller owns from line.data() on (at least line.size()); with 24
/// or more, a short token at the line's start is read where it lies, in one
/// pass.
inline bool ConvertValueLineQuickly(std::string_view line, std::size_t room, Real& value);

namespace value_line_detail {

// The lines that the inline part of ConvertValueLineQuickly leaves: the
// token found, then converted quickly where it can be.
bool ConvertOtherLineQuickly(std::string_view line, std::size_t room, Real& value);

}  // namespace value_line_detail

[[gnu::always_inline]] inline bool ConvertValueLineQuickly(std::string_view line, std::size_t room, Real& value) {
#if defined(__SSE2__)
  // A token at the start, as drawings write their values: its end is found by the conversion itself.
  if (!line.empty() && static_cast<unsigned char>(line[0]) > 32 && room >= 24) {
    std::size_t length;
    if (short_number::ConvertShortPlainDecimal(line.data(), value, length) && length <= line.size()) return true;
  }
#endif
  return value_line_detail::ConvertOtherLineQuickly(line, room, value);
}
