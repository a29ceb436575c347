#include "viewer/pqPageStrip.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>

#include "documents/pqDocument.h"
#include "platform/SysUtils.h"
#include "viewer/pqDocView.h"

namespace {
// The wheel moves three of these a notch, the arrow keys one.
constexpr int kLineStep = 40;
// Keeps a strip of many pages at a high zoom inside the scroll bars' range.
constexpr long long kMaxStrip = INT_MAX / 2;
}  // namespace

TPageStrip::TPageStrip(QWidget* parent) : QAbstractScrollArea(parent) {
  setBackgroundRole(QPalette::Dark);
  viewport()->setBackgroundRole(QPalette::Dark);
  viewport()->setAutoFillBackground(true);
  setFocusPolicy(Qt::StrongFocus);
  verticalScrollBar()->setSingleStep(kLineStep);
  horizontalScrollBar()->setSingleStep(kLineStep);
  fPrefetch = new QTimer(this);
  fPrefetch->setSingleShot(true);
  fPrefetch->setInterval(0);
  connect(fPrefetch, &QTimer::timeout, this, [this] { Prefetch(); });
}

TPageStrip::~TPageStrip() = default;

void TPageStrip::SetDocument(quill::TpqDocument* doc, double factor) {
  fDoc = doc;
  fFactor = factor;
  fCache.clear();
  fSizes.clear();
  fTops.clear();
  fWidest = 0;
  long long y = 0;
  const int count = doc ? doc->PageCount() : 0;
  fSizes.reserve(size_t(std::max(0, count)));
  fTops.reserve(size_t(std::max(0, count)));
  for (int page = 1; page <= count; ++page) {
    // The same rounding as the picture RenderDocumentPage draws, so the sheet fits it.
    const quill::TpqDocPageSize size = doc->PageSize(page);
    const QSize shown(std::max(1, int(std::lround(size.Width * factor))),
                      std::max(1, int(std::lround(size.Height * factor))));
    fSizes.push_back(shown);
    fTops.push_back(int(std::min(y, kMaxStrip)));
    fWidest = std::max(fWidest, shown.width());
    y += shown.height() + (page < count ? kGap : 0);
  }
  fHeight = int(std::min(y, kMaxStrip));
  UpdateScrollBars();
  viewport()->update();
}

int TPageStrip::PageTop(int page) const {
  if (page < 1 || page > PageCount()) return 0;
  return fTops[size_t(page - 1)];
}

QRect TPageStrip::PageRect(int page) const {
  if (page < 1 || page > PageCount()) return {};
  const QSize size = fSizes[size_t(page - 1)];
  // Centred on the view when the strip is narrower, else on the strip.
  const int room = std::max(viewport()->width(), StripWidth());
  const int left = (room - size.width()) / 2 - horizontalScrollBar()->value();
  return QRect(QPoint(left, PageTop(page) - ScrollY()), size);
}

int TPageStrip::PageAtY(int y) const {
  if (fTops.empty()) return 0;
  const auto after = std::upper_bound(fTops.begin(), fTops.end(), y);
  return std::max(1, int(after - fTops.begin()));
}

int TPageStrip::PageAt(const QPoint& at) const {
  const int page = PageAtY(ScrollY() + at.y());
  return page > 0 && PageRect(page).contains(at) ? page : 0;
}

std::pair<int, int> TPageStrip::VisiblePages() const {
  if (fTops.empty()) return {0, 0};
  const int first = PageAtY(ScrollY());
  // A page whose top is below the view's top but whose bottom is above it (the gap) is
  // skipped by PageAtY; the first page meeting the view is then the next one.
  const int skip = PageTop(first) + fSizes[size_t(first - 1)].height() <= ScrollY() ? 1 : 0;
  return {std::min(PageCount(), first + skip), PageAtY(ScrollY() + ViewHeight() - 1)};
}

