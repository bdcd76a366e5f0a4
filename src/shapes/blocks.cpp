// The header of a drawing copied for the shapes pass: its lines go out as
// they came, but for the extents of the drawing ($EXTMIN, $EXTMAX), which
// become the bounds of their image; on the way the block definitions, the
// layers' styles and the dimension styles are read into the block table, pair
// by pair.
#include <cmath>
#include <initializer_list>
#include <utility>

#include "shapes/pass.h"

namespace {

// The lines from $EXTMIN to the last value of $EXTMAX are held until both
// boxes are read; past this many the variables stay as they are.
constexpr std::size_t kHeldHeaderLines = 4096;

enum class Section : std::uint8_t { None, Header, Tables, Blocks, Other };

// One corner of the extents box ($EXTMIN or $EXTMAX) as read.
struct BoxCorner {
  Real value[3];
  std::size_t heldLine[3];  // the held line of each value
  bool seen[3];
  bool met;  // its variable was met (only its first one counts)
};

struct HeaderReading {
  const PointProjection* projection;
  const TextChannel* input;
  TextChannel* output;
  ExtentsInOutput* extents;
  bool named;  // the output is a file of a name, not standard output
  long long* lineNumber;
  DrawingTables* blocks;
  // The pair being read: its code line, then its value line.
  bool valueNext = false;
  int code = -1;
  bool codeWhole = true;
  std::string codeLine;
  long long codeLineNumber = 0;
  // Where the pair lies.
  Section section = Section::None;
  bool sectionName = false;  // the pair after (0, SECTION), which names the section
  // The extents.
  int variable = -1;  // the corner whose variable is being read, 0 or 1; -1 for none
  BoxCorner corners[2] = {};
  bool holding = false;
  bool extentsDone = false;  // rewritten, or left as they are
  std::vector<std::string> held;
  // The layer being read in the tables.
  bool inLayer = false;
  std::string layerName;
  LayerStyle layer{};
  std::string layerApplication;  // the application of the layer's extended data being read (1001)
  // The dimension style being read in the tables, and the header's $MEASUREMENT.
  bool inDimensionStyle = false;
  std::string dimensionStyleName;
  DimensionStyle dimensionStyle{};
  bool measurement = false;  // the variable met is $MEASUREMENT: its 70 follows
  // The block being read, up to its ENDBLK.
  bool inBlock = false;
  bool inHead = false;
  BlockDefinition block{};
  // The table entries added (hidden lines), and the tables as they pass: the
  // code line of a 0 pair waits for its value, before which they may go.
  const HeaderAdditions* additions = nullptr;
  bool zeroHeld = false;
  bool tableNameNext = false;
  bool tableMarkers = false;  // a subclass marker met in the tables: the entries get theirs
  bool layerTable = false, linetypeTable = false, linetypeNamed = false;
  std::string table;
};

std::size_t HeapBytes(const std::string& text) {
  // Short texts lie inside the string itself.
  return text.capacity() > 15 ? text.capacity() + 1 : 0;
}

// --- Writing and holding ---

void WriteHeldLines(HeaderReading& r) {
  for (std::size_t i = 0; i < r.held.size(); ++i) {
    // A placeholder's place in the output, to be written again.
    for (int slot = 0; slot < 6 && r.extents->placed; ++slot) {
      if (r.corners[slot / 3].heldLine[slot % 3] == i) r.extents->offsets[slot] = WriteOffset(*r.output);
    }
    WriteText(*r.output, r.held[i]);
    EndLine(*r.output);
  }
  r.held.clear();
  r.holding = false;
}

// The extents stay as they are: the held lines go out unchanged.
void LeaveExtents(HeaderReading& r) {
  WriteHeldLines(r);
  r.extentsDone = true;
  r.variable = -1;
}

// True when a line "ENTITIES" lies ahead in the input's regular file, as the
// line readers split it: at LF, every CR dropped, up to a byte 26. Without
// one the file is copied as it is, extents and all; a pipe cannot be looked
// ahead in, and keeps them too.
bool EntitiesLineFollows(const TextChannel& input) {
  std::uint64_t size = 0;
  if (!IsRegularFile(input, size)) return false;
  constexpr std::string_view kEntities = "ENTITIES";
  std::vector<char> chunk(std::size_t{1} << 16);
  std::size_t length = 0;  // of the line's text so far, while it can still be "ENTITIES"
  bool fits = true;
  for (std::uint64_t offset = ReadOffset(input);;) {
    const long long got = ReadFileBytesAt(input, offset, chunk.data(), chunk.size());
    if (got < 0) return false;
    if (got == 0) return fits && length == kEntities.size();  // a last line without its end counts
    for (long long i = 0; i < got; ++i) {
      const char c = chunk[static_cast<std::size_t>(i)];
      if (c == 26) return fits && length == kEntities.size();
      if (c == '\r') continue;
      if (c == '\n') {
        if (fits && length == kEntities.size()) return true;
        length = 0;
        fits = true;
        continue;
      }
      fits = fits && length < kEntities.size() && c == kEntities[length];
      ++length;
    }
    offset += static_cast<std::uint64_t>(got);
  }
}

// Both corners read: when an entities section follows, the held values
// become the bounds of the image of their box where it is sane, and, in a
// regular file, placeholders for the bounds of the drawing as written.
void RewriteExtents(HeaderReading& r) {
  if (!EntitiesLineFollows(*r.input)) {
    LeaveExtents(r);
    return;
  }
  const BoxCorner& lo = r.corners[0];
  const BoxCorner& hi = r.corners[1];
  Point3 imageLo, imageHi;
  const bool sane = ImageOfBox(*r.projection, Point3{lo.value[0], lo.value[1], lo.value[2]},
                               Point3{hi.value[0], hi.value[1], hi.value[2]}, imageLo, imageHi);
  const bool placed = r.named && WritesRegularFile(*r.output);
  const Real values[6] = {imageLo.x, imageLo.y, imageLo.z, imageHi.x, imageHi.y, imageHi.z};
  char text[kFixedTextCapacity];
  for (int slot = 0; slot < 6; ++slot) {
    std::string& line = r.held[r.corners[slot / 3].heldLine[slot % 3]];
    if (sane) line.assign(text, FormatFixed(values[slot], placed ? kExtentsWidth : 7, 6, text));
    if (!placed) continue;
    if (line.size() < static_cast<std::size_t>(kExtentsWidth)) line.insert(0, kExtentsWidth - line.size(), ' ');
    r.extents->widths[slot] = static_cast<int>(line.size());
  }
  r.extents->placed = placed;
  LeaveExtents(r);
}

// The line read, written, or held while the extents are read.
void WriteHeaderLine(HeaderReading& r, TextChannel& input, std::string_view line, bool whole, std::string& room) {
  if (r.holding && whole && r.held.size() < kHeldHeaderLines) {
    r.held.emplace_back(line);
    return;
  }
  if (r.holding) LeaveExtents(r);  // a long line, or too many: the extents stay as they are
  WriteText(*r.output, line);
  if (whole) {
    EndLine(*r.output);
  } else {
    CopyLine(input, *r.output, room);  // the rest of its text, and its line end
  }
}

// --- The block being read ---

void DropBlockContent(BlockDefinition& block) {
  std::vector<DxfEntity>().swap(block.entities);
  block.kept = false;
}

// A pair of the block being read, into its head or its last entity.
void KeepBlockPair(HeaderReading& r, std::string_view value, bool whole) {
  BlockDefinition& block = r.block;
  if (!block.kept && !r.inHead) return;
  if (!whole || !r.codeWhole) {
    // A line too long to hold: the block is not kept, but its name is.
    DropBlockContent(block);
    if (!r.inHead) return;
  }
  DxfEntity& entity = r.inHead ? block.head : block.entities.back();
  entity.pairs.emplace_back();
  DxfPair& pair = entity.pairs.back();
  pair.codeLine = r.codeLine;
  pair.value.assign(value);
  pair.code = r.code;
  pair.line = r.codeLineNumber;
  pair.hasValue = true;
  entity.count = entity.pairs.size();
  entity.memory += PairMemory(pair);
  block.bytes += sizeof(DxfPair) + HeapBytes(pair.codeLine) + HeapBytes(pair.value);
  if (block.kept && r.blocks->bytes + block.bytes > r.blocks->limit) DropBlockContent(block);
}

void StartBlock(HeaderReading& r) {
  r.block = BlockDefinition{};
  r.block.kept = true;
  r.block.bytes = sizeof(BlockDefinition);
  r.inBlock = true;
  r.inHead = true;
}

// The block read up to its ENDBLK goes into the table; the layouts' own
// blocks (*Model_Space, *Paper_Space...) are no blocks that a reference draws.
void EndBlock(HeaderReading& r) {
  r.inBlock = false;
  r.inHead = false;
  const DxfPair* name = FindPair(r.block.head, 2);
  if (name == nullptr) return;
  const std::string key = UpperCase(name->value);
  if (key.starts_with("*MODEL_SPACE") || key.starts_with("*PAPER_SPACE")) return;
  DrawingTables& table = *r.blocks;
  for (DxfEntity& entity : r.block.entities) entity.pairs.shrink_to_fit();
  if (!r.block.kept) r.block.bytes = 0;
  const auto found = table.names.find(key);
  if (found != table.names.end()) {
    // A later definition of a name takes the place of the earlier one.
    BlockDefinition& earlier = table.blocks[found->second];
    table.bytes -= earlier.bytes;
    earlier = std::move(r.block);
    table.bytes += earlier.bytes;
    return;
  }
  table.bytes += r.block.bytes;
  table.names.emplace(key, table.blocks.size());
  table.blocks.push_back(std::move(r.block));
}

// --- Pairs ---

void EndLayer(HeaderReading& r) {
  if (r.inDimensionStyle) {
    r.inDimensionStyle = false;
    if (!r.dimensionStyleName.empty()) r.blocks->dimensionStyles[UpperCase(r.dimensionStyleName)] = r.dimensionStyle;
  }
  if (!r.inLayer) return;
  r.inLayer = false;
  if (!r.layerName.empty()) r.blocks->layers[UpperCase(r.layerName)] = r.layer;
}

// A pair of a DIMSTYLE entry: its name and what it gives a leader's arrowhead.
void ObserveDimensionStylePair(HeaderReading& r, std::string_view value) {
  DimensionStyle& style = r.dimensionStyle;
  switch (r.code) {
    case 2:
      r.dimensionStyleName.assign(value);
      return;
    case 40:
      style.hasScale = QuietValue(value, style.scale);
      return;
    case 41:
      style.hasArrowSize = QuietValue(value, style.arrowSize);
      return;
    case 341: {  // a handle of a block record; 0 (or none) is the closed filled arrow
      const std::size_t first = value.find_first_not_of(' ');
      if (first == std::string_view::npos) return;
      style.arrowBlock = value.substr(first, value.find_last_not_of(' ') - first + 1) != "0";
      return;
    }
    default:
      return;
  }
}

// A 0 pair: an entity, a table entry or a section begins or ends.
void ObserveEntityStart(HeaderReading& r, std::string_view type, bool whole) {
  EndLayer(r);
  if (type == "SECTION" || type == "ENDSEC") {
    if (r.holding && r.section == Section::Header) LeaveExtents(r);
    r.inBlock = false;  // a block without its ENDBLK is not kept
    r.section = Section::None;
    r.sectionName = type == "SECTION";
    return;
  }
  if (r.section == Section::Header) {
    r.variable = -1;
    return;
  }
  if (r.section == Section::Tables) {
    if (type == "LAYER") {
      r.inLayer = true;
      r.layerName.clear();
      r.layer = LayerStyle{7, {}, {}, {}, {}};
      r.layerApplication.clear();
    } else if (type == "DIMSTYLE") {
      r.inDimensionStyle = true;
      r.dimensionStyleName.clear();
      r.dimensionStyle = DimensionStyle{};
    }
    return;
  }
  if (r.section != Section::Blocks) return;
  if (type == "BLOCK") {
    StartBlock(r);  // an earlier block without its ENDBLK is not kept
  } else if (type == "ENDBLK") {
    if (r.inBlock) EndBlock(r);
    return;
  } else {
    if (!r.inBlock) return;
    r.inHead = false;
    if (r.block.kept) {
      r.block.entities.emplace_back();
      r.block.bytes += sizeof(DxfEntity);
    }
  }
  KeepBlockPair(r, type, whole);
}

// Any other pair.
void ObservePair(HeaderReading& r, std::string_view value, bool whole) {
  if (r.sectionName) {
    r.sectionName = false;
    if (r.code != 2) return;
    r.section = value == "HEADER"   ? Section::Header
                : value == "TABLES" ? Section::Tables
                : value == "BLOCKS" ? Section::Blocks
                                    : Section::Other;
    return;
  }
  switch (r.section) {
    case Section::Header:
      if (r.code == 9) {
        r.measurement = value == "$MEASUREMENT";
      } else if (r.measurement && r.code == 70) {
        long long measurement;
        if (QuietInteger(value, measurement)) r.blocks->metric = measurement == 1;
        r.measurement = false;
      }
      if (r.extentsDone) return;
      if (r.code == 9) {
        r.variable = value == "$EXTMIN" ? 0 : value == "$EXTMAX" ? 1 : -1;
        if (r.variable >= 0 && r.corners[r.variable].met) r.variable = -1;
        if (r.variable >= 0) {
          r.corners[r.variable].met = true;
          r.holding = true;
        }
        return;
      }
      if (r.variable >= 0 && (r.code == 10 || r.code == 20 || r.code == 30)) {
        BoxCorner& corner = r.corners[r.variable];
        const int k = r.code / 10 - 1;
        if (!r.holding || !QuietValue(value, corner.value[k])) {
          LeaveExtents(r);
          return;
        }
        corner.seen[k] = true;
        corner.heldLine[k] = r.held.size() - 1;
        bool complete = true;
        for (const BoxCorner& c : r.corners) complete = complete && c.seen[0] && c.seen[1] && c.seen[2];
        if (complete) RewriteExtents(r);
      }
      return;
    case Section::Tables:
      if (r.inDimensionStyle) ObserveDimensionStylePair(r, value);
      if (!r.inLayer) return;
      if (r.code == 2) r.layerName.assign(value);
      if (r.code == 62) {
        long long colour;
        if (QuietInteger(value, colour)) r.layer.colour = colour < 0 ? -colour : colour;
      }
      if (r.code == 420) r.layer.trueColour.assign(value);
      if (r.code == 6) r.layer.linetype.assign(value);
      if (r.code == 370) r.layer.lineweight.assign(value);
      if (r.code == 1001) r.layerApplication.assign(value);
      if (r.code == 1071 && r.layerApplication == "AcCmTransparency") r.layer.transparency.assign(value);
      return;
    case Section::Blocks:
      if (r.inBlock) KeepBlockPair(r, value, whole);
      return;
    default:
      return;
  }
}

// A line read: a code line is kept for the value line that follows it.
void ObserveLine(HeaderReading& r, std::string_view line, bool whole) {
  if (!r.valueNext) {
    r.valueNext = true;
    r.codeWhole = whole;
    r.code = whole ? GroupCodeOf(line) : -1;
    r.codeLine.assign(line);
    r.codeLineNumber = *r.lineNumber;
    return;
  }
  r.valueNext = false;
  if (r.code == 0) {
    ObserveEntityStart(r, line, whole);
  } else {
    ObservePair(r, line, whole);
  }
}

// --- The entries added ---

void WriteAddedLines(HeaderReading& r, std::initializer_list<std::string_view> lines) {
  for (std::string_view line : lines) {
    WriteText(*r.output, line);
    EndLine(*r.output);
  }
}

void WriteAddedReal(HeaderReading& r, std::string_view code, Real value) {
  char text[kFixedTextCapacity];
  WriteAddedLines(r, {code, std::string_view(text, FormatFixed(value, 1, 6, text))});
}

void WriteAddedLinetype(HeaderReading& r) {
  const HeaderAdditions& a = *r.additions;
  WriteAddedLines(r, {"  0", "LTYPE"});
  if (r.tableMarkers) WriteAddedLines(r, {"100", "AcDbSymbolTableRecord", "100", "AcDbLinetypeTableRecord"});
  WriteAddedLines(r, {"  2", a.linetype, " 70", "     0", "  3", "Nascoste __ __ __", " 72", "    65", " 73", "     2"});
  WriteAddedReal(r, " 40", a.dash + a.gap);
  WriteAddedReal(r, " 49", a.dash);
  if (r.tableMarkers) WriteAddedLines(r, {" 74", "     0"});
  WriteAddedReal(r, " 49", -a.gap);
  if (r.tableMarkers) WriteAddedLines(r, {" 74", "     0"});
}

void WriteAddedLayers(HeaderReading& r) {
  for (const AddedLayer& layer : r.additions->layers) {
    if (r.blocks->layers.contains(UpperCase(layer.name))) continue;  // a drawing written before keeps its own
    WriteAddedLines(r, {"  0", "LAYER"});
    if (r.tableMarkers) WriteAddedLines(r, {"100", "AcDbSymbolTableRecord", "100", "AcDbLayerTableRecord"});
    const std::string colour = std::to_string(layer.colour);
    WriteAddedLines(r, {"  2", layer.name, " 70", "     0", " 62",
                        std::string(colour.size() < 6 ? 6 - colour.size() : 0, ' ') + colour, "  6",
                        r.additions->linetype});
  }
}

// A table's own pairs pass: its name, whether the line type is there already.
void ObserveTablePair(HeaderReading& r, std::string_view line) {
  if (r.code == 0) {
    r.tableNameNext = line == "TABLE";
    return;
  }
  if (r.code == 100) r.tableMarkers = true;
  if (r.code != 2) return;
  if (r.tableNameNext) {
    r.tableNameNext = false;
    r.table = UpperCase(line);
    r.layerTable = r.layerTable || r.table == "LAYER";
    r.linetypeTable = r.linetypeTable || r.table == "LTYPE";
  } else if (r.table == "LTYPE" && UpperCase(line) == r.additions->linetype) {
    r.linetypeNamed = true;
  }
}

// Before the 0 pair whose value is line: the entries a table ends with, or
// the tables a section without them ends with.
void WriteAdditionsBefore(HeaderReading& r, std::string_view line) {
  if (line == "ENDTAB" && r.table == "LAYER") WriteAddedLayers(r);
  if (line == "ENDTAB" && r.table == "LTYPE" && !r.linetypeNamed) {
    WriteAddedLinetype(r);
    r.linetypeNamed = true;
  }
  if (line != "ENDSEC") return;
  if (!r.linetypeTable) {
    WriteAddedLines(r, {"  0", "TABLE", "  2", "LTYPE"});
    if (r.tableMarkers) WriteAddedLines(r, {"100", "AcDbSymbolTable"});
    WriteAddedLines(r, {" 70", "     1"});
    WriteAddedLinetype(r);
    WriteAddedLines(r, {"  0", "ENDTAB"});
    r.linetypeTable = true;
  }
  if (!r.layerTable && !r.additions->layers.empty()) {
    WriteAddedLines(r, {"  0", "TABLE", "  2", "LAYER"});
    if (r.tableMarkers) WriteAddedLines(r, {"100", "AcDbSymbolTable"});
    WriteAddedLines(r, {" 70", "     1"});
    WriteAddedLayers(r);
    WriteAddedLines(r, {"  0", "ENDTAB"});
    r.layerTable = true;
  }
}

}  // namespace

