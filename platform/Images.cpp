/*
 * Graphics stored as JPEG, GIF or icon files, each kept as a decoded bitmap for drawing. JPEG and
 * GIF also keep the file's bytes once loaded. Anything that changes the pixels or a JPEG encoding
 * setting clears those bytes, and SaveToStream then encodes the bitmap again. Icons keep no bytes
 * and are always encoded when saved.
 */
#include "platform/Images.h"

#include <algorithm>

#include "platform/Codecs.h"

namespace vcl {

// ---- TJPEGImage ------------------------------------------------------------------------

void TJPEGImage::Assign(const TBitmap& bmp) {
  fBitmap = bmp;
  // JPEG has no transparency. Clearing the bytes makes the next save encode these pixels.
  fBitmap.SetTransparent(false);
  fData.clear();
}

void TJPEGImage::SetCompressionQuality(int q) {
  q = std::clamp(q, 1, 100);
  // A quality of 150 is stored as 100. Setting the current value again keeps the encoded bytes.
  if (q != fQuality) fData.clear();
  fQuality = q;
}

void TJPEGImage::SetProgressiveEncoding(bool p) {
  if (p != fProgressive) fData.clear();
  fProgressive = p;
}

void TJPEGImage::SetGrayscale(bool g) {
  if (g != fGrayscale) fData.clear();
  fGrayscale = g;
}

void TJPEGImage::Compress() { fData = WriteJPEG(fBitmap, TJPEGOptions{fQuality, fProgressive, fGrayscale}); }

void TJPEGImage::Draw(TCanvas& canvas, const TRect& r) const { fBitmap.Draw(canvas, r); }

void TJPEGImage::LoadFromStream(TStream& stream) {
  std::vector<uint8_t> bytes = ReadRemaining(stream);
  TBitmap bmp;
  TJPEGInfo info;
  // The members are replaced only after decoding returns. Quality is not read from the file and
  // stays as it was.
  ReadJPEG(bytes.data(), bytes.size(), bmp, &info);
  fBitmap = std::move(bmp);
  fData = std::move(bytes);
  fProgressive = info.progressive;
  fGrayscale = info.grayscale;
}

void TJPEGImage::SaveToStream(TStream& stream) const {
  // The method is const, so the bytes it encodes are not cached. Every save re-encodes until
  // Compress or a load fills fData.
  if (fData.empty()) {
    std::vector<uint8_t> bytes = WriteJPEG(fBitmap, TJPEGOptions{fQuality, fProgressive, fGrayscale});
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return;
  }
  stream.WriteBuffer(fData.data(), static_cast<int64_t>(fData.size()));
}

// ---- TGIFImage -------------------------------------------------------------------------

void TGIFImage::Assign(const TBitmap& bmp) {
  fBitmap = bmp;
  fData.clear();
}

void TGIFImage::Draw(TCanvas& canvas, const TRect& r) const { fBitmap.Draw(canvas, r); }

void TGIFImage::LoadFromStream(TStream& stream) {
  std::vector<uint8_t> bytes = ReadRemaining(stream);
  TBitmap bmp;
  ReadGIF(bytes.data(), bytes.size(), bmp);
  fBitmap = std::move(bmp);
  fData = std::move(bytes);
}

void TGIFImage::SaveToStream(TStream& stream) const {
  // Binding the temporary from WriteGIF to a const reference keeps it alive until the write
  // finishes.
  const std::vector<uint8_t>& bytes = fData.empty() ? WriteGIF(fBitmap) : fData;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// ---- TIcon -----------------------------------------------------------------------------

void TIcon::LoadFromStream(TStream& stream) {
  std::vector<uint8_t> bytes = ReadRemaining(stream);
  TBitmap bmp;
  ReadICO(bytes.data(), bytes.size(), bmp);
  fBitmap = std::move(bmp);
}

void TIcon::SaveToStream(TStream& stream) const {
  std::vector<uint8_t> bytes = WriteICO(fBitmap);
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void TIcon::Draw(TCanvas& canvas, const TRect& r) const {
  if (fBitmap.Empty()) return;
  // The mask becomes a key colour the icon does not use, and the copy is drawn without it.
  static constexpr uint32_t kKeys[] = {0xFF00FF, 0x00FF01, 0x010203, 0xFEFDFC};
  // If all four keys appear in opaque pixels, the last one is used anyway. For example, an opaque
  // 0xFF00FF pixel makes the key 0x00FF01.
  uint32_t key = kKeys[0];
  for (uint32_t k : kKeys) {
    key = k;
    bool used = false;
    for (int y = 0; y < fBitmap.Height() && !used; ++y)
      for (int x = 0; x < fBitmap.Width() && !used; ++x) {
        uint32_t p = fBitmap.ScanLine(y)[x];
        // Only opaque pixels (alpha 128 or more) can clash with the key, because all others are
        // replaced by it.
        used = (p >> 24) >= 128 && (p & 0xFFFFFF) == k;
      }
    if (!used) break;
  }
  TBitmap copy(fBitmap.Width(), fBitmap.Height());
  copy.SetPixelFormat(pf24bit);
  for (int y = 0; y < fBitmap.Height(); ++y)
    for (int x = 0; x < fBitmap.Width(); ++x) {
      uint32_t p = fBitmap.ScanLine(y)[x];
      copy.ScanLine(y)[x] = 0xFF000000u | ((p >> 24) >= 128 ? (p & 0xFFFFFF) : key);
    }
  canvas.TransparentStretchBlt(r, copy, Rect(0, 0, copy.Width(), copy.Height()),
                               RGB((key >> 16) & 0xFF, (key >> 8) & 0xFF, key & 0xFF));
}

}  // namespace vcl
