/*
 * Records each finished conversion and renders the counters as Prometheus text. Count, the two
 * gauge setters and Text all take one mutex, so a scrape never sees a conversion half counted.
 * Count keeps histogram buckets non-cumulative, and Text adds them up as it writes each bucket
 * line.
 */
#include "server/pqMetrics.h"

#include "platform/SysUtils.h"

namespace quill::server {

// One bucket more than there are bounds: the last slot holds durations above the largest bound,
// 120 seconds.
TpqMetrics::TpqMetrics() : fBounds{0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30, 60, 120}, fBuckets(fBounds.size() + 1) {}

void TpqMetrics::Count(const std::string& kind, const std::string& format, const std::string& outcome, double seconds,
                       uint64_t bytesIn, uint64_t bytesOut) {
  std::lock_guard<std::mutex> lock(fLock);
  // operator[] starts a label triple it has not seen at zero, so the first count makes it 1.
  ++fConversions[{kind, format, outcome}];
  size_t b = 0;
  while (b < fBounds.size() && seconds > fBounds[b]) ++b;
  ++fBuckets[b];
  fSecondsSum += seconds;
  ++fCount;
  fBytesIn += bytesIn;
  fBytesOut += bytesOut;
}

void TpqMetrics::SetInFlight(int n) {
  std::lock_guard<std::mutex> lock(fLock);
  fInFlight = n;
}

void TpqMetrics::SetQueued(int n) {
  std::lock_guard<std::mutex> lock(fLock);
  fQueued = n;
}

std::string TpqMetrics::Text() const {
  std::lock_guard<std::mutex> lock(fLock);
  std::string t;
  t += "# HELP vistrane_conversions_total Conversion requests by input kind, output format and outcome.\n";
  t += "# TYPE vistrane_conversions_total counter\n";
  for (const auto& [key, n] : fConversions) {
    const auto& [kind, format, outcome] = key;
    t += "vistrane_conversions_total{kind=\"" + kind + "\",format=\"" + format + "\",outcome=\"" + outcome + "\"} " +
         std::to_string(n) + "\n";
  }
  t += "# HELP vistrane_conversion_duration_seconds Time from a request's upload to its answer.\n";
  t += "# TYPE vistrane_conversion_duration_seconds histogram\n";
  uint64_t cumulative = 0;
  // Stops before the overflow slot, which has no finite bound and shows only through +Inf.
  for (size_t b = 0; b < fBounds.size(); ++b) {
    cumulative += fBuckets[b];
    t += "vistrane_conversion_duration_seconds_bucket{le=\"" + vcl::FormatShortest(fBounds[b]) + "\"} " +
         std::to_string(cumulative) + "\n";
  }
  // fCount equals the sum of all buckets, the overflow slot included, so the +Inf line is the
  // complete cumulative total.
  t += "vistrane_conversion_duration_seconds_bucket{le=\"+Inf\"} " + std::to_string(fCount) + "\n";
  t += "vistrane_conversion_duration_seconds_sum " + vcl::FormatFixed(fSecondsSum, 6) + "\n";
  t += "vistrane_conversion_duration_seconds_count " + std::to_string(fCount) + "\n";
  t += "# HELP vistrane_conversions_in_flight Conversions running in workers now.\n";
  t += "# TYPE vistrane_conversions_in_flight gauge\n";
  t += "vistrane_conversions_in_flight " + std::to_string(fInFlight) + "\n";
  t += "# HELP vistrane_queue_length Conversions waiting for a worker.\n";
  t += "# TYPE vistrane_queue_length gauge\n";
  t += "vistrane_queue_length " + std::to_string(fQueued) + "\n";
  t += "# HELP vistrane_bytes_in_total Bytes of uploaded files.\n";
  t += "# TYPE vistrane_bytes_in_total counter\n";
  t += "vistrane_bytes_in_total " + std::to_string(fBytesIn) + "\n";
  t += "# HELP vistrane_bytes_out_total Bytes of results sent.\n";
  t += "# TYPE vistrane_bytes_out_total counter\n";
  t += "vistrane_bytes_out_total " + std::to_string(fBytesOut) + "\n";
  return t;
}

}  // namespace quill::server
