// The line readers over a channel's buffer.
#include "text/line.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "text/floor.h"
#include "text/stop.h"

int ReadFirstChar(TextChannel& channel) {
  RequireInput(channel);
  const int c = PeekByte(channel);
  if (c < 0 || c == kEndOfText) {
    NoteAnswerMissing(channel);
    return kEndOfText;
  }
  // The line end stays for the SkipLine that follows; a lone CR is dropped by it as well.
  if (c == kLineFeed || c == kCarriageReturn) return kCarriageReturn;
  ++channel.begin;
  return c;
}

namespace {

// ReadWholeLine for every case: lone CRs, a byte 26, a line that runs on
// into the next block, the end of the input. A text that would pass limit
// characters stops with 36 (ENAMETOOLONG) once limit + 1 are held.
[[gnu::noinline]] void ReadLineInPieces(TextChannel& channel, std::size_t limit, std::string& line) {
  line.clear();
  while (true) {
    if (channel.begin == channel.end && !Refill(channel)) return;
    const char* start = channel.buffer + channel.begin;
    const char* stop = FindLineStop(start, channel.buffer + channel.end);
    const std::size_t count = static_cast<std::size_t>(stop - start);
    if (count > limit - line.size()) {
      line.append(start, limit + 1 - line.size());
      StopWithExplanation(ENAMETOOLONG,
                          "La risposta supera i 4095 caratteri: nessun nome di file accettato dal sistema e' cosi' lungo.",
                          "Scrivere un nome piu' corto.");
    }
    line.append(start, count);
    channel.begin = static_cast<std::size_t>(stop - channel.buffer);
    if (channel.begin == channel.end) continue;  // the line goes on in the next block
    const unsigned char c = static_cast<unsigned char>(*stop);
    if (c == kLineFeed) return;  // the LF stays unread
    ++channel.begin;
    if (c == kEndOfText) return;  // the byte 26 that ends the text is consumed
    // Every CR leaves the text: a lone one is dropped, and the one of a CR LF
    // is the line end, which the SkipLine after this takes with its LF.
    if (channel.begin < channel.end && channel.buffer[channel.begin] == static_cast<char>(kLineFeed)) return;
  }
}

// ReadWholeLine up to limit characters.
inline void ReadLineUpTo(TextChannel& channel, std::size_t limit, std::string& line) {
  RequireInput(channel);
  // A line that lies whole in the buffer and ends with LF or CR LF: one scan, one copy.
  const char* start = channel.buffer + channel.begin;
  const char* const end = channel.buffer + channel.end;
  const char* stop = FindLineStop(start, end);
  if (end - stop >= 2 && static_cast<std::size_t>(stop - start) <= limit) {
    const bool lineFeed = *stop == static_cast<char>(kLineFeed);
    if (lineFeed || (*stop == static_cast<char>(kCarriageReturn) && stop[1] == static_cast<char>(kLineFeed))) {
      line.clear();
      line.append(start, static_cast<std::size_t>(stop - start));
      channel.begin = static_cast<std::size_t>(stop - channel.buffer) + (lineFeed ? 0 : 1);  // the LF stays unread
      return;
    }
  }
  ReadLineInPieces(channel, limit, line);
}

// SkipLine past a line end that is not right at the cursor.
[[gnu::noinline]] void SkipLineInPieces(TextChannel& channel) {
  while (true) {
    if (channel.begin == channel.end && !Refill(channel)) return;
    const char* start = channel.buffer + channel.begin;
    const char* stop = FindLineEnd(start, channel.buffer + channel.end);
    channel.begin = static_cast<std::size_t>(stop - channel.buffer);
    if (channel.begin == channel.end) continue;
    if (*stop == static_cast<char>(kLineFeed)) ++channel.begin;
    return;  // a byte 26 stays: it is the end of the input
  }
}

}  // namespace

void ReadWholeLine(TextChannel& channel, std::string& line) { ReadLineUpTo(channel, SIZE_MAX - 1, line); }

void ReadFileName(TextChannel& channel, std::string& name) { ReadLineUpTo(channel, kFileNameLimit, name); }

void SkipLine(TextChannel& channel) {
  RequireInput(channel);
  // The line end right here, as after a value or a line read whole.
  if (channel.end - channel.begin >= 2) {
    const char c = channel.buffer[channel.begin];
    if (c == static_cast<char>(kLineFeed)) {
      ++channel.begin;
      return;
    }
    if (c == static_cast<char>(kCarriageReturn) && channel.buffer[channel.begin + 1] == static_cast<char>(kLineFeed)) {
      channel.begin += 2;
      return;
    }
  }
  SkipLineInPieces(channel);
}

