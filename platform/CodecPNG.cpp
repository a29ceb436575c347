// PNG reading through libpng. libpng reports errors by longjmp: the two functions that arm
// setjmp hold no C++ objects, so nothing with a destructor is ever jumped over; everything
// that allocates happens between them, in ordinary C++.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "platform/Codecs.h"

namespace vcl {

namespace {

// Shared state for one read: the libpng handles, the input cursor that pngRead advances, and the
// last error text that ReadPNG puts into its exception.
struct PngSource {
  png_structp png = nullptr;
  png_infop info = nullptr;
  const uint8_t* data = nullptr;
  size_t size = 0, pos = 0;
  char message[160] = "";
};

// Error callback: copies the text into the source's message, then longjmps back to the setjmp
// armed in readHeader or readRows, which then return false.
void pngError(png_structp png, png_const_charp msg) {
  auto* src = static_cast<PngSource*>(png_get_error_ptr(png));
  std::snprintf(src->message, sizeof src->message, "%s", msg ? msg : "unknown error");
  png_longjmp(png, 1);
}

// Warnings are dropped; only errors stop a read.
void pngWarning(png_structp, png_const_charp) {}

void pngRead(png_structp png, png_bytep out, png_size_t n) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  // pos never passes size, so size - pos cannot wrap; a request past the end becomes a libpng
  // error rather than a short read.
  if (n > src->size - src->pos) png_error(png, "the data is truncated");
  std::memcpy(out, src->data + src->pos, n);
  src->pos += n;
}

// Reads the header and sets the transformations to 8-bit BGRA (TBitmap's word layout).
bool readHeader(PngSource* src, png_uint_32* w, png_uint_32* h, bool* alpha) {
  if (setjmp(png_jmpbuf(src->png))) return false;
  png_set_read_fn(src->png, src, pngRead);
  // Images wider or taller than 1 << 20 pixels, and chunks over 8 MiB, are refused inside libpng.
  png_set_user_limits(src->png, 1u << 20, 1u << 20);
  png_set_chunk_malloc_max(src->png, 8u << 20);
  png_read_info(src->png, src->info);
  int type = png_get_color_type(src->png, src->info);
  *alpha = (type & PNG_COLOR_MASK_ALPHA) || png_get_valid(src->png, src->info, PNG_INFO_tRNS);
  png_set_expand(src->png);
  png_set_strip_16(src->png);
  png_set_gray_to_rgb(src->png);
  png_set_bgr(src->png);
  // Without an alpha channel or tRNS a 0xFF filler is added after each pixel, so every pixel takes
  // four bytes.
  if (!(type & PNG_COLOR_MASK_ALPHA) && !png_get_valid(src->png, src->info, PNG_INFO_tRNS))
    png_set_filler(src->png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(src->png);
  // Applies the transformations, so the bit depth, channels and row bytes read later describe the
  // output rather than the file.
  png_read_update_info(src->png, src->info);
  *w = png_get_image_width(src->png, src->info);
  *h = png_get_image_height(src->png, src->info);
  return true;
}

bool readRows(PngSource* src, png_bytepp rows) {
  if (setjmp(png_jmpbuf(src->png))) return false;
  png_read_image(src->png, rows);
  return true;
}

struct PngGuard {
  PngSource* src;
  // Frees both structs on every exit from ReadPNG, thrown or not, after the setjmp functions have
  // returned.
  ~PngGuard() { png_destroy_read_struct(&src->png, src->info ? &src->info : nullptr, nullptr); }
};

[[noreturn]] void bad(const std::string& why) { throw EInvalidGraphic("Invalid PNG image: " + why); }

}  // namespace

void ReadPNG(const uint8_t* data, size_t size, TBitmap& bmp) {
  if (size < 8 || png_sig_cmp(data, 0, 8) != 0) bad("not a PNG file");
  PngSource src;
  src.data = data;
  src.size = size;
  src.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &src, pngError, pngWarning);
  if (!src.png) throw EOutOfResources("Cannot create the PNG reader");
  PngGuard guard{&src};
  src.info = png_create_info_struct(src.png);
  if (!src.info) throw EOutOfResources("Cannot create the PNG reader");
  png_uint_32 w = 0, h = 0;
  bool alpha = false;
  if (!readHeader(&src, &w, &h, &alpha)) bad(src.message);
  if (w == 0 || h == 0) bad("empty image");
  // Deflate expands at most about 1032 times: a larger image cannot come from these bytes.
  int64_t rawBytes =
      static_cast<int64_t>(h) *
      ((static_cast<int64_t>(w) * png_get_bit_depth(src.png, src.info) * png_get_channels(src.png, src.info) + 7) / 8 +
       1);
  CheckImagePixels("Invalid PNG image: ", w, h);
  // Example: 1000 x 1000 at 8 bits and 4 channels gives rawBytes 1000 * (4000 + 1) = 4,001,000,
  // which divided by 1100 is 3637, so a file under 2613 bytes is refused.
  if (rawBytes / 1100 > static_cast<int64_t>(size) + 1024)
    bad("the size " + std::to_string(w) + " x " + std::to_string(h) + " is larger than its data allows");
  // Each row must match a TBitmap scan line of 32-bit words, since rows are decoded straight into
  // it.
  if (png_get_rowbytes(src.png, src.info) != static_cast<size_t>(w) * 4) bad("unexpected row layout");
  TBitmap out;
  out.SetSize(static_cast<int>(w), static_cast<int>(h));
  std::vector<png_bytep> rows(h);
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = reinterpret_cast<png_bytep>(out.ScanLine(static_cast<int>(y)));
  if (!readRows(&src, rows.data())) bad(src.message);
  out.SetPixelFormat(alpha ? pf32bit : pf24bit);
  bmp = std::move(out);
}

}  // namespace vcl
