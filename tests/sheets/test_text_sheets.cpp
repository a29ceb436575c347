// The DIF, SYLK, Quattro Pro and Lotus writers, byte for byte: tuples and empty values,
// number notation, escaping, formats and styles, page row offsets, user streams and the
// process locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>

#include "SheetTestSupport.h"
#include "sheets/pqDIFEng.h"
#include "sheets/pqLotusEng.h"
#include "sheets/pqQProEng.h"
#include "sheets/pqSLKEng.h"

using namespace quill;
using namespace sheettest;

namespace {

// Each DIF output here begins with this header: the TABLE and DATA items, each written as a topic
// line, a number pair and a string, every line ending in CRLF.
const std::string kDIFHead = "TABLE\r\n0,1\r\n\"\"\r\nDATA\r\n0,0\r\n\"\"\r\n";
// Opens one tuple, that is, one row. Every row up to the last used row gets one, so a first cell
// in row 2 gives three of them.
const std::string kBOT = "-1,0\r\nBOT\r\n";
// An empty string value. It fills each column before a cell in its tuple and each gap between
// cells.
const std::string kEmpty = "1,0\r\n\"\"\r\n";
const std::string kEOD = "-1,0\r\nEOD\r\n";

// Turns a literal into a std::string.
std::string str(const char* s) { return s; }

// Writes into a memory stream through OutputToUserStream; `draw` runs inside the document.
template <typename Engine>
std::string render(const std::function<void(Engine&)>& draw, const std::function<void(Engine&)>& setup = {}) {
  // A fresh engine for each call, writing in pixels, with no dialog and no file opened afterwards.
  Engine e;
  TMemoryStream out;
  e.SetMeasurementUnit(muPixels);
  e.Preferences().SetShowSetupDialog(false);
  e.Preferences().SetOpenAfterCreate(false);
  // Output goes only to `out`, so the engine must create no file; the check after EndDoc holds it
  // to that.
  e.Preferences().SetOutputToUserStream(true);
  e.SetUserStream(&out);
  // `setup` runs before BeginDoc, so preferences and format settings made there cover the whole
  // document. `draw` runs between BeginDoc and EndDoc.
  if (setup) setup(e);
  e.BeginDoc();
  draw(e);
  e.EndDoc();
  EXPECT_TRUE(e.CreatedFiles().empty());
  return out.AsString();
}

// ---- DIF ---------------------------------------------------------------------------------
struct DIFCase {
  // Printed when the case fails.
  const char* name;
  std::function<void(TpqDIFEngine&)> draw;
  std::string cells;  // between the header and EOD
};

TEST(DIF, Tuples) {
  const DIFCase cases[] = {
      {"two cells of row 2: every tuple opens with BOT, columns count from 0",
       [](TpqDIFEngine& e) {
         // Row 2 gives three BOTs. Column 1 needs one empty value before "Name", and column 2 one
         // more before 12.50. The number goes out as the pair "0,12.50" with the value indicator
         // V.
         e.SetCellText(2, 1, "Name", haLeft, cdtText);
         e.SetCellText(2, 3, "12.50", haLeft, cdtDecimal);
       },
       kBOT + kBOT + kBOT + kEmpty + "1,0\r\n\"Name\"\r\n" + kEmpty + "0,12.50\r\nV\r\n"},
      {"columns 2 and 5 of one row",
       [](TpqDIFEngine& e) {
         e.SetCellText(0, 2, "a", haLeft, cdtText);
         e.SetCellText(0, 5, "b", haLeft, cdtText);
       },
       kBOT + kEmpty + kEmpty + "1,0\r\n\"a\"\r\n" + kEmpty + kEmpty + "1,0\r\n\"b\"\r\n"},
      {"a higher column first in its row still goes to its column",
       [](TpqDIFEngine& e) {
         // Cells are placed by column, not by call order, so this case expects the same bytes as
         // the one above.
         e.SetCellText(0, 5, "b", haLeft, cdtText);
         e.SetCellText(0, 2, "a", haLeft, cdtText);
       },
       kBOT + kEmpty + kEmpty + "1,0\r\n\"a\"\r\n" + kEmpty + kEmpty + "1,0\r\n\"b\"\r\n"},
      {"a row of the header band below a row of the page keeps its row (the band is output first)",
       [](TpqDIFEngine& e) {
         // Header band rows are output first. The expected bytes still put page row 0 before
         // header row 1, so the tuples follow row numbers.
         e.BeginHeader();
         e.SetCellText(1, 0, "a", haLeft, cdtText);
         e.EndHeader();
         e.SetCellText(0, 1, "b", haLeft, cdtText);
       },
       kBOT + kEmpty + "1,0\r\n\"b\"\r\n" + kBOT + "1,0\r\n\"a\"\r\n"},
      {"empty lines still give a value",
       [](TpqDIFEngine& e) {
         // Empty text writes an empty string. An empty integer writes the numeric pair with no
         // number after the comma.
         e.SetCellText(0, 0, "", haLeft, cdtText);
         e.SetCellText(0, 1, "", haLeft, cdtInteger);
       },
       kBOT + kEmpty + "0,\r\nV\r\n"},
      {"numbers without thousands separators",
       [](TpqDIFEngine& e) {
         // With AutoFormatCells, text that reads as a number is written as a number without its
         // separators. Going by the expected bytes, the cell at x 200 lands in column 3.
         e.SheetPreferences().SetAutoFormatCells(true);
         e.TextOut(0, 0, "1,234");
         e.TextOut(200, 0, "-1,234.50");
       },
       kBOT + "0,1234\r\nV\r\n" + kEmpty + kEmpty + "0,-1234.50\r\nV\r\n"},
      {"quotes and line breaks stay inside the value's quotes",
       [](TpqDIFEngine& e) { e.SetCellText(0, 0, "He said \"hi\";\r\nok", haLeft, cdtText); },
       kBOT + "1,0\r\n\"He said \"hi\";\r\nok\"\r\n"},
  };
  // The whole output is the header, the case's cells and EOD, with nothing in between.
  for (const DIFCase& c : cases) EXPECT_EQ(render<TpqDIFEngine>(c.draw), kDIFHead + c.cells + kEOD) << c.name;
}

TEST(DIF, CommaDecimalSettingsWriteFormatNumbers) {
  std::string out = render<TpqDIFEngine>([](TpqDIFEngine& e) { e.TextOut(0, 0, "1.234,50"); },
                                         [](TpqDIFEngine& e) {
                                           e.SheetPreferences().SetAutoFormatCells(true);
                                           // Comma decimal with a dot thousands separator:
                                           // "1.234,50" reads as 1234.5, and DIF still writes it
                                           // with a dot, as 1234.50.
                                           e.SetFormatSettings({',', '.', ':', "EUR"});
                                         });
  EXPECT_EQ(out, kDIFHead + kBOT + "0,1234.50\r\nV\r\n" + kEOD);
}

// ---- SYLK --------------------------------------------------------------------------------
TEST(SYLK, Records) {
  // C records count X (column) and Y (row) from 1, so SetCellText(2, 1) becomes X2;Y3. Each cell's
  // F record follows it, with a format code, digits and alignment (L, C, R). Semicolons inside
  // text are doubled, a line break becomes ESC, space, colon, and empty text writes no record.
  const std::pair<std::function<void(TpqSYLKEngine&)>, std::string> cases[] = {
      {[](TpqSYLKEngine& e) {
         e.SetCellText(2, 1, "Name", haLeft, cdtText);
         e.SetCellText(2, 3, "12.50", haLeft, cdtDecimal);
       },
       "C;X2;Y3;K\"Name\"\r\nF;FG0L\r\nC;X4;Y3;K12.50\r\nF;FF2L\r\n"},
      {[](TpqSYLKEngine& e) { e.SetCellText(0, 0, "a;b", haCenter, cdtText); }, "C;X1;Y1;K\"a;;b\"\r\nF;FG0C\r\n"},
      {[](TpqSYLKEngine& e) { e.SetCellText(0, 0, "7", haRight, cdtInteger); }, "C;X1;Y1;K7\r\nF;FF0R\r\n"},
      {[](TpqSYLKEngine& e) { e.SetCellText(0, 0, "12", haLeft, cdtDecimal); }, "C;X1;Y1;K12\r\nF;FF2L\r\n"},
      {[](TpqSYLKEngine& e) { e.SetCellText(0, 0, "line1\r\nline2", haLeft, cdtText); },
       "C;X1;Y1;K\"line1\x1B :line2\"\r\nF;FG0L\r\n"},
      {[](TpqSYLKEngine& e) { e.SetCellText(0, 0, "", haLeft, cdtText); }, ""},
  };
  // Every output opens with ID;P and closes with E.
  for (const auto& [draw, cells] : cases) EXPECT_EQ(render<TpqSYLKEngine>(draw), "ID;P\r\n" + cells + "E\r\n");
}

TEST(SYLK, CreatorAndSecondPageRows) {
  std::string out = render<TpqSYLKEngine>(
      [](TpqSYLKEngine& e) {
        e.TextOut(0, 0, "one");
        e.NewPage();
        e.TextOut(0, 0, "two");
      },
      [](TpqSYLKEngine& e) {
        // The creator follows ID;P on the first line.
        e.DocInfo().SetCreator("Vistrane");
        e.Page().SetPaperSize(psCustom);
        // A custom page ten default text lines high, so the second page has a known number of rows
        // above it.
        e.Page().SetHeight(10 * e.TextSize("a", TFont()).cy);
      });
  ASSERT_EQ(out.substr(0, 14), "ID;PVistrane\r\n");
  // The second page starts below the first page's rows.
  EXPECT_NE(out.find("C;X1;Y1;K\"one\""), std::string::npos);
  // "two" is written at TextOut(0, 0) on page 2, yet it must not land in Y1.
  EXPECT_EQ(out.find("C;X1;Y1;K\"two\""), std::string::npos);
  EXPECT_NE(out.find("K\"two\""), std::string::npos);
}

TEST(SYLK, ProcessLocaleChangesNoByte) {
  auto draw = [](TpqSYLKEngine& e) {
    e.TextOut(0, 0, "1,234.50");
    e.TextOut(200, 0, "12");
  };
  auto setup = [](TpqSYLKEngine& e) { e.SheetPreferences().SetAutoFormatCells(true); };
  const std::string plain = render<TpqSYLKEngine>(draw, setup);
  const char* old = std::setlocale(LC_ALL, nullptr);
  // A copy is needed, because the next setlocale call may overwrite the string the returned
  // pointer shows.
  std::string saved = old ? old : "C";
  // If the locale is missing, setlocale fails and leaves the process locale as it was, so skipping
  // needs no restore.
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale";
  const std::string german = render<TpqSYLKEngine>(draw, setup);
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(german, plain);
  // "1,234.50" goes through AutoFormatCells and comes out as the number 1234.50 with a fixed
  // two-digit format.
  EXPECT_NE(plain.find("K1234.50\r\nF;FF2L"), std::string::npos) << plain;
}

// ---- Quattro Pro ------------------------------------------------------------------------
std::vector<Record> qproRecords(const std::string& s) { return Records(s); }

TEST(QuattroPro, LayoutOfTheNotebook) {
  std::string out = render<TpqQuattroProEngine>([](TpqQuattroProEngine& e) {
    e.TextOut(0, 0, std::string(300, 'x'));
    TFont bold = e.Font();
    bold.SetStyle(fsBold);
    e.SetFont(bold);
    e.TextOut(0, 100, "second style");
  });
  auto rs = qproRecords(out);
  // The first record carries 0x1001 in its first two bytes. The last five are 0x00CA, the two
  // label records, 0x00CB and 0x0001.
  ASSERT_GE(rs.size(), 8u);
  EXPECT_EQ(rs[0].id, 0x0000);
  EXPECT_EQ(U16(rs[0].data, 0), 0x1001);
  std::vector<uint16_t> ids = Ids(rs);
  EXPECT_EQ(std::vector<uint16_t>(ids.end() - 5, ids.end()),
            (std::vector<uint16_t>{0x00CA, 0x000F, 0x000F, 0x00CB, 0x0001}));
  std::vector<Record> styles, labels;
  for (auto& r : rs) {
    if (r.id == 0x00CE) styles.push_back(r);
    if (r.id == 0x000F) labels.push_back(r);
  }
  ASSERT_EQ(styles.size(), 2u);
  EXPECT_EQ(static_cast<uint8_t>(styles[0].data[0]), 2);  // text format
  EXPECT_EQ(static_cast<uint8_t>(styles[0].data[1]), 1);  // left
  EXPECT_EQ(static_cast<uint8_t>(styles[0].data[4]), 1);  // font 1
  ASSERT_EQ(labels.size(), 2u);
  // 300 characters are cut to 250. The data is 7 bytes before the text, the 250 bytes and a
  // closing zero, 258 in all.
  EXPECT_EQ(labels[0].data.size(), 258u);  // 250 bytes and a zero byte
  EXPECT_EQ(labels[0].data.substr(7, 250), std::string(250, 'x'));
  EXPECT_EQ(labels[0].data[257], '\0');
  // The label's style number sits at offset 4.
  EXPECT_EQ(U16(labels[0].data, 4), 8);   // the default style
  EXPECT_EQ(U16(labels[1].data, 4), 16);  // a second style
}

TEST(QuattroPro, ColoursAfterTheSixteenthShareTheFirst) {
  std::string out = render<TpqQuattroProEngine>([](TpqQuattroProEngine& e) {
    for (int i = 0; i < 20; ++i) {
      TBrush b;
      // Twenty different reds, each set as the brush of one cell.
      b.SetColor(RGB(static_cast<uint8_t>(10 * i + 1), 0, 0));
      e.SetBrush(b);
      e.TextOut(0, 30.0 * i, "c" + std::to_string(i));
    }
  });
  std::vector<uint16_t> styleColours;
  std::string palette;
  for (auto& r : Records(out)) {
    if (r.id == 0x00CE) styleColours.push_back(U16(r.data, 2));
    if (r.id == 0x00E8) palette = r.data;
  }
  // 64 bytes hold sixteen 4-byte entries.
  ASSERT_EQ(palette.size(), 64u);
  // Colour 0 is white, 1 the window text of the fonts, 2 the default background... the
  // brushes of the cells take the next entries; the last four do not fit.
  EXPECT_EQ(palette.substr(0, 4), std::string("\xFF\xFF\xFF\0", 4));
  // There are 21 style records, one more than the loop's twenty cells. Entries 17 to 20 find no
  // free palette slot, so their low four bits, the colour index, are 0.
  ASSERT_EQ(styleColours.size(), 21u);
  for (size_t i = 17; i < 21; ++i) EXPECT_EQ(styleColours[i] & 0x0F, 0) << i;
  EXPECT_NE(styleColours[5] & 0x0F, 0);
}

// ---- Lotus ------------------------------------------------------------------------------
TEST(Lotus, CellsAndFormats) {
  TpqLotusEngine* seen = nullptr;
  std::string out = render<TpqLotusEngine>(
      [&](TpqLotusEngine& e) {
        seen = &e;
        e.TextOut(0, 0, "12.50");
        e.TextOut(0, 50, "1,234");
        e.TextOut(0, 100, "  ");
        e.TextOut(0, 150, "");
        e.TextOut(0, 200, "$5");
      },
      [](TpqLotusEngine& e) { e.SheetPreferences().SetAutoFormatCells(true); });
  auto rs = Records(out);
  // Five TextOut calls give only four cell records, because the empty string writes none. The
  // first record carries 0x0404.
  ASSERT_EQ(Ids(rs), (std::vector<uint16_t>{0x0000, 0x0028, 0x000E, 0x000E, 0x000F, 0x000E, 0x0001}));
  EXPECT_EQ(U16(rs[0].data, 0), 0x0404);
  double v = 0;
  EXPECT_EQ(static_cast<uint8_t>(rs[2].data[0]), 0x82);
  // A number record holds its 8-byte double after the format byte, the column and the row, at
  // offset 5.
  std::memcpy(&v, rs[2].data.data() + 5, 8);
  EXPECT_DOUBLE_EQ(v, 12.5);
  EXPECT_EQ(static_cast<uint8_t>(rs[3].data[0]), 0x80);
  std::memcpy(&v, rs[3].data.data() + 5, 8);
  EXPECT_DOUBLE_EQ(v, 1234);
  // A label of blanks: format, column, row, the prefix byte, the text, a zero byte.
  ASSERT_EQ(rs[4].data.size(), 9u);
  EXPECT_EQ(static_cast<uint8_t>(rs[4].data[0]), 0xF5);
  EXPECT_EQ(rs[4].data.substr(5), std::string("\x1B  \0", 4));
  EXPECT_EQ(static_cast<uint8_t>(rs[5].data[0]), 0xA0);
}

TEST(Lotus, MarginsInPixelsAndTheUnitAfterwards) {
  TpqLotusEngine e;
  TMemoryStream out;
  e.Preferences().SetShowSetupDialog(false);
  e.Preferences().SetOutputToUserStream(true);
  e.SetUserStream(&out);
  // One inch is set before BeginDoc, in the engine's default unit.
  e.Page().SetLeftMargin(1);  // inches
  e.BeginDoc();
  e.EndDoc();
  // After the document the unit reads as pixels.
  EXPECT_EQ(e.MeasurementUnit(), muPixels);
  auto rs = Records(out.AsString());
  ASSERT_EQ(rs[1].id, 0x0028);
  // The first field of record 0x0028 is 96, so the one-inch margin went out as 96 pixels. Offset 4
  // holds the page height, rounded half to even.
  EXPECT_EQ(U16(rs[1].data, 0), 96);
  EXPECT_EQ(U16(rs[1].data, 4), RoundHalfEven(e.Page().Height()));
}

// Every writer names its file after FileName and its extension.
TEST(TextSheets, FilesAndExtensions) {
  fs::path dir = MakeTempDir("qs_textsheets_");
  // Takes the shared base type, so one lambda drives all four writers. It returns the first file
  // that EndDoc created.
  auto write = [&](TpqCustomSpreadSheetEngine& e) {
    e.Preferences().SetShowSetupDialog(false);
    e.Preferences().SetOpenAfterCreate(false);
    e.SetFileName((dir / "out").string());
    e.BeginDoc();
    e.TextOut(0, 0, "x");
    e.EndDoc();
    return e.CreatedFiles().front();
  };
  TpqDIFEngine dif;
  TpqSYLKEngine slk;
  TpqQuattroProEngine wb1;
  TpqLotusEngine wk;
  // Extension case differs by writer: DIF and WK1 are upper case, slk and wb1 lower case.
  EXPECT_EQ(write(dif), (dir / "out.DIF").string());
  EXPECT_EQ(write(slk), (dir / "out.slk").string());
  EXPECT_EQ(write(wb1), (dir / "out.wb1").string());
  EXPECT_EQ(write(wk), (dir / "out.WK1").string());
  for (const char* f : {"out.DIF", "out.slk", "out.wb1", "out.WK1"}) EXPECT_TRUE(fs::exists(dir / f)) << f;
  // All four files share one temporary directory, which is removed at the end.
  fs::remove_all(dir);
}

}  // namespace
