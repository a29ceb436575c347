// The spreadsheet layout: columns from horizontal positions (bounds, shared right edges and
// centres, splitting), rows from vertical positions and their spacing, column packing, page
// row offsets, explicit cells, and the automatic cell types with the engine's own number
// settings.
#include <gtest/gtest.h>

#include <clocale>
#include <tuple>

#include "sheets/pqCstSpdEng.h"

using namespace quill;

namespace {

// One cell a test expects or gets: the text with its row and column, all 0-based; the defaulted
// equality lets EXPECT_EQ compare whole vectors of cells.
struct Cell {
  std::string text;
  int row, column;
  bool operator==(const Cell&) const = default;
};
// Lets gtest print a mismatched cell as {text rN cM} instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Cell& c) {
  return os << "{" << c.text << " r" << c.row << " c" << c.column << "}";
}

// A layout engine on an exact grid (CW 60, RH 16, letter height 16 unless changed) whose
// texts measure 10 pixels a character; it records each cell it is handed.
class GridEngine : public TpqCustomSpreadSheetEngine {
public:
  // The page is 2000 pixels wide, so no test item runs off it, and 1056 high, so the page-row test
  // can count on 66 rows of letter height.
  GridEngine() {
    SetMeasurementUnit(muPixels);
    Preferences().SetShowSetupDialog(false);
    Preferences().SetOpenAfterCreate(false);
    Page().SetPaperSize(psCustom);
    Page().SetWidth(2000);
    Page().SetHeight(1056);  // 66 letter heights
  }
  // Every text is 10 pixels per character by 16 high whatever the font, so right edges are exact:
  // "xxxxxxxxxx" at x 100 ends at 200.
  TSize TextSize(const std::string& text, const TFont&) override { return {static_cast<int>(10 * text.size()), 16}; }
  // Read by RenderDocBegin, so a test that changes them must do so before BeginDoc, as the
  // page-row test does with rh.
  double cw = 60, rh = 16, letter = 16;
  // Filled in the order the engine hands out cells; the callers sort by text before comparing.
  std::vector<Cell> cells;

protected:
  // The base class starts the document first, then the grid takes this engine's current cw, rh and
  // letter values.
  void RenderDocBegin() override {
    TpqCustomSpreadSheetEngine::RenderDocBegin();
    SetGrid(cw, rh, letter);
  }
  // Records the cell the layout chose for the item, taking the item's Line as the cell's text.
  void RenderText(TpqTextItem& item) override {
    CellInfo c = CellOf(item);
    cells.push_back({c.Line, c.Row, c.Column});
  }
};

// A text to place, at a position in pixels because GridEngine measures in pixels.
struct Placed {
  double x, y;
  std::string text;
};

// Places the items on the page with page origins and returns the cells sorted by text; -1 spacings
// leave rows and columns at their positions, 0 or more packs them with that many empty ones before
// each.
std::vector<Cell> layout(const std::vector<Placed>& items, int rowSpacing = -1, int columnSpacing = -1) {
  GridEngine e;
  e.Formatting().SetRowSpacing(rowSpacing);
  e.Formatting().SetColumnSpacing(columnSpacing);
  e.BeginDoc();
  e.SetOriginMode(omPage);
  for (const Placed& p : items) e.TextOut(p.x, p.y, p.text);
  e.EndDoc();
  std::sort(e.cells.begin(), e.cells.end(), [](const Cell& a, const Cell& b) { return a.text < b.text; });
  return e.cells;
}

// One table row; expected is sorted by text to match what layout returns.
struct LayoutCase {
  const char* name;
  std::vector<Placed> items;
  int rowSpacing, columnSpacing;
  std::vector<Cell> expected;  // sorted by text
};

class LayoutTable : public ::testing::TestWithParam<LayoutCase> {};

