/*
 * Fills the side panel with one blank picture per page of the viewed document, then swaps in real
 * pictures a few pages at a time from a zero-interval timer. SetView clears the list, resets the
 * next-page cursor fNext and starts the timer, and each timeout runs DrawSome, which moves fNext
 * on until every page is done and then stops the timer. Clicking a picture sends the view to that
 * page, and FollowCurrentPage selects the picture of the view's current page.
 */
#include "viewer/pqThumbnails.h"

#include <QListWidget>
#include <QPixmap>
#include <QTimer>

#include <algorithm>

#include "viewer/pqDocView.h"

namespace {
// Pages drawn per turn of the event loop: small enough that typing never waits for them.
constexpr int kPagesPerTurn = 4;
}  // namespace

TfrmThumbnails::TfrmThumbnails(QWidget* parent) : QDockWidget("Pages", parent) {
  setObjectName("dockThumbnails");
  lstPages = new QListWidget(this);
  lstPages->setObjectName("lstPages");
  lstPages->setViewMode(QListView::IconMode);
  lstPages->setFlow(QListView::TopToBottom);
  lstPages->setWrapping(false);
  lstPages->setMovement(QListView::Static);
  // Pictures are half again as tall as they are wide: 110 by 165 pixels.
  lstPages->setIconSize(QSize(kThumbWidth, kThumbWidth * 3 / 2));
  lstPages->setSpacing(6);
  lstPages->setMinimumWidth(kThumbWidth + 40);
  setWidget(lstPages);
  fTimer = new QTimer(this);
  // A zero interval fires on every turn of the event loop, once pending events are handled.
  fTimer->setInterval(0);
  connect(fTimer, &QTimer::timeout, this, [this] { DrawSome(); });
  connect(lstPages, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    // Rows count from 0 and pages from 1: row 0 goes to page 1.
    if (fView) fView->GoToPage(lstPages->row(item) + 1);
  });
}

void TfrmThumbnails::SetView(TfrmDocumentView* view) {
  // Rebuilds even for the same view when its page count no longer matches the list, so pages that
  // come later still get pictures.
  if (view == fView && (!view || lstPages->count() == view->PageCount())) return;
  fView = view;
  lstPages->clear();
  fNext = 0;
  fTimer->stop();
  if (!view || !view->Document()) return;
  QPixmap blank(kThumbWidth, kThumbWidth * 3 / 2);
  blank.fill(Qt::white);
  for (int page = 1; page <= view->PageCount(); ++page)
    lstPages->addItem(new QListWidgetItem(QIcon(blank), QString::number(page)));
  fTimer->start();
  FollowCurrentPage();
}

void TfrmThumbnails::FollowCurrentPage() {
  // A current page of 0, or one past the list's end, selects nothing.
  if (!fView || fView->CurrentPage() < 1 || fView->CurrentPage() > lstPages->count()) return;
  QListWidgetItem* item = lstPages->item(fView->CurrentPage() - 1);
  if (lstPages->currentItem() != item) {
    lstPages->setCurrentItem(item);
    lstPages->scrollToItem(item);
  }
}

int TfrmThumbnails::PagesToDraw() const { return fView ? lstPages->count() - fNext : 0; }

void TfrmThumbnails::DrawSome() {
  // The timer keeps running here, so drawing carries on by itself once unpaused or shown again.
  if (fPaused || !isVisible()) return;
  if (!fView || !fView->Document() || fNext >= lstPages->count()) {
    fTimer->stop();
    return;
  }
  quill::TpqDocument& doc = *fView->Document();
  // fNext moves on even when a page throws, so a failing page is never tried again.
  for (int n = 0; n < kPagesPerTurn && fNext < lstPages->count(); ++n, ++fNext) {
    const quill::TpqDocPageSize size = doc.PageSize(fNext + 1);
    // Scales the page's width to 110 pixels: a page 550 wide gets a factor of 0.2; a width under 1
    // is treated as 1, which keeps the division defined.
    const double factor = kThumbWidth / std::max(1.0, size.Width);
    try {
      lstPages->item(fNext)->setIcon(QIcon(QPixmap::fromImage(RenderDocumentPage(doc, fNext + 1, factor))));
    } catch (const std::exception&) {
      // A page that cannot be drawn keeps its blank picture; the page itself says why.
    }
  }
}
