// litehtml with a document_container that measures with the platform font service and
// draws on vcl::TCanvas. litehtml hands the canvas back to us as its "hdc".
#include "packs/html/HtmlDocument.h"

#include <iconv.h>
#include <litehtml.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "packs/html/HtmlDefaultStyle.h"
#include "platform/CodePage.h"
#include "platform/Codecs.h"
#include "platform/Fonts.h"
#include "platform/SysUtils.h"
#include "platform/TextShaper.h"

namespace htmlpack {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxResourceBytes = 32u << 20;  // an image or style sheet read from disk
constexpr size_t kMaxDocumentBytes = THtmlDocument::MaxDocumentBytes;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n\"'");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n\"'");
  return s.substr(a, b - a + 1);
}

// UTF-8 as the canvas measures and draws it (UTF-16); no-break spaces measure and draw as
// spaces.
std::u16string ToWide(const char* utf8) {
  std::u16string s;
  const char* p = utf8;
  while (*p && static_cast<unsigned char>(*p) < 0x80) ++p;
  if (!*p) {
    s.assign(utf8, p);
  } else {
    s = vcl::Utf8ToUtf16(utf8);
    std::replace(s.begin(), s.end(), u'\u00A0', u' ');
  }
  return s;
}

bool IsAscii(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; });
}

// Scripts written without spaces between words: ideographs (with their radicals, strokes and
// the planes beyond the first), kana, bopomofo, hangul, CJK punctuation and symbols, and the
// fullwidth and halfwidth forms.
bool WrittenWithoutSpaces(char32_t c) {
  return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0x2FFF) || (c >= 0x3000 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA960 && c <= 0xA97F) || (c >= 0xAC00 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) ||
         (c >= 0x20000 && c <= 0x3FFFF);
}

// The first and the last character of UTF-16 text (0 for none), surrogate pairs joined.
char32_t FirstChar(std::u16string_view s) {
  if (s.empty()) return 0;
  if (s.size() >= 2 && s[0] >= 0xD800 && s[0] <= 0xDBFF && s[1] >= 0xDC00 && s[1] <= 0xDFFF)
    return 0x10000 + ((char32_t(s[0]) - 0xD800) << 10) + (s[1] - 0xDC00);
  return s[0];
}
char32_t LastChar(std::u16string_view s) {
  if (s.empty()) return 0;
  const size_t n = s.size();
  if (n >= 2 && s[n - 2] >= 0xD800 && s[n - 2] <= 0xDBFF && s[n - 1] >= 0xDC00 && s[n - 1] <= 0xDFFF)
    return 0x10000 + ((char32_t(s[n - 2]) - 0xD800) << 10) + (s[n - 1] - 0xDC00);
  return s[n - 1];
}

// Where needle (lower case) first occurs in s from `from` on, whatever the case; s.size()
// when nowhere.
size_t FindNoCase(const std::string& s, const std::string& needle, size_t from) {
  for (size_t i = s.find('<', from); i != std::string::npos && i + needle.size() <= s.size(); i = s.find('<', i + 1)) {
    size_t k = 0;
    while (k < needle.size() && std::tolower(static_cast<unsigned char>(s[i + k])) == needle[k]) ++k;
    if (k == needle.size()) return i;
  }
  return s.size();
}

// The most compound selectors in one selector of a style sheet: the parts a selector's
// combinators (blanks, '>', '+', '~') join. litehtml's time to read and match a selector
// grows with the square of its parts.
int MaxSelectorParts(const std::string& css) {
  int most = 0;
  size_t prelude = 0;  // where the text before the next '{' began
  auto count = [&](size_t from, size_t to) {
    int parts = 0;
    bool inPart = false;
    for (size_t i = from; i < to; ++i) {
      const char c = css[i];
      if (c == ',') {
        most = std::max(most, parts);
        parts = 0;
        inPart = false;
      } else if (std::isspace(static_cast<unsigned char>(c)) || c == '>' || c == '+' || c == '~') {
        inPart = false;
      } else if (!inPart) {
        inPart = true;
        ++parts;
      }
    }
    most = std::max(most, parts);
  };
  for (size_t i = 0; i < css.size(); ++i) {
    const char c = css[i];
    if (c == '/' && i + 1 < css.size() && css[i + 1] == '*') {
      const size_t end = css.find("*/", i + 2);
      if (end == std::string::npos) break;
      i = end + 1;
    } else if (c == '"' || c == '\'') {
      const size_t end = css.find(c, i + 1);
      if (end == std::string::npos) break;
      i = end;
    } else if (c == '{') {
      const size_t from = css.find_first_not_of(" \t\r\n", prelude);
      if (from < i && css[from] != '@') count(from, i);
      prelude = i + 1;
    } else if (c == '}' || c == ';') {
      prelude = i + 1;
    }
  }
  return most;
}

std::string SelectorLimitMessage(int parts, int limit) {
  return "a style sheet selector has " + std::to_string(parts) + " parts, more than the limit of " +
         std::to_string(limit) + " (selector parts)";
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

std::string PercentDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Decodes a data: URL's payload; false when it is not one.
bool DataUrl(const std::string& url, std::string& bytes) {
  if (Lower(url.substr(0, 5)) != "data:") return false;
  size_t comma = url.find(',');
  if (comma == std::string::npos) return true;
  std::string head = Lower(url.substr(5, comma - 5));
  std::string payload = url.substr(comma + 1);
  if (head.find(";base64") != std::string::npos) {
    int acc = 0, bits = 0;
    for (char c : payload) {
      int v = Base64Value(c);
      if (v < 0) continue;
      acc = (acc << 6) | v;
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        bytes += static_cast<char>((acc >> bits) & 0xFF);
      }
      if (bytes.size() > kMaxResourceBytes) break;
    }
  } else {
    bytes = PercentDecode(payload);
  }
  return true;
}

}  // namespace

// ---- Charsets ------------------------------------------------------------------------------

