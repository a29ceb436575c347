#include "documents/pqExport.h"

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "documents/pqDocument.h"
#include "engine/pqCstDocEng.h"

namespace quill {

namespace fs = std::filesystem;

namespace {

TpqStagingNotify gStagingNotify = nullptr;

void notifyStaging(const std::string& folder) {
  if (gStagingNotify) gStagingNotify(folder.c_str());
}

// A private folder beside the target, on the same file system so that the finished files
// can be renamed into place.
std::string makeStagingFolder(const fs::path& target) {
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  std::string templ = (dir / ".vistrane-export-XXXXXX").string();
  if (!mkdtemp(templ.data()))
    throw EFileCreateError(target.string(), std::string("cannot write in its folder: ") + std::strerror(errno));
  return templ;
}

void removeStaging(const std::string& folder) {
  notifyStaging("");
  std::error_code ec;
  fs::remove_all(folder, ec);
}

}  // namespace

void SetStagingNotify(TpqStagingNotify notify) { gStagingNotify = notify; }

void CheckOutputIsNotInput(const std::string& OutputFile, const std::vector<std::string>& inputs) {
  std::error_code ec;
  if (!fs::exists(OutputFile, ec)) return;
  for (const std::string& in : inputs) {
    if (fs::equivalent(OutputFile, in, ec))
      throw EOutputIsInput(OutputFile + ": is the input " + in + "; writing it would destroy the input");
  }
}

TpqExportResult ExportDocument(TpqDocument& doc, const std::string& SourceFile, const std::string& OutputFile,
                               TpqCustomDocumentEngine& engine) {
  const fs::path target = fs::absolute(OutputFile);
  const std::string staging = makeStagingFolder(target);
  notifyStaging(staging);
  TpqExportResult result;
  // The engine would open its first file at EndDoc, still inside the staging folder. The
  // wish is read once the setup dialog has had its say, and the engine is kept from it.
  const TpqNotifyEvent userEndDoc = engine.OnEndDoc;
  engine.OnEndDoc = [&](TComponent& sender) {
    if (userEndDoc) userEndDoc(sender);
    result.OpenRequested = engine.Preferences().OpenAfterCreate();
    engine.Preferences().SetOpenAfterCreate(false);
  };
  struct Restore {
    TpqCustomDocumentEngine& engine;
    const TpqNotifyEvent& onEndDoc;
    const bool& open;
    ~Restore() {
      engine.OnEndDoc = onEndDoc;
      if (open) engine.Preferences().SetOpenAfterCreate(true);
    }
  } restore{engine, userEndDoc, result.OpenRequested};
  try {
    const fs::path staged = fs::path(staging) / target.filename();
    doc.ExportTo(SourceFile, staged.string(), engine);
    if (engine.Status() == esCancelled || engine.CreatedFiles().empty()) {
      result.Cancelled = engine.Status() == esCancelled;
      removeStaging(staging);
      return result;
    }
    // Every file goes to the same place relative to the target's folder.
    for (const std::string& made : engine.CreatedFiles()) {
      const fs::path rel = fs::relative(made, staging);
      const fs::path final = target.parent_path() / rel;
      if (rel.empty() || *rel.begin() == "..") throw vcl::Exception(made + ": was written outside the output folder");
      if (rel.has_parent_path()) fs::create_directories(final.parent_path());
      fs::rename(made, final);
      result.Files.push_back(final.string());
    }
  } catch (...) {
    removeStaging(staging);
    throw;
  }
  removeStaging(staging);
  return result;
}

}  // namespace quill
