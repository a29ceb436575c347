#include "images/pqJPEGEng.h"

#include <algorithm>

#include "images/pqGfxColors.h"
#include "platform/Codecs.h"

namespace quill {

TpqJPEGEngine::TpqJPEGEngine(TComponent* owner) : TpqCustomGraphicsEngine(owner) {
  SetFileExtension("jpg");
  SetFileDescription("JPEG File Interchange Format");
  SetPixelFormat(pf24bit);
}

void TpqJPEGEngine::ApplyColorSettings(TBitmap& bitmap) {
  bitmap.SetPixelFormat(Monochrome() ? pf1bit : PixelFormat());
}

std::vector<uint8_t> TpqJPEGEngine::EncodeJPEG(const TBitmap& page) {
  TBitmap reduced(page);
  ReducePixelsToFormat(reduced);
  TJPEGOptions options;
  options.quality = std::clamp<int>(fQuality, 1, 100);
  options.progressive = fProgressive;
  options.grayscale = reduced.PixelFormat() == pf1bit;
  reduced.SetPixelFormat(pf24bit);  // the pixels are reduced already
  return WriteJPEG(reduced, options);
}

void TpqJPEGEngine::RenderPageEnd() {
  TpqCustomGraphicsEngine::RenderPageEnd();
  std::unique_ptr<TBitmap> page = RasterizePage();
  WritePageFile(EncodeJPEG(*page));
}

}  // namespace quill
