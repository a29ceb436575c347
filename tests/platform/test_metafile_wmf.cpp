// Windows metafiles (both directions), real readers of what we write, and the sample corpus.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/EmfReader.h"
#include "platform/Metafile.h"
#include "platform/Wmf.h"
#include "platform/metafile_log_canvas.h"
#include "support/PictureSimilarity.h"

using namespace vcl;
using namespace vcl::emf;
using vcltest::LogCanvas;
namespace fs = std::filesystem;

namespace {

// A small placeable WMF: 1440 units per inch, 2 x 1 inches; a pen, a brush, a font,
// a rectangle and a text.
// ownViewport: the file also sets a viewport of the window's size in its own units, as
// some writers do; it must play the same.
std::vector<uint8_t> placeableWmf(bool ownViewport = false) {
  std::vector<uint8_t> body;
  ByteWriter w(body);
  auto rec = [&](uint16_t fn, std::initializer_list<int> params) {
    w.u32(uint32_t(3 + params.size())).u16(fn);
    for (int p : params) w.i16(int16_t(p));
  };
  rec(META_SETMAPMODE, {MM_ANISOTROPIC});
  rec(META_SETWINDOWORG, {0, 0});
  rec(META_SETWINDOWEXT, {1440, 2880});
  if (ownViewport) {
    rec(META_SETVIEWPORTORG, {0, 0});
    rec(META_SETVIEWPORTEXT, {1440, 2880});
  }
  w.u32(3 + 5).u16(META_CREATEPENINDIRECT).u16(0).i16(30).i16(0).u32(0x0000FF);  // slot 0
  w.u32(3 + 4).u16(META_CREATEBRUSHINDIRECT).u16(0).u32(0x00FF00).u16(0);        // slot 1
  rec(META_SELECTOBJECT, {0});
  rec(META_SELECTOBJECT, {1});
  rec(META_RECTANGLE, {720, 1440, 144, 144});  // bottom, right, top, left
  std::string face = "Liberation Sans";
  face.resize(32, '\0');
  w.u32(uint32_t(3 + 9 + 16)).u16(META_CREATEFONTINDIRECT).i16(-240).i16(0).i16(0).i16(0).i16(700);
  w.u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).bytes(face.data(), 32);  // slot 2
  rec(META_SELECTOBJECT, {2});
  rec(META_DELETEOBJECT, {0});
  w.u32(3 + 1 + 3 + 2).u16(META_TEXTOUT).i16(5).bytes("Hello", 5).u8(0).i16(1000).i16(200);  // count, text, y, x
  rec(META_EOF, {});

  std::vector<uint8_t> out;
  ByteWriter o(out);
  o.u32(WMF_PLACEABLE_KEY).u16(0).i16(0).i16(0).i16(2880).i16(1440).u16(1440).u32(0);
  uint16_t sum = 0;
  for (size_t i = 0; i < 20; i += 2) sum ^= uint16_t(out[i] | out[i + 1] << 8);
  o.u16(sum).u16(1).u16(9).u16(0x0300).u32(uint32_t((18 + body.size()) / 2)).u16(3).u32(40).u16(0);
  o.bytes(body.data(), body.size());
  return out;
}

TMetafile load(const std::vector<uint8_t>& bytes) {
  TMemoryStream m;
  m.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  m.SetPosition(0);
  TMetafile mf;
  mf.LoadFromStream(m);
  return mf;
}

std::vector<std::string> play(const TMetafile& mf) {
  LogCanvas c;
  c.StretchDraw(Rect(0, 0, mf.Width(), mf.Height()), mf);
  return c.log;
}

bool have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void drawSample(TCanvas& c) {
  c.Pen().SetColor(clRed);
  c.Brush().SetColor(clYellow);
  c.Rectangle(10, 10, 110, 60);
  c.Ellipse(120, 10, 220, 60);
  c.MoveTo(10, 80);
  c.LineTo(220, 80);
  TPoint pts[] = {{10, 100}, {60, 150}, {110, 100}};
  c.Polygon(pts, 3);
  c.Font().SetName("Liberation Sans");
  c.Font().SetHeight(-20);
  c.Font().SetColor(clBlack);
  c.TextOut(20, 170, "Quarterly totals");
}

}  // namespace

TEST(Wmf, PlaceableFileConvertsToAnEquivalentEmf) {
  TMetafile mf = load(placeableWmf());
  EXPECT_FALSE(mf.Enhanced());
  EXPECT_EQ(mf.Width(), 192);  // 2 inches at 96 per inch
  EXPECT_EQ(mf.Height(), 96);
  auto log = play(mf);
  ASSERT_EQ(log.size(), 2u);
  // 1440 units per inch onto 96 pixels per inch: a factor of 15.
  EXPECT_EQ(log[0], "Rectangle 10,10,96,48 pen(255,2,0) brush(65280,0)");
  EXPECT_EQ(log[1].substr(0, 47), "Text 13,67 'Hello' font(Liberation Sans,-16,0,1");
  // The file's own viewport is in its own units: the same picture.
  EXPECT_EQ(play(load(placeableWmf(true))), log);
}

