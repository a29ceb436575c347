/*
 * Converts text between a process-wide system code page (1252 by default), UTF-8, UTF-16LE and any
 * given code page, using iconv. Each conversion goes through convert, which takes a descriptor
 * cached for its pair of encodings and resets it. convert then works in 4096-byte chunks and puts
 * a replacement in place of each input unit it cannot convert. Text that is all ASCII, in a code
 * page listed as ASCII-compatible, skips iconv: each unit is simply copied to the wider or
 * narrower type. Code page 65001 is named "UTF-8"; any other number n is named "CP" followed by n.
 */
#include "platform/CodePage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/SysUtils.h"

namespace vcl {

namespace {
int gCodePage = 1252;

// For example, 1252 gives "CP1252".
std::string cpName(int cp) { return cp == 65001 ? "UTF-8" : "CP" + std::to_string(cp); }

// One conversion descriptor per pair of encodings, opened on first use and kept (the system
// runs on one thread); each use starts from the initial shift state.
struct Descriptors {
  std::map<std::pair<std::string, std::string>, iconv_t> open;
  ~Descriptors() {
    for (auto& [names, cd] : open) iconv_close(cd);
  }
};

iconv_t descriptor(const char* to, const char* from) {
  // Static, so every cached descriptor is closed by the Descriptors destructor at exit.
  static Descriptors kept;
  auto it = kept.open.find({to, from});
  if (it == kept.open.end()) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
      throw EConvertError(std::string("No conversion from ") + from + " to " + to);
    it = kept.open.emplace(std::make_pair(std::string(to), std::string(from)), cd).first;
  }
  // Null buffers reset the descriptor to its initial shift state before each use.
  iconv(it->second, nullptr, nullptr, nullptr, nullptr);
  return it->second;
}

// Converts bytes between encodings; unconvertible input units become replacement. At the
// end the converter is flushed, so a character it held back (a base letter waiting for a
// combining mark) is written too.
std::string convert(const char* to, const char* from, std::string_view in, std::string_view replacement, size_t unit) {
  iconv_t cd = descriptor(to, from);
  std::string out;
  out.reserve(in.size() * 2);
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  std::vector<char> buf(4096);
  while (left > 0) {
    char* dst = buf.data();
    size_t room = buf.size();
    size_t r = iconv(cd, &src, &left, &dst, &room);
    // iconv advances both pointers even when it fails, so what it produced is kept before the
    // error is handled.
    out.append(buf.data(), static_cast<size_t>(dst - buf.data()));
    if (r == static_cast<size_t>(-1)) {
      // E2BIG only means the output chunk is full; the next pass starts with an empty chunk.
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL: skip one input unit (a whole UTF-8 sequence where we can tell).
      size_t skip = std::min(left, unit);
      if (unit == 1 && std::string_view(from) == "UTF-8") {
        unsigned char c = static_cast<unsigned char>(*src);
        // A lead byte of 0xE2 skips 3 bytes; a stray byte of 0x80 to 0xBF skips 1. The skip never
        // exceeds what is left.
        skip = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        skip = std::min(skip, left);
      }
      src += skip;
      left -= skip;
      out.append(replacement);
    }
  }
  char* dst = buf.data();
  size_t room = buf.size();
  // A null input flushes any character the converter is still holding.
  iconv(cd, nullptr, nullptr, &dst, &room);
  out.append(buf.data(), static_cast<size_t>(dst - buf.data()));
  return out;
}

std::string ansiReplacement() { return "?"; }

// Code pages whose first 128 codes are ASCII, one byte each, with nothing held back for a
// mark that may follow: their ASCII text converts unit for unit without iconv.
bool asciiCompatible(int cp) { return cp == 65001 || cp == 874 || (cp >= 1250 && cp <= 1258); }

template <typename Unit>
bool isAscii(std::basic_string_view<Unit> text) {
  for (Unit u : text)
    if (static_cast<std::make_unsigned_t<Unit>>(u) >= 0x80) return false;
  return true;
}

template <typename To, typename From>
std::basic_string<To> widenOrNarrow(std::basic_string_view<From> ascii) {
  // Copies unit by unit, which is correct only for ASCII; every caller checks isAscii first.
  return std::basic_string<To>(ascii.begin(), ascii.end());
}
}  // namespace

