#include "images/pqGfxColors.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#ifdef QS_HAVE_IMAGEQUANT
#include <libimagequant.h>
#endif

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

// Whether the bitmap has at most maxColors distinct colours (stops counting past it).
bool fewColours(const TBitmap& bmp, int maxColors) {
  std::unordered_set<uint32_t> seen;
  const uint32_t* p = bmp.Bits();
  const size_t n = static_cast<size_t>(bmp.Width()) * static_cast<size_t>(bmp.Height());
  uint32_t last = 0;
  bool any = false;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t c = p[i] & 0xFFFFFF;
    if (any && c == last) continue;  // runs of one colour are the common case on a page
    any = true;
    last = c;
    if (seen.insert(c).second && seen.size() > static_cast<size_t>(maxColors)) return false;
  }
  return true;
}

#ifdef QS_HAVE_IMAGEQUANT
// libimagequant at speed 8: about four times faster than the default-quality setting on a
// page, with a palette that is hard to tell apart on report pages (text, rules, fills).
bool quantize(TBitmap& bmp, int maxColors) {
  const int w = bmp.Width(), h = bmp.Height();
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  const uint32_t* p = bmp.Bits();
  for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
    rgba[i * 4] = (p[i] >> 16) & 0xFF;
    rgba[i * 4 + 1] = (p[i] >> 8) & 0xFF;
    rgba[i * 4 + 2] = p[i] & 0xFF;
    rgba[i * 4 + 3] = 0xFF;
  }
  liq_attr* attr = liq_attr_create();
  if (!attr) return false;
  liq_set_max_colors(attr, maxColors);
  liq_set_speed(attr, 8);
  liq_image* img = liq_image_create_rgba(attr, rgba.data(), w, h, 0);
  liq_result* res = nullptr;
  bool ok = img && liq_image_quantize(img, attr, &res) == LIQ_OK;
  std::vector<uint8_t> indices;
  std::vector<uint32_t> palette;
  if (ok) {
    liq_set_dithering_level(res, 1.0f);
    indices.resize(static_cast<size_t>(w) * h);
    ok = liq_write_remapped_image(res, img, indices.data(), indices.size()) == LIQ_OK;
    const liq_palette* pal = liq_get_palette(res);
    for (unsigned i = 0; ok && i < pal->count; ++i)
      palette.push_back(uint32_t(pal->entries[i].r) << 16 | uint32_t(pal->entries[i].g) << 8 | pal->entries[i].b);
  }
  if (res) liq_result_destroy(res);
  if (img) liq_image_destroy(img);
  liq_attr_destroy(attr);
  if (ok) applyPalette(bmp, palette, indices);
  return ok;
}
#else
bool quantize(TBitmap&, int) { return false; }
#endif

}  // namespace

void ReduceToColourCount(TBitmap& bmp, int maxColors) {
  maxColors = std::clamp(maxColors, 2, 256);
  if (bmp.Empty() || fewColours(bmp, maxColors)) return;
  if (quantize(bmp, maxColors)) return;
  std::vector<uint32_t> palette;
  std::vector<uint8_t> indices;
  ReduceColors(bmp, maxColors, palette, indices);
  applyPalette(bmp, palette, indices);
}

void ReducePixelsToFormat(TBitmap& bmp) {
  const TPixelFormat pf = bmp.PixelFormat();
  if (bmp.Empty()) return;
  std::vector<uint32_t> palette;
  std::vector<uint8_t> indices;
  switch (pf) {
    case pf1bit: ReduceToMonochrome(bmp, palette, indices); return applyPalette(bmp, palette, indices);
    case pf4bit:
    case pf8bit: return ReduceToColourCount(bmp, pf == pf4bit ? 16 : 256);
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
