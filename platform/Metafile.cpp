#include "platform/Metafile.h"

#include <iconv.h>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "platform/CodePage.h"
#include "platform/EmfPlayer.h"
#include "platform/EmfWriter.h"
#include "platform/Fonts.h"
#include "platform/TextShaper.h"
#include "platform/Wmf.h"

namespace vcl {

using namespace emf;

// ---- TMetafile ------------------------------------------------------------------------

TMetafile::TMetafile() = default;
TMetafile::~TMetafile() = default;
TMetafile::TMetafile(const TMetafile& o) : TGraphic(o) { *this = o; }

TMetafile& TMetafile::operator=(const TMetafile& o) {
  if (this == &o) return *this;
  fData = o.fData;
  fWidth = o.fWidth;
  fHeight = o.fHeight;
  fMMWidth = o.fMMWidth;
  fMMHeight = o.fMMHeight;
  fEnhanced = o.fEnhanced;
  fTransparent = o.fTransparent;
  return *this;
}

namespace {
// Pixels at 96 per inch to 0.01 mm, truncated like the platform's integer arithmetic.
int toMM(double pixels) { return clampI32(std::trunc(pixels * 2540 / 96)); }
}  // namespace

void TMetafile::SetWidth(int w) {
  fWidth = w;
  fMMWidth = toMM(w);
}
void TMetafile::SetHeight(int h) {
  fHeight = h;
  fMMHeight = toMM(h);
}

void TMetafile::Clear() {
  fData.clear();
  fWidth = fHeight = fMMWidth = fMMHeight = 0;
}

void TMetafile::SetData(std::vector<uint8_t> emf) {
  EmfReader r = EmfReader::Parse(emf);
  const EmfHeader& h = r.Header();
  TRect f = h.frame;
  fMMWidth = clampI32(std::abs(double(f.Right) - f.Left));
  fMMHeight = clampI32(std::abs(double(f.Bottom) - f.Top));
  fWidth = h.FrameWidthPixels();
  fHeight = h.FrameHeightPixels();
  if (fWidth == 0 || fHeight == 0) {
    // No usable frame: take what was drawn, in reference-device pixels.
    fWidth = clampI32(std::max(0.0, double(h.bounds.Right) - h.bounds.Left + 1));
    fHeight = clampI32(std::max(0.0, double(h.bounds.Bottom) - h.bounds.Top + 1));
    fMMWidth = toMM(fWidth);
    fMMHeight = toMM(fHeight);
  }
  fData = std::move(emf);
}

EmfHeader TMetafile::Header() const { return fData.empty() ? EmfHeader{} : EmfReader::Parse(fData).Header(); }

void TMetafile::Draw(TCanvas& canvas, const TRect& r) const {
  if (fData.empty()) return;
  EmfReader emf = EmfReader::Parse(fData);
  int saved = canvas.SaveDC();
  PlayEmf(emf, canvas, r);
  canvas.RestoreDC(saved);
}

void TMetafile::LoadFromStream(TStream& stream) {
  int64_t size = stream.Size() - stream.Position();
  if (size <= 0) throw EInvalidGraphic("the metafile is empty");
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  stream.ReadBuffer(bytes.data(), size);
  if (EmfReader::LooksLikeEmf(bytes.data(), bytes.size())) {
    SetData(std::move(bytes));
    fEnhanced = true;
    return;
  }
  if (LooksLikeWmf(bytes.data(), bytes.size())) {
    SetData(WmfToEmf(bytes.data(), bytes.size()));
    fEnhanced = false;
    return;
  }
  throw EInvalidGraphic("not a metafile (neither an EMF nor a WMF header)");
}

void TMetafile::SaveToStream(TStream& stream) const {
  if (fData.empty()) throw EInvalidGraphic("the metafile is empty");
  if (fEnhanced) {
    stream.WriteBuffer(fData.data(), static_cast<int64_t>(fData.size()));
    return;
  }
  std::vector<uint8_t> wmf = EmfToPlaceableWmf(fData, fWidth, fHeight);
  stream.WriteBuffer(wmf.data(), static_cast<int64_t>(wmf.size()));
}

// ---- TMetafileCanvas ------------------------------------------------------------------
//
// The canvas keeps its state in the TCanvas base (font, pen, brush, text state); the
// recorder compares it with what the metafile's device context holds and writes object and
// state records only when a drawing call needs them. Objects live in a handle table and are
// reused when an equal one is needed again; unreferenced ones are deleted when the table
// grows, so a page that alternates between a few pens keeps a few handles.

namespace {
enum class ObjKind : uint8_t { Free, Pen, Brush, Font };

struct RecObject {
  ObjKind kind = ObjKind::Free;
  TPen pen;
  TBrush brush;
  TFont font;
};

// What the metafile's device context currently holds.
struct DcState {
  uint32_t pen = ENHMETA_STOCK_OBJECT | BLACK_PEN;
  uint32_t brush = ENHMETA_STOCK_OBJECT | WHITE_BRUSH;
  uint32_t font = ENHMETA_STOCK_OBJECT | SYSTEM_FONT;
  int bkMode = OPAQUE;
  uint32_t bkColor = 0xFFFFFF;
  uint32_t textColor = 0;
  unsigned textAlign = 0;
  int polyFillMode = ALTERNATE;
};

constexpr size_t kMaxLiveObjects = 48;
}  // namespace

struct TMetafileCanvas::Impl {
  EmfWriter w;
  std::vector<RecObject> objects{1};  // index 0 is reserved by the format
  DcState dc;
  std::vector<DcState> saved;
  bool drew = false;
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  TFont widthFont;
  std::vector<int> charWidths;

  bool referenced(uint32_t h) const {
    auto uses = [h](const DcState& s) { return s.pen == h || s.brush == h || s.font == h; };
    return uses(dc) || std::any_of(saved.begin(), saved.end(), uses);
  }

