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

#include "BenchWorkload.h"
#include "pdf/pqPDFEng.h"

using namespace quill;

namespace {}  // namespace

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
  const int image = e.AddImage(workload::Image());
  for (int p = 0; p < pages; ++p) {
    if (p) e.NewPage();
    workload::DrawPage(e, p, image);
  }
  e.EndDoc();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  const auto size = std::filesystem::file_size(base + ".pdf");
  std::printf("pdf pages %d: %.3f ms/page, output %.2f MB, peak memory %.1f MB\n", pages, ms / pages, size / 1e6,
              ru.ru_maxrss / 1024.0);
  // VISTRANE_BENCH_KEEP=1 keeps the file for a look with a reader.
  if (!std::getenv("VISTRANE_BENCH_KEEP")) std::filesystem::remove(base + ".pdf");
  return 0;
}
