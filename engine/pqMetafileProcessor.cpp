// The metafile processor: one handler per EMF record kind, the device-context state they
// share, and the two heuristics on top (text decoration bars, mask and image pairs).
#include "engine/pqMetafileProcessor.h"
#include "engine/pqUtils.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>

#include "platform/CodePage.h"
#include "platform/EmfDib.h"
#include "platform/EmfPlayer.h"
#include "platform/EmfReader.h"
#include "platform/Fonts.h"
#include "platform/Screen.h"
#include "platform/SysUtils.h"
#include "platform/TextShaper.h"

namespace quill {

using namespace vcl::emf;
using vcl::TPoint;
using vcl::TRect;

namespace {

double rnd(double v) { return std::nearbyint(v); }

// Plain integer conversion of a Double that may be anything (NaN, huge) after mapping.
int clampInt(double v) {
  if (!(v == v)) return 0;
  return static_cast<int>(std::clamp(v, -1e9, 1e9));
}

TPenStyle penStyleOf(uint32_t style) {
  static constexpr TPenStyle styles[] = {psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame};
  uint32_t s = style & PS_STYLE_MASK;
  return s < 7 ? styles[s] : psSolid;
}

TBrush solidBrush(TColor c) {
  TBrush b;
  b.SetColor(c);
  b.SetStyle(bsSolid);
  return b;
}

TPen solidPen(TColor c) {
  TPen p;
  p.SetColor(c);
  p.SetWidth(1);
  p.SetStyle(psSolid);
  return p;
}

// EMF colours (COLORREF) are 0x00BBGGRR, as TColor; the top byte is a flag, not colour.
TColor colorOf(uint32_t colorRef) { return static_cast<TColor>(colorRef & 0xFFFFFF); }

TpqRect normalized(TpqRect r) {
  if (r.Left > r.Right) std::swap(r.Left, r.Right);
  if (r.Top > r.Bottom) std::swap(r.Top, r.Bottom);
  return r;
}

}  // namespace

// ---- Creation ----------------------------------------------------------------------------
TpqMetafileProcessor::TpqMetafileProcessor(TpqCustomDocumentEngine& engine) : fEngine(engine) {
  auto on = [&](TpqItemsToRenderKind kind, TpqEngineCapability cap) {
    return engine.ItemsToRender().Contains(kind) && engine.Capabilities().Contains(cap);
  };
  fTextOn = on(irText, ecText);
  fImagesOn = on(irImage, ecImage);
  fShapesOn = on(irShape, ecShape);
  // The DC brush (white) and the black pen are selected in a fresh device context.
  fState.Brush = solidBrush(clWhite);
  fState.Pen = solidPen(clBlack);
}

TpqMetafileProcessor::~TpqMetafileProcessor() = default;

// ---- Replay ------------------------------------------------------------------------------
void TpqMetafileProcessor::Play(const TMetafile& metafile, double x, double y) {
  const std::vector<uint8_t>& data = metafile.Data();
  PlayEmf(data.data(), data.size(), x, y);
}

void TpqMetafileProcessor::PlayEmf(const uint8_t* data, size_t size, double x, double y) {
  fOriginX = x;
  fOriginY = y;
  if (!itemList() || !vcl::EmfReader::LooksLikeEmf(data, size)) return;
  vcl::EmfReader reader;
  std::vector<uint8_t> flattened;
  try {
    reader = vcl::EmfReader::Parse(data, size);
    deviceMapping(reader.Header());
    if (vcl::DrawsInEmfPlusOnly(reader)) {
      // Engines take EMF records: the platform's player draws the EMF+ records onto a
      // recording canvas, in the same device pixels, and that recording is processed.
      const vcl::EmfHeader& h = reader.Header();
      const TRect& f = h.frame;
      double fl = std::min(f.Left, f.Right) * h.PixelsPerMMX() / 100,
             ft = std::min(f.Top, f.Bottom) * h.PixelsPerMMY() / 100;
      double fw = std::abs(double(f.Right) - f.Left) * h.PixelsPerMMX() / 100;
      double fh = std::abs(double(f.Bottom) - f.Top) * h.PixelsPerMMY() / 100;
      TRect dest{clampInt(fl), clampInt(ft), clampInt(fl + std::max(1.0, fw)), clampInt(ft + std::max(1.0, fh))};
      TMetafile flat;
      flat.SetSize(std::clamp(dest.Right, 1, 1 << 20), std::clamp(dest.Bottom, 1, 1 << 20));
      {
        vcl::TMetafileCanvas canvas(flat);
        vcl::PlayEmf(reader, canvas, dest);
      }
      flattened = flat.Data();
      reader = vcl::EmfReader::Parse(flattened);
    }
  } catch (const vcl::Exception&) {
    return;
  }
  const auto& table = handlers();
  for (const vcl::EmfRecord& rec : reader.Records()) {
    if (rec.type >= table.size() || !table[rec.type]) continue;
    ++fRecordsHandled;
    try {
      (this->*table[rec.type])(rec.bytes);
    } catch (const vcl::Exception&) {
      // A record whose content the platform refuses (an absurd bitmap, say) is skipped.
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {}
  }
}

const std::array<TpqMetafileProcessor::Handler, EMR_MAX_TYPE + 1>& TpqMetafileProcessor::handlers() {
  static const auto table = [] {
    std::array<Handler, EMR_MAX_TYPE + 1> t{};
    using P = TpqMetafileProcessor;
    t[EMR_SETWINDOWEXTEX] = &P::onSetWindowExt;
    t[EMR_SETVIEWPORTEXTEX] = &P::onSetViewportExt;
    t[EMR_SETWINDOWORGEX] = &P::onSetWindowOrg;
    t[EMR_SETVIEWPORTORGEX] = &P::onSetViewportOrg;
    t[EMR_SCALEVIEWPORTEXTEX] = &P::onScaleViewportExt;
    t[EMR_SCALEWINDOWEXTEX] = &P::onScaleWindowExt;
    t[EMR_SETMAPMODE] = &P::onSetMapMode;
    t[EMR_SETWORLDTRANSFORM] = &P::onSetWorldTransform;
    t[EMR_MODIFYWORLDTRANSFORM] = &P::onModifyWorldTransform;
    t[EMR_SAVEDC] = &P::onSaveDC;
    t[EMR_RESTOREDC] = &P::onRestoreDC;
    t[EMR_SETBKMODE] = &P::onSetBkMode;
    t[EMR_SETBKCOLOR] = &P::onSetBkColor;
    t[EMR_SETTEXTCOLOR] = &P::onSetTextColor;
    t[EMR_SETTEXTALIGN] = &P::onSetTextAlign;
    for (uint32_t k : {EMR_SETPOLYFILLMODE, EMR_SETROP2, EMR_SETSTRETCHBLTMODE, EMR_SETMITERLIMIT, EMR_SETICMMODE})
      t[k] = &P::onStoreOnly;
    t[EMR_MOVETOEX] = &P::onMoveTo;
    t[EMR_INTERSECTCLIPRECT] = &P::onIntersectClipRect;
    t[EMR_BEGINPATH] = &P::onBeginPath;
    t[EMR_ENDPATH] = &P::onEndPath;
    t[EMR_ABORTPATH] = &P::onAbortPath;
    t[EMR_CLOSEFIGURE] = &P::onCloseFigure;
    t[EMR_FILLPATH] = &P::onFillPath;
    t[EMR_STROKEPATH] = &P::onStrokePath;
    t[EMR_STROKEANDFILLPATH] = &P::onStrokeAndFillPath;
    t[EMR_SELECTCLIPPATH] = &P::onSelectClipPath;
    t[EMR_EXTSELECTCLIPRGN] = &P::onExtSelectClipRgn;
    t[EMR_POLYDRAW] = &P::onPolyDraw;
    t[EMR_POLYDRAW16] = &P::onPolyDraw;
    t[EMR_ANGLEARC] = &P::onAngleArc;
    t[EMR_ARCTO] = &P::onArcTo;
    t[EMR_PLGBLT] = &P::onPlgBlt;
    t[EMR_ALPHABLEND] = &P::onAlphaBlend;
    t[EMR_TRANSPARENTBLT] = &P::onTransparentBlt;
    t[EMR_CREATEPEN] = &P::onCreatePen;
    t[EMR_EXTCREATEPEN] = &P::onExtCreatePen;
    t[EMR_CREATEBRUSHINDIRECT] = &P::onCreateBrushIndirect;
    t[EMR_CREATEDIBPATTERNBRUSHPT] = &P::onCreateDibPatternBrush;
    t[EMR_EXTCREATEFONTINDIRECTW] = &P::onExtCreateFont;
    t[EMR_CREATEPALETTE] = &P::onCreatePalette;
    t[EMR_SELECTPALETTE] = &P::onSelectPalette;
    t[EMR_SELECTOBJECT] = &P::onSelectObject;
    t[EMR_DELETEOBJECT] = &P::onDeleteObject;
    t[EMR_LINETO] = &P::onLineTo;
    t[EMR_RECTANGLE] = &P::onRectangle;
    t[EMR_ELLIPSE] = &P::onEllipse;
    t[EMR_ROUNDRECT] = &P::onRoundRect;
    t[EMR_ARC] = &P::onArc;
    t[EMR_CHORD] = &P::onChord;
    t[EMR_PIE] = &P::onPie;
    t[EMR_POLYGON] = &P::onPolygon;
    t[EMR_POLYGON16] = &P::onPolygon16;
    t[EMR_POLYLINE] = &P::onPolyline;
    t[EMR_POLYLINE16] = &P::onPolyline16;
    t[EMR_POLYLINETO] = &P::onPolylineTo;
    t[EMR_POLYLINETO16] = &P::onPolylineTo16;
    t[EMR_POLYPOLYGON] = &P::onPolyPolygon;
    t[EMR_POLYPOLYGON16] = &P::onPolyPolygon16;
    t[EMR_POLYPOLYLINE] = &P::onPolyPolyline;
    t[EMR_POLYPOLYLINE16] = &P::onPolyPolyline16;
    t[EMR_POLYBEZIER] = &P::onPolyBezier;
    t[EMR_POLYBEZIER16] = &P::onPolyBezier16;
    t[EMR_POLYBEZIERTO] = &P::onPolyBezierTo;
    t[EMR_POLYBEZIERTO16] = &P::onPolyBezierTo16;
    t[EMR_FILLRGN] = &P::onFillRgn;
    t[EMR_BITBLT] = &P::onBitBlt;
    t[EMR_STRETCHBLT] = &P::onStretchBlt;
    t[EMR_MASKBLT] = &P::onMaskBlt;
    t[EMR_STRETCHDIBITS] = &P::onStretchDIBits;
    t[EMR_SETDIBITSTODEVICE] = &P::onSetDIBitsToDevice;
    t[EMR_EXTTEXTOUTA] = &P::onExtTextOutA;
    t[EMR_EXTTEXTOUTW] = &P::onExtTextOutW;
    t[EMR_EOF] = &P::onEof;
    return t;
  }();
  return table;
}

// ---- Mapping -----------------------------------------------------------------------------
// A metafile recorded on a device other than the screen (a printer, a 1200 dpi reference, a
// screen of another resolution) has its device pixels turned into page pixels: scaled by
// the screen's pixels per millimetre over the device's. Screen recordings keep their pixels.
// The device's origin stays at the origin the metafile is played at (a caller that wants the
// frame's corner there plays it at minus the corner, see TpqGraphicDocument).
void TpqMetafileProcessor::deviceMapping(const vcl::EmfHeader& h) {
  constexpr double screenPerMM = 96 / 25.4;
  fDevScaleX = fDevScaleY = 1;
  fPxPerMMX = h.PixelsPerMMX(), fPxPerMMY = h.PixelsPerMMY();
  if (!(fPxPerMMX > 0 && fPxPerMMY > 0 && std::isfinite(fPxPerMMX) && std::isfinite(fPxPerMMY)))
    fPxPerMMX = fPxPerMMY = screenPerMM;
  auto near = [&](double perMM) { return perMM > screenPerMM * 0.99 && perMM < screenPerMM * 1.01; };
  if (near(fPxPerMMX) && near(fPxPerMMY)) return;
  fDevScaleX = screenPerMM / fPxPerMMX, fDevScaleY = screenPerMM / fPxPerMMY;
}

TpqPoint TpqMetafileProcessor::mapPointNoOrigin(double x, double y) const {
  const TpqMetaState& s = fState;
  double wx = x * s.M11 + y * s.M21 + s.Dx;
  double wy = x * s.M12 + y * s.M22 + s.Dy;
  return toPage((wx - s.WindowOrg.X) * s.ScaleX + s.ViewportOrg.X, (wy - s.WindowOrg.Y) * s.ScaleY + s.ViewportOrg.Y);
}

TpqPoint TpqMetafileProcessor::mapPoint(double x, double y) const {
  TpqPoint p = mapPointNoOrigin(x, y);
  return {p.X + fOriginX, p.Y + fOriginY};
}

TpqRect TpqMetafileProcessor::mapRectNoOrigin(const TRect& r) const {
  TpqPoint a = mapPointNoOrigin(r.Left, r.Top), b = mapPointNoOrigin(r.Right, r.Bottom);
  return {a.X, a.Y, b.X, b.Y};
}

bool TpqMetafileProcessor::isotropicMode() const {
  return fState.MapMode == MM_ISOTROPIC || fState.MapMode == MM_ANISOTROPIC;
}

void TpqMetafileProcessor::recomputeScales() {
  if (!isotropicMode()) return;
  TpqMetaState& s = fState;
  // A zero window extent has no scale; keep the last usable one.
  if (s.WindowExt.X != 0) s.ScaleX = static_cast<double>(s.ViewportExt.X) / s.WindowExt.X;
  if (s.WindowExt.Y != 0) s.ScaleY = static_cast<double>(s.ViewportExt.Y) / s.WindowExt.Y;
}

// ---- Lists -------------------------------------------------------------------------------
TpqItemList* TpqMetafileProcessor::itemList() const { return fEngine.fCurItems; }

TpqItemList* TpqMetafileProcessor::textList() const {
  return fEngine.fSortText && fEngine.fCurTexts ? fEngine.fCurTexts : fEngine.fCurItems;
}

int TpqMetafileProcessor::addImage(std::unique_ptr<TGraphic> graphic) {
  fEngine.fImages.push_back(std::move(graphic));
  const int index = static_cast<int>(fEngine.fImages.size()) - 1;
  // A picture of a metafile played on a page belongs to that page alone.
  const int page = fEngine.fCurrentPage;
  if (fEngine.fCurrentBand == bdPage && page >= 1 && page <= static_cast<int>(fEngine.fPages.size()) &&
      fEngine.fPages[static_cast<size_t>(page - 1)])
    fEngine.fPages[static_cast<size_t>(page - 1)]->OwnImages.push_back(index);
  return index;
}

// ---- Mapping records ---------------------------------------------------------------------
void TpqMetafileProcessor::onSetWindowExt(const Record& r) {
  TSize e = EmrSetExtentEx(r).szlExtent();
  fState.WindowExt = {e.cx, e.cy};
  recomputeScales();
}

void TpqMetafileProcessor::onSetViewportExt(const Record& r) {
  TSize e = EmrSetExtentEx(r).szlExtent();
  fState.ViewportExt = {e.cx, e.cy};
  recomputeScales();
}

void TpqMetafileProcessor::onSetWindowOrg(const Record& r) { fState.WindowOrg = EmrSetOriginEx(r).ptlOrigin(); }
void TpqMetafileProcessor::onSetViewportOrg(const Record& r) { fState.ViewportOrg = EmrSetOriginEx(r).ptlOrigin(); }

namespace {
// extent := extent * num div den per axis, in integer arithmetic; a zero denominator leaves
// that axis alone.
void scaleExtent(TPoint& ext, const ByteView& r) {
  EmrScaleExtentEx s(r);
  int64_t xNum = s.xNum(), xDen = s.xDenom(), yNum = s.yNum(), yDen = s.yDenom();
  if (xDen != 0) ext.X = static_cast<int>(std::clamp<int64_t>(ext.X * xNum / xDen, INT32_MIN, INT32_MAX));
  if (yDen != 0) ext.Y = static_cast<int>(std::clamp<int64_t>(ext.Y * yNum / yDen, INT32_MIN, INT32_MAX));
}
}  // namespace

void TpqMetafileProcessor::onScaleViewportExt(const Record& r) {
  scaleExtent(fState.ViewportExt, r);
  recomputeScales();
}

void TpqMetafileProcessor::onScaleWindowExt(const Record& r) {
  scaleExtent(fState.WindowExt, r);
  recomputeScales();
}

void TpqMetafileProcessor::onSetMapMode(const Record& r) {
  fState.MapMode = static_cast<int>(EmrSetMode(r).iMode());
  // The fixed modes: logical units of a length, y growing upwards, in the device's pixels.
  double mm = 0;
  switch (fState.MapMode) {
    case MM_LOMETRIC: mm = 0.1; break;
    case MM_HIMETRIC: mm = 0.01; break;
    case MM_LOENGLISH: mm = 0.254; break;
    case MM_HIENGLISH: mm = 0.0254; break;
    case MM_TWIPS: mm = 25.4 / 1440; break;
    default: break;
  }
  if (mm > 0) {
    fState.ScaleX = mm * fPxPerMMX;
    fState.ScaleY = -mm * fPxPerMMY;
    return;
  }
  if (fState.MapMode != MM_TEXT) return;
  fState.WindowOrg = fState.ViewportOrg = {0, 0};
  fState.WindowExt = fState.ViewportExt = {1, 1};
  fState.ScaleX = fState.ScaleY = 1;
}

void TpqMetafileProcessor::onSetWorldTransform(const Record& r) {
  TpqMetaState& s = fState;
  XFormFields x = EmrSetWorldTransform(r).xform();
  if (!x.Finite()) return;
  s.M11 = x.eM11, s.M12 = x.eM12, s.M21 = x.eM21, s.M22 = x.eM22, s.Dx = x.eDx, s.Dy = x.eDy;
}

void TpqMetafileProcessor::onModifyWorldTransform(const Record& r) {
  TpqMetaState& s = fState;
  EmrModifyWorldTransform rec(r);
  XFormFields x = rec.xform();
  if (!x.Finite()) return;
  float a11 = x.eM11, a12 = x.eM12, a21 = x.eM21, a22 = x.eM22, adx = x.eDx, ady = x.eDy;
  float b11 = s.M11, b12 = s.M12, b21 = s.M21, b22 = s.M22, bdx = s.Dx, bdy = s.Dy;
  switch (rec.iMode()) {
    case MWT_IDENTITY: s.M11 = 1, s.M12 = 0, s.M21 = 0, s.M22 = 1, s.Dx = 0, s.Dy = 0; return;
    case MWT_LEFTMULTIPLY:  // record x current
      s.M11 = a11 * b11 + a12 * b21, s.M12 = a11 * b12 + a12 * b22;
      s.M21 = a21 * b11 + a22 * b21, s.M22 = a21 * b12 + a22 * b22;
      s.Dx = adx * b11 + ady * b21 + bdx, s.Dy = adx * b12 + ady * b22 + bdy;
      return;
    case MWT_RIGHTMULTIPLY:  // current x record
      s.M11 = b11 * a11 + b12 * a21, s.M12 = b11 * a12 + b12 * a22;
      s.M21 = b21 * a11 + b22 * a21, s.M22 = b21 * a12 + b22 * a22;
      s.Dx = bdx * a11 + bdy * a21 + adx, s.Dy = bdx * a12 + bdy * a22 + ady;
      return;
    default:  // MWT_SET, and anything a writer put there by mistake
      onSetWorldTransform(r);
  }
}

// ---- Saved states ------------------------------------------------------------------------
void TpqMetafileProcessor::onSaveDC(const Record&) { fSaved.push_back(fState); }

void TpqMetafileProcessor::onRestoreDC(const Record& r) {
  // Negative: relative to the last save (-1 is the last one); positive: the n-th save
  // counted from 1. The restored state and every later one are dropped.
  int64_t n = EmrRestoreDC(r).iRelative(), count = static_cast<int64_t>(fSaved.size());
  int64_t index = n < 0 ? count + n : n - 1;
  if (n == 0 || index < 0 || index >= count) return;
  fState = fSaved[static_cast<size_t>(index)];
  fSaved.resize(static_cast<size_t>(index));
}

// ---- Simple state ------------------------------------------------------------------------
void TpqMetafileProcessor::onSetBkMode(const Record& r) { fState.BkMode = static_cast<int>(EmrSetMode(r).iMode()); }
void TpqMetafileProcessor::onSetBkColor(const Record& r) { fState.BkColor = colorOf(EmrSetColor(r).crColor()); }
void TpqMetafileProcessor::onSetTextColor(const Record& r) { fState.TextColor = colorOf(EmrSetColor(r).crColor()); }
void TpqMetafileProcessor::onSetTextAlign(const Record& r) { fState.TextAlign = EmrSetMode(r).iMode(); }

void TpqMetafileProcessor::onStoreOnly(const Record& r) {
  // Kept for completeness; nothing the engines receive depends on them.
  EmrSetMode rec(r);
  int mode = static_cast<int>(rec.iMode());
  switch (rec.iType()) {
    case EMR_SETPOLYFILLMODE: fPolyFillMode = mode; break;
    case EMR_SETROP2: fRop2 = mode; break;
    case EMR_SETSTRETCHBLTMODE: fStretchBltMode = mode; break;
    case EMR_SETMITERLIMIT: fMiterLimit = EmrSetMiterLimit(r).eMiterLimit(); break;
    case EMR_SETICMMODE: fIcmMode = mode; break;
  }
}

void TpqMetafileProcessor::onMoveTo(const Record& r) {
  fCurrentPos = EmrPointL(r).ptl();
  fTextAdvance = 0;
}

void TpqMetafileProcessor::onIntersectClipRect(const Record& r) {
  setClip(normalized(mapRectNoOrigin(EmrBox(r).rclBox())), true);
}

// The clip becomes rect, or its intersection with the clip there is (an empty one cuts
// everything away).
void TpqMetafileProcessor::setClip(const TpqRect& rect, bool intersect) {
  TpqRect c = rect;
  if (intersect && fState.ClipSet) {
    const TpqRect& o = fState.Clip;
    c = {std::max(c.Left, o.Left), std::max(c.Top, o.Top), std::min(c.Right, o.Right), std::min(c.Bottom, o.Bottom)};
    if (c.Right < c.Left) c.Right = c.Left;
    if (c.Bottom < c.Top) c.Bottom = c.Top;
  }
  fState.Clip = c;
  fState.ClipSet = true;
}

// Items drawn while a clip is set carry it (page pixels), for the engines that cut items.
void TpqMetafileProcessor::cut(TpqDocumentItem& item) const {
  if (!fState.ClipSet) return;
  const TpqRect& c = fState.Clip;
  item.Clip = TpqRect{c.Left + fOriginX, c.Top + fOriginY, c.Right + fOriginX, c.Bottom + fOriginY};
}

void TpqMetafileProcessor::onBeginPath(const Record&) {
  fInPath = true;
  fPath.clear();
}

void TpqMetafileProcessor::onAbortPath(const Record&) {
  fInPath = false;
  fPath.clear();
}

void TpqMetafileProcessor::onCloseFigure(const Record&) {
  if (!fPath.empty()) fPath.back().Closed = true;
}

void TpqMetafileProcessor::onFillPath(const Record&) { drawPath(false, true); }
void TpqMetafileProcessor::onStrokePath(const Record&) { drawPath(true, false); }
void TpqMetafileProcessor::onStrokeAndFillPath(const Record&) { drawPath(true, true); }

// The path's bounds become the clip rectangle (what the engines' pictures can be cut by).
void TpqMetafileProcessor::onSelectClipPath(const Record&) {
  double l = 1e300, t = 1e300, r = -1e300, b = -1e300;
  for (const Figure& f : fPath)
    for (const TpqPoint& q : f.Points) {
      l = std::min(l, q.X), t = std::min(t, q.Y), r = std::max(r, q.X), b = std::max(b, q.Y);
    }
  fPath.clear();
  fInPath = false;
  if (l > r) return;
  setClip({l - fOriginX, t - fOriginY, r - fOriginX, b - fOriginY}, false);
}

// A region selected as the clip: its bounds (device pixels) are the clip rectangle; RGN_COPY
// without a region removes the clip.
void TpqMetafileProcessor::onExtSelectClipRgn(const Record& r) {
  EmrExtSelectClipRgn rec(r);
  RegionData rgn = rec.RgnData();
  if (rgn.b.size() < 32) {
    if (rec.iMode() == RGN_COPY) fState.ClipSet = false, fState.Clip = {};
    return;
  }
  if (rec.iMode() != RGN_COPY && rec.iMode() != RGN_AND) return;
  TRect b = rgn.rcBound();
  const TpqPoint a = toPage(b.Left, b.Top), c = toPage(b.Right, b.Bottom);
  setClip(normalized(TpqRect{a.X, a.Y, c.X, c.Y}), rec.iMode() == RGN_AND);
}

namespace {
// A cubic Bézier run (start point, then three points per segment) as a polyline.
TpqPoints flattenBezier(const TpqPoints& pts) {
  TpqPoints out;
  if (pts.empty()) return out;
  out.push_back(pts[0]);
  for (size_t i = 1; i + 2 < pts.size(); i += 3) {
    const TpqPoint start = out.back(), p1 = pts[i], p2 = pts[i + 1], p3 = pts[i + 2];
    for (int k = 1; k <= 12; ++k) {
      double t = k / 12.0, u = 1 - t;
      out.push_back({u * u * u * start.X + 3 * u * u * t * p1.X + 3 * u * t * t * p2.X + t * t * t * p3.X,
                     u * u * u * start.Y + 3 * u * u * t * p1.Y + 3 * u * t * t * p2.Y + t * t * t * p3.Y});
    }
  }
  return out;
}

TpqPoints ellipseOutline(const TpqPoint& a, const TpqPoint& b) {
  TpqPoints out;
  double cx = (a.X + b.X) / 2, cy = (a.Y + b.Y) / 2, rx = std::abs(b.X - a.X) / 2, ry = std::abs(b.Y - a.Y) / 2;
  for (int i = 0; i < 48; ++i) {
    double t = 2 * 3.14159265358979323846 * i / 48;
    out.push_back({cx + rx * std::cos(t), cy + ry * std::sin(t)});
  }
  return out;
}
}  // namespace

// A shape drawn while a path is open joins the path instead: boxes as closed figures, lines
// and curves continuing the open figure when they start where it ends.
void TpqMetafileProcessor::pathAppend(TpqShapeKind kind, const TpqPoints& points) {
  if (points.empty() || fPath.size() > 100000) return;
  TpqPoints pts;
  bool closed = false;
  switch (kind) {
    case skRectangle:
    case skRoundRect:
      if (points.size() < 2) return;
      pts = {points[0], {points[1].X, points[0].Y}, points[1], {points[0].X, points[1].Y}};
      closed = true;
      break;
    case skEllipse:
      if (points.size() < 2) return;
      pts = ellipseOutline(points[0], points[1]);
      closed = true;
      break;
    case skArc:
    case skChord:
    case skPie:
      if (points.size() < 4) return;
      pts = {points[2], points[3]};
      break;
    case skPolyBezier: pts = flattenBezier(points); break;
    case skPolygon: pts = points, closed = true; break;
    default: pts = points; break;
  }
  if (!closed && !fPath.empty() && !fPath.back().Closed && !fPath.back().Points.empty() &&
      fPath.back().Points.back() == pts.front()) {
    fPath.back().Points.insert(fPath.back().Points.end(), pts.begin() + 1, pts.end());
    return;
  }
  fPath.push_back(Figure{std::move(pts), closed});
}

void TpqMetafileProcessor::drawPath(bool stroke, bool fill) {
  std::vector<Figure> figures = std::move(fPath);
  fPath.clear();
  fInPath = false;
  if (!fShapesOn) return;
  std::erase_if(figures, [](const Figure& f) { return f.Points.size() < 2; });
  if (fill && figures.size() > 1) {
    // One filled shape: the inner figures cut holes in the outer ones.
    std::vector<TpqPoints> parts;
    for (Figure& f : figures) parts.push_back(std::move(f.Points));
    return addCompound(std::move(parts), stroke);
  }
  for (Figure& f : figures) {
    bool hairline = false;
    TPen pen = mappedPen(hairline);
    if (!stroke) pen.SetStyle(psClear), hairline = false;
    bool closed = fill || f.Closed;
    TBrush clear;
    clear.SetStyle(bsClear);
    auto item = std::make_unique<TpqShapeItem>(closed ? skPolygon : skPolyLine, pen, fill ? &fState.Brush : &clear);
    if (!fill) item->Brush.reset();
    item->Hairline = hairline;
    cut(*item);
    item->Points = std::move(f.Points);
    item->PointCount = static_cast<int>(item->Points.size());
    itemList()->push_back(std::move(item));
  }
}

void TpqMetafileProcessor::onEndPath(const Record&) {
  fInPath = false;
  fCurrentPos = {0, 0};
  fTextAdvance = 0;
}

// ---- Objects -----------------------------------------------------------------------------
void TpqMetafileProcessor::onCreatePen(const Record& r) {
  EmrCreatePen rec(r);
  TPen pen;
  pen.SetStyle(penStyleOf(rec.lopnStyle()));
  // Widths stay logical here; a shape maps them with the mapping it is drawn under.
  pen.SetWidth(static_cast<int>(std::min<int64_t>(std::abs(int64_t(rec.lopnWidthX())), INT32_MAX)));
  pen.SetColor(colorOf(rec.lopnColor()));
  fPens[rec.ihPen()] = pen;
}

void TpqMetafileProcessor::onExtCreatePen(const Record& r) {
  EmrExtCreatePen rec(r);
  TPen pen;
  uint32_t style = rec.elpPenStyle();
  pen.SetStyle(penStyleOf(style));
  if (rec.elpBrushStyle() == BS_NULL) pen.SetStyle(psClear);
  // A cosmetic pen is one device pixel wide whatever its width says (width 0).
  bool geometric = (style & EmrExtCreatePen::PS_GEOMETRIC) != 0;
  pen.SetWidth(geometric ? static_cast<int>(std::min<uint32_t>(rec.elpWidth(), INT32_MAX)) : 0);
  pen.SetColor(colorOf(rec.elpColor()));
  fPens[rec.ihPen()] = pen;
}

// A geometric pen's width is logical units: it scales with the mapping (the mean of the two
// axes' scales, as the world transform and window/viewport give them). Widths 0 and 1 of an
// old-style pen are cosmetic: one device pixel.
int TpqMetafileProcessor::mappedPenWidth(int64_t logical) const {
  if (logical <= 0) return 0;
  const TpqMetaState& s = fState;
  double sx = std::hypot(s.M11, s.M12) * std::abs(s.ScaleX * fDevScaleX);
  double sy = std::hypot(s.M21, s.M22) * std::abs(s.ScaleY * fDevScaleY);
  double w = double(logical) * std::sqrt(sx * sy);
  if (!(w == w)) return 1;
  if (w < 1) return 0;
  if (logical == 1) return 1;
  return static_cast<int>(std::clamp(rnd(w), 1.0, 1e6));
}

// The current pen as a shape draws it: its width mapped, and whether it is the thinnest line
// the device draws (then one pixel wide for engines that cannot draw thinner).
TPen TpqMetafileProcessor::mappedPen(bool& hairline) const {
  TPen pen = fState.Pen;
  const int width = mappedPenWidth(pen.Width());
  hairline = width == 0 && pen.Style() != psClear;
  pen.SetWidth(std::max(1, width));
  return pen;
}

void TpqMetafileProcessor::onCreateBrushIndirect(const Record& r) {
  static constexpr TBrushStyle hatches[] = {bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross};
  EmrCreateBrushIndirect rec(r);
  TBrush brush;
  brush.SetColor(colorOf(rec.lbColor()));
  uint32_t style = rec.lbStyle(), hatch = rec.lbHatch();
  if (style == BS_NULL)
    brush.SetStyle(bsClear);
  else if (style == BS_HATCHED && hatch < 6)
    brush.SetStyle(hatches[hatch]);
  else
    brush.SetStyle(bsSolid);
  fBrushes[rec.ihBrush()] = brush;
}

void TpqMetafileProcessor::onCreateDibPatternBrush(const Record& r) {
  EmrCreateDibPatternBrushPt rec(r);
  TBrush brush;
  if (rec.cbBmi() > 0 && rec.cbBits() > 0 && rec.HasPart(rec.offBmi(), rec.cbBmi()) &&
      rec.HasPart(rec.offBits(), rec.cbBits())) {
    std::unique_ptr<TBitmap> bmp =
        vcl::DecodeDib(rec.Part(rec.offBmi(), rec.cbBmi()), rec.Part(rec.offBits(), rec.cbBits()), rec.iUsage() == 1);
    if (bmp) brush.SetBitmap(std::shared_ptr<const TBitmap>(std::move(bmp)));
  }
  fBrushes[rec.ihBrush()] = brush;
}

void TpqMetafileProcessor::onExtCreateFont(const Record& r) {
  if (!fTextOn) return;
  EmrExtCreateFontIndirectW rec(r);
  TpqFont font;
  std::u16string face = rec.lfFaceName();
  if (!face.empty()) font.SetName(vcl::Utf16ToAnsi(face));
  font.SetCharset(rec.lfCharSet());
  uint8_t pitch = rec.lfPitchAndFamily() & 3;
  font.SetPitch(pitch == 1 ? fpFixed : pitch == 2 ? fpVariable : fpDefault);
  TFontStyles style = 0;
  if (rec.lfItalic()) style |= fsItalic;
  if (rec.IsBold()) style |= fsBold;
  if (rec.lfUnderline()) style |= fsUnderline;
  if (rec.lfStrikeOut()) style |= fsStrikeOut;
  font.SetStyle(style);
  // The logical height goes through the vertical scale of the transform and of the mapping.
  // A mapping that flips the y axis does not turn the letters over: only the magnitudes
  // scale. The sign stays the logical font's: positive is a cell height, turned here into
  // the character height (cell less internal leading) that the platform font takes, so no
  // engine ever sees a negative size.
  double lfHeight = rec.lfHeight();
  double vertical = std::hypot(double(fState.M21), double(fState.M22));
  double height = rnd(rnd(lfHeight * vertical) * std::abs(fState.ScaleY * fDevScaleY));
  font.SetHeight(vcl::CharacterHeightOf(font, height));
  font.Escapement = rec.lfEscapement();
  font.SetOrientation(font.Escapement);
  // An average character width other than the face's own asks for the letters narrowed or
  // widened; a few percent either way is the face's own width measured differently.
  // The face's own average width is that of lower-case text as the writer's system measured
  // it (letters weighted by their frequency in English: the faces that stand in for the
  // named ones record another average in their tables, over all their glyphs), measured on
  // a large size, where whole pixels round nothing away.
  if (rec.lfWidth() != 0 && lfHeight != 0) {
    TpqFont probe = font;
    probe.SetHeight(-1000);
    static constexpr int kWeights[27] = {64, 14, 27, 35, 100, 20, 14, 42, 63, 3, 6,  35, 20, 56,
                                         56, 17, 4,  49, 56,  71, 31, 10, 18, 3, 18, 2,  166};
    double average = 0;
    for (int i = 0; i < 27; ++i)
      average += kWeights[i] * fEngine.TextSize(std::string(1, i < 26 ? char('a' + i) : ' '), probe).cx;
    average /= 1000.0;
    const double cell = vcl::GetTextMetrics(probe).Height;
    const double em = lfHeight < 0 ? -lfHeight : cell > 0 ? lfHeight * 1000.0 / cell : 0;
    const double emPx = em * vertical * std::abs(fState.ScaleY * fDevScaleY);
    const double asked =
        std::abs(rec.lfWidth() * std::hypot(double(fState.M11), double(fState.M12)) * fState.ScaleX * fDevScaleX);
    const double scale = asked / (emPx * average / 1000.0);
    if (std::isfinite(scale) && scale > 0 && std::abs(scale - 1) > 0.03) font.WidthScale = std::clamp(scale, 0.25, 4.0);
  }
  fFonts[rec.ihFont()] = font;
}

void TpqMetafileProcessor::onCreatePalette(const Record& r) {
  EmrCreatePalette rec(r);
  fPalettes[rec.ihPal()] = TpqPalette{rec.palVersion(), rec.palNumEntries()};
}

void TpqMetafileProcessor::onSelectPalette(const Record& r) { fPaletteSelection = EmrObject(r).ihObject(); }

void TpqMetafileProcessor::onSelectObject(const Record& r) {
  decorationStep(true);
  uint32_t index = EmrObject(r).ihObject();
  if (index & ENHMETA_STOCK_OBJECT) {
    switch (index & ~ENHMETA_STOCK_OBJECT) {
      case WHITE_BRUSH:
      case DC_BRUSH: fState.Brush = solidBrush(clWhite); break;
      case LTGRAY_BRUSH: fState.Brush = solidBrush(0xC0C0C0); break;
      case GRAY_BRUSH: fState.Brush = solidBrush(0x808080); break;
      case DKGRAY_BRUSH: fState.Brush = solidBrush(0x404040); break;
      case BLACK_BRUSH: fState.Brush = solidBrush(clBlack); break;
      case NULL_BRUSH: fState.Brush = solidBrush(clWhite), fState.Brush.SetStyle(bsClear); break;
      case WHITE_PEN: fState.Pen = solidPen(clWhite), fState.Pen.SetWidth(0); break;  // cosmetic
      case BLACK_PEN: fState.Pen = solidPen(clBlack), fState.Pen.SetWidth(0); break;
      case NULL_PEN: fState.Pen = solidPen(clBlack), fState.Pen.SetStyle(psClear); break;
      case ANSI_FIXED_FONT:
      case ANSI_VAR_FONT: fState.Font = TpqFont(); break;
      default: break;  // DC_PEN (its colour is not tracked), the other stock fonts, the palette
    }
    return;
  }
  if (auto f = fFonts.find(index); f != fFonts.end()) {
    fState.Font = f->second;
  } else if (auto b = fBrushes.find(index); b != fBrushes.end()) {
    fState.Brush = b->second;
  } else if (auto p = fPens.find(index); p != fPens.end()) {
    fState.Pen = p->second;
  }
}

void TpqMetafileProcessor::onDeleteObject(const Record& r) {
  uint32_t index = EmrObject(r).ihObject();
  fFonts.erase(index);
  fBrushes.erase(index);
  fPens.erase(index);
  fPalettes.erase(index);
}

// ---- Shapes ------------------------------------------------------------------------------
void TpqMetafileProcessor::addShape(TpqShapeKind kind, TpqPoints points) {
  if (fInPath) return pathAppend(kind, points);
  if (!fShapesOn) return;
  bool hairline = false;
  TPen pen = mappedPen(hairline);
  auto item = std::make_unique<TpqShapeItem>(kind, pen, &fState.Brush);
  item->Hairline = hairline;
  cut(*item);
  item->Points = std::move(points);
  item->PointCount = static_cast<int>(item->Points.size());
  itemList()->push_back(std::move(item));
}

// A filled shape of several figures, outlined with the pen when stroke is set.
void TpqMetafileProcessor::addCompound(std::vector<TpqPoints> figures, bool stroke) {
  if (!fShapesOn) return;
  bool hairline = false;
  TPen pen = mappedPen(hairline);
  if (!stroke) pen.SetStyle(psClear), hairline = false;
  auto item = std::make_unique<TpqShapeItem>(skPolygon, pen, &fState.Brush);
  item->Hairline = hairline;
  item->Winding = fPolyFillMode == WINDING;
  cut(*item);
  for (TpqPoints& f : figures) {
    item->Parts.push_back(static_cast<int>(f.size()));
    item->Points.insert(item->Points.end(), f.begin(), f.end());
  }
  item->PointCount = static_cast<int>(item->Points.size());
  itemList()->push_back(std::move(item));
}

void TpqMetafileProcessor::addBoxShape(TpqShapeKind kind, const Record& r, int extraPoints) {
  EmrArc rec(r);  // the box comes first in every box record; the arcs add two points
  TRect box = rec.rclBox();
  TpqPoints pts{mapPoint(box.Left, box.Top), mapPoint(box.Right, box.Bottom)};
  if (extraPoints > 0) {
    pts.push_back(mapPoint(rec.ptlStart().X, rec.ptlStart().Y));
    pts.push_back(mapPoint(rec.ptlEnd().X, rec.ptlEnd().Y));
  }
  addShape(kind, std::move(pts));
}

void TpqMetafileProcessor::onLineTo(const Record& r) {
  TPoint to = EmrPointL(r).ptl();
  addShape(skLine, {mapPoint(fCurrentPos.X, fCurrentPos.Y), mapPoint(to.X, to.Y)});
  fCurrentPos = to;
  fTextAdvance = 0;
}

void TpqMetafileProcessor::onRectangle(const Record& r) { addBoxShape(skRectangle, r, 0); }
void TpqMetafileProcessor::onEllipse(const Record& r) { addBoxShape(skEllipse, r, 0); }
void TpqMetafileProcessor::onArc(const Record& r) { addBoxShape(skArc, r, 2); }
void TpqMetafileProcessor::onChord(const Record& r) { addBoxShape(skChord, r, 2); }
void TpqMetafileProcessor::onPie(const Record& r) { addBoxShape(skPie, r, 2); }

void TpqMetafileProcessor::onRoundRect(const Record& r) {
  EmrRoundRect rec(r);
  TRect box = rec.rclBox();
  TPoint corner{rec.szlCorner().cx, rec.szlCorner().cy};
  // The corner size is an extent: scaled by the mapping, never moved.
  addShape(skRoundRect, {mapPoint(box.Left, box.Top), mapPoint(box.Right, box.Bottom),
                         TpqPoint{corner.X * fState.ScaleX * fDevScaleX, corner.Y * fState.ScaleY * fDevScaleY}});
}

void TpqMetafileProcessor::addPoly(TpqShapeKind kind, const Record& r, bool wide, bool fromCurrent) {
  std::vector<TPoint> raw;
  if (!EmrPoly(r).Points(!wide, raw) || raw.empty()) return;
  TpqPoints pts;
  pts.reserve(raw.size() + 1);
  if (fromCurrent) pts.push_back(mapPoint(fCurrentPos.X, fCurrentPos.Y));
  for (const TPoint& p : raw) pts.push_back(mapPoint(p.X, p.Y));
  // The ...TO forms move the current position to their last point, as LINETO does.
  if (fromCurrent) fCurrentPos = raw.back(), fTextAdvance = 0;
  addShape(kind, std::move(pts));
}

void TpqMetafileProcessor::onPolygon(const Record& r) { addPoly(skPolygon, r, true, false); }
void TpqMetafileProcessor::onPolygon16(const Record& r) { addPoly(skPolygon, r, false, false); }
void TpqMetafileProcessor::onPolyline(const Record& r) { addPoly(skPolyLine, r, true, false); }
void TpqMetafileProcessor::onPolyline16(const Record& r) { addPoly(skPolyLine, r, false, false); }
void TpqMetafileProcessor::onPolylineTo(const Record& r) { addPoly(skPolyLine, r, true, true); }
void TpqMetafileProcessor::onPolylineTo16(const Record& r) { addPoly(skPolyLine, r, false, true); }
void TpqMetafileProcessor::onPolyBezier(const Record& r) { addPoly(skPolyBezier, r, true, false); }
void TpqMetafileProcessor::onPolyBezier16(const Record& r) { addPoly(skPolyBezier, r, false, false); }
void TpqMetafileProcessor::onPolyBezierTo(const Record& r) { addPoly(skPolyBezier, r, true, true); }
void TpqMetafileProcessor::onPolyBezierTo16(const Record& r) { addPoly(skPolyBezier, r, false, true); }

void TpqMetafileProcessor::addPolyPoly(TpqShapeKind kind, const Record& r, bool wide) {
  std::vector<std::vector<TPoint>> figures;
  if (!EmrPolyPoly(r).Figures(!wide, figures)) return;
  if (kind == skPolygon && figures.size() > 1 && !fInPath) {
    std::vector<TpqPoints> parts;
    for (const auto& raw : figures) {
      TpqPoints pts;
      for (const TPoint& p : raw) pts.push_back(mapPoint(p.X, p.Y));
      if (pts.size() >= 2) parts.push_back(std::move(pts));
    }
    if (parts.size() > 1) return addCompound(std::move(parts), true);
  }
  for (const auto& raw : figures) {
    TpqPoints pts;
    pts.reserve(raw.size());
    for (const TPoint& p : raw) pts.push_back(mapPoint(p.X, p.Y));
    if (!pts.empty()) addShape(kind, std::move(pts));
  }
}

// POLYDRAW: moves, lines and Bézier runs by point type; each figure becomes a polyline (or
// joins the open path).
void TpqMetafileProcessor::onPolyDraw(const Record& r) {
  EmrPolyDraw rec(r);
  std::vector<TPoint> raw;
  std::vector<uint8_t> types;
  if (!rec.Points(rec.iType() == EMR_POLYDRAW16, raw, types)) return;
  TpqPoints figure{mapPoint(fCurrentPos.X, fCurrentPos.Y)};
  bool closeIt = false;
  auto flush = [&] {
    if (figure.size() >= 2) addShape(closeIt ? skPolygon : skPolyLine, figure);
    closeIt = false;
  };
  for (size_t i = 0; i < raw.size(); ++i) {
    uint8_t t = types[i] & ~EmrPolyDraw::PT_CLOSEFIGURE;
    if (t == EmrPolyDraw::PT_MOVETO) {
      flush();
      figure = {mapPoint(raw[i].X, raw[i].Y)};
    } else if (t == EmrPolyDraw::PT_BEZIERTO && i + 2 < raw.size()) {
      TpqPoints run{figure.back(), mapPoint(raw[i].X, raw[i].Y), mapPoint(raw[i + 1].X, raw[i + 1].Y),
                    mapPoint(raw[i + 2].X, raw[i + 2].Y)};
      TpqPoints flat = flattenBezier(run);
      figure.insert(figure.end(), flat.begin() + 1, flat.end());
      i += 2;
    } else {
      figure.push_back(mapPoint(raw[i].X, raw[i].Y));
    }
    if (types[i] & EmrPolyDraw::PT_CLOSEFIGURE) closeIt = true;
    fCurrentPos = raw[i];
  }
  flush();
  fTextAdvance = 0;
}

namespace {
// Points of a circular arc in logical units, from start to start + sweep (degrees,
// counter-clockwise as the format counts them with y growing downwards).
std::vector<std::pair<double, double>> arcPoints(double cx, double cy, double rx, double ry, double startDeg,
                                                 double sweepDeg) {
  std::vector<std::pair<double, double>> out;
  if (!(std::abs(sweepDeg) < 1e6) || !(std::abs(startDeg) < 1e6)) return out;
  int steps = std::clamp(static_cast<int>(std::abs(sweepDeg) / 5) + 1, 2, 400);
  for (int i = 0; i <= steps; ++i) {
    double a = (startDeg + sweepDeg * i / steps) * 3.14159265358979323846 / 180;
    out.push_back({cx + rx * std::cos(a), cy - ry * std::sin(a)});
  }
  return out;
}
}  // namespace

// ANGLEARC: a line from the current position to the arc's start, then the arc; the
// current position ends at the arc's end.
void TpqMetafileProcessor::onAngleArc(const Record& r) {
  EmrAngleArc rec(r);
  TPoint c = rec.ptlCenter();
  double radius = std::min<double>(rec.nRadius(), 1e9);
  auto pts = arcPoints(c.X, c.Y, radius, radius, rec.eStartAngle(), rec.eSweepAngle());
  if (pts.empty()) return;
  TpqPoints line{mapPoint(fCurrentPos.X, fCurrentPos.Y)};
  for (const auto& [x, y] : pts) line.push_back(mapPoint(x, y));
  addShape(skPolyLine, std::move(line));
  fCurrentPos = {clampInt(pts.back().first), clampInt(pts.back().second)};
  fTextAdvance = 0;
}

// ARCTO: like ARC, preceded by a line from the current position to the arc's start; the
// current position ends at the arc's end.
void TpqMetafileProcessor::onArcTo(const Record& r) {
  EmrArc rec(r);
  TRect box = rec.rclBox();
  double cx = (double(box.Left) + box.Right) / 2, cy = (double(box.Top) + box.Bottom) / 2;
  double rx = std::abs(double(box.Right) - box.Left) / 2, ry = std::abs(double(box.Bottom) - box.Top) / 2;
  TPoint s = rec.ptlStart(), e = rec.ptlEnd();
  double a0 = std::atan2(-(s.Y - cy), s.X - cx) * 180 / 3.14159265358979323846;
  double a1 = std::atan2(-(e.Y - cy), e.X - cx) * 180 / 3.14159265358979323846;
  double sweep = a1 - a0;
  if (sweep <= 0) sweep += 360;
  auto pts = arcPoints(cx, cy, rx, ry, a0, sweep);
  if (pts.empty()) return;
  TpqPoints line{mapPoint(fCurrentPos.X, fCurrentPos.Y)};
  for (const auto& [x, y] : pts) line.push_back(mapPoint(x, y));
  addShape(skPolyLine, std::move(line));
  fCurrentPos = {clampInt(pts.back().first), clampInt(pts.back().second)};
  fTextAdvance = 0;
}

void TpqMetafileProcessor::onPolyPolygon(const Record& r) { addPolyPoly(skPolygon, r, true); }
void TpqMetafileProcessor::onPolyPolygon16(const Record& r) { addPolyPoly(skPolygon, r, false); }
void TpqMetafileProcessor::onPolyPolyline(const Record& r) { addPolyPoly(skPolyLine, r, true); }
void TpqMetafileProcessor::onPolyPolyline16(const Record& r) { addPolyPoly(skPolyLine, r, false); }

void TpqMetafileProcessor::onFillRgn(const Record& r) {
  if (!fShapesOn) return;
  // The region's bounds are device pixels already: no mapping, only the origin.
  EmrFillRgn rec(r);
  TRect b = rec.rclBounds();
  TPen pen = fState.Pen;
  pen.SetWidth(0);
  auto found = fBrushes.find(rec.ihBrush());
  const TBrush& brush = found != fBrushes.end() ? found->second : fState.Brush;
  auto item = std::make_unique<TpqShapeItem>(skRectangle, pen, &brush);
  item->Points = {{b.Left + fOriginX, b.Top + fOriginY}, {b.Right + fOriginX, b.Bottom + fOriginY}};
  item->PointCount = 2;
  itemList()->push_back(std::move(item));
}

// ---- Text --------------------------------------------------------------------------------
void TpqMetafileProcessor::onExtTextOutA(const Record& r) {
  EmrExtTextOut rec(r);
  std::u16string chars;
  if (!fTextOn || rec.nChars() == 0 || !rec.Chars(false, chars)) return;
  if (fState.Font.Charset() == SYMBOL_CHARSET) return addWideText(r, chars);
  std::string text;
  text.reserve(chars.size());
  for (char16_t c : chars)
    if (c) text.push_back(static_cast<char>(c));
  // The bytes are in the code page of the font's character set already; a face that lacks
  // their characters gives way to one that has them, as for wide text.
  TpqFont font = fState.Font;
  std::string fallback = vcl::FallbackFaceFor(font, vcl::DecodeFontText(text, font));
  if (!fallback.empty()) font.SetName(fallback);
  addText(r, text, font);
}

void TpqMetafileProcessor::onExtTextOutW(const Record& r) {
  EmrExtTextOut rec(r);
  std::u16string chars;
  if (!fTextOn || rec.nChars() == 0 || !rec.Chars(true, chars)) return;
  addWideText(r, chars);
}

void TpqMetafileProcessor::addWideText(const Record& r, const std::u16string& chars) {
  std::u16string text;
  text.reserve(chars.size());
  for (char16_t c : chars)
    if (c) text.push_back(c);
  // The characters go into the code page of the font's character set, which changes to one
  // that holds them when it cannot; a face that lacks them gives way to one that has them.
  TpqFont font = fState.Font;
  vcl::SymbolTextToUnicode(text, font);
  std::string bytes = vcl::EncodeFontText(text, font);
  std::string fallback = vcl::FallbackFaceFor(font, text);
  if (!fallback.empty()) font.SetName(fallback);
  // No code page held them all: the item keeps the characters beside the bytes.
  const bool lossy = font.Charset() != SYMBOL_CHARSET && vcl::DecodeFontText(bytes, font) != text;
  addText(r, bytes, font, lossy ? &text : nullptr);
}

void TpqMetafileProcessor::addText(const Record& r, const std::string& text, const TpqFont& font,
                                   const std::u16string* wide) {
  const bool updateCP = fState.TextAlign & TA_UPDATECP;
  TpqPoint at;
  if (updateCP) {
    at = mapPointNoOrigin(fCurrentPos.X, fCurrentPos.Y);
    at.X += fTextAdvance;
  } else {
    TPoint ref = EmrExtTextOut(r).ptlReference();
    at = mapPointNoOrigin(ref.X, ref.Y);
  }
  at.X += fOriginX;
  at.Y += fOriginY;

  // The escapement turns away from the logical y axis: where the mapping runs that axis up
  // the page, the same angle turns the other way on the page (a y-up chart's 270 degrees
  // reads upwards).
  const bool yUp = fState.M22 * fState.ScaleY < 0;
  int rotation = static_cast<int>(rnd((yUp ? -font.Escapement : font.Escapement) / 10.0)) % 360;
  if (rotation < 0) rotation += 360;
  TSize extent = fEngine.TextSize(text, font);
  // The width the writer gave the text through its character advances, in page pixels:
  // engines that can space characters lay the text out to it, and alignment uses it.
  double advance = 0, dxSum = 0;
  std::vector<int32_t> dx;
  if (EmrExtTextOut(r).Advances(dx)) {
    for (int32_t a : dx) dxSum += a;
    const double theta = DegToRad(font.Escapement / 10.0);
    TpqPoint a = mapPointNoOrigin(0, 0), b = mapPointNoOrigin(dxSum * std::cos(theta), dxSum * std::sin(theta));
    advance = std::hypot(b.X - a.X, b.Y - a.Y);
  }
  const double width = advance > 0 ? advance : extent.cx * font.WidthScale;
  if (updateCP) fTextAdvance += width;
  // The alignment moves the text's top-left corner along its own baseline and up from it,
  // rotated with the text.
  {
    unsigned horizontal = fState.TextAlign & TA_CENTER, vertical = fState.TextAlign & TA_BASELINE;
    double along = 0, down = 0;
    if (horizontal == TA_CENTER)
      along = width / 2.0;
    else if (horizontal == TA_RIGHT)
      along = width;
    if (vertical == TA_BASELINE)
      down = vcl::GetTextMetrics(font).Ascent;
    else if (vertical == TA_BOTTOM)
      down = extent.cy;
    const double theta = DegToRad(rotation);
    at.X -= along * std::cos(theta) + down * std::sin(theta);
    at.Y -= -along * std::sin(theta) + down * std::cos(theta);
  }
  TFont itemFont(font);
  itemFont.SetColor(fState.TextColor);
  TBrush brush = solidBrush(fState.BkColor);
  if (fState.BkMode == TRANSPARENT) brush.SetStyle(bsClear);
  // Advances far from a character's own width (formula editors space the parts of one
  // string that way) break the text into runs, each placed where its first character goes.
  struct Run {
    size_t from, count;
    double offset, advance;
  };
  std::vector<Run> runs;
  // Runs index the bytes; characters kept beside them follow when each byte is a character.
  const bool wideRuns = wide && wide->size() == text.size();
  // Text shaped to be drawn (joined, reordered, stacked) has advances per character, not per
  // glyph: cut into runs it would lose its joins and its right-to-left order.
  const bool shaped = vcl::NeedsShaping(wide ? *wide : vcl::DecodeFontText(text, font));
  if (!shaped && advance > 0 && dxSum > 0 && dx.size() == text.size() && (!wide || wideRuns)) {
    const double scale = advance / dxSum;  // page pixels a logical unit of advance
    const double tolerance = std::max(2.0, 0.3 * std::abs(double(extent.cy)));
    Run run{0, 0, 0, 0};
    double x = 0;
    // Each byte's own width, measured once for this text (a line repeats most of its letters).
    constexpr int kUnmeasured = std::numeric_limits<int>::min();
    std::array<int, 256> ownWidth;
    ownWidth.fill(kUnmeasured);
    for (size_t i = 0; i < text.size(); ++i) {
      int& known = ownWidth[static_cast<unsigned char>(text[i])];
      if (known == kUnmeasured) known = fEngine.TextSize(text.substr(i, 1), font).cx;
      const double step = dx[i] * scale, own = known * font.WidthScale;
      ++run.count;
      x += step;
      const bool last = i + 1 == text.size();
      if (std::abs(step - own) > tolerance && !last) {
        run.advance += own;
        runs.push_back(run);
        run = Run{i + 1, 0, x, 0};
      } else {
        // The last advance only moves on to what comes next: a gap after the text is no
        // part of it.
        run.advance += last && std::abs(step - own) > tolerance ? own : step;
      }
    }
    runs.push_back(run);
  }
  if (runs.empty()) runs = {Run{0, text.size(), 0, advance}};
  const double theta = DegToRad(rotation);
  for (const Run& run : runs) {
    auto item = std::make_unique<TpqTextItem>(at.X + run.offset * std::cos(theta), at.Y - run.offset * std::sin(theta),
                                              text.substr(run.from, run.count), itemFont, brush, rotation);
    item->Advance = run.advance;
    item->WidthScale = font.WidthScale;
    if (wide) item->Wide = {wideRuns ? wide->substr(run.from, run.count) : *wide};
    cut(*item);
    textList()->push_back(std::move(item));
  }
  fDecorationCountdown = 3;
}

// ---- Text decoration ---------------------------------------------------------------------
void TpqMetafileProcessor::sourcelessBlit(const TRect& dest, uint32_t rop) {
  // Operations on the destination alone (leave it, invert it) draw no bar; blackness and
  // whiteness fill with their colour, the others with the brush.
  constexpr uint32_t kNop = 0x00AA0029, kDstInvert = 0x00550009, kBlackness = 0x00000042, kWhiteness = 0x00FF0062;
  if (rop == kNop || rop == kDstInvert) return;
  TpqRect mapped = normalized(mapRectNoOrigin(dest));
  // A bar still waiting is settled first: blits in a row (bars of a chart) are each drawn.
  if (fPendingSet) {
    if (fDecorationCountdown > 0) classifyPending();
    flushPendingAsShape();
  }
  fPendingBrush = fState.Brush;
  if (rop == kBlackness || rop == kWhiteness) fPendingBrush = solidBrush(rop == kBlackness ? clBlack : clWhite);
  fPendingIndex = itemList()->size();
  if (fTextOn && !textList()->empty()) {
    fPending = mapped;
    fPendingSet = true;
    if (fDecorationCountdown > 0) --fDecorationCountdown;
  } else if (fShapesOn) {
    fPending = mapped;
    fPendingSet = true;
  }
}

void TpqMetafileProcessor::decorationStep(bool atSelectObject) {
  if (fDecorationCountdown > 0 && --fDecorationCountdown == 0 && fPendingSet) classifyPending();
  if (atSelectObject) flushPendingAsShape();
}

void TpqMetafileProcessor::classifyPending() {
  if (!fTextOn) return;
  TpqRect rect{fPending.Left + fOriginX, fPending.Top + fOriginY, fPending.Right + fOriginX,
               fPending.Bottom + fOriginY};
  TpqItemList& list = *textList();
  const int ppi = vcl::ScreenPixelsPerInch();
  for (size_t i = list.size(); i-- > 0;) {
    auto* text = dynamic_cast<TpqTextItem*>(list[i].get());
    if (!text || (text->X != rect.Left && text->X - 1 != rect.Left)) continue;
    TFontStyles found = 0;
    const double size = text->Font.Size();
    if (fState.MapMode == MM_TEXT) {
      // Device pixels throughout: the bar's top against the font's own underline and
      // strike-out positions below and above the baseline.
      vcl::TOutlineTextMetric otm;
      vcl::TTextMetric tm = vcl::GetTextMetrics(text->Font);
      double baseline = text->Y + tm.Ascent;
      double under = 1, underSize = std::max(1.0, size / 10), strike = tm.Ascent / 3.0, strikeSize = underSize;
      if (vcl::GetOutlineTextMetrics(text->Font, otm)) {
        under = std::abs(otm.UnderscorePosition);
        underSize = std::max(1, otm.UnderscoreSize);
        strike = otm.StrikeoutPosition;
        strikeSize = std::max(1, otm.StrikeoutSize);
      }
      if (rect.Top >= baseline + under - underSize - 1 && rect.Top <= baseline + under + underSize + 1)
        found = fsUnderline;
      else if (std::abs(rect.Top - (baseline - strike)) <= strikeSize + 1)
        found = fsStrikeOut;
    } else {
      double t = (rect.Top - text->Y) * 72.0 / ppi;
      double s = text->Y + size - rect.Top;
      if (size - 2 < t && t < size + 2)
        found = fsUnderline;
      else if (0 < s && s < 4)
        found = fsStrikeOut;
    }
    if (!found) continue;
    text->Font.SetStyle(text->Font.Style() | found);
    for (size_t k = i + 1; k < list.size(); ++k) {
      auto* later = dynamic_cast<TpqTextItem*>(list[k].get());
      if (later && later->Y == text->Y) later->Font.SetStyle(later->Font.Style() | found);
    }
    fPendingSet = false;
    return;
  }
}

void TpqMetafileProcessor::flushPendingAsShape() {
  if (!fPendingSet || !fShapesOn) return;
  fPendingSet = false;
  const TpqRect& p = fPending;
  TpqPoints pts{{p.Left + fOriginX, p.Top + fOriginY}, {p.Right + fOriginX, p.Bottom + fOriginY}};
  TPen pen = solidPen(fPendingBrush.Color());
  std::unique_ptr<TpqShapeItem> item;
  if (p.Right - p.Left != 0 && p.Bottom - p.Top != 0) {
    // A blit fills its rectangle and no more. The outline is the thinnest line there is, so
    // that a bar drawn by a fine device keeps its thickness; it takes the background colour
    // only where the background shows (between a pattern's lines): an opaque background
    // round a solid bar one pixel wide would wipe the bar out.
    const bool solid = fPendingBrush.Style() == bsSolid && !fPendingBrush.Bitmap();
    if (fState.BkMode != TRANSPARENT && !solid) pen.SetColor(fState.BkColor);
    item = std::make_unique<TpqShapeItem>(skRectangle, pen, &fPendingBrush);
    item->Hairline = true;
  } else {
    item = std::make_unique<TpqShapeItem>(skLine, pen, nullptr);
  }
  item->Points = std::move(pts);
  item->PointCount = 2;
  cut(*item);
  // In the place the blit had among the drawing, under whatever was drawn after it.
  TpqItemList& list = *itemList();
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(fPendingIndex, list.size())), std::move(item));
}

