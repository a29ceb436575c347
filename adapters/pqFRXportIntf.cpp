/*
 * Records FastReport pages during the pack's export callbacks and writes them to an engine
 * afterwards. The order is fixed: StartExport clears the state, OnBeginDoc sets up the engine, and
 * each page runs OnBeginPage, OnData per object, then OnEndPage. FinishExport then plays every
 * recorded page. For reports of later versions, the objects' own drawings replace the page
 * metafile. The adapter creates the first per-format filter subclass its engine matches, or the
 * base filter. It keeps that filter registered only while Visible with an engine, and deletes it
 * when dropped.
 */
#include "adapters/pqFRXportIntf.h"

#include <filesystem>

namespace quill {

// ---- Filter --------------------------------------------------------------------------------
TpqFRXport_Base::TpqFRXport_Base(TComponent* owner) : packs::TfrExportFilter(owner) {
  // Ties the pack's before and after events to StartExport and FinishExport on this filter.
  OnBeforeExport = [this](packs::TfrExportFilter& sender) { StartExport(sender); };
  OnAfterExport = [this](packs::TfrExportFilter& sender, const std::string& fileName) {
    FinishExport(sender, fileName);
  };
}

TpqFRXport_Base::~TpqFRXport_Base() = default;

// Clears anything an earlier export left, so its pages are not written again.
void TpqFRXport_Base::StartExport(packs::TfrExportFilter&) {
  fRecordCanvas.reset();
  fPageMetafile.reset();
  fPageList.clear();
  fPageDrawings.clear();
}

void TpqFRXport_Base::OnBeginDoc() {
  if (!fEngine) return;
  fEngine->SetMeasurementUnit(muPixels);
  fEngine->SetOriginMode(omPage);
  // Custom paper lets FinishExport set each page's width and height itself.
  fEngine->Page().SetPaperSize(psCustom);
}

// The canvas is freed before its metafile is replaced, so it never outlives the metafile it
// records into. Adding one drawings entry per page keeps fPageDrawings aligned by index with
// fPageList.
void TpqFRXport_Base::OnBeginPage() {
  fRecordCanvas.reset();
  fPageMetafile = std::make_unique<TMetafile>();
  fRecordCanvas = std::make_unique<TMetafileCanvas>(*fPageMetafile);
  fPageDrawings.emplace_back();
}

void TpqFRXport_Base::OnData(const packs::TfrObject& object) {
  // Objects that arrive outside a page, with no canvas open, are dropped.
  if (!fRecordCanvas) return;
  // The pack's player draws text with the byte calls, which lose characters that no code
  // page holds: objects of later versions keep their own drawings. Version 1 objects are
  // recorded through the player as they always were.
  if (Report && Report->Version() >= packs::kWideStringsVersion) {
    // In later versions, an object without a drawing adds nothing to the page.
    if (object.Drawing()) fPageDrawings.back().push_back(object.Drawing());
    return;
  }
  object.Draw(*fRecordCanvas);
}

void TpqFRXport_Base::OnEndPage() {
  if (!fPageMetafile) return;
  // Freeing the canvas ends the recording before the metafile moves into the page list.
  fRecordCanvas.reset();
  fPageList.push_back(std::move(fPageMetafile));
}

void TpqFRXport_Base::FinishExport(packs::TfrExportFilter&, const std::string& fileName) {
  // The members are moved out and cleared first, so the filter is empty again even if writing
  // throws. With no engine, the recorded pages are simply discarded.
  std::vector<std::unique_ptr<TMetafile>> pages = std::move(fPageList);
  std::vector<std::vector<const TMetafile*>> drawings = std::move(fPageDrawings);
  fPageList.clear();
  fPageDrawings.clear();
  if (!fEngine) return;
  std::error_code ec;
  // The error_code overloads keep a failed existence check or removal from throwing.
  if (std::filesystem::exists(fileName, ec)) std::filesystem::remove(fileName, ec);
  fEngine->SetFileName(fileName);
  auto* adapter = dynamic_cast<TpqFRExportInterface*>(Owner());
  const std::vector<packs::TfrPreparedPage>* prepared = Report ? &Report->EMFPages() : nullptr;
  try {
    for (size_t i = 0; i < pages.size(); ++i) {
      // Settings come from the prepared page with the same index. If 3 pages are recorded but only
      // 2 are prepared, page 3 keeps page 2's size and margins.
      if (prepared && i < prepared->size()) {
        const packs::TfrPreparedPage& pp = (*prepared)[i];
        TpqPageSettings& page = fEngine->Page();
        page.SetLeftMargin(pp.MarginRect.Left);
        page.SetRightMargin(pp.MarginRect.Right);
        page.SetTopMargin(pp.MarginRect.Top);
        page.SetBottomMargin(pp.MarginRect.Bottom);
        page.SetWidth(pp.PageRect.Right);
        page.SetHeight(pp.PageRect.Bottom);
      }
      if (i == 0) {
        if (adapter)
          adapter->DoBeginDoc();
        else
          fEngine->BeginDoc();
      } else {
        fEngine->NewPage();
      }
      // The objects' drawings take the place of the recorded metafile whenever the page has any.
      if (i < drawings.size() && !drawings[i].empty())
        for (const TMetafile* d : drawings[i]) fEngine->PlayMetafile(*d);
      else
        fEngine->PlayMetafile(*pages[i]);
      // EndDoc follows the last page. When no pages were recorded, neither BeginDoc nor EndDoc is
      // called.
      if (i + 1 == pages.size()) {
        if (adapter)
          adapter->DoEndDoc();
        else
          fEngine->EndDoc();
      }
      // Each page's metafile is freed once it has been played.
      pages[i].reset();
    }
  } catch (...) {
    AbandonExport(fEngine);
    throw;
  }
}

// ---- Adapter -------------------------------------------------------------------------------
TpqFRExportInterface::~TpqFRExportInterface() { dropFilter(); }

// Does nothing without an engine or when a filter already exists. The first entry whose class the
// engine matches supplies the filter.
void TpqFRExportInterface::createFilter() {
  TpqCustomDocumentEngine* engine = Engine();
  if (!engine || fFilter) return;
  using Make = TpqFRXport_Base* (*)(TComponent*);
  static const std::pair<TpqEngineClass, Make> order[] = {
      {ekPDF, [](TComponent* o) -> TpqFRXport_Base* { return new TpqFRPDFXport(o); }},
      {ekRTF, [](TComponent* o) -> TpqFRXport_Base* { return new TpqFRRTFXport(o); }},
      {ekXHTML, [](TComponent* o) -> TpqFRXport_Base* { return new TpqFRXHTMLXport(o); }},
      {ekHTML, [](TComponent* o) -> TpqFRXport_Base* { return new TpqFRHTMLXport(o); }},
      {ekJPEG, [](TComponent* o) -> TpqFRXport_Base* { return new TpqFRJPEGXport(o); }},
      {ekGIF, [](TComponent* o) -> TpqFRXport_Base* { return new TpqFRGIFXport(o); }},
      {ekEMF, [](TComponent* o) -> TpqFRXport_Base* { return new TpqFREMFXport(o); }},
      {ekWMF, [](TComponent* o) -> TpqFRXport_Base* { return new TpqFRWMFXport(o); }},
      {ekBMP, [](TComponent* o) -> TpqFRXport_Base* { return new TpqFRBMPXport(o); }},
      {ekExcel, [](TComponent* o) -> TpqFRXport_Base* { return new TpqFRExcelXport(o); }},
      {ekQuattroPro, [](TComponent* o) -> TpqFRXport_Base* { return new TpqFRQuattroProXport(o); }},
      {ekLotus, [](TComponent* o) -> TpqFRXport_Base* { return new TpqFRLotusXport(o); }},
      {ekDIF, [](TComponent* o) -> TpqFRXport_Base* { return new TpqFRDIFXport(o); }},
      {ekSYLK, [](TComponent* o) -> TpqFRXport_Base* { return new TpqFRSYLKXport(o); }},
      {ekText, [](TComponent* o) -> TpqFRXport_Base* { return new TpqFRTextXport(o); }},
      {ekClipboard, [](TComponent* o) -> TpqFRXport_Base* { return new TpqFRClipboardXport(o); }},
      {ekSVG, [](TComponent* o) -> TpqFRXport_Base* { return new TpqFRSVGXport(o); }},
      {ekTIFF, [](TComponent* o) -> TpqFRXport_Base* { return new TpqFRTIFFXport(o); }},
      {ekPNG, [](TComponent* o) -> TpqFRXport_Base* { return new TpqFRPNGXport(o); }}};
  for (const auto& [cls, make] : order) {
    if (!EngineIsA(*engine, cls)) continue;
    fFilter = make(this);
    break;
  }
  // An engine of another class still exports, through the base filter.
  if (!fFilter) fFilter = new TpqFRXport_Base(this);
  fFilter->SetEngine(engine);
  // The filter is offered under the engine's description and "*.<extension>".
  packs::frRegisterExportFilter(fFilter, engine->FileDescription(), "*." + engine->FileExtension());
}

void TpqFRExportInterface::dropFilter() {
  if (!fFilter) return;
  // The filter is unregistered before it is deleted, so the pack's list never holds a freed
  // filter.
  packs::frUnRegisterExportFilter(fFilter);
  delete fFilter;  // owned by this adapter; deleting removes it from the owner's list
  fFilter = nullptr;
}

// The old engine's filter is dropped before the switch. A new one is made only while Visible.
void TpqFRExportInterface::SetEngine(TpqCustomDocumentEngine* engine) {
  if (Engine()) dropFilter();
  TpqExportInterface::SetEngine(engine);
  if (Engine() && Visible()) createFilter();
}

void TpqFRExportInterface::SetVisible(bool visible) {
  // An unchanged value returns early, so a filter is never registered twice.
  if (visible == Visible()) return;
  TpqExportInterface::SetVisible(visible);
  if (!Engine()) return;
  if (visible)
    createFilter();
  else
    dropFilter();
}

// Forces Visible, so a filter exists and is registered. With FileName "report" and extension
// "pdf", the output is "report.pdf"; with an empty extension it is "report".
void TpqFRExportInterface::ExportReport(packs::TfrReport& report, bool prepared, bool noPreview) {
  TpqCustomDocumentEngine* engine = Engine();
  if (!engine) return;
  SetVisible(true);
  createFilter();
  fFilter->SetEngine(engine);
  if (!prepared) report.PrepareReport();
  if (!noPreview) report.ShowPreparedReport();
  const std::string output =
      engine->FileName() + (engine->FileExtension().empty() ? "" : "." + engine->FileExtension());
  const TpqReportTitle title(engine, report.Title());
  report.ExportTo(*fFilter, output);
}

}  // namespace quill
