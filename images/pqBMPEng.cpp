#include "images/pqBMPEng.h"

#include "platform/Codecs.h"

namespace quill {

TpqBMPEngine::TpqBMPEngine(TComponent* owner) : TpqCustomGraphicsEngine(owner) {
  SetFileExtension("bmp");
  SetFileDescription("Windows Bitmap");
  SetPixelFormat(pf24bit);
}

// The file takes the pixel format the user chose (the writer reduces the colours to it).
void TpqBMPEngine::ApplyColorSettings(TBitmap& bitmap) { bitmap.SetPixelFormat(Monochrome() ? pf1bit : PixelFormat()); }

void TpqBMPEngine::RenderPageEnd() {
  TpqCustomGraphicsEngine::RenderPageEnd();
  WritePageFile(WriteBMP(RasterizePage()));
}

}  // namespace quill
