/*
 * Reads a saved ACE report and replays its pages into a document engine. TpqAceXport loads the
 * report from a stream and plays each page into an enhanced metafile, or takes a page's own
 * drawing when the file version has one. It then hands that metafile to the engine on a page sized
 * from the page's printer setup. TpqAceExportInterface keeps one filter with no adapter of its
 * own, which is offered in the pack while Visible and an engine is set. ExportFile instead builds
 * a temporary filter that points back to the adapter, so the document start and end go through the
 * adapter's DoBeginDoc and DoEndDoc. Both classes drop an engine as soon as it is destroyed.
 */
#include "adapters/pqAceXportIntf.h"

namespace quill {

// ---- TpqAceXport ---------------------------------------------------------------------------
TpqAceXport::TpqAceXport(TpqExportInterface* exportInterface) : fExportInterface(exportInterface) {}

// Ends the free-notification link so that the engine no longer calls back into a destroyed filter.
TpqAceXport::~TpqAceXport() {
  if (fEngine) RemoveFreeNotification(fEngine);
}

// Setting the same engine again returns early, so the notification link is not removed and
// re-added. FreeNotification makes Notification clear fEngine when the engine is destroyed.
void TpqAceXport::SetEngine(TpqCustomDocumentEngine* engine) {
  if (engine == fEngine) return;
  if (fEngine) RemoveFreeNotification(fEngine);
  fEngine = engine;
  if (fEngine) FreeNotification(fEngine);
}

void TpqAceXport::Notification(TComponent* component, TOperation operation) {
  packs::TAceExportFilter::Notification(component, operation);
  // The base handler runs first. The engine pointer is then cleared, so later calls see no engine
  // instead of a freed one.
  if (operation == opRemove && component == fEngine) fEngine = nullptr;
}

// Only the temporary filter made in ExportFile holds a TpqAceExportInterface, so its DoBeginDoc
// runs. With a null interface, dynamic_cast yields null and the engine's own BeginDoc runs.
void TpqAceXport::beginDoc() {
  if (auto* ai = dynamic_cast<TpqAceExportInterface*>(fExportInterface))
    ai->DoBeginDoc();
  else
    fEngine->BeginDoc();
}

void TpqAceXport::endDoc() {
  if (auto* ai = dynamic_cast<TpqAceExportInterface*>(fExportInterface))
    ai->DoEndDoc();
  else
    fEngine->EndDoc();
}

// With no engine this returns without reading the stream. The whole report is loaded before the
// engine is touched, so a load failure leaves the engine untouched.
void TpqAceXport::ExportStream(vcl::TStream& stream, const std::string& fileName) {
  if (!fEngine) return;
  fAceFile = std::make_unique<packs::TAceFile>();
  try {
    stream.SetPosition(0);
    // The pages are read from the stream as they are written.
    fAceFile->ReadFromStream(stream);
  } catch (...) {
    // A failed read drops the partly loaded file before passing the exception on.
    fAceFile.reset();
    throw;
  }
  fEngine->SetFileName(fileName);
  // The title object stays alive through the page loop and endDoc.
  const TpqReportTitle title(fEngine, fAceFile->Title());
  fPageMetafile = std::make_unique<TMetafile>();
  try {
    pageLoop();
    endDoc();
  } catch (...) {
    // A failure in any page or in endDoc abandons the engine's document and frees both buffers
    // before rethrowing.
    AbandonExport(fEngine);
    fAceFile.reset();
    fPageMetafile.reset();
    throw;
  }
  fAceFile.reset();
  fPageMetafile.reset();
}

// Pages are numbered from 1 to PageCount; a PageCount of 0 runs no iteration. A single metafile is
// reused for every played page.
void TpqAceXport::pageLoop() {
  TpqPageSettings& page = fEngine->Page();
  page.SetPaperSize(psCustom);
  const int count = fAceFile->PageCount();
  for (int n = 1; n <= count; ++n) {
    // Version 1 pages pass through the pack's page player. Later versions are handed to the
    // engine as the file holds them: the player draws text with the byte calls, which lose
    // characters that no code page holds.
    const std::shared_ptr<const TMetafile> drawing =
        fAceFile->Version() >= packs::kWideStringsVersion ? fAceFile->PageDrawing(n) : nullptr;
    // Clearing drops the previous page's records, so pages do not pile up in the shared metafile.
    fPageMetafile->Clear();
    if (!drawing) {
      TMetafileCanvas canvas(*fPageMetafile);
      fAceFile->PlayPage(n, canvas);
    }
    const packs::TAcePrinterSetup setup = fAceFile->PageSetup(n);
    // Orientation is reset to portrait on every page, so a landscape page does not carry over to
    // the next one. A setup Orientation of 2 switches back to landscape once the size is set.
    page.SetOrientation(poPortrait);
    // With PaperWidth 850 and a UnitFactor of 100, the width is 850 * 96 / 100 = 816.
    page.SetWidth(setup.PaperWidth * 96 / fEngine->UnitFactor());
    page.SetHeight(setup.PaperLength * 96 / fEngine->UnitFactor());
    if (setup.Orientation == 2) page.SetOrientation(poLandScape);
    // Page 1 opens the document; every later page is started with NewPage.
    if (n == 1)
      beginDoc();
    else
      fEngine->NewPage();
    fEngine->PlayMetafile(0, 0, drawing ? *drawing : *fPageMetafile);
  }
}

// ---- TpqAceExportInterface -----------------------------------------------------------------
TpqAceExportInterface::TpqAceExportInterface(TComponent* owner)
    : TpqExportInterface(owner), fFilter(std::make_unique<TpqAceXport>(nullptr)) {}

// The filter is taken out of the pack's save formats before it is destroyed.
TpqAceExportInterface::~TpqAceExportInterface() {
  fFilter->SetActive(false);
  fFilter.reset();
}

// The filter is deactivated before its engine changes. With no engine it stays inactive. With an
// engine whose extension is "pdf", the filter gets "*.pdf" and the display name "<description>
// (*.pdf)".
void TpqAceExportInterface::SetEngine(TpqCustomDocumentEngine* engine) {
  TpqExportInterface::SetEngine(engine);
  fFilter->SetActive(false);
  fFilter->SetEngine(engine);
  if (!engine) return;
  fFilter->SetFileExtension("*." + engine->FileExtension());
  fFilter->SetDisplayName(engine->FileDescription() + " (" + fFilter->FileExtension() + ")");
  fFilter->SetActive(Visible());
}

// Visible with no engine leaves the filter inactive, but the base still records Visible.
void TpqAceExportInterface::SetVisible(bool visible) {
  // Without an engine there is nothing to offer.
  fFilter->SetActive(visible && fFilter->Engine());
  TpqExportInterface::SetVisible(visible);
}

void TpqAceExportInterface::Notification(TComponent* component, TOperation operation) {
  // A destroyed engine is no longer offered as a save format.
  if (operation == opRemove && component == Engine() && fFilter) fFilter->SetActive(false);
  TpqExportInterface::Notification(component, operation);
}

// Does nothing without an engine. The temporary filter holds this adapter, so the document start
// and end go through DoBeginDoc and DoEndDoc. The output is the engine's current FileName, which
// ExportStream sets again.
void TpqAceExportInterface::ExportFile(const std::string& fileName) {
  if (!Engine()) return;
  TpqAceXport filter(this);
  std::unique_ptr<vcl::TFileStream> file;
  try {
    file = std::make_unique<vcl::TFileStream>(fileName, vcl::fmOpenRead);
  } catch (const Exception& e) {
    // An open failure is raised as a report-file error that names the file and the stream's
    // message.
    throw packs::EpqReportFileError(fileName + ": cannot be read (" + e.Message() + ")");
  }
  vcl::TStream& stream = *file;
  filter.SetEngine(Engine());
  try {
    filter.ExportStream(stream, Engine()->FileName());
  } catch (const packs::EpqReportFileError& e) {
    // Report-file errors are raised again for the input file name; other exceptions pass through
    // unchanged.
    packs::RaiseForFile(fileName, e);
  }
}

}  // namespace quill
