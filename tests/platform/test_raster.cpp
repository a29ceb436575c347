// The raster canvas: pixel tests on small bitmaps. Shapes, pens, hatches, raster operations
// and clipping are aliased and their pixels follow the platform's rules exactly; text is
// anti-aliased, so its tests look at where the ink lies, with a small tolerance.
#include <gtest/gtest.h>

#include <memory>

#include "platform/Fonts.h"
#include "platform/Graphics.h"

using namespace vcl;

namespace {

struct Surface {
  TBitmap bmp;
  TCanvas& c;
  explicit Surface(int w, int h, TColor bg = clWhite) : bmp(w, h), c(bmp.Canvas()) { bmp.Fill(bg); }
  TColor at(int x, int y) const { return bmp.Pixel(x, y); }
  // The columns (or rows) of row y (column x) that hold colour col.
  std::string row(int y, TColor col, int from, int to) const {
    std::string s;
    for (int x = from; x < to; ++x) s += at(x, y) == col ? '#' : '.';
    return s;
  }
  std::string column(int x, TColor col, int from, int to) const {
    std::string s;
    for (int y = from; y < to; ++y) s += at(x, y) == col ? '#' : '.';
    return s;
  }
  // Bounding box of the pixels that differ from bg.
  TRect ink(TColor bg = clWhite) const {
    TRect r{bmp.Width(), bmp.Height(), -1, -1};
    for (int y = 0; y < bmp.Height(); ++y)
      for (int x = 0; x < bmp.Width(); ++x)
        if (at(x, y) != bg)
          r = Rect(std::min(r.Left, x), std::min(r.Top, y), std::max(r.Right, x + 1), std::max(r.Bottom, y + 1));
    return r;
  }
};

}  // namespace

TEST(RasterShapes, RectangleExcludesRightAndBottomEdge) {
  Surface s(12, 10);
  s.c.Brush().SetColor(clRed);
  s.c.Rectangle(2, 2, 8, 6);
  EXPECT_EQ(s.row(2, clBlack, 0, 12), "..######....");
  EXPECT_EQ(s.row(3, clBlack, 0, 12), "..#....#....");
  EXPECT_EQ(s.row(3, clRed, 0, 12), "...####.....");
  EXPECT_EQ(s.row(5, clBlack, 0, 12), "..######....");
  EXPECT_EQ(s.row(6, clWhite, 0, 12), "############");
}

TEST(RasterShapes, ClearPenFillsOnePixelLessAndFillRectFillsAll) {
  Surface s(12, 10);
  s.c.Pen().SetStyle(psClear);
  s.c.Brush().SetColor(clRed);
  s.c.Rectangle(2, 2, 8, 6);
  EXPECT_EQ(s.row(2, clRed, 0, 12), "..#####.....");
  EXPECT_EQ(s.column(2, clRed, 0, 10), "..###.....");
  Surface f(12, 10);
  f.c.Brush().SetColor(clBlue);
  f.c.FillRect(Rect(2, 2, 8, 6));
  EXPECT_EQ(f.row(3, clBlue, 0, 12), "..######....");
  EXPECT_EQ(f.column(3, clBlue, 0, 10), "..####....");
}

TEST(RasterShapes, LineLeavesOutItsLastPixel) {
  Surface s(12, 8);
  for (int w : {0, 1}) {
    s.bmp.Fill(clWhite);
    s.c.Pen().SetWidth(w);
    s.c.MoveTo(1, 3);
    s.c.LineTo(9, 3);
    EXPECT_EQ(s.row(3, clBlack, 0, 12), ".########...") << "width " << w;
    EXPECT_EQ(s.c.PenPos(), Point(9, 3));
    s.c.MoveTo(5, 0);
    s.c.LineTo(5, 6);
    EXPECT_EQ(s.column(5, clBlack, 0, 8), "######..") << "width " << w;
  }
}

