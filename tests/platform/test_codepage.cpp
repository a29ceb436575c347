// Code-page conversion of whole strings: every supported code page round-trips text of its
// script, single-byte code pages round-trip every byte that is a character, and letters
// that a converter holds back for a possible combining mark still come out.

#include <gtest/gtest.h>

#include <map>

#include "platform/CodePage.h"

using namespace vcl;

namespace {

// Text of each code page's script, as UTF-8.
const std::map<int, const char*> kSamples = {
    {874, "ภาษาไทย"},       {932, "日本語のテキスト"},   {936, "简体中文文本"},  {949, "한국어 텍스트"},
    {950, "繁體中文文字"},  {1250, "Žluťoučký kůň"},     {1251, "Съешь же ещё"}, {1252, "Café € “quoted” –"},
    {1253, "Αθήνα"},        {1254, "İstanbul ğüşöç"},    {1255, "שלום עולם"},    {1256, "مرحبا بالعالم"},
    {1257, "Ąžuolas ėglė"}, {1258, "Tiếng Việt có dấu"}, {1361, "한국어"},
};

}  // namespace

TEST(CodePage, EverySupportedCodePageRoundTripsTextOfItsScript) {
  for (int cp : SupportedCodePages()) {
    SCOPED_TRACE(cp);
    ASSERT_TRUE(kSamples.count(cp));
    const std::u16string text = Utf8ToUtf16(kSamples.at(cp));
    const std::string bytes = Utf16ToCodePage(text, cp);
    EXPECT_EQ(bytes.find('?'), std::string::npos) << "a character did not fit the code page";
    EXPECT_EQ(Utf16ToUtf8(CodePageToUtf16(bytes, cp)), kSamples.at(cp));
  }
}

TEST(CodePage, SingleByteCodePagesRoundTripEveryCharacterByte) {
  for (int cp : SupportedCodePages()) {
    if (cp == 932 || cp == 936 || cp == 949 || cp == 950 || cp == 1361) continue;
    SCOPED_TRACE(cp);
    int characters = 0;
    for (int b = 0x20; b < 0x100; ++b) {
      const std::string byte(1, static_cast<char>(b));
      const std::u16string u = CodePageToUtf16(byte, cp);
      if (u.empty()) continue;  // not a character in this code page
      ++characters;
      EXPECT_EQ(u.size(), 1u) << b;
      EXPECT_EQ(Utf16ToCodePage(u, cp), byte) << b;
    }
    EXPECT_GT(characters, 0x60);
  }
}

// A Hebrew or Vietnamese letter at the end of a string, or followed by another letter, is
// kept; a base letter and a combining mark become one character.
TEST(CodePage, HeldBackLettersAreNotLost) {
  struct Case {
    int cp;
    std::string bytes;
    const char* utf8;
  } cases[] = {
      {1255, "\xF9\xEC\xE5\xED", "שלום"},
      {1255, "\xE0", "א"},
      {1258, "Vi\xEA\xF2t", "Việt"},  // e-circumflex + combining dot below
      {1258, "a\xEC", "á"},           // a + combining acute
      {1258, "a", "a"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf16ToUtf8(CodePageToUtf16(c.bytes, c.cp)), c.utf8) << c.cp;
}

TEST(CodePage, BytesThatAreNoCharacterAreDropped) {
  EXPECT_EQ(Utf16ToUtf8(CodePageToUtf16("a\x81z", 1252)), "az");
  EXPECT_EQ(Utf16ToUtf8(CodePageToUtf16("\x93\xfa\x82", 932)), "日");  // a lone lead byte at the end
  EXPECT_EQ(Utf16ToCodePage(u"a\u4e00z", 1252), "a?z");
}
