// The metafile processor against hand-built EMF records: what each record turns into, as
// seen by an engine's render calls.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/pqMetafileProcessor.h"
#include "platform/CodePage.h"
#include "platform/EmfDib.h"
#include "platform/EmfPlayer.h"
#include "platform/EmfReader.h"
#include "platform/Screen.h"
#include "tests/platform/every_record_emf.h"
#include "tests/platform/metafile_log_canvas.h"
#include "tests/support/EmfBuilder.h"
#include "tests/support/RecordingEngine.h"

using namespace quill;
using testsupport::EmfBuilder;
using testsupport::RecordingEngine;
using namespace vcl::emf;

namespace {

// Plays the metafile through the engine's own replay and returns the render log.
std::vector<std::string> play(EmfBuilder& b, RecordingEngine& engine) {
  engine.BeginDoc();
  engine.OriginX = engine.DrawingArea().Left;
  engine.OriginY = engine.DrawingArea().Top;
  TMetafile mf;
  mf.SetData(b.Bytes());
  engine.PlayMetafile(mf);
  engine.EndDoc();
  return engine.Log;
}

std::vector<std::string> play(EmfBuilder& b) {
  RecordingEngine engine;
  return play(b, engine);
}

constexpr int k10pt = -13;  // a 10-point font at 96 pixels per inch

class MetafileProcessor : public ::testing::Test {
protected:
  void SetUp() override { vcl::SetScreenPixelsPerInch(96); }
};

}  // namespace

TEST_F(MetafileProcessor, AnisotropicMappingScalesPositions) {
  EmfBuilder b;
  b.mapMode(MM_ANISOTROPIC).windowExt(1000, 1000).viewportExt(500, 500).text(200, 400, "Scaled");
  EXPECT_EQ(play(b), (std::vector<std::string>{"text 100,200 'Scaled' size=8 rot=0"}));
}

TEST_F(MetafileProcessor, MapModeTextResetsTheMapping) {
  EmfBuilder b;
  b.mapMode(MM_ANISOTROPIC).windowExt(1000, 1000).viewportExt(500, 500).windowOrg(100, 0);
  b.mapMode(MM_TEXT).text(200, 400, "Plain");
  EXPECT_EQ(play(b), (std::vector<std::string>{"text 200,400 'Plain' size=8 rot=0"}));
}

TEST_F(MetafileProcessor, EachTextRecordIsOneItemNeverMerged) {
  EmfBuilder b;
  b.font(1, k10pt).select(1).text(10, 10, "Hel").text(31, 10, "lo");
  EXPECT_EQ(play(b), (std::vector<std::string>{"text 10,10 'Hel' size=10 rot=0", "text 31,10 'lo' size=10 rot=0"}));
}

TEST_F(MetafileProcessor, TextAlignmentMovesTheReferencePoint) {
  RecordingEngine probe;
  vcl::TFont f;
  f.SetHeight(k10pt);
  const int w = probe.TextSize("Word", f).cx, h = probe.TextSize("Word", f).cy;
  const int ascent = vcl::GetTextMetrics(f).Ascent;
  struct Case {
    unsigned align;
    double x, y;
  };
  const Case cases[] = {
      {TA_BASELINE, 100, 100.0 - ascent},  // baseline: the font's ascent above
      {TA_RIGHT, 100.0 - w, 100},
      {TA_CENTER, 100 - w / 2.0, 100},
      {TA_BOTTOM, 100, 100.0 - h},
  };
  for (const Case& c : cases) {
    EmfBuilder b;
    b.font(1, k10pt).select(1).textAlign(c.align).text(100, 100, "Word");
    RecordingEngine engine;
    auto log = play(b, engine);
    ASSERT_EQ(log.size(), 1u);
    char expected[64];
    std::snprintf(expected, sizeof expected, "text %.10g,%.10g 'Word' size=10 rot=0", c.x, c.y);
    EXPECT_EQ(log[0], expected) << "align " << c.align;
  }
}

// The writer's advances set the width the text is aligned by and that engines fit it to.
TEST_F(MetafileProcessor, CharacterAdvancesGiveTheTextItsWidth) {
  // Each character a pixel wider than its own width, at half scale.
  RecordingEngine probe;
  vcl::TFont f;
  f.SetHeight(k10pt);
  std::vector<int> advances;
  int width = 0;
  for (char c : std::string("Word")) {
    const int own = probe.TextSize(std::string(1, c), f).cx;
    advances.push_back(2 * (own + 1));
    width += own + 1;
  }
  EmfBuilder b;
  b.mapMode(MM_ANISOTROPIC).windowExt(1000, 1000).viewportExt(500, 500);
  b.font(1, 2 * k10pt).select(1).textAlign(TA_RIGHT).text(400, 100, "Word", advances);
  // Ending at the reference point.
  EXPECT_EQ(play(b), (std::vector<std::string>{"text " + std::to_string(200 - width) +
                                               ",50 'Word' size=10 rot=0 adv=" + std::to_string(width)}));
}

// Advances far from the characters' own widths (a formula's parts in one string) place the
// parts apart; the gap after the last character is no part of the text.
TEST_F(MetafileProcessor, AdvancesThatJumpSplitTheText) {
  RecordingEngine probe;
  vcl::TFont f;
  f.SetHeight(k10pt);
  const int one = probe.TextSize("1", f).cx;
  EmfBuilder b;
  b.font(1, k10pt).select(1).text(0, 0, "2180", {100, one, one, 300});
  EXPECT_EQ(play(b), (std::vector<std::string>{"text 0,0 '2' size=10 rot=0 adv=" + std::to_string(one),
                                               "text 100,0 '180' size=10 rot=0 adv=" + std::to_string(3 * one)}));
}

