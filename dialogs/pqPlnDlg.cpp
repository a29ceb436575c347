/*
 * Builds the base dialog for page-faithful engines: it adds Active HyperLinks to Preferences and
 * binds items, image settings, document info and background. The SVG dialog only retitles it.
 */
#include "dialogs/pqPlnDlg.h"

namespace quill {

TpqPlainSheetDlg::TpqPlainSheetDlg(TpqCustomDocumentEngine& engine, QWidget* parent) : TpqDocumentDlg(engine, parent) {
  chkActiveHyperLinks = MakeCheck(tabPreferences(), tr("Active &HyperLinks"), "chkActiveHyperLinks",
                                  tr("Text that reads as a web address becomes a link"));
  // Index 3 of the Preferences layout; the derived dialogs insert their controls at 4 and 5, below
  // it.
  static_cast<QVBoxLayout*>(tabPreferences()->layout())->insertWidget(3, chkActiveHyperLinks);
  Bind(chkActiveHyperLinks, "Preferences.ActiveHyperLinks");
  BindItems();
  BindImageSettings();
  BindDocInfo();
  BindBackground();
  // Unchecking "Image" disables the whole image group.
  connect(chkImage, &QCheckBox::toggled, grpImage, &QWidget::setEnabled);
}

void TpqPlainSheetDlg::LoadFromEngine() {
  TpqDocumentDlg::LoadFromEngine();
  // toggled fires only on a change, so the image group's state is set here from the loaded value.
  grpImage->setEnabled(chkImage->isChecked());
}

TpqSVGEngineDlg::TpqSVGEngineDlg(TpqCustomDocumentEngine& engine, QWidget* parent) : TpqPlainSheetDlg(engine, parent) {
  setWindowTitle(tr("SVG Engine Setup"));
}

}  // namespace quill
