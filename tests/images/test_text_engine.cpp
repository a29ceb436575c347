// The text engine: grid placement, separator mode, page padding and file naming, with
// whole-file byte comparisons.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/pqSettings.h"
#include "images/pqTXTEng.h"

using namespace quill;
namespace fs = std::filesystem;

namespace {

class TextEngineTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("qs_txt_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    eng.SetMeasurementUnit(muPixels);
    eng.Preferences().SetShowSetupDialog(false);
    eng.Preferences().SetOpenAfterCreate(false);
    eng.SetFileName((dir / "out").string());
    TSize w = eng.TextSize("W", eng.DefaultFont());
    cw = w.cx;
    lh = w.cy;
    // A4 portrait in pixels.
    linesPerPage = static_cast<int>(std::nearbyint(1133.3472 / lh));
    dashes = static_cast<int>(std::nearbyint(801.36 / cw));
  }
  void TearDown() override { fs::remove_all(dir); }

  void begin() {
    eng.BeginDoc();
    eng.SetOriginMode(omPage);
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Page bytes with the given text lines padded to linesPerPage lines.
  std::string page(std::vector<std::string> lines, int target, bool dashLine = true, bool ff = true) {
    while (static_cast<int>(lines.size()) < target) lines.push_back("");
    if (dashLine) lines.push_back(std::string(static_cast<size_t>(dashes), '-'));
    if (ff) lines.push_back("\f");
    std::string s;
    for (const auto& l : lines) s += l + "\r\n";
    return s;
  }

  fs::path dir;
  TpqTextEngine eng;
  int cw = 0, lh = 0, linesPerPage = 0, dashes = 0;
};

}  // namespace

TEST_F(TextEngineTest, GridPlacementAndOverwrite) {
  begin();
  eng.TextOut(0, 0, "Hello");
  eng.TextOut(10 * cw, 0, "World");  // column 10, doubled by ColumnSpacing 1
  eng.TextOut(0, 2 * lh, "abcdef");
  eng.TextOut(2 * cw, 2 * lh, "XY");  // overwrites from column 4
  eng.TextOut(-50, 3 * lh, "left");   // outside the drawing area: never recorded
  eng.EndDoc();
  std::string expect = page({"Hello" + std::string(15, ' ') + "World", "", "abcdXY"}, linesPerPage);
  EXPECT_EQ(read(dir / "out.txt"), expect);
  EXPECT_EQ(eng.CreatedFiles().size(), 1u);
}

TEST_F(TextEngineTest, SeparatorModeJoinsRowFields) {
  eng.SetUseSeparator(true);
  eng.SetSeparator(';');
  eng.SetLineSpacing(lsTwoBlank);  // stays lsActual while separating
  EXPECT_EQ(eng.LineSpacing(), lsActual);
  begin();
  eng.TextOut(20 * cw, 0, "b");
  eng.TextOut(0, 0, "a");  // sorted before output: fields come left to right
  eng.TextOut(0, 5 * lh, "c");
  eng.EndDoc();
  // Rows are not padded; the page is padded to its line count; no dash line in this mode.
  EXPECT_EQ(read(dir / "out.txt"), page({"a;  b", "c"}, linesPerPage, false));
}

// With blank lines after every text line the page spans twice its lines, so the text of its
// last row is still on it.
TEST_F(TextEngineTest, LineSpacingSpreadsThePageAndKeepsItsLastRow) {
  eng.SetLineSpacing(lsOneBlank);
  begin();
  eng.TextOut(0, 0, "one");
  eng.TextOut(0, lh, "two");
  eng.TextOut(0, (linesPerPage - 1) * lh, "last");
  eng.TextOut(0, 10000, "gone");  // below the page: never recorded
  eng.EndDoc();
  std::vector<std::string> lines{"one", "", "two"};
  lines.resize(static_cast<size_t>(2 * (linesPerPage - 1)));
  lines.push_back("last");
  EXPECT_EQ(read(dir / "out.txt"), page(lines, 2 * linesPerPage));
}

