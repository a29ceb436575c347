// vistrane-convert as users run it: the built binary, real files, exit statuses and what is
// left on disk.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <unistd.h>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <signal.h>

#include "packs/ace/pqAceFile.h"
#include "platform/Codecs.h"
#include "platform/Metafile.h"
#include "tests/support/EmfBuilder.h"
#include "tests/support/Readers.h"
#include "tests/support/TempPaths.h"

namespace fs = std::filesystem;

namespace {

const std::string kBinary = std::string(VISTRANE_BINARY_DIR) + "/vistrane-convert";
const fs::path kCorpus = fs::path(VISTRANE_SHARED_DIR) / "corpus";
const fs::path kSample = fs::path(VISTRANE_SOURCE_DIR) / "samples" / "invoice.emf";

struct RunResult {
  int status = -1;
  std::string out, err;
};

// Wraps s in single quotes for sh and writes each embedded quote as '\'', so it's becomes
// 'it'\''s'.
std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs the converter with args (in the folder cwd when one is given); stdout and stderr are
// captured through files.
RunResult convert(const std::string& args, const fs::path& dir, const fs::path& cwd = {}) {
  // stdout and stderr go to files inside dir, which is why the checks of what is left in dir allow
  // names ending in .log.
  fs::path out = dir / "stdout.log", err = dir / "stderr.log";
  // The sanitizer's leak report of the font library is not ours to judge here.
  std::string cmd = (cwd.empty() ? "" : "cd " + quote(cwd.string()) + " && ") + "ASAN_OPTIONS=detect_leaks=0 " +
                    quote(kBinary) + " " + args + " >" + quote(out.string()) + " 2>" + quote(err.string());
  // std::system returns a wait status; a run ended by a signal has no exit code and is recorded as
  // -1.
  int raw = std::system(cmd.c_str());
  RunResult r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

// Counts newline characters, so a one-line error ending in "\n" counts 1, and text with no final
// newline counts 0.
int lineCount(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

// The bundled sample: a small invoice drawn on our own metafile recorder.
std::vector<uint8_t> makeSample() {
  vcl::TMetafile mf;
  mf.SetSize(640, 360);
  {
    // The canvas lives in this block, so it is destroyed before mf.Data() reads the recording.
    vcl::TMetafileCanvas c(mf);
    c.Font().SetName("Arial");
    c.Font().SetHeight(-21);
    c.Font().SetStyle(vcl::fsBold);
    c.TextOut(40, 30, "Invoice 2024-117");
    c.Font().SetHeight(-15);
    c.Font().SetStyle(0);
    c.TextOut(40, 80, "Item");
    c.TextOut(360, 80, "Qty");
    c.TextOut(480, 80, "Amount");
    c.MoveTo(40, 102);
    c.LineTo(600, 102);
    c.TextOut(40, 115, "Paper, A4, 500 sheets");
    c.TextOut(360, 115, "4");
    c.TextOut(480, 115, "23.60");
    c.TextOut(40, 145, "Toner cartridge");
    c.TextOut(360, 145, "1");
    c.TextOut(480, 145, "61.90");
    c.Brush().SetColor(0xEEEEEE);
    c.Rectangle(350, 190, 600, 225);
    c.Brush().SetStyle(vcl::bsClear);
    c.TextOut(360, 197, "Total");
    c.TextOut(480, 197, "85.50");
  }
  return mf.Data();
}

class Cli : public ::testing::Test {
protected:
  void SetUp() override {
    if (!fs::exists(kBinary)) GTEST_SKIP() << "vistrane-convert is not built at " << kBinary;
    dir = testsupport::TempPath("work");
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

}  // namespace

TEST_F(Cli, BundledSampleIsWhatItsGeneratorRecords) {
  std::vector<uint8_t> bytes = makeSample();
  // Any value of VISTRANE_WRITE_SAMPLES rewrites invoice.emf before the comparison
  // (Samples.Regenerate needs exactly "1"), and the test then passes against the new file.
  if (std::getenv("VISTRANE_WRITE_SAMPLES")) {
    std::ofstream(kSample, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  ASSERT_TRUE(fs::exists(kSample)) << "regenerate with VISTRANE_WRITE_SAMPLES=1";
  std::string onDisk = slurp(kSample);
  // A byte-for-byte comparison, so any change in what the recorder writes shows up here until the
  // sample is regenerated.
  EXPECT_EQ(onDisk, std::string(bytes.begin(), bytes.end())) << "regenerate with VISTRANE_WRITE_SAMPLES=1";
}

TEST_F(Cli, SampleConvertsToTextInReadingOrder) {
  fs::path out = dir / "invoice.txt";
  // The output format comes from the .txt extension, and the path written is reported on stdout.
  RunResult r = convert(quote(kSample.string()) + " " + quote(out.string()), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find(out.string()), std::string::npos) << r.out;
  std::string text = slurp(out);
  const char* order[] = {"Invoice 2024-117", "Item",  "Qty",   "Amount", "Paper, A4, 500 sheets", "4", "23.60",
                         "Toner cartridge",  "61.90", "Total", "85.50"};
  // Each search starts after the end of the previous match, which enforces the order: the "4"
  // sought after "Paper, A4, 500 sheets" cannot be the one inside "A4".
  size_t at = 0;
  for (const char* word : order) {
    size_t found = text.find(word, at);
    ASSERT_NE(found, std::string::npos) << "'" << word << "' missing or out of order in:\n" << text;
    at = found + std::strlen(word);
  }
  EXPECT_NE(text.find("\r\n"), std::string::npos);  // the text engine's line ends
}

TEST_F(Cli, FormatOptionOverridesTheExtension) {
  fs::path out = dir / "result.out";
  // --format TXT, in upper case, yields text even though the output ends in .out.
  RunResult r = convert("--format TXT " + quote(kSample.string()) + " " + quote(out.string()), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(slurp(out).find("Invoice"), std::string::npos);
}

// Nothing to write is a failure, on every route: a range past the last page (a PDF with no
// page is a broken file, a picture format writes nothing at all) and a report with no pages.
TEST_F(Cli, NothingToWriteFailsNamingTheRangeOrTheFileAndWritesNothing) {
  const std::string invoice = (fs::path(VISTRANE_SOURCE_DIR) / "samples" / "invoice.ace").string();  // 3 pages
  const std::string empty = (dir / "empty.ace").string();
  // A writer given only a title yields an .ace report with no pages.
  const std::vector<uint8_t> bytes = quill::packs::TAceWriter("No pages").Bytes();
  std::ofstream(empty, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  struct Case {
    std::string args, input, output, named;
  };
  // Ranges past page 3 on the PDF, picture and text routes, and the empty report on the PDF,
  // picture and spreadsheet routes. Each must exit 1 with one line naming its input.
  const Case cases[] = {
      {"--pages 5", invoice, "x.pdf", "page range '5' selects none of its 3 pages"},
      {"--pages 5", invoice, "x.png", "page range '5' selects none of its 3 pages"},
      {"--pages 4-", invoice, "x.txt", "page range '4-' selects none"},
      {"", empty, "x.pdf", "has no pages"},
      {"", empty, "x.png", "has no pages"},
      {"", empty, "x.xls", "has no pages"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args + " " + c.input + " " + c.output);
    const fs::path out = dir / c.output;
    RunResult r = convert(c.args + " " + quote(c.input) + " " + quote(out.string()), dir);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(lineCount(r.err), 1) << r.err;
    // The error must begin with the program name and the input path, as in "vistrane-convert:
    // <input>: ".
    EXPECT_EQ(r.err.rfind("vistrane-convert: " + c.input + ": ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    // After each case, dir may hold only the empty report and convert's own .log files; any output
    // or staging file left over fails the case.
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "empty.ace" || name.ends_with(".log")) << "left behind: " << name;
    }
  }
}

TEST_F(Cli, HelpDocumentsEveryOption) {
  RunResult r = convert("--help", dir);
  EXPECT_EQ(r.status, 0);
  // "txt" checks that format names are listed as well as options.
  for (const char* opt : {"--format", "--pages", "--codepage", "--open", "--help", "txt"})
    EXPECT_NE(r.out.find(opt), std::string::npos) << opt;
}

TEST_F(Cli, UsageErrorsExitWithTwo) {
  // Every argument list here must exit 2 with exactly one line on stderr.
  for (const char* args : {"", "only-one.emf", "--pages", "--bogus a.emf b.txt", "--codepage x a.emf b.txt",
                           "--permissions bogus a.emf b.pdf", "a.emf notes.rtf b.pdf"}) {
    RunResult r = convert(args, dir);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_EQ(lineCount(r.err), 1) << args << ": " << r.err;
  }
  // A page range that cannot be read names the option and the text, before any input is read.
  for (const char* range : {"abc", ",2", "1,,3", "2-x"}) {
    const fs::path out = dir / "out.pdf";
    RunResult r =
        convert(std::string("--pages '") + range + "' " + quote(kSample.string()) + " " + quote(out.string()), dir);
    EXPECT_EQ(r.status, 2) << range;
    EXPECT_EQ(lineCount(r.err), 1) << range << ": " << r.err;
    EXPECT_EQ(r.err.rfind("vistrane-convert: --pages: '" + std::string(range) + "'", 0), 0u) << r.err;
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST_F(Cli, FailuresNameTheFileAndLeaveNothingBehind) {
  std::vector<uint8_t> good = makeSample();
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return (dir / name).string();
  };
  std::string goodBytes(good.begin(), good.end());
  std::string absurd = goodBytes;
  // The size field of the record after the header: far beyond the file.
  uint32_t headerSize = static_cast<uint32_t>(good[4] | good[5] << 8 | good[6] << 16 | good[7] << 24);
  // The four bytes at headerSize + 4 become F0 FF FF 7F, which is 0x7FFFFFF0 read little-endian,
  // far past the end of the file.
  absurd[headerSize + 4] = '\xF0', absurd[headerSize + 5] = '\xFF', absurd[headerSize + 6] = '\xFF';
  absurd[headerSize + 7] = '\x7F';
  struct Case {
    std::string name, input, output, problem;
  };
  // Each case gives an input, an output optionally followed by extra arguments, and a phrase the
  // error must contain.
  const Case cases[] = {
      {"zero length", write("empty.emf", ""), "out.txt", "empty"},
      {"not a metafile", write("text.emf", "hello, this is not a picture at all......"), "out.txt", "not a metafile"},
      {"truncated", write("cut.emf", goodBytes.substr(0, goodBytes.size() / 2)), "out.txt", "truncated"},
      {"absurd record size", write("absurd.emf", absurd), "out.txt", "truncated or damaged"},
      {"missing", (dir / "nope.emf").string(), "out.txt", "no such file"},
      {"unknown format", kSample.string(), "out.xyz", "unsupported output format 'xyz'"},
      {"unknown code page", kSample.string(), "out.txt --codepage 99999", "unknown code page"},
      {"unwritable output", kSample.string(), "no/such/dir/out.txt", "cannot be created"},
  };
  for (const Case& c : cases) {
    // The output field may carry options after a space: "out.txt --codepage 99999" gives outName
    // "out.txt" and extra " --codepage 99999", which is appended after the two paths.
    std::string outName = c.output.substr(0, c.output.find(' '));
    std::string extra = c.output.find(' ') == std::string::npos ? "" : c.output.substr(c.output.find(' '));
    fs::path out = dir / outName;
    RunResult r = convert(quote(c.input) + " " + quote(out.string()) + extra, dir);
    EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
    EXPECT_EQ(lineCount(r.err), 1) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.problem), std::string::npos) << c.name << ": " << r.err;
    // The error must name the input or the output path; the code page case names the option
    // instead.
    bool namesFile = r.err.find(c.input) != std::string::npos || r.err.find(out.string()) != std::string::npos ||
                     r.err.find("--codepage") != std::string::npos;
    EXPECT_TRUE(namesFile) << c.name << ": " << r.err;
    // Whatever the failure, no output file may remain.
    EXPECT_FALSE(fs::exists(out)) << c.name << " left " << out;
  }
}

// Every file under corpus/emf and corpus/wmf must convert with exit 0, an empty stderr and an
// output file; each output is removed once it is checked.
TEST_F(Cli, EveryCorpusMetafileConvertsToText) {
  int files = 0;
  for (const char* sub : {"emf", "wmf"}) {
    if (!fs::exists(kCorpus / sub)) GTEST_SKIP() << "no corpus at " << kCorpus;
    for (const auto& entry : fs::directory_iterator(kCorpus / sub)) {
      fs::path out = dir / (entry.path().stem().string() + ".txt");
      RunResult r = convert(quote(entry.path().string()) + " " + quote(out.string()), dir);
      EXPECT_EQ(r.status, 0) << entry.path() << ": " << r.err;
      EXPECT_EQ(r.err, "") << entry.path();
      EXPECT_TRUE(fs::exists(out)) << entry.path();
      fs::remove(out);
      ++files;
    }
  }
  // Fails when the corpus folders exist but hold no files.
  EXPECT_GT(files, 0);
}

TEST_F(Cli, MalformedCorpusFilesFailCleanlyOrConvert) {
  if (!fs::exists(kCorpus / "malformed")) GTEST_SKIP() << "no corpus at " << kCorpus;
  for (const auto& entry : fs::directory_iterator(kCorpus / "malformed")) {
    fs::path out = dir / "out.txt";
    // Either outcome is accepted for a file, but it must be complete: success leaves an output and
    // no stderr, while failure exits 1 with one line naming the file and leaves no output.
    RunResult r = convert(quote(entry.path().string()) + " " + quote(out.string()), dir);
    // Damaged content inside whole records is skipped; a damaged structure is refused.
    if (r.status == 0) {
      EXPECT_TRUE(fs::exists(out)) << entry.path();
      EXPECT_EQ(r.err, "") << entry.path();
    } else {
      EXPECT_EQ(r.status, 1) << entry.path() << ": " << r.err;
      EXPECT_EQ(lineCount(r.err), 1) << entry.path() << ": " << r.err;
      EXPECT_NE(r.err.find(entry.path().string()), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(out)) << entry.path();
    }
    fs::remove(out);
  }
}

// A metafile recorded on a finer reference device than the screen is re-recorded at 96 pixels
// per inch, so its drawing fills the page instead of spilling off it. pdftotext drops text
// outside the page, so the header text in the top-right corner shows whether it fits.
TEST_F(Cli, MetafileOfAnotherDeviceFillsThePage) {
  fs::path in = kCorpus / "emf" / "libuemf-test_libuemf_ref.emf";
  if (!fs::exists(in)) GTEST_SKIP() << "no corpus at " << kCorpus;
  REQUIRE_READER("pdftotext");
  fs::path out = dir / "ref.pdf";
  RunResult r = convert(quote(in.string()) + " " + quote(out.string()), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  fs::path txt = dir / "ref.txt";
  // The extracted text goes to ref.txt, and both header phrases must appear in it.
  ASSERT_EQ(std::system(("pdftotext " + quote(out.string()) + " " + quote(txt.string())).c_str()), 0);
  std::string text = slurp(txt);
  EXPECT_NE(text.find("libUEMF"), std::string::npos) << text.substr(0, 400);
  EXPECT_NE(text.find("EMF test"), std::string::npos);
}

// A picture whose frame starts far from its device's origin (and was recorded on a device of
// another resolution) is drawn from the page's corner, not shifted off the page.
TEST_F(Cli, MetafileWithAnOffsetFrameIsDrawnOnItsPage) {
  fs::path in = kCorpus / "emf" / "libemf2svg-test-160.emf";
  if (!fs::exists(in)) GTEST_SKIP() << "no corpus at " << kCorpus;
  REQUIRE_READER("pdftoppm");
  fs::path out = dir / "offset.pdf";
  RunResult r = convert(quote(in.string()) + " " + quote(out.string()), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  // -r 24 -gray -singlefile renders the page as one small grayscale image, written to offset.pgm.
  ASSERT_EQ(
      std::system(
          ("pdftoppm -r 24 -gray -singlefile " + quote(out.string()) + " " + quote((dir / "offset").string())).c_str()),
      0);
  // A binary PGM: "P5 W H 255" then a byte a pixel.
  const std::string pgm = slurp(dir / "offset.pgm");
  int w = 0, h = 0, max = 0, used = 0;
  // %n stores how many characters the header took and is not counted among the assigned fields, so
  // sscanf must return 3.
  ASSERT_EQ(std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &w, &h, &max, &used), 3);
  // One whitespace byte separates the header from the pixels, hence the + 1.
  const std::string pixels = pgm.substr(static_cast<size_t>(used) + 1);
  // At one byte per pixel, exactly w * h bytes must remain.
  ASSERT_EQ(pixels.size(), static_cast<size_t>(w) * h);
  // The drawing's four quarters each hold ink.
  for (int q = 0; q < 4; ++q) {
    int ink = 0;
    // Quarter q covers rows (q / 2) * h / 2 up to (q / 2 + 1) * h / 2, and columns the same way
    // using q % 2. With w = 200 and h = 100, quarter 3 is rows 50 to 99 and columns 100 to 199.
    // Gray values below 128 count as ink.
    for (int y = (q / 2) * h / 2; y < (q / 2 + 1) * h / 2; ++y)
      for (int x = (q % 2) * w / 2; x < (q % 2 + 1) * w / 2; ++x)
        ink += static_cast<unsigned char>(pixels[size_t(y) * w + x]) < 128;
    EXPECT_GT(ink, 0) << "quarter " << q << " is blank";
  }
}

// Passwords come from a file (never the command line); qpdf reports what was asked for and
// refuses a wrong password.
TEST_F(Cli, EncryptsWithPasswordsReadFromFiles) {
  REQUIRE_READER("qpdf");
  fs::path pw = dir / "user.txt", owner = dir / "owner.txt", out = dir / "enc.pdf";
  // Both files end in a newline, yet qpdf accepts the bare words below, so the newline is not
  // taken as part of the password.
  std::ofstream(pw) << "opensesame\n";
  std::ofstream(owner) << "master\n";
  RunResult r = convert("--encryption 40 --permissions print --user-password-file " + quote(pw.string()) +
                            " --owner-password-file " + quote(owner.string()) + " " + quote(kSample.string()) + " " +
                            quote(out.string()),
                        dir);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string pdf = slurp(out);
  // Neither password may appear anywhere in the PDF's bytes.
  EXPECT_EQ(pdf.find("opensesame"), std::string::npos);
  EXPECT_EQ(pdf.find("master"), std::string::npos);
  fs::path report = dir / "enc.log";
  // Writes qpdf's encryption report, including its errors, to enc.log and returns qpdf's status.
  auto show = [&](const std::string& password) {
    return std::system(("qpdf --show-encryption --password=" + password + " " + quote(out.string()) + " >" +
                        quote(report.string()) + " 2>&1")
                           .c_str());
  };
  ASSERT_EQ(show("opensesame"), 0);
  std::string info = slurp(report);
  // 40-bit encryption must give revision 2. With only print permitted, low-resolution printing is
  // allowed and changes to annotations are not.
  EXPECT_NE(info.find("R = 2"), std::string::npos) << info;
  EXPECT_NE(info.find("print low resolution: allowed"), std::string::npos) << info;
  EXPECT_NE(info.find("modify annotations: not allowed"), std::string::npos) << info;
  ASSERT_EQ(show("master"), 0);
  // Given the owner password, qpdf must report that it is the owner password.
  EXPECT_NE(slurp(report).find("Supplied password is owner password"), std::string::npos);
  // --show-encryption still exits 0 on a wrong password; opening the content does not.
  EXPECT_NE(std::system(("qpdf --check --password=wrong " + quote(out.string()) + " >/dev/null 2>&1").c_str()), 0);
  // A password on the command line itself is refused.
  RunResult bad = convert("--user-password x " + quote(kSample.string()) + " " + quote((dir / "x.pdf").string()), dir);
  EXPECT_NE(bad.status, 0);
  EXPECT_FALSE(fs::exists(dir / "x.pdf"));
}

// ---- documents, inputs and what happens to the output file --------------------------------

namespace {

void writeFile(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A staging file is any name in dir beginning ".vistrane-export-"; finding one after a run means a
// partial output was left behind.
bool stagingLeftIn(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind(".vistrane-export-", 0) == 0) return true;
  return false;
}

}  // namespace

TEST_F(Cli, OutputThatIsAnInputIsRefusedAndTheInputKept) {
  const std::vector<uint8_t> sample = makeSample();
  writeFile(dir / "a.emf", sample);
  // b.txt holds metafile bytes under a .txt name, so converting it onto itself needs no --format.
  writeFile(dir / "b.txt", sample);  // a metafile under another extension
  fs::create_directories(dir / "sub");
  struct Case {
    std::string input, output, extra;
  };
  // The same file as input and output, given directly, through sub/../., and under a misleading
  // extension. Each must be a usage error (exit 2) that mentions "input" and leaves the input's
  // bytes unchanged.
  const Case cases[] = {
      {(dir / "a.emf").string(), (dir / "a.emf").string(), "--format pdf"},
      {(dir / "a.emf").string(), (dir / "sub" / ".." / "." / "a.emf").string(), "--format txt"},
      {(dir / "b.txt").string(), (dir / "b.txt").string(), ""},
  };
  for (const Case& c : cases) {
    const std::string before = slurp(c.input);
    RunResult r = convert(c.extra + " " + quote(c.input) + " " + quote(c.output), dir);
    EXPECT_EQ(r.status, 2) << c.output << ": " << r.err;
    EXPECT_EQ(lineCount(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("input"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(c.input), before) << c.input << " was changed";
  }
}

TEST_F(Cli, FailedConversionLeavesTheEarlierOutputAsItWas) {
  const std::vector<uint8_t> sample = makeSample();
  // The first half of the sample is a truncated metafile that cannot convert.
  writeFile(dir / "cut.emf", std::vector<uint8_t>(sample.begin(), sample.begin() + sample.size() / 2));
  std::ofstream(dir / "out.pdf") << "the earlier result";
  RunResult r = convert(quote((dir / "cut.emf").string()) + " " + quote((dir / "out.pdf").string()), dir);
  EXPECT_EQ(r.status, 1) << r.err;
  // The failed run must leave the existing out.pdf exactly as it was and leave no staging file.
  EXPECT_EQ(slurp(dir / "out.pdf"), "the earlier result");
  EXPECT_FALSE(stagingLeftIn(dir));
  // A successful run replaces it.
  writeFile(dir / "a.emf", sample);
  r = convert(quote((dir / "a.emf").string()) + " " + quote((dir / "out.pdf").string()), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(dir / "out.pdf").substr(0, 5), "%PDF-");
  EXPECT_FALSE(stagingLeftIn(dir));
}

TEST_F(Cli, PagesLargerThanReadersAcceptAreRefused) {
  vcl::TMetafile mf;
  // 200 * 96 + 500 is 19700 units, about 205.2 inches at 96 per inch, just over the 200 inch limit
  // the error must name.
  mf.SetSize(200 * 96 + 500, 300);  // wider than 200 inches
  {
    vcl::TMetafileCanvas c(mf);
    c.MoveTo(0, 0);
    c.LineTo(20000, 200);
  }
  writeFile(dir / "wide.emf", mf.Data());
  RunResult r = convert(quote((dir / "wide.emf").string()) + " " + quote((dir / "out.pdf").string()), dir);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("200 inches"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "out.pdf"));
}

TEST_F(Cli, SeveralPicturesBecomeOneDocumentOfAPictureAPage) {
  if (std::system("command -v convert >/dev/null 2>&1 && command -v pdfinfo >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "imagemagick or poppler-utils is not installed";
  writeFile(dir / "a.emf", makeSample());
  // A three-page TIFF gives three pages.
  ASSERT_EQ(
      std::system(("convert -size 120x80 xc:red xc:blue xc:green " + quote((dir / "scan.tiff").string())).c_str()), 0);
  // One PNG, a three-page TIFF and the metafile: 1 + 3 + 1 = 5 pages are expected in one PDF.
  ASSERT_EQ(std::system(("convert -size 60x40 xc:orange " + quote((dir / "b.png").string())).c_str()), 0);
  RunResult r = convert(quote((dir / "b.png").string()) + " " + quote((dir / "scan.tiff").string()) + " " +
                            quote((dir / "a.emf").string()) + " " + quote((dir / "out.pdf").string()),
                        dir);
  ASSERT_EQ(r.status, 0) << r.err;
  FILE* p = popen(("pdfinfo " + quote((dir / "out.pdf").string())).c_str(), "r");
  std::string info;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) info.append(buf, n);
  pclose(p);
  const size_t at = info.find("Pages:");
  ASSERT_NE(at, std::string::npos) << info;
  // atoi starts just past the 6 characters of "Pages:", skips the padding and reads the count.
  EXPECT_EQ(std::atoi(info.c_str() + at + 6), 5) << info;
}

TEST_F(Cli, AConversionStoppedBySignalLeavesNoFile) {
  // Enough large pictures that the conversion is still running when it is stopped.
  vcl::TBitmap big(1600, 1600);
  // Each pixel's colour comes from its coordinates, giving a 1600 by 1600 bitmap of varied values;
  // it is passed 40 times as input.
  for (int y = 0; y < big.Height(); ++y)
    for (int x = 0; x < big.Width(); ++x)
      big.SetPixel(x, y, static_cast<vcl::TColor>((x * 7919 + y * 104729) & 0xFFFFFF));
  writeFile(dir / "big.bmp", vcl::WriteBMP(big));
  std::string args;
  for (int i = 0; i < 40; ++i) args += quote((dir / "big.bmp").string()) + " ";
  const fs::path out = dir / "out.pdf";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // exec replaces the shell with env, and env replaces itself with the converter, so pid is the
    // converter's own process and SIGTERM reaches it directly.
    const std::string cmd = "exec env ASAN_OPTIONS=detect_leaks=0 " + quote(kBinary) + " " + args +
                            quote(out.string()) + " >/dev/null 2>&1";
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl fails; _exit leaves the test process's exit handlers unrun in the
    // child.
    _exit(127);
  }
  usleep(1500 * 1000);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  // If the converter finished within the 1.5 seconds there was nothing to interrupt, so the test
  // is skipped rather than judged.
  if (WIFEXITED(status)) GTEST_SKIP() << "the conversion ended before it could be stopped";
  EXPECT_TRUE(WIFSIGNALED(status));
  // Killed mid-run, the converter must leave neither out.pdf nor a staging file.
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(stagingLeftIn(dir));
}

TEST_F(Cli, OutputNamesWithSeveralDotsAreKeptForEveryReportKind) {
  const fs::path samples = fs::path(VISTRANE_SOURCE_DIR) / "samples";
  for (const char* sample : {"invoice.ace", "sales.raf", "sales.ndr", "sales.qrp", "statement.frp"}) {
    // For example invoice.ace.final.pdf: the full name must be kept on every report kind.
    const fs::path out = dir / (std::string(sample) + ".final.pdf");
    RunResult r = convert(quote((samples / sample).string()) + " " + quote(out.string()), dir);
    EXPECT_EQ(r.status, 0) << sample << ": " << r.err;
    EXPECT_TRUE(fs::exists(out)) << sample << " wrote: " << r.out;
    // stdout must be exactly one line naming the output written.
    EXPECT_EQ(r.out, "wrote " + out.string() + "\n") << sample;
  }
}

// A style sheet and script named without a folder go beside the page that links to them by
// that name, not into the folder the converter runs in; one named outside the output's folder
// is refused with nothing left anywhere.
TEST_F(Cli, SideFilesNamedWithoutAFolderGoBesideTheOutput) {
  const std::string invoice = (fs::path(VISTRANE_SOURCE_DIR) / "samples" / "invoice.ace").string();
  // run is the working folder, outDir the output's folder, and elsewhere a folder outside both.
  const fs::path run = dir / "run", outDir = dir / "out", elsewhere = dir / "elsewhere";
  for (const fs::path& d : {run, outDir, elsewhere}) fs::create_directories(d);
  // These settings ask for separate CSS and JS files and one file per page, as the h1.html read
  // below shows.
  const std::string sideFiles =
      "--set Preferences.OptimizeForIE=true --set OutputStylesToCSSFile=true --set OutputScriptsToJSFile=true "
      "--set Preferences.SingleFile=false --set Preferences.ProcessAfterEachPage=false ";

  RunResult ok = convert(sideFiles + "--set CSSFileName=my.css --set JSFileName=my.js " + quote(invoice) + " " +
                             quote((outDir / "h.html").string()),
                         dir, run);
  ASSERT_EQ(ok.status, 0) << ok.err;
  // Nothing may land in the working folder; both side files must be reported as written beside
  // h.html.
  EXPECT_TRUE(fs::is_empty(run));
  EXPECT_NE(ok.out.find("wrote " + (outDir / "my.css").string() + "\n"), std::string::npos) << ok.out;
  EXPECT_NE(ok.out.find("wrote " + (outDir / "my.js").string() + "\n"), std::string::npos) << ok.out;
  // Page files are numbered after the output name, so h.html yields h1.html, which links to the
  // side files by their bare names.
  const std::string page = slurp(outDir / "h1.html");
  EXPECT_NE(page.find("href=\"my.css\""), std::string::npos);
  EXPECT_NE(page.find("src=\"my.js\""), std::string::npos);
  // The user's ProcessAfterEachPage=false reached the engine: the navigator is in the script.
  EXPECT_NE(slurp(outDir / "my.js").find("initNavigator"), std::string::npos);

  fs::remove_all(outDir);
  fs::create_directories(outDir);
  const fs::path outside = elsewhere / "styles.css";
  // A CSS file placed in another folder must fail with exit 1 and one line naming it, and must
  // leave all three folders empty.
  RunResult refused = convert(sideFiles + "--set CSSFileName=" + quote(outside.string()) + " " + quote(invoice) + " " +
                                  quote((outDir / "h.html").string()),
                              dir, run);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(lineCount(refused.err), 1) << refused.err;
  EXPECT_NE(refused.err.find(outside.string()), std::string::npos) << refused.err;
  EXPECT_TRUE(fs::is_empty(outDir));
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_TRUE(fs::is_empty(run));
}

// The report viewers' export turns ProcessAfterEachPage on (pages are written as they come);
// a value given with --set still decides, so the page navigator can be written.
TEST_F(Cli, ProcessAfterEachPageGivenBySetWins) {
  const std::string invoice = (fs::path(VISTRANE_SOURCE_DIR) / "samples" / "invoice.ace").string();
  for (const bool each : {true, false}) {
    SCOPED_TRACE(each);
    const fs::path out = dir / (each ? "each" : "whole");
    fs::create_directories(out);
    RunResult r = convert("--set Preferences.SingleFile=false --set Preferences.ProcessAfterEachPage=" +
                              std::string(each ? "true" : "false") + " " + quote(invoice) + " " +
                              quote((out / "p.html").string()),
                          dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // The navigator must appear in page 2 exactly when ProcessAfterEachPage is false.
    EXPECT_EQ(slurp(out / "p2.html").find("initNavigator") != std::string::npos, !each);
  }
}

// The Lotus engine writes WK1 worksheets, so .wk1 is its name too (beside .wk2); gnumeric's
// Lotus importer reads the result.
TEST_F(Cli, Wk1OutputIsTheLotusWorksheet) {
  const std::string invoice = (fs::path(VISTRANE_SOURCE_DIR) / "samples" / "invoice.ace").string();
  const fs::path out = dir / "invoice.wk1";
  RunResult r = convert(quote(invoice) + " " + quote(out.string()), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  REQUIRE_READER("ssconvert");
  const testsupport::ShellRun read =
      testsupport::Shell("ssconvert -S -I Gnumeric_lotus:lotus -T Gnumeric_stf:stf_csv " + quote(out.string()) + " " +
                         quote((dir / "s%n.csv").string()));
  EXPECT_EQ(read.status, 0) << read.out;
  EXPECT_NE(slurp(dir / "s0.csv").find("Harbour Lane Supplies"), std::string::npos) << read.out;
}

// The statement's pages differ in size (two A4 portrait, then a Letter landscape); the last
// page's final row is on it in text output too.
TEST_F(Cli, TextOutputOfPagesOfDifferentSizesKeepsEveryRow) {
  const std::string statement = (fs::path(VISTRANE_SOURCE_DIR) / "samples" / "statement.frp").string();
  const fs::path out = dir / "statement.txt";
  RunResult r = convert(quote(statement) + " " + quote(out.string()), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string text = slurp(out);
  EXPECT_NE(text.find("Closing balance"), std::string::npos);
  // One form feed per page: the statement has three pages.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 3);
}
