// TpqMetafileEngine: the base of the WMF and EMF engines, which save each page's picture
// as a metafile instead of rasterising it. With ScaleX and ScaleY at 1 the saved metafile is
// the page picture itself; otherwise a new picture of the scaled size with the page played
// stretched into it.
//
// Format: a file whose extension is "wmf" (in any case) is a Windows metafile with the
// placeable header, any other file an enhanced metafile. Stream output follows Enhanced:
// the WMF engine (Enhanced off) writes Windows metafiles to a stream too, so a caller gets
// the format it asked for whichever way the pages go.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "images/pqCstGfxEng.h"

namespace quill {

class TpqMetafileEngine : public TpqCustomGraphicsEngine {
public:
  explicit TpqMetafileEngine(TComponent* owner = nullptr);
  std::string ClassName() const override { return "TpqMetafileEngine"; }

  bool Enhanced() const { return fEnhanced; }
  void SetEnhanced(bool v) { fEnhanced = v; }

  // The page metafile at the scaled size (the page picture itself at scale 1).
  std::unique_ptr<TMetafile> ScaledPicture() const;

protected:
  void RenderPageEnd() override;

private:
  bool fEnhanced = true;
};

}  // namespace quill
