// The clipboard engine: the inner engine per format, forwarding of the drawing tools and
// settings, what reaches the (in-process) clipboard for text, bitmaps and metafiles and
// when, the events, and the states it refuses.
#include <gtest/gtest.h>

#include "PictureTestSupport.h"
#include "engine/pqDocUtils.h"
#include "images/pqBMPEng.h"
#include "images/pqClipboard.h"
#include "images/pqTXTEng.h"
#include "platform/Codecs.h"
#include "platform/Hooks.h"

using namespace picturetest;

namespace {

// Fixture for the clipboard engine tests. Hooks are reset before and after each test, so clipboard
// contents or installed hooks from one test never reach the next; this matters because tests read
// formats back with ClipboardGet.
class ClipboardTest : public ::testing::Test {
protected:
  void SetUp() override { ResetHooks(); }
  void TearDown() override { ResetHooks(); }
  // Page setup like SetUpEngine, but with no file name and no page capture. The default page is
  // 200 x 100 pixels with every margin, header and footer at zero, so page coordinates are pixels.
  static void setUp(TpqCustomDocumentEngine& e, double w = 200, double h = 100) {
    e.SetMeasurementUnit(muPixels);
    e.Preferences().SetShowSetupDialog(false);
    e.Preferences().SetOpenAfterCreate(false);
    e.Page().SetPaperSize(psCustom);
    e.Page().SetPx(plWidth, w);
    e.Page().SetPx(plHeight, h);
    for (auto l : {plLeftMargin, plRightMargin, plTopMargin, plBottomMargin, plHeaderHeight, plFooterHeight})
      e.Page().SetPx(l, 0);
    e.SetOriginMode(omPage);
  }
  // Pages of text, each marked by a filled rectangle of its own colour at (10, 60).
  static void drawPages(TpqCustomDocumentEngine& e, int pages) {
    // The colour is chosen by page index modulo 3. With three pages, page 1 is red, page 2 lime
    // and page 3 blue, which is how tests tell which page was last on the clipboard.
    const TColor marks[] = {clRed, clLime, clBlue};
    e.BeginDoc();
    for (int p = 0; p < pages; ++p) {
      // NewPage is called only between pages, so n pages give n - 1 page breaks.
      if (p) e.NewPage();
      e.TextOut(10, 10, "Page " + std::to_string(p + 1));
      TBrush b;
      b.SetColor(marks[p % 3]);
      e.SetBrush(b);
      e.Rectangle(10, 60, 60, 90, true);
      // Restores a default brush so the next page's text is not drawn with this mark's coloured
      // brush.
      e.SetBrush(TBrush());
    }
    e.EndDoc();
  }
  // Returns the format's data, or empty data with a non-fatal failure naming the format when it is
  // absent.
  static std::string clip(const std::string& format) {
    std::string data;
    EXPECT_TRUE(ClipboardGet(format, data)) << format;
    return data;
  }
};

TEST_F(ClipboardTest, TextOfEveryPageGoesOnTheClipboardAtEndDoc) {
  TpqClipboard c;
  setUp(c);
  drawPages(c, 2);
  // The same document through a text engine of its own.
  TpqTextEngine t;
  setUp(t);
  TMemoryStream out;
  t.Preferences().SetOutputToUserStream(true);
  t.SetUserStream(&out);
  drawPages(t, 2);
  const std::string want(reinterpret_cast<const char*>(out.Memory()), static_cast<size_t>(out.Size()));
  ASSERT_NE(want.find("Page 2"), std::string::npos);
  EXPECT_NE(want.find('\f'), std::string::npos) << "a form feed between the pages";
  EXPECT_EQ(clip("text/plain"), want);
  EXPECT_FALSE(c.DocumentOpen());
  EXPECT_TRUE(c.CreatedFiles().empty());
}

TEST_F(ClipboardTest, EachBitmapPageReplacesTheLastAndOnEndPageFires) {
  TpqClipboard c;
  c.SetOutputFormat(ofBMP);
  setUp(c);
  // An entry is added only when a bitmap is already on the clipboard while OnEndPage runs, so
  // three entries show each page is placed before its event.
  std::vector<std::string> seen;  // the page on the clipboard when each page ended
  int endPages = 0;
  c.OnEndPage = [&](TComponent& sender) {
    EXPECT_EQ(&sender, &c);
    ++endPages;
    std::string bmp;
    if (ClipboardGet("image/bmp", bmp)) seen.push_back(bmp);
  };
  drawPages(c, 3);
  EXPECT_EQ(endPages, 3);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_NE(seen[0], seen[2]);
  const std::string bmpBytes = clip("image/bmp"), pngBytes = clip("image/png");
  EXPECT_EQ(bmpBytes, seen[2]);
  TBitmap bmp, png;
  ReadBMP(reinterpret_cast<const uint8_t*>(bmpBytes.data()), bmpBytes.size(), bmp);
  ReadPNG(reinterpret_cast<const uint8_t*>(pngBytes.data()), pngBytes.size(), png);
  EXPECT_EQ(bmp.Width(), 200);
  EXPECT_EQ(bmp.Height(), 100);
  // (35, 75) lies inside the mark rectangle (10, 60)-(60, 90); the third page has index 2, so its
  // mark is blue.
  EXPECT_EQ(bmp.Pixel(35, 75), clBlue) << "the third page's mark";
  EXPECT_EQ(RGBBytes(png), RGBBytes(bmp));
}

TEST_F(ClipboardTest, BitmapTakesTheInnerEnginesPixelFormat) {
  TpqClipboard c;
  c.SetOutputFormat(ofBMP);
  // The pixel format is set on the inner engine before BeginDoc.
  static_cast<TpqBMPEngine&>(c.Inner()).SetPixelFormat(pf8bit);
  setUp(c);
  drawPages(c, 1);
  const std::string bmp = clip("image/bmp");
  ASSERT_GT(bmp.size(), 30u);
  // Byte 28 of a BMP file is the bits-per-pixel field (a 14-byte file header plus 14 bytes into
  // the info header), so 8 means pf8bit was used.
  EXPECT_EQ(bmp[28], 8);
}

TEST_F(ClipboardTest, MetafilePageGoesAsEMFWithARenderedPicture) {
  TpqClipboard c;
  c.SetOutputFormat(ofMetafile);
  setUp(c);
  drawPages(c, 2);
  const std::string emf = clip("image/emf"), png = clip("image/png");
  EXPECT_EQ(clip("image/x-emf"), emf);
  TMetafile mf;
  mf.SetData(std::vector<uint8_t>(emf.begin(), emf.end()));
  EXPECT_EQ(mf.Width(), 200);
  EXPECT_EQ(mf.Height(), 100);
  TBitmap pic;
  ReadPNG(reinterpret_cast<const uint8_t*>(png.data()), png.size(), pic);
  // The PNG must equal the EMF played onto a 200 x 100 bitmap.
  EXPECT_EQ(RGBBytes(pic), RGBBytes(Rasterize(mf, 200, 100)));
  // With two pages the last has index 1, so its mark is lime.
  EXPECT_EQ(pic.Pixel(35, 75), clLime) << "the last page";
}

TEST_F(ClipboardTest, DrawingToolsAndSettingsReachTheInnerEngine) {
  TpqClipboard c;
  setUp(c, 300, 150);
  // The unit is changed after setUp, so TextOut at X = 1 means one inch; the stored X of 96 shows
  // 96 pixels per inch.
  c.SetMeasurementUnit(muInches);
  TFont f;
  f.SetSize(20);
  c.SetFont(f);
  c.BeginDoc();
  EXPECT_EQ(c.Inner().MeasurementUnit(), muInches);
  EXPECT_DOUBLE_EQ(c.Inner().Page().WidthPx(), 300);
  c.TextOut(1, 0.5, "Big");
  const TpqPageItem* page = c.Inner().GetPageItem(0);
  ASSERT_NE(page, nullptr);
  // The text item may sit in either list; the non-empty one is checked.
  const TpqItemList& items = page->ItemList.empty() ? page->TextList : page->ItemList;
  ASSERT_EQ(items.size(), 1u);
  const auto* text = dynamic_cast<const TpqTextItem*>(items[0].get());
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->Font.Size(), 20);
  EXPECT_DOUBLE_EQ(text->X, 96);
  EXPECT_EQ(c.SaveEngineState(), -1) << "the clipboard engine has no document of its own";
  EXPECT_FALSE(c.DocumentOpen());
  EXPECT_TRUE(c.Inner().DocumentOpen());
  // The format cannot change while the inner engine holds an open document.
  EXPECT_THROW(c.SetOutputFormat(ofBMP), EInvalidEngineState);
  c.EndDoc();
  EXPECT_FALSE(c.Inner().DocumentOpen());
}

