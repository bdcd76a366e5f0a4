// Numbers written: the fixed-point text of every value the program writes,
// and the integer text of group codes and colour numbers.
//
// Conventions
// - Texts are right-aligned with blanks in width characters and never cut;
//   no line end is added.
// - The plain FormatFixed is the digit procedure; WriteFixed and
//   FormatFixedQuickly take the quick procedure of text/short_fixed.h where
//   it applies (a finite value with fewer than 18 digits up to its last
//   decimal, a width up to 40 and up to 16 decimals), which gives the same
//   text byte for byte; tests hold the two to each other.
// - Rounding is half up at the last digit shown, on the digits of the value's
//   decimal expansion as the procedure finds them.
#pragma once

#include <cstddef>

#include "text/channel.h"
#include "text/real.h"
#include "text/short_fixed.h"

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
[[gnu::always_inline]] inline std::size_t FormatFixedQuickly(Real value, int width, int decimals, char* out) {
  const std::size_t length = short_fixed::FormatShortFixed(value, width, decimals, out);
  return length > 0 ? length : FormatFixed(value, width, decimals, out);
}
