// The system ANSI code page: every std::string of the system holds bytes of it. Text that
// arrives as UTF-8 or UTF-16 is converted where it enters (iconv).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vcl {

int SystemCodePage();            // default 1252
void SetSystemCodePage(int cp);  // raises EConvertError when iconv does not know "CP<cp>"

// Characters that the code page cannot hold become '?'.
std::string Utf8ToAnsi(std::string_view utf8);
std::string AnsiToUtf8(std::string_view ansi);
std::string Utf16ToAnsi(std::u16string_view utf16);
std::u16string AnsiToUtf16(std::string_view ansi);
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
// One code point appended as UTF-8 (a surrogate or a value past U+10FFFF as U+FFFD).
void AppendUtf8(std::string& out, char32_t c);
// Whole strings of a given code page (874, 932, 936, 949, 950, 1250-1258, 1361) to and from
// UTF-16. Decoding takes the string at once, so code pages whose converters join a base
// letter with the combining mark after it (1255, 1258) give the letter even when no mark
// follows; bytes that are no character there are dropped. Encoding turns characters the
// code page cannot hold into '?'.
std::u16string CodePageToUtf16(std::string_view bytes, int codePage);
std::string Utf16ToCodePage(std::u16string_view utf16, int codePage);
// The code pages the two functions above are tested with; all are single-byte but 932,
// 936, 949, 950 and 1361.
const std::vector<int>& SupportedCodePages();
// True for a lead byte of the system code page when it is a double-byte one (932, 936, 949,
// 950); the second form asks about any code page.
bool IsDBCSLeadByte(unsigned char b);
bool IsDBCSLeadByte(unsigned char b, int codePage);

}  // namespace vcl
