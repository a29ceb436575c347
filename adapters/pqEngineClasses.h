// The engine classes the adapters tell apart when they choose a per-format filter or
// device class. An engine belongs to a class when its ClassName() is that class's name (an
// engine derived from one without a name of its own inherits it); creating an engine of a
// class builds the class's own engine (every file format of the library; not the clipboard).
#pragma once

#include <memory>

#include "engine/pqCstDocEng.h"

namespace quill {

enum TpqEngineClass : uint8_t {
  ekPDF,
  ekRTF,
  ekHTML,
  ekXHTML,
  ekSVG,
  ekText,
  ekExcel,
  ekQuattroPro,
  ekSYLK,
  ekDIF,
  ekLotus,
  ekBMP,
  ekJPEG,
  ekGIF,
  ekEMF,
  ekWMF,
  ekTIFF,
  ekPNG,
  ekClipboard
};

// "TpqPDFEngine", "TpqClipboard" ...
const char* EngineClassName(TpqEngineClass k);
bool EngineIsA(const TpqCustomDocumentEngine& engine, TpqEngineClass k);
// A new engine of the class with no owner; raises Exception "The ... engine is not part of
// this build" when no engine of the build has that class.
std::unique_ptr<TpqCustomDocumentEngine> CreateEngineOfClass(TpqEngineClass k);

}  // namespace quill
