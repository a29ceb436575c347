// Image preparation for the engines and the raster fallback of the base shape renderers.
// Sizes and positions are pixels at 96 per inch.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/pqCstDocEng.h"
#include "engine/pqPNGWriter.h"
#include "platform/Images.h"
#include "platform/SysUtils.h"

namespace quill {

namespace {

// Pixel sizes and positions; a value no bitmap could hold is refused rather than wrapped.
int roundPx(double v) {
  if (!std::isfinite(v) || std::fabs(v) > 1e9)
    throw EPictureOutOfRange("Pixel size or position " + (std::isfinite(v) ? FormatFixed(v, 1) : std::string("NaN")) +
                             " is out of range");
  return static_cast<int>(RoundHalfEven(v));
}

// Fills the whole bitmap with a brush (a clear brush leaves it as it is).
void fillWithBrush(TBitmap& bmp, const TBrush& brush) {
  TCanvas& c = bmp.Canvas();
  c.Brush().Assign(brush);
  c.FillRect(Rect(0, 0, bmp.Width(), bmp.Height()));
}

// A bitmap size no bitmap can have is the picture's problem, not the document's.
void setSize(TBitmap& bmp, int w, int h) {
  try {
    bmp.SetSize(w, h);
  } catch (const EOutOfResources& e) {
    throw EPictureOutOfRange(e.Message());
  }
}

std::unique_ptr<TBitmap> newBitmap(int w, int h) {
  auto bmp = std::make_unique<TBitmap>();
  setSize(*bmp, w, h);
  return bmp;
}

// Resizing drops the bitmap's canvas, so the fill is laid again with a fresh one.
void resizeAndFill(TBitmap& bmp, int w, int h, const TBrush& brush) {
  setSize(bmp, w, h);
  fillWithBrush(bmp, brush);
}

// A background colour for a drawing that must come out transparent: white unless the
// drawing itself uses white, so that no drawn pixel is taken for background.
TColor keyColorAvoiding(std::initializer_list<TColor> used) {
  for (TColor candidate : {clWhite, clFuchsia, clAqua}) {
    bool clash =
        std::any_of(used.begin(), used.end(), [&](TColor c) { return ColorToRGB(c) == ColorToRGB(candidate); });
    if (!clash) return candidate;
  }
  return clLime;  // three candidates, at most two colours in use: not reached
}

void makeTransparent(TBitmap& bmp, TColor key) {
  bmp.Fill(key);
  bmp.SetTransparentColor(key);
  bmp.SetTransparent(true);
}

}  // namespace

// ---- Images --------------------------------------------------------------------------------

std::unique_ptr<TBitmap> TpqCustomDocumentEngine::ImageToBitmap(const TpqImageItem& item) {
  const TGraphic* g = GetImage(item.ImageIndex);
  if (!g) throw EInvalidGraphic("No image at index " + std::to_string(item.ImageIndex));
  const TpqImageSettings& s = item.Settings;
  const bool scaling = Capabilities().Contains(ecImageScaling);
  const bool natural = Capabilities().Contains(ecImageNaturalSize);
  const int gw = g->Width(), gh = g->Height();
  const int iw = roundPx(item.Width), ih = roundPx(item.Height);
  const double boxW = item.BoxRect.Right - item.BoxRect.Left;
  const double boxH = item.BoxRect.Bottom - item.BoxRect.Top;

  auto bmp = newBitmap(gw, gh);
  bmp->SetPixelFormat(s.ImagePixelFormat());
  fillWithBrush(*bmp, item.Brush);
  if (s.Transparent) {
    bmp->SetTransparentColor(item.Brush.Color());
    bmp->SetTransparent(true);
  }

  if (s.ActualSize || (s.Stretch && !scaling)) {
    resizeAndFill(*bmp, iw, ih, item.Brush);
    bmp->Canvas().StretchDraw(Rect(0, 0, iw, ih), *g);
    return bmp;
  }
  if (s.Stretch) {  // the format scales the image when it places it
    bmp->Canvas().Draw(0, 0, *g);
    return bmp;
  }
  if (!s.Center) {
    if (natural) {
      int w = boxW < gw ? iw : gw;
      int h = boxH < gh ? ih : gh;
      if (w != gw || h != gh) resizeAndFill(*bmp, w, h, item.Brush);
    } else {
      resizeAndFill(*bmp, iw, ih, item.Brush);
    }
    bmp->Canvas().Draw(0, 0, *g);
    return bmp;
  }

  // Centred, not stretched.
  const int dx = roundPx((item.Width - gw) / 2), dy = roundPx((item.Height - gh) / 2);
  if (!natural) {
    resizeAndFill(*bmp, iw, ih, item.Brush);
    bmp->Canvas().Draw(dx, dy, *g);
  } else if (boxW > gw && boxH > gh) {
    bmp->Canvas().Draw(0, 0, *g);
  } else if (boxH >= gh) {
    resizeAndFill(*bmp, iw, gh, item.Brush);
    bmp->Canvas().Draw(dx, 0, *g);
  } else if (boxW >= gw) {
    resizeAndFill(*bmp, gw, ih, item.Brush);
    bmp->Canvas().Draw(0, dy, *g);
  } else {
    resizeAndFill(*bmp, iw, ih, item.Brush);
    bmp->Canvas().Draw(dx, dy, *g);
  }
  return bmp;
}

std::unique_ptr<TMetafile> TpqCustomDocumentEngine::ImageToMetafile(const TpqImageItem& item) {
  const TGraphic* g = GetImage(item.ImageIndex);
  if (!g) throw EInvalidGraphic("No image at index " + std::to_string(item.ImageIndex));
  const TpqImageSettings& s = item.Settings;
  const int gw = g->Width(), gh = g->Height();
  int w = roundPx(item.Width), h = roundPx(item.Height);
  const bool naturalSize = s.Stretch && !s.ActualSize && Capabilities().Contains(ecImageScaling);
  if (naturalSize) {
    w = gw;
    h = gh;
  }

  auto mf = std::make_unique<TMetafile>();
  mf->SetEnhanced(true);
  mf->SetSize(w, h);
  {
    TMetafileCanvas canvas(*mf);
    canvas.Brush().Assign(item.Brush);
    canvas.FillRect(Rect(0, 0, w, h));
    if (s.ActualSize || (s.Stretch && !naturalSize))
      canvas.StretchDraw(Rect(0, 0, w, h), *g);
    else if (s.Center && !s.Stretch)
      canvas.Draw(roundPx((item.Width - gw) / 2), roundPx((item.Height - gh) / 2), *g);
    else
      canvas.Draw(0, 0, *g);
  }  // the recording is finished here
  if (mf->Width() != w || mf->Height() != h) mf->SetSize(w, h);
  return mf;
}

std::unique_ptr<TMemoryStream> TpqCustomDocumentEngine::BitmapToStream(const TBitmap& bitmap, bool asJPEG,
                                                                       int jpegQuality) {
  auto out = std::make_unique<TMemoryStream>();
  if (asJPEG) {
    TBitmap source(bitmap);
    // A one-row image is given a second row, a copy of the first, before encoding.
    if (source.Height() == 1) {
      source.SetHeight(2);
      std::copy_n(source.ScanLine(0), source.Width(), source.ScanLine(1));
    }
    TJPEGImage jpeg;
    jpeg.Assign(source);
    jpeg.SetCompressionQuality(jpegQuality);
    jpeg.Compress();
    jpeg.SaveToStream(*out);
  } else {
    TGIFImage gif;
    gif.Assign(bitmap);
    gif.SaveToStream(*out);
  }
  out->SetPosition(0);
  return out;
}

std::unique_ptr<TpqExtMemStream> TpqCustomDocumentEngine::BitmapToPNG(const TBitmap& bitmap, TColor transparentColor) {
  return WritePNG(bitmap, transparentColor);
}

// ---- Rotated text --------------------------------------------------------------------------

std::unique_ptr<TBitmap> TpqCustomDocumentEngine::RotatedTextToBitmap(TpqTextItem& item) {
  const std::string line = item.Lines.empty() ? std::string() : item.Lines.front();
  // Rotation may arrive negative (SetTextRotation keeps the sign); -90 is 270.
  const int a = ((item.Rotation % 360) + 360) % 360;
  const TColor key = keyColorAvoiding({item.Font.Color()});

  TSize size = TextSize(line, item.Font);
  auto bmp = newBitmap(std::max(0, size.cx), std::max(0, size.cy));
  makeTransparent(*bmp, key);
  TFont font(item.Font);
  font.SetOrientation(a * 10);
  bmp->Canvas().Font().Assign(font);

  const double w = bmp->Canvas().TextWidth(line), h = bmp->Canvas().TextHeight(line);
  double c = a < 90 ? 90 - a : a < 180 ? a - 90 : a < 270 ? 270 - a : a - 270;
  c *= std::numbers::pi / 180;
  const int A = roundPx(std::sin(c) * w), B = roundPx(w * std::cos(c));
  const int C = roundPx(std::cos(c) * h), D = roundPx(h * std::sin(c));

  setSize(*bmp, A + C, B + D);  // drops the canvas: font and brush are set again
  makeTransparent(*bmp, key);
  TCanvas& canvas = bmp->Canvas();
  canvas.Font().Assign(font);
  canvas.Brush().SetStyle(bsClear);

  int sx, sy;
  if (a < 90) {
    sx = 0;
    sy = B;
  } else if (a < 180) {
    sx = A;
    sy = B + D;
  } else if (a < 270) {
    sx = A + C;
    sy = D;
  } else {
    sx = C;
    sy = 0;
  }
  canvas.TextOut(sx, sy, line);
  item.X -= sx;
  item.Y -= sy;
  return bmp;
}

// ---- Base shape renderers ------------------------------------------------------------------

namespace {

struct PixelBox {
  int left, top, right, bottom;
};

// The kinds whose first two points are the corners of a bounding rectangle; the others are
// lists of points.
bool hasCornerPoints(TpqShapeKind kind) { return kind != skPolygon && kind != skPolyLine && kind != skPolyBezier; }

PixelBox boundingBox(TpqShapeKind kind, const TpqPoints& pts) {
  size_t n = hasCornerPoints(kind) ? std::min<size_t>(2, pts.size()) : pts.size();
  double l = pts[0].X, t = pts[0].Y, r = l, b = t;
  for (size_t i = 1; i < n; ++i) {
    l = std::min(l, pts[i].X);
    r = std::max(r, pts[i].X);
    t = std::min(t, pts[i].Y);
    b = std::max(b, pts[i].Y);
  }
  return {roundPx(l), roundPx(t), roundPx(r), roundPx(b)};
}

// Arcs, chords and pies draw only part of their ellipse: a large one gets the box of that
// part (its arc, and the centre for a pie) widened by the pen, within the ellipse's box, so
// that a thin slice of a page-sized circle is not a page-sized picture. The arc runs as the
// raster canvas draws it: counter-clockwise on the screen from the start radial to the end
// radial.
PixelBox arcBox(TpqShapeKind kind, const TpqPoints& pts, const PixelBox& box, int penWidth) {
  const int w = box.right - box.left, h = box.bottom - box.top;
  if (static_cast<int64_t>(w) * h < 256 * 256) return box;
  const double cx = (box.left + box.right - 1) / 2.0, cy = (box.top + box.bottom - 1) / 2.0;
  const double rx = std::max(0.25, (w - 1) / 2.0), ry = std::max(0.25, (h - 1) / 2.0);
  const double x3 = roundPx(pts[2].X), y3 = roundPx(pts[2].Y), x4 = roundPx(pts[3].X), y4 = roundPx(pts[3].Y);
  const double a1 = std::atan2((y3 - cy) / ry, (x3 - cx) / rx);
  double a2 = std::atan2((y4 - cy) / ry, (x4 - cx) / rx);
  if (a2 >= a1) a2 -= 2 * std::numbers::pi;
  double l = cx + rx * std::cos(a1), r = l, t = cy + ry * std::sin(a1), b = t;
  auto take = [&](double a) {
    const double x = cx + rx * std::cos(a), y = cy + ry * std::sin(a);
    l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
  };
  take(a2);
  // The extremes of the ellipse that the arc passes: multiples of a quarter turn.
  for (double a = std::floor(a1 / (std::numbers::pi / 2)) * (std::numbers::pi / 2); a > a2; a -= std::numbers::pi / 2)
    if (a < a1) take(a);
  if (kind == skPie) {
    l = std::min(l, cx), r = std::max(r, cx), t = std::min(t, cy), b = std::max(b, cy);
  }
  const double pad = std::max(1, penWidth) + 3;
  return {std::max(box.left, static_cast<int>(std::floor(l - pad))),
          std::max(box.top, static_cast<int>(std::floor(t - pad))),
          std::min(box.right, static_cast<int>(std::ceil(r + pad)) + 1),
          std::min(box.bottom, static_cast<int>(std::ceil(b + pad)) + 1)};
}

// One drawing routine per kind, on the box-relative canvas.
using ShapeDrawer = void (*)(TCanvas& c, const std::vector<TPoint>& p, const TpqPoints& raw);

void drawLine(TCanvas& c, const std::vector<TPoint>& p, const TpqPoints&) {
  c.MoveTo(p[0].X, p[0].Y);
  c.LineTo(p[1].X, p[1].Y);
}
void drawRectangle(TCanvas& c, const std::vector<TPoint>& p, const TpqPoints&) {
  c.Rectangle(p[0].X, p[0].Y, p[1].X, p[1].Y);
}
void drawRoundRect(TCanvas& c, const std::vector<TPoint>& p, const TpqPoints& raw) {
  // The third point is the corner ellipse's width and height, not a position.
  c.RoundRect(p[0].X, p[0].Y, p[1].X, p[1].Y, roundPx(raw[2].X), roundPx(raw[2].Y));
}
void drawEllipse(TCanvas& c, const std::vector<TPoint>& p, const TpqPoints&) {
  c.Ellipse(p[0].X, p[0].Y, p[1].X, p[1].Y);
}
void drawPolygon(TCanvas& c, const std::vector<TPoint>& p, const TpqPoints&) {
  c.Polygon(p.data(), static_cast<int>(p.size()));
}
void drawPolyLine(TCanvas& c, const std::vector<TPoint>& p, const TpqPoints&) {
  c.Polyline(p.data(), static_cast<int>(p.size()));
}
void drawArc(TCanvas& c, const std::vector<TPoint>& p, const TpqPoints&) {
  c.Arc(p[0].X, p[0].Y, p[1].X, p[1].Y, p[2].X, p[2].Y, p[3].X, p[3].Y);
}
void drawChord(TCanvas& c, const std::vector<TPoint>& p, const TpqPoints&) {
  c.Chord(p[0].X, p[0].Y, p[1].X, p[1].Y, p[2].X, p[2].Y, p[3].X, p[3].Y);
}
void drawPie(TCanvas& c, const std::vector<TPoint>& p, const TpqPoints&) {
  c.Pie(p[0].X, p[0].Y, p[1].X, p[1].Y, p[2].X, p[2].Y, p[3].X, p[3].Y);
}
void drawPolyBezier(TCanvas& c, const std::vector<TPoint>& p, const TpqPoints&) {
  c.PolyBezier(p.data(), static_cast<int>(p.size()));
}

struct ShapeKindInfo {
  ShapeDrawer draw;
  size_t minPoints;
};

ShapeKindInfo shapeKindInfo(TpqShapeKind kind) {
  switch (kind) {
    case skLine: return {drawLine, 2};
    case skRectangle: return {drawRectangle, 2};
    case skRoundRect: return {drawRoundRect, 3};
    case skEllipse: return {drawEllipse, 2};
    case skPolygon: return {drawPolygon, 1};
    case skPolyLine: return {drawPolyLine, 1};
    case skArc: return {drawArc, 4};
    case skChord: return {drawChord, 4};
    case skPie: return {drawPie, 4};
    case skPolyBezier: return {drawPolyBezier, 1};
  }
  return {nullptr, 0};
}

// Draws the shape on bmp, a transparent bitmap of its box (the part on the page being
// output, when there is one); false when nothing of it lies on the page.
bool drawShapeBitmap(TpqShapeKind kind, const ShapeKindInfo& info, const TPen& pen, const TBrush* brush,
                     const TpqPoints& points, bool winding, const TpqPageItem* page, TBitmap& bmp, PixelBox& box) {
  box = boundingBox(kind, points);
  if (kind == skArc || kind == skChord || kind == skPie) box = arcBox(kind, points, box, pen.Width());
  // Only what lies on the page is drawn: a shape reaching far off the page (a damaged
  // coordinate) gets a picture of its part on the page, as the other formats show it.
  if (page) {
    const int pad = std::max(1, pen.Width()) + 2;
    const int pw = roundPx(page->Page.WidthPx()), ph = roundPx(page->Page.HeightPx());
    if (pw > 0 && ph > 0) {
      if (box.right < -pad || box.bottom < -pad || box.left > pw + pad || box.top > ph + pad) return false;
      box = {std::max(box.left, -pad), std::max(box.top, -pad), std::min(box.right, pw + pad),
             std::min(box.bottom, ph + pad)};
    }
  }
  // A horizontal or vertical line has a box of no height or width; one pixel keeps it.
  const int w = std::max(1, box.right - box.left), h = std::max(1, box.bottom - box.top);
  setSize(bmp, w, h);
  makeTransparent(bmp, keyColorAvoiding({pen.Color(), brush ? brush->Color() : pen.Color()}));
  TCanvas& canvas = bmp.Canvas();
  canvas.Pen().Assign(pen);
  if (brush)
    canvas.Brush().Assign(*brush);
  else
    canvas.Brush().SetStyle(bsClear);
  canvas.SetPolyFillMode(winding ? WINDING : ALTERNATE);

  // Corners are drawn as given (a line keeps its direction); the canvas orders rectangles.
  std::vector<TPoint> rel;
  rel.reserve(points.size());
  for (const TpqPoint& p : points) rel.push_back({roundPx(p.X) - box.left, roundPx(p.Y) - box.top});
  info.draw(canvas, rel, points);

  return true;
}

}  // namespace

void TpqCustomDocumentEngine::RenderShapeViaBitmap(TpqShapeKind kind, const TPen& pen, const TBrush* brush,
                                                   const TpqPoints& points, bool winding) {
  ShapeKindInfo info = shapeKindInfo(kind);
  // A shape short of the points its kind needs has nothing to draw.
  if (!info.draw || points.size() < info.minPoints) return;

  TBitmap bmp;
  PixelBox box{};
  try {
    if (!drawShapeBitmap(kind, info, pen, brush, points, winding, OutputPageItem(), bmp, box)) return;
  } catch (const EPictureOutOfRange& e) {
    PictureSkipped(e.Message());
    return;
  }
  RenderBitmap(bmp, box.left, box.top);
}

}  // namespace quill
