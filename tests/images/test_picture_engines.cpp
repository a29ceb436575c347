// The JPEG, GIF, BMP, EMF and WMF engines: settings that reach the files (quality,
// progressive, one-bit reduction, pixel formats), the metafile format chosen for files and
// streams, scaling of metafile pages; real readers (djpeg, identify, giftext, convert,
// emf2svg-conv, wmf2svg) read every file, and our metafile pages read back through our own
// metafile processor give the text engine the same text as the page drawn on it directly.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>

#include "PictureTestSupport.h"
#include "images/pqBMPEng.h"
#include "images/pqEMFEng.h"
#include "images/pqGIFEng.h"
#include "images/pqJPEGEng.h"
#include "images/pqTXTEng.h"
#include "images/pqWMFEng.h"
#include "platform/Codecs.h"

using namespace picturetest;

namespace {

class PictureEnginesTest : public ::testing::Test {
protected:
  void SetUp() override { dir = TempDirFor("qs_pic_"); }
  void TearDown() override { fs::remove_all(dir); }
  // One page of the scene; returns the first created file.
  std::string render(TpqCustomGraphicsEngine& e, double w = 300, double h = 200) {
    SetUpEngine(e, dir, w, h, &pictures);
    e.BeginDoc();
    DrawScene(e);
    e.EndDoc();
    return e.CreatedFiles().empty() ? std::string() : e.CreatedFiles().front();
  }
  std::string identify(const std::string& format, const std::string& file) {
    return testsupport::Shell("identify -format '" + format + "' '" + file + "'").out;
  }
  fs::path dir;
  std::vector<TMetafile> pictures;
};

// Each case uses a fresh engine with one quality, progressive and monochrome setting, then checks
// what djpeg and identify read back from the file.
TEST_F(PictureEnginesTest, JPEGCarriesQualityProgressiveModeAndMonochrome) {
  SKIP_WITHOUT("djpeg");
  SKIP_WITHOUT("identify");
  // The interlace and colorspace fields are the words identify -verbose is expected to print, so a
  // progressive file should report "Interlace: JPEG" and a monochrome one "Colorspace: Gray".
  struct Case {
    int quality;
    bool progressive, monochrome;
    const char* interlace;
    const char* colorspace;
  } cases[] = {
      {100, false, false, "None", "sRGB"}, {40, true, false, "JPEG", "sRGB"}, {75, false, true, "None", "Gray"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quality);
    // Clearing the collected pictures means each case starts with no pages left from the case
    // before.
    pictures.clear();
    TpqJPEGEngine e;
    e.SetQuality(static_cast<uint8_t>(c.quality));
    e.SetProgressiveEncoding(c.progressive);
    e.SetMonochrome(c.monochrome);
    const std::string file = render(e);
    // A fresh engine names its first page out1.jpg, so each case writes over the previous case's
    // file.
    EXPECT_EQ(file, (dir / "out1.jpg").string());
    // Decoding goes to /dev/null because only djpeg's exit status matters here.
    auto d = testsupport::Shell("djpeg -outfile /dev/null '" + file + "'");
    EXPECT_EQ(d.status, 0) << d.out;
    // identify's %Q is the quality it estimates from the file. It must equal the quality that was
    // set, and the size must be render's default 300 by 200.
    EXPECT_EQ(identify("%Q %w %h", file), std::to_string(c.quality) + " 300 200");
    const std::string verbose = testsupport::Shell("identify -verbose '" + file + "'").out;
    EXPECT_NE(verbose.find(std::string("Interlace: ") + c.interlace), std::string::npos) << verbose;
    EXPECT_NE(verbose.find(std::string("Colorspace: ") + c.colorspace), std::string::npos);
    if (c.monochrome) {
      // Black and white only, give or take the JPEG's own ringing.
      const std::string px = DecodeWithImageMagick(file);
      // Counts bytes strictly between 60 and 195. Fewer than a fiftieth of all bytes may be mid
      // grey, which leaves room for ringing around the black and white edges.
      size_t grey = 0;
      for (char ch : px) grey += uint8_t(ch) > 60 && uint8_t(ch) < 195;
      EXPECT_LT(grey, px.size() / 50) << "mid greys";
    }
  }
}

TEST_F(PictureEnginesTest, GIFReducesToThePixelFormat) {
  SKIP_WITHOUT("giftext");
  SKIP_WITHOUT("convert");
  struct Case {
    TPixelFormat format;
    bool monochrome;
    int maxColours;
  } cases[] = {{pf24bit, false, 256}, {pf8bit, false, 256}, {pf4bit, false, 16}, {pf24bit, true, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.format) + (c.monochrome ? " monochrome" : ""));
    TpqGIFEngine e;
    e.SetPixelFormat(c.format);
    e.SetMonochrome(c.monochrome);
    const std::string file = render(e);
    auto g = testsupport::Shell("giftext '" + file + "'");
    EXPECT_EQ(g.status, 0);
    // The output is searched for a GIF-LIB error as well as checking the status.
    EXPECT_EQ(g.out.find("GIF-LIB error"), std::string::npos) << g.out;
    // -regard-warnings turns ImageMagick warnings into a non-zero exit status, so a file that only
    // draws warnings also fails.
    auto cv = testsupport::Shell("convert -regard-warnings '" + file + "' null:");
    EXPECT_EQ(cv.status, 0) << cv.out;
    // %k is the number of distinct colours in the decoded image.
    const int colours = std::stoi(identify("%k", file));
    EXPECT_LE(colours, c.maxColours);
    // At least two colours means the page did not collapse into a single flat colour.
    EXPECT_GE(colours, 2);
  }
}

