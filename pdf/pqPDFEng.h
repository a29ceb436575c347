// TpqPDFEngine: the PDF engine component that the application and the report adapters
// create. It adds nothing to TpqExPDFEngine; its class name selects the PDF setup dialog.
#pragma once

#include "pdf/pqExPDFEng.h"

namespace quill {

class TpqPDFEngine : public TpqExPDFEngine {
public:
  explicit TpqPDFEngine(TComponent* owner = nullptr) : TpqExPDFEngine(owner) {}
  std::string ClassName() const override { return "TpqPDFEngine"; }
};

}  // namespace quill
