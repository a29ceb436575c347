/*
 * Configures the metafile engine to save each page as an enhanced metafile.
 */
#include "images/pqEMFEng.h"

namespace quill {

TpqEMFEngine::TpqEMFEngine(TComponent* owner) : TpqMetafileEngine(owner) {
  SetFileExtension("emf");
  SetFileDescription("Enhanced Metafiles");
  SetEnhanced(true);
}

}  // namespace quill
