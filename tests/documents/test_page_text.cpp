// The text of a page as drawn: reading order with the spaces and line breaks between pieces,
// the boxes of the characters, the position under a point, and find over a document.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "documents/pqDocument.h"
#include "documents/pqPageText.h"
#include "platform/CodePage.h"
#include "platform/Fonts.h"
#include "platform/Metafile.h"
#include "platform/Screen.h"
#include "support/PictureSimilarity.h"

using namespace quill;
using vcl::bsClear;
using vcl::clWhite;
using vcl::Rect;
using vcl::TBitmap;
using vcl::TRect;

namespace {

// A piece of text whose characters are each `width` wide and `height` high from (left, top).
TpqTextPiece Piece(const char* utf8, double left, double top, double width = 10, double height = 20) {
  TpqTextPiece p;
  p.Text = vcl::Utf8ToUtf16(utf8);
  for (size_t i = 0; i < p.Text.size(); ++i)
    p.Boxes.push_back({left + double(i) * width, top, left + double(i + 1) * width, top + height});
  return p;
}

// The same for a right-to-left word: its first character is drawn at the right end.
TpqTextPiece RtlPiece(const char* utf8, double left, double top, double width = 10, double height = 20) {
  TpqTextPiece p = Piece(utf8, left, top, width, height);
  std::reverse(p.Boxes.begin(), p.Boxes.end());
  return p;
}

std::string All(const TpqPageText& t) { return t.Utf8(0, t.Text.size()); }

// Pages of words, each page's text drawn at (50, 50) in one call.
class TWordsDocument : public TpqDocument {
public:
  explicit TWordsDocument(std::vector<std::string> pages) : TpqDocument("words"), fPages(std::move(pages)) {}
  int PageCount() const override { return int(fPages.size()); }
  TpqDocPageSize PageSize(int) const override { return {}; }
  void DrawPage(int page, TCanvas& canvas, const TRect&) override { canvas.TextOut(50, 50, fPages[page - 1]); }
  void ExportTo(const std::string&, const std::string&, TpqCustomDocumentEngine&) override {}

private:
  std::vector<std::string> fPages;
};

}  // namespace

TEST(PageText, PiecesInReadingOrder) {
  struct Case {
    const char* name;
    std::vector<TpqTextPiece> pieces;
    const char* expected;
  };
  const Case cases[] = {
      {"touching pieces are one word", {Piece("Hel", 0, 0), Piece("lo", 30, 0)}, "Hello"},
      {"pieces apart are words apart", {Piece("Hello", 0, 0), Piece("world", 60, 0)}, "Hello world"},
      {"lines top to bottom, left to right",
       {Piece("world", 60, 0), Piece("second", 0, 40), Piece("Hello", 0, 2)},
       "Hello world\nsecond"},
      {"a tall piece beside two lines is on the first",
       {Piece("BIG", 0, 0, 30, 60), Piece("one", 100, 5), Piece("two", 100, 30)},
       "BIG one\ntwo"},
      {"blank pieces add nothing", {Piece("a", 0, 0), Piece("  ", 20, 0), Piece("b", 40, 0)}, "a b"},
      {"a blank at a piece's end is the space", {Piece("a ", 0, 0), Piece("b", 40, 0)}, "a b"},
      {"right-to-left words read from the right", {RtlPiece("עולם", 0, 0), RtlPiece("שלום", 60, 0)}, "שלום עולם"},
      {"a number and a Latin phrase keep their order in a right-to-left line",
       {RtlPiece("חדש", 0, 0), Piece("Vistrane", 40, 0), Piece("Pro", 130, 0), Piece("120", 170, 0),
        RtlPiece("מחיר", 210, 0)},
       "מחיר 120 Vistrane Pro חדש"},
      {"a right-to-left name in a left-to-right line",
       {Piece("Customer", 0, 0), Piece("name:", 90, 0), RtlPiece("כהן", 150, 0), RtlPiece("אבי", 190, 0)},
       "Customer name: אבי כהן"},
      {"each line reads its own way",
       {RtlPiece("עולם", 0, 0), RtlPiece("שלום", 60, 0), Piece("Hello", 0, 40), Piece("world", 60, 40)},
       "שלום עולם\nHello world"},
  };
  for (const Case& c : cases) {
    const TpqPageText page = BuildPageText(c.pieces);
    EXPECT_EQ(All(page), c.expected) << c.name;
    EXPECT_EQ(page.Boxes.size(), page.Text.size()) << c.name;
  }
}

