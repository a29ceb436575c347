// The HTML engine's page markup: a whole small page compared byte for byte, then the text,
// shape, image, table and style rules one behaviour at a time, the files written beside the
// page, and the failures.
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "engine/pqUtils.h"
#include "platform/CodePage.h"
#include "support/EmfBuilder.h"
#include "support/HtmlOutput.h"

using namespace quill;
using namespace htmltest;

namespace {

// Draws one page with draw() and returns the single-file output.
std::string OnePage(const OutputDir& dir, const std::function<void(TpqHTMLEngine&)>& draw,
                    const std::function<void(TpqHTMLEngine&)>& setup = {}) {
  // The setup call runs after Prepare and before BeginDoc, so settings read when a document opens
  // are in place from the first page: links, class rules, background and image format.
  TpqHTMLEngine e;
  Prepare(e, dir / "rep");
  if (setup) setup(e);
  e.BeginDoc();
  // Each drawing starts from the default font and a clear brush, so a case that draws text gets no
  // background box unless it sets a brush of its own.
  e.SetFont(Font());
  e.SetBrush(Clear());
  draw(e);
  e.EndDoc();
  // Only rep.htm is read and returned; callers check any picture files through dir.
  return Read(dir / "rep.htm");
}

}  // namespace

// A whole document with one text item and one bitmap has its markup checked byte for byte, line
// endings included, along with the files it leaves and the file lists the engine keeps.
TEST(HtmlPage, SmallPageIsWrittenExactly) {
  OutputDir dir;
  TpqHTMLEngine e;
  Prepare(e, dir / "rep");
  e.DocInfo().SetTitle("T");
  e.BeginDoc();
  e.SetFont(Font());
  e.SetBrush(Clear());
  e.TextOut(96, 48, "Hello World");
  e.DrawImageRect({100, 200, 300, 350}, Picture(200, 150));
  e.EndDoc();

  // Whole-pixel widths at 13 pixels, spread for a browser setting the text at 13.33.
  const int w = e.TextSize("Hello World", Font()).cx;
  // Item tops are the drawn y plus 2, so 48 gives 50 and 200 gives 202. The image box is 2 pixels
  // wider and taller than the 200 by 150 picture, and the end-of-page rule sits at 1121.
  const std::string expected =
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 transitional//EN\">\r\n"
      "<html> <head>\r\n"
      "<title>T</title>\r\n"
      "<meta HTTP-EQUIV=\"Content-Style-Type\" CONTENT=\"text/css\" CHARSET=\"windows-1252\"></meta>\r\n"
      "<meta NAME=\"Subject\" CONTENT=\"\"></meta>\r\n"
      "<meta NAME=\"Keywords\" CONTENT=\"\"></meta>\r\n"
      "<meta NAME=\"Author\" CONTENT=\"\"></meta>\r\n"
      "<meta NAME=\"Creator\" CONTENT=\"\"></meta>\r\n"
      "<meta NAME=\"Producer\" CONTENT=\"Tarvelle Quillstone v1.01\"></meta>\r\n"
      "<style>\r\n"
      "<!--\r\n"
      "body {background: #FFFFFF no-repeat center fixed}\r\n"
      "SPAN {position: absolute; visibility: hidden}\r\n"
      "-->\r\n"
      "</style>\r\n"
      "</head>\r\n"
      "<body bgcolor = \"#FFFFFF\">\r\n"
      "<div style=\"position: absolute; top: 50px; left: 96px; width:" +
      std::to_string(w) +
      "px; white-space: nowrap; letter-spacing: -0.26px; font:10pt Arial, sans-serif; color: "
      "#000000\">Hello&nbsp;World\r\n"
      "</div>\r\n"
      "<div style=\"position: absolute; top: 202px; left: 100px; width: 202px; height: 152px;\"><img "
      "style=\"position: absolute; top: 0px; left: 0px; width: 200px; height: 150px;\" "
      "src=\"rep_1_I.bmp\"></img></div>\r\n"
      "<div style=\"position: absolute; top: 1121px\"><hr size= 2 width= 784 noshade></hr></div>\r\n"
      "</body>\r\n"
      "</html>\r\n";
  EXPECT_EQ(Read(dir / "rep.htm"), expected);
  // The bitmap is the only file besides the page. CreatedFiles lists the page first, while
  // ExtraFiles holds the picture alone.
  EXPECT_EQ(dir.Files(), (std::set<std::string>{"rep.htm", "rep_1_I.bmp"}));
  EXPECT_EQ(e.CreatedFiles(), (TStrings{dir / "rep.htm", dir / "rep_1_I.bmp"}));
  EXPECT_EQ(e.ExtraFiles(), (TStrings{dir / "rep_1_I.bmp"}));
  // The two opening bytes "BM" show a Windows bitmap was written, matching the .bmp name in the
  // markup.
  EXPECT_EQ(Read(dir / "rep_1_I.bmp").substr(0, 2), "BM");
}

// Text content: trimmed, blanks and breaks as markup, markup characters escaped, and web
// addresses wrapped in links in the text's own font.
TEST(HtmlText, ContentIsEscapedAndLinked) {
  // a and s are the link's opening markup around its address. The link's style repeats the text's
  // own font and colour, so a link looks like the text around it.
  const std::string a = "<a href=\"", s = "\" style=\"font: 10pt Arial, sans-serif; color: #000000\">";
  // Each case gives the text drawn, whether active links are on, and the markup expected between
  // the DIV's opening tag and its closing line break.
  struct Case {
    const char* name;
    std::string text;
    bool links;
    std::string expected;
  } cases[] = {
      {"leading blanks place the text, trailing ones go", "  two words \r\n", true, "&nbsp;&nbsp;two&nbsp;words"},
      {"line break", "one\r\ntwo", true, "one<br/>\r\ntwo"},
      {"markup characters", "a<b & \"c\" >", true, "a&lt;b&nbsp;&amp;&nbsp;&quot;c&quot;&nbsp;&gt;"},
      {"www link", "see www.x.com", true, "see&nbsp;" + a + "http://www.x.com" + s + "www.x.com</a>"},
      {"http link kept", "go http://q.org/a now", true,
       "go&nbsp;" + a + "http://q.org/a" + s + "http://q.org/a</a>&nbsp;now"},
      {"upper-case scheme", "HTTP://X", true, a + "HTTP://X" + s + "HTTP://X</a>"},
      {"ftp link", "ftp://f.net", true, a + "ftp://f.net" + s + "ftp://f.net</a>"},
      {"same link twice", "www.a.b or www.a.b", true,
       a + "http://www.a.b" + s + "www.a.b</a>&nbsp;or&nbsp;" + a + "http://www.a.b" + s + "www.a.b</a>"},
      {"ampersand in a link", "www.q.com/a?b&c", true,
       a + "http://www.q.com/a?b&amp;c" + s + "www.q.com/a?b&amp;c</a>"},
      {"links off", "see www.x.com", false, "see&nbsp;www.x.com"},
  };
  // Each case gets a fresh directory and engine, so no file or counter carries over from one case
  // to the next.
  for (const Case& c : cases) {
    OutputDir dir;
    const std::string page = OnePage(
        dir, [&](TpqHTMLEngine& e) { e.TextOut(10, 10, c.text); },
        [&](TpqHTMLEngine& e) { e.HTMLPreferences().SetActiveHyperLinks(c.links); });
    const std::string body = Body(page);
    // A link's own style also ends in this colour, but find returns the first match, which belongs
    // to the DIV. The content then runs up to the "\r\n</div>" that closes the text.
    const size_t open = body.find("color: #000000\">");
    ASSERT_NE(open, std::string::npos) << c.name;
    const size_t from = open + std::string("color: #000000\">").size();
    EXPECT_EQ(body.substr(from, body.find("\r\n</div>") - from), c.expected) << c.name;
  }
}

