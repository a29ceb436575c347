// Page content of the PDF engine: the operator blocks of shapes, images, backgrounds and
// text, checked byte for byte where the bytes matter, then read back by real readers
// (qpdf, pdftotext, pdftoppm) on whole pages.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

#include "engine/pqFilters.h"
#include "engine/pqUtils.h"
#include "pdf/pqPDFContent.h"
#include "pdf/pqPDFEng.h"
#include "pdf/pqPDFImages.h"
#include "platform/Fonts.h"
#include "platform/Graphics.h"
#include "platform/Metafile.h"

#include "support/EmfBuilder.h"
#include "support/EngineDoc.h"
#include "support/PdfReaders.h"
#include "support/TempPaths.h"

using namespace quill;

namespace {

std::string TempBase(const std::string& name) { return testsupport::TempPath(name); }

using testsupport::ExpectQpdfClean;
using testsupport::ReadAll;
using testsupport::Shell;
using testsupport::ShellRun;

// An engine in pixels with no margins, writing uncompressed content so tests can read it.
struct Doc : testsupport::EngineDoc<TpqPDFEngine> {
  explicit Doc(const std::string& name, bool compress = false) : EngineDoc(name, ".pdf") {
    engine.Compression().SetEnabled(compress);
    Borderless(psLetter);  // 816 x 1056 pixels, 612 x 792 points
  }
};

TFont MakeFont(const std::string& face, int size = 12) {
  TFont f;
  f.SetName(face);
  f.SetSize(size);
  f.SetCharset(ANSI_CHARSET);
  f.SetColor(clBlack);
  return f;
}

TBitmap Gradient(int w, int h) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, RGB(x * 255 / std::max(w - 1, 1), y * 255 / std::max(h - 1, 1), 90));
  return b;
}

int Count(const std::string& hay, const std::string& needle) {
  int n = 0;
  for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}

const TpqPDFGeometry kLetter{0.75, 792};

// The metafile b makes, played as the whole of d's document.
void PlayInto(Doc& d, testsupport::EmfBuilder& b) {
  d.engine.BeginDoc();
  TMetafile mf;
  mf.SetData(b.Bytes());
  d.engine.PlayMetafile(mf);
  d.engine.EndDoc();
}

}  // namespace

// ---- Operator blocks -------------------------------------------------------------------------

TEST(PDFContentBlocks, SolidLineOfOnePixel) {
  TPen pen;
  EXPECT_EQ(
      LineBlock(kLetter, pen, 0, 0, 96, 0),
      "\r\nq\r\n[]0 d\r\n0.7500 w\r\n0.0000 0.0000 0.0000 RG \r\n0.0000 792.0000 m\r\n72.0000 792.0000 l\r\nS\r\nQ");
  pen.SetStyle(psClear);
  EXPECT_EQ(LineBlock(kLetter, pen, 0, 0, 96, 0), "");
}

TEST(PDFContentBlocks, PaintOperatorOfEachPenAndBrush) {
  TPen pen, clear;
  clear.SetStyle(psClear);
  TBrush solid, none;
  none.SetStyle(bsClear);
  struct Case {
    const TPen* pen;
    const TBrush* brush;
    bool closing;
    const char* op;
  };
  for (const Case& c :
       {Case{&pen, &solid, false, "b*"}, Case{&clear, &solid, false, "f*"}, Case{&pen, nullptr, true, "s"},
        Case{&pen, &none, false, "S"}, Case{&clear, nullptr, false, "n"}})
    EXPECT_EQ(PaintOp(*c.pen, c.brush, c.closing), c.op);
}

