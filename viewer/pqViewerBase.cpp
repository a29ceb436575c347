/*
 * Holds the one printer all print jobs share, and the base viewer's page-setup state, kept as
 * margins and paper size in pixels. The constructor and PageSetup both pass a page layout to
 * ApplyPageLayout, which turns points into thousandths of an inch and then into pixels.
 * PrintPagesOn fills quill's print callbacks so that the shared loop opens the job, starts pages
 * and calls each viewer's DrawPrintedPage.
 */
#include "viewer/pqViewerBase.h"

#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrinter>

#include "documents/pqBaseViewUtils.h"
#include "platform/SysUtils.h"

QPrinter& Printer() {
  // Deliberately never freed: print jobs may reach it until the very end of the run.
  static QPrinter* printer = new QPrinter(QPrinter::HighResolution);
  return *printer;
}

namespace {

// 72 points make an inch: a 36-point margin is 500 thousandths.
double PointsToThousandths(double points) { return points * 1000.0 / 72.0; }

}  // namespace

TfrmViewerBase::TfrmViewerBase(QWidget* parent)
    : QWidget(parent), fPageSetupPrinter(std::make_unique<QPrinter>(QPrinter::HighResolution)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("Viewer");
  setFont(QFont("MS Sans Serif", 8));
  // Half-inch margins on a letter page until the printer's defaults replace them.
  QPageLayout layout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(36, 36, 36, 36), QPageLayout::Point,
                     QMarginsF(0, 0, 0, 0));
  fPageSetupPrinter->setPageLayout(layout);
  // The margins start from the shared printer's layout, and the page-setup printer then gets that
  // same layout, so the dialog first opens on it.
  ApplyPageLayout(Printer().pageLayout());
  fPageSetupPrinter->setPageLayout(Printer().pageLayout());
}

TfrmViewerBase::~TfrmViewerBase() = default;

void TfrmViewerBase::SetZoom(const std::string& zoom) {
  if (zoom == fZoom) return;
  fZoom = zoom;
  ApplyZoom();
}

void TfrmViewerBase::PreviewIntilize(const std::string& fileName) { SetFileName(fileName); }

quill::TpqExportResult TfrmViewerBase::ExportTo(const std::string& SourceFile, const std::string& OutputFile,
                                                quill::TpqCustomDocumentEngine& Engine) {
  PrepareExport(Engine);
  return WriteExport(SourceFile, OutputFile, Engine);
}

void TfrmViewerBase::PageSetup() {
  // The dialog edits only the page-setup printer; a cancelled dialog leaves the margins untouched.
  QPageSetupDialog dialog(fPageSetupPrinter.get(), this);
  if (dialog.exec() != QDialog::Accepted) return;
  ApplyPageLayout(fPageSetupPrinter->pageLayout());
}

void TfrmViewerBase::ApplyPageLayout(const QPageLayout& layout) {
  const QMarginsF m = layout.margins(QPageLayout::Point);
  // The full rectangle is the whole sheet, margins included, so the page size covers the paper
  // rather than the printable area.
  const QRectF full = layout.fullRect(QPageLayout::Point);
  fMarginLeftPx = quill::ThousandthsInchToPx(PointsToThousandths(m.left()));
  fMarginTopPx = quill::ThousandthsInchToPx(PointsToThousandths(m.top()));
  fMarginRightPx = quill::ThousandthsInchToPx(PointsToThousandths(m.right()));
  fMarginBottomPx = quill::ThousandthsInchToPx(PointsToThousandths(m.bottom()));
  fPageWidthPx = quill::ThousandthsInchToPx(PointsToThousandths(full.width()));
  fPageHeightPx = quill::ThousandthsInchToPx(PointsToThousandths(full.height()));
}

int TfrmViewerBase::PrintPagesOn(QPrinter& printer, const std::string& Range, int Copies) {
  QPainter painter;
  quill::TpqPrintJobCallbacks job;
  // The callbacks capture this call's painter and printer by reference, so they serve only while
  // this call runs.
  job.beginJob = [&] {
    if (!painter.begin(&printer))
      throw vcl::Exception("The printer \"" + printer.printerName().toStdString() + "\" could not start the print job");
  };
  job.newPage = [&] { printer.newPage(); };
  job.drawPage = [&](int page) {
    // The painter's origin is the top left of the printable area.
    const QSize printable = printer.pageLayout().paintRectPixels(printer.resolution()).size();
    DrawPrintedPage(painter, page, QRect(QPoint(0, 0), printable));
  };
  job.endJob = [&](bool aborted) {
    // An aborted job is cancelled before the painter ends, so the pages already sent do not come
    // out as a finished job.
    if (aborted) printer.abort();
    painter.end();
  };
  // The page count bounds which pages the range text can select.
  return quill::RunPrintLoop(Range, Copies, fPageCount, job);
}
