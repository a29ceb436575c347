// TpqPlainSheetDlg: the setup dialog of the page-faithful engines, and the SVG engine's,
// which adds nothing to it but its title.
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

}  // namespace quill
