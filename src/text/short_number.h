// The quick conversions of plain decimals, inline: every coordinate of a
// drawing is read by them. Each gives the nearest Real, as the general
// conversion does, or false with nothing converted; none stops or calls out.
// Used inside the text floor and by the inline reader of text/value_line.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "text/real.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace short_number {

// 10^k for the digits after the point of a plain decimal; each is exact in a double.
inline constexpr double kExactPowersOfTen[20] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                          1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};

// The value of a plain decimal token, an optional sign, digits and an
// optional point with more digits, at most 19 digits in all and at least one:
// the digits as an exact integer and one exact division by a power of ten, so
// the one rounding gives the nearest Real, as the general conversion does.
// False for every other token, valid or not, which the general conversion takes.
inline bool ConvertPlainDecimal(const char* p, const char* end, Real& value) {
  bool negative = false;
  if (*p == '-' || *p == '+') {
    negative = *p == '-';
    ++p;
  }
  std::uint64_t digits = 0;
  int count = 0;
  int fraction = 0;
  while (p < end && static_cast<unsigned>(*p - '0') < 10) {
    digits = digits * 10 + static_cast<unsigned>(*p - '0');
    ++count;
    ++p;
  }
  if (p < end && *p == '.') {
    ++p;
    while (p < end && static_cast<unsigned>(*p - '0') < 10) {
      digits = digits * 10 + static_cast<unsigned>(*p - '0');
      ++count;
      ++fraction;
      ++p;
    }
  }
  if (p != end || count == 0 || count > 19) return false;
  const Real whole = static_cast<Real>(digits);
  const Real magnitude = fraction == 0 ? whole : whole / static_cast<Real>(kExactPowersOfTen[fraction]);
  value = negative ? -magnitude : magnitude;
  return true;
}

#if defined(__SSE2__)
// The value of the n decimal digits at q (0 <= n <= 8), eight at a time:
// the bytes after them are pushed out, so that zeros lead, then pairs, quads
// and octets of digits are joined by three multiplications. Reads the eight
// bytes at q, which the caller must own.
inline std::uint64_t EightDigitsAt(const char* q, int n) {
  if (n == 0) return 0;
  std::uint64_t bytes;
  std::memcpy(&bytes, q, 8);
  bytes <<= 8 * (8 - n);
  bytes = (bytes & 0x0F0F0F0F0F0F0F0FULL) * 2561 >> 8;
  bytes = (bytes & 0x00FF00FF00FF00FFULL) * 6553601 >> 16;
  return (bytes & 0x0000FFFF0000FFFFULL) * 42949672960001ULL >> 32;
}

// The value of the n <= 16 digits at q.
inline std::uint64_t DigitsAt(const char* q, int n) {
  if (n <= 8) return EightDigitsAt(q, n);
  return EightDigitsAt(q, n - 8) * 100000000ULL + EightDigitsAt(q + n - 8, 8);
}

inline constexpr std::uint64_t kIntegerPowersOfTen[16] = {
    1ULL,           10ULL,           100ULL,           1000ULL,           10000ULL,           100000ULL,
    1000000ULL,     10000000ULL,     100000000ULL,     1000000000ULL,     10000000000ULL,     100000000000ULL,
    1000000000000ULL, 10000000000000ULL, 100000000000000ULL, 1000000000000000ULL};

// ConvertPlainDecimal for a token that ends, at a byte up to 32, within the
// sixteen bytes at p; the caller owns the 24 bytes at p. The bytes are classified
// all at once and the digits joined eight at a time, without a branch per
// byte. Sets length to the token's length; false, with nothing converted, for
// any other token.
[[gnu::always_inline]] inline bool ConvertShortPlainDecimal(const char* p, Real& value, std::size_t& length) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const auto maskOf = [](__m128i set) { return static_cast<unsigned>(_mm_movemask_epi8(set)); };
  const unsigned token = maskOf(_mm_cmpeq_epi8(_mm_max_epu8(bytes, _mm_set1_epi8(33)), bytes));  // codes above 32
  const unsigned stops = ~token & 0xFFFFu;
  if (stops == 0) return false;
  const int n = __builtin_ctz(stops);
  const unsigned digits = maskOf(_mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(bytes, _mm_set1_epi8('0')), bytes),
                                               _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8('9')), bytes)));
  const unsigned points = maskOf(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.')));
  const bool negative = p[0] == '-';
  const int first = negative || p[0] == '+' ? 1 : 0;
  const unsigned body = ((1u << n) - 1) & ~((1u << first) - 1);
  const unsigned point = points & body;
  if (((digits | points) & body) != body || (point & (point - 1)) != 0 || (digits & body) == 0) return false;

  // At most 15 digits: the integer part, then the digits after the point.
  const int at = point != 0 ? __builtin_ctz(point) : n;
  const int fraction = point != 0 ? n - at - 1 : 0;
  const std::uint64_t whole = DigitsAt(p + first, at - first) * kIntegerPowersOfTen[fraction] + DigitsAt(p + at + 1, fraction);
  const Real integer = static_cast<Real>(static_cast<std::int64_t>(whole));
  const Real magnitude = fraction == 0 ? integer : integer / static_cast<Real>(kExactPowersOfTen[fraction]);
  value = negative ? -magnitude : magnitude;
  length = static_cast<std::size_t>(n);
  return true;
}
#endif

}  // namespace short_number
