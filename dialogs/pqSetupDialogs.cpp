/*
 * Maps an engine to its setup dialog by testing its class against each known engine in turn. The
 * dialog is shown either through TpqSetupDialogComponent::ShowModal or through the hook that
 * InstallSetupDialogs registers. Both paths make a fresh dialog for each showing, destroy it on
 * return through the unique_ptr, and answer mrOk when no dialog applies.
 */
#include "dialogs/pqSetupDialogs.h"

#include <QApplication>

#include "dialogs/pqGfxDlg.h"
#include "dialogs/pqHTMLEngDlg.h"
#include "dialogs/pqPDFEngDlg.h"
#include "dialogs/pqRTFEngDlg.h"
#include "dialogs/pqSpdDlg.h"
#include "dialogs/pqTXTEngDlg.h"
#include "images/pqBMPEng.h"
#include "images/pqEMFEng.h"
#include "images/pqGIFEng.h"
#include "images/pqJPEGEng.h"
#include "images/pqPNGEng.h"
#include "images/pqTIFFEng.h"
#include "images/pqTXTEng.h"
#include "images/pqWMFEng.h"
#include "markup/pqRTFEng.h"
#include "markup/pqSVGEng.h"
#include "markup/pqXHTMLEng.h"
#include "pdf/pqCstPDFEng.h"
#include "sheets/pqCstXLSEng.h"
#include "sheets/pqDIFEng.h"
#include "sheets/pqLotusEng.h"
#include "sheets/pqQProEng.h"
#include "sheets/pqSLKEng.h"

namespace quill {

namespace {

template <class Engine>
bool is(TpqCustomDocumentEngine& e) {
  // True for Engine itself or for any class derived from it.
  return dynamic_cast<Engine*>(&e) != nullptr;
}

}  // namespace

std::unique_ptr<TpqDocumentDlg> CreateSetupDialog(TpqCustomDocumentEngine& e, QWidget* parent) {
  // The first match wins, so a derived engine class must be tested before any base it has;
  // otherwise it would get its base's dialog.
  if (is<TpqCustomPDFEngine>(e)) return std::make_unique<TpqPDFEngineDlg>(e, parent);
  if (is<TpqXHTMLEngine>(e)) return std::make_unique<TpqXHTMLEngineDlg>(e, parent);
  if (is<TpqCustomHTMLEngine>(e)) return std::make_unique<TpqHTMLEngineDlg>(e, parent);
  if (is<TpqSVGEngine>(e)) return std::make_unique<TpqSVGEngineDlg>(e, parent);
  if (is<TpqRTFEngine>(e)) return std::make_unique<TpqRTFEngineDlg>(e, parent);
  if (is<TpqCustomExcelEngine>(e)) return std::make_unique<TpqExcelEngineDlg>(e, parent);
  if (is<TpqQuattroProEngine>(e)) return std::make_unique<TpqQuattroProEngineDlg>(e, parent);
  if (is<TpqLotusEngine>(e)) return std::make_unique<TpqLotusEngineDlg>(e, parent);
  if (is<TpqDIFEngine>(e)) return std::make_unique<TpqDIFEngineDlg>(e, parent);
  if (is<TpqSYLKEngine>(e)) return std::make_unique<TpqSYLKEngineDlg>(e, parent);
  if (is<TpqPNGEngine>(e)) return std::make_unique<TpqPNGEngineDlg>(e, parent);
  if (is<TpqTIFFEngine>(e)) return std::make_unique<TpqTIFFEngineDlg>(e, parent);
  if (is<TpqJPEGEngine>(e)) return std::make_unique<TpqJPEGEngineDlg>(e, parent);
  if (is<TpqGIFEngine>(e)) return std::make_unique<TpqGIFEngineDlg>(e, parent);
  if (is<TpqBMPEngine>(e)) return std::make_unique<TpqBMPEngineDlg>(e, parent);
  if (is<TpqWMFEngine>(e)) return std::make_unique<TpqWMFEngineDlg>(e, parent);
  if (is<TpqEMFEngine>(e)) return std::make_unique<TpqEMFEngineDlg>(e, parent);
  if (is<TpqTextEngine>(e)) return std::make_unique<TpqTextEngineDlg>(e, parent);
  return nullptr;
}

int TpqSetupDialogComponent::ShowModal() {
  if (!Engine) return mrCancel;
  // This also covers a program with only a QCoreApplication, or with no application at all, where
  // qobject_cast on a null instance gives null.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return mrOk;
  QWidget* parent = Parent ? Parent.data() : QApplication::activeWindow();
  std::unique_ptr<TpqDocumentDlg> dialog = CreateSetupDialog(*Engine, parent);
  // An engine with no dialog goes on as if the user had confirmed.
  return dialog ? dialog->Execute() : mrOk;
}

void InstallSetupDialogs() {
  // The string argument is ignored; the component must be a document engine, and any other
  // component is let through with mrOk.
  vcl::SetSetupDialogHook([](vcl::TComponent& component, const std::string&) {
    auto* engine = dynamic_cast<TpqCustomDocumentEngine*>(&component);
    if (!engine) return vcl::mrOk;
    std::unique_ptr<TpqDocumentDlg> dialog = CreateSetupDialog(*engine, QApplication::activeWindow());
    return dialog ? dialog->Execute() : vcl::mrOk;
  });
}

}  // namespace quill
