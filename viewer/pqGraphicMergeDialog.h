// TfrmGraphicMerge, the "Add & Remove Images" dialog of the image window: a list of picture
// files that can be added to, removed from and reordered. Each line may carry the placement
// settings of an image already in the window; new lines carry none until accepted.
#pragma once

#include <QDialog>

#include <optional>
#include <string>
#include <vector>

#include "documents/pqGraphicDocument.h"

class QListWidget;
class QPushButton;

class TfrmGraphicMerge : public QDialog {
  Q_OBJECT

public:
  struct Line {
    std::string FileName;
    std::optional<quill::TGraphicSettings> Settings;
  };

  explicit TfrmGraphicMerge(QWidget* parent = nullptr);

  void SetLines(std::vector<Line> lines);
  const std::vector<Line>& Lines() const { return fLines; }
  // The files the Add button appends; the default asks with a picture open dialog.
  void SetPictureChooser(std::function<std::vector<std::string>()> chooser) { fChooser = std::move(chooser); }

  void sbAddGraphicClick();
  void sbRemoveGraphicClick();
  void sbUpArrowClick();
  void sbDownArrowClick();

  QListWidget* lbGraphicFilelist = nullptr;
  QPushButton *sbAddGraphic = nullptr, *sbRemoveGraphic = nullptr, *sbUpArrow = nullptr, *sbDownArrow = nullptr;

private:
  void Refill(int current);
  void UpdateButtons();
  std::vector<Line> fLines;
  std::function<std::vector<std::string>()> fChooser;
};
