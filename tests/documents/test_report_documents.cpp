// The report documents of the input-kind table: which rows open them, the engine settings
// their export gives (margins, page output, setup dialog), drawing a page, and a cancelled
// setup dialog.
#include <gtest/gtest.h>

#include <filesystem>

#include "adapters/AdapterTestSupport.h"
#include "documents/pqDocument.h"
#include "documents/pqReportDocuments.h"
#include "markup/pqHTMLEng.h"
#include "markup/pqXHTMLEng.h"
#include "packs/ace/pqAceFile.h"
#include "pdf/pqPDFEng.h"
#include "platform/Hooks.h"
#include "support/Readers.h"
#include "support/ReportSamples.h"

using namespace quill;
using namespace adaptertest;
namespace smp = testsupport::samples;

namespace {
std::string samplePath(const std::string& name) { return std::string(VISTRANE_SOURCE_DIR) + "/samples/" + name; }
}  // namespace

TEST(ReportDocuments, TheInputKindTableOpensTheReportKinds) {
  struct Row {
    const char* name;
    TpqViewerKind kind;
  };
  for (const Row& r :
       {Row{"REPORT.ACE", TpqViewerKind::vkAce}, Row{"a/b.qrp", TpqViewerKind::vkQR}, Row{"x.FrP", TpqViewerKind::vkFR},
        Row{"s.ndr", TpqViewerKind::vkRave}, Row{"s.RAF", TpqViewerKind::vkRB}}) {
    SCOPED_TRACE(r.name);
    const TpqInputKind* k = FindInputKind(r.name);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->Viewer, r.kind);
  }
  EXPECT_NE(dynamic_cast<TpqAceDocument*>(OpenDocument(samplePath("invoice.ace")).get()), nullptr);
  EXPECT_NE(dynamic_cast<TpqQRDocument*>(OpenDocument(samplePath("sales.qrp")).get()), nullptr);
  EXPECT_NE(dynamic_cast<TpqFRDocument*>(OpenDocument(samplePath("statement.frp")).get()), nullptr);
}

