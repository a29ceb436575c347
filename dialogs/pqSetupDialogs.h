// The setup dialog of each engine, chosen by the engine's class, and the hook through which
// the desktop application shows them before an export.
#pragma once

#include <memory>

#include "dialogs/pqDocDlg.h"

namespace quill {

// The dialog made for engine's class (the most derived one the dialogs know); nil for an
// engine without a dialog (the clipboard's, or one without a user interface).
std::unique_ptr<TpqDocumentDlg> CreateSetupDialog(TpqCustomDocumentEngine& engine, QWidget* parent = nullptr);

// Installs the dialogs as the setup-dialog hook: an engine with ShowSetupDialog on shows its
// dialog in BeginDoc; Cancel cancels the document. Needs a running QApplication.
void InstallSetupDialogs();

}  // namespace quill
