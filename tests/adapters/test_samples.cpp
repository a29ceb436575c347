// The bundled report samples through the documents of the input-kind table, as Save As and
// vistrane-convert write them: PDF checked by qpdf and poppler (page count, page sizes,
// words), text through the text engine; and every damaged form of each sample (cut at each
// record boundary, absurd counts) refused with a one-line error that names the file.
//
// VISTRANE_WRITE_SAMPLES=1 ./test_adapters --gtest_filter=Samples.Regenerate rewrites
// samples/ and the fuzz seeds from the generator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "AdapterTestSupport.h"
#include "documents/pqDocument.h"
#include "documents/pqReportDocuments.h"
#include "images/pqTXTEng.h"
#include "pdf/pqPDFEng.h"
#include "platform/CodePage.h"
#include "support/ReportSamples.h"
#include "support/Shell.h"

using namespace quill;
using namespace adaptertest;
namespace smp = testsupport::samples;
using testsupport::HaveTool;
using testsupport::ReadAll;
using testsupport::Shell;

namespace {

// Builds the path of a bundled sample inside the source tree, so the tests read the committed
// files and not copies: "invoice.ace" gives VISTRANE_SOURCE_DIR + "/samples/invoice.ace".
std::string samplePath(const std::string& name) { return std::string(VISTRANE_SOURCE_DIR) + "/samples/" + name; }

// One row per bundled sample: the words pdftotext must find, one pdfinfo size per page (so the
// row's page count is sizes.size()), and the code page in force while the sample is opened and
// exported.
struct Expect {
  const char* file;
  std::vector<std::string> words;
  std::vector<std::string> sizes;  // pdfinfo's "Page N size" values, page by page
  // Applied through CodePageScope for the whole open-and-export of the row; cyrillic.ace is the
  // only row that sets 1251.
  int codePage = 1252;
  // Words the text output must hold, when not all of words: the text engine places the
  // rows of a page by the document's rows so far, so after taller pages the lower part of
  // a shorter page falls outside it.
  std::vector<std::string> textWords = {};
  // Where page 1's command count lies inside its record (-1: pages of metafiles).
  int commandCountAt = -1;
};

// A function-local static built on the first call and shared by both tests that walk it. The rows
// are positional, so a row that sets commandCountAt must also spell out codePage and textWords
// before it, as sales.ndr and sales.raf do.
const std::vector<Expect>& expectations() {
  static const std::vector<Expect> rows = {
      {"invoice.ace",
       {"INVOICE", "Harbour Lane Supplies", "Total due", "Widget, zinc plated", "Page 3 of 3"},
       {"612 x 792", "612 x 792", "612 x 792"}},
      {"orientation.ace",
       {"Portrait page 1", "Landscape page 2", "Landscape page 4"},
       {"612 x 792", "792 x 612", "612 x 792", "792 x 612"}},
      {"cyrillic.ace",
       {"Отчёт о продажах", "Санкт-Петербург", "Итого"},
       {"595.296 x 841.896", "595.296 x 841.896"},
       1251},
      {"sales.qrp",
       {"Sales summary 2026", "September", "page 3"},
       {"595.276 x 841.89", "595.276 x 841.89", "595.276 x 841.89"}},
      {"statement.frp",
       {"Account statement", "Standing order, rent", "Closing balance"},
       {"595.5 x 842.25", "595.5 x 842.25", "792 x 612"},
       1252,
       {"Account statement", "Standing order, rent", "Carried forward"}},
      {"sales.ndr",
       {"Sales report 2026", "Northern region", "Eastern region", "Total", "Page 3 of 3", "Legend: revenue share"},
       {"612 x 792", "612 x 792", "612 x 792"},
       1252,
       {},
       8},
      {"sales.raf",
       {"Quarterly sales", "Sheet 3", "Northfield", "Total", "Regional note:", "Catalogue orders doubled."},
       {"595.276 x 841.89", "595.276 x 841.89", "595.276 x 841.89"},
       1252,
       {},
       30},
  };
  return rows;
}

// The value after a label of pdfinfo's output, without the padding.
std::string pdfinfoField(const std::string& out, const std::string& label) {
  // Takes the first occurrence of label; a label that is missing gives "", and the EXPECT_EQ that
  // uses it then fails and prints the whole output.
  size_t at = out.find(label);
  if (at == std::string::npos) return "";
  at += label.size();
  while (at < out.size() && out[at] == ' ') ++at;
  // When no newline follows the value, npos minus at is still a huge count and substr simply takes
  // the rest of the output.
  return out.substr(at, out.find('\n', at) - at);
}

// Sets the process-wide system code page for its lifetime and restores the saved one in the
// destructor. An ASSERT that returns early from a test's loop therefore still puts the old code
// page back for the tests that follow.
class CodePageScope {
public:
  explicit CodePageScope(int cp) : fSaved(vcl::SystemCodePage()) { vcl::SetSystemCodePage(cp); }
  ~CodePageScope() { vcl::SetSystemCodePage(fSaved); }

private:
  int fSaved;
};

}  // namespace

