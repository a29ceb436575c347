/*
 * Connects QuickReport to the engines in two ways. Each per-format filter class gives the pack a
 * factory; a filter from it owns a new engine of its format and writes the pack's pages through it
 * in Finish. TpqQRExportInterface keeps the filter class that matches its engine in the pack's
 * filter library while Visible. Its ExportFile loads a saved report itself and writes the pages
 * through the adapter's DoBeginDoc and DoEndDoc. Both paths size the engine's page from the
 * report's paper in pixels and share ExportQRPages.
 */
#include "adapters/pqQRXportIntf.h"

namespace quill {

// ---- Filters -------------------------------------------------------------------------------
TpqQRXport_Base::TpqQRXport_Base(TpqEngineClass engineClass)
    : fOwnEngine(CreateEngineOfClass(engineClass)), fEngine(fOwnEngine.get()) {}

TpqQRXport_Base::~TpqQRXport_Base() = default;

namespace {

// Units become pixels first, so the printer's XSize of the paper width and YSize of the paper
// length are taken as pixels.
void sizeFromPaper(TpqCustomDocumentEngine& engine, const packs::TQRPrinter& printer) {
  engine.SetMeasurementUnit(muPixels);
  engine.Page().SetPaperSize(psCustom);
  engine.Page().SetWidth(printer.XSize(printer.PaperWidth()));
  engine.Page().SetHeight(printer.YSize(printer.PaperLength()));
}

}  // namespace

void TpqQRXport_Base::Finish() {
  // Returns quietly unless the pack has set Owner and Printer and an engine exists. This path
  // calls the engine's BeginDoc and EndDoc directly, not an adapter's hooks.
  if (!Owner || !Printer || !fEngine) return;
  fEngine->SetMeasurementUnit(muPixels);
  fEngine->SetFileName(FileName);
  sizeFromPaper(*fEngine, *Printer);
  try {
    fEngine->BeginDoc();
    ExportQRPages(*fEngine, *Printer);
    fEngine->EndDoc();
  } catch (...) {
    // A failure abandons the engine's document before the exception is passed on.
    AbandonExport(fEngine);
    throw;
  }
}

// Each FilterClass returns one function-local static object, so the pointer stays the same on
// every call. The library's Contains and RemoveFilter depend on that. The factory makes a new
// filter, which owns a new engine.
#define PQ_QR_FILTER_CLASS(Name)                                                                  \
  const packs::TQRExportFilterClass& Name::FilterClass() {                                        \
    static const packs::TQRExportFilterClass c{                                                   \
        #Name, [] { return std::unique_ptr<packs::TQRExportFilter>(std::make_unique<Name>()); }}; \
    return c;                                                                                     \
  }
PQ_QR_FILTER_CLASS(TpqQRPDFXport)
PQ_QR_FILTER_CLASS(TpqQRRTFXport)
PQ_QR_FILTER_CLASS(TpqQRHTMLXport)
PQ_QR_FILTER_CLASS(TpqQRXHTMLXport)
PQ_QR_FILTER_CLASS(TpqQRSVGXport)
PQ_QR_FILTER_CLASS(TpqQRTextXport)
PQ_QR_FILTER_CLASS(TpqQRExcelXport)
PQ_QR_FILTER_CLASS(TpqQRQuattroProXport)
PQ_QR_FILTER_CLASS(TpqQRSYLKXport)
PQ_QR_FILTER_CLASS(TpqQRDIFXport)
PQ_QR_FILTER_CLASS(TpqQRLotusXport)
PQ_QR_FILTER_CLASS(TpqQRBMPXport)
PQ_QR_FILTER_CLASS(TpqQRJPEGXport)
PQ_QR_FILTER_CLASS(TpqQRGIFXport)
PQ_QR_FILTER_CLASS(TpqQREMFXport)
PQ_QR_FILTER_CLASS(TpqQRWMFXport)
PQ_QR_FILTER_CLASS(TpqQRTIFFXport)
PQ_QR_FILTER_CLASS(TpqQRPNGXport)
PQ_QR_FILTER_CLASS(TpqQRClipboardXport)
#undef PQ_QR_FILTER_CLASS

const packs::TQRExportFilterClass* QRFilterClassOf(const TpqCustomDocumentEngine& engine) {
  using Getter = const packs::TQRExportFilterClass& (*)();
  static const std::pair<TpqEngineClass, Getter> order[] = {{ekPDF, &TpqQRPDFXport::FilterClass},
                                                            {ekRTF, &TpqQRRTFXport::FilterClass},
                                                            {ekXHTML, &TpqQRXHTMLXport::FilterClass},
                                                            {ekHTML, &TpqQRHTMLXport::FilterClass},
                                                            {ekSVG, &TpqQRSVGXport::FilterClass},
                                                            {ekText, &TpqQRTextXport::FilterClass},
                                                            {ekExcel, &TpqQRExcelXport::FilterClass},
                                                            {ekQuattroPro, &TpqQRQuattroProXport::FilterClass},
                                                            {ekSYLK, &TpqQRSYLKXport::FilterClass},
                                                            {ekDIF, &TpqQRDIFXport::FilterClass},
                                                            {ekLotus, &TpqQRLotusXport::FilterClass},
                                                            {ekBMP, &TpqQRBMPXport::FilterClass},
                                                            {ekJPEG, &TpqQRJPEGXport::FilterClass},
                                                            {ekGIF, &TpqQRGIFXport::FilterClass},
                                                            {ekEMF, &TpqQREMFXport::FilterClass},
                                                            {ekWMF, &TpqQRWMFXport::FilterClass},
                                                            {ekTIFF, &TpqQRTIFFXport::FilterClass},
                                                            {ekPNG, &TpqQRPNGXport::FilterClass},
                                                            {ekClipboard, &TpqQRClipboardXport::FilterClass}};
  for (const auto& [cls, get] : order)
    if (EngineIsA(engine, cls)) return &get();
  return nullptr;
}

// If GetPage(1) yields nothing for a three-page report, page 2 is played on the page BeginDoc
// opened and page 3 after one NewPage. When every page yields nothing, nothing is played.
void ExportQRPages(TpqCustomDocumentEngine& engine, const packs::TQRPrinter& printer) {
  bool played = false;
  for (int i = 1; i <= printer.PageCount(); ++i) {
    std::unique_ptr<TMetafile> mf = printer.GetPage(i);
    if (!mf) continue;
    // The engine's first page is open from BeginDoc; a page left out before it must not
    // leave it blank.
    if (played) engine.NewPage();
    engine.PlayMetafile(0, 0, *mf);
    played = true;
  }
}

// ---- TpqQRExportInterface ------------------------------------------------------------------
TpqQRExportInterface::~TpqQRExportInterface() {
  // The adapter's filter class is taken out of the library, so the pack no longer offers it.
  if (fFilterClass) packs::QRExportFilterLibrary().RemoveFilter(fFilterClass);
}

// A nil engine changes nothing. When the new engine matches no class, the previous class stays and
// is added again while Visible.
void TpqQRExportInterface::SetEngine(TpqCustomDocumentEngine* engine) {
  if (!engine) return;
  TpqExportInterface::SetEngine(engine);
  packs::TQRExportFilterLibrary& lib = packs::QRExportFilterLibrary();
  if (fFilterClass) lib.RemoveFilter(fFilterClass);
  if (const packs::TQRExportFilterClass* c = QRFilterClassOf(*engine)) fFilterClass = c;
  if (fFilterClass) {
    if (Visible() && !lib.Contains(fFilterClass)) lib.AddFilter(fFilterClass);
    if (!Visible() && lib.Contains(fFilterClass)) lib.RemoveFilter(fFilterClass);
  }
}

// Contains guards both changes, so repeated calls never add a class twice or remove a missing one.
void TpqQRExportInterface::SetVisible(bool visible) {
  packs::TQRExportFilterLibrary& lib = packs::QRExportFilterLibrary();
  if (fFilterClass) {
    if (visible && !lib.Contains(fFilterClass)) lib.AddFilter(fFilterClass);
    if (!visible && lib.Contains(fFilterClass)) lib.RemoveFilter(fFilterClass);
  }
  TpqExportInterface::SetVisible(visible);
}

void TpqQRExportInterface::ExportFile(const std::string& fileName) {
  TpqCustomDocumentEngine* engine = Engine();
  if (!engine) return;
  packs::TQRPrinter printer;
  // A file that fails to load raises the printer's last error before the engine is touched.
  if (!printer.Load(fileName)) throw packs::EpqReportFileError(printer.LastError());
  sizeFromPaper(*engine, printer);
  const TpqReportTitle title(engine, printer.Title());
  try {
    // Begin and end go through the adapter's hooks. A failure on any page abandons the engine's
    // document.
    DoBeginDoc();
    ExportPages(printer);
    DoEndDoc();
  } catch (...) {
    AbandonExport(engine);
    throw;
  }
}

void TpqQRExportInterface::ExportPages(const packs::TQRPrinter& printer) {
  // Without an engine no page is written.
  if (Engine()) ExportQRPages(*Engine(), printer);
}

}  // namespace quill
