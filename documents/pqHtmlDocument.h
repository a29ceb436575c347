// TpqHtmlDocument: an HTML or plain-text file cut into page-sized pictures by the HTML pack
// (the HTML window's document and the converter's route for .html, .htm and .txt).
//
// The document is laid out at the width of the paper and cut every page height plus one
// pixel; each page is a metafile as wide as the document, played into the engine on export.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "documents/pqDocument.h"

namespace vcl {
class TMetafile;
}

namespace quill {

class TpqHtmlDocument : public TpqDocument {
public:
  // mode: "Text" reads the file as plain text, anything else as HTML. Pagination reports to
  // options.OnProgress and stops early when it answers false. Raises an Exception naming
  // the file when it cannot be read or laid out.
  TpqHtmlDocument(const std::string& fileName, const TpqOpenOptions& options);
  ~TpqHtmlDocument() override;

  int PageCount() const override { return static_cast<int>(fPages.size()); }
  TpqDocPageSize PageSize(int page) const override;
  void DrawPage(int page, TCanvas& canvas, const TRect& dest) override;
  // Every page at its own size, played into the engine. An error ends and discards the
  // engine's document before it propagates.
  void ExportTo(const std::string& SourceFile, const std::string& OutputFile, TpqCustomDocumentEngine& Engine) override;

private:
  std::vector<std::unique_ptr<vcl::TMetafile>> fPages;
};

}  // namespace quill
