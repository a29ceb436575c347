// TpqRichDocument: an RTF file, paginated by the rich-text pack (the RTF window's document and
// the converter's route for .rtf).
//
// A page is laid out alike on screen and in an export: a margin of one twentieth of the page
// height all round, an empty header band, and the body below it. The screen shows the
// default paper, and an export writes the same paper (its engine's setup dialog may choose
// another, on which the text is laid out again).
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
  // Where the body goes on a page of the given size.
  struct Geometry {
    int Margin = 0, BodyTop = 0, BodyWidth = 0, BodyHeight = 0;
  };
  static Geometry geometryOf(int pageWidth, int pageHeight);

  std::unique_ptr<richtext::TRichDocument> fDoc;
  std::unique_ptr<richtext::TRichLayout> fPreview;
  TpqDocPageSize fPaper;
  Geometry fGeometry;  // of fPaper
  int fMaxPages = kDefaultMaxPages;
};

}  // namespace quill
