// The readers of a drawing's value lines, plain and quick.
#include "text/value_line.h"

#include "text/floor.h"
#include "text/line.h"
#include "text/number.h"
#include "text/number_scan.h"
#include "text/short_number.h"
#include "text/stop.h"

namespace {

bool IsTokenByte(unsigned char c) { return c > 32; }

// The value of a token that ConvertValueLine or ReadValueLine found; 106 when it
// is no number.
Real ConvertValueToken(const char* start, const char* stop) {
  Real value = 0.0L;
  if (short_number::ConvertPlainDecimal(start, stop, value)) return value;
  if (!ConvertNumberToken(std::string_view(start, static_cast<std::size_t>(stop - start)), NumberConversion::Automatic,
                          value)) {
    StopAtMalformedNumber(std::string_view(start, static_cast<std::size_t>(stop - start)));
  }
  return value;
}

// Where a value line's reading is: before its token, inside it, after it.
enum class ValuePlace : std::uint8_t { Before, Inside, After };

// Takes the text of a value line, as ReadWholeLine gives it, into the scan.
ValuePlace ScanValueText(std::string_view text, ValuePlace place, NumberScan& scan) {
  std::size_t i = 0;
  while (i < text.size() && place != ValuePlace::After) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!IsTokenByte(c)) {
      if (place == ValuePlace::Inside) place = ValuePlace::After;
      ++i;
      continue;
    }
    place = ValuePlace::Inside;
    std::size_t stop = i;
    while (stop < text.size() && IsTokenByte(static_cast<unsigned char>(text[stop]))) ++stop;
    if (!ScanNumberBytes(scan, text.data() + i, stop - i)) StopAtMalformedNumber(ShownNumberToken(scan));
    i = stop;
  }
  return place;
}

// The rest of a value line from the channel, into the scan, consumed with its
// line end: blanks before the token, a token or a line that runs on into the
// next block, lone CRs (dropped from the text, as ReadWholeLine drops them), a
// byte 26 (the end of the text; the rest of its line is dropped), the end of
// the input. The token is scanned piece by piece, so that a token of any
// length takes the same memory.
ValuePlace ScanValueRest(TextChannel& channel, ValuePlace place, NumberScan& scan) {
  while (channel.begin < channel.end || Refill(channel)) {
    if (place == ValuePlace::Inside) {
      const char* const piece = channel.buffer + channel.begin;
      const char* const stop = FindTokenEnd(piece, channel.buffer + channel.end);
      if (stop > piece) {
        if (!ScanNumberBytes(scan, piece, static_cast<std::size_t>(stop - piece))) {
          StopAtMalformedNumber(ShownNumberToken(scan));
        }
        channel.begin = static_cast<std::size_t>(stop - channel.buffer);
        continue;
      }
    }
    const unsigned char c = static_cast<unsigned char>(channel.buffer[channel.begin]);
    if (IsTokenByte(c) && place == ValuePlace::Before) {
      place = ValuePlace::Inside;  // taken as the first piece of the token
      continue;
    }
    ++channel.begin;
    if (c == kLineFeed) break;
    if (c == kEndOfText) {
      SkipLine(channel);
      break;
    }
    // A CR leaves the text without ending the token; any other code up to 32 ends it.
    if (!IsTokenByte(c) && c != kCarriageReturn && place == ValuePlace::Inside) place = ValuePlace::After;
  }
  return place;
}

// The value of a scanned value line; 106 when it has no token or a malformed one.
Real EndValueScan(const NumberScan& scan, ValuePlace place) {
  if (place == ValuePlace::Before) StopAtMalformedNumber({});  // no number where one belongs
  Real value = 0.0L;
  if (!EndNumberScan(scan, NumberConversion::Automatic, value)) StopAtMalformedNumber(ShownNumberToken(scan));
  return value;
}

// ReadValueLine for every line the fast path leaves.
[[gnu::noinline]] Real ReadValueLineGenerally(TextChannel& channel) {
  NumberScan& scan = ScratchNumberScan();
  BeginNumberScan(scan);
  return EndValueScan(scan, ScanValueRest(channel, ValuePlace::Before, scan));
}

