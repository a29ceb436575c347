// Enhanced metafiles: recording, reading, playing, and their behaviour on damaged input.
#include <gtest/gtest.h>

#include <cstring>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/EmfDib.h"
#include "platform/EmfPlayer.h"
#include "platform/EmfReader.h"
#include "platform/EmfWriter.h"
#include "platform/Fonts.h"
#include "platform/Metafile.h"
#include "platform/metafile_log_canvas.h"

using namespace vcl;
using namespace vcl::emf;
using vcltest::LogCanvas;

namespace {

TBitmap checkerBitmap(int w, int h) {
  TBitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, (x + y) % 2 ? clRed : RGB(uint8_t(x * 20), uint8_t(y * 30), 200));
  return b;
}

}  // namespace

// A page using every kind of canvas call; drawn directly and through a metafile.
void drawPage(TCanvas& c) {
  c.Pen().SetColor(clRed);
  c.Pen().SetWidth(3);
  c.MoveTo(10, 10);
  c.LineTo(200, 40);
  c.Brush().SetColor(clYellow);
  c.Rectangle(20, 50, 120, 90);
  c.Pen().SetColor(clBlue);
  c.Pen().SetWidth(1);
  c.Brush().SetStyle(bsDiagCross);
  c.Ellipse(130, 50, 230, 120);
  c.RoundRect(10, 130, 90, 180, 12, 8);
  TPoint tri[] = {{300, 10}, {350, 80}, {250, 80}};
  c.Polygon(tri, 3);
  c.Polyline(tri, 3);
  TPoint bez[] = {{10, 200}, {40, 150}, {80, 250}, {120, 200}};
  c.PolyBezier(bez, 4);
  c.Arc(200, 150, 300, 250, 300, 200, 200, 200);
  c.Chord(310, 150, 410, 250, 410, 200, 310, 200);
  c.Pie(420, 150, 520, 250, 520, 200, 420, 200);
  c.Brush().SetStyle(bsSolid);
  c.Brush().SetColor(clLime);
  c.FillRect(Rect(400, 10, 450, 40));
  c.Font().SetName("Liberation Serif");
  c.Font().SetColor(clNavy);
  c.Font().SetStyle(fsBold | fsItalic);
  c.Font().SetHeight(-16);
  c.TextOut(30, 300, "Hello metafile");
  c.Brush().SetStyle(bsClear);
  c.Font().SetOrientation(900);
  c.TextOut(500, 400, "Rotated");
  c.Font().SetOrientation(0);
  c.SetBkMode(OPAQUE);
  c.SetBkColor(clAqua);
  c.SetTextAlign(TA_RIGHT | TA_BASELINE);
  TRect box = Rect(100, 320, 300, 360);
  int dx[] = {10, 11, 12, 13, 14};
  c.ExtTextOut(280, 340, ETO_OPAQUE | ETO_CLIPPED, &box, "Boxed", dx);
  c.SetTextAlign(TA_LEFT | TA_TOP);
  c.Pen().SetStyle(psClear);
  c.Pen().SetColor(clBlack);
  c.Brush().SetStyle(bsSolid);
  c.Brush().SetColor(clGray);
  c.Rectangle(400, 300, 450, 330);
  c.Pen().SetStyle(psDash);
  c.Pen().SetColor(clGreen);
  c.IntersectClipRect(Rect(0, 0, 500, 500));
  TBitmap bmp = checkerBitmap(7, 5);
  c.StretchBlt(Rect(50, 400, 64, 410), bmp, Rect(1, 1, 6, 4), cmSrcCopy);
  c.StretchBlt(Rect(70, 400, 77, 405), bmp, Rect(0, 0, 7, 5), cmSrcAnd);
  bmp.SetTransparent(true);
  bmp.SetTransparentColor(clRed);
  c.StretchDraw(Rect(90, 400, 104, 410), bmp);
  c.SetClipRect(nullptr);
  c.MoveTo(0, 450);
  c.LineTo(500, 450);
}

namespace {

TMetafile recordPage(int w = 600, int h = 500) {
  TMetafile mf;
  mf.SetSize(w, h);
  {
    TMetafileCanvas mc(mf);
    drawPage(mc);
  }
  return mf;
}

std::vector<std::string> play(const TMetafile& mf, const TRect& r) {
  LogCanvas log;
  log.Draw(r.Left, r.Top, mf);
  if (r.Width() != mf.Width() || r.Height() != mf.Height()) {
    log.log.clear();
    log.StretchDraw(r, mf);
  }
  return log.log;
}

int countType(const TMetafile& mf, uint32_t type) {
  EmfReader r = EmfReader::Parse(mf.Data());
  return int(std::count_if(r.Records().begin(), r.Records().end(), [&](const EmfRecord& e) { return e.type == type; }));
}

// A metafile of hand-written records, framed as 1000 x 1000 pixels.
TMetafile handMade(const std::function<void(EmfWriter&)>& records, TRect bounds = Rect(0, 0, 999, 999)) {
  EmfWriter w;
  records(w);
  TMetafile mf;
  mf.SetData(w.Finish(bounds, Rect(0, 0, 26458, 26458), 8));
  return mf;
}

std::string firstWith(const std::vector<std::string>& log, const std::string& prefix) {
  for (const std::string& s : log)
    if (s.rfind(prefix, 0) == 0) return s;
  return "";
}

}  // namespace

