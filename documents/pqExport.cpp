#include "documents/pqExport.h"

#include <stdlib.h>

#include <cstring>
#include <filesystem>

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

// Counts the pages the engine writes, passing each one on to the handler already installed
// (the converter's progress line), which comes back when the export ends.
class PageCounter {
public:
  explicit PageCounter(TpqCustomDocumentEngine& engine) : fEngine(engine), fPrevious(engine.OnEndPage) {
    fEngine.OnEndPage = [this](vcl::TComponent& sender) {
      ++fPages;
      if (fPrevious) fPrevious(sender);
    };
  }
  ~PageCounter() { fEngine.OnEndPage = fPrevious; }
  PageCounter(const PageCounter&) = delete;
  PageCounter& operator=(const PageCounter&) = delete;
  int Pages() const { return fPages; }

private:
  TpqCustomDocumentEngine& fEngine;
  TpqNotifyEvent fPrevious;
  int fPages = 0;
};

// Why an export that wrote no page has nothing to show: the range, else the document.
std::string nothingWritten(TpqDocument& doc, const std::string& SourceFile, TpqCustomDocumentEngine& engine) {
  const int count = doc.PageCount();
  const std::string& range = engine.PagesToRender();
  if (count > 0 && range.find_first_not_of(' ') != std::string::npos)
    return SourceFile + ": the page range '" + range + "' selects none of its " + std::to_string(count) +
           (count == 1 ? " page" : " pages") + "; nothing was written";
  return SourceFile + ": has no pages; nothing was written";
}

// The files an export wrote outside its private folder (a side file named with a folder of
// its own): they belong to the failed export, so they go with it.
void removeOutside(const vcl::TStrings& made, const std::string& staging) {
  for (const std::string& file : made) {
    const fs::path rel = fs::relative(file, staging);
    std::error_code ec;
    if (rel.empty() || *rel.begin() == "..") fs::remove(file, ec);
  }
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
  try {
    const fs::path staged = fs::path(staging) / target.filename();
    PageCounter counter(engine);
    doc.ExportTo(SourceFile, staged.string(), engine);
    if (engine.Status() == esCancelled) {
      result.Cancelled = true;
      removeStaging(staging);
      return result;
    }
    // A file with no page in it (an empty PDF, no pictures at all) is no result.
    if (counter.Pages() == 0 || engine.CreatedFiles().empty())
      throw ENothingToWrite(nothingWritten(doc, SourceFile, engine));
    // Every file goes to the same place relative to the target's folder. All of them are
    // checked before the first one moves, so a refused export leaves nothing in place.
    std::vector<fs::path> relatives;
    for (const std::string& made : engine.CreatedFiles()) {
      const fs::path rel = fs::relative(made, staging);
      if (rel.empty() || *rel.begin() == "..") {
        removeOutside(engine.CreatedFiles(), staging);
        throw vcl::Exception(made +
                             ": is outside the output's folder; name side files without a folder (they go "
                             "beside the output) or inside it");
      }
      relatives.push_back(rel);
    }
    for (size_t i = 0; i < relatives.size(); ++i) {
      const fs::path final = target.parent_path() / relatives[i];
      if (relatives[i].has_parent_path()) fs::create_directories(final.parent_path());
      fs::rename(engine.CreatedFiles()[i], final);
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
