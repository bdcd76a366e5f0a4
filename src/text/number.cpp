// Numbers as text: the reading of a number from a channel, the scan of a
// token and its conversion.
#include "text/number.h"

#include <fenv.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/floor.h"
#include "text/number_scan.h"
#include "text/short_number.h"
#include "text/stop.h"

namespace {

constexpr int kExactPowerLimit = 27;
constexpr int kFastDigitLimit = 19;  // 10^19 - 1 < 2^64: the digits fit a uint64 and convert exactly

// From this effective exponent (the written one less the digits after the
// point) up the value is infinite whatever the digits.
constexpr std::int64_t kInfiniteExponent = 5120;
// Exponent digits beyond this add nothing: no token has so many digits that
// they could bring the value back into the range (10^17 bytes are 100
// petabytes), and the sums of exponents and digit counts stay far inside 64 bits.
constexpr std::int64_t kSaturatedExponent = 100000000000000000;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Real ConvertDecimalText(const char* text) {
  fenv_t saved;
  feholdexcept(&saved);
  const Real value = std::strtold(text, nullptr);
  fesetenv(&saved);
  return value;
}

NumberScan& ScratchNumberScan() {
  thread_local NumberScan scan;
  return scan;
}

void BeginNumberScan(NumberScan& scan) {
  scan.stage = NumberStage::Start;
  scan.negative = false;
  scan.exponentNegative = false;
  scan.droppedNonZero = false;
  scan.significant = 0;
  scan.fractionDigits = 0;
  scan.exponent = 0;
  scan.leading = 0;
  scan.shownLength = 0;
}

std::string_view ShownNumberToken(const NumberScan& scan) { return std::string_view(scan.shown, scan.shownLength); }

namespace {

// Takes the digits at p, up to end or the first other byte; returns where it stopped.
const char* TakeDigits(NumberScan& scan, const char* p, const char* end, bool afterPoint) {
  const char* const from = p;
  // Leading zeros are not significant.
  if (scan.significant == 0) {
    while (p < end && *p == '0') ++p;
  }
  while (p < end && IsDigit(*p) && scan.significant < kKeptSignificantDigits) {
    if (scan.significant < kFastDigitLimit) scan.leading = scan.leading * 10 + static_cast<std::uint64_t>(*p - '0');
    scan.digits[scan.significant++] = *p++;
  }
  // Beyond the kept digits only their count and whether one is nonzero matter.
  const char* const dropped = p;
#if defined(__SSE2__)
  // Sixteen digits at a time: the dropped digits of a long token.
  const __m128i zero = _mm_set1_epi8('0');
  const __m128i nine = _mm_set1_epi8('9');
  __m128i nonZero = _mm_setzero_si128();
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i digit = _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(bytes, zero), bytes),
                                        _mm_cmpeq_epi8(_mm_min_epu8(bytes, nine), bytes));
    if (_mm_movemask_epi8(digit) != 0xFFFF) break;  // the rest byte by byte
    nonZero = _mm_or_si128(nonZero, _mm_xor_si128(bytes, zero));
    p += 16;
  }
  scan.droppedNonZero |= _mm_movemask_epi8(_mm_cmpeq_epi8(nonZero, _mm_setzero_si128())) != 0xFFFF;
#endif
  while (p < end && IsDigit(*p)) {
    scan.droppedNonZero |= *p != '0';
    ++p;
  }
  scan.significant += p - dropped;
  if (afterPoint) scan.fractionDigits += p - from;
  return p;
}

}  // namespace

