/*
 * Replays an enhanced metafile's records onto a TCanvas, scaled into a destination rectangle.
 * PlayEmf builds a Player that holds the emulated device context (mapping mode, window and
 * viewport, world matrix, selected pen, brush and font), the object table and an open path. It
 * then passes each record to a handler chosen by record type, until an end-of-file record.
 * Handlers map logical coordinates through pageMatrix, which joins the world transform, the page
 * mapping and the frame-to-destination scale, then set the canvas's pen, brush or font and draw.
 * EMF+ records inside GDI comments play through separate state (plusWorld, page unit,
 * plusObjects), and only when DrawsInEmfPlusOnly says the EMF records do not draw the picture.
 */
#include "platform/EmfPlayer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <unordered_map>

#include "platform/CodePage.h"
#include "platform/EmfDib.h"
#include "platform/EmfWriter.h"
#include "platform/Fonts.h"
#include "platform/Metafile.h"
#include "platform/TextShaper.h"

namespace vcl {

using namespace emf;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kMaxHandles = 65536;  // more objects than this is a damaged file
// Cap on the points a recorded path holds across all its figures (4,194,304), so a file cannot
// grow the path without limit.
constexpr size_t kMaxPathPoints = 1 << 22;
// The text-output option saying the record has no rectangle; placeText then ignores rcl.
constexpr uint32_t ETO_NO_RECT = 0x100;
// Device coordinates are kept within this range so that widths and heights of anything the
// canvas receives fit in an int.
constexpr double kMaxDevice = 1 << 29;

// Rounds a device coordinate to an int. NaN, the only value not equal to itself, gives 0. Anything
// beyond ±2^29 is clamped, so 1e12 becomes 536870912, and the difference of any two results still
// fits an int32.
int32_t dev(double v) {
  if (!(v == v)) return 0;
  return static_cast<int32_t>(std::nearbyint(std::clamp(v, -kMaxDevice, kMaxDevice)));
}

struct PointF {
  double x = 0, y = 0;
};

struct Matrix {  // row-vector convention of the format: [x y 1] * M
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
  PointF apply(double x, double y) const { return {x * m11 + y * m21 + dx, x * m12 + y * m22 + dy}; }
  // a then b
  static Matrix multiply(const Matrix& a, const Matrix& b) {
    // The product a * b under the row-vector convention: applying the result to a point equals
    // b.apply(a.apply(point)).
    return {a.m11 * b.m11 + a.m12 * b.m21, a.m11 * b.m12 + a.m12 * b.m22,      a.m21 * b.m11 + a.m22 * b.m21,
            a.m21 * b.m12 + a.m22 * b.m22, a.dx * b.m11 + a.dy * b.m21 + b.dx, a.dx * b.m12 + a.dy * b.m22 + b.dy};
  }
  // The determinant. A negative sign means the mapping mirrors; its magnitude is the area scale
  // that linearScale takes the root of.
  double det() const { return m11 * m22 - m12 * m21; }
};

bool finite(double v) { return std::isfinite(v); }

// Logical objects as the file defines them; sizes stay logical and are mapped at use.
struct PenObj {
  TPenStyle style = psSolid;
  double width = 0;  // logical units; 0 = one device pixel
  // A cosmetic pen keeps its width in device pixels whatever the mapping; applyPen uses its width
  // unscaled.
  bool cosmetic = true;
  TColor color = clBlack;
};
struct BrushObj {
  TBrushStyle style = bsSolid;
  TColor color = clWhite;
  // The decoded DIB pattern. It is shared between the object table and every DC that selects the
  // brush, so selecting and saving copy only the pointer.
  std::shared_ptr<const TBitmap> pattern;
};
struct FontObj {
  TFont font;
  int height = -12;  // logical lfHeight
  // In tenths of a degree. applyFont adds the mapping's own rotation to it.
  int escapement = 0;
};

// What an object-table slot holds. Other marks objects, such as palettes, that take a handle but
// change nothing when selected.
enum class Kind : uint8_t { None, Pen, Brush, Font, Other };
// One slot of the object table; only the member that matches kind is meaningful.
struct Obj {
  Kind kind = Kind::None;
  PenObj pen;
  BrushObj brush;
  FontObj font;
};

// The device-context state that SaveDC and RestoreDC stack. Copying the struct saves everything
// the handlers read, including the selected objects by value.
struct DcState {
  int mapMode = MM_TEXT;
  // Window and viewport start at origin 0 and extent 1, so the isotropic and anisotropic scale is
  // 1 until a record sets them.
  double winOrgX = 0, winOrgY = 0, winExtX = 1, winExtY = 1;
  double vpOrgX = 0, vpOrgY = 0, vpExtX = 1, vpExtY = 1;
  Matrix world;
  PenObj pen;
  BrushObj brush;
  FontObj font;
  unsigned textAlign = 0;
  int bkMode = OPAQUE;
  TColor bkColor = clWhite;
  TColor textColor = clBlack;
  int polyFillMode = ALTERNATE;
  PointF curPos;  // logical
};

// One subpath of the open path, already in destination coordinates, because points are mapped when
// added. Later changes to the mapping therefore do not move it.
struct Figure {
  std::vector<PointF> pts;  // device
  bool closed = false;
};

class Player;
using Handler = void (*)(Player&, const EmfRecord&);

// The playback state shared by all handlers. The canvas and header are references, so they must
// outlive the Player.
class Player {
public:
  Player(const EmfReader& emf, TCanvas& canvas, const TRect& dest);

  // ---- state used by the handlers ----
  TCanvas& canvas;
  const EmfHeader& header;
  DcState dc;
  // DC copies pushed by SaveDC, kept at the same depth as the canvas's own saved states so that
  // restore can pop both by one count.
  std::vector<DcState> saved;
  // Object table keyed by the file's handle index. Creating an object on a used handle resets the
  // slot; deleting erases it.
  std::unordered_map<uint32_t, Obj> objects;
  // While inPath is set, drawing records add figures to path instead of drawing.
  bool inPath = false;
  std::vector<Figure> path;
  // Set by the end-of-file record to stop PlayEmf's loop.
  bool done = false;
  // EMF+ (records inside GDI comments): played only when the file's drawing is in EMF+
  // alone; a dual file's EMF records draw the same picture.
  bool plusOnly = false;
  // A decoded EMF+ object; which fields are filled depends on type. Brushes and pens fill colour
  // and visible, pens also width and penUnit, paths points and types, and fonts emSize, sizeUnit,
  // style and family.
  struct PlusObject {
    int type = 0;  // 1 brush, 2 pen, 3 path, 6 font
    TColor color = clBlack;
    // False when the ARGB colour's alpha is 0; such a brush or pen draws nothing.
    bool visible = true;
    double width = 1;
    int penUnit = 0;
    std::vector<PointF> points;
    std::vector<uint8_t> types;
    double emSize = 12;
    // 3 is the point unit in plusUnitFactor.
    int sizeUnit = 3;
    int style = 0;
    std::string family;
  };
  std::unordered_map<uint32_t, PlusObject> plusObjects;
  Matrix plusWorld;
  // Page unit and scale as the last page-transform record set them. Unit 2 takes the factor 1 in
  // plusUnitFactor, so coordinates start out as pixels.
  int plusPageUnit = 2;
  double plusPageScale = 1, plusDpiX = 96, plusDpiY = 96;
  // World matrices pushed by EMF+ save and container records, at most 4096.
  std::vector<Matrix> plusSaved;
  TFont widthFont;          // the font naturalWidths belong to
  std::vector<int> widths;  // its advances of the 256 ANSI characters
  // Widths of characters 0..255 in f, fetched once and reused until a different font is asked for.
  // The vector is resized to 256 so any byte value can index it.
  const std::vector<int>& naturalWidths(const TFont& f) {
    if (widths.empty() || !(widthFont == f)) {
      widthFont = f;
      widths = GetCharWidths(f, 0, 255);
      widths.resize(256, 0);
    }
    return widths;
  }
  // reference-device pixels -> destination pixels
  double devOffX = 0, devOffY = 0, devScaleX = 1, devScaleY = 1, destX = 0, destY = 0;

  // ---- mapping ----
  Matrix pageMatrix() const;  // logical -> destination
  PointF map(double x, double y) const { return pageMatrix().apply(x, y); }
  TPoint mapI(double x, double y) const {
    PointF p = map(x, y);
    return TPoint{dev(p.x), dev(p.y)};
  }
  // Device (reference) coordinates of regions -> destination.
  TPoint devI(double x, double y) const {
    // Regions are recorded in device units, so they skip the world and page mapping and only go
    // through the frame-to-destination scale.
    return TPoint{dev(destX + (x - devOffX) * devScaleX), dev(destY + (y - devOffY) * devScaleY)};
  }
  // The length scale of the mapping, the square root of its area scale: a mapping that scales x by
  // 2 and y by 8 gives 4.
  double linearScale() const { return std::sqrt(std::abs(pageMatrix().det())); }
  TRect mapRect(const TRect& r) const;
  // True when the mapping has an off-diagonal term (rotation or shear). The canvas draws only
  // axis-aligned rectangles and ellipses, so such shapes are drawn as polygons instead.
  bool rotated() const {
    Matrix m = pageMatrix();
    return std::abs(m.m12) > 1e-9 || std::abs(m.m21) > 1e-9;
  }

  // ---- canvas setup ----
  void applyPen();
  void applyBrush();
  void applyFont();
  // Outlines only: the brush is cleared so that canvas calls that fill, such as Polygon, leave the
  // interior untouched.
  void withPenOnly() {
    applyPen();
    canvas.Brush().SetStyle(bsClear);
    canvas.Brush().SetBitmap(nullptr);
  }
  void withPenAndBrush() {
    applyPen();
    applyBrush();
    canvas.SetPolyFillMode(dc.polyFillMode);
  }

  // ---- drawing helpers shared by handlers ----
  void drawPoly(const std::vector<TPoint>& pts, bool filled);
  void pathAdd(const std::vector<PointF>& devPts, bool closed);
  void pathLineTo(const PointF& devPt);
  void fillPath(bool stroke, bool fill);
  void drawBitmap(const TBitmap& bmp, TRect src, const TRect& dstLogical, uint32_t rop);
  // Draws bmp with the pixels where keep is false left out (the destination shows there).
  void drawKeyed(TBitmap bmp, const std::vector<bool>& keep, TRect src, const TRect& dstLogical);
  void drawMasked(const TBitmap& bmp, TRect src, const TBitmap& mask, TPoint maskAt, const TRect& dstLogical);
  void drawBlended(const TBitmap& bmp, TRect src, const TRect& dstLogical, uint8_t constantAlpha,
                   const std::vector<uint8_t>& alpha);
  void selectStock(uint32_t index);
  void restore(int relative);
};

// A rectangle from two corners in any order, so mirrored mappings still give Left <= Right and Top
// <= Bottom.
TRect normalized(TPoint a, TPoint b) {
  return TRect{std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)};
}

// The full logical-to-destination matrix. The fixed metric modes scale by the header's pixels per
// millimetre and negate y, so logical y runs up the page.
Matrix Player::pageMatrix() const {
  double sx = 1, sy = 1;
  double pxmm = header.PixelsPerMMX(), pymm = header.PixelsPerMMY();
  switch (dc.mapMode) {
    case MM_LOMETRIC:
      // Units of 0.1 mm: at 4 pixels per mm, one unit is 0.4 pixels.
      sx = pxmm / 10;
      sy = -pymm / 10;
      break;
    case MM_HIMETRIC:
      sx = pxmm / 100;
      sy = -pymm / 100;
      break;
    case MM_LOENGLISH:
      // 0.01 inch is 0.254 mm, and 0.001 inch is 0.0254 mm.
      sx = pxmm * 0.254;
      sy = -pymm * 0.254;
      break;
    case MM_HIENGLISH:
      sx = pxmm * 0.0254;
      sy = -pymm * 0.0254;
      break;
    case MM_TWIPS:
      // 1440 units to the inch.
      sx = pxmm * 25.4 / 1440;
      sy = -pymm * 25.4 / 1440;
      break;
    case MM_ANISOTROPIC:
    case MM_ISOTROPIC:
      // A zero window extent gives scale 1 rather than a division by zero.
      sx = dc.winExtX != 0 ? dc.vpExtX / dc.winExtX : 1;
      sy = dc.winExtY != 0 ? dc.vpExtY / dc.winExtY : 1;
      // Isotropic mode keeps the aspect ratio: both axes take the smaller magnitude, each with its
      // own sign, so sx 2 and sy -0.5 become 0.5 and -0.5.
      if (dc.mapMode == MM_ISOTROPIC) {
        double s = std::min(std::abs(sx), std::abs(sy));
        sx = std::copysign(s, sx);
        sy = std::copysign(s, sy);
      }
      break;
    default: break;
  }
  // page: (x - winOrg) * s + vpOrg; then reference device -> destination
  Matrix page{sx, 0, 0, sy, -dc.winOrgX * sx + dc.vpOrgX, -dc.winOrgY * sy + dc.vpOrgY};
  // Reference device to destination, destX + (x - devOffX) * devScaleX, written as a matrix.
  Matrix dest{devScaleX, 0, 0, devScaleY, destX - devOffX * devScaleX, destY - devOffY * devScaleY};
  // World first, then page, then destination, by multiply's a-then-b order.
  return Matrix::multiply(Matrix::multiply(dc.world, page), dest);
}

// Maps only two opposite corners, so under rotation the result is the box of those two mapped
// corners.
TRect Player::mapRect(const TRect& r) const { return normalized(mapI(r.Left, r.Top), mapI(r.Right, r.Bottom)); }

// Sets the canvas pen from dc.pen. A geometric pen's logical width is scaled by linearScale; a
// cosmetic pen's is not. Example: width 20 at scale 0.1 gives 2 pixels, while at scale 0.04 it
// gives 0.8, which is under 1 and so draws the thinnest line.
void Player::applyPen() {
  TPen& p = canvas.Pen();
  p.SetStyle(dc.pen.style);
  p.SetColor(dc.pen.color);
  p.SetMode(pmCopy);
  const double scaled = dc.pen.width * linearScale();
  double w = dc.pen.cosmetic ? dc.pen.width : scaled;
  // Width 0 on the canvas: the thinnest line the device draws. That is what a pen of width 0
  // (or a cosmetic extended pen) asks for, and what a pen the mapping makes thinner than a
  // pixel comes to; a canvas with pixels draws it one pixel wide.
  const bool thinnest = dc.pen.style != psClear && (dc.pen.width == 0 || (finite(scaled) && scaled < 1));
  // Other widths are rounded to whole pixels and clamped to 1..1e6; a non-finite width counts as
  // 1.
  p.SetWidth(thinnest ? 0 : std::max(1, static_cast<int>(std::clamp(std::nearbyint(finite(w) ? w : 1), 1.0, 1e6))));
}

