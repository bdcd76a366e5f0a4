// The pairs of the shapes pass, read an entity at a time through the pair
// module's reader, every line whole.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "dxf/dxf.h"

namespace {

// A text of more room than this is given back before its pair is used again.
constexpr std::size_t kKeptTextRoom = 4096;

// The next line's text into text, as ReadWholeLine and SkipLine read it, but
// at most limit bytes of it, read in pieces through the pair reader's value
// room: true when it is read whole; false when it is longer, its first
// limit bytes in text and its rest still in the input.
bool ReadLineUpTo(TextChannel& input, DxfPairReader& pairs, std::size_t limit, std::string& text) {
  if (text.empty()) {
    // A line as short as the text's room is read into it at once.
    const std::size_t room = std::min(text.capacity(), limit);
    text.resize(room);
    std::size_t length = 0;
    const bool whole = ReadLineStart(input, text.data(), room, length);
    text.resize(length);
    if (whole) return true;
    if (text.size() >= limit) return false;
  }
  while (true) {
    const std::size_t want = std::min(kHeldValueLineLimit, limit - text.size());
    std::size_t length = 0;
    const bool whole = ReadLineStart(input, pairs.value.text, want, length);
    text.append(pairs.value.text, length);
    if (whole) return true;
    if (text.size() >= limit) return false;
  }
}

// True when a pair of code, at index of the entity, is the y or the z of a
// point that the pairs before it begin.
bool ContinuesPoint(const DxfEntity& entity, std::size_t index, int code) {
  const auto complete = [&](std::size_t i) { return entity.pairs[i].hasValue ? entity.pairs[i].code : -1; };
  if (index >= 1 && PointPairsOf(complete(index - 1), code, -1) != 0) return true;
  return index >= 2 && PointPairsOf(complete(index - 2), complete(index - 1), code) == 3;
}

// The next pair into pair, the count-th of the entity, its lines read as
// ReadWholePair reads them, within the room the entity has left (but a line
// of up to kHeldValueLineLimit always whole; the 0 pair of the next entity
// within the room of an entity), a coordinate's value line as the point rule
// holds it; a pair the entity is cut in sets its cut. False at the end of
// the input. The pair reader counts on from the reader's count, which
// follows it.
bool ReadEntityPair(EntityReader& reader, DxfEntity& entity, DxfPair& pair) {
  DxfPairReader& pairs = *reader.pairs;
  TextChannel& input = *reader.input;
  pairs.line = *reader.lineNumber;
  const bool read = [&] {
    if (AtEndOfPairs(pairs, input)) return false;
    const std::size_t room = reader.limit > entity.memory ? reader.limit - entity.memory : 0;
    const auto bound = [&](std::size_t held, bool nextEntity) {
      const std::size_t left = nextEntity ? reader.limit : room > held ? room - held : 0;
      return std::max(left, kHeldValueLineLimit);
    };
    // The code line: held ahead, with its rest when it was too long for that room, or read now.
    pair.codeLine.clear();
    bool whole = true;
    if (pairs.aheadHeld) {  // counted when it was read ahead
      pair.codeLine.assign(pairs.ahead->view());
      pairs.aheadHeld = false;
      if (pairs.aheadCut) whole = ReadLineUpTo(input, pairs, bound(0, false), pair.codeLine);
    } else {
      whole = ReadLineUpTo(input, pairs, bound(0, false), pair.codeLine);
      ++pairs.line;
    }
    pairs.pairRest = PairRest::None;
    pair.code = whole ? GroupCodeOf(pair.codeLine) : -1;
    pair.line = pairs.line;
    pair.hasValue = false;
    pair.value.clear();
    if (!whole) {
      entity.cut = EntityCut::InLine;
      return true;
    }
    if (AtEndOfFile(input)) return true;  // a code line without its value: the end of the file
    pair.hasValue = true;
    const std::size_t index = entity.count - 1;
    if (PointOffsetOf(pair.code) >= 0 || ContinuesPoint(entity, index, pair.code)) {
      // A coordinate, as the point rule holds it: a longer line is read as its number at once.
      Real number = 0.0L;
      if (HoldValueLine(pairs, input, number) == HeldValue::Number) {
        entity.cut = EntityCut::InPoint;
        entity.cutNumber = number;
      } else {
        pair.value.assign(pairs.value.view());
      }
      return true;
    }
    const bool nextEntity = pair.code == 0 && entity.count > 1;
    if (!ReadLineUpTo(input, pairs, bound(pair.codeLine.size(), nextEntity), pair.value)) {
      entity.cut = EntityCut::InLine;
    }
    ++pairs.line;
    return true;
  }();
  *reader.lineNumber = pairs.line;
  return read;
}

// The texts of the pairs an entity held last that took more than a pair
// keeps, given back, so that the room of the pairs stays within the bound.
void GiveBackLargeTexts(DxfEntity& entity) {
  for (std::size_t i = 0; i < entity.count; ++i) {
    for (std::string* text : {&entity.pairs[i].codeLine, &entity.pairs[i].value}) {
      if (text->capacity() <= kKeptTextRoom) continue;
      std::string().swap(*text);
      text->reserve(kValueRoom);
    }
  }
}

}  // namespace

