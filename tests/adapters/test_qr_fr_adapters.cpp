// TpqQRExportInterface and TpqFRExportInterface: the calls they make on the engine, the
// per-format filter classes they register, and their failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "AdapterTestSupport.h"
#include "adapters/pqFRXportIntf.h"
#include "adapters/pqQRXportIntf.h"
#include "images/pqTXTEng.h"
#include "pdf/pqPDFEng.h"
#include "support/ReportSamples.h"
#include "support/Shell.h"

using namespace quill;
using namespace adaptertest;

namespace {

// A saved report of A4 paper; "-" is a page left out.
std::vector<uint8_t> qrFile(const std::string& pages) {
  // 2100 by 2970 give the 210 by 297 mm page that kA4 states in pixels, so one unit is a tenth of
  // a millimetre. A '-' adds a page that is missing from the file; any other character adds a page
  // with that character in its text.
  packs::TQRWriter w(2100, 2970);
  for (char p : pages) {
    if (p == '-')
      w.AddMissingPage();
    else
      w.BeginPage().TextOut(40, 40, std::string("page ") + p);
  }
  return w.Bytes();
}

// A4 at 96 pixels per inch, unrounded: 210 / 25.4 x 96 = 793.7007874 and 297 / 25.4 x 96 =
// 1122.519685.
const char* kA4 = "793.7007874x1122.519685";

// Counts how often one filter class appears in the library, so a second registration of the same
// class would show as 2.
size_t libraryCount(const packs::TQRExportFilterClass* c) {
  const auto& f = packs::QRExportFilterLibrary().Filters();
  return static_cast<size_t>(std::count(f.begin(), f.end(), c));
}

}  // namespace

