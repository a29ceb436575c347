// Per-page output's navigator, the contents page with its anchors, the XHTML variant, and a
// walk over every link of a per-page document with contents.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>

#include "platform/CodePage.h"
#include "support/HtmlOutput.h"
#include "support/Readers.h"

using namespace quill;
using namespace htmltest;
using testsupport::Shell;
using testsupport::ShellRun;

namespace {

// n pages of per-page output, each with one line of text; with toc, a contents entry on
// every page (the second one a child of the first) and a link entry.
template <typename Engine>
void PerPage(Engine& e, const OutputDir& dir, int n, bool toc, const std::function<void(Engine&)>& setup = {}) {
  // Prepare gives the output the base name "rep"; per-page files then come out as rep1.htm,
  // rep2.htm and so on, and a single file as rep.htm.
  Prepare(e, dir / "rep");
  // Per-page output is set before the setup callback runs, so a callback can switch back to a
  // single file, as EveryLinkResolves does.
  e.HTMLPreferences().SetSingleFile(false);
  if (setup) setup(e);
  e.BeginDoc();
  for (int p = 1; p <= n; ++p) {
    if (p > 1) e.NewPage();
    e.TextOut(20, 20, "Page " + std::to_string(p));
    // Entries are numbered in the order they are added, 0 for page 1 and 1 for page 2, so page 2's
    // parent index 0 nests it under page 1's entry. Its anchor is named pqTOC1 and sits 40 pixels
    // from the page top.
    if (toc) e.AddTOCItem("Chapter " + std::to_string(p), p == 2 ? 0 : -1, p, 40);
  }
  // The link entry comes after all pages. Its "&" has to come out escaped on the contents page.
  if (toc) e.AddTOCLink("Home & away", -1, "http://example.org/");
  e.EndDoc();
}

// The floating navigator is cut from its pqNavigator span up to the first "</span>". Without the
// span, the last absolutely placed div is taken up to its "</div>". A page with neither gives "".
std::string NavigatorOf(const std::string& page) {
  const size_t s = page.find("<span id=\"pqNavigator\">");
  if (s != std::string::npos) return page.substr(s, page.find("</span>", s) - s);
  const size_t d = page.rfind("<div style=\"position: absolute; top: ");
  return d == std::string::npos ? "" : page.substr(d, page.find("</div>", d) - d);
}

}  // namespace

TEST(HtmlNavigator, LinksOfFirstMiddleAndLastPage) {
  OutputDir dir;
  TpqHTMLEngine e;
  PerPage(e, dir, 3, false);
  // Links that cannot be followed have no href: First and Previous on page 1, Next and Last on
  // page 3. Page 2 has all four hrefs.
  struct Case {
    const char* file;
    std::vector<std::string> hrefs;
  } cases[] = {
      {"rep1.htm", {"rep2.htm", "rep3.htm"}},
      {"rep2.htm", {"rep1.htm", "rep1.htm", "rep3.htm", "rep3.htm"}},
      {"rep3.htm", {"rep1.htm", "rep2.htm"}},
  };
  for (const Case& c : cases) {
    const std::string nav = NavigatorOf(Read(dir / c.file));
    EXPECT_EQ(AttrValues(nav, "href"), c.hrefs) << c.file;
    // Every navigator has all four TITLE attributes, even where a link has no href.
    EXPECT_EQ(AttrValues(nav, "TITLE"), (std::vector<std::string>{"First", "Previous", "Next", "Last"})) << c.file;
  }
  const std::string first = Read(dir / "rep1.htm");
  // On page 1, the First and Previous links are Wingdings characters with a TITLE and a CLASS but
  // no href. The Next link is the first one that points to another file.
  EXPECT_NE(first.find("<span id=\"pqNavigator\"><div style=\"position: absolute; font: 20pt Wingdings; color: "
                       "#0000FF\"><a TITLE=\"First\" CLASS=\"A1\" style= \"text-decoration: none\">\xD9</a>&nbsp;"
                       "<a TITLE=\"Previous\" CLASS=\"A1\" style= \"text-decoration: none\">\xD7</a>&nbsp;"
                       "<a href=\"rep2.htm\" TITLE=\"Next\""),
            std::string::npos)
      << first;
  // This style rule for the navigator's links uses the default 18pt Arial link font.
  EXPECT_NE(first.find("\r\nSN:link {font:18pt Arial; text-decoration:none; color:#0000FF; background-color:#FFFFFF}"),
            std::string::npos);
  // The floating navigator needs the page script.
  EXPECT_NE(first.find("<body bgcolor = \"#FFFFFF\" onLoad=\"doAll()\">"), std::string::npos);
  // The script keeps the navigator at the bottom of the visible window as the page scrolls.
  EXPECT_NE(first.find("function floatNavigator() {\r\n\tif(document.all) {\r\n\t\tdocument.all.pqNavigator.style."
                       "pixelTop = document.body.scrollTop + document.body.clientHeight - "),
            std::string::npos);
  EXPECT_NE(first.find("\r\nfunction doAll(){\r\ninitNavigator();\r\n}\r\n-->"), std::string::npos);
}

