// The workbook writer: compound-document plan, worksheet splitting and naming, the cell,
// font and format records, and the drawing objects with their anchors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "SheetTestSupport.h"
#include "platform/Metafile.h"
#include "sheets/pqXLSEng.h"

using namespace quill;
using namespace sheettest;

namespace {

// Record identifiers matched against Record::id when scanning the book stream. Each test filters
// the parsed records by these to check which records were written and in what order.
constexpr uint16_t kBOF = 0x0809, kEOF = 0x000A, kDimensions = 0x0200, kWindow2 = 0x023E, kLabel = 0x0204,
                   kNumber = 0x0203, kFont = 0x0031, kXF = 0x00E0, kBoundSheet = 0x0085, kObj = 0x005D,
                   kImData = 0x007F, kContinue = 0x003C, kColInfo = 0x007D;

// An engine on an exact grid (CW 60, RH 16, letter height 16).
class GridExcel : public TpqExcelEngine {
public:
  using TpqExcelEngine::RenderBitmap;
  // When set, RenderDocBegin replaces the measured grid with cell width 60, row height 16 and
  // letter height 16, so the anchor arithmetic in AnchorsOnTheGrid works on exact numbers.
  bool exactGrid = false;

protected:
  void RenderDocBegin() override {
    TpqExcelEngine::RenderDocBegin();
    // SetGrid comes after the base call, so the fixed grid is the one in effect for the rest of
    // the document.
    if (exactGrid) SetGrid(60, 16, 16);
  }
};

class XlsTest : public ::testing::Test {
protected:
  // Each test writes into its own temporary directory, measures in pixels, and turns off the setup
  // dialog and open-after-create, so EndDoc writes book.xls there without any interaction.
  void SetUp() override {
    dir = MakeTempDir("qs_xls_");
    eng.SetMeasurementUnit(muPixels);
    eng.Preferences().SetShowSetupDialog(false);
    eng.Preferences().SetOpenAfterCreate(false);
    eng.SetFileName((dir / "book").string());
  }
  // Removes the directory with whatever the test wrote, including the case where a failed document
  // left no book.
  void TearDown() override { fs::remove_all(dir); }
  // Re-reads book.xls on every call and extracts its workbook stream, so it always sees the output
  // of the latest EndDoc.
  std::string book() { return BookStream(testsupport::ReadAll((dir / "book.xls").string())); }
  // Returns the records up to and including the first EOF: the workbook globals, which hold the
  // fonts, XFs and BOUNDSHEET records, before any worksheet's records.
  std::vector<Record> globals() {
    std::string b = book();
    auto rs = Records(b);
    std::vector<Record> g;
    for (auto& r : rs) {
      g.push_back(r);
      if (r.id == kEOF) break;
    }
    return g;
  }
  // Writes an n-page document with one label "page k" at (10, 10) on each page, so a test can tell
  // which pages landed on which sheet. NewPage is called only between pages.
  void pages(int n) {
    eng.BeginDoc();
    for (int p = 1; p <= n; ++p) {
      if (p > 1) eng.NewPage();
      eng.TextOut(10, 10, "page " + std::to_string(p));
    }
    eng.EndDoc();
  }

