// The print dialog: printer, page range (all, current page, or a list of pages and ranges),
// even/odd filter and copies. One instance lives for the whole run and keeps its controls'
// state between showings; only the range text and the printer combo's selection are reset
// when it is shown.
#pragma once

#include <QDialog>

#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TfrmViewerBase;

class TfrmPrintDialog : public QDialog {
  Q_OBJECT

public:
  explicit TfrmPrintDialog(QWidget* parent = nullptr);

  void SetViewer(TfrmViewerBase* viewer);
  const std::string& RangeText() const { return fRangeText; }
  // Where "Print To File" asks for the PDF file's name (a file dialog unless replaced).
  void SetPrintFileChooser(std::function<QString()> chooser) { fPrintFileChooser = std::move(chooser); }
  // The Ok button's work: prints the chosen range, to the file when "Print To File" is ticked.
  void OkClicked();

  QComboBox* cbPrinterName = nullptr;
  QPushButton* btnProperties = nullptr;
  QCheckBox* cbPrintToFile = nullptr;
  QLabel* lblStatusValue = nullptr;
  QLabel* lblTypeValue = nullptr;
  QLabel* lblWhereValue = nullptr;
  QLabel* lblCommentValue = nullptr;
  QRadioButton* rbAllPages = nullptr;
  QRadioButton* rbCurrentPage = nullptr;
  QRadioButton* rbPages = nullptr;
  QLineEdit* edPagerange = nullptr;
  QSpinBox* SpinEdit1 = nullptr;
  QComboBox* cbPrinterRange = nullptr;
  QPushButton* Button2 = nullptr;  // Ok
  QPushButton* Button3 = nullptr;  // Cancel

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void FillPrinters();
  void PrinterChanged(int index);
  void ShowProperties();
  void AllPagesClicked();
  void CurrentPageClicked();
  void PagesClicked();
  std::string AllPagesRange() const;

  std::string fRangeText;
  TfrmViewerBase* fViewer = nullptr;  // not owned
  std::function<QString()> fPrintFileChooser;
};