// A page of no more colours than the palette keeps every one of them exactly; a page of
// more gets a full palette whose colours stay close to the page.
TEST_F(PictureEnginesTest, GIFKeepsAFewColoursExactlyAndComesCloseWithMany) {
  SKIP_WITHOUT("identify");
  SKIP_WITHOUT("convert");
  struct Case {
    const char* name;
    bool manyColours;
  } cases[] = {{"flat fills", false}, {"text, fills and a picture of 4,096 colours", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pictures.clear();
    TpqGIFEngine e;
    SetUpEngine(e, dir, 300, 200, &pictures);
    e.BeginDoc();
    e.SetOriginMode(omPage);
    if (c.manyColours) {
      DrawScene(e);
      // Red is x*4 and green is y*4, so every pixel of the 64 by 64 picture has its own colour,
      // 4,096 in all. Each channel stays within 0..252; for example x = 63 gives 252.
      TBitmap picture(64, 64);
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) picture.SetPixel(x, y, RGB(x * 4, y * 4, (x ^ y) * 4));
      // The destination is 64 by 64, the picture's own size, so it is drawn one to one inside the
      // 300 by 200 page.
      e.DrawImageRect({200, 120, 264, 184}, picture);
    } else {
      // Five bars, 50 wide at a step of 55 (10..60 up to 230..280), drawn with a clear pen so that
      // no outline adds a colour beyond the fills and the white page.
      const TColor fills[] = {clRed, clNavy, RGB(51, 204, 76), clSilver, RGB(250, 240, 10)};
      TPen none;
      none.SetStyle(psClear);
      e.SetPen(none);
      for (int k = 0; k < 5; ++k) {
        TBrush b;
        b.SetColor(fills[k]);
        e.SetBrush(b);
        e.Rectangle(10 + 55 * k, 20, 60 + 55 * k, 180, true);
      }
    }
    e.EndDoc();
    ASSERT_EQ(pictures.size(), 1u);
    const std::string file = e.CreatedFiles().front();
    // The page as rasterised from the recorded picture is the reference. The GIF as ImageMagick
    // decodes it must have exactly the same byte count.
    const std::string page = RGBBytes(Rasterize(pictures[0], 300, 200));
    const std::string read = DecodeWithImageMagick(file);
    ASSERT_EQ(read.size(), page.size());
    std::set<uint32_t> pageColours;
    // Each RGB triple is packed into 0xRRGGBB so that the set counts the page's distinct colours.
    for (size_t i = 0; i < page.size(); i += 3)
      pageColours.insert(uint32_t(uint8_t(page[i])) << 16 | uint32_t(uint8_t(page[i + 1])) << 8 | uint8_t(page[i + 2]));
    const int colours = std::stoi(identify("%k", file));
    if (!c.manyColours) {
      // With few colours the palette holds exactly the page's colours and every decoded byte
      // matches.
      EXPECT_EQ(colours, static_cast<int>(pageColours.size()));
      EXPECT_EQ(DifferingBytes(read, page), 0u);
      continue;
    }
    // This guards that the many-colours page really exceeds the palette; otherwise this case would
    // test nothing beyond the first.
    ASSERT_GT(pageColours.size(), 256u);
    EXPECT_EQ(colours, 256);
    double squares = 0;
    // The root mean square difference over every byte must stay below 4 levels out of 255.
    for (size_t i = 0; i < page.size(); ++i) squares += std::pow(double(uint8_t(read[i])) - uint8_t(page[i]), 2);
    const double rms = std::sqrt(squares / double(page.size()));
    EXPECT_LT(rms, 4.0) << "the colours of the page, to within a few levels";
  }
}

