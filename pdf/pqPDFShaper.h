// Shaping of one line of text for the PDF engine: the line is cut into runs of one
// direction, script and face, each run is shaped by HarfBuzz from the very font file that
// the PDF embeds (so the glyph numbers are the file's), and the runs are put in the order
// they are seen (FriBidi's levels, rule L2). Lengths are in 1/1000 of the font size.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct hb_font_t;

namespace quill {

// A face to shape with, made from a font file's bytes; the bytes must outlive it.
class TpqPDFShapingFace {
public:
  explicit TpqPDFShapingFace(const std::vector<uint8_t>& data);
  ~TpqPDFShapingFace();
  TpqPDFShapingFace(const TpqPDFShapingFace&) = delete;
  TpqPDFShapingFace& operator=(const TpqPDFShapingFace&) = delete;

  bool Valid() const { return fFont != nullptr; }
  // The face maps the character to a glyph of its own.
  bool Has(char32_t c) const;
  // The glyph the character map gives the character (0 when none).
  uint16_t NominalGlyph(char32_t c) const;
  hb_font_t* Font() const { return fFont; }

private:
  hb_font_t* fFont = nullptr;
  unsigned fUnitsPerEm = 1000;
};

struct TpqPDFGlyph {
  uint16_t Glyph = 0;
  double Advance = 0, XOffset = 0, YOffset = 0;  // 1/1000 of the font size
  uint32_t Cluster = 0;                          // UTF-16 index in the line of the cluster's first unit
};

// A run of one face, direction and script: units From .. From+Count of the line, glyphs
// in the order they are drawn from left to right.
struct TpqPDFRun {
  int Face = 0;
  bool RightToLeft = false;
  size_t From = 0, Count = 0;
  std::vector<TpqPDFGlyph> Glyphs;
};

// The code point at UTF-16 unit i of s, and the units it takes (2 for a surrogate pair).
char32_t PDFCodePointAt(const std::u16string& s, size_t i, size_t& units);

// The text has a character that is drawn right to left, or whose script joins, reorders
// or stacks its letters: looking glyphs up one character at a time would draw it wrong.
bool PDFNeedsShaping(const std::u16string& text);

// text with each letter and the marks after it composed where Unicode has one character
// for them (e + U+0302 + U+0301 -> U+1EBF), as searches expect them.
std::u16string PDFComposedText(const std::u16string& text);

// The face of each UTF-16 unit of line: faces[0] (the item's own) where it has the
// character; a stretch of characters it lacks goes to the face fallback names for the
// stretch (added to faces), or stays with faces[0] when there is none. Marks and joiners
// stay with the character before them, and blanks inside a stretch with the stretch.
std::vector<int> AssignFaces(const std::u16string& line, std::vector<const TpqPDFShapingFace*>& faces,
                             const std::function<const TpqPDFShapingFace*(const std::u16string&)>& fallback);

// Shapes line (control characters already removed). faceOf[i] is the face index, into
// faces, of UTF-16 unit i; runs come back in visual order, left to right. The paragraph
// is left to right, as text drawn on a page is unless it says otherwise.
std::vector<TpqPDFRun> ShapeLine(const std::u16string& line, const std::vector<int>& faceOf,
                                 const std::vector<const TpqPDFShapingFace*>& faces);

// The characters each glyph of a run stands for, for the ToUnicode map: a cluster drawn
// with one glyph gives it all its characters (ligatures, conjuncts); in a cluster of
// several glyphs each glyph that is a character's own takes that character, and what
// remains goes to the first glyph in logical order that took none (a mark in another
// form, a ligature of two signs), else to the first glyph. Characters are composed
// (PDFComposedText).
std::vector<std::u16string> GlyphCharacters(const std::u16string& line, const TpqPDFRun& run,
                                            const TpqPDFShapingFace& face);

}  // namespace quill