TEST(Wmf, DamagedWmfIsRefusedNamingTheDamage) {
  std::vector<uint8_t> good = placeableWmf();
  EXPECT_NO_THROW(load(good));
  // Every cut short of the end record: refused, never a partial picture.
  for (size_t n = 0; n + 6 <= good.size(); ++n) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + n);
    EXPECT_THROW(load(cut), EInvalidGraphic) << "cut at " << n;
  }
  struct Case {
    const char* name;
    uint32_t words;
    const char* says;
  } cases[] = {
      {"zero-length record", 0, "is damaged (size 0 words is too small)"},
      {"record of 2^31 words", 0x80000000u, "runs past the end of the data"},
      {"record one word too long", 0, "runs past the end of the data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = good;
    // The rectangle record (the 8th) gets the size; the others keep theirs.
    size_t at = 22 + 18;
    for (int i = 0; i < 7; ++i) at += size_t(ByteView(bad.data(), bad.size()).u32(at)) * 2;
    uint32_t words = c.words ? c.words : 0;
    if (std::string(c.name) == "record one word too long") words = uint32_t((bad.size() - at) / 2 + 1);
    ByteWriter(bad).patchU32(at, words);
    try {
      load(bad);
      ADD_FAILURE() << "loaded";
    } catch (const EInvalidGraphic& e) {
      EXPECT_NE(e.Message().find("WMF record at byte " + std::to_string(at)), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find(c.says), std::string::npos) << e.Message();
    }
  }
  // A header of one unit per inch makes a picture far larger than any integer in 0.01 mm.
  std::vector<uint8_t> giant = good;
  ByteWriter(giant).patchU32(10, 0x7FFF7FFF);  // right, bottom = 32767
  giant[14] = 1;
  giant[15] = 0;
  TMetafile g = load(giant);
  EXPECT_EQ(g.Width(), 32767 * 96);
  EXPECT_GT(g.MMWidth(), 0);
  std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
  EXPECT_FALSE(LooksLikeWmf(text.data(), text.size()));
  EXPECT_THROW(WmfToEmf(text.data(), text.size()), EInvalidGraphic);
}

TEST(Wmf, EmfSavedAsPlaceableWmfReadsBackWithTheSameDrawing) {
  TMetafile mf;
  mf.SetSize(240, 200);
  {
    TMetafileCanvas c(mf);
    drawSample(c);
  }
  mf.SetEnhanced(false);
  TMemoryStream m;
  mf.SaveToStream(m);
  ByteView v(m.Memory(), size_t(m.Size()));
  EXPECT_EQ(v.u32(0), WMF_PLACEABLE_KEY);
  EXPECT_EQ(v.u16(10), 240);
  EXPECT_EQ(v.u16(14), 96);
  TMetafile back = load(m.Bytes());
  EXPECT_EQ(back.Width(), 240);
  EXPECT_EQ(back.Height(), 200);
  EXPECT_EQ(play(back), play(mf));
}

TEST(RealReaders, Emf2SvgReadsOurEmf) {
  if (!have("emf2svg-conv")) GTEST_SKIP() << "emf2svg-conv is not installed (Debian package emf2svg)";
  TMetafile mf;
  mf.SetSize(240, 200);
  {
    TMetafileCanvas c(mf);
    drawSample(c);
  }
  std::string dir = std::string(VISTRANE_BINARY_DIR) + "/metafile-readers";
  fs::create_directories(dir);
  mf.SaveToFile(dir + "/sample.emf");
  std::string cmd = "emf2svg-conv -i " + dir + "/sample.emf -o " + dir + "/sample.svg";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string svg = readText(dir + "/sample.svg");
  EXPECT_NE(svg.find("Quarterly totals"), std::string::npos);
  EXPECT_NE(svg.find("<ellipse"), std::string::npos);
  EXPECT_NE(svg.find("<rect"), std::string::npos);
  EXPECT_NE(svg.find("Z\" stroke=\"#FF0000\""), std::string::npos);                // the closed polygon
  EXPECT_NE(svg.find("M 10.0000,80.0000 L 220.0000,80.0000"), std::string::npos);  // the line
  EXPECT_NE(svg.find("Liberation Sans"), std::string::npos);
}

