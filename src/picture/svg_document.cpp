// The SVG document: numbers, the layer groups and their elements, and the
// fields that wait for the extents.
#include <algorithm>
#include <cmath>

#include "picture/svg.h"

namespace {

// The palette readers draw ACI colours with, 0 to 255 (ezdxf's DXF_DEFAULT_COLORS).
constexpr std::uint32_t kAciPalette[256] = {
    0x000000, 0xFF0000, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x0000FF, 0xFF00FF, 0xFFFFFF, 0x808080, 0xC0C0C0, 0xFF0000,
    0xFF7F7F, 0xA50000, 0xA55252, 0x7F0000, 0x7F3F3F, 0x4C0000, 0x4C2626, 0x260000, 0x261313, 0xFF3F00, 0xFF9F7F,
    0xA52900, 0xA56752, 0x7F1F00, 0x7F4F3F, 0x4C1300, 0x4C2F26, 0x260900, 0x261713, 0xFF7F00, 0xFFBF7F, 0xA55200,
    0xA57C52, 0x7F3F00, 0x7F5F3F, 0x4C2600, 0x4C3926, 0x261300, 0x261C13, 0xFFBF00, 0xFFDF7F, 0xA57C00, 0xA59152,
    0x7F5F00, 0x7F6F3F, 0x4C3900, 0x4C4226, 0x261C00, 0x262113, 0xFFFF00, 0xFFFF7F, 0xA5A500, 0xA5A552, 0x7F7F00,
    0x7F7F3F, 0x4C4C00, 0x4C4C26, 0x262600, 0x262613, 0xBFFF00, 0xDFFF7F, 0x7CA500, 0x91A552, 0x5F7F00, 0x6F7F3F,
    0x394C00, 0x424C26, 0x1C2600, 0x212613, 0x7FFF00, 0xBFFF7F, 0x52A500, 0x7CA552, 0x3F7F00, 0x5F7F3F, 0x264C00,
    0x394C26, 0x132600, 0x1C2613, 0x3FFF00, 0x9FFF7F, 0x29A500, 0x67A552, 0x1F7F00, 0x4F7F3F, 0x134C00, 0x2F4C26,
    0x092600, 0x172613, 0x00FF00, 0x7FFF7F, 0x00A500, 0x52A552, 0x007F00, 0x3F7F3F, 0x004C00, 0x264C26, 0x002600,
    0x132613, 0x00FF3F, 0x7FFF9F, 0x00A529, 0x52A567, 0x007F1F, 0x3F7F4F, 0x004C13, 0x264C2F, 0x002609, 0x135817,
    0x00FF7F, 0x7FFFBF, 0x00A552, 0x52A57C, 0x007F3F, 0x3F7F5F, 0x004C26, 0x264C39, 0x002613, 0x13581C, 0x00FFBF,
    0x7FFFDF, 0x00A57C, 0x52A591, 0x007F5F, 0x3F7F6F, 0x004C39, 0x264C42, 0x00261C, 0x135858, 0x00FFFF, 0x7FFFFF,
    0x00A5A5, 0x52A5A5, 0x007F7F, 0x3F7F7F, 0x004C4C, 0x264C4C, 0x002626, 0x135858, 0x00BFFF, 0x7FDFFF, 0x007CA5,
    0x5291A5, 0x005F7F, 0x3F6F7F, 0x00394C, 0x26427E, 0x001C26, 0x135858, 0x007FFF, 0x7FBFFF, 0x0052A5, 0x527CA5,
    0x003F7F, 0x3F5F7F, 0x00264C, 0x26397E, 0x001326, 0x131C58, 0x003FFF, 0x7F9FFF, 0x0029A5, 0x5267A5, 0x001F7F,
    0x3F4F7F, 0x00134C, 0x262F7E, 0x000926, 0x131758, 0x0000FF, 0x7F7FFF, 0x0000A5, 0x5252A5, 0x00007F, 0x3F3F7F,
    0x00004C, 0x26267E, 0x000026, 0x131358, 0x3F00FF, 0x9F7FFF, 0x2900A5, 0x6752A5, 0x1F007F, 0x4F3F7F, 0x13004C,
    0x2F267E, 0x090026, 0x171358, 0x7F00FF, 0xBF7FFF, 0x5200A5, 0x7C52A5, 0x3F007F, 0x5F3F7F, 0x26004C, 0x39267E,
    0x130026, 0x1C1358, 0xBF00FF, 0xDF7FFF, 0x7C00A5, 0x9152A5, 0x5F007F, 0x6F3F7F, 0x39004C, 0x42264C, 0x1C0026,
    0x581358, 0xFF00FF, 0xFF7FFF, 0xA500A5, 0xA552A5, 0x7F007F, 0x7F3F7F, 0x4C004C, 0x4C264C, 0x260026, 0x581358,
    0xFF00BF, 0xFF7FDF, 0xA5007C, 0xA55291, 0x7F005F, 0x7F3F6F, 0x4C0039, 0x4C2642, 0x26001C, 0x581358, 0xFF007F,
    0xFF7FBF, 0xA50052, 0xA5527C, 0x7F003F, 0x7F3F5F, 0x4C0026, 0x4C2639, 0x260013, 0x58131C, 0xFF003F, 0xFF7F9F,
    0xA50029, 0xA55267, 0x7F001F, 0x7F3F4F, 0x4C0013, 0x4C262F, 0x260009, 0x581317, 0x000000, 0x656565, 0x666666,
    0x999999, 0xCCCCCC, 0xFFFFFF,
};

// The font size that gives a cap height of one unit: DejaVu Sans, the
// renderers' sans-serif, has capitals 0.729 of its size high.
constexpr std::string_view kFontSize = "1.372";
// This repeats kFontSize as a number: elements are written with the text, LineAdvance measures
// with the value, so the two must change together. 1.372 times 0.729 gives a cap height of about
// 1.
constexpr Real kFontSizeValue = 1.372L;
// The advances of DejaVu Sans for the characters 32 to 126, in 2048ths of
// its size: each line is given its length (textLength), so that every
// renderer, whatever its font, fills the same stretch of the sheet, and a
// line centred or aligned to its end is placed from its start (renderers
// place an anchored line wrongly in a frame scaled unevenly).
constexpr int kAdvances[95] = {
    651,  821,  942,  1716, 1303, 1946, 1597, 563,  799,  799,  1024, 1716, 651,  739,  651,  690,  1303, 1303, 1303,
    1303, 1303, 1303, 1303, 1303, 1303, 1303, 690,  690,  1716, 1716, 1716, 1087, 2048, 1401, 1405, 1430, 1577, 1294,
    1178, 1587, 1540, 604,  604,  1343, 1141, 1767, 1532, 1612, 1235, 1612, 1423, 1300, 1251, 1499, 1401, 2025, 1403,
    1251, 1403, 799,  690,  799,  1716, 1024, 1024, 1255, 1300, 1126, 1300, 1260, 721,  1300, 1298, 569,  569,  1186,
    569,  1995, 1298, 1253, 1300, 1300, 842,  1067, 803,  1298, 1212, 1675, 1212, 1212, 1075, 1303, 690,  1303, 1716,
};
// The advance of any other character: the mean of those.
constexpr int kOtherAdvance = 1223;
// Below the baseline, in cap heights, for the extents.
constexpr Real kDescent = 0.333L;

// The view around the extents, and the strokes, by the view's larger side.
constexpr Real kMargin = 0.02L;
// These four are fractions of the view's larger side, margins included, so strokes and dashes look
// the same whatever the drawing's size. For a side of 1000 units the stroke is 1.2 wide, a dash 8,
// a gap 5 and a dot's radius 2.5.
constexpr Real kStrokeWidth = 0.0012L;
constexpr Real kDash = 0.008L;
constexpr Real kGap = 0.005L;
constexpr Real kDotRadius = 0.0025L;
// The picture's larger side in pixels, for a viewer that asks.
constexpr Real kPixels = 1000.0L;

// Takes four bits at a time from bit 23 down, so 0xA52900 gives "#a52900"; bits above the lowest
// 24 are ignored.
void AppendHex(std::string& out, std::uint32_t rgb) {
  constexpr char kDigits[] = "0123456789abcdef";
  out += '#';
  for (int shift = 20; shift >= 0; shift -= 4) out += kDigits[(rgb >> shift) & 0xF];
}

// The offset is taken before the blanks are written, so that the field stands at the first of
// them.
PictureField ReserveField(TextChannel& output, std::size_t width) {
  const PictureField field{WriteOffset(output), width};
  WriteText(output, std::string(width, ' '));
  return field;
}

// Text longer than its field is dropped whole, as writing it would run over the markup that
// follows the blanks; shorter text is padded to the field's exact width.
void FillField(TextChannel& output, const PictureField& field, std::string text) {
  if (text.size() > field.width) return;  // no number of a drawing is that long
  text.resize(field.width, ' ');
  WriteFileBytesAt(output, field.offset, text.data(), text.size());
}

void Append(std::string& out, std::string_view text) { out.append(text.data(), text.size()); }

// The length of a line of character data in the text's own units: an entity
// (&amp;) one character, a character of UTF-8 one of its lead bytes.
Real LineAdvance(std::string_view line) {
  // The advances are added up as integers and scaled once at the end, so a long line gathers no
  // rounding error.
  long long units = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    // The line must already be escaped: an ampersand is taken as the start of an entity, and one
    // that is none of the three named here is measured as a double quote.
    if (c == '&') {
      const std::size_t end = line.find(';', i);
      const std::string_view entity = line.substr(i, end == std::string_view::npos ? 1 : end - i + 1);
      units += entity == "&amp;" ? kAdvances['&' - 32] : entity == "&lt;" ? kAdvances['<' - 32]
               : entity == "&gt;" ? kAdvances['>' - 32] : kAdvances['"' - 32];
      // Leaves i on the semicolon; the loop's own step then moves past it, so the letters of the
      // entity are not measured as well.
      if (end != std::string_view::npos) i = end;
    } else if (c >= 32 && c < 127) {
      units += kAdvances[c - 32];
    } else if ((c & 0xC0) != 0x80) {
      // Continuation bytes (10xxxxxx) add nothing, so a two-byte letter such as an accented e
      // counts 1223 once.
      units += kOtherAdvance;
    }
  }
  // From 2048ths of the font size to cap heights: a lone "A" is 1401 / 2048 * 1.372, about 0.939.
  return static_cast<Real>(units) / 2048.0L * kFontSizeValue;
}

