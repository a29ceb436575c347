/*
 * Builds the PDF objects of a TrueType or Type1 font from what was drawn with it. As text is
 * drawn, each UTF-16 unit is looked up once in the font's character map and cached. The glyphs and
 * the characters they stand for are collected in fDrawn. When shaped text uses one glyph for
 * different characters, that glyph gets an alias code past the font's glyph count. At the end
 * WriteObjects picks a simple or composite layout and writes the font dictionary, descriptor,
 * optional CIDToGIDMap, the deflated font file (whole or subset) and a ToUnicode CMap built from
 * fDrawn. Text must be drawn or registered before WriteObjects, since the subset, /W and the CMap
 * come only from what was recorded.
 */
#include "pdf/pqExPDFFont.h"

#include <cstdio>
#include <map>
#include <memory>

#include "engine/pqFilters.h"
#include "platform/CodePage.h"

namespace quill {

namespace {

// Calls visit(unicode) for each character of text in the code page of charset. The string
// is decoded whole: some code pages join a letter with the combining mark after it.
template <typename Visit>
void WalkText(const std::string& text, TFontCharset charset, Visit visit) {
  // The string is converted in one call and then visited unit by unit, so a character outside the
  // BMP reaches visit as two surrogate units.
  for (char16_t u : CodePageToUtf16(text, CharsetToCodePage(charset))) visit(u);
}

std::string Deflate(const std::vector<uint8_t>& data) {
  // Index 2: zlib's default level, which font files and the CMap always use.
  return TpqFlateFilter().EncodeString(std::string(data.begin(), data.end()), 2);
}

// The encryption hook runs on the compressed bytes, and the body is written from data afterwards,
// so the file holds the bytes as the hook left them. The callers' length objects report the
// deflated size.
void WriteDeflatedStream(TpqPDFObjectWriter& w, int object, const std::string& deflated,
                         const TpqPDFFontWriteOptions& options) {
  TMemoryStream data;
  data.WriteString(deflated);
  if (options.EncryptStream) options.EncryptStream(data, object);
  w.WriteStreamBody(data.Memory(), data.Size());
}

}  // namespace

// Example: "Times New Roman" becomes "Times#20New#20Roman". A literal '#' is escaped as #23 too,
// so it cannot be read as the start of an escape.
std::string PDFNameToken(std::string_view name) {
  static const std::string_view delimiters = "()<>[]{}/%#";
  std::string out;
  for (unsigned char c : name) {
    if (c < 0x21 || c > 0x7E || delimiters.find(char(c)) != std::string_view::npos) {
      char buf[4];
      // Four bytes hold '#', two hex digits and the terminator.
      std::snprintf(buf, sizeof buf, "#%02X", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out;
}

std::string PDFSubsetTag(const std::vector<uint8_t>& file) {
  // FNV-1a over the subset's bytes: a different glyph set or font gives a different tag, the
  // same subset the same one, so a file's tags tell its subsets apart and stay reproducible.
  uint64_t h = 14695981039346656037ull;
  // One FNV-1a step per byte: xor the byte in, then multiply, wrapping modulo 2^64.
  for (uint8_t b : file) h = (h ^ b) * 1099511628211ull;
  std::string tag(7, '+');
  // Six base-26 digits of the hash, least significant first, become the capitals; position 6 keeps
  // the '+' the string was filled with.
  for (int i = 0; i < 6; ++i) {
    tag[static_cast<size_t>(i)] = static_cast<char>('A' + h % 26);
    h /= 26;
  }
  return tag;
}

// The codespace <0000>..<FFFF> makes every code two bytes, the same as the Identity-H codes the
// composite font writes.
std::string ToUnicodeCMapText(const std::map<uint16_t, std::u16string>& glyphToUnicode) {
  std::string t =
      "/CIDInit /ProcSet findresource begin\r\n"
      "12 dict begin\r\n"
      "begincmap\r\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\r\n"
      "/CMapName /Adobe-Identity-UCS def\r\n"
      "/CMapType 2 def\r\n"
      "1 begincodespacerange\r\n"
      "<0000> <FFFF>\r\n"
      "endcodespacerange\r\n";
  // At most 100 mappings to a block.
  char unit[16];
  auto it = glyphToUnicode.begin();
  while (it != glyphToUnicode.end()) {
    std::string block;
    int count = 0;
    // Skipped empty entries do not count, so each block still holds up to 100 real mappings; 250
    // non-empty entries give blocks of 100, 100 and 50.
    for (; it != glyphToUnicode.end() && count < 100; ++it) {
      if (it->second.empty()) continue;
      // Each UTF-16 unit of the destination is four hex digits, so glyph 0x0123 drawn for "fi"
      // becomes "<0123> <00660069>".
      std::snprintf(unit, sizeof unit, "<%04X> <", unsigned(it->first));
      block += unit;
      for (char16_t u : it->second) {
        std::snprintf(unit, sizeof unit, "%04X", unsigned(u));
        block += unit;
      }
      block += ">\r\n";
      ++count;
    }
    // count is 0 only when the map is exhausted, so this avoids writing an empty "0 beginbfchar"
    // block.
    if (count == 0) break;
    t += std::to_string(count) + " beginbfchar\r\n" + block + "endbfchar\r\n";
  }
  t += "endcmap\r\n"
       "CMapName currentdict /CMap defineresource pop\r\n"
       "end\r\n"
       "end\r\n";
  return t;
}

void WriteFontFileObject(TpqPDFObjectWriter& w, int fontFileObject, const std::vector<uint8_t>& file,
                         const TpqPDFFontWriteOptions& options) {
  // The stream's /Length is an indirect object written after the stream, so its number is reserved
  // before the dictionary refers to it. /Length1 is the size before deflating.
  const int lengthObject = w.NextObjectNumber();
  const std::string deflated = Deflate(file);
  w.WriteObject(
      "/Length1 " + std::to_string(file.size()) + "/Length\r\n" + ObjectRef(lengthObject) + "/Filter/FlateDecode",
      fontFileObject, false);
  WriteDeflatedStream(w, fontFileObject, deflated, options);
  // Written once the stream is out, carrying the compressed size.
  w.WriteObject(std::to_string(deflated.size()), lengthObject, true);
}

void WriteCMapObject(TpqPDFObjectWriter& w, int cmapObject, const std::string& text,
                     const TpqPDFFontWriteOptions& options) {
  const int lengthObject = w.NextObjectNumber();
  const std::string deflated = Deflate(std::vector<uint8_t>(text.begin(), text.end()));
  w.WriteObject("/Length\r\n" + ObjectRef(lengthObject) + "/Filter/FlateDecode", cmapObject, false);
  WriteDeflatedStream(w, cmapObject, deflated, options);
  w.WriteObject(std::to_string(deflated.size()), lengthObject, true);
}

// ---- TpqPDFExtendedFont ---------------------------------------------------------------------

TpqPDFExtendedFont::TpqPDFExtendedFont(const TFont& font, bool subset, int objectNumber, bool glyphCoded)
    : TpqPDFFont(font, subset, objectNumber, glyphCoded), fSubset(subset) {
  // Only a TrueType font (Kind 0) that is composite, subset or glyph-coded reads its file and
  // tables. Any other font keeps an empty width list, which makes WrittenGlyphWidth answer
  // MaxWidth.
  if (Info().Kind != 0 || !(IsCompositeCharset(fFont.Charset()) || subset || glyphCoded)) return;
  LoadFontData();
  fCharMap = ReadTrueTypeCharMap(*fTrueType);
  fGlyphWidths = ReadTrueTypeGlyphWidths(*fTrueType);
}

void TpqPDFExtendedFont::LoadFontData() {
  // The file is read at most once; later calls find fTrueType set.
  if (!fTrueType) fTrueType.emplace(GetFontData(fFont));
}

int32_t TpqPDFExtendedFont::DrawnGlyph(char16_t u) {
  // One slot per UTF-16 unit (65536 entries), allocated on the first draw. kGlyphMissing caches a
  // failed lookup too, so a missing character is looked up only once.
  if (fGlyphCache.empty()) fGlyphCache.assign(0x10000, kGlyphUnknown);
  int32_t& slot = fGlyphCache[u];
  if (slot != kGlyphUnknown) return slot;
  auto glyph = fCharMap.GlyphOf(u);
  if (!glyph) return slot = kGlyphMissing;
  // The first time a character is drawn it is registered; later draws add nothing new.
  if (fSubset && u != 32) fUsed.insert(u);
  fDrawn.emplace(*glyph, std::u16string(1, u));
  return slot = *glyph;
}

const std::vector<uint8_t>& TpqPDFExtendedFont::FontData() {
  LoadFontData();
  return fTrueType->Data();
}

uint16_t TpqPDFExtendedFont::DrawnCode(uint16_t glyph, const std::u16string& characters) {
  // The cases are tried in order. A glyph not yet in fDrawn, or drawn again for the same
  // characters, keeps its own number as code. A glyph-and-characters pair already aliased reuses
  // its code. Anything else gets a new alias.
  auto [it, fresh] = fDrawn.emplace(glyph, characters);
  if (fresh || it->second == characters) return glyph;
  if (auto known = fAliasOf.find({glyph, characters}); known != fAliasOf.end()) return known->second;
  if (fAliasGlyphs.empty()) {
    LoadFontData();
    const TpqTTTable* maxp = fTrueType->FindTable("maxp");
    const auto& data = fTrueType->Data();
    if (!maxp || maxp->Length < 6 || size_t(maxp->Offset) + 6 > data.size()) return glyph;
    // numGlyphs is the big-endian 16-bit value at byte 4 of maxp, and aliases are numbered from it
    // so they never meet a real glyph number. A font with 1200 glyphs gives its aliases codes
    // 1200, 1201 and so on. If maxp cannot be read, nothing is cached and every later call
    // retries.
    fFirstAlias = uint32_t(data[maxp->Offset + 4]) << 8 | data[maxp->Offset + 5];
  }
  const uint32_t code = fFirstAlias + static_cast<uint32_t>(fAliasGlyphs.size());
  // Codes cannot pass 0xFFFF, the top of the two-byte codespace. A glyph at or past fFirstAlias
  // would be read back as an alias, so it keeps its own number and the map keeps its first
  // characters.
  if (code > 0xFFFF || glyph >= fFirstAlias) return glyph;
  fAliasGlyphs.push_back(glyph);
  fAliasOf.emplace(std::make_pair(glyph, characters), static_cast<uint16_t>(code));
  fDrawn.emplace(static_cast<uint16_t>(code), characters);
  return static_cast<uint16_t>(code);
}

uint16_t TpqPDFExtendedFont::GlyphOfCode(uint16_t code) const {
  // Codes below fFirstAlias are glyph numbers. With fFirstAlias 1200, code 1201 gives
  // fAliasGlyphs[1]; a code past the list comes back unchanged.
  if (fAliasGlyphs.empty() || code < fFirstAlias) return code;
  const size_t k = code - fFirstAlias;
  return k < fAliasGlyphs.size() ? fAliasGlyphs[k] : code;
}

// Two bytes a code, big-endian: each glyph's own number, then the glyph of each alias.
std::string TpqPDFExtendedFont::CIDToGIDMapBytes() const {
  std::string bytes;
  bytes.reserve(2 * (fFirstAlias + fAliasGlyphs.size()));
  auto put = [&](uint32_t g) {
    bytes += static_cast<char>(g >> 8);
    bytes += static_cast<char>(g & 0xFF);
  };
  // Codes below fFirstAlias map to themselves, so the whole identity part is written out before
  // the alias entries. Glyph 0x0123 gives the bytes 0x01 0x23.
  for (uint32_t g = 0; g < fFirstAlias; ++g) put(g);
  for (uint16_t g : fAliasGlyphs) put(g);
  return bytes;
}

std::u16string TpqPDFExtendedFont::MappedCharacters(uint16_t code) const {
  auto it = fDrawn.find(code);
  return it == fDrawn.end() ? std::u16string() : it->second;
}

int TpqPDFExtendedFont::WrittenGlyphWidth(uint16_t code) const {
  const uint16_t glyph = GlyphOfCode(code);
  // Fixed-pitch fonts, and fonts whose widths were never read, give MaxWidth for every code. A
  // glyph past the width table takes its last entry.
  if (Info().FixedPitch || fGlyphWidths.empty()) return Info().MaxWidth;
  return glyph < fGlyphWidths.size() ? fGlyphWidths[glyph].Width : fGlyphWidths.back().Width;
}

std::string TpqPDFExtendedFont::GlyphHexString(const std::string& text, TFontCharset charset) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(text.size() * 4);
  WalkText(text, charset, [&](char16_t u) {
    const int32_t glyph = DrawnGlyph(u);
    if (glyph < 0) return;  // the font has no glyph for it: the character is dropped
    // Four hex digits, most significant nibble first: glyph 419 (0x1A3) becomes "01A3".
    const char digits[4] = {kHex[(glyph >> 12) & 15], kHex[(glyph >> 8) & 15], kHex[(glyph >> 4) & 15],
                            kHex[glyph & 15]};
    hex.append(digits, 4);
  });
  return hex;
}

// Walks and skips exactly as GlyphHexString does, so the width and count describe the same glyphs
// the hex string holds.
std::pair<double, int> TpqPDFExtendedFont::GlyphStringWidth(const std::string& text, TFontCharset charset) {
  double width = 0;
  int count = 0;
  WalkText(text, charset, [&](char16_t u) {
    const int32_t glyph = DrawnGlyph(u);
    if (glyph < 0) return;
    width += WrittenGlyphWidth(static_cast<uint16_t>(glyph));
    ++count;
  });
  return {width, count};
}

void TpqPDFExtendedFont::RegisterUsedCharacters(const std::string& text, TFontCharset charset) {
  // Only DrawnGlyph's side effects are wanted: filling the cache, fUsed and fDrawn.
  WalkText(text, charset, [&](char16_t u) { DrawnGlyph(u); });
}

std::vector<uint8_t> TpqPDFExtendedFont::FontFile(TpqTTFontEmbedding embedding) {
  // Non-TrueType fonts and etfNone give nothing. A file whose Embeddable() is false also gives an
  // empty result, which makes the writers leave out /FontFile2 and the subset tag.
  if (embedding == etfNone || Info().Kind != 0) return {};
  LoadFontData();
  if (!fTrueType->Embeddable()) return {};
  const auto& whole = fTrueType->Data();
  if (embedding != etfSubset) return whole;
  // The subset keeps the glyph of every used character and of every drawn code, with aliases
  // mapped back to their real glyph, so each code the content writes still finds an outline.
  std::set<uint16_t> glyphs;
  for (uint32_t u : fUsed)
    if (auto g = fCharMap.GlyphOf(u)) glyphs.insert(*g);
  for (const auto& [code, unicode] : fDrawn) glyphs.insert(GlyphOfCode(code));
  auto subset = BuildTrueTypeSubset(*fTrueType, std::move(glyphs));
  // The whole file is the fallback when the subset could not be built or is not smaller.
  if (subset && subset->size() < whole.size()) return *subset;
  return whole;
}

std::string TpqPDFExtendedFont::WidthsArray(TpqPDFFontEncoding encoding) const {
  std::string s;
  // Symbolic fonts keep widths in their own code order; all other fonts are re-mapped to the
  // encoding being written.
  const auto widths = IsSymbolic() ? Info().Widths : EncodeSimpleFontWidths(Info().Widths, encoding, 0);
  for (int w : widths) s += std::to_string(w) + " ";
  // Drops the last separator.
  if (!s.empty()) s.pop_back();
  return s;
}

// Only the glyphs drawn: the content refers to no other, and a large font lists tens of
// thousands. Glyphs past the metrics table take its last advance, as in the font.
std::string TpqPDFExtendedFont::GlyphWidthsArray() const {
  std::string s;
  if (fGlyphWidths.empty()) return s;
  // fDrawn is ordered by code, so the entries come out ascending, each a one-code range "c c w":
  // code 36 with width 556 gives "36 36 556 ". Glyph 0 gets no entry and falls back to /DW.
  for (const auto& [code, unicode] : fDrawn) {
    const uint16_t glyph = GlyphOfCode(code);
    if (glyph == 0) continue;
    const int width = glyph < fGlyphWidths.size() ? fGlyphWidths[glyph].Width : fGlyphWidths.back().Width;
    const std::string g = std::to_string(code);
    s += g + " " + g + " " + std::to_string(width) + " ";
  }
  return s;
}

void TpqPDFExtendedFont::WriteObjects(TpqPDFObjectWriter& w, int index, const TpqPDFFontWriteOptions& options) {
  // A composite font gets a Type0 dictionary with a CID descendant; any other font gets a
  // single-byte dictionary with /FirstChar 32 and /LastChar 255.
  if (IsComposite())
    WriteComposite(w, index, options);
  else
    WriteSimple(w, index, options);
}

namespace {

std::string BBoxText(const TpqPDFFontInfo& info, const char* format) {
  char buf[96];
  std::snprintf(buf, sizeof buf, format, info.FontBBox.Left, info.FontBBox.Bottom, info.FontBBox.Right,
                info.FontBBox.Top);
  return buf;
}

std::string MetricsText(const TpqPDFFontInfo& info) {
  return "/Ascent " + std::to_string(info.Ascent) + "/Descent " + std::to_string(info.Descent) + "/CapHeight " +
         std::to_string(info.CapHeight) + "/AvgWidth " + std::to_string(info.AvgWidth) + "/MaxWidth " +
         std::to_string(info.MaxWidth);
}

}  // namespace

void TpqPDFExtendedFont::WriteSimple(TpqPDFObjectWriter& w, int index, const TpqPDFFontWriteOptions& options) {
  const TpqPDFFontInfo& info = Info();
  const int F = info.ObjectNumber;
  // The descriptor's number is taken before anything else is written; the font dictionary reuses
  // the number reserved in Info().
  const int D = w.NextObjectNumber();
  // Symbol fonts draw with their own built-in codes.
  const std::string encoding = IsSymbolic() ? "" : "/Encoding " + PDFEncodingEntry(options.Encoding);
  const std::string flags = std::to_string(info.Flags), stem = std::to_string(info.StemV);

  // A font that is not TrueType gets a Type1 dictionary and descriptor and no font file.
  if (info.Kind != 0) {
    const std::string bn = PDFNameToken(fBaseFontName);
    std::string text = "/Type /Font/Subtype /Type1/Name /F" + std::to_string(index) + "/BaseFont /" + bn + encoding +
                       "/FirstChar 32/LastChar 255";
    // /Widths is left out for fixed-pitch fonts.
    if (!info.FixedPitch) text += "/Widths [" + WidthsArray(options.Encoding) + "]";
    w.WriteObject(text + "/FontDescriptor " + ObjectRef(D) + "\r\n", F, true);
    w.WriteObject("/Type /FontDescriptor/FontName /" + bn + "/Flags " + flags +
                      BBoxText(info, "/FontBBox[%d %d %d %d]") + MetricsText(info) + "/StemH " + stem + "/StemV " +
                      stem + "\r\n",
                  D, true);
    return;
  }

  // The file decides the name: a subset tag only goes on a font that is really embedded.
  const std::vector<uint8_t> file = FontFile(options.Embedding);
  const bool tagged = options.Embedding == etfSubset && !file.empty();
  const std::string bn = (tagged ? PDFSubsetTag(file) : "") + PDFNameToken(fBaseFontName);
  std::string text = "/Type /Font/Subtype /TrueType/Name /F" + std::to_string(index) + "/BaseFont /" + bn +
                     (encoding.empty() ? "" : " " + encoding) + "/FirstChar 32/LastChar 255";
  // A subset TrueType font always gets /Widths, even when it is fixed-pitch.
  if (!info.FixedPitch || fSubset) text += "/Widths [" + WidthsArray(options.Encoding) + "]";
  w.WriteObject(text + "/FontDescriptor " + ObjectRef(D) + "\r\n", F, true);

  std::string desc = "/Type /FontDescriptor/FontName /" + bn + " /Flags " + flags +
                     BBoxText(info, "/FontBBox[%d %d %d %d]") + MetricsText(info) + "/MissingWidth " +
                     std::to_string(info.MaxWidth) + "/StemH " + stem + "/StemV " + stem + "/ItalicAngle " +
                     std::to_string(info.ItalicAngle);
  // FF stays 0 without a file, and 0 then means no /FontFile2 and no stream.
  int FF = 0;
  if (!file.empty()) {
    FF = w.NextObjectNumber();
    desc += "/FontFile2 " + ObjectRef(FF);
  }
  w.WriteObject(desc + "\r\n", D, true);
  if (FF) WriteFontFileObject(w, FF, file, options);
}

void TpqPDFExtendedFont::WriteComposite(TpqPDFObjectWriter& w, int index, const TpqPDFFontWriteOptions& options) {
  const TpqPDFFontInfo& info = Info();
  const int F = info.ObjectNumber;
  const std::string i = std::to_string(index);

  if (info.Kind != 0) {
    // Not a TrueType font: it gets a dictionary so that the resource exists, but draws nothing.
    w.WriteObject("/Type/Font/Subtype /Type1/Name /F" + i + "/BaseFont /" + PDFNameToken(fBaseFontName) +
                      "/Encoding /" + PDFEncodingName(options.Encoding) + "\r\n",
                  F, true);
    return;
  }
  // The codes are glyph numbers, so the map back to Unicode is this font's own.
  const int cmapObject = w.NextObjectNumber();

  // The codes of a composite font are glyph numbers of this very file, which a reader
  // cannot match to any other font: with embedding off, the glyphs drawn go in as a subset.
  const TpqTTFontEmbedding embedding = options.Embedding == etfNone ? etfSubset : options.Embedding;
  const std::vector<uint8_t> file = FontFile(embedding);
  const bool tagged = embedding == etfSubset && !file.empty();
  const std::string bn = (tagged ? PDFSubsetTag(file) : "") + PDFNameToken(fBaseFontName);
  // Numbers are taken in the order ToUnicode, descendant C, descriptor D, CIDToGIDMap G and font
  // file FF. Each is referred to before its object is written.
  const int C = w.NextObjectNumber();
  w.WriteObject("/Type/Font/Subtype/Type0/Name/F" + i + "/BaseFont/" + bn + "/Encoding/Identity-H/ToUnicode " +
                    ObjectRef(cmapObject) + "/DescendantFonts [" + ObjectRef(C) + "]\r\n",
                F, true);
  const int D = w.NextObjectNumber();
  std::string cid = "/Type/Font/Subtype/CIDFontType2/BaseFont/" + bn + "/FontDescriptor " + ObjectRef(D) +
                    "/CIDSystemInfo\r\n<<\r\n/Registry(Adobe)/Ordering(Identity)/Supplement 0\r\n>>\r\n";
  // /W lists only drawn glyphs; every other code takes /DW, the font's MaxWidth.
  if (!info.FixedPitch) cid += "/W [" + GlyphWidthsArray() + "]";
  cid += "/DW " + std::to_string(info.MaxWidth);
  // Codes are glyph numbers unless some glyph was drawn for other characters too.
  const int G = fAliasGlyphs.empty() ? 0 : w.NextObjectNumber();
  cid += G ? "/CIDToGIDMap " + ObjectRef(G) : "/CIDToGIDMap/Identity";
  w.WriteObject(cid, C, true);
  if (G) WriteCMapObject(w, G, CIDToGIDMapBytes(), options);  // a deflated stream like the CMap

  int FF = 0;
  if (!file.empty()) FF = w.NextObjectNumber();
  std::string desc = "/Type/FontDescriptor/FontName/" + bn + "/Flags " + std::to_string(info.Flags) +
                     BBoxText(info, "/FontBBox [%d %d %d %d]") + MetricsText(info) + "/MissingWidth " +
                     std::to_string(info.MaxWidth) + "/StemV " + std::to_string(info.StemV) + "/ItalicAngle " +
                     std::to_string(info.ItalicAngle);
  if (FF) desc += "/FontFile2 " + ObjectRef(FF);
  w.WriteObject(desc + "\r\n", D, true);
  if (FF) WriteFontFileObject(w, FF, file, options);
  // Written last from fDrawn, so the CMap covers alias codes as well as plain glyph numbers.
  WriteCMapObject(w, cmapObject, ToUnicodeCMapText(fDrawn), options);
}

}  // namespace quill
