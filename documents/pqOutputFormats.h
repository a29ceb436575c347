// The output formats that Save As and the converter can write, in the order of the save
// dialog's filter list: the 1-based position of a row is its filter index. A row appears as
// soon as its engine is part of the library.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/pqCstDocEng.h"

namespace quill {

struct TpqOutputFormat {
  std::string Extension;    // the filter's pattern, lower case, without the dot ("htm")
  std::string Description;  // the filter's text without its pattern ("HyperText Markup Language")
  std::function<std::unique_ptr<TpqCustomDocumentEngine>()> Create;
  // What picks the row in the converter: an output file's extension or a --format value.
  // The first is the format's name ("html", "xhtml", "tif").
  std::vector<std::string> Names;

  // "HyperText Markup Language (*.htm)"
  std::string FilterText() const { return Description + " (*." + Extension + ")"; }
};

// Every format, in filter-index order.
const std::vector<TpqOutputFormat>& OutputFormats();
// The row an extension or a format name picks (case-insensitive, with or without the
// leading dot); nil when no engine writes it. "htm" and "html" pick HTML, "xhtml" XHTML.
const TpqOutputFormat* FindOutputFormat(const std::string& extension);
// The formats' names, "pdf, rtf, html, xhtml, ...", for messages and help texts (an output
// file's extension may also be htm for html, tiff for tif, jpeg for jpg, wk1 for wk2).
std::string OutputFormatList();

}  // namespace quill