// ---- QuickReport ---------------------------------------------------------------------------
TEST(QRAdapter, PagesArePlayedOnPagesOfThePapersSize) {
  TempDir dir;
  struct Row {
    const char* pages;
    std::vector<std::string> calls;
  };
  const std::string begin = std::string("BeginDoc ") + kA4 + " m=0,0,0,0";
  const std::string next = std::string("NewPage ") + kA4 + " m=0,0,0,0";
  // A missing page is skipped rather than replaced by a blank page, so "1-3" plays two pictures
  // and "-2" plays one. An empty file still produces BeginDoc and EndDoc.
  const Row rows[] = {
      {"1", {begin, "PlayMetafile 0,0", "EndDoc"}},  // one page: no NewPage
      {"123", {begin, "PlayMetafile 0,0", next, "PlayMetafile 0,0", next, "PlayMetafile 0,0", "EndDoc"}},
      {"1-3", {begin, "PlayMetafile 0,0", next, "PlayMetafile 0,0", "EndDoc"}},
      {"-2", {begin, "PlayMetafile 0,0", "EndDoc"}},  // no blank page in front
      {"", {begin, "EndDoc"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.pages);
    WriteBytes(dir / "r.qrp", qrFile(r.pages));
    CallLogEngine engine;
    TpqQRExportInterface adapter;
    adapter.SetEngine(&engine);
    adapter.ExportFile(dir / "r.qrp");
    EXPECT_EQ(engine.Calls, r.calls);
    // The adapter switches the engine to pixel units for the export.
    EXPECT_EQ(engine.MeasurementUnit(), muPixels);
  }
}

TEST(QRAdapter, AFileThatIsNotASavedReportIsAnError) {
  TempDir dir;
  // The bytes of an ACE file under a .qrp name: the QuickReport reader rejects the signature
  // before any engine call.
  WriteBytes(dir / "r.qrp", packs::TAceWriter().Bytes());  // another kind of page file
  TpqPDFEngine pdf;
  pdf.Preferences().SetShowSetupDialog(false);
  pdf.SetFileName(dir / "out.pdf");
  TpqQRExportInterface adapter;
  adapter.SetEngine(&pdf);
  try {
    adapter.ExportFile(dir / "r.qrp");
    ADD_FAILURE() << "accepted";
  } catch (const packs::EpqReportFileError& e) {
    // The message is the file path, a colon and the reason, with nothing after it.
    EXPECT_EQ(e.Message(), dir / "r.qrp" + ": not a QuickReport report file (wrong signature)");
  }
  EXPECT_FALSE(pdf.DocumentOpen());
  EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf"));
}

TEST(QRAdapter, TheEnginesClassChoosesTheFilterClass) {
  struct Row {
    const char* engineClass;
    const char* filterClass;
  };
  // The filter class is chosen from the engine's class name alone, which ClassNameOverride lets a
  // call log engine pose as.
  const Row rows[] = {{"TpqXHTMLEngine", "TpqQRXHTMLXport"},
                      {"TpqHTMLEngine", "TpqQRHTMLXport"},
                      {"TpqClipboard", "TpqQRClipboardXport"},
                      {"TpqPNGEngine", "TpqQRPNGXport"},
                      {"TpqLotusEngine", "TpqQRLotusXport"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.engineClass);
    CallLogEngine engine;
    engine.ClassNameOverride = r.engineClass;
    TpqQRExportInterface adapter;
    adapter.SetEngine(&engine);
    ASSERT_NE(adapter.FilterClass(), nullptr);
    EXPECT_EQ(adapter.FilterClass()->ClassName, r.filterClass);
  }
  TpqPDFEngine pdf;
  TpqTextEngine text;
  TpqQRExportInterface adapter;
  adapter.SetEngine(&pdf);
  EXPECT_EQ(adapter.FilterClass(), &TpqQRPDFXport::FilterClass());
  adapter.SetEngine(&text);
  EXPECT_EQ(adapter.FilterClass(), &TpqQRTextXport::FilterClass());
  // Nil changes nothing; an engine of no known class keeps the class too.
  adapter.SetEngine(nullptr);
  EXPECT_EQ(adapter.Engine(), &text);
  EXPECT_EQ(adapter.FilterClass(), &TpqQRTextXport::FilterClass());
  // The adapter does not map the class name of a CallLogEngine without an override, so the text
  // class stays chosen.
  CallLogEngine other;
  adapter.SetEngine(&other);
  EXPECT_EQ(adapter.FilterClass(), &TpqQRTextXport::FilterClass());
}

TEST(QRAdapter, TheFilterClassIsInTheLibraryOnceWhileVisible) {
  const packs::TQRExportFilterClass* pdfClass = &TpqQRPDFXport::FilterClass();
  {
    TpqPDFEngine pdf;
    TpqQRExportInterface adapter;
    adapter.SetEngine(&pdf);
    EXPECT_EQ(libraryCount(pdfClass), 1u);
    adapter.SetVisible(false);
    EXPECT_EQ(libraryCount(pdfClass), 0u);
    // Showing the adapter twice, or setting the same engine again, does not register the class a
    // second time.
    adapter.SetVisible(true);
    adapter.SetVisible(true);
    adapter.SetEngine(&pdf);
    EXPECT_EQ(libraryCount(pdfClass), 1u);
    TpqTextEngine text;
    // A new engine swaps the registered class: the PDF class leaves the library and the text class
    // enters.
    adapter.SetEngine(&text);
    EXPECT_EQ(libraryCount(pdfClass), 0u);
    EXPECT_EQ(libraryCount(&TpqQRTextXport::FilterClass()), 1u);
  }
  // After the adapter is destroyed the library holds no filter at all.
  EXPECT_TRUE(packs::QRExportFilterLibrary().Filters().empty());
}

TEST(QRAdapter, ThePacksOwnExportWritesThroughAFilterOfItsFormat) {
  // Skips rather than fails where pdfinfo is not installed.
  if (!testsupport::HaveTool("pdfinfo")) GTEST_SKIP() << "pdfinfo (poppler-utils) is needed";
  TempDir dir;
  const std::vector<uint8_t> bytes = testsupport::samples::SalesQR();
  packs::TQRPrinter printer;
  printer.LoadFromBytes(bytes.data(), bytes.size());
  packs::TQuickRep report(printer);
  // Here the pack drives the export itself, through a filter created from the registered class,
  // with no adapter object involved.
  std::unique_ptr<packs::TQRExportFilter> filter = TpqQRPDFXport::FilterClass().Create();
  EXPECT_EQ(filter->FileExtension(), "pdf");
  EXPECT_EQ(filter->FilterName(), "Adobe PDF Files");
  // The filter created this way has its own engine; the cast reaches it so the setup dialog does
  // not block the export.
  static_cast<TpqQRXport_Base&>(*filter).Engine()->Preferences().SetShowSetupDialog(false);
  report.ExportToFilter(*filter, dir / "sales.pdf");
  testsupport::ShellRun info = testsupport::Shell("pdfinfo '" + dir / "sales.pdf" + "'");
  // pdfinfo pads its labels with spaces, so the search includes them; the sample report has three
  // pages.
  EXPECT_NE(info.out.find("Pages:           3"), std::string::npos) << info.out;
}

// ---- FastReport ----------------------------------------------------------------------------
TEST(FRAdapter, AllPagesAreRecordedBeforeTheFirstEngineCall) {
  TempDir dir;
  const std::vector<uint8_t> bytes = testsupport::samples::StatementFR();
  packs::TfrReport report;
  report.LoadFromBytes(bytes.data(), bytes.size());
  CallLogEngine engine;
  engine.SetFileName(dir / "out");
  engine.SetFileExtension("log");
  TpqFRExportInterface adapter;
  adapter.SetEngine(&engine);
  ASSERT_NE(adapter.Filter(), nullptr);
  int recordedAtFinish = -1;
  size_t callsAtFinish = 99;
  // The original OnAfterExport handler is kept and called from the replacement, so the adapter's
  // own finishing step still runs after the counts are taken.
  auto finish = adapter.Filter()->OnAfterExport;
  adapter.Filter()->OnAfterExport = [&](packs::TfrExportFilter& s, const std::string& f) {
    recordedAtFinish = adapter.Filter()->RecordedPages();
    callsAtFinish = engine.Calls.size();
    finish(s, f);
  };
  adapter.ExportReport(report, true, true);
  EXPECT_EQ(recordedAtFinish, 3);
  // All three pages are recorded while the report is exported, and the engine gets no call until
  // that export has finished.
  EXPECT_EQ(callsAtFinish, 0u);
  // Each page with its own size and margins.
  const std::vector<std::string> want = {"BeginDoc 794x1123 m=38,38,38,38",
                                         "PlayMetafile",
                                         "NewPage 794x1123 m=38,38,38,38",
                                         "PlayMetafile",
                                         "NewPage 1056x816 m=48,48,48,48",
                                         "PlayMetafile",
                                         "EndDoc"};
  // 794x1123 is A4 rounded to whole pixels at 96 per inch, and 1056x816 is Letter landscape; the
  // margins are in pixels too.
  EXPECT_EQ(engine.Calls, want);
  // The engine is left in page origin mode. With it, the title's text is logged at x = 38, the
  // left margin.
  EXPECT_EQ(engine.OriginMode(), omPage);
  // The objects land where they were drawn: the title at the page's margin corner.
  std::vector<std::string> texts = engine.Lines("text 38,");
  EXPECT_FALSE(texts.empty());
}

TEST(FRAdapter, AnExistingOutputIsReplacedAndAnEmptyReportLeavesNone) {
  TempDir dir;
  const std::string out = dir / "out.pdf";
  // A 5000-byte file of 'x' sits where the output will be written, to show that the export
  // replaces it instead of writing over its start.
  WriteBytes(out, std::vector<uint8_t>(5000, 'x'));
  const std::vector<uint8_t> bytes = testsupport::samples::StatementFR();
  packs::TfrReport report;
  report.LoadFromBytes(bytes.data(), bytes.size());
  TpqPDFEngine pdf;
  pdf.Preferences().SetShowSetupDialog(false);
  pdf.SetFileName(out);
  TpqFRExportInterface adapter;
  adapter.SetEngine(&pdf);
  adapter.ExportReport(report, true, true);
  const std::string written = testsupport::ReadAll(out);
  EXPECT_EQ(written.rfind("%PDF-", 0), 0u);
  // The new file starts with the PDF header, and no run of the old bytes remains in it.
  EXPECT_EQ(written.find("xxxxxxxx"), std::string::npos);

  // A writer with no pages gives an empty report.
  const std::vector<uint8_t> none = packs::TfrWriter().Bytes();
  packs::TfrReport empty;
  empty.LoadFromBytes(none.data(), none.size());
  adapter.ExportReport(empty, true, true);
  EXPECT_FALSE(pdf.DocumentOpen());
  // Exporting the empty report opens no document and also removes the PDF written before, leaving
  // the directory empty.
  EXPECT_TRUE(dir.Files().empty());
}

TEST(FRAdapter, ChangingTheEngineReplacesTheRegisteredFilter) {
  // Lists each registered FastReport filter as its class name, description and mask, so a whole
  // entry can be compared at once.
  auto registered = [] {
    std::vector<std::string> r;
    for (const packs::TfrFilterEntry& e : packs::frFilters())
      r.push_back(e.Filter->ClassName() + " " + e.Description + " " + e.Mask);
    return r;
  };
  TpqPDFEngine pdf;
  CallLogEngine rtf;
  rtf.ClassNameOverride = "TpqRTFEngine";
  rtf.SetFileDescription("Rich Text Format");
  rtf.SetFileExtension("rtf");
  {
    TpqFRExportInterface adapter;
    adapter.SetEngine(&pdf);
    EXPECT_EQ(registered(), std::vector<std::string>{"TpqFRPDFXport Adobe PDF Files *.pdf"});
    adapter.SetEngine(&rtf);
    // Only one entry exists at a time; the new engine's class, description and extension replace
    // the old ones.
    EXPECT_EQ(registered(), std::vector<std::string>{"TpqFRRTFXport Rich Text Format *.rtf"});
    adapter.SetVisible(false);
    EXPECT_TRUE(registered().empty());
    adapter.SetVisible(true);
    EXPECT_EQ(registered().size(), 1u);
  }
  EXPECT_TRUE(registered().empty());
}

TEST(FRAdapter, AnErrorWhileWritingPagesDiscardsTheOutput) {
  TempDir dir;
  const std::vector<uint8_t> bytes = testsupport::samples::StatementFR();
  packs::TfrReport report;
  report.LoadFromBytes(bytes.data(), bytes.size());
  // Fails on the third picture, after two pages have already been played with processing after
  // each page turned on.
  struct FailingPDF : TpqPDFEngine {
    int plays = 0;
    void PlayMetafile(const TMetafile& mf) override {
      if (++plays == 3) throw vcl::Exception("page 3 failed");
      TpqPDFEngine::PlayMetafile(mf);
    }
  } pdf;
  pdf.Preferences().SetShowSetupDialog(false);
  pdf.Preferences().SetProcessAfterEachPage(true);
  pdf.SetFileName(dir / "out.pdf");
  TpqFRExportInterface adapter;
  adapter.SetEngine(&pdf);
  EXPECT_THROW(adapter.ExportReport(report, true, true), vcl::Exception);
  EXPECT_FALSE(pdf.DocumentOpen());
  // The partly written file is removed and the document closed, so nothing remains in the
  // directory.
  EXPECT_TRUE(dir.Files().empty());
}

TEST(FRAdapter, WithoutAnEngineNothingStarts) {
  TempDir dir;
  const std::vector<uint8_t> bytes = testsupport::samples::StatementFR();
  packs::TfrReport report;
  report.LoadFromBytes(bytes.data(), bytes.size());
  TpqFRExportInterface adapter;
  // With no engine the export returns without error, no filter is created and no file is written.
  adapter.ExportReport(report, true, true);
  EXPECT_EQ(adapter.Filter(), nullptr);
  EXPECT_TRUE(dir.Files().empty());
}
