#include "documents/pqExport.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>

#include "documents/pqDocument.h"
#include "engine/pqCstDocEng.h"

namespace quill {

namespace fs = std::filesystem;

namespace {

// Held while a private folder is made or removed and for the whole move into place, so that
// AbandonExports never removes a folder half way through a move and a move never starts
// after it.
std::mutex gLock;
std::set<std::string> gStagings;  // the private folders that exist
std::atomic<bool> gAbandoned{false};

[[noreturn]] void throwAbandoned(const fs::path& target) {
  throw EExportAbandoned(target.string() + ": the export was interrupted; nothing was written");
}

// A private folder beside the target, on the same file system so that the finished files
// can be renamed into place.
std::string makeStagingFolder(const fs::path& target) {
  std::lock_guard<std::mutex> lock(gLock);
  if (gAbandoned) throwAbandoned(target);
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  std::string templ = (dir / ".vistrane-export-XXXXXX").string();
  if (!mkdtemp(templ.data()))
    throw EFileCreateError(target.string(), std::string("cannot write in its folder: ") + std::strerror(errno));
  gStagings.insert(templ);
  return templ;
}

void removeStaging(const std::string& folder) {
  std::lock_guard<std::mutex> lock(gLock);
  gStagings.erase(folder);
  std::error_code ec;
  fs::remove_all(folder, ec);
}

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

// The move into place, step by step, with what each step replaced, so that it can be undone.
class TMove {
public:
  TMove(fs::path staging, fs::path target) : fOlder(std::move(staging) / ".older"), fTarget(std::move(target)) {}
  ~TMove() {
    if (!fDone) Undo();
  }

  // Moves `from` to `to` in one rename. An older file at `to` is linked aside first, so that
  // the name holds either the older or the new file at every moment.
  void Move(const fs::path& from, const fs::path& to) {
    if (gAbandoned) throwAbandoned(fTarget);
    Step step{from, to, {}, {}, false};
    for (fs::path p = to.parent_path(); !p.empty() && !present(p); p = p.parent_path()) step.madeDirs.push_back(p);
    fSteps.push_back(step);
    Step& s = fSteps.back();
    for (auto d = s.madeDirs.rbegin(); d != s.madeDirs.rend(); ++d)
      if (::mkdir(d->c_str(), 0777) != 0 && errno != EEXIST) fail(*d, "cannot be created");
    if (present(to)) {
      if (!present(fOlder) && ::mkdir(fOlder.c_str(), 0700) != 0) fail(to, "cannot be replaced");
      s.kept = fOlder / std::to_string(fSteps.size());
      // A file system without hard links gets the older file renamed aside instead: the
      // name is missing for a moment, but nothing is lost.
      if (::link(to.c_str(), s.kept.c_str()) != 0 && ::rename(to.c_str(), s.kept.c_str()) != 0) {
        s.kept.clear();
        fail(to, "cannot be replaced");
      }
    }
    if (::rename(from.c_str(), to.c_str()) != 0) fail(to, "cannot be moved into place");
    s.moved = true;
  }

  void Commit() { fDone = true; }

  // Puts everything back as it was, last step first. True when every older file is back.
  bool Undo() noexcept {
    fDone = true;
    bool whole = true;
    for (auto s = fSteps.rbegin(); s != fSteps.rend(); ++s) {
      if (s->moved) ::rename(s->to.c_str(), s->from.c_str());
      if (!s->kept.empty() && ::rename(s->kept.c_str(), s->to.c_str()) != 0) whole = false;
      for (const fs::path& d : s->madeDirs) ::rmdir(d.c_str());
    }
    fSteps.clear();
    return whole;
  }

private:
  struct Step {
    fs::path from, to;
    fs::path kept;                   // the older file at `to`, kept aside (empty: none)
    std::vector<fs::path> madeDirs;  // folders created for `to`, innermost first
    bool moved;
  };
  [[noreturn]] static void fail(const fs::path& p, const std::string& what) {
    throw vcl::Exception(p.string() + ": " + what + " (" + std::strerror(errno) + ")");
  }