TEST(RealReaders, Wmf2SvgReadsOurWmf) {
  if (!have("wmf2svg")) GTEST_SKIP() << "wmf2svg is not installed (Debian package libwmf-bin)";
  TMetafile mf;
  mf.SetSize(240, 200);
  {
    TMetafileCanvas c(mf);
    drawSample(c);
  }
  mf.SetEnhanced(false);
  std::string dir = std::string(VISTRANE_BINARY_DIR) + "/metafile-readers";
  fs::create_directories(dir);
  mf.SaveToFile(dir + "/sample.wmf");
  std::string cmd = "wmf2svg -o " + dir + "/sample-wmf.svg " + dir + "/sample.wmf";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string svg = readText(dir + "/sample-wmf.svg");
  EXPECT_NE(svg.find("Quarterly totals"), std::string::npos);
  EXPECT_NE(svg.find("<ellipse"), std::string::npos);
  EXPECT_NE(svg.find("<rect"), std::string::npos);
  EXPECT_NE(svg.find("<polygon"), std::string::npos);
  EXPECT_NE(svg.find("<line"), std::string::npos);
}

// Every sample metafile loads and plays, onto the logging canvas and into a bitmap; the
// damaged samples load or are refused with EInvalidGraphic, and never crash.
TEST(MetafileCorpus, EverySampleLoadsAndPlays) {
  std::string root = VISTRANE_SHARED_DIR "/corpus";
  if (!fs::exists(root + "/emf")) GTEST_SKIP() << "no sample corpus at " << root;
  int played = 0, drew = 0;
  for (const char* sub : {"emf", "wmf", "malformed"}) {
    for (const auto& e : fs::directory_iterator(root + "/" + sub)) {
      std::string path = e.path().string();
      SCOPED_TRACE(path);
      TMetafile mf;
      try {
        mf.LoadFromFile(path);
      } catch (const EInvalidGraphic& ex) {
        EXPECT_EQ(std::string(sub), "malformed") << ex.Message();
        EXPECT_NE(ex.Message().find(path), std::string::npos);
        continue;
      }
      EXPECT_GT(mf.Width(), 0);
      EXPECT_GT(mf.Height(), 0);
      LogCanvas log;
      log.StretchDraw(Rect(0, 0, 400, 300), mf);
      // A few samples draw nothing in their EMF part (EMF+ only, or objects only).
      if (!log.log.empty()) ++drew;
      TBitmap bmp(400, 300);
      bmp.Canvas().StretchDraw(Rect(0, 0, 400, 300), mf);
      ++played;
    }
  }
  EXPECT_GT(played, 80);
  EXPECT_GT(drew, played * 9 / 10);
}

// Sample files: placeable WMFs that set their own viewport draw their text inside the
// picture, and every cut of a sample, or a malformed one, is refused.
TEST(MetafileCorpus, WmfViewportsAndDamage) {
  std::string root = VISTRANE_SHARED_DIR "/corpus";
  if (!fs::exists(root + "/wmf")) GTEST_SKIP() << "no sample corpus at " << root;
  for (const char* name : {"wmf2svg-fulltest.wmf", "wmf2svg-symbol-font-tables.wmf"}) {
    SCOPED_TRACE(name);
    TMetafile mf;
    mf.LoadFromFile(root + "/wmf/" + name);
    LogCanvas log;
    log.StretchDraw(Rect(0, 0, mf.Width(), mf.Height()), mf);
    int inside = 0, texts = 0;
    for (const std::string& l : log.log) {
      if (l.rfind("Text ", 0) != 0) continue;
      ++texts;
      int x = 0, y = 0;
      std::sscanf(l.c_str() + 5, "%d,%d", &x, &y);
      if (x >= 0 && y >= 0 && x < mf.Width() && y < mf.Height()) ++inside;
    }
    EXPECT_GT(texts, 30);
    EXPECT_GT(inside, texts * 9 / 10) << inside << " of " << texts << " texts inside " << mf.Width() << "x"
                                      << mf.Height();
  }
  for (const char* name : {"libwmf-Eg.wmf", "poi-santa.wmf"}) {
    std::string data = readText(root + "/wmf/" + name);
    std::vector<uint8_t> bytes(data.begin(), data.end());
    for (int k = 1; k <= 10; ++k) {
      std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + bytes.size() * k / 11);
      EXPECT_THROW(load(cut), EInvalidGraphic) << name << " cut at " << k << "/11";
    }
  }
  TMetafile bad;
  EXPECT_THROW(bad.LoadFromFile(root + "/malformed/poi-61338.wmf"), EInvalidGraphic);
}