TEST(RasterShapes, ClearPenDrawsNothingAndInsideFrameStaysInside) {
  Surface s(10, 10);
  s.c.Pen().SetStyle(psClear);
  s.c.Brush().SetStyle(bsClear);
  s.c.Rectangle(1, 1, 9, 9);
  s.c.MoveTo(0, 0);
  s.c.LineTo(9, 9);
  EXPECT_EQ(s.ink(), (TRect{10, 10, -1, -1}));

  // A 5-pixel pen centred on the outline reaches 2 pixels outside; inside-frame does not.
  Surface solid(30, 30), inside(30, 30);
  for (auto* t : {&solid, &inside}) {
    t->c.Pen().SetWidth(5);
    t->c.Pen().SetStyle(t == &inside ? psInsideFrame : psSolid);
    t->c.Brush().SetColor(clRed);
    t->c.Rectangle(5, 5, 25, 25);
  }
  EXPECT_EQ(solid.ink(), Rect(3, 3, 27, 27));
  EXPECT_EQ(inside.ink(), Rect(5, 5, 25, 25));
  EXPECT_EQ(inside.row(15, clBlack, 5, 25), "#####..........#####");
  EXPECT_EQ(inside.at(10, 15), clRed);
}

TEST(RasterShapes, StyledPensAndTheirGaps) {
  struct Case {
    TPenStyle style;
    const char* pattern;
  };
  // Cosmetic pen patterns (on/off lengths): dash 18/6, dot 3/3, dash-dot 9/6/3/6,
  // dash-dot-dot 9/3/3/3/3/3.
  const Case cases[] = {
      {psDash, "##################......######"},
      {psDot, "###...###...###...###...###..."},
      {psDashDot, "#########......###......######"},
      {psDashDotDot, "#########...###...###...######"},
  };
  for (const Case& k : cases) {
    Surface s(40, 4);
    s.c.Pen().SetStyle(k.style);
    s.c.SetBkMode(TRANSPARENT);
    s.c.MoveTo(0, 1);
    s.c.LineTo(40, 1);
    EXPECT_EQ(s.row(1, clBlack, 0, 30), k.pattern) << int(k.style);
    // Opaque background: the gaps take the background colour.
    s.c.SetBkMode(OPAQUE);
    s.c.SetBkColor(clLime);
    s.c.MoveTo(0, 2);
    s.c.LineTo(40, 2);
    for (int x = 0; x < 30; ++x)
      EXPECT_EQ(s.at(x, 2), k.pattern[x] == '#' ? clBlack : clLime) << int(k.style) << " x " << x;
  }
  // Wider pens draw solid whatever the style.
  Surface w(40, 6);
  w.c.Pen().SetStyle(psDot);
  w.c.Pen().SetWidth(3);
  w.c.MoveTo(2, 3);
  w.c.LineTo(35, 3);
  EXPECT_EQ(w.row(3, clBlack, 4, 30), std::string(26, '#'));
}

TEST(RasterShapes, HatchesRepeatEveryEightPixelsFromTheDeviceOrigin) {
  struct Case {
    TBrushStyle style;
    bool (*on)(int x, int y);
  };
  const Case cases[] = {
      {bsHorizontal, [](int, int y) { return y % 8 == 7; }},
      {bsVertical, [](int x, int) { return x % 8 == 0; }},
      {bsFDiagonal, [](int x, int y) { return x % 8 == y % 8; }},
      {bsBDiagonal, [](int x, int y) { return x % 8 == 7 - y % 8; }},
      {bsCross, [](int x, int y) { return y % 8 == 7 || x % 8 == 0; }},
      {bsDiagCross, [](int x, int y) { return x % 8 == y % 8 || x % 8 == 7 - y % 8; }},
  };
  for (const Case& k : cases) {
    for (int mode : {TRANSPARENT, OPAQUE}) {
      Surface s(24, 24, clWhite);
      s.c.Brush().SetStyle(k.style);
      s.c.Brush().SetColor(clBlue);
      s.c.SetBkMode(mode);
      s.c.SetBkColor(clYellow);
      s.c.FillRect(Rect(3, 5, 24, 24));  // the phase follows the device, not the rectangle
      for (int y = 5; y < 24; ++y)
        for (int x = 3; x < 24; ++x) {
          TColor want = k.on(x, y) ? clBlue : (mode == OPAQUE ? clYellow : clWhite);
          ASSERT_EQ(s.at(x, y), want) << "style " << int(k.style) << " mode " << mode << " at " << x << "," << y;
        }
      EXPECT_EQ(s.at(2, 5), clWhite);
    }
  }
}

