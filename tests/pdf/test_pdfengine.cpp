// The PDF engine end to end: exact framing of a small file, and real readers (qpdf,
// pdfinfo, pdffonts, pdftotext) on files with standard fonts, embedded and subset
// TrueType fonts, a composite font, compression on and off.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "engine/pqCstPlnEng.h"
#include "pdf/pqPDFEng.h"
#include "platform/CodePage.h"
#include "platform/Fonts.h"

#include "support/EngineDoc.h"
#include "support/PdfReaders.h"
#include "support/TempPaths.h"

using namespace quill;

namespace {

using testsupport::ExpectQpdfClean;
using testsupport::ReadAll;
using testsupport::Shell;
using testsupport::ShellRun;

// A headless engine writing to <temp>/vistrane_pdf_<name>.pdf.
struct Doc : testsupport::EngineDoc<TpqPDFEngine> {
  explicit Doc(const std::string& name) : EngineDoc(name, ".pdf") {}
};

TFont MakeFont(const std::string& face, TFontCharset charset = ANSI_CHARSET, TFontStyles style = 0) {
  TFont f;
  f.SetName(face);
  f.SetSize(12);
  f.SetCharset(charset);
  f.SetStyle(style);
  f.SetColor(clBlack);
  return f;
}

bool FontServiceReady() { return !GetFontData(MakeFont("Arial")).empty(); }

}  // namespace

// One page without items: objects 1, 6, 7, 8, 2, 5, 4, 3 in that order, an xref of nine
// entries in number order, the uncompressed content stream and its length.
TEST(PDFEngine, FramingOfAnEmptyPage) {
  Doc d("empty");
  d.engine.Compression().SetEnabled(false);
  d.engine.Page().SetPaperSize(psLetter);
  d.engine.BeginDoc();
  d.engine.EndDoc();
  const std::string pdf = ReadAll(d.path);
  ASSERT_EQ(pdf.substr(0, 17), "%PDF-1.3\r\n%\xE2\xE3\xCF\xD3\r\n");
  ASSERT_EQ(pdf.substr(pdf.size() - 5), "%%EOF");

  std::vector<int> order;
  std::regex header("(\\d+) 0 obj\r\n");
  for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), header); it != std::sregex_iterator(); ++it)
    order.push_back(std::stoi((*it)[1]));
  EXPECT_EQ(order, (std::vector<int>{1, 6, 7, 8, 2, 5, 4, 3}));

  // The viewer entries with their defaults follow the base entries of catalog and page.
  EXPECT_NE(pdf.find("1 0 obj\r\n<<\r\n/Type/Catalog/Pages 2 0 R/PageMode/UseNone/PageLayout/SinglePage"
                     "/ViewerPreferences << >>\r\n>>\r\nendobj\r\n"),
            std::string::npos);
  EXPECT_NE(pdf.find("6 0 obj\r\n<<\r\n/Type/Page/Parent 2 0 R/MediaBox [0 0 612.0000 792.0000]/Resources 5 0 R"
                     "/Contents 7 0 R/Dur 1/Trans <</Type/Trans/D 1/S/R >>\r\n>>\r\nendobj\r\n"),
            std::string::npos);
  // The white page background is painted on every page.
  const std::string content =
      "q 1.0000 0 0 1.0000 0 0 cm\r\n"
      "\r\nq\r\n1.0000 1.0000 1.0000 rg\r\nn\r\n0.0000 0.0000 612.0000 792.0000 re\r\nh\r\nf\r\nQ"
      "\r\nQ\r\n";
  EXPECT_NE(pdf.find("7 0 obj\r\n<<\r\n/Length 8 0 R\r\n>>\r\nstream\r\n" + content + "\r\nendstream\r\nendobj\r\n"),
            std::string::npos);
  EXPECT_NE(pdf.find("8 0 obj\r\n" + std::to_string(content.size()) + "\r\nendobj\r\n"), std::string::npos);
  EXPECT_NE(pdf.find("2 0 obj\r\n<<\r\n/Type/Pages/Count 1/Kids [6 0 R]\r\n>>\r\nendobj\r\n"), std::string::npos);
  EXPECT_NE(pdf.find("5 0 obj\r\n<<\r\n/ProcSet 4 0 R\r\n>>\r\nendobj\r\n"), std::string::npos);
  EXPECT_NE(pdf.find("4 0 obj\r\n[/PDF /Text /ImageC]\r\nendobj\r\n"), std::string::npos);
  EXPECT_NE(pdf.find("/Producer <" + PDFHexBytes("Tarvelle Quillstone V1.01") + ">"), std::string::npos);

  const size_t xref = pdf.find("xref\r\n0 9\r\n");
  ASSERT_NE(xref, std::string::npos);
  for (int n = 1; n <= 8; ++n) {
    const size_t offset = std::stoul(pdf.substr(xref + 11 + 20 * n, 10));
    EXPECT_EQ(pdf.compare(offset, 7 + (n > 9), std::to_string(n) + " 0 obj"), 0) << n;
  }
  const std::string trailer = "trailer\r\n<<\r\n/Root 1 0 R/Info 3 0 R/Size 9\r\n>>\r\nstartxref\r\n";
  const size_t at = pdf.find(trailer);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(pdf.substr(at + trailer.size()), std::to_string(xref) + "\r\n%%EOF");
  ExpectQpdfClean(d.path);
}

