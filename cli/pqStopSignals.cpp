#include "cli/pqStopSignals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "documents/pqExport.h"

namespace quill::cli {

namespace {

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
  return set;
}

// Taken by the watcher for the clean-up and by EndStopWatch once the conversion has ended
// (never freed, as exit's destructors must not touch it).
std::mutex& endGate() {
  static std::mutex* gate = new std::mutex;
  return *gate;
}

// Waits for a stop signal, abandons the export in progress and ends the process with the
// usual status for the signal.
void watch(sigset_t set) {
  int sig = 0;
  while (sigwait(&set, &sig) != 0) {}
  endGate().lock();  // never returns once the conversion has ended
  AbandonExports();
  signal(sig, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(sig);
  _exit(128 + sig);
}

}  // namespace

void WatchStopSignals() {
  const sigset_t set = stopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(watch, set).detach();
}

void EndStopWatch() { endGate().lock(); }

}  // namespace quill::cli
