// TpqGraphicDocument: image files as a list of pages, one image a page (the image viewer's
// document and the converter's route for pictures and metafiles).
//
// Each entry carries its own placement flags (TGraphicSettings). A multi-page TIFF gives one
// entry per page, found by walking its directories without decoding any. Pictures are decoded
// when a page is drawn or exported, one at a time (a TIFF page straight from its directory),
// so a long list of large scans never sits in memory at once and a TIFF of n pages takes
// time linear in n.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "documents/pqDocument.h"

namespace vcl {
class TGraphic;
class TMetafile;
}  // namespace vcl

namespace quill {

// Placement of one image on its page. A new entry is centred and not stretched.
struct TGraphicSettings {
  bool Stretch = false;
  bool Center = true;
  std::string FileName;
  std::string Extension;     // with its dot
  int Frame = 0;             // page of a multi-page file
  uint64_t FrameOffset = 0;  // where that page's directory starts (TIFF)
};

// Metafiles are read whole (a damaged one is refused rather than shown in part) and, when
// recorded on another reference device, re-recorded at 96 pixels per inch with the frame at
// the origin, so that their records land on the page the way they were drawn.
vcl::TMetafile LoadWholeMetafile(const std::string& fileName);

// The largest page any output accepts: 200 inches a side (PDF readers stop at 14,400 units).
constexpr double kMaxPageSidePx = 200 * 96;

class TpqGraphicDocument : public TpqDocument {
public:
  // Reads every file's header (a missing or unreadable file raises an Exception naming it).
  explicit TpqGraphicDocument(const std::vector<std::string>& files);
  ~TpqGraphicDocument() override;

  std::vector<TGraphicSettings>& Images() { return fImages; }
  const std::vector<TGraphicSettings>& Images() const { return fImages; }

  int PageCount() const override { return static_cast<int>(fImages.size()); }
  // The sheet of a page, the same on screen, in print and in every export: a metafile's own
  // frame (a drawing comes out at the size it was made), a picture the default paper.
  TpqDocPageSize PageSize(int page) const override;
  void DrawPage(int page, TCanvas& canvas, const TRect& dest) override;
  void ExportTo(const std::string& SourceFile, const std::string& OutputFile, TpqCustomDocumentEngine& Engine) override;

  // The picture of page `page` (1-based), read from its file.
  std::unique_ptr<vcl::TGraphic> LoadGraphic(int page) const;
  // When every page is a metafile, the engine's pages take the first metafile's own size
  // with no margins, so a drawing comes out at the size it was made. Otherwise the engine's
  // page stays as it is.
  void FitEngineToMetafiles(TpqCustomDocumentEngine& Engine) const;

private:
  // The bytes of a file, kept while pages of the same file follow one another, so that a
  // multi-page TIFF is read once, not once a page.
  const std::vector<uint8_t>& fileBytes(const std::string& file) const;

  std::vector<TGraphicSettings> fImages;
  // Per file: the frame size of a metafile, nothing for a picture (read once).
  mutable std::map<std::string, std::optional<TpqDocPageSize>> fMetafileSheets;
  mutable std::string fCachedFile;
  mutable std::vector<uint8_t> fCachedBytes;
};

// Appends the entries for one file: one, or one per page of a multi-page TIFF.
void AppendGraphicEntries(const std::string& file, std::vector<TGraphicSettings>& entries);

}  // namespace quill