TEST(PDFContentBlocks, EllipsePaintsAndHatches) {
  TPen pen, clear;
  clear.SetStyle(psClear);
  TBrush solid;
  solid.SetColor(clRed);
  const std::string filled = EllipseBlock(kLetter, clear, &solid, 0, 0, 96, 48);
  EXPECT_NE(filled.find("\r1.0000 0.0000 0.0000 rg"), std::string::npos);
  EXPECT_EQ(filled.substr(filled.size() - 7), "\r\nf*\r\nQ");
  const std::string both = EllipseBlock(kLetter, pen, &solid, 0, 0, 96, 48);
  EXPECT_EQ(both.substr(both.size() - 7), "\r\nb*\r\nQ");
  // No pen and no brush: nothing is written.
  EXPECT_EQ(EllipseBlock(kLetter, clear, nullptr, 0, 0, 96, 48), "");

  TBrush cross;
  cross.SetStyle(bsCross);
  const std::string hatched = EllipseBlock(kLetter, pen, &cross, 0, 0, 96, 48);
  EXPECT_NE(hatched.find("W\rS []0 d\r1 w "), std::string::npos);
  // A 72 x 36 point box: 9 vertical lines then 5 horizontal ones, 8 points apart.
  EXPECT_NE(hatched.find("\r0.0000 792.0000 m 0.0000 756.0000 l\r8.0000 792.0000 m 8.0000 756.0000 l"),
            std::string::npos);
  EXPECT_NE(hatched.find("\r0.0000 784.0000 m 72.0000 784.0000 l"), std::string::npos);
  EXPECT_EQ(Count(hatched, " l\r"), 9 + 5);
  EXPECT_EQ(hatched.substr(hatched.size() - 5), " S\r\nQ");
}

TEST(PDFContentBlocks, ArcSegments) {
  TPen pen;
  // Start and end on the same radial: the move-to only.
  const std::string none = ArcBlock(kLetter, pen, 0, 0, 96, 96, 96, 48, 96, 48);
  EXPECT_EQ(Count(none, " c"), 0);
  EXPECT_EQ(Count(none, " m"), 1);
  // From 3 o'clock to 12 o'clock: one quarter.
  const std::string quarter = ArcBlock(kLetter, pen, 0, 0, 96, 96, 96, 48, 48, 0);
  EXPECT_EQ(Count(quarter, " c") + Count(quarter, " y"), 1);
  EXPECT_NE(quarter.find("\r72.0000 756.0000 m\r"), std::string::npos);
}

// A closepath needs a current point: a rectangle without a pen writes none, and one with
// neither pen nor brush writes nothing at all.
TEST(PDFContentBlocks, RectangleWithoutPenClosesNoEmptyPath) {
  TPen clear;
  clear.SetStyle(psClear);
  EXPECT_EQ(RectangleBlock(kLetter, clear, nullptr, 0, 0, 10, 10), "");
  TBrush solid;
  EXPECT_EQ(RectangleBlock(kLetter, clear, &solid, 0, 0, 96, 96),
            "\r\nq\r\n1.0000 1.0000 1.0000 rg\r\n0.0000 720.0000 72.0000 72.0000 re\r\nf\r\n\r\nQ");
  // A hatch without a pen still clips to the rectangle: the path is there before W.
  TBrush hatch;
  hatch.SetStyle(bsHorizontal);
  const std::string h = RectangleBlock(kLetter, clear, &hatch, 0, 0, 96, 96);
  EXPECT_LT(h.find(" re "), h.find("W\rn"));
  EXPECT_EQ(h.find("s Q"), std::string::npos);
}

TEST(PDFContentBlocks, ImageNamesStayUnique) {
  EXPECT_EQ(PDFImageName(3, 0), "Img30");
  EXPECT_EQ(PDFImageName(0, 1), "Img01");
  EXPECT_NE(PDFImageName(1, 12), PDFImageName(11, 2));
  std::set<std::string> names;
  for (int i = 0; i < 30; ++i)
    for (int j = 0; j < 30; ++j) names.insert(PDFImageName(i, j));
  EXPECT_EQ(names.size(), 900u);
  EXPECT_EQ(names.count("Img0"), 0u);  // the background image's name
}

