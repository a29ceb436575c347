// Our RTF read back by LibreOffice: the report workload in both layouts and corpus EMF
// pages (replayed through the metafile processor, as the converter does) come back with
// their words (txt export), and in the positional layout each word lands where we put it
// (PDF export, word boxes from pdftotext -bbox). Each test makes one batched soffice call.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "../../bench/BenchWorkload.h"
#include "markup/pqRTFEng.h"
#include "packs/richtext/RichDocument.h"
#include "platform/CodePage.h"
#include "platform/Metafile.h"

#include "support/Shell.h"

using namespace quill;
using testsupport::HaveTool;
using testsupport::ReadAll;
using testsupport::Shell;
using testsupport::ShellRun;

namespace {

// A word we wrote: its text (UTF-8), page, top-left corner in points, and its distance
// from the start of its text in points (as our font measures it).
struct Word {
  std::string text;
  int page = 0;
  double x = 0, y = 0, offset = 0;
};

// The RTF engine noting every word of every text it writes, with its position.
class WatchedRTF : public TpqRTFEngine {
public:
  std::vector<Word> words;
  int page = 0;

protected:
  void RenderPageBegin() override {
    ++page;
    TpqRTFEngine::RenderPageBegin();
  }
  void RenderText(TpqTextItem& item) override {
    if (item.Rotation % 360 == 0 && !item.Lines.empty()) note(item);
    TpqRTFEngine::RenderText(item);
  }
  void RenderTextList(TpqItemList& list) override {
    if (DocumentEncodingType() == etEaseOfEditing && CurrentBand() == bdPage)
      for (auto& p : list)
        if (auto* t = dynamic_cast<TpqTextItem*>(p.get()); t && !t->Lines.empty()) note(*t);
    TpqRTFEngine::RenderTextList(list);
  }

private:
  void note(const TpqTextItem& item) {
    const std::string& line = item.Lines.front();
    size_t at = 0;
    while (at < line.size()) {
      while (at < line.size() && static_cast<unsigned char>(line[at]) <= ' ') ++at;
      size_t end = at;
      while (end < line.size() && static_cast<unsigned char>(line[end]) > ' ') ++end;
      if (end > at) {
        const double dx = at ? TextSize(line.substr(0, at), item.Font).cx : 0;
        words.push_back({AnsiToUtf8(line.substr(at, end - at)), page, (item.X + dx) * 0.75, item.Y * 0.75, dx * 0.75});
      }
      at = end;
    }
  }
};

std::string WorkDir(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("vistrane_rtf_lo_" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

void Headless(TpqRTFEngine& e, const std::string& base) {
  e.SetFileName(base);
  e.Preferences().SetShowSetupDialog(false);
  e.Preferences().SetOpenAfterCreate(false);
}

// The report workload as bench/bench_markup.cpp draws it: 60 text lines, a grid, filled
// rectangles, two ellipses and an image a page.
void DrawWorkloadPage(TpqCustomDocumentEngine& e, int p, int image) {
  TFont font;
  font.SetName("Arial");
  font.SetSize(10);
  font.SetColor(clBlack);
  e.SetFont(font);
  TBrush clear;
  clear.SetStyle(bsClear);
  e.SetBrush(clear);
  for (int i = 0; i < 60; ++i) e.TextOut(40, 60 + 12 * i - 9, workload::LineText(p, i));
  TPen pen;
  e.SetPen(pen);
  for (int i = 0; i < 30; ++i) e.Line(36, 48 + 24 * i, 559, 48 + 24 * i);
  for (int j = 0; j < 10; ++j) e.Line(36 + j * 523.0 / 9, 48, 36 + j * 523.0 / 9, 744);
  for (int k = 0; k < 5; ++k) {
    TBrush b;
    b.SetColor(RGB(static_cast<uint8_t>(50 + 40 * k), 200, 120));
    e.SetBrush(b);
    e.Rectangle(40 + 104 * k, 772, 40 + 104 * k + 90, 784, true);
  }
  TBrush fill;
  fill.SetColor(clSilver);
  e.SetBrush(fill);
  e.Ellipse(80, 787, 220, 823, true);
  e.SetBrush(clear);
  e.Ellipse(360, 787, 500, 823, false);
  e.DrawImageIndex({360, 600, 510, 675}, image);
}

TBitmap WorkloadImage() {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(200, 100);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) b.SetPixel(x, y, RGB(x * 255 / 199, y * 255 / 99, ((7 * x) ^ (13 * y)) & 255));
  return b;
}

struct Written {
  std::string rtf;
  std::vector<Word> words;
  int pages = 0;
};

Written WriteWorkload(const std::string& dir, const std::string& name, TpqRTFEncodingType layout, int pages) {
  WatchedRTF e;
  Headless(e, dir + "/" + name);
  e.SetDocumentEncodingType(layout);
  e.SetMeasurementUnit(muPoints);
  e.Page().SetPaperSize(psA4);
  e.Preferences().SetProcessAfterEachPage(true);
  e.BeginDoc();
  const int image = e.AddImage(WorkloadImage());
  for (int p = 0; p < pages; ++p) {
    if (p) e.NewPage();
    DrawWorkloadPage(e, p, image);
  }
  e.EndDoc();
  return {dir + "/" + name + ".rtf", e.words, pages};
}

// As the converter does: a metafile recorded on another device, or whose frame does not
// start at the device's origin, is re-recorded at 96 pixels per inch filling the page.
TMetafile AtScreenScale(const TMetafile& mf) {
  const vcl::EmfHeader h = vcl::EmfReader::Parse(mf.Data()).Header();
  const double wantPerMM = 96 / 25.4;
  auto near = [&](double perMM) { return perMM > wantPerMM * 0.99 && perMM < wantPerMM * 1.01; };
  if (near(h.PixelsPerMMX()) && near(h.PixelsPerMMY()) && std::abs(int(h.frame.Left * wantPerMM / 100)) <= 1 &&
      std::abs(int(h.frame.Top * wantPerMM / 100)) <= 1)
    return mf;
  TMetafile norm;
  norm.SetSize(mf.Width(), mf.Height());
  {
    TMetafileCanvas canvas(norm);
    canvas.StretchDraw(vcl::Rect(0, 0, mf.Width(), mf.Height()), mf);
  }
  return norm;
}

// A corpus metafile as the converter writes it: one page the size of its frame, no margins.
Written WriteMetafilePage(const std::string& dir, const std::string& file) {
  TMetafile loaded;
  loaded.LoadFromFile(file);
  const TMetafile mf = AtScreenScale(loaded);
  WatchedRTF e;
  const std::string name = std::filesystem::path(file).stem().string();
  Headless(e, dir + "/" + name);
  e.SetMeasurementUnit(muPixels);
  e.Page().SetPaperSize(psCustom);
  e.Page().SetWidth(mf.Width());
  e.Page().SetHeight(mf.Height());
  e.BeginDoc();
  e.PlayMetafile(0, 0, mf);
  e.EndDoc();
  return {dir + "/" + name + ".rtf", e.words, 1};
}

const char* const kCorpusPages[] = {"libemf2svg-EA-test-file-020.emf", "libemf2svg-EA-test-file-011.emf",
                                    "libuemf-test_libuemf_ref.emf", "libemf2svg-test-126.emf", "wmf2svg-fulltest.emf"};

std::vector<std::string> CorpusFiles() {
  std::vector<std::string> out;
#ifdef VISTRANE_SHARED_DIR
  const std::filesystem::path dir = std::filesystem::path(VISTRANE_SHARED_DIR) / "corpus" / "emf";
  for (const char* f : kCorpusPages)
    if (std::filesystem::exists(dir / f)) out.push_back((dir / f).string());
#endif
  return out;
}

// One soffice run converting every file to the given filter into outDir.
ShellRun Soffice(const std::string& filter, const std::string& outDir, const std::vector<Written>& docs) {
  std::string cmd = "soffice --headless --norestore -env:UserInstallation=file:///tmp/lo-rtfsvg-" +
                    std::to_string(getpid()) + " --convert-to " + filter + " --outdir " + outDir;
  for (const Written& w : docs) cmd += " " + w.rtf;
  return Shell(cmd);
}

// Words split at blanks, the reader's typographic spaces (U+00A0, U+2000..U+200A) included.
std::multiset<std::string> Tokens(std::string text) {
  text = std::regex_replace(text, std::regex("\xC2\xA0|\xE2\x80[\x80-\x8A]|\xEF\xBB\xBF"), " ");
  std::multiset<std::string> out;
  std::istringstream in(text);
  std::string t;
  while (in >> t) out.insert(t);
  return out;
}

// The share of our words that the reader's text holds (each occurrence counted once).
double Recall(const std::vector<Word>& ours, const std::string& theirs) {
  std::multiset<std::string> pool = Tokens(theirs);
  if (ours.empty()) return 1;
  size_t found = 0;
  for (const Word& w : ours) {
    auto it = pool.find(w.text);
    if (it == pool.end()) continue;
    pool.erase(it);
    ++found;
  }
  return static_cast<double>(found) / static_cast<double>(ours.size());
}

// Up to 20 of our words that the reader's text lacks.
std::string Missing(const std::vector<Word>& ours, const std::string& theirs) {
  std::multiset<std::string> pool = Tokens(theirs);
  std::string out;
  int n = 0;
  for (const Word& w : ours) {
    auto it = pool.find(w.text);
    if (it != pool.end()) {
      pool.erase(it);
    } else if (n++ < 20) {
      out += " [" + w.text + "]";
    }
  }
  return out;
}

}  // namespace

// Our text sits in positioned frames, which a word processor's plain-text export leaves
// out, so the words are read from LibreOffice's PDF of the document: every word must be
// there, on its page, and in the positional layout where we put it. Our word positions
// inside a line come from our own font measuring (whole pixels at 96 per inch), so a word's
// allowance grows with its distance from the start of its text.
TEST(RTFReaders, LibreOfficeShowsEveryWordInPlace) {
  if (!HaveTool("soffice") || !HaveTool("pdftotext")) GTEST_SKIP() << "LibreOffice or poppler not installed";
  const std::string dir = WorkDir("pdf");
  std::vector<Written> docs;
  docs.push_back(WriteWorkload(dir, "positional", etPositionalAccuracy, 2));
  docs.push_back(WriteWorkload(dir, "editing", etEaseOfEditing, 2));
  for (const std::string& f : CorpusFiles()) docs.push_back(WriteMetafilePage(dir, f));
  docs.push_back(WriteMetafilePage(dir, std::string(VISTRANE_SOURCE_DIR) + "/samples/invoice.emf"));
  ShellRun r = Soffice("pdf", dir + "/out", docs);
  const std::regex wordRe(
      R"re(<page width="([\d.]+)" height="([\d.]+)">|<word xMin="([\d.]+)" yMin="([-\d.]+)" xMax="[-\d.]+" yMax="[-\d.]+">([^<]*)</word>)re");
  for (const Written& w : docs) {
    SCOPED_TRACE(w.rtf);
    const bool positional = w.rtf.find("editing") == std::string::npos;
    const std::string pdf = dir + "/out/" + std::filesystem::path(w.rtf).stem().string() + ".pdf";
    ASSERT_TRUE(std::filesystem::exists(pdf)) << r.out;
    ShellRun bbox = Shell("pdftotext -bbox " + pdf + " -");
    ASSERT_EQ(bbox.status, 0) << bbox.out;
    // Their words by page and text, and each page's words run together (a reader may join
    // texts that touch into one word).
    std::map<std::pair<int, std::string>, std::vector<std::pair<double, double>>> theirs;
    std::map<int, std::string> pageText;
    int page = 0;
    for (auto it = std::sregex_iterator(bbox.out.begin(), bbox.out.end(), wordRe); it != std::sregex_iterator(); ++it) {
      if ((*it)[1].matched) {
        ++page;
        continue;
      }
      std::string word = (*it)[5];
      for (const auto& [from, to] : {std::pair<const char*, const char*>{"&amp;", "&"},
                                     {"&lt;", "<"},
                                     {"&gt;", ">"},
                                     {"&quot;", "\""},
                                     {"&apos;", "'"}})
        word = std::regex_replace(word, std::regex(from), to);
      theirs[{page, word}].push_back({std::stod((*it)[3]), std::stod((*it)[4])});
      pageText[page] += word;
    }
    EXPECT_EQ(page, w.pages) << "pages in LibreOffice's PDF";
    size_t found = 0;
    for (const Word& ours : w.words) found += pageText[ours.page].find(ours.text) != std::string::npos;
    const double recall = w.words.empty() ? 1 : static_cast<double>(found) / static_cast<double>(w.words.size());
    EXPECT_GE(w.words.size(), 10u);
    EXPECT_GE(recall, 0.98);
    if (!positional) {
      std::cout << w.rtf << ": " << w.words.size() << " words, recall " << recall << "\n";
      continue;
    }
    // Where each text starts is what the file says; the words after it follow the reader's
    // own font measuring, so they are held to our measuring only where the fonts are the
    // standard ones both sides have (the workload).
    const bool allWords = w.rtf.find("positional") != std::string::npos;
    size_t starts = 0, startsPlaced = 0, placed = 0;
    std::string misplaced;
    for (const Word& ours : w.words) {
      auto found = theirs.find({ours.page, ours.text});
      double best = 1e9, bx = 0, by = 0;
      if (found != theirs.end())
        for (const auto& [x, y] : found->second) {
          const double d = std::max(std::fabs(x - ours.x), std::fabs(y - ours.y));
          if (d < best) best = d, bx = x, by = y;
        }
      const bool start = ours.offset == 0;
      const bool ok = best <= 3.0 + 0.08 * ours.offset;
      starts += start;
      startsPlaced += start && ok;
      placed += ok;
      if (!ok && (start || allWords) && misplaced.size() < 1200)
        misplaced += "  " + ours.text + " ours (" + std::to_string(ours.x) + ", " + std::to_string(ours.y) + ") +" +
                     std::to_string(ours.offset) + " theirs (" + std::to_string(bx) + ", " + std::to_string(by) + ")\n";
    }
    const double startShare = starts ? static_cast<double>(startsPlaced) / static_cast<double>(starts) : 1;
    const double share = w.words.empty() ? 1 : static_cast<double>(placed) / static_cast<double>(w.words.size());
    std::cout << w.rtf << ": " << w.words.size() << " words, recall " << recall << "; " << starts << " texts, "
              << startShare * 100 << "% start within 3 pt; " << share * 100 << "% of all words in place\n";
    EXPECT_GE(startShare, 0.98) << misplaced;
    if (allWords) EXPECT_GE(share, 0.98) << misplaced;
  }
}

// Paragraphs and tables flow in the document's body, so the plain-text export holds them.
TEST(RTFReaders, LibreOfficeTextExportOfFlowingText) {
  if (!HaveTool("soffice")) GTEST_SKIP() << "LibreOffice not installed";
  const std::string dir = WorkDir("txt");
  Written doc;
  {
    TpqRTFEngine e;
    Headless(e, dir + "/flowing");
    e.SetMeasurementUnit(muPixels);
    e.BeginDoc();
    std::string all;
    for (int p = 0; p < 2; ++p) {
      if (p) e.NewPage();
      e.BeginPara();
      for (int i = 0; i < 8; ++i) {
        const std::string line = workload::LineText(p, i) + " ";
        e.ParagraphText(line);
        all += line;
      }
      e.EndPara();
      TpqColumnList* cols = e.BeginTable(20, 400, 3);
      for (auto& c : *cols) c->SetWidth(200);
      for (int row = 0; row < 5; ++row) {
        e.NewRow(20);
        for (int c = 0; c < 3; ++c) {
          const std::string cell =
              workload::kWords[(row * 3 + c + p) % 24] + std::string(" ") + std::to_string(row * 10 + c);
          e.TableCellText(c, cell);
          all += cell + " ";
        }
      }
      e.EndTable();
    }
    e.EndDoc();
    doc.rtf = dir + "/flowing.rtf";
    for (const std::string& t : Tokens(all)) doc.words.push_back({t});
  }
  ShellRun r = Soffice("txt:Text", dir + "/out", {doc});
  const std::string txt = dir + "/out/flowing.txt";
  ASSERT_TRUE(std::filesystem::exists(txt)) << r.out;
  const double recall = Recall(doc.words, ReadAll(txt));
  std::cout << doc.rtf << ": " << doc.words.size() << " words, recall " << recall << "\n";
  EXPECT_GE(recall, 0.98) << "missing:" << Missing(doc.words, ReadAll(txt));
}

// Our own rich-text pack reads our RTF back with the same words, in both layouts.
TEST(RTFReaders, RichTextPackReadsOurWords) {
  const std::string dir = WorkDir("pack");
  for (TpqRTFEncodingType layout : {etPositionalAccuracy, etEaseOfEditing}) {
    SCOPED_TRACE(int(layout));
    const Written w = WriteWorkload(dir, layout == etPositionalAccuracy ? "positional" : "editing", layout, 2);
    richtext::TRichDocument doc;
    doc.LoadFromFile(w.rtf);
    const std::string text = doc.PlainText();  // UTF-8
    const double recall = Recall(w.words, text);
    std::cout << w.rtf << ": " << w.words.size() << " words, recall " << recall << "\n";
    EXPECT_GE(recall, 0.98) << "missing:" << Missing(w.words, text);
  }
}

// Words one for one: LibreOffice's PDF of our RTF holds exactly the words of our own PDF of
// the same sample (no two run together, none lost), in both layouts; a page that holds a
// table keeps its positioned text, and a text box keeps the first word of each line.
TEST(RTFReaders, LibreOfficeShowsTheWordsOneForOne) {
  if (!HaveTool("soffice") || !HaveTool("pdftotext")) GTEST_SKIP() << "LibreOffice or poppler not installed";
  const std::string dir = WorkDir("oneforone");
  const std::string convert = std::string(VISTRANE_BINARY_DIR) + "/vistrane-convert";
  if (!std::filesystem::exists(convert)) GTEST_SKIP() << "vistrane-convert is not built";
  std::vector<Written> docs;
  std::map<std::string, std::string> reference;  // our RTF -> our PDF of the same input
  for (const char* sample : {"letter.rtf", "invoice.ace", "statement.frp"}) {
    const std::string in = std::string(VISTRANE_SOURCE_DIR) + "/samples/" + sample;
    const std::string stem = dir + "/" + std::filesystem::path(sample).stem().string();
    ASSERT_EQ(Shell("'" + convert + "' --quiet '" + in + "' '" + stem + ".pdf'").status, 0);
    for (const char* layout : {"etPositionalAccuracy", "etEaseOfEditing"}) {
      const std::string rtf = stem + "-" + layout + ".rtf";
      ShellRun r =
          Shell("'" + convert + "' --quiet --set DocumentEncodingType=" + layout + " '" + in + "' '" + rtf + "'");
      ASSERT_EQ(r.status, 0) << r.out;
      docs.push_back({rtf, {}, 0});
      reference[rtf] = stem + ".pdf";
    }
  }
  // A table with a positioned text above it and a two-line text box beside it.
  {
    TpqRTFEngine e;
    Headless(e, dir + "/table");
    e.SetMeasurementUnit(muPixels);
    e.BeginDoc();
    TFont font;
    font.SetName("Arial");
    font.SetSize(10);
    e.SetFont(font);
    e.TextOut(40, 40, "Heading above");
    e.TextBox({400, 200, 600, 260}, "boxfirst line\r\nboxsecond line", haLeft, vaTop);
    TpqTableSettings ts;
    ts.SetColumnWidth(120);
    ts.SetRowHeight(20);
    e.SetTableSettings(ts);
    e.BeginTable(40, 100, 2);
    e.NewRow();
    e.TableCellText(0, "cellone");
    e.TableCellText(1, "celltwo");
    e.EndTable();
    e.TextOut(40, 400, "Footnote below");
    e.EndDoc();
    docs.push_back({dir + "/table.rtf", {}, 0});
  }
  ShellRun r = Soffice("pdf", dir + "/out", docs);
  auto textOf = [](const std::string& pdf) { return Shell("pdftotext '" + pdf + "' -").out; };
  for (const Written& w : docs) {
    SCOPED_TRACE(w.rtf);
    const std::string pdf = dir + "/out/" + std::filesystem::path(w.rtf).stem().string() + ".pdf";
    ASSERT_TRUE(std::filesystem::exists(pdf)) << r.out;
    const std::multiset<std::string> theirs = Tokens(textOf(pdf));
    if (reference.count(w.rtf)) {
      EXPECT_EQ(theirs, Tokens(textOf(reference[w.rtf])));
      continue;
    }
    for (const char* word : {"Heading", "above", "boxfirst", "boxsecond", "cellone", "celltwo", "Footnote", "below"})
      EXPECT_EQ(theirs.count(word), 1u) << word << "\n" << textOf(pdf);
  }
}
