// Feeds arbitrary bytes to the QuickReport report reader and plays every page it accepts.
#include <cstddef>
#include <cstdint>

#include "packs/qrp/pqQRPrinter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    quill::packs::TQRPrinter p;
    p.LoadFromBytes(data, size);
    vcl::TCanvas sink;
    for (int n = 1; n <= p.PageCount(); ++n)
      if (const vcl::TMetafile* mf = p.PageMetafile(n))
        mf->Draw(sink, vcl::Rect(0, 0, static_cast<int>(p.XSize(p.PaperWidth())),
                                 static_cast<int>(p.YSize(p.PaperLength()))));
  } catch (const quill::packs::EpqReportFileError&) {}
  return 0;
}
