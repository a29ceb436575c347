// Text as the readers show it: composite text of every code page, document information
// and outline titles with characters beyond ASCII, symbol fonts drawn with their own
// glyphs, the other simple-font encodings, input resolutions, composite widths and links,
// each read back with pdftotext, pdfinfo, pdffonts, pdftoppm, mutool or qpdf.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

#include "pdf/pqPDFEng.h"
#include "platform/CodePage.h"
#include "platform/Fonts.h"
#include "platform/Graphics.h"
#include "support/EngineDoc.h"
#include "support/PdfReaders.h"
#include "support/TempPaths.h"

using namespace quill;
using testsupport::ExpectQpdfClean;
using testsupport::ReadAll;
using testsupport::Shell;
using testsupport::ShellRun;

namespace {

// A headless engine in pixels on a Letter page without margins.
struct Doc : testsupport::EngineDoc<TpqPDFEngine> {
  explicit Doc(const std::string& name) : EngineDoc(name, ".pdf") {
    engine.Compression().SetEnabled(false);
    Borderless(psLetter);
  }
};

TFont MakeFont(const std::string& face, TFontCharset charset = ANSI_CHARSET, int size = 14) {
  TFont f;
  f.SetName(face);
  f.SetSize(size);
  f.SetCharset(charset);
  f.SetColor(clBlack);
  return f;
}

std::string Cp1252(const char* utf8) { return Utf16ToCodePage(Utf8ToUtf16(utf8), 1252); }

std::string PdfToText(const std::string& path) {
  const ShellRun r = Shell("pdftotext -enc UTF-8 '" + path + "' -");
  EXPECT_EQ(r.status, 0) << r.out;
  return r.out;
}

// Dark pixels (all channels below 128) in a rendered page region.
long DarkPixels(const std::string& png, int x0, int y0, int x1, int y1) {
  TPicture p;
  p.LoadFromFile(png);
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(p.Width(), p.Height());
  p.Graphic()->Draw(b.Canvas(), TRect{0, 0, p.Width(), p.Height()});
  long n = 0;
  for (int y = y0; y < std::min(y1, b.Height()); ++y)
    for (int x = x0; x < std::min(x1, b.Width()); ++x) {
      const uint32_t c = ColorToRGB(b.Pixel(x, y));
      n += (c & 0xFF) < 128 && ((c >> 8) & 0xFF) < 128 && ((c >> 16) & 0xFF) < 128;
    }
  return n;
}

bool FontServiceReady() { return !GetFontData(MakeFont("Arial")).empty(); }

}  // namespace

// Letters that a code page's converter holds back for a possible combining mark come out,
// and base letter plus mark extract as one character.
TEST(PDFTextReaders, CompositeTextOfEveryScriptExtracts) {
  REQUIRE_READER("pdftotext");
  if (!FontServiceReady()) GTEST_SKIP() << "the font service supplies no font files";
  struct Case {
    TFontCharset charset;
    int cp;
    const char* utf8;
  } cases[] = {
      {HEBREW_CHARSET, 1255, "שלום עולם"}, {VIETNAMESE_CHARSET, 1258, "Tiếng Việt"}, {GREEK_CHARSET, 1253, "Αθήνα"},
      {RUSSIAN_CHARSET, 1251, "Привет"},   {EASTEUROPE_CHARSET, 1250, "Žluťoučký"},
  };
  for (auto embedding : {etfNone, etfSubset}) {
    SCOPED_TRACE(int(embedding));
    Doc d("scripts" + std::to_string(embedding));
    d.engine.PDFPreferences().SetEmbedTrueTypeFonts(embedding);
    d.engine.BeginDoc();
    int y = 40;
    for (const Case& c : cases) {
      d.engine.SetFont(MakeFont("Arial", c.charset));
      d.engine.TextOut(40, y, Utf16ToCodePage(Utf8ToUtf16(c.utf8), c.cp));
      y += 40;
    }
    d.engine.EndDoc();
    ExpectQpdfClean(d.path);
    const std::string text = PdfToText(d.path);
    for (const Case& c : cases) {
      if (c.charset == HEBREW_CHARSET) {
        // Right-to-left text may come out in either order; each word is whole.
        EXPECT_TRUE(text.find("שלום") != std::string::npos || text.find("םולש") != std::string::npos) << text;
      } else {
        EXPECT_NE(text.find(c.utf8), std::string::npos) << c.utf8 << "\n" << text;
      }
    }
  }
}