// Blits without a bitmap fill with the brush; DIBSTRETCHBLT's form has a reserved word
// before its destination and DIBBITBLT's one after the source origin.
TEST(Wmf, SourcelessBlitsReadTheirDestination) {
  auto wmfWith = [](uint16_t fn, std::initializer_list<int> params) {
    std::vector<uint8_t> body;
    ByteWriter w(body);
    w.u32(3 + 4).u16(META_CREATEBRUSHINDIRECT).u16(0).u32(0x0000FF).u16(0);
    w.u32(3 + 1).u16(META_SELECTOBJECT).u16(0);
    w.u32(uint32_t(3 + 2 + params.size())).u16(fn).u32(cmPatCopy);
    for (int p : params) w.i16(int16_t(p));
    w.u32(3).u16(META_EOF);
    std::vector<uint8_t> out;
    ByteWriter o(out);
    o.u32(WMF_PLACEABLE_KEY).u16(0).i16(0).i16(0).i16(96).i16(96).u16(96).u32(0);
    uint16_t sum = 0;
    for (size_t i = 0; i < 20; i += 2) sum ^= uint16_t(out[i] | out[i + 1] << 8);
    o.u16(sum).u16(1).u16(9).u16(0x0300).u32(uint32_t((18 + body.size()) / 2)).u16(1).u32(12).u16(0);
    o.bytes(body.data(), body.size());
    return out;
  };
  // height, width, ySrc, xSrc, reserved, destHeight, destWidth, yDest, xDest
  auto stretch = play(load(wmfWith(META_DIBSTRETCHBLT, {5, 5, 0, 0, 0, 20, 30, 10, 40})));
  // ySrc, xSrc, reserved, height, width, yDest, xDest
  auto bit = play(load(wmfWith(META_DIBBITBLT, {0, 0, 0, 20, 30, 10, 40})));
  for (const auto& log : {stretch, bit}) {
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].substr(0, 21), "FillRect 40,10,70,30 ");
  }
}

// Text no character set holds (Devanagari) has no WMF record: the WMF fills its glyphs'
// outlines instead: the page libwmf reads shows the letters the raster canvas draws for the
// same text (not '?'), and text a code page holds stays text.
TEST(Wmf, TextNoCodePageHoldsIsDrawnAsItsOutlines) {
  const std::u16string devanagari =
      u"\u092E\u0948\u0902 \u0915\u093E\u0901\u091A \u0916\u093E \u0938\u0915\u0924\u093E";
  auto draw = [&](TCanvas& c) {
    c.Brush().SetColor(clWhite);
    c.FillRect(Rect(0, 0, 300, 60));
    c.Brush().SetStyle(bsClear);
    c.Font().SetName("Arial");
    c.Font().SetHeight(-24);
    c.Font().SetColor(clBlack);
    c.TextOutW(10, 10, devanagari);
    c.TextOutW(10, 40, u"Latin");
  };
  TMetafile mf;
  mf.SetSize(300, 60);
  {
    TMetafileCanvas c(mf);
    draw(c);
  }
  const std::vector<uint8_t> wmf = EmfToPlaceableWmf(mf.Data(), 300, 60);
  // The records: one filled set of outlines, and the Latin word as text.
  ByteView v(wmf.data(), wmf.size());
  int outlines = 0;
  std::string texts;
  for (size_t at = 22 + 18; at + 6 <= wmf.size();) {
    const uint32_t words = v.u32(at);
    const uint16_t fn = v.u16(at + 4);
    if (words < 3) break;
    if (fn == META_POLYPOLYGON) ++outlines;
    if (fn == META_EXTTEXTOUT)
      texts += std::string(reinterpret_cast<const char*>(wmf.data() + at + 14), v.u16(at + 10));
    at += size_t(words) * 2;
  }
  EXPECT_EQ(outlines, 1);
  EXPECT_EQ(texts, "Latin");

  // libwmf reads the page (wmf2svg, drawn by rsvg): the letters the raster canvas draws.
  if (!have("wmf2svg") || !have("rsvg-convert"))
    GTEST_SKIP() << "wmf2svg (libwmf-bin) or rsvg-convert is not installed";
  const std::string dir = std::string(VISTRANE_BINARY_DIR) + "/metafile-readers";
  fs::create_directories(dir);
  std::ofstream(dir + "/devanagari.wmf", std::ios::binary)
      .write(reinterpret_cast<const char*>(wmf.data()), std::streamsize(wmf.size()));
  ASSERT_EQ(std::system(("wmf2svg -o " + dir + "/devanagari.svg " + dir +
                         "/devanagari.wmf && rsvg-convert -b white -w 300 -h 60 -o " + dir + "/devanagari.png " + dir +
                         "/devanagari.svg")
                            .c_str()),
            0);
  TBitmap expected;
  expected.SetPixelFormat(pf24bit);
  expected.SetSize(300, 60);
  draw(expected.Canvas());
  const TBitmap shown = testsupport::LoadPictureOnWhite(dir + "/devanagari.png", 300, 60);
  const testsupport::Similarity s = testsupport::ComparePictures(expected, shown);
  EXPECT_GT(s.inkA, 300);
  EXPECT_GE(s.Figure(), 0.9) << s.inkA << " / " << s.inkB << " ink pixels";
}