TEST_F(PictureEnginesTest, BMPFileTakesTheChosenPixelFormat) {
  SKIP_WITHOUT("convert");
  struct Case {
    TPixelFormat format;
    bool monochrome;
    int bits;
  } cases[] = {{pf1bit, false, 1},   {pf4bit, false, 4},   {pf8bit, false, 8},   {pf15bit, false, 16},
               {pf16bit, false, 16}, {pf24bit, false, 24}, {pf32bit, false, 32}, {pf24bit, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.format) + (c.monochrome ? " monochrome" : ""));
    pictures.clear();
    TpqBMPEngine e;
    e.SetPixelFormat(c.format);
    e.SetMonochrome(c.monochrome);
    const std::string file = render(e);
    const std::string bytes = testsupport::ReadAll(file);
    ASSERT_GT(bytes.size(), 30u);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    // Bytes 28 and 29 are the little-endian bits-per-pixel field of the BMP info header, which
    // follows the 14-byte file header.
    EXPECT_EQ(uint8_t(bytes[28]) | uint8_t(bytes[29]) << 8, c.bits);
    auto cv = testsupport::Shell("convert -regard-warnings '" + file + "' null:");
    EXPECT_EQ(cv.status, 0) << cv.out;
    // Only the 24-bit and 32-bit files are compared pixel for pixel; the smaller formats reduce
    // the colours.
    if (c.bits == 24 || c.bits == 32) {
      EXPECT_EQ(DifferingBytes(DecodeWithImageMagick(file), RGBBytes(Rasterize(pictures.at(0), 300, 200))), 0u);
    }
  }
}

