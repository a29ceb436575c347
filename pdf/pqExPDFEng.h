// TpqExPDFEngine: the PDF engine with what a viewer shows around the pages and with the
// standard security handler.
//
//   WriteCatalogEntries  /PageMode, /PageLayout, /ViewerPreferences, and /Outlines when the
//                        table of contents has entries when the catalog is written (the
//                        first page being output); the outline root is numbered then
//   WritePageEntries     /Dur and /Trans on every page, with the settings of that moment
//   RenderDocEnd         the outline tree before the page tree, then the base behaviour
//   WriteExtraObjects    the encryption dictionary
//   WriteTrailerEntries  /ID and /Encrypt
//   EncryptStream/String RC4 under the object's key
//
// The security handler is made from the Encryption settings when the first page is output
// (or at the end for a document without pages); changing the settings after that does not
// affect the document being written.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pdf/pqCstPDFEng.h"
#include "pdf/pqPDFCrypt.h"

namespace quill {

enum TpqPageLayout : uint8_t { plSinglePage, plOneColumn, plTwoColumnLeft, plTwoColumnRight };
enum TpqPageMode : uint8_t { pmUseNone, pmUseOutlines, pmUseThumbs, pmFullScreen };
enum TpqNonFullScreenPageMode : uint8_t { nfspmUseNone, nfspmUseOutlines, nfspmUseThumbs };
enum TpqTransitionEffect : uint8_t {
  teNone,
  teSplitHorizontalInward,
  teSplitHorizontalOutward,
  teSplitVerticalInward,
  teSplitVerticalOutward,
  teBlindsHorizontal,
  teBlindsVertical,
  teBoxInward,
  teBoxOutward,
  teWipeLeftToRight,
  teWipeBottomToTop,
  teWipeRightToLeft,
  teWipeTopToBottom,
  teDissolve,
  teGlitterLeftToRight,
  teGlitterTopToBottom,
  teGlitterTopLeftToBottomRight
};

// The transition every page gets, and how long each page is shown in full-screen mode.
class TpqPresentationMode {
public:
  void Assign(const TpqPresentationMode& src) { *this = src; }
  // Seconds.
  int Duration() const { return fDuration; }
  void SetDuration(int v) { fDuration = v; }
  TpqTransitionEffect TransitionEffect() const { return fTransitionEffect; }
  void SetTransitionEffect(TpqTransitionEffect v) { fTransitionEffect = v; }

private:
  int fDuration = 1;
  TpqTransitionEffect fTransitionEffect = teNone;
};

class TpqViewerPreferences {
public:
  void Assign(const TpqViewerPreferences& src) { *this = src; }
  TpqPageLayout PageLayout() const { return fPageLayout; }
  void SetPageLayout(TpqPageLayout v) { fPageLayout = v; }
  TpqPageMode PageMode() const { return fPageMode; }
  void SetPageMode(TpqPageMode v) { fPageMode = v; }
  bool HideToolBar() const { return fHideToolBar; }
  void SetHideToolBar(bool v) { fHideToolBar = v; }
  bool HideMenuBar() const { return fHideMenuBar; }
  void SetHideMenuBar(bool v) { fHideMenuBar = v; }
  bool HideWindowUI() const { return fHideWindowUI; }
  void SetHideWindowUI(bool v) { fHideWindowUI = v; }
  bool FitWindow() const { return fFitWindow; }
  void SetFitWindow(bool v) { fFitWindow = v; }
  bool CenterWindow() const { return fCenterWindow; }
  void SetCenterWindow(bool v) { fCenterWindow = v; }
  // Only written with PageMode pmFullScreen: the mode when the viewer leaves full screen.
  TpqNonFullScreenPageMode NonFullScreenPageMode() const { return fNonFullScreenPageMode; }
  void SetNonFullScreenPageMode(TpqNonFullScreenPageMode v) { fNonFullScreenPageMode = v; }
  TpqPresentationMode& PresentationMode() { return fPresentationMode; }
  const TpqPresentationMode& PresentationMode() const { return fPresentationMode; }
  void SetPresentationMode(const TpqPresentationMode& v) { fPresentationMode.Assign(v); }

private:
  TpqPageLayout fPageLayout = plSinglePage;
  TpqPageMode fPageMode = pmUseNone;
  bool fHideToolBar = false, fHideMenuBar = false, fHideWindowUI = false, fFitWindow = false, fCenterWindow = false;
  TpqNonFullScreenPageMode fNonFullScreenPageMode = nfspmUseNone;
  TpqPresentationMode fPresentationMode;
};

// The text after "/S" in a transition dictionary.
std::string TransitionStyleText(TpqTransitionEffect effect);
// The catalog entries of the viewer preferences (always written, also with the defaults).
std::string ViewerPreferenceEntries(const TpqViewerPreferences& prefs);
// "/Dur d/Trans <<...>>" for every page dictionary.
std::string TransitionEntries(const TpqPresentationMode& mode);

class TpqExPDFEngine : public TpqCustomPDFEngine {
public:
  explicit TpqExPDFEngine(TComponent* owner = nullptr);
  ~TpqExPDFEngine() override;
  std::string ClassName() const override { return "TpqExPDFEngine"; }

  TpqViewerPreferences& ViewerPreferences() { return fViewerPreferences; }
  void SetViewerPreferences(const TpqViewerPreferences& v) { fViewerPreferences.Assign(v); }
  TpqPDFEncryptionSettings& Encryption() { return fEncryption; }
  void SetEncryption(const TpqPDFEncryptionSettings& v) { fEncryption.Assign(v); }

protected:
  void RenderDocBegin() override;
  void RenderPageBegin() override;
  void RenderDocEnd() override;
  void WriteCatalogEntries(std::string& text) override;
  void WritePageEntries(std::string& text) override;
  void WriteExtraObjects() override;
  void WriteTrailerEntries(std::string& text) override;
  void EncryptStream(TMemoryStream& data, int64_t size, int generation, int objectNumber) override;
  void EncryptString(const std::string& text, int objectNumber, std::string& result, int generation) override;

private:
  void CreateSecurityHandler();
  void WriteOutlines();
  std::string OutlineTarget(const TpqTOCItem& item, int objectNumber);

  TpqViewerPreferences fViewerPreferences;
  TpqPDFEncryptionSettings fEncryption;
  // The document's handler; nil while no document is written or when it is not encrypted.
  std::unique_ptr<TpqPDFEncryption> fCrypt;
  bool fHandlerMade = false;
  int fOutlineRoot = -1;  // announced in the catalog; -1 without outlines
  int fEncryptObject = -1;
};

}  // namespace quill
