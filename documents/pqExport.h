// Writing a document to a file the safe way, for Save As and vistrane-convert alike.
//
// The engine writes into a private folder beside the target, under the target's own file
// names (so names an engine writes into its files, such as image files beside an HTML page,
// stay right), and the finished files are moved into place only when the whole export
// succeeded. A failed, cancelled or interrupted export leaves whatever was there before.
//
// The move into place is all or nothing. A result of one file is one rename. A result of
// several files is moved file by file (a folder of its own that does not exist yet at the
// target goes in one rename), each file replacing its older namesake in one step, the
// output file itself last; the older files are kept aside until the move is through. A move
// that fails half way, or that AbandonExports stops, is undone from that record: the files
// already moved go back and the older ones return, so the folder holds the whole older
// result again. Every target name is checked before the first move (a name that is a
// folder fails the export with nothing moved).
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

// The export was abandoned (AbandonExports) before its result was in place.
class EExportAbandoned : public vcl::Exception {
public:
  using vcl::Exception::Exception;
  const char* ClassName() const override { return "EExportAbandoned"; }
};

// The export produced no page: the document has none, or the engine's page range selects
// none of them. Nothing is written, and that is a failure, not a success with no files.
class ENothingToWrite : public vcl::Exception {
public:
  using vcl::Exception::Exception;
  const char* ClassName() const override { return "ENothingToWrite"; }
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

// Exports doc through engine into OutputFile as described above. An export that writes no
// page (or no file) raises ENothingToWrite, naming SourceFile and the page range, and leaves
// nothing behind; a cancelled setup dialog is not an error (Cancelled is set). Errors the
// engine raises about files in the private folder name the file's place at the target instead.
TpqExportResult ExportDocument(TpqDocument& doc, const std::string& SourceFile, const std::string& OutputFile,
                               TpqCustomDocumentEngine& engine);

// For a process that is being stopped (SIGINT, SIGTERM): a move into place that has begun
// is undone, every private folder is removed, and no export moves anything afterwards.
// Returns once nothing of the exports in progress is left. It takes a lock and frees
// memory, so it is called from an ordinary thread (a signal watcher), never from a signal
// handler.
void AbandonExports();

}  // namespace quill