TEST_F(PictureEnginesTest, MetafileFormatFollowsTheExtensionForFilesAndTheEngineForStreams) {
  // These are the first four bytes expected of EMF and of WMF output. They are built with an
  // explicit length of 4 so that embedded zero bytes are kept.
  const std::string emfKey("\x01\0\0\0", 4), wmfKey("\xd7\xcd\xc6\x9a", 4);
  // The cases show the WMF engine keeping an upper-case extension as given, and adding its own
  // extension to a name chosen by the event that ends in another one, so named.emf becomes
  // named.emf.wmf.
  struct Case {
    const char* name;
    bool wmfEngine, stream;
    std::string extension, renamed;  // renamed: the name OnNeedFileName gives (empty: none)
    std::string file, key;
  } cases[] = {
      {"WMF file", true, false, "wmf", "", "out1.wmf", wmfKey},
      {"WMF file, upper-case extension", true, false, "WMF", "", "out1.WMF", wmfKey},
      {"WMF named .emf by the event", true, false, "wmf", "named.emf", "named.emf.wmf", wmfKey},
      {"WMF stream", true, true, "wmf", "", "", wmfKey},
      {"EMF file", false, false, "emf", "", "out1.emf", emfKey},
      {"EMF stream", false, true, "emf", "", "", emfKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TpqMetafileEngine> e;
    if (c.wmfEngine)
      e = std::make_unique<TpqWMFEngine>();
    else
      e = std::make_unique<TpqEMFEngine>();
    e->SetFileExtension(c.extension);
    TMemoryStream stream;
    if (c.stream) {
      // Both the preference and the stream are set; with stream output the test expects no file in
      // CreatedFiles.
      e->Preferences().SetOutputToUserStream(true);
      e->SetUserStream(&stream);
    }
    if (!c.renamed.empty())
      e->OnNeedFileName = [&](TComponent&, std::string& name, int) { name = (dir / c.renamed).string(); };
    render(*e);
    std::string bytes;
    if (c.stream) {
      bytes.assign(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
      EXPECT_TRUE(e->CreatedFiles().empty());
    } else {
      // Exactly one file must be listed, under the expected name and nothing else.
      ASSERT_EQ(e->CreatedFiles(), TStrings{(dir / c.file).string()});
      bytes = testsupport::ReadAll((dir / c.file).string());
    }
    EXPECT_EQ(bytes.substr(0, 4), c.key);
  }
}

TEST_F(PictureEnginesTest, EMFPageIsThePagePictureAtScaleOneAndStretchedOtherwise) {
  TpqEMFEngine e;
  const std::string file = render(e);
  ASSERT_EQ(pictures.size(), 1u);
  const std::vector<uint8_t>& picture = pictures[0].Data();
  // At scale one the EMF file must be byte for byte the recorded page picture.
  EXPECT_EQ(testsupport::ReadAll(file), std::string(picture.begin(), picture.end()));

  pictures.clear();
  TpqEMFEngine wide;
  // Only X is scaled, so the 300 by 200 page should load back as a 600 by 200 metafile.
  wide.SetScaleX(2);
  const std::string wideFile = render(wide);
  TMetafile m;
  m.LoadFromFile(wideFile);
  EXPECT_EQ(m.Width(), 600);
  EXPECT_EQ(m.Height(), 200);
  // Played back, the stretched page is the page drawn twice as wide.
  const TBitmap played = Rasterize(m, 600, 200), direct = Rasterize(pictures.at(0), 600, 200);
  size_t differing = DifferingBytes(RGBBytes(played), RGBBytes(direct));
  EXPECT_LT(differing, RGBBytes(direct).size() / 100);
}

TEST_F(PictureEnginesTest, MetafileReadersAcceptOurPages) {
  const bool emf2svg = testsupport::HaveTool("emf2svg-conv"), wmf2svg = testsupport::HaveTool("wmf2svg");
  // The test is skipped only when both converters are missing; each missing one alone is skipped
  // inside the loop.
  if (!emf2svg && !wmf2svg) GTEST_SKIP() << "neither emf2svg-conv nor wmf2svg is installed";
  const bool xmllint = testsupport::HaveTool("xmllint");
  for (bool wmf : {false, true}) {
    if (wmf ? !wmf2svg : !emf2svg) continue;
    SCOPED_TRACE(wmf ? "wmf" : "emf");
    std::unique_ptr<TpqMetafileEngine> e;
    if (wmf)
      e = std::make_unique<TpqWMFEngine>();
    else
      e = std::make_unique<TpqEMFEngine>();
    const std::string file = render(*e);
    // Both formats write the same SVG path, so the WMF run overwrites the EMF one.
    const std::string svg = (dir / "page.svg").string();
    auto r = testsupport::Shell(wmf ? "wmf2svg -o '" + svg + "' '" + file + "'"
                                    : "emf2svg-conv -i '" + file + "' -o '" + svg + "'");
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string text = testsupport::ReadAll(svg);
    EXPECT_NE(text.find("<svg"), std::string::npos);
    // xmllint is optional. When present it checks that the SVG is well-formed XML, and --nonet
    // keeps it from fetching anything over the network.
    if (xmllint) {
      auto x = testsupport::Shell("xmllint --noout --nonet '" + svg + "'");
      EXPECT_EQ(x.status, 0) << x.out;
    }
  }
}

// The page drawn on the text engine directly, and our metafile page played into it, give
// the same text.
TEST_F(PictureEnginesTest, MetafilePagesReadBackToTheSameText) {
  // Builds a 600 by 300 pixel text page with every margin, header and footer at zero. It runs draw
  // on it, writes the result into a memory stream and returns those bytes as the text.
  auto textOf = [&](const std::function<void(TpqTextEngine&)>& draw) {
    TpqTextEngine t;
    t.SetMeasurementUnit(muPixels);
    t.Preferences().SetShowSetupDialog(false);
    t.Preferences().SetOpenAfterCreate(false);
    t.Page().SetPaperSize(psCustom);
    t.Page().SetPx(plWidth, 600);
    t.Page().SetPx(plHeight, 300);
    for (auto l : {plLeftMargin, plRightMargin, plTopMargin, plBottomMargin, plHeaderHeight, plFooterHeight})
      t.Page().SetPx(l, 0);
    TMemoryStream out;
    t.Preferences().SetOutputToUserStream(true);
    t.SetUserStream(&out);
    t.BeginDoc();
    t.SetOriginMode(omPage);
    draw(t);
    t.EndDoc();
    return std::string(reinterpret_cast<const char*>(out.Memory()), static_cast<size_t>(out.Size()));
  };
  // The drawing takes the common document engine base, so the same calls can go to the text engine
  // directly and to each metafile engine.
  auto lines = [](TpqCustomDocumentEngine& e) {
    TFont f;
    f.SetName("Arial");
    f.SetSize(10);
    e.SetFont(f);
    TBrush clear;
    clear.SetStyle(bsClear);
    e.SetBrush(clear);
    e.TextOut(20, 20, "Invoice 4711");
    e.TextOut(300, 20, "Page 1");
    e.TextOut(20, 60, "Widget Bracket  qty 12  @ 3.50");
    e.TextOut(40, 120, "Total 42.00 EUR");
    e.Rectangle(10, 10, 590, 140, false);
  };
  const std::string direct = textOf([&](TpqTextEngine& t) { lines(t); });
  // Checking for the total first means the comparison below cannot pass merely by two empty
  // outputs being equal.
  ASSERT_NE(direct.find("Total 42.00 EUR"), std::string::npos);
  for (bool wmf : {false, true}) {
    SCOPED_TRACE(wmf ? "wmf" : "emf");
    std::unique_ptr<TpqMetafileEngine> e;
    if (wmf)
      e = std::make_unique<TpqWMFEngine>();
    else
      e = std::make_unique<TpqEMFEngine>();
    // No picture list is passed here, because the comparison uses only the file read back.
    SetUpEngine(*e, dir, 600, 300);
    e->BeginDoc();
    e->SetOriginMode(omPage);
    lines(*e);
    e->EndDoc();
    TMetafile m;
    m.LoadFromFile(e->CreatedFiles().at(0));
    // The file is played at the origin of a fresh text page, and the result must equal the direct
    // text exactly.
    EXPECT_EQ(textOf([&](TpqTextEngine& t) { t.PlayMetafile(0, 0, m); }), direct);
  }
}

}  // namespace
