// The real-page harness: real inputs (the samples, corpus metafiles) written by every visual
// engine through vistrane-convert, each file shown by its real reader and compared with the
// first page of the same input's PDF as poppler draws it, and, where the format holds text,
// the words the reader shows compared with the words the input holds.
//
// An engine joins with one row of PageEngines(): its name, the readers it needs, how they
// read a batch of its files, and the similarity its pages must reach. Figures per input and
// engine are held to tests/render/baseline.tsv.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace rendertest {

// One file through a reader.
struct ReadJob {
  std::string file;     // what the engine wrote for the first page
  std::string picture;  // where the reader leaves its picture (a .png path)
  std::string words;    // where the reader leaves the text it shows (formats with text)
  int width, height;    // the PDF page in pixels at 96 per inch
};

// Reads a whole engine's files at once (one browser or office run for all of them); returns
// the reader's messages. A job without a picture afterwards is a file the reader could not show.
using BatchReader = std::function<std::string(const std::vector<ReadJob>&)>;

// Each file through a shell command, two at a time. Placeholders: {in}, {picture}, {stem}
// (the picture's path without ".png"), {words}, {w}, {h}; every value is quoted already.
BatchReader EachFile(const std::string& command);
// Every file shown by one headless chromium in a window of the page's size: a screenshot and
// the text it shows (tests/render/readers.py).
BatchReader Chromium();
// Every file opened by one LibreOffice (a picture's page cropped to the picture), written as
// PDF and then drawn and read by poppler: its first page, and the words of that page or, with
// everyPageWords (a workbook's grid printed on as many pages as it needs), of every page.
BatchReader LibreOffice(bool everyPageWords = false);

// Runs shell commands two at a time (the machine's cores); returns the output of those that
// failed, each under its command.
std::string RunTwoAtATime(const std::vector<std::string>& commands);

struct RealInput {
  std::string path;          // absolute
  const char* kind;          // what it stands for in the table: "report", "chart", "diagram" ...
  const char* options = "";  // converter options ("--codepage 1251")
  // The share of its own words every format with text must show (0: held to the baseline only).
  double wordsFloor = 0;
};

struct PageEngine {
  const char* name;                  // names the tests; the converter's format unless formatName
  const char* extension;             // of the file the engine writes for the first page
  std::vector<const char*> readers;  // programs the reader needs (support/Readers.h rule)
  BatchReader read;
  double threshold;             // the picture similarity the pages must reach
  bool holdsText;               // the reader's words are compared
  const char* options = "";     // converter options of every input ("--set ...")
  const char* formatName = "";  // the converter's format when the name says more ("xls")
  const char* format() const { return *formatName ? formatName : name; }
};

const std::vector<RealInput>& RealInputs();
const std::vector<PageEngine>& PageEngines();
// "samples/invoice.emf" -> "invoice_emf": the input's part of the test name and its row.
std::string InputName(const RealInput& input);

}  // namespace rendertest
