// TpqRichDocument: an RTF file, paginated by the rich-text pack (the RTF window's document and
// the converter's route for .rtf).
//
// On screen the pages are the default paper with 20 mm margins on every side. An export lays
// the text out again on the engine's own page: a margin of one twentieth of the page height
// all round, an empty header band, and the body below it.
#pragma once

#include <memory>
#include <string>

#include "documents/pqDocument.h"

namespace richtext {
class TRichDocument;
class TRichLayout;
}  // namespace richtext

namespace quill {

class TpqRichDocument : public TpqDocument {
public:
  // Loads the file when its extension is .rtf (anything else stays an empty document).
  // Raises an Exception naming the file when it is not RTF at all.
  explicit TpqRichDocument(const std::string& fileName);
  // The same with the open options: MaxPages bounds the preview's pages and an export's
  // (EPageLimit past it). The reader opens no other file (pictures are read from the RTF
  // itself; INCLUDEPICTURE fields show their stored result), so ResourceRoot has nothing
  // to confine.
  TpqRichDocument(const std::string& fileName, const TpqOpenOptions& options);
  ~TpqRichDocument() override;

  int PageCount() const override;
  TpqDocPageSize PageSize(int page) const override;
  void DrawPage(int page, TCanvas& canvas, const TRect& dest) override;
  void ExportTo(const std::string& SourceFile, const std::string& OutputFile, TpqCustomDocumentEngine& Engine) override;
  // The reader's warnings, joined.
  std::string LostContent() const override;

  const richtext::TRichDocument& Rich() const { return *fDoc; }

private:
  std::unique_ptr<richtext::TRichDocument> fDoc;
  std::unique_ptr<richtext::TRichLayout> fPreview;
  TpqDocPageSize fPaper;
  int fMaxPages = kDefaultMaxPages;
};

}  // namespace quill
