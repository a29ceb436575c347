/*
 * Paints ReportBuilder draw commands onto a canvas and feeds whole reports into a document engine.
 * TpqRBPainter turns each command's report-unit rectangle into device pixels. It then dispatches
 * on the command's concrete kind to a text, shape, line, image, bar code or rich-text routine.
 * TpqRBXport is the device that a report's publisher drives. BeginJob points the engine at the
 * file, each accepted page opens an engine page (the first begins the document) and its commands
 * are painted onto the engine's page canvas, and FinishJob or AbortJob closes or abandons the
 * document. A table of formats supplies every exporting device class, and TpqRBExportInterface
 * registers the class matching its engine while visible and runs exports through a temporary
 * device.
 */
#include "adapters/pqRBXportIntf.h"

#include <algorithm>
#include <cmath>

#include "platform/CodePage.h"
#include "platform/Fonts.h"
#if __has_include("packs/richtext/RichLayout.h")
#include "packs/richtext/RichDocument.h"
#include "packs/richtext/RichLayout.h"
// Set only when the rich-text pack's headers exist; PaintRichText then lays out the stream as RTF,
// otherwise it always takes the plain-text path.
#define PQ_HAVE_RICHTEXT 1
#endif
#include "platform/Metafile.h"
#include "platform/Screen.h"

