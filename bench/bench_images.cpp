// Draws the benchmark report page (60 text lines, a grid, filled rectangles, two ellipses
// and one image) through one of the picture engines, N pages, each page output as soon as
// it is finished. The pages go to a stream that only counts their bytes, so the figures are
// the engine's own (no disk), and memory shows whether it stays flat with the page count.
// Prints milliseconds per page, the output size and the peak resident memory.
// Usage: bench_images FORMAT [pages] [dpi] [page.emf]
//        FORMAT: png tif jpg gif bmp wmf emf. Default 100 pages at 96 dpi. With page.emf
//        every page plays that metafile instead of the workload. Peak memory only grows
//        within a process, so run each page count in its own invocation to compare them.
//        VISTRANE_BENCH_KEEP=DIR writes page files into DIR instead, for a look with a reader.
//    bench_images REFERENCE [pages] [dpi] [jpeg quality]
//        The same page drawn with cairo's own calls onto an image surface and written by a
//        library with its default settings: cairo-png (cairo's PNG surface writer),
//        libtiff-deflate (libtiff, Deflate), giflib (giflib's median-cut quantiser to 256
//        colours, then its writer), libjpeg (at the quality given, default the JPEG
//        engine's).
//    bench_images compare png|tif|gif|jpg [pages] [jpeg quality] [rounds]
//        Ours and its reference in turns at 96 dpi (default 20 pages, 5 rounds each): the
//        machine is shared, so only figures measured side by side are compared. Prints the
//        minimum and median times, the ratio of the minimums and of the sizes.
#include <cairo.h>
#include <gif_lib.h>
#include <sys/resource.h>
#include <tiffio.h>

#include <cstdio>
// jpeglib.h needs FILE and size_t first.
#include <jpeglib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchWorkload.h"
#include "CairoWorkload.h"
#include "images/pqBMPEng.h"
#include "images/pqEMFEng.h"
#include "images/pqGIFEng.h"
#include "images/pqImgDeflate.h"
#include "images/pqJPEGEng.h"
#include "images/pqPNGEng.h"
#include "images/pqTIFFEng.h"
#include "images/pqWMFEng.h"

using namespace quill;

namespace {

using workload::LineText;

// Counts what is written; seeks move a position only (the TIFF header patch).
class CountingStream : public TStream {
public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t count) override {
    fPos += count;
    if (fPos > fSize) fSize = fPos;
    return count;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    fPos = origin == soBeginning ? offset : origin == soCurrent ? fPos + offset : fSize + offset;
    return fPos;
  }
  int64_t Size() override { return fSize; }
  void SetSize(int64_t size) override { fSize = size; }

private:
  int64_t fPos = 0, fSize = 0;
};

// The workload page drawn with cairo's own calls, in points scaled to dpi, onto a new RGB24
// image surface (the caller destroys it): the page every reference writer starts from.
cairo_surface_t* cairoPage(int p, int dpi, cairo_surface_t* image) {
  const double px = dpi / 72.0;
  const int w = static_cast<int>(std::lround(595.276 * px)), h = static_cast<int>(std::lround(841.89 * px));
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(s);
  cairo_scale(cr, px, px);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  workload::DrawCairoPage(cr, p, image);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  return s;
}

// A cairo page's pixels: 0x00RRGGBB words (BGRX bytes), rows stride bytes apart.
struct PagePixels {
  const uint8_t* data;
  int width, height, stride;
  const uint32_t* row(int y) const { return reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride); }
};

PagePixels pixelsOf(cairo_surface_t* s) {
  return {cairo_image_surface_get_data(s), cairo_image_surface_get_width(s), cairo_image_surface_get_height(s),
          cairo_image_surface_get_stride(s)};
}

