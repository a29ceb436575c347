// Feeds arbitrary bytes to the ACE file reader and plays every page it accepts.
#include <cstddef>
#include <cstdint>

#include "packs/ace/pqAceFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    quill::packs::TAceFile f;
    f.LoadFromBytes(data, size);
    vcl::TCanvas sink;
    for (int n = 1; n <= f.PageCount(); ++n) {
      f.PageSetup(n);
      f.PlayPage(n, sink);
    }
  } catch (const quill::packs::EpqReportFileError&) {}
  return 0;
}
