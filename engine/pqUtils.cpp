/*
 * Turns bytes, colours and text into the forms the writers emit: upper-case hex digits, channel
 * fractions with four decimals, and escaped PDF strings. It also does case-insensitive
 * replacement, angle conversion and small trims of paths, line ends and hex pairs. Both colour
 * helpers first pass the colour through ColorToRGB.
 */
#include "engine/pqUtils.h"

#include "platform/SysUtils.h"

namespace quill {

namespace {
// Indexed by a nibble, so byte 0xA7 becomes kHex[10] then kHex[7], "A7".
const char kHex[] = "0123456789ABCDEF";

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  throw EConvertError("'" + std::string(1, c) + "' is not a valid hexadecimal digit");
}

// Example: 128 / 255 = 0.50196, formatted as "0.5020".
std::string unit(int value) { return FormatFixed(value / 255.0, 4); }
}  // namespace

std::string StrToHex(std::string_view s) {
  std::string r;
  r.reserve(s.size() * 2);
  for (unsigned char c : s) {
    r.push_back(kHex[c >> 4]);
    r.push_back(kHex[c & 15]);
  }
  return r;
}

std::string HexToUnit(std::string_view hh) {
  // Only the first two characters are read; "FF" gives 255, which becomes "1.0000".
  if (hh.size() < 2) throw EConvertError("'" + std::string(hh) + "' is not a valid hexadecimal pair");
  return unit(hexDigit(hh[0]) * 16 + hexDigit(hh[1]));
}

std::string ColorToUnitRGB(TColor color) {
  uint32_t rgb = ColorToRGB(color);
  return unit(GetRValue(rgb)) + " " + unit(GetGValue(rgb)) + " " + unit(GetBValue(rgb));
}

std::string ColorToHex(TColor color) {
  uint32_t rgb = ColorToRGB(color);
  std::string bytes{static_cast<char>(GetRValue(rgb)), static_cast<char>(GetGValue(rgb)),
                    static_cast<char>(GetBValue(rgb))};
  return StrToHex(bytes);
}

std::string EscapeString(std::string_view s) {
  std::string r;
  r.reserve(s.size() + 8);
  for (char c : s) {
    switch (c) {
      case '\b': r += "\\b"; break;
      case '\t': r += "\\t"; break;
      case '\n': r += "\\n"; break;
      case '\f': r += "\\f"; break;
      case '\r': r += "\\r"; break;
      case '(': r += "\\("; break;
      case ')': r += "\\)"; break;
      case '\\': r += "\\\\"; break;
      default: r.push_back(c);
    }
  }
  return r;
}

std::string ReplaceText(std::string_view s, std::string_view oldText, std::string_view newText) {
  // An empty oldText would match at the same position forever, so s comes back unchanged.
  if (oldText.empty()) return std::string(s);
  // Matches are found in the lowered copies, but text is copied from s, so unreplaced text keeps
  // its case.
  std::string lower = LowerCase(s), lowerOld = LowerCase(oldText);
  std::string r;
  size_t pos = 0;
  for (;;) {
    size_t hit = lower.find(lowerOld, pos);
    if (hit == std::string::npos) break;
    r.append(s.substr(pos, hit - pos));
    r.append(newText);
    // Scanning resumes after the match, so matches never overlap: replacing "aa" in "aaa" leaves
    // one "a".
    pos = hit + oldText.size();
  }
  r.append(s.substr(pos));
  return r;
}

double DegToRad(double deg) { return deg * 0.017453292519943295769; }
double RadToDeg(double rad) { return rad * 57.295779513082320877; }

std::string ExtractAfterBackslash(std::string_view s) {
  size_t p = s.find_last_of("\\/");
  return std::string(p == std::string_view::npos ? s : s.substr(p + 1));
}

std::string StripFinalCRLF(std::string_view s) {
  if (s.size() >= 2 && s.substr(s.size() - 2) == "\r\n") s.remove_suffix(2);
  return std::string(s);
}

std::string ReverseHexPairs(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  size_t n = s.size() / 2 * 2;
  // Example "ABCDE": n is 4, giving "CD" then "AB"; the odd 'E' is then put first, so the result
  // is "ECDAB".
  for (size_t i = n; i >= 2; i -= 2) r.append(s.substr(i - 2, 2));
  if (s.size() % 2) r.insert(r.begin(), s.back());
  return r;
}

}  // namespace quill
