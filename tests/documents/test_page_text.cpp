// The text of a page as drawn: reading order with the spaces and line breaks between pieces,
// the boxes of the characters, the position under a point, and find over a document.
#include <gtest/gtest.h>

#include "documents/pqDocument.h"
#include "documents/pqPageText.h"
#include "platform/CodePage.h"
#include "platform/Fonts.h"
#include "platform/Metafile.h"
#include "platform/Screen.h"

using namespace quill;

namespace {

// A piece of text whose characters are each `width` wide and `height` high from (left, top).
TpqTextPiece Piece(const char* utf8, double left, double top, double width = 10, double height = 20) {
  TpqTextPiece p;
  p.Text = vcl::Utf8ToUtf16(utf8);
  for (size_t i = 0; i < p.Text.size(); ++i)
    p.Boxes.push_back({left + double(i) * width, top, left + double(i + 1) * width, top + height});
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