namespace quill {

namespace {

// Truncates toward zero for both signs, as the cast does: 3.9 gives 3 and -3.9 gives -3.
int trunc(double v) { return static_cast<int>(v); }
// Rounds halves to even, so 2.5 gives 2 and 3.5 gives 4; used for centring, auto-size and line
// weights.
int round(double v) { return static_cast<int>(vcl::RoundHalfEven(v)); }

// True when the line's last byte is the pack's end-of-paragraph mark; an empty line never ends a
// paragraph.
bool endsParagraph(const std::string& line) { return !line.empty() && line.back() == packs::kEndOfParagraph; }

// Spaces between the first and last non-space characters (the breaks justification uses).
int innerSpaces(const std::string& s) {
  const size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  // An empty or all-space string has no breaks.
  if (a == std::string::npos) return 0;
  // Counts only within the trimmed span: for "  a b  c " a is 2 and b is 7, so the spaces counted
  // are those of "a b  c", three.
  return static_cast<int>(std::count(s.begin() + static_cast<long>(a), s.begin() + static_cast<long>(b) + 1, ' '));
}

}  // namespace

// ---- Painting --------------------------------------------------------------------------------
void TpqRBPainter::ComputeRect(packs::TppDrawCommand& c) const {
  // Right and bottom come from left plus width summed before scaling, so each edge truncates on
  // its own: at 96 ppi (scale 96/25400) Left 1000 and Width 500 give 3 and trunc(5.67)=5, not 3
  // plus a truncated width of 1.
  c.DrawRect = vcl::Rect(trunc(c.Left * fScale), trunc(c.Top * fScale), trunc((double(c.Left) + c.Width) * fScale),
                         trunc((double(c.Top) + c.Height) * fScale));
}

bool TpqRBPainter::Paint(packs::TppDrawCommand& c) {
  ComputeRect(c);
  // Dispatch goes by the command's dynamic type and the first match wins; an unknown kind still
  // has its DrawRect computed before false is returned.
  if (auto* t = dynamic_cast<packs::TppDrawText*>(&c))
    PaintText(*t);
  else if (auto* s = dynamic_cast<packs::TppDrawShape*>(&c))
    PaintShape(*s);
  else if (auto* b = dynamic_cast<packs::TppDrawBarCode*>(&c))
    PaintBarCode(*b);
  else if (auto* l = dynamic_cast<packs::TppDrawLine*>(&c))
    PaintLine(*l);
  else if (auto* i = dynamic_cast<packs::TppDrawImage*>(&c))
    PaintImage(*i);
  else if (auto* r = dynamic_cast<packs::TppDrawRichText*>(&c))
    PaintRichText(*r);
  else
    return false;
  return true;
}

void TpqRBPainter::PaintText(packs::TppDrawText& t) {
  // The font is assigned only when it differs from the canvas's current one.
  if (!(fCanvas.Font() == t.Font)) fCanvas.Font() = t.Font;
  const vcl::TTextMetric tm = vcl::GetTextMetrics(fCanvas.Font());
  // Memos space their lines by the command's own leading scaled to pixels; other text uses the
  // font's external leading.
  const int lineHeight = tm.Height + (t.IsMemo ? trunc(t.Leading * fScale) : tm.ExternalLeading);
  TRect box = t.DrawRect;
  // An auto-sized single-line text whose box is shorter than one line grows downward to a full
  // line, so the text is not cut off.
  if (t.AutoSize && !t.WordWrap && !t.Text.empty() && box.Height() < lineHeight) box.Bottom = box.Top + lineHeight;
  // Each line as the canvas draws it: bytes of the font's code page, or characters the code
  // page cannot hold (the wide calls).
  std::vector<packs::TpqTextRun> lines;
  // Word-wrapped text paints each wrapped line; otherwise there is one line, or none when both
  // plain and wide text are empty.
  if (t.WordWrap)
    for (size_t i = 0; i < t.WrappedText.size(); ++i) lines.push_back(packs::TextRunFor(t.LineOf(i), fCanvas.Font()));
  else if (!t.Text.empty() || !t.WideText.empty())
    lines.push_back(packs::TextRunFor(t.TextOf(), fCanvas.Font()));
  // Width of a run in pixels without a trailing paragraph mark, measured with the wide or byte
  // call that will draw it.
  auto extent = [&](const packs::TpqTextRun& s) {
    if (s.IsWide) {
      std::u16string plain = s.Chars;
      if (!plain.empty() && plain.back() == packs::kEndOfParagraph) plain.pop_back();
      return fCanvas.TextWidthW(plain);
    }
    std::string plain = s.Bytes;
    if (endsParagraph(plain)) plain.pop_back();
    return fCanvas.TextWidth(plain);
  };
  // Auto-size fits the box to the widest line. It keeps the right edge for right-justified text,
  // the centre for centred text and the left edge otherwise.
  if (t.AutoSize) {
    int w = 0;
    for (const packs::TpqTextRun& l : lines) w = std::max(w, extent(l));
    if (w != box.Width()) {
      switch (t.TextAlignment) {
        case packs::taRightJustified: box.Left = box.Right - w; break;
        case packs::taCentered:
          box.Left = box.Left + round((box.Width() - w) / 2.0);
          box.Right = box.Left + w;
          break;
        default: box.Right = box.Left + w; break;
      }
    }
  }
  // The background fills the whole, possibly resized, box before any text. The brush is then
  // cleared so the text draws without its own background.
  if (!t.Transparent) {
    fCanvas.Brush().SetStyle(bsSolid);
    fCanvas.Brush().SetColor(t.Color);
    fCanvas.FillRect(box);
  }
  fCanvas.Brush().SetStyle(bsClear);
  bool justified = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    packs::TpqTextRun& run = lines[i];
    // Alignment reads the line's spaces and paragraph mark: bytes of the characters do.
    std::string line = run.IsWide ? vcl::Utf16ToUtf8(run.Chars) : run.Bytes;
    const int y = box.Top + static_cast<int>(i) * lineHeight;
    // Each line's clip box runs from its own top to the box's bottom, so a non-memo line is cut
    // only at the sides and the box's foot.
    const TRect lineBox = vcl::Rect(box.Left, y, box.Right, box.Bottom);
    int x = box.Left;
    switch (t.TextAlignment) {
      case packs::taLeftJustified: break;
      case packs::taRightJustified: x = box.Right - extent(run); break;
      // Subtracting 0.5 before rounding leans the line left: width 100 with extent 61 gives
      // round(19)=19, with extent 60 gives round(19.5)=20.
      case packs::taCentered: x = box.Left + round((box.Width() - extent(run)) / 2.0 - 0.5); break;
      case packs::taFullJustified: {
        // A line ending in the paragraph mark is a paragraph's last line. It is justified only
        // with ForceJustifyLastLine, and never when it holds a single word.
        const bool mark = endsParagraph(line);
        bool justify = !mark || t.ForceJustifyLastLine;
        if (mark && Trim(line.substr(0, line.size() - 1)).find(' ') == std::string::npos) justify = false;
        const int breaks = innerSpaces(mark ? line.substr(0, line.size() - 1) : line);
        if (justify && breaks > 0) {
          // Spreads the leftover pixels over the inner spaces. The setting stays on the canvas for
          // later text output, which is why a following unjustified line resets it.
          fCanvas.SetTextJustification(box.Width() - extent(run), breaks);
          justified = true;
        } else if (justified) {
          fCanvas.SetTextJustification(0, 0);
        }
        break;
      }
    }
    if (run.IsWide) {
      if (!run.Chars.empty() && run.Chars.back() == packs::kEndOfParagraph) run.Chars.pop_back();
      // Memo lines go through wideText's tab expansion; other text is clipped to its line box.
      wideText(x, y, run.Chars, t.IsMemo ? nullptr : &lineBox);
      continue;
    }
    if (endsParagraph(line)) line.pop_back();
    // Memo lines expand tabs with no stops given; other text is clipped to its line box, matching
    // the wide path.
    if (t.IsMemo)
      fCanvas.TabbedTextOut(x, y, line, {}, 0);
    else
      fCanvas.TextRect(lineBox, x, y, line);
  }
  // Leaves the canvas without justification for the next command.
  if (justified) fCanvas.SetTextJustification(0, 0);
  // Writes the fitted box back, so the command's DrawRect shows where the text went, with a height
  // of whole lines.
  if (t.AutoSize) {
    t.DrawRect.Left = box.Left;
    t.DrawRect.Right = box.Right;
    t.DrawRect.Bottom = box.Top + static_cast<int>(lines.size()) * lineHeight;
  }
}