// A restored device context brings back the alignment and colours of the save, as the
// platform's does: text after the restore is not placed by the alignment set inside.
TEST_F(MetafileProcessor, RestoreBringsBackTextAlignmentAndColours) {
  EmfBuilder b;
  b.font(1, k10pt).select(1).saveDC().textAlign(TA_BASELINE).simple(EMR_SETTEXTCOLOR, {0x0000FF});
  b.text(100, 100, "In").restoreDC(-1).text(100, 100, "Out");
  auto log = play(b);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[0], "text 100,100 'In' size=10 rot=0");
  EXPECT_EQ(log[1], "text 100,100 'Out' size=10 rot=0");
}

TEST_F(MetafileProcessor, UpdateCurrentPositionAdvancesAlongTheLine) {
  RecordingEngine probe;
  vcl::TFont f;
  f.SetHeight(k10pt);
  const int w = probe.TextSize("One", f).cx;
  EmfBuilder b;
  b.font(1, k10pt).select(1).textAlign(TA_UPDATECP).moveTo(40, 50).text(0, 0, "One").text(0, 0, "Two");
  auto log = play(b);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "text 40,50 'One' size=10 rot=0");
  EXPECT_EQ(log[1], "text " + std::to_string(40 + w) + ",50 'Two' size=10 rot=0");
}

TEST_F(MetafileProcessor, RotatedFontGivesTheItemsRotation) {
  EmfBuilder b;
  b.font(1, k10pt, "Arial", 0, 900).select(1).textAlign(TA_BASELINE).text(100, 100, "Up");
  b.textAlign(TA_CENTER | TA_BASELINE).text(100, 100, "Up", {10, 10});
  // Text read upwards: its top-left corner is left of the baseline by the ascent, and
  // centring moves it down the page by half the text's width.
  vcl::TFont f;
  f.SetHeight(k10pt);
  const int ascent = vcl::GetTextMetrics(f).Ascent;
  EXPECT_EQ(play(b),
            (std::vector<std::string>{"text " + std::to_string(100 - ascent) + ",100 'Up' size=10 rot=90",
                                      "text " + std::to_string(100 - ascent) + ",110 'Up' size=10 rot=90 adv=20"}));
}

// The escapement turns away from the logical y axis: on a page whose mapping runs that axis
// upwards (a chart's), 270 degrees reads upwards and 90 downwards.
TEST_F(MetafileProcessor, EscapementTurnsWithTheDirectionOfTheYAxis) {
  struct Case {
    int windowY, escapement, rotation;
  } cases[] = {{100, 900, 90}, {100, 2700, 270}, {-100, 2700, 90}, {-100, 900, 270}, {-100, 0, 0}, {-100, 450, 315}};
  for (const Case& c : cases) {
    EmfBuilder b;
    b.mapMode(MM_ANISOTROPIC).windowExt(100, c.windowY).viewportExt(100, 100).windowOrg(0, c.windowY < 0 ? 100 : 0);
    b.font(1, k10pt, "Arial", 0, c.escapement).select(1).text(50, 50, "Axis");
    auto log = play(b);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find(" rot=" + std::to_string(c.rotation)), std::string::npos)
        << "window y " << c.windowY << ", escapement " << c.escapement << ": " << log[0];
  }
}

// A logical font's average character width narrows or widens the face's letters; the face's
// own width (within a few percent) leaves them alone.
TEST_F(MetafileProcessor, AverageCharacterWidthScalesTheLetters) {
  // Liberation Sans keeps Arial's widths: lower-case text averages 0.441 em.
  struct Case {
    int width;
    double scale;
  } cases[] = {{0, 1}, {18, 1}, {9, 0.51}, {15, 0.85}, {35, 1.98}};
  for (const Case& c : cases) {
    EmfBuilder b;
    b.font(1, -40, "Arial", 0, 0, c.width).select(1).text(10, 10, "Scaled");
    auto log = play(b);
    ASSERT_EQ(log.size(), 1u);
    const size_t at = log[0].find(" wscale=");
    if (c.scale == 1) {
      EXPECT_EQ(at, std::string::npos) << "width " << c.width << ": " << log[0];
      continue;
    }
    ASSERT_NE(at, std::string::npos) << "width " << c.width << ": " << log[0];
    EXPECT_NEAR(std::stod(log[0].substr(at + 8)), c.scale * 100, 3) << log[0];
  }
}

// Bars blitted in a row (a chart's columns) are each drawn, in their place among the items.
TEST_F(MetafileProcessor, BlittedBarsInARowAreEachDrawn) {
  EmfBuilder b;
  b.font(1, k10pt).select(1).text(0, 0, "Chart").brush(2, vcl::clRed).select(2);
  b.bar({10, 50, 20, 100}).bar({30, 40, 40, 100}).rectangle(5, 5, 60, 120);
  auto log = play(b);
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[1].rfind("rect 10,50 20,100", 0), 0u) << log[1];
  EXPECT_EQ(log[2].rfind("rect 30,40 40,100", 0), 0u) << log[2];
  EXPECT_EQ(log[3].rfind("rect 5,5", 0), 0u) << log[3];
}

TEST_F(MetafileProcessor, BarUnderTheTextBecomesItsUnderline) {
  EmfBuilder b;
  b.font(1, k10pt).select(1).text(50, 100, "Total").selectStock(WHITE_BRUSH);
  b.bar({50, 112, 120, 113}).selectStock(BLACK_BRUSH);
  EXPECT_EQ(play(b), (std::vector<std::string>{"text 50,100 'Total' size=10 rot=0 style=U"}));
}

TEST_F(MetafileProcessor, BarFarBelowTheTextStaysARectangle) {
  EmfBuilder b;
  b.font(1, k10pt).select(1).text(50, 100, "Total").selectStock(BLACK_BRUSH);
  b.bar({50, 130, 120, 131}).selectStock(WHITE_BRUSH);
  EXPECT_EQ(play(b),
            (std::vector<std::string>{"text 50,100 'Total' size=10 rot=0", "rect 50,130 120,131 pen=0 fill=0"}));
}

