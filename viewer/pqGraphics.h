// TfrmGraphic, the image window: pictures as pages, one a page, each stretched over or
// centred on a sheet of the default paper. Add/Remove edits the list in TfrmGraphicMerge.
#pragma once

#include "viewer/pqDocView.h"

class QCheckBox;
class QToolButton;
class TfrmGraphicMerge;

namespace quill {
class TpqGraphicDocument;
}

class TfrmGraphic : public TfrmDocumentView {
  Q_OBJECT

public:
  explicit TfrmGraphic(QWidget* parent = nullptr);

  void PreviewIntilize(const std::string& fileName) override;
  // Pictures are exported as they are placed; the window does not turn on the setup dialog
  // nor page-by-page output for the engine.
  void PrepareExport(quill::TpqCustomDocumentEngine& Engine) override {}

  quill::TpqGraphicDocument* Pictures() const;
  // Both tool buttons edit the list in the dialog; `dialog` is shown modally unless a test
  // drives it (then its result is taken as given).
  void EditImageList(TfrmGraphicMerge* dialog = nullptr, bool accepted = true);
  void chbStretchClick();
  void chbCenterClick();

  QToolButton *sbAddItemtoList = nullptr, *sbRemoveItemfromList = nullptr;
  QCheckBox *chbStretch = nullptr, *chbCenter = nullptr;

protected:
  // Puts the current image's flags into the check boxes and its name into the caption.
  void CurrentPageChanged() override;
};
