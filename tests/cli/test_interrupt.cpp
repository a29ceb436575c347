// vistrane-convert stopped by SIGTERM at random moments, to one file and to a file per page:
// it never aborts, and the output folder holds either the whole older result or the whole
// new one, never a part or a mix, and nothing private.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "support/Shell.h"
#include "support/TempPaths.h"

namespace fs = std::filesystem;

namespace {

const std::string kBinary = std::string(VISTRANE_BINARY_DIR) + "/vistrane-convert";

// Starts the converter on args with its output thrown away.
pid_t startConverter(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    // The sanitizer's leak report of the font library is not ours to judge here.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    std::vector<char*> argv{const_cast<char*>(kBinary.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(kBinary.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

int waitFor(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

using Snapshot = std::map<std::string, std::string>;

// Every file of the output folder (private folders included, so that one left behind shows),
// with the time a PDF was made blanked out, so that two runs on one input compare equal.
Snapshot snapshot(const fs::path& dir) {
  Snapshot files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_directory()) continue;
    std::string text = testsupport::ReadAll(e.path().string());
    for (const char* key : {"/CreationDate", "/ModDate"})
      for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1))
        for (size_t i = at + std::strlen(key) + 2; i < text.size() && text[i] != '>' && text[i] != ')'; ++i)
          text[i] = '-';
    files[fs::relative(e.path(), dir).string()] = text;
  }
  return files;
}

// The names whose files differ between two snapshots, for the failure message.
std::string difference(const Snapshot& a, const Snapshot& b) {
  std::string names;
  for (const auto& [name, text] : a) {
    auto it = b.find(name);
    if (it == b.end())
      names += " -" + name;
    else if (it->second != text)
      names += " ~" + name;
  }
  for (const auto& [name, text] : b)
    if (!a.count(name)) names += " +" + name;
  return names;
}

void copyFolder(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive);
}

// A text file of `lines` numbered lines whose words differ by `word`, so the pages of two
// such files differ.
void writeText(const fs::path& p, int lines, const std::string& word) {
  std::ofstream out(p);
  for (int i = 0; i < lines; ++i) out << word << " " << i << " of a text that runs over many pages\n";
}

class Interrupt : public ::testing::TestWithParam<const char*> {
protected:
  void SetUp() override {
    work = testsupport::TempPath("work");
    fs::remove_all(work);
    fs::create_directories(work / "older");
    fs::create_directories(work / "fresh");
  }
  void TearDown() override { fs::remove_all(work); }
  fs::path work;
};

}  // namespace

// The older result comes from another text of the same length; the new one is made once
// undisturbed. Then each run is stopped after a random delay spread over a whole conversion:
// killed before its result was in place, the folder must hold exactly the older result;
// finished (or killed after), exactly the new one.
TEST_P(Interrupt, SigtermAtRandomMomentsLeavesTheOlderOrTheNewResultWhole) {
  const std::string target = std::string("o.") + GetParam();
  writeText(work / "old.txt", 500, "older");
  writeText(work / "new.txt", 500, "newer");
  ASSERT_EQ(waitFor(startConverter({(work / "old.txt").string(), (work / "older" / target).string()})), 0);
  copyFolder(work / "older", work / "out");
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(waitFor(startConverter({(work / "new.txt").string(), (work / "fresh" / target).string()})), 0);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
  const Snapshot older = snapshot(work / "older"), newer = snapshot(work / "fresh");
  ASSERT_NE(older, newer);

  // The number of runs can be raised for a longer hand run (VISTRANE_INTERRUPT_RUNS).
  const char* runsSetting = std::getenv("VISTRANE_INTERRUPT_RUNS");
  const int runs = runsSetting ? std::atoi(runsSetting) : 20;
  std::mt19937 random(20261213);
  std::uniform_int_distribution<long> delay(0, whole.count() * 11 / 10);
  int stopped = 0;
  for (int i = 0; i < runs; ++i) {
    const pid_t pid = startConverter({(work / "new.txt").string(), (work / "out" / target).string()});
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    kill(pid, SIGTERM);
    const int status = waitFor(pid);
    const Snapshot now = snapshot(work / "out");
    if (WIFSIGNALED(status)) {
      ASSERT_EQ(WTERMSIG(status), SIGTERM) << "run " << i;
      // A stop that comes after the result is in place finds nothing to undo.
      ASSERT_TRUE(now == older || now == newer)
          << "run " << i << ": stopped, the folder holds neither result whole:" << difference(older, now);
      stopped += now == older;
      if (now == newer) copyFolder(work / "older", work / "out");
    } else {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "run " << i << ": status " << status;
      ASSERT_TRUE(now == newer) << "run " << i
                                << ": finished, the folder does not hold the new result:" << difference(newer, now);
      copyFolder(work / "older", work / "out");
    }
  }
  RecordProperty("stopped", stopped);
  EXPECT_GT(stopped, 0);
}

INSTANTIATE_TEST_SUITE_P(OneFileAndAFilePerPage, Interrupt, ::testing::Values("pdf", "svg"));