// The value of token by the quicker conversions of ReadNumber, where one of
// them takes it (a plain decimal of at most 19 digits, or the exact fast
// path of ConvertNumberToken): the same value ReadNumber gives. False for
// any other token, valid or not, with nothing stopped. room is the number of
// bytes the caller owns from token.data() on (at least token.size()); with 24
// or more, a short token is read where it lies.
bool ConvertNumberTokenQuickly(std::string_view token, std::size_t room, Real& value) {
  // A longer token is no plain decimal of 19 digits, nor within the fast path's reach but for leading zeros.
  constexpr std::size_t kQuickTokenLimit = 64;
  if (token.empty() || token.size() > kQuickTokenLimit) return false;
#if defined(__SSE2__)
  // A short token, as drawings write their coordinates: where it lies, or from a copy padded with zeros.
  if (token.size() < 16 && room >= 24) {
    std::size_t length;
    if (short_number::ConvertShortPlainDecimal(token.data(), value, length) && length == token.size()) return true;
  } else if (token.size() <= 16) {
    char padded[32] = {};
    CopyShort(padded, token.data(), token.size());
    std::size_t length;
    if (short_number::ConvertShortPlainDecimal(padded, value, length) && length == token.size()) return true;
  }
#endif
  if (short_number::ConvertPlainDecimal(token.data(), token.data() + token.size(), value)) return true;
  return ConvertNumberToken(token, NumberConversion::ExactFastPath, value);
}

}  // namespace

Real ConvertValueLine(std::string_view text) {
#if defined(__SSE2__)
  // A short text, as drawings write their coordinates, goes through the fast
  // path from a copy padded with zeros.
  if (!text.empty() && text.size() <= 16 && IsTokenByte(static_cast<unsigned char>(text[0]))) {
    char padded[32] = {};
    CopyShort(padded, text.data(), text.size());
    Real value;
    std::size_t length;
    if (short_number::ConvertShortPlainDecimal(padded, value, length)) return value;
  }
#endif
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end && !IsTokenByte(static_cast<unsigned char>(*p))) ++p;
  if (p == end) StopAtMalformedNumber({});
  const char* stop = p;
  while (stop < end && IsTokenByte(static_cast<unsigned char>(*stop))) ++stop;
  return ConvertValueToken(p, stop);
}

Real ReadValueLine(TextChannel& channel) {
  RequireInput(channel);
#if defined(__SSE2__)
  // A plain decimal right at the cursor and the line end right after it, as
  // drawings write their coordinates.
  if (channel.end - channel.begin >= 24 && IsTokenByte(static_cast<unsigned char>(channel.buffer[channel.begin]))) {
    Real value;
    std::size_t length;
    const char* const start = channel.buffer + channel.begin;
    if (short_number::ConvertShortPlainDecimal(start, value, length)) {
      if (start[length] == static_cast<char>(kLineFeed)) {
        channel.begin += length + 1;
        return value;
      }
      if (start[length] == static_cast<char>(kCarriageReturn) && start[length + 1] == static_cast<char>(kLineFeed)) {
        channel.begin += length + 2;
        return value;
      }
    }
  }
#endif
  return ReadValueLineGenerally(channel);
}

HeldValue ReadLineStartOrValue(TextChannel& channel, char* text, std::size_t limit, std::size_t& length, Real& value) {
  RequireInput(channel);
#if defined(__SSE2__)
  // A plain decimal right at the cursor and the line end right after it: the
  // number and the text in one pass.
  if (channel.end - channel.begin >= 24 && limit >= 16 &&
      IsTokenByte(static_cast<unsigned char>(channel.buffer[channel.begin]))) {
    const char* const start = channel.buffer + channel.begin;
    std::size_t count;
    if (short_number::ConvertShortPlainDecimal(start, value, count)) {
      const bool lineFeed = start[count] == static_cast<char>(kLineFeed);
      if (lineFeed ||
          (start[count] == static_cast<char>(kCarriageReturn) && start[count + 1] == static_cast<char>(kLineFeed))) {
        CopyShort(text, start, count);
        length = count;
        channel.begin += count + (lineFeed ? 1 : 2);
        return HeldValue::TextAndNumber;
      }
    }
  }
#endif
  if (ReadLineStart(channel, text, limit, length)) return HeldValue::Text;
  NumberScan& scan = ScratchNumberScan();
  BeginNumberScan(scan);
  const ValuePlace place = ScanValueText(std::string_view(text, length), ValuePlace::Before, scan);
  value = EndValueScan(scan, ScanValueRest(channel, place, scan));
  length = 0;
  return HeldValue::Number;
}

namespace value_line_detail {

bool ConvertOtherLineQuickly(std::string_view line, std::size_t room, Real& value) {
  std::size_t first = 0;
  while (first < line.size() && static_cast<unsigned char>(line[first]) <= 32) ++first;
  std::size_t stop = first;
  while (stop < line.size() && static_cast<unsigned char>(line[stop]) > 32) ++stop;
  return stop > first && ConvertNumberTokenQuickly(line.substr(first, stop - first), room - first, value);
}

}  // namespace value_line_detail
