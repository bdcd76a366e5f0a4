// Numbers as text: the conversion of the tokens that ReadNumber takes and the
// fixed-point text of WriteFixed and WriteInteger.
#include <fenv.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/number_scan.h"
#include "text/text.h"
#include "text/stop_explanation.h"

namespace {

// 10^k as the nearest Real; exact up to 10^27 (5^27 < 2^64).
constexpr Real kPowersOfTen[64] = {
    1e0L, 1e1L, 1e2L, 1e3L, 1e4L, 1e5L, 1e6L, 1e7L,
    1e8L, 1e9L, 1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L,
    1e16L, 1e17L, 1e18L, 1e19L, 1e20L, 1e21L, 1e22L, 1e23L,
    1e24L, 1e25L, 1e26L, 1e27L, 1e28L, 1e29L, 1e30L, 1e31L,
    1e32L, 1e33L, 1e34L, 1e35L, 1e36L, 1e37L, 1e38L, 1e39L,
    1e40L, 1e41L, 1e42L, 1e43L, 1e44L, 1e45L, 1e46L, 1e47L,
    1e48L, 1e49L, 1e50L, 1e51L, 1e52L, 1e53L, 1e54L, 1e55L,
    1e56L, 1e57L, 1e58L, 1e59L, 1e60L, 1e61L, 1e62L, 1e63L,
};
constexpr int kExactPowerLimit = 27;
constexpr int kFastDigitLimit = 19;  // 10^19 - 1 < 2^64: the digits fit a uint64 and convert exactly

// From this effective exponent (the written one less the digits after the
// point) up the value is infinite whatever the digits.
constexpr std::int64_t kInfiniteExponent = 5120;
// Exponent digits beyond this add nothing: no token has so many digits that
// they could bring the value back into the range (10^17 bytes are 100
// petabytes), and the sums of exponents and digit counts stay far inside 64 bits.
constexpr std::int64_t kSaturatedExponent = 100000000000000000;

// The correctly rounded value of text ("digits" or "-digits", then "e" and
// the exponent), with the traps masked: the conversion's own overflow or
// underflow is a result to test, not a fault.
Real ConvertGenerally(const char* text) {
  fenv_t saved;
  feholdexcept(&saved);
  const Real value = std::strtold(text, nullptr);
  fesetenv(&saved);
  return value;
}

// Appends the decimal digits of value to text at length; returns the new length.
std::size_t AppendDecimal(unsigned long long value, char* text, std::size_t length) {
  char digits[24];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (count > 0) text[length++] = digits[--count];
  return length;
}

// 10^k as the nearest Real, 0 <= k <= 4951.
Real PowerOfTen(int k) {
  if (k < 64) return kPowersOfTen[k];
  char text[16] = "1e";
  text[AppendDecimal(static_cast<unsigned long long>(k), text, 2)] = '\0';
  return ConvertGenerally(text);
}

// The exponent b of a finite normal value, 2^b <= |value| < 2^(b+1), read
// from its bits (exact, and no flag is raised).
int BinaryExponent(Real value) {
  unsigned char bytes[sizeof(Real)];
  std::memcpy(bytes, &value, sizeof bytes);
  return (((bytes[9] & 0x7F) << 8) | bytes[8]) - 16383;
}

// A NaN told by its bits (exponent all ones, some fraction bit set): every
// comparison, even the unordered one of std::isnan, is an invalid operation
// on a signalling NaN.
bool IsNotANumber(Real value) {
  unsigned char bytes[sizeof(Real)];
  std::memcpy(bytes, &value, sizeof bytes);
  std::uint64_t significand;
  std::memcpy(&significand, bytes, sizeof significand);
  return ((((bytes[9] & 0x7F) << 8) | bytes[8]) == 0x7FFF) && (significand << 1) != 0;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Adds 1 at position, carrying to the left; the digit on the left of a
// carry always takes it (the procedure never carries out of position 0).
void AddOneAt(char* digits, int position) {
  while (position >= 0) {
    if (digits[position] != '9') {
      ++digits[position];
      return;
    }
    digits[position] = '0';
    --position;
  }
}

std::size_t AlignRight(const char* text, std::size_t length, int width, char* out) {
  std::size_t pad = width > 0 && static_cast<std::size_t>(width) > length ? static_cast<std::size_t>(width) - length : 0;
  std::memset(out, ' ', pad);
  std::memcpy(out + pad, text, length);
  return pad + length;
}

}  // namespace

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
  const Real converted = ConvertGenerally(text);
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

std::size_t FormatFixed(Real value, int width, int decimals, char* out) {
  if (width < 0) width = 0;
  if (width > static_cast<int>(kFixedTextCapacity)) width = static_cast<int>(kFixedTextCapacity);
  if (decimals < 0) decimals = 0;
  if (decimals > kFixedDecimalsLimit) decimals = kFixedDecimalsLimit;

  char text[kFixedTextCapacity];
  std::size_t length = 0;
  // NaN is tested first: an ordered comparison with it would be an invalid operation.
  if (IsNotANumber(value)) {
    std::memcpy(text, "Nan", 3);
    return AlignRight(text, 3, width, out);
  }
  if (std::isinf(value)) {
    std::memcpy(text, std::signbit(value) ? "-Inf" : "+Inf", 4);
    return AlignRight(text, 4, width, out);
  }
  const bool negative = value < 0.0L;
  const Real m = std::fabs(value);

  // Step 1: s between 1 and 16 (or m itself below 10) and its decimal exponent E.
  Real s = m;
  int E = 0;
  if (!(m < 10.0L)) {
    while (true) {
      const int b = BinaryExponent(s);
      const int k = b * 1233 / 4096;  // b >= 3 here, so the division is the floor
      if (k == 0) break;
      s = s / PowerOfTen(k);
      E += k;
    }
  }

  // Step 3: the leading digit and 18 more, from s x 10^17 rounded half up.
  char digits[kFixedTextCapacity + 64];
  std::uint64_t N = static_cast<std::uint64_t>(s * 1e17L + 0.5L);  // the sum is exact below 2^63
  constexpr std::uint64_t kTenToEighteen = 1000000000000000000ULL;
  digits[0] = '0';
  if (N >= kTenToEighteen) {
    digits[0] = '1';
    N -= kTenToEighteen;
  }
  for (int position = 18; position >= 1; --position) {
    digits[position] = static_cast<char>('0' + N % 10);
    N /= 10;
  }

  if (E > 35) {
    // Exponent form: the first significant digit, the point, the others, and
    // the decimal exponent of the first digit in 4 digits.
    int significant = width - 8;
    if (significant < 2) significant = 2;
    if (significant > 18) significant = 18;
    int first = digits[0] == '1' ? 0 : 1;
    int exponent10 = digits[0] == '1' ? E + 1 : E;
    const int last = first + significant - 1;
    if (last + 1 <= 18 && digits[last + 1] >= '5') AddOneAt(digits, last);
    if (first == 1 && digits[0] == '1') {  // 9.99..9 rounded up to 10
      first = 0;
      ++exponent10;
    }
    text[length++] = negative ? '-' : ' ';
    text[length++] = digits[first];
    text[length++] = '.';
    for (int position = first + 1; position < first + significant; ++position) text[length++] = digits[position];
    text[length++] = 'E';
    text[length++] = exponent10 < 0 ? '-' : '+';
    const int magnitude = exponent10 < 0 ? -exponent10 : exponent10;
    text[length++] = static_cast<char>('0' + magnitude / 1000 % 10);
    text[length++] = static_cast<char>('0' + magnitude / 100 % 10);
    text[length++] = static_cast<char>('0' + magnitude / 10 % 10);
    text[length++] = static_cast<char>('0' + magnitude % 10);
    return AlignRight(text, length, width, out);
  }

  // Step 4: half up at position n = E + 1 + d, or zeros appended up to it.
  const int n = E + 1 + decimals;
  if (n < 18) {
    if (digits[n + 1] >= '5') AddOneAt(digits, n);
  } else if (n > 18) {
    std::memset(digits + 19, '0', static_cast<std::size_t>(n - 18));
  }

  // Step 5: the integer part, then the decimals, which start at position E + 2 either way.
  const int first = digits[0] == '0' ? 1 : 0;
  const int integerDigits = digits[0] == '0' ? E + 1 : E + 2;
  if (negative) text[length++] = '-';
  std::memcpy(text + length, digits + first, static_cast<std::size_t>(integerDigits));
  length += static_cast<std::size_t>(integerDigits);
  if (decimals > 0) {
    text[length++] = '.';
    std::memcpy(text + length, digits + E + 2, static_cast<std::size_t>(decimals));
    length += static_cast<std::size_t>(decimals);
  }
  return AlignRight(text, length, width, out);
}

namespace {
// WriteFixed by the whole procedure, with its buffer for the longest text.
[[gnu::noinline]] void WriteFixedGenerally(TextChannel& channel, Real value, int width, int decimals) {
  char text[kFixedTextCapacity];
  const std::size_t length = FormatFixed(value, width, decimals, text);
  WriteText(channel, std::string_view(text, length));
}

}  // namespace

void WriteFixed(TextChannel& channel, Real value, int width, int decimals) {
  // Straight into the buffer when there is room for a short text.
  const bool output = channel.kind == ChannelKind::FileOutput || channel.kind == ChannelKind::ConsoleOutput;
  if (output && kChannelBufferSize - channel.end >= short_fixed::kShortFixedRoom) {
    const std::size_t length = short_fixed::FormatShortFixed(value, width, decimals, channel.buffer + channel.end);
    if (length > 0) {
      channel.end += length;
      return;
    }
  }
  WriteFixedGenerally(channel, value, width, decimals);
}

std::size_t WriteFixedAndCopy(TextChannel& channel, Real value, int width, int decimals, char* copy,
                              std::size_t room) {
  const bool output = channel.kind == ChannelKind::FileOutput || channel.kind == ChannelKind::ConsoleOutput;
  if (output && kChannelBufferSize - channel.end >= short_fixed::kShortFixedRoom) {
    char* at = channel.buffer + channel.end;
    const std::size_t length = short_fixed::FormatShortFixed(value, width, decimals, at);
    if (length > 0) {
      channel.end += length;
      if (length > room) return 0;
      std::memcpy(copy, at, length);
      return length;
    }
  }
  // Any other text is not copied: whoever keeps copies keeps the short ones.
  WriteFixedGenerally(channel, value, width, decimals);
  return 0;
}

void WriteInteger(TextChannel& channel, long long value, int width) {
  char text[24];
  std::size_t length = 0;
  if (value < 0) text[length++] = '-';
  const unsigned long long magnitude =
      value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  length = AppendDecimal(magnitude, text, length);
  // Blanks in pieces, so that no width is too large for the field.
  constexpr std::string_view kBlanks = "                                ";
  std::size_t pad = width > 0 && static_cast<std::size_t>(width) > length ? static_cast<std::size_t>(width) - length : 0;
  while (pad > 0) {
    const std::size_t piece = pad < kBlanks.size() ? pad : kBlanks.size();
    WriteText(channel, kBlanks.substr(0, piece));
    pad -= piece;
  }
  WriteText(channel, std::string_view(text, length));
}
