// The scenes every engine draws. Each exercises one family of drawing calls on a small
// page, with room around the shapes so edges do not touch the page border.

#include <cmath>

#include "platform/Metafile.h"
#include "render/RenderHarness.h"

using namespace vcl;

namespace rendertest {

namespace {

TFont sceneFont(const char* face, int size, uint8_t style = 0, int tenths = 0) {
  TFont f;
  f.SetName(face);
  f.SetSize(size);
  f.SetCharset(ANSI_CHARSET);
  f.SetColor(clBlack);
  f.SetStyle(style);
  f.SetOrientation(tenths);
  return f;
}

// A line and a framed square for every pen style at width w.
void penRow(TCanvas& c, int width) {
  const TPenStyle styles[] = {psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame};
  c.Brush().SetStyle(bsClear);
  int y = 20;
  for (TPenStyle s : styles) {
    c.Pen().SetStyle(s);
    c.Pen().SetWidth(width);
    c.Pen().SetColor(width == 1 ? clNavy : clMaroon);
    c.MoveTo(20, y);
    c.LineTo(260, y);
    c.Rectangle(290, y - 10, 310, y + 10);
    y += 30;
  }
}

void pens(TCanvas& c) { penRow(c, 1); }
void widePens(TCanvas& c) { penRow(c, 3); }

// Solid and clear brushes, with and without an outline, over a grey band.
void brushes(TCanvas& c) {
  c.Pen().SetStyle(psClear);
  c.Brush().SetColor(0xC0C0C0);
  c.Rectangle(0, 90, 400, 110);
  int x = 15;
  for (TBrushStyle s : {bsSolid, bsClear})
    for (TPenStyle p : {psSolid, psClear}) {
      c.Brush().SetStyle(s);
      c.Brush().SetColor(0x2080E0);
      c.Pen().SetStyle(p);
      c.Pen().SetColor(clBlack);
      c.Pen().SetWidth(2);
      c.Rectangle(x, 20, x + 80, 180);
      x += 95;
    }
}

// A rectangle and an ellipse for every hatch style.
void hatches(TCanvas& c) {
  const TBrushStyle styles[] = {bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross};
  int i = 0;
  for (TBrushStyle s : styles) {
    const int x = 15 + i * 70;
    c.Brush().SetStyle(s);
    c.Brush().SetColor(i % 2 ? clGreen : clBlue);
    c.Pen().SetStyle(psSolid);
    c.Pen().SetColor(clBlack);
    c.Pen().SetWidth(1);
    c.Rectangle(x, 20, x + 60, 120);
    c.Ellipse(x, 140, x + 60, 220);
    ++i;
  }
}

// Every shape call, filled and outlined.
void shapes(TCanvas& c) {
  c.Pen().SetColor(clBlack);
  c.Pen().SetWidth(2);
  c.Brush().SetColor(0x40A0F0);
  c.RoundRect(20, 20, 140, 100, 30, 30);
  c.Ellipse(160, 20, 300, 100);
  const TPoint star[] = {{380, 20}, {410, 110}, {335, 55}, {425, 55}, {350, 110}};
  c.SetPolyFillMode(ALTERNATE);
  c.Polygon(star, 5);
  c.Brush().SetColor(0x30C030);
  c.Pie(140, 130, 240, 230, 240, 180, 190, 130);
  c.Chord(260, 130, 360, 230, 360, 200, 260, 160);
  c.Arc(20, 250, 140, 330, 140, 290, 20, 290);
  const TPoint zig[] = {{160, 250}, {200, 330}, {240, 250}, {280, 330}, {320, 250}};
  c.Polyline(zig, 5);
  const TPoint curve[] = {{340, 330}, {360, 240}, {420, 240}, {430, 330}};
  c.PolyBezier(curve, 4);
}

// A self-crossing polygon filled with the non-zero winding rule.
void winding(TCanvas& c) {
  c.Pen().SetColor(clBlack);
  c.Brush().SetColor(0x40A0F0);
  const TPoint star[] = {{110, 20}, {170, 200}, {20, 90}, {200, 90}, {50, 200}};
  c.SetPolyFillMode(WINDING);
  c.Polygon(star, 5);
}

// Text at 0, 90, 45 and 180 degrees, bold and italic, underlined and struck out, on an
// opaque background and on a clear one.
void text(TCanvas& c) {
  c.Brush().SetStyle(bsClear);
  c.Font().Assign(sceneFont("Arial", 16));
  c.TextOut(20, 20, "Plain words");
  c.Font().Assign(sceneFont("Times New Roman", 16, fsBold | fsItalic));
  c.TextOut(20, 55, "Bold italic");
  c.Font().Assign(sceneFont("Arial", 16, fsUnderline | fsStrikeOut));
  c.TextOut(20, 90, "Under and through");
  c.Brush().SetStyle(bsSolid);
  c.Brush().SetColor(clYellow);
  c.Font().Assign(sceneFont("Courier New", 14));
  c.TextOut(20, 130, "On yellow");
  c.Brush().SetStyle(bsClear);
  c.Font().Assign(sceneFont("Arial", 16, 0, 900));
  c.TextOut(300, 200, "Upward");
  c.Font().Assign(sceneFont("Arial", 16, fsUnderline, 450));
  c.TextOut(330, 230, "Slanted");
  c.Font().Assign(sceneFont("Arial", 16, 0, 1800));
  c.TextOut(250, 260, "Upside");
}

TBitmap checker(int w, int h) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b.SetPixel(x, y, ((x / 4 + y / 4) % 2) ? RGB(x * 255 / w, 40, 200) : RGB(250, y * 255 / h, 30));
  return b;
}

// A bitmap at its own size, stretched, and shrunk.
void images(TCanvas& c) {
  const TBitmap b = checker(64, 48);
  c.Draw(20, 20, b);
  c.StretchDraw(TRect{120, 20, 376, 212}, b);
  c.StretchDraw(TRect{20, 120, 52, 144}, b);
}

// Shapes and text cut by a clip rectangle, then drawn again after the clip is removed.
void clips(TCanvas& c) {
  c.Pen().SetColor(clBlack);
  c.Brush().SetColor(clRed);
  const int saved = c.SaveDC();
  c.IntersectClipRect(TRect{60, 40, 240, 160});
  c.Ellipse(20, 20, 280, 200);
  c.Brush().SetStyle(bsClear);
  c.Font().Assign(sceneFont("Arial", 28));
  c.TextOut(40, 130, "Clipped text");
  c.RestoreDC(saved);
  c.Brush().SetStyle(bsSolid);
  c.Brush().SetColor(clBlue);
  c.Rectangle(300, 40, 380, 200);
}

// A metafile recorded on its own, then drawn into a rectangle of the page at twice its size.
void metafile(TCanvas& c) {
  TMetafile mf;
  mf.SetSize(160, 100);
  {
    TMetafileCanvas m(mf);
    m.Pen().SetColor(clBlack);
    m.Pen().SetWidth(2);
    m.Brush().SetColor(clTeal);
    m.Rectangle(10, 10, 90, 60);
    m.Brush().SetColor(clFuchsia);
    m.Ellipse(70, 30, 150, 90);
    m.MoveTo(0, 99);
    m.LineTo(159, 0);
  }
  c.StretchDraw(TRect{40, 40, 360, 240}, mf);
  c.Pen().SetColor(clRed);
  c.MoveTo(20, 260);
  c.LineTo(380, 260);
}

}  // namespace

const std::vector<Scene>& Scenes() {
  static const std::vector<Scene> scenes = {
      {"pens", 340, 230, pens},
      {"widepens", 340, 230, widePens},
      {"brushes", 400, 200, brushes},
      {"hatches", 440, 240, hatches},
      {"shapes", 440, 350, shapes},
      {"winding", 220, 220, winding},
      // Glyph outlines differ between the raster canvas's font files and the reader's, so
      // text compares more loosely than shapes.
      {"text", 420, 300, text, 64, 30},
      {"images", 400, 240, images},
      {"clips", 400, 220, clips, 48, 8},
      {"metafile", 400, 280, metafile},
  };
  return scenes;
}

}  // namespace rendertest