// One item of each kind, with the markup it must give (page 1 of single-file output: the
// offset is 2).
TEST(HtmlItems, ShapesAndTextMarkup) {
  // Each case holds a drawing and the exact markup it must give once the end-of-page rule is cut
  // off. The text case is the exception and is checked by a substring search.
  struct Case {
    const char* name;
    std::function<void(TpqHTMLEngine&)> draw;
    std::string expected;
  } cases[] = {
      {"horizontal line", [](TpqHTMLEngine& e) { e.Line(10, 20, 110, 20); },
       "<div style=\"font: 0pt; position: absolute; top: 22px; left: 10px; width: 100px; height: 1px; "
       "border-top: 1px solid #000000\"></div>\r\n"},
      {"vertical line, thick: centred, and solid as wide pens draw",
       [](TpqHTMLEngine& e) {
         // The pen is 3 wide, dashed and red, yet the expected border is solid. Left is 39, one
         // pixel left of x 40, so the border is centred on the line; top 32 is the smaller y, 30,
         // plus 2, and the height is the 60-pixel span.
         TPen p;
         p.SetWidth(3);
         p.SetStyle(psDash);
         p.SetColor(clRed);
         e.SetPen(p);
         e.Line(40, 90, 40, 30);
       },
       "<div style=\"font: 0pt; position: absolute; top: 32px; left: 39px; width: 3px; height: 60px; "
       "border-left: 3px solid #FF0000\"></div>\r\n"},
      {"dotted line",
       [](TpqHTMLEngine& e) {
         TPen p;
         p.SetStyle(psDot);
         e.SetPen(p);
         e.Line(10, 20, 110, 20);
       },
       "<div style=\"font: 0pt; position: absolute; top: 22px; left: 10px; width: 100px; height: 1px; "
       "border-top: 1px dotted #000000\"></div>\r\n"},
      {"line of length 0 is vertical", [](TpqHTMLEngine& e) { e.Line(5, 5, 5, 5); },
       "<div style=\"font: 0pt; position: absolute; top: 7px; left: 5px; width: 1px; height: 0px; "
       "border-left: 1px solid #000000\"></div>\r\n"},
      {"clear pen draws no line",
       [](TpqHTMLEngine& e) {
         // A clear pen draws nothing, so the body before the end rule must be empty.
         TPen p;
         p.SetStyle(psClear);
         e.SetPen(p);
         e.Line(10, 20, 110, 20);
       },
       ""},
      {"filled rectangle",
       [](TpqHTMLEngine& e) {
         e.SetBrush(Solid(clYellow));
         e.Rectangle(10, 20, 60, 40, true);
       },
       "<div style=\"position: absolute; font: 0pt; top: 22px; left: 10px; width: 50px; height: 20px; "
       "box-sizing: border-box; background-color: #FFFF00; border: 1px solid #000000\"></div>\r\n"},
      {"rectangle one pixel wide: pen width less 1",
       [](TpqHTMLEngine& e) {
         // A pen 2 wide on a rectangle one pixel across gives a 1px border, the pen width less 1.
         // The lone "; " stands where a filled rectangle's background-color would go.
         TPen p;
         p.SetWidth(2);
         e.SetPen(p);
         e.Rectangle(10, 20, 11, 40, false);
       },
       "<div style=\"position: absolute; font: 0pt; top: 22px; left: 10px; width: 1px; height: 20px; "
       "box-sizing: border-box; ; border: 1px solid #000000\"></div>\r\n"},
      {"rectangle with a clear pen",
       [](TpqHTMLEngine& e) {
         // With a clear pen the border declaration is left out entirely, while the solid blue fill
         // is kept.
         TPen p;
         p.SetStyle(psClear);
         e.SetPen(p);
         e.SetBrush(Solid(clBlue));
         e.Rectangle(0, 0, 8, 8, true);
       },
       "<div style=\"position: absolute; font: 0pt; top: 2px; left: 0px; width: 8px; height: 8px; "
       "box-sizing: border-box; background-color: #0000FF\"></div>\r\n"},
      {"rectangle with a hatch goes as a picture",
       [](TpqHTMLEngine& e) {
         // A hatch brush becomes the first shape picture, rep_1_S.png, sized 50 by 20 like the
         // rectangle, instead of a CSS fill.
         TBrush b;
         b.SetStyle(bsCross);
         e.SetBrush(b);
         e.Rectangle(10, 20, 60, 40, true);
       },
       "<div style=\"position: absolute; top: 22px; left: 10px; width: 50px; height: 20px;\"><img style=\"display: "
       "block\" "
       "src=\"rep_1_S.png\" Width=50 Height=20></img></div>\r\n"},
      {"text on a solid ground: the ground covers the text only",
       [](TpqHTMLEngine& e) {
         // The brush is solid lime and the font bold, italic, underlined Courier New. The expected
         // style lists the background, then the font with italic before bold, then the underline,
         // then the colour.
         e.SetBrush(Solid(clLime));
         e.SetFont(Font("Courier New", 12, clNavy, fsBold | fsItalic | fsUnderline));
         e.TextOut(30, 40, "x");
       },
       ""},
  };
  for (const Case& c : cases) {
    OutputDir dir;
    std::string body = Body(OnePage(dir, c.draw));
    // Everything from the end-of-page rule onward is cut, so each expected string holds only the
    // item's markup.
    body = body.substr(0, body.find("<div style=\"position: absolute; top: 1121px\">"));
    // The text case carries a measured width in its DIV, so only the tail of its style and its
    // content are searched for.
    if (std::string(c.name).rfind("text on", 0) == 0) {
      // The background is the box's own: the head hides every span.
      EXPECT_NE(body.find("background-color: #00FF00; font:italic bold 12pt Courier New, monospace; "
                          "text-decoration: underline; color: #000080\">x\r\n</div>"),
                std::string::npos)
          << body;
      continue;
    }
    EXPECT_EQ(body, c.expected) << c.name;
  }
}