// Left and top margins go to 0 before the adapter runs; FastReport then takes each page's
// own; the caller's right and bottom margins stay for ACE and QuickReport.
TEST(ReportDocuments, ExportGivesTheViewersEngineSettings) {
  TempDir dir;
  struct Row {
    const char* file;
    std::string firstCall;
  };
  const Row rows[] = {
      {"orientation.ace", "BeginDoc 816x1056 m=0,0,24,24"},
      {"sales.qrp", "BeginDoc 793.7007874x1122.519685 m=0,0,24,24"},
      {"statement.frp", "BeginDoc 794x1123 m=38,38,38,38"},
      // Rave leaves the caller's margins; ReportBuilder takes the page's (10 mm).
      {"sales.ndr", "BeginDoc 816x1056 m=24,24,24,24"},
      {"sales.raf", "BeginDoc 793.7007874x1122.519685 m=37.79527559,37.79527559,37.79527559,37.79527559"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    std::unique_ptr<TpqDocument> doc = OpenDocument(samplePath(r.file));
    CallLogEngine engine;
    engine.SetMeasurementUnit(muPixels);
    for (auto m : {plLeftMargin, plTopMargin, plRightMargin, plBottomMargin}) engine.Page().SetLength(m, 24);
    engine.Preferences().SetProcessAfterEachPage(false);
    engine.Preferences().SetShowSetupDialog(false);
    doc->ExportTo(samplePath(r.file), dir / "out.pdf", engine);
    ASSERT_FALSE(engine.Calls.empty());
    EXPECT_EQ(engine.Calls.front(), r.firstCall);
    EXPECT_EQ(engine.Calls.back(), "EndDoc");
    EXPECT_TRUE(engine.Preferences().ProcessAfterEachPage());
    EXPECT_TRUE(engine.Preferences().ShowSetupDialog());
    EXPECT_EQ(engine.FileName(), dir / "out");
  }
}

TEST(ReportDocuments, ACancelledSetupDialogWritesNothing) {
  TempDir dir;
  vcl::SetSetupDialogHook([](vcl::TComponent&, const std::string&) { return vcl::mrCancel; });
  for (const char* name : {"invoice.ace", "sales.qrp", "statement.frp", "sales.ndr", "sales.raf"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<TpqDocument> doc = OpenDocument(samplePath(name));
    TpqPDFEngine pdf;
    doc->ExportTo(samplePath(name), dir / "out.pdf", pdf);
    EXPECT_EQ(pdf.Status(), esCancelled);
    EXPECT_TRUE(dir.Files().empty());
  }
  vcl::ResetHooks();
}

// Every report file carries a title in its header; it names the output (PDF Info, HTML
// <title>) unless the engine was given one, and goes back when the export is over so the
// next report through the same engine brings its own.
TEST(ReportDocuments, TheReportTitleTitlesTheOutputWhenTheEngineHasNone) {
  REQUIRE_READER("pdfinfo");
  TempDir dir;
  const std::pair<const char*, const char*> rows[] = {{"invoice.ace", "Invoice 2026-0415"},
                                                      {"sales.qrp", "Sales summary 2026"},
                                                      {"statement.frp", "Account statement"},
                                                      {"sales.ndr", "Sales report 2026"},
                                                      {"sales.raf", "Quarterly sales"}};
  TpqPDFEngine pdf;
  TpqHTMLEngine html;
  for (const auto& [file, title] : rows) {
    SCOPED_TRACE(file);
    std::unique_ptr<TpqDocument> doc = OpenDocument(samplePath(file));
    doc->ExportTo(samplePath(file), dir / "out.pdf", pdf);
    const testsupport::ShellRun info = testsupport::Shell("pdfinfo '" + dir / "out.pdf" + "'");
    EXPECT_NE(info.out.find(std::string("Title:           ") + title + "\n"), std::string::npos) << info.out;
    EXPECT_EQ(pdf.DocInfo().Title(), "");
    doc->ExportTo(samplePath(file), dir / "out.htm", html);
    EXPECT_NE(testsupport::ReadAll(dir / "out.htm").find(std::string("<title>") + title + "</title>"),
              std::string::npos);
    EXPECT_EQ(html.DocInfo().Title(), "");
  }
  pdf.DocInfo().SetTitle("Chosen by the user");
  OpenDocument(samplePath("invoice.ace"))->ExportTo(samplePath("invoice.ace"), dir / "own.pdf", pdf);
  EXPECT_NE(testsupport::Shell("pdfinfo '" + dir / "own.pdf" + "'").out.find("Title:           Chosen by the user\n"),
            std::string::npos);
  EXPECT_EQ(pdf.DocInfo().Title(), "Chosen by the user");
}

// A title outside the system code page keeps its characters where the format holds them:
// PDF Info in UTF-16, HTML as character references, XHTML in UTF-8.
TEST(ReportDocuments, AReportTitleOutsideTheCodePageKeepsItsCharacters) {
  REQUIRE_READER("pdfinfo");
  TempDir dir;
  const std::string title = "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82 \xC2\xB7 March";  // "Отчёт · March"
  const std::string file = dir / "title.ace";
  {
    packs::TAceWriter w(title, packs::kWideStringsVersion);
    w.BeginPage({1, 8.5, 11}).TextOut(10, 10, "page");
    w.SaveToFile(file);
  }
  std::unique_ptr<TpqDocument> doc = OpenDocument(file);
  TpqPDFEngine pdf;
  doc->ExportTo(file, dir / "t.pdf", pdf);
  EXPECT_NE(testsupport::Shell("pdfinfo '" + dir / "t.pdf" + "'").out.find("Title:           " + title + "\n"),
            std::string::npos);
  EXPECT_EQ(pdf.DocInfo().TitleUtf8(), "");
  TpqHTMLEngine html;
  doc->ExportTo(file, dir / "t.htm", html);
  EXPECT_NE(testsupport::ReadAll(dir / "t.htm").find("<title>&#1054;&#1090;&#1095;&#1105;&#1090; \xB7 March</title>"),
            std::string::npos);
  TpqXHTMLEngine xhtml;
  const std::filesystem::path x = std::filesystem::path(dir / "x");
  std::filesystem::create_directories(x);
  doc->ExportTo(file, (x / "t.xhtml").string(), xhtml);
  std::string page;
  for (const auto& entry : std::filesystem::directory_iterator(x))
    if (entry.path().extension() != ".css") page += testsupport::ReadAll(entry.path().string());
  EXPECT_NE(page.find("<title>" + title + "</title>"), std::string::npos) << page.substr(0, 600);
}

TEST(ReportDocuments, DrawPageFillsTheDestinationWithThePage) {
  std::unique_ptr<TpqDocument> doc = OpenDocument(samplePath("invoice.ace"));
  ASSERT_EQ(doc->PageCount(), 3);
  EXPECT_DOUBLE_EQ(doc->PageSize(2).Width, 816);
  EXPECT_DOUBLE_EQ(doc->PageSize(2).Height, 1056);
  // Half size: the logo's blue disc (page 60, 72) lands at (30, 36).
  vcl::TBitmap half(408, 528);
  half.Fill(vcl::clWhite);
  doc->DrawPage(1, half.Canvas(), vcl::Rect(0, 0, 408, 528));
  const uint32_t px = vcl::ColorToRGB(half.Pixel(30, 36));
  EXPECT_LT(vcl::GetRValue(px), 0x60);
  EXPECT_GT(vcl::GetBValue(px), 0x80);
  EXPECT_EQ(half.Pixel(400, 520), vcl::clWhite);

  std::unique_ptr<TpqDocument> fr = OpenDocument(samplePath("statement.frp"));
  EXPECT_DOUBLE_EQ(fr->PageSize(3).Width, 1056);
  EXPECT_DOUBLE_EQ(fr->PageSize(3).Height, 816);
  EXPECT_THROW(fr->PageSize(4), vcl::EListError);
  vcl::TBitmap page(1056, 816);
  page.Fill(vcl::clWhite);
  fr->DrawPage(3, page.Canvas(), vcl::Rect(0, 0, 1056, 816));
  int dark = 0;
  for (int y = 48; y < 80; ++y)
    for (int x = 48; x < 300; ++x) dark += vcl::GetRValue(vcl::ColorToRGB(page.Pixel(x, y))) < 0x80;
  EXPECT_GT(dark, 100);  // the title's glyphs
}

// The Rave and ReportBuilder previews draw the page scaled onto the destination.
TEST(ReportDocuments, RaveAndReportBuilderPagesDrawScaled) {
  struct Row {
    const char* file;
    int x, y;  // a point of the logo's blue disc at half size
  };
  for (const Row& r : {Row{"sales.ndr", 40, 34}, Row{"sales.raf", 45, 29}}) {
    SCOPED_TRACE(r.file);
    std::unique_ptr<TpqDocument> doc = OpenDocument(samplePath(r.file));
    const TpqDocPageSize size = doc->PageSize(1);
    const int w = static_cast<int>(size.Width / 2), h = static_cast<int>(size.Height / 2);
    vcl::TBitmap half(w, h);
    half.Fill(vcl::clWhite);
    doc->DrawPage(1, half.Canvas(), vcl::Rect(0, 0, w, h));
    const uint32_t px = vcl::ColorToRGB(half.Pixel(r.x, r.y));
    EXPECT_LT(vcl::GetRValue(px), 0x60) << std::hex << px;
    EXPECT_GT(vcl::GetBValue(px), 0x80) << std::hex << px;
    EXPECT_EQ(half.Pixel(w - 2, h - 2), vcl::clWhite);
  }
}
