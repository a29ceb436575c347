#include "viewer/pqDocView.h"

#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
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

namespace {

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

// The page's picture with the find's and the selection's marks over it (label pixels).
class TPageLabel : public QLabel {
public:
  std::vector<QRectF> Hits, Current, Selection;

protected:
  void paintEvent(QPaintEvent* event) override {
    QLabel::paintEvent(event);
    if (Hits.empty() && Current.empty() && Selection.empty()) return;
    QPainter p(this);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 214, 0, 110));
    for (const QRectF& r : Hits) p.drawRect(r);
    p.setBrush(QColor(255, 120, 0, 150));
    p.setPen(QPen(QColor(200, 70, 0), 1));
    for (const QRectF& r : Current) p.drawRect(r);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 110, 220, 90));
    for (const QRectF& r : Selection) p.drawRect(r);
  }
};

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
  QImage img(reinterpret_cast<const uchar*>(bmp.Bits()), w, h, w * 4, QImage::Format_RGB32);
  return img.copy();  // the bitmap goes away with this function
}

TfrmDocumentView::TfrmDocumentView(quill::TpqViewerKind kind, QWidget* parent) : TfrmViewerBase(parent), fKind(kind) {
  setWindowTitle(captionOf(kind));
  fScroll = new QScrollArea(this);
  fScroll->setAlignment(Qt::AlignCenter);
  fScroll->setBackgroundRole(QPalette::Dark);
  fPage = new TPageLabel;
  fPage->setObjectName("pbPage");
  fPage->setFrameShape(QFrame::Box);
  fPage->setCursor(Qt::IBeamCursor);
  fPage->installEventFilter(this);
  fScroll->setWidget(fPage);
  fScroll->viewport()->installEventFilter(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(fScroll);
}

TfrmDocumentView::~TfrmDocumentView() = default;

void TfrmDocumentView::SetDocument(std::unique_ptr<quill::TpqDocument> doc) {
  DocumentChanged();
  fDocument = std::move(doc);
  SetPageCount(fDocument ? fDocument->PageCount() : 0);
  SetCurrentPage(PageCount() > 0 ? 1 : 0);
  if (Zoom().empty())
    SetZoom("100%");
  else
    ShowPage();
}

void TfrmDocumentView::PreviewIntilize(const std::string& fileName) { PreviewIntilize(fileName, ""); }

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
  SetLoadCancelled(cancelled);
  SetDocument(std::move(doc));
}

void TfrmDocumentView::ApplyZoom() {
  if (!fDocument || CurrentPage() < 1) return;
  const quill::TpqDocPageSize size = fDocument->PageSize(CurrentPage());
  const QSize room = fScroll->viewport()->size() - QSize(20, 20);
  if (Zoom() == "Page width") {
    fFactor = std::max(0.05, room.width() / size.Width);
  } else if (Zoom() == "Full page") {
    fFactor = std::max(0.05, std::min(room.width() / size.Width, room.height() / size.Height));
  } else {
    // Every window shows the percentage the zoom box says, typed or listed.
    const int percent = quill::ZoomPercent(Zoom());
    fFactor = percent > 0 && percent <= 800 ? percent / 100.0 : 1.0;
  }
  ShowPage();
}

void TfrmDocumentView::ShowPage() {
  if (!fDocument || CurrentPage() < 1 || CurrentPage() > PageCount()) {
    fPage->clear();
    UpdateMarks();
    return;
  }
  fPage->setPixmap(QPixmap::fromImage(RenderDocumentPage(*fDocument, CurrentPage(), fFactor)));
  fPage->adjustSize();
  UpdateMarks();
}

QImage TfrmDocumentView::PageImage() const { return fPage->pixmap().isNull() ? QImage() : fPage->pixmap().toImage(); }

void TfrmDocumentView::GoToPage(int PageNo) {
  if (PageNo < 1 || PageNo > PageCount()) return;
  SetCurrentPage(PageNo);
  ShowPage();
}

void TfrmDocumentView::FirstPage() {
  if (PageCount() < 1) return;
  SetCurrentPage(1);
  ShowPage();
}

