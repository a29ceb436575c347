// The text engine's encodings: the system code page ('?' for characters it lacks) and UTF-8,
// where a column is a character, not a byte; and the Cyrillic sample through the converter,
// decoded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "images/pqTXTEng.h"
#include "platform/CodePage.h"
#include "platform/Metafile.h"

#include "support/Shell.h"

using namespace quill;
namespace fs = std::filesystem;
using testsupport::ReadAll;
using testsupport::Shell;
using testsupport::ShellQuote;

namespace {

fs::path WorkDir() {
  fs::path dir = fs::temp_directory_path() / ("qs_txtenc_" + std::to_string(::getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
  }
  return out;
}

std::string WithoutBlanks(std::string s) {
  std::erase(s, ' ');
  return s;
}

// UTF-8 text with every character beyond ASCII as one '?'.
std::string Marked(const std::string& utf8) {
  std::string out;
  for (char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80)
      out += ch;
    else if ((c & 0xC0) != 0x80)
      out += '?';
  }
  return out;
}

// A text engine writing dir/out.txt in `encoding`, texts placed column by column.
void SetUpTextEngine(TpqTextEngine& e, const fs::path& dir, TpqTextEncoding encoding) {
  e.SetMeasurementUnit(muPixels);
  e.Preferences().SetShowSetupDialog(false);
  e.Preferences().SetOpenAfterCreate(false);
  e.SetFileName((dir / "out").string());
  e.SetColumnSpacing(0);
  e.SetTextEncoding(encoding);
}

}  // namespace

// Texts in a font of the Russian set (bytes of code page 1251) on one line, a later one
// written over an earlier one and another beyond its end: in UTF-8 the columns count letters
// of two bytes each once.
TEST(TextEncoding, ColumnsCountCharacters) {
  struct Case {
    TpqTextEncoding encoding;
    const char* expected;
  } cases[] = {{teUTF8, "МоXква  Y"}, {teANSI, "??X???  Y"}};
  for (const Case& k : cases) {
    const fs::path dir = WorkDir();
    TpqTextEngine e;
    SetUpTextEngine(e, dir, k.encoding);
    const int cw = e.TextSize("W", e.DefaultFont()).cx;
    e.BeginDoc();
    e.SetOriginMode(omPage);
    TFont f = e.DefaultFont();
    f.SetCharset(RUSSIAN_CHARSET);
    e.SetFont(f);
    e.TextOut(0, 0, Utf16ToCodePage(u"Москва", 1251));
    e.TextOut(2 * cw, 0, "X");
    e.TextOut(8 * cw, 0, "Y");
    e.EndDoc();
    const std::vector<std::string> lines = Lines(ReadAll((dir / "out.txt").string()));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], k.expected) << (k.encoding == teUTF8 ? "UTF-8" : "ANSI");
    fs::remove_all(dir);
  }
}

// The sample as UTF-8 holds every Russian word; in the system code page (1252) each letter
// is '?' and the lines are otherwise the same, column for column.
TEST(TextEncoding, CyrillicSampleDecoded) {
  const std::string convert = VISTRANE_BINARY_DIR "/vistrane-convert";
  if (!fs::exists(convert)) GTEST_SKIP() << "vistrane-convert not built";
  const fs::path dir = WorkDir();
  const std::string sample = ShellQuote(VISTRANE_SOURCE_DIR "/samples/cyrillic.ace");
  const std::string utf8File = (dir / "utf8.txt").string(), ansiFile = (dir / "ansi.txt").string();
  auto r = Shell(convert + " " + sample + " " + ShellQuote(utf8File) + " --set TextEncoding=UTF8");
  ASSERT_EQ(r.status, 0) << r.out;
  r = Shell(convert + " " + sample + " " + ShellQuote(ansiFile));
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string utf8 = ReadAll(utf8File);
  ASSERT_EQ(Utf16ToUtf8(Utf8ToUtf16(utf8)), utf8) << "not UTF-8";
  EXPECT_NE(utf8.compare(0, 3, "\xEF\xBB\xBF"), 0) << "no byte-order mark";
  // Blanks aside: a word may come as runs placed side by side.
  for (const char* word : {"Отчёт о продажах", "Москва", "Санкт-Петербург", "Новосибирск", "Итого", "Страница 2"})
    EXPECT_NE(WithoutBlanks(utf8).find(WithoutBlanks(word)), std::string::npos) << word;
  EXPECT_EQ(Lines(ReadAll(ansiFile)), Lines(Marked(utf8)));
}

// In UTF-8 a column holds a character with the marks and joined letters drawn as part of it:
// a text placed in the column after a Devanagari syllable or a Thai letter with its tone mark
// follows it whole instead of taking the place of one of its marks.
TEST(TextEncoding, ColumnsHoldWholeSyllables) {
  const std::pair<std::u16string, std::string> cases[] = {
      {u"\u0939\u0942\u0901", "\u0939\u0942\u0901x"},  // हूँ: a vowel sign and a nasal sign
      {u"\u0915\u094D\u0937", "\u0915\u094D\u0937x"},  // क्ष: two letters joined by a virama
      {u"\u0E17\u0E35\u0E48", "\u0E17\u0E35\u0E48x"},  // ที่: a vowel and a tone mark above
      {u"\u0915\u0916", "\u0915x"}};                   // two letters: two columns
  for (const auto& [text, expected] : cases) {
    const fs::path dir = WorkDir();
    TpqTextEngine e;
    SetUpTextEngine(e, dir, teUTF8);
    const int cw = e.TextSize("W", e.DefaultFont()).cx;
    TMetafile mf;
    mf.SetEnhanced(true);
    mf.SetSize(20 * cw, 40);
    {
      TMetafileCanvas c(mf);
      c.Font().SetName("Arial");
      c.Font().SetHeight(-13);
      c.TextOutW(0, 0, text);
      c.TextOutW(cw, 0, u"x");
    }
    e.BeginDoc();
    e.SetOriginMode(omPage);
    e.PlayMetafile(0, 0, mf);
    e.EndDoc();
    const std::vector<std::string> lines = Lines(ReadAll((dir / "out.txt").string()));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], expected);
    fs::remove_all(dir);
  }
}
