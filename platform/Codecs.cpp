// GIF (giflib), TIFF (libtiff) and ICO codecs, colour reduction and the reader size limit.
// PNG and JPEG are in CodecPNG.cpp and CodecJPEG.cpp, BMP in BitmapIO.cpp.
#include "platform/Codecs.h"

#include <gif_lib.h>
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#ifdef QS_HAVE_IMAGEQUANT
#include <libimagequant.h>
#endif

namespace vcl {

namespace {
// Reader pixel limit shared by every decoder through CheckImagePixels; openTiff and ReadTIFF also
// read it.
int64_t gPixelLimit = kDefaultImagePixelLimit;
// Little-endian reads for the icon directory; the caller checks that the bytes lie inside the
// data.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
}  // namespace

int64_t ImageReaderPixelLimit() { return gPixelLimit; }
void SetImageReaderPixelLimit(int64_t pixels) {
  // Values below 1 become 1 and values above TBitmap::MaxBitmapPixels become that maximum, so the
  // limit is never zero or negative.
  gPixelLimit = std::clamp<int64_t>(pixels, 1, TBitmap::MaxBitmapPixels);
}
void CheckImagePixels(const std::string& prefix, int64_t width, int64_t height) {
  // A product exactly equal to the limit passes.
  if (width * height <= gPixelLimit) return;
  throw EInvalidGraphic(prefix + "the size " + std::to_string(width) + " x " + std::to_string(height) + " (" +
                        std::to_string(width * height) + " pixels) is over the picture limit of " +
                        std::to_string(gPixelLimit) + " pixels");
}

// ---- Colour reduction ------------------------------------------------------------------

void ReduceToMonochrome(const TBitmap& bmp, std::vector<uint32_t>& palette, std::vector<uint8_t>& indices) {
  // Index 0 is black and 1 white, in the 0xRRGGBB layout the other palettes use.
  palette = {0x000000, 0xFFFFFF};
  indices.resize(static_cast<size_t>(bmp.Width()) * bmp.Height());
  size_t i = 0;
  for (int y = 0; y < bmp.Height(); ++y) {
    const uint32_t* row = bmp.ScanLine(y);
    for (int x = 0; x < bmp.Width(); ++x) {
      uint32_t p = row[x];
      // Rec. 601 luma in integers; the middle grey goes to white.
      unsigned luma = (299 * ((p >> 16) & 0xFF) + 587 * ((p >> 8) & 0xFF) + 114 * (p & 0xFF)) / 1000;
      // Example: grey 0x808080 gives luma 128 and index 1 (white); 0x7F7F7F gives 127 and index 0.
      indices[i++] = luma >= 128 ? 1 : 0;
    }
  }
}

namespace {
// Exact palette when the image has few colours: no dithering, the pixels survive unchanged.
bool exactPalette(const TBitmap& bmp, int maxColors, std::vector<uint32_t>& palette, std::vector<uint8_t>& indices) {
  // Maps each colour met so far to its palette index; indices fit in a byte because the palette
  // stops at maxColors, at most 256.
  std::unordered_map<uint32_t, uint8_t> seen;
  palette.clear();
  indices.resize(static_cast<size_t>(bmp.Width()) * bmp.Height());
  size_t i = 0;
  for (int y = 0; y < bmp.Height(); ++y) {
    const uint32_t* row = bmp.ScanLine(y);
    for (int x = 0; x < bmp.Width(); ++x) {
      // Alpha is ignored: colours that differ only in alpha share an entry.
      uint32_t c = row[x] & 0xFFFFFF;
      auto it = seen.find(c);
      if (it == seen.end()) {
        // One colour too many ends the attempt at once; palette and indices are left partly filled
        // and the caller overwrites them.
        if (static_cast<int>(palette.size()) >= maxColors) return false;
        it = seen.emplace(c, static_cast<uint8_t>(palette.size())).first;
        palette.push_back(c);
      }
      indices[i++] = it->second;
    }
  }
  return true;
}

// Without libimagequant: a fixed 6x6x6 cube (or 16-colour grid), nearest colour.
void fixedPalette(const TBitmap& bmp, int maxColors, std::vector<uint32_t>& palette, std::vector<uint8_t>& indices) {
  // maxColors of 216 or more gives a 216-entry cube, 8 to 215 a 2x2x2 cube of 8 colours, and 2 to
  // 7 a single black entry with every index 0.
  const int levels = maxColors >= 216 ? 6 : (maxColors >= 8 ? 2 : 1);
  palette.clear();
  for (int r = 0; r < levels; ++r)
    for (int g = 0; g < levels; ++g)
      for (int b = 0; b < levels; ++b) {
        // Spreads the levels evenly over 0..255: with 6 levels, level 3 is 3 * 255 / 5 = 153.
        auto v = [&](int l) { return static_cast<uint32_t>(levels == 1 ? 0 : l * 255 / (levels - 1)); };
        palette.push_back((v(r) << 16) | (v(g) << 8) | v(b));
      }
  indices.resize(static_cast<size_t>(bmp.Width()) * bmp.Height());
  size_t i = 0;
  for (int y = 0; y < bmp.Height(); ++y)
    for (int x = 0; x < bmp.Width(); ++x) {
      uint32_t p = bmp.ScanLine(y)[x];
      // Rounds a channel to the nearest level: with 6 levels, 200 gives (1000 + 127) / 255 = 4,
      // the entry value 204.
      auto q = [&](uint32_t c) { return levels == 1 ? 0u : (c * (levels - 1) + 127) / 255; };
      // Red-major order, matching the nesting of the palette loops above.
      indices[i++] = static_cast<uint8_t>((q((p >> 16) & 0xFF) * levels + q((p >> 8) & 0xFF)) * levels + q(p & 0xFF));
    }
}
}  // namespace

void ReduceColors(const TBitmap& bmp, int maxColors, std::vector<uint32_t>& palette, std::vector<uint8_t>& indices) {
  // Requests outside 2..256 are brought into range first.
  maxColors = std::clamp(maxColors, 2, 256);
  // Few enough distinct colours keep every pixel exact; otherwise the image is quantized.
  if (exactPalette(bmp, maxColors, palette, indices)) return;
#ifdef QS_HAVE_IMAGEQUANT
  const int w = bmp.Width(), h = bmp.Height();
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t p = bmp.ScanLine(y)[x];
      uint8_t* o = &rgba[(static_cast<size_t>(y) * w + x) * 4];
      o[0] = (p >> 16) & 0xFF;
      o[1] = (p >> 8) & 0xFF;
      o[2] = p & 0xFF;
      // Fully opaque alpha, so libimagequant chooses colours from RGB alone.
      o[3] = 0xFF;
    }
  liq_attr* attr = liq_attr_create();
  liq_set_max_colors(attr, maxColors);
  // Speed 4 on libimagequant's 1 to 10 scale, where higher is faster and coarser.
  liq_set_speed(attr, 4);
  liq_image* img = liq_image_create_rgba(attr, rgba.data(), w, h, 0);
  liq_result* res = nullptr;
  bool ok = img && liq_image_quantize(img, attr, &res) == LIQ_OK;
  if (ok) {
    // Full dithering in the remapped image.
    liq_set_dithering_level(res, 1.0f);
    indices.resize(static_cast<size_t>(w) * h);
    ok = liq_write_remapped_image(res, img, indices.data(), indices.size()) == LIQ_OK;
    const liq_palette* pal = liq_get_palette(res);
    palette.clear();
    // A failed remap leaves ok false, so the palette stays empty and the fixed palette below
    // replaces the partial result.
    for (unsigned i = 0; ok && i < pal->count; ++i)
      palette.push_back((pal->entries[i].r << 16) | (pal->entries[i].g << 8) | pal->entries[i].b);
  }
  // Each libimagequant object is released before either way out.
  if (res) liq_result_destroy(res);
  if (img) liq_image_destroy(img);
  liq_attr_destroy(attr);
  if (ok) return;
#endif
  // Reached when the exact palette overflowed and libimagequant is absent or failed.
  fixedPalette(bmp, maxColors, palette, indices);
}

