// The characters of texts: DXF's special codes and MTEXT's formatting, as
// XML character data in UTF-8.
#include <cstdint>

#include "picture/svg.h"

namespace {

// Windows-1252's characters for the bytes 0x80 to 0x9F; 0: none.
constexpr char32_t kWindows1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The length of the UTF-8 sequence at text[i] and its character; 0 when the bytes there are none.
std::size_t Utf8At(std::string_view text, std::size_t i, char32_t& c) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  std::size_t length;
  char32_t least;
  if (b0 < 0x80) {
    c = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    length = 2, least = 0x80, c = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, least = 0x800, c = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, least = 0x10000, c = b0 & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return length;
}

std::u32string Decode(std::string_view text) {
  std::u32string decoded;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c;
    const std::size_t length = Utf8At(text, i, c);
    if (length > 0) {
      decoded += c;
      i += length;
      continue;
    }
    const unsigned char b = static_cast<unsigned char>(text[i++]);
    const char32_t mapped = b >= 0x80 && b < 0xA0 ? kWindows1252[b - 0x80] : b;
    if (mapped != 0) decoded += mapped;
  }
  return decoded;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string EncodeXml(std::u32string_view text) {
  std::string out;
  for (const char32_t c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\t': out += ' '; break;
      default:
        // XML holds no control character; DEL and the C1 controls are none of a text's.
        if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xFFFE || c == 0xFFFF) break;
        AppendUtf8(out, c);
    }
  }
  return out;
}

int HexDigit(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// \U+XXXX at text[i]: its character and the length of the code, or 0.
std::size_t UnicodeCodeAt(std::u32string_view text, std::size_t i, char32_t& c) {
  if (i + 7 > text.size() || text[i] != '\\' || (text[i + 1] != 'U' && text[i + 1] != 'u') || text[i + 2] != '+') {
    return 0;
  }
  c = 0;
  for (std::size_t k = 3; k < 7; ++k) {
    const int digit = HexDigit(text[i + k]);
    if (digit < 0) return 0;
    c = c * 16 + static_cast<char32_t>(digit);
  }
  return c >= 0x20 ? 7 : 0;
}

// %%c, %%d, %%p, %%%, %%nnn and the toggles %%u, %%o, %%k (left out), and \U+XXXX.
std::u32string ApplySpecialCodes(std::u32string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c;
    if (const std::size_t length = UnicodeCodeAt(text, i, c)) {
      out += c;
      i += length;
      continue;
    }
    if (text[i] == '%' && i + 2 < text.size() && text[i + 1] == '%') {
      const char32_t code = text[i + 2];
      const char32_t lower = code >= 'A' && code <= 'Z' ? code + 32 : code;
      if (lower == 'c' || lower == 'd' || lower == 'p' || code == '%') {
        out += lower == 'c' ? U'\u2300' : lower == 'd' ? U'\u00B0' : lower == 'p' ? U'\u00B1' : U'%';
        i += 3;
        continue;
      }
      if (lower == 'u' || lower == 'o' || lower == 'k') {
        i += 3;
        continue;
      }
      if (i + 4 < text.size() && code >= '0' && code <= '9' && text[i + 3] >= '0' && text[i + 3] <= '9' &&
          text[i + 4] >= '0' && text[i + 4] <= '9') {
        out += (code - '0') * 100 + (text[i + 3] - '0') * 10 + (text[i + 4] - '0');
        i += 5;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

bool IsOneOf(char32_t c, std::u32string_view set) { return set.find(c) != std::u32string_view::npos; }

}  // namespace

std::string XmlText(std::string_view text) { return EncodeXml(Decode(text)); }

std::string TextCharacters(std::string_view text) { return EncodeXml(ApplySpecialCodes(Decode(text))); }

std::vector<std::string> MtextLines(std::string_view text) {
  const std::u32string s = ApplySpecialCodes(Decode(text));
  std::vector<std::string> lines;
  std::u32string line;
  const auto endLine = [&] {
    lines.push_back(EncodeXml(line));
    line.clear();
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char32_t c = s[i];
    if (c == '{' || c == '}') continue;
    if (c == '^' && i + 1 < s.size()) {  // caret notation of a control character
      const char32_t next = s[++i];
      if (next == 'J' || next == 'M') endLine();
      else if (next == 'I' || next == ' ') line += ' ';
      continue;
    }
    if (c != '\\' || i + 1 == s.size()) {
      line += c;
      continue;
    }
    const char32_t code = s[++i];
    if (code == 'P') {
      endLine();
    } else if (code == '~') {
      line += ' ';
    } else if (code == '\\' || code == '{' || code == '}') {
      line += code;
    } else if (code == 'S') {  // a stack: a^b, a/b or a#b up to ';', written a/b
      for (++i; i < s.size() && s[i] != ';'; ++i) line += IsOneOf(s[i], U"^#") ? U'/' : s[i];
    } else if (IsOneOf(code, U"fFHWQTACcp")) {  // a code with a value up to ';'
      while (i + 1 < s.size() && s[i + 1] != ';') ++i;
      ++i;
    }
    // \L, \l, \O, \o, \K, \k, \N and the unknown ones: nothing to draw.
  }
  endLine();
  return lines;
}
