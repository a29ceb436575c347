// TpqExcelEngine: the workbook writer with pictures and drawing objects, as the component
// the applications place.
#pragma once

#include "sheets/pqExXLSEng.h"

namespace quill {

class TpqExcelEngine : public TpqExExcelEngine {
public:
  explicit TpqExcelEngine(TComponent* owner = nullptr) : TpqExExcelEngine(owner) {}
  std::string ClassName() const override { return "TpqExcelEngine"; }
};

}  // namespace quill
