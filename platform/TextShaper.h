// Shaped Unicode text: the glyphs a line of text is drawn with, for every code that places
// glyphs itself (the raster canvas now, the PDF writer later).
//
// A line is cut into runs of one face, one script and one direction. The order of the runs
// is the visual one (FriBidi: the paragraph is left-to-right unless asked otherwise, and
// right-to-left runs are reversed); inside a run HarfBuzz picks the glyphs and places them
// (Arabic joining, Indic conjuncts and vowel signs, Thai marks, ligatures, kerning), also
// left to right. A character the font's face lacks is drawn from a face that has it
// (FallbackFaceFor), and marks stay with their base character's face.
//
// Sizes are the raster canvas's: the em is the font's character height in pixels (a cell
// height is turned into the em by each face's own ascent and descent). Advances are
// HarfBuzz's, unhinted, in fractional pixels.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Graphics.h"

namespace vcl {

struct TShapedGlyph {
  unsigned Glyph = 0;                             // glyph id in the run's face
  double XAdvance = 0, XOffset = 0, YOffset = 0;  // pixels; YOffset counts upwards
  size_t Cluster = 0;                             // UTF-16 index of the first character the glyph stands for
};

struct TShapedRun {
  std::string FileName;  // the face's font file and its index inside a collection
  int FaceIndex = 0;
  double EmPixels = 0;
  bool Rtl = false;
  size_t Start = 0, Length = 0;      // the run's characters: UTF-16 units of the text
  std::vector<TShapedGlyph> Glyphs;  // left to right as drawn
  double Width = 0;                  // sum of the advances
};

struct TShapedText {
  std::vector<TShapedRun> Runs;  // left to right as drawn
  double Width = 0;
};

// True when text cannot be drawn one glyph per character, left to right: right-to-left
// letters, combining marks, joiners and direction controls, Indic and the other scripts whose
// letters combine, characters beyond the first plane.
bool NeedsShaping(std::u16string_view text);

// True when character c is drawn as part of the one before it, in the same cell of a
// character grid: a combining mark or joiner, or any letter after a virama (which joins the
// letters around it into one conjunct).
bool JoinsPrevious(char32_t c, char32_t previous);

// The glyphs of text in font. rtlReading makes the paragraph right-to-left (TA_RTLREADING).
// Empty when no face of the font can be loaded.
TShapedText ShapeText(const TFont& font, std::u16string_view text, bool rtlReading = false);

// The advances a recording canvas writes for text, one per UTF-16 unit: for text that needs
// shaping each glyph's advance goes to the first character it stands for (a conjunct's or
// ligature's other characters advance 0), rounded so that they add up to the shaped width;
// otherwise each character's own width (the second half of a surrogate pair advances 0).
std::vector<int> TextAdvances(const TFont& font, std::u16string_view text);

}  // namespace vcl
