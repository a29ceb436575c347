// TpqPDFExtendedFont: a PDF font with the TrueType tables it needs (character map, glyph
// widths), the characters drawn with it, and the writing of its dictionaries and embedded
// font file at the end of the document.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pdf/pqPDFFont.h"
#include "pdf/pqPDFWriter.h"
#include "pdf/pqTrueType.h"

namespace quill {

// What the writer tells a font when it writes its objects.
struct TpqPDFFontWriteOptions {
  TpqPDFFontEncoding Encoding = feWinAnsiEncoding;
  TpqTTFontEmbedding Embedding = etfNone;
  // Applied to every stream's bytes after compression (the security handler); may be empty.
  std::function<void(TMemoryStream& data, int objectNumber)> EncryptStream;
};

// A PDF name token for a font name: bytes outside the printable ASCII range and the PDF
// delimiters are written as #xx, so a face name with spaces or accents stays one token.
std::string PDFNameToken(std::string_view name);
// The subset tag of an embedded subset, "ABCDEF+": six capitals drawn from the subset's bytes,
// so that every subset of a file has its own name.
std::string PDFSubsetTag(const std::vector<uint8_t>& file);

// A ToUnicode CMap program mapping two-byte glyph codes to the characters they stand for
// (UTF-16, several for a ligature or a cluster; glyphs without characters are left out;
// CR LF line ends).
std::string ToUnicodeCMapText(const std::map<uint16_t, std::u16string>& glyphToUnicode);

class TpqPDFExtendedFont : public TpqPDFFont {
public:
  TpqPDFExtendedFont(const TFont& font, bool subset, int objectNumber, bool glyphCoded = false);

  bool Subset() const { return fSubset; }
  const TpqTTCharMap& CharMap() const { return fCharMap; }
  const std::vector<TpqTTGlyphWidth>& GlyphWidths() const { return fGlyphWidths; }
  const std::set<uint32_t>& UsedCharacters() const { return fUsed; }

  // Four upper-case hex digits per character of text found in the character map (the
  // Identity-H codes of a composite font); registers used characters when subsetting.
  std::string GlyphHexString(const std::string& text, TFontCharset charset);
  // The advance of the glyphs GlyphHexString writes for text (1/1000 em), and their count.
  std::pair<double, int> GlyphStringWidth(const std::string& text, TFontCharset charset);
  // The same walk for a simple font, keeping only the registration.
  void RegisterUsedCharacters(const std::string& text, TFontCharset charset);

  // The font file's bytes as read (empty when there is none); they stay put while the
  // font lives.
  const std::vector<uint8_t>& FontData();
  // The code that draws a glyph of shaped text standing for characters. The ToUnicode map
  // has one entry a code: the glyph number is the code the first time the glyph is drawn,
  // and again wherever it stands for the same characters; where it stands for others (a
  // glyph a cluster's own glyphs leave other characters to), it gets a code of its own past
  // the font's glyphs, which the CIDToGIDMap sends to the same glyph. Once codes run out,
  // the glyph number is used and the map keeps its first characters.
  uint16_t DrawnCode(uint16_t glyph, const std::u16string& characters);
  // The characters the ToUnicode map gives a code of shaped text (empty when none): what a
  // reader that follows the map takes it for, wherever it is drawn.
  std::u16string MappedCharacters(uint16_t code) const;
  // The width the font dictionary gives a glyph code, 1/1000 of the font size.
  int WrittenGlyphWidth(uint16_t code) const;

  // The bytes for /FontFile2: the whole file, or with etfSubset the subset when it could be
  // built and is shorter. Empty when the file cannot be embedded at all (unreadable or
  // damaged directory, no TrueType outlines).
  std::vector<uint8_t> FontFile(TpqTTFontEmbedding embedding);

  // Writes the font dictionary (object Info().ObjectNumber, name /F<index>), its
  // descendant, descriptor and font file as the font's kind and character set require.
  // A composite TrueType font also gets its own ToUnicode CMap of the glyphs it drew, so
  // that its text can be searched and extracted.
  void WriteObjects(TpqPDFObjectWriter& w, int index, const TpqPDFFontWriteOptions& options);

private:
  void LoadFontData();
  void WriteSimple(TpqPDFObjectWriter& w, int index, const TpqPDFFontWriteOptions& options);
  void WriteComposite(TpqPDFObjectWriter& w, int index, const TpqPDFFontWriteOptions& options);
  // Widths of codes 32..255 in the encoding the font is written with.
  std::string WidthsArray(TpqPDFFontEncoding encoding) const;
  std::string GlyphWidthsArray() const;
  // The glyph of a drawn character (negative when the font has none), cached per character;
  // registers the character for the subset and the ToUnicode map when first seen.
  int32_t DrawnGlyph(char16_t u);
  static constexpr int32_t kGlyphUnknown = -2, kGlyphMissing = -1;

  bool fSubset;
  std::optional<TpqTrueTypeFont> fTrueType;  // loaded when the tables are needed
  TpqTTCharMap fCharMap;
  std::vector<TpqTTGlyphWidth> fGlyphWidths;
  std::set<uint32_t> fUsed;
  std::map<uint16_t, std::u16string> fDrawn;  // code -> characters of every glyph code drawn
  // Codes past the font's glyphs (from fFirstAlias), each a drawn glyph standing for other
  // characters than its first code's.
  uint16_t GlyphOfCode(uint16_t code) const;
  std::string CIDToGIDMapBytes() const;
  uint32_t fFirstAlias = 0;  // the font's glyph count, read when the first alias is made
  std::vector<uint16_t> fAliasGlyphs;
  std::map<std::pair<uint16_t, std::u16string>, uint16_t> fAliasOf;
  std::vector<int32_t> fGlyphCache;  // by UTF-16 unit; filled on first use
};

// Writes a font file stream FF with its length object, deflated at zlib's default level.
void WriteFontFileObject(TpqPDFObjectWriter& w, int fontFileObject, const std::vector<uint8_t>& file,
                         const TpqPDFFontWriteOptions& options);
// Writes a CMap stream and its length object, deflated at zlib's default level.
void WriteCMapObject(TpqPDFObjectWriter& w, int cmapObject, const std::string& cmapText,
                     const TpqPDFFontWriteOptions& options);

}  // namespace quill