// The colour and line attributes of an element.
void AppendLook(std::string& out, const ElementLook& look) {
  // Without a colour here the element inherits the color of its layer's group, which currentColor
  // then resolves to. In the same way ByLayer writes no class, while "solid" is needed to undo the
  // dashes of a dashed group.
  if (!look.colour.empty()) {
    Append(out, " color=\"");
    Append(out, look.colour);
    out += '"';
  }
  if (look.line == ElementLook::Line::Dashed) Append(out, " class=\"dashed\"");
  if (look.line == ElementLook::Line::Solid) Append(out, " class=\"solid\"");
}

// The body and the running total grow together, so the limit can be tested without adding up all
// layers. The index is not checked: it must come from PictureLayerOf.
void Hold(SvgDocument& document, std::size_t layer, const std::string& element) {
  document.layers[layer].body += element;
  document.held += element.size();
}

// Elements of a layer that is off or frozen are still written, but the callers ask this first so
// that they don't widen the view.
bool Shown(const SvgDocument& document, std::size_t layer) { return document.layers[layer].shown; }

// The held elements, a group per layer that holds any, in the order the layers were met.
void WriteHeldLayers(SvgDocument& document) {
  TextChannel& out = *document.output;
  for (PictureLayer& layer : document.layers) {
    // After an earlier stretch has been written out, a layer that has received nothing since gets
    // no empty group.
    if (layer.body.empty()) continue;
    WriteText(out, "<g inkscape:groupmode=\"layer\" inkscape:label=\"");
    // A layer's name comes from the drawing and goes into an attribute, so it has to be escaped;
    // the colour is "#rrggbb" and needs no escaping.
    WriteText(out, XmlText(layer.name));
    WriteText(out, "\" color=\"");
    WriteText(out, layer.colour);
    WriteText(out, "\"");
    if (layer.dashed) WriteText(out, " class=\"dashed\"");
    if (!layer.shown) WriteText(out, " display=\"none\"");
    WriteText(out, ">");
    EndLine(out);
    WriteText(out, layer.body);
    WriteText(out, "</g>");
    EndLine(out);
    // Swapping with an empty string gives the memory back, which clear() need not do. The layer
    // itself stays in the vector, so the indices already handed out remain valid.
    std::string().swap(layer.body);
  }
  document.held = 0;
}