// Turned text stays text, its box turned about its top-left corner (counter-clockwise angles
// of the page are clockwise ones of the style); no picture is made of it.
TEST(HtmlItems, RotatedTextStaysTextInATurnedBox) {
  // angle goes to SetTextRotation; transform is the CSS rotation expected for it.
  struct Case {
    int angle;
    const char* transform;  // nullptr: none
  } cases[] = {{90, "rotate(-90deg)"}, {-90, "rotate(90deg)"}, {45, "rotate(-45deg)"}, {360, nullptr}, {0, nullptr}};
  // Each style angle is the page angle negated: 90 gives -90 and -90 gives 90. 360 is a full turn
  // and 0 no turn, and both give no transform at all.
  for (const Case& c : cases) {
    OutputDir dir;
    const std::string body = Body(OnePage(dir, [&](TpqHTMLEngine& e) {
      e.SetTextRotation(c.angle);
      e.TextOut(50, 50, "Turned");
    }));
    // The text must appear as plain DIV content, and no shape picture may be written for it.
    EXPECT_NE(body.find("\">Turned\r\n</div>"), std::string::npos) << c.angle << body;
    EXPECT_EQ(dir.Files().count("rep_1_S.png"), 0u) << c.angle;
    if (c.transform)
      EXPECT_NE(body.find(std::string("transform-origin: 0 0; transform: ") + c.transform + "; "), std::string::npos)
          << body;
    else
      EXPECT_EQ(body.find("transform"), std::string::npos) << body;
  }
}

// Shapes other than lines, rectangles and ellipses are drawn on a transparent picture,
// written as PNG so the ground stays clear.
TEST(HtmlItems, OtherShapesBecomePictures) {
  // The Bezier and the polygon each become a picture of their own, numbered 1 and 2 in drawing
  // order.
  OutputDir dir;
  const std::string body = Body(OnePage(dir, [](TpqHTMLEngine& e) {
    e.SetBrush(Solid(clRed));
    e.PolyBezier({{10, 10}, {40, 60}, {80, 0}, {110, 50}});
    e.Polygon({{0, 0}, {50, 50}, {0, 50}}, true);
  }));
  EXPECT_NE(body.find("src=\"rep_1_S.png\""), std::string::npos) << body;
  EXPECT_NE(body.find("src=\"rep_2_S.png\""), std::string::npos);
  // The PNG is checked with pngcheck only where that tool is installed; without it, only the
  // markup is checked.
  if (testsupport::HaveTool("pngcheck")) {
    EXPECT_EQ(testsupport::Shell("pngcheck -q " + (dir / "rep_1_S.png")).status, 0);
  }
}

// An ellipse is a box with round corners, however large: no picture of its bounding box.
TEST(HtmlItems, EllipseIsARoundBox) {
  // Both the filled ellipse and the 700 by 700 unfilled one must come out as DIVs with
  // border-radius 50%.
  OutputDir dir;
  const std::string body = Body(OnePage(dir, [](TpqHTMLEngine& e) {
    e.SetBrush(Solid(clRed));
    e.Ellipse(10, 10, 110, 60, true);
    e.SetBrush(Clear());
    e.Ellipse(0, 0, 700, 700, false);
  }));
  // In the filled ellipse's box, top 12 is y 10 plus 2, and the 100 by 50 size comes from the
  // corners (10,10) and (110,60).
  EXPECT_NE(body.find("<div style=\"position: absolute; font: 0pt; top: 12px; left: 10px; width: 100px; height: 50px; "
                      "box-sizing: border-box; border-radius: 50%; background-color: #FF0000; border: 1px solid "
                      "#000000\"></div>"),
            std::string::npos)
      << body;
  // The large ellipse keeps its border but, under the clear brush, has no background-color.
  EXPECT_NE(body.find("width: 700px; height: 700px; box-sizing: border-box; border-radius: 50%; border: 1px"),
            std::string::npos)
      << body;
  EXPECT_EQ(body.find("<img"), std::string::npos);
  // Only the page file exists, so neither ellipse wrote a picture.
  EXPECT_EQ(dir.Files(), (std::set<std::string>{"rep.htm"}));
}

