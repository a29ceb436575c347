// The font service: what the engines measure with. The installed faces are fonts-liberation2
// and fonts-dejavu-core (scripts/install-deps.sh); Arial, Times New Roman and Courier New
// reach their metric-compatible Liberation faces through fontconfig's aliases.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "platform/CodePage.h"
#include "platform/Fonts.h"

using namespace vcl;

namespace {

TFont makeFont(const std::string& name, int points, TFontStyles style = 0) {
  TFont f;
  f.SetName(name);
  f.SetSize(points);
  f.SetStyle(style);
  return f;
}

void expectSameMetrics(const TTextMetric& a, const TTextMetric& b, const std::string& what) {
  EXPECT_EQ(a.Height, b.Height) << what;
  EXPECT_EQ(a.Ascent, b.Ascent) << what;
  EXPECT_EQ(a.Descent, b.Descent) << what;
  EXPECT_EQ(a.InternalLeading, b.InternalLeading) << what;
  EXPECT_EQ(a.ExternalLeading, b.ExternalLeading) << what;
  EXPECT_EQ(a.AveCharWidth, b.AveCharWidth) << what;
  EXPECT_EQ(a.MaxCharWidth, b.MaxCharWidth) << what;
  EXPECT_EQ(a.Weight, b.Weight) << what;
  EXPECT_EQ(a.PitchAndFamily, b.PitchAndFamily) << what;
  EXPECT_EQ(a.CharSet, b.CharSet) << what;
}

uint32_t be32(const std::vector<uint8_t>& d, size_t at) {
  return (uint32_t(d[at]) << 24) | (uint32_t(d[at + 1]) << 16) | (uint32_t(d[at + 2]) << 8) | d[at + 3];
}

// Table tag -> bytes of a standalone font file (head without its checksum adjustment).
std::map<uint32_t, std::vector<uint8_t>> tablesOf(const std::vector<uint8_t>& font) {
  std::map<uint32_t, std::vector<uint8_t>> tables;
  size_t n = (font[4] << 8) | font[5];
  for (size_t i = 0; i < n; ++i) {
    size_t e = 12 + 16 * i, off = be32(font, e + 8), len = be32(font, e + 12);
    std::vector<uint8_t> t(font.begin() + off, font.begin() + off + len);
    if (be32(font, e) == 0x68656164) std::fill(t.begin() + 8, t.begin() + 12, 0);
    tables[be32(font, e)] = t;
  }
  return tables;
}

}  // namespace

// Every line height of the system is the extent of "W"; pin it for the default face.
TEST(Fonts, ExtentOfWIn10PointArial) {
  TFont f = makeFont("Arial", 10);
  ASSERT_EQ(f.Height(), -13);
  // Liberation Sans's W is 1933/2048 em: 12.27 pixels at 13 pixels per em, rounded to 12.
  // The cell is 12 ascent + 3 descent.
  EXPECT_EQ(TextExtent(f, "W"), (TSize{12, 15}));
  EXPECT_EQ(TextExtent(f, "").cy, 15);  // an empty text still has the line's height
  EXPECT_EQ(TextExtent(f, "W").cy, GetTextMetrics(f).Height);
}

TEST(Fonts, ExtentsAddUpWithoutKerning) {
  // "AV" and "To" are kerning pairs in these faces; the platform's extent ignores kerning.
  const std::pair<const char*, const char*> parts[] = {
      {"a", "b"}, {"A", "V"}, {"T", "o"}, {"Hello, ", "World!"}, {"\xE9t\xE9", " \x80"}};
  for (const char* name : {"Arial", "Times New Roman", "Courier New", "DejaVu Sans"}) {
    for (int points : {8, 10, 23}) {
      TFont f = makeFont(name, points);
      for (auto [a, b] : parts) {
        std::string both = std::string(a) + b;
        EXPECT_EQ(TextExtent(f, both).cx, TextExtent(f, a).cx + TextExtent(f, b).cx)
            << name << " " << points << " " << both;
      }
    }
  }
}

TEST(Fonts, CharWidthsAgreeWithExtents) {
  TFont f = makeFont("Times New Roman", 12, fsItalic);
  std::vector<int> widths = GetCharWidths(f, 32, 255);
  ASSERT_EQ(widths.size(), 224u);
  for (int c = 32; c <= 255; ++c) EXPECT_EQ(widths[c - 32], TextExtent(f, std::string(1, char(c))).cx) << c;
  EXPECT_TRUE(GetCharWidths(f, 200, 100).empty());
}

