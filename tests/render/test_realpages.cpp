// Real pages through every engine: each input of RealInputs() written by each engine of
// PageEngines(), shown by the engine's reader and compared with the input's PDF page as
// poppler draws it (the PDF itself with the screen). Every input x engine pair is one test,
// held to its row of tests/render/baseline.tsv; a failure leaves the pictures side by side.
//
// Writing and reading a whole engine's files is one batch (one browser or office run for
// all of them). ctest runs every test in its own process, so the batches' results live in a
// folder of the temporary directory shared by the tests of one build: the first test of an
// engine computes them under a lock while the others wait, and a stamp of the converter and
// of this executable starts afresh after a rebuild.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "documents/pqDocument.h"
#include "documents/pqGraphicDocument.h"
#include "platform/CodePage.h"
#include "platform/Graphics.h"
#include "render/RealPages.h"
#include "support/PictureSimilarity.h"
#include "support/Readers.h"
#include "support/Shell.h"
#include "support/TempPaths.h"

namespace {

namespace fs = std::filesystem;
using rendertest::PageEngine;
using rendertest::ReadJob;
using rendertest::RealInput;

const std::string kConverter = VISTRANE_BINARY_DIR "/vistrane-convert";
const std::string kBaseline = VISTRANE_SOURCE_DIR "/tests/render/baseline.tsv";
// A file may fall this far below its row (readers' anti-aliasing and timing).
constexpr double kSlack = 0.02;

std::string shellQuoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// --- the shared folder -------------------------------------------------------------------

class FileLock {
public:
  explicit FileLock(const fs::path& path) : fFd(::open(path.c_str(), O_CREAT | O_RDWR, 0644)) {
    if (fFd >= 0) ::flock(fFd, LOCK_EX);
  }
  ~FileLock() {
    if (fFd >= 0) ::close(fFd);  // closing releases the lock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

private:
  int fFd;
};

std::string stampOf(const fs::path& p) {
  std::error_code ec;
  const auto t = fs::last_write_time(p, ec).time_since_epoch().count();
  return p.string() + " " + std::to_string(fs::file_size(p, ec)) + " " + std::to_string(t);
}

const fs::path& cacheDir() {
  static const fs::path dir = [] {
    const fs::path d = fs::temp_directory_path() /
                       ("vistrane-realpages-" + std::to_string(std::hash<std::string>()(VISTRANE_BINARY_DIR)));
    fs::create_directories(d);
    FileLock lock(d / "stamp.lock");
    const std::string stamp = stampOf(kConverter) + "\n" + stampOf(fs::read_symlink("/proc/self/exe")) + "\n";
    if (testsupport::ReadAll((d / "stamp").string()) != stamp) {
      for (const auto& e : fs::directory_iterator(d))
        if (e.is_directory()) fs::remove_all(e.path());
      std::ofstream(d / "stamp") << stamp;
    }
    return d;
  }();
  return dir;
}

fs::path engineDir(const char* engine) {
  const fs::path d = cacheDir() / engine;
  fs::create_directories(d);
  return d;
}

// --- words -------------------------------------------------------------------------------

// The words of a text as a reader shows them: runs of letters and digits (any non-ASCII
// byte counts as a letter, but a no-break space parts words as a blank does), lower case, of
// three characters or more, numbers left out, so that spacing, punctuation and line breaks do
// not count.
std::set<std::string> wordsOf(const std::string& text) {
  std::set<std::string> words;
  std::string w;
  auto flush = [&] {
    if (w.size() >= 3 && w.find_first_not_of("0123456789") != std::string::npos) words.insert(w);
    w.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA0) {
      flush();
      ++i;
    } else if (std::isalnum(c) || c >= 0x80)
      w += static_cast<char>(std::tolower(c));
    else
      flush();
  }
  flush();
  return words;
}

// The share of `want` found in `got`; -1 when there is nothing to find.
double recall(const std::set<std::string>& want, const std::set<std::string>& got) {
  if (want.empty()) return -1;
  size_t hit = 0;
  for (const std::string& w : want) hit += got.count(w);
  return static_cast<double>(hit) / static_cast<double>(want.size());
}

bool isMetafile(const RealInput& in) {
  const std::string ext = fs::path(in.path).extension().string();
  return ext == ".emf" || ext == ".wmf";
}

// The words a metafile holds, wherever its text is placed: the text elements of the SVG
// that emf2svg or libwmf makes of it (readers that keep text off the page).
std::map<std::string, std::set<std::string>> ownWords() {
  const fs::path dir = engineDir("own-words");
  {
    FileLock lock(cacheDir() / "own-words.lock");
    if (!fs::exists(dir / "done")) {
      std::vector<std::string> commands;
      for (const RealInput& in : rendertest::RealInputs()) {
        if (!isMetafile(in) || !fs::exists(in.path)) continue;
        const std::string svg = (dir / (rendertest::InputName(in) + ".svg")).string();
        commands.push_back(fs::path(in.path).extension() == ".emf"
                               ? "timeout 120 emf2svg-conv -i " + shellQuoted(in.path) + " -o " + shellQuoted(svg)
                               : "timeout 120 wmf2svg -o " + shellQuoted(svg) + " " + shellQuoted(in.path));
      }
      rendertest::RunTwoAtATime(commands);
      std::ofstream(dir / "done") << "\n";
    }
  }
  std::map<std::string, std::set<std::string>> all;
  static const std::regex text(R"(<text[^>]*>([\s\S]*?)</text>)"), tag("<[^>]*>");
  for (const RealInput& in : rendertest::RealInputs()) {
    const std::string svg = testsupport::ReadAll((dir / (rendertest::InputName(in) + ".svg")).string());
    std::string words;
    for (std::sregex_iterator m(svg.begin(), svg.end(), text), end; m != end; ++m) {
      std::string t = (*m)[1].str();
      for (const char* cdata : {"<![CDATA[", "]]>"})
        for (size_t at; (at = t.find(cdata)) != std::string::npos;) t.erase(at, strlen(cdata));
      t = std::regex_replace(t, tag, " ");
      for (const auto& [entity, ch] : std::map<std::string, std::string>{
               {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}})
        for (size_t at; (at = t.find(entity)) != std::string::npos;) t.replace(at, entity.size(), ch);
      words += t + "\n";
    }
    all[rendertest::InputName(in)] = wordsOf(words);
  }
  return all;
}

// --- writing and reading -----------------------------------------------------------------

// A PNG's size from its header.
std::pair<int, int> pngSize(const std::string& file) {
  const std::string b = testsupport::ReadAll(file).substr(0, 24);
  if (b.size() < 24) return {0, 0};
  auto be = [&](size_t at) {
    return int((uint8_t(b[at]) << 24) | (uint8_t(b[at + 1]) << 16) | (uint8_t(b[at + 2]) << 8) | uint8_t(b[at + 3]));
  };
  return {be(16), be(20)};
}

struct Paths {
  std::string written, picture, words, log;
};

Paths pathsOf(const PageEngine& e, const RealInput& in) {
  const fs::path d = cacheDir() / e.name;
  const std::string n = rendertest::InputName(in);
  return {(d / (n + "." + e.extension)).string(), (d / (n + "-read.png")).string(), (d / (n + "-read.txt")).string(),
          (d / (n + "-convert.log")).string()};
}

const PageEngine& pdfEngine() { return rendertest::PageEngines().front(); }

// Every input written by the engine (first page) and read by its reader, once per build.
void writeAndRead(const PageEngine& e) {
  const fs::path dir = engineDir(e.name);
  FileLock lock(cacheDir() / (std::string(e.name) + "-read.lock"));
  if (fs::exists(dir / "read.done")) return;
  std::vector<std::string> converts;
  for (const RealInput& in : rendertest::RealInputs()) {
    if (!fs::exists(in.path)) continue;
    const Paths p = pathsOf(e, in);
    converts.push_back(shellQuoted(kConverter) + " --quiet --pages 1 --format " + e.format() + " " + e.options + " " +
                       in.options + " " + shellQuoted(in.path) + " " + shellQuoted(p.written) + " > " +
                       shellQuoted(p.log) + " 2>&1 || true");
  }
  rendertest::RunTwoAtATime(converts);
  std::vector<ReadJob> jobs;
  for (const RealInput& in : rendertest::RealInputs()) {
    const Paths p = pathsOf(e, in);
    // Engines that write a file a page name the first one by the page's number.
    std::string written = p.written;
    if (!fs::exists(written)) {
      const std::string log = testsupport::ReadAll(p.log);
      std::smatch m;
      if (std::regex_search(log, m, std::regex("wrote (.*\\." + std::string(e.extension) + ")\n"))) written = m[1];
    }
    if (!fs::exists(written)) continue;
    const auto [w, h] =
        e.name == pdfEngine().name ? std::pair<int, int>{0, 0} : pngSize(pathsOf(pdfEngine(), in).picture);
    jobs.push_back({written, p.picture, p.words, w, h});
  }
  std::string messages = jobs.empty() ? std::string() : e.read(jobs);
  std::ofstream(dir / "reader.log") << messages;
  std::ofstream(dir / "read.done") << "\n";
}

struct Figure {
  double picture = 0;
  double words = -1;  // -1: no words compared
  std::string problem;
};

// The screen's picture of the input's first page (the raster canvas), at the PDF page's size.
testsupport::GreyPicture screenPage(const RealInput& in, int w, int h) {
  const int saved = vcl::SystemCodePage();
  if (const char* cp = strstr(in.options, "--codepage ")) vcl::SetSystemCodePage(std::atoi(cp + 11));
  vcl::TBitmap b;
  b.SetPixelFormat(vcl::pf24bit);
  b.SetSize(w, h);
  b.Fill(vcl::clWhite);
  try {
    std::unique_ptr<quill::TpqDocument> doc = quill::OpenDocument(in.path);
    auto* pictures = dynamic_cast<quill::TpqGraphicDocument*>(doc.get());
    // The converter gives a lone metafile a page of its frame (FitEngineToMetafiles); the
    // screen shows it on paper.
    if (pictures && isMetafile(in))
      b.Canvas().StretchDraw(vcl::TRect{0, 0, w, h}, *pictures->LoadGraphic(1));
    else
      doc->DrawPage(1, b.Canvas(), vcl::TRect{0, 0, w, h});
  } catch (const std::exception&) {}
  vcl::SetSystemCodePage(saved);
  return testsupport::ToGrey(b);
}

std::string oneLine(std::string s) {
  for (char& c : s)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return s.substr(0, 300);
}

// The figures of every input through the engine, computed once per build.
std::map<std::string, Figure> figures(const PageEngine& e) {
  const fs::path dir = engineDir(e.name);
  const fs::path table = dir / "figures.tsv";
  {
    FileLock lock(cacheDir() / (std::string(e.name) + "-figures.lock"));
    if (!fs::exists(table)) {
      writeAndRead(pdfEngine());
      writeAndRead(e);
      const auto own = ownWords();
      std::ostringstream out;
      for (const RealInput& in : rendertest::RealInputs()) {
        if (!fs::exists(in.path)) continue;
        const std::string n = rendertest::InputName(in);
        const Paths ref = pathsOf(pdfEngine(), in), p = pathsOf(e, in);
        Figure f;
        const auto [w, h] = pngSize(ref.picture);
        if (w <= 0) {
          f.problem = "no PDF page: " + testsupport::ReadAll(ref.log);
        } else if (!fs::exists(p.picture)) {
          f.problem = "nothing to compare: " + testsupport::ReadAll(p.log);
        } else {
          const testsupport::GreyPicture pdf = testsupport::LoadGrey(ref.picture, w, h);
          const testsupport::GreyPicture other =
              e.name == pdfEngine().name ? screenPage(in, w, h) : testsupport::LoadGrey(p.picture, w, h);
          f.picture = testsupport::CompareGrey(pdf, other).Figure();
        }
        if (e.holdsText) {
          // Metafiles are held to the words they hold; other inputs to the words of their PDF.
          const auto& mine = own.at(n);
          const auto want = !mine.empty() ? mine : wordsOf(testsupport::ReadAll(ref.words));
          if (!(e.name == pdfEngine().name && mine.empty()))
            f.words = recall(want, wordsOf(testsupport::ReadAll(p.words)));
        }
        out << n << '\t' << f.picture << '\t' << f.words << '\t' << oneLine(f.problem) << '\n';
      }
      std::ofstream(dir / "figures.tmp") << out.str();
      fs::rename(dir / "figures.tmp", table);
    }
  }
  std::map<std::string, Figure> all;
  std::istringstream in(testsupport::ReadAll(table.string()));
  for (std::string line; std::getline(in, line);) {
    std::istringstream row(line);
    std::string name, pic, words;
    Figure f;
    std::getline(row, name, '\t');
    std::getline(row, pic, '\t');
    std::getline(row, words, '\t');
    std::getline(row, f.problem);
    f.picture = std::atof(pic.c_str());
    f.words = std::atof(words.c_str());
    all[name] = f;
  }
  return all;
}

// --- the baseline ------------------------------------------------------------------------

struct BaselineRow {
  double picture = 0, words = -1;
  std::string reason;
};

// input \t engine \t picture \t words ("-" when none) \t reason; '#' starts a comment line.
std::map<std::pair<std::string, std::string>, BaselineRow> baseline() {
  std::map<std::pair<std::string, std::string>, BaselineRow> rows;
  std::istringstream in(testsupport::ReadAll(kBaseline));
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream row(line);
    std::string input, engine, pic, words;
    BaselineRow r;
    std::getline(row, input, '\t');
    std::getline(row, engine, '\t');
    std::getline(row, pic, '\t');
    std::getline(row, words, '\t');
    std::getline(row, r.reason);
    r.picture = std::atof(pic.c_str());
    r.words = words == "-" ? -1 : std::atof(words.c_str());
    rows[{input, engine}] = r;
  }
  return rows;
}

