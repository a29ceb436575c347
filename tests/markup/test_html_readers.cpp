// Real readers on the HTML engines' output: xmllint checks that XHTML is well-formed and valid
// against its DTD, html5lib that HTML parses without damage, and a real browser (chromium)
// prints our pages so that their words and word positions can be compared with our own PDF
// of the same drawing, and shows text of other code pages with the right characters.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "../../bench/BenchWorkload.h"
#include "pdf/pqPDFEng.h"
#include "platform/CodePage.h"
#include "support/HtmlOutput.h"
#include "support/Readers.h"

using namespace quill;
using namespace htmltest;
using testsupport::HaveTool;
using testsupport::Shell;
using testsupport::ShellRun;

namespace {

// A document with every kind of item, text that needs escaping, links, contents entries.
template <typename Engine>
void RichDocument(Engine& e) {
  e.BeginDoc();
  for (int p = 1; p <= 3; ++p) {
    if (p > 1) e.NewPage();
    e.SetFont(Font("Arial", 10));
    e.SetBrush(Clear());
    e.TextOut(20, 20, "Page " + std::to_string(p) + ": a < b & \"c\" > d, see www.example.org/x?y&z");
    e.SetFont(Font("Times New Roman", 14, clRed, fsBold | fsUnderline));
    e.SetBrush(Solid(clYellow));
    e.TextOut(20, 50, "Bold red on yellow\r\nsecond line");
    e.SetTextRotation(90);
    e.TextOut(700, 300, "Turned");
    e.SetTextRotation(0);
    e.AddTOCItem("Chapter <" + std::to_string(p) + ">", p == 1 ? -1 : 0, p, 20);
    e.SetBrush(Solid(clAqua));
    e.Line(20, 100, 400, 100);
    e.Line(20, 100, 20, 300);
    e.Line(20, 300, 400, 350);
    e.Rectangle(50, 120, 150, 180, true);
    e.Ellipse(200, 120, 300, 180, true);
    e.BeginPara();
    e.ParagraphText("A paragraph with < and & and a link http://example.com/p?a=1 in it.");
    e.EndPara();
    TpqTableSettings ts;
    ts.ShowTitles = true;
    ts.SetTitleRowHeight(20);
    ts.SetColumnWidth(90);
    ts.SetRowHeight(24);
    e.SetTableSettings(ts);
    TpqColumnList* cols = e.BeginTable(40, 600, 3);
    (*cols)[0]->Title = "Name & \"Co\"";
    (*cols)[1]->Title = "Qty";
    e.NewRow();
    e.TableCellText(0, "Widget <1>");
    e.TableCellText(1, "5");
    e.TableCellImage(2, 20, 10, Picture(20, 10));
    e.NewRow();
    e.TableCellText(0, "www.widgets.example");
    e.EndTable();
    TpqImageSettings is;
    is.Assign(e.ImageSettings());
    is.DrawFrame = true;
    is.SetOutputImageFormat(p == 2 ? ifPNG : ifJPEG);
    e.SetImageSettings(is);
    e.DrawImageRect({400, 400, 500, 480}, Picture(50, 40));
  }
  e.AddTOCLink("Elsewhere & more", -1, "http://example.net/?a=1&b=2");
  e.EndDoc();
}

struct Variant {
  const char* name;
  std::function<void(TpqCustomHTMLEngine&)> setup;
};

std::vector<Variant> Variants() {
  return {
      {"single file", [](TpqCustomHTMLEngine&) {}},
      {"per page, floating navigator, auto scroll",
       [](TpqCustomHTMLEngine& e) {
         e.HTMLPreferences().SetSingleFile(false);
         e.HTMLPreferences().SetAutoScroll(true);
       }},
      {"per page, fixed vertical navigator, classes",
       [](TpqCustomHTMLEngine& e) {
         e.HTMLPreferences().SetSingleFile(false);
         e.HTMLPreferences().SetOptimizeForIE(true);
         e.Navigator().NavigatorType = ntFixedToPage;
         e.Navigator().NavigatorOrientation = noVertical;
       }},
      {"style sheet and script files",
       [](TpqCustomHTMLEngine& e) {
         e.HTMLPreferences().SetSingleFile(false);
         e.HTMLPreferences().SetOptimizeForIE(true);
         e.SetOutputStylesToCSSFile(true);
         e.SetOutputScriptsToJSFile(true);
         TBitmap bg = Picture(8, 8);
         e.BackgroundImage().Assign(&bg);
         e.SetBackgroundImageDisplayType(dtTile);
       }},
  };
}

std::vector<std::string> PageFiles(const OutputDir& dir) {
  std::vector<std::string> v;
  for (const std::string& f : dir.Files())
    if (f.ends_with(".htm") && f.find("_TOC") == std::string::npos) v.push_back(dir / f);
  return v;
}

}  // namespace

