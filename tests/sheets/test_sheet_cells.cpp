// Where each text lands, as gnumeric reads the files back (row and column of every cell):
// the same cell in every sheet format, and never two texts in one cell, also when rows are
// taller than a line of text.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <regex>

#include "SheetTestSupport.h"
#include "sheets/pqDIFEng.h"
#include "sheets/pqLotusEng.h"
#include "sheets/pqQProEng.h"
#include "sheets/pqSLKEng.h"
#include "sheets/pqXLSEng.h"
#include "support/Readers.h"

using namespace quill;
using namespace sheettest;
using testsupport::ReadAll;
using testsupport::Shell;

namespace {

using Cells = std::map<std::pair<int, int>, std::string>;  // (row, column) -> text

struct Format {
  const char* extension;
  const char* importer;
  std::function<std::unique_ptr<TpqCustomSpreadSheetEngine>()> make;
};

template <typename Engine>
std::unique_ptr<TpqCustomSpreadSheetEngine> make() {
  return std::make_unique<Engine>();
}

const Format kFormats[] = {{"slk", "Gnumeric_sylk:sylk", make<TpqSYLKEngine>},
                           {"dif", "Gnumeric_dif:dif", make<TpqDIFEngine>},
                           {"xls", "Gnumeric_Excel:excel", make<TpqExcelEngine>},
                           {"wb1", "Gnumeric_QPro:qpro", make<TpqQuattroProEngine>},
                           {"wk1", "Gnumeric_lotus:lotus", make<TpqLotusEngine>}};

// The smallest page that shows both faults: a heading whose right-hand half sits a little
// higher than its left-hand half (so it arrives first), and a table whose lines are closer
// than a row that ScaleY makes two lines tall.
const char* const kTexts[] = {"Harbour Lane", "INVOICE", "Item one", "Price one", "Item two", "Price two"};

std::string write(const Format& f, double scaleY, const fs::path& dir) {
  std::unique_ptr<TpqCustomSpreadSheetEngine> e = f.make();
  e->Preferences().SetShowSetupDialog(false);
  e->Preferences().SetOpenAfterCreate(false);
  e->SetMeasurementUnit(muPixels);
  e->Formatting().ScaleY = static_cast<float>(scaleY);
  e->SetFileName((dir / ("cells" + std::to_string(static_cast<int>(scaleY)))).string());
  e->SetFileExtension(f.extension);
  e->BeginDoc();
  e->TextOut(400, 10, "INVOICE");
  e->TextOut(20, 14, "Harbour Lane");
  e->TextOut(20, 60, "Item one");
  e->TextOut(400, 60, "Price one");
  e->TextOut(20, 78, "Item two");
  e->TextOut(400, 78, "Price two");
  e->EndDoc();
  return e->CreatedFiles().front();
}

// gnumeric's own file of what it read: every cell with its row and column.
Cells read(const std::string& file, const char* importer) {
  const std::string xml = file + ".xml";
  const testsupport::ShellRun r =
      Shell(std::string("ssconvert -I ") + importer + " -T Gnumeric_XmlIO:sax:0 '" + file + "' '" + xml + "'");
  EXPECT_EQ(r.status, 0) << file << "\n" << r.out;
  Cells cells;
  const std::string text = ReadAll(xml);
  static const std::regex cell(R"re(<gnm:Cell Row="(\d+)" Col="(\d+)"[^>]*>([^<]*)</gnm:Cell>)re");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), cell); it != std::sregex_iterator(); ++it)
    cells[{std::stoi((*it)[1]), std::stoi((*it)[2])}] = (*it)[3];
  return cells;
}

}  // namespace

TEST(SheetCells, EveryFormatPutsEveryTextInACellOfItsOwnAtTheSamePlace) {
  REQUIRE_READER("ssconvert");
  const fs::path dir = MakeTempDir("qs_cells_");
  for (const double scaleY : {1.0, 2.0}) {
    SCOPED_TRACE("ScaleY " + std::to_string(scaleY));
    Cells reference;
    for (const Format& f : kFormats) {
      SCOPED_TRACE(f.extension);
      const Cells cells = read(write(f, scaleY, dir), f.importer);
      // Every text once: none overwritten by another.
      std::vector<std::string> texts;
      for (const auto& [at, text] : cells) texts.push_back(text);
      std::sort(texts.begin(), texts.end());
      std::vector<std::string> expected(std::begin(kTexts), std::end(kTexts));
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(texts, expected);
      // Left stays left of right on its row.
      std::map<std::string, std::pair<int, int>> where;
      for (const auto& [at, text] : cells) where[text] = at;
      EXPECT_EQ(where["Harbour Lane"].first, where["INVOICE"].first);
      EXPECT_LT(where["Harbour Lane"].second, where["INVOICE"].second);
      EXPECT_LT(where["Item one"].first, where["Item two"].first);
      // SYLK names each cell's row and column itself; the other formats agree with it.
      if (reference.empty())
        reference = cells;
      else
        EXPECT_EQ(cells, reference);
    }
  }
  fs::remove_all(dir);
}
