// The desktop versions of the platform hooks, installed by the application at start-up:
// message boxes, the shell's open, the clipboard and the engine setup dialogs.
#pragma once

#include <QString>
#include <string>

void InstallDesktopHooks();
// The text of a message as the user should see it: the engines' messages are bytes of the
// system code page, ours and file names are UTF-8.
QString MessageText(const std::string& text);
