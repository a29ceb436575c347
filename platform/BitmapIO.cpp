// The BMP codec of TBitmap, TBitmap::Draw and TPicture's loading by content.
//
// The reader accepts every variant still met in files: the OS/2 core header and the
// Windows headers of 40 to 124 bytes; 1, 4, 8, 16, 24 and 32 bits; RLE4 and RLE8; bit
// fields (with or without alpha); bottom-up and top-down rows. Every offset, count and row
// is checked against the bytes before it is read.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/Codecs.h"
#include "platform/Graphics.h"
#include "platform/Images.h"
#include "platform/Metafile.h"

namespace vcl {

namespace {

// Little-endian readers. Callers check that enough bytes remain before calling them.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
void put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(x & 0xFF);
  v.push_back((x >> 8) & 0xFF);
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, x & 0xFFFF);
  put16(v, x >> 16);
}

// Every decoding failure ends here, so TPicture::LoadFromFile can catch EInvalidGraphic and prefix
// the file name.
[[noreturn]] void bad(const std::string& why) { throw EInvalidGraphic("Invalid bitmap: " + why); }

constexpr uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_ALPHABITFIELDS = 6;

// The decoded DIB header. height is stored positive, with the row order moved into topDown.
struct DibHeader {
  uint32_t headerSize = 0;
  int64_t width = 0, height = 0;
  bool topDown = false;
  unsigned bitCount = 0;
  uint32_t compression = BI_RGB;
  uint32_t colorsUsed = 0;
  uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  // The offset points past the header and, for headers under 52 bytes with bit fields, past the
  // mask words that follow it.
  size_t paletteOffset = 0;          // from the DIB's start
  // The 12-byte core header's palette holds 3-byte entries. Every other header uses 4-byte
  // entries.
  unsigned paletteEntrySize = 4;
};

// One channel described by a bit mask, scaled to 0..255.
struct MaskChannel {
  uint32_t mask = 0;
  unsigned shift = 0, bits = 0;
  // shift counts the zero bits below the mask and bits counts the run of ones above them. For
  // example, 0x03E0 gives shift 5 and bits 5.
  explicit MaskChannel(uint32_t m) : mask(m) {
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    while (shift + bits < 32 && ((m >> (shift + bits)) & 1)) ++bits;
  }
  // Scales a channel of 'bits' bits to 0..255 with rounding. For a 5-bit channel, 31 gives (7905 +
  // 15) / 31 = 255 and 16 gives (4080 + 15) / 31 = 132.
  uint32_t get(uint32_t v) const {
    if (!bits) return 0;
    uint32_t x = (v & mask) >> shift;
    uint32_t maxv = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1);
    return static_cast<uint32_t>((static_cast<uint64_t>(x) * 255 + maxv / 2) / maxv);
  }
};

// The 12-byte core header has unsigned 16-bit width and height and no compression field. Longer
// headers have signed 32-bit sizes, and fields are read only when the header is long enough to
// hold them.
DibHeader parseHeader(const uint8_t* d, size_t size) {
  DibHeader h;
  if (size < 12) bad("the header is truncated");
  h.headerSize = le32(d);
  if (h.headerSize == 12) {
    h.width = le16(d + 4);
    h.height = le16(d + 6);
    h.bitCount = le16(d + 10);
    h.paletteEntrySize = 3;
  } else {
    if (h.headerSize < 16 || h.headerSize > 1024) bad("unknown header size " + std::to_string(h.headerSize));
    if (size < h.headerSize) bad("the header is truncated");
    h.width = static_cast<int32_t>(le32(d + 4));
    h.height = static_cast<int32_t>(le32(d + 8));
    h.bitCount = le16(d + 14);
    if (h.headerSize >= 20) h.compression = le32(d + 16);
    if (h.headerSize >= 36) h.colorsUsed = le32(d + 32);
  }
  // A negative height marks rows stored top to bottom.
  if (h.height < 0) {
    h.topDown = true;
    h.height = -h.height;
  }
  h.paletteOffset = h.headerSize;
  if (h.compression == BI_BITFIELDS || h.compression == BI_ALPHABITFIELDS) {
    unsigned n = h.compression == BI_ALPHABITFIELDS ? 4 : 3;
    // Headers of 52 bytes or more carry the masks at offset 40, and from 56 bytes they include the
    // alpha mask. Shorter headers are followed by separate mask words that push the palette back.
    if (h.headerSize >= 52) {
      n = h.headerSize >= 56 ? 4 : 3;
      for (unsigned i = 0; i < n; ++i) h.masks[i] = le32(d + 40 + 4 * i);
    } else {
      if (size < h.headerSize + 4 * n) bad("the colour masks are truncated");
      for (unsigned i = 0; i < n; ++i) h.masks[i] = le32(d + h.headerSize + 4 * i);
      h.paletteOffset += 4 * n;
    }
  }
  return h;
}

