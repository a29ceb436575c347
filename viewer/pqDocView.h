// TfrmDocumentView: the viewer window over a GUI-free document (documents/pqDocument.h).
//
// It shows all the pages one under the other in a scrolled strip (viewer/pqPageStrip.h),
// zooms, pages, prints through the shared print loop and exports through the document's
// ExportTo. The window keeps no document logic of its own: the report, rich-text, HTML and
// image windows are this class with their captions and the few rules in which they differ.
//
// The current page is the one under the view's middle line, and the first (last) page when
// the strip is scrolled to its top (bottom); going to a page puts its top at the view's top
// and makes it current even where the strip cannot scroll that far.
//
// Over the pages it marks the places a find found (every one on each page, the current one
// apart) and the text selected with the mouse, which stays within one page; the pages' text
// and the boxes of its characters come from documents/pqPageText.h.
#pragma once

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "documents/pqDocument.h"
#include "documents/pqPageText.h"
#include "viewer/pqViewerBase.h"

class QScrollBar;
class QWheelEvent;
class TPageStrip;

class TfrmDocumentView : public TfrmViewerBase {
  Q_OBJECT

public:
  explicit TfrmDocumentView(quill::TpqViewerKind kind, QWidget* parent = nullptr);
  ~TfrmDocumentView() override;

  quill::TpqViewerKind Kind() const { return fKind; }
  // The open document; nil before PreviewIntilize succeeded.
  quill::TpqDocument* Document() const { return fDocument.get(); }
  // Takes a document opened elsewhere (tests, the image list) and shows it from its first page.
  void SetDocument(std::unique_ptr<quill::TpqDocument> doc);

  // Opens the file through its kind's row of the input-kind table (mode: "Html" or "Text"
  // for the HTML viewer). Raises the document's error when the file cannot be read.
  void PreviewIntilize(const std::string& fileName) override;
  void PreviewIntilize(const std::string& fileName, const std::string& mode);

  void ApplyZoom() override;
  void GoToPage(int PageNo) override;
  void FirstPage() override;
  void PriorPage() override;
  void NextPage() override;
  void LastPage() override;
  // PgDn (PgUp): the next (previous) screenful, or the next page's top (this page's top, or
  // the previous page's) when it is within a screenful.
  void NextScreen() override;
  void PriorScreen() override;
  // The shared Save As part: each page output at once, the setup dialog shown.
  void PrepareExport(quill::TpqCustomDocumentEngine& Engine) override;
  // The document's own export, written beside the target and moved into place when complete.
  quill::TpqExportResult WriteExport(const std::string& SourceFile, const std::string& OutputFile,
                                     quill::TpqCustomDocumentEngine& Engine) override;
  void PrintPages(const std::string& Range, int Copies) override;

  // The zoom factor in force (1 = 96 pixels per inch on screen).
  double ZoomFactor() const { return fFactor; }
  // The picture of the current page, as drawn (for tests, screenshots and Copy).
  QImage PageImage() const;
  // The widget the pages are painted on (mouse events go there), and page `page`'s sheet on
  // it; an empty rectangle for no such page.
  QWidget* PageArea() const;
  QRect PageRect(int page) const;
  // The vertical scroll bar of the strip.
  QScrollBar* VerticalBar() const;
  // Pages drawn for the screen since the window opened (thumbnails and printing apart).
  int RenderCount() const;
  // While an export reads the document on another thread, the window draws no page it has
  // not drawn yet (blank sheets stand in for them until it resumes).
  void SetDrawingPaused(bool paused);

