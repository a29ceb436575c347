// Real readers on our spreadsheet files: python3-xlrd and gnumeric's ssconvert read every
// workbook back with the same cells, LibreOffice Calc opens them (one batched call for CSV,
// one for PDF, where the workbook's picture must come out as an image), and non-Latin text
// in code page 1251, quotes and semicolons come back intact.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "SheetTestSupport.h"
#include "SheetWorkload.h"
#include "platform/CodePage.h"
#include "platform/Metafile.h"
#include "sheets/pqDIFEng.h"
#include "sheets/pqLotusEng.h"
#include "sheets/pqQProEng.h"
#include "sheets/pqSLKEng.h"
#include "sheets/pqXLSEng.h"

using namespace quill;
using namespace sheettest;
using testsupport::HaveTool;
using testsupport::ReadAll;
using testsupport::Shell;

namespace {

const std::string kCyrillic = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80";  // UTF-8
const std::string kQuoted = "He said \"hi\"; ok";

struct Output {
  std::string file;                   // path of the written file
  std::vector<std::string> expected;  // non-empty cells in reading order, UTF-8
};

void prepare(TpqCustomDocumentEngine& e, const std::string& base) {
  e.Preferences().SetShowSetupDialog(false);
  e.Preferences().SetOpenAfterCreate(false);
  e.Preferences().SetProcessAfterEachPage(true);
  e.SetFileName(base);
}

// Three workload pages, cells typed automatically; draw adds to every page.
template <typename Engine>
Output writeWorkload(const std::string& base, const std::function<void(Engine&)>& setup = {},
                     const std::function<void(Engine&)>& draw = {}) {
  Engine e;
  prepare(e, base);
  e.SheetPreferences().SetAutoFormatCells(true);
  e.SetMeasurementUnit(muPoints);
  if (setup) setup(e);
  Output out;
  e.BeginDoc();
  TBitmap image = WorkloadImage();
  int index = e.AddImage(image);
  for (int p = 0; p < 3; ++p) {
    if (p) e.NewPage();
    DrawWorkloadPage(e, p, index);
    if (draw) draw(e);
    for (auto& c : WorkloadCells(p)) out.expected.push_back(c);
  }
  e.EndDoc();
  out.file = e.CreatedFiles().front();
  return out;
}

// Enough workload pages that a worksheet's records outgrow the buffer they wait in (each
// page's picture is some 60 KB): the first worksheet goes to the output in parts and is
// put together behind its header and background picture; the second stays in memory.
Output writeLongWorkbook(const std::string& base) {
  TpqExcelEngine e;
  prepare(e, base);
  e.SheetPreferences().SetAutoFormatCells(true);
  e.SetMeasurementUnit(muPoints);
  e.ExcelPreferences().SetPagesPerWorksheet(24);
  TBitmap backdrop = WorkloadImage();
  e.BackgroundImage().Assign(&backdrop);
  Output out;
  e.BeginDoc();
  TBitmap image = WorkloadImage();
  const int index = e.AddImage(image);
  for (int p = 0; p < 30; ++p) {
    if (p) e.NewPage();
    DrawWorkloadPage(e, p, index);
    for (auto& c : WorkloadCells(p)) out.expected.push_back(c);
  }
  e.EndDoc();
  out.file = e.CreatedFiles().front();
  return out;
}

// Texts a format must escape, in code page 1251.
template <typename Engine>
Output writeEscapes(const std::string& base) {
  SetSystemCodePage(1251);
  Engine e;
  prepare(e, base);
  e.SheetPreferences().SetAutoFormatCells(true);
  e.SetMeasurementUnit(muPixels);
  e.BeginDoc();
  e.TextOut(10, 10, Utf8ToAnsi(kCyrillic));
  e.TextOut(10, 60, kQuoted);
  e.TextOut(300, 60, "12.50");
  e.EndDoc();
  SetSystemCodePage(1252);
  return {e.CreatedFiles().front(), {kCyrillic, kQuoted, "12.5"}};
}

// Quotes, semicolons and a number with a thousands separator, in the text formats (which
// carry no code page); a line break in a second document.
template <typename Engine>
Output writeQuotes(const std::string& base, bool lineBreak) {
  Engine e;
  prepare(e, base);
  e.SheetPreferences().SetAutoFormatCells(true);
  e.SetMeasurementUnit(muPixels);
  e.BeginDoc();
  e.TextOut(10, 10, kQuoted);
  e.TextOut(300, 10, "1,234");
  if (lineBreak) e.SetCellText(3, 0, "line1\r\nline2", haLeft, cdtText);
  e.EndDoc();
  Output out{e.CreatedFiles().front(), {kQuoted, "1234"}};
  if (lineBreak) out.expected.push_back("line1\nline2");
  return out;
}

// The bundled invoice sample, played as the converter does; with its bands and lines as
// drawing objects when `shapes`.
template <typename Engine>
Output writeInvoice(const std::string& base, const std::string& extension = "", bool shapes = false) {
  TMetafile mf;
  mf.LoadFromFile(std::string(VISTRANE_SOURCE_DIR) + "/samples/invoice.emf");
  Engine e;
  prepare(e, base);
  e.SetMeasurementUnit(muPixels);
  e.Page().SetPaperSize(psCustom);
  e.Page().SetWidth(mf.Width());
  e.Page().SetHeight(mf.Height());
  if (!extension.empty()) e.SetFileExtension(extension);
  if (shapes) e.SetItemsToRender({irText, irImage, irShape});
  e.BeginDoc();
  e.PlayMetafile(0, 0, mf);
  e.EndDoc();
  return {e.CreatedFiles().front(),
          {"Invoice 2024-117", "Item", "Qty", "Amount", "Paper, A4, 500 sheets", "4", "23.60", "Toner cartridge", "1",
           "61.90", "Total", "85.50"}};
}

class SheetReaders : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    dir = new fs::path(fs::temp_directory_path() / ("qs_sheet_readers_" + std::to_string(::getpid())));
    fs::remove_all(*dir);
    fs::create_directories(*dir);
    auto base = [](const char* name) { return (*dir / name).string(); };
    outputs = new std::map<std::string, Output>;
    (*outputs)["xls-workload"] = writeWorkload<TpqExcelEngine>(
        base("workload"), [](TpqExcelEngine& e) { e.ExcelPreferences().SetPagesPerWorksheet(2); });
    (*outputs)["xls-escapes"] = writeEscapes<TpqExcelEngine>(base("escapes"));
    (*outputs)["xls-long"] = writeLongWorkbook(base("long"));
    (*outputs)["xls-invoice"] = writeInvoice<TpqExcelEngine>(base("invoice"));
    (*outputs)["xls-invoice-shapes"] = writeInvoice<TpqExcelEngine>(base("invoice-shapes"), "", true);
    // Every kind of shape: drawing objects, and the curves as metafile pictures.
    (*outputs)["xls-shapes"] = writeWorkload<TpqExcelEngine>(
        base("shapes"),
        [](TpqExcelEngine& e) {
          e.SetItemsToRender({irText, irImage, irShape});
        },
        [](TpqExcelEngine& e) {
          e.SetBrush(TBrush());
          e.Pie(400, 40, 460, 100, 460, 70, 430, 40, true);
          e.Arc(470, 40, 530, 100, 530, 70, 500, 40);
          e.Chord(540, 40, 600, 100, 600, 70, 570, 40, true);
          e.Polygon({{400, 110}, {460, 110}, {430, 160}}, true);
          e.PolyBezier({{470, 110}, {490, 160}, {510, 110}, {530, 160}});
        });
    (*outputs)["xls-bitmap"] = writeWorkload<TpqExcelEngine>(
        base("bitmap"), [](TpqExcelEngine& e) { e.ImageSettings().SetOutputImageFormat(ifBMP); });
    addText<TpqDIFEngine>("dif");
    addText<TpqSYLKEngine>("slk");
    addText<TpqQuattroProEngine>("wb1");
    addText<TpqLotusEngine>("wk");
  }
  template <typename Engine>
  static void addText(const std::string& kind) {
    auto base = [&](const std::string& name) { return (*dir / (kind + "-" + name)).string(); };
    (*outputs)[kind + "-workload"] = writeWorkload<Engine>(base("workload"));
    (*outputs)[kind + "-quotes"] = writeQuotes<Engine>(base("quotes"), false);
    (*outputs)[kind + "-breaks"] = writeQuotes<Engine>(base("breaks"), true);
    // The Lotus file as the converter names it.
    (*outputs)[kind + "-invoice"] = writeInvoice<Engine>(base("invoice"), kind == "wk" ? "wk2" : "");
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dir);
    delete dir;
    delete outputs;
  }
  static const Output& out(const std::string& key) { return outputs->at(key); }

  static fs::path* dir;
  static std::map<std::string, Output>* outputs;
};
fs::path* SheetReaders::dir = nullptr;
std::map<std::string, Output>* SheetReaders::outputs = nullptr;

