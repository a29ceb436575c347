// The raster canvas: GDI drawing on a TBitmap's pixels through cairo.
//
// Rules kept from the platform:
// - Pixel (x, y) is the square [x, x+1) x [y, y+1). Outlines run through pixel centres, so
//   paths are built with a half-pixel offset; shapes exclude their right and bottom edge
//   (Rectangle(0, 0, 10, 10) with a one-pixel pen touches columns 0..9; with a clear pen
//   the fill covers 0..8, one pixel less, as on the platform).
// - Shapes and lines are drawn aliased (CAIRO_ANTIALIAS_NONE), as GDI does; text is drawn
//   with grey anti-aliasing. Pixel tests of shapes can therefore be exact.
// - Pens: width 0 and 1 are one device pixel whatever the transform; styled pens (dash,
//   dot ...) exist only at that width, wider ones draw solid, as on the platform; the gaps
//   take the background colour when the background mode is OPAQUE; psInsideFrame keeps
//   a wide line inside the shape's box; wide pens have round ends and joins.
// - Brushes: solid, clear, six 8x8 hatches aligned to the device origin (their background
//   filled with the background colour in OPAQUE mode), a pattern bitmap.
// - Pen modes (ROP2) and copy modes (ROP3) are bitwise operations on the pixel words.
// - Text: glyphs of the font service's face placed at the font service's advances, so what
//   is measured is what is drawn; escapement rotates about the reference point. Text whose
//   glyphs are not one per character left to right (Arabic, Hebrew, Indic, Thai marks,
//   double-byte text) or that the face lacks is shaped (TextShaper.h): runs in visual order,
//   HarfBuzz's glyphs and positions, a face per run that has its characters.
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <tuple>

#include "platform/CodePage.h"
#include "platform/Fonts.h"
#include "platform/Graphics.h"
#include "platform/Metafile.h"
#include "platform/TextShaper.h"

namespace vcl {

namespace {

constexpr double kPi = std::numbers::pi;

uint32_t pixelWord(TColor c) {
  uint32_t rgb = ColorToRGB(c);  // 0x00BBGGRR
  return 0xFF000000u | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

void setColor(cairo_t* cr, TColor c) {
  uint32_t rgb = ColorToRGB(c);
  cairo_set_source_rgb(cr, GetRValue(rgb) / 255.0, GetGValue(rgb) / 255.0, GetBValue(rgb) / 255.0);
}

// Result of a ternary raster operation on 24-bit colour words: bit i of rop3 is the result
// for pattern bit (i & 4), source bit (i & 2) and destination bit (i & 1).
uint32_t rop3(uint8_t op, uint32_t p, uint32_t s, uint32_t d) {
  switch (op) {
    case 0xCC: return s;
    case 0x00: return 0;
    case 0xFF: return 0xFFFFFF;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0x66: return s ^ d;
    default: break;
  }
  uint32_t r = 0;
  for (int i = 0; i < 8; ++i)
    if ((op >> i) & 1) r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  return r & 0xFFFFFF;
}

// Binary raster operation of a pen mode: P is the pen (or brush) colour, D the destination.
uint32_t rop2(TPenMode m, uint32_t p, uint32_t d) {
  uint32_t r;
  switch (m) {
    case pmBlack: r = 0; break;
    case pmWhite: r = ~0u; break;
    case pmNop: r = d; break;
    case pmNot: r = ~d; break;
    case pmCopy: r = p; break;
    case pmNotCopy: r = ~p; break;
    case pmMergePenNot: r = p | ~d; break;
    case pmMaskPenNot: r = p & ~d; break;
    case pmMergeNotPen: r = ~p | d; break;
    case pmMaskNotPen: r = ~p & d; break;
    case pmMerge: r = p | d; break;
    case pmNotMerge: r = ~(p | d); break;
    case pmMask: r = p & d; break;
    case pmNotMask: r = ~(p & d); break;
    case pmXor: r = p ^ d; break;
    default: r = ~(p ^ d); break;  // pmNotXor
  }
  return r & 0xFFFFFF;
}

// The 8x8 hatch of a brush style: bit x of row y set = hatch line pixel.
uint8_t hatchRow(TBrushStyle s, int y) {
  switch (s) {
    case bsHorizontal: return y == 7 ? 0xFF : 0;
    case bsVertical: return 0x01;
    case bsFDiagonal: return static_cast<uint8_t>(1 << y);        // "\": (y, y)
    case bsBDiagonal: return static_cast<uint8_t>(1 << (7 - y));  // "/": (7 - y, y)
    case bsCross: return y == 7 ? 0xFF : 0x01;
    case bsDiagCross: return static_cast<uint8_t>((1 << y) | (1 << (7 - y)));
    default: return 0xFF;
  }
}

// ---- Faces: FreeType faces opened once per file and kept for the process ---------------

struct Face {
  FT_Face ft = nullptr;
  cairo_font_face_t* cairo = nullptr;
};

FT_Library ftLibrary() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;
  }();
  return lib;
}

// The face of a font file drawn bold or italic (a face opened once per file and style).
const Face* faceAt(const std::string& path, int index, bool bold, bool italic) {
  static std::map<std::tuple<std::string, int, bool, bool>, Face> faces;
  if (path.empty() || !ftLibrary()) return nullptr;
  std::tuple<std::string, int, bool, bool> key{path, index, bold, italic};
  if (auto it = faces.find(key); it != faces.end()) return it->second.ft ? &it->second : nullptr;
  Face f;
  if (FT_New_Face(ftLibrary(), path.c_str(), index, &f.ft) == 0) {
    f.cairo = cairo_ft_font_face_create_for_ft_face(f.ft, 0);
    // A family without a bold or italic face is emboldened or slanted, as the platform does.
    unsigned synth = 0;
    if (bold && !(f.ft->style_flags & FT_STYLE_FLAG_BOLD)) synth |= CAIRO_FT_SYNTHESIZE_BOLD;
    if (italic && !(f.ft->style_flags & FT_STYLE_FLAG_ITALIC)) synth |= CAIRO_FT_SYNTHESIZE_OBLIQUE;
    if (synth) cairo_ft_font_face_set_synthesize(f.cairo, synth);
  } else {
    f.ft = nullptr;
  }
  auto& slot = faces[key] = f;
  return slot.ft ? &slot : nullptr;
}

const Face* faceFor(const TFont& font) {
  std::string path;
  int index = 0;
  if (!ResolveFontFile(font, path, index)) return nullptr;
  return faceAt(path, index, font.Weight() >= 600, font.Italic());
}

// The em size in pixels: a negative height is the character height (the em), a positive
// one the cell height (ascent + descent of the Windows metrics).
double emPixels(const TFont& font, FT_Face face) {
  int h = font.Height();
  if (h < 0) return -h;
  if (h == 0) return 12;
  double cell = face->ascender - face->descender;
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
      os2 && os2->usWinAscent + os2->usWinDescent > 0)
    cell = os2->usWinAscent + os2->usWinDescent;
  return cell > 0 ? h * static_cast<double>(face->units_per_EM) / cell : h;
}

// ---- The canvas ----------------------------------------------------------------------