// Without VISTRANE_WRITE_SAMPLES set to exactly "1", this only checks the committed samples
// against the generator's description. With it, the test overwrites samples/, writes the fuzz
// seeds and checks nothing.
TEST(Samples, Regenerate) {
  const char* flag = std::getenv("VISTRANE_WRITE_SAMPLES");
  if (!flag || std::string(flag) != "1") {
    // The committed samples are the generator's: same page counts.
    for (const smp::SampleFile& f : smp::Files()) {
      SCOPED_TRACE(f.name);
      std::unique_ptr<TpqDocument> doc = OpenDocument(samplePath(f.name));
      EXPECT_EQ(doc->PageCount(), f.pages);
      // Page sizes come back in 96ths of an inch, so an 8.5 by 11 inch sample must report 816 by
      // 1056, each within half a unit.
      EXPECT_NEAR(doc->PageSize(1).Width, f.widthIn * 96, 0.5);
      EXPECT_NEAR(doc->PageSize(1).Height, f.heightIn * 96, 0.5);
    }
    return;
  }
  // Each sample is rebuilt by its make() function, and the result replaces the committed bytes.
  for (const smp::SampleFile& f : smp::Files()) WriteBytes(samplePath(f.name), f.make());
  // Small fuzz seeds: two pages of each kind.
  const std::string seeds = std::string(VISTRANE_SOURCE_DIR) + "/tests/fuzz/seeds/";
  {
    // Each seed block builds one writer, draws a page or two of mixed content, and creates its
    // seeds subfolder before writing, because the folder may not exist yet.
    packs::TAceWriter w("seed");
    w.BeginPageDefaultPaper(1).TextOut(20, 20, "seed");
    packs::TAcePrinterSetup s{2, 8.5, 11};
    vcl::TCanvas& c = w.BeginPage(s);
    c.Rectangle(10, 10, 200, 100);
    std::filesystem::create_directories(seeds + "ace");
    WriteBytes(seeds + "ace/two.ace", w.Bytes());
  }
  {
    packs::TQRWriter w(2159, 2794, "seed");
    w.BeginPage().TextOut(20, 20, "seed");
    w.AddMissingPage();
    w.BeginPage().Ellipse(10, 10, 100, 60);
    std::filesystem::create_directories(seeds + "qrp");
    WriteBytes(seeds + "qrp/three.qrp", w.Bytes());
  }
  {
    packs::TfrWriter w("seed");
    w.BeginPage(794, 1123, vcl::Rect(38, 38, 38, 38));
    w.BeginObject().TextOut(40, 40, "seed");
    w.BeginObject().Rectangle(40, 80, 300, 120);
    w.BeginPage(1056, 816, vcl::Rect(48, 48, 48, 48));
    w.BeginObject().TextOut(50, 50, "second");
    std::filesystem::create_directories(seeds + "frp");
    WriteBytes(seeds + "frp/two.frp", w.Bytes());
  }
  {
    packs::TRaveWriter w("seed");
    w.BeginPage(8.5, 11);
    w.SetFont(smp::rvFont(10));
    w.TextCenter("seed", 4, 1);
    w.Polygon({{1, 1}, {2, 1}, {1.5, 2}});
    w.BeginPage(4, 6);
    w.Ellipse(1, 1, 2, 2);
    vcl::TBitmap dot(4, 2);
    dot.Fill(vcl::clRed);
    w.ImageScaled(dot, 1, 3, 2, 2);
    std::filesystem::create_directories(seeds + "ndr");
    WriteBytes(seeds + "ndr/two.ndr", w.Bytes());
  }
  {
    packs::TppArchiveWriter w("seed");
    packs::TppPage p;
    p.AbsolutePageNo = 1;
    // rbAt returns a reference to a command of the given type tied to page p, so its fields are
    // set after the call. t and b are kept as references because more than one of their fields is
    // set.
    auto& t = smp::rbAt<packs::TppDrawText>(p, 10, 10, 50, 6);
    t.Text = "seed";
    t.AutoSize = true;
    smp::rbAt<packs::TppDrawLine>(p, 10, 20, 50, 2).LineStyle = packs::lsDouble;
    smp::rbAt<packs::TppDrawShape>(p, 10, 30, 20, 10).ShapeType = packs::stRoundRect;
    auto& b = smp::rbAt<packs::TppDrawBarCode>(p, 10, 50, 60, 15);
    b.BarCodeType = packs::bcCode39;
    b.Data = "SEED";
    smp::rbAt<packs::TppDrawRichText>(p, 10, 70, 60, 15).RichTextStream = "{\\rtf1 seed\\par two}";
    w.AddPage(p);
    std::filesystem::create_directories(seeds + "raf");
    WriteBytes(seeds + "raf/one.raf", w.Bytes());
  }
}