void TpqMetafileProcessor::onEof(const Record&) {
  decorationStep(false);
  // A bar still pending at the end is drawn rather than lost.
  flushPendingAsShape();
}

// ---- Images ------------------------------------------------------------------------------
void TpqMetafileProcessor::onBitBlt(const Record& r) {
  EmrBitBlt rec(r);
  if (!rec.Source().Present()) return sourcelessBlit(rec.DestRect(), rec.dwRop());
  blitImage(r, rec.DestRect(), rec.dwRop(), rec.Source(), false);
}

void TpqMetafileProcessor::onStretchBlt(const Record& r) {
  EmrStretchBlt rec(r);
  if (!rec.Source().Present()) return sourcelessBlit(rec.DestRect(), rec.dwRop());
  blitImage(r, rec.DestRect(), rec.dwRop(), rec.Source(), true);
}

namespace {
std::unique_ptr<TBitmap> decodeSource(const RecordLayout& rec, const DibSource& src) {
  if (!src.Present() || !rec.HasPart(src.offBmi, src.cbBmi) || !rec.HasPart(src.offBits, src.cbBits)) return nullptr;
  std::unique_ptr<TBitmap> bmp =
      vcl::DecodeDib(rec.Part(src.offBmi, src.cbBmi), rec.Part(src.offBits, src.cbBits), src.iUsage == 1);
  return bmp && !bmp->Empty() ? std::move(bmp) : nullptr;
}

// The part srcRect of bmp (clamped to it) as a bitmap of its own.
std::unique_ptr<TBitmap> cropped(const TBitmap& bmp, const TRect& srcRect) {
  int l = std::clamp(srcRect.Left, 0, bmp.Width()), t = std::clamp(srcRect.Top, 0, bmp.Height());
  int r = std::clamp(srcRect.Right, l, bmp.Width()), b = std::clamp(srcRect.Bottom, t, bmp.Height());
  if (r == l || b == t) return nullptr;
  if (l == 0 && t == 0 && r == bmp.Width() && b == bmp.Height()) return std::make_unique<TBitmap>(bmp);
  auto out = std::make_unique<TBitmap>(r - l, b - t);
  for (int y = t; y < b; ++y) std::copy_n(bmp.ScanLine(y) + l, r - l, out->ScanLine(y - t));
  out->SetPixelFormat(bmp.PixelFormat());
  return out;
}
}  // namespace