class TRasterCanvas : public TCanvas {
public:
  explicit TRasterCanvas(TBitmap& bitmap) : fBitmap(bitmap) {}
  ~TRasterCanvas() override { release(); }

  void LineTo(int x, int y) override;
  void Polyline(const TPoint* pts, int count) override;
  void Polygon(const TPoint* pts, int count) override;
  void PolyBezier(const TPoint* pts, int count) override;
  void Rectangle(int x1, int y1, int x2, int y2) override;
  void RoundRect(int x1, int y1, int x2, int y2, int w, int h) override;
  void Ellipse(int x1, int y1, int x2, int y2) override;
  void Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) override;
  void Chord(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) override;
  void Pie(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) override;
  void FillRect(const TRect& r) override;
  void FrameRect(const TRect& r) override;

  void TextOut(int x, int y, std::string_view text) override;
  void TextRect(const TRect& r, int x, int y, std::string_view text) override;
  void ExtTextOut(int x, int y, unsigned options, const TRect* rect, std::string_view text, const int* dx) override;
  void TabbedTextOut(int x, int y, std::string_view text, const std::vector<int>& tabStops, int tabOrigin) override;
  // Wide text that a code page holds one byte a character goes the way of byte text; other
  // text (Devanagari, scripts mixed in one line, characters beyond the first plane) is
  // shaped as it is.
  void TextOutW(int x, int y, std::u16string_view text) override;
  void ExtTextOutW(int x, int y, unsigned options, const TRect* rect, std::u16string_view text, const int* dx) override;

  // The outlines of text's glyphs as ExtTextOutW would place them (shaped, at this canvas's
  // font, alignment and turn), flattened into closed figures in device pixels.
  std::vector<std::vector<TPoint>> TextFigures(int x, int y, std::u16string_view text, const int* dx);

  void StretchBlt(const TRect& dst, const TBitmap& src, const TRect& srcRect, uint32_t rop) override;
  void TransparentStretchBlt(const TRect& dst, const TBitmap& src, const TRect& srcRect, TColor transparent) override;

  void SetClipRect(const TRect* r) override;
  void IntersectClipRect(const TRect& r) override;
  void SetWorldTransform(const TXForm& xf) override;
  int SaveDC() override;
  void RestoreDC(int saved) override;

private:
  enum class Shape { Open, Closed };
  using PathFn = void (TRasterCanvas::*)(cairo_t*, const void*);

  bool ready();
  void release();
  void applyClip();
  void setMatrix(cairo_t* cr, bool pixelCentres) const;
  bool singular() const;
  TRect deviceBox(const TRect& r) const;

  // Builds a path with build() under the world transform (pixel-centre offset), then
  // fills it with the brush (when fill) and strokes it with the pen.
  template <class Build>
  void drawShape(Build build, bool fill, bool stroke);
  template <class Build>
  void paintMasked(Build paint, uint32_t colour);
  bool setBrushSource(cairo_t* cr);
  void strokePath(cairo_t* cr);
  double penDeviceWidth() const;
  double insideFrameInset() const;

  void ellipsePath(cairo_t* cr, double x1, double y1, double x2, double y2) const;
  void arcPath(cairo_t* cr, int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int kind) const;
  void arcShape(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int kind);

  struct TextRun {
    std::vector<int> advances;
    int width = 0;
  };
  TextRun layout(std::string_view text, const int* dx) const;
  // Byte text: drawn one glyph a byte at the font service's advances, as measured, when
  // that is right for its characters; otherwise decoded and shaped (drawShaped).
  void drawText(int x, int y, std::string_view text, const int* dx, std::optional<TColor> background, const TRect* clip,
                bool updateCP);
  // Unicode text through the shaper (TextShaper.h): runs of glyphs in visual order, each in
  // a face that has its characters; dx, when given, holds one advance per UTF-16 unit and
  // places each cluster in the box of its characters' advances.
  struct ShapedLayout {
    struct Run {
      const Face* face = nullptr;
      double em = 0;
      std::vector<cairo_glyph_t> glyphs;
    };
    std::vector<Run> runs;
    int width = 0;
    // Each run's glyphs moved to the origin ox and the baseline, in its face and size, given
    // to put (cairo_show_glyphs draws them, cairo_glyph_path traces them).
    void forEachRun(cairo_t* cr, double ox, double baseline, void (*put)(cairo_t*, const cairo_glyph_t*, int)) {
      for (Run& run : runs) {
        if (!run.face || run.glyphs.empty()) continue;
        for (cairo_glyph_t& g : run.glyphs) {
          g.x += ox;
          g.y += baseline;
        }
        cairo_set_font_face(cr, run.face->cairo);
        cairo_set_font_size(cr, run.em);
        put(cr, run.glyphs.data(), static_cast<int>(run.glyphs.size()));
      }
    }
  };
  ShapedLayout layoutShaped(std::u16string_view text, const int* dx) const;
  void drawShaped(int x, int y, std::u16string_view text, const int* dx, std::optional<TColor> background,
                  const TRect* clip, bool updateCP);
  bool needsShaper(std::u16string_view text) const;
  bool heldAsBytes(std::u16string_view text) const;
  std::vector<int> characterAdvances(std::string_view text, size_t count, const int* dx) const;
  template <class GlyphFn>
  void placeText(int x, int y, int width, std::optional<TColor> background, const TRect* clip, bool updateCP,
                 GlyphFn draw);
  void setTextSource(cairo_t* cr);
  void decorate(cairo_t* cr, const Face& face, double em, double ox, double baseline, int width);
  void fillOpaqueRect(unsigned options, const TRect* rect);
  void blit(const TRect& dst, const TBitmap& src, const TRect& srcRect, uint32_t rop, std::optional<uint32_t> key);

  TBitmap& fBitmap;
  cairo_surface_t* fSurface = nullptr;
  cairo_t* fCr = nullptr;
  const uint32_t* fBoundBits = nullptr;
  int fBoundW = 0, fBoundH = 0;
  std::optional<TRect> fClip;  // device pixels
  std::vector<std::optional<TRect>> fSavedClips;
};

void TRasterCanvas::release() {
  if (fCr) cairo_destroy(fCr);
  if (fSurface) cairo_surface_destroy(fSurface);
  fCr = nullptr;
  fSurface = nullptr;
  fBoundBits = nullptr;
}

// (Re)binds cairo to the bitmap's buffer, which moves when the bitmap is resized.
bool TRasterCanvas::ready() {
  if (fBitmap.Width() <= 0 || fBitmap.Height() <= 0) return false;
  if (fCr && fBoundBits == fBitmap.Bits() && fBoundW == fBitmap.Width() && fBoundH == fBitmap.Height() &&
      cairo_status(fCr) == CAIRO_STATUS_SUCCESS) {
    cairo_new_path(fCr);
    return true;
  }
  release();
  fBoundW = fBitmap.Width();
  fBoundH = fBitmap.Height();
  fBoundBits = fBitmap.Bits();
  fSurface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(fBitmap.Bits()), CAIRO_FORMAT_RGB24,
                                                 fBoundW, fBoundH, fBoundW * 4);
  fCr = cairo_create(fSurface);
  if (cairo_status(fCr) != CAIRO_STATUS_SUCCESS) {
    release();
    return false;
  }
  cairo_set_antialias(fCr, CAIRO_ANTIALIAS_NONE);
  applyClip();
  return true;
}

