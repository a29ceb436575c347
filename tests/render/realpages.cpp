// The real-page tables: the inputs, the engines with their readers, and the batch readers.
// A new engine is one row of PageEngines(); a new input one row of RealInputs().

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "render/RealPages.h"
#include "support/Shell.h"

namespace rendertest {

namespace {

namespace fs = std::filesystem;

std::string shellQuoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

std::string stem(const std::string& png) { return png.substr(0, png.size() - 4); }

}  // namespace

std::string RunTwoAtATime(const std::vector<std::string>& commands) {
  std::atomic<size_t> next{0};
  std::vector<std::string> problems(commands.size());
  auto work = [&] {
    for (size_t i; (i = next++) < commands.size();) {
      const testsupport::ShellRun r = testsupport::Shell(commands[i]);
      if (r.status != 0) problems[i] = commands[i] + ": exit " + std::to_string(r.status) + "\n" + r.out;
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  std::string all;
  for (const std::string& p : problems) all += p;
  return all;
}

namespace {

// The batch readers' script, driven with one tab-separated line a job.
std::string runScript(const char* mode, const std::vector<ReadJob>& jobs) {
  const fs::path dir = fs::path(jobs.front().picture).parent_path();
  const std::string list = (dir / (std::string(mode) + "-jobs.tsv")).string();
  {
    std::ofstream out(list);
    for (const ReadJob& j : jobs)
      out << j.file << '\t' << j.picture << '\t' << j.words << '\t' << j.width << '\t' << j.height << '\n';
  }
  const testsupport::ShellRun r = testsupport::Shell(
      "timeout 900 /usr/bin/python3 " + shellQuoted(VISTRANE_SOURCE_DIR "/tests/render/readers.py") + " " + mode + " " +
      shellQuoted((dir / (std::string(mode) + "-work")).string()) + " < " + shellQuoted(list));
  return r.status == 0 ? r.out : std::string(mode) + " reader exit " + std::to_string(r.status) + "\n" + r.out;
}

const std::string kPoppler =
    "pdftoppm -r 96 -f 1 -l 1 -singlefile -png {in} {stem} && pdftotext -layout -f 1 -l 1 {in} {words}";

// Picture formats through ImageMagick (libpng, libtiff, libjpeg, giflib): the first frame.
const std::string kPicture = "convert -regard-warnings {in}[0] -background white -alpha remove -alpha off {picture}";

}  // namespace

BatchReader EachFile(const std::string& command) {
  return [command](const std::vector<ReadJob>& jobs) {
    std::vector<std::string> commands;
    for (const ReadJob& j : jobs) {
      std::string c = command;
      replaceAll(c, "{in}[0]", shellQuoted(j.file + "[0]"));
      replaceAll(c, "{in}", shellQuoted(j.file));
      replaceAll(c, "{picture}", shellQuoted(j.picture));
      replaceAll(c, "{stem}", shellQuoted(stem(j.picture)));
      replaceAll(c, "{words}", shellQuoted(j.words));
      replaceAll(c, "{w}", std::to_string(j.width));
      replaceAll(c, "{h}", std::to_string(j.height));
      commands.push_back("timeout 120 " + std::string("sh -c ") + shellQuoted(c));
    }
    return RunTwoAtATime(commands);
  };
}

BatchReader Chromium() {
  return [](const std::vector<ReadJob>& jobs) { return runScript("chromium", jobs); };
}

const std::string kPopplerEveryPageWords =
    "pdftoppm -r 96 -f 1 -l 1 -singlefile -png {in} {stem} && pdftotext -layout {in} {words}";

BatchReader LibreOffice(bool everyPageWords) {
  return [everyPageWords](const std::vector<ReadJob>& jobs) {
    // The office writes PDF beside each picture; poppler then draws and reads it.
    std::vector<ReadJob> pdfs = jobs;
    for (ReadJob& j : pdfs) j.picture = stem(j.picture) + "-office.pdf";
    std::string messages = runScript("libreoffice", pdfs);
    std::vector<ReadJob> drawn;
    for (size_t i = 0; i < jobs.size(); ++i) {
      if (!fs::exists(pdfs[i].picture)) continue;
      drawn.push_back(jobs[i]);
      drawn.back().file = pdfs[i].picture;
    }
    return messages + EachFile(everyPageWords ? kPopplerEveryPageWords : kPoppler)(drawn);
  };
}

std::string InputName(const RealInput& input) {
  std::string n = fs::path(input.path).filename().string();
  for (char& c : n)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

const std::vector<RealInput>& RealInputs() {
  static const std::vector<RealInput> inputs = [] {
    const std::string samples = VISTRANE_SOURCE_DIR "/samples/";
    const std::string corpus = VISTRANE_SHARED_DIR "/corpus/";
    return std::vector<RealInput>{
        // Every sample: each report kind, rich text, HTML, plain text, a metafile.
        {samples + "invoice.ace", "report"},
        {samples + "orientation.ace", "report"},
        {samples + "cyrillic.ace", "report", "--codepage 1251"},
        {samples + "sales.qrp", "report"},
        {samples + "statement.frp", "report"},
        {samples + "sales.ndr", "report"},
        {samples + "sales.raf", "report"},
        {samples + "letter.rtf", "rich text"},
        {samples + "page.html", "web page"},
        {samples + "notes.txt", "plain text"},
        {samples + "invoice.emf", "metafile"},
        // Corpus pictures across their sources. Diagrams drawn above their frame (y < 0):
        {corpus + "emf/libemf2svg-EA-test-file-001.emf", "diagram", "", 0.9},
        {corpus + "emf/libemf2svg-EA-test-file-002.emf", "diagram", "", 0.9},
        {corpus + "emf/libemf2svg-EA-test-file-004.emf", "diagram", "", 0.9},
        {corpus + "emf/libemf2svg-EA-test-file-011.emf", "diagram", "", 0.9},
        {corpus + "emf/libemf2svg-EA-test-file-030.emf", "diagram", "", 0.9},
        {corpus + "emf/libemf2svg-EA-test-file-101.emf", "diagram"},
        {corpus + "emf/libemf2svg-EA-test-file-102.emf", "diagram"},
        {corpus + "emf/libemf2svg-test-000.emf", "office chart"},
        {corpus + "emf/libemf2svg-test-120.emf", "office chart"},
        {corpus + "emf/libemf2svg-test-104.emf", "rings"},
        {corpus + "wmf/libwmf-formula2.wmf", "formula, symbol font"},
        {corpus + "wmf/wmf2svg-symbol-font-tables.wmf", "symbol fonts"},
        {corpus + "emf/libgdiplus-test.emf", "EMF+ drawing"},
        {corpus + "emf/poi-jack-sign.emf", "clip art"},
        {corpus + "emf/libuemf-test_libuemf_ref.emf", "clips and every record"},
        {corpus + "emf/libuemf-test_mm_twips_ref.emf", "mapping mode"},
        {corpus + "emf/poi-SimpleEMF_mac.emf", "other device"},
        {corpus + "emf/wmf2svg-fulltest.emf", "every record"},
        {corpus + "wmf/libwmf-fulltest.wmf", "every record"},
        {corpus + "wmf/libwmf-text.wmf", "text"},
        {corpus + "wmf/poi-santa.wmf", "clip art"},
        {corpus + "images/rose-24bit.bmp", "bitmap"},
    };
  }();
  return inputs;
}

const std::vector<PageEngine>& PageEngines() {
  // pdf is the reference the others are compared with; its own row compares it with the
  // screen (the document drawn on the raster canvas).
  static const std::vector<PageEngine> engines = {
      {"pdf", "pdf", {"pdftoppm", "pdftotext"}, EachFile(kPoppler), 0.90, true},
      {"png", "png", {"convert"}, EachFile(kPicture), 0.90, false},
      {"tif", "tif", {"convert"}, EachFile(kPicture), 0.90, false},
      {"bmp", "bmp", {"convert"}, EachFile(kPicture), 0.90, false},
      {"jpg", "jpg", {"convert"}, EachFile(kPicture), 0.85, false},
      {"gif", "gif", {"convert"}, EachFile(kPicture), 0.85, false},
      {"emf", "emf", {"soffice", "lodraw"}, LibreOffice(), 0.85, true},
      {"wmf", "wmf", {"soffice", "lodraw"}, LibreOffice(), 0.85, true},
      // rsvg draws the page; its PDF of the same page gives the words.
      {"svg",
       "svg",
       {"rsvg-convert", "pdftotext"},
       EachFile("rsvg-convert -b white -w {w} -h {h} -o {picture} {in} && rsvg-convert -f pdf -o {stem}.pdf {in} && "
                "pdftotext -layout {stem}.pdf {words}"),
       0.85,
       true},
      {"html", "html", {"chromium"}, Chromium(), 0.85, true},
      {"xhtml", "xhtml", {"chromium"}, Chromium(), 0.85, true},
      {"rtf", "rtf", {"soffice"}, LibreOffice(), 0.85, true},
      // A workbook's grid is laid out by the sheet, not the page: its picture is no match
      // for the PDF page (aim 0), its words are.
      {"xls_shapes",
       "xls",
       {"soffice"},
       LibreOffice(true),
       0.0,
       true,
       "--set ItemsToRender=irText,irImage,irShape",
       "xls"},
  };
  return engines;
}

}  // namespace rendertest