TEST(Fonts, MicrosoftFacesMeasureAsTheirMetricCompatibleSubstitutes) {
  const std::pair<const char*, const char*> pairs[] = {
      {"Arial", "Liberation Sans"}, {"Times New Roman", "Liberation Serif"}, {"Courier New", "Liberation Mono"}};
  for (auto [ms, lib] : pairs) {
    for (int style : {0, 1, 2, 3}) {
      for (int points : {8, 10, 1000}) {
        TFont a = makeFont(ms, points, TFontStyles(style)), b = makeFont(lib, points, TFontStyles(style));
        std::string what = std::string(ms) + " style " + std::to_string(style) + " " + std::to_string(points) + "pt";
        EXPECT_FALSE(LocateFont(a).Substituted) << what;
        EXPECT_EQ(LocateFont(a).FileName, LocateFont(b).FileName) << what;
        expectSameMetrics(GetTextMetrics(a), GetTextMetrics(b), what);
        EXPECT_EQ(GetCharWidths(a, 32, 255), GetCharWidths(b, 32, 255)) << what;
      }
    }
  }
}

TEST(Fonts, PitchAndFamilyByte) {
  struct Case {
    const char* name;
    bool fixed;
    uint8_t family;
  };
  const Case cases[] = {{"Courier New", true, FF_MODERN},
                        {"Arial", false, FF_SWISS},
                        {"Times New Roman", false, FF_ROMAN},
                        {"DejaVu Sans Mono", true, FF_MODERN},
                        {"DejaVu Serif", false, FF_ROMAN}};
  for (const Case& c : cases) {
    uint8_t pf = GetTextMetrics(makeFont(c.name, 10)).PitchAndFamily;
    // The low bit is set for VARIABLE pitch, as the platform has it.
    EXPECT_EQ((pf & TMPF_FIXED_PITCH) == 0, c.fixed) << c.name;
    EXPECT_EQ(pf & 0xF0, c.family) << c.name;
    EXPECT_EQ(pf & (TMPF_TRUETYPE | TMPF_VECTOR | TMPF_DEVICE), TMPF_TRUETYPE | TMPF_VECTOR) << c.name;
  }
  // Fixed pitch: every character of Courier New is as wide as a space.
  std::vector<int> widths = GetCharWidths(makeFont("Courier New", 10), 32, 126);
  for (int w : widths) EXPECT_EQ(w, widths[0]);
}

TEST(Fonts, StyleSelectsTheMatchingFace) {
  TOutlineTextMetric regular, bold, italic;
  ASSERT_TRUE(GetOutlineTextMetrics(makeFont("Arial", 10), regular));
  ASSERT_TRUE(GetOutlineTextMetrics(makeFont("Arial", 10, fsBold), bold));
  ASSERT_TRUE(GetOutlineTextMetrics(makeFont("Arial", 10, fsItalic), italic));
  EXPECT_EQ(regular.StyleName, "Regular");
  EXPECT_EQ(bold.StyleName, "Bold");
  EXPECT_EQ(bold.FaceName, "Liberation Sans Bold");
  EXPECT_EQ(bold.FamilyName, "Liberation Sans");
  EXPECT_EQ(bold.TextMetric.Weight, 700);
  EXPECT_EQ(regular.TextMetric.Weight, 400);
  EXPECT_EQ(italic.StyleName, "Italic");
  EXPECT_EQ(italic.ItalicAngle, -120);  // 12 degrees leaning right
  EXPECT_TRUE(italic.TextMetric.Italic);
  EXPECT_FALSE(LocateFont(makeFont("Arial", 10, fsBold)).SyntheticBold);
  // DejaVu's bold is visibly wider.
  EXPECT_GT(TextExtent(makeFont("DejaVu Sans", 10, fsBold), "Wide words").cx,
            TextExtent(makeFont("DejaVu Sans", 10), "Wide words").cx);
}

TEST(Fonts, OutlineMetricsOfLiberationSans) {
  // 1000 points at 96 per inch, as the PDF writer reads its metrics.
  TFont f = makeFont("Arial", 1000, fsUnderline | fsStrikeOut);
  TOutlineTextMetric otm;
  ASSERT_TRUE(GetOutlineTextMetrics(f, otm));
  EXPECT_EQ(f.Height(), -1333);
  EXPECT_EQ(otm.EMSquare, 2048u);
  EXPECT_EQ(otm.ItalicAngle, 0);
  EXPECT_TRUE(otm.TextMetric.Underlined);
  EXPECT_TRUE(otm.TextMetric.StruckOut);
  EXPECT_LT(otm.UnderscorePosition, 0);  // below the baseline
  EXPECT_GT(otm.UnderscoreSize, 0);
  EXPECT_GT(otm.StrikeoutPosition, otm.XHeight / 3);
  EXPECT_GT(otm.StrikeoutSize, 0);
  EXPECT_GT(otm.CapEmHeight, otm.XHeight);
  EXPECT_LT(otm.Descent, 0);
  EXPECT_LT(otm.FontBox.Bottom, 0);
  EXPECT_GT(otm.FontBox.Top, otm.Ascent / 2);
  const TTextMetric& tm = otm.TextMetric;
  EXPECT_EQ(tm.InternalLeading, tm.Height - 1333);
  EXPECT_EQ(tm.Ascent + tm.Descent, tm.Height);
  // The free Liberation licence allows installable embedding.
  EXPECT_EQ(otm.fsType & 0x0E, 0u);
}

