/*
 * Supplies the engine error messages and the measuring helpers: unit factors to pixels, text
 * extents through the platform, justification by padding with blanks, and pixels to points.
 * Justify measures through the given function or TextExtent, splits the line with splitWords, and
 * hands the parts and the blank count to spreadBlanks.
 */
#include "engine/pqDocUtils.h"

#include <cmath>

#include "platform/Screen.h"

namespace quill {

const char* const SInvalidPageNumber = "Invalid Page Number";
const char* const SInvalidEngineState = "Not a valid Engine State identifier";
const char* const SUnsupportedGraphics = "Unknown Graphics format";
const char* const SFileCreateError =
    "File could not be created!\r\n\r\nPossible cause: It could be in use by some other application";

double UnitFactor(TpqUnitType unit) {
  switch (unit) {
    case muPixels: return 1.0;
    case muInches: return 96.0;
    case muMM: return 3.78;  // the system's own millimetre, not 96 / 25.4
    case muPoints: return 1.3333333333333333;
    case muTwips: return 0.06666666666666667;
  }
  // Reached only by a value outside the enumeration.
  return 1.0;
}

TSize TextExtent(const std::string& text, const TFont& font) { return vcl::TextExtent(font, text); }

namespace {

// Words of a line: leading blanks are skipped; every blank ends a word and belongs to it.
std::vector<std::string> splitWords(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  std::string word;
  for (; i < line.size(); ++i) {
    word += line[i];
    if (line[i] == ' ') {
      words.push_back(word);
      word.clear();
    }
  }
  // The last word keeps no trailing blank; a second blank becomes a word of its own, e.g. "  ab
  // cd" gives "ab ", " ", "cd".
  if (!word.empty()) words.push_back(word);
  return words;
}

// Joins parts with gap k (of parts.size() - 1) padded by blanksLeft div gapsLeft blanks, so
// the rightmost gaps take the remainder.
std::string spreadBlanks(const std::vector<std::string>& parts, long long blanks) {
  std::string out;
  long long gapsLeft = static_cast<long long>(parts.size()) - 1;
  for (size_t k = 0; k < parts.size(); ++k) {
    out += parts[k];
    if (gapsLeft <= 0) continue;
    // Integer division pushes the remainder right, e.g. 3 parts and 5 blanks: the first gap gets
    // 5/2 = 2, the second the remaining 3.
    long long n = blanks / gapsLeft;
    out.append(static_cast<size_t>(n), ' ');
    blanks -= n;
    --gapsLeft;
  }
  return out;
}

}  // namespace

std::string Justify(const std::string& line, const TFont& font, double width, const TpqTextMeasure& measure) {
  auto size = [&](const std::string& s) { return measure ? measure(s, font) : TextExtent(s, font); };
  std::vector<std::string> words = splitWords(line);
  if (words.empty()) return line;
  int blankWidth = size(" ").cx;
  // A zero-width blank would divide by zero below.
  if (blankWidth <= 0) return line;
  double extra = width - size(line).cx;
  long long n = static_cast<long long>(std::trunc(extra / blankWidth));
  if (n <= 0) return line;
  std::vector<std::string> parts;
  if (words.size() == 1) {
    // A single word is spread over its characters; a one-character word yields one part and comes
    // back unchanged below.
    for (char c : words[0]) parts.emplace_back(1, c);
  } else {
    parts = std::move(words);
  }
  if (parts.size() < 2) return line;
  return spreadBlanks(parts, n);
}

// At 96 screen pixels per inch, 96 pixels give 72 points.
double PixelsToPoints(double x) { return x / ScreenPixelsPerInch() * 72; }

}  // namespace quill
