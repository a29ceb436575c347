// The system clipboard for the library's clipboard engine (images/pqClipboard.h), through
// QClipboard. The engine hands over one copy as several formats, one after another, after
// clearing the clipboard; this hook gathers them and offers them together:
//   text/plain          the text, converted from the system code page (Qt adds the UTF-8
//                       variants: text/plain;charset=utf-8, UTF8_STRING)
//   SYLK and DIF        under the MIME types spreadsheet programs accept for them
//   image/bmp, image/png, image/emf, image/x-emf   the bytes as they are
#pragma once

#include <map>
#include <string>

class QMimeData;

// Installs the hook (vcl::SetClipboardHooks); needs a QGuiApplication.
void InstallClipboardHook();
// The MIME data offered for a copy made of these formats (format name to bytes); the
// caller owns it.
QMimeData* ClipboardMimeData(const std::map<std::string, std::string>& formats);
