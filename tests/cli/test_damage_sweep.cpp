// Every sample cut short and with bytes flipped, through the converter: each run ends within
// a minute with exit 0 (what could be read) or 1 (one line naming the input), with no
// sanitizer report, and a failed run leaves nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "support/Shell.h"
#include "support/TempPaths.h"

namespace fs = std::filesystem;

namespace {

const std::string kBinary = std::string(VISTRANE_BINARY_DIR) + "/vistrane-convert";
const fs::path kSamples = fs::path(VISTRANE_SOURCE_DIR) / "samples";

struct Damage {
  std::string name;   // what was done, for the failure message
  std::string bytes;  // the damaged file
};

// Cuts at ten points (the last one byte short of the whole) and six flipped bytes, at places
// spread over the file and fixed from run to run.
std::vector<Damage> damagesOf(const std::string& whole) {
  std::vector<Damage> out;
  const size_t n = whole.size();
  for (int i = 0; i < 10; ++i) {
    const size_t at = i == 9 ? n - 1 : n * i / 10 + (i == 0 ? 16 : 0);
    if (at >= n) continue;
    out.push_back({"cut at " + std::to_string(at), whole.substr(0, at)});
  }
  uint32_t seed = 0x9E3779B9u ^ static_cast<uint32_t>(n);
  for (int i = 0; i < 6; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const size_t at = seed % n;
    std::string flipped = whole;
    flipped[at] = static_cast<char>(flipped[at] ^ 0xFF);
    out.push_back({"byte " + std::to_string(at) + " flipped", flipped});
  }
  return out;
}

}  // namespace

TEST(DamageSweep, EverySampleCutAndFlippedEndsCleanly) {
  const fs::path dir = testsupport::TempPath("sweep");
  fs::remove_all(dir);
  fs::create_directories(dir);
  int runs = 0;
  for (const auto& entry : fs::directory_iterator(kSamples)) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".md") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), {});
    if (whole.size() < 32) continue;
    for (const Damage& d : damagesOf(whole)) {
      const std::string what = entry.path().filename().string() + " (" + d.name + ")";
      const fs::path input = dir / ("damaged" + ext), output = dir / "out.pdf";
      std::ofstream(input, std::ios::binary) << d.bytes;
      const testsupport::ShellRun r =
          testsupport::Shell("{ ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 timeout 60 " +
                             testsupport::ShellQuote(kBinary) + " --quiet " + testsupport::ShellQuote(input.string()) +
                             " " + testsupport::ShellQuote(output.string()) + " 2>&1 >/dev/null; }");
      ++runs;
      EXPECT_TRUE(r.status == 0 || r.status == 1) << what << ": exit " << r.status << "\n" << r.out;
      EXPECT_EQ(r.out.find("Sanitizer"), std::string::npos) << what << "\n" << r.out;
      EXPECT_EQ(r.out.find("runtime error"), std::string::npos) << what << "\n" << r.out;
      if (r.status == 1) {
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << what << "\n" << r.out;
        EXPECT_FALSE(fs::exists(output)) << what << ": a failed run left its output";
      }
      // Nothing but the input and the output: no staging folder, no side file.
      for (const auto& left : fs::directory_iterator(dir))
        if (left.path() != input && left.path() != output) ADD_FAILURE() << what << " left " << left.path().filename();
      fs::remove(output);
      fs::remove(input);
    }
  }
  EXPECT_GT(runs, 100);
  fs::remove_all(dir);
}
