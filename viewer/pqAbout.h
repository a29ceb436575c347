// The about box, and the program's picture.
#pragma once

#include <QDialog>
#include <QPixmap>

class QPushButton;

// The program's picture, drawn at the given size.
QPixmap VistraneIcon(int size);

class TfrmAbout : public QDialog {
  Q_OBJECT

public:
  explicit TfrmAbout(QWidget* parent = nullptr);
  QPushButton* btnOk = nullptr;
};
