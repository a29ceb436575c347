/*
 * Puts five report packs behind TpqDocument: each constructor makes its pack object and loads the
 * file, while PageCount, PageSize and DrawPage pass their questions on to that object. Export runs
 * in one order for every kind: ProcessAfterEachPage is set, the adapter is given the engine,
 * prepareEngine sets the file name, margins and setup dialog, and only then does the adapter run.
 * The QuickReport, FastReport, Rave and ReportBuilder page methods first hold the 1-based page
 * number against the page count through checkPage.
 */
#include "documents/pqReportDocuments.h"

#include "adapters/pqAceXportIntf.h"
#include "adapters/pqFRXportIntf.h"
#include "adapters/pqQRXportIntf.h"
#include "adapters/pqRBXportIntf.h"
#include "adapters/pqRvXportIntf.h"
#include "platform/Screen.h"

namespace quill {

namespace {

// The part every report viewer's export starts with, and the engine settings the report
// viewers give before their adapter runs.
void prepareEngine(TpqCustomDocumentEngine& engine, const std::string& outputFile, bool zeroMargins) {
  engine.Preferences().SetProcessAfterEachPage(true);
  engine.SetFileName(outputFile);
  // Only the Rave export passes false, so its engine keeps whatever margins it already had.
  if (zeroMargins) {
    engine.Page().SetLeftMargin(0);
    engine.Page().SetTopMargin(0);
  }
  engine.Preferences().SetShowSetupDialog(true);
}

// Pages count from 1, so page 0, and page count + 1, both go to vcl::ListIndexError with the page
// number.
void checkPage(int page, int count) {
  if (page < 1 || page > count) vcl::ListIndexError(page);
}

}  // namespace

// ---- ACE -------------------------------------------------------------------------------------
TpqAceDocument::TpqAceDocument(const std::string& fileName) : TpqAceDocument(fileName, TpqOpenOptions{}) {}

// MaxPages goes to the file object before LoadFromFile, so the limit is in place while that load
// reads the file.
TpqAceDocument::TpqAceDocument(const std::string& fileName, const TpqOpenOptions& options)
    : TpqDocument(fileName),
      fFile(std::make_unique<packs::TAceFile>()),
      fAdapter(std::make_unique<TpqAceExportInterface>()) {
  fFile->SetMaxPages(options.MaxPages);
  fFile->LoadFromFile(fileName);
}

TpqAceDocument::~TpqAceDocument() = default;

int TpqAceDocument::PageCount() const { return fFile->PageCount(); }

TpqDocPageSize TpqAceDocument::PageSize(int page) const {
  // The ACE file gives pixel sizes for each page itself; the page number goes on as given.
  return {fFile->PageWidthPx(page), fFile->PageHeightPx(page)};
}

void TpqAceDocument::DrawPage(int page, TCanvas& canvas, const TRect& dest) { fFile->PlayPage(page, canvas, dest); }

void TpqAceDocument::ExportTo(const std::string& SourceFile, const std::string& OutputFile,
                              TpqCustomDocumentEngine& Engine) {
  Engine.Preferences().SetProcessAfterEachPage(true);
  // Kept for ExportFileName and set before the adapter runs.
  fExportFileName = OutputFile;
  // This adapter is a member, as in ReportBuilder; the QuickReport, FastReport and Rave exports
  // make theirs for this call only.
  fAdapter->SetEngine(&Engine);
  prepareEngine(Engine, OutputFile, true);
  fAdapter->ExportFile(SourceFile);
}

// ---- QuickReport -----------------------------------------------------------------------------
TpqQRDocument::TpqQRDocument(const std::string& fileName)
    : TpqDocument(fileName), fPrinter(std::make_unique<packs::TQRPrinter>()) {
  // A load that fails raises with the printer's own error text, and the file name is set only
  // after a successful load.
  if (!fPrinter->Load(fileName)) throw packs::EpqReportFileError(fPrinter->LastError());
  fPrinter->SetFileName(fileName);
}

TpqQRDocument::~TpqQRDocument() = default;

int TpqQRDocument::PageCount() const { return fPrinter->PageCount(); }

TpqDocPageSize TpqQRDocument::PageSize(int page) const {
  checkPage(page, PageCount());
  // The page number is only checked: every page gets the paper width and length in the printer's X
  // and Y sizes.
  return {fPrinter->XSize(fPrinter->PaperWidth()), fPrinter->YSize(fPrinter->PaperLength())};
}

void TpqQRDocument::DrawPage(int page, TCanvas& canvas, const TRect& dest) {
  checkPage(page, PageCount());
  // A page with no metafile draws nothing.
  if (const TMetafile* mf = fPrinter->PageMetafile(page)) packs::PlayDrawing(*mf, canvas, dest);
}

void TpqQRDocument::ExportTo(const std::string& SourceFile, const std::string& OutputFile,
                             TpqCustomDocumentEngine& Engine) {
  Engine.Preferences().SetProcessAfterEachPage(true);
  TpqQRExportInterface adapter;
  adapter.SetEngine(&Engine);
  prepareEngine(Engine, OutputFile, true);
  adapter.ExportFile(SourceFile);
}

// ---- FastReport ------------------------------------------------------------------------------
TpqFRDocument::TpqFRDocument(const std::string& fileName)
    : TpqDocument(fileName), fReport(std::make_unique<packs::TfrReport>()) {
  fReport->LoadPreparedReport(fileName);
}

TpqFRDocument::~TpqFRDocument() = default;

int TpqFRDocument::PageCount() const { return fReport->PageCount(); }

TpqDocPageSize TpqFRDocument::PageSize(int page) const {
  checkPage(page, PageCount());
  // EMFPages counts from 0, so page 1 is element 0; the size is the rectangle's right and bottom
  // edges.
  const packs::TfrPreparedPage& p = fReport->EMFPages()[static_cast<size_t>(page - 1)];
  return {double(p.PageRect.Right), double(p.PageRect.Bottom)};
}

void TpqFRDocument::DrawPage(int page, TCanvas& canvas, const TRect& dest) {
  checkPage(page, PageCount());
  // The page's objects draw in their stored order, each into dest.
  for (const packs::TfrObject& o : fReport->EMFPages()[static_cast<size_t>(page - 1)].Objects) o.Draw(canvas, dest);
}

void TpqFRDocument::ExportTo(const std::string& SourceFile, const std::string& OutputFile,
                             TpqCustomDocumentEngine& Engine) {
  Engine.Preferences().SetProcessAfterEachPage(true);
  TpqFRExportInterface adapter;
  adapter.SetVisible(false);
  adapter.SetEngine(&Engine);
  prepareEngine(Engine, OutputFile, true);
  // The adapter exports the report already loaded in fReport; SourceFile is not read here.
  adapter.ExportReport(*fReport, true, true);
}

// ---- Rave ------------------------------------------------------------------------------------
TpqRaveDocument::TpqRaveDocument(const std::string& fileName)
    : TpqDocument(fileName), fSnapshot(std::make_unique<packs::TRaveSnapshot>()) {
  fSnapshot->LoadFromFile(fileName);
}

TpqRaveDocument::~TpqRaveDocument() = default;

int TpqRaveDocument::PageCount() const { return fSnapshot->PageCount(); }

TpqDocPageSize TpqRaveDocument::PageSize(int page) const {
  checkPage(page, PageCount());
  // Each snapshot size is multiplied by 96, so a width of 8.5 becomes 816 pixels.
  return {fSnapshot->PageWidth(page) * 96, fSnapshot->PageHeight(page) * 96};
}

void TpqRaveDocument::DrawPage(int page, TCanvas& canvas, const TRect& dest) {
  checkPage(page, PageCount());
  // The render canvas is bound to this canvas and dest for this one page.
  packs::TRPRenderCanvas render(canvas, dest);
  render.RenderPage(*fSnapshot, page);
}

void TpqRaveDocument::ExportTo(const std::string& SourceFile, const std::string& OutputFile,
                               TpqCustomDocumentEngine& Engine) {
  Engine.Preferences().SetProcessAfterEachPage(true);
  TpqRaveExportInterface adapter;
  adapter.SetVisible(false);
  adapter.SetEngine(&Engine);
  prepareEngine(Engine, OutputFile, false);
  // A new system object whose only setting is SourceFile as its filer file name; the adapter
  // exports through it.
  packs::TRvSystem system;
  system.SystemFilerFileName = SourceFile;
  adapter.ExportSystem(system, true);
}

// ---- ReportBuilder ---------------------------------------------------------------------------
TpqRBDocument::TpqRBDocument(const std::string& fileName)
    : TpqDocument(fileName),
      fReader(std::make_unique<packs::TppArchiveReader>()),
      fAdapter(std::make_unique<TpqRBExportInterface>()) {
  // Both settings are made before Load, which reads the archive named here.
  fReader->AllowPrintToFile = true;
  fReader->ArchiveFileName = fileName;
  fReader->Load();
}

TpqRBDocument::~TpqRBDocument() = default;

const packs::TppPage& TpqRBDocument::page(int n) const {
  // The list of report pages is fetched afresh on each call; page n is element n - 1 once checked.
  const std::vector<const packs::TppPage*> pages = fReader->Archive()->ReportPages();
  checkPage(n, static_cast<int>(pages.size()));
  return *pages[static_cast<size_t>(n - 1)];
}

// Counts the same report-page list that page() indexes, so the two agree.
int TpqRBDocument::PageCount() const { return static_cast<int>(fReader->Archive()->ReportPages().size()); }

TpqDocPageSize TpqRBDocument::PageSize(int n) const {
  const packs::TppPage& p = page(n);
  // Microns to pixels at 96 per inch (25400 microns): 215900 microns wide gives 215900 * 96 /
  // 25400 = 816.
  return {p.WidthMicrons() * 96.0 / 25400, p.HeightMicrons() * 96.0 / 25400};
}

void TpqRBDocument::DrawPage(int n, TCanvas& canvas, const TRect& dest) {
  const packs::TppPage& p = page(n);
  const TpqDocPageSize size = PageSize(n);
  // The DC is saved before the world transform changes, so RestoreDC below undoes the transform
  // for the caller.
  const int saved = canvas.SaveDC();
  vcl::TXForm xf;
  // Scales from page pixels to dest, then shifts to dest's top-left: an 816-pixel page drawn into
  // a 408-wide dest gives 0.5.
  xf.eM11 = static_cast<float>(dest.Width() / size.Width);
  xf.eM22 = static_cast<float>(dest.Height() / size.Height);
  xf.eDx = static_cast<float>(dest.Left);
  xf.eDy = static_cast<float>(dest.Top);
  canvas.SetWorldTransform(xf);
  // 96 / 25400 is pixels per micron and 96 is pixels per inch, both on page scale; the world
  // transform does the fitting to dest.
  TpqRBPainter painter(canvas, 96 / 25400.0, 96);
  // Painting stores device rectangles (and auto-sized boxes) in the commands; work on the
  // page's own commands as the printing does.
  for (const auto& command : p.DrawCommands) painter.Paint(*command);
  canvas.RestoreDC(saved);
}

void TpqRBDocument::ExportTo(const std::string& SourceFile, const std::string& OutputFile,
                             TpqCustomDocumentEngine& Engine) {
  Engine.Preferences().SetProcessAfterEachPage(true);
  fAdapter->SetEngine(&Engine);
  prepareEngine(Engine, OutputFile, true);
  // The reader's archive name becomes SourceFile before the export and stays so afterwards.
  fReader->ArchiveFileName = SourceFile;
  fAdapter->ExportReport(*fReader);
}

}  // namespace quill