TEST(RasterShapes, PatternBitmapBrush) {
  auto pat = std::make_shared<TBitmap>(2, 2);
  pat->SetPixel(0, 0, clRed);
  pat->SetPixel(1, 0, clBlue);
  pat->SetPixel(0, 1, clBlue);
  pat->SetPixel(1, 1, clRed);
  Surface s(6, 6);
  s.c.Brush().SetBitmap(pat);
  s.c.FillRect(Rect(0, 0, 6, 6));
  EXPECT_EQ(s.row(3, clRed, 0, 6), ".#.#.#");
  EXPECT_EQ(s.row(4, clRed, 0, 6), "#.#.#.");
}

TEST(RasterShapes, EllipseTouchesItsBoxAndArcsRunCounterClockwise) {
  Surface e(13, 13);
  e.c.Brush().SetColor(clRed);
  e.c.Ellipse(1, 1, 12, 12);
  EXPECT_EQ(e.ink(), Rect(1, 1, 12, 12));
  EXPECT_EQ(e.at(6, 1), clBlack);
  EXPECT_EQ(e.at(1, 6), clBlack);
  EXPECT_EQ(e.at(11, 6), clBlack);
  EXPECT_EQ(e.at(6, 11), clBlack);
  EXPECT_EQ(e.at(6, 6), clRed);
  EXPECT_EQ(e.at(1, 1), clWhite);

  // From the right radial to the top radial counter-clockwise: the upper-right quarter.
  Surface q(21, 21);
  q.c.Brush().SetColor(clRed);
  q.c.Pie(0, 0, 21, 21, 20, 10, 10, 0);
  EXPECT_EQ(q.at(14, 6), clRed);
  EXPECT_EQ(q.at(6, 6), clWhite);
  EXPECT_EQ(q.at(6, 14), clWhite);
  EXPECT_EQ(q.at(14, 14), clWhite);
  // Swapped radials: the other three quarters.
  Surface t(21, 21);
  t.c.Brush().SetColor(clRed);
  t.c.Pie(0, 0, 21, 21, 10, 0, 20, 10);
  EXPECT_EQ(t.at(14, 6), clWhite);
  EXPECT_EQ(t.at(6, 6), clRed);
  EXPECT_EQ(t.at(6, 14), clRed);
  EXPECT_EQ(t.at(14, 14), clRed);

  // Arc: outline only, the left half (from top radial to bottom radial).
  Surface a(21, 21);
  a.c.Arc(0, 0, 21, 21, 10, 0, 10, 20);
  TRect ink = a.ink();
  EXPECT_EQ(ink.Left, 0);
  EXPECT_LE(ink.Right, 12);
  EXPECT_EQ(a.at(5, 10), clWhite);
  // Chord: the straight edge closes the left half.
  Surface ch(21, 21);
  ch.c.Brush().SetColor(clRed);
  ch.c.Chord(0, 0, 21, 21, 10, 0, 10, 20);
  EXPECT_EQ(ch.at(5, 10), clRed);
  EXPECT_EQ(ch.at(15, 10), clWhite);
}

TEST(RasterShapes, PolygonFillModesAndRoundRect) {
  // A pentagram: its centre is outside under ALTERNATE and inside under WINDING.
  const TPoint star[] = {{20, 2}, {31, 36}, {2, 14}, {38, 14}, {9, 36}};
  for (int mode : {ALTERNATE, WINDING}) {
    Surface s(40, 40);
    s.c.Pen().SetStyle(psClear);
    s.c.Brush().SetColor(clRed);
    s.c.SetPolyFillMode(mode);
    s.c.Polygon(star, 5);
    EXPECT_EQ(s.at(20, 20), mode == WINDING ? clRed : clWhite) << mode;
    EXPECT_EQ(s.at(20, 6), clRed);
  }
  Surface r(30, 20);
  r.c.Brush().SetColor(clRed);
  r.c.RoundRect(0, 0, 30, 20, 10, 10);
  EXPECT_EQ(r.at(0, 0), clWhite);   // the corner is cut
  EXPECT_EQ(r.at(15, 0), clBlack);  // straight edges stay on the box
  EXPECT_EQ(r.at(0, 10), clBlack);
  EXPECT_EQ(r.at(29, 10), clBlack);
  EXPECT_EQ(r.at(15, 10), clRed);
}