// The test comes after the element is added, so an element is never split between two groups; the
// held text may pass the limit by the size of the last one.
void HoldAndWriteWhenFull(SvgDocument& document, std::size_t layer, const std::string& element) {
  Hold(document, layer, element);
  if (document.held >= document.limit) WriteHeldLayers(document);
}

// The parameters s of the line p + s d inside the box, from sLeast to sGreatest; false when it misses it.
bool ClipLine(const Real least[2], const Real greatest[2], const Real p[2], const Real d[2], bool ray, Real& sLeast,
              Real& sGreatest) {
  // Starts from the whole line, or from s = 0 for a ray, and narrows the range by each axis in
  // turn. With a box from 0 to 10 on both axes, p = (-5, 5) and d = (1, 0) give s from 5 to 15;
  // for a ray with d = (-1, 0) the x axis allows only -15 to -5, which lies behind its start, so
  // it misses.
  sLeast = ray ? 0.0L : -kLargestPictureValue;
  sGreatest = kLargestPictureValue;
  for (int i = 0; i < 2; ++i) {
    // A line parallel to this axis's sides can't be divided by d: it either lies outside for its
    // whole length or is not limited by this axis.
    if (d[i] == 0.0L) {
      if (p[i] < least[i] || p[i] > greatest[i]) return false;
      continue;
    }
    Real a = (least[i] - p[i]) / d[i];
    Real b = (greatest[i] - p[i]) / d[i];
    // A negative direction meets the greater side first, so the two parameters change places.
    if (a > b) std::swap(a, b);
    sLeast = std::max(sLeast, a);
    sGreatest = std::min(sGreatest, b);
  }
  // A line that only touches a corner has a range of no length and counts as a miss.
  return sLeast < sGreatest;
}

}  // namespace

