#include "images/pqGIFEng.h"

#include "images/pqGfxColors.h"
#include "platform/Images.h"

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
  std::unique_ptr<TBitmap> page = RasterizePage();
  // The palette is made here, at a speed meant for whole pages; the GIF writer then finds
  // no more colours than its palette holds. One-bit pages keep the writer's own reduction.
  if (page->PixelFormat() != pf1bit) ReduceToColourCount(*page, page->PixelFormat() == pf4bit ? 16 : 256);
  TGIFImage gif;
  gif.Assign(*page);
  TMemoryStream bytes;
  gif.SaveToStream(bytes);
  WritePageFile(bytes.Memory(), static_cast<size_t>(bytes.Size()));
}

}  // namespace quill
