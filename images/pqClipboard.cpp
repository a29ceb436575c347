/*
 * Sends a document to the clipboard by handing all of its work to an inner engine and collecting
 * that engine's output in memory. The constructor and SetOutputFormat create the inner engine, so
 * set the format before BeginDoc. BeginDoc copies the document settings across and points the
 * inner engine at a fresh memory stream. Each drawing call first copies the current drawing tools
 * into the inner engine. putOnClipboard turns the stream's bytes into clipboard formats, at each
 * page end for pictures and at EndDoc for text and sheets.
 */
#include "images/pqClipboard.h"

#include "engine/pqDocUtils.h"
#include "images/pqBMPEng.h"
#include "images/pqEMFEng.h"
#include "images/pqPNGEng.h"
#include "images/pqTXTEng.h"
#include "platform/Codecs.h"
#include "platform/Hooks.h"
#include "platform/SysUtils.h"
#include "sheets/pqDIFEng.h"
#include "sheets/pqSLKEng.h"

namespace quill {

// Both names are passed unchanged to ClipboardSet in putOnClipboard.
const char* const ClipboardSYLKFormat = "application/x-openoffice-sylk;windows_formatname=\"Sylk\"";
const char* const ClipboardDIFFormat = "application/x-openoffice-dif;windows_formatname=\"DIF\"";

namespace {

// An empty bitmap, such as one sized from a metafile with zero width or height, gives an empty
// string without running the encoder.
std::string pngOf(const TBitmap& bmp) {
  if (bmp.Empty()) return {};
  TpqPNGEngine png;  // default settings: RGB, opaque
  return png.EncodePNG(bmp);
}

}  // namespace

// The inner engine starts as the text engine, matching fOutputFormat's default of ofText.
// createInner either returns an engine or throws, so fInner is set from here on.
TpqClipboard::TpqClipboard(TComponent* owner) : TpqCustomDocumentEngine(owner), fInner(createInner(ofText)) {
  SetFileDescription("Windows Clipboard");
}

TpqClipboard::~TpqClipboard() {
  fInner.reset();  // before the base, which would otherwise free it as an owned component
}

// Each inner engine is owned by this clipboard. A value outside the listed enumerators, for
// example one cast from an int, falls through the switch to the exception.
std::unique_ptr<TpqCustomDocumentEngine> TpqClipboard::createInner(TpqOutputFormat format) {
  switch (format) {
    case ofText: return std::make_unique<TpqTextEngine>(this);
    case ofBMP: return std::make_unique<TpqBMPEngine>(this);
    case ofMetafile: return std::make_unique<TpqEMFEngine>(this);
    case ofSYLK: return std::make_unique<TpqSYLKEngine>(this);
    case ofDIF: return std::make_unique<TpqDIFEngine>(this);
  }
  throw EConvertError("Unknown clipboard format " + std::to_string(static_cast<int>(format)));
}

void TpqClipboard::SetOutputFormat(TpqOutputFormat format) {
  // The inner engine holds the open document: replacing it now would lose it.
  if (fInner && fInner->DocumentOpen()) throw EInvalidEngineState();
  // The new engine is built and given its preferences before it replaces the old one. If
  // createInner throws, the previous engine and format stay as they were.
  std::unique_ptr<TpqCustomDocumentEngine> inner = createInner(format);
  inner->SetPreferences(Preferences());
  fInner = std::move(inner);
  fOutputFormat = format;
}

void TpqClipboard::SetPreferences(const TpqPreferences& p) {
  TpqCustomDocumentEngine::SetPreferences(p);
  if (fInner) fInner->SetPreferences(p);
}

// Copies the tools again on every call, so changes made on the clipboard engine between operations
// reach the inner engine. It returns the inner engine so the caller can issue the operation
// directly.
TpqCustomDocumentEngine& TpqClipboard::withDrawingTools() {
  fInner->SetFont(Font());
  fInner->SetPen(Pen());
  fInner->SetBrush(Brush());
  if (fInner->OriginMode() != OriginMode()) fInner->SetOriginMode(OriginMode());
  return *fInner;
}

// ---- Document ---------------------------------------------------------------------------

void TpqClipboard::BeginDoc() {
  TpqCustomDocumentEngine& in = *fInner;
  // A second BeginDoc while the inner document is open does nothing, so the stream holding its
  // output is kept.
  if (in.DocumentOpen()) return;
  in.OnBeginDoc = OnBeginDoc;
  in.OnBeginPage = OnBeginPage;
  in.OnEndDoc = OnEndDoc;
  // Only OnEndPage is intercepted. The lambda first handles the page's output and then raises the
  // caller's own OnEndPage with this engine as the sender, while the other events are passed
  // straight through.
  in.OnEndPage = [this](TComponent&) { innerPageEnded(); };
  in.SetItemsToRender(ItemsToRender());
  in.SetPagesToRender(PagesToRender());
  in.SetSetupDialog(SetupDialog());
  in.Preferences().SetShowSetupDialog(Preferences().ShowSetupDialog());
  in.SetMeasurementUnit(MeasurementUnit());
  in.SetPage(Page());
  in.SetDocInfo(DocInfo());
  // Each document gets a new, empty stream, and the inner engine writes into it as its user stream
  // instead of a file.
  fStream = std::make_unique<TMemoryStream>();
  in.Preferences().SetOutputToUserStream(true);
  in.SetUserStream(fStream.get());
  in.BeginDoc();
  // The origin mode is applied only when the inner BeginDoc actually left a document open.
  if (in.DocumentOpen()) in.SetOriginMode(OriginMode());
}

void TpqClipboard::EndDoc() {
  if (!fInner->DocumentOpen()) return;
  fInner->EndDoc();
  // The text and sheet formats produce one result for the whole document, so they go to the
  // clipboard once, here. BMP and metafile output went out page by page in innerPageEnded.
  if (fOutputFormat == ofText || fOutputFormat == ofSYLK || fOutputFormat == ofDIF) putOnClipboard();
}

void TpqClipboard::innerPageEnded() {
  if (fOutputFormat == ofBMP || fOutputFormat == ofMetafile) {
    putOnClipboard();
    // Emptying the stream makes the next page's bytes replace this page's instead of following
    // them. As a result, only the last page stays on the clipboard.
    fStream->SetSize(0);
    fStream->SetPosition(0);
  }
  if (OnEndPage) OnEndPage(*this);
}

void TpqClipboard::putOnClipboard() {
  // When nothing was written, the clipboard is left untouched instead of being cleared.
  if (!fStream || fStream->Size() == 0) return;
  // The copy takes exactly Size() bytes, so a 10-byte stream becomes a 10-byte string with no
  // terminator added.
  const std::string bytes(reinterpret_cast<const char*>(fStream->Memory()), static_cast<size_t>(fStream->Size()));
  ClipboardClear();
  switch (fOutputFormat) {
    case ofText: ClipboardSet("text/plain", bytes); break;
    case ofSYLK: ClipboardSet(ClipboardSYLKFormat, bytes); break;
    case ofDIF: ClipboardSet(ClipboardDIFFormat, bytes); break;
    case ofBMP: {
      ClipboardSet("image/bmp", bytes);
      TBitmap bmp;
      // The BMP bytes are decoded into a bitmap only so that the same page can also be offered as
      // PNG.
      ReadBMP(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), bmp);
      ClipboardSet("image/png", pngOf(bmp));
      break;
    }
    case ofMetafile: {
      ClipboardSet("image/emf", bytes);
      ClipboardSet("image/x-emf", bytes);
      // A picture every application can paste: the page rendered at its own size.
      TMetafile mf;
      mf.SetData(std::vector<uint8_t>(bytes.begin(), bytes.end()));
      TBitmap bmp;
      // The bitmap takes the metafile's own size, for example 800 x 600, so StretchDraw plays the
      // metafile at one to one.
      bmp.SetSize(mf.Width(), mf.Height());
      if (!bmp.Empty()) bmp.Canvas().StretchDraw(Rect(0, 0, bmp.Width(), bmp.Height()), mf);
      ClipboardSet("image/png", pngOf(bmp));
      break;
    }
  }
}

