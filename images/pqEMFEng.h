// TpqEMFEngine: every page as one enhanced metafile ("emf").
#pragma once

#include <string>

#include "images/pqMetafileEng.h"

namespace quill {

class TpqEMFEngine : public TpqMetafileEngine {
public:
  explicit TpqEMFEngine(TComponent* owner = nullptr);
  std::string ClassName() const override { return "TpqEMFEngine"; }
};

}  // namespace quill