// ---- GIF -------------------------------------------------------------------------------

namespace {

struct GifMemory {
  const uint8_t* data;
  size_t size, pos;
};

// giflib's read callback: copies at most the bytes left and returns the count copied, which is
// short or zero at the end of the data; a negative n copies nothing.
int gifRead(GifFileType* gif, GifByteType* out, int n) {
  auto* m = static_cast<GifMemory*>(gif->UserData);
  size_t k = std::min(static_cast<size_t>(std::max(n, 0)), m->size - m->pos);
  if (k) std::memcpy(out, m->data + m->pos, k);
  m->pos += k;
  return static_cast<int>(k);
}

// Deleter for unique_ptr; the close error code is not looked at.
struct GifCloser {
  void operator()(GifFileType* g) const {
    int e;
    DGifCloseFile(g, &e);
  }
};

[[noreturn]] void badGif(const std::string& why) { throw EInvalidGraphic("Invalid GIF image: " + why); }
// Uses giflib's text for the code, or the bare number when it has none.
[[noreturn]] void badGif(int err) {
  const char* s = GifErrorString(err);
  badGif(s ? std::string(s) : "error " + std::to_string(err));
}

// Reads one frame's indices into the screen-sized index buffer (interlaced or not).
void readFrame(GifFileType* gif, std::vector<uint8_t>& screen, int sw, int sh, int left, int top) {
  const GifImageDesc& d = gif->Image;
  std::vector<GifPixelType> line(static_cast<size_t>(d.Width));
  // Every row is decoded even when it falls outside the screen, since the decoder hands rows out
  // in order; only the copy is skipped.
  auto putRow = [&](int row) {
    if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) badGif(gif->Error);
    int y = top + row;
    if (y < 0 || y >= sh) return;
    // Columns past the screen's right edge are dropped.
    for (int x = 0; x < d.Width; ++x)
      if (left + x < sw) screen[static_cast<size_t>(y) * sw + left + x] = line[x];
  };
  if (d.Interlace) {
    // GIF interlace passes; example: 10 rows are read as 0, 8, then 4, then 2, 6, then 1, 3, 5, 7,
    // 9.
    static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (int row = kStart[pass]; row < d.Height; row += kStep[pass]) putRow(row);
  } else {
    for (int row = 0; row < d.Height; ++row) putRow(row);
  }
}

