// One rule for a picture that cannot be made, in every engine: an item whose picture would
// have a size or position out of range (a damaged or hostile size) is left out with one
// warning line, and the document is still written. A shape reaching far off the page is
// drawn as its part on the page.
#include <gtest/gtest.h>

#include "documents/pqOutputFormats.h"
#include "platform/Hooks.h"
#include "support/HtmlOutput.h"

using namespace quill;
using namespace htmltest;

namespace {

// Collects vcl::Warning lines while alive.
struct Warnings {
  std::vector<std::string> lines;
  Warnings() {
    vcl::SetWarningHook([this](const std::string& l) { lines.push_back(l); });
  }
  ~Warnings() { vcl::SetWarningHook(nullptr); }
};

void PrepareAny(TpqCustomDocumentEngine& e, const std::string& base) {
  e.SetFileName(base);
  e.Preferences().SetShowSetupDialog(false);
  e.Preferences().SetOpenAfterCreate(false);
  e.SetMeasurementUnit(muPixels);
  e.Page().SetPaperSize(psCustom);
  e.Page().SetWidth(794);
  e.Page().SetHeight(1123);
}

}  // namespace

// Turned text in a font of 100,000 points: the formats that turn text natively draw it, the
// one that makes a bitmap of it (RTF) leaves it out with one warning line; none fails, and
// the rest of the page is written.
TEST(DamagedPictures, OutOfRangePictureIsLeftOutWithAWarningInEveryEngine) {
  for (const char* name : {"html", "xhtml", "svg", "rtf", "pdf", "xls"}) {
    SCOPED_TRACE(name);
    OutputDir dir;
    Warnings w;
    std::unique_ptr<TpqCustomDocumentEngine> e = FindOutputFormat(name)->Create();
    PrepareAny(*e, dir / "out");
    e->BeginDoc();
    e->SetFont(Font());
    e->TextOut(20, 20, "before");
    e->SetFont(Font("Arial", 100000));
    e->SetTextRotation(45);
    e->TextOut(20, 80, "WWWWWWWW");
    e->SetTextRotation(0);
    e->SetFont(Font());
    e->TextOut(20, 60, "after");
    ASSERT_NO_THROW(e->EndDoc());
    EXPECT_FALSE(dir.Files().empty());
    if (std::string(name) == "rtf") {
      ASSERT_EQ(w.lines.size(), 1u);
      EXPECT_EQ(w.lines[0].rfind("page 1: a picture was left out: Bitmap size ", 0), 0u) << w.lines[0];
      EXPECT_EQ(e->PicturesSkipped(), 1);
    }
    for (const std::string& l : w.lines) EXPECT_EQ(l.rfind("page 1: a picture was left out: ", 0), 0u) << l;
  }
}

// The HTML engine draws some shapes as pictures: one with a damaged coordinate (a point 42
// million pixels above the page, as in libemf2svg's bad_corrupted_2014-12-07-163010.emf)
// still gives a page.
TEST(DamagedPictures, ShapeFarOffThePageStillGivesAPage) {
  for (const char* name : {"html", "xhtml"}) {
    SCOPED_TRACE(name);
    OutputDir dir;
    Warnings w;
    std::unique_ptr<TpqCustomDocumentEngine> e = FindOutputFormat(name)->Create();
    PrepareAny(*e, dir / "out");
    e->BeginDoc();
    e->SetBrush(Solid(clRed));
    e->Polygon({{266, -42950007}, {298, 234}, {270, 230}}, true);
    ASSERT_NO_THROW(e->EndDoc());
    EXPECT_TRUE(w.lines.empty());
    size_t pictures = 0;
    for (const std::string& f : dir.Files()) pictures += f.find("_S.png") != std::string::npos;
    EXPECT_EQ(pictures, 1u);
  }
}

// More than five pictures left out in a document: five lines, then one line for the rest.
TEST(DamagedPictures, ManyPicturesLeftOutAreCountedInOneLine) {
  OutputDir dir;
  Warnings w;
  std::unique_ptr<TpqCustomDocumentEngine> engine = FindOutputFormat("rtf")->Create();
  TpqCustomDocumentEngine& e = *engine;
  PrepareAny(e, dir / "rep");
  e.BeginDoc();
  e.SetFont(Font("Arial", 100000));
  e.SetTextRotation(30);
  for (int i = 0; i < 8; ++i) e.TextOut(20, 80, "WWWWWWWW" + std::string(i, 'W'));
  e.EndDoc();
  ASSERT_EQ(w.lines.size(), 6u);
  EXPECT_EQ(w.lines.back(), "3 more pictures were left out");
  EXPECT_EQ(e.PicturesSkipped(), 8);
}