int SystemCodePage() { return gCodePage; }

void SetSystemCodePage(int cp) {
  // The code page is tested by opening a converter, and gCodePage changes only on success, so an
  // unknown page keeps the old one.
  iconv_t cd = iconv_open("UTF-8", cpName(cp).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) throw EConvertError("Unknown code page " + std::to_string(cp));
  iconv_close(cd);
  gCodePage = cp;
}

std::string Utf8ToAnsi(std::string_view utf8) {
  // For UTF-8 the bytes are returned as they are, without validation.
  if (gCodePage == 65001) return std::string(utf8);
  return convert(cpName(gCodePage).c_str(), "UTF-8", utf8, ansiReplacement(), 1);
}

std::string AnsiToUtf8(std::string_view ansi) {
  if (gCodePage == 65001) return std::string(ansi);
  return convert("UTF-8", cpName(gCodePage).c_str(), ansi, "\xEF\xBF\xBD", 1);
}

std::string Utf16ToAnsi(std::u16string_view utf16) {
  if (asciiCompatible(gCodePage) && isAscii(utf16)) return widenOrNarrow<char>(utf16);
  std::string_view bytes(reinterpret_cast<const char*>(utf16.data()), utf16.size() * 2);
  return convert(cpName(gCodePage).c_str(), "UTF-16LE", bytes, ansiReplacement(), 2);
}

std::u16string AnsiToUtf16(std::string_view ansi) {
  if (asciiCompatible(gCodePage) && isAscii(ansi)) return widenOrNarrow<char16_t>(ansi);
  // The replacement is two bytes, one UTF-16LE unit; b.size() / 2 gives the count of units.
  std::string b = convert("UTF-16LE", cpName(gCodePage).c_str(), ansi, std::string("\xFD\xFF", 2), 1);
  return std::u16string(reinterpret_cast<const char16_t*>(b.data()), b.size() / 2);
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::string b = convert("UTF-16LE", "UTF-8", utf8, std::string("\xFD\xFF", 2), 1);
  return std::u16string(reinterpret_cast<const char16_t*>(b.data()), b.size() / 2);
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string_view bytes(reinterpret_cast<const char*>(utf16.data()), utf16.size() * 2);
  return convert("UTF-8", "UTF-16LE", bytes, "\xEF\xBF\xBD", 2);
}

void AppendUtf8(std::string& out, char32_t c) {
  // Values above 0x10FFFF, and surrogates, become U+FFFD. For example, 0x20AC encodes as E2 82 AC.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::u16string CodePageToUtf16(std::string_view bytes, int codePage) {
  if (asciiCompatible(codePage) && isAscii(bytes)) return widenOrNarrow<char16_t>(bytes);
  // The empty replacement means unconvertible bytes are dropped.
  std::string b = convert("UTF-16LE", cpName(codePage).c_str(), bytes, {}, 1);
  return std::u16string(reinterpret_cast<const char16_t*>(b.data()), b.size() / 2);
}

std::string Utf16ToCodePage(std::u16string_view utf16, int codePage) {
  if (asciiCompatible(codePage) && isAscii(utf16)) return widenOrNarrow<char>(utf16);
  std::string_view bytes(reinterpret_cast<const char*>(utf16.data()), utf16.size() * 2);
  return convert(cpName(codePage).c_str(), "UTF-16LE", bytes, "?", 2);
}

const std::vector<int>& SupportedCodePages() {
  static const std::vector<int> pages = {874,  932,  936,  949,  950,  1250, 1251, 1252,
                                         1253, 1254, 1255, 1256, 1257, 1258, 1361};
  return pages;
}

// Uses the current system code page.
bool IsDBCSLeadByte(unsigned char b) { return IsDBCSLeadByte(b, gCodePage); }

bool IsDBCSLeadByte(unsigned char b, int codePage) {
  switch (codePage) {
    // In code page 932, 0x82 is a lead byte but 0xA0 is not. Every code page not listed here,
    // UTF-8 included, has no lead bytes.
    case 932: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936:
    case 949:
    case 950: return b >= 0x81 && b <= 0xFE;
    default: return false;
  }
}

}  // namespace vcl
