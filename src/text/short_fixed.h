// The quick procedure of the short fixed-point texts, inline: every value of
// a drawing is written by it. It gives FormatFixed's text byte for byte, or 0
// for a value or format it leaves to FormatFixed; it calls out to nothing.
// Used by WriteFixed (fixed.cpp) and the inline FormatFixedQuickly of
// text/fixed.h.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "text/real.h"

namespace short_fixed {

// 10^k for the short fixed-point texts; each is exact in a double, and so the
// same Real as kPowersOfTen[k].
inline constexpr double kExactPowersOfTen[18] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                                          1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17};

inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline constexpr std::uint64_t kIntegerPowersOfTen[19] = {
    1ULL,           10ULL,           100ULL,           1000ULL,           10000ULL,
    100000ULL,      1000000ULL,      10000000ULL,      100000000ULL,      1000000000ULL,
    10000000000ULL, 100000000000ULL, 1000000000000ULL, 10000000000000ULL, 100000000000000ULL,
    1000000000000000ULL, 10000000000000000ULL, 100000000000000000ULL, 1000000000000000000ULL};

// Division by 10^q, 0 <= q <= 18, for dividends below 2^62 and without a
// branch on q: x / 10^q = floor(x * m / 2^(64 + s)) with s = floor(log2 10^q)
// and m = floor(2^(64 + s) / 10^q) + 1, which is below 2^64. It is exact:
// m * 10^q - 2^(64 + s) = e lies in (0, 10^q], and x * e < 2^62 * 2^(s + 1)
// is below 2^(64 + s), so the excess never reaches the next integer.
struct DecimalDivisor {
  std::uint64_t multiplier;
  int shift;
};

inline constexpr std::array<DecimalDivisor, 19> kDecimalDivisors = [] {
  std::array<DecimalDivisor, 19> divisors{};
  unsigned __int128 power = 1;
  for (int q = 0; q <= 18; ++q) {
    int shift = 0;
    while ((static_cast<unsigned __int128>(1) << (shift + 1)) <= power) ++shift;
    const unsigned __int128 multiplier = ((static_cast<unsigned __int128>(1) << (64 + shift)) / power) + 1;
    divisors[q] = {q == 0 ? 0 : static_cast<std::uint64_t>(multiplier), shift};
    power *= 10;
  }
  return divisors;
}();

inline std::uint64_t DivideByPowerOfTen(std::uint64_t x, int q) {
  if (q == 0) return x;  // 2^64 / 1 does not fit the multiplier
  const DecimalDivisor& d = kDecimalDivisors[static_cast<std::size_t>(q)];
  return static_cast<std::uint64_t>((static_cast<unsigned __int128>(x) * d.multiplier) >> 64) >> d.shift;
}

// The digits kept up to position n = 18 - q of the 19-digit string of D,
// rounded half up at the next digit: floor((D + 5 * 10^(q-1)) / 10^q).
inline std::uint64_t KeepDigitsAt(std::uint64_t D, int q) {
  return DivideByPowerOfTen(D + 5 * kIntegerPowersOfTen[q - 1], q);
}

// The six digits of v < 10^6 at out, as three pairs.
inline void WriteSixDigits(std::uint32_t v, char* out) {
  const std::uint32_t first = v / 10000;
  const std::uint32_t rest = v - first * 10000;
  const std::uint32_t second = rest / 100;
  std::memcpy(out, kDigitPairs + 2 * first, 2);
  std::memcpy(out + 2, kDigitPairs + 2 * second, 2);
  std::memcpy(out + 4, kDigitPairs + 2 * (rest - second * 100), 2);
}

// The eight decimal digits of v < 10^8 as characters, the first in the lowest
// byte: halves, then pairs, then single digits, split in parallel lanes of
// one register.
inline std::uint64_t EightDigits(std::uint32_t v) {
  const std::uint64_t halves = (v / 10000) | static_cast<std::uint64_t>(v % 10000) << 32;
  std::uint64_t q = (halves * 10486 >> 20) & 0x0000007F0000007FULL;  // each half / 100
  const std::uint64_t pairs = q | (halves - q * 100) << 16;
  q = (pairs * 103 >> 10) & 0x000F000F000F000FULL;  // each pair / 10
  return (q | (pairs - q * 10) << 8) | 0x3030303030303030ULL;
}

// The integer part of v, cut towards zero as a cast does, by the one
// instruction that cuts whatever the rounding mode (fisttp): a cast sets the
// rounding control to cutting and back around its fistp, two more stores
// of the control word. |v| below 2^63.
inline std::int64_t TruncateToInteger(Real v) {
  std::int64_t integer;
  __asm__("fisttpll %0" : "=m"(integer) : "t"(v) : "st");
  return integer;
}

// Room that the text of FormatShortFixed may take.
inline constexpr std::size_t kShortFixedRoom = 64;

// True for a finite value (zero, denormal or normal), told by the x87 class
// of the value in a register: no comparison, so even a signalling NaN raises
// nothing, and no read of its bits through memory.
inline bool IsFinite(Real value) {
  unsigned short status;
  __asm__("fxam\n\tfnstsw %0" : "=a"(status) : "t"(value));
  const unsigned kind = status & 0x4500u;  // C3, C2, C0
  return kind == 0x0400u || kind == 0x4000u || kind == 0x4400u;  // normal, zero, denormal
}

// 2^t(k) for t(k) the least binary exponent b with floor(b * 1233 / 4096) = k.
inline constexpr int kStepLimit = 17;
inline constexpr std::array<float, kStepLimit + 1> kStepPowersOfTwo = [] {
  std::array<float, kStepLimit + 1> powers{};
  for (int k = 0; k <= kStepLimit; ++k) {
    const int b = (k * 4096 + 1232) / 1233;
    float p = 1.0f;
    for (int i = 0; i < b; ++i) p *= 2.0f;
    powers[k] = p;
  }
  return powers;
}();

