// Feeds arbitrary bytes to the Rave snapshot reader and renders every page it accepts
// through the canvas renderer.
#include <cstddef>
#include <cstdint>

#include "packs/rave/pqRaveFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    quill::packs::TRaveSnapshot s;
    s.LoadFromBytes(data, size);
    vcl::TCanvas sink;
    for (int n = 1; n <= s.PageCount(); ++n) {
      quill::packs::TRPRenderCanvas render(sink, vcl::Rect(0, 0, 816, 1056));
      render.RenderPage(s, n);
    }
  } catch (const quill::packs::EpqReportFileError&) {}
  return 0;
}
