// Text beyond the system code page in the spreadsheet files: the workbook takes a code page
// that holds its text (Japanese from a corpus metafile, the Cyrillic sample), read back by
// xlrd, gnumeric and LibreOffice; formats without a code page write '?' and the converter
// says how many, in one warning line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "SheetTestSupport.h"
#include "platform/CodePage.h"
#include "platform/Hooks.h"
#include "sheets/pqLotusEng.h"
#include "sheets/pqXLSEng.h"
#include "support/Readers.h"

using namespace quill;
using namespace sheettest;
using testsupport::ReadAll;
using testsupport::Shell;
using testsupport::ShellQuote;
using testsupport::ShellRun;

namespace {

const std::string kConvert = VISTRANE_BINARY_DIR "/vistrane-convert";

bool HaveXlrd() { return Shell("/usr/bin/python3 -c 'import xlrd'").status == 0; }

// As REQUIRE_READER, for the Python module.
#define REQUIRE_XLRD()                                                                       \
  if (!HaveXlrd()) {                                                                         \
    if (testsupport::UnderCI()) FAIL() << testsupport::MissingReaderMessage("python3-xlrd"); \
    GTEST_SKIP() << testsupport::MissingReaderMessage("python3-xlrd");                       \
  }                                                                                          \
  static_assert(true, "")

// Every non-empty cell of the first sheet, one a line, as xlrd reads them; then the
// workbook's code page.
std::string XlrdCells(const fs::path& file) {
  ShellRun r = Shell(
      "/usr/bin/python3 -c 'import sys, xlrd\n"
      "b = xlrd.open_workbook(sys.argv[1])\n"
      "s = b.sheet_by_index(0)\n"
      "for r in range(s.nrows):\n"
      "  for c in s.row(r):\n"
      "    if c.value != \"\": print(c.value)\n"
      "print(\"codepage\", b.codepage)' " +
      ShellQuote(file.string()));
  EXPECT_EQ(r.status, 0) << r.out;
  return r.out;
}

int WarningLines(const std::string& out) {
  int n = 0;
  for (size_t at = out.find("warning:"); at != std::string::npos; at = out.find("warning:", at + 1)) ++n;
  return n;
}

ShellRun Convert(const std::string& from, const fs::path& to) {
  return Shell(kConvert + " " + ShellQuote(from) + " " + ShellQuote(to.string()));
}

}  // namespace

// poi-60677.wmf draws Japanese in Shift-JIS fonts: the workbook is code page 932 and every
// reader gets the words.
TEST(SheetScripts, JapaneseWorkbookFromCorpus) {
  REQUIRE_XLRD();
  REQUIRE_READER("ssconvert");
  REQUIRE_READER("soffice");
  const std::string wmf = VISTRANE_SHARED_DIR "/corpus/wmf/poi-60677.wmf";
  if (!fs::exists(kConvert)) GTEST_SKIP() << "vistrane-convert not built";
  if (!fs::exists(wmf)) GTEST_SKIP() << "no corpus file " << wmf;
  const fs::path dir = MakeTempDir("qs_sheetscripts_");
  const fs::path xls = dir / "japanese.xls";
  ShellRun r = Convert(wmf, xls);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(WarningLines(r.out), 0) << r.out;

  const std::vector<std::string> words = {"航空情報業務へのＧＩＳ", "システム設計", "フェーズⅡ", "２００５年度"};
  const std::string cells = XlrdCells(xls);
  EXPECT_NE(cells.find("codepage 932"), std::string::npos) << cells;
  EXPECT_EQ(cells.find('?'), std::string::npos) << cells;
  ShellRun gnumeric = Shell("ssconvert -I Gnumeric_Excel:excel " + ShellQuote(xls.string()) + " " +
                            ShellQuote((dir / "gnumeric.csv").string()));
  EXPECT_EQ(gnumeric.status, 0) << gnumeric.out;
  ShellRun lo = Shell("soffice --headless --norestore -env:UserInstallation=file://" + (dir / "lo-profile").string() +
                      " --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76' --outdir " +
                      ShellQuote((dir / "lo").string()) + " " + ShellQuote(xls.string()));
  EXPECT_EQ(lo.status, 0) << lo.out;
  const std::string gnumericCsv = ReadAll((dir / "gnumeric.csv").string());
  const std::string loCsv = ReadAll((dir / "lo" / "japanese.csv").string());
  for (const std::string& w : words) {
    EXPECT_NE(cells.find(w), std::string::npos) << "xlrd lacks " << w;
    EXPECT_NE(gnumericCsv.find(w), std::string::npos) << "gnumeric lacks " << w;
    EXPECT_NE(loCsv.find(w), std::string::npos) << "LibreOffice lacks " << w;
  }
}