void TpqRBPainter::wideText(int x, int y, std::u16string_view text, const TRect* clip) {
  // The background mode is made transparent for the drawing and restored to whatever it was at the
  // end.
  const int mode = fCanvas.BkMode();
  fCanvas.SetBkMode(vcl::TRANSPARENT);
  if (clip) {
    // As TextRect: the line cut to its box.
    fCanvas.ExtTextOutW(x, y, vcl::ETO_CLIPPED, clip, text, nullptr);
  } else {
    // As TabbedTextOut without stops: a piece at every tab, stops every eight average widths.
    const int stop = std::max(1, vcl::GetTextMetrics(fCanvas.Font()).AveCharWidth * 8);
    int px = x;
    for (size_t start = 0;;) {
      const size_t tab = text.find(u'\t', start);
      // With no tab left the rest of the string is the piece; an empty piece between adjacent tabs
      // draws nothing but still advances to a stop.
      const std::u16string_view piece = text.substr(start, tab == std::u16string_view::npos ? tab : tab - start);
      if (!piece.empty()) fCanvas.TextOutW(px, y, piece);
      if (tab == std::u16string_view::npos) break;
      px += fCanvas.TextWidthW(piece);
      // Moves to the next stop strictly past the piece's end: with stop 56 and x 10, a 30-pixel
      // piece gives px 66; a piece ending exactly on a stop skips to the following one.
      px = x + ((px - x) / stop + 1) * stop;
      start = tab + 1;
    }
  }
  fCanvas.SetBkMode(mode);
}

void TpqRBPainter::PaintShape(packs::TppDrawShape& s) {
  fCanvas.Pen() = s.Pen;
  fCanvas.Brush() = s.Brush;
  // A zero-width pen stays one pixel; any other width scales to pixels but never drops below one.
  fCanvas.Pen().SetWidth(s.Pen.Width() == 0 ? 1 : std::max(1, trunc(s.Pen.Width() * fScale)));
  const TRect& r = s.DrawRect;
  switch (s.ShapeType) {
    case packs::stRectangle:
    case packs::stSquare:
      // With a clear brush the outline is drawn as a closed polyline, so no interior is filled.
      if (s.Brush.Style() == bsClear) {
        const vcl::TPoint pts[5] = {
            {r.Left, r.Top}, {r.Right, r.Top}, {r.Right, r.Bottom}, {r.Left, r.Bottom}, {r.Left, r.Top}};
        fCanvas.Polyline(pts, 5);
      } else {
        fCanvas.Rectangle(r.Left, r.Top, r.Right, r.Bottom);
      }
      break;
    case packs::stRoundRect:
    case packs::stRoundSquare:
      // Corner radii scale from report units the same way the rectangle does.
      fCanvas.RoundRect(r.Left, r.Top, r.Right, r.Bottom, trunc(s.XCornerRound * fScale),
                        trunc(s.YCornerRound * fScale));
      break;
    case packs::stEllipse:
    case packs::stCircle: fCanvas.Ellipse(r.Left, r.Top, r.Right, r.Bottom); break;
  }
}

