// TfrmThumbnails: the side panel of small page pictures of the active document. A click goes
// to that page, and the page shown is the one selected.
//
// The pictures are drawn a few at a time from the event loop, so a long document's panel
// fills in while the window stays usable; drawing pauses while an export reads the document
// on another thread.
#pragma once

#include <QDockWidget>
#include <QPointer>

class QListWidget;
class QTimer;
class TfrmDocumentView;

class TfrmThumbnails : public QDockWidget {
  Q_OBJECT

public:
  explicit TfrmThumbnails(QWidget* parent = nullptr);

  // The document whose pages are listed (nullptr: none). Starts over when it changes.
  void SetView(TfrmDocumentView* view);
  // Selects the current page's picture.
  void FollowCurrentPage();
  void SetPaused(bool paused) { fPaused = paused; }
  // The pages still to draw (for tests).
  int PagesToDraw() const;

  QListWidget* lstPages = nullptr;

  // The width of a picture, in pixels.
  static constexpr int kThumbWidth = 110;

private:
  void DrawSome();

  QPointer<TfrmDocumentView> fView;
  QTimer* fTimer = nullptr;
  int fNext = 0;  // the next page to draw, 0-based
  bool fPaused = false;
};
