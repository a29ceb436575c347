// The picture-engine base: page size and scale rounding, the background colour and image
// with every display type, item drawing rules (text background, unfilled shapes, framed
// images), the per-page file naming and its failure, and the guards of our own (a
// background image without size, scales that are not positive).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "PictureTestSupport.h"
#include "engine/pqDocUtils.h"
#include "platform/EmfReader.h"
#include "support/EmfBuilder.h"

using namespace picturetest;

namespace {

// A picture engine that keeps each rasterised page and writes "page N" as its file.
class ProbeEngine : public TpqCustomGraphicsEngine {
public:
  std::vector<TBitmap> Pages;
  using TpqCustomGraphicsEngine::PageFileName;

protected:
  void RenderPageEnd() override {
    TpqCustomGraphicsEngine::RenderPageEnd();
    Pages.push_back(RasterizePage());
    WritePageFile("page " + std::to_string(CurrentPage()));
  }
};

class GraphicsEngineTest : public ::testing::Test {
protected:
  void SetUp() override { dir = TempDirFor("qs_gfx_"); }
  void TearDown() override { fs::remove_all(dir); }
  void setUp(double w, double h) {
    SetUpEngine(e, dir, w, h, &pictures);
    e.SetFileExtension("pic");
  }
  void begin() {
    e.BeginDoc();
    e.SetOriginMode(omPage);
  }
  // Destination rectangles of the bitmaps drawn on a page picture.
  static std::vector<TRect> blits(const TMetafile& m) {
    std::vector<TRect> out;
    const EmfReader reader = m.Records();
    for (const EmfRecord& r : reader.Records())
      if (r.type == emf::EMR_STRETCHDIBITS) {
        const int x = r.bytes.i32(24), y = r.bytes.i32(28), w = r.bytes.i32(72), h = r.bytes.i32(76);
        out.push_back(Rect(x, y, x + w, y + h));
      }
    return out;
  }

  fs::path dir;
  ProbeEngine e;
  std::vector<TMetafile> pictures;
};

TEST_F(GraphicsEngineTest, PageAndBitmapSizesAreRoundedAfterScaling) {
  struct Case {
    double w, h, sx, sy;
    int pictureW, pictureH, bitmapW, bitmapH;
  } cases[] = {
      {793.7, 1122.5, 1, 1, 794, 1122, 794, 1122},  // 1122.5 rounds to the even 1122
      {793.7, 100, 0.5, 1, 794, 100, 397, 100},
      {794, 100, 2, 1.5, 794, 100, 1588, 150},
      {10, 10, 0.25, 0.05, 10, 10, 2, 0},  // 0.5 rounds to even 0: an empty bitmap
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " at " + std::to_string(c.sx));
    pictures.clear();
    ProbeEngine probe;
    SetUpEngine(probe, dir, c.w, c.h, &pictures);
    probe.SetFileExtension("pic");
    probe.SetScaleX(c.sx);
    probe.SetScaleY(c.sy);
    probe.BeginDoc();
    probe.EndDoc();
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].Width(), c.pictureW);
    EXPECT_EQ(pictures[0].Height(), c.pictureH);
    ASSERT_EQ(probe.Pages.size(), 1u);
    EXPECT_EQ(probe.Pages[0].Width(), c.bitmapW);
    EXPECT_EQ(probe.Pages[0].Height(), c.bitmapH);
  }
}

TEST_F(GraphicsEngineTest, ScalesThatAreNotPositiveAreRefusedBeforeAnyFile) {
  for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    for (bool onX : {true, false}) {
      SCOPED_TRACE(std::to_string(bad) + (onX ? " on X" : " on Y"));
      ProbeEngine probe;
      SetUpEngine(probe, dir, 100, 100);
      probe.SetFileExtension("pic");
      onX ? probe.SetScaleX(bad) : probe.SetScaleY(bad);
      const double stored = onX ? probe.ScaleX() : probe.ScaleY();
      EXPECT_TRUE(stored == bad || (std::isnan(bad) && std::isnan(stored))) << "the setter stores the value unchanged";
      try {
        probe.BeginDoc();
        FAIL() << "no error";
      } catch (const EInvalidScale& err) {
        EXPECT_NE(std::string(err.what()).find(onX ? "ScaleX" : "ScaleY"), std::string::npos) << err.what();
      }
      EXPECT_FALSE(probe.DocumentOpen());
      EXPECT_TRUE(fs::is_empty(dir));
    }
  }
}

