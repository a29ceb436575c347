// Drawing operations: what each records, where, and how the base render operations replay
// it. Text is measured with FixedMetricEngine's fixed metric (10 x 20 pixels a character).
#include <gtest/gtest.h>

#include "tests/engine/FixedMetricEngine.h"

namespace quill {
namespace {

using test::FixedMetricEngine;

// An engine in pixels on a custom page of w x h pixels with no margins.
void usePixelPage(FixedMetricEngine& e, double w, double h) {
  // The unit is set first, so the sizes below and any margins a test sets afterwards are given in
  // pixels.
  e.SetMeasurementUnit(muPixels);
  e.Page().SetPaperSize(psCustom);
  e.Page().SetWidth(w);
  e.Page().SetHeight(h);
}

// Only the rendered text lines of the log, in render order.
std::vector<std::string> drawnTexts(FixedMetricEngine& e) { return e.Calls("Text"); }

// A graphic class the engines do not store.
class TOddGraphic : public TGraphic {
public:
  // Reports a class name and a size but stores nothing, so the engines reject it as an unknown
  // graphic; the image and table tests use it to reach that error path.
  const char* ClassName() const override { return "TOddGraphic"; }
  int Width() const override { return 4; }
  int Height() const override { return 4; }
  std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TOddGraphic>(); }
  void Draw(TCanvas&, const TRect&) const override {}
  void LoadFromStream(TStream&) override {}
  void SaveToStream(TStream&) const override {}
};

// ---- Drawing area and conversion --------------------------------------------------------
TEST(DrawingArea, TextOutPositionForEachOriginModeAndBand) {
  struct Case {
    TpqOriginMode mode;
    TpqBand band;
    double x, y;
  };
  // Margins 1 inch, header 0.5 inch, footer 0.25 inch, on A4 (1133.3472 pixels high).
  const Case cases[] = {{omBands, bdPage, 96, 144},     {omMargins, bdPage, 96, 96},
                        {omPage, bdPage, 0, 0},         {omBands, bdHeader, 96, 96},
                        {omBands, bdWatermark, 96, 96}, {omBands, bdFooter, 96, 1133.3472 - 24 - 96}};
  // With 1-inch margins at 96 pixels, omBands puts page text below the 0.5-inch header, at 96 + 48
  // = 144. omMargins starts at the margin, 96, and omPage at the paper corner. The footer band
  // starts 96 + 24 above the bottom of the A4 page.
  for (const Case& c : cases) {
    FixedMetricEngine e;
    e.Page().SetLeftMargin(1);
    e.Page().SetTopMargin(1);
    e.Page().SetRightMargin(1);
    e.Page().SetBottomMargin(1);
    e.Page().SetHeaderHeight(0.5);
    e.Page().SetFooterHeight(0.25);
    e.BeginDoc();
    e.SetOriginMode(c.mode);
    if (c.band == bdHeader) e.BeginHeader();
    if (c.band == bdFooter) e.BeginFooter();
    if (c.band == bdWatermark) e.BeginWatermark();
    e.TextOut(0, 0, "x");
    e.EndDoc();
    ASSERT_EQ(drawnTexts(e).size(), 1u) << int(c.mode) << "/" << int(c.band);
    // Only "Text x,y" is compared: searching for a blank from index 5 cuts the line just after the
    // coordinates.
    EXPECT_EQ(drawnTexts(e)[0].substr(0, drawnTexts(e)[0].find(' ', 5)),
              "Text " + test::num(c.x) + "," + test::num(c.y))
        << int(c.mode) << "/" << int(c.band);
  }
}

// Area 10,10 to 300,200: a text anchor that lands on the right or bottom edge, or left of the
// area, is dropped, while 289,189 maps to 299,199, the last pixel inside. Shape points are clamped
// instead, so the line from -5 to 500 becomes 10 to 300.
TEST(DrawingArea, AnchorsOnTheFarEdgesAreDroppedAndShapePointsClamped) {
  FixedMetricEngine e;
  usePixelPage(e, 300, 200);
  e.Page().SetLeftMargin(10);
  e.Page().SetTopMargin(10);
  e.BeginDoc();  // area 10,10 - 300,200
  e.TextOut(0, 190, "bottom edge");
  e.TextOut(290, 0, "right edge");
  e.TextOut(-1, 0, "left of area");
  e.TextOut(289, 189, "last pixel");
  e.Line(-5, 0, 500, 0);
  // Offset by the margins to -40,-40,60,510, then clamped to 10,10,60,200.
  e.Rectangle(-50, -50, 50, 500, true);
  e.RoundRect(0, 0, 10, 10, 4, 6, false);
  e.EndDoc();
  EXPECT_EQ(drawnTexts(e), (std::vector<std::string>{"Text 299,199 'last pixel' band=0"}));
  EXPECT_EQ(e.Calls("Line"), (std::vector<std::string>{"Line 10,10,300,10"}));
  EXPECT_EQ(e.Calls("Rect"), (std::vector<std::string>{"Rect 10,10,60,200 brush=16777215"}));
  // The corner size is only scaled, never offset or clamped.
  EXPECT_EQ(e.Calls("RoundRect"), (std::vector<std::string>{"RoundRect 10,10,20,20,4,6 nofill"}));
}

TEST(DrawingArea, UnitsConvertEveryCoordinate) {
  struct Case {
    TpqUnitType unit;
    double value;
    double px;
  };
  // Each unit converts at 96 pixels per inch: 72 points and 1440 twips are one inch, and 10 mm
  // logs as 37.8.
  const Case cases[] = {{muInches, 1, 96}, {muMM, 10, 37.8}, {muPoints, 72, 96}, {muTwips, 1440, 96}, {muPixels, 5, 5}};
  for (const Case& c : cases) {
    FixedMetricEngine e;
    e.SetMeasurementUnit(c.unit);
    e.BeginDoc();
    e.TextOut(c.value, 0, "x");
    e.EndDoc();
    ASSERT_EQ(drawnTexts(e).size(), 1u);
    EXPECT_EQ(drawnTexts(e)[0], "Text " + test::num(c.px) + ",0 'x' band=0") << int(c.unit);
  }
}

// Each shape logs one line in call order; a polygon with no points and no fill still logs a line.
TEST(Shapes, EachOperationRecordsItsKindPointsAndFill) {
  FixedMetricEngine e;
  usePixelPage(e, 300, 300);
  e.BeginDoc();
  e.Ellipse(1, 2, 3, 4, false);
  e.Polygon({{1, 1}, {5, 1}, {3, 4}}, true);
  e.PolyLine({{1, 1}, {2, 2}});
  e.Arc(0, 0, 10, 10, 10, 5, 0, 5);
  e.Pie(0, 0, 10, 10, 10, 5, 0, 5, true);
  e.Chord(0, 0, 10, 10, 10, 5, 0, 5, false);
  e.PolyBezier({{0, 0}, {1, 1}, {2, 2}, {3, 3}});
  e.Polygon({}, false);
  e.EndDoc();
  const std::vector<std::string> expected = {"Ellipse 1,2,3,4 nofill",
                                             "Polygon 1,1 5,1 3,4 fill",
                                             "PolyLine 1,1 2,2 nofill",
                                             "Arc 0,0,10,10,10,5,0,5",
                                             "Pie fill",
                                             "Chord nofill",
                                             "PolyBezier 4",
                                             "Polygon nofill"};
  // Five event and page/doc lines come before the shapes and three after, so the shapes are sliced
  // out starting at index 5.
  EXPECT_EQ(e.Log.size(), expected.size() + 8);  // plus events and page/doc calls
  std::vector<std::string> shapes(e.Log.begin() + 5, e.Log.begin() + 5 + static_cast<long>(expected.size()));
  EXPECT_EQ(shapes, expected);
}

TEST(Text, RotationKeepsTheSignOfTheAngle) {
  struct Case {
    int angle, rotation;
  };
  // The angle is reduced modulo 360 and keeps the sign of its input: -390 gives -30, and 765 gives
  // 45.
  const Case cases[] = {{450, 90}, {-30, -30}, {360, 0}, {-390, -30}, {765, 45}};
  for (const Case& c : cases) {
    FixedMetricEngine e;
    e.SetTextRotation(c.angle);
    EXPECT_EQ(e.TextRotation(), c.rotation) << c.angle;
  }
  FixedMetricEngine e;
  e.BeginDoc();
  e.SetTextRotation(450);
  e.TextOut(0, 0, "up");
  e.EndDoc();
  EXPECT_EQ(drawnTexts(e), (std::vector<std::string>{"Text 0,0 'up' band=0 rot=90"}));
  EXPECT_EQ(e.TextRotation(), 0);  // EndDoc resets it
}

// A text item copies the font when TextOut records it, so renaming the font before EndDoc does not
// reach the item already recorded.
TEST(Text, ItemsCopyTheFontWhenMade) {
  struct FontEngine : FixedMetricEngine {
    std::vector<std::string> names;
    void RenderText(TpqTextItem& item) override { names.push_back(item.Font.Name()); }
  } e;
  e.BeginDoc();
  e.Font().SetName("One");
  e.TextOut(0, 0, "a");
  e.Font().SetName("Two");
  e.EndDoc();
  EXPECT_EQ(e.names, (std::vector<std::string>{"One"}));
}

// ---- Wrapping and justification --------------------------------------------------------
TEST(WrapText, Cases) {
  struct Case {
    std::string text;
    bool autoFit;
    double first, width;
    std::vector<std::string> lines;
    int result;
  };
  const Case cases[] = {
      {"aaa bbb", false, 40, 40, {"aaa ", "bbb"}, 40},
      {"aaa bbb", false, 80, 80, {"aaa bbb"}, 80},
      {"aaa bbb", false, 40, 80, {"aaa ", "bbb"}, 80},        // first line narrower
      {"abcdefgh", false, 30, 30, {"abc", "def", "gh"}, 30},  // split by characters
      {"abcdefgh", true, 30, 30, {"abcdefgh"}, 80},           // AutoFit: the word's width
      {"ab cdefgh", true, 30, 30, {"ab ", "cdefgh"}, 60},
      {"abc", false, 5, 5, {"a", "b", "c"}, 5},  // narrower than one character
      {"a\r\nb", false, 100, 100, {"a\r\n", "b"}, 100},
      {"line\n", false, 100, 100, {"line\r\n"}, 100},
      {"aa  bb", false, 100, 100, {"aa  bb"}, 100},
      {"", false, 100, 100, {}, 100},
      {"abc", false, 0, 0, {}, 0},
      {"abc", false, 33.5, 33.5, {"abc"}, 34},  // Round is half to even
      {"abc", false, 20, 80, {"", "abc"}, 80},  // too wide for the first line only
  };
  // Traced: "aaa bbb" at width 40 fits "aaa " (40 including the blank) and wraps "bbb". "abcdefgh"
  // at 30 has no blank, so it splits every 3 characters. With AutoFit the long word stays whole
  // and the result is its width, 80. A lone "\n" is stored as "\r\n".
  for (const Case& c : cases) {
    FixedMetricEngine e;
    TStrings lines;
    int r = e.WrapText(c.text, lines, e.Font(), c.autoFit, c.first, c.width);
    EXPECT_EQ(lines, c.lines) << "'" << c.text << "' " << c.width;
    EXPECT_EQ(r, c.result) << "'" << c.text << "' " << c.width;
  }
}

// The last line of the list is continued rather than a new one started, using the full width 60
// and not the first-line width 100. "ab " takes "cd " to reach 60, and "ef" wraps onto a new line.
TEST(WrapText, ContinuesTheLastLine) {
  FixedMetricEngine e;
  TStrings lines = {"first", "ab "};
  e.WrapText("cd ef", lines, e.Font(), false, 100, 60);
  EXPECT_EQ(lines, (TStrings{"first", "ab cd ", "ef"}));
}

TEST(Justify, SpreadsBlanksWithTheRemainderOnTheRight) {
  TpqTextMeasure measure = [](const std::string& s, const TFont&) {
    return TSize{static_cast<int>(s.size()) * 10, 20};
  };
  struct Case {
    std::string line;
    double width;
    std::string out;
  };
  // Traced: "a b c" measures 50 of 100, which leaves room for 5 blanks in 2 gaps, split 2 and 3
  // with the larger on the right.
  const Case cases[] = {
      {"a b c d", 120, "a  b   c   d"},  // 5 blanks in 3 gaps: 1, 2, 2
      {"a b c", 100, "a   b    c"},
      {"abc", 50, "a b c"},    // one word: between characters
      {"abc", 20, "abc"},      // no room to add
      {"  a b", 70, "a   b"},  // leading blanks are skipped, but measured
  };
  TFont f;
  // The measure is passed in, so Justify runs without an engine, using the same 10-pixel metric.
  for (const Case& c : cases) EXPECT_EQ(Justify(c.line, f, c.width, measure), c.out) << c.line;
}

// ---- Text boxes --------------------------------------------------------------------------
TEST(TextBox, BorderThenAlignedLines) {
  struct Case {
    TpqHAlignment h;
    TpqVAlignment v;
    std::vector<std::string> texts;
  };
  // Box 10,10 - 110,100; lines "aaa bbb " (80) and "ccc" (30); 90 pixels hold Round(4.5) = 4
  // lines.
  const Case cases[] = {
      {haLeft, vaTop, {"Text 10,10 'aaa bbb' band=0", "Text 10,30 'ccc' band=0"}},
      {haRight, vaTop, {"Text 30,10 'aaa bbb' band=0", "Text 80,30 'ccc' band=0"}},
      {haCenter, vaBottom, {"Text 20,60 'aaa bbb' band=0", "Text 45,80 'ccc' band=0"}},
      {haJustify, vaCenter, {"Text 10,35 'aaa    bbb' band=0", "Text 10,55 'ccc' band=0"}},
  };
  // The first line keeps its trailing blank when measured (80), so right alignment puts it at 110
  // - 80 = 30 and centring at 10 + 10 = 20. Two 20-pixel lines aligned to the bottom start at 100
  // - 40 = 60, and centred vertically at 10 + (90 - 40) / 2 = 35.
  for (const Case& c : cases) {
    FixedMetricEngine e;
    usePixelPage(e, 400, 400);
    e.BeginDoc();
    e.TextBox({10, 10, 110, 100}, "aaa bbb ccc", c.h, c.v);
    e.EndDoc();
    // The box border is drawn first, filled with the current brush colour.
    EXPECT_EQ(e.Calls("Rect"), (std::vector<std::string>{"Rect 10,10,110,100 brush=16777215"}));
    EXPECT_EQ(drawnTexts(e), c.texts) << int(c.h) << "/" << int(c.v);
  }
}

// The box 50,50 to 500,500 is cut at the 100 x 100 page, which leaves 50 wide. Insets of 5 leave
// 40 for text, so "abcdef" wraps after 4 characters. A box starting on the right edge is dropped
// entirely, border included.
TEST(TextBox, CutAtTheAreaAndInsetsNarrowTheText) {
  FixedMetricEngine e;
  usePixelPage(e, 100, 100);
  e.Frame().Insets = {5, 5, 5, 5};
  e.BeginDoc();
  e.TextBox({50, 50, 500, 500}, "abcdef", haLeft, vaTop);  // 40 wide inside the insets
  e.TextBox({100, 0, 120, 20}, "dropped", haLeft, vaTop);
  e.EndDoc();
  EXPECT_EQ(e.Calls("Rect"), (std::vector<std::string>{"Rect 50,50,100,100 brush=16777215"}));
  EXPECT_EQ(drawnTexts(e), (std::vector<std::string>{"Text 55,55 'abcd' band=0", "Text 55,75 'ef' band=0"}));
}

// ---- Paragraphs --------------------------------------------------------------------------
TEST(Paragraph, ShortageDropsLinesAndIsReturnedInTheUnit) {
  FixedMetricEngine e;
  usePixelPage(e, 200, 100);
  e.BeginDoc();
  e.BeginPara();
  // 20 characters a line; 6 lines need 120 of the 100 pixels.
  std::string text;
  for (int i = 0; i < 6; ++i) text += "aaaaaaaaaaaaaaaaaaa ";
  EXPECT_DOUBLE_EQ(e.ParagraphText(text), -20);
  e.EndPara();
  e.EndDoc();
  auto texts = drawnTexts(e);
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[4], "Text 0,80 'aaaaaaaaaaaaaaaaaaa' band=0");

