// Draws the benchmark report page (60 text lines, a grid, filled rectangles, two ellipses
// and one image) through the RTF engine (both layouts) and the SVG engine, N pages, each
// page output as soon as it is finished, and prints milliseconds per page and the output
// size. Compare with bench_pdf on the same number of pages.
// Usage: bench_markup [pages]   (default 100).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "markup/pqRTFEng.h"
#include "markup/pqSVGEng.h"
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

void drawPage(TpqCustomDocumentEngine& e, int p, int image) {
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
  pen.SetWidth(1);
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

// Runs one engine over the workload; returns milliseconds per page.
double run(TpqCustomDocumentEngine& e, int pages) {
  e.Preferences().SetShowSetupDialog(false);
  e.Preferences().SetOpenAfterCreate(false);
  e.Preferences().SetProcessAfterEachPage(true);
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
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / pages;
}

uintmax_t totalSize(const TStrings& files) {
  uintmax_t n = 0;
  for (const std::string& f : files) n += std::filesystem::file_size(f);
  return n;
}

void removeAll(const TStrings& files) {
  if (std::getenv("VISTRANE_BENCH_KEEP")) return;  // keep the files for a look with a reader
  for (const std::string& f : files) std::filesystem::remove(f);
}

}  // namespace

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  const std::filesystem::path tmp = std::filesystem::temp_directory_path();

  for (TpqRTFEncodingType layout : {etPositionalAccuracy, etEaseOfEditing}) {
    TpqRTFEngine e;
    e.SetFileName((tmp / "vistrane_bench_markup").string());
    e.SetDocumentEncodingType(layout);
    const double ms = run(e, pages);
    std::printf("rtf %-10s pages %d: %.3f ms/page, output %.2f MB\n",
                layout == etPositionalAccuracy ? "positional" : "editing", pages, ms,
                totalSize(e.CreatedFiles()) / 1e6);
    removeAll(e.CreatedFiles());
  }

  const std::filesystem::path dir = tmp / "vistrane_bench_markup_svg";
  std::filesystem::create_directories(dir);
  TpqSVGEngine s;
  s.SetFileName((dir / "page").string());
  const double ms = run(s, pages);
  std::printf("svg            pages %d: %.3f ms/page, output %.2f MB in %zu files\n", pages, ms,
              totalSize(s.CreatedFiles()) / 1e6, s.CreatedFiles().size());
  removeAll(s.CreatedFiles());
  return 0;
}
