// TpqHtmlDocument: an HTML or plain-text file cut into page-sized pictures by the HTML pack
// (the HTML window's document and the converter's route for .html, .htm and .txt).
//
// The document is laid out at the width of the paper and cut every page height plus one
// pixel; each page is a metafile as wide as the document, played into the engine on export.
// An HTML page keeps every page's metafile; a text file keeps only its text and records a
// page when it is drawn or exported (htmlpack::THtmlTextPages), so that its memory follows
// the file's size, not its page count.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "documents/pqDocument.h"

namespace vcl {
class TMetafile;
}
namespace htmlpack {
class THtmlTextPages;
}

namespace quill {

class TpqHtmlDocument : public TpqDocument {
public:
  // mode: "Text" reads the file as plain text, anything else as HTML. Pagination reports to
  // options.OnProgress and stops early when it answers false. Raises an Exception naming
  // the file when it cannot be read or laid out.
  TpqHtmlDocument(const std::string& fileName, const TpqOpenOptions& options);
  ~TpqHtmlDocument() override;

  int PageCount() const override { return fPageCount; }
  TpqDocPageSize PageSize(int page) const override;
  void DrawPage(int page, TCanvas& canvas, const TRect& dest) override;
  // Every page at its own size, played into the engine. An error ends and discards the
  // engine's document before it propagates.
  void ExportTo(const std::string& SourceFile, const std::string& OutputFile, TpqCustomDocumentEngine& Engine) override;

private:
  // The page's metafile: kept (HTML) or recorded now (text). The viewer draws pages while
  // its export runs on another thread, so text pages are recorded one at a time.
  std::shared_ptr<const vcl::TMetafile> page(int page);

  std::vector<std::shared_ptr<const vcl::TMetafile>> fPages;
  std::unique_ptr<htmlpack::THtmlTextPages> fText;
  std::mutex fTextLock;
  int fPageCount = 0;
};

}  // namespace quill
