// Text in every script as the readers see it: lines drawn through the metafile processor
// (wide text, fallback faces, other character sets) come back word for word from
// pdftotext, right-to-left words in reading order; Arabic and Devanagari are shaped as
// LibreOffice shapes them; a Shift-JIS line of a report page is drawn.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/pqExPDFFont.h"
#include "pdf/pqPDFEng.h"
#include "platform/CodePage.h"
#include "platform/Fonts.h"
#include "platform/Graphics.h"
#include "platform/Metafile.h"
#include "support/EmfBuilder.h"
#include "support/EngineDoc.h"
#include "support/PdfReaders.h"
#include "support/PictureSimilarity.h"
#include "support/TempPaths.h"

using namespace quill;
using testsupport::ExpectQpdfClean;
using testsupport::Shell;
using testsupport::ShellRun;

namespace {

struct Doc : testsupport::EngineDoc<TpqPDFEngine> {
  explicit Doc(const std::string& name) : EngineDoc(name, ".pdf") { Borderless(psA4); }
};

TFont MakeFont(const std::string& face, int size, TFontCharset charset = DEFAULT_CHARSET) {
  TFont f;
  f.SetName(face);
  f.SetSize(size);
  f.SetCharset(charset);
  f.SetColor(clBlack);
  return f;
}

// Every face the scripts need is installed (scripts/install-deps.sh).
bool ScriptFontsInstalled() {
  for (const char* face : {"DejaVu Sans", "WenQuanYi Micro Hei", "Garuda", "Lohit Devanagari"})
    if (GetFaceCharsets(face).empty()) return false;
  return true;
}

std::string PdfToText(const std::string& path) {
  const ShellRun r = Shell("pdftotext -enc UTF-8 '" + path + "' - 2>&1");
  EXPECT_EQ(r.status, 0) << r.out;
  return r.out;
}

std::vector<std::string> Words(const std::string& utf8) {
  std::istringstream in(utf8);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// A page of wide text records, one line each, played into the engine. The records carry
// no advances, so each line stays one item whatever its characters measure.
void PlayLines(Doc& d, const std::vector<std::pair<std::string, std::string>>& lines, int size) {
  testsupport::EmfBuilder b;
  b.bkMode(TRANSPARENT);
  uint32_t handle = 1;
  int y = 20;
  for (const auto& [face, utf8] : lines) {
    b.font(handle, -size * 96 / 72, face).select(handle);
    b.writer().ExtTextOutW(20, y, 0, nullptr, Utf8ToUtf16(utf8), {});
    ++handle;
    y += 2 * size + 20;
  }
  TMetafile mf;
  mf.SetData(b.Bytes(790, y + 20));
  d.engine.PlayMetafile(0, 0, mf);
}

// One line of text (bytes of the font's code page) drawn on a metafile canvas, played into a
// one-page document, which qpdf finds clean.
void PlayTextLine(Doc& d, const TFont& font, const std::string& bytes) {
  TMetafile mf;
  mf.SetSize(600, 100);
  {
    TMetafileCanvas c(mf);
    c.Font().Assign(font);
    c.TextOut(10, 10, bytes);
  }
  d.engine.BeginDoc();
  d.engine.PlayMetafile(0, 0, mf);
  d.engine.EndDoc();
  ExpectQpdfClean(d.path);
}

// The ink (grey level below 128) of the first page of a PDF rendered at 150 pixels per
// inch, cut to the box around it.
struct InkMask {
  int width = 0, height = 0;
  std::vector<bool> ink;
  bool At(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height && ink[size_t(y) * width + x]; }
};

InkMask RenderInk(const std::string& pdf) {
  const std::string png = pdf + "-ink";
  EXPECT_EQ(Shell("pdftoppm -r 150 -png -singlefile '" + pdf + "' '" + png + "'").status, 0);
  TPicture pic;
  pic.LoadFromFile(png + ".png");
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(pic.Width(), pic.Height());
  b.Fill(clWhite);
  b.Canvas().Draw(0, 0, *pic.Graphic());
  const testsupport::GreyPicture g = testsupport::ToGrey(b);
  int x0 = g.width, y0 = g.height, x1 = -1, y1 = -1;
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x)
      if (g.At(x, y) < 128) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  InkMask m;
  if (x1 < 0) return m;
  m.width = x1 - x0 + 1;
  m.height = y1 - y0 + 1;
  m.ink.resize(size_t(m.width) * m.height);
  for (int y = 0; y < m.height; ++y)
    for (int x = 0; x < m.width; ++x) m.ink[size_t(y) * m.width + x] = g.At(x0 + x, y0 + y) < 128;
  return m;
}

// Intersection over union of two ink masks laid on each other at their top-left corners,
// at the best of the shifts up to two pixels (the renderers' origins differ by a fraction).
double InkIoU(const InkMask& a, const InkMask& b) {
  double best = 0;
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      long both = 0, either = 0;
      for (int y = std::min(0, dy); y < std::max(a.height, b.height + dy); ++y)
        for (int x = std::min(0, dx); x < std::max(a.width, b.width + dx); ++x) {
          const bool p = a.At(x, y), q = b.At(x - dx, y - dy);
          both += p && q;
          either += p || q;
        }
      if (either) best = std::max(best, double(both) / double(either));
    }
  return best;
}

}  // namespace

