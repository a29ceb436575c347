/*
 * A modal tabbed dialog (Preferences, Content, Background) edits a document engine's settings
 * through the described settings that EngineSettings gives for that engine. Controls are tied to
 * setting names by bindings. Bind drops names the engine does not describe, and disableUnbound
 * greys out the controls left without a binding. Execute calls LoadFromEngine to fill the controls
 * from the engine. OK calls Apply, which stores them as text through StoreToEngine and puts every
 * described setting back when a value is refused. Three cases are handled outside the text
 * bindings: the render-item boxes (grpItems), the background picture (imgBackgroundImage) and the
 * page range.
 */
#include "dialogs/pqDocDlg.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QRegularExpressionValidator>
#include <QTabBar>

#include "dialogs/pqImgPrvwDlg.h"
#include "platform/CodePage.h"

namespace quill {

// The name of the property a radio button carries its setting value under. ControlText and
// SetControlText read it.
const char* const TpqDocumentDlg::kSettingValue = "settingValue";

namespace {

// TColor keeps red in the low byte, then green, then blue. 0x00FF8000 gives red 0x00, green 0x80
// and blue 0xFF, and the top byte is ignored.
QColor toQColor(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
// The inverse of toQColor: 0x80 green and 0xFF blue pack back into 0xFF8000.
TColor fromQColor(const QColor& q) { return TColor(q.red() | (q.green() << 8) | (q.blue() << 16)); }

}  // namespace

// Starts white. A cancelled colour dialog returns an invalid colour, which leaves the current one
// in place.
TpqColorButton::TpqColorButton(QWidget* parent) : QPushButton(parent) {
  setFixedSize(48, 24);
  setToolTip(tr("Click to Select Background Color"));
  SetColor(0xFFFFFF);
  connect(this, &QPushButton::clicked, this, [this] {
    QColor chosen = QColorDialog::getColor(toQColor(fColor), this);
    if (chosen.isValid()) SetColor(fromQColor(chosen));
  });
}

void TpqColorButton::SetColor(TColor c) {
  // Masking drops the top byte, so Color() holds only red, green and blue. The button face and its
  // accessible name both show the colour as "#rrggbb".
  fColor = c & 0xFFFFFF;
  setStyleSheet(QString("background-color: %1; border: 1px solid palette(dark);").arg(toQColor(fColor).name()));
  setAccessibleName(toQColor(fColor).name());
}

// A sample label showing the chosen font, next to a button that opens the font dialog starting
// from that font. Cancelling the dialog keeps the sample as it was.
TpqFontPanel::TpqFontPanel(const QString& buttonCaption, QWidget* parent) : QWidget(parent) {
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(0, 0, 0, 0);
  fSample = new QLabel(tr("AaBbYyZz"), this);
  fSample->setObjectName("lblFontSample");
  fSample->setFrameShape(QFrame::StyledPanel);
  fSample->setMinimumWidth(140);
  button = new QPushButton(buttonCaption, this);
  h->addWidget(fSample, 1);
  h->addWidget(button);
  connect(button, &QPushButton::clicked, this, [this] {
    bool ok = false;
    QFont chosen = QFontDialog::getFont(&ok, SampleFont(), this);
    if (ok) SetSampleFont(chosen);
  });
}

QFont TpqFontPanel::SampleFont() const { return fSample->font(); }

void TpqFontPanel::SetSampleFont(const QFont& f) {
  fSample->setFont(f);
  // The tooltip shows the family and the point size, and the point size is -1 for fonts sized in
  // pixels.
  fSample->setToolTip(QString("%1, %2 pt").arg(f.family()).arg(f.pointSize()));
}

void TpqFontPanel::LoadFont(const TFont& font) {
  // Engine font names are in the system code page. A size of 0 or less becomes 8 points.
  QFont f(QString::fromStdString(vcl::AnsiToUtf8(font.Name())), font.Size() > 0 ? font.Size() : 8);
  f.setBold(font.Bold());
  f.setItalic(font.Style() & fsItalic);
  fColor = font.Color();
  SetSampleFont(f);
}

void TpqFontPanel::StoreFont(TFont& font) const {
  QFont f = SampleFont();
  font.SetName(vcl::Utf8ToAnsi(f.family().toStdString()));
  // A size of 0 or less, which Qt reports for fonts sized in pixels, leaves the engine font's size
  // unchanged.
  if (f.pointSize() > 0) font.SetSize(f.pointSize());
  // Only bold and italic are replaced. Every other style bit of the engine font is kept.
  TFontStyles style = static_cast<TFontStyles>(font.Style() & ~(fsBold | fsItalic));
  if (f.bold()) style |= fsBold;
  if (f.italic()) style |= fsItalic;
  font.SetStyle(style);
}

// The described settings are read once here. Every later Info, Bind and Apply works from this
// list.
TpqDocumentDlg::TpqDocumentDlg(TpqCustomDocumentEngine& engine, QWidget* parent)
    : QDialog(parent), Engine(&engine), fSettings(EngineSettings(engine)) {
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  pcDocument = new QTabWidget(this);
  pcDocument->setObjectName("pcDocument");
  layout->addWidget(pcDocument);
  buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(tr("&OK"), QDialogButtonBox::AcceptRole);
  ok->setObjectName("btnOK");
  ok->setDefault(true);
  buttons->addButton(tr("&Cancel"), QDialogButtonBox::RejectRole)->setObjectName("btnCancel");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  buildPreferences();
  buildContent();
  buildBackground();
  pcDocument->setCurrentIndex(0);
  // The preference boxes and the page range are the base dialog's own.
  Bind(chkOpenAfterCreate, "Preferences.OpenAfterCreate");
  Bind(chkEmailAfterCreate, "Preferences.EmailAfterCreate");
  Bind(chkProcessAfterEachPage, "Preferences.ProcessAfterEachPage");
}

TpqDocumentDlg::~TpqDocumentDlg() = default;

// The tooltip is set only when one is given. Bind later fills an empty tooltip from the setting's
// hint.
QCheckBox* TpqDocumentDlg::MakeCheck(QWidget* parent, const QString& caption, const QString& name, const QString& tip) {
  auto* c = new QCheckBox(caption, parent);
  c->setObjectName(name);
  if (!tip.isEmpty()) c->setToolTip(tip);
  return c;
}

void TpqDocumentDlg::buildPreferences() {
  fPreferences = new QWidget;
  auto* v = new QVBoxLayout(fPreferences);
  chkOpenAfterCreate = MakeCheck(fPreferences, tr("&Open After Create"), "chkOpenAfterCreate",
                                 tr("Open the written file with the desktop's default program"));
  chkEmailAfterCreate = MakeCheck(fPreferences, tr("&Email After Create"), "chkEmailAfterCreate",
                                  tr("Collect the written files as mail attachments"));
  chkProcessAfterEachPage = MakeCheck(fPreferences, tr("Process After Each &Page"), "chkProcessAfterEachPage",
                                      tr("Write each page as soon as it is finished instead of at the end"));
  v->addWidget(chkOpenAfterCreate);
  v->addWidget(chkEmailAfterCreate);
  v->addWidget(chkProcessAfterEachPage);
  auto* range = new QGroupBox(tr("Page Range"), fPreferences);
  range->setObjectName("grpPageRange");
  auto* g = new QGridLayout(range);
  rbtnAll = new QRadioButton(tr("&All Pages"), range);
  rbtnAll->setObjectName("rbtnAll");
  rbtnPages = new QRadioButton(tr("Pa&ges:"), range);
  rbtnPages->setObjectName("rbtnPages");
  edPages = new QLineEdit(range);
  edPages->setObjectName("edPages");
  // Digits, commas and dashes only; other keys are discarded.
  edPages->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9,-]*"), edPages));
  auto* hint =
      new QLabel(tr("Enter page numbers and/or page ranges separated by commas. For example, 1,3,5-12"), range);
  hint->setWordWrap(true);
  g->addWidget(rbtnAll, 0, 0);
  g->addWidget(rbtnPages, 1, 0);
  g->addWidget(edPages, 1, 1);
  g->addWidget(hint, 2, 0, 1, 2);
  rbtnAll->setChecked(true);
  // Typing a range selects "Pages". Clearing the field only moves focus to "All Pages", so "Pages"
  // stays checked with an empty range. Text set by LoadFromEngine fires no textEdited signal.
  connect(edPages, &QLineEdit::textEdited, this, [this](const QString& t) {
    if (!t.isEmpty())
      rbtnPages->setChecked(true);
    else
      rbtnAll->setFocus();
  });
  // Choosing "All Pages" empties the range.
  connect(rbtnAll, &QRadioButton::clicked, this, [this] { edPages->clear(); });
  connect(rbtnPages, &QRadioButton::clicked, this, [this] { edPages->setFocus(); });
  v->addWidget(range);
  v->addStretch();
  pcDocument->addTab(fPreferences, tr("P&references"));
}

void TpqDocumentDlg::buildContent() {
  fContent = new QWidget;
  auto* v = new QVBoxLayout(fContent);
  grpItems = new QGroupBox(tr("Items To Render"), fContent);
  grpItems->setObjectName("grpItems");
  auto* h = new QHBoxLayout(grpItems);
  chkText = MakeCheck(grpItems, tr("&Text"), "chkText");
  chkImage = MakeCheck(grpItems, tr("&Image"), "chkImage");
  chkShape = MakeCheck(grpItems, tr("S&hape"), "chkShape");
  h->addWidget(chkText);
  h->addWidget(chkImage);
  h->addWidget(chkShape);
  v->addWidget(grpItems);

  grpImage = new QGroupBox(tr("Images"), fContent);
  grpImage->setObjectName("grpImage");
  auto* f = new QFormLayout(grpImage);
  cbOutputImageFormat = new QComboBox(grpImage);
  cbOutputImageFormat->setObjectName("cbOutputImageFormat");
  // When the engine does not describe this setting, the combo stays empty and disableUnbound later
  // greys it out.
  if (const TpqSettingInfo* i = Info("ImageSettings.OutputImageFormat")) FillCombo(cbOutputImageFormat, i->Values);
  f->addRow(tr("Output Image &Format:"), cbOutputImageFormat);
  edJPEGQuality = new QLineEdit(grpImage);
  edJPEGQuality->setObjectName("edJPEGQuality");
  // Three characters are enough for the largest quality, 100.
  edJPEGQuality->setMaxLength(3);
  edJPEGQuality->setToolTip(tr("1 (smallest file) to 100 (best picture)"));
  lblJPEGQuality = new QLabel(tr("JPEG &Quality:"), grpImage);
  lblJPEGQuality->setBuddy(edJPEGQuality);
  f->addRow(lblJPEGQuality, edJPEGQuality);
  cbImagePixelFormat = new QComboBox(grpImage);
  cbImagePixelFormat->setObjectName("cbImagePixelFormat");
  // The described values stop before "Custom", which is never offered.
  if (const TpqSettingInfo* i = Info("ImageSettings.ImagePixelFormat")) FillCombo(cbImagePixelFormat, i->Values);
  f->addRow(tr("Image Pi&xel Format:"), cbImagePixelFormat);
  edSourceDPI = new QLineEdit(grpImage);
  edSourceDPI->setObjectName("edSourceDPI");
  edSourceDPI->setToolTip(tr("The resolution pictures are taken to have"));
  f->addRow(tr("Source &DPI:"), edSourceDPI);
  v->addWidget(grpImage);
  // Both signals re-run the rule, so JPEG quality can be edited only while images are rendered and
  // the chosen format is JPEG.
  connect(cbOutputImageFormat, &QComboBox::currentIndexChanged, this, [this] { applyOutputImageFormatRule(); });
  connect(chkImage, &QCheckBox::toggled, this, [this] { applyOutputImageFormatRule(); });

  grpDocInfo = new QGroupBox(tr("Document Information"), fContent);
  grpDocInfo->setObjectName("grpDocInfo");
  auto* d = new QFormLayout(grpDocInfo);
  // Adds one labelled line edit to the document-information form.
  auto edit = [&](const QString& caption, const char* name) {
    auto* e = new QLineEdit(grpDocInfo);
    e->setObjectName(name);
    d->addRow(caption, e);
    return e;
  };
  edAuthor = edit(tr("A&uthor:"), "edAuthor");
  edCreator = edit(tr("C&reator:"), "edCreator");
  edKeywords = edit(tr("&Keywords:"), "edKeywords");
  edSubject = edit(tr("Su&bject:"), "edSubject");
  edTitle = edit(tr("Tit&le:"), "edTitle");
  v->addWidget(grpDocInfo);
  v->addStretch();
  pcDocument->addTab(fContent, tr("C&ontent"));
  // Sets the quality field's state before any engine value is loaded.
  applyOutputImageFormatRule();
}

void TpqDocumentDlg::buildBackground() {
  fBackground = new QWidget;
  auto* f = new QFormLayout(fBackground);
  shpBackgroundColor = new TpqColorButton(fBackground);
  shpBackgroundColor->setObjectName("shpBackgroundColor");
  f->addRow(tr("Background &Color:"), shpBackgroundColor);
  auto* pic = new QWidget(fBackground);
  auto* h = new QHBoxLayout(pic);
  h->setContentsMargins(0, 0, 0, 0);
  imgBackgroundImage = new QLabel(pic);
  imgBackgroundImage->setObjectName("imgBackgroundImage");
  imgBackgroundImage->setFixedSize(96, 72);
  imgBackgroundImage->setFrameShape(QFrame::StyledPanel);
  imgBackgroundImage->setAlignment(Qt::AlignCenter);
  h->addWidget(imgBackgroundImage);
  auto* col = new QVBoxLayout;
  btnSelectImage = new QPushButton(tr("&Select Image"), pic);
  btnSelectImage->setObjectName("btnSelectImage");
  btnClearImage = new QPushButton(tr("C&lear"), pic);
  btnClearImage->setObjectName("btnClearImage");
  btnPreviewImage = new QPushButton(tr("&Preview"), pic);
  btnPreviewImage->setObjectName("btnPreviewImage");
  col->addWidget(btnSelectImage);
  col->addWidget(btnClearImage);
  col->addWidget(btnPreviewImage);
  col->addStretch();
  h->addLayout(col);
  f->addRow(tr("Background Image:"), pic);
  cbBackgroundDisplayType = new QComboBox(fBackground);
  cbBackgroundDisplayType->setObjectName("cbBackgroundDisplayType");
  if (const TpqSettingInfo* i = Info("BackgroundImageDisplayType")) FillCombo(cbBackgroundDisplayType, i->Values);
  lblBackgroundDisplayType = new QLabel(tr("Background Display &Type:"), fBackground);
  lblBackgroundDisplayType->setBuddy(cbBackgroundDisplayType);
  f->addRow(lblBackgroundDisplayType, cbBackgroundDisplayType);
  pcDocument->addTab(fBackground, tr("&Background"));

  // An empty path means the file dialog was cancelled, and the picture is left as it is.
  connect(btnSelectImage, &QPushButton::clicked, this, [this] {
    QString path = QFileDialog::getOpenFileName(this, tr("Select Image"), {},
                                                tr("Pictures (*.bmp *.png *.jpg *.jpeg *.gif *.emf *.wmf *.ico)"));
    if (!path.isEmpty()) LoadBackgroundImage(path);
  });
  connect(btnClearImage, &QPushButton::clicked, this, [this] {
    // Clearing installs an empty picture marked as changed, so StoreToEngine writes an empty
    // picture instead of keeping the engine's old one.
    fPicture = std::make_unique<TPicture>();
    fPictureChanged = true;
    imgBackgroundImage->clear();
    updatePictureControls();
  });
  connect(btnPreviewImage, &QPushButton::clicked, this, [this] {
    // The preview shows the label's pixmap, so a picture shown only as size text cannot be
    // previewed.
    TpqImgPrvwDlg preview(imgBackgroundImage->pixmap(), this);
    preview.exec();
  });
  updatePictureControls();
}

// The picture is loaded into a new object, so a load error leaves the previous picture and the
// change flag untouched, and reports false.
bool TpqDocumentDlg::LoadBackgroundImage(const QString& path) {
  auto picture = std::make_unique<TPicture>();
  try {
    picture->LoadFromFile(path.toStdString());
  } catch (const Exception& e) {
    ShowError(QString::fromStdString(e.Message()));
    return false;
  }
  fPicture = std::move(picture);
  fPictureChanged = true;
  // Qt decodes the file a second time just for display. A picture Qt cannot decode is shown as its
  // size instead, for example "640 x 480".
  QPixmap pm(path);
  imgBackgroundImage->setPixmap(pm);
  imgBackgroundImage->setScaledContents(!pm.isNull());
  if (pm.isNull()) imgBackgroundImage->setText(tr("%1 x %2").arg(fPicture->Width()).arg(fPicture->Height()));
  updatePictureControls();
  return true;
}

void TpqDocumentDlg::updatePictureControls() {
  // Once a picture has been picked or cleared, the dialog's own picture counts. Before that, the
  // engine's picture does.
  bool has = fPictureChanged ? (fPicture && !fPicture->Empty()) : !Engine->BackgroundImage().Empty();
  btnClearImage->setEnabled(has);
  btnPreviewImage->setEnabled(has && !imgBackgroundImage->pixmap().isNull());
  lblBackgroundDisplayType->setEnabled(has);
  cbBackgroundDisplayType->setEnabled(has);
}

void TpqDocumentDlg::applyOutputImageFormatRule() {
  // "ifJPEG" is the value name that FillCombo stores as the item data.
  bool on = chkImage->isChecked() && cbOutputImageFormat->currentData().toString() == "ifJPEG";
  lblJPEGQuality->setEnabled(on);
  edJPEGQuality->setEnabled(on);
}

// Returns null when this engine does not describe the setting.
const TpqSettingInfo* TpqDocumentDlg::Info(const std::string& setting) const { return FindSetting(fSettings, setting); }

void TpqDocumentDlg::FillCombo(QComboBox* combo, const std::vector<TpqSettingValue>& values) {
  combo->clear();
  // Shows the caption (or the name when there is no caption) and stores the name as item data,
  // which ControlText returns and SetControlText searches for.
  for (const TpqSettingValue& v : values)
    combo->addItem(QString::fromStdString(v.Caption.empty() ? v.Name : v.Caption), QString::fromStdString(v.Name));
}

// Settings the engine does not describe are dropped, so their controls stay unbound and
// disableUnbound greys them out. The hint becomes the tooltip only when the control has none.
void TpqDocumentDlg::Bind(QWidget* control, const std::string& setting, bool store) {
  if (!Info(setting)) return;
  fBindings.push_back({control, setting, store});
  if (const TpqSettingInfo* i = Info(setting); i && control->toolTip().isEmpty() && !i->Hint.empty())
    control->setToolTip(QString::fromStdString(i->Hint));
}

// Picks the control from the setting's type. A boolean gets a checkbox carrying the caption in a
// one-column row. Other types get a label and an editor: a combo for enumerations, a colour button
// for colours, and a line edit otherwise, masked for secret settings. A setting the engine does
// not describe still gets a line edit, which Bind leaves unbound.
QWidget* TpqDocumentDlg::AddField(QFormLayout* form, const QString& caption, const std::string& setting,
                                  const QString& objectName) {
  const TpqSettingInfo* info = Info(setting);
  QWidget* w = nullptr;
  QWidget* parent = form->parentWidget();
  if (info && info->Type == stBoolean) {
    w = new QCheckBox(caption, parent);
    form->addRow(w);
  } else {
    if (info && info->Type == stEnumeration) {
      auto* c = new QComboBox(parent);
      FillCombo(c, info->Values);
      w = c;
    } else if (info && info->Type == stColor) {
      w = new TpqColorButton(parent);
      // Clears the colour button's fixed tooltip so that Bind can replace it with the setting's
      // hint.
      w->setToolTip({});
    } else {
      auto* e = new QLineEdit(parent);
      if (info && info->Secret) e->setEchoMode(QLineEdit::Password);
      w = e;
    }
    auto* label = new QLabel(caption, parent);
    label->setBuddy(w);
    form->addRow(label, w);
  }
  w->setObjectName(objectName);
  Bind(w, setting);
  return w;
}

// Every setting travels as text: "true" or "false", the combo's value name, the colour's text
// form, code-page bytes, or a checked radio button's value. A control of any other kind gives "".
std::string TpqDocumentDlg::ControlText(QWidget* control) const {
  if (auto* c = qobject_cast<QCheckBox*>(control)) return c->isChecked() ? "true" : "false";
  if (auto* c = qobject_cast<QComboBox*>(control)) return c->currentData().toString().toStdString();
  if (auto* c = qobject_cast<TpqColorButton*>(control)) return ColorText(c->Color());
  // Engine strings are bytes of the system code page.
  if (auto* c = qobject_cast<QLineEdit*>(control)) return vcl::Utf8ToAnsi(c->text().toStdString());
  // A group of radio buttons: the value of the checked one.
  for (QRadioButton* r : control->findChildren<QRadioButton*>())
    if (r->isChecked() && r->property(kSettingValue).isValid())
      return r->property(kSettingValue).toString().toStdString();
  return {};
}

void TpqDocumentDlg::SetControlText(QWidget* control, const std::string& text) {
  if (auto* c = qobject_cast<QCheckBox*>(control)) {
    c->setChecked(text == "true");
  } else if (auto* c = qobject_cast<QComboBox*>(control)) {
    int i = c->findData(QString::fromStdString(text));
    // A value missing from the combo leaves the current selection unchanged.
    if (i >= 0) c->setCurrentIndex(i);
  } else if (auto* c = qobject_cast<TpqColorButton*>(control)) {
    c->SetColor(ParseColor("", text));
  } else if (auto* c = qobject_cast<QLineEdit*>(control)) {
    c->setText(QString::fromStdString(vcl::AnsiToUtf8(text)));
  } else {
    for (QRadioButton* r : control->findChildren<QRadioButton*>())
      if (r->property(kSettingValue).toString().toStdString() == text) r->setChecked(true);
  }
}

void TpqDocumentDlg::LoadBindings() {
  // Copies each binding's engine value, as text, into its control.
  for (const Binding& b : fBindings) SetControlText(b.control, Info(b.setting)->Get(*Engine));
}

// Stores the controls in binding order. Controls that are disabled, or whose bindings are marked
// not to store, are skipped, so a greyed-out JPEG quality keeps the engine's value.
bool TpqDocumentDlg::StoreBindings() {
  for (const Binding& b : fBindings) {
    if (!b.store || !b.control->isEnabled()) continue;
    const TpqSettingInfo* info = Info(b.setting);
    std::string text = ControlText(b.control);
    // An empty JPEG quality keeps the old one; an unreadable one is passed over.
    if (b.control == edJPEGQuality) {
      try {
        if (!text.empty()) info->Set(*Engine, text);
      } catch (const ESettingError&) {}
      continue;
    }
    try {
      info->Set(*Engine, text);
    } catch (const ESettingError& e) {
      ShowError(QString::fromStdString(e.Message()));
      b.control->setFocus();
      // Stops at the first refused value and focuses its control. Settings stored before it stay
      // changed until Apply puts them back.
      return false;
    }
  }
  return true;
}

void TpqDocumentDlg::BindItems() {
  // The three boxes edit the bits of one set; they are read and written together.
  fBindings.push_back({grpItems, "ItemsToRender", true});
}

// Settings this engine lacks are dropped by Bind, and disableUnbound greys out their controls.
void TpqDocumentDlg::BindImageSettings() {
  Bind(cbOutputImageFormat, "ImageSettings.OutputImageFormat");
  Bind(edJPEGQuality, "ImageSettings.JPEGQuality");
  Bind(cbImagePixelFormat, "ImageSettings.ImagePixelFormat");
  Bind(edSourceDPI, "ImageSettings.SourceDPI");
}

void TpqDocumentDlg::BindDocInfo() {
  Bind(edAuthor, "DocInfo.Author");
  Bind(edCreator, "DocInfo.Creator");
  Bind(edKeywords, "DocInfo.Keywords");
  Bind(edSubject, "DocInfo.Subject");
  Bind(edTitle, "DocInfo.Title");
}

void TpqDocumentDlg::BindBackground() {
  Bind(shpBackgroundColor, "BackgroundColor");
  Bind(cbBackgroundDisplayType, "BackgroundImageDisplayType");
  // The empty setting name is never looked up. This binding is recognised by its control alone.
  fBindings.push_back({imgBackgroundImage, "", true});
}

void TpqDocumentDlg::LoadFromEngine() {
  for (const Binding& b : fBindings) {
    // Each box is checked from one bit of the engine's item set.
    if (b.control == grpItems) {
      TpqItemsToRender items = Engine->ItemsToRender();
      chkText->setChecked(items.Contains(irText));
      chkImage->setChecked(items.Contains(irImage));
      chkShape->setChecked(items.Contains(irShape));
    } else if (b.control == imgBackgroundImage) {
      // Forgetting the dialog's picture makes updatePictureControls consult the engine's picture
      // again. That picture is shown only as its size, so Preview stays off until a new picture is
      // chosen.
      fPicture.reset();
      fPictureChanged = false;
      imgBackgroundImage->clear();
      if (!Engine->BackgroundImage().Empty())
        imgBackgroundImage->setText(
            tr("%1 x %2").arg(Engine->BackgroundImage().Width()).arg(Engine->BackgroundImage().Height()));
    } else {
      SetControlText(b.control, Info(b.setting)->Get(*Engine));
    }
  }
  // A non-empty range from the engine selects "Pages" and shows the range.
  const std::string& pages = Engine->PagesToRender();
  rbtnPages->setChecked(!pages.empty());
  rbtnAll->setChecked(pages.empty());
  edPages->setText(QString::fromStdString(pages));
  applyOutputImageFormatRule();
  updatePictureControls();
  // Runs last, because it only ever disables controls that the steps above may have enabled.
  disableUnbound();
}

bool TpqDocumentDlg::StoreToEngine() {
  // Collects the text bindings, while the item set and the picture are handled directly in this
  // loop.
  std::vector<Binding> plain;
  bool storePicture = false;
  for (const Binding& b : fBindings) {
    if (b.control == grpItems) {
      if (!b.store) continue;
      TpqItemsToRender items;
      if (chkText->isChecked()) items.Include(irText);
      if (chkImage->isChecked()) items.Include(irImage);
      if (chkShape->isChecked()) items.Include(irShape);
      // The item set is written at once, before any text value is checked. Apply puts it back if
      // it is a described setting.
      Engine->SetItemsToRender(items);
    } else if (b.control == imgBackgroundImage) {
      storePicture = fPictureChanged;
    } else {
      plain.push_back(b);
    }
  }
  // Swaps in only the text bindings, so that StoreBindings never meets the item or picture
  // binding. The second swap restores the full list.
  std::swap(plain, fBindings);
  bool ok = StoreBindings();
  std::swap(plain, fBindings);
  if (!ok) return false;
  // The picture is not a described setting that OK could put back, so it goes in only once
  // every other field has been accepted.
  if (storePicture) Engine->SetBackgroundImage(fPicture ? *fPicture : TPicture());
  // "All Pages" stores an empty range, which LoadFromEngine reads back as "All Pages".
  Engine->SetPagesToRender(rbtnPages->isChecked() ? edPages->text().toStdString() : std::string());
  return true;
}

void TpqDocumentDlg::showEvent(QShowEvent* event) {
  // Keeps the dialog wide enough for every tab: the tab bar's width, plus both side margins, plus
  // 8 pixels.
  setMinimumWidth(pcDocument->tabBar()->sizeHint().width() + 2 * layout()->contentsMargins().left() + 8);
  QDialog::showEvent(event);
}

bool TpqDocumentDlg::Apply() {
  std::vector<std::string> before;
  // Takes the text value of every described setting before anything is stored.
  for (const TpqSettingInfo& i : fSettings) before.push_back(i.Get(*Engine));
  if (StoreToEngine()) return true;
  // After a refused value, each setting is set back to its earlier text in the same order.
  for (size_t i = 0; i < fSettings.size(); ++i) {
    try {
      fSettings[i].Set(*Engine, before[i]);
    } catch (const ESettingError&) {
      // A value the engine itself holds always reads back; nothing to put right.
    }
  }
  return false;
}

void TpqDocumentDlg::accept() {
  // When a value is refused, the dialog stays open on the failing control.
  if (Apply()) QDialog::accept();
}

void TpqDocumentDlg::disableUnbound() {
  // A control counts as bound when it is a binding's control or contains one, so a group box with
  // one bound field counts as bound.
  auto bound = [this](QWidget* w) {
    for (const Binding& b : fBindings)
      if (b.control == w || w->isAncestorOf(b.control)) return true;
    return false;
  };
  // Controls this engine does not have stay visible (every dialog starts with the same
  // tabs) but cannot be changed.
  for (QWidget* w : {static_cast<QWidget*>(grpImage), static_cast<QWidget*>(grpDocInfo),
                     static_cast<QWidget*>(shpBackgroundColor), static_cast<QWidget*>(cbBackgroundDisplayType)})
    if (!bound(w)) w->setEnabled(false);
  if (!bound(grpImage))
    for (QWidget* w : grpImage->findChildren<QWidget*>()) w->setEnabled(bound(w));
  // Without a picture binding, none of the picture buttons can be used.
  if (!bound(imgBackgroundImage))
    for (QWidget* w : {btnSelectImage, btnClearImage, btnPreviewImage}) w->setEnabled(false);
}

int TpqDocumentDlg::Execute() {
  // The controls are reloaded from the engine each time the dialog opens, so edits dropped with
  // Cancel do not come back.
  LoadFromEngine();
  return exec() == QDialog::Accepted ? mrOk : mrCancel;
}

void TpqDocumentDlg::ShowError(const QString& text) {
  // The text is kept in fLastMessage, where it can still be read after the box has closed.
  fLastMessage = text;
  QMessageBox box(QMessageBox::Critical, windowTitle(), text, QMessageBox::Ok, this);
  box.setObjectName("errorBox");
  box.exec();
}

}  // namespace quill
