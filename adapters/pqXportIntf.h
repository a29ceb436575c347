// TpqExportInterface: the base of the report-tool adapters. It holds the engine an export
// writes to (never owned) and whether the adapter's format is offered in the reporting
// tool's own save dialogs, and it begins and ends the engine's document so that each export
// opens and closes it exactly once.
#pragma once

#include "engine/pqCstDocEng.h"

namespace quill {

class TpqExportInterface : public TpqComponent {
public:
  explicit TpqExportInterface(TComponent* owner = nullptr) : TpqComponent(owner) {}
  ~TpqExportInterface() override;

  TpqCustomDocumentEngine* Engine() const { return fEngine; }
  // Stores the engine and watches it: when the engine is destroyed, Engine becomes nil.
  virtual void SetEngine(TpqCustomDocumentEngine* engine);
  bool Visible() const { return fVisible; }
  virtual void SetVisible(bool visible) { fVisible = visible; }

  void DoBeginDoc();
  void DoEndDoc();

protected:
  void Notification(TComponent* component, TOperation operation) override;
  // Stores without the subclass's side effects (for subclasses' setters).
  void StoreEngine(TpqCustomDocumentEngine* engine);

private:
  TpqCustomDocumentEngine* fEngine = nullptr;
  bool fVisible = true;
};

// For the time of one export, the report's own title (every report file carries one in its
// header, in UTF-8) stands in for an engine title left empty, so the output's title (PDF Info, HTML
// <title>) names the report. A title the engine was given wins; the lent one is taken back
// when the export ends, so the next report exported through the engine brings its own.
class TpqReportTitle {
public:
  TpqReportTitle(TpqCustomDocumentEngine* engine, const std::string& title);
  ~TpqReportTitle();
  TpqReportTitle(const TpqReportTitle&) = delete;
  TpqReportTitle& operator=(const TpqReportTitle&) = delete;

private:
  TpqCustomDocumentEngine* fEngine = nullptr;  // not owned; nil when nothing was lent
};

// Ends a failed export: the engine's open document is closed and whatever it wrote is
// deleted, so no half-written file that looks complete stays behind. An engine without an
// open document is left alone (its files are those of an earlier export).
void AbandonExport(TpqCustomDocumentEngine* engine);

}  // namespace quill
