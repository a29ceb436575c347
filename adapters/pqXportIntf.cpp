#include "adapters/pqXportIntf.h"

#include "packs/common/pqPageFile.h"
#include "packs/html/HtmlDocument.h"
#include "platform/CodePage.h"

namespace quill {

TpqExportInterface::~TpqExportInterface() {
  if (fEngine) RemoveFreeNotification(fEngine);
}

void TpqExportInterface::StoreEngine(TpqCustomDocumentEngine* engine) {
  if (engine == fEngine) return;
  if (fEngine) RemoveFreeNotification(fEngine);
  fEngine = engine;
  if (fEngine) FreeNotification(fEngine);
}

void TpqExportInterface::SetEngine(TpqCustomDocumentEngine* engine) { StoreEngine(engine); }

void TpqExportInterface::Notification(TComponent* component, TOperation operation) {
  TpqComponent::Notification(component, operation);
  if (operation == opRemove && component == fEngine) fEngine = nullptr;
}

void TpqExportInterface::DoBeginDoc() {
  if (fEngine) fEngine->BeginDoc();
}

void TpqExportInterface::DoEndDoc() {
  if (fEngine) fEngine->EndDoc();
}

TpqReportTitle::TpqReportTitle(TpqCustomDocumentEngine* engine, const std::string& title) {
  if (!engine || title.empty() || !engine->DocInfo().Title().empty()) return;
  // Document information is in the system code page; engines whose format holds Unicode
  // also get every character of the title.
  engine->DocInfo().SetTitleUtf8(htmlpack::IsValidUtf8(title) ? title : vcl::AnsiToUtf8(title));
  fEngine = engine;
}

TpqReportTitle::~TpqReportTitle() {
  if (fEngine) fEngine->DocInfo().SetTitle("");
}

void AbandonExport(TpqCustomDocumentEngine* engine) {
  // Only a document of this export: the files of an earlier, finished one stay.
  if (engine && engine->DocumentOpen()) engine->DiscardOutput();
}

}  // namespace quill
