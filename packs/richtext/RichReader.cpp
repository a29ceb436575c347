// RTF reader: one pass over the bytes with a stack of group states. Every group carries the
// character and paragraph formatting and the destination its text goes to; destinations
// this reader does not use are skipped ("\*" ones and a fixed list of known ones).
//
// Bounds: groups nest at most kMaxDepth deep (a deeper file is refused), \binN never reads past the data, picture data
// is capped at kMaxPictureBytes and decoded by the platform codecs (which cap pixel counts), displayed picture sizes
// are clamped, and a row holds at most kMaxCells cells.
#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <map>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "packs/richtext/RichCodePages.h"
#include "packs/richtext/RichDocument.h"
#include "platform/CodePage.h"
#include "platform/Codecs.h"
#include "platform/Metafile.h"
#include "platform/SysUtils.h"
#include "platform/Wmf.h"

namespace richtext {

namespace {

// Deeper nesting makes openGroup throw, so a deeply nested file is refused instead of letting
// fStack grow without bound.
constexpr int kMaxDepth = 200;
// Caps both the cell definitions of a row (\cellx) and the cells filled per row (\cell); any
// beyond it are dropped.
constexpr int kMaxCells = 63;
// 64 MiB. Picture bytes past this set PictState::truncated, and finishPicture then leaves the
// picture out with a warning.
constexpr size_t kMaxPictureBytes = 64u << 20;
// Largest displayed picture side in twips: 20 × 1440 × 10 = 288000, that is 200 inches at 1440
// twips per inch. finishPicture scales larger pictures down to it.
constexpr int kMaxPictureTwips = 20 * 1440 * 10;  // 200 inches
// Levels kept per list definition. Minus one, it is also the upper clamp for \ilvl.
constexpr int kMaxListLevels = 9;

// Maps a byte to its hex digit value, or to -1 for any byte other than 0-9, a-f and A-F, so
// picture data is read with one lookup per byte.
const std::array<int8_t, 256> kHexValue = [] {
  std::array<int8_t, 256> t{};
  t.fill(-1);
  for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<int8_t>(i);
  for (int i = 0; i < 6; ++i) t['a' + i] = t['A' + i] = static_cast<int8_t>(10 + i);
  return t;
}();

// Where the text of the current group goes. Nested groups inherit their parent's destination
// through the state stack, so closeGroup finishes a destination only when the closing group has it
// and its parent does not.
enum class Dest : uint8_t {
  Normal,
  Skip,
  FontTable,
  FontEntry,
  ColorTable,
  StyleSheet,
  StyleEntry,
  Pict,
  ListText,
  ListTable,
  List,
  ListLevel,
  LevelText,
  ListOverrideTable,
  ListOverride,
  UprSkip
};

// The border that later \brdr words change. It is either one side of the cell being defined, or
// one side of the row's default borders, which \cellx copies into cells that set none of their
// own.
enum class BorderTarget : uint8_t {
  None,
  CellLeft,
  CellTop,
  CellRight,
  CellBottom,
  RowLeft,
  RowTop,
  RowRight,
  RowBottom
};

enum class PictKind : uint8_t { Unknown, Png, Jpeg, Emf, Wmf, Dib, Ddb };

// Formatting and destination of one group. openGroup pushes a copy and closeGroup restores it, so
// whatever is set inside braces is undone at the closing brace.
struct GroupState {
  Dest dest = Dest::Normal;
  TRichCharFormat cf;
  TRichParaFormat pf;
  int uc = 1;
  // Font number from \f or \deff, -1 before any. It is looked up in fFonts for the code page and
  // for symbol handling.
  int font = -1;
  bool inTable = false;
  // List override number from \ls (0: not in a list) and level from \ilvl, both read by
  // generateListMarker.
  int ls = 0, ilvl = 0;
};

struct FontInfo {
  std::string name;  // system code page
  // \fcharset value; 2 marks a symbol font, which finishFontEntry and textByte treat specially.
  int charset = 1;
  int codePage = 0;    // 0: the document's
  bool signs = false;  // a symbol font whose codes show other characters (Symbol, Wingdings)
};

struct Style {
  TRichCharFormat cf;
  TRichParaFormat pf;
};

// Number format (\levelnfc), start value (\levelstartat) and \leveltext template of one list
// level.
struct ListLevelDef {
  int nfc = 0, start = 1;
  std::u32string text;  // first unit = length, then text with placeholders 0..8
};

// The picture being read inside \pict: its kind, the size words and the decoded bytes.
struct PictState {
  PictKind kind = PictKind::Unknown;
  int picw = 0, pich = 0, goalw = 0, goalh = 0, scalex = 100, scaley = 100;
  std::vector<uint8_t> data;
  // High nibble waiting for its partner hex digit, -1 when none; a lone last digit never becomes a
  // byte.
  int nibble = -1;
  bool truncated = false;
};

}  // namespace

// Builds a TRichDocument from RTF bytes in one forward pass. run dispatches braces, control words,
// control symbols and text bytes. The group stack carries the formatting, while the paragraph,
// cell, row, list, font entry and picture being built live in members until their closing word or
// brace finishes them.
class TRichReader {
public:
  // depth counts header and footer sub-readers: 0 for the main reader. readHeaderFooter builds
  // headers and footers only at depth 0.
  TRichReader(TRichDocument& doc, const TRichLoadOptions& opt, int depth = 0) : fDoc(doc), fOpt(opt), fNesting(depth) {}

  void Read(const uint8_t* data, size_t size);
  // Reads the body of a group (a header or footer) with the tables of the parent reader.
  void ReadSub(const TRichReader& parent, const uint8_t* begin, const uint8_t* end);

private:
  void run();
  void openGroup();
  void closeGroup();
  void controlWord(std::string_view word, bool hasParam, int param);
  void controlSymbol(uint8_t c);
  void textByte(uint8_t b);
  // Whether the current font is a symbol font whose codes show other characters (Symbol,
  // Wingdings).
  bool symbolFace() const;
  void emit(char32_t c);
  // Text and most control words are ignored while this holds; \bin payloads are still stepped
  // over.
  bool skipping() const { return fSt.dest == Dest::Skip || fSt.dest == Dest::UprSkip || fOverflow > 0; }
  int currentCodePage() const;
  int formatIndex();
  void newItem(TRichItemKind kind);
  void endParagraph(bool toCell);
  void endCell();
  void endRow();
  void closeTable();
  void pushBlockParagraph(TRichParagraph&& p);
  void finishPicture();
  void finishFontEntry();
  void finishStyleEntry();
  void applyBorder(std::string_view word, bool hasParam, int param);
  void generateListMarker(TRichParagraph& p);
  const uint8_t* groupEnd(const uint8_t* from) const;
  void readHeaderFooter(bool header);
  // At most 20 warnings are kept per document; later ones are dropped.
  void warn(const std::string& w) {
    if (fDoc.Warnings.size() < 20) fDoc.Warnings.push_back(w);
  }

  TRichDocument& fDoc;
  TRichLoadOptions fOpt;
  int fNesting;
  // Scan cursor and end of the data. Control words (\bin, \'hh) and readHeaderFooter move fP
  // forward themselves.
  const uint8_t* fP = nullptr;
  const uint8_t* fEnd = nullptr;

  GroupState fSt;
  std::vector<GroupState> fStack;
  int fOverflow = 0;
  // Set by "\*" and consumed by the very next control word, which then turns into a skipped
  // destination unless it is one this reader handles first; braces reset it.
  bool fStar = false;
  int fUcSkip = 0;
  // First byte of a double-byte character waiting for its second byte, with the code page it was
  // read in (fPendingLeadCp); -1 when none.
  int fPendingLead = -1;
  int fPendingLeadCp = 0;
  // Document code page from \ansicpg, \mac, \pc or \pca; 1252 until one of them is read.
  int fDocCodePage = 1252;
  int fDefFont = 0;
  // Whether closing the outermost group ends the scan. ReadSub clears it because a header's byte
  // range does not hold the document group.
  bool fStopWhenEmpty = true;
  char32_t fHighSurrogate = 0;
  // Kind of the next \tx or \tb tab stop, set by \tqr, \tqc and \tqdec and reset to Left after
  // each stop.
  TRichTabKind fPendingTab = TRichTabKind::Left;

  // Fonts by \f number; finishFontEntry keeps the first definition of a number.
  std::map<int, FontInfo> fFonts;
  // The font entry being read: its number (-1 until \f), name, \fcharset and \cpg.
  int fFontEntryNum = -1;
  std::u32string fFontEntryName;
  int fFontEntryCharset = 1, fFontEntryCp = 0;
  // Color table entries in order. An entry with no \red, \green or \blue is clDefault, which the
  // colour words turn into black or no colour.
  std::vector<vcl::TColor> fColors;
  int fRed = 0, fGreen = 0, fBlue = 0;
  bool fColorSet = false;
  // Paragraph styles by \s number (\ds and \ts under negative keys) and character styles by \cs
  // number.
  std::map<int, Style> fStyles, fCharStyles;
  int fStyleNum = 0;
  bool fStyleIsChar = false;

  // Lists: list id -> levels; \lsN -> list id; running counters per \ls and level.
  std::map<int, std::vector<ListLevelDef>> fLists;
  // List being defined in \listtable: its \listid, its levels so far and the level being read.
  int fCurListId = 0;
  std::vector<ListLevelDef> fCurList;
  ListLevelDef fCurLevel;
  // Maps an \ls number to the list id that its \listoverride names.
  std::map<int, int> fOverrides;
  int fOverrideListId = 0, fOverrideLs = 0;
  // Running counters per \ls, one per level, kept across paragraphs so numbering continues through
  // the document.
  std::map<int, std::vector<int>> fCounters;

  // The paragraph being built and its last item's format cache.
  TRichParagraph fPara;
  // Whether the paragraph has received text or items. Together with fPara.Items it decides whether
  // the end of data or a \sect has anything to flush.
  bool fParaHasContent = false;
  // Format index of the last lookup and the character format it was made for, so a run of text in
  // one format skips the AddFormat search.
  int fFormatIdx = -1;
  TRichCharFormat fFormatOf;
  // Marker text from \listtext or \pntext and its format index, moved into the next paragraph
  // ended.
  std::u32string fMarker;
  int fMarkerFormat = 0;
  // A \page seen while the paragraph had no content; the next paragraph ended outside a cell
  // starts a new page.
  bool fPendingPageBreak = false;
  bool fPendingSectBreak = false;
  // \sbknone keeps a \sect from breaking the page; \sectd and the other \sbk words clear it.
  bool fSectBreakNone = false;
  // Set at the first \sect; later section page size and margin words no longer change PageSetup.
  bool fSawSection = false;