TEST(RasterShapes, PenModeXorDrawnTwiceRestores) {
  Surface s(20, 20, clTeal);
  s.c.Pen().SetMode(pmXor);
  s.c.Pen().SetColor(clYellow);
  s.c.Brush().SetStyle(bsClear);
  s.c.Rectangle(2, 2, 18, 18);
  EXPECT_EQ(s.at(2, 10), static_cast<TColor>(clTeal ^ clYellow));
  s.c.Rectangle(2, 2, 18, 18);
  EXPECT_EQ(s.ink(clTeal), (TRect{20, 20, -1, -1}));
}

TEST(RasterBlit, CopyModesAreBitwiseOperations) {
  const TColor S = 0x0F33CC, D = 0x3C5A96, P = 0x00AA55;
  struct Case {
    uint32_t rop;
    uint32_t want;
  };
  const Case cases[] = {
      {cmSrcCopy, S},
      {cmSrcAnd, S & D},
      {cmSrcPaint, S | D},
      {cmSrcInvert, S ^ D},
      {cmSrcErase, S & (~D & 0xFFFFFF)},
      {cmNotSrcCopy, ~S & 0xFFFFFF},
      {cmMergePaint, (~S & 0xFFFFFF) | D},
      {cmNotSrcErase, ~(S | D) & 0xFFFFFF},
      {cmBlackness, 0},
      {cmWhiteness, 0xFFFFFF},
      {cmDstInvert, ~D & 0xFFFFFF},
      {cmPatCopy, P},
      {cmPatInvert, P ^ D},
      {cmMergeCopy, P & S},
  };
  TBitmap src(2, 2);
  src.Fill(S);
  for (const Case& k : cases) {
    Surface s(4, 4, D);
    s.c.Brush().SetColor(P);
    s.c.StretchBlt(Rect(1, 1, 3, 3), src, Rect(0, 0, 2, 2), k.rop);
    EXPECT_EQ(static_cast<uint32_t>(s.at(1, 1)), k.want) << std::hex << k.rop;
    EXPECT_EQ(s.at(0, 0), D);
    EXPECT_EQ(s.at(3, 3), D);
  }
  // Draw and CopyRect use CopyMode.
  Surface d(4, 4, D);
  d.c.SetCopyMode(cmSrcAnd);
  d.c.Draw(0, 0, src);
  EXPECT_EQ(d.at(1, 1), S & D);
}

TEST(RasterBlit, StretchMirrorTransparentAndSelfCopy) {
  TBitmap src(2, 2);
  src.SetPixel(0, 0, clRed);
  src.SetPixel(1, 0, clLime);
  src.SetPixel(0, 1, clBlue);
  src.SetPixel(1, 1, clFuchsia);
  Surface s(6, 6);
  s.c.StretchDraw(Rect(1, 1, 5, 5), src);
  EXPECT_EQ(s.row(1, clRed, 0, 6), ".##...");
  EXPECT_EQ(s.row(2, clLime, 0, 6), "...##.");
  EXPECT_EQ(s.row(4, clFuchsia, 0, 6), "...##.");
  Surface m(2, 2);
  m.c.StretchBlt(Rect(2, 0, 0, 2), src, Rect(0, 0, 2, 2), cmSrcCopy);  // mirrored
  EXPECT_EQ(m.at(0, 0), clLime);
  EXPECT_EQ(m.at(1, 1), clBlue);

  // A transparent bitmap leaves its transparent colour out.
  src.SetTransparent(true);
  src.SetTransparentColor(clFuchsia);
  Surface t(2, 2, clGray);
  t.c.Draw(0, 0, src);
  EXPECT_EQ(t.at(0, 0), clRed);
  EXPECT_EQ(t.at(1, 1), clGray);

  // Copying a bitmap onto itself, overlapping.
  TBitmap b(4, 1);
  for (int x = 0; x < 4; ++x) b.SetPixel(x, 0, RGB(static_cast<uint8_t>(x * 10), 0, 0));
  b.Canvas().CopyRect(Rect(1, 0, 4, 1), b, Rect(0, 0, 3, 1));
  EXPECT_EQ(b.Pixel(1, 0), RGB(0, 0, 0));
  EXPECT_EQ(b.Pixel(3, 0), RGB(20, 0, 0));
}