namespace {

// The length of the well-formed UTF-8 sequence at s[i] (1 to 4), 0 when there is none:
// overlong forms, surrogates, code points above U+10FFFF and cut sequences are not. For
// none, `bad` is the length of the longest start of a sequence found there (at least 1),
// which becomes one U+FFFD as browsers have it.
size_t Utf8SequenceAt(const std::string& s, size_t i, size_t* bad = nullptr) {
  const size_t n = s.size();
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  if (bad) *bad = 1;
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (size_t k = 1; k < len; ++k) {
    if (i + k >= n) return 0;
    const unsigned char ck = static_cast<unsigned char>(s[i + k]);
    if (k == 1 ? (ck < lo || ck > hi) : (ck & 0xC0) != 0x80) return 0;
    if (bad) *bad = k + 1;
  }
  return len;
}

// The iconv name of a charset label as web pages spell it ("" for UTF-8). Labels follow the
// WHATWG encoding list where iconv reads them otherwise: latin-1 and ASCII are windows-1252
// as browsers read them, Shift_JIS is Microsoft's code page 932, and so on. Other labels go
// to iconv as they are.
std::string IconvName(const std::string& label) {
  static const std::map<std::string, std::string> names = {
      {"utf-8", ""},
      {"utf8", ""},
      {"unicode-1-1-utf-8", ""},
      {"iso-8859-1", "CP1252"},
      {"iso8859-1", "CP1252"},
      {"iso_8859-1", "CP1252"},
      {"latin1", "CP1252"},
      {"l1", "CP1252"},
      {"us-ascii", "CP1252"},
      {"ascii", "CP1252"},
      {"ansi_x3.4-1968", "CP1252"},
      {"cp819", "CP1252"},
      {"ibm819", "CP1252"},
      {"iso-8859-9", "CP1254"},
      {"latin5", "CP1254"},
      {"iso-8859-11", "CP874"},
      {"tis-620", "CP874"},
      {"shift_jis", "CP932"},
      {"shift-jis", "CP932"},
      {"x-sjis", "CP932"},
      {"sjis", "CP932"},
      {"ms932", "CP932"},
      {"ms_kanji", "CP932"},
      {"windows-31j", "CP932"},
      {"csshiftjis", "CP932"},
      {"gb2312", "GB18030"},
      {"gbk", "GB18030"},
      {"x-gbk", "GB18030"},
      {"cp936", "GB18030"},
      {"gb_2312-80", "GB18030"},
      {"euc-kr", "CP949"},
      {"ks_c_5601-1987", "CP949"},
      {"windows-949", "CP949"},
      {"big5", "BIG5-HKSCS"},
      {"x-x-big5", "BIG5-HKSCS"},
      {"utf-16", "UTF-16LE"},
      {"utf-16le", "UTF-16LE"},
      {"utf-16be", "UTF-16BE"},
  };
  auto it = names.find(label);
  return it != names.end() ? it->second : label;
}

// The size of a code unit of an iconv encoding: what is skipped at a byte that does not
// decode.
size_t CodeUnit(const std::string& iconvName) {
  const std::string n = Lower(iconvName);
  if (n.rfind("utf-16", 0) == 0 || n.rfind("utf16", 0) == 0 || n.rfind("ucs-2", 0) == 0 || n.rfind("ucs2", 0) == 0 ||
      n == "unicode" || n.rfind("unicodelittle", 0) == 0 || n.rfind("unicodebig", 0) == 0)
    return 2;
  if (n.rfind("utf-32", 0) == 0 || n.rfind("utf32", 0) == 0 || n.rfind("ucs-4", 0) == 0 || n.rfind("ucs4", 0) == 0 ||
      n == "wchar_t")
    return 4;
  return 1;
}

}  // namespace