// Where the navigator appears, by the settings of output and navigator.
TEST(HtmlNavigator, WrittenOnlyForSeveralPerPageFiles) {
  // Only the first case writes a navigator: more than one page file, navigator enabled, and output
  // not processed after each page.
  struct Case {
    const char* name;
    int pages;
    bool singleFile, enabled, afterEachPage;
    bool navigator;
  } cases[] = {
      {"three per-page files", 3, false, true, false, true},
      {"one per-page file", 1, false, true, false, false},
      {"single file", 3, true, true, false, false},
      {"navigator disabled", 3, false, false, false, false},
      {"output after each page", 3, false, true, true, false},
  };
  for (const Case& c : cases) {
    OutputDir dir;
    TpqHTMLEngine e;
    Prepare(e, dir / "rep");
    e.HTMLPreferences().SetSingleFile(c.singleFile);
    e.HTMLPreferences().SetProcessAfterEachPage(c.afterEachPage);
    e.Navigator().Enabled = c.enabled;
    e.BeginDoc();
    // BeginDoc opens the first page, so pages - 1 calls to NewPage give the case's page count.
    for (int p = 1; p < c.pages; ++p) e.NewPage();
    e.EndDoc();
    const std::string page = Read(dir / (c.singleFile ? "rep.htm" : "rep1.htm"));
    EXPECT_EQ(page.find("pqNavigator") != std::string::npos, c.navigator) << c.name;
    // When there is no navigator, its script must be left out too.
    if (!c.navigator) {
      EXPECT_EQ(page.find("floatNavigator"), std::string::npos) << c.name;
    }
  }
}