// A masked picture: where the mask is black the page shows through. Engine pictures are
// opaque rectangles, so those pixels become the picture's transparent colour.
void TpqMetafileProcessor::onMaskBlt(const Record& r) {
  EmrMaskBlt rec(r);
  if (!rec.Source().Present()) return sourcelessBlit(rec.DestRect(), rec.dwRop());
  if (!fImagesOn) return;
  std::unique_ptr<TBitmap> src = decodeSource(rec, rec.Source());
  if (!src) return;
  std::unique_ptr<TBitmap> bmp = cropped(*src, OriginExtentRect(rec.xSrc(), rec.ySrc(), rec.cxDest(), rec.cyDest()));
  if (!bmp) return;
  std::unique_ptr<TBitmap> mask = rec.Holds(EmrMaskBlt::kMinSize) ? decodeSource(rec, rec.Mask()) : nullptr;
  if (mask) {
    const TColor key = 0xFE01FE;
    for (int y = 0; y < bmp->Height(); ++y)
      for (int x = 0; x < bmp->Width(); ++x) {
        int64_t mx = int64_t(x) + rec.xMask(), my = int64_t(y) + rec.yMask();
        if (mx < 0 || my < 0 || mx >= mask->Width() || my >= mask->Height()) continue;
        if ((mask->ScanLine(int(my))[mx] & 0xFFFFFF) == 0) bmp->ScanLine(y)[x] = 0xFF000000u | key;
      }
    bmp->SetTransparent(true);
    bmp->SetTransparentColor(key);
  }
  placeImage(std::move(bmp), rec.DestRect(), vcl::cmSrcCopy, false);
}

