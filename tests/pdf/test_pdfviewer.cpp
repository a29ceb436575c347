// Viewer preferences, page transitions and the outline tree: exact catalog, page and
// outline entries, and real readers (mutool, qpdf, pdfinfo) showing them, also encrypted.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "pdf/pqPDFEng.h"

#include "support/EngineDoc.h"
#include "support/PdfReaders.h"
#include "support/TempPaths.h"

using namespace quill;

namespace {

using testsupport::ReadAll;
using testsupport::Shell;
using testsupport::ShellRun;

struct Doc : testsupport::EngineDoc<TpqPDFEngine> {
  explicit Doc(const std::string& name) : EngineDoc(name, ".pdf") {
    engine.Compression().SetEnabled(false);
    engine.Page().SetPaperSize(psLetter);
  }
};

// The body of object n ("<<\r\n" ... ">>"), or empty.
std::string ObjectBody(const std::string& pdf, int n) {
  const std::string head = "\n" + std::to_string(n) + " 0 obj\r\n";
  const size_t at = pdf.find(head);
  if (at == std::string::npos) return {};
  const size_t start = at + head.size();
  return pdf.substr(start, pdf.find("\r\nendobj", start) - start);
}

// Three pages; A (page 1), B (page 2) with a child B1 (page 3), C a link, A1 a child of A.
void WriteOutlineDoc(Doc& d) {
  d.engine.BeginDoc();
  d.engine.NewPage();
  d.engine.NewPage();
  auto& e = d.engine;
  const int a = e.AddTOCItem("A", -1, 1, 0);
  const int b = e.AddTOCItem("B", -1, 2, 96);
  e.AddTOCLink("C", -1, " http://example.com/c ");
  e.AddTOCItem("A1", a, 1, 480);
  e.AddTOCItem("B1", b, 3, 0);
  d.engine.EndDoc();
}

}  // namespace

TEST(PDFViewer, CatalogEntries) {
  struct Case {
    std::function<void(TpqViewerPreferences&)> set;
    const char* expected;
  } cases[] = {
      {[](TpqViewerPreferences&) {}, "/PageMode/UseNone/PageLayout/SinglePage/ViewerPreferences << >>"},
      {[](TpqViewerPreferences& v) {
         v.SetPageMode(pmFullScreen);
         v.SetNonFullScreenPageMode(nfspmUseOutlines);
         v.SetPageLayout(plTwoColumnRight);
       },
       "/PageMode/FullScreen/PageLayout/TwoColumnRight/ViewerPreferences <</NonFullScreenPageMode/UseOutlines >>"},
      {[](TpqViewerPreferences& v) {
         v.SetPageMode(pmUseThumbs);  // the non-full-screen mode only counts in full screen
         v.SetNonFullScreenPageMode(nfspmUseOutlines);
         v.SetPageLayout(plOneColumn);
         v.SetCenterWindow(true), v.SetFitWindow(true), v.SetHideWindowUI(true);
         v.SetHideMenuBar(true), v.SetHideToolBar(true);
       },
       "/PageMode/UseThumbs/PageLayout/OneColumn/ViewerPreferences <</CenterWindow true/FitWindow true"
       "/HideWindowUI true/HideMenubar true/HideToolbar true >>"},
  };
  for (const Case& c : cases) {
    TpqViewerPreferences v;
    c.set(v);
    EXPECT_EQ(ViewerPreferenceEntries(v), c.expected);
  }
}

TEST(PDFViewer, TransitionEntries) {
  const std::map<TpqTransitionEffect, std::string> styles = {
      {teNone, "/R"},
      {teSplitHorizontalInward, "/Split/Dm/H/M/I"},
      {teSplitVerticalOutward, "/Split/Dm/V/M/O"},
      {teBlindsVertical, "/Blinds/Dm/V"},
      {teBoxOutward, "/Box/M/O"},
      {teWipeBottomToTop, "/Wipe/Di 90"},
      {teWipeTopToBottom, "/Wipe/Di 270"},
      {teDissolve, "/Dissolve"},
      {teGlitterTopLeftToBottomRight, "/Glitter/Di 315"},
  };
  for (const auto& [effect, text] : styles) EXPECT_EQ(TransitionStyleText(effect), text);
  TpqPresentationMode m;
  m.SetDuration(5);
  m.SetTransitionEffect(teBlindsHorizontal);
  EXPECT_EQ(TransitionEntries(m), "/Dur 5/Trans <</Type/Trans/D 5/S/Blinds/Dm/H >>");
}

