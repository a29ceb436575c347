// The RTF engine's exact output: document frame, font and colour tables, sections, the two
// text layouts, paragraphs, text boxes, shapes, pictures, tables, bookmarks, tab lines and
// links, and the refused settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>

#include "markup/pqRTFEng.h"
#include "platform/CodePage.h"
#include "platform/Hooks.h"
#include "platform/Metafile.h"

#include "support/EmfBuilder.h"
#include "support/Shell.h"

using namespace quill;
using testsupport::ReadAll;

namespace {

std::string TempBase(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("vistrane_rtf_" + name)).string();
}

// An engine whose text measures are simple: every character 10 pixels wide, 20 high.
class FixedMeasureRTF : public TpqRTFEngine {
public:
  TSize TextSize(const std::string& text, const TFont&) override {
    return TSize{static_cast<int>(text.size()) * 10, 20};
  }
};

// A headless engine in pixels on a page without margins, writing <temp>/vistrane_rtf_<name>.rtf.
template <typename Engine = TpqRTFEngine>
struct Doc {
  Engine engine;
  std::string path;
  explicit Doc(const std::string& name) {
    engine.SetFileName(TempBase(name));
    path = TempBase(name) + ".rtf";
    engine.Preferences().SetShowSetupDialog(false);
    engine.Preferences().SetOpenAfterCreate(false);
    engine.SetMeasurementUnit(muPixels);
    TFont f;
    f.SetName("Arial");
    f.SetSize(10);
    f.SetColor(clBlack);
    engine.SetFont(f);
    TBrush clear;
    clear.SetStyle(bsClear);
    engine.SetBrush(clear);
  }
  std::string Run(const std::function<void(Engine&)>& draw) {
    engine.BeginDoc();
    draw(engine);
    engine.EndDoc();
    return ReadAll(path);
  }
  // The file without the character spacing each line gets from its face's exact advances
  // (tested on its own), for the cases about everything else.
  std::string RunUnspaced(const std::function<void(Engine&)>& draw) {
    return std::regex_replace(Run(draw), std::regex(R"(\\expndtw-?\d+)"), "");
  }
};

TBitmap Picture(int w, int h, TColor color) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  b.Fill(color);
  return b;
}

size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// A red dashed pen two pixels wide and a blue brush of style.
void DashedRedOnBlue(TpqRTFEngine& e, TBrushStyle style = bsSolid) {
  TPen p;
  p.SetStyle(psDash);
  p.SetColor(clRed);
  p.SetWidth(2);
  e.SetPen(p);
  TBrush b;
  b.SetColor(clBlue);
  b.SetStyle(style);
  e.SetBrush(b);
}

}  // namespace

// The frame of a document: tables first (the colour table starts with the automatic
// entry), the information group, the first page's paper, one section per page with that
// page's own size and margins.
TEST(RTFEngine, DocumentFrameAndSections) {
  Doc d("frame");
  d.engine.DocInfo().SetTitle("Q{1}");
  d.engine.DocInfo().SetAuthor("Ann");
  d.engine.Page().SetPaperSize(psLetter);
  d.engine.Page().SetLeftMargin(96);
  d.engine.Page().SetTopMargin(48);
  const std::string rtf = d.RunUnspaced([](TpqRTFEngine& e) {
    e.TextOut(10, 10, "one");
    e.Page().SetPaperSize(psA4);
    e.Page().SetOrientation(poLandScape);
    e.NewPage();
    e.TextOut(10, 10, "two");
  });
  EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi\\ansicpg1252\\deff0\\deftab0{\\fonttbl{\\f0 Arial;}}{\\colortbl;"
                      "\\red0\\green0\\blue0;}{\\info{\\title Q\\{1\\}}{\\author Ann}{\\keywords }"
                      "{\\doccomm Tarvelle Quillstone V1.01 (",
                      0),
            0u)
      << rtf.substr(0, 300);
  EXPECT_NE(
      rtf.find("}}\\viewkind1\\paperw12240\\paperh15840\\margl1440\\margr0\\margt720\\margb0\\headery0\\footery0"),
      std::string::npos);
  EXPECT_TRUE(std::regex_search(rtf, std::regex(R"(\{\\creatim\\yr20\d\d\\mo\d+\\dy\d+\\hr\d+\\min\d+\}\})")));
  EXPECT_NE(rtf.find(" \\sectd\\pgwsxn12240\\pghsxn15840\\marglsxn1440\\margrsxn0\\margtsxn720\\margbsxn0"
                     "\\headery720\\footery0\\sectdefaultcl\r\n{\\pard\\pvpg\\phpg\\posy875\\posx1590\\overlay{"
                     "\\f0\\cf1\\fs20 one\\par}\\pard\\par}\\sect"),
            std::string::npos)
      << rtf;
  // The second page is A4 landscape.
  EXPECT_NE(rtf.find(" \\sectd\\pgwsxn17000\\pghsxn12020\\marglsxn1440"), std::string::npos) << rtf;
  EXPECT_EQ(Count(rtf, " \\sectd\\pgwsxn"), 2u);
  EXPECT_EQ(rtf.back(), '}');
  EXPECT_EQ(rtf.find("{\\subject"), std::string::npos);
}

