/*
 * Shows a document as a scrolling strip of pages in a TPageStrip, with zoom, page navigation,
 * find, text selection, export and printing. The view owns the document and a page-text index
 * built on demand; the strip only borrows the document pointer, so each swap detaches the strip
 * first. User scrolling sets the current page through FollowScroll, while moves made in code go
 * through Place, which sets fPlacing so the resulting scroll signal is ignored. Find matches and
 * the selection are kept per page and painted over each sheet by PaintMarks, which the strip calls
 * back while painting.
 */
#include "viewer/pqDocView.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "documents/pqBaseViewUtils.h"
#include "documents/pqExport.h"
#include "engine/pqCstDocEng.h"
#include "platform/Graphics.h"
#include "viewer/PrintStatusForm.h"
#include "viewer/pqGraphics.h"
#include "viewer/pqPageStrip.h"

namespace {

// Window title for each viewer kind; a value outside the switch gets the generic title.
const char* captionOf(quill::TpqViewerKind kind) {
  switch (kind) {
    case quill::TpqViewerKind::vkAce: return "ACE Viewer";
    case quill::TpqViewerKind::vkRave: return "Rave Viewer";
    case quill::TpqViewerKind::vkRB: return "ReportBuilder Viewer";
    case quill::TpqViewerKind::vkQR: return "QuickReport Viewer";
    case quill::TpqViewerKind::vkFR: return "FastReport Viewer";
    case quill::TpqViewerKind::vkRich: return "RichView Preview";
    case quill::TpqViewerKind::vkHtml: return "Html View";
    case quill::TpqViewerKind::vkGraphic: return "Graphic";
  }
  return "Viewer";
}

}  // namespace

QImage RenderDocumentPage(quill::TpqDocument& doc, int page, double factor) {
  const quill::TpqDocPageSize size = doc.PageSize(page);
  const int w = std::max(1, int(std::lround(size.Width * factor)));
  const int h = std::max(1, int(std::lround(size.Height * factor)));
  vcl::TBitmap bmp(w, h);
  bmp.Fill(vcl::clWhite);
  {
    std::unique_ptr<vcl::TCanvas> canvas = vcl::CreateRasterCanvas(bmp);
    doc.DrawPage(page, *canvas, vcl::Rect(0, 0, w, h));
  }
  // Wraps the bitmap's pixels without copying, taking rows of exactly w*4 bytes at 32 bits a
  // pixel.
  QImage img(reinterpret_cast<const uchar*>(bmp.Bits()), w, h, w * 4, QImage::Format_RGB32);
  return img.copy();  // the bitmap goes away with this function
}

// The strip's viewport sends its events through this view first, so wheel zoom and drag selection
// see them. The over-painter hook draws the marks on each sheet, and scroll-bar moves keep the
// current page up to date.
TfrmDocumentView::TfrmDocumentView(quill::TpqViewerKind kind, QWidget* parent) : TfrmViewerBase(parent), fKind(kind) {
  setWindowTitle(captionOf(kind));
  fStrip = new TPageStrip(this);
  fStrip->setObjectName("pbPages");
  fStrip->viewport()->setCursor(Qt::IBeamCursor);
  fStrip->viewport()->installEventFilter(this);
  fStrip->SetOverPainter([this](QPainter& p, int page, const QRect& sheet) { PaintMarks(p, page, sheet); });
  connect(fStrip->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { FollowScroll(); });
  setFocusProxy(fStrip);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(fStrip);
}

TfrmDocumentView::~TfrmDocumentView() = default;

// Cached text and marks belong to the old document, so they are dropped first. The strip is
// detached before the move destroys the old document. The first page becomes current, or 0 when
// there are none. A view with no zoom yet gets 100%; otherwise the zoom is kept and ShowPage lays
// the pages out.
void TfrmDocumentView::SetDocument(std::unique_ptr<quill::TpqDocument> doc) {
  ForgetText();
  // The strip lets go of the old document before it is freed.
  fStrip->SetDocument(nullptr, fFactor);
  fDocument = std::move(doc);
  SetPageCount(fDocument ? fDocument->PageCount() : 0);
  SetCurrentPage(PageCount() > 0 ? 1 : 0);
  if (Zoom().empty())
    SetZoom("100%");
  else
    ShowPage();
}

