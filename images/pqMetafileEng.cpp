/*
 * Turns each finished page picture into one metafile file. ScaledPicture either copies the page or
 * records a new picture at the scaled size, and RenderPageEnd chooses Windows or enhanced format
 * before handing the bytes to WritePageFile.
 */
#include "images/pqMetafileEng.h"

#include <algorithm>
#include <cctype>

#include "platform/Wmf.h"

namespace quill {

TpqMetafileEngine::TpqMetafileEngine(TComponent* owner) : TpqCustomGraphicsEngine(owner) {}

std::unique_ptr<TMetafile> TpqMetafileEngine::ScaledPicture() const {
  const TMetafile* page = PagePicture();
  if (!page) throw EInvalidGraphic("No page picture to save");
  const TSize size = ScaledPageSize();
  // At scale 1 the page is copied as it is, with no stretch and no new recording.
  if (ScaleX() == 1.0 && ScaleY() == 1.0) return std::make_unique<TMetafile>(*page);
  auto m = std::make_unique<TMetafile>();
  m->SetEnhanced(true);
  m->SetSize(size.cx, size.cy);
  {
    TMetafileCanvas canvas(*m);
    canvas.StretchDraw(Rect(0, 0, size.cx, size.cy), *page);
  }  // the recording is finished here
  return m;
}

void TpqMetafileEngine::RenderPageEnd() {
  TpqCustomGraphicsEngine::RenderPageEnd();
  std::unique_ptr<TMetafile> m = ScaledPicture();
  // Stream output keeps the Enhanced setting; file output goes by the extension alone, lower-cased
  // so that "WMF" matches too.
  bool windowsMetafile = !fEnhanced;
  if (!Preferences().OutputToUserStream()) {
    std::string ext = FileExtension();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    windowsMetafile = ext == "wmf";
  }
  if (windowsMetafile) {
    WritePageFile(EmfToPlaceableWmf(m->Data(), m->Width(), m->Height()));
  } else {
    WritePageFile(m->Data());
  }
}

}  // namespace quill
