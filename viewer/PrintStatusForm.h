// TPrnStatusForm: the small modal window shown while a document is paginated. It shows
// "Formating" and then "Page Number N", and its Cancel button stops the pagination between
// pages (the pages made so far remain).
#pragma once

#include <QDialog>

#include <functional>

#include "documents/pqDocument.h"

class QLabel;
class QPushButton;

class TPrnStatusForm : public QDialog {
  Q_OBJECT

public:
  explicit TPrnStatusForm(QWidget* parent = nullptr);

  // Runs work with a progress event wired to this window, shown while it runs. Returns
  // Abort: true when the user cancelled. An error of the work propagates after the window
  // is hidden.
  bool DoPreview(const std::function<void(const quill::TpqProgressEvent&)>& work);
  // The progress event: false (stop) once cancelled.
  bool PageProgress(int page);

  QLabel* StatusLabel = nullptr;
  QPushButton* CancelButton = nullptr;
  bool Canceled = false;
};
