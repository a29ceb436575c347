// The text of a page as it is drawn, for the viewer's find, text selection and copy.
//
// A page is drawn at its own size (96 pixels per inch) into a metafile, and the metafile
// processor turns the text records into text items (engine/pqMetafileProcessor.h). Each
// item's characters (LineText) get boxes from their font's advances (from the shaper's glyphs
// for text that is shaped), fitted to the width the drawing gave the text. The pieces are then
// put in reading order: lines from top to bottom (pieces whose heights overlap by half are on
// one line), pieces on a line from left to right, a space between two pieces of a line that
// stand apart, a line break between lines.
//
// Right-to-left text stays in logical order, the order the file holds it: a Hebrew or Arabic
// piece keeps its characters as they are, their boxes running from right to left over the
// glyphs. A line whose text begins at its right end reads right to left (the paragraph
// direction of its first strong letter; where the line's two ends do not settle it, the
// letters of the larger count), and the pieces of a line that mixes directions (numbers and
// Latin words among Hebrew) are ordered as the bidirectional algorithm placed them. Lines
// without right-to-left letters are read left to right exactly as drawn.
//
// Everything is in page pixels; no Qt. TpqDocumentText keeps the pages of one document it
// has read, so a find over many pages reads each page once.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pqDocTypes.h"

namespace vcl {
class TMetafile;
}

namespace quill {

class TpqDocument;

// A piece of text as drawn: its characters (UTF-16) in logical order and one box a
// character, in page pixels, where the character is drawn (right to left for right-to-left
// letters). The second unit of a surrogate pair has the box of the first.
struct TpqTextPiece {
  std::u16string Text;
  std::vector<TpqRect> Boxes;
};

struct TpqPageText {
  // The page's characters in reading order: ' ' between pieces of a line that stand apart,
  // '\n' between lines.
  std::u16string Text;
  // One box a character of Text. A space put between two pieces spans their gap; a line
  // break is an empty box at its line's right end.
  std::vector<TpqRect> Boxes;
  // The line of each character of Text, 0 for the top line.
  std::vector<int> Lines;
  // Whether each character of Text is drawn right to left (a right-to-left letter, or a blank
  // or sign among them): the side of its box its reading starts from.
  std::vector<bool> Rtl;

  // Characters [from, to) as UTF-8, lines joined by '\n' (what the clipboard receives).
  std::string Utf8(size_t from, size_t to) const;
  // One rectangle a line that characters [from, to) touch: the union of their boxes there.
  std::vector<TpqRect> RangeBoxes(size_t from, size_t to) const;
  // The position between two characters (0..Text.size()) nearest the page point (x, y): on
  // the line at that height (the nearest line when none is), before the character whose
  // left half holds x. On a line with right-to-left characters: at the character nearest x,
  // before it when x is in the half its reading starts from, else after it. Above the first
  // line is 0, below the last is the end.
  size_t PositionAt(double x, double y) const;
};

// The pieces in reading order, with the spaces and line breaks between them.
TpqPageText BuildPageText(std::vector<TpqTextPiece> pieces);
// The text a metafile draws when played at its own size with its top-left at (0, 0).
TpqPageText ExtractMetafileText(const vcl::TMetafile& metafile);
// The text drawn on page `page` (1-based) of doc; empty outside the page range.
TpqPageText ExtractPageText(TpqDocument& doc, int page);

// A place in a document's text: characters [Start, Start + Length) of page Page's text.
struct TpqTextMatch {
  int Page = 0;
  size_t Start = 0, Length = 0;
  bool operator==(const TpqTextMatch&) const = default;
};

// Where query occurs in text, left to right, matches not overlapping (Page left 0). Blanks
// at the query's ends are dropped; a blank inside it matches any run of blanks and line
// breaks; letters match in either case unless matchCase. An empty query occurs nowhere.
std::vector<TpqTextMatch> FindInText(std::u16string_view text, std::u16string_view query, bool matchCase);

// The text of a document's pages, each read once when first asked for. The document must
// outlive this object.
class TpqDocumentText {
public:
  explicit TpqDocumentText(TpqDocument& doc);
  ~TpqDocumentText();
  TpqDocumentText(const TpqDocumentText&) = delete;
  TpqDocumentText& operator=(const TpqDocumentText&) = delete;

  // Page `page` (1-based); an empty text outside the document.
  const TpqPageText& Page(int page);
  // Every match of query on one page.
  std::vector<TpqTextMatch> FindOnPage(int page, std::u16string_view query, bool matchCase);
  // The first match after `from` (forward: starting after from.Start, or at it when
  // from.Length is 0) or the last one before it (backward), going on over the next
  // (previous) pages and round the document to `from` again. Nothing when the query occurs
  // nowhere.
  std::optional<TpqTextMatch> FindNext(std::u16string_view query, bool matchCase, const TpqTextMatch& from,
                                       bool backward);

private:
  TpqDocument& fDocument;  // not owned
  std::vector<std::unique_ptr<TpqPageText>> fPages;
};

}  // namespace quill
