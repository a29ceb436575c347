#include "viewer/pqDocView.h"

#include <QImage>
#include <QLabel>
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
  fPage = new QLabel;
  fPage->setObjectName("pbPage");
  fPage->setFrameShape(QFrame::Box);
  fScroll->setWidget(fPage);
  fScroll->viewport()->installEventFilter(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(fScroll);
}

TfrmDocumentView::~TfrmDocumentView() = default;

void TfrmDocumentView::SetDocument(std::unique_ptr<quill::TpqDocument> doc) {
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
    return;
  }
  fPage->setPixmap(QPixmap::fromImage(RenderDocumentPage(*fDocument, CurrentPage(), fFactor)));
  fPage->adjustSize();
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
  if (watched != fScroll->viewport() || event->type() != QEvent::Wheel || !fDocument)
    return TfrmViewerBase::eventFilter(watched, event);
  auto* wheel = static_cast<QWheelEvent*>(event);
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
