// vistrane-server's HTTP layer: it parses a request, puts the uploaded files into a private
// folder, hands them to a worker process that runs the same conversion route as the
// converter (RunConversion over OpenDocument and ExportDocument), and answers with the
// result or with the status that one table (StatusOf) gives the way the conversion ended.
//
// Endpoints: POST /convert, GET /health (the process answers), GET /ready (false while
// draining), GET /metrics (Prometheus text). Admission is bounded: Workers conversions run,
// Queue more may wait (uploading or queued); the next one gets 503 before its body is read.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include <httplib.h>

#include "server/pqMetrics.h"
#include "server/pqServerConfig.h"
#include "server/pqWorker.h"

namespace quill::server {

// How a request ended: its HTTP status and the outcome label of the metrics and the log.
struct TpqStatus {
  int Status;
  const char* Outcome;
};

// The one table from the way a conversion ended to its answer. key is an exception's
// ClassName() as the worker reported it, or one of the service's own conditions: "busy",
// "too-large", "bad-form", "crashed", "timeout", "draining". Unknown classes are damaged
// input (422): every other exception the route raises is about a file it was given.
TpqStatus StatusOf(const std::string& key);

class TpqServer {
public:
  explicit TpqServer(TpqServerConfig config);
  ~TpqServer();
  TpqServer(const TpqServer&) = delete;
  TpqServer& operator=(const TpqServer&) = delete;

  // Binds the listening socket; returns the port (useful with port 0) or -1.
  int Bind();
  // Serves until Drain has stopped the listener and every request in flight is answered.
  bool Serve();
  // Not ready any more, stops accepting, and waits up to the grace period for the requests
  // in flight; after it, their workers are killed. Safe to call from another thread.
  void Drain();

private:
  class Admission;
  void routes();
  void convert(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);

  TpqServerConfig fConfig;
  std::unique_ptr<httplib::Server> fHttp;
  std::unique_ptr<Admission> fAdmission;
  TpqMetrics fMetrics;
  TpqWorkerRegistry fWorkers;
  std::atomic<bool> fDraining{false};
  std::mutex fServedLock;
  std::condition_variable fServedCv;
  bool fServed = false;
};

// Draws a page through the PDF engine once, so that the font configuration and the font
// caches are loaded before the first worker is forked and every worker starts warm.
void WarmUp(const std::string& tempDir);

}  // namespace quill::server
