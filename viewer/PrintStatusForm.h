// TPrnStatusForm: the small modal window shown while a long document is paginated. It shows
// "Formatting" and then "Page N", and its Cancel button stops the pagination between pages
// (the pages made so far remain).
//
// A short pagination never shows it: a window that appears and vanishes within a blink only
// flickers and takes the keyboard focus away. When it was shown, the focus goes back where it
// was.
#pragma once

#include <QDialog>
#include <QElapsedTimer>

#include <functional>

#include "documents/pqDocument.h"

class QLabel;
class QPushButton;

class TPrnStatusForm : public QDialog {
  Q_OBJECT

public:
  explicit TPrnStatusForm(QWidget* parent = nullptr);

  // How long the work runs before the window appears.
  static constexpr int kShowAfterMs = 500;

  // Runs work with a progress event wired to this window, shown once the work has lasted
  // kShowAfterMs. Returns Abort: true when the user cancelled. An error of the work
  // propagates after the window is hidden.
  bool DoPreview(const std::function<void(const quill::TpqProgressEvent&)>& work);
  // The progress event: false (stop) once cancelled.
  bool PageProgress(int page);

  QLabel* StatusLabel = nullptr;
  QPushButton* CancelButton = nullptr;
  bool Canceled = false;

private:
  QElapsedTimer fClock;
};
