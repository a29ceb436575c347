// A report of N pages (default 1000) as an ACE file, written to PDF through the route Save As
// and the converter take: the pack loads the file, the ACE adapter plays each page's metafile
// into the PDF engine, whose metafile processor turns it into items. Each page carries the
// drawing bench_pdf makes through the engine directly (60 text lines, a grid, filled
// rectangles, two ellipses, one image), recorded in pixels, so the two figures compare.
// Prints pages per second of the export, and the time to write the ACE file.
// Usage: bench_reports [pages]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "BenchWorkload.h"
#include "documents/pqReportDocuments.h"
#include "packs/ace/pqAceFile.h"
#include "pdf/pqPDFEng.h"

using namespace quill;

namespace {

int px(double points) { return static_cast<int>(vcl::RoundHalfEven(points * 96 / 72)); }

void drawPage(TCanvas& c, int p, const TBitmap& image) {
  c.Font().SetName("Arial");
  c.Font().SetSize(10);
  c.Font().SetColor(clBlack);
  c.Brush().SetStyle(bsClear);
  for (int i = 0; i < 60; ++i) c.TextOut(px(40), px(60 + 12 * i - 9), workload::LineText(p, i));
  c.Pen().SetWidth(1);
  c.Pen().SetColor(clBlack);
  for (int i = 0; i < 30; ++i) {
    c.MoveTo(px(36), px(48 + 24 * i));
    c.LineTo(px(559), px(48 + 24 * i));
  }
  for (int j = 0; j < 10; ++j) {
    c.MoveTo(px(36 + j * 523.0 / 9), px(48));
    c.LineTo(px(36 + j * 523.0 / 9), px(744));
  }
  for (int k = 0; k < 5; ++k) {
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(RGB(static_cast<uint8_t>((0.2 + 0.15 * k) * 255), static_cast<uint8_t>((0.8 - 0.12 * k) * 255),
                           static_cast<uint8_t>((0.3 + 0.1 * (k % 3)) * 255)));
    c.Rectangle(px(40 + 104 * k), px(772), px(40 + 104 * k + 90), px(784));
  }
  c.Brush().SetColor(clSilver);
  c.Ellipse(px(80), px(787), px(220), px(823));
  c.Brush().SetStyle(bsClear);
  c.Ellipse(px(360), px(787), px(500), px(823));
  c.StretchDraw(vcl::Rect(px(360), px(600), px(510), px(675)), image);
}

}  // namespace

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::atoi(argv[1]) : 1000;
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  const std::string ace = (dir / "vistrane_bench_reports.ace").string();
  const std::string out = (dir / "vistrane_bench_reports.pdf").string();

  const auto w0 = std::chrono::steady_clock::now();
  {
    const TBitmap image = workload::Image();
    packs::TAceWriter w("benchmark");
    for (int p = 0; p < pages; ++p) drawPage(w.BeginPage({1, 210 / 25.4, 297 / 25.4}), p, image);
    w.SaveToFile(ace);
  }
  const double writeMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w0).count();

  const auto t0 = std::chrono::steady_clock::now();
  {
    TpqAceDocument doc(ace);
    TpqPDFEngine e;
    e.PDFPreferences().SetEmbedTrueTypeFonts(etfSubset);
    e.Compression().SetEnabled(true);
    e.Compression().SetLevel(clMaxCompress);
    e.Preferences().SetOpenAfterCreate(false);
    doc.ExportTo(ace, out, e);
    e.SetFileName("");
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::printf(
      "reports ace->pdf pages %d: %.1f pages/s (%.3f ms/page), ACE file %.2f MB written in %.0f ms, PDF %.2f MB\n",
      pages, pages * 1000.0 / ms, ms / pages, std::filesystem::file_size(ace) / 1e6, writeMs,
      std::filesystem::file_size(out) / 1e6);
  if (!std::getenv("VISTRANE_BENCH_KEEP")) {
    std::filesystem::remove(ace);
    std::filesystem::remove(out);
  }
  return 0;
}