// Runs before any allocation or pixel read, so unsupported depth and compression combinations are
// rejected up front. RLE is accepted only for bottom-up rows.
void validate(const DibHeader& h) {
  if (h.width <= 0 || h.height <= 0)
    bad("width and height must be positive (" + std::to_string(h.width) + " x " + std::to_string(h.height) + ")");
  static constexpr unsigned kDepths[] = {1, 4, 8, 16, 24, 32};
  if (std::find(std::begin(kDepths), std::end(kDepths), h.bitCount) == std::end(kDepths))
    bad("unsupported bit count " + std::to_string(h.bitCount));
  switch (h.compression) {
    case BI_RGB: break;
    case BI_RLE8:
      if (h.bitCount != 8 || h.topDown) bad("RLE8 needs 8 bits and bottom-up rows");
      break;
    case BI_RLE4:
      if (h.bitCount != 4 || h.topDown) bad("RLE4 needs 4 bits and bottom-up rows");
      break;
    case BI_BITFIELDS:
    case BI_ALPHABITFIELDS:
      if (h.bitCount != 16 && h.bitCount != 32) bad("bit fields need 16 or 32 bits");
      break;
    default: bad("unsupported compression " + std::to_string(h.compression));
  }
  CheckImagePixels("Invalid bitmap: ", h.width, h.height);
}

// Reads the palette only for depths up to 8. The entry count is colorsUsed, or 2^bitCount when
// colorsUsed is zero, capped at 2^bitCount and at the bytes present. *end receives the palette's
// end, which is where the pixels start when no offset is given.
std::vector<uint32_t> readPalette(const DibHeader& h, const uint8_t* d, size_t size, size_t* end) {
  std::vector<uint32_t> pal;
  *end = h.paletteOffset;
  if (h.bitCount > 8) return pal;
  size_t n = h.colorsUsed ? h.colorsUsed : (1u << h.bitCount);
  n = std::min<size_t>(n, 1u << h.bitCount);
  // Old writers put fewer entries than they declare; take what is there.
  size_t avail = h.paletteOffset <= size ? (size - h.paletteOffset) / h.paletteEntrySize : 0;
  if (avail == 0) bad("the colour table is missing");
  n = std::min(n, avail);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = d + h.paletteOffset + i * h.paletteEntrySize;
    // Entries are stored as blue, green, red, so each one becomes a 0x00RRGGBB word.
    pal.push_back((p[2] << 16) | (p[1] << 8) | p[0]);
  }
  *end = h.paletteOffset + n * h.paletteEntrySize;
  return pal;
}

uint32_t paletteWord(const std::vector<uint32_t>& pal, unsigned idx) {
  // An index past the palette reads as black. Palette colours are always opaque.
  return 0xFF000000u | (idx < pal.size() ? pal[idx] : 0);
}

// Rows are padded to a multiple of four bytes. A 3-pixel 24-bit row is (72 + 31) / 32 * 4 = 12
// bytes.
size_t rowStride(const DibHeader& h) { return ((static_cast<size_t>(h.width) * h.bitCount + 31) / 32) * 4; }

