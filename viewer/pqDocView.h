// TfrmDocumentView: the viewer window over a GUI-free document (documents/pqDocument.h).
//
// It shows one page at a time on a white sheet in a scroll box, zooms, pages, prints through
// the shared print loop and exports through the document's ExportTo. The window keeps no
// document logic of its own: the report, rich-text, HTML and image windows are this class
// with their captions and the few rules in which they differ.
#pragma once

#include <memory>
#include <string>

#include "documents/pqDocument.h"
#include "viewer/pqViewerBase.h"

class QLabel;
class QScrollArea;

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

private:
  quill::TpqViewerKind fKind;
  std::unique_ptr<quill::TpqDocument> fDocument;
  QScrollArea* fScroll = nullptr;
  QLabel* fPage = nullptr;
  double fFactor = 1.0;
};

// Renders page `page` of doc at `factor` onto a white sheet.
QImage RenderDocumentPage(quill::TpqDocument& doc, int page, double factor);

// The viewer window for a row of the input-kind table (1-based kind number of
// quill::GetInputKind), or nullptr when the kind has no window.
TfrmViewerBase* CreateViewerForKind(int kind);
