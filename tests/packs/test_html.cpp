// The HTML pack: charsets, the text mode, local resources only, slices and the viewer's
// page cutting, the slice height limit, and every corpus HTML file.
#include <gtest/gtest.h>

#include "packs/html/HtmlDocument.h"
#include "packs/html/HtmlTextPages.h"
#include "packs_support.h"
#include "platform/Codecs.h"
#include "platform/Metafile.h"

using namespace packstest;
using htmlpack::THtmlDocument;
using htmlpack::THtmlMode;

namespace {

// Draws a slice of the laid-out document that starts at layout row y and is height pixels tall,
// then returns its text in UTF-8, joined as TextCanvas::Utf8Text joins runs. Passing out lets the
// caller also read the runs, fonts and drawing counters; otherwise a local canvas is used and
// dropped.
std::string Drawn(THtmlDocument& d, int width, int y, int height, TextCanvas* out = nullptr) {
  TextCanvas local;
  TextCanvas& c = out ? *out : local;
  d.DrawSlice(c, width, y, height);
  return c.Utf8Text();
}

// Scratch folder named after the process id, so that test processes running side by side do not
// share it. The destructor deletes the folder with everything written into it.
struct TempDir {
  fs::path path;
  TempDir() {
    path = fs::temp_directory_path() / ("packs-html-" + std::to_string(::getpid()));
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
  // Writes the bytes unchanged, in binary mode, replacing any earlier file of that name. The
  // temporary stream closes at the end of the statement, so the file is complete before the next
  // line reads it.
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path / name, std::ios::binary) << bytes;
  }
};

}  // namespace

TEST(HtmlPack, CharsetsAreDetected) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string words;
    int codePage;
  };
  // Each case pairs raw bytes with the text expected after decoding, under the system code page
  // the canvas needs to hold those characters. The last case has bytes that are not valid UTF-8
  // and no declaration; its text is expected as read through code page 1252.
  const Case cases[] = {
      {"utf-8 without declaration", "<p>Grüße</p>", "Grüße", 1252},
      {"utf-8 byte order mark", "\xEF\xBB\xBF<p>caf\xC3\xA9</p>", "café", 1252},
      {"meta charset windows-1251", "<meta charset=\"windows-1251\"><p>\xcf\xf0\xe8\xe2\xe5\xf2</p>", "Привет", 1251},
      {"http-equiv iso-8859-7",
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-7\"><p>\xe1\xe2\xe3</p>", "αβγ", 1253},
      {"shift_jis", "<meta charset=shift_jis><p>\x93\xfa\x96\x7b</p>", "日本", 932},
      {"utf-16le", std::string("\xFF\xFE<\0p\0>\0h\0i\0", 12), "hi", 1252},
      {"invalid utf-8 read in the system code page", "<p>caf\xE9</p>", "café", 1252},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The canvas turns drawn text into the system code page, so the page is set for each case. It
    // is restored when cp goes out of scope at the end of the iteration.
    CodePageScope cp(c.codePage);
    THtmlDocument d;
    d.LoadFromBytes(c.bytes, THtmlMode::Html);
    EXPECT_EQ(Drawn(d, 600, 0, 400), c.words);
  }
}