TEST(Fonts, HeightsAsThePlatformReadsThem) {
  TFont f = makeFont("Arial", 10);
  f.SetHeight(-20);  // negative: character (em) height
  TTextMetric em = GetTextMetrics(f);
  EXPECT_EQ(em.Height - em.InternalLeading, 20);
  EXPECT_EQ(LocateFont(f).PixelSize, 20);
  f.SetHeight(20);  // positive: cell height
  TTextMetric cell = GetTextMetrics(f);
  EXPECT_EQ(cell.Height, 20);
  EXPECT_EQ(cell.Ascent + cell.Descent, 20);
  EXPECT_LT(LocateFont(f).PixelSize, 20);
  f.SetHeight(0);  // the default size
  EXPECT_GT(GetTextMetrics(f).Height, 0);
}

TEST(Fonts, UnknownFaceFallsBackToTheDefaultFace) {
  TFont f = makeFont("No Such Face 4711", 10);
  TFontLocation loc = LocateFont(f);
  EXPECT_TRUE(loc.Substituted);
  EXPECT_EQ(loc.Family, "Liberation Sans");
  expectSameMetrics(GetTextMetrics(f), GetTextMetrics(makeFont("Arial", 10)), "fallback");
  EXPECT_TRUE(GetFaceCharsets("No Such Face 4711").empty());
  // Asked for fixed pitch, an unknown face becomes the typewriter face.
  f.SetPitch(fpFixed);
  EXPECT_EQ(LocateFont(f).Family, "Liberation Mono");
  EXPECT_EQ(GetTextMetrics(f).PitchAndFamily & TMPF_FIXED_PITCH, 0);
}

TEST(Fonts, FaceCharsetsFromCodePageRanges) {
  std::vector<TFontCharset> sets = GetFaceCharsets("Arial");
  for (TFontCharset cs : {ANSI_CHARSET, EASTEUROPE_CHARSET, RUSSIAN_CHARSET, GREEK_CHARSET, TURKISH_CHARSET})
    EXPECT_NE(std::find(sets.begin(), sets.end(), cs), sets.end()) << int(cs);
  EXPECT_EQ(std::find(sets.begin(), sets.end(), SHIFTJIS_CHARSET), sets.end());
  // A supported charset is reported as asked; DEFAULT is the system's (ANSI under 1252).
  TFont f = makeFont("Arial", 10);
  f.SetCharset(RUSSIAN_CHARSET);
  EXPECT_EQ(GetTextMetrics(f).CharSet, RUSSIAN_CHARSET);
  f.SetCharset(DEFAULT_CHARSET);
  EXPECT_EQ(GetTextMetrics(f).CharSet, ANSI_CHARSET);
}

TEST(Fonts, GlyphsAndFontData) {
  TFont f = makeFont("Arial", 10);
  EXPECT_NE(GetGlyphIndex(f, U'A'), 0u);
  EXPECT_NE(GetGlyphIndex(f, U'\u0416'), 0u);  // Cyrillic Zhe
  EXPECT_EQ(GetGlyphIndex(f, U'\U0010FFFF'), 0u);
  std::vector<uint8_t> data = GetFontData(f);
  ASSERT_GE(data.size(), 12u);
  EXPECT_EQ(data.size(), std::filesystem::file_size(LocateFont(f).FileName));
  EXPECT_EQ((std::vector<uint8_t>(data.begin(), data.begin() + 4)), (std::vector<uint8_t>{0, 1, 0, 0}));
}

TEST(Fonts, BytesMeasureThroughTheSystemCodePage) {
  TFont f = makeFont("Arial", 20);
  int u1252 = TextExtent(f, "\xF9").cx;  // u grave
  SetSystemCodePage(1251);
  int u1251 = TextExtent(f, "\xF9").cx;  // Cyrillic shcha
  int shcha = GetCharWidths(f, 0xF9, 0xF9)[0];
  SetSystemCodePage(1252);
  EXPECT_GT(u1251, u1252);
  EXPECT_EQ(u1251, shcha);
  EXPECT_EQ(TextExtent(f, "\xF9").cx, u1252);
}

