// Real RTF files: every one loads and paginates; the words on our pages against the words
// LibreOffice reads from the same file; page counts at Letter with 1-inch margins against
// LibreOffice's PDF of the same file forced to that page setup.
#include <gtest/gtest.h>

#include <regex>

#include "platform/Codecs.h"
#include "platform/SysUtils.h"

#include "packs/richtext/RichDocument.h"
#include "packs/richtext/RichLayout.h"
#include "packs_support.h"
#include "platform/Metafile.h"

using namespace packstest;
using richtext::TRichDocument;
using richtext::TRichLayout;

namespace {

constexpr int kLetterW = 816, kLetterH = 1056, kInch = 96;

std::vector<fs::path> RtfFiles() { return CorpusFiles("rtf", {".rtf"}); }

#define SKIP_WITHOUT_CORPUS() \
  if (RtfFiles().empty()) GTEST_SKIP() << "no RTF corpus under " << CorpusDir("rtf")

fs::path WorkDir() { return fs::path(VISTRANE_BINARY_DIR) / "packs-reference"; }

// The words of every page, drawn onto a text-keeping canvas.
std::string DrawnText(const TRichDocument& doc, int* pages = nullptr) {
  TRichLayout layout(doc);
  layout.SetMargins(kInch, kInch, kInch, kInch);
  int n = layout.Paginate(kLetterW, kLetterH);
  if (pages) *pages = n;
  std::string text;
  for (int i = 0; i < n; ++i) {
    TextCanvas c;
    layout.DrawPage(i, c, 0, 0);
    text += c.Utf8Text() + "\n";
  }
  return text;
}

// A copy of an RTF file whose page setup is Letter with 1-inch margins everywhere.
std::string LetterCopy(const std::string& rtf) {
  static const std::regex size(
      R"(\\(paperw|paperh|pgwsxn|pghsxn|margl|margr|margt|margb|marglsxn|margrsxn|margtsxn|margbsxn)-?[0-9]+ ?)");
  std::string out;
  auto value = [](const std::string& w) {
    if (w == "paperw" || w == "pgwsxn") return 12240;
    if (w == "paperh" || w == "pghsxn") return 15840;
    return 1440;
  };
  std::string::const_iterator last = rtf.begin();
  for (std::sregex_iterator it(rtf.begin(), rtf.end(), size), end; it != end; ++it) {
    out.append(last, (*it)[0].first);
    out += "\\" + (*it)[1].str() + std::to_string(value((*it)[1].str())) + " ";
    last = (*it)[0].second;
  }
  out.append(last, rtf.end());
  size_t p = out.find("{\\rtf1");
  if (p != std::string::npos)
    out.insert(p + 6, "\\paperw12240\\paperh15840\\margl1440\\margr1440\\margt1440\\margb1440 ");
  return out;
}

}  // namespace

TEST(RtfCorpus, EveryFileLoadsPaginatesAndDraws) {
  SKIP_WITHOUT_CORPUS();
  for (const auto& f : RtfFiles()) {
    SCOPED_TRACE(f.filename().string());
    for (bool hidden : {false, true}) {
      TRichDocument doc;
      richtext::TRichLoadOptions opt;
      opt.KeepHiddenText = hidden;
      ASSERT_NO_THROW(doc.LoadFromFile(f.string(), opt));
      // At the document's own page setup and at a narrow one; each page onto a metafile.
      const auto& ps = doc.PageSetup;
      TRichLayout layout(doc);
      layout.SetMargins(richtext::TwipsToPixels(ps.MarginLeft), richtext::TwipsToPixels(ps.MarginTop),
                        richtext::TwipsToPixels(ps.MarginRight), richtext::TwipsToPixels(ps.MarginBottom));
      int pages = layout.Paginate(richtext::TwipsToPixels(ps.PaperWidth), richtext::TwipsToPixels(ps.PaperHeight));
      EXPECT_GE(pages, 1);
      for (int i = 0; i < pages && !hidden; ++i) {
        vcl::TMetafile mf;
        {
          vcl::TMetafileCanvas c(mf);
          layout.DrawPage(i, c, 0, 0);
        }
        EXPECT_FALSE(mf.Empty());
      }
      if (!hidden) {
        EXPECT_GE(layout.Paginate(200, 300), pages);
      }
    }
  }
}

TEST(RtfCorpus, WordsMatchLibreOffice) {
  SKIP_WITHOUT_CORPUS();
  const fs::path out = WorkDir() / "txt";
  if (!SofficeConvert(RtfFiles(), "txt:Text", out, ".txt")) GTEST_SKIP() << "soffice not available";
  for (const auto& f : RtfFiles()) {
    SCOPED_TRACE(f.filename().string());
    fs::path ref = out / (f.stem().string() + ".txt");
    if (!fs::exists(ref)) continue;  // LibreOffice could not read it
    std::vector<std::string> refWords = Words(ReadText(ref));
    if (refWords.empty()) continue;
    TRichDocument doc;
    doc.LoadFromFile(f.string());
    // The reader keeps every character: the document's own text against all the words.
    std::string missing;
    double modelRecall = Recall(Words(doc.PlainText()), refWords, &missing);
    EXPECT_GE(modelRecall, 0.95) << "missing from the document: " << missing;
    // The pages draw Unicode: every word is on them, whatever the system code page.
    missing.clear();
    double recall = Recall(Words(DrawnText(doc)), refWords, &missing);
    std::printf("recall %-50s document %.3f, pages %.3f (%zu words)\n", f.filename().c_str(), modelRecall, recall,
                refWords.size());
    EXPECT_GE(recall, 0.95) << "missing from the pages: " << missing;
  }
}