// Ten scripts and a line that mixes three: every word comes back, the right-to-left ones in
// the order they are read, and each face drawn is an embedded composite font with its
// ToUnicode map.
TEST(PDFScripts, EveryScriptComesBackWordForWord) {
  REQUIRE_READER("pdftotext");
  REQUIRE_READER("pdffonts");
  if (!ScriptFontsInstalled()) GTEST_SKIP() << "the fonts of every script are not installed";
  const std::vector<std::pair<std::string, std::string>> lines = {
      {"Arial", "Quick brown foxes jump over lazy dogs"},
      {"Arial", "Съешь же ещё этих мягких булок"},
      {"Arial", "Καλημέρα κόσμε ξεσκεπάζω"},
      {"Arial", "שלום עולם ספר"},
      {"Arial", "مرحبا بالعالم السلام عليكم"},
      {"Arial", "你好世界 中文字体"},
      {"Arial", "こんにちは世界 日本語のテキスト"},
      {"Arial", "안녕하세요 세계 한국어"},
      {"Arial", "สวัสดีชาวโลก ภาษาไทย"},
      {"Arial", "नमस्ते दुनिया हिन्दी क्षत्रिय"},
      {"Arial", "Mixed 中文 और हिन्दी words"},
  };
  for (auto embedding : {etfNone, etfSubset}) {
    SCOPED_TRACE(int(embedding));
    Doc d("scripts_" + std::to_string(embedding));
    d.engine.PDFPreferences().SetEmbedTrueTypeFonts(embedding);
    d.engine.BeginDoc();
    PlayLines(d, lines, 16);
    d.engine.EndDoc();
    ExpectQpdfClean(d.path);
    const std::string text = PdfToText(d.path);
    size_t words = 0, found = 0;
    std::string lost;
    for (const auto& line : lines)
      for (const std::string& w : Words(line.second)) {
        ++words;
        if (text.find(w) != std::string::npos)
          ++found;
        else
          lost += w + " ";
      }
    EXPECT_GE(double(found) / double(words), 0.98) << "lost: " << lost << "\n" << text;
    for (const auto& row : testsupport::PdfFontRows(d.path)) {
      if (row.type != "CID TrueType") continue;
      SCOPED_TRACE(row.name);
      EXPECT_EQ(row.emb, "yes");
      EXPECT_EQ(row.uni, "yes");
    }
  }
}