// The k of step 1 for a finite s >= 0, floor(b * 1233 / 4096) with b the
// binary exponent of s, found by comparisons with the powers of two where it
// changes; kStepLimit stands for every k from there up.
inline int StepOf(Real s) {
  int k = 0;
  while (k < kStepLimit && !(s < static_cast<Real>(kStepPowersOfTwo[k + 1]))) ++k;
  return k;
}

// The text of FormatFixed for the values that a drawing or a report holds:
// finite, with fewer than 18 digits up to the last decimal (n = E + 1 + d
// below 18), a width up to 40 and up to 16 decimals; any other value takes
// the whole procedure. The same digit procedure with the same operations on
// Real in the same order; only the digits are taken from N as one integer:
// the kept digits with their rounding are K = floor((N + 5 * 10^(17-n)) /
// 10^(18-n)), the integer part is K / 10^d, the decimals K mod 10^d.
//
// In two halves: the operations on Real (steps 1 to 3), then the digits
// (steps 4 and 5) from what the first half found.
struct FixedDigits {
  std::uint64_t N;  // the leading digit and 18 more, s x 10^17 rounded half up
  int E;            // the decimal exponent taken off the value
  bool negative;
  bool isShort;     // false: the text takes the whole procedure
};

[[gnu::always_inline]] inline FixedDigits PrepareShortFixed(Real value, int width, int decimals) {
  FixedDigits prepared{0, 0, false, false};
  if (width < 0 || width > 40 || decimals < 0 || decimals > 16 || !IsFinite(value)) return prepared;
  prepared.negative = value < 0.0L;
  const Real m = std::fabs(value);

  // Step 1, as in FormatFixed, given up as soon as n would reach 18.
  Real s = m;
  int E = 0;
  if (!(m < 10.0L)) {
    while (true) {
      const int k = StepOf(s);
      if (k == 0) break;
      if (E + k + 1 + decimals >= 18) return prepared;
      s = s / static_cast<Real>(kExactPowersOfTen[k]);
      E += k;
    }
  }
  if (E + 1 + decimals >= 18) return prepared;

  // Step 3 (the sum lies below 2^61, so the signed cut is the same).
  prepared.N = static_cast<std::uint64_t>(TruncateToInteger(s * 1e17L + 0.5L));
  prepared.E = E;
  prepared.isShort = true;
  return prepared;
}

// The text of a prepared value, 0 when it is not short.
[[gnu::always_inline]] inline std::size_t WriteShortFixed(const FixedDigits& prepared, int width, int decimals, char* out) {
  if (!prepared.isShort) return 0;
  const int E = prepared.E;
  const bool negative = prepared.negative;
  const int n = E + 1 + decimals;

  // Steps 4 and 5: K holds positions 0 to n, so the integer part has E + 1
  // digits, one more when position 0 is 1.
  const std::uint64_t K = KeepDigitsAt(prepared.N, 18 - n);
  const int integerDigits = E + 1 + (K >= kIntegerPowersOfTen[n] ? 1 : 0);
  const std::size_t length =
      (negative ? 1 : 0) + static_cast<std::size_t>(integerDigits) + (decimals > 0 ? 1 + static_cast<std::size_t>(decimals) : 0);
  std::size_t at = static_cast<std::size_t>(width) > length ? static_cast<std::size_t>(width) - length : 0;
  if (at > 0) std::memset(out, ' ', at);
  out[at] = '-';
  at += negative ? 1 : 0;

  if (integerDigits <= 8 && decimals <= 8) {
    // Up to eight digits on each side of the point, each side made in a
    // register and stored in one piece.
    const std::uint64_t integer = DivideByPowerOfTen(K, decimals);
    const std::uint64_t digits = EightDigits(static_cast<std::uint32_t>(integer)) >> (8 * (8 - integerDigits));
    std::memcpy(out + at, &digits, 8);
    at += static_cast<std::size_t>(integerDigits);
    if (decimals > 0) {
      out[at++] = '.';
      const std::uint64_t fraction =
          EightDigits(static_cast<std::uint32_t>(K - integer * kIntegerPowersOfTen[decimals])) >> (8 * (8 - decimals));
      std::memcpy(out + at, &fraction, 8);
      at += static_cast<std::size_t>(decimals);
    }
    return at;
  }

  // Longer texts: K as 18 digits, in three blocks of six and their pairs,
  // which do not wait for one another.
  char digits[48];
  std::memset(digits + 18, '0', sizeof digits - 18);
  const std::uint64_t high = K / 1000000000000ULL;
  const std::uint64_t rest = K - high * 1000000000000ULL;
  const std::uint64_t middle = rest / 1000000ULL;
  WriteSixDigits(static_cast<std::uint32_t>(high), digits);
  WriteSixDigits(static_cast<std::uint32_t>(middle), digits + 6);
  WriteSixDigits(static_cast<std::uint32_t>(rest - middle * 1000000ULL), digits + 12);

  // The integer digits and the decimals, each piece copied in a fixed size;
  // what lands beyond the text is overwritten by the next piece or text.
  std::memcpy(out + at, digits + 18 - decimals - integerDigits, 24);
  at += static_cast<std::size_t>(integerDigits);
  if (decimals > 0) {
    out[at++] = '.';
    std::memcpy(out + at, digits + 18 - decimals, 16);
    at += static_cast<std::size_t>(decimals);
  }
  return at;
}

[[gnu::always_inline]] inline std::size_t FormatShortFixed(Real value, int width, int decimals, char* out) {
  return WriteShortFixed(PrepareShortFixed(value, width, decimals), width, decimals, out);
}

}  // namespace short_fixed
