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
// libdeflate's level 8: on the report page (801 x 1133, unfiltered RGB) 261443 bytes
// against zlib level 9's 264565, in about a quarter of the time. Not smaller everywhere:
// on sparse pages (a few lines on white) it comes out 4 to 30 per cent larger than zlib's
// level 9, a few hundred bytes. Build with VISTRANE_LIBDEFLATE=OFF for zlib's level 9
// throughout. Level 7 is faster but larger on the report page too.
constexpr int kLibdeflateLevel = 8;

struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// One compressor per thread, kept: allocating it costs more than compressing a small chunk.
libdeflate_compressor* compressor() {
  thread_local std::unique_ptr<libdeflate_compressor, CompressorDeleter> c(
      libdeflate_alloc_compressor(kLibdeflateLevel));
  if (!c) throw EOutOfResources("libdeflate could not allocate a compressor");
  return c.get();
}
#endif

std::string zlibDeflate(const uint8_t* data, size_t size) {
  z_stream z{};
  if (deflateInit(&z, 9) != Z_OK) throw Exception("zlib could not be initialised");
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

std::string ImageDeflate(const uint8_t* data, size_t size) {
#if defined(QS_HAVE_LIBDEFLATE)
  libdeflate_compressor* c = compressor();
  std::string out(libdeflate_zlib_compress_bound(c, size), '\0');
  const size_t n = libdeflate_zlib_compress(c, data, size, out.data(), out.size());
  if (n == 0) return zlibDeflate(data, size);  // cannot happen with the bound; stay safe
  out.resize(n);
  return out;
#else
  return zlibDeflate(data, size);
#endif
}

const char* ImageDeflateLibrary() {
#if defined(QS_HAVE_LIBDEFLATE)
  return "libdeflate";
#else
  return "zlib";
#endif
}

}  // namespace quill