void TfrmDocumentView::PreviewIntilize(const std::string& fileName) { PreviewIntilize(fileName, ""); }

// Non-HTML kinds open at once. The HTML kind opens inside DoPreview, so the status window can show
// page progress and offer Cancel.
void TfrmDocumentView::PreviewIntilize(const std::string& fileName, const std::string& mode) {
  SetFileName(fileName);
  quill::TpqOpenOptions options;
  options.Mode = mode;
  if (fKind != quill::TpqViewerKind::vkHtml) {
    SetDocument(quill::OpenDocument(fileName, options));
    return;
  }
  // HTML and text are cut into pages while a status window shows the progress.
  std::unique_ptr<quill::TpqDocument> doc;
  TPrnStatusForm status(this);
  const bool cancelled = status.DoPreview([&](const quill::TpqProgressEvent& progress) {
    options.OnProgress = progress;
    doc = quill::OpenDocument(fileName, options);
  });
  // This line is reached only if the open did not throw. The returned document, complete or cut
  // short by Cancel, is shown either way.
  SetLoadCancelled(cancelled);
  SetDocument(std::move(doc));
}

// Turns the zoom string into fFactor. "Page width" fits the width, "Full page" fits both
// dimensions, and anything else is read as a percentage, with values outside 1 to 800 falling back
// to 100%. The fitted modes never go below 0.05.
void TfrmDocumentView::ApplyZoom() {
  if (!fDocument || CurrentPage() < 1) return;
  const quill::TpqDocPageSize size = fDocument->PageSize(CurrentPage());
  // Room for the sheet, its frame and a vertical scroll bar that may come with a wider page.
  const QSize room = fStrip->size() - QSize(20 + fStrip->verticalScrollBar()->sizeHint().width(), 20);
  if (Zoom() == "Page width") {
    fFactor = std::max(0.05, room.width() / size.Width);
  } else if (Zoom() == "Full page") {
    fFactor = std::max(0.05, std::min(room.width() / size.Width, room.height() / size.Height));
  } else {
    // Every window shows the percentage the zoom box says, typed or listed.
    const int percent = quill::ZoomPercent(Zoom());
    fFactor = percent > 0 && percent <= 800 ? percent / 100.0 : 1.0;
  }
  Relayout();
  DrawCurrentPage();
}

// Rebuilds the strip at the new factor while keeping the reader's place. If the page was last
// placed at its top, or the strip showed another document, the page's top keeps its offset in the
// view. Otherwise the point at the view's middle, stored in unscaled units, returns to the middle
// at the new factor. The horizontal position is kept as a share of its range.
void TfrmDocumentView::Relayout() {
  const int page = CurrentPage();
  const bool same = fDocument && fStrip->Document() == fDocument.get() && page >= 1 && page <= fStrip->PageCount();
  // What stays put: the top of a page gone to where it is in the view, else the point of the
  // current page in the view's middle (in page pixels at zoom 1).
  const int topInView = same ? fStrip->PageTop(page) - fStrip->ScrollY() : 0;
  const bool keepTop = !same || fTopPlaced;
  // For example, scroll 1500, view height 600 and page top 1000 at factor 2 give (1500 + 300 -
  // 1000) / 2 = 400 unscaled pixels.
  const double middle =
      same ? (fStrip->ScrollY() + fStrip->ViewHeight() / 2 - fStrip->PageTop(page)) / fStrip->Factor() : 0;
  QScrollBar* across = fStrip->horizontalScrollBar();
  // With no horizontal range, the share defaults to the middle.
  const double share = across->maximum() > 0 ? double(across->value()) / across->maximum() : 0.5;
  fPlacing = true;  // the range changing under the scroll bar moves no page
  fStrip->SetDocument(fDocument.get(), fFactor);
  fPlacing = false;
  // A page beyond the new page count leaves the scroll wherever SetDocument put it.
  if (page < 1 || page > fStrip->PageCount()) return;
  across->setValue(int(std::lround(share * across->maximum())));
  const int top = fStrip->PageTop(page);
  Place(page, keepTop ? top - topInView : top + int(std::lround(middle * fFactor)) - fStrip->ViewHeight() / 2);
  UpdateMarks();
}

