// Feeds arbitrary bytes to the WMF converter and plays the EMF it makes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Metafile.h"
#include "platform/Wmf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    vcl::TMetafile mf;
    mf.SetData(vcl::WmfToEmf(data, size));
    vcl::TCanvas sink;
    mf.Draw(sink, vcl::Rect(0, 0, 640, 480));
  } catch (const vcl::EInvalidGraphic&) {}
  return 0;
}