// Information values and outline titles keep €, curly quotes and accents, also encrypted;
// titles given in UTF-8 keep the Cyrillic and Japanese characters code page 1252 lacks,
// while the entries still hold their code-page form.
TEST(PDFTextReaders, InformationAndOutlineStringsShowTheirCharacters) {
  REQUIRE_READER("pdfinfo");
  REQUIRE_READER("mutool");
  for (bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "plain");
    Doc d(encrypted ? "info_enc" : "info");
    d.engine.Encryption().SetEnabled(encrypted);
    d.engine.Encryption().SetOwnerPassword("owner");
    d.engine.DocInfo().SetTitle(Cp1252("Encrypted € title"));
    d.engine.DocInfo().SetAuthor(Cp1252("Zoë “Q” Müller"));
    d.engine.DocInfo().SetSubject("Plain ASCII (kept)");
    d.engine.BeginDoc();
    d.engine.TextOut(10, 10, "x");
    d.engine.AddTOCItem(Cp1252("“one” – café"), -1, 1, 0);
    d.engine.AddTOCItem("two", -1, 1, 100);
    ASSERT_EQ(d.engine.AddTOCItemUtf8("Глава первая", 1, 1, 200), 2);
    ASSERT_EQ(d.engine.AddTOCLinkUtf8("日本語の目次 café", -1, "http://example.org/"), 3);
    ASSERT_EQ(d.engine.AddTOCItemUtf8("plain café", -1, 1, 300), 4);
    EXPECT_EQ(d.engine.TOCItem(2).Title, "????? ??????");
    EXPECT_EQ(d.engine.TOCItem(3).Title, Cp1252("?????? café"));
    EXPECT_EQ(d.engine.TOCItem(4).TitleUtf8, "");  // the code page holds all of it
    d.engine.EndDoc();
    ExpectQpdfClean(d.path);
    const ShellRun info = Shell("pdfinfo -enc UTF-8 '" + d.path + "'");
    EXPECT_NE(info.out.find("Title:           Encrypted € title\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Author:          Zoë “Q” Müller\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Subject:         Plain ASCII (kept)\n"), std::string::npos) << info.out;
    const ShellRun outline = Shell("mutool show '" + d.path + "' outline");
    EXPECT_NE(outline.out.find("\"“one” – café\""), std::string::npos) << outline.out;
    EXPECT_NE(outline.out.find("\"two\""), std::string::npos) << outline.out;
    EXPECT_NE(outline.out.find("\"Глава первая\""), std::string::npos) << outline.out;
    EXPECT_NE(outline.out.find("\"日本語の目次 café\""), std::string::npos) << outline.out;
    EXPECT_NE(outline.out.find("\"plain café\""), std::string::npos) << outline.out;
    if (!encrypted) {
      // Plain titles stay readable in the file; others are UTF-16 with a byte-order mark.
      const std::string pdf = ReadAll(d.path);
      EXPECT_NE(pdf.find("/Title (two)"), std::string::npos);
      EXPECT_NE(pdf.find("/Title <FEFF201C006F006E0065201D00202013002000630061006600E9>"), std::string::npos);
    }
  }
}

