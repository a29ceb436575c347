// Feeds arbitrary bytes to the EMF reader and player, the recorder (by playing onto a
// metafile canvas) and the WMF writer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/EmfPlayer.h"
#include "platform/EmfReader.h"
#include "platform/Metafile.h"
#include "platform/Wmf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  try {
    vcl::TMetafile mf;
    mf.SetData(bytes);
    vcl::TCanvas sink;
    mf.Draw(sink, vcl::Rect(0, 0, 640, 480));
    vcl::TMetafile copy;
    copy.SetSize(320, 240);
    {
      vcl::TMetafileCanvas rec(copy);
      rec.StretchDraw(vcl::Rect(0, 0, 320, 240), mf);
    }
    vcl::EmfToPlaceableWmf(copy.Data(), 320, 240);
  } catch (const vcl::EInvalidGraphic&) {}
  return 0;
}