  // In the default inches unit on A4, one line leaves the page height minus 20 pixels, and the
  // result is returned divided by 96.
  FixedMetricEngine inches;
  inches.BeginDoc();
  inches.BeginPara();
  EXPECT_DOUBLE_EQ(inches.ParagraphText("x"), (1133.3472 - 20) / 96);
  inches.EndDoc();
}

// Traced: the text area is 200 - 20 - 50 = 130 wide, and the first line is 30 narrower at 100,
// starting at 20 + 30 = 50 below the 10 of space before. The second paragraph starts at 10 + 40 +
// 10 = 60 and, right aligned with no first-line indent, puts "zz" at 20 + 130 - 20 = 130.
TEST(Paragraph, CursorIndentsAndAlignment) {
  FixedMetricEngine e;
  usePixelPage(e, 200, 400);
  TpqTextFormatting tf;
  tf.SetSpaceBefore(10);
  tf.SetLeftIndent(20);
  tf.SetFirstLineIndent(30);
  tf.SetRightIndent(50);
  e.SetTextFormatting(tf);
  e.BeginDoc();
  e.BeginPara();
  e.ParagraphText("aaa bbb ccc ddd");  // width 130, first line 100
  e.EndPara();
  e.TextFormatting().Alignment = haRight;
  e.TextFormatting().SetFirstLineIndent(0);
  e.BeginPara();
  e.ParagraphText("zz");
  e.EndPara();
  e.EndDoc();
  const std::vector<std::string> expected = {
      "Text 50,10 'aaa bbb' band=0", "Text 20,30 'ccc ddd' band=0",
      "Text 130,60 'zz' band=0"};  // second paragraph: 10 + 40 + 10 below the top
  EXPECT_EQ(drawnTexts(e), expected);
}