void TRasterCanvas::applyClip() {
  if (!fCr) return;
  cairo_reset_clip(fCr);
  if (!fClip) return;
  cairo_identity_matrix(fCr);
  cairo_rectangle(fCr, fClip->Left, fClip->Top, std::max(0, fClip->Width()), std::max(0, fClip->Height()));
  cairo_clip(fCr);
}

bool TRasterCanvas::singular() const {
  return std::fabs(static_cast<double>(fXForm.eM11) * fXForm.eM22 - static_cast<double>(fXForm.eM12) * fXForm.eM21) <
         1e-12;
}

void TRasterCanvas::setMatrix(cairo_t* cr, bool pixelCentres) const {
  double off = pixelCentres ? 0.5 : 0.0;
  cairo_matrix_t m;
  cairo_matrix_init(&m, fXForm.eM11, fXForm.eM12, fXForm.eM21, fXForm.eM22, fXForm.eDx + off, fXForm.eDy + off);
  cairo_set_matrix(cr, &m);
}

TRect TRasterCanvas::deviceBox(const TRect& r) const {
  double xs[4] = {double(r.Left), double(r.Right), double(r.Left), double(r.Right)};
  double ys[4] = {double(r.Top), double(r.Top), double(r.Bottom), double(r.Bottom)};
  double minx = 1e300, miny = 1e300, maxx = -1e300, maxy = -1e300;
  for (int i = 0; i < 4; ++i) {
    double x = fXForm.eM11 * xs[i] + fXForm.eM21 * ys[i] + fXForm.eDx;
    double y = fXForm.eM12 * xs[i] + fXForm.eM22 * ys[i] + fXForm.eDy;
    minx = std::min(minx, x);
    maxx = std::max(maxx, x);
    miny = std::min(miny, y);
    maxy = std::max(maxy, y);
  }
  auto clampi = [](double v) { return static_cast<int>(std::clamp(std::nearbyint(v), -1e9, 1e9)); };
  return Rect(clampi(minx), clampi(miny), clampi(maxx), clampi(maxy));
}

double TRasterCanvas::penDeviceWidth() const {
  if (fPen.Width() <= 1) return 1;
  double scale = std::sqrt(
      std::fabs(static_cast<double>(fXForm.eM11) * fXForm.eM22 - static_cast<double>(fXForm.eM12) * fXForm.eM21));
  return std::max(1.0, fPen.Width() * scale);
}

// psInsideFrame: the path moves inwards by half the extra width so the line stays inside.
double TRasterCanvas::insideFrameInset() const {
  if (fPen.Style() != psInsideFrame || fPen.Width() <= 1) return 0;
  return (fPen.Width() - 1) / 2.0;
}

bool TRasterCanvas::setBrushSource(cairo_t* cr) {
  switch (fBrush.Style()) {
    case bsClear: return false;
    case bsSolid:
      if (auto bmp = fBrush.Bitmap(); bmp && !bmp->Empty()) break;
      setColor(cr, fBrush.Color());
      return true;
    default: break;
  }
  cairo_surface_t* tile;
  if (auto bmp = fBrush.Bitmap(); bmp && !bmp->Empty()) {
    tile = cairo_image_surface_create(CAIRO_FORMAT_RGB24, bmp->Width(), bmp->Height());
    cairo_surface_flush(tile);
    auto* dst = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(tile));
    int stride = cairo_image_surface_get_stride(tile) / 4;
    for (int y = 0; y < bmp->Height(); ++y) std::copy_n(bmp->ScanLine(y), bmp->Width(), dst + y * stride);
  } else {
    bool opaque = fBkMode == OPAQUE;
    tile = cairo_image_surface_create(opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, 8, 8);
    cairo_surface_flush(tile);
    auto* dst = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(tile));
    int stride = cairo_image_surface_get_stride(tile) / 4;
    uint32_t fg = pixelWord(fBrush.Color()), bg = opaque ? pixelWord(fBkColor) : 0;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) dst[y * stride + x] = ((hatchRow(fBrush.Style(), y) >> x) & 1) ? fg : bg;
  }
  cairo_surface_mark_dirty(tile);
  cairo_pattern_t* pat = cairo_pattern_create_for_surface(tile);
  cairo_pattern_set_extend(pat, CAIRO_EXTEND_REPEAT);
  cairo_pattern_set_filter(pat, CAIRO_FILTER_NEAREST);
  cairo_set_source(cr, pat);  // locked to device space: the caller set the identity matrix
  cairo_pattern_destroy(pat);
  cairo_surface_destroy(tile);
  return true;
}

// Strokes the current (device-space) path with the pen; the caller set the identity matrix.
void TRasterCanvas::strokePath(cairo_t* cr) {
  const double w = penDeviceWidth();
  cairo_set_line_width(cr, w);
  const bool cosmetic = w <= 1.0;
  cairo_set_line_cap(cr, cosmetic ? CAIRO_LINE_CAP_BUTT : CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, cosmetic ? CAIRO_LINE_JOIN_MITER : CAIRO_LINE_JOIN_ROUND);
  static const std::map<TPenStyle, std::vector<double>> kDashes = {
      {psDash, {18, 6}}, {psDot, {3, 3}}, {psDashDot, {9, 6, 3, 6}}, {psDashDotDot, {9, 3, 3, 3, 3, 3}}};
  auto it = kDashes.find(fPen.Style());
  if (!cosmetic || it == kDashes.end()) {
    cairo_set_dash(cr, nullptr, 0, 0);
    setColor(cr, fPen.Color());
    cairo_stroke(cr);
    return;
  }
  if (fBkMode == OPAQUE) {
    cairo_set_dash(cr, nullptr, 0, 0);
    setColor(cr, fBkColor);
    cairo_stroke_preserve(cr);
  }
  cairo_set_dash(cr, it->second.data(), static_cast<int>(it->second.size()), 0);
  setColor(cr, fPen.Color());
  cairo_stroke(cr);
  cairo_set_dash(cr, nullptr, 0, 0);
}

// Pen modes other than pmCopy: the shape is rendered into a mask, and every covered pixel
// is combined with the colour bitwise.
template <class Paint>
void TRasterCanvas::paintMasked(Paint paint, uint32_t colour) {
  const int w = fBitmap.Width(), h = fBitmap.Height();
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  cairo_t* mc = cairo_create(mask);
  cairo_set_antialias(mc, CAIRO_ANTIALIAS_NONE);
  if (fClip) {
    cairo_rectangle(mc, fClip->Left, fClip->Top, std::max(0, fClip->Width()), std::max(0, fClip->Height()));
    cairo_clip(mc);
  }
  paint(mc);
  cairo_destroy(mc);
  cairo_surface_flush(mask);
  cairo_surface_flush(fSurface);
  const uint8_t* m = cairo_image_surface_get_data(mask);
  const int ms = cairo_image_surface_get_stride(mask);
  for (int y = 0; y < h; ++y) {
    uint32_t* row = fBitmap.ScanLine(y);
    for (int x = 0; x < w; ++x)
      if (m[y * ms + x] >= 128) row[x] = 0xFF000000u | rop2(fPen.Mode(), colour & 0xFFFFFF, row[x] & 0xFFFFFF);
  }
  cairo_surface_mark_dirty(fSurface);
  cairo_surface_destroy(mask);
}