TEST(Metafile, RecordedPagePlaysBackExactlyAsDrawnDirectly) {
  LogCanvas direct;
  drawPage(direct);
  TMetafile mf = recordPage();
  std::vector<std::string> played = play(mf, Rect(0, 0, 600, 500));
  EXPECT_EQ(played, direct.log);
}

TEST(Metafile, HeaderTakesFrameFromSizeAndBoundsFromDrawing) {
  TMetafile mf = recordPage(794, 1123);
  EXPECT_EQ(mf.Width(), 794);
  EXPECT_EQ(mf.Height(), 1123);
  EmfHeader h = mf.Header();
  EXPECT_EQ(h.frame, Rect(0, 0, 794 * 2540 / 96, 1123 * 2540 / 96));
  EXPECT_EQ(h.FrameWidthPixels(), 794);
  EXPECT_EQ(h.devicePixels.cx * 254, h.deviceMillimeters.cx * 960);  // 96 per inch
  // Bounds: from the line at x = 0 .. 500 and the wide pen at (10, 10).
  EXPECT_EQ(h.bounds.Left, -1);  // half a pen left of x = 0
  EXPECT_LE(h.bounds.Top, 9);
  EXPECT_GE(h.bounds.Right, 500);
  EXPECT_EQ(h.declaredRecords, EmfReader::Parse(mf.Data()).Records().size());
  EXPECT_EQ(h.declaredBytes, mf.Data().size());

  // Without a size the frame follows what was drawn.
  TMetafile free;
  {
    TMetafileCanvas c(free);
    c.Rectangle(96, 96, 192, 288);
  }
  EXPECT_EQ(free.Header().bounds, Rect(96, 96, 191, 287));
  EXPECT_EQ(free.Width(), 96);
  EXPECT_EQ(free.Height(), 192);
}

TEST(Metafile, PensAndBrushesAreReusedNotRecreated) {
  TMetafile two;
  {
    TMetafileCanvas c(two);
    for (int i = 0; i < 200; ++i) {
      c.Pen().SetColor(i % 2 ? clRed : clBlue);
      c.MoveTo(0, i);
      c.LineTo(10, i);
    }
  }
  EXPECT_EQ(countType(two, EMR_CREATEPEN), 2);
  EXPECT_EQ(countType(two, EMR_SELECTOBJECT), 200);
  // Many distinct pens: unreferenced handles are deleted and their slots reused.
  TMetafile many;
  {
    TMetafileCanvas c(many);
    for (int i = 0; i < 300; ++i) {
      c.Pen().SetColor(RGB(uint8_t(i), 0, 0));
      c.LineTo(i, 0);
    }
  }
  EXPECT_EQ(countType(many, EMR_CREATEPEN), 300);
  EXPECT_LT(many.Header().handles, 64);
  EXPECT_GT(countType(many, EMR_DELETEOBJECT), 200);
}

TEST(Metafile, StretchDrawScalesTheFrameOntoTheRectangle) {
  TMetafile mf;
  mf.SetSize(200, 100);
  {
    TMetafileCanvas c(mf);
    c.Rectangle(10, 20, 110, 60);
  }
  auto log = play(mf, Rect(50, 50, 450, 250));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].substr(0, 25), "Rectangle 70,90,270,170 p");
}

// Each case: records that set up a mapping, then RECTANGLE(200, 400, 300, 500).
struct MappingCase {
  const char* name;
  std::function<void(EmfWriter&)> setup;
  const char* expected;
};