TEST_F(TextEngineTest, PagesOfASingleFileKeepTheirTarget) {
  eng.SetInsertPageBreaks(false);
  eng.SetPageEndLines(false);
  eng.Preferences().SetProcessAfterEachPage(true);
  begin();
  eng.TextOut(0, 0, "p1");
  eng.NewPage();
  eng.TextOut(0, 0, "p2");
  eng.EndDoc();
  std::string expect = page({"p1"}, linesPerPage, false, false) + page({"p2"}, linesPerPage, false, false);
  EXPECT_EQ(read(dir / "out.txt"), expect);
}

// Each page of a single file has the lines of its own height after whatever came before it
// (a taller page, dash and form-feed lines, pages left out of the range): the last row of a
// page after a taller one is kept, and a shorter page is not padded to the taller's length.
TEST_F(TextEngineTest, EveryPageOfASingleFileHasItsOwnLines) {
  const double a4 = eng.Page().Height();
  eng.Page().SetPaperSize(psCustom);
  eng.Page().SetHeight(2 * a4);
  const int tallLines = static_cast<int>(std::nearbyint(2 * 1133.3472 / lh));
  begin();
  eng.TextOut(0, 0, "tall");
  eng.Page().SetHeight(a4);
  eng.NewPage();
  eng.TextOut(0, 0, "short");
  eng.TextOut(0, (linesPerPage - 1) * lh, "Closing balance");
  eng.NewPage();
  eng.TextOut(0, 0, "left out");
  eng.NewPage();
  eng.TextOut(0, 0, "fourth");
  eng.SetPagesToRender("1-2,4");
  eng.EndDoc();
  std::vector<std::string> second{"short"};
  second.resize(static_cast<size_t>(linesPerPage - 1));
  second.push_back("Closing balance");
  EXPECT_EQ(read(dir / "out.txt"),
            page({"tall"}, tallLines) + page(second, linesPerPage) + page({"fourth"}, linesPerPage));
}

TEST_F(TextEngineTest, OneFilePerPage) {
  eng.SetSingleFile(false);
  std::vector<int> asked;
  eng.OnNeedFileName = [&](TComponent&, std::string&, int pageNo) { asked.push_back(pageNo); };
  begin();
  for (int p = 1; p <= 3; ++p) {
    if (p > 1) eng.NewPage();
    eng.TextOut(0, 0, "page " + std::to_string(p));
  }
  eng.EndDoc();
  for (int p = 1; p <= 3; ++p) {
    fs::path f = dir / ("out" + std::to_string(p) + ".txt");
    ASSERT_TRUE(fs::exists(f)) << f;
    EXPECT_EQ(read(f), page({"page " + std::to_string(p)}, linesPerPage, false));
  }
  EXPECT_EQ(asked, (std::vector<int>{1, 2, 3}));
}

TEST_F(TextEngineTest, WritesToTheCallersStream) {
  TMemoryStream m;
  eng.Preferences().SetOutputToUserStream(true);
  eng.SetUserStream(&m);
  begin();
  eng.TextOut(0, 0, "streamed");
  eng.EndDoc();
  EXPECT_EQ(m.AsString(), page({"streamed"}, linesPerPage));
  EXPECT_TRUE(eng.CreatedFiles().empty());
  EXPECT_FALSE(fs::exists(dir / "out.txt"));
}

TEST_F(TextEngineTest, OnlyTextIsRecordedAndBoxesArriveAsText) {
  begin();
  eng.Rectangle(0, 0, 100, 100, true);  // not a text engine capability: never recorded
  eng.TextBox(TpqRect{0, 0, 40.0 * cw, 3.0 * lh}, "boxed", haLeft, vaTop);
  eng.EndDoc();
  std::string out = read(dir / "out.txt");
  EXPECT_EQ(out.substr(0, 7), "boxed\r\n");
}

TEST_F(TextEngineTest, UncreatableFileLeavesNothing) {
  eng.SetFileName((dir / "missing" / "out").string());
  EXPECT_THROW(begin(), Exception);
  EXPECT_EQ(eng.Status(), esFailed);
  EXPECT_FALSE(eng.DocumentOpen());
}
