// Inputs that lose content or claim too much, through the converter: a run that cannot write
// the whole input fails (exit 1, one line naming the input and the problem, the older output
// untouched); a best-effort reader (RTF) converts and says in one warning line what was lost.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "packs/frp/pqFRReport.h"
#include "packs/rave/pqRaveFile.h"
#include "packs/rb/pqRBArchive.h"
#include "support/CraftedPictures.h"
#include "support/Shell.h"
#include "support/TempPaths.h"

namespace fs = std::filesystem;
using testsupport::Bytes;

namespace {

const std::string kBinary = std::string(VISTRANE_BINARY_DIR) + "/vistrane-convert";

struct ConvertRun {
  int status = -1;
  std::string out, err;
};

// Runs the converter on input and output (and options before them) in dir.
ConvertRun convert(const fs::path& dir, const std::string& input, const std::string& output,
                   const std::string& options = "") {
  const fs::path out = dir / "stdout.log", err = dir / "stderr.log";
  const std::string cmd = "cd '" + dir.string() + "' && ASAN_OPTIONS=detect_leaks=0 '" + kBinary + "' " + options +
                          " '" + input + "' '" + output + "' >'" + out.string() + "' 2>'" + err.string() + "'";
  const int raw = std::system(cmd.c_str());
  ConvertRun r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = testsupport::ReadAll(out.string());
  r.err = testsupport::ReadAll(err.string());
  return r;
}

void write(const fs::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
}
void write(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

int lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

// A ReportBuilder archive of `count` pages, message pages or report pages of the given
// printable height (microns).
Bytes archive(int count, bool message, int32_t printableHeight = 266700) {
  quill::packs::TppArchiveWriter w;
  for (int i = 0; i < count; ++i) {
    quill::packs::TppPage p;
    p.MessagePage = message;
    p.AbsolutePageNo = i + 1;
    p.PrinterSetup.SetMicrons(5, printableHeight);
    w.AddPage(p);
  }
  return w.Bytes();
}

// A Rave snapshot of one page whose picture's header claims w x h (a 4 x 4 bitmap patched).
Bytes raveWithPictureClaiming(uint32_t w, uint32_t h) {
  quill::packs::TRaveWriter writer;
  writer.BeginPage(8.5, 11);
  writer.Image(vcl::TBitmap(4, 4), 1, 1);
  Bytes b = writer.Bytes();
  for (size_t i = 0; i + 26 < b.size(); ++i) {
    if (b[i] != 'B' || b[i + 1] != 'M' || b[i + 14] != 40) continue;
    for (int k = 0; k < 4; ++k) {
      b[i + 18 + k] = static_cast<uint8_t>(w >> (8 * k));
      b[i + 22 + k] = static_cast<uint8_t>(h >> (8 * k));
    }
    break;
  }
  return b;
}

class DamagedInputs : public ::testing::Test {
protected:
  void SetUp() override {
    dir = testsupport::TempPath("dir");
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  // Every name in dir besides the logs.
  std::vector<std::string> names() const {
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() != ".log") n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
  }
  fs::path dir;
};

}  // namespace

// Each input fails with exit 1 and one line naming it and the problem; an older output of
// the same name is left as it was and nothing else is written.
TEST_F(DamagedInputs, InputsThatCannotBeWrittenWholeFailAndLeaveTheOlderOutput) {
  quill::packs::TfrWriter frp;
  frp.BeginPage(20000, 1000, vcl::Rect(10, 10, 10, 10));
  const Bytes pages = testsupport::Tiff(3, 64, 64);
  struct Case {
    const char* input;
    Bytes data;
    const char* problem;
  };
  const Case cases[] = {
      {"messages.raf", archive(2, true), "message pages only"},
      {"tall.raf", archive(1, false, 9000000), "page 1 is 9 x 355 inches; pages larger than 200 inches a side"},
      {"wide.frp", frp.Bytes(), "page 1 is 209 x 11 inches; pages larger than 200 inches a side"},
      {"cut.tiff", Bytes(pages.begin(), pages.begin() + pages.size() * 6 / 10), "Invalid TIFF image"},
      {"cut-rle.bmp", testsupport::Rle8Bmp(4, 2, {4, 1, 0, 0}), "RLE data is truncated"},
      {"bomb.bmp", testsupport::Rle8Bmp(16384, 16384, {0, 1}), "over the picture limit of 67108864 pixels"},
      {"bomb.ndr", raveWithPictureClaiming(16384, 16384), "over the picture limit of 67108864 pixels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    write(dir / c.input, c.data);
    write(dir / "o.pdf", std::string("older"));
    const ConvertRun r = convert(dir, c.input, "o.pdf");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines(r.err), 1) << r.err;
    EXPECT_EQ(r.err.rfind(std::string("vistrane-convert: ") + c.input + ": ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.problem), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(testsupport::ReadAll((dir / "o.pdf").string()), "older");
    std::vector<std::string> left{c.input, "o.pdf"};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(names(), left);
    fs::remove(dir / c.input);
  }
}

// The picture limit is a setting of the converter.
TEST_F(DamagedInputs, ThePictureLimitIsRaisedByItsOption) {
  write(dir / "wide.bmp", testsupport::Rle8Bmp(8200, 8200, {0, 1}));
  EXPECT_EQ(convert(dir, "wide.bmp", "o.png").status, 1);
  const ConvertRun r = convert(dir, "wide.bmp", "o.png", "--max-picture-pixels 70000000");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(convert(dir, "wide.bmp", "o.png", "--max-picture-pixels 999999999999").status, 2);
}

// RTF is best effort: a cut file converts what it holds, and one warning line says so.
TEST_F(DamagedInputs, ACutRtfConvertsWithOneWarningLine) {
  write(dir / "cut.rtf", std::string("{\\rtf1\\ansi {\\b Kept text} more \\bin400 abc"));
  const ConvertRun r = convert(dir, "cut.rtf", "o.txt");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "wrote " + (dir / "o.txt").string() + "\n");
  EXPECT_EQ(lines(r.err), 1) << r.err;
  EXPECT_EQ(r.err.rfind("vistrane-convert: warning: cut.rtf: content lost: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("binary data runs past the end of the file"), std::string::npos) << r.err;
  EXPECT_NE(testsupport::ReadAll((dir / "o.txt").string()).find("Kept text"), std::string::npos);
}

// Every page of a multi-page TIFF, each decoded alone from its directory.
TEST_F(DamagedInputs, EveryPageOfALongTiffIsWritten) {
  write(dir / "scan.tiff", testsupport::Tiff(300, 16, 16));
  const ConvertRun r = convert(dir, "scan.tiff", "p.svg");
  ASSERT_EQ(r.status, 0) << r.err;
  int svgPages = 0;
  for (size_t at = r.out.find(".svg\n"); at != std::string::npos; at = r.out.find(".svg\n", at + 1)) ++svgPages;
  EXPECT_EQ(svgPages, 300);
  EXPECT_TRUE(fs::exists(dir / "p300.svg")) << r.out.substr(0, 200);
}

// A page name that is a folder fails the conversion before anything is moved into place.
TEST_F(DamagedInputs, APageNameThatIsAFolderLeavesNothingOfTheRun) {
  write(dir / "scan.tiff", testsupport::Tiff(3, 16, 16));
  ASSERT_EQ(convert(dir, "scan.tiff", "p.svg").status, 0);
  const std::vector<std::string> before = names();
  fs::remove(dir / "p2.svg");
  fs::create_directory(dir / "p2.svg");
  for (const char* page : {"p1.svg", "p3.svg"}) write(dir / page, std::string("older"));
  const ConvertRun r = convert(dir, "scan.tiff", "p.svg");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("p2.svg: is a folder"), std::string::npos) << r.err;
  EXPECT_EQ(names(), before);
  for (const char* page : {"p1.svg", "p3.svg"}) EXPECT_EQ(testsupport::ReadAll((dir / page).string()), "older");
}
