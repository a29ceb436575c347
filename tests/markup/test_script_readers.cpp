// Text beyond the system code page, read back by real readers: the Cyrillic sample (fonts of
// the Russian character set, the default code page 1252) as HTML, XHTML, SVG and RTF, and a
// page of Cyrillic, Greek and Devanagari words drawn as wide text, as HTML (character
// references) and RTF (\u words) read by LibreOffice.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "markup/pqHTMLEng.h"
#include "markup/pqRTFEng.h"
#include "markup/pqXHTMLEng.h"
#include "platform/CodePage.h"
#include "platform/Metafile.h"

#include "support/Readers.h"
#include "support/Shell.h"

using namespace quill;
using testsupport::ReadAll;
using testsupport::Shell;
using testsupport::ShellQuote;
using testsupport::ShellRun;

namespace {

namespace fs = std::filesystem;

const char* const kSampleWords[] = {"Отчёт",       "продажах", "Москва",  "Санкт-Петербург",
                                    "Новосибирск", "Итого",    "Страница"};

fs::path WorkDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  fs::path dir = fs::temp_directory_path() / ("vistrane_scripts_" + std::to_string(getpid()) + "_" + info->name());
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// The reader's text without blanks (ASCII, no-break and typographic ones): the sample's words
// may come as several runs placed side by side, and only the characters are checked here.
std::string Squeezed(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c <= ' ') continue;
    if (text.compare(i, 2, "\xC2\xA0") == 0) {
      ++i;
      continue;
    }
    if (text.compare(i, 6, "&nbsp;") == 0 || text.compare(i, 6, "&#160;") == 0) {
      i += 5;
      continue;
    }
    out += text[i];
  }
  return out;
}

// The text of markup: every tag left out.
std::string WithoutTags(const std::string& markup) {
  std::string out;
  bool inTag = false;
  for (char c : markup) {
    if (c == '<') inTag = true;
    if (!inTag) out += c;
    if (c == '>') inTag = false;
  }
  return out;
}

void ExpectWords(const std::string& text, const std::vector<std::string>& words, const std::string& what) {
  const std::string squeezed = Squeezed(text);
  for (const std::string& w : words)
    EXPECT_NE(squeezed.find(Squeezed(w)), std::string::npos) << what << " lacks " << w << ":\n" << text;
}

// Every character of the XML files (XHTML, SVG) as Python's parser reads them.
std::string XmlText(const std::vector<fs::path>& files) {
  std::string cmd =
      "/usr/bin/python3 -c 'import sys, xml.etree.ElementTree as E\n"
      "for f in sys.argv[1:]: print(\"\".join(E.parse(f).getroot().itertext()))'";
  for (const fs::path& f : files) cmd += " " + ShellQuote(f.string());
  ShellRun r = Shell(cmd);
  EXPECT_EQ(r.status, 0) << r.out;
  return r.out;
}

// LibreOffice's PDF of each file, read back with pdftotext (one soffice call).
std::vector<std::string> LibreOfficeText(const fs::path& dir, const std::vector<fs::path>& files) {
  std::string cmd = "soffice --headless --norestore -env:UserInstallation=file://" + (dir / "lo-profile").string() +
                    " --convert-to pdf --outdir " + ShellQuote((dir / "lo").string());
  for (const fs::path& f : files) cmd += " " + ShellQuote(f.string());
  ShellRun r = Shell(cmd);
  EXPECT_EQ(r.status, 0) << r.out;
  std::vector<std::string> out;
  for (const fs::path& f : files) {
    const fs::path pdf = dir / "lo" / (f.stem().string() + ".pdf");
    out.push_back(Shell("pdftotext -enc UTF-8 " + ShellQuote(pdf.string()) + " -").out);
  }
  return out;
}

