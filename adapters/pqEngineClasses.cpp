/*
 * Names the engine classes the adapters tell apart, tests an engine against a class, and creates a
 * new engine of a class. The name array and the maker table are both indexed directly by
 * TpqEngineClass, so their entries must follow the enum order. CreateEngineOfClass has a null
 * maker for ekClipboard, which makes it raise instead of returning an engine.
 */
#include "adapters/pqEngineClasses.h"

#include "images/pqBMPEng.h"
#include "images/pqEMFEng.h"
#include "images/pqGIFEng.h"
#include "images/pqJPEGEng.h"
#include "images/pqPNGEng.h"
#include "images/pqTIFFEng.h"
#include "images/pqTXTEng.h"
#include "images/pqWMFEng.h"
#include "markup/pqHTMLEng.h"
#include "markup/pqRTFEng.h"
#include "markup/pqSVGEng.h"
#include "markup/pqXHTMLEng.h"
#include "pdf/pqPDFEng.h"
#include "sheets/pqDIFEng.h"
#include "sheets/pqLotusEng.h"
#include "sheets/pqQProEng.h"
#include "sheets/pqSLKEng.h"
#include "sheets/pqXLSEng.h"

namespace quill {

// k must lie in ekPDF..ekClipboard, because the array is indexed without a check.
const char* EngineClassName(TpqEngineClass k) {
  static const char* const names[] = {"TpqPDFEngine",  "TpqRTFEngine",  "TpqHTMLEngine",  "TpqXHTMLEngine",
                                      "TpqSVGEngine",  "TpqTextEngine", "TpqExcelEngine", "TpqQuattroProEngine",
                                      "TpqSYLKEngine", "TpqDIFEngine",  "TpqLotusEngine", "TpqBMPEngine",
                                      "TpqJPEGEngine", "TpqGIFEngine",  "TpqEMFEngine",   "TpqWMFEngine",
                                      "TpqTIFFEngine", "TpqPNGEngine",  "TpqClipboard"};
  return names[k];
}

// For PDF and Text, any subclass matches through dynamic_cast, even one with its own ClassName.
// Every other class matches only when ClassName equals the listed name, so an engine derived from
// one of them with a name of its own does not match.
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

namespace {

// Gives each engine type a maker with one plain function-pointer signature, so all of them fit in
// one table.
template <typename Engine>
std::unique_ptr<TpqCustomDocumentEngine> make() {
  return std::make_unique<Engine>();
}

}  // namespace

std::unique_ptr<TpqCustomDocumentEngine> CreateEngineOfClass(TpqEngineClass k) {
  // In TpqEngineClass order. The clipboard is no file format: the adapters never create it.
  using Maker = std::unique_ptr<TpqCustomDocumentEngine> (*)();
  // A null entry marks a class with no engine. For k == ekClipboard the call raises "The
  // TpqClipboard engine is not part of this build".
  static const Maker makers[] = {make<TpqPDFEngine>,
                                 make<TpqRTFEngine>,
                                 make<TpqHTMLEngine>,
                                 make<TpqXHTMLEngine>,
                                 make<TpqSVGEngine>,
                                 make<TpqTextEngine>,
                                 make<TpqExcelEngine>,
                                 make<TpqQuattroProEngine>,
                                 make<TpqSYLKEngine>,
                                 make<TpqDIFEngine>,
                                 make<TpqLotusEngine>,
                                 make<TpqBMPEngine>,
                                 make<TpqJPEGEngine>,
                                 make<TpqGIFEngine>,
                                 make<TpqEMFEngine>,
                                 make<TpqWMFEngine>,
                                 make<TpqTIFFEngine>,
                                 make<TpqPNGEngine>,
                                 nullptr};
  // The table must have one entry per enum value. Adding a value without a maker changes
  // ekClipboard and stops the build here.
  static_assert(std::size(makers) == ekClipboard + 1);
  if (makers[k]) return makers[k]();
  throw Exception(std::string("The ") + EngineClassName(k) + " engine is not part of this build");
}

}  // namespace quill
