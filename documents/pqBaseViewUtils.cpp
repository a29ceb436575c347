/*
 * Implements the page-range grammar, the print loop, the zoom list and the page-entry and
 * input-kind helpers. A range is split at commas, and each item is read into a RangeItem and
 * tested by ItemSelects. SelectedPages and FilterRangeByParity test every page through
 * IsPageInRange, and RunPrintLoop drives its callbacks over the result of SelectedPages.
 */
#include "documents/pqBaseViewUtils.h"

#include <climits>

#include "documents/pqDocument.h"
#include "platform/SysUtils.h"

namespace quill {

namespace {

// One comma-separated item of a range text, read once.
struct RangeItem {
  // hasStart and hasEnd record whether digits appeared on each side, so a missing side can be told
  // from an explicit 0.
  bool hasHyphen = false;
  bool hasStart = false;
  bool hasEnd = false;
  int start = 0;
  int end = 0;
};

// Page numbers are Integers; a longer run of digits stays at the largest one instead of
// wrapping round to some unrelated page.
void AddDigit(int& value, char digit) {
  const int d = digit - '0';
  // The test runs before the multiplication so the int never overflows. With value 214748364 and
  // digit 8, (2147483647 - 8) / 10 is 214748363, so the value is pinned at INT_MAX; with digit 7
  // it becomes exactly 2147483647.
  if (value > (INT_MAX - d) / 10) {
    value = INT_MAX;
    return;
  }
  value = value * 10 + d;
}

RangeItem ReadItem(std::string_view item) {
  RangeItem r;
  for (char c : item) {
    if (c == '-') {
      r.hasHyphen = true;
      continue;
    }
    if (c < '0' || c > '9') continue;
    // Digits after any hyphen belong to the end, so "3-5-7" reads as start 3, end 57.
    if (r.hasHyphen) {
      AddDigit(r.end, c);
      r.hasEnd = true;
    } else {
      AddDigit(r.start, c);
      r.hasStart = true;
    }
  }
  // An item of other characters only, or an empty one such as the middle of "1,,2", raises here.
  if (!r.hasHyphen && !r.hasStart)
    throw vcl::EConvertError("'" + vcl::Trim(item) + "' is not a valid page number or range");
  return r;
}

bool ItemSelects(const RangeItem& r, int page, int lastPage) {
  // With lastPage 10: "4" selects page 4, "3-" pages 3..10, "-2" pages 1..2, a lone "-" every
  // page, and "5-3" none.
  if (!r.hasHyphen) return page == r.start;
  const int first = r.hasStart ? r.start : 1;
  const int last = r.hasEnd ? r.end : lastPage;
  return page >= first && page <= last;
}

// A range holding nothing but blanks is as good as an empty one: the grammar ignores them.
bool IsBlank(std::string_view range) { return vcl::Trim(range).empty(); }

}  // namespace

bool IsPageInRange(std::string_view range, int page, int lastPage) {
  if (IsBlank(range)) return true;
  size_t pos = 0;
  for (;;) {
    const size_t comma = range.find(',', pos);
    const std::string_view item =
        range.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
    if (ItemSelects(ReadItem(item), page, lastPage)) return true;
    if (comma == std::string_view::npos) return false;
    pos = comma + 1;
  }
}

std::vector<int> SelectedPages(std::string_view range, int lastPage) {
  std::vector<int> pages;
  for (int p = 1; p <= lastPage; ++p)
    if (IsPageInRange(range, p, lastPage)) pages.push_back(p);
  return pages;
}

std::string FilterRangeByParity(std::string_view range, int pageCount, TpqPageParity parity) {
  std::string result;
  const int wanted = parity == ppEven ? 0 : 1;
  for (int n = 1; n <= pageCount; ++n) {
    // Example: range "2-5" over 6 pages with ppOdd gives "3,5".
    if (n % 2 != wanted || !IsPageInRange(range, n, pageCount)) continue;
    if (!result.empty()) result += ',';
    result += std::to_string(n);
  }
  return result;
}

int RunPrintLoop(std::string_view range, int copies, int pageCount, const TpqPrintJobCallbacks& job) {
  if (copies < 1) return 0;
  // Reading the range up front means a bad item stops the print before a job is opened.
  const std::vector<int> pages = SelectedPages(range, pageCount);
  if (pages.empty()) return 0;
  int sheets = 0;
  try {
    for (int copy = 0; copy < copies; ++copy) {
      for (int p : pages) {
        // The sheet count tells the first sheet from later ones, so beginJob runs once across all
        // copies. With copies 2 and pages {1,3}, the loop draws 1,3,1,3 and returns 4.
        if (sheets == 0) {
          job.beginJob();
        } else {
          job.newPage();
        }
        ++sheets;
        job.drawPage(p);
      }
    }
  } catch (...) {
    // If beginJob itself raised, sheets is still 0 and no job is ended.
    if (sheets > 0) job.endJob(true);
    throw;
  }
  job.endJob(false);
  return sheets;
}

const std::vector<std::string>& ZoomItems() {
  static const std::vector<std::string> items = {"200%", "150%", "100%",       "75%",      "50%",
                                                 "25%",  "10%",  "Page width", "Full page"};
  return items;
}

int ZoomItemIndex(std::string_view text) {
  const auto& items = ZoomItems();
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == text) return static_cast<int>(i);
  return -1;
}

int ZoomInIndex(int index) { return index > 0 ? index - 1 : index; }

int ZoomOutIndex(int index) {
  const int last = static_cast<int>(ZoomItems().size()) - 1;
  return index < last ? index + 1 : index;
}

int ZoomPercent(std::string_view zoom) {
  if (zoom.empty()) return 0;
  // "Page width" loses its last character and is still not a number, so it reads as 0.
  return vcl::StrToIntDef(zoom.substr(0, zoom.size() - 1), 0);
}

TpqPageEntry ResolvePageEntry(std::string_view text, int pageCount) {
  const int n = vcl::StrToInt(vcl::Trim(text));
  // With 5 pages: " 7 " gives {5, "5"}, "3" gives {3, "3"}, and "0" or "-2" gives {1, "1"}.
  if (n > pageCount) return {pageCount, std::to_string(pageCount)};
  if (n > 0) return {n, vcl::Trim(text)};
  return {1, "1"};
}

// 1000 thousandths is one inch, 96 px; 8500 gives 816.
double ThousandthsInchToPx(double thousandths) { return thousandths * 96.0 / 1000.0; }

std::string InputExtensionOf(std::string_view fileName) {
  // Only '/' separates folders here, so "/tmp/dir.ace/report" has no extension and "a.TAR.GZ"
  // gives "gz".
  const size_t slash = fileName.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return "";
  return vcl::LowerCase(name.substr(dot + 1));
}

int GetInputKind(std::string_view fileName) {
  const TpqInputKind* kind = FindInputKind(fileName);
  // The row's offset in the table plus one: "ace" is 1 and "tif" is 18.
  return kind ? static_cast<int>(kind - InputKinds().data()) + 1 : ikUnsupported;
}

}  // namespace quill