bool ScanNumberBytes(NumberScan& scan, const char* bytes, std::size_t count) {
  if (scan.shownLength < kShownTokenRoom) {
    const std::size_t room = kShownTokenRoom - scan.shownLength;
    const std::size_t taken = count < room ? count : room;
    std::memcpy(scan.shown + scan.shownLength, bytes, taken);
    scan.shownLength += taken;
  }
  const char* p = bytes;
  const char* const end = bytes + count;
  while (p < end) {
    const char c = *p;
    switch (scan.stage) {
      case NumberStage::Start:
        if (c == '+' || c == '-') {
          scan.negative = c == '-';
          scan.stage = NumberStage::Sign;
          ++p;
        } else {
          scan.stage = NumberStage::Integer;
        }
        break;
      case NumberStage::Sign:
      case NumberStage::Integer:
        if (IsDigit(c)) {
          scan.stage = NumberStage::Integer;
          p = TakeDigits(scan, p, end, false);
        } else if (c == '.') {
          scan.stage = NumberStage::Fraction;
          ++p;
        } else if (c == 'E' || c == 'e') {
          scan.stage = NumberStage::ExponentMark;
          ++p;
        } else {
          scan.stage = NumberStage::Malformed;
        }
        break;
      case NumberStage::Fraction:
        if (IsDigit(c)) {
          p = TakeDigits(scan, p, end, true);
        } else if (c == 'E' || c == 'e') {
          scan.stage = NumberStage::ExponentMark;
          ++p;
        } else {
          scan.stage = NumberStage::Malformed;
        }
        break;
      case NumberStage::ExponentMark:
        if (c == '+' || c == '-') {
          scan.exponentNegative = c == '-';
          scan.stage = NumberStage::ExponentSign;
          ++p;
          break;
        }
        [[fallthrough]];
      case NumberStage::ExponentSign:
      case NumberStage::Exponent:
        if (!IsDigit(c)) {
          scan.stage = NumberStage::Malformed;
          break;
        }
        scan.stage = NumberStage::Exponent;
        while (p < end && IsDigit(*p)) {
          if (scan.exponent < kSaturatedExponent) scan.exponent = scan.exponent * 10 + (*p - '0');
          ++p;
        }
        break;
      case NumberStage::Malformed:
        return false;
    }
  }
  return scan.stage != NumberStage::Malformed;
}

bool EndNumberScan(const NumberScan& scan, NumberConversion conversion, Real& value) {
  // Something must follow the sign, and an exponent mark needs a digit.
  if (scan.stage != NumberStage::Integer && scan.stage != NumberStage::Fraction && scan.stage != NumberStage::Exponent)
    return false;
  const bool negative = scan.negative;
  const std::int64_t effective = (scan.exponentNegative ? -scan.exponent : scan.exponent) - scan.fractionDigits;
  if (effective >= kInfiniteExponent) {
    value = negative ? -std::numeric_limits<Real>::infinity() : std::numeric_limits<Real>::infinity();
    return true;
  }
  // The value lies below 10^lead. From 10^4933 up it is beyond the range
  // (LDBL_MAX is about 1.19e4932); below 10^-4951 it rounds to 0 (the least
  // denormal is about 3.6e-4951). Neither test changes what the conversion
  // would give; they only spare it the work.
  const std::int64_t lead = scan.significant + effective;
  if (scan.significant == 0 || lead <= -4951) {
    value = negative ? -0.0L : 0.0L;
    return true;
  }

  const bool fast =
      scan.significant <= kFastDigitLimit && effective >= -kExactPowerLimit && effective <= kExactPowerLimit;
  if (conversion == NumberConversion::ExactFastPath && !fast) return false;
  if (lead > 4933) StopAtNumberBeyondRange(ShownNumberToken(scan));
  if (fast && conversion != NumberConversion::General) {
    // Both operands are exact, so the one rounding of the product or quotient
    // gives the nearest Real.
    const Real whole = static_cast<Real>(scan.leading);
    const Real magnitude = effective >= 0 ? whole * kPowersOfTen[effective] : whole / kPowersOfTen[-effective];
    value = negative ? -magnitude : magnitude;
    return true;
  }

  // The kept digits, a nonzero digit for the dropped ones that are not all
  // zero, and the exponent of the last digit written.
  thread_local char text[kKeptSignificantDigits + 32];
  const std::int64_t kept = scan.significant < kKeptSignificantDigits ? scan.significant : kKeptSignificantDigits;
  std::int64_t exponent = effective + (scan.significant - kept);
  std::size_t length = 0;
  if (negative) text[length++] = '-';
  std::memcpy(text + length, scan.digits, static_cast<std::size_t>(kept));
  length += static_cast<std::size_t>(kept);
  if (scan.droppedNonZero) {
    text[length++] = '1';
    --exponent;
  }
  text[length++] = 'e';
  if (exponent < 0) text[length++] = '-';
  length = AppendDecimal(static_cast<unsigned long long>(exponent < 0 ? -exponent : exponent), text, length);
  text[length] = '\0';
  NoteNumberBeingConverted(ShownNumberToken(scan));  // an overflow inside the conversion is this token's
  const Real converted = ConvertDecimalText(text);
  NoteNumberBeingConverted({});
  if (std::isinf(converted)) StopAtNumberBeyondRange(ShownNumberToken(scan));
  value = converted;
  return true;
}