// xlrd: BIFF version, then "sheet<TAB>type<TAB>value" for every non-empty cell in order.
std::string xlrdDump(const std::string& file) {
  const char* script =
      "import sys, xlrd\n"
      "b = xlrd.open_workbook(sys.argv[1])\n"
      "print(b.biff_version)\n"
      "for s in b.sheets():\n"
      "  for r in range(s.nrows):\n"
      "    for c in s.row(r):\n"
      "      if c.ctype == 0: continue\n"
      "      v = c.value\n"
      "      if c.ctype == 2: v = ('%d' % v) if v == int(v) else repr(v)\n"
      "      print('%s\\t%d\\t%s' % (s.name, c.ctype, v))\n";
  const std::string py = (fs::temp_directory_path() / ("qs_xlrd_" + std::to_string(::getpid()) + ".py")).string();
  std::ofstream(py) << script;
  auto r = Shell("/usr/bin/python3 " + py + " '" + file + "'");
  fs::remove(py);
  EXPECT_EQ(r.status, 0) << r.out;
  return r.out;
}

TEST_F(SheetReaders, XlrdReadsTheWorkbooks) {
  if (Shell("/usr/bin/python3 -c 'import xlrd'").status != 0) GTEST_SKIP() << "python3-xlrd is not installed";
  for (const char* key :
       {"xls-workload", "xls-escapes", "xls-invoice", "xls-invoice-shapes", "xls-shapes", "xls-bitmap", "xls-long"}) {
    std::string dump = xlrdDump(out(key).file);
    std::vector<std::string> lines;
    for (size_t at = 0; at < dump.size();) {
      size_t nl = dump.find('\n', at);
      lines.push_back(dump.substr(at, nl - at));
      at = nl == std::string::npos ? dump.size() : nl + 1;
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "50") << key;
    std::vector<std::string> values, types, sheets;
    for (size_t i = 1; i < lines.size(); ++i) {
      auto t1 = lines[i].find('\t'), t2 = lines[i].find('\t', t1 + 1);
      sheets.push_back(lines[i].substr(0, t1));
      types.push_back(lines[i].substr(t1 + 1, t2 - t1 - 1));
      values.push_back(lines[i].substr(t2 + 1));
    }
    EXPECT_EQ(values, out(key).expected) << key;
    if (std::string(key) == "xls-workload") {
      // Line texts are labels, line numbers numbers; pages 1-2 on Sheet1, page 3 on Sheet2.
      for (size_t i = 0; i < types.size(); ++i) EXPECT_EQ(types[i], i % 2 ? "2" : "1") << values[i];
      EXPECT_EQ(sheets.front(), "Sheet1");
      EXPECT_EQ(sheets.back(), "Sheet2");
      EXPECT_EQ(std::count(sheets.begin(), sheets.end(), "Sheet2"), 2 * kWorkloadLines);
    }
    if (std::string(key) == "xls-long") {
      // 24 pages on the sheet written in parts, 6 on the one written at once.
      EXPECT_EQ(std::count(sheets.begin(), sheets.end(), "Sheet1"), 24 * 2 * kWorkloadLines);
      EXPECT_EQ(std::count(sheets.begin(), sheets.end(), "Sheet2"), 6 * 2 * kWorkloadLines);
    }
  }
}