// The pattern is set together with style and colour, so a pattern from an earlier brush does not
// linger on the canvas.
void Player::applyBrush() {
  TBrush& b = canvas.Brush();
  b.SetStyle(dc.brush.style);
  b.SetColor(dc.brush.color);
  b.SetBitmap(dc.brush.pattern);
}

// Builds the canvas font from dc.font under the current mapping. The height is scaled by the
// length of the mapped y axis, and the orientation adds the mapping's rotation to the record's
// escapement.
void Player::applyFont() {
  TFont f = dc.font.font;
  // The height scales with the vertical axis of the mapping; a flip turns no letter over.
  Matrix m = pageMatrix();
  double h = dc.font.height * std::hypot(m.m21, m.m22);
  // A nonzero height that maps below one pixel keeps one pixel with its sign, so a tiny font does
  // not round to height 0.
  if (dc.font.height != 0 && std::abs(h) < 1) h = dc.font.height < 0 ? -1 : 1;
  // A non-finite height falls back to -12, the FontObj default.
  f.SetHeight(CharacterHeightOf(f, finite(h) ? h : -12));
  // A world transform that rotates turns the text with it; a mapping that only mirrors an
  // axis keeps the text upright and reading left to right.
  double angle = 0;
  if (rotated()) {
    // The baseline follows the mapped x axis, reversed when the mapping mirrors it.
    bool mirrored = m.det() < 0 && m.m11 < 0;
    // The angle of the mapped x axis in tenths of a degree. With y running down the page, -m12
    // counts counter-clockwise, so x mapped straight down (m11 0, m12 1) gives -900, which becomes
    // 2700 below.
    angle = (mirrored ? std::atan2(m.m12, -m.m11) : std::atan2(-m.m12, m.m11)) * 1800 / kPi;
  }
  // The escapement turns away from the logical y axis: where the mapping runs that axis up
  // the page, the same angle turns the other way on the page (a y-up chart's 270 degrees
  // reads upwards).
  int escapement = !rotated() && m.m22 < 0 ? -dc.font.escapement : dc.font.escapement;
  // Escapement and rotation add up, and the sum is brought into 0..3599: 2700 + 1800 gives 900,
  // and -900 gives 2700.
  int esc = escapement % 3600 + static_cast<int>(std::nearbyint(finite(angle) ? angle : 0));
  if (esc < 0) esc += 3600;
  esc %= 3600;
  f.SetOrientation(esc);
  f.SetColor(dc.textColor);
  canvas.Font() = f;
}

// Fewer than two points draw nothing. A filled polygon uses the current pen, brush and fill mode.
void Player::drawPoly(const std::vector<TPoint>& pts, bool filled) {
  if (pts.size() < 2) return;
  if (filled) {
    withPenAndBrush();
    canvas.Polygon(pts.data(), static_cast<int>(pts.size()));
  } else {
    withPenOnly();
    canvas.Polyline(pts.data(), static_cast<int>(pts.size()));
  }
}

// Adds one figure of device points. A figure that would take the whole path past kMaxPathPoints is
// dropped entirely.
void Player::pathAdd(const std::vector<PointF>& devPts, bool closed) {
  if (devPts.empty()) return;
  size_t total = 0;
  for (const Figure& f : path) total += f.pts.size();
  if (total + devPts.size() > kMaxPathPoints) return;
  path.push_back(Figure{devPts, closed});
}

// Extends the open figure. When there is no figure, or the last one is closed, it first starts a
// new figure at the current position.
void Player::pathLineTo(const PointF& p) {
  if (path.empty() || path.back().closed) {
    PointF start = map(dc.curPos.x, dc.curPos.y);
    path.push_back(Figure{{start}, false});
  }
  if (path.back().pts.size() < kMaxPathPoints) path.back().pts.push_back(p);
}

// Rounds a device point, with dev's clamping.
TPoint toI(const PointF& p) { return TPoint{dev(p.x), dev(p.y)}; }

// Fills all figures as one polygon, so that even-odd holes (letters, rings) stay holes:
// each further figure is entered from the first figure's start and left back to it, and
// those connecting edges, run once each way, cancel out.
void Player::fillPath(bool stroke, bool fill) {
  // Figures with fewer than two points are dropped. The path is consumed either way, so a second
  // fill or stroke needs a new path.
  std::vector<Figure> figs;
  for (Figure& f : path)
    if (f.pts.size() >= 2) figs.push_back(std::move(f));
  path.clear();
  if (figs.empty()) return;
  if (fill) {
    std::vector<TPoint> all;
    // Example with figures A (a0 a1 a2) and B (b0 b1): the list is a0 a1 a2 a0, b0 b1 b0 a0. The
    // jump from a0 to b0 and the return from b0 to a0 run over the same segment once each way.
    TPoint start = toI(figs[0].pts[0]);
    for (size_t k = 0; k < figs.size(); ++k) {
      for (const PointF& p : figs[k].pts) all.push_back(toI(p));
      all.push_back(toI(figs[k].pts[0]));
      if (k > 0) all.push_back(start);
    }
    applyBrush();
    // The fill has no outline; when a stroke is asked for, it follows below, figure by figure.
    canvas.Pen().SetStyle(psClear);
    canvas.SetPolyFillMode(dc.polyFillMode);
    canvas.Polygon(all.data(), static_cast<int>(all.size()));
  }
  if (!stroke) return;
  for (const Figure& f : figs) {
    std::vector<TPoint> pts;
    for (const PointF& p : f.pts) pts.push_back(toI(p));
    // A filled figure is stroked closed even without a close record, so the outline matches the
    // filled shape.
    if (f.closed || fill) pts.push_back(pts.front());
    drawPoly(pts, false);
  }
}

// Clamps the source rectangle into the bitmap, so src (-5, 0, 50, 10) on a 40 x 8 bitmap becomes
// (0, 0, 40, 8). It draws nothing when that rectangle or the mapped destination is empty.
void Player::drawBitmap(const TBitmap& bmp, TRect src, const TRect& dstLogical, uint32_t rop) {
  src.Left = std::clamp(src.Left, 0, bmp.Width());
  src.Top = std::clamp(src.Top, 0, bmp.Height());
  src.Right = std::clamp(src.Right, src.Left, bmp.Width());
  src.Bottom = std::clamp(src.Bottom, src.Top, bmp.Height());
  if (src.IsEmpty()) return;
  TRect d = mapRect(dstLogical);
  if (d.Width() == 0 || d.Height() == 0) return;
  canvas.StretchBlt(d, bmp, src, rop);
}

// The canvas has no alpha: pixels left out take a colour the bitmap does not use, and the
// bitmap is drawn with that colour transparent.
void Player::drawKeyed(TBitmap bmp, const std::vector<bool>& keep, TRect src, const TRect& dstLogical) {
  // Marks which colours occur, at 4 bits per channel (4096 cells). A pixel's cell is made of the
  // top nibbles of its red, green and blue.
  std::vector<bool> used(4096, false);
  for (int y = 0; y < bmp.Height(); ++y)
    for (int x = 0; x < bmp.Width(); ++x) {
      uint32_t c = bmp.ScanLine(y)[x];
      used[((c >> 12) & 0xF00) | ((c >> 8) & 0xF0) | ((c >> 4) & 0xF)] = true;
    }
  uint32_t key = 0xFF00FF;
  // Probes the cells in a scattered order and takes the first unused one. The key keeps that
  // cell's nibbles, so no pixel can equal it; 0xFF00FF stays only when all 4096 cells occur.
  for (uint32_t i = 0; i < used.size(); ++i)
    if (!used[(i * 2654435761u) % 4096]) {
      uint32_t k = (i * 2654435761u) % 4096;
      key = ((k & 0xF00) << 12) | ((k & 0xF0) << 8) | ((k & 0xF) << 4) | 0x070707;
      break;
    }
  size_t w = size_t(bmp.Width());
  for (int y = 0; y < bmp.Height(); ++y)
    for (int x = 0; x < bmp.Width(); ++x)
      if (!keep[size_t(y) * w + size_t(x)]) bmp.ScanLine(y)[x] = 0xFF000000u | key;
  src.Left = std::clamp(src.Left, 0, bmp.Width());
  src.Top = std::clamp(src.Top, 0, bmp.Height());
  src.Right = std::clamp(src.Right, src.Left, bmp.Width());
  src.Bottom = std::clamp(src.Bottom, src.Top, bmp.Height());
  TRect d = mapRect(dstLogical);
  if (src.IsEmpty() || d.Width() == 0 || d.Height() == 0) return;
  canvas.TransparentStretchBlt(d, bmp, src, static_cast<TColor>(key));
}

// MASKBLT: where the mask is white the source is drawn, where it is black the destination
// stays (the usual foreground/background raster operations of masked pictures).
void Player::drawMasked(const TBitmap& bmp, TRect src, const TBitmap& mask, TPoint maskAt, const TRect& dstLogical) {
  size_t w = size_t(bmp.Width());
  std::vector<bool> keep(w * size_t(bmp.Height()), true);
  for (int y = 0; y < bmp.Height(); ++y)
    for (int x = 0; x < bmp.Width(); ++x) {
      // A bitmap pixel x lies x - src.Left into the drawn area, which begins at maskAt in the
      // mask. With src.Left 10 and maskAt.X 0, pixel 12 reads mask column 2. Pixels outside the
      // mask are kept.
      int64_t mx = int64_t(x) - src.Left + maskAt.X, my = int64_t(y) - src.Top + maskAt.Y;
      if (mx < 0 || my < 0 || mx >= mask.Width() || my >= mask.Height()) continue;
      // Any non-black mask pixel keeps the source pixel.
      keep[size_t(y) * w + size_t(x)] = (mask.ScanLine(int(my))[mx] & 0xFFFFFF) != 0;
    }
  drawKeyed(bmp, keep, src, dstLogical);
}

// ALPHABLEND: the page under the picture is taken as white; fully transparent pixels let
// the destination show.
void Player::drawBlended(const TBitmap& bmp, TRect src, const TRect& dstLogical, uint8_t constantAlpha,
                         const std::vector<uint8_t>& alpha) {
  TBitmap out(bmp);
  size_t w = size_t(bmp.Width());
  // Per-pixel alpha counts only when there is one byte per pixel. Otherwise every pixel counts as
  // opaque and only constantAlpha applies.
  bool perPixel = alpha.size() == w * size_t(bmp.Height());
  std::vector<bool> keep(w * size_t(bmp.Height()), true);
  for (int y = 0; y < bmp.Height(); ++y)
    for (int x = 0; x < bmp.Width(); ++x) {
      uint32_t c = out.ScanLine(y)[x];
      unsigned a = perPixel ? alpha[size_t(y) * w + size_t(x)] : 255;
      unsigned ca = constantAlpha;
      // Effective coverage: pixel alpha 128 with constant 255 gives 128. Zero coverage leaves the
      // pixel out entirely.
      unsigned eff = a * ca / 255;
      if (eff == 0) {
        keep[size_t(y) * w + size_t(x)] = false;
        continue;
      }
      uint32_t o = 0xFF000000u;
      for (int sh = 0; sh <= 16; sh += 8) {
        unsigned v = (c >> sh) & 0xFF;
        // Premultiplied when the bitmap has its own alpha: v + (1 - a) * white.
        unsigned pre = perPixel ? v * ca / 255 : v * ca / 255;
        // The channel plus white for the uncovered part, capped at 255. Example: v 100, ca 255,
        // eff 128 gives 100 + 127 = 227.
        unsigned res = std::min(255u, pre + (255 - eff));
        o |= uint32_t(res) << sh;
      }
      out.ScanLine(y)[x] = o;
    }
  drawKeyed(std::move(out), keep, src, dstLogical);
}

// Stock objects replace the selected pen, brush or font with fixed values; DC_BRUSH is white and
// DC_PEN black.
void Player::selectStock(uint32_t index) {
  switch (index) {
    case WHITE_BRUSH:
    case DC_BRUSH: dc.brush = BrushObj{bsSolid, clWhite, nullptr}; break;
    case LTGRAY_BRUSH: dc.brush = BrushObj{bsSolid, TColor(0xC0C0C0), nullptr}; break;
    case GRAY_BRUSH: dc.brush = BrushObj{bsSolid, TColor(0x808080), nullptr}; break;
    case DKGRAY_BRUSH: dc.brush = BrushObj{bsSolid, TColor(0x404040), nullptr}; break;
    case BLACK_BRUSH: dc.brush = BrushObj{bsSolid, clBlack, nullptr}; break;
    case NULL_BRUSH: dc.brush = BrushObj{bsClear, clWhite, nullptr}; break;
    case WHITE_PEN: dc.pen = PenObj{psSolid, 0, true, clWhite}; break;
    case BLACK_PEN:
    case DC_PEN: dc.pen = PenObj{psSolid, 0, true, clBlack}; break;
    case NULL_PEN: dc.pen = PenObj{psClear, 0, true, clBlack}; break;
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT:
    case ANSI_VAR_FONT:
    case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT:
    case SYSTEM_FIXED_FONT:
    case DEFAULT_GUI_FONT: {
      // A stock font is the default TFont, with its logical height taken from that font.
      FontObj f;
      f.height = f.font.Height();
      dc.font = f;
      break;
    }
    default: break;  // palettes and unknown stock numbers change nothing
  }
}

void Player::restore(int relative) {
  // Relative (negative) restores only: absolute levels are not used in metafiles.
  if (relative >= 0) return;
  size_t n = static_cast<size_t>(-static_cast<int64_t>(relative));
  // Restoring further back than the saves made is ignored, and both stacks stay as they are.
  // Example: after three saves, -2 makes dc the second saved copy and leaves one copy on the
  // stack.
  if (n > saved.size()) return;
  dc = saved[saved.size() - n];
  saved.resize(saved.size() - n);
  // The canvas restores by the same relative count, so its own state stays in step with saved.
  canvas.RestoreDC(relative);
}

// ---- record decoding helpers ---------------------------------------------------------

std::vector<PointF> toF(const std::vector<TPoint>& pts) {
  std::vector<PointF> out(pts.size());
  for (size_t i = 0; i < pts.size(); ++i) out[i] = PointF{double(pts[i].X), double(pts[i].Y)};
  return out;
}

// Points of a poly record: 16-bit (POINTS) or 32-bit (POINTL), count checked against the
// record. Returns false when the record does not hold the points it claims.
bool readPoints(const EmfRecord& r, bool small, std::vector<PointF>& out) {
  std::vector<TPoint> pts;
  if (!EmrPoly(r.bytes).Points(small, pts)) return false;
  out = toF(pts);
  return true;
}

