/*
 * Filters keys so that page-number edits take digits, and builds the Go To Page dialog around one
 * such edit. The filter decides on each key press: Enter runs its callback or, without one, passes
 * on; Backspace, keys without printable text and single digits pass; any other text is swallowed.
 * The dialog gives its edit no callback, so Enter reaches the default OK button and accepts the
 * dialog.
 */
#include "viewer/pqGoToPage.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TDigitKeyFilter::TDigitKeyFilter(QObject* parent, std::function<void()> onEnter)
    : QObject(parent), fOnEnter(std::move(onEnter)) {}

bool TDigitKeyFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
    if (!fOnEnter) return false;  // the dialog's default button takes it
    fOnEnter();
    return true;
  }
  if (key->key() == Qt::Key_Backspace) return false;
  const QString text = key->text();
  // Keys without text (arrows, Home, shortcuts such as Ctrl+V) are not characters and pass.
  if (text.isEmpty() || text.at(0).unicode() < 0x20) return false;
  // The key is swallowed unless its text is one digit: '7' passes, while 'a' or a two-character
  // input such as "12" is dropped.
  return !(text.size() == 1 && text.at(0) >= '0' && text.at(0) <= '9');
}

TfrmGoToPage::TfrmGoToPage(QWidget* parent) : QDialog(parent) {
  setObjectName("frmGoToPage");
  setWindowTitle("Go To Page");
  auto* label = lblPageNumber = new QLabel("Go To Page Number:", this);
  label->setObjectName("lblPageNumber");
  edPageNumber = new QLineEdit(this);
  edPageNumber->setObjectName("edPageNumber");
  // The filter is the edit's child, so it is deleted along with the edit.
  edPageNumber->installEventFilter(new TDigitKeyFilter(edPageNumber));
  label->setBuddy(edPageNumber);

  btnOk = new QPushButton("OK", this);
  btnOk->setObjectName("btnOk");
  btnOk->setDefault(true);
  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
  btnCancel = new QPushButton("Cancel", this);
  btnCancel->setObjectName("btnCancel");
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* row = new QHBoxLayout;
  row->addWidget(label);
  row->addWidget(edPageNumber);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addLayout(buttons);
}

// With a count of 12 the label reads "Go To Page Number (1-12):".
void TfrmGoToPage::SetPageCount(int count) { lblPageNumber->setText(QString("Go To Page Number (1-%1):").arg(count)); }

QString TfrmGoToPage::PageText() const { return edPageNumber->text(); }

void TfrmGoToPage::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The focus is set on every showing, after the base class has shown the dialog.
  edPageNumber->setFocus();
}