std::string fmt(double v) {
  if (v < 0) return "-";
  char b[16];
  std::snprintf(b, sizeof b, "%.3f", std::floor(v * 1000) / 1000);
  return b;
}

std::string rowText(const std::string& input, const std::string& engine, const Figure& f) {
  return input + "\t" + engine + "\t" + fmt(f.picture) + "\t" + fmt(f.words);
}

// The pictures side by side (the PDF page left, the engine's page right) and the words of
// both, in a folder of the test's own.
std::string leavePictures(const PageEngine& e, const RealInput& in) {
  const fs::path dir = testsupport::TempPath("pictures");
  fs::create_directories(dir);
  const Paths ref = pathsOf(pdfEngine(), in), p = pathsOf(e, in);
  std::error_code ec;
  fs::copy_file(ref.picture, dir / "pdf-page.png", fs::copy_options::overwrite_existing, ec);
  fs::copy_file(ref.words, dir / "pdf-words.txt", fs::copy_options::overwrite_existing, ec);
  fs::copy_file(p.picture, dir / (std::string(e.name) + "-page.png"), fs::copy_options::overwrite_existing, ec);
  fs::copy_file(p.words, dir / (std::string(e.name) + "-words.txt"), fs::copy_options::overwrite_existing, ec);
  fs::copy_file(p.written, dir / fs::path(p.written).filename(), fs::copy_options::overwrite_existing, ec);
  const auto [w, h] = pngSize(ref.picture);
  if (e.name == pdfEngine().name) {
    vcl::TBitmap b;
    b.SetPixelFormat(vcl::pf24bit);
    b.SetSize(w, h);
    b.Fill(vcl::clWhite);
    const testsupport::GreyPicture g = screenPage(in, w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) b.SetPixel(x, y, vcl::RGB(g.At(x, y), g.At(x, y), g.At(x, y)));
    b.SaveToFile((dir / "screen-page.bmp").string());
  }
  const std::string right = e.name == pdfEngine().name ? "screen-page.bmp" : std::string(e.name) + "-page.png";
  testsupport::Shell("cd " + shellQuoted(dir.string()) + " && convert pdf-page.png \\( " + shellQuoted(right) +
                     " -resize " + std::to_string(w) + "x" + std::to_string(h) +
                     "! \\) -bordercolor red -border 1 +append side-by-side.png");
  return dir.string();
}