// Alpha-blended pictures are composed over white, the page's colour; fully transparent
// pixels become the picture's transparent colour.
void TpqMetafileProcessor::onAlphaBlend(const Record& r) {
  EmrAlphaBlend rec(r);
  if (!fImagesOn || !rec.Holds(EmrAlphaBlend::kMinSize)) return;
  std::unique_ptr<TBitmap> src = decodeSource(rec, rec.Source());
  if (!src) return;
  DibSource s = rec.Source();
  std::vector<uint8_t> alpha;
  if (rec.AlphaFormat() & EmrAlphaBlend::AC_SRC_ALPHA)
    alpha = vcl::DecodeDibAlpha(rec.Part(s.offBmi, s.cbBmi), rec.Part(s.offBits, s.cbBits));
  const bool perPixel = alpha.size() == size_t(src->Width()) * size_t(src->Height());
  const unsigned ca = rec.SourceConstantAlpha();
  const TColor key = 0xFE01FE;
  bool anyClear = false;
  for (int y = 0; y < src->Height(); ++y)
    for (int x = 0; x < src->Width(); ++x) {
      uint32_t& px = src->ScanLine(y)[x];
      unsigned a = perPixel ? alpha[size_t(y) * size_t(src->Width()) + size_t(x)] : 255;
      unsigned eff = a * ca / 255;
      if (eff == 0) {
        px = 0xFF000000u | key;
        anyClear = true;
        continue;
      }
      uint32_t o = 0xFF000000u;
      for (int sh = 0; sh <= 16; sh += 8) {
        unsigned v = (px >> sh) & 0xFF;
        unsigned pre = perPixel ? v * ca / 255 : v * eff / 255;
        o |= uint32_t(std::min(255u, pre + (255 - eff))) << sh;
      }
      px = o;
    }
  if (anyClear) {
    src->SetTransparent(true);
    src->SetTransparentColor(key);
  }
  std::unique_ptr<TBitmap> bmp = cropped(*src, rec.SrcRect());
  if (bmp) placeImage(std::move(bmp), rec.DestRect(), vcl::cmSrcCopy, false);
}