TEST(XhtmlReaders, WellFormedAndValid) {
  REQUIRE_READER("xmllint");
  const bool dtd = std::filesystem::exists("/usr/share/xml/w3c-sgml-lib");
  if (!dtd && testsupport::UnderCI()) FAIL() << "w3c-sgml-lib is not installed (scripts/install-deps.sh lists it)";
  for (const Variant& v : Variants()) {
    OutputDir dir;
    TpqXHTMLEngine e;
    Prepare(e, dir / "rep");
    v.setup(e);
    RichDocument(e);
    const std::vector<std::string> pages = PageFiles(dir);
    ASSERT_FALSE(pages.empty()) << v.name;
    std::string list;
    for (const std::string& p : pages) list += " " + p;
    ShellRun wf = Shell("xmllint --noout --nonet" + list);
    EXPECT_EQ(wf.status, 0) << v.name << "\n" << wf.out;
    if (!dtd) {
      std::cout << "w3c-sgml-lib not installed; skipping validation\n";
      continue;
    }
    ShellRun valid = Shell("xmllint --noout --nonet --valid" + list);
    EXPECT_EQ(valid.status, 0) << v.name << "\n" << valid.out;
  }
}

// html5lib reports every parse error. The markup's own legacy forms are expected (the
// document type of HTML 4.0 Transitional, which keeps browsers in the quirks mode the layout
// is written for, and end tags after meta, img, hr and link, which parsers drop); anything
// else means the page's structure was damaged.
TEST(HtmlReaders, ParsesWithoutDamage) {
  if (Shell("/usr/bin/python3 -c 'import html5lib'").status != 0) {
    if (testsupport::UnderCI()) FAIL() << testsupport::MissingReaderMessage("python3-html5lib");
    GTEST_SKIP() << testsupport::MissingReaderMessage("python3-html5lib");
  }
  const char* script =
      "import html5lib, sys\n"
      "allowed = {'meta', 'img', 'hr', 'link'}\n"
      "bad = 0\n"
      "for f in sys.argv[1:]:\n"
      "    p = html5lib.HTMLParser()\n"
      "    doc = p.parse(open(f, 'rb').read(), transport_encoding=None)\n"
      "    for pos, code, data in p.errors:\n"
      "        if code == 'unknown-doctype' or (code == 'unexpected-end-tag' and data.get('name') in allowed):\n"
      "            continue\n"
      "        bad += 1\n"
      "        print(f, pos, code, data)\n"
      "sys.exit(1 if bad else 0)\n";
  for (const Variant& v : Variants()) {
    OutputDir dir;
    std::ofstream(dir / "check.py") << script;
    TpqHTMLEngine e;
    Prepare(e, dir / "rep");
    v.setup(e);
    RichDocument(e);
    std::string list;
    for (const std::string& p : PageFiles(dir)) list += " " + p;
    list += " " + (dir / "rep_TOC.htm");
    ShellRun r = Shell("/usr/bin/python3 " + (dir / "check.py") + list);
    EXPECT_EQ(r.status, 0) << v.name << "\n" << r.out;
  }
}

// ---- The browser -----------------------------------------------------------------------------

namespace {

struct Word {
  std::string text;
  double xMin, yMin, xMax, yMax;
};

// Words of each page of a PDF, from pdftotext -bbox.
std::vector<std::vector<Word>> PdfWords(const std::string& pdf) {
  std::vector<std::vector<Word>> pages;
  ShellRun r = Shell("{ pdftotext -bbox " + pdf + " - 2>/dev/null; }");
  std::istringstream in(r.out);
  std::string line;
  const std::regex word(
      "<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" yMax=\"([-0-9.]+)\">(.*)</word>");
  while (std::getline(in, line)) {
    if (line.find("<page ") != std::string::npos) pages.emplace_back();
    std::smatch m;
    if (std::regex_search(line, m, word) && !pages.empty())
      pages.back().push_back({m[5], std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])});
  }
  return pages;
}

