#include "images/pqGfxColors.h"

#include <vector>

#include "platform/Codecs.h"

namespace quill {

namespace {

void applyPalette(TBitmap& bmp, const std::vector<uint32_t>& palette, const std::vector<uint8_t>& indices) {
  uint32_t* p = bmp.Bits();
  const size_t n = static_cast<size_t>(bmp.Width()) * static_cast<size_t>(bmp.Height());
  for (size_t i = 0; i < n && i < indices.size(); ++i) {
    const uint32_t c = indices[i] < palette.size() ? palette[indices[i]] : 0;
    p[i] = 0xFF000000u | (c & 0xFFFFFF);  // palette entries are 0x00RRGGBB, as the pixels
  }
}

// Keeps the top bits of each channel and repeats them into the low ones, so that white
// stays 255.
uint8_t keepBits(uint8_t v, int bits) {
  const int shift = 8 - bits;
  const uint8_t top = static_cast<uint8_t>(v >> shift);
  return static_cast<uint8_t>((top << shift) | (top >> (bits - shift)));
}

}  // namespace

void ReducePixelsToFormat(TBitmap& bmp) {
  const TPixelFormat pf = bmp.PixelFormat();
  if (bmp.Empty()) return;
  std::vector<uint32_t> palette;
  std::vector<uint8_t> indices;
  switch (pf) {
    case pf1bit:
      ReduceToMonochrome(bmp, palette, indices);
      return applyPalette(bmp, palette, indices);
    case pf4bit:
    case pf8bit:
      ReduceColors(bmp, pf == pf4bit ? 16 : 256, palette, indices);
      return applyPalette(bmp, palette, indices);
    case pf15bit:
    case pf16bit: {
      uint32_t* p = bmp.Bits();
      const size_t n = static_cast<size_t>(bmp.Width()) * static_cast<size_t>(bmp.Height());
      const int greenBits = pf == pf16bit ? 6 : 5;
      for (size_t i = 0; i < n; ++i) {
        const uint32_t c = p[i];
        p[i] = 0xFF000000u | (uint32_t(keepBits((c >> 16) & 0xFF, 5)) << 16) |
               (uint32_t(keepBits((c >> 8) & 0xFF, greenBits)) << 8) | keepBits(c & 0xFF, 5);
      }
      return;
    }
    default: return;
  }
}

}  // namespace quill
