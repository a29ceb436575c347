// The output formats the converter (and the desktop app's Save As) can write: one row per
// engine, keyed by file extension. A new engine joins by adding its row in
// pqOutputFormats.cpp; nothing else needs to change.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/pqCstDocEng.h"

namespace quill {

struct TpqOutputFormat {
  std::string Extension;    // lower case, without the dot ("txt")
  std::string Description;  // "Text file"
  std::function<std::unique_ptr<TpqCustomDocumentEngine>()> Create;
};

// Every format, in the order shown to users.
const std::vector<TpqOutputFormat>& OutputFormats();
// The row for an extension (case-insensitive, with or without the leading dot); nil when
// no engine writes it.
const TpqOutputFormat* FindOutputFormat(const std::string& extension);
// "txt, pdf, ..." for messages and help texts.
std::string OutputFormatList();

}  // namespace quill
