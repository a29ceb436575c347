// TrueType reading and subsetting against real font files, read back with FreeType and
// fontTools' ttx.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "pdf/pqTrueType.h"
#include "platform/Classes.h"

#include "support/TempPaths.h"

using namespace quill;

namespace {

// The fonts come from fixed system paths, so on a machine without them every test that needs one
// is skipped rather than failed.
const char* kSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Returns an empty vector when the file is absent, which REQUIRE_FONT then turns into a skip.
std::vector<uint8_t> LoadFont(const char* path) {
  if (!std::filesystem::exists(path)) return {};
  return vcl::ReadFileBytes(path);
}

// GTEST_SKIP returns from the test body, so this macro must be used directly in a TEST, not inside
// a helper.
#define REQUIRE_FONT(bytes, path) \
  if ((bytes).empty()) GTEST_SKIP() << "font not installed: " << (path)

// Owns one FreeType library and one face read from memory; face stays null when FreeType rejects
// the data, so tests must check it before calling Points.
struct FreeTypeFace {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  explicit FreeTypeFace(const std::vector<uint8_t>& data) {
    FT_Init_FreeType(&lib);
    // FreeType reads the face straight from the caller's buffer, so the vector passed in has to
    // outlive this object.
    if (FT_New_Memory_Face(lib, data.data(), static_cast<FT_Long>(data.size()), 0, &face)) face = nullptr;
  }
  ~FreeTypeFace() {
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(lib);
  }
  // Number of outline points of glyph g, -1 when FreeType cannot load it.
  int Points(unsigned g) {
    // Loading unscaled and unhinted gives the raw outline as stored in the file, so counts from
    // the whole font and from a subset can be compared.
    if (FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING)) return -1;
    return face->glyph->outline.n_points;
  }
};

// Thin wrapper so the test code needs only the one helper name.
std::string TempPath(const std::string& name) { return testsupport::TempPath(name); }

void SaveBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  // Writes the bytes as a binary file; the temporary stream is flushed and closed at the end of
  // the statement.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

// Reads both fonts with our reader and with FreeType and requires the same glyph for each probed
// character and the same advance for each probed glyph.
TEST(TrueType, CharMapAndWidthsAgreeWithFreeType) {
  for (const char* path : {kSans, kDejaVu}) {
    auto bytes = LoadFont(path);
    REQUIRE_FONT(bytes, path);
    TpqTrueTypeFont font(bytes);
    ASSERT_TRUE(font.Embeddable()) << path;
    TpqTTCharMap map = ReadTrueTypeCharMap(font);
    ASSERT_FALSE(map.Empty()) << path;
    FreeTypeFace ft(bytes);
    ASSERT_NE(ft.face, nullptr);
    // A mix of ASCII, Latin accents, Greek, Cyrillic, the euro sign and a curly quote, so more
    // than one cmap range is crossed; a missing mapping counts as glyph 0 on both sides.
    for (char32_t c : {U'A', U'B', U' ', U'é', U'Ω', U'Ж', U'€', U'\u2019'}) {
      auto g = map.GlyphOf(c);
      EXPECT_EQ(g.value_or(0), FT_Get_Char_Index(ft.face, c)) << path << " U+" << std::hex << unsigned(c);
    }
    auto widths = ReadTrueTypeGlyphWidths(font);
    ASSERT_FALSE(widths.empty());
    // Glyphs 0 and 1, one in the middle and the very last, so both ends of the width table are
    // reached.
    for (unsigned g : {0u, 1u, 36u, unsigned(widths.size() - 1)}) {
      FT_Fixed adv = 0;
      FT_Get_Advance(ft.face, g, FT_LOAD_NO_SCALE, &adv);
      // Widths are in thousandths of an em, truncated: an advance of 1139 at 2048 units per em
      // gives 1139000 / 2048 = 556.
      EXPECT_EQ(widths[g].Width, int(adv * 1000 / ft.face->units_per_EM)) << path << " glyph " << g;
    }
  }
}

