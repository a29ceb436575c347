// TpqQRExportInterface: exports saved QuickReport reports through an engine. The report's
// page metafiles go to the engine's PlayMetafile one page each, on pages of the report's
// paper size in pixels.
//
// The unit also gives the pack one filter class per engine (TpqQRPDFXport ...), each making
// and owning an engine of its format, so that the pack's own export can write through an
// engine; the adapter keeps the filter class of its engine in the pack's filter library
// while Visible.
#pragma once

#include <memory>
#include <string>

#include "adapters/pqEngineClasses.h"
#include "adapters/pqXportIntf.h"
#include "packs/qrp/pqQRPrinter.h"

namespace quill {

class TpqQRXport_Base : public packs::TQRExportFilter {
public:
  ~TpqQRXport_Base() override;
  TpqCustomDocumentEngine* Engine() const { return fEngine; }
  std::string FileExtension() const override { return fEngine ? fEngine->FileExtension() : ""; }
  std::string FilterName() const override { return fEngine ? fEngine->FileDescription() : ""; }
  // The end of the pack's export: the report's pages written through the engine.
  void Finish() override;

protected:
  explicit TpqQRXport_Base(TpqEngineClass engineClass);

private:
  std::unique_ptr<TpqCustomDocumentEngine> fOwnEngine;
  TpqCustomDocumentEngine* fEngine = nullptr;
};

#define PQ_QR_FILTER(Name, Class)                            \
  class Name : public TpqQRXport_Base {                      \
  public:                                                    \
    Name() : TpqQRXport_Base(Class) {}                       \
    static const packs::TQRExportFilterClass& FilterClass(); \
  };
PQ_QR_FILTER(TpqQRPDFXport, ekPDF)
PQ_QR_FILTER(TpqQRRTFXport, ekRTF)
PQ_QR_FILTER(TpqQRHTMLXport, ekHTML)
PQ_QR_FILTER(TpqQRXHTMLXport, ekXHTML)
PQ_QR_FILTER(TpqQRSVGXport, ekSVG)
PQ_QR_FILTER(TpqQRTextXport, ekText)
PQ_QR_FILTER(TpqQRExcelXport, ekExcel)
PQ_QR_FILTER(TpqQRQuattroProXport, ekQuattroPro)
PQ_QR_FILTER(TpqQRSYLKXport, ekSYLK)
PQ_QR_FILTER(TpqQRDIFXport, ekDIF)
PQ_QR_FILTER(TpqQRLotusXport, ekLotus)
PQ_QR_FILTER(TpqQRBMPXport, ekBMP)
PQ_QR_FILTER(TpqQRJPEGXport, ekJPEG)
PQ_QR_FILTER(TpqQRGIFXport, ekGIF)
PQ_QR_FILTER(TpqQREMFXport, ekEMF)
PQ_QR_FILTER(TpqQRWMFXport, ekWMF)
PQ_QR_FILTER(TpqQRTIFFXport, ekTIFF)
PQ_QR_FILTER(TpqQRPNGXport, ekPNG)
PQ_QR_FILTER(TpqQRClipboardXport, ekClipboard)
#undef PQ_QR_FILTER

// The filter class of an engine (tested in the order PDF, RTF, XHTML, HTML, SVG, Text,
// Excel, Quattro Pro, SYLK, DIF, Lotus, BMP, JPEG, GIF, EMF, WMF, TIFF, PNG, clipboard);
// nil when none matches.
const packs::TQRExportFilterClass* QRFilterClassOf(const TpqCustomDocumentEngine& engine);

// Writes the report's pages to engine: one PlayMetafile per page at (0, 0), NewPage between
// pages; a page the report leaves out is skipped without a page of its own.
void ExportQRPages(TpqCustomDocumentEngine& engine, const packs::TQRPrinter& printer);

class TpqQRExportInterface : public TpqExportInterface {
public:
  explicit TpqQRExportInterface(TComponent* owner = nullptr) : TpqExportInterface(owner) {}
  ~TpqQRExportInterface() override;

  // Nil is ignored: the engine and filter class stay.
  void SetEngine(TpqCustomDocumentEngine* engine) override;
  void SetVisible(bool visible) override;
  const packs::TQRExportFilterClass* FilterClass() const { return fFilterClass; }

  // Writes the saved report fileName through Engine into the engine's FileName. A file that
  // is not a saved report raises EpqReportFileError "FILE: problem" and writes nothing.
  void ExportFile(const std::string& fileName);
  void ExportPages(const packs::TQRPrinter& printer);

private:
  const packs::TQRExportFilterClass* fFilterClass = nullptr;
};

}  // namespace quill