TEST_F(GraphicsEngineTest, BackgroundColourFillsThePage) {
  setUp(30, 20);
  e.SetBackgroundColor(clYellow);
  begin();
  e.EndDoc();
  ASSERT_EQ(e.Pages.size(), 1u);
  for (auto [x, y] : {std::pair{0, 0}, {29, 19}, {15, 10}}) EXPECT_EQ(e.Pages[0].Pixel(x, y), clYellow);
}

TEST_F(GraphicsEngineTest, BackgroundImageIsPlacedByEveryDisplayType) {
  TBitmap g(100, 50);
  g.Fill(clRed);
  struct Case {
    TpqBackgroundDisplayType type;
    double pageW, pageH;
    std::vector<TRect> draws;
  } cases[] = {
      {dtTile,
       250,
       120,
       {Rect(0, 0, 100, 50), Rect(100, 0, 200, 50), Rect(200, 0, 300, 50), Rect(0, 50, 100, 100),
        Rect(100, 50, 200, 100), Rect(200, 50, 300, 100), Rect(0, 100, 100, 150), Rect(100, 100, 200, 150),
        Rect(200, 100, 300, 150)}},
      {dtTopLeft, 250, 120, {Rect(0, 0, 100, 50)}},
      {dtTopCenter, 250, 120, {Rect(75, 0, 175, 50)}},
      {dtTopRight, 250, 120, {Rect(150, 0, 250, 50)}},
      {dtCenterLeft, 250, 120, {Rect(0, 35, 100, 85)}},
      {dtCenter, 250, 120, {Rect(75, 35, 175, 85)}},
      {dtCenterRight, 250, 120, {Rect(150, 35, 250, 85)}},
      {dtBottomLeft, 250, 120, {Rect(0, 70, 100, 120)}},
      {dtBottomCenter, 250, 120, {Rect(75, 70, 175, 120)}},
      {dtBottomRight, 250, 120, {Rect(150, 70, 250, 120)}},
      {dtBottomRight, 60, 30, {Rect(-40, -20, 60, 30)}},  // larger than the page: only its lower right shows
      {dtCenter, 95, 50, {Rect(-2, 0, 98, 50)}},          // W - gw = -5: -5 div 2 = -2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("display type " + std::to_string(c.type) + " on " + std::to_string(c.pageW));
    pictures.clear();
    ProbeEngine probe;
    SetUpEngine(probe, dir, c.pageW, c.pageH, &pictures);
    probe.SetFileExtension("pic");
    TPicture pic;
    pic.Assign(&g);
    probe.SetBackgroundImage(pic);
    probe.SetBackgroundImageDisplayType(c.type);
    probe.BeginDoc();
    probe.EndDoc();
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(blits(pictures[0]), c.draws);
  }
}

TEST_F(GraphicsEngineTest, TiledBackgroundShowsOnTheRasterisedPage) {
  setUp(250, 120);
  TBitmap g(100, 50);
  g.Fill(clRed);
  g.SetPixel(0, 0, clBlue);  // marks each tile's top-left corner
  TPicture pic;
  pic.Assign(&g);
  e.SetBackgroundImage(pic);
  e.SetBackgroundImageDisplayType(dtTile);
  begin();
  e.EndDoc();
  const TBitmap& page = e.Pages.at(0);
  for (int y : {0, 50, 100})
    for (int x : {0, 100, 200}) EXPECT_EQ(page.Pixel(x, y), clBlue) << x << "," << y;
  EXPECT_EQ(page.Pixel(249, 119), clRed) << "the last tiles are cut by the page";
}

TEST_F(GraphicsEngineTest, BackgroundImageWithoutSizeDrawsNothingForAnyDisplayType) {
  for (auto type : {dtTile, dtCenter, dtBottomRight}) {
    pictures.clear();
    ProbeEngine probe;
    SetUpEngine(probe, dir, 50, 40, &pictures);
    probe.SetFileExtension("pic");
    TBitmap empty;  // 0 x 0: tiling would never advance
    TPicture pic;
    pic.Assign(&empty);
    probe.SetBackgroundImage(pic);
    probe.SetBackgroundImageDisplayType(type);
    probe.BeginDoc();
    probe.EndDoc();
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_TRUE(blits(pictures[0]).empty());
    EXPECT_EQ(probe.Pages.at(0).Pixel(25, 20), clWhite);
  }
}

