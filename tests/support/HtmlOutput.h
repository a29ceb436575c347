// Helpers for the HTML engine tests: a private output folder per test, the engines set up
// headless in pixels on a page without margins, and pieces of the files they write.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "markup/pqHTMLEng.h"
#include "markup/pqXHTMLEng.h"
#include "support/Shell.h"

namespace htmltest {

namespace fs = std::filesystem;
using namespace quill;

// A folder of its own for the running test, removed at the end unless VISTRANE_KEEP_OUTPUT
// is set.
class OutputDir {
public:
  OutputDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    path = fs::temp_directory_path() / ("vistrane_html_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~OutputDir() {
    if (!std::getenv("VISTRANE_KEEP_OUTPUT")) fs::remove_all(path);
  }
  std::string operator/(const std::string& f) const { return (path / f).string(); }
  // File names in the folder, sorted.
  std::set<std::string> Files() const {
    std::set<std::string> s;
    for (const auto& e : fs::directory_iterator(path)) s.insert(e.path().filename().string());
    return s;
  }
  fs::path path;
};

// Sets up an engine to write base (a path without extension) in pixels, on pages of w x h
// without margins, with no dialog and nothing opened afterwards.
inline void Prepare(TpqCustomHTMLEngine& e, const std::string& base, double w = 794, double h = 1123) {
  e.SetFileName(base);
  e.Preferences().SetShowSetupDialog(false);
  e.Preferences().SetOpenAfterCreate(false);
  e.SetMeasurementUnit(muPixels);
  e.Page().SetPaperSize(psCustom);
  e.Page().SetWidth(w);
  e.Page().SetHeight(h);
  for (auto l : {plLeftMargin, plRightMargin, plTopMargin, plBottomMargin, plHeaderHeight, plFooterHeight})
    e.Page().SetPx(l, 0);
  e.SetOriginMode(omPage);
}

inline TFont Font(const std::string& name = "Arial", int size = 10, TColor color = clBlack, TFontStyles style = 0) {
  TFont f;
  f.SetName(name);
  f.SetSize(size);
  f.SetColor(color);
  f.SetStyle(style);
  return f;
}

inline TBrush Clear() {
  TBrush b;
  b.SetStyle(bsClear);
  return b;
}

inline TBrush Solid(TColor c) {
  TBrush b;
  b.SetColor(c);
  return b;
}

// A w x h bitmap in 24-bit colour with a simple pattern.
inline TBitmap Picture(int w, int h) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, RGB(static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 5), 90));
  return b;
}

inline std::string Read(const std::string& path) { return testsupport::ReadAll(path); }

// What lies between the body's start tag line and "</body>".
inline std::string Body(const std::string& page) {
  const size_t b = page.find("<body");
  const size_t s = page.find(">\r\n", b);
  const size_t e = page.rfind("</body>");
  if (b == std::string::npos || s == std::string::npos || e == std::string::npos) return "";
  return page.substr(s + 3, e - s - 3);
}

inline std::string Head(const std::string& page) { return page.substr(0, page.find("<body")); }

// Every value of attr="..." in text, in order.
inline std::vector<std::string> AttrValues(const std::string& text, const std::string& attr) {
  std::vector<std::string> v;
  const std::regex re("\\b" + attr + "=\"([^\"]*)\"", std::regex::icase);
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) v.push_back((*it)[1]);
  return v;
}

inline size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
  return n;
}

}  // namespace htmltest
