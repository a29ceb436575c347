// Feeds arbitrary bytes to the ICO reader: it may refuse them, never crash or hang.
#include <cstddef>
#include <cstdint>

#include "platform/Codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A lying header must not make the target allocate a gigabyte.
  vcl::SetImageReaderPixelLimit(int64_t(1) << 22);
  try {
    vcl::TBitmap b;
    vcl::ReadICO(data, size, b);
  } catch (const vcl::Exception&) {}
  return 0;
}