TEST_F(GraphicsEngineTest, TextBackgroundFollowsTheBrush) {
  struct Case {
    const char* name;
    TBrushStyle style;
    TColor colour;
    int rotation;
    TColor cellPixel;  // a pixel inside the text cell, between glyphs
  } cases[] = {
      {"solid window colour", bsSolid, clWhite, 0, clWhite},
      {"solid red", bsSolid, clRed, 0, clRed},
      {"clear, window colour", bsClear, clWhite, 0, clWhite},
      {"clear, red", bsClear, clRed, 0, clWhite},  // a clear brush never paints
      {"hatched", bsCross, clBlue, 0, clNone},     // a hatch rectangle: some pixels blue
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeEngine probe;
    SetUpEngine(probe, dir, 200, 60);
    probe.SetFileExtension("pic");
    probe.BeginDoc();
    probe.SetOriginMode(omPage);
    TBrush b;
    b.SetStyle(c.style);
    b.SetColor(c.colour);
    probe.SetBrush(b);
    TFont f;
    f.SetSize(20);
    f.SetColor(clBlack);
    probe.SetFont(f);
    probe.TextOut(10, 10, "i i i");
    probe.EndDoc();
    const TBitmap& page = probe.Pages.at(0);
    const TSize size = probe.TextSize("i i i", f);
    int blue = 0, black = 0;
    for (int y = 10; y < 10 + size.cy; ++y)
      for (int x = 10; x < 10 + size.cx; ++x) {
        blue += page.Pixel(x, y) == clBlue;
        black += page.Pixel(x, y) == clBlack;
      }
    EXPECT_GT(black, 0) << "the glyphs are drawn";
    if (c.cellPixel != clNone) {
      // Between the first two letters, at mid height.
      EXPECT_EQ(page.Pixel(10 + size.cx / 2, 10 + 2), c.cellPixel);
    } else {
      EXPECT_GT(blue, 0);
    }
    EXPECT_EQ(page.Pixel(10 + size.cx + 5, 10 + size.cy / 2), clWhite) << "nothing right of the cell";
  }
}

TEST_F(GraphicsEngineTest, UnfilledRectangleOverTextLeavesTheTextVisible) {
  setUp(200, 60);
  begin();
  TFont f;
  f.SetSize(20);
  f.SetColor(clBlack);
  e.SetFont(f);
  e.TextOut(10, 10, "HHH");
  TBrush red;
  red.SetColor(clRed);
  e.SetBrush(red);
  e.Rectangle(5, 5, 150, 50, false);
  e.EndDoc();
  const TBitmap& page = e.Pages.at(0);
  int black = 0;
  for (int y = 10; y < 45; ++y)
    for (int x = 10; x < 100; ++x) black += page.Pixel(x, y) == clBlack;
  EXPECT_GT(black, 20);
  EXPECT_EQ(page.Pixel(5, 30), clBlack) << "the outline";
  EXPECT_EQ(page.Pixel(140, 30), clWhite) << "not filled";
}

TEST_F(GraphicsEngineTest, FramedImageGrowsOutsideThePicture) {
  setUp(100, 100);
  begin();
  TBitmap g(20, 10);
  g.Fill(clLime);
  e.ImageSettings().DrawFrame = true;
  e.ImageSettings().ActualSize = true;
  TPen pen;
  pen.SetWidth(3);
  pen.SetColor(clBlue);
  e.SetPen(pen);
  e.DrawImageRect({30, 40, 50, 50}, g);
  e.EndDoc();
  const TBitmap& page = e.Pages.at(0);
  EXPECT_EQ(page.Pixel(30, 40), clLime) << "the picture stays at (X, Y)";
  EXPECT_EQ(page.Pixel(49, 49), clLime);
  // The framed bitmap is 26 x 16 at (27, 37); the lines are 3 wide, centred 1 pixel in.
  for (auto [x, y] : {std::pair{27, 45}, {29, 45}, {40, 37}, {40, 39}, {52, 45}, {40, 52}})
    EXPECT_EQ(page.Pixel(x, y), clBlue) << x << "," << y;
  EXPECT_EQ(page.Pixel(26, 45), clWhite);
  EXPECT_EQ(page.Pixel(40, 53), clWhite);
}

TEST_F(GraphicsEngineTest, PagesGoToNumberedFilesAndThroughOnNeedFileName) {
  setUp(20, 20);
  begin();
  e.NewPage();
  e.NewPage();
  e.EndDoc();
  EXPECT_EQ(e.CreatedFiles(),
            (TStrings{(dir / "out1.pic").string(), (dir / "out2.pic").string(), (dir / "out3.pic").string()}));
  EXPECT_EQ(testsupport::ReadAll((dir / "out2.pic").string()), "page 2");

  std::vector<int> asked;
  ProbeEngine named;
  SetUpEngine(named, dir, 20, 20);
  named.SetFileExtension("pic");
  named.SetPagesToRender("2");
  named.OnNeedFileName = [&](TComponent&, std::string& name, int page) {
    asked.push_back(page);
    name = (dir / ("renamed-" + std::to_string(page))).string();
  };
  named.BeginDoc();
  named.NewPage();
  named.NewPage();
  named.EndDoc();
  EXPECT_EQ(asked, std::vector<int>{2}) << "a page filtered out gets no file";
  EXPECT_EQ(named.CreatedFiles(), TStrings{(dir / "renamed-2.pic").string()});
}

