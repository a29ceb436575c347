// A page recorded as a metafile and played into a bitmap gives the pixels of the same page
// drawn into the bitmap directly.
#include <gtest/gtest.h>

#include "platform/Metafile.h"

using namespace vcl;

void drawPage(TCanvas& c);  // test_metafile.cpp

namespace {
// The page plus text whose spacing comes from the canvas state (character extra and
// justification, also of tabbed text), which the recording must turn into advances.
void drawSpacedPage(TCanvas& c) {
  drawPage(c);
  c.Font().SetName("Liberation Sans");
  c.Font().SetOrientation(0);
  c.Brush().SetStyle(bsClear);
  c.SetTextCharacterExtra(2);
  c.SetTextJustification(7, 2);
  c.TextOut(30, 470, "spread out text");
  c.SetTextCharacterExtra(0);
  c.SetTextJustification(40, 3);  // a justified memo line, drawn as tabbed text
  c.TabbedTextOut(30, 440, "a justified memo line", {}, 0);
  c.SetTextJustification(0, 0);
  c.TextOut(300, 470, "plain text after");
}
}  // namespace

TEST(MetafileRaster, PlayedPageHasTheSamePixelsAsTheDirectDrawing) {
  TBitmap direct(600, 500);
  direct.Fill(clWhite);
  drawSpacedPage(direct.Canvas());

  TMetafile mf;
  mf.SetSize(600, 500);
  {
    TMetafileCanvas c(mf);
    drawSpacedPage(c);
  }
  TBitmap played(600, 500);
  played.Fill(clWhite);
  played.Canvas().StretchDraw(Rect(0, 0, 600, 500), mf);

  int differing = 0;
  TPoint first{-1, -1};
  for (int y = 0; y < 500; ++y)
    for (int x = 0; x < 600; ++x)
      if (direct.Pixel(x, y) != played.Pixel(x, y)) {
        if (!differing) first = {x, y};
        ++differing;
      }
  EXPECT_EQ(differing, 0) << "first difference at " << first.X << "," << first.Y;
  // The page is not blank: the comparison means something.
  EXPECT_EQ(direct.Pixel(70, 70), clYellow);
  EXPECT_EQ(played.Pixel(425, 25), clLime);
  int ink = 0;
  for (int x = 30; x < 300; ++x) ink += played.Pixel(x, 478) != clWhite;
  EXPECT_GT(ink, 0);
}

// Wide text records (scripts that are shaped, double-byte text, a right-to-left paragraph)
// play as the raster canvas draws the same calls.
TEST(MetafileRaster, WideTextInEveryScriptPlaysAsTheCanvasDrawsIt) {
  auto draw = [](TCanvas& c) {
    c.Brush().SetStyle(bsClear);
    c.Font().SetHeight(-20);
    c.Font().SetName("DejaVu Sans");
    c.TextOutW(10, 10, u"مرحبا بالعالم");
    c.Font().SetName("Lohit Devanagari");
    c.TextOutW(10, 50, u"नमस्ते दुनिया");
    c.Font().SetName("WenQuanYi Micro Hei");
    c.TextOutW(10, 90, u"你好，世界");
    c.Font().SetName("DejaVu Sans");
    c.SetTextAlign(TA_RTLREADING);
    c.TextOutW(10, 130, u"abc שלום 123");
    c.SetTextAlign(TA_LEFT | TA_TOP);
  };
  TBitmap direct(300, 170);
  direct.Fill(clWhite);
  draw(direct.Canvas());
  TMetafile mf;
  mf.SetSize(300, 170);
  {
    TMetafileCanvas c(mf);
    draw(c);
  }
  TBitmap played(300, 170);
  played.Fill(clWhite);
  played.Canvas().StretchDraw(Rect(0, 0, 300, 170), mf);
  int differing = 0, ink = 0;
  for (int y = 0; y < 170; ++y)
    for (int x = 0; x < 300; ++x) {
      differing += direct.Pixel(x, y) != played.Pixel(x, y);
      ink += direct.Pixel(x, y) != clWhite;
    }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(ink, 1000);
}
