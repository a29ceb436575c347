/*
 * Extends the plain-sheet dialog with the binary picture-data option and a two-button encoding
 * group, both bound to engine settings. It also unbinds the background colour control.
 */
#include "dialogs/pqRTFEngDlg.h"

namespace quill {

TpqRTFEngineDlg::TpqRTFEngineDlg(TpqCustomDocumentEngine& engine, QWidget* parent) : TpqPlainSheetDlg(engine, parent) {
  setWindowTitle(tr("RTF Engine Setup"));
  setObjectName("TpqRTFEngineDlg");
  auto* prefs = static_cast<QVBoxLayout*>(tabPreferences()->layout());

  chkGraphicDataInBinary =
      MakeCheck(tabPreferences(), tr("Graphic &Data In Binary"), "chkGraphicDataInBinary",
                tr("Write pictures as raw bytes instead of hexadecimal text: a smaller file, but some older "
                   "readers and mail transports cope only with text. Bitmaps are always written as text."));
  // Index 4 follows Active HyperLinks, which the plain-sheet constructor put at 3; the encoding
  // group goes at 5.
  prefs->insertWidget(4, chkGraphicDataInBinary);
  Bind(chkGraphicDataInBinary, "Preferences.GraphicDataInBinary");

  rgEncodingType = new QGroupBox(tr("Encoding Type"), tabPreferences());
  rgEncodingType->setObjectName("rgEncodingType");
  rgEncodingType->setToolTip(tr("How the text of each page is laid out in the document"));
  auto* v = new QVBoxLayout(rgEncodingType);
  rbPositionalAccuracy = new QRadioButton(tr("Posi&tional Accuracy"), rgEncodingType);
  rbPositionalAccuracy->setObjectName("rbPositionalAccuracy");
  // kSettingValue holds the setting value this button stands for once the group is bound below.
  rbPositionalAccuracy->setProperty(kSettingValue, "etPositionalAccuracy");
  rbPositionalAccuracy->setToolTip(
      tr("Every text in its own frame at its exact place: the pages look as drawn, but are awkward to edit"));
  rbEaseOfEditing = new QRadioButton(tr("Ease Of Ed&iting"), rgEncodingType);
  rbEaseOfEditing->setObjectName("rbEaseOfEditing");
  rbEaseOfEditing->setProperty(kSettingValue, "etEaseOfEditing");
  rbEaseOfEditing->setToolTip(
      tr("The texts of a line joined by tab stops, placed at the line's height: easy to edit in a word "
         "processor, positions within a line are approximate"));
  v->addWidget(rbPositionalAccuracy);
  v->addWidget(rbEaseOfEditing);
  // Checked by default so the group has a choice before any value is loaded.
  rbPositionalAccuracy->setChecked(true);
  prefs->insertWidget(5, rgEncodingType);
  Bind(rgEncodingType, "DocumentEncodingType");

  // The engine draws no background colour: the picture and its place are all it uses.
  std::erase_if(fBindings, [this](const Binding& b) { return b.control == shpBackgroundColor; });
}

}  // namespace quill