TEST(RasterState, ClipTransformAndSaveRestore) {
  Surface s(10, 10);
  s.c.Brush().SetColor(clRed);
  TRect clip = Rect(2, 3, 6, 7);
  s.c.SetClipRect(&clip);
  int saved = s.c.SaveDC();
  s.c.IntersectClipRect(Rect(0, 0, 4, 10));
  s.c.FillRect(Rect(0, 0, 10, 10));
  EXPECT_EQ(s.ink(), Rect(2, 3, 4, 7));
  s.c.RestoreDC(saved);
  s.c.FillRect(Rect(0, 0, 10, 10));
  EXPECT_EQ(s.ink(), Rect(2, 3, 6, 7));
  TBitmap src(1, 1);
  src.Fill(clBlue);
  s.c.StretchBlt(Rect(0, 0, 10, 10), src, Rect(0, 0, 1, 1), cmSrcCopy);
  EXPECT_EQ(s.at(1, 1), clWhite);
  EXPECT_EQ(s.at(5, 6), clBlue);
  s.c.SetClipRect(nullptr);

  Surface x(12, 12);
  x.c.Brush().SetColor(clRed);
  TXForm xf;
  xf.eM11 = 2;
  xf.eM22 = 2;
  xf.eDx = 1;
  x.c.SetWorldTransform(xf);
  x.c.FillRect(Rect(0, 0, 3, 2));
  EXPECT_EQ(x.ink(), Rect(1, 0, 7, 4));
  // Cosmetic pens stay one pixel wide under a scale.
  x.bmp.Fill(clWhite);
  x.c.MoveTo(0, 2);
  x.c.LineTo(5, 2);
  EXPECT_EQ(x.column(5, clBlack, 0, 12), "....#.......");  // logical y 2 is device row 4
}

TEST(RasterText, MeasuredIsDrawnAndBackgroundFollowsTheBrush) {
  Surface s(200, 40, clWhite);
  s.c.Font().SetName("Arial");
  s.c.Font().SetHeight(-16);
  s.c.Brush().SetStyle(bsClear);
  const std::string text = "Hamburgefonts";
  s.c.TextOut(10, 10, text);
  TSize ext = s.c.TextExtent(text);
  TRect ink = s.ink();
  ASSERT_LT(ink.Left, ink.Right) << "no text drawn";
  EXPECT_GE(ink.Left, 10);
  EXPECT_LE(ink.Right, 10 + ext.cx + 1);  // anti-aliasing may spill one pixel
  EXPECT_GE(ink.Right, 10 + ext.cx - 4);  // the last glyph's side bearing
  EXPECT_GE(ink.Top, 10);
  EXPECT_LE(ink.Bottom, 10 + ext.cy);

  // A solid brush paints the text cell, exactly the measured box.
  Surface o(200, 40, clWhite);
  o.c.Font().SetHeight(-16);
  o.c.Brush().SetColor(clYellow);
  o.c.TextOut(10, 10, text);
  TSize oe = o.c.TextExtent(text);
  EXPECT_EQ(o.ink(), Rect(10, 10, 10 + oe.cx, 10 + GetTextMetrics(o.c.Font()).Height));
  EXPECT_EQ(o.at(10, 10), clYellow);
}

