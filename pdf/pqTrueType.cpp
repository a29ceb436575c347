/*
 * Parses a TrueType font held in memory and builds a glyph subset of it. The constructor reads the
 * table directory once, and every later reader locates tables through FindTable, which only
 * returns tables that lie wholly inside the file. The character-map and width readers return empty
 * results on damage. GlyphLocations decodes loca against glyf, and the subset builder uses it
 * twice: first to add the components of composite glyphs, then to copy the kept outlines into a
 * new glyf and loca. The other kept tables are copied whole, and the head checksum adjustment is
 * patched last.
 */
#include "pdf/pqTrueType.h"

#include <algorithm>
#include <map>

namespace quill {

namespace {

// Upper bound on the mappings read from one format-12 subtable: Unicode has 0x110000 code
// points, so anything beyond that is a damaged group list, not a font.
constexpr size_t kMaxCharMapEntries = 0x110000;

// Big-endian writers for the subset's directory and loca entries.
void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// Overwrites four bytes already in out; the caller must make sure at+4 is within size.
void SetU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Tables in a font file start on four-byte boundaries, so each table's bytes are followed by zeros
// up to the next multiple of 4.
void PadTo4(std::vector<uint8_t>& out) {
  while (out.size() % 4) out.push_back(0);
}

}  // namespace

// ---- Font file and directory ------------------------------------------------------------

TpqTrueTypeFont::TpqTrueTypeFont(std::vector<uint8_t> data) : fData(std::move(data)) { ReadDirectory(); }

// Testing offset > size first keeps size - offset from wrapping around as an unsigned value.
// Reading at exactly size - 2 still succeeds.
std::optional<uint16_t> TpqTrueTypeFont::U16(uint64_t offset) const {
  if (offset > fData.size() || fData.size() - offset < 2) return std::nullopt;
  return static_cast<uint16_t>((fData[offset] << 8) | fData[offset + 1]);
}

std::optional<uint32_t> TpqTrueTypeFont::U32(uint64_t offset) const {
  if (offset > fData.size() || fData.size() - offset < 4) return std::nullopt;
  return (uint32_t(fData[offset]) << 24) | (uint32_t(fData[offset + 1]) << 16) | (uint32_t(fData[offset + 2]) << 8) |
         fData[offset + 3];
}

// Directory entries are 16 bytes each and start after the 12-byte offset table. A truncated
// directory returns early, leaving fEmbeddable false. A table that points outside the file is
// still recorded, but it clears allInside, and FindTable never returns it.
void TpqTrueTypeFont::ReadDirectory() {
  auto numTables = U16(4);
  if (!numTables || *numTables == 0) return;
  bool allInside = true;
  for (unsigned i = 0; i < *numTables; ++i) {
    const uint64_t at = 12 + 16ull * i;
    if (at + 16 > fData.size()) return;  // directory itself truncated: not a usable file
    TpqTTTable t;
    t.Tag.assign(reinterpret_cast<const char*>(&fData[at]), 4);
    // Dereferencing is sound here because the 'at + 16' check above covers all three words.
    t.CheckSum = *U32(at + 4);
    t.Offset = *U32(at + 8);
    t.Length = *U32(at + 12);
    if (uint64_t(t.Offset) + t.Length > fData.size()) allInside = false;
    fTables.push_back(std::move(t));
  }
  fEmbeddable = allInside && HasTrueTypeOutlines();
}

bool TpqTrueTypeFont::HasTrueTypeOutlines() const {
  // /FontFile2 takes TrueType outlines only: an "OTTO" (CFF) file or one without glyf and
  // loca would be a file no reader can use, and a unitsPerEm outside the range the format
  // allows makes every reader reject the font.
  auto version = U32(0);
  // Only the two version words that mark TrueType outlines are accepted, so a CFF file is rejected
  // here.
  if (!version || (*version != 0x00010000u && *version != 0x74727565u)) return false;
  const TpqTTTable* head = FindTable("head");
  // Requiring 54 bytes of head guarantees that unitsPerEm at offset 18 can be read.
  if (!head || head->Length < 54 || !FindTable("glyf") || !FindTable("loca") || !FindTable("maxp")) return false;
  const uint16_t unitsPerEm = *U16(head->Offset + 18);
  return unitsPerEm >= 16 && unitsPerEm <= 16384;
}

const TpqTTTable* TpqTrueTypeFont::FindTable(std::string_view tag) const {
  // Returns the first entry with a matching tag that fits in the file. A duplicate tag later in
  // the directory is never returned.
  for (const auto& t : fTables)
    if (t.Tag == tag && uint64_t(t.Offset) + t.Length <= fData.size()) return &t;
  return nullptr;
}

// ---- Character map ----------------------------------------------------------------------

void TpqTTCharMap::Add(uint32_t unicode, uint16_t glyph) {
  // emplace leaves an existing key untouched, so a code point listed twice keeps the index of its
  // first entry. Both entries still appear in the parallel lists.
  fFirst.emplace(unicode, fUnicodes.size());
  fUnicodes.push_back(unicode);
  fGlyphs.push_back(glyph);
}

std::optional<uint16_t> TpqTTCharMap::GlyphOf(uint32_t unicode) const {
  auto it = fFirst.find(unicode);
  if (it == fFirst.end()) return std::nullopt;
  return fGlyphs[it->second];
}

namespace {

// A subtable as a window [begin, end) of the font file.
struct SubTable {
  const TpqTrueTypeFont& font;
  uint64_t begin, end;
  // Bounds are checked against the subtable's own end as well as the file, so a segment cannot
  // read into the next subtable.
  std::optional<uint16_t> U16(uint64_t rel) const {
    if (begin + rel + 2 > end) return std::nullopt;
    return font.U16(begin + rel);
  }
  std::optional<uint32_t> U32(uint64_t rel) const {
    if (begin + rel + 4 > end) return std::nullopt;
    return font.U32(begin + rel);
  }
};

// Format 4: segments of consecutive codes with a delta or an index into glyphIdArray.
void ReadFormat4(const SubTable& st, TpqTTCharMap& map) {
  // The header stores segCountX2. The arrays follow in this order: endCode, a two-byte reserved
  // pad, startCode, idDelta, idRangeOffset, then glyphIdArray up to the subtable's end.
  auto segX2 = st.U16(6);
  if (!segX2) return;
  const unsigned segCount = *segX2 / 2;
  const uint64_t endCodes = 14, startCodes = endCodes + 2ull * segCount + 2;
  const uint64_t deltas = startCodes + 2ull * segCount, rangeOffsets = deltas + 2ull * segCount;
  const uint64_t glyphIds = rangeOffsets + 2ull * segCount;
  // Checking that the start of glyphIdArray is inside the window proves every read of the four
  // segment arrays below.
  if (st.begin + glyphIds > st.end) return;
  const uint64_t glyphIdCount = (st.end - st.begin - glyphIds) / 2;
  for (unsigned i = 0; i < segCount; ++i) {
    const uint32_t endCode = *st.U16(endCodes + 2ull * i), startCode = *st.U16(startCodes + 2ull * i);
    const uint16_t delta = *st.U16(deltas + 2ull * i), rangeOffset = *st.U16(rangeOffsets + 2ull * i);
    // endCode and startCode are widened to 32 bits, so 'c <= endCode' terminates even when endCode
    // is 0xFFFF. The break drops that terminating code.
    for (uint32_t c = startCode; c <= endCode; ++c) {
      if (c == 0xFFFF) break;
      uint16_t glyph = 0;
      if (rangeOffset == 0) {
        // The addition wraps modulo 65536. For example, delta 0xFFF0 with c 0x20 gives glyph 0x10.
        glyph = static_cast<uint16_t>(delta + c);
      } else {
        // The index counts from glyphIdArray's start: idRangeOffset is relative to the
        // segment's own idRangeOffset slot.
        const int64_t index = int64_t(i) + rangeOffset / 2 + (c - startCode) - segCount;
        // Worked example: with segCount 2, segment i 0, rangeOffset 4 and c == startCode, the
        // index is 0 + 2 + 0 - 2 = 0, the first glyphIdArray entry.
        if (index < 0 || uint64_t(index) >= glyphIdCount) continue;  // points outside the table
        const uint16_t g = *st.U16(glyphIds + 2ull * index);
        // Glyph 0 in the array stays 0, meaning missing. Any other value gets idDelta added.
        glyph = g == 0 ? 0 : static_cast<uint16_t>(g + delta);
      }
      map.Add(c, glyph);
    }
  }
}

// Format 12: groups of consecutive codes mapped to consecutive glyphs (full Unicode range).
void ReadFormat12(const SubTable& st, TpqTTCharMap& map) {
  // Groups are 12 bytes each (start, end, first glyph) and start at offset 16.
  auto numGroups = st.U32(12);
  if (!numGroups) return;
  size_t total = 0;
  for (uint64_t i = 0; i < *numGroups; ++i) {
    const uint64_t at = 16 + 12 * i;
    auto start = st.U32(at), end = st.U32(at + 4), glyph = st.U32(at + 8);
    if (!start || !end || !glyph) return;  // group list runs past the table
    if (*end < *start || *end > 0x10FFFF) continue;
    // Stops the whole table once the running count would pass 0x110000 mappings, so a damaged list
    // cannot grow the map without bound.
    if (total + (*end - *start) + 1 > kMaxCharMapEntries) return;
    for (uint32_t c = *start; c <= *end; ++c) {
      const uint64_t g = uint64_t(*glyph) + (c - *start);
      // Glyph numbers past 16 bits map to glyph 0 rather than wrapping.
      map.Add(c, g > 0xFFFF ? 0 : static_cast<uint16_t>(g));
    }
    total += *end - *start + 1;
  }
}

}  // namespace

// Encoding records are 8 bytes each after the 4-byte cmap header. A record list that runs past the
// table stops the scan but keeps the best found so far.
TpqTTCharMap ReadTrueTypeCharMap(const TpqTrueTypeFont& font) {
  TpqTTCharMap map;
  const TpqTTTable* cmap = font.FindTable("cmap");
  if (!cmap) return map;
  const SubTable table{font, cmap->Offset, uint64_t(cmap->Offset) + cmap->Length};
  auto count = table.U16(2);
  if (!count) return map;
  // Rank the Unicode subtables: full-range Windows first, then BMP Windows, then Unicode.
  std::optional<uint32_t> best;
  int bestRank = 0;
  for (unsigned i = 0; i < *count; ++i) {
    auto platform = table.U16(4 + 8ull * i), encoding = table.U16(6 + 8ull * i);
    auto offset = table.U32(8 + 8ull * i);
    if (!platform || !encoding || !offset) break;
    int rank = 0;
    if (*platform == 3 && *encoding == 10)
      rank = 3;
    else if (*platform == 3 && *encoding == 1)
      rank = 2;
    else if (*platform == 0)
      rank = 1;
    // The comparison is strict, so among records of equal rank the first one listed wins.
    if (rank > bestRank) bestRank = rank, best = *offset;
  }
  // The subtable offset is relative to the cmap table's start and must fall inside it.
  if (!best || *best >= cmap->Length) return map;
  const uint64_t begin = uint64_t(cmap->Offset) + *best;
  const SubTable head{font, begin, table.end};
  auto format = head.U16(0);
  if (!format) return map;
  if (*format == 4) {
    auto length = head.U16(2);
    if (!length) return map;
    // The subtable's declared length is clipped to the cmap table's end, so it can shrink the read
    // window but never extend it.
    ReadFormat4(SubTable{font, begin, std::min<uint64_t>(begin + *length, table.end)}, map);
  } else if (*format == 12) {
    auto length = head.U32(4);
    if (!length) return map;
    ReadFormat12(SubTable{font, begin, std::min<uint64_t>(begin + *length, table.end)}, map);
  }
  return map;
}

// ---- Horizontal metrics -----------------------------------------------------------------

std::vector<TpqTTGlyphWidth> ReadTrueTypeGlyphWidths(const TpqTrueTypeFont& font) {
  std::vector<TpqTTGlyphWidth> widths;
  // head offset 18 holds unitsPerEm and hhea offset 34 holds numberOfHMetrics. The length checks
  // guarantee both reads.
  const TpqTTTable *head = font.FindTable("head"), *hhea = font.FindTable("hhea"), *hmtx = font.FindTable("hmtx");
  if (!head || !hhea || !hmtx || head->Length < 54 || hhea->Length < 36) return widths;
  const uint16_t unitsPerEm = *font.U16(head->Offset + 18);
  if (unitsPerEm == 0) return widths;
  // Each long horizontal metric is 4 bytes (advance, then left side bearing), so hmtx->Length / 4
  // caps the count at what the table holds.
  const unsigned metrics = std::min<unsigned>(*font.U16(hhea->Offset + 34), hmtx->Length / 4);
  widths.reserve(metrics);
  for (unsigned g = 0; g < metrics; ++g) {
    const uint16_t advance = *font.U16(hmtx->Offset + 4ull * g);
    // Integer division truncates. Advance 1229 at 2048 units per em gives 600.
    widths.push_back({static_cast<uint16_t>(g), int(advance) * 1000 / int(unitsPerEm)});
  }
  return widths;
}

// ---- Glyph data ---------------------------------------------------------------------------

uint32_t TrueTypeChecksum(const uint8_t* data, size_t length) {
  // Addition wraps modulo 2^32. Bytes missing from the final word read as zero, so a 6-byte input
  // sums the words AABBCCDD and EEFF0000.
  uint32_t sum = 0;
  for (size_t i = 0; i < length; i += 4) {
    uint32_t word = 0;
    for (size_t k = 0; k < 4; ++k) word = (word << 8) | (i + k < length ? data[i + k] : 0);
    sum += word;
  }
  return sum;
}

namespace {

// glyf and loca read together: where each glyph's outline lies inside glyf.
class GlyphLocations {
public:
  explicit GlyphLocations(const TpqTrueTypeFont& font) : fFont(font) { Read(); }
  bool Valid() const { return fValid; }
  unsigned NumGlyphs() const { return fNumGlyphs; }
  bool LongOffsets() const { return fLong; }
  // Absolute offset and length of glyph g's data (Valid() guarantees both fit in glyf).
  uint64_t Offset(unsigned g) const { return fGlyf->Offset + fStarts[g]; }
  // g must be below NumGlyphs, because entry g+1 is read. The ascending check in Read keeps the
  // difference from wrapping.
  uint32_t Length(unsigned g) const { return fStarts[g + 1] - fStarts[g]; }

private:
  void Read() {
    const TpqTTTable *maxp = fFont.FindTable("maxp"), *head = fFont.FindTable("head"), *loca = fFont.FindTable("loca");
    fGlyf = fFont.FindTable("glyf");
    if (!maxp || !head || !loca || !fGlyf || maxp->Length < 6 || head->Length < 54) return;
    fNumGlyphs = *fFont.U16(maxp->Offset + 4);
    // head offset 50 is indexToLocFormat. Only the value 1 selects 32-bit offsets, and anything
    // else is read as 16-bit.
    fLong = int16_t(*fFont.U16(head->Offset + 50)) == 1;
    const uint64_t entry = fLong ? 4 : 2;
    // loca holds numGlyphs + 1 entries, the last one marking the end of the final glyph.
    if (uint64_t(fNumGlyphs + 1) * entry > loca->Length) return;
    fStarts.resize(fNumGlyphs + 1);
    for (unsigned g = 0; g <= fNumGlyphs; ++g) {
      const uint64_t at = loca->Offset + g * entry;
      // Short entries store the offset divided by 2.
      fStarts[g] = fLong ? *fFont.U32(at) : uint32_t(*fFont.U16(at)) * 2;
      // Any entry past glyf's end, or smaller than the one before it, leaves fValid false.
      if (fStarts[g] > fGlyf->Length || (g > 0 && fStarts[g] < fStarts[g - 1])) return;
    }
    fValid = true;
  }

