// The ACE pack and TpqAceExportInterface: the page loop with each page's own paper and
// orientation, zero-page files, the save-format registration and its texts, the engine's
// removal, and failures (unreadable file, an error while a page is replayed).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "AdapterTestSupport.h"
#include "adapters/pqAceXportIntf.h"
#include "packs/ace/pqAceFile.h"
#include "pdf/pqPDFEng.h"

using namespace quill;
using namespace adaptertest;
namespace packs = quill::packs;

namespace {

// Builds four pages that cover the cases the adapter tests need: one with no paper of its own,
// then landscape and portrait pages of three different sizes. The first field of each setup is the
// orientation (1 portrait, 2 landscape), followed by width and length in inches.
std::vector<uint8_t> fourPageFile() {
  packs::TAceWriter w("four");
  w.BeginPageDefaultPaper(1).TextOut(10, 10, "one");                  // no paper in the file
  w.BeginPage({2, 8.5, 11}).TextOut(10, 10, "two");                   // Letter landscape
  w.BeginPage({1, 210 / 25.4, 297 / 25.4}).TextOut(10, 10, "three");  // A4 portrait
  w.BeginPage({2, 8.5, 14}).TextOut(10, 10, "four");                  // Legal landscape
  return w.Bytes();
}

// True when the name is in the pack's current list of save formats, so a test can see whether an
// adapter's format is registered at that moment.
bool offered(const std::string& name) {
  std::vector<std::string> formats = packs::AceSaveFormats();
  return std::find(formats.begin(), formats.end(), name) != formats.end();
}

}  // namespace

TEST(AcePack, ReadsWhatTheWriterWrote) {
  std::vector<uint8_t> bytes = fourPageFile();
  packs::TAceFile f;
  f.LoadFromBytes(bytes.data(), bytes.size());
  ASSERT_EQ(f.PageCount(), 4);
  EXPECT_EQ(f.Title(), "four");
  struct Row {
    int page, orientation;
    double w, l, widthPx, heightPx;
  };
  // Pixel sizes are inches times 96, with width and length swapped for landscape: Letter landscape
  // is 11 x 96 = 1056 by 8.5 x 96 = 816. The A4 page reads back rounded to three decimals, so its
  // width is 8.268 x 96 = 793.728 rather than the exact 210 / 25.4 inches. Page 1 gets Letter
  // portrait though the file gives it no paper.
  const Row rows[] = {{1, 1, 8.5, 11, 816, 1056},
                      {2, 2, 8.5, 11, 1056, 816},
                      {3, 1, 8.268, 11.693, 793.728, 1122.528},
                      {4, 2, 8.5, 14, 1344, 816}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.page);
    packs::TAcePrinterSetup s = f.PageSetup(r.page);
    EXPECT_EQ(s.Orientation, r.orientation);
    EXPECT_DOUBLE_EQ(s.PaperWidth, r.w);
    EXPECT_DOUBLE_EQ(s.PaperLength, r.l);
    EXPECT_DOUBLE_EQ(f.PageWidthPx(r.page), r.widthPx);
    EXPECT_DOUBLE_EQ(f.PageHeightPx(r.page), r.heightPx);
  }
  // Pages are numbered from 1, so asking for a page past the fourth raises the list error instead
  // of returning a default setup.
  EXPECT_THROW(f.PageSetup(5), vcl::EListError);
}

TEST(AceAdapter, EveryPageTakesItsOwnPaperAndOrientation) {
  TempDir dir;
  WriteBytes(dir / "four.ace", fourPageFile());
  CallLogEngine engine;
  TpqAceExportInterface adapter;
  adapter.SetEngine(&engine);
  engine.SetFileName(dir / "out");
  adapter.ExportFile(dir / "four.ace");
  // The first page opens the document with BeginDoc and every later page uses NewPage. Each
  // carries that page's own pixel size, a land flag only for orientation 2, and zero margins, and
  // each page's picture is played at the origin.
  const std::vector<std::string> want = {"BeginDoc 816x1056 m=0,0,0,0",
                                         "PlayMetafile 0,0",
                                         "NewPage 1056x816 land m=0,0,0,0",
                                         "PlayMetafile 0,0",
                                         "NewPage 793.728x1122.528 m=0,0,0,0",
                                         "PlayMetafile 0,0",
                                         "NewPage 1344x816 land m=0,0,0,0",
                                         "PlayMetafile 0,0",
                                         "EndDoc"};
  EXPECT_EQ(engine.Calls, want);
  // The adapter leaves the engine's file name as it was, and because the pages differ in size the
  // engine's paper ends up custom.
  EXPECT_EQ(engine.FileName(), dir / "out");
  EXPECT_EQ(engine.Page().PaperSize(), psCustom);
}