int transparentIndexOf(GifFileType* gif, int code, GifByteType* ext) {
  // ext[0] is the block length, and a graphics control block needs four bytes; anything else gives
  // -1, no transparency.
  if (code != GRAPHICS_EXT_FUNC_CODE || !ext || ext[0] < 4) return -1;
  GraphicsControlBlock gcb;
  if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_ERROR) return -1;
  // giflib gives -1 here when the block sets no transparent colour.
  return gcb.TransparentColor;
}

}  // namespace

void ReadGIF(const uint8_t* data, size_t size, TBitmap& bmp) {
  GifMemory mem{data, size, 0};
  int err = 0;
  // The file is read from memory through gifRead; GifCloser frees the decoder on every exit.
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&mem, gifRead, &err));
  if (!gif) badGif(err);
  // Transparent index from the last graphics control block before the first image; only that first
  // image is decoded.
  int transparent = -1;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) badGif(gif->Error);
    if (type == TERMINATE_RECORD_TYPE) badGif("the file holds no image");
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR) badGif(gif->Error);
      int t = transparentIndexOf(gif.get(), code, ext);
      // A later control block replaces the earlier setting, even one with no transparency; other
      // extensions leave it.
      if (t >= 0 || code == GRAPHICS_EXT_FUNC_CODE) transparent = t;
      // The remaining sub-blocks must be consumed before the next record can be read.
      while (ext)
        if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) badGif(gif->Error);
      continue;
    }
    // Other record types carry nothing this reader uses.
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) badGif(gif->Error);
    break;
  }
  const GifImageDesc& d = gif->Image;
  if (d.Width <= 0 || d.Height <= 0) badGif("empty image");
  // LZW expands at most about 2730 times once its table is full.
  const int64_t framePixels = static_cast<int64_t>(d.Width) * d.Height;
  // Example: a 1000-byte file may claim at most 1000 * 2731 + 65536 = 2,796,536 frame pixels.
  if (framePixels > static_cast<int64_t>(size) * 2731 + 65536)
    badGif("the size " + std::to_string(d.Width) + " x " + std::to_string(d.Height) +
           " is larger than its data allows");
  // The screen grows when the frame reaches past it, so the frame always fits at its offset.
  int sw = std::max<int>(gif->SWidth, d.Left + d.Width), sh = std::max<int>(gif->SHeight, d.Top + d.Height);
  int left = d.Left, top = d.Top;
  // A logical screen far larger than the frame would cost memory for nothing: keep the frame.
  if (static_cast<int64_t>(sw) * sh > 4 * framePixels + (1 << 20)) {
    sw = d.Width;
    sh = d.Height;
    left = top = 0;
  }
  const int64_t pixels = static_cast<int64_t>(sw) * sh;
  // Checked after the screen size is settled, since the screen is what gets allocated.
  CheckImagePixels("Invalid GIF image: ", sw, sh);
  ColorMapObject* cmap = d.ColorMap ? d.ColorMap : gif->SColorMap;
  if (!cmap) badGif("no colour table");
  // The background index counts only with the global table and only when it lies inside it;
  // otherwise 0.
  int background = (!d.ColorMap && gif->SBackGroundColor < cmap->ColorCount) ? gif->SBackGroundColor : 0;
  // Pixels the frame does not cover get the transparent index, or else the background.
  std::vector<uint8_t> screen(static_cast<size_t>(pixels),
                              static_cast<uint8_t>(transparent >= 0 ? transparent : background));
  readFrame(gif.get(), screen, sw, sh, left, top);
  TBitmap out;
  out.SetSize(sw, sh);
  std::vector<uint32_t> pal;
  for (int i = 0; i < cmap->ColorCount; ++i)
    pal.push_back((cmap->Colors[i].Red << 16) | (cmap->Colors[i].Green << 8) | cmap->Colors[i].Blue);
  for (int y = 0; y < sh; ++y) {
    uint32_t* row = out.ScanLine(y);
    for (int x = 0; x < sw; ++x) {
      uint8_t ix = screen[static_cast<size_t>(y) * sw + x];
      // An index beyond the colour table gives opaque black.
      row[x] = 0xFF000000u | (ix < pal.size() ? pal[ix] : 0);
    }
  }
  // Pixel format follows the colour table's depth: up to 1 bit, up to 4, else 8.
  out.SetPixelFormat(cmap->BitsPerPixel <= 1 ? pf1bit : cmap->BitsPerPixel <= 4 ? pf4bit : pf8bit);
  if (transparent >= 0 && transparent < static_cast<int>(pal.size())) {
    uint32_t c = pal[static_cast<size_t>(transparent)];
    // Palette entries are 0xRRGGBB, so the channels are split out for RGB.
    out.SetTransparentColor(RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF));
    out.SetTransparent(true);
  }
  out.Palette() = std::move(pal);
  bmp = std::move(out);
}

