// TpqHTMLEngine: the HTML engine component that the application and the report adapters
// create. It adds nothing to TpqExHTMLEngine; its class name selects the HTML setup dialog.
#pragma once

#include "markup/pqExHTMLEng.h"

namespace quill {

class TpqHTMLEngine : public TpqExHTMLEngine {
public:
  explicit TpqHTMLEngine(TComponent* owner = nullptr) : TpqExHTMLEngine(owner) {}
  std::string ClassName() const override { return "TpqHTMLEngine"; }
};

}  // namespace quill
