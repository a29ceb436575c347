// The font service on fontconfig and FreeType: every measurement of the system comes from
// here. Faces, sizes and advances are cached in FontCache.cpp; this file turns a cached
// instance into the platform's answers.
#include "platform/Fonts.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/CodePage.h"
#include "platform/FontCache.h"
#include "platform/Metafile.h"
#include "platform/TextShaper.h"

namespace vcl {

using fontcache::Face;
using fontcache::Instance;
using fontcache::InstanceFor;

namespace {

int clampInt(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

bool isDoubleByteCodePage(int cp) { return cp == 932 || cp == 936 || cp == 949 || cp == 950; }

// The character set a selected font reports: the one asked for when the face has it,
// otherwise the face's first.
TFontCharset selectedCharset(const Face& face, TFontCharset wanted) {
  if (wanted == DEFAULT_CHARSET) wanted = SystemDefaultCharset();
  const auto& sets = face.charsets;
  if (std::find(sets.begin(), sets.end(), wanted) != sets.end()) return wanted;
  return sets.empty() ? ANSI_CHARSET : sets.front();
}

// Text in a double-byte code page: characters are one or two bytes, so convert the run.
int64_t unicodeWidth(Instance& inst, std::u16string_view u) {
  int64_t cx = 0;
  for (size_t i = 0; i < u.size(); ++i) {
    char32_t c = u[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (u[++i] - 0xDC00);
    cx += inst.charAdvance(c);
  }
  return cx;
}

// Bytes of a code page as UTF-16 (the system code page's undefined bytes as U+FFFD).
std::u16string decodeBytes(std::string_view text, int cp) {
  return cp == SystemCodePage() ? AnsiToUtf16(text) : CodePageToUtf16(text, cp);
}

// ---- Font data --------------------------------------------------------------------------

uint32_t be32(const std::vector<uint8_t>& d, size_t at) {
  return (uint32_t(d[at]) << 24) | (uint32_t(d[at + 1]) << 16) | (uint32_t(d[at + 2]) << 8) | d[at + 3];
}
uint16_t be16(const std::vector<uint8_t>& d, size_t at) { return static_cast<uint16_t>((d[at] << 8) | d[at + 1]); }
void put32(std::vector<uint8_t>& d, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) d[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

std::vector<uint8_t> readFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return {};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// The tables go after the directory in directory order, each on a 4-byte boundary.
std::vector<uint8_t> ExtractCollectionFace(const std::vector<uint8_t>& ttc, int index) {
  if (ttc.size() < 12 || std::memcmp(ttc.data(), "ttcf", 4) != 0) return {};
  uint32_t numFonts = be32(ttc, 8);
  if (index < 0 || static_cast<uint32_t>(index) >= numFonts || 12 + 4 * size_t(numFonts) > ttc.size()) return {};
  size_t dir = be32(ttc, 12 + 4 * size_t(index));
  if (dir + 12 > ttc.size()) return {};
  size_t numTables = be16(ttc, dir + 4);
  if (dir + 12 + 16 * numTables > ttc.size()) return {};

  size_t headerSize = 12 + 16 * numTables;
  std::vector<uint8_t> out(ttc.begin() + dir, ttc.begin() + dir + headerSize);
  size_t headOffset = 0;
  for (size_t i = 0; i < numTables; ++i) {
    size_t entry = dir + 12 + 16 * i;
    size_t offset = be32(ttc, entry + 8), length = be32(ttc, entry + 12);
    if (offset > ttc.size() || length > ttc.size() - offset) return {};
    size_t newOffset = out.size();
    out.insert(out.end(), ttc.begin() + offset, ttc.begin() + offset + length);
    out.resize((out.size() + 3) & ~size_t(3), 0);
    put32(out, 12 + 16 * i + 8, static_cast<uint32_t>(newOffset));
    if (be32(ttc, entry) == 0x68656164 && length >= 12) headOffset = newOffset;  // 'head'
  }
  if (headOffset) {
    put32(out, headOffset + 8, 0);
    uint32_t sum = 0;
    for (size_t i = 0; i + 3 < out.size(); i += 4) sum += be32(out, i);
    put32(out, headOffset + 8, 0xB1B0AFBA - sum);
  }
  return out;
}

// ---- Public functions -------------------------------------------------------------------------

TSize TextExtent(const TFont& font, std::string_view text) {
  Instance& inst = InstanceFor(font);
  // The bytes are in the code page of the font's character set, as they are drawn.
  int cp = TextCodePageOf(font);
  int64_t cx = 0;
  if (isDoubleByteCodePage(cp)) {
    cx = unicodeWidth(inst, decodeBytes(text, cp));
  } else {
    inst.syncCodePage(cp);
    for (unsigned char b : text) cx += inst.byteAdvance(b);
  }
  return TSize{clampInt(cx), inst.baseMetrics().Height};
}

TSize TextExtentW(const TFont& font, std::u16string_view text) {
  Instance& inst = InstanceFor(font);
  const int height = inst.baseMetrics().Height;
  // Text whose glyphs join, stack or reorder, or that the face lacks, is as wide as the
  // shaper lays it out, which is how the raster canvas draws it.
  bool shaped = font.Charset() != SYMBOL_CHARSET && NeedsShaping(text);
  for (size_t i = 0; !shaped && font.Charset() != SYMBOL_CHARSET && i < text.size(); ++i)
    shaped = text[i] > 0x20 && (text[i] < 0x7F || text[i] > 0xA0) && inst.glyphIndex(text[i]) == 0;
  if (shaped) {
    const TShapedText s = ShapeText(font, text);
    if (!s.Runs.empty()) return TSize{clampInt(static_cast<int64_t>(std::nearbyint(s.Width))), height};
  }
  return TSize{clampInt(unicodeWidth(InstanceFor(font), text)), height};
}

TTextMetric GetTextMetrics(const TFont& font) {
  Instance& inst = InstanceFor(font);
  TTextMetric tm = inst.baseMetrics();
  tm.Italic = font.Italic();
  tm.Underlined = font.Underline();
  tm.StruckOut = font.StrikeOut();
  tm.CharSet = selectedCharset(inst.face(), font.Charset());
  return tm;
}

bool GetOutlineTextMetrics(const TFont& font, TOutlineTextMetric& otm) {
  Instance& inst = InstanceFor(font);
  const auto& t = inst.face().t;
  otm.TextMetric = GetTextMetrics(font);
  otm.EMSquare = t.unitsPerEm;
  otm.ItalicAngle = static_cast<int>(std::nearbyint(t.italicAngle * 10));
  otm.Ascent = inst.scale(t.typoAscender);
  otm.Descent = inst.scale(t.typoDescender);
  otm.LineGap = inst.scale(t.typoLineGap);
  otm.CapEmHeight = inst.scale(t.capHeight);
  otm.XHeight = inst.scale(t.xHeight);
  otm.FontBox = TRect{inst.scale(t.xMin), inst.scale(t.yMax), inst.scale(t.xMax), inst.scale(t.yMin)};
  // A line thinner than a pixel would vanish when drawn: at least one pixel.
  otm.UnderscoreSize = std::max(1, inst.scale(t.underlineThickness));
  otm.UnderscorePosition = inst.scale(t.underlinePosition);
  otm.StrikeoutSize = std::max(1, inst.scale(t.strikeoutSize));
  otm.StrikeoutPosition = inst.scale(t.strikeoutPosition);
  otm.fsType = t.fsType;
  otm.FamilyName = inst.face().familyName;
  otm.FaceName = inst.face().fullName;
  otm.StyleName = inst.face().styleName;
  otm.FullName = inst.face().uniqueName;
  return true;
}

std::vector<uint8_t> GetFontData(const TFont& font) {
  const Face& face = InstanceFor(font).face();
  std::vector<uint8_t> data = readFile(face.fileName);
  bool collection = data.size() >= 4 && std::memcmp(data.data(), "ttcf", 4) == 0;
  if (!collection) return data;
  return ExtractCollectionFace(data, face.index & 0xFFFF);
}

std::vector<int> GetCharWidths(const TFont& font, uint8_t first, uint8_t last) {
  if (last < first) return {};
  Instance& inst = InstanceFor(font);
  std::vector<int> widths;
  widths.reserve(last - first + 1);
  const int cp = TextCodePageOf(font);
  if (isDoubleByteCodePage(cp)) {
    for (int c = first; c <= last; ++c)
      widths.push_back(clampInt(unicodeWidth(inst, decodeBytes(std::string(1, char(c)), cp))));
    return widths;
  }
  inst.syncCodePage(cp);
  for (int c = first; c <= last; ++c) widths.push_back(inst.byteAdvance(static_cast<uint8_t>(c)));
  return widths;
}

std::vector<TFontCharset> GetFaceCharsets(const std::string& faceName) {
  fontcache::Resolved r = fontcache::ResolveName(faceName);
  if (r.substituted) return {};
  return r.face->charsets;
}

unsigned GetGlyphIndex(const TFont& font, char32_t codePoint) { return InstanceFor(font).glyphIndex(codePoint); }

TFontLocation LocateFont(const TFont& font) {
  Instance& inst = InstanceFor(font);
  const fontcache::Resolved& r = inst.resolved();
  TFontLocation loc;
  loc.FileName = r.face->fileName;
  loc.FaceIndex = r.face->index;
  loc.Family = Utf8ToAnsi(r.family);
  loc.Substituted = r.substituted;
  loc.SyntheticBold = r.syntheticBold;
  loc.SyntheticItalic = r.syntheticItalic;
  loc.PixelSize = inst.emPixels();
  return loc;
}

// The character set DEFAULT_CHARSET stands for under the system code page.
TFontCharset SystemDefaultCharset() {
  switch (SystemCodePage()) {
    case 874: return THAI_CHARSET;
    case 932: return SHIFTJIS_CHARSET;
    case 936: return GB2312_CHARSET;
    case 949: return HANGEUL_CHARSET;
    case 950: return CHINESEBIG5_CHARSET;
    case 1250: return EASTEUROPE_CHARSET;
    case 1251: return RUSSIAN_CHARSET;
    case 1253: return GREEK_CHARSET;
    case 1254: return TURKISH_CHARSET;
    case 1255: return HEBREW_CHARSET;
    case 1256: return ARABIC_CHARSET;
    case 1257: return BALTIC_CHARSET;
    case 1258: return VIETNAMESE_CHARSET;
    case 1361: return JOHAB_CHARSET;
    default: return ANSI_CHARSET;
  }
}

}  // namespace vcl
