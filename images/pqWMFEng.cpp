/*
 * Sets up the inherited metafile engine with the "wmf" extension, its description, and Enhanced
 * switched off.
 */
#include "images/pqWMFEng.h"

namespace quill {

TpqWMFEngine::TpqWMFEngine(TComponent* owner) : TpqMetafileEngine(owner) {
  SetFileExtension("wmf");
  SetFileDescription("Windows Metafiles");
  SetEnhanced(false);
}

}  // namespace quill