// Prints an HTML file with chromium onto pages of w x h pixels without margins, so that a
// page pixel lands at 0.75 points of the printed page. The page's own markup is untouched:
// the print page size goes into a copy's head.
bool PrintWithBrowser(const std::string& html, const std::string& pdf, double w, double h) {
  std::string text = Read(html);
  const size_t head = text.find("</head>");
  if (head == std::string::npos) return false;
  text.insert(head, "<style>@page { size: " + Px(w) + "px " + Px(h) + "px; margin: 0 }</style>\r\n");
  const std::string copy = html.substr(0, html.size() - 4) + "_print.htm";
  std::ofstream(copy, std::ios::binary) << text;
  const std::string profile =
      std::filesystem::temp_directory_path() / ("vistrane_chromium_" + std::to_string(::getpid()));
  ShellRun r = Shell(
      "timeout 120 chromium --headless=new --no-sandbox --disable-gpu --no-first-run "
      "--user-data-dir=" +
      profile + " --no-pdf-header-footer --print-to-pdf=" + pdf + " file://" + copy);
  return std::filesystem::exists(pdf);
}

// Every word of our PDF's page is on the browser's page, each within tolerance points of its
// place (3 points are 4 pixels); a word is matched at most once.
void ExpectSameWords(const std::vector<Word>& ours, const std::vector<Word>& browser, double tolerance,
                     const std::string& what) {
  std::vector<bool> used(browser.size());
  size_t missing = 0;
  double worst = 0;
  for (const Word& w : ours) {
    int best = -1;
    double bestD = 1e9;
    for (size_t i = 0; i < browser.size(); ++i) {
      if (used[i] || browser[i].text != w.text) continue;
      const double d = std::max(std::abs(browser[i].xMin - w.xMin), std::abs(browser[i].yMax - w.yMax));
      if (d < bestD) bestD = d, best = static_cast<int>(i);
    }
    if (best < 0 || bestD > tolerance) {
      ++missing;
      ADD_FAILURE() << what << ": '" << w.text << "' at (" << w.xMin << ", " << w.yMax << ")"
                    << (best < 0 ? " not in the browser's page" : " is " + std::to_string(bestD) + " pt away");
      if (missing > 10) return;
      continue;
    }
    used[static_cast<size_t>(best)] = true;
    worst = std::max(worst, bestD);
  }
  EXPECT_EQ(ours.size(), browser.size()) << what << ": the browser shows other words";
  std::cout << what << ": " << ours.size() << " words, largest distance " << worst << " pt\n";
}

TBitmap WorkloadImage() {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(200, 100);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) b.SetPixel(x, y, RGB(x * 255 / 199, y * 255 / 99, ((7 * x) ^ (13 * y)) & 255));
  return b;
}

// The report workload's page p, in points.
void WorkloadPage(TpqCustomDocumentEngine& e, int p, int image) {
  e.SetFont(Font("Arial", 10));
  e.SetBrush(Clear());
  for (int i = 0; i < 60; ++i) e.TextOut(40, 60 + 12 * i - 9, workload::LineText(p, i));
  TPen pen;
  pen.SetWidth(1);
  e.SetPen(pen);
  for (int i = 0; i < 30; ++i) e.Line(36, 48 + 24 * i, 559, 48 + 24 * i);
  for (int j = 0; j < 10; ++j) e.Line(36 + j * 523.0 / 9, 48, 36 + j * 523.0 / 9, 744);
  for (int k = 0; k < 5; ++k) {
    e.SetBrush(Solid(RGB(static_cast<uint8_t>((0.2 + 0.15 * k) * 255), static_cast<uint8_t>((0.8 - 0.12 * k) * 255),
                         static_cast<uint8_t>((0.3 + 0.1 * (k % 3)) * 255))));
    e.Rectangle(40 + 104 * k, 772, 40 + 104 * k + 90, 784, true);
  }
  e.SetBrush(Solid(clSilver));
  e.Ellipse(80, 787, 220, 823, true);
  e.SetBrush(Clear());
  e.Ellipse(360, 787, 500, 823, false);
  e.DrawImageIndex({360, 600, 510, 675}, image);
}