TEST(RasterText, EscapementRotatesAboutTheReferencePoint) {
  Surface s(80, 200, clWhite);
  s.c.Font().SetHeight(-16);
  s.c.Font().SetOrientation(900);  // 90 degrees counter-clockwise: reads upwards
  s.c.Brush().SetStyle(bsClear);
  const std::string text = "Rotated text";
  int w = s.c.TextWidth(text);
  s.c.TextOut(20, 180, text);
  TRect ink = s.ink();
  ASSERT_LT(ink.Left, ink.Right);
  // The text runs up from (20, 180); its top (ascent side) faces left.
  EXPECT_GE(ink.Left, 20);
  EXPECT_LE(ink.Right, 20 + GetTextMetrics(s.c.Font()).Height + 1);
  EXPECT_LE(ink.Bottom, 181);
  EXPECT_NEAR(ink.Top, 180 - w, 4);
}

TEST(RasterText, AlignmentClippingTabsAndJustification) {
  Surface s(200, 40, clWhite);
  s.c.Font().SetHeight(-14);
  s.c.SetBkMode(TRANSPARENT);
  s.c.SetTextAlign(TA_RIGHT | TA_BASELINE);
  s.c.ExtTextOut(150, 30, 0, nullptr, "Right", nullptr);
  TRect ink = s.ink();
  EXPECT_LE(ink.Right, 151);
  EXPECT_GE(ink.Left, 150 - s.c.TextWidth("Right") - 1);
  // The baseline lies Ascent below a top-aligned reference point, as the font service says.
  Surface top(200, 40, clWhite);
  top.c.Font().SetHeight(-14);
  top.c.SetBkMode(TRANSPARENT);
  top.c.SetTextAlign(TA_RIGHT | TA_TOP);
  top.c.ExtTextOut(150, 30 - GetTextMetrics(top.c.Font()).Ascent, 0, nullptr, "Right", nullptr);
  EXPECT_EQ(top.ink(), ink);

  // ETO_CLIPPED keeps the ink inside the rectangle; ETO_OPAQUE fills it.
  Surface c(200, 40, clWhite);
  c.c.Font().SetHeight(-14);
  c.c.SetBkMode(TRANSPARENT);
  c.c.SetBkColor(clAqua);
  TRect r = Rect(10, 5, 40, 30);
  c.c.ExtTextOut(10, 5, ETO_CLIPPED | ETO_OPAQUE, &r, "Clipped text that runs on", nullptr);
  EXPECT_EQ(c.ink(), r);
  EXPECT_EQ(c.at(39, 29), clAqua);

  // dx places every character: 20 pixels per character.
  Surface d(200, 40, clWhite);
  d.c.Font().SetHeight(-14);
  d.c.SetBkMode(TRANSPARENT);
  const int dx[] = {20, 20, 20};
  d.c.ExtTextOut(0, 5, 0, nullptr, "iii", dx);
  EXPECT_GE(d.ink().Right, 41);
  EXPECT_LE(d.ink().Right, 48);

  // Tabs: the text after the tab starts at the stop.
  Surface t(300, 40, clWhite);
  t.c.Font().SetHeight(-14);
  t.c.SetBkMode(TRANSPARENT);
  t.c.TabbedTextOut(0, 5, "a\tW", {100}, 0);
  int firstAfterGap = -1;
  for (int x = 30; x < 300 && firstAfterGap < 0; ++x)
    for (int y = 0; y < 40; ++y)
      if (t.at(x, y) != clWhite) {
        firstAfterGap = x;
        break;
      }
  EXPECT_NEAR(firstAfterGap, 100, 2);

  // Justification widens the line by exactly the extra pixels.
  Surface j(300, 40, clWhite);
  j.c.Font().SetHeight(-14);
  j.c.SetBkMode(OPAQUE);
  j.c.SetBkColor(clYellow);
  const std::string words = "a b c";
  int plain = j.c.TextWidth(words);
  j.c.SetTextJustification(30, 2);
  j.c.ExtTextOut(0, 0, 0, nullptr, words, nullptr);
  j.c.SetTextJustification(0, 0);
  EXPECT_EQ(j.ink().Right, plain + 30);
}