int TPageStrip::ScrollY() const { return verticalScrollBar()->value(); }
void TPageStrip::SetScrollY(int y) { verticalScrollBar()->setValue(std::clamp(y, 0, MaxScrollY())); }
int TPageStrip::MaxScrollY() const { return verticalScrollBar()->maximum(); }
int TPageStrip::ViewHeight() const { return viewport()->height(); }

const TPageStrip::Cached* TPageStrip::Find(int page) const {
  const auto hit = std::find_if(fCache.begin(), fCache.end(), [page](const Cached& c) { return c.Page == page; });
  return hit == fCache.end() ? nullptr : &*hit;
}

void TPageStrip::SetPaused(bool paused) {
  fPaused = paused;
  if (!paused) viewport()->update();
}

const TPageStrip::Cached& TPageStrip::Entry(int page) {
  const auto hit = std::find_if(fCache.begin(), fCache.end(), [page](const Cached& c) { return c.Page == page; });
  if (hit != fCache.end()) {
    fCache.splice(fCache.begin(), fCache, hit);
    return fCache.front();
  }
  Cached entry{page, {}, {}};
  ++fRenderCount;
  try {
    entry.Image = RenderDocumentPage(*fDoc, page, fFactor);
  } catch (const std::exception& e) {
    // Kept, so that a page that cannot be drawn is not drawn again at every paint.
    entry.Image = QImage(fSizes[size_t(page - 1)], QImage::Format_RGB32);
    entry.Image.fill(Qt::white);
    entry.Error = e.what();
  }
  fCache.push_front(std::move(entry));
  const auto [first, last] = VisiblePages();
  const size_t room = size_t(std::max(kCachedPages, last - first + 3));
  while (fCache.size() > room) fCache.pop_back();
  return fCache.front();
}

QImage TPageStrip::Picture(int page) {
  if (!fDoc || page < 1 || page > PageCount()) return {};
  const Cached& entry = Entry(page);
  if (!entry.Error.empty()) throw vcl::Exception(entry.Error);
  return entry.Image;
}

void TPageStrip::paintEvent(QPaintEvent* event) {
  QPainter p(viewport());
  const auto [first, last] = VisiblePages();
  for (int page = first; page >= 1 && page <= last; ++page) {
    const QRect sheet = PageRect(page);
    if (!sheet.intersects(event->rect())) continue;
    p.setPen(QColor(40, 40, 40));
    p.setBrush(Qt::NoBrush);
    p.drawRect(sheet.adjusted(-1, -1, 0, 0));
    const Cached* entry = fPaused ? Find(page) : &Entry(page);
    if (!entry) {
      p.fillRect(sheet, Qt::white);
      continue;
    }
    p.drawImage(sheet.topLeft(), entry->Image);
    if (!entry->Error.empty())
      p.drawText(sheet.adjusted(12, 12, -12, -12), Qt::TextWordWrap, QString::fromStdString(entry->Error));
    if (!fOverPainter || fPaused) continue;
    try {
      fOverPainter(p, page, sheet);
    } catch (const std::exception&) {
      // Marks of a page whose text cannot be read are left out; its picture says why.
    }
  }
  if (first >= 1 && !fPaused) fPrefetch->start();
}

void TPageStrip::Prefetch() {
  const auto [first, last] = VisiblePages();
  if (first < 1 || fPaused) return;
  // The visible pages go first, so they are the last to leave the cache.
  for (int page : {first - 1, last + 1})
    if (page >= 1 && page <= PageCount()) Entry(page);
  for (int page = last; page >= first; --page) Entry(page);
}

void TPageStrip::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
}

void TPageStrip::scrollContentsBy(int, int) { viewport()->update(); }

void TPageStrip::UpdateScrollBars() {
  const QSize view = viewport()->size();
  verticalScrollBar()->setRange(0, std::max(0, fHeight - view.height()));
  verticalScrollBar()->setPageStep(std::max(1, view.height()));
  horizontalScrollBar()->setRange(0, std::max(0, StripWidth() - view.width()));
  horizontalScrollBar()->setPageStep(std::max(1, view.width()));
}
