/*
 * Encodes a rasterised page as a complete PNG file. Each pixel row is packed into the chosen
 * colour type and given a None or Up filter by PNGRowData. The filtered rows, kept in fRows
 * between pages, go through ImageDeflate at a level picked from how many rows repeat, and are cut
 * into IDAT chunks. Every chunk passes through appendChunk, which writes the length, type, data
 * and a CRC in PNG's big-endian order. EncodePNG lays the chunks out in a fixed order, and
 * RenderPageEnd writes one file per page.
 */
#include "images/pqPNGEng.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "images/pqImgDeflate.h"
#include "platform/SysUtils.h"

namespace quill {

const char* const PNGTextKeywords[10] = {"Title",    "Author",     "Description", "Copyright", "Creation Time",
                                         "Software", "Disclaimer", "Warning",     "Source",    "Comment"};
const char* const PNGCopyrightNotice = "Copyright (c) Tarvelle. Written by Vistrane.";

namespace {

constexpr char kSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
// The largest IDAT payload: AppendPNGImageChunks cuts the compressed stream into pieces of this
// size.
constexpr size_t kIDATSize = 10240;

// Both writers are big-endian, as every PNG integer is.
void putLong(std::string& s, uint32_t v) {
  const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                     static_cast<char>(v)};
  s.append(b, 4);
}

void putWord(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v >> 8));
  s.push_back(static_cast<char>(v));
}

// The CRC covers the type and data but not the length. Data is fed in slices of at most 2^30 bytes
// because crc32 counts in uInt.
uint32_t chunkCRC(const char type[4], const char* data, size_t size) {
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(type), 4);
  while (size > 0) {
    const uInt n = static_cast<uInt>(std::min<size_t>(size, size_t(1) << 30));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data), n);
    data += n;
    size -= n;
  }
  return static_cast<uint32_t>(crc);
}

void appendChunk(std::string& out, const char type[4], const char* data, size_t size) {
  putLong(out, static_cast<uint32_t>(size));
  out.append(type, 4);
  out.append(data, size);
  putLong(out, chunkCRC(type, data, size));
}

// Bytes per pixel at 8 bits a channel; any other type counts as RGB.
int bytesPerPixel(TpqPNGColorType t) {
  switch (t) {
    case ctGrayscale: return 1;
    case ctRGBA: return 4;
    case ctGrayAlpha: return 2;
    default: return 3;
  }
}

// The IHDR colour type code of each type, again with RGB as the default.
uint8_t ihdrColorType(TpqPNGColorType t) {
  switch (t) {
    case ctGrayscale: return 0;
    case ctRGBA: return 6;
    case ctGrayAlpha: return 4;
    default: return 2;
  }
}

}  // namespace

void AppendPNGChunk(std::string& out, const char type[4], const std::string& data) {
  appendChunk(out, type, data.data(), data.size());
}

void AppendPNGImageChunks(std::string& out, const std::string& compressed) {
  const size_t s = compressed.size();
  // The loop runs s / 10240 + 1 times: 25000 bytes give chunks of 10240, 10240 and 4520 bytes,
  // while 20480 bytes give two full chunks and an empty third.
  for (size_t i = 0; i <= s / kIDATSize; ++i) {
    const size_t start = i * kIDATSize;
    appendChunk(out, "IDAT", compressed.data() + start, std::min(kIDATSize, s - start));
  }
}

namespace {

// One row's pixel bytes in the colour type.
void packRow(const uint32_t* row, size_t w, TpqPNGColorType type, uint8_t alpha, uint8_t* out) {
  for (size_t x = 0; x < w; ++x) {
    const uint32_t p = row[x];  // 0xAARRGGBB
    const uint8_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    switch (type) {
      // Grey is the plain average of the channels, e.g. pure red (255, 0, 0) becomes 85; the
      // pixel's own alpha bits are ignored.
      case ctGrayscale: *out++ = static_cast<uint8_t>((r + g + b) / 3); break;
      case ctGrayAlpha: *out++ = static_cast<uint8_t>((r + g + b) / 3), *out++ = alpha; break;
      case ctRGBA: *out++ = r, *out++ = g, *out++ = b, *out++ = alpha; break;
      default: *out++ = r, *out++ = g, *out++ = b; break;
    }
  }
}

// Whether the Up filter is worth it for a row: what deflate finds cheap in a row left as it
// is are runs (a byte equal to the same byte of the pixel before); in an Up row, zeros. Up
// is taken only when its row has fewer than half as many non-zero bytes as the plain row
// has breaks of its runs: report pages are mostly text on white, where plain rows compress
// better, and the usual sum-of-differences choice made them up to 15% larger.
bool upIsBetter(const uint8_t* cur, const uint8_t* prev, size_t n, size_t bpp) {
  // The first pixel's bytes count as breaks. A row equal to the row above therefore has 0 changes
  // against at least one break, so it always takes Up.
  size_t breaks = std::min(n, bpp), changes = 0;
  for (size_t i = 0; i < n; ++i) changes += cur[i] != prev[i];
  for (size_t i = bpp; i < n; ++i) breaks += cur[i] != cur[i - bpp];
  return 2 * changes < breaks;
}

}  // namespace

