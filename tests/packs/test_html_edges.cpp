// The HTML pack at its edges: every byte sequence in every declared charset converts or is
// replaced (the 35-byte page that crashed the converter included), the limits on what a
// document may ask of the layout, and the resource root.
#include <gtest/gtest.h>

#include <unistd.h>

#include "packs/html/HtmlDocument.h"
#include "packs_support.h"
#include "platform/Codecs.h"

using namespace packstest;
using htmlpack::CharsetToUtf8;
using htmlpack::IsValidUtf8;
using htmlpack::THtmlDocument;
using htmlpack::THtmlLimits;
using htmlpack::THtmlMode;

namespace {

// Draws the slice into a local canvas, or into out when it is given, and returns the drawn text in
// UTF-8 as Utf8Text joins it.
std::string Drawn(THtmlDocument& d, int width, int y, int height, TextCanvas* out = nullptr) {
  TextCanvas local;
  TextCanvas& c = out ? *out : local;
  d.DrawSlice(c, width, y, height);
  return c.Utf8Text();
}

struct TempDir {
  fs::path path;
  explicit TempDir(const std::string& name) {
    // The name and the process id keep folders apart between tests and between processes.
    // Leftovers from an earlier run with the same id are removed before the folder is created.
    path = fs::temp_directory_path() / ("packs-html-edges-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
  void write(const std::string& name, const std::string& bytes) const {
    // Creates subfolders first, so names such as "site/pic.bmp" can be written directly.
    fs::create_directories((path / name).parent_path());
    std::ofstream(path / name, std::ios::binary) << bytes;
  }
};

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The message of the vcl::Exception that loading (and laying out at 600) raises; "" if none.
std::string LoadError(const std::string& html, const THtmlLimits& limits = {}, int height = 0) {
  THtmlDocument d;
  // Limits are set before loading because they are checked while loading. DocumentSize(600) then
  // lays out the document, so the width and height limits are reached too; any vcl::Exception's
  // message is returned.
  d.SetLimits(limits);
  try {
    d.LoadFromBytes(html, THtmlMode::Html);
    d.DocumentSize(600);
    (void)height;
  } catch (const vcl::Exception& e) {
    return e.Message();
  }
  return "";
}

}  // namespace

// The page of the report: a declared latin-1 page with byte 0x81 (no character in
// windows-1252, which latin-1 is read as) crashed the converter.
TEST(HtmlCharsets, UndefinedByteOfTheDeclaredCharsetIsReplaced) {
  const std::string page = "<meta charset=\"iso-8859-1\"><p>\x81</p>";
  // The literal must stay exactly 35 bytes; the assert keeps it from being changed by accident.
  ASSERT_EQ(page.size(), 35u);
  THtmlDocument d;
  ASSERT_NO_THROW(d.LoadFromBytes(page, THtmlMode::Html));
  EXPECT_EQ(Drawn(d, 600, 0, 400), "\uFFFD");  // drawn as itself
  std::string utf8;
  ASSERT_TRUE(
      CharsetToUtf8("a\x81"
                    "b\x8D",
                    "iso-8859-1", utf8));
  // Each byte without a character becomes U+FFFD, whose UTF-8 bytes are EF BF BD.
  EXPECT_EQ(utf8,
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}

TEST(HtmlCharsets, ReportedPagesLoad) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string utf8Words;
    int codePage;
  };
  const Case cases[] = {
      {"windows-1251 high bytes (0x98 is no character)",
       "<meta charset=\"windows-1251\"><p>\xcf\xf0\xe8\x98\xe2\xe5\xf2</p>", "При\uFFFDвет", 1251},
      {"shift_jis cut inside a character", "<meta charset=shift_jis><p>\x93\xfa\x96", "日\uFFFD", 932},
      {"utf-16le of odd length", std::string("\xFF\xFE<\0p\0>\0h\0i\0!", 13), "hi\uFFFD", 1252},
      {"utf-16le with a lone surrogate", std::string("\xFF\xFE<\0p\0>\0h\0\x00\xD8i\0", 14), "h\uFFFDi", 1252},
      {"utf-16be with a lone low surrogate", std::string("\xFE\xFF\0<\0p\0>\0h\xDC\x00\0i", 14), "h\uFFFDi", 1252},
      {"a meta declaring utf-16 is read as utf-8", "<meta charset=utf-16><p>caf\xC3\xA9</p>", "café", 1252},
      {"ill-formed utf-8: overlong, surrogate, past U+10FFFF",
       "<meta charset=utf-8><p>a\xC0\xAF"
       "b\xED\xA0\x80"
       "c\xF4\x90\x80\x80"
       "d</p>",
       "a\xEF\xBF\xBD\xEF\xBF\xBD"
       "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
       "c\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
       "\xEF\xBF\xBD"
       "d",
       65001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CodePageScope cp(c.codePage);
    THtmlDocument d;
    ASSERT_NO_THROW(d.LoadFromBytes(c.bytes, THtmlMode::Html));
    TextCanvas canvas;
    Drawn(d, 600, 0, 400, &canvas);
    // The whole text is compared rather than words, because the place of each U+FFFD matters.
    EXPECT_EQ(canvas.Utf8Text(), c.utf8Words);
  }
}

// Every single byte, every pair of bytes after a lead byte and every cut of a text in every
// charset a page may declare: the result is well-formed UTF-8, and conversion ends.
TEST(HtmlCharsets, EveryByteSequenceInEveryCharsetConverts) {
  const char* const charsets[] = {
      "utf-8",        "iso-8859-1",   "us-ascii",     "iso-8859-2",   "iso-8859-5",   "iso-8859-7",   "iso-8859-8",
      "iso-8859-9",   "iso-8859-11",  "iso-8859-15",  "windows-874",  "windows-1250", "windows-1251", "windows-1252",
      "windows-1253", "windows-1254", "windows-1255", "windows-1256", "windows-1257", "windows-1258", "koi8-r",
      "koi8-u",       "ibm866",       "macintosh",    "shift_jis",    "euc-jp",       "iso-2022-jp",  "gbk",
      "gb2312",       "gb18030",      "big5",         "euc-kr",       "utf-16le",     "utf-16be",     "utf-16",
      "utf-32",       "utf-7",        "x-unknown",
  };
  std::vector<std::string> inputs;
  // The inputs are every byte alone inside a paragraph; 43 lead bytes (0x80, 0x83 … 0xFE) each
  // followed by 11 trail bytes, giving 473 pairs; and every prefix of text, from empty to whole.
  for (int b = 0; b < 256; ++b) inputs.push_back("<p>" + std::string(1, char(b)) + "</p>");
  for (int lead = 0x80; lead < 0x100; lead += 3)
    for (int trail : {0x00, 0x21, 0x40, 0x5C, 0x7F, 0x80, 0xA1, 0xBF, 0xC0, 0xFE, 0xFF})
      inputs.push_back(std::string(1, char(lead)) + char(trail));
  const std::string text = "\x1B$B\x30\x21\x1B(B\xE6\x97\xA5\x82\xA0\xA4\xA2\xFF\xFE\x00\xD8\x41\x00\x2B\x41\x2D";
  for (size_t cut = 0; cut <= text.size(); ++cut) inputs.push_back(text.substr(0, cut));
  for (const char* cs : charsets) {
    SCOPED_TRACE(cs);
    for (const std::string& in : inputs) {
      std::string utf8;
      // A charset the converter cannot open returns false and is skipped; every conversion that
      // succeeds must produce well-formed UTF-8.
      if (!CharsetToUtf8(in, cs, utf8)) continue;  // a charset iconv does not know
      ASSERT_TRUE(IsValidUtf8(utf8)) << testing::PrintToString(in);
    }
  }
}

TEST(HtmlCharsets, DeclaredCharsetPagesNeverFailToLoad) {
  for (const char* cs : {"iso-8859-1", "windows-1251", "shift_jis", "euc-kr", "big5", "utf-16le", "utf-7"}) {
    SCOPED_TRACE(cs);
    // High bytes are taken in steps of 7: 0x80, 0x87 … 0xFD.
    for (int b = 0x80; b < 0x100; b += 7) {
      const std::string page = std::string("<meta charset=\"") + cs + "\"><p>" + char(b) + "</p>";
      THtmlDocument d;
      ASSERT_NO_THROW(d.LoadFromBytes(page, THtmlMode::Html));
      // Both loading and drawing the page must not throw, whatever the byte.
      ASSERT_NO_THROW(Drawn(d, 600, 0, 400));
    }
  }
}

// ---- Limits ---------------------------------------------------------------------------------

TEST(HtmlLimits, PastALimitTheDocumentIsRefusedNamingIt) {
  struct Case {
    const char* name;
    std::string html;
    std::string error;
  };
  // One hundred "div " parts plus the "p" make 101 selector parts, one more than the case's
  // expected count would allow under 100.
  const std::string deepSelector = "<style>" + Repeat("div ", 100) + "p { color: red }</style><p>x</p>";
  const Case cases[] = {
      {"1000 nested tables", Repeat("<table><tr><td>", 1000) + "x",
       "tables nest 1000 deep, more than the limit of 12 (table nesting)"},
      {"13 nested tables", Repeat("<table><tr><td>", 13) + "x" + Repeat("</td></tr></table>", 13),
       "tables nest 13 deep, more than the limit of 12 (table nesting)"},
      {"tables made by a style sheet", "<style>*{display:table-cell}</style>" + Repeat("<div>", 20) + "x",
       "more than the limit of 12 (table nesting)"},
      {"nesting depth", Repeat("<div>", 201) + "x",
       "elements nest 201 deep, more than the limit of 200 (nesting depth)"},
      {"inline nesting", Repeat("<b><i>", 5000) + "bold",
       "elements nest 10000 deep, more than the limit of 200 (nesting depth)"},
      {"deep selector", deepSelector,
       "a style sheet selector has 101 parts, more than the limit of 32 (selector parts)"},
      {"img width=1000000000", "<img width=1000000000 height=20>",
       "the laid-out document is 1000000008 pixels wide, more than the limit of 19200 (layout width)"},
      {"huge negative margin and a wide box", "<div style=\"margin-left:-1000000000px; width:2000000000px\">x</div>",
       "pixels wide, more than the limit of 19200 (layout width)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // LoadError returns "" when nothing is refused. Each case expects its text somewhere in the
    // message, and the full message is printed on failure.
    const std::string error = LoadError(c.html);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  // Within the limits: the same kinds of document load.
  for (const std::string& html :
       {Repeat("<table><tr><td>", 12) + "x" + Repeat("</td></tr></table>", 12),
        "<style>" + Repeat("div ", 31) + "p { color: red }</style><p>x</p>", std::string("<img width=1e9 height=20>"),
        "<style>td{display:table-cell} .r{display:table-row}</style>" + Repeat("<div>", 30) + "<div class=r>x</div>",
        std::string("<div style=\"margin-top:-1000000000px\">x</div><p>y</p>")})
    EXPECT_EQ(LoadError(html), "") << html.substr(0, 80);
}

TEST(HtmlLimits, LayoutHeightIsALimitWhenSet) {
  const std::string tall = "<div style=\"height:1000000000px\">x</div>";
  EXPECT_EQ(LoadError(tall), "");  // no height limit by default
  THtmlLimits limits;
  limits.MaxHeight = 1000000;
  limits.HeightName = "layout height, 10 pages";
  // A MaxHeight of 1000000 refuses the 1000000000-pixel div. The message gives the measured
  // height, the limit and HeightName in parentheses.
  EXPECT_EQ(
      LoadError(tall, limits),
      "the laid-out document is 1000000016 pixels tall, more than the limit of 1000000 (layout height, 10 pages)");
  // Paginate checks the size before it makes any page.
  THtmlDocument d;
  d.SetLimits(limits);
  d.LoadFromBytes(tall, THtmlMode::Html);
  EXPECT_THROW(d.Paginate(816, 1056), vcl::Exception);
}

TEST(HtmlLimits, LimitsCanBeRaisedOrTurnedOff) {
  THtmlLimits limits;
  // Raising the table limit to 14 admits 13 nested tables, and a MaxSelectorParts of 0 turns the
  // selector limit off.
  limits.MaxTableNesting = 14;
  limits.MaxSelectorParts = 0;
  EXPECT_EQ(LoadError(Repeat("<table><tr><td>", 13) + "x" + Repeat("</td></tr></table>", 13), limits), "");
  EXPECT_EQ(LoadError("<style>" + Repeat("div ", 100) + "p { color: red }</style><p>x</p>", limits), "");
}

TEST(HtmlLimits, LinkedStyleSheetSelectorsAreLimitedToo) {
  TempDir dir("css");
  // Fifty "div > " parts plus "p" give 51 parts. The same sheet is reached once through link and
  // once through @import, and both routes must be refused.
  dir.write("deep.css", Repeat("div > ", 50) + "p { color: red }");
  dir.write("doc.html", "<link rel=stylesheet href=\"deep.css\"><p>x</p>");
  dir.write("import.html", "<style>@import url(deep.css);</style><p>x</p>");
  for (const char* f : {"doc.html", "import.html"}) {
    SCOPED_TRACE(f);
    THtmlDocument d;
    try {
      d.LoadFromFile((dir.path / f).string());
      // Reaching this line means the document loaded despite the deep selector.
      ADD_FAILURE() << "loaded";
    } catch (const vcl::Exception& e) {
      EXPECT_NE(std::string(e.what()).find("a style sheet selector has 51 parts, more than the limit of 32"),
                std::string::npos)
          << e.what();
    }
  }
}

// ---- The resource root ----------------------------------------------------------------------

TEST(HtmlResourceRoot, ReferencesOutsideTheRootAreNotRead) {
  TempDir dir("root");
  vcl::TBitmap bmp(40, 30);
  bmp.Fill(vcl::clBlue);
  std::vector<uint8_t> b = vcl::WriteBMP(bmp);
  const std::string pic(b.begin(), b.end());
  dir.write("site/pic.bmp", pic);
  dir.write("site/style.css", "p.big { font-size: 40px; }");
  dir.write("private/secret.bmp", pic);
  dir.write("private/evil.css", "p.big { font-size: 80px; }");
  // The link sits inside the root but points outside it, and it is expected among the refused
  // references.
  fs::create_symlink(dir.path / "private" / "secret.bmp", dir.path / "site" / "link.bmp");
  const std::string secret = (dir.path / "private" / "secret.bmp").string();
  dir.write("site/doc.html",
            "<html><head><link rel=stylesheet href=\"style.css\">"
            "<link rel=stylesheet href=\"../private/evil.css\"></head><body>"
            "<p class=big>Large</p><img src=\"pic.bmp\"><img src=\"" +
                secret + "\"><img src=\"file://" + secret +
                "\"><img src=\"../private/secret.bmp\"><img src=\"link.bmp\">"
                "<img src=\"/etc/hostname\"></body></html>");
  {
    // No root: every local file is read, as before.
    THtmlDocument d;
    d.LoadFromFile((dir.path / "site" / "doc.html").string());
    TextCanvas c;
    Drawn(d, 600, 0, 1000, &c);
    // Without a root, the five bitmap references are drawn: pic, the absolute path, the file URL,
    // the relative path out and the link.
    EXPECT_EQ(c.pictures, 5);  // /etc/hostname is no picture
    EXPECT_TRUE(d.RefusedReferences().empty());
  }
  THtmlDocument d;
  d.SetResourceRoot((dir.path / "site").string());
  d.LoadFromFile((dir.path / "site" / "doc.html").string());
  TextCanvas c;
  Drawn(d, 600, 0, 1000, &c);
  // Refused references are listed as written in the document and in document order, so the head's
  // style sheet comes first.
  EXPECT_EQ(d.RefusedReferences(), (std::vector<std::string>{"../private/evil.css", secret, "file://" + secret,
                                                             "../private/secret.bmp", "link.bmp", "/etc/hostname"}));
  // The local picture and a placeholder for each picture kept out.
  EXPECT_EQ(c.pictures, 6);
  bool large = false;
  for (const auto& r : c.runs)
    if (r.text == "Large") large = r.font.Height() == -40;
  EXPECT_TRUE(large) << "the style sheet inside the root applies, the one outside does not";
}

TEST(HtmlResourceRoot, BaseElementCannotLeadOutOfTheRoot) {
  TempDir dir("base");
  vcl::TBitmap bmp(10, 10);
  std::vector<uint8_t> b = vcl::WriteBMP(bmp);
  dir.write("pics/a.bmp", std::string(b.begin(), b.end()));
  // The base element points into a folder outside the root. a.bmp resolves against it and is
  // refused, and it is reported as written, "a.bmp".
  dir.write("site/doc.html", "<base href=\"" + (dir.path / "pics").string() + "/\"><img src=\"a.bmp\">");
  THtmlDocument d;
  d.SetResourceRoot((dir.path / "site").string());
  d.LoadFromFile((dir.path / "site" / "doc.html").string());
  Drawn(d, 600, 0, 400);
  EXPECT_EQ(d.RefusedReferences(), std::vector<std::string>{"a.bmp"});
}
