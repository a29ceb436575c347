// Feeds arbitrary bytes to the metafile processor as an EMF, through an engine that records
// everything: records may be skipped, nothing may crash, hang or read outside the data.
#include <cstddef>
#include <cstdint>

#include "engine/pqMetafileProcessor.h"
#include "tests/support/RecordingEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testsupport::RecordingEngine engine;
  engine.SetSortText((size & 1) != 0);  // both places text items can go
  engine.BeginDoc();
  quill::TpqMetafileProcessor processor(engine);
  processor.PlayEmf(data, size, 0, 0);
  engine.EndDoc();  // the items reach the render calls too
  return 0;
}