// Info entries: blank ones are left out, values are written untrimmed; pdfinfo reads them.
TEST(PDFEngine, DocumentInformation) {
  Doc d("info");
  d.engine.DocInfo().SetTitle(" A ");
  d.engine.DocInfo().SetAuthor("  ");
  d.engine.DocInfo().SetSubject("Quarterly figures");
  d.engine.BeginDoc();
  d.engine.EndDoc();
  const std::string pdf = ReadAll(d.path);
  EXPECT_NE(pdf.find("/Title <204120>"), std::string::npos);
  EXPECT_EQ(pdf.find("/Author"), std::string::npos);
  ExpectQpdfClean(d.path);
  REQUIRE_READER("pdfinfo");
  ShellRun r = Shell("pdfinfo " + d.path);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Subject:         Quarterly figures"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Producer:        Tarvelle Quillstone V1.01"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Pages:           1"), std::string::npos) << r.out;
}

// Text in every compression setting and with several pages of different sizes reads back.
TEST(PDFEngine, TextAndCompressionLevels) {
  const std::pair<bool, TpqCompressionLevel> settings[] = {
      {false, clMaxCompress}, {true, clFastest}, {true, clNormal}, {true, clMaxCompress}};
  for (auto [enabled, level] : settings) {
    Doc d("text_" + std::to_string(enabled) + std::to_string(level));
    d.engine.Compression().SetEnabled(enabled);
    d.engine.Compression().SetLevel(level);
    d.engine.Page().SetPaperSize(psLetter);
    d.engine.BeginDoc();
    d.engine.SetFont(MakeFont("Times New Roman"));
    d.engine.TextOut(1, 1, "Hello (PDF) world");
    d.engine.Page().SetOrientation(poLandScape);
    d.engine.NewPage();
    d.engine.TextOut(1, 1, "Second page");
    d.engine.EndDoc();
    const std::string pdf = ReadAll(d.path);
    EXPECT_EQ(pdf.find("/Filter /FlateDecode") != std::string::npos, enabled);
    // Each page carries its own size.
    EXPECT_NE(pdf.find("/MediaBox [0 0 612.0000 792.0000]"), std::string::npos);
    EXPECT_NE(pdf.find("/MediaBox [0 0 792.0000 612.0000]"), std::string::npos);
    ExpectQpdfClean(d.path);
    REQUIRE_READER("pdftotext");
    ShellRun r = Shell("pdftotext " + d.path + " -");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Hello (PDF) world"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Second page"), std::string::npos) << r.out;
  }
}

