/*
 * Loads saved QuickReport reports into TQRPrinter, writes them with TQRWriter, keeps the
 * process-wide library of export-filter classes and runs a report's export through a filter.
 * Reading and writing both go through the shared page-file layer. The header holds the paper
 * width, the paper length and the title, and each page holds exactly one drawing. TQRWriter
 * records one page at a time, so BeginPage, EndPage, AddMissingPage and Bytes each close any page
 * still being drawn before they go on.
 */
#include "packs/qrp/pqQRPrinter.h"

#include <algorithm>

namespace quill::packs {

namespace {
// More than five metres of paper is damage.
constexpr uint32_t kMaxPaper = 50000;
}  // namespace

// Everything is parsed into locals and assigned to the members only at the end, so a file that
// fails any check leaves the report loaded before it untouched.
void TQRPrinter::LoadFromBytes(const uint8_t* data, size_t size) {
  TpqPageFileContent c = ReadPageFile(data, size, kQRFileKind);
  TpqByteReader h(c.Header, "the header");
  uint32_t w = h.U32(), l = h.U32();
  // Both sides must be non-zero and no more than kMaxPaper tenths of a millimetre.
  if (w == 0 || l == 0 || w > kMaxPaper || l > kMaxPaper)
    throw EpqReportFileError("the report has an impossible paper size");
  std::string title = ReadTitle(h, c.Version);
  std::vector<std::unique_ptr<vcl::TMetafile>> pages;
  pages.reserve(c.Pages.size());
  for (size_t i = 0; i < c.Pages.size(); ++i) {
    // A page left out still carries one drawing entry (see AddMissingPage), so every valid page
    // has exactly one.
    if (c.Pages[i].Drawings.size() != 1)
      throw EpqReportFileError("page " + std::to_string(i + 1) + " has " + std::to_string(c.Pages[i].Drawings.size()) +
                               " metafiles (one expected)");
    pages.push_back(DrawingToMetafile(c.Pages[i].Drawings[0]));
  }
  fPaperWidth = static_cast<int>(w);
  fPaperLength = static_cast<int>(l);
  fTitle = std::move(title);
  fPages = std::move(pages);
}

// The inner catch rethrows parse errors with the file name added. The outer catch then handles
// those and any errors from reading the bytes in the same way: it records the message and drops
// the pages.
bool TQRPrinter::Load(const std::string& fileName) {
  fLastError.clear();
  try {
    std::vector<uint8_t> bytes = ReadReportFileBytes(fileName);
    try {
      LoadFromBytes(bytes.data(), bytes.size());
    } catch (const EpqReportFileError& e) {
      RaiseForFile(fileName, e);
    }
  } catch (const EpqReportFileError& e) {
    fLastError = e.Message();
    fPages.clear();
    return false;
  }
  return true;
}

const vcl::TMetafile* TQRPrinter::PageMetafile(int i) const {
  // Pages are numbered from 1. Out of range gives null, and so does a page whose stored metafile
  // pointer is empty.
  if (i < 1 || i > PageCount()) return nullptr;
  return fPages[static_cast<size_t>(i - 1)].get();
}

std::unique_ptr<vcl::TMetafile> TQRPrinter::GetPage(int i) const {
  const vcl::TMetafile* mf = PageMetafile(i);
  // The copy lets the caller keep or change the page without touching the loaded report.
  return mf ? std::make_unique<vcl::TMetafile>(*mf) : nullptr;
}

// ---- Writer ------------------------------------------------------------------------------
TQRWriter::TQRWriter(int w, int l, std::string title, uint16_t version)
    : fWidth(w), fLength(l), fTitle(std::move(title)) {
  fContent.Version = version;
}
TQRWriter::~TQRWriter() = default;

vcl::TCanvas& TQRWriter::BeginPage() {
  // Finishes the page still being drawn, so calling BeginPage twice in a row yields two pages.
  EndPage();
  fContent.Pages.push_back({});
  // Tenths of a millimetre become pixels at 96 per inch. A 2100 x 2970 sheet gives 2100*96/254 =
  // 793.7, which rounds to 794, by 2970*96/254 = 1122.5, which rounds to 1123 pixels.
  fRecorder = std::make_unique<TpqDrawingRecorder>(static_cast<int>(vcl::RoundHalfEven(fWidth * 96.0 / 254)),
                                                   static_cast<int>(vcl::RoundHalfEven(fLength * 96.0 / 254)));
  return fRecorder->Canvas();
}

void TQRWriter::EndPage() {
  if (!fRecorder) return;
  fContent.Pages.back().Drawings.push_back(fRecorder->Finish());
  fRecorder.reset();
}

void TQRWriter::AddMissingPage() {
  EndPage();
  // An empty byte vector serves as the page's one drawing, which keeps the one-drawing rule that
  // LoadFromBytes checks.
  fContent.Pages.push_back({{}, {std::vector<uint8_t>()}});
}

std::vector<uint8_t> TQRWriter::Bytes() {
  EndPage();
  TpqByteWriter h;
  // The header order (width, length, title) must match what LoadFromBytes reads.
  h.U32(static_cast<uint32_t>(fWidth));
  h.U32(static_cast<uint32_t>(fLength));
  WriteTitle(h, fContent.Version, fTitle);
  fContent.Header = std::move(h.Data());
  return WritePageFile(kQRFileKind, fContent);
}

void TQRWriter::SaveToFile(const std::string& fileName) {
  std::vector<uint8_t> bytes = Bytes();
  vcl::TFileStream f(fileName, vcl::fmCreate);
  f.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  f.Close();
}

// ---- Filter library and the report's export ------------------------------------------------
void TQRExportFilterLibrary::AddFilter(const TQRExportFilterClass* c) {
  // A null pointer or a class already listed is ignored, so each class appears at most once.
  if (c && !Contains(c)) fFilters.push_back(c);
}

void TQRExportFilterLibrary::RemoveFilter(const TQRExportFilterClass* c) {
  // Removes every matching entry; a class that is not listed leaves the list as it is.
  fFilters.erase(std::remove(fFilters.begin(), fFilters.end(), c), fFilters.end());
}

bool TQRExportFilterLibrary::Contains(const TQRExportFilterClass* c) const {
  return std::find(fFilters.begin(), fFilters.end(), c) != fFilters.end();
}

TQRExportFilterLibrary& QRExportFilterLibrary() {
  // One library per process, built on the first call.
  static TQRExportFilterLibrary library;
  return library;
}

void TQuickRep::ExportToFilter(TQRExportFilter& filter, const std::string& fileName) {
  filter.Owner = this;
  filter.Printer = &fPrinter;
  filter.FileName = fileName;
  // Start gets the paper size in pixels at 96 per inch. Finish follows at once because the
  // report's pages are already in the printer object.
  filter.Start(fPrinter.XSize(fPrinter.PaperWidth()), fPrinter.YSize(fPrinter.PaperLength()));
  filter.Finish();
}

}  // namespace quill::packs