template <class Build>
void TRasterCanvas::drawShape(Build build, bool fill, bool stroke) {
  if (!ready() || singular() || fPen.Mode() == pmNop) return;
  stroke = stroke && fPen.Style() != psClear;
  fill = fill && fBrush.Style() != bsClear;
  if (!fill && !stroke) return;
  auto makePath = [&](cairo_t* cr) {
    cairo_new_path(cr);
    setMatrix(cr, true);
    build(cr);
    cairo_identity_matrix(cr);
  };
  if (fPen.Mode() != pmCopy) {
    if (fill)
      paintMasked(
          [&](cairo_t* cr) {
            makePath(cr);
            cairo_set_fill_rule(cr, fPolyFillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
            cairo_fill(cr);
          },
          pixelWord(fBrush.Color()));
    if (stroke)
      paintMasked(
          [&](cairo_t* cr) {
            makePath(cr);
            cairo_set_line_width(cr, penDeviceWidth());
            cairo_set_line_cap(cr, penDeviceWidth() <= 1 ? CAIRO_LINE_CAP_BUTT : CAIRO_LINE_CAP_ROUND);
            cairo_stroke(cr);
          },
          pixelWord(fPen.Color()));
    return;
  }
  cairo_t* cr = fCr;
  makePath(cr);
  if (fill && setBrushSource(cr)) {
    cairo_set_fill_rule(cr, fPolyFillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    if (stroke)
      cairo_fill_preserve(cr);
    else
      cairo_fill(cr);
  }
  if (stroke) strokePath(cr);
  cairo_new_path(cr);
}

void TRasterCanvas::LineTo(int x, int y) {
  TPoint from = fPenPos;
  fPenPos = {x, y};
  drawShape(
      [&](cairo_t* cr) {
        cairo_move_to(cr, from.X, from.Y);
        cairo_line_to(cr, x, y);
      },
      false, true);
}

void TRasterCanvas::Polyline(const TPoint* pts, int count) {
  if (!pts || count < 2) return;
  drawShape(
      [&](cairo_t* cr) {
        cairo_move_to(cr, pts[0].X, pts[0].Y);
        for (int i = 1; i < count; ++i) cairo_line_to(cr, pts[i].X, pts[i].Y);
      },
      false, true);
}

void TRasterCanvas::Polygon(const TPoint* pts, int count) {
  if (!pts || count < 2) return;
  drawShape(
      [&](cairo_t* cr) {
        cairo_move_to(cr, pts[0].X, pts[0].Y);
        for (int i = 1; i < count; ++i) cairo_line_to(cr, pts[i].X, pts[i].Y);
        cairo_close_path(cr);
      },
      true, true);
}

void TRasterCanvas::PolyBezier(const TPoint* pts, int count) {
  if (!pts || count < 4) return;
  drawShape(
      [&](cairo_t* cr) {
        cairo_move_to(cr, pts[0].X, pts[0].Y);
        for (int i = 1; i + 2 < count; i += 3)
          cairo_curve_to(cr, pts[i].X, pts[i].Y, pts[i + 1].X, pts[i + 1].Y, pts[i + 2].X, pts[i + 2].Y);
      },
      false, true);
}

void TRasterCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  if (x2 - x1 < 2 || y2 - y1 < 2) {  // too small for an inside: the platform draws nothing
    if (x2 - x1 < 1 || y2 - y1 < 1) return;
  }
  const double in = insideFrameInset();
  drawShape(
      [&](cairo_t* cr) {
        cairo_rectangle(cr, x1 + in, y1 + in, std::max(0.0, x2 - x1 - 1 - 2 * in), std::max(0.0, y2 - y1 - 1 - 2 * in));
      },
      true, true);
}

void TRasterCanvas::ellipsePath(cairo_t* cr, double x1, double y1, double x2, double y2) const {
  double rx = std::max(0.25, (x2 - x1) / 2), ry = std::max(0.25, (y2 - y1) / 2);
  cairo_save(cr);
  cairo_translate(cr, (x1 + x2) / 2, (y1 + y2) / 2);
  cairo_scale(cr, rx, ry);
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
  cairo_close_path(cr);
  cairo_restore(cr);
}

void TRasterCanvas::Ellipse(int x1, int y1, int x2, int y2) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  if (x2 - x1 < 1 || y2 - y1 < 1) return;
  const double in = insideFrameInset();
  drawShape([&](cairo_t* cr) { ellipsePath(cr, x1 + in, y1 + in, x2 - 1 - in, y2 - 1 - in); }, true, true);
}

void TRasterCanvas::RoundRect(int x1, int y1, int x2, int y2, int w, int h) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  if (x2 - x1 < 1 || y2 - y1 < 1) return;
  const double in = insideFrameInset();
  const double l = x1 + in, t = y1 + in, r = x2 - 1 - in, b = y2 - 1 - in;
  const double rx = std::clamp(std::abs(w) / 2.0, 0.0, (r - l) / 2),
               ry = std::clamp(std::abs(h) / 2.0, 0.0, (b - t) / 2);
  drawShape(
      [&](cairo_t* cr) {
        if (rx < 0.5 || ry < 0.5) {
          cairo_rectangle(cr, l, t, r - l, b - t);
          return;
        }
        auto corner = [&](double cx, double cy, double a1) {
          cairo_save(cr);
          cairo_translate(cr, cx, cy);
          cairo_scale(cr, rx, ry);
          cairo_arc(cr, 0, 0, 1, a1, a1 + kPi / 2);
          cairo_restore(cr);
        };
        cairo_new_sub_path(cr);
        corner(r - rx, t + ry, -kPi / 2);
        corner(r - rx, b - ry, 0);
        corner(l + rx, b - ry, kPi / 2);
        corner(l + rx, t + ry, kPi);
        cairo_close_path(cr);
      },
      true, true);
}

// kind: 0 arc, 1 chord, 2 pie. The platform's arcs run counter-clockwise on the screen
// from the start radial to the end radial; equal radials give the whole ellipse.
void TRasterCanvas::arcPath(cairo_t* cr, int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                            int kind) const {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  const double in = insideFrameInset();
  const double l = x1 + in, t = y1 + in, r = x2 - 1 - in, b = y2 - 1 - in;
  const double cx = (l + r) / 2, cy = (t + b) / 2;
  const double rx = std::max(0.25, (r - l) / 2), ry = std::max(0.25, (b - t) / 2);
  // Pixel-centre space: the radial points are pixel positions too.
  double a1 = std::atan2((y3 - cy) / ry, (x3 - cx) / rx), a2 = std::atan2((y4 - cy) / ry, (x4 - cx) / rx);
  if (a2 >= a1) a2 -= 2 * kPi;
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  if (kind == 2)
    cairo_move_to(cr, 0, 0);
  else
    cairo_new_sub_path(cr);
  cairo_arc_negative(cr, 0, 0, 1, a1, a2);
  if (kind != 0) cairo_close_path(cr);
  cairo_restore(cr);
}