bool IsValidUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const size_t len = Utf8SequenceAt(s, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string ReplaceInvalidUtf8(const std::string& s) {
  if (IsValidUtf8(s)) return s;
  std::string out;
  out.reserve(s.size() + 16);
  for (size_t i = 0; i < s.size();) {
    size_t bad = 1;
    const size_t len = Utf8SequenceAt(s, i, &bad);
    if (len > 0) {
      out.append(s, i, len);
      i += len;
      continue;
    }
    out += "\xEF\xBF\xBD";
    i += bad;
  }
  return out;
}

bool CharsetToUtf8(const std::string& bytes, const std::string& charset, std::string& utf8) {
  const std::string name = IconvName(Lower(Trim(charset)));
  if (name.empty()) {
    utf8 = ReplaceInvalidUtf8(bytes);
    return true;
  }
  // No "//IGNORE": with it, glibc reports an error only after skipping, with nothing left
  // to read, and the error handling below would step past the end of the input. Bytes that
  // do not decode are replaced here instead, one code unit at a time.
  iconv_t cd = iconv_open("UTF-8", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  const size_t unit = CodeUnit(name);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  char* inp = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  std::vector<char> buf(4096);
  while (inLeft > 0) {
    char* outp = buf.data();
    size_t outLeft = buf.size();
    const size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    const int error = r == static_cast<size_t>(-1) ? errno : 0;
    out.append(buf.data(), buf.size() - outLeft);
    if (error == 0 || inLeft == 0) continue;
    if (error == E2BIG && outLeft < buf.size()) continue;  // room made; read on
    if (error == EINVAL) {
      // A sequence cut by the end of the data: one replacement for what is left.
      out += "\xEF\xBF\xBD";
      break;
    }
    // EILSEQ (or anything else): one code unit becomes U+FFFD and reading goes on from the
    // converter's initial state. Every turn either converts or skips, so this ends.
    const size_t skip = std::min(unit, inLeft);
    out += "\xEF\xBF\xBD";
    inp += skip;
    inLeft -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  char* outp = buf.data();
  size_t outLeft = buf.size();
  iconv(cd, nullptr, nullptr, &outp, &outLeft);
  out.append(buf.data(), buf.size() - outLeft);
  iconv_close(cd);
  utf8 = ReplaceInvalidUtf8(out);
  return true;
}

std::string DeclaredCharset(const std::string& bytes) {
  std::string head = Lower(bytes.substr(0, 8192));
  size_t pos = 0;
  while ((pos = head.find("<meta", pos)) != std::string::npos) {
    size_t end = head.find('>', pos);
    if (end == std::string::npos) break;
    std::string tag = head.substr(pos, end - pos);
    size_t c = tag.find("charset");
    if (c != std::string::npos) {
      size_t eq = tag.find('=', c);
      if (eq != std::string::npos) {
        size_t a = tag.find_first_not_of(" \t\"'", eq + 1);
        if (a != std::string::npos) {
          size_t b = tag.find_first_of(" \t\"';/>", a);
          std::string cs = tag.substr(a, b == std::string::npos ? std::string::npos : b - a);
          if (!cs.empty()) return cs;
        }
      }
    }
    pos = end;
  }
  return "";
}

// ---- The container --------------------------------------------------------------------------

namespace {

struct Font {
  vcl::TFont font;
  litehtml::font_metrics metrics;
  // The font in faces that stand in for its own where it lacks characters, with their ascents.
  std::map<std::string, std::pair<vcl::TFont, int>> fallbacks;

  // The font that has text's characters (its own, or a stand-in face); ascent gets its ascent.
  const vcl::TFont& For(std::u16string_view text, int* ascent = nullptr) {
    if (ascent) *ascent = metrics.ascent;
    if (IsAscii(text)) return font;
    const std::string face = vcl::FallbackFaceFor(font, text);
    if (face.empty()) return font;
    auto it = fallbacks.find(face);
    if (it == fallbacks.end()) {
      vcl::TFont f;
      f.Assign(font);
      f.SetName(face);
      it = fallbacks.emplace(face, std::make_pair(f, vcl::GetTextMetrics(f).Ascent)).first;
    }
    if (ascent) *ascent = it->second.second;
    return it->second.first;
  }
};

vcl::TColor ToColor(const litehtml::web_color& c) { return vcl::RGB(c.red, c.green, c.blue); }

class Container : public litehtml::document_container {
public:
  std::string defaultFont, preFont, baseDir;
  // The resource root (canonical, "" for none), the references it kept from being read and
  // the image sources that show a placeholder for that reason.
  fs::path root;
  std::vector<std::string> refused;
  std::set<std::string> placeholders;
  // A limit passed by a style sheet read through the container: raised after loading.
  std::string limitError;
  int maxSelectorParts = 0;
  // Where drawing goes: each target shows the document rectangle `visible` with its
  // top-left at (dx, dy) + visible's corner on its canvas. One pass of litehtml's drawing
  // serves every page of a pagination: each call goes to the pages it touches.
  struct Target {
    vcl::TCanvas* canvas;
    litehtml::position visible;  // document coordinates
    int dx, dy;                  // added to document coordinates
  };
  std::vector<Target> targets;  // sorted by visible.y
  template <class F>
  void each(const litehtml::position& p, F&& f) {
    // Targets are sorted by their top; the first that can touch p is found by bisection.
    auto it = std::lower_bound(targets.begin(), targets.end(), p.y,
                               [](const Target& t, int y) { return t.visible.y + t.visible.height <= y; });
    for (; it != targets.end() && it->visible.y < p.y + std::max(p.height, 1); ++it) {
      const auto& v = it->visible;
      if (p.x >= v.x + v.width || p.x + std::max(p.width, 1) <= v.x || p.y + std::max(p.height, 1) <= v.y) continue;
      f(*it->canvas, it->dx, it->dy);
    }
  }
  int clientWidth = 800, clientHeight = 600;
  int clipDepth = 0;
  std::map<std::string, std::shared_ptr<vcl::TGraphic>> images;

  std::string faceFor(const std::string& list) {
    size_t start = 0;
    while (start <= list.size()) {
      size_t comma = list.find(',', start);
      std::string name = Trim(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      std::string l = Lower(name);
      if (l == "serif" || l == "times") return defaultFont == "" ? "Times New Roman" : "Times New Roman";
      if (l == "sans-serif" || l == "helvetica" || l == "system-ui" || l == "-apple-system") return "Arial";
      if (l == "monospace" || l == "courier") return preFont;
      if (!name.empty() && !vcl::GetFaceCharsets(vcl::Utf8ToAnsi(name)).empty()) return vcl::Utf8ToAnsi(name);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    return defaultFont;
  }

  litehtml::uint_ptr create_font(const litehtml::tchar_t* faceName, int size, int weight, litehtml::font_style italic,
                                 unsigned int decoration, litehtml::font_metrics* fm) override {
    auto* f = new Font;
    f->font.SetName(faceFor(faceName ? faceName : ""));
    f->font.SetHeight(-std::clamp(size, 1, 2000));
    vcl::TFontStyles st = 0;
    if (weight >= 600) st |= vcl::fsBold;
    if (italic == litehtml::fontStyleItalic) st |= vcl::fsItalic;
    if (decoration & litehtml::font_decoration_underline) st |= vcl::fsUnderline;
    if (decoration & litehtml::font_decoration_linethrough) st |= vcl::fsStrikeOut;
    f->font.SetStyle(st);
    vcl::TTextMetric tm = vcl::GetTextMetrics(f->font);
    f->metrics.ascent = tm.Ascent;
    f->metrics.descent = tm.Descent;
    f->metrics.height = tm.Ascent + tm.Descent;
    vcl::TOutlineTextMetric otm;
    f->metrics.x_height = vcl::GetOutlineTextMetrics(f->font, otm) && otm.XHeight > 0 ? otm.XHeight : tm.Ascent / 2;
    f->metrics.draw_spaces = italic == litehtml::fontStyleItalic || decoration != 0;
    if (fm) *fm = f->metrics;
    return reinterpret_cast<litehtml::uint_ptr>(f);
  }
  void delete_font(litehtml::uint_ptr h) override { delete reinterpret_cast<Font*>(h); }

  int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr h) override {
    if (!h || !text) return 0;
    const std::u16string wide = ToWide(text);
    return vcl::TextExtentW(reinterpret_cast<Font*>(h)->For(wide), wide).cx;
  }

  // litehtml makes every ideograph a word of its own (a break opportunity), so a line of
  // Chinese or Japanese comes here a character at a time. Drawn that way, every output gets
  // one placed text item per character, and what reads it back sees no words. A piece of
  // text is therefore held back, and the pieces that continue it are joined to it: same
  // face, colour and line, starting where it ends, with a character of a script written
  // without spaces on one side of the seam. The run is drawn as one call (flushText) when
  // a piece does not continue it, before anything else is drawn or the clip changes, and at
  // the end of the drawing pass; drawing order and clipping stay as litehtml has them.
  // Text of other scripts never joins: it is drawn as it comes, only a call later.
  struct PendingText {
    const vcl::TFont* font = nullptr;  // the face drawing it (a Font's own or a stand-in)
    vcl::TColor color = 0;
    litehtml::position pos;  // the run's box in document coordinates
    int top = 0;             // where the text's top is drawn (a stand-in face's ascent applied)
    std::u16string text;
    // Where each piece starts in text and in x (document coordinates), as litehtml put it.
    std::vector<size_t> starts;
    std::vector<int> xs;
  };
  PendingText pending;

  // Whether a piece continues the pending run (within a pixel of where it ends).
  bool continuesPending(const vcl::TFont* font, vcl::TColor color, const litehtml::position& pos, int top,
                        std::u16string_view wide) const {
    const PendingText& p = pending;
    if (p.text.empty() || p.font != font || p.color != color || p.top != top || p.pos.y != pos.y ||
        p.pos.height != pos.height || std::abs(pos.x - p.pos.right()) > 1)
      return false;
    return WrittenWithoutSpaces(LastChar(p.text)) || WrittenWithoutSpaces(FirstChar(wide));
  }

  void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr h, litehtml::web_color color,
                 const litehtml::position& pos) override {
    if (!h || !text) return;
    bool shown = false;
    each(pos, [&](vcl::TCanvas&, int, int) { shown = true; });
    if (!shown) return;
    Font& f = *reinterpret_cast<Font*>(h);
    std::u16string wide = ToWide(text);
    if (wide.empty()) return;
    int ascent = 0;
    const vcl::TFont* font = &f.For(wide, &ascent);
    // A stand-in face sits on the same baseline.
    const int top = pos.bottom() - f.metrics.descent - ascent;
    const vcl::TColor c = ToColor(color);
    if (continuesPending(font, c, pos, top, wide)) {
      pending.starts.push_back(pending.text.size());
      pending.xs.push_back(pos.x);
      pending.text += wide;
      pending.pos.width = std::max(pending.pos.width, pos.right() - pending.pos.x);
      return;
    }
    flushText();
    pending.font = font;
    pending.color = c;
    pending.pos = pos;
    pending.top = top;
    pending.text = std::move(wide);
    pending.starts.assign(1, 0);
    pending.xs.assign(1, pos.x);
  }

  // The advances that put each piece of the pending run where litehtml put it: the face's
  // own inside a piece, the last character of a piece running up to the next one's start.
  std::vector<int> pendingAdvances() const {
    const PendingText& p = pending;
    std::vector<int> adv;
    adv.reserve(p.text.size());
    for (size_t i = 0; i < p.starts.size(); ++i) {
      const size_t end = i + 1 < p.starts.size() ? p.starts[i + 1] : p.text.size();
      const std::u16string_view piece = std::u16string_view(p.text).substr(p.starts[i], end - p.starts[i]);
      std::vector<int> own = vcl::TextAdvances(*p.font, piece);
      own.resize(piece.size(), 0);
      if (i + 1 < p.starts.size() && !own.empty()) {
        int width = 0;
        for (int a : own) width += a;
        own.back() += p.xs[i + 1] - p.xs[i] - width;
      }
      adv.insert(adv.end(), own.begin(), own.end());
    }
    return adv;
  }

  // Draws the pending run: with the face's own advances when they place every piece where
  // litehtml did (always so for a single piece), else with litehtml's positions.
  void flushText() {
    if (pending.text.empty()) return;
    const PendingText& p = pending;
    std::vector<int> adv;
    if (p.starts.size() > 1) {
      adv = pendingAdvances();
      if (adv == vcl::TextAdvances(*p.font, p.text)) adv.clear();
    }
    each(p.pos, [&](vcl::TCanvas& c, int dx, int dy) {
      c.Font().Assign(*p.font);
      c.Font().SetColor(p.color);
      c.Brush().SetStyle(vcl::bsClear);
      if (adv.empty()) {
        c.TextOutW(p.pos.x + dx, p.top + dy, p.text);
        return;
      }
      // The call of positioned text takes its background from the text state: transparent,
      // as the brush makes the plain call's.
      const int mode = c.BkMode();
      const vcl::TColor back = c.BkColor();
      c.SetBkMode(vcl::TRANSPARENT);
      c.SetBkColor(c.Brush().Color());
      c.ExtTextOutW(p.pos.x + dx, p.top + dy, 0, nullptr, p.text, adv.data());
      c.SetBkMode(mode);
      c.SetBkColor(back);
    });
    pending.text.clear();
  }

  int pt_to_px(int pt) const override { return pt * 96 / 72; }
  int get_default_font_size() const override { return 16; }
  const litehtml::tchar_t* get_default_font_name() const override { return defaultUtf8.c_str(); }
  std::string defaultUtf8;

  static std::string MarkerText(int index, litehtml::list_style_type t) {
    auto alpha = [](int n, char base) {
      std::string s;
      n = std::max(n, 1);
      while (n > 0) {
        --n;
        s.insert(s.begin(), static_cast<char>(base + n % 26));
        n /= 26;
      }
      return s;
    };
    auto roman = [](int n, bool upper) {
      static const char* r[] = {"m", "cm", "d", "cd", "c", "xc", "l", "xl", "x", "ix", "v", "iv", "i"};
      static const int v[] = {1000, 900, 500, 400, 100, 90, 50, 40, 10, 9, 5, 4, 1};
      std::string s;
      n = std::clamp(n, 1, 3999);
      for (int i = 0; i < 13; ++i)
        while (n >= v[i]) s += r[i], n -= v[i];
      if (upper)
        for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return s;
    };
    switch (t) {
      case litehtml::list_style_type_lower_alpha:
      case litehtml::list_style_type_lower_latin: return alpha(index, 'a') + ".";
      case litehtml::list_style_type_upper_alpha:
      case litehtml::list_style_type_upper_latin: return alpha(index, 'A') + ".";
      case litehtml::list_style_type_lower_roman: return roman(index, false) + ".";
      case litehtml::list_style_type_upper_roman: return roman(index, true) + ".";
      case litehtml::list_style_type_decimal_leading_zero: return (index < 10 ? "0" : "") + std::to_string(index) + ".";
      default: return std::to_string(index) + ".";
    }
  }

  void draw_list_marker(litehtml::uint_ptr, const litehtml::list_marker& lm) override {
    flushText();
    each(lm.pos, [&](vcl::TCanvas& canvas, int dx, int dy) {
      litehtml::list_marker m = lm;
      m.pos.x += dx;
      m.pos.y += dy;
      drawMarker(&canvas, m);
    });
  }
  void drawMarker(vcl::TCanvas* c, const litehtml::list_marker& m) {
    if (!m.image.empty()) {
      auto g = image(m.image, m.baseurl ? m.baseurl : "");
      if (g && !placeholders.count(m.image)) {
        c->StretchDraw(vcl::Rect(m.pos.x, m.pos.y, m.pos.x + m.pos.width, m.pos.y + m.pos.height), *g);
        return;
      }
    }
    c->Pen().SetColor(ToColor(m.color));
    c->Pen().SetStyle(vcl::psSolid);
    c->Pen().SetWidth(1);
    c->Brush().SetColor(ToColor(m.color));
    switch (m.marker_type) {
      case litehtml::list_style_type_none: return;
      case litehtml::list_style_type_disc:
        c->Brush().SetStyle(vcl::bsSolid);
        c->Ellipse(m.pos.x, m.pos.y, m.pos.x + m.pos.width, m.pos.y + m.pos.height);
        return;
      case litehtml::list_style_type_circle:
        c->Brush().SetStyle(vcl::bsClear);
        c->Ellipse(m.pos.x, m.pos.y, m.pos.x + m.pos.width, m.pos.y + m.pos.height);
        return;
      case litehtml::list_style_type_square:
        c->Brush().SetStyle(vcl::bsSolid);
        c->FillRect(vcl::Rect(m.pos.x, m.pos.y, m.pos.x + m.pos.width, m.pos.y + m.pos.height));
        return;
      default: {
        // Numbered markers: the number ends a little left of the marker box's right side.
        if (!m.font) return;
        const Font& f = *reinterpret_cast<Font*>(m.font);
        std::string t = MarkerText(m.index, m.marker_type);
        c->Font().Assign(f.font);
        c->Font().SetColor(ToColor(m.color));
        c->Brush().SetStyle(vcl::bsClear);
        int w = vcl::TextExtent(f.font, t).cx;
        int x = m.pos.x + m.pos.width - w;
        int top = m.pos.y + m.pos.height - f.metrics.ascent;
        c->TextOut(x, top, t);
        return;
      }
    }
  }

  // Reads a local resource: data: URLs, files relative to the document or its base; never
  // the network.
  bool readResource(const std::string& src, const std::string& base, std::string& bytes) {
    if (DataUrl(src, bytes)) return true;
    std::string s = src;
    std::string l = Lower(s);
    if (l.rfind("http:", 0) == 0 || l.rfind("https:", 0) == 0 || l.rfind("//", 0) == 0 || l.rfind("ftp:", 0) == 0)
      return false;
    if (l.rfind("file://", 0) == 0) s = s.substr(7);
    size_t cut = s.find_first_of("?#");
    if (cut != std::string::npos) s = s.substr(0, cut);
    s = PercentDecode(s);
    if (s.empty()) return false;
    fs::path p(s);
    if (p.is_relative()) {
      std::string b = base.empty() ? baseDir : base;
      if (Lower(b).rfind("http", 0) == 0 || b.empty()) b = baseDir;
      if (b.empty()) return false;
      p = fs::path(b) / p;
    }
    std::error_code ec;
    if (!root.empty() && !insideRoot(p)) {
      if (std::find(refused.begin(), refused.end(), src) == refused.end() && refused.size() < 1000)
        refused.push_back(src);
      return false;
    }
    if (!fs::is_regular_file(p, ec)) return false;
    auto size = fs::file_size(p, ec);
    if (ec || size > kMaxResourceBytes) return false;
    try {
      std::vector<uint8_t> b = vcl::ReadFileBytes(p.string());
      bytes.assign(b.begin(), b.end());
    } catch (const vcl::Exception&) {
      return false;
    }
    return true;
  }

  // Whether p, resolved (symbolic links followed, "." and ".." taken out), lies in the root.
  bool insideRoot(const fs::path& p) const {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(fs::absolute(p, ec), ec);
    if (ec) return false;
    auto r = root.begin(), q = c.begin();
    for (; r != root.end(); ++r, ++q) {
      if (r->empty()) continue;  // a trailing separator
      if (q == c.end() || *q != *r) return false;
    }
    return true;
  }

  // What an image kept out by the resource root shows: a light box with a grey frame.
  static std::shared_ptr<vcl::TGraphic> Placeholder() {
    auto bmp = std::make_shared<vcl::TBitmap>(24, 24);
    bmp->Fill(vcl::RGB(240, 240, 240));
    for (int i = 0; i < 24; ++i) {
      bmp->SetPixel(i, 0, vcl::clGray);
      bmp->SetPixel(i, 23, vcl::clGray);
      bmp->SetPixel(0, i, vcl::clGray);
      bmp->SetPixel(23, i, vcl::clGray);
    }
    return bmp;
  }

  std::shared_ptr<vcl::TGraphic> image(const std::string& src, const std::string& base) {
    auto it = images.find(src);
    if (it != images.end()) return it->second;
    std::shared_ptr<vcl::TGraphic> g;
    std::string bytes;
    const size_t refusedBefore = refused.size();
    if (images.size() < 4096 && !readResource(src, base, bytes) && refused.size() > refusedBefore) {
      g = Placeholder();
      placeholders.insert(src);
    } else if (images.size() < 4096 && !bytes.empty()) {
      auto* d = reinterpret_cast<const uint8_t*>(bytes.data());
      try {
        auto bmp = std::make_shared<vcl::TBitmap>();
        switch (vcl::SniffImageFormat(d, bytes.size())) {
          case vcl::TImageFormat::PNG:
            vcl::ReadPNG(d, bytes.size(), *bmp);
            g = bmp;
            break;
          case vcl::TImageFormat::JPEG:
            vcl::ReadJPEG(d, bytes.size(), *bmp);
            g = bmp;
            break;
          case vcl::TImageFormat::GIF:
            vcl::ReadGIF(d, bytes.size(), *bmp);
            g = bmp;
            break;
          case vcl::TImageFormat::BMP:
            vcl::ReadBMP(d, bytes.size(), *bmp);
            g = bmp;
            break;
          default: break;
        }
      } catch (const vcl::Exception&) {
        g.reset();
      }
    }
    images[src] = g;
    return g;
  }

  void load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool) override {
    if (src) image(src, baseurl ? baseurl : "");
  }
  void get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, litehtml::size& sz) override {
    auto g = src ? image(src, baseurl ? baseurl : "") : nullptr;
    sz.width = g ? g->Width() : 0;
    sz.height = g ? g->Height() : 0;
  }

  void draw_background(litehtml::uint_ptr, const litehtml::background_paint& bg) override {
    flushText();
    each(bg.clip_box, [&](vcl::TCanvas& canvas, int dx, int dy) {
      litehtml::background_paint b = bg;
      b.clip_box.x += dx;
      b.clip_box.y += dy;
      b.position_x += dx;
      b.position_y += dy;
      drawBackground(&canvas, b);
    });
  }
  void drawBackground(vcl::TCanvas* c, const litehtml::background_paint& bg) {
    const auto& cb = bg.clip_box;
    if (bg.color.alpha > 0) {
      c->Brush().SetStyle(vcl::bsSolid);
      c->Brush().SetColor(ToColor(bg.color));
      c->FillRect(vcl::Rect(cb.x, cb.y, cb.x + cb.width, cb.y + cb.height));
    }
    if (bg.image.empty()) return;
    auto g = image(bg.image, bg.baseurl);
    if (!g || bg.image_size.width <= 0 || bg.image_size.height <= 0) return;
    const int w = bg.image_size.width, h = bg.image_size.height;
    int x0 = bg.position_x, y0 = bg.position_y;
    int x1 = x0 + w, y1 = y0 + h;
    // A placeholder (a picture kept out by the resource root) is drawn once, never tiled.
    const bool once = placeholders.count(bg.image) > 0;
    bool rx =
        !once && (bg.repeat == litehtml::background_repeat_repeat || bg.repeat == litehtml::background_repeat_repeat_x);
    bool ry =
        !once && (bg.repeat == litehtml::background_repeat_repeat || bg.repeat == litehtml::background_repeat_repeat_y);
    if (rx) {
      while (x0 > cb.x) x0 -= w;
      x1 = cb.x + cb.width;
    }
    if (ry) {
      while (y0 > cb.y) y0 -= h;
      y1 = cb.y + cb.height;
    }
    int saved = c->SaveDC();
    c->IntersectClipRect(vcl::Rect(cb.x, cb.y, cb.x + cb.width, cb.y + cb.height));
    int tiles = 0;
    for (int y = y0; y < y1 && tiles < 4096; y += h)
      for (int x = x0; x < x1 && tiles < 4096; x += w, ++tiles) c->StretchDraw(vcl::Rect(x, y, x + w, y + h), *g);
    c->RestoreDC(saved);
  }

  void draw_borders(litehtml::uint_ptr, const litehtml::borders& b, const litehtml::position& pos, bool) override {
    flushText();
    each(pos, [&](vcl::TCanvas& canvas, int dx, int dy) {
      litehtml::position p = pos;
      p.x += dx;
      p.y += dy;
      drawBorders(&canvas, b, p);
    });
  }
  void drawBorders(vcl::TCanvas* c, const litehtml::borders& b, const litehtml::position& p) {
    auto side = [&](const litehtml::border& s, vcl::TRect r) {
      if (s.width <= 0 || s.style == litehtml::border_style_none || s.style == litehtml::border_style_hidden) return;
      c->Brush().SetStyle(vcl::bsSolid);
      c->Brush().SetColor(ToColor(s.color));
      c->FillRect(r);
    };
    side(b.top, vcl::Rect(p.x, p.y, p.x + p.width, p.y + b.top.width));
    side(b.bottom, vcl::Rect(p.x, p.y + p.height - b.bottom.width, p.x + p.width, p.y + p.height));
    side(b.left, vcl::Rect(p.x, p.y, p.x + b.left.width, p.y + p.height));
    side(b.right, vcl::Rect(p.x + p.width - b.right.width, p.y, p.x + p.width, p.y + p.height));
  }

  void set_caption(const litehtml::tchar_t*) override {}
  void set_base_url(const litehtml::tchar_t* url) override {
    // A local <base href> moves where relative references are looked up.
    if (!url) return;
    std::string u = url;
    std::string l = Lower(u);
    if (l.rfind("http", 0) == 0 || l.rfind("//", 0) == 0 || u.empty()) return;
    if (l.rfind("file://", 0) == 0) u = u.substr(7);
    fs::path p(PercentDecode(u));
    if (p.is_relative() && !baseDir.empty()) p = fs::path(baseDir) / p;
    baseDir = p.has_filename() ? p.parent_path().string() : p.string();
  }
  void link(const std::shared_ptr<litehtml::document>& doc, const litehtml::element::ptr& el) override {
    const char* rel = el->get_attr("rel");
    const char* href = el->get_attr("href");
    if (!rel || !href || Lower(rel).find("stylesheet") == std::string::npos) return;
    std::string css;
    if (readResource(href, "", css) && css.size() < kMaxResourceBytes && selectorsAllowed(css)) {
      const char* media = el->get_attr("media");
      doc->add_stylesheet(css.c_str(), baseDir.c_str(), media ? media : nullptr);
    }
  }
  // A style sheet whose selectors pass the limit is left out, and the load fails after.
  bool selectorsAllowed(const std::string& css) {
    if (maxSelectorParts <= 0) return true;
    const int parts = MaxSelectorParts(css);
    if (parts <= maxSelectorParts) return true;
    if (limitError.empty()) limitError = SelectorLimitMessage(parts, maxSelectorParts);
    return false;
  }
  void on_anchor_click(const litehtml::tchar_t*, const litehtml::element::ptr&) override {}
  void set_cursor(const litehtml::tchar_t*) override {}
  void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override {
    if (tt == litehtml::text_transform_uppercase)
      for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    else if (tt == litehtml::text_transform_lowercase)
      for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    else if (tt == litehtml::text_transform_capitalize && !text.empty())
      text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  }
  void import_css(litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring& baseurl) override {
    std::string css;
    text.clear();
    if (readResource(url, baseurl, css) && css.size() < kMaxResourceBytes && selectorsAllowed(css)) text = css;
  }
  void set_clip(const litehtml::position& pos, const litehtml::border_radiuses&, bool, bool) override {
    flushText();
    for (Target& t : targets) {
      t.canvas->SaveDC();
      t.canvas->IntersectClipRect(
          vcl::Rect(pos.x + t.dx, pos.y + t.dy, pos.x + t.dx + pos.width, pos.y + t.dy + pos.height));
    }
    ++clipDepth;
  }
  void del_clip() override {
    flushText();
    if (clipDepth == 0) return;
    for (Target& t : targets) t.canvas->RestoreDC(-1);
    --clipDepth;
  }
  void get_client_rect(litehtml::position& client) const override {
    client = litehtml::position(0, 0, clientWidth, clientHeight);
  }
  std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t*, const litehtml::string_map&,
                                                    const std::shared_ptr<litehtml::document>&) override {
    return nullptr;
  }
  void get_media_features(litehtml::media_features& m) const override {
    m.type = litehtml::media_type_screen;
    m.width = clientWidth;
    m.height = clientHeight;
    m.device_width = clientWidth;
    m.device_height = clientHeight;
    m.color = 8;
    m.color_index = 256;
    m.monochrome = 0;
    m.resolution = 96;
  }
  void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override {
    language = "en";
    culture = "";
  }
};

std::string EscapeText(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size() + utf8.size() / 8);
  for (char c : utf8) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '\0': break;
      default: out += c;
    }
  }
  return out;
}