// ---- Engine pages ------------------------------------------------------------------------------

TEST(PDFContent, ImagesAreSharedPerSizeAndReaderAccepts) {
  Doc d("images");
  d.engine.BeginDoc();
  TBitmap bmp = Gradient(40, 20);
  const int index = d.engine.AddImage(bmp);
  ASSERT_EQ(index, 0);
  d.engine.DrawImageIndex({10, 10, 50, 30}, 0);
  d.engine.DrawImageIndex({100, 10, 140, 30}, 0);  // same size: shared
  d.engine.DrawImageIndex({10, 100, 30, 110}, 0);  // another size: a second object
  d.engine.NewPage();
  d.engine.DrawImageIndex({10, 10, 50, 30}, 0);  // page 2 reuses page 1's object
  d.engine.ImageSettings().SetOutputImageFormat(ifJPEG);
  d.engine.DrawImageIndex({200, 10, 240, 30}, 0);  // JPEG: its own object
  d.engine.EndDoc();
  const std::string pdf = ReadAll(d.path);
  EXPECT_EQ(Count(pdf, "/Subtype/Image"), 3);
  EXPECT_EQ(Count(pdf, "/Img00 Do"), 3);
  EXPECT_EQ(Count(pdf, "/Img01 Do"), 1);
  EXPECT_EQ(Count(pdf, "/Img02 Do"), 1);
  EXPECT_NE(pdf.find("/Name/Img01/Width 20/Height 10"), std::string::npos);
  EXPECT_NE(pdf.find("/Filter/DCTDecode"), std::string::npos);
  EXPECT_NE(pdf.find("/Name/Img00/Width 40/Height 20/BitsPerComponent 8/ColorSpace/DeviceRGB/Filter/FlateDecode"),
            std::string::npos);
  ExpectQpdfClean(d.path);
}

TEST(PDFContent, BackgroundImageTilesThroughOnePattern) {
  for (auto type : {dtTile, dtCenter}) {
    Doc d(type == dtTile ? "bgtile" : "bgcenter");
    TBitmap bmp = Gradient(30, 20);
    TPicture pic;
    pic.Assign(&bmp);
    d.engine.SetBackgroundImage(pic);
    d.engine.SetBackgroundImageDisplayType(type);
    d.engine.SetBackgroundColor(clYellow);
    d.engine.BeginDoc();
    d.engine.NewPage();
    d.engine.EndDoc();
    const std::string pdf = ReadAll(d.path);
    EXPECT_EQ(Count(pdf, "/Subtype/Image"), 1);
    EXPECT_EQ(Count(pdf, "/P1 scn"), 2);
    EXPECT_EQ(Count(pdf, "1.0000 1.0000 0.0000 rg"), 2);
    if (type == dtTile)
      EXPECT_NE(pdf.find("0.0000 0.0000 612.0000 792.0000 re\rf"), std::string::npos);
    else
      EXPECT_NE(pdf.find("291.0000 386.0000 30.0000 20.0000 re\rf"), std::string::npos);
    ExpectQpdfClean(d.path);
  }
}

TEST(PDFContent, TextOperators) {
  Doc d("textops");
  d.engine.BeginDoc();
  d.engine.SetFont(MakeFont("Arial", 10));
  d.engine.TextOut(10, 10, "a(b)");
  d.engine.SetFont(MakeFont("Arial", 12));
  d.engine.TextOut(10, 40, "twelve");
  d.engine.SetTextRotation(90);
  d.engine.TextOut(300, 300, "up");
  d.engine.EndDoc();
  const std::string pdf = ReadAll(d.path);
  EXPECT_NE(pdf.find("(a\\(b\\)) Tj"), std::string::npos);
  EXPECT_NE(pdf.find("/F0 10 Tf"), std::string::npos);
  EXPECT_NE(pdf.find("/F0 12 Tf"), std::string::npos);
  EXPECT_EQ(pdf.find("/F1 "), std::string::npos);  // one resource for both sizes
  EXPECT_NE(pdf.find("0.0000 1.0000 -1.0000 0.0000 "), std::string::npos);
  ExpectQpdfClean(d.path);
}

