// The pairs of a drawing: the rules by which every pass reads a DXF file's
// lines as pairs of a group code line and a value line, and finds its points.
//
// Conventions
// - A code line is digits with blanks (byte 32) around them; its code is
//   their value. A value line is any line after a code line; its number is
//   its first token, which must be a number as a whole (the text after it is
//   dropped), and a value line without one stops the run with 106.
// - A point is a pair of code 10 + k (k from 0 to 7), its x, whose next pair
//   has the code 20 + k, its y; when the pair after that is a complete pair
//   of code 30 + k, it is its z (a 3-D point), else the point is 2-D and that
//   pair is a pair of its own. PointPairsOf says it over the codes of pairs
//   read whole; the passes over a file say it line by line, IsPointY and
//   IsPointZ telling the code lines as they come.
// - Two readers apply these rules: DxfPairReader to a channel (lines of any
//   length, held only as far as a rule needs them, one code line read ahead;
//   or read whole, as ReadWholePair reads them, for the shapes pass, which
//   holds an entity's pairs within a bound) and ChunkLines to bytes in memory (a chunk of the pass
//   shared among threads, which reads only the lines it can read exactly as
//   the channel reader does and leaves every other to it).
// - Each reader counts its own lines; a stop names the reader's line.
// - The DXF floor (this module and dxf/entities.cpp) is the one caller of the
//   text floor's value-line readers.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "text/text.h"

// --- Codes ---

/// The group code of a code line of a drawing: its ASCII digits, any number
/// of them with blanks (byte 32) before and after; -1 for any other line (a
/// tab, a sign, no digit at all) and for a line longer than
/// kGroupCodeLineLimit, which no writer makes and whose text the copy need not
/// hold. Values beyond kGroupCodeCeiling are given as kGroupCodeCeiling.
inline constexpr std::size_t kGroupCodeLineLimit = kCopiedTextLimit;
inline constexpr int kGroupCodeCeiling = 100000;
[[gnu::always_inline]] inline int GroupCodeOf(std::string_view line) {
  // The usual forms at once: one to three digits, right-aligned in three characters or unpadded.
  const std::size_t n = line.size();
  if (n >= 1 && n <= 3) {
    const auto digit = [&](std::size_t i) { return static_cast<unsigned>(line[i] - '0') < 10; };
    const int last = line[n - 1] - '0';
    if (n == 1 && digit(0)) return last;
    if (n == 2 && digit(1)) {
      if (digit(0)) return (line[0] - '0') * 10 + last;
      if (line[0] == ' ') return last;
    }
    if (n == 3 && digit(2) && digit(1)) {
      if (digit(0)) return (line[0] - '0') * 100 + (line[1] - '0') * 10 + last;
      if (line[0] == ' ') return (line[1] - '0') * 10 + last;
    }
    if (n == 3 && digit(2) && line[0] == ' ' && line[1] == ' ') return last;
  }
  if (line.size() > kGroupCodeLineLimit) return -1;
  std::size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  const std::size_t digits = i;
  int code = 0;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
    code = code * 10 + (line[i] - '0');
    if (code > kGroupCodeCeiling) code = kGroupCodeCeiling;
    ++i;
  }
  if (i == digits) return -1;
  while (i < line.size() && line[i] == ' ') ++i;
  return i == line.size() ? code : -1;
}

/// The k of a code 10 + k that starts a point's x (k from 0 to 7); -1 for any other code.
[[gnu::always_inline]] inline int PointOffsetOf(int code) {
  return code >= 10 && code <= 17 ? code - 10 : -1;
}

/// True when the code line has the code tens k (20 + k, 30 + k): its usual
/// forms, right-aligned in three characters and unpadded, at once.
[[gnu::always_inline]] inline bool IsPointCode(std::string_view line, char tens, int k) {
  const char ones = static_cast<char>('0' + k);
  if (line.size() == 3 && line[0] == ' ' && line[1] == tens && line[2] == ones) return true;
  if (line.size() == 2 && line[0] == tens && line[1] == ones) return true;
  return GroupCodeOf(line) == (tens - '0') * 10 + k;
}

/// True when the code line continues the x of a point of offset k as its y (code 20 + k).
[[gnu::always_inline]] inline bool IsPointY(std::string_view line, int k) { return IsPointCode(line, '2', k); }

