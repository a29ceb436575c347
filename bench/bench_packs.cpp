// Rich-text and HTML pack throughput on a generated document of about 100 Letter pages
// (paragraphs of varied lengths and formats, a table of 40 rows, a picture every few pages).
//   RTF: load + layout + pagination at Letter with 1-inch margins; then drawing every page
//        onto a metafile canvas, as a separate figure.
//   HTML: load + formatting at the page width + cutting into page metafiles (drawn).
// Usage: bench_packs [runs]   (default 5; the best run is reported)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchWorkload.h"
#include "packs/html/HtmlDocument.h"
#include "packs/richtext/RichDocument.h"
#include "packs/richtext/RichLayout.h"
#include "platform/Codecs.h"
#include "platform/Metafile.h"

namespace {

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Emits two lowercase hex digits per byte, high nibble first, with a newline after every 64 bytes;
// the reserve covers the digits plus more than enough newlines.
std::string Hex(const std::vector<uint8_t>& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  s.reserve(b.size() * 2 + b.size() / 32);
  for (size_t i = 0; i < b.size(); ++i) {
    s += d[b[i] >> 4];
    s += d[b[i] & 15];
    if (i % 64 == 63) s += '\n';
  }
  return s;
}

// Joins two workload lines, the second taken from the next paragraph with the index shifted by 3,
// so neighbouring sentences differ.
std::string Sentence(int p, int i) {
  std::string s = workload::LineText(p, i);
  s += " ";
  s += workload::LineText(p + 1, i + 3);
  return s;
}

std::string MakeRtf(int paragraphs) {
  vcl::TBitmap bmp(160, 90);
  // Each channel stays within 0..255: x is below 160 and y*2 below 180.
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 160; ++x) bmp.SetPixel(x, y, vcl::RGB(x, y * 2, (x + y) & 255));
  std::vector<uint8_t> bmpFile = vcl::WriteBMP(bmp);
  // Dropping the 14-byte BMP file header leaves the device-independent bitmap that \dibitmap0
  // expects.
  std::string dib = Hex(std::vector<uint8_t>(bmpFile.begin() + 14, bmpFile.end()));
  // Letter paper, 12240 by 15840 twips, with 1440-twip (one inch) margins; colour 1 is navy and
  // colour 2 light grey.
  std::string s =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}{\\f1\\fswiss Arial;}}"
      "{\\colortbl;\\red0\\green0\\blue128;\\red230\\green230\\blue230;}\\paperw12240\\paperh15840"
      "\\margl1440\\margr1440\\margt1440\\margb1440\n";
  for (int i = 0; i < paragraphs; ++i) {
    // A heading before paragraphs 0, 25, 50 and so on, numbered i/25+1, kept with the next
    // paragraph by \keepn.
    if (i % 25 == 0)
      s += "\\pard\\keepn\\sb240\\sa120\\f1\\fs28\\b\\cf1 Section " + std::to_string(i / 25 + 1) + "\\b0\\cf0\\par\n";
    s += "\\pard\\qj\\sa120\\f0\\fs22 ";
    // Paragraph length cycles through 1 to 4 sentences; the second is bold, the third italic.
    int sentences = 1 + i % 4;
    for (int k = 0; k < sentences; ++k) {
      std::string t = Sentence(i, k);
      if (k == 1)
        s += "{\\b " + t + "} ";
      else if (k == 2)
        s += "{\\i " + t + "} ";
      else
        s += t + " ";
    }
    s += "\\par\n";
    // A picture after paragraphs 30, 90, 150 and so on; 160x90 pixels shown at 2400x1350 twips,
    // i.e. 15 twips per pixel.
    if (i % 60 == 30)
      s += "\\pard\\qc{\\pict\\dibitmap0\\picw160\\pich90\\picwgoal2400\\pichgoal1350 " + dib + "}\\par\n";
    // The 40-row table appears once, after the middle paragraph.
    if (i == paragraphs / 2) {
      for (int r = 0; r < 40; ++r) {
        s += "\\trowd\\trgaph108\\clbrdrt\\brdrs\\clbrdrb\\brdrs\\clbrdrl\\brdrs\\clbrdrr\\brdrs";
        if (r == 0) s += "\\clcbpat2";
        // Cell right edges at 2000, 6000 and 9360 twips; 9360 is the paper width less both
        // margins.
        s += "\\cellx2000\\clbrdrt\\brdrs\\clbrdrb\\brdrs\\clbrdrr\\brdrs\\cellx6000\\clbrdrt\\brdrs\\clbrdrb\\brdrs\\c"
             "lbrdrr\\brdrs\\cellx9360\n";
        // The amount column is (r*7919)%10000, e.g. row 3 gives 3757.00.
        s += "\\pard\\intbl\\f1\\fs20 " + std::to_string(r + 1) + "\\cell " + workload::LineText(r, 1).substr(9, 40) +
             "\\cell " + std::to_string((r * 7919) % 10000) + ".00\\cell\\row\n";
      }
    }
  }
  return s + "}";
}

