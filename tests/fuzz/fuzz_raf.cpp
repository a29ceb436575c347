// Feeds arbitrary bytes to the ReportBuilder archive reader and paints every command of
// every page it accepts.
#include <cstddef>
#include <cstdint>

#include "adapters/pqRBXportIntf.h"
#include "packs/rb/pqRBArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    quill::packs::TppArchive a;
    a.LoadFromBytes(data, size);
    vcl::TCanvas sink;
    quill::TpqRBPainter painter(sink, 96 / 25400.0, 96);
    for (const auto& page : a.Pages())
      for (const auto& command : page->DrawCommands) painter.Paint(*command);
  } catch (const quill::packs::EpqReportFileError&) {}
  return 0;
}