void TRasterCanvas::arcShape(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int kind) {
  if (std::abs(x2 - x1) < 1 || std::abs(y2 - y1) < 1) return;
  drawShape([&](cairo_t* cr) { arcPath(cr, x1, y1, x2, y2, x3, y3, x4, y4, kind); }, kind != 0, true);
}

void TRasterCanvas::Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  arcShape(x1, y1, x2, y2, x3, y3, x4, y4, 0);
}
void TRasterCanvas::Chord(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  arcShape(x1, y1, x2, y2, x3, y3, x4, y4, 1);
}
void TRasterCanvas::Pie(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  arcShape(x1, y1, x2, y2, x3, y3, x4, y4, 2);
}

void TRasterCanvas::FillRect(const TRect& r) {
  if (!ready() || singular() || r.IsEmpty()) return;
  cairo_t* cr = fCr;
  setMatrix(cr, false);
  cairo_rectangle(cr, r.Left, r.Top, r.Width(), r.Height());
  cairo_identity_matrix(cr);
  if (setBrushSource(cr)) cairo_fill(cr);
  cairo_new_path(cr);
}

void TRasterCanvas::FrameRect(const TRect& r) {
  if (r.IsEmpty() || fBrush.Style() == bsClear) return;
  FillRect(Rect(r.Left, r.Top, r.Right, r.Top + 1));
  FillRect(Rect(r.Left, r.Bottom - 1, r.Right, r.Bottom));
  FillRect(Rect(r.Left, r.Top, r.Left + 1, r.Bottom));
  FillRect(Rect(r.Right - 1, r.Top, r.Right, r.Bottom));
}

// ---- Text ------------------------------------------------------------------------------

// Advances of each byte: dx when given, else the font service's widths; then the
// character extra and the justification spread over the break characters.
TRasterCanvas::TextRun TRasterCanvas::layout(std::string_view text, const int* dx) const {
  TextRun run;
  run.advances.resize(text.size());
  std::vector<int> widths;
  if (!dx) widths = GetCharWidths(fFont, 0, 255);
  int breaks = 0;
  for (char c : text) breaks += c == ' ';
  int extraLeft = fJustBreaks > 0 ? fJustExtra : 0;
  int perBreak = fJustBreaks > 0 && breaks > 0 ? extraLeft / std::max(breaks, fJustBreaks) : 0;
  int remainder = fJustBreaks > 0 && breaks > 0 ? extraLeft - perBreak * std::max(breaks, fJustBreaks) : 0;
  for (size_t i = 0; i < text.size(); ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    int a = dx ? dx[i] : (b < widths.size() ? widths[b] : 0) + fCharExtra;
    if (!dx && text[i] == ' ' && fJustBreaks > 0) {
      a += perBreak;
      if (remainder > 0) {
        ++a;
        --remainder;
      }
    }
    run.advances[i] = a;
    run.width += a;
  }
  return run;
}

// Lays out where text goes and draws it: the reference point (or the current position),
// the alignment and the escapement give the run's origin and baseline in the text's own
// frame; the background is laid there, then draw(cr, ox, baseline) puts the glyphs.
template <class GlyphFn>
void TRasterCanvas::placeText(int x, int y, int width, std::optional<TColor> background, const TRect* clip,
                              bool updateCP, GlyphFn draw) {
  const bool useCP = (fTextAlign & TA_UPDATECP) != 0;
  if (useCP) {
    x = fPenPos.X;
    y = fPenPos.Y;
  }
  TTextMetric tm = GetTextMetrics(fFont);
  // Horizontal origin of the run and the baseline, in the text's own (rotated) frame.
  double ox = 0;
  if ((fTextAlign & TA_CENTER) == TA_CENTER)
    ox = -(width / 2);
  else if (fTextAlign & TA_RIGHT)
    ox = -width;
  double baseline = tm.Ascent;
  if ((fTextAlign & TA_BASELINE) == TA_BASELINE)
    baseline = 0;
  else if (fTextAlign & TA_BOTTOM)
    baseline = -tm.Descent;
  if (useCP && updateCP) {
    if ((fTextAlign & TA_CENTER) == TA_CENTER) {
    } else if (fTextAlign & TA_RIGHT)
      fPenPos.X = x - width;
    else
      fPenPos.X = x + width;
  }
  const double angle = fFont.Orientation() / 10.0 * kPi / 180.0;
  cairo_t* cr = fCr;
  cairo_save(cr);
  if (clip) {
    setMatrix(cr, false);
    cairo_rectangle(cr, clip->Left, clip->Top, clip->Width(), clip->Height());
    cairo_clip(cr);
  }
  setMatrix(cr, false);
  cairo_translate(cr, x, y);
  cairo_rotate(cr, -angle);
  if (background) {
    setColor(cr, *background);
    cairo_rectangle(cr, ox, baseline - tm.Ascent, width, tm.Height);
    cairo_fill(cr);
  }
  draw(cr, ox, baseline);
  cairo_restore(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_new_path(cr);
}

void TRasterCanvas::setTextSource(cairo_t* cr) {
  cairo_font_options_t* fo = cairo_font_options_create();
  cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_ON);
  cairo_set_font_options(cr, fo);
  cairo_font_options_destroy(fo);
  setColor(cr, fFont.Color());
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
}

// Underline and strike-out from the face's own metrics, across the run's width.
void TRasterCanvas::decorate(cairo_t* cr, const Face& face, double em, double ox, double baseline, int width) {
  const double scale = em / face.ft->units_per_EM;
  auto bar = [&](double pos, double thick) {
    double th = std::max(1.0, std::nearbyint(thick * scale));
    cairo_rectangle(cr, ox, std::nearbyint(baseline - pos * scale - th / 2), width, th);
    cairo_fill(cr);
  };
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  if (fFont.Underline()) bar(face.ft->underline_position, face.ft->underline_thickness);
  if (fFont.StrikeOut()) {
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face.ft, FT_SFNT_OS2));
    if (os2 && os2->yStrikeoutSize > 0)
      bar(os2->yStrikeoutPosition, os2->yStrikeoutSize);
    else
      bar(face.ft->units_per_EM * 0.26, face.ft->underline_thickness);
  }
}

// Text needs the shaper when its glyphs are not one per character left to right, or when
// the face lacks some of its characters (they come from a face that has them).
bool TRasterCanvas::needsShaper(std::u16string_view text) const {
  if (NeedsShaping(text)) return true;
  const Face* face = faceFor(fFont);
  if (!face) return false;
  // (A face with symbol codes has its characters in the private-use page.)
  for (char16_t c : text)
    if (c > 0x20 && (c < 0x7F || c > 0xA0) && FT_Get_Char_Index(face->ft, c) == 0 &&
        (c > 0xFF || FT_Get_Char_Index(face->ft, 0xF000 + c) == 0))
      return true;
  return false;
}