  // Tables: the row definition being read, cells of the row being filled.
  TRichRow fRowDef;
  // The cell definition collecting \clbrdr, \clcbpat and merge words until its \cellx.
  TRichCell fCellDef;
  BorderTarget fBorder = BorderTarget::None;
  // Row default borders in the order left, top, right, bottom.
  TRichBorder fRowBorders[4];
  // Cells filled in the current row, each holding its paragraphs; endRow pairs them with fRowDef's
  // cell definitions by position.
  std::vector<TRichCell> fRowCells;
  // Paragraphs ended so far in the current cell.
  std::vector<TRichParagraph> fCellParas;
  int fTableBlock = -1;  // index of the table block rows are appended to

  PictState fPict;
  // Destination in force where the \pict appeared; only pictures in Normal text become items.
  Dest fPictParent = Dest::Normal;
};

// ---- Driving the scan ------------------------------------------------------------------

void TRichReader::Read(const uint8_t* data, size_t size) {
  fP = data;
  fEnd = data + size;
  // Base format until the font table names a default font: Times New Roman at 24 half-points, that
  // is 12 pt.
  fSt.cf.FontName = "Times New Roman";
  fSt.cf.SizeHalfPoints = 24;
  run();
  // A file cut short: whatever was read so far is the document, and the rest is lost.
  if (!fStack.empty()) warn("the file is cut short (its last group is not closed)");
  // Flushes an unfinished paragraph, into the cell if the last state was in a table, then stores
  // any row that no \row closed.
  if (fParaHasContent || !fPara.Items.empty()) endParagraph(fSt.inTable);
  if (!fCellParas.empty() || !fRowCells.empty()) endRow();
}

void TRichReader::ReadSub(const TRichReader& parent, const uint8_t* begin, const uint8_t* end) {
  // A header or footer shares the parent's fonts, colours, styles and code page, and starts with
  // the formatting in force at the \header word.
  fFonts = parent.fFonts;
  fColors = parent.fColors;
  fStyles = parent.fStyles;
  fCharStyles = parent.fCharStyles;
  fDocCodePage = parent.fDocCodePage;
  fDefFont = parent.fDefFont;
  fSt = parent.fSt;
  fSt.dest = Dest::Normal;
  // A table around the \header word does not carry into the header text.
  fSt.inTable = false;
  fStopWhenEmpty = false;
  fP = begin;
  fEnd = end;
  run();
  if (fParaHasContent || !fPara.Items.empty()) endParagraph(false);
  if (!fCellParas.empty() || !fRowCells.empty()) endRow();
}

// Reads one token per pass: a brace, a control word or symbol, a line break, a run of picture hex,
// a run of plain ASCII, or one other byte for textByte.
void TRichReader::run() {
  while (fP < fEnd) {
    uint8_t c = *fP;
    if (c == '{') {
      ++fP;
      openGroup();
    } else if (c == '}') {
      ++fP;
      closeGroup();
    } else if (c == '\\') {
      ++fP;
      // A backslash as the last byte ends the scan.
      if (fP >= fEnd) break;
      uint8_t n = *fP;
      if ((n >= 'a' && n <= 'z') || (n >= 'A' && n <= 'Z')) {
        const uint8_t* w = fP;
        while (fP < fEnd && fP - w < 32 && ((*fP >= 'a' && *fP <= 'z') || (*fP >= 'A' && *fP <= 'Z'))) ++fP;
        std::string_view word(reinterpret_cast<const char*>(w), fP - w);
        bool neg = false, hasParam = false;
        int64_t v = 0;
        // A '-' counts as a sign only when a digit follows it.
        if (fP < fEnd && *fP == '-' && fP + 1 < fEnd && fP[1] >= '0' && fP[1] <= '9') {
          neg = true;
          ++fP;
        }
        int digits = 0;
        while (fP < fEnd && *fP >= '0' && *fP <= '9') {
          // Only the first ten digits build the value, but all of them are consumed. For example
          // \fs99999999999 gives 9999999999, which is then clamped to 2147483647.
          if (digits < 10) v = v * 10 + (*fP - '0');
          ++digits;
          ++fP;
          hasParam = true;
        }
        // One space after a control word is its delimiter and is not text.
        if (fP < fEnd && *fP == ' ') ++fP;
        v = std::clamp<int64_t>(neg ? -v : v, -2147483647, 2147483647);
        controlWord(word, hasParam, static_cast<int>(v));
      } else {
        ++fP;
        controlSymbol(n);
      }
    } else if (c == '\r' || c == '\n') {
      // Bare CR and LF in RTF are not text.
      ++fP;
    } else if (fSt.dest == Dest::Pict && fOverflow == 0) {
      // Picture data: a run of hex digits read in one go.
      const uint8_t* q = fP;
      while (q < fEnd && *q != '\\' && *q != '{' && *q != '}') ++q;
      // Hex digits pair into bytes across runs, because the pending nibble lives in fPict between
      // runs.
      for (; fP < q; ++fP) {
        int v = kHexValue[*fP];
        if (v < 0) continue;  // broken hex: stray characters are passed over
        if (fPict.nibble < 0) {
          fPict.nibble = v;
        } else {
          if (fPict.data.size() < kMaxPictureBytes)
            fPict.data.push_back(static_cast<uint8_t>(fPict.nibble << 4 | v));
          else
            fPict.truncated = true;
          fPict.nibble = -1;
        }
      }
    } else if (fSt.dest == Dest::Normal && fOverflow == 0 && fUcSkip == 0 && fPendingLead < 0 && c >= 0x20 &&
               c < 0x80 && !(fSt.cf.Hidden && !fOpt.KeepHiddenText) && !fSt.cf.Caps && !symbolFace()) {
      // Plain ASCII text: appended as a run (a symbol font's letters are signs: textByte).
      const uint8_t* q = fP;
      while (q < fEnd && *q >= 0x20 && *q < 0x80 && *q != '\\' && *q != '{' && *q != '}') ++q;
      // Every condition for the fast path holds here. A pending fallback skip, a lead byte, hidden
      // text, \caps or a symbol font each need per-byte handling in textByte and emit.
      int f = formatIndex();
      // The last item is extended only when it is text in the same format; otherwise a new text
      // item starts.
      if (fPara.Items.empty() || fPara.Items.back().Kind != TRichItemKind::Text || fPara.Items.back().Format != f) {
        newItem(TRichItemKind::Text);
        fPara.Items.back().Format = f;
      }
      std::u32string& t = fPara.Items.back().Text;
      // Bytes below 0x80 equal their code points, so widening them to char32_t appends them
      // unchanged.
      t.append(fP, q);
      fParaHasContent = true;
      fP = q;
    } else {
      ++fP;
      textByte(c);
    }
  }
}

void TRichReader::openGroup() {
  fStar = false;
  fUcSkip = 0;
  if (static_cast<int>(fStack.size()) >= kMaxDepth)
    throw vcl::Exception("groups nest " + std::to_string(fStack.size() + 1) + " deep, more than the limit of " +
                         std::to_string(kMaxDepth) + " (nesting depth)");
  // The parent's state is saved before the new group is set up, so closeGroup can restore it.
  fStack.push_back(fSt);
  // Entering a style or font entry inside its table.
  if (fSt.dest == Dest::StyleSheet) {
    fSt.dest = Dest::StyleEntry;
    fSt.cf = TRichCharFormat{};
    fSt.pf = TRichParaFormat{};
    fStyleNum = 0;
    fStyleIsChar = false;
  } else if (fSt.dest == Dest::FontTable) {
    fSt.dest = Dest::FontEntry;
    fFontEntryNum = -1;
    fFontEntryName.clear();
    fFontEntryCharset = 1;
    fFontEntryCp = 0;
  }
}

void TRichReader::closeGroup() {
  fStar = false;
  fUcSkip = 0;
  fPendingLead = -1;
  // Braces balanced against skipped levels are consumed here without touching the state.
  if (fOverflow > 0) {
    --fOverflow;
    return;
  }
  // With an empty stack the brace closes the document group, and anything after it is ignored.
  if (fStack.empty()) {
    // The closing brace of the document: stop reading (trailing bytes are not RTF).
    fP = fEnd;
    return;
  }
  Dest ending = fSt.dest;
  Dest parent = fStack.back().dest;
  // Finishing runs before the parent's state is restored, because finishStyleEntry stores the
  // entry's own fSt.cf and fSt.pf.
  if (ending == Dest::Pict && parent != Dest::Pict) finishPicture();
  if (ending == Dest::FontEntry && parent != Dest::FontEntry) finishFontEntry();
  if (ending == Dest::StyleEntry && parent != Dest::StyleEntry) finishStyleEntry();
  if (ending == Dest::LevelText && parent != Dest::LevelText) {
    // the template ends at ';' (already dropped)
  }
  if (ending == Dest::ListLevel && parent != Dest::ListLevel) {
    // Levels beyond kMaxListLevels are dropped.
    if (fCurList.size() < kMaxListLevels) fCurList.push_back(fCurLevel);
    fCurLevel = ListLevelDef{};
  }
  if (ending == Dest::List && parent != Dest::List) {
    // A second list with the same \listid replaces the first one.
    fLists[fCurListId] = std::move(fCurList);
    fCurList.clear();
    fCurListId = 0;
  }
  if (ending == Dest::ListOverride && parent != Dest::ListOverride) {
    // An override is stored only for a positive \ls.
    if (fOverrideLs > 0) fOverrides[fOverrideLs] = fOverrideListId;
    fOverrideLs = fOverrideListId = 0;
  }
  if (ending == Dest::ListText && parent != Dest::ListText) {
    // marker text collected; the \tab after it is dropped (the layout adds the gap)
    while (!fMarker.empty() && (fMarker.back() == U'\t' || fMarker.back() == U' ')) fMarker.pop_back();
  }
  // Undoes every format change made inside the group.
  fSt = fStack.back();
  fStack.pop_back();
  // This runs after the restore, so the default font lands in the formatting of the group around
  // the table (normally the document group) and is inherited from there.
  if (ending == Dest::FontTable && parent != Dest::FontTable) {
    // The default font becomes the document's base format once the table is known.
    auto it = fFonts.find(fDefFont);
    if (it != fFonts.end()) {
      fSt.cf.FontName = it->second.name;
      fSt.cf.Charset =
          static_cast<vcl::TFontCharset>(it->second.charset == 2 ? vcl::SYMBOL_CHARSET : it->second.charset);
      fSt.font = fDefFont;
    }
  }
  // Drops the format cache, so the next text looks its format up again for the restored state.
  fFormatIdx = -1;
  // In the main reader, closing the outermost group ends the scan.
  if (fStack.empty() && fStopWhenEmpty) fP = fEnd;  // the document group has ended
}

// Finds the brace that closes the group whose content starts at from, without interpreting
// anything. The byte after a backslash is jumped, so \{ and \} do not count, and \binN payloads
// are jumped whole. Returns fEnd when the group never closes.
const uint8_t* TRichReader::groupEnd(const uint8_t* from) const {
  int depth = 1;
  const uint8_t* p = from;
  while (p < fEnd) {
    uint8_t c = *p;
    if (c == '\\') {
      ++p;
      if (p >= fEnd) break;
      if (p + 3 <= fEnd && std::memcmp(p, "bin", 3) == 0) {
        const uint8_t* q = p + 3;
        int64_t n = 0;
        bool any = false;
        while (q < fEnd && *q >= '0' && *q <= '9' && n < (int64_t(1) << 40)) n = n * 10 + (*q++ - '0'), any = true;
        if (any) {
          if (q < fEnd && *q == ' ') ++q;
          // A payload that runs past the data stops the walk at fEnd.
          p = (fEnd - q) > n ? q + n : fEnd;
          continue;
        }
      }
      ++p;
    } else if (c == '{') {
      ++depth;
      ++p;
    } else if (c == '}') {
      if (--depth == 0) return p;
      ++p;
    } else {
      ++p;
    }
  }
  return fEnd;
}

void TRichReader::readHeaderFooter(bool header) {
  // Finds the end of the \header group first, so the sub-reader sees only its bytes.
  const uint8_t* end = groupEnd(fP);
  auto& target = header ? fDoc.Header : fDoc.Footer;
  // Only the first header or footer is read, and only by the main reader; a repeat is stepped over
  // with no output.
  if (!target && fNesting == 0) {
    auto sub = std::make_unique<TRichDocument>();
    sub->Blocks.clear();
    sub->CharFormats.clear();
    // The sub-document's format 0 equals the main document's format 0.
    sub->CharFormats.push_back(fDoc.CharFormats.front());
    TRichReader r(*sub, fOpt, fNesting + 1);
    r.ReadSub(*this, fP, end);
    // A header with no blocks gets Clear's single empty paragraph.
    if (sub->Blocks.empty()) sub->Clear();
    target = std::move(sub);
  }
  // Leave the group's closing brace for the main loop.
  fP = end;
}

// ---- Text --------------------------------------------------------------------------------

int TRichReader::currentCodePage() const {
  // While the font table is read, names decode in the entry's own \cpg, else its charset's code
  // page, else the document's.
  if (fSt.dest == Dest::FontEntry || fSt.dest == Dest::FontTable) {
    if (fFontEntryCp) return fFontEntryCp;
    int cp = CodePageOfCharset(fFontEntryCharset);
    return cp ? cp : fDocCodePage;
  }
  // Otherwise the current font's code page applies, when it has one.
  if (fSt.font >= 0) {
    auto it = fFonts.find(fSt.font);
    if (it != fFonts.end() && it->second.codePage) return it->second.codePage;
  }
  return fDocCodePage;
}

bool TRichReader::symbolFace() const {
  if (fSt.font < 0) return false;
  auto it = fFonts.find(fSt.font);
  return it != fFonts.end() && it->second.signs;
}

// Handles one text byte that is not plain fast-path ASCII: picture hex, fallback skipping, color
// table separators, double-byte pairs and symbol fonts, then passes the character to emit.
void TRichReader::textByte(uint8_t b) {
  if (skipping()) return;
  // Bytes handed over one at a time inside a picture, such as \'hh escapes, are paired into bytes
  // just as in run's hex loop.
  if (fSt.dest == Dest::Pict) {
    int v = kHexValue[b];
    if (v < 0) return;  // broken hex: stray characters are passed over
    if (fPict.nibble < 0) {
      fPict.nibble = v;
    } else {
      if (fPict.data.size() < kMaxPictureBytes)
        fPict.data.push_back(static_cast<uint8_t>(fPict.nibble << 4 | v));
      else
        fPict.truncated = true;
      fPict.nibble = -1;
    }
    return;
  }
  if (fUcSkip > 0) {
    --fUcSkip;
    return;
  }
  if (fSt.dest == Dest::ColorTable) {
    // A ';' closes one color table entry and resets the components for the next one.
    if (b == ';') {
      fColors.push_back(fColorSet ? vcl::RGB(fRed, fGreen, fBlue) : vcl::clDefault);
      fRed = fGreen = fBlue = 0;
      fColorSet = false;
    }
    return;
  }
  int cp = currentCodePage();
  // The second byte decodes together with the lead, in the code page the lead was read in.
  if (fPendingLead >= 0) {
    int lead = fPendingLead;
    fPendingLead = -1;
    emit(TCodePageDecoder::For(fPendingLeadCp).Pair(static_cast<uint8_t>(lead), b));
    return;
  }
  const TCodePageDecoder& d = TCodePageDecoder::For(cp);
  // A lead byte is held back until the next byte arrives.
  if (d.IsLeadByte(b)) {
    fPendingLead = b;
    fPendingLeadCp = cp;
    return;
  }
  char32_t u = d.Single(b);
  // Symbol fonts: the character the code shows (Greek letters of Symbol, the signs of
  // Wingdings); another byte beyond ASCII shows as a bullet.
  if (fSt.font >= 0) {
    auto it = fFonts.find(fSt.font);
    if (it != fFonts.end() && it->second.charset == 2) {
      if (char16_t m = vcl::SymbolFontCharacter(it->second.name, b))
        u = m;
      else if (b >= 0x80)
        u = (b == 0xB7) ? U'\u2022' : U'\u25AA';
    }
  }
  emit(u);
}

namespace {

// Symbol-font characters in the private-use page show as bullets.
char32_t FromSymbolPage(char32_t c) {
  // Private-use codes from 0xF000 to 0xF0FF that no font maps become bullets: 0xF0B7, 0xF0A7 and
  // 0xF06C a round one, any other a small square.
  if (c >= 0xF000 && c <= 0xF0FF) return (c == 0xF0B7 || c == 0xF0A7 || c == 0xF06C) ? U'\u2022' : U'\u25AA';
  return c;
}

}  // namespace

// Routes one decoded character to the current destination: a text item, a font name, the list
// marker, or the level template.
void TRichReader::emit(char32_t c) {
  // A symbol font's private-use code: the character it shows in that font, else a bullet.
  if (c >= 0xF000 && c <= 0xF0FF && fSt.font >= 0) {
    auto it = fFonts.find(fSt.font);
    if (it != fFonts.end())
      if (char16_t m = vcl::SymbolFontCharacter(it->second.name, static_cast<unsigned>(c))) c = m;
  }
  c = FromSymbolPage(c);
  switch (fSt.dest) {
    case Dest::Normal: {
      // Hidden text is dropped unless the load options keep it.
      if (fSt.cf.Hidden && !fOpt.KeepHiddenText) return;
      if (c == U'\t') {
        newItem(TRichItemKind::Tab);
        return;
      }
      // Control characters other than tab are dropped.
      if (c < 0x20) return;
      // \caps upper-cases ASCII letters only.
      if (fSt.cf.Caps && c < 0x80) c = static_cast<char32_t>(std::toupper(static_cast<int>(c)));
      int f = formatIndex();
      if (fPara.Items.empty() || fPara.Items.back().Kind != TRichItemKind::Text || fPara.Items.back().Format != f) {
        newItem(TRichItemKind::Text);
        fPara.Items.back().Format = f;
      }
      fPara.Items.back().Text += c;
      fParaHasContent = true;
      return;
    }
    case Dest::FontEntry:
    case Dest::FontTable:
      // A ';' ends the font entry; names stop growing at 256 characters.
      if (c == U';')
        finishFontEntry();
      else if (fFontEntryName.size() < 256)
        fFontEntryName += c;
      return;
    case Dest::StyleEntry: return;  // style names are not kept
    case Dest::ListText:
      if (fMarker.size() < 64) fMarker += c;
      return;
    case Dest::LevelText:
      // The ';' that ends the template is not kept; templates stop at 64 units.
      if (c != U';' && fCurLevel.text.size() < 64) fCurLevel.text += c;
      return;
    default: return;
  }
}

int TRichReader::formatIndex() {
  // The cache hit avoids AddFormat's linear search over all stored formats.
  if (fFormatIdx >= 0 && fFormatOf == fSt.cf) return fFormatIdx;
  fFormatOf = fSt.cf;
  // AddFormat returns the index of an equal stored format when one exists, so each distinct format
  // is stored once.
  fFormatIdx = fDoc.AddFormat(fSt.cf);
  return fFormatIdx;
}

void TRichReader::newItem(TRichItemKind kind) {
  // A page or section break pending from before the paragraph started moves it to a new page.
  if (fPara.Items.empty() && !fParaHasContent) {
    if (fPendingPageBreak) {
      fPara.Format.PageBreakBefore = true;
    }
  }
  TRichItem it;
  it.Kind = kind;
  it.Format = formatIndex();
  fPara.Items.push_back(std::move(it));
  fParaHasContent = true;
}

// ---- Paragraphs, cells, rows -------------------------------------------------------------

void TRichReader::pushBlockParagraph(TRichParagraph&& p) {
  closeTable();
  TRichBlock b;
  b.Paragraph = std::make_unique<TRichParagraph>(std::move(p));
  fDoc.Blocks.push_back(std::move(b));
}

void TRichReader::endParagraph(bool toCell) {
  // Moves the paragraph out and starts an empty one.
  TRichParagraph p = std::move(fPara);
  fPara = TRichParagraph{};
  // newItem may have set PageBreakBefore on fPara's format, which the next line overwrites with
  // the group's paragraph format, so it is read first.
  bool pageBreak = p.Format.PageBreakBefore;
  p.Format = fSt.pf;
  // Pending page and section breaks apply only to a paragraph outside a cell; a section break is
  // ignored under \sbknone.
  if (pageBreak || (fPendingPageBreak && !toCell) || (fPendingSectBreak && !fSectBreakNone && !toCell))
    p.Format.PageBreakBefore = true;
  // Breaks seen inside cells wait for the first paragraph outside the table.
  if (!toCell) {
    fPendingPageBreak = false;
    fPendingSectBreak = false;
  }
  p.MarkFormat = formatIndex();
  p.ListMarker = std::move(fMarker);
  p.ListMarkerFormat = fMarkerFormat;
  fMarker.clear();
  // A paragraph in a list with no \listtext marker gets one built from the list definitions.
  if (p.ListMarker.empty() && fSt.ls > 0) generateListMarker(p);
  fParaHasContent = false;
  if (toCell) {
    // A cell keeps at most 100000 paragraphs.
    if (fCellParas.size() < 100000) fCellParas.push_back(std::move(p));
  } else {
    // Every paragraph block ends the table that rows were appended to.
    pushBlockParagraph(std::move(p));
  }
}

// Builds the list marker from the override's list definition and the running counters. A missing
// override or list leaves the paragraph without a marker.
void TRichReader::generateListMarker(TRichParagraph& p) {
  auto ov = fOverrides.find(fSt.ls);
  int listId = ov != fOverrides.end() ? ov->second : -1;
  auto li = fLists.find(listId);
  if (li == fLists.end() || li->second.empty()) return;
  const auto& levels = li->second;
  // \ilvl is clamped to the levels the list defines.
  int lvl = std::clamp(fSt.ilvl, 0, static_cast<int>(levels.size()) - 1);
  auto& counters = fCounters[fSt.ls];
  if (counters.size() < levels.size()) counters.resize(levels.size(), 0);
  // The paragraph's level counts up (the first time to its start value), deeper levels reset to 0,
  // and shallower ones stay. With start 1 and levels 0,1,1,0,1 the counters run [1], [1,1], [1,2],
  // [2,0], [2,1].
  for (size_t i = 0; i < counters.size(); ++i) {
    if (static_cast<int>(i) == lvl)
      counters[i] = counters[i] == 0 ? levels[i].start : counters[i] + 1;
    else if (static_cast<int>(i) > lvl)
      counters[i] = 0;
  }
  // Formats a level's counter by its \levelnfc value; a counter still at 0 shows the level's start
  // value.
  auto number = [&](int level) -> std::u32string {
    int n = counters[level] ? counters[level] : levels[level].start;
    std::string s;
    switch (levels[level].nfc) {
      case 1:
      case 2: {
        static const char* r[] = {"m", "cm", "d", "cd", "c", "xc", "l", "xl", "x", "ix", "v", "iv", "i"};
        static const int v[] = {1000, 900, 500, 400, 100, 90, 50, 40, 10, 9, 5, 4, 1};
        // Roman numerals by greedy subtraction, for values 1 to 3999. For example 1994 gives
        // "mcmxciv", and nfc 1 upper-cases it.
        int m = std::clamp(n, 1, 3999);
        for (int i = 0; i < 13; ++i)
          while (m >= v[i]) s += r[i], m -= v[i];
        if (levels[level].nfc == 1)
          for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        break;
      }
      case 3:
      case 4: {
        // Letters repeat past 26. For example n = 28 gives m = 27, so two copies of 'a' + 1: "bb".
        int m = std::max(n, 1) - 1;
        s = std::string(static_cast<size_t>(m / 26 + 1),
                        static_cast<char>((levels[level].nfc == 3 ? 'A' : 'a') + m % 26));
        break;
      }
      case 23: return U"\u2022";
      case 255: return U"";
      default: s = std::to_string(n);
    }
    return std::u32string(s.begin(), s.end());
  };
  const std::u32string& t = levels[lvl].text;
  std::u32string out;
  if (t.empty()) {
    // With no template the marker is the number and a dot, or a bullet for nfc 23.
    out = levels[lvl].nfc == 23 ? U"\u2022" : number(lvl) + U".";
  } else {
    // The template's first unit is its length, capped by what is stored. For example {3, 0, '.',
    // 1} with counters [2,1] gives "2.1".
    size_t len = std::min<size_t>(t[0], t.size() - 1);
    for (size_t i = 1; i <= len; ++i) {
      char32_t c = t[i];
      // Units below 9 are placeholders for a level's number; one naming an undefined level adds
      // nothing.
      if (c < 9) {
        if (static_cast<int>(c) < static_cast<int>(levels.size())) out += number(static_cast<int>(c));
      } else {
        out += FromSymbolPage(c);
      }
    }
  }
  p.ListMarker = out;
  p.ListMarkerFormat = formatIndex();
}

void TRichReader::endCell() {
  // An empty cell still gets one empty paragraph, because endParagraph also runs when fCellParas
  // is empty.
  if (fParaHasContent || !fPara.Items.empty() || fCellParas.empty()) endParagraph(true);
  TRichCell cell;
  cell.Paragraphs = std::move(fCellParas);
  fCellParas.clear();
  if (fRowCells.size() < static_cast<size_t>(kMaxCells)) fRowCells.push_back(std::move(cell));
}

// Closes any open cell, then pairs the filled cells with the row definition by position and
// appends the row to the current table block.
void TRichReader::endRow() {
  if (fParaHasContent || !fPara.Items.empty())
    endCell();
  else if (!fCellParas.empty())
    endCell();
  // Copies the definition, so fRowDef stays in force for following rows that have no \trowd of
  // their own.
  TRichRow row = fRowDef;
  std::vector<TRichCell> defs = std::move(row.Cells);
  row.Cells.clear();
  int lastRight = 0;
  for (size_t i = 0; i < fRowCells.size(); ++i) {
    TRichCell c = i < defs.size() ? defs[i] : TRichCell{};
    // Right edges must grow. A cell without a definition sits 1440 twips past the previous edge,
    // and a definition at or left of the previous edge is moved 120 twips past it. Definitions
    // 2000 and 1500 become 2000 and 2120.
    if (i >= defs.size()) c.RightTwips = lastRight + 1440;
    if (c.RightTwips <= lastRight) c.RightTwips = lastRight + 120;
    lastRight = c.RightTwips;
    c.Paragraphs = std::move(fRowCells[i].Paragraphs);
    row.Cells.push_back(std::move(c));
  }
  fRowCells.clear();
  // A row with no filled cells is dropped.
  if (row.Cells.empty()) return;
  // The first row after a paragraph opens a new table block.
  if (fTableBlock < 0) {
    TRichBlock b;
    b.Table = std::make_unique<TRichTable>();
    fDoc.Blocks.push_back(std::move(b));
    fTableBlock = static_cast<int>(fDoc.Blocks.size()) - 1;
  }
  fDoc.Blocks[fTableBlock].Table->Rows.push_back(std::move(row));
}

// Runs for every paragraph block, so rows that follow a paragraph go into a new table.
void TRichReader::closeTable() { fTableBlock = -1; }

// ---- Pictures, fonts, styles ---------------------------------------------------------------

void TRichReader::finishPicture() {
  PictState ps = std::move(fPict);
  fPict = PictState{};
  // Only pictures in running text with a known, non-Ddb kind and some data become items; the rest
  // are dropped silently.
  if (fPictParent != Dest::Normal || ps.kind == PictKind::Unknown || ps.kind == PictKind::Ddb || ps.data.empty())
    return;
  if (ps.truncated) warn("picture data too large; picture left out");
  if (ps.truncated) return;
  std::shared_ptr<vcl::TGraphic> g;
  // Any decoding failure keeps the picture's place with no graphic and adds a warning.
  try {
    const uint8_t* d = ps.data.data();
    size_t n = ps.data.size();
    switch (ps.kind) {
      case PictKind::Png: {
        auto b = std::make_shared<vcl::TBitmap>();
        vcl::ReadPNG(d, n, *b);
        g = b;
        break;
      }
      case PictKind::Jpeg: {
        auto b = std::make_shared<vcl::TBitmap>();
        vcl::ReadJPEG(d, n, *b);
        g = b;
        break;
      }
      case PictKind::Dib: {
        auto b = std::make_shared<vcl::TBitmap>();
        vcl::ReadDIB(d, n, *b, false);
        g = b;
        break;
      }
      case PictKind::Emf: {
        auto m = std::make_shared<vcl::TMetafile>();
        // EMF bytes go to the metafile as read; WMF bytes are converted to EMF first.
        m->SetData(std::move(ps.data));
        g = m;
        break;
      }
      case PictKind::Wmf: {
        auto m = std::make_shared<vcl::TMetafile>();
        m->SetData(vcl::WmfToEmf(d, n));
        g = m;
        break;
      }
      default: break;
    }
  } catch (const vcl::Exception& e) {
    warn(std::string("picture not readable: ") + e.what());
    g.reset();
  }
  // Displayed size: the goal size in twips, else the picture's own size.
  double w = 0, h = 0;
  bool metafile = ps.kind == PictKind::Emf || ps.kind == PictKind::Wmf;
  // The goal size in twips wins when both of its sides are set.
  if (ps.goalw > 0 && ps.goalh > 0) {
    w = ps.goalw;
    h = ps.goalh;
  } else if (ps.picw > 0 && ps.pich > 0) {
    // Metafiles give \picw in hundredths of a millimetre, bitmaps in pixels.
    w = metafile ? ps.picw * 1440.0 / 2540.0 : ps.picw * 15.0;
    h = metafile ? ps.pich * 1440.0 / 2540.0 : ps.pich * 15.0;
  } else if (g && !g->Empty()) {
    w = g->Width() * 15.0;
    h = g->Height() * 15.0;
  }
  // \picscalex and \picscaley are percentages clamped to 1..10000; for example 50 halves the side.
  w = w * std::clamp(ps.scalex, 1, 10000) / 100.0;
  h = h * std::clamp(ps.scaley, 1, 10000) / 100.0;
  // A side below 15 twips, one pixel, or a NaN is raised to 15.
  if (!(w >= 15 && h >= 15)) {
    w = std::max(w, 15.0);
    h = std::max(h, 15.0);
  }
  // Absurd sizes are shrunk, keeping the aspect ratio.
  double f = std::min({1.0, kMaxPictureTwips / w, kMaxPictureTwips / h});
  TRichPicture pic;
  pic.Graphic = g;
  pic.WidthTwips = std::max(15, static_cast<int>(w * f));
  pic.HeightTwips = std::max(15, static_cast<int>(h * f));
  fDoc.Pictures.push_back(std::move(pic));
  newItem(TRichItemKind::Picture);
  // The item refers to the picture by its index in fDoc.Pictures.
  fPara.Items.back().Picture = static_cast<int>(fDoc.Pictures.size()) - 1;
}

void TRichReader::finishFontEntry() {
  if (fFontEntryNum >= 0) {
    FontInfo fi;
    std::u32string name = fFontEntryName;
    while (!name.empty() && name.back() == U' ') name.pop_back();
    while (!name.empty() && name.front() == U' ') name.erase(name.begin());
    // The UTF-8 name is converted to the system code page for the font service; an empty name
    // becomes Arial.
    fi.name = vcl::Utf8ToAnsi(ToUtf8(name));
    if (fi.name.empty()) fi.name = "Arial";
    fi.charset = fFontEntryCharset;
    fi.codePage = fFontEntryCp ? fFontEntryCp : CodePageOfCharset(fFontEntryCharset);
    // Symbol fonts always decode their bytes in 1252, so byte values reach the symbol mapping
    // unchanged.
    if (fi.charset == 2) fi.codePage = 1252;
    // A symbol font counts as one whose codes show other characters when the platform maps 'a' for
    // its face; such fonts skip run's ASCII fast path.
    fi.signs = fi.charset == 2 && vcl::SymbolFontCharacter(fi.name, 'a') != 0;
    if (!fFonts.count(fFontEntryNum)) fFonts[fFontEntryNum] = fi;
  }
  fFontEntryNum = -1;
  fFontEntryName.clear();
  fFontEntryCharset = 1;
  fFontEntryCp = 0;
}

// Called from closeGroup while fSt still holds the entry's own formatting, so the style stores
// what was set inside the entry.
void TRichReader::finishStyleEntry() {
  Style s{fSt.cf, fSt.pf};
  if (fStyleIsChar)
    fCharStyles[fStyleNum] = s;
  else
    fStyles[fStyleNum] = s;
}

void TRichReader::applyBorder(std::string_view w, bool hasParam, int param) {
  TRichBorder* b = nullptr;
  switch (fBorder) {
    case BorderTarget::CellLeft: b = &fCellDef.Left; break;
    case BorderTarget::CellTop: b = &fCellDef.Top; break;
    case BorderTarget::CellRight: b = &fCellDef.Right; break;
    case BorderTarget::CellBottom: b = &fCellDef.Bottom; break;
    case BorderTarget::RowLeft: b = &fRowBorders[0]; break;
    case BorderTarget::RowTop: b = &fRowBorders[1]; break;
    case BorderTarget::RowRight: b = &fRowBorders[2]; break;
    case BorderTarget::RowBottom: b = &fRowBorders[3]; break;
    default: return;
  }
  // \brdrw is clamped to 1..300 twips.
  if (w == "brdrw")
    b->WidthTwips = std::clamp(param, 1, 300);
  else if (w == "brdrcf")
    b->Color = (param > 0 && param < static_cast<int>(fColors.size()) && fColors[param] != vcl::clDefault)
                   ? fColors[param]
                   : vcl::clBlack;
  else if (w == "brdrnone" || w == "brdrnil" || w == "brdrtbl")
    b->WidthTwips = 0;
  else if (b->WidthTwips == 0)
    b->WidthTwips = 10;  // a style word: a thin border until \brdrw says otherwise
}

// ---- Control words -----------------------------------------------------------------------

namespace {

// Destinations skipped without "\*" in front.
bool SkippedDestination(std::string_view w) {
  // Destination words whose groups are skipped whole even without "\*".
  static const char* const names[] = {"info",
                                      "filetbl",
                                      "revtbl",
                                      "rsidtbl",
                                      "generator",
                                      "xmlnstbl",
                                      "footnote",
                                      "annotation",
                                      "atnid",
                                      "atnauthor",
                                      "atndate",
                                      "atnref",
                                      "fldinst",
                                      "nonshppict",
                                      "template",
                                      "docvar",
                                      "pn",
                                      "pnseclvl",
                                      "comment",
                                      "author",
                                      "operator",
                                      "title",
                                      "subject",
                                      "keywords",
                                      "company",
                                      "doccomm",
                                      "creatim",
                                      "revtim",
                                      "printim",
                                      "buptim",
                                      "objdata",
                                      "themedata",
                                      "colorschememapping",
                                      "datastore",
                                      "latentstyles",
                                      "datafield",
                                      "private",
                                      "txe",
                                      "xe",
                                      "tc",
                                      "userprops",
                                      "ftnsep",
                                      "ftnsepc",
                                      "aftnsep",
                                      "aftnsepc",
                                      "ftncn",
                                      "aftncn",
                                      "bkmkstart",
                                      "bkmkend",
                                      "field_private",
                                      "pgdsctbl",
                                      "mmathPr",
                                      "listpicture",
                                      "protusertbl",
                                      "objclass",
                                      "objname",
                                      "shpinst",
                                      "sp",
                                      "sn",
                                      "sv",
                                      "headerl",
                                      "headerf",
                                      "footerl",
                                      "footerf",
                                      "fchars",
                                      "lchars",
                                      "pgptbl",
                                      "passwordhash",
                                      "wgrffmtfilter",
                                      "defchp",
                                      "defpap",
                                      "stylesheet_private",
                                      "hl",
                                      "macpict",
                                      "pmmetafile",
                                      "do",
                                      "background",
                                      "formfield",
                                      "ffname",
                                      "ffdeftext",
                                      "htmltag",
                                      "mhtmltag",
                                      "rxe",
                                      "ud_private"};
  // Built on first use and shared by later calls.
  static const std::unordered_set<std::string_view> set(std::begin(names), std::end(names));
  return set.count(w) != 0;
}

}  // namespace

void TRichReader::controlSymbol(uint8_t c) {
  if (c == '*') {
    fStar = true;
    return;
  }
  // \'hh reads up to two hex digits; with none, the escape is dropped.
  if (c == '\'') {
    // \'hh: one byte in the current code page.
    int v = 0, n = 0;
    while (n < 2 && fP < fEnd) {
      uint8_t h = *fP;
      int d = (h >= '0' && h <= '9')   ? h - '0'
              : (h >= 'a' && h <= 'f') ? h - 'a' + 10
              : (h >= 'A' && h <= 'F') ? h - 'A' + 10
                                       : -1;
      if (d < 0) break;
      v = v * 16 + d;
      ++n;
      ++fP;
    }
    if (n == 0) return;  // broken escape: dropped
    // In a level template, bytes are kept as raw values, so the length unit and placeholder codes
    // below 9 survive without code page decoding.
    if (fSt.dest == Dest::LevelText && !skipping()) {
      if (fUcSkip > 0) {
        --fUcSkip;
        return;
      }
      if (fCurLevel.text.size() < 64) fCurLevel.text += static_cast<char32_t>(v);
      return;
    }
    textByte(static_cast<uint8_t>(v));
    return;
  }
  if (skipping()) return;
  switch (c) {
    case '\\':
    case '{':
    // Escaped braces and backslashes are literal text.
    case '}': textByte(c); return;
    case '~': emit(0xA0); return;
    case '_': emit(0x2011); return;
    // An optional hyphen is dropped.
    case '-': return;
    case '\r':
    case '\n':
      // A backslash before a line break ends the paragraph like \par.
      if (fSt.dest == Dest::Normal) controlWord("par", false, 0);
      return;
    case '\t': controlWord("tab", false, 0); return;
    default: return;
  }
}

void TRichReader::controlWord(std::string_view w, bool hasParam, int param) {
  bool star = fStar;
  fStar = false;
  // \binN: raw bytes follow; they belong to a picture or are skipped, never read past the data.
  if (w == "bin") {
    int64_t n = hasParam ? std::max(param, 0) : 0;
    int64_t avail = fEnd - fP;
    if (n > avail) {
      warn("binary data runs past the end of the file");
      n = avail;
    }
    if (fSt.dest == Dest::Pict && fOverflow == 0) {
      // Only the room left under kMaxPictureBytes is copied; the rest marks the picture truncated.
      size_t room = kMaxPictureBytes - std::min(kMaxPictureBytes, fPict.data.size());
      if (static_cast<size_t>(n) > room) fPict.truncated = true;
      fPict.data.insert(fPict.data.end(), fP, fP + std::min<int64_t>(n, static_cast<int64_t>(room)));
    }
    fP += n;
    return;
  }
  // Every other word is ignored in skipped groups.
  if (fOverflow > 0) return;
  if (fSt.dest == Dest::Skip) return;
  // A control word between the two bytes of a double-byte character drops the lead byte.
  fPendingLead = -1;

  // \uN: a Unicode character, then \ucN fallback characters skipped.
  if (w == "u" && hasParam) {
    if (fSt.dest == Dest::UprSkip) return;
    int v = param;
    if (v < 0) v += 65536;
    char32_t c = static_cast<char32_t>(std::clamp(v, 0, 0xFFFF));
    if (c >= 0xD800 && c <= 0xDBFF) {
      fHighSurrogate = c;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      // A surrogate pair joins into one code point. For example 0xD83D then 0xDE00 gives 0x10000 +
      // (0x3D << 10) + 0x200 = 0x1F600.
      if (fHighSurrogate) emit(0x10000 + ((fHighSurrogate - 0xD800) << 10) + (c - 0xDC00));
      fHighSurrogate = 0;
    } else {
      fHighSurrogate = 0;
      if (fSt.dest == Dest::LevelText) {
        if (fCurLevel.text.size() < 64) fCurLevel.text += c;
      } else {
        emit(c);
      }
    }
    fUcSkip = fSt.uc;
    return;
  }
  if (fUcSkip > 0) {
    // Fallback text written as control words (\lquote ...) counts as one character each.
    static const char* const single[] = {"lquote", "rquote", "ldblquote", "rdblquote", "bullet", "endash",
                                         "emdash", "tab",    "emspace",   "enspace",   "qmspace"};
    // A fallback written as one of these words counts as one character.
    for (const char* s : single)
      if (w == s) {
        --fUcSkip;
        return;
      }
    fUcSkip = 0;
  }
  if (w == "uc") {
    fSt.uc = std::clamp(hasParam ? param : 1, 0, 10);
    return;
  }
  if (w == "ud") {
    // The Unicode half of \upr: read normally.
    if (fSt.dest == Dest::UprSkip) fSt.dest = Dest::Normal;
    return;
  }
  if (fSt.dest == Dest::UprSkip) return;

  // Destinations.
  if (w == "fonttbl") {
    fSt.dest = Dest::FontTable;
    return;
  }
  if (w == "colortbl") {
    fSt.dest = Dest::ColorTable;
    return;
  }
  if (w == "stylesheet") {
    fSt.dest = Dest::StyleSheet;
    return;
  }
  if (w == "listtable") {
    fSt.dest = Dest::ListTable;
    return;
  }
  if (w == "listoverridetable") {
    fSt.dest = Dest::ListOverrideTable;
    return;
  }
  // List words count only inside their own parent destination.
  if (w == "list" && fSt.dest == Dest::ListTable) {
    fSt.dest = Dest::List;
    fCurList.clear();
    return;
  }
  if (w == "listlevel" && fSt.dest == Dest::List) {
    fSt.dest = Dest::ListLevel;
    fCurLevel = ListLevelDef{};
    return;
  }
  if (w == "leveltext" && fSt.dest == Dest::ListLevel) {
    fSt.dest = Dest::LevelText;
    fCurLevel.text.clear();
    return;
  }
  if (w == "listoverride" && fSt.dest == Dest::ListOverrideTable) {
    fSt.dest = Dest::ListOverride;
    return;
  }
  if (fSt.dest == Dest::List && w == "listid") {
    fCurListId = param;
    return;
  }
  // Inside a level, only the number format and start value are read; \levelnumbers skips its own
  // group.
  if (fSt.dest == Dest::ListLevel) {
    if (w == "levelnfc" || w == "levelnfcn")
      fCurLevel.nfc = param;
    else if (w == "levelstartat")
      fCurLevel.start = std::clamp(param, 0, 1000000);
    else if (w == "levelnumbers")
      fSt.dest = Dest::Skip;
    return;
  }
  if (fSt.dest == Dest::ListOverride) {
    if (w == "listid")
      fOverrideListId = param;
    else if (w == "ls")
      fOverrideLs = param;
    return;
  }
  // Other words in these list destinations are ignored.
  if (fSt.dest == Dest::ListTable || fSt.dest == Dest::ListOverrideTable || fSt.dest == Dest::List ||
      fSt.dest == Dest::LevelText) {
    if (fSt.dest == Dest::LevelText && w == "uc") fSt.uc = param;
    return;
  }
  if (w == "pict") {
    // Records where the picture appeared and starts an empty picture state.
    fPictParent = fSt.dest;
    fSt.dest = Dest::Pict;
    fPict = PictState{};
    return;
  }
  if (w == "listtext" || w == "pntext") {
    fMarker.clear();
    fMarkerFormat = formatIndex();
    fSt.dest = Dest::ListText;
    return;
  }
  if (w == "upr") {
    fSt.dest = Dest::UprSkip;
    return;
  }
  // These groups keep the current destination, so their contents (a result or a shape's picture)
  // are read as ordinary text.
  if (w == "shppict" || w == "fldrslt" || w == "result" || w == "shprslt" || w == "field" || w == "object" ||
      w == "shp") {
    if (w == "shp") fSt.dest = fSt.dest;  // the shape's picture comes through \shprslt
    return;
  }
  // A header or footer in running text is read by a sub-reader; in any other destination the group
  // is skipped.
  if (w == "header" || w == "footer" || w == "headerr" || w == "footerr") {
    if (fSt.dest == Dest::Normal)
      readHeaderFooter(w[0] == 'h');
    else
      fSt.dest = Dest::Skip;
    return;
  }
  // Any remaining "\*" destination and any listed destination is skipped with its whole group.
  if (star || SkippedDestination(w)) {
    fSt.dest = Dest::Skip;
    return;
  }

  // In a picture, only the kind and size words matter.
  if (fSt.dest == Dest::Pict) {
    if (w == "pngblip")
      fPict.kind = PictKind::Png;
    else if (w == "jpegblip")
      fPict.kind = PictKind::Jpeg;
    else if (w == "emfblip")
      fPict.kind = PictKind::Emf;
    else if (w == "wmetafile")
      fPict.kind = PictKind::Wmf;
    else if (w == "dibitmap")
      fPict.kind = PictKind::Dib;
    else if (w == "wbitmap" || w == "macpict" || w == "pmmetafile")
      fPict.kind = PictKind::Ddb;
    else if (w == "picw")
      fPict.picw = param;
    else if (w == "pich")
      fPict.pich = param;
    else if (w == "picwgoal")
      fPict.goalw = param;
    else if (w == "pichgoal")
      fPict.goalh = param;
    else if (w == "picscalex")
      fPict.scalex = param;
    else if (w == "picscaley")
      fPict.scaley = param;
    return;
  }
  if (fSt.dest == Dest::ColorTable) {
    if (w == "red")
      fRed = std::clamp(param, 0, 255), fColorSet = true;
    else if (w == "green")
      fGreen = std::clamp(param, 0, 255), fColorSet = true;
    else if (w == "blue")
      fBlue = std::clamp(param, 0, 255), fColorSet = true;
    return;
  }
  if (fSt.dest == Dest::FontEntry || fSt.dest == Dest::FontTable) {
    if (w == "f") {
      // Fonts in the table without braces of their own end at the next \f.
      if (fSt.dest == Dest::FontTable && fFontEntryNum >= 0) finishFontEntry();
      fFontEntryNum = param;
    } else if (w == "fcharset") {
      fFontEntryCharset = param;
    } else if (w == "cpg") {
      fFontEntryCp = param;
    }
    return;
  }
  if (fSt.dest == Dest::StyleEntry) {
    if (w == "s") {
      fStyleNum = param;
      fStyleIsChar = false;
      return;
    }
    // \ds and \ts styles are stored under -1 - N, so they never meet a \s number; \ts11 becomes
    // -12.
    if (w == "cs" || w == "ds" || w == "ts") {
      fStyleNum = param;
      fStyleIsChar = w == "cs";
      if (w != "cs") fStyleNum = -1 - param;
      return;
    }
  }

  // Document-level settings.
  if (w == "ansicpg") {
    // Stores the code page that the decoder for that number reports.
    if (hasParam && param > 0) fDocCodePage = TCodePageDecoder::For(param).CodePage();
    return;
  }
  if (w == "mac") {
    fDocCodePage = 10000;
    return;
  }
  if (w == "pc") {
    fDocCodePage = 437;
    return;
  }
  if (w == "pca") {
    fDocCodePage = 850;
    return;
  }
  // Sets the default font used after the font table and by \plain.
  if (w == "deff") {
    fDefFont = param;
    fSt.font = param;
    return;
  }
  if (w == "deftab") {
    if (param > 0) fDoc.DefaultTabTwips = std::clamp(param, 60, 14400);
    return;
  }
  // Page size words take effect only between 1440 and 63360 twips; section forms are ignored after
  // the first \sect.
  if (w == "paperw" || w == "pgwsxn") {
    if (param > 1440 && param < 31680 * 2 && (!fSawSection || w == "paperw")) fDoc.PageSetup.PaperWidth = param;
    return;
  }
  if (w == "paperh" || w == "pghsxn") {
    if (param > 1440 && param < 31680 * 2 && (!fSawSection || w == "paperh")) fDoc.PageSetup.PaperHeight = param;
    return;
  }
  // Margins take effect only below 14400 twips and only before the first \sect.
  if (w == "margl" || w == "marglsxn") {
    if (param >= 0 && param < 14400 && !fSawSection) fDoc.PageSetup.MarginLeft = param;
    return;
  }
  if (w == "margr" || w == "margrsxn") {
    if (param >= 0 && param < 14400 && !fSawSection) fDoc.PageSetup.MarginRight = param;
    return;
  }
  if (w == "margt" || w == "margtsxn") {
    if (param >= 0 && param < 14400 && !fSawSection) fDoc.PageSetup.MarginTop = param;
    return;
  }
  if (w == "margb" || w == "margbsxn") {
    if (param >= 0 && param < 14400 && !fSawSection) fDoc.PageSetup.MarginBottom = param;
    return;
  }
  if (w == "sectd") {
    fSectBreakNone = false;
    return;
  }
  if (w == "sbknone") {
    fSectBreakNone = true;
    return;
  }
  if (w == "sbkpage" || w == "sbkodd" || w == "sbkeven" || w == "sbkcol") {
    fSectBreakNone = false;
    return;
  }

  // Special characters and breaks.
  if (w == "par") {
    if (fSt.dest != Dest::Normal) return;
    endParagraph(fSt.inTable);
    return;
  }
  // Ends the paragraph; the section break falls on the next paragraph unless \sbknone holds.
  if (w == "sect") {
    if (fSt.dest != Dest::Normal) return;
    if (fParaHasContent || !fPara.Items.empty()) endParagraph(fSt.inTable);
    fSawSection = true;
    fPendingSectBreak = true;
    return;
  }
  // Inside a paragraph with content the break becomes an item; otherwise it waits for the next
  // paragraph. Inside tables it is ignored.
  if (w == "page") {
    if (fSt.dest != Dest::Normal) return;
    if (fSt.inTable) return;
    if (fParaHasContent)
      newItem(TRichItemKind::PageBreak);
    else
      fPendingPageBreak = true;
    return;
  }
  if (w == "line") {
    if (fSt.dest == Dest::Normal) newItem(TRichItemKind::LineBreak);
    return;
  }
  // A tab in a marker is kept here and trimmed when the \listtext group closes.
  if (w == "tab") {
    if (fSt.dest == Dest::Normal && !(fSt.cf.Hidden && !fOpt.KeepHiddenText))
      newItem(TRichItemKind::Tab);
    else if (fSt.dest == Dest::ListText)
      emit(U'\t');
    return;
  }
  if (w == "cell") {
    if (fSt.dest != Dest::Normal) return;
    endCell();
    return;
  }
  // A nested table's row becomes one line of its outer cell, its cells apart by tabs.
  if (w == "nestcell") {
    if (fSt.dest == Dest::Normal) newItem(TRichItemKind::Tab);
    return;
  }
  // A nested row ends one paragraph in the outer cell.
  if (w == "nestrow") {
    if (fSt.dest != Dest::Normal) return;
    if (fParaHasContent || !fPara.Items.empty()) endParagraph(true);
    return;
  }
  if (w == "row") {
    if (fSt.dest != Dest::Normal) return;
    endRow();
    return;
  }
  struct Sym {
    const char* w;
    char32_t c;
  };
  static const Sym syms[] = {{"emdash", 0x2014},  {"endash", 0x2013},    {"bullet", 0x2022},    {"lquote", 0x2018},
                             {"rquote", 0x2019},  {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"emspace", 0x2003},
                             {"enspace", 0x2002}, {"qmspace", 0x2005},   {"zwj", 0x200D},       {"zwnj", 0x200C},
                             {"ltrmark", 0x200E}, {"rtlmark", 0x200F},   {"zwbo", 0x200B},      {"zwnbo", 0xFEFF}};
  // Zero-width marks and the byte-order mark produce no text.
  for (const Sym& s : syms)
    if (w == s.w) {
      if (s.c >= 0x200B && s.c <= 0x200F) return;
      if (s.c == 0xFEFF) return;
      emit(s.c);
      return;
    }

  // Character formatting.
  TRichCharFormat& cf = fSt.cf;
  // A formatting switch without parameter, or with a non-zero one, turns on; 0 turns it off.
  bool on = !hasParam || param != 0;
  // Resets character formatting to the default font at the base size.
  if (w == "plain") {
    TRichCharFormat base;
    auto it = fFonts.find(fDefFont);
    base.FontName = it != fFonts.end() ? it->second.name : "Times New Roman";
    base.Charset = it != fFonts.end() ? static_cast<vcl::TFontCharset>(it->second.charset) : vcl::DEFAULT_CHARSET;
    fSt.font = fDefFont;
    cf = base;
    return;
  }
  // An unknown font number still becomes the current font, leaving the font name unchanged.
  if (w == "f") {
    auto it = fFonts.find(param);
    fSt.font = param;
    if (it != fFonts.end()) {
      cf.FontName = it->second.name;
      cf.Charset = static_cast<vcl::TFontCharset>(it->second.charset == 2 ? vcl::SYMBOL_CHARSET : it->second.charset);
    }
    return;
  }
  if (w == "fs") {
    // Size in half-points, clamped to 2..3276.
    if (hasParam) cf.SizeHalfPoints = std::clamp(param, 2, 3276);
    return;
  }
  if (w == "b") {
    cf.Bold = on;
    return;
  }
  if (w == "i") {
    cf.Italic = on;
    return;
  }
  if (w == "ul" || w == "uld" || w == "uldb" || w == "uldash" || w == "uldashd" || w == "uldashdd" || w == "ulth" ||
      w == "ulw" || w == "ulwave" || w == "ulhwave" || w == "ululdbwave" || w == "ulthd" || w == "ulthdash" ||
      w == "ulldash" || w == "ulthldash" || w == "ulthdashd" || w == "ulthdashdd") {
    cf.Underline = on;
    return;
  }
  if (w == "ulnone") {
    cf.Underline = false;
    return;
  }
  if (w == "strike" || w == "striked") {
    cf.StrikeOut = on;
    return;
  }
  if (w == "v") {
    cf.Hidden = on;
    return;
  }
  if (w == "webhidden") {
    cf.Hidden = on;
    return;
  }
  if (w == "caps") {
    cf.Caps = on;
    return;
  }
  if (w == "cf") {
    // Index 0, an index out of range, or an entry without components gives black.
    cf.Color = (param > 0 && param < static_cast<int>(fColors.size()) && fColors[param] != vcl::clDefault)
                   ? fColors[param]
                   : vcl::clBlack;
    return;
  }
  if (w == "highlight" || w == "cb" || w == "chcbpat") {
    // The same indices give no highlight.
    cf.Highlight = (param > 0 && param < static_cast<int>(fColors.size()) && fColors[param] != vcl::clDefault)
                       ? fColors[param]
                       : vcl::clNone;
    return;
  }
  if (w == "super") {
    cf.VAlign = TRichVAlign::Super;
    return;
  }
  if (w == "sub") {
    cf.VAlign = TRichVAlign::Sub;
    return;
  }
  if (w == "nosupersub") {
    cf.VAlign = TRichVAlign::Normal;
    return;
  }
  if (w == "up") {
    // Any positive raise or lower shows as superscript or subscript.
    cf.VAlign = param > 0 ? TRichVAlign::Super : TRichVAlign::Normal;
    return;
  }
  if (w == "dn") {
    cf.VAlign = param > 0 ? TRichVAlign::Sub : TRichVAlign::Normal;
    return;
  }
  if (w == "cs") {
    // A known character style replaces the whole character format.
    auto it = fCharStyles.find(param);
    if (it != fCharStyles.end()) cf = it->second.cf;
    return;
  }

  // Paragraph formatting.
  TRichParaFormat& pf = fSt.pf;
  if (w == "pard") {
    // Resets the paragraph format and leaves the table and the list.
    pf = TRichParaFormat{};
    fSt.inTable = false;
    fSt.ls = 0;
    fSt.ilvl = 0;
    return;
  }
  if (w == "s") {
    auto it = fStyles.find(param);
    if (it != fStyles.end()) {
      pf = it->second.pf;
      cf = it->second.cf;
      // A style's font named Arial is replaced by the document's default font when that font is in
      // the table.
      if (cf.FontName == "Arial" && fFonts.count(fDefFont)) cf.FontName = fFonts[fDefFont].name;
    }
    return;
  }
  if (w == "ql") {
    pf.Align = TRichAlign::Left;
    return;
  }
  if (w == "qc") {
    pf.Align = TRichAlign::Center;
    return;
  }
  if (w == "qr") {
    pf.Align = TRichAlign::Right;
    return;
  }
  if (w == "qj" || w == "qd") {
    pf.Align = TRichAlign::Justify;
    return;
  }
  if (w == "li" || w == "lin") {
    pf.LeftIndent = std::clamp(param, -31680, 31680);
    return;
  }
  if (w == "ri" || w == "rin") {
    pf.RightIndent = std::clamp(param, -31680, 31680);
    return;
  }
  if (w == "fi") {
    pf.FirstIndent = std::clamp(param, -31680, 31680);
    return;
  }
  if (w == "sb") {
    pf.SpaceBefore = std::clamp(param, 0, 31680);
    return;
  }
  if (w == "sa") {
    pf.SpaceAfter = std::clamp(param, 0, 31680);
    return;
  }
  if (w == "sl") {
    pf.LineSpacing = std::clamp(param, -31680, 31680);
    // \sl1000 is stored as 0, the default.
    if (param == 1000) pf.LineSpacing = 0;
    return;
  }
  if (w == "slmult") {
    pf.LineMultiple = param != 0;
    return;
  }
  if (w == "keep") {
    pf.KeepTogether = true;
    return;
  }
  if (w == "keepn") {
    pf.KeepWithNext = true;
    return;
  }
  if (w == "pagebb") {
    pf.PageBreakBefore = true;
    return;
  }
  if (w == "cbpat") {
    pf.Shading = (param > 0 && param < static_cast<int>(fColors.size()) && fColors[param] != vcl::clDefault)
                     ? fColors[param]
                     : vcl::clNone;
    return;
  }
  if (w == "tqr") {
    fPendingTab = TRichTabKind::Right;
    return;
  }
  if (w == "tqc") {
    fPendingTab = TRichTabKind::Center;
    return;
  }
  if (w == "tqdec") {
    fPendingTab = TRichTabKind::Decimal;
    return;
  }
  if (w == "tx" || w == "tb") {
    // Stops stay sorted by position, at most 64 per paragraph; non-positive positions are ignored.
    if (pf.Tabs.size() < 64 && param > 0) {
      TRichTab t{std::clamp(param, 0, 31680), fPendingTab};
      auto pos = std::lower_bound(pf.Tabs.begin(), pf.Tabs.end(), t,
                                  [](const TRichTab& a, const TRichTab& b) { return a.Position < b.Position; });
      pf.Tabs.insert(pos, t);
    }
    fPendingTab = TRichTabKind::Left;
    return;
  }
  if (w == "intbl") {
    fSt.inTable = true;
    return;
  }
  if (w == "itap") {
    // Any nesting level above 0 counts as in a table.
    fSt.inTable = param > 0;
    return;
  }
  if (w == "ls") {
    fSt.ls = std::max(param, 0);
    return;
  }
  if (w == "ilvl") {
    fSt.ilvl = std::clamp(param, 0, kMaxListLevels - 1);
    return;
  }

  // Table definitions.
  if (w == "trowd") {
    // Starts a new row definition with no cells and no row borders.
    fRowDef = TRichRow{};
    fCellDef = TRichCell{};
    for (auto& b : fRowBorders) b = TRichBorder{};
    fBorder = BorderTarget::None;
    return;
  }
  if (w == "trleft") {
    fRowDef.LeftTwips = std::clamp(param, -31680, 31680);
    return;
  }
  if (w == "trgaph") {
    fRowDef.GapTwips = std::clamp(param, 0, 1440);
    return;
  }
  if (w == "trrh") {
    fRowDef.HeightTwips = std::clamp(param, -31680, 31680);
    return;
  }
  if (w == "trqc") {
    fRowDef.Align = TRichAlign::Center;
    return;
  }
  if (w == "trqr") {
    fRowDef.Align = TRichAlign::Right;
    return;
  }
  if (w == "trkeep") {
    fRowDef.KeepTogether = true;
    return;
  }
  if (w == "cellx") {
    // Definitions past kMaxCells are dropped, but the cell state is still reset.
    if (fRowDef.Cells.size() < static_cast<size_t>(kMaxCells)) {
      fCellDef.RightTwips = std::clamp(param, -31680, 31680 * 2);
      // Row borders apply to cells that set none of their own.
      if (!fCellDef.Left.WidthTwips) fCellDef.Left = fRowBorders[0];
      if (!fCellDef.Top.WidthTwips) fCellDef.Top = fRowBorders[1];
      if (!fCellDef.Right.WidthTwips) fCellDef.Right = fRowBorders[2];
      if (!fCellDef.Bottom.WidthTwips) fCellDef.Bottom = fRowBorders[3];
      fRowDef.Cells.push_back(fCellDef);
    }
    fCellDef = TRichCell{};
    fBorder = BorderTarget::None;
    return;
  }
  if (w == "clmgf") {
    // Nothing is stored for the first cell of a horizontal merge; only the merged cells are
    // marked.
    return;
  }
  if (w == "clmrg") {
    fCellDef.MergedLeft = true;
    return;
  }
  if (w == "clvmgf") {
    fCellDef.MergeStartVertical = true;
    return;
  }
  if (w == "clvmrg") {
    fCellDef.MergedAbove = true;
    return;
  }
  if (w == "clcbpat") {
    fCellDef.Shading = (param > 0 && param < static_cast<int>(fColors.size()) && fColors[param] != vcl::clDefault)
                           ? fColors[param]
                           : vcl::clNone;
    return;
  }
  if (w == "clbrdrl") {
    fBorder = BorderTarget::CellLeft;
    return;
  }
  if (w == "clbrdrt") {
    fBorder = BorderTarget::CellTop;
    return;
  }
  if (w == "clbrdrr") {
    fBorder = BorderTarget::CellRight;
    return;
  }
  if (w == "clbrdrb") {
    fBorder = BorderTarget::CellBottom;
    return;
  }
  if (w == "trbrdrl") {
    fBorder = BorderTarget::RowLeft;
    return;
  }
  if (w == "trbrdrt") {
    fBorder = BorderTarget::RowTop;
    return;
  }
  if (w == "trbrdrr") {
    fBorder = BorderTarget::RowRight;
    return;
  }
  if (w == "trbrdrb") {
    fBorder = BorderTarget::RowBottom;
    return;
  }
  // Paragraph borders and other border groups are not kept, so their \brdr words change nothing.
  if (w == "trbrdrh" || w == "trbrdrv" || w == "brdrt" || w == "brdrb" || w == "brdrl" || w == "brdrr" || w == "box" ||
      w == "brdrbtw" || w == "brdrbar") {
    fBorder = BorderTarget::None;
    return;
  }
  // Any other word starting with "brdr" applies to the current border target.
  if (w.size() >= 4 && w.substr(0, 4) == "brdr") {
    applyBorder(w, hasParam, param);
    return;
  }
  // Anything else is formatting this reader does not use.
}

// ---- The document --------------------------------------------------------------------------

TRichDocument::TRichDocument() { Clear(); }
TRichDocument::~TRichDocument() = default;
TRichDocument::TRichDocument(TRichDocument&&) noexcept = default;
TRichDocument& TRichDocument::operator=(TRichDocument&&) noexcept = default;

// One empty paragraph and format 0 (Arial, 20 half-points) always exist after Clear.
void TRichDocument::Clear() {
  Blocks.clear();
  CharFormats.clear();
  Pictures.clear();
  Header.reset();
  Footer.reset();
  Warnings.clear();
  PageSetup = TRichPageSetup{};
  DefaultTabTwips = 720;
  TRichCharFormat normal;
  normal.FontName = "Arial";
  normal.SizeHalfPoints = 20;
  CharFormats.push_back(normal);
  TRichBlock b;
  b.Paragraph = std::make_unique<TRichParagraph>();
  Blocks.push_back(std::move(b));
}

int TRichDocument::AddFormat(const TRichCharFormat& f) {
  // Linear search for an equal format, so indices stay stable and duplicates are never stored.
  for (size_t i = 0; i < CharFormats.size(); ++i)
    if (CharFormats[i] == f) return static_cast<int>(i);
  CharFormats.push_back(f);
  return static_cast<int>(CharFormats.size()) - 1;
}

void TRichDocument::LoadFromBytes(const uint8_t* data, size_t size, const TRichLoadOptions& options) {
  // The RTF signature may follow whitespace within the first 64 bytes.
  std::string_view head(reinterpret_cast<const char*>(data), std::min<size_t>(size, 64));
  size_t start = head.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos || head.substr(start, 5) != "{\\rtf") throw vcl::Exception("not an RTF file");
  Clear();
  // The reader appends blocks, so Clear's empty paragraph is removed first and put back only when
  // nothing was read.
  Blocks.clear();
  TRichReader r(*this, options);
  r.Read(data + start, size - start);
  if (Blocks.empty()) {
    TRichBlock b;
    b.Paragraph = std::make_unique<TRichParagraph>();
    Blocks.push_back(std::move(b));
  }
}

