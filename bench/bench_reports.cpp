// A report of N pages (default 1000) as an ACE file, written to PDF through the route Save As
// and the converter take: the pack loads the file, the ACE adapter plays each page's metafile
// into the PDF engine, whose metafile processor turns it into items. Each page carries the
// drawing bench_pdf makes through the engine directly (60 text lines, a grid, filled
// rectangles, two ellipses, one image), recorded in pixels, so the two figures compare.
// Prints pages per second of the export, its CPU time and file size beside cairo's PDF surface
// drawing the same pages (the workload page, in points), with the ratios, and the time to
// write the ACE file; then the converter's CPU time on the same file. Then peak
// memory (ru_maxrss) of vistrane-convert, built beside this program, on the route a user runs:
// the ACE report of 1,000 and of 10,000 pages to PDF and XLS, and a Rave snapshot of 6,000
// pages (a picture on each) with --pages 1.
// Usage: bench_reports [pages] [route]   (route: the PDF figures only, no converter peaks)
#include <cairo-pdf.h>
#include <cairo.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "BenchWorkload.h"
#include "CairoWorkload.h"
#include "documents/pqReportDocuments.h"
#include "packs/ace/pqAceFile.h"
#include "packs/rave/pqRaveFile.h"
#include "pdf/pqPDFEng.h"

using namespace quill;

namespace {

int px(double points) { return static_cast<int>(vcl::RoundHalfEven(points * 96 / 72)); }

void drawPage(TCanvas& c, int p, const TBitmap& image) {
  c.Font().SetName("Arial");
  c.Font().SetSize(10);
  c.Font().SetColor(clBlack);
  c.Brush().SetStyle(bsClear);
  for (int i = 0; i < 60; ++i) c.TextOut(px(40), px(60 + 12 * i - 9), workload::LineText(p, i));
  c.Pen().SetWidth(1);
  c.Pen().SetColor(clBlack);
  for (int i = 0; i < 30; ++i) {
    c.MoveTo(px(36), px(48 + 24 * i));
    c.LineTo(px(559), px(48 + 24 * i));
  }
  for (int j = 0; j < 10; ++j) {
    c.MoveTo(px(36 + j * 523.0 / 9), px(48));
    c.LineTo(px(36 + j * 523.0 / 9), px(744));
  }
  for (int k = 0; k < 5; ++k) {
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(RGB(static_cast<uint8_t>((0.2 + 0.15 * k) * 255), static_cast<uint8_t>((0.8 - 0.12 * k) * 255),
                           static_cast<uint8_t>((0.3 + 0.1 * (k % 3)) * 255)));
    c.Rectangle(px(40 + 104 * k), px(772), px(40 + 104 * k + 90), px(784));
  }
  c.Brush().SetColor(clSilver);
  c.Ellipse(px(80), px(787), px(220), px(823));
  c.Brush().SetStyle(bsClear);
  c.Ellipse(px(360), px(787), px(500), px(823));
  c.StretchDraw(vcl::Rect(px(360), px(600), px(510), px(675)), image);
}

// User plus system CPU seconds of this process so far.
double cpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// The workload page with cairo's own calls on a PDF surface: the reference our route is set
// beside. The picture is one surface painted on every page, as a report repeats its logo.
void cairoPage(cairo_t* cr, int p, cairo_surface_t* image) {
  workload::DrawCairoPage(cr, p, image);
  cairo_show_page(cr);
}

// Writes the pages with cairo's PDF surface to file; its CPU seconds.
double cairoPdf(const std::string& file, int pages) {
  cairo_surface_t* image = workload::CairoWorkloadImage();
  const double c0 = cpuSeconds();
  cairo_surface_t* s = cairo_pdf_surface_create(file.c_str(), 595.276, 841.89);
  cairo_t* cr = cairo_create(s);
  for (int p = 0; p < pages; ++p) cairoPage(cr, p, image);
  cairo_destroy(cr);
  cairo_surface_finish(s);
  cairo_surface_destroy(s);
  const double cpu = cpuSeconds() - c0;
  cairo_surface_destroy(image);
  return cpu;
}

struct ChildUsage {
  double peakMB = -1;  // -1: the converter is missing or failed
  double cpuSeconds = 0;
};

// Runs the converter on in -> out with the extra arguments; its peak memory and CPU time.
ChildUsage runConverter(const std::string& in, const std::string& out, const std::vector<std::string>& extra) {
  const std::string converter =
      (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "vistrane-convert").string();
  if (!std::filesystem::exists(converter)) return {};
  std::vector<std::string> args{converter, "--quiet"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(in);
  args.push_back(out);
  // A forked child starts with this process's resident pages in its peak: give back what the
  // writers freed first.
  malloc_trim(0);
  const pid_t child = fork();
  if (child == 0) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(converter.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return {usage.ru_maxrss / 1024.0,
          usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6};
}

// Runs the converter; its peak memory in MB (-1: failed).
double converterPeakMB(const std::string& in, const std::string& out, const std::vector<std::string>& extra) {
  return runConverter(in, out, extra).peakMB;
}

void writeAce(const std::string& file, int pages, const TBitmap& image) {
  packs::TAceWriter w("benchmark");
  for (int p = 0; p < pages; ++p) drawPage(w.BeginPage({1, 210 / 25.4, 297 / 25.4}), p, image);
  w.SaveToFile(file);
}

void writeRave(const std::string& file, int pages, const TBitmap& image) {
  packs::TRaveWriter w("benchmark");
  TFont f;
  f.SetName("Arial");
  f.SetSize(10);
  for (int p = 0; p < pages; ++p) {
    w.BeginPage(8.27, 11.69);
    w.SetFont(f);
    for (int i = 0; i < 60; ++i) w.TextLeft(workload::LineText(p, i), 0.6, 0.9 + i / 6.0);
    w.Rectangle(0.5, 0.6, 7.8, 10.4);
    w.ImageRect(image, 5, 8.3, 7.1, 9.4);
  }
  w.SaveToFile(file);
}

}  // namespace

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::atoi(argv[1]) : 1000;
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  const std::string ace = (dir / "vistrane_bench_reports.ace").string();
  const std::string out = (dir / "vistrane_bench_reports.pdf").string();

  const auto w0 = std::chrono::steady_clock::now();
  {
    const TBitmap image = workload::Image();
    packs::TAceWriter w("benchmark");
    for (int p = 0; p < pages; ++p) drawPage(w.BeginPage({1, 210 / 25.4, 297 / 25.4}), p, image);
    w.SaveToFile(ace);
  }
  const double writeMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w0).count();