void TRasterCanvas::drawText(int x, int y, std::string_view text, const int* dx, std::optional<TColor> background,
                             const TRect* clip, bool updateCP) {
  if (!ready() || singular()) return;
  const bool symbol = fFont.Charset() == SYMBOL_CHARSET;
  // Text is held in its font's character set (Greek text in a Greek font is code page
  // 1253), so it is read back through that set; a symbol font's bytes are its own codes.
  std::u16string u = symbol ? AnsiToUtf16(text) : DecodeFontText(text, fFont);
  const bool oneToOne = u.size() == text.size();
  if (!symbol && (!oneToOne || needsShaper(u))) {
    // Double-byte characters advance by the sum of their bytes' advances.
    std::vector<int> unitDx;
    if (dx) unitDx = characterAdvances(text, u.size(), dx);
    drawShaped(x, y, u, unitDx.empty() ? nullptr : unitDx.data(), background, clip, updateCP);
    return;
  }
  TextRun run = layout(text, dx);
  placeText(x, y, run.width, background, clip, updateCP, [&](cairo_t* cr, double ox, double baseline) {
    const Face* face = faceFor(fFont);
    if (!face || text.empty()) return;
    const double em = emPixels(fFont, face->ft);
    std::vector<cairo_glyph_t> glyphs;
    glyphs.reserve(text.size());
    double pen = ox;
    for (size_t i = 0; i < text.size(); ++i) {
      auto b = static_cast<unsigned char>(text[i]);
      char32_t cp = oneToOne ? u[i] : b;
      unsigned gi = FT_Get_Char_Index(face->ft, cp);
      if (!gi && symbol) gi = FT_Get_Char_Index(face->ft, 0xF000 + b);
      if (gi) glyphs.push_back(cairo_glyph_t{gi, pen, baseline});
      pen += run.advances[i];
    }
    cairo_set_font_face(cr, face->cairo);
    cairo_set_font_size(cr, em);
    setTextSource(cr);
    cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
    decorate(cr, *face, em, ox, baseline, run.width);
  });
}

// Advances per character of text in a double-byte code page from advances per byte; empty
// when the bytes do not make count characters.
std::vector<int> TRasterCanvas::characterAdvances(std::string_view text, size_t count, const int* dx) const {
  const int cp = TextCodePageOf(fFont);
  std::vector<int> out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsDBCSLeadByte(static_cast<unsigned char>(text[i]), cp) && i + 1 < text.size()) {
      out.push_back(dx[i] + dx[i + 1]);
      ++i;
    } else {
      out.push_back(dx[i]);
    }
  }
  if (out.size() != count) out.clear();
  return out;
}

// Glyph positions of shaped text in the text's frame (origin at the run's left end on the
// baseline), per run, and the width of the whole.
TRasterCanvas::ShapedLayout TRasterCanvas::layoutShaped(std::u16string_view text, const int* dx) const {
  ShapedLayout out;
  const TShapedText shaped = ShapeText(fFont, text, (fTextAlign & TA_RTLREADING) != 0);
  // The extra spacing of each character: the character extra, and the justification spread
  // over the spaces as for byte text.
  std::vector<int> extra(text.size(), dx ? 0 : fCharExtra);
  if (!dx && fJustBreaks > 0) {
    const int breaks = static_cast<int>(std::count(text.begin(), text.end(), u' '));
    if (breaks > 0) {
      const int n = std::max(breaks, fJustBreaks), per = fJustExtra / n;
      int rest = fJustExtra - per * n;
      for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u' ') continue;
        extra[i] += per + (rest > 0 ? 1 : 0);
        if (rest > 0) --rest;
      }
    }
  }
  auto sum = [&](const int* v, size_t from, size_t to) {
    long s = 0;
    for (size_t i = from; i < to && i < text.size(); ++i) s += v[i];
    return static_cast<double>(s);
  };
  double pen = 0;
  for (const TShapedRun& run : shaped.Runs) {
    ShapedLayout::Run placed;
    placed.face = faceAt(run.FileName, run.FaceIndex, fFont.Weight() >= 600, fFont.Italic());
    placed.em = run.EmPixels;
    const size_t end = run.Start + run.Length;
    // Where each cluster ends: the next cluster's start in the text, or the run's end.
    std::vector<size_t> starts;
    for (const TShapedGlyph& g : run.Glyphs) starts.push_back(g.Cluster);
    std::sort(starts.begin(), starts.end());
    auto clusterEnd = [&](size_t c) {
      auto it = std::upper_bound(starts.begin(), starts.end(), c);
      return it == starts.end() ? end : *it;
    };
    const double runWidth = dx ? sum(dx, run.Start, end) : 0;
    double inner = 0, x = pen;
    for (size_t i = 0; i < run.Glyphs.size(); ++i) {
      const TShapedGlyph& g = run.Glyphs[i];
      const bool firstOfCluster = i == 0 || run.Glyphs[i - 1].Cluster != g.Cluster;
      const bool lastOfCluster = i + 1 == run.Glyphs.size() || run.Glyphs[i + 1].Cluster != g.Cluster;
      if (dx) {
        // Each cluster sits in the box its characters' advances give it, from the run's
        // left end for left-to-right runs and from its right end for right-to-left ones.
        if (firstOfCluster) inner = 0;
        const double left =
            run.Rtl ? runWidth - sum(dx, run.Start, clusterEnd(g.Cluster)) : sum(dx, run.Start, g.Cluster);
        if (g.Glyph) placed.glyphs.push_back(cairo_glyph_t{g.Glyph, pen + left + inner + g.XOffset, -g.YOffset});
        inner += g.XAdvance;
        continue;
      }
      if (g.Glyph) placed.glyphs.push_back(cairo_glyph_t{g.Glyph, x + g.XOffset, -g.YOffset});
      x += g.XAdvance;
      if (lastOfCluster) x += sum(extra.data(), g.Cluster, clusterEnd(g.Cluster));
    }
    pen = dx ? pen + runWidth : x;
    out.runs.push_back(std::move(placed));
  }
  out.width = static_cast<int>(std::nearbyint(pen));
  return out;
}

void TRasterCanvas::drawShaped(int x, int y, std::u16string_view text, const int* dx, std::optional<TColor> background,
                               const TRect* clip, bool updateCP) {
  ShapedLayout layout = layoutShaped(text, dx);
  placeText(x, y, layout.width, background, clip, updateCP, [&](cairo_t* cr, double ox, double baseline) {
    setTextSource(cr);
    layout.forEachRun(cr, ox, baseline, cairo_show_glyphs);
    if (const Face* face = faceFor(fFont)) decorate(cr, *face, emPixels(fFont, face->ft), ox, baseline, layout.width);
  });
}

void TRasterCanvas::fillOpaqueRect(unsigned options, const TRect* rect) {
  if (!rect || !(options & ETO_OPAQUE) || !ready() || singular()) return;
  setMatrix(fCr, false);
  cairo_rectangle(fCr, rect->Left, rect->Top, rect->Width(), rect->Height());
  cairo_identity_matrix(fCr);
  setColor(fCr, fBkColor);
  cairo_fill(fCr);
}

