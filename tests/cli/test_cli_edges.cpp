// vistrane-convert on the edge cases of the readers: charset tricks, documents past a limit
// (exit 1, one line naming the limit, nothing written), the resource root, and the corpus
// metafiles that were slow or failed as HTML.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/Shell.h"
#include "tests/support/TempPaths.h"

namespace fs = std::filesystem;

namespace {

// Every test in CliEdges skips in SetUp when the converter is not at this path under the
// configured build folder.
const std::string kBinary = std::string(VISTRANE_BINARY_DIR) + "/vistrane-convert";
// The two metafile tests look their inputs up under this folder and skip when the file is absent.
const fs::path kCorpus = fs::path(VISTRANE_SHARED_DIR) / "corpus";

// status stays -1 when the converter did not exit normally, for example when a signal killed it,
// so any check that expects 0, 1 or 2 fails on a crash.
struct RunResult {
  int status = -1;
  std::string out, err;
};

// Every path and target goes through ShellQuote because convert hands one command string to the
// shell.
std::string quote(const std::string& s) { return testsupport::ShellQuote(s); }
std::string slurp(const fs::path& p) { return testsupport::ReadAll(p.string()); }

// Counts newline characters, so a last line without a trailing '\n' is not counted: "a\nb" gives
// 1, "a\n" gives 1.
int lineCount(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

// Builds n back-to-back copies of s; an n of zero or less gives an empty string.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Each test works in its own temporary folder; converted files go only to out/, so an empty out/
// shows that a refused document wrote nothing.
class CliEdges : public ::testing::Test {
protected:
  void SetUp() override {
    if (!fs::exists(kBinary)) GTEST_SKIP() << "vistrane-convert is not built at " << kBinary;
    // The folder is removed before it is recreated so that files left by an earlier run cannot
    // make outEmpty false.
    dir = testsupport::TempPath("work");
    fs::remove_all(dir);
    fs::create_directories(dir / "out");
  }
  void TearDown() override { fs::remove_all(dir); }

  // Creates any parent folders first, so names such as "site/page.html" work, and writes in binary
  // mode so that NUL and high bytes reach the file unchanged.
  fs::path write(const std::string& name, const std::string& bytes) const {
    fs::create_directories((dir / name).parent_path());
    // The unnamed ofstream is destroyed at the end of this statement, which flushes and closes the
    // file before the converter reads it.
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  }
  // Runs the converter; stdout and stderr are captured through files outside out/.
  RunResult convert(const std::string& args) const {
    // The logs sit beside out/, not inside it, so they never make outEmpty false.
    const fs::path out = dir / "stdout.log", err = dir / "stderr.log";
    // Leak detection is turned off so that, in a sanitizer build, a leak report cannot add text to
    // stderr or change the exit status the tests compare.
    const std::string cmd = "ASAN_OPTIONS=detect_leaks=0 " + quote(kBinary) + " " + args + " >" + quote(out.string()) +
                            " 2>" + quote(err.string());
    const int raw = std::system(cmd.c_str());
    RunResult r;
    // std::system returns a wait status, and only a normal exit is turned into its exit code.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
  }
  bool outEmpty() const { return fs::is_empty(dir / "out"); }
  std::string target(const std::string& name) const { return quote((dir / "out" / name).string()); }
  fs::path dir;
};

}  // namespace

// The 35-byte page of the report crashed the converter (SIGSEGV).
TEST_F(CliEdges, LatinOnePageWithAnUndefinedByteConverts) {
  // 27 bytes of meta tag, 3 of "<p>", the one byte \x81 and 4 of "</p>" make the 35 bytes checked
  // below.
  const fs::path in = write("latin1.html", "<meta charset=\"iso-8859-1\"><p>\x81</p>");
  ASSERT_EQ(fs::file_size(in), 35u);
  const RunResult r = convert(quote(in.string()) + " " + target("latin1.pdf"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // A successful conversion prints exactly one line on stdout and nothing on stderr.
  EXPECT_EQ(lineCount(r.out), 1) << r.out;
}

TEST_F(CliEdges, CharsetTricksConvert) {
  // The third page is built with an explicit length of 15 because its literal holds NUL bytes that
  // would otherwise end the string early.
  const std::pair<const char*, std::string> pages[] = {
      {"cyrillic.html", "<meta charset=\"windows-1251\"><p>" + std::string("\x80\x98\xC0\xFF") + "</p>"},
      {"cut.html", "<meta charset=\"shift_jis\"><p>\x93\xFA\x96"},
      {"utf16.html", std::string("\xFF\xFE<\0p\0>\0h\0\x00\xD8i\0!", 15)},
  };
  for (const auto& [name, bytes] : pages) {
    SCOPED_TRACE(name);
    const fs::path in = write(name, bytes);
    // Each page must convert with exit 0 and within 30 seconds, so a hang counts as a failure as
    // well as a crash.
    const auto start = std::chrono::steady_clock::now();
    const RunResult r = convert(quote(in.string()) + " " + target(std::string(name) + ".pdf"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  }
}

// Past a limit: exit 1, one line naming the file and the limit, nothing written.
TEST_F(CliEdges, DocumentsPastALimitAreRefusedInOneLine) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;
  };
  // The explicit length of 16 keeps the embedded NUL bytes; the 200000 appended records match the
  // page count the expected message names.
  std::string ace = "VACE" + std::string("\x01\x00\x00\x00\x04\x00\x00\x00\x00\x00\x00\x00\x40\x0d\x03\x00", 16);
  for (int i = 0; i < 200000; ++i)
    ace += std::string("\x04\x00\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00", 16);
  // Each message gives the measured value and its limit. In "tall", 10570000 pixels for 10000
  // pages works out to 1057 pixels a page. In "deep.rtf", the reported depth of 201 is one past
  // the limit, not the full 100001 braces, while the tables case reports its full depth of 1000.
  // In "selectors", 2000 "div" parts plus "p" make 2001.
  const Case cases[] = {
      {"tables.html", Repeat("<table><tr><td>", 1000) + "x",
       "tables nest 1000 deep, more than the limit of 12 (table nesting)"},
      {"selectors.html", "<style>" + Repeat("div ", 2000) + "p {}</style><p>x</p>",
       "a style sheet selector has 2001 parts, more than the limit of 32 (selector parts)"},
      {"wide.html", "<img width=1000000000 height=10>",
       "the laid-out document is 1000000008 pixels wide, more than the limit of 19200 (layout width)"},
      {"tall.html", "<div style=\"height:1000000000px\">x</div>",
       "the laid-out document is 1000000016 pixels tall, more than the limit of 10570000 (layout height, 10000 pages)"},
      {"deep.rtf", "{\\rtf1 " + std::string(100000, '{') + "x" + std::string(100000, '}') + "}",
       "groups nest 201 deep, more than the limit of 200 (nesting depth)"},
      {"blank.ace", ace, "the report has 200000 pages, more than the limit of 10000 (page limit)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path in = write(c.name, c.bytes);
    const RunResult r = convert(quote(in.string()) + " " + target("x.pdf"));
    EXPECT_EQ(r.status, 1);
    // The whole of stderr must be this one line: the program name, the input path, the message and
    // a single newline.
    EXPECT_EQ(r.err, "vistrane-convert: " + in.string() + ": " + c.message + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(outEmpty());
  }
}

TEST_F(CliEdges, PageLimitIsAnOption) {
  std::string rtf = "{\\rtf1\\ansi ";
  // 300 short paragraphs: more than one page, and, since the run with limit 20 succeeds, no more
  // than 20.
  for (int i = 0; i < 300; ++i) rtf += "paragraph\\par ";
  const fs::path in = write("long.rtf", rtf + "}");
  RunResult r = convert("--page-limit 1 " + quote(in.string()) + " " + target("x.pdf"));
  EXPECT_EQ(r.status, 1);
  // rfind(prefix, 0) == 0 is a starts-with test; the measured height is not fixed here, so only
  // the start and the suffix of the line are compared.
  EXPECT_EQ(r.err.rfind("vistrane-convert: " + in.string() + ": the laid-out document is taller than the limit of ", 0),
            0u)
      << r.err;
  EXPECT_NE(r.err.find("(layout height, 1 pages)\n"), std::string::npos) << r.err;
  EXPECT_EQ(lineCount(r.err), 1);
  EXPECT_TRUE(outEmpty());
  r = convert("--page-limit 20 " + quote(in.string()) + " " + target("x.pdf"));
  EXPECT_EQ(r.status, 0) << r.err;
  // A bad option value exits with 2, kept apart from the exit 1 used for a document past a limit.
  // The single quotes pass the empty value as an argument of its own, so it does not take the
  // input path.
  for (const char* bad : {"abc", "-1", ""}) {
    r = convert(std::string("--page-limit '") + bad + "' " + quote(in.string()) + " " + target("x.pdf"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              std::string("vistrane-convert: --page-limit needs a number of pages (0 for none), not '") + bad + "'\n");
  }
}

TEST_F(CliEdges, ResourceRootKeepsReferencesInside) {
  write("private/evil.css", "p { font-size: 80px }");
  // Three references, a relative path climbing out of site/, an absolute path and a file URL, all
  // of which lie outside site/.
  const fs::path in = write("site/page.html",
                            "<link href=\"../private/evil.css\" rel=stylesheet><img src=\"/etc/passwd\">"
                            "<img src=\"file:///etc/hostname\"><p>text</p>");
  // The default is unchanged: no warning.
  RunResult r = convert(quote(in.string()) + " " + target("a.pdf"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // With the root set to site/, all three references are skipped. The warning counts them and
  // names only the first, followed by "...", and the PDF is still written.
  r = convert("--resource-root " + quote((dir / "site").string()) + " " + quote(in.string()) + " " + target("b.pdf"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "vistrane-convert: warning: " + in.string() + ": 3 references lie outside the resource root " +
                       (dir / "site").string() + " and were not read (../private/evil.css, ...)\n");
  EXPECT_TRUE(fs::exists(dir / "out" / "b.pdf"));
  // A root that does not exist is a usage error, exit 2, reported on one line.
  r = convert("--resource-root " + quote((dir / "nowhere").string()) + " " + quote(in.string()) + " " +
              target("c.pdf"));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "vistrane-convert: --resource-root: '" + (dir / "nowhere").string() + "' is not a folder\n");
}

// Item 2 of the report: 57 s and 3.8 GB as HTML (PDF: 0.14 s). Page-sized shape bitmaps
// (ellipses, a diagonal line, pie slices) and a pixel cache kept for the document.
TEST_F(CliEdges, WindRoseMetafileAsHtmlIsQuickAndSmall) {
  const fs::path in = kCorpus / "emf" / "libemf2svg-test-156.emf";
  if (!fs::exists(in)) GTEST_SKIP() << in << " is not in the corpus";
  const auto start = std::chrono::steady_clock::now();
  const RunResult r = convert(quote(in.string()) + " " + target("rose.html"));
  ASSERT_EQ(r.status, 0) << r.err;
  // A sanitizer build is several times slower than a release one.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  // The sum covers every file the run left in out/, not only rose.html.
  uintmax_t bytes = 0;
  for (const auto& e : fs::directory_iterator(dir / "out")) bytes += fs::file_size(e.path());
  // 3u << 20 is 3 MiB, 3145728 bytes.
  EXPECT_LT(bytes, 3u << 20);
}

// Item 3: only HTML and XHTML failed ("Bitmap size 32 x 42950241 is out of range").
TEST_F(CliEdges, DamagedMetafileConvertsInEveryMarkupFormat) {
  const fs::path in = kCorpus / "malformed" / "libemf2svg-bad_corrupted_2014-12-07-163010.emf";
  if (!fs::exists(in)) GTEST_SKIP() << in << " is not in the corpus";
  // Each of the five formats must exit 0 with an empty stderr.
  for (const char* ext : {"html", "xhtml", "svg", "rtf", "pdf"}) {
    SCOPED_TRACE(ext);
    const RunResult r = convert(quote(in.string()) + " " + target(std::string("bad.") + ext));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
}
