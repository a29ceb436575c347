// Document and page life cycle: setup dialog, output order, page filter, events, active
// page, output files and the state restored at the end.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/engine/FixedMetricEngine.h"

namespace quill {
namespace {

using test::FixedMetricEngine;
using test::num;
namespace fs = std::filesystem;

// Draws pages 1..n with one text item each ("p1", "p2", ...).
void drawPages(FixedMetricEngine& e, int n) {
  // drawPages calls BeginDoc itself, so a test sets filters, preferences and files before calling
  // it, and must call EndDoc afterwards.
  e.BeginDoc();
  for (int i = 1; i <= n; ++i) {
    // BeginDoc already opens page 1, so NewPage is only called between pages and n pages give
    // exactly n page records.
    if (i > 1) e.NewPage();
    e.TextOut(0, 0, "p" + std::to_string(i));
  }
}

TEST(Lifecycle, CancelledSetupDialogLeavesTheDocumentClosed) {
  // The stub dialog records the engine it was handed and cancels. The engine assigns Engine before
  // ShowModal and clears it afterwards.
  struct CancelDlg : TpqBaseDlg {
    TpqCustomDocumentEngine* seen = nullptr;
    int ShowModal() override {
      seen = Engine;
      return mrCancel;
    }
  } dlg;
  FixedMetricEngine e;
  e.Preferences().SetShowSetupDialog(true);
  e.SetSetupDialog(&dlg);
  e.BeginDoc();
  EXPECT_EQ(dlg.seen, &e);
  EXPECT_EQ(dlg.Engine, nullptr);  // taken back after the dialog
  EXPECT_EQ(e.Status(), esCancelled);
  EXPECT_FALSE(e.DocumentOpen());
  // After a cancelled setup, every drawing and document call must be a quiet no-op, even an
  // out-of-range active page or restore level.
  EXPECT_NO_THROW({
    e.TextOut(0, 0, "x");
    e.NewPage();
    e.SetActivePage(3);
    e.RestoreEngineState(7);
    e.EndDoc();
  });
  EXPECT_TRUE(e.Log.empty());  // not even OnBeginDoc
  EXPECT_EQ(e.Status(), esCancelled);
  // Detaches the dialog so the engine keeps no pointer to the local stub.
  e.SetSetupDialog(nullptr);
}

TEST(Lifecycle, CancelThroughThePlatformSetupHook) {
  std::string asked;
  // With no dialog object set, showing the setup dialog goes through this global hook. The hook
  // gets the engine's class name as a string, and returning mrCancel has the same effect as a
  // cancelling dialog.
  SetSetupDialogHook([&](TComponent&, const std::string& cls) {
    asked = cls;
    return mrCancel;
  });
  FixedMetricEngine e;
  e.Preferences().SetShowSetupDialog(true);
  e.BeginDoc();
  // Hooks are global, so they are reset straight after use and other tests see the defaults.
  ResetHooks();
  EXPECT_EQ(asked, "TpqCustomDocumentEngine");
  EXPECT_EQ(e.Status(), esCancelled);
}

TEST(Lifecycle, BeginDocTwiceDoesNothingTheSecondTime) {
  FixedMetricEngine e;
  e.BeginDoc();
  e.TextOut(0, 0, "a");
  // A BeginDoc while the document is open is ignored: no second DocBegin, and the page count stays
  // 1.
  e.BeginDoc();
  EXPECT_EQ(e.PageCount(), 1);
  e.EndDoc();
  EXPECT_EQ(e.Calls("DocBegin").size(), 1u);
  EXPECT_EQ(e.Calls("Text").size(), 1u);
  EXPECT_EQ(e.Status(), esDone);
}

TEST(Lifecycle, OutputOrderWithoutProcessAfterEachPage) {
  FixedMetricEngine e;
  drawPages(e, 2);
  EXPECT_EQ(e.Status(), esBusy);
  // Before EndDoc only the begin-document events are logged. Page content is kept in page records
  // and not yet output.
  EXPECT_EQ(e.Log, (std::vector<std::string>{"OnBeginDoc", "DocBegin"}));
  e.EndDoc();
  // At EndDoc, OnEndDoc fires first. Each page is then wrapped in OnBeginPage/PageBegin …
  // PageEnd/OnEndPage, and DocEnd comes last.
  const std::vector<std::string> expected = {
      "OnBeginDoc",           "DocBegin",  "OnEndDoc",    "OnBeginPage 1", "PageBegin 1",
      "Text 0,0 'p1' band=0", "PageEnd 1", "OnEndPage 1", "OnBeginPage 2", "PageBegin 2",
      "Text 0,0 'p2' band=0", "PageEnd 2", "OnEndPage 2", "DocEnd"};
  EXPECT_EQ(e.Log, expected);
}

TEST(Lifecycle, ProcessAfterEachPageOutputsInsideNewPage) {
  FixedMetricEngine e;
  // With ProcessAfterEachPage set, NewPage outputs the finished page at once instead of waiting
  // for EndDoc.
  e.Preferences().SetProcessAfterEachPage(true);
  e.BeginDoc();
  e.TextOut(0, 0, "p1");
  e.NewPage();
  EXPECT_EQ(e.Calls("Text"), (std::vector<std::string>{"Text 0,0 'p1' band=0"}));
  EXPECT_EQ(e.GetPageItem(0), nullptr);  // freed once output
  e.Log.clear();
  e.SetActivePage(1);  // does nothing, reports nothing
  // Page 1 has already been output and freed, so the active page stays at 2.
  EXPECT_EQ(e.CurrentPage(), 2);
  e.TextOut(0, 0, "p2");
  e.EndDoc();
  // Page 1's events were cleared from the log, so EndDoc only emits page 2 between OnEndDoc and
  // DocEnd.
  const std::vector<std::string> expected = {"OnEndDoc",  "OnBeginPage 2", "PageBegin 2", "Text 0,0 'p2' band=0",
                                             "PageEnd 2", "OnEndPage 2",   "DocEnd"};
  EXPECT_EQ(e.Log, expected);
}

TEST(Lifecycle, BandsAreOutputAroundEveryPageUnlessOnce) {
  // The same drawing runs twice: once with bands repeated on every page, once with the header,
  // footer and watermark Once capabilities.
  for (bool once : {false, true}) {
    FixedMetricEngine e;
    e.SetMeasurementUnit(muPixels);
    e.Page().SetHeaderHeight(30);
    e.Page().SetFooterHeight(30);
    // SetCapabilities replaces the whole set, so the ordinary text, image and shape capabilities
    // are listed again next to the Once flags.
    if (once) e.SetCapabilities({ecText, ecImage, ecShape, ecHeaderOnce, ecFooterOnce, ecWatermarkOnce});
    e.BeginDoc();
    e.BeginHeader();
    e.TextOut(0, 0, "h");
    e.EndHeader();
    e.BeginFooter();
    e.TextOut(0, 0, "f");
    e.EndFooter();
    e.BeginWatermark();
    e.TextOut(0, 0, "w");
    e.EndWatermark();
    e.TextOut(0, 0, "p1");
    e.NewPage();
    e.TextOut(0, 0, "p2");
    e.EndDoc();
    std::vector<std::string> texts;
    // Keeps everything from the first quote on, so only the text and band number are compared, not
    // the coordinates.
    for (const auto& s : e.Calls("Text")) texts.push_back(s.substr(s.find('\'')));
    // Each page is output as header (band 1), watermark (band 3), body (band 0), then footer (band
    // 2). Bands drawn during page 1 are repeated on page 2 unless the Once flags are set.
    std::vector<std::string> expected = {"'h' band=1", "'w' band=3", "'p1' band=0", "'f' band=2"};
    if (once)
      expected.push_back("'p2' band=0");
    else
      expected.insert(expected.end(), {"'h' band=1", "'w' band=3", "'p2' band=0", "'f' band=2"});
    EXPECT_EQ(texts, expected) << "once=" << once;
  }
}

TEST(Lifecycle, PagesToRender) {
  struct Case {
    std::string filter;
    std::vector<int> pages;
  };
  // An empty filter selects all pages. "N" selects one page, "-N" selects 1..N, and "N-" selects N
  // to the last page. A reversed range such as "3-1" selects nothing. Commas separate elements and
  // spaces are allowed. Pages past the end are ignored, so "5-12" adds nothing to 4 pages.
  const Case cases[] = {{"", {1, 2, 3, 4}}, {"2", {2}},      {"-2", {1, 2}},        {"2-", {2, 3, 4}},
                        {"3-1", {}},        {"1,3", {1, 3}}, {"1, 3-4", {1, 3, 4}}, {"1,3,5-12", {1, 3}}};
  for (const Case& c : cases) {
    FixedMetricEngine e;
    e.SetPagesToRender(c.filter);
    drawPages(e, 4);
    e.EndDoc();
    std::vector<std::string> expected;
    for (int p : c.pages) expected.push_back("PageBegin " + std::to_string(p));
    EXPECT_EQ(e.Calls("PageBegin"), expected) << "filter '" << c.filter << "'";
    EXPECT_EQ(e.Calls("Text").size(), c.pages.size());
    // The document is begun and ended even when the filter matches no page.
    EXPECT_EQ(e.Calls("DocBegin").size(), 1u);
    EXPECT_EQ(e.Calls("DocEnd").size(), 1u);
  }
}

TEST(Lifecycle, EmptyPageElementRaisesTheConversionErrorAndDiscardsTheOutput) {
  fs::path dir = fs::path(VISTRANE_BINARY_DIR) / "engine_tmp_convert";
  fs::create_directories(dir);
  FixedMetricEngine e;
  e.FilesToCreate = {(dir / "out.txt").string()};
  // The trailing comma leaves an empty element in the filter.
  e.SetPagesToRender("1,3,");
  drawPages(e, 3);
  EXPECT_THROW(e.EndDoc(), EConvertError);  // page 2: '1' and '3' do not match, '' fails
  // Page 1 is already output before page 2 fails, so the filter is checked page by page during
  // EndDoc.
  EXPECT_EQ(e.Calls("PageBegin"), (std::vector<std::string>{"PageBegin 1"}));
  EXPECT_FALSE(e.DocumentOpen());
  EXPECT_EQ(e.Status(), esFailed);
  // The file created at BeginDoc is deleted when EndDoc fails.
  EXPECT_FALSE(fs::exists(dir / "out.txt"));
  fs::remove_all(dir);
}

TEST(Lifecycle, SetActivePageThroughBothHalvesOfTheErrorConvention) {
  FixedMetricEngine e;
  drawPages(e, 2);
  // With no OnErrorMessage handler, an invalid page number throws. The valid range here is 1..2,
  // so both 0 and 3 fail.
  EXPECT_THROW(e.SetActivePage(0), EInvalidPageNumber);
  try {
    e.SetActivePage(3);
  } catch (const Exception& ex) {
    EXPECT_EQ(ex.Message(), "Invalid Page Number");
  }
  std::vector<std::string> reported;
  // Once a handler is set, the same error goes to the handler with the engine as sender instead of
  // being thrown, and the active page is left unchanged.
  e.OnErrorMessage = [&](TComponent& sender, const Exception& ex) {
    EXPECT_EQ(&sender, &e);
    reported.push_back(std::string(ex.ClassName()) + ": " + ex.Message());
  };
  e.SetActivePage(0);
  EXPECT_EQ(reported, (std::vector<std::string>{"EInvalidPageNumber: Invalid Page Number"}));
  EXPECT_EQ(e.CurrentPage(), 2);
  e.SetActivePage(1);
  EXPECT_EQ(e.CurrentPage(), 1);
  // Text drawn after switching back lands on page 1, between p1 and p2 in the output. A y of 1 is
  // logged as 96 in the default measurement unit.
  e.TextOut(0, 1, "late");
  e.EndDoc();
  EXPECT_EQ(e.Calls("Text"),
            (std::vector<std::string>{"Text 0,0 'p1' band=0", "Text 0,96 'late' band=0", "Text 0,0 'p2' band=0"}));
}

// BeginDoc saves the engine state and EndDoc restores it. The pen and rotation were never changed
// before BeginDoc, so they go back to width 1 and rotation 0.
TEST(Lifecycle, EndDocRestoresTheBeginDocState) {
  FixedMetricEngine e;
  e.Font().SetName("Before");
  e.Page().SetLeftMargin(1);
  e.BeginDoc();
  e.Font().SetName("During");
  e.Pen().SetWidth(7);
  e.Page().SetLeftMargin(2);
  e.SetTextRotation(90);
  e.EndDoc();
  EXPECT_EQ(e.Font().Name(), "Before");
  EXPECT_EQ(e.Pen().Width(), 1);
  EXPECT_DOUBLE_EQ(e.Page().LeftMargin(), 1);
  EXPECT_EQ(e.TextRotation(), 0);
}

TEST(Lifecycle, ClearedStatesLeaveNothingToRestoreAtEndDoc) {
  FixedMetricEngine e;
  e.BeginDoc();
  e.Font().SetName("During");
  // Clearing drops the snapshot taken at BeginDoc. The state saved next already holds "During", so
  // EndDoc cannot bring back the earlier font, yet it still completes.
  e.ClearEngineStates();
  e.SaveEngineState();
  EXPECT_NO_THROW(e.EndDoc());
  EXPECT_EQ(e.Font().Name(), "During");
  EXPECT_EQ(e.Status(), esDone);
}

TEST(Lifecycle, PageRecordsKeepThePageSettingsOfTheirTime) {
  FixedMetricEngine e;
  e.SetMeasurementUnit(muPixels);
  e.BeginDoc();
  e.Page().SetLeftMargin(50);
  // Page record 0 was made by BeginDoc with margin 0. Changing Page afterwards does not alter that
  // record.
  EXPECT_DOUBLE_EQ(e.GetPageItem(0)->Page.LeftMarginPx(), 0);
  e.NewPage();
  // NewPage copies the page settings in force at that moment, so a text at x=0 on page 2 is output
  // at x=50.
  EXPECT_DOUBLE_EQ(e.GetPageItem(1)->Page.LeftMarginPx(), 50);
  e.TextOut(0, 0, "x");
  e.EndDoc();
  EXPECT_EQ(e.Calls("Text"), (std::vector<std::string>{"Text 50,0 'x' band=0"}));
}

TEST(Lifecycle, FileNameStripsTheExtensionAndIsFixedWhileOpen) {
  FixedMetricEngine e;
  // Only the extension of the last path component is stripped. The dot in the directory name
  // stays.
  e.SetFileName("/tmp/dir.v2/report.pdf");
  EXPECT_EQ(e.FileName(), "/tmp/dir.v2/report");
  e.SetFileName("/tmp/dir.v2/noext");
  EXPECT_EQ(e.FileName(), "/tmp/dir.v2/noext");
  e.BeginDoc();
  // Renaming is ignored while the document is open.
  e.SetFileName("other");
  EXPECT_EQ(e.FileName(), "/tmp/dir.v2/noext");
  e.EndDoc();
}

TEST(OutputFiles, CreateFailureRaisesTheFixedMessageAndRemovesEveryCreatedFile) {
  fs::path dir = fs::path(VISTRANE_BINARY_DIR) / "engine_tmp_create";
  fs::create_directories(dir);
  FixedMetricEngine e;
  // The second file's directory does not exist, so creation fails after the first file has been
  // created.
  e.FilesToCreate = {(dir / "first.txt").string(), (dir / "missing" / "second.txt").string()};
  try {
    e.BeginDoc();
    FAIL() << "expected EFileCreateError";
  } catch (const EFileCreateError& ex) {
    EXPECT_STREQ(ex.what(),
                 "File could not be created!\r\n\r\nPossible cause: It could be in use by some other application");
    EXPECT_EQ(ex.FileName(), (dir / "missing" / "second.txt").string());
  }
  EXPECT_EQ(e.Status(), esFailed);
  EXPECT_FALSE(e.DocumentOpen());
  // Files created before the failure are deleted, and the created-files list is emptied.
  EXPECT_FALSE(fs::exists(dir / "first.txt"));
  EXPECT_TRUE(e.CreatedFiles().empty());
  e.TextOut(0, 0, "x");  // closed: nothing happens
  e.EndDoc();
  fs::remove_all(dir);
}

TEST(OutputFiles, FileErrorsIgnoreOnErrorMessage) {
  FixedMetricEngine e;
  bool handled = false;
  e.OnErrorMessage = [&](TComponent&, const Exception&) { handled = true; };
  // File creation errors are always thrown, even with an OnErrorMessage handler set.
  e.FilesToCreate = {"/nonexistent-dir-for-test/x.txt"};
  EXPECT_THROW(e.BeginDoc(), EFileCreateError);
  EXPECT_FALSE(handled);
}

TEST(OutputFiles, OpenAfterCreateOpensTheFirstCreatedFileOnly) {
  fs::path dir = fs::path(VISTRANE_BINARY_DIR) / "engine_tmp_open";
  fs::create_directories(dir);
  std::vector<std::string> opened;
  // The shell hook records each file name instead of opening it.
  SetShellOpenHook([&](const std::string& f) {
    opened.push_back(f);
    return true;
  });
  {
    FixedMetricEngine e;
    e.Preferences().SetOpenAfterCreate(true);
    e.FilesToCreate = {(dir / "a.txt").string(), (dir / "b.txt").string()};
    e.BeginDoc();
    e.EndDoc();
    EXPECT_EQ(e.CreatedFiles().size(), 2u);
    // The e-mail info attaches every created file, while only the first file is opened.
    e.PrepareEMailInfo();
    EXPECT_EQ(e.EMailInfo().Attachments, e.CreatedFiles());
  }
  EXPECT_EQ(opened, (std::vector<std::string>{(dir / "a.txt").string()}));
  opened.clear();
  {
    FixedMetricEngine e;  // user stream: no file, nothing opened
    TMemoryStream user;
    e.Preferences().SetOpenAfterCreate(true);
    // Output goes to the user stream, so no file is created and OpenAfterCreate has nothing to
    // open.
    e.Preferences().SetOutputToUserStream(true);
    e.SetUserStream(&user);
    e.BeginDoc();
    e.EndDoc();
  }
  EXPECT_TRUE(opened.empty());
  ResetHooks();
  fs::remove_all(dir);
}

TEST(Lifecycle, MetafileProcessorSeamReplaysThePageCanvasAtTheAreaOrigin) {
  std::vector<std::string> replays;
  // The processor gets the engine, the metafile and the replay origin. Text drawn through eng
  // during a replay goes onto the engine's current page.
  SetMetafileProcessor([&](TpqCustomDocumentEngine& eng, const TMetafile& mf, double x, double y) {
    replays.push_back(num(x) + "," + num(y) + " " + std::to_string(mf.Width()) + "x" + std::to_string(mf.Height()));
    eng.TextOut(0, 0, "from metafile");  // lands on the current page
  });
  FixedMetricEngine e;
  e.SetMeasurementUnit(muPixels);
  e.Page().SetLeftMargin(10);
  e.Page().SetTopMargin(20);
  e.BeginDoc();
  ASSERT_NE(e.Canvas(), nullptr);
  // Played at 5,6, the metafile is replayed at 15,26, offset by the left and top margins of 10 and
  // 20.
  e.PlayMetafile(5, 6, TMetafile());
  e.NewPage();
  e.EndDoc();
  SetMetafileProcessor(nullptr);
  // The played one, then each page's canvas when the page closes (801.36 x 1133.35 rounded).
  EXPECT_EQ(replays, (std::vector<std::string>{"15,26 0x0", "10,20 801x1133", "10,20 801x1133"}));
  // There are three texts: one from the explicit play and one from each of the two page-canvas
  // replays when the pages close.
  EXPECT_EQ(e.Calls("Text").size(), 3u);
}

}  // namespace
}  // namespace quill