// EndParaAsText hands the wrapped lines over as ordinary text items, one per line, and moves the
// paragraph cursor past them, so the next paragraph starts at 40.
TEST(Paragraph, EndParaAsTextMakesTextItems) {
  FixedMetricEngine e;
  usePixelPage(e, 100, 400);
  e.SetSortText(true);
  e.BeginDoc();
  e.BeginPara();
  e.ParagraphText("aaaa bbbb cc");
  e.EndParaAsText();
  e.BeginPara();  // the cursor moved by two lines
  e.ParagraphText("next");
  e.EndPara();
  e.EndDoc();
  EXPECT_EQ(drawnTexts(e), (std::vector<std::string>{"Text 0,0 'aaaa bbbb' band=0", "Text 0,20 'cc' band=0",
                                                     "Text 0,40 'next' band=0"}));
}

// A paragraph never closed by EndPara is not drawn, even though EndDoc closes the document around
// it.
TEST(Paragraph, UnendedParagraphIsNeverOutput) {
  FixedMetricEngine e;
  e.BeginDoc();
  e.BeginPara();
  e.ParagraphText("lost");
  e.EndDoc();
  EXPECT_TRUE(drawnTexts(e).empty());
}

// ---- Tables --------------------------------------------------------------------------------
struct TableFixture : ::testing::Test {
  FixedMetricEngine e;
  // Every table here has 100-pixel columns, 30-pixel rows, a 25-pixel title row and padding that
  // offsets cell text 2 right and 3 down, on a 300 x 300 pixel page.
  void SetUp() override {
    usePixelPage(e, 300, 300);
    TpqTableSettings ts;
    ts.SetColumnWidth(100);
    ts.SetRowHeight(30);
    ts.SetTitleRowHeight(25);
    ts.SetCellPadding({2, 3, 2, 3});
    e.SetTableSettings(ts);
    e.Brush().SetColor(clWhite);
  }
};