TEST(Fonts, BadNamesAndSizesGiveUsableFonts) {
  const std::string names[] = {"",
                               std::string("Ari\0al", 6),
                               "\x01\x02\xFF\xFE",
                               ":bold=true,style=Italic",
                               "Arial:weight=200",
                               std::string(5000, 'x'),
                               "../../etc/passwd",
                               "   "};
  const int heights[] = {0, 1, -1, INT_MIN, INT_MAX, -1000000, 1000000, -13};
  for (const std::string& name : names) {
    for (int height : heights) {
      TFont f;
      f.SetName(name);
      f.SetHeight(height);
      f.SetWeight(height);  // odd weights too
      TTextMetric tm = GetTextMetrics(f);
      EXPECT_GT(tm.Height, 0) << height;
      EXPECT_GE(tm.Ascent, 0) << height;
      TSize s = TextExtent(f, "Wq\x80\xFF");
      EXPECT_GE(s.cx, 0) << height;
      EXPECT_EQ(s.cy, tm.Height) << height;
      TOutlineTextMetric otm;
      EXPECT_TRUE(GetOutlineTextMetrics(f, otm));
    }
  }
  // A name longer than the platform keeps is cut to 31 characters: the same font as the cut name.
  TFont longName = makeFont("Courier New" + std::string(40, '!'), 10);
  EXPECT_EQ(LocateFont(longName).Family,
            LocateFont(makeFont(("Courier New" + std::string(40, '!')).substr(0, 31), 10)).Family);
  // A huge font and a long text saturate instead of overflowing.
  TFont huge;
  huge.SetHeight(INT_MIN);
  EXPECT_EQ(TextExtent(huge, std::string(200000, 'W')).cx, INT_MAX);
}

// Collections: the face asked for comes back as a font file of its own, as the PDF writer
// reads the table directory at offset 0.
TEST(Fonts, CollectionFaceBecomesAStandaloneFont) {
  auto read = [](const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  std::vector<uint8_t> sans = read(LocateFont(makeFont("Arial", 10)).FileName);
  std::vector<uint8_t> mono = read(LocateFont(makeFont("Courier New", 10)).FileName);
  ASSERT_FALSE(sans.empty());
  ASSERT_FALSE(mono.empty());
  // A two-face collection: header, two directory offsets, then each font with its table
  // offsets moved by where it lands.
  std::vector<uint8_t> ttc = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int face = 0; face < 2; ++face) {
    const std::vector<uint8_t>& font = face ? mono : sans;
    uint32_t base = static_cast<uint32_t>(ttc.size());
    for (int i = 0; i < 4; ++i) ttc[12 + 4 * face + i] = uint8_t(base >> (24 - 8 * i));
    ttc.insert(ttc.end(), font.begin(), font.end());
    size_t n = (font[4] << 8) | font[5];
    for (size_t t = 0; t < n; ++t) {
      size_t at = base + 12 + 16 * t + 8;
      uint32_t off = be32(ttc, at) + base;
      for (int i = 0; i < 4; ++i) ttc[at + i] = uint8_t(off >> (24 - 8 * i));
    }
  }
  std::vector<uint8_t> out = ExtractCollectionFace(ttc, 1);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(tablesOf(out), tablesOf(mono));
  uint32_t sum = 0;
  for (size_t i = 0; i + 3 < out.size(); i += 4) sum += be32(out, i);
  EXPECT_EQ(sum, 0xB1B0AFBAu);  // the whole-file checksum every TrueType file carries
  EXPECT_EQ(tablesOf(ExtractCollectionFace(ttc, 0)), tablesOf(sans));

  EXPECT_TRUE(ExtractCollectionFace(ttc, 2).empty());
  EXPECT_TRUE(ExtractCollectionFace(ttc, -1).empty());
  EXPECT_TRUE(ExtractCollectionFace(std::vector<uint8_t>(ttc.begin(), ttc.begin() + 400), 1).empty());
  EXPECT_TRUE(ExtractCollectionFace(sans, 0).empty());
}

// A family without a bold face is emboldened: one pixel wider per character and weight 700.
TEST(Fonts, MissingBoldIsSimulated) {
  TFont regular = makeFont("DejaVu Math TeX Gyre", 10), bold = makeFont("DejaVu Math TeX Gyre", 10, fsBold);
  if (LocateFont(regular).Substituted) GTEST_SKIP() << "DejaVu Math TeX Gyre is not installed";
  ASSERT_EQ(LocateFont(bold).FileName, LocateFont(regular).FileName);
  EXPECT_TRUE(LocateFont(bold).SyntheticBold);
  EXPECT_EQ(GetTextMetrics(bold).Weight, 700);
  EXPECT_EQ(TextExtent(bold, "abc").cx, TextExtent(regular, "abc").cx + 3);
}