TEST(Metafile, PlayerMapsLogicalCoordinates) {
  const MappingCase cases[] = {
      {"text mode", [](EmfWriter&) {}, "Rectangle 200,400,300,500"},
      {"anisotropic halves",
       [](EmfWriter& w) {
         w.Simple(EMR_SETMAPMODE, {MM_ANISOTROPIC});
         w.Simple(EMR_SETWINDOWEXTEX, {1000, 1000});
         w.Simple(EMR_SETVIEWPORTEXTEX, {500, 500});
       },
       "Rectangle 100,200,150,250"},
      {"isotropic keeps the smaller scale",
       [](EmfWriter& w) {
         w.Simple(EMR_SETMAPMODE, {MM_ISOTROPIC});
         w.Simple(EMR_SETWINDOWEXTEX, {1000, 1000});
         w.Simple(EMR_SETVIEWPORTEXTEX, {500, 2000});
       },
       "Rectangle 100,200,150,250"},
      {"window and viewport origins",
       [](EmfWriter& w) {
         w.Simple(EMR_SETWINDOWORGEX, {100, 100});
         w.Simple(EMR_SETVIEWPORTORGEX, {5, 7});
       },
       "Rectangle 105,307,205,407"},
      {"extents ignored in text mode",
       [](EmfWriter& w) {
         w.Simple(EMR_SETWINDOWEXTEX, {1000, 1000});
         w.Simple(EMR_SETVIEWPORTEXTEX, {500, 500});
       },
       "Rectangle 200,400,300,500"},
      {"lometric flips y",
       [](EmfWriter& w) {
         w.Simple(EMR_SETMAPMODE, {MM_LOMETRIC});
         w.Simple(EMR_SETVIEWPORTORGEX, {0, 600});
       },
       "Rectangle 76,411,113,449"},
      {"world transform",
       [](EmfWriter& w) {
         w.Begin(EMR_SETWORLDTRANSFORM).f32(2).f32(0).f32(0).f32(0.5f).f32(10).f32(20);
         w.End();
       },
       "Rectangle 410,220,610,270"},
      {"modify world transform multiplies",
       [](EmfWriter& w) {
         w.Begin(EMR_SETWORLDTRANSFORM).f32(1).f32(0).f32(0).f32(1).f32(10).f32(0);
         w.End();
         w.Begin(EMR_MODIFYWORLDTRANSFORM).f32(2).f32(0).f32(0).f32(2).f32(0).f32(0).u32(MWT_LEFTMULTIPLY);
         w.End();
       },
       "Rectangle 410,800,610,1000"},
      {"restore brings the mapping back",
       [](EmfWriter& w) {
         w.Simple(EMR_SAVEDC, {});
         w.Simple(EMR_SETMAPMODE, {MM_ANISOTROPIC});
         w.Simple(EMR_SETWINDOWEXTEX, {1000, 1000});
         w.Simple(EMR_SETVIEWPORTEXTEX, {500, 500});
         w.Simple(EMR_RESTOREDC, {-1});
         w.Simple(EMR_RESTOREDC, {-1});  // nothing saved any more: ignored
       },
       "Rectangle 200,400,300,500"},
      {"scale viewport extent",
       [](EmfWriter& w) {
         w.Simple(EMR_SETMAPMODE, {MM_ANISOTROPIC});
         w.Simple(EMR_SETWINDOWEXTEX, {1000, 1000});
         w.Simple(EMR_SETVIEWPORTEXTEX, {1000, 1000});
         w.Simple(EMR_SCALEVIEWPORTEXTEX, {1, 2, 1, 4});
       },
       "Rectangle 100,100,150,125"},
  };
  for (const MappingCase& mc : cases) {
    TMetafile mf = handMade([&](EmfWriter& w) {
      mc.setup(w);
      w.Simple(EMR_RECTANGLE, {200, 400, 300, 500});
    });
    auto log = play(mf, Rect(0, 0, 1000, 1000));
    ASSERT_EQ(log.size(), 1u) << mc.name;
    EXPECT_EQ(log[0].substr(0, std::string(mc.expected).size()), mc.expected) << mc.name;
  }
}

TEST(Metafile, BoundsStandInForAFrameThatMissesTheDrawing) {
  // Drawn with the y axis upwards, entirely above the frame.
  TMetafile up = handMade([](EmfWriter& w) { w.Simple(EMR_RECTANGLE, {0, -500, 500, 0}); }, Rect(0, -500, 499, -1));
  auto log = play(up, Rect(0, 0, 1000, 1000));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].substr(0, 24), "Rectangle 0,0,1000,1000 ");
  // An oversized picture that covers the whole frame keeps the frame's mapping.
  TMetafile big = handMade(
      [](EmfWriter& w) {
        w.Simple(EMR_RECTANGLE, {-3000, -3000, 1000, 1000});
      },
      Rect(-3000, -3000, 999, 999));
  log = play(big, Rect(0, 0, 1000, 1000));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].substr(0, 31), "Rectangle -3000,-3000,1000,1000");
}

TEST(Metafile, StockObjectsAndObjectTable) {
  TMetafile mf = handMade([](EmfWriter& w) {
    w.Simple(EMR_SELECTOBJECT, {int32_t(ENHMETA_STOCK_OBJECT | NULL_PEN)});
    w.Simple(EMR_SELECTOBJECT, {int32_t(ENHMETA_STOCK_OBJECT | BLACK_BRUSH)});
    w.Simple(EMR_RECTANGLE, {0, 0, 10, 10});
    TPen red;
    red.SetColor(clRed);
    w.CreatePen(3, red);
    w.Simple(EMR_SELECTOBJECT, {3});
    w.Simple(EMR_DELETEOBJECT, {3});  // deleting keeps the selected pen in use
    w.Simple(EMR_SELECTOBJECT, {int32_t(ENHMETA_STOCK_OBJECT | DEFAULT_PALETTE)});  // no change
    w.Simple(EMR_SELECTOBJECT, {77});                                               // unknown: no change
    w.Simple(EMR_SELECTOBJECT, {int32_t(ENHMETA_STOCK_OBJECT | NULL_BRUSH)});
    w.Simple(EMR_RECTANGLE, {0, 0, 10, 10});
  });
  auto log = play(mf, Rect(0, 0, 1000, 1000));
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "Rectangle 0,0,10,10 pen(0,1,5) brush(0,0)");
  EXPECT_EQ(log[1], "Rectangle 0,0,10,10 pen(255,1,0) brush(16777215,1)");
}