void TpqMetafileProcessor::onTransparentBlt(const Record& r) {
  EmrTransparentBlt rec(r);
  if (!fImagesOn || !rec.Holds(EmrTransparentBlt::kMinSize)) return;
  std::unique_ptr<TBitmap> src = decodeSource(rec, rec.Source());
  if (!src) return;
  std::unique_ptr<TBitmap> bmp = cropped(*src, rec.SrcRect());
  if (!bmp) return;
  bmp->SetTransparent(true);
  bmp->SetTransparentColor(colorOf(rec.TransparentColor()));
  placeImage(std::move(bmp), rec.DestRect(), vcl::cmSrcCopy, false);
}

// A parallelogram blit: the picture upright over the parallelogram's bounds (engine
// pictures do not shear).
void TpqMetafileProcessor::onPlgBlt(const Record& r) {
  EmrPlgBlt rec(r);
  if (!fImagesOn || !rec.Holds(EmrPlgBlt::kMinSize)) return;
  std::unique_ptr<TBitmap> src = decodeSource(rec, rec.Source());
  if (!src) return;
  std::unique_ptr<TBitmap> bmp = cropped(*src, rec.SrcRect());
  if (!bmp) return;
  TPoint a = rec.aptlDest(0), b = rec.aptlDest(1), c = rec.aptlDest(2);
  int64_t dx = int64_t(b.X) - a.X + c.X, dy = int64_t(b.Y) - a.Y + c.Y;  // the fourth corner
  auto clamp32 = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  int32_t l = std::min({a.X, b.X, c.X, clamp32(dx)}), t = std::min({a.Y, b.Y, c.Y, clamp32(dy)});
  int32_t rr = std::max({a.X, b.X, c.X, clamp32(dx)}), bb = std::max({a.Y, b.Y, c.Y, clamp32(dy)});
  placeImage(std::move(bmp), TRect{l, t, rr, bb}, vcl::cmSrcCopy, false);
}