void TpqRBPainter::PaintLine(packs::TppDrawLine& l) {
  // Line weight is in points: pixels = ppi × weight / 72, at least one, so at 96 ppi a weight of
  // 0.75 gives 1 and 1.5 gives 2. The thickness is built from t one-pixel strokes.
  const int t = std::max(1, round(fPPI * l.Weight / 72));
  fCanvas.Pen() = l.Pen;
  fCanvas.Pen().SetWidth(1);
  const TRect& r = l.DrawRect;
  const int strokes = l.LineStyle == packs::lsDouble ? 2 : 1;
  for (int s = 0; s < strokes; ++s) {
    // A double line's second stroke starts 2×t pixels in (t=2 draws offsets 0,1 and 4,5), or 2
    // pixels in when the pen width is zero.
    const int offset = s == 0 ? 0 : (l.Pen.Width() != 0 ? 2 * t : 2);
    for (int k = 0; k < t; ++k) {
      const int o = offset + k;
      switch (l.LinePosition) {
        // Each position draws along that edge of DrawRect and steps inward: down from Top, up from
        // Bottom, right from Left, left from Right.
        case packs::lpTop: fCanvas.MoveTo(r.Left, r.Top + o), fCanvas.LineTo(r.Right, r.Top + o); break;
        case packs::lpBottom: fCanvas.MoveTo(r.Left, r.Bottom - o), fCanvas.LineTo(r.Right, r.Bottom - o); break;
        case packs::lpLeft: fCanvas.MoveTo(r.Left + o, r.Top), fCanvas.LineTo(r.Left + o, r.Bottom); break;
        case packs::lpRight: fCanvas.MoveTo(r.Right - o, r.Top), fCanvas.LineTo(r.Right - o, r.Bottom); break;
      }
    }
  }
}

void TpqRBPainter::PaintImage(packs::TppDrawImage& im) {
  const TGraphic* g = im.Picture.Graphic();
  // No graphic, or an empty one, paints nothing.
  if (!g || g->Empty()) return;
  const TRect& d = im.DrawRect;
  const int W = d.Width(), H = d.Height(), gw = g->Width(), gh = g->Height();
  // The image's rectangle relative to the device rectangle's corner.
  TRect rel;
  bool natural = false;
  if (im.Stretch && im.MaintainAspectRatio) {
    // Fits while keeping proportions: box 200×100 and graphic 400×100 give f=min(0.5,1)=0.5, so
    // 200×50, centred at oy=25. A graphic with no size gives f=0 and an empty rectangle.
    const double f = (gw <= 0 || gh <= 0) ? 0 : std::min(double(W) / gw, double(H) / gh);
    const int w = trunc(gw * f), h = trunc(gh * f);
    const int ox = im.Center ? (W - w) / 2 : 0, oy = im.Center ? (H - h) / 2 : 0;
    rel = vcl::Rect(ox, oy, ox + w, oy + h);
  } else if (im.Stretch) {
    rel = vcl::Rect(0, 0, W, H);
  } else {
    // An unstretched image keeps its own size and may spill past the box, so it is clipped to the
    // box below.
    natural = true;
    const int ox = im.Center ? (W - gw) / 2 : 0, oy = im.Center ? (H - gh) / 2 : 0;
    rel = vcl::Rect(ox, oy, ox + gw, oy + gh);
  }
  const TRect at = vcl::Rect(d.Left + rel.Left, d.Top + rel.Top, d.Left + rel.Right, d.Top + rel.Bottom);
  const auto* bmp = dynamic_cast<const TBitmap*>(g);
  const bool isMetafileOrIcon = dynamic_cast<const TMetafile*>(g) != nullptr || std::string(g->ClassName()) == "TIcon";
  enum { vDirect, vBitmap, vCompatible } variant;
  // Monochrome bitmaps with DirectDraw are drawn directly; every other bitmap is blitted.
  if (bmp)
    variant = bmp->Monochrome() && im.DirectDraw ? vDirect : vBitmap;
  else
    variant = im.DirectDraw ? vDirect : !isMetafileOrIcon ? vBitmap : vCompatible;
  // Transparent images are ANDed onto the page, so white parts of the source leave the page
  // unchanged.
  const uint32_t rop = im.Transparent ? cmSrcAnd : cmSrcCopy;
  // SaveDC/RestoreDC undo the clip and copy mode set here, so they do not reach later commands.
  const int saved = fCanvas.SaveDC();
  if (natural) fCanvas.IntersectClipRect(d);
  switch (variant) {
    case vDirect:
      fCanvas.SetCopyMode(rop);
      fCanvas.StretchDraw(at, *g);
      break;
    case vBitmap: {
      std::unique_ptr<TBitmap> own;
      const TBitmap* b = bmp;
      if (!b) {
        // A white bitmap of the graphic's own size receives the graphic and is then stretched like
        // any bitmap.
        own = std::make_unique<TBitmap>(gw, gh);
        own->Fill(clWhite);
        g->Draw(own->Canvas(), vcl::Rect(0, 0, gw, gh));
        b = own.get();
      }
      if (im.Transparent)
        fCanvas.TransparentStretchBlt(at, *b, vcl::Rect(0, 0, gw, gh), b->TransparentColor());
      else
        fCanvas.StretchBlt(at, *b, vcl::Rect(0, 0, gw, gh), cmSrcCopy);
      break;
    }
    case vCompatible: {
      // A box with no area paints nothing.
      if (W <= 0 || H <= 0) break;
      // A box too large for an off-screen bitmap gets the picture drawn directly.
      if (int64_t(W) * H > (int64_t(1) << 24)) {
        fCanvas.SetCopyMode(rop);
        fCanvas.StretchDraw(at, *g);
        break;
      }
      // The off-screen bitmap covers the whole box with the image drawn at rel, so the blit to d
      // copies one-to-one.
      TBitmap off(W, H);
      off.Fill(clWhite);
      g->Draw(off.Canvas(), rel);
      fCanvas.StretchBlt(d, off, vcl::Rect(0, 0, W, H), rop);
      break;
    }
  }
  fCanvas.RestoreDC(saved);
}