// Same headings, paragraphs and table as MakeRtf, but without pictures.
std::string MakeHtml(int paragraphs) {
  std::string s =
      "<html><head><meta charset=\"utf-8\"><style>h2{color:#000080} td{border:1px solid black}</style></head><body>";
  for (int i = 0; i < paragraphs; ++i) {
    if (i % 25 == 0) s += "<h2>Section " + std::to_string(i / 25 + 1) + "</h2>";
    s += "<p style=\"text-align:justify\">";
    int sentences = 1 + i % 4;
    for (int k = 0; k < sentences; ++k) {
      std::string t = Sentence(i, k);
      if (k == 1)
        s += "<b>" + t + "</b> ";
      else if (k == 2)
        s += "<i>" + t + "</i> ";
      else
        s += t + " ";
    }
    s += "</p>";
    if (i == paragraphs / 2) {
      s += "<table style=\"border-collapse:collapse;width:100%\">";
      for (int r = 0; r < 40; ++r)
        s += "<tr><td>" + std::to_string(r + 1) + "</td><td>" + workload::LineText(r, 1).substr(9, 40) + "</td><td>" +
             std::to_string((r * 7919) % 10000) + ".00</td></tr>";
      s += "</table>";
    }
  }
  return s + "</body></html>";
}

int RtfPages(const std::string& rtf) {
  richtext::TRichDocument d;
  d.LoadFromBytes(reinterpret_cast<const uint8_t*>(rtf.data()), rtf.size());
  richtext::TRichLayout l(d);
  // 96 pixels is one inch, and 816 by 1056 is Letter at 96 per inch, matching the RTF page setup.
  l.SetMargins(96, 96, 96, 96);
  return l.Paginate(816, 1056);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  // Calibrate the paragraph count to 100 pages (not timed).
  int paragraphs = 400;
  // Each try scales the paragraph count by 100/pages, e.g. 400 paragraphs giving 80 pages becomes
  // 500; the floor of 10 and max(1, pages) keep the count positive and the division defined. It
  // stops at exactly 100 pages or after six tries.
  for (int k = 0; k < 6; ++k) {
    int pages = RtfPages(MakeRtf(paragraphs));
    if (pages == 100) break;
    paragraphs = std::max(10, paragraphs * 100 / std::max(1, pages));
  }
  // Built once more outside the timing with the final count.
  const std::string rtf = MakeRtf(paragraphs);
  if (std::getenv("BENCH_PACKS_SAVE"))
    std::fwrite(rtf.data(), 1, rtf.size(), std::fopen(std::getenv("BENCH_PACKS_SAVE"), "wb"));
  // Each figure keeps the fastest of the runs.
  double bestLayout = 1e9, bestDraw = 1e9;
  int pages = 0;
  for (int r = 0; r < runs; ++r) {
    auto t0 = Clock::now();
    // A fresh document each run puts parsing inside the layout time.
    richtext::TRichDocument d;
    d.LoadFromBytes(reinterpret_cast<const uint8_t*>(rtf.data()), rtf.size());
    richtext::TRichLayout l(d);
    l.SetMargins(96, 96, 96, 96);
    pages = l.Paginate(816, 1056);
    bestLayout = std::min(bestLayout, Since(t0));
    auto t1 = Clock::now();
    // Every page is drawn into its own new metafile, timed apart from layout.
    for (int i = 0; i < pages; ++i) {
      vcl::TMetafile mf;
      vcl::TMetafileCanvas c(mf);
      l.DrawPage(i, c, 0, 0);
    }
    bestDraw = std::min(bestDraw, Since(t1));
  }
  std::printf(
      "rtf  : %d pages, %zu KB  load+layout %.3f s  %8.0f pages/s   drawing onto metafiles %.3f s  %6.0f pages/s\n",
      pages, rtf.size() / 1024, bestLayout, pages / bestLayout, bestDraw, pages / bestDraw);

  const std::string html = MakeHtml(paragraphs);
  double bestHtml = 1e9, bestHtmlLayout = 1e9;
  size_t htmlPages = 0;
  for (int r = 0; r < runs; ++r) {
    auto t0 = Clock::now();
    htmlpack::THtmlDocument d;
    d.LoadFromBytes(html, htmlpack::THtmlMode::Html);
    // Formatting at the page width ends the load+layout figure.
    d.DocumentSize(816);
    bestHtmlLayout = std::min(bestHtmlLayout, Since(t0));
    auto mfs = d.Paginate(816, 1056);
    htmlPages = mfs.size();
    // Measured from t0, so the metafile figure includes loading and formatting as well as
    // pagination.
    bestHtml = std::min(bestHtml, Since(t0));
  }
  std::printf(
      "html : %zu pages, %zu KB  load+layout %.3f s  %8.0f pages/s   with page metafiles %.3f s  %6.0f pages/s\n",
      htmlPages, html.size() / 1024, bestHtmlLayout, htmlPages / bestHtmlLayout, bestHtml, htmlPages / bestHtml);
  return 0;
}
