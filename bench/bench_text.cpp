// Text engine throughput and memory: N pages of 60 text lines each, written with
// ProcessAfterEachPage into one file. Each N runs in its own process so that peak memory
// (ru_maxrss) is that run's own. Usage: bench_text [N ...]   (default 1000 10000)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "images/pqTXTEng.h"

using namespace quill;

// Times only the span from BeginDoc to EndDoc. Because pages are processed as each one ends,
// memory should not grow with the page count.
static void run(int pages, const std::string& dir) {
  TpqTextEngine eng;
  eng.SetMeasurementUnit(muPoints);
  eng.Preferences().SetShowSetupDialog(false);
  eng.Preferences().SetOpenAfterCreate(false);
  eng.Preferences().SetProcessAfterEachPage(true);
  eng.SetFileName(dir + "/bench");
  auto t0 = std::chrono::steady_clock::now();
  eng.BeginDoc();
  eng.SetOriginMode(omPage);
  for (int p = 0; p < pages; ++p) {
    if (p) eng.NewPage();
    for (int i = 0; i < 60; ++i) {
      char line[96];
      // 96 bytes holds the line, and snprintf cuts anything longer. Page and line numbers are
      // 1-based and zero-padded, the quantity runs 1..500, and the whole price runs 0..999.
      std::snprintf(line, sizeof line, "%05d-%02d Invoice Customer Shipment  qty %d  @ %d.%02d EUR", p + 1, i + 1,
                    (p * 7 + i) % 500 + 1, (p + i * 13) % 1000, i % 100);
      eng.TextOut(40, 60 + 12 * i, line);
    }
  }
  eng.EndDoc();
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // ru_maxrss is in kilobytes on Linux, hence the division by 1024 to get MB.
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  // bench.txt is the name the engine writes for the base name set above.
  auto size = std::filesystem::file_size(dir + "/bench.txt");
  std::printf("text engine: %6d pages  %9.0f pages/s  %7.3f ms/page  output %8.2f MB  peak memory %6.1f MB\n", pages,
              pages / secs, secs * 1000 / pages, size / 1e6, ru.ru_maxrss / 1024.0);
}

int main(int argc, char** argv) {
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {1000, 10000};
  std::string dir = (std::filesystem::temp_directory_path() / ("bench_text_" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(dir);
  for (int n : counts) {
    // Flushing before fork keeps buffered output from being printed by both processes.
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
      run(n, dir);
      std::fflush(stdout);
      // _exit skips the exit handlers and stream flushes the child copied from the parent; its own
      // output was flushed just above.
      _exit(0);
    }
    int status = 0;
    // Waiting here runs the counts one after another, so runs never overlap; the status is not
    // checked.
    waitpid(pid, &status, 0);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
