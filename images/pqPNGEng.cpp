#include "images/pqPNGEng.h"

#include <zlib.h>

#include <algorithm>

#include "images/pqImgDeflate.h"
#include "platform/SysUtils.h"

namespace quill {

const char* const PNGTextKeywords[10] = {"Title",    "Author",     "Description", "Copyright", "Creation Time",
                                         "Software", "Disclaimer", "Warning",     "Source",    "Comment"};
const char* const PNGCopyrightNotice = "Copyright (c) Tarvelle. Written by Vistrane.";

namespace {

constexpr char kSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
constexpr size_t kIDATSize = 10240;

void putLong(std::string& s, uint32_t v) {
  const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                     static_cast<char>(v)};
  s.append(b, 4);
}

void putWord(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v >> 8));
  s.push_back(static_cast<char>(v));
}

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

int bytesPerPixel(TpqPNGColorType t) {
  switch (t) {
    case ctGrayscale: return 1;
    case ctRGBA: return 4;
    case ctGrayAlpha: return 2;
    default: return 3;
  }
}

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
  for (size_t i = 0; i <= s / kIDATSize; ++i) {
    const size_t start = i * kIDATSize;
    appendChunk(out, "IDAT", compressed.data() + start, std::min(kIDATSize, s - start));
  }
}

std::string PNGRowData(const TBitmap& bitmap, TpqPNGColorType type, uint8_t alpha) {
  const size_t w = static_cast<size_t>(bitmap.Width()), h = static_cast<size_t>(bitmap.Height());
  const size_t bpp = static_cast<size_t>(bytesPerPixel(type)), stride = 1 + w * bpp;
  std::string raw(stride * h, '\0');
  for (size_t y = 0; y < h; ++y) {
    auto* out = reinterpret_cast<uint8_t*>(raw.data()) + y * stride + 1;  // filter byte 0 stays
    const uint32_t* row = bitmap.ScanLine(static_cast<int>(y));
    for (size_t x = 0; x < w; ++x) {
      const uint32_t p = row[x];  // 0xAARRGGBB
      const uint8_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      switch (type) {
        case ctGrayscale: *out++ = static_cast<uint8_t>((r + g + b) / 3); break;
        case ctGrayAlpha: *out++ = static_cast<uint8_t>((r + g + b) / 3), *out++ = alpha; break;
        case ctRGBA: *out++ = r, *out++ = g, *out++ = b, *out++ = alpha; break;
        default: *out++ = r, *out++ = g, *out++ = b; break;
      }
    }
  }
  return raw;
}

TpqPNGEngine::TpqPNGEngine(TComponent* owner)
    : TpqCustomGraphicsEngine(owner),
      fTransparency(std::make_unique<TpqPNGTransparency>()),
      fPixelDimensions(std::make_unique<TpqPNGPixelDimensions>()) {
  SetFileExtension("png");
  SetFileDescription("Portable Network Graphics");
}

TpqPNGEngine::~TpqPNGEngine() = default;

std::string TpqPNGEngine::EncodePNG(const TBitmap& bitmap) {
  if (bitmap.Width() <= 0 || bitmap.Height() <= 0)
    throw EInvalidGraphic("A PNG image cannot be " + std::to_string(bitmap.Width()) + " x " +
                          std::to_string(bitmap.Height()) + " pixels");
  const TpqPNGTransparency& tr = *fTransparency;
  std::string out(kSignature, sizeof kSignature);

  std::string ihdr;
  putLong(ihdr, static_cast<uint32_t>(bitmap.Width()));
  putLong(ihdr, static_cast<uint32_t>(bitmap.Height()));
  ihdr += {8, static_cast<char>(ihdrColorType(fColorType)), 0, 0, 0};
  AppendPNGChunk(out, "IHDR", ihdr);

  if (fPixelDimensions->Enabled) {
    std::string phys;
    putLong(phys, fPixelDimensions->XPixelsPerUnit);
    putLong(phys, fPixelDimensions->YPixelsPerUnit);
    phys.push_back(static_cast<char>(fPixelDimensions->UnitSpecifier == usMeter ? 1 : 0));
    AppendPNGChunk(out, "pHYs", phys);
  }

  const uint32_t rgb = ColorToRGB(tr.TransColor);
  const uint8_t tr_r = GetRValue(rgb), tr_g = GetGValue(rgb), tr_b = GetBValue(rgb);
  if (tr.Enabled && fColorType == ctGrayscale) {
    std::string trns;
    putWord(trns, static_cast<uint16_t>((tr_r + tr_g + tr_b) / 3));
    AppendPNGChunk(out, "tRNS", trns);
  } else if (tr.Enabled && fColorType == ctRGB) {
    std::string trns;
    putWord(trns, tr_r), putWord(trns, tr_g), putWord(trns, tr_b);
    AppendPNGChunk(out, "tRNS", trns);
  }

  const uint8_t alpha = tr.Enabled ? tr.AlphaByte() : 0xFF;
  AppendPNGImageChunks(out, ImageDeflate(PNGRowData(bitmap, fColorType, alpha)));

  const TpqDocInfo& info = DocInfo();
  const std::pair<const char*, const std::string*> texts[] = {
      {"Title", &info.Title()}, {"Author", &info.Author()},       {"Software", &info.Creator()},
      {"Copyright", nullptr},   {"Description", &info.Subject()}, {"Comment", &info.Keywords()}};
  const std::string copyright = PNGCopyrightNotice;
  for (const auto& [keyword, text] : texts) {
    std::string data = keyword;
    data.push_back('\0');  // separator
    data.push_back('\0');  // compression method: deflate
    data += ImageDeflate(text ? *text : copyright);
    AppendPNGChunk(out, "zTXt", data);
  }
  AppendPNGChunk(out, "IEND", std::string());
  return out;
}

void TpqPNGEngine::RenderPageEnd() {
  TpqCustomGraphicsEngine::RenderPageEnd();
  std::unique_ptr<TBitmap> page = RasterizePage();
  WritePageFile(EncodePNG(*page));
}

}  // namespace quill
