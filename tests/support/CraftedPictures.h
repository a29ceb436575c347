// Pictures crafted byte by byte: small files that claim large sizes, cut streams and
// directory chains, for the reader limits (tests/platform) and the converter (tests/cli).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

using Bytes = std::vector<uint8_t>;

inline void Le16(Bytes& b, uint32_t v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
inline void Le32(Bytes& b, uint32_t v) {
  Le16(b, v & 0xFFFF);
  Le16(b, v >> 16);
}
inline void Be32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back((v >> s) & 0xFF);
}

// An 8-bit RLE BMP of w x h with a two-colour palette and the given stream.
inline Bytes Rle8Bmp(int w, int h, const Bytes& stream) {
  Bytes b{'B', 'M'};
  Le32(b, static_cast<uint32_t>(14 + 40 + 8 + stream.size()));
  Le32(b, 0);
  Le32(b, 14 + 40 + 8);
  for (uint32_t v : {40u, static_cast<uint32_t>(w), static_cast<uint32_t>(h)}) Le32(b, v);
  Le16(b, 1);
  Le16(b, 8);
  for (uint32_t v : {1u, static_cast<uint32_t>(stream.size()), 0u, 0u, 2u, 0u}) Le32(b, v);
  for (uint32_t v : {0x000000u, 0xFFFFFFu}) Le32(b, v);
  b.insert(b.end(), stream.begin(), stream.end());
  return b;
}

// The same bitmap with its rows stored as they are.
inline Bytes StoredRows(Bytes bmp) {
  bmp[30] = 0;
  return bmp;
}

// A PNG of w x h, 8-bit RGBA, whose image data is `idat` (header only: no reader gets to
// inflate it before the size is judged).
inline Bytes PngHeader(uint32_t w, uint32_t h, size_t idat) {
  auto crc = [](const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
      c ^= p[i];
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return c ^ 0xFFFFFFFFu;
  };
  Bytes b{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto chunk = [&](const char* type, const Bytes& data) {
    Be32(b, static_cast<uint32_t>(data.size()));
    const size_t at = b.size();
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), data.begin(), data.end());
    Be32(b, crc(&b[at], 4 + data.size()));
  };
  Bytes ihdr;
  Be32(ihdr, w);
  Be32(ihdr, h);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  chunk("IHDR", ihdr);
  chunk("IDAT", Bytes(idat, 0));
  chunk("IEND", {});
  return b;
}

// A GIF whose screen and frame are w x h, padded with image data to `size` bytes.
inline Bytes GifHeader(int w, int h, size_t size) {
  Bytes b{'G', 'I', 'F', '8', '9', 'a'};
  Le16(b, w);
  Le16(b, h);
  b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, ','});
  Le16(b, 0);
  Le16(b, 0);
  Le16(b, w);
  Le16(b, h);
  b.insert(b.end(), {0, 2});
  while (b.size() + 256 < size) {
    b.push_back(255);
    b.insert(b.end(), 255, 0);
  }
  b.insert(b.end(), {0, ';'});
  return b;
}

// A baseline JPEG header of w x h (one component, one-bit Huffman codes) padded to size.
inline Bytes JpegHeader(int w, int h, size_t size) {
  Bytes b{0xFF, 0xD8, 0xFF, 0xDB, 0, 67, 0};
  b.insert(b.end(), 64, 1);
  b.insert(b.end(), {0xFF, 0xC0, 0, 11, 8, static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h),
                     static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w), 1, 1, 0x11, 0});
  for (uint8_t table : {0x00, 0x10}) {
    b.insert(b.end(), {0xFF, 0xC4, 0, 20, table, 1});
    b.insert(b.end(), 15, 0);
    b.push_back(0);
  }
  b.insert(b.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0});
  b.resize(size, 0);
  return b;
}

// A little-endian TIFF of `pages` bilevel pages of w x h sharing one strip (compression 1,
// or 4 for G4). loopTo >= 0 makes the last directory point back at that page.
inline Bytes Tiff(int pages, uint32_t w, uint32_t h, uint16_t compression = 1, int loopTo = -1) {
  const uint32_t strip = ((w + 7) / 8) * h > 4096 ? 4096 : ((w + 7) / 8) * h;
  Bytes b{'I', 'I', 42, 0};
  Le32(b, 8 + strip);
  b.insert(b.end(), strip, 0);
  const uint32_t ifdSize = 2 + 8 * 12 + 4, first = 8 + strip;
  for (int i = 0; i < pages; ++i) {
    Le16(b, 8);
    const uint32_t entries[8][3] = {{256, 4, w}, {257, 4, h}, {258, 3, 1}, {259, 3, compression},
                                    {262, 3, 0}, {273, 4, 8}, {278, 4, h}, {279, 4, strip}};
    for (const auto& e : entries) {
      Le16(b, e[0]);
      Le16(b, e[1]);
      Le32(b, 1);
      Le32(b, e[2]);
    }
    const bool last = i == pages - 1;
    Le32(b, !last ? first + (i + 1) * ifdSize : loopTo >= 0 ? first + loopTo * ifdSize : 0);
  }
  return b;
}

}  // namespace testsupport
