#include "viewer/core/pqOutputFormats.h"

#include <algorithm>
#include <cctype>

#include "images/pqTXTEng.h"
#include "pdf/pqPDFEng.h"
#include "sheets/pqDIFEng.h"
#include "sheets/pqLotusEng.h"
#include "sheets/pqQProEng.h"
#include "sheets/pqSLKEng.h"
#include "sheets/pqXLSEng.h"

namespace quill {

namespace {
template <typename Engine>
std::unique_ptr<TpqCustomDocumentEngine> make() {
  return std::make_unique<Engine>();
}
}  // namespace

const std::vector<TpqOutputFormat>& OutputFormats() {
  static const std::vector<TpqOutputFormat> formats = {
      {"txt", "Text file", make<TpqTextEngine>},
      {"pdf", "Adobe PDF Files", make<TpqPDFEngine>},
      {"xls", "Microsoft Excel Workbook", make<TpqExcelEngine>},
      {"dif", "Data Interchange Format", make<TpqDIFEngine>},
      {"wb1", "Quattro Pro for Windows", make<TpqQuattroProEngine>},
      {"wk2", "Lotus 1-2-3", make<TpqLotusEngine>},
      {"slk", "Symbolic Link", make<TpqSYLKEngine>},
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