namespace {
// giflib's write callback: appends every byte to the vector given to EGifOpen and reports all n as
// written.
int gifWrite(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}
struct GifWriteCloser {
  void operator()(GifFileType* g) const {
    int e;
    EGifCloseFile(g, &e);
  }
};
}  // namespace

std::vector<uint8_t> WriteGIF(const TBitmap& bmp) {
  const int w = bmp.Width(), h = bmp.Height();
  if (w <= 0 || h <= 0) throw EInvalidGraphic("Cannot write an empty bitmap as GIF");
  // 65535 is the largest size the GIF's 16-bit fields hold.
  if (w > 65535 || h > 65535) throw EInvalidGraphic("The bitmap is too large for GIF");
  std::vector<uint32_t> pal;
  std::vector<uint8_t> idx;
  if (bmp.PixelFormat() == pf1bit)
    ReduceToMonochrome(bmp, pal, idx);
  else
    ReduceColors(bmp, bmp.PixelFormat() == pf4bit ? 16 : 256, pal, idx);
  int transparent = -1;
  // Transparency is kept only when the transparent colour is an exact palette entry after
  // reduction; otherwise it stays -1, none.
  if (bmp.Transparent()) {
    uint32_t t = ColorToRGB(bmp.TransparentColor());
    // Swaps the low and high bytes of ColorToRGB's result so it compares with palette entries in
    // 0xRRGGBB form.
    uint32_t key = ((t & 0xFF) << 16) | (t & 0xFF00) | ((t >> 16) & 0xFF);
    auto it = std::find(pal.begin(), pal.end(), key);
    if (it != pal.end()) transparent = static_cast<int>(it - pal.begin());
  }
  return WriteGIF(w, h, pal, idx, transparent);
}