TEST(AceAdapter, PagesArePlayedWithTheirOwnCoordinates) {
  TempDir dir;
  packs::TAceWriter w;
  w.BeginPage({2, 8.5, 11});
  // The first page is left blank; only the second, drawn on through the canvas the writer returns,
  // carries the rectangle.
  vcl::TCanvas& c = w.BeginPage({2, 8.5, 11});
  c.Brush().SetColor(vcl::clRed);
  c.Rectangle(900, 700, 1000, 780);  // inside a landscape page only
  WriteBytes(dir / "land.ace", w.Bytes());
  CallLogEngine engine;
  // Pixel units make the logged rectangle directly comparable with the pixel coordinates it was
  // drawn at.
  engine.SetMeasurementUnit(muPixels);
  TpqAceExportInterface adapter;
  adapter.SetEngine(&engine);
  adapter.ExportFile(dir / "land.ace");
  std::vector<std::string> rects = engine.Lines("rect ");
  ASSERT_EQ(rects.size(), 1u);
  // The first 20 characters cover both corners up to the first two digits of the bottom
  // coordinate; the rest of the line is not compared.
  EXPECT_EQ(rects[0].substr(0, 20), "rect 900,700 1000,78");
}

TEST(AceAdapter, ZeroPageFileBeginsNothingAndWritesNothing) {
  TempDir dir;
  // A writer with a title but no BeginPage call produces a file of zero pages.
  WriteBytes(dir / "empty.ace", packs::TAceWriter("empty").Bytes());
  TpqPDFEngine pdf;
  TpqAceExportInterface adapter;
  adapter.SetEngine(&pdf);
  pdf.Preferences().SetShowSetupDialog(false);
  pdf.SetFileName(dir / "out.pdf");
  adapter.ExportFile(dir / "empty.ace");
  // With no page the PDF document is never opened and no output file appears next to the input.
  EXPECT_FALSE(pdf.DocumentOpen());
  EXPECT_EQ(dir.Files(), std::vector<std::string>{"empty.ace"});

  CallLogEngine log;
  adapter.SetEngine(&log);
  // On a zero-page file the adapter still calls EndDoc once, with no BeginDoc before it.
  adapter.ExportFile(dir / "empty.ace");
  EXPECT_EQ(log.Calls, std::vector<std::string>{"EndDoc"});
}

TEST(AceAdapter, OffersTheEnginesFormatInThePacksSaveFormats) {
  CallLogEngine html;
  html.SetFileExtension("htm");
  html.SetFileDescription("HyperText Markup Language");
  {
    TpqAceExportInterface adapter;
    adapter.SetEngine(&html);
    // The filter turns the engine's extension into a "*." mask and shows the engine's description
    // followed by that mask in parentheses.
    EXPECT_EQ(adapter.Filter().FileExtension(), "*.htm");
    EXPECT_EQ(adapter.Filter().DisplayName(), "HyperText Markup Language (*.htm)");
    EXPECT_TRUE(offered("HyperText Markup Language (*.htm)"));

    // Registration follows visibility: hiding removes the entry, and showing the adapter again
    // adds it back exactly once, as the count below checks.
    adapter.SetVisible(false);
    EXPECT_FALSE(offered("HyperText Markup Language (*.htm)"));
    adapter.SetVisible(true);
    EXPECT_TRUE(offered("HyperText Markup Language (*.htm)"));
    const std::vector<std::string> formats = packs::AceSaveFormats();
    EXPECT_EQ(std::count(formats.begin(), formats.end(), "HyperText Markup Language (*.htm)"), 1);

    TpqPDFEngine pdf;
    // Switching engines takes the old format out of the list and puts the new engine's format in;
    // the adapter is switched back to html before it is destroyed.
    adapter.SetEngine(&pdf);
    EXPECT_FALSE(offered("HyperText Markup Language (*.htm)"));
    EXPECT_TRUE(offered("Adobe PDF Files (*.pdf)"));
    adapter.SetEngine(&html);
  }
  // A freed adapter offers nothing.
  EXPECT_FALSE(offered("HyperText Markup Language (*.htm)"));
  // Once the last adapter is destroyed, the save format list is empty.
  EXPECT_TRUE(packs::AceSaveFormats().empty());
}

