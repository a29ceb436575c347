// TpqTextEngineDlg: the text engine's columns, separator, line spacing and page handling.
#pragma once

#include "dialogs/pqDocDlg.h"

namespace quill {

class TpqTextEngineDlg : public TpqDocumentDlg {
  Q_OBJECT
public:
  explicit TpqTextEngineDlg(TpqCustomDocumentEngine& engine, QWidget* parent = nullptr);
  void LoadFromEngine() override;
  bool StoreToEngine() override;
  QLineEdit* edSeparator;
  TpqFontPanel* pnlDefaultFont;
};

}  // namespace quill