// Logical points to rounded destination pixels.
std::vector<TPoint> mapAll(const Player& p, const std::vector<PointF>& pts) {
  std::vector<TPoint> out;
  out.reserve(pts.size());
  for (const PointF& q : pts) out.push_back(p.mapI(q.x, q.y));
  return out;
}

// Logical points to unrounded destination points, the form path figures keep.
std::vector<PointF> mapAllF(const Player& p, const std::vector<PointF>& pts) {
  std::vector<PointF> out;
  out.reserve(pts.size());
  for (const PointF& q : pts) out.push_back(p.map(q.x, q.y));
  return out;
}

// Flattens cubic Bézier segments (start point + 3n control points) into a polyline.
std::vector<PointF> flattenBezier(const PointF& start, const std::vector<PointF>& ctl) {
  std::vector<PointF> out{start};
  PointF p0 = start;
  // Each segment becomes 16 line pieces at t = 1/16 .. 1, so a start plus 6 control points gives 1
  // + 32 points. Control points left over after the last full triple are ignored.
  for (size_t i = 0; i + 2 < ctl.size(); i += 3) {
    const PointF &p1 = ctl[i], &p2 = ctl[i + 1], &p3 = ctl[i + 2];
    for (int k = 1; k <= 16; ++k) {
      double t = k / 16.0, u = 1 - t;
      out.push_back({u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x,
                     u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y});
    }
    p0 = p3;
  }
  return out;
}

// Ellipse outline in logical units, for paths and rotated boxes.
std::vector<PointF> ellipsePoints(const TRect& r) {
  std::vector<PointF> pts;
  double cx = (r.Left + double(r.Right)) / 2, cy = (r.Top + double(r.Bottom)) / 2;
  double rx = (double(r.Right) - r.Left) / 2, ry = (double(r.Bottom) - r.Top) / 2;
  // 64 points around the ellipse; whether the outline is closed is left to the caller.
  for (int i = 0; i < 64; ++i) {
    double a = 2 * kPi * i / 64;
    pts.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
  }
  return pts;
}

std::vector<PointF> rectPoints(const TRect& r) {
  return {{double(r.Left), double(r.Top)},
          {double(r.Right), double(r.Top)},
          {double(r.Right), double(r.Bottom)},
          {double(r.Left), double(r.Bottom)}};
}

// A rectangle from origin and size where the origin is computed (a bottom-up source row).
TRect xywh(double x, double y, double w, double h) {
  // The right and bottom edges come from the sums, so a negative height gives an inverted
  // rectangle, which drawBitmap's clamping turns empty.
  return TRect{clampI32(x), clampI32(y), clampI32(x + w), clampI32(y + h)};
}

// The top byte of the colour value is dropped; the low three bytes pass to TColor unchanged.
TColor colorRef(uint32_t c) { return static_cast<TColor>(c & 0x00FFFFFF); }

// The DIB a blit or pattern record carries, or nullptr.
std::unique_ptr<TBitmap> recordDib(const RecordLayout& r, const DibSource& src) {
  // No DIB when the record declares none, or when its offsets and sizes fall outside the record.
  // iUsage 1 asks for palette-index colours.
  if (src.cbBmi == 0 || !r.HasPart(src.offBmi, src.cbBmi) || !r.HasPart(src.offBits, src.cbBits)) return nullptr;
  return DecodeDib(r.Part(src.offBmi, src.cbBmi), r.Part(src.offBits, src.cbBits), src.iUsage == 1);
}

bool dibTopDown(const RecordLayout& r, const DibSource& src) {
  ByteView bmi = r.Part(src.offBmi, src.cbBmi);
  // Top-down only for an info header (size 40 or more) with a negative height; core headers count
  // as bottom-up.
  return bmi.u32(0) >= 40 && bmi.i32(8) < 0;
}

// The bounding rectangle of a region, in reference-device pixels.
bool regionBounds(const RegionData& rgn, TRect& out) {
  // Needs at least 32 bytes before the bounds can be read.
  if (rgn.b.size() < 32) return false;
  out = rgn.rcBound();
  return true;
}

// ---- handlers: one per record kind --------------------------------------------------

void onEof(Player& p, const EmfRecord&) { p.done = true; }

void onSetWindowExt(Player& p, const EmfRecord& r) {
  TSize e = EmrSetExtentEx(r.bytes).szlExtent();
  int32_t x = e.cx, y = e.cy;
  if (x == 0 || y == 0) return;  // the platform refuses a zero extent
  p.dc.winExtX = x;
  p.dc.winExtY = y;
}
void onSetWindowOrg(Player& p, const EmfRecord& r) {
  TPoint o = EmrSetOriginEx(r.bytes).ptlOrigin();
  p.dc.winOrgX = o.X;
  p.dc.winOrgY = o.Y;
}
void onSetViewportExt(Player& p, const EmfRecord& r) {
  TSize e = EmrSetExtentEx(r.bytes).szlExtent();
  int32_t x = e.cx, y = e.cy;
  if (x == 0 || y == 0) return;
  p.dc.vpExtX = x;
  p.dc.vpExtY = y;
}
void onSetViewportOrg(Player& p, const EmfRecord& r) {
  TPoint o = EmrSetOriginEx(r.bytes).ptlOrigin();
  p.dc.vpOrgX = o.X;
  p.dc.vpOrgY = o.Y;
}

// Multiplies an extent by num / den, kept as a double: 1000 * 2 / 3 gives 666.67. A zero in either
// part leaves the extent unchanged.
void scaleExt(double& ext, int32_t num, int32_t den) {
  if (den == 0 || num == 0) return;
  ext = ext * num / den;
}
void onScaleViewportExt(Player& p, const EmfRecord& r) {
  EmrScaleExtentEx s(r.bytes);
  scaleExt(p.dc.vpExtX, s.xNum(), s.xDenom());
  scaleExt(p.dc.vpExtY, s.yNum(), s.yDenom());
}
void onScaleWindowExt(Player& p, const EmfRecord& r) {
  EmrScaleExtentEx s(r.bytes);
  scaleExt(p.dc.winExtX, s.xNum(), s.xDenom());
  scaleExt(p.dc.winExtY, s.yNum(), s.yDenom());
}

void onSetMapMode(Player& p, const EmfRecord& r) {
  int32_t m = static_cast<int32_t>(EmrSetMode(r.bytes).iMode());
  // Mode numbers outside the known range are ignored.
  if (m < MM_TEXT || m > MM_ANISOTROPIC) return;
  p.dc.mapMode = m;
}

void onSetBkMode(Player& p, const EmfRecord& r) {
  // Any mode other than TRANSPARENT counts as OPAQUE.
  p.dc.bkMode = EmrSetMode(r.bytes).iMode() == TRANSPARENT ? TRANSPARENT : OPAQUE;
}
void onSetPolyFillMode(Player& p, const EmfRecord& r) {
  p.dc.polyFillMode = EmrSetMode(r.bytes).iMode() == WINDING ? WINDING : ALTERNATE;
}
// Stored whole, including TA_UPDATECP, which placeText and the text handlers read.
void onSetTextAlign(Player& p, const EmfRecord& r) { p.dc.textAlign = EmrSetMode(r.bytes).iMode(); }
void onSetTextColor(Player& p, const EmfRecord& r) { p.dc.textColor = colorRef(EmrSetColor(r.bytes).crColor()); }
void onSetBkColor(Player& p, const EmfRecord& r) { p.dc.bkColor = colorRef(EmrSetColor(r.bytes).crColor()); }

void onMoveTo(Player& p, const EmfRecord& r) {
  TPoint at = EmrPointL(r.bytes).ptl();
  p.dc.curPos = {double(at.X), double(at.Y)};
  // Inside a path a move starts a new single-point figure, which pathLineTo then extends.
  if (p.inPath) p.path.push_back(Figure{{p.map(p.dc.curPos.x, p.dc.curPos.y)}, false});
}

void onLineTo(Player& p, const EmfRecord& r) {
  TPoint ptl = EmrPointL(r.bytes).ptl();
  PointF to{double(ptl.X), double(ptl.Y)};
  if (p.inPath) {
    p.pathLineTo(p.map(to.x, to.y));
  } else {
    p.withPenOnly();
    TPoint a = p.mapI(p.dc.curPos.x, p.dc.curPos.y), b = p.mapI(to.x, to.y);
    p.canvas.MoveTo(a.X, a.Y);
    p.canvas.LineTo(b.X, b.Y);
  }
  // The current position stays in logical units, so a later change of mapping applies to it.
  p.dc.curPos = to;
}

void onSaveDC(Player& p, const EmfRecord&) {
  // Saves beyond 4096 are dropped, and the canvas is not saved either, so both stacks keep the
  // same depth.
  if (p.saved.size() >= 4096) return;
  p.saved.push_back(p.dc);
  p.canvas.SaveDC();
}
void onRestoreDC(Player& p, const EmfRecord& r) { p.restore(EmrRestoreDC(r.bytes).iRelative()); }

// A transform with any non-finite element becomes the identity.
Matrix toMatrix(const XFormFields& x) {
  return x.Finite() ? Matrix{x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy} : Matrix{};
}
void onSetWorldTransform(Player& p, const EmfRecord& r) {
  EmrSetWorldTransform rec(r.bytes);
  if (!rec.Holds(rec.kMinSize)) return;
  p.dc.world = toMatrix(rec.xform());
}
void onModifyWorldTransform(Player& p, const EmfRecord& r) {
  EmrModifyWorldTransform rec(r.bytes);
  if (!rec.Holds(rec.kMinSize)) return;
  Matrix m = toMatrix(rec.xform());
  switch (rec.iMode()) {
    case MWT_IDENTITY: p.dc.world = Matrix{}; break;
    // Left multiplying puts m before the current world transform, so m acts on logical points
    // first.
    case MWT_LEFTMULTIPLY: p.dc.world = Matrix::multiply(m, p.dc.world); break;
    case MWT_RIGHTMULTIPLY: p.dc.world = Matrix::multiply(p.dc.world, m); break;
    case MWT_SET: p.dc.world = m; break;
    default: break;
  }
}

Obj* newObject(Player& p, uint32_t index) {
  // Handle 0 and indices from kMaxHandles up are refused, which bounds the table. An existing slot
  // is reset, so nothing of the old object survives.
  if (index == 0 || index >= kMaxHandles) return nullptr;
  Obj& o = p.objects[index];
  o = Obj{};
  return &o;
}

void onCreatePen(Player& p, const EmfRecord& r) {
  EmrCreatePen rec(r.bytes);
  if (!rec.Holds(rec.kMinSize)) return;
  Obj* o = newObject(p, rec.ihPen());
  if (!o) return;
  o->kind = Kind::Pen;
  o->pen.style = PenStyleFromEmf(rec.lopnStyle());
  // Only the x width is used, and a negative width counts by its magnitude.
  o->pen.width = std::abs(double(rec.lopnWidthX()));
  o->pen.cosmetic = o->pen.width <= 1;  // 0 and 1 draw one device pixel whatever the mapping
  o->pen.color = colorRef(rec.lopnColor());
}

void onExtCreatePen(Player& p, const EmfRecord& r) {
  EmrExtCreatePen rec(r.bytes);
  if (!rec.Holds(rec.kMinSize)) return;
  Obj* o = newObject(p, rec.ihPen());
  if (!o) return;
  uint32_t style = rec.elpPenStyle();
  o->kind = Kind::Pen;
  o->pen.style = PenStyleFromEmf(style);
  // A pen whose brush is null draws nothing.
  if (rec.elpBrushStyle() == BS_NULL) o->pen.style = psClear;
  // The pen is cosmetic unless its style says geometric and its width is nonzero. Cosmetic
  // extended pens get width 0, the thinnest line in applyPen.
  o->pen.cosmetic = (style & EmrExtCreatePen::PS_GEOMETRIC) == 0 || rec.elpWidth() == 0;
  o->pen.width = o->pen.cosmetic ? 0 : rec.elpWidth();
  o->pen.color = colorRef(rec.elpColor());
}

// Hatch indices 0..5 map to these brush styles in order; any other hatch fills solid.
TBrushStyle hatchStyle(uint32_t hatch) {
  static const TBrushStyle map[] = {bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross};
  return hatch < 6 ? map[hatch] : bsSolid;
}

void onCreateBrush(Player& p, const EmfRecord& r) {
  EmrCreateBrushIndirect rec(r.bytes);
  if (!rec.Holds(rec.kMinSize)) return;
  Obj* o = newObject(p, rec.ihBrush());
  if (!o) return;
  o->kind = Kind::Brush;
  uint32_t style = rec.lbStyle();
  o->brush.color = colorRef(rec.lbColor());
  o->brush.style = style == BS_NULL ? bsClear : style == BS_HATCHED ? hatchStyle(rec.lbHatch()) : bsSolid;
}

void onCreatePatternBrush(Player& p, const EmfRecord& r) {
  EmrCreateDibPatternBrushPt rec(r.bytes);
  if (!rec.Holds(rec.kMinSize)) return;
  Obj* o = newObject(p, rec.ihBrush());
  if (!o) return;
  o->kind = Kind::Brush;
  // A solid style carrying the pattern. When the DIB does not decode, the brush stays plain grey.
  o->brush.style = bsSolid;
  o->brush.color = clGray;  // what shows where the pattern cannot be drawn
  std::unique_ptr<TBitmap> bmp =
      recordDib(rec, DibSource{rec.iUsage(), rec.offBmi(), rec.cbBmi(), rec.offBits(), rec.cbBits()});
  if (bmp) o->brush.pattern = std::shared_ptr<const TBitmap>(std::move(bmp));
}

void onCreateFont(Player& p, const EmfRecord& r) {
  EmrExtCreateFontIndirectW rec(r.bytes);
  if (!rec.Holds(rec.kMinSize)) return;
  Obj* o = newObject(p, rec.ihFont());
  if (!o) return;
  o->kind = Kind::Font;
  FontObj& f = o->font;
  f.height = rec.lfHeight();
  f.escapement = rec.lfEscapement();
  int weight = rec.lfWeight();
  std::u16string face = rec.lfFaceName();
  // An empty face falls back to Arial. The UTF-16 name is converted to the ANSI string TFont
  // takes.
  f.font.SetName(face.empty() ? "Arial" : Utf16ToAnsi(face));
  TFontStyles st = 0;
  if (rec.IsBold()) st |= fsBold;
  if (rec.lfItalic()) st |= fsItalic;
  if (rec.lfUnderline()) st |= fsUnderline;
  if (rec.lfStrikeOut()) st |= fsStrikeOut;
  f.font.SetStyle(st);
  // Weights 400 and 700 are left to the bold style set above; other positive weights are set
  // explicitly.
  if (weight > 0 && weight != 400 && weight != 700) f.font.SetWeight(weight);
  f.font.SetCharset(rec.lfCharSet());
  // The low two bits: 1 is fixed pitch, 2 variable, anything else default.
  uint8_t pitch = rec.lfPitchAndFamily() & 3;
  f.font.SetPitch(pitch == 1 ? fpFixed : pitch == 2 ? fpVariable : fpDefault);
}

