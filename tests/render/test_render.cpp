// Every scene through every engine with a rasterising reader, against the raster canvas.
// On a mismatch the three pictures (expected, rendered, difference) are left in the test's
// temporary folder and named in the failure.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "platform/Graphics.h"
#include "render/RenderHarness.h"
#include "support/Readers.h"
#include "support/TempPaths.h"

using namespace vcl;
using rendertest::EngineRow;
using rendertest::Scene;

namespace {

// Draws the scene on a white 24-bit bitmap of the scene's size; `actual` below is also filled
// white first, so areas the scene leaves untouched agree in both pictures.
TBitmap reference(const Scene& s) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(s.width, s.height);
  b.Fill(clWhite);
  s.draw(b.Canvas());
  return b;
}

// Whether pixel (x, y) of a lies, channel by channel, within the range of b's pixels one
// pixel around it, widened by tolerance. An edge anti-aliased to grey in one picture and
// sharp in the other still matches; a missing stroke, fill or glyph does not.
bool matched(const TBitmap& a, const TBitmap& b, int x, int y, int tolerance) {
  const uint32_t p = ColorToRGB(a.Pixel(x, y));
  // Each shift picks one 8-bit channel of the colour; lo and hi start inverted so that the first
  // neighbour in range sets both, and neighbours past the picture's border are skipped.
  for (int shift : {0, 8, 16}) {
    int lo = 255, hi = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int u = x + dx, v = y + dy;
        if (u < 0 || v < 0 || u >= b.Width() || v >= b.Height()) continue;
        const int q = int((ColorToRGB(b.Pixel(u, v)) >> shift) & 0xFF);
        lo = std::min(lo, q);
        hi = std::max(hi, q);
      }
    const int c = int((p >> shift) & 0xFF);
    // For example, if every neighbour has 255 in a channel and tolerance is 8, a value of 240
    // fails because 240 < 247; across an edge the neighbours span 0 to 255, so any value passes.
    if (c < lo - tolerance || c > hi + tolerance) return false;
  }
  return true;
}

// Pixels that differ either way; the difference picture marks them red on a faded copy.
long differing(const TBitmap& expect, const TBitmap& actual, int tolerance, TBitmap& diff) {
  diff.SetPixelFormat(pf24bit);
  diff.SetSize(expect.Width(), expect.Height());
  long n = 0;
  for (int y = 0; y < expect.Height(); ++y)
    for (int x = 0; x < expect.Width(); ++x) {
      // Checking both ways catches a stroke missing from actual (the first test fails) and an
      // extra stroke that expect lacks (the second fails).
      const bool bad = !matched(expect, actual, x, y, tolerance) || !matched(actual, expect, x, y, tolerance);
      n += bad;
      const uint32_t e = ColorToRGB(expect.Pixel(x, y));
      // The channel sum runs from 0 to 765, so grey runs from 192 for black to 255 for white,
      // which fades the expected picture under the red marks.
      const int grey = 192 + ((e & 0xFF) + ((e >> 8) & 0xFF) + ((e >> 16) & 0xFF)) / 12;
      diff.SetPixel(x, y, bad ? clRed : RGB(grey, grey, grey));
    }
  return n;
}

struct Case {
  size_t engine, scene;
};

class Render : public ::testing::TestWithParam<Case> {};

TEST_P(Render, MatchesTheRasterCanvas) {
  const EngineRow& row = rendertest::Engines()[GetParam().engine];
  const Scene& scene = rendertest::Scenes()[GetParam().scene];
  for (const char* reader : row.readers) {
    REQUIRE_READER(reader);
  }

  const std::string base = testsupport::TempPath(scene.name);
  // Pixel units, a custom paper of the scene's size and zero margins, header and footer map scene
  // coordinates onto the page one to one; the two preferences stop a setup dialog and the opening
  // of the file.
  auto engine = row.make();
  engine->SetFileName(base);
  engine->Preferences().SetShowSetupDialog(false);
  engine->Preferences().SetOpenAfterCreate(false);
  engine->SetMeasurementUnit(quill::muPixels);
  engine->Page().SetPaperSize(quill::psCustom);
  engine->Page().SetPx(quill::plWidth, scene.width);
  engine->Page().SetPx(quill::plHeight, scene.height);
  for (auto l : {quill::plLeftMargin, quill::plRightMargin, quill::plTopMargin, quill::plBottomMargin,
                 quill::plHeaderHeight, quill::plFooterHeight})
    engine->Page().SetPx(l, 0);
  engine->BeginDoc();
  // The scene is drawn only between BeginDoc and EndDoc, and the file is looked for after EndDoc.
  ASSERT_NE(engine->Canvas(), nullptr);
  scene.draw(*engine->Canvas());
  engine->EndDoc();
  const std::string file = base + row.extension;
  ASSERT_TRUE(std::filesystem::exists(file)) << file;

  const std::string rendered = base + "-rendered.png";
  // An empty string means the reader rasterised the file; any other text is the reader's problem
  // and stops the test.
  const std::string problem = row.rasterise(file, rendered, scene.width, scene.height);
  ASSERT_EQ(problem, "") << file;
  TPicture picture;
  picture.LoadFromFile(rendered);
  ASSERT_EQ(picture.Width(), scene.width) << rendered;
  ASSERT_EQ(picture.Height(), scene.height) << rendered;
  TBitmap actual;
  actual.SetPixelFormat(pf24bit);
  actual.SetSize(scene.width, scene.height);
  actual.Fill(clWhite);
  // Drawing the loaded picture onto a white 24-bit bitmap gives pixels in the same form as the
  // reference, whatever format the reader wrote.
  picture.Graphic()->Draw(actual.Canvas(), TRect{0, 0, scene.width, scene.height});

  const TBitmap expect = reference(scene);
  TBitmap diff;
  const long n = differing(expect, actual, scene.channelTolerance, diff);
  double perMille = scene.maxDifferingPerMille;
  // An engine's allowance for this scene replaces the scene's own limit, and its reason is
  // printed.
  if (auto a = row.allowances.find(scene.name); a != row.allowances.end()) {
    perMille = a->second.maxDifferingPerMille;
    std::cout << row.name << " draws " << scene.name << " differently: " << a->second.reason << "\n";
  }
  // The limit is per mille of the page, truncated: a 400 by 200 scene at 5 per mille allows 400
  // pixels.
  const long allowed = static_cast<long>(perMille * scene.width * scene.height / 1000);
  std::cout << n << " of " << scene.width * scene.height << " pixels differ (at most " << allowed << ")\n";
  // The pictures are kept when the test fails, or always when VISTRANE_KEEP_RENDERS is set to any
  // value.
  if (n > allowed || std::getenv("VISTRANE_KEEP_RENDERS")) {
    expect.SaveToFile(base + "-expected.bmp");
    diff.SaveToFile(base + "-difference.bmp");
  }
  EXPECT_LE(n, allowed) << n << " of " << scene.width * scene.height << " pixels differ; see " << base
                        << "-expected.bmp, " << rendered << ", " << base << "-difference.bmp";
}

std::vector<Case> allCases() {
  std::vector<Case> cases;
  // One case for every pair of engine and scene.
  for (size_t e = 0; e < rendertest::Engines().size(); ++e)
    for (size_t s = 0; s < rendertest::Scenes().size(); ++s) cases.push_back({e, s});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EnginesAndScenes, Render, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // Tests are named engine_scene.
                           return std::string(rendertest::Engines()[info.param.engine].name) + "_" +
                                  rendertest::Scenes()[info.param.scene].name;
                         });

}  // namespace