// ---- Forwarded operations ---------------------------------------------------------------

void TpqClipboard::NewPage() {
  // The page settings are copied before NewPage so that the new page uses the current ones.
  fInner->SetPage(Page());
  fInner->NewPage();
}
void TpqClipboard::TextOut(double x, double y, const std::string& text) { withDrawingTools().TextOut(x, y, text); }
void TpqClipboard::TableCellText(int column, const std::string& text) {
  withDrawingTools().TableCellText(column, text);
}
double TpqClipboard::ParagraphText(const std::string& text) { return withDrawingTools().ParagraphText(text); }
void TpqClipboard::TextBox(const TpqRect& rect, const std::string& text, TpqHAlignment hAlign, TpqVAlignment vAlign) {
  withDrawingTools().TextBox(rect, text, hAlign, vAlign);
}
void TpqClipboard::SetTextRotation(int angle) {
  // The angle is set on both engines so that this engine's own rotation state matches what the
  // inner engine draws with.
  TpqCustomDocumentEngine::SetTextRotation(angle);
  fInner->SetTextRotation(angle);
}
void TpqClipboard::DrawImage(double x, double y, const TGraphic& graphic) {
  // The image settings are copied on top of the drawing tools before each image operation.
  withDrawingTools().SetImageSettings(ImageSettings());
  fInner->DrawImage(x, y, graphic);
}
void TpqClipboard::DrawImageRect(const TpqRect& rect, const TGraphic& graphic) {
  withDrawingTools().SetImageSettings(ImageSettings());
  fInner->DrawImageRect(rect, graphic);
}
void TpqClipboard::DrawImageIndex(const TpqRect& rect, int imageIndex) {
  withDrawingTools().SetImageSettings(ImageSettings());
  fInner->DrawImageIndex(rect, imageIndex);
}
void TpqClipboard::TableCellImage(int column, double width, double height, const TGraphic& graphic) {
  withDrawingTools().SetImageSettings(ImageSettings());
  fInner->TableCellImage(column, width, height, graphic);
}
// Only adds the graphic to the inner engine's store, so no drawing tools are copied.
int TpqClipboard::AddImage(const TGraphic& graphic) { return fInner->AddImage(graphic); }
void TpqClipboard::Line(double x1, double y1, double x2, double y2) { withDrawingTools().Line(x1, y1, x2, y2); }
void TpqClipboard::Rectangle(double x1, double y1, double x2, double y2, bool isFill) {
  withDrawingTools().Rectangle(x1, y1, x2, y2, isFill);
}
void TpqClipboard::RoundRect(double x1, double y1, double x2, double y2, double x3, double y3, bool isFill) {
  withDrawingTools().RoundRect(x1, y1, x2, y2, x3, y3, isFill);
}
void TpqClipboard::Ellipse(double x1, double y1, double x2, double y2, bool isFill) {
  withDrawingTools().Ellipse(x1, y1, x2, y2, isFill);
}
void TpqClipboard::Polygon(const TpqPoints& points, bool isFill) { withDrawingTools().Polygon(points, isFill); }
void TpqClipboard::PolyLine(const TpqPoints& points) { withDrawingTools().PolyLine(points); }
void TpqClipboard::Arc(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4) {
  withDrawingTools().Arc(x1, y1, x2, y2, x3, y3, x4, y4);
}
void TpqClipboard::Pie(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4,
                       bool isFill) {
  withDrawingTools().Pie(x1, y1, x2, y2, x3, y3, x4, y4, isFill);
}
void TpqClipboard::Chord(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4,
                         bool isFill) {
  withDrawingTools().Chord(x1, y1, x2, y2, x3, y3, x4, y4, isFill);
}
void TpqClipboard::PolyBezier(const TpqPoints& points) { withDrawingTools().PolyBezier(points); }
void TpqClipboard::BeginPara() {
  // The current text formatting is copied before the paragraph opens, since the paragraph is
  // formatted in the inner engine.
  withDrawingTools().SetTextFormatting(TextFormatting());
  fInner->BeginPara();
}
void TpqClipboard::EndPara() { fInner->EndPara(); }
// The column list returned is the inner engine's own, so changes the caller makes to it apply to
// the table being drawn.
TpqColumnList* TpqClipboard::BeginTable(double x, double y, int columnCount) {
  withDrawingTools().SetTableSettings(TableSettings());
  return fInner->BeginTable(x, y, columnCount);
}
// The row position returned comes from the inner engine's table.
double TpqClipboard::NewRow(double height) { return fInner->NewRow(height); }
double TpqClipboard::NewRow() { return fInner->NewRow(); }
void TpqClipboard::EndTable() { fInner->EndTable(); }
void TpqClipboard::PlayMetafile(const TMetafile& metafile) { fInner->PlayMetafile(metafile); }
void TpqClipboard::PlayMetafile(double x, double y, const TMetafile& metafile) { fInner->PlayMetafile(x, y, metafile); }
void TpqClipboard::BeginHeader() { fInner->BeginHeader(); }
void TpqClipboard::EndHeader() { fInner->EndHeader(); }
void TpqClipboard::BeginFooter() { fInner->BeginFooter(); }
void TpqClipboard::EndFooter() { fInner->EndFooter(); }
void TpqClipboard::BeginWatermark() { fInner->BeginWatermark(); }
void TpqClipboard::EndWatermark() { fInner->EndWatermark(); }
void TpqClipboard::SetActivePage(int pageNo) { fInner->SetActivePage(pageNo); }

}  // namespace quill
