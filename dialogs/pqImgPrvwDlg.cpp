/*
 * Shows a picture at its own size in a sunken, framed label with a single Close button, in a
 * dialog that cannot be resized.
 */
#include "dialogs/pqImgPrvwDlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace quill {

TpqImgPrvwDlg::TpqImgPrvwDlg(const QPixmap& picture, QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("Preview"));
  setObjectName("TpqImgPrvwDlg");
  auto* v = new QVBoxLayout(this);
  auto* panel = new QLabel(this);
  panel->setObjectName("imgPreview");
  panel->setFrameShape(QFrame::Panel);
  panel->setFrameShadow(QFrame::Sunken);
  panel->setPixmap(picture);
  // The frame is counted on both sides, so a 200×100 picture with a 1-pixel frame gets a 202×102
  // label and is never scaled or cropped.
  panel->setFixedSize(picture.size() + QSize(2 * panel->frameWidth(), 2 * panel->frameWidth()));
  v->addWidget(panel);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  v->addWidget(buttons);
  v->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace quill