  // Deletes unreferenced objects once the table is large, freeing their slots.
  void collect() {
    size_t live =
        std::count_if(objects.begin(), objects.end(), [](const RecObject& o) { return o.kind != ObjKind::Free; });
    if (live < kMaxLiveObjects) return;
    for (uint32_t h = 1; h < objects.size(); ++h) {
      if (objects[h].kind == ObjKind::Free || referenced(h)) continue;
      w.Simple(EMR_DELETEOBJECT, {int32_t(h)});
      objects[h] = RecObject{};
    }
  }

  uint32_t freeSlot() {
    collect();
    for (uint32_t h = 1; h < objects.size(); ++h)
      if (objects[h].kind == ObjKind::Free) return h;
    objects.emplace_back();
    return static_cast<uint32_t>(objects.size() - 1);
  }

  void select(uint32_t& current, uint32_t h) {
    if (current == h) return;
    current = h;
    w.Simple(EMR_SELECTOBJECT, {int32_t(h)});
  }

  template <class Match, class Create>
  uint32_t findOrCreate(ObjKind kind, Match match, Create create) {
    for (uint32_t h = 1; h < objects.size(); ++h)
      if (objects[h].kind == kind && match(objects[h])) return h;
    uint32_t h = freeSlot();
    objects[h].kind = kind;
    create(h, objects[h]);
    return h;
  }

  void usePen(const TPen& pen) {
    if (pen.Style() == psClear) return select(dc.pen, ENHMETA_STOCK_OBJECT | NULL_PEN);
    uint32_t h = findOrCreate(
        ObjKind::Pen, [&](const RecObject& o) { return o.pen == pen; },
        [&](uint32_t nh, RecObject& o) {
          o.pen = pen;
          w.CreatePen(nh, pen);
        });
    select(dc.pen, h);
  }

  void useBrush(const TBrush& brush) {
    if (brush.Style() == bsClear && !brush.Bitmap()) return select(dc.brush, ENHMETA_STOCK_OBJECT | NULL_BRUSH);
    uint32_t h = findOrCreate(
        ObjKind::Brush, [&](const RecObject& o) { return o.brush == brush; },
        [&](uint32_t nh, RecObject& o) {
          o.brush = brush;
          w.CreateBrush(nh, brush);
        });
    select(dc.brush, h);
  }

  // Font colour is not part of the logical font; compare without it.
  void useFont(const TFont& font) {
    TFont key = font;
    key.SetColor(clBlack);
    uint32_t h = findOrCreate(
        ObjKind::Font, [&](const RecObject& o) { return o.font == key; },
        [&](uint32_t nh, RecObject& o) {
          o.font = key;
          w.CreateFont(nh, key, key.Orientation());
        });
    select(dc.font, h);
  }

  void setBkMode(int mode) {
    if (dc.bkMode != mode) w.Simple(EMR_SETBKMODE, {dc.bkMode = mode});
  }
  void setBkColor(TColor c) {
    uint32_t rgb = ColorToRGB(c);
    if (dc.bkColor != rgb) w.Simple(EMR_SETBKCOLOR, {int32_t(dc.bkColor = rgb)});
  }
  void setTextColor(TColor c) {
    uint32_t rgb = ColorToRGB(c);
    if (dc.textColor != rgb) w.Simple(EMR_SETTEXTCOLOR, {int32_t(dc.textColor = rgb)});
  }
  void setTextAlign(unsigned a) {
    if (dc.textAlign != a) w.Simple(EMR_SETTEXTALIGN, {int32_t(dc.textAlign = a)});
  }
  void setPolyFillMode(int m) {
    if (dc.polyFillMode != m) w.Simple(EMR_SETPOLYFILLMODE, {dc.polyFillMode = m});
  }

  void addPoint(const TXForm& xf, double x, double y) {
    double dx = x, dy = y;
    if (!xf.IsIdentity()) {
      dx = x * xf.eM11 + y * xf.eM21 + xf.eDx;
      dy = x * xf.eM12 + y * xf.eM22 + xf.eDy;
    }
    if (!drew) {
      minX = maxX = dx;
      minY = maxY = dy;
      drew = true;
      return;
    }
    minX = std::min(minX, dx);
    maxX = std::max(maxX, dx);
    minY = std::min(minY, dy);
    maxY = std::max(maxY, dy);
  }
  // A box, grown by half a pen on every side.
  void addBox(const TXForm& xf, double l, double t, double r, double b, double grow = 0) {
    addPoint(xf, l - grow, t - grow);
    addPoint(xf, r + grow, t - grow);
    addPoint(xf, l - grow, b + grow);
    addPoint(xf, r + grow, b + grow);
  }

  // Per-character advances of ANSI text in the font (the widths the platform records
  // with every text output).
  // Character extra and justification (extra pixels over the spaces, the remainder to the
  // first ones) go into the advances, as the platform records them.
  std::vector<int> advances(const TFont& font, std::string_view text, size_t chars, int charExtra = 0,
                            int justExtra = 0, int justBreaks = 0) {
    if (charWidths.empty() || !(widthFont == font)) {
      widthFont = font;
      charWidths = GetCharWidths(font, 0, 255);
      charWidths.resize(256, 0);
    }
    std::vector<int> dx;
    dx.reserve(chars);
    // The bytes are in the code page of the font's character set: a Chinese font's text is
    // double-byte whatever the system code page.
    const int codePage = TextCodePageOf(font);
    for (size_t i = 0; i < text.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      if (IsDBCSLeadByte(c, codePage) && i + 1 < text.size()) {
        dx.push_back(vcl::TextExtent(font, text.substr(i, 2)).cx);
        ++i;
        continue;
      }
      dx.push_back(charWidths[c] + charExtra);
    }
    dx.resize(chars, 0);
    int breaks = static_cast<int>(std::count(text.begin(), text.end(), ' '));
    if (justBreaks > 0 && breaks > 0 && dx.size() == text.size()) {
      int n = std::max(breaks, justBreaks), per = justExtra / n, rest = justExtra - per * n;
      for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != ' ') continue;
        dx[i] += per;
        if (rest > 0) {
          ++dx[i];
          --rest;
        }
      }
    }
    return dx;
  }

  // Advances of Unicode text, one per UTF-16 unit (the second half of a surrogate pair
  // advances 0); justification spreads over the spaces as above.
  std::vector<int> wideAdvances(const TFont& font, std::u16string_view text, int charExtra = 0, int justExtra = 0,
                                int justBreaks = 0) {
    std::vector<int> dx = TextAdvances(font, text);
    for (int& d : dx) d += charExtra;
    int breaks = static_cast<int>(std::count(text.begin(), text.end(), u' '));
    if (justBreaks > 0 && breaks > 0) {
      int n = std::max(breaks, justBreaks), per = justExtra / n, rest = justExtra - per * n;
      for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u' ') continue;
        dx[i] += per;
        if (rest > 0) {
          ++dx[i];
          --rest;
        }
      }
    }
    return dx;
  }
};