TEST(Metafile, TextRecordsWideAnsiAndCurrentPosition) {
  TMetafile mf = handMade([](EmfWriter& w) {
    // EMF+ data in a comment comes first in dual files; it is skipped.
    w.Begin(EMR_GDICOMMENT).u32(8).u32(0x2B464D45).u32(0x12345678);
    w.End();
    w.ExtTextOutW(10, 20, 0, nullptr, u"W\u00e9de", {});
    ByteWriter a = w.Begin(EMR_EXTTEXTOUTA);
    a.rect(Rect(0, 0, -1, -1))
        .u32(1)
        .f32(0)
        .f32(0)
        .i32(30)
        .i32(40)
        .u32(3)
        .u32(76)
        .u32(0)
        .rect(Rect(0, 0, -1, -1))
        .u32(0);
    a.bytes("abc", 3).padTo4();
    w.End();
    w.Simple(EMR_SETTEXTALIGN, {int32_t(TA_UPDATECP)});
    w.Simple(EMR_MOVETOEX, {100, 100});
    w.ExtTextOutW(0, 0, 0, nullptr, u"ab", {7, 8});
    w.ExtTextOutW(0, 0, 0, nullptr, u"c", {5});
    // A string that claims more characters than the record holds is skipped.
    ByteWriter bad = w.Begin(EMR_EXTTEXTOUTW);
    bad.rect(Rect(0, 0, -1, -1))
        .u32(1)
        .f32(0)
        .f32(0)
        .i32(0)
        .i32(0)
        .u32(5000)
        .u32(76)
        .u32(0)
        .rect(Rect(0, 0, -1, -1))
        .u32(0);
    w.End();
  });
  auto log = play(mf, Rect(0, 0, 1000, 1000));
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].substr(0, 17),
            "Text 10,20 'W\xe9"
            "de'");
  EXPECT_EQ(log[1].substr(0, 16), "Text 30,40 'abc'");
  EXPECT_EQ(log[2].substr(0, 16), "Text 100,100 'ab");
  EXPECT_EQ(log[3].substr(0, 16), "Text 115,100 'c'");
}

// The escapement turns away from the logical y axis: a mapping that runs that axis up the
// page (MM_LOMETRIC, or a negative window extent) turns the text the other way on the page.
TEST(Metafile, EscapementTurnsWithTheDirectionOfTheYAxis) {
  struct Case {
    const char* name;
    int mapMode, windowY, escapement, orientation;
  } cases[] = {{"text mode", MM_TEXT, 0, 900, 900},
               {"y down", MM_ANISOTROPIC, 1000, 900, 900},
               {"y up", MM_ANISOTROPIC, -1000, 2700, 900},
               {"y up, 90 degrees", MM_ANISOTROPIC, -1000, 900, 2700},
               {"lometric", MM_LOMETRIC, 0, 2700, 900}};
  for (const Case& c : cases) {
    TMetafile mf = handMade([&](EmfWriter& w) {
      w.Simple(EMR_SETMAPMODE, {c.mapMode});
      if (c.windowY != 0) {
        w.Simple(EMR_SETWINDOWEXTEX, {1000, c.windowY});
        w.Simple(EMR_SETVIEWPORTEXTEX, {1000, 1000});
      }
      TFont f;
      f.SetHeight(-20);
      w.CreateFont(1, f, c.escapement);
      w.Simple(EMR_SELECTOBJECT, {1});
      w.ExtTextOutW(100, c.windowY < 0 || c.mapMode == MM_LOMETRIC ? -100 : 100, 0, nullptr, u"Axis", {});
    });
    auto log = play(mf, Rect(0, 0, 1000, 1000));
    ASSERT_EQ(log.size(), 1u) << c.name;
    EXPECT_NE(log[0].find("," + std::to_string(c.orientation) + ") align"), std::string::npos)
        << c.name << ": " << log[0];
  }
}

