/*
 * Maps RTF font character sets to Windows code pages and decodes code-page bytes into Unicode
 * through iconv. Each code page gets one iconv converter (to UTF-32LE) and one TCodePageDecoder,
 * both cached in function-local static maps that live until program exit. A decoder whose
 * converter cannot be opened switches to 1252. The decoder precomputes a 256-entry single-byte
 * table and, for double-byte pages, a lead-byte set, while Pair decodes each two-byte sequence
 * through iconv on demand.
 */
#include "packs/richtext/RichCodePages.h"

#include <iconv.h>

#include <map>
#include <memory>

#include "platform/CodePage.h"

namespace richtext {

int CodePageOfCharset(int charset) {
  switch (charset) {
    case 0: return 1252;
    case 2: return 1252;  // symbol fonts: bytes kept, see the reader
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 255: return 437;
    default: return 0;
  }
}

namespace {

// Page 10000 uses the iconv name MACINTOSH; every other page is named "CP" plus its number, e.g.
// 1252 gives "CP1252".
std::string IconvName(int cp) {
  if (cp == 10000) return "MACINTOSH";
  return "CP" + std::to_string(cp);
}

// Decodes up to two bytes with iconv; U+FFFD on failure.
char32_t DecodeBytes(iconv_t cd, const char* bytes, size_t n) {
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0xFFFD;
  // Resets the converter's shift state so leftovers from an earlier call cannot affect this
  // decode.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // The bytes are copied because iconv takes a non-const input pointer; when n is 1 the zero
  // second byte is never read, since inLeft is 1.
  char in[2] = {bytes[0], n > 1 ? bytes[1] : '\0'};
  char* inp = in;
  size_t inLeft = n;
  char32_t out[4] = {};
  char* outp = reinterpret_cast<char*>(out);
  size_t outLeft = sizeof out;
  size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
  // An incomplete sequence, such as a lone lead byte, leaves input unconsumed and so also yields
  // U+FFFD.
  if (r == static_cast<size_t>(-1) || inLeft != 0) return 0xFFFD;
  // Pages with combining marks (1255, 1258) hold a character back until flushed.
  iconv(cd, nullptr, nullptr, &outp, &outLeft);
  // Only the first code point produced is returned.
  if (outLeft == sizeof out) return 0xFFFD;
  return out[0];
}

struct Converter {
  iconv_t cd;
  explicit Converter(int cp) { cd = iconv_open("UTF-32LE", IconvName(cp).c_str()); }
  ~Converter() {
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
};

Converter& ConverterFor(int cp) {
  static std::map<int, std::unique_ptr<Converter>> all;
  // operator[] inserts an empty entry on first lookup, so the converter is opened once per page,
  // even when iconv_open fails.
  auto& c = all[cp];
  if (!c) c = std::make_unique<Converter>(cp);
  return *c;
}

}  // namespace

TCodePageDecoder::TCodePageDecoder(int codePage) : fCodePage(codePage) {
  // Falls back when iconv has no converter for the requested page.
  if (ConverterFor(fCodePage).cd == reinterpret_cast<iconv_t>(-1)) fCodePage = 1252;
  auto lead = [&](int lo, int hi) {
    for (int b = lo; b <= hi; ++b) fLead[b] = true;
  };
  switch (fCodePage) {
    case 932:
      lead(0x81, 0x9F);
      lead(0xE0, 0xFC);
      fDouble = true;
      break;
    case 936:
    case 949:
    case 950:
      lead(0x81, 0xFE);
      fDouble = true;
      break;
    case 1361:
      lead(0x84, 0xD3);
      lead(0xD8, 0xDE);
      lead(0xE0, 0xF9);
      fDouble = true;
      break;
    default: break;
  }
  iconv_t cd = ConverterFor(fCodePage).cd;
  for (int b = 0; b < 256; ++b) {
    // ASCII bytes map to themselves without calling iconv.
    if (b < 0x80) {
      fSingle[b] = static_cast<char32_t>(b);
    } else if (fLead[b]) {
      fSingle[b] = 0xFFFD;
    } else {
      char c = static_cast<char>(b);
      char32_t u = DecodeBytes(cd, &c, 1);
      // Bytes a page leaves undefined keep their Latin-1 meaning rather than vanishing.
      fSingle[b] = u == 0xFFFD ? static_cast<char32_t>(b) : u;
    }
  }
}

char32_t TCodePageDecoder::Pair(uint8_t lead, uint8_t trail) const {
  char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  return DecodeBytes(ConverterFor(fCodePage).cd, in, 2);
}

const TCodePageDecoder& TCodePageDecoder::For(int codePage) {
  static std::map<int, std::unique_ptr<TCodePageDecoder>> all;
  // Keyed by the requested page, so an unknown page such as 9999 gets its own entry whose
  // CodePage() reports 1252.
  auto& d = all[codePage];
  if (!d) d = std::make_unique<TCodePageDecoder>(codePage);
  return *d;
}

std::string ToUtf8(const std::u32string& s) {
  std::string out;
  // One byte per code point is a lower bound on the UTF-8 length.
  out.reserve(s.size());
  for (char32_t c : s) vcl::AppendUtf8(out, c);
  return out;
}

}  // namespace richtext
