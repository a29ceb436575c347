// Text in every script on the picture engines. A page recorded with the wide text calls, one
// line per script, goes through the PNG engine; each line of the PNG is compared with the
// same string drawn by HarfBuzz's viewer (hb-view) from the same font file at the same size,
// an independent renderer that joins, reorders and stacks glyphs as the script asks.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "images/PictureTestSupport.h"
#include "images/pqEMFEng.h"
#include "images/pqPNGEng.h"
#include "images/pqWMFEng.h"
#include "platform/CodePage.h"
#include "platform/EmfRecords.h"
#include "platform/Fonts.h"
#include "support/PictureSimilarity.h"
#include "support/Readers.h"
#include "support/TempPaths.h"

namespace {

using namespace picturetest;
using testsupport::GreyPicture;

constexpr int kEm = 32;             // character height of every line, pixels
constexpr int kLineStep = 3 * kEm;  // a band per line, with room for marks above and below
constexpr int kLeft = 16;

struct Line {
  const char* script;
  const char* face;
  std::u16string text;
  bool joins;  // shaping changes the glyphs (joined letters, conjuncts)
};

const std::vector<Line>& Lines() {
  static const std::vector<Line> lines = {
      {"Arabic", "DejaVu Sans", u"مرحبا بالعالم", true},    {"Devanagari", "Lohit Devanagari", u"नमस्ते दुनिया", true},
      {"Hebrew", "DejaVu Sans", u"שלום עולם", false},       {"Thai", "Garuda", u"สวัสดีชาวโลก", false},
      {"CJK", "WenQuanYi Micro Hei", u"你好，世界", false}, {"Cyrillic", "DejaVu Sans", u"Привет, мир", false},
  };
  return lines;
}

TFont LineFont(const Line& l) {
  TFont f;
  f.SetName(l.face);
  f.SetHeight(-kEm);
  f.SetColor(clBlack);
  return f;
}

// The ink of a picture (grey below 192) cut out with a margin of white around it.
GreyPicture CropInk(const GreyPicture& g, int top, int bottom, int margin = 3) {
  int l = g.width, t = bottom, r = -1, b = -1;
  for (int y = std::max(0, top); y < std::min(bottom, g.height); ++y)
    for (int x = 0; x < g.width; ++x)
      if (g.At(x, y) < 192) l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
  GreyPicture out;
  if (r < 0) return out;
  out.width = r - l + 1 + 2 * margin;
  out.height = b - t + 1 + 2 * margin;
  out.level.assign(static_cast<size_t>(out.width) * out.height, 255);
  for (int y = t; y <= b; ++y)
    for (int x = l; x <= r; ++x)
      out.level[static_cast<size_t>(y - t + margin) * out.width + (x - l + margin)] = g.At(x, y);
  return out;
}

// The line drawn by hb-view in the font's file; shaper "fallback" draws one glyph per
// character, unjoined, as text looks without shaping.
GreyPicture Reference(const Line& l, const fs::path& dir, const char* shaper) {
  const TFontLocation loc = LocateFont(LineFont(l));
  const fs::path png = dir / (std::string(l.script) + "-" + shaper + ".png");
  const fs::path txt = dir / (std::string(l.script) + ".txt");
  { std::ofstream(txt) << vcl::Utf16ToUtf8(l.text); }
  const auto run = testsupport::Shell(
      "hb-view --shapers=" + std::string(shaper) + " --font-file=" + testsupport::ShellQuote(loc.FileName) +
      " --face-index=" + std::to_string(loc.FaceIndex) + " --font-size=" + std::to_string(kEm) +
      " --margin=8 -O png -o " + testsupport::ShellQuote(png.string()) +
      " --text-file=" + testsupport::ShellQuote(txt.string()));
  EXPECT_EQ(run.status, 0) << run.out;
  TPicture pic;
  pic.LoadFromFile(png.string());
  GreyPicture g = testsupport::LoadGrey(png.string(), pic.Width(), pic.Height());
  return CropInk(g, 0, g.height);
}

class ShapedTextTest : public ::testing::Test {
protected:
  void SetUp() override { dir = TempDirFor("qs_shaped_"); }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir);
  }

  // The page: every line drawn with TextOutW on a recording canvas, the way a report's
  // page arrives, then played through the engine.
  TMetafile Page() const {
    TMetafile mf;
    mf.SetSize(640, kLineStep * static_cast<int>(Lines().size()));
    TMetafileCanvas c(mf);
    c.Brush().SetStyle(bsClear);
    for (size_t i = 0; i < Lines().size(); ++i) {
      c.Font() = LineFont(Lines()[i]);
      c.TextOutW(kLeft, kEm + static_cast<int>(i) * kLineStep, Lines()[i].text);
    }
    return mf;
  }

  fs::path dir;
};

