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

#include "BenchWorkload.h"
#include "markup/pqRTFEng.h"
#include "markup/pqSVGEng.h"

using namespace quill;

namespace {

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
  const int image = e.AddImage(workload::Image());
  for (int p = 0; p < pages; ++p) {
    if (p) e.NewPage();
    workload::DrawPage(e, p, image);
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