std::vector<uint8_t> WriteGIF(int w, int h, const std::vector<uint32_t>& pal, const std::vector<uint8_t>& idx,
                              int transparent) {
  if (w <= 0 || h <= 0) throw EInvalidGraphic("Cannot write an empty bitmap as GIF");
  if (w > 65535 || h > 65535) throw EInvalidGraphic("The bitmap is too large for GIF");
  if (pal.empty() || pal.size() > 256) throw EInvalidGraphic("A GIF palette holds 1 to 256 colours");
  if (idx.size() < static_cast<size_t>(w) * static_cast<size_t>(h))
    throw EInvalidGraphic("The GIF image has fewer indices than pixels");
  // Smallest table size holding the palette, at least 2 entries: example, 5 colours give bits 3
  // and an 8-entry table.
  int bits = 1;
  while ((1 << bits) < static_cast<int>(pal.size())) ++bits;
  std::vector<uint8_t> out;
  int err = 0;
  std::unique_ptr<GifFileType, GifWriteCloser> gif(EGifOpen(&out, gifWrite, &err));
  if (!gif) throw EInvalidGraphic("GIF writer: " + std::string(GifErrorString(err)));
  // Table entries past pal.size() are not set here.
  ColorMapObject* cmap = GifMakeMapObject(1 << bits, nullptr);
  if (!cmap) throw EOutOfResources("GIF writer: no memory for the colour table");
  for (size_t i = 0; i < pal.size(); ++i)
    cmap->Colors[i] = GifColorType{static_cast<GifByteType>(pal[i] >> 16), static_cast<GifByteType>(pal[i] >> 8),
                                   static_cast<GifByteType>(pal[i])};
  // GIF89 only when a control extension follows; otherwise the older version.
  EGifSetGifVersion(gif.get(), transparent >= 0);
  int rc = EGifPutScreenDesc(gif.get(), w, h, bits, 0, cmap);
  GifFreeMapObject(cmap);
  if (rc == GIF_ERROR) throw EInvalidGraphic("GIF writer: " + std::string(GifErrorString(gif->Error)));
  if (transparent >= 0) {
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, transparent};
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, 4, ext);
  }
  // One image covering the whole screen at 0,0, not interlaced, using the global table.
  if (EGifPutImageDesc(gif.get(), 0, 0, w, h, false, nullptr) == GIF_ERROR)
    throw EInvalidGraphic("GIF writer: " + std::string(GifErrorString(gif->Error)));
  // One row of w indices at a time, from idx in row-major order.
  for (int y = 0; y < h; ++y)
    if (EGifPutLine(gif.get(), const_cast<GifPixelType*>(idx.data()) + static_cast<size_t>(y) * w, w) == GIF_ERROR)
      throw EInvalidGraphic("GIF writer: " + std::string(GifErrorString(gif->Error)));
  // Released before closing so the deleter does not close a second time, and a failing close is
  // reported.
  GifFileType* g = gif.release();
  if (EGifCloseFile(g, &err) == GIF_ERROR) throw EInvalidGraphic("GIF writer: " + std::string(GifErrorString(err)));
  // Returned after the close so any bytes the close writes are included.
  return out;
}

// ---- TIFF ------------------------------------------------------------------------------

namespace {

// Read cursor over the caller's bytes; tiffSeek keeps pos within size.
struct TiffMemory {
  const uint8_t* data;
  toff_t size, pos;
};

tsize_t tiffRead(thandle_t h, tdata_t buf, tsize_t n) {
  auto* m = static_cast<TiffMemory*>(h);
  // Copies at most what is left; a cursor at or past the end gives 0.
  toff_t k = std::min<toff_t>(static_cast<toff_t>(std::max<tsize_t>(n, 0)), m->pos < m->size ? m->size - m->pos : 0);
  if (k) std::memcpy(buf, m->data + m->pos, static_cast<size_t>(k));
  m->pos += k;
  return static_cast<tsize_t>(k);
}
// Nothing is ever written: the file is opened for reading only.
tsize_t tiffWrite(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t tiffSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<TiffMemory*>(h);
  // whence picks the base: start, cursor or end.
  toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : m->size;
  toff_t np = base + off;  // unsigned wrap for negative offsets is what libtiff expects
  // A target past the end fails with -1 and leaves the cursor where it was.
  if (np > m->size) return static_cast<toff_t>(-1);
  m->pos = np;
  return np;
}
int tiffClose(thandle_t) { return 0; }
toff_t tiffSize(thandle_t h) { return static_cast<TiffMemory*>(h)->size; }
// Returning 0 declines memory mapping, so libtiff reads through tiffRead.
int tiffMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void tiffUnmap(thandle_t, tdata_t, toff_t) {}

// libtiff reports through handlers; the last error message is kept for the exception.
thread_local std::string tTiffError, tTiffWarning;
// Formats the message into a 256-byte buffer, cutting longer text, and keeps it in the calling
// thread's own string, so decodes on other threads do not overwrite it.
int tiffErrorHandler(TIFF*, void*, const char* module, const char* fmt, va_list ap) {
  char buf[256];
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  tTiffError = buf;
  return 1;
}
// A warning is kept too: a directory chain that loops back is only warned about.
int tiffWarningHandler(TIFF*, void*, const char*, const char* fmt, va_list ap) {
  char buf[256];
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  tTiffWarning = buf;
  return 1;
}

[[noreturn]] void badTiff(const std::string& why) { throw EInvalidGraphic("Invalid TIFF image: " + why); }

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};