// Uncompressed rows of any depth (their bytes are checked before the bitmap is allocated).
void decodeRows(const DibHeader& h, const std::vector<uint32_t>& pal, const uint8_t* px, TBitmap& bmp) {
  const int w = static_cast<int>(h.width), ht = static_cast<int>(h.height);
  const size_t stride = rowStride(h);
  uint32_t m[4] = {h.masks[0], h.masks[1], h.masks[2], h.masks[3]};
  bool fields = h.compression == BI_BITFIELDS || h.compression == BI_ALPHABITFIELDS;
  // Without bit fields, 16-bit pixels are 5-5-5, and 32-bit pixels are 8-8-8 with the top byte
  // read as alpha.
  if (!fields && h.bitCount == 16) {
    m[0] = 0x7C00;
    m[1] = 0x03E0;
    m[2] = 0x001F;
  }
  if (!fields && h.bitCount == 32) {
    m[0] = 0xFF0000;
    m[1] = 0xFF00;
    m[2] = 0xFF;
    m[3] = 0xFF000000;
  }
  MaskChannel r(m[0]), g(m[1]), b(m[2]), a(m[3]);
  bool anyAlpha = false;
  for (int y = 0; y < ht; ++y) {
    // Output row y comes from file row ht-1-y for bottom-up data.
    const uint8_t* row = px + stride * (h.topDown ? y : ht - 1 - y);
    uint32_t* out = bmp.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      switch (h.bitCount) {
        // The leftmost pixel is in the high bit (1-bit) or the high nibble (4-bit).
        case 1: out[x] = paletteWord(pal, (row[x >> 3] >> (7 - (x & 7))) & 1); break;
        case 4: out[x] = paletteWord(pal, (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15); break;
        case 8: out[x] = paletteWord(pal, row[x]); break;
        case 24: out[x] = 0xFF000000u | (row[3 * x + 2] << 16) | (row[3 * x + 1] << 8) | row[3 * x]; break;
        default: {
          uint32_t v = h.bitCount == 16 ? le16(row + 2 * x) : le32(row + 4 * x);
          // When there is no alpha mask the pixel is opaque. Only a nonzero alpha sets anyAlpha.
          uint32_t alpha = m[3] ? a.get(v) : 0xFF;
          anyAlpha |= alpha != 0;
          out[x] = (alpha << 24) | (r.get(v) << 16) | (g.get(v) << 8) | b.get(v);
        }
      }
    }
  }
  // A 32-bit file whose alpha bytes are all zero is an opaque image with unused bytes.
  if (m[3] && !anyAlpha)
    for (int y = 0; y < ht; ++y)
      for (int x = 0; x < w; ++x) bmp.ScanLine(y)[x] |= 0xFF000000u;
  // The pixel format is switched to 32-bit only when the alpha values carry information, leaving
  // other images at the format set by readDibAt.
  if (m[3] && anyAlpha) bmp.SetPixelFormat(pf32bit);
}

// RLE8 / RLE4: pixels the stream skips keep colour 0 of the palette. A stream that stops
// before its end-of-bitmap code and before its last row is cut: the missing pixels are an
// error, not background.
void decodeRLE(const DibHeader& h, const std::vector<uint32_t>& pal, const uint8_t* p, size_t n, TBitmap& bmp) {
  const int w = static_cast<int>(h.width), ht = static_cast<int>(h.height);
  const bool four = h.compression == BI_RLE4;
  bmp.Fill(static_cast<TColor>(0));
  uint32_t c0 = paletteWord(pal, 0);
  for (int y = 0; y < ht; ++y) std::fill_n(bmp.ScanLine(y), w, c0);
  int x = 0, y = 0;  // y counts from the bottom row
  auto put = [&](unsigned idx) {
    // Pixels past the right edge or the top row are dropped, but x still advances, so the run
    // stays aligned.
    if (x < w && y < ht) bmp.ScanLine(ht - 1 - y)[x] = paletteWord(pal, idx);
    ++x;
  };
  size_t i = 0;
  while (i + 1 < n) {
    unsigned count = p[i], value = p[i + 1];
    i += 2;
    if (count) {
      for (unsigned k = 0; k < count; ++k) put(four ? ((k & 1) ? value & 15 : value >> 4) : value);
      continue;
    }
    if (value == 0) {
      x = 0;
      ++y;
      continue;
    }                        // end of line
    if (value == 1) return;  // end of bitmap
    if (value == 2) {        // delta
      if (i + 2 > n) bad("the RLE data is truncated");
      x += p[i];
      y += p[i + 1];
      i += 2;
      // A delta that moves past the top row ends decoding with the pixels so far.
      if (y > ht) return;
      continue;
    }
    // Absolute run of value pixels, padded to a 16-bit boundary.
    size_t bytes = four ? (value + 1) / 2 : value;
    if (i + bytes > n) bad("the RLE data is truncated");
    for (unsigned k = 0; k < value; ++k) put(four ? ((k & 1) ? p[i + k / 2] & 15 : p[i + k / 2] >> 4) : p[i + k]);
    // Absolute runs are padded to an even byte count. Five RLE4 pixels use 3 bytes and advance i
    // by 4.
    i += (bytes + 1) & ~size_t(1);
  }
  // Stopping early without an end-of-bitmap code counts as truncation unless the last row was
  // reached and filled to its width.
  if (y < ht - 1 || (y == ht - 1 && x < w))
    bad("the RLE data is truncated (it ends in row " + std::to_string(y + 1) + " of " + std::to_string(ht) + ")");
}