void TpqMetafileProcessor::onStretchDIBits(const Record& r) {
  EmrStretchDIBits rec(r);
  if (!rec.Source().Present()) return sourcelessBlit(rec.DestRect());
  blitImage(r, rec.DestRect(), rec.dwRop(), rec.Source(), true);
}

void TpqMetafileProcessor::blitImage(const Record& r, const TRect& destRect, uint32_t rop, const DibSource& src,
                                     bool mayMerge) {
  RecordLayout rec(r);
  if (!fImagesOn || !rec.HasPart(src.offBmi, src.cbBmi) || !rec.HasPart(src.offBits, src.cbBits)) return;
  std::unique_ptr<TBitmap> bmp = vcl::DecodeDib(rec.Part(src.offBmi, src.cbBmi), rec.Part(src.offBits, src.cbBits));
  if (!bmp || bmp->Empty()) return;
  placeImage(std::move(bmp), destRect, rop, mayMerge);
}

void TpqMetafileProcessor::placeImage(std::unique_ptr<TBitmap> bmp, const TRect& destRect, uint32_t rop,
                                      bool mayMerge) {
  auto item = std::make_unique<TpqImageItem>();
  item->Settings.Assign(fEngine.ImageSettings());
  TpqRect dest = normalized(mapRectNoOrigin(destRect));
  item->X = dest.Left;
  item->Y = dest.Top;
  item->Width = dest.Right - dest.Left;
  item->Height = dest.Bottom - dest.Top;
  if (fState.ClipSet && fEngine.ClipsItems()) {
    // The engine cuts the picture, placed where it was drawn, to the clip.
    cut(*item);
    if (rnd(item->Width) != bmp->Width() || rnd(item->Height) != bmp->Height()) item->Settings.Stretch = true;
  } else if (fState.ClipSet) {
    // A picture cut by a clip shows the clip's part: centred unless it starts where the
    // clip starts.
    if (fState.Clip.Left != item->X || fState.Clip.Top != item->Y)
      item->Settings.Center = true;
    else
      item->X = fState.Clip.Left, item->Y = fState.Clip.Top;
    item->Width = fState.Clip.Right - fState.Clip.Left;
    item->Height = fState.Clip.Bottom - fState.Clip.Top;
    fState.ClipSet = false;
    fState.Clip = {};
  } else if (rnd(item->Width) != bmp->Width() || rnd(item->Height) != bmp->Height()) {
    item->Settings.Stretch = true;
  }
  item->X += fOriginX;
  item->Y += fOriginY;
  item->BoxRect = {item->X, item->Y, item->X + item->Width, item->Y + item->Height};

  if (!mayMerge) {
    item->ImageIndex = addImage(std::move(bmp));
    itemList()->push_back(std::move(item));
    return;
  }
  const vcl::TRect srcRect{0, 0, bmp->Width(), bmp->Height()};
  TpqItemList& list = *itemList();
  auto* last = list.empty() ? nullptr : dynamic_cast<TpqImageItem*>(list.back().get());
  if (last && last->X == item->X && last->Y == item->Y && last->Width == item->Width && last->Height == item->Height) {
    // A mask and its image at one place become one picture.
    if (auto* old = dynamic_cast<TBitmap*>(fEngine.GetImage(last->ImageIndex))) {
      auto merged = std::make_unique<TBitmap>(*old);
      merged->Canvas().StretchBlt(vcl::TRect{0, 0, merged->Width(), merged->Height()}, *bmp, srcRect, rop);
      fEngine.fImages[static_cast<size_t>(last->ImageIndex)] = std::move(merged);
      return;
    }
  }
  auto blank = std::make_unique<TBitmap>(bmp->Width(), bmp->Height());
  blank->Fill(clWhite);
  blank->Canvas().StretchBlt(srcRect, *bmp, srcRect, rop);
  item->ImageIndex = addImage(std::move(blank));
  list.push_back(std::move(item));
}