// The Cyrillic sample at the default code page (1252): the workbook takes 1251 and holds the
// words, and so does the Lotus worksheet in 1-2-3's own character set; DIF, SYLK and Quattro
// Pro have no code page of their own, so each letter is '?' and the converter's one warning
// line counts them: 58 letters a page, two pages.
TEST(SheetScripts, CyrillicSampleInEverySheetFormat) {
  REQUIRE_XLRD();
  REQUIRE_READER("ssconvert");
  if (!fs::exists(kConvert)) GTEST_SKIP() << "vistrane-convert not built";
  const fs::path dir = MakeTempDir("qs_sheetscripts_");
  const std::string sample = VISTRANE_SOURCE_DIR "/samples/cyrillic.ace";

  ShellRun r = Convert(sample, dir / "sample.xls");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(WarningLines(r.out), 0) << r.out;
  std::string cells = XlrdCells(dir / "sample.xls");
  EXPECT_NE(cells.find("codepage 1251"), std::string::npos) << cells;
  // Runs of one word may sit in cells side by side: compared without line breaks.
  std::erase(cells, '\n');
  for (const char* w : {"Отчёт о продажах", "Москва", "Санкт-Петербург", "Новосибирск", "Итого", "Страница"})
    EXPECT_NE(cells.find(w), std::string::npos) << w << " in " << cells;

  const struct {
    const char* file;
    const char* importer;
  } plain[] = {
      {"sample.dif", "Gnumeric_dif:dif"}, {"sample.slk", "Gnumeric_sylk:sylk"}, {"sample.wb1", "Gnumeric_QPro:qpro"}};
  for (const auto& p : plain) {
    r = Convert(sample, dir / p.file);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(WarningLines(r.out), 1) << p.file << ": " << r.out;
    EXPECT_NE(r.out.find("warning: 116 characters"), std::string::npos) << p.file << ": " << r.out;
    const fs::path csv = dir / (std::string(p.file) + ".csv");
    ShellRun read = Shell("ssconvert -I " + std::string(p.importer) + " " + ShellQuote((dir / p.file).string()) + " " +
                          ShellQuote(csv.string()));
    EXPECT_EQ(read.status, 0) << p.file << ": " << read.out;
    EXPECT_NE(ReadAll(csv.string()).find("????"), std::string::npos) << p.file;
  }

  r = Convert(sample, dir / "sample.wk1");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(WarningLines(r.out), 0) << r.out;
  const fs::path csv = dir / "sample.wk1.csv";
  ShellRun read = Shell("ssconvert -I Gnumeric_lotus:lotus " + ShellQuote((dir / "sample.wk1").string()) + " " +
                        ShellQuote(csv.string()));
  EXPECT_EQ(read.status, 0) << read.out;
  const std::string lotus = ReadAll(csv.string());
  for (const char* w : {"Москва", "Новосибирск", "Итого", "Страница"})
    EXPECT_NE(lotus.find(w), std::string::npos) << w << " in " << lotus;
}

// Labels of a Lotus worksheet are in 1-2-3's character set: the letters of code page 850 as
// single bytes (what gnumeric and LibreOffice both read), typographic signs behind 01h, the
// rest of the first plane as Unicode behind 14h; what it cannot hold is '?', counted.
TEST(SheetScripts, LotusLabelsAreInTheCharacterSetOf123) {
  struct Case {
    const char16_t* text;
    const char* bytes;
    long long unheld;
  } cases[] = {
      {u"café Größe",
       "caf\x82 Gr\x94\xE1"
       "e",
       0},
      {u"\u201Cquoted\u201D \u2013 \u2026", "\x01\x26quoted\x01\x38 \x01\x29 \x01\x28", 0},
      {u"Я €", "\x14\x04\x2F \x14\x20\xAC", 0},
      {u"a\tb\r\nc\x01", "a\tb\r\nc ", 0},
      {u"\U0001F600\uE000", "??", 2},
  };
  for (const Case& c : cases) {
    long long unheld = 0;
    EXPECT_EQ(TpqLotusEngine::LmbcsText(c.text, unheld), std::string(c.bytes)) << Utf16ToUtf8(c.text);
    EXPECT_EQ(unheld, c.unheld) << Utf16ToUtf8(c.text);
  }
}

// The workbook takes, of the system code page and the one the Cyrillic font asks for, the
// one that leaves fewer characters out; each character left out is '?', counted in one
// warning at the document's end.
TEST(SheetScripts, WorkbookCodePageLeavesTheFewestCharactersOut) {
  struct Case {
    const char* latin;  // UTF-8, in the default font
    const char16_t* cyrillic;
    int codePage;
    const char* warning;
    const char* cells;  // as xlrd reads them
  } cases[] = {
      {"Café", u"Москва", 1251, "1 character ", "Caf?\nМосква\n"},
      {"Café crème brûlée", u"Я", 1252, "1 character ", "Café crème brûlée\n?\n"},
  };
  for (const Case& k : cases) {
    const fs::path dir = MakeTempDir("qs_sheetscripts_");
    std::vector<std::string> warnings;
    vcl::SetWarningHook([&](const std::string& text) { warnings.push_back(text); });
    {
      TpqExcelEngine e;
      e.Preferences().SetShowSetupDialog(false);
      e.Preferences().SetOpenAfterCreate(false);
      e.SetFileName((dir / "book").string());
      e.SetMeasurementUnit(muPixels);
      e.BeginDoc();
      e.TextOut(10, 10, Utf8ToAnsi(k.latin));
      TFont f = e.Font();
      f.SetCharset(RUSSIAN_CHARSET);
      e.SetFont(f);
      e.TextOut(10, 60, Utf16ToCodePage(k.cyrillic, 1251));
      e.EndDoc();
      EXPECT_EQ(e.WorkbookCodePage(), k.codePage) << k.latin;
    }
    vcl::SetWarningHook(nullptr);
    ASSERT_EQ(warnings.size(), 1u) << k.latin;
    EXPECT_EQ(warnings[0].rfind(k.warning, 0), 0u) << warnings[0];
    if (!HaveXlrd()) continue;
    const std::string cells = XlrdCells(dir / "book.xls");
    EXPECT_NE(cells.find(k.cells), std::string::npos) << cells;
  }
  REQUIRE_XLRD();
}
