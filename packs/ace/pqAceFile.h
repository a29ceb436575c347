// The ACE pack: ACE report files (.ace, docs/formats/ace.md), their page player, the
// printer-setup record of each page and the list of save formats that export filters
// register in.
//
// A page is drawn in its own pixels at 96 per inch: a landscape page is as wide as its paper
// is long. Pages are numbered from 1.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "packs/common/pqPageFile.h"
#include "platform/Classes.h"
#include "platform/Graphics.h"
#include "platform/Metafile.h"

namespace quill::packs {

constexpr TpqPageFileKind kAceFileKind{{'V', 'A', 'C', 'E'}, 2, "ACE report"};

// One page's printer setup. Orientation is 1 (portrait) or 2 (landscape); the paper is
// given in portrait terms (width <= length for ordinary paper), in inches.
struct TAcePrinterSetup {
  int Orientation = 1;
  double PaperWidth = 8.5;
  double PaperLength = 11;
};

class TAceFile {
public:
  // The most pages a file may have (0: only the page-file limit of 1,000,000). A file that
  // says it has more is refused before its pages are read: EpqReportFileError "the report
  // has N pages, more than the limit of M (page limit)". Set before loading.
  void SetMaxPages(int pages) { fMaxPages = pages; }
  // Raise EpqReportFileError naming the problem (and the file, for LoadFromFile). The whole
  // file is checked while loading, but a page's drawing is read when it is asked for: a file
  // keeps only its index in memory (LoadFromFile keeps the file open; ReadFromStream reads
  // the stream in place, which must then outlive the pages' use).
  void LoadFromStream(vcl::TStream& stream);
  void ReadFromStream(vcl::TStream& stream);
  void LoadFromFile(const std::string& fileName);
  void LoadFromBytes(const uint8_t* data, size_t size);

  int PageCount() const { return static_cast<int>(fPages.size()); }
  // The format version of the file read.
  uint16_t Version() const { return fVersion; }
  // Page n's drawing as the file holds it (nil: a blank page), read now or kept from the
  // last time it was asked for.
  std::shared_ptr<const vcl::TMetafile> PageDrawing(int n) const;
  // UTF-8.
  const std::string& Title() const { return fTitle; }
  // Page n's setup; 8.5 x 11 when the file gives no paper size. EListError outside 1..count.
  TAcePrinterSetup PageSetup(int n) const;
  // Page n's size in pixels, orientation applied.
  double PageWidthPx(int n) const;
  double PageHeightPx(int n) const;
  // Draws page n onto canvas with the page's own coordinates.
  void PlayPage(int n, vcl::TCanvas& canvas) const;
  // Draws page n so that the whole page fills dest.
  void PlayPage(int n, vcl::TCanvas& canvas, const vcl::TRect& dest) const;

private:
  struct Page {
    TAcePrinterSetup Setup;
    TpqDrawingPlace Drawing;  // length 0: a blank page
  };
  const Page& page(int n) const;
  void load(std::shared_ptr<TpqPageFileSource> source);
  std::string fTitle;
  std::vector<Page> fPages;
  std::shared_ptr<TpqPageFileSource> fSource;
  // The drawing asked for last (the viewer and an export ask page after page).
  mutable std::mutex fDrawingLock;
  mutable int fDrawingPage = 0;
  mutable std::shared_ptr<const vcl::TMetafile> fDrawing;
  int fMaxPages = 0;
  uint16_t fVersion = 0;
};

// Writes ACE report files: draw each page on the canvas BeginPage returns.
class TAceWriter {
public:
  // title: UTF-8. version: 1, or 2 for a title kept as a wide string.
  explicit TAceWriter(std::string title = "", uint16_t version = 1) : fTitle(std::move(title)) {
    fContent.Version = version;
  }
  ~TAceWriter();
  // A page with its own setup (the paper size is written to the file).
  vcl::TCanvas& BeginPage(const TAcePrinterSetup& setup);
  // A page without a paper size in the file (readers take 8.5 x 11).
  vcl::TCanvas& BeginPageDefaultPaper(int orientation = 1);
  void EndPage();
  // The file; ends an open page first.
  std::vector<uint8_t> Bytes();
  void SaveToFile(const std::string& fileName);

private:
  vcl::TCanvas& begin(const TAcePrinterSetup& setup, bool withPaper);
  std::string fTitle;
  TpqPageFileContent fContent;
  std::unique_ptr<TpqDrawingRecorder> fRecorder;
};

// ---- Export filters and the save formats they register ------------------------------------
// The pack offers a save format for every active filter. A filter receives the report as a
// stream with the output file name (ExportStream); the pack also has element callbacks,
// which the filters of this system leave empty.
class TAceExportFilter : public vcl::TComponent {
public:
  explicit TAceExportFilter(vcl::TComponent* owner = nullptr) : vcl::TComponent(owner) {}
  ~TAceExportFilter() override;

  bool Active() const { return fActive; }
  // True registers the filter in the pack's list of save formats, False removes it.
  void SetActive(bool on);
  const std::string& DisplayName() const { return fDisplayName; }
  void SetDisplayName(const std::string& s) { fDisplayName = s; }
  const std::string& FileExtension() const { return fFileExtension; }
  void SetFileExtension(const std::string& s) { fFileExtension = s; }

  virtual void ExportStream(vcl::TStream& stream, const std::string& fileName) = 0;
  // Element callbacks.
  virtual void BeginDoc() = 0;
  virtual void EndDoc() = 0;
  virtual void NewPage() = 0;
  virtual void TextOut(int x, int y, const std::string& text) = 0;
  virtual void Draw(const vcl::TRect& r, const vcl::TGraphic& graphic) = 0;

private:
  bool fActive = false;
  std::string fDisplayName, fFileExtension;
};

// The active filters, in the order they became active.
const std::vector<TAceExportFilter*>& AceExportFilters();
// What the pack's save dialog lists: each active filter's DisplayName.
std::vector<std::string> AceSaveFormats();

}  // namespace quill::packs
