// Placeholder until the EMF recorder, reader and player land.
#include "platform/Metafile.h"

namespace vcl {

TMetafile::TMetafile() = default;
TMetafile::~TMetafile() = default;
TMetafile::TMetafile(const TMetafile& o) : TGraphic(o) { *this = o; }
TMetafile& TMetafile::operator=(const TMetafile& o) {
  fData = o.fData;
  fWidth = o.fWidth;
  fHeight = o.fHeight;
  fMMWidth = o.fMMWidth;
  fMMHeight = o.fMMHeight;
  fEnhanced = o.fEnhanced;
  fTransparent = o.fTransparent;
  return *this;
}
void TMetafile::SetWidth(int w) { fWidth = w; fMMWidth = w * 2540 / 96; }
void TMetafile::SetHeight(int h) { fHeight = h; fMMHeight = h * 2540 / 96; }
void TMetafile::Clear() { fData.clear(); }
void TMetafile::SetData(std::vector<uint8_t> emf) { fData = std::move(emf); }
void TMetafile::Draw(TCanvas&, const TRect&) const {}
void TMetafile::LoadFromStream(TStream&) { throw EInvalidGraphic("metafile reading is not available"); }
void TMetafile::SaveToStream(TStream&) const { throw EInvalidGraphic("metafile writing is not available"); }

struct TMetafileCanvas::Impl {};
TMetafileCanvas::TMetafileCanvas(TMetafile& metafile) : fMetafile(metafile), fImpl(std::make_unique<Impl>()) {}
TMetafileCanvas::~TMetafileCanvas() = default;

}  // namespace vcl