TEST(PageText, BoxesOfARangeAndThePositionUnderAPoint) {
  const TpqPageText page = BuildPageText({Piece("Hello", 0, 0), Piece("world", 60, 0), Piece("second", 0, 40)});
  ASSERT_EQ(All(page), "Hello world\nsecond");
  // "world\nsec": one rectangle a line, the line break left out.
  const std::vector<TpqRect> boxes = page.RangeBoxes(6, 15);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], (TpqRect{60, 0, 110, 20}));
  EXPECT_EQ(boxes[1], (TpqRect{0, 40, 30, 60}));
  // The space between the pieces spans their gap.
  EXPECT_EQ(page.RangeBoxes(4, 7), (std::vector<TpqRect>{{40, 0, 70, 20}}));

  struct Case {
    double x, y;
    size_t position;
  };
  const Case cases[] = {
      {-5, -5, 0},    // above the text
      {24, 10, 2},    // the left half of the second 'l'
      {26, 10, 3},    // its right half
      {500, 10, 11},  // past the line's end: before the line break
      {12, 33, 13},   // nearer the second line than the first
      {5, 100, 18},   // below the text
  };
  for (const Case& c : cases) EXPECT_EQ(page.PositionAt(c.x, c.y), c.position) << c.x << "," << c.y;
  EXPECT_EQ(page.Utf8(12, 100), "second");
}

// In a right-to-left line the characters read from the right: ranges and positions follow
// the glyphs under the mouse.
TEST(PageText, BoxesAndPositionsOfARightToLeftLine) {
  const TpqPageText page = BuildPageText({RtlPiece("עולם", 0, 0), RtlPiece("שלום", 60, 0), Piece("abc", 0, 40)});
  ASSERT_EQ(All(page), "שלום עולם\nabc");
  EXPECT_EQ(page.RangeBoxes(0, 4), (std::vector<TpqRect>{{60, 0, 100, 20}}));
  EXPECT_EQ(page.RangeBoxes(5, 9), (std::vector<TpqRect>{{0, 0, 40, 20}}));
  EXPECT_EQ(page.RangeBoxes(4, 5), (std::vector<TpqRect>{{40, 0, 60, 20}}));  // the space spans the gap

  struct Case {
    double x, y;
    size_t position;
  };
  const Case cases[] = {
      {200, 10, 0},  // right of the line: its start
      {96, 10, 0},   // the right half of the first letter
      {93, 10, 1},   // its left half
      {62, 10, 4},   // the left half of the first word's last letter: after it
      {55, 10, 4},   // the right half of the gap: before the space
      {45, 10, 5},   // its left half: after it
      {-5, 10, 9},   // left of the line: its end, before the line break
      {12, 45, 11},  // the next line reads left to right as before
  };
  for (const Case& c : cases) EXPECT_EQ(page.PositionAt(c.x, c.y), c.position) << c.x << "," << c.y;
  // Dragging from the right edge of the second word to its left edge selects that word.
  EXPECT_EQ(page.Utf8(page.PositionAt(39, 10), page.PositionAt(1, 10)), "עולם");
}