// Lays out the strip and jumps to the top of the current page, then announces the page and renders
// it. With no document, or with the page out of range, it only refreshes the marks.
void TfrmDocumentView::ShowPage() {
  fPlacing = true;
  fStrip->SetDocument(fDocument.get(), fFactor);
  fPlacing = false;
  if (!fDocument || CurrentPage() < 1 || CurrentPage() > PageCount()) {
    UpdateMarks();
    return;
  }
  Place(CurrentPage(), fStrip->PageTop(CurrentPage()));
  UpdateMarks();
  CurrentPageChanged();
  DrawCurrentPage();
}

void TfrmDocumentView::DrawCurrentPage() {
  if (!fStrip->Paused()) fStrip->Picture(CurrentPage());
}

// Scrolls to y without FollowScroll reacting. It records whether y is exactly the page's top,
// which Relayout uses to choose what to keep in view, and then makes the page current.
void TfrmDocumentView::Place(int page, int y) {
  fPlacing = true;
  fStrip->SetScrollY(y);
  fPlacing = false;
  fTopPlaced = y == fStrip->PageTop(page);
  SetCurrent(page);
}

// Does nothing for the page already current, so scrolling within a page raises no page-changed
// notice.
void TfrmDocumentView::SetCurrent(int page) {
  if (page == CurrentPage()) return;
  SetCurrentPage(page);
  // The marks counted are the current page's.
  if (!fQuery.empty()) UpdateMarks();
  CurrentPageChanged();
}

// At the very top the first page is current and at the bottom the last, even when a short last
// page never reaches the middle. In between, the current page is the one under the view's middle
// line. Any user scroll clears fTopPlaced.
void TfrmDocumentView::FollowScroll() {
  if (fPlacing || !fDocument || fStrip->PageCount() < 1) return;
  fTopPlaced = false;
  const int y = fStrip->ScrollY();
  if (y <= 0)
    SetCurrent(1);
  else if (y >= fStrip->MaxScrollY())
    SetCurrent(fStrip->PageCount());
  else
    SetCurrent(fStrip->PageAtY(y + fStrip->ViewHeight() / 2));
}

// Gives an empty image when there is no page or when rendering throws a standard exception.
QImage TfrmDocumentView::PageImage() const {
  if (!fDocument || CurrentPage() < 1) return {};
  try {
    return fStrip->Picture(CurrentPage());
  } catch (const std::exception&) {
    return {};
  }
}

QWidget* TfrmDocumentView::PageArea() const { return fStrip->viewport(); }
QRect TfrmDocumentView::PageRect(int page) const { return fStrip->PageRect(page); }
QScrollBar* TfrmDocumentView::VerticalBar() const { return fStrip->verticalScrollBar(); }
int TfrmDocumentView::RenderCount() const { return fStrip->RenderCount(); }
void TfrmDocumentView::SetDrawingPaused(bool paused) { fStrip->SetPaused(paused); }

// Out-of-range numbers are ignored, including 0 from PriorPage on page 1 and PageCount()+1 from
// NextPage on the last page.
void TfrmDocumentView::GoToPage(int PageNo) {
  if (PageNo < 1 || PageNo > PageCount() || PageNo > fStrip->PageCount()) return;
  Place(PageNo, fStrip->PageTop(PageNo));
}

void TfrmDocumentView::FirstPage() { GoToPage(1); }
void TfrmDocumentView::PriorPage() { GoToPage(CurrentPage() - 1); }
void TfrmDocumentView::NextPage() { GoToPage(CurrentPage() + 1); }
void TfrmDocumentView::LastPage() { GoToPage(PageCount()); }

