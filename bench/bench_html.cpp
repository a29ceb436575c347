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
  const int image = e.AddImage(workload::Image());
  for (int p = 0; p < pages; ++p) {
    if (p) e.NewPage();
    workload::DrawPage(e, p, image);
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