TEST(HtmlNavigator, FixedToPagePlacementAndOrientation) {
  struct Case {
    TpqHTMLNavigatorPosition position;
    TpqHTMLNavigatorOrientation orientation;
    std::string start;
  } cases[] = {
      {npTopLeft, noHorizontal, "<div style=\"position: absolute; top: 0px; left: 0px; font: 20pt"},
      {npBottomRight, noVertical, "<div style=\"position: absolute; top: {BV}px; left: {RV}px; width: 1px; font: 20pt"},
      {npCenter, noHorizontal, "<div style=\"position: absolute; top: {CH}px; left: {CW}px; font: 20pt"},
  };
  for (const Case& c : cases) {
    OutputDir dir;
    TpqHTMLEngine e;
    PerPage<TpqHTMLEngine>(e, dir, 2, false, [&](TpqHTMLEngine& en) {
      en.Navigator().NavigatorType = ntFixedToPage;
      en.Navigator().NavigatorPosition = c.position;
      en.Navigator().NavigatorOrientation = c.orientation;
    });
    // s is the extent of one link character plus a space in the navigator's link font. The
    // expected position is derived from s.
    const TSize s = e.TextSize(std::string("\xD9") + " ", e.Navigator().LinkFont);
    std::string start = c.start;
    // put replaces only the first occurrence of a key and ignores keys the case lacks, so each
    // case fills in only its own placeholders.
    auto put = [&](const std::string& key, double v) {
      const size_t at = start.find(key);
      if (at != std::string::npos) start.replace(at, key.size(), Px(v));
    };
    // Against a 794 x 1123 pixel page, four vertically stacked links take 4.5 heights. For
    // example, cy = 20 gives top 1123 - 90 = 1033.
    put("{BV}", 1123 - 4.5 * s.cy);
    put("{RV}", 794 - s.cx);
    put("{CH}", (1123 - s.cy) / 2);
    // Four links side by side take 4.5 widths. For example, cx = 30 gives left (794 - 135) / 2 =
    // 329.5.
    put("{CW}", (794 - 4.5 * s.cx) / 2);
    // With two pages, rep2.htm is the last page, so only First and Previous have hrefs.
    const std::string page = Read(dir / "rep2.htm");
    const std::string nav = NavigatorOf(page);
    EXPECT_EQ(nav.substr(0, start.size()), start) << nav;
    const std::string sep = c.orientation == noVertical ? "</a><br/><a" : "</a>&nbsp;<a";
    // Four links make three separators: "<br/>" between them for vertical, "&nbsp;" for
    // horizontal.
    EXPECT_EQ(Count(nav, sep), 3u) << nav;
    EXPECT_EQ(page.find("onLoad"), std::string::npos) << "a navigator fixed to the page needs no script";
  }
}

TEST(HtmlNavigator, PictureLinks) {
  OutputDir dir;
  { std::ofstream(dir / "first.bmp", std::ios::binary); }
  TBitmap icon = Picture(16, 12);
  icon.SaveToFile(dir / "first.bmp");
  TpqHTMLEngine e;
  PerPage<TpqHTMLEngine>(e, dir, 2, false, [&](TpqHTMLEngine& en) {
    en.Navigator().UseTextLinks = false;
    // The First picture must exist on disk. The Next picture is only a name and is written into
    // src exactly as given.
    en.Navigator().LinkImageFirst = dir / "first.bmp";
    en.Navigator().LinkImageNext = "next.gif";
  });
  const std::string page = Read(dir / "rep1.htm");
  // Even as a picture, page 1's First link has no href. The picture's alt text repeats the link
  // title.
  EXPECT_NE(page.find("<a TITLE=\"First\"><img src=\"" + (dir / "first.bmp") + "\" alt=\"First\"></a>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<a href=\"rep2.htm\" TITLE=\"Next\"><img src=\"next.gif\" alt=\"Next\"></a>"),
            std::string::npos);
  // With picture links, the link style rule switches to Wingdings.
  EXPECT_NE(page.find("SN:link {font:18pt Wingdings;"), std::string::npos);
  // Extent of the floating navigator: 4.5 x 1.5 x the first picture's width.
  EXPECT_NE(page.find("document.body.clientWidth - 108;"), std::string::npos) << page;

  // A First picture that does not exist makes BeginDoc throw before any file is written, so the
  // directory stays empty.
  TpqHTMLEngine bad;
  OutputDir dir2;
  Prepare(bad, dir2 / "rep");
  bad.HTMLPreferences().SetSingleFile(false);
  bad.Navigator().UseTextLinks = false;
  bad.Navigator().LinkImageFirst = dir2 / "absent.bmp";
  EXPECT_THROW(bad.BeginDoc(), Exception);
  EXPECT_EQ(dir2.Files(), std::set<std::string>{});
}

