// Code pages of RTF text: the bytes of \'hh escapes and literal text decode through the
// current font's character set (or the document's \ansicpg) into Unicode. Single-byte
// pages decode through a 256-entry table, double-byte pages (932, 936, 949, 950, 1361)
// through their lead-byte ranges and iconv. Tables are built once per code page.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Graphics.h"

namespace richtext {

// The Windows code page of a font character set; 0 for DEFAULT_CHARSET (use the document's).
int CodePageOfCharset(int charset);

class TCodePageDecoder {
public:
  // Unknown code pages fall back to 1252.
  explicit TCodePageDecoder(int codePage);
  int CodePage() const { return fCodePage; }
  bool DoubleByte() const { return fDouble; }
  bool IsLeadByte(uint8_t b) const { return fDouble && fLead[b]; }
  char32_t Single(uint8_t b) const { return fSingle[b]; }
  // A lead byte and its trail byte; U+FFFD when the pair does not decode.
  char32_t Pair(uint8_t lead, uint8_t trail) const;

  // The shared decoder of a code page.
  static const TCodePageDecoder& For(int codePage);

private:
  int fCodePage;
  bool fDouble = false;
  char32_t fSingle[256];
  bool fLead[256] = {};
};

// UTF-32 to UTF-8 (invalid code points become U+FFFD).
std::string ToUtf8(const std::u32string& s);

}  // namespace richtext
