// A headless engine writing to a temporary path of the running test: no setup dialog,
// nothing opened afterwards. Tests derive their own document set-up from it.
#pragma once

#include <string>

#include "engine/pqDocTypes.h"
#include "engine/pqSettings.h"
#include "support/TempPaths.h"

namespace testsupport {

template <class Engine>
struct EngineDoc {
  Engine engine;
  std::string path;  // the file the engine writes: <temp path of name><extension>
  EngineDoc(const std::string& name, const std::string& extension) {
    const std::string base = TempPath(name);
    engine.SetFileName(base);
    path = base + extension;
    engine.Preferences().SetShowSetupDialog(false);
    engine.Preferences().SetOpenAfterCreate(false);
  }
  // Pixels on a sheet of the given paper with no margins, header or footer.
  void Borderless(quill::TpqPaperSize paper) {
    engine.SetMeasurementUnit(quill::muPixels);
    engine.Page().SetPaperSize(paper);
    for (auto l : {quill::plLeftMargin, quill::plRightMargin, quill::plTopMargin, quill::plBottomMargin,
                   quill::plHeaderHeight, quill::plFooterHeight})
      engine.Page().SetPx(l, 0);
  }
};

}  // namespace testsupport