TEST(Metafile, BitmapRecordsDecodeEveryDibKind) {
  // 8-bit palette, 1-bit, 4-bit RLE and 16-bit DIBs, decoded to the same 2 x 2 picture.
  auto info = [](int bpp, uint32_t compression, std::vector<uint32_t> palette) {
    std::vector<uint8_t> v;
    ByteWriter(v)
        .u32(40)
        .i32(2)
        .i32(2)
        .u16(1)
        .u16(uint16_t(bpp))
        .u32(compression)
        .u32(0)
        .i32(0)
        .i32(0)
        .u32(uint32_t(palette.size()))
        .u32(0);
    for (uint32_t c : palette) ByteWriter(v).u32(c);
    return v;
  };
  // rows bottom-up: bottom row = blue, red; top row = white, black
  std::vector<uint32_t> pal = {0x0000FF, 0xFF0000, 0xFFFFFF, 0x000000};
  auto i8 = info(8, 0, pal);
  std::vector<uint8_t> b8 = {0, 1, 0, 0, 2, 3, 0, 0};
  auto i4 = info(4, 2, pal);
  std::vector<uint8_t> rle4 = {2, 0x01, 0, 0, 2, 0x23, 0, 1};
  auto i16 = info(16, 0, {});
  std::vector<uint8_t> b16 = {0x1F, 0, 0, 0x7C, 0xFF, 0x7F, 0, 0};
  for (auto [inf, bits] : {std::pair{i8, b8}, std::pair{i4, rle4}, std::pair{i16, b16}}) {
    auto bmp = DecodeDib(ByteView(inf.data(), inf.size()), ByteView(bits.data(), bits.size()));
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->Pixel(0, 1), clBlue);
    EXPECT_EQ(bmp->Pixel(1, 1), clRed);
    EXPECT_EQ(bmp->Pixel(0, 0), clWhite);
    EXPECT_EQ(bmp->Pixel(1, 0), clBlack);
  }
  // Short bits leave rows white instead of reading past the record; absurd sizes are refused.
  auto part = DecodeDib(ByteView(i8.data(), i8.size()), ByteView(b8.data(), 4));
  ASSERT_TRUE(part);
  EXPECT_EQ(part->Pixel(0, 0), clWhite);
  std::vector<uint8_t> huge;
  ByteWriter(huge).u32(40).i32(100000).i32(100000).u16(1).u16(24).u32(0).zeros(20);
  EXPECT_FALSE(DecodeDib(ByteView(huge.data(), huge.size()), ByteView()));
}

TEST(Metafile, SourcelessBlitsFillWithTheBrush) {
  TMetafile mf;
  mf.SetSize(100, 100);
  {
    TMetafileCanvas c(mf);
    c.Brush().SetColor(clRed);
    c.FillRect(Rect(1, 2, 30, 40));
    c.FrameRect(Rect(0, 0, 10, 10));
  }
  EXPECT_EQ(countType(mf, EMR_BITBLT), 5);
  auto log = play(mf, Rect(0, 0, 100, 100));
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0], "FillRect 1,2,30,40 brush(255,0)");
  EXPECT_EQ(log[2], "FillRect 0,9,10,10 brush(255,0)");
}

TEST(Metafile, DamagedRecordsNeverReadOutOfBounds) {
  TMetafile mf = recordPage();
  const std::vector<uint8_t>& good = mf.Data();
  // Every truncation either parses a prefix or is refused with EInvalidGraphic.
  for (size_t n = 0; n < good.size(); n += (n < 200 ? 1 : 37)) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + n);
    try {
      EmfReader r = EmfReader::Parse(cut);
      EXPECT_FALSE(r.Complete());
      LogCanvas c;
      PlayEmf(r, c, Rect(0, 0, 600, 500));
    } catch (const EInvalidGraphic&) {
      EXPECT_LT(n, 108u);
    }
  }
  // Random damage: sizes, counts and offsets inside records lie.
  std::mt19937 rng(5);
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> bad = good;
    for (int k = 0; k < 8; ++k) bad[108 + rng() % (bad.size() - 108)] = static_cast<uint8_t>(rng());
    EmfReader r = EmfReader::Parse(bad);
    LogCanvas c;
    PlayEmf(r, c, Rect(0, 0, 600, 500));
  }
  // A record size that is not a multiple of 4 or runs past the end stops the reading.
  std::vector<uint8_t> odd = good;
  ByteWriter(odd).patchU32(108 + 4, 13);
  EXPECT_EQ(EmfReader::Parse(odd).Records().size(), 1u);
  // Blits whose origin plus size leave the integer range.
  TMetafile wide = handMade([](EmfWriter& w) {
    w.Begin(EMR_BITBLT).rect(Rect(0, 0, 1, 1)).i32(2147483000).i32(5).i32(2147483000).i32(10).u32(cmPatCopy).zeros(56);
    w.End();
    TBitmap b(2, 2);
    w.StretchDIBits(Rect(0, 0, 2, 2), b, Rect(0, 0, 2, 2), cmSrcCopy);
  });
  std::vector<uint8_t> huge = wide.Data();
  EmfReader hr = EmfReader::Parse(huge);
  size_t at = hr.Records()[2].offset;
  ByteWriter(huge).patchU32(at + 24, 0x7FFFFFF0);  // xDest
  ByteWriter(huge).patchU32(at + 40, 0x7FFFFFF0);  // cxSrc
  ByteWriter(huge).patchU32(at + 72, 0x7FFFFFF0);  // cxDest
  LogCanvas hc;
  PlayEmf(EmfReader::Parse(huge), hc, Rect(0, 0, 1000, 1000));
  // Both land far outside: the fill is empty and the bitmap is not drawn.
  ASSERT_EQ(hc.log.size(), 1u);
  EXPECT_EQ(hc.log[0].substr(0, 34), "FillRect 536870912,5,536870912,15 ");
  std::vector<uint8_t> longer = good;
  ByteWriter(longer).patchU32(108 + 4, 0x7FFFFFF0);
  EXPECT_EQ(EmfReader::Parse(longer).Records().size(), 1u);
}

