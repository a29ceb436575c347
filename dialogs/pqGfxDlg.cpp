/*
 * Builds the picture engines' setup dialogs on top of the document dialog. TpqGraphicsDlg binds
 * the content items, the image pixel format, the source DPI and the background, then adds a
 * "Quality & Scaling" tab with scale edits, a pixel-format combo and a Monochrome check. The combo
 * and the check are bound with store false, so every picture dialog loads them, but only the JPEG,
 * GIF and BMP dialogs write them, by calling StorePixelFormat. Each format's dialog runs the base
 * constructor first, sets its title and object name, then adds rows to the quality form or, for
 * PNG, an Advanced tab.
 */
#include "dialogs/pqGfxDlg.h"

#include <QRegularExpressionValidator>

#include "images/pqPNGEng.h"

namespace quill {

TpqGraphicsDlg::TpqGraphicsDlg(TpqCustomDocumentEngine& engine, QWidget* parent) : TpqDocumentDlg(engine, parent) {
  BindItems();
  Bind(cbImagePixelFormat, "ImageSettings.ImagePixelFormat");
  Bind(edSourceDPI, "ImageSettings.SourceDPI");
  BindBackground();
  // Made without a parent; addTab at the end of the constructor reparents the page into the tab
  // widget.
  fQuality = new QWidget;
  fQualityForm = new QFormLayout(fQuality);
  // The cast relies on the engine describing ScaleX and ScaleY as plain values, so that AddField
  // returns an edit.
  edScaleX = static_cast<QLineEdit*>(AddField(fQualityForm, tr("Scale &X:"), "ScaleX", "edScaleX"));
  edScaleY = static_cast<QLineEdit*>(AddField(fQualityForm, tr("Scale &Y:"), "ScaleY", "edScaleY"));
  // The validator accepts only digits and dots: "1.5" and the empty text pass, while "-1" and
  // "1e3" are refused as typed. "1.2.3" still passes and is left to the setting's parse when the
  // dialog stores.
  for (QLineEdit* e : {edScaleX, edScaleY})
    e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9.]*"), e));
  cbPixelFormat = new QComboBox(fQuality);
  cbPixelFormat->setObjectName("cbPixelFormat");
  // When the engine describes no PixelFormat, the combo stays empty.
  if (const TpqSettingInfo* i = Info("PixelFormat")) FillCombo(cbPixelFormat, i->Values);
  fQualityForm->addRow(tr("Pixel &Format:"), cbPixelFormat);
  chkMonochrome = MakeCheck(fQuality, tr("&Monochrome"), "chkMonochrome", tr("Black and white only"));
  fQualityForm->addRow(chkMonochrome);
  // Shown by every picture dialog, stored by those whose format has them.
  fBindings.push_back({cbPixelFormat, "PixelFormat", false});
  fBindings.push_back({chkMonochrome, "Monochrome", false});
  pcDocument->addTab(fQuality, tr("&Quality && Scaling"));
}

// Runs after the base constructor has pushed both bindings, so it finds them and turns their store
// flag on; a second call changes nothing.
void TpqGraphicsDlg::StorePixelFormat() {
  for (Binding& b : fBindings)
    if (b.control == cbPixelFormat || b.control == chkMonochrome) b.store = true;
}

TpqPNGEngineDlg::TpqPNGEngineDlg(TpqCustomDocumentEngine& engine, QWidget* parent) : TpqGraphicsDlg(engine, parent) {
  setWindowTitle(tr("PNG Engine Setup"));
  setObjectName("TpqPNGEngineDlg");
  BindDocInfo();
  auto* tab = new QWidget;
  auto* v = new QVBoxLayout(tab);
  auto* top = new QWidget(tab);
  auto* tf = new QFormLayout(top);
  // The cast relies on ColorType being an enumeration setting, so that AddField returns a combo
  // whose item data holds each value's name.
  auto* colorType = static_cast<QComboBox*>(AddField(tf, tr("Color &Type:"), "ColorType", "cbColorType"));
  v->addWidget(top);
  chkPixelDimensions =
      MakeCheck(tab, tr("Pixel &Dimensions"), "chkPixelDimensions", tr("Write the physical size of a pixel"));
  Bind(chkPixelDimensions, "PixelDimensions.Enabled");
  v->addWidget(chkPixelDimensions);
  grpPixelDimensions = new QGroupBox(tab);
  auto* pf = new QFormLayout(grpPixelDimensions);
  AddField(pf, tr("X Pixels Per &Unit:"), "PixelDimensions.XPixelsPerUnit", "edXPixelsPerUnit");
  AddField(pf, tr("Y Pixels Per U&nit:"), "PixelDimensions.YPixelsPerUnit", "edYPixelsPerUnit");
  AddField(pf, tr("Unit &Specifier:"), "PixelDimensions.UnitSpecifier", "cbUnitSpecifier");
  v->addWidget(grpPixelDimensions);
  chkTransparency = MakeCheck(tab, tr("T&ransparency"), "chkTransparency");
  Bind(chkTransparency, "Transparency.Enabled");
  v->addWidget(chkTransparency);
  grpTransparency = new QGroupBox(tab);
  auto* trf = new QFormLayout(grpTransparency);
  QWidget* alpha = AddField(trf, tr("Image &Alpha:"), "Transparency.ImageAlpha", "edImageAlpha");
  alpha->setToolTip(tr("Opacity in percent, for the colour types with alpha"));
  QWidget* color = AddField(trf, tr("Transparency &Color:"), "Transparency.TransColor", "shpTransparencyColor");
  color->setToolTip(tr("Click to select the colour that becomes transparent (Grayscale and RGB)"));
  // The alpha types carry ImageAlpha; the others a transparent colour.
  auto rule = [alpha, color, colorType] {
    QString t = colorType->currentData().toString();
    bool withAlpha = t == "ctRGBA" || t == "ctGrayAlpha";
    alpha->setEnabled(withAlpha);
    color->setEnabled(!withAlpha);
  };
  // Reruns the rule whenever loading or the user changes the type; the direct call just below
  // covers the combo's state at construction.
  connect(colorType, &QComboBox::currentIndexChanged, this, rule);
  rule();
  v->addWidget(grpTransparency);
  v->addStretch();
  pcDocument->addTab(tab, tr("Ad&vanced"));
  // toggled fires only when the check changes, so LoadFromEngine sets both groups itself after
  // loading.
  connect(chkPixelDimensions, &QCheckBox::toggled, grpPixelDimensions, &QWidget::setEnabled);
  connect(chkTransparency, &QCheckBox::toggled, grpTransparency, &QWidget::setEnabled);
}