// If the next page's top is within one view height, that page is placed at the top; otherwise the
// view scrolls down one view height.
void TfrmDocumentView::NextScreen() {
  if (fStrip->PageCount() < 1) return;
  const int y = fStrip->ScrollY();
  const int next = fStrip->PageAtY(y) + 1;
  if (next <= fStrip->PageCount() && fStrip->PageTop(next) <= y + fStrip->ViewHeight()) {
    Place(next, fStrip->PageTop(next));
    return;
  }
  fStrip->SetScrollY(y + fStrip->ViewHeight());
}

void TfrmDocumentView::PriorScreen() {
  if (fStrip->PageCount() < 1) return;
  const int y = fStrip->ScrollY();
  if (y <= 0) return;
  // The nearest page top above the view's top: this page's, or the previous page's when
  // the view starts at this page's top.
  const int above = fStrip->PageAtY(y - 1);
  // For example, with view height 600 at scroll 2000, a page top at 1500 is within reach and is
  // placed at the top. A top at 1200 is not, so the view scrolls up to 1400.
  if (fStrip->PageTop(above) >= y - fStrip->ViewHeight()) {
    Place(above, fStrip->PageTop(above));
    return;
  }
  fStrip->SetScrollY(y - fStrip->ViewHeight());
}

// Viewport events go to zoom and selection first, but only while a document is loaded; anything
// not consumed goes on to the base filter.
bool TfrmDocumentView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == fStrip->viewport() && fDocument) {
    if (event->type() == QEvent::Wheel && PageWheel(static_cast<QWheelEvent*>(event))) return true;
    if (PageMouseEvent(event)) return true;
  }
  return TfrmViewerBase::eventFilter(watched, event);
}

// Only Ctrl with a vertical wheel zooms. Each event changes the factor by 10% whatever its size,
// clamped to 10% to 800%, so 100% goes to 110% up or 91% down.
bool TfrmDocumentView::PageWheel(QWheelEvent* wheel) {
  const int steps = wheel->angleDelta().y();
  if (steps == 0 || !(wheel->modifiers() & Qt::ControlModifier)) return false;
  // A tenth more or less a notch, within the zoom list's range.
  const double factor = std::clamp(fFactor * (steps > 0 ? 1.1 : 1 / 1.1), 0.1, 8.0);
  SetZoom(std::to_string(int(std::lround(factor * 100))) + "%");
  return true;
}

// ---- find, selection, copy -------------------------------------------------------------

quill::TpqDocumentText* TfrmDocumentView::Text() {
  // The page texts are built on first need and cached until ForgetText; the result is null without
  // a document.
  if (!fDocument) return nullptr;
  if (!fText) fText = std::make_unique<quill::TpqDocumentText>(*fDocument);
  return fText.get();
}

// Everything that refers to the text index is cleared with it: the matches, the cached per-page
// matches, the selection ends and any drag in progress.
void TfrmDocumentView::ForgetText() {
  fText.reset();
  fMatch.reset();
  fPageMatches.clear();
  fMatchesByPage.clear();
  fAnchorPage = fFocusPage = 0;
  fSelecting = false;
}

// For a document changed in place: drops the text caches and lays out again at the current factor.
void TfrmDocumentView::DocumentChanged() {
  ForgetText();
  Relayout();
}