// The same document into the caller's stream: the same structure, the stream stays usable.
TEST(PDFEngine, OutputToUserStream) {
  TMemoryStream stream;
  stream.WriteString("prefix");
  TpqPDFEngine engine;
  engine.Preferences().SetShowSetupDialog(false);
  engine.Preferences().SetOpenAfterCreate(false);
  engine.Preferences().SetOutputToUserStream(true);
  engine.SetUserStream(&stream);
  engine.BeginDoc();
  engine.TextOut(1, 1, "to a stream");
  engine.EndDoc();
  const std::string bytes = stream.AsString();
  EXPECT_EQ(bytes.substr(0, 14), "prefix%PDF-1.3");
  EXPECT_EQ(bytes.substr(bytes.size() - 5), "%%EOF");
  EXPECT_TRUE(engine.CreatedFiles().empty());
  stream.WriteString("more");  // still open and ours
}

// A picture drawn anew on every page (a report's logo gets a new image index each time) is one
// image object; a picture with other pixels, or the same one stored as JPEG, is another.
TEST(PDFEngine, EqualPicturesShareOneImageObject) {
  Doc d("same_pictures");
  d.engine.BeginDoc();
  auto picture = [](TColor corner) {
    TBitmap b;
    b.SetSize(40, 30);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) b.ScanLine(y)[x] = 0xFF000000u | static_cast<uint32_t>(x * 6 + y * 512);
    b.ScanLine(0)[0] = 0xFF000000u | static_cast<uint32_t>(corner);
    return b;
  };
  for (int page = 0; page < 3; ++page) {
    if (page) d.engine.NewPage();
    d.engine.DrawImage(0.5, 0.5, picture(clRed));
  }
  d.engine.DrawImage(2, 2, picture(clBlue));
  d.engine.ImageSettings().SetOutputImageFormat(ifJPEG);
  d.engine.DrawImage(4, 4, picture(clRed));
  d.engine.EndDoc();
  ExpectQpdfClean(d.path);
  const std::string pdf = ReadAll(d.path);
  size_t objects = 0;
  for (size_t at = pdf.find("/Subtype/Image"); at != std::string::npos; at = pdf.find("/Subtype/Image", at + 1))
    ++objects;
  EXPECT_EQ(objects, 3u);  // the red picture as flate and as JPEG, the blue one
  REQUIRE_READER("pdfimages");
  ShellRun r = Shell("pdfimages -list " + d.path);
  ASSERT_EQ(r.status, 0) << r.out;
  std::set<std::string> objectIds;
  int drawn = 0;
  std::istringstream rows(r.out);
  for (std::string line; std::getline(rows, line);) {
    std::istringstream f(line);
    std::vector<std::string> cols;
    for (std::string c; f >> c;) cols.push_back(c);
    if (cols.size() < 12 || cols[0] == "page" || cols[0].front() == '-') continue;
    ++drawn;
    objectIds.insert(cols[10]);
  }
  EXPECT_EQ(drawn, 5);
  EXPECT_EQ(objectIds.size(), 3u) << r.out;
}

TEST(PDFEngine, ImageFormatsAndPreferences) {
  TpqPDFEngine engine;
  EXPECT_EQ(engine.FileExtension(), "pdf");
  EXPECT_EQ(engine.FileDescription(), "Adobe PDF Files");
  EXPECT_TRUE(engine.PlainSheetPreferences().ActiveHyperLinks());
  EXPECT_EQ(engine.PDFPreferences().EmbedTrueTypeFonts(), etfNone);
  EXPECT_TRUE(engine.Compression().Enabled());
  EXPECT_EQ(engine.Compression().Level(), clMaxCompress);
  for (auto f : {ifBMP, ifJPEG}) {
    engine.ImageSettings().SetOutputImageFormat(f);
    EXPECT_EQ(engine.ImageSettings().OutputImageFormat(), f);
  }
}