// The tree's numbering and links, entry by entry: siblings are numbered before children.
TEST(PDFViewer, OutlineTreeObjects) {
  Doc d("tree");
  WriteOutlineDoc(d);
  const std::string pdf = ReadAll(d.path);
  // The root is numbered in the catalog, before the first page's objects 7, 8, 9.
  EXPECT_NE(ObjectBody(pdf, 1).find("/ViewerPreferences << >>/Outlines 6 0 R"), std::string::npos);
  // Pages: 7, 10, 13. Top-level A, B, C are 16, 17, 18; C has no children, B's child B1 is
  // 19, A's child A1 is 20.
  EXPECT_EQ(ObjectBody(pdf, 6), "<<\r\n/First 16 0 R/Last 18 0 R/Count 3\r\n>>");
  EXPECT_EQ(ObjectBody(pdf, 16),
            "<<\r\n/Title (A)/Dest [7 0 R /XYZ 0.0000 792.0000 null]/Parent 6 0 R"
            "/Next 17 0 R/First 20 0 R/Last 20 0 R/Count 1\r\n>>");
  EXPECT_EQ(ObjectBody(pdf, 17),
            "<<\r\n/Title (B)/Dest [10 0 R /XYZ 0.0000 720.0000 null]/Parent 6 0 R"
            "/Prev 16 0 R/Next 18 0 R/First 19 0 R/Last 19 0 R/Count 1\r\n>>");
  EXPECT_EQ(ObjectBody(pdf, 18), "<<\r\n/Title (C)/A <</S /URI /URI<" + PDFHexBytes("http://example.com/c") +
                                     "> >>/Parent 6 0 R/Prev 17 0 R\r\n>>");
  EXPECT_EQ(ObjectBody(pdf, 20), "<<\r\n/Title (A1)/Dest [7 0 R /XYZ 0.0000 432.0000 null]/Parent 16 0 R\r\n>>");
  // Each object is written once its subtree is complete; the root last, before the pages.
  std::vector<int> order;
  std::regex header("\n(\\d+) 0 obj\r\n");
  for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), header); it != std::sregex_iterator(); ++it)
    order.push_back(std::stoi((*it)[1]));
  const std::vector<int> tail(std::find(order.begin(), order.end(), 18), std::find(order.begin(), order.end(), 2) + 1);
  EXPECT_EQ(tail, (std::vector<int>{18, 19, 17, 20, 16, 6, 2}));
  // Every page shows for 1 second with the replace transition by default.
  EXPECT_NE(ObjectBody(pdf, 13).find("/Dur 1/Trans <</Type/Trans/D 1/S/R >>"), std::string::npos);
}

// Deeper entries start closed: their parent's count is negative.
TEST(PDFViewer, NestedLevelsStartClosed) {
  Doc d("nested");
  d.engine.BeginDoc();
  const int a = d.engine.AddTOCItem("A", -1, 1, 0);
  const int a1 = d.engine.AddTOCItem("A1", a, 1, 0);
  d.engine.AddTOCItem("A1x", a1, 1, 0);
  d.engine.AddTOCItem("A1y", a1, 1, 0);
  d.engine.EndDoc();
  const std::string pdf = ReadAll(d.path);
  EXPECT_NE(pdf.find("/Title (A1)/Dest [7 0 R /XYZ 0.0000 792.0000 null]/Parent 10 0 R/First 12 0 R/Last 13 0 R"
                     "/Count -2\r\n"),
            std::string::npos)
      << pdf;
}

// A document without table of contents has no /Outlines; one deeply nested chain is written
// without exhausting the stack.
TEST(PDFViewer, NoOutlinesAndDeepChain) {
  Doc plain("plain");
  plain.engine.BeginDoc();
  plain.engine.EndDoc();
  EXPECT_EQ(ReadAll(plain.path).find("/Outlines"), std::string::npos);

  Doc deep("deep");
  deep.engine.BeginDoc();
  int parent = -1;
  for (int i = 0; i < 20000; ++i) parent = deep.engine.AddTOCItem("L" + std::to_string(i), parent, 1, 0);
  deep.engine.EndDoc();
  const std::string pdf = ReadAll(deep.path);
  EXPECT_NE(pdf.find("/Title (L19999)"), std::string::npos);
  testsupport::ExpectQpdfClean(deep.path);
}