// Row and column spans outside 1..1000 are set to 1 before litehtml sees them: it does not
// survive some combinations of negative and positive spans.
std::string SanitizeSpans(std::string html) {
  size_t pos = 0;
  while ((pos = html.find('<', pos)) != std::string::npos) {
    size_t end = html.find('>', pos);
    if (end == std::string::npos) break;
    for (const char* attr : {"rowspan", "colspan"}) {
      std::string tag = Lower(html.substr(pos, end - pos));
      size_t a = 0;
      while ((a = tag.find(attr, a)) != std::string::npos) {
        size_t v = tag.find_first_not_of(" \t\r\n", a + 7);
        if (v == std::string::npos || tag[v] != '=') {
          a += 7;
          continue;
        }
        v = tag.find_first_not_of(" \t\r\n\"'", v + 1);
        if (v == std::string::npos) break;
        size_t e = tag.find_first_of(" \t\r\n\"'>", v);
        if (e == std::string::npos) e = tag.size();
        std::string value = tag.substr(v, e - v);
        bool ok = !value.empty() && value.size() <= 4 && std::all_of(value.begin(), value.end(), ::isdigit) &&
                  std::stoi(value) >= 1 && std::stoi(value) <= 1000;
        if (!ok) {
          html.replace(pos + v, e - v, "1");
          tag.replace(v, e - v, "1");
          end = html.find('>', pos);
        }
        a = v;
      }
    }
    pos = end;
  }
  return html;
}

