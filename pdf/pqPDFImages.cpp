/*
 * Turns image items into PDF image stream data. FromItem records an item's settings and sizes as a
 * variant, and Matches decides whether a later item can reuse that variant's object.
 * PDFImageBitmap draws the graphic over white; PDFImageData turns the bitmap into JPEG or deflated
 * RGB bytes, and PDFImageKey hashes its pixels so equal pictures can share one object.
 * TpqPDFImageKeys keeps the last hashed picture so a repeated one is compared rather than hashed
 * again.
 */
#include "pdf/pqPDFImages.h"

#include <nettle/sha2.h>

#include <algorithm>
#include <cmath>

#include "engine/pqFilters.h"
#include "platform/Images.h"

namespace quill {

TpqPDFImageVariant TpqPDFImageVariant::FromItem(const TpqImageItem& item, int objectNumber) {
  const TpqImageSettings& s = item.Settings;
  TpqPDFImageVariant v;
  v.Center = s.Center;
  v.ActualSize = s.ActualSize;
  v.Stretch = s.Stretch;
  v.Transparent = s.Transparent;
  v.KeepAspectRatio = s.KeepAspectRatio;
  v.DrawFrame = s.DrawFrame;
  v.OutputImageFormat = s.OutputImageFormat();
  v.ImagePixelFormat = s.ImagePixelFormat();
  v.JPEGQuality = s.JPEGQuality();
  v.SourceDPI = s.SourceDPI();
  v.ObjectNumber = objectNumber;
  v.ItemWidth = item.Width;
  v.ItemHeight = item.Height;
  // Box size is right minus left and bottom minus top of the item's rectangle.
  v.BoxWidth = item.BoxRect.Right - item.BoxRect.Left;
  v.BoxHeight = item.BoxRect.Bottom - item.BoxRect.Top;
  return v;
}

bool TpqPDFImageVariant::Matches(const TpqImageItem& item) const {
  const TpqImageSettings& s = item.Settings;
  // Format, pixel format, source DPI and ActualSize must agree in every case; Transparent,
  // KeepAspectRatio and DrawFrame are not compared.
  if (OutputImageFormat != s.OutputImageFormat() || ImagePixelFormat != s.ImagePixelFormat() ||
      SourceDPI != s.SourceDPI() || ActualSize != s.ActualSize)
    return false;
  // JPEG quality counts only when the output is JPEG.
  if (OutputImageFormat == ifJPEG && JPEGQuality != s.JPEGQuality()) return false;
  // Two stretched items share pixels whatever their sizes; otherwise both must be unstretched,
  // with the same centering and exactly equal drawn sizes.
  if (Stretch && s.Stretch) return true;
  return !Stretch && !s.Stretch && Center == s.Center && ItemWidth == item.Width && ItemHeight == item.Height;
}

std::string PDFImageName(int imageIndex, int variant) {
  const std::string i = std::to_string(imageIndex), j = std::to_string(variant);
  return "Img" + i + (variant < 10 ? j : "_" + j);
}

std::unique_ptr<TBitmap> PDFImageBitmap(const TGraphic& graphic, int w, int h) {
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetPixelFormat(pf24bit);
  // Zero or negative sizes give a 1 x 1 bitmap rather than an empty one.
  bitmap->SetSize(std::max(w, 1), std::max(h, 1));
  // The white under the graphic is what shows through its transparent parts.
  bitmap->Fill(clWhite);
  graphic.Draw(bitmap->Canvas(), TRect{0, 0, bitmap->Width(), bitmap->Height()});
  return bitmap;
}

std::string PDFImageRGB(const TBitmap& bitmap) {
  std::string rgb;
  rgb.resize(static_cast<size_t>(bitmap.Width()) * bitmap.Height() * 3);
  char* out = rgb.data();
  for (int y = 0; y < bitmap.Height(); ++y) {
    const uint32_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < bitmap.Width(); ++x) {
      // The alpha byte is dropped.
      const uint32_t p = row[x];  // 0xAARRGGBB
      *out++ = static_cast<char>((p >> 16) & 0xFF);
      *out++ = static_cast<char>((p >> 8) & 0xFF);
      *out++ = static_cast<char>(p & 0xFF);
    }
  }
  return rgb;
}

TpqPDFImageData PDFImageData(const TBitmap& bitmap, bool asJPEG, int jpegQuality) {
  TpqPDFImageData d;
  if (asJPEG) {
    TJPEGImage jpeg;
    jpeg.Assign(bitmap);
    jpeg.SetCompressionQuality(jpegQuality);
    jpeg.Compress();
    d.Data.assign(reinterpret_cast<const char*>(jpeg.Data().data()), jpeg.Data().size());
    d.Filter = "/Filter/DCTDecode";
    return d;
  }
  // Image data is always deflated at zlib's default level (index 2).
  d.Data = TpqFlateFilter().EncodeString(PDFImageRGB(bitmap), 2);
  d.Filter = "/Filter/FlateDecode";
  return d;
}

std::string PDFImageKey(const TBitmap& bitmap, const std::string& encoding) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  // Only Width x 4 bytes of each row are hashed, so any padding after a row never changes the key.
  const size_t rowBytes = static_cast<size_t>(bitmap.Width()) * sizeof(uint32_t);
  for (int y = 0; y < bitmap.Height(); ++y)
    sha256_update(&ctx, rowBytes, reinterpret_cast<const uint8_t*>(bitmap.ScanLine(y)));
  std::string key(SHA256_DIGEST_SIZE, '\0');
  sha256_digest(&ctx, SHA256_DIGEST_SIZE, reinterpret_cast<uint8_t*>(key.data()));
  // Example: "flate 100x50 " followed by the 32 raw digest bytes, which may include NUL.
  return encoding + ' ' + std::to_string(bitmap.Width()) + 'x' + std::to_string(bitmap.Height()) + ' ' + key;
}

std::string TpqPDFImageKeys::KeyFor(const TBitmap& bitmap, const std::string& encoding) {
  const int w = bitmap.Width(), h = bitmap.Height();
  const size_t row = static_cast<size_t>(std::max(0, w));
  const size_t pixels = row * static_cast<size_t>(std::max(0, h));
  // Above 1 << 20 pixels (e.g. 1025 x 1024) the picture is hashed and the kept one is left alone;
  // 1024 x 1024 is still kept.
  if (pixels > kMaxKeptPixels) return PDFImageKey(bitmap, encoding);
  // An empty fKey means nothing is kept yet, so the first call always hashes.
  bool same = !fKey.empty() && w == fWidth && h == fHeight && encoding == fEncoding;
  for (int y = 0; same && y < h; ++y)
    same = std::equal(bitmap.ScanLine(y), bitmap.ScanLine(y) + row, fPixels.data() + static_cast<size_t>(y) * row);
  if (same) return fKey;
  fKey = PDFImageKey(bitmap, encoding);
  fWidth = w;
  fHeight = h;
  fEncoding = encoding;
  // The new picture replaces the kept one only after it has been hashed.
  fPixels.resize(pixels);
  for (int y = 0; y < h; ++y)
    std::copy(bitmap.ScanLine(y), bitmap.ScanLine(y) + row, fPixels.data() + static_cast<size_t>(y) * row);
  return fKey;
}

}  // namespace quill
