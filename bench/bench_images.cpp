// Draws the benchmark report page (60 text lines, a grid, filled rectangles, two ellipses
// and one image) through one of the picture engines, N pages, each page output as soon as
// it is finished. The pages go to a stream that only counts their bytes, so the figures are
// the engine's own (no disk), and memory shows whether it stays flat with the page count.
// Prints milliseconds per page, the output size and the peak resident memory.
// Usage: bench_images FORMAT [pages] [dpi]   FORMAT: png tif jpg gif bmp wmf emf
//        (default 100 pages at 96 dpi). Peak memory only grows within a process, so run
//        each page count in its own invocation to compare them.
//        VISTRANE_BENCH_KEEP=DIR writes page files into DIR instead, for a look with a reader.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "images/pqBMPEng.h"
#include "images/pqEMFEng.h"
#include "images/pqGIFEng.h"
#include "images/pqImgDeflate.h"
#include "images/pqJPEGEng.h"
#include "images/pqPNGEng.h"
#include "images/pqTIFFEng.h"
#include "images/pqWMFEng.h"
#include "BenchWorkload.h"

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

TBitmap workloadImage() {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(200, 100);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) b.SetPixel(x, y, RGB(x * 255 / 199, y * 255 / 99, ((7 * x) ^ (13 * y)) & 255));
  return b;
}

void drawPage(TpqCustomDocumentEngine& e, int p, int image) {
  TFont font;
  font.SetName("Arial");
  font.SetSize(10);
  font.SetColor(clBlack);
  e.SetFont(font);
  TBrush clear;
  clear.SetStyle(bsClear);
  e.SetBrush(clear);
  // The workload gives baselines; TextOut takes the top of the text (one ascent above).
  for (int i = 0; i < 60; ++i) e.TextOut(40, 60 + 12 * i - 9, LineText(p, i));
  TPen pen;
  pen.SetWidth(1);
  e.SetPen(pen);
  for (int i = 0; i < 30; ++i) e.Line(36, 48 + 24 * i, 559, 48 + 24 * i);
  for (int j = 0; j < 10; ++j) e.Line(36 + j * 523.0 / 9, 48, 36 + j * 523.0 / 9, 744);
  for (int k = 0; k < 5; ++k) {
    TBrush b;
    b.SetColor(RGB(static_cast<uint8_t>((0.2 + 0.15 * k) * 255), static_cast<uint8_t>((0.8 - 0.12 * k) * 255),
                   static_cast<uint8_t>((0.3 + 0.1 * (k % 3)) * 255)));
    e.SetBrush(b);
    e.Rectangle(40 + 104 * k, 772, 40 + 104 * k + 90, 784, true);
  }
  TBrush fill;
  fill.SetColor(clSilver);
  e.SetBrush(fill);
  e.Ellipse(150 - 70, 805 - 18, 150 + 70, 805 + 18, true);
  e.SetBrush(clear);
  e.Ellipse(430 - 70, 805 - 18, 430 + 70, 805 + 18, false);
  e.DrawImageIndex({360, 600, 360 + 150, 600 + 75}, image);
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
  std::unique_ptr<TpqCustomGraphicsEngine> e = engineFor(format);
  if (!e || pages <= 0 || dpi <= 0) {
    std::fprintf(stderr, "usage: bench_images png|tif|jpg|gif|bmp|wmf|emf [pages] [dpi]\n");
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
  e->SetMeasurementUnit(muPoints);
  e->Page().SetPaperSize(psA4);
  for (auto l : {plLeftMargin, plRightMargin, plTopMargin, plBottomMargin, plHeaderHeight, plFooterHeight})
    e->Page().SetPx(l, 0);

  const auto t0 = std::chrono::steady_clock::now();
  e->BeginDoc();
  const int image = e->AddImage(workloadImage());
  for (int p = 0; p < pages; ++p) {
    if (p) e->NewPage();
    drawPage(*e, p, image);
  }
  e->EndDoc();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("%s pages %d at %d dpi: %.2f ms/page, output %.2f MB, peak memory %.1f MB (deflate: %s)\n",
              format.c_str(), pages, dpi, ms / pages, counter.Size() / 1e6, ru.ru_maxrss / 1024.0,
              ImageDeflateLibrary());
  return 0;
}
