/*
 * Runs a piece of work with a progress callback and shows a modal status window only once the work
 * has lasted kShowAfterMs. DoPreview starts the clock and passes the work a callback that forwards
 * each page to PageProgress, which may show the window, update its label and pump events so Cancel
 * can set Canceled. When the work ends or throws, the clock is invalidated, and a shown window is
 * hidden and focus restored.
 */
#include "viewer/PrintStatusForm.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

TPrnStatusForm::TPrnStatusForm(QWidget* parent) : QDialog(parent) {
  setObjectName("PrnStatusForm");
  setWindowTitle("Opening");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  StatusLabel = new QLabel("Formatting", this);
  StatusLabel->setObjectName("StatusLabel");
  StatusLabel->setAlignment(Qt::AlignCenter);
  StatusLabel->setMinimumWidth(220);
  CancelButton = new QPushButton("Cancel", this);
  CancelButton->setObjectName("CancelButton");
  layout->addWidget(StatusLabel);
  layout->addWidget(CancelButton, 0, Qt::AlignCenter);
  connect(CancelButton, &QPushButton::clicked, this, [this] { Canceled = true; });
}

bool TPrnStatusForm::PageProgress(int page) {
  if (Canceled) return false;
  // The window can appear only during a progress call after the delay; outside DoPreview the clock
  // is invalid, so it never shows.
  if (!isVisible() && fClock.isValid() && fClock.elapsed() >= kShowAfterMs) show();
  if (!isVisible()) return true;
  StatusLabel->setText(page == 0 ? QString("Formatting") : QString("Page %1").arg(page));
  // Lets the Cancel button be pressed between pages.
  QApplication::processEvents(QEventLoop::AllEvents, 20);
  return !Canceled;
}

bool TPrnStatusForm::DoPreview(const std::function<void(const quill::TpqProgressEvent&)>& work) {
  Canceled = false;
  // Guarded pointers: a widget destroyed during the work is simply skipped.
  const QPointer<QWidget> focus = QApplication::focusWidget();
  const QPointer<QWidget> active = QApplication::activeWindow();
  fClock.start();
  auto finish = [&] {
    fClock.invalidate();
    if (!isVisible()) return;
    hide();
    if (active) active->activateWindow();
    if (focus) focus->setFocus(Qt::OtherFocusReason);
  };
  try {
    work([this](int page) { return PageProgress(page); });
  } catch (...) {
    finish();
    throw;
  }
  finish();
  return Canceled;
}