template <typename Engine>
void Workload(Engine& e, const std::string& base, int pages) {
  e.SetFileName(base);
  e.Preferences().SetShowSetupDialog(false);
  e.Preferences().SetOpenAfterCreate(false);
  e.SetMeasurementUnit(muPoints);
  e.Page().SetPaperSize(psA4);
  for (auto l : {plLeftMargin, plRightMargin, plTopMargin, plBottomMargin, plHeaderHeight, plFooterHeight})
    e.Page().SetPx(l, 0);
  e.BeginDoc();
  const int image = e.AddImage(WorkloadImage());
  for (int p = 0; p < pages; ++p) {
    if (p) e.NewPage();
    WorkloadPage(e, p, image);
  }
  e.EndDoc();
}

}  // namespace

// The report workload, two pages of single-file output: the browser puts every word where
// our PDF has it.
TEST(HtmlBrowser, WorkloadWordsAndPlacesMatchOurPdf) {
  REQUIRE_READER("chromium");
  REQUIRE_READER("pdftotext");
  OutputDir dir;
  TpqHTMLEngine html;
  Workload(html, dir / "work", 2);
  TpqPDFEngine pdf;
  Workload(pdf, dir / "ours", 2);
  const double w = html.Page().WidthPx(), h = html.Page().HeightPx();
  // Single-file pages are stacked at round(H) with 2 pixels above the first: one printed
  // page of round(H) pixels per page, shifted by those 2 pixels (1.5 points).
  ASSERT_TRUE(PrintWithBrowser(dir / "work.htm", dir / "browser.pdf", w, RoundHalfEven(h)));
  auto ours = PdfWords(dir / "ours.pdf");
  auto browser = PdfWords(dir / "browser.pdf");
  ASSERT_EQ(ours.size(), 2u);
  ASSERT_GE(browser.size(), 2u);
  for (int p = 0; p < 2; ++p) {
    for (Word& word : browser[static_cast<size_t>(p)]) word.yMin -= 1.5, word.yMax -= 1.5;
    ExpectSameWords(ours[static_cast<size_t>(p)], browser[static_cast<size_t>(p)], 3,
                    "workload page " + std::to_string(p + 1));
  }
}

// XHTML read as XML (selectors match element names case-sensitively) with the style rules
// as classes: the page keeps its absolute layout and pictures sit where the PDF has them.
TEST(HtmlBrowser, XhtmlWithClassRulesKeepsItsLayout) {
  REQUIRE_READER("chromium");
  REQUIRE_READER("pdftotext");
  OutputDir dir;
  TpqXHTMLEngine xhtml;
  xhtml.HTMLPreferences().SetOptimizeForIE(true);
  Workload(xhtml, dir / "work", 1);
  TpqPDFEngine pdf;
  Workload(pdf, dir / "ours", 1);
  std::filesystem::copy_file(dir / "work.htm", dir / "work.xhtml");
  const double w = xhtml.Page().WidthPx(), h = xhtml.Page().HeightPx();
  ASSERT_TRUE(PrintWithBrowser(dir / "work.xhtml", dir / "browser.pdf", w, RoundHalfEven(h)));
  auto ours = PdfWords(dir / "ours.pdf");
  auto browser = PdfWords(dir / "browser.pdf");
  ASSERT_EQ(ours.size(), 1u);
  ASSERT_GE(browser.size(), 1u);
  for (Word& word : browser[0]) word.yMin -= 1.5, word.yMax -= 1.5;
  ExpectSameWords(ours[0], browser[0], 3, "XHTML workload page");
}