TEST_F(ClipboardTest, SpreadsheetFormatsGoUnderTheirOwnNamesAtEndDoc) {
  struct Case {
    TpqOutputFormat format;
    const char* innerClass;
    const char* clipboardFormat;
    const char* start;  // how the file begins
  } cases[] = {{ofSYLK, "TpqSYLKEngine", ClipboardSYLKFormat, "ID;"},
               {ofDIF, "TpqDIFEngine", ClipboardDIFFormat, "TABLE"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.innerClass);
    // Reset per case, since the fixture resets only once per test; data left by the previous case
    // would break the check that nothing arrives before EndDoc.
    ResetHooks();
    TpqClipboard clip;
    clip.SetOutputFormat(c.format);
    EXPECT_EQ(clip.Inner().ClassName(), c.innerClass);
    setUp(clip);
    clip.BeginDoc();
    clip.TextOut(10, 10, "Widget");
    clip.TextOut(100, 10, "42");
    std::string data;
    EXPECT_FALSE(ClipboardGet(c.clipboardFormat, data)) << "nothing before EndDoc";
    clip.EndDoc();
    data = ClipboardTest::clip(c.clipboardFormat);
    EXPECT_EQ(data.substr(0, std::string(c.start).size()), c.start);
    EXPECT_NE(data.find("Widget"), std::string::npos);
    EXPECT_NE(data.find("42"), std::string::npos);
    // Spreadsheet formats put no plain text on the clipboard.
    EXPECT_FALSE(ClipboardGet("text/plain", data));
  }
}

TEST_F(ClipboardTest, AnInstalledClipboardReceivesEveryFormat) {
  std::vector<std::string> calls;
  ClipboardHooks hooks;
  hooks.clear = [&] { calls.push_back("clear"); };
  // Each call is recorded in order, with " empty" after a format whose data is empty, so the
  // expected list also shows that no format arrives empty.
  hooks.set = [&](const std::string& format, const std::string& data) {
    calls.push_back(format + (data.empty() ? " empty" : ""));
  };
  SetClipboardHooks(hooks);
  TpqClipboard c;
  c.SetOutputFormat(ofMetafile);
  setUp(c);
  drawPages(c, 1);
  // A metafile page gives one clear, then the EMF under both names, then the PNG rendering, in
  // that order.
  EXPECT_EQ(calls, (std::vector<std::string>{"clear", "image/emf", "image/x-emf", "image/png"}));
}

}  // namespace