// Text is held in its font's character set: byte 0xC1 of a Greek font is capital alpha
// (drawn like the Latin A), and 0xC4 is delta, not the accented letters code page 1252 gives.
TEST(RasterText, GreekFontReadsItsBytesInTheGreekCodePage) {
  auto draw = [](TFontCharset charset, const std::string& text) {
    Surface s(60, 40, clWhite);
    s.c.Font().SetName("Liberation Serif");
    s.c.Font().SetHeight(-24);
    s.c.Font().SetCharset(charset);
    s.c.Brush().SetStyle(bsClear);
    s.c.TextOut(10, 5, text);
    return s.bmp;
  };
  auto same = [](const TBitmap& a, const TBitmap& b) {
    for (int y = 0; y < a.Height(); ++y)
      for (int x = 0; x < a.Width(); ++x)
        if (a.Pixel(x, y) != b.Pixel(x, y)) return false;
    return true;
  };
  EXPECT_TRUE(same(draw(GREEK_CHARSET, "\xC1"), draw(ANSI_CHARSET, "A"))) << "alpha";
  EXPECT_FALSE(same(draw(GREEK_CHARSET, "\xC1"), draw(ANSI_CHARSET, "\xC1"))) << "not A with an acute accent";
  EXPECT_FALSE(same(draw(GREEK_CHARSET, "\xC4"), draw(ANSI_CHARSET, "\xC4"))) << "delta, not A with a diaeresis";
}

// Shaped text is drawn over exactly the box it measures: the background spans TextExtentW,
// and the glyphs stay inside it give or take anti-aliasing. A font without the script (Arial
// for Devanagari) draws it from a face that has it.
TEST(RasterText, ShapedTextIsDrawnWhereItIsMeasured) {
  const struct {
    const char* face;
    std::u16string text;
  } cases[] = {{"DejaVu Sans", u"مرحبا بالعالم"},
               {"Arial", u"नमस्ते दुनिया"},
               {"DejaVu Sans", u"שלום עולם"},
               {"Garuda", u"สวัสดีชาวโลก"},
               {"WenQuanYi Micro Hei", u"你好，世界"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.face);
    Surface s(400, 60, clWhite);
    s.c.Font().SetName(c.face);
    s.c.Font().SetHeight(-24);
    s.c.Brush().SetColor(clYellow);
    s.c.TextOutW(10, 10, c.text);
    const int w = s.c.TextExtentW(c.text).cx;
    int left = 400, right = -1;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 400; ++x)
        if (s.at(x, y) == clYellow) left = std::min(left, x), right = std::max(right, x);
    EXPECT_EQ(left, 10);
    EXPECT_EQ(right, 10 + w - 1);

    Surface ink(400, 60, clWhite);
    ink.c.Font() = s.c.Font();
    ink.c.Brush().SetStyle(bsClear);
    ink.c.TextOutW(10, 10, c.text);
    const TRect box = ink.ink();
    ASSERT_LT(box.Left, box.Right) << "nothing drawn";
    EXPECT_GE(box.Left, 8);
    EXPECT_LE(box.Right, 10 + w + 2);
    EXPECT_GE(box.Width(), w * 3 / 4);
  }
}

// With advances the line spans their sum, shaped or not; right alignment ends it at x.
TEST(RasterText, ShapedTextWithAdvancesSpansTheirSum) {
  const std::u16string text = u"مرحبا";
  const int dx[] = {20, 20, 20, 20, 20};
  for (unsigned align : {TA_LEFT, TA_RIGHT}) {
    Surface s(300, 40, clWhite);
    s.c.Font().SetName("DejaVu Sans");
    s.c.Font().SetHeight(-20);
    s.c.SetBkMode(OPAQUE);
    s.c.SetBkColor(clYellow);
    s.c.SetTextAlign(align);
    s.c.ExtTextOutW(align == TA_LEFT ? 10 : 110, 5, 0, nullptr, text, dx);
    EXPECT_EQ(s.row(6, clYellow, 0, 120), std::string(10, '.') + std::string(100, '#') + std::string(10, '.'));
  }
}