// Searches from the current match when it lies on the current page, otherwise from that page's
// start, or its end when going backward. A changed query or case setting discards the old match
// and the cached page matches. The found match is centred vertically, and horizontally when it is
// within 40 pixels of an edge or outside the view; its page then becomes current.
bool TfrmDocumentView::FindText(const QString& text, bool matchCase, bool backward) {
  quill::TpqDocumentText* pages = Text();
  if (!pages || CurrentPage() < 1) return false;
  const std::u16string query = text.toStdU16String();
  if (query != fQuery || matchCase != fMatchCase) {
    fMatch.reset();
    fMatchesByPage.clear();
  }
  fQuery = query;
  fMatchCase = matchCase;
  // From the current match when it is on the current page, else from that page's start (end).
  quill::TpqTextMatch from{CurrentPage(), 0, 0};
  if (fMatch && fMatch->Page == CurrentPage())
    from = *fMatch;
  else if (backward)
    from.Start = pages->Page(CurrentPage()).Text.size();
  fMatch = pages->FindNext(fQuery, fMatchCase, from, backward);
  if (!fMatch) {
    fWrapped = false;
    UpdateMarks();
    return false;
  }
  const quill::TpqTextMatch& m = *fMatch;
  // fWrapped says whether the search passed the document's end (or its start, going backward) to
  // reach this match. Going forward from an existing match, a match at or before it counts as
  // wrapped. From a page start (Length 0), a match exactly at that start does not.
  fWrapped = backward ? m.Page > from.Page || (m.Page == from.Page && m.Start >= from.Start)
                      : m.Page < from.Page ||
                            (m.Page == from.Page && (from.Length > 0 ? m.Start <= from.Start : m.Start < from.Start));
  // The match in the view's middle (as far as the strip scrolls), its page current.
  const std::vector<quill::TpqRect> boxes = pages->Page(m.Page).RangeBoxes(m.Start, m.Start + m.Length);
  int y = fStrip->PageTop(m.Page);
  if (!boxes.empty()) {
    const quill::TpqRect& box = boxes.front();
    y += int(std::lround((box.Top + box.Bottom) / 2 * fFactor)) - fStrip->ViewHeight() / 2;
    QScrollBar* across = fStrip->horizontalScrollBar();
    // The page's left edge in the viewport plus the scroll offset puts the page's left in content
    // coordinates, the same terms as the scroll value.
    const int left = fStrip->PageRect(m.Page).left() + across->value();
    const int centre = left + int(std::lround((box.Left + box.Right) / 2 * fFactor));
    if (centre < across->value() + 40 || centre > across->value() + fStrip->viewport()->width() - 40)
      across->setValue(centre - fStrip->viewport()->width() / 2);
  }
  Place(m.Page, y);
  UpdateMarks();
  return true;
}

// Index of the current match among the current page's matches, or -1 when there is no match or it
// is on another page.
int TfrmDocumentView::CurrentHighlight() const {
  if (!fMatch) return -1;
  const auto at = std::find(fPageMatches.begin(), fPageMatches.end(), *fMatch);
  return at == fPageMatches.end() ? -1 : int(at - fPageMatches.begin());
}

void TfrmDocumentView::ClearFind() {
  fQuery.clear();
  fMatch.reset();
  fMatchesByPage.clear();
  UpdateMarks();
}

// Orders anchor and focus by (page, offset), so a backward drag works too. The first page runs
// from the start offset, the last up to the end offset, and pages between are whole. For example,
// anchor (3, 40) and focus (2, 10) give page 2 from 10 to its end and page 3 from 0 to 40.
std::pair<size_t, size_t> TfrmDocumentView::SelectionOn(int page) {
  if (fAnchorPage < 1 || fFocusPage < 1 || !Text()) return {0, 0};
  auto [first, from] = std::min(std::pair(fAnchorPage, fAnchor), std::pair(fFocusPage, fFocus));
  auto [last, to] = std::max(std::pair(fAnchorPage, fAnchor), std::pair(fFocusPage, fFocus));
  if (page < first || page > last) return {0, 0};
  return {page == first ? from : 0, page == last ? to : Text()->Page(page).Text.size()};
}

// Joins each page's selected UTF-8 text with a newline between pages, unless the previous part
// already ends with one; empty ranges are skipped.
QString TfrmDocumentView::SelectedText() {
  if (fAnchorPage < 1 || fFocusPage < 1 || !Text()) return {};
  std::string text;
  for (int page = std::min(fAnchorPage, fFocusPage), last = std::max(fAnchorPage, fFocusPage); page <= last; ++page) {
    auto [from, to] = SelectionOn(page);
    if (from >= to) continue;
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += Text()->Page(page).Utf8(from, to);
  }
  return QString::fromStdString(text);
}