// Symbol and dingbat fonts are written without an /Encoding, so readers use the fonts' own
// codes: the glyphs are drawn by poppler and by mupdf, and Symbol's letters extract as Greek.
TEST(PDFTextReaders, SymbolFontsDrawTheirOwnGlyphs) {
  REQUIRE_READER("pdftoppm");
  REQUIRE_READER("mutool");
  REQUIRE_READER("pdffonts");
  Doc d("symbols");
  d.engine.BeginDoc();
  d.engine.SetFont(MakeFont("Symbol", SYMBOL_CHARSET, 36));
  d.engine.TextOut(40, 40, "DrpW");
  d.engine.SetFont(MakeFont("Wingdings 2", SYMBOL_CHARSET, 36));
  d.engine.TextOut(40, 200, "\x6C\x6E\x75\x76");
  d.engine.EndDoc();
  ExpectQpdfClean(d.path);
  const std::string pdf = ReadAll(d.path);
  for (const auto& row : testsupport::PdfFontRows(d.path)) {
    SCOPED_TRACE(row.name);
    EXPECT_NE(row.encoding, "WinAnsi");
  }
  const std::string text = PdfToText(d.path);
  EXPECT_NE(text.find("ρπ"), std::string::npos) << text;
  const std::string png = testsupport::TempPath("symbols");
  ASSERT_EQ(Shell("pdftoppm -r 96 -png -singlefile '" + d.path + "' '" + png + "'").status, 0);
  EXPECT_GT(DarkPixels(png + ".png", 30, 30, 400, 120), 300) << "Symbol glyphs missing in poppler";
  EXPECT_GT(DarkPixels(png + ".png", 30, 190, 400, 280), 300) << "dingbats missing in poppler";
  const ShellRun mu = Shell("mutool draw -q -r 96 -o '" + png + "-mu.png' '" + d.path + "'");
  ASSERT_EQ(mu.status, 0) << mu.out;
  testsupport::ExpectMutoolSilent({d.path});
  EXPECT_GT(DarkPixels(png + "-mu.png", 30, 30, 400, 120), 300) << "Symbol glyphs missing in mupdf";
  EXPECT_GT(DarkPixels(png + "-mu.png", 30, 190, 400, 280), 300) << "dingbats missing in mupdf";
}

// Text of a font written with another encoding is given in that encoding's codes, and the
// widths follow: what extracts is what was drawn. A character the encoding lacks shows '?'.
TEST(PDFTextReaders, OtherEncodingsCarryTheTextCharacters) {
  REQUIRE_READER("pdftotext");
  struct Case {
    TpqPDFFontEncoding encoding;
    const char* expected;
  } cases[] = {
      {feWinAnsiEncoding, "€ ‘quoted’ “twice” café naïve – ok's"},
      {feMacRomanEncoding, "? ‘quoted’ “twice” café naïve – ok's"},
      {fePDFDocEncoding, "€ ‘quoted’ “twice” café naïve – ok's"},
      {feStandardEncoding, "? ‘quoted’ “twice” caf? na?ve – ok's"},
  };
  for (const Case& c : cases) {
    for (auto embedding : {etfNone, etfFull}) {
      SCOPED_TRACE(PDFEncodingName(c.encoding) + " embedding " + std::to_string(embedding));
      Doc d("enc" + std::to_string(c.encoding) + "_" + std::to_string(embedding));
      d.engine.SetFontEncoding(c.encoding);
      d.engine.PDFPreferences().SetEmbedTrueTypeFonts(embedding);
      d.engine.BeginDoc();
      d.engine.SetFont(MakeFont("Times New Roman"));
      d.engine.TextOut(40, 40, Cp1252("€ ‘quoted’ “twice” café naïve – ok's"));
      d.engine.EndDoc();
      ExpectQpdfClean(d.path);
      EXPECT_NE(PdfToText(d.path).find(c.expected), std::string::npos) << PdfToText(d.path);
    }
  }
}

