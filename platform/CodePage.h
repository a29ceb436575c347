// The system ANSI code page: every std::string of the system holds bytes of it. Text that
// arrives as UTF-8 or UTF-16 is converted where it enters (iconv).
#pragma once

#include <string>
#include <string_view>

namespace vcl {

int SystemCodePage();           // default 1252
void SetSystemCodePage(int cp);  // raises EConvertError when iconv does not know "CP<cp>"

// Characters that the code page cannot hold become '?'.
std::string Utf8ToAnsi(std::string_view utf8);
std::string AnsiToUtf8(std::string_view ansi);
std::string Utf16ToAnsi(std::u16string_view utf16);
std::u16string AnsiToUtf16(std::string_view ansi);
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
// True for a lead byte of a double-byte code page (932, 936, 949, 950).
bool IsDBCSLeadByte(unsigned char b);

}  // namespace vcl
