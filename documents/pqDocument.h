// TpqDocument, the GUI-free half of every viewer, and the input-kind table.
//
// A document is one opened input file. The Qt viewer windows are thin shells that show,
// zoom, page and print through it; Save As and vistrane-convert both write it out through
// the same ExportTo, so a page converted on the command line is the page the app saves.
//
// Ownership: whoever opens a document owns it (std::unique_ptr). ExportTo never owns the
// engine it is given. Pages are numbered from 1.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SysUtils.h"
#include "platform/Types.h"

namespace vcl {
class TCanvas;
}

namespace quill {

using vcl::TCanvas;
using vcl::TRect;
class TpqCustomDocumentEngine;

// A page's size in pixels at 96 per inch.
struct TpqDocPageSize {
  double Width = 816;
  double Height = 1056;
};

// The paper documents are laid out on when nothing else decides: the default printer's
// paper when the platform knows one, else Letter (816 x 1056 pixels). Never fails: a
// desktop without a printer, or the converter, still gets a paper size.
TpqDocPageSize DefaultPaperSize();

// Long work (pagination, loading many pages) reports here. Page 0 means "formatting".
// Returning false asks the work to stop; the pages made so far stay.
using TpqProgressEvent = std::function<bool(int page)>;

// The most pages a document may have unless the open options say otherwise.
constexpr int kDefaultMaxPages = 10000;

struct TpqOpenOptions {
  TpqProgressEvent OnProgress;
  // The HTML viewer's mode: "Html" or "Text".
  std::string Mode;
  // The folder that files a document refers to must lie in (HTML images and style sheets,
  // through relative paths, absolute paths, file: URLs or <base> alike): a reference that
  // resolves outside it is not read, shows a placeholder, and one warning line
  // (vcl::Warning) names how many were kept out and the first. "" (the default): no
  // confinement. The converter's --resource-root; a server sets its upload folder.
  std::string ResourceRoot;
  // The most pages a document may have: a report with more, or an HTML, text or RTF
  // document that would lay out to more, is refused with an Exception naming the limit
  // ("... more than the limit of 10000 pages (--page-limit)"). 0: no limit. The
  // converter's --page-limit.
  int MaxPages = kDefaultMaxPages;
};

// A document past the open options' MaxPages: "FILE: the document has N pages, more than
// the limit of M (page limit)".
class EPageLimit : public vcl::Exception {
public:
  EPageLimit(const std::string& fileName, int pages, int limit);
  const char* ClassName() const override { return "EPageLimit"; }
};

class TpqDocument {
public:
  explicit TpqDocument(std::string fileName) : fFileName(std::move(fileName)) {}
  virtual ~TpqDocument() = default;
  TpqDocument(const TpqDocument&) = delete;
  TpqDocument& operator=(const TpqDocument&) = delete;

  const std::string& FileName() const { return fFileName; }

  virtual int PageCount() const = 0;
  virtual TpqDocPageSize PageSize(int page) const = 0;
  // Draws page `page` onto canvas so that the whole page fills `dest` (canvas pixels).
  virtual void DrawPage(int page, TCanvas& canvas, const TRect& dest) = 0;
  // Writes the whole document to OutputFile through Engine, following the viewer's own
  // export algorithm. Engine stays the caller's. An error ends (and discards) the engine's
  // document before it propagates, so no half-written output looks complete.
  virtual void ExportTo(const std::string& SourceFile, const std::string& OutputFile,
                        TpqCustomDocumentEngine& Engine) = 0;
  // What a best-effort reader (RTF) could not read of a damaged input that it still shows,
  // in one line ("binary data runs past the end of the file"); empty when nothing was lost.
  // Readers of the other kinds refuse such input instead.
  virtual std::string LostContent() const { return {}; }

private:
  std::string fFileName;
};

// Which window shows a kind (the Qt app maps this to its viewer classes).
enum class TpqViewerKind { vkAce, vkRave, vkRB, vkQR, vkFR, vkRich, vkHtml, vkGraphic };

using TpqDocumentFactory =
    std::function<std::unique_ptr<TpqDocument>(const std::string& path, const TpqOpenOptions& options)>;

// One row of the input-kind table.
struct TpqInputKind {
  std::string Extension;  // lower case, no dot
  TpqViewerKind Viewer;
  std::string Mode;  // passed to the viewer ("Html"/"Text" for the HTML viewer)
  TpqDocumentFactory Open;
};

// The one table of input kinds: the viewer's Open dialog, its window choice (GetInputKind)
// and the converter all read it.
const std::vector<TpqInputKind>& InputKinds();
// The extensions of InputKinds(), comma separated.
std::string InputKindList();
// The row of a file's kind, by the extension of its name (InputExtensionOf: the text after
// the last dot of the name part, case-insensitive); nullptr when none. A name without an
// extension ("txt", "/tmp/dir.ace/report") has no kind.
const TpqInputKind* FindInputKind(std::string_view fileName);
// The row of an extension given on its own ("ACE", ".htm"); nullptr when none.
const TpqInputKind* InputKindOfExtension(std::string_view extension);
// Opens a file through its kind's row; raises an Exception naming the file when the kind is
// unknown or the file cannot be read.
std::unique_ptr<TpqDocument> OpenDocument(const std::string& path, const TpqOpenOptions& options = {});

}  // namespace quill

namespace quill {
// The Qt app installs a provider that reads the default printer's paper; it returns false
// when there is no printer, and the default paper applies.
using TpqPaperSizeProvider = std::function<bool(TpqDocPageSize& size)>;
void SetPaperSizeProvider(TpqPaperSizeProvider provider);
}  // namespace quill
