// Placeholder until the BMP codec lands.
#include "platform/Graphics.h"

namespace vcl {

void TBitmap::Draw(TCanvas& canvas, const TRect& r) const {
  canvas.StretchBlt(r, *this, Rect(0, 0, fWidth, fHeight), canvas.CopyMode());
}
void TBitmap::LoadFromStream(TStream&) { throw EInvalidGraphic("BMP reading is not available"); }
void TBitmap::SaveToStream(TStream&) const { throw EInvalidGraphic("BMP writing is not available"); }

void TPicture::LoadFromFile(const std::string& fileName) {
  throw EInvalidGraphic(fileName + ": image reading is not available");
}
void TPicture::SaveToFile(const std::string& fileName) const {
  if (fGraphic) fGraphic->SaveToFile(fileName);
}

}  // namespace vcl