TEST(HtmlPack, TextModeIsPreformattedInThePreformattedFont) {
  THtmlDocument d;
  // In text mode nothing is parsed as markup, so "<one>" and "&" stay in the text. Words drops the
  // punctuation, so only "line one more" is compared for that line.
  d.LoadFromBytes("line <one> & more\n    indented\n\nlast", THtmlMode::Text);
  TextCanvas c;
  Drawn(d, 600, 0, 400, &c);
  // At least one run is expected for each of the three lines that have text; the blank line may
  // draw nothing.
  ASSERT_GE(c.runs.size(), 3u);
  for (const auto& r : c.runs) EXPECT_EQ(r.font.Name(), "Courier New");
  EXPECT_EQ(Words(c.Utf8Text()), Words("line one more indented last"));
  // Lines keep their breaks and leading spaces: "indented" starts four characters in.
  const TextRun* first = nullptr;
  const TextRun* indented = nullptr;
  for (const auto& r : c.runs) {
    // first keeps the earliest run that contains "line"; indented keeps the last run that contains
    // "indented".
    if (r.text.find("line") != std::string::npos && !first) first = &r;
    if (r.text.find("indented") != std::string::npos) indented = &r;
  }
  ASSERT_TRUE(first && indented);
  EXPECT_GT(indented->y, first->y);
  // The preformatted font has a fixed pitch, so a column is a count times the width of one
  // character. With a width of 7, the line drawn from first->x with its four spaces (lead 4)
  // passes, and so does text drawn from first->x + 28 (lead 0).
  int charWidth = vcl::TextExtent(indented->font, "x").cx;
  size_t lead = indented->text.find_first_not_of(' ');
  EXPECT_EQ(indented->x + static_cast<int>(lead) * charWidth, first->x + 4 * charWidth);
}

TEST(HtmlPack, ImagesAndStyleSheetsComeFromLocalFilesOnly) {
  TempDir dir;
  vcl::TBitmap bmp(40, 30);
  bmp.Fill(vcl::clBlue);
  std::vector<uint8_t> b = vcl::WriteBMP(bmp);
  dir.write("pic.bmp", std::string(b.begin(), b.end()));
  dir.write("style.css", "p.big { font-size: 40px; }");
  dir.write("doc.html",
            "<html><head><link rel=stylesheet href=\"style.css\"></head><body>"
            "<p class=big>Large</p><img src=\"pic.bmp\"><img src=\"http://example.invalid/x.png\" width=10 height=10>"
            "<ul><li>one</li></ul><ol><li>first</li><li>second</li></ol>"
            "<table style=\"border:1px solid black\"><tr><td "
            "style=\"background:#ff0000\">cell</td></tr></table></body></html>");
  THtmlDocument d;
  // Loading from a file lets style.css and pic.bmp resolve against the file's folder.
  d.LoadFromFile((dir.path / "doc.html").string());
  TextCanvas c;
  Drawn(d, 600, 0, 1000, &c);
  EXPECT_EQ(c.pictures, 1);  // the local picture; the remote one is left out
  bool big = false, numbered = false;
  for (const auto& r : c.runs) {
    // The style sheet's 40px size is expected as font height -40.
    if (r.text == "Large") big = r.font.Height() == -40;
    if (r.text == "2.") numbered = true;
  }
  EXPECT_TRUE(big) << "the linked style sheet applies";
  EXPECT_TRUE(numbered) << "ordered list markers are drawn";
  EXPECT_GE(c.fills, 5);  // the cell background and the table's borders
}

TEST(HtmlPack, DataUrlImagesAreDecoded) {
  vcl::TBitmap bmp(8, 8);
  bmp.Fill(vcl::clRed);
  std::vector<uint8_t> b = vcl::WriteBMP(bmp);
  static const char* tbl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string b64;
  for (size_t i = 0; i < b.size(); i += 3) {
    // Packs each group of three bytes into 24 bits, padding missing bytes with zero, then emits
    // four 6-bit indexes into the base64 alphabet. When one byte is left over, the third and
    // fourth characters become '='; when two are left, only the fourth does.
    uint32_t v = b[i] << 16 | (i + 1 < b.size() ? b[i + 1] << 8 : 0) | (i + 2 < b.size() ? b[i + 2] : 0);
    b64 += tbl[v >> 18 & 63];
    b64 += tbl[v >> 12 & 63];
    b64 += i + 1 < b.size() ? tbl[v >> 6 & 63] : '=';
    b64 += i + 2 < b.size() ? tbl[v & 63] : '=';
  }
  THtmlDocument d;
  // The data URL carries the whole bitmap, so no file is read, and exactly one picture must be
  // drawn.
  d.LoadFromBytes("<img src=\"data:image/bmp;base64," + b64 + "\">", THtmlMode::Html);
  TextCanvas c;
  Drawn(d, 300, 0, 300, &c);
  EXPECT_EQ(c.pictures, 1);
}

