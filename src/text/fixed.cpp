// Numbers written: the fixed-point text, by its digit procedure and by the
// quick procedure of short_fixed.h, and the integer text.
#include "text/fixed.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "text/channel.h"
#include "text/floor.h"
#include "text/short_fixed.h"

namespace {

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
  const bool output = IsOutput(channel.kind);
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
  const bool output = IsOutput(channel.kind);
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
