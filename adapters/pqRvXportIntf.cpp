/*
 * Connects Rave Reports output to a document engine. TpqRaveXport is a render stream: Rave calls
 * DocBegin, PageBegin for each page, the drawing and text calls, then DocEnd. Each call forwards
 * to the engine with the stream's current font, pen and brush, and skips the engine while none is
 * set. TpqRaveExportInterface owns that stream and gives it the engine only while visible. It
 * hooks the stream into a report system or project and runs the report to a file, abandoning the
 * engine's document if the run throws.
 */
#include "adapters/pqRvXportIntf.h"

#include <algorithm>

#include "engine/pqDocUtils.h"
#include "platform/Fonts.h"
#include "platform/Metafile.h"
#include "platform/Screen.h"

namespace quill {

TpqRaveXport::TpqRaveXport(TComponent* owner)
    : packs::TRPRenderStream(owner), fExportInterface(dynamic_cast<TpqExportInterface*>(owner)) {}

TpqRaveXport::~TpqRaveXport() {
  // Removes the free notification so the engine no longer refers to this stream.
  if (fEngine) RemoveFreeNotification(fEngine);
}

void TpqRaveXport::Notification(TComponent* component, TOperation operation) {
  packs::TRPRenderStream::Notification(component, operation);
  // An engine being destroyed is dropped, so later calls skip it.
  if (operation == opRemove && component == fEngine) SetEngine(nullptr);
}

void TpqRaveXport::SetEngine(TpqCustomDocumentEngine* engine) {
  // Only a different engine loses its notification; setting the same engine again keeps it.
  if (fEngine && fEngine != engine) RemoveFreeNotification(fEngine);
  fEngine = engine;
  // Without an engine the stream shows the default name and the *.ndr extension.
  if (!engine) {
    SetDisplayName("RPRender");
    SetFileExtension("*.ndr");
    return;
  }
  FreeNotification(engine);
  // Rave coordinates arrive in inches.
  engine->SetMeasurementUnit(muInches);
  SetDisplayName(engine->FileDescription());
  SetFileExtension("*." + engine->FileExtension());
}

void TpqRaveXport::DocBegin() {
  packs::TRPRenderStream::DocBegin();
  if (!fEngine) return;
  // Output goes to the stream's output stream when it has one, and to OutputFileName otherwise.
  if (OutputStream()) {
    fEngine->Preferences().SetOutputToUserStream(true);
    fEngine->SetUserStream(OutputStream());
  } else {
    fEngine->Preferences().SetOutputToUserStream(false);
    fEngine->SetUserStream(nullptr);
  }
  fEngine->SetFileName(OutputFileName());
  fEngine->SetFont(ConverterFont());
  fEngine->SetPen(ConverterPen());
  fEngine->SetBrush(ConverterBrush());
  fEngine->Page().SetPaperSize(psCustom);
}

void TpqRaveXport::PageBegin() {
  packs::TRPRenderStream::PageBegin();
  if (!fEngine) return;
  // The file name and drawing tools are applied again for each page.
  fEngine->SetFileName(OutputFileName());
  fEngine->SetFont(ConverterFont());
  fEngine->SetPen(ConverterPen());
  fEngine->SetBrush(ConverterBrush());
  fEngine->Page().SetWidth(PageWidth());
  fEngine->Page().SetHeight(PageHeight());
  // Page 1 begins the document and creates the title; every later page starts a new engine page.
  // The document is begun only when page 1 passes through here.
  if (CurrentPage() == 1) {
    fTitle.emplace(fEngine, SnapshotTitle());
    if (auto* rv = dynamic_cast<TpqRaveExportInterface*>(fExportInterface))
      rv->DoBeginDoc();
    else
      fEngine->BeginDoc();
  } else {
    fEngine->NewPage();
  }
}

void TpqRaveXport::DocEnd() {
  packs::TRPRenderStream::DocEnd();
  if (!fEngine) return;
  if (auto* rv = dynamic_cast<TpqRaveExportInterface*>(fExportInterface))
    rv->DoEndDoc();
  else
    fEngine->EndDoc();
  // The title lives from page 1 to the end of the document.
  fTitle.reset();
}

// The pen is always set; the brush only for shapes that fill. Callers check fEngine first.
void TpqRaveXport::penBrush(bool brush) {
  fEngine->SetPen(ConverterPen());
  if (brush) fEngine->SetBrush(ConverterBrush());
}

void TpqRaveXport::Arc(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4) {
  if (!fEngine) return;
  penBrush(false);
  fEngine->Arc(x1, y1, x2, y2, x3, y3, x4, y4);
}

void TpqRaveXport::Chord(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4) {
  if (!fEngine) return;
  penBrush(true);
  fEngine->Chord(x1, y1, x2, y2, x3, y3, x4, y4, fill());
}

void TpqRaveXport::Pie(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4) {
  if (!fEngine) return;
  penBrush(true);
  fEngine->Pie(x1, y1, x2, y2, x3, y3, x4, y4, fill());
}

void TpqRaveXport::Ellipse(double x1, double y1, double x2, double y2) {
  if (!fEngine) return;
  penBrush(true);
  fEngine->Ellipse(x1, y1, x2, y2, fill());
}

void TpqRaveXport::Rectangle(double x1, double y1, double x2, double y2) {
  if (!fEngine) return;
  penBrush(true);
  fEngine->Rectangle(x1, y1, x2, y2, fill());
}

void TpqRaveXport::RectangleInt(const TRect& r) {
  if (!fEngine) return;
  penBrush(true);
  fEngine->Rectangle(r.Left, r.Top, r.Right, r.Bottom, fill());
}

void TpqRaveXport::RoundRect(double x1, double y1, double x2, double y2, double x3, double y3) {
  if (!fEngine) return;
  penBrush(true);
  fEngine->RoundRect(x1, y1, x2, y2, x3, y3, fill());
}

void TpqRaveXport::LineTo(double x, double y) {
  if (fEngine) {
    penBrush(false);
    // The line starts at the pen position before the base LineTo moves it, so the engine call must
    // come first.
    fEngine->Line(PenPos().X, PenPos().Y, x, y);
  }
  packs::TRPRenderStream::LineTo(x, y);
}

namespace {
// Copies Rave points to engine points in the same order.
TpqPoints toPoints(const std::vector<packs::TRavePoint>& pts) {
  TpqPoints out;
  out.reserve(pts.size());
  for (const packs::TRavePoint& p : pts) out.push_back({p.X, p.Y});
  return out;
}
}  // namespace

void TpqRaveXport::Polyline(const std::vector<packs::TRavePoint>& pts) {
  if (!fEngine) return;
  penBrush(false);
  fEngine->PolyLine(toPoints(pts));
}

void TpqRaveXport::Polygon(const std::vector<packs::TRavePoint>& pts) {
  if (!fEngine) return;
  penBrush(true);
  fEngine->Polygon(toPoints(pts), fill());
}

void TpqRaveXport::textSetUp() {
  fEngine->SetFont(ConverterFont());
  fEngine->SetBrush(ConverterBrush());
  // Text never paints a background.
  fEngine->Brush().SetStyle(bsClear);
  fEngine->SetTextRotation(static_cast<int>(FontRotation()));
}

void TpqRaveXport::textOut(double x, double y, const packs::TpqReportText& text, double justifyWidth) {
  const packs::TpqTextRun run = packs::TextRunFor(text, ConverterFont());
  // Text the font's code page can hold goes through the engine's TextOut; other characters are
  // drawn on the engine canvas with the wide call.
  if (!run.IsWide) {
    // A face without these characters (a double-byte character set in a Latin face) gives way
    // to one that has them, as it does for metafile text; else the output shows nothing.
    const std::string fallback = vcl::FallbackFaceFor(ConverterFont(), vcl::DecodeFontText(run.Bytes, ConverterFont()));
    if (!fallback.empty()) fEngine->Font().SetName(fallback);
    // A positive justifyWidth passes the bytes through Justify with justifyWidth × 96 as the
    // target.
    fEngine->TextOut(x, y, justifyWidth > 0 ? Justify(run.Bytes, ConverterFont(), justifyWidth * 96) : run.Bytes);
    return;
  }
  TCanvas* canvas = fEngine->Canvas();
  // Without an engine canvas the wide text is dropped.
  if (!canvas) return;
  // Positions are in engine units; UnitFactor converts them to canvas pixels, rounded half to
  // even.
  const double f = fEngine->UnitFactor();
  canvas->Font() = ConverterFont();
  canvas->Brush().SetStyle(bsClear);
  canvas->SetTextAlign(TA_LEFT | TA_TOP);
  const int spaces = static_cast<int>(std::count(run.Chars.begin(), run.Chars.end(), u' '));
  // Extra pixels are the target (justifyWidth × 96) minus the measured text width. Justification
  // needs a positive width, at least one space and positive extra, and is reset after drawing.
  const int extra =
      static_cast<int>(RoundHalfEven(justifyWidth * 96 - vcl::TextExtentW(ConverterFont(), run.Chars).cx));
  const bool justify = justifyWidth > 0 && spaces > 0 && extra > 0;
  if (justify) canvas->SetTextJustification(extra, spaces);
  canvas->TextOutW(static_cast<int>(RoundHalfEven(x * f)), static_cast<int>(RoundHalfEven(y * f)), run.Chars);
  if (justify) canvas->SetTextJustification(0, 0);
}

void TpqRaveXport::LeftText(const packs::TpqReportText& text, double x, double y) {
  if (!fEngine) return;
  textSetUp();
  // Rave gives the baseline; subtracting the ascent gives the top that the engine draws from.
  textOut(x, y - FontAscent(), text);
}

void TpqRaveXport::RightText(const packs::TpqReportText& text, double x, double y) {
  if (!fEngine) return;
  textSetUp();
  // Right-aligned: the text ends at x.
  textOut(x - TextWidth(text), y - FontAscent(), text);
}

void TpqRaveXport::CenterText(const packs::TpqReportText& text, double x, double y) {
  if (!fEngine) return;
  textSetUp();
  // Centred: the text starts half its width left of x.
  textOut(x - TextWidth(text) / 2, y - FontAscent(), text);
}

void TpqRaveXport::JustifyText(const packs::TpqReportText& text, double x, double y, double width) {
  if (!fEngine) return;
  textSetUp();
  textOut(x, y - FontAscent(), text, width);
}

void TpqRaveXport::TextInField(const packs::TpqReportText& text, double& x, double& y, double width) {
  if (fEngine) {
    fEngine->SetFont(ConverterFont());
    fEngine->SetBrush(ConverterBrush());
    fEngine->Brush().SetStyle(bsClear);
  }
  // x and y move by the field's free space and then by the text's width, and the text is drawn
  // right-aligned at the point reached.
  const double w = TextWidth(text);
  Advance(x, y, width - w);
  Advance(x, y, w);
  RightText(text, x, y);
}

void TpqRaveXport::TextRect(double x1, double y1, double x2, double y2, const packs::TpqReportText& text, double x,
                            double y) {
  if (!fEngine) return;
  fEngine->SetBrush(ConverterBrush());
  fEngine->Brush().SetStyle(bsClear);
  fEngine->SetPen(ConverterPen());
  fEngine->SetFont(ConverterFont());
  fEngine->SetTextRotation(static_cast<int>(FontRotation()));
  // The rectangle is drawn first, so the text lands on top of it.
  fEngine->Rectangle(x1, y1, x2, y2, fill());
  textOut(x, y - FontAscent(), text);
}

// A picture is kept by the engine for the whole document; one on a page outside the pages
// to render would never be written (a one-page export of a long snapshot kept them all).
bool TpqRaveXport::pictureWritten() const { return fEngine && fEngine->PageInRange(fEngine->CurrentPage()); }

void TpqRaveXport::PrintImage(const TGraphic& graphic, double x, double y) {
  // Skipped when there is no engine or the current page is outside the range.
  if (!pictureWritten()) return;
  penBrush(true);
  // Unstretched: drawn at its natural size with its top-left corner at (x, y).
  fEngine->ImageSettings().Stretch = false;
  fEngine->DrawImage(x, y, graphic);
}

void TpqRaveXport::StretchImage(const TGraphic& graphic, double x1, double y1, double x2, double y2) {
  if (!pictureWritten()) return;
  penBrush(true);
  fEngine->ImageSettings().Stretch = true;
  fEngine->DrawImageRect({x1, y1, x2, y2}, graphic);
}

void TpqRaveXport::StretchImageInt(const TRect& r, const TGraphic& graphic) {
  StretchImage(graphic, r.Left, r.Top, r.Right, r.Bottom);
}

void TpqRaveXport::ScaledImage(const TGraphic& graphic, double x, double y, double scaleX, double scaleY) {
  if (!fEngine) return;
  const double p = vcl::ScreenPixelsPerInch();
  // Pixel size times scale divided by screen ppi gives inches: a 192-pixel-wide graphic at scale 1
  // and 96 ppi ends 2 inches right of x.
  StretchImage(graphic, x, y, x + graphic.Width() * scaleX / p, y + graphic.Height() * scaleY / p);
}

// ---- Adapter -------------------------------------------------------------------------------
TpqRaveExportInterface::TpqRaveExportInterface(TComponent* owner)
    : TpqExportInterface(owner), fRender(new TpqRaveXport(this)) {}

TpqRaveExportInterface::~TpqRaveExportInterface() = default;

void TpqRaveExportInterface::SetEngine(TpqCustomDocumentEngine* engine) {
  TpqExportInterface::SetEngine(engine);
  // The stream gets the engine only while the adapter is visible.
  fRender->SetEngine(Visible() ? engine : nullptr);
}

void TpqRaveExportInterface::SetVisible(bool visible) {
  // The stream is updated before the base visibility changes.
  fRender->SetEngine(visible ? Engine() : nullptr);
  TpqExportInterface::SetVisible(visible);
}

void TpqRaveExportInterface::ExportSystem(TComponent& reportComponent, bool showStatus) {
  if (!Engine()) return;
  // Exporting forces the adapter visible, so the stream has the engine.
  SetVisible(true);
  fRender->SetEngine(Engine());
  if (auto* system = dynamic_cast<packs::TRvSystem*>(&reportComponent)) {
    // A project routes through its engine's render object, if it has an engine.
    system->RenderObject = fRender;
  } else if (auto* project = dynamic_cast<packs::TRvProject*>(&reportComponent)) {
    if (project->Engine) project->Engine->RenderObject = fRender;
  }
  // The engine's file name becomes the output file.
  RunSystem(reportComponent, Engine()->FileName(), showStatus);
}

namespace {
void prepareSystem(packs::TRvSystem& s, const std::string& fileName, bool showStatus) {
  // Output goes to a file, not in Rave's native format, with the setup dialog off. The status
  // window is turned off only when showStatus is false.
  s.DefaultDest = packs::rdFile;
  s.DoNativeOutput = false;
  s.OutputFileName = fileName;
  s.SystemSetups &= ~unsigned(packs::ssAllowSetup);
  if (!showStatus) s.SystemOptions &= ~unsigned(packs::soShowStatus);
}
}  // namespace

void TpqRaveExportInterface::RunSystem(TComponent& reportComponent, const std::string& fileName, bool showStatus) {
  try {
    if (auto* system = dynamic_cast<packs::TRvSystem*>(&reportComponent)) {
      prepareSystem(*system, fileName, showStatus);
      system->Execute();
    } else if (auto* project = dynamic_cast<packs::TRvProject*>(&reportComponent)) {
      if (project->Engine) prepareSystem(*project->Engine, fileName, showStatus);
      project->Execute();
    }
  } catch (...) {
    // On failure the engine's document is abandoned, the title released and the exception
    // rethrown.
    AbandonExport(Engine());
    fRender->fTitle.reset();
    throw;
  }
  // The title is released after every successful run too.
  fRender->fTitle.reset();
}

}  // namespace quill
