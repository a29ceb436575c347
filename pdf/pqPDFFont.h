// PDF fonts: how a platform font is classified, measured and named for a PDF file.
//
// Every distinct font (face, character set, bold, italic) drawn in a document becomes one
// PDF font resource. TpqPDFFont measures a 1000-point instance of the font through the
// platform's font services, so every length in TpqPDFFontInfo is already in PDF glyph
// space (1/1000 of the font size). The TrueType tables and the embedded font file are the
// business of TpqPDFExtendedFont (pqExPDFFont.h).
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Fonts.h"
#include "platform/Graphics.h"

namespace quill {

using namespace vcl;

enum TpqTTFontEmbedding : uint8_t { etfNone, etfFull, etfSubset };

enum TpqPDFFontEncoding : uint8_t {
  feWinAnsiEncoding,
  feMacRomanEncoding,
  feMacExpertEncoding,
  feStandardEncoding,
  fePDFDocEncoding
};
// The name written after /Encoding for each value: "WinAnsiEncoding" ...
std::string PDFEncodingName(TpqPDFFontEncoding e);

// The character of each code of a simple-font encoding (0 where the code has none).
// MacExpertEncoding holds variant glyphs rather than characters: its table is WinAnsi's.
const std::array<char16_t, 256>& PDFEncodingTable(TpqPDFFontEncoding e);
// Text of code page 1252 as the codes of encoding e; a character e cannot hold becomes '?'.
std::string EncodeSimpleFontText(std::string_view text, TpqPDFFontEncoding e);
// Widths of codes 32..255 in encoding e from widths of the same codes in code page 1252:
// each code takes the width of the 1252 code of its character; codes without a
// character take missingWidth.
std::array<int, 224> EncodeSimpleFontWidths(const std::array<int, 224>& widths1252, TpqPDFFontEncoding e,
                                            int missingWidth);

// The /Encoding value of a simple font written with encoding e: a name where readers know
// the encoding for every kind of font (WinAnsi, MacRoman, MacExpert), otherwise a
// dictionary of WinAnsi with the codes that differ named (Standard, PDFDoc).
std::string PDFEncodingEntry(TpqPDFFontEncoding e);

// The 14 standard fonts of PDF, index 0..13.
extern const std::array<const char*, 14> kPDFStandardFonts;

// Code page of the text of a font in this character set (composite text).
int CharsetToCodePage(TFontCharset charset);
// The character set that DEFAULT_CHARSET stands for under the system code page.
TFontCharset DefaultCharsetOfSystem();
// Drawn as a simple font: ANSI, SYMBOL, or DEFAULT under code page 1252.
bool IsSimpleFontCharset(TFontCharset charset);
// The TrueType test for reading the character map: anything but ANSI, or DEFAULT under
// 1252 (SYMBOL counts as composite here).
bool IsCompositeCharset(TFontCharset charset);

struct TpqPDFFontBox {
  int Left = -250, Top = 900, Right = 1000, Bottom = -200;
};

// Metrics of one font; lengths in 1/1000 of the font size unless said otherwise.
struct TpqPDFFontInfo {
  int ObjectNumber = 0;
  std::array<int, 224> Widths;  // codes 32..255
  int Flags = 0;
  TpqPDFFontBox FontBBox;
  int Ascent = 800, Descent = -200, CapHeight = 700;
  int AvgWidth = 576, MaxWidth = 576;
  int StemV = 0;
  int ItalicAngle = 0;
  int StrikeoutSize = 0, StrikeoutPosition = 0;  // points at the font's size
  int UnderlineSize = 0, UnderlinePosition = -1;
  int Kind = 2;  // 0 embeddable TrueType, 1 device outline font, 2 any other font
  bool FixedPitch = false;

  TpqPDFFontInfo() { Widths.fill(600); }
  int Width(unsigned char c) const { return c >= 32 ? Widths[c - 32] : 0; }
};

class TpqPDFFont {
public:
  // A glyph-coded font is always written as a composite font whose codes are glyph
  // numbers, whatever its character set: shaped text of any script is drawn with it.
  TpqPDFFont(const TFont& font, bool subset, int objectNumber, bool glyphCoded = false);
  virtual ~TpqPDFFont() = default;
  TpqPDFFont(const TpqPDFFont&) = delete;
  TpqPDFFont& operator=(const TpqPDFFont&) = delete;

  const TFont& Font() const { return fFont; }
  const TpqPDFFontInfo& Info() const { return *fInfo; }
  TpqPDFFontInfo& Info() { return *fInfo; }
  const std::string& BaseFontName() const { return fBaseFontName; }
  // Same face (case-sensitive), character set, boldness and italics: one PDF resource.
  bool SameFont(const TFont& font) const;
  bool IsComposite() const { return fGlyphCoded || !IsSimpleFontCharset(fFont.Charset()); }
  bool GlyphCoded() const { return fGlyphCoded; }
  // A font of symbols (symbol character set, or drawn as Symbol or ZapfDingbats): its codes
  // are its own, so it is written without an /Encoding and its text is not re-encoded.
  bool IsSymbolic() const;

protected:
  TFont fFont;
  std::unique_ptr<TpqPDFFontInfo> fInfo;
  std::string fBaseFontName;
  bool fGlyphCoded = false;

private:
  void Measure(bool subset);
  void Name();
};

}  // namespace quill
