/*
 * Keeps process-wide replaceable hooks for setup dialogs, message boxes, warnings, shell opening
 * and the clipboard. Each hook is set by its own setter and is consulted before a built-in
 * fallback. The fallbacks accept, print to stderr, launch xdg-open for files, or keep clipboard
 * data in an in-memory map keyed by format. ResetHooks clears every hook and the map and disables
 * shell opening, which returns all calls to their fallbacks.
 */
#include "platform/Hooks.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>

// The process environment, handed unchanged to the spawned launcher.
extern char** environ;

namespace vcl {

namespace {
SetupDialogHook gSetup;
MessageDlgHook gMessage;
ShellOpenHook gShell;
WarningHook gWarning;
bool gShellEnabled = false;
ClipboardHooks gClip;
std::map<std::string, std::string> gClipStore;
}  // namespace

void SetSetupDialogHook(SetupDialogHook hook) { gSetup = std::move(hook); }
int RunSetupDialog(TComponent& engine, const std::string& engineClass) {
  // Without a hook, the setup dialog counts as accepted.
  return gSetup ? gSetup(engine, engineClass) : mrOk;
}

void SetMessageDlgHook(MessageDlgHook hook) { gMessage = std::move(hook); }
int MessageDlg(const std::string& text, TMsgDlgType type, unsigned buttons) {
  if (gMessage) return gMessage(text, type, buttons);
  std::fprintf(stderr, "%s\n", text.c_str());
  // The fallback answers without asking: OK if offered, else Yes, else Cancel.
  if (buttons & mbOK) return mrOk;
  if (buttons & mbYes) return mrYes;
  return mrCancel;
}

void SetWarningHook(WarningHook hook) { gWarning = std::move(hook); }
void Warning(const std::string& text) {
  std::string line = text;
  // Carriage returns and line feeds become spaces, so each warning stays on one line.
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  if (gWarning) return gWarning(line);
  std::fprintf(stderr, "%s: warning: %s\n", program_invocation_short_name, line.c_str());
}

void SetShellOpenHook(ShellOpenHook hook) { gShell = std::move(hook); }
void SetShellOpenEnabled(bool enabled) { gShellEnabled = enabled; }
bool ShellOpen(const std::string& fileName) {
  // A hook takes precedence even when shell opening is disabled; without one, nothing opens until
  // SetShellOpenEnabled(true).
  if (gShell) return gShell(fileName);
  if (!gShellEnabled) return false;
  return OpenWithDesktop(fileName);
}

bool OpenWithDesktop(const std::string& fileName) {
  // argv is passed as is: the file name never reaches a shell. The launcher is started from
  // a short-lived intermediate process that we reap at once, so no zombie stays behind.
  std::string prog = "xdg-open";
  char* argv[] = {prog.data(), const_cast<char*>(fileName.c_str()), nullptr};
  pid_t mid = fork();
  if (mid < 0) return false;
  if (mid == 0) {
    // A caller may block signals for a watcher thread; the launcher starts with none blocked.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ);
    // The intermediate process exits at once, with 127 if the launcher could not be spawned; the
    // launcher then runs on its own.
    _exit(rc == 0 ? 0 : 127);
  }
  int status = 0;
  if (waitpid(mid, &status, 0) < 0) return false;
  // Success means xdg-open was started, not that it opened the file.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void SetClipboardHooks(ClipboardHooks hooks) { gClip = std::move(hooks); }
void ClipboardClear() {
  if (gClip.clear) return gClip.clear();
  gClipStore.clear();
}
void ClipboardSet(const std::string& format, const std::string& data) {
  if (gClip.set) return gClip.set(format, data);
  // The fallback store keeps one entry per format, and setting a format again replaces it.
  gClipStore[format] = data;
}
bool ClipboardGet(const std::string& format, std::string& data) {
  if (gClip.get) return gClip.get(format, data);
  auto it = gClipStore.find(format);
  // An unknown format leaves data untouched.
  if (it == gClipStore.end()) return false;
  data = it->second;
  return true;
}

void ResetHooks() {
  gSetup = nullptr;
  gMessage = nullptr;
  gShell = nullptr;
  gWarning = nullptr;
  gShellEnabled = false;
  gClip = ClipboardHooks{};
  gClipStore.clear();
}

}  // namespace vcl
