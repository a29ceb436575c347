// Reading and subsetting TrueType font files for /FontFile2 embedding.
//
// Every number in a TrueType file is big-endian. The reader never trusts a count, offset or
// length it finds in the file: each one is checked against the bytes actually present, and
// a table that does not fit makes the reader report the font as damaged instead of reading
// past the end. What the PDF writer does with a damaged font (embed the file whole, or not
// at all) is decided by TpqTrueTypeFont::Embeddable and BuildTrueTypeSubset.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quill {

// One entry of the table directory.
struct TpqTTTable {
  std::string Tag;  // four bytes, e.g. "cmap", "cvt "
  uint32_t CheckSum = 0;
  uint32_t Offset = 0;
  uint32_t Length = 0;
};

// A font file held in memory with its table directory.
class TpqTrueTypeFont {
public:
  TpqTrueTypeFont() = default;
  explicit TpqTrueTypeFont(std::vector<uint8_t> data);

  const std::vector<uint8_t>& Data() const { return fData; }
  const std::vector<TpqTTTable>& Tables() const { return fTables; }
  // The table with this tag, or nullptr.
  const TpqTTTable* FindTable(std::string_view tag) const;
  // The directory could be read, every table lies inside the file and the file has
  // TrueType outlines with a usable head: the bytes can go into a PDF as they are. A file
  // that fails this is never embedded.
  bool Embeddable() const { return fEmbeddable; }

  // Bounds-checked big-endian reads at an absolute offset; nullopt past the end.
  std::optional<uint16_t> U16(uint64_t offset) const;
  std::optional<uint32_t> U32(uint64_t offset) const;

private:
  void ReadDirectory();
  bool HasTrueTypeOutlines() const;

  std::vector<uint8_t> fData;
  std::vector<TpqTTTable> fTables;
  bool fEmbeddable = false;
};

// The character map as two parallel lists in character-map order, with an index for
// lookups (the lists can hold tens of thousands of entries in an East Asian font).
class TpqTTCharMap {
public:
  void Add(uint32_t unicode, uint16_t glyph);
  const std::vector<uint32_t>& Unicodes() const { return fUnicodes; }
  const std::vector<uint16_t>& Glyphs() const { return fGlyphs; }
  bool Empty() const { return fUnicodes.empty(); }
  // Glyph of the first entry for this Unicode value; nullopt when the font has none.
  std::optional<uint16_t> GlyphOf(uint32_t unicode) const;

private:
  std::vector<uint32_t> fUnicodes;
  std::vector<uint16_t> fGlyphs;
  std::unordered_map<uint32_t, size_t> fFirst;
};

// Reads the Unicode character map: the (3,10) subtable when present, else (3,1), else a
// (0,x) Unicode subtable; formats 4 and 12 are understood. An absent or unreadable map
// gives an empty result; segments or groups that run outside the table are dropped.
TpqTTCharMap ReadTrueTypeCharMap(const TpqTrueTypeFont& font);

struct TpqTTGlyphWidth {
  uint16_t Glyph = 0;
  int Width = 0;  // advance width in 1/1000 em
};

// Advance widths of glyphs 0 .. numberOfHMetrics-1 from hmtx, scaled by head.unitsPerEm.
// Empty when head, hhea or hmtx is missing or damaged (unitsPerEm 0 included); a
// numberOfHMetrics larger than hmtx holds is cut to what is there.
std::vector<TpqTTGlyphWidth> ReadTrueTypeGlyphWidths(const TpqTrueTypeFont& font);

// The tables a subset keeps, in directory order.
inline constexpr const char* kTrueTypeSubsetTables[10] = {"cmap", "cvt ", "fpgm", "glyf", "head",
                                                          "hhea", "hmtx", "loca", "maxp", "prep"};

// TrueType checksum: sum of the big-endian uint32 words mod 2^32, the last word padded with 0.
uint32_t TrueTypeChecksum(const uint8_t* data, size_t length);

// Adds to glyphs every component that the composite glyphs among them refer to, at any
// depth. Returns false when glyf/loca are damaged (the set is then incomplete).
bool CloseCompositeGlyphs(const TpqTrueTypeFont& font, std::set<uint16_t>& glyphs);

// Builds a font file holding the outlines of the given glyphs only (every other glyph has
// zero length in loca; the other tables are kept whole). Components of composite glyphs
// are added. nullopt when the font lacks a table a subset needs or a table it reads is
// damaged; the caller then embeds the whole file.
std::optional<std::vector<uint8_t>> BuildTrueTypeSubset(const TpqTrueTypeFont& font, std::set<uint16_t> glyphs);

}  // namespace quill
