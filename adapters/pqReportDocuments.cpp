/*
 * Wraps three kinds of stored report files as documents that can be counted, measured, drawn and
 * exported. Each constructor loads the file into its report object, and PageCount, PageSize and
 * DrawPage read pages from it. QuickReport and FastReport reject page numbers outside 1 to
 * PageCount. ExportTo hands the engine to the matching adapter, applies prepareEngine and lets the
 * adapter run the export.
 */
#include "adapters/pqReportDocuments.h"

#include "adapters/pqAceXportIntf.h"
#include "adapters/pqFRXportIntf.h"
#include "adapters/pqQRXportIntf.h"

namespace quill {

namespace {

// The part every report viewer's export starts with, and the engine settings the report
// viewers give before their adapter runs.
void prepareEngine(TpqCustomDocumentEngine& engine, const std::string& outputFile, bool zeroMargins) {
  // Every export processes pages one at a time, writes to outputFile and shows the engine's setup
  // dialog.
  engine.Preferences().SetProcessAfterEachPage(true);
  engine.SetFileName(outputFile);
  // Only the left and top margins are zeroed; right and bottom keep the engine's values.
  if (zeroMargins) {
    engine.Page().SetLeftMargin(0);
    engine.Page().SetTopMargin(0);
  }
  engine.Preferences().SetShowSetupDialog(true);
}

void checkPage(int page, int count) {
  // Pages are numbered from 1, so 0 or count+1 goes to vcl::ListIndexError.
  if (page < 1 || page > count) vcl::ListIndexError(page);
}

}  // namespace

// ---- ACE -------------------------------------------------------------------------------------
TpqAceDocument::TpqAceDocument(const std::string& fileName)
    : TpqDocument(fileName), fFile(std::make_unique<packs::TAceFile>()),
      fAdapter(std::make_unique<TpqAceExportInterface>()) {
  // The file is loaded during construction.
  fFile->LoadFromFile(fileName);
}

TpqAceDocument::~TpqAceDocument() = default;

int TpqAceDocument::PageCount() const { return fFile->PageCount(); }

// No page check here; the ACE file receives the number as given.
TpqDocPageSize TpqAceDocument::PageSize(int page) const {
  return {fFile->PageWidthPx(page), fFile->PageHeightPx(page)};
}

void TpqAceDocument::DrawPage(int page, TCanvas& canvas, const TRect& dest) { fFile->PlayPage(page, canvas, dest); }

void TpqAceDocument::ExportTo(const std::string& SourceFile, const std::string& OutputFile,
                              TpqCustomDocumentEngine& Engine) {
  Engine.Preferences().SetProcessAfterEachPage(true);
  // The output name is kept on the document; the adapter is a member and outlives the call.
  fExportFileName = OutputFile;
  fAdapter->SetEngine(&Engine);
  prepareEngine(Engine, OutputFile, true);
  fAdapter->ExportFile(SourceFile);
}

// ---- QuickReport -----------------------------------------------------------------------------
TpqQRDocument::TpqQRDocument(const std::string& fileName)
    : TpqDocument(fileName), fPrinter(std::make_unique<packs::TQRPrinter>()) {
  // A failed load throws with the printer's last error, so no document is built around an unloaded
  // report.
  if (!fPrinter->Load(fileName)) throw packs::EpqReportFileError(fPrinter->LastError());
  fPrinter->SetFileName(fileName);
}

TpqQRDocument::~TpqQRDocument() = default;

int TpqQRDocument::PageCount() const { return fPrinter->PageCount(); }

TpqDocPageSize TpqQRDocument::PageSize(int page) const {
  checkPage(page, PageCount());
  // Every page reports the paper size; the page number is only checked.
  return {fPrinter->XSize(fPrinter->PaperWidth()), fPrinter->YSize(fPrinter->PaperLength())};
}

void TpqQRDocument::DrawPage(int page, TCanvas& canvas, const TRect& dest) {
  checkPage(page, PageCount());
  if (const TMetafile* mf = fPrinter->PageMetafile(page)) packs::PlayDrawing(*mf, canvas, dest);
}

void TpqQRDocument::ExportTo(const std::string& SourceFile, const std::string& OutputFile,
                             TpqCustomDocumentEngine& Engine) {
  Engine.Preferences().SetProcessAfterEachPage(true);
  // A local adapter, destroyed when the export returns.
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
  // Pages are 1-based here but 0-based in EMFPages, hence page - 1. The rectangle's right and
  // bottom serve as width and height.
  const packs::TfrPreparedPage& p = fReport->EMFPages()[static_cast<size_t>(page - 1)];
  return {double(p.PageRect.Right), double(p.PageRect.Bottom)};
}

void TpqFRDocument::DrawPage(int page, TCanvas& canvas, const TRect& dest) {
  checkPage(page, PageCount());
  for (const packs::TfrObject& o : fReport->EMFPages()[static_cast<size_t>(page - 1)].Objects) o.Draw(canvas, dest);
}

void TpqFRDocument::ExportTo(const std::string& SourceFile, const std::string& OutputFile,
                             TpqCustomDocumentEngine& Engine) {
  Engine.Preferences().SetProcessAfterEachPage(true);
  TpqFRExportInterface adapter;
  // The adapter is made invisible before it is given the engine.
  adapter.SetVisible(false);
  adapter.SetEngine(&Engine);
  prepareEngine(Engine, OutputFile, true);
  adapter.ExportReport(*fReport, true, true);
}

}  // namespace quill