TMetafileCanvas::TMetafileCanvas(TMetafile& metafile) : fMetafile(metafile), fImpl(std::make_unique<Impl>()) {}

TMetafileCanvas::~TMetafileCanvas() {
  Impl& m = *fImpl;
  TRect bounds{0, 0, -1, -1};
  if (m.drew)
    bounds = TRect{clampI32(std::floor(m.minX)), clampI32(std::floor(m.minY)), clampI32(std::ceil(m.maxX) - 1),
                   clampI32(std::ceil(m.maxY) - 1)};
  int w = fMetafile.Width(), h = fMetafile.Height();
  TRect frame;
  if (w > 0 && h > 0)
    frame = TRect{0, 0, fMetafile.MMWidth(), fMetafile.MMHeight()};
  else if (m.drew)
    frame = TRect{toMM(bounds.Left), toMM(bounds.Top), toMM(bounds.Right + 1.0), toMM(bounds.Bottom + 1.0)};
  uint16_t handles = static_cast<uint16_t>(std::min<size_t>(m.objects.size(), 0xFFFF));
  std::vector<uint8_t> bytes = m.w.Finish(bounds, frame, handles);
  try {
    fMetafile.SetData(std::move(bytes));
  } catch (...) {
    // Our own header always parses; never let a destructor throw.
  }
  if (w > 0 && h > 0) fMetafile.SetSize(w, h);  // keep the size the caller gave exactly
}

void TMetafileCanvas::MoveTo(int x, int y) {
  TCanvas::MoveTo(x, y);
  fImpl->w.Simple(EMR_MOVETOEX, {x, y});
}

void TMetafileCanvas::LineTo(int x, int y) {
  Impl& m = *fImpl;
  m.usePen(fPen);
  m.addBox(fXForm, std::min(fPenPos.X, x), std::min(fPenPos.Y, y), std::max(fPenPos.X, x) + 1.0,
           std::max(fPenPos.Y, y) + 1.0, fPen.Width() / 2.0);
  m.w.Simple(EMR_LINETO, {x, y});
  TCanvas::LineTo(x, y);
}

void TMetafileCanvas::Polyline(const TPoint* pts, int count) {
  if (!pts || count < 2) return;
  Impl& m = *fImpl;
  m.usePen(fPen);
  for (int i = 0; i < count; ++i)
    m.addBox(fXForm, pts[i].X, pts[i].Y, pts[i].X + 1.0, pts[i].Y + 1.0, fPen.Width() / 2.0);
  m.w.Poly(EMR_POLYLINE16, EMR_POLYLINE, pts, count);
}

void TMetafileCanvas::Polygon(const TPoint* pts, int count) {
  if (!pts || count < 2) return;
  Impl& m = *fImpl;
  m.usePen(fPen);
  m.useBrush(fBrush);
  m.setPolyFillMode(fPolyFillMode);
  for (int i = 0; i < count; ++i)
    m.addBox(fXForm, pts[i].X, pts[i].Y, pts[i].X + 1.0, pts[i].Y + 1.0, fPen.Width() / 2.0);
  m.w.Poly(EMR_POLYGON16, EMR_POLYGON, pts, count);
}

void TMetafileCanvas::PolyBezier(const TPoint* pts, int count) {
  if (!pts || count < 4 || (count - 1) % 3 != 0) return;
  Impl& m = *fImpl;
  m.usePen(fPen);
  for (int i = 0; i < count; ++i)
    m.addBox(fXForm, pts[i].X, pts[i].Y, pts[i].X + 1.0, pts[i].Y + 1.0, fPen.Width() / 2.0);
  m.w.Poly(EMR_POLYBEZIER16, EMR_POLYBEZIER, pts, count);
}

void TMetafileCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  Impl& m = *fImpl;
  m.usePen(fPen);
  m.useBrush(fBrush);
  m.addBox(fXForm, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
  m.w.Simple(EMR_RECTANGLE, {x1, y1, x2, y2});
}

void TMetafileCanvas::RoundRect(int x1, int y1, int x2, int y2, int w, int h) {
  Impl& m = *fImpl;
  m.usePen(fPen);
  m.useBrush(fBrush);
  m.addBox(fXForm, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
  m.w.Simple(EMR_ROUNDRECT, {x1, y1, x2, y2, w, h});
}

void TMetafileCanvas::Ellipse(int x1, int y1, int x2, int y2) {
  Impl& m = *fImpl;
  m.usePen(fPen);
  m.useBrush(fBrush);
  m.addBox(fXForm, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
  m.w.Simple(EMR_ELLIPSE, {x1, y1, x2, y2});
}

void TMetafileCanvas::Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  Impl& m = *fImpl;
  m.usePen(fPen);
  m.addBox(fXForm, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2), fPen.Width() / 2.0);
  m.w.Simple(EMR_ARC, {x1, y1, x2, y2, x3, y3, x4, y4});
}