struct Case {
  size_t engine, input;
};

class RealPage : public ::testing::TestWithParam<Case> {};

TEST_P(RealPage, MatchesThePdfPage) {
  const PageEngine& e = rendertest::PageEngines()[GetParam().engine];
  const RealInput& in = rendertest::RealInputs()[GetParam().input];
  if (!fs::exists(in.path)) GTEST_SKIP() << in.path << " is not there (the shared corpus is outside the repository)";
  for (const char* r : {"pdftoppm", "pdftotext", "emf2svg-conv", "wmf2svg"}) {
    REQUIRE_READER(r);
  }
  for (const char* r : e.readers) {
    REQUIRE_READER(r);
  }
  ASSERT_TRUE(fs::exists(kConverter)) << kConverter << " is built with the tests (cmake --build)";

  const std::string name = rendertest::InputName(in);
  const Figure f = figures(e).at(name);
  const auto rows = baseline();
  const auto row = rows.find({name, e.name});
  std::cout << in.kind << " " << name << " as " << e.name << ": picture " << fmt(f.picture) << " (aim " << e.threshold
            << "), words " << fmt(f.words) << (f.problem.empty() ? "" : "; " + f.problem) << "\n";
  bool bad = false;
  if (row == rows.end()) {
    ADD_FAILURE() << "no row in " << kBaseline << " for this file; its figures now:\n" << rowText(name, e.name, f);
    bad = true;
  } else {
    if (!row->second.reason.empty()) std::cout << "baseline: " << row->second.reason << "\n";
    if (f.picture < row->second.picture - kSlack) {
      ADD_FAILURE() << "the page is less like the PDF page than its baseline row: " << fmt(f.picture) << " < "
                    << fmt(row->second.picture);
      bad = true;
    }
    if (row->second.words >= 0 && f.words < row->second.words - kSlack) {
      ADD_FAILURE() << "the reader shows fewer of the words than its baseline row: " << fmt(f.words) << " < "
                    << fmt(row->second.words);
      bad = true;
    }
  }
  if (e.holdsText && in.wordsFloor > 0 && f.words < in.wordsFloor) {
    // A floor holds from the commit that reaches it; until then the row, with the reason
    // it stays below, keeps the figure from falling further.
    if (row != rows.end() && row->second.words < in.wordsFloor && !row->second.reason.empty()) {
      std::cout << "below the words floor " << in.wordsFloor << ": " << row->second.reason << "\n";
    } else {
      ADD_FAILURE() << "the reader shows " << fmt(f.words) << " of the file's words, fewer than " << in.wordsFloor;
      bad = true;
    }
  }
  if (bad || std::getenv("VISTRANE_KEEP_RENDERS")) {
    const std::string dir = leavePictures(e, in);
    if (bad) ADD_FAILURE() << "pictures side by side (PDF page left): " << dir << "/side-by-side.png";
  }
}

