// vistrane-convert: converts documents without a display.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <iostream>

#include "cli/pqConvert.h"
#include "documents/pqExport.h"

namespace {

// The private folder an export is writing into, kept where a signal handler can read it.
char gStaging[4096];

void noteStaging(const char* folder) {
  // The handler only reads this buffer; block the signals while it changes.
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);
  std::strncpy(gStaging, folder, sizeof gStaging - 1);
  gStaging[sizeof gStaging - 1] = 0;
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

// Stopped by a signal: remove what the export wrote so far (the files are directly in the
// folder), leave the target as it was, and end with the usual status for the signal.
void onStop(int sig) {
  if (gStaging[0]) {
    if (DIR* d = opendir(gStaging)) {
      char path[4096 + 256];
      while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        const size_t n = std::strlen(gStaging);
        std::memcpy(path, gStaging, n);
        path[n] = '/';
        std::strncpy(path + n + 1, e->d_name, sizeof path - n - 2);
        path[sizeof path - 1] = 0;
        unlink(path);
      }
      closedir(d);
    }
    rmdir(gStaging);
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

int main(int argc, char** argv) {
  quill::SetStagingNotify(noteStaging);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, onStop);
  std::vector<std::string> args(argv + 1, argv + argc);
  return quill::cli::RunConverter(args, std::cout, std::cerr);
}