TPixelFormat formatOf(unsigned bits, const DibHeader& h) {
  switch (bits) {
    case 1: return pf1bit;
    case 4: return pf4bit;
    case 8: return pf8bit;
    // Only a bit-field file with a 6-bit green mask is 5-6-5. Every other 16-bit file is 5-5-5.
    case 16: return (h.compression == BI_BITFIELDS && h.masks[1] == 0x07E0) ? pf16bit : pf15bit;
    case 24: return pf24bit;
    default: return pf32bit;
  }
}

// The steps run in this order: header, icon height, validation, palette, pixel offset, then a size
// check on uncompressed data before the bitmap is allocated. Icon DIBs declare the height of the
// colour rows and the mask together, so it is halved first.
void readDibAt(const uint8_t* d, size_t size, int64_t pixelOffset, TBitmap& bmp, bool icon) {
  DibHeader h = parseHeader(d, size);
  if (icon) h.height /= 2;
  validate(h);
  size_t palEnd = 0;
  std::vector<uint32_t> pal = readPalette(h, d, size, &palEnd);
  // A negative pixelOffset means the pixels follow the palette directly.
  size_t off = pixelOffset >= 0 ? static_cast<size_t>(pixelOffset) : palEnd;
  if (off >= size) bad("the pixel data offset " + std::to_string(off) + " is beyond the end of the data");
  const bool rle = h.compression == BI_RLE8 || h.compression == BI_RLE4;
  const size_t avail = size - off;
  // RLE data has no fixed size, so decodeRLE checks it as it reads instead.
  if (!rle && rowStride(h) * h.height > avail)
    bad("the pixel data is truncated (" + std::to_string(avail) + " of " + std::to_string(rowStride(h) * h.height) +
        " bytes)");
  TBitmap out;
  out.SetSize(static_cast<int>(h.width), static_cast<int>(h.height));
  out.SetPixelFormat(formatOf(h.bitCount, h));
  if (rle)
    decodeRLE(h, pal, d + off, avail, out);
  else
    decodeRows(h, pal, d + off, out);
  out.Palette() = std::move(pal);
  if (icon) {
    // The AND mask follows the colour rows: a set bit is a transparent pixel.
    size_t colorBytes = ((static_cast<size_t>(h.width) * h.bitCount + 31) / 32) * 4 * h.height;
    size_t maskStride = ((static_cast<size_t>(h.width) + 31) / 32) * 4;
    const uint8_t* mask = d + off + colorBytes;
    // When the mask bytes are missing, every pixel is simply made opaque.
    bool hasMask = off + colorBytes + maskStride * h.height <= size;
    // A 32-bit icon keeps its own alpha and its mask is not applied.
    bool keepAlpha = out.PixelFormat() == pf32bit;
    for (int y = 0; y < h.height; ++y) {
      uint32_t* row = out.ScanLine(y);
      const uint8_t* mrow = hasMask ? mask + maskStride * (h.height - 1 - y) : nullptr;
      for (int x = 0; x < h.width; ++x) {
        if (!keepAlpha) row[x] |= 0xFF000000u;
        if (mrow && !keepAlpha && ((mrow[x >> 3] >> (7 - (x & 7))) & 1)) row[x] &= 0x00FFFFFFu;
      }
    }
    out.SetPixelFormat(pf32bit);
  }
  bmp = std::move(out);
}

// ---- Writer ----------------------------------------------------------------------------

uint32_t rgbOf(uint32_t word) { return word & 0x00FFFFFFu; }

// Palette indices of every pixel for the palette formats.
void indexed(const TBitmap& bmp, int bits, std::vector<uint32_t>& pal, std::vector<uint8_t>& idx) {
  if (bits == 1) {
    ReduceToMonochrome(bmp, pal, idx);
    return;
  }
  ReduceColors(bmp, 1 << bits, pal, idx);
}

}  // namespace

