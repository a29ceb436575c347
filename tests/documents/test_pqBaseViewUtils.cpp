/*
 * Checks the viewer's helper functions against fixed inputs. It covers the page-range grammar of
 * IsPageInRange and FilterRangeByParity, and RunPrintLoop driven through recording callbacks. It
 * also covers the zoom list steps, clamping of a typed page number, input-kind lookup by file
 * name, and the thousandths-of-an-inch to pixel conversion. Each test builds its inputs locally
 * and compares returned values or recorded event sequences, so no test depends on another's state.
 * Recorder turns the four print-job callbacks into a string log whose order shows when a job
 * opens, where pages are separated and how it ends.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "documents/pqBaseViewUtils.h"
#include "documents/pqDocument.h"
#include "platform/SysUtils.h"

using namespace quill;

namespace {

// One row of the range table: the range text, the page asked about, the document's last page
// (which fills in an open end), and whether that page is expected to be selected.
struct RangeCase {
  const char* range;
  int page;
  int lastPage;
  bool selected;
};

// Traced example: for "1,3,5-12", page 13 matches neither 1 nor 3 and lies above 12, so it is not
// selected. "1-2-3" reads its end as 23, so page 23 is selected and 24 is not.
TEST(IsPageInRange, GrammarTable) {
  const RangeCase cases[] = {
      {"", 7, 10, true},     // empty range: every page
      {"   ", 7, 10, true},  // only blanks reads as empty
      {"2-", 10, 10, true},  // missing end is the last page
      {"2-", 1, 10, false},
      {"-3", 1, 10, true},  // missing start is 1
      {"-3", 4, 10, false},
      {"-", 4, 10, true},     // lone hyphen: everything
      {"5-3", 4, 10, false},  // start above end selects nothing
      {"5-3", 5, 10, false},
      {"300-400", 350, 500, true},  // numbers above a byte behave like any other
      {"1,3,5-12", 1, 20, true},
      {"1,3,5-12", 2, 20, false},
      {"1,3,5-12", 3, 20, true},
      {"1,3,5-12", 4, 20, false},
      {"1,3,5-12", 5, 20, true},
      {"1,3,5-12", 12, 20, true},
      {"1,3,5-12", 13, 20, false},
      {"1 - 5", 5, 10, true},  // spaces are ignored
      {"1 - 5", 6, 10, false},
      {"1-2-3", 23, 30, true},  // a second hyphen's digits still add to the end
      {"1-2-3", 24, 30, false},
      {"4,x", 4, 10, true},  // stops at the first item that selects
      {"7", 7, 10, true},
      {"7", 8, 10, false},
      {"99999999999999", 1, 10, false},  // an overlong number does not wrap round
  };
  // Each case carries its own message, so a failure names the range, page and last page.
  for (const auto& c : cases)
    EXPECT_EQ(IsPageInRange(c.range, c.page, c.lastPage), c.selected)
        << "range '" << c.range << "' page " << c.page << " of " << c.lastPage;
}

// An unreadable item raises EConvertError only when the scan reaches it. Every range here fails
// for page 5 because no earlier item selects that page, while the table above shows "4,x"
// returning true for page 4 before "x" is reached.
TEST(IsPageInRange, UnreadableItemRaisesWhenReached) {
  for (const char* range : {"4,x", "4,,5", ",4", "4,", "abc"})
    EXPECT_THROW(IsPageInRange(range, 5, 10), vcl::EConvertError) << range;
  // The message has to quote the offending item, so the catch looks for 'x' inside it.
  try {
    IsPageInRange("4,x", 5, 10);
  } catch (const vcl::EConvertError& e) {
    EXPECT_NE(e.Message().find("'x'"), std::string::npos) << e.Message();
  }
}

// The result lists single pages separated by commas: "1-5" of 5 pages kept to even gives "2,4". An
// empty range means every page of the 4, so odd keeps "1,3", and a range holding no page of the
// wanted parity gives an empty string.
TEST(FilterRangeByParity, PrintDialogCases) {
  EXPECT_EQ(FilterRangeByParity("1,3,5-7", 10, ppOdd), "1,3,5,7");
  EXPECT_EQ(FilterRangeByParity("1-5", 5, ppEven), "2,4");
  EXPECT_EQ(FilterRangeByParity("1-1", 1, ppEven), "");
  EXPECT_EQ(FilterRangeByParity("", 4, ppOdd), "1,3");
}

// Logs each print-job callback as a string: "begin" when the job opens, "new" for each page break,
// the page number for each page drawn, and "abort" or "end" when the job closes.
struct Recorder {
  std::vector<std::string> events;
  // failOnPage makes the draw callback throw on that page; the default 0 matches none of the pages
  // these tests draw.
  TpqPrintJobCallbacks Callbacks(int failOnPage = 0) {
    return {[this] { events.push_back("begin"); }, [this] { events.push_back("new"); },
            [this, failOnPage](int p) {
              // Throwing before the push keeps the failed page out of the log, so the expected
              // sequence ends with "new" and then "abort".
              if (p == failOnPage) throw vcl::Exception("draw failed");
              events.push_back(std::to_string(p));
            },
            [this](bool aborted) { events.push_back(aborted ? "abort" : "end"); }};
  }
};

// Range "2-3" with 2 copies draws 4 pages, and the return value counts them. The copies run one
// after another inside a single begin/end pair, with a "new" between every two pages but none
// before the first.
TEST(RunPrintLoop, CopiesAreCollatedInOneJob) {
  Recorder r;
  EXPECT_EQ(RunPrintLoop("2-3", 2, 5, r.Callbacks()), 4);
  EXPECT_EQ(r.events, (std::vector<std::string>{"begin", "2", "new", "3", "new", "2", "new", "3", "end"}));
}

// An empty selection (start above end) and zero copies both return 0 without calling begin, so the
// shared log stays empty across both calls.
TEST(RunPrintLoop, NothingSelectedOpensNoJob) {
  Recorder r;
  EXPECT_EQ(RunPrintLoop("5-3", 1, 10, r.Callbacks()), 0);
  EXPECT_EQ(RunPrintLoop("1-10", 0, 10, r.Callbacks()), 0);
  EXPECT_TRUE(r.events.empty());
}

// The range is checked before the job opens, so the bad item leaves no event at all. A draw
// failure on page 2 closes the job with "abort", and the exception still reaches the caller.
TEST(RunPrintLoop, BadRangeFailsBeforeTheJobAndDrawErrorEndsIt) {
  Recorder r;
  EXPECT_THROW(RunPrintLoop("4,x", 1, 10, r.Callbacks()), vcl::EConvertError);
  EXPECT_TRUE(r.events.empty());
  EXPECT_THROW(RunPrintLoop("1-3", 1, 10, r.Callbacks(2)), vcl::Exception);
  EXPECT_EQ(r.events, (std::vector<std::string>{"begin", "1", "new", "abort"}));
}

// The zoom list has 9 entries. ZoomInIndex moves toward index 0 and ZoomOutIndex toward 8, each
// stopping at its end. ZoomItemIndex gives -1 for text not in the list, and ZoomPercent gives 0
// when no number precedes the percent sign.
TEST(Zoom, StepsStopAtBothEnds) {
  EXPECT_EQ(ZoomItems().size(), 9u);
  EXPECT_EQ(ZoomInIndex(0), 0);
  EXPECT_EQ(ZoomInIndex(2), 1);
  EXPECT_EQ(ZoomOutIndex(8), 8);
  EXPECT_EQ(ZoomOutIndex(6), 7);
  EXPECT_EQ(ZoomItemIndex("Page width"), 7);
  EXPECT_EQ(ZoomItemIndex("33%"), -1);
  EXPECT_EQ(ZoomPercent("75%"), 75);
  EXPECT_EQ(ZoomPercent("abc%"), 0);
  EXPECT_EQ(ZoomPercent(""), 0);
}

// A typed page is trimmed and clamped to 1..pageCount, and editText returns the clamped value so
// the edit box can show it: "12" of 5 becomes 5. Text that is not a number raises instead of being
// clamped.
TEST(ResolvePageEntry, ClampsToTheDocument) {
  EXPECT_EQ(ResolvePageEntry("0", 5).page, 1);
  EXPECT_EQ(ResolvePageEntry("0", 5).editText, "1");
  EXPECT_EQ(ResolvePageEntry("12", 5).page, 5);
  EXPECT_EQ(ResolvePageEntry("12", 5).editText, "5");
  EXPECT_EQ(ResolvePageEntry(" 3 ", 5).page, 3);
  EXPECT_EQ(ResolvePageEntry(" 3 ", 5).editText, "3");
  EXPECT_THROW(ResolvePageEntry("abc", 5), vcl::EConvertError);
}

// The viewer picks its window by GetInputKind and the converter its route by FindInputKind:
// both read the one input-kind table, so they agree on every name.
TEST(InputKinds, ViewerAndConverterAgreeOnEveryName) {
  // kind is a one-based row of InputKinds(), which is why its table entry is found at kind - 1.
  struct Case {
    const char* name;
    int kind;  // the viewer's row, ikUnsupported for none
  };
  // Matching goes by the last extension and ignores case: "archive.tar.gif" takes the gif row and
  // "notes.Txt" the txt row. A dot inside a directory name does not count, a name ending in a dot
  // has no kind, and ".txt" alone reads as a txt extension.
  const Case cases[] = {
      {"/tmp/REPORT.ACE", 1},
      {"a.jpeg", 12},
      {"a.jpg", 13},
      {"page.HTM", 8},
      {"page.html", 7},
      {"scan.tiff", 16},
      {"scan.tif", 18},  // the short spelling, after the 17 first names
      {"txt", ikUnsupported},
      {"/tmp/noextension", ikUnsupported},
      {"/tmp/dir.ace/noextension", ikUnsupported},
      {"archive.tar.gif", 17},
      {"trailing.", ikUnsupported},
      {".txt", 9},
      {"notes.Txt", 9},
  };
  // SCOPED_TRACE attaches the file name to every failure inside this iteration.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetInputKind(c.name), c.kind);
    const TpqInputKind* row = FindInputKind(c.name);
    if (c.kind == ikUnsupported) {
      EXPECT_EQ(row, nullptr);
    } else {
      ASSERT_NE(row, nullptr);
      // The pointer must be the very table entry, which shows that both lookups read the same
      // table.
      EXPECT_EQ(row, &InputKinds()[static_cast<size_t>(c.kind - 1)]);
    }
  }
  // InputKindOfExtension accepts the extension with or without its leading dot and in any case,
  // and returns the same row as a lookup by full file name.
  EXPECT_EQ(InputKindOfExtension(".HTM"), FindInputKind("x.htm"));
  EXPECT_EQ(InputKindOfExtension("txt"), FindInputKind("x.txt"));
}

// Thousandths of an inch are multiplied by 96 pixels per inch and divided by 1000: 500 gives 48,
// 8500 gives 816, and 11000 gives 1056.
TEST(PageSetup, ThousandthsOfAnInchToPixels) {
  EXPECT_DOUBLE_EQ(ThousandthsInchToPx(500), 48.0);
  EXPECT_DOUBLE_EQ(ThousandthsInchToPx(8500), 816.0);
  EXPECT_DOUBLE_EQ(ThousandthsInchToPx(11000), 1056.0);
}

}  // namespace
