/*
 * Print dialog for a viewer: printer choice with its details, a page range of all pages, the
 * current page or a typed list, a copy count and an even/odd filter. The range lives as text in
 * fRangeText. Radio clicks, the edit losing focus and each showing of the dialog update it.
 * OkClicked applies the parity filter and then prints in one of three ways. A document view goes
 * into a PDF file through the export engine. Any other viewer prints to a file through a
 * redirected Printer(), or goes straight to the printer. Errors are shown in a message box, and
 * the dialog stays open.
 */
#include "viewer/pqPrintDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <climits>

#include "documents/pqBaseViewUtils.h"
#include "documents/pqOutputFormats.h"
#include "engine/pqCstDocEng.h"
#include "platform/Hooks.h"
#include "platform/SysUtils.h"
#include "viewer/pqDocView.h"
#include "viewer/pqViewerBase.h"

namespace {

// A named, empty label whose text is set later from the chosen printer's details.
QLabel* ValueLabel(const char* name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  return label;
}

}  // namespace

TfrmPrintDialog::TfrmPrintDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("frmPrintDialog");
  setWindowTitle("Print");

  // Printer
  auto* printerBox = new QGroupBox("Printer ", this);
  cbPrinterName = new QComboBox(printerBox);
  cbPrinterName->setObjectName("cbPrinterName");
  btnProperties = new QPushButton("Properties", printerBox);
  btnProperties->setObjectName("btnProperties");
  cbPrintToFile = new QCheckBox("Print To File", printerBox);
  cbPrintToFile->setObjectName("cbPrintToFile");
  lblStatusValue = ValueLabel("lblStatusValue", printerBox);
  lblTypeValue = ValueLabel("lblTypeValue", printerBox);
  lblWhereValue = ValueLabel("lblWhereValue", printerBox);
  lblCommentValue = ValueLabel("lblCommentValue", printerBox);
  auto* nameRow = new QHBoxLayout;
  nameRow->addWidget(cbPrinterName, 1);
  nameRow->addWidget(btnProperties);
  auto* printerForm = new QFormLayout(printerBox);
  printerForm->addRow("Name:", nameRow);
  printerForm->addRow("Status:", lblStatusValue);
  printerForm->addRow("Type:", lblTypeValue);
  printerForm->addRow("Where:", lblWhereValue);
  printerForm->addRow("Comment:", lblCommentValue);
  printerForm->addRow("", cbPrintToFile);

  // Page range
  auto* rangeBox = new QGroupBox("Page range", this);
  rbAllPages = new QRadioButton("All", rangeBox);
  rbAllPages->setObjectName("rbAllPages");
  rbAllPages->setChecked(true);
  rbCurrentPage = new QRadioButton("Current Page", rangeBox);
  rbCurrentPage->setObjectName("rbCurrentPage");
  rbPages = new QRadioButton("Pages: ", rangeBox);
  rbPages->setObjectName("rbPages");
  edPagerange = new QLineEdit(rangeBox);
  edPagerange->setObjectName("edPagerange");
  edPagerange->setEnabled(false);
  // The filter catches focus leaving the edit, so the typed range is stored.
  edPagerange->installEventFilter(this);
  auto* hint = new QLabel("Enter page numbers and/or page ranges separated by commas. For example, 1,3,5-12", rangeBox);
  hint->setWordWrap(true);
  auto* pagesRow = new QHBoxLayout;
  pagesRow->addWidget(rbPages);
  pagesRow->addWidget(edPagerange, 1);
  auto* rangeLayout = new QVBoxLayout(rangeBox);
  rangeLayout->addWidget(rbAllPages);
  rangeLayout->addWidget(rbCurrentPage);
  rangeLayout->addLayout(pagesRow);
  rangeLayout->addWidget(hint);

  // Copies
  auto* copiesBox = new QGroupBox("Copies ", this);
  SpinEdit1 = new QSpinBox(copiesBox);
  SpinEdit1->setObjectName("SpinEdit1");
  // At least one copy; the upper limit is raised to INT_MAX at the end of the constructor.
  SpinEdit1->setMinimum(1);
  SpinEdit1->setValue(1);
  auto* copiesForm = new QFormLayout(copiesBox);
  copiesForm->addRow("Number of copies: ", SpinEdit1);

  cbPrinterRange = new QComboBox(this);
  cbPrinterRange->setObjectName("cbPrinterRange");
  // OkClicked relies on this order: index 1 is even pages, index 2 is odd pages.
  cbPrinterRange->addItems({"All pages in range", "Even pages", "Odd pages"});
  cbPrinterRange->setCurrentIndex(0);
  auto* filterRow = new QHBoxLayout;
  filterRow->addWidget(new QLabel("Print: ", this));
  filterRow->addWidget(cbPrinterRange, 1);

  // As the default button, Ok is pressed by Enter.
  Button2 = new QPushButton("Ok", this);
  Button2->setObjectName("Button2");
  Button2->setDefault(true);
  Button3 = new QPushButton("Cancel", this);
  Button3->setObjectName("Button3");
  auto* buttons = new QHBoxLayout;
  buttons->addLayout(filterRow, 1);
  buttons->addWidget(Button2);
  buttons->addWidget(Button3);

  auto* lower = new QHBoxLayout;
  lower->addWidget(rangeBox, 1);
  lower->addWidget(copiesBox, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(printerBox);
  layout->addLayout(lower);
  layout->addLayout(buttons);

  // `activated` fires only on a user's choice, so the index set in showEvent does not change the
  // printer.
  connect(cbPrinterName, &QComboBox::activated, this, &TfrmPrintDialog::PrinterChanged);
  connect(btnProperties, &QPushButton::clicked, this, &TfrmPrintDialog::ShowProperties);
  connect(rbAllPages, &QRadioButton::clicked, this, &TfrmPrintDialog::AllPagesClicked);
  connect(rbCurrentPage, &QRadioButton::clicked, this, &TfrmPrintDialog::CurrentPageClicked);
  connect(rbPages, &QRadioButton::clicked, this, &TfrmPrintDialog::PagesClicked);
  connect(Button2, &QPushButton::clicked, this, &TfrmPrintDialog::OkClicked);
  connect(Button3, &QPushButton::clicked, this, &QDialog::reject);

  // After filling, the index is 0 when a printer exists and -1 otherwise, and -1 selects the
  // system default.
  FillPrinters();
  PrinterChanged(cbPrinterName->currentIndex());
  cbPrintToFile->setChecked(false);
  SpinEdit1->setMaximum(INT_MAX);
}

