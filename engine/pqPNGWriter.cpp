/*
 * Encodes a bitmap as an in-memory PNG: 8-bit RGB, with one colour marked transparent through a
 * tRNS chunk. WritePNG writes the signature, IHDR and tRNS, then the pixel data. PNGScanlines
 * builds raw rows, PNGCompress deflates them, and WritePNGImageData splits the result into IDAT
 * chunks before IEND. Every chunk is framed by WritePNGChunk with its length and a CRC.
 */
#include "engine/pqPNGWriter.h"

#include <zlib.h>

#include <algorithm>

#include "engine/pqFilters.h"
#include "platform/SysUtils.h"

namespace quill {

namespace {

constexpr uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr uint8_t kBestCompression = 3;  // TpqFlateFilter's level index for zlib level 9

// Most significant byte first, as PNG stores integers: 300 becomes 00 00 01 2C.
void putLong(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

}  // namespace

uint32_t PNGChunkCRC(const char type[4], const uint8_t* data, size_t size) {
  // The CRC covers the four type bytes and then the data, but not the length field.
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(type), 4);
  // zlib takes uInt lengths; feed large data in slices.
  while (size > 0) {
    // At most 2^30 bytes per call, so each slice fits zlib's uInt.
    uInt n = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
    crc = crc32(crc, data, n);
    data += n;
    size -= n;
  }
  return static_cast<uint32_t>(crc);
}

void WritePNGChunk(TpqExtMemStream& out, const char type[4], const uint8_t* data, size_t size) {
  out.WriteLong(static_cast<int32_t>(size));
  out.WriteBuffer(type, 4);
  if (size > 0) out.WriteBuffer(data, static_cast<int64_t>(size));
  out.WriteLong(static_cast<int32_t>(PNGChunkCRC(type, data, size)));
}

void WritePNGImageData(TpqExtMemStream& out, const std::string& compressed) {
  const auto* p = reinterpret_cast<const uint8_t*>(compressed.data());
  // With a limit L and 2L+5 compressed bytes, this writes three chunks of L, L and 5 bytes. An
  // empty string writes no IDAT at all.
  for (size_t done = 0; done < compressed.size(); done += PNGMaxIDATData) {
    size_t n = std::min(PNGMaxIDATData, compressed.size() - done);
    WritePNGChunk(out, "IDAT", p + done, n);
  }
}

std::string PNGScanlines(const TBitmap& bitmap) {
  const int w = bitmap.Width(), h = bitmap.Height();
  std::string raw;
  // One filter byte plus three bytes per pixel, so a 10-pixel row takes 31 bytes.
  raw.reserve(static_cast<size_t>(h) * (1 + 3 * static_cast<size_t>(w)));
  for (int y = 0; y < h; ++y) {
    // Filter type 0 (none): every scanline must begin with a filter byte.
    raw.push_back('\0');
    const uint32_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      // 0xAARRGGBB; alpha plays no part, as in every other RGB writer.
      raw.push_back(static_cast<char>((row[x] >> 16) & 0xFF));
      raw.push_back(static_cast<char>((row[x] >> 8) & 0xFF));
      raw.push_back(static_cast<char>(row[x] & 0xFF));
    }
  }
  return raw;
}

std::string PNGCompress(const std::string& scanlines) {
  TpqFlateFilter flate;
  return flate.EncodeString(scanlines, kBestCompression);
}

std::unique_ptr<TpqExtMemStream> WritePNG(const TBitmap& bitmap, TColor transparentColor) {
  // A zero or negative size throws before anything is written.
  if (bitmap.Width() <= 0 || bitmap.Height() <= 0)
    throw EInvalidGraphic("Cannot write a PNG image of " + std::to_string(bitmap.Width()) + " x " +
                          std::to_string(bitmap.Height()) + " pixels");
  auto out = std::make_unique<TpqExtMemStream>();
  out->WriteBuffer(kSignature, sizeof kSignature);

  uint8_t ihdr[13] = {};
  putLong(ihdr, static_cast<uint32_t>(bitmap.Width()));
  putLong(ihdr + 4, static_cast<uint32_t>(bitmap.Height()));
  ihdr[8] = 8;  // bit depth
  ihdr[9] = 2;  // RGB; compression, filter and interlace stay 0
  WritePNGChunk(*out, "IHDR", ihdr, sizeof ihdr);

  uint32_t rgb = ColorToRGB(transparentColor);
  // For colour type 2, tRNS holds three 16-bit samples, so each channel is a high byte of 0
  // followed by its 8-bit value. Only pixels exactly equal to this colour become transparent.
  uint8_t trns[6] = {0, GetRValue(rgb), 0, GetGValue(rgb), 0, GetBValue(rgb)};
  WritePNGChunk(*out, "tRNS", trns, sizeof trns);

  WritePNGImageData(*out, PNGCompress(PNGScanlines(bitmap)));
  WritePNGChunk(*out, "IEND", nullptr, 0);
  // Rewound so that the caller reads the stream from its start.
  out->SetPosition(0);
  return out;
}

}  // namespace quill
