/*
 * Edits an ordered list of image files. fLines is the model, and Refill rebuilds the list widget
 * from it after each change and resets the buttons. Add appends the files a chooser returns,
 * Remove drops every selected row, and Up and Down swap the current line with its neighbour. The
 * default chooser is a multi-file open dialog.
 */
#include "viewer/pqGraphicMergeDialog.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

TfrmGraphicMerge::TfrmGraphicMerge(QWidget* parent) : QDialog(parent) {
  setObjectName("frmGraphicMerge");
  setWindowTitle("Add & Remove Images");
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel("Selected Images"), 0, 0);
  lbGraphicFilelist = new QListWidget;
  lbGraphicFilelist->setObjectName("lbGraphicFilelist");
  // Several rows can be selected, so Remove can drop more than one line at a time.
  lbGraphicFilelist->setSelectionMode(QAbstractItemView::ExtendedSelection);
  grid->addWidget(lbGraphicFilelist, 1, 0, 5, 1);
  sbAddGraphic = new QPushButton("&Add to List");
  sbAddGraphic->setToolTip("Open Picture");
  sbRemoveGraphic = new QPushButton("&Remove from List");
  sbUpArrow = new QPushButton("Move &Up");
  sbDownArrow = new QPushButton("Move &Down");
  int row = 1;
  // The four buttons fill rows 1 to 4 of the second column, beside the list.
  for (QPushButton* b : {sbAddGraphic, sbRemoveGraphic, sbUpArrow, sbDownArrow}) grid->addWidget(b, row++, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  grid->addWidget(buttons, 6, 0, 1, 2);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(sbAddGraphic, &QPushButton::clicked, this, &TfrmGraphicMerge::sbAddGraphicClick);
  connect(sbRemoveGraphic, &QPushButton::clicked, this, &TfrmGraphicMerge::sbRemoveGraphicClick);
  connect(sbUpArrow, &QPushButton::clicked, this, &TfrmGraphicMerge::sbUpArrowClick);
  connect(sbDownArrow, &QPushButton::clicked, this, &TfrmGraphicMerge::sbDownArrowClick);
  // QFile::encodeName turns the chosen names into byte strings; a cancelled dialog returns no
  // names, so nothing is added.
  fChooser = [this] {
    std::vector<std::string> files;
    for (const QString& f :
         QFileDialog::getOpenFileNames(this, "Open Picture", QString(),
                                       "Pictures (*.png *.bmp *.jpeg *.jpg *.wmf *.emf *.tiff *.gif);;All Files (*)"))
      files.push_back(QFile::encodeName(f).toStdString());
    return files;
  };
  UpdateButtons();
}

void TfrmGraphicMerge::SetLines(std::vector<Line> lines) {
  fLines = std::move(lines);
  Refill(fLines.empty() ? -1 : 0);
}

void TfrmGraphicMerge::Refill(int current) {
  lbGraphicFilelist->clear();
  for (const Line& l : fLines) lbGraphicFilelist->addItem(QString::fromStdString(l.FileName));
  // An out-of-range row, such as -1, leaves nothing selected.
  if (current >= 0 && current < lbGraphicFilelist->count()) {
    lbGraphicFilelist->setCurrentRow(current);
    lbGraphicFilelist->item(current)->setSelected(true);
  }
  UpdateButtons();
}

void TfrmGraphicMerge::UpdateButtons() {
  sbUpArrow->setEnabled(fLines.size() > 1);
  sbDownArrow->setEnabled(fLines.size() > 1);
  sbRemoveGraphic->setEnabled(!fLines.empty());
}

void TfrmGraphicMerge::sbAddGraphicClick() {
  const std::vector<std::string> chosen = fChooser ? fChooser() : std::vector<std::string>{};
  if (chosen.empty()) return;
  // New lines carry only a file name, with their second field empty. They go at the end of the
  // list, while the first row becomes current.
  for (const std::string& f : chosen) fLines.push_back(Line{f, std::nullopt});
  Refill(0);
}

void TfrmGraphicMerge::sbRemoveGraphicClick() {
  std::set<int> rows;
  for (QListWidgetItem* item : lbGraphicFilelist->selectedItems()) rows.insert(lbGraphicFilelist->row(item));
  // The set holds each row once, in sorted order, and erasing from the highest row down keeps the
  // lower indices valid: for rows {1, 3}, row 3 is erased first, then row 1.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) fLines.erase(fLines.begin() + *it);
  Refill(fLines.empty() ? -1 : 0);
}

void TfrmGraphicMerge::sbUpArrowClick() {
  const int cur = lbGraphicFilelist->currentRow();
  // Nothing moves from the top row or when there is no current row (-1); otherwise the moved line
  // stays current.
  if (fLines.size() < 2 || cur <= 0) return;
  std::swap(fLines[cur], fLines[cur - 1]);
  Refill(cur - 1);
}

void TfrmGraphicMerge::sbDownArrowClick() {
  const int cur = lbGraphicFilelist->currentRow();
  // With three lines and row 2 current, 2 + 1 >= 3, so the last line stays where it is.
  if (fLines.size() < 2 || cur < 0 || cur + 1 >= static_cast<int>(fLines.size())) return;
  std::swap(fLines[cur], fLines[cur + 1]);
  Refill(cur + 1);
}
