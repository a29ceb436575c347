// TpqFRExportInterface: exports prepared FastReport reports through an engine. The adapter
// registers a filter of its engine's format in the pack's filter list and asks the report
// to export through it. While the report runs, the filter records every page (each object
// drawing itself) into a metafile of its own; when the report has finished, the filter
// writes the recorded pages to the engine, one PlayMetafile each, with every page's own
// size and margins in pixels.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "adapters/pqEngineClasses.h"
#include "adapters/pqXportIntf.h"
#include "packs/frp/pqFRReport.h"

namespace quill {

class TpqFRXport_Base : public packs::TfrExportFilter {
public:
  // owner: the adapter (any component, or nil).
  explicit TpqFRXport_Base(TComponent* owner = nullptr);
  ~TpqFRXport_Base() override;
  std::string ClassName() const override { return "TpqFRXport_Base"; }

  TComponent* ExportInterface() const { return Owner(); }
  TpqCustomDocumentEngine* Engine() const { return fEngine; }
  void SetEngine(TpqCustomDocumentEngine* engine) { fEngine = engine; }
  // The pages recorded so far in the running export.
  int RecordedPages() const { return static_cast<int>(fPageList.size()); }

  void StartExport(packs::TfrExportFilter& sender);
  void FinishExport(packs::TfrExportFilter& sender, const std::string& fileName);
  void OnBeginDoc() override;
  void OnBeginPage() override;
  void OnData(const packs::TfrObject& object) override;
  void OnEndPage() override;

private:
  TpqCustomDocumentEngine* fEngine = nullptr;
  std::vector<std::unique_ptr<TMetafile>> fPageList;
  // Per page, the objects' own drawings (reports of version 2 and later, whose objects go to
  // the engine as the file holds them; the page metafile is then empty).
  std::vector<std::vector<const TMetafile*>> fPageDrawings;
  std::unique_ptr<TMetafile> fPageMetafile;
  std::unique_ptr<TMetafileCanvas> fRecordCanvas;
};

#define PQ_FR_FILTER(Name)                                   \
  class Name : public TpqFRXport_Base {                      \
  public:                                                    \
    using TpqFRXport_Base::TpqFRXport_Base;                  \
    std::string ClassName() const override { return #Name; } \
  };
PQ_FR_FILTER(TpqFRPDFXport)
PQ_FR_FILTER(TpqFRRTFXport)
PQ_FR_FILTER(TpqFRHTMLXport)
PQ_FR_FILTER(TpqFRXHTMLXport)
PQ_FR_FILTER(TpqFRJPEGXport)
PQ_FR_FILTER(TpqFRGIFXport)
PQ_FR_FILTER(TpqFREMFXport)
PQ_FR_FILTER(TpqFRWMFXport)
PQ_FR_FILTER(TpqFRBMPXport)
PQ_FR_FILTER(TpqFRExcelXport)
PQ_FR_FILTER(TpqFRQuattroProXport)
PQ_FR_FILTER(TpqFRLotusXport)
PQ_FR_FILTER(TpqFRDIFXport)
PQ_FR_FILTER(TpqFRSYLKXport)
PQ_FR_FILTER(TpqFRTextXport)
PQ_FR_FILTER(TpqFRClipboardXport)
PQ_FR_FILTER(TpqFRSVGXport)
PQ_FR_FILTER(TpqFRTIFFXport)
PQ_FR_FILTER(TpqFRPNGXport)
#undef PQ_FR_FILTER

class TpqFRExportInterface : public TpqExportInterface {
public:
  explicit TpqFRExportInterface(TComponent* owner = nullptr) : TpqExportInterface(owner) {}
  ~TpqFRExportInterface() override;

  void SetEngine(TpqCustomDocumentEngine* engine) override;
  void SetVisible(bool visible) override;
  // The current filter (registered in the pack), or nil.
  TpqFRXport_Base* Filter() const { return fFilter; }

  // Exports report through Engine into the engine's output file (FileName with its
  // extension). Without an engine nothing starts.
  void ExportReport(packs::TfrReport& report, bool prepared, bool noPreview);

private:
  void createFilter();
  void dropFilter();
  TpqFRXport_Base* fFilter = nullptr;  // owned (created with this adapter as owner)
};

}  // namespace quill