TEST_F(ShapedTextTest, EveryScriptOnThePNGPageLooksAsAnIndependentShaperDrawsIt) {
  REQUIRE_READER("hb-view");
  for (const Line& l : Lines())
    if (LocateFont(LineFont(l)).Substituted) GTEST_SKIP() << l.face << " is not installed (scripts/install-deps.sh)";
  TMetafile page = Page();
  TpqPNGEngine e;
  SetUpEngine(e, dir, page.Width(), page.Height());
  e.BeginDoc();
  e.PlayMetafile(0, 0, page);
  e.EndDoc();
  const GreyPicture png = testsupport::LoadGrey((dir / "out1.png").string(), page.Width(), page.Height());

  for (size_t i = 0; i < Lines().size(); ++i) {
    const Line& l = Lines()[i];
    SCOPED_TRACE(l.script);
    const int top = static_cast<int>(i) * kLineStep;
    const GreyPicture ours = CropInk(png, top, top + kLineStep);
    ASSERT_GT(ours.width, 0) << "nothing drawn";
    const GreyPicture shaped = Reference(l, dir, "ot");
    // The line's box: as wide and as tall as the reference's, within hinting's pixels.
    EXPECT_NEAR(ours.width, shaped.width, 2 + shaped.width / 50);
    EXPECT_NEAR(ours.height, shaped.height, 3);
    const double figure = testsupport::CompareGrey(ours, shaped, 1).Figure();
    EXPECT_GE(figure, 0.9) << "see " << dir;
    if (!l.joins) continue;
    // Joined letters and conjuncts: the unshaped drawing of the same characters is far off.
    const GreyPicture unshaped = Reference(l, dir, "fallback");
    EXPECT_LT(testsupport::CompareGrey(ours, unshaped, 1).Figure(), 0.8) << "see " << dir;
  }
}

// The characters of every wide text record of a metafile, a line each.
std::u16string RecordedText(const TMetafile& m) {
  std::u16string all;
  const vcl::EmfReader records = m.Records();
  for (const vcl::EmfRecord& r : records.Records()) {
    std::u16string chars;
    if (r.type == vcl::emf::EMR_EXTTEXTOUTW && vcl::emf::EmrExtTextOut(r.bytes).Chars(true, chars))
      all += chars + u"\n";
  }
  return all;
}

// The metafile engines keep the characters: EMF records every line as wide text; WMF holds
// only bytes, each line in a character set whose code page has its characters, so the file
// read back gives them all except the Devanagari line, which no code page holds.
TEST_F(ShapedTextTest, MetafileEnginesKeepTheCharactersOfEveryLine) {
  for (bool enhanced : {true, false}) {
    SCOPED_TRACE(enhanced ? "EMF" : "WMF");
    std::unique_ptr<TpqMetafileEngine> e;
    if (enhanced)
      e = std::make_unique<TpqEMFEngine>();
    else
      e = std::make_unique<TpqWMFEngine>();
    TMetafile page = Page();
    SetUpEngine(*e, dir, page.Width(), page.Height());
    e->BeginDoc();
    e->PlayMetafile(0, 0, page);
    e->EndDoc();
    TMetafile out;
    out.LoadFromFile((dir / (enhanced ? "out1.emf" : "out1.wmf")).string());
    const std::u16string text = RecordedText(out);
    for (const Line& l : Lines()) {
      const bool held = enhanced || std::string(l.script) != "Devanagari";
      EXPECT_EQ(text.find(l.text) != std::u16string::npos, held) << l.script << " in " << vcl::Utf16ToUtf8(text);
    }
  }
}

}  // namespace
