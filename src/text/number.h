// Numbers read from a channel and number tokens converted: the syntax, the
// correctly rounded conversion and its fast path.
//
// Conventions
// - A number token is an optional sign, digits with an optional point and
//   more digits (at least one digit in all), and an optional exponent: "E" or
//   "e", an optional sign and digits. Nothing else: no blanks inside, no
//   comma, no "inf" or "nan".
// - A token ends at the first code from 0 to 32, however long it is; a token
//   of any length takes the same memory.
// - Every conversion gives the nearest Real to the token's value. An
//   effective decimal exponent (written exponent less the digits after the
//   point) of 5120 or more gives an infinite value with the token's sign; a
//   value too small for the least denormal gives 0 with its sign; any other
//   value beyond the range of Real ends the run with 205.
// - A malformed token read from a channel stops with 106; a token converted
//   from text is reported malformed by false.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/channel.h"
#include "text/real.h"

/// The next number on the channel: skips codes 0 to 32 across lines, reads
/// the token up to the next code 0 to 32, however long (that character stays
/// unread); 0 at the end of the input or at a byte 26 (left unread); 106 when
/// malformed.
Real ReadNumber(TextChannel& channel);

/// Which conversion ConvertNumberToken uses for a valid token.
enum class NumberConversion : std::uint8_t {
  Automatic,      // the exact fast path when it applies, else General (what ReadNumber does)
  ExactFastPath,  // only the fast path; a token outside its reach gives false
  General,        // always the correctly rounded general conversion
};

/// The value of the whole token, of any length, by the number syntax of
/// ReadNumber; false when the token is malformed (ReadNumber's 106). The fast
/// path: at most 19 significant digits and an effective exponent of at most
/// 27 in magnitude, converted by one exact product or quotient with a power
/// of ten.
bool ConvertNumberToken(std::string_view token, NumberConversion conversion, Real& value);