// Letter copies of every corpus RTF and LibreOffice's PDFs of them (one soffice call, kept
// in the build tree). False when soffice is missing.
static bool LetterCopiesAndPdfs(std::vector<fs::path>& inputs) {
  const fs::path copies = WorkDir() / "letter";
  fs::create_directories(copies);
  for (const auto& f : RtfFiles()) {
    fs::path c = copies / f.filename();
    std::error_code ec;
    if (!fs::exists(c, ec) || fs::last_write_time(c, ec) < fs::last_write_time(f, ec)) {
      fs::path tmp = c;
      tmp += ".tmp-" + std::to_string(::getpid());
      std::ofstream(tmp, std::ios::binary) << LetterCopy(ReadText(f));
      fs::rename(tmp, c, ec);
    }
    inputs.push_back(c);
  }
  return SofficeConvert(inputs, "pdf", WorkDir() / "pdf", ".pdf");
}

TEST(RtfCorpus, PageCountNearLibreOfficeAtLetter) {
  SKIP_WITHOUT_CORPUS();
  std::vector<fs::path> inputs;
  if (!LetterCopiesAndPdfs(inputs) || !HaveProgram("pdfinfo")) GTEST_SKIP() << "soffice or pdfinfo not available";
  const fs::path out = WorkDir() / "pdf";
  for (const auto& c : inputs) {
    SCOPED_TRACE(c.filename().string());
    int theirs = PdfPages(out / (c.stem().string() + ".pdf"));
    if (theirs <= 0) continue;
    TRichDocument doc;
    doc.LoadFromFile(c.string());
    TRichLayout layout(doc);
    layout.SetMargins(kInch, kInch, kInch, kInch);
    int ours = layout.Paginate(kLetterW, kLetterH);
    std::printf("pages  %-50s ours %d, LibreOffice %d\n", c.filename().c_str(), ours, theirs);
    EXPECT_LE(std::abs(ours - theirs), 0.2 * theirs) << "ours " << ours << ", theirs " << theirs;
  }
}

namespace {

// Rows and columns that hold ink (anything clearly darker than white) on a white page.
struct Ink {
  int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
  std::vector<std::pair<int, int>> bands;  // runs of inked rows: text lines, rules, pictures
};

Ink InkOf(const vcl::TBitmap& b) {
  Ink ink;
  int bandStart = -1;
  for (int y = 0; y < b.Height(); ++y) {
    bool any = false;
    const uint32_t* row = b.ScanLine(y);
    for (int x = 0; x < b.Width(); ++x) {
      uint32_t p = row[x];
      int lum = ((p >> 16 & 255) * 3 + (p >> 8 & 255) * 6 + (p & 255)) / 10;
      if (lum < 160) {
        any = true;
        ink.left = std::min(ink.left, x);
        ink.right = std::max(ink.right, x);
      }
    }
    if (any) {
      ink.top = std::min(ink.top, y);
      ink.bottom = y;
      if (bandStart < 0) bandStart = y;
    } else if (bandStart >= 0) {
      ink.bands.push_back({bandStart, y});
      bandStart = -1;
    }
  }
  if (bandStart >= 0) ink.bands.push_back({bandStart, b.Height()});
  return ink;
}

}  // namespace

// A rendered first page against LibreOffice's: the same text block within a few lines.
TEST(RtfCorpus, RenderedFirstPageHasLibreOfficesLayout) {
  SKIP_WITHOUT_CORPUS();
  std::vector<fs::path> inputs;
  if (!LetterCopiesAndPdfs(inputs) || !HaveProgram("pdftoppm")) GTEST_SKIP() << "soffice or pdftoppm not available";
  for (const char* name : {"striprtf-Example_text.rtf", "striprtf-ansicpg1250.rtf"}) {
    SCOPED_TRACE(name);
    const fs::path copy = WorkDir() / "letter" / name;
    const fs::path pdf = WorkDir() / "pdf" / (copy.stem().string() + ".pdf");
    ASSERT_TRUE(fs::exists(pdf)) << pdf;
    const fs::path png = WorkDir() / (copy.stem().string() + "-1");
    ASSERT_EQ(std::system(
                  ("pdftoppm -r 96 -f 1 -l 1 -singlefile -png '" + pdf.string() + "' '" + png.string() + "'").c_str()),
              0);
    std::vector<uint8_t> bytes = vcl::ReadFileBytes(png.string() + ".png");
    vcl::TBitmap theirs;
    vcl::ReadPNG(bytes.data(), bytes.size(), theirs);

    TRichDocument doc;
    doc.LoadFromFile(copy.string());
    CodePageScope cp(BestCodePage(doc.PlainText()));
    TRichLayout layout(doc);
    layout.SetMargins(kInch, kInch, kInch, kInch);
    layout.Paginate(kLetterW, kLetterH);
    vcl::TBitmap ours(kLetterW, kLetterH);
    ours.Fill(vcl::clWhite);
    layout.DrawPage(0, ours.Canvas(), 0, 0);

    Ink a = InkOf(ours), b = InkOf(theirs);
    std::printf("render %-40s ours ink %d,%d-%d,%d %zu bands; LibreOffice %d,%d-%d,%d %zu bands\n", name, a.left, a.top,
                a.right, a.bottom, a.bands.size(), b.left, b.top, b.right, b.bottom, b.bands.size());
    EXPECT_NEAR(a.left, b.left, 12);
    EXPECT_NEAR(a.top, b.top, 24);
    EXPECT_NEAR(a.right, b.right, 48);
    EXPECT_NEAR(static_cast<double>(a.bands.size()), static_cast<double>(b.bands.size()), 0.25 * b.bands.size() + 1);
  }
}