bool ConvertNumberToken(std::string_view token, NumberConversion conversion, Real& value) {
  if (token.empty()) return false;
  NumberScan& scan = ScratchNumberScan();
  BeginNumberScan(scan);
  return ScanNumberBytes(scan, token.data(), token.size()) && EndNumberScan(scan, conversion, value);
}

namespace {

// ReadNumber for every case: blanks and line ends before the token, tokens
// of any form and length, tokens that run on into the next block.
[[gnu::noinline]] Real ReadNumberGenerally(TextChannel& channel) {
  while (true) {
    if (channel.begin == channel.end && !Refill(channel)) {
      NoteAnswerMissing(channel);
      return 0.0L;
    }
    const unsigned char c = static_cast<unsigned char>(channel.buffer[channel.begin]);
    if (c > 32) break;
    if (c == kEndOfText) {  // left unread: it is the end of the input
      NoteAnswerMissing(channel);
      return 0.0L;
    }
    ++channel.begin;
  }

  // A token that ends inside the buffer is converted where it lies.
  const char* const start = channel.buffer + channel.begin;
  const char* const bufferEnd = channel.buffer + channel.end;
  const char* stop = FindTokenEnd(start, bufferEnd);
  Real value = 0.0L;
  if (stop < bufferEnd) {
    channel.begin = static_cast<std::size_t>(stop - channel.buffer);
    if (short_number::ConvertPlainDecimal(start, stop, value)) return value;
    const std::string_view token(start, static_cast<std::size_t>(stop - start));
    if (!ConvertNumberToken(token, NumberConversion::Automatic, value)) StopAtMalformedNumber(token);
    return value;
  }

  // The token goes on in the next block: scanned piece by piece, so that a
  // token of any length takes the same memory.
  NumberScan& scan = ScratchNumberScan();
  BeginNumberScan(scan);
  while (true) {
    const char* const piece = channel.buffer + channel.begin;
    stop = FindTokenEnd(piece, channel.buffer + channel.end);
    if (!ScanNumberBytes(scan, piece, static_cast<std::size_t>(stop - piece))) StopAtMalformedNumber(ShownNumberToken(scan));
    channel.begin = static_cast<std::size_t>(stop - channel.buffer);
    if (channel.begin < channel.end || !Refill(channel)) break;
  }
  if (!EndNumberScan(scan, NumberConversion::Automatic, value)) StopAtMalformedNumber(ShownNumberToken(scan));
  return value;
}

}  // namespace

Real ReadNumber(TextChannel& channel) {
  RequireInput(channel);
#if defined(__SSE2__)
  // A value right at the cursor, as on the value lines of a drawing.
  if (channel.end - channel.begin >= 24 && static_cast<unsigned char>(channel.buffer[channel.begin]) > 32) {
    Real value;
    std::size_t length;
    if (short_number::ConvertShortPlainDecimal(channel.buffer + channel.begin, value, length)) {
      channel.begin += length;
      return value;
    }
  }
#endif
  return ReadNumberGenerally(channel);
}
