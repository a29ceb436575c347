/*
 * Reads and writes ACE report files on top of the shared page-file container. Loading validates
 * the whole file through IndexPageFile, decodes the title and each page's setup record into
 * locals, and only then swaps them into the object under the drawing lock. Drawings stay in the
 * source and are read one page at a time by PageDrawing, which caches the last page asked for.
 * TAceWriter records each page on a metafile canvas and keeps the page record and its single
 * drawing in fContent until Bytes writes the header and container. Export filters register in one
 * process-wide list, which supplies the save-format names.
 */
#include "packs/ace/pqAceFile.h"

#include <algorithm>
#include <cmath>

namespace quill::packs {

namespace {

// Flag bit in a page record: when set, two 32-bit paper lengths follow the flags.
constexpr uint16_t kHasPaper = 1;
// Paper lengths are stored in thousandths of an inch; more than 200 inches is damage.
constexpr uint32_t kMaxPaperMils = 200000;

// A function-local static is built on first use, so the list exists before any filter's SetActive
// touches it.
std::vector<TAceExportFilter*>& filterList() {
  static std::vector<TAceExportFilter*> list;
  return list;
}

}  // namespace

// ---- Reading ---------------------------------------------------------------------------
void TAceFile::load(std::shared_ptr<TpqPageFileSource> source) {
  // Early refusal: the header length at byte 8 gives where the page count lies, after the 12 bytes
  // of signature, version and that length plus the header itself. For example, a header length of
  // 20 puts the count at byte 32. A file that claims too many pages is refused before
  // IndexPageFile walks them.
  if (fMaxPages > 0) {
    // The page count stands after the header block: checked before any page is read.
    auto u32 = [&](uint64_t at) {
      uint8_t b[4];
      source->Read(at, b, 4);
      return static_cast<uint32_t>(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24);
    };
    const uint64_t size = source->Size();
    // Files under 12 bytes, or whose count lies past the end, skip this check; IndexPageFile
    // reports them instead.
    if (size >= 12) {
      const uint64_t countAt = 12 + uint64_t(u32(8));
      if (countAt + 4 <= size && u32(countAt) > static_cast<uint32_t>(fMaxPages))
        throw EpqReportFileError("the report has " + std::to_string(u32(countAt)) + " pages, more than the limit of " +
                                 std::to_string(fMaxPages) + " (page limit)");
    }
  }
  // Checks the whole container, including every drawing's EMF, and throws EpqReportFileError on
  // any damage.
  TpqPageFileIndex c = IndexPageFile(*source, kAceFileKind);
  TpqByteReader header(c.Header, "the header");
  std::string title = ReadTitle(header, c.Version);
  // Results are built in locals, so a throw anywhere before the swap below leaves the previously
  // loaded report as it was.
  std::vector<Page> pages(c.Pages.size());
  for (size_t i = 0; i < c.Pages.size(); ++i) {
    const std::string name = "the record of page " + std::to_string(i + 1);
    TpqByteReader r(c.Pages[i].Info, name);
    Page& p = pages[i];
    p.Setup.Orientation = r.U16();
    // Only 1 and 2 are accepted, because PageWidthPx and PageHeightPx swap width and length for 2
    // and treat everything else as portrait.
    if (p.Setup.Orientation != 1 && p.Setup.Orientation != 2)
      throw EpqReportFileError("page " + std::to_string(i + 1) + " has orientation " +
                               std::to_string(p.Setup.Orientation) + " (1 portrait or 2 landscape expected)");
    uint16_t flags = r.U16();
    if (flags & kHasPaper) {
      uint32_t w = r.U32(), l = r.U32();
      // Values are thousandths of an inch: 8500 x 11000 gives 8.5 x 11. Without the flag, the
      // setup keeps its 8.5 x 11 defaults.
      if (w == 0 || l == 0 || w > kMaxPaperMils || l > kMaxPaperMils)
        throw EpqReportFileError("page " + std::to_string(i + 1) + " has an impossible paper size");
      p.Setup.PaperWidth = w / 1000.0;
      p.Setup.PaperLength = l / 1000.0;
    }
    // Exactly one drawing per page; a zero-length drawing stands for a blank page.
    if (c.Pages[i].Drawings.size() != 1)
      throw EpqReportFileError("page " + std::to_string(i + 1) + " has " + std::to_string(c.Pages[i].Drawings.size()) +
                               " drawings (one expected)");
    p.Drawing = c.Pages[i].Drawings[0];
  }
  // The swap happens under the same lock PageDrawing takes. Resetting the cache stops a drawing of
  // the previous file from being returned for the new one.
  std::lock_guard<std::mutex> hold(fDrawingLock);
  fTitle = std::move(title);
  fPages = std::move(pages);
  fVersion = c.Version;
  fSource = std::move(source);
  fDrawingPage = 0;
  fDrawing.reset();
}

void TAceFile::LoadFromBytes(const uint8_t* data, size_t size) {
  load(MemoryPageSource(std::vector<uint8_t>(data, data + size)));
}

// The stream is copied whole into memory from position 0, so, unlike ReadFromStream, it need not
// outlive the load. A negative size reads as empty.
void TAceFile::LoadFromStream(vcl::TStream& stream) {
  stream.SetPosition(0);
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(0, stream.Size())));
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  load(MemoryPageSource(std::move(bytes)));
}

