// The text shaper: which text it is asked for, the visual order of right-to-left runs,
// joined and reordered glyphs, and faces for characters the font's face lacks.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/CodePage.h"
#include "platform/Fonts.h"
#include "platform/TextShaper.h"

using namespace vcl;

namespace {

TFont FontOf(const char* face, int height = -24) {
  TFont f;
  f.SetName(face);
  f.SetHeight(height);
  return f;
}

// The clusters of the glyphs as drawn, left to right over all runs.
std::vector<size_t> VisualClusters(const TShapedText& s) {
  std::vector<size_t> out;
  for (const TShapedRun& r : s.Runs)
    for (const TShapedGlyph& g : r.Glyphs) out.push_back(g.Cluster);
  return out;
}

std::vector<unsigned> Glyphs(const TShapedText& s) {
  std::vector<unsigned> out;
  for (const TShapedRun& r : s.Runs)
    for (const TShapedGlyph& g : r.Glyphs) out.push_back(g.Glyph);
  return out;
}

}  // namespace

TEST(TextShaper, OnlyTextThatIsNotOneGlyphPerCharacterNeedsShaping) {
  const struct {
    std::u16string text;
    bool shaped;
  } cases[] = {
      {u"Hello, world", false}, {u"Привет", false},  {u"Ελληνικά", false},  {u"你好，世界", false},
      {u"مرحبا", true},         {u"שלום", true},     {u"नमस्ते", true},       {u"สวัสดี", true},
      {u"e\u0301", true},       {u"a\u200Db", true}, {u"\U0001F600", true},
  };
  for (const auto& c : cases) EXPECT_EQ(NeedsShaping(c.text), c.shaped) << Utf16ToUtf8(c.text);
}

// Logical order a b _ alef bet _ c d. In a left-to-right paragraph only the Hebrew word turns
// round; in a right-to-left one the whole line does, the Latin words keeping their order.
TEST(TextShaper, RightToLeftRunsAreDrawnInVisualOrder) {
  const std::u16string text = u"ab \u05D0\u05D1 cd";
  const TFont font = FontOf("DejaVu Sans");
  EXPECT_EQ(VisualClusters(ShapeText(font, text)), (std::vector<size_t>{0, 1, 2, 4, 3, 5, 6, 7}));
  EXPECT_EQ(VisualClusters(ShapeText(font, text, true)), (std::vector<size_t>{6, 7, 5, 4, 3, 2, 0, 1}));
  const TShapedText s = ShapeText(font, text);
  double sum = 0;
  for (const TShapedRun& r : s.Runs) sum += r.Width;
  EXPECT_DOUBLE_EQ(s.Width, sum);
  EXPECT_GT(s.Width, 0);
}

TEST(TextShaper, ArabicLettersJoinAndDevanagariVowelSignsMoveAndStack) {
  // Four behs: initial, medial, medial, final forms, none of them the letter drawn alone.
  const TFont arabic = FontOf("DejaVu Sans");
  const unsigned alone = Glyphs(ShapeText(arabic, u"\u0628")).at(0);
  const std::vector<unsigned> joined = Glyphs(ShapeText(arabic, u"\u0628\u0628\u0628\u0628"));
  ASSERT_EQ(joined.size(), 4u);
  for (unsigned g : joined) EXPECT_NE(g, alone);
  EXPECT_NE(joined[0], joined[1]);  // (visual order: final form first)
  EXPECT_EQ(joined[1], joined[2]);
  EXPECT_NE(joined[2], joined[3]);

  const TFont devanagari = FontOf("Lohit Devanagari");
  // The conjunct sa + virama + ta is fewer glyphs than characters.
  EXPECT_LT(Glyphs(ShapeText(devanagari, u"\u0938\u094D\u0924")).size(), 3u);
  // The vowel sign i is written before its consonant.
  const unsigned ka = Glyphs(ShapeText(devanagari, u"\u0915")).at(0);
  const std::vector<unsigned> ki = Glyphs(ShapeText(devanagari, u"\u0915\u093F"));
  ASSERT_EQ(ki.size(), 2u);
  EXPECT_NE(ki[0], ka);
  EXPECT_EQ(ki[1], ka);
}

// Arial's stand-in has no Devanagari: that word comes from a face that has it, the Latin
// word stays in the font's own face, and no glyph is missing.
TEST(TextShaper, CharactersTheFaceLacksComeFromAFaceThatHasThem) {
  const TFont font = FontOf("Arial");
  const TShapedText s = ShapeText(font, u"Hi \u0928\u092E\u0938\u094D\u0924\u0947");
  ASSERT_GE(s.Runs.size(), 2u);
  EXPECT_EQ(s.Runs.front().FileName, LocateFont(font).FileName);
  EXPECT_NE(s.Runs.back().FileName, LocateFont(font).FileName);
  for (unsigned g : Glyphs(s)) EXPECT_NE(g, 0u);
  // Measured as shaped, fallback face included.
  EXPECT_EQ(TextExtentW(font, u"Hi \u0928\u092E\u0938\u094D\u0924\u0947").cx,
            static_cast<int>(std::nearbyint(s.Width)));
}