// Checks the markup against the limits before litehtml sees it: element nesting (layout
// time grows with the square of the depth), tables inside tables (each level multiplies the
// layout's work) and the parts of the selectors of its <style> elements. Tags that close
// themselves or are often left open (p, li, td ...) do not count as nesting. Raises
// vcl::Exception naming the limit passed.
void CheckMarkup(const std::string& html, const THtmlLimits& limits) {
  static const char* const noDepth[] = {"area",  "base",     "br",    "col",    "embed", "hr",     "img",   "input",
                                        "link",  "meta",     "param", "source", "track", "wbr",    "p",     "li",
                                        "dt",    "dd",       "tr",    "td",     "th",    "option", "thead", "tbody",
                                        "tfoot", "colgroup", "rt",    "rp",     "html",  "head",   "body",  "!doctype"};
  std::vector<std::string> open;
  int tables = 0, deepest = 0, deepestTables = 0, selectorParts = 0;
  size_t pos = 0;
  while (pos < html.size()) {
    size_t lt = html.find('<', pos);
    if (lt == std::string::npos) break;
    size_t gt = html.find('>', lt);
    if (gt == std::string::npos) break;
    pos = gt + 1;
    bool closing = lt + 1 < html.size() && html[lt + 1] == '/';
    size_t n = lt + (closing ? 2 : 1);
    size_t e = n;
    while (e < gt && (std::isalnum(static_cast<unsigned char>(html[e])) || html[e] == '!' || html[e] == '-')) ++e;
    std::string name = Lower(html.substr(n, e - n));
    bool selfClosed = html[gt - 1] == '/';
    bool counts = !name.empty() && name.rfind("!--", 0) != 0 && !selfClosed &&
                  std::none_of(std::begin(noDepth), std::end(noDepth), [&](const char* v) { return name == v; });
    if (name == "script" || name == "style" || name == "textarea" || name == "title") {
      // Raw text up to the closing tag; a style element's is a style sheet.
      if (!closing) {
        const size_t stop = FindNoCase(html, "</" + name, pos);
        if (name == "style") selectorParts = std::max(selectorParts, MaxSelectorParts(html.substr(pos, stop - pos)));
        pos = stop;
      }
      continue;
    }
    if (name.rfind("!--", 0) == 0) {
      size_t end = html.find("-->", lt + 4);
      pos = end == std::string::npos ? html.size() : end + 3;
      continue;
    }
    if (!counts) continue;
    if (!closing) {
      open.push_back(name);
      if (name == "table") ++tables;
      deepest = std::max(deepest, static_cast<int>(open.size()));
      deepestTables = std::max(deepestTables, tables);
    } else {
      auto it = std::find(open.rbegin(), open.rend(), name);
      if (it != open.rend()) {
        for (auto k = open.rbegin(); k != std::next(it); ++k)
          if (*k == "table") --tables;
        open.erase(std::next(it).base(), open.end());
      }
    }
  }
  if (limits.MaxTableNesting > 0 && deepestTables > limits.MaxTableNesting)
    throw vcl::Exception("tables nest " + std::to_string(deepestTables) + " deep, more than the limit of " +
                         std::to_string(limits.MaxTableNesting) + " (table nesting)");
  if (limits.MaxNesting > 0 && deepest > limits.MaxNesting)
    throw vcl::Exception("elements nest " + std::to_string(deepest) + " deep, more than the limit of " +
                         std::to_string(limits.MaxNesting) + " (nesting depth)");
  if (limits.MaxSelectorParts > 0 && selectorParts > limits.MaxSelectorParts)
    throw vcl::Exception(SelectorLimitMessage(selectorParts, limits.MaxSelectorParts));
}

}  // namespace

