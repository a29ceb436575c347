// TpqRaveExportInterface: exports Rave snapshots through an engine. Its render object,
// TpqRaveXport, receives the snapshot's primitives from the Rave report system (inches,
// with the converter's font, pen and brush) and calls the engine's drawing operations
// directly; the engine works in inches while the render object holds it.
#pragma once

#include <optional>
#include <string>

#include "adapters/pqXportIntf.h"
#include "packs/rave/pqRaveFile.h"

namespace quill {

class TpqRaveXport : public packs::TRPRenderStream {
public:
  // owner: the adapter (also its ExportInterface when it is one).
  explicit TpqRaveXport(TComponent* owner = nullptr);
  ~TpqRaveXport() override;

  TpqExportInterface* ExportInterface() const { return fExportInterface; }
  TpqCustomDocumentEngine* Engine() const { return fEngine; }
  // Nil lists the object as "RPRender" (*.ndr); an engine is switched to inches and lends
  // its description and extension.
  void SetEngine(TpqCustomDocumentEngine* engine);

  void DocBegin() override;
  void PageBegin() override;
  void DocEnd() override;
  void Arc(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4) override;
  void Chord(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4) override;
  void Pie(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4) override;
  void Ellipse(double x1, double y1, double x2, double y2) override;
  void Rectangle(double x1, double y1, double x2, double y2) override;
  void RectangleInt(const TRect& r) override;
  void RoundRect(double x1, double y1, double x2, double y2, double x3, double y3) override;
  void LineTo(double x, double y) override;
  void Polyline(const std::vector<packs::TRavePoint>& pts) override;
  void Polygon(const std::vector<packs::TRavePoint>& pts) override;
  void LeftText(const packs::TpqReportText& text, double x, double y) override;
  void RightText(const packs::TpqReportText& text, double x, double y) override;
  void CenterText(const packs::TpqReportText& text, double x, double y) override;
  void JustifyText(const packs::TpqReportText& text, double x, double y, double width) override;
  void TextInField(const packs::TpqReportText& text, double& x, double& y, double width) override;
  void TextRect(double x1, double y1, double x2, double y2, const packs::TpqReportText& text, double x,
                double y) override;
  void PrintImage(const TGraphic& graphic, double x, double y) override;
  void StretchImage(const TGraphic& graphic, double x1, double y1, double x2, double y2) override;
  void StretchImageInt(const TRect& r, const TGraphic& graphic) override;
  void ScaledImage(const TGraphic& graphic, double x, double y, double scaleX, double scaleY) override;

protected:
  void Notification(TComponent* component, TOperation operation) override;

private:
  bool fill() const { return ConverterBrush().Style() != bsClear; }
  void penBrush(bool brush);
  bool pictureWritten() const;
  void textSetUp();
  // Text whose top-left is (x, y) inches: a text item of the engine when the font's code page
  // holds its characters, else the characters drawn with the wide call on the engine's page
  // canvas (the engine takes them from the page's metafile when the page ends, so they lie
  // above the page's other drawing). justifyWidth > 0: justified to that width (inches).
  void textOut(double x, double y, const packs::TpqReportText& text, double justifyWidth = 0);
  friend class TpqRaveExportInterface;  // takes the lent title back when an export fails
  TpqCustomDocumentEngine* fEngine = nullptr;
  std::optional<TpqReportTitle> fTitle;
  TpqExportInterface* fExportInterface = nullptr;
};

class TpqRaveExportInterface : public TpqExportInterface {
public:
  explicit TpqRaveExportInterface(TComponent* owner = nullptr);
  ~TpqRaveExportInterface() override;

  void SetEngine(TpqCustomDocumentEngine* engine) override;
  void SetVisible(bool visible) override;
  TpqRaveXport& RenderObject() { return *fRender; }

  // reportComponent: a packs::TRvSystem or a packs::TRvProject. Writes the system's
  // snapshot through Engine into the engine's FileName. Without an engine nothing starts.
  void ExportSystem(TComponent& reportComponent, bool showStatus);
  void RunSystem(TComponent& reportComponent, const std::string& fileName, bool showStatus);

private:
  TpqRaveXport* fRender;  // owned through the component list
};

}  // namespace quill