void onCreateOther(Player& p, const EmfRecord& r) {
  // The object takes a handle slot, so later select and delete records find it, but selecting it
  // changes nothing.
  if (Obj* o = newObject(p, EmrObject(r.bytes).ihObject())) o->kind = Kind::Other;
}

void onSelectObject(Player& p, const EmfRecord& r) {
  uint32_t h = EmrObject(r.bytes).ihObject();
  // Stock objects are named by the high bit. Handles not in the table are ignored.
  if (h & ENHMETA_STOCK_OBJECT) return p.selectStock(h & 0x7FFFFFFF);
  auto it = p.objects.find(h);
  if (it == p.objects.end()) return;
  // The object is copied into the DC, so deleting it later leaves the selection in force.
  switch (it->second.kind) {
    case Kind::Pen: p.dc.pen = it->second.pen; break;
    case Kind::Brush: p.dc.brush = it->second.brush; break;
    case Kind::Font: p.dc.font = it->second.font; break;
    default: break;
  }
}

void onDeleteObject(Player& p, const EmfRecord& r) { p.objects.erase(EmrObject(r.bytes).ihObject()); }

// Closed shapes with a box: drawn directly, or as outlines when the mapping rotates or when
// a path is being recorded.
void boxShape(Player& p, const std::vector<PointF>& outline, bool closed, auto&& draw) {
  // In a path, the outline is mapped to device points and added as one figure.
  if (p.inPath) return p.pathAdd(mapAllF(p, outline), closed);
  // Under rotation, the outline polygon is drawn filled instead of the canvas's axis-aligned
  // shape.
  if (p.rotated()) return p.drawPoly(mapAll(p, outline), true);
  p.withPenAndBrush();
  draw();
}

void onRectangle(Player& p, const EmfRecord& r) {
  TRect b = EmrBox(r.bytes).rclBox();
  boxShape(p, rectPoints(b), true, [&] {
    TRect d = p.mapRect(b);
    p.canvas.Rectangle(d.Left, d.Top, d.Right, d.Bottom);
  });
}

void onEllipse(Player& p, const EmfRecord& r) {
  TRect b = EmrBox(r.bytes).rclBox();
  boxShape(p, ellipsePoints(b), true, [&] {
    TRect d = p.mapRect(b);
    p.canvas.Ellipse(d.Left, d.Top, d.Right, d.Bottom);
  });
}

void onRoundRect(Player& p, const EmfRecord& r) {
  EmrRoundRect rec(r.bytes);
  TRect b = rec.rclBox();
  // Under rotation or in a path, the plain rectangle outline is used, without rounded corners.
  boxShape(p, rectPoints(b), true, [&] {
    TRect d = p.mapRect(b);
    Matrix m = p.pageMatrix();
    // The corner size is scaled by the diagonal of the mapping, which is the whole scale when the
    // mapping does not rotate.
    int w = dev(std::abs(rec.szlCorner().cx * m.m11));
    int h = dev(std::abs(rec.szlCorner().cy * m.m22));
    p.canvas.RoundRect(d.Left, d.Top, d.Right, d.Bottom, w, h);
  });
}

// ARC, CHORD and PIE: a flip of one axis turns counter-clockwise into clockwise, so the
// start and end points swap to keep the same arc.
void arcShape(Player& p, const EmfRecord& r, void (TCanvas::*draw)(int, int, int, int, int, int, int, int),
              bool filled) {
  EmrArc rec(r.bytes);
  TRect b = rec.rclBox();
  TPoint s = p.mapI(rec.ptlStart().X, rec.ptlStart().Y), e = p.mapI(rec.ptlEnd().X, rec.ptlEnd().Y);
  // The start and end radial points are mapped like any other points before the swap.
  if (p.pageMatrix().det() < 0) std::swap(s, e);
  TRect d = p.mapRect(b);
  if (filled)
    p.withPenAndBrush();
  else
    p.withPenOnly();
  (p.canvas.*draw)(d.Left, d.Top, d.Right, d.Bottom, s.X, s.Y, e.X, e.Y);
}
void onArc(Player& p, const EmfRecord& r) {
  // Arcs, chords and pies inside a path add no figure.
  if (p.inPath) return;
  arcShape(p, r, &TCanvas::Arc, false);
}
void onChord(Player& p, const EmfRecord& r) {
  if (p.inPath) return;
  arcShape(p, r, &TCanvas::Chord, true);
}
void onPie(Player& p, const EmfRecord& r) {
  if (p.inPath) return;
  arcShape(p, r, &TCanvas::Pie, true);
}

void polyRecord(Player& p, const EmfRecord& r, bool small, bool filled) {
  std::vector<PointF> pts;
  // A record whose point count does not match its size is skipped whole.
  if (!readPoints(r, small, pts) || pts.empty()) return;
  // In a path, polygons become closed figures and polylines open ones.
  if (p.inPath) return p.pathAdd(mapAllF(p, pts), filled);
  p.drawPoly(mapAll(p, pts), filled);
}
void onPolygon16(Player& p, const EmfRecord& r) { polyRecord(p, r, true, true); }
void onPolygon(Player& p, const EmfRecord& r) { polyRecord(p, r, false, true); }
void onPolyline16(Player& p, const EmfRecord& r) { polyRecord(p, r, true, false); }
void onPolyline(Player& p, const EmfRecord& r) { polyRecord(p, r, false, false); }

void polyTo(Player& p, const EmfRecord& r, bool small) {
  std::vector<PointF> pts;
  if (!readPoints(r, small, pts) || pts.empty()) return;
  if (p.inPath) {
    for (const PointF& q : pts) p.pathLineTo(p.map(q.x, q.y));
  } else {
    // Outside a path the line starts at the current position, which the record's points do not
    // repeat.
    std::vector<PointF> all{p.dc.curPos};
    all.insert(all.end(), pts.begin(), pts.end());
    p.drawPoly(mapAll(p, all), false);
  }
  p.dc.curPos = pts.back();
}
void onPolylineTo16(Player& p, const EmfRecord& r) { polyTo(p, r, true); }
void onPolylineTo(Player& p, const EmfRecord& r) { polyTo(p, r, false); }

void bezier(Player& p, const EmfRecord& r, bool small, bool fromCurrent) {
  std::vector<PointF> pts;
  if (!readPoints(r, small, pts) || pts.empty()) return;
  // The To variants begin at the current position, which becomes the first of the 3n + 1 points.
  if (fromCurrent) pts.insert(pts.begin(), p.dc.curPos);
  if (pts.size() < 4) return;
  // Points left over after the last full segment are dropped: 9 points become 7, which is two
  // segments.
  pts.resize(1 + (pts.size() - 1) / 3 * 3);
  if (fromCurrent) p.dc.curPos = pts.back();
  if (p.inPath) {
    std::vector<PointF> ctl(pts.begin() + 1, pts.end());
    std::vector<PointF> flat = flattenBezier(pts[0], ctl);
    // A To variant continues the open figure. The first flattened point is the current position,
    // so it is skipped.
    if (fromCurrent) {
      for (size_t i = 1; i < flat.size(); ++i) p.pathLineTo(p.map(flat[i].x, flat[i].y));
    } else {
      p.pathAdd(mapAllF(p, flat), false);
    }
    return;
  }
  // Outside a path, the canvas draws the curve itself from the 3n + 1 mapped points.
  std::vector<TPoint> dev = mapAll(p, pts);
  p.withPenOnly();
  p.canvas.PolyBezier(dev.data(), static_cast<int>(dev.size()));
}
void onPolyBezier16(Player& p, const EmfRecord& r) { bezier(p, r, true, false); }
void onPolyBezier(Player& p, const EmfRecord& r) { bezier(p, r, false, false); }
void onPolyBezierTo16(Player& p, const EmfRecord& r) { bezier(p, r, true, true); }
void onPolyBezierTo(Player& p, const EmfRecord& r) { bezier(p, r, false, true); }

void polyPoly(Player& p, const EmfRecord& r, bool small, bool filled) {
  std::vector<std::vector<TPoint>> figures;
  if (!EmrPolyPoly(r.bytes).Figures(small, figures)) return;
  std::vector<std::vector<PointF>> polys;
  for (const auto& f : figures) polys.push_back(toF(f));
  // Polylines, and polygons inside a path, go figure by figure. Only polygons drawn directly go
  // through fillPath.
  if (!filled || p.inPath) {
    for (auto& pts : polys) {
      if (p.inPath)
        p.pathAdd(mapAllF(p, pts), filled);
      else
        p.drawPoly(mapAll(p, pts), false);
    }
    return;
  }
  // Filled: one path so that inner rings stay holes.
  for (auto& pts : polys) p.pathAdd(mapAllF(p, pts), true);
  // Also stroked, unless the pen is null.
  p.fillPath(p.dc.pen.style != psClear, true);
}
void onPolyPolygon16(Player& p, const EmfRecord& r) { polyPoly(p, r, true, true); }
void onPolyPolygon(Player& p, const EmfRecord& r) { polyPoly(p, r, false, true); }
void onPolyPolyline16(Player& p, const EmfRecord& r) { polyPoly(p, r, true, false); }
void onPolyPolyline(Player& p, const EmfRecord& r) { polyPoly(p, r, false, false); }

void onSetPixel(Player& p, const EmfRecord& r) {
  EmrSetPixelV rec(r.bytes);
  TPoint d = p.mapI(rec.ptlPixel().X, rec.ptlPixel().Y);
  // A one-pixel FillRect with a solid brush of the record's colour; the canvas brush is
  // overwritten.
  p.canvas.Brush().SetStyle(bsSolid);
  p.canvas.Brush().SetBitmap(nullptr);
  p.canvas.Brush().SetColor(colorRef(rec.crColor()));
  p.canvas.FillRect(Rect(d.X, d.Y, d.X + 1, d.Y + 1));
}

// Draws (or adds to the open path) a polyline given in logical units, starting at the
// current position, and moves the current position to its end.
void linesFromCurrent(Player& p, const std::vector<PointF>& pts) {
  if (pts.empty()) return;
  if (p.inPath) {
    for (const PointF& q : pts) p.pathLineTo(p.map(q.x, q.y));
  } else {
    std::vector<PointF> all{p.dc.curPos};
    all.insert(all.end(), pts.begin(), pts.end());
    p.drawPoly(mapAll(p, all), false);
  }
  p.dc.curPos = pts.back();
}

// Arc points in logical units, counter-clockwise on the page from startDeg over sweepDeg.
std::vector<PointF> arcPointsF(double cx, double cy, double rx, double ry, double startDeg, double sweepDeg) {
  std::vector<PointF> out;
  // Angles of a million degrees or more, and non-finite radii, give no points. NaN angles fail the
  // comparisons too.
  if (!(std::abs(sweepDeg) < 1e6) || !(std::abs(startDeg) < 1e6) || !finite(rx) || !finite(ry)) return out;
  // One step per 5 degrees, between 2 and 400 steps: a 90-degree sweep gives 19 steps, so 20
  // points.
  int steps = std::clamp(static_cast<int>(std::abs(sweepDeg) / 5) + 1, 2, 400);
  for (int i = 0; i <= steps; ++i) {
    double a = (startDeg + sweepDeg * i / steps) * kPi / 180;
    // y is subtracted because logical y grows downward here, so 90 degrees gives the point above
    // the centre, (cx, cy - ry).
    out.push_back({cx + rx * std::cos(a), cy - ry * std::sin(a)});
  }
  return out;
}

void onAngleArc(Player& p, const EmfRecord& r) {
  EmrAngleArc rec(r.bytes);
  if (!rec.Holds(rec.kMinSize)) return;
  // Radius capped at 1e9 logical units. linesFromCurrent starts at the current position, so a line
  // runs from it to the arc's start.
  double radius = std::min<double>(rec.nRadius(), 1e9);
  linesFromCurrent(
      p, arcPointsF(rec.ptlCenter().X, rec.ptlCenter().Y, radius, radius, rec.eStartAngle(), rec.eSweepAngle()));
}

void onArcTo(Player& p, const EmfRecord& r) {
  EmrArc rec(r.bytes);
  if (!rec.Holds(rec.kMinSize)) return;
  TRect box = rec.rclBox();
  double cx = (double(box.Left) + box.Right) / 2, cy = (double(box.Top) + box.Bottom) / 2;
  double rx = std::abs(double(box.Right) - box.Left) / 2, ry = std::abs(double(box.Bottom) - box.Top) / 2;
  // Angles of the radial points, measured with y up: a start on the right (0) and an end on top
  // (90) give a sweep of 90.
  double a0 = std::atan2(-(rec.ptlStart().Y - cy), rec.ptlStart().X - cx) * 180 / kPi;
  double a1 = std::atan2(-(rec.ptlEnd().Y - cy), rec.ptlEnd().X - cx) * 180 / kPi;
  double sweep = a1 - a0;
  // The sweep is made positive so the arc runs counter-clockwise. Equal start and end angles make
  // a full circle (360).
  if (sweep <= 0) sweep += 360;
  linesFromCurrent(p, arcPointsF(cx, cy, rx, ry, a0, sweep));
}

void onPolyDraw(Player& p, const EmfRecord& r) {
  EmrPolyDraw rec(r.bytes);
  std::vector<TPoint> raw;
  std::vector<uint8_t> types;
  if (!rec.Points(r.type == EMR_POLYDRAW16, raw, types)) return;
  std::vector<PointF> figure;
  // Draws the collected points, or adds them to the path, as lines from the current position, then
  // empties the list.
  auto flush = [&](bool close) {
    if (close && !figure.empty()) figure.push_back(figure.front());
    linesFromCurrent(p, figure);
    figure.clear();
  };
  PointF start = p.dc.curPos;
  for (size_t i = 0; i < raw.size(); ++i) {
    // The close flag is stripped to find the point's kind, and tested again after the point is
    // used.
    uint8_t t = types[i] & ~EmrPolyDraw::PT_CLOSEFIGURE;
    PointF q{double(raw[i].X), double(raw[i].Y)};
    // A move ends the current figure and sets the start that a later close returns to.
    if (t == EmrPolyDraw::PT_MOVETO) {
      flush(false);
      p.dc.curPos = start = q;
      if (p.inPath) p.path.push_back(Figure{{p.map(q.x, q.y)}, false});
    } else if (t == EmrPolyDraw::PT_BEZIERTO && i + 2 < raw.size()) {
      PointF from = figure.empty() ? p.dc.curPos : figure.back();
      std::vector<PointF> ctl{
          q, {double(raw[i + 1].X), double(raw[i + 1].Y)}, {double(raw[i + 2].X), double(raw[i + 2].Y)}};
      std::vector<PointF> flat = flattenBezier(from, ctl);
      figure.insert(figure.end(), flat.begin() + 1, flat.end());
      i += 2;
    } else {
      figure.push_back(q);
    }
    // Closing adds a line back to the figure's start, then draws. After a Bézier, i already points
    // at the segment's last point here.
    if (types[i] & EmrPolyDraw::PT_CLOSEFIGURE) {
      if (!figure.empty()) figure.push_back(start);
      flush(false);
    }
  }
  flush(false);
}