// cairo's PNG surface writer.
size_t writeCairoPNG(cairo_surface_t* s, int) {
  size_t bytes = 0;
  cairo_surface_write_to_png_stream(
      s,
      [](void* closure, const unsigned char*, unsigned int length) {
        *static_cast<size_t*>(closure) += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &bytes);
  return bytes;
}

// libtiff on a file image in memory: RGB, Deflate, every other setting libtiff's default
// (its strip size, no predictor, zlib's default level).
struct TiffSink {
  std::vector<uint8_t> bytes;
  size_t pos = 0;
};

tsize_t tiffSinkWrite(thandle_t h, tdata_t buf, tsize_t n) {
  auto* k = static_cast<TiffSink*>(h);
  if (k->pos + static_cast<size_t>(n) > k->bytes.size()) k->bytes.resize(k->pos + static_cast<size_t>(n));
  std::memcpy(k->bytes.data() + k->pos, buf, static_cast<size_t>(n));
  k->pos += static_cast<size_t>(n);
  return n;
}
toff_t tiffSinkSeek(thandle_t h, toff_t off, int whence) {
  auto* k = static_cast<TiffSink*>(h);
  const toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? k->pos : k->bytes.size();
  k->pos = static_cast<size_t>(base + off);
  return k->pos;
}
tsize_t tiffSinkRead(thandle_t, tdata_t, tsize_t) { return 0; }
int tiffSinkClose(thandle_t) { return 0; }
toff_t tiffSinkSize(thandle_t h) { return static_cast<TiffSink*>(h)->bytes.size(); }
int tiffSinkMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void tiffSinkUnmap(thandle_t, tdata_t, toff_t) {}

size_t writeLibtiffDeflate(cairo_surface_t* s, int) {
  TiffSink sink;
  TIFF* tif = TIFFClientOpen("page", "w", &sink, tiffSinkRead, tiffSinkWrite, tiffSinkSeek, tiffSinkClose, tiffSinkSize,
                             tiffSinkMap, tiffSinkUnmap);
  if (!tif) return 0;
  const PagePixels px = pixelsOf(s);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, px.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, px.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  std::vector<uint8_t> row(static_cast<size_t>(px.width) * 3);
  for (int y = 0; y < px.height; ++y) {
    const uint32_t* in = px.row(y);
    for (int x = 0; x < px.width; ++x) {
      row[3 * x] = static_cast<uint8_t>(in[x] >> 16);
      row[3 * x + 1] = static_cast<uint8_t>(in[x] >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(in[x]);
    }
    TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0);
  }
  TIFFClose(tif);
  return sink.bytes.size();
}

// giflib alone: its own median-cut quantiser (GifQuantizeBuffer, 256 colours), then its
// LZW writer.
size_t writeGiflib(cairo_surface_t* s, int) {
  const PagePixels px = pixelsOf(s);
  const size_t n = static_cast<size_t>(px.width) * px.height;
  std::vector<GifByteType> r(n), g(n), b(n), out(n);
  for (int y = 0; y < px.height; ++y) {
    const uint32_t* in = px.row(y);
    for (int x = 0; x < px.width; ++x) {
      const size_t i = static_cast<size_t>(y) * px.width + x;
      r[i] = static_cast<GifByteType>(in[x] >> 16);
      g[i] = static_cast<GifByteType>(in[x] >> 8);
      b[i] = static_cast<GifByteType>(in[x]);
    }
  }
  int colours = 256;
  GifColorType map[256] = {};
  if (GifQuantizeBuffer(px.width, px.height, &colours, r.data(), g.data(), b.data(), out.data(), map) == GIF_ERROR)
    return 0;
  size_t bytes = 0;
  int err = 0;
  GifFileType* gif = EGifOpen(
      &bytes,
      [](GifFileType* f, const GifByteType*, int len) {
        *static_cast<size_t*>(f->UserData) += static_cast<size_t>(len);
        return len;
      },
      &err);
  if (!gif) return 0;
  ColorMapObject* cmap = GifMakeMapObject(256, map);
  EGifPutScreenDesc(gif, px.width, px.height, 8, 0, cmap);
  EGifPutImageDesc(gif, 0, 0, px.width, px.height, false, nullptr);
  for (int y = 0; y < px.height; ++y) EGifPutLine(gif, out.data() + static_cast<size_t>(y) * px.width, px.width);
  EGifCloseFile(gif, &err);
  GifFreeMapObject(cmap);
  return bytes;
}

// libjpeg with its defaults at the quality given, fed cairo's rows as they are.
size_t writeLibjpeg(cairo_surface_t* s, int quality) {
  const PagePixels px = pixelsOf(s);
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = static_cast<JDIMENSION>(px.width);
  cinfo.image_height = static_cast<JDIMENSION>(px.height);
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(px.data + static_cast<size_t>(cinfo.next_scanline) * px.stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return size;
}

using ReferenceWriter = size_t (*)(cairo_surface_t*, int);

// The reference modes by name, and the one each of our formats is compared with.
struct ReferenceMode {
  const char* name;
  const char* format;
  ReferenceWriter write;
};
constexpr ReferenceMode kReferences[] = {{"cairo-png", "png", writeCairoPNG},
                                         {"libtiff-deflate", "tif", writeLibtiffDeflate},
                                         {"giflib", "gif", writeGiflib},
                                         {"libjpeg", "jpg", writeLibjpeg}};

const ReferenceMode* referenceNamed(const std::string& name) {
  for (const ReferenceMode& m : kReferences)
    if (name == m.name) return &m;
  return nullptr;
}

const ReferenceMode* referenceOf(const std::string& format) {
  for (const ReferenceMode& m : kReferences)
    if (format == m.format) return &m;
  return nullptr;
}

// What one run measured.
struct RunResult {
  double msPerPage = 0;
  size_t bytes = 0;
};

double peakMB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss / 1024.0;
}

// The workload page drawn by cairo and written by a reference writer, pages times.
RunResult referenceRun(ReferenceWriter write, int pages, int dpi, int quality) {
  cairo_surface_t* image = workload::CairoWorkloadImage();
  const auto t0 = std::chrono::steady_clock::now();
  RunResult r;
  for (int p = 0; p < pages; ++p) {
    cairo_surface_t* s = cairoPage(p, dpi, image);
    r.bytes += write(s, quality);
    cairo_surface_destroy(s);
  }
  r.msPerPage = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / pages;
  cairo_surface_destroy(image);
  return r;
}

std::unique_ptr<TpqCustomGraphicsEngine> engineFor(const std::string& f) {
  if (f == "png") return std::make_unique<TpqPNGEngine>();
  if (f == "tif" || f == "tiff") return std::make_unique<TpqTIFFEngine>();
  if (f == "jpg" || f == "jpeg") return std::make_unique<TpqJPEGEngine>();
  if (f == "gif") return std::make_unique<TpqGIFEngine>();
  if (f == "bmp") return std::make_unique<TpqBMPEngine>();
  if (f == "wmf") return std::make_unique<TpqWMFEngine>();
  if (f == "emf") return std::make_unique<TpqEMFEngine>();
  return nullptr;
}

// Our engine writing the workload page (or the metafile given) pages times; quality > 0
// sets the JPEG engine's quality. VISTRANE_BENCH_KEEP=DIR sends the pages to files there.
RunResult engineRun(TpqCustomGraphicsEngine& e, int pages, int dpi, int quality, const char* emfFile) {
  const char* keep = std::getenv("VISTRANE_BENCH_KEEP");
  CountingStream counter;
  e.Preferences().SetShowSetupDialog(false);
  e.Preferences().SetOpenAfterCreate(false);
  e.Preferences().SetProcessAfterEachPage(true);
  if (keep) {
    e.SetFileName(std::string(keep) + "/page");
  } else {
    e.Preferences().SetOutputToUserStream(true);
    e.SetUserStream(&counter);
  }
  if (auto* jpeg = dynamic_cast<TpqJPEGEngine*>(&e); jpeg && quality > 0)
    jpeg->SetQuality(static_cast<uint8_t>(quality));
  e.SetScaleX(dpi / 96.0);
  e.SetScaleY(dpi / 96.0);
  TMetafile emf;
  if (emfFile) emf.LoadFromFile(emfFile);
  e.SetMeasurementUnit(muPoints);
  e.Page().SetPaperSize(psA4);
  if (emfFile) {
    e.SetMeasurementUnit(muPixels);
    e.Page().SetPaperSize(psCustom);
    e.Page().SetPx(plWidth, emf.Width());
    e.Page().SetPx(plHeight, emf.Height());
  }
  for (auto l : {plLeftMargin, plRightMargin, plTopMargin, plBottomMargin, plHeaderHeight, plFooterHeight})
    e.Page().SetPx(l, 0);

  const auto t0 = std::chrono::steady_clock::now();
  e.BeginDoc();
  const int image = e.AddImage(workload::Image());
  for (int p = 0; p < pages; ++p) {
    if (p) e.NewPage();
    if (emfFile)
      e.PlayMetafile(0, 0, emf);
    else
      workload::DrawPage(e, p, image);
  }
  e.EndDoc();
  RunResult r;
  r.msPerPage = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / pages;
  r.bytes = static_cast<size_t>(counter.Size());
  return r;
}

// Ours and the reference in turns, rounds times (the order alternating), each the same
// pages; prints both minimum and median times, the ratio of the minimums and the sizes.
int compareRun(const std::string& format, int pages, int dpi, int quality, int rounds) {
  const ReferenceMode* ref = referenceOf(format);
  if (!ref) return 2;
  if (format == "jpg" && quality <= 0) quality = TpqJPEGEngine().Quality();
  std::vector<double> ours, theirs;
  RunResult o, t;
  for (int i = 0; i < rounds; ++i) {
    for (int k = 0; k < 2; ++k) {
      if ((i + k) % 2 == 0) {
        o = engineRun(*engineFor(format), pages, dpi, quality, nullptr);
        ours.push_back(o.msPerPage);
      } else {
        t = referenceRun(ref->write, pages, dpi, quality);
        theirs.push_back(t.msPerPage);
      }
    }
  }
  std::sort(ours.begin(), ours.end());
  std::sort(theirs.begin(), theirs.end());
  std::printf("compare %s%s pages %d at %d dpi, %d rounds:\n", format.c_str(),
              format == "jpg" ? (" q" + std::to_string(quality)).c_str() : "", pages, dpi, rounds);
  std::printf("  ours %-16s min %.2f  median %.2f ms/page, %.1f KB/page\n", format.c_str(), ours.front(),
              ours[ours.size() / 2], o.bytes / 1024.0 / pages);
  std::printf("  ref  %-16s min %.2f  median %.2f ms/page, %.1f KB/page\n", ref->name, theirs.front(),
              theirs[theirs.size() / 2], t.bytes / 1024.0 / pages);
  std::printf("  ratio ours/ref: time %.2fx (medians %.2fx), size %.2fx\n", ours.front() / theirs.front(),
              ours[ours.size() / 2] / theirs[theirs.size() / 2], double(o.bytes) / double(t.bytes));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string format = argc > 1 ? argv[1] : "png";
  if (format == "compare") {
    const std::string what = argc > 2 ? argv[2] : "png";
    const int pages = argc > 3 ? std::atoi(argv[3]) : 20;
    const int quality = argc > 4 ? std::atoi(argv[4]) : 0;
    const int rounds = argc > 5 ? std::atoi(argv[5]) : 5;
    if (pages > 0 && rounds > 0 && compareRun(what, pages, 96, quality, rounds) == 0) return 0;
    std::fprintf(stderr, "usage: bench_images compare png|tif|gif|jpg [pages] [jpeg quality] [rounds]\n");
    return 2;
  }
  const int pages = argc > 2 ? std::atoi(argv[2]) : 100;
  const int dpi = argc > 3 ? std::atoi(argv[3]) : 96;
  if (const ReferenceMode* ref = referenceNamed(format); ref && pages > 0 && dpi > 0) {
    const int quality = argc > 4 ? std::atoi(argv[4]) : TpqJPEGEngine().Quality();
    const RunResult r = referenceRun(ref->write, pages, dpi, quality);
    std::printf("%s pages %d at %d dpi: %.2f ms/page, output %.2f MB, peak memory %.1f MB\n", format.c_str(), pages,
                dpi, r.msPerPage, r.bytes / 1e6, peakMB());
    return 0;
  }
  const char* emfFile = argc > 4 ? argv[4] : nullptr;
  std::unique_ptr<TpqCustomGraphicsEngine> e = engineFor(format);
  if (!e || pages <= 0 || dpi <= 0) {
    std::fprintf(stderr,
                 "usage: bench_images png|tif|jpg|gif|bmp|wmf|emf [pages] [dpi] [page.emf]\n"
                 "       bench_images cairo-png|libtiff-deflate|giflib|libjpeg [pages] [dpi] [jpeg quality]\n"
                 "       bench_images compare png|tif|gif|jpg [pages] [jpeg quality] [rounds]\n");
    return 2;
  }
  const RunResult r = engineRun(*e, pages, dpi, 0, emfFile);
  std::printf("%s%s%s pages %d at %d dpi: %.2f ms/page, output %.2f MB, peak memory %.1f MB (deflate: %s)\n",
              format.c_str(), emfFile ? " of " : "", emfFile ? emfFile : "", pages, dpi, r.msPerPage, r.bytes / 1e6,
              peakMB(), ImageDeflateLibrary());
  return 0;
}
