// TpqPlainSheetDlg: the setup dialog of the page-faithful engines, and the two that add
// nothing to it (SVG) or only their title.
#pragma once

#include "dialogs/pqDocDlg.h"

namespace quill {

class TpqPlainSheetDlg : public TpqDocumentDlg {
  Q_OBJECT
public:
  explicit TpqPlainSheetDlg(TpqCustomDocumentEngine& engine, QWidget* parent = nullptr);
  void LoadFromEngine() override;
  QCheckBox* chkActiveHyperLinks;
};

// The SVG engine's dialog is the plain-sheet dialog under its own title.
class TpqSVGEngineDlg : public TpqPlainSheetDlg {
  Q_OBJECT
public:
  explicit TpqSVGEngineDlg(TpqCustomDocumentEngine& engine, QWidget* parent = nullptr);
};

// The RTF engine's dialog: the plain-sheet pages (its layout and picture options are
// reachable through the settings description).
class TpqRTFEngineDlg : public TpqPlainSheetDlg {
  Q_OBJECT
public:
  explicit TpqRTFEngineDlg(TpqCustomDocumentEngine& engine, QWidget* parent = nullptr);
};

}  // namespace quill
