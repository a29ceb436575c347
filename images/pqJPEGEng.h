// TpqJPEGEngine: every page as one JPEG (JFIF) file, at Quality (1..100) and optionally
// progressive. With Monochrome the page is reduced to black and white first (and written
// as a greyscale JPEG); otherwise its colours are reduced to PixelFormat (pf1bit, pf4bit,
// pf8bit, pf15bit, pf16bit; the default pf24bit keeps them all).
#pragma once

#include <string>

#include "images/pqCstGfxEng.h"

namespace quill {

class TpqJPEGEngine : public TpqCustomGraphicsEngine {
public:
  explicit TpqJPEGEngine(TComponent* owner = nullptr);
  std::string ClassName() const override { return "TpqJPEGEngine"; }

  bool ProgressiveEncoding() const { return fProgressive; }
  void SetProgressiveEncoding(bool v) { fProgressive = v; }
  // 1..100; values outside are clamped when the page is encoded.
  uint8_t Quality() const { return fQuality; }
  void SetQuality(uint8_t v) { fQuality = v; }

  // The JPEG file of a rasterised page with the current settings.
  std::vector<uint8_t> EncodeJPEG(const TBitmap& page);

protected:
  void RenderPageEnd() override;
  void ApplyColorSettings(TBitmap& bitmap) override;

private:
  // Reduces the page's pixels to its PixelFormat in place, then encodes them.
  std::vector<uint8_t> encodeReduced(TBitmap& page);

  bool fProgressive = false;
  uint8_t fQuality = 100;
};

}  // namespace quill
