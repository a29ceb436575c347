// One conversion in a process of its own. The worker is forked by the fork server (a
// single-threaded process forked from the server before its threads start), confined to
// its request's folder, given an address-space limit, and killed when it passes the
// wall-clock limit: whatever a hostile file does to it (exhaust memory, overflow the stack,
// loop), the server only sees a worker that ended, and answers that one request.
//
// The worker reports over a pipe in a small line protocol (see pqWorker.cpp); it never
// writes to the server's log, so nothing of a document reaches it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "documents/pqConversion.h"

namespace quill::server {

struct TpqWorkerLimits {
  uint64_t MemoryBytes = 0;  // address space the worker may add to what it starts with; 0: none
  double Seconds = 60;       // wall clock, from the fork
};

enum class TpqWorkerOutcome {
  woDone,      // the conversion succeeded; Files lists what it wrote
  woFailed,    // the conversion raised: ErrorClass and Message say what
  woCrashed,   // the worker died (a signal, or memory it could not get); Signal when known
  woTimedOut,  // the worker passed the time limit and was killed
};

struct TpqWorkerResult {
  TpqWorkerOutcome Outcome = TpqWorkerOutcome::woCrashed;
  std::string ErrorClass;          // the exception's ClassName(), "std::bad_alloc", ...
  std::string Message;             // one line
  std::vector<std::string> Files;  // absolute paths of the files written
  int Signal = 0;
};

// Live workers, so that the end of a grace period can stop the ones still running.
class TpqWorkerRegistry {
public:
  void Add(pid_t pid);
  void Remove(pid_t pid);
  // SIGKILL to every live worker; their requests end as crashed.
  void KillAll();

private:
  std::mutex fLock;
  std::set<pid_t> fLive;
};

// Starts the fork server: call before the server starts any thread (and after warming up,
// so that every worker starts warm). False when it cannot be started.
bool StartForkServer();
// Whether the fork server is still there (the liveness of the service).
bool ForkServerAlive();

// Runs request in a forked worker confined to folder (its inputs and its output must be
// inside it) and waits for it. The request's passwords travel only in the forked memory.
TpqWorkerResult RunInWorker(const TpqConversionRequest& request, const std::string& folder,
                            const TpqWorkerLimits& limits, TpqWorkerRegistry& registry);

// Whether workers get their address-space limit: not in an AddressSanitizer build, whose
// allocator cannot live under one.
bool WorkerMemoryLimitAvailable();

// Whether the worker's file-system confinement is available on this kernel (Landlock).
bool WorkerConfinementAvailable();

}  // namespace quill::server