TEST_F(MetafileProcessor, BarThroughTheTextBecomesStrikeOut) {
  EmfBuilder b;
  b.font(1, k10pt).select(1).text(50, 100, "Old").text(90, 100, "price").selectStock(WHITE_BRUSH);
  b.bar({50, 107, 80, 108}).selectStock(BLACK_BRUSH);
  // The style spreads to the later text on the same line.
  EXPECT_EQ(play(b), (std::vector<std::string>{"text 50,100 'Old' size=10 rot=0 style=S",
                                               "text 90,100 'price' size=10 rot=0 style=S"}));
}

TEST_F(MetafileProcessor, BarPendingAtTheEndIsStillDrawn) {
  EmfBuilder b;
  b.selectStock(BLACK_BRUSH).bar({10, 10, 50, 20});
  EXPECT_EQ(play(b), (std::vector<std::string>{"rect 10,10 50,20 pen=0 fill=0"}));
}

// A blit fills its rectangle with the brush, whatever the background mode; the background
// colour shows only between a pattern's lines. An outline in the white background round a
// one-pixel bar (a table's rule) would wipe the bar out.
TEST_F(MetafileProcessor, BlittedBarsKeepTheirBrushColourRoundThem) {
  struct Case {
    const char* name;
    vcl::TBrushStyle style;
    int bkMode;
    const char* want;
  };
  const Case cases[] = {
      {"solid, opaque background", vcl::bsSolid, 2, "rect 10,10 11,60 pen=255 fill=255"},
      {"solid, transparent background", vcl::bsSolid, 1, "rect 10,10 11,60 pen=255 fill=255"},
      {"hatched, opaque background", vcl::bsCross, 2, "rect 10,10 11,60 pen=16777215 fill=255"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmfBuilder b;
    b.bkMode(c.bkMode).brush(1, vcl::clRed, c.style).select(1).bar({10, 10, 11, 60}).selectStock(BLACK_BRUSH);
    EXPECT_EQ(play(b), (std::vector<std::string>{c.want}));
  }
}

TEST_F(MetafileProcessor, ItemsToRenderWithoutShapesDropsEveryShape) {
  EmfBuilder b;
  b.rectangle(0, 0, 10, 10).ellipse(0, 0, 10, 10).moveTo(0, 0).lineTo(5, 5);
  b.poly16(EMR_POLYBEZIER16, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}).poly16(EMR_POLYLINE16, {{0, 0}, {9, 9}});
  b.poly16(EMR_POLYGON16, {{0, 0}, {9, 0}, {9, 9}}).bar({0, 50, 40, 60}).selectStock(BLACK_BRUSH);
  b.text(5, 5, "kept");
  RecordingEngine engine;
  engine.SetItemsToRender({irText, irImage});
  EXPECT_EQ(play(b, engine), (std::vector<std::string>{"text 5,5 'kept' size=8 rot=0"}));

  RecordingEngine all;
  EXPECT_EQ(play(b, all).size(), 8u);
}

TEST_F(MetafileProcessor, ShapesTakeTheSelectedPenAndBrush) {
  struct Case {
    const char* name;
    uint32_t stock;
    const char* expected;
  };
  const Case cases[] = {
      {"DC_PEN keeps the pen", DC_PEN, "rect 0,0 10,10 pen=255 fill=65280"},
      {"NULL_PEN draws no outline", NULL_PEN, "rect 0,0 10,10 pen=0 nopen fill=65280"},
      {"WHITE_PEN", WHITE_PEN, "rect 0,0 10,10 pen=16777215 fill=65280"},
      {"a stock font leaves the pen", SYSTEM_FONT, "rect 0,0 10,10 pen=255 fill=65280"},
  };
  for (const Case& c : cases) {
    EmfBuilder b;
    b.pen(1, 0x0000FF).brush(2, 0x00FF00).select(1).select(2).selectStock(c.stock).rectangle(0, 0, 10, 10);
    EXPECT_EQ(play(b), (std::vector<std::string>{c.expected})) << c.name;
  }
}

TEST_F(MetafileProcessor, DeletingAnObjectKeepsTheCurrentSelection) {
  EmfBuilder b;
  b.pen(1, 0x0000FF).pen(2, 0x00FF00).select(2).simple(EMR_DELETEOBJECT, {1}).rectangle(0, 0, 4, 4);
  b.simple(EMR_DELETEOBJECT, {2}).select(2).rectangle(0, 0, 4, 4);  // a deleted handle selects nothing
  EXPECT_EQ(play(b),
            (std::vector<std::string>{"rect 0,0 4,4 pen=65280 fill=16777215", "rect 0,0 4,4 pen=65280 fill=16777215"}));
}

TEST_F(MetafileProcessor, SaveAndRestoreBringBackMappingAndObjects) {
  EmfBuilder b;
  b.pen(1, 0x0000FF).saveDC().select(1).mapMode(MM_ANISOTROPIC).windowExt(2, 2).viewportExt(1, 1);
  b.rectangle(0, 0, 20, 20).restoreDC(-1).rectangle(0, 0, 20, 20);
  b.saveDC().saveDC().select(1).restoreDC(1).rectangle(0, 0, 2, 2);  // absolute: the first save
  b.restoreDC(-1).rectangle(0, 0, 3, 3);                             // nothing left to restore
  EXPECT_EQ(play(b),
            (std::vector<std::string>{"rect 0,0 10,10 pen=255 fill=16777215", "rect 0,0 20,20 pen=0 fill=16777215",
                                      "rect 0,0 2,2 pen=0 fill=16777215", "rect 0,0 3,3 pen=0 fill=16777215"}));
}