  fs::path fOlder, fTarget;
  std::vector<Step> fSteps;
  bool fDone = false;
};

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
void removeOutside(const std::vector<std::string>& made, const fs::path& staging) {
  for (const std::string& file : made) {
    const fs::path rel = fs::path(file).lexically_relative(staging);
    std::error_code ec;
    if (rel.empty() || *rel.begin() == ".." || *rel.begin() == ".") fs::remove(file, ec);
  }
}

// Moves the engine's files from the private folder to their places beside the target. A
// folder of the result's own that the target folder lacks goes in one rename; the output
// file itself goes last. Nothing is moved before every target name has been checked.
std::vector<std::string> moveIntoPlace(const std::vector<std::string>& made, const fs::path& staging,
                                       const fs::path& target, bool& keepStaging) {
  const fs::path dir = target.parent_path();
  struct Item {
    fs::path from, to;
  };
  std::vector<Item> items, last;
  std::set<fs::path> wholeFolders;
  std::vector<std::string> files;
  for (const std::string& m : made) {
    const fs::path rel = fs::path(m).lexically_relative(staging);
    if (rel.empty() || *rel.begin() == ".." || *rel.begin() == ".") {
      removeOutside(made, staging);
      throw vcl::Exception(m +
                           ": is outside the output's folder; name side files without a folder (they go "
                           "beside the output) or inside it");
    }
    const fs::path final = dir / rel;
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(final, ec)))
      throw vcl::Exception(final.string() + ": is a folder; the result was not written");
    files.push_back(final.string());
    const fs::path top = *rel.begin();
    if (rel.has_parent_path() && !present(dir / top)) {
      if (wholeFolders.insert(top).second) items.push_back({staging / top, dir / top});
      continue;
    }
    (fs::path(m) == staging / target.filename() ? last : items).push_back({m, final});
  }
  items.insert(items.end(), last.begin(), last.end());

  TMove move(staging, target);
  try {
    for (const Item& i : items) move.Move(i.from, i.to);
  } catch (...) {
    keepStaging = !move.Undo();
    throw;
  }
  move.Commit();
  return files;
}

// Error texts name the files at their places beside the target, never in the private folder.
std::string atTarget(std::string text, const std::string& staging, const fs::path& target) {
  const std::string dir = target.parent_path().string();
  for (size_t at = text.find(staging); at != std::string::npos; at = text.find(staging, at + dir.size()))
    text.replace(at, staging.size(), dir);
  return text;
}

}  // namespace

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
  const fs::path target = fs::absolute(OutputFile).lexically_normal();
  const std::string staging = makeStagingFolder(target);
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
  bool keepStaging = false;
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
    std::lock_guard<std::mutex> lock(gLock);
    result.Files = moveIntoPlace(engine.CreatedFiles(), staging, target, keepStaging);
  } catch (const EFileCreateError& e) {
    removeStaging(staging);
    throw EFileCreateError(atTarget(e.FileName(), staging, target), e.Reason());
  } catch (const vcl::Exception& e) {
    // An undo that could not put an older file back leaves the private folder (and the
    // older file in it) rather than removing the only copy.
    if (!keepStaging) removeStaging(staging);
    if (e.Message().find(staging) == std::string::npos) throw;
    throw vcl::Exception(atTarget(e.Message(), staging, target));
  } catch (...) {
    removeStaging(staging);
    throw;
  }
  removeStaging(staging);
  return result;
}

void AbandonExports() {
  gAbandoned = true;
  std::lock_guard<std::mutex> lock(gLock);
  // The export's own thread may still be writing into a folder while it goes: remove again
  // until it is gone.
  for (const std::string& folder : gStagings) {
    std::error_code ec;
    for (int attempt = 0; attempt < 100 && present(folder); ++attempt) fs::remove_all(folder, ec);
  }
  gStagings.clear();
}

}  // namespace quill