void TpqRBPainter::PaintBarCode(packs::TppDrawBarCode& b) {
  // Sizes the bar code for the device resolution before drawing it at the rectangle's top-left
  // corner.
  b.CalcSize(fPPI, fPPI);
  b.Draw(fCanvas, b.DrawRect.Left, b.DrawRect.Top, 1, fPPI, fPPI);
}

void TpqRBPainter::PaintRichText(packs::TppDrawRichText& r) {
  // Both paths replace the canvas font, so it is saved here and restored on each way out.
  const TFont saved = fCanvas.Font();
  const TRect& d = r.DrawRect;
  if (!r.Transparent) {
    fCanvas.Brush().SetStyle(bsSolid);
    fCanvas.Brush().SetColor(r.Color);
    fCanvas.FillRect(d);
  }
  fCanvas.Brush().SetStyle(bsClear);
#ifdef PQ_HAVE_RICHTEXT
  // The memo's characters StartCharPos to EndCharPos, with their formatting, laid out by the
  // rich-text pack at the rectangle's width; its first page is what the rectangle shows.
  if (d.Width() > 0 && d.Height() > 0) {
    try {
      richtext::TRichDocument doc;
      doc.LoadFromBytes(reinterpret_cast<const uint8_t*>(r.RichTextStream.data()), r.RichTextStream.size());
      // Only the command's character span is kept before layout.
      doc.KeepCharacters(r.StartCharPos, r.EndCharPos);
      richtext::TRichLayout layout(doc);
      layout.Format(d.Width());
      // Only one page of layout, at the rectangle's height, is formed; page 0 is drawn clipped to
      // the rectangle.
      layout.FormatNextPage(d.Height());
      const int state = fCanvas.SaveDC();
      fCanvas.IntersectClipRect(d);
      layout.DrawPage(0, fCanvas, d.Left, d.Top);
      fCanvas.RestoreDC(state);
      fCanvas.Font() = saved;
      return;
    } catch (const vcl::Exception&) {
      // Not RTF after all: its plain text below.
    }
  }
#endif
  // The memo's plain text, line by line, in the default font.
  fCanvas.Font() = TFont();
  fCanvas.Font().SetColor(clBlack);
  fCanvas.Font().SetSize(10);
  const std::string text = packs::RichTextToPlain(r.RichTextStream, r.StartCharPos, r.EndCharPos);
  // Line height is taken from the height of a sample string.
  const int lh = fCanvas.TextHeight("Wg");
  int y = d.Top;
  size_t at = 0;
  // Lines are drawn only while a whole line still fits above d.Bottom. A text ending in a newline
  // yields a last empty line that draws nothing, and at then passes the end.
  while (at <= text.size() && y + lh <= d.Bottom) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    const std::string line = text.substr(at, nl - at);
    if (!line.empty()) fCanvas.TextRect(vcl::Rect(d.Left, y, d.Right, std::min(d.Bottom, y + lh)), d.Left, y, line);
    y += lh;
    at = nl + 1;
  }
  fCanvas.Font() = saved;
}