  fs::path dir;
  GridExcel eng;
};

// ---- Compound document ------------------------------------------------------------------
struct PlanCase {
  // Expected sector counts and total file size for a stream of streamSize bytes.
  int64_t streamSize, book, fat, dif, fileSize;
};

TEST(CompoundDocument, SectorPlan) {
  const PlanCase cases[] = {
      {100, 8, 1, 0, 512 + 26 * 512},   // 8 book, 16 summary, 1 FAT, 1 directory
      {4096, 9, 1, 0, 512 + 27 * 512},  // one sector of slack
      {4095, 8, 1, 0, 512 + 26 * 512},
      {110 * 512, 111, 2, 0, 512 + 130 * 512},  // the directory is sector 128: needs a second FAT sector
  };
  // FileSize is the 512-byte header plus (book + 16 summary + FAT + DIF + one directory) sectors
  // of 512 bytes each. For example, 100 bytes gives 8 + 16 + 1 + 0 + 1 = 26 sectors. In the last
  // case, one FAT sector holds only 128 four-byte entries (sectors 0..127).
  for (const PlanCase& c : cases) {
    TpqExcelOLEStream ole(c.streamSize);
    EXPECT_EQ(ole.BookSectors(), c.book) << c.streamSize;
    EXPECT_EQ(ole.FATSectors(), c.fat) << c.streamSize;
    EXPECT_EQ(ole.DIFSectors(), c.dif) << c.streamSize;
    EXPECT_EQ(ole.FileSize(), c.fileSize) << c.streamSize;
  }
}

// The header and directory of the smallest plan, field by field.
TEST(CompoundDocument, HeaderAndDirectoryBytes) {
  // The smallest plan puts the book in sectors 0..7, the summary streams at 8 and 16, the FAT at
  // 24 and the directory at 25, as the values below trace.
  TpqExcelOLEStream ole(100);
  std::vector<uint8_t> h = ole.Header(), t = ole.Trailer();
  std::string head(h.begin(), h.end()), tail(t.begin(), t.end());
  EXPECT_EQ(head.substr(0, 8), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
  EXPECT_EQ(head.substr(8, 16), std::string(16, '\0'));
  // These are header fields at byte offsets. Offset 44 holds the FAT sector count (1), 48 the
  // directory start (25), 68 the first DIF sector (none) and 72 the DIF count (0). From 76 on
  // comes the FAT sector list, whose first entry is 24 and whose remaining slots up to 508 are
  // free.
  const std::pair<size_t, uint32_t> words[] = {{24, 0x003B}, {26, 3}, {28, 0xFFFE}, {30, 9}, {32, 6}};
  for (auto [at, v] : words) EXPECT_EQ(U16(head, at), v) << at;
  const std::pair<size_t, uint32_t> longs[] = {{40, 0},    {44, 1},          {48, 25},         {52, 0},
                                               {56, 4096}, {60, 0xFFFFFFFE}, {64, 0},          {68, 0xFFFFFFFE},
                                               {72, 0},    {76, 24},         {80, 0xFFFFFFFF}, {508, 0xFFFFFFFF}};
  for (auto [at, v] : longs) EXPECT_EQ(U32(head, at), v) << at;
  // After the 8 book sectors: 16 summary sectors of zeros, the FAT (sector 24), the
  // directory (sector 25).
  ASSERT_EQ(tail.size(), 18u * 512);
  // The trailer is everything after the book sectors: 16 zeroed summary sectors, then one FAT
  // sector, then one directory sector.
  EXPECT_EQ(tail.substr(0, 16 * 512), std::string(16 * 512, '\0'));
  const std::string fat = tail.substr(16 * 512, 512), dir = tail.substr(17 * 512, 512);
  // Each stream is chained sector to sector (entry k points to k + 1). The last sector of each
  // stream (7 for the book, 15 and 23 for the two summaries) ends its chain with 0xFFFFFFFE.
  for (uint32_t k = 0; k < 24; ++k) EXPECT_EQ(U32(fat, 4 * k), k == 7 || k == 15 || k == 23 ? 0xFFFFFFFEu : k + 1) << k;
  // Sector 24 is the FAT itself, marked 0xFFFFFFFD. The one-sector directory at 25 ends its own
  // chain, and from entry 26 on every slot is free.
  EXPECT_EQ(U32(fat, 4 * 24), 0xFFFFFFFDu);
  EXPECT_EQ(U32(fat, 4 * 25), 0xFFFFFFFEu);
  EXPECT_EQ(U32(fat, 4 * 26), 0xFFFFFFFFu);
  struct Entry {
    std::u16string name;
    uint8_t type;
    uint32_t left, right, child, start, size;
  };
  // The root's child is entry 2, the first summary stream, whose left (1) and right (3) link the
  // other two streams as siblings. Book starts at sector 0 with size 4096 even though the stream
  // given was only 100 bytes.
  const Entry entries[] = {{u"Root Entry", 5, 0xFFFFFFFF, 0xFFFFFFFF, 2, 0xFFFFFFFE, 0},
                           {u"Book", 2, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 4096},
                           {u"\x05SummaryInformation", 2, 1, 3, 0xFFFFFFFF, 8, 4096},
                           {u"\x05"
                            u"DocumentSummaryInformation",
                            2, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 16, 4096}};
  for (size_t i = 0; i < 4; ++i) {
    const Entry& e = entries[i];
    const std::string d = dir.substr(128 * i, 128);
    // The name is stored as UTF-16 from offset 0. Offset 64 holds its byte length including the
    // terminating zero, so "Book" gives 2 × 5 = 10.
    for (size_t c = 0; c < e.name.size(); ++c) EXPECT_EQ(U16(d, 2 * c), e.name[c]) << i;
    EXPECT_EQ(U16(d, 64), 2 * (e.name.size() + 1)) << i;
    EXPECT_EQ(static_cast<uint8_t>(d[66]), e.type) << i;
    EXPECT_EQ(static_cast<uint8_t>(d[67]), 1) << i;
    EXPECT_EQ(U32(d, 68), e.left) << i;
    EXPECT_EQ(U32(d, 72), e.right) << i;
    EXPECT_EQ(U32(d, 76), e.child) << i;
    EXPECT_EQ(U32(d, 116), e.start) << i;
    EXPECT_EQ(U32(d, 120), e.size) << i;
  }
  EXPECT_EQ(dir.substr(80, 16), std::string("\x10\x08\x02\0\0\0\0\0\xC0\0\0\0\0\0\0\x46", 16));
}

// Every sector of every plan has its FAT entry, and DIF sectors list the FAT sectors
// beyond the header's 109.
TEST(CompoundDocument, LargeStreamsChainThroughDIFSectors) {
  // A 7 MiB stream needs 14336 sectors, or 112 FAT sectors, and 20 MiB needs 320. Both exceed the
  // 109 slots in the header, so both plans must use DIF sectors.
  for (int64_t size : {int64_t(7) << 20, int64_t(20) << 20}) {
    TpqExcelOLEStream ole(size);
    ASSERT_GT(ole.DIFSectors(), 0);
    std::vector<uint8_t> head = ole.Header(), tail = ole.Trailer();
    std::string file(reinterpret_cast<const char*>(head.data()), head.size());
    // The book sectors are zero filler here. Only the header and trailer carry chain data, and
    // joining all three gives the byte layout that the sector offsets below index into.
    file.append(static_cast<size_t>(ole.BookSectors()) * 512, '\0');
    file.append(reinterpret_cast<const char*>(tail.data()), tail.size());
    ASSERT_EQ(static_cast<int64_t>(file.size()), ole.FileSize());
    // Collect the FAT sector list: header, then the DIF chain.
    std::vector<uint32_t> fatSectors;
    // The header lists the first 109 FAT sector numbers from offset 76, and offset 68 names the
    // first DIF sector. Sector s starts at file offset 512 + 512 × s because of the header.
    for (int i = 0; i < 109; ++i) fatSectors.push_back(U32(file, 76 + 4 * i));
    uint32_t dif = U32(file, 68);
    for (int64_t d = 0; d < ole.DIFSectors(); ++d) {
      // Each DIF sector holds 127 FAT sector numbers. Its last four bytes link to the next DIF
      // sector, and after the last one the link must read 0xFFFFFFFE.
      for (int i = 0; i < 127; ++i) fatSectors.push_back(U32(file, 512 + 512 * size_t(dif) + 4 * i));
      dif = U32(file, 512 + 512 * size_t(dif) + 4 * 127);
    }
    EXPECT_EQ(dif, 0xFFFFFFFEu);
    // Slots beyond the real FAT count are unused and are dropped before the FAT is read.
    fatSectors.resize(static_cast<size_t>(ole.FATSectors()));
    std::vector<uint32_t> fat;
    for (uint32_t s : fatSectors)
      for (int k = 0; k < 128; ++k) fat.push_back(U32(file, 512 + 512 * size_t(s) + 4 * size_t(k)));
    // The directory is the last sector of the plan, so the FAT must have entries for every sector
    // up to and including it.
    const int64_t total = ole.DirectorySector() + 1;
    ASSERT_GE(static_cast<int64_t>(fat.size()), total);
    EXPECT_EQ(fat[static_cast<size_t>(ole.BookSectors() - 1)], 0xFFFFFFFEu);
    EXPECT_EQ(fat[static_cast<size_t>(ole.DirectorySector())], 0xFFFFFFFEu);
    // Each FAT sector is marked 0xFFFFFFFD in the FAT, and the first DIF sector is marked
    // 0xFFFFFFFC.
    for (uint32_t s : fatSectors) EXPECT_EQ(fat[s], 0xFFFFFFFDu);
    EXPECT_EQ(fat[static_cast<size_t>(ole.FirstDIFSector())], 0xFFFFFFFCu);
  }
}

// ---- Worksheets --------------------------------------------------------------------------
TEST_F(XlsTest, EmptyDocumentHasOneSheet) {
  eng.BeginDoc();
  eng.EndDoc();
  std::string b = book();
  // Even with no output at all, the sheet gets BOF, DIMENSIONS, WINDOW2 and EOF, and the globals
  // hold exactly one BOUNDSHEET.
  EXPECT_EQ(Ids(SheetRecords(b, 0)), (std::vector<uint16_t>{kBOF, kDimensions, kWindow2, kEOF}));
  auto g = globals();
  int sheets = 0;
  for (auto& r : g)
    if (r.id == kBoundSheet) {
      ++sheets;
      // The sheet name is read from byte 7 of the BOUNDSHEET data on.
      EXPECT_EQ(r.data.substr(7), "Sheet1");
    }
  EXPECT_EQ(sheets, 1);
}

TEST_F(XlsTest, PagesPerWorksheetSplitsTheBook) {
  // With two pages per sheet, 5 pages make sheets of pages 1–2, 3–4 and 5, 4 pages make two
  // sheets, and 1 page makes one sheet.
  const std::pair<int, std::vector<std::string>> cases[] = {
      {5, {"page 1", "page 3", "page 5"}}, {4, {"page 1", "page 3"}}, {1, {"page 1"}}};
  for (const auto& [count, firsts] : cases) {
    // The same engine and file are reused for each case, and each run overwrites book.xls.
    eng.ExcelPreferences().SetPagesPerWorksheet(2);
    pages(count);
    std::string b = book();
    ASSERT_EQ(eng.SheetNames().size(), firsts.size()) << count;
    for (size_t s = 0; s < firsts.size(); ++s) {
      EXPECT_EQ(eng.SheetNames()[s], "Sheet" + std::to_string(s + 1));
      std::vector<std::string> labels;
      for (auto& r : SheetRecords(b, s))
        if (r.id == kLabel) labels.push_back(r.data.substr(8));
      ASSERT_FALSE(labels.empty()) << count << " sheet " << s;
      EXPECT_EQ(labels.front(), firsts[s]);
      // Every sheet starts its rows again: the first page of a sheet is on row 1.
      for (auto& r : SheetRecords(b, s))
        if (r.id == kLabel) {
          // Record 3 of sheet 0 is its first LABEL, after BOF, DIMENSIONS and WINDOW2, so every
          // sheet's first label must share that row.
          EXPECT_EQ(U16(r.data, 0), U16(SheetRecords(b, 0)[3].data, 0));
          break;
        }
    }
  }
}

// A worksheet holds 16384 rows: a page that would pass them starts the next worksheet.
TEST_F(XlsTest, LongDocumentsContinueOnANewWorksheet) {
  // Custom pages 1000 pixels high, processed as each one ends, so 300 pages run past the rows of a
  // single worksheet.
  eng.Preferences().SetProcessAfterEachPage(true);
  eng.Page().SetPaperSize(psCustom);
  eng.Page().SetHeight(1000);
  pages(300);
  const std::string b = book();
  ASSERT_GE(eng.SheetNames().size(), 2u);
  int cells = 0;
  for (size_t s = 0; s < eng.SheetNames().size(); ++s)
    for (auto& r : SheetRecords(b, s))
      if (r.id == kLabel) {
        ++cells;
        // The row field stays below kMaxRows on every sheet. A total of 300 labels shows that no
        // page is lost at a sheet break.
        EXPECT_LT(U16(r.data, 0), TpqCustomExcelEngine::kMaxRows);
      }
  EXPECT_EQ(cells, 300);
}

TEST_F(XlsTest, SheetNamesFromTheEventMustBeUnique) {
  eng.ExcelPreferences().SetPagesPerWorksheet(1);
  std::vector<int> asked;
  // The event is asked once per sheet with its 1-based number. Sheet 2's repeated "Report" falls
  // back to "Sheet2", and sheet 3's 40-character name is cut to 31 characters.
  eng.OnNeedSheetName = [&](TpqCustomExcelEngine&, std::string& name, int n) {
    asked.push_back(n);
    name = n == 3 ? std::string(40, 'L') : "Report";
  };
  pages(3);
  EXPECT_EQ(asked, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(eng.SheetNames(), (std::vector<std::string>{"Report", "Sheet2", std::string(31, 'L')}));
}

TEST_F(XlsTest, LabelsAreCutTo255Characters) {
  eng.BeginDoc();
  // 300 characters are cut to 255, while exactly 255 are kept. The record size of 8 + length shows
  // that nothing follows the text.
  eng.TextOut(0, 0, std::string(300, 'x'));
  eng.TextOut(0, 100, std::string(255, 'y'));
  eng.EndDoc();
  std::vector<size_t> lengths;
  for (auto& r : SheetRecords(book(), 0))
    if (r.id == kLabel) {
      lengths.push_back(U16(r.data, 6));
      EXPECT_EQ(r.data.size(), 8u + U16(r.data, 6));
    }
  EXPECT_EQ(lengths, (std::vector<size_t>{255, 255}));
}

TEST_F(XlsTest, FontsFromFiveAndCellFormatsFromSixteen) {
  // Auto-formatting makes "1,234.50" a NUMBER cell with the 0.00 format, while "Heading" stays a
  // LABEL.
  eng.SheetPreferences().SetAutoFormatCells(true);
  eng.BeginDoc();
  TFont bold;
  bold.SetName("Arial");
  bold.SetSize(12);
  bold.SetStyle(fsBold);
  bold.SetColor(clRed);
  eng.SetFont(bold);
  eng.TextOut(0, 0, "Heading");
  TFont plain;
  plain.SetName("Times New Roman");
  plain.SetSize(10);
  eng.SetFont(plain);
  eng.TextOut(0, 100, "1,234.50");
  eng.EndDoc();

  auto g = globals();
  std::vector<Record> fonts, xfs;
  for (auto& r : g) {
    if (r.id == kFont) fonts.push_back(r);
    if (r.id == kXF) xfs.push_back(r);
  }
  ASSERT_EQ(fonts.size(), 6u);  // four of the default font, then the two of the cells
  EXPECT_EQ(fonts[4].data.substr(15), "Arial");
  // 12 points × 20 gives 240 twips.
  EXPECT_EQ(U16(fonts[4].data, 0), 240);  // twips
  EXPECT_EQ(U16(fonts[4].data, 6), 700);  // bold
  EXPECT_EQ(fonts[5].data.substr(15), "Times New Roman");
  ASSERT_EQ(xfs.size(), 18u);  // 15 style XFs, the default cell XF, two cell XFs
  // The cell XFs refer to these fonts as 5 and 6, one above their positions 4 and 5 in the list.
  EXPECT_EQ(U16(xfs[16].data, 0), 5);
  EXPECT_EQ(U16(xfs[17].data, 0), 6);
  EXPECT_EQ(U16(xfs[17].data, 2), 2);  // 0.00

  std::vector<uint16_t> cellXF;
  double value = 0;
  for (auto& r : SheetRecords(book(), 0)) {
    // Both LABEL and NUMBER carry their XF index at byte 4. NUMBER's 8-byte double starts at byte
    // 6.
    if (r.id == kLabel || r.id == kNumber) cellXF.push_back(U16(r.data, 4));
    if (r.id == kNumber) std::memcpy(&value, r.data.data() + 6, 8);
  }
  EXPECT_EQ(cellXF, (std::vector<uint16_t>{16, 17}));
  EXPECT_DOUBLE_EQ(value, 1234.5);
}

// A cell typed as a number that holds none fails the document, and no file is left.
TEST_F(XlsTest, NumberCellWithoutDigitsFailsTheDocument) {
  eng.BeginDoc();
  // A cell typed as an integer with text that has no digits.
  eng.SetCellText(0, 0, "abc", haLeft, cdtInteger);
  EXPECT_THROW(eng.EndDoc(), EConvertError);
  EXPECT_FALSE(fs::exists(dir / "book.xls"));
  EXPECT_EQ(eng.Status(), esFailed);
}

TEST_F(XlsTest, ColumnWidthsAndMargins) {
  eng.ExcelPreferences().PageMargins = true;
  eng.ExcelPreferences().PrintGridLines = true;
  // A left margin of 96 pixels is read back below as 1.0 in the first of the margin records.
  eng.Page().SetLeftMargin(96);
  eng.BeginDoc();
  // Column 2 gets a COLINFO record whose width is 20.5 × 256 = 5248.
  eng.SetColumnWidth(2, 20.5);
  eng.TextOut(10, 10, "x");
  eng.EndDoc();
  auto rs = SheetRecords(book(), 0);
  EXPECT_EQ(Ids(rs),
            (std::vector<uint16_t>{kBOF, kColInfo, kDimensions, kWindow2, 0x26, 0x27, 0x28, 0x29, 0x2B, kLabel, kEOF}));
  EXPECT_EQ(U16(rs[1].data, 0), 2);
  EXPECT_EQ(U16(rs[1].data, 4), 5248);  // 20.5 x 256
  double left = 0;
  std::memcpy(&left, rs[4].data.data(), 8);
  EXPECT_DOUBLE_EQ(left, 1.0);
}

// ---- Drawing objects ---------------------------------------------------------------------
TEST_F(XlsTest, AnchorsOnTheGrid) {
  eng.exactGrid = true;
  eng.BeginDoc();
  using A = TpqExExcelEngine::Anchor;
  auto key = [](const A& a) { return std::vector<int>{a.ColL, a.DxL, a.ColR, a.DxR}; };
  // Columns are 60 px wide and offsets are in 1024ths of a column. x = 120 is column 2 at offset
  // 0, and x = 210 is column 3 plus 30 px, so 30/60 × 1024 = 512.
  EXPECT_EQ(key(eng.AnchorOf(120, 0, 210, 10)), (std::vector<int>{2, 0, 3, 512}));
  // A right edge left of the left edge gives column 2 at offset 0, while the left edge keeps 150 →
  // column 2 at offset 512.
  EXPECT_EQ(key(eng.AnchorOf(150, 0, 100, 10)), (std::vector<int>{2, 512, 2, 0}));  // right to left, past the start
  // x = 140 is column 2 plus 20 px: 20/60 × 1024 = 341.3, kept as 341.
  EXPECT_EQ(key(eng.AnchorOf(150, 0, 140, 10)), (std::vector<int>{2, 512, 2, 341}));
  A rows = eng.AnchorOf(0, 8, 10, 40);
  // Rows are 16 px high and offsets are in 256ths of a row. y = 8 gives row 0 at 8/16 × 256 = 128,
  // and y = 40 gives row 2 plus 8 px, again 128.
  EXPECT_EQ((std::vector<int>{rows.RwT, rows.DyT, rows.RwB, rows.DyB}), (std::vector<int>{0, 128, 2, 128}));
  eng.SetColumnWidth(3, 16.86);  // twice the standard width
  // Column 3 is now 120 px wide, so x = 210 gives 30/120 × 1024 = 256.
  EXPECT_EQ(key(eng.AnchorOf(120, 0, 210, 10)), (std::vector<int>{2, 0, 3, 256}));
  eng.EndDoc();
}

// A bitmap too large for one record goes inside a metafile, whose data continues in CONTINUE
// records of 2068 bytes after the first 2068 in IMDATA.
TEST_F(XlsTest, PictureDataSplitsIntoContinueRecords) {
  eng.BeginDoc();
  eng.ImageSettings().SetOutputImageFormat(ifBMP);
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(100, 70);  // 12 + 300 x 70 = 21012 bytes as a bitmap
  bmp.Fill(clRed);
  eng.DrawImageRect({0, 0, 100, 70}, bmp);
  eng.EndDoc();
  std::vector<std::pair<uint16_t, size_t>> seen;
  uint16_t format = 0;
  for (auto& r : SheetRecords(book(), 0)) {
    if (r.id == kObj || r.id == kImData || r.id == kContinue) seen.emplace_back(r.id, r.data.size());
    if (r.id == kImData) format = U16(r.data, 0);
  }
  EXPECT_EQ(format, 2);  // a metafile
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen[0], (std::pair<uint16_t, size_t>{kObj, 62}));
  // IMDATA is 2076 bytes: an 8-byte header and the first 2068 bytes of picture data.
  EXPECT_EQ(seen[1], (std::pair<uint16_t, size_t>{kImData, 2076}));
  // Every CONTINUE record in between is full. Only the last one may be shorter.
  for (size_t i = 2; i + 1 < seen.size(); ++i) EXPECT_EQ(seen[i], (std::pair<uint16_t, size_t>{kContinue, 2068}));
  EXPECT_EQ(seen.back().first, kContinue);
  EXPECT_LE(seen.back().second, 2068u);
}

TEST_F(XlsTest, OnlyBitmapAndMetafileImages) {
  std::vector<std::string> messages;
  // The hook records each dialog's text and answers mrOk, so the refusal doesn't block the test.
  SetMessageDlgHook([&](const std::string& text, TMsgDlgType, unsigned) {
    messages.push_back(text);
    return mrOk;
  });
  eng.ImageSettings().SetOutputImageFormat(ifGIF);
  // GIF is refused with a message and the format falls back to ifMetafile. BMP is then accepted
  // without a second message.
  EXPECT_EQ(eng.ImageSettings().OutputImageFormat(), ifMetafile);
  eng.ImageSettings().SetOutputImageFormat(ifBMP);
  EXPECT_EQ(eng.ImageSettings().OutputImageFormat(), ifBMP);
  SetMessageDlgHook(nullptr);
  EXPECT_EQ(messages, std::vector<std::string>{"The Excel Engine supports only  BMP and Metafile image formats"});
}

TEST_F(XlsTest, BackgroundPictureOnEverySheet) {
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(4, 4);
  bmp.Fill(clBlue);
  TPicture picture;
  picture.Assign(&bmp);
  eng.SetBackgroundImage(picture);
  eng.ExcelPreferences().SetPagesPerWorksheet(1);
  pages(2);
  const std::string b = book();
  for (size_t s = 0; s < 2; ++s) {
    auto rs = SheetRecords(b, s);
    ASSERT_GE(rs.size(), 3u);
    // The background comes before the cells: OBJ with its name, then the picture data.
    auto obj = std::find_if(rs.begin(), rs.end(), [](const Record& r) { return r.id == kObj; });
    ASSERT_NE(obj, rs.end()) << s;
    // The background OBJ is 72 bytes, with its name field from byte 60 on, and its IMDATA follows
    // at once.
    EXPECT_EQ(obj->data.size(), 72u);
    EXPECT_EQ(obj->data[30], 10);
    EXPECT_EQ(obj->data.substr(60), std::string("\x0A__BkgndObj\0", 12));
    EXPECT_EQ((obj + 1)->id, kImData);
    EXPECT_EQ(U16((obj + 1)->data, 0), 9);  // bitmap
  }
}

TEST_F(XlsTest, MetafilesAsOnePicture) {
  TMetafile mf;
  {
    TMetafileCanvas canvas(mf);
    canvas.TextOut(10, 10, "drawn text");
    canvas.Rectangle(0, 0, 50, 50);
  }
  // Plays the same metafile with MetafileAsImage on or off. On, it becomes one picture object.
  // Off, the drawn text becomes one LABEL and no OBJ is written.
  auto count = [&](bool asImage) {
    eng.ExcelPreferences().MetafileAsImage = asImage;
    eng.BeginDoc();
    eng.PlayMetafile(0, 0, mf);
    eng.EndDoc();
    int objects = 0, labels = 0;
    for (auto& r : SheetRecords(book(), 0)) {
      objects += r.id == kObj;
      labels += r.id == kLabel;
    }
    return std::make_pair(objects, labels);
  };
  EXPECT_EQ(count(true), std::make_pair(1, 0));
  EXPECT_EQ(count(false), std::make_pair(0, 1));
}

TEST_F(XlsTest, ShapesBecomeDrawingObjects) {
  // irShape must be in the items to render, or the shape calls below write no objects.
  eng.SetItemsToRender({irText, irImage, irShape});
  eng.BeginDoc();
  eng.Line(0, 0, 100, 50);
  eng.Rectangle(10, 10, 200, 100, true);
  eng.RoundRect(10, 10, 200, 100, 20, 20, false);
  eng.Ellipse(10, 10, 200, 100, true);
  eng.Polygon({{0, 0}, {50, 0}, {25, 40}}, true);
  eng.TextBox({10, 200, 300, 260}, "Boxed text", haCenter, vaCenter);
  eng.EndDoc();
  std::vector<std::pair<uint16_t, uint16_t>> objects;  // type, length
  for (auto& r : SheetRecords(book(), 0))
    if (r.id == kObj) objects.emplace_back(U16(r.data, 4), static_cast<uint16_t>(r.data.size()));
  EXPECT_EQ(objects,
            (std::vector<std::pair<uint16_t, uint16_t>>{{1, 44}, {2, 46}, {2, 46}, {3, 46}, {9, 68}, {6, 96}}));
}

// A polygon's points span its object's box in 0..16384 on each axis, as readers place them;
// curves have no drawing object and go as metafile pictures (no background to hide what lies
// under them); a bitmap picture is whole in its IMDATA record, one byte to spare.
TEST_F(XlsTest, PolygonPointsCurvesAndBitmapsAsReadersTakeThem) {
  eng.SetItemsToRender({irText, irImage, irShape});
  eng.ImageSettings().SetOutputImageFormat(ifBMP);
  eng.BeginDoc();
  eng.Polygon({{0, 0}, {50, 0}, {25, 40}}, true);
  eng.Pie(100, 100, 160, 160, 160, 130, 130, 100, true);
  TBitmap small;
  small.SetPixelFormat(pf24bit);
  small.SetSize(8, 4);
  small.Fill(clRed);
  eng.DrawImage(300, 300, small);
  eng.EndDoc();
  std::vector<uint16_t> coords, types, formats;
  std::vector<size_t> imdataLengths;
  std::vector<uint32_t> imdataSizes;
  for (auto& r : SheetRecords(book(), 0)) {
    // Records with id 0x00A9 carry the polygon's points as 16-bit pairs.
    if (r.id == 0x00A9)
      for (size_t at = 0; at + 2 <= r.data.size(); at += 2) coords.push_back(U16(r.data, at));
    if (r.id == kObj) types.push_back(U16(r.data, 4));
    if (r.id == 0x007F) {
      formats.push_back(U16(r.data, 0));
      imdataLengths.push_back(r.data.size());
      imdataSizes.push_back(U32(r.data, 4));
    }
  }
  // The triangle's 50 × 40 box is scaled to 0..16384, so (25, 40) becomes (8192, 16384). The first
  // point is repeated at the end.
  EXPECT_EQ(coords, (std::vector<uint16_t>{0, 0, 16384, 0, 8192, 16384, 0, 0}));
  // The polygon is type 9. The pie and the bitmap are each a picture OBJ of type 8, with IMDATA
  // format 2 (metafile) and 9 (bitmap).
  EXPECT_EQ(types, (std::vector<uint16_t>{9, 8, 8}));
  ASSERT_EQ(formats, (std::vector<uint16_t>{2, 9}));
  EXPECT_EQ(imdataLengths[1], 8 + imdataSizes[1] + 1);
}

}  // namespace