// Text-level cases, each on a page of its own, and what the file must (and must not) hold.
TEST(RTFEngine, TextCasesTable) {
  struct Case {
    const char* name;
    std::function<void(TpqRTFEngine&)> draw;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"a typewriter face's frame goes down by what its ascent falls short of the character height "
       "(the underline's thickness less): 16 pixels less 13 and a little, two pixels",
       [](TpqRTFEngine& e) {
         TFont f = e.Font();
         f.SetName("Courier New");
         f.SetSize(12);
         e.SetFont(f);
         e.TextOut(0, 0, "typed");
       },
       {"\\posy30\\posx0\\overlay{"},
       {}},
      {"backslash and braces are escaped",
       [](TpqRTFEngine& e) { e.TextOut(0, 0, "a{b}\\c"); },
       {" a\\{b\\}\\\\c\\par}"},
       {}},
      {"bytes above 127 are written as hex escapes",
       [](TpqRTFEngine& e) { e.TextOut(0, 0, "caf\xe9 \x80"); },
       {" caf\\'e9 \\'80\\par}"},
       {}},
      {"a link without http: gets http:// in its field",
       [](TpqRTFEngine& e) { e.TextOut(0, 0, "see www.x.org now"); },
       {" see {\\field{\\*\\fldinst {HYPERLINK \"http://www.x.org\"}}{\\fldrslt {\\ul\\cf2 www.x.org}}} now\\par}",
        "{\\colortbl;\\red0\\green0\\blue0;\\red0\\green0\\blue255;}"},
       {}},
      {"links are made even with ActiveHyperLinks off",
       [](TpqRTFEngine& e) {
         e.PlainSheetPreferences().SetActiveHyperLinks(false);
         e.TextOut(0, 0, "ftp://f.org/a");
       },
       {"{HYPERLINK \"ftp://f.org/a\"}"},
       {"http://ftp"}},
      {"font attributes in order, a solid background shades the characters",
       [](TpqRTFEngine& e) {
         TFont f = e.Font();
         f.SetStyle(fsBold | fsItalic | fsUnderline | fsStrikeOut);
         f.SetColor(clRed);
         f.SetSize(12);
         e.SetFont(f);
         TBrush b;
         b.SetColor(clYellow);
         e.SetBrush(b);
         e.TextOut(0, 0, "x");
       },
       {"\\overlay{\\f0\\cf1\\fs24 \\b \\i \\strike \\ul\\chshdng10000\\chcfpat2 x\\par}",
        "{\\colortbl;\\red255\\green0\\blue0;\\red255\\green255\\blue0;}"},
       {}},
      {"a white background shades nothing",
       [](TpqRTFEngine& e) {
         e.SetBrush(TBrush());
         e.TextOut(0, 0, "x");
       },
       {"\\fs20 x\\par}"},
       {"shdng"}},
      {"a font of another character set names it in the font table",
       [](TpqRTFEngine& e) {
         TFont f = e.Font();
         f.SetCharset(RUSSIAN_CHARSET);
         e.SetFont(f);
         e.TextOut(0, 0, "x");
         e.SetFont(TFont());
         e.TextOut(0, 30, "y");
       },
       {"{\\fonttbl{\\f0\\fcharset204 Arial;}{\\f1 Arial;}}"},
       {}},
      {"a right-to-left font is also the run's associated font, at its size",
       [](TpqRTFEngine& e) {
         TFont f = e.Font();
         f.SetCharset(HEBREW_CHARSET);
         f.SetSize(12);
         e.SetFont(f);
         e.TextOut(0, 0, "\xf9");
         e.SetFont(TFont());
         e.TextOut(0, 30, "y");
       },
       {"\\overlay{\\f0\\cf1\\fs24\\rtlch\\af0\\afs24 ", "\\overlay{\\f1\\cf1\\fs16 y"},
       {"\\af1"}},
      {"rotated text becomes a picture at its place",
       [](TpqRTFEngine& e) {
         e.SetTextRotation(90);
         e.TextOut(100, 100, "Up");
       },
       {"{\\pard\\pvpg\\phpg\\posx1500\\posy", "\\overlay{\\pict\\jpegblip\\picw"},
       {" Up\\par"}},
      {"a paragraph flows with its indents, spacing and alignment",
       [](TpqRTFEngine& e) {
         TpqTextFormatting f;
         f.SetLeftIndent(10);
         f.SetRightIndent(20);
         f.SetFirstLineIndent(5);
         f.SetSpaceBefore(4);
         f.LineSpacingFactor = 1.5;
         f.Alignment = haCenter;
         e.SetTextFormatting(f);
         e.BeginPara();
         e.ParagraphText("first line\r\nsecond {line}");
         e.EndPara();
       },
       {"{\\pard\\qc\\fi75\\li150\\ri300\\sb60\\sl",
        "\\slmult0\\f0\\cf1\\fs20 first line\\par second \\{line\\}\\par}"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc d("text");
    const std::string rtf = d.RunUnspaced(c.draw);
    for (const std::string& p : c.present)
      EXPECT_NE(rtf.find(p), std::string::npos) << p << "\n" << rtf.substr(0, 4000);
    for (const std::string& a : c.absent) EXPECT_EQ(rtf.find(a), std::string::npos) << a << "\n" << rtf.substr(0, 4000);
  }
}

// The tab-line layout: texts gathered into lines of stops and cells. Every character is
// 10 pixels wide and a line is 20 high, so the cases can name exact stops.
TEST(RTFEngine, TabLinesTable) {
  struct Case {
    const char* name;
    std::vector<std::tuple<double, double, std::string>> texts;  // x, y, text
    std::vector<std::string> present;
    size_t lines;  // every line but the last is written as a group
  };
  const Case cases[] = {
      {"a text that would overlap the one before it is moved right of it",
       {{100, 30, "abcd"}, {110, 30, "x"}},
       {"\\pard\\keep\\keepn\\pvpg\\posy450\\tx1500\\tx2115{\\tab\\f0\\cf1\\fs20 abcd}{\\tab\\f0\\cf1\\fs20 x}\\par"},
       1},
      {"three lines give two grouped lines and one ungrouped last line",
       {{10, 30, "a"}, {200, 32, "b"}, {10, 70, "c"}, {10, 110, "d"}},
       {"{\\pard\\keep\\keepn\\pvpg\\posy450\\tx150\\tx3000{\\tab\\f0\\cf1\\fs20 a}{\\tab\\f0\\cf1\\fs20 b}\\par}",
        "{\\pard\\keep\\keepn\\pvpg\\posy1050\\tx150{\\tab\\f0\\cf1\\fs20 c}\\par}",
        "}\\pard\\keep\\keepn\\pvpg\\posy1650\\tx150{\\tab\\f0\\cf1\\fs20 d}\\par\\pard\\par}\\sect"},
       3},
      {"texts are sorted by line, then left to right",
       {{300, 50, "late"}, {20, 50, "early"}},
       {"\\tx300\\tx4500{\\tab\\f0\\cf1\\fs20 early}{\\tab\\f0\\cf1\\fs20 late}"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc<FixedMeasureRTF> d("tabs");
    d.engine.SetDocumentEncodingType(etEaseOfEditing);
    const std::string rtf = d.RunUnspaced([&](FixedMeasureRTF& e) {
      for (const auto& [x, y, text] : c.texts) e.TextOut(x, y, text);
    });
    for (const std::string& p : c.present) EXPECT_NE(rtf.find(p), std::string::npos) << p << "\n" << rtf;
    EXPECT_EQ(Count(rtf, "\\pard\\keep\\keepn\\pvpg"), c.lines) << rtf;
    EXPECT_EQ(Count(rtf, "}\\par}"), c.lines - 1) << rtf;
    EXPECT_NE(rtf.find("}\\par\\pard\\par}\\sect"), std::string::npos);
    EXPECT_EQ(Count(rtf, "\\overlay"), 0u);
  }
}

// Stops are measured from the left margin, where the line starts.
TEST(RTFEngine, TabStopsStartAtTheLeftMargin) {
  Doc<FixedMeasureRTF> d("tabmargin");
  d.engine.SetDocumentEncodingType(etEaseOfEditing);
  d.engine.Page().SetLeftMargin(96);
  const std::string rtf = d.Run([](FixedMeasureRTF& e) { e.TextOut(50, 30, "a"); });
  EXPECT_NE(rtf.find("\\tx750{\\tab"), std::string::npos) << rtf;
}

// Header and footer texts are positioned in their section's header and footer groups; in
// the tab-line layout too.
TEST(RTFEngine, HeaderAndFooterGroups) {
  for (TpqRTFEncodingType layout : {etPositionalAccuracy, etEaseOfEditing}) {
    SCOPED_TRACE(int(layout));
    Doc d("bands");
    d.engine.SetDocumentEncodingType(layout);
    d.engine.Page().SetHeaderHeight(40);
    d.engine.Page().SetFooterHeight(40);
    const std::string rtf = d.RunUnspaced([](TpqRTFEngine& e) {
      e.BeginHeader();
      e.TextOut(0, 0, "Head");
      e.EndHeader();
      e.BeginFooter();
      e.TextOut(0, 0, "Foot");
      e.EndFooter();
      e.TextOut(0, 100, "Body");
    });
    EXPECT_NE(rtf.find("{\\header \\pard\\pvpg\\phpg\\posy5\\posx0\\overlay{\\f0\\cf1\\fs20 Head\\par}}"),
              std::string::npos)
        << rtf;
    EXPECT_NE(rtf.find("{\\footer \\pard\\pvpg\\phpg\\posy"), std::string::npos);
    EXPECT_LT(rtf.find("Body"), rtf.find("{\\header "));
  }
}

// Shapes become shape objects with their pen and brush, each in a paragraph of its own; a hatch
// keeps the older drawing object, whose fill patterns readers draw.
TEST(RTFEngine, ShapesTable) {
  struct Case {
    const char* name;
    std::function<void(TpqRTFEngine&)> draw;
    std::string expected;
  };
  const Case cases[] = {
      {"a line is a line object without fill", [](TpqRTFEngine& e) { e.Line(10, 20, 110, 20); },
       "{\\pard{\\shp{\\*\\shpinst\\shpleft150\\shptop300\\shpright1650\\shpbottom300\\shpfhdr0\\shpbxpage"
       "\\shpbxignore\\shpbypage\\shpbyignore\\shpwr3\\shpwrk0\\shpfblwtxt0{\\sp{\\sn shapeType}{\\sv 20}}"
       "{\\sp{\\sn fFilled}{\\sv 0}}{\\sp{\\sn lineColor}{\\sv 0}}{\\sp{\\sn lineWidth}{\\sv 9525}}}}}"},
      {"a line rising to the right runs the frame's other diagonal", [](TpqRTFEngine& e) { e.Line(10, 40, 30, 20); },
       "\\shpleft150\\shptop300\\shpright450\\shpbottom600\\shpfhdr0\\shpbxpage\\shpbxignore\\shpbypage"
       "\\shpbyignore\\shpwr3\\shpwrk0\\shpfblwtxt0{\\sp{\\sn shapeType}{\\sv 20}}{\\sp{\\sn fFlipH}{\\sv 1}}"},
      {"a line falling to the right is not flipped", [](TpqRTFEngine& e) { e.Line(30, 40, 10, 20); },
       "{\\sp{\\sn shapeType}{\\sv 20}}{\\sp{\\sn fFilled}"},
      {"a filled rectangle with a dashed pen: colours with red in the low byte, width in EMUs",
       [](TpqRTFEngine& e) {
         DashedRedOnBlue(e);
         e.Rectangle(0, 0, 10, 20, true);
       },
       "\\shpleft0\\shptop0\\shpright150\\shpbottom300\\shpfhdr0\\shpbxpage\\shpbxignore\\shpbypage\\shpbyignore"
       "\\shpwr3\\shpwrk0\\shpfblwtxt0{\\sp{\\sn shapeType}{\\sv 1}}{\\sp{\\sn fillColor}{\\sv 16711680}}"
       "{\\sp{\\sn fFilled}{\\sv 1}}{\\sp{\\sn lineColor}{\\sv 255}}{\\sp{\\sn lineWidth}{\\sv 19050}}"
       "{\\sp{\\sn lineDashing}{\\sv 1}}}}}"},
      {"a hatched rectangle stays a drawing object",
       [](TpqRTFEngine& e) {
         DashedRedOnBlue(e, bsCross);
         e.Rectangle(0, 0, 10, 20, true);
       },
       "{\\lang1024 {\\*\\do\\dobxpage\\dobypage\\dprect\\dpx0\\dpy0\\dpxsize150\\dpysize300\\dplinedash"
       "\\dplinecor255\\dplinecog0\\dplinecob0\\dplinew30 \\dpfillfgcr255\\dpfillfgcg255\\dpfillfgcb255"
       "\\dpfillbgcr0\\dpfillbgcg0\\dpfillbgcb255\\dpfillpat18 }}"},
      {"a rounded rectangle is a free form of four quarter ellipses, seven points each",
       [](TpqRTFEngine& e) { e.RoundRect(0, 0, 10, 10, 4, 4, false); }, "{\\sp{\\sn pVerticies}{\\sv 8;28;(120,0);"},
      {"a rounded rectangle's right side runs between its corners",
       [](TpqRTFEngine& e) { e.RoundRect(0, 0, 10, 10, 4, 4, false); }, ";(150,30);(150,120);"},
      {"an unfilled ellipse", [](TpqRTFEngine& e) { e.Ellipse(2, 4, 6, 8, false); },
       "\\shpleft30\\shptop60\\shpright90\\shpbottom120\\shpfhdr0\\shpbxpage\\shpbxignore\\shpbypage\\shpbyignore"
       "\\shpwr3\\shpwrk0\\shpfblwtxt0{\\sp{\\sn shapeType}{\\sv 3}}{\\sp{\\sn fFilled}{\\sv 0}}"},
      {"a polygon's points are relative to its frame, the figure closed",
       [](TpqRTFEngine& e) {
         e.Polygon({{10, 20}, {30, 10}, {20, 40}}, false);
       },
       "\\shpleft150\\shptop150\\shpright450\\shpbottom600\\shpfhdr0\\shpbxpage\\shpbxignore\\shpbypage"
       "\\shpbyignore\\shpwr3\\shpwrk0\\shpfblwtxt0{\\sp{\\sn shapeType}{\\sv 0}}{\\sp{\\sn geoLeft}{\\sv 0}}"
       "{\\sp{\\sn geoTop}{\\sv 0}}{\\sp{\\sn geoRight}{\\sv 300}}{\\sp{\\sn geoBottom}{\\sv 450}}"
       "{\\sp{\\sn pVerticies}{\\sv 8;3;(0,150);(300,0);(150,450)}}"
       "{\\sp{\\sn pSegmentInfo}{\\sv 2;4;16384;2;24577;32768}}"},
      {"a text box is a shape object holding its text after its fill, moved down for bottom alignment",
       [](TpqRTFEngine& e) {
         TpqFrame f;
         f.Insets = {2, 0, 0, 0};
         e.SetFrame(f);
         TBrush b;
         b.SetColor(clYellow);
         e.SetBrush(b);
         e.TextBox({10, 10, 210, 110}, "boxed", haRight, vaBottom);
       },
       "\\shpleft150\\shptop150\\shpright3150\\shpbottom1650\\shpfhdr0\\shpbxpage\\shpbxignore\\shpbypage"
       "\\shpbyignore\\shpwr3\\shpwrk0\\shpfblwtxt0{\\sp{\\sn shapeType}{\\sv 202}}{\\sp{\\sn dxTextLeft}{\\sv 19050}}"
       "{\\sp{\\sn dyTextTop}{\\sv 19050}}{\\sp{\\sn dxTextRight}{\\sv 19050}}{\\sp{\\sn dyTextBottom}{\\sv 19050}}"
       "{\\sp{\\sn fillColor}{\\sv 65535}}{\\sp{\\sn fFilled}{\\sv 1}}{\\sp{\\sn lineColor}{\\sv 0}}"
       "{\\sp{\\sn lineWidth}{\\sv 9525}}{\\shptxt \\pard\\qr\\f0\\cf1\\fs20 \\par \\par \\par \\par boxed\\par}}}}"},
      {"a hatched text box stays a drawing object",
       [](TpqRTFEngine& e) {
         TBrush b;
         b.SetStyle(bsCross);
         e.SetBrush(b);
         e.TextBox({10, 10, 210, 110}, "boxed", haLeft, vaTop);
       },
       "{\\lang1024 {\\*\\do\\dobxpage\\dobypage\\dptxbx\\dptxbxmar0\\dpx150\\dpy150\\dpxsize3000\\dpysize1500"
       "{\\dptxbxtext\\pard\\ql\\f0\\cf1\\fs20 boxed\\par}\\dplinesolid"},
      {"the lines of a text box are parted by a paragraph mark that ends before the next word",
       [](TpqRTFEngine& e) {
         e.TextBox({10, 10, 60, 110}, "first\r\nsecond", haLeft, vaTop);
       },
       "\\fs20 first\r\n\\par second\\par}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc<FixedMeasureRTF> d("shapes");
    const std::string rtf = d.Run([&](FixedMeasureRTF& e) { c.draw(e); });
    EXPECT_NE(rtf.find(c.expected), std::string::npos) << c.expected << "\n" << rtf;
  }
}

// A metafile's shape of several figures is one shape object when the alternate rule fills it
// as drawn; under the winding rule a hole drawn the same way round as its outer figure is
// filled, so the fill keeps the outer figure alone and the outline of both follows apart; two
// figures that overlap stay shapes of their own.
TEST(RTFEngine, ShapesOfSeveralFiguresTable) {
  // Bounds, two figures of four points each, then the points.
  auto ring = [](testsupport::EmfBuilder& b) {
    b.simple(vcl::emf::EMR_POLYPOLYGON,
             {0, 0, 100, 100, 2, 8, 4, 4, 10, 10, 90, 10, 90, 90, 10, 90, 30, 30, 70, 30, 70, 70, 30, 70});
  };
  auto overlap = [](testsupport::EmfBuilder& b) {
    b.simple(vcl::emf::EMR_POLYPOLYGON,
             {0, 0, 100, 100, 2, 8, 4, 4, 10, 10, 60, 10, 60, 60, 10, 60, 40, 40, 90, 40, 90, 90, 40, 90});
  };
  struct Case {
    const char* name;
    int fillMode;
    std::function<void(testsupport::EmfBuilder&)> figures;
    size_t shapes;
    std::vector<std::string> present;
  };
  const Case cases[] = {
      {"alternate: one shape, both figures",
       ALTERNATE,
       ring,
       1,
       {"{\\sv 8;8;(0,0);(1200,0);(1200,1200);(0,1200);(300,300);(900,300);(900,900);(300,900)}",
        "{\\sv 2;7;16384;3;24577;16384;3;24577;32768}"}},
      {"winding, hole the same way round: the outer figure filled, then both outlined",
       WINDING,
       ring,
       2,
       {"{\\sv 8;4;(0,0);(1200,0);(1200,1200);(0,1200)}}{\\sp{\\sn pSegmentInfo}{\\sv 2;4;16384;3;24577;32768}}"
        "{\\sp{\\sn fillColor}{\\sv 16711680}}{\\sp{\\sn fFilled}{\\sv 1}}{\\sp{\\sn fLine}{\\sv 0}}",
        "{\\sv 2;7;16384;3;24577;16384;3;24577;32768}}{\\sp{\\sn fFilled}{\\sv 0}}{\\sp{\\sn lineColor}{\\sv 255}}"}},
      {"winding, figures overlapping: a shape each",
       WINDING,
       overlap,
       2,
       {"{\\sv 8;4;(0,0);(750,0);(750,750);(0,750)}}", "{\\sp{\\sn fillColor}{\\sv 16711680}}"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::EmfBuilder b;
    b.pen(1, clRed).select(1).brush(2, clBlue).select(2).simple(vcl::emf::EMR_SETPOLYFILLMODE, {c.fillMode});
    c.figures(b);
    TMetafile mf;
    mf.SetData(b.Bytes(120, 120));
    Doc d("figures");
    const std::string rtf = d.Run([&](TpqRTFEngine& e) { e.PlayMetafile(0, 0, mf); });
    EXPECT_EQ(Count(rtf, "{\\shp{"), c.shapes) << rtf;
    for (const std::string& p : c.present) EXPECT_NE(rtf.find(p), std::string::npos) << p << "\n" << rtf;
  }
}

// Pictures: the frame of an image of 2 x 3 inches at (1, 1) inch, each output format's
// keyword, binary data when asked for (never for bitmaps, which go into a Windows metafile
// as hexadecimal).
TEST(RTFEngine, PicturesTable) {
  struct Case {
    const char* name;
    TpqOutputImageFormat format;
    bool binary;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"JPEG in hexadecimal",
       ifJPEG,
       false,
       {"{\\pard\\pvpg\\phpg\\absw2880\\absh4320\\posx1440\\posy1440\\overlay\\shading10000\\cfpat1{\\pict\\jpegblip"
        "\\picw720\\pich1080\\picwgoal720\\pichgoal1080\\picscalex400\\picscaley400\\picbmp\\picbpp4 FFD8FF"},
       {"\\bin"}},
      {"JPEG after \\bin", ifJPEG, true, {"\\picbmp\\picbpp4 \\bin"}, {"picbpp4 FFD8"}},
      {"PNG", ifPNG, false, {"\\pngblip", "\\picbpp4 89504E47"}, {}},
      {"a bitmap inside a Windows metafile, hexadecimal even when binary is asked for",
       ifBMP,
       true,
       {"\\wmetafile8\\picw720\\pich1080", "\\picbpp4 010009000003",
        "430f2000cc0000004800300000000000480030000000"
        "0000\r\n28000000300000004800",
        "030000000000}\\par}"},
       {"\\bin"}},
      {"a metafile", ifMetafile, false, {"\\emfblip", "\\picbpp4 01000000"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc d("pictures");
    d.engine.SetMeasurementUnit(muInches);
    d.engine.RTFPreferences().SetGraphicDataInBinary(c.binary);
    d.engine.ImageSettings().SetOutputImageFormat(c.format);
    d.engine.ImageSettings().Stretch = true;
    d.engine.SetBrush(TBrush());
    const std::string rtf = d.Run([](TpqRTFEngine& e) { e.DrawImageRect({1, 1, 3, 4}, Picture(48, 72, clRed)); });
    for (const std::string& p : c.present)
      EXPECT_NE(rtf.find(p), std::string::npos) << p << "\n" << rtf.substr(0, 1500);
    for (const std::string& a : c.absent) EXPECT_EQ(rtf.find(a), std::string::npos) << a;
  }
}

// A table with titles: one row definition a row with its cells' borders and shading, the
// cells positioned at the table's place, empty cells kept.
TEST(RTFEngine, TableRows) {
  Doc d("table");
  TpqTableSettings s;
  s.ShowTitles = true;
  s.SetTitleRowHeight(20);
  s.SetColumnWidth(100);
  s.SetRowHeight(20);
  d.engine.SetTableSettings(s);
  const std::string rtf = d.Run([](TpqRTFEngine& e) {
    TpqColumnList* cols = e.BeginTable(10, 20, 2);
    (*cols)[0]->Title = "Name";
    (*cols)[1]->Title = "Sum";
    (*cols)[1]->Alignment = haRight;
    e.NewRow();
    e.TableCellText(0, "Widget");
    e.TableCellText(1, "12.50");
    e.NewRow();
    e.TableCellText(1, "3");
    e.EndTable();
  });
  const std::string border = "\\brdrs\\brdrw15\\brdrcf";
  EXPECT_EQ(Count(rtf, "\\pard\\trowd\\trgaph50\\trqc\\trrh300\\trql\\trkeep\\clbrdrl"), 3u) << rtf;
  EXPECT_NE(rtf.find("\\clvertalc\\cellx1500 "), std::string::npos);
  EXPECT_NE(rtf.find("\\clvertalc\\cellx3000 {\\pard\\intbl\\pvpg\\phpg\\posx150\\posy300\\ql{\\f0\\cf1\\fs20 Name}"
                     "\\cell\\pard\\intbl\\qr{\\f0\\cf1\\fs20 Sum}\\cell} \\pard\\intbl {\\row} "),
            std::string::npos)
      << rtf;
  EXPECT_NE(rtf.find("\\ql{\\f0\\cf1\\fs20 Widget}\\cell\\pard\\intbl\\qr{\\f0\\cf1\\fs20 12.50}\\cell}"),
            std::string::npos);
  EXPECT_NE(rtf.find("\\posy300 \\cell\\pard\\intbl\\qr{\\f0\\cf1\\fs20 3}\\cell}"), std::string::npos);
  EXPECT_NE(rtf.find("{\\row} \\pard}"), std::string::npos);
}

// Bookmarks and tab items, which callers place themselves.
TEST(RTFEngine, BookmarksAndTabItems) {
  Doc d("other");
  const std::string rtf = d.Run([](TpqRTFEngine& e) {
    e.AddBookmark("Total", 10, 20);
    auto tab = std::make_unique<TpqTabItem>();
    tab->Texts = {"left", "right"};
    tab->TabStops = {100, 300};
    tab->TabInterval = 200;
    tab->Font = e.Font();
    e.AddTabLine(std::move(tab));
  });
  EXPECT_NE(rtf.find("{\\*\\bkmkstart Total}\\plain\\pvpg\\phpg\\posy300\\posx150\\absw0\\absh0{\\*\\bkmkend Total}"),
            std::string::npos)
      << rtf;
  // A4 is 801.36 pixels wide: default stops at 400, 600 and 800 follow the largest stop, 300.
  EXPECT_NE(rtf.find("{\\pard\\keep\\keepn\\sb0\\sl"), std::string::npos);
  EXPECT_NE(
      rtf.find(
          "\\slmult0\\f0\\cf1\\fs20\\tqr\\tx1500\\tx4500\\tx6000\\tx9000\\tx12000\r\n left \\tab right \\tab\\par}"),
      std::string::npos)
      << rtf;
}

// A background picture is drawn into the first page's header at its display position.
TEST(RTFEngine, BackgroundPictureInTheFirstHeader) {
  Doc d("background");
  d.engine.Page().SetPaperSize(psCustom);
  d.engine.Page().SetWidth(400);
  d.engine.Page().SetHeight(300);
  TPicture pic;
  pic.Assign(std::make_unique<TBitmap>(Picture(100, 50, clGreen)).get());
  d.engine.SetBackgroundImage(pic);
  d.engine.SetBackgroundImageDisplayType(dtBottomRight);
  const std::string rtf = d.Run([](TpqRTFEngine& e) {
    e.TextOut(0, 0, "x");
    e.NewPage();
  });
  EXPECT_NE(rtf.find("{\\header {\\pard\\pvpg\\phpg\\posx4500\\posy3750\\overlay{\\pict\\jpegblip\\picw1500\\pich750"),
            std::string::npos)
      << rtf.substr(0, 2000);
  EXPECT_EQ(Count(rtf, "{\\header "), 1u);
}

// Refused settings show their message and keep the old value.
TEST(RTFEngine, RefusedSettings) {
  std::string seen;
  SetMessageDlgHook([&](const std::string& text, TMsgDlgType, unsigned) {
    seen = text;
    return mrOk;
  });
  TpqRTFEngine e;
  EXPECT_EQ(e.ImageSettings().OutputImageFormat(), ifJPEG);
  e.ImageSettings().SetOutputImageFormat(ifGIF);
  EXPECT_EQ(seen, "The RTF Engine does not support GIF format");
  EXPECT_EQ(e.ImageSettings().OutputImageFormat(), ifJPEG);
  e.SetBackgroundImageDisplayType(dtTopLeft);
  seen.clear();
  e.SetBackgroundImageDisplayType(dtTile);
  EXPECT_EQ(seen, "The RTF Engine does not support Tile display type");
  EXPECT_EQ(e.BackgroundImageDisplayType(), dtTopLeft);
  ResetHooks();
}

// With another code page every font names that code page's character set; the text's
// bytes stay those of the code page.
TEST(RTFEngine, FontTableFollowsTheCodePage) {
  SetSystemCodePage(1251);
  Doc d("cp1251");
  const std::string rtf = d.Run([](TpqRTFEngine& e) { e.TextOut(0, 0, "\xcf\xf0\xe8"); });
  SetSystemCodePage(1252);
  EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi\\ansicpg1251\\deff0\\deftab0{\\fonttbl{\\f0\\fcharset204 Arial;}}", 0), 0u) << rtf;
  EXPECT_NE(rtf.find(" \\'cf\\'f0\\'e8\\par}"), std::string::npos);
}

// Metafiles can be kept whole as pictures; an empty page canvas adds none.
TEST(RTFEngine, MetafileAsPicture) {
  TMetafile mf;
  mf.SetSize(100, 50);
  {
    TMetafileCanvas c(mf);
    c.Rectangle(0, 0, 100, 50);
  }
  Doc d("metafile");
  d.engine.RTFPreferences().SetMetafileAsImage(true);
  const std::string rtf = d.Run([&](TpqRTFEngine& e) { e.PlayMetafile(10, 20, mf); });
  EXPECT_EQ(Count(rtf, "{\\pict"), 1u) << rtf.substr(0, 600);
  EXPECT_NE(rtf.find("\\absw1500\\absh750\\posx150\\posy300\\overlay{\\pict\\emfblip"), std::string::npos);
  EXPECT_EQ(rtf.find("{\\shp{"), std::string::npos);
}

// Every drawing of an image is a picture of its own; one drawn again the same way holds the
// same picture text, one drawn at another size its own scaling.
TEST(RTFEngine, RepeatedPictures) {
  Doc d("repeated");
  d.engine.ImageSettings().Stretch = true;
  const std::string rtf = d.Run([](TpqRTFEngine& e) {
    const int index = e.AddImage(Picture(40, 20, clBlue));
    e.DrawImageIndex({10, 10, 50, 30}, index);
    e.DrawImageIndex({100, 10, 140, 30}, index);
    e.DrawImageIndex({10, 100, 90, 140}, index);
  });
  std::vector<std::string> pictures;
  for (size_t at = rtf.find("{\\pict"); at != std::string::npos; at = rtf.find("{\\pict", at + 1))
    pictures.push_back(rtf.substr(at, rtf.find('}', at) - at));
  ASSERT_EQ(pictures.size(), 3u);
  EXPECT_EQ(pictures[0], pictures[1]);
  EXPECT_NE(pictures[0].find("\\picscalex100\\picscaley100"), std::string::npos);
  EXPECT_NE(pictures[2].find("\\picscalex200\\picscaley200"), std::string::npos) << pictures[2].substr(0, 120);
}

// Each text of a tab-stop line is spaced to the width the page gave it: a face measured wider
// than its exact advances (10 pixels a character here) is expanded; positioned frames are not
// spaced.
TEST(RTFEngine, TabTextsKeepTheirWidthInTheReader) {
  auto spacing = [](const std::string& rtf) {
    std::smatch m;
    return std::regex_search(rtf, m, std::regex(R"(\\expndtw(-?\d+) )")) ? std::stoi(m[1]) : 0;
  };
  Doc<FixedMeasureRTF> tabs("widetabs");
  tabs.engine.SetDocumentEncodingType(etEaseOfEditing);
  EXPECT_GT(spacing(tabs.Run([](FixedMeasureRTF& e) { e.TextOut(10, 10, "abcd"); })), 30);  // Arial: ~6 px
  Doc real("realtabs");
  real.engine.SetDocumentEncodingType(etEaseOfEditing);
  EXPECT_LE(std::abs(spacing(real.Run([](TpqRTFEngine& e) { e.TextOut(10, 10, "Hello world"); }))), 15);
  Doc<FixedMeasureRTF> frames("frames");
  EXPECT_EQ(spacing(frames.Run([](FixedMeasureRTF& e) { e.TextOut(10, 10, "abcd"); })), 0);
}

// Under a metafile's clip: a rectangle and a text the clip hides are left out, a rectangle it
// cuts becomes a picture of its visible part, and one wholly inside stays a shape object.
TEST(RTFEngine, ClippedItemsAreCutOrLeftOut) {
  testsupport::EmfBuilder b;
  b.clip(20, 20, 120, 80).pen(1, clRed).select(1).brush(2, clBlue).select(2);
  b.rectangle(150, 150, 190, 190);  // hidden
  b.rectangle(100, 30, 160, 60);    // cut
  b.rectangle(30, 30, 60, 60);      // inside
  b.bkMode(1).font(3, -16).select(3).text(10, 200, "hidden");
  TMetafile mf;
  mf.SetData(b.Bytes(200, 220));
  Doc d("clip");
  const std::string rtf = d.Run([&](TpqRTFEngine& e) { e.PlayMetafile(0, 0, mf); });
  EXPECT_EQ(rtf.find("hidden"), std::string::npos);
  EXPECT_EQ(Count(rtf, "{\\shp{"), 1u) << rtf;
  EXPECT_NE(rtf.find("\\shpleft450\\shptop450\\shpright900\\shpbottom900"), std::string::npos) << rtf;
  // The cut rectangle: a picture from the clip's edge, 20 pixels wide (300 twips).
  EXPECT_NE(rtf.find("\\posx1500\\posy450\\overlay{\\pict"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("\\picwgoal300"), std::string::npos) << rtf;
}