TEST(PageText, FindInText) {
  struct Case {
    const char *text, *query;
    bool matchCase;
    std::vector<size_t> starts;
  };
  const Case cases[] = {
      {"Total due 10.00", "total DUE", false, {0}},   {"Total due", "total", true, {}},
      {"Subtotal\n  due", " total due ", false, {3}},  // blanks and a line break as one blank
      {"Totaldue", "total due", false, {}},           {"aaaa", "aa", false, {0, 2}},
      {"Äpfel und äpfel", "ÄPFEL", false, {0, 10}},   {"Привет, ПРИВЕТ", "привет", false, {0, 8}},
      {"Привет, ПРИВЕТ", "привет", true, {}},         {"anything", "   ", false, {}},
  };
  for (const Case& c : cases) {
    std::vector<size_t> starts;
    for (const TpqTextMatch& m : FindInText(vcl::Utf8ToUtf16(c.text), vcl::Utf8ToUtf16(c.query), c.matchCase))
      starts.push_back(m.Start);
    EXPECT_EQ(starts, c.starts) << c.text << " / " << c.query;
  }
}

// Text drawn through a canvas comes back through the metafile processor with its characters
// where they were drawn, whatever the code page.
TEST(PageText, TextOfADrawnMetafile) {
  vcl::SetScreenPixelsPerInch(96);
  vcl::TMetafile mf;
  mf.SetSize(400, 200);
  vcl::TFont font;
  font.SetName("Arial");
  font.SetHeight(-16);
  const int invoiceWidth = vcl::TextExtent(font, "Invoice").cx;
  {
    vcl::TMetafileCanvas canvas(mf);
    canvas.Font().Assign(font);
    canvas.TextOut(40, 30, "Invoice");
    canvas.TextOut(40 + invoiceWidth + 12, 30, "total");
    canvas.TextOutW(40, 80, u"Привет мир");
  }
  const TpqPageText page = ExtractMetafileText(mf);
  EXPECT_EQ(All(page), "Invoice total\nПривет мир");
  EXPECT_NEAR(page.Boxes[0].Left, 40, 1);
  EXPECT_NEAR(page.Boxes[0].Top, 30, 1);
  EXPECT_NEAR(page.Boxes[6].Right, 40 + invoiceWidth, 1);
  EXPECT_NEAR(page.Boxes[8].Left, 40 + invoiceWidth + 12, 1);
}

// The ink of a bitmap inside r, cut to its own bounds on a white picture.
TBitmap InkIn(const TBitmap& b, const TRect& r) {
  int l = r.Right, t = r.Bottom, rr = r.Left - 1, bb = r.Top - 1;
  for (int y = std::max(0, r.Top); y < std::min(r.Bottom, b.Height()); ++y)
    for (int x = std::max(0, r.Left); x < std::min(r.Right, b.Width()); ++x)
      if (b.Pixel(x, y) != clWhite) l = std::min(l, x), t = std::min(t, y), rr = std::max(rr, x), bb = std::max(bb, y);
  TBitmap out(std::max(1, rr - l + 1), std::max(1, bb - t + 1));
  out.Fill(clWhite);
  for (int y = t; y <= bb; ++y)
    for (int x = l; x <= rr; ++x) out.SetPixel(x - l, y - t, b.Pixel(x, y));
  return out;
}

