// Feeds arbitrary bytes to the TIFF reader: it may refuse them, never crash or hang.
#include <cstddef>
#include <cstdint>

#include "platform/Codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A lying header must not make the target allocate a gigabyte.
  vcl::SetImageReaderPixelLimit(int64_t(1) << 22);
  try {
    auto pages = vcl::ReadTIFF(data, size);
    (void)pages;
  } catch (const vcl::Exception&) {}
  return 0;
}