// A slanted line is a turned line box: a page-long diagonal writes no picture.
TEST(HtmlItems, SlantedLineIsATurnedBox) {
  OutputDir dir;
  const std::string body = Body(OnePage(dir, [](TpqHTMLEngine& e) {
    // From (0,0) to (50,50) the length is the square root of 50²+50², about 70.7, and the angle is
    // 45 degrees. The line turns about the middle of its 1-pixel border, origin 0px 0.5px.
    e.Line(0, 0, 50, 50);
    // From (100,900) to (700,20), dx is 600 and dy is -880, so atan2(-880, 600) gives about
    // -55.713 degrees; dy is negative because the line rises up the page.
    e.Line(100, 900, 700, 20);
  }));
  EXPECT_NE(body.find("left: 0.0px; width: 70.7px; height: 0px; border-top: 1px solid #000000; transform-origin: 0px "
                      "0.5px; transform: rotate(45.000deg)"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find("transform: rotate(-55.713deg)"), std::string::npos) << body;
  EXPECT_EQ(body.find("<img"), std::string::npos);
}

// A pie is the ellipse's round box cut to its sector, with its two radii as lines; an arc
// the outline alone, cut the same way. No picture, however large.
TEST(HtmlItems, PieAndArcAreClippedRoundBoxes) {
  OutputDir dir;
  const std::string body = Body(OnePage(dir, [](TpqHTMLEngine& e) {
    e.SetBrush(Solid(clBlue));
    // A circle of 700 pixels around (350, 350); the slice from 80 to 90 degrees
    // (counter-clockwise from the start radial to the end radial).
    e.Pie(0, 0, 700, 700, 411, 5, 350, 0, true);
    // The arc's centre is (100,50). Its start radial points toward (200,50), at 0 degrees, and its
    // end radial toward (100,0), at 90 degrees.
    e.Arc(0, 0, 200, 100, 200, 50, 100, 0);  // the upper right quarter
  }));
  // The clip polygon starts at the centre (350,350) and runs out along the start radial. (411,5)
  // lies at offset (61,-345), about 350.35 long; scaled to 525, one and a half radii, the offset
  // becomes (91.4,-517.0), giving 441.4 and -167.0, past the circle's edge.
  EXPECT_NE(body.find("width: 700px; height: 700px; box-sizing: border-box; border-radius: 50%; clip-path: "
                      "polygon(350.0px 350.0px, 441.4px -167.0px, "),
            std::string::npos)
      << body;
  // The pie's fill and border sit on the clipped round box itself.
  EXPECT_NE(body.find("; background-color: #0000FF; border: 1px solid #000000\"></div>"), std::string::npos);
  // The pie's radii: one slanted, the one at 90 degrees upright.
  EXPECT_EQ(Count(body, "transform: rotate("), 1u);
  EXPECT_EQ(Count(body, "border-left: 1px solid #000000"), 1u);
  // For the arc, the polygon runs from the centre (100,50) to (250,50), 150 pixels along the start
  // radial at 0 degrees.
  EXPECT_NE(body.find("width: 200px; height: 100px; box-sizing: border-box; border-radius: 50%; clip-path: "
                      "polygon(100.0px 50.0px, 250.0px 50.0px, "),
            std::string::npos)
      << body;
  EXPECT_EQ(body.find("<img"), std::string::npos);
  // Neither the pie nor the arc writes a picture, whatever the ellipse's size.
  EXPECT_EQ(dir.Files(), (std::set<std::string>{"rep.htm"}));
}

// A hatched slice of a page-sized pie goes as a picture of the slice, not of the whole
// ellipse.
TEST(HtmlItems, HatchedPieSliceIsAPictureOfTheSliceOnly) {
  OutputDir dir;
  const std::string body = Body(OnePage(dir, [](TpqHTMLEngine& e) {
    // Solid(clBlue) gives the colour, and the style is then changed to a diagonal hatch, which
    // sends the slice out as a picture.
    TBrush hatch = Solid(clBlue);
    hatch.SetStyle(bsBDiagonal);
    e.SetBrush(hatch);
    e.Pie(0, 0, 700, 700, 411, 5, 350, 0, true);
  }));
  std::smatch m;
  // The picture's size in pixels is read from the Width and Height attributes of its img tag.
  ASSERT_TRUE(std::regex_search(body, m, std::regex("Width=([0-9]+) Height=([0-9]+)"))) << body;
  // The slice from about 80 to 90 degrees of a 350 radius spans about 61 pixels across, since
  // (411,5) is 61 right of the centre. A width under 80 therefore means only the slice was
  // pictured, not the 700-wide ellipse.
  EXPECT_LT(std::stoi(m[1]), 80);
  EXPECT_LT(std::stoi(m[2]), 370);
  // The slice reaches from the centre to the top edge, about 350 pixels, so its height lies
  // between 345 and 370.
  EXPECT_GT(std::stoi(m[2]), 345);
}

// A shape drawn again the same, on the same page or another, shows the file written first.
TEST(HtmlItems, RepeatedShapeReusesItsPicture) {
  OutputDir dir;
  TpqHTMLEngine e;
  Prepare(e, dir / "rep");
  e.BeginDoc();
  // The first triangle writes picture 1.
  e.Polygon({{10, 10}, {110, 10}, {60, 60}}, false);
  // The same triangle moved 290 pixels right has the same shape, so it uses the same file.
  e.Polygon({{300, 10}, {400, 10}, {350, 60}}, false);
  e.Polygon({{10, 10}, {110, 10}, {60, 61}}, false);  // one pixel taller: a picture of its own
  e.NewPage();
  // The same shape again on page 2, moved 10 right and 10 down, gets picture 1 once more, so reuse
  // spans pages.
  e.Polygon({{20, 20}, {120, 20}, {70, 70}}, false);
  e.EndDoc();
  // The src values follow drawing order. Only two distinct files are made, and only those two are
  // listed as extra files.
  EXPECT_EQ(AttrValues(Body(Read(dir / "rep.htm")), "src"),
            (std::vector<std::string>{"rep_1_S.png", "rep_1_S.png", "rep_2_S.png", "rep_1_S.png"}));
  EXPECT_EQ(e.ExtraFiles(), (TStrings{dir / "rep_1_S.png", dir / "rep_2_S.png"}));
}

// A justified paragraph with indents and 1.5 line spacing holds text with a markup character and a
// web address.
TEST(HtmlItems, ParagraphKeepsBlanksAndEscapesMarkup) {
  OutputDir dir;
  const std::string body = Body(OnePage(dir, [](TpqHTMLEngine& e) {
    TpqTextFormatting f;
    f.SetLeftIndent(4);
    f.SetRightIndent(6);
    f.SetFirstLineIndent(8);
    f.LineSpacingFactor = 1.5;
    f.Alignment = haJustify;
    e.SetTextFormatting(f);
    e.BeginPara();
    e.ParagraphText("a < b at www.p.org");
    e.EndPara();
  }));
  // The left and right indents become margins on the paragraph's box, while the first-line indent
  // becomes text-indent on the p element.
  EXPECT_NE(body.find("margin-left: 4px; margin-right: 6px; width: "), std::string::npos) << body;
  EXPECT_NE(body.find("<p style=\"position: relative; text-indent: 8px; line-height: "), std::string::npos);
  // The "<" is escaped, but blanks stay ordinary spaces here, unlike TextOut's &nbsp;, and the
  // address still becomes a link.
  EXPECT_NE(body.find("text-align: justify; font:10pt Arial, sans-serif; color: #000000\">a &lt; b at <a "
                      "href=\"http://www.p.org\""),
            std::string::npos)
      << body;
}

// A two-column table has titles, one text cell, one picture cell, and a cell-draw callback that
// clears one column's brush.
TEST(HtmlItems, TableWithTitlesTextAndPicture) {
  OutputDir dir;
  // drawn records the row and column of each cell passed to OnCellDraw, in call order.
  std::vector<std::pair<int, int>> drawn;
  const std::string body = Body(OnePage(
      dir,
      [](TpqHTMLEngine& e) {
        TpqTableSettings ts;
        ts.ShowTitles = true;
        ts.SetTitleRowHeight(20);
        ts.SetColumnWidth(80);
        ts.SetRowHeight(30);
        e.SetTableSettings(ts);
        e.SetBrush(Solid(clSilver));
        // The table starts at (10,100) with 2 columns. The returned list lets titles and
        // alignments be set before any row is added.
        TpqColumnList* cols = e.BeginTable(10, 100, 2);
        // An ASSERT inside the lambda returns from the lambda only, so the outer checks still run
        // and fail on the missing markup.
        ASSERT_NE(cols, nullptr);
        (*cols)[0]->Title = "Name & Co";
        (*cols)[1]->Alignment = haRight;
        e.NewRow();
        e.TableCellText(0, "Widget <b>");
        e.TableCellImage(1, 20, 10, Picture(20, 10));
        e.EndTable();
      },
      [&](TpqHTMLEngine& e) {
        // The callback may change a cell's pen and brush. Clearing column 1's brush drops the
        // bgcolor from that cell.
        e.OnCellDraw = [&](int row, int column, TPen&, TBrush& brush) {
          drawn.emplace_back(row, column);
          if (column == 1) brush.SetStyle(bsClear);
        };
      }));
  // top 102 is y 100 plus 2, and width 160 is two columns of 80.
  EXPECT_NE(body.find("<table border=\"1\" style=\"border-collapse: collapse; position: absolute; top: 102px; "
                      "left: 10px; width: 160px; border: 1px solid #000000\">"),
            std::string::npos)
      << body;
  // Title cells take the engine's silver brush as a bgcolor written without "#", and they escape
  // the title as text is escaped.
  EXPECT_NE(body.find("<th style=\"text-align: left; border: 1px solid #000000; width: 80; height: 20; font:10pt "
                      "Arial, sans-serif; color: #000000\" bgcolor=\"C0C0C0\">Name&nbsp;&amp;&nbsp;Co</th>"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find("<th style=\"text-align: right;"), std::string::npos);
  // A column with no title gets a non-breaking space, so its cell is not empty.
  EXPECT_NE(body.find("&nbsp;</th>"), std::string::npos) << "a column without a title";
  // The text cell escapes "<b>" and ends with a line break.
  EXPECT_NE(body.find("<td bgcolor=\"C0C0C0\" style=\"text-align: left; border: 1px solid #000000; width: 80; "
                      "height: 30; font:10pt Arial, sans-serif; color: #000000\">Widget&nbsp;&lt;b&gt;<br/>\r\n</td>"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find("<td style=\"text-align: right;"), std::string::npos) << "OnCellDraw cleared the brush";
  // The picture cell wraps its 20 by 10 image in a DIV 2 pixels larger each way, like the
  // page-level image box.
  EXPECT_NE(
      body.find("<div style=\"width: 22px; height: 12px;\"><img style=\"display: block; width: 20px; height: 10px;\" "
                "src=\"rep_1_I.bmp\"></img></div>"),
      std::string::npos)
      << body;
  // Only the data row's two cells reach the callback, both as row 0; the title cells are not
  // reported.
  EXPECT_EQ(drawn, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}}));
}

