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

namespace {

// Whether ReducePixelsToFormat leaves pixels of this format as they are.
bool keepsPixels(TPixelFormat pf) {
  return pf != pf1bit && pf != pf4bit && pf != pf8bit && pf != pf15bit && pf != pf16bit;
}

TJPEGOptions optionsFor(int quality, bool progressive, bool grayscale) {
  TJPEGOptions options;
  options.quality = std::clamp(quality, 1, 100);
  options.progressive = progressive;
  options.grayscale = grayscale;
  return options;
}

}  // namespace

std::vector<uint8_t> TpqJPEGEngine::EncodeJPEG(const TBitmap& page) {
  // Full colour goes to the compressor as it is; only a reduction needs a copy to work on.
  if (keepsPixels(page.PixelFormat())) return WriteJPEG(page, optionsFor(fQuality, fProgressive, false));
  TBitmap reduced(page);
  return encodeReduced(reduced);
}

std::vector<uint8_t> TpqJPEGEngine::encodeReduced(TBitmap& page) {
  ReducePixelsToFormat(page);
  const TJPEGOptions options = optionsFor(fQuality, fProgressive, page.PixelFormat() == pf1bit);
  page.SetPixelFormat(pf24bit);  // the pixels are reduced already
  return WriteJPEG(page, options);
}

void TpqJPEGEngine::RenderPageEnd() {
  TpqCustomGraphicsEngine::RenderPageEnd();
  // The page bitmap is the engine's own: it is reduced where it lies.
  TBitmap& page = RasterizePage();
  WritePageFile(keepsPixels(page.PixelFormat()) ? EncodeJPEG(page) : encodeReduced(page));
}

}  // namespace quill
