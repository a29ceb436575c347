// Draws the benchmark report page (60 text lines, a grid, filled rectangles, two ellipses
// and one image) into the spreadsheet writers, N pages each, every page output as soon as
// it is finished. Prints milliseconds per page and the output size for each format, and
// for the workbook the peak resident memory.
// Usage: bench_sheets [pages] [format ...]   (default 1000 pages; formats xls dif slk wb1 wk,
// default all). Peak memory only grows within a process, so the workbook runs first; to
// compare page counts, run "bench_sheets 250 xls" and "bench_sheets 1000 xls" separately.
//
// What the workbook keeps until the end: its global records must come first in the file,
// so the font, colour and cell-format tables and one name per worksheet stay in memory
// (a few kilobytes for this workload), and the cells of the open worksheet wait in memory
// until the worksheet is complete (PagesPerWorksheet pages: 10 here). The Quattro Pro
// notebook keeps every cell record until the end for the same reason (about 20 bytes a
// cell); DIF, SYLK and Lotus write as they go.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchWorkload.h"
#include "sheets/pqDIFEng.h"
#include "sheets/pqLotusEng.h"
#include "sheets/pqQProEng.h"
#include "sheets/pqSLKEng.h"
#include "sheets/pqXLSEng.h"

using namespace quill;

namespace {

std::unique_ptr<TpqCustomSpreadSheetEngine> makeEngine(const std::string& format) {
  if (format == "xls") {
    auto e = std::make_unique<TpqExcelEngine>();
    e->ExcelPreferences().SetPagesPerWorksheet(10);
    // Shapes become drawing objects too, as a full page would.
    e->SetItemsToRender({irText, irImage, irShape});
    return e;
  }
  if (format == "dif") return std::make_unique<TpqDIFEngine>();
  if (format == "slk") return std::make_unique<TpqSYLKEngine>();
  if (format == "wb1") return std::make_unique<TpqQuattroProEngine>();
  if (format == "wk") return std::make_unique<TpqLotusEngine>();
  return nullptr;
}

int run(const std::string& format, int pages) {
  std::unique_ptr<TpqCustomSpreadSheetEngine> e = makeEngine(format);
  if (!e) {
    std::fprintf(stderr, "bench_sheets: unknown format %s (xls dif slk wb1 wk)\n", format.c_str());
    return 2;
  }
  const std::string base = (std::filesystem::temp_directory_path() / ("vistrane_bench_sheets_" + format)).string();
  e->SetFileName(base);
  e->Preferences().SetShowSetupDialog(false);
  e->Preferences().SetOpenAfterCreate(false);
  e->Preferences().SetProcessAfterEachPage(true);
  e->SheetPreferences().SetAutoFormatCells(true);
  e->SetMeasurementUnit(muPoints);
  e->Page().SetPaperSize(psA4);

  const auto t0 = std::chrono::steady_clock::now();
  e->BeginDoc();
  TBitmap picture = workload::Image();
  const int image = e->Capabilities().Contains(ecImage) ? e->AddImage(picture) : -1;
  for (int p = 0; p < pages; ++p) {
    if (p) e->NewPage();
    workload::DrawPage(*e, p, image);
  }
  e->EndDoc();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  const std::string file = e->CreatedFiles().empty() ? base : e->CreatedFiles().front();
  const auto size = std::filesystem::file_size(file);
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("%-3s pages %d: %.3f ms/page, output %.2f MB, peak memory so far %.1f MB\n", format.c_str(), pages,
              ms / pages, size / 1e6, ru.ru_maxrss / 1024.0);
  // VISTRANE_BENCH_KEEP=1 keeps the file for a look with a reader.
  if (!std::getenv("VISTRANE_BENCH_KEEP")) std::filesystem::remove(file);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::atoi(argv[1]) : 1000;
  std::vector<std::string> formats;
  for (int i = 2; i < argc; ++i) formats.push_back(argv[i]);
  if (formats.empty()) formats = {"xls", "dif", "slk", "wb1", "wk"};
  for (const std::string& f : formats)
    if (int rc = run(f, pages)) return rc;
  return 0;
}
