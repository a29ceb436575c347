#include "adapters/pqEngineClasses.h"

#include "images/pqTXTEng.h"
#include "pdf/pqPDFEng.h"
#include "viewer/core/pqOutputFormats.h"

namespace quill {

const char* EngineClassName(TpqEngineClass k) {
  static const char* const names[] = {"TpqPDFEngine",  "TpqRTFEngine",  "TpqHTMLEngine",  "TpqXHTMLEngine",
                                      "TpqSVGEngine",  "TpqTextEngine", "TpqExcelEngine", "TpqQuattroProEngine",
                                      "TpqSYLKEngine", "TpqDIFEngine",  "TpqLotusEngine", "TpqBMPEngine",
                                      "TpqJPEGEngine", "TpqGIFEngine",  "TpqEMFEngine",   "TpqWMFEngine",
                                      "TpqTIFFEngine", "TpqPNGEngine",  "TpqClipboard"};
  return names[k];
}

bool EngineIsA(const TpqCustomDocumentEngine& engine, TpqEngineClass k) {
  switch (k) {
    case ekPDF:
      if (dynamic_cast<const TpqPDFEngine*>(&engine)) return true;
      break;
    case ekText:
      if (dynamic_cast<const TpqTextEngine*>(&engine)) return true;
      break;
    default: break;
  }
  return engine.ClassName() == EngineClassName(k);
}

std::unique_ptr<TpqCustomDocumentEngine> CreateEngineOfClass(TpqEngineClass k) {
  if (k == ekPDF) return std::make_unique<TpqPDFEngine>();
  if (k == ekText) return std::make_unique<TpqTextEngine>();
  for (const TpqOutputFormat& f : OutputFormats()) {
    std::unique_ptr<TpqCustomDocumentEngine> e = f.Create();
    if (e && e->ClassName() == EngineClassName(k)) return e;
  }
  throw Exception(std::string("The ") + EngineClassName(k) + " engine is not part of this build");
}

}  // namespace quill
