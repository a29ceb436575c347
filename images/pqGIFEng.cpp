#include "images/pqGIFEng.h"

#include "platform/Images.h"

namespace quill {

TpqGIFEngine::TpqGIFEngine(TComponent* owner) : TpqCustomGraphicsEngine(owner) {
  SetFileExtension("gif");
  // The one description of the family that is a file-dialog filter.
  SetFileDescription("Graphics Interchange Format (*.gif)|*.gif|");
  SetPixelFormat(pf24bit);
}

void TpqGIFEngine::ApplyColorSettings(TBitmap& bitmap) {
  bitmap.SetPixelFormat(Monochrome() ? pf1bit : PixelFormat());
}

void TpqGIFEngine::RenderPageEnd() {
  TpqCustomGraphicsEngine::RenderPageEnd();
  std::unique_ptr<TBitmap> page = RasterizePage();
  TGIFImage gif;
  gif.Assign(*page);
  TMemoryStream bytes;
  gif.SaveToStream(bytes);
  WritePageFile(bytes.Memory(), static_cast<size_t>(bytes.Size()));
}

}  // namespace quill