// Only the first text given to a cell is kept, and column 5 of a 5-column table is out of range.
// Only columns 0 to 2 start inside the 300-pixel area, so OnCellDraw runs for those three, and the
// red brush it sets for row 0, column 1 fills only that cell.
TEST_F(TableFixture, ColumnsBeyondMaxWidthAreNotDrawnAndOneItemACell) {
  std::vector<std::string> cells;
  e.OnCellDraw = [&](int row, int col, TPen&, TBrush& brush) {
    cells.push_back(std::to_string(row) + ":" + std::to_string(col));
    if (row == 0 && col == 1) brush.SetColor(clRed);
  };
  e.BeginDoc();
  ASSERT_NE(e.BeginTable(0, 0, 5), nullptr);
  EXPECT_DOUBLE_EQ(e.NewRow(), 300);  // room below the rows so far (none; titles off)
  e.TableCellText(0, "first");
  e.TableCellText(0, "second");  // not drawn
  e.TableCellText(1, "b");
  e.TableCellText(5, "out of range");
  e.EndTable();
  e.EndDoc();
  // Row -1 is offered for every column that starts inside, even with titles off.
  EXPECT_EQ(cells, (std::vector<std::string>{"-1:0", "-1:1", "-1:2", "0:0", "0:1", "0:2"}));
  // Titles off: nothing drawn for row -1, but row 0 starts TitleRowHeight below Y.
  EXPECT_EQ(e.Calls("Rect"),
            (std::vector<std::string>{"Rect 0,25,100,55 brush=16777215", "Rect 100,25,200,55 brush=255",
                                      "Rect 200,25,300,55 brush=16777215"}));
  EXPECT_EQ(drawnTexts(e), (std::vector<std::string>{"Text 2,28 'first' band=0", "Text 102,28 'b' band=0"}));
}

