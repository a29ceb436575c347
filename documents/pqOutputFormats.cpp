/*
 * Builds the table of formats that can be written. Each row pairs a save-dialog extension and
 * description with a factory for its engine and the names that select it. A row for an optional
 * engine is compiled in only when __has_include finds its header and defines the QS_HAVE_ macro
 * that the table tests. OutputFormats builds the table once, and FindOutputFormat and
 * OutputFormatList walk it in order, so row order decides both the filter index and which row a
 * shared name picks.
 */
#include "documents/pqOutputFormats.h"

#include <algorithm>
#include <cctype>

// Each engine's row is compiled in when its unit is part of the library.
#include "images/pqTXTEng.h"
#include "pdf/pqPDFEng.h"
#if __has_include("markup/pqRTFEng.h")
#include "markup/pqRTFEng.h"
// Defined only inside the block, so the table's #ifdef sees it exactly when the header exists.
#define QS_HAVE_RTF 1
#endif
#if __has_include("markup/pqHTMLEng.h")
#include "markup/pqHTMLEng.h"
#define QS_HAVE_HTML 1
#endif
#if __has_include("markup/pqXHTMLEng.h")
#include "markup/pqXHTMLEng.h"
#define QS_HAVE_XHTML 1
#endif
#if __has_include("markup/pqSVGEng.h")
#include "markup/pqSVGEng.h"
#define QS_HAVE_SVG 1
#endif
#if __has_include("sheets/pqXLSEng.h")
#include "sheets/pqXLSEng.h"
#define QS_HAVE_XLS 1
#endif
#if __has_include("sheets/pqDIFEng.h")
#include "sheets/pqDIFEng.h"
#define QS_HAVE_DIF 1
#endif
#if __has_include("sheets/pqQProEng.h")
#include "sheets/pqQProEng.h"
#define QS_HAVE_QPRO 1
#endif
#if __has_include("sheets/pqLotusEng.h")
#include "sheets/pqLotusEng.h"
#define QS_HAVE_LOTUS 1
#endif
#if __has_include("sheets/pqSLKEng.h")
#include "sheets/pqSLKEng.h"
#define QS_HAVE_SYLK 1
#endif
#if __has_include("images/pqPNGEng.h")
#include "images/pqBMPEng.h"
#include "images/pqEMFEng.h"
#include "images/pqGIFEng.h"
#include "images/pqJPEGEng.h"
#include "images/pqPNGEng.h"
#include "images/pqTIFFEng.h"
#include "images/pqWMFEng.h"
// One test on the PNG header admits all seven picture engines together.
#define QS_HAVE_PICTURES 1
#endif

namespace quill {

namespace {

// One plain function per engine type, stored in a row's Create; each call builds a new engine that
// the caller owns.
template <typename Engine>
std::unique_ptr<TpqCustomDocumentEngine> make() {
  return std::make_unique<Engine>();
}

std::string lower(std::string s) {
  // Casting through unsigned char keeps bytes above 127 from reaching tolower as negative values,
  // which would be undefined.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

const std::vector<TpqOutputFormat>& OutputFormats() {
  // A function-local static is built on first use, and its initialisation is thread-safe, so
  // pointers to its rows stay valid for the rest of the program.
  static const std::vector<TpqOutputFormat> formats = {
      {"pdf", "Adobe PDF Files", make<TpqPDFEngine>, {"pdf"}},
#ifdef QS_HAVE_RTF
      {"rtf", "Rich Text Format", make<TpqRTFEngine>, {"rtf"}},
#endif
#ifdef QS_HAVE_HTML
      {"htm", "HyperText Markup Language", make<TpqHTMLEngine>, {"html", "htm"}},
#endif
#ifdef QS_HAVE_XHTML
      // Written under *.htm like HTML; the converter also takes .xhtml for it.
      {"htm", "Extended HyperText Markup Language", make<TpqXHTMLEngine>, {"xhtml"}},
#endif
#ifdef QS_HAVE_SVG
      {"svg", "Scalable Vector Graphics", make<TpqSVGEngine>, {"svg"}},
#endif
      {"txt", "Text Document", make<TpqTextEngine>, {"txt"}},
#ifdef QS_HAVE_XLS
      {"xls", "Microsoft Excel Workbook", make<TpqExcelEngine>, {"xls"}},
#endif
#ifdef QS_HAVE_DIF
      {"dif", "Data Interchange Format", make<TpqDIFEngine>, {"dif"}},
#endif
#ifdef QS_HAVE_QPRO
      {"wb1", "Quattro Pro for Windows", make<TpqQuattroProEngine>, {"wb1"}},
#endif
#ifdef QS_HAVE_LOTUS
      // The writer's files are WK1 worksheets; .wk2 stays for the names users already type.
      {"wk2", "Lotus 1-2-3", make<TpqLotusEngine>, {"wk2", "wk1"}},
#endif
#ifdef QS_HAVE_SYLK
      {"slk", "Symbolic Link", make<TpqSYLKEngine>, {"slk"}},
#endif
#ifdef QS_HAVE_PICTURES
      {"png", "Portable Network Graphics", make<TpqPNGEngine>, {"png"}},
      {"tif", "Tagged Image File Format", make<TpqTIFFEngine>, {"tif", "tiff"}},
      {"bmp", "Windows Bitmap", make<TpqBMPEngine>, {"bmp"}},
      {"jpg", "JPEG File Interchange Format", make<TpqJPEGEngine>, {"jpg", "jpeg"}},
      {"emf", "Enhanced Metafiles", make<TpqEMFEngine>, {"emf"}},
      {"wmf", "Windows Metafiles", make<TpqWMFEngine>, {"wmf"}},
      {"gif", "Graphics Interchange Format", make<TpqGIFEngine>, {"gif"}},
#endif
  };
  return formats;
}

const TpqOutputFormat* FindOutputFormat(const std::string& extension) {
  // The stored names are all lower case, so ".PDF" matches as "pdf".
  std::string ext = lower(extension);
  // Only one leading dot is dropped: "..pdf" matches nothing.
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  // Lookup goes by Names, never by Extension, so the XHTML row, whose Extension is also htm, is
  // reached only through "xhtml". The first row holding the name wins.
  for (const TpqOutputFormat& f : OutputFormats())
    for (const std::string& name : f.Names)
      if (name == ext) return &f;
  // An empty extension, or one that no compiled-in row names, gives nullptr.
  return nullptr;
}

std::string OutputFormatList() {
  std::string list;
  // Only each row's first name is listed, and rows left out of the build drop out too: without the
  // markup engines the list starts "pdf, txt".
  for (const TpqOutputFormat& f : OutputFormats()) list += (list.empty() ? "" : ", ") + f.Names.front();
  return list;
}

}  // namespace quill
