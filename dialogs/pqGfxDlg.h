// TpqGraphicsDlg and the picture engines' dialogs: items, resolution, background and the
// "Quality & Scaling" tab for all; each format adds its own options.
#pragma once

#include "dialogs/pqDocDlg.h"

namespace quill {

class TpqGraphicsDlg : public TpqDocumentDlg {
  Q_OBJECT
public:
  explicit TpqGraphicsDlg(TpqCustomDocumentEngine& engine, QWidget* parent = nullptr);
  QWidget* tabQuality() const { return fQuality; }
  QFormLayout* qualityForm() const { return fQualityForm; }
  QLineEdit *edScaleX, *edScaleY;
  QComboBox* cbPixelFormat;
  QCheckBox* chkMonochrome;

protected:
  // The JPEG, GIF and BMP dialogs store the pixel format and "Monochrome".
  void StorePixelFormat();

private:
  QWidget* fQuality;
  QFormLayout* fQualityForm;
};

class TpqPNGEngineDlg : public TpqGraphicsDlg {
  Q_OBJECT
public:
  explicit TpqPNGEngineDlg(TpqCustomDocumentEngine& engine, QWidget* parent = nullptr);
  void LoadFromEngine() override;
  QCheckBox *chkPixelDimensions, *chkTransparency;
  QGroupBox *grpPixelDimensions, *grpTransparency;
};

class TpqTIFFEngineDlg : public TpqGraphicsDlg {
  Q_OBJECT
public:
  explicit TpqTIFFEngineDlg(TpqCustomDocumentEngine& engine, QWidget* parent = nullptr);
};

class TpqJPEGEngineDlg : public TpqGraphicsDlg {
  Q_OBJECT
public:
  explicit TpqJPEGEngineDlg(TpqCustomDocumentEngine& engine, QWidget* parent = nullptr);
};

class TpqGIFEngineDlg : public TpqGraphicsDlg {
  Q_OBJECT
public:
  explicit TpqGIFEngineDlg(TpqCustomDocumentEngine& engine, QWidget* parent = nullptr);
};

class TpqBMPEngineDlg : public TpqGraphicsDlg {
  Q_OBJECT
public:
  explicit TpqBMPEngineDlg(TpqCustomDocumentEngine& engine, QWidget* parent = nullptr);
};

class TpqWMFEngineDlg : public TpqGraphicsDlg {
  Q_OBJECT
public:
  explicit TpqWMFEngineDlg(TpqCustomDocumentEngine& engine, QWidget* parent = nullptr);
};

class TpqEMFEngineDlg : public TpqGraphicsDlg {
  Q_OBJECT
public:
  explicit TpqEMFEngineDlg(TpqCustomDocumentEngine& engine, QWidget* parent = nullptr);
};

}  // namespace quill
