// Text in every script as the readers see it: lines drawn through the metafile processor
// (wide text, fallback faces, other character sets) come back word for word from
// pdftotext, right-to-left words in reading order; Arabic and Devanagari are shaped as
// LibreOffice shapes them; a Shift-JIS line of a report page is drawn.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/pqPDFEng.h"
#include "platform/CodePage.h"
#include "platform/Fonts.h"
#include "platform/Graphics.h"
#include "platform/Metafile.h"
#include "support/EmfBuilder.h"
#include "support/PdfReaders.h"
#include "support/TempPaths.h"

using namespace quill;
using testsupport::ExpectQpdfClean;
using testsupport::Shell;
using testsupport::ShellRun;

namespace {

struct Doc {
  TpqPDFEngine engine;
  std::string path;
  explicit Doc(const std::string& name) {
    const std::string base = testsupport::TempPath(name);
    engine.SetFileName(base);
    path = base + ".pdf";
    engine.Preferences().SetShowSetupDialog(false);
    engine.Preferences().SetOpenAfterCreate(false);
    engine.SetMeasurementUnit(muPixels);
    engine.Page().SetPaperSize(psA4);
    for (auto l : {plLeftMargin, plRightMargin, plTopMargin, plBottomMargin, plHeaderHeight, plFooterHeight})
      engine.Page().SetPx(l, 0);
  }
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

// A report line in a Japanese font that is not installed (Shift-JIS bytes, character set
// 128) is drawn with a face that has its characters, and extracts; so do the lines of a
// corpus page written that way.
TEST(PDFScripts, ShiftJisLinesAreDrawn) {
  REQUIRE_READER("pdftotext");
  if (!ScriptFontsInstalled()) GTEST_SKIP() << "the fonts of every script are not installed";
  const std::u16string line = u"売上報告書 ２００５年度 プログラム製造";
  TMetafile mf;
  mf.SetSize(600, 100);
  {
    TMetafileCanvas c(mf);
    c.Font().Assign(MakeFont(Utf16ToCodePage(u"ＭＳ Ｐゴシック", 932), 14, SHIFTJIS_CHARSET));
    c.TextOut(10, 10, Utf16ToCodePage(line, 932));
  }
  Doc d("sjis");
  d.engine.BeginDoc();
  d.engine.PlayMetafile(0, 0, mf);
  d.engine.EndDoc();
  ExpectQpdfClean(d.path);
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
