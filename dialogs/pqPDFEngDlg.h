// TpqPDFEngineDlg: the PDF engine's setup dialog: font embedding, font encoding and
// compression, encryption with confirmed passwords and the user permissions, viewer
// preferences and the presentation mode.
#pragma once

#include <QButtonGroup>

#include "dialogs/pqPlnDlg.h"

namespace quill {

class TpqPDFEngineDlg : public TpqPlainSheetDlg {
  Q_OBJECT
public:
  explicit TpqPDFEngineDlg(TpqCustomDocumentEngine& engine, QWidget* parent = nullptr);
  void LoadFromEngine() override;
  bool StoreToEngine() override;

  QRadioButton *rbEmbedNone, *rbEmbedFull, *rbEmbedSubset;
  QCheckBox *chkCompress, *chkEncrypt;
  QGroupBox *grpCompression, *grpEncryption, *grpPermissions;
  QComboBox *cbCompressionLevel, *cbEncryptionLevel, *cbTransitionEffect;
  QLineEdit *edOwnerPassword, *edConfirmOwnerPassword, *edUserPassword, *edConfirmUserPassword;
  QLineEdit* edDuration;
  QLabel *lblDuration, *lblSecs;
  // In permission order: Copy, Modify, Print, Annotation, Form Fill, Accessibility,
  // Document Assembly, High Resolution Print.
  QCheckBox* chkPermission[8];

private:
  // Compares a confirmation with its password while encryption is on; on a difference shows
  // the message and returns the focus to the password. True when they match.
  bool checkConfirmation(QLineEdit* password, QLineEdit* confirm, const QString& which);
  void applyLevelRule();
  void applyTransitionRule();
};

}  // namespace quill
