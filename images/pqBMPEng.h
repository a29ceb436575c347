// TpqBMPEngine: every page as one Windows bitmap file, in the chosen PixelFormat (pf1bit
// with Monochrome): pf1bit, pf4bit and pf8bit with a palette, pf15bit and pf16bit (5-6-5),
// pf24bit (the default) and pf32bit.
#pragma once

#include <string>

#include "images/pqCstGfxEng.h"

namespace quill {

class TpqBMPEngine : public TpqCustomGraphicsEngine {
public:
  explicit TpqBMPEngine(TComponent* owner = nullptr);
  std::string ClassName() const override { return "TpqBMPEngine"; }

protected:
  void RenderPageEnd() override;
  void ApplyColorSettings(TBitmap& bitmap) override;
};

}  // namespace quill