// ---- Device classes --------------------------------------------------------------------------
struct TpqRBDeviceInfo {
  // The engine class this row exports with; infoOf and RBDeviceClass look rows up by it.
  TpqEngineClass Engine;
  // Name of the device class; ExportReport also matches registered classes back to rows by this
  // name.
  const char* ClassName;
  const char* DefaultExt;
  const char* Description;
};

namespace {

// One row per format; the order here is the index order of RBDeviceClass's cached classes. Two
// rows share the extension htm.
const TpqRBDeviceInfo kDevices[] = {
    {ekPDF, "TpqRBPDFXport", "pdf", "Adobe PDF Files"},
    {ekRTF, "TpqRBRTFXport", "rtf", "Rich Text Format"},
    {ekText, "TpqRBTextXport", "txt", "Text Document"},
    {ekWMF, "TpqRBWMFXport", "wmf", "Windows Metafiles"},
    {ekEMF, "TpqRBEMFXport", "emf", "Enhanced Metafiles"},
    {ekBMP, "TpqRBBMPXport", "bmp", "Windows Bitmap"},
    {ekGIF, "TpqRBGIFXport", "gif", "Graphics Interchange Format"},
    {ekJPEG, "TpqRBJPEGXport", "jpeg", "JPEG File Interchange Format"},
    {ekPNG, "TpqRBPNGXport", "png", "Portable Network Graphics"},
    {ekTIFF, "TpqRBTIFFXport", "tiff", "Tagged Image File Format"},
    {ekSYLK, "TpqRBSYLKXport", "sylk", "Symbolic Link"},
    {ekDIF, "TpqRBDIFXport", "dif", "Data Interchange Format"},
    {ekLotus, "TpqRBLotusXport", "wk1", "Lotus 1-2-3"},
    {ekQuattroPro, "TpqRBQuattroProXport", "wb1", "Quattro Pro for Windows"},
    {ekExcel, "TpqRBExcelXport", "xls", "Microsoft Excel Workbook"},
    {ekSVG, "TpqRBSVGXport", "svg", "Scalable Vector Graphics"},
    {ekXHTML, "TpqRBXHTMLXport", "htm", "Extended HyperText Markup Language"},
    {ekHTML, "TpqRBHTMLXport", "htm", "HyperText Markup Language"},
};

// Linear search; returns null for a kind with no row.
const TpqRBDeviceInfo* infoOf(TpqEngineClass k) {
  for (const TpqRBDeviceInfo& i : kDevices)
    if (i.Engine == k) return &i;
  return nullptr;
}

// The order in which an engine's class is tested.
const TpqEngineClass kOrder[] = {ekPDF, ekRTF, ekXHTML, ekHTML,  ekSVG,        ekTIFF,  ekPNG, ekJPEG, ekGIF,
                                 ekEMF, ekWMF, ekBMP,   ekExcel, ekQuattroPro, ekLotus, ekDIF, ekSYLK, ekText};

}  // namespace

const packs::TppDeviceClass& RBDeviceClass(TpqEngineClass k) {
  // Built once on first call, one class per kDevices row in the same order, so classes[n] belongs
  // to kDevices[n].
  static std::vector<packs::TppDeviceClass> classes = [] {
    std::vector<packs::TppDeviceClass> v;
    for (const TpqRBDeviceInfo& i : kDevices) {
      const TpqRBDeviceInfo* info = &i;
      v.push_back({i.ClassName, i.Description, i.DefaultExt,
                   [info](TComponent* owner) -> packs::TppDevice* { return new TpqRBXport(owner, info, true); }});
    }
    return v;
  }();
  for (size_t n = 0; n < std::size(kDevices); ++n)
    if (kDevices[n].Engine == k) return classes[n];
  // A kind without a row falls back to the first row's class.
  return classes[0];
}

// Each generated class builds a device with its own engine of Kind and reports the shared device
// class for that kind.
#define PQ_RB_DEVICE_IMPL(Name, Kind)                                      \
  Name::Name(TComponent* owner) : TpqRBXport(owner, infoOf(Kind), true) {} \
  const packs::TppDeviceClass& Name::DeviceClass() { return RBDeviceClass(Kind); }