// One file per distinct use of a stored image; the counter runs on into the next document.
TEST(HtmlImages, FilesAreReusedAndNumberedAcrossDocuments) {
  OutputDir dir;
  TpqHTMLEngine e;
  Prepare(e, dir / "rep");
  e.BeginDoc();
  // AddImage stores the picture once, and each DrawImageIndex then decides whether an earlier file
  // can be used again.
  const int img = e.AddImage(Picture(40, 30));
  e.DrawImageIndex({10, 10, 50, 40}, img);
  e.DrawImageIndex({100, 10, 140, 40}, img);  // same size and settings: same file
  // When not stretched, the picture keeps its 40 by 30 size in the larger box, so its file matches
  // the first one.
  e.DrawImageIndex({10, 100, 90, 160}, img);  // larger box, not stretched: natural size, same file
  TpqImageSettings s;
  // Copying the current settings first leaves everything but Stretch and the format unchanged.
  s.Assign(e.ImageSettings());
  s.Stretch = true;
  s.SetOutputImageFormat(ifJPEG);
  e.SetImageSettings(s);
  e.DrawImageIndex({10, 200, 90, 260}, img);  // another format: another file
  e.EndDoc();
  const std::string body = Body(Read(dir / "rep.htm"));
  EXPECT_EQ(AttrValues(body, "src"),
            (std::vector<std::string>{"rep_1_I.bmp", "rep_1_I.bmp", "rep_1_I.bmp", "rep_2_I.jpg"}));
  // After files 1 and 2 the counter stands at 3, the number the next image file takes.
  EXPECT_EQ(e.ImageCounter(), 3);

  // Preparing again and starting a new document leaves the counter as it was, so the next file is
  // again_3_I.bmp.
  Prepare(e, dir / "again");
  e.BeginDoc();
  e.DrawImage(10, 10, Picture(8, 8));
  e.EndDoc();
  EXPECT_EQ(AttrValues(Body(Read(dir / "again.htm")), "src"), (std::vector<std::string>{"again_3_I.bmp"}));
}

// A framed PNG image whose frame leaves out the top side is drawn with a green pen 2 wide.
TEST(HtmlImages, FramedImageHasItsBorders) {
  OutputDir dir;
  const std::string body = Body(OnePage(dir, [](TpqHTMLEngine& e) {
    TpqImageSettings s;
    s.Assign(e.ImageSettings());
    s.DrawFrame = true;
    s.SetOutputImageFormat(ifPNG);
    e.SetImageSettings(s);
    TpqFrame f;
    f.Top = false;
    e.SetFrame(f);
    TPen p;
    p.SetWidth(2);
    p.SetColor(clGreen);
    e.SetPen(p);
    e.DrawImageRect({20, 30, 60, 50}, Picture(40, 20));
  }));
  // Each side drawn becomes a 2px border in the pen's colour. The box is 44 by 24 around the 40 by
  // 20 picture.
  EXPECT_NE(body.find("<div style=\"position: absolute; top: 33px; left: 20px; width: 44px; height: 24px; "
                      "border-left: 2px solid #008000; border-right: 2px solid #008000; border-bottom: 2px solid "
                      "#008000;\"><img style=\"position: absolute; top: 0px; left: 0px; width: 40px; height: 20px;\" "
                      "src=\"rep_1_I.png\"></img></div>"),
            std::string::npos)
      << body;
}