TEST(PDFContent, LinkAnnotationsForWebAddresses) {
  Doc d("links");
  d.engine.BeginDoc();
  d.engine.SetFont(MakeFont("Arial"));
  d.engine.TextOut(10, 10, "see www.Example.com/a and http://x.org today");
  d.engine.SetTextRotation(90);
  d.engine.TextOut(300, 300, "www.rotated.com");  // rotated text: no link
  d.engine.EndDoc();
  const std::string pdf = ReadAll(d.path);
  EXPECT_EQ(Count(pdf, "/Subtype/Link"), 2);
  EXPECT_NE(pdf.find("/URI<" + StrToHex("www.Example.com/a") + ">"), std::string::npos);
  ExpectQpdfClean(d.path);
  REQUIRE_READER("qpdf");
  ShellRun j = Shell("qpdf --json --json-key=qpdf " + d.path);
  ASSERT_EQ(j.status, 0) << j.out;
  // The reader sees two link annotations with URI actions, and the page lists both.
  EXPECT_EQ(Count(j.out, "\"/Subtype\": \"/Link\""), 2) << j.out;
  EXPECT_EQ(Count(j.out, "\"/S\": \"/URI\""), 2) << j.out;
  EXPECT_NE(j.out.find("\"/URI\": \"u:www.Example.com/a\""), std::string::npos) << j.out;
  EXPECT_NE(j.out.find("\"/URI\": \"u:http://x.org\""), std::string::npos) << j.out;
  std::regex annots("\"/Annots\": \\[\\s*\"\\d+ 0 R\",\\s*\"\\d+ 0 R\"\\s*\\]");
  EXPECT_TRUE(std::regex_search(j.out, annots)) << j.out;
}

TEST(PDFContent, TextComesBackInOrderForEveryFontKind) {
  REQUIRE_READER("pdftotext");
  for (auto embedding : {etfNone, etfFull, etfSubset}) {
    Doc d("order" + std::to_string(embedding), true);
    d.engine.PDFPreferences().SetEmbedTrueTypeFonts(embedding);
    d.engine.BeginDoc();
    d.engine.SetFont(MakeFont("Arial"));
    const char* lines[] = {"Invoice 00001", "Customer North", "Total 12.50 EUR"};
    for (int i = 0; i < 3; ++i) d.engine.TextOut(40, 40 + 30 * i, lines[i]);
    TFont under = MakeFont("Times New Roman");
    under.SetStyle(fsUnderline | fsStrikeOut);
    d.engine.SetFont(under);
    d.engine.TextOut(40, 200, "Decorated words");
    d.engine.EndDoc();
    ExpectQpdfClean(d.path);
    ShellRun r = Shell("pdftotext -layout " + d.path + " -");
    ASSERT_EQ(r.status, 0) << r.out;
    size_t at = 0;
    for (const char* expected : {"Invoice 00001", "Customer North", "Total 12.50 EUR", "Decorated words"}) {
      const size_t found = r.out.find(expected, at);
      ASSERT_NE(found, std::string::npos) << "embedding " << int(embedding) << ": " << expected << "\n" << r.out;
      at = found;
    }
  }
}

