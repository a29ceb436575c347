// Stand-in for the platform's font services: text extents, text metrics, outline metrics,
// the font file itself. Every measurement in the system goes through these functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Graphics.h"
#include "platform/SysUtils.h"

namespace vcl {

// Raised only when no font at all can be loaded (an empty or broken font installation).
// An unknown face name is not an error: it falls back to the default face.
VCL_EXCEPTION(EFontError, Exception);

// Pitch-and-family bits of TTextMetric::PitchAndFamily.
constexpr uint8_t TMPF_FIXED_PITCH = 0x01;  // set for VARIABLE pitch fonts (the platform's naming)
constexpr uint8_t TMPF_VECTOR = 0x02, TMPF_TRUETYPE = 0x04, TMPF_DEVICE = 0x08;
constexpr uint8_t FF_DONTCARE = 0x00, FF_ROMAN = 0x10, FF_SWISS = 0x20, FF_MODERN = 0x30, FF_SCRIPT = 0x40,
                  FF_DECORATIVE = 0x50;

struct TTextMetric {
  int Height = 0, Ascent = 0, Descent = 0, InternalLeading = 0, ExternalLeading = 0;
  int AveCharWidth = 0, MaxCharWidth = 0, Weight = 400, Overhang = 0;
  bool Italic = false, Underlined = false, StruckOut = false;
  uint8_t FirstChar = 0x20, LastChar = 0xFF, DefaultChar = 0x1F, BreakChar = 0x20;
  uint8_t PitchAndFamily = 0, CharSet = 0;
};

struct TOutlineTextMetric {
  TTextMetric TextMetric;
  unsigned EMSquare = 2048;
  int ItalicAngle = 0;  // tenths of a degree, counter-clockwise from vertical (negative leans right)
  int Ascent = 0, Descent = 0, LineGap = 0;  // typographic, in pixels at the font's size
  int CapEmHeight = 0, XHeight = 0;
  TRect FontBox;  // pixels at the font's size
  int UnderscoreSize = 0, UnderscorePosition = 0, StrikeoutSize = 0, StrikeoutPosition = 0;
  unsigned fsType = 0;  // OS/2 embedding licence bits
  // From the name table: family (1), full face name "Liberation Sans Bold" (4), style
  // "Bold" (2), and the unique identifier (3), which the platform calls the full name.
  std::string FamilyName, FaceName, StyleName, FullName;
};

// Extent of byte text in the font: cx = sum of the hinted integer advances at the font's
// pixel size, cy = the text-metric height. The bytes are read in the code page of the
// font's character set (the system code page for the default, symbol and OEM sets).
TSize TextExtent(const TFont& font, std::string_view text);
// Extent of Unicode text (UTF-16): the sum of the characters' advances in the font; text
// that is shaped to be drawn (NeedsShaping, TextShaper.h) or that the face lacks is as wide
// as the shaper lays it out, fallback faces included.
TSize TextExtentW(const TFont& font, std::u16string_view text);
TTextMetric GetTextMetrics(const TFont& font);
// False when the face has no outline (a bitmap font) or could not be loaded.
bool GetOutlineTextMetrics(const TFont& font, TOutlineTextMetric& otm);
// The font file's bytes (empty when not readable). For a face inside a collection (.ttc)
// this is that one face rebuilt as a standalone font file, so that table offsets and the
// table directory at offset 0 are what a reader of a single TrueType file expects.
std::vector<uint8_t> GetFontData(const TFont& font);
// One face of a TrueType collection (.ttc bytes) rebuilt as a standalone font file: its
// tables copied after a fresh directory, the head checksum adjustment recomputed. Empty when
// the collection is damaged or has no such face. GetFontData uses it.
std::vector<uint8_t> ExtractCollectionFace(const std::vector<uint8_t>& collection, int index);
// Advance widths of the bytes first..last in pixels, read in the code page of the font's
// character set as TextExtent reads them.
std::vector<int> GetCharWidths(const TFont& font, uint8_t first, uint8_t last);
// Character sets the face supports (from its code-page ranges). Empty for a face name that
// is neither installed nor aliased: enumerating an absent face yields nothing.
std::vector<TFontCharset> GetFaceCharsets(const std::string& faceName);
// Glyph index of a Unicode code point in the font (0 = missing).
unsigned GetGlyphIndex(const TFont& font, char32_t codePoint);
// The font file (and face index inside it) that draws the font: the face the font service
// measures. False when no scalable face is found. (FontResolve.cpp)
bool ResolveFontFile(const TFont& font, std::string& path, int& index);

// Where a font request ends up: the font file and face index inside it, the family that was
// chosen, and whether that is a stand-in for an unknown face. Substituted is false for a
// face that is installed or has a configured metric-compatible alias (Arial and Liberation
// Sans). Renderers that draw the text use this file so that drawing and measuring agree.
struct TFontLocation {
  std::string FileName;
  int FaceIndex = 0;
  std::string Family;  // in the system code page
  bool Substituted = false;
  bool SyntheticBold = false;    // bold asked for, face has none: advances are one pixel wider
  bool SyntheticItalic = false;  // italic asked for, face has none: drawn slanted
  int PixelSize = 0;             // em size in pixels used for measuring
};
TFontLocation LocateFont(const TFont& font);

// The character set DEFAULT_CHARSET stands for under the system code page.
TFontCharset SystemDefaultCharset();

// An installed face that has the characters of text which font's own face lacks (found by
// fontconfig's character coverage), or "" when font's face has them all or no face does
// better. Symbol-font codes (U+F000..U+F0FF) and blanks are not looked at.
std::string FallbackFaceFor(const TFont& font, std::u16string_view text);

}  // namespace vcl