// Content recorded at 192 pixels per inch is drawn at half size from the top-left corner,
// and the background colour still covers the whole page.
TEST(PDFTextReaders, InputResolutionScalesFromTheTopLeft) {
  REQUIRE_READER("pdftotext");
  REQUIRE_READER("pdftoppm");
  Doc d("inputres");
  d.engine.SetInputXRes(192);
  d.engine.SetInputYRes(192);
  d.engine.SetBackgroundColor(clYellow);
  d.engine.BeginDoc();
  d.engine.SetFont(MakeFont("Arial", ANSI_CHARSET, 20));
  d.engine.TextOut(192, 40, "Topmost");
  d.engine.TextOut(192, 200, "see www.a.org");
  d.engine.EndDoc();
  ExpectQpdfClean(d.path);
  // The link's rectangle is where its words are drawn: 200 px at 192 per inch -> 75 points
  // from the top.
  const ShellRun annot = Shell("qpdf --json --json-key=qpdf '" + d.path + "'");
  std::smatch r;
  ASSERT_TRUE(std::regex_search(
      annot.out, r, std::regex(R"re("/Rect": \[\s*([0-9.-]+),\s*([0-9.-]+),\s*([0-9.-]+),\s*([0-9.-]+))re")))
      << annot.out;
  EXPECT_GT(std::stod(r[1]), 72);
  EXPECT_LT(std::stod(r[3]), 306);
  EXPECT_NEAR(std::max(std::stod(r[2]), std::stod(r[4])), 792 - 75, 3);
  // In points: x = 192 px at 192 per inch = 72; y = 40 px -> 15 points from the top.
  const ShellRun box = Shell("pdftotext -bbox '" + d.path + "' -");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(box.out, m, std::regex("xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>Topmost")))
      << box.out;
  EXPECT_NEAR(std::stod(m[1]), 72, 2);
  EXPECT_NEAR(std::stod(m[2]), 15, 6);
  const std::string png = testsupport::TempPath("page");
  ASSERT_EQ(Shell("pdftoppm -r 24 -png -singlefile '" + d.path + "' '" + png + "'").status, 0);
  TPicture p;
  p.LoadFromFile(png + ".png");
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(p.Width(), p.Height());
  p.Graphic()->Draw(b.Canvas(), TRect{0, 0, p.Width(), p.Height()});
  for (auto [x, y] : {std::pair{1, 1}, {p.Width() - 2, 1}, {1, p.Height() - 2}, {p.Width() - 2, p.Height() - 2}})
    EXPECT_EQ(ColorToRGB(b.Pixel(x, y)) & 0xFFFFFF, 0x00FFFFu) << x << "," << y;
}

// A composite font lists only the glyphs drawn in /W; with embedding off it carries the
// subset of those glyphs (its codes are glyph numbers), so four characters make a small file.
TEST(PDFTextReaders, CompositeWidthsListTheGlyphsDrawn) {
  if (GetFontData(MakeFont("WenQuanYi Micro Hei", GB2312_CHARSET)).empty())
    GTEST_SKIP() << "no CJK TrueType font installed";
  Doc d("cjk");
  d.engine.PDFPreferences().SetEmbedTrueTypeFonts(etfNone);
  d.engine.BeginDoc();
  d.engine.SetFont(MakeFont("WenQuanYi Micro Hei", GB2312_CHARSET));
  d.engine.TextOut(40, 40, Utf16ToCodePage(u"中文字体", 936));
  d.engine.EndDoc();
  ExpectQpdfClean(d.path);
  const std::string pdf = ReadAll(d.path);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(pdf, m, std::regex("/W \\[([^\\]]*)\\]")));
  std::istringstream in(m[1].str());
  int numbers = 0;
  for (std::string w; in >> w;) ++numbers;
  EXPECT_EQ(numbers, 4 * 3) << m[1];
  EXPECT_LT(pdf.size(), 100000u);  // the whole font listed made 807 KB
  REQUIRE_READER("pdftotext");
  EXPECT_NE(PdfToText(d.path).find("中文字体"), std::string::npos);
}

// Link annotations carry the whole address for every scheme.
TEST(PDFTextReaders, LinksCarryWholeAddresses) {
  REQUIRE_READER("qpdf");
  Doc d("links");
  d.engine.BeginDoc();
  d.engine.SetFont(MakeFont("Arial", ANSI_CHARSET, 10));
  d.engine.TextOut(10, 10, "see http://b.org/p?q=1&r=2#s and https://x.org/a.");
  d.engine.TextOut(10, 40, "mail mailto:me@x.org or ftp://f.org/x or www.w.org/p=1");
  d.engine.EndDoc();
  ExpectQpdfClean(d.path);
  const ShellRun j = Shell("qpdf --json --json-key=qpdf '" + d.path + "'");
  for (const char* uri :
       {"http://b.org/p?q=1&r=2#s", "https://x.org/a", "mailto:me@x.org", "ftp://f.org/x", "www.w.org/p=1"})
    EXPECT_NE(j.out.find(std::string("\"/URI\": \"u:") + uri + "\""), std::string::npos) << uri << "\n" << j.out;
}
