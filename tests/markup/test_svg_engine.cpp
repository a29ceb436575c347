// The SVG engine: exact markup of small pages (header lines, shapes, text, links, patterns,
// image files and their reuse), and real readers on whole pages: xmllint for
// well-formedness, rsvg-convert and chromium for the picture, compared with our raster
// canvas's picture of the same page, and for text in other code pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>

#include "markup/pqSVGEng.h"
#include "platform/CodePage.h"
#include "platform/Metafile.h"

#include "support/EmfBuilder.h"
#include "support/PictureSimilarity.h"
#include "support/Shell.h"

using namespace quill;
using testsupport::HaveTool;
using testsupport::ReadAll;
using testsupport::Shell;
using testsupport::ShellRun;

namespace {

std::string TempDir(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("vistrane_svg_" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

// A headless engine in pixels writing <dir>/page<n>.svg.
struct Doc {
  TpqSVGEngine engine;
  std::string dir, base;
  explicit Doc(const std::string& name, double width = 0, double height = 0) : dir(TempDir(name)) {
    base = dir + "/page";
    engine.SetFileName(base);
    engine.Preferences().SetShowSetupDialog(false);
    engine.Preferences().SetOpenAfterCreate(false);
    engine.SetMeasurementUnit(muPixels);
    if (width > 0) {
      engine.Page().SetPaperSize(psCustom);
      engine.Page().SetWidth(width);
      engine.Page().SetHeight(height);
    }
  }
  std::string Page(int n) const { return ReadAll(base + std::to_string(n) + ".svg"); }
};

TFont MakeFont(const std::string& face, int size, TFontStyles style = 0, TColor color = clBlack) {
  TFont f;
  f.SetName(face);
  f.SetSize(size);
  f.SetStyle(style);
  f.SetColor(color);
  return f;
}

TBrush Brush(TBrushStyle style, TColor color = clWhite) {
  TBrush b;
  b.SetStyle(style);
  b.SetColor(color);
  return b;
}

TBitmap Picture(int w, int h, TColor color) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  b.Fill(color);
  return b;
}

std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    size_t e = s.find("\r\n", at);
    if (e == std::string::npos) {
      out.push_back(s.substr(at));
      return out;
    }
    out.push_back(s.substr(at, e - at));
    at = e + 2;
  }
}

size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

// One A4 page with a text and an image: every line of the page file, the text's measured
// size aside. The header declares the SVG and XLink namespaces and the UTF-8 it holds.
TEST(SVGEngine, PageOfTextAndImageLineByLine) {
  Doc d("example");
  d.engine.DocInfo().SetTitle("T");
  d.engine.BeginDoc();
  d.engine.SetFont(MakeFont("Arial", 10));
  d.engine.SetBrush(Brush(bsClear));
  d.engine.TextOut(96, 48, "Hello");
  d.engine.SetBrush(Brush(bsSolid, clWhite));
  d.engine.DrawImageRect({100, 200, 300, 350}, Picture(200, 150, clRed));
  d.engine.EndDoc();

  ASSERT_TRUE(std::filesystem::exists(d.base + "1.svg"));
  ASSERT_TRUE(std::filesystem::exists(d.base + "_1_I.jpg"));
  const std::vector<std::string> lines = Lines(d.Page(1));
  const std::vector<std::string> expected = {
      R"(<?xml version="1.0" encoding="UTF-8"?>)",
      R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" xml:space="preserve" width="793.7008" height="1122.5197">)",
      "<title> T </title>",
      "<desc>  </desc>",
      R"(<rect x="96.0000" y="48.0000" width="{w}" height="{h}" fill="none" />)",
      R"(<text x="96.0000" y="61.3333" textLength="{w}" lengthAdjust="spacing" style="font-family: Arial, sans-serif; font-size: 10pt; fill: #000000">Hello</text>)",
      R"(<rect x="99.0000" y="199.0000" width="202.0000" height="152.0000" fill="#FFFFFF"  />)",
      R"(<image x="100.0000" y="200.0000" width="200.0000" height="150.0000" preserveAspectRatio="none" xlink:href="page_1_I.jpg" />)",
      "</svg>"};
  ASSERT_EQ(lines.size(), expected.size()) << d.Page(1);
  const TSize size = TextExtent("Hello", MakeFont("Arial", 10));
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string want = expected[i];
    want = std::regex_replace(want, std::regex("\\{w\\}"), std::to_string(size.cx) + ".0000");
    want = std::regex_replace(want, std::regex("\\{h\\}"), std::to_string(size.cy) + ".0000");
    if (i == 1) {  // the page size follows the paper table's A4 in pixels
      EXPECT_EQ(lines[i].substr(0, 110), want.substr(0, 110));
      continue;
    }
    EXPECT_EQ(lines[i], want) << "line " << i;
  }
  // The image files are created files too: discarding the output takes them away.
  EXPECT_EQ(d.engine.CreatedFiles().size(), 2u);
  d.engine.PrepareEMailInfo();
  EXPECT_EQ(d.engine.EMailInfo().Attachments.size(), 2u);
}

