// Stopping a conversion: SIGINT, SIGTERM and SIGHUP are blocked in every thread and taken by
// one watcher thread with sigwait, so the clean-up (AbandonExports: an unfinished move undone,
// the private folder removed) runs as ordinary code, which no signal handler may.
#pragma once

namespace quill::cli {

// Blocks the stop signals in the calling thread (call it before any other thread exists, so
// that every thread inherits the mask) and starts the watcher. A batch worker calls it again
// right after its fork, since a child has none of its parent's threads.
void WatchStopSignals();
// The conversion has ended: from now on a stop signal waits for the process to exit, so the
// process ends either through the signal or through its exit status, never both.
void EndStopWatch();

}  // namespace quill::cli
