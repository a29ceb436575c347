/*
 * Shows a list of picture files as the pages of a graphic document, with check boxes for the
 * current picture's stretch and centre flags. A click on a check box writes its flag into the
 * document's entry for the current page, and a page change reads both flags back. Both tool
 * buttons run EditImageList. It copies the document's images into the list dialog and rebuilds the
 * list from the accepted lines. It then resets the page count and the current page, and closes the
 * window once no image is left.
 */
#include "viewer/pqGraphics.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMdiSubWindow>
#include <QToolButton>

#include "documents/pqExport.h"
#include "documents/pqGraphicDocument.h"
#include "engine/pqCstDocEng.h"
#include "viewer/pqGraphicMergeDialog.h"

TfrmGraphic::TfrmGraphic(QWidget* parent) : TfrmDocumentView(quill::TpqViewerKind::vkGraphic, parent) {
  auto* bar = new QWidget(this);
  bar->setObjectName("ControlBar1");
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(4, 2, 4, 2);
  sbAddItemtoList = new QToolButton(bar);
  sbAddItemtoList->setObjectName("sbAddItemtoList");
  sbAddItemtoList->setText("Add");
  sbAddItemtoList->setToolTip("Add images to the list");
  sbRemoveItemfromList = new QToolButton(bar);
  sbRemoveItemfromList->setObjectName("sbRemoveItemfromList");
  sbRemoveItemfromList->setText("Remove");
  sbRemoveItemfromList->setToolTip("Remove images from the list");
  chbStretch = new QCheckBox("Stretch", bar);
  chbStretch->setObjectName("chbStretch");
  chbCenter = new QCheckBox("Center", bar);
  chbCenter->setObjectName("chbCenter");
  for (QWidget* w : std::initializer_list<QWidget*>{sbAddItemtoList, sbRemoveItemfromList, chbStretch, chbCenter})
    row->addWidget(w);
  row->addStretch();
  AddToolBar(bar);
  connect(sbAddItemtoList, &QToolButton::clicked, this, [this] { EditImageList(); });
  connect(sbRemoveItemfromList, &QToolButton::clicked, this, [this] { EditImageList(); });
  connect(chbStretch, &QCheckBox::clicked, this, &TfrmGraphic::chbStretchClick);
  connect(chbCenter, &QCheckBox::clicked, this, &TfrmGraphic::chbCenterClick);
}

quill::TpqGraphicDocument* TfrmGraphic::Pictures() const {
  return dynamic_cast<quill::TpqGraphicDocument*>(Document());
}

void TfrmGraphic::PreviewIntilize(const std::string& fileName) {
  SetFileName(fileName);
  // A document that already holds images is kept; only the file name is updated.
  if (Pictures() && !Pictures()->Images().empty()) return;
  SetDocument(std::make_unique<quill::TpqGraphicDocument>(std::vector<std::string>{fileName}));
  ShowPage();
}

void TfrmGraphic::CurrentPageChanged() {
  quill::TpqGraphicDocument* doc = Pictures();
  // Pages are 1-based, so page n reads image n-1; page 0 or a page past the end leaves the
  // controls as they are.
  if (doc && CurrentPage() >= 1 && CurrentPage() <= doc->PageCount()) {
    const quill::TGraphicSettings& s = doc->Images()[CurrentPage() - 1];
    chbStretch->setChecked(s.Stretch);
    chbCenter->setChecked(s.Center);
    setWindowTitle(QFileInfo(QString::fromStdString(s.FileName)).fileName());
  }
}

void TfrmGraphic::chbStretchClick() {
  // A current page of 0 means no page is shown, and nothing is written.
  if (quill::TpqGraphicDocument* doc = Pictures(); doc && CurrentPage() != 0)
    doc->Images()[CurrentPage() - 1].Stretch = chbStretch->isChecked();
  DocumentChanged();
}

void TfrmGraphic::chbCenterClick() {
  if (quill::TpqGraphicDocument* doc = Pictures(); doc && CurrentPage() != 0)
    doc->Images()[CurrentPage() - 1].Center = chbCenter->isChecked();
  DocumentChanged();
}

// A dialog passed in is neither shown nor owned, and `accepted` is taken as given. A dialog made
// here is freed when `own` goes out of scope.
void TfrmGraphic::EditImageList(TfrmGraphicMerge* given, bool accepted) {
  quill::TpqGraphicDocument* doc = Pictures();
  if (!doc) return;
  std::unique_ptr<TfrmGraphicMerge> own;
  TfrmGraphicMerge* dialog = given;
  if (!dialog) {
    own = std::make_unique<TfrmGraphicMerge>(this);
    dialog = own.get();
    std::vector<TfrmGraphicMerge::Line> lines;
    // Each line carries its image's settings, so images kept in the dialog keep their placement.
    for (const quill::TGraphicSettings& s : doc->Images()) lines.push_back({s.FileName, s});
    dialog->SetLines(std::move(lines));
    accepted = dialog->exec() == QDialog::Accepted;
  }
  if (accepted) {
    std::vector<quill::TGraphicSettings> images;
    // The dialog's line order becomes the page order. A line without settings is a new file, and
    // AppendGraphicEntries turns it into entries.
    for (const TfrmGraphicMerge::Line& l : dialog->Lines()) {
      if (l.Settings)
        images.push_back(*l.Settings);
      else
        quill::AppendGraphicEntries(l.FileName, images);  // a new file: centred, not stretched
    }
    doc->Images() = std::move(images);
    DocumentChanged();
    SetPageCount(doc->PageCount());
    // After a rebuild the view returns to page 1, or to 0 when the list is empty.
    SetCurrentPage(doc->PageCount() > 0 ? 1 : 0);
  }
  // This check also runs after Cancel. Inside an MDI sub-window the frame is closed rather than
  // only the view.
  if (doc->Images().empty()) {
    // No image left: the window has nothing to show.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
      sub->close();
    else
      close();
    return;
  }
  ShowPage();
}
