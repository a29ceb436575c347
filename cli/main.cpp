// vistrane-convert: converts documents without a display.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <mutex>
#include <thread>

#include "cli/pqConvert.h"
#include "documents/pqExport.h"

namespace {

// The signals that stop a conversion. They are blocked in every thread and taken by one
// watcher thread with sigwait, so the clean-up runs as ordinary code (it frees memory and
// removes files, which no signal handler may do).
sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
  return set;
}

// Taken by the watcher for the clean-up and by main() once the conversion has ended, so
// that the process ends either through the signal or through its exit status, never both
// at once (never freed, as exit's destructors must not touch it).
std::mutex& endGate() {
  static std::mutex* gate = new std::mutex;
  return *gate;
}

// Waits for a stop signal, abandons the export in progress (an unfinished move into place
// is undone, the private folder removed) and ends the process with the usual status for
// the signal.
void watchStopSignals(sigset_t set) {
  int sig = 0;
  while (sigwait(&set, &sig) != 0) {}
  endGate().lock();  // never returns once main() has ended the conversion
  quill::AbandonExports();
  signal(sig, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(sig);
  _exit(128 + sig);
}

}  // namespace

int main(int argc, char** argv) {
  // Blocked before any other thread exists, so that every thread inherits the mask.
  const sigset_t set = stopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(watchStopSignals, set).detach();
  std::vector<std::string> args(argv + 1, argv + argc);
  const int status = quill::cli::RunConverter(args, std::cout, std::cerr);
  // A stop that came first ends the process through its signal; one that comes later finds
  // the conversion over and waits for exit.
  endGate().lock();
  return status;
}
