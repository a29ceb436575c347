#include "images/pqGIFEng.h"

#include "images/pqGfxColors.h"
#include "platform/Codecs.h"

namespace quill {

TpqGIFEngine::TpqGIFEngine(TComponent* owner) : TpqCustomGraphicsEngine(owner) {
  SetFileExtension("gif");
  // The one description of the family that is a file-dialog filter.
  SetFileDescription("Graphics Interchange Format (*.gif)|*.gif|");
  SetPixelFormat(pf24bit);
}

void TpqGIFEngine::ApplyColorSettings(TBitmap& bitmap) { bitmap.SetPixelFormat(Monochrome() ? pf1bit : PixelFormat()); }

void TpqGIFEngine::RenderPageEnd() {
  TpqCustomGraphicsEngine::RenderPageEnd();
  const TBitmap& page = RasterizePage();
  // One-bit pages keep the writer's black-and-white reduction. Other pages are indexed here
  // once, their colours counted in the same pass (a page rarely needs a quantiser at all).
  if (page.PixelFormat() == pf1bit) return WritePageFile(WriteGIF(page));
  IndexPixels(page, page.PixelFormat() == pf4bit ? 16 : 256, fPalette, fIndices);
  WritePageFile(WriteGIF(page.Width(), page.Height(), fPalette, fIndices));
}

}  // namespace quill
