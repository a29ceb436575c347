// TpqAceExportInterface: exports ACE report files through an engine. Every page is played by
// the ACE pack onto one enhanced metafile, which goes to the engine's PlayMetafile at (0, 0)
// with the page's own paper size and orientation.
//
// The adapter keeps one permanent filter registered in the ACE pack's save formats (as
// "<engine description> (*.<ext>)") while Visible; ExportFile runs a temporary filter of
// its own. A failed export abandons the engine's document (nothing half-written remains).
#pragma once

#include <memory>
#include <string>

#include "adapters/pqXportIntf.h"
#include "packs/ace/pqAceFile.h"

namespace quill {

class TpqAceXport : public packs::TAceExportFilter {
public:
  // exportInterface: the adapter that started the export, or nil (the permanent filter).
  explicit TpqAceXport(TpqExportInterface* exportInterface = nullptr);
  ~TpqAceXport() override;

  TpqCustomDocumentEngine* Engine() const { return fEngine; }
  void SetEngine(TpqCustomDocumentEngine* engine);
  TpqExportInterface* ExportInterface() const { return fExportInterface; }

  // Loads the report from stream (from position 0) and writes every page to the engine,
  // whose FileName becomes fileName.
  void ExportStream(vcl::TStream& stream, const std::string& fileName) override;
  void BeginDoc() override {}
  void EndDoc() override {}
  void NewPage() override {}
  void TextOut(int, int, const std::string&) override {}
  void Draw(const vcl::TRect&, const vcl::TGraphic&) override {}

protected:
  void Notification(TComponent* component, TOperation operation) override;

private:
  void pageLoop();
  void beginDoc();
  void endDoc();
  TpqCustomDocumentEngine* fEngine = nullptr;
  TpqExportInterface* fExportInterface;
  std::unique_ptr<packs::TAceFile> fAceFile;
  std::unique_ptr<TMetafile> fPageMetafile;
};

class TpqAceExportInterface : public TpqExportInterface {
public:
  explicit TpqAceExportInterface(TComponent* owner = nullptr);
  ~TpqAceExportInterface() override;

  void SetEngine(TpqCustomDocumentEngine* engine) override;
  void SetVisible(bool visible) override;
  // The permanent filter (registered in the pack while Visible and an engine is set).
  TpqAceXport& Filter() { return *fFilter; }

  // Writes the ACE file fileName through Engine into the engine's current FileName.
  void ExportFile(const std::string& fileName);

protected:
  void Notification(TComponent* component, TOperation operation) override;

private:
  std::unique_ptr<TpqAceXport> fFilter;
};

}  // namespace quill
