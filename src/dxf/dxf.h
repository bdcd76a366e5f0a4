// The DXF floor: the pairs of a drawing and their rules, its entities as
// records of pairs, and the pipeline that shares a pass over a large file
// among threads. It knows codes, values and lines, no geometry.
//
// Conventions
// - Pairs are read by the rules of dxf/pairs.h, and only by them: a code
//   line, a point's pairs, a value line's number (106 when it holds none),
//   and the quiet reading of a value that is only told (QuietValue).
// - An entity is its 0 pair and the pairs up to the next 0 pair, each as
//   read (DxfEntity); an EntityReader reads them one at a time, every line
//   whole, and owns the input's line count. It holds an entity within a
//   bound of memory (kEntityMemoryLimit): a larger one it cuts, leaving the
//   rest in the input for a pass that streams it.
// - The pipeline (dxf/pipeline.h) cuts, carries and writes chunks in order,
//   and is handed the work that transforms one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"
#include "dxf/pairs.h"
#include "dxf/pipeline.h"
#include "dxf/kinds.h"

// The first line of a binary DXF file; its CR LF, a byte 26 and a zero follow.
inline constexpr std::string_view kBinarySentinel = "AutoCAD Binary DXF";

// --- Entities, as read ---

// One pair of the drawing: a code line and a value line, both as read.
struct DxfPair {
  std::string codeLine;
  std::string value;
  int code = -1;          // GroupCodeOf(codeLine): -1 when the line is no code
  long long line = 0;      // the line number of its code line
  bool hasValue = false;   // false: the input ended after the code line
};

// The memory an entity is held in at the most, its pairs and their texts: a
// larger one is cut (EntityCut), and so is one with a coordinate's value line
// longer than kHeldValueLineLimit. What a pair takes is about a hundred bytes
// and its texts, so that some 100 000 pairs are held; the same bound holds
// the entities a pass holds together (a POLYLINE and its VERTEXes).
inline constexpr std::size_t kEntityMemoryLimit = std::size_t{16} << 20;

// How much of an entity is held.
enum class EntityCut : std::uint8_t {
  Whole,
  // Cut after its last pair held: the rest of the entity follows in the
  // input, from the first line of a pair, and no point runs across the cut.
  BeforePair,
  // Cut inside the last line of its last pair, which is no point's (the
  // code line of a pair without its value line, or its value line): that
  // line's rest follows in the input, then the rest of the entity.
  InLine,
  // Its last pairs begin a point (an x, maybe its y and z) and the last
  // one's value line, too long to hold, was read as its number
  // (cutNumber), its text left empty; the rest of the entity follows.
  InPoint,
};

// One entity: its 0 pair and the pairs up to the next 0 pair. The room of the
// pairs is kept from entity to entity.
struct DxfEntity {
  std::vector<DxfPair> pairs;
  std::size_t count = 0;  // pairs in use; pairs[0] is the 0 pair (a stretch before the first 0 pair has none)
  EntityCut cut = EntityCut::Whole;
  std::size_t memory = 0;  // what its pairs held take
  Real cutNumber = 0.0L;
  std::string_view type() const {
    return count > 0 && pairs[0].code == 0 ? std::string_view(pairs[0].value) : std::string_view();
  }
};

/// The memory a pair held takes: its record and its texts, by their lengths.
std::size_t PairMemory(const DxfPair& pair);

// The pairs of the input, one entity at a time, with one pair read ahead:
// the 0 pair that starts the next entity. Its pairs come from the pair
// module's reader; it owns the input's line count.
struct EntityReader {
  TextChannel* input;
  long long* lineNumber;                    // the last line read
  DxfPairReader* pairs;                     // the pairs of the input, and the room of a value line
  std::unique_ptr<DxfPairReader> ownPairs;  // the room of pairs, when none is given
  DxfPair ahead;                            // the 0 pair of the next entity, when aheadKept
  bool aheadKept;
  bool aheadCut;                            // its value line, too long to hold, goes on in the input
  std::size_t limit;                        // the memory an entity is held in (kEntityMemoryLimit; less in tests)
};