// Traced: column 0 grows to its 140-pixel text plus 2 + 2 padding, 144, which moves column 1 and
// its text to 146. Row 0 ends up as one 20-pixel line plus 3 + 3 padding, 26, instead of the set
// 30.
TEST_F(TableFixture, TitlesRowHeightsAndAutoFit) {
  e.TableSettings().ShowTitles = true;
  e.TableSettings().AutoFit = true;
  e.BeginDoc();
  TpqColumnList* cols = e.BeginTable(0, 0, 2);
  ASSERT_NE(cols, nullptr);
  (*cols)[0]->Title = "T0";
  (*cols)[1]->SetWidth(50);
  EXPECT_DOUBLE_EQ(e.NewRow(10), 300 - 25);  // the title row counts
  e.TableCellText(0, "aaaaaaaaaaaaaa");      // 140 wide: AutoFit widens column 0 to 144
  e.TableCellText(1, "x y");                 // fits in 46
  EXPECT_DOUBLE_EQ((*cols)[0]->Width(), 144);
  EXPECT_DOUBLE_EQ(e.NewRow(10), 300 - 25 - 26);  // row 0 grew to one line + padding
  e.EndTable();
  EXPECT_EQ(e.NewRow(), -1);  // no open table
  e.EndDoc();
  EXPECT_EQ(e.Calls("Rect").front(), "Rect 0,0,144,25 brush=16777215");
  EXPECT_EQ(drawnTexts(e).front(), "Text 2,3 'T0' band=0");
  EXPECT_EQ(drawnTexts(e)[1], "Text 146,3 '' band=0");  // column 1 has no title
  EXPECT_EQ(drawnTexts(e)[3], "Text 146,28 'x y' band=0");
}

