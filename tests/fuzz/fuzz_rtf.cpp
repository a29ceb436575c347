// Feeds arbitrary bytes to the RTF reader, lays the document out and draws every page.
#include <cstddef>
#include <cstdint>

#include "packs/richtext/RichDocument.h"
#include "packs/richtext/RichLayout.h"
#include "platform/Codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vcl::SetImageReaderPixelLimit(1 << 20);
  try {
    richtext::TRichDocument doc;
    richtext::TRichLoadOptions opt;
    opt.KeepHiddenText = size % 2 == 0;
    doc.LoadFromBytes(data, size, opt);
    richtext::TRichLayout layout(doc);
    layout.SetMargins(10, 10, 10, 10);
    int pages = layout.Paginate(300, 400);
    vcl::TCanvas sink;
    for (int i = 0; i < pages && i < 50; ++i) layout.DrawPage(i, sink, 0, 0);
  } catch (const vcl::Exception&) {}
  return 0;
}