TEST_F(MetafileProcessor, WorldTransformModesCombine) {
  auto xform = [](EmfBuilder& b, uint32_t type, float m11, float m22, float dx, float dy, int mode) {
    auto w = b.writer().Begin(type);
    w.f32(m11).f32(0).f32(0).f32(m22).f32(dx).f32(dy);
    if (mode) w.u32(static_cast<uint32_t>(mode));
    b.writer().End();
  };
  EmfBuilder b;
  xform(b, EMR_SETWORLDTRANSFORM, 2, 2, 0, 0, 0);
  xform(b, EMR_MODIFYWORLDTRANSFORM, 1, 1, 10, 0, MWT_LEFTMULTIPLY);  // translate, then scale
  b.moveTo(0, 0).lineTo(1, 1);
  xform(b, EMR_MODIFYWORLDTRANSFORM, 0, 0, 0, 0, MWT_IDENTITY);  // the matrix given is ignored
  b.moveTo(0, 0).lineTo(1, 1);
  EXPECT_EQ(play(b), (std::vector<std::string>{"line 20,0 22,2 pen=0", "line 0,0 1,1 pen=0"}));
}

TEST_F(MetafileProcessor, MaskAndImageAtOnePlaceBecomeOnePicture) {
  vcl::TBitmap mask(4, 4), image(4, 4);
  mask.Fill(clBlack);
  image.Fill(clRed);
  EmfBuilder b;
  b.stretchDIBits({10, 10, 50, 50}, mask, vcl::cmSrcAnd).stretchDIBits({10, 10, 50, 50}, image, vcl::cmSrcPaint);
  b.stretchDIBits({60, 10, 64, 14}, image, vcl::cmSrcCopy);  // elsewhere: a picture of its own
  RecordingEngine engine;
  EXPECT_EQ(play(b, engine),
            (std::vector<std::string>{"image 10,10 40x40 bitmap=4x4 stretch", "image 60,10 4x4 bitmap=4x4"}));
}

TEST_F(MetafileProcessor, ClipCutsThePicture) {
  vcl::TBitmap image(40, 40);
  image.Fill(clRed);
  EmfBuilder b;
  b.clip(10, 10, 30, 30).stretchDIBits({10, 10, 50, 50}, image, vcl::cmSrcCopy);
  b.clip(20, 20, 30, 30).stretchDIBits({60, 60, 100, 100}, image, vcl::cmSrcCopy);
  EXPECT_EQ(play(b),
            (std::vector<std::string>{"image 10,10 20x20 bitmap=40x40", "image 60,60 10x10 bitmap=40x40 center"}));
}

TEST_F(MetafileProcessor, DibBandsGrowOnePicture) {
  auto band = [](EmfBuilder& b, int y, int rows, uint32_t startScan) {
    vcl::TBitmap px(8, rows);
    px.Fill(clBlue);
    std::vector<uint8_t> info, bits;
    vcl::EncodeDib24(px, vcl::TRect{0, 0, 8, rows}, info, bits);
    auto w = b.writer().Begin(EMR_SETDIBITSTODEVICE);
    uint32_t offBmi = 76, offBits = offBmi + static_cast<uint32_t>(info.size());
    w.rect(vcl::TRect{5, y, 12, y + rows - 1}).i32(5).i32(y).i32(0).i32(0).i32(8).i32(rows);
    w.u32(offBmi).u32(static_cast<uint32_t>(info.size())).u32(offBits).u32(static_cast<uint32_t>(bits.size()));
    w.u32(0).u32(startScan).u32(static_cast<uint32_t>(rows));
    w.bytes(info.data(), info.size()).bytes(bits.data(), bits.size());
    b.writer().End();
  };
  EmfBuilder b;
  band(b, 20, 3, 0);
  band(b, 23, 2, 3);
  EXPECT_EQ(play(b), (std::vector<std::string>{"image 5,20 8x5 bitmap=8x5"}));

  EmfBuilder orphan;
  orphan.rectangle(0, 0, 1, 1);
  band(orphan, 23, 2, 3);  // its first band was never recorded
  EXPECT_EQ(play(orphan), (std::vector<std::string>{"rect 0,0 1,1 pen=0 fill=16777215"}));
}

TEST_F(MetafileProcessor, ReplayOriginIsTheDrawingAreaPlusTheOffset) {
  RecordingEngine engine;
  engine.BeginDoc();
  const TpqRect area = engine.DrawingArea();
  EmfBuilder b;
  b.text(3, 4, "here");
  TMetafile mf;
  mf.SetData(b.Bytes());
  engine.PlayMetafile(20, 30, mf);  // pixels (the engine's unit)
  engine.EndDoc();
  ASSERT_EQ(engine.Log.size(), 1u);
  char expected[64];
  std::snprintf(expected, sizeof expected, "text %g,%g 'here' size=8 rot=0", area.Left + 23, area.Top + 34);
  EXPECT_EQ(engine.Log[0], expected);
}

TEST_F(MetafileProcessor, PageCanvasIsReplayedAtPageClose) {
  RecordingEngine engine;
  engine.BeginDoc();
  engine.OriginX = engine.DrawingArea().Left;
  engine.OriginY = engine.DrawingArea().Top;
  engine.Canvas()->Font().SetHeight(k10pt);
  engine.Canvas()->TextOut(10, 20, "first page");
  engine.NewPage();
  engine.Canvas()->Rectangle(1, 2, 30, 40);
  engine.EndDoc();
  ASSERT_EQ(engine.Log.size(), 2u);
  EXPECT_EQ(engine.Log[0].substr(0, 30), "text 10,20 'first page' size=1");
  EXPECT_EQ(engine.Log[1].substr(0, 10), "rect 1,2 3");
}

TEST_F(MetafileProcessor, RecordedTextComesOutInReadingOrder) {
  // Drawn out of order on our own recorder; the sorting engine reads it back line by line.
  TMetafile mf;
  mf.SetSize(400, 300);
  {
    vcl::TMetafileCanvas canvas(mf);
    canvas.Font().SetHeight(k10pt);
    canvas.TextOut(10, 60, "third");
    canvas.TextOut(120, 20, "second");
    canvas.TextOut(10, 20, "first");
    canvas.TextOut(120, 60, "fourth");
  }
  RecordingEngine engine;
  engine.SetSortText(true);
  engine.SetLineTolerance(1);
  engine.BeginDoc();
  engine.PlayMetafile(mf);
  engine.EndDoc();
  std::vector<std::string> words;
  for (const std::string& l : engine.Lines("text "))
    words.push_back(l.substr(l.find('\'') + 1, l.rfind('\'') - l.find('\'') - 1));
  EXPECT_EQ(words, (std::vector<std::string>{"first", "second", "third", "fourth"}));
}