// The parent loads every binding first, and the groups are then matched to the loaded checks,
// which may not have emitted toggled.
void TpqPNGEngineDlg::LoadFromEngine() {
  TpqGraphicsDlg::LoadFromEngine();
  grpPixelDimensions->setEnabled(chkPixelDimensions->isChecked());
  grpTransparency->setEnabled(chkTransparency->isChecked());
}

TpqTIFFEngineDlg::TpqTIFFEngineDlg(TpqCustomDocumentEngine& engine, QWidget* parent) : TpqGraphicsDlg(engine, parent) {
  setWindowTitle(tr("TIFF Engine Setup"));
  setObjectName("TpqTIFFEngineDlg");
  BindDocInfo();
  // These rows go below the scale, pixel-format and monochrome rows that the base constructor
  // already put in the quality form.
  AddField(qualityForm(), tr("&Grayscale"), "Grayscale", "chkGrayscale");
  AddField(qualityForm(), tr("M&ulti Page"), "MultiPage", "chkMultiPage")->setToolTip(tr("Every page in one file"));
  AddField(qualityForm(), tr("&Compression Type:"), "CompressionType", "cbCompressionType");
}

TpqJPEGEngineDlg::TpqJPEGEngineDlg(TpqCustomDocumentEngine& engine, QWidget* parent) : TpqGraphicsDlg(engine, parent) {
  setWindowTitle(tr("JPEG Engine Setup"));
  setObjectName("TpqJPEGEngineDlg");
  // Must come after the base constructor, which made the bindings it flips.
  StorePixelFormat();
  AddField(qualityForm(), tr("&Progressive Encoding"), "ProgressiveEncoding", "chkProgressiveEncoding")
      ->setToolTip(tr("The picture appears coarse first and sharpens while it loads"));
  AddField(qualityForm(), tr("Q&uality:"), "Quality", "edQuality");
}

TpqGIFEngineDlg::TpqGIFEngineDlg(TpqCustomDocumentEngine& engine, QWidget* parent) : TpqGraphicsDlg(engine, parent) {
  setWindowTitle(tr("GIF Engine Setup"));
  setObjectName("TpqGIFEngineDlg");
  StorePixelFormat();
}

TpqBMPEngineDlg::TpqBMPEngineDlg(TpqCustomDocumentEngine& engine, QWidget* parent) : TpqGraphicsDlg(engine, parent) {
  setWindowTitle(tr("BMP Engine Setup"));
  setObjectName("TpqBMPEngineDlg");
  StorePixelFormat();
}

// WMF and EMF never call StorePixelFormat, so the pixel format and Monochrome are shown but never
// written.
TpqWMFEngineDlg::TpqWMFEngineDlg(TpqCustomDocumentEngine& engine, QWidget* parent) : TpqGraphicsDlg(engine, parent) {
  setWindowTitle(tr("WMF Engine Setup"));
  setObjectName("TpqWMFEngineDlg");
}

TpqEMFEngineDlg::TpqEMFEngineDlg(TpqCustomDocumentEngine& engine, QWidget* parent) : TpqGraphicsDlg(engine, parent) {
  setWindowTitle(tr("EMF Engine Setup"));
  setObjectName("TpqEMFEngineDlg");
}

}  // namespace quill
