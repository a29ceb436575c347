// The setup dialog of each engine, chosen by the engine's class, and the hook through which
// the desktop application shows them before an export.
#pragma once

#include <QPointer>

#include <memory>

#include "dialogs/pqDocDlg.h"

namespace quill {

// The dialog made for engine's class (the most derived one the dialogs know); nil for an
// engine without a dialog (the clipboard's, or one without a user interface).
std::unique_ptr<TpqDocumentDlg> CreateSetupDialog(TpqCustomDocumentEngine& engine, QWidget* parent = nullptr);

// The engines' SetupDialog component for the desktop: an application creates one and assigns
// it to any number of engines. BeginDoc sets Engine and calls ShowModal, which opens the
// dialog of Engine's class (CreateSetupDialog) over Parent, loads it from the engine and
// returns its modal result: mrOk (stored) or mrCancel (nothing changed, BeginDoc gives up).
// Each showing makes a fresh dialog, so nothing is kept between engines. Without a running
// QApplication, or for an engine that has no dialog, it answers mrOk unchanged like the
// headless default; without an Engine there is nothing to set up and it answers mrCancel.
class TpqSetupDialogComponent : public TpqBaseDlg {
public:
  explicit TpqSetupDialogComponent(vcl::TComponent* owner = nullptr) : TpqBaseDlg(owner) {}
  int ShowModal() override;
  QPointer<QWidget> Parent;  // not owned (cleared when it goes); nil: the active window
};

// Installs the dialogs as the setup-dialog hook: an engine with ShowSetupDialog on shows its
// dialog in BeginDoc; Cancel cancels the document. Needs a running QApplication.
void InstallSetupDialogs();

}  // namespace quill