// PLGBLT: the source mapped onto the parallelogram's bounds (the canvas does not shear).
void onPlgBlt(Player& p, const EmfRecord& r) {
  EmrPlgBlt rec(r.bytes);
  if (!rec.Holds(rec.kMinSize)) return;
  std::unique_ptr<TBitmap> bmp = recordDib(rec, rec.Source());
  if (!bmp) return;
  TPoint a = rec.aptlDest(0), b = rec.aptlDest(1), c = rec.aptlDest(2);
  // The fourth corner completes the parallelogram as b - a + c: a (0,0), b (10,0), c (0,5) give
  // (10,5), and the box runs from 0,0 to 10,5.
  double dx = double(b.X) - a.X + c.X, dy = double(b.Y) - a.Y + c.Y;
  double l = std::min({double(a.X), double(b.X), double(c.X), dx}),
         t = std::min({double(a.Y), double(b.Y), double(c.Y), dy});
  double rr = std::max({double(a.X), double(b.X), double(c.X), dx}),
         bb = std::max({double(a.Y), double(b.Y), double(c.Y), dy});
  TRect dst{clampI32(l), clampI32(t), clampI32(rr), clampI32(bb)};
  std::unique_ptr<TBitmap> mask = recordDib(rec, rec.Mask());
  // With a mask the picture is keyed as in MASKBLT; without one it is copied.
  if (mask) return p.drawMasked(*bmp, rec.SrcRect(), *mask, TPoint{rec.xMask(), rec.yMask()}, dst);
  p.drawBitmap(*bmp, rec.SrcRect(), dst, cmSrcCopy);
}

// ---- EMF+ ---------------------------------------------------------------------------
// The drawing records of EMF+ that real files use: filled and outlined rectangles,
// polygons, lines, ellipses, pies, arcs, paths, Béziers and strings, with the objects they
// name (solid brushes, pens, paths, fonts) and the world and page transforms. Images,
// gradients, regions and string formats are not drawn.

constexpr uint32_t kEmfPlusSignature = 0x2B464D45;  // "EMF+"

// Turns ARGB into a TColor with red in the low byte, the same order colorRef's values have.
// Example: 0x80FF0000 gives 0x0000FF. Alpha 0 reports invisible; any other alpha draws opaque.
TColor argbColor(uint32_t argb, bool& visible) {
  visible = (argb >> 24) != 0;
  return static_cast<TColor>(((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16));
}

// Pixels per unit at dpi: at 96 dpi a point is 1.333 pixels and a millimetre 3.78.
double plusUnitFactor(int unit, double dpi) {
  switch (unit) {
    case 3: return dpi / 72;    // point
    case 4: return dpi;         // inch
    case 5: return dpi / 300;   // document
    case 6: return dpi / 25.4;  // millimetre
    default: return 1;          // world, display, pixel
  }
}

// Reads an EMF+ record's data in sequence. Every read advances at, and once a read falls outside
// the data, ok turns false and stays false, so callers check ok once after a run of reads.
struct PlusReader {
  ByteView b;
  size_t at = 0;
  bool ok = true;
  uint32_t u32() {
    uint32_t v = b.u32(at);
    ok = ok && b.has(at, 4);
    at += 4;
    return v;
  }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  float f32() {
    float f;
    uint32_t v = u32();
    std::memcpy(&f, &v, 4);
    return f;
  }
  int16_t i16() {
    int16_t v = b.i16(at);
    ok = ok && b.has(at, 2);
    at += 2;
    return v;
  }
  // n points as 16-bit integer pairs (compressed) or float pairs: 3 compressed points need 12
  // bytes. The whole run is checked before reading, and more than a million points are refused.
  bool points(uint32_t n, bool compressed, std::vector<PointF>& out) {
    if (!b.has(at, uint64_t(n) * (compressed ? 4 : 8)) || n > 1000000) return ok = false;
    out.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
      if (compressed) {
        double x = i16(), y = i16();
        out[i] = {x, y};
      } else {
        double x = f32(), y = f32();
        out[i] = {x, y};
      }
    }
    return ok;
  }
};

// Page (EMF+ world) coordinates to destination pixels.
PointF plusMap(const Player& p, double x, double y) {
  PointF w = p.plusWorld.apply(x, y);
  double fx = plusUnitFactor(p.plusPageUnit, p.plusDpiX) * p.plusPageScale;
  double fy = plusUnitFactor(p.plusPageUnit, p.plusDpiY) * p.plusPageScale;
  // Page units are scaled into reference pixels by the page factor, then through the same
  // frame-to-destination scale as EMF coordinates. Example: millimetre unit at 96 dpi and scale 1
  // turns x 10 into 37.8 reference pixels.
  return {p.destX + (w.x * fx - p.devOffX) * p.devScaleX, p.destY + (w.y * fy - p.devOffY) * p.devScaleY};
}

// Length scale from page units to destination pixels: world scale times page factor times the
// geometric mean of the destination scales. Pen widths and font sizes use it.
double plusScale(const Player& p) {
  double f = plusUnitFactor(p.plusPageUnit, p.plusDpiX) * p.plusPageScale;
  return std::sqrt(std::abs(p.plusWorld.det())) * f * std::sqrt(std::abs(p.devScaleX * p.devScaleY));
}

std::vector<TPoint> plusMapAll(const Player& p, const std::vector<PointF>& pts) {
  std::vector<TPoint> out;
  out.reserve(pts.size());
  for (const PointF& q : pts) out.push_back(toI(plusMap(p, q.x, q.y)));
  return out;
}

// The brush of a fill record: an ARGB colour (S flag) or a brush object. False: nothing to fill.
bool plusBrush(Player& p, uint16_t flags, uint32_t brushId) {
  bool visible = true;
  TColor c = clBlack;
  // Flag 0x8000 says brushId is itself an ARGB colour; otherwise its low byte names a brush
  // object.
  if (flags & 0x8000) {
    c = argbColor(brushId, visible);
  } else {
    auto it = p.plusObjects.find(brushId & 0xFF);
    if (it == p.plusObjects.end() || it->second.type != 1) return false;
    c = it->second.color;
    visible = it->second.visible;
  }
  if (!visible) return false;
  p.canvas.Brush().SetStyle(bsSolid);
  p.canvas.Brush().SetBitmap(nullptr);
  p.canvas.Brush().SetColor(c);
  // Fills run without an outline.
  p.canvas.Pen().SetStyle(psClear);
  return true;
}

bool plusPen(Player& p, uint32_t penId) {
  // The pen is named by penId's low byte. Its width is converted from its own unit into page
  // units, then into pixels; units 0 and 2 need no conversion. Example at 96 dpi: a 2-point pen on
  // a millimetre page is 2 * 1.333 / 3.78 = 0.71 units, times plusScale.
  auto it = p.plusObjects.find(penId & 0xFF);
  if (it == p.plusObjects.end() || it->second.type != 2 || !it->second.visible) return false;
  const Player::PlusObject& o = it->second;
  double w = o.width *
             (o.penUnit == 0 || o.penUnit == 2
                  ? 1
                  : plusUnitFactor(o.penUnit, p.plusDpiX) /
                        std::max(1e-9, plusUnitFactor(p.plusPageUnit, p.plusDpiX) * p.plusPageScale)) *
             plusScale(p);
  p.canvas.Pen().SetStyle(psSolid);
  p.canvas.Pen().SetColor(o.color);
  p.canvas.Pen().SetMode(pmCopy);
  // At least one pixel and at most 1e5; a non-finite width counts as 1.
  p.canvas.Pen().SetWidth(std::max(1, static_cast<int>(std::clamp(std::nearbyint(finite(w) ? w : 1), 1.0, 1e5))));
  p.canvas.Brush().SetStyle(bsClear);
  p.canvas.Brush().SetBitmap(nullptr);
  return true;
}

void plusObject(Player& p, uint16_t flags, PlusReader& r) {
  // Stores the object under the id in the flags' low byte, replacing any earlier one; the type
  // sits in bits 8..14. Unknown types, and records that ran past their data, store nothing.
  int type = (flags >> 8) & 0x7F;
  uint32_t id = flags & 0xFF;
  if (flags & 0x8000) return;  // continued objects (large images) are not kept
  Player::PlusObject o;
  o.type = type;
  auto readBrush = [&](Player::PlusObject& into) {
    r.u32();  // version
    uint32_t kind = r.u32();
    // For kind 1 the comma operator reads two words and keeps the second; other kinds keep the
    // first word after kind.
    uint32_t argb = kind == 1 ? (r.u32(), r.u32()) : r.u32();  // a hatch draws in its foreground colour
    into.color = argbColor(argb, into.visible);
  };
  switch (type) {
    case 1: readBrush(o); break;
    case 2: {
      r.u32();  // version
      r.u32();  // type
      uint32_t penFlags = r.u32();
      o.penUnit = static_cast<int>(r.u32());
      o.width = r.f32();
      // Optional pen fields named in penFlags are skipped by their sizes: a 24-byte transform,
      // single words, and counted arrays whose counts are capped. The brush comes after them.
      if (penFlags & 0x01) r.at += 24;
      for (uint32_t bit : {0x02u, 0x04u, 0x08u, 0x10u, 0x20u, 0x40u, 0x80u})
        if (penFlags & bit) r.at += 4;
      // Counted fields are a 32-bit count followed by that many 4-byte values (0x100, 0x400) or
      // that many bytes (0x800, 0x1000).
      if (penFlags & 0x100) r.at += 4 + size_t(std::min<uint32_t>(r.b.u32(r.at), 1u << 20)) * 4;
      if (penFlags & 0x200) r.at += 4;
      if (penFlags & 0x400) r.at += 4 + size_t(std::min<uint32_t>(r.b.u32(r.at), 1u << 20)) * 4;
      if (penFlags & 0x800) r.at += 4 + size_t(std::min<uint32_t>(r.b.u32(r.at), 1u << 24));
      if (penFlags & 0x1000) r.at += 4 + size_t(std::min<uint32_t>(r.b.u32(r.at), 1u << 24));
      readBrush(o);
      break;
    }
    case 3: {
      r.u32();  // version
      uint32_t n = r.u32(), pathFlags = r.u32();
      if (pathFlags & 0x1800) return;  // relative points and run-length types are not read
      if (!r.points(n, pathFlags & 0x4000, o.points)) return;
      // One type byte per point follows the points.
      if (!r.b.has(r.at, n)) return;
      o.types.resize(n);
      for (uint32_t i = 0; i < n; ++i) o.types[i] = r.b.u8(r.at + i);
      break;
    }
    case 6: {
      r.u32();  // version
      o.emSize = r.f32();
      o.sizeUnit = static_cast<int>(r.u32());
      o.style = r.i32();
      r.u32();  // reserved
      // At most 32 UTF-16 units of family name, stopping early at the end of the data.
      uint32_t len = std::min<uint32_t>(r.u32(), 32);
      std::u16string face;
      for (uint32_t i = 0; i < len && r.b.has(r.at, 2); ++i, r.at += 2)
        face.push_back(static_cast<char16_t>(r.b.u16(r.at)));
      o.family = Utf16ToAnsi(face);
      break;
    }
    default: return;
  }
  if (!r.ok) return;
  p.plusObjects[id] = std::move(o);
}

// A path's figures (start, lines, Béziers; closing flags) as point lists.
std::vector<std::pair<std::vector<PointF>, bool>> plusFigures(const Player::PlusObject& path) {
  std::vector<std::pair<std::vector<PointF>, bool>> figs;
  const auto& pts = path.points;
  for (size_t i = 0; i < pts.size(); ++i) {
    // The low three bits give the point's kind: 0 starts a figure, 3 begins a Bézier, and anything
    // else adds a line. Bit 0x80 closes the figure after this point.
    uint8_t t = path.types[i] & 0x07;
    // A point after a closed figure starts a new figure, even without the start kind.
    if (t == 0 || figs.empty() || figs.back().second)
      figs.push_back({{pts[i]}, false});
    else if (t == 3 && i + 2 < pts.size()) {
      std::vector<PointF> flat = flattenBezier(figs.back().first.back(), {pts[i], pts[i + 1], pts[i + 2]});
      figs.back().first.insert(figs.back().first.end(), flat.begin() + 1, flat.end());
      i += 2;
    } else {
      figs.back().first.push_back(pts[i]);
    }
    if (path.types[i] & 0x80) figs.back().second = true;
  }
  return figs;
}

// Points on the ellipse in the box x, y, w, h, from start over sweep degrees, in 2 to 200 steps. A
// pie starts at the centre, so its closing edge runs back through it.
std::vector<PointF> plusEllipse(double x, double y, double w, double h, double start, double sweep, bool pie) {
  std::vector<PointF> out;
  if (!(std::abs(sweep) < 1e6) || !(std::abs(start) < 1e6)) return out;
  double cx = x + w / 2, cy = y + h / 2;
  int steps = std::clamp(static_cast<int>(std::abs(sweep) / 5) + 1, 2, 200);
  if (pie) out.push_back({cx, cy});
  for (int i = 0; i <= steps; ++i) {
    double a = (start + sweep * i / steps) * kPi / 180;  // clockwise on the page, as EMF+ counts
    out.push_back({cx + w / 2 * std::cos(a), cy + h / 2 * std::sin(a)});
  }
  return out;
}

