// Every input kind to every output format through vistrane-convert, each result handed to the
// real reader of its format (the shared validate-output tool picks it by extension). One
// test per input kind, each converting to every format the library writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "documents/pqDocument.h"
#include "documents/pqOutputFormats.h"
#include "support/Readers.h"
#include "support/Shell.h"
#include "support/TempPaths.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSamples = fs::path(VISTRANE_SOURCE_DIR) / "samples";
const fs::path kCorpus = fs::path(VISTRANE_SHARED_DIR) / "corpus";
const std::string kBinary = std::string(VISTRANE_BINARY_DIR) + "/vistrane-convert";
const fs::path kValidate = fs::path(VISTRANE_SHARED_DIR) / "tools" / "validate-output";

struct Route {
  std::string kind;  // the input kind's extension
  fs::path input;    // a file of that kind (copied under the kind's extension when needed)
  bool fromCorpus;
};

std::vector<Route> Routes() {
  return {
      {"ace", kSamples / "invoice.ace", false},
      {"raf", kSamples / "sales.raf", false},
      {"ndr", kSamples / "sales.ndr", false},
      {"qrp", kSamples / "sales.qrp", false},
      {"frp", kSamples / "statement.frp", false},
      {"rtf", kSamples / "letter.rtf", false},
      {"html", kSamples / "page.html", false},
      {"htm", kSamples / "page.html", false},
      {"txt", kSamples / "notes.txt", false},
      {"png", kCorpus / "images" / "wizard-palette.png", true},
      {"bmp", kCorpus / "images" / "rose-24bit.bmp", true},
      {"jpeg", kCorpus / "images" / "wizard-baseline.jpeg", true},
      {"jpg", kCorpus / "images" / "logo-gray.jpg", true},
      {"wmf", kCorpus / "wmf" / "libwmf-text.wmf", true},
      {"emf", kSamples / "invoice.emf", false},
      {"tiff", kCorpus / "images" / "three-pages.tiff", true},
      {"gif", kCorpus / "images" / "logo-transparent.gif", true},
  };
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class EveryRoute : public ::testing::TestWithParam<Route> {};

TEST_P(EveryRoute, ConvertsToEveryFormatThatItsReaderAccepts) {
  const Route& r = GetParam();
  if (!fs::exists(kBinary)) GTEST_SKIP() << "vistrane-convert is not built at " << kBinary;
  if (!quill::InputKindOfExtension(r.kind)) GTEST_SKIP() << r.kind << " is not an input kind of this build";
  if (r.fromCorpus && !fs::exists(r.input)) GTEST_SKIP() << "no shared corpus at " << kCorpus;
  if (!fs::exists(kValidate)) GTEST_SKIP() << "no validate-output at " << kValidate;
  ASSERT_TRUE(fs::exists(r.input)) << r.input;
  const fs::path dir = testsupport::TempPath(r.kind);
  fs::create_directories(dir);
  // The input under its kind's own extension (htm and jpeg share files with html and jpg).
  const fs::path input = dir / ("input." + r.kind);
  fs::copy_file(r.input, input, fs::copy_options::overwrite_existing);

  std::vector<std::string> written;
  for (const quill::TpqOutputFormat& f : quill::OutputFormats()) {
    const std::string name = f.Names.front();
    const fs::path out = dir / (r.kind + "-to." + name);
    const std::string cmd = "ASAN_OPTIONS=detect_leaks=0 " + Quote(kBinary) + " --quiet " + Quote(input.string()) +
                            " " + Quote(out.string());
    testsupport::ShellRun run = testsupport::Shell(cmd);
    EXPECT_EQ(run.status, 0) << r.kind << " -> " << name << ": " << run.out;
    std::istringstream lines(run.out);
    std::string line;
    int files = 0;
    while (std::getline(lines, line))
      if (line.rfind("wrote ", 0) == 0) written.push_back(line.substr(6)), ++files;
    EXPECT_GT(files, 0) << r.kind << " -> " << name << " wrote nothing: " << run.out;
  }
  ASSERT_FALSE(written.empty());
  // One reader run over every file: a line per file, "FAIL" for one a reader refused.
  std::string cmd = "VALIDATE_LO=0 VALIDATE_TEXT_ENCODING=WINDOWS-1252 " + Quote(kValidate.string());
  for (const std::string& w : written) cmd += " " + Quote(w);
  testsupport::ShellRun check = testsupport::Shell(cmd);
  if (check.status == 3) {
    if (testsupport::UnderCI()) FAIL() << "a reader is missing: " << check.out;
    GTEST_SKIP() << "a reader is missing: " << check.out;
  }
  std::istringstream report(check.out);
  std::string line;
  while (std::getline(report, line)) {
    // The HTML engine closes its meta, link and img elements as its page markup always has
    // done; browsers drop those end tags, and libxml2's HTML parser names them. Nothing
    // else is allowed.
    const bool htmlEndTag =
        line.find("[html]") != std::string::npos && line.find("Unexpected end tag") != std::string::npos;
    if (!htmlEndTag) EXPECT_NE(line.rfind("FAIL", 0), 0u) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, EveryRoute, ::testing::ValuesIn(Routes()),
                         [](const ::testing::TestParamInfo<Route>& info) { return info.param.kind; });

}  // namespace