PQ_RB_DEVICE_IMPL(TpqRBPDFXport, ekPDF)
PQ_RB_DEVICE_IMPL(TpqRBRTFXport, ekRTF)
PQ_RB_DEVICE_IMPL(TpqRBTextXport, ekText)
PQ_RB_DEVICE_IMPL(TpqRBWMFXport, ekWMF)
PQ_RB_DEVICE_IMPL(TpqRBEMFXport, ekEMF)
PQ_RB_DEVICE_IMPL(TpqRBBMPXport, ekBMP)
PQ_RB_DEVICE_IMPL(TpqRBGIFXport, ekGIF)
PQ_RB_DEVICE_IMPL(TpqRBJPEGXport, ekJPEG)
PQ_RB_DEVICE_IMPL(TpqRBPNGXport, ekPNG)
PQ_RB_DEVICE_IMPL(TpqRBTIFFXport, ekTIFF)
PQ_RB_DEVICE_IMPL(TpqRBSYLKXport, ekSYLK)
PQ_RB_DEVICE_IMPL(TpqRBDIFXport, ekDIF)
PQ_RB_DEVICE_IMPL(TpqRBLotusXport, ekLotus)
PQ_RB_DEVICE_IMPL(TpqRBQuattroProXport, ekQuattroPro)
PQ_RB_DEVICE_IMPL(TpqRBExcelXport, ekExcel)
PQ_RB_DEVICE_IMPL(TpqRBSVGXport, ekSVG)
PQ_RB_DEVICE_IMPL(TpqRBXHTMLXport, ekXHTML)
PQ_RB_DEVICE_IMPL(TpqRBHTMLXport, ekHTML)
#undef PQ_RB_DEVICE_IMPL

// ---- Device ----------------------------------------------------------------------------------
TpqRBXport::TpqRBXport(TComponent* owner, const TpqRBDeviceInfo* info, bool ownEngine)
    : packs::TppFileDevice(owner), Scale(vcl::ScreenPixelsPerInch() / 25400.0), fInfo(info) {
  // Only a device built with ownEngine and a format row creates an engine; it owns it through
  // fOwnEngine while Engine points at it. Devices made by ExportReport pass false and are given
  // the adapter's engine.
  if (ownEngine && info) {
    fOwnEngine = CreateEngineOfClass(info->Engine);
    Engine = fOwnEngine.get();
  }
}

TpqRBXport::~TpqRBXport() = default;

// A device without a row reports a generic class name and an empty extension and description.
std::string TpqRBXport::ClassName() const { return fInfo ? fInfo->ClassName : "TpqRBXport"; }
std::string TpqRBXport::DefaultExt() const { return fInfo ? fInfo->DefaultExt : ""; }
std::string TpqRBXport::DeviceDescription() const { return fInfo ? fInfo->Description : ""; }
std::string TpqRBXport::DefaultExtFilter() const {
  // E.g. "Rich Text Format(*.rtf)|*.rtf|All files|*.*" for the RTF row.
  return DeviceDescription() + "(*." + DefaultExt() + ")|*." + DefaultExt() + "|All files|*.*";
}

// A device without an engine counts as cancelled, so no page is opened and no command is painted.
bool TpqRBXport::cancelled() const { return !Engine || Engine->Status() == esCancelled; }

void TpqRBXport::BeginJob() {
  // Resets the per-job state so the next accepted page begins the document afresh.
  fBegun = false;
  PageCanvas = nullptr;
  if (!Engine) return;
  Engine->SetFileName(FileName);
  Engine->SetOriginMode(omPage);
}

void TpqRBXport::openPage(packs::TppPage& page) {
  TpqPageSettings& p = Engine->Page();
  // The page size comes from the page's printer setup read in inches. The setup's own units are
  // restored afterwards, and the engine is left in pixels for the painting that follows.
  p.SetPaperSize(psCustom);
  Engine->SetMeasurementUnit(muInches);
  packs::TppPrinterSetup& setup = page.PrinterSetup;
  const packs::TppUnitType previous = setup.Units();
  setup.SetUnits(packs::utInches);
  p.SetLeftMargin(setup.MarginLeft());
  p.SetRightMargin(setup.MarginRight());
  p.SetTopMargin(setup.MarginTop());
  p.SetBottomMargin(setup.MarginBottom());
  // The full page width is both margins plus the printable width; the height is built the same
  // way.
  p.SetWidth(setup.MarginLeft() + setup.PrintableWidth() + setup.MarginRight());
  p.SetHeight(setup.MarginTop() + setup.PrintableHeight() + setup.MarginBottom());
  setup.SetUnits(previous);
  Engine->SetMeasurementUnit(muPixels);
  // The document begins with the first page that arrives (page 1 unless a range starts
  // later); every later page is a new page.
  if (!fBegun) {
    fBegun = true;
    // The title object lives in fTitle for the rest of the job; it is built only when the report
    // has an archive.
    if (Report && Report->Archive()) fTitle.emplace(Engine, Report->Archive()->Title());
    // The document begins through the adapter's DoBeginDoc when the device belongs to one; devices
    // created by the pack begin the engine directly.
    if (auto* rb = dynamic_cast<TpqRBExportInterface*>(ExportInterface))
      rb->DoBeginDoc();
    else
      Engine->BeginDoc();
  } else {
    Engine->NewPage();
  }
  // Painting targets this canvas until the next page or the end of the job.
  PageCanvas = Engine->Canvas();
}

