// Draws the benchmark report page (60 text lines, a grid, filled rectangles, two ellipses
// and one image) through one of the picture engines, N pages, each page output as soon as
// it is finished. The pages go to a stream that only counts their bytes, so the figures are
// the engine's own (no disk), and memory shows whether it stays flat with the page count.
// Prints milliseconds per page, the output size and the peak resident memory.
// Usage: bench_images FORMAT [pages] [dpi] [page.emf]
//        FORMAT: png tif jpg gif bmp wmf emf, or cairo-png for the same page drawn with
//        cairo's own calls and written by its PNG surface (the reference to set beside ours:
//        the machine is shared, so compare only figures measured side by side).
//        Default 100 pages at 96 dpi. With page.emf every page plays that metafile instead
//        of the workload. Peak memory only grows within a process, so run each page count in
//        its own invocation to compare them.
//        VISTRANE_BENCH_KEEP=DIR writes page files into DIR instead, for a look with a reader.
#include <cairo.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "BenchWorkload.h"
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

// The workload page with cairo's calls, in points scaled to dpi, written as PNG into a
// counting sink: what cairo's PNG surface costs for the same page.
size_t cairoPage(int p, int dpi, cairo_surface_t* image) {
  const double px = dpi / 72.0;
  const int w = static_cast<int>(std::lround(595.276 * px)), h = static_cast<int>(std::lround(841.89 * px));
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(s);
  cairo_scale(cr, px, px);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 10);
  for (int i = 0; i < 60; ++i) {
    cairo_move_to(cr, 40, 60 + 12 * i);
    cairo_show_text(cr, LineText(p, i).c_str());
  }
  cairo_set_line_width(cr, 0.5);
  for (int i = 0; i < 30; ++i) cairo_move_to(cr, 36, 48 + 24 * i), cairo_line_to(cr, 559, 48 + 24 * i);
  for (int j = 0; j < 10; ++j) cairo_move_to(cr, 36 + j * 523.0 / 9, 48), cairo_line_to(cr, 36 + j * 523.0 / 9, 744);
  cairo_stroke(cr);
  for (int k = 0; k < 5; ++k) {
    cairo_set_source_rgb(cr, 0.2 + 0.15 * k, 0.8 - 0.12 * k, 0.3 + 0.1 * (k % 3));
    cairo_rectangle(cr, 40 + 104 * k, 772, 90, 12);
    cairo_fill(cr);
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (int k = 0; k < 2; ++k) {
    cairo_save(cr);
    cairo_translate(cr, 150 + 280 * k, 805);
    cairo_scale(cr, 70, 18);
    cairo_arc(cr, 0, 0, 1, 0, 2 * 3.14159265358979);
    cairo_restore(cr);
    if (k == 0)
      cairo_fill(cr);
    else
      cairo_stroke(cr);
  }
  cairo_set_source_surface(cr, image, 360, 600);
  cairo_paint(cr);
  cairo_destroy(cr);
  size_t bytes = 0;
  cairo_surface_write_to_png_stream(
      s,
      [](void* closure, const unsigned char*, unsigned int length) {
        *static_cast<size_t*>(closure) += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &bytes);
  cairo_surface_destroy(s);
  return bytes;
}

int cairoRun(int pages, int dpi) {
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 200, 100);
  unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x)
      reinterpret_cast<uint32_t*>(data + y * stride)[x] =
          uint32_t(x * 255 / 199) << 16 | uint32_t(y * 255 / 99) << 8 | (((7 * x) ^ (13 * y)) & 255);
  cairo_surface_mark_dirty(image);
  const auto t0 = std::chrono::steady_clock::now();
  size_t total = 0;
  for (int p = 0; p < pages; ++p) total += cairoPage(p, dpi, image);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  cairo_surface_destroy(image);
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("cairo-png pages %d at %d dpi: %.2f ms/page, output %.2f MB, peak memory %.1f MB\n", pages, dpi,
              ms / pages, total / 1e6, ru.ru_maxrss / 1024.0);
  return 0;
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

}  // namespace

int main(int argc, char** argv) {
  const std::string format = argc > 1 ? argv[1] : "png";
  const int pages = argc > 2 ? std::atoi(argv[2]) : 100;
  const int dpi = argc > 3 ? std::atoi(argv[3]) : 96;
  const char* emfFile = argc > 4 ? argv[4] : nullptr;
  if (format == "cairo-png" && pages > 0 && dpi > 0) return cairoRun(pages, dpi);
  std::unique_ptr<TpqCustomGraphicsEngine> e = engineFor(format);
  if (!e || pages <= 0 || dpi <= 0) {
    std::fprintf(stderr, "usage: bench_images png|tif|jpg|gif|bmp|wmf|emf|cairo-png [pages] [dpi] [page.emf]\n");
    return 2;
  }
  const char* keep = std::getenv("VISTRANE_BENCH_KEEP");
  CountingStream counter;
  e->Preferences().SetShowSetupDialog(false);
  e->Preferences().SetOpenAfterCreate(false);
  e->Preferences().SetProcessAfterEachPage(true);
  if (keep) {
    e->SetFileName(std::string(keep) + "/page");
  } else {
    e->Preferences().SetOutputToUserStream(true);
    e->SetUserStream(&counter);
  }
  e->SetScaleX(dpi / 96.0);
  e->SetScaleY(dpi / 96.0);
  TMetafile emf;
  if (emfFile) emf.LoadFromFile(emfFile);
  e->SetMeasurementUnit(muPoints);
  e->Page().SetPaperSize(psA4);
  if (emfFile) {
    e->SetMeasurementUnit(muPixels);
    e->Page().SetPaperSize(psCustom);
    e->Page().SetPx(plWidth, emf.Width());
    e->Page().SetPx(plHeight, emf.Height());
  }
  for (auto l : {plLeftMargin, plRightMargin, plTopMargin, plBottomMargin, plHeaderHeight, plFooterHeight})
    e->Page().SetPx(l, 0);

  const auto t0 = std::chrono::steady_clock::now();
  e->BeginDoc();
  const int image = e->AddImage(workload::Image());
  for (int p = 0; p < pages; ++p) {
    if (p) e->NewPage();
    if (emfFile)
      e->PlayMetafile(0, 0, emf);
    else
      workload::DrawPage(*e, p, image);
  }
  e->EndDoc();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("%s%s%s pages %d at %d dpi: %.2f ms/page, output %.2f MB, peak memory %.1f MB (deflate: %s)\n",
              format.c_str(), emfFile ? " of " : "", emfFile ? emfFile : "", pages, dpi, ms / pages,
              counter.Size() / 1e6, ru.ru_maxrss / 1024.0, ImageDeflateLibrary());
  return 0;
}
