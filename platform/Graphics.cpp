/*
 * Implements the out-of-line parts of the graphics classes: colour resolution, point-to-pixel font
 * sizing, the canvas's wide-text fallbacks and its save/restore stack, graphic file helpers, and
 * the TBitmap pixel store. Colours travel as 0x00BBGGRR TColor values, but bitmap pixels are
 * stored as 0xAARRGGBB words, so every pixel read and write swaps the red and blue bytes. A bitmap
 * builds its raster canvas lazily in Canvas() and drops it when its size or contents are replaced,
 * so the next Canvas() call makes a fresh one. SaveDC pushes a snapshot of the canvas state and
 * RestoreDC returns to it.
 */
#include "platform/Graphics.h"

#include <algorithm>

#include "platform/Fonts.h"
#include "platform/Metafile.h"
#include "platform/Screen.h"

namespace vcl {

namespace {
// The standard desktop colour scheme, as 0x00RRGGBB, indexed by system colour number.
constexpr uint32_t kSystemColors[31] = {0xC8C8C8, 0x000000, 0x99B4D1, 0xBFCDDB, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
                                        0x000000, 0x000000, 0xB4B4B4, 0xF4F7FC, 0xABABAB, 0x0078D7, 0xFFFFFF, 0xF0F0F0,
                                        0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
                                        0xFFFFE1, 0x000000, 0x0066CC, 0xB9D1EA, 0xD7E4F2, 0x3399FF, 0xF0F0F0};

// MulDiv of the platform: a * b / c rounded half away from zero.
int mulDiv(int a, int b, int c) {
  // A zero divisor yields -1 instead of dividing; the product is formed in 64 bits so it cannot
  // overflow before the division.
  if (c == 0) return -1;
  long long p = static_cast<long long>(a) * b;
  long long half = (c > 0 ? c : -c) / 2;
  // Rounds the magnitude, then reapplies the sign. For mulDiv(-7, 1, 2): p = -7, half = 1, and the
  // signs differ, giving -((7 + 1) / 2) = -4, which is -3.5 rounded away from zero.
  long long q =
      (p >= 0) == (c > 0) ? (std::llabs(p) + half) / std::llabs(c) : -((std::llabs(p) + half) / std::llabs(c));
  return static_cast<int>(q);
}
}  // namespace

uint32_t ColorToRGB(TColor c) {
  // Negative values carry the clSystemColor top byte. The low byte picks the scheme entry, and any
  // index past the table gives black.
  if (c < 0) {
    unsigned idx = static_cast<unsigned>(c) & 0xFF;
    uint32_t rgb = idx < 31 ? kSystemColors[idx] : 0;
    // Stored as RGB, returned in the platform's 0x00BBGGRR order.
    return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
  }
  // Other values keep only the low three bytes, so clNone becomes 0xFFFFFF and clDefault becomes
  // 0.
  return static_cast<uint32_t>(c) & 0x00FFFFFF;
}

// At 96 pixels per inch the default 8 points gives 768 / 72 = 10.67, rounded to 11, so the height
// is -11, a character height.
TFont::TFont() : fPixelsPerInch(ScreenPixelsPerInch()) { fHeight = -mulDiv(8, fPixelsPerInch, 72); }

// Inverse of SetSize. Height -11 at 96 ppi gives -mulDiv(-11, 72, 96) = -(-8) = 8 points; a
// positive cell height yields a negative size.
int TFont::Size() const { return -mulDiv(fHeight, 72, fPixelsPerInch); }
void TFont::SetSize(int points) { fHeight = -mulDiv(points, fPixelsPerInch, 72); }

TSize TCanvas::TextExtent(std::string_view text) const { return vcl::TextExtent(fFont, text); }
TSize TCanvas::TextExtentW(std::u16string_view text) const { return vcl::TextExtentW(fFont, text); }

// The byte call in a character set that holds the text; the font returns to its own
// character set afterwards.
template <typename Call>
static void withEncodedText(TCanvas& canvas, std::u16string_view text, Call call) {
  TFont& font = canvas.Font();
  const TFontCharset own = font.Charset();
  // EncodeFontText works on a copy, so it can switch the copy's character set to one that holds
  // the text without touching the canvas font.
  TFont probe;
  probe.Assign(font);
  std::string bytes = EncodeFontText(text, probe);
  // The canvas font takes the chosen character set only for the byte call, so the bytes are drawn
  // in the code page they were encoded for.
  font.SetCharset(probe.Charset());
  call(bytes);
  font.SetCharset(own);
}

void TCanvas::TextOutW(int x, int y, std::u16string_view text) {
  withEncodedText(*this, text, [&](const std::string& bytes) { TextOut(x, y, bytes); });
}

void TCanvas::ExtTextOutW(int x, int y, unsigned options, const TRect* rect, std::u16string_view text, const int* dx) {
  withEncodedText(*this, text, [&](const std::string& bytes) {
    // Advances are per UTF-16 unit; bytes of a double-byte code page take them per character.
    if (dx && bytes.size() != text.size()) dx = nullptr;
    ExtTextOut(x, y, options, rect, bytes, dx);
  });
}

void TCanvas::Draw(int x, int y, const TGraphic& graphic) {
  // Draws at the graphic's own width and height, with (x, y) as the top-left corner.
  graphic.Draw(*this, Rect(x, y, x + graphic.Width(), y + graphic.Height()));
}

void TCanvas::StretchDraw(const TRect& r, const TGraphic& graphic) { graphic.Draw(*this, r); }

TCanvas::State TCanvas::captureState() const {
  return State{fFont,   fPen,     fBrush,        fPenPos,    fCopyMode, fTextAlign,
               fBkMode, fBkColor, fPolyFillMode, fCharExtra, fXForm};
}

void TCanvas::applyState(const State& s) {
  fFont = s.font;
  fPen = s.pen;
  fBrush = s.brush;
  fPenPos = s.penPos;
  fCopyMode = s.copyMode;
  fTextAlign = s.textAlign;
  fBkMode = s.bkMode;
  fBkColor = s.bkColor;
  fPolyFillMode = s.polyFillMode;
  fCharExtra = s.charExtra;
  fXForm = s.xform;
}

int TCanvas::SaveDC() {
  // Returns the new stack depth, which is the level RestoreDC takes to come back to this snapshot.
  fSaved.push_back(captureState());
  return static_cast<int>(fSaved.size());
}

void TCanvas::RestoreDC(int saved) {
  // Negative: relative to the top; positive: that saved level. Out of range does nothing.
  int level = saved < 0 ? static_cast<int>(fSaved.size()) + saved + 1 : saved;
  // With three saved states, RestoreDC(-1) gives level 3 and RestoreDC(2) gives level 2; 0, or any
  // level past the depth, is ignored.
  if (level < 1 || level > static_cast<int>(fSaved.size())) return;
  applyState(fSaved[static_cast<size_t>(level - 1)]);
  // The restored snapshot and every one above it are discarded, so after restoring level 2 the
  // stack holds one entry.
  fSaved.resize(static_cast<size_t>(level - 1));
}

void TGraphic::LoadFromFile(const std::string& fileName) {
  TMemoryStream m;
  m.LoadFromFile(fileName);
  try {
    // Only EInvalidGraphic is rethrown, with the file name as a prefix; errors from reading the
    // file itself propagate unchanged.
    LoadFromStream(m);
  } catch (const EInvalidGraphic& e) {
    throw EInvalidGraphic(fileName + ": " + e.Message());
  }
}

void TGraphic::SaveToFile(const std::string& fileName) const {
  TMemoryStream m;
  SaveToStream(m);
  m.SaveToFile(fileName);
}

TBitmap::TBitmap() = default;
TBitmap::TBitmap(int width, int height) { SetSize(width, height); }
TBitmap::~TBitmap() = default;

// The base copy carries fTransparent, then assignment copies the bitmap fields. The canvas is
// never copied, so each copy makes its own on first use.
TBitmap::TBitmap(const TBitmap& o) : TGraphic(o) { *this = o; }

TBitmap& TBitmap::operator=(const TBitmap& o) {
  if (this == &o) return *this;
  // The old canvas is dropped before the pixel buffer is replaced.
  dropCanvas();
  fTransparent = o.fTransparent;
  fWidth = o.fWidth;
  fHeight = o.fHeight;
  fPixelFormat = o.fPixelFormat;
  fPixels = o.fPixels;
  fPalette = o.fPalette;
  fTransparentMode = o.fTransparentMode;
  fTransparentColor = o.fTransparentColor;
  return *this;
}

void TBitmap::SetSize(int width, int height) {
  // The product is computed in 64 bits, so huge dimensions are rejected instead of overflowing
  // int.
  if (width < 0 || height < 0 || static_cast<int64_t>(width) * height > MaxBitmapPixels)
    throw EOutOfResources("Bitmap size " + std::to_string(width) + " x " + std::to_string(height) + " is out of range");
  // The same size leaves pixels and canvas untouched.
  if (width == fWidth && height == fHeight) return;
  dropCanvas();
  std::vector<uint32_t> px(static_cast<size_t>(width) * height, 0x00FFFFFF);
  // The overlapping top-left region is kept row by row, and the rest is white with zero alpha.
  // Resizing 4x3 to 2x5 copies 2 pixels from each of rows 0 to 2 and leaves rows 3 and 4 white.
  int cw = std::min(width, fWidth), ch = std::min(height, fHeight);
  for (int y = 0; y < ch; ++y)
    std::copy_n(fPixels.data() + static_cast<size_t>(y) * fWidth, cw, px.data() + static_cast<size_t>(y) * width);
  fPixels.swap(px);
  fWidth = width;
  fHeight = height;
}

void TBitmap::Reset(int width, int height) {
  if (width < 0 || height < 0 || static_cast<int64_t>(width) * height > MaxBitmapPixels)
    throw EOutOfResources("Bitmap size " + std::to_string(width) + " x " + std::to_string(height) + " is out of range");
  dropCanvas();
  fTransparent = false;
  fPixelFormat = pfDevice;
  fPalette.clear();
  fTransparentMode = tmAuto;
  fTransparentColor = clDefault;
  // assign keeps the vector's capacity: no new pages are touched for a size seen before.
  fPixels.assign(static_cast<size_t>(width) * height, 0x00FFFFFF);
  fWidth = width;
  fHeight = height;
}

TColor TBitmap::Pixel(int x, int y) const {
  // Stored 0xAARRGGBB words come back as 0x00BBGGRR with the alpha discarded; coordinates outside
  // the bitmap give clNone.
  if (x < 0 || y < 0 || x >= fWidth || y >= fHeight) return clNone;
  uint32_t p = fPixels[static_cast<size_t>(y) * fWidth + x];
  return static_cast<TColor>(((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16));
}

void TBitmap::SetPixel(int x, int y, TColor c) {
  if (x < 0 || y < 0 || x >= fWidth || y >= fHeight) return;
  // ColorToRGB resolves system colours first. The pixel is written opaque, with red and blue
  // swapped into cairo's order; writes outside the bitmap are ignored.
  uint32_t rgb = ColorToRGB(c);
  fPixels[static_cast<size_t>(y) * fWidth + x] =
      0xFF000000u | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

void TBitmap::Fill(TColor c) {
  uint32_t rgb = ColorToRGB(c);
  // Uses the same conversion as SetPixel, giving every pixel full alpha.
  std::fill(fPixels.begin(), fPixels.end(), 0xFF000000u | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
}

TColor TBitmap::TransparentColor() const {
  // A fixed mode whose colour is still clDefault falls back to the bottom-left pixel, as tmAuto
  // does; an empty bitmap gives clDefault.
  if (fTransparentMode == tmFixed && fTransparentColor != clDefault) return fTransparentColor;
  if (fWidth == 0 || fHeight == 0) return clDefault;
  return Pixel(0, fHeight - 1);
}

TCanvas& TBitmap::Canvas() {
  // The canvas is created lazily and kept until dropCanvas, so repeated calls return the same
  // canvas.
  if (!fCanvas) fCanvas = CreateRasterCanvas(*this);
  return *fCanvas;
}

void TBitmap::dropCanvas() { fCanvas.reset(); }

}  // namespace vcl
