// TpqSpreadSheetDlg and the dialogs of the spreadsheet writers: cell formatting and grid
// spacing for all; the workbook adds the items, pictures, background and its sheet options;
// Quattro Pro adds the background colour.
#pragma once

#include "dialogs/pqDocDlg.h"

namespace quill {

class TpqSpreadSheetDlg : public TpqDocumentDlg {
  Q_OBJECT
public:
  explicit TpqSpreadSheetDlg(TpqCustomDocumentEngine& engine, QWidget* parent = nullptr);
  QCheckBox* chkAutoFormatCells;
  QLineEdit *edColumnSpacing, *edRowSpacing, *edScaleX, *edScaleY;
};

class TpqExcelEngineDlg : public TpqSpreadSheetDlg {
  Q_OBJECT
public:
  explicit TpqExcelEngineDlg(TpqCustomDocumentEngine& engine, QWidget* parent = nullptr);
};

class TpqQuattroProEngineDlg : public TpqSpreadSheetDlg {
  Q_OBJECT
public:
  explicit TpqQuattroProEngineDlg(TpqCustomDocumentEngine& engine, QWidget* parent = nullptr);
};

// Lotus, DIF and SYLK: the spreadsheet dialog under the writer's title.
class TpqLotusEngineDlg : public TpqSpreadSheetDlg {
  Q_OBJECT
public:
  explicit TpqLotusEngineDlg(TpqCustomDocumentEngine& engine, QWidget* parent = nullptr);
};
class TpqDIFEngineDlg : public TpqSpreadSheetDlg {
  Q_OBJECT
public:
  explicit TpqDIFEngineDlg(TpqCustomDocumentEngine& engine, QWidget* parent = nullptr);
};
class TpqSYLKEngineDlg : public TpqSpreadSheetDlg {
  Q_OBJECT
public:
  explicit TpqSYLKEngineDlg(TpqCustomDocumentEngine& engine, QWidget* parent = nullptr);
};

}  // namespace quill
