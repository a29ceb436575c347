/*
 * Connects the library's clipboard hooks to QClipboard. Clearing empties both the remembered copy
 * and the system clipboard. Each put adds one format to the remembered copy and republishes all of
 * its formats as one fresh QMimeData, so formats handed over one by one end up offered together. A
 * take reads from the remembered copy while this program owns the clipboard, and from the system's
 * MIME data otherwise.
 */
#include "viewer/pqClipboardHook.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/CodePage.h"
#include "platform/Hooks.h"

namespace {

// The formats of the copy this program put on the clipboard last, as the engine gave them.
std::map<std::string, std::string>& ourCopy() {
  static std::map<std::string, std::string> copy;
  return copy;
}

void clearClipboard() {
  ourCopy().clear();
  QGuiApplication::clipboard()->clear();
}

void putOnClipboard(const std::string& format, const std::string& data) {
  ourCopy()[format] = data;
  // The clipboard takes the MIME data over; every format of the copy goes in each time.
  QGuiApplication::clipboard()->setMimeData(ClipboardMimeData(ourCopy()));
}

bool takeFromClipboard(const std::string& format, std::string& data) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  // While this program owns the clipboard, the engine gets back exactly the bytes it gave, with no
  // code-page round trip for text.
  if (clipboard->ownsClipboard()) {
    auto it = ourCopy().find(format);
    if (it == ourCopy().end()) return false;
    data = it->second;
    return true;
  }
  const QMimeData* mime = clipboard->mimeData();
  const QString fmt = QString::fromStdString(format);
  if (!mime) return false;
  if (fmt == "text/plain") {
    if (!mime->hasText()) return false;
    data = vcl::Utf8ToAnsi(mime->text().toStdString());
    return true;
  }
  if (!mime->hasFormat(fmt)) return false;
  const QByteArray bytes = mime->data(fmt);
  data.assign(bytes.constData(), size_t(bytes.size()));
  return true;
}

}  // namespace

QMimeData* ClipboardMimeData(const std::map<std::string, std::string>& formats) {
  auto* mime = new QMimeData;
  for (const auto& [format, data] : formats) {
    // Text is offered as UTF-8 through setText; every other format keeps its bytes unchanged.
    if (format == "text/plain") {
      mime->setText(QString::fromStdString(vcl::AnsiToUtf8(data)));
      continue;
    }
    mime->setData(QString::fromStdString(format), QByteArray(data.data(), qsizetype(data.size())));
  }
  return mime;
}

void InstallClipboardHook() { vcl::SetClipboardHooks({clearClipboard, putOnClipboard, takeFromClipboard}); }
