// A stand-in viewer for the GUI tests: N pages that show and print their page number.
#pragma once

#include <QPainter>

#include <algorithm>
#include <string>

#include "viewer/pqViewerBase.h"

// Page turns only record the current page and repaint. Print calls are counted and recorded, and
// they reach the base printing code only when printForReal is set.
class TTestViewer : public TfrmViewerBase {
public:
  explicit TTestViewer(int pages) : fPages(pages) {}

  // The base initialisation runs first, then page 1 is set before the page count.
  void PreviewIntilize(const std::string& fileName) override {
    TfrmViewerBase::PreviewIntilize(fileName);
    SetCurrentPage(1);
    SetPageCount(fPages);
  }
  void ApplyZoom() override { ++applyZoomCalls; }
  void GoToPage(int PageNo) override { Show(PageNo); }
  void FirstPage() override { Show(1); }
  // Clamped at 1 and at PageCount(), so moving past either end stays on the end page.
  void PriorPage() override { Show(std::max(1, CurrentPage() - 1)); }
  void NextPage() override { Show(std::min(PageCount(), CurrentPage() + 1)); }
  void LastPage() override { Show(PageCount()); }
  void PrintPages(const std::string& Range, int Copies) override {
    ++printCalls;
    lastRange = Range;
    lastCopies = Copies;
    // sheetsPrinted holds PrintPagesOn's result, and only for real runs.
    if (printForReal) sheetsPrinted = PrintPagesOn(Printer(), Range, Copies);
  }

  int applyZoomCalls = 0;
  int printCalls = 0;
  std::string lastRange;
  int lastCopies = 0;
  bool printForReal = false;
  int sheetsPrinted = 0;

protected:
  // The font scales with the target: a target 1100 px high gives 55 px text, and small targets
  // never go below 12 px.
  void DrawPrintedPage(QPainter& painter, int page, const QRect& target) override {
    QFont font("DejaVu Sans");
    font.setPixelSize(std::max(12, target.height() / 20));
    painter.setFont(font);
    painter.drawText(target, Qt::AlignCenter, QString("Page %1").arg(page));
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, QString("Page %1").arg(CurrentPage()));
  }

private:
  void Show(int page) {
    SetCurrentPage(page);
    update();
  }
  int fPages;
};
