// TpqRBExportInterface: exports ReportBuilder reports through an engine. Its device,
// TpqRBXport, is attached to the report's publisher, receives every generated page and
// paints each draw command with canvas calls onto the engine's page Canvas, which the
// engine's metafile processor turns into items when the page is finished.
//
// TpqRBPainter holds the painting (text placement, line weights and double lines, image
// fitting, shapes, bar codes, rich text); the ReportBuilder document's preview paints with it
// too. A failed job abandons the engine's document, so no half-written file remains.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "adapters/pqEngineClasses.h"
#include "adapters/pqXportIntf.h"
#include "packs/rb/pqRBArchive.h"

namespace quill {

// Paints draw commands in device pixels; scale is pixels per report unit (micron), ppi the
// resolution that line weights and bar codes are measured at.
class TpqRBPainter {
public:
  TpqRBPainter(TCanvas& canvas, double scale, double ppi) : fCanvas(canvas), fScale(scale), fPPI(ppi) {}
  // The command's device rectangle, each value truncated toward zero (stored in DrawRect).
  void ComputeRect(packs::TppDrawCommand& command) const;
  // Computes the rectangle and paints; false for a command of no known kind.
  bool Paint(packs::TppDrawCommand& command);
  void PaintText(packs::TppDrawText& text);
  void PaintShape(packs::TppDrawShape& shape);
  void PaintLine(packs::TppDrawLine& line);
  void PaintImage(packs::TppDrawImage& image);
  void PaintBarCode(packs::TppDrawBarCode& barCode);
  void PaintRichText(packs::TppDrawRichText& richText);

private:
  // A line of characters drawn with the wide calls, cut to clip (a text) or spread at its
  // tabs (a memo).
  void wideText(int x, int y, std::u16string_view text, const TRect* clip);
  TCanvas& fCanvas;
  double fScale, fPPI;
};

struct TpqRBDeviceInfo;

class TpqRBXport : public packs::TppFileDevice {
public:
  // info: the format row (nil: no format of its own); ownEngine: create an engine of the
  // row's class (a device created by the pack on its own).
  TpqRBXport(TComponent* owner, const TpqRBDeviceInfo* info, bool ownEngine);
  ~TpqRBXport() override;

  std::string ClassName() const;
  std::string DefaultExt() const;
  std::string DeviceDescription() const;
  std::string DefaultExtFilter() const;

  TpqExportInterface* ExportInterface = nullptr;
  TpqCustomDocumentEngine* Engine = nullptr;
  // The reader printing through the device (not owned): its archive's title becomes the
  // output's when the engine has none.
  const packs::TppArchiveReader* Report = nullptr;
  TCanvas* PageCanvas = nullptr;
  double Scale;

  void BeginJob() override;
  void AcceptPage(packs::TppPage& page) override;
  // Dispatches one command; false for a command of no known kind.
  bool RenderCommand(packs::TppDrawCommand& command);
  void FinishJob() override;
  void AbortJob() override;

private:
  bool cancelled() const;
  void openPage(packs::TppPage& page);
  const TpqRBDeviceInfo* fInfo;
  std::unique_ptr<TpqCustomDocumentEngine> fOwnEngine;
  bool fBegun = false;
  std::optional<TpqReportTitle> fTitle;
};

// The device class (the pack's class reference) of each format.
const packs::TppDeviceClass& RBDeviceClass(TpqEngineClass engineClass);

#define PQ_RB_DEVICE(Name)                             \
  class Name : public TpqRBXport {                     \
  public:                                              \
    explicit Name(TComponent* owner = nullptr);        \
    static const packs::TppDeviceClass& DeviceClass(); \
  };
PQ_RB_DEVICE(TpqRBPDFXport)
PQ_RB_DEVICE(TpqRBRTFXport)
PQ_RB_DEVICE(TpqRBTextXport)
PQ_RB_DEVICE(TpqRBWMFXport)
PQ_RB_DEVICE(TpqRBEMFXport)
PQ_RB_DEVICE(TpqRBBMPXport)
PQ_RB_DEVICE(TpqRBGIFXport)
PQ_RB_DEVICE(TpqRBJPEGXport)
PQ_RB_DEVICE(TpqRBPNGXport)
PQ_RB_DEVICE(TpqRBTIFFXport)
PQ_RB_DEVICE(TpqRBSYLKXport)
PQ_RB_DEVICE(TpqRBDIFXport)
PQ_RB_DEVICE(TpqRBLotusXport)
PQ_RB_DEVICE(TpqRBQuattroProXport)
PQ_RB_DEVICE(TpqRBExcelXport)
PQ_RB_DEVICE(TpqRBSVGXport)
PQ_RB_DEVICE(TpqRBXHTMLXport)
PQ_RB_DEVICE(TpqRBHTMLXport)
#undef PQ_RB_DEVICE

class TpqRBExportInterface : public TpqExportInterface {
public:
  explicit TpqRBExportInterface(TComponent* owner = nullptr) : TpqExportInterface(owner) {}
  ~TpqRBExportInterface() override;

  void SetEngine(TpqCustomDocumentEngine* engine) override;
  void SetVisible(bool visible) override;
  const packs::TppDeviceClass* DeviceClass() const { return fDeviceClass; }

  // Prints report to a device of DeviceClass writing through Engine into its FileName.
  // Without an engine nothing starts.
  void ExportReport(packs::TppArchiveReader& report);

private:
  const packs::TppDeviceClass* fDeviceClass = nullptr;
};

}  // namespace quill