void AppendNumber(std::string& out, Real value, int decimals) {
  char text[kFixedTextCapacity];
  std::size_t length = FormatFixedQuickly(value, 0, decimals, text);
  std::string_view number(text, length);
  // Zeros may be cut only behind a decimal point and only in plain fixed-point text: "100" would
  // otherwise become "1", and an exponent would lose its last digits. The point also stops the
  // loop below.
  if (number.find_first_of("EeIN") == std::string_view::npos && number.find('.') != std::string_view::npos) {
    while (number.back() == '0') number.remove_suffix(1);
    if (number.back() == '.') number.remove_suffix(1);
  }
  // A small negative value rounds to this: -0.0000001 with 6 decimals is "-0.000000", which is cut
  // to "-0".
  if (number == "-0") number = "0";
  Append(out, number);
}

// The first point sets both corners. Taking the minimum with the zeros of a fresh box would pull
// the origin into the extents.
void AddToBox(PictureBox& box, Real x, Real y) {
  if (!box.any) {
    box.least[0] = box.greatest[0] = x;
    box.least[1] = box.greatest[1] = y;
    box.any = true;
    return;
  }
  box.least[0] = std::min(box.least[0], x);
  box.least[1] = std::min(box.least[1], y);
  box.greatest[0] = std::max(box.greatest[0], x);
  box.greatest[1] = std::max(box.greatest[1], y);
}

