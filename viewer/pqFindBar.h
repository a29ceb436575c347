// TFindBar, the find bar under the documents (Ctrl+F): the text to find, Match case, the
// previous and next buttons and a close button. It finds nothing itself: the main window
// runs the find on the document in front when the bar asks for one.
#pragma once

#include <QToolBar>

class QCheckBox;
class QLineEdit;
class QToolButton;

class TFindBar : public QToolBar {
  Q_OBJECT

public:
  explicit TFindBar(QWidget* parent = nullptr);

  // Shows the bar with the focus in the text box, its text selected.
  void Open();
  // Hides the bar, as Escape and the close button do.
  void Close();

  QLineEdit* edFind = nullptr;
  QCheckBox* chbMatchCase = nullptr;
  QToolButton *sbFindPrevious = nullptr, *sbFindNext = nullptr, *sbFindClose = nullptr;

signals:
  // Enter or Next (Shift+Enter or Previous: backward).
  void FindRequested(bool backward);
  // Escape or the close button: Closing while the bar still shows (the focus is still in
  // it), Closed once it is hidden.
  void Closing();
  void Closed();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};