std::vector<Case> allCases() {
  std::vector<Case> cases;
  for (size_t e = 0; e < rendertest::PageEngines().size(); ++e)
    for (size_t i = 0; i < rendertest::RealInputs().size(); ++i) cases.push_back({e, i});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(RealPages, RealPage, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(rendertest::PageEngines()[info.param.engine].name) + "_" +
                                  rendertest::InputName(rendertest::RealInputs()[info.param.input]);
                         });

// The table as a whole, from the baseline every pair is held to: how many pages of each
// engine reach its aim (printed; each pair's own row is what fails a test). With
// VISTRANE_WRITE_BASELINE=1 the rows of the table's engines are first raised to this build's
// figures where these are higher (reasons and the rows of other tools kept); a row that
// moves down is edited by hand, its reason written beside it.
TEST(RealPages, Summary) {
  if (const char* which = std::getenv("VISTRANE_WRITE_BASELINE")) {
    // "1" rewrites every engine's rows; a comma-separated list of engine names only theirs.
    const std::string list = std::string(",") + which + ",";
    auto rows = baseline();
    for (const PageEngine& e : rendertest::PageEngines()) {
      if (list != ",1," && list.find("," + std::string(e.name) + ",") == std::string::npos) continue;
      const auto all = figures(e);
      for (const auto& [name, f] : all) {
        // Rows only move up here: a figure within the slack below its row would otherwise
        // lower the row a little at every rewrite. A row moves down by hand, with its reason.
        const bool known = rows.count({name, e.name}) > 0;
        BaselineRow& r = rows[{name, e.name}];
        r.picture = known ? std::max(r.picture, f.picture) : f.picture;
        r.words = known ? std::max(r.words, f.words) : f.words;
      }
    }
    std::string header;
    std::istringstream old(testsupport::ReadAll(kBaseline));
    for (std::string line; std::getline(old, line) && (line.empty() || line[0] == '#');) header += line + "\n";
    std::ofstream out(kBaseline);
    out << header;
    for (const auto& [key, r] : rows)
      out << key.first << '\t' << key.second << '\t' << fmt(r.picture) << '\t' << fmt(r.words)
          << (r.reason.empty() ? "" : "\t" + r.reason) << '\n';
  }
  const auto rows = baseline();
  for (const PageEngine& e : rendertest::PageEngines()) {
    int inputs = 0, reached = 0;
    std::string below;
    for (const RealInput& in : rendertest::RealInputs()) {
      const auto row = rows.find({rendertest::InputName(in), e.name});
      if (row == rows.end()) continue;
      ++inputs;
      if (row->second.picture >= e.threshold)
        ++reached;
      else
        below += " " + rendertest::InputName(in) + " " + fmt(row->second.picture);
    }
    std::cout << e.name << ": " << reached << " of " << inputs << " pages reach " << e.threshold
              << (below.empty() ? "" : "; below:" + below) << "\n";
    ::testing::Test::RecordProperty(std::string(e.name) + "_reaching_aim",
                                    std::to_string(reached) + "/" + std::to_string(inputs));
  }
}

}  // namespace