// Starting at y 200 leaves 100 pixels: the title row takes 25, and rows start at 225, 255 and 285.
// The fourth NewRow is refused, but the third row is drawn whole down to 315.
TEST_F(TableFixture, RowsStopAtTheAreaBottomButAStartedRowIsWhole) {
  e.BeginDoc();
  e.BeginTable(0, 200, 1);  // MaxHeight 100: title 25, rows of 30 start at 225, 255, 285
  for (int i = 0; i < 4; ++i) e.NewRow();
  e.EndTable();
  e.EndDoc();
  EXPECT_EQ(e.Calls("Rect"),
            (std::vector<std::string>{"Rect 0,225,100,255 brush=16777215", "Rect 0,255,100,285 brush=16777215",
                                      "Rect 0,285,100,315 brush=16777215"}));
}

// A 200 x 100 image in a 100-wide column with 2 + 2 padding is scaled to 96 wide and keeps its 2:1
// ratio at 48. The row grows to 48 + 3 + 3 = 54 and ends at 79. The odd graphic adds no item, so
// only indexes 0 and 1 appear.
TEST_F(TableFixture, ImageCellsFollowTheSizeRules) {
  TBitmap bmp(40, 20);
  e.BeginDoc();
  e.BeginTable(0, 0, 2);
  e.NewRow(10);
  e.TableCellImage(0, 200, 100, bmp);  // capped at the column: 96 x 48
  e.TableCellImage(1, 20, 10, bmp);
  TOddGraphic odd;
  // With a handler set, the error is reported instead of thrown, so the table goes on.
  e.OnErrorMessage = [](TComponent&, const Exception&) {};
  e.TableCellImage(1, 20, 10, odd);  // not stored: no cell item
  e.EndTable();
  e.EndDoc();
  EXPECT_EQ(e.Calls("Image"), (std::vector<std::string>{"Image 0 2,28 96x48", "Image 1 102,28 20x10"}));
  EXPECT_EQ(e.Calls("Rect").front(), "Rect 0,25,100,79 brush=16777215");  // row height 48 + 6
}

// ---- Images --------------------------------------------------------------------------------
TEST(Images, PlacementRules) {
  struct Case {
    const char* name;
    bool actual, stretch, center, keep, natural;
    int dpi;
    std::string image;
  };
  // Box 10,10 - 310,110 (300 x 100) for a 100 x 50 bitmap.
  const Case cases[] = {
      {"box kept", false, false, false, false, false, 96, "Image 0 10,10 300x100"},
      {"actual size", true, false, false, false, false, 192, "Image 0 10,10 200x100"},
      {"centred", false, false, true, false, true, 96, "Image 0 110,35 100x50"},
      {"natural", false, false, false, false, true, 96, "Image 0 10,10 100x50"},
      {"aspect", false, true, false, true, false, 96, "Image 0 10,10 200x100"},
      {"stretched", false, true, false, false, true, 96, "Image 0 10,10 300x100"},
  };
  // Keeping the aspect ratio fits 100 x 50 into 300 x 100 by height, giving 200 x 100. Centred at
  // natural size, the image lands at 10 + (300 - 100) / 2 = 110 and 10 + (100 - 50) / 2 = 35.
  // Without ecImageNaturalSize or actual size, the box is filled.
  TBitmap bmp(100, 50);
  for (const Case& c : cases) {
    FixedMetricEngine e;
    usePixelPage(e, 400, 400);
    if (c.natural) e.SetCapabilities({ecText, ecImage, ecShape, ecImageNaturalSize});
    e.ImageSettings().ActualSize = c.actual;
    e.ImageSettings().Stretch = c.stretch;
    e.ImageSettings().Center = c.center;
    e.ImageSettings().KeepAspectRatio = c.keep;
    e.ImageSettings().SetSourceDPI(c.dpi);
    e.BeginDoc();
    e.DrawImageRect({10, 10, 310, 110}, bmp);
    e.EndDoc();
    EXPECT_EQ(e.Calls("Image"), (std::vector<std::string>{c.image})) << c.name;
  }
}