// ---- TrueType fonts (these need the platform font service) ---------------------------------

namespace {

struct FontCase {
  const char* name;
  TpqTTFontEmbedding embedding;
  const char* expectName;
  const char* expectEmb;
  const char* expectSub;
};

}  // namespace

TEST(PDFEngine, TrueTypeEmbeddingReadsBack) {
  if (!FontServiceReady()) GTEST_SKIP() << "the font service supplies no font files yet";
  const FontCase cases[] = {
      {"none", etfNone, "Arial", "no", "no"},
      {"full", etfFull, "Arial", "yes", "no"},
      {"subset", etfSubset, "[A-Z]{6}\\+Arial", "yes", "yes"},
  };
  for (const auto& c : cases) {
    Doc d(std::string("tt_") + c.name);
    d.engine.PDFPreferences().SetEmbedTrueTypeFonts(c.embedding);
    d.engine.BeginDoc();
    d.engine.SetFont(MakeFont("Arial"));
    d.engine.TextOut(1, 1, "AB");
    d.engine.EndDoc();
    ExpectQpdfClean(d.path);
    const std::string pdf = ReadAll(d.path);
    EXPECT_EQ(pdf.find("/FontFile2") != std::string::npos, c.embedding != etfNone) << c.name;
    REQUIRE_READER("pdffonts");
    auto rows = testsupport::PdfFontRows(d.path);
    ASSERT_EQ(rows.size(), 1u) << c.name;
    EXPECT_TRUE(std::regex_match(rows[0].name, std::regex(c.expectName))) << rows[0].name;
    EXPECT_EQ(rows[0].type, "TrueType");
    EXPECT_EQ(rows[0].emb, c.expectEmb) << c.name;
    EXPECT_EQ(rows[0].sub, c.expectSub) << c.name;
    ShellRun r = Shell("pdftotext " + d.path + " -");
    EXPECT_NE(r.out.find("AB"), std::string::npos) << r.out;
  }
}

// Every subset of a file carries its own tag (readers that cache fonts by name would otherwise
// draw one subset's glyphs with another's), and the same document gives the same tags.
TEST(PDFEngine, EverySubsetHasItsOwnTag) {
  if (!FontServiceReady()) GTEST_SKIP() << "the font service supplies no font files yet";
  auto write = [](const std::string& name) {
    Doc d(name);
    d.engine.PDFPreferences().SetEmbedTrueTypeFonts(etfSubset);
    d.engine.BeginDoc();
    d.engine.SetFont(MakeFont("Arial"));
    d.engine.TextOut(1, 1, "AB");
    d.engine.SetFont(MakeFont("Arial", ANSI_CHARSET, fsBold));
    d.engine.TextOut(1, 2, "CD");
    d.engine.SetFont(MakeFont("Times New Roman"));
    d.engine.TextOut(1, 3, "AB");
    d.engine.EndDoc();
    ExpectQpdfClean(d.path);
    std::set<std::string> tags;
    const std::string pdf = ReadAll(d.path);
    const std::regex tag("/FontName ?/([A-Z]{6}\\+[^ /]*)");
    for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), tag); it != std::sregex_iterator(); ++it)
      tags.insert((*it)[1]);
    return tags;
  };
  const std::set<std::string> first = write("tags1");
  EXPECT_EQ(first.size(), 3u) << ::testing::PrintToString(first);
  EXPECT_EQ(write("tags2"), first);
}

