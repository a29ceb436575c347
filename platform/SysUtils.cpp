/*
 * Implements the conversion and text helpers: one parser backs both StrToInt, which raises, and
 * StrToIntDef, which falls back. Formatting goes through to_chars, case mapping and trimming work
 * on single bytes, and rounding uses the current floating-point mode.
 */
#include "platform/SysUtils.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace vcl {

namespace {
// Takes trimmed text with one optional sign, then decimal, $hex or 0x hex. Hex may reach
// UINT32_MAX, so "$FFFFFFFF" gives 4294967295.
bool parseInt(std::string_view s, long long& out) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  if (b == e) return false;
  bool neg = false;
  if (s[b] == '+' || s[b] == '-') {
    neg = s[b] == '-';
    ++b;
  }
  int base = 10;
  if (b < e && s[b] == '$') {
    base = 16;
    ++b;
  } else if (e - b > 2 && s[b] == '0' && (s[b + 1] == 'x' || s[b + 1] == 'X')) {
    base = 16;
    b += 2;
  }
  if (b == e) return false;
  long long v = 0;
  auto r = std::from_chars(s.data() + b, s.data() + e, v, base);
  // A partial parse such as "12a" is rejected, as is a second sign, since from_chars takes none
  // here.
  if (r.ec != std::errc() || r.ptr != s.data() + e) return false;
  out = neg ? -v : v;
  return out >= INT32_MIN && out <= (base == 16 ? int64_t(UINT32_MAX) : INT32_MAX);
}
}  // namespace

int StrToInt(std::string_view s) {
  long long v = 0;
  if (!parseInt(s, v)) throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
  // The uint32_t cast wraps large hex values, so "$FFFFFFFF" gives -1.
  return static_cast<int>(static_cast<uint32_t>(v));
}

int StrToIntDef(std::string_view s, int def) {
  long long v = 0;
  return parseInt(s, v) ? static_cast<int>(static_cast<uint32_t>(v)) : def;
}

void ListIndexError(long long index) { throw EListError("List index out of bounds (" + std::to_string(index) + ")"); }

std::string FormatFixed(double value, int decimals) {
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  // A fixed form longer than 512 bytes yields "0".
  if (r.ec != std::errc()) return "0";
  return std::string(buf, r.ptr);
}

std::string FormatShortest(double value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

// Non-ASCII bytes must match exactly.
bool SameText(std::string_view a, std::string_view b) { return LowerCase(a) == LowerCase(b); }

// In the default mode, 2.5 gives 2 and 3.5 gives 4.
long long RoundHalfEven(double v) { return static_cast<long long>(std::nearbyint(v)); }

}  // namespace vcl
