// Draws the benchmark report page (text, grid, rectangles, ellipses, an image) on the
// raster canvas at 96 dpi and prints milliseconds per page.
// Usage: bench_raster [pages]   (default 100)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchWorkload.h"
#include "platform/Graphics.h"

using namespace vcl;

namespace {

// Converts points to pixels at 96 dpi, rounding to the nearest whole pixel. For example, 10 pt
// becomes 13.33 and rounds to 13, and 60 pt becomes exactly 80.
int px(double points) { return static_cast<int>(std::nearbyint(points * 96.0 / 72.0)); }

using workload::LineText;

// Turns colour fractions from 0 to 1 into bytes, clamped to 0..255. For k=4 the rectangle colour
// is 0.8→204, 0.32→82 and 0.4→102.
TColor fraction(double r, double g, double b) {
  auto c = [](double v) { return static_cast<uint8_t>(std::clamp(std::nearbyint(v * 255), 0.0, 255.0)); };
  return RGB(c(r), c(g), c(b));
}

// The same bitmap is redrawn for every page, so Fill clears the previous page first; p only
// changes the line texts.
void drawPage(TBitmap& page, const TBitmap& image, int p) {
  page.Fill(clWhite);
  TCanvas& c = page.Canvas();
  c.Font().SetName("Arial");
  c.Font().SetHeight(-px(10));
  c.Font().SetColor(clBlack);
  c.Brush().SetStyle(bsClear);
  c.SetBkMode(TRANSPARENT);
  c.SetTextAlign(TA_LEFT | TA_BASELINE);
  for (int i = 0; i < 60; ++i) {
    std::string t = LineText(p, i);
    c.ExtTextOut(px(40), px(60 + 12 * i), 0, nullptr, t, nullptr);
  }
  c.Pen().SetColor(clBlack);
  c.Pen().SetWidth(1);  // 0.5 pt is under one pixel at 96 dpi
  // Draws 30 rules every 24 pt, from 48 pt to 744 pt (48 + 24·29).
  for (int i = 0; i < 30; ++i) {
    c.MoveTo(px(36), px(48 + 24 * i));
    c.LineTo(px(559), px(48 + 24 * i));
  }
  // Draws 10 verticals that split the 523 pt width into 9 columns. The division stays in double
  // until px rounds it, so j=1 gives 94.1 pt, which is 125 px.
  for (int j = 0; j < 10; ++j) {
    c.MoveTo(px(36 + j * 523.0 / 9), px(48));
    c.LineTo(px(36 + j * 523.0 / 9), px(744));
  }
  // With the clear pen the rectangles are filled but have no outline.
  c.Pen().SetStyle(psClear);
  c.Brush().SetStyle(bsSolid);
  for (int k = 0; k < 5; ++k) {
    c.Brush().SetColor(fraction(0.2 + 0.15 * k, 0.8 - 0.12 * k, 0.3 + 0.1 * (k % 3)));
    c.Rectangle(px(40 + 104 * k), px(772), px(40 + 104 * k + 90), px(772 + 12));
  }
  // The pen is solid again for the ellipses: the first is filled gray, the second is an outline
  // only.
  c.Pen().SetStyle(psSolid);
  c.Brush().SetColor(clGray);
  c.Ellipse(px(150 - 70), px(805 - 18), px(150 + 70), px(805 + 18));
  c.Brush().SetStyle(bsClear);
  c.Ellipse(px(430 - 70), px(805 - 18), px(430 + 70), px(805 + 18));
  // The image is drawn at its own 200×100 pixel size.
  c.Draw(px(360), px(600), image);
}

}  // namespace

int main(int argc, char** argv) {
  // A non-numeric argument gives 0 from atoi and is raised to 1.
  int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  TBitmap image(200, 100);
  // Red rises across x (x=199 gives 255), green rises down y, and blue is an xor pattern.
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x)
      image.SetPixel(x, y,
                     RGB(static_cast<uint8_t>(x * 255 / 199), static_cast<uint8_t>(y * 255 / 99),
                         static_cast<uint8_t>(((7 * x) ^ (13 * y)) & 255)));
  // A4 in points becomes 794 × 1123 px (793.70 and 1122.52 rounded).
  TBitmap page(px(595.276), px(841.89));
  drawPage(page, image, 0);  // warm the font and glyph caches
  auto t0 = std::chrono::steady_clock::now();
  for (int p = 0; p < pages; ++p) drawPage(page, image, p);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::printf("raster canvas, %d x %d at 96 dpi: %d pages, %.3f ms per page\n", page.Width(), page.Height(), pages,
              ms / pages);
  return 0;
}