std::size_t PairMemory(const DxfPair& pair) {
  // By the lengths of its texts, not by the room they were read into, which
  // depends on the entities read before: every pass counts an entity alike.
  // A value's text has its room at least.
  const auto text = [](std::size_t length) { return length > 15 ? length + 1 : 0; };
  return sizeof(DxfPair) + text(pair.codeLine.size()) + text(std::max(pair.value.size(), kValueRoom));
}


void StartEntityReader(TextChannel& input, long long& lineNumber, EntityReader& reader) {
  reader.ownPairs = std::make_unique<DxfPairReader>();
  StartEntityReader(input, *reader.ownPairs, reader);
  reader.lineNumber = &lineNumber;
}

void StartEntityReader(TextChannel& input, DxfPairReader& pairs, EntityReader& reader) {
  BeginPairs(pairs);
  reader.input = &input;
  reader.pairs = &pairs;
  reader.lineNumber = &pairs.line;
  reader.aheadKept = false;
  reader.aheadCut = false;
  reader.limit = kEntityMemoryLimit;
}

bool ReadEntity(EntityReader& reader, DxfEntity& entity) {
  GiveBackLargeTexts(entity);
  entity.count = 0;
  entity.cut = EntityCut::Whole;
  entity.memory = 0;
  if (reader.aheadKept) {
    std::swap(AddPairRoom(entity), reader.ahead);
    reader.aheadKept = false;
    entity.memory = PairMemory(entity.pairs[0]);
    if (reader.aheadCut) {  // its type, too long to hold, goes on in the input
      reader.aheadCut = false;
      entity.cut = EntityCut::InLine;
      return true;
    }
  }
  DxfPairReader& pairs = *reader.pairs;
  while (true) {
    if (entity.count > 0 && entity.memory >= reader.limit) {
      // No more room: cut before the next pair, but that it goes on a point.
      pairs.line = *reader.lineNumber;
      const int next = PeekCode(pairs, *reader.input);
      *reader.lineNumber = pairs.line;
      if (AtEndOfPairs(pairs, *reader.input)) break;
      if (next != 0 && !ContinuesPoint(entity, entity.count, next)) {
        entity.cut = EntityCut::BeforePair;
        return true;
      }
    }
    DxfPair& pair = AddPairRoom(entity);
    if (!ReadEntityPair(reader, entity, pair)) {
      --entity.count;
      break;
    }
    if (pair.code == 0 && entity.count > 1) {
      std::swap(pair, reader.ahead);
      reader.aheadKept = true;
      reader.aheadCut = entity.cut == EntityCut::InLine;
      entity.cut = EntityCut::Whole;
      --entity.count;
      break;
    }
    entity.memory += PairMemory(pair);
    if (entity.cut != EntityCut::Whole || !pair.hasValue) break;
  }
  return entity.count > 0;
}

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

const DxfPair* FindPair(const DxfEntity& entity, int code) {
  for (std::size_t i = 0; i < entity.count; ++i) {
    if (entity.pairs[i].code == code && entity.pairs[i].hasValue) return &entity.pairs[i];
  }
  return nullptr;
}