TEST(Images, DrawImageTakesTheGraphicsPixelsAndIndexesReuseImages) {
  FixedMetricEngine e;
  TBitmap bmp(100, 50);
  e.BeginDoc();
  e.DrawImage(1, 0.5, bmp);  // inches
  EXPECT_EQ(e.ImageCount(), 1);
  e.DrawImageIndex({0, 0, 1, 1}, 0);
  e.DrawImageIndex({0, 0, 1, 1}, 7);      // no such image: dropped
  e.DrawImageIndex({100, 0, 101, 1}, 0);  // outside: dropped
  e.EndDoc();
  EXPECT_EQ(e.Calls("Image"), (std::vector<std::string>{"Image 0 96,48 100x50", "Image 0 0,0 96x96"}));
}

// A picture that a played metafile brings onto a page is that page's alone: once the page is
// written it is let go (a long report keeps one page's pictures), while an image the caller
// put in the list stays for every page.
TEST(Images, PicturesOfAPlayedPageAreLetGoOnceThePageIsWritten) {
  FixedMetricEngine e;
  usePixelPage(e, 400, 400);
  e.Preferences().SetProcessAfterEachPage(true);
  TBitmap bmp(40, 20);
  bmp.Fill(clRed);
  TMetafile mf;
  mf.SetSize(400, 400);
  {
    TMetafileCanvas c(mf);
    c.StretchDraw(vcl::Rect(10, 10, 50, 30), bmp);
  }
  e.BeginDoc();
  const int own = e.AddImage(bmp);
  e.PlayMetafile(mf);
  e.NewPage();  // page 1 is written
  ASSERT_EQ(e.ImageCount(), 2);
  EXPECT_NE(e.GetImage(own), nullptr);
  // The played picture's slot stays counted in ImageCount, but GetImage gives null for it once
  // page 1 is written, while the caller's image is still returned.
  EXPECT_EQ(e.GetImage(1), nullptr);
  e.DrawImageIndex({0, 0, 40, 20}, own);
  e.PlayMetafile(mf);
  e.EndDoc();
  EXPECT_EQ(e.Calls("Image").size(), 3u);  // page 1's picture, the caller's image, page 2's picture
}

// Without OnErrorMessage, the unknown class raises EUnsupportedGrahpics. With a handler, AddImage
// reports the message, returns -1 and draws nothing. The metafile and bitmap then take indexes 0
// and 1, since the failed adds took no index.
TEST(Images, UnknownGraphicClassThroughBothHalvesOfTheErrorConvention) {
  FixedMetricEngine e;
  TOddGraphic odd;
  e.BeginDoc();
  EXPECT_THROW(e.AddImage(odd), EUnsupportedGrahpics);
  std::string reported;
  e.OnErrorMessage = [&](TComponent&, const Exception& ex) { reported = ex.Message(); };
  EXPECT_EQ(e.AddImage(odd), -1);
  EXPECT_EQ(reported, "Unknown Graphics format");
  e.DrawImage(0, 0, odd);
  EXPECT_EQ(e.AddImage(TMetafile()), 0);
  EXPECT_EQ(e.AddImage(TBitmap(1, 1)), 1);
  e.EndDoc();
  EXPECT_TRUE(e.Calls("Image").empty());
}

// ---- Engine states -------------------------------------------------------------------------
TEST(EngineStates, RestoreByIndexAndErrors) {
  FixedMetricEngine e;
  e.Font().SetName("Begin");
  e.BeginDoc();
  e.Font().SetName("Changed");
  e.RestoreEngineState(-1);  // the BeginDoc state
  EXPECT_EQ(e.Font().Name(), "Begin");
  e.Font().SetName("Saved");
  EXPECT_EQ(e.SaveEngineState(), 1);
  e.Font().SetName("Other");
  e.RestoreEngineState(1);
  EXPECT_EQ(e.Font().Name(), "Saved");
  EXPECT_EQ(e.EngineStateCount(), 2);  // the state stays

  EXPECT_THROW(e.RestoreEngineState(5), EInvalidEngineState);
  EXPECT_THROW(e.RestoreEngineState(-2), EInvalidEngineState);
  std::vector<std::string> reported;
  e.OnErrorMessage = [&](TComponent&, const Exception& ex) { reported.push_back(ex.Message()); };
  e.Font().SetName("Kept");
  e.RestoreEngineState(5);
  e.ClearEngineStates();
  e.RestoreEngineState(-1);  // nothing saved: reported like any bad identifier
  EXPECT_EQ(reported, (std::vector<std::string>(2, "Not a valid Engine State identifier")));
  EXPECT_EQ(e.Font().Name(), "Kept");
  e.EndDoc();
}