// A bare DIB, as found in resources and the clipboard, has no file header, so the pixels are taken
// to follow the palette.
void ReadDIB(const uint8_t* data, size_t size, TBitmap& bmp, bool icon) { readDibAt(data, size, -1, bmp, icon); }

void ReadBMP(const uint8_t* data, size_t size, TBitmap& bmp) {
  // The 14-byte file header must be followed by at least the 12-byte core header. offBits counts
  // from the file's start, so 14 is subtracted to make it relative to the DIB.
  if (size < 14 + 12 || data[0] != 'B' || data[1] != 'M') bad("not a BMP file");
  uint32_t offBits = le32(data + 10);
  if (offBits < 14 + 12 || offBits >= size)
    bad("the pixel data offset " + std::to_string(offBits) + " is outside the file");
  readDibAt(data + 14, size - 14, static_cast<int64_t>(offBits) - 14, bmp, false);
}

// Always writes a 40-byte header with bottom-up rows. 5-6-5 adds three mask words, and palette
// depths write all 2^bits entries, padded with zero. An 8-bit 10x2 image has stride 12, offBits 14
// + 40 + 1024 = 1078, and a total of 1102 bytes.
std::vector<uint8_t> WriteBMP(const TBitmap& bmp) {
  int bits;
  switch (bmp.PixelFormat()) {
    case pf1bit: bits = 1; break;
    case pf4bit: bits = 4; break;
    case pf8bit: bits = 8; break;
    case pf15bit:
    case pf16bit: bits = 16; break;
    case pf32bit: bits = 32; break;
    default: bits = 24;  // pfDevice and pfCustom are written as true colour
  }
  const int w = bmp.Width(), h = bmp.Height();
  const bool is565 = bmp.PixelFormat() == pf16bit;
  std::vector<uint32_t> pal;
  std::vector<uint8_t> idx;
  if (bits <= 8) indexed(bmp, bits, pal, idx);
  const size_t stride = ((static_cast<size_t>(w) * bits + 31) / 32) * 4;
  const size_t headerSize = 40, masks = is565 ? 12 : 0;
  const size_t palBytes = bits <= 8 ? (size_t(1) << bits) * 4 : 0;
  const size_t offBits = 14 + headerSize + masks + palBytes;
  std::vector<uint8_t> out;
  out.reserve(offBits + stride * h);
  out.push_back('B');
  out.push_back('M');
  put32(out, static_cast<uint32_t>(offBits + stride * h));
  put32(out, 0);
  put32(out, static_cast<uint32_t>(offBits));
  put32(out, 40);
  put32(out, static_cast<uint32_t>(w));
  put32(out, static_cast<uint32_t>(h));
  put16(out, 1);
  put16(out, static_cast<uint32_t>(bits));
  put32(out, is565 ? BI_BITFIELDS : BI_RGB);
  put32(out, static_cast<uint32_t>(stride * h));
  // 3780 pixels per metre.
  put32(out, 3780);  // 96 dpi
  put32(out, 3780);
  put32(out, bits <= 8 ? static_cast<uint32_t>(size_t(1) << bits) : 0);
  put32(out, 0);
  if (is565) {
    put32(out, 0xF800);
    put32(out, 0x07E0);
    put32(out, 0x001F);
  }
  // Entries written as 0x00RRGGBB little-endian come out in the file's blue, green, red, zero byte
  // order.
  for (size_t i = 0; bits <= 8 && i < (size_t(1) << bits); ++i) put32(out, i < pal.size() ? pal[i] : 0);
  std::vector<uint8_t> row(stride);
  for (int y = h - 1; y >= 0; --y) {
    std::fill(row.begin(), row.end(), 0);
    const uint32_t* src = bmp.ScanLine(y);
    const uint8_t* ix = bits <= 8 ? idx.data() + static_cast<size_t>(y) * w : nullptr;
    for (int x = 0; x < w; ++x) {
      uint32_t p = src[x];
      unsigned r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      switch (bits) {
        case 1: row[x >> 3] |= static_cast<uint8_t>((ix[x] & 1) << (7 - (x & 7))); break;
        case 4: row[x >> 1] |= static_cast<uint8_t>((ix[x] & 15) << ((x & 1) ? 0 : 4)); break;
        case 8: row[x] = ix[x]; break;
        case 16: {
          uint32_t v =
              is565 ? ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3) : ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
          row[2 * x] = v & 0xFF;
          row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
          break;
        }
        case 24:
          row[3 * x] = b;
          row[3 * x + 1] = g;
          row[3 * x + 2] = r;
          break;
        default:
          row[4 * x] = b;
          row[4 * x + 1] = g;
          row[4 * x + 2] = r;
          row[4 * x + 3] = p >> 24;
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  (void)rgbOf;
  return out;
}

// True only when some pixel is not fully opaque and some pixel is not fully clear. A picture that
// is all 0xFF or all 0 in alpha is treated as opaque.
bool HasAlphaChannel(const TBitmap& bmp) {
  if (bmp.PixelFormat() != pf32bit || bmp.Empty()) return false;
  const uint32_t* p = bmp.Bits();
  const size_t n = static_cast<size_t>(bmp.Width()) * bmp.Height();
  bool partial = false, visible = false;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t a = p[i] >> 24;
    partial = partial || a != 0xFF;
    visible = visible || a != 0;
  }
  // All-zero alpha is a 32-bit picture that never had an alpha channel: it is opaque.
  return partial && visible;
}

TBitmap FlattenOnto(const TBitmap& bmp, TColor background) {
  TBitmap out(bmp);
  const uint32_t bg = ColorToRGB(background);
  // The red component is taken from the low byte of the ColorToRGB result, unlike the pixel words,
  // which keep red in bits 16 to 23.
  const uint32_t br = bg & 0xFF, bgg = (bg >> 8) & 0xFF, bb = (bg >> 16) & 0xFF;
  uint32_t* p = out.Bits();
  const size_t n = static_cast<size_t>(out.Width()) * out.Height();
  for (size_t i = 0; i < n; ++i) {
    const uint32_t a = p[i] >> 24, r = (p[i] >> 16) & 0xFF, g = (p[i] >> 8) & 0xFF, b = p[i] & 0xFF;
    // Blends each channel over the background with rounding. Red 0 at alpha 128 over white gives
    // (0 + 255 * 127 + 127) / 255 = 127.
    const uint32_t nr = (r * a + br * (255 - a) + 127) / 255, ng = (g * a + bgg * (255 - a) + 127) / 255,
                   nb = (b * a + bb * (255 - a) + 127) / 255;
    p[i] = 0xFF000000u | (nr << 16) | (ng << 8) | nb;
  }
  out.SetPixelFormat(pf24bit);
  return out;
}

void TBitmap::Draw(TCanvas& canvas, const TRect& r) const {
  if (Empty()) return;
  // A picture with see-through parts: the raster canvas blends it with what is below; a
  // recording of the page (whose readers would take the colour channels alone, turning clear
  // areas black) gets it laid on white paper.
  if (!Transparent() && HasAlphaChannel(*this) && dynamic_cast<TMetafileCanvas*>(&canvas)) {
    const TBitmap flat = FlattenOnto(*this, clWhite);
    canvas.StretchBlt(r, flat, Rect(0, 0, fWidth, fHeight), canvas.CopyMode());
    return;
  }
  if (Transparent())
    canvas.TransparentStretchBlt(r, *this, Rect(0, 0, fWidth, fHeight), TransparentColor());
  else
    canvas.StretchBlt(r, *this, Rect(0, 0, fWidth, fHeight), canvas.CopyMode());
}

// Decodes into a temporary first, so a failed read throws and leaves this bitmap unchanged. The
// transparency settings belong to the object, not the file, so they carry over.
void TBitmap::LoadFromStream(TStream& stream) {
  std::vector<uint8_t> bytes = ReadRemaining(stream);
  TBitmap tmp;
  ReadBMP(bytes.data(), bytes.size(), tmp);
  tmp.fTransparent = fTransparent;
  tmp.fTransparentMode = fTransparentMode;
  tmp.fTransparentColor = fTransparentColor;
  *this = tmp;
}

void TBitmap::SaveToStream(TStream& stream) const {
  if (fWidth <= 0 || fHeight <= 0) throw EInvalidGraphic("Cannot save an empty bitmap");
  std::vector<uint8_t> bytes = WriteBMP(*this);
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// Reads from the current position to the end. The buffer is shrunk to whatever count Read returns.
std::vector<uint8_t> ReadRemaining(TStream& stream) {
  int64_t pos = stream.Position(), size = stream.Size();
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(0, size - pos)));
  if (!bytes.empty()) bytes.resize(static_cast<size_t>(stream.Read(bytes.data(), static_cast<int64_t>(bytes.size()))));
  return bytes;
}

