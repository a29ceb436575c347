/*
 * Turns fonts, text and enumeration values into the strings the HTML engines write into markup and
 * style rules. The font helpers read the font's metrics for CSS sizes and families. The escaping
 * helpers replace markup characters and, on request, blanks and line breaks. EncodeHeld and
 * HeldText convert text to a code page and turn each character it lacks into a character
 * reference.
 */
#include "markup/pqHTMLUtils.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/pqDocUtils.h"
#include "engine/pqUtils.h"
#include "platform/CodePage.h"
#include "platform/Fonts.h"
#include "platform/SysUtils.h"

namespace quill {

int CssPointSize(const TFont& font) {
  // A Height of zero or less means the size was given in points, so the magnitude of Size is the
  // answer and no metrics are read.
  if (font.Height() <= 0) return std::abs(font.Size());
  const TTextMetric tm = GetTextMetrics(font);
  // Example: a 16-pixel cell with 3 pixels of internal leading at 96 dpi gives 13 * 72 / 96 =
  // 9.75, rounded to 10 points; a difference of zero or less falls back to Height.
  const int em = tm.Height - tm.InternalLeading > 0 ? tm.Height - tm.InternalLeading : font.Height();
  return static_cast<int>(RoundHalfEven(em * 72.0 / font.PixelsPerInch()));
}

const char* GenericFontFamily(const TFont& font) {
  if (font.Pitch() == fpFixed) return "monospace";
  // The family sits in the upper four bits, so a modern face counts as monospace even when the
  // font's own Pitch is not fixed.
  switch (GetTextMetrics(font).PitchAndFamily & 0xF0) {
    case FF_MODERN: return "monospace";
    case FF_ROMAN: return "serif";
    default: return "sans-serif";
  }
}

std::string FontToCSS(const TFont& font) {
  std::string s;
  if (font.Italic()) s += " italic";
  if (font.Bold()) s += " bold";
  if (!s.empty()) s += ' ';
  s += std::to_string(CssPointSize(font)) + "pt " + font.Name() + ", " + GenericFontFamily(font);
  if (font.Underline() || font.StrikeOut()) {
    s += "; text-decoration:";
    if (font.Underline()) s += " underline";
    if (font.StrikeOut()) s += " line-through";
  }
  // Drops the blank in front of "italic" or "bold"; the blank added after them stays before the
  // size.
  s = Trim(s);
  return s + "; color: #" + ColorToHex(font.Color());
}

double CharacterSpacing(const std::string& line, double width, const TFont& font, int points) {
  if (line.empty()) return 0;
  size_t chars = 0;
  // A lead byte with a byte after it counts with that trail byte as one character, and a lead byte
  // at the end counts alone: 'a' plus a lead and trail byte gives 2.
  for (size_t i = 0; i < line.size(); ++i, ++chars)
    if (IsDBCSLeadByte(static_cast<unsigned char>(line[i])) && i + 1 < line.size()) ++i;
  // Measured 64 times larger, hinting no longer rounds each advance to a whole pixel.
  constexpr int kScale = 64;
  TFont large(font);
  // A negative height asks for that character height in pixels: 10 points is 13.33 pixels, times
  // 64 is 853.3, so -853.
  large.SetHeight(-static_cast<int>(RoundHalfEven(points * 96.0 / 72 * kScale)));
  const double exact = static_cast<double>(TextExtent(line, large).cx) / kScale;
  // Example: width 100, an exact extent of 95 and 10 characters give 0.5 pixels a character.
  return (width - exact) / static_cast<double>(chars);
}

std::string EscapeMarkup(std::string_view s) {
  std::string r;
  r.reserve(s.size() + 8);
  for (char c : s) {
    switch (c) {
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      case '&': r += "&amp;"; break;
      case '"': r += "&quot;"; break;
      default: r += c;
    }
  }
  return r;
}

std::string EscapeChars(std::string_view t, bool blanks, THTMLDialect dialect) {
  const char* blank = dialect == THTMLDialect::Xhtml ? "&#160;" : "&nbsp;";
  std::string r;
  r.reserve(t.size() + 16);
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    // A CR LF pair becomes a break only with blanks, and the extra increment skips its LF; a lone
    // CR or LF is copied as it is.
    if (blanks && c == '\r' && i + 1 < t.size() && t[i + 1] == '\n') {
      r += "<br/>\r\n";
      ++i;
      continue;
    }
    switch (c) {
      case ' ':
        if (blanks)
          r += blank;
        else
          r += c;
        break;
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      case '&': r += "&amp;"; break;
      case '"': r += "&quot;"; break;
      default: r += c;
    }
  }
  return r;
}