void TfrmDocumentView::PriorPage() {
  if (CurrentPage() <= 1) return;
  SetCurrentPage(CurrentPage() - 1);
  ShowPage();
  fScroll->verticalScrollBar()->setValue(0);
}

// The next page from its top, whatever part of this one was in view.
void TfrmDocumentView::NextPage() {
  if (CurrentPage() >= PageCount()) return;
  SetCurrentPage(CurrentPage() + 1);
  ShowPage();
  fScroll->verticalScrollBar()->setValue(0);
}

bool TfrmDocumentView::eventFilter(QObject* watched, QEvent* event) {
  // The wheel reaches the page first when the mouse is over it, the viewport around it.
  if ((watched == fPage || watched == fScroll->viewport()) && event->type() == QEvent::Wheel && fDocument)
    return PageWheel(static_cast<QWheelEvent*>(event));
  if (watched == fPage && PageMouseEvent(event)) return true;
  return TfrmViewerBase::eventFilter(watched, event);
}

bool TfrmDocumentView::PageWheel(QWheelEvent* wheel) {
  const int steps = wheel->angleDelta().y();
  if (steps == 0) return false;
  if (wheel->modifiers() & Qt::ControlModifier) {
    // A tenth more or less a notch, within the zoom list's range.
    const double factor = std::clamp(fFactor * (steps > 0 ? 1.1 : 1 / 1.1), 0.1, 8.0);
    SetZoom(std::to_string(int(std::lround(factor * 100))) + "%");
    return true;
  }
  QScrollBar* bar = fScroll->verticalScrollBar();
  if (steps < 0 && bar->value() >= bar->maximum() && CurrentPage() < PageCount()) {
    NextPage();
    return true;
  }
  if (steps > 0 && bar->value() <= bar->minimum() && CurrentPage() > 1) {
    PriorPage();
    bar->setValue(bar->maximum());
    return true;
  }
  return false;
}

// ---- find, selection, copy -------------------------------------------------------------

quill::TpqDocumentText* TfrmDocumentView::Text() {
  if (!fDocument) return nullptr;
  if (!fText) fText = std::make_unique<quill::TpqDocumentText>(*fDocument);
  return fText.get();
}

void TfrmDocumentView::DocumentChanged() {
  fText.reset();
  fMatch.reset();
  fPageMatches.clear();
  fSelPage = 0;
  fSelecting = false;
}

bool TfrmDocumentView::FindText(const QString& text, bool matchCase, bool backward) {
  quill::TpqDocumentText* pages = Text();
  if (!pages || CurrentPage() < 1) return false;
  const std::u16string query = text.toStdU16String();
  if (query != fQuery || matchCase != fMatchCase) fMatch.reset();
  fQuery = query;
  fMatchCase = matchCase;
  // From the current match when it is on the page shown, else from that page's start (end).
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
  fWrapped = backward ? m.Page > from.Page || (m.Page == from.Page && m.Start >= from.Start)
                      : m.Page < from.Page ||
                            (m.Page == from.Page && (from.Length > 0 ? m.Start <= from.Start : m.Start < from.Start));
  if (m.Page != CurrentPage()) {
    SetCurrentPage(m.Page);
    ShowPage();
  } else {
    UpdateMarks();
  }
  // The match in view, with some of the text around it.
  if (!fPage->Current.empty()) {
    const QPointF centre = fPage->Current.front().center();
    fScroll->ensureVisible(int(centre.x()), int(centre.y()), 80, 80);
  }
  return true;
}

int TfrmDocumentView::CurrentHighlight() const {
  if (!fMatch) return -1;
  const auto at = std::find(fPageMatches.begin(), fPageMatches.end(), *fMatch);
  return at == fPageMatches.end() ? -1 : int(at - fPageMatches.begin());
}

void TfrmDocumentView::ClearFind() {
  fQuery.clear();
  fMatch.reset();
  UpdateMarks();
}

QString TfrmDocumentView::SelectedText() {
  if (fSelPage != CurrentPage() || fSelFrom >= fSelTo || !Text()) return {};
  return QString::fromStdString(Text()->Page(fSelPage).Utf8(fSelFrom, fSelTo));
}

