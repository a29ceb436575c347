// Compares a picture rendered by another program with our raster canvas's picture of the
// same page. Renderers anti-alias edges and hint glyphs each their own way, so the figure
// looks at ink (pixels clearly darker or more coloured than white) and forgives a small shift.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Graphics.h"
#include "platform/Images.h"

namespace testsupport {

// Loads any picture file the platform reads into a 24-bit bitmap of the given size, drawn
// over white (a transparent background counts as white).
inline vcl::TBitmap LoadPictureOnWhite(const std::string& file, int width, int height) {
  vcl::TPicture pic;
  pic.LoadFromFile(file);
  vcl::TBitmap out;
  out.SetPixelFormat(vcl::pf24bit);
  out.SetSize(width, height);
  out.Fill(vcl::clWhite);
  // Drawn 1:1 from the top-left corner; a larger picture (a browser window) is cropped.
  out.Canvas().Draw(0, 0, *pic.Graphic());
  return out;
}

struct Similarity {
  long inkA = 0, inkB = 0;  // ink pixels in each picture
  long missed = 0;          // ink pixels of either with no like pixel near them in the other
  double Figure() const {   // 1 = the same ink everywhere
    const long ink = std::max(1L, inkA + inkB);
    return 1.0 - static_cast<double>(missed) / static_cast<double>(ink);
  }
};

// Each ink pixel of one picture must find, within `reach` pixels in the other, a pixel whose
// channels all lie within `tolerance` of its own.
inline Similarity ComparePictures(const vcl::TBitmap& a, const vcl::TBitmap& b, int reach = 2, int tolerance = 96) {
  Similarity s;
  const int w = std::min(a.Width(), b.Width()), h = std::min(a.Height(), b.Height());
  auto rgb = [](const vcl::TBitmap& bm, int x, int y) { return vcl::ColorToRGB(bm.Pixel(x, y)); };
  auto isInk = [](uint32_t c) { return (c & 0xFF) < 200 || ((c >> 8) & 0xFF) < 200 || ((c >> 16) & 0xFF) < 200; };
  auto close = [&](uint32_t c, uint32_t d) {
    for (int sh : {0, 8, 16})
      if (std::abs(int((c >> sh) & 0xFF) - int((d >> sh) & 0xFF)) > tolerance) return false;
    return true;
  };
  auto pass = [&](const vcl::TBitmap& from, const vcl::TBitmap& to, long& ink) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint32_t c = rgb(from, x, y);
        if (!isInk(c)) continue;
        ++ink;
        bool found = false;
        for (int dy = -reach; dy <= reach && !found; ++dy)
          for (int dx = -reach; dx <= reach && !found; ++dx) {
            const int xx = x + dx, yy = y + dy;
            if (xx >= 0 && yy >= 0 && xx < w && yy < h && close(c, rgb(to, xx, yy))) found = true;
          }
        if (!found) ++s.missed;
      }
  };
  pass(a, b, s.inkA);
  pass(b, a, s.inkB);
  return s;
}

// A picture as grey levels (0 black, 255 white), row by row: what the greyscale comparison
// looks at, so that a reader's colour management or a format's palette does not count.
struct GreyPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> level;
  uint8_t At(int x, int y) const { return level[static_cast<size_t>(y) * width + x]; }
};

inline GreyPicture ToGrey(const vcl::TBitmap& b) {
  GreyPicture g;
  g.width = b.Width();
  g.height = b.Height();
  g.level.resize(static_cast<size_t>(g.width) * g.height);
  for (int y = 0; y < g.height; ++y) {
    const uint32_t* row = b.ScanLine(y);
    for (int x = 0; x < g.width; ++x) {
      const uint32_t c = row[x];  // 0xAARRGGBB
      g.level[static_cast<size_t>(y) * g.width + x] =
          static_cast<uint8_t>((((c >> 16) & 0xFF) * 299 + ((c >> 8) & 0xFF) * 587 + (c & 0xFF) * 114) / 1000);
    }
  }
  return g;
}

// Any picture file the platform reads, stretched to width x height over white, in grey.
inline GreyPicture LoadGrey(const std::string& file, int width, int height) {
  vcl::TPicture pic;
  pic.LoadFromFile(file);
  vcl::TBitmap out;
  out.SetPixelFormat(vcl::pf24bit);
  out.SetSize(width, height);
  out.Fill(vcl::clWhite);
  if (pic.Width() == width && pic.Height() == height)
    out.Canvas().Draw(0, 0, *pic.Graphic());
  else
    out.Canvas().StretchDraw(vcl::TRect{0, 0, width, height}, *pic.Graphic());
  return ToGrey(out);
}

// Greyscale similarity: ink is a pixel darker than 192; each ink pixel of one picture must
// find, within `reach` pixels in the other, a pixel less than half the intensity range
// (`tolerance`) from its own level. Black boxes over white text, a missing ring or a page
// drawn grey all miss; anti-aliasing, hinting and a one-pixel shift do not.
inline Similarity CompareGrey(const GreyPicture& a, const GreyPicture& b, int reach = 2, int tolerance = 127) {
  Similarity s;
  const int w = std::min(a.width, b.width), h = std::min(a.height, b.height);
  auto pass = [&](const GreyPicture& from, const GreyPicture& to, long& ink) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int c = from.At(x, y);
        if (c >= 192) continue;
        ++ink;
        bool found = false;
        for (int yy = std::max(0, y - reach); yy <= std::min(h - 1, y + reach) && !found; ++yy)
          for (int xx = std::max(0, x - reach); xx <= std::min(w - 1, x + reach) && !found; ++xx)
            found = std::abs(c - int(to.At(xx, yy))) <= tolerance;
        if (!found) ++s.missed;
      }
  };
  pass(a, b, s.inkA);
  pass(b, a, s.inkB);
  return s;
}

}  // namespace testsupport
