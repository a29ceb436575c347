/*
 * Builds the spreadsheet writers' dialogs. The base adds AutoFormat Cells, a load-only items
 * binding and a Formatting tab of spacings and scales, and each writer sets its own title. Excel
 * also stores the items and binds pictures, background and sheet options, and Quattro Pro binds
 * the background colour.
 */
#include "dialogs/pqSpdDlg.h"

#include <QRegularExpressionValidator>

namespace quill {

TpqSpreadSheetDlg::TpqSpreadSheetDlg(TpqCustomDocumentEngine& engine, QWidget* parent)
    : TpqDocumentDlg(engine, parent) {
  chkAutoFormatCells = MakeCheck(tabPreferences(), tr("A&utoFormat Cells"), "chkAutoFormatCells",
                                 tr("Text that reads as a number, amount or time becomes a typed cell"));
  static_cast<QVBoxLayout*>(tabPreferences()->layout())->insertWidget(3, chkAutoFormatCells);
  Bind(chkAutoFormatCells, "Preferences.AutoFormatCells");
  // Shown for every writer; only the workbook stores them.
  fBindings.push_back({grpItems, "ItemsToRender", false});

  // The Formatting tab is appended after the tabs the base dialog has already built.
  auto* tab = new QWidget;
  auto* f = new QFormLayout(tab);
  edColumnSpacing =
      static_cast<QLineEdit*>(AddField(f, tr("&Column Spacing:"), "Formatting.ColumnSpacing", "edColumnSpacing"));
  edRowSpacing = static_cast<QLineEdit*>(AddField(f, tr("&Row Spacing:"), "Formatting.RowSpacing", "edRowSpacing"));
  edScaleX = static_cast<QLineEdit*>(AddField(f, tr("Scale &X:"), "Formatting.ScaleX", "edScaleX"));
  edScaleY = static_cast<QLineEdit*>(AddField(f, tr("Scale &Y:"), "Formatting.ScaleY", "edScaleY"));
  // The scales take digits and '.' only.
  for (QLineEdit* e : {edScaleX, edScaleY})
    e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9.]*"), e));
  pcDocument->addTab(tab, tr("&Formatting"));
}

TpqExcelEngineDlg::TpqExcelEngineDlg(TpqCustomDocumentEngine& engine, QWidget* parent)
    : TpqSpreadSheetDlg(engine, parent) {
  setWindowTitle(tr("Excel Engine Setup"));
  setObjectName("TpqExcelEngineDlg");
  // Turns the load-only items binding from the base constructor into a stored one; the third field
  // of a Binding is the store flag.
  for (Binding& b : fBindings)
    if (b.control == grpItems) b.store = true;
  // The base spreadsheet dialog binds neither pictures nor background, so among these writers only
  // the workbook gets them.
  BindImageSettings();
  BindBackground();
  auto* sheet = new QWidget(tabPreferences());
  auto* f = new QFormLayout(sheet);
  AddField(f, tr("Pages Per Wor&kSheet:"), "Preferences.PagesPerWorksheet", "edPagesPerWorksheet");
  AddField(f, tr("Page &Margins"), "Preferences.PageMargins", "chkPageMargins");
  AddField(f, tr("Print &Grid Lines"), "Preferences.PrintGridLines", "chkPrintGridLines");
  // Placed at index 5 of Preferences, below AutoFormat Cells at index 3.
  static_cast<QVBoxLayout*>(tabPreferences()->layout())->insertWidget(5, sheet);
}

TpqQuattroProEngineDlg::TpqQuattroProEngineDlg(TpqCustomDocumentEngine& engine, QWidget* parent)
    : TpqSpreadSheetDlg(engine, parent) {
  setWindowTitle(tr("Quattro Pro Engine Setup"));
  setObjectName("TpqQuattroProEngineDlg");
  // Binds only the colour control; BindBackground is not called here.
  Bind(shpBackgroundColor, "BackgroundColor");
}

TpqLotusEngineDlg::TpqLotusEngineDlg(TpqCustomDocumentEngine& engine, QWidget* parent)
    : TpqSpreadSheetDlg(engine, parent) {
  // Lotus, DIF and SYLK keep the base spreadsheet dialog unchanged apart from their title and
  // object name.
  setWindowTitle(tr("Lotus Engine Setup"));
  setObjectName("TpqLotusEngineDlg");
}

TpqDIFEngineDlg::TpqDIFEngineDlg(TpqCustomDocumentEngine& engine, QWidget* parent) : TpqSpreadSheetDlg(engine, parent) {
  setWindowTitle(tr("DIF Engine Setup"));
  setObjectName("TpqDIFEngineDlg");
}

TpqSYLKEngineDlg::TpqSYLKEngineDlg(TpqCustomDocumentEngine& engine, QWidget* parent)
    : TpqSpreadSheetDlg(engine, parent) {
  setWindowTitle(tr("SYLK Engine Setup"));
  setObjectName("TpqSYLKEngineDlg");
}

}  // namespace quill