// pdftoppm's rendering of a page of shapes against the raster canvas's picture of the same
// shapes. Both anti-alias edges their own way, so pixels compare with a per-channel tolerance
// of 48, and at most 1.5% of the page's pixels may differ beyond it (the edges of the shapes
// drawn here are about 0.5% of the page).
TEST(PDFContent, RenderingMatchesTheRasterCanvas) {
  REQUIRE_READER("pdftoppm");
  struct Shape {
    int kind;
    int x1, y1, x2, y2;
    TColor fill;
  };
  const Shape shapes[] = {{0, 40, 40, 300, 200, clRed},
                          {1, 350, 60, 700, 300, clBlue},
                          {0, 100, 400, 500, 700, clGreen},
                          {1, 550, 500, 760, 900, clNavy},
                          {2, 60, 950, 760, 950, clBlack}};
  Doc d("raster", true);
  d.engine.BeginDoc();
  TBitmap expect;
  expect.SetPixelFormat(pf24bit);
  expect.SetSize(816, 1056);
  expect.Fill(clWhite);
  TCanvas& c = expect.Canvas();
  for (const Shape& s : shapes) {
    TPen pen;
    pen.SetWidth(4);
    TBrush brush;
    brush.SetColor(s.fill);
    d.engine.SetPen(pen);
    d.engine.SetBrush(brush);
    c.Pen().Assign(pen);
    c.Brush().Assign(brush);
    if (s.kind == 0) {
      d.engine.Rectangle(s.x1, s.y1, s.x2, s.y2, true);
      c.Rectangle(s.x1, s.y1, s.x2, s.y2);
    } else if (s.kind == 1) {
      d.engine.Ellipse(s.x1, s.y1, s.x2, s.y2, true);
      c.Ellipse(s.x1, s.y1, s.x2, s.y2);
    } else {
      d.engine.Line(s.x1, s.y1, s.x2, s.y2);
      c.MoveTo(s.x1, s.y1);
      c.LineTo(s.x2, s.y2);
    }
  }
  d.engine.EndDoc();
  ExpectQpdfClean(d.path);
  const std::string png = TempBase("raster_out");
  ShellRun r = Shell("pdftoppm -r 96 -png -singlefile " + d.path + " " + png);
  ASSERT_EQ(r.status, 0) << r.out;
  TPicture got;
  got.LoadFromFile(png + ".png");
  ASSERT_EQ(got.Width(), 816);
  ASSERT_EQ(got.Height(), 1056);
  TBitmap actual;
  actual.SetPixelFormat(pf24bit);
  actual.SetSize(816, 1056);
  got.Graphic()->Draw(actual.Canvas(), TRect{0, 0, 816, 1056});
  long differing = 0;
  for (int y = 0; y < 1056; ++y)
    for (int x = 0; x < 816; ++x) {
      const uint32_t a = ColorToRGB(actual.Pixel(x, y)), b = ColorToRGB(expect.Pixel(x, y));
      for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 48) {
          ++differing;
          break;
        }
    }
  EXPECT_LT(differing, 816L * 1056 * 15 / 1000) << differing << " pixels differ";
}