void TRichDocument::LoadFromStream(vcl::TStream& stream, const TRichLoadOptions& options) {
  // Reads from the stream's current position to its end.
  int64_t size = stream.Size() - stream.Seek(0, vcl::soCurrent);
  if (size < 0) size = 0;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (size > 0) stream.ReadBuffer(bytes.data(), size);
  LoadFromBytes(bytes.data(), bytes.size(), options);
}

void TRichDocument::LoadFromFile(const std::string& fileName, const TRichLoadOptions& options) {
  std::vector<uint8_t> bytes = vcl::ReadFileBytes(fileName);
  try {
    LoadFromBytes(bytes.data(), bytes.size(), options);
  } catch (const vcl::Exception& e) {
    // Parse errors get the file name in front.
    throw vcl::Exception(fileName + ": " + e.what());
  }
}

namespace {

// Appends a paragraph's text: the marker and a tab, then text, tabs and line breaks; pictures and
// page breaks add nothing.
void ParagraphText(const TRichParagraph& p, std::string& out) {
  if (!p.ListMarker.empty()) out += ToUtf8(p.ListMarker) + "\t";
  for (const TRichItem& it : p.Items) {
    switch (it.Kind) {
      case TRichItemKind::Text:
        for (char32_t c : it.Text) vcl::AppendUtf8(out, c);
        break;
      case TRichItemKind::Tab: out += '\t'; break;
      case TRichItemKind::LineBreak: out += '\n'; break;
      default: break;
    }
  }
}

}  // namespace

