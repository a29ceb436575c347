// vistrane-convert's batch mode as users run it: many inputs, one folder, worker processes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/Shell.h"
#include "tests/support/TempPaths.h"

namespace fs = std::filesystem;

namespace {

// The converter under test is the built binary; SetUp skips every test when it is missing.
const std::string kBinary = std::string(VISTRANE_BINARY_DIR) + "/vistrane-convert";
const fs::path kSamples = fs::path(VISTRANE_SOURCE_DIR) / "samples";

// Reads the whole file as bytes; a file that is missing gives an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Batch : ::testing::Test {
  void SetUp() override {
    if (!fs::exists(kBinary)) GTEST_SKIP() << "vistrane-convert is not built at " << kBinary;
    // Each test starts from an emptied temp folder that holds an in subfolder for its inputs.
    dir = testsupport::TempPath("batch");
    fs::remove_all(dir);
    fs::create_directories(dir / "in");
  }
  // Runs from the test folder, so relative paths such as in/notes.txt and out resolve inside it;
  // leak reports are turned off in the child.
  testsupport::ShellRun run(const std::string& args) {
    return testsupport::Shell("cd '" + dir.string() + "' && ASAN_OPTIONS=detect_leaks=0 '" + kBinary + "' " + args);
  }
  fs::path dir;
};

TEST_F(Batch, FailedInputsAreAllNamedAndNeverStopTheOthers) {
  for (const char* name : {"invoice.ace", "notes.txt", "letter.rtf", "page.html"})
    fs::copy(kSamples / name, dir / "in" / name);
  // The first 300 bytes of a good metafile make an input that must fail as damaged.
  std::ofstream(dir / "in" / "broken.emf", std::ios::binary) << slurp(kSamples / "invoice.emf").substr(0, 300);
  std::ofstream(dir / "in" / "strange.xyz") << "no kind";
  // Six inputs, two of which fail. The batch exits 1, the four good inputs are still written, and
  // each failure is reported under its own path.
  const auto r =
      run("--jobs 2 --output-dir out --format txt in/broken.emf in/invoice.ace in/notes.txt in/strange.xyz "
          "in/letter.rtf in/page.html");
  EXPECT_EQ(r.status, 1) << r.out;
  for (const char* made : {"invoice.txt", "notes.txt", "letter.txt"})
    EXPECT_TRUE(fs::exists(dir / "out" / made)) << made;
  EXPECT_FALSE(fs::exists(dir / "out" / "broken.txt"));
  EXPECT_NE(r.out.find("converted 4 of 6 files into out"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("2 of 6 files failed"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("in/broken.emf: the metafile is truncated or damaged"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("in/strange.xyz: not a kind of file that can be converted"), std::string::npos) << r.out;
  // Each output is what a single conversion of its input writes.
  ASSERT_EQ(run("in/notes.txt single.txt").status, 0);
  EXPECT_EQ(slurp(dir / "out" / "notes.txt"), slurp(dir / "single.txt"));
}

TEST_F(Batch, OptionsReachEveryInputAndJobsDoNotChangeTheBytes) {
  for (int i = 0; i < 4; ++i) fs::copy(kSamples / "invoice.ace", dir / "in" / ("r" + std::to_string(i) + ".ace"));
  // The same four inputs run with one job and then with three. --pages 1 must reach every input,
  // so each output also equals a single run with --pages 1.
  ASSERT_EQ(run("--jobs 1 --output-dir one --format txt --pages 1 in/r0.ace in/r1.ace in/r2.ace in/r3.ace").status, 0);
  const auto r = run("--jobs 3 --output-dir three --format txt --pages 1 in/r0.ace in/r1.ace in/r2.ace in/r3.ace");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("converted 4 of 4 files into three"), std::string::npos) << r.out;
  ASSERT_EQ(run("--pages 1 in/r0.ace page1.txt").status, 0);
  for (int i = 0; i < 4; ++i) {
    const std::string name = "r" + std::to_string(i) + ".txt";
    EXPECT_EQ(slurp(dir / "three" / name), slurp(dir / "one" / name)) << name;
    EXPECT_EQ(slurp(dir / "three" / name), slurp(dir / "page1.txt")) << name;
  }
}

TEST_F(Batch, MistakesOfTheWholeBatchAreUsageErrors) {
  fs::copy(kSamples / "notes.txt", dir / "in" / "notes.txt");
  fs::create_directories(dir / "other");
  fs::copy(kSamples / "notes.txt", dir / "other" / "notes.txt");
  // Each case is a mistake in the batch as a whole: it must exit 2 with a message holding the
  // given text.
  const struct {
    const char* Args;
    const char* Message;
  } cases[] = {
      {"--output-dir out in/notes.txt", "--output-dir needs --format"},
      {"--output-dir out --format docx in/notes.txt", "unsupported output format 'docx'"},
      {"--output-dir out --format pdf --set NoSuch=1 in/notes.txt", "NoSuch"},
      {"--output-dir out --format pdf in/notes.txt other/notes.txt", "two inputs would write out/notes.pdf"},
      {"--jobs 2 in/notes.txt out.pdf", "--jobs applies to a batch"},
      {"--jobs 0 --output-dir out --format pdf in/notes.txt", "--jobs needs a number"},
      {"--output-dir out --format pdf --user-password-file - in/notes.txt", "not from standard input"},
  };
  for (const auto& c : cases) {
    const auto r = run(c.Args);
    EXPECT_EQ(r.status, 2) << c.Args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.Message), std::string::npos) << c.Args << "\n" << r.out;
  }
  // No case may write an output, the one that would write out/notes.pdf twice included.
  EXPECT_FALSE(fs::exists(dir / "out" / "notes.pdf"));
}

}  // namespace
