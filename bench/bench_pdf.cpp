// Draws the benchmark report page (60 text lines, a grid, filled rectangles, two ellipses
// and one image) through the PDF engine's drawing operations, N pages, with TrueType subset
// embedding, each page output as soon as it is finished and content at clMaxCompress.
// Prints milliseconds per page, the output size and the peak resident memory.
// Usage: bench_pdf [pages]   (default 100). Peak memory only grows within a process, so
// run each page count in its own invocation to compare them.
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "pdf/pqPDFEng.h"
#include "BenchWorkload.h"

using namespace quill;

namespace {

using workload::LineText;

TBitmap workloadImage() {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(200, 100);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) b.SetPixel(x, y, RGB(x * 255 / 199, y * 255 / 99, ((7 * x) ^ (13 * y)) & 255));
  return b;
}

void drawPage(TpqPDFEngine& e, int p, int image) {
  TFont font;
  font.SetName("Arial");
  font.SetSize(10);
  font.SetColor(clBlack);
  e.SetFont(font);
  TBrush clear;
  clear.SetStyle(bsClear);
  e.SetBrush(clear);
  // The workload gives baselines; TextOut takes the top of the text (one ascent above).
  for (int i = 0; i < 60; ++i) e.TextOut(40, 60 + 12 * i - 9, LineText(p, i));
  TPen pen;
  pen.SetWidth(1);  // 0.75 pt, the nearest whole pixel width to 0.5 pt
  e.SetPen(pen);
  for (int i = 0; i < 30; ++i) e.Line(36, 48 + 24 * i, 559, 48 + 24 * i);
  for (int j = 0; j < 10; ++j) e.Line(36 + j * 523.0 / 9, 48, 36 + j * 523.0 / 9, 744);
  for (int k = 0; k < 5; ++k) {
    TBrush b;
    b.SetColor(RGB(static_cast<uint8_t>((0.2 + 0.15 * k) * 255), static_cast<uint8_t>((0.8 - 0.12 * k) * 255),
                   static_cast<uint8_t>((0.3 + 0.1 * (k % 3)) * 255)));
    e.SetBrush(b);
    e.Rectangle(40 + 104 * k, 772, 40 + 104 * k + 90, 784, true);
  }
  TBrush fill;
  fill.SetColor(clSilver);
  e.SetBrush(fill);
  e.Ellipse(150 - 70, 805 - 18, 150 + 70, 805 + 18, true);
  e.SetBrush(clear);
  e.Ellipse(430 - 70, 805 - 18, 430 + 70, 805 + 18, false);
  e.DrawImageIndex({360, 600, 360 + 150, 600 + 75}, image);
}

}  // namespace

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::atoi(argv[1]) : 100;
  const std::string base = (std::filesystem::temp_directory_path() / "vistrane_bench_pdf").string();
  TpqPDFEngine e;
  e.SetFileName(base);
  e.Preferences().SetShowSetupDialog(false);
  e.Preferences().SetOpenAfterCreate(false);
  e.Preferences().SetProcessAfterEachPage(true);
  e.PDFPreferences().SetEmbedTrueTypeFonts(etfSubset);
  e.Compression().SetEnabled(true);
  e.Compression().SetLevel(clMaxCompress);
  e.SetMeasurementUnit(muPoints);
  e.Page().SetPaperSize(psA4);
  for (auto l : {plLeftMargin, plRightMargin, plTopMargin, plBottomMargin, plHeaderHeight, plFooterHeight})
    e.Page().SetPx(l, 0);

  const auto t0 = std::chrono::steady_clock::now();
  e.BeginDoc();
  const int image = e.AddImage(workloadImage());
  for (int p = 0; p < pages; ++p) {
    if (p) e.NewPage();
    drawPage(e, p, image);
  }
  e.EndDoc();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  const auto size = std::filesystem::file_size(base + ".pdf");
  std::printf("pdf pages %d: %.3f ms/page, output %.2f MB, peak memory %.1f MB\n", pages, ms / pages,
              size / 1e6, ru.ru_maxrss / 1024.0);
  // VISTRANE_BENCH_KEEP=1 keeps the file for a look with a reader.
  if (!std::getenv("VISTRANE_BENCH_KEEP")) std::filesystem::remove(base + ".pdf");
  return 0;
}