TImageFormat SniffImageFormat(const uint8_t* d, size_t n) {
  auto starts = [&](const char* sig, size_t len) { return n >= len && std::memcmp(d, sig, len) == 0; };
  if (starts("BM", 2)) return TImageFormat::BMP;
  if (starts("\x89PNG\r\n\x1a\n", 8)) return TImageFormat::PNG;
  if (starts("\xFF\xD8\xFF", 3)) return TImageFormat::JPEG;
  if (starts("GIF87a", 6) || starts("GIF89a", 6)) return TImageFormat::GIF;
  if (starts("II*\0", 4) || starts("MM\0*", 4) || starts("II+\0", 4) || starts("MM\0+", 4)) return TImageFormat::TIFF;
  // An EMF begins with record type 1 and holds its signature at offset 40.
  if (n >= 44 && le32(d) == 1 && std::memcmp(d + 40, " EMF", 4) == 0) return TImageFormat::EMF;
  if (starts("\xD7\xCD\xC6\x9A", 4)) return TImageFormat::WMF;
  if (n >= 18 && (le16(d) == 1 || le16(d) == 2) && le16(d + 2) == 9 && (le16(d + 4) == 0x100 || le16(d + 4) == 0x300))
    return TImageFormat::WMF;
  // The icon test is the weakest signature, so it runs last: a zero word, a type of 1 or 2, and a
  // nonzero image count.
  if (n >= 6 && le16(d) == 0 && (le16(d + 2) == 1 || le16(d + 2) == 2) && le16(d + 4) > 0) return TImageFormat::ICO;
  return TImageFormat::Unknown;
}