void AddBoxToBox(PictureBox& box, const PictureBox& other) {
  // An empty box still holds corner values, which must not be taken for points.
  if (!other.any) return;
  AddToBox(box, other.least[0], other.least[1]);
  AddToBox(box, other.greatest[0], other.greatest[1]);
}

std::string AciColour(long long aci) {
  std::string colour;
  // The range is tested before the palette is indexed; 0, 256 and any other number outside 1 to
  // 255 come out black, as 7 does.
  AppendHex(colour, aci >= 1 && aci <= 255 && aci != 7 ? kAciPalette[aci] : 0x000000);
  return colour;
}

std::string TrueColour(long long rgb) {
  std::string colour;
  AppendHex(colour, static_cast<std::uint32_t>(rgb) & 0xFFFFFF);
  return colour;
}

// The channel is kept by pointer and must outlive the document. Each reserved field lies where
// blanks are harmless, between a tag's attributes or inside the style's value, so the markup
// around it is complete before EndSvgDocument fills it.
void BeginSvgDocument(TextChannel& output, SvgDocument& document) {
  document.output = &output;
  WriteText(output, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  EndLine(output);
  WriteText(output,
            "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
            "xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" version=\"1.1\"");
  document.view = ReserveField(output, 260);
  WriteText(output, ">");
  EndLine(output);
  WriteText(output, "<style>.dashed{stroke-dasharray:");
  document.dash = ReserveField(output, 60);
  WriteText(output, "}.solid{stroke-dasharray:none}</style>");
  EndLine(output);
  WriteText(output, "<defs><circle id=\"dot\"");
  document.dot = ReserveField(output, 40);
  WriteText(output, " fill=\"currentColor\" stroke=\"none\"/></defs>");
  EndLine(output);
  WriteText(output, "<rect");
  document.background = ReserveField(output, 260);
  WriteText(output, " fill=\"#ffffff\"/>");
  EndLine(output);
  WriteText(output,
            "<g fill=\"none\" stroke=\"currentColor\" stroke-linecap=\"round\" stroke-linejoin=\"round\" "
            "font-family=\"sans-serif\"");
  // The group opened here stays open for the whole document: the layer groups are written inside
  // it and inherit its stroke settings, and EndSvgDocument closes it.
  document.stroke = ReserveField(output, 40);
  WriteText(output, ">");
  EndLine(output);
}

// Names are matched trimmed and in upper case, so "walls" and "WALLS " share one group, labelled
// with the spelling met first. The layer table is consulted only when the group is made, so it
// must be filled before the first element asks for its layer. An empty name means layer 0.
std::size_t PictureLayerOf(SvgDocument& document, std::string_view name) {
  std::string key = UpperCase(Trimmed(name));
  if (key.empty()) key = "0";
  const auto found = document.layerIndex.find(key);
  if (found != document.layerIndex.end()) return found->second;
  PictureLayer layer;
  layer.name.assign(Trimmed(name));
  if (layer.name.empty()) layer.name = "0";
  layer.colour = AciColour(7);
  layer.shown = true;
  std::string linetype;
  const auto entry = document.layerTable.find(key);
  if (entry != document.layerTable.end()) {
    layer.colour = entry->second.colour;
    layer.shown = entry->second.shown;
    linetype = UpperCase(entry->second.linetype);
  }
  // The first test matches only at the start of the name; the second finds HIDDEN anywhere in the
  // line type, so "HIDDEN2" is dashed too.
  layer.dashed = key.rfind("NASCOSTE_", 0) == 0 || linetype.find("HIDDEN") != std::string::npos;
  document.layers.push_back(std::move(layer));
  document.layerIndex.emplace(std::move(key), document.layers.size() - 1);
  // An index is returned rather than a reference, as the vector may move its layers when it grows.
  return document.layers.size() - 1;
}

void AddPathElement(SvgDocument& document, std::size_t layer, const ElementLook& look, const PicturePath& path,
                    Paint paint, Real opacity) {
  if (path.d.empty()) return;
  std::string element = "<path d=\"";
  element += path.d;
  element += '"';
  AppendLook(element, look);
  if (paint != Paint::Line) {
    Append(element, " fill=\"currentColor\" fill-rule=\"evenodd\"");
    if (opacity < 1.0L) {
      Append(element, " fill-opacity=\"");
      AppendNumber(element, opacity, 3);
      element += '"';
    }
  }
  // The enclosing group strokes everything by default, so a path that is only filled has to turn
  // the stroke off itself.
  if (paint == Paint::Fill) Append(element, " stroke=\"none\"");
  Append(element, "/>\r\n");
  if (Shown(document, layer)) AddBoxToBox(document.box, path.box);
  HoldAndWriteWhenFull(document, layer, element);
}

// Only the centre counts towards the extents: the radius itself depends on them and is written at
// the end, into the one circle that all these elements refer to.
void AddDotElement(SvgDocument& document, std::size_t layer, const ElementLook& look, Real x, Real y) {
  std::string element = "<use xlink:href=\"#dot\" x=\"";
  AppendNumber(element, x);
  Append(element, "\" y=\"");
  AppendNumber(element, y);
  element += '"';
  AppendLook(element, look);
  Append(element, "/>\r\n");
  if (Shown(document, layer)) AddToBox(document.box, x, y);
  HoldAndWriteWhenFull(document, layer, element);
}

void AddTextElement(SvgDocument& document, std::size_t layer, const ElementLook& look, const PictureText& text) {
  if (text.lines.empty()) return;
  std::string element = "<text xml:space=\"preserve\" transform=\"matrix(";
  for (int i = 0; i < 6; ++i) {
    if (i > 0) element += ' ';
    // The first four entries multiply the text's coordinates, so their rounding error grows along
    // a line; they get nine decimals, the offsets six.
    AppendNumber(element, text.matrix[i], i < 4 ? 9 : 6);
  }
  Append(element, ")\" font-size=\"");
  Append(element, kFontSize);
  element += '"';
  AppendLook(element, look);
  Append(element, " fill=\"currentColor\" stroke=\"none\">");
  PictureBox box{};  // the lines' box in the text's own coordinates
  for (std::size_t i = 0; i < text.lines.size(); ++i) {
    const Real length = text.length > 0.0L ? text.length : LineAdvance(text.lines[i]);
    // The start is worked out here instead of using text-anchor: a line of length 4 begins at 0,
    // -2 or -4.
    const Real x = text.anchor == PictureText::Anchor::Start ? 0.0L
                   : text.anchor == PictureText::Anchor::Middle ? -0.5L * length
                                                                 : -length;
    const Real y = text.firstBaseline + static_cast<Real>(i) * text.spacing;
    Append(element, "<tspan x=\"");
    AppendNumber(element, x);
    Append(element, "\" y=\"");
    AppendNumber(element, y);
    element += '"';
    // An empty line keeps its tspan and its place in the spacing, but has no length to fit and
    // adds nothing to the extents.
    if (length > 0.0L) {
      Append(element, " textLength=\"");
      AppendNumber(element, length);
      Append(element, "\" lengthAdjust=\"spacingAndGlyphs\"");
      // With y running down, the top of the capitals is one unit less than the baseline and the
      // descent lies at greater y.
      AddToBox(box, x, y - 1.0L);
      AddToBox(box, x + length, y + kDescent);
    }
    element += '>';
    element += text.lines[i];
    Append(element, "</tspan>");
  }
  Append(element, "</text>\r\n");
  if (Shown(document, layer) && box.any) {
    const Real* m = text.matrix;
    // The matrix may turn or slant the text, so all four corners are mapped; two opposite ones
    // would not bound the result.
    for (const Real x : {box.least[0], box.greatest[0]}) {
      for (const Real y : {box.least[1], box.greatest[1]}) {
        AddToBox(document.box, m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]);
      }
    }
  }
  HoldAndWriteWhenFull(document, layer, element);
}