TEST(ScriptReaders, CyrillicSampleInEveryMarkupFormat) {
  REQUIRE_READER("chromium");
  REQUIRE_READER("soffice");
  REQUIRE_READER("pdftotext");
  const std::string convert = VISTRANE_BINARY_DIR "/vistrane-convert";
  if (!fs::exists(convert)) GTEST_SKIP() << "vistrane-convert not built";
  const fs::path dir = WorkDir();
  const std::string sample = VISTRANE_SOURCE_DIR "/samples/cyrillic.ace";
  for (const char* name : {"sample.htm", "sample.xhtml", "sample.svg", "sample.rtf"}) {
    ShellRun r = Shell(convert + " " + ShellQuote(sample) + " " + ShellQuote((dir / name).string()));
    ASSERT_EQ(r.status, 0) << name << ": " << r.out;
  }
  const std::vector<std::string> words(std::begin(kSampleWords), std::end(kSampleWords));

  // HTML keeps its declared code page (windows-1252): the Russian letters are references.
  const std::string html = ReadAll((dir / "sample.htm").string());
  EXPECT_NE(html.find("&#1052;"), std::string::npos);  // М
  ShellRun dom = Shell("chromium --headless=new --no-sandbox --disable-gpu --dump-dom " +
                       ShellQuote("file://" + (dir / "sample.htm").string()));
  ExpectWords(WithoutTags(dom.out), words, "chromium's HTML");

  // XHTML and SVG are UTF-8 with the characters themselves.
  const std::string xhtml = ReadAll((dir / "sample.xhtml").string());
  EXPECT_NE(xhtml.find("Итого"), std::string::npos);
  EXPECT_EQ(xhtml.find("&#x"), std::string::npos);
  ExpectWords(XmlText({dir / "sample.xhtml"}), words, "the XHTML");
  ExpectWords(XmlText({dir / "sample1.svg", dir / "sample2.svg"}), words, "the SVG pages");

  const std::vector<std::string> rtf = LibreOfficeText(dir, {dir / "sample.rtf"});
  ExpectWords(rtf[0], words, "LibreOffice's RTF");
}

// One page of words in three scripts, each word its own wide text call, and one call that
// mixes them (no code page holds it: the item keeps its characters). HTML writes the letters
// its code page lacks as references, RTF as \u words; LibreOffice reads every word of both.
TEST(ScriptReaders, ThreeScriptsSideBySideInHtmlAndRtf) {
  REQUIRE_READER("soffice");
  REQUIRE_READER("pdftotext");
  const fs::path dir = WorkDir();
  const std::vector<std::u16string> words = {u"Привет", u"Καλημέρα", u"नमस्ते", u"Мир κόσμος संसार"};
  TMetafile mf;
  mf.SetSize(700, 120);
  {
    TMetafileCanvas c(mf);
    c.Font().SetName("Arial");
    c.Font().SetSize(14);
    c.Brush().SetStyle(bsClear);
    c.TextOutW(10, 10, words[0]);
    c.TextOutW(160, 10, words[1]);
    c.TextOutW(330, 10, words[2]);
    c.TextOutW(10, 60, words[3]);
  }
  auto write = [&](TpqCustomDocumentEngine& e, const std::string& name) {
    e.Preferences().SetShowSetupDialog(false);
    e.Preferences().SetOpenAfterCreate(false);
    e.SetFileName((dir / name).string());
    e.SetMeasurementUnit(muPixels);
    e.Page().SetPaperSize(psCustom);
    e.Page().SetWidth(700);
    e.Page().SetHeight(120);
    e.BeginDoc();
    e.PlayMetafile(0, 0, mf);
    e.EndDoc();
  };
  TpqHTMLEngine html;
  html.HTMLPreferences().SetPageEndLines(false);
  write(html, "words-html");
  TpqRTFEngine rtf;
  write(rtf, "words-rtf");

  const std::string htmlFile = ReadAll((dir / "words-html.htm").string());
  EXPECT_NE(htmlFile.find("&#2344;"), std::string::npos);  // न
  EXPECT_NE(htmlFile.find("&#954;"), std::string::npos);   // κ
  const std::string rtfFile = ReadAll((dir / "words-rtf.rtf").string());
  EXPECT_NE(rtfFile.find("\\uc1"), std::string::npos);
  EXPECT_NE(rtfFile.find("\\u2344?"), std::string::npos);

  std::vector<std::string> expected;
  for (const std::u16string& w : words) expected.push_back(Utf16ToUtf8(w));
  const std::vector<std::string> read = LibreOfficeText(dir, {dir / "words-html.htm", dir / "words-rtf.rtf"});
  ExpectWords(read[0], expected, "LibreOffice's HTML");
  ExpectWords(read[1], expected, "LibreOffice's RTF");
}

}  // namespace