TEST(Metafile, ExtremeCoordinatesStayInRange) {
  TMetafile mf;
  {
    TMetafileCanvas c(mf);
    c.Rectangle(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    c.Pen().SetWidth(INT32_MAX);
    c.LineTo(INT32_MAX, INT32_MIN);
  }
  EXPECT_EQ(mf.Header().bounds.Left, INT32_MIN);
  EXPECT_GT(mf.Width(), 0);
  TMetafile copy;
  copy.SetSize(100, 100);
  {
    TMetafileCanvas c(copy);
    c.StretchDraw(Rect(0, 0, 100, 100), mf);
  }
  LogCanvas log;
  log.StretchDraw(Rect(0, 0, 100, 100), copy);
  EXPECT_EQ(log.log.size(), 2u);
}

TEST(Metafile, HeaderCountsThatLieAreTolerated) {
  TMetafile mf = recordPage();
  std::vector<uint8_t> bytes = mf.Data();
  ByteWriter(bytes).patchU32(48, 12);      // nBytes
  ByteWriter(bytes).patchU32(52, 2);       // nRecords
  ByteWriter(bytes).patchU32(56, 0xFFFF);  // nHandles
  TMetafile lying;
  lying.SetData(bytes);
  EXPECT_EQ(play(lying, Rect(0, 0, 600, 500)), play(mf, Rect(0, 0, 600, 500)));
}

TEST(Metafile, NotAMetafileIsRefusedNamingTheFile) {
  std::string path = std::string(VISTRANE_BINARY_DIR) + "/not-a-metafile.emf";
  TMemoryStream m;
  m.WriteString("This is plain text, not a picture.");
  m.SaveToFile(path);
  TMetafile mf;
  try {
    mf.LoadFromFile(path);
    FAIL() << "loaded text as a metafile";
  } catch (const EInvalidGraphic& e) {
    EXPECT_NE(e.Message().find(path), std::string::npos);
    EXPECT_NE(e.Message().find("not a metafile"), std::string::npos);
  }
  EXPECT_THROW(mf.SetData({1, 0, 0, 0, 8, 0, 0, 0}), EInvalidGraphic);
  TMemoryStream empty;
  EXPECT_THROW(mf.LoadFromStream(empty), EInvalidGraphic);
}

TEST(Metafile, SaveLoadAndCopyKeepTheBytes) {
  TMetafile mf = recordPage();
  TMemoryStream m;
  mf.SaveToStream(m);
  EXPECT_EQ(m.Bytes(), mf.Data());
  m.SetPosition(0);
  TMetafile back;
  back.LoadFromStream(m);
  EXPECT_TRUE(back.Enhanced());
  EXPECT_EQ(back.Data(), mf.Data());
  EXPECT_EQ(back.Width(), 600);
  TMetafile copy(back);
  auto clone = back.Clone();
  EXPECT_EQ(copy.Data(), mf.Data());
  EXPECT_EQ(clone->Width(), 600);
}

TEST(Metafile, MetafileDrawnOntoARecordingCanvasIsRecordedAgain) {
  TMetafile inner = recordPage();
  TMetafile outer;
  outer.SetSize(1200, 1000);
  {
    TMetafileCanvas c(outer);
    c.StretchDraw(Rect(0, 0, 1200, 1000), inner);
  }
  auto log = play(outer, Rect(0, 0, 1200, 1000));
  LogCanvas direct;
  direct.StretchDraw(Rect(0, 0, 1200, 1000), inner);
  EXPECT_EQ(log, direct.log);
  EXPECT_EQ(firstWith(log, "Rectangle").substr(0, 27), "Rectangle 40,100,240,180 pe");
}

// Record layouts: fields at the offsets the format gives them, extents summed without
// overflow.
TEST(MetafileLayouts, FieldsAndClampedExtents) {
  std::vector<uint8_t> rec;
  ByteWriter w(rec);
  w.u32(EMR_STRETCHBLT).u32(108).rect(TRect{1, 2, 3, 4}).i32(2147483000).i32(-2147483000).i32(1000).i32(-1000);
  w.u32(0x00CC0020).i32(5).i32(6).zeros(24).u32(0xABCDEF).u32(1).u32(108).u32(40).u32(148).u32(16).i32(7).i32(8);
  EmrStretchBlt r(ByteView(rec.data(), rec.size()));
  EXPECT_EQ(r.rclBounds(), (TRect{1, 2, 3, 4}));
  EXPECT_EQ(r.dwRop(), 0x00CC0020u);
  EXPECT_EQ(r.xSrc(), 5);
  EXPECT_EQ(r.crBkColorSrc(), 0xABCDEFu);
  EXPECT_EQ(r.iUsageSrc(), 1u);
  EXPECT_EQ(r.cbBitsSrc(), 16u);
  EXPECT_EQ(r.cxSrc(), 7);
  EXPECT_EQ(r.DestRect(), (TRect{2147483000, -2147483000, INT32_MAX, INT32_MIN}));
  EXPECT_EQ(r.SrcRect(), (TRect{5, 6, 12, 14}));
  // A record too short for its fixed fields reads zeros beyond its end.
  EmrStretchBlt shortRec(ByteView(rec.data(), 40));
  EXPECT_FALSE(shortRec.Holds(EmrStretchBlt::kMinSize));
  EXPECT_EQ(shortRec.cxSrc(), 0);
  EXPECT_EQ(shortRec.DestRect(), (TRect{2147483000, -2147483000, INT32_MAX, INT32_MIN}));
}

// A file whose drawing is only in EMF+ records (its EMF+ header is not marked dual, or its
// EMF records draw nothing): the player draws them; a dual file's EMF+ records are left to
// its EMF records.
TEST(Metafile, EmfPlusOnlyDrawingIsPlayed) {
  auto plusFile = [](bool dual) {
    std::vector<uint8_t> plus;
    ByteWriter w(plus);
    w.u32(0x2B464D45);
    w.u16(0x4001).u16(dual ? 1 : 0).u32(28).u32(16).u32(0xDBC01002).u32(0).u32(96).u32(96);  // header
    w.u16(0x4008).u16(0x0100 | 3).u32(24).u32(12).u32(0xDBC01002).u32(0).u32(0xFF0000FF);    // brush 3: blue
    // pen 4: red, 2 pixels, unit pixel
    w.u16(0x4008).u16(0x0200 | 4).u32(44).u32(32).u32(0xDBC01002).u32(0).u32(0).u32(2).f32(2);
    w.u32(0xDBC01002).u32(0).u32(0xFFFF0000);
    w.u16(0x400A).u16(0x4000).u32(28).u32(16).u32(3).u32(1).i16(10).i16(20).i16(30).i16(40);  // fill rect
    w.u16(0x400D).u16(0x0004).u32(32).u32(20).u32(2).f32(0).f32(0).f32(50).f32(60);           // draw line
    w.u16(0x4002).u16(0).u32(12).u32(0);                                                      // end of file
    EmfWriter e;
    ByteWriter c = e.Begin(EMR_GDICOMMENT);
    c.u32(uint32_t(plus.size())).bytes(plus.data(), plus.size());
    e.End();
    if (dual) e.Simple(EMR_RECTANGLE, {1, 2, 3, 4});
    return e.Finish(TRect{0, 0, 99, 99}, TRect{0, 0, 2646, 2646}, 1);
  };
  TMetafile only, dual;
  only.SetData(plusFile(false));
  dual.SetData(plusFile(true));
  LogCanvas a, b;
  a.StretchDraw(Rect(0, 0, 100, 100), only);
  b.StretchDraw(Rect(0, 0, 100, 100), dual);
  ASSERT_EQ(a.log.size(), 2u);
  EXPECT_EQ(a.log[0].substr(0, 36), "Polygon 10,20 40,20 40,60 10,60 pen(");
  EXPECT_NE(a.log[0].find("brush(16711680,0)"), std::string::npos) << a.log[0];
  EXPECT_EQ(a.log[1].substr(0, 38), "Polyline 0,0 50,60 pen(255,2,0)");
  ASSERT_EQ(b.log.size(), 1u);  // dual, and its EMF part draws: EMF+ left to it
  EXPECT_EQ(b.log[0].substr(0, 17), "Rectangle 1,2,3,4");
  // Marked dual but drawing nothing in EMF: still EMF+ alone.
  std::vector<uint8_t> marked = plusFile(false);
  marked[108 + 12 + 6] = 1;  // the EMF+ header's flags: dual
  EXPECT_TRUE(DrawsInEmfPlusOnly(EmfReader::Parse(marked)));
}

// Text in other scripts keeps its characters: the font takes a character set whose code page
// holds them, bytes read back in the font's code page, Symbol codes become the letters they
// show, and a face lacking the characters gives way to one that has them.
TEST(MetafileText, CharacterSetsSymbolCodesAndFallbackFaces) {
  struct Case {
    std::u16string text;
    TFontCharset charsetIn, charsetOut;
    std::string bytes;
  } cases[] = {
      {u"abc", DEFAULT_CHARSET, DEFAULT_CHARSET, "abc"},
      {u"\u05E9\u05DC\u05D5\u05DD", DEFAULT_CHARSET, HEBREW_CHARSET, "\xF9\xEC\xE5\xED"},
      {u"\u0627\u0644", DEFAULT_CHARSET, ARABIC_CHARSET, "\xC7\xE1"},
      {u"\u0E01", DEFAULT_CHARSET, THAI_CHARSET, "\xA1"},
      {u"\u65E5\u672C\u3067", DEFAULT_CHARSET, SHIFTJIS_CHARSET, "\x93\xFA\x96\x7B\x82\xC5"},
      {u"\u0394x", GREEK_CHARSET, GREEK_CHARSET, "\xC4x"},
      {u"\uF044\u0041", SYMBOL_CHARSET, SYMBOL_CHARSET, "DA"},
  };
  for (const Case& c : cases) {
    TFont f;
    f.SetCharset(c.charsetIn);
    EXPECT_EQ(EncodeFontText(c.text, f), c.bytes);
    EXPECT_EQ(f.Charset(), c.charsetOut);
    if (c.charsetIn != SYMBOL_CHARSET) EXPECT_EQ(DecodeFontText(c.bytes, f), c.text);
  }
  TFont sym;
  sym.SetName("Symbol");
  sym.SetCharset(SYMBOL_CHARSET);
  std::u16string formula = DecodeFontText("Dr", sym);
  EXPECT_EQ(formula, u"\uF044\uF072");
  ASSERT_TRUE(SymbolTextToUnicode(formula, sym));
  EXPECT_EQ(formula, u"\u0394\u03C1");
  EXPECT_EQ(sym.Name(), "Liberation Serif");
  TFont wing;
  wing.SetName("Wingdings");
  wing.SetCharset(SYMBOL_CHARSET);
  std::u16string ballot = u"\uF0FE\uF0FD\uF0A8 \uF081";
  ASSERT_TRUE(SymbolTextToUnicode(ballot, wing));
  EXPECT_EQ(ballot, u"\u2611\u2612\u25FB \u2460");
  EXPECT_EQ(wing.Charset(), DEFAULT_CHARSET);
  std::u16string pictures = u"\uF0FE\uF024";  // spectacles: no character of the first plane
  wing.SetName("Wingdings");
  wing.SetCharset(SYMBOL_CHARSET);
  EXPECT_FALSE(SymbolTextToUnicode(pictures, wing));
  EXPECT_EQ(pictures, u"\uF0FE\uF024");
  TFont wing2;
  wing2.SetName("Wingdings 2");
  wing2.SetCharset(SYMBOL_CHARSET);
  std::u16string codes = u"\uF041";
  EXPECT_FALSE(SymbolTextToUnicode(codes, wing2));

  TFont latin;
  latin.SetName("Liberation Sans");
  EXPECT_EQ(FallbackFaceFor(latin, u"plain"), "");
  std::string face = FallbackFaceFor(latin, u"\u65E5\u672C");
  if (face.empty()) GTEST_SKIP() << "no installed face covers CJK (scripts/install-deps.sh installs one)";
  TFont cjk;
  cjk.SetName(face);
  EXPECT_NE(GetGlyphIndex(cjk, 0x65E5), 0u) << face;
}

// A long text is encoded through a table filled once per code page; each character must come
// out as iconv gives it alone. Two fresh threads walk the same characters in opposite orders,
// so every character goes through iconv in one of them and through the table in the other.
TEST(Metafile, EncodingTableAgreesWithIconv) {
  const TFontCharset charsets[] = {ANSI_CHARSET, RUSSIAN_CHARSET, SHIFTJIS_CHARSET, VIETNAMESE_CHARSET};
  for (TFontCharset charset : charsets) {
    SCOPED_TRACE(static_cast<int>(charset));
    auto encodeEach = [charset](bool reverse) {
      std::vector<std::string> out(0x800);
      std::thread([&] {
        for (int k = 0; k < 0x800; ++k) {
          const int i = reverse ? 0x7FF - k : k;
          TFont f;
          f.SetCharset(charset);
          out[static_cast<size_t>(i)] = EncodeFontText(std::u16string(1, static_cast<char16_t>(0x80 + i * 7)), f);
        }
      }).join();
      return out;
    };
    EXPECT_EQ(encodeEach(false), encodeEach(true));
  }
}

// Alpha of 32-bit DIBs: the top byte of BI_RGB, of bit fields whose colour masks leave it
// free, or the alpha mask; none when the colour masks take the top byte.
TEST(Metafile, DibAlphaOfEveryThirtyTwoBitLayout) {
  using vcl::emf::ByteView;
  struct Case {
    uint32_t compression;
    std::vector<uint32_t> masks;
    uint32_t pixel;
    int expected;
  };
  const Case cases[] = {
      {0, {}, 0x80112233, 0x80},
      {3, {0xFF0000, 0xFF00, 0xFF}, 0x40112233, 0x40},
      {6, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0xC0112233, 0xC0},
      {3, {0xFF000000, 0xFF0000, 0xFF00}, 0x11223344, -1},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> info(40, 0);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(&info[at], &v, 4); };
    put(0, 40), put(4, 1), put(8, 1), put(16, c.compression);
    info[12] = 1, info[14] = 32;
    for (uint32_t m : c.masks) info.resize(info.size() + 4), put(info.size() - 4, m);
    std::vector<uint8_t> bits(4);
    std::memcpy(bits.data(), &c.pixel, 4);
    std::vector<uint8_t> alpha =
        vcl::DecodeDibAlpha(ByteView(info.data(), info.size()), ByteView(bits.data(), bits.size()));
    if (c.expected < 0) {
      EXPECT_TRUE(alpha.empty()) << c.compression;
    } else {
      ASSERT_EQ(alpha.size(), 1u) << c.compression;
      EXPECT_EQ(alpha[0], c.expected) << c.compression;
    }
  }
}