TEST(HtmlContents, AnchorsAndContentsPage) {
  OutputDir dir;
  TpqHTMLEngine e;
  // The title's angle brackets must come out escaped, both in <title> and in the <h2> heading.
  e.TOCPageSettings().Title = "Index <1>";
  e.TOCPageSettings().TitleAlignment = haLeft;
  PerPage(e, dir, 3, true);
  // Entry 1 belongs to page 2, so its anchor is written into rep2.htm at the entry's top of 40
  // pixels.
  EXPECT_NE(Read(dir / "rep2.htm").find("<a style=\"position: absolute; top: 40px;\" name=\"pqTOC1\">&nbsp;</a>\r\n"),
            std::string::npos);
  const std::string toc = Read(dir / "rep_TOC.htm");
  const std::string item = "\" style=\"font: 8pt Arial, sans-serif; color: #000000\">";
  // Chapter 2, the child of Chapter 1, gets its own <ul> right after its parent's <li>. The link
  // entry's href is its URL unchanged, while its text has "&" escaped.
  const std::string expected =
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 transitional//EN\">\r\n<html> <head>\r\n"
      "<title>Index &lt;1&gt;</title>\r\n"
      "<meta HTTP-EQUIV=\"Content-Style-Type\" CONTENT=\"text/css\" CHARSET=\"windows-1252\"></meta>\r\n"
      "<meta NAME=\"Producer\" CONTENT=\"Tarvelle Quillstone v1.01\"></meta>\r\n</head>\r\n"
      "<body bgcolor = \"#FFFFFF\">\r\n"
      "<h2 align=\"left\" style=\"font: 8pt Arial, sans-serif; color: #000000\">Index &lt;1&gt;</h2>\r\n"
      "<ul style=\"list-style-type: none\"><li><a href=\"rep1.htm#pqTOC0" +
      item +
      "Chapter 1</a></li>\r\n"
      "<ul style=\"list-style-type: none\"><li><a href=\"rep2.htm#pqTOC1" +
      item +
      "Chapter 2</a></li>\r\n</ul>\r\n"
      "<li><a href=\"rep3.htm#pqTOC2" +
      item +
      "Chapter 3</a></li>\r\n"
      "<li><a href=\"http://example.org/" +
      item +
      "Home &amp; away</a></li>\r\n"
      "</ul>\r\n</body>\r\n</html>";
  EXPECT_EQ(toc, expected);
  // The contents page is the only extra file that the per-page output reports.
  EXPECT_EQ(e.ExtraFiles(), (TStrings{dir / "rep_TOC.htm"}));
  // With contents, the navigator starts with a link to them.
  const std::string nav = NavigatorOf(Read(dir / "rep1.htm"));
  // The link to the contents page comes before First.
  EXPECT_EQ(AttrValues(nav, "href").front(), "rep_TOC.htm");
  EXPECT_NE(nav.find("TITLE=\"Table Of Contents\" CLASS=\"A1\" style= \"text-decoration: none\">]</a>&nbsp;"),
            std::string::npos);
}

TEST(HtmlContents, SingleFileAnchorIsOffsetByItsPage) {
  OutputDir dir;
  TpqHTMLEngine e;
  Prepare(e, dir / "rep", 700, 1000);
  e.BeginDoc();
  e.NewPage();
  // AddTOCItem returns the new entry's index. Page 3 does not exist in this two-page document, so
  // that entry gets -1 and is not counted, and "Two" keeps index 0.
  EXPECT_EQ(e.AddTOCItem("Two", -1, 2, 50), 0);
  EXPECT_EQ(e.AddTOCItem("Nowhere", -1, 3, 50), -1);
  e.EndDoc();
  const std::string page = Read(dir / "rep.htm");
  // In a single file, pages are stacked: 2 pixels above the first page, plus page 1's 1000 pixels,
  // plus 50 on page 2, gives 1052.
  EXPECT_NE(page.find("<a style=\"position: absolute; top: 1052px;\" name=\"pqTOC0\">&nbsp;</a>"), std::string::npos);
  EXPECT_NE(Read(dir / "rep_TOC.htm").find("<a href=\"rep.htm#pqTOC0\""), std::string::npos);
}

