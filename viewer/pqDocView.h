// TfrmDocumentView: the viewer window over a GUI-free document (documents/pqDocument.h).
//
// It shows one page at a time on a white sheet in a scroll box, zooms, pages, prints through
// the shared print loop and exports through the document's ExportTo. The window keeps no
// document logic of its own: the report, rich-text, HTML and image windows are this class
// with their captions and the few rules in which they differ.
//
// Over the page it marks the places a find found (every one on the page shown, the current
// one apart) and the text selected with the mouse; the page's text and the boxes of its
// characters come from documents/pqPageText.h.
#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "documents/pqDocument.h"
#include "documents/pqPageText.h"
#include "viewer/pqViewerBase.h"

class QScrollArea;
class QWheelEvent;
class TPageLabel;

class TfrmDocumentView : public TfrmViewerBase {
  Q_OBJECT

public:
  explicit TfrmDocumentView(quill::TpqViewerKind kind, QWidget* parent = nullptr);
  ~TfrmDocumentView() override;

  quill::TpqViewerKind Kind() const { return fKind; }
  // The open document; nil before PreviewIntilize succeeded.
  quill::TpqDocument* Document() const { return fDocument.get(); }
  // Takes a document opened elsewhere (tests, the image list) and shows its first page.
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
  // The shared Save As part: each page output at once, the setup dialog shown.
  void PrepareExport(quill::TpqCustomDocumentEngine& Engine) override;
  // The document's own export, written beside the target and moved into place when complete.
  quill::TpqExportResult WriteExport(const std::string& SourceFile, const std::string& OutputFile,
                                     quill::TpqCustomDocumentEngine& Engine) override;
  void PrintPages(const std::string& Range, int Copies) override;

  // The zoom factor in force (1 = 96 pixels per inch on screen).
  double ZoomFactor() const { return fFactor; }
  // The picture of the page shown, as drawn (for tests and screenshots).
  QImage PageImage() const;

  // ---- Find, selection, copy ----
  // The text of the document's pages, each read when first asked for; nil without a document.
  quill::TpqDocumentText* Text();
  // Finds text after the current match (before it when backward) or, when the page shown has
  // none, from the start (end) of that page, going on round the document. The page of the
  // match is shown with the match in view; every match on it is marked, the current one
  // apart. False when the text is nowhere in the document (the marks go).
  bool FindText(const QString& text, bool matchCase, bool backward);
  // The match FindText found last, if any; whether reaching it went round the document.
  const std::optional<quill::TpqTextMatch>& CurrentMatch() const { return fMatch; }
  bool FindWrapped() const { return fWrapped; }
  // The matches marked on the page shown, and which of them is the current one (-1: none).
  int HighlightCount() const { return int(fPageMatches.size()); }
  int CurrentHighlight() const;
  // Forgets the text to find and removes the marks.
  void ClearFind();
  // The text selected on the page shown, lines in reading order; empty when none is.
  QString SelectedText();
  // Selects the whole text of the page shown.
  void SelectAll();
  void ClearSelection();

protected:
  void DrawPrintedPage(QPainter& painter, int page, const QRect& target) override;
  void resizeEvent(QResizeEvent* event) override;
  // The wheel over the page: Ctrl+wheel zooms; past the bottom (top) of a page it goes on to
  // the next page's top (the previous page's bottom).
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Puts a tool bar above the page.
  void AddToolBar(QWidget* bar);
  // Shows page CurrentPage() at the zoom in force.
  virtual void ShowPage();
  // The document's pages changed in place (the image list edited, a picture's placing): the
  // text read so far, the match and the selection are dropped.
  void DocumentChanged();

private:
  // The find's and the selection's marks over the page shown, at the zoom in force.
  void UpdateMarks();
  // A point of the page widget in page pixels.
  QPointF ToPage(const QPoint& at) const;
  bool PageMouseEvent(QEvent* event);
  // The wheel over the page or around it; true when it zoomed or went to another page.
  bool PageWheel(QWheelEvent* wheel);

  quill::TpqViewerKind fKind;
  std::unique_ptr<quill::TpqDocument> fDocument;
  QScrollArea* fScroll = nullptr;
  TPageLabel* fPage = nullptr;
  double fFactor = 1.0;
  std::unique_ptr<quill::TpqDocumentText> fText;
  std::u16string fQuery;
  bool fMatchCase = false;
  bool fWrapped = false;
  std::optional<quill::TpqTextMatch> fMatch;
  std::vector<quill::TpqTextMatch> fPageMatches;
  // The selection: characters [fSelFrom, fSelTo) of page fSelPage's text; fAnchor is where
  // the mouse went down.
  int fSelPage = 0;
  size_t fSelFrom = 0, fSelTo = 0, fAnchor = 0;
  bool fSelecting = false;
};

// Renders page `page` of doc at `factor` onto a white sheet.
QImage RenderDocumentPage(quill::TpqDocument& doc, int page, double factor);

// The viewer window for a row of the input-kind table (1-based kind number of
// quill::GetInputKind), or nullptr when the kind has no window.
TfrmViewerBase* CreateViewerForKind(int kind);