namespace {

// CopyLine for every case: a line that runs on into the next block, of any
// length, lone CRs, a byte 26, the end of the input. The text goes out piece
// by piece as it is found; only its first bytes are kept.
[[gnu::noinline]] std::string_view CopyLineInPieces(TextChannel& input, TextChannel& output, std::string& room) {
  room.clear();
  while (input.begin < input.end || Refill(input)) {
    const char* const start = input.buffer + input.begin;
    const char* const stop = FindLineStop(start, input.buffer + input.end);
    const std::size_t count = static_cast<std::size_t>(stop - start);
    if (room.size() <= kCopiedTextLimit) {
      const std::size_t wanted = kCopiedTextLimit + 1 - room.size();
      room.append(start, count < wanted ? count : wanted);
    }
    AppendBytes(output, start, count);
    input.begin = static_cast<std::size_t>(stop - input.buffer);
    if (input.begin == input.end) continue;  // the line goes on in the next block
    const unsigned char c = static_cast<unsigned char>(*stop);
    ++input.begin;
    if (c == kLineFeed) break;
    if (c == kEndOfText) {  // it ends the text; the rest of its line is dropped
      SkipLine(input);
      break;
    }
    // A CR, lone or before the LF, leaves the text.
  }
  EndLine(output);
  return room;
}

}  // namespace

std::string_view CopyLine(TextChannel& input, TextChannel& output, std::string& room) {
  RequireInput(input);
  RequireOutput(output);
  const char* const start = input.buffer + input.begin;
  const char* const end = input.buffer + input.end;
  const char* const stop = FindLineStop(start, end);
  const std::size_t length = static_cast<std::size_t>(stop - start);
  std::size_t lineEnd = 0;  // the bytes of an LF or a CR LF at stop, none for any other stop
  if (end - stop >= 1 && *stop == static_cast<char>(kLineFeed)) lineEnd = 1;
  if (end - stop >= 2 && *stop == static_cast<char>(kCarriageReturn) && stop[1] == static_cast<char>(kLineFeed)) lineEnd = 2;
  if (lineEnd == 0 || kChannelBufferSize - output.end < length + 2) return CopyLineInPieces(input, output, room);
  char* const to = output.buffer + output.end;
  if (length <= 16) {
    CopyShort(to, start, length);
  } else {
    std::memcpy(to, start, length);
  }
  to[length] = static_cast<char>(kCarriageReturn);
  to[length + 1] = static_cast<char>(kLineFeed);
  output.end += length + 2;
  input.begin += length + lineEnd;
  if (output.everyLine) WritePending(output);
  return std::string_view(start, length);
}

namespace {

// ReadLineStart past the fast path: the text in pieces up to limit bytes,
// then a look past the dropped CRs at what follows.
[[gnu::noinline]] bool ReadLineStartInPieces(TextChannel& channel, char* text, std::size_t limit, std::size_t& length) {
  length = 0;
  while (channel.begin < channel.end || Refill(channel)) {
    const char* const start = channel.buffer + channel.begin;
    const char* const stop = FindLineStop(start, channel.buffer + channel.end);
    const std::size_t room = limit - length;
    const std::size_t count = static_cast<std::size_t>(stop - start) < room ? static_cast<std::size_t>(stop - start) : room;
    std::memcpy(text + length, start, count);
    length += count;
    channel.begin += count;
    if (start + count < stop) return false;  // more text than the limit: the rest stays unread
    if (channel.begin == channel.end) continue;
    const unsigned char c = static_cast<unsigned char>(*stop);
    ++channel.begin;
    if (c == kLineFeed) return true;
    if (c == kEndOfText) {
      SkipLine(channel);
      return true;
    }
    // A CR, dropped: a CR LF ends the line at the next turn, a lone CR goes on.
  }
  return true;
}

}  // namespace

bool ReadLineStart(TextChannel& channel, char* text, std::size_t limit, std::size_t& length) {
  RequireInput(channel);
  // A line that lies whole in the buffer, ends with LF or CR LF and is short: one scan, one copy.
  const char* const start = channel.buffer + channel.begin;
  const char* const end = channel.buffer + channel.end;
  const char* const stop = FindLineStop(start, end);
  const std::size_t count = static_cast<std::size_t>(stop - start);
  if (end - stop >= 2 && count <= limit) {
    const bool lineFeed = *stop == static_cast<char>(kLineFeed);
    if (lineFeed || (*stop == static_cast<char>(kCarriageReturn) && stop[1] == static_cast<char>(kLineFeed))) {
      if (count <= 16) {
        CopyShort(text, start, count);
      } else {
        std::memcpy(text, start, count);
      }
      length = count;
      channel.begin = static_cast<std::size_t>(stop - channel.buffer) + (lineFeed ? 1 : 2);
      return true;
    }
  }
  return ReadLineStartInPieces(channel, text, limit, length);
}