TEST(Samples, ConvertToPDFAndText) {
  // Missing qpdf or poppler tools skip this test; they do not fail it.
  if (!HaveTool("qpdf") || !HaveTool("pdfinfo") || !HaveTool("pdftotext"))
    GTEST_SKIP() << "qpdf and poppler-utils are needed (scripts/install-deps.sh --tests)";
  TempDir dir;
  for (const Expect& e : expectations()) {
    SCOPED_TRACE(e.file);
    // The scope is declared inside the loop body, so each row's code page replaces the previous
    // one at the start of its iteration.
    CodePageScope cp(e.codePage);
    const std::string source = samplePath(e.file);
    std::unique_ptr<TpqDocument> doc = OpenDocument(source);
    // ASSERT and not EXPECT: the checks below index sizes by page, so a wrong page count ends the
    // test here.
    ASSERT_EQ(doc->PageCount(), static_cast<int>(e.sizes.size()));
    const std::string base = std::filesystem::path(e.file).stem().string();

    TpqPDFEngine pdf;
    // The same open document is exported twice, to PDF here and to text below, each time from the
    // source path it was opened from.
    doc->ExportTo(source, dir / (base + ".pdf"), pdf);
    const std::string pdfFile = dir / (base + ".pdf");
    ASSERT_TRUE(std::filesystem::exists(pdfFile));
    testsupport::ShellRun check = Shell("qpdf --check '" + pdfFile + "'");
    EXPECT_EQ(check.status, 0) << check.out;
    // -f 1 -l N makes pdfinfo print a "Page N size:" line for every page as well as the "Pages:"
    // total.
    testsupport::ShellRun info = Shell("pdfinfo -f 1 -l " + std::to_string(e.sizes.size()) + " '" + pdfFile + "'");
    EXPECT_EQ(pdfinfoField(info.out, "Pages:"), std::to_string(e.sizes.size())) << info.out;
    for (size_t p = 0; p < e.sizes.size(); ++p) {
      const std::string n = std::to_string(p + 1);
      // pdfinfo right-aligns the page number in four columns, so page 1 is "Page    1 size:" and
      // page 12 is "Page   12 size:". The value is cut to the expected size plus " pts", for
      // example "612 x 792 pts", which drops any paper name printed after it.
      EXPECT_EQ(pdfinfoField(info.out, "Page " + std::string(4 - n.size(), ' ') + n + " size:")
                    .substr(0, e.sizes[p].size() + 4),
                e.sizes[p] + " pts")
          << info.out;
    }
    // -layout keeps each row's physical layout, so multiword expectations such as "Total due" can
    // match as written.
    testsupport::ShellRun text = Shell("pdftotext -layout '" + pdfFile + "' -");
    for (const std::string& w : e.words) EXPECT_NE(text.out.find(w), std::string::npos) << w << "\n" << text.out;

    TpqTextEngine txt;
    doc->ExportTo(source, dir / (base + ".txt"), txt);
    // Setting VISTRANE_KEEP to a folder copies everything written so far into it after each
    // sample, overwriting earlier copies, so the outputs can still be inspected once TempDir is
    // gone.
    if (const char* keep = std::getenv("VISTRANE_KEEP"))
      std::filesystem::copy(
          dir.Path(), keep,
          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    // The text is converted to UTF-8 while the sample's code page is still in force, so
    // cyrillic.ace's words, written under 1251, are compared as UTF-8.
    const std::string plain = vcl::AnsiToUtf8(ReadAll(dir / (base + ".txt")));
    // textWords replaces words when it is given, as in statement.frp's row; otherwise the same
    // words required in the PDF are required here.
    for (const std::string& w : e.textWords.empty() ? e.words : e.textWords)
      EXPECT_NE(plain.find(w), std::string::npos) << w << "\n" << plain;
  }
}

// Every record boundary of every sample, and counts and lengths no file could hold.
TEST(Samples, DamagedFilesAreRefusedWithOneLine) {
  TempDir dir;
  for (const Expect& e : expectations()) {
    SCOPED_TRACE(e.file);
    // The sample must exist and be non-empty; the ASSERT_FALSE below ends this row otherwise.
    const std::vector<uint8_t> good = testsupport::ReadAll(samplePath(e.file)).empty() ? std::vector<uint8_t>{} : [&] {
      std::string s = ReadAll(samplePath(e.file));
      return std::vector<uint8_t>(s.begin(), s.end());
    }();
    ASSERT_FALSE(good.empty());
    // WalkPageFile supplies the record boundaries and the offsets of the page count and page 1's
    // drawing fields, which the cases below patch.
    const PageFileLayout layout = WalkPageFile(good);
    const std::string ext = std::filesystem::path(e.file).extension().string();
    std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
    // A boundary equal to the file size would be the whole file and not a cut, so only shorter
    // prefixes become cases.
    for (size_t cut : layout.Boundaries)
      if (cut < good.size()) cases.push_back({"cut at " + std::to_string(cut), {good.begin(), good.begin() + cut}});
    // Dropping the last 9 bytes leaves a file whose final drawing record is incomplete.
    cases.push_back({"cut inside the last drawing", {good.begin(), good.end() - 9}});
    cases.push_back({"empty", {}});
    // Copies the good bytes, then writes a 32-bit value at the given offset, so good stays
    // untouched for the next case.
    auto patched = [&](size_t at, uint32_t v) {
      std::vector<uint8_t> b = good;
      PutU32(b, at, v);
      return b;
    };
    cases.push_back({"page count 0xFFFFFFFF", patched(layout.PageCountAt, 0xFFFFFFFFu)});
    // One more than the stored count claims a page the file does not hold.
    cases.push_back({"page count one more", patched(layout.PageCountAt, U32At(good, layout.PageCountAt) + 1)});
    cases.push_back({"header length huge", patched(8, 0x7FFFFFF0u)});
    cases.push_back({"drawing count huge", patched(layout.DrawingCountAt[0], 0x40000000u)});
    // Pages of metafiles get drawing-level damage; samples with a command count (sales.ndr at 8,
    // sales.raf at 30) get command-level damage.
    if (e.commandCountAt < 0) {
      cases.push_back({"drawing length huge", patched(layout.FirstDrawingAt[0], 0xFFFFFFF0u)});
      std::vector<uint8_t> b = good;
      b[layout.FirstDrawingAt[0] + 4] ^= 0xFF;  // the EMF header's record type
      cases.push_back({"drawing not a metafile", b});
    } else {
      // The offset is Boundaries[2] + 4 + the row's offset, so sales.ndr gives Boundaries[2] + 12.
      // The first command's kind is then the single byte at countAt + 4, and its length starts at
      // countAt + 5.
      const size_t countAt = layout.Boundaries[2] + 4 + static_cast<size_t>(e.commandCountAt);
      cases.push_back({"command count huge", patched(countAt, 0x7FFFFFFFu)});
      cases.push_back({"command length huge", patched(countAt + 5, 0x7FFFFFFFu)});
      std::vector<uint8_t> b = good;
      b[countAt + 4] = 0xEE;  // the first command's kind
      cases.push_back({"unknown command", b});
    }
    {
      std::vector<uint8_t> b = good;
      b.push_back(0);
      cases.push_back({"trailing byte", b});
    }
    {
      std::vector<uint8_t> b = good;
      b[4] = 9;  // version
      cases.push_back({"newer version", b});
    }
    // Every case overwrites the same file, named with the sample's extension, so the file's kind
    // is chosen as it is for the real sample.
    for (const auto& [name, bytes] : cases) {
      SCOPED_TRACE(name);
      const std::string path = dir / ("damaged" + ext);
      WriteBytes(path, bytes);
      try {
        OpenDocument(path);
        // This line is reached only when OpenDocument returns normally; any exception other than
        // EpqReportFileError escapes and fails the test.
        ADD_FAILURE() << "accepted";
      } catch (const packs::EpqReportFileError& err) {
        // rfind from position 0 is a prefix test: the message must begin with the damaged file's
        // path and ": ", and the next check requires it to hold no newline.
        EXPECT_EQ(err.Message().rfind(path + ": ", 0), 0u) << err.Message();
        EXPECT_EQ(err.Message().find('\n'), std::string::npos) << err.Message();
      }
    }
  }
}

// The file changes between opening and saving: the export fails and writes nothing.
TEST(Samples, ASourceDamagedBeforeSavingLeavesNoOutput) {
  TempDir dir;
  for (const char* name : {"invoice.ace", "sales.qrp"}) {
    SCOPED_TRACE(name);
    const std::string copy = dir / name;
    std::filesystem::copy_file(samplePath(name), copy);
    std::unique_ptr<TpqDocument> doc = OpenDocument(copy);
    // The copy is cut to 100 bytes after it was opened, so ExportTo must read the pages from disk
    // again and meet the damage then.
    std::filesystem::resize_file(copy, 100);
    TpqPDFEngine pdf;
    EXPECT_THROW(doc->ExportTo(copy, dir / "out.pdf", pdf), packs::EpqReportFileError);
    // A failed export leaves neither an output file nor a document still open in the engine.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf"));
    EXPECT_FALSE(pdf.DocumentOpen());
  }
}

// The ReportBuilder sample's bar codes, read back by a real decoder from a 300 dpi rendering
// of the PDF.
TEST(Samples, BarCodesDecodeFromThePDF) {
  if (!HaveTool("pdftoppm") || !HaveTool("zbarimg"))
    GTEST_SKIP() << "pdftoppm and zbarimg are needed (scripts/install-deps.sh --tests)";
  TempDir dir;
  std::unique_ptr<TpqDocument> doc = OpenDocument(samplePath("sales.raf"));
  TpqPDFEngine pdf;
  doc->ExportTo(samplePath("sales.raf"), dir / "sales.pdf", pdf);
  // Only page 2 is rendered, at 300 dpi. pdftoppm names the image from the "page" prefix and the
  // page number, which gives the page-2.png scanned next.
  testsupport::ShellRun render =
      Shell("pdftoppm -r 300 -f 2 -l 2 -png '" + dir / "sales.pdf" + "' '" + dir / "page" + "'");
  ASSERT_EQ(render.status, 0) << render.out;
  testsupport::ShellRun scan = Shell("zbarimg --quiet '" + dir / "page-2.png" + "'");
  for (const std::string& code : smp::SalesRBBarCodes())
    EXPECT_NE(scan.out.find(code + "\n"), std::string::npos) << scan.out;
  if (std::getenv("VISTRANE_KEEP"))
    std::filesystem::copy(dir.Path(), std::getenv("VISTRANE_KEEP"),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}