TEST(TrueType, ChecksumPadsTheLastWord) {
  // Words are read big-endian: the first eight bytes give 1 + 2 = 3.
  const uint8_t bytes[] = {0, 0, 0, 1, 0, 0, 0, 2, 1};
  EXPECT_EQ(TrueTypeChecksum(bytes, 8), 3u);
  // The odd ninth byte is padded into a whole word as its high byte, adding 0x01000000.
  EXPECT_EQ(TrueTypeChecksum(bytes, 9), 3u + 0x01000000u);
  const uint8_t wrap[] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 2};
  // The sum wraps modulo 2^32: 0xFFFFFFFF + 2 gives 1.
  EXPECT_EQ(TrueTypeChecksum(wrap, 8), 1u);
}

// "AB" in a simple font: the subset holds exactly those outlines, is smaller, loads in
// FreeType and ttx, and its checksums are those a reader recomputes.
TEST(TrueType, SubsetKeepsOnlyTheDrawnGlyphs) {
  auto bytes = LoadFont(kSans);
  REQUIRE_FONT(bytes, kSans);
  TpqTrueTypeFont font(bytes);
  TpqTTCharMap map = ReadTrueTypeCharMap(font);
  // Glyph ids are taken from our own cmap reader; C is looked up only to check that it is left
  // without an outline.
  const uint16_t a = *map.GlyphOf('A'), b = *map.GlyphOf('B'), c = *map.GlyphOf('C');
  auto subset = BuildTrueTypeSubset(font, {a, b});
  ASSERT_TRUE(subset);
  // Keeping two outlines of a full font should shrink it well below a quarter of its size.
  EXPECT_LT(subset->size(), bytes.size() / 4);

  FreeTypeFace ft(*subset);
  ASSERT_NE(ft.face, nullptr);
  FreeTypeFace whole(bytes);
  // The glyph count is kept, so glyph ids in the subset are the same as in the full font and no
  // renumbering is needed in the PDF.
  EXPECT_EQ(ft.face->num_glyphs, whole.face->num_glyphs);
  EXPECT_EQ(ft.Points(a), whole.Points(a));
  EXPECT_EQ(ft.Points(b), whole.Points(b));
  EXPECT_GT(ft.Points(a), 0);
  // A glyph not asked for stays in the font as an empty glyph, zero points, not as an unloadable
  // one.
  EXPECT_EQ(ft.Points(c), 0);
  // The subset keeps a cmap, since FreeType still maps B to the same glyph id.
  EXPECT_EQ(FT_Get_Char_Index(ft.face, 'B'), b);

  // Directory: the ten kept tables in tag order, each checksum right, and the whole-file
  // checksum equals the magic constant once checkSumAdjustment is part of it.
  TpqTrueTypeFont sub(*subset);
  // The subset is parsed again with our own reader, which must accept what the writer produced.
  ASSERT_TRUE(sub.Embeddable());
  std::vector<std::string> tags;
  for (const auto& t : sub.Tables()) {
    tags.push_back(t.Tag);
    // Each table starts on a 4-byte boundary, since every checksum is taken over whole words.
    EXPECT_EQ(t.Offset % 4, 0u) << t.Tag;
    if (t.Tag == "head") continue;  // its checksum is taken with checkSumAdjustment zeroed
    EXPECT_EQ(t.CheckSum, TrueTypeChecksum(subset->data() + t.Offset, t.Length)) << t.Tag;
  }
  EXPECT_EQ(tags,
            (std::vector<std::string>{"cmap", "cvt ", "fpgm", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "prep"}));
  EXPECT_EQ(TrueTypeChecksum(subset->data(), subset->size()), 0xB1B0AFBAu);
  auto numTables = *sub.U16(4);
  // 128 is the largest power of two not above 10 (8) times 16; the next line expects its log2, 3.
  EXPECT_EQ(*sub.U16(6), 128);  // searchRange for 10 tables
  EXPECT_EQ(*sub.U16(8), 3);
  // rangeShift is numTables * 16 minus searchRange: 160 - 128 = 32 for ten tables.
  EXPECT_EQ(*sub.U16(10), 16 * numTables - 128);

  // ttx is optional: without it the structural checks above stand alone and the test passes.
  if (std::system("command -v ttx >/dev/null 2>&1") != 0) {
    std::cout << "ttx (fonttools) not installed; skipping its check\n";
    return;
  }
  const std::string path = TempPath("subset_ab.ttf"), out = TempPath("subset_ab.ttx");
  SaveBytes(path, *subset);
  // Only glyf and loca are dumped, and stderr goes to a side file so any warning from ttx fails
  // the test below.
  const std::string cmd = "ttx -q -t glyf -t loca -o " + out + " " + path + " 2>" + out + ".err";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream err(out + ".err");
  std::string errText((std::istreambuf_iterator<char>(err)), {});
  EXPECT_EQ(errText, "");
  std::ifstream xml(out);
  std::string text((std::istreambuf_iterator<char>(xml)), {});
  EXPECT_NE(text.find("<TTGlyph name=\"A\""), std::string::npos);
  EXPECT_NE(text.find("<contour>"), std::string::npos);
  // Glyphs without outline come out as empty TTGlyph elements, "C" among them.
  EXPECT_NE(text.find("<TTGlyph name=\"C\"/>"), std::string::npos);
}