TEST_F(MetafileProcessor, DamagedRecordsNeverRaise) {
  EmfBuilder good;
  good.font(1, k10pt).select(1).text(10, 10, "ok").rectangle(0, 0, 5, 5);
  const std::vector<uint8_t> bytes = good.Bytes();
  RecordingEngine engine;
  engine.BeginDoc();
  // Every prefix, and every record size field set to an absurd value.
  for (size_t n = 0; n <= bytes.size(); n += 4) {
    TpqMetafileProcessor p(engine);
    EXPECT_NO_THROW(p.PlayEmf(bytes.data(), n, 0, 0));
  }
  std::vector<uint8_t> bad = bytes;
  for (size_t off = 4; off + 4 <= bad.size(); off += 4) {
    std::vector<uint8_t> b = bad;
    b[off] = 0xF0, b[off + 1] = 0xFF, b[off + 2] = 0xFF, b[off + 3] = 0x7F;
    TpqMetafileProcessor p(engine);
    EXPECT_NO_THROW(p.PlayEmf(b.data(), b.size(), 0, 0));
  }
  engine.EndDoc();
}

// Blits whose origin plus extent leave the 32-bit range: both interpreters must draw them
// clamped or not at all, with no overflow (the sanitizer build aborts on one).
TEST_F(MetafileProcessor, CraftedBlitExtentsAreClamped) {
  constexpr int32_t kMax = INT32_MAX, kMin = INT32_MIN;
  vcl::TBitmap px(2, 2);
  px.Fill(clRed);
  std::vector<uint8_t> info, bits;
  vcl::EncodeDib24(px, vcl::TRect{0, 0, 2, 2}, info, bits);
  // A blit record of the BITBLT family: dest, rop, source origin, identity xform, colour,
  // usage, the DIB offsets (none when withBitmap is false), then the source extent.
  auto blt = [&](EmfBuilder& b, uint32_t type, int32_t x, int32_t y, int32_t cx, int32_t cy, bool withBitmap) {
    auto w = b.writer().Begin(type);
    w.rect(vcl::TRect{0, 0, 0, 0}).i32(x).i32(y).i32(cx).i32(cy).u32(vcl::cmSrcCopy).i32(0).i32(0);
    w.f32(1).f32(0).f32(0).f32(1).f32(0).f32(0).u32(0).u32(0);
    uint32_t head = type == EMR_BITBLT ? 100 : 108;
    uint32_t offBmi = withBitmap ? head : 0, cbBmi = withBitmap ? uint32_t(info.size()) : 0;
    uint32_t offBits = withBitmap ? head + cbBmi : 0, cbBits = withBitmap ? uint32_t(bits.size()) : 0;
    w.u32(offBmi).u32(cbBmi).u32(offBits).u32(cbBits);
    if (type != EMR_BITBLT) w.i32(2).i32(2);
    if (withBitmap) w.bytes(info.data(), info.size()).bytes(bits.data(), bits.size());
    b.writer().End();
  };
  auto stretchDib = [&](EmfBuilder& b, int32_t x, int32_t y, int32_t cx, int32_t cy) {
    auto w = b.writer().Begin(EMR_STRETCHDIBITS);
    w.rect(vcl::TRect{0, 0, 0, 0}).i32(x).i32(y).i32(0).i32(0).i32(2).i32(2);
    w.u32(80).u32(uint32_t(info.size())).u32(80 + uint32_t(info.size())).u32(uint32_t(bits.size()));
    w.u32(0).u32(vcl::cmSrcCopy).i32(cx).i32(cy);
    w.bytes(info.data(), info.size()).bytes(bits.data(), bits.size());
    b.writer().End();
  };
  struct Case {
    const char* name;
    uint32_t type;
    int32_t x, y, cx, cy;
    bool withBitmap;
  } cases[] = {
      {"bitblt bar past the right end", EMR_BITBLT, kMax - 10, 5, kMax, 3, false},
      {"bitblt bar past the left end", EMR_BITBLT, kMin + 10, kMin + 1, kMin, kMin, false},
      {"bitblt image", EMR_BITBLT, kMax - 1, kMax - 1, kMax, kMax, true},
      {"stretchblt bar", EMR_STRETCHBLT, 7, kMax - 2, 3, kMax, false},
      {"stretchblt image", EMR_STRETCHBLT, kMin, kMax, kMin, kMax, true},
      {"stretchdibits image", EMR_STRETCHDIBITS, kMax - 100, kMax - 100, kMax, kMax, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmfBuilder b;
    b.font(1, k10pt).select(1).text(10, 10, "bar");  // so that a bar is looked at as decoration too
    if (c.type == EMR_STRETCHDIBITS)
      stretchDib(b, c.x, c.y, c.cx, c.cy);
    else
      blt(b, c.type, c.x, c.y, c.cx, c.cy, c.withBitmap);
    b.selectStock(BLACK_BRUSH);
    const std::vector<uint8_t> bytes = b.Bytes();
    RecordingEngine engine;
    engine.BeginDoc();
    TpqMetafileProcessor p(engine);
    p.PlayEmf(bytes.data(), bytes.size(), 0, 0);
    engine.EndDoc();
    // Every coordinate that came out stays within the 32-bit range.
    for (const std::string& line : engine.Log) {
      if (line.rfind("image", 0) != 0 && line.rfind("rect", 0) != 0) continue;
      double a = 0, bb = 0;
      ASSERT_EQ(std::sscanf(line.c_str() + line.find(' ') + 1, "%lf,%lf", &a, &bb), 2) << line;
      EXPECT_LE(std::abs(a), 2147483648.0) << line;
      EXPECT_LE(std::abs(bb), 2147483648.0) << line;
    }
    // The player reads the same layouts.
    vcl::TCanvas sink;
    vcl::PlayEmf(vcl::EmfReader::Parse(bytes), sink, vcl::TRect{0, 0, 800, 600});
  }
}

// One record of every handled kind, intact and then with each 32-bit field in turn set to
// a hostile value, through both interpreters: nothing raises, nothing reads outside the
// record, no sum overflows (the sanitizer build checks the last two).
TEST_F(MetafileProcessor, EveryRecordKindSurvivesDamageInBothInterpreters) {
  for (bool plusOnly : {false, true}) {
    SCOPED_TRACE(plusOnly ? "EMF+ only" : "dual");
    const std::vector<uint8_t> good = vcltest::EveryRecordEmf(plusOnly);
    auto run = [&](const std::vector<uint8_t>& bytes, RecordingEngine& engine, vcltest::LogCanvas& canvas) {
      engine.BeginDoc();
      TpqMetafileProcessor p(engine);
      EXPECT_NO_THROW(p.PlayEmf(bytes.data(), bytes.size(), 0, 0));
      engine.EndDoc();
      EXPECT_NO_THROW(vcl::PlayEmf(vcl::EmfReader::Parse(bytes), canvas, vcl::TRect{0, 0, 800, 600}));
    };
    RecordingEngine engine;
    vcltest::LogCanvas canvas;
    run(good, engine, canvas);
    // The intact file reaches text, shapes and pictures in both.
    EXPECT_FALSE(engine.Lines("text ").empty());
    EXPECT_FALSE(engine.Lines("image ").empty());
    EXPECT_FALSE(engine.Lines("polygon").empty() && engine.Lines("rect").empty());
    auto called = [&](const std::string& what) {
      return std::any_of(canvas.log.begin(), canvas.log.end(),
                         [&](const std::string& l) { return l.rfind(what, 0) == 0; });
    };
    EXPECT_TRUE(called("Text"));
    EXPECT_TRUE(called("Polygon"));
    EXPECT_TRUE(called("Polyline"));
    if (!plusOnly) EXPECT_TRUE(called("Blt"));
    const uint32_t hostile[] = {0x7FFFFFF0u, 0x80000000u, 0xFFFFFFFFu};
    // Every third field (each field meets one of the values across the three offsets).
    for (size_t off = 108, k = 0; off + 4 <= good.size(); off += 12, ++k) {
      std::vector<uint8_t> bad = good;
      ByteWriter(bad).patchU32(off, hostile[k % 3]);
      RecordingEngine e;
      vcltest::LogCanvas c;
      run(bad, e, c);
    }
  }
}

// Pen widths go through the mapping (cosmetic pens stay one pixel); a positive font height
// is a cell height whose character height the items get; a mapping that flips the y axis
// keeps the letters upright: no item ever has a negative size.
TEST_F(MetafileProcessor, PenWidthsAndFontHeightsFollowTheMapping) {
  struct WidthEngine : RecordingEngine {
    std::vector<int> widths;
    void RenderLine(const quill::TPen& pen, double x1, double y1, double x2, double y2) override {
      widths.push_back(pen.Width());
      RecordingEngine::RenderLine(pen, x1, y1, x2, y2);
    }
  };
  struct Case {
    const char* name;
    int viewportY;  // window 1000 x 1000 onto viewport 100 x viewportY
    int penWidth;
    bool cosmetic;  // the extended pen without PS_GEOMETRIC
    int expectedWidth;
  } cases[] = {
      {"geometric pen scaled down", 100, 50, false, 5},
      {"old-style pen of width 1 stays a pixel", 100, 1, false, 1},
      {"old-style pen of width 0 stays a pixel", 100, 0, false, 1},
      {"cosmetic pen stays a pixel", 100, 70, true, 1},
      {"flipped y axis scales the same", -100, 50, false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmfBuilder b;
    b.mapMode(MM_ANISOTROPIC).windowExt(1000, 1000).viewportExt(100, c.viewportY);
    if (c.cosmetic) {
      auto w = b.writer().Begin(EMR_EXTCREATEPEN);
      w.u32(1)
          .u32(0)
          .u32(0)
          .u32(0)
          .u32(0)
          .u32(PS_SOLID)
          .u32(uint32_t(c.penWidth))
          .u32(BS_SOLID)
          .u32(0xFF)
          .u32(0)
          .u32(0);
      b.writer().End();
    } else {
      b.pen(1, clBlue, c.penWidth);
    }
    b.select(1).moveTo(0, 0).lineTo(500, 500);
    b.font(2, 40).select(2).text(100, 100, "cell");  // 40 logical units of cell height = 4 pixels
    b.font(3, -400).select(3).text(100, 300, "char");
    WidthEngine engine;
    play(b, engine);
    ASSERT_EQ(engine.widths.size(), 1u);
    EXPECT_EQ(engine.widths[0], c.expectedWidth);
    std::vector<std::string> texts = engine.Lines("text ");
    ASSERT_EQ(texts.size(), 2u);
    for (const std::string& t : texts) {
      int size = std::atoi(t.c_str() + t.find("size=") + 5);
      EXPECT_GT(size, 0) << t;
    }
    // 40 pixels of character height is 30 points; the 4-pixel cell is less than its em.
    EXPECT_NE(texts[1].find("size=30"), std::string::npos) << texts[1];
    EXPECT_NE(texts[0].find("size=3"), std::string::npos) << texts[0];
  }
}

// A pen the mapping makes thinner than a pixel, and a cosmetic one, are the thinnest line of
// an engine that has one; a one-pixel pen of an unscaled page stays one pixel.
TEST_F(MetafileProcessor, CosmeticAndSubPixelPensAreHairlines) {
  struct HairlineEngine : RecordingEngine {
    std::vector<int> Widths;
    bool DrawsHairlines() const override { return true; }
    void RenderRectangle(const vcl::TPen& pen, const vcl::TBrush*, double, double, double, double) override {
      Widths.push_back(pen.Width());
    }
  };
  struct Case {
    int mapScale, penWidth, expected;
  };
  const Case cases[] = {
      {1, 1, 1},    // one pixel on an unscaled page
      {10, 1, 0},   // a tenth of a pixel
      {10, 20, 2},  // geometric: scaled
      {1, 0, 0},    // width 0: cosmetic
  };
  for (const Case& c : cases) {
    EmfBuilder b;
    b.mapMode(MM_ANISOTROPIC).windowExt(100 * c.mapScale, 100 * c.mapScale).viewportExt(100, 100);
    b.pen(1, vcl::clBlack, c.penWidth).select(1).rectangle(0, 0, 50 * c.mapScale, 50 * c.mapScale);
    HairlineEngine engine;
    play(b, engine);
    EXPECT_EQ(engine.Widths, std::vector<int>{c.expected}) << c.mapScale << " " << c.penWidth;
  }
}

// Clips reach the items of an engine that cuts them: nested clips intersect, a restore
// brings back the outer one. A filled path of two figures is one shape with a hole.
TEST_F(MetafileProcessor, ClipsAndCompoundPathsReachTheEngine) {
  struct CuttingEngine : RecordingEngine {
    bool ClipsItems() const override { return true; }
    void BeginItemClip(const quill::TpqRect& c) override {
      Log.push_back("clip " + at(c.Left, c.Top) + " " + at(c.Right, c.Bottom));
    }
    void RenderPolyPolygon(const quill::TpqPoints& points, const std::vector<int>& parts, bool winding,
                           const vcl::TPen&, const vcl::TBrush*) override {
      std::string log = "polypolygon";
      for (int n : parts) log += " " + std::to_string(n);
      Log.push_back(log + (winding ? " winding" : " alternate") + " of " + std::to_string(points.size()));
    }
  };
  EmfBuilder b;
  b.brush(1, vcl::clRed).select(1);
  b.saveDC().clip(0, 0, 100, 100).clip(50, 20, 200, 200).rectangle(0, 0, 300, 300).restoreDC(-1);
  b.clip(10, 10, 20, 20).simple(EMR_BEGINPATH, {}).rectangle(0, 0, 100, 100).rectangle(25, 25, 75, 75);
  b.simple(EMR_ENDPATH, {}).simple(EMR_FILLPATH, {0, 0, 0, 0});
  CuttingEngine engine;
  auto log = play(b, engine);
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0], "clip 50,20 100,100");
  EXPECT_EQ(log[1].rfind("rect 0,0 300,300", 0), 0u) << log[1];
  EXPECT_EQ(log[2], "clip 10,10 20,20");
  EXPECT_EQ(log[3], "polypolygon 4 4 alternate of 8");
}