// Single elements and what they must hold, each drawn on a page of its own.
TEST(SVGEngine, ElementsTable) {
  struct Case {
    const char* name;
    std::function<void(TpqSVGEngine&)> draw;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const TpqPoints bez4 = {{0, 0}, {10, 0}, {10, 10}, {20, 10}};
  const TpqPoints bez6 = {{0, 0}, {10, 0}, {10, 10}, {20, 10}, {30, 30}, {40, 40}};
  const Case cases[] = {
      {"markup characters are escaped",
       [](TpqSVGEngine& e) { e.TextOut(10, 10, "a<b & c>d 'q' \"z\""); },
       {">a&lt;b &amp; c&gt;d &apos;q&apos; \"z\"</text>"},
       {"a<b"}},
      {"blanks are kept as they are and the line keeps the width it was measured to",
       [](TpqSVGEngine& e) { e.TextOut(10, 10, " a   b "); },
       {"textLength=\"" + std::to_string(TextExtent(" a   b ", MakeFont("Arial", 8)).cx) +
            ".0000\" lengthAdjust=\"spacing\"",
        "> a   b </text>"},
       {}},
      {"text laid out narrower than the face draws it keeps its width through letter-spacing too",
       [](TpqSVGEngine& e) {
         testsupport::EmfBuilder b;
         const std::string word = "Narrowed";
         b.font(1, -16).select(1).text(10, 10, word, std::vector<int>(word.size(), 7));
         b.text(10, 40, "W", {6}).text(10, 70, word, std::vector<int>(word.size(), 14));
         TMetafile mf;
         mf.SetData(b.Bytes());
         e.PlayMetafile(mf);
       },
       {"textLength=\"56.0000\" lengthAdjust=\"spacing\" style=\"font-family: Arial, sans-serif; font-size: 12pt; "
        "letter-spacing: -"},
       {"12pt; letter-spacing: -0.0", "px; fill: #000000\">W</text>", "letter-spacing: 0", "letter-spacing: 1",
        "letter-spacing: 2"}},
      {"control characters XML cannot hold are dropped",
       [](TpqSVGEngine& e) { e.TextOut(10, 10, std::string("x\x01y\x0Cz")); },
       {">xyz</text>"},
       {}},
      {"a link starting with www. gets http:// in front",
       [](TpqSVGEngine& e) { e.TextOut(10, 10, "see www.x.org/a?b=c now"); },
       {">see <a xlink:href=\"http://www.x.org/a?b=c\">www.x.org/a?b=c</a> now"},
       {}},
      {"a link with http: keeps its address; an ampersand inside stays escaped",
       [](TpqSVGEngine& e) { e.TextOut(10, 10, "http://a.b/c?d&e go"); },
       {"<a xlink:href=\"http://a.b/c?d&amp;e\">http://a.b/c?d&amp;e</a> go"},
       {"http://http"}},
      {"links are off without ActiveHyperLinks",
       [](TpqSVGEngine& e) {
         e.PlainSheetPreferences().SetActiveHyperLinks(false);
         e.TextOut(10, 10, "www.x.org");
       },
       {">www.x.org</text>"},
       {"<a "}},
      {"rotated text turns its background and itself; the next shape does not turn",
       [](TpqSVGEngine& e) {
         e.SetTextRotation(90);
         e.TextOut(50, 60, "Up");
         e.Line(0, 0, 5, 5);
       },
       {"fill=\"none\" />", "\" transform=\"rotate(270 50.0000 60.0000)\" fill=\"none\" />",
        "<text x=\"50.0000\" y=\"70.6667\" transform=\"rotate(270 50.0000 60.0000)\" textLength=\"",
        "<line x1=\"0.0000\" y1=\"0.0000\" x2=\"5.0000\" y2=\"5.0000\" fill=\"none\" style=\"stroke:#000000; "
        "stroke-width:1;\" />"},
       {}},
      {"decorations, bold and italic go into the style",
       [](TpqSVGEngine& e) {
         e.SetFont(MakeFont("Times New Roman", 12, fsBold | fsItalic | fsUnderline | fsStrikeOut, clRed));
         e.TextOut(10, 10, "x");
       },
       {"style=\"font-style: italic; font-weight: bold; font-family: Times New Roman, serif; font-size: 12pt; "
        "text-decoration: underline line-through; fill: #FF0000\">"},
       {}},
      {"a Bezier of four points is one C segment",
       [bez4](TpqSVGEngine& e) { e.PolyBezier(bez4); },
       {"<path d=\"M 0.0000,0.0000 C 10.0000,0.0000 10.0000,10.0000 20.0000,10.0000\" fill=\"none\""},
       {}},
      {"a Bezier of six points is one C segment too",
       [bez6](TpqSVGEngine& e) { e.PolyBezier(bez6); },
       {"<path d=\"M 0.0000,0.0000 C 10.0000,0.0000 10.0000,10.0000 20.0000,10.0000\" fill=\"none\""},
       {"30.0000"}},
      {"a pie whose rays are equal has large-arc flag 0",
       [](TpqSVGEngine& e) { e.Pie(0, 0, 100, 100, 100, 50, 100, 50, true); },
       {"<path d=\"M 100.0000 50.0000 A 50.0000 50.0000 0 0 0 100.0000 50.0000 L 50.0000 50.0000 z\""},
       {}},
      {"a chord over three quarters takes the large arc",
       [](TpqSVGEngine& e) { e.Chord(0, 0, 100, 100, 100, 50, 50, 100, true); },
       {" A 50.0000 50.0000 0 1 0 50.0000 100.0000 z\""},
       {}},
      {"a round rectangle's radii are half its corner size; a dashed pen keeps its pattern",
       [](TpqSVGEngine& e) {
         TPen p;
         p.SetStyle(psDash);
         p.SetColor(clBlue);
         p.SetWidth(3);
         e.SetPen(p);
         e.RoundRect(10, 20, 110, 70, 16, 12, false);
       },
       {"<rect x=\"10.0000\" y=\"20.0000\" width=\"100.0000\" height=\"50.0000\" rx=\"8.0000\" ry=\"6.0000\" "
        "fill=\"none\" style=\"stroke:#0000FF; stroke-width:3; stroke-dasharray: 3mm,1mm;\" />"},
       {}},
      {"an open polyline is never filled; a closed polygon is, by alternate lines",
       [](TpqSVGEngine& e) {
         e.SetBrush(Brush(bsSolid, clWhite));
         e.PolyLine({{1, 2}, {3, 4.5}});
         e.Polygon({{1, 2}, {3, 4}, {5, 2}}, true);
       },
       {"<polyline points=\"1.0000,2.0000 3.0000,4.5000\" fill=\"none\"",
        "<polygon points=\"1.0000,2.0000 3.0000,4.0000 5.0000,2.0000\" fill-rule=\"evenodd\" fill=\"#FFFFFF\"  style="},
       {}},
      {"a clear pen writes no stroke",
       [](TpqSVGEngine& e) {
         TPen p;
         p.SetStyle(psClear);
         e.SetPen(p);
         e.SetBrush(Brush(bsSolid, clWhite));
         e.Ellipse(0, 0, 20, 10, true);
       },
       {"<ellipse cx=\"10.0000\" cy=\"5.0000\" rx=\"10.0000\" ry=\"5.0000\" fill=\"#FFFFFF\"  />"},
       {"stroke"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc d("elements", 200, 150);
    d.engine.BeginDoc();
    d.engine.SetFont(MakeFont("Arial", 8));
    d.engine.SetBrush(Brush(bsClear));
    c.draw(d.engine);
    d.engine.EndDoc();
    const std::string page = d.Page(1);
    for (const std::string& p : c.present) EXPECT_NE(page.find(p), std::string::npos) << p << "\n" << page;
    for (const std::string& a : c.absent) EXPECT_EQ(page.find(a), std::string::npos) << a << "\n" << page;
  }
}

// Three pages make three complete documents; hatch patterns are shared within a page and
// numbered from 0 again on the next.
TEST(SVGEngine, PagesAndPatterns) {
  Doc d("pages", 200, 100);
  d.engine.BeginDoc();
  d.engine.SetBrush(Brush(bsCross, clRed));
  d.engine.Rectangle(0, 0, 10, 10, true);
  d.engine.Ellipse(20, 0, 30, 10, true);
  d.engine.SetBrush(Brush(bsHorizontal, clRed));
  d.engine.Rectangle(40, 0, 50, 10, true);
  d.engine.NewPage();
  d.engine.SetBrush(Brush(bsHorizontal, clRed));
  d.engine.Rectangle(0, 0, 10, 10, true);
  d.engine.NewPage();
  d.engine.EndDoc();

  const std::string p1 = d.Page(1), p2 = d.Page(2), p3 = d.Page(3);
  EXPECT_EQ(Count(p1, "<pattern "), 2u);
  EXPECT_EQ(Count(p1, "fill=\"url(#pqPattern0)\" "), 2u);
  EXPECT_EQ(Count(p1, "fill=\"url(#pqPattern1)\" "), 1u);
  EXPECT_NE(p1.find("<defs>\r\n<pattern id=\"pqPattern0\" patternUnits=\"userSpaceOnUse\"\r\n"
                    "x=\"0\" y=\"0\" width=\"10\" height=\"10\" viewBox=\"0 0 5 5\">\r\n"
                    "<path fill=\"none\" stroke=\"#FF0000\" d=\"M 2.5 0 L 2.5 5 M 0 2.5 L 5 2.5\" />\r\n"
                    "</pattern>\r\n"),
            std::string::npos)
      << p1;
  EXPECT_NE(p2.find("<pattern id=\"pqPattern0\""), std::string::npos);
  EXPECT_NE(p2.find("d=\"M 0 2.5 L 5 2.5\""), std::string::npos);
  EXPECT_EQ(p2.find("pqPattern1"), std::string::npos);
  for (const std::string* p : {&p1, &p2, &p3}) {
    EXPECT_EQ(p->rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<svg ", 0), 0u);
    EXPECT_EQ(p->substr(p->size() - 6), "</svg>");
  }
  EXPECT_EQ(p3.find("<rect"), std::string::npos);
}

// One file per distinct image drawing: the same image at the same size is written once, at
// another size (not stretched) once more, with the next number.
TEST(SVGEngine, ImageFilesAreReused) {
  Doc d("reuse", 400, 300);
  d.engine.BeginDoc();
  const int index = d.engine.AddImage(Picture(40, 30, clBlue));
  d.engine.DrawImageIndex({10, 10, 50, 40}, index);
  d.engine.DrawImageIndex({100, 10, 140, 40}, index);
  d.engine.DrawImageIndex({10, 100, 30, 115}, index);
  d.engine.ImageSettings().SetOutputImageFormat(ifPNG);
  d.engine.DrawImageIndex({200, 100, 240, 130}, index);
  d.engine.EndDoc();
  const std::string page = d.Page(1);
  EXPECT_EQ(Count(page, "xlink:href=\"page_1_I.jpg\""), 2u) << page;
  EXPECT_EQ(Count(page, "xlink:href=\"page_2_I.jpg\""), 1u) << page;
  EXPECT_EQ(Count(page, "xlink:href=\"page_3_I.png\""), 1u) << page;
  EXPECT_EQ(d.engine.ImageFiles().size(), 3u);
  EXPECT_FALSE(std::filesystem::exists(d.base + "_4_I.jpg"));
}

// Only JPEG and PNG are offered: another format is refused with a message and the
// setting stays.
TEST(SVGEngine, RefusedImageFormats) {
  TpqSVGEngine e;
  EXPECT_EQ(e.ImageSettings().OutputImageFormat(), ifJPEG);
  std::string seen;
  SetMessageDlgHook([&](const std::string& text, TMsgDlgType, unsigned) {
    seen = text;
    return mrOk;
  });
  for (TpqOutputImageFormat f : {ifBMP, ifGIF, ifMetafile}) {
    seen.clear();
    e.ImageSettings().SetOutputImageFormat(f);
    EXPECT_EQ(e.ImageSettings().OutputImageFormat(), ifJPEG);
    EXPECT_EQ(seen, "The SVG supports only JPEG and PNG image formats");
  }
  e.ImageSettings().SetOutputImageFormat(ifPNG);
  EXPECT_EQ(e.ImageSettings().OutputImageFormat(), ifPNG);
  ResetHooks();
}

// A page whose file cannot be made fails the export and leaves nothing behind.
TEST(SVGEngine, UnwritablePageLeavesNothing) {
  Doc d("unwritable", 200, 100);
  d.engine.SetFileName(d.dir + "/missing/folder/page");
  d.engine.Preferences().SetProcessAfterEachPage(true);
  d.engine.BeginDoc();
  d.engine.TextOut(1, 1, "x");
  EXPECT_THROW(d.engine.NewPage(), EFileCreateError);
  EXPECT_FALSE(d.engine.DocumentOpen());
  EXPECT_TRUE(std::filesystem::is_empty(d.dir));
}

// With a user stream the pages follow each other in that stream.
TEST(SVGEngine, UserStreamHoldsEveryPage) {
  TMemoryStream stream;
  Doc d("stream", 100, 100);
  d.engine.Preferences().SetOutputToUserStream(true);
  d.engine.SetUserStream(&stream);
  d.engine.BeginDoc();
  d.engine.TextOut(1, 1, "one");
  d.engine.NewPage();
  d.engine.TextOut(1, 1, "two");
  d.engine.EndDoc();
  const std::string s(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
  EXPECT_EQ(Count(s, "<?xml "), 2u);
  EXPECT_LT(s.find(">one"), s.find(">two"));
  EXPECT_TRUE(std::filesystem::is_empty(d.dir));
}

// ---- Real readers ----------------------------------------------------------------------------

namespace {

// A page of every shape kind and some text, painted through a canvas: once into the
// engine's page (as the converter's metafiles are), once onto our raster canvas.
void PaintShapesPage(TCanvas& c) {
  c.Pen().SetWidth(3);
  c.Pen().SetColor(clNavy);
  c.Brush().SetColor(clYellow);
  c.Rectangle(20, 20, 180, 100);
  c.Brush().SetColor(clLime);
  c.Ellipse(200, 20, 380, 120);
  c.Brush().SetColor(clRed);
  c.Pie(20, 130, 140, 250, 140, 190, 80, 130);
  c.Brush().SetColor(clAqua);
  c.RoundRect(160, 140, 260, 200, 20, 20);
  const TPoint tri[] = {{300, 140}, {380, 240}, {280, 240}};
  c.Brush().SetColor(clFuchsia);
  c.Polygon(tri, 3);
  c.Pen().SetWidth(2);
  c.Pen().SetColor(clBlack);
  c.MoveTo(20, 270);
  c.LineTo(380, 270);
  c.Brush().SetStyle(bsClear);
  c.Font().Assign(MakeFont("Arial", 16, fsBold, clMaroon));
  c.TextOut(40, 40, "Shapes & text");
  c.Font().Assign(MakeFont("Times New Roman", 14, 0, clBlack));
  c.TextOut(170, 210, "Total 12.50");
}

void PaintCodePageText(TCanvas& c, const std::string& line1, const std::string& line2) {
  c.Brush().SetStyle(bsClear);
  c.Font().Assign(MakeFont("Arial", 20, 0, clBlack));
  c.TextOut(20, 30, line1);
  c.Font().Assign(MakeFont("Times New Roman", 20, fsItalic, clNavy));
  c.TextOut(20, 120, line2);
}

// Text is placed one em below its top, where our canvas puts the glyphs' ascent, so a
// glyph may sit up to three pixels lower at 20 points.
constexpr int kReach = 3;

struct RenderedPage {
  std::string svg;
  TBitmap raster;
};

// The engine's SVG of one page of w x h pixels painted by paint, and our raster canvas's
// picture of it.
RenderedPage MakePageOfSize(const std::string& dir, const std::string& name, int w, int h,
                            const std::function<void(TCanvas&)>& paint) {
  TpqSVGEngine e;
  e.SetFileName(dir + "/" + name);
  e.Preferences().SetShowSetupDialog(false);
  e.Preferences().SetOpenAfterCreate(false);
  e.SetMeasurementUnit(muPixels);
  e.Page().SetPaperSize(psCustom);
  e.Page().SetWidth(w);
  e.Page().SetHeight(h);
  e.BeginDoc();
  paint(*e.Canvas());
  e.EndDoc();
  RenderedPage r;
  r.svg = dir + "/" + name + "1.svg";
  r.raster.SetPixelFormat(pf24bit);
  r.raster.SetSize(w, h);
  r.raster.Fill(clWhite);
  paint(r.raster.Canvas());
  return r;
}

RenderedPage MakePage(const std::string& dir, const std::string& name, const std::function<void(TCanvas&)>& paint) {
  return MakePageOfSize(dir, name, 400, 300, paint);
}

// Greek and Cyrillic lines in their code pages.
const std::string kCyrillic1 = "\xcf\xf0\xe8\xe2\xe5\xf2 \xec\xe8\xf0";               // "Привет мир"
const std::string kCyrillic2 = "\xd1\xf7\xe5\xf2 \xb9 42";                            // "Счет № 42"
const std::string kGreek1 = "\xca\xe1\xeb\xe7\xec\xdd\xf1\xe1 \xea\xfc\xf3\xec\xe5";  // "Καλημέρα κόσμε"
const std::string kGreek2 = "\xd4\xe9\xec\xde \x80 12";                               // "Τιμή € 12"

}  // namespace

// xmllint finds every page well-formed; rsvg-convert draws each one, and the picture is
// the raster canvas's picture of the same page within renderers' differences; the text of
// other code pages comes out as the right characters (read back from rsvg's PDF).
TEST(SVGEngineReaders, RsvgDrawsWhatTheRasterCanvasDraws) {
  if (!HaveTool("xmllint") || !HaveTool("rsvg-convert")) GTEST_SKIP() << "xmllint or rsvg-convert not installed";
  const std::string dir = TempDir("rsvg");
  std::vector<RenderedPage> pages;
  pages.push_back(MakePage(dir, "shapes", PaintShapesPage));
  SetSystemCodePage(1251);
  pages.push_back(MakePage(dir, "cp1251", [](TCanvas& c) { PaintCodePageText(c, kCyrillic1, kCyrillic2); }));
  SetSystemCodePage(1253);
  pages.push_back(MakePage(dir, "cp1253", [](TCanvas& c) { PaintCodePageText(c, kGreek1, kGreek2); }));
  SetSystemCodePage(1252);

  for (const RenderedPage& p : pages) {
    SCOPED_TRACE(p.svg);
    ShellRun lint = Shell("xmllint --noout --nonet " + p.svg);
    EXPECT_EQ(lint.status, 0) << lint.out;
    const std::string png = p.svg + ".png";
    ShellRun r = Shell("rsvg-convert -b white -o " + png + " " + p.svg);
    ASSERT_EQ(r.status, 0) << r.out;
    const testsupport::Similarity s =
        testsupport::ComparePictures(testsupport::LoadPictureOnWhite(png, 400, 300), p.raster, kReach);
    std::cout << p.svg << ": rsvg similarity " << s.Figure() << " (" << s.inkA << "/" << s.inkB << " ink pixels)\n";
    EXPECT_GE(s.Figure(), 0.9);
  }

  if (!HaveTool("pdftotext")) return;
  const std::pair<size_t, std::vector<std::string>> expected[] = {{1, {"Привет мир", "Счет № 42"}},
                                                                  {2, {"Καλημέρα κόσμε", "Τιμή € 12"}}};
  for (const auto& [i, words] : expected) {
    const std::string pdf = pages[i].svg + ".pdf";
    ShellRun r = Shell("rsvg-convert -f pdf -o " + pdf + " " + pages[i].svg + " && pdftotext " + pdf + " -");
    ASSERT_EQ(r.status, 0) << r.out;
    for (const std::string& w : words) EXPECT_NE(r.out.find(w), std::string::npos) << w << " in\n" << r.out;
  }
}

// Chromium shows the pages as pictures (<img>, which needs the namespaces) in one window;
// each is compared with our raster canvas's picture.
TEST(SVGEngineReaders, ChromiumShowsThePagesAsImages) {
  const char* browser = HaveTool("chromium") ? "chromium" : nullptr;
  if (!browser) GTEST_SKIP() << "chromium not installed";
  const std::string dir = TempDir("chromium");
  std::vector<RenderedPage> pages;
  pages.push_back(MakePage(dir, "shapes", PaintShapesPage));
  SetSystemCodePage(1251);
  pages.push_back(MakePage(dir, "cp1251", [](TCanvas& c) { PaintCodePageText(c, kCyrillic1, kCyrillic2); }));
  SetSystemCodePage(1253);
  pages.push_back(MakePage(dir, "cp1253", [](TCanvas& c) { PaintCodePageText(c, kGreek1, kGreek2); }));
  SetSystemCodePage(1252);

  std::ofstream html(dir + "/show.html", std::ios::binary);
  html << "<!DOCTYPE html><html><body style=\"margin:0;background:#fff\">";
  for (size_t i = 0; i < pages.size(); ++i)
    html << "<img style=\"position:absolute;left:0;top:" << i * 300 << "px\" src=\""
         << std::filesystem::path(pages[i].svg).filename().string() << "\">";
  html << "</body></html>";
  html.close();
  const std::string shot = dir + "/shot.png";
  ShellRun r = Shell(std::string(browser) +
                     " --headless=new --no-sandbox --disable-gpu --hide-scrollbars "
                     "--force-device-scale-factor=1 --user-data-dir=" +
                     dir +
                     "/profile --window-size=400,900 "
                     "--screenshot=" +
                     shot + " file://" + dir + "/show.html");
  ASSERT_TRUE(std::filesystem::exists(shot)) << r.out;
  const TBitmap all = testsupport::LoadPictureOnWhite(shot, 400, 900);
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(pages[i].svg);
    TBitmap one;
    one.SetPixelFormat(pf24bit);
    one.SetSize(400, 300);
    one.Canvas().CopyRect(TRect{0, 0, 400, 300}, all,
                          TRect{0, static_cast<int>(i) * 300, 400, static_cast<int>(i + 1) * 300});
    const testsupport::Similarity s = testsupport::ComparePictures(one, pages[i].raster, kReach);
    std::cout << pages[i].svg << ": chromium similarity " << s.Figure() << " (" << s.inkA << "/" << s.inkB
              << " ink pixels)\n";
    EXPECT_GE(s.Figure(), 0.9);
  }
}

// Corpus metafiles, replayed as the converter does, and the report workload: every page is
// well-formed and rsvg-convert draws it; a corpus page's picture is our raster canvas's
// picture of the same metafile within renderers' differences. The figure is lower than for
// the pages above because it also holds where the metafile processor and the metafile
// player each put text (several pixels apart on some pages).
TEST(SVGEngineReaders, CorpusPagesAndWorkload) {
  if (!HaveTool("xmllint") || !HaveTool("rsvg-convert")) GTEST_SKIP() << "xmllint or rsvg-convert not installed";
  const std::string dir = TempDir("corpus");
  std::vector<std::string> svgs;
#ifdef VISTRANE_SHARED_DIR
  const std::filesystem::path corpus = std::filesystem::path(VISTRANE_SHARED_DIR) / "corpus" / "emf";
  for (const char* name :
       {"libemf2svg-EA-test-file-020.emf", "libemf2svg-EA-test-file-011.emf", "libuemf-test_libuemf_ref.emf",
        "libemf2svg-test-126.emf", "wmf2svg-fulltest.emf", "libemf2svg-test-001.emf"}) {
    if (!std::filesystem::exists(corpus / name)) continue;
    SCOPED_TRACE(name);
    TMetafile loaded;
    loaded.LoadFromFile((corpus / name).string());
    // Re-recorded at 96 pixels per inch with its frame filling the page, as the converter does.
    TMetafile mf;
    mf.SetSize(loaded.Width(), loaded.Height());
    {
      TMetafileCanvas c(mf);
      c.StretchDraw(TRect{0, 0, loaded.Width(), loaded.Height()}, loaded);
    }
    const std::string stem = std::filesystem::path(name).stem().string();
    RenderedPage page = MakePageOfSize(dir, stem, mf.Width(), mf.Height(), [&](TCanvas& c) {
      c.StretchDraw(TRect{0, 0, mf.Width(), mf.Height()}, mf);
    });
    const std::string png = page.svg + ".png";
    ShellRun r = Shell("xmllint --noout --nonet " + page.svg + " && rsvg-convert -b white -o " + png + " " + page.svg);
    ASSERT_EQ(r.status, 0) << r.out;
    const testsupport::Similarity s = testsupport::ComparePictures(
        testsupport::LoadPictureOnWhite(png, mf.Width(), mf.Height()), page.raster, kReach);
    page.raster.SaveToFile(page.svg + ".raster.bmp");  // beside rsvg's picture, for a look
    std::cout << name << ": rsvg similarity " << s.Figure() << " (" << s.inkA << "/" << s.inkB << " ink pixels)\n";
    EXPECT_GE(s.Figure(), 0.65);
  }
#endif
  // The workload: two pages of text, grid, shapes and an image.
  TpqSVGEngine e;
  e.SetFileName(dir + "/workload");
  e.Preferences().SetShowSetupDialog(false);
  e.Preferences().SetOpenAfterCreate(false);
  e.SetMeasurementUnit(muPoints);
  e.BeginDoc();
  const int image = e.AddImage(Picture(200, 100, clTeal));
  for (int p = 0; p < 2; ++p) {
    if (p) e.NewPage();
    TFont f = MakeFont("Arial", 10);
    e.SetFont(f);
    e.SetBrush(Brush(bsClear));
    for (int i = 0; i < 60; ++i) e.TextOut(40, 51 + 12 * i, "Line " + std::to_string(i) + " Invoice & <Total> 12.50");
    for (int i = 0; i < 30; ++i) e.Line(36, 48 + 24 * i, 559, 48 + 24 * i);
    e.SetBrush(Brush(bsBDiagonal, clRed));
    e.Ellipse(80, 787, 220, 823, true);
    e.DrawImageIndex({360, 600, 510, 675}, image);
  }
  e.EndDoc();
  for (int p = 1; p <= 2; ++p) {
    const std::string svg = dir + "/workload" + std::to_string(p) + ".svg";
    ShellRun r = Shell("xmllint --noout --nonet " + svg + " && rsvg-convert -o " + svg + ".png " + svg);
    EXPECT_EQ(r.status, 0) << svg << "\n" << r.out;
  }
}

// No two words run together and none is lost: rsvg's PDF of each SVG page holds exactly the
// words of our own PDF's page of the same sample (pdftotext of both, word for word).
TEST(SVGEngineReaders, RsvgShowsTheWordsOfThePdfOneForOne) {
  if (!HaveTool("rsvg-convert") || !HaveTool("pdftotext")) GTEST_SKIP() << "rsvg-convert or pdftotext not installed";
  const std::string convert = std::string(VISTRANE_BINARY_DIR) + "/vistrane-convert";
  if (!std::filesystem::exists(convert)) GTEST_SKIP() << "vistrane-convert is not built";
  const std::string dir = TempDir("oneforone");
  auto words = [](const std::string& text) {
    std::multiset<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;) out.insert(w);
    return out;
  };
  for (const char* sample : {"letter.rtf", "invoice.ace", "statement.frp"}) {
    SCOPED_TRACE(sample);
    const std::string in = std::string(VISTRANE_SOURCE_DIR) + "/samples/" + sample;
    const std::string stem = dir + "/" + std::filesystem::path(sample).stem().string();
    ASSERT_EQ(Shell("'" + convert + "' --quiet '" + in + "' '" + stem + ".pdf'").status, 0);
    ASSERT_EQ(Shell("'" + convert + "' --quiet '" + in + "' '" + stem + ".svg'").status, 0);
    int pages = 0;
    for (int page = 1; std::filesystem::exists(stem + std::to_string(page) + ".svg"); ++page, ++pages) {
      const std::string svg = stem + std::to_string(page) + ".svg", theirs = svg + ".pdf";
      ASSERT_EQ(Shell("rsvg-convert -f pdf -o '" + theirs + "' '" + svg + "'").status, 0);
      const std::string n = std::to_string(page);
      EXPECT_EQ(words(Shell("pdftotext '" + theirs + "' -").out),
                words(Shell("pdftotext -f " + n + " -l " + n + " '" + stem + ".pdf' -").out))
          << "page " << page;
    }
    EXPECT_GE(pages, 1);
  }
}
