#include "viewer/PrintStatusForm.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TPrnStatusForm::TPrnStatusForm(QWidget* parent) : QDialog(parent) {
  setObjectName("PrnStatusForm");
  setWindowTitle("PrnStatusForm");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  StatusLabel = new QLabel("Status", this);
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
  StatusLabel->setText(page == 0 ? QString("Formating") : QString("Page Number %1").arg(page));
  StatusLabel->repaint();
  // Lets the Cancel button be pressed between pages.
  QApplication::processEvents(QEventLoop::AllEvents, 20);
  return !Canceled;
}

bool TPrnStatusForm::DoPreview(const std::function<void(const quill::TpqProgressEvent&)>& work) {
  Canceled = false;
  show();
  QApplication::processEvents();
  try {
    work([this](int page) { return PageProgress(page); });
  } catch (...) {
    hide();
    throw;
  }
  hide();
  return Canceled;
}
