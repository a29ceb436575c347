// Conversions at scale: vistrane-server against vistrane-convert processes, and the batch
// mode's --jobs.
//
// 1. A one-page report (samples/invoice.ace, page 1) to PDF through vistrane-server at 1, 2
//    and 8 clients, and the same work as one vistrane-convert process per conversion at the
//    same concurrency: conversions per second, p50 and p95 latency.
// 2. vistrane-convert --output-dir on FILES copies of the report (txt, page 1), --jobs 1
//    against --jobs 2: seconds and the speed-up.
//
// Usage: bench_service [requests-per-level] [files]   (defaults 40 and 200). The programs are
// taken from beside this one (the build folder); everything runs on 127.0.0.1 and in a
// temporary folder. Prints the machine's load with the figures: on a shared machine the
// figures move with it.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/server/ServerProcess.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Figures {
  double PerSecond, P50, P95;
  int Failed;
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// Runs `total` calls of work, `clients` at a time; each call returns success.
template <typename Work>
Figures measure(int clients, int total, Work work) {
  std::atomic<int> next{0}, failed{0};
  std::vector<double> latencies;
  std::mutex lock;
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&] {
      while (next++ < total) {
        const auto t0 = Clock::now();
        const bool ok = work();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        std::lock_guard<std::mutex> g(lock);
        latencies.push_back(ms);
        if (!ok) ++failed;
      }
    });
  for (std::thread& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return {double(total) / seconds, percentile(latencies, 0.5), percentile(latencies, 0.95), failed.load()};
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

double loadAverage() {
  double one = 0;
  std::ifstream("/proc/loadavg") >> one;
  return one;
}

}  // namespace

int main(int argc, char** argv) {
  const int perLevel = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
  const int files = argc > 2 ? std::max(2, std::atoi(argv[2])) : 200;
  const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
  const std::string server = (bin / "vistrane-server").string(), converter = (bin / "vistrane-convert").string();
  const fs::path report = fs::path(VISTRANE_SOURCE_DIR) / "samples" / "invoice.ace";
  if (!fs::exists(server) || !fs::exists(converter)) {
    std::fprintf(stderr, "bench_service: vistrane-server and vistrane-convert must be built beside it\n");
    return 1;
  }
  const fs::path dir = fs::temp_directory_path() / ("vistrane-bench-service-" + std::to_string(getpid()));
  fs::create_directories(dir / "uploads");
  std::printf("load average %.2f on %u cores; %d conversions a level\n", loadAverage(),
              std::thread::hardware_concurrency(), perLevel);

  {
    servertest::ServerProcess process(server, {"--temp-dir", (dir / "uploads").string()}, dir);
    if (process.Port() <= 0) {
      std::fprintf(stderr, "bench_service: the server did not start\n");
      return 1;
    }
    const auto request = servertest::Request({report}, "pdf", {{"pages", "", "1"}});
    std::printf("%-8s %-26s %10s %10s %10s\n", "clients", "route", "conv/s", "p50 ms", "p95 ms");
    for (int clients : {1, 2, 8}) {
      const Figures s =
          measure(clients, perLevel, [&] { return servertest::Convert(process.Port(), request).Status == 200; });
      std::printf("%-8d %-26s %10.1f %10.1f %10.1f%s\n", clients, "vistrane-server", s.PerSecond, s.P50, s.P95,
                  s.Failed ? " (failures)" : "");
      std::atomic<int> n{0};
      const Figures c = measure(clients, perLevel, [&] {
        const std::string out = (dir / ("c" + std::to_string(n++) + ".pdf")).string();
        return run("ASAN_OPTIONS=detect_leaks=0 '" + converter + "' --quiet --pages 1 '" + report.string() + "' '" +
                   out + "' >/dev/null");
      });
      std::printf("%-8d %-26s %10.1f %10.1f %10.1f%s\n", clients, "vistrane-convert processes", c.PerSecond, c.P50,
                  c.P95, c.Failed ? " (failures)" : "");
    }
    process.Terminate();
  }

  fs::create_directories(dir / "batch");
  std::string inputs;
  for (int i = 0; i < files; ++i) {
    const fs::path copy = dir / "batch" / ("r" + std::to_string(i) + ".ace");
    fs::copy_file(report, copy);
    inputs += " '" + copy.string() + "'";
  }
  double seconds[3] = {};
  for (int jobs : {1, 2}) {
    const auto t0 = Clock::now();
    run("ASAN_OPTIONS=detect_leaks=0 '" + converter + "' --quiet --jobs " + std::to_string(jobs) + " --output-dir '" +
        (dir / ("out" + std::to_string(jobs))).string() + "' --format txt --pages 1" + inputs + " >/dev/null");
    seconds[jobs] = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("batch of %d files, --jobs %d: %.2f s (%.1f files/s)\n", files, jobs, seconds[jobs],
                files / seconds[jobs]);
  }
  std::printf("--jobs 2 against --jobs 1: %.2fx; load average now %.2f\n", seconds[1] / seconds[2], loadAverage());
  fs::remove_all(dir);
  return 0;
}
