// TPageStrip: every page of a document one under the other in a scroll area, each on its own
// white sheet, centred, with a gap of the dark background between two pages.
//
// Only the pages that meet the viewport are drawn when it is painted, and the page either
// side of them just after; a small cache keeps the pictures drawn last, at the factor in
// force. The layout needs each page's size (TpqDocument::PageSize), never its picture, so a
// document of any length opens and scrolls at the cost of the pages looked at.
//
// Two kinds of coordinates: strip pixels run down from the top-left corner of the whole
// strip (page tops, the vertical scroll bar's value); viewport pixels are those of
// viewport(), where the mouse is and where the sheets are painted.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>

#include <functional>
#include <list>
#include <string>
#include <vector>

class QTimer;

namespace quill {
class TpqDocument;
}

class TPageStrip : public QAbstractScrollArea {
  Q_OBJECT

public:
  // Paints whatever goes over page `page` (find marks, the selection); `sheet` is the page
  // in viewport pixels. Called while the viewport is painted, after the page's picture.
  using TOverPainter = std::function<void(QPainter& painter, int page, const QRect& sheet)>;

  explicit TPageStrip(QWidget* parent = nullptr);
  ~TPageStrip() override;

  // The document shown (not owned; nullptr: none) and the factor its pages are drawn at
  // (1 = 96 pixels per inch). Lays the strip out again from the pages' sizes and forgets
  // every picture drawn; the scroll position is left to the caller.
  void SetDocument(quill::TpqDocument* doc, double factor);
  quill::TpqDocument* Document() const { return fDoc; }
  double Factor() const { return fFactor; }
  int PageCount() const { return int(fSizes.size()); }
  void SetOverPainter(TOverPainter painter) { fOverPainter = std::move(painter); }

  // Page `page` (1-based) in strip pixels: its top, and its sheet in viewport pixels.
  int PageTop(int page) const;
  QRect PageRect(int page) const;
  // The last page whose top is at or above strip line y (page 1 above the first page).
  int PageAtY(int y) const;
  // The page whose sheet holds viewport point `at`; 0 in the background.
  int PageAt(const QPoint& at) const;
  // The first and the last page that meet the viewport (0, 0 without pages).
  std::pair<int, int> VisiblePages() const;

  // The vertical scroll position (the strip line at the viewport's top), clamped to the range.
  int ScrollY() const;
  void SetScrollY(int y);
  int MaxScrollY() const;
  int ViewHeight() const;

  // The picture of page `page` at the factor in force, from the cache or drawn now. Raises
  // what the document raises when the page cannot be drawn.
  QImage Picture(int page);
  // Pages drawn since the strip was made (every factor, every document).
  int RenderCount() const { return fRenderCount; }
  // While paused (another thread reads the document) the strip paints only the pictures it
  // has, a blank sheet for the others, and no marks.
  void SetPaused(bool paused);
  bool Paused() const { return fPaused; }

  // Gap between two pages, and around the pages when the strip is wider than the view.
  static constexpr int kGap = 10;
  // The fewest pictures the cache keeps; more when more pages are in view at once.
  static constexpr int kCachedPages = 8;

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

private:
  struct Cached {
    int Page;
    QImage Image;
    std::string Error;  // why the page could not be drawn; the picture is then blank
  };
  // The cache entry of a page, drawn when missing (an error is kept with a blank picture).
  const Cached& Entry(int page);
  // The cache entry of a page, nullptr when it has not been drawn.
  const Cached* Find(int page) const;
  void UpdateScrollBars();
  // The strip's width: the widest page with a gap either side.
  int StripWidth() const { return fWidest + 2 * kGap; }
  // Draws the pages just above and below the view, so that scrolling finds them ready.
  void Prefetch();

  quill::TpqDocument* fDoc = nullptr;
  double fFactor = 1.0;
  std::vector<QSize> fSizes;  // each page's size in pixels at fFactor
  std::vector<int> fTops;     // each page's top in strip pixels
  int fHeight = 0;            // the strip's height
  int fWidest = 0;
  std::list<Cached> fCache;  // the most recently used first
  int fRenderCount = 0;
  bool fPaused = false;
  TOverPainter fOverPainter;
  QTimer* fPrefetch = nullptr;
};