/// True when the code line continues the y of a point of offset k as its z (code 30 + k).
[[gnu::always_inline]] inline bool IsPointZ(std::string_view line, int k) { return IsPointCode(line, '3', k); }

/// True for the two lines of a pair of code 0 whose value is no code: an
/// entity's or a section's name. In a drawing read in step such a pair
/// continues no point, so a pass may be cut before it; only the code line's
/// usual forms in at most three characters count.
inline bool StartsEntity(std::string_view codeLine, std::string_view valueLine) {
  return codeLine.size() <= 3 && GroupCodeOf(codeLine) == 0 && !valueLine.empty() && GroupCodeOf(valueLine) < 0;
}

// --- Pairs and points ---

/// The pairs that make a point, from a pair of code first on, by the codes
/// of the two pairs after it: 3 (x, y and z), 2 (x and y: a 2-D point; the
/// pair after its y is a pair of its own) or 0 (no point starts there). A
/// pair that is missing or has no value line (the file ends after its code
/// line) counts with the code -1.
[[gnu::always_inline]] inline int PointPairsOf(int first, int second, int third) {
  const int k = PointOffsetOf(first);
  if (k < 0 || second != 20 + k) return 0;
  return third == 30 + k ? 3 : 2;
}

/// A pair as read: views of its two lines, its code and where its value line stands.
struct DxfPairView {
  std::string_view codeLine;
  std::string_view valueLine;
  int code;        // GroupCodeOf(codeLine); -1 for no code and for a code line not held whole
  long long line;  // the number of its value line (of its code line when it has none)
  bool complete;   // a value line follows the code line; unknown, and false, for a code line not held whole
  bool whole;      // both lines are held whole
};

/// PointPairsOf for the pairs from pairs[0] on: count pairs are given, all
/// that follow pairs[0] up to the end of the file or at least three.
inline int PointPairsAt(const DxfPairView* pairs, std::size_t count) {
  const auto codeOf = [&](std::size_t i) { return i < count && pairs[i].complete ? pairs[i].code : -1; };
  return PointPairsOf(codeOf(0), codeOf(1), codeOf(2));
}

// --- Reading pairs from a channel ---

/// The longest value line after a code 10+k that is held until the next code
/// line says whether it is an x. A longer one is read as the x at once (its
/// number streamed, of any length); when no point follows, it cannot be
/// copied and the run stops with 12 (ENOMEM).
inline constexpr std::size_t kHeldValueLineLimit = 1 << 16;

// A line held until a later line says what it is: its text and length.
template <std::size_t Room>
struct HeldLine {
  std::size_t length;
  char text[Room];
  std::string_view view() const { return std::string_view(text, length); }
};

// What of the pair ReadPair read last is still in the channel, for WritePairAsRead.
enum class PairRest : unsigned char {
  None,
  ValueLine,  // the rest of its value line
  CodeLine,   // the rest of its code line, and its value line
};

// The pairs of a channel, from a line on: lines of any length copied in
// pieces, a line held only as far as its room goes, one code line read
// ahead, which starts the next pair, and one value line held. The rooms are
// the reader's own; a caller that reads a code line into a room of its own
// (a point's y or z code line) and gives it back exchanges the rooms.
struct DxfPairReader {
  // The line a stop names: the line read last (1 for the first), or a held
  // value line while it is converted.
  long long line;
  // The code line read ahead, when aheadHeld. Nothing is read after it while
  // it is held, so its number is the reader's line.
  HeldLine<kGroupCodeLineLimit>* ahead;
  HeldLine<kGroupCodeLineLimit>* pairCode;  // the code line of the pair ReadPair read last
  bool aheadHeld;
  bool aheadCut;  // only the start of the line ahead is held; the rest is still in the channel
  PairRest pairRest;
  HeldLine<kGroupCodeLineLimit> codeRooms[2];
  HeldLine<kHeldValueLineLimit> value;  // the value line held by HoldValueLine or ReadPair
  long long valueLine;                  // its number
};

/// Starts reading pairs from the input channel's next line, which the reader
/// counts on from its line; nothing is held ahead. Every operation of the
/// reader is given the same input channel.
void BeginPairs(DxfPairReader& reader);

/// True when no pair is left: nothing is held ahead and the channel is at its end.
[[gnu::always_inline]] inline bool AtEndOfPairs(DxfPairReader& reader, TextChannel& input) {
  return !reader.aheadHeld && AtEndOfFile(input);
}