// Whether wide text is held whole, one byte a character, by a character set's code page: it
// then goes the way of byte text, as the canvas base sends it.
bool TRasterCanvas::heldAsBytes(std::u16string_view text) const {
  if (fFont.Charset() == SYMBOL_CHARSET) return true;
  TFont probe = fFont;
  const std::string bytes = EncodeFontText(text, probe);
  return bytes.size() == text.size() && DecodeFontText(bytes, probe) == text;
}

void TRasterCanvas::TextOut(int x, int y, std::string_view text) {
  std::optional<TColor> bg;
  if (fBrush.Style() != bsClear) bg = fBrush.Color();
  drawText(x, y, text, nullptr, bg, nullptr, true);
}

void TRasterCanvas::TextOutW(int x, int y, std::u16string_view text) {
  if (heldAsBytes(text)) return TCanvas::TextOutW(x, y, text);
  if (!ready() || singular()) return;
  std::optional<TColor> bg;
  if (fBrush.Style() != bsClear) bg = fBrush.Color();
  drawShaped(x, y, text, nullptr, bg, nullptr, true);
}

void TRasterCanvas::TextRect(const TRect& r, int x, int y, std::string_view text) {
  if (fBrush.Style() != bsClear) {
    TBrush saved = fBrush;
    fBrush.SetStyle(bsSolid);
    fBrush.SetBitmap(nullptr);
    FillRect(r);
    fBrush = saved;
  }
  drawText(x, y, text, nullptr, std::nullopt, &r, true);
}

void TRasterCanvas::ExtTextOut(int x, int y, unsigned options, const TRect* rect, std::string_view text,
                               const int* dx) {
  fillOpaqueRect(options, rect);
  std::optional<TColor> bg;
  if (fBkMode == OPAQUE) bg = fBkColor;
  drawText(x, y, text, dx, bg, (rect && (options & ETO_CLIPPED)) ? rect : nullptr, true);
}

void TRasterCanvas::ExtTextOutW(int x, int y, unsigned options, const TRect* rect, std::u16string_view text,
                                const int* dx) {
  if (heldAsBytes(text)) return TCanvas::ExtTextOutW(x, y, options, rect, text, dx);
  fillOpaqueRect(options, rect);
  if (!ready() || singular()) return;
  std::optional<TColor> bg;
  if (fBkMode == OPAQUE) bg = fBkColor;
  drawShaped(x, y, text, dx, bg, (rect && (options & ETO_CLIPPED)) ? rect : nullptr, true);
}

void TRasterCanvas::TabbedTextOut(int x, int y, std::string_view text, const std::vector<int>& tabStops,
                                  int tabOrigin) {
  const TTextMetric tm = GetTextMetrics(fFont);
  const int defaultStep = std::max(1, 8 * tm.AveCharWidth);
  auto nextStop = [&](int pos) {
    if (tabStops.size() > 1) {
      for (int s : tabStops)
        if (tabOrigin + std::abs(s) > pos) return tabOrigin + std::abs(s);
    }
    // One stop: tabs every that many pixels; none (or past the last): every 8 average widths.
    int step = tabStops.size() == 1 && tabStops[0] != 0 ? std::abs(tabStops[0]) : defaultStep;
    int rel = pos - tabOrigin;
    return tabOrigin + (rel / step + 1) * step;
  };
  std::optional<TColor> bg;
  if (fBkMode == OPAQUE) bg = fBkColor;
  int pos = x;
  size_t start = 0;
  while (start <= text.size()) {
    size_t tab = text.find('\t', start);
    std::string_view seg = text.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
    if (!seg.empty()) {
      drawText(pos, y, seg, nullptr, bg, nullptr, false);
      pos += layout(seg, nullptr).width;
    }
    if (tab == std::string_view::npos) break;
    pos = nextStop(pos);
    start = tab + 1;
  }
}

// ---- Bitmaps ---------------------------------------------------------------------------

void TRasterCanvas::blit(const TRect& dst, const TBitmap& srcIn, const TRect& srcRect, uint32_t rop,
                         std::optional<uint32_t> key) {
  if (!ready() || singular() || srcIn.Empty() || srcRect.Width() == 0 || srcRect.Height() == 0) return;
  // Copying a bitmap onto itself reads a snapshot, so overlapping areas come out right.
  std::optional<TBitmap> snapshot;
  if (&srcIn == &fBitmap) {
    cairo_surface_flush(fSurface);
    snapshot.emplace(srcIn);
  }
  const TBitmap& src = snapshot ? *snapshot : srcIn;
  if (fXForm.eM12 != 0 || fXForm.eM21 != 0) {
    // Rotated or sheared: cairo samples the source (copy only).
    cairo_t* cr = fCr;
    cairo_surface_t* s =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(src.Bits())),
                                            CAIRO_FORMAT_RGB24, src.Width(), src.Height(), src.Width() * 4);
    cairo_save(cr);
    setMatrix(cr, false);
    cairo_rectangle(cr, dst.Left, dst.Top, dst.Width(), dst.Height());
    cairo_translate(cr, dst.Left, dst.Top);
    cairo_scale(cr, double(dst.Width()) / srcRect.Width(), double(dst.Height()) / srcRect.Height());
    cairo_set_source_surface(cr, s, -srcRect.Left, -srcRect.Top);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_surface_destroy(s);
    return;
  }
  // Device rectangle; a negative extent mirrors.
  const double dl = fXForm.eM11 * dst.Left + fXForm.eDx, dr = fXForm.eM11 * dst.Right + fXForm.eDx;
  const double dt = fXForm.eM22 * dst.Top + fXForm.eDy, db = fXForm.eM22 * dst.Bottom + fXForm.eDy;
  const int x0 = static_cast<int>(std::nearbyint(std::min(dl, dr))),
            x1 = static_cast<int>(std::nearbyint(std::max(dl, dr)));
  const int y0 = static_cast<int>(std::nearbyint(std::min(dt, db))),
            y1 = static_cast<int>(std::nearbyint(std::max(dt, db)));
  const bool mirrorX = (dr < dl) != (srcRect.Width() < 0), mirrorY = (db < dt) != (srcRect.Height() < 0);
  const int sl = std::min(srcRect.Left, srcRect.Right), st = std::min(srcRect.Top, srcRect.Bottom);
  const int sw = std::abs(srcRect.Width()), sh = std::abs(srcRect.Height());
  const int dw = x1 - x0, dh = y1 - y0;
  if (dw <= 0 || dh <= 0) return;
  int cl = std::max(0, x0), ct = std::max(0, y0), cr = std::min(fBitmap.Width(), x1),
      cb = std::min(fBitmap.Height(), y1);
  if (fClip) {
    cl = std::max(cl, fClip->Left);
    ct = std::max(ct, fClip->Top);
    cr = std::min(cr, fClip->Right);
    cb = std::min(cb, fClip->Bottom);
  }
  if (cl >= cr || ct >= cb) return;
  cairo_surface_flush(fSurface);
  const uint8_t op = static_cast<uint8_t>((rop >> 16) & 0xFF);
  const uint32_t brush = ColorToRGB(fBrush.Color());
  const uint32_t pat = ((brush & 0xFF) << 16) | (brush & 0xFF00) | ((brush >> 16) & 0xFF);
  // A copy of a picture with an alpha channel is blended with what is already there.
  const bool blend = op == 0xCC && !key && HasAlphaChannel(src);
  std::vector<int> sxs(static_cast<size_t>(cr - cl));
  for (int x = cl; x < cr; ++x) {
    int u = static_cast<int>((static_cast<int64_t>(x - x0) * 2 + 1) * sw / (2 * static_cast<int64_t>(dw)));
    sxs[static_cast<size_t>(x - cl)] = sl + (mirrorX ? sw - 1 - u : u);
  }
  for (int y = ct; y < cb; ++y) {
    int v = static_cast<int>((static_cast<int64_t>(y - y0) * 2 + 1) * sh / (2 * static_cast<int64_t>(dh)));
    int sy = st + (mirrorY ? sh - 1 - v : v);
    if (sy < 0 || sy >= src.Height()) continue;
    const uint32_t* srow = src.ScanLine(sy);
    uint32_t* drow = fBitmap.ScanLine(y);
    if (op == 0xCC && !key && !blend) {
      // A plain copy, the usual case: the source pixel, opaque; unscaled, a row at a time.
      if (sw == dw && !mirrorX && sl + (cl - x0) >= 0 && sl + (cr - x0) <= src.Width()) {
        const uint32_t* from = srow + sl + (cl - x0);
        for (int x = cl; x < cr; ++x) drow[x] = 0xFF000000u | (from[x - cl] & 0xFFFFFF);
        continue;
      }
      for (int x = cl; x < cr; ++x) {
        const int sx = sxs[static_cast<size_t>(x - cl)];
        if (sx >= 0 && sx < src.Width()) drow[x] = 0xFF000000u | (srow[sx] & 0xFFFFFF);
      }
      continue;
    }
    for (int x = cl; x < cr; ++x) {
      int sx = sxs[static_cast<size_t>(x - cl)];
      if (sx < 0 || sx >= src.Width()) continue;
      uint32_t s = srow[sx] & 0xFFFFFF;
      if (key && s == *key) continue;
      if (blend) {
        const uint32_t a = srow[sx] >> 24;
        if (a == 0) continue;
        if (a != 0xFF) {
          const uint32_t d = drow[x];
          auto mix = [a](uint32_t sc, uint32_t dc) { return (sc * a + dc * (255 - a) + 127) / 255; };
          s = mix(s >> 16 & 0xFF, d >> 16 & 0xFF) << 16 | mix(s >> 8 & 0xFF, d >> 8 & 0xFF) << 8 |
              mix(s & 0xFF, d & 0xFF);
        }
      }
      drow[x] = 0xFF000000u | rop3(op, pat, s, drow[x] & 0xFFFFFF);
    }
  }
  cairo_surface_mark_dirty(fSurface);
}

