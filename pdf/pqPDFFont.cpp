#include "pdf/pqPDFFont.h"

#include <algorithm>
#include <cstdlib>

#include "platform/CodePage.h"
#include "platform/Screen.h"

namespace quill {

const std::array<const char*, 14> kPDFStandardFonts = {
    "Times-Roman", "Times-Bold",        "Times-Italic",         "Times-BoldItalic",
    "Helvetica",   "Helvetica-Bold",    "Helvetica-Oblique",    "Helvetica-BoldOblique",
    "Courier",     "Courier-Bold",      "Courier-Oblique",      "Courier-BoldOblique",
    "Symbol",      "ZapfDingbats"};

std::string PDFEncodingName(TpqPDFFontEncoding e) {
  static const char* names[] = {"WinAnsiEncoding", "MacRomanEncoding", "MacExpertEncoding", "StandardEncoding",
                                "PDFDocEncoding"};
  return names[e <= fePDFDocEncoding ? e : 0];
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
  if (GetFontData(font).empty()) return false;
  std::vector<TFontCharset> sets = GetFaceCharsets(font.Name());
  if (sets.size() > 19) sets.resize(19);
  auto has = [&](TFontCharset c) { return std::find(sets.begin(), sets.end(), c) != sets.end(); };
  return has(font.Charset()) || (font.Charset() == DEFAULT_CHARSET && has(DefaultCharsetOfSystem()));
}

}  // namespace

TpqPDFFont::TpqPDFFont(const TFont& font, bool subset, int objectNumber)
    : fFont(font), fInfo(std::make_unique<TpqPDFFontInfo>()) {
  fInfo->ObjectNumber = objectNumber;
  fInfo->StrikeoutSize = fFont.Size() / 20;
  fInfo->StrikeoutPosition = std::abs(fFont.Height()) / 5;
  fInfo->UnderlineSize = fFont.Size() / 10;
  Measure(subset);
  Name();
}

bool TpqPDFFont::SameFont(const TFont& font) const {
  return fFont.Name() == font.Name() && fFont.Charset() == font.Charset() && fFont.Bold() == font.Bold() &&
         fFont.Italic() == font.Italic();
}

void TpqPDFFont::Measure(bool subset) {
  TFont big(fFont);
  big.SetPixelsPerInch(ScreenPixelsPerInch());
  big.SetSize(1000);
  const TTextMetric tm = GetTextMetrics(big);
  TpqPDFFontInfo& info = *fInfo;
  const uint8_t pf = tm.PitchAndFamily;

  if ((pf & TMPF_TRUETYPE) && SupportsCharset(fFont)) info.Kind = 0;
  else if ((pf & TMPF_FIXED_PITCH) && (pf & TMPF_VECTOR) && (pf & TMPF_DEVICE)) info.Kind = 1;
  info.FixedPitch = !(pf & TMPF_FIXED_PITCH);

  if (!info.FixedPitch || subset) {
    const std::vector<int> widths = GetCharWidths(big, 32, 255);
    for (size_t i = 0; i < info.Widths.size() && i < widths.size(); ++i) info.Widths[i] = ToGlyphUnits(widths[i]);
  } else {
    info.MaxWidth = ToGlyphUnits(TextExtent(big, " ").cx);
  }

  info.Flags = (info.FixedPitch ? 1 : 0) + ((pf & 0x10) ? 2 : 0) + (fFont.Charset() == SYMBOL_CHARSET ? 4 : 0) +
               ((pf & 0x40) ? 8 : 0) + (fFont.Charset() != SYMBOL_CHARSET ? 32 : 0) + (fFont.Italic() ? 64 : 0);
  info.Ascent = ToGlyphUnits(tm.Ascent);
  info.Descent = -std::abs(ToGlyphUnits(tm.Descent));
  info.CapHeight = info.Ascent;
  info.AvgWidth = ToGlyphUnits(tm.AveCharWidth);
  if (!info.FixedPitch) info.MaxWidth = ToGlyphUnits(tm.MaxCharWidth);
  info.FontBBox.Top = info.Ascent;
  info.FontBBox.Right = info.MaxWidth;
  info.FontBBox.Bottom = info.Descent;

  TOutlineTextMetric otm;
  if (info.Kind != 0 || !GetOutlineTextMetrics(big, otm)) return;
  const double p = ScreenPixelsPerInch(), size = fFont.Size();
  auto points = [&](int v) { return size * (v / p * 72) / 1000; };
  info.ItalicAngle = otm.ItalicAngle / 10;
  info.StemV = 78;
  info.StrikeoutSize = static_cast<int>(RoundHalfEven(points(otm.StrikeoutSize)));
  info.StrikeoutPosition = static_cast<int>(RoundHalfEven(points(otm.StrikeoutPosition)));
  info.UnderlineSize = static_cast<int>(RoundHalfEven(points(otm.UnderscoreSize)));
  info.UnderlinePosition = static_cast<int>(RoundHalfEven(points(otm.UnderscorePosition))) - 1;
}

void TpqPDFFont::Name() {
  const std::string& face = fFont.Name();
  if (fInfo->Kind != 2) {
    std::string name;
    std::copy_if(face.begin(), face.end(), std::back_inserter(name), [](char c) { return c != ' '; });
    if (fFont.Bold() || fFont.Italic()) name += ",";
    if (fFont.Bold()) name += "Bold";
    if (fFont.Italic()) name += "Italic";
    fBaseFontName = name;
    return;
  }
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
  if (cs != ANSI_CHARSET && cs != DEFAULT_CHARSET && SystemCodePage() != 1252) {
    fBaseFontName = "Symbol";
    return;
  }
  // Map the family onto Times, Helvetica or Courier, then pick the style within the group.
  const TTextMetric tm = GetTextMetrics(fFont);
  const uint8_t pf = tm.PitchAndFamily;
  const bool modern = (pf & 0x30) == 0x30;
  int n = -1;
  if (!(pf & TMPF_FIXED_PITCH) || modern) n = 11;
  if (!modern) {
    if (pf & 0x10) n = 3;
    if (pf & 0x20) n = 7;
  }
  if (!fFont.Italic()) n -= 2;
  if (tm.Weight < 700) n -= 1;
  fBaseFontName = n < 0 ? face : kPDFStandardFonts[n];
}

}  // namespace quill