void TMetafileCanvas::Chord(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  Impl& m = *fImpl;
  m.usePen(fPen);
  m.useBrush(fBrush);
  m.addBox(fXForm, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
  m.w.Simple(EMR_CHORD, {x1, y1, x2, y2, x3, y3, x4, y4});
}

void TMetafileCanvas::Pie(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  Impl& m = *fImpl;
  m.usePen(fPen);
  m.useBrush(fBrush);
  m.addBox(fXForm, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
  m.w.Simple(EMR_PIE, {x1, y1, x2, y2, x3, y3, x4, y4});
}

// The platform records FillRect as a pattern blit with the brush: a blit without source.
void TMetafileCanvas::FillRect(const TRect& r) {
  if (r.IsEmpty() || (fBrush.Style() == bsClear && !fBrush.Bitmap())) return;
  Impl& m = *fImpl;
  m.useBrush(fBrush);
  m.addBox(fXForm, r.Left, r.Top, r.Right, r.Bottom);
  m.w.SourcelessBlt(r, cmPatCopy);
}

void TMetafileCanvas::FrameRect(const TRect& r) {
  if (r.IsEmpty() || (fBrush.Style() == bsClear && !fBrush.Bitmap())) return;
  Impl& m = *fImpl;
  m.useBrush(fBrush);
  m.addBox(fXForm, r.Left, r.Top, r.Right, r.Bottom);
  m.w.SourcelessBlt(Rect(r.Left, r.Top, r.Right, r.Top + 1), cmPatCopy);
  m.w.SourcelessBlt(Rect(r.Left, r.Bottom - 1, r.Right, r.Bottom), cmPatCopy);
  m.w.SourcelessBlt(Rect(r.Left, r.Top + 1, r.Left + 1, r.Bottom - 1), cmPatCopy);
  m.w.SourcelessBlt(Rect(r.Right - 1, r.Top + 1, r.Right, r.Bottom - 1), cmPatCopy);
}

namespace {
// Bounds of a text run: its extent placed by the alignment flags.
void addTextBounds(TMetafileCanvas::Impl& m, const TXForm& xf, const TFont& font, int x, int y, unsigned align,
                   const std::vector<int>& dx) {
  double w = 0;
  for (int d : dx) w += d;
  TTextMetric tm = GetTextMetrics(font);
  double l = x, t = y;
  if ((align & TA_CENTER) == TA_CENTER)
    l -= w / 2.0;
  else if (align & TA_RIGHT)
    l -= w;
  if ((align & TA_BASELINE) == TA_BASELINE)
    t -= tm.Ascent;
  else if (align & TA_BOTTOM)
    t -= tm.Height;
  if (font.Orientation() == 0) return m.addBox(xf, l, t, l + w, t + tm.Height);
  // Rotated text turns about the reference point: take the rotated box's corners.
  double a = font.Orientation() * 3.14159265358979323846 / 1800.0, c = std::cos(a), s = std::sin(a);
  double cx[4] = {l - x, l - x + w, l - x, l - x + w}, cy[4] = {t - y, t - y, t - y + tm.Height, t - y + tm.Height};
  for (int i = 0; i < 4; ++i) m.addPoint(xf, x + cx[i] * c + cy[i] * s, y - cx[i] * s + cy[i] * c);
}
}  // namespace

// Common path of every text call: select the font, set the text state, write one run.
struct TextSpacing {
  int charExtra = 0, justExtra = 0, justBreaks = 0;
};

// Writes one run of characters with their advances (and the box of an opaque or clipped call).
static void writeRun(TMetafileCanvas::Impl& m, const TCanvas& c, const TXForm& xf, int x, int y, unsigned options,
                     const TRect* rect, const std::u16string& wide, const std::vector<int>& adv, int bkMode,
                     TColor bkColor) {
  m.useFont(c.Font());
  m.setTextColor(c.Font().Color());
  m.setBkMode(bkMode);
  m.setBkColor(bkColor);
  m.setTextAlign(c.TextAlign());
  addTextBounds(m, xf, c.Font(), x, y, c.TextAlign(), adv);
  if (rect) m.addBox(xf, rect->Left, rect->Top, rect->Right, rect->Bottom);
  m.w.ExtTextOutW(x, y, options, rect, wide, adv);
}

static void recordText(TMetafileCanvas::Impl& m, const TCanvas& c, const TXForm& xf, int x, int y, unsigned options,
                       const TRect* rect, std::string_view text, const int* dx, int bkMode, TColor bkColor,
                       const TextSpacing& sp) {
  if (text.empty() && !(rect && (options & ETO_OPAQUE))) return;
  std::u16string wide = DecodeFontText(text, c.Font());
  std::vector<int> adv;
  if (dx && wide.size() == text.size())
    adv.assign(dx, dx + text.size());
  else
    adv = m.advances(c.Font(), text, wide.size(), sp.charExtra, sp.justExtra, sp.justBreaks);
  writeRun(m, c, xf, x, y, options, rect, wide, adv, bkMode, bkColor);
}

// The wide calls record their characters as they are: no code page in between.
static void recordWideText(TMetafileCanvas::Impl& m, const TCanvas& c, const TXForm& xf, int x, int y, unsigned options,
                           const TRect* rect, std::u16string_view text, const int* dx, int bkMode, TColor bkColor,
                           const TextSpacing& sp) {
  if (text.empty() && !(rect && (options & ETO_OPAQUE))) return;
  std::vector<int> adv = dx ? std::vector<int>(dx, dx + text.size())
                            : m.wideAdvances(c.Font(), text, sp.charExtra, sp.justExtra, sp.justBreaks);
  writeRun(m, c, xf, x, y, options, rect, std::u16string(text), adv, bkMode, bkColor);
}

void TMetafileCanvas::TextOutW(int x, int y, std::u16string_view text) {
  bool clear = fBrush.Style() == bsClear;
  recordWideText(*fImpl, *this, fXForm, x, y, 0, nullptr, text, nullptr, clear ? TRANSPARENT : OPAQUE, fBrush.Color(),
                 {fCharExtra, fJustExtra, fJustBreaks});
}

void TMetafileCanvas::ExtTextOutW(int x, int y, unsigned options, const TRect* rect, std::u16string_view text,
                                  const int* dx) {
  if (!(options & (ETO_OPAQUE | ETO_CLIPPED))) rect = nullptr;
  recordWideText(*fImpl, *this, fXForm, x, y, options & (ETO_OPAQUE | ETO_CLIPPED), rect, text, dx, fBkMode, fBkColor,
                 {fCharExtra, fJustExtra, fJustBreaks});
}

void TMetafileCanvas::TextOut(int x, int y, std::string_view text) {
  bool clear = fBrush.Style() == bsClear;
  recordText(*fImpl, *this, fXForm, x, y, 0, nullptr, text, nullptr, clear ? TRANSPARENT : OPAQUE, fBrush.Color(),
             {fCharExtra, fJustExtra, fJustBreaks});
}

void TMetafileCanvas::TextRect(const TRect& r, int x, int y, std::string_view text) {
  bool clear = fBrush.Style() == bsClear;
  unsigned options = ETO_CLIPPED | (clear ? 0 : ETO_OPAQUE);
  recordText(*fImpl, *this, fXForm, x, y, options, &r, text, nullptr, clear ? TRANSPARENT : OPAQUE, fBrush.Color(),
             {fCharExtra, fJustExtra, fJustBreaks});
}

void TMetafileCanvas::ExtTextOut(int x, int y, unsigned options, const TRect* rect, std::string_view text,
                                 const int* dx) {
  if (!(options & (ETO_OPAQUE | ETO_CLIPPED))) rect = nullptr;
  recordText(*fImpl, *this, fXForm, x, y, options & (ETO_OPAQUE | ETO_CLIPPED), rect, text, dx, fBkMode, fBkColor,
             {fCharExtra, fJustExtra, fJustBreaks});
}

// Tabbed text becomes one run per tab-separated piece, each at its tab stop. Justification
// (SetTextJustification) applies to the whole text: each piece takes the share of the extra
// pixels that its break characters have, so a justified line without tabs is one run ending
// where the line should.
void TMetafileCanvas::TabbedTextOut(int x, int y, std::string_view text, const std::vector<int>& tabStops,
                                    int tabOrigin) {
  int defaultStop = std::max(1, GetTextMetrics(fFont).AveCharWidth * 8);
  const int spaces = static_cast<int>(std::count(text.begin(), text.end(), ' '));
  const int breaks = fJustBreaks > 0 ? std::max(spaces, fJustBreaks) : 0;
  int breaksDone = 0, extraDone = 0;
  int px = x;
  size_t start = 0;
  for (;;) {
    size_t tab = text.find('\t', start);
    std::string_view piece = text.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
    const int pieceBreaks = static_cast<int>(std::count(piece.begin(), piece.end(), ' '));
    int pieceExtra = 0;
    if (breaks > 0) {
      breaksDone += pieceBreaks;
      pieceExtra = static_cast<int>(static_cast<long long>(fJustExtra) * breaksDone / breaks) - extraDone;
      extraDone += pieceExtra;
    }
    if (!piece.empty())
      recordText(*fImpl, *this, fXForm, px, y, 0, nullptr, piece, nullptr, fBkMode, fBkColor,
                 {fCharExtra, pieceExtra, pieceBreaks});
    if (tab == std::string_view::npos) break;
    px += TextWidth(piece) + pieceExtra;
    int next = -1;
    for (int stop : tabStops)
      if (tabOrigin + stop > px) {
        next = tabOrigin + stop;
        break;
      }
    if (next < 0) next = tabOrigin + ((px - tabOrigin) / defaultStop + 1) * defaultStop;
    px = next;
    start = tab + 1;
  }
}

void TMetafileCanvas::StretchBlt(const TRect& dst, const TBitmap& src, const TRect& srcRect, uint32_t rop) {
  if (src.Empty() || dst.Left == dst.Right || dst.Top == dst.Bottom || srcRect.IsEmpty()) return;
  Impl& m = *fImpl;
  m.addBox(fXForm, std::min(dst.Left, dst.Right), std::min(dst.Top, dst.Bottom), std::max(dst.Left, dst.Right),
           std::max(dst.Top, dst.Bottom));
  m.w.StretchDIBits(dst, src, srcRect, rop);
}

void TMetafileCanvas::TransparentStretchBlt(const TRect& dst, const TBitmap& src, const TRect& srcRect,
                                            TColor transparent) {
  if (src.Empty() || dst.Left == dst.Right || dst.Top == dst.Bottom || srcRect.IsEmpty()) return;
  Impl& m = *fImpl;
  m.addBox(fXForm, std::min(dst.Left, dst.Right), std::min(dst.Top, dst.Bottom), std::max(dst.Left, dst.Right),
           std::max(dst.Top, dst.Bottom));
  m.w.TransparentBlt(dst, src, srcRect, transparent);
}

void TMetafileCanvas::SetClipRect(const TRect* r) {
  EmfWriter& w = fImpl->w;
  if (!r) {
    w.Simple(EMR_EXTSELECTCLIPRGN, {0, int32_t(RGN_COPY)});
    return;
  }
  ByteWriter o = w.Begin(EMR_EXTSELECTCLIPRGN);
  o.u32(48).u32(RGN_COPY);
  o.u32(32).u32(1).u32(1).u32(16).rect(*r).rect(*r);  // RGNDATAHEADER and the one rectangle
  w.End();
}

void TMetafileCanvas::IntersectClipRect(const TRect& r) {
  fImpl->w.Simple(EMR_INTERSECTCLIPRECT, {r.Left, r.Top, r.Right, r.Bottom});
}

void TMetafileCanvas::SetWorldTransform(const TXForm& xf) {
  TCanvas::SetWorldTransform(xf);
  fImpl->w.Begin(EMR_SETWORLDTRANSFORM).f32(xf.eM11).f32(xf.eM12).f32(xf.eM21).f32(xf.eM22).f32(xf.eDx).f32(xf.eDy);
  fImpl->w.End();
}

int TMetafileCanvas::SaveDC() {
  fImpl->w.Simple(EMR_SAVEDC, {});
  fImpl->saved.push_back(fImpl->dc);
  return TCanvas::SaveDC();
}

void TMetafileCanvas::RestoreDC(int saved) {
  Impl& m = *fImpl;
  int level = saved < 0 ? static_cast<int>(m.saved.size()) + saved + 1 : saved;
  if (level < 1 || level > static_cast<int>(m.saved.size())) return;
  // The metafile format only knows relative restores.
  m.w.Simple(EMR_RESTOREDC, {level - 1 - static_cast<int>(m.saved.size())});
  m.dc = m.saved[static_cast<size_t>(level - 1)];
  m.saved.resize(static_cast<size_t>(level - 1));
  TCanvas::RestoreDC(saved);
}

int CharacterHeightOf(const TFont& font, double deviceHeight) {
  if (!(deviceHeight == deviceHeight) || std::abs(deviceHeight) < 0.5) return -12;
  double h = std::min(std::abs(deviceHeight), 1e5);
  if (deviceHeight > 0) {
    // The share of the cell that is the em, measured once at a large size.
    TFont probe(font);
    probe.SetHeight(1000);
    TTextMetric tm = GetTextMetrics(probe);
    if (tm.Height > 0 && tm.InternalLeading >= 0 && tm.InternalLeading < tm.Height)
      h = h * (tm.Height - tm.InternalLeading) / tm.Height;
  }
  return -std::max(1, static_cast<int>(std::nearbyint(h)));
}

// ---- Text in a font's character set -------------------------------------------------------

namespace {
int codePageOfCharset(unsigned charset) {
  switch (charset) {
    case SHIFTJIS_CHARSET: return 932;
    case HANGEUL_CHARSET: return 949;
    case JOHAB_CHARSET: return 1361;
    case GB2312_CHARSET: return 936;
    case CHINESEBIG5_CHARSET: return 950;
    case GREEK_CHARSET: return 1253;
    case TURKISH_CHARSET: return 1254;
    case VIETNAMESE_CHARSET: return 1258;
    case HEBREW_CHARSET: return 1255;
    case ARABIC_CHARSET: return 1256;
    case BALTIC_CHARSET: return 1257;
    case THAI_CHARSET: return 874;
    case EASTEUROPE_CHARSET: return 1250;
    case RUSSIAN_CHARSET: return 1251;
    case ANSI_CHARSET: return 1252;
    default: return SystemCodePage();
  }
}

// One converter per direction and code page, kept for the thread's life.
struct Converters {
  std::map<std::pair<int, bool>, iconv_t> open;
  ~Converters() {
    for (auto& [key, cd] : open)
      if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
};

iconv_t converter(int codePage, bool toBytes) {
  thread_local Converters converters;
  auto key = std::make_pair(codePage, toBytes);
  auto it = converters.open.find(key);
  if (it != converters.open.end()) return it->second;
  std::string cp = "CP" + std::to_string(codePage);
  iconv_t cd = toBytes ? iconv_open(cp.c_str(), "UTF-16LE") : iconv_open("UTF-16LE", cp.c_str());
  converters.open[key] = cd;
  return cd;
}

// Encodes one character through iconv; false when the code page has no such character.
bool encodeCharSlow(int codePage, char16_t c, std::string& out) {
  iconv_t cd = converter(codePage, true);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  char in[2] = {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  char buf[8];
  char* ip = in;
  char* op = buf;
  size_t inLeft = 2, outLeft = sizeof buf;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &ip, &inLeft, &op, &outLeft) == static_cast<size_t>(-1)) return false;
  if (iconv(cd, nullptr, nullptr, &op, &outLeft) == static_cast<size_t>(-1)) return false;
  out.append(buf, static_cast<size_t>(op - buf));
  return true;
}

// The encoding of every UTF-16 unit in one code page, filled once a code page has been asked
// for often enough to pay for it (a long document's text would otherwise cost a few iconv
// calls per character). Each entry is exactly what encodeCharSlow gives for the unit alone.
class TEncodeTable {
public:
  static constexpr int kCallsBeforeTable = 512;

  explicit TEncodeTable(int codePage) : fEntries(0x10000) {
    std::string bytes;
    for (uint32_t u = 0; u < 0x10000; ++u) {
      bytes.clear();
      Entry& e = fEntries[u];
      if (!encodeCharSlow(codePage, static_cast<char16_t>(u), bytes)) continue;
      if (bytes.size() > sizeof e.bytes) {
        e.length = kLong;
        continue;
      }
      e.length = static_cast<uint8_t>(bytes.size());
      for (size_t i = 0; i < bytes.size() && i < sizeof e.bytes; ++i) e.bytes[i] = static_cast<uint8_t>(bytes[i]);
    }
  }

  // 1 encoded, 0 not in the code page, -1 too long for the table (ask iconv).
  int Encode(char16_t c, std::string& out) const {
    const Entry& e = fEntries[c];
    if (e.length == 1) {
      out.push_back(static_cast<char>(e.bytes[0]));
      return 1;
    }
    if (e.length == kLong) return -1;
    if (e.length == 0) return 0;
    out.append(reinterpret_cast<const char*>(e.bytes), e.length);
    return 1;
  }

private:
  static constexpr uint8_t kLong = 0xFF;
  struct Entry {
    uint8_t length = 0;
    uint8_t bytes[3] = {};
  };
  std::vector<Entry> fEntries;
};

// A code page's encoder: iconv until it has been asked often enough, then its table.
struct PerCodePage {
  int codePage = 0;
  int calls = 0;
  std::unique_ptr<TEncodeTable> table;
};

PerCodePage& encoderFor(int codePage) {
  thread_local std::map<int, PerCodePage> pages;
  PerCodePage& page = pages[codePage];
  page.codePage = codePage;
  return page;
}

// Encodes one character; false when the code page has no such character.
bool encodeChar(PerCodePage& page, char16_t c, std::string& out) {
  if (!page.table && ++page.calls >= TEncodeTable::kCallsBeforeTable)
    page.table = std::make_unique<TEncodeTable>(page.codePage);
  if (page.table) {
    const int r = page.table->Encode(c, out);
    if (r >= 0) return r == 1;
  }
  return encodeCharSlow(page.codePage, c, out);
}

bool encodeChar(int codePage, char16_t c, std::string& out) { return encodeChar(encoderFor(codePage), c, out); }

bool encodeAll(int codePage, std::u16string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  PerCodePage& page = encoderFor(codePage);
  for (char16_t c : text)
    if (!encodeChar(page, c, out)) return false;
  return true;
}

// The character sets worth trying for a character outside the font's code page.
std::vector<unsigned> charsetsFor(char16_t c, std::u16string_view text) {
  auto any = [&](char16_t lo, char16_t hi) {
    return std::any_of(text.begin(), text.end(), [&](char16_t u) { return u >= lo && u <= hi; });
  };
  if (c >= 0x0590 && c <= 0x05FF) return {HEBREW_CHARSET};
  if ((c >= 0x0600 && c <= 0x06FF) || (c >= 0xFB50 && c <= 0xFEFF)) return {ARABIC_CHARSET};
  if (c >= 0x0E00 && c <= 0x0E7F) return {THAI_CHARSET};
  if (c >= 0x0370 && c <= 0x03FF) return {GREEK_CHARSET};
  if (c >= 0x0400 && c <= 0x04FF) return {RUSSIAN_CHARSET};
  if ((c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F))
    return {HANGEUL_CHARSET};
  if (c >= 0x2E80) {
    // Kana decide for Japanese; ideographs alone try the Chinese sets, then Japanese.
    if (any(0x3040, 0x30FF) || any(0xFF61, 0xFF9F)) return {SHIFTJIS_CHARSET, GB2312_CHARSET, CHINESEBIG5_CHARSET};
    return {GB2312_CHARSET, CHINESEBIG5_CHARSET, SHIFTJIS_CHARSET, HANGEUL_CHARSET};
  }
  return {EASTEUROPE_CHARSET, BALTIC_CHARSET, TURKISH_CHARSET, VIETNAMESE_CHARSET, RUSSIAN_CHARSET, GREEK_CHARSET};
}
}  // namespace

int TextCodePageOf(const TFont& font) { return codePageOfCharset(font.Charset()); }

std::string EncodeFontText(std::u16string_view text, TFont& font) {
  std::string out;
  if (font.Charset() == SYMBOL_CHARSET) {
    // Symbol fonts draw by code: U+F0xx (and plain bytes) are the font's own positions.
    for (char16_t c : text)
      out.push_back(static_cast<char>((c >= 0xF000 && c <= 0xF0FF) || c < 0x100 ? c & 0xFF : '?'));
    return out;
  }
  const int own = TextCodePageOf(font);
  if (encodeAll(own, text, out)) return out;
  // The first character the code page lacks picks the script.
  std::string probe;
  char16_t first = 0;
  for (char16_t c : text) {
    probe.clear();
    if (!encodeChar(own, c, probe)) {
      first = c;
      break;
    }
  }
  std::string attempt;
  for (unsigned cs : charsetsFor(first, text)) {
    if (encodeAll(codePageOfCharset(cs), text, attempt)) {
      font.SetCharset(static_cast<TFontCharset>(cs));
      return attempt;
    }
  }
  // No usual set holds them all: what the font's own code page can hold, '?' for the rest.
  out.clear();
  for (char16_t c : text)
    if (!encodeChar(own, c, out)) out.push_back('?');
  return out;
}

std::u16string DecodeFontText(std::string_view bytes, const TFont& font) {
  const int cp = TextCodePageOf(font);
  if (font.Charset() == SYMBOL_CHARSET) {
    // A symbol font's bytes are its own positions, kept as U+F0xx.
    std::u16string out;
    for (char b : bytes) out.push_back(static_cast<char16_t>(0xF000 | static_cast<unsigned char>(b)));
    return out;
  }
  if (cp == SystemCodePage()) return AnsiToUtf16(bytes);
  iconv_t cd = converter(cp, false);
  if (cd == reinterpret_cast<iconv_t>(-1)) return AnsiToUtf16(bytes);
  std::u16string out;
  size_t i = 0;
  while (i < bytes.size()) {
    bool done = false;
    for (size_t n = 1; n <= 2 && i + n <= bytes.size() && !done; ++n) {
      char buf[8];
      char* ip = const_cast<char*>(bytes.data() + i);
      char* op = buf;
      size_t inLeft = n, outLeft = sizeof buf;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      // Some code pages hold a letter back for a combining mark that may follow: flush it.
      if (iconv(cd, &ip, &inLeft, &op, &outLeft) != static_cast<size_t>(-1) && inLeft == 0 &&
          iconv(cd, nullptr, nullptr, &op, &outLeft) != static_cast<size_t>(-1) && op - buf >= 2) {
        for (char* q = buf; q + 1 < op; q += 2)
          out.push_back(static_cast<char16_t>(uint8_t(q[0]) | uint8_t(q[1]) << 8));
        i += n;
        done = true;
      }
    }
    if (!done) {
      out.push_back(u'?');
      ++i;
    }
  }
  return out;
}

// The characters of the Symbol font at its codes 0x20..0xFE (0 where there is none).
static const char16_t kSymbolFont[224] = {
    0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B, 0x0028, 0x0029, 0x2217, 0x002B, 0x002C, 0x2212,
    0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x2245, 0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393, 0x0397, 0x0399,
    0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F, 0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9,
    0x039E, 0x03A8, 0x0396, 0x005B, 0x2234, 0x005D, 0x22A5, 0x005F, 0x203E, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5,
    0x03C6, 0x03B3, 0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF, 0x03C0, 0x03B8, 0x03C1, 0x03C3,
    0x03C4, 0x03C5, 0x03D6, 0x03C9, 0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C, 0,
    // 0x80..0x9F: none
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20AC, 0x03D2,
    0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663, 0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191, 0x2192, 0x2193,
    0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022, 0x00F7, 0x2260, 0x2261, 0x2248, 0x2026, 0x23D0,
    0x23AF, 0x21B5, 0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229, 0x222A, 0x2283, 0x2287, 0x2284,
    0x2282, 0x2286, 0x2208, 0x2209, 0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A, 0x22C5, 0x00AC, 0x2227,
    0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3, 0x25CA, 0x2329, 0x00AE, 0x00A9, 0x2122, 0x2211, 0x239B, 0x239C,
    0x239D, 0x23A1, 0x23A2, 0x23A3, 0x23A7, 0x23A8, 0x23A9, 0x23AA, 0, 0x232A, 0x222B, 0x2320, 0x23AE, 0x2321, 0x239E,
    0x239F, 0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC, 0x23AD, 0};

// The Wingdings codes as the characters they show, where the first plane of Unicode has one
// (0: a picture without such a character).
static const char16_t kWingdingsFont[224] = {
    0x0020, 0x270F, 0x2702, 0x2701, 0,      0,      0,      0,      0x260E, 0x2706, 0x2709, 0,      0,      0,
    0,      0,      0,      0,      0,      0,      0,      0,      0x231B, 0x2328, 0,      0,      0,      0,
    0,      0,      0x2707, 0x270D, 0,      0x270C, 0,      0,      0,      0x261C, 0x261E, 0x261D, 0x261F, 0x270B,
    0x263A, 0,      0x2639, 0,      0x2620, 0x2690, 0,      0x2708, 0x263C, 0,      0x2744, 0,      0x271E, 0,
    0x2720, 0x2721, 0x262A, 0x262F, 0x0950, 0x2638, 0x2648, 0x2649, 0x264A, 0x264B, 0x264C, 0x264D, 0x264E, 0x264F,
    0x2650, 0x2651, 0x2652, 0x2653, 0x0026, 0x0026, 0x25CF, 0x274D, 0x25A0, 0x25A1, 0,      0x2751, 0x2752, 0x2B27,
    0x29EB, 0x25C6, 0x2756, 0x2B25, 0x2327, 0x2353, 0x2318, 0x2740, 0x273F, 0x275D, 0x275E, 0x25AF, 0x24EA, 0x2460,
    0x2461, 0x2462, 0x2463, 0x2464, 0x2465, 0x2466, 0x2467, 0x2468, 0x2469, 0x24FF, 0x2776, 0x2777, 0x2778, 0x2779,
    0x277A, 0x277B, 0x277C, 0x277D, 0x277E, 0x277F, 0,      0,      0,      0,      0,      0,      0,      0,
    0x00B7, 0x2022, 0x25AA, 0x25CB, 0x2B55, 0,      0x25C9, 0x25CE, 0,      0x25AA, 0x25FB, 0,      0x2726, 0x2605,
    0x2736, 0x2734, 0x2739, 0x2735, 0,      0x2316, 0x27E1, 0x2311, 0,      0x272A, 0x2730, 0,      0,      0,
    0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,
    0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0x232B,
    0x2326, 0,      0x27A2, 0,      0,      0,      0x27B2, 0,      0,      0,      0,      0,      0,      0,
    0,      0,      0,      0,      0x2794, 0,      0,      0,      0,      0,      0,      0x21E6, 0x21E8, 0x21E7,
    0x21E9, 0x2B04, 0x21F3, 0x2B01, 0x2B00, 0x2B03, 0x2B02, 0x25AD, 0x25AB, 0x2717, 0x2713, 0x2612, 0x2611, 0};

// The table of the symbol font face names (Symbol or Wingdings, in any case), or none.
static const char16_t* symbolTable(std::string_view face) {
  std::string name(face);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name == "symbol" ? kSymbolFont : name == "wingdings" ? kWingdingsFont : nullptr;
}

char16_t SymbolFontCharacter(std::string_view face, unsigned code) {
  if (code >= 0xF000 && code <= 0xF0FF) code &= 0xFF;
  const char16_t* table = symbolTable(face);
  return table && code >= 0x20 && code <= 0xFF ? table[code - 0x20] : 0;
}

bool SymbolTextToUnicode(std::u16string& text, TFont& font) {
  if (font.Charset() != SYMBOL_CHARSET) return false;
  const char16_t* table = symbolTable(font.Name());
  if (!table) return false;
  std::u16string out;
  for (char16_t c : text) {
    unsigned code = c >= 0xF000 && c <= 0xF0FF ? c & 0xFF : c;
    if (code < 0x20 || code > 0xFF) return false;  // not a code of the font
    char16_t u = table[code - 0x20];
    if (!u) return false;
    out.push_back(u);
  }
  if (table == kWingdingsFont) {
    // Signs no code page holds: the text stays wide, in a face that has them.
    text = std::move(out);
    font.SetCharset(DEFAULT_CHARSET);
    font.SetName("DejaVu Sans");
    return true;
  }
  std::string probe;
  TFont greek(font);
  greek.SetCharset(DEFAULT_CHARSET);
  probe = EncodeFontText(out, greek);
  if (probe.find('?') != std::string::npos) return false;  // no code page holds them all: keep the codes
  text = std::move(out);
  font.SetCharset(DEFAULT_CHARSET);
  font.SetName("Liberation Serif");
  return true;
}

}  // namespace vcl