// An empty glyph list must still give a font FreeType can open, with glyph 36 present but empty.
TEST(TrueType, SubsetWithoutGlyphsIsStillAFont) {
  auto bytes = LoadFont(kSans);
  REQUIRE_FONT(bytes, kSans);
  auto subset = BuildTrueTypeSubset(TpqTrueTypeFont(bytes), {});
  ASSERT_TRUE(subset);
  FreeTypeFace ft(*subset);
  ASSERT_NE(ft.face, nullptr);
  EXPECT_EQ(ft.Points(36), 0);
}

// An accented letter built from components carries its components into the subset.
TEST(TrueType, CompositeGlyphsBringTheirComponents) {
  auto bytes = LoadFont(kDejaVu);
  REQUIRE_FONT(bytes, kDejaVu);
  TpqTrueTypeFont font(bytes);
  TpqTTCharMap map = ReadTrueTypeCharMap(font);
  FreeTypeFace whole(bytes);
  // Find a composite glyph among some accented capitals.
  for (char32_t c : {U'Å', U'É', U'Ü', U'Ç', U'Ñ'}) {
    // Assumes each probed letter is mapped in the font; a missing one would dereference an empty
    // optional.
    const uint16_t g = *map.GlyphOf(c);
    std::set<uint16_t> closed{g};
    // CloseCompositeGlyphs adds every component of the glyphs in the set, so a set still of one
    // means the glyph is simple and the next letter is tried.
    ASSERT_TRUE(CloseCompositeGlyphs(font, closed));
    if (closed.size() == 1) continue;
    auto subset = BuildTrueTypeSubset(font, {g});
    ASSERT_TRUE(subset);
    FreeTypeFace ft(*subset);
    ASSERT_NE(ft.face, nullptr);
    // Equal point counts show the components came along, since FreeType counts the points of a
    // composite through its components.
    EXPECT_EQ(ft.Points(g), whole.Points(g)) << "U+" << std::hex << unsigned(c);
    EXPECT_GT(ft.Points(g), 0);
    // One composite glyph is enough; the skip below is reached only if none of the letters was
    // composite.
    return;
  }
  GTEST_SKIP() << "no composite glyph found among the probed letters";
}

