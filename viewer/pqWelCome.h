// The welcome window, and the one value the program keeps in the user's settings: whether
// the welcome window shows at start-up ("ShowWelcome", 1 or 0).
#pragma once

#include <QDialog>

#include <optional>

class QCheckBox;
class QPushButton;

// The stored "ShowWelcome" value; empty when it has never been written (first run) or
// holds something that is not a number.
std::optional<int> ReadShowWelcome();
void WriteShowWelcome(int value);

class TfrmWelcome : public QDialog {
  Q_OBJECT

public:
  // Shows itself; frees itself when closed. The box follows the stored value.
  explicit TfrmWelcome(QWidget* owner);

  QCheckBox* CheckBox1 = nullptr;
  QPushButton* btnOk = nullptr;

protected:
  void closeEvent(QCloseEvent* event) override;
  // Escape and OK end the dialog without a close event; the choice is stored all the same.
  void done(int result) override;

private:
  void StoreChoice();
};