// Setting metafile output shows a message and keeps the format set before it.
TEST(HtmlImages, MetafileOutputIsRefused) {
  TpqHTMLEngine e;
  std::string shown;
  // The hook records the dialog text and answers OK, so no dialog waits for a user.
  vcl::SetMessageDlgHook([&](const std::string& text, vcl::TMsgDlgType, unsigned) {
    shown = text;
    return mrOk;
  });
  e.ImageSettings().SetOutputImageFormat(ifPNG);
  e.ImageSettings().SetOutputImageFormat(ifMetafile);
  // The hook is removed right away so it does not outlive this check.
  vcl::SetMessageDlgHook(nullptr);
  EXPECT_EQ(e.ImageSettings().OutputImageFormat(), ifPNG);
  EXPECT_EQ(shown, "HTML Engine does not support this image format");
}

// Single-file pages are stacked one below the other.
TEST(HtmlPages, SingleFileStacksPagesAndDrawsEndLines) {
  OutputDir dir;
  TpqHTMLEngine e;
  Prepare(e, dir / "rep");
  e.BeginDoc();
  e.SetBrush(Clear());
  e.TextOut(10, 0, "first");
  e.NewPage();
  e.TextOut(10, 0, "second");
  e.EndDoc();
  const std::string body = Body(Read(dir / "rep.htm"));
  // On page 1, text at y 0 sits at top 2; page 2's text sits at 1125, 1123 further down.
  EXPECT_NE(body.find("top: 2px; left: 10px;"), std::string::npos);
  EXPECT_NE(body.find("top: 1125px; left: 10px;"), std::string::npos);
  // There is one rule after each page, at 1121 and at 2242, twice that.
  EXPECT_NE(body.find("<div style=\"position: absolute; top: 1121px\"><hr"), std::string::npos);
  EXPECT_NE(body.find("<div style=\"position: absolute; top: 2242px\"><hr"), std::string::npos);
  // Single-file output creates one file, while PageFiles lists that file once per page.
  EXPECT_EQ(e.CreatedFiles(), (TStrings{dir / "rep.htm"}));
  EXPECT_EQ(e.PageFiles(), (TStrings{dir / "rep.htm", dir / "rep.htm"}));

  // With end lines off, writing again overwrites rep.htm with a document that has none.
  e.HTMLPreferences().SetPageEndLines(false);
  e.BeginDoc();
  e.EndDoc();
  EXPECT_EQ(Read(dir / "rep.htm").find("<hr"), std::string::npos);
}

// A short landscape page between two tall ones: each page starts where the one before ends,
// so none covers another.
TEST(HtmlPages, PagesOfDifferentHeightsDoNotOverlap) {
  // The pages are 400 by 600, then 600 by 400, then 400 by 600 again, each with text at y 0.
  OutputDir dir;
  TpqHTMLEngine e;
  Prepare(e, dir / "rep", 400, 600);
  e.BeginDoc();
  e.SetBrush(Clear());
  e.TextOut(10, 0, "one");
  e.Page().SetWidth(600);
  e.Page().SetHeight(400);
  e.NewPage();
  e.TextOut(10, 0, "two");
  e.Page().SetWidth(400);
  e.Page().SetHeight(600);
  e.NewPage();
  e.TextOut(10, 0, "three");
  e.EndDoc();
  const std::string body = Body(Read(dir / "rep.htm"));
  // The tops are 2, 602 and 1002. Each page starts at the sum of the heights before it (0, 600 and
  // 600+400), plus 2.
  for (const char* at : {"top: 2px; left: 10px;", "top: 602px; left: 10px;", "top: 1002px; left: 10px;"})
    EXPECT_NE(body.find(at), std::string::npos) << at << "\n" << body;
  // The rules sit at 598, 996 and 1594: each page's end (600, 1000 and 1600) less 2, 4 and 6, two
  // pixels more for each page.
  for (const char* rule : {"top: 598px\"><hr", "top: 996px\"><hr", "top: 1594px\"><hr"})
    EXPECT_NE(body.find(rule), std::string::npos) << rule << "\n" << body;
}

// Items drawn under a metafile's clip sit in a DIV that hides what lies outside it, with the
// page's origin restored inside, so the items keep their own coordinates.
TEST(HtmlItems, ClippedItemsAreCutByAClippingBox) {
  OutputDir dir;
  TpqHTMLEngine e;
  Prepare(e, dir / "rep");
  testsupport::EmfBuilder b;
  // The metafile holds a clip rectangle (20,30)-(120,80) and the text "cut" at (10,40), which
  // starts left of the clip's edge.
  b.clip(20, 30, 120, 80).bkMode(1).font(1, -16).select(1).text(10, 40, "cut");
  TMetafile mf;
  mf.SetData(b.Bytes(200, 100));
  e.BeginDoc();
  e.PlayMetafile(0, 0, mf);
  e.EndDoc();
  const std::string body = Body(Read(dir / "rep.htm"));
  // The outer DIV takes the clip's top 30 plus 2 and its left 20, measures 100 by 50, and hides
  // overflow. The inner DIV shifts back by -32 and -20, so the items inside keep page coordinates.
  const size_t clip = body.find(
      "<div style=\"position: absolute; overflow: hidden; top: 32px; left: 20px; width: 100px; height: 50px\">"
      "<div style=\"position: absolute; top: -32px; left: -20px\">\r\n");
  ASSERT_NE(clip, std::string::npos) << body;
  // The text must lie between the opening of the clip boxes and their closing pair of DIVs.
  const size_t text = body.find(">cut", clip), end = body.find("</div></div>\r\n", clip);
  EXPECT_LT(text, end) << body;
}

TEST(HtmlPages, PerPageFilesWithRenamingAndUserStream) {
  OutputDir dir;
  TpqHTMLEngine e;
  Prepare(e, dir / "rep");
  // Per-page output writes one .htm per page, named from the base with the page number added.
  e.HTMLPreferences().SetSingleFile(false);
  // The callback may rename a page file; here page 2's name gains "_two" before the extension.
  e.OnNeedFileName = [](TComponent&, std::string& name, int page) {
    if (page == 2) name += "_two";
  };
  e.BeginDoc();
  e.TextOut(10, 10, "one");
  e.NewPage();
  e.TextOut(10, 10, "two");
  e.EndDoc();
  EXPECT_EQ(e.CreatedFiles(), (TStrings{dir / "rep1.htm", dir / "rep2_two.htm"}));
  // Per-page files carry no 2-pixel offset, so y 10 stays at top 10.
  EXPECT_NE(Read(dir / "rep2_two.htm").find("top: 10px; left: 10px;"), std::string::npos) << "no page offset";
  // Per-page files also get no end-of-page rule.
  EXPECT_EQ(Read(dir / "rep1.htm").find("<hr"), std::string::npos);

  // A user stream receives each page file in turn and no page file is made.
  TMemoryStream out;
  TpqHTMLEngine u;
  Prepare(u, dir / "stream");
  u.HTMLPreferences().SetSingleFile(false);
  u.Preferences().SetOutputToUserStream(true);
  u.SetUserStream(&out);
  u.BeginDoc();
  u.NewPage();
  u.EndDoc();
  // Each page goes to the stream as a full document, so two pages give two DOCTYPEs and two
  // closing html tags.
  EXPECT_EQ(Count(out.AsString(), "<!DOCTYPE"), 2u);
  EXPECT_EQ(Count(out.AsString(), "</html>"), 2u);
  EXPECT_TRUE(u.CreatedFiles().empty());
}