// Select all covers only the current page's text.
void TfrmDocumentView::SelectAll() {
  if (!Text() || CurrentPage() < 1) return;
  fAnchorPage = fFocusPage = CurrentPage();
  fAnchor = 0;
  fFocus = Text()->Page(CurrentPage()).Text.size();
  UpdateMarks();
}

void TfrmDocumentView::ClearSelection() {
  fAnchorPage = fFocusPage = 0;
  UpdateMarks();
}

// Converts a viewport point to unscaled page units; for example, 150 pixels right of the sheet at
// factor 1.5 gives 100.
QPointF TfrmDocumentView::ToPage(int page, const QPoint& at) const {
  const QPoint corner = fStrip->PageRect(page).topLeft();
  return QPointF((at.x() - corner.x()) / fFactor, (at.y() - corner.y()) / fFactor);
}

// A drag over the pages selects the characters between where the button went down and where
// the mouse is, in reading order, across the pages between them; over the gap between pages
// the selection stays as it was.
bool TfrmDocumentView::PageMouseEvent(QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  // Only a left press starts a selection; moves and releases are taken only during a drag.
  if (type == QEvent::MouseButtonPress && mouse->button() != Qt::LeftButton) return false;
  if (type != QEvent::MouseButtonPress && !fSelecting) return false;
  // The release still moves the focus below before the drag ends.
  if (type == QEvent::MouseButtonRelease) fSelecting = false;
  const QPoint at = mouse->position().toPoint();
  const int page = fStrip->PageAt(at);
  // Over the gap between pages a press is passed on, while a move or release during a drag is
  // consumed and leaves the selection unchanged.
  if (page < 1 || !Text()) return type != QEvent::MouseButtonPress;
  const QPointF inPage = ToPage(page, at);
  const size_t position = Text()->Page(page).PositionAt(inPage.x(), inPage.y());
  if (type == QEvent::MouseButtonPress) {
    fSelecting = true;
    fAnchorPage = page;
    fAnchor = position;
  }
  fFocusPage = page;
  fFocus = position;
  UpdateMarks();
  return true;
}

// Each page's matches are searched once per query and kept in fMatchesByPage, which FindText and
// ClearFind empty whenever the query changes.
const std::vector<quill::TpqTextMatch>& TfrmDocumentView::MatchesOn(int page) {
  static const std::vector<quill::TpqTextMatch> none;
  if (fQuery.empty() || !Text()) return none;
  auto at = fMatchesByPage.find(page);
  if (at != fMatchesByPage.end()) return at->second;
  std::vector<quill::TpqTextMatch> found;
  try {
    found = Text()->FindOnPage(page, fQuery, fMatchCase);
  } catch (const std::exception&) {
    // A page whose text cannot be read has nothing to mark; the find itself reports it.
  }
  return fMatchesByPage.emplace(page, std::move(found)).first->second;
}

void TfrmDocumentView::UpdateMarks() {
  // Stores the current page's matches for CurrentHighlight and asks for a repaint.
  fPageMatches = CurrentPage() >= 1 ? MatchesOn(CurrentPage()) : std::vector<quill::TpqTextMatch>{};
  fStrip->viewport()->update();
}

