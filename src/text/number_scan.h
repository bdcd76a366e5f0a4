// Inside the text floor: the scan of a number token that may arrive in
// pieces. The syntax is checked byte by byte and only what the conversion
// needs is kept, so a token of any length takes the same memory. Used by the
// number readers (number.cpp) and the value-line readers (value_line.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/number.h"
#include "text/real.h"

// Significant digits kept for the conversion. Every value at which the
// rounding to a Real changes (a point half-way between two neighbouring Reals,
// the boundaries towards 0 and towards infinity) is an odd integer below 2^65
// times 2^-k with k at most 16446, whose significant digits are those of
// odd * 5^k: at most 11515 of them. So the first 11515 significant digits of
// a token, with one nonzero digit appended when any dropped digit is nonzero,
// lie strictly between the same two such values as the whole token, and round
// to the same Real.
inline constexpr std::int64_t kKeptSignificantDigits = 11515;

/// Bytes of a token kept to show it in the explanation of a stop.
inline constexpr std::size_t kShownTokenRoom = 64;

enum class NumberStage : std::uint8_t {
  Start,         // nothing yet
  Sign,          // "+" or "-"
  Integer,       // digits before the point
  Fraction,      // the point and the digits after it
  ExponentMark,  // "E" or "e"
  ExponentSign,  // the exponent's sign
  Exponent,      // exponent digits
  Malformed,
};

struct NumberScan {
  NumberStage stage;
  bool negative;
  bool exponentNegative;
  bool droppedNonZero;          // a nonzero digit beyond the kept ones
  std::int64_t significant;     // significant digits (leading zeros not counted)
  std::int64_t fractionDigits;  // digits after the point, zeros included
  std::int64_t exponent;        // the written exponent's magnitude, saturated
  std::uint64_t leading;        // the first 19 significant digits as an integer
  std::size_t shownLength;
  char shown[kShownTokenRoom];          // the token's first bytes, for the explanation of a stop
  char digits[kKeptSignificantDigits];  // the first significant digits as text
};

/// The scan of one token, shared by the readers of this thread: it is large,
/// and no token is scanned inside another.
NumberScan& ScratchNumberScan();

/// Starts the scan of a new token.
void BeginNumberScan(NumberScan& scan);

/// Takes count more bytes of the token (none of them a code 0 to 32); false
/// as soon as the token can no longer match the number syntax.
bool ScanNumberBytes(NumberScan& scan, const char* bytes, std::size_t count);

/// The first bytes of the token scanned (all of a short one), to show it.
std::string_view ShownNumberToken(const NumberScan& scan);

/// The value of the whole token scanned, as ConvertNumberToken gives it; false
/// when it does not match the number syntax.
bool EndNumberScan(const NumberScan& scan, NumberConversion conversion, Real& value);
