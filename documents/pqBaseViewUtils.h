// The GUI-free half of the viewer windows: the page-range grammar shared by every printing
// viewer, the print dialog and the converter, the even/odd filter of the print dialog, the
// collated print loop, the zoom list of the main window, the page-entry rules and the
// input-kind lookup. Nothing here knows about Qt, so the command-line converter can use it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

// The page-range grammar: items separated by commas; in an item the digits before the
// first hyphen are the start, the digits after a hyphen the end (a missing start is 1, a
// missing end is LastPage); every other character is ignored. An empty range selects every
// page. Items are tested left to right and the test stops at the first one that selects
// Page. An item with neither digit nor hyphen cannot be read as a page number and raises
// vcl::EConvertError when the test reaches it.
bool IsPageInRange(std::string_view range, int page, int lastPage);

// Every page of 1..lastPage that the range selects, in order. Reads the whole range first,
// so an unreadable item raises before anything is printed.
std::vector<int> SelectedPages(std::string_view range, int lastPage);

enum TpqPageParity { ppEven, ppOdd };

// The print dialog's even/odd filter: the pages of 1..pageCount with the wanted parity that
// the range selects, as a plain comma-separated list ("1,3,5,7"). Empty when none is.
std::string FilterRangeByParity(std::string_view range, int pageCount, TpqPageParity parity);

// The collated print loop: Copies times over the selected pages (1, 2, 3, 1, 2, 3), one
// job. beginJob runs before the first page, newPage before every later one, endJob once at
// the end; with no page selected (or copies < 1) none of them runs. An error raised by
// drawPage ends the job (endJob with aborted = true) before it travels on.
struct TpqPrintJobCallbacks {
  std::function<void()> beginJob;
  std::function<void()> newPage;
  std::function<void(int page)> drawPage;
  std::function<void(bool aborted)> endJob;
};
// Returns the number of sheets printed.
int RunPrintLoop(std::string_view range, int copies, int pageCount, const TpqPrintJobCallbacks& job);

// The main window's zoom list, indexes 0..8, from largest to "Full page".
const std::vector<std::string>& ZoomItems();
int ZoomItemIndex(std::string_view text);  // -1 when the text is not in the list
// Zoom in steps towards "200%", zoom out towards "Full page"; both stop at their end.
int ZoomInIndex(int index);
int ZoomOutIndex(int index);
// A zoom text read as a percentage: every character but the last as an integer, 0 when
// they are not a number ("75%" -> 75, "abc%" -> 0).
int ZoomPercent(std::string_view zoom);

// The page number that a typed page entry leads to, and what the edit shows afterwards.
struct TpqPageEntry {
  int page;
  std::string editText;
};
// n above pageCount goes to the last page, n below 1 to page 1; raises EConvertError when
// the trimmed text is not a number.
TpqPageEntry ResolvePageEntry(std::string_view text, int pageCount);

// Page-setup values come in thousandths of an inch; the viewer keeps pixels at 96 per inch.
double ThousandthsInchToPx(double thousandths);

// The input kind of a file: the 1-based row of its kind in the input-kind table
// (documents/pqDocument.h, InputKinds), 100 when it has none.
constexpr int ikUnsupported = 100;
// The extension after the last dot of the file-name part, without the dot, lower-cased; empty
// when the name has no dot. Every lookup of an input kind by file name goes through it.
std::string InputExtensionOf(std::string_view fileName);
int GetInputKind(std::string_view fileName);

}  // namespace quill