// With OptimizeForIE, styles shared by many elements become class rules.
TEST(HtmlStyles, OptimizeForIEUsesClasses) {
  OutputDir dir;
  const std::string page = OnePage(
      dir,
      [](TpqHTMLEngine& e) {
        e.SetFont(Font("Arial", 10));
        e.TextOut(10, 10, "own");
        e.TextOut(10, 30, "own again");
        e.Rectangle(5, 5, 50, 50, false);
      },
      [](TpqHTMLEngine& e) {
        // Setup turns on class rules and sets the font before the document starts, so that font
        // becomes the DIV rule.
        e.HTMLPreferences().SetOptimizeForIE(true);
        e.SetFont(Font("Arial", 10));
      });
  const std::string body = Body(page);
  // The DIV class rule supplies position and font, so the text DIV's style begins at top; 12 is y
  // 10 plus 2.
  EXPECT_NE(body.find("<div style=\"top: 12px; left: 10px; width:"), std::string::npos) << body;
  EXPECT_EQ(body.find("font:10pt Arial"), std::string::npos) << "the engine's font comes from the DIV rule";
  // The rectangle's border moves into class S0, and its height of 45 is 50 less 5.
  EXPECT_NE(body.find("height: 45px; box-sizing: border-box; \" class=\"S0\"></div>"), std::string::npos) << body;
  const std::string head = Head(page);
  EXPECT_NE(head.find("\r\nDIV {position:absolute; font:10pt Arial, sans-serif; color: #000000}"), std::string::npos)
      << head;
  EXPECT_NE(head.find("\r\n.S0 {border: 1px solid #000000}"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\n.A1:hover {font: 20pt Wingdings; text-decoration: none; color: #FFFFFF; "
                      "background-color: #0000FF}"),
            std::string::npos)
      << head;

  OutputDir dir2;
  const std::string page2 = OnePage(
      dir2,
      [](TpqHTMLEngine& e) {
        // The engine's font when the page is output is the one that needs no class.
        e.SetFont(Font("Times New Roman", 12, clRed));
        e.TextOut(10, 30, "other");
        e.SetFont(Font());
        e.TextOut(10, 10, "own");
      },
      [](TpqHTMLEngine& e) {
        e.HTMLPreferences().SetOptimizeForIE(true);
        e.SetFont(Font());
      });
  EXPECT_NE(Body(page2).find("width:"), std::string::npos);
  // The Times New Roman text differs from the font in the DIV rule, so its font and colour go into
  // class S0.
  EXPECT_NE(Body(page2).find("\" class=\"S0\">other"), std::string::npos) << Body(page2);
  EXPECT_NE(Head(page2).find(".S0 {font:12pt Times New Roman, serif; color: #FF0000}"), std::string::npos);
}

TEST(HtmlStyles, StyleSheetAndScriptFiles) {
  OutputDir dir;
  TpqHTMLEngine e;
  Prepare(e, dir / "rep");
  e.HTMLPreferences().SetOptimizeForIE(true);
  e.HTMLPreferences().SetAutoScroll(true);
  // Styles and scripts go to separate files named from the base, rep_CSS.css and rep_JS.js.
  e.SetOutputStylesToCSSFile(true);
  e.SetOutputScriptsToJSFile(true);
  e.BeginDoc();
  e.SetFont(Font("Verdana", 9));
  e.TextOut(1, 1, "x");
  e.SetFont(Font());
  e.EndDoc();
  const std::string page = Read(dir / "rep.htm");
  EXPECT_EQ(e.CSSFileName(), dir / "rep_CSS.css");
  EXPECT_EQ(e.JSFileName(), dir / "rep_JS.js");
  EXPECT_NE(page.find("<link rel=\"stylesheet\" href=\"rep_CSS.css\" type=\"text/css\"></link>"), std::string::npos);
  EXPECT_NE(page.find("<script language=\"JavaScript\" src=\"rep_JS.js\">\r\n</script>"), std::string::npos);
  // AutoScroll adds a doAll call when the page loads, and doAll is defined in the script file.
  EXPECT_NE(page.find("<body bgcolor = \"#FFFFFF\" onLoad=\"doAll()\">"), std::string::npos);
  EXPECT_EQ(Head(page).find(".S0"), std::string::npos) << "the rules live in the style sheet";
  const std::string css = Read(dir / "rep_CSS.css");
  EXPECT_EQ(css.substr(0, 2), "\r\n") << "single-file output has no link rules";
  EXPECT_NE(
      css.find(
          "body {background: #FFFFFF no-repeat center fixed}\r\nDIV {position:absolute; font: 10pt Arial, sans-serif; "
          "color: #000000; text-align: left}"),
      std::string::npos)
      << css;
  EXPECT_NE(css.find("\r\n.S0 {font:9pt Verdana, sans-serif; color: #"), std::string::npos) << css;
  // The style sheet ends with the SPAN rule that the head carries inline when no style sheet is
  // written.
  EXPECT_TRUE(css.ends_with("\r\nSPAN {position: absolute; visibility: hidden}"));
  const std::string js = Read(dir / "rep_JS.js");
  EXPECT_TRUE(js.starts_with("\r\nvar speed = 1;\r\n")) << js;
  EXPECT_NE(js.find("\tsetInterval(\"scrollwindow()\", 25);\r\n}\r\n\r\nfunction doAll(){\r\ninitialize();\r\n}"),
            std::string::npos);
  // Both files count as extras, and PrepareEMailInfo attaches the page followed by both of them.
  EXPECT_EQ(e.ExtraFiles(), (TStrings{dir / "rep_CSS.css", dir / "rep_JS.js"}));
  e.PrepareEMailInfo();
  EXPECT_EQ(e.EMailInfo().Attachments, (TStrings{dir / "rep.htm", dir / "rep_CSS.css", dir / "rep_JS.js"}));
}

TEST(HtmlStyles, BackgroundRuleForEveryDisplayType) {
  struct Case {
    TpqBackgroundDisplayType type;
    const char* rule;
  } cases[] = {
      {dtTile, "repeat center"},
      {dtTopLeft, "no-repeat top left"},
      {dtTopCenter, "no-repeat top center"},
      {dtTopRight, "no-repeat top right"},
      {dtCenterLeft, "no-repeat center left"},
      {dtCenter, "no-repeat center"},
      {dtCenterRight, "no-repeat center right"},
      {dtBottomLeft, "no-repeat bottom left"},
      {dtBottomCenter, "no-repeat bottom center"},
      {dtBottomRight, "no-repeat bottom right"},
  };
  // The same 16 by 16 picture is assigned as the background in every case.
  TBitmap bg = Picture(16, 16);
  for (const Case& c : cases) {
    OutputDir dir;
    const std::string page = OnePage(
        dir, [](TpqHTMLEngine&) {},
        [&](TpqHTMLEngine& e) {
          // RGB(0x12, 0x34, 0x56) appears in the rule as #123456.
          e.SetBackgroundColor(RGB(0x12, 0x34, 0x56));
          e.BackgroundImage().Assign(&bg);
          e.SetBackgroundImageDisplayType(c.type);
          e.ImageSettings().SetOutputImageFormat(ifPNG);
        });
    // The rule names the background file, the colour, the placement for the display type, and
    // "fixed".
    EXPECT_NE(page.find(std::string("body {background: url(rep_BG.png) #123456 ") + c.rule + " fixed}"),
              std::string::npos)
        << c.rule;
    // The background is written once, as rep_BG.png, in the format the image settings choose.
    EXPECT_EQ(dir.Files(), (std::set<std::string>{"rep.htm", "rep_BG.png"}));
  }
}

TEST(HtmlHead, DocumentInformationIsEscapedMetaData) {
  OutputDir dir;
  const std::string head = Head(OnePage(
      dir, [](TpqHTMLEngine&) {},
      [](TpqHTMLEngine& e) {
        e.DocInfo().SetTitle("Q&A <draft>");
        e.DocInfo().SetSubject("S");
        e.DocInfo().SetKeywords("k1, k2");
        e.DocInfo().SetAuthor("A \"B\"");
        e.DocInfo().SetCreator("C");
      }));
  // The title and meta contents are escaped as text is: &, < and > in the title, and quotes in the
  // author.
  EXPECT_NE(head.find("<title>Q&amp;A &lt;draft&gt;</title>"), std::string::npos);
  EXPECT_NE(head.find("<meta NAME=\"Subject\" CONTENT=\"S\"></meta>\r\n<meta NAME=\"Keywords\" CONTENT=\"k1, "
                      "k2\"></meta>\r\n<meta NAME=\"Author\" CONTENT=\"A &quot;B&quot;\"></meta>\r\n<meta "
                      "NAME=\"Creator\" CONTENT=\"C\"></meta>"),
            std::string::npos)
      << head;
}

// The charset declared is the code page the bytes are in.
TEST(HtmlHead, CharsetNamesTheCodePageWritten) {
  struct Case {
    int cp;
    const char* charset;
  } cases[] = {{1250, "windows-1250"}, {1251, "windows-1251"}, {1252, "windows-1252"}, {1253, "windows-1253"},
               {1257, "windows-1257"}, {874, "windows-874"},   {932, "Shift_JIS"},     {437, ""}};
  // The system code page is saved first and restored after the loop. The loop uses EXPECT rather
  // than ASSERT, so it always ends and the restore runs.
  const int saved = SystemCodePage();
  for (const Case& c : cases) {
    // Each case sets the code page before the engine writes its head.
    SetSystemCodePage(c.cp);
    OutputDir dir;
    const std::string head = Head(OnePage(dir, [](TpqHTMLEngine&) {}));
    // Code page 437 gives an empty name, CHARSET="".
    EXPECT_NE(head.find(std::string("CHARSET=\"") + c.charset + "\""), std::string::npos) << c.cp;
  }
  SetSystemCodePage(saved);
}

TEST(HtmlFailures, StyleSheetThatCannotBeWritten) {
  OutputDir dir;
  TpqHTMLEngine e;
  Prepare(e, dir / "rep");
  e.HTMLPreferences().SetOptimizeForIE(true);
  e.SetOutputStylesToCSSFile(true);
  // A path inside a folder that does not exist makes the style sheet unwritable; a picture is
  // drawn as well.
  e.SetCSSFileName(dir / "missing/folder/s.css");
  e.BeginDoc();
  e.DrawImage(1, 1, Picture(4, 4));
  try {
    // EndDoc must throw; reaching the next line fails the case.
    e.EndDoc();
    FAIL() << "no error";
  } catch (const EFileCreateError& err) {
    EXPECT_EQ(err.Message(), "CSS File Creation Error");
    EXPECT_EQ(err.FileName(), dir / "missing/folder/s.css");
  }
  // After the failure the document is closed, and no file remains in the directory, neither page
  // nor picture.
  EXPECT_FALSE(e.DocumentOpen());
  EXPECT_EQ(dir.Files(), std::set<std::string>{}) << "nothing half-written stays";
}

TEST(HtmlFailures, ScriptThatCannotBeWritten) {
  OutputDir dir;
  TpqHTMLEngine e;
  Prepare(e, dir / "rep");
  e.HTMLPreferences().SetAutoScroll(true);
  e.SetOutputScriptsToJSFile(true);
  e.SetJSFileName(dir / "missing/s.js");
  e.BeginDoc();
  // The inner catch checks the message and rethrows, so EXPECT_THROW still sees the exception
  // type.
  EXPECT_THROW(
      {
        try {
          e.EndDoc();
        } catch (const EFileCreateError& err) {
          EXPECT_EQ(err.Message(), "JavaScript File Creation Error");
          throw;
        }
      },
      EFileCreateError);
  EXPECT_EQ(dir.Files(), std::set<std::string>{});
}

TEST(HtmlFailures, PageFileThatCannotBeCreated) {
  OutputDir dir;
  TpqHTMLEngine e;
  // The page path's folders do not exist, so BeginDoc itself throws and the document never opens.
  Prepare(e, dir / "no/such/rep");
  EXPECT_THROW(e.BeginDoc(), EFileCreateError);
  EXPECT_FALSE(e.DocumentOpen());
}
