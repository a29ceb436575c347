// TpqRTFEngineDlg: the RTF engine's setup dialog, the plain-sheet pages with the picture-data
// option, the choice of text layout and the background picture.
#pragma once

#include "dialogs/pqPlnDlg.h"

namespace quill {

class TpqRTFEngineDlg : public TpqPlainSheetDlg {
  Q_OBJECT
public:
  explicit TpqRTFEngineDlg(TpqCustomDocumentEngine& engine, QWidget* parent = nullptr);

  QCheckBox* chkGraphicDataInBinary;  // Preferences.GraphicDataInBinary
  QGroupBox* rgEncodingType;          // DocumentEncodingType
  QRadioButton *rbPositionalAccuracy, *rbEaseOfEditing;
};

}  // namespace quill