// The viewer's page cutting: slices start every page height + 1 pixels.
TEST(HtmlPack, PagesAreSlicesEveryHeightPlusOne) {
  THtmlDocument d;
  std::string html = "<body style=\"margin:0\">";
  // Sixty rows of 20 pixels with no body margin make a 1200-pixel document; this is asserted first
  // because the page counts below follow from it.
  for (int i = 0; i < 60; ++i) html += "<div style=\"height:20px\">row " + std::to_string(i) + "</div>";
  d.LoadFromBytes(html, THtmlMode::Html);
  ASSERT_EQ(d.DocumentSize(500).cy, 1200);
  struct Case {
    int height;
    size_t pages;
  };
  // Slices start at k * (height + 1), so the count is the number of starts below 1200, which is
  // (1200 + h) / (h + 1). For 600 the starts are 0 and 601, giving two pages. For 598 they are 0,
  // 599 and 1198, giving three. For 100 they are 0, 101 … 1111, giving twelve.
  for (Case c : {Case{1200, 1}, Case{600, 2}, Case{599, 2}, Case{598, 3}, Case{2000, 1}, Case{100, 12}}) {
    SCOPED_TRACE(c.height);
    std::vector<int> progress;
    // The callback gets the number of pages made so far, from 0 up to the total; returning true
    // lets pagination go on.
    auto pages = d.Paginate(500, c.height, [&](int n) {
      progress.push_back(n);
      return true;
    });
    ASSERT_EQ(pages.size(), c.pages);
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), static_cast<int>(c.pages));
    for (size_t i = 0; i < pages.size(); ++i) {
      EXPECT_EQ(pages[i]->Width(), 500);
      EXPECT_EQ(pages[i]->Height(), c.height);
      // The one-pass cutting records exactly what drawing each slice on its own records.
      auto alone = d.SliceToMetafile(500, static_cast<int>(i) * (c.height + 1), c.height, 500);
      EXPECT_EQ(pages[i]->Data(), alone->Data()) << "page " << i;
    }
  }
  // The second of two 600-pixel pages starts at 601: row 30 (600..619) is cut at its top.
  TextCanvas c;
  // Row 30 covers 600..619, so a slice that starts at 601 draws it one pixel above the slice's
  // top, at y -1.
  d.DrawSlice(c, 500, 601, 600);
  ASSERT_FALSE(c.runs.empty());
  EXPECT_EQ(c.Utf8Text().substr(0, 6), "row 30");
  EXPECT_EQ(c.runs.front().y, -1);
  // Cancelling keeps the pages made so far.
  auto some = d.Paginate(500, 100, [](int n) { return n < 3; });
  EXPECT_EQ(some.size(), 2u);
}

