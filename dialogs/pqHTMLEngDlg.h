// TpqHTMLEngineDlg and TpqXHTMLEngineDlg: files and optimisation, the page navigator and the
// contents page of the HTML engines.
#pragma once

#include "dialogs/pqPlnDlg.h"

namespace quill {

class TpqHTMLEngineDlg : public TpqPlainSheetDlg {
  Q_OBJECT
public:
  explicit TpqHTMLEngineDlg(TpqCustomDocumentEngine& engine, QWidget* parent = nullptr);
  void LoadFromEngine() override;
  bool StoreToEngine() override;

  QCheckBox *chkAutoScroll, *chkPageEndLines, *chkSingleFile, *chkCSS, *chkJS, *chkShowNavigator;
  QLineEdit *edCSSFileName, *edJSFileName;
  QRadioButton *rbtnTextLinks, *rbtnGraphicLinks;
  // The document's default font: the engine's DefaultFont.
  TpqFontPanel *pnlDefaultFont, *pnlLinkFont, *pnlTOCItemFont, *pnlTOCTitleFont;

private:
  void applySingleFileRule();
};

class TpqXHTMLEngineDlg : public TpqHTMLEngineDlg {
  Q_OBJECT
public:
  explicit TpqXHTMLEngineDlg(TpqCustomDocumentEngine& engine, QWidget* parent = nullptr);
};

}  // namespace quill