void TfrmPrintDialog::SetViewer(TfrmViewerBase* viewer) { fViewer = viewer; }

// A viewer with 12 pages gives "1-12"; without a viewer the text is "1-0".
std::string TfrmPrintDialog::AllPagesRange() const { return "1-" + std::to_string(fViewer ? fViewer->PageCount() : 0); }

void TfrmPrintDialog::FillPrinters() {
  cbPrinterName->clear();
  for (const QPrinterInfo& info : QPrinterInfo::availablePrinters()) cbPrinterName->addItem(info.printerName());
}

void TfrmPrintDialog::PrinterChanged(int index) {
  QPrinterInfo info;
  if (index >= 0) {
    info = QPrinterInfo::printerInfo(cbPrinterName->itemText(index));
  } else {
    // Nothing chosen yet: the system's default printer.
    info = QPrinterInfo::defaultPrinter();
  }
  // Without printer information the printer and the labels stay as they were.
  if (info.isNull()) return;
  // The print job's printer follows the choice, and the labels show its model and location.
  Printer().setPrinterName(info.printerName());
  lblTypeValue->setText(info.makeAndModel().trimmed());
  lblWhereValue->setText(info.location().trimmed());
}

void TfrmPrintDialog::ShowProperties() {
  if (cbPrinterName->currentIndex() < 0) return;
  // The settings are made on a working copy: they do not reach the print job.
  QPrinter workingCopy(QPrinterInfo::printerInfo(cbPrinterName->currentText()), QPrinter::HighResolution);
  QPageSetupDialog dialog(&workingCopy, this);
  dialog.exec();
}

void TfrmPrintDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Each showing resets the range text to all of the viewer's current pages.
  fRangeText = AllPagesRange();
  // Only the display follows; the printer in use stays the one chosen last.
  if (cbPrinterName->count() > 0) cbPrinterName->setCurrentIndex(0);
}