// Every link of the pages and the contents page leads to a file that exists, and every
// fragment to an anchor in it.
TEST(HtmlContents, EveryLinkResolves) {
  for (bool singleFile : {false, true}) {
    OutputDir dir;
    TpqHTMLEngine e;
    PerPage<TpqHTMLEngine>(e, dir, 4, true, [&](TpqHTMLEngine& en) { en.HTMLPreferences().SetSingleFile(singleFile); });
    std::map<std::string, std::string> files;
    for (const std::string& f : dir.Files()) files[f] = Read(dir / f);
    size_t checked = 0;
    for (const auto& [name, text] : files) {
      if (!name.ends_with(".htm")) continue;
      for (const std::string& href : AttrValues(text, "href")) {
        // External links are not checked.
        if (href.starts_with("http:")) continue;
        // Everything before "#" is taken as the file name; an href without "#" is taken whole.
        const std::string file = href.substr(0, href.find('#'));
        // ASSERT ends the test at the first missing file, since files[file] below would otherwise
        // add an empty entry.
        ASSERT_TRUE(files.count(file)) << name << " links to missing " << href;
        if (href.find('#') != std::string::npos) {
          const std::string anchor = href.substr(href.find('#') + 1);
          const auto names = AttrValues(files[file], "name");
          EXPECT_NE(std::find(names.begin(), names.end(), anchor), names.end()) << name << ": " << href;
        }
        ++checked;
      }
    }
    // A single file has four contents links into rep.htm. Per-page output adds navigator hrefs:
    // page 1 has 3 (contents, Next, Last), pages 2 and 3 have 5 each, and page 4 has 3, so 4 x 4 =
    // 16.
    EXPECT_GE(checked, singleFile ? 4u : 4u + 4 * 4) << "single file: " << singleFile;
  }
}

// XHTML: an XML declaration on every page file, UTF-8 text, XML-safe markup; the contents
// page stays HTML in the code page.
TEST(Xhtml, DeclarationUtf8AndXmlMarkup) {
  // The code page is set before any output and restored only after EndDoc, since texts are
  // converted while being written. The checks use EXPECT, so the restore is always reached.
  const int saved = SystemCodePage();
  SetSystemCodePage(1251);
  OutputDir dir;
  TpqXHTMLEngine e;
  EXPECT_EQ(e.FileDescription(), "Extended HyperText Markup Language");
  EXPECT_EQ(e.FileExtension(), "htm");
  Prepare(e, dir / "rep");
  e.HTMLPreferences().SetSingleFile(false);
  e.BeginDoc();
  e.TextOut(10, 10, "\xCF\xF0\xE8\xE2\xE5\xF2 <\xEC\xE8\xF0>");  // "Привет <мир>" in 1251
  e.AddTOCItem("\xC3\xEB\xE0\xE2\xE0", -1, 1, 0);                // "Глава"
  e.NewPage();
  e.EndDoc();
  SetSystemCodePage(saved);
  for (const char* f : {"rep1.htm", "rep2.htm"}) {
    const std::string page = Read(dir / f);
    EXPECT_TRUE(
        page.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!DOCTYPE html PUBLIC "
                         "\"-//W3C//DTD XHTML 1.0 Transitional//EN\""))
        << f;
    EXPECT_NE(page.find("content=\"text/html; charset=UTF-8\""), std::string::npos) << f;
    // XHTML has no &nbsp; entity, so non-breaking spaces must be written as character references.
    EXPECT_EQ(page.find("&nbsp;"), std::string::npos) << f;
  }
  // The code-page text comes out as UTF-8, with its space as &#160; and "<" as &lt;.
  EXPECT_NE(Read(dir / "rep1.htm").find("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82&#160;&lt;"),
            std::string::npos);
  EXPECT_NE(Read(dir / "rep1.htm").find("name=\"pqTOC0\" id=\"pqTOC0\">&#160;</a>"), std::string::npos);
  const std::string toc = Read(dir / "rep_TOC.htm");
  // The contents page stays HTML 4.0, declares the code page that was in force at output, and
  // keeps the entry's bytes unconverted.
  EXPECT_TRUE(toc.starts_with("<!DOCTYPE HTML PUBLIC")) << toc;
  EXPECT_NE(toc.find("CHARSET=\"windows-1251\""), std::string::npos);
  EXPECT_NE(toc.find(">\xC3\xEB\xE0\xE2\xE0</a>"), std::string::npos);
}