// Damaged files: never read outside the data, never produce a broken subset.
TEST(TrueType, DamagedFontsAreRefusedNotMisread) {
  auto bytes = LoadFont(kSans);
  REQUIRE_FONT(bytes, kSans);
  const TpqTrueTypeFont good(bytes);
  // Turns a table's position in the parsed directory into the byte offset of its 16-byte directory
  // entry after the 12-byte file header: the fourth entry (index 3) starts at 12 + 48 = 60.
  auto tableAt = [&](const char* tag) { return size_t(12 + 16 * (good.FindTable(tag) - good.Tables().data())); };
  // Writes v big-endian, most significant byte first, as TrueType stores it.
  auto setU32 = [](std::vector<uint8_t>& d, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + i] = uint8_t(v >> (24 - 8 * i));
  };

  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    bool embeddable;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}, false});
  cases.push_back({"garbage", std::vector<uint8_t>(40, 0xEE), false});
  cases.push_back({"truncated", std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2), false});
  // Sixty bytes are the header plus only the first three directory entries, so the remaining
  // entries are cut off.
  cases.push_back({"directory cut", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 60), false});
  auto glyfOut = bytes;
  // Offset 12 within a directory entry is its length field, after tag, checksum and offset.
  setU32(glyfOut, tableAt("glyf") + 12, 0xFFFFFFF0u);  // glyf length beyond the file
  cases.push_back({"glyf length", glyfOut, false});
  auto locaBad = bytes;  // loca entries pointing past glyf: tables fit, data inside does not
  const auto* loca = good.FindTable("loca");
  // Skips the first eight bytes of loca, so the first entries stay sane and later ones point far
  // past glyf.
  for (size_t i = 0; i < 40; ++i) locaBad[loca->Offset + 8 + i] = 0xFF;
  cases.push_back({"loca", locaBad, true});
  auto maxpBad = bytes;  // numGlyphs far beyond loca
  // numGlyphs sits at offset 4 of maxp, after the 4-byte version; 0xFFFF is far more glyphs than
  // loca describes.
  maxpBad[good.FindTable("maxp")->Offset + 4] = 0xFF;
  maxpBad[good.FindTable("maxp")->Offset + 5] = 0xFF;
  cases.push_back({"numGlyphs", maxpBad, true});
  auto cmapBad = bytes;  // subtable offsets far outside the cmap table
  for (size_t i = 0; i < 64; ++i) cmapBad[good.FindTable("cmap")->Offset + 8 + i] ^= 0x5A;
  cases.push_back({"cmap", cmapBad, true});
  auto upemZero = bytes;
  // unitsPerEm sits at offset 18 of head; zero would make every width a division by zero.
  upemZero[good.FindTable("head")->Offset + 18] = 0;
  upemZero[good.FindTable("head")->Offset + 19] = 0;
  cases.push_back({"unitsPerEm", upemZero, false});

  for (auto& c : cases) {
    TpqTrueTypeFont font(c.data);
    EXPECT_EQ(font.Embeddable(), c.embeddable) << c.name;
    // The result is discarded: the call only has to return without reading outside the data.
    ReadTrueTypeCharMap(font);
    auto widths = ReadTrueTypeGlyphWidths(font);
    // Glyph 500 is included so the requested set reaches beyond small fonts and damaged loca
    // entries.
    auto subset = BuildTrueTypeSubset(font, {0, 1, 36, 37, 500});
    // For loca and numGlyphs the font still looks embeddable, yet the subset must be refused
    // because glyph data does not fit.
    if (std::string(c.name) == "loca" || std::string(c.name) == "numGlyphs" || !c.embeddable) {
      EXPECT_FALSE(subset) << c.name;
    }
    if (std::string(c.name) == "unitsPerEm") {
      EXPECT_TRUE(widths.empty());
    }
    // Any subset that was produced, for example from the damaged cmap, must at least open in
    // FreeType.
    if (subset) {
      FreeTypeFace ft(*subset);
      EXPECT_NE(ft.face, nullptr) << c.name;
    }
  }
}