  const auto t0 = std::chrono::steady_clock::now();
  const double c0 = cpuSeconds();
  {
    TpqAceDocument doc(ace);
    TpqPDFEngine e;
    e.PDFPreferences().SetEmbedTrueTypeFonts(etfSubset);
    e.Compression().SetEnabled(true);
    e.Compression().SetLevel(clMaxCompress);
    e.Preferences().SetOpenAfterCreate(false);
    doc.ExportTo(ace, out, e);
    e.SetFileName("");
  }
  const double cpu = cpuSeconds() - c0;
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  const double ours = std::filesystem::file_size(out) / 1e6;
  std::printf(
      "reports ace->pdf pages %d: %.1f pages/s (%.3f ms/page), CPU %.2f s, ACE file %.2f MB written in %.0f ms, "
      "PDF %.2f MB\n",
      pages, pages * 1000.0 / ms, ms / pages, cpu, std::filesystem::file_size(ace) / 1e6, writeMs, ours);

  const std::string cairoOut = (dir / "vistrane_bench_reports_cairo.pdf").string();
  const double cairoCpu = cairoPdf(cairoOut, pages);
  const double cairoMB = std::filesystem::file_size(cairoOut) / 1e6;
  std::printf("cairo pdf surface pages %d: CPU %.2f s, PDF %.2f MB\n", pages, cairoCpu, cairoMB);
  std::printf("ratio ours/cairo: CPU %.2fx, file %.2fx\n", cpu / cairoCpu, ours / cairoMB);

  const std::string convOut = (dir / "vistrane_bench_reports_convert.pdf").string();
  const ChildUsage conv = runConverter(ace, convOut, {});
  if (conv.peakMB >= 0)
    std::printf("converter ace->pdf %d pages: CPU %.2f s (%.2fx cairo), PDF %.2f MB (%.2fx cairo)\n", pages,
                conv.cpuSeconds, conv.cpuSeconds / cairoCpu, std::filesystem::file_size(convOut) / 1e6,
                std::filesystem::file_size(convOut) / 1e6 / cairoMB);
  if (!std::getenv("VISTRANE_BENCH_KEEP")) {
    std::filesystem::remove(ace);
    std::filesystem::remove(out);
    std::filesystem::remove(cairoOut);
    std::filesystem::remove(convOut);
  }

  if (argc > 2 && std::string(argv[2]) == "route") return 0;

  // Peak memory of the converter on the report routes.
  const TBitmap image = workload::Image();
  const std::string big = (dir / "vistrane_bench_reports_peak.ace").string();
  for (int n : {1000, 10000}) {
    writeAce(big, n, image);
    for (const char* ext : {"pdf", "xls"}) {
      const std::string to = (dir / (std::string("vistrane_bench_reports_peak.") + ext)).string();
      std::printf("converter ace->%s %5d pages: peak %.1f MB\n", ext, n, converterPeakMB(big, to, {}));
      std::filesystem::remove(to);
    }
  }
  std::filesystem::remove(big);
  const std::string ndr = (dir / "vistrane_bench_reports_peak.ndr").string();
  const std::string ndrOut = (dir / "vistrane_bench_reports_peak_ndr.pdf").string();
  writeRave(ndr, 6000, image);
  std::printf("converter ndr->pdf  6000 pages, --pages 1: peak %.1f MB\n",
              converterPeakMB(ndr, ndrOut, {"--pages", "1"}));
  if (!std::getenv("VISTRANE_BENCH_KEEP")) std::filesystem::remove(ndr);
  std::filesystem::remove(ndrOut);
  return 0;
}