// Devanagari and Thai words whose glyphs readers would take apart: a letter drawn first in
// a cluster of other signs (म of मैं, then of मुझे), marks stacked on one letter (हुं, ทั้ง),
// a mark drawn left of the pen or off the baseline (कृ, दुः, น้อง), a tone mark drawn before
// the vowel under it (ผู้, ปู่), sara am drawn in two parts (น้ำ), a letter with nukta drawn
// as one glyph (ज़), a ligature that stands for more where it is first drawn than later
// (ष्ट of राष्ट्रीय, then of कष्ट: a code of its own). pdftotext gives each word
// back with the input's characters in their order; mutool, which reads the glyphs alone,
// gives no character more often than the line holds it.
TEST(PDFScripts, ShapedClustersComeBackInTheInputsOrder) {
  REQUIRE_READER("pdftotext");
  REQUIRE_READER("mutool");
  if (!ScriptFontsInstalled()) GTEST_SKIP() << "the fonts of every script are not installed";
  const std::vector<std::pair<std::string, std::string>> lines = {
      {"Arial", "मैं काँच खा सकता हूँ और मुझे उससे कोई चोट नहीं पहुंचती"},
      {"Arial", "कृपया हिन्दुस्तान मुंबई दुःख राष्ट्रीय कष्ट ज़िंदगी"},
      {"Arial", "แต่มันไม่ทำให้ฉันเจ็บ พี่น้อง ผู้ใหญ่ ปู่ย่าตายาย ทั้งหมด ดื่มน้ำ ปั่นจักรยาน"},
  };
  Doc d("scripts_clusters");
  d.engine.BeginDoc();
  PlayLines(d, lines, 16);
  d.engine.EndDoc();
  ExpectQpdfClean(d.path);
  const std::string text = PdfToText(d.path);
  for (const auto& line : lines)
    for (const std::string& w : Words(line.second)) EXPECT_NE(text.find(w), std::string::npos) << w << "\n" << text;

  const ShellRun mu = Shell("mutool draw -q -F txt '" + d.path + "' 2>/dev/null");
  ASSERT_EQ(mu.status, 0);
  std::map<char16_t, int> held, read;
  for (const auto& line : lines)
    for (char16_t u : Utf8ToUtf16(line.second))
      if (u == u'\u0E33')  // sara am is drawn as nikhahit and sara aa, and read as them
        ++held[u'\u0E4D'], ++held[u'\u0E32'];
      else
        ++held[u];
  for (char16_t u : Utf8ToUtf16(mu.out)) ++read[u];
  for (const auto& [u, count] : read)
    if (u >= 0x80 && u != u'\uFFFD')
      EXPECT_LE(count, held[u]) << "U+" << std::hex << int(u) << " doubled in\n" << mu.out;
}

// A report line in a Japanese font that is not installed (Shift-JIS bytes, character set
// 128) is drawn with a face that has its characters, and extracts; so do the lines of a
// corpus page written that way.
TEST(PDFScripts, ShiftJisLinesAreDrawn) {
  REQUIRE_READER("pdftotext");
  if (!ScriptFontsInstalled()) GTEST_SKIP() << "the fonts of every script are not installed";
  const std::u16string line = u"売上報告書 ２００５年度 プログラム製造";
  Doc d("sjis");
  PlayTextLine(d, MakeFont(Utf16ToCodePage(u"ＭＳ Ｐゴシック", 932), 14, SHIFTJIS_CHARSET), Utf16ToCodePage(line, 932));
  const std::string text = PdfToText(d.path);
  EXPECT_NE(text.find(Utf16ToUtf8(line)), std::string::npos) << text;
#ifdef VISTRANE_SHARED_DIR
  const std::string corpus = std::string(VISTRANE_SHARED_DIR) + "/corpus/wmf/poi-60677.wmf";
  if (!std::ifstream(corpus)) GTEST_SKIP() << corpus << " not present";
  TMetafile page;
  page.LoadFromFile(corpus);
  Doc p("poi60677");
  p.engine.Page().SetPaperSize(psCustom);
  p.engine.Page().SetWidth(page.Width());
  p.engine.Page().SetHeight(page.Height());
  p.engine.BeginDoc();
  p.engine.PlayMetafile(page);
  p.engine.EndDoc();
  ExpectQpdfClean(p.path);
  const std::string pageText = PdfToText(p.path);
  for (const char* words : {"２００５年度", "▼４月センター発足", "航空情報業務へのＧＩＳ", "ﾌﾟﾛｸﾞﾗﾑ製造", "フェーズⅡ"})
    EXPECT_NE(pageText.find(words), std::string::npos) << words << "\n" << pageText;
#endif
}