bool CopyHeaderForShapes(const PointProjection& projection, bool named, TextChannel& input, TextChannel& output,
                         long long& lineNumber, bool& binary, DrawingTables& blocks, ExtentsInOutput& extents,
                         const HeaderAdditions* additions) {
  extents = ExtentsInOutput{};
  HeaderReading r;
  r.additions = additions;
  r.extents = &extents;
  r.named = named;
  r.projection = &projection;
  r.input = &input;
  r.output = &output;
  r.lineNumber = &lineNumber;
  r.blocks = &blocks;
  std::vector<char> text(kBlockLineLimit);
  std::string room;
  bool entities = false;
  while (!entities && !AtEndOfFile(input)) {
    std::size_t length = 0;
    const bool whole = ReadLineStart(input, text.data(), text.size(), length);
    ++lineNumber;
    const std::string_view line(text.data(), length);
    if (lineNumber == 1 && line == kBinarySentinel) binary = true;
    entities = whole && line == "ENTITIES";
    if (entities && r.holding) LeaveExtents(r);
    if (additions != nullptr && r.section == Section::Tables) {
      // A 0 pair's code line waits for its value: entries may go before it.
      if (whole && !r.valueNext && GroupCodeOf(line) == 0) {
        r.zeroHeld = true;
        ObserveLine(r, line, whole);
        continue;
      }
      if (whole && r.valueNext) ObserveTablePair(r, line);
      if (r.zeroHeld) {
        r.zeroHeld = false;
        WriteAdditionsBefore(r, line);
        WriteHeaderLine(r, input, r.codeLine, true, room);
      }
    }
    WriteHeaderLine(r, input, line, whole, room);
    ObserveLine(r, line, whole);
  }
  if (r.holding) LeaveExtents(r);
  extents.placed = extents.placed && entities;
  ReckonReferenceCosts(blocks);
  return entities;
}
