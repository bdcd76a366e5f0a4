// The header of a drawing copied for the shapes pass: its lines go out as
// they came, but for the extents of the drawing ($EXTMIN, $EXTMAX), which
// become the bounds of their image; on the way the block definitions and the
// layers' styles are read into the block table, pair by pair.
#include <cmath>
#include <utility>

#include "drawing/shapes.h"

namespace {

// The first line of a binary DXF file.
constexpr std::string_view kBinarySentinel = "AutoCAD Binary DXF";

// The lines from $EXTMIN to the last value of $EXTMAX are held until both
// boxes are read; past this many the variables stay as they are.
constexpr std::size_t kHeldHeaderLines = 4096;

// Coordinates of an extents box beyond this are no drawing's: it stays as it is.
constexpr Real kLargestExtent = 1e12L;

// The distance of the far centre, as the point rule takes it for the depth.
constexpr Real kFarDistance = 1e10L;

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
  long long* lineNumber;
  BlockTable* blocks;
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
  // The block being read, up to its ENDBLK.
  bool inBlock = false;
  bool inHead = false;
  BlockDefinition block{};
};

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// A value line's number, or false for a line that holds none (or one beyond
// any drawing's size), with nothing stopped: the header need not be read.
bool QuietValue(std::string_view line, Real& value) {
  std::size_t start = 0;
  while (start < line.size() && static_cast<unsigned char>(line[start]) <= 32) ++start;
  std::size_t end = start;
  while (end < line.size() && static_cast<unsigned char>(line[end]) > 32) ++end;
  const std::string_view token = line.substr(start, end - start);
  // A long token, or a long exponent, may lie beyond the range of Real, which stops a conversion.
  if (token.empty() || token.size() > 40) return false;
  const std::size_t e = token.find_first_of("eE");
  if (e != std::string_view::npos && token.size() - e > 4) return false;
  return ConvertNumberToken(token, NumberConversion::Automatic, value);
}

// The blank-padded integer of a value line, or false.
bool QuietInteger(std::string_view line, long long& value) {
  Real v;
  if (!QuietValue(line, v) || !(std::fabs(v) < 1e15L)) return false;
  value = static_cast<long long>(v);
  return true;
}

std::size_t HeapBytes(const std::string& text) {
  // Short texts lie inside the string itself.
  return text.capacity() > 15 ? text.capacity() + 1 : 0;
}

// --- Writing and holding ---

