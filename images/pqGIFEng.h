// TpqGIFEngine: every page as one GIF file. The page takes the pixel format before it is
// drawn (pf1bit with Monochrome, else PixelFormat); the GIF writer reduces its colours to
// that: two for pf1bit, 16 for pf4bit, otherwise up to 256 (quantised and dithered when
// the page has more).
#pragma once

#include <string>

#include "images/pqCstGfxEng.h"

namespace quill {

class TpqGIFEngine : public TpqCustomGraphicsEngine {
public:
  explicit TpqGIFEngine(TComponent* owner = nullptr);
  std::string ClassName() const override { return "TpqGIFEngine"; }

protected:
  void RenderPageEnd() override;
  void ApplyColorSettings(TBitmap& bitmap) override;
};

}  // namespace quill