// The deepest nesting of tables the layout makes below el: a table or inline table is one
// level, and so is each table part whose parent is not the part it belongs in (the layout
// wraps it in an anonymous table).
static int LaidOutTableNesting(const litehtml::element::ptr& el, litehtml::style_display parent, int tables) {
  if (!el) return tables;
  using namespace litehtml;
  const style_display d = el->get_display();
  const bool group = parent == display_table || parent == display_inline_table;
  const bool rowGroup =
      parent == display_table_row_group || parent == display_table_header_group || parent == display_table_footer_group;
  bool opens = false;
  switch (d) {
    case display_table:
    case display_inline_table: opens = true; break;
    case display_table_cell: opens = parent != display_table_row; break;
    case display_table_row: opens = !group && !rowGroup; break;
    case display_table_row_group:
    case display_table_header_group:
    case display_table_footer_group:
    case display_table_caption:
    case display_table_column_group:
    case display_table_column: opens = !group; break;
    default: break;
  }
  const int level = tables + (opens ? 1 : 0);
  int deepest = level;
  const size_t n = el->get_children_count();
  for (size_t i = 0; i < n; ++i)
    deepest = std::max(deepest, LaidOutTableNesting(el->get_child(static_cast<int>(i)), d, level));
  return deepest;
}

struct THtmlDocument::Impl {
  std::unique_ptr<litehtml::context> context;  // made afresh for every load (margins)
  // Applied after the document's own style sheets: the root element always stays a block
  // (a root displayed as a table part has no parent to be wrapped into, which litehtml
  // does not survive).
  litehtml::css userStyles;
  Container container;
  litehtml::document::ptr doc;
  int formattedWidth = -1;
};

