#include "viewer/pqAppHooks.h"
#include "viewer/pqClipboardHook.h"

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include "dialogs/pqSetupDialogs.h"
#include "platform/CodePage.h"
#include "platform/Hooks.h"

namespace {

QMessageBox::Icon IconOf(vcl::TMsgDlgType type) {
  switch (type) {
    case vcl::mtWarning: return QMessageBox::Warning;
    case vcl::mtError: return QMessageBox::Critical;
    case vcl::mtInformation: return QMessageBox::Information;
    case vcl::mtConfirmation: return QMessageBox::Question;
    default: return QMessageBox::NoIcon;
  }
}

int ShowMessage(const std::string& text, vcl::TMsgDlgType type, unsigned buttons) {
  struct Pair {
    unsigned ours;
    QMessageBox::StandardButton qt;
    int result;
  };
  const Pair pairs[] = {{vcl::mbYes, QMessageBox::Yes, vcl::mrYes},
                        {vcl::mbNo, QMessageBox::No, vcl::mrNo},
                        {vcl::mbOK, QMessageBox::Ok, vcl::mrOk},
                        {vcl::mbCancel, QMessageBox::Cancel, vcl::mrCancel}};
  QMessageBox box(IconOf(type), "Vistrane", MessageText(text), QMessageBox::NoButton, QApplication::activeWindow());
  for (const Pair& p : pairs)
    if (buttons & p.ours) box.addButton(p.qt);
  if (buttons == 0) box.addButton(QMessageBox::Ok);
  const int clicked = box.exec();
  for (const Pair& p : pairs)
    if (clicked == p.qt) return p.result;
  return vcl::mrCancel;
}

// Whether the caller runs on the GUI thread; a Save As writes its pages on another one.
bool OnGuiThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// A message raised while the pages are written in the background shows on the GUI thread,
// which keeps its loop running meanwhile; the writing waits for the answer.
int ShowMessageFromAnyThread(const std::string& text, vcl::TMsgDlgType type, unsigned buttons) {
  if (OnGuiThread()) return ShowMessage(text, type, buttons);
  int result = vcl::mrCancel;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [&] { result = ShowMessage(text, type, buttons); }, Qt::BlockingQueuedConnection);
  return result;
}

// The engine's setup dialog, on the GUI thread only. A Save As shows it there before the
// pages are written; an engine that asks again from the writing thread (a report's route
// turns the dialog back on) has had its answer, and no window can open on that thread.
int RunSetupDialogOnGuiThread(vcl::TComponent& component, const std::string&) {
  auto* engine = dynamic_cast<quill::TpqCustomDocumentEngine*>(&component);
  if (!engine || !OnGuiThread()) return vcl::mrOk;
  std::unique_ptr<quill::TpqDocumentDlg> dialog = quill::CreateSetupDialog(*engine, QApplication::activeWindow());
  return dialog ? dialog->Execute() : vcl::mrOk;
}

bool OpenWithShell(const std::string& fileName) {
  // An argument list, never a command line: the name cannot be read by a shell.
  return QProcess::startDetached("xdg-open", QStringList{QString::fromLocal8Bit(fileName.c_str())});
}

void ClipboardPut(const std::string& format, const std::string& data) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  // Several formats of one copy arrive one by one; keep the ones already there.
  auto* mime = new QMimeData;
  if (const QMimeData* current = clipboard->mimeData())
    for (const QString& f : current->formats()) mime->setData(f, current->data(f));
  const QString fmt = QString::fromStdString(format);
  if (fmt == "text/plain") {
    mime->setText(QString::fromStdString(vcl::AnsiToUtf8(data)));
  } else {
    mime->setData(fmt, QByteArray(data.data(), qsizetype(data.size())));
  }
  clipboard->setMimeData(mime);
}

bool ClipboardTake(const std::string& format, std::string& data) {
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  const QString fmt = QString::fromStdString(format);
  if (!mime || !mime->hasFormat(fmt)) return false;
  if (fmt == "text/plain") {
    data = vcl::Utf8ToAnsi(mime->text().toStdString());
    return true;
  }
  const QByteArray bytes = mime->data(fmt);
  data.assign(bytes.constData(), size_t(bytes.size()));
  return true;
}

}  // namespace

QString MessageText(const std::string& text) {
  const QByteArray bytes(text.data(), qsizetype(text.size()));
  QString utf8 = QString::fromUtf8(bytes);
  // Invalid UTF-8 decodes to replacement characters: then it was code-page text.
  if (!utf8.contains(QChar::ReplacementCharacter)) return utf8;
  return QString::fromStdString(vcl::AnsiToUtf8(text));
}

void InstallDesktopHooks() {
  vcl::SetMessageDlgHook(ShowMessageFromAnyThread);
  vcl::SetShellOpenHook(OpenWithShell);
  // The clipboard engine's copies reach the desktop with every format offered together.
  InstallClipboardHook();
  // Each engine shows its own setup dialog before an export; Cancel cancels the document.
  vcl::SetSetupDialogHook(RunSetupDialogOnGuiThread);
}