void WriteHeldLines(HeaderReading& r) {
  for (const std::string& line : r.held) {
    WriteText(*r.output, line);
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

// Both corners read: the held values become the bounds of the image.
void RewriteExtents(HeaderReading& r) {
  const BoxCorner& lo = r.corners[0];
  const BoxCorner& hi = r.corners[1];
  Point3 imageLo, imageHi;
  if (EntitiesLineFollows(*r.input) && ImageOfBox(*r.projection, Point3{lo.value[0], lo.value[1], lo.value[2]},
                 Point3{hi.value[0], hi.value[1], hi.value[2]}, imageLo, imageHi)) {
    const Real values[2][3] = {{imageLo.x, imageLo.y, imageLo.z}, {imageHi.x, imageHi.y, imageHi.z}};
    char text[kFixedTextCapacity];
    for (int c = 0; c < 2; ++c) {
      for (int k = 0; k < 3; ++k) {
        r.held[r.corners[c].heldLine[k]].assign(text, FormatFixed(values[c][k], 7, 6, text));
      }
    }
  }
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
  BlockTable& table = *r.blocks;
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
  if (!r.inLayer) return;
  r.inLayer = false;
  if (!r.layerName.empty()) r.blocks->layers[UpperCase(r.layerName)] = r.layer;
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
      r.layer = LayerStyle{7, {}, {}};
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
      if (!r.inLayer) return;
      if (r.code == 2) r.layerName.assign(value);
      if (r.code == 62) {
        long long colour;
        if (QuietInteger(value, colour)) r.layer.colour = colour < 0 ? -colour : colour;
      }
      if (r.code == 420) r.layer.trueColour.assign(value);
      if (r.code == 6) r.layer.linetype.assign(value);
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

}  // namespace

bool ImageOfBox(const PointProjection& projection, const Point3& least, const Point3& greatest, Point3& imageLeast,
                Point3& imageGreatest) {
  const Real lo[3] = {least.x, least.y, least.z};
  const Real hi[3] = {greatest.x, greatest.y, greatest.z};
  bool point = true;
  for (int k = 0; k < 3; ++k) {
    if (!(std::fabs(lo[k]) <= kLargestExtent) || !(std::fabs(hi[k]) <= kLargestExtent) || !(lo[k] <= hi[k])) {
      return false;
    }
    point = point && lo[k] == hi[k];
  }
  if (point) return false;  // what writers put when they did not measure the drawing

  // The central projection carries the box onto the hull of its corners'
  // images while the whole box lies on one side of the plane through the far
  // centre parallel to the construction plane.
  const Point3& f = projection.farCentre;
  const Plane& plane = projection.constructionPlane;
  Real x[2] = {INFINITY, -INFINITY}, y[2] = {INFINITY, -INFINITY};
  Real farthest = 0.0L;
  int side = 0;
  for (int corner = 0; corner < 8; ++corner) {
    const Point3 p{(corner & 1) ? hi[0] : lo[0], (corner & 2) ? hi[1] : lo[1], (corner & 4) ? hi[2] : lo[2]};
    const Point3 toCentre{f.x - p.x, f.y - p.y, f.z - p.z};
    const Real g = plane.a * toCentre.x + plane.b * toCentre.y + plane.c * toCentre.z;
    const Real distance = std::sqrt(toCentre.x * toCentre.x + toCentre.y * toCentre.y + toCentre.z * toCentre.z);
    if (!(std::fabs(g) > 1e-7L * distance)) return false;
    const int s = g > 0.0L ? 1 : -1;
    if (side != 0 && s != side) return false;
    side = s;
    farthest = std::fmax(farthest, distance);
    Real px, py, depth;
    ProjectDrawingPoint(projection, p, true, px, py, depth);
    x[0] = std::fmin(x[0], px);
    x[1] = std::fmax(x[1], px);
    y[0] = std::fmin(y[0], py);
    y[1] = std::fmax(y[1], py);
  }
  // The depth, |distance from the far centre - 1e10|: the distance runs from
  // that of the box's nearest point to that of its farthest corner.
  const Real c[3] = {f.x, f.y, f.z};
  Real nearest = 0.0L;
  for (int k = 0; k < 3; ++k) {
    const Real d = c[k] < lo[k] ? lo[k] - c[k] : c[k] > hi[k] ? c[k] - hi[k] : 0.0L;
    nearest += d * d;
  }
  nearest = std::sqrt(nearest);
  const Real depthA = std::fabs(nearest - kFarDistance), depthB = std::fabs(farthest - kFarDistance);
  Real depth[2] = {std::fmin(depthA, depthB), std::fmax(depthA, depthB)};
  if (nearest <= kFarDistance && kFarDistance <= farthest) depth[0] = 0.0L;

  // Widened by a unit of the sixth decimal each side, for the rounding of the
  // written values, and by the gap between the central projection and the
  // linear images of curves and texts: about their size times their distance
  // from the origin, over 1e10, taken here for the whole box.
  const Real size = std::hypot(x[1] - x[0], y[1] - y[0]) + (depth[1] - depth[0]);
  const Real reach = std::fmax(std::hypot(std::hypot(lo[0], lo[1]), lo[2]), std::hypot(std::hypot(hi[0], hi[1]), hi[2]));
  const Real margin = 1e-6L + size * reach / kFarDistance;
  imageLeast = Point3{x[0] - margin, y[0] - margin, std::fmax(0.0L, depth[0] - margin)};
  imageGreatest = Point3{x[1] + margin, y[1] + margin, depth[1] + margin};
  return true;
}

bool CopyHeaderForShapes(const PointProjection& projection, TextChannel& input, TextChannel& output,
                         long long& lineNumber, bool& binary, BlockTable& blocks) {
  HeaderReading r;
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
    WriteHeaderLine(r, input, line, whole, room);
    ObserveLine(r, line, whole);
  }
  if (r.holding) LeaveExtents(r);
  return entities;
}
