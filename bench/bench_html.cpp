// Draws the benchmark report page (60 text lines, a grid, filled rectangles, two ellipses and
// one image) N times through the HTML engine's drawing operations, as one file and as one
// file per page, and through the PDF engine with the settings of bench_pdf, so that the
// figures are measured side by side on the same machine at the same moment.
// Prints milliseconds per page and the size of what was written.
// Usage: bench_html [pages]   (default 100). VISTRANE_BENCH_KEEP=1 keeps the output.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "BenchWorkload.h"
#include "markup/pqHTMLEng.h"
#include "pdf/pqPDFEng.h"

using namespace quill;
namespace fs = std::filesystem;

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

// The same page bench_pdf draws, in points.
void drawPage(TpqCustomDocumentEngine& e, int p, int image) {
  TFont font;
  font.SetName("Arial");
  font.SetSize(10);
  font.SetColor(clBlack);
  e.SetFont(font);
  TBrush clear;
  clear.SetStyle(bsClear);
  e.SetBrush(clear);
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

// Runs one engine over the workload in an empty folder; returns ms per page and the bytes
// written.
std::pair<double, uintmax_t> run(TpqCustomDocumentEngine& e, const fs::path& folder, int pages) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  e.SetFileName((folder / "work").string());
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
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  uintmax_t bytes = 0;
  for (const auto& f : fs::directory_iterator(folder)) bytes += f.file_size();
  return {ms / pages, bytes};
}

}  // namespace

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::atoi(argv[1]) : 100;
  const fs::path root = fs::temp_directory_path() / "vistrane_bench_html";
  auto report = [&](const char* what, std::pair<double, uintmax_t> r, const fs::path& folder) {
    size_t files = 0;
    for ([[maybe_unused]] const auto& f : fs::directory_iterator(folder)) ++files;
    std::printf("%-22s pages %d: %.3f ms/page, output %.2f MB in %zu files\n", what, pages, r.first, r.second / 1e6,
                files);
  };
  {
    TpqPDFEngine e;
    e.PDFPreferences().SetEmbedTrueTypeFonts(etfSubset);
    e.Compression().SetEnabled(true);
    e.Compression().SetLevel(clMaxCompress);
    report("pdf (as bench_pdf)", run(e, root / "pdf", pages), root / "pdf");
  }
  {
    TpqHTMLEngine e;
    report("html single file", run(e, root / "single", pages), root / "single");
  }
  {
    TpqHTMLEngine e;
    e.HTMLPreferences().SetSingleFile(false);
    report("html file per page", run(e, root / "perpage", pages), root / "perpage");
  }
  if (!std::getenv("VISTRANE_BENCH_KEEP")) fs::remove_all(root);
  return 0;
}
