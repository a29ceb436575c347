// Feeds arbitrary bytes to the FastReport prepared-report reader and draws every object of
// every page it accepts.
#include <cstddef>
#include <cstdint>

#include "packs/frp/pqFRReport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    quill::packs::TfrReport r;
    r.LoadFromBytes(data, size);
    vcl::TCanvas sink;
    for (const quill::packs::TfrPreparedPage& page : r.EMFPages())
      for (const quill::packs::TfrObject& o : page.Objects) o.Draw(sink);
  } catch (const quill::packs::EpqReportFileError&) {}
  return 0;
}