THtmlDocument::THtmlDocument() : fImpl(std::make_unique<Impl>()) {
  fImpl->userStyles.parse_stylesheet("html { display: block !important; }", nullptr, nullptr, nullptr);
  fImpl->userStyles.sort_selectors();
}
THtmlDocument::~THtmlDocument() {
  if (fImpl) fImpl->doc.reset();  // fonts are freed through the container
}

bool THtmlDocument::Loaded() const { return fImpl->doc != nullptr; }

void THtmlDocument::LoadFromFile(const std::string& fileName, THtmlMode mode) {
  std::vector<uint8_t> bytes = vcl::ReadFileBytes(fileName);
  if (bytes.size() > kMaxDocumentBytes) throw vcl::Exception(fileName + ": file too large");
  fs::path dir = fs::absolute(fs::path(fileName)).parent_path();
  try {
    LoadFromBytes(std::string(bytes.begin(), bytes.end()), mode, dir.string());
  } catch (const vcl::Exception& e) {
    throw vcl::Exception(fileName + ": " + e.what());
  }
}

std::string DecodeDocumentBytes(const std::string& raw, THtmlMode mode) {
  std::string utf8;
  std::string bytes = raw.substr(0, kMaxDocumentBytes);
  // Byte order marks decide first.
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    utf8 = bytes.substr(3);
  } else if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFF\xFE") == 0) {
    CharsetToUtf8(bytes.substr(2), "UTF-16LE", utf8);
  } else if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFE\xFF") == 0) {
    CharsetToUtf8(bytes.substr(2), "UTF-16BE", utf8);
  } else {
    std::string declared = mode == THtmlMode::Html ? DeclaredCharset(bytes) : "";
    // A declaration read as ASCII cannot be of a UTF-16 file: the file is UTF-8 (as the
    // HTML standard has it).
    if (declared.rfind("utf-16", 0) == 0 || declared.rfind("utf16", 0) == 0) declared = "utf-8";
    if (declared.empty() || !CharsetToUtf8(bytes, declared, utf8)) {
      utf8 = IsValidUtf8(bytes) ? bytes : vcl::AnsiToUtf8(bytes);
    }
  }
  // Whatever the source, litehtml is given well-formed UTF-8 only.
  return ReplaceInvalidUtf8(utf8);
}

void THtmlDocument::LoadFromBytes(const std::string& raw, THtmlMode mode, const std::string& baseDir) {
  fImpl->doc.reset();
  fImpl->formattedWidth = -1;
  std::string utf8 = DecodeDocumentBytes(raw, mode);
  if (mode == THtmlMode::Text) {
    loadText(utf8, true, true);
  } else {
    std::string html = SanitizeSpans(std::move(utf8));
    CheckMarkup(html, fLimits);
    load(html, baseDir, fMarginHeight, fMarginHeight);
  }
}

void THtmlDocument::LoadTextPart(const std::string& utf8, bool first, bool last) {
  loadText(ReplaceInvalidUtf8(utf8), first, last);
}

void THtmlDocument::loadText(const std::string& utf8, bool first, bool last) {
  // The text mode: the whole file preformatted in the preformatted font.
  const std::string html = "<html><body><pre style=\"margin:0; font-family: '" + vcl::AnsiToUtf8(fPreFont) + "'\">" +
                           EscapeText(utf8) + "</pre></body></html>";
  load(html, "", first ? fMarginHeight : 0, last ? fMarginHeight : 0);
}

void THtmlDocument::load(const std::string& html, const std::string& baseDir, int marginTop, int marginBottom) {
  Impl& m = *fImpl;
  m.doc.reset();
  m.formattedWidth = -1;
  m.context = std::make_unique<litehtml::context>();
  const auto px = [](int v) { return std::to_string(std::clamp(v, 0, 10000)) + "px"; };
  const std::string margins =
      "body { margin: " +
      (marginTop == marginBottom ? px(marginTop) + " " + px(fMarginWidth)
                                 : px(marginTop) + " " + px(fMarginWidth) + " " + px(marginBottom)) +
      "; }";
  m.context->load_master_stylesheet((std::string(DefaultStyleSheet()) + margins).c_str());
  m.container.images.clear();
  m.container.defaultFont = fDefaultFont;
  m.container.preFont = fPreFont;
  m.container.defaultUtf8 = vcl::AnsiToUtf8(fDefaultFont);
  m.container.baseDir = baseDir;
  m.container.root = fResourceRoot;
  m.container.refused.clear();
  m.container.placeholders.clear();
  m.container.limitError.clear();
  m.container.maxSelectorParts = fLimits.MaxSelectorParts;
  m.doc = litehtml::document::createFromString(html.c_str(), &m.container, m.context.get(), &m.userStyles);
  if (!m.container.limitError.empty()) {
    m.doc.reset();
    throw vcl::Exception(m.container.limitError);
  }
  if (!m.doc) throw vcl::Exception("the document cannot be laid out");
  // Style sheets can make any element a table part ("*{display:table-cell}"): the nesting of
  // the tables the layout makes, anonymous ones included, is held to the same limit as that
  // of table elements.
  if (fLimits.MaxTableNesting > 0) {
    const int tables = LaidOutTableNesting(m.doc->root(), litehtml::display_block, 0);
    if (tables > fLimits.MaxTableNesting) {
      m.doc.reset();
      throw vcl::Exception("tables nest " + std::to_string(tables) + " deep, more than the limit of " +
                           std::to_string(fLimits.MaxTableNesting) + " (table nesting)");
    }
  }
}

