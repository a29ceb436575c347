// Services the desktop provides and a headless run does without. Each hook has a headless
// default; the Qt application installs real ones at start-up.
//
// Headless defaults: no setup dialog is shown (the modal result is mrOk); a message box
// prints its text to standard error and answers with its default button; the clipboard is
// an in-process store; the shell's "open" does nothing unless enabled (the converter's
// --open flag), in which case xdg-open is started directly, never through a shell.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vcl {

class TComponent;

constexpr int mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7;

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : unsigned { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8 };

// Runs the modal setup dialog of an engine; returns the modal result. The dialog kind is
// the engine's class name, so the app can pick the right form.
using SetupDialogHook = std::function<int(TComponent& engine, const std::string& engineClass)>;
using MessageDlgHook = std::function<int(const std::string& text, TMsgDlgType type, unsigned buttons)>;
using ShellOpenHook = std::function<bool(const std::string& fileName)>;

void SetSetupDialogHook(SetupDialogHook hook);
int RunSetupDialog(TComponent& engine, const std::string& engineClass);

void SetMessageDlgHook(MessageDlgHook hook);
int MessageDlg(const std::string& text, TMsgDlgType type, unsigned buttons);

// A problem that does not stop the work (a picture skipped, a reference not read): one line
// of text, without a line break. Headless default: "PROGRAM: warning: TEXT" on standard
// error (PROGRAM is the running program's name).
using WarningHook = std::function<void(const std::string& text)>;
void SetWarningHook(WarningHook hook);
void Warning(const std::string& text);

void SetShellOpenHook(ShellOpenHook hook);
// Whether the headless default actually opens files (off by default).
void SetShellOpenEnabled(bool enabled);
bool ShellOpen(const std::string& fileName);
// Starts xdg-open FILE without a shell; false when it could not be started.
bool OpenWithDesktop(const std::string& fileName);

// The clipboard: a format name ("text/plain", "image/png", "image/emf" ...) to bytes.
struct ClipboardHooks {
  std::function<void()> clear;
  std::function<void(const std::string& format, const std::string& data)> set;
  std::function<bool(const std::string& format, std::string& data)> get;
};
void SetClipboardHooks(ClipboardHooks hooks);
void ClipboardClear();
void ClipboardSet(const std::string& format, const std::string& data);
bool ClipboardGet(const std::string& format, std::string& data);

// Restores every headless default (tests use it).
void ResetHooks();

}  // namespace vcl