// page is 0-based and is used only in messages, shown as page + 1.
TBitmap readTiffPage(TIFF* tif, int page) {
  // Missing tags leave 0, caught as an empty image below.
  uint32_t w = 0, h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  std::string where = "page " + std::to_string(page + 1) + ": ";
  if (w == 0 || h == 0) badTiff(where + "empty image");
  // Checked before SetSize allocates the page.
  CheckImagePixels("Invalid TIFF image: " + where, w, h);
  TBitmap out;
  out.SetSize(static_cast<int>(w), static_cast<int>(h));
  // Cleared so only an error from this decode is reported.
  tTiffError.clear();
  // The RGBA raster comes out as 0xAABBGGRR words; swap red and blue afterwards. A strip or
  // tile that cannot be read (a cut file) is an error, not a blank band.
  if (!TIFFReadRGBAImageOriented(tif, w, h, out.Bits(), ORIENTATION_TOPLEFT, 1))
    badTiff(where + (tTiffError.empty() ? "cannot decode the image" : tTiffError));
  bool alpha = false;
  uint16_t extra = 0;
  uint16_t* extraTypes = nullptr;
  // Any extra sample is taken as alpha.
  if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes) && extra > 0) alpha = true;
  uint32_t* p = out.Bits();
  for (size_t i = 0, n = static_cast<size_t>(w) * h; i < n; ++i) {
    uint32_t v = p[i];
    // Raster words are 0xAABBGGRR: red is the low byte.
    uint32_t r = v & 0xFF, g = (v >> 8) & 0xFF, bl = (v >> 16) & 0xFF, a = v >> 24;
    // The RGBA interface hands out premultiplied colour; TBitmap keeps straight alpha.
    if (alpha && a > 0 && a < 255) {
      // Example: a = 128, r = 64 gives (16320 + 64) / 128 = 128; min caps values where the colour
      // exceeded its alpha.
      r = std::min<uint32_t>(255, (r * 255 + a / 2) / a);
      g = std::min<uint32_t>(255, (g * 255 + a / 2) / a);
      bl = std::min<uint32_t>(255, (bl * 255 + a / 2) / a);
    }
    // Without alpha the word is made opaque; the channels are repacked as 0xAARRGGBB.
    p[i] = ((alpha ? a : 0xFF) << 24) | (r << 16) | (g << 8) | bl;
  }
  uint16_t bps = 8, spp = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  // One sample of 1, 4 or 8 bits gives the matching indexed format; other layouts, such as RGB or
  // 16-bit grey, give pf24bit.
  out.SetPixelFormat(alpha                    ? pf32bit
                     : (spp == 1 && bps == 1) ? pf1bit
                     : (spp == 1 && bps == 4) ? pf4bit
                     : (spp == 1 && bps == 8) ? pf8bit
                                              : pf24bit);
  return out;
}

// The file opened for reading from memory; mem must outlive it.
std::unique_ptr<TIFF, TiffCloser> openTiff(TiffMemory& mem) {
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(opts, tiffErrorHandler, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, tiffWarningHandler, nullptr);
  // Caps any single libtiff allocation at four bytes per allowed pixel plus 1 MiB.
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts, static_cast<tmsize_t>(ImageReaderPixelLimit() * 4 + (1 << 20)));
  tTiffError.clear();
  // "h": the first directory is read when a page is asked for, not on opening.
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt("memory", "rh", &mem, tiffRead, tiffWrite, tiffSeek,
                                                          tiffClose, tiffSize, tiffMap, tiffUnmap, opts));
  TIFFOpenOptionsFree(opts);
  // libtiff's own message when one was given.
  if (!tif) badTiff(tTiffError.empty() ? "not a TIFF file" : tTiffError);
  return tif;
}

}  // namespace