void THtmlDocument::SetResourceRoot(const std::string& dir) {
  if (dir.empty()) {
    fResourceRoot.clear();
    return;
  }
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(dir, ec), ec);
  fResourceRoot = ec ? fs::absolute(dir).lexically_normal().string() : p.string();
}

const std::vector<std::string>& THtmlDocument::RefusedReferences() const { return fImpl->container.refused; }

vcl::TSize THtmlDocument::DocumentSize(int width) {
  Impl& m = *fImpl;
  if (!m.doc) return vcl::TSize{0, 0};
  width = std::max(1, width);
  if (m.formattedWidth != width) {
    m.container.clientWidth = width;
    m.doc->media_changed();
    m.doc->render(width);
    m.formattedWidth = width;
  }
  const vcl::TSize size{std::max(m.doc->width(), width), std::max(m.doc->height(), 0)};
  if (fLimits.MaxWidth > 0 && size.cx > fLimits.MaxWidth)
    throw vcl::Exception("the laid-out document is " + std::to_string(size.cx) +
                         " pixels wide, more than the limit of " + std::to_string(fLimits.MaxWidth) +
                         " (layout width)");
  if (fLimits.MaxHeight > 0 && size.cy > fLimits.MaxHeight)
    throw vcl::Exception("the laid-out document is " + std::to_string(size.cy) +
                         " pixels tall, more than the limit of " + std::to_string(fLimits.MaxHeight) + " (" +
                         fLimits.HeightName + ")");
  return size;
}

void THtmlDocument::DrawSlice(vcl::TCanvas& canvas, int width, int y, int height, int x0, int y0) {
  if (height > MaxSliceHeight) throw vcl::Exception("Vertical Height exceeds 4000");
  if (!fImpl->doc || height <= 0) return;
  vcl::TSize size = DocumentSize(width);
  int saved = canvas.SaveDC();
  canvas.IntersectClipRect(vcl::Rect(x0, y0, x0 + size.cx, y0 + height));
  std::vector<Slice> one{Slice{&canvas, y, height, x0, y0}};
  try {
    drawSlices(one, size.cx);
  } catch (...) {
    canvas.RestoreDC(saved);
    throw;
  }
  canvas.RestoreDC(saved);
}

void THtmlDocument::DrawSlices(const std::vector<Slice>& slices, int docWidth) {
  for (const Slice& s : slices)
    if (s.height > MaxSliceHeight) throw vcl::Exception("Vertical Height exceeds 4000");
  if (!fImpl->doc || slices.empty()) return;
  drawSlices(slices, docWidth);
}

void THtmlDocument::drawSlices(const std::vector<Slice>& slices, int docWidth) {
  Impl& m = *fImpl;
  Container& c = m.container;
  c.targets.clear();
  c.clipDepth = 0;
  int top = INT32_MAX, bottom = INT32_MIN;
  for (const Slice& s : slices) {
    c.targets.push_back(Container::Target{s.canvas, litehtml::position(0, s.y, docWidth, s.height), s.x0, s.y0 - s.y});
    top = std::min(top, s.y);
    bottom = std::max(bottom, s.y + s.height);
  }
  std::sort(c.targets.begin(), c.targets.end(), [](const auto& a, const auto& b) { return a.visible.y < b.visible.y; });
  litehtml::position clip(0, top, docWidth, bottom - top);
  try {
    m.doc->draw(0, 0, 0, &clip);
    c.flushText();
  } catch (...) {
    c.pending.text.clear();
    c.targets.clear();
    throw;
  }
  // Clips litehtml left open are closed on every canvas.
  while (c.clipDepth > 0) c.del_clip();
  c.targets.clear();
}

std::unique_ptr<vcl::TMetafile> THtmlDocument::SliceToMetafile(int width, int y, int height, int sliceWidth) {
  if (height > MaxSliceHeight) throw vcl::Exception("Vertical Height exceeds 4000");
  auto mf = std::make_unique<vcl::TMetafile>();
  // Sized before recording, so that the recording's frame is the slice.
  mf->SetSize(sliceWidth > 0 ? sliceWidth : width, height);
  {
    vcl::TMetafileCanvas c(*mf);
    DrawSlice(c, width, y, height);
  }
  return mf;
}

std::vector<std::unique_ptr<vcl::TMetafile>> THtmlDocument::Paginate(int pageWidth, int pageHeight,
                                                                     const std::function<bool(int)>& progress) {
  if (pageHeight > MaxSliceHeight) throw vcl::Exception("Vertical Height exceeds 4000");
  std::vector<std::unique_ptr<vcl::TMetafile>> pages;
  if (!fImpl->doc || pageHeight <= 0) return pages;
  if (progress && !progress(0)) return pages;
  vcl::TSize first = DocumentSize(pageWidth);
  vcl::TSize size = DocumentSize(first.cx);
  // The slices are formatted at the page width again, as the viewer does.
  DocumentSize(pageWidth);
  // Every page's metafile records at once: one drawing pass over the document serves them
  // all (each call goes to the pages it touches), instead of one pass per page.
  std::vector<std::unique_ptr<vcl::TMetafileCanvas>> canvases;
  std::vector<Slice> slices;
  for (int64_t y = 0; y < size.cy; y += int64_t(pageHeight) + 1) {
    if (progress && !progress(static_cast<int>(pages.size()) + 1)) break;
    pages.push_back(std::make_unique<vcl::TMetafile>());
    // Sized before recording, so that each recording's frame is its page.
    pages.back()->SetSize(size.cx, pageHeight);
    canvases.push_back(std::make_unique<vcl::TMetafileCanvas>(*pages.back()));
    vcl::TCanvas& c = *canvases.back();
    c.SaveDC();
    c.IntersectClipRect(vcl::Rect(0, 0, size.cx, pageHeight));
    slices.push_back(Slice{&c, static_cast<int>(y), pageHeight, 0, 0});
  }
  if (!slices.empty()) drawSlices(slices, size.cx);
  for (auto& c : canvases) c->RestoreDC(-1);
  canvases.clear();  // finishes the recordings
  for (auto& p : pages) p->SetSize(size.cx, pageHeight);
  return pages;
}

}  // namespace htmlpack