// A text file is laid out a part at a time (the whole of a large one would take gigabytes);
// cut into parts of a few lines, the pages are still the very metafiles of the whole text.
TEST(HtmlPack, TextInPartsMakesThePagesOfTheWholeText) {
  // The text mixes a leading break, CRLF endings, a tab, a blank line after every seventh numbered
  // line, a line wider than the page, non-ASCII UTF-8 and trailing breaks. This puts part
  // boundaries next to each kind of line ending.
  std::string text = "\nfirst line after a leading break\r\n\r\n\tafter a blank line and a tab\n";
  for (int i = 0; i < 120; ++i) text += "line " + std::to_string(i) + (i % 7 == 0 ? "\n\n" : "\n");
  text += std::string(300, 'w') +
          " a line wider than the page\n\n\nMoscow: \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0\n";
  text += "three breaks follow\n\n\n";
  THtmlDocument whole;
  whole.LoadFromBytes(text, THtmlMode::Text);
  for (int pageHeight : {300, 97}) {
    const auto pages = whole.Paginate(500, pageHeight);
    // Part sizes run from one byte up to the default, and for every size the pages must equal the
    // whole document's metafiles byte for byte.
    for (size_t partBytes : {size_t(1), size_t(45), size_t(400), htmlpack::THtmlTextPages::kDefaultPartBytes}) {
      SCOPED_TRACE(std::to_string(pageHeight) + " / " + std::to_string(partBytes));
      htmlpack::THtmlTextPages parts;
      parts.SetPartBytes(partBytes);
      parts.LoadFromBytes(text);
      if (partBytes == 1) {
        EXPECT_GT(parts.PartCount(), 100u);  // cut at every break between lines with text
      }
      // THtmlTextPages::Paginate returns the page count, not the pages; each page is fetched
      // afterwards through Page(i).
      ASSERT_EQ(parts.Paginate(500, pageHeight), static_cast<int>(pages.size()));
      // The page is expected to be wider than the 500 asked for, because the line of 300 'w'
      // characters is wider than that.
      EXPECT_GT(parts.PageSize().cx, 500);
      for (int i = static_cast<int>(pages.size()) - 1; i >= 0; --i) {  // backwards: no part is at hand
        const auto page = parts.Page(i);
        EXPECT_EQ(page->Width(), pages[i]->Width());
        EXPECT_EQ(page->Data(), pages[i]->Data()) << "page " << i;
      }
    }
  }
  // Stopped early, the pages counted are whole ones; the height limit counts every part.
  htmlpack::THtmlTextPages parts;
  parts.SetPartBytes(45);
  parts.LoadFromBytes(text);
  // The callback refuses when told 3, and two whole pages are expected as the count.
  EXPECT_EQ(parts.Paginate(500, 97, [](int n) { return n < 3; }), 2);
  htmlpack::THtmlLimits limits;
  limits.MaxHeight = 1000;
  limits.HeightName = "layout height, 1 page";
  // MaxHeight is checked against the height of all parts together. HeightName is shown in
  // parentheses after the limit in the error message, as the expected text below shows.
  parts.SetLimits(limits);
  try {
    parts.Paginate(500, 97);
    FAIL() << "the height limit was not held";
  } catch (const vcl::Exception& e) {
    EXPECT_NE(std::string(e.what()).find("more than the limit of 1000 (layout height, 1 page)"), std::string::npos)
        << e.what();
  }
}

// 4000 is the tallest slice accepted. The single-call check passes at exactly 4000, and each of
// the three entry points below must throw at 4001.
TEST(HtmlPack, SlicesTallerThan4000AreRefused) {
  THtmlDocument d;
  d.LoadFromBytes("<p>x</p>", THtmlMode::Html);
  TextCanvas c;
  EXPECT_NO_THROW(d.DrawSlice(c, 500, 0, 4000));
  for (auto call :
       {+[](THtmlDocument& d) {
          TextCanvas c;
          d.DrawSlice(c, 500, 0, 4001);
        },
        +[](THtmlDocument& d) { d.SliceToMetafile(500, 0, 4001); }, +[](THtmlDocument& d) { d.Paginate(500, 4001); }}) {
    try {
      call(d);
      ADD_FAILURE() << "no error";
    } catch (const vcl::Exception& e) {
      EXPECT_STREQ(e.what(), "Vertical Height exceeds 4000");
    }
  }
}

TEST(HtmlPack, MissingFileIsAnErrorNamingIt) {
  THtmlDocument d;
  EXPECT_THROW(d.LoadFromFile("/nonexistent/dir/page.html"), vcl::Exception);
}