std::vector<uint64_t> ReadTIFFPageOffsets(const uint8_t* data, size_t size) {
  TiffMemory mem{data, size, 0};
  // mem is declared first, so it outlives tif, whose deleter runs before it goes.
  std::unique_ptr<TIFF, TiffCloser> tif = openTiff(mem);
  std::vector<uint64_t> offsets;
  // Each directory is read once, in order: the chain is walked in time linear in its length
  // (libtiff refuses a chain that loops back).
  for (;;) {
    tTiffError.clear();
    tTiffWarning.clear();
    // Failure text prefers the error, then the warning, since a chain that loops back is reported
    // only as a warning.
    if (!TIFFReadDirectory(tif.get())) {
      const std::string why = !tTiffError.empty() ? tTiffError : !tTiffWarning.empty() ? tTiffWarning : "";
      if (offsets.empty()) badTiff(why.empty() ? "the file holds no page" : why);
      badTiff("page " + std::to_string(offsets.size() + 1) + " cannot be read (" +
              (why.empty() ? "the file is cut short" : why) + ")");
    }
    // Checked before pushing, so at most kMaxTiffPages offsets are returned.
    if (offsets.size() >= static_cast<size_t>(kMaxTiffPages))
      badTiff("more than " + std::to_string(kMaxTiffPages) + " pages, the page limit of a TIFF file");
    // The directory offset lets ReadTIFFPage jump straight to this page later.
    offsets.push_back(TIFFCurrentDirOffset(tif.get()));
    if (TIFFLastDirectory(tif.get())) break;
  }
  return offsets;
}

// Each call opens its own reader over the bytes, so pages can be read separately and in any order.
TBitmap ReadTIFFPage(const uint8_t* data, size_t size, uint64_t offset, int page) {
  TiffMemory mem{data, size, 0};
  std::unique_ptr<TIFF, TiffCloser> tif = openTiff(mem);
  tTiffError.clear();
  if (!TIFFSetSubDirectory(tif.get(), offset))
    badTiff("page " + std::to_string(page + 1) + " cannot be read" +
            (tTiffError.empty() ? "" : " (" + tTiffError + ")"));
  return readTiffPage(tif.get(), page);
}

std::vector<TBitmap> ReadTIFF(const uint8_t* data, size_t size) {
  std::vector<TBitmap> pages;
  int64_t total = 0;
  for (uint64_t offset : ReadTIFFPageOffsets(data, size)) {
    // Each page is also checked on its own in readTiffPage; the running total is checked after
    // decoding, so a page that pushes it over has already been read.
    pages.push_back(ReadTIFFPage(data, size, offset, static_cast<int>(pages.size())));
    total += static_cast<int64_t>(pages.back().Width()) * pages.back().Height();
    if (total > ImageReaderPixelLimit())
      badTiff("the pages together are over the picture limit of " + std::to_string(ImageReaderPixelLimit()) +
              " pixels");
  }
  return pages;
}

// ---- ICO -------------------------------------------------------------------------------