TEST(AceAdapter, RemovingTheEngineLeavesTheAdapterWithout) {
  TpqAceExportInterface adapter;
  {
    // The engine is owned by this component, so it is freed when the owner goes out of scope at
    // the end of the block.
    TComponent owner;
    auto* engine = new TpqPDFEngine(&owner);
    adapter.SetEngine(engine);
    ASSERT_EQ(adapter.Engine(), engine);
    EXPECT_TRUE(offered("Adobe PDF Files (*.pdf)"));
  }
  // The adapter and its filter both drop their pointer to the freed engine, and its format is no
  // longer offered.
  EXPECT_EQ(adapter.Engine(), nullptr);
  EXPECT_EQ(adapter.Filter().Engine(), nullptr);
  EXPECT_FALSE(offered("Adobe PDF Files (*.pdf)"));
  // The call returns without the file error that a missing file raises when an engine is set.
  adapter.ExportFile("/nonexistent.ace");  // no engine: nothing starts
}

TEST(AceAdapter, AFileThatCannotBeLoadedBeginsNothing) {
  TempDir dir;
  // These bytes begin with a PDF header, not the ACE format, so loading fails; the loop then also
  // tries a file that does not exist.
  WriteBytes(dir / "bad.ace", {'%', 'P', 'D', 'F', '-', '1', '.', '4'});
  CallLogEngine engine;
  TpqAceExportInterface adapter;
  adapter.SetEngine(&engine);
  for (const std::string& file : {dir / "bad.ace", dir / "missing.ace"}) {
    try {
      adapter.ExportFile(file);
      ADD_FAILURE() << "no error for " << file;
    } catch (const packs::EpqReportFileError& e) {
      // rfind at position 0 tests for a prefix: the message must start with the file's path and a
      // colon, and it must be a single line.
      EXPECT_EQ(e.Message().rfind(file + ": ", 0), 0u) << e.Message();
      EXPECT_EQ(e.Message().find('\n'), std::string::npos);
    }
  }
  // Neither failure reaches the engine, because the load error comes before BeginDoc.
  EXPECT_TRUE(engine.Calls.empty());
}

TEST(AceAdapter, AnErrorWhileAPageIsReplayedDiscardsTheOutput) {
  TempDir dir;
  WriteBytes(dir / "four.ace", fourPageFile());
  // The counter is static, so the processor throws on every second page it replays: here page 2 of
  // four.
  SetMetafileProcessor([](TpqCustomDocumentEngine&, const TMetafile& mf, double, double) {
    static int calls = 0;
    if (++calls % 2 == 0) throw vcl::Exception("replay failed");
  });
  TpqPDFEngine pdf;
  TpqAceExportInterface adapter;
  adapter.SetEngine(&pdf);
  pdf.Preferences().SetShowSetupDialog(false);
  // Even with output written after each page, the failing export leaves no out.pdf and no open
  // document.
  pdf.Preferences().SetProcessAfterEachPage(true);
  pdf.SetFileName(dir / "out.pdf");
  EXPECT_THROW(adapter.ExportFile(dir / "four.ace"), vcl::Exception);
  // The processor is reset before the checks so later tests replay pages normally.
  SetMetafileProcessor(nullptr);
  EXPECT_FALSE(pdf.DocumentOpen());
  EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf"));
}
