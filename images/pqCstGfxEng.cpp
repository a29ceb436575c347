#include "images/pqCstGfxEng.h"

#include <algorithm>
#include <cmath>

#include "engine/pqDocUtils.h"
#include "platform/Fonts.h"
#include "platform/Metafile.h"
#include "platform/SysUtils.h"
#include "platform/TextShaper.h"

namespace quill {

namespace {

// Item coordinates to device pixels. Values beyond any page are clamped instead of being
// converted out of range: what lies that far outside is not drawn anyway.
int px(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int>(RoundHalfEven(std::clamp(v, -1e9, 1e9)));
}

// Advances that give `text` (its characters' own advances `own`) the width `width`, in whole
// pixels. No letter is moved further from the one before than its own advance plus what
// rounding leaves: readers that take text back out of a picture (a reader's own renderer
// of a metafile, then its text extraction) read a pixel's gap inside a small word as a word
// break, and a space made narrower as none. So a narrower text takes a pixel less from some
// of its letters and gives none more to any; a wider one puts the difference into its
// spaces, or after its last letter when it has none.
std::vector<int> FitAdvances(const std::vector<int>& own, std::u16string_view text, double width) {
  const long n = static_cast<long>(own.size());
  long total = 0;
  for (int w : own) total += w;
  const long difference = std::lround(width) - total;
  std::vector<int> dx(own);
  if (difference == 0 || n == 0) return dx;
  // Spaces take what a wider text adds. A narrower one loses it between the letters of its
  // words: a letter before a space kept whole keeps the space clear (a reader's own wider
  // letter would otherwise run into it, and the words together).
  auto space = [&](size_t i) { return i < text.size() && text[i] == u' '; };
  std::vector<size_t> takers;
  for (size_t i = 0; i < own.size(); ++i)
    if (difference > 0 ? space(i) : !space(i) && i + 1 < own.size() && !space(i + 1)) takers.push_back(i);
  if (takers.empty()) {
    if (difference > 0)
      takers.push_back(own.size() - 1);
    else
      for (size_t i = 0; i < own.size(); ++i) takers.push_back(i);
  }
  // Each taker gets the same share; the rest, a pixel at a time, goes to takers spread along
  // the text.
  const long count = static_cast<long>(takers.size());
  const long share = difference / count, rest = std::labs(difference - share * count);
  const int step = difference > 0 ? 1 : -1;
  for (long k = 0; k < count; ++k) {
    long extra = share;
    if ((k + 1) * rest / count > k * rest / count) extra += step;
    dx[takers[static_cast<size_t>(k)]] = static_cast<int>(std::max(0L, own[takers[static_cast<size_t>(k)]] + extra));
  }
  return dx;
}

std::vector<TPoint> roundPoints(const TpqPoints& points, int count) {
  const int n = std::clamp(count, 0, static_cast<int>(points.size()));
  std::vector<TPoint> out;
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    out.push_back(TPoint{px(points[static_cast<size_t>(i)].X), px(points[static_cast<size_t>(i)].Y)});
  return out;
}

std::string scaleText(double v) { return std::isnan(v) ? std::string("not a number") : FormatFixed(v, 4); }

}  // namespace

TpqCustomGraphicsEngine::TpqCustomGraphicsEngine(TComponent* owner) : TpqCustomDocumentEngine(owner) {}

TpqCustomGraphicsEngine::~TpqCustomGraphicsEngine() = default;

void TpqCustomGraphicsEngine::CheckScales() const {
  for (auto [name, v] : {std::pair{"ScaleX", fScaleX}, std::pair{"ScaleY", fScaleY}})
    if (!(v > 0) || !std::isfinite(v))
      throw EInvalidScale(std::string(name) + " must be a number greater than zero (it is " + scaleText(v) + ")");
}

// ---- Document and page ------------------------------------------------------------------

void TpqCustomGraphicsEngine::RenderDocBegin() {
  // Refused before any file exists, so a wrong scale leaves nothing behind.
  CheckScales();
  fPagePicture = std::make_unique<TMetafile>();
  fPagePicture->SetEnhanced(true);
}

void TpqCustomGraphicsEngine::RenderDocEnd() {
  fPictureCanvas.reset();
  fPagePicture.reset();
  fPageBitmap.reset();
}

void TpqCustomGraphicsEngine::RenderPageBegin() {
  if (!fPagePicture) return;
  const TpqPageItem* page = OutputPageItem();
  const int w = page ? px(page->Page.WidthPx()) : 0;
  const int h = page ? px(page->Page.HeightPx()) : 0;
  fPictureCanvas.reset();
  fPagePicture->Clear();
  fPagePicture->SetSize(w, h);
  fPictureCanvas = std::make_unique<TMetafileCanvas>(*fPagePicture);
  drawBackground(w, h);
}

void TpqCustomGraphicsEngine::drawBackground(int w, int h) {
  TCanvas& c = *fPictureCanvas;
  c.Brush().SetStyle(bsSolid);
  c.Brush().SetColor(BackgroundColor());
  c.FillRect(Rect(0, 0, w, h));

  const TGraphic* g = BackgroundImage().Graphic();
  if (!g) return;
  const int gw = g->Width(), gh = g->Height();
  // An image without width or height could never advance a tiling loop; it shows nothing.
  if (gw <= 0 || gh <= 0) return;
  const TpqBackgroundDisplayType type = BackgroundImageDisplayType();
  if (type == dtTile) {
    for (int y = 0; y < h; y += gh)
      for (int x = 0; x < w; x += gw) c.Draw(x, y, *g);
    return;
  }
  // The column and row of the display type; integer division truncates toward zero.
  int x = 0, y = 0;
  switch (type) {
    case dtTopCenter:
    case dtCenter:
    case dtBottomCenter: x = (w - gw) / 2; break;
    case dtTopRight:
    case dtCenterRight:
    case dtBottomRight: x = w - gw; break;
    default: break;
  }
  switch (type) {
    case dtCenterLeft:
    case dtCenter:
    case dtCenterRight: y = (h - gh) / 2; break;
    case dtBottomLeft:
    case dtBottomCenter:
    case dtBottomRight: y = h - gh; break;
    default: break;
  }
  c.Draw(x, y, *g);
}

void TpqCustomGraphicsEngine::RenderPageEnd() {
  // Closing the canvas finishes the recording: PagePicture holds the page from here on.
  fPictureCanvas.reset();
}

TSize TpqCustomGraphicsEngine::ScaledPageSize() const {
  CheckScales();
  const double w = fPagePicture ? fPagePicture->Width() * fScaleX : 0;
  const double h = fPagePicture ? fPagePicture->Height() * fScaleY : 0;
  if (w > 1e9 || h > 1e9)
    throw EOutOfResources("The scaled page (" + FormatFixed(w, 0) + " x " + FormatFixed(h, 0) +
                          " pixels) is too large");
  return TSize{static_cast<int>(RoundHalfEven(w)), static_cast<int>(RoundHalfEven(h))};
}

TBitmap& TpqCustomGraphicsEngine::RasterizePage() {
  const TSize size = ScaledPageSize();
  if (!fPageBitmap) fPageBitmap = std::make_unique<TBitmap>();
  TBitmap& bmp = *fPageBitmap;
  bmp.Reset(size.cx, size.cy);
  ApplyColorSettings(bmp);
  if (fPagePicture && !fPagePicture->Empty() && size.cx > 0 && size.cy > 0)
    bmp.Canvas().StretchDraw(Rect(0, 0, size.cx, size.cy), *fPagePicture);
  return bmp;
}

// ---- Per-page files ---------------------------------------------------------------------

std::string TpqCustomGraphicsEngine::PageFileName() {
  std::string name = FileName() + std::to_string(CurrentPage());
  if (OnNeedFileName) OnNeedFileName(*this, name, CurrentPage());
  return name + "." + FileExtension();
}

void TpqCustomGraphicsEngine::WritePageFile(const uint8_t* data, size_t size) {
  if (Preferences().OutputToUserStream()) {
    TStream* s = UserStream();
    if (!s) throw EStreamError("OutputToUserStream is on but no UserStream is set");
    s->WriteBuffer(data, static_cast<int64_t>(size));
    return;
  }
  const std::string name = PageFileName();
  std::unique_ptr<TFileStream> file = CreateOutputFile(name);  // records the name; raises on failure
  try {
    file->WriteBuffer(data, static_cast<int64_t>(size));
    file->Close();
  } catch (const Exception& e) {
    // A page cut short (a full disk, say) is no page: everything written so far goes.
    file.reset();
    DiscardOutput();
    throw EFileCreateError(name, e.Message());
  }
}

// ---- Items ------------------------------------------------------------------------------

void TpqCustomGraphicsEngine::RenderText(TpqTextItem& item) {
  TCanvas* c = fPictureCanvas.get();
  if (!c || item.Lines.empty()) return;
  const std::string& line = item.Lines.front();
  // A line no code page holds keeps its characters (Wide): it goes to the canvas as Unicode,
  // so none of them turns into '?'.
  const bool wide = !item.Wide.empty() && !item.Wide.front().empty();
  const std::u16string chars = wide ? LineText(item, 0) : std::u16string();
  c->Font().Assign(item.Font);

  const TBrushStyle style = item.Brush.Style();
  if (style == bsSolid || style == bsClear || item.Rotation != 0) {
    // A background in the window colour counts as none, and so does a clear brush whatever
    // its colour: metafile text drawn in transparent mode arrives with a clear brush in the
    // device's background colour, which must not appear behind it.
    if (style == bsClear || ColorToRGB(item.Brush.Color()) == ColorToRGB(clWindow)) {
      c->SetBkMode(TRANSPARENT);
    } else {
      c->SetBkMode(OPAQUE);
      c->SetBkColor(item.Brush.Color());
    }
  } else {
    // A hatched background is laid as a rectangle of the text's size, then the text on it.
    const TSize size =
        wide ? TSize{vcl::TextExtentW(item.Font, chars).cx, TextSize(line, item.Font).cy} : TextSize(line, item.Font);
    TPen none;
    none.SetStyle(psClear);
    RenderRectangle(none, &item.Brush, item.X, item.Y, item.X + size.cx, item.Y + size.cy);
    c->SetBkMode(TRANSPARENT);
  }
  c->Font().SetOrientation(item.Rotation * 10);
  c->SetTextAlign(TA_LEFT | TA_TOP);
  // Text its source laid out to a width of its own keeps that width, as in the PDF: the
  // characters keep their places along the line instead of the face's own advances. Shaped
  // scripts keep the shaper's advances.
  std::vector<int> dx;
  const std::u16string decoded = wide || item.Advance <= 0 ? chars : vcl::DecodeFontText(line, item.Font);
  // Double-byte lines and characters beyond the first plane keep the canvas's own advances.
  const bool oneUnitEach =
      (wide || decoded.size() == line.size()) &&
      std::none_of(decoded.begin(), decoded.end(), [](char16_t c) { return c >= 0xD800 && c < 0xE000; });
  if (item.Advance > 0 && oneUnitEach && !vcl::NeedsShaping(decoded)) {
    std::vector<int> own;
    if (wide) {
      for (char16_t ch : chars) own.push_back(vcl::TextExtentW(item.Font, std::u16string(1, ch)).cx);
    } else {
      const std::vector<int> widths = vcl::GetCharWidths(item.Font, 0, 255);
      for (unsigned char ch : line) own.push_back(widths.size() == 256 ? widths[ch] : 0);
    }
    double total = 0;
    for (int w : own) total += w;
    if (!own.empty() && std::abs(total - item.Advance) >= 1) dx = FitAdvances(own, decoded, item.Advance);
  }
  const int* spacing = dx.empty() ? nullptr : dx.data();
  if (wide)
    c->ExtTextOutW(px(item.X), px(item.Y), 0, nullptr, chars, spacing);
  else
    c->ExtTextOut(px(item.X), px(item.Y), 0, nullptr, line, spacing);
}

void TpqCustomGraphicsEngine::RenderImage(TpqImageItem& item) {
  TCanvas* c = fPictureCanvas.get();
  if (!c) return;
  std::unique_ptr<TBitmap> b = ImageToBitmap(item);
  double x = item.X, y = item.Y;
  if (item.Settings.DrawFrame) {
    const int p = std::max(0, item.Pen.Width()), h = p / 2;
    const TpqFrame& f = item.Frame;
    const int fw = b->Width() + (f.Left ? p : 0) + (f.Right ? p : 0);
    const int fh = b->Height() + (f.Top ? p : 0) + (f.Bottom ? p : 0);
    const int l = f.Left ? p : 0, t = f.Top ? p : 0;
    auto framed = std::make_unique<TBitmap>(fw, fh);
    if (b->Transparent()) {
      // Around a transparent picture the frame's free pixels stay transparent too.
      framed->Fill(b->TransparentColor());
      framed->SetTransparentColor(b->TransparentColor());
      framed->SetTransparent(true);
    }
    TCanvas& fc = framed->Canvas();
    fc.Pen().Assign(item.Pen);
    if (f.Left) fc.MoveTo(h, h), fc.LineTo(h, fh);
    if (f.Top) fc.MoveTo(h, h), fc.LineTo(fw, h);
    if (f.Right) fc.MoveTo(fw - h, h), fc.LineTo(fw - h, fh);
    if (f.Bottom) fc.MoveTo(h, fh - h), fc.LineTo(fw, fh - h);
    fc.Draw(l, t, *b);
    b = std::move(framed);
    x -= l;
    y -= t;
  }
  c->Draw(px(x), px(y), *b);  // a transparent bitmap is drawn transparently
}

void TpqCustomGraphicsEngine::prepareShape(const TPen& pen, const TBrush* brush) {
  TCanvas& c = *fPictureCanvas;
  c.Pen().Assign(pen);
  if (brush) {
    c.Brush().Assign(*brush);
  } else {
    // No fill: the outline only, and what lies inside stays visible.
    c.Brush().SetStyle(bsClear);
    c.Brush().SetBitmap(nullptr);
  }
}

void TpqCustomGraphicsEngine::RenderLine(const TPen& pen, double x1, double y1, double x2, double y2) {
  if (!fPictureCanvas) return;
  fPictureCanvas->Pen().Assign(pen);
  fPictureCanvas->MoveTo(px(x1), px(y1));
  fPictureCanvas->LineTo(px(x2), px(y2));
}

void TpqCustomGraphicsEngine::BeginItemClip(const TpqRect& c) {
  if (!fPictureCanvas) return;
  fPictureCanvas->SaveDC();
  fPictureCanvas->IntersectClipRect(TRect{px(c.Left), px(c.Top), px(c.Right), px(c.Bottom)});
}

void TpqCustomGraphicsEngine::EndItemClip() {
  if (fPictureCanvas) fPictureCanvas->RestoreDC(-1);
}

void TpqCustomGraphicsEngine::RenderRectangle(const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                                              double y2) {
  if (!fPictureCanvas) return;
  prepareShape(pen, brush);
  fPictureCanvas->Rectangle(px(x1), px(y1), px(x2), px(y2));
}

void TpqCustomGraphicsEngine::RenderRoundRect(const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                                              double y2, double x3, double y3) {
  if (!fPictureCanvas) return;
  prepareShape(pen, brush);
  fPictureCanvas->RoundRect(px(x1), px(y1), px(x2), px(y2), px(x3), px(y3));
}

void TpqCustomGraphicsEngine::RenderEllipse(const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                                            double y2) {
  if (!fPictureCanvas) return;
  prepareShape(pen, brush);
  fPictureCanvas->Ellipse(px(x1), px(y1), px(x2), px(y2));
}

void TpqCustomGraphicsEngine::RenderPolygon(const TpqPoints& points, int count, bool isClosed, const TPen& pen,
                                            const TBrush* brush) {
  if (!fPictureCanvas) return;
  const std::vector<TPoint> pts = roundPoints(points, count);
  if (pts.empty()) return;
  if (isClosed) {
    prepareShape(pen, brush);
    fPictureCanvas->Polygon(pts.data(), static_cast<int>(pts.size()));
  } else {
    fPictureCanvas->Pen().Assign(pen);
    fPictureCanvas->Polyline(pts.data(), static_cast<int>(pts.size()));
  }
}

// A filled shape of several figures (a path with holes): the canvas fills the joined figures
// (JoinFigures) by the shape's rule, so inner figures cut their holes; the outline is then
// drawn figure by figure.
void TpqCustomGraphicsEngine::RenderPolyPolygon(const TpqPoints& points, const std::vector<int>& parts, bool winding,
                                                const TPen& pen, const TBrush* brush) {
  if (!fPictureCanvas) return;
  const std::vector<TpqPoints> split = SplitFigures(points, parts);
  if (split.empty()) return;
  std::vector<std::vector<TPoint>> figures;
  for (const TpqPoints& f : split) figures.push_back(roundPoints(f, static_cast<int>(f.size())));
  if (brush && brush->Style() != bsClear) {
    const TpqPoints joined = JoinFigures(split);
    const std::vector<TPoint> all = roundPoints(joined, static_cast<int>(joined.size()));
    TPen none;
    none.SetStyle(psClear);
    prepareShape(none, brush);
    const int mode = fPictureCanvas->PolyFillMode();
    fPictureCanvas->SetPolyFillMode(winding ? WINDING : ALTERNATE);
    fPictureCanvas->Polygon(all.data(), static_cast<int>(all.size()));
    fPictureCanvas->SetPolyFillMode(mode);
  }
  if (pen.Style() == psClear) return;
  prepareShape(pen, nullptr);
  for (const std::vector<TPoint>& f : figures) fPictureCanvas->Polygon(f.data(), static_cast<int>(f.size()));
}

void TpqCustomGraphicsEngine::RenderArc(const TPen& pen, double x1, double y1, double x2, double y2, double x3,
                                        double y3, double x4, double y4) {
  if (!fPictureCanvas) return;
  fPictureCanvas->Pen().Assign(pen);
  fPictureCanvas->Arc(px(x1), px(y1), px(x2), px(y2), px(x3), px(y3), px(x4), px(y4));
}

void TpqCustomGraphicsEngine::RenderPie(const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                                        double y2, double x3, double y3, double x4, double y4) {
  if (!fPictureCanvas) return;
  prepareShape(pen, brush);
  fPictureCanvas->Pie(px(x1), px(y1), px(x2), px(y2), px(x3), px(y3), px(x4), px(y4));
}

void TpqCustomGraphicsEngine::RenderChord(const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                                          double y2, double x3, double y3, double x4, double y4) {
  if (!fPictureCanvas) return;
  prepareShape(pen, brush);
  fPictureCanvas->Chord(px(x1), px(y1), px(x2), px(y2), px(x3), px(y3), px(x4), px(y4));
}

void TpqCustomGraphicsEngine::RenderPolyBezier(const TpqPoints& points, int count, const TPen& pen) {
  if (!fPictureCanvas) return;
  const std::vector<TPoint> pts = roundPoints(points, count);
  if (pts.empty()) return;
  fPictureCanvas->Pen().Assign(pen);
  fPictureCanvas->PolyBezier(pts.data(), static_cast<int>(pts.size()));
}

}  // namespace quill
