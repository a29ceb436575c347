// Feeds arbitrary bytes to the HTML pack as HTML or as text, formats and draws slices.
#include <cstddef>
#include <cstdint>
#include <string>

#include "packs/html/HtmlDocument.h"
#include "platform/Codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vcl::SetImageReaderPixelLimit(1 << 20);
  try {
    htmlpack::THtmlDocument doc;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    doc.LoadFromBytes(bytes, size > 0 && data[0] == 0x01 ? htmlpack::THtmlMode::Text : htmlpack::THtmlMode::Html);
    vcl::TSize s = doc.DocumentSize(400);
    vcl::TCanvas sink;
    for (int y = 0; y < s.cy && y < 20000; y += 501) doc.DrawSlice(sink, 400, y, 500);
  } catch (const vcl::Exception&) {}
  return 0;
}