// The subset is far smaller than the whole font: /Length1 of the subset file against the
// whole file's size.
TEST(PDFEngine, SubsetIsSmallerThanTheWholeFont) {
  if (!FontServiceReady()) GTEST_SKIP() << "the font service supplies no font files yet";
  std::smatch m;
  std::map<TpqTTFontEmbedding, long> length1;
  for (auto e : {etfFull, etfSubset}) {
    Doc d("len_" + std::to_string(e));
    d.engine.PDFPreferences().SetEmbedTrueTypeFonts(e);
    d.engine.BeginDoc();
    d.engine.SetFont(MakeFont("Arial"));
    d.engine.TextOut(1, 1, "AB");
    d.engine.EndDoc();
    const std::string pdf = ReadAll(d.path);
    ASSERT_TRUE(std::regex_search(pdf, m, std::regex("/Length1 (\\d+)")));
    length1[e] = std::stol(m[1]);
  }
  EXPECT_EQ(length1[etfFull], long(GetFontData(MakeFont("Arial")).size()));
  EXPECT_LT(length1[etfSubset] * 4, length1[etfFull]);
}

// Greek text: a Type0 font over a CIDFontType2 with Identity-H, each with its own
// ToUnicode map, so the text extracts as Greek.
TEST(PDFEngine, CompositeFontForGreekText) {
  if (!FontServiceReady()) GTEST_SKIP() << "the font service supplies no font files yet";
  for (auto e : {etfNone, etfSubset}) {
    Doc d("greek_" + std::to_string(e));
    d.engine.PDFPreferences().SetEmbedTrueTypeFonts(e);
    d.engine.BeginDoc();
    d.engine.SetFont(MakeFont("Arial", GREEK_CHARSET));
    d.engine.TextOut(1, 1, "\xC1\xE8\xDE\xED\xE1");  // "Αθήνα" in code page 1253
    d.engine.SetFont(MakeFont("Arial", GREEK_CHARSET, fsBold));
    d.engine.TextOut(1, 2, "\xC1\xE8\xDE\xED\xE1");
    d.engine.EndDoc();
    ExpectQpdfClean(d.path);
    const std::string pdf = ReadAll(d.path);
    EXPECT_NE(pdf.find("/Subtype/Type0"), std::string::npos);
    EXPECT_NE(pdf.find("/Encoding/Identity-H"), std::string::npos);
    std::regex toUnicode("/ToUnicode (\\d+) 0 R");
    std::set<std::string> cmaps;
    for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), toUnicode); it != std::sregex_iterator(); ++it)
      cmaps.insert((*it)[1]);
    EXPECT_EQ(cmaps.size(), 2u);
    REQUIRE_READER("pdftotext");
    REQUIRE_READER("pdffonts");
    ShellRun text = Shell("pdftotext " + d.path + " -");
    const std::string athens = "\u0391\u03b8\u03ae\u03bd\u03b1";
    const size_t first = text.out.find(athens);
    ASSERT_NE(first, std::string::npos) << text.out;
    EXPECT_NE(text.out.find(athens, first + athens.size()), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("Syntax"), std::string::npos) << text.out;
    auto rows = testsupport::PdfFontRows(d.path);
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows) {
      EXPECT_EQ(row.type, "CID TrueType");
      // Glyph-numbered codes need the file: without embedding a subset goes in.
      EXPECT_EQ(row.emb, "yes");
      EXPECT_EQ(row.sub, e == etfFull ? "no" : "yes");
    }
  }
}

// A face that the platform cannot give a file for is never TrueType: it is named after a
// standard font or kept, and nothing is embedded.
TEST(PDFEngine, FontWithoutDataFallsBack) {
  Doc d("nodata");
  d.engine.PDFPreferences().SetEmbedTrueTypeFonts(etfSubset);
  d.engine.BeginDoc();
  d.engine.SetFont(MakeFont("No Such Face Anywhere"));
  d.engine.TextOut(1, 1, "fallback");
  d.engine.EndDoc();
  ExpectQpdfClean(d.path);
  const std::string pdf = ReadAll(d.path);
  EXPECT_EQ(pdf.find("/FontFile2"), std::string::npos);
  EXPECT_FALSE(std::regex_search(pdf, std::regex("/BaseFont ?/[A-Z]{6}\\+")));
  EXPECT_EQ(pdf.find("/BaseFont /No Such"), std::string::npos);  // never a name with spaces
}