// Corpus metafiles converted as the converter does, to our PDF and to HTML, and text of three
// code pages, each page file declaring its own charset. One browser run prints them all: the
// pages are framed one under the other on a single sheet.
TEST(HtmlBrowser, CorpusPagesAndCodePages) {
  REQUIRE_READER("chromium");
  REQUIRE_READER("pdftotext");
  const std::string convert = VISTRANE_BINARY_DIR "/vistrane-convert";
  const std::string corpus = VISTRANE_SHARED_DIR "/corpus/emf/";
  if (!std::filesystem::exists(convert)) GTEST_SKIP() << "vistrane-convert not built";
  if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  OutputDir dir;
  struct Framed {
    std::string name;
    double top = 0, width = 0, height = 0;  // pixels on the sheet
  };
  std::vector<Framed> frames;
  double sheetW = 0, sheetH = 0;
  auto frame = [&](const std::string& name, double w, double h) {
    frames.push_back({name, sheetH, w, h});
    sheetW = std::max(sheetW, w);
    sheetH += std::ceil(h) + 20;
  };

  const char* const files[] = {"libemf2svg-test-000.emf", "libemf2svg-test-068.emf", "libemf2svg-test-126.emf"};
  for (const char* name : files) {
    const std::string stem = std::string(name).substr(0, std::string(name).size() - 4);
    ShellRun a = Shell(convert + " " + corpus + name + " " + (dir / (stem + ".htm")));
    ShellRun b = Shell(convert + " " + corpus + name + " " + (dir / (stem + ".pdf")));
    ASSERT_EQ(a.status, 0) << a.out;
    ASSERT_EQ(b.status, 0) << b.out;
    ShellRun info = Shell("pdfinfo " + (dir / (stem + ".pdf")) + " | grep 'Page size'");
    double wpt = 0, hpt = 0;
    ASSERT_EQ(std::sscanf(info.out.c_str(), "Page size: %lf x %lf", &wpt, &hpt), 2) << info.out;
    frame(stem, wpt / 0.75, hpt / 0.75 + 2);
  }

  struct CodePageCase {
    int cp;
    const char* utf8;
  } codePages[] = {
      {1251, "Съешь же ещё этих мягких французских булок"},
      {1250, "Příliš žluťoučký kůň úpěl ďábelské ódy"},
      {1253, "Ξεσκεπάζω την ψυχοφθόρα βδελυγμία"},
  };
  const int saved = SystemCodePage();
  for (const CodePageCase& c : codePages) {
    SetSystemCodePage(c.cp);
    TpqHTMLEngine e;
    const std::string stem = "cp" + std::to_string(c.cp);
    Prepare(e, dir / stem, 700, 60);
    e.HTMLPreferences().SetPageEndLines(false);
    e.BeginDoc();
    e.SetFont(Font("Arial", 12));
    e.SetBrush(Clear());
    e.TextOut(10, 10, Utf8ToAnsi(c.utf8));
    e.EndDoc();
    frame(stem, 700, 60);
  }
  SetSystemCodePage(saved);

  std::string sheet = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>@page { size: " + Px(sheetW) + "px " +
                      Px(sheetH) +
                      "px; margin: 0 } body { margin: 0 } iframe { position: absolute; left: 0; "
                      "border: 0 }</style></head><body>\n";
  for (const Framed& f : frames)
    sheet += "<iframe scrolling=\"no\" src=\"" + f.name + ".htm\" style=\"top: " + Px(f.top) +
             "px; width: " + Px(f.width) + "px; height: " + Px(f.height) + "px\"></iframe>\n";
  sheet += "</body></html>\n";
  std::ofstream(dir / "sheet.htm") << sheet;
  const std::string profile =
      std::filesystem::temp_directory_path() / ("vistrane_chromium_" + std::to_string(::getpid()));
  Shell("timeout 120 chromium --headless=new --no-sandbox --disable-gpu --no-first-run --user-data-dir=" + profile +
        " --no-pdf-header-footer --print-to-pdf=" + (dir / "sheet.pdf") + " file://" + (dir / "sheet.htm"));
  ASSERT_TRUE(std::filesystem::exists(dir / "sheet.pdf"));
  auto sheetWords = PdfWords(dir / "sheet.pdf");
  ASSERT_FALSE(sheetWords.empty());

  for (size_t k = 0; k < std::size(files); ++k) {
    const Framed& f = frames[k];
    auto ours = PdfWords(dir / (f.name + ".pdf"));
    ASSERT_FALSE(ours.empty());
    ASSERT_FALSE(ours[0].empty()) << f.name << " has no words";
    // The browser's words inside this frame, moved to the frame's corner; single-file pages
    // start 2 pixels (1.5 points) down.
    std::vector<Word> browser;
    for (Word w : sheetWords[0]) {
      if (w.yMin < f.top * 0.75 || w.yMin >= (f.top + f.height) * 0.75) continue;
      w.yMin -= f.top * 0.75 + 1.5, w.yMax -= f.top * 0.75 + 1.5;
      browser.push_back(w);
    }
    ExpectSameWords(ours[0], browser, 3, f.name);
  }
  const std::string text = Shell("pdftotext -layout " + (dir / "sheet.pdf") + " -").out;
  for (const CodePageCase& c : codePages) EXPECT_NE(text.find(c.utf8), std::string::npos) << c.cp << "\n" << text;
}