TEST_F(GraphicsEngineTest, PagesFollowOneAnotherInTheUserStream) {
  setUp(20, 20);
  TMemoryStream stream;
  stream.WriteString("head:");
  e.Preferences().SetOutputToUserStream(true);
  e.SetUserStream(&stream);
  begin();
  e.NewPage();
  e.EndDoc();
  EXPECT_TRUE(e.CreatedFiles().empty());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size())),
            "head:page 1page 2");
}

TEST_F(GraphicsEngineTest, AFileThatCannotBeCreatedRemovesTheEarlierOnes) {
  setUp(20, 20);
  e.OnNeedFileName = [&](TComponent&, std::string& name, int page) {
    if (page == 2) name = (dir / "missing" / "x").string();
  };
  begin();
  e.NewPage();
  e.NewPage();
  try {
    e.EndDoc();
    FAIL() << "no error";
  } catch (const EFileCreateError& err) {
    EXPECT_EQ(std::string(err.what()),
              "File could not be created!\r\n\r\nPossible cause: It could be in use by some other application");
  }
  EXPECT_FALSE(fs::exists(dir / "out1.pic"));
  EXPECT_TRUE(e.CreatedFiles().empty());
  EXPECT_FALSE(e.DocumentOpen());
}

}  // namespace

namespace {

// Coordinates no page holds, and point lists too short for their shape, draw what they can
// and never stop the page.
TEST_F(GraphicsEngineTest, OutlandishCoordinatesAndShortPointListsDoNotStopThePage) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  setUp(60, 40);
  begin();
  for (double v : {1e12, -1e12, inf, -inf, nan}) {
    e.Line(v, 0, 10, v);
    e.Rectangle(v, v, 20, 20, true);
    e.Ellipse(0, 0, v, 30, false);
    e.Arc(0, 0, 40, 30, v, 0, 0, v);
    e.TextOut(v, 5, "far");
  }
  e.Polygon({{5, 5}}, true);
  e.PolyBezier({{1, 1}, {2, 2}});
  e.PolyLine({});
  e.Line(5, 35, 55, 35);
  e.EndDoc();
  ASSERT_EQ(e.Pages.size(), 1u);
  EXPECT_EQ(e.Pages[0].Pixel(30, 35), clBlack) << "the ordinary line after them";
}

}  // namespace

// A metafile's clip cuts what is drawn under it on the rasterised page too.
TEST_F(GraphicsEngineTest, MetafileClipCutsTheItemsOnThePage) {
  setUp(300, 300);
  begin();
  testsupport::EmfBuilder b;
  b.brush(1, clRed).select(1).selectStock(emf::NULL_PEN);
  b.saveDC().clip(50, 50, 100, 100).rectangle(0, 0, 200, 200).restoreDC(-1).rectangle(150, 150, 250, 250);
  TMetafile mf;
  mf.SetData(b.Bytes());
  e.PlayMetafile(0, 0, mf);
  e.EndDoc();
  const TBitmap& page = e.Pages.at(0);
  EXPECT_EQ(page.Pixel(75, 75), clRed) << "inside the clip";
  EXPECT_EQ(page.Pixel(25, 25), clWhite) << "outside the clip";
  EXPECT_EQ(page.Pixel(200, 200), clRed) << "after the restore";
}