  // ---- Find, selection, copy ----
  // The text of the document's pages, each read when first asked for; nil without a document.
  quill::TpqDocumentText* Text();
  // Finds text after the current match (before it when backward) or, when the current page
  // has none, from the start (end) of that page, going on round the document. The match's
  // page becomes current with the match in the view's middle; every match on the pages is
  // marked, the current one apart. False when the text is nowhere in the document (the
  // marks go).
  bool FindText(const QString& text, bool matchCase, bool backward);
  // The match FindText found last, if any; whether reaching it went round the document.
  const std::optional<quill::TpqTextMatch>& CurrentMatch() const { return fMatch; }
  bool FindWrapped() const { return fWrapped; }
  // The matches marked on the current page, and which of them is the current one (-1: none).
  int HighlightCount() const { return int(fPageMatches.size()); }
  int CurrentHighlight() const;
  // Forgets the text to find and removes the marks.
  void ClearFind();
  // The text selected, lines in reading order, a selection over several pages with a line
  // break between them; empty when none is.
  QString SelectedText();
  // Selects the whole text of the current page.
  void SelectAll();
  void ClearSelection();

protected:
  void DrawPrintedPage(QPainter& painter, int page, const QRect& target) override;
  void resizeEvent(QResizeEvent* event) override;
  // Ctrl+wheel over the pages zooms (the plain wheel scrolls the strip); a drag selects.
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Puts a tool bar above the pages.
  void AddToolBar(QWidget* bar);
  // Lays the strip out at the zoom in force and puts page CurrentPage()'s top at the view's
  // top. Raises what the document raises when that page cannot be drawn.
  void ShowPage();
  // The current page changed (scrolling, going to a page); the image window shows the
  // picture's settings. Nothing by default.
  virtual void CurrentPageChanged() {}
  // The document's pages changed in place (the image list edited, a picture's placing): the
  // text read so far, the match and the selection are dropped, and the pages are drawn again
  // with the current page kept in view.
  void DocumentChanged();

private:
  // The marks change: the current page's matches are found again and the pages repainted.
  void UpdateMarks();
  // Paints the find's and the selection's marks of `page` over its sheet.
  void PaintMarks(QPainter& painter, int page, const QRect& sheet);
  // The matches on `page` (none without a text to find), each page's found once per text.
  const std::vector<quill::TpqTextMatch>& MatchesOn(int page);
  // A point of the page area in page `page`'s pixels at zoom 1.
  QPointF ToPage(int page, const QPoint& at) const;
  bool PageMouseEvent(QEvent* event);
  // Ctrl+wheel over the pages; true when it zoomed.
  bool PageWheel(QWheelEvent* wheel);
  // Lays the strip out again at fFactor with the current page kept in view: the top of a
  // page gone to stays where it was in the view; after scrolling, the point of the current
  // page in the view's middle stays there (its top at the view's top when the strip showed
  // another document).
  void Relayout();
  // Draws the current page now (unless paused), so that one that cannot be drawn raises to
  // the caller rather than in a paint.
  void DrawCurrentPage();
  // Scrolls to strip line y with `page` made current (the scroll itself changes nothing).
  void Place(int page, int y);
  // The scroll bar moved: the current page follows the view's middle.
  void FollowScroll();
  void SetCurrent(int page);
  // Forgets the text read, the match and the selection.
  void ForgetText();
  // The characters [from, to) of `page` the selection covers; from == to where it has none.
  std::pair<size_t, size_t> SelectionOn(int page);

  quill::TpqViewerKind fKind;
  std::unique_ptr<quill::TpqDocument> fDocument;
  TPageStrip* fStrip = nullptr;
  bool fPlacing = false;  // the view scrolls itself: the current page is set, not followed
  // The current page was put with its top at the view's top (and not scrolled since).
  bool fTopPlaced = false;
  double fFactor = 1.0;
  std::unique_ptr<quill::TpqDocumentText> fText;
  std::u16string fQuery;
  bool fMatchCase = false;
  bool fWrapped = false;
  std::optional<quill::TpqTextMatch> fMatch;
  std::vector<quill::TpqTextMatch> fPageMatches;
  std::map<int, std::vector<quill::TpqTextMatch>> fMatchesByPage;  // MatchesOn's pages
  // The selection runs between where the mouse went down (character fAnchor of page
  // fAnchorPage) and where it is (fFocus of fFocusPage), either way round; no page is 0.
  int fAnchorPage = 0, fFocusPage = 0;
  size_t fAnchor = 0, fFocus = 0;
  bool fSelecting = false;
};

// Renders page `page` of doc at `factor` onto a white sheet.
QImage RenderDocumentPage(quill::TpqDocument& doc, int page, double factor);

// The viewer window for a row of the input-kind table (1-based kind number of
// quill::GetInputKind), or nullptr when the kind has no window.
TfrmViewerBase* CreateViewerForKind(int kind);