// ---- Sorting ---------------------------------------------------------------------------------
TEST(SortText, LinesTopToBottomThenLeftToRight) {
  // With tolerance 0, "b" at y 10 sorts before "a" at y 12. With tolerance 5 the two share a line
  // and sort left to right. The line item is rendered after the sorted text, followed only by the
  // three closing log lines.
  for (double tol : {0.0, 5.0}) {
    FixedMetricEngine e;
    usePixelPage(e, 400, 400);
    e.SetSortText(true);
    e.SetLineTolerance(tol);
    e.BeginDoc();
    e.TextOut(50, 10, "b");
    e.TextOut(10, 12, "a");
    e.TextOut(0, 40, "c");
    e.Line(0, 0, 1, 1);  // not text: stays in the item list
    e.EndDoc();
    std::vector<std::string> expected =
        tol > 0 ? std::vector<std::string>{"Text 10,12 'a' band=0", "Text 50,10 'b' band=0", "Text 0,40 'c' band=0"}
                : std::vector<std::string>{"Text 50,10 'b' band=0", "Text 10,12 'a' band=0", "Text 0,40 'c' band=0"};
    EXPECT_EQ(drawnTexts(e), expected) << tol;
    EXPECT_EQ(e.Log[e.Log.size() - 4], "Line 0,0,1,1");  // after the text list
  }
}

// ---- Bad calls -------------------------------------------------------------------------------
TEST(BadCalls, NothingHappensWithNoDocumentOpen) {
  // Without BeginDoc every call is ignored: value-returning calls give -1, null or 0, nothing is
  // logged, and the status stays esNone. EndDoc and NewPage do not start a document either.
  FixedMetricEngine e;
  TBitmap bmp(2, 2);
  EXPECT_EQ(e.AddImage(bmp), -1);
  EXPECT_EQ(e.SaveEngineState(), -1);
  EXPECT_EQ(e.NewRow(), -1);
  EXPECT_EQ(e.BeginTable(0, 0, 2), nullptr);
  EXPECT_EQ(e.ParagraphText("x"), 0);
  EXPECT_EQ(e.Canvas(), nullptr);
  e.TextOut(0, 0, "x");
  e.TextBox({0, 0, 1, 1}, "x", haLeft, vaTop);
  e.DrawImage(0, 0, bmp);
  e.DrawImageIndex({0, 0, 1, 1}, 0);
  e.TableCellText(0, "x");
  e.TableCellImage(0, 1, 1, bmp);
  e.Line(0, 0, 1, 1);
  e.Polygon({{0, 0}}, true);
  e.BeginPara();
  e.EndPara();
  e.EndTable();
  e.BeginHeader();
  e.EndHeader();
  e.PlayMetafile(TMetafile());
  e.RestoreEngineState(3);
  e.ClearEngineStates();
  e.SetActivePage(2);
  e.EndDoc();
  e.NewPage();
  EXPECT_TRUE(e.Log.empty());
  EXPECT_EQ(e.Status(), esNone);
}

TEST(BadCalls, FilteredKindsAreNotRecorded) {
  // SetItemsToRender({irImage}) keeps only images, so text, lines and paragraph text are dropped
  // and ParagraphText returns 0. An engine without ecImage refuses AddImage with -1.
  FixedMetricEngine e;
  TBitmap bmp(2, 2);
  e.SetItemsToRender({irImage});
  e.SetCapabilities({ecText, ecImage});
  e.BeginDoc();
  e.TextOut(0, 0, "filtered");
  e.Line(0, 0, 1, 1);
  e.BeginPara();
  EXPECT_EQ(e.ParagraphText("filtered"), 0);
  e.EndPara();
  e.DrawImage(0, 0, bmp);
  e.EndHeader();  // no header open: ignored
  e.EndDoc();
  EXPECT_TRUE(drawnTexts(e).empty());
  EXPECT_TRUE(e.Calls("Line").empty());
  EXPECT_EQ(e.Calls("Image").size(), 1u);

  FixedMetricEngine noImages;
  noImages.SetCapabilities({ecText});
  noImages.BeginDoc();
  EXPECT_EQ(noImages.AddImage(bmp), -1);
  noImages.EndDoc();
}

}  // namespace
}  // namespace quill
