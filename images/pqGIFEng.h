// TpqGIFEngine: every page as one GIF file. The page takes the pixel format before it is
// drawn (pf1bit with Monochrome, else PixelFormat); the GIF writer reduces its colours to
// that: two for pf1bit, 16 for pf4bit, otherwise up to 256: a page of that many colours
// keeps them exactly, one of more gets a median-cut palette, with only its pictures
// dithered (IndexPixels).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "images/pqCstGfxEng.h"

namespace quill {

class TpqGIFEngine : public TpqCustomGraphicsEngine {
public:
  explicit TpqGIFEngine(TComponent* owner = nullptr);
  std::string ClassName() const override { return "TpqGIFEngine"; }

protected:
  void RenderPageEnd() override;
  void ApplyColorSettings(TBitmap& bitmap) override;

private:
  // The last page's palette and indices, kept for the next one's memory.
  std::vector<uint32_t> fPalette;
  std::vector<uint8_t> fIndices;
};

}  // namespace quill
