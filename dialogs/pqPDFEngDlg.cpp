/*
 * Builds the PDF engine's setup dialog on top of the plain-sheet pages. It adds a font-embedding
 * group to Preferences, plus Advanced, Encryption and Viewer Preferences tabs. Most controls are
 * tied to engine settings by name through Bind and AddField and are left to the base class's
 * LoadFromEngine and StoreToEngine. The embedding radios and, for a TpqExPDFEngine, the eight
 * permission boxes are moved by hand here. Enable rules link controls: Compress enables its group,
 * Encrypt enables its group, the encryption level enables the four 128-bit permissions, and the
 * transition effect enables the duration. StoreToEngine refuses to store while a password and its
 * confirmation differ.
 */
#include "dialogs/pqPDFEngDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>

#include "pdf/pqExPDFEng.h"

namespace quill {

namespace {
// These values are used as indexes into chkPermission, so each must equal its box's place in the
// caption order: 3, 5, 6 and 7 for Annotation, Accessibility, Document Assembly and High
// Resolution Print.
const int k128BitOnly[] = {AllowAnnotation, AllowAccessibility, AllowDocAssembly, AllowHighResPrint};
}  // namespace

TpqPDFEngineDlg::TpqPDFEngineDlg(TpqCustomDocumentEngine& engine, QWidget* parent) : TpqPlainSheetDlg(engine, parent) {
  setWindowTitle(tr("PDF Engine Setup"));
  setObjectName("TpqPDFEngineDlg");

  // Preferences: font embedding.
  auto* embed = new QGroupBox(tr("Embed Used TrueType Fonts"), tabPreferences());
  embed->setObjectName("grpEmbedTrueTypeFonts");
  embed->setToolTip(tr("Subset writes only the characters the document uses"));
  auto* eh = new QHBoxLayout(embed);
  rbEmbedNone = new QRadioButton(tr("&None"), embed);
  rbEmbedFull = new QRadioButton(tr("F&ull"), embed);
  rbEmbedSubset = new QRadioButton(tr("Subs&et"), embed);
  rbEmbedNone->setObjectName("rbEmbedNone");
  rbEmbedFull->setObjectName("rbEmbedFull");
  rbEmbedSubset->setObjectName("rbEmbedSubset");
  eh->addWidget(rbEmbedNone);
  eh->addWidget(rbEmbedFull);
  eh->addWidget(rbEmbedSubset);
  // Index 4 puts the group just below Active HyperLinks, which the plain-sheet constructor has
  // already inserted at 3.
  static_cast<QVBoxLayout*>(tabPreferences()->layout())->insertWidget(4, embed);

  // Advanced: font encoding and compression.
  auto* advanced = new QWidget;
  auto* av = new QVBoxLayout(advanced);
  auto* top = new QWidget(advanced);
  auto* tf = new QFormLayout(top);
  AddField(tf, tr("Font &Encoding:"), "FontEncoding", "cbFontEncoding");
  av->addWidget(top);
  chkCompress = MakeCheck(advanced, tr("Co&mpress Document"), "chkCompress", tr("Deflate the page content streams"));
  Bind(chkCompress, "Compression.Enabled");
  av->addWidget(chkCompress);
  grpCompression = new QGroupBox(tr("Compression"), advanced);
  auto* cf = new QFormLayout(grpCompression);
  // The cast assumes AddField made a QComboBox for this setting.
  cbCompressionLevel =
      static_cast<QComboBox*>(AddField(cf, tr("Compression &Level:"), "Compression.Level", "cbCompressionLevel"));
  av->addWidget(grpCompression);
  av->addStretch();
  pcDocument->addTab(advanced, tr("&Advanced"));
  // Connected only after the binding, so the starting enabled state has to come from
  // LoadFromEngine rather than from this signal.
  connect(chkCompress, &QCheckBox::toggled, grpCompression, &QWidget::setEnabled);

  // Encryption.
  auto* security = new QWidget;
  auto* sv = new QVBoxLayout(security);
  chkEncrypt = MakeCheck(security, tr("Encr&ypt Document"), "chkEncrypt",
                         tr("Readers ask for the user password and honour the permissions"));
  Bind(chkEncrypt, "Encryption.Enabled");
  sv->addWidget(chkEncrypt);
  grpEncryption = new QGroupBox(tr("Encryption"), security);
  auto* ef = new QFormLayout(grpEncryption);
  edOwnerPassword =
      static_cast<QLineEdit*>(AddField(ef, tr("O&wner Password:"), "Encryption.OwnerPassword", "edOwnerPassword"));
  // The confirmation fields are bound to no setting: LoadFromEngine fills them, and StoreToEngine
  // only compares them.
  edConfirmOwnerPassword = new QLineEdit(grpEncryption);
  edConfirmOwnerPassword->setObjectName("edConfirmOwnerPassword");
  edConfirmOwnerPassword->setEchoMode(QLineEdit::Password);
  ef->addRow(tr("Confirm Owner Password:"), edConfirmOwnerPassword);
  edUserPassword =
      static_cast<QLineEdit*>(AddField(ef, tr("U&ser Password:"), "Encryption.UserPassword", "edUserPassword"));
  edConfirmUserPassword = new QLineEdit(grpEncryption);
  edConfirmUserPassword->setObjectName("edConfirmUserPassword");
  edConfirmUserPassword->setEchoMode(QLineEdit::Password);
  ef->addRow(tr("Confirm User Password:"), edConfirmUserPassword);
  edOwnerPassword->setToolTip(tr("Lifts every restriction; empty: the user password does"));
  edUserPassword->setToolTip(tr("Opens the document; may be empty"));
  for (QLineEdit* e : {edOwnerPassword, edConfirmOwnerPassword, edUserPassword, edConfirmUserPassword}) {
    // Never offered to input methods' dictionaries or the clipboard's history.
    e->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
  }
  cbEncryptionLevel = static_cast<QComboBox*>(AddField(ef, tr("Le&vel:"), "Encryption.Level", "cbEncryptionLevel"));
  grpPermissions = new QGroupBox(tr("User Permissions"), grpEncryption);
  grpPermissions->setObjectName("grpPermissions");
  auto* pg = new QGridLayout(grpPermissions);
  const char* captions[] = {"Copy",
                            "Modify",
                            "Print",
                            "Annotation",
                            "Form Fill",
                            "Accessibility",
                            "Document Assembly",
                            "High Resolution Print"};
  const char* names[] = {"chkCopy",
                         "chkModify",
                         "chkPrint",
                         "chkAnnotation",
                         "chkFormFill",
                         "chkAccessibility",
                         "chkDocumentAssembly",
                         "chkHighResolutionPrint"};
  // Row i % 4 and column i / 4 give two columns of four boxes; for example, Accessibility (5)
  // lands in row 1, column 1.
  for (int i = 0; i < 8; ++i) {
    chkPermission[i] = MakeCheck(grpPermissions, tr(captions[i]), names[i]);
    pg->addWidget(chkPermission[i], i % 4, i / 4);
  }
  for (int p : k128BitOnly) chkPermission[p]->setToolTip(tr("Needs the 128 Bit level"));
  ef->addRow(grpPermissions);
  sv->addWidget(grpEncryption);
  sv->addStretch();
  pcDocument->addTab(security, tr("E&ncryption"));
  // Turning encryption on re-applies the level rule so the 128-bit boxes match the current level;
  // turning it off needs nothing more, since the whole group is disabled.
  connect(chkEncrypt, &QCheckBox::toggled, this, [this](bool on) {
    grpEncryption->setEnabled(on);
    if (on) applyLevelRule();
  });
  connect(cbEncryptionLevel, &QComboBox::currentIndexChanged, this, [this] { applyLevelRule(); });
  // Checked when focus leaves a confirmation field, so the message comes early; StoreToEngine
  // checks both pairs again.
  connect(edConfirmOwnerPassword, &QLineEdit::editingFinished, this,
          [this] { checkConfirmation(edOwnerPassword, edConfirmOwnerPassword, tr("Owner")); });
  connect(edConfirmUserPassword, &QLineEdit::editingFinished, this,
          [this] { checkConfirmation(edUserPassword, edConfirmUserPassword, tr("User")); });

  // Viewer preferences and presentation mode.
  auto* viewer = new QWidget;
  auto* vv = new QVBoxLayout(viewer);
  auto* prefs = new QGroupBox(tr("Viewer Preferences"), viewer);
  auto* pf = new QFormLayout(prefs);
  AddField(pf, tr("Page &Layout:"), "ViewerPreferences.PageLayout", "cbPageLayout");
  AddField(pf, tr("Page M&ode:"), "ViewerPreferences.PageMode", "cbPageMode");
  auto* hide = new QGroupBox(tr("Hide UI Elements"), prefs);
  auto* hf = new QFormLayout(hide);
  AddField(hf, tr("Menu &Bar"), "ViewerPreferences.HideMenuBar", "chkHideMenuBar");
  AddField(hf, tr("&Tool Bar"), "ViewerPreferences.HideToolBar", "chkHideToolBar");
  AddField(hf, tr("Navigation &Controls"), "ViewerPreferences.HideWindowUI", "chkHideWindowUI");
  pf->addRow(hide);
  vv->addWidget(prefs);
  auto* present = new QGroupBox(tr("Presentation Mode"), viewer);
  auto* prf = new QFormLayout(present);
  cbTransitionEffect =
      static_cast<QComboBox*>(AddField(prf, tr("Page Transition &Effect:"),
                                       "ViewerPreferences.PresentationMode.TransitionEffect", "cbTransitionEffect"));
  // The edit and its Secs label share one form row; zero margins keep that row aligned with the
  // others.
  auto* durationRow = new QWidget(present);
  auto* dh = new QHBoxLayout(durationRow);
  dh->setContentsMargins(0, 0, 0, 0);
  edDuration = new QLineEdit(durationRow);
  edDuration->setObjectName("edDuration");
  lblSecs = new QLabel(tr("Secs"), durationRow);
  dh->addWidget(edDuration);
  dh->addWidget(lblSecs);
  lblDuration = new QLabel(tr("Page Transition &Duration:"), present);
  // The buddy lets the &D mnemonic on this label move focus to the duration edit.
  lblDuration->setBuddy(edDuration);
  prf->addRow(lblDuration, durationRow);
  Bind(edDuration, "ViewerPreferences.PresentationMode.Duration");
  vv->addWidget(present);
  vv->addStretch();
  pcDocument->addTab(viewer, tr("&Viewer Preferences"));
  // As with the other rules, LoadFromEngine also runs this once, because a load may leave the
  // index unchanged and emit nothing.
  connect(cbTransitionEffect, &QComboBox::currentIndexChanged, this, [this] { applyTransitionRule(); });
}

void TpqPDFEngineDlg::applyLevelRule() {
  // Any level other than el128bit, such as a 40-bit level, disables the four boxes; their check
  // marks stay as they were and are not stored.
  bool is128 = cbEncryptionLevel->currentData().toString() == "el128bit";
  for (int p : k128BitOnly) chkPermission[p]->setEnabled(is128);
}

void TpqPDFEngineDlg::applyTransitionRule() {
  // Only the teNone effect disables the duration label, edit and Secs label; every other effect
  // enables them.
  bool on = cbTransitionEffect->currentData().toString() != "teNone";
  lblDuration->setEnabled(on);
  edDuration->setEnabled(on);
  lblSecs->setEnabled(on);
}

bool TpqPDFEngineDlg::checkConfirmation(QLineEdit* password, QLineEdit* confirm, const QString& which) {
  // With encryption off, any text in the fields passes without comparison.
  if (!chkEncrypt->isChecked() || password->text() == confirm->text()) return true;
  ShowError(tr("The %1 Passwords do not match.\nPlease re-enter.").arg(which));
  // Focus goes back to the password rather than to the confirmation.
  password->setFocus();
  return false;
}

void TpqPDFEngineDlg::LoadFromEngine() {
  // The base load fills the bound password fields first, and the confirmations below copy them.
  TpqPlainSheetDlg::LoadFromEngine();
  // The static_cast holds because CreateSetupDialog makes this dialog only for a
  // TpqCustomPDFEngine.
  auto& pdf = static_cast<TpqCustomPDFEngine&>(*Engine);
  // A value outside these three cases leaves all three radios as they were.
  switch (pdf.PDFPreferences().EmbedTrueTypeFonts()) {
    case etfNone: rbEmbedNone->setChecked(true); break;
    case etfFull: rbEmbedFull->setChecked(true); break;
    case etfSubset: rbEmbedSubset->setChecked(true); break;
  }
  // Permissions are handled only for a TpqExPDFEngine; for other PDF engines the boxes stay as
  // built.
  if (auto* ex = dynamic_cast<TpqExPDFEngine*>(Engine)) {
    // Copying the passwords lets a freshly loaded dialog pass the confirmation checks without
    // retyping.
    edConfirmOwnerPassword->setText(edOwnerPassword->text());
    edConfirmUserPassword->setText(edUserPassword->text());
    TpqUserPermissions perms = ex->Encryption().UserPermissions();
    // Box i stands for permission type i, which follows the same order as the captions.
    for (int i = 0; i < 8; ++i) chkPermission[i]->setChecked(perms.Contains(TpqUserPermissionsType(i)));
  }
  // Set explicitly because toggled does not fire when a load leaves a box unchanged; the level and
  // transition rules likewise need one first run.
  grpCompression->setEnabled(chkCompress->isChecked());
  grpEncryption->setEnabled(chkEncrypt->isChecked());
  applyLevelRule();
  applyTransitionRule();
}

bool TpqPDFEngineDlg::StoreToEngine() {
  // Both pairs are checked before anything is written, so a mismatch returns false before this
  // method or the base stores anything.
  if (chkEncrypt->isChecked() && (!checkConfirmation(edOwnerPassword, edConfirmOwnerPassword, tr("Owner")) ||
                                  !checkConfirmation(edUserPassword, edConfirmUserPassword, tr("User"))))
    return false;
  auto& pdf = static_cast<TpqCustomPDFEngine&>(*Engine);
  // Subset wins over Full; when neither is checked, including when no radio is checked at all,
  // etfNone is stored.
  pdf.PDFPreferences().SetEmbedTrueTypeFonts(rbEmbedSubset->isChecked() ? etfSubset
                                             : rbEmbedFull->isChecked() ? etfFull
                                                                        : etfNone);
  // Permissions are stored only while encryption is on; while it is off, the engine's current
  // permissions are left alone.
  if (auto* ex = dynamic_cast<TpqExPDFEngine*>(Engine); ex && grpEncryption->isEnabled()) {
    // A permission whose box is disabled (the 128-bit ones at 40 bit) keeps its value.
    TpqUserPermissions perms = ex->Encryption().UserPermissions();
    for (int i = 0; i < 8; ++i) {
      if (!chkPermission[i]->isEnabled()) continue;
      if (chkPermission[i]->isChecked())
        perms.Include(TpqUserPermissionsType(i));
      else
        perms.Exclude(TpqUserPermissionsType(i));
    }
    ex->Encryption().SetUserPermissions(perms);
  }
  // The base store writes every bound setting, passwords and levels included, and its result
  // becomes this method's result.
  return TpqPlainSheetDlg::StoreToEngine();
}

}  // namespace quill
