// The pairs of the shapes pass, read an entity at a time. Every line is read
// whole and copied, when it is copied, with the bytes CopyLine would give.
#include <utility>

#include "drawing/shapes.h"

namespace {

// One line as ReadWholeLine and SkipLine take it.
void ReadLine(TextChannel& input, std::string& line) {
  ReadWholeLine(input, line);
  SkipLine(input);
}

// The next pair into pair; false at the end of the input.
bool ReadPair(EntityReader& reader, DxfPair& pair) {
  TextChannel& input = *reader.input;
  if (AtEndOfFile(input)) return false;
  ReadLine(input, pair.codeLine);
  pair.line = ++*reader.lineNumber;
  pair.code = GroupCodeOf(pair.codeLine);
  pair.hasValue = !AtEndOfFile(input);
  pair.value.clear();
  if (pair.hasValue) {
    ReadLine(input, pair.value);
    ++*reader.lineNumber;
  }
  return true;
}

// Room for one more pair at the end of the entity.
DxfPair& NextPair(DxfEntity& entity) {
  if (entity.count == entity.pairs.size()) entity.pairs.emplace_back();
  return entity.pairs[entity.count++];
}

}  // namespace

void StartEntityReader(TextChannel& input, long long& lineNumber, EntityReader& reader) {
  reader.input = &input;
  reader.lineNumber = &lineNumber;
  reader.aheadKept = false;
}

bool ReadEntity(EntityReader& reader, DxfEntity& entity) {
  entity.count = 0;
  if (reader.aheadKept) {
    std::swap(NextPair(entity), reader.ahead);
    reader.aheadKept = false;
  }
  while (true) {
    DxfPair& pair = NextPair(entity);
    if (!ReadPair(reader, pair)) {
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

const DxfPair* FindPair(const DxfEntity& entity, int code) {
  for (std::size_t i = 0; i < entity.count; ++i) {
    if (entity.pairs[i].code == code && entity.pairs[i].hasValue) return &entity.pairs[i];
  }
  return nullptr;
}

Real PairValue(const DxfPair& pair, long long& lineNumber) {
  lineNumber = pair.line + 1;
  return ConvertValueLine(pair.value);
}

Real OptionalValue(const DxfEntity& entity, int code, Real fallback, long long& lineNumber) {
  const DxfPair* pair = FindPair(entity, code);
  return pair == nullptr ? fallback : PairValue(*pair, lineNumber);
}

Point3 ExtrusionOf(const DxfEntity& entity, long long& lineNumber) {
  return Point3{OptionalValue(entity, 210, 0.0L, lineNumber), OptionalValue(entity, 220, 0.0L, lineNumber),
                OptionalValue(entity, 230, 1.0L, lineNumber)};
}