namespace {
// Returns null for PNG, TIFF and Unknown. LoadFromFile handles those cases before it calls this.
std::unique_ptr<TGraphic> graphicFor(TImageFormat f) {
  switch (f) {
    case TImageFormat::BMP: return std::make_unique<TBitmap>();
    case TImageFormat::JPEG: return std::make_unique<TJPEGImage>();
    case TImageFormat::GIF: return std::make_unique<TGIFImage>();
    case TImageFormat::ICO: return std::make_unique<TIcon>();
    case TImageFormat::EMF:
    case TImageFormat::WMF: return std::make_unique<TMetafile>();
    default: return nullptr;
  }
}

// PNG and TIFF have no graphic class of their own: they load into a TBitmap (TIFF: the
// first page).
std::unique_ptr<TGraphic> decodeToBitmap(TImageFormat f, const std::vector<uint8_t>& bytes) {
  auto bmp = std::make_unique<TBitmap>();
  if (f == TImageFormat::PNG) {
    ReadPNG(bytes.data(), bytes.size(), *bmp);
  } else {
    *bmp = ReadTIFFPage(bytes.data(), bytes.size(), ReadTIFFPageOffsets(bytes.data(), bytes.size()).front(), 0);
  }
  return bmp;
}
}  // namespace

// fGraphic is replaced only after a successful load. Decoding and stream errors are rethrown with
// the file name in front.
void TPicture::LoadFromFile(const std::string& fileName) {
  std::vector<uint8_t> bytes = ReadFileBytes(fileName);
  TImageFormat f = SniffImageFormat(bytes.data(), bytes.size());
  try {
    if (f == TImageFormat::Unknown) throw EInvalidGraphic("Unknown picture file format");
    std::unique_ptr<TGraphic> g;
    if (f == TImageFormat::PNG || f == TImageFormat::TIFF) {
      g = decodeToBitmap(f, bytes);
    } else {
      g = graphicFor(f);
      TMemoryStream m;
      m.Bytes() = std::move(bytes);
      g->LoadFromStream(m);
    }
    fGraphic = std::move(g);
  } catch (const EInvalidGraphic& e) {
    throw EInvalidGraphic(fileName + ": " + e.Message());
  } catch (const EStreamError& e) {
    throw EInvalidGraphic(fileName + ": " + e.Message());
  }
}

void TPicture::SaveToFile(const std::string& fileName) const {
  if (!fGraphic) throw EInvalidGraphic(fileName + ": the picture is empty");
  fGraphic->SaveToFile(fileName);
}

}  // namespace vcl