bool TfrmPrintDialog::eventFilter(QObject* watched, QEvent* event) {
  // The event is still passed on to the base filter, so the edit handles focus normally.
  if (watched == edPagerange && event->type() == QEvent::FocusOut) fRangeText = edPagerange->text().toStdString();
  return QDialog::eventFilter(watched, event);
}

void TfrmPrintDialog::AllPagesClicked() {
  edPagerange->setEnabled(false);
  fRangeText = AllPagesRange();
}

void TfrmPrintDialog::CurrentPageClicked() {
  edPagerange->setEnabled(false);
  // The current page as a single-page range, for example "7".
  fRangeText = std::to_string(fViewer ? fViewer->CurrentPage() : 0);
}

// Only enables the edit; the range text comes from the edit on focus-out or at Ok.
void TfrmPrintDialog::PagesClicked() { edPagerange->setEnabled(true); }

void TfrmPrintDialog::OkClicked() {
  // Without a viewer, Ok does nothing and the dialog stays open.
  if (!fViewer) return;
  // The edit may still have the focus when Ok is pressed with the keyboard.
  if (rbPages->isChecked() && edPagerange->hasFocus()) fRangeText = edPagerange->text().toStdString();
  try {
    const int filter = cbPrinterRange->currentIndex();
    // The parity filter narrows the range text to even or odd pages of the viewer's page count
    // before any output.
    if (filter == 1 || filter == 2) {
      const std::string filtered =
          quill::FilterRangeByParity(fRangeText, fViewer->PageCount(), filter == 1 ? quill::ppEven : quill::ppOdd);
      // An empty list would read as "every page": print nothing instead.
      if (filtered.empty()) {
        vcl::MessageDlg("None of the pages in the range is an " + std::string(filter == 1 ? "even" : "odd") +
                            " page: nothing was printed.",
                        vcl::mtInformation, vcl::mbOK);
        return;
      }
      fRangeText = filtered;
    }
    if (cbPrintToFile->isChecked()) {
      QString file = fPrintFileChooser
                         ? fPrintFileChooser()
                         : QFileDialog::getSaveFileName(this, "Print To File", QString(), "PDF Files (*.pdf)");
      if (file.isEmpty()) return;
      // "report" becomes "report.pdf"; "a.PDF" is kept, since the check ignores case.
      if (!file.endsWith(".pdf", Qt::CaseInsensitive)) file += ".pdf";
      // A document window prints into a file through the PDF engine, as Save As writes it:
      // vector text on each page's own paper. One copy: a file holds the pages once.
      if (auto* view = qobject_cast<TfrmDocumentView*>(fViewer); view && view->Document()) {
        std::unique_ptr<quill::TpqCustomDocumentEngine> pdf = quill::FindOutputFormat("pdf")->Create();
        view->PrepareExport(*pdf);
        // The engine writes silently: no setup dialog and no opening of the file afterwards.
        pdf->Preferences().SetShowSetupDialog(false);
        pdf->Preferences().SetOpenAfterCreate(false);
        pdf->SetPagesToRender(fRangeText);
        const quill::TpqExportResult written =
            view->WriteExport(view->FileName(), QFile::encodeName(file).toStdString(), *pdf);
        // No file written means the range matched no page; the exception reaches the catch below,
        // which reports it and keeps the dialog open.
        if (written.Files.empty())
          throw vcl::Exception("Nothing was printed: the range selects no page of the document");
        accept();
        return;
      }
      // The job goes to the file; the printer is itself again afterwards, whatever happens.
      const QString printerName = Printer().printerName();
      Printer().setOutputFileName(file);
      struct Restore {
        QString name;
        ~Restore() {
          Printer().setOutputFileName(QString());
          Printer().setPrinterName(name);
        }
      } restore{printerName};
      fViewer->PrintPages(fRangeText, SpinEdit1->value());
    } else if (Printer().outputFileName().isEmpty() && QPrinterInfo::availablePrinters().isEmpty()) {
      vcl::MessageDlg("No Printers Installed", vcl::mtInformation, vcl::mbOK);
      return;
    } else {
      fViewer->PrintPages(fRangeText, SpinEdit1->value());
    }
  } catch (const std::exception& e) {
    // Any failure leaves the dialog open, so the user can change the settings and try again.
    vcl::MessageDlg(e.what(), vcl::mtError, vcl::mbOK);
    return;
  }
  // Reached only after printing to the printer, or to a file through Printer(), without an error.
  accept();
}