// Under code page 1252, contents entries and link texts given in UTF-8 keep their Cyrillic
// and Japanese characters: decimal references in the code-page files (the contents page,
// HTML pages), the characters themselves in UTF-8 XHTML pages, as xmllint reads them. A
// link text set again through its field drops the UTF-8 form it replaced.
TEST(HtmlContents, EntriesAndLinkTextsKeepCharactersTheCodePageLacks) {
  REQUIRE_READER("xmllint");
  // Under code page 1252 the Cyrillic and Japanese characters cannot be stored as single bytes, so
  // only the UTF-8 paths can keep them.
  ASSERT_EQ(SystemCodePage(), 1252);
  const std::string glava = "&#1043;&#1083;&#1072;&#1074;&#1072;", nihon = "&#26085;&#26412;";
  for (bool xhtml : {false, true}) {
    SCOPED_TRACE(xhtml ? "xhtml" : "html");
    OutputDir dir;
    std::unique_ptr<TpqExHTMLEngine> e(xhtml ? new TpqXHTMLEngine : new TpqHTMLEngine);
    Prepare(*e, dir / "rep");
    e->HTMLPreferences().SetSingleFile(false);
    e->Navigator().SetLinkTextUtf8(nlNext, "Далее");
    e->Navigator().SetLinkTextUtf8(nlLast, "最後 café");
    e->Navigator().SetLinkTextUtf8(nlFirst, "Первая");
    e->Navigator().LinkTextFirst = "<<";
    // Read through the plain field, the five Cyrillic characters the code page lacks each show as
    // "?".
    EXPECT_EQ(e->Navigator().LinkTextNext, "?????");
    // Setting LinkTextFirst directly discards the UTF-8 text that was set before it.
    EXPECT_EQ(e->Navigator().LinkTextUtf8(nlFirst), "");
    e->BeginDoc();
    e->TextOut(20, 20, "one");
    // The UTF-8 forms return entry indexes the same way AddTOCItem does, and the link entry takes
    // the next index, 1.
    EXPECT_EQ(e->AddTOCItemUtf8("Глава 1", -1, 1, 40), 0);
    e->NewPage();
    EXPECT_EQ(e->AddTOCLinkUtf8("日本 & co", -1, "http://example.org/"), 1);
    e->EndDoc();

    const std::string toc = Read(dir / "rep_TOC.htm");
    EXPECT_NE(toc.find(">" + glava + " 1</a>"), std::string::npos) << toc;
    EXPECT_NE(toc.find(">" + nihon + " &amp; co</a>"), std::string::npos) << toc;
    const std::string nav = NavigatorOf(Read(dir / "rep1.htm"));
    if (!xhtml) {
      EXPECT_NE(nav.find(">&#1044;&#1072;&#1083;&#1077;&#1077;</a>"), std::string::npos) << nav;
      // Characters the code page has, such as é, stay as their code-page byte; only the missing
      // ones become references.
      EXPECT_NE(nav.find(">&#26368;&#24460; caf\xE9</a>"), std::string::npos) << nav;
      // A plainly set link text is escaped like any other text.
      EXPECT_NE(nav.find(">&lt;&lt;</a>"), std::string::npos) << nav;
      // The HTML pages are checked through their references only, so xmllint is run only on XHTML.
      continue;
    }
    // local-name() matches the anchors whatever namespace the XHTML elements are in. xmllint
    // prints the decoded text of the link characters.
    const ShellRun xml = Shell("xmllint --nonet --xpath \"//*[@id='pqNavigator']//*[local-name()='a']/text()\" '" +
                               (dir / "rep1.htm") + "'");
    EXPECT_EQ(xml.status, 0) << xml.out;
    EXPECT_NE(xml.out.find("Далее"), std::string::npos) << xml.out;
    EXPECT_NE(xml.out.find("最後 café"), std::string::npos) << xml.out;
  }
}
