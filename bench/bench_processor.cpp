// Metafile replay speed: a report-like page of many small records (fonts, text runs, rules,
// bars) played through the metafile processor into the text engine, which writes it out.
// Prints EMF records per second for the processor alone and for the whole conversion.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/pqMetafileProcessor.h"
#include "images/pqTXTEng.h"
#include "tests/support/EmfBuilder.h"
#include "tests/support/RecordingEngine.h"

using namespace quill;
using namespace vcl::emf;

namespace {

// One page: 60 rows of 6 cells, a rule under each row, a shaded bar every fifth row.
std::vector<uint8_t> makePage() {
  testsupport::EmfBuilder b;
  b.font(1, -13).font(2, -13, "Arial", vcl::fsBold).pen(3, 0x808080).brush(4, 0xEEEEEE);
  b.select(3).select(4).bkMode(TRANSPARENT);
  for (int row = 0; row < 60; ++row) {
    int y = 40 + row * 17;
    b.select(row % 10 == 0 ? 2 : 1);
    for (int col = 0; col < 6; ++col) b.text(30 + col * 120, y, "Cell " + std::to_string(row * 6 + col));
    b.moveTo(30, y + 15).lineTo(750, y + 15);
    if (row % 5 == 0) b.bar({30, y, 750, y + 15}).selectStock(BLACK_BRUSH).select(4);
  }
  return b.Bytes(800, 1100);
}

size_t recordCount(const std::vector<uint8_t>& emf) { return vcl::EmfReader::Parse(emf).Records().size(); }

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main() {
  const std::vector<uint8_t> page = makePage();
  const size_t records = recordCount(page);
  TMetafile mf;
  mf.SetData(page);
  const std::string out = (std::filesystem::temp_directory_path() / "bench_processor.txt").string();

  // Warm-up: font loading and the first measurements.
  {
    TpqTextEngine engine;
    engine.Preferences().SetShowSetupDialog(false);
    engine.SetFileName(out);
    engine.BeginDoc();
    engine.PlayMetafile(mf);
    engine.EndDoc();
  }

  constexpr int kPages = 300;
  // The processor alone: each page's items are made, then dropped without output.
  testsupport::RecordingEngine collect;
  auto t0 = std::chrono::steady_clock::now();
  uint64_t handled = 0;
  for (int i = 0; i < kPages; ++i) {
    collect.BeginDoc();
    TpqMetafileProcessor p(collect);
    p.Play(mf, 0, 0);
    handled += p.RecordsHandled();
    collect.DiscardOutput();
  }
  auto t1 = std::chrono::steady_clock::now();

  // The whole conversion: one page a metafile, output after each page.
  TpqTextEngine engine;
  engine.Preferences().SetShowSetupDialog(false);
  engine.Preferences().SetProcessAfterEachPage(true);
  engine.SetFileName(out);
  auto t2 = std::chrono::steady_clock::now();
  engine.BeginDoc();
  for (int i = 0; i < kPages; ++i) {
    if (i) engine.NewPage();
    engine.PlayMetafile(mf);
  }
  engine.EndDoc();
  auto t3 = std::chrono::steady_clock::now();
  std::filesystem::remove(out);

  const double total = double(records) * kPages;
  std::printf("page: %zu EMF records (%zu bytes), %d pages\n", records, page.size(), kPages);
  std::printf("processor only:        %10.0f records/s (%llu handled in %.3f s)\n", total / seconds(t1 - t0),
              static_cast<unsigned long long>(handled), seconds(t1 - t0));
  std::printf("processor + text file: %10.0f records/s (%.3f s, %.1f pages/s)\n", total / seconds(t3 - t2),
              seconds(t3 - t2), kPages / seconds(t3 - t2));
  return 0;
}