void ReadICO(const uint8_t* data, size_t size, TBitmap& bmp) {
  auto bad = [](const std::string& why) { throw EInvalidGraphic("Invalid icon: " + why); };
  // Six-byte header: reserved zero, then type 1 or 2, then the image count.
  if (size < 6 || le16(data) != 0 || (le16(data + 2) != 1 && le16(data + 2) != 2)) bad("not an icon file");
  unsigned count = le16(data + 4);
  if (count == 0) bad("the directory is empty");
  // Each directory entry is 16 bytes.
  if (6 + 16 * static_cast<size_t>(count) > size) bad("the directory is truncated");
  // The largest image, and of equal sizes the deepest.
  size_t best = count;
  uint64_t bestScore = 0;
  for (unsigned i = 0; i < count; ++i) {
    const uint8_t* e = data + 6 + 16 * i;
    // A width or height byte of 0 stands for 256.
    uint32_t w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256, bits = le16(e + 6);
    uint32_t bytes = le32(e + 8), off = le32(e + 12);
    // Entries whose data lies outside the file or is under 8 bytes are skipped; comparing with
    // size - off avoids overflow once off < size is known.
    if (off >= size || bytes > size - off || bytes < 8) continue;
    // Area in the high bits, depth in the low byte: 48 x 48 at 8 bits scores (2304 << 8) | 8 and
    // beats 32 x 32 at 32 bits, (1024 << 8) | 32; equal scores keep the first.
    uint64_t score = (static_cast<uint64_t>(w) * h << 8) | std::min<uint32_t>(bits, 255);
    if (best == count || score > bestScore) {
      best = i;
      bestScore = score;
    }
  }
  // best still equal to count means no entry passed the checks.
  if (best == count) bad("no image lies inside the file");
  const uint8_t* e = data + 6 + 16 * best;
  const uint8_t* img = data + le32(e + 12);
  size_t len = le32(e + 8);
  TBitmap out;
  // Embedded PNG data starts with the PNG signature; everything else goes to ReadDIB.
  if (len >= 8 && std::memcmp(img, "\x89PNG\r\n\x1a\n", 8) == 0) {
    ReadPNG(img, len, out);
    // Alpha is forced to 0xFF for PNGs read without an alpha channel, so the result can always be
    // pf32bit.
    if (out.PixelFormat() != pf32bit) {
      for (int y = 0; y < out.Height(); ++y)
        for (int x = 0; x < out.Width(); ++x) out.ScanLine(y)[x] |= 0xFF000000u;
    }
    out.SetPixelFormat(pf32bit);
  } else {
    ReadDIB(img, len, out, true);
  }
  bmp = std::move(out);
}

std::vector<uint8_t> WriteICO(const TBitmap& bmp) {
  const int w = bmp.Width(), h = bmp.Height();
  if (w <= 0 || h <= 0 || w > 256 || h > 256) throw EInvalidGraphic("An icon must be 1 to 256 pixels each way");
  // Mask rows are 1 bit a pixel padded to 4 bytes: width 20 gives (20 + 31) / 32 * 4 = 4 bytes.
  const size_t maskStride = ((static_cast<size_t>(w) + 31) / 32) * 4;
  // 40-byte info header, 32-bit pixels, then the mask.
  const size_t imgBytes = 40 + static_cast<size_t>(w) * h * 4 + maskStride * h;
  std::vector<uint8_t> out;
  auto p16 = [&](uint32_t v) {
    out.push_back(v & 0xFF);
    out.push_back((v >> 8) & 0xFF);
  };
  auto p32 = [&](uint32_t v) {
    p16(v & 0xFFFF);
    p16(v >> 16);
  };
  // Icon header: reserved 0, type 1, one image.
  p16(0);
  p16(1);
  p16(1);
  // Width and height of 256 are stored as byte 0.
  out.push_back(static_cast<uint8_t>(w & 0xFF));
  out.push_back(static_cast<uint8_t>(h & 0xFF));
  out.push_back(0);
  out.push_back(0);
  p16(1);
  p16(32);
  p32(static_cast<uint32_t>(imgBytes));
  // Image data starts after the 6-byte header and the one 16-byte entry.
  p32(22);
  p32(40);
  p32(static_cast<uint32_t>(w));
  // Height counts the pixel rows and the mask rows together.
  p32(static_cast<uint32_t>(2 * h));
  p16(1);
  p16(32);
  // Six zeros: no compression, with image size, resolution and colour counts left at 0.
  p32(0);
  p32(0);
  p32(0);
  p32(0);
  p32(0);
  p32(0);
  const bool alpha = bmp.PixelFormat() == pf32bit;
  // Rows are written bottom-up; without alpha each pixel is made opaque.
  for (int y = h - 1; y >= 0; --y)
    for (int x = 0; x < w; ++x) p32(alpha ? bmp.ScanLine(y)[x] : (bmp.ScanLine(y)[x] | 0xFF000000u));
  for (int y = h - 1; y >= 0; --y) {
    std::vector<uint8_t> row(maskStride, 0);
    for (int x = 0; x < w; ++x)
      if (alpha && (bmp.ScanLine(y)[x] >> 24) < 128) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

}  // namespace vcl