// A shape with holes reaches an engine as one picture of its fill with the holes open, then
// each figure's outline as a polygon; figures side by side (the faces of a chart's bars) stay
// polygons of their own.
TEST_F(MetafileProcessor, ShapesWithHolesReachEnginesWithTheirHoles) {
  // Polygons drawn as the base engine draws them: as pictures.
  struct PictureEngine : RecordingEngine {
    std::vector<std::pair<vcl::TBitmap, vcl::TPoint>> Pictures;
    void RenderPolygon(const TpqPoints& points, int count, bool isClosed, const TPen& pen,
                       const TBrush* brush) override {
      RecordingEngine::RenderPolygon(points, count, isClosed, pen, brush);
      Log.back() += brush ? " filled" : " outline";
      TpqCustomDocumentEngine::RenderPolygon(points, count, isClosed, pen, brush);
    }
    void RenderBitmap(const vcl::TBitmap& bitmap, double x, double y) override {
      Pictures.push_back({bitmap, {int(x - OriginX), int(y - OriginY)}});
    }
  };
  for (const bool winding : {false, true}) {
    EmfBuilder b;
    b.brush(1, vcl::clRed).select(1).pen(2, vcl::clBlue).select(2);
    if (winding) b.simple(EMR_SETPOLYFILLMODE, {WINDING});
    // The hole runs the other way round: it is open by either rule.
    b.simple(EMR_BEGINPATH, {}).rectangle(0, 0, 300, 300);
    b.moveTo(100, 100).lineTo(100, 200).lineTo(200, 200);
    b.lineTo(200, 100).simple(EMR_CLOSEFIGURE, {});
    b.simple(EMR_ENDPATH, {}).simple(EMR_STROKEANDFILLPATH, {0, 0, 0, 0});
    PictureEngine engine;
    auto log = play(b, engine);
    EXPECT_EQ(log, (std::vector<std::string>{"polygon 4 outline", "polygon 4 outline"}));
    ASSERT_EQ(engine.Pictures.size(), 3u) << "the fill, then the outlines";
    const auto& [bmp, at] = engine.Pictures[0];
    auto colorAt = [&](int x, int y) { return vcl::ColorToRGB(bmp.Pixel(x - at.X, y - at.Y)); };
    EXPECT_EQ(colorAt(50, 50), vcl::ColorToRGB(vcl::clRed)) << "the ring, winding " << winding;
    EXPECT_EQ(colorAt(250, 150), vcl::ColorToRGB(vcl::clRed)) << "the ring, winding " << winding;
    EXPECT_NE(colorAt(150, 150), vcl::ColorToRGB(vcl::clRed)) << "the hole, winding " << winding;
  }
  EmfBuilder b;
  b.brush(1, vcl::clRed).select(1);
  b.simple(EMR_BEGINPATH, {}).rectangle(0, 0, 100, 100).rectangle(100, 0, 200, 120);
  b.simple(EMR_ENDPATH, {}).simple(EMR_FILLPATH, {0, 0, 0, 0});
  PictureEngine engine;
  EXPECT_EQ(play(b, engine), (std::vector<std::string>{"polygon 4 filled", "polygon 4 filled"}));
}

