// Writing a document to a file the safe way, for Save As and vistrane-convert alike.
//
// The engine writes into a private folder beside the target, under the target's own file
// names (so names an engine writes into its files, such as image files beside an HTML page,
// stay right), and the finished files are moved into place only when the whole export
// succeeded. A failed, cancelled or interrupted export leaves whatever was there before.
#pragma once

#include <string>
#include <vector>

#include "platform/SysUtils.h"

namespace quill {

class TpqDocument;
class TpqCustomDocumentEngine;

// The output is one of the inputs: writing it would destroy the input.
class EOutputIsInput : public vcl::Exception {
public:
  using vcl::Exception::Exception;
  const char* ClassName() const override { return "EOutputIsInput"; }
};

// Raises EOutputIsInput when OutputFile names the same file as one of inputs (compared as
// files, so other spellings and links of the same file count).
void CheckOutputIsNotInput(const std::string& OutputFile, const std::vector<std::string>& inputs);

struct TpqExportResult {
  bool Cancelled = false;          // the engine's setup dialog was cancelled
  std::vector<std::string> Files;  // every file written, at its final place
  // The engine was asked to open its result (Preferences.OpenAfterCreate, possibly ticked
  // in its setup dialog). The route keeps the engine from opening the file where it was
  // staged; the caller opens Files.front() here, at its final place.
  bool OpenRequested = false;
};

// Called with the private folder's path while it exists (empty when it is gone), so a
// signal handler can remove it if the process is stopped.
using TpqStagingNotify = void (*)(const char* folder);
void SetStagingNotify(TpqStagingNotify notify);

// Exports doc through engine into OutputFile as described above.
TpqExportResult ExportDocument(TpqDocument& doc, const std::string& SourceFile, const std::string& OutputFile,
                               TpqCustomDocumentEngine& engine);

}  // namespace quill