// gnumeric's DIF importer reads a quoted text that looks like a number as a number ("23.60"
// comes back as 23.6): such cells compare by value.
std::vector<std::string> numbersByValue(std::vector<std::string> cells) {
  for (auto& c : cells) {
    char* end = nullptr;
    double v = std::strtod(c.c_str(), &end);
    if (!c.empty() && end && *end == '\0' && c.find_first_not_of("0123456789.-") == std::string::npos)
      c = FormatShortest(v);
  }
  return cells;
}

// ssconvert with the importer forced: exit 0, nothing on stderr, every cell of every sheet.
TEST_F(SheetReaders, GnumericReadsEveryFile) {
  if (!HaveTool("ssconvert")) GTEST_SKIP() << "gnumeric (ssconvert) is not installed";
  const std::pair<const char*, const char*> importers[] = {{"xls", "Gnumeric_Excel:excel"},
                                                           {"dif", "Gnumeric_dif:dif"},
                                                           {"slk", "Gnumeric_sylk:sylk"},
                                                           {"wb1", "Gnumeric_QPro:qpro"},
                                                           {"wk", "Gnumeric_lotus:lotus"}};
  // gnumeric keeps no line break of a DIF or SYLK text, so the "breaks" files are left to
  // LibreOffice.
  const char* xlsKeys[] = {"xls-workload", "xls-escapes", "xls-invoice", "xls-invoice-shapes",
                           "xls-shapes",   "xls-bitmap",  "xls-long"};
  for (const auto& [kind, importer] : importers) {
    std::vector<std::string> keys;
    if (std::string(kind) == "xls")
      keys.assign(std::begin(xlsKeys), std::end(xlsKeys));
    else
      for (const char* what : {"-workload", "-quotes", "-invoice"}) keys.push_back(std::string(kind) + what);
    for (const std::string& key : keys) {
      const std::string csv = (*dir / (key + ".gnumeric.csv")).string();
      auto r = Shell(std::string("ssconvert -S -I ") + importer + " -T Gnumeric_stf:stf_csv '" + out(key).file + "' '" +
                     csv + ".%n' 2>&1");
      EXPECT_EQ(r.status, 0) << key;
      EXPECT_EQ(r.out, "") << key;
      std::vector<std::string> cells;
      for (int n = 0; fs::exists(csv + "." + std::to_string(n)); ++n)
        for (auto& c : CsvCells(ReadAll(csv + "." + std::to_string(n)))) cells.push_back(c);
      if (std::string(kind) == "dif")
        EXPECT_EQ(numbersByValue(cells), numbersByValue(out(key).expected)) << key;
      else
        EXPECT_EQ(cells, out(key).expected) << key;
    }
  }
}

