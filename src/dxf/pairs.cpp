// The pairs of a drawing read from a channel: the parts of the reader that
// run once per pair at most, out of line.
#include "dxf/dxf.h"

#include <cerrno>
#include <string>

void BeginPairs(DxfPairReader& reader) {
  reader.ahead = &reader.codeRooms[0];
  reader.pairCode = &reader.codeRooms[1];
  reader.aheadHeld = false;
  reader.aheadCut = false;
  reader.pairRest = PairRest::None;
}

int PeekCode(DxfPairReader& reader, TextChannel& input) {
  if (!reader.aheadHeld) {
    if (AtEndOfFile(input)) return -1;
    reader.aheadCut = !ReadCodeLine(reader, input, *reader.ahead);
    reader.aheadHeld = true;
  }
  return reader.aheadCut ? -1 : GroupCodeOf(reader.ahead->view());
}

bool ReadPair(DxfPairReader& reader, TextChannel& input, DxfPairView& pair) {
  if (AtEndOfPairs(reader, input)) return false;
  if (!reader.aheadHeld) reader.aheadCut = !ReadCodeLine(reader, input, *reader.ahead);
  const bool whole = !reader.aheadCut;
  const long long codeLine = reader.line;  // nothing is read after a line ahead while it is held
  // The line ahead becomes the pair's, and the pair's old room the room ahead.
  HeldLine<kGroupCodeLineLimit>* const code = reader.ahead;
  reader.ahead = reader.pairCode;
  reader.pairCode = code;
  reader.aheadHeld = false;

  pair.codeLine = code->view();
  pair.valueLine = std::string_view();
  pair.line = codeLine;
  pair.whole = whole;
  pair.complete = false;
  if (!whole) {
    pair.code = -1;
    reader.pairRest = PairRest::CodeLine;
    return true;
  }
  pair.code = GroupCodeOf(pair.codeLine);
  reader.pairRest = PairRest::None;
  if (AtEndOfFile(input)) return true;  // a code line without its value: the end of the file

  HeldLine<kHeldValueLineLimit>& value = reader.value;
  reader.valueLine = ++reader.line;
  pair.whole = ReadLineStart(input, value.text, kHeldValueLineLimit, value.length);
  pair.valueLine = value.view();
  pair.line = reader.valueLine;
  pair.complete = true;
  if (!pair.whole) reader.pairRest = PairRest::ValueLine;
  return true;
}

void WritePairAsRead(DxfPairReader& reader, const DxfPairView& pair, TextChannel& input, TextChannel& output) {
  WriteText(output, pair.codeLine);
  if (!pair.whole && reader.pairRest == PairRest::CodeLine) {
    std::string room;
    CopyLine(input, output, room);  // the rest of the code line, and its line end
    if (!AtEndOfFile(input)) CopyValueLine(reader, input, output, room);
    reader.pairRest = PairRest::None;
    return;
  }
  EndLine(output);
  if (!pair.complete) return;
  WriteText(output, pair.valueLine);
  if (!pair.whole && reader.pairRest == PairRest::ValueLine) {
    std::string room;
    CopyLine(input, output, room);  // the rest of the value line, and its line end
    reader.pairRest = PairRest::None;
    return;
  }
  EndLine(output);
}

Real ValueOfPair(DxfPairReader& reader, const DxfPairView& pair) {
  return ValueOfLineAt(pair.valueLine, pair.line, reader.line);
}

Real ValueOfLineAt(std::string_view text, long long valueLine, long long& line) {
  const long long read = line;
  line = valueLine;
  const Real value = ConvertValueLine(text);
  line = read;
  return value;
}

Real ValueOfWrittenLine(std::string_view text) { return ConvertValueLine(text); }


bool ReadWholePair(DxfPairReader& reader, TextChannel& input, std::string& codeLine, std::string& valueLine,
                   DxfPairView& pair) {
  if (AtEndOfPairs(reader, input)) return false;
  if (reader.aheadHeld) {  // counted when it was read ahead
    codeLine.assign(reader.ahead->view());
    reader.aheadHeld = false;
    if (reader.aheadCut) {  // the rest of a line longer than its room, read on from where the room ended
      std::string rest;
      ReadWholeLine(input, rest);
      SkipLine(input);
      codeLine += rest;
    }
  } else {
    ReadWholeLine(input, codeLine);
    SkipLine(input);
    ++reader.line;
  }
  reader.pairRest = PairRest::None;
  pair.code = GroupCodeOf(codeLine);
  pair.line = reader.line;
  pair.complete = false;
  pair.whole = true;
  valueLine.clear();
  if (!AtEndOfFile(input)) {  // else a code line without its value: the end of the file
    ReadWholeLine(input, valueLine);
    SkipLine(input);
    pair.line = ++reader.line;
    pair.complete = true;
  }
  pair.codeLine = codeLine;
  pair.valueLine = valueLine;
  return true;
}

void StopAtUnheldValueLine(long long line) {
  StopWithExplanation(ENOMEM,
                      "La riga " + std::to_string(line) + " del disegno, di oltre " +
                          std::to_string(kHeldValueLineLimit) +
                          " caratteri, segue un codice di punto ma non e' la x di un punto: non si puo' copiare.",
                      "Controllare il disegno: una coordinata non e' mai cosi' lunga.");
}
