// Compressed-image graphic classes: TJPEGImage, TGIFImage, TIcon. Each keeps the decoded
// bitmap for drawing and, once loaded or compressed, the file bytes; SaveToStream writes
// those bytes, compressing the bitmap first when there are none.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Graphics.h"

namespace vcl {

class TJPEGImage : public TGraphic {
public:
  TJPEGImage() = default;
  const char* ClassName() const override { return "TJPEGImage"; }
  int Width() const override { return fBitmap.Width(); }
  int Height() const override { return fBitmap.Height(); }
  std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TJPEGImage>(*this); }
  void Assign(const TJPEGImage& o) { *this = o; }
  // Takes the pixels of a bitmap; the next save compresses them.
  void Assign(const TBitmap& bmp);

  // 1..100 (values outside are clamped). Changing a setting drops the compressed bytes.
  int CompressionQuality() const { return fQuality; }
  void SetCompressionQuality(int q);
  bool ProgressiveEncoding() const { return fProgressive; }
  void SetProgressiveEncoding(bool p);
  bool Grayscale() const { return fGrayscale; }
  void SetGrayscale(bool g);

  // Encodes the bitmap with the current settings.
  void Compress();
  const std::vector<uint8_t>& Data() const { return fData; }
  const TBitmap& Bitmap() const { return fBitmap; }

  void Draw(TCanvas& canvas, const TRect& r) const override;
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) const override;

private:
  TBitmap fBitmap;
  std::vector<uint8_t> fData;
  int fQuality = 90;
  bool fProgressive = false;
  bool fGrayscale = false;
};

class TGIFImage : public TGraphic {
public:
  TGIFImage() = default;
  const char* ClassName() const override { return "TGIFImage"; }
  int Width() const override { return fBitmap.Width(); }
  int Height() const override { return fBitmap.Height(); }
  std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TGIFImage>(*this); }
  void Assign(const TGIFImage& o) { *this = o; }
  // Takes a bitmap; its PixelFormat chooses the colour count (pf1bit: two, pf4bit: 16).
  void Assign(const TBitmap& bmp);
  bool Transparent() const override { return fBitmap.Transparent(); }
  void SetTransparent(bool t) override {
    fBitmap.SetTransparent(t);
    fData.clear();
  }
  const TBitmap& Bitmap() const { return fBitmap; }
  const std::vector<uint8_t>& Data() const { return fData; }

  void Draw(TCanvas& canvas, const TRect& r) const override;
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) const override;

private:
  TBitmap fBitmap;
  std::vector<uint8_t> fData;
};

class TIcon : public TGraphic {
public:
  TIcon() = default;
  const char* ClassName() const override { return "TIcon"; }
  int Width() const override { return fBitmap.Width(); }
  int Height() const override { return fBitmap.Height(); }
  std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TIcon>(*this); }
  void Assign(const TIcon& o) { *this = o; }
  // Icons are always drawn with their mask.
  bool Transparent() const override { return true; }
  // pf32bit pixels with straight alpha.
  const TBitmap& Bitmap() const { return fBitmap; }

  // Pixels with alpha below one half are left out.
  void Draw(TCanvas& canvas, const TRect& r) const override;
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) const override;

private:
  TBitmap fBitmap;
};

// Reads a whole stream from its position to its end (graphics read whole files).
std::vector<uint8_t> ReadRemaining(TStream& stream);

}  // namespace vcl