// ---- Plain-sheet base ------------------------------------------------------------------------

TEST(PlainSheet, FindHyperlink) {
  struct Case {
    const char* text;
    int pos;
    int expectPos;
    const char* expectLink;
  };
  const Case cases[] = {
      {"see www.x/a?b=c now", 0, 5, "www.x/a?b=c"},
      {"no link here", 0, 0, ""},
      {"go HTTP://X now", 0, 4, "HTTP://X"},
      {"a ftp://f.org/x and http://h.com", 0, 3, "ftp://f.org/x"},
      // The whole address: queries, fragments, ports, user names, secure and mail schemes.
      {"q http://b.org/p?q=1&r=a;b#top", 0, 3, "http://b.org/p?q=1&r=a;b#top"},
      {"at https://u@h.org:8443/~me/x_y", 0, 4, "https://u@h.org:8443/~me/x_y"},
      {"write mailto:a.b+c@d.org today", 0, 7, "mailto:a.b+c@d.org"},
      // Sentence punctuation after an address is not part of it; a parenthesis it opened is.
      {"a ftp://f.org/x and http://h.com.", 16, 21, "http://h.com"},
      {"(see http://w.org/a_(b)), then", 0, 6, "http://w.org/a_(b)"},
      {"is it www.q.org?", 0, 7, "www.q.org"},
      {"caf\xE9 www.a\xE9z", 0, 6, "www.a"},
  };
  for (const auto& c : cases) {
    int pos = c.pos;
    std::string link = "stale";
    FindHyperlink(c.text, pos, link);
    EXPECT_EQ(pos, c.expectPos) << c.text;
    EXPECT_EQ(link, c.expectLink) << c.text;
  }
  // The loop the engines run: every link once, then an empty one.
  const std::string text = "www.a.com and www.b.com end";
  std::vector<std::string> found;
  int pos = 0;
  for (std::string link;; pos += static_cast<int>(link.size())) {
    FindHyperlink(text, pos, link);
    if (link.empty()) break;
    found.push_back(link);
  }
  EXPECT_EQ(found, (std::vector<std::string>{"www.a.com", "www.b.com"}));
}

TEST(PlainSheet, TableOfContents) {
  TpqPDFEngine engine;
  EXPECT_EQ(engine.AddTOCItem("closed", -1, 1, 0), -1);
  engine.Preferences().SetShowSetupDialog(false);
  engine.Preferences().SetOpenAfterCreate(false);
  engine.Preferences().SetOutputToUserStream(true);
  TMemoryStream out;
  engine.SetUserStream(&out);
  engine.BeginDoc();
  engine.NewPage();
  EXPECT_EQ(engine.AddTOCItem("page 0", -1, 0, 0), -1);
  EXPECT_EQ(engine.AddTOCItem("page 3", -1, 3, 0), -1);
  EXPECT_EQ(engine.AddTOCItem("bad parent", 0, 1, 0), -1);
  EXPECT_EQ(engine.AddTOCItem("first", -1, 1, 12.5), 0);
  EXPECT_EQ(engine.AddTOCItem("child", 0, 2, 0), 1);
  EXPECT_EQ(engine.AddTOCLink("link", 1, "http://x"), 2);
  EXPECT_EQ(engine.AddTOCLink("bad", 3, "http://x"), -1);
  ASSERT_EQ(engine.TOCCount(), 3);
  EXPECT_EQ(engine.TOCItem(0).Top, 12.5);
  EXPECT_EQ(engine.TOCItem(2).PageNo, 0);
  EXPECT_EQ(engine.TOCItem(2).Link, "http://x");
  engine.EndDoc();
  EXPECT_EQ(engine.TOCCount(), 0);
}
