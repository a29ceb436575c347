// TpqWMFEngine: every page as one Windows metafile with the placeable header ("wmf"), to files and to a stream alike.
#pragma once

#include <string>

#include "images/pqMetafileEng.h"

namespace quill {

class TpqWMFEngine : public TpqMetafileEngine {
public:
  explicit TpqWMFEngine(TComponent* owner = nullptr);
  std::string ClassName() const override { return "TpqWMFEngine"; }
};

}  // namespace quill