// The source reads the stream in place, so the stream must stay alive while pages are drawn.
void TAceFile::ReadFromStream(vcl::TStream& stream) { load(StreamPageSource(stream)); }

void TAceFile::LoadFromFile(const std::string& fileName) {
  std::shared_ptr<TpqPageFileSource> source = FilePageSource(fileName);
  try {
    load(std::move(source));
  } catch (const EpqReportFileError& e) {
    // RaiseForFile throws again with the file name put in front of the message.
    RaiseForFile(fileName, e);
  }
}

// page(n) runs first, so an out-of-range n throws before the lock is taken. Only one drawing is
// cached: asking for pages 3 then 4 reads both, while asking for 3 twice reads once. fDrawingPage
// starts at 0, so the first call always reads. A blank page's null is cached like any other page.
std::shared_ptr<const vcl::TMetafile> TAceFile::PageDrawing(int n) const {
  const Page& p = page(n);
  std::lock_guard<std::mutex> hold(fDrawingLock);
  if (fDrawingPage != n) {
    fDrawing = ReadDrawing(*fSource, p.Drawing);
    fDrawingPage = n;
  }
  return fDrawing;
}

const TAceFile::Page& TAceFile::page(int n) const {
  // Pages are numbered from 1, so page n lives at index n - 1.
  if (n < 1 || n > PageCount()) vcl::ListIndexError(n);
  return fPages[static_cast<size_t>(n - 1)];
}

TAcePrinterSetup TAceFile::PageSetup(int n) const { return page(n).Setup; }

// At 96 pixels per inch, a portrait 8.5 x 11 page is 816 wide; in landscape it is 1056.
double TAceFile::PageWidthPx(int n) const {
  const TAcePrinterSetup& s = page(n).Setup;
  return 96.0 * (s.Orientation == 2 ? s.PaperLength : s.PaperWidth);
}

double TAceFile::PageHeightPx(int n) const {
  const TAcePrinterSetup& s = page(n).Setup;
  return 96.0 * (s.Orientation == 2 ? s.PaperWidth : s.PaperLength);
}

// Rounds half to even to whole pixels, giving 816 x 1056 for portrait letter.
void TAceFile::PlayPage(int n, vcl::TCanvas& canvas) const {
  PlayPage(n, canvas,
           vcl::Rect(0, 0, static_cast<int>(vcl::RoundHalfEven(PageWidthPx(n))),
                     static_cast<int>(vcl::RoundHalfEven(PageHeightPx(n)))));
}

