// The engines the harness draws through, each with the reader that turns its file into
// pixels. A new engine joins with one row here.

#include <filesystem>

#include "images/pqPNGEng.h"
#include "images/pqTIFFEng.h"
#include "markup/pqHTMLEng.h"
#include "markup/pqSVGEng.h"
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

// A browser's picture of the page at one CSS pixel per page pixel. The window is the page's
// size; a private profile keeps parallel runs apart.
std::string htmlToBitmap(const std::string& file, const std::string& bitmapPath, int w, int h) {
  const std::string profile = bitmapPath + "-profile";
  const testsupport::ShellRun r = testsupport::Shell(
      "timeout 120 chromium --headless=new --no-sandbox --disable-gpu --no-first-run --hide-scrollbars "
      "--force-device-scale-factor=1 --user-data-dir=" +
      quoted(profile) + " --window-size=" + std::to_string(w) + "," + std::to_string(h) +
      " --screenshot=" + quoted(bitmapPath) + " " + quoted("file://" + file));
  std::error_code ec;
  std::filesystem::remove_all(profile, ec);
  return std::filesystem::exists(bitmapPath) ? std::string()
                                             : "chromium exit " + std::to_string(r.status) + ": " + r.out;
}

// rsvg-convert at the page's own size, over white as the screen's page is.
std::string svgToBitmap(const std::string& file, const std::string& bitmapPath, int w, int h) {
  const testsupport::ShellRun r =
      testsupport::Shell("rsvg-convert -b white -w " + std::to_string(w) + " -h " + std::to_string(h) + " -o " +
                         quoted(bitmapPath) + " " + quoted(file));
  return r.status == 0 ? std::string() : "rsvg-convert exit " + std::to_string(r.status) + ": " + r.out;
}

// The picture engines' files decoded by ImageMagick (libpng, libtiff): the first page.
std::string decodePicture(const std::string& file, const std::string& bitmapPath, int, int) {
  const testsupport::ShellRun r =
      testsupport::Shell("convert -regard-warnings " + quoted(file + "[0]") + " -alpha off " + quoted(bitmapPath));
  return r.status == 0 ? std::string() : "convert exit " + std::to_string(r.status) + ": " + r.out;
}

}  // namespace

const std::vector<EngineRow>& Engines() {
  static const std::vector<EngineRow> engines = {
      {"pdf",
       {"pdftoppm"},
       [] {
         auto e = std::make_unique<quill::TpqPDFEngine>();
         // Embedded subsets draw with the same font files as the raster canvas.
         e->PDFPreferences().SetEmbedTrueTypeFonts(quill::etfSubset);
         return std::unique_ptr<quill::TpqCustomDocumentEngine>(std::move(e));
       },
       ".pdf",
       pdfToBitmap,
       {{"pens", {6, "dash patterns are fixed lengths in points, not the screen's pixel patterns"}},
        {"widepens", {28, "wide pens keep their dash pattern, and inside-frame outlines are not inset"}},
        {"hatches", {120, "hatch lines are 8 points apart, the screen's 8 pixels"}},
        {"winding", {100, "fills use the even-odd rule whatever the polygon fill mode"}}}},
      {"html",
       {"chromium"},
       [] {
         // One file per page: its items sit at the page's own coordinates.
         auto e = std::make_unique<quill::TpqHTMLEngine>();
         e->HTMLPreferences().SetSingleFile(false);
         return std::unique_ptr<quill::TpqCustomDocumentEngine>(std::move(e));
       },
       "1.htm",
       htmlToBitmap,
       {{"pens", {6, "dashed and dotted borders follow the browser's own dash lengths"}},
        {"hatches", {100, "hatched shapes are pictures whose hatch lines start at the picture's corner"}},
        {"winding", {100, "shapes other than lines and rectangles are pictures drawn with the even-odd rule"}}}},
      {"svg",
       {"rsvg-convert"},
       [] {
         // PNG pictures, so that what differs is placement and scaling, not JPEG noise.
         auto e = std::make_unique<quill::TpqSVGEngine>();
         e->ImageSettings().SetOutputImageFormat(quill::ifPNG);
         return std::unique_ptr<quill::TpqCustomDocumentEngine>(std::move(e));
       },
       "1.svg",
       svgToBitmap,
       {{"pens", {25, "dash patterns are fixed lengths in millimetres, not the screen's pixel patterns"}},
        {"widepens", {22, "wide pens keep their dash pattern, and inside-frame outlines are not inset"}},
        {"hatches", {130, "hatch patterns are 10 pixels apart, the screen's 8"}},
        {"winding", {80, "polygons are filled by the even-odd rule whatever the polygon fill mode"}},
        {"clips", {30, "the clipped 28-point text is laid out with the reader's own glyph advances"}},
        {"metafile", {6, "the recorded metafile's lines and text are scaled by the reader"}}}},
      // One file a page: base name + page number + ".png".
      {"png",
       {"convert"},
       [] { return std::unique_ptr<quill::TpqCustomDocumentEngine>(std::make_unique<quill::TpqPNGEngine>()); },
       "1.png",
       decodePicture,
       {{"winding", {70, "the page's items carry no polygon fill mode: fills use the even-odd rule"}}}},
      {"tiff",
       {"convert"},
       [] { return std::unique_ptr<quill::TpqCustomDocumentEngine>(std::make_unique<quill::TpqTIFFEngine>()); },
       ".tif",
       decodePicture,
       {{"winding", {70, "the page's items carry no polygon fill mode: fills use the even-odd rule"}}}},
  };
  return engines;
}

}  // namespace rendertest
