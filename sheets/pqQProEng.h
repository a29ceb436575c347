// TpqQuattroProEngine: writes the laid-out cells as a Quattro Pro for Windows notebook
// (.wb1): fonts, a 16-colour palette and cell styles, then the cells. The formatting
// records come first in the file but are known only when every cell has been seen, so the
// cell records wait in memory until the document ends (about 20 bytes a cell).
//
// Colours after the sixteenth share the first palette entry (white).
#pragma once

#include <string>

#include "sheets/pqCstXLSEng.h"

namespace quill {

class TpqQuattroProEngine : public TpqCustomSpreadSheetEngine {
public:
  explicit TpqQuattroProEngine(TComponent* owner = nullptr);
  std::string ClassName() const override { return "TpqQuattroProEngine"; }

  // Below 16 the table's index, else 0.
  int GetColorIndex(TColor color) override;

protected:
  void RenderDocBegin() override;
  void RenderDocEnd() override;
  void RenderText(TpqTextItem& item) override;

private:
  TpqRecordBuffer fCells;
};

}  // namespace quill
