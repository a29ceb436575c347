// The engines the harness draws through, each with the reader that turns its file into
// pixels. A new engine joins with one row here.

#include "pdf/pqPDFEng.h"
#include "render/RenderHarness.h"
#include "support/Shell.h"

namespace rendertest {

namespace {

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// pdftoppm at 96 dots per inch gives one pixel per page pixel.
std::string pdfToBitmap(const std::string& file, const std::string& bitmapPath, int, int) {
  const std::string stem = bitmapPath.substr(0, bitmapPath.rfind('.'));
  const testsupport::ShellRun r =
      testsupport::Shell("pdftoppm -r 96 -png -singlefile " + quoted(file) + " " + quoted(stem));
  return r.status == 0 && r.out.empty() ? std::string() : "pdftoppm exit " + std::to_string(r.status) + ": " + r.out;
}

}  // namespace

const std::vector<EngineRow>& Engines() {
  static const std::vector<EngineRow> engines = {
      {"pdf", {"pdftoppm"},
       [] {
         auto e = std::make_unique<quill::TpqPDFEngine>();
         // Embedded subsets draw with the same font files as the raster canvas.
         e->PDFPreferences().SetEmbedTrueTypeFonts(quill::etfSubset);
         return std::unique_ptr<quill::TpqCustomDocumentEngine>(std::move(e));
       },
       ".pdf", pdfToBitmap,
       {{"pens", {6, "dash patterns are fixed lengths in points, not the screen's pixel patterns"}},
        {"widepens", {28, "wide pens keep their dash pattern, and inside-frame outlines are not inset"}},
        {"hatches", {120, "hatch lines are 8 points apart, the screen's 8 pixels"}},
        {"winding", {100, "fills use the even-odd rule whatever the polygon fill mode"}},
        {"clips", {260, "a clip rectangle only places images; shapes and text are not cut"}}}},
  };
  return engines;
}

}  // namespace rendertest
