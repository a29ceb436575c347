// The service's counters, written as Prometheus text at GET /metrics: conversions by input
// kind, format and outcome, a histogram of their durations, conversions in flight and
// waiting, and bytes in and out. Labels come from closed lists (known kinds, known formats,
// outcome names), never from what a client sent, so their number stays bounded.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace quill::server {

class TpqMetrics {
public:
  TpqMetrics();
  // One finished conversion request.
  void Count(const std::string& kind, const std::string& format, const std::string& outcome, double seconds,
             uint64_t bytesIn, uint64_t bytesOut);
  void SetInFlight(int n);
  void SetQueued(int n);
  std::string Text() const;

private:
  mutable std::mutex fLock;
  std::map<std::tuple<std::string, std::string, std::string>, uint64_t> fConversions;
  std::vector<double> fBounds;
  std::vector<uint64_t> fBuckets;  // cumulative counts are made when written
  double fSecondsSum = 0;
  uint64_t fCount = 0, fBytesIn = 0, fBytesOut = 0;
  int fInFlight = 0, fQueued = 0;
};

}  // namespace quill::server
