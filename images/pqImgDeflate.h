// The zlib streams of the image writers (PNG image data and text chunks, TIFF Deflate
// strips): one RFC 1950 stream. Built with libdeflate when it is available and
// VISTRANE_LIBDEFLATE is on (about four times faster than zlib for the same size), else with
// zlib. Levels are libdeflate's (1..12); zlib takes them up to its 9, and the best level as 9.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quill {

// The best compression worth its time: for small data (text chunks) and as the default.
constexpr int kImageDeflateBest = 8;
// Dense pages of image data: a few per cent larger than the best on report pages, in about
// a third of its time (libdeflate's lazy parsing instead of its slower lazy2).
constexpr int kImageDeflatePage = 6;

// The level for a page's image data of rows rows, repeatedRows of them equal to the row
// above: the best level on a mostly blank page (half of its rows repeated or more), where it
// costs little time and saves the most (up to a fifth on pages of patterned fills); else
// denseLevel, where the best level takes two to three times as long for about 2%.
int ImageDeflatePageLevel(size_t repeatedRows, size_t rows, int denseLevel);

// The whole buffer as one zlib stream at level (1..12).
std::string ImageDeflate(const uint8_t* data, size_t size, int level = kImageDeflateBest);
inline std::string ImageDeflate(const std::string& data, int level = kImageDeflateBest) {
  return ImageDeflate(reinterpret_cast<const uint8_t*>(data.data()), data.size(), level);
}
// Which compressor ImageDeflate uses ("libdeflate" or "zlib"), for benchmarks.
const char* ImageDeflateLibrary();

}  // namespace quill