// Page units are scaled by fFactor and offset by the sheet's corner. Other matches are drawn in
// translucent yellow, the current match in orange with an outline, and the selection in
// translucent blue over both.
void TfrmDocumentView::PaintMarks(QPainter& p, int page, const QRect& sheet) {
  const std::vector<quill::TpqTextMatch>& matches = MatchesOn(page);
  const auto [selFrom, selTo] = SelectionOn(page);
  if (matches.empty() && selFrom >= selTo) return;
  const quill::TpqPageText& text = Text()->Page(page);
  auto shown = [&](const quill::TpqRect& r) {
    return QRectF(sheet.left() + r.Left * fFactor, sheet.top() + r.Top * fFactor, (r.Right - r.Left) * fFactor,
                  (r.Bottom - r.Top) * fFactor);
  };
  std::vector<QRectF> hits, current, selection;
  for (const quill::TpqTextMatch& m : matches) {
    std::vector<QRectF>& marks = fMatch && *fMatch == m ? current : hits;
    for (const quill::TpqRect& r : text.RangeBoxes(m.Start, m.Start + m.Length)) marks.push_back(shown(r));
  }
  for (const quill::TpqRect& r : text.RangeBoxes(selFrom, selTo)) selection.push_back(shown(r));
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 214, 0, 110));
  for (const QRectF& r : hits) p.drawRect(r);
  p.setBrush(QColor(255, 120, 0, 150));
  p.setPen(QPen(QColor(200, 70, 0), 1));
  for (const QRectF& r : current) p.drawRect(r);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(40, 110, 220, 90));
  for (const QRectF& r : selection) p.drawRect(r);
  p.restore();
}

// Exports run with per-page processing and the engine's setup dialog turned on.
void TfrmDocumentView::PrepareExport(quill::TpqCustomDocumentEngine& Engine) {
  Engine.Preferences().SetProcessAfterEachPage(true);
  Engine.Preferences().SetShowSetupDialog(true);
}

quill::TpqExportResult TfrmDocumentView::WriteExport(const std::string& SourceFile, const std::string& OutputFile,
                                                     quill::TpqCustomDocumentEngine& Engine) {
  if (!fDocument) return {};
  SetExportFileName(OutputFile);
  return quill::ExportDocument(*fDocument, SourceFile, OutputFile, Engine);
}

void TfrmDocumentView::PrintPages(const std::string& Range, int Copies) { PrintPagesOn(Printer(), Range, Copies); }

// Renders at the factor that fits the target, capped at 300/96 ≈ 3.125, and drawImage then scales
// the image to the fitted size. For example, a fit of 6.25 renders at 3.125 and stretches by 2.
void TfrmDocumentView::DrawPrintedPage(QPainter& painter, int page, const QRect& target) {
  if (!fDocument) return;
  // Rendered at up to 300 dots per inch of the sheet, then placed on the printable area.
  const quill::TpqDocPageSize size = fDocument->PageSize(page);
  const double fit = std::min(target.width() / size.Width, target.height() / size.Height);
  const double factor = std::min(fit, 300.0 / 96.0);
  const QImage img = RenderDocumentPage(*fDocument, page, factor);
  const QSize shown(int(size.Width * fit), int(size.Height * fit));
  painter.drawImage(QRect(target.topLeft(), shown), img);
}

// The fitted zooms depend on the window's size, so they are recomputed on resize; percentages stay
// as they are.
void TfrmDocumentView::resizeEvent(QResizeEvent* event) {
  TfrmViewerBase::resizeEvent(event);
  if (Zoom() == "Page width" || Zoom() == "Full page") ApplyZoom();
}

// Puts the bar above the strip, using the QVBoxLayout the constructor set.
void TfrmDocumentView::AddToolBar(QWidget* bar) { static_cast<QVBoxLayout*>(layout())->insertWidget(0, bar); }

// kind is a 1-based index into InputKinds(), and out-of-range values give null. Graphic kinds get
// TfrmGraphic; every other kind gets a TfrmDocumentView; the caller owns the new window.
TfrmViewerBase* CreateViewerForKind(int kind) {
  const std::vector<quill::TpqInputKind>& kinds = quill::InputKinds();
  if (kind < 1 || kind > static_cast<int>(kinds.size())) return nullptr;
  const quill::TpqInputKind* row = &kinds[static_cast<size_t>(kind - 1)];
  if (row->Viewer == quill::TpqViewerKind::vkGraphic) return new TfrmGraphic;
  return new TfrmDocumentView(row->Viewer);
}