/// A reader at the input's current line, the first line of a pair, counting
/// on from lineNumber, through a pair reader of its own.
void StartEntityReader(TextChannel& input, long long& lineNumber, EntityReader& reader);

/// A reader at the input's current line through pairs, whose count (its
/// line) is the reader's.
void StartEntityReader(TextChannel& input, DxfPairReader& pairs, EntityReader& reader);

// The room a pair's value text is made with, and keeps from entity to
// entity: a short number in it is converted with one load of sixteen bytes.
inline constexpr std::size_t kValueRoom = 32;

/// Room for one more pair at the end of the entity, kept from entity to entity.
inline DxfPair& AddPairRoom(DxfEntity& entity) {
  if (entity.count == entity.pairs.size()) entity.pairs.emplace_back().value.reserve(kValueRoom);
  return entity.pairs[entity.count++];
}

/// The next entity into entity; false at the end of the input (nothing read).
/// The lines are read whole, as ReadWholeLine and SkipLine read them, as
/// long as the entity is held within the reader's limit and every
/// coordinate's value line (after a code 10 to 17, or a point's y or z)
/// within kHeldValueLineLimit; past them the entity is cut (entity.cut), and
/// the rest of it is still in the input, for a pass that streams it. Once the
/// pairs held take the limit, the entity is cut before its next pair, but
/// that its last pairs and the next begin a point: the point's pairs are
/// read first. Before a cut, whatever is held ahead stays in the pair reader.
bool ReadEntity(EntityReader& reader, DxfEntity& entity);


// The line count through which the conversions read their values: the line
// a stop names is set in it while a value is converted. In a worker of the
// pass shared among threads no conversion may stop: quick, the values are
// taken by the quick conversions alone, and one they do not take reads as 0
// and sets refused, which leaves the chunk to the sequential pass.
struct ValueReading {
  long long* number;
  bool quick;
  bool refused;
  // Lenient: a value that holds no number reads as 0 and sets missing, with
  // nothing stopped, for a reader that then treats its entity as one without
  // the value (the shapes pass's conversions); the point rule reads strictly.
  bool lenient = false;
  bool missing = false;
};

/// The first pair of the entity with this code, or nullptr.
const DxfPair* FindPair(const DxfEntity& entity, int code);

/// A value without the blanks around it.
std::string_view Trimmed(std::string_view text);

/// The text in upper case (ASCII letters), as readers look names up.
std::string UpperCase(std::string_view text);

/// True when the two texts are the same but for the case of ASCII letters.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

/// The number of a pair's value line by the pair module's value-line rule
/// (106 when it holds none); a stop names the value's line through the line
/// count, which is as it was afterwards.
Real PairValue(const DxfPair& pair, ValueReading& lineNumber);

/// True when the entity's first pair with this code holds the number 1 by the
/// value-line rule, read without a stop: a flag (67, 66) that is no number is no flag.
bool FlagIsOne(const DxfEntity& entity, int code);

// --- The common part ---
//
// An entity holds its common part first (AcDbEntity: handle, owner, layer,
// line type, colour, ..., with the 102 application groups among them), then
// its own part, then its extended data (from the first 1001 on). With
// subclass markers (100) its own part starts at the first marker after
// AcDbEntity; without, the common codes may stand anywhere before the
// extended data.

/// True for a code of the common part that any entity may carry.
bool IsCommonCode(int code);

/// True when the entity has subclass markers (100): a drawing of DXF R13 or later.
bool HasMarkers(const DxfEntity& entity);

/// True for the marker that starts an entity's own part.
inline bool StartsOwnPart(const DxfPair& pair) { return pair.code == 100 && pair.value != "AcDbEntity"; }

/// True for the pair that starts the extended data: an application's name (1001).
inline bool StartsExtendedData(const DxfPair& pair) { return pair.code == 1001; }

