// Helpers of the picture-engine tests: a temporary folder per test, an engine set up to
// write pixels with no margins and no dialogs, the pages captured as they are finished, and
// decoding through real readers (ImageMagick) into raw RGB.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "images/pqCstGfxEng.h"
#include "support/Shell.h"

namespace picturetest {

using namespace quill;
namespace fs = std::filesystem;

inline fs::path TempDirFor(const char* prefix) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(prefix) + std::to_string(::getpid()) + "_" + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  fs::path dir = fs::temp_directory_path() / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Pixels, no margins, no dialogs, pages of w x h; the picture of every finished page is
// kept in pictures.
inline void SetUpEngine(TpqCustomGraphicsEngine& e, const fs::path& dir, double w, double h,
                        std::vector<TMetafile>* pictures = nullptr) {
  e.SetMeasurementUnit(muPixels);
  e.Preferences().SetShowSetupDialog(false);
  e.Preferences().SetOpenAfterCreate(false);
  e.SetFileName((dir / "out").string());
  e.Page().SetPaperSize(psCustom);
  e.Page().SetPx(plWidth, w);
  e.Page().SetPx(plHeight, h);
  for (auto l : {plLeftMargin, plRightMargin, plTopMargin, plBottomMargin, plHeaderHeight, plFooterHeight})
    e.Page().SetPx(l, 0);
  if (pictures)
    e.OnEndPage = [pictures](TComponent& sender) {
      pictures->push_back(*static_cast<TpqCustomGraphicsEngine&>(sender).PagePicture());
    };
}

// A page picture played onto a bitmap of w x h: what the raster engines encode.
inline TBitmap Rasterize(const TMetafile& picture, int w, int h) {
  TBitmap b;
  b.SetSize(w, h);
  b.Canvas().StretchDraw(Rect(0, 0, w, h), picture);
  return b;
}

// The bitmap's pixels as RGB bytes, rows from the top.
inline std::string RGBBytes(const TBitmap& b) {
  std::string s;
  s.reserve(static_cast<size_t>(b.Width()) * b.Height() * 3);
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const uint32_t p = b.ScanLine(y)[x];
      s.push_back(static_cast<char>((p >> 16) & 0xFF));
      s.push_back(static_cast<char>((p >> 8) & 0xFF));
      s.push_back(static_cast<char>(p & 0xFF));
    }
  return s;
}

// The file decoded by ImageMagick (libpng, libtiff ...) into RGB bytes; "file[n]" picks a
// page. Empty when the reader failed.
inline std::string DecodeWithImageMagick(const std::string& file) {
  const fs::path out = fs::temp_directory_path() / ("qs_im_" + std::to_string(::getpid()) + ".rgb");
  auto r = testsupport::Shell("convert -regard-warnings '" + file + "' -alpha off -depth 8 rgb:'" + out.string() + "'");
  if (r.status != 0) {
    ADD_FAILURE() << "convert failed on " << file << ": " << r.out;
    return {};
  }
  std::string bytes = testsupport::ReadAll(out.string());
  fs::remove(out);
  return bytes;
}

// How many bytes of two equal-sized RGB images differ.
inline size_t DifferingBytes(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return std::max(a.size(), b.size());
  size_t n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

// A small page of every item kind: text (one line rotated), lines, filled and outlined
// shapes, and an image. Coordinates in pixels, the origin at the page's corner.
inline void DrawScene(TpqCustomDocumentEngine& e, const std::string& text = "Invoice 00042 total 17.50 EUR") {
  e.SetOriginMode(omPage);
  TFont f;
  f.SetName("Arial");
  f.SetSize(12);
  f.SetColor(clBlack);
  e.SetFont(f);
  TBrush clear;
  clear.SetStyle(bsClear);
  e.SetBrush(clear);
  e.TextOut(20, 20, text);
  e.SetTextRotation(90);
  e.TextOut(10, 180, "Side");
  e.SetTextRotation(0);
  TPen pen;
  pen.SetColor(clNavy);
  pen.SetWidth(2);
  e.SetPen(pen);
  e.Line(20, 50, 280, 50);
  TBrush fill;
  fill.SetColor(RGB(51, 204, 76));
  e.SetBrush(fill);
  e.Rectangle(20, 60, 120, 100, true);
  e.Ellipse(140, 60, 280, 110, true);
  e.SetBrush(clear);
  e.RoundRect(20, 120, 120, 170, 20, 20, false);
  TBitmap img(40, 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) img.SetPixel(x, y, RGB(x * 6, y * 12, 128));
  e.DrawImageRect({150, 130, 190, 150}, img);
}

#define SKIP_WITHOUT(tool)                                                         \
  do {                                                                             \
    if (!testsupport::HaveTool(tool)) GTEST_SKIP() << tool << " is not installed"; \
  } while (0)

}  // namespace picturetest
