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

private:
  int64_t fMarginsAt = 0;
};

}  // namespace quill