Real PairValue(const DxfPair& pair, ValueReading& lineNumber) {
  // The quick conversions first, which give the same value; the text's room
  // (kValueRoom) lets a short token be read in one load.
  Real value = 0.0L;
  if (ConvertValueLineQuickly(pair.value, pair.value.capacity() + 1, value)) return value;
  if (lineNumber.quick) {
    lineNumber.refused = true;
    return 0.0L;
  }
  if (lineNumber.lenient) {
    if (QuietValue(pair.value, value)) return value;
    lineNumber.missing = true;
    return 0.0L;
  }
  return ValueOfLineAt(pair.value, pair.line + 1, *lineNumber.number);
}

bool FlagIsOne(const DxfEntity& entity, int code) {
  const DxfPair* pair = FindPair(entity, code);
  Real value = 0.0L;
  return pair != nullptr && QuietValue(pair->value, value) && value == 1.0L;
}

Real OptionalValue(const DxfEntity& entity, int code, Real fallback, ValueReading& lineNumber) {
  const DxfPair* pair = FindPair(entity, code);
  return pair == nullptr ? fallback : PairValue(*pair, lineNumber);
}

namespace {

// A token longer than this is no value of a drawing.
constexpr std::size_t kLongestValueToken = 40;

}  // namespace

bool QuietValue(std::string_view line, Real& value, std::size_t room) {
  // The usual numbers at once; the quick conversion gives the value-line rule's value where it takes one.
  if (ConvertValueLineQuickly(line, room > line.size() ? room : line.size(), value)) return true;
  std::size_t start = 0;
  while (start < line.size() && static_cast<unsigned char>(line[start]) <= 32) ++start;
  std::size_t end = start;
  while (end < line.size() && static_cast<unsigned char>(line[end]) > 32) ++end;
  const std::string_view token = line.substr(start, end - start);
  // A long token, or a long exponent, may lie beyond the range of Real, which stops a conversion.
  if (token.empty() || token.size() > kLongestValueToken) return false;
  const std::size_t e = token.find_first_of("eE");
  if (e != std::string_view::npos && token.size() - e > 4) return false;
  return ConvertNumberToken(token, NumberConversion::Automatic, value);
}

bool QuietInteger(std::string_view line, long long& value) {
  Real v;
  if (!QuietValue(line, v) || !(std::fabs(v) < 1e15L)) return false;
  value = static_cast<long long>(v);
  return true;
}

bool IsCommonCode(int code) {
  switch (code) {
    case 5:    // handle
    case 6:    // line type
    case 8:    // layer
    case 48:   // line type scale
    case 60:   // visibility
    case 62:   // colour
    case 67:   // paper space
    case 100:  // the AcDbEntity marker
    case 102:  // application groups: reactors, extension dictionary
    case 284:  // shadow mode
    case 330:  // owner, reactors
    case 347:  // material
    case 348:  // visual style
    case 360:  // extension dictionary
    case 370:  // line weight
    case 390:  // plot style
    case 410:  // layout name
    case 420:  // true colour
    case 430:  // colour name
    case 440:  // transparency
      return true;
    default:
      return false;
  }
}

bool HasMarkers(const DxfEntity& entity) { return FindPair(entity, 100) != nullptr; }

OwnPart FindOwnPart(const DxfEntity& entity) {
  OwnPart part{entity.count > 0 && entity.pairs[0].code == 0 ? std::size_t{1} : std::size_t{0}, entity.count,
               HasMarkers(entity)};
  for (std::size_t i = part.start; i < entity.count; ++i) {
    if (StartsExtendedData(entity.pairs[i])) {
      part.end = i;
      break;
    }
  }
  if (!part.markers) return part;
  for (std::size_t i = part.start; i < part.end; ++i) {
    const DxfPair& pair = entity.pairs[i];
    if (StartsOwnPart(pair)) {
      part.start = i;
      return part;
    }
  }
  part.start = part.end;
  return part;
}

bool IsOwnPair(const DxfEntity& entity, const OwnPart& part, std::size_t index) {
  if (index < part.start || index >= part.end) return false;
  const DxfPair& pair = entity.pairs[index];
  if (!pair.hasValue || pair.code == 100 || pair.code == 102 || pair.code < 0) return false;
  return part.markers || !IsCommonCode(pair.code);
}
