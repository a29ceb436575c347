/*
 * Describes platform fonts to a PDF writer. Four 256-entry tables give the Unicode character of
 * each code in the simple-font encodings, and reverseTable inverts them on demand. The text, width
 * and /Encoding helpers use those tables to map between code page 1252 codes and the codes of a
 * chosen encoding. The charset helpers choose code pages and simple or composite handling.
 * TpqPDFFont's constructor fills default metrics, then Measure reads a 1000-point copy of the
 * font, then Name picks the base font from the Kind that Measure set, so those two calls must stay
 * in that order.
 */
#include "pdf/pqPDFFont.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "platform/CodePage.h"
#include "platform/Screen.h"

namespace quill {

// Ordered as three families of four styles (regular, bold, italic, bold italic) followed by Symbol
// and ZapfDingbats; Name indexes into it by that layout, so reordering changes which font it
// picks.
const std::array<const char*, 14> kPDFStandardFonts = {
    "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
    "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
    "Symbol",      "ZapfDingbats"};

std::string PDFEncodingName(TpqPDFFontEncoding e) {
  static const char* names[] = {"WinAnsiEncoding", "MacRomanEncoding", "MacExpertEncoding", "StandardEncoding",
                                "PDFDocEncoding"};
  // Values past fePDFDocEncoding fall back to index 0, WinAnsiEncoding.
  return names[e <= fePDFDocEncoding ? e : 0];
}

namespace {

// Only printable ASCII 0x20..0x7E maps to itself; control codes and 0x7F stay 0, which every table
// uses to mean no character.
std::array<char16_t, 256> asciiTable() {
  std::array<char16_t, 256> t{};
  for (int c = 0x20; c < 0x7F; ++c) t[c] = static_cast<char16_t>(c);
  return t;
}

std::array<char16_t, 256> winAnsiTable() {
  std::array<char16_t, 256> t{};
  for (int c = 0x20; c < 0x100; ++c) {
    // Each single byte is converted through code page 1252; a byte that does not give exactly one
    // UTF-16 unit leaves its entry 0.
    const std::u16string u = CodePageToUtf16(std::string(1, static_cast<char>(c)), 1252);
    if (u.size() == 1) t[c] = u[0];
  }
  return t;
}

std::array<char16_t, 256> macRomanTable() {
  // The Mac OS Roman characters less those the PDF encoding leaves out (mathematical
  // signs, Greek letters, the lozenge), with the currency sign at 0xDB.
  static const char16_t high[128] = {
      0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
      0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
      0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
      0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0,      0x00C6, 0x00D8, 0,      0x00B1, 0,      0,
      0x00A5, 0x00B5, 0,      0,      0,      0,      0,      0x00AA, 0x00BA, 0,      0x00E6, 0x00F8, 0x00BF,
      0x00A1, 0x00AC, 0,      0x0192, 0,      0,      0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
      0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0,      0x00FF, 0x0178, 0x2044,
      0x00A4, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
      0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0,      0x00D2, 0x00DA, 0x00DB, 0x00D9,
      0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};
  // Entry 0x80 + i takes high[i], a 0 there marking a code without a character; e.g. high[14] =
  // U+00E9 puts é at 0x8E.
  std::array<char16_t, 256> t = asciiTable();
  for (int i = 0; i < 128; ++i) t[0x80 + i] = high[i];
  return t;
}

std::array<char16_t, 256> standardTable() {
  std::array<char16_t, 256> t = asciiTable();
  // StandardEncoding puts curly quotes at the ASCII apostrophe and grave positions; the straight
  // apostrophe moves to 0xA9 and the grave accent to 0xC1 below.
  t[0x27] = 0x2019;  // quoteright
  t[0x60] = 0x2018;  // quoteleft
  static const std::pair<uint8_t, char16_t> high[] = {
      {0xA1, 0x00A1}, {0xA2, 0x00A2}, {0xA3, 0x00A3}, {0xA4, 0x2044}, {0xA5, 0x00A5}, {0xA6, 0x0192}, {0xA7, 0x00A7},
      {0xA8, 0x00A4}, {0xA9, 0x0027}, {0xAA, 0x201C}, {0xAB, 0x00AB}, {0xAC, 0x2039}, {0xAD, 0x203A}, {0xAE, 0xFB01},
      {0xAF, 0xFB02}, {0xB1, 0x2013}, {0xB2, 0x2020}, {0xB3, 0x2021}, {0xB4, 0x00B7}, {0xB6, 0x00B6}, {0xB7, 0x2022},
      {0xB8, 0x201A}, {0xB9, 0x201E}, {0xBA, 0x201D}, {0xBB, 0x00BB}, {0xBC, 0x2026}, {0xBD, 0x2030}, {0xBF, 0x00BF},
      {0xC1, 0x0060}, {0xC2, 0x00B4}, {0xC3, 0x02C6}, {0xC4, 0x02DC}, {0xC5, 0x00AF}, {0xC6, 0x02D8}, {0xC7, 0x02D9},
      {0xC8, 0x00A8}, {0xCA, 0x02DA}, {0xCB, 0x00B8}, {0xCD, 0x02DD}, {0xCE, 0x02DB}, {0xCF, 0x02C7}, {0xD0, 0x2014},
      {0xE1, 0x00C6}, {0xE3, 0x00AA}, {0xE8, 0x0141}, {0xE9, 0x00D8}, {0xEA, 0x0152}, {0xEB, 0x00BA}, {0xF1, 0x00E6},
      {0xF5, 0x0131}, {0xF8, 0x0142}, {0xF9, 0x00F8}, {0xFA, 0x0153}, {0xFB, 0x00DF}};
  // Codes 0x80..0xFF not listed keep the 0 from asciiTable, so they have no character.
  for (auto [code, u] : high) t[code] = u;
  return t;
}

std::array<char16_t, 256> pdfDocTable() {
  std::array<char16_t, 256> t = asciiTable();
  static const char16_t high[] = {0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044,
                                  0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018,
                                  0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160,
                                  0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E};
  // Fills 0x80..0x9E from the 31 entries; 0x9F keeps 0.
  for (int i = 0; i < 31; ++i) t[0x80 + i] = high[i];
  t[0xA0] = 0x20AC;
  // Above 0xA0 each code equals its Latin-1 character, except 0xAD, which is left without one.
  for (int c = 0xA1; c < 0x100; ++c) t[c] = c == 0xAD ? 0 : static_cast<char16_t>(c);
  return t;
}

// The code of each character in encoding e (the lowest code where one character has two).
const std::map<char16_t, uint8_t>& reverseTable(TpqPDFFontEncoding e) {
  // One inverse table per encoding, built on its first request and kept afterwards; std::map nodes
  // never move on insertion, so a reference returned earlier stays valid when other encodings are
  // added.
  static std::map<int, std::map<char16_t, uint8_t>> made;
  auto [it, fresh] = made.try_emplace(e);
  if (fresh) {
    const auto& t = PDFEncodingTable(e);
    // Walking from 255 down lets a lower code overwrite a higher one of the same character, which
    // leaves the lowest code; codes below 0x20 and entries of 0 are never entered.
    for (int c = 255; c >= 0x20; --c)
      if (t[c]) it->second[t[c]] = static_cast<uint8_t>(c);
  }
  return it->second;
}

}  // namespace

std::string PDFEncodingEntry(TpqPDFFontEncoding e) {
  // Named encodings need no dictionary; only Standard and PDFDoc get a Differences array over the
  // WinAnsi base.
  if (e != feStandardEncoding && e != fePDFDocEncoding) return "/" + PDFEncodingName(e);
  // Glyph names looked up by character; a differing character with no entry here is not written
  // into Differences.
  static const std::map<char16_t, const char*> names = {{0x0027, "quotesingle"},
                                                        {0x0060, "grave"},
                                                        {0x00A1, "exclamdown"},
                                                        {0x00A2, "cent"},
                                                        {0x00A3, "sterling"},
                                                        {0x00A4, "currency"},
                                                        {0x00A5, "yen"},
                                                        {0x00A7, "section"},
                                                        {0x00A8, "dieresis"},
                                                        {0x00AA, "ordfeminine"},
                                                        {0x00AB, "guillemotleft"},
                                                        {0x00AF, "macron"},
                                                        {0x00B4, "acute"},
                                                        {0x00B6, "paragraph"},
                                                        {0x00B7, "periodcentered"},
                                                        {0x00B8, "cedilla"},
                                                        {0x00BA, "ordmasculine"},
                                                        {0x00BB, "guillemotright"},
                                                        {0x00BF, "questiondown"},
                                                        {0x00C6, "AE"},
                                                        {0x00D8, "Oslash"},
                                                        {0x00DF, "germandbls"},
                                                        {0x00E6, "ae"},
                                                        {0x00F8, "oslash"},
                                                        {0x0131, "dotlessi"},
                                                        {0x0141, "Lslash"},
                                                        {0x0142, "lslash"},
                                                        {0x0152, "OE"},
                                                        {0x0153, "oe"},
                                                        {0x0160, "Scaron"},
                                                        {0x0161, "scaron"},
                                                        {0x0178, "Ydieresis"},
                                                        {0x017D, "Zcaron"},
                                                        {0x017E, "zcaron"},
                                                        {0x0192, "florin"},
                                                        {0x02C6, "circumflex"},
                                                        {0x02C7, "caron"},
                                                        {0x02D8, "breve"},
                                                        {0x02D9, "dotaccent"},
                                                        {0x02DA, "ring"},
                                                        {0x02DB, "ogonek"},
                                                        {0x02DC, "tilde"},
                                                        {0x02DD, "hungarumlaut"},
                                                        {0x2013, "endash"},
                                                        {0x2014, "emdash"},
                                                        {0x2018, "quoteleft"},
                                                        {0x2019, "quoteright"},
                                                        {0x201A, "quotesinglbase"},
                                                        {0x201C, "quotedblleft"},
                                                        {0x201D, "quotedblright"},
                                                        {0x201E, "quotedblbase"},
                                                        {0x2020, "dagger"},
                                                        {0x2021, "daggerdbl"},
                                                        {0x2022, "bullet"},
                                                        {0x2026, "ellipsis"},
                                                        {0x2030, "perthousand"},
                                                        {0x2039, "guilsinglleft"},
                                                        {0x203A, "guilsinglright"},
                                                        {0x2044, "fraction"},
                                                        {0x20AC, "Euro"},
                                                        {0x2122, "trademark"},
                                                        {0x2212, "minus"},
                                                        {0xFB01, "fi"},
                                                        {0xFB02, "fl"}};
  const auto& target = PDFEncodingTable(e);
  const auto& winAnsi = PDFEncodingTable(feWinAnsiEncoding);
  std::string differences;
  int next = -1;
  // Worked for Standard: codes 39 and 96 give "39 /quoteright 96 /quoteleft"; 0xA4 and 0xA6 differ
  // but 0xA5 (yen in both) does not, giving "164 /fraction 166 /florin"; 0xA8 and 0xA9 are
  // consecutive, so they share one start: "168 /currency /quotesingle".
  for (int c = 32; c < 256; ++c) {
    // A code with no character in the target keeps WinAnsi's glyph, as does one whose character
    // already matches WinAnsi's.
    if (!target[c] || target[c] == winAnsi[c]) continue;
    auto it = names.find(target[c]);
    if (it == names.end()) continue;
    // next is one past the last written code, so only a gap starts a new number and a run of
    // consecutive codes shares one start index.
    if (c != next) differences += (differences.empty() ? "" : " ") + std::to_string(c);
    differences += std::string(" /") + it->second;
    next = c + 1;
  }
  return "<</Type/Encoding/BaseEncoding/WinAnsiEncoding/Differences [" + differences + "]>>";
}

const std::array<char16_t, 256>& PDFEncodingTable(TpqPDFFontEncoding e) {
  // Each table is built once, on the first call, and shared by all later calls and by
  // reverseTable.
  static const std::array<char16_t, 256> winAnsi = winAnsiTable(), macRoman = macRomanTable(),
                                         standard = standardTable(), pdfDoc = pdfDocTable();
  switch (e) {
    case feMacRomanEncoding: return macRoman;
    case feStandardEncoding: return standard;
    case fePDFDocEncoding: return pdfDoc;
    default: return winAnsi;
  }
}

std::string EncodeSimpleFontText(std::string_view text, TpqPDFFontEncoding e) {
  // Both use the WinAnsi table, so the 1252 bytes already are their codes.
  if (e == feWinAnsiEncoding || e == feMacExpertEncoding) return std::string(text);
  const auto& from = PDFEncodingTable(feWinAnsiEncoding);
  const auto& to = reverseTable(e);
  std::string out;
  out.reserve(text.size());
  for (unsigned char b : text) {
    // Each byte becomes its character through code page 1252 and is then looked up in the target's
    // inverse table.
    const char16_t u = b < 0x20 ? b : from[b];
    // Bytes below 0x20, and 1252 bytes whose table entry is 0, pass through unchanged rather than
    // becoming '?'.
    if (u < 0x20) {
      out += static_cast<char>(b);  // control characters pass as they are
      continue;
    }
    auto it = to.find(u);
    // Example: 0xE9 (é in 1252) becomes 0x8E under MacRoman; under Standard, which has no é, it
    // becomes '?'.
    out += it != to.end() ? static_cast<char>(it->second) : '?';
  }
  return out;
}

std::array<int, 224> EncodeSimpleFontWidths(const std::array<int, 224>& widths1252, TpqPDFFontEncoding e,
                                            int missingWidth) {
  // Same rule as EncodeSimpleFontText: these encodings share the 1252 codes, so the widths are
  // returned as given.
  if (e == feWinAnsiEncoding || e == feMacExpertEncoding) return widths1252;
  const auto& table = PDFEncodingTable(e);
  const auto& winAnsi = reverseTable(feWinAnsiEncoding);
  std::array<int, 224> out;
  for (int c = 32; c < 256; ++c) {
    // Code c goes to its character in e, then to the lowest 1252 code of that character, then to
    // that code's width; e.g. MacRoman 0x8E (é) takes widths1252[0xE9 - 32], and a code whose
    // character 1252 lacks takes missingWidth.
    auto it = table[c] ? winAnsi.find(table[c]) : winAnsi.end();
    out[c - 32] = it != winAnsi.end() ? widths1252[it->second - 32] : missingWidth;
  }
  return out;
}

bool TpqPDFFont::IsSymbolic() const {
  // The base font name is set by Name, so for a non-symbol charset this can be true only after
  // Name has chosen Symbol or ZapfDingbats.
  return fFont.Charset() == SYMBOL_CHARSET || fBaseFontName == "Symbol" || fBaseFontName == "ZapfDingbats";
}

int CharsetToCodePage(TFontCharset charset) {
  switch (charset) {
    case ANSI_CHARSET: return 1252;
    case SHIFTJIS_CHARSET: return 932;
    case HANGEUL_CHARSET: return 949;
    case JOHAB_CHARSET: return 1361;
    case GB2312_CHARSET: return 936;
    case CHINESEBIG5_CHARSET: return 950;
    case GREEK_CHARSET: return 1253;
    case TURKISH_CHARSET: return 1254;
    case VIETNAMESE_CHARSET: return 1258;
    case HEBREW_CHARSET: return 1255;
    case ARABIC_CHARSET: return 1256;
    case BALTIC_CHARSET: return 1257;
    case THAI_CHARSET: return 874;
    case EASTEUROPE_CHARSET: return 1250;
    case RUSSIAN_CHARSET: return 1251;
    // Every other set, DEFAULT and SYMBOL among them, takes the system's code page.
    default: return SystemCodePage();
  }
}

TFontCharset DefaultCharsetOfSystem() { return SystemDefaultCharset(); }

bool IsSimpleFontCharset(TFontCharset charset) {
  return charset == ANSI_CHARSET || charset == SYMBOL_CHARSET ||
         (charset == DEFAULT_CHARSET && SystemCodePage() == 1252);
}

bool IsCompositeCharset(TFontCharset charset) {
  return charset != ANSI_CHARSET && !(charset == DEFAULT_CHARSET && SystemCodePage() == 1252);
}

// ---- TpqPDFFont ---------------------------------------------------------------------------

namespace {

// A pixel length of the 1000-point font in 1/1000 units (72 / screen pixels per inch).
int ToGlyphUnits(double pixels) { return static_cast<int>(RoundHalfEven(pixels * 72.0 / ScreenPixelsPerInch())); }

// The face can draw this character set, and its file can be read.
bool SupportsCharset(const TFont& font) {
  // A face whose file cannot be read counts as unsupported whatever character sets it reports.
  if (GetFontData(font).empty()) return false;
  std::vector<TFontCharset> sets = GetFaceCharsets(font.Name());
  // Only the first 19 reported character sets are searched.
  if (sets.size() > 19) sets.resize(19);
  auto has = [&](TFontCharset c) { return std::find(sets.begin(), sets.end(), c) != sets.end(); };
  // DEFAULT is tested as the character set the system uses in its place.
  return has(font.Charset()) || (font.Charset() == DEFAULT_CHARSET && has(DefaultCharsetOfSystem()));
}

}  // namespace

// Strikeout and underline values from the point size and pixel height stand unless Measure
// replaces them from outline metrics; size 10 and height -13 give 0, 2 and 1 by integer division.
TpqPDFFont::TpqPDFFont(const TFont& font, bool subset, int objectNumber, bool glyphCoded)
    : fFont(font), fInfo(std::make_unique<TpqPDFFontInfo>()), fGlyphCoded(glyphCoded) {
  fInfo->ObjectNumber = objectNumber;
  fInfo->StrikeoutSize = fFont.Size() / 20;
  fInfo->StrikeoutPosition = std::abs(fFont.Height()) / 5;
  fInfo->UnderlineSize = fFont.Size() / 10;
  // Measure must run before Name, which chooses the base font from the Kind set here.
  Measure(subset);
  Name();
}

bool TpqPDFFont::SameFont(const TFont& font) const {
  // Size is not compared, so one resource serves every size of the same face and style.
  return fFont.Name() == font.Name() && fFont.Charset() == font.Charset() && fFont.Bold() == font.Bold() &&
         fFont.Italic() == font.Italic();
}

void TpqPDFFont::Measure(bool subset) {
  // The copy at 1000 points and screen resolution gives pixel metrics that ToGlyphUnits turns
  // straight into 1/1000 glyph units.
  TFont big(fFont);
  big.SetPixelsPerInch(ScreenPixelsPerInch());
  big.SetSize(1000);
  const TTextMetric tm = GetTextMetrics(big);
  TpqPDFFontInfo& info = *fInfo;
  const uint8_t pf = tm.PitchAndFamily;

  // Glyph-coded text needs only the file: its characters were looked up in the file itself.
  if ((pf & TMPF_TRUETYPE) && (fGlyphCoded ? !GetFontData(fFont).empty() : SupportsCharset(fFont)))
    info.Kind = 0;
  else if ((pf & TMPF_FIXED_PITCH) && (pf & TMPF_VECTOR) && (pf & TMPF_DEVICE))
    info.Kind = 1;
  // The TMPF_FIXED_PITCH bit is set for variable-pitch fonts, so its absence means fixed pitch.
  info.FixedPitch = !(pf & TMPF_FIXED_PITCH);

  // Per-code widths are measured for proportional fonts and for any subset; a fixed-pitch font
  // otherwise keeps the 600 fill and takes MaxWidth from one space.
  if (!info.FixedPitch || subset) {
    const std::vector<int> widths = GetCharWidths(big, 32, 255);
    // At most 224 widths are copied; codes beyond what GetCharWidths returned keep 600.
    for (size_t i = 0; i < info.Widths.size() && i < widths.size(); ++i) info.Widths[i] = ToGlyphUnits(widths[i]);
  } else {
    info.MaxWidth = ToGlyphUnits(TextExtent(big, " ").cx);
  }

  // Bits of the PDF font descriptor /Flags: 1 FixedPitch, 2 Serif (family bit 0x10), 4 Symbolic, 8
  // Script (family bit 0x40), 32 Nonsymbolic, 64 Italic; a proportional roman italic text face
  // gives 2 + 32 + 64 = 98.
  info.Flags = (info.FixedPitch ? 1 : 0) + ((pf & 0x10) ? 2 : 0) + (fFont.Charset() == SYMBOL_CHARSET ? 4 : 0) +
               ((pf & 0x40) ? 8 : 0) + (fFont.Charset() != SYMBOL_CHARSET ? 32 : 0) + (fFont.Italic() ? 64 : 0);
  info.Ascent = ToGlyphUnits(tm.Ascent);
  // Descent is made negative whatever sign the metric has; CapHeight just copies Ascent.
  info.Descent = -std::abs(ToGlyphUnits(tm.Descent));
  info.CapHeight = info.Ascent;
  info.AvgWidth = ToGlyphUnits(tm.AveCharWidth);
  // A fixed-pitch font keeps the space width set above.
  if (!info.FixedPitch) info.MaxWidth = ToGlyphUnits(tm.MaxCharWidth);
  // The box keeps its default Left of -250.
  info.FontBBox.Top = info.Ascent;
  info.FontBBox.Right = info.MaxWidth;
  info.FontBBox.Bottom = info.Descent;

  TOutlineTextMetric otm;
  // Only Kind 0 with outline metrics goes on; any other font keeps the constructor's strikeout and
  // underline values and StemV 0.
  if (info.Kind != 0 || !GetOutlineTextMetrics(big, otm)) return;
  const double p = ScreenPixelsPerInch(), size = fFont.Size();
  // Turns a pixel value of the 1000-point copy into points at the real size: at 96 ppi and size
  // 10, 67 pixels is 67 / 96 * 72 = 50.25 points at 1000, so 0.5025 points, which rounds to 1.
  auto points = [&](int v) { return size * (v / p * 72) / 1000; };
  // Tenths of a degree to whole degrees, truncating toward zero: -125 becomes -12.
  info.ItalicAngle = otm.ItalicAngle / 10;
  info.StemV = 78;
  info.StrikeoutSize = static_cast<int>(RoundHalfEven(points(otm.StrikeoutSize)));
  info.StrikeoutPosition = static_cast<int>(RoundHalfEven(points(otm.StrikeoutPosition)));
  info.UnderlineSize = static_cast<int>(RoundHalfEven(points(otm.UnderscoreSize)));
  // One point is taken off the rounded underline position.
  info.UnderlinePosition = static_cast<int>(RoundHalfEven(points(otm.UnderscorePosition))) - 1;
}

void TpqPDFFont::Name() {
  const std::string& face = fFont.Name();
  // Kind 0 and 1 fonts keep their face with spaces removed and a style suffix: "Book Face" bold
  // italic becomes "BookFace,BoldItalic".
  if (fInfo->Kind != 2) {
    std::string name;
    std::copy_if(face.begin(), face.end(), std::back_inserter(name), [](char c) { return c != ' '; });
    if (fFont.Bold() || fFont.Italic()) name += ",";
    if (fFont.Bold()) name += "Bold";
    if (fFont.Italic()) name += "Italic";
    fBaseFontName = name;
    return;
  }
  // Kind 2 fonts are written as one of the 14 standard fonts; a face already named like one is
  // used as it is.
  for (const char* standard : kPDFStandardFonts)
    if (face == standard) {
      fBaseFontName = face;
      return;
    }
  const TFontCharset cs = fFont.Charset();
  if (cs == SYMBOL_CHARSET) {
    fBaseFontName = "ZapfDingbats";
    return;
  }
  // Any other set besides ANSI and DEFAULT falls to Symbol when the system code page is not 1252.
  if (cs != ANSI_CHARSET && cs != DEFAULT_CHARSET && SystemCodePage() != 1252) {
    fBaseFontName = "Symbol";
    return;
  }
  // Map the family onto Times, Helvetica or Courier, then pick the style within the group.
  const TTextMetric tm = GetTextMetrics(fFont);
  const uint8_t pf = tm.PitchAndFamily;
  // n starts at a group's bold italic entry: 11 (Courier) for fixed pitch or family bits 0x30,
  // then 3 (Times) when bit 0x10 is set or 7 (Helvetica) when bit 0x20 is set, a later test
  // overwriting an earlier one.
  const bool modern = (pf & 0x30) == 0x30;
  int n = -1;
  if (!(pf & TMPF_FIXED_PITCH) || modern) n = 11;
  if (!modern) {
    if (pf & 0x10) n = 3;
    if (pf & 0x20) n = 7;
  }
  // Not italic steps back two entries and weight under 700 one more: swiss regular gives 7 - 2 - 1
  // = 4, Helvetica; roman bold italic stays 3, Times-BoldItalic.
  if (!fFont.Italic()) n -= 2;
  if (tm.Weight < 700) n -= 1;
  // With no family matched n starts at -1 and ends negative (e.g. -1 - 2 - 1 = -4), and the face
  // name itself is kept.
  fBaseFontName = n < 0 ? face : kPDFStandardFonts[n];
}

}  // namespace quill