void TAceFile::PlayPage(int n, vcl::TCanvas& canvas, const vcl::TRect& dest) const {
  // A null drawing (a blank page) draws nothing.
  if (const std::shared_ptr<const vcl::TMetafile> drawing = PageDrawing(n)) PlayDrawing(*drawing, canvas, dest);
}

// ---- Writing ---------------------------------------------------------------------------
TAceWriter::~TAceWriter() = default;

// Ends any open page first, so a second BeginPage closes the first page together with its drawing.
// The page record is stored now and its drawing is attached later by EndPage. Paper is stored
// rounded to thousandths: 8.5 becomes 8500.
vcl::TCanvas& TAceWriter::begin(const TAcePrinterSetup& setup, bool withPaper) {
  EndPage();
  TpqByteWriter info;
  info.U16(static_cast<uint16_t>(setup.Orientation));
  info.U16(withPaper ? kHasPaper : 0);
  if (withPaper) {
    info.U32(static_cast<uint32_t>(vcl::RoundHalfEven(setup.PaperWidth * 1000)));
    info.U32(static_cast<uint32_t>(vcl::RoundHalfEven(setup.PaperLength * 1000)));
  }
  fContent.Pages.push_back({std::move(info.Data()), {}});
  const bool landscape = setup.Orientation == 2;
  // The recorder's size is computed the same way TAceFile::PageWidthPx and PageHeightPx compute it
  // on reading.
  const double w = 96 * (landscape ? setup.PaperLength : setup.PaperWidth);
  const double h = 96 * (landscape ? setup.PaperWidth : setup.PaperLength);
  fRecorder = std::make_unique<TpqDrawingRecorder>(static_cast<int>(vcl::RoundHalfEven(w)),
                                                   static_cast<int>(vcl::RoundHalfEven(h)));
  return fRecorder->Canvas();
}

vcl::TCanvas& TAceWriter::BeginPage(const TAcePrinterSetup& setup) { return begin(setup, true); }

vcl::TCanvas& TAceWriter::BeginPageDefaultPaper(int orientation) {
  // The default 8.5 x 11 setup sizes the canvas, matching what a reader assumes when no paper is
  // stored.
  TAcePrinterSetup s;
  s.Orientation = orientation;
  return begin(s, false);
}

void TAceWriter::EndPage() {
  // With no open page, nothing happens, so repeated calls do nothing.
  if (!fRecorder) return;
  // Finish closes the canvas, so the metafile bytes are complete. They are attached to the last
  // page record that begin pushed.
  fContent.Pages.back().Drawings.push_back(fRecorder->Finish());
  fRecorder.reset();
}

// Ends an open page first. The header is rebuilt from the title on each call.
std::vector<uint8_t> TAceWriter::Bytes() {
  EndPage();
  TpqByteWriter header;
  WriteTitle(header, fContent.Version, fTitle);
  fContent.Header = std::move(header.Data());
  return WritePageFile(kAceFileKind, fContent);
}

void TAceWriter::SaveToFile(const std::string& fileName) {
  std::vector<uint8_t> bytes = Bytes();
  // fmCreate creates the file or replaces an existing one.
  vcl::TFileStream f(fileName, vcl::fmCreate);
  f.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  f.Close();
}

// ---- Filters -------------------------------------------------------------------------------
TAceExportFilter::~TAceExportFilter() { SetActive(false); }

// Keeps at most one list entry per filter: activating twice adds it once, and deactivating an
// inactive filter changes nothing. The destructor deactivates, so a destroyed filter leaves the
// list.
void TAceExportFilter::SetActive(bool on) {
  auto& list = filterList();
  auto it = std::find(list.begin(), list.end(), this);
  if (on && it == list.end()) list.push_back(this);
  if (!on && it != list.end()) list.erase(it);
  fActive = on;
}

const std::vector<TAceExportFilter*>& AceExportFilters() { return filterList(); }

// One name per active filter, in activation order.
std::vector<std::string> AceSaveFormats() {
  std::vector<std::string> names;
  for (const TAceExportFilter* f : filterList()) names.push_back(f->DisplayName());
  return names;
}

}  // namespace quill::packs