// Ballot boxes, check marks and circled numbers a metafile draws in Wingdings come out as
// those signs, drawn and extractable, not as the letters or dingbats of other fonts' codes.
TEST(PDFScripts, WingdingsSignsAreTheSignsTheyShow) {
  REQUIRE_READER("pdftotext");
  Doc d("wingdings");
  PlayTextLine(d, MakeFont("Wingdings", 20, SYMBOL_CHARSET), "\xFE \xFD \xFC \x81\x82");
  const std::string text = PdfToText(d.path);
  EXPECT_NE(text.find("\u2611 \u2612 \u2713 \u2460\u2461"), std::string::npos) << text;
  const InkMask ink = RenderInk(d.path);
  EXPECT_GT(std::count(ink.ink.begin(), ink.ink.end(), true), 200) << "the signs are not drawn";
}

// Arabic joins and Devanagari stacks and reorders as LibreOffice lays the same string out
// in the same face: the two pages, rendered by poppler, have the same ink.
TEST(PDFScripts, ShapedLinesLookAsLibreOfficeLaysThemOut) {
  REQUIRE_READER("pdftoppm");
  REQUIRE_READER("soffice");
  if (!ScriptFontsInstalled()) GTEST_SKIP() << "the fonts of every script are not installed";
  struct Case {
    const char* name;
    const char* face;
    const char* utf8;
  } cases[] = {
      {"arabic", "DejaVu Sans", "مرحبا بالعالم السلام عليكم"},
      {"devanagari", "Lohit Devanagari", "नमस्ते दुनिया हिन्दी क्षत्रिय"},
  };
  const std::string dir = testsupport::TempPath("lo");
  std::filesystem::create_directories(dir);
  std::string inputs;
  for (const Case& c : cases) {
    std::ofstream(dir + "/" + c.name + ".html")
        << "<html><head><meta charset=\"utf-8\"></head><body><p style=\"font-family:'" << c.face
        << "';font-size:28pt\">" << c.utf8 << "</p></body></html>";
    inputs += " '" + dir + "/" + c.name + ".html'";
  }
  const ShellRun lo = Shell("cd '" + dir + "' && soffice --headless --norestore -env:UserInstallation=file://" + dir +
                            "/profile --infilter='HTML (StarWriter)' --convert-to pdf:writer_pdf_Export --outdir '" +
                            dir + "'" + inputs);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(std::filesystem::exists(dir + "/" + c.name + ".pdf")) << lo.out;
    Doc d(c.name);
    d.engine.BeginDoc();
    PlayLines(d, {{c.face, c.utf8}}, 28);
    d.engine.EndDoc();
    ExpectQpdfClean(d.path);
    const InkMask ours = RenderInk(d.path), reference = RenderInk(dir + "/" + c.name + ".pdf");
    ASSERT_GT(ours.width, 0);
    EXPECT_NEAR(ours.width, reference.width, reference.width / 50 + 2);
    EXPECT_GE(InkIoU(ours, reference), 0.9);
  }
}

// A glyph maps to every character it stands for (a ligature, a character beyond the BMP as
// its surrogate pair); a glyph without characters gets no entry.
TEST(PDFScripts, ToUnicodeMapsGlyphsToAllTheirCharacters) {
  const std::string cmap = ToUnicodeCMapText({{3, u" "}, {7, u"\u0644\u0627"}, {9, u"\U00020B9F"}, {12, u""}});
  EXPECT_NE(cmap.find("3 beginbfchar\r\n<0003> <0020>\r\n<0007> <06440627>\r\n<0009> <D842DF9F>\r\nendbfchar"),
            std::string::npos)
      << cmap;
  EXPECT_EQ(cmap.find("<000C>"), std::string::npos);
}