// Keeps the characters in [start, end), end < 0 meaning to the end. Each paragraph counts its
// text, 1 per tab or line break, and 1 for its end. For "abc" and "de", KeepCharacters(1, 5) keeps
// "bc" and "d".
void TRichDocument::KeepCharacters(int start, int end) {
  // With the whole range asked for, the document stays as it is.
  if (start <= 0 && end < 0) return;
  const long long first = std::max(start, 0);
  const long long last = end < 0 ? LLONG_MAX : end;
  auto inside = [&](long long at) { return at >= first && at < last; };
  std::vector<TRichBlock> kept;
  long long pos = 0;  // characters before the piece at hand
  for (TRichBlock& b : Blocks) {
    if (b.Table) {
      std::string text;
      TRichBlock one;
      one.Table = std::move(b.Table);
      const long long at = pos;
      for (const TRichRow& r : one.Table->Rows)
        for (const TRichCell& c : r.Cells)
          for (const TRichParagraph& p : c.Paragraphs) ParagraphText(p, text);
      // Characters, not bytes: the UTF-8 continuation bytes are left out of the count.
      pos += std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }) + 1;
      if (inside(at)) kept.push_back(std::move(one));
      continue;
    }
    if (!b.Paragraph) continue;
    TRichParagraph& p = *b.Paragraph;
    const long long paragraphStart = pos;
    std::vector<TRichItem> items;
    for (TRichItem& it : p.Items) {
      const long long length = it.Kind == TRichItemKind::Text                                         ? it.Text.size()
                               : it.Kind == TRichItemKind::Tab || it.Kind == TRichItemKind::LineBreak ? 1
                                                                                                      : 0;
      if (it.Kind == TRichItemKind::Text) {
        const long long from = std::max(pos, first), to = std::min(pos + length, last);
        if (from < to) {
          it.Text = it.Text.substr(static_cast<size_t>(from - pos), static_cast<size_t>(to - from));
          items.push_back(std::move(it));
        }
      } else if (inside(pos)) {
        items.push_back(std::move(it));
      }
      pos += length;
    }
    // The paragraph stays when any of it is in the range, its own end included.
    const bool keep = !items.empty() || inside(pos);
    ++pos;
    if (!keep) continue;
    // A paragraph that starts before the range loses its list marker with its first line.
    if (paragraphStart < first) p.ListMarker.clear();
    p.Items = std::move(items);
    kept.push_back(std::move(b));
  }
  // An empty result still leaves one empty paragraph.
  if (kept.empty()) {
    TRichBlock empty;
    empty.Paragraph = std::make_unique<TRichParagraph>();
    kept.push_back(std::move(empty));
  }
  Blocks = std::move(kept);
}

// Plain text: one line per paragraph; table cells end with tabs and rows with line breaks, and
// paragraphs within a cell are joined by spaces.
std::string TRichDocument::PlainText() const {
  std::string out;
  for (const TRichBlock& b : Blocks) {
    if (b.Paragraph) {
      ParagraphText(*b.Paragraph, out);
      out += '\n';
    } else if (b.Table) {
      for (const TRichRow& r : b.Table->Rows) {
        for (const TRichCell& c : r.Cells) {
          for (size_t i = 0; i < c.Paragraphs.size(); ++i) {
            if (i) out += ' ';
            ParagraphText(c.Paragraphs[i], out);
          }
          out += '\t';
        }
        out += '\n';
      }
    }
  }
  return out;
}

}  // namespace richtext
