// TpqLotusEngine: writes the laid-out cells as a Lotus 1-2-3 worksheet: a margins record,
// then one number or label record per cell. The margins record comes first but holds the
// page settings of the document's end, so its place is kept and it is filled in at the
// end; the cells stream straight to the output in between. After a document the engine's
// MeasurementUnit is muPixels.
#pragma once

#include <string>

#include "sheets/pqCstSpdEng.h"

namespace quill {

class TpqLotusEngine : public TpqCustomSpreadSheetEngine {
public:
  explicit TpqLotusEngine(TComponent* owner = nullptr);
  std::string ClassName() const override { return "TpqLotusEngine"; }

protected:
  void RenderDocBegin() override;
  void RenderDocEnd() override;
  void RenderText(TpqTextItem& item) override;
  // Cells are typed from the system code page's bytes (not counted: the label counts).
  std::string LineBytes(const TpqTextItem& item, size_t i) override;

public:
  // chars as a label's bytes in the character set of 1-2-3 (LMBCS, its default group being
  // code page 850): ASCII and the letters of code page 850 as single bytes, the typographic
  // signs of the first group behind its prefix 01h, any other character of the first plane
  // as Unicode behind 14h. unheld counts the characters it cannot hold (written '?').
  static std::string LmbcsText(std::u16string_view chars, long long& unheld);

private:
  int64_t fMarginsAt = 0;
};

}  // namespace quill