// mutool and qpdf read the titles and pages; with encryption the titles come out decrypted.
TEST(PDFViewer, ReadersShowOutlineTransitionsAndPreferences) {
  REQUIRE_READER("mutool");
  for (bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "plain");
    Doc d(encrypted ? "readers_enc" : "readers");
    d.engine.Encryption().SetEnabled(encrypted);
    d.engine.Encryption().SetUserPassword("");
    d.engine.Encryption().SetOwnerPassword("boss");
    d.engine.ViewerPreferences().SetPageMode(pmUseOutlines);
    d.engine.ViewerPreferences().SetPageLayout(plTwoColumnLeft);
    d.engine.ViewerPreferences().SetHideToolBar(true);
    d.engine.ViewerPreferences().PresentationMode().SetDuration(4);
    d.engine.ViewerPreferences().PresentationMode().SetTransitionEffect(teWipeRightToLeft);
    WriteOutlineDoc(d);
    if (encrypted) {
      EXPECT_EQ(ReadAll(d.path).find("(A1)"), std::string::npos);
    }

    ShellRun outline = Shell("mutool show " + d.path + " outline");
    EXPECT_EQ(outline.status, 0) << outline.out;
    // mutool marks an expanded entry with "-", a leaf with "|", nesting with tabs; the
    // position is from the top of the page in points (480 px -> 360).
    for (const char* line :
         {"-\t\"A\"\t#page=1&zoom=nan,0,0\n", "|\t\t\"A1\"\t#page=1&zoom=nan,0,360\n",
          "-\t\"B\"\t#page=2&zoom=nan,0,72\n", "|\t\t\"B1\"\t#page=3&zoom=nan,0,0\n", "|\t\"C\"\thttp://example.com/c"})
      EXPECT_NE(outline.out.find(line), std::string::npos) << line << "\n" << outline.out;

    REQUIRE_READER("qpdf");
    ShellRun json = Shell("qpdf --json --json-key=outlines " + d.path);
    EXPECT_NE(json.out.find("\"title\": \"A1\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"destpageposfrom1\": 3"), std::string::npos) << json.out;
    ShellRun page = Shell("qpdf --show-object=10 " + d.path);
    EXPECT_NE(page.out.find("/Dur 4"), std::string::npos) << page.out;
    EXPECT_NE(page.out.find("/Trans << /D 4 /Di 180 /S /Wipe /Type /Trans >>"), std::string::npos) << page.out;
    ShellRun cat = Shell("qpdf --show-object=1 " + d.path);
    EXPECT_NE(cat.out.find("/PageMode /UseOutlines"), std::string::npos) << cat.out;
    EXPECT_NE(cat.out.find("/PageLayout /TwoColumnLeft"), std::string::npos) << cat.out;
    EXPECT_NE(cat.out.find("/ViewerPreferences << /HideToolbar true >>"), std::string::npos) << cat.out;
  }
}

// Pages output one at a time: the catalog goes out with the first page, yet every entry
// reaches the outline whenever it was added, and a document that adds none has an empty
// outline that readers accept.
TEST(PDFViewer, OutlineHoldsEntriesAddedAfterTheFirstOutputPage) {
  REQUIRE_READER("mutool");
  struct Case {
    const char* name;
    bool early, late;
    const char* shown;
  } cases[] = {
      {"early", true, true, "|\t\"First\"\t#page=1&zoom=nan,0,0\n|\t\"Second\"\t#page=2&zoom=nan,0,0\n"},
      {"late", false, true, "|\t\"Second\"\t#page=2&zoom=nan,0,0\n"},
      {"none", false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc d(c.name);
    d.engine.Preferences().SetProcessAfterEachPage(true);
    d.engine.BeginDoc();
    if (c.early) d.engine.AddTOCItem("First", -1, 1, 0);
    d.engine.NewPage();  // page 1 is output here
    if (c.late) d.engine.AddTOCItem("Second", -1, 2, 0);
    d.engine.EndDoc();
    testsupport::ExpectQpdfClean(d.path);
    ShellRun outline = Shell("mutool show " + d.path + " outline");
    EXPECT_EQ(outline.status, 0) << outline.out;
    EXPECT_EQ(outline.out, c.shown);
  }
}
