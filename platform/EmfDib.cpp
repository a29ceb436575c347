/*
 * Decodes the device-independent bitmaps that metafile records carry into TBitmap pixels, and
 * encodes part of a bitmap as a 24-bit DIB. readInfo parses the header, the bit-field masks and
 * the colour table into a DibInfo, and refuses sizes and depths it cannot handle. DecodeDib then
 * sends the rows through decodeRows, or through decodeRle for RLE4 and RLE8, writing opaque
 * 0xFFRRGGBB pixels into a new bitmap. DecodeDibAlpha rereads the same header to pull out only the
 * alpha channel of a 32-bit DIB. EncodeDib24 goes the other way: it writes a 40-byte header and
 * bottom-up rows padded to four bytes.
 */
#include "platform/EmfDib.h"

#include <algorithm>

namespace vcl {

using namespace emf;

namespace {
// Values of the header's compression field; DecodeDib refuses any other value.
constexpr uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_ALPHABITFIELDS = 6;
// Refuse bitmaps beyond this many pixels: a metafile record claiming more is damaged.
constexpr int64_t kMaxDibPixels = int64_t(1) << 26;

// What readInfo takes from the header. height is stored positive and topDown records its sign.
// masks hold red, green, blue and alpha in that order. For indexed depths palette always has 2^bpp
// entries, so any index read from the bits stays in range.
struct DibInfo {
  int width = 0, height = 0;
  bool topDown = false;
  int bpp = 0;
  uint32_t compression = BI_RGB;
  uint32_t masks[4] = {0, 0, 0, 0};
  std::vector<uint32_t> palette;  // 0x00RRGGBB
};

// Position of the lowest set bit, which is the shift that brings a mask's channel down to bit 0;
// an empty mask gives 0. Example: 0x03E0 gives 5.
int lowBit(uint32_t m) {
  int s = 0;
  while (m && !(m & 1)) {
    m >>= 1;
    ++s;
  }
  return s;
}
// Number of set bits, which is the width of the channel; 0x03E0 gives 5.
int bitCount(uint32_t m) {
  int n = 0;
  while (m) {
    n += m & 1;
    m >>= 1;
  }
  return n;
}

// Scales a masked channel to 0..255. Example: with the 5-bit mask 0x03E0, a channel value of 31
// gives 31 * 255 / 31 = 255 and a value of 16 gives 131. An empty mask gives 0.
uint8_t maskChannel(uint32_t v, uint32_t mask) {
  if (!mask) return 0;
  int shift = lowBit(mask), n = bitCount(mask);
  uint32_t c = (v & mask) >> shift;
  // A mask 32 bits wide cannot use 1u << 32, so its maximum is written out.
  uint32_t max = n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1;
  return static_cast<uint8_t>(max ? c * 255 / max : 0);
}

// Parses the header at the start of info and its colour table. It returns false for an unknown
// header size, too few bytes, a non-positive or over-budget size, or an unsupported depth. A size
// of 12 is the core header, with 16-bit sizes and 3-byte palette entries. A size of 40 or more is
// the info header family, and its size also places the palette.
bool readInfo(const ByteView& info, bool palColors, DibInfo& d) {
  uint32_t hsize = info.u32(0);
  size_t palOff = 0;
  int palEntrySize = 4;
  uint32_t clrUsed = 0;
  if (hsize == 12) {  // BITMAPCOREHEADER
    if (!info.has(0, 12)) return false;
    d.width = info.u16(4);
    d.height = info.i16(6);
    d.bpp = info.u16(10);
    palOff = 12;
    palEntrySize = 3;
  } else if (hsize >= 40) {
    if (!info.has(0, 40)) return false;
    d.width = info.i32(4);
    d.height = info.i32(8);
    d.bpp = info.u16(14);
    d.compression = info.u32(16);
    clrUsed = info.u32(32);
    palOff = hsize;
    // Bit-field masks sit inside a header of at least 52 bytes. Otherwise they follow the 40-byte
    // header, and the colour table then starts 12 or 16 bytes later. A fourth (alpha) mask is read
    // for BI_ALPHABITFIELDS or for a header of 56 bytes or more.
    if (d.compression == BI_BITFIELDS || d.compression == BI_ALPHABITFIELDS) {
      bool inHeader = hsize >= 52;
      size_t mo = inHeader ? 40 : hsize;
      int n = d.compression == BI_ALPHABITFIELDS || hsize >= 56 ? 4 : 3;
      if (!info.has(mo, size_t(n) * 4)) return false;
      for (int i = 0; i < n; ++i) d.masks[i] = info.u32(mo + 4 * i);
      if (!inHeader) palOff += size_t(n) * 4;
    }
  } else {
    return false;
  }
  // A negative height marks top-down rows. INT32_MIN has no positive counterpart and is refused.
  if (d.height < 0) {
    if (d.height == INT32_MIN) return false;
    d.topDown = true;
    d.height = -d.height;
  }
  // Example: 10000 x 10000 is 100,000,000 pixels, over the 67,108,864 budget, so it is refused
  // before any bitmap is allocated.
  if (d.width <= 0 || d.height <= 0 || int64_t(d.width) * d.height > kMaxDibPixels) return false;
  if (d.bpp <= 8) {
    if (d.bpp != 1 && d.bpp != 4 && d.bpp != 8) return false;
    // A nonzero clrUsed no larger than the depth allows gives the number of table entries.
    // Example: an 8-bit DIB with clrUsed 16 reads 16 entries and leaves indices 16..255 black.
    size_t n = clrUsed && clrUsed <= (1u << d.bpp) ? clrUsed : (1u << d.bpp);
    d.palette.assign(size_t(1) << d.bpp, 0);
    for (size_t i = 0; i < n; ++i) {
      // With palette-index colours the table holds indices, not colours, so the entries become an
      // even grey ramp: n = 4 gives 0, 85, 170, 255.
      if (palColors) {
        uint32_t g = static_cast<uint32_t>(i * 255 / std::max<size_t>(1, n - 1));
        d.palette[i] = g << 16 | g << 8 | g;
        continue;
      }
      size_t o = palOff + i * palEntrySize;
      if (!info.has(o, 3)) break;  // a short colour table: the rest stays black
      // Entries are stored blue, green, red. The core header's entries have no fourth byte, hence
      // palEntrySize 3.
      d.palette[i] = uint32_t(info.u8(o + 2)) << 16 | uint32_t(info.u8(o + 1)) << 8 | info.u8(o);
    }
  } else if (d.bpp != 16 && d.bpp != 24 && d.bpp != 32) {
    return false;
  }
  // A 16-bit BI_RGB DIB is 5-5-5. Setting its masks here lets decodeRows read it like a bit-field
  // DIB.
  if (d.compression == BI_RGB && d.bpp == 16) {
    d.masks[0] = 0x7C00;
    d.masks[1] = 0x03E0;
    d.masks[2] = 0x001F;
  }
  return true;
}

// Makes a colour opaque: the top byte is forced to 0xFF, since the decoded colours carry no alpha.
uint32_t px(uint32_t rgb) { return 0xFF000000u | (rgb & 0xFFFFFF); }

// Decodes uncompressed rows. Each row is padded to a multiple of 4 bytes: width 3 at 24 bits is 9
// bytes, padded to 12. Bottom-up rows fill the bitmap from its last line upwards.
void decodeRows(const DibInfo& d, const ByteView& bits, TBitmap& bmp) {
  size_t stride = ((size_t(d.width) * d.bpp + 31) / 32) * 4;
  for (int row = 0; row < d.height; ++row) {
    size_t ro = size_t(row) * stride;
    // A row is decoded only when its whole stride is present, so the per-pixel reads below never
    // run past the data.
    if (!bits.has(ro, stride)) break;  // missing rows stay white
    int y = d.topDown ? row : d.height - 1 - row;
    uint32_t* out = bmp.ScanLine(y);
    // The common true-colour rows, read straight from the bytes (the whole row is there).
    const uint8_t* in = bits.data() + ro;
    if (d.bpp == 24) {
      for (int x = 0; x < d.width; ++x, in += 3) out[x] = px(uint32_t(in[2]) << 16 | uint32_t(in[1]) << 8 | in[0]);
      continue;
    }
    if (d.bpp == 32 && d.compression == BI_RGB) {
      for (int x = 0; x < d.width; ++x, in += 4) out[x] = px(uint32_t(in[2]) << 16 | uint32_t(in[1]) << 8 | in[0]);
      continue;
    }
    for (int x = 0; x < d.width; ++x) {
      switch (d.bpp) {
        // For 1-bit and 4-bit pixels the leftmost pixel sits in the high bits. At 1 bit, x = 10
        // reads bit 7 - 2 = 5 of byte 1; at 4 bits, odd x take the low nibble.
        case 1: out[x] = px(d.palette[(bits.u8(ro + x / 8) >> (7 - x % 8)) & 1]); break;
        case 4: out[x] = px(d.palette[(bits.u8(ro + x / 2) >> (x % 2 ? 0 : 4)) & 15]); break;
        case 8: out[x] = px(d.palette[bits.u8(ro + x)]); break;
        case 16: {
          uint32_t v = bits.u16(ro + 2 * size_t(x));
          out[x] = px(uint32_t(maskChannel(v, d.masks[0])) << 16 | uint32_t(maskChannel(v, d.masks[1])) << 8 |
                      maskChannel(v, d.masks[2]));
          break;
        }
        case 24: {
          size_t o = ro + 3 * size_t(x);
          out[x] = px(uint32_t(bits.u8(o + 2)) << 16 | uint32_t(bits.u8(o + 1)) << 8 | bits.u8(o));
          break;
        }
        // Only 32-bit bit-field pixels reach this branch, because 32-bit BI_RGB rows took the fast
        // path above. Each colour channel is pulled out through its mask, and the alpha mask plays
        // no part in the colour.
        default: {
          uint32_t v = bits.u32(ro + 4 * size_t(x));
          if (d.compression == BI_BITFIELDS || d.compression == BI_ALPHABITFIELDS)
            v = uint32_t(maskChannel(v, d.masks[0])) << 16 | uint32_t(maskChannel(v, d.masks[1])) << 8 |
                maskChannel(v, d.masks[2]);
          out[x] = px(v);
        }
      }
    }
  }
}

// Run-length encoded rows (always bottom-up). Pixels the runs do not reach stay white.
void decodeRle(const DibInfo& d, const ByteView& bits, TBitmap& bmp) {
  // RLE4 packs two indices a byte, high nibble first. Masking idx with 15 or 255 keeps every index
  // inside the palette.
  bool four = d.compression == BI_RLE4;
  // Runs start at the bottom row, because RLE rows are stored bottom-up.
  int x = 0, y = d.height - 1;
  size_t i = 0;
  // Writes a pixel only when it lies inside the bitmap, but always advances x. Runs that overflow
  // a row, or deltas that jump outside, are therefore clipped rather than wrapped.
  auto put = [&](int idx) {
    if (x >= 0 && x < d.width && y >= 0 && y < d.height) bmp.ScanLine(y)[x] = px(d.palette[idx & (four ? 15 : 255)]);
    ++x;
  };
  while (bits.has(i, 2) && y >= 0) {
    uint8_t n = bits.u8(i), v = bits.u8(i + 1);
    i += 2;
    // An encoded run: n pixels of value v. At 4 bits the pixels alternate between v's two nibbles,
    // so n = 5 and v = 0x12 give 1 2 1 2 1.
    if (n > 0) {
      for (int k = 0; k < n; ++k) put(four ? (k % 2 ? v & 15 : v >> 4) : v);
      continue;
    }
    // Escape codes: 0 0 ends the line, 0 1 ends the bitmap, and 0 2 moves right by the next byte
    // and up by the byte after it.
    if (v == 0) {
      x = 0;
      --y;
      continue;
    }
    if (v == 1) break;
    if (v == 2) {
      x += bits.u8(i);
      y -= bits.u8(i + 1);
      i += 2;
      continue;
    }
    // Absolute mode: v literal pixels follow, padded to an even number of bytes. Example: RLE4
    // with v = 5 uses 3 bytes and skips 4.
    size_t bytes = four ? (v + 1) / 2 : v;
    if (!bits.has(i, bytes)) break;
    for (int k = 0; k < v; ++k) {
      uint8_t b = bits.u8(i + (four ? k / 2 : k));
      put(four ? (k % 2 ? b & 15 : b >> 4) : b);
    }
    i += (bytes + 1) & ~size_t(1);
  }
}
}  // namespace

std::unique_ptr<TBitmap> DecodeDib(ByteView info, ByteView bits, bool palColors) {
  DibInfo d;
  if (!readInfo(info, palColors, d)) return nullptr;
  // RLE is accepted only together with its matching depth. Any other pairing, like any unknown
  // compression, is refused below.
  bool rle = (d.compression == BI_RLE8 && d.bpp == 8) || (d.compression == BI_RLE4 && d.bpp == 4);
  if (!rle && d.compression != BI_RGB && d.compression != BI_BITFIELDS && d.compression != BI_ALPHABITFIELDS)
    return nullptr;  // embedded JPEG or PNG: not drawn by this player
  auto bmp = std::make_unique<TBitmap>(d.width, d.height);
  // Only 32-bit sources are reported as pf32bit; every other depth decodes as 24-bit.
  bmp->SetPixelFormat(d.bpp == 32 ? pf32bit : pf24bit);
  if (rle)
    decodeRle(d, bits, *bmp);
  else
    decodeRows(d, bits, *bmp);
  return bmp;
}

std::vector<uint8_t> DecodeDibAlpha(ByteView info, ByteView bits) {
  DibInfo d;
  // Alpha is decoded only when every row is present, unlike the colour rows, which accept short
  // bits. The result is one byte a pixel, row-major and top-down.
  if (!readInfo(info, false, d) || d.bpp != 32) return {};
  // The top byte, or the alpha mask of a bit-field bitmap; colour masks that use the top
  // byte leave no room for alpha.
  uint32_t alphaMask = 0xFF000000u;
  if (d.compression == BI_BITFIELDS || d.compression == BI_ALPHABITFIELDS) {
    if (d.masks[3])
      alphaMask = d.masks[3];
    else if ((d.masks[0] | d.masks[1] | d.masks[2]) & 0xFF000000u)
      return {};
  } else if (d.compression != BI_RGB) {
    return {};
  }
  // 32-bit rows need no padding, so the stride is width * 4.
  size_t stride = size_t(d.width) * 4;
  if (!bits.has(0, stride * size_t(d.height))) return {};
  std::vector<uint8_t> alpha(size_t(d.width) * size_t(d.height));
  for (int row = 0; row < d.height; ++row) {
    int y = d.topDown ? row : d.height - 1 - row;
    for (int x = 0; x < d.width; ++x)
      alpha[size_t(y) * size_t(d.width) + size_t(x)] =
          maskChannel(bits.u32(size_t(row) * stride + size_t(x) * 4), alphaMask);
  }
  return alpha;
}

void EncodeDib24(const TBitmap& src, const TRect& r0, std::vector<uint8_t>& info, std::vector<uint8_t>& bits) {
  // r0 is clipped to the bitmap first. An empty or inverted rectangle gives a header with zero
  // width or height and no bits.
  TRect r{std::max(0, r0.Left), std::max(0, r0.Top), std::min(src.Width(), r0.Right),
          std::min(src.Height(), r0.Bottom)};
  int w = std::max(0, r.Width()), h = std::max(0, r.Height());
  size_t stride = ((size_t(w) * 24 + 31) / 32) * 4;
  info.clear();
  // Header fields in order: size, width, positive height (bottom-up), one plane, 24 bits, BI_RGB,
  // image size, two resolutions, then zero colours used and zero important.
  ByteWriter(info)
      .u32(40)
      .i32(w)
      .i32(h)
      .u16(1)
      .u16(24)
      .u32(BI_RGB)
      .u32(uint32_t(stride * h))
      .i32(3780)
      .i32(3780)
      .u32(0)
      .u32(0);
  bits.assign(stride * h, 0);
  for (int row = 0; row < h; ++row) {
    // Row 0 of the DIB is the bottom line of the rectangle.
    const uint32_t* in = src.ScanLine(r.Top + h - 1 - row) + r.Left;
    uint8_t* out = bits.data() + size_t(row) * stride;
    for (int x = 0; x < w; ++x) {
      // The 0xAARRGGBB word is split into blue, green and red bytes; the alpha byte is dropped.
      out[3 * x] = in[x] & 0xFF;
      out[3 * x + 1] = (in[x] >> 8) & 0xFF;
      out[3 * x + 2] = (in[x] >> 16) & 0xFF;
    }
  }
}

}  // namespace vcl