// Plays one EMF+ record: object, transform and clip records change the plus state, drawing records
// draw, and other types are ignored. Flag 0x4000 marks 16-bit integer coordinates.
void plusRecord(Player& p, uint16_t type, uint16_t flags, const ByteView& data) {
  PlusReader r{data};
  const bool compressed = flags & 0x4000;
  // Fills with the canvas brush that plusBrush set; fewer than three points fill nothing.
  auto fillPoly = [&](const std::vector<PointF>& pts) {
    std::vector<TPoint> d = plusMapAll(p, pts);
    if (d.size() >= 3) p.canvas.Polygon(d.data(), static_cast<int>(d.size()));
  };
  auto drawPoly = [&](const std::vector<PointF>& pts, bool closed) {
    std::vector<TPoint> d = plusMapAll(p, pts);
    if (closed && !d.empty()) d.push_back(d.front());
    if (d.size() >= 2) p.canvas.Polyline(d.data(), static_cast<int>(d.size()));
  };
  // n rectangles given as x, y, width and height are read as point pairs and turned into
  // four-corner outlines. More than 100000 rectangles are refused.
  auto rects = [&](uint32_t n, std::vector<std::vector<PointF>>& out) {
    std::vector<PointF> raw;
    if (n > 100000 || !r.points(n * 2, compressed, raw)) return false;
    for (uint32_t i = 0; i < n; ++i) {
      double x = raw[2 * i].x, y = raw[2 * i].y, w = raw[2 * i + 1].x, h = raw[2 * i + 1].y;
      out.push_back({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
    }
    return true;
  };
  switch (type) {
    case 0x4001:  // header
      r.u32();
      r.u32();
      // Two words are skipped, then the two resolutions are read, clamped to 1..10000 dpi.
      p.plusDpiX = std::clamp<double>(r.u32(), 1, 10000);
      p.plusDpiY = std::clamp<double>(r.u32(), 1, 10000);
      return;
    case 0x4008: return plusObject(p, flags, r);
    case 0x402A: {
      // Six floats replace the world matrix, unless one of them is not finite.
      Matrix m{r.f32(), r.f32(), r.f32(), r.f32(), r.f32(), r.f32()};
      if (r.ok && finite(m.m11) && finite(m.m12) && finite(m.m21) && finite(m.m22) && finite(m.dx) && finite(m.dy))
        p.plusWorld = m;
      return;
    }
    case 0x402B: p.plusWorld = Matrix{}; return;
    case 0x402C:
    case 0x402D:
    case 0x402E:
    case 0x402F: {
      // The multiply, translate, scale and rotate records build m from their floats; rotation is
      // given in degrees.
      Matrix m;
      if (type == 0x402C) m = Matrix{r.f32(), r.f32(), r.f32(), r.f32(), r.f32(), r.f32()};
      if (type == 0x402D) m.dx = r.f32(), m.dy = r.f32();
      if (type == 0x402E) m.m11 = r.f32(), m.m22 = r.f32();
      if (type == 0x402F) {
        double a = r.f32() * kPi / 180;
        m = Matrix{std::cos(a), std::sin(a), -std::sin(a), std::cos(a), 0, 0};
      }
      if (!r.ok || !finite(m.m11) || !finite(m.m12) || !finite(m.m21) || !finite(m.m22) || !finite(m.dx) ||
          !finite(m.dy))
        return;
      // Flag 0x2000 applies m after the current world matrix; otherwise m acts first. Example:
      // translating by (5, 0) first and scaling by 2 after moves x 1 to 12.
      p.plusWorld = (flags & 0x2000) ? Matrix::multiply(p.plusWorld, m) : Matrix::multiply(m, p.plusWorld);
      return;
    }
    case 0x4030: {
      float scale = r.f32();
      if (!r.ok || !finite(scale) || scale <= 0) return;
      // The unit comes from the flags' low byte and the scale from the data. A non-positive or
      // non-finite scale leaves both unchanged.
      p.plusPageUnit = flags & 0xFF;
      p.plusPageScale = scale;
      return;
    }
    case 0x4025:
    case 0x4027:
    case 0x4028:
      // Save and container records push only the world matrix; the page unit and scale are not
      // saved.
      if (p.plusSaved.size() < 4096) p.plusSaved.push_back(p.plusWorld);
      return;
    case 0x4026:
    case 0x4029:
      // Restore records pop the last push, whatever id they carry.
      if (!p.plusSaved.empty()) p.plusWorld = p.plusSaved.back(), p.plusSaved.pop_back();
      return;
    // Removes the clip.
    case 0x4031: p.canvas.SetClipRect(nullptr); return;
    case 0x4032: {
      // The combine mode sits in bits 8..11: 0 replaces the clip, 1 intersects it, and other modes
      // leave it.
      int mode = (flags >> 8) & 0xF;
      std::vector<std::vector<PointF>> rs;
      if (!rects(1, rs)) return;
      std::vector<TPoint> d = plusMapAll(p, rs[0]);
      // Corners 0 and 2 of the mapped rectangle, put in order, form the clip; under rotation this
      // is the box of those two corners.
      TRect c{std::min(d[0].X, d[2].X), std::min(d[0].Y, d[2].Y), std::max(d[0].X, d[2].X), std::max(d[0].Y, d[2].Y)};
      if (mode == 0) p.canvas.SetClipRect(&c);
      if (mode == 1) p.canvas.IntersectClipRect(c);
      return;
    }
    case 0x400A: {  // fill rects
      uint32_t brush = r.u32(), n = r.u32();
      std::vector<std::vector<PointF>> rs;
      // The brush id comes first, then the count. A record short of any of its data draws nothing.
      if (!r.ok || !rects(n, rs) || !plusBrush(p, flags, brush)) return;
      for (auto& q : rs) fillPoly(q);
      return;
    }
    case 0x400B: {  // draw rects
      uint32_t n = r.u32();
      std::vector<std::vector<PointF>> rs;
      // Draw records name their pen in the flags' low byte.
      if (!r.ok || !rects(n, rs) || !plusPen(p, flags)) return;
      for (auto& q : rs) drawPoly(q, true);
      return;
    }
    case 0x400C: {  // fill polygon
      uint32_t brush = r.u32(), n = r.u32();
      std::vector<PointF> pts;
      // Records with flag 0x0800 are skipped.
      if (!r.ok || (flags & 0x0800) || !r.points(n, compressed, pts) || !plusBrush(p, flags, brush)) return;
      fillPoly(pts);
      return;
    }
    case 0x400D:
    case 0x4019: {  // draw lines, draw Béziers
      uint32_t n = r.u32();
      std::vector<PointF> pts;
      if (!r.ok || (flags & 0x0800) || !r.points(n, compressed, pts) || pts.empty() || !plusPen(p, flags)) return;
      // Béziers are flattened from the first point through the triples of control points that
      // follow.
      if (type == 0x4019) pts = flattenBezier(pts[0], std::vector<PointF>(pts.begin() + 1, pts.end()));
      // Lines close back to their start when flag 0x2000 is set.
      drawPoly(pts, type == 0x400D && (flags & 0x2000));
      return;
    }
    case 0x400E:
    case 0x4010: {  // fill ellipse, fill pie
      uint32_t brush = r.u32();
      double start = 0, sweep = 360;
      if (type == 0x4010) start = r.f32(), sweep = r.f32();
      std::vector<std::vector<PointF>> rs;
      if (!r.ok || !rects(1, rs) || !plusBrush(p, flags, brush)) return;
      const auto& q = rs[0];
      // q[0] and q[2] are opposite corners of the box, which gives its width and height.
      fillPoly(plusEllipse(q[0].x, q[0].y, q[2].x - q[0].x, q[2].y - q[0].y, start, sweep, type == 0x4010));
      return;
    }
    case 0x400F:
    case 0x4011:
    case 0x4012: {  // draw ellipse, pie, arc
      double start = 0, sweep = 360;
      if (type != 0x400F) start = r.f32(), sweep = r.f32();
      std::vector<std::vector<PointF>> rs;
      if (!r.ok || !rects(1, rs) || !plusPen(p, flags)) return;
      const auto& q = rs[0];
      drawPoly(plusEllipse(q[0].x, q[0].y, q[2].x - q[0].x, q[2].y - q[0].y, start, sweep, type == 0x4011),
               type != 0x4012);
      return;
    }
    case 0x4014:
    case 0x4015: {  // fill path, draw path
      // The second word is the brush for a fill and the pen for a draw; the path object is named
      // in the flags' low byte.
      uint32_t other = r.u32();
      auto it = p.plusObjects.find(flags & 0xFF);
      if (!r.ok || it == p.plusObjects.end() || it->second.type != 3) return;
      auto figs = plusFigures(it->second);
      if (type == 0x4014) {
        if (!plusBrush(p, flags, other)) return;
        // All figures as one polygon, so that holes stay holes.
        std::vector<PointF> all;
        for (auto& f : figs) {
          if (f.first.size() < 2) continue;
          all.insert(all.end(), f.first.begin(), f.first.end());
          all.push_back(f.first.front());
          // After the first figure, each figure returns to the first figure's start, as in
          // fillPath, so even-odd holes stay holes.
          if (all.size() > f.first.size() + 1) all.push_back(figs.front().first.front());
        }
        // Always even-odd, whatever fill mode the EMF records set.
        p.canvas.SetPolyFillMode(ALTERNATE);
        fillPoly(all);
      } else {
        if (!plusPen(p, other)) return;
        for (auto& f : figs) drawPoly(f.first, f.second);
      }
      return;
    }
    case 0x401C: {  // draw string
      uint32_t brush = r.u32();
      r.u32();  // string format
      uint32_t len = r.u32();
      float x = r.f32(), y = r.f32();
      r.f32(), r.f32();
      // Up to 100000 UTF-16 units, all of which must be present in the data.
      if (!r.ok || len > 100000 || !r.b.has(r.at, uint64_t(len) * 2)) return;
      std::u16string chars(len, u'\0');
      for (uint32_t i = 0; i < len; ++i) chars[i] = static_cast<char16_t>(r.b.u16(r.at + 2 * size_t(i)));
      // The font object is named by the flags' low byte. As in fill records, the brush word is a
      // colour when 0x8000 is set.
      auto font = p.plusObjects.find(flags & 0xFF);
      if (font == p.plusObjects.end() || font->second.type != 6) return;
      bool visible = true;
      TColor color = clBlack;
      if (flags & 0x8000) {
        color = argbColor(brush, visible);
      } else if (auto b = p.plusObjects.find(brush & 0xFF); b != p.plusObjects.end() && b->second.type == 1) {
        color = b->second.color, visible = b->second.visible;
      }
      if (!visible) return;
      const Player::PlusObject& fo = font->second;
      // The size is converted like a pen width, except that only unit 0 needs no conversion.
      double em =
          fo.emSize *
          (fo.sizeUnit == 0 ? 1
                            : plusUnitFactor(fo.sizeUnit, p.plusDpiY) /
                                  std::max(1e-9, plusUnitFactor(p.plusPageUnit, p.plusDpiY) * p.plusPageScale)) *
          plusScale(p);
      TFont f;
      f.SetName(fo.family.empty() ? "Arial" : fo.family);
      TFontStyles st = 0;
      if (fo.style & 1) st |= fsBold;
      if (fo.style & 2) st |= fsItalic;
      if (fo.style & 4) st |= fsUnderline;
      if (fo.style & 8) st |= fsStrikeOut;
      f.SetStyle(st);
      // Rounded and clamped to 1..1e5 pixels, then negated; a non-finite size counts as 12.
      f.SetHeight(-std::max(1, static_cast<int>(std::clamp(std::nearbyint(finite(em) ? em : 12), 1.0, 1e5))));
      f.SetColor(color);
      std::string text = EncodeFontText(chars, f);
      // The text goes through the wide call when the font's code page cannot round-trip it.
      const bool unicode = text.size() != chars.size() || DecodeFontText(text, f) != chars;
      std::string fallback = FallbackFaceFor(f, chars);
      if (!fallback.empty()) f.SetName(fallback);
      p.canvas.Font() = f;
      p.canvas.SetBkMode(TRANSPARENT);
      p.canvas.SetTextAlign(TA_LEFT | TA_TOP);
      // The layout rectangle's origin is used as the top-left of the text; its size and the string
      // format are not applied.
      TPoint at = toI(plusMap(p, x, y));
      if (unicode)
        p.canvas.ExtTextOutW(at.X, at.Y, 0, nullptr, chars, nullptr);
      else
        p.canvas.ExtTextOut(at.X, at.Y, 0, nullptr, text, nullptr);
      return;
    }
    default: return;
  }
}

void onGdiComment(Player& p, const EmfRecord& r) {
  EmrGdiComment rec(r.bytes);
  ByteView data = rec.Data();
  // The comment's data must start with the EMF+ signature.
  if (data.size() < 4 || data.u32(0) != kEmfPlusSignature) return;
  size_t at = 4;
  // Walks the EMF+ records packed in the comment, each with type, flags, size and data size. A
  // record smaller than its 12-byte header, one that runs past the comment, or one that claims
  // more data than it holds ends the walk.
  while (data.has(at, 12)) {
    uint16_t type = data.u16(at), flags = data.u16(at + 2);
    uint32_t size = data.u32(at + 4), dataSize = data.u32(at + 8);
    if (size < 12 || !data.has(at, size) || dataSize > size - 12) return;
    // Drawn only when the file draws in EMF+ alone (see DrawsInEmfPlusOnly).
    if (p.plusOnly) plusRecord(p, type, flags, data.sub(at + 12, dataSize));
    at += size;
  }
}

// ---- paths --------------------------------------------------------------------------
void onBeginPath(Player& p, const EmfRecord&) {
  // Beginning a path discards any earlier path that was not used.
  p.inPath = true;
  p.path.clear();
}
// Ending keeps the figures for a following fill, stroke or clip record.
void onEndPath(Player& p, const EmfRecord&) { p.inPath = false; }
void onAbortPath(Player& p, const EmfRecord&) {
  p.inPath = false;
  p.path.clear();
}
void onCloseFigure(Player& p, const EmfRecord&) {
  // Closing marks the last figure; with an empty path it does nothing.
  if (p.path.empty()) return;
  p.path.back().closed = true;
}
// Fill, stroke-and-fill and stroke all consume the path.
void onFillPath(Player& p, const EmfRecord&) { p.fillPath(false, true); }
void onStrokeAndFillPath(Player& p, const EmfRecord&) { p.fillPath(true, true); }
void onStrokePath(Player& p, const EmfRecord&) { p.fillPath(true, false); }
// The clip is intersected with the bounding box of the path's points; the path's exact shape is
// not used. The path is cleared either way.
void onSelectClipPath(Player& p, const EmfRecord&) {
  double l = 1e300, t = 1e300, rr = -1e300, b = -1e300;
  for (const Figure& f : p.path)
    for (const PointF& q : f.pts) {
      l = std::min(l, q.x);
      t = std::min(t, q.y);
      rr = std::max(rr, q.x);
      b = std::max(b, q.y);
    }
  p.path.clear();
  // l > rr only when the path had no points; the clip then stays.
  if (l > rr) return;
  p.canvas.IntersectClipRect(normalized(toI({l, t}), toI({rr, b})));
}

// ---- clipping -----------------------------------------------------------------------
void onIntersectClipRect(Player& p, const EmfRecord& r) {
  p.canvas.IntersectClipRect(p.mapRect(EmrBox(r.bytes).rclBox()));
}

void onExtSelectClipRgn(Player& p, const EmfRecord& r) {
  // Only the region's bounds are used, mapped as device coordinates. RGN_COPY with no usable
  // region removes the clip, and RGN_AND intersects with the bounds.
  EmrExtSelectClipRgn rec(r.bytes);
  uint32_t mode = rec.iMode();
  TRect b;
  bool has = regionBounds(rec.RgnData(), b);
  if (mode == RGN_COPY && !has) return p.canvas.SetClipRect(nullptr);
  if (!has) return;
  TRect d = normalized(p.devI(b.Left, b.Top), p.devI(b.Right, b.Bottom));
  if (mode == RGN_COPY) return p.canvas.SetClipRect(&d);
  if (mode == RGN_AND) p.canvas.IntersectClipRect(d);
  // OR, XOR and DIFF cannot be expressed by a rectangle clip: the clip stays.
}

// Regions filled with a brush: every rectangle of the region, mapped like a clip region.
void fillRegion(Player& p, const RegionData& rgn, const BrushObj& brush) {
  // Each rectangle of the region is filled with the brush. A clear brush without a pattern fills
  // nothing, though the canvas brush is still set.
  if (!rgn.Valid()) return;
  uint32_t n = rgn.nCount();
  p.canvas.Brush().SetStyle(brush.style);
  p.canvas.Brush().SetColor(brush.color);
  p.canvas.Brush().SetBitmap(brush.pattern);
  if (brush.style == bsClear && !brush.pattern) return;
  for (uint32_t i = 0; i < n; ++i) {
    TRect q = rgn.Rect(i);
    p.canvas.FillRect(normalized(p.devI(q.Left, q.Top), p.devI(q.Right, q.Bottom)));
  }
}
void onFillRgn(Player& p, const EmfRecord& r) {
  EmrFillRgn rec(r.bytes);
  auto it = p.objects.find(rec.ihBrush());
  // A handle that names no brush falls back to the selected brush.
  BrushObj brush = it != p.objects.end() && it->second.kind == Kind::Brush ? it->second.brush : p.dc.brush;
  fillRegion(p, rec.RgnData(), brush);
}
void onPaintRgn(Player& p, const EmfRecord& r) { fillRegion(p, EmrPaintRgn(r.bytes).RgnData(), p.dc.brush); }

// ---- text ---------------------------------------------------------------------------

// Device advances from logical ones: cumulative positions rounded, so no error builds up
// along the run.
std::vector<int> deviceAdvances(Player& p, const std::vector<int32_t>& adv) {
  std::vector<int> dx;
  dx.reserve(adv.size());
  Matrix m = p.pageMatrix();
  // The advance scale is the length of the mapped x axis. Example: advances 10, 10, 10 at scale
  // 0.33 give sums 3.3, 6.6 and 9.9, rounded to 3, 7 and 10, so dx is 3, 4, 3 and totals 10, where
  // rounding each advance alone would total 9.
  double scale = std::hypot(m.m11, m.m12), sum = 0;
  int prev = 0;
  for (double a : adv) {
    sum += a * scale;
    int at = dev(sum);
    dx.push_back(at - prev);
    prev = at;
  }
  return dx;
}

// Where the text starts and how the canvas is to lay it: the record's reference point or
// the current position, background and alignment; and its clip or opaque rectangle.
struct TextPlacement {
  TPoint origin;
  unsigned options = 0;
  TRect rect;
  bool hasRect = false;
  const TRect* rectPtr() const { return hasRect ? &rect : nullptr; }
};
TextPlacement placeText(Player& p, const EmrExtTextOut& rec) {
  TextPlacement t;
  // With TA_UPDATECP the text starts at the current position and the reference point is ignored.
  // The flag is removed before the canvas sees the alignment.
  bool updateCP = p.dc.textAlign & TA_UPDATECP;
  TPoint refPt = rec.ptlReference();
  PointF ref = updateCP ? p.dc.curPos : PointF{double(refPt.X), double(refPt.Y)};
  t.origin = p.mapI(ref.x, ref.y);
  p.canvas.SetBkMode(p.dc.bkMode);
  p.canvas.SetBkColor(p.dc.bkColor);
  p.canvas.SetTextAlign(p.dc.textAlign & ~TA_UPDATECP);
  t.options = rec.fOptions() & (ETO_OPAQUE | ETO_CLIPPED);
  // The rectangle is used only when opaque or clipped output is asked for and the record does not
  // say it lacks a rectangle; otherwise both options are dropped.
  if (t.options && !(rec.fOptions() & ETO_NO_RECT)) {
    t.rect = p.mapRect(rec.rcl());
    t.hasRect = true;
  } else {
    t.options = 0;
  }
  return t;
}

// Whether dx are the advances a recording canvas writes for the characters in the canvas
// font (TextAdvances: their own widths, or their shaped clusters' advances).
bool ownWideWidths(Player& p, std::u16string_view chars, const std::vector<int>& dx) {
  return dx.size() == chars.size() && dx == TextAdvances(p.canvas.Font(), chars);
}

// Unicode text through the canvas's wide call, one advance per UTF-16 unit. Advances that
// are the characters' own widths (as a recording canvas writes them) carry nothing: the
// canvas then lays the text out itself, joined and shaped.
void wideTextOut(Player& p, const EmrExtTextOut& rec, const std::u16string& chars) {
  std::vector<int32_t> adv;
  rec.Advances(adv);
  std::vector<int> dx;
  // Advances count only when there is one for each UTF-16 unit.
  if (!adv.empty() && adv.size() == chars.size()) {
    dx = deviceAdvances(p, adv);
    if (ownWideWidths(p, chars, dx)) dx.clear();
  }
  TextPlacement t = placeText(p, rec);
  p.canvas.ExtTextOutW(t.origin.X, t.origin.Y, t.options, t.rectPtr(), chars, dx.empty() ? nullptr : dx.data());
  // The current position moves by the sum of the logical advances, or else by the drawn width
  // taken back into logical units through linearScale.
  if (p.dc.textAlign & TA_UPDATECP) {
    double w = 0;
    if (!adv.empty())
      for (double a : adv) w += a;
    else
      w = p.canvas.TextWidthW(chars) / std::max(1e-9, p.linearScale());
    p.dc.curPos.x += w;
  }
}

void textOut(Player& p, const EmfRecord& r, bool wide) {
  EmrExtTextOut rec(r.bytes);
  if (!rec.Holds(rec.kMinSize)) return;
  // An empty string still draws when it asks for its opaque rectangle.
  if (rec.nChars() == 0 && !(rec.fOptions() & ETO_OPAQUE)) return;
  std::u16string chars;
  if (!rec.Chars(wide, chars)) return;
  std::string text;
  // The font is applied first, because the encoding and fallback choices below read the canvas
  // font.
  p.applyFont();
  // Wide text that no code page holds one byte a character (Devanagari, double-byte scripts,
  // scripts mixed in one run) is drawn as Unicode; the rest as bytes, as it always was.
  bool unicode = false;
  if (wide) {
    // Into the code page of the font's character set (which changes when it cannot hold the
    // characters); a face that lacks them gives way to one that has them.
    SymbolTextToUnicode(chars, p.canvas.Font());
    text = EncodeFontText(chars, p.canvas.Font());
    unicode = p.canvas.Font().Charset() != SYMBOL_CHARSET &&
              (text.size() != chars.size() || DecodeFontText(text, p.canvas.Font()) != chars);
    std::string fallback = FallbackFaceFor(p.canvas.Font(), chars);
    if (!fallback.empty()) p.canvas.Font().SetName(fallback);
  } else {
    // ANSI records carry bytes; each unit's low byte is the character.
    for (char16_t c : chars) text.push_back(static_cast<char>(c));
  }
  if (unicode) return wideTextOut(p, rec, chars);
  // Advances in logical units, when present and complete.
  std::vector<int32_t> adv;
  rec.Advances(adv);
  std::vector<int> dx;
  // Advances count only when there is one per byte of the encoded text.
  if (!adv.empty() && adv.size() == text.size()) {
    dx = deviceAdvances(p, adv);
    // Advances equal to the font's own carry nothing; leave the spacing to the canvas. Wide
    // text may carry its characters' own widths instead of its bytes'.
    const std::vector<int>& natural = p.naturalWidths(p.canvas.Font());
    bool same = true;
    // Compared byte by byte with the font's widths for those byte values; any difference keeps all
    // the advances.
    for (size_t i = 0; same && i < text.size(); ++i) same = dx[i] == natural[static_cast<unsigned char>(text[i])];
    if (same || (wide && ownWideWidths(p, chars, dx))) dx.clear();
  }
  TextPlacement t = placeText(p, rec);
  p.canvas.ExtTextOut(t.origin.X, t.origin.Y, t.options, t.rectPtr(), text, dx.empty() ? nullptr : dx.data());
  if (p.dc.textAlign & TA_UPDATECP) {
    double w = 0;
    if (!adv.empty())
      for (double a : adv) w += a;
    else
      w = p.canvas.TextWidth(text) / std::max(1e-9, p.linearScale());
    p.dc.curPos.x += w;
  }
}
void onExtTextOutW(Player& p, const EmfRecord& r) { textOut(p, r, true); }
void onExtTextOutA(Player& p, const EmfRecord& r) { textOut(p, r, false); }

// ---- bitmaps ------------------------------------------------------------------------

// A blit without a source fills with the brush (PATCOPY) or a fixed colour.
void sourceless(Player& p, const TRect& dst, uint32_t rop) {
  TBrush& br = p.canvas.Brush();
  // BLACKNESS and WHITENESS fill with black or white, PATCOPY with the selected brush; a null
  // brush draws nothing.
  if (rop == cmBlackness || rop == cmWhiteness) {
    br.SetStyle(bsSolid);
    br.SetBitmap(nullptr);
    br.SetColor(rop == cmBlackness ? clBlack : clWhite);
  } else if (rop == cmPatCopy) {
    p.applyBrush();
    if (p.dc.brush.style == bsClear && !p.dc.brush.pattern) return;
  } else {
    return;  // inverting operations need the destination's pixels: not drawn
  }
  // Under rotation, the destination box is filled as a polygon with no outline.
  if (p.rotated()) {
    p.canvas.Pen().SetStyle(psClear);
    std::vector<TPoint> pts = mapAll(p, rectPoints(dst));
    p.canvas.Polygon(pts.data(), 4);
    return;
  }
  p.canvas.FillRect(p.mapRect(dst));
}

// BITBLT, STRETCHBLT, MASKBLT, ALPHABLEND, TRANSPARENTBLT share their layout up to the
// source size.
void blit(Player& p, const EmfRecord& r, bool stretch, bool maskBlt) {
  EmrStretchBlt rec(r.bytes);
  // Records shorter than the BitBlt layout are skipped. Only stretch records long enough for the
  // StretchBlt layout have a source extent; the others take the destination size from the source
  // origin.
  if (!rec.Holds(EmrBitBlt::kMinSize)) return;
  uint32_t rop = rec.dwRop();
  TRect dst = rec.DestRect();
  std::unique_ptr<TBitmap> bmp = recordDib(rec, rec.Source());
  if (!bmp) {
    // A record that declares no DIB fills with the brush; one whose DIB fails to decode draws
    // nothing.
    if (rec.cbBmiSrc() == 0) sourceless(p, dst, rop);
    return;
  }
  bool hasSrcExtent = stretch && rec.Holds(EmrStretchBlt::kMinSize);
  TRect src = hasSrcExtent ? rec.SrcRect() : OriginExtentRect(rec.xSrc(), rec.ySrc(), rec.cxDest(), rec.cyDest());
  if (maskBlt) {
    EmrMaskBlt mrec(r.bytes);
    std::unique_ptr<TBitmap> mask = mrec.Holds(EmrMaskBlt::kMinSize) ? recordDib(mrec, mrec.Mask()) : nullptr;
    if (mask) {
      // Where the mask is white the source shows, elsewhere the destination stays: the
      // source becomes transparent outside the mask.
      p.drawMasked(*bmp, src, *mask, TPoint{mrec.xMask(), mrec.yMask()}, dst);
      return;
    }
    // MaskBlt without a usable mask copies the source.
    rop = cmSrcCopy;
  }
  // ALPHABLEND and TRANSPARENTBLT reach this code through the stretch handler and branch here on
  // the record type.
  if (r.type == EMR_ALPHABLEND) {
    EmrAlphaBlend arec(r.bytes);
    DibSource s = arec.Source();
    std::vector<uint8_t> alpha;
    // Per-pixel alpha is read only when the record says the source has it. DecodeDibAlpha may
    // still return nothing, and drawBlended then uses the constant alpha alone.
    if (arec.AlphaFormat() & EmrAlphaBlend::AC_SRC_ALPHA)
      alpha = DecodeDibAlpha(arec.Part(s.offBmi, s.cbBmi), arec.Part(s.offBits, s.cbBits));
    p.drawBlended(*bmp, src, dst, arec.SourceConstantAlpha(), alpha);
    return;
  }
  if (r.type == EMR_TRANSPARENTBLT) {
    TRect d = p.mapRect(dst);
    if (d.Width() == 0 || d.Height() == 0) return;
    // The source is clamped into the bitmap the same way drawBitmap does it.
    TRect s{std::clamp(src.Left, 0, bmp->Width()), std::clamp(src.Top, 0, bmp->Height()), 0, 0};
    s.Right = std::clamp(src.Right, s.Left, bmp->Width());
    s.Bottom = std::clamp(src.Bottom, s.Top, bmp->Height());
    if (!s.IsEmpty())
      p.canvas.TransparentStretchBlt(d, *bmp, s, colorRef(EmrTransparentBlt(r.bytes).TransparentColor()));
    return;
  }
  p.drawBitmap(*bmp, src, dst, rop);
}
void onBitBlt(Player& p, const EmfRecord& r) { blit(p, r, false, false); }
void onStretchBlt(Player& p, const EmfRecord& r) { blit(p, r, true, false); }
void onMaskBlt(Player& p, const EmfRecord& r) { blit(p, r, false, true); }

void onStretchDIBits(Player& p, const EmfRecord& r) {
  EmrStretchDIBits rec(r.bytes);
  if (!rec.Holds(rec.kMinSize)) return;
  int32_t sy = rec.ySrc(), scy = rec.cySrc();
  uint32_t rop = rec.dwRop();
  TRect dst = rec.DestRect();
  std::unique_ptr<TBitmap> bmp = recordDib(rec, rec.Source());
  if (!bmp) {
    if (rec.cbBmiSrc() == 0) sourceless(p, dst, rop);
    return;
  }
  // The source origin of a bottom-up DIB is its lower-left corner.
  double top = dibTopDown(rec, rec.Source()) ? sy : double(bmp->Height()) - sy - scy;
  p.drawBitmap(*bmp, xywh(rec.xSrc(), top, rec.cxSrc(), scy), dst, rop);
}

void onSetDIBitsToDevice(Player& p, const EmfRecord& r) {
  EmrSetDIBitsToDevice rec(r.bytes);
  if (!rec.Holds(rec.kMinSize)) return;
  int32_t x = rec.xDest(), y = rec.yDest();
  uint32_t cbBmi = rec.cbBmiSrc();
  uint32_t startScan = rec.iStartScan(), scans = rec.cScans();
  // A header under 12 bytes is too small to be even a core header.
  if (cbBmi < 12 || !rec.HasPart(rec.offBmiSrc(), cbBmi) || !rec.HasPart(rec.offBitsSrc(), rec.cbBitsSrc())) return;
  // The bits hold only the band [startScan, startScan + scans): decode it as a bitmap of
  // that height.
  ByteView bmi = rec.Part(rec.offBmiSrc(), cbBmi);
  // The header is copied so its height can be rewritten to the band's height.
  std::vector<uint8_t> info(bmi.data(), bmi.data() + bmi.size());
  bool core = ByteView(info.data(), info.size()).u32(0) == 12;
  int32_t fullHeight = core ? ByteView(info.data(), info.size()).i16(6) : ByteView(info.data(), info.size()).i32(8);
  bool topDown = fullHeight < 0;
  // Zero scans draw nothing, and very large counts are refused before they are negated as a
  // height.
  if (scans == 0 || scans > 0x7FFF0000u) return;
  if (core) {
    // Core header: the width in bytes 4..5 is kept, and the height in bytes 6..7 is replaced by
    // the scan count.
    ByteWriter(info).patchU32(4, (uint32_t(info[4]) | uint32_t(info[5]) << 8) | (scans & 0xFFFF) << 16);
  } else {
    // Info header: the height becomes the scan count, negated for top-down data so the row order
    // stays the same.
    ByteWriter(info).patchU32(8, topDown ? uint32_t(-int32_t(scans)) : scans);
  }
  std::unique_ptr<TBitmap> band =
      DecodeDib(ByteView(info.data(), info.size()), rec.Part(rec.offBitsSrc(), rec.cbBitsSrc()), rec.iUsageSrc() == 1);
  if (!band) return;
  int64_t full = std::abs(int64_t(fullHeight));
  // The band's top row within the full picture: counted from startScan for top-down data, from the
  // bottom otherwise. Example: height 100, startScan 0, 30 scans, bottom-up gives rows 70..99.
  int64_t bandTop = topDown ? int64_t(startScan) : full - int64_t(startScan) - int64_t(scans);
  int32_t sy = rec.ySrc();
  // The destination is yDest plus the band's offset, minus ySrc.
  TRect dst = xywh(x, double(y) + double(bandTop) - sy, band->Width(), band->Height());
  p.drawBitmap(*band, Rect(0, 0, band->Width(), band->Height()), dst, cmSrcCopy);
}

// The table: one handler per record type; empty slots are skipped records.
const std::array<Handler, EMR_MAX_TYPE + 1>& handlers() {
  // Built once, on first use. Value-initialisation leaves every slot that is not assigned below
  // null.
  static const std::array<Handler, EMR_MAX_TYPE + 1> table = [] {
    std::array<Handler, EMR_MAX_TYPE + 1> t{};
    t[EMR_EOF] = onEof;
    t[EMR_SETWINDOWEXTEX] = onSetWindowExt;
    t[EMR_SETWINDOWORGEX] = onSetWindowOrg;
    t[EMR_SETVIEWPORTEXTEX] = onSetViewportExt;
    t[EMR_SETVIEWPORTORGEX] = onSetViewportOrg;
    t[EMR_SCALEVIEWPORTEXTEX] = onScaleViewportExt;
    t[EMR_SCALEWINDOWEXTEX] = onScaleWindowExt;
    t[EMR_SETMAPMODE] = onSetMapMode;
    t[EMR_SETBKMODE] = onSetBkMode;
    t[EMR_SETPOLYFILLMODE] = onSetPolyFillMode;
    t[EMR_SETTEXTALIGN] = onSetTextAlign;
    t[EMR_SETTEXTCOLOR] = onSetTextColor;
    t[EMR_SETBKCOLOR] = onSetBkColor;
    t[EMR_MOVETOEX] = onMoveTo;
    t[EMR_LINETO] = onLineTo;
    t[EMR_SAVEDC] = onSaveDC;
    t[EMR_RESTOREDC] = onRestoreDC;
    t[EMR_SETWORLDTRANSFORM] = onSetWorldTransform;
    t[EMR_MODIFYWORLDTRANSFORM] = onModifyWorldTransform;
    t[EMR_CREATEPEN] = onCreatePen;
    t[EMR_EXTCREATEPEN] = onExtCreatePen;
    t[EMR_CREATEBRUSHINDIRECT] = onCreateBrush;
    t[EMR_CREATEDIBPATTERNBRUSHPT] = onCreatePatternBrush;
    t[EMR_CREATEMONOBRUSH] = onCreatePatternBrush;
    t[EMR_EXTCREATEFONTINDIRECTW] = onCreateFont;
    t[EMR_CREATEPALETTE] = onCreateOther;
    t[EMR_SELECTOBJECT] = onSelectObject;
    t[EMR_DELETEOBJECT] = onDeleteObject;
    t[EMR_RECTANGLE] = onRectangle;
    t[EMR_ELLIPSE] = onEllipse;
    t[EMR_ROUNDRECT] = onRoundRect;
    t[EMR_ARC] = onArc;
    t[EMR_CHORD] = onChord;
    t[EMR_PIE] = onPie;
    t[EMR_POLYGON16] = onPolygon16;
    t[EMR_POLYGON] = onPolygon;
    t[EMR_POLYLINE16] = onPolyline16;
    t[EMR_POLYLINE] = onPolyline;
    t[EMR_POLYLINETO16] = onPolylineTo16;
    t[EMR_POLYLINETO] = onPolylineTo;
    t[EMR_POLYBEZIER16] = onPolyBezier16;
    t[EMR_POLYBEZIER] = onPolyBezier;
    t[EMR_POLYBEZIERTO16] = onPolyBezierTo16;
    t[EMR_POLYBEZIERTO] = onPolyBezierTo;
    t[EMR_POLYPOLYGON16] = onPolyPolygon16;
    t[EMR_POLYPOLYGON] = onPolyPolygon;
    t[EMR_POLYPOLYLINE16] = onPolyPolyline16;
    t[EMR_POLYPOLYLINE] = onPolyPolyline;
    t[EMR_SETPIXELV] = onSetPixel;
    t[EMR_BEGINPATH] = onBeginPath;
    t[EMR_ENDPATH] = onEndPath;
    t[EMR_ABORTPATH] = onAbortPath;
    t[EMR_CLOSEFIGURE] = onCloseFigure;
    t[EMR_FILLPATH] = onFillPath;
    t[EMR_STROKEANDFILLPATH] = onStrokeAndFillPath;
    t[EMR_STROKEPATH] = onStrokePath;
    t[EMR_SELECTCLIPPATH] = onSelectClipPath;
    t[EMR_INTERSECTCLIPRECT] = onIntersectClipRect;
    t[EMR_EXTSELECTCLIPRGN] = onExtSelectClipRgn;
    t[EMR_FILLRGN] = onFillRgn;
    t[EMR_PAINTRGN] = onPaintRgn;
    t[EMR_EXTTEXTOUTW] = onExtTextOutW;
    t[EMR_EXTTEXTOUTA] = onExtTextOutA;
    t[EMR_BITBLT] = onBitBlt;
    t[EMR_STRETCHBLT] = onStretchBlt;
    // ALPHABLEND and TRANSPARENTBLT share the stretch handler, which branches on the record type.
    t[EMR_ALPHABLEND] = onStretchBlt;
    t[EMR_TRANSPARENTBLT] = onStretchBlt;
    t[EMR_MASKBLT] = onMaskBlt;
    t[EMR_PLGBLT] = onPlgBlt;
    t[EMR_GDICOMMENT] = onGdiComment;
    t[EMR_POLYDRAW] = onPolyDraw;
    t[EMR_POLYDRAW16] = onPolyDraw;
    t[EMR_ANGLEARC] = onAngleArc;
    t[EMR_ARCTO] = onArcTo;
    t[EMR_STRETCHDIBITS] = onStretchDIBits;
    t[EMR_SETDIBITSTODEVICE] = onSetDIBitsToDevice;
    // EMR_HEADER and the palette, colour adjustment and ICM records have no visible
    // effect here.
    return t;
  }();
  return table;
}

Player::Player(const EmfReader& emf, TCanvas& c, const TRect& dest) : canvas(c), header(emf.Header()) {
  // The frame (0.01 mm) in reference-device pixels is what dest shows.
  const TRect& f = header.frame;
  // The frame is in 0.01 mm: a frame 21000 wide at 4 pixels per mm is 840 reference pixels.
  double fl = std::min(f.Left, f.Right) * header.PixelsPerMMX() / 100;
  double ft = std::min(f.Top, f.Bottom) * header.PixelsPerMMY() / 100;
  double fw = std::abs(double(f.Right) - f.Left) * header.PixelsPerMMX() / 100;
  double fh = std::abs(double(f.Bottom) - f.Top) * header.PixelsPerMMY() / 100;
  // No frame, or a frame that misses most of what was drawn while most of the frame stays
  // empty (some writers record with the y axis upwards and leave the frame at the origin):
  // the bounds stand in, so the picture
  // shows as readers that go by the bounds show it.
  const TRect& b = header.bounds;
  double bl = std::min(b.Left, b.Right), bt = std::min(b.Top, b.Bottom);
  double bw = std::abs(double(b.Right) - b.Left) + 1, bh = std::abs(double(b.Bottom) - b.Top) + 1;
  // ow and oh are the overlap of frame and bounds; they are zero or negative when the two do not
  // meet.
  double ow = std::min(fl + fw, bl + bw) - std::max(fl, bl), oh = std::min(ft + fh, bt + bh) - std::max(ft, bt);
  bool boundsValid = b.Right >= b.Left && b.Bottom >= b.Top && bw > 1 && bh > 1;
  // The frame is replaced when it misses the bounds, or when their overlap is under half of each.
  bool frameMisses =
      boundsValid && fw > 0 && fh > 0 && (ow <= 0 || oh <= 0 || (ow * oh < 0.5 * bw * bh && ow * oh < 0.5 * fw * fh));
  if (fw < 1e-6 || fh < 1e-6 || frameMisses) {
    fl = std::min(b.Left, b.Right);
    ft = std::min(b.Top, b.Bottom);
    // Bounds are inclusive, hence the +1: bounds 0..99 are 100 pixels.
    fw = std::abs(double(b.Right) - b.Left) + 1;
    fh = std::abs(double(b.Bottom) - b.Top) + 1;
  }
  devOffX = fl;
  devOffY = ft;
  // Example: 840 reference pixels into a dest 420 pixels wide give devScaleX 0.5.
  devScaleX = dest.Width() / fw;
  devScaleY = dest.Height() / fh;
  // A frame that is the destination's size to the pixel plays at scale 1, so that a page
  // recorded here replays pixel for pixel.
  if (std::nearbyint(fw) == dest.Width()) devScaleX = 1;
  if (std::nearbyint(fh) == dest.Height()) devScaleY = 1;
  // An origin that rounds to 0 counts as exactly 0.
  if (std::nearbyint(fl) == 0) devOffX = 0;
  if (std::nearbyint(ft) == 0) devOffY = 0;
  destX = dest.Left;
  destY = dest.Top;
  // The DC starts with the default font, its logical height taken from that font.
  FontObj df;
  df.height = df.font.Height();
  dc.font = df;
}

}  // namespace

// Scans the records in order. The first comment holding an EMF+ header record sets plus, and the
// low bit of that record's flags marks a dual file. The first EMF drawing record decides the
// result: EMF+ alone only when a header came before it and the file is not dual.
bool DrawsInEmfPlusOnly(const EmfReader& emf) {
  bool plus = false, dual = true;
  for (const EmfRecord& r : emf.Records()) {
    uint32_t t = r.type;
    if (t == EMR_GDICOMMENT) {
      ByteView d = EmrGdiComment(r.bytes).Data();
      // The data holds the signature, then the first EMF+ record's type and flags; 16 bytes cover
      // the signature and that record's 12-byte header.
      if (!plus && d.size() >= 16 && d.u32(0) == kEmfPlusSignature && d.u16(4) == 0x4001) {
        plus = true;
        dual = d.u16(6) & 1;
      }
      continue;
    }
    // Record types that put marks on the page, given as ranges of record numbers.
    bool draws = (t >= EMR_POLYBEZIER && t <= EMR_POLYPOLYGON) || t == EMR_SETPIXELV ||
                 (t >= EMR_ANGLEARC && t <= EMR_PIE) || (t >= EMR_EXTFLOODFILL && t <= EMR_POLYDRAW) ||
                 (t >= EMR_FILLPATH && t <= EMR_STROKEPATH) || (t >= EMR_FILLRGN && t <= EMR_PAINTRGN) ||
                 (t >= EMR_BITBLT && t <= EMR_STRETCHDIBITS) || (t >= EMR_EXTTEXTOUTA && t <= EMR_POLYDRAW16) ||
                 t == EMR_POLYTEXTOUTA || t == EMR_POLYTEXTOUTW || t == EMR_ALPHABLEND || t == EMR_TRANSPARENTBLT;
    if (draws) return plus && !dual;
  }
  // A file marked dual whose EMF part draws nothing is EMF+ alone too.
  return plus;
}

void PlayEmf(const EmfReader& emf, TCanvas& canvas, const TRect& dest) {
  // An empty destination draws nothing, which also keeps the scale factors from being zero.
  if (dest.Width() == 0 || dest.Height() == 0) return;
  Player p(emf, canvas, dest);
  p.plusOnly = DrawsInEmfPlusOnly(emf);
  const auto& table = handlers();
  for (const EmfRecord& r : emf.Records()) {
    // Records whose type is past the table, or has no handler, are skipped.
    if (r.type <= EMR_MAX_TYPE && table[r.type]) table[r.type](p, r);
    if (p.done) break;
  }
  // Leave the canvas as balanced as the caller gave it.
  if (!p.saved.empty()) canvas.RestoreDC(-static_cast<int>(p.saved.size()));
}

}  // namespace vcl