void TRasterCanvas::StretchBlt(const TRect& dst, const TBitmap& src, const TRect& srcRect, uint32_t rop) {
  blit(dst, src, srcRect, rop, std::nullopt);
}

void TRasterCanvas::TransparentStretchBlt(const TRect& dst, const TBitmap& src, const TRect& srcRect,
                                          TColor transparent) {
  blit(dst, src, srcRect, cmSrcCopy, pixelWord(transparent) & 0xFFFFFF);
}

// ---- State -----------------------------------------------------------------------------

void TRasterCanvas::SetClipRect(const TRect* r) {
  if (r)
    fClip = deviceBox(*r);
  else
    fClip.reset();
  applyClip();
}

void TRasterCanvas::IntersectClipRect(const TRect& r) {
  TRect d = deviceBox(r);
  if (fClip)
    d = Rect(std::max(d.Left, fClip->Left), std::max(d.Top, fClip->Top), std::min(d.Right, fClip->Right),
             std::min(d.Bottom, fClip->Bottom));
  fClip = d;
  applyClip();
}

void TRasterCanvas::SetWorldTransform(const TXForm& xf) { TCanvas::SetWorldTransform(xf); }

int TRasterCanvas::SaveDC() {
  fSavedClips.push_back(fClip);
  return TCanvas::SaveDC();
}

void TRasterCanvas::RestoreDC(int saved) {
  int level = saved < 0 ? static_cast<int>(fSavedClips.size()) + saved + 1 : saved;
  if (level < 1 || level > static_cast<int>(fSavedClips.size())) return;
  fClip = fSavedClips[static_cast<size_t>(level - 1)];
  fSavedClips.resize(static_cast<size_t>(level - 1));
  TCanvas::RestoreDC(saved);
  applyClip();
}

}  // namespace

std::vector<std::vector<TPoint>> TRasterCanvas::TextFigures(int x, int y, std::u16string_view text, const int* dx) {
  std::vector<std::vector<TPoint>> figures;
  if (!ready() || singular()) return figures;
  ShapedLayout layout = layoutShaped(text, dx);
  // Traced on a surface without bounds: an image surface leaves the glyphs that fall outside
  // its pixels out of the path.
  cairo_surface_t* unbounded = cairo_recording_surface_create(CAIRO_CONTENT_ALPHA, nullptr);
  cairo_t* own = cairo_create(unbounded);
  std::swap(fCr, own);
  placeText(x, y, layout.width, std::nullopt, nullptr, false, [&](cairo_t* cr, double ox, double baseline) {
    cairo_new_path(cr);
    layout.forEachRun(cr, ox, baseline, cairo_glyph_path);
    cairo_path_t* path = cairo_copy_path_flat(cr);
    for (int i = 0; path && i < path->num_data; i += path->data[i].header.length) {
      const cairo_path_data_t& d = path->data[i];
      if (d.header.type == CAIRO_PATH_MOVE_TO) figures.emplace_back();
      if ((d.header.type == CAIRO_PATH_MOVE_TO || d.header.type == CAIRO_PATH_LINE_TO) && !figures.empty()) {
        double px = path->data[i + 1].point.x, py = path->data[i + 1].point.y;
        cairo_user_to_device(cr, &px, &py);
        const TPoint p{static_cast<int>(std::lround(px)), static_cast<int>(std::lround(py))};
        if (figures.back().empty() || figures.back().back() != p) figures.back().push_back(p);
      }
    }
    cairo_path_destroy(path);
    cairo_new_path(cr);
  });
  std::swap(fCr, own);
  cairo_destroy(own);
  cairo_surface_destroy(unbounded);
  std::erase_if(figures, [](const std::vector<TPoint>& f) { return f.size() < 3; });
  return figures;
}

std::vector<std::vector<TPoint>> TextOutlineFigures(const TFont& font, unsigned textAlign, int x, int y,
                                                    std::u16string_view text, const int* dx) {
  TBitmap pad;
  pad.SetSize(1, 1);
  TRasterCanvas canvas(pad);
  canvas.Font().Assign(font);
  canvas.SetTextAlign(textAlign);
  return canvas.TextFigures(x, y, text, dx);
}

std::unique_ptr<TCanvas> CreateRasterCanvas(TBitmap& bitmap) { return std::make_unique<TRasterCanvas>(bitmap); }

}  // namespace vcl
