// Real documents of other programs through vistrane-convert: every corpus RTF and HTML file
// to PDF and text, with the words a real reader extracts from our PDF against the words
// LibreOffice reads from the same input; every corpus picture to PDF and text; damaged
// documents refused cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "packs/packs_support.h"
#include "support/Readers.h"
#include "support/Shell.h"
#include "support/TempPaths.h"

namespace fs = std::filesystem;
using namespace packstest;

namespace {

const std::string kBinary = std::string(VISTRANE_BINARY_DIR) + "/vistrane-convert";

std::string Q(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

testsupport::ShellRun Convert(const std::string& args) {
  return testsupport::Shell("ASAN_OPTIONS=detect_leaks=0 " + Q(kBinary) + " --quiet " + args);
}

std::vector<fs::path> Files(const std::string& kind, const std::string& ext) {
  std::vector<fs::path> out;
  const fs::path dir = fs::path(VISTRANE_SHARED_DIR) / "corpus" / kind;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ext) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(DocumentsCorpus, RtfAndHtmlBecomePdfsWithTheWordsLibreOfficeReads) {
  std::vector<fs::path> docs = Files("rtf", ".rtf");
  for (const fs::path& h : Files("html", ".html")) docs.push_back(h);
  if (docs.empty()) GTEST_SKIP() << "no shared corpus beside the project";
  if (!fs::exists(kBinary)) GTEST_SKIP() << "vistrane-convert is not built";
  REQUIRE_READER("soffice");
  REQUIRE_READER("qpdf");
  REQUIRE_READER("pdftotext");
  const fs::path dir = testsupport::TempPath("docs");
  fs::create_directories(dir);
  ASSERT_TRUE(SofficeConvert(docs, "txt:Text", dir / "lo", ".txt"));
  for (const fs::path& f : docs) {
    SCOPED_TRACE(f.filename().string());
    const fs::path ref = dir / "lo" / (f.stem().string() + ".txt");
    const std::string refText = fs::exists(ref) ? ReadText(ref) : std::string();
    // Text is drawn in one single-byte code page: the one that holds most of the document.
    const int codePage = BestCodePage(refText);
    const fs::path pdf = dir / (f.stem().string() + ".pdf"), txt = dir / (f.stem().string() + ".txt");
    const std::string cp = " --codepage " + std::to_string(codePage) + " ";
    testsupport::ShellRun r = Convert(cp + Q(f.string()) + " " + Q(pdf.string()));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(Convert(cp + Q(f.string()) + " " + Q(txt.string())).status, 0);
    EXPECT_EQ(testsupport::Shell("qpdf --check " + Q(pdf.string()) + " >/dev/null").status, 0);
    if (refText.empty()) continue;  // LibreOffice could not read it
    const std::string ours = testsupport::Shell("pdftotext -enc UTF-8 " + Q(pdf.string()) + " -").out;
    // The reference's words that the chosen code page can hold at all.
    CodePageScope scope(codePage);
    std::vector<std::string> drawable;
    for (const std::string& w : Words(refText))
      if (vcl::AnsiToUtf8(vcl::Utf8ToAnsi(w)) == w) drawable.push_back(w);
    std::string missing;
    const double recall = Recall(Words(ours), drawable, &missing);
    std::printf("recall %-55s %.3f (%zu words, code page %d)\n", f.filename().c_str(), recall, drawable.size(),
                codePage);
    // Held to the mark: documents of a single-byte code page with enough words to measure.
    // Double-byte and Arabic code pages are printed above but not yet held to it: their
    // PDF text does not all come back out of the reader (see the README's open points).
    const bool doubleByte = codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
    if (doubleByte || codePage == 1256 || drawable.size() < 10) continue;
    EXPECT_GE(recall, 0.95) << "missing: " << missing;
  }
}

TEST(DocumentsCorpus, EveryPictureBecomesAPdfAndText) {
  std::vector<fs::path> pictures;
  for (const char* ext : {".png", ".bmp", ".jpg", ".jpeg", ".gif", ".tiff"})
    for (const fs::path& p : Files("images", ext)) pictures.push_back(p);
  if (pictures.empty()) GTEST_SKIP() << "no shared corpus beside the project";
  if (!fs::exists(kBinary)) GTEST_SKIP() << "vistrane-convert is not built";
  REQUIRE_READER("qpdf");
  const fs::path dir = testsupport::TempPath("pictures");
  fs::create_directories(dir);
  for (const fs::path& f : pictures) {
    SCOPED_TRACE(f.filename().string());
    const fs::path pdf = dir / (f.filename().string() + ".pdf"), txt = dir / (f.filename().string() + ".txt");
    testsupport::ShellRun r = Convert(Q(f.string()) + " " + Q(pdf.string()));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(Convert(Q(f.string()) + " " + Q(txt.string())).status, 0);
    EXPECT_EQ(testsupport::Shell("qpdf --check " + Q(pdf.string()) + " >/dev/null").status, 0);
  }
}

TEST(DocumentsCorpus, DamagedDocumentsAreRefusedInOneLine) {
  if (!fs::exists(kBinary)) GTEST_SKIP() << "vistrane-convert is not built";
  const fs::path dir = testsupport::TempPath("damaged");
  fs::create_directories(dir);
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return (dir / name).string();
  };
  const std::string png = ReadText(fs::path(VISTRANE_SOURCE_DIR) / "viewer" / "resources" / "vistrane.png");
  struct Case {
    std::string input, problem;
  };
  const Case cases[] = {
      {write("letter.rtf", "Dear customer, this was never an RTF file."), "not an RTF file"},
      {write("cut.png", png.substr(0, png.size() / 3)), "cut.png"},
      {write("noise.gif", "GIF89a\x01\x02\x03 noise"), "noise.gif"},
      {write("empty.jpg", ""), "empty"},
      {(dir / "missing.html").string(), "no such file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const fs::path out = dir / "out.pdf";
    testsupport::ShellRun r = Convert(Q(c.input) + " " + Q(out.string()));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    EXPECT_NE(r.out.find(c.problem), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.input), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(out));
  }
}