// A filled shape of several figures keeps its holes on the page: the figures are filled
// together by the file's fill rule, not one over another (the rings of a target, the
// outlined boxes of a diagram drawn as one path with an inner figure).
TEST_F(GraphicsEngineTest, ShapeOfSeveralFiguresIsFilledByItsRule) {
  struct Case {
    const char* name;
    int fillMode;
    bool innerReversed;
    TColor centre;
  } cases[] = {
      {"alternate", ALTERNATE, false, clWhite},
      {"winding, same turn", WINDING, false, clBlack},
      {"winding, inner turned back", WINDING, true, clWhite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeEngine probe;
    SetUpEngine(probe, dir, 200, 200);
    probe.SetFileExtension("pic");
    probe.BeginDoc();
    testsupport::EmfBuilder b;
    b.brush(1, clBlack).select(1).selectStock(emf::NULL_PEN).simple(emf::EMR_SETPOLYFILLMODE, {c.fillMode});
    std::vector<TPoint> inner{{60, 60}, {140, 60}, {140, 140}, {60, 140}};
    if (c.innerReversed) std::reverse(inner.begin(), inner.end());
    const std::vector<TPoint> outer{{20, 20}, {180, 20}, {180, 180}, {20, 180}};
    emf::ByteWriter o = b.writer().Begin(emf::EMR_POLYPOLYGON16);
    o.rect(TRect{20, 20, 180, 180}).u32(2).u32(8).u32(4).u32(4);
    for (const std::vector<TPoint>* f : std::initializer_list<const std::vector<TPoint>*>{&outer, &inner})
      for (const TPoint& p : *f) o.i16(static_cast<int16_t>(p.X)).i16(static_cast<int16_t>(p.Y));
    b.writer().End();
    TMetafile mf;
    mf.SetData(b.Bytes(200, 200));
    probe.PlayMetafile(0, 0, mf);
    probe.EndDoc();
    const TBitmap& page = probe.Pages.at(0);
    EXPECT_EQ(page.Pixel(40, 100), clBlack) << "the ring";
    EXPECT_EQ(page.Pixel(100, 100), c.centre) << "the centre";
    EXPECT_EQ(page.Pixel(10, 10), clWhite) << "outside";
  }
}

// Text its source spaced to a width of its own keeps that width on the page picture, without
// gaps inside its words or narrower spaces between them (a reader drawing the picture with
// its own letters, then reading its text back, would split or join words): a wider text
// puts the difference into its spaces, a narrower one takes it from letters that are not
// the last before a space.
TEST_F(GraphicsEngineTest, TextKeepsItsSourceWidthWithItsWordsApart) {
  // The advances each character of a text gets on the page picture.
  auto advances = [](const TMetafile& m) {
    std::vector<std::vector<int>> out;
    const EmfReader reader = m.Records();
    for (const EmfRecord& r : reader.Records()) {
      if (r.type != emf::EMR_EXTTEXTOUTW) continue;
      const uint32_t count = r.bytes.u32(44), offDx = r.bytes.u32(72);
      std::vector<int> dx;
      for (uint32_t i = 0; i < count; ++i) dx.push_back(r.bytes.i32(offDx + 4 * i));
      out.push_back(dx);
    }
    return out;
  };
  const std::string text = "abcd efgh";
  struct Case {
    const char* name;
    int change;  // pixels added to each character's own advance by the source
  };
  for (const Case& c : {Case{"wider", 3}, Case{"narrower", -2}}) {
    SCOPED_TRACE(c.name);
    pictures.clear();
    setUp(400, 100);
    begin();
    // The own advances first: the text drawn once without advances of its source.
    TFont font;
    font.SetName("Arial");
    font.SetHeight(-16);
    e.SetFont(font);
    e.TextOut(10, 10, text);
    e.EndDoc();
    ASSERT_EQ(pictures.size(), 1u);
    const std::vector<int> own = advances(pictures[0]).at(0);
    ASSERT_EQ(own.size(), text.size());

    pictures.clear();
    setUp(400, 100);
    begin();
    std::vector<int> source;
    for (int w : own) source.push_back(w + c.change);
    testsupport::EmfBuilder b;
    b.font(1, -16).select(1).text(10, 10, text, source);
    TMetafile mf;
    mf.SetData(b.Bytes());
    e.PlayMetafile(0, 0, mf);
    e.EndDoc();
    ASSERT_EQ(pictures.size(), 1u);
    const std::vector<std::vector<int>> drawn = advances(pictures[0]);
    ASSERT_EQ(drawn.size(), 1u) << "one text";
    const std::vector<int>& dx = drawn[0];
    ASSERT_EQ(dx.size(), text.size());
    int total = 0, sourceTotal = 0;
    for (size_t i = 0; i < dx.size(); ++i) total += dx[i], sourceTotal += source[i];
    EXPECT_EQ(total, sourceTotal);
    for (size_t i = 0; i < dx.size(); ++i) {
      SCOPED_TRACE(i);
      if (text[i] == ' ') {
        EXPECT_GE(dx[i], own[i]) << "a space is never narrower";
      } else if (c.change > 0 || i + 1 == dx.size() || text[i + 1] == ' ') {
        EXPECT_EQ(dx[i], own[i]) << "a letter keeps its own advance";
      } else {
        EXPECT_LE(dx[i], own[i]);
        EXPECT_GE(dx[i], own[i] - 3);
      }
    }
  }
}
