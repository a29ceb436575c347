/*
 * Holds the table of writable output formats, built once on first use, and looks rows up by
 * extension. FindOutputFormat drops one leading dot and lower-cases its argument, so ".PDF" and
 * "pdf" find the same row. Returned pointers stay valid because the table is a function-local
 * static.
 */
#include "viewer/core/pqOutputFormats.h"

#include <algorithm>
#include <cctype>

#include "images/pqTXTEng.h"
#include "markup/pqRTFEng.h"
#include "markup/pqSVGEng.h"
#include "pdf/pqPDFEng.h"

namespace quill {

namespace {
// Each row's factory creates a fresh engine every time it is called.
template <typename Engine>
std::unique_ptr<TpqCustomDocumentEngine> make() {
  return std::make_unique<Engine>();
}
}  // namespace

const std::vector<TpqOutputFormat>& OutputFormats() {
  static const std::vector<TpqOutputFormat> formats = {
      {"txt", "Text file", make<TpqTextEngine>},
      {"pdf", "Adobe PDF Files", make<TpqPDFEngine>},
      {"rtf", "Rich Text Format", make<TpqRTFEngine>},
      {"svg", "Scalable Vector Graphics", make<TpqSVGEngine>},
  };
  return formats;
}

const TpqOutputFormat* FindOutputFormat(const std::string& extension) {
  std::string ext = extension;
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const TpqOutputFormat& f : OutputFormats())
    if (f.Extension == ext) return &f;
  return nullptr;
}

std::string OutputFormatList() {
  std::string list;
  for (const TpqOutputFormat& f : OutputFormats()) list += (list.empty() ? "" : ", ") + f.Extension;
  return list;
}

}  // namespace quill