  const TpqTrueTypeFont& fFont;
  const TpqTTTable* fGlyf = nullptr;
  std::vector<uint32_t> fStarts;
  unsigned fNumGlyphs = 0;
  bool fLong = false;
  bool fValid = false;
};

// Composite glyph flags (the glyf table's component records).
constexpr uint16_t ARG_1_AND_2_ARE_WORDS = 0x0001, WE_HAVE_A_SCALE = 0x0008, MORE_COMPONENTS = 0x0020,
                   WE_HAVE_AN_X_AND_Y_SCALE = 0x0040, WE_HAVE_A_TWO_BY_TWO = 0x0080;

// Appends the component glyph numbers of glyph g (none when it is a simple glyph).
bool ComponentsOf(const TpqTrueTypeFont& font, const GlyphLocations& loc, unsigned g, std::vector<uint16_t>& out) {
  // An empty glyph has no outline and no components.
  const uint32_t length = loc.Length(g);
  if (length == 0) return true;
  const uint64_t start = loc.Offset(g), end = start + length;
  // Ten bytes is the glyph header (contour count and bounding box). A non-empty glyph shorter than
  // that counts as damaged.
  if (length < 10) return false;
  // A negative contour count marks a composite glyph.
  if (int16_t(*font.U16(start)) >= 0) return true;  // simple glyph: contours, no components
  uint64_t at = start + 10;
  for (;;) {
    if (at + 4 > end) return false;
    const uint16_t flags = *font.U16(at), glyph = *font.U16(at + 2);
    out.push_back(glyph);
    // Each record is 4 bytes of flags and glyph index, then two arguments of 2 or 4 bytes
    // together, then an optional transform of 2, 4 or 8 bytes.
    at += 4 + ((flags & ARG_1_AND_2_ARE_WORDS) ? 4 : 2);
    if (flags & WE_HAVE_A_SCALE)
      at += 2;
    else if (flags & WE_HAVE_AN_X_AND_Y_SCALE)
      at += 4;
    else if (flags & WE_HAVE_A_TWO_BY_TWO)
      at += 8;
    // Components already pushed stay in out even when the last record overruns the glyph and false
    // is returned.
    if (!(flags & MORE_COMPONENTS)) return at <= end;
  }
}

// A worklist walk over the set. Only glyphs newly inserted into the set are queued, so each glyph
// is examined once and component cycles terminate. Glyph numbers beyond numGlyphs are skipped, not
// reported.
bool CloseGlyphs(const TpqTrueTypeFont& font, const GlyphLocations& loc, std::set<uint16_t>& glyphs) {
  std::vector<uint16_t> todo(glyphs.begin(), glyphs.end());
  while (!todo.empty()) {
    const uint16_t g = todo.back();
    todo.pop_back();
    if (g >= loc.NumGlyphs()) continue;
    std::vector<uint16_t> components;
    if (!ComponentsOf(font, loc, g, components)) return false;
    for (uint16_t c : components)
      if (c < loc.NumGlyphs() && glyphs.insert(c).second) todo.push_back(c);
  }
  return true;
}

}  // namespace

// On a false result the set may already hold some of the components that were added.
bool CloseCompositeGlyphs(const TpqTrueTypeFont& font, std::set<uint16_t>& glyphs) {
  GlyphLocations loc(font);
  return loc.Valid() && CloseGlyphs(font, loc, glyphs);
}

// ---- Subset -------------------------------------------------------------------------------

std::optional<std::vector<uint8_t>> BuildTrueTypeSubset(const TpqTrueTypeFont& font, std::set<uint16_t> glyphs) {
  // Takes glyphs by value because closing the set adds components to the caller's copy only.
  if (!font.Embeddable()) return std::nullopt;
  GlyphLocations loc(font);
  if (!loc.Valid() || !CloseGlyphs(font, loc, glyphs)) return std::nullopt;

  // 1. The kept tables, in directory order.
  std::vector<const TpqTTTable*> kept;
  // The fixed tag list is in sorted order, which gives the directory the ascending tag order the
  // format requires. Tags missing from the font are simply left out.
  for (const char* tag : kTrueTypeSubsetTables)
    if (const TpqTTTable* t = font.FindTable(tag)) kept.push_back(t);
  const auto& data = font.Data();

  // 2. New glyf and loca: every glyph keeps its slot, unused ones get zero length.
  std::vector<uint8_t> glyf, locaData;
  // The loop runs once more than numGlyphs to write the closing loca entry, then breaks before
  // copying any glyph.
  for (unsigned g = 0; g <= loc.NumGlyphs(); ++g) {
    if (loc.LongOffsets())
      PutU32(locaData, static_cast<uint32_t>(glyf.size()));
    else
      PutU16(locaData, static_cast<uint16_t>(glyf.size() / 2));
    if (g == loc.NumGlyphs()) break;
    // An unused glyph adds no bytes, so its loca entry equals the next one and its length is zero.
    if (!glyphs.count(static_cast<uint16_t>(g))) continue;
    const auto* p = data.data() + loc.Offset(g);
    glyf.insert(glyf.end(), p, p + loc.Length(g));
    // Short loca offsets count words: keep every glyph at an even offset.
    if (!loc.LongOffsets() && glyf.size() % 2) glyf.push_back(0);
  }

  // 3. Offset table and directory.
  const uint16_t n = static_cast<uint16_t>(kept.size());
  // log2n is the floor of log2(n). For n = 10 this gives log2n 3, searchRange 128 and rangeShift
  // 160 - 128 = 32.
  uint16_t log2n = 0;
  while ((2u << log2n) <= n) ++log2n;
  const uint16_t searchRange = static_cast<uint16_t>(16u << log2n);
  std::vector<uint8_t> out;
  PutU32(out, 0x00010000);
  PutU16(out, n);
  PutU16(out, searchRange);
  PutU16(out, log2n);
  PutU16(out, static_cast<uint16_t>(16 * n - searchRange));

  // Other tables follow the directory in tag order, then glyf, then loca.
  uint32_t offset = 12 + 16u * n;
  // Offsets are assigned in the order the data is written in step 4, which differs from the
  // directory order: glyf and loca come last.
  std::map<std::string, uint32_t> offsets;
  for (const TpqTTTable* t : kept) {
    if (t->Tag == "glyf" || t->Tag == "loca") continue;
    offsets[t->Tag] = offset;
    offset += (t->Length + 3) & ~3u;
  }
  offsets["glyf"] = offset;
  // loca starts after glyf padded to four bytes, matching the PadTo4 after glyf in step 4.
  offsets["loca"] = offset + ((static_cast<uint32_t>(glyf.size()) + 3) & ~3u);

  for (const TpqTTTable* t : kept) {
    out.insert(out.end(), t->Tag.begin(), t->Tag.end());
    if (t->Tag == "glyf" || t->Tag == "loca") {
      const auto& fresh = t->Tag == "glyf" ? glyf : locaData;
      // glyf and loca get checksums and lengths computed from the rebuilt bytes. The recorded
      // length is unpadded.
      PutU32(out, TrueTypeChecksum(fresh.data(), fresh.size()));
      PutU32(out, offsets[t->Tag]);
      PutU32(out, static_cast<uint32_t>(fresh.size()));
    } else {
      // Other tables keep their original checksum because their bytes are copied unchanged.
      PutU32(out, t->CheckSum);
      PutU32(out, offsets[t->Tag]);
      PutU32(out, t->Length);
    }
  }

  // 4. Table data.
  size_t headAt = 0;
  for (const TpqTTTable* t : kept) {
    if (t->Tag == "glyf" || t->Tag == "loca") continue;
    // Embeddable requires a head table, so headAt is always set before it is used below.
    if (t->Tag == "head") headAt = out.size();
    out.insert(out.end(), data.begin() + t->Offset, data.begin() + t->Offset + t->Length);
    PadTo4(out);
  }
  out.insert(out.end(), glyf.begin(), glyf.end());
  PadTo4(out);
  out.insert(out.end(), locaData.begin(), locaData.end());
  PadTo4(out);

  // 5. checkSumAdjustment: zero while summing, then the constant minus the file's sum.
  SetU32(out, headAt + 8, 0);
  SetU32(out, headAt + 8, 0xB1B0AFBAu - TrueTypeChecksum(out.data(), out.size()));
  return out;
}

}  // namespace quill