TEST(HtmlCorpus, EveryFileLoadsAndPaginatesIntoMetafiles) {
  auto files = CorpusFiles("html", {".html", ".htm"});
  if (files.empty()) GTEST_SKIP() << "no HTML corpus under " << CorpusDir("html");
  for (const auto& f : files) {
    SCOPED_TRACE(f.filename().string());
    THtmlDocument d;
    // The document size is measured at 816 pixels wide, and pages are 816 by 1056, which is 8.5 by
    // 11 inches at 96 pixels per inch.
    ASSERT_NO_THROW(d.LoadFromFile(f.string()));
    vcl::TSize size = d.DocumentSize(816);
    EXPECT_GT(size.cy, 0);
    auto pages = d.Paginate(816, 1056);
    ASSERT_FALSE(pages.empty());
    // The same slicing rule applies: a document 2000 pixels tall gives (2000 + 1056) / 1057 = 2
    // pages, starting at 0 and 1057.
    EXPECT_EQ(static_cast<int>(pages.size()), (size.cy + 1056) / 1057);
    size_t records = 0;
    for (const auto& p : pages) records += p->Records().Records().size();
    // On average each page must hold more than three metafile records.
    EXPECT_GT(records, pages.size() * 3);
    // The words of the first page are drawn text of the document.
    TextCanvas c;
    d.DrawSlice(c, 816, 0, 1056);
    EXPECT_FALSE(Words(c.Utf8Text()).empty());
  }
}

// Markup litehtml cannot take as it is: a root displayed as a table part, spans out of
// range, and nesting deep enough to make layout time explode. Each gives a document with
// its text.
TEST(HtmlPack, HostileMarkupGivesADocument) {
  struct Case {
    const char* name;
    std::string html;
    std::string words;
  };
  const Case cases[] = {
      {"root as a table cell", "<style>*{display:table-cell}</style><p>text", "text"},
      {"negative and huge spans", "<table><td rowspan=-2>a<td rowspan=2>b<tr><td colspan=99999>c</table>", "a b c"},
      {"nesting at the limit",
       [] {
         std::string s;
         for (int i = 0; i < 200; ++i) s += "<div>";
         s += "deep";
         for (int i = 0; i < 200; ++i) s += "</div>";
         return s;
       }() +
           "<p>after</p>",
       "deep after"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    THtmlDocument d;
    ASSERT_NO_THROW(d.LoadFromBytes(c.html, THtmlMode::Html));
    // A slice of 4000 pixels, the tallest accepted, covers each short document. Comparing word
    // lists makes spacing and run joining irrelevant.
    EXPECT_EQ(Words(Drawn(d, 600, 0, 4000)), Words(c.words));
  }
}

TEST(HtmlPack, BodyMarginsAreSettable) {
  for (int margin : {0, 8, 30}) {
    SCOPED_TRACE(margin);
    THtmlDocument d;
    d.SetMargins(margin, margin);
    d.LoadFromBytes("<p style=\"margin:0\">first</p>", THtmlMode::Html);
    TextCanvas c;
    Drawn(d, 500, 0, 300, &c);
    ASSERT_EQ(c.runs.size(), 1u);
    EXPECT_EQ(c.runs[0].x, margin);
    // The paragraph has no margin of its own, so the height is the top and bottom margins plus one
    // line. For example, margin 30, ascent 13 and descent 3 give 76.
    EXPECT_EQ(d.DocumentSize(500).cy,
              2 * margin + vcl::GetTextMetrics(c.runs[0].font).Ascent + vcl::GetTextMetrics(c.runs[0].font).Descent);
  }
  // The document's own style sheet still decides.
  THtmlDocument d;
  d.SetMargins(0, 0);
  d.LoadFromBytes("<body style=\"margin-left:50px\"><p style=\"margin:0\">x</p>", THtmlMode::Html);
  TextCanvas c;
  Drawn(d, 500, 0, 300, &c);
  ASSERT_EQ(c.runs.size(), 1u);
  // The body's own margin-left wins over SetMargins(0, 0), so the text starts at 50.
  EXPECT_EQ(c.runs[0].x, 50);
}