/// The next pair's code line copied to output, from the line held ahead when
/// there is one: its code, -1 for no code and for a line too long to hold.
[[gnu::always_inline]] inline int CopyCodeLine(DxfPairReader& reader, TextChannel& input, TextChannel& output,
                                               std::string& room) {
  if (reader.aheadHeld) {
    reader.aheadHeld = false;
    WriteText(output, reader.ahead->view());
    if (reader.aheadCut) {
      CopyLine(input, output, room);  // the rest of its text, and the line end
      return -1;
    }
    EndLine(output);
    return GroupCodeOf(reader.ahead->view());
  }
  const int code = GroupCodeOf(CopyLine(input, output, room));
  ++reader.line;
  return code;
}

/// The next line copied to output as a value line; its text as CopyLine gives it.
[[gnu::always_inline]] inline std::string_view CopyValueLine(DxfPairReader& reader, TextChannel& input,
                                                            TextChannel& output, std::string& room) {
  const std::string_view value = CopyLine(input, output, room);
  ++reader.line;
  return value;
}

/// The next line held as a value that may be a point's x, up to
/// kHeldValueLineLimit, not written, as ReadLineStartOrValue leaves it in
/// reader.value.
[[gnu::always_inline]] inline HeldValue HoldValueLine(DxfPairReader& reader, TextChannel& input, Real& value) {
  reader.valueLine = ++reader.line;
  return ReadLineStartOrValue(input, reader.value.text, kHeldValueLineLimit, reader.value.length, value);
}

/// The number of the value line HoldValueLine held, taken now: a stop names that line.
[[gnu::always_inline]] inline Real ValueOfHeldLine(DxfPairReader& reader) {
  const long long read = reader.line;
  reader.line = reader.valueLine;
  const Real value = ConvertValueLine(reader.value.view());
  reader.line = read;
  return value;
}

/// The number of the next line, a value line, which is consumed and never held.
[[gnu::always_inline]] inline Real ReadValue(DxfPairReader& reader, TextChannel& input) {
  ++reader.line;
  return ReadValueLine(input);
}

/// The next line read as a code line into room, not written, when nothing is
/// held ahead (the reader stands after a value line): true when it is held
/// whole, false when only its start is, its rest still in the channel. The
/// channel must not be at its end.
[[gnu::always_inline]] inline bool ReadCodeLine(DxfPairReader& reader, TextChannel& input,
                                                HeldLine<kGroupCodeLineLimit>& room) {
  ++reader.line;
  return ReadLineStart(input, room.text, kGroupCodeLineLimit, room.length);
}

/// The code line ReadCodeLine read last into *room given back to the reader:
/// it is held ahead and starts the next pair; room then points to the room
/// the reader held, which becomes the caller's.
[[gnu::always_inline]] inline void PutBackCodeLine(DxfPairReader& reader, HeldLine<kGroupCodeLineLimit>*& room,
                                                   bool whole) {
  HeldLine<kGroupCodeLineLimit>* const held = room;
  room = reader.ahead;
  reader.ahead = held;
  reader.aheadHeld = true;
  reader.aheadCut = !whole;
}

/// The code of the next pair, its code line read ahead (held and not
/// written) when it is not yet; -1 at the end of the pairs, for no code and
/// for a line too long to hold.
int PeekCode(DxfPairReader& reader, TextChannel& input);

/// The next pair, read and not written; false, with nothing read, at the end
/// of the pairs. Its lines are held in the reader's rooms until the next
/// read. A pair with a line longer than its room (kGroupCodeLineLimit for
/// the code line, kHeldValueLineLimit for the value line) is held only up to
/// that line's start and is not whole: its rest is still in the channel, and
/// WritePairAsRead must copy it before anything else is read.
bool ReadPair(DxfPairReader& reader, TextChannel& input, DxfPairView& pair);

/// The pair ReadPair read last, written to output as it was read, every line
/// with CR LF; the rest of a pair that is not whole is copied from the channel.
void WritePairAsRead(DxfPairReader& reader, const DxfPairView& pair, TextChannel& input, TextChannel& output);

/// The number of a pair's value line by the value-line rule; a line without
/// a number stops with 106, naming the pair's line. The pair must be complete
/// and whole.
Real ValueOfPair(DxfPairReader& reader, const DxfPairView& pair);

