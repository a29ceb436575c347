// TfrmViewerBase, the window every viewer derives from, and the program's printer object.
//
// The main window only ever reads FileName, CurrentPage and PageCount of a viewer and calls
// the virtual operations below; everything a viewer shows, prints or exports goes through
// them. A viewer is an MDI child that frees itself when closed.
#pragma once

#include <QWidget>

#include <memory>
#include <string>

#include "documents/pqExport.h"

class QPageLayout;
class QPainter;
class QPrinter;

namespace quill {
class TpqCustomDocumentEngine;
}

// The printer that print jobs go to; the print dialog makes the chosen printer current.
// It lives for the whole run.
QPrinter& Printer();

class TfrmViewerBase : public QWidget {
  Q_OBJECT

public:
  explicit TfrmViewerBase(QWidget* parent = nullptr);
  ~TfrmViewerBase() override;

  const std::string& FileName() const { return fFileName; }
  const std::string& ExportFileName() const { return fExportFileName; }
  const std::string& Zoom() const { return fZoom; }
  int CurrentPage() const { return fCurrentPage; }
  int PageCount() const { return fPageCount; }
  double MarginLeftPx() const { return fMarginLeftPx; }
  double MarginTopPx() const { return fMarginTopPx; }
  double MarginRightPx() const { return fMarginRightPx; }
  double MarginBottomPx() const { return fMarginBottomPx; }
  double PageHeightPx() const { return fPageHeightPx; }
  double PageWidthPx() const { return fPageWidthPx; }

  void SetFileName(const std::string& value) { fFileName = value; }
  void SetExportFileName(const std::string& value) { fExportFileName = value; }
  void SetCurrentPage(int value) { fCurrentPage = value; }
  void SetPageCount(int value) { fPageCount = value; }
  // Stores the text and applies it, but only when it differs from the zoom in force.
  void SetZoom(const std::string& zoom);

  // Loads a file; every viewer sets FileName first and CurrentPage/PageCount at the end.
  virtual void PreviewIntilize(const std::string& fileName);
  // The user cancelled the loading (the pages made so far remain).
  bool LoadCancelled() const { return fLoadCancelled; }

  // The operations the main window and the dialogs call. The base bodies do nothing.
  virtual void ApplyZoom() {}
  virtual void GoToPage(int PageNo) {}
  virtual void FirstPage() {}
  virtual void PriorPage() {}
  virtual void NextPage() {}
  virtual void LastPage() {}
  // PgDn and PgUp: a screenful on, back; a viewer showing one page at a time pages instead.
  virtual void NextScreen() { NextPage(); }
  virtual void PriorScreen() { PriorPage(); }
  // Declared for the viewers' sake; nothing calls them.
  virtual void ZoomIn() {}
  virtual void ZoomOut() {}
  virtual void ShowCurrentPage() {}
  virtual void UpdatePageCount() {}
  // Writes the open document to OutputFile through Engine, which stays the caller's:
  // PrepareExport, then WriteExport. Returns the files written, at their final place.
  quill::TpqExportResult ExportTo(const std::string& SourceFile, const std::string& OutputFile,
                                  quill::TpqCustomDocumentEngine& Engine);
  // Sets the engine up the way this window exports (setup dialog, page by page output).
  virtual void PrepareExport(quill::TpqCustomDocumentEngine& Engine) {}
  // The writing itself. It touches no widget, so Save As runs it off the GUI thread, with
  // the setup dialog already shown (or turned off) by the caller.
  virtual quill::TpqExportResult WriteExport(const std::string& SourceFile, const std::string& OutputFile,
                                             quill::TpqCustomDocumentEngine& Engine) {
    return {};
  }
  // Prints the pages that the range text selects, Copies times.
  virtual void PrintPages(const std::string& Range, int Copies) {}
  virtual void PrintDirect() {}

  // A document window opens at a size that shows a page, also when windows are cascaded.
  QSize sizeHint() const override { return QSize(820, 620); }
  QSize minimumSizeHint() const override { return QSize(320, 240); }

  // Runs the page-setup dialog; a confirmed dialog replaces the margins and paper size.
  void PageSetup();
  // Takes margins and paper size from a page layout (what the page-setup dialog returns).
  void ApplyPageLayout(const QPageLayout& layout);

protected:
  // The loop shared by viewers that print page by page themselves: collated copies as
  // separate pages of one job on `printer`, each page drawn by DrawPrintedPage. Returns the
  // number of sheets. A range that selects nothing opens no job; a range that cannot be
  // read raises before the job starts.
  int PrintPagesOn(QPrinter& printer, const std::string& Range, int Copies);
  // Draws page `page` into `target` (the printable area, in device pixels).
  virtual void DrawPrintedPage(QPainter& painter, int page, const QRect& target) {}
  void SetLoadCancelled(bool value) { fLoadCancelled = value; }

private:
  std::string fFileName;
  std::string fExportFileName;
  std::string fZoom;
  int fCurrentPage = 0;
  int fPageCount = 0;
  bool fLoadCancelled = false;
  double fMarginLeftPx = 0;
  double fMarginTopPx = 0;
  double fMarginRightPx = 0;
  double fMarginBottomPx = 0;
  double fPageHeightPx = 0;
  double fPageWidthPx = 0;
  // The page-setup dialog works on its own printer so that it never changes the print jobs.
  std::unique_ptr<QPrinter> fPageSetupPrinter;
};