void TpqRBXport::AcceptPage(packs::TppPage& page) {
  // Counts every page received, including the ones skipped below.
  ++PagesReceived;
  if (!IsRequested(page)) return;
  if (page.MessagePage) return;
  // Once cancelled, pages are not opened, and RenderCommand then paints nothing either.
  if (!cancelled()) openPage(page);
  for (auto& command : page.DrawCommands) RenderCommand(*command);
}

bool TpqRBXport::RenderCommand(packs::TppDrawCommand& command) {
  if (cancelled() || !PageCanvas) return false;
  // A fresh painter for each command, using the device's Scale and the screen resolution for line
  // weights and bar codes.
  TpqRBPainter painter(*PageCanvas, Scale, vcl::ScreenPixelsPerInch());
  return painter.Paint(command);
}

void TpqRBXport::FinishJob() {
  // EndJob runs first, and the canvas pointer is dropped before the document is closed.
  EndJob();
  PageCanvas = nullptr;
  if (!Engine) return;
  if (auto* rb = dynamic_cast<TpqRBExportInterface*>(ExportInterface))
    rb->DoEndDoc();
  else
    Engine->EndDoc();
}

void TpqRBXport::AbortJob() {
  EndJob();
  PageCanvas = nullptr;
  // Ends the job and abandons the engine's document instead of ending it.
  AbandonExport(Engine);
}

// ---- Adapter ---------------------------------------------------------------------------------
TpqRBExportInterface::~TpqRBExportInterface() {
  // A visible adapter unregisters its device class when destroyed.
  if (Visible() && fDeviceClass) packs::ppUnRegisterDevice(fDeviceClass);
}

void TpqRBExportInterface::SetEngine(TpqCustomDocumentEngine* engine) {
  // The old class leaves the pack's registry before a new one is chosen.
  if (Visible() && fDeviceClass) packs::ppUnRegisterDevice(fDeviceClass);
  if (engine)
    for (TpqEngineClass k : kOrder)
      if (EngineIsA(*engine, k)) {
        fDeviceClass = &RBDeviceClass(k);
        break;
      }
  if (Visible() && fDeviceClass) packs::ppRegisterDevice(fDeviceClass);
  TpqExportInterface::SetEngine(engine);
}

void TpqRBExportInterface::SetVisible(bool visible) {
  // Calling again with the current value does nothing, so registration calls are not repeated.
  if (visible == Visible()) return;
  TpqExportInterface::SetVisible(visible);
  if (!fDeviceClass) return;
  if (visible)
    packs::ppRegisterDevice(fDeviceClass);
  else
    packs::ppUnRegisterDevice(fDeviceClass);
}

void TpqRBExportInterface::ExportReport(packs::TppArchiveReader& report) {
  TpqCustomDocumentEngine* engine = Engine();
  if (!engine) return;
  const TpqRBDeviceInfo* info = nullptr;
  // Finds the row whose class name matches the registered device class; with none, the device has
  // no row and uses generic names.
  if (fDeviceClass)
    for (const TpqRBDeviceInfo& i : kDevices)
      if (fDeviceClass->ClassName == i.ClassName) info = &i;
  // ownEngine false: the device uses the adapter's engine and owns none.
  std::unique_ptr<TpqRBXport> device(new TpqRBXport(nullptr, info, false));
  device->ExportInterface = this;
  device->Engine = engine;
  device->Scale = vcl::ScreenPixelsPerInch() / 25400.0;
  // The device is attached to the publisher only for this print and is removed on both success and
  // failure before it is destroyed.
  report.Publisher.AddDevice(device.get());
  device->FileName = engine->FileName();
  device->Report = &report;
  try {
    report.Print();
  } catch (...) {
    report.Publisher.RemoveDevice(device.get());
    AbandonExport(engine);
    throw;
  }
  report.Publisher.RemoveDevice(device.get());
}

}  // namespace quill