// Trimming first drops outer blanks instead of turning them into non-breaking spaces.
std::string EscapeText(std::string_view s, THTMLDialect dialect) { return EscapeChars(Trim(s), true, dialect); }

std::string CharsetName(int codePage) {
  switch (codePage) {
    case 874: return "windows-874";
    case 932: return "Shift_JIS";
    case 936: return "GBK";
    case 949: return "EUC-KR";
    case 950: return "Big5";
    case 1250:
    case 1251:
    case 1252:
    case 1253:
    case 1254:
    case 1255:
    case 1256:
    case 1257:
    case 1258: return "windows-" + std::to_string(codePage);
    case 65001: return "UTF-8";
    default: return "";
  }
}

std::string EncodeHeld(std::u16string_view text, int codePage, const std::function<std::string(char32_t)>& unheld) {
  // Counts '?' in both the bytes and the UTF-16 units, so a character the conversion replaced
  // shows up as an extra mark.
  const auto marks = [](auto s) { return std::count(s.begin(), s.end(), '?'); };
  std::string whole = Utf16ToCodePage(text, codePage);
  // Equal counts mean nothing was replaced and the whole conversion stands; only otherwise is each
  // character converted alone.
  if (marks(whole) == marks(text)) return whole;
  // Some character became '?': the text goes character by character.
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t n = 1;
    char32_t c = text[i];
    // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and both units are
    // converted together; an unpaired surrogate goes alone.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      n = 2;
    }
    const std::string bytes = Utf16ToCodePage(text.substr(i, n), codePage);
    // A lone '?' from a character that is not itself '?' marks it unheld; a real question mark
    // keeps its byte.
    out += bytes == "?" && c != '?' ? unheld(c) : bytes;
    i += n;
  }
  return out;
}

std::string MarkupLineUtf8(const TpqTextItem& item, size_t i) {
  const bool wide = i < item.Wide.size() && !item.Wide[i].empty();
  if (item.Font.Charset() == SYMBOL_CHARSET && !wide) return i < item.Lines.size() ? AnsiToUtf8(item.Lines[i]) : "";
  return LineTextUtf8(item, i);
}

std::string CharacterReference(char32_t c) { return "&#" + std::to_string(static_cast<uint32_t>(c)) + ";"; }

std::string HeldText(const std::string& utf8, int codePage, THTMLDialect dialect) {
  const bool x = dialect == THTMLDialect::Xhtml;
  return EncodeHeld(Utf8ToUtf16(utf8), codePage, [x](char32_t c) {
    if (!x) return CharacterReference(c);
    char buf[16];
    // U+0416 becomes "&#x416;"; the buffer fits the longest form a 32-bit value gives.
    std::snprintf(buf, sizeof buf, "&#x%X;", static_cast<unsigned>(c));
    return std::string(buf);
  });
}

const char* AlignmentWord(TpqHAlignment a) {
  switch (a) {
    case haRight: return "right";
    case haCenter: return "center";
    case haJustify: return "justify";
    default: return "left";
  }
}

const char* PenStyleWord(TPenStyle s, int width) {
  // Example: psDash at width 3 gives solid, psDot at width 1 dotted, psDashDot at width 1 dashed.
  if (s == psSolid || s == psInsideFrame || width > 1) return "solid";
  return s == psDot ? "dotted" : "dashed";
}

const char* BackgroundPlacement(TpqBackgroundDisplayType t) {
  switch (t) {
    // Tiling has no placement word of its own and is centred like dtCenter.
    case dtTile: return "center";
    case dtTopLeft: return "top left";
    case dtTopCenter: return "top center";
    case dtTopRight: return "top right";
    case dtCenterLeft: return "center left";
    case dtCenter: return "center";
    case dtCenterRight: return "center right";
    case dtBottomLeft: return "bottom left";
    case dtBottomCenter: return "bottom center";
    case dtBottomRight: return "bottom right";
  }
  return "center";
}

// Half-way values go to the even neighbour: 2.5 rounds to 2 and 3.5 to 4.
std::string Px(double v) { return std::to_string(RoundHalfEven(v)); }

}  // namespace quill
