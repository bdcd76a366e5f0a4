// The pairs of the shapes pass, read an entity at a time through the pair
// module's reader, every line whole.
#include <memory>
#include <utility>

#include "dxf/dxf.h"

namespace {

// The next pair into pair; false at the end of the input. The pair reader
// counts on from the reader's count, which follows it.
bool ReadEntityPair(EntityReader& reader, DxfPair& pair) {
  DxfPairView view;
  reader.pairs->line = *reader.lineNumber;
  const bool read = ReadWholePair(*reader.pairs, *reader.input, pair.codeLine, pair.value, view);
  *reader.lineNumber = reader.pairs->line;
  if (!read) return false;
  pair.code = view.code;
  pair.hasValue = view.complete;
  pair.line = view.complete ? view.line - 1 : view.line;  // the code line's, which the value line follows
  return true;
}

}  // namespace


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
}

bool ReadEntity(EntityReader& reader, DxfEntity& entity) {
  entity.count = 0;
  if (reader.aheadKept) {
    std::swap(AddPairRoom(entity), reader.ahead);
    reader.aheadKept = false;
  }
  while (true) {
    DxfPair& pair = AddPairRoom(entity);
    if (!ReadEntityPair(reader, pair)) {
      --entity.count;
      break;
    }
    if (pair.code == 0 && entity.count > 1) {
      std::swap(pair, reader.ahead);
      reader.aheadKept = true;
      --entity.count;
      break;
    }
    if (!pair.hasValue) break;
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
