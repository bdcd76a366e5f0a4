// WriteFixed and FormatFixed on arbitrary values, widths and decimals: the
// layout of the text, and its value checked exactly, in integers, against the
// value written.
//
// The digit procedure keeps the magnitude as s x 10^17 rounded to an integer
// N, s between 1 and 16 reached by divisions by powers of ten, and only then
// rounds half up at the last decimal. So the text is within half a unit of
// the last decimal of N x 10^(E-17), and N x 10^(E-17) is within
//   (1/2 + 1/32) x 10^-17 of the value below 10 (s is the value itself; the
//                 product s x 10^17 rounds by at most 1/32), and
//   1 x 10^(q-17) from 10 up, q = floor(log10 |value|) (at most four
//                 roundings of s, each of 2^-64 relative, add 0.35 to 1/2 + 1/16).
// The bound checked is the sum of the two. In the exponent form (from 2^120
// up) the digits are rounded at the last significant digit instead.
//
// Input layout: 10 bytes of an 80-bit value, 2 bytes of width, 2 of decimals
// (signed, so negative and over-large requests are tried as well).
#include <gmp.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"

namespace {

// An output channel whose bytes are read back from its buffer: nothing is
// ever written out, it is emptied after each value.
TextChannel gChannel;

struct Integer {
  mpz_t v;
  Integer() { mpz_init(v); }
  ~Integer() { mpz_clear(v); }
  Integer(const Integer&) = delete;
  Integer& operator=(const Integer&) = delete;
};

void MultiplyByPowerOfTen(mpz_t x, unsigned long k) {
  Integer power;
  mpz_ui_pow_ui(power.v, 10, k);
  mpz_mul(x, x, power.v);
}

// A value made from any 80 bits: the integer bit follows the exponent, as in
// every value the processor's arithmetic produces.
Real ValueFromBits(const std::uint8_t* bits) {
  unsigned char bytes[16] = {};
  std::memcpy(bytes, bits, 10);
  const bool zeroExponent = (bytes[8] | (bytes[9] & 0x7F)) == 0;
  if (zeroExponent) {
    bytes[7] &= 0x7F;
  } else {
    bytes[7] |= 0x80;
  }
  Real value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// m = M x 2^e exactly, M the 64-bit significand.
void Decompose(Real m, std::uint64_t& M, long& e) {
  unsigned char bytes[16] = {};
  std::memcpy(bytes, &m, 10);
  std::memcpy(&M, bytes, 8);
  const int biased = ((bytes[9] & 0x7F) << 8) | bytes[8];
  e = (biased == 0 ? 1 : biased) - 16383 - 63;
}

void SetFromU64(mpz_t x, std::uint64_t u) { mpz_import(x, 1, 1, sizeof u, 0, 0, &u); }

// floor(log10 m) for m >= 1, exactly.
long DecimalExponent(std::uint64_t M, long e) {
  Integer value, scaledTen;
  SetFromU64(value.v, M);
  // Compare M x 2^e with 10^k; start from an estimate and correct it.
  long k = static_cast<long>(std::floor((std::log10(static_cast<double>(M)) + e * 0.30102999566398120)));
  auto atLeast = [&](long power) {  // M x 2^e >= 10^power
    Integer left, right;
    mpz_set(left.v, value.v);
    mpz_set_ui(right.v, 1);
    if (e >= 0) mpz_mul_2exp(left.v, left.v, static_cast<unsigned long>(e));
    else mpz_mul_2exp(right.v, right.v, static_cast<unsigned long>(-e));
    MultiplyByPowerOfTen(right.v, static_cast<unsigned long>(power));
    return mpz_cmp(left.v, right.v) >= 0;
  };
  while (k > 0 && !atLeast(k)) --k;
  while (atLeast(k + 1)) ++k;
  return k;
}

struct Layout {
  bool negative;
  std::string integerDigits, decimalDigits;  // fixed-point form
  bool exponentForm;
  std::string significand;  // exponent form: all significant digits
  long exponent10;
};

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Checks the layout of a finite value's text and splits it.
Layout ParseText(const std::string& body, int decimals, bool exponentForm, int significant) {
  Layout layout{};
  std::size_t i = 0;
  if (exponentForm) {
    FUZZ_CHECK(body.size() == static_cast<std::size_t>(significant) + 8);
    FUZZ_CHECK(body[0] == '-' || body[0] == ' ');
    layout.negative = body[0] == '-';
    FUZZ_CHECK(body[1] >= '1' && body[1] <= '9');
    FUZZ_CHECK(body[2] == '.');
    layout.significand = body.substr(1, 1) + body.substr(3, static_cast<std::size_t>(significant) - 1);
    FUZZ_CHECK(AllDigits(layout.significand));
    i = static_cast<std::size_t>(significant) + 2;
    FUZZ_CHECK(body[i] == 'E' && body[i + 1] == '+');
    const std::string exponent = body.substr(i + 2);
    FUZZ_CHECK(exponent.size() == 4 && AllDigits(exponent));
    layout.exponent10 = std::stol(exponent);
    layout.exponentForm = true;
    return layout;
  }
  if (body[0] == '-') {
    layout.negative = true;
    i = 1;
  }
  const std::size_t point = decimals > 0 ? body.find('.') : body.size();
  FUZZ_CHECK(point != std::string::npos);
  layout.integerDigits = body.substr(i, point - i);
  FUZZ_CHECK(AllDigits(layout.integerDigits));
  FUZZ_CHECK(layout.integerDigits.size() == 1 || layout.integerDigits[0] != '0');
  if (decimals > 0) {
    layout.decimalDigits = body.substr(point + 1);
    FUZZ_CHECK(layout.decimalDigits.size() == static_cast<std::size_t>(decimals));
    FUZZ_CHECK(AllDigits(layout.decimalDigits));
  }
  return layout;
}

void CheckValue(const Layout& layout, Real m, int decimals) {
  std::uint64_t M;
  long e;
  Decompose(m, M, e);
  const long q = m < 10.0L ? 0 : DecimalExponent(M, e);
  Integer V, D, T, part;
  SetFromU64(V.v, M);

  if (layout.exponentForm) {
    // 2|D - V| <= 10^(x-sig+1) + 2 x 10^(q-17), every exponent positive here.
    const long sig = static_cast<long>(layout.significand.size());
    const long unit = layout.exponent10 - sig + 1;
    FUZZ_CHECK(q >= 36 && e > 0 && unit >= 0);
    mpz_set_str(D.v, layout.significand.c_str(), 10);
    MultiplyByPowerOfTen(D.v, static_cast<unsigned long>(unit));
    mpz_mul_2exp(V.v, V.v, static_cast<unsigned long>(e));
    mpz_sub(D.v, D.v, V.v);
    mpz_abs(D.v, D.v);
    mpz_mul_2exp(D.v, D.v, 1);
    mpz_ui_pow_ui(T.v, 10, static_cast<unsigned long>(unit));
    mpz_ui_pow_ui(part.v, 10, static_cast<unsigned long>(q - 17));
    mpz_mul_2exp(part.v, part.v, 1);
    mpz_add(T.v, T.v, part.v);
    FUZZ_CHECK(mpz_cmp(D.v, T.v) <= 0);
    return;
  }

  // Everything times S = 2^a x 10^(d+17), a = max(0, -e) + 6, so that the
  // text, the value and the bound are integers:
  //   D S = I x 10^17 x 2^a          (I: the digits without the point)
  //   V S = M x 2^(e+a) x 10^(d+17)
  //   T S = [rounded] 10^17 x 2^(a-1) + c x 64 x 10^(q+d) x 2^(a-6),  c x 64 = 34 or 64.
  const unsigned long a = static_cast<unsigned long>(e < 0 ? -e : 0) + 6;
  const unsigned long d = static_cast<unsigned long>(decimals);
  const std::string digits = layout.integerDigits + layout.decimalDigits;
  mpz_set_str(D.v, digits.c_str(), 10);
  MultiplyByPowerOfTen(D.v, 17);
  mpz_mul_2exp(D.v, D.v, a);
  mpz_mul_2exp(V.v, V.v, static_cast<unsigned long>(e + static_cast<long>(a)));
  MultiplyByPowerOfTen(V.v, d + 17);
  mpz_sub(D.v, D.v, V.v);
  mpz_abs(D.v, D.v);

  // Rounded at the last decimal when the procedure's n = E + 1 + d is below
  // 18; its E is 0 below 10, else q or q - 1.
  const bool rounded = m < 10.0L ? 1 + decimals < 18 : q + decimals < 18;
  mpz_set_ui(T.v, 0);
  if (rounded) {
    mpz_ui_pow_ui(T.v, 10, 17);
    mpz_mul_2exp(T.v, T.v, a - 1);
  }
  mpz_ui_pow_ui(part.v, 10, static_cast<unsigned long>(q) + d);
  mpz_mul_ui(part.v, part.v, m < 10.0L ? 34 : 64);
  mpz_mul_2exp(part.v, part.v, a - 6);
  mpz_add(T.v, T.v, part.v);
  FUZZ_CHECK(mpz_cmp(D.v, T.v) <= 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::RedirectStandardOutput();
  // No byte reaches the descriptor: the buffer is emptied before it fills.
  AttachDescriptor(STDOUT_FILENO, ChannelKind::FileOutput, gChannel);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 14) return 0;
  const Real value = ValueFromBits(data);
  std::int16_t width16, decimals16;
  std::memcpy(&width16, data + 10, 2);
  std::memcpy(&decimals16, data + 12, 2);
  const int width = width16;
  const int decimals = decimals16;

  static char text[kFixedTextCapacity];
  fuzz::gStopNumber = 0;
  if (sigsetjmp(fuzz::gStopJump, 1) != 0) {
    fuzz::LeaveProgramEnvironment();
    fuzz::Fail("a stop while writing a number");
  }
  fuzz::EnterProgramEnvironment();
  const std::size_t length = FormatFixed(value, width, decimals, text);
  gChannel.begin = gChannel.end = 0;
  WriteFixed(gChannel, value, width, decimals);
  fuzz::LeaveProgramEnvironment();

  FUZZ_CHECK(length <= kFixedTextCapacity);
  FUZZ_CHECK(gChannel.end == length && std::memcmp(gChannel.buffer, text, length) == 0);
  gChannel.end = 0;

  const int w = width < 0 ? 0 : (width > static_cast<int>(kFixedTextCapacity) ? static_cast<int>(kFixedTextCapacity) : width);
  const int dec = decimals < 0 ? 0 : (decimals > kFixedDecimalsLimit ? kFixedDecimalsLimit : decimals);
  const std::string all(text, length);
  if (std::isnan(value)) {
    FUZZ_CHECK(all == std::string(w > 3 ? static_cast<std::size_t>(w) - 3 : 0, ' ') + "Nan");
    return 0;
  }
  if (std::isinf(value)) {
    FUZZ_CHECK(all == std::string(w > 4 ? static_cast<std::size_t>(w) - 4 : 0, ' ') +
                          (std::signbit(value) ? "-Inf" : "+Inf"));
    return 0;
  }

  const Real m = std::fabs(value);
  const bool exponentForm = m >= 0x1p120L;
  int significant = w - 8;
  if (significant < 2) significant = 2;
  if (significant > 18) significant = 18;
  // The text is its blanks and its body; the exponent form's body starts with
  // a "-" or a blank of its own.
  const std::size_t firstMark = all.find_first_not_of(' ');
  FUZZ_CHECK(firstMark != std::string::npos);
  const std::size_t bodyLength = exponentForm ? static_cast<std::size_t>(significant) + 8 : length - firstMark;
  FUZZ_CHECK(bodyLength <= length);
  FUZZ_CHECK(length == (bodyLength < static_cast<std::size_t>(w) ? static_cast<std::size_t>(w) : bodyLength));
  const std::string body = all.substr(length - bodyLength);
  FUZZ_CHECK(all.substr(0, length - bodyLength) == std::string(length - bodyLength, ' '));

  const Layout layout = ParseText(body, dec, exponentForm, significant);
  FUZZ_CHECK(layout.negative == (value < 0.0L));
  CheckValue(layout, m, dec);
  return 0;
}
