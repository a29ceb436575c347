// Text and colour helpers shared by the writers.
#pragma once

#include <string>
#include <string_view>

#include "platform/Graphics.h"

namespace quill {

using namespace vcl;

// Each byte as two upper-case hexadecimal digits.
std::string StrToHex(std::string_view s);
// Two hex digits as value / 255, formatted "%1.4f" with '.' whatever the locale.
std::string HexToUnit(std::string_view hh);
// "R G B" as unit fractions: red 255, green 0, blue 128 -> "1.0000 0.0000 0.5020".
std::string ColorToUnitRGB(TColor color);
// Six upper-case hex digits, red, green, blue.
std::string ColorToHex(TColor color);
// Backspace, tab, LF, FF, CR, '(', ')' and '\' escaped for PDF strings.
std::string EscapeString(std::string_view s);
// Replaces every occurrence of oldText (compared without case) by newText.
std::string ReplaceText(std::string_view s, std::string_view oldText, std::string_view newText);
double DegToRad(double deg);
double RadToDeg(double rad);
// The part after the last '\' (or '/'), or s when it holds none.
std::string ExtractAfterBackslash(std::string_view s);
// s without one final CR LF.
std::string StripFinalCRLF(std::string_view s);
// The two-character groups of s in reverse order: "AABBCC" -> "CCBBAA".
std::string ReverseHexPairs(std::string_view s);

}  // namespace quill
