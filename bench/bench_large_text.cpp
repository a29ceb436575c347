// Large plain-text files to PDF through vistrane-convert (built beside this program): wall
// time and peak memory (the converter process's ru_maxrss) for files of the given sizes.
// The text is lines of 3 to 12 words with a blank line every 50 lines.
// Usage: bench_large_text [MB ...]   (default 1 5 20)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Appends whole lines until the running byte count reaches bytes, so the file can exceed the
// requested size by up to one line.
void WriteText(const fs::path& file, size_t bytes) {
  static const char* words[] = {"the",    "quick",  "brown",   "fox",   "jumps",  "over",
                                "ledger", "report", "invoice", "total", "amount", "balance"};
  // The fixed seed makes every run and every size produce the same word sequence.
  std::mt19937 random(1);
  std::ofstream out(file, std::ios::binary);
  size_t written = 0;
  for (int line = 0; written < bytes; ++line) {
    std::string text;
    if (line % 50 != 0) {
      // Word count per line is 3 to 12.
      const int count = 3 + int(random() % 10);
      for (int w = 0; w < count; ++w) text += std::string(w ? " " : "") + words[random() % 12];
    }
    text += '\n';
    out << text;
    written += text.size();
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  // A non-numeric argument or one below 1 becomes 1, because atoi returns 0 for text.
  for (int i = 1; i < argc; ++i) sizes.push_back(std::max(1, std::atoi(argv[i])));
  if (sizes.empty()) sizes = {1, 5, 20};
  const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
  const std::string converter = (bin / "vistrane-convert").string();
  if (!fs::exists(converter)) {
    std::fprintf(stderr, "bench_large_text: vistrane-convert must be built beside it\n");
    return 1;
  }
  // The process id in the directory name keeps concurrent runs apart.
  const fs::path dir = fs::temp_directory_path() / ("vistrane-bench-text-" + std::to_string(getpid()));
  fs::create_directories(dir);
  for (int mb : sizes) {
    const fs::path text = dir / (std::to_string(mb) + "mb.txt"), pdf = dir / (std::to_string(mb) + "mb.pdf");
    // Shifting by 20 turns megabytes into bytes, e.g. 5 becomes 5242880.
    WriteText(text, size_t(mb) << 20);
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
      execl(converter.c_str(), converter.c_str(), "--quiet", text.c_str(), pdf.c_str(), static_cast<char*>(nullptr));
      // Reached only if execl fails; the status 127 is then reported as FAILED.
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 fills usage with the child's resources, so ru_maxrss is the converter's peak, in
    // kilobytes on Linux, not this program's.
    wait4(child, &status, 0, &usage);
    // The measured time includes the fork and exec.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%3d MB of text: %s  %.2f s  peak %.0f MB  (%.1f x the file)\n", mb,
                WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "converted" : "FAILED", seconds,
                usage.ru_maxrss / 1024.0, usage.ru_maxrss / 1024.0 / mb);
    fs::remove(text);
    fs::remove(pdf);
  }
  fs::remove_all(dir);
  return 0;
}
