// The zlib streams of the image writers (PNG image data and text chunks, TIFF Deflate
// strips): one RFC 1950 stream at the best compression. Built with libdeflate when it is
// available (much faster at an equal or smaller size), else with zlib at level 9.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quill {

// The whole buffer as one zlib stream.
std::string ImageDeflate(const uint8_t* data, size_t size);
inline std::string ImageDeflate(const std::string& data) {
  return ImageDeflate(reinterpret_cast<const uint8_t*>(data.data()), data.size());
}
// Which compressor ImageDeflate uses ("libdeflate" or "zlib"), for benchmarks.
const char* ImageDeflateLibrary();

}  // namespace quill