void TpqMetafileProcessor::onSetDIBitsToDevice(const Record& r) {
  EmrSetDIBitsToDevice rec(r);
  DibSource src = rec.Source();
  if (!src.Present()) return sourcelessBlit(rec.DestRect());
  if (!fImagesOn || !rec.HasPart(src.offBmi, src.cbBmi) || !rec.HasPart(src.offBits, src.cbBits)) return;
  std::unique_ptr<TBitmap> band =
      vcl::DecodeDib(rec.Part(src.offBmi, src.cbBmi), rec.Part(src.offBits, src.cbBits), src.iUsage == 1);
  if (!band || band->Empty()) return;
  TpqItemList& list = *itemList();

  if (rec.iStartScan() == 0) {  // the first band begins a new picture
    TpqRect dest = normalized(mapRectNoOrigin(rec.DestRect()));
    auto item = std::make_unique<TpqImageItem>();
    item->Settings.Assign(fEngine.ImageSettings());
    item->X = dest.Left + fOriginX;
    item->Y = dest.Top + fOriginY;
    item->Width = dest.Right - dest.Left;
    item->Height = dest.Bottom - dest.Top;
    item->BoxRect = {item->X, item->Y, item->X + item->Width, item->Y + item->Height};
    item->ImageIndex = addImage(std::move(band));
    list.push_back(std::move(item));
    return;
  }
  // A later band continues the last picture below its rows; without one it has nowhere to go.
  auto* last = list.empty() ? nullptr : dynamic_cast<TpqImageItem*>(list.back().get());
  auto* bmp = last ? dynamic_cast<TBitmap*>(fEngine.GetImage(last->ImageIndex)) : nullptr;
  if (!bmp) return;
  TBitmap grown(std::max(bmp->Width(), band->Width()), bmp->Height() + band->Height());
  grown.Fill(clWhite);
  for (int row = 0; row < bmp->Height(); ++row) std::copy_n(bmp->ScanLine(row), bmp->Width(), grown.ScanLine(row));
  for (int row = 0; row < band->Height(); ++row)
    std::copy_n(band->ScanLine(row), band->Width(), grown.ScanLine(bmp->Height() + row));
  grown.SetPixelFormat(bmp->PixelFormat());
  *bmp = grown;
  last->Height = bmp->Height();
  last->BoxRect.Bottom = last->Y + last->Height;
}

}  // namespace quill
