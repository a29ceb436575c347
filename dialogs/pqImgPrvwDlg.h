// TpqImgPrvwDlg: shows a background picture at its natural size inside a framed panel.
#pragma once

#include <QDialog>
#include <QPixmap>

namespace quill {

class TpqImgPrvwDlg : public QDialog {
  Q_OBJECT
public:
  TpqImgPrvwDlg(const QPixmap& picture, QWidget* parent = nullptr);
};

}  // namespace quill