/// The next pair read whole into codeLine and valueLine, whatever their
/// length, as ReadWholeLine gives them, and not written; false, with nothing
/// read, at the end of the pairs. pair views the two strings, and is whole.
bool ReadWholePair(DxfPairReader& reader, TextChannel& input, std::string& codeLine, std::string& valueLine,
                   DxfPairView& pair);

/// The number of a value line held whole elsewhere (valueLine, the number of
/// that line), by the value-line rule: a line without a number stops with
/// 106, naming valueLine through line, the count a stop reads, which is as it
/// was afterwards.
Real ValueOfLineAt(std::string_view text, long long valueLine, long long& line);

/// The number of a value line that the program wrote itself, as a reader
/// reads it back by the value-line rule (it always holds a number).
Real ValueOfWrittenLine(std::string_view text);

/// Stops with 12 (ENOMEM): a value line after a code 10+k too long to hold,
/// read as the x at once, was no point's x and cannot be copied.
[[noreturn]] void StopAtUnheldValueLine(long long line);

// --- Reading the lines of a chunk in memory ---

// The lines of a chunk of a drawing's bytes, read where they lie, as the
// channel reader reads them, or not at all: a line that it would read in
// another way (a lone CR, a line longer than a reader holds, a line without
// its end) is left to it. Every line of a chunk ends with LF; the bytes
// after the last one, up to owned, are zeros, at least 32 of them.
struct ChunkLines {
  const char* at;     // the next line
  const char* end;    // the end of the chunk's lines
  const char* owned;  // the end of the bytes that may be read
  long long lines;    // the lines read
};

/// True when no line of the chunk is left.
[[gnu::always_inline]] inline bool AtEndOfChunk(const ChunkLines& chunk) { return chunk.at >= chunk.end; }

/// The next line of the chunk, without its LF or CR LF, when the channel
/// reader reads it whole and as it lies: it holds no lone CR (which reading
/// drops) and is at most limit bytes long (a longer one is read in pieces).
/// False otherwise, and when no line is left; the lines are counted.
[[gnu::always_inline]] inline bool NextPlainLine(ChunkLines& chunk, std::size_t limit, std::string_view& text) {
  const char* const p = chunk.at;
  if (p >= chunk.end) return false;
#if defined(__SSE2__)
  // A line of fewer than 16 bytes, as code and value lines are: its LF and
  // its CRs from one load. Past the chunk's end lie zeros, neither LF nor CR.
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const unsigned lineFeeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
  if (lineFeeds != 0) {
    const unsigned at = static_cast<unsigned>(__builtin_ctz(lineFeeds));
    const unsigned returns =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')))) & ((1u << at) - 1);
    const unsigned ownReturn = at > 0 ? returns & (1u << (at - 1)) : 0;  // the CR of a CR LF
    if (returns != ownReturn) return false;                                // a lone CR
    text = std::string_view(p, at - (ownReturn != 0 ? 1 : 0));
    chunk.at = p + at + 1;
    ++chunk.lines;
    return true;
  }
#endif
  const char* stop = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(chunk.end - p)));
  if (stop == nullptr) return false;
  const char* const next = stop + 1;
  if (stop > p && stop[-1] == '\r') --stop;
  const std::size_t length = static_cast<std::size_t>(stop - p);
  if (length > limit || std::memchr(p, '\r', length) != nullptr) return false;
  text = std::string_view(p, length);
  chunk.at = next;
  ++chunk.lines;
  return true;
}

/// The next line as a code line: false as NextPlainLine, for a line longer than the code lines it holds.
[[gnu::always_inline]] inline bool NextCodeLine(ChunkLines& chunk, std::string_view& text) {
  return NextPlainLine(chunk, kGroupCodeLineLimit, text);
}

/// The next line as a value line: false as NextPlainLine, for a value too long to hold.
[[gnu::always_inline]] inline bool NextValueLine(ChunkLines& chunk, std::string_view& text) {
  return NextPlainLine(chunk, kHeldValueLineLimit, text);
}

/// The number of a value line of the chunk as ConvertValueLine takes it, where a
/// quick conversion takes it: false otherwise, also for a line without a
/// token, which stops the channel reader. Safe in any thread.
[[gnu::always_inline]] inline bool ValueOfChunkLine(const ChunkLines& chunk, std::string_view text, Real& value) {
  return ConvertValueLineQuickly(text, static_cast<std::size_t>(chunk.owned - text.data()), value);
}