// One soffice call converts every file to CSV (the first sheet), one more the picture
// workbook to PDF.
TEST_F(SheetReaders, LibreOfficeOpensTheFiles) {
  if (!HaveTool("soffice")) GTEST_SKIP() << "LibreOffice Calc is not installed";
  const fs::path lo = *dir / "lo";
  const std::string profile = "-env:UserInstallation=file://" + (*dir / "lo-profile").string();
  std::vector<std::string> textKeys;
  for (const char* kind : {"dif", "slk", "wb1", "wk"})
    for (const char* what : {"-workload", "-quotes", "-breaks", "-invoice"})
      textKeys.push_back(std::string(kind) + what);
  std::string files;
  for (const char* key : {"xls-workload", "xls-escapes", "xls-invoice"}) files += " '" + out(key).file + "'";
  for (const std::string& key : textKeys) files += " '" + out(key).file + "'";
  auto r = Shell("soffice " + profile +
                 " --headless --norestore --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76' --outdir '" +
                 lo.string() + "'" + files);
  ASSERT_EQ(r.status, 0) << r.out;
  auto csvOf = [&](const std::string& key) {
    return ReadAll((lo / (fs::path(out(key).file).stem().string() + ".csv")).string());
  };
  // The first sheet holds the first two workload pages.
  std::vector<std::string> firstSheet(out("xls-workload").expected.begin(),
                                      out("xls-workload").expected.begin() + 4 * kWorkloadLines);
  EXPECT_EQ(CsvCells(csvOf("xls-workload")), firstSheet);
  EXPECT_EQ(CsvCells(csvOf("xls-escapes")), (std::vector<std::string>{kCyrillic, kQuoted, "12.50"}));
  EXPECT_EQ(CsvCells(csvOf("xls-invoice")), out("xls-invoice").expected);
  for (const std::string& key : textKeys) {
    std::vector<std::string> cells = CsvCells(csvOf(key));
    std::vector<std::string> expected = out(key).expected;
    EXPECT_EQ(cells, expected) << key;
  }

  r = Shell("soffice " + profile + " --headless --norestore --convert-to pdf --outdir '" + lo.string() + "' '" +
            out("xls-workload").file + "' '" + out("xls-bitmap").file + "' '" + out("xls-invoice").file + "' '" +
            out("xls-invoice-shapes").file + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  if (!HaveTool("pdfimages") || !HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils is not installed";
  // The invoice's bands drawn as shapes lie behind its cells: the printed workbook shows every
  // word the text-only workbook shows.
  auto words = [&](const char* name) {
    auto text = Shell("pdftotext '" + (lo / name).string() + "' -");
    EXPECT_EQ(text.status, 0) << name;
    std::multiset<std::string> found;
    std::istringstream in(text.out);
    for (std::string w; in >> w;) found.insert(w);
    return found;
  };
  std::multiset<std::string> cellWords;
  for (const std::string& cell : out("xls-invoice").expected) {
    std::istringstream in(cell);
    for (std::string w; in >> w;) cellWords.insert(w);
  }
  EXPECT_EQ(words("invoice.pdf"), cellWords);
  EXPECT_EQ(words("invoice-shapes.pdf"), cellWords);
  for (const char* name : {"workload.pdf", "bitmap.pdf"}) {
    auto images = Shell("pdfimages -list '" + (lo / name).string() + "'");
    ASSERT_EQ(images.status, 0) << images.out;
    // The workload image is 200 x 100 pixels: the picture data comes through whole (the
    // size it is shown at follows the reader's own row heights and column widths).
    bool found = false;
    std::istringstream lines(images.out);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream f(line);
      std::string page, num, type;
      int width = 0, height = 0;
      if (!(f >> page >> num >> type >> width >> height) || type != "image") continue;
      if (width == 200 && height == 100) found = true;
    }
    EXPECT_TRUE(found) << name << "\n" << images.out;
  }
}

}  // namespace
