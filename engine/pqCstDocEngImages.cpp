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
    throw EOutOfResources("Pixel size or position " + (std::isfinite(v) ? FormatFixed(v, 1) : std::string("NaN")) +
                          " is out of range");
  return static_cast<int>(RoundHalfEven(v));
}

// Fills the whole bitmap with a brush (a clear brush leaves it as it is).
void fillWithBrush(TBitmap& bmp, const TBrush& brush) {
  TCanvas& c = bmp.Canvas();
  c.Brush().Assign(brush);
  c.FillRect(Rect(0, 0, bmp.Width(), bmp.Height()));
}

// Resizing drops the bitmap's canvas, so the fill is laid again with a fresh one.
void resizeAndFill(TBitmap& bmp, int w, int h, const TBrush& brush) {
  bmp.SetSize(w, h);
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

  auto bmp = std::make_unique<TBitmap>(gw, gh);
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
  auto bmp = std::make_unique<TBitmap>(std::max(0, size.cx), std::max(0, size.cy));
  makeTransparent(*bmp, key);
  TFont font(item.Font);
  font.SetOrientation(a * 10);
  bmp->Canvas().Font().Assign(font);

  const double w = bmp->Canvas().TextWidth(line), h = bmp->Canvas().TextHeight(line);
  double c = a < 90 ? 90 - a : a < 180 ? a - 90 : a < 270 ? 270 - a : a - 270;
  c *= std::numbers::pi / 180;
  const int A = roundPx(std::sin(c) * w), B = roundPx(w * std::cos(c));
  const int C = roundPx(std::cos(c) * h), D = roundPx(h * std::sin(c));

  bmp->SetSize(A + C, B + D);  // drops the canvas: font and brush are set again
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

}  // namespace

void TpqCustomDocumentEngine::RenderShapeViaBitmap(TpqShapeKind kind, const TPen& pen, const TBrush* brush,
                                                   const TpqPoints& points) {
  ShapeKindInfo info = shapeKindInfo(kind);
  // A shape short of the points its kind needs has nothing to draw.
  if (!info.draw || points.size() < info.minPoints) return;

  PixelBox box = boundingBox(kind, points);
  // A horizontal or vertical line has a box of no height or width; one pixel keeps it.
  const int w = std::max(1, box.right - box.left), h = std::max(1, box.bottom - box.top);
  TBitmap bmp(w, h);
  makeTransparent(bmp, keyColorAvoiding({pen.Color(), brush ? brush->Color() : pen.Color()}));
  TCanvas& canvas = bmp.Canvas();
  canvas.Pen().Assign(pen);
  if (brush)
    canvas.Brush().Assign(*brush);
  else
    canvas.Brush().SetStyle(bsClear);

  // Corners are drawn as given (a line keeps its direction); the canvas orders rectangles.
  std::vector<TPoint> rel;
  rel.reserve(points.size());
  for (const TpqPoint& p : points) rel.push_back({roundPx(p.X) - box.left, roundPx(p.Y) - box.top});
  info.draw(canvas, rel, points);

  RenderBitmap(bmp, box.left, box.top);
}

}  // namespace quill