// Clipping needs the final extents, so the line waits in the document until EndSvgDocument.
void AddInfiniteLine(SvgDocument& document, const InfiniteLine& line) { document.infinite.push_back(line); }

void EndSvgDocument(SvgDocument& document) {
  TextChannel& out = *document.output;
  // The view: the extents of the shown layers with a margin; a drawing of
  // one point, or of none, gets a view of unit size around it.
  Real least[2] = {0.0L, 0.0L}, size[2] = {1.0L, 1.0L};
  if (document.box.any) {
    for (int i = 0; i < 2; ++i) {
      least[i] = document.box.least[i];
      size[i] = document.box.greatest[i] - document.box.least[i];
    }
  }
  Real larger = std::max(size[0], size[1]);
  // A lone point has no size to take a fraction of, so 1 stands in: each side of its view becomes
  // 0.02, and 0.06 with the margins.
  if (!(larger > 0.0L)) larger = 1.0L;
  const Real margin = kMargin * larger;
  for (int i = 0; i < 2; ++i) {
    if (!(size[i] > kMargin * larger)) {  // a line along an axis, or a point: some room across
      least[i] -= 0.5L * (kMargin * larger - size[i]);
      size[i] = kMargin * larger;
    }
    least[i] -= margin;
    size[i] += 2.0L * margin;
  }
  const Real greatest[2] = {least[0] + size[0], least[1] + size[1]};
  const Real side = std::max(size[0], size[1]);

  // The view is settled before these lines are added, and they must be added before the last held
  // layers are written out, or they would be missing from the file.
  for (const InfiniteLine& line : document.infinite) {
    const Real p[2] = {line.x, line.y};
    const Real d[2] = {line.dx, line.dy};
    Real s0, s1;
    if (!ClipLine(least, greatest, p, d, line.ray, s0, s1)) continue;
    PicturePath path;
    MoveTo(path, p[0] + s0 * d[0], p[1] + s0 * d[1]);
    LineTo(path, p[0] + s1 * d[0], p[1] + s1 * d[1]);
    path.box.any = false;  // a line without end has no extents
    AddPathElement(document, line.layer, line.look, path);
  }
  WriteHeldLayers(document);
  WriteText(out, "</g>");
  EndLine(out);
  WriteText(out, "</svg>");
  EndLine(out);

  // The fields can be written over only in a regular file; in any other output they stay blank.
  if (!WritesRegularFile(out)) return;
  std::string view = " viewBox=\"";
  AppendNumber(view, least[0]);
  view += ' ';
  AppendNumber(view, least[1]);
  view += ' ';
  AppendNumber(view, size[0]);
  view += ' ';
  AppendNumber(view, size[1]);
  Append(view, "\" width=\"");
  // The larger side gets 1000 pixels and the other keeps the proportion: a view of 104 by 6
  // becomes 1000 by 57.7.
  AppendNumber(view, kPixels * size[0] / side, 1);
  Append(view, "\" height=\"");
  AppendNumber(view, kPixels * size[1] / side, 1);
  view += '"';
  FillField(out, document.view, view);

  // The white sheet covers exactly the view box, margins included.
  std::string background = " x=\"";
  AppendNumber(background, least[0]);
  Append(background, "\" y=\"");
  AppendNumber(background, least[1]);
  Append(background, "\" width=\"");
  AppendNumber(background, size[0]);
  Append(background, "\" height=\"");
  AppendNumber(background, size[1]);
  background += '"';
  FillField(out, document.background, background);

  std::string stroke = " stroke-width=\"";
  // Nine decimals, because these lengths are small fractions of the view: for a side of 0.0001 the
  // stroke is 0.00000012, which six decimals would write as 0.
  AppendNumber(stroke, kStrokeWidth * side, 9);
  stroke += '"';
  FillField(out, document.stroke, stroke);

  // This goes into the style rule as a bare value, the dash and then the gap, so it has no
  // attribute name or quotes.
  std::string dash;
  AppendNumber(dash, kDash * side, 9);
  dash += ' ';
  AppendNumber(dash, kGap * side, 9);
  FillField(out, document.dash, dash);

  std::string dot = " r=\"";
  AppendNumber(dot, kDotRadius * side, 9);
  dot += '"';
  FillField(out, document.dot, dot);
}