// Hebrew and Arabic drawn in one call each, and a right-to-left line set word by word with a
// number and a Latin name in it: the text reads in logical order, a word typed in that order
// is found, and its boxes lie over the glyphs the page shows for it.
TEST(PageText, RightToLeftLinesOfADrawnMetafile) {
  vcl::SetScreenPixelsPerInch(96);
  vcl::TFont font;
  font.SetName("DejaVu Sans");
  font.SetHeight(-20);
  auto draw = [&](TCanvas& c) {
    c.Brush().SetStyle(bsClear);
    c.Font().Assign(font);
    c.TextOutW(40, 20, u"שלום לכולם");
    c.TextOutW(40, 70, u"مرحبا بالعالم");
    // Right to left from x = 460: each word where a right-aligned paragraph puts it.
    int x = 460;
    for (const char16_t* word : {u"מחיר", u"120", u"Vistrane Pro", u"חדש"}) {
      x -= vcl::TextExtentW(font, word).cx;
      c.TextOutW(x, 120, word);
      x -= 12;
    }
  };
  vcl::TMetafile mf;
  mf.SetSize(500, 160);
  {
    vcl::TMetafileCanvas canvas(mf);
    draw(canvas);
  }
  const TpqPageText page = ExtractMetafileText(mf);
  ASSERT_EQ(All(page), "שלום לכולם\nمرحبا بالعالم\nמחיר 120 Vistrane Pro חדש");

  TBitmap drawn(500, 160);
  drawn.Fill(clWhite);
  drawn.Canvas().StretchDraw(Rect(0, 0, 500, 160), mf);
  for (const char* word : {"שלום", "לכולם", "بالعالم", "مرحبا", "120", "Vistrane Pro", "חדש"}) {
    const std::u16string query = vcl::Utf8ToUtf16(word);
    const std::vector<TpqTextMatch> found = FindInText(page.Text, query, false);
    ASSERT_EQ(found.size(), 1u) << word;
    const std::vector<TpqRect> boxes = page.RangeBoxes(found[0].Start, found[0].Start + found[0].Length);
    ASSERT_EQ(boxes.size(), 1u) << word;
    const TpqRect& b = boxes[0];
    // The page's ink in the word's box is the word drawn alone.
    TBitmap alone(300, 40);
    alone.Fill(clWhite);
    alone.Canvas().Brush().SetStyle(bsClear);
    alone.Canvas().Font().Assign(font);
    alone.Canvas().TextOutW(10, 5, query);
    const TRect box(int(std::floor(b.Left)), int(std::floor(b.Top)), int(std::ceil(b.Right)), int(std::ceil(b.Bottom)));
    const TBitmap inBox = InkIn(drawn, box), own = InkIn(alone, Rect(0, 0, 300, 40));
    EXPECT_NEAR(inBox.Width(), own.Width(), 2) << word;
    EXPECT_GT(testsupport::ComparePictures(inBox, own, 1).Figure(), 0.95) << word;
    // Selecting by dragging across the word from its right end to its left end.
    const double y = (b.Top + b.Bottom) / 2;
    const size_t from = page.PositionAt(b.Right - 1, y), to = page.PositionAt(b.Left + 1, y);
    EXPECT_EQ(page.Utf8(std::min(from, to), std::max(from, to)), word);
  }
}

TEST(PageText, FindNextGoesOnOverPagesAndRoundTheDocument) {
  vcl::SetScreenPixelsPerInch(96);
  TWordsDocument doc({"alpha beta", "gamma", "beta beta"});
  TpqDocumentText text(doc);
  struct Case {
    const char* query;
    TpqTextMatch from;
    bool backward;
    std::optional<TpqTextMatch> found;
  };
  const Case cases[] = {
      {"beta", {1, 0, 0}, false, TpqTextMatch{1, 6, 4}},
      {"beta", {1, 6, 4}, false, TpqTextMatch{3, 0, 4}},
      {"beta", {3, 0, 4}, false, TpqTextMatch{3, 5, 4}},
      {"beta", {3, 5, 4}, false, TpqTextMatch{1, 6, 4}},  // round the document
      {"beta", {1, 6, 4}, true, TpqTextMatch{3, 5, 4}},
      {"beta", {2, 0, 0}, true, TpqTextMatch{1, 6, 4}},
      {"gamma", {2, 0, 5}, false, TpqTextMatch{2, 0, 5}},  // the only one: itself again
      {"delta", {1, 0, 0}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text.FindNext(vcl::Utf8ToUtf16(c.query), false, c.from, c.backward), c.found)
        << c.query << " from page " << c.from.Page << " at " << c.from.Start << (c.backward ? " backward" : "");
  }
}