// With RH 16, y 0, 32, 64 and 96 map to rows 0, 2, 4 and 6, and with CW 60, x 0 to 59 maps to
// column 0 before any split.
TEST_P(LayoutTable, PlacesEveryItem) {
  const LayoutCase& c = GetParam();
  EXPECT_EQ(layout(c.items, c.rowSpacing, c.columnSpacing), c.expected) << c.name;
}

// gtest names must be plain identifiers, so cases are named by index and the description goes into
// the failure message. In the shared-edge case, 100+100, 110+90 and 120+80 all end at 200,
// widening the bound so "y" at 180 stays in column 2; with 120+70 ending at 190, "y" moves to
// column 3.
INSTANTIATE_TEST_SUITE_P(
    Grid, LayoutTable,
    ::testing::Values(LayoutCase{"overlapping items on separate rows share a column",
                                 {{0, 0, "A"}, {20, 100, "B"}},
                                 -1,
                                 -1,
                                 {{"A", 0, 0}, {"B", 6, 0}}},
                      LayoutCase{"overlapping items on one row split the column",
                                 {{0, 0, "A"}, {20, 0, "B"}},
                                 -1,
                                 -1,
                                 {{"A", 0, 0}, {"B", 0, 1}}},
                      LayoutCase{"a split pushes the occupied columns to its right",
                                 {{0, 0, "A"}, {20, 0, "B"}, {61, 40, "D"}, {130, 40, "E"}, {300, 40, "F"}},
                                 -1,
                                 -1,
                                 {{"A", 0, 0}, {"B", 0, 1}, {"D", 2, 2}, {"E", 2, 3}, {"F", 2, 5}}},
                      LayoutCase{"a split takes every item of the column at or right of the splitting one",
                                 {{0, 0, "A"}, {20, 0, "B"}, {60, 40, "C"}, {120, 40, "D"}},
                                 -1,
                                 -1,
                                 {{"A", 0, 0}, {"B", 0, 1}, {"C", 2, 1}, {"D", 2, 2}}},
                      LayoutCase{
                          "shared right edges widen the column's bound",
                          {{100, 0, "xxxxxxxxxx"}, {110, 32, "xxxxxxxxx"}, {120, 64, "xxxxxxxx"}, {180, 96, "y"}},
                          -1,
                          -1,
                          {{"xxxxxxxx", 4, 2}, {"xxxxxxxxx", 2, 2}, {"xxxxxxxxxx", 0, 2}, {"y", 6, 2}}},
                      LayoutCase{"without a shared edge the bound stays one column wide",
                                 {{100, 0, "xxxxxxxxxx"}, {110, 32, "xxxxxxxxx"}, {120, 64, "xxxxxxx"}, {180, 96, "y"}},
                                 -1,
                                 -1,
                                 {{"xxxxxxx", 4, 2}, {"xxxxxxxxx", 2, 2}, {"xxxxxxxxxx", 0, 2}, {"y", 6, 3}}},
                      LayoutCase{"a column whose rounded position repeats the previous one moves on",
                                 {{100, 0, "a"}, {102, 32, "aa"}, {107, 64, "b"}, {113, 96, "c"}},
                                 -1,
                                 -1,
                                 {{"a", 0, 2}, {"aa", 2, 2}, {"b", 4, 2}, {"c", 6, 3}}},
                      LayoutCase{"rows follow positions",
                                 {{0, 0, "A"}, {100, 5, "B"}, {200, 40, "C"}},
                                 -1,
                                 -1,
                                 {{"A", 0, 0}, {"B", 0, 2}, {"C", 2, 3}}},
                      LayoutCase{"rows packed without gaps",
                                 {{0, 0, "A"}, {100, 5, "B"}, {200, 40, "C"}},
                                 0,
                                 -1,
                                 {{"A", 0, 0}, {"B", 0, 2}, {"C", 1, 3}}},
                      LayoutCase{"rows packed with one empty row before each",
                                 {{0, 0, "A"}, {100, 5, "B"}, {200, 40, "C"}},
                                 1,
                                 -1,
                                 {{"A", 1, 0}, {"B", 1, 2}, {"C", 3, 3}}},
                      LayoutCase{"columns packed with one empty column before each",
                                 {{0, 0, "A"}, {180, 0, "B"}, {240, 0, "C"}},
                                 -1,
                                 1,
                                 {{"A", 0, 1}, {"B", 0, 3}, {"C", 0, 5}}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// With rows 8 pixels high, y 560 is row 70, past the 66 rows a 1056-pixel page holds. The next
// page starts below the higher of the two, at row 71, and the one after at 71 + 66 + 1.
TEST(Layout, PageRowsAdvanceByPageHeightOrHighestRow) {
  GridEngine e;
  e.rh = 8;  // rows half a letter high, so row 70 fits on a page of 66 letter heights
  e.BeginDoc();
  e.SetOriginMode(omPage);
  e.TextOut(0, 560, "last");  // row 70
  e.NewPage();
  e.TextOut(0, 0, "second");
  e.NewPage();
  e.TextOut(0, 0, "third");
  e.EndDoc();
  ASSERT_EQ(e.cells.size(), 3u);
  EXPECT_EQ(e.cells[0], (Cell{"last", 70, 0}));
  EXPECT_EQ(e.cells[1], (Cell{"second", 71, 0}));      // max(66, 70) + 1
  EXPECT_EQ(e.cells[2], (Cell{"third", 71 + 67, 0}));  // max(66, 0) + 1
}

// A cell set by row and column is not moved when a later text splits column 0 and shifts the
// columns to its right.
TEST(Layout, ExplicitCellsKeepTheirPlace) {
  GridEngine e;
  e.BeginDoc();
  e.SetOriginMode(omPage);
  e.TextOut(0, 0, "A");
  e.SetCellText(5, 7, "fixed", haRight, cdtInteger);
  e.TextOut(20, 0, "B");  // splits column 0
  e.EndDoc();
  std::sort(e.cells.begin(), e.cells.end(), [](const Cell& a, const Cell& b) { return a.text < b.text; });
  EXPECT_EQ(e.cells, (std::vector<Cell>{{"A", 0, 0}, {"B", 0, 1}, {"fixed", 5, 7}}));
}

// Table cells go to the cell of their column's right edge and their row's top.
TEST(Layout, TablesCellByCell) {
  GridEngine e;
  e.BeginDoc();
  e.SetOriginMode(omPage);
  TpqTableSettings ts;
  ts.ShowTitles = true;
  ts.SetTitleRowHeight(32);
  e.SetTableSettings(ts);
  // Two columns from x 0, y 64: titles fall on row 64/16 = 4, the first data row on (64+32)/16 =
  // 6. With widths 60 and 120 the right edges 60 and 180 give columns 1 and 3.
  TpqColumnList* cols = e.BeginTable(0, 64, 2);
  // The column list is used below, so a null list ends the test here.
  ASSERT_NE(cols, nullptr);
  (*cols)[0]->SetWidth(60);
  (*cols)[0]->Title = "Item";
  (*cols)[1]->SetWidth(120);
  (*cols)[1]->Title = "Amount";
  e.NewRow(16);
  e.TableCellText(0, "Paper");
  e.TableCellText(1, "23.60");
  e.NewRow(16);
  // Column 0 is left empty in this row and so produces no cell.
  e.TableCellText(1, "61.90");
  e.EndTable();
  e.EndDoc();
  EXPECT_EQ(e.cells,
            (std::vector<Cell>{{"Item", 4, 1}, {"Amount", 4, 3}, {"Paper", 6, 1}, {"23.60", 6, 3}, {"61.90", 7, 3}}));
}

// SetCellText and SetColumnWidth called before BeginDoc are dropped: neither a cell nor a width
// survives into the document.
TEST(Layout, NothingRecordedOutsideADocument) {
  GridEngine e;
  e.SetCellText(1, 1, "x", haLeft, cdtText);
  e.SetColumnWidth(1, 20);
  e.BeginDoc();
  EXPECT_TRUE(e.ColumnWidthTable().empty());
  e.EndDoc();
  EXPECT_TRUE(e.cells.empty());
}

// ---- Cell types ------------------------------------------------------------------------------
struct TypeCase {
  // A cell text and the type the engine is expected to detect for it.
  const char* text;
  TpqCellDataType type;
};

// Default separators first: thousands commas and surrounding spaces still give numbers, while
// exponents, "inf", "25:00" and an empty text stay text.
TEST(CellTypes, DetectedWithTheEngineSeparators) {
  GridEngine e;
  e.SheetPreferences().SetAutoFormatCells(true);
  const TypeCase us[] = {{"1,234.50", cdtDecimal}, {"12", cdtInteger},   {"$12", cdtCurrency}, {"10:30", cdtTime},
                         {"abc", cdtText},         {"-3.5", cdtDecimal}, {"1e5", cdtText},     {"inf", cdtText},
                         {"25:00", cdtText},       {"$1.2.3", cdtText},  {" 7 ", cdtInteger},  {"", cdtText}};
  for (const TypeCase& c : us) EXPECT_EQ(e.CellType(c.text), c.type) << c.text;

  // With separators swapped, "1.234,50" is decimal and CellValue reads "1234,5" as 1234.5.
  TpqFormatSettings de;
  de.DecimalSeparator = ',';
  de.ThousandSeparator = '.';
  de.CurrencyString = "EUR";  // longer than one character: never a currency cell
  e.SetFormatSettings(de);
  const TypeCase german[] = {{"1.234,50", cdtDecimal}, {"12", cdtInteger}, {"EUR12", cdtText}, {"12:30", cdtTime}};
  for (const TypeCase& c : german) EXPECT_EQ(e.CellType(c.text), c.type) << c.text;
  EXPECT_DOUBLE_EQ(e.CellValue("1234,5"), 1234.5);

  // With automatic formatting off every text is text, even a plain integer.
  e.SheetPreferences().SetAutoFormatCells(false);
  EXPECT_EQ(e.CellType("12"), cdtText);
}

// NumericText drops spaces, thousands separators, currency signs and letters, and keeps a leading
// sign and the decimal separator; a minus after a digit is dropped, so "a1-2" gives "12".
// CellValue throws EConvertError on text with no number.
TEST(CellTypes, NumericTextKeepsSignDigitsAndDecimalSeparator) {
  GridEngine e;
  const std::pair<const char*, const char*> cases[] = {{" 1,234.50 ", "1234.50"}, {"$12", "12"}, {"-12.5", "-12.5"},
                                                       {"$-12", "-12"},           {"+7", "+7"},  {"a1-2", "12"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(e.NumericText(in), out) << in;
  EXPECT_THROW(e.CellValue("abc"), EConvertError);
}

// The string is copied because a later setlocale call may overwrite the buffer it returned.
// EXPECTs, not ASSERTs, keep the test running to the line that restores the locale.
TEST(CellTypes, ProcessLocaleChangesNothing) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  std::string saved = old ? old : "C";
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale";
  GridEngine e;
  e.SheetPreferences().SetAutoFormatCells(true);
  EXPECT_EQ(e.CellType("1,234.50"), cdtDecimal);
  EXPECT_DOUBLE_EQ(e.CellValue("1,234.50"), 1234.5);
  std::setlocale(LC_ALL, saved.c_str());
}

// Colours with a name come back as that name; others as $00 followed by blue, green and red in
// hex, so RGB(1, 2, 3) gives $00030201.
TEST(ColorNames, NamedOrHex) {
  EXPECT_EQ(ColorToString(clBlack), "clBlack");
  EXPECT_EQ(ColorToString(clWindowText), "clWindowText");
  EXPECT_EQ(ColorToString(RGB(1, 2, 3)), "$00030201");
}

}  // namespace