/// For a 102 pair: true when it opens an application group ("{NAME"), false when it closes one ("}").
inline bool OpensApplicationGroup(const DxfPair& pair) { return !pair.value.empty() && pair.value[0] == '{'; }

// The entity's own part: its pairs after the AcDbEntity part (with markers),
// or all its pairs but the common ones (without), up to its extended data.
struct OwnPart {
  std::size_t start, end;  // the pairs [start, end) of the entity
  bool markers;
};
OwnPart FindOwnPart(const DxfEntity& entity);

/// True when the pair at index belongs to the own part: no marker, 102 group,
/// common pair (of an entity without markers) or extended data.
bool IsOwnPair(const DxfEntity& entity, const OwnPart& part, std::size_t index);

// --- An entity's own values, as its kind's record reads them ---

// One value of an entity's own part: the first pair of its code, or its
// default when the entity has none.
struct FieldSpec {
  int code;
  Real fallback;
  bool required;  // an entity without it lacks a code its kind needs
};

/// The entity's first pair of each code into found, nullptr for a code it
/// lacks, in one search of the entity: the pairs a record keeps as read.
template <std::size_t N>
void FindFirstPairs(const DxfEntity& entity, const int (&codes)[N], const DxfPair* (&found)[N]) {
  // The codes sought by their last six bits: most pairs are passed over at one test.
  std::uint64_t sought = 0;
  for (std::size_t f = 0; f < N; ++f) {
    found[f] = nullptr;
    sought |= std::uint64_t{1} << (codes[f] & 63);
  }
  std::size_t left = N;
  for (std::size_t i = 0; i < entity.count; ++i) {
    const int code = entity.pairs[i].code;
    if (((sought >> (code & 63)) & 1) == 0) continue;
    for (std::size_t f = 0; f < N; ++f) {
      if (codes[f] == code && found[f] == nullptr) {
        found[f] = &entity.pairs[i];
        if (--left == 0) return;
      }
    }
  }
}

/// The values of the fields into values, in the order of the fields, each by
/// the value-line rule (PairValue), and into given whether the entity holds
/// it (false: its default); false, with nothing read, when a required one is
/// missing. Each entity is searched once for all its fields.
template <std::size_t N>
bool ReadFields(const DxfEntity& entity, const FieldSpec (&fields)[N], ValueReading& reading, Real (&values)[N],
                bool (&given)[N]) {
  int codes[N];
  for (std::size_t f = 0; f < N; ++f) codes[f] = fields[f].code;
  const DxfPair* found[N];
  FindFirstPairs(entity, codes, found);
  for (std::size_t f = 0; f < N; ++f) {
    if (fields[f].required && found[f] == nullptr) return false;
  }
  for (std::size_t f = 0; f < N; ++f) {
    given[f] = found[f] != nullptr;
    values[f] = given[f] ? PairValue(*found[f], reading) : fields[f].fallback;
  }
  return true;
}

/// ReadFields, when it need not say which fields the entity holds.
template <std::size_t N>
bool ReadFields(const DxfEntity& entity, const FieldSpec (&fields)[N], ValueReading& reading, Real (&values)[N]) {
  bool given[N];
  return ReadFields(entity, fields, reading, values, given);
}

/// The value of the entity's first pair with this code, or fallback when it has none.
Real OptionalValue(const DxfEntity& entity, int code, Real fallback, ValueReading& lineNumber);

/// The number of a value line by the value-line rule, or false for a line
/// that holds none (or one too long for any drawing's value), with nothing
/// stopped: for values a run need not read where it meets them (flags, a
/// thickness that is only told, the header's, its own output's). room: the
/// bytes readable from the line's start, when more than its length, so that
/// a short number is read at once.
bool QuietValue(std::string_view line, Real& value, std::size_t room = 0);

/// QuietValue of a whole number, below 1e15 in size.
bool QuietInteger(std::string_view line, long long& value);
