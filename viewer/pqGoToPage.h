// The go-to-page dialog and the key filter that its edit shares with the tool bar's.
#pragma once

#include <QDialog>
#include <QObject>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

// Lets only digits and backspace through to a line edit; Enter passes too when onEnter is
// set (and runs it). Other keys that produce text are swallowed; pasting is not filtered.
class TDigitKeyFilter : public QObject {
public:
  explicit TDigitKeyFilter(QObject* parent, std::function<void()> onEnter = nullptr);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  std::function<void()> fOnEnter;
};

class TfrmGoToPage : public QDialog {
  Q_OBJECT

public:
  explicit TfrmGoToPage(QWidget* parent = nullptr);
  // The text the user left in the edit; it stays there for the next showing.
  QString PageText() const;
  // The range offered: the label reads "Page (1-12):".
  void SetPageCount(int count);

  QLabel* lblPageNumber = nullptr;
  QLineEdit* edPageNumber = nullptr;
  QPushButton* btnOk = nullptr;
  QPushButton* btnCancel = nullptr;

protected:
  void showEvent(QShowEvent* event) override;
};