void TfrmDocumentView::SelectAll() {
  if (!Text() || CurrentPage() < 1) return;
  fSelPage = CurrentPage();
  fSelFrom = 0;
  fSelTo = Text()->Page(fSelPage).Text.size();
  UpdateMarks();
}

void TfrmDocumentView::ClearSelection() {
  fSelPage = 0;
  UpdateMarks();
}

QPointF TfrmDocumentView::ToPage(const QPoint& at) const {
  const QPoint corner = fPage->contentsRect().topLeft();
  return QPointF((at.x() - corner.x()) / fFactor, (at.y() - corner.y()) / fFactor);
}

// A drag over the page selects the characters between where the button went down and where
// the mouse is, in reading order.
bool TfrmDocumentView::PageMouseEvent(QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  if (type == QEvent::MouseButtonPress && mouse->button() != Qt::LeftButton) return false;
  if (type != QEvent::MouseButtonPress && !fSelecting) return false;
  if (!Text() || CurrentPage() < 1) return false;
  const QPointF at = ToPage(mouse->position().toPoint());
  const size_t position = Text()->Page(CurrentPage()).PositionAt(at.x(), at.y());
  if (type == QEvent::MouseButtonPress) {
    fSelecting = true;
    fSelPage = CurrentPage();
    fAnchor = position;
  }
  fSelFrom = std::min(fAnchor, position);
  fSelTo = std::max(fAnchor, position);
  if (type == QEvent::MouseButtonRelease) fSelecting = false;
  UpdateMarks();
  return true;
}

void TfrmDocumentView::UpdateMarks() {
  fPage->Hits.clear();
  fPage->Current.clear();
  fPage->Selection.clear();
  fPageMatches.clear();
  quill::TpqDocumentText* pages = Text();
  if (pages && CurrentPage() >= 1 && (!fQuery.empty() || fSelPage == CurrentPage())) {
    const quill::TpqPageText& text = pages->Page(CurrentPage());
    const QPoint corner = fPage->contentsRect().topLeft();
    auto shown = [&](const quill::TpqRect& r) {
      return QRectF(corner.x() + r.Left * fFactor, corner.y() + r.Top * fFactor, (r.Right - r.Left) * fFactor,
                    (r.Bottom - r.Top) * fFactor);
    };
    if (!fQuery.empty()) fPageMatches = pages->FindOnPage(CurrentPage(), fQuery, fMatchCase);
    for (const quill::TpqTextMatch& m : fPageMatches) {
      std::vector<QRectF>& marks = fMatch && *fMatch == m ? fPage->Current : fPage->Hits;
      for (const quill::TpqRect& r : text.RangeBoxes(m.Start, m.Start + m.Length)) marks.push_back(shown(r));
    }
    if (fSelPage == CurrentPage())
      for (const quill::TpqRect& r : text.RangeBoxes(fSelFrom, fSelTo)) fPage->Selection.push_back(shown(r));
  }
  fPage->update();
}

void TfrmDocumentView::LastPage() {
  if (PageCount() < 1 || CurrentPage() == PageCount()) return;
  SetCurrentPage(PageCount());
  ShowPage();
}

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

void TfrmDocumentView::resizeEvent(QResizeEvent* event) {
  TfrmViewerBase::resizeEvent(event);
  if (Zoom() == "Page width" || Zoom() == "Full page") ApplyZoom();
}

void TfrmDocumentView::AddToolBar(QWidget* bar) { static_cast<QVBoxLayout*>(layout())->insertWidget(0, bar); }

TfrmViewerBase* CreateViewerForKind(int kind) {
  const std::vector<quill::TpqInputKind>& kinds = quill::InputKinds();
  if (kind < 1 || kind > static_cast<int>(kinds.size())) return nullptr;
  const quill::TpqInputKind* row = &kinds[static_cast<size_t>(kind - 1)];
  if (row->Viewer == quill::TpqViewerKind::vkGraphic) return new TfrmGraphic;
  return new TfrmDocumentView(row->Viewer);
}
