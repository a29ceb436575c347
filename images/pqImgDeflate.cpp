#include "images/pqImgDeflate.h"

#include <zlib.h>

#if defined(QS_HAVE_LIBDEFLATE)
#include <libdeflate.h>
#endif

#include <algorithm>
#include <memory>

#include "platform/SysUtils.h"

namespace quill {

using vcl::EOutOfResources;
using vcl::Exception;

namespace {

#if defined(QS_HAVE_LIBDEFLATE)
// On the report page (801 x 1133, unfiltered RGB) libdeflate's level 8 makes 261443 bytes
// against zlib level 9's 264565, in about a quarter of the time; level 6 makes 264328 in a
// quarter of level 8's. Pages with pictures gain more from the higher levels (up to a fifth
// on patterned fills). Build with VISTRANE_LIBDEFLATE=OFF for zlib throughout.
struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// One compressor per level and thread, kept: allocating it costs more than compressing a
// small chunk.
libdeflate_compressor* compressor(int level) {
  thread_local std::unique_ptr<libdeflate_compressor, CompressorDeleter> c[13];
  std::unique_ptr<libdeflate_compressor, CompressorDeleter>& slot = c[level];
  if (!slot) slot.reset(libdeflate_alloc_compressor(level));
  if (!slot) throw EOutOfResources("libdeflate could not allocate a compressor");
  return slot.get();
}
#endif

std::string zlibDeflate(const uint8_t* data, size_t size, int level) {
  z_stream z{};
  if (deflateInit(&z, level >= kImageDeflateBest ? 9 : level) != Z_OK) throw Exception("zlib could not be initialised");
  std::string out(deflateBound(&z, static_cast<uLong>(size)), '\0');
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // zlib counts in uInt: very large inputs are fed in slices.
  const uint8_t* next = data;
  size_t left = size;
  int r = Z_OK;
  do {
    if (z.avail_in == 0 && left > 0) {
      const size_t n = std::min<size_t>(left, size_t(1) << 30);
      z.next_in = const_cast<Bytef*>(next);
      z.avail_in = static_cast<uInt>(n);
      next += n;
      left -= n;
    }
    r = deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
  } while (r == Z_OK);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (r != Z_STREAM_END) throw Exception("zlib compression failed");
  return out;
}

}  // namespace

std::string ImageDeflate(const uint8_t* data, size_t size, int level) {
  level = std::clamp(level, 1, 12);
#if defined(QS_HAVE_LIBDEFLATE)
  libdeflate_compressor* c = compressor(level);
  std::string out(libdeflate_zlib_compress_bound(c, size), '\0');
  const size_t n = libdeflate_zlib_compress(c, data, size, out.data(), out.size());
  if (n == 0) return zlibDeflate(data, size, level);  // cannot happen with the bound; stay safe
  out.resize(n);
  return out;
#else
  return zlibDeflate(data, size, level);
#endif
}

int ImageDeflatePageLevel(size_t repeatedRows, size_t rows, int denseLevel) {
  return 2 * repeatedRows >= rows ? kImageDeflateBest : denseLevel;
}

const char* ImageDeflateLibrary() {
#if defined(QS_HAVE_LIBDEFLATE)
  return "libdeflate";
#else
  return "zlib";
#endif
}

}  // namespace quill