// A picture recorded on a device of twice the screen's resolution comes to the page at the
// screen's scale: positions, fonts and pens halve.
TEST_F(MetafileProcessor, OtherDevicesAreScaledToThePage) {
  EmfBuilder b;
  b.font(1, 2 * k10pt).select(1).text(200, 400, "Fine").pen(2, vcl::clBlack, 4).select(2).rectangle(0, 0, 100, 100);
  std::vector<uint8_t> bytes = b.Bytes();
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, &bytes[at], 4);
    return v;
  };
  const uint32_t devX = u32(72), devY = u32(76);
  for (auto [at, v] : {std::pair<size_t, uint32_t>{72, 2 * devX}, {76, 2 * devY}}) std::memcpy(&bytes[at], &v, 4);
  struct WidthEngine : RecordingEngine {
    int Width = 0;
    void RenderRectangle(const vcl::TPen& pen, const vcl::TBrush* brush, double x1, double y1, double x2,
                         double y2) override {
      Width = pen.Width();
      RecordingEngine::RenderRectangle(pen, brush, x1, y1, x2, y2);
    }
  } engine;
  engine.BeginDoc();
  engine.OriginX = engine.DrawingArea().Left;
  engine.OriginY = engine.DrawingArea().Top;
  TMetafile mf;
  mf.SetData(bytes);
  engine.PlayMetafile(mf);
  engine.EndDoc();
  ASSERT_EQ(engine.Log.size(), 2u);
  EXPECT_EQ(engine.Log[0], "text 100,200 'Fine' size=10 rot=0");
  EXPECT_EQ(engine.Log[1].rfind("rect 0,0 50,50", 0), 0u) << engine.Log[1];
  EXPECT_EQ(engine.Width, 2);
}