// A metafile's clip cuts what is drawn under it, a filled path of two figures keeps its hole,
// and a cosmetic pen is PDF's thinnest line; pdftoppm shows the pixels.
TEST(PDFContent, MetafileClipsHolesAndHairlines) {
  REQUIRE_READER("pdftoppm");
  testsupport::EmfBuilder b;
  b.brush(1, clRed).select(1).pen(2, clBlue, 0).select(2);
  b.saveDC().clip(100, 100, 200, 200).rectangle(0, 0, 400, 400).restoreDC(-1);
  b.simple(vcl::emf::EMR_BEGINPATH, {}).rectangle(300, 300, 600, 600).rectangle(400, 400, 500, 500);
  b.simple(vcl::emf::EMR_ENDPATH, {}).simple(vcl::emf::EMR_FILLPATH, {0, 0, 0, 0});
  Doc d("clips");
  PlayInto(d, b);
  ExpectQpdfClean(d.path);
  std::ifstream in(d.path, std::ios::binary);
  const std::string pdf((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(pdf.find("re W n"), std::string::npos);
  EXPECT_NE(pdf.find("0 w"), std::string::npos);
  const std::string png = TempBase("clips_out");
  ShellRun r = Shell("pdftoppm -r 96 -png -singlefile " + d.path + " " + png);
  ASSERT_EQ(r.status, 0) << r.out;
  TPicture got;
  got.LoadFromFile(png + ".png");
  TBitmap page;
  page.SetSize(816, 1056);
  got.Graphic()->Draw(page.Canvas(), TRect{0, 0, 816, 1056});
  struct Probe {
    int x, y;
    TColor expected;
    const char* what;
  };
  const Probe probes[] = {{150, 150, clRed, "inside the clip"},
                          {50, 50, clWhite, "outside the clip"},
                          {350, 350, clRed, "the ring"},
                          {450, 450, clWhite, "the hole"},
                          {700, 700, clWhite, "beyond the shape"}};
  for (const Probe& p : probes) EXPECT_EQ(ColorToRGB(page.Pixel(p.x, p.y)), ColorToRGB(p.expected)) << p.what;
}

// Letters a metafile narrowed (a logical font's average width) are scaled in the PDF, and the
// text keeps the width its advances give it: the reader finds the words where they were laid.
TEST(PDFContent, NarrowedLettersKeepTheirAdvances) {
  REQUIRE_READER("pdftotext");
  testsupport::EmfBuilder b;
  const std::string word = "Condensed";
  b.font(1, -40, "Arial", 0, 0, 13).select(1).text(100, 100, word, std::vector<int>(word.size(), 14));
  Doc d("narrowed");
  PlayInto(d, b);
  ExpectQpdfClean(d.path);
  const std::string pdf = ReadAll(d.path);
  EXPECT_NE(pdf.find(" Tz"), std::string::npos);
  ShellRun r = Shell("pdftotext -bbox " + d.path + " -");
  ASSERT_EQ(r.status, 0) << r.out;
  const size_t at = r.out.find(">" + word + "<");
  ASSERT_NE(at, std::string::npos) << r.out;
  double xMin = 0, xMax = 0;
  const size_t tag = r.out.rfind("<word", at);
  ASSERT_EQ(std::sscanf(r.out.c_str() + tag, "<word xMin=\"%lf\" yMin=\"%*f\" xMax=\"%lf\"", &xMin, &xMax), 2);
  // 9 advances of 14 pixels: 94.5 points from 75 points.
  EXPECT_NEAR(xMin, 75, 1.5);
  EXPECT_NEAR(xMax - xMin, 94.5, 3);
}

// Every corpus metafile the platform reads becomes a PDF that qpdf checks clean and mupdf
// draws without a warning.
TEST(PDFContent, EveryCorpusMetafileBecomesAValidPDF) {
#ifndef VISTRANE_SHARED_DIR
  GTEST_SKIP() << "VISTRANE_SHARED_DIR not defined";
#else
  const std::filesystem::path dir = std::filesystem::path(VISTRANE_SHARED_DIR) / "corpus";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << dir << " not present";
  std::vector<std::string> written;
  for (const char* sub : {"emf", "wmf"}) {
    if (!std::filesystem::exists(dir / sub)) continue;
    for (const auto& e : std::filesystem::directory_iterator(dir / sub)) {
      TMetafile mf;
      try {
        mf.LoadFromFile(e.path().string());
      } catch (const vcl::Exception&) {
        continue;  // not a metafile the platform can read: the loader's own tests cover it
      }
      std::string stem = e.path().stem().string();
      std::replace(stem.begin(), stem.end(), '.', '_');  // a dot would read as the extension
      Doc d(std::string(sub) + "_" + stem, true);
      d.engine.BeginDoc();
      d.engine.PlayMetafile(mf);
      d.engine.EndDoc();
      SCOPED_TRACE(e.path().string());
      ExpectQpdfClean(d.path);
      written.push_back(d.path);
    }
  }
  if (written.empty()) GTEST_SKIP() << "the platform could not load any corpus metafile";
  // mupdf reads every page without a warning (one batched run over all the files).
  testsupport::ExpectMutoolSilent(written);
#endif
}
