// Documents in every script (Latin, Cyrillic, Greek, Hebrew, Arabic, Chinese, Japanese,
// Korean, Thai, Devanagari) written by vistrane-convert in every format that holds text, each
// output read back by a real reader, and the share of the input's words it gives back held
// to its row of tests/scripts/baseline.tsv: a figure may rise, never fall.
//
// The readers run in one batch (tests/scripts/recall.py: one LibreOffice, one chromium for
// the whole run); this test draws the wide-text metafile the batch converts, runs it, and
// holds its figures to the baseline.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "platform/CodePage.h"
#include "platform/Metafile.h"
#include "support/Readers.h"
#include "support/Shell.h"

namespace {

namespace fs = std::filesystem;

const std::string kConverter = VISTRANE_BINARY_DIR "/vistrane-convert";
const std::string kFolder = VISTRANE_SOURCE_DIR "/tests/scripts/";
const std::string kBaseline = kFolder + "baseline.tsv";
// The recall every row should reach; a row below it carries the reason in its fourth column.
constexpr double kTarget = 0.98;

// The font a document made on a system of each script would name for its line of
// every_script.txt, with its character set.
struct ScriptFont {
  const char* face;
  vcl::TFontCharset charset;
};
const ScriptFont kScriptFonts[] = {
    {"Arial", vcl::ANSI_CHARSET},         {"Arial", vcl::RUSSIAN_CHARSET},         {"Arial", vcl::GREEK_CHARSET},
    {"Arial", vcl::HEBREW_CHARSET},       {"Arial", vcl::ARABIC_CHARSET},          {"SimSun", vcl::GB2312_CHARSET},
    {"MS Mincho", vcl::SHIFTJIS_CHARSET}, {"Malgun Gothic", vcl::HANGEUL_CHARSET}, {"Tahoma", vcl::THAI_CHARSET},
    {"Mangal", vcl::DEFAULT_CHARSET},
};

// Every line of every_script.txt as wide text (EMR_EXTTEXTOUTW), one line a script.
void writeWideTextMetafile(const fs::path& file) {
  std::ifstream in(kFolder + "every_script.txt");
  vcl::TMetafile mf;
  mf.SetSize(760, 440);
  {
    vcl::TMetafileCanvas c(mf);
    int row = 0;
    for (std::string line; std::getline(in, line) && row < int(std::size(kScriptFonts)); ++row) {
      c.Font().SetName(kScriptFonts[row].face);
      c.Font().SetCharset(kScriptFonts[row].charset);
      c.Font().SetHeight(-18);
      c.TextOutW(20, 20 + row * 40, vcl::Utf8ToUtf16(line));
    }
  }
  mf.SaveToFile(file.string());
}

struct Row {
  double recall = 0;
  std::string reason;  // baseline: why the row is below the target; figures: what went wrong
};
using Table = std::map<std::pair<std::string, std::string>, Row>;

// input \t format \t recall \t reason (or note); '#' starts a comment line.
Table readTable(const std::string& text) {
  Table rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string input, format, recall;
    Row r;
    std::getline(fields, input, '\t');
    std::getline(fields, format, '\t');
    std::getline(fields, recall, '\t');
    std::getline(fields, r.reason);
    r.recall = std::atof(recall.c_str());
    rows[{input, format}] = r;
  }
  return rows;
}

// Three decimals, rounded down, so that a figure is never below the row written from it.
std::string fmt(double v) {
  char b[16];
  std::snprintf(b, sizeof b, "%.3f", std::floor(v * 1000 + 1e-6) / 1000);
  return b;
}

// Rows of every file and format from this run's figures; a reason stays while its row is
// below the target.
void writeBaseline(const Table& figures, const Table& old) {
  std::string header;
  std::istringstream text(testsupport::ReadAll(kBaseline));
  for (std::string line; std::getline(text, line) && (line.empty() || line[0] == '#');) header += line + "\n";
  std::ofstream out(kBaseline);
  out << header;
  for (const auto& [key, f] : figures) {
    const auto was = old.find(key);
    const std::string reason = was != old.end() && f.recall < kTarget ? was->second.reason : std::string();
    out << key.first << '\t' << key.second << '\t' << fmt(f.recall) << (reason.empty() ? "" : "\t" + reason) << '\n';
    if (was != old.end() && f.recall < was->second.recall)
      std::cout << "down: " << key.first << " " << key.second << " " << fmt(was->second.recall) << " -> "
                << fmt(f.recall) << " (write the reason in its row)\n";
  }
}

TEST(EveryScript, EachFileGivesBackTheWordsOfItsBaseline) {
  for (const char* r : {"soffice", "chromium", "pdftotext"}) {
    REQUIRE_READER(r);
  }
  if (testsupport::Shell("/usr/bin/python3 -c 'import uno'").status != 0) {
    if (testsupport::UnderCI()) FAIL() << testsupport::MissingReaderMessage("python3-uno");
    GTEST_SKIP() << testsupport::MissingReaderMessage("python3-uno");
  }
  ASSERT_TRUE(fs::exists(kConverter)) << kConverter << " is built with the tests (cmake --build)";

  // One folder per build, emptied first: the run's outputs and what the readers made of them.
  const fs::path work =
      fs::temp_directory_path() / ("vistrane-scripts-" + std::to_string(std::hash<std::string>()(VISTRANE_BINARY_DIR)));
  fs::remove_all(work);
  fs::create_directories(work);
  const fs::path emf = work / "wide_text.emf";
  writeWideTextMetafile(emf);

  const testsupport::ShellRun run =
      testsupport::Shell("timeout 900 /usr/bin/python3 " + testsupport::ShellQuote(kFolder + "recall.py") +
                         " --converter " + testsupport::ShellQuote(kConverter) + " --work " +
                         testsupport::ShellQuote(work.string()) + " --emf " + testsupport::ShellQuote(emf.string()));
  ASSERT_EQ(run.status, 0) << run.out;
  std::cout << run.out.substr(run.out.find("text output:")) << "outputs and readings: " << work.string() << "\n";

  const Table figures = readTable(testsupport::ReadAll((work / "figures.tsv").string()));
  ASSERT_FALSE(figures.empty()) << run.out;
  const Table old = readTable(testsupport::ReadAll(kBaseline));
  if (std::getenv("VISTRANE_WRITE_BASELINE")) writeBaseline(figures, old);
  const Table rows = readTable(testsupport::ReadAll(kBaseline));

  for (const auto& [key, f] : figures) {
    const auto& [input, format] = key;
    const std::string note = f.reason.empty() ? "" : " (" + f.reason + ")";
    const auto row = rows.find(key);
    if (row == rows.end()) {
      ADD_FAILURE() << input << " as " << format << ": no row in " << kBaseline << "; its figure now: " << input << "\t"
                    << format << "\t" << fmt(f.recall) << note;
      continue;
    }
    if (f.recall + 1e-6 < row->second.recall)
      ADD_FAILURE() << input << " as " << format << ": recall " << fmt(f.recall) << " is below its baseline "
                    << fmt(row->second.recall) << note << "; outputs in " << work.string();
    else if (fmt(f.recall) != fmt(row->second.recall))
      std::cout << input << " as " << format << ": recall rose " << fmt(row->second.recall) << " -> " << fmt(f.recall)
                << " (VISTRANE_WRITE_BASELINE=1 holds it there)\n";
    if (row->second.recall < kTarget && row->second.reason.empty())
      ADD_FAILURE() << input << " as " << format << ": its row " << fmt(row->second.recall) << " is below "
                    << fmt(kTarget) << " without a reason in " << kBaseline;
  }
}

}  // namespace