// Blits that only keep or invert what is there draw no bar; blackness fills black.
TEST_F(MetafileProcessor, DestinationOnlyBlitsDrawNoBar) {
  EmfBuilder b;
  b.brush(1, vcl::clRed).select(1);
  auto blit = [&](uint32_t rop, int x) {
    b.simple(EMR_BITBLT, {x, 0, x + 10, 10, x, 0, 10, 10, int32_t(rop), 0, 0, 0x3F800000, 0, 0, 0x3F800000,
                          0, 0, 0,      0,  0, 0, 0,  0});
  };
  blit(0x00AA0029, 0);   // leave the destination
  blit(0x00550009, 20);  // invert it
  blit(0x00000042, 40);  // blackness
  auto log = play(b);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("rect 40,0 50,10 ", 0), 0u) << log[0];
  EXPECT_NE(log[0].find(" fill=0"), std::string::npos) << log[0];
}

// Semibold and heavier weights are bold in every engine, as the metafile player draws them.
TEST_F(MetafileProcessor, WeightsFromSemiboldUpAreBold) {
  EmfBuilder b;
  const int weights[] = {400, 500, 600, 700, 800, 900};
  for (int i = 0; i < 6; ++i) {
    vcl::TFont f;
    f.SetName("Arial");
    f.SetHeight(k10pt);
    f.SetWeight(weights[i]);
    b.writer().CreateFont(static_cast<uint32_t>(i + 1), f, 0);
    b.select(static_cast<uint32_t>(i + 1)).text(10, 20 * i, std::to_string(weights[i]));
  }
  const std::vector<std::string> want = {
      "text 10,0 '400' size=10 rot=0",          "text 10,20 '500' size=10 rot=0",
      "text 10,40 '600' size=10 rot=0 style=B", "text 10,60 '700' size=10 rot=0 style=B",
      "text 10,80 '800' size=10 rot=0 style=B", "text 10,100 '900' size=10 rot=0 style=B"};
  EXPECT_EQ(play(b), want);
}

TEST_F(MetafileProcessor, WideTextKeepsEveryCharacterItsCodePagesCannot) {
  // Text recorded through the wide canvas calls reaches the items whole: in the bytes of a
  // code page that holds it when there is one, beside them when none does.
  struct Captured : RecordingEngine {
    std::vector<std::string> texts;
    std::vector<bool> wide;
    std::vector<int> charsets;
    void RenderText(TpqTextItem& item) override {
      texts.push_back(LineTextUtf8(item, 0));
      wide.push_back(!item.Wide.empty());
      charsets.push_back(item.Font.Charset());
    }
  };
  const struct {
    std::u16string text;
    bool wide;
    int charset;
  } cases[] = {
      {u"Hello", false, vcl::DEFAULT_CHARSET},
      {u"Привет мир", false, vcl::RUSSIAN_CHARSET},
      {u"こんにちは", false, vcl::SHIFTJIS_CHARSET},
      {u"नमस्ते दुनिया", true, vcl::DEFAULT_CHARSET},       // no code page holds Devanagari
      {u"Привет Γειά σου", true, vcl::DEFAULT_CHARSET},  // two scripts of two code pages in one run
  };
  for (const auto& c : cases) {
    TMetafile mf;
    mf.SetSize(400, 300);
    {
      vcl::TMetafileCanvas canvas(mf);
      canvas.Font().SetHeight(k10pt);
      canvas.TextOutW(10, 20, c.text);
    }
    Captured engine;
    engine.BeginDoc();
    engine.PlayMetafile(mf);
    engine.EndDoc();
    const std::string utf8 = vcl::Utf16ToUtf8(c.text);
    ASSERT_EQ(engine.texts.size(), 1u) << utf8;
    EXPECT_EQ(engine.texts[0], utf8);
    EXPECT_EQ(engine.wide[0], c.wide) << utf8;
    EXPECT_EQ(engine.charsets[0], c.charset) << utf8;
  }
}