void PNGRowData(const TBitmap& bitmap, TpqPNGColorType type, uint8_t alpha, std::string& raw, size_t* repeatedRows) {
  const size_t w = static_cast<size_t>(bitmap.Width()), h = static_cast<size_t>(bitmap.Height());
  const size_t bpp = static_cast<size_t>(bytesPerPixel(type)), n = w * bpp, stride = 1 + n;
  raw.resize(stride * h);
  if (repeatedRows) *repeatedRows = 0;
  // Two packed rows share one buffer; cur and prev are swapped after each row, so no row is ever
  // copied to become the previous one.
  std::vector<uint8_t> rows(2 * n);
  uint8_t *cur = rows.data(), *prev = rows.data() + n;
  for (size_t y = 0; y < h; ++y) {
    packRow(bitmap.ScanLine(static_cast<int>(y)), w, type, alpha, cur);
    auto* out = reinterpret_cast<uint8_t*>(raw.data()) + y * stride;
    // Repeats are counted on the packed pixels, before filtering, for ImageDeflatePageLevel.
    if (repeatedRows && y > 0 && std::memcmp(cur, prev, n) == 0) ++*repeatedRows;
    if (y > 0 && upIsBetter(cur, prev, n, bpp)) {
      out[0] = 2;
      // The unsigned subtraction wraps modulo 256, which is the byte arithmetic the Up filter
      // uses.
      for (size_t i = 0; i < n; ++i) out[1 + i] = static_cast<uint8_t>(cur[i] - prev[i]);
    } else {
      out[0] = 0;
      std::memcpy(out + 1, cur, n);
    }
    std::swap(cur, prev);
  }
}

std::string PNGRowData(const TBitmap& bitmap, TpqPNGColorType type, uint8_t alpha) {
  std::string raw;
  PNGRowData(bitmap, type, alpha, raw);
  return raw;
}

// Both settings objects exist from the start, and the setters ignore null, so Transparency() and
// PixelDimensions() always have an object to return.
TpqPNGEngine::TpqPNGEngine(TComponent* owner)
    : TpqCustomGraphicsEngine(owner),
      fTransparency(std::make_unique<TpqPNGTransparency>()),
      fPixelDimensions(std::make_unique<TpqPNGPixelDimensions>()) {
  SetFileExtension("png");
  SetFileDescription("Portable Network Graphics");
}

TpqPNGEngine::~TpqPNGEngine() = default;

std::string TpqPNGEngine::EncodePNG(const TBitmap& bitmap) {
  // An empty bitmap is refused before anything is written.
  if (bitmap.Width() <= 0 || bitmap.Height() <= 0)
    throw EInvalidGraphic("A PNG image cannot be " + std::to_string(bitmap.Width()) + " x " +
                          std::to_string(bitmap.Height()) + " pixels");
  const TpqPNGTransparency& tr = *fTransparency;
  std::string out(kSignature, sizeof kSignature);

  std::string ihdr;
  putLong(ihdr, static_cast<uint32_t>(bitmap.Width()));
  putLong(ihdr, static_cast<uint32_t>(bitmap.Height()));
  // Bit depth 8, the colour type, then compression, filter method and interlace, all 0.
  ihdr += {8, static_cast<char>(ihdrColorType(fColorType)), 0, 0, 0};
  AppendPNGChunk(out, "IHDR", ihdr);

  if (fPixelDimensions->Enabled) {
    std::string phys;
    putLong(phys, fPixelDimensions->XPixelsPerUnit);
    putLong(phys, fPixelDimensions->YPixelsPerUnit);
    // Unit byte 1 for metres, 0 for an unknown unit.
    phys.push_back(static_cast<char>(fPixelDimensions->UnitSpecifier == usMeter ? 1 : 0));
    AppendPNGChunk(out, "pHYs", phys);
  }

  const uint32_t rgb = ColorToRGB(tr.TransColor);
  const uint8_t tr_r = GetRValue(rgb), tr_g = GetGValue(rgb), tr_b = GetBValue(rgb);
  // The grey tRNS value is averaged the same way packRow greys pixels, so it matches the page's
  // grey exactly. The alpha types get no tRNS chunk.
  if (tr.Enabled && fColorType == ctGrayscale) {
    std::string trns;
    putWord(trns, static_cast<uint16_t>((tr_r + tr_g + tr_b) / 3));
    AppendPNGChunk(out, "tRNS", trns);
  } else if (tr.Enabled && fColorType == ctRGB) {
    std::string trns;
    putWord(trns, tr_r), putWord(trns, tr_g), putWord(trns, tr_b);
    AppendPNGChunk(out, "tRNS", trns);
  }

  // With transparency off, the alpha types are written fully opaque.
  const uint8_t alpha = tr.Enabled ? tr.AlphaByte() : 0xFF;
  size_t repeated = 0;
  PNGRowData(bitmap, fColorType, alpha, fRows, &repeated);
  // For example, a page of 1133 rows with 600 repeated rows gives 1200 >= 1133 and the best level
  // 8; with 500 repeated rows it gives 1000 < 1133 and level 6.
  const int level = ImageDeflatePageLevel(repeated, static_cast<size_t>(bitmap.Height()), kImageDeflatePage);
  AppendPNGImageChunks(out, ImageDeflate(fRows, level));

  const TpqDocInfo& info = DocInfo();
  const std::pair<const char*, const std::string*> texts[] = {
      {"Title", &info.Title()}, {"Author", &info.Author()},       {"Software", &info.Creator()},
      {"Copyright", nullptr},   {"Description", &info.Subject()}, {"Comment", &info.Keywords()}};
  const std::string copyright = PNGCopyrightNotice;
  for (const auto& [keyword, text] : texts) {
    std::string data = keyword;
    data.push_back('\0');  // separator
    data.push_back('\0');  // compression method: deflate
    // Each text is compressed on its own at the default best level.
    data += ImageDeflate(text ? *text : copyright);
    AppendPNGChunk(out, "zTXt", data);
  }
  AppendPNGChunk(out, "IEND", std::string());
  return out;
}

void TpqPNGEngine::RenderPageEnd() {
  TpqCustomGraphicsEngine::RenderPageEnd();
  // The page bitmap comes straight from RasterizePage; EncodePNG only reads it.
  WritePageFile(EncodePNG(RasterizePage()));
}

}  // namespace quill
