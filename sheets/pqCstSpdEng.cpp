/*
 * Turns the engine's recorded text into spreadsheet cells and keeps the shared tables that cell
 * output draws on. RenderDocBegin sizes a grid cell from the Arial 10 letter "a" and resets
 * per-document state. SortTextItems converts free-placed text into cell items, then gives them
 * columns (layoutColumns, splitColumn, packColumns) and rows (layoutRows); cells set through
 * SetCellText already carry their row and column and are only counted. RenderPageEnd adds each
 * page's rows to fPageRowOffset, so CellRow and CellOf number rows continuously across pages. The
 * font, colour and cell-attribute tables only grow, so the indices they hand out stay valid until
 * InitSheetTables clears them.
 */
#include "sheets/pqCstSpdEng.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "engine/pqDocItems.h"
#include "engine/pqUtils.h"
#include "platform/CodePage.h"
#include "platform/Hooks.h"
#include "platform/Metafile.h"

namespace quill {

namespace {

// Rounds in the current rounding mode; in the default mode halves go to even, so 2.5 gives 2 and
// 3.5 gives 4.
double rnd(double v) { return std::nearbyint(v); }

// Null for any item that is not a TpqFmTextItem, so callers can skip such items.
TpqFmTextItem* asFm(const std::unique_ptr<TpqDocumentItem>& p) { return dynamic_cast<TpqFmTextItem*>(p.get()); }
// Cells recorded by SetCellText already have their row and column, so the layout steps leave them
// in place.
bool isSheetItem(const std::unique_ptr<TpqDocumentItem>& p) {
  return dynamic_cast<const TpqSheetTextItem*>(p.get()) != nullptr;
}
std::string firstLine(const TpqTextItem& item) { return item.Lines.empty() ? std::string() : item.Lines.front(); }

struct NamedColor {
  TColor color;
  const char* name;
};
// Searched in table order, so the first entry whose value equals the colour supplies the name.
constexpr NamedColor kColorNames[] = {{clBlack, "clBlack"},
                                      {clMaroon, "clMaroon"},
                                      {clGreen, "clGreen"},
                                      {clOlive, "clOlive"},
                                      {clNavy, "clNavy"},
                                      {clPurple, "clPurple"},
                                      {clTeal, "clTeal"},
                                      {clGray, "clGray"},
                                      {clSilver, "clSilver"},
                                      {clRed, "clRed"},
                                      {clLime, "clLime"},
                                      {clYellow, "clYellow"},
                                      {clBlue, "clBlue"},
                                      {clFuchsia, "clFuchsia"},
                                      {clAqua, "clAqua"},
                                      {clWhite, "clWhite"},
                                      {0xC0DCC0, "clMoneyGreen"},
                                      {0xF0CAA6, "clSkyBlue"},
                                      {0xF0FBFF, "clCream"},
                                      {0xA4A0A0, "clMedGray"},
                                      {clScrollBar, "clScrollBar"},
                                      {clBackground, "clBackground"},
                                      {clActiveCaption, "clActiveCaption"},
                                      {clInactiveCaption, "clInactiveCaption"},
                                      {clMenu, "clMenu"},
                                      {clWindow, "clWindow"},
                                      {clWindowFrame, "clWindowFrame"},
                                      {clMenuText, "clMenuText"},
                                      {clWindowText, "clWindowText"},
                                      {clCaptionText, "clCaptionText"},
                                      {clActiveBorder, "clActiveBorder"},
                                      {clInactiveBorder, "clInactiveBorder"},
                                      {clAppWorkSpace, "clAppWorkSpace"},
                                      {clHighlight, "clHighlight"},
                                      {clHighlightText, "clHighlightText"},
                                      {clBtnFace, "clBtnFace"},
                                      {clBtnShadow, "clBtnShadow"},
                                      {clGrayText, "clGrayText"},
                                      {clBtnText, "clBtnText"},
                                      {clInactiveCaptionText, "clInactiveCaptionText"},
                                      {clBtnHighlight, "clBtnHighlight"},
                                      {cl3DDkShadow, "cl3DDkShadow"},
                                      {cl3DLight, "cl3DLight"},
                                      {clInfoText, "clInfoText"},
                                      {clInfoBk, "clInfoBk"},
                                      {clNone, "clNone"},
                                      {clDefault, "clDefault"}};

// h[:mm[:ss]] with an optional AM/PM, each part in range.
bool isTimeText(const std::string& text, char sep) {
  // Example: "12:30 PM" drops the suffix, reads 12 and 30 with n = 2, and passes because the limit
  // with AM/PM is 12.
  std::string s = Trim(text);
  std::string upper = UpperCase(s);
  bool ampm = false;
  if (upper.size() >= 2 && (upper.ends_with("AM") || upper.ends_with("PM"))) {
    ampm = true;
    s = Trim(s.substr(0, s.size() - 2));
  }
  // Each part takes at most three digits, so "1234" reads 123 and then fails on the '4', which is
  // not the separator.
  int parts[3] = {0, 0, 0}, n = 0;
  size_t i = 0;
  while (n < 3) {
    size_t start = i;
    int v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 3) v = v * 10 + (s[i++] - '0');
    if (i == start) return false;
    parts[n++] = v;
    if (i == s.size()) break;
    if (s[i] != sep) return false;
    ++i;
  }
  // A lone number such as "7" is not a time; a missing seconds part stays 0 and passes its check.
  if (i != s.size() || n < 2) return false;
  int hourLimit = ampm ? 12 : 23;
  return parts[0] <= hourLimit && parts[1] <= 59 && parts[2] <= 59;
}

}  // namespace

// ---- Number text ---------------------------------------------------------------------------
bool TryTextToFloat(const std::string& text, char decimalSeparator, double& value) {
  // Accepts only an optional sign, digits and at most one decimal separator; thousands separators,
  // exponents and inner spaces fail. The number is rebuilt with '.' in canon.
  std::string s = Trim(text);
  size_t i = 0;
  std::string canon;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) canon += s[i++];
  bool digits = false, dot = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      canon += c;
      digits = true;
    } else if (c == decimalSeparator && !dot) {
      canon += '.';
      dot = true;
    } else {
      return false;
    }
  }
  // A sign or a separator alone ("+", ",") holds no digit and is rejected.
  if (!digits) return false;
  // from_chars reads '.' whatever the process locale says.
  if (canon[0] == '+') canon.erase(0, 1);
  if (canon.back() == '.') canon.pop_back();
  // Puts a digit on each side of the point. Example with ',' as separator: "-,5" becomes "-.5" and
  // then "-0.5"; "5," becomes "5".
  if (canon[0] == '.' || (canon[0] == '-' && canon.size() > 1 && canon[1] == '.'))
    canon.insert(canon[0] == '-' ? 1 : 0, "0");
  auto res = std::from_chars(canon.data(), canon.data() + canon.size(), value);
  // Fails unless the whole text was read; a value out of double's range also fails through ec.
  return res.ec == std::errc() && res.ptr == canon.data() + canon.size();
}

// Same rules as TryTextToFloat, but failure throws EConvertError quoting the original text.
double TextToFloat(const std::string& text, char decimalSeparator) {
  double v = 0;
  if (!TryTextToFloat(text, decimalSeparator, v))
    throw EConvertError("'" + text + "' is not a valid floating point value");
  return v;
}

// Colours missing from the table come out as '$' and eight hex digits, e.g. 0x123456 gives
// "$00123456".
std::string ColorToString(TColor color) {
  for (const NamedColor& n : kColorNames)
    if (n.color == color) return n.name;
  char buf[16];
  std::snprintf(buf, sizeof buf, "$%08X", static_cast<unsigned>(color));
  return buf;
}

// ---- Preferences and formatting ----------------------------------------------------------
void TpqSpreadSheetPreferences::Assign(const TpqPreferences& src) {
  // Copies the base preferences; AutoFormatCells is copied only when src is spreadsheet
  // preferences too, otherwise it keeps its value.
  TpqPreferences::Assign(src);
  if (auto* s = dynamic_cast<const TpqSpreadSheetPreferences*>(&src)) fAutoFormatCells = s->fAutoFormatCells;
}

// -1 makes layoutRows and SortTextItems place by position; 0 and up count empty columns or rows.
// Values above the range are clamped, 300 columns giving 256.
void TpqSheetFormatting::SetColumnSpacing(int n) { fColumnSpacing = std::clamp(n, -1, 256); }
void TpqSheetFormatting::SetRowSpacing(int n) { fRowSpacing = std::clamp(n, -1, 65536); }

// ---- Engine ------------------------------------------------------------------------------
TpqCustomSpreadSheetEngine::TpqCustomSpreadSheetEngine(TComponent* owner) : TpqCustomDocumentEngine(owner) {
  RecreatePreferences();
  // Only text is recorded; other kinds of items are not kept for this engine.
  SetItemsToRender({irText});
  // Text lists are laid out before output; the header and footer lists once, with page 1.
  SetSortText(true);
}

TpqCustomSpreadSheetEngine::~TpqCustomSpreadSheetEngine() = default;

std::unique_ptr<TpqPreferences> TpqCustomSpreadSheetEngine::GetPreferencesClass() const {
  return std::make_unique<TpqSpreadSheetPreferences>();
}

// Runs once per document before any page, so every page and table uses the same grid.
void TpqCustomSpreadSheetEngine::RenderDocBegin() {
  TFont arial;
  arial.SetName("Arial");
  arial.SetSize(10);
  TSize a = TextSize("a", arial);
  // A column is 8.43 widths of "a" times ScaleX; an "a" 7 px wide at scale 1 gives 59.01 px. A row
  // is one letter height times ScaleY.
  fCW = a.cx * 8.43 * fFormatting.ScaleX;
  fRH = a.cy * fFormatting.ScaleY;
  fLetterHeight = a.cy;
  // A zero-sized grid would divide by zero in the layout; a font that measures nothing
  // still gets a one-pixel grid.
  if (fCW <= 0) fCW = 1;
  if (fRH <= 0) fRH = 1;
  if (fLetterHeight <= 0) fLetterHeight = 1;
  // Clears the per-document state that the page callbacks and layout build up.
  fColumnWidths.clear();
  fPageRowOffset = 0;
  fHighestRow = -1;
  fUnheld = 0;
}

// Each page counts its highest row afresh; RenderPageEnd reads it.
void TpqCustomSpreadSheetEngine::RenderPageBegin() { fHighestRow = -1; }

// The next page starts after the larger of this page's height in text lines and its highest used
// row, plus one. Example: 1123 px at letter height 16 gives 70; with highest row 80 the offset
// grows by 81.
void TpqCustomSpreadSheetEngine::RenderPageEnd() {
  const TpqPageItem* page = OutputPageItem();
  // Without a page item the height counts as 0, so only the rows used move the offset.
  double height = page ? rnd(page->Page.HeightPx()) : 0;
  int n = static_cast<int>(rnd(height / fLetterHeight));
  fPageRowOffset += std::max(n, fHighestRow) + 1;
}

void TpqCustomSpreadSheetEngine::RenderDocEnd() {
  fColumnWidths.clear();
  // One warning per document with the total of characters the code page could not hold.
  if (fUnheld > 0)
    vcl::Warning(std::to_string(fUnheld) +
                 (fUnheld == 1 ? " character that the file's code page cannot hold was written as '?'"
                               : " characters that the file's code page cannot hold were written as '?'"));
}

void TpqCustomSpreadSheetEngine::EndPara() { EndParaAsText(); }

// Ignored when no document is open; widths are kept in call order, and a column given twice keeps
// both entries.
void TpqCustomSpreadSheetEngine::SetColumnWidth(int column, double width) {
  if (!DocumentOpen()) return;
  fColumnWidths.emplace_back(column, width);
}

// Does nothing when text is not recorded. X and Y are set from the grid so that sorting by
// position matches the cell; e.g. row 3, column 2 with a 59 x 16 cell gives X 118, Y 48.
void TpqCustomSpreadSheetEngine::SetCellText(int row, int column, const std::string& text, TpqHAlignment alignment,
                                             TpqCellDataType dataType) {
  if (!CanRecord(irText)) return;
  auto item = std::make_unique<TpqSheetTextItem>();
  item->X = column * fCW;
  item->Y = row * fRH;
  item->Row = row;
  item->Column = column;
  item->Lines = {text};
  item->SetFont(Font());
  item->SetBrush(Brush());
  item->Alignment = alignment;
  item->DataType = dataType;
  AddTextItem(std::move(item));
}

// ---- Tables ------------------------------------------------------------------------------
int TpqCustomSpreadSheetEngine::FindColorIndex(TColor color) const {
  uint32_t rgb = ColorToRGB(color);
  for (size_t i = 0; i < fColors.size(); ++i)
    if (ColorToRGB(fColors[i]) == rgb) return static_cast<int>(i);
  return -1;
}

// New colours are appended, so an index once returned stays valid until the tables are cleared.
int TpqCustomSpreadSheetEngine::GetColorIndex(TColor color) {
  int i = FindColorIndex(color);
  if (i >= 0) return i;
  fColors.push_back(color);
  return static_cast<int>(fColors.size()) - 1;
}

// The key holds the name, size, colour name and each style flag, so fonts differing in any of
// these get separate entries.
int TpqCustomSpreadSheetEngine::GetFontIndex(const TFont& font) {
  std::string key = font.Name() + " " + std::to_string(font.Size()) + " " + ColorToString(font.Color());
  if (font.Bold()) key += " Bold";
  if (font.Italic()) key += " Italic";
  if (font.Underline()) key += " UnderLine";
  if (font.StrikeOut()) key += " StrikeOut";
  // The key is built before the colour swap below, so repeated lookups of a window-coloured font
  // find the swapped entry.
  auto it = fFontKeys.find(key);
  if (it != fFontKeys.end()) return it->second;
  TFont copy = font;
  // Text in the window colour would vanish on the sheet's background.
  if (ColorToRGB(copy.Color()) == ColorToRGB(clWindow)) copy.SetColor(clWindowText);
  // Registers the font's colour so the colour table holds every colour a font uses.
  GetColorIndex(copy.Color());
  fFonts.push_back(copy);
  int index = static_cast<int>(fFonts.size()) - 1;
  fFontKeys.emplace(key, index);
  return index;
}

// Linear search for an attribute with the same font, format, alignment and brush; a brush is
// compared by colour and style only, and no brush matches only no brush.
int TpqCustomSpreadSheetEngine::GetCellAttribIndex(int fontIndex, TpqHAlignment alignment, const TBrush* brush,
                                                   uint16_t formatIndex) {
  for (size_t i = 0; i < fAttribs.size(); ++i) {
    const TpqCellAttrib& a = fAttribs[i];
    if (a.FontIndex != fontIndex || a.FormatIndex != formatIndex || a.Alignment != alignment) continue;
    if (a.Brush.has_value() != (brush != nullptr)) continue;
    if (brush && (a.Brush->Color() != brush->Color() || a.Brush->Style() != brush->Style())) continue;
    return static_cast<int>(i);
  }
  TpqCellAttrib a;
  a.FontIndex = fontIndex;
  a.FormatIndex = formatIndex;
  a.Alignment = alignment;
  if (brush) {
    a.Brush = *brush;
    // The brush colour goes into the colour table, as font colours do.
    GetColorIndex(brush->Color());
  }
  fAttribs.push_back(std::move(a));
  return static_cast<int>(fAttribs.size()) - 1;
}

// Indices handed out before this call no longer refer to anything.
void TpqCustomSpreadSheetEngine::InitSheetTables() {
  fFonts.clear();
  fFontKeys.clear();
  fColors.clear();
  fAttribs.clear();
}

void TpqCustomSpreadSheetEngine::FreeSheetTables() { InitSheetTables(); }

// ---- Cell types ----------------------------------------------------------------------------
TpqCellDataType TpqCustomSpreadSheetEngine::CellType(const std::string& text) const {
  // Without AutoFormatCells every cell is text.
  auto& prefs = const_cast<TpqCustomSpreadSheetEngine*>(this)->SheetPreferences();
  if (!prefs.AutoFormatCells()) return cdtText;
  const TpqFormatSettings& fs = fFormatSettings;
  std::string s = text;
  // Thousands separators are stripped only when they differ from the decimal separator. Example
  // with '.' for thousands and ',' for decimals: "1.234,5" becomes "1234,5" and is decimal.
  if (fs.ThousandSeparator != fs.DecimalSeparator)
    s.erase(std::remove(s.begin(), s.end(), fs.ThousandSeparator), s.end());
  double v;
  if (TryTextToFloat(s, fs.DecimalSeparator, v))
    return s.find(fs.DecimalSeparator) != std::string::npos ? cdtDecimal : cdtInteger;
  // Currency only for a one-character currency string right at the start, e.g. "$12"; "-$12" stays
  // text.
  if (fs.CurrencyString.size() == 1 && !s.empty() && s[0] == fs.CurrencyString[0] &&
      TryTextToFloat(s.substr(1), fs.DecimalSeparator, v))
    return cdtCurrency;
  if (isTimeText(s, fs.TimeSeparator)) return cdtTime;
  return cdtText;
}

// A sign is kept when it comes before the first digit (also after a currency string), so
// "$-12" keeps its minus.
std::string TpqCustomSpreadSheetEngine::NumericText(const std::string& text) const {
  // Keeps only digits, decimal separators and one leading sign, so "$-1,234.50" with '.' as
  // decimal separator gives "-1234.50". A sign after a decimal separator is dropped, and several
  // separators stay.
  std::string s = Trim(text), out;
  bool digit = false, sign = false;
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      out += c;
      digit = true;
    } else if (c == fFormatSettings.DecimalSeparator) {
      out += c;
    } else if ((c == '+' || c == '-') && !digit && !sign && out.empty()) {
      out += c;
      sign = true;
    }
  }
  return out;
}

// Throws EConvertError when the kept characters are no number, e.g. no digits or two separators.
double TpqCustomSpreadSheetEngine::CellValue(const std::string& text) const {
  return TextToFloat(NumericText(text), fFormatSettings.DecimalSeparator);
}

// The same characters with the decimal separator written as '.'.
std::string TpqCustomSpreadSheetEngine::PlainNumberText(const std::string& text) const {
  std::string s = NumericText(text);
  for (char& c : s)
    if (c == fFormatSettings.DecimalSeparator) c = '.';
  return s;
}

// Output goes to the user stream, which this engine does not own, or to a created file held in
// fOutFile; either way fOut points at it until CloseOutput.
TStream& TpqCustomSpreadSheetEngine::OpenOutput() {
  fOutFile.reset();
  fOut = nullptr;
  if (Preferences().OutputToUserStream()) {
    // Asking for user-stream output without a stream fails before anything is written.
    if (!UserStream()) throw EFileCreateError(FileName() + "." + FileExtension(), "no output stream was given");
    fOut = UserStream();
  } else {
    fOutFile = CreateOutputFile(FileName() + "." + FileExtension());
    fOut = fOutFile.get();
  }
  return *fOut;
}

// Only the created file is closed; a user stream is left open.
void TpqCustomSpreadSheetEngine::CloseOutput() {
  if (fOutFile) fOutFile->Close();
  fOutFile.reset();
  fOut = nullptr;
}

// Counts unconvertible characters as the rise in '?' from the UTF-16 text to the bytes, so
// question marks already in the text are not counted; the count cannot go down.
std::string TpqCustomSpreadSheetEngine::EncodeCounted(std::u16string_view chars, int codePage) {
  const std::string bytes = Utf16ToCodePage(chars, codePage);
  const auto marks = [](auto t) { return static_cast<long long>(std::count(t.begin(), t.end(), '?')); };
  fUnheld += std::max(0LL, marks(bytes) - marks(chars));
  return bytes;
}

std::string TpqCustomSpreadSheetEngine::LineBytes(const TpqTextItem& item, size_t i) {
  // The counting variant, so characters lost here add to the end-of-document warning.
  return SystemLineBytes(item, i, true);
}

// A line without wide text is returned as stored when the font's code page is the system one or
// the font is a symbol font; otherwise it is re-encoded from LineText. An index past the lines
// gives "".
std::string TpqCustomSpreadSheetEngine::SystemLineBytes(const TpqTextItem& item, size_t i, bool count) {
  const bool wide = i < item.Wide.size() && !item.Wide[i].empty();
  if (!wide && (TextCodePageOf(item.Font) == SystemCodePage() || item.Font.Charset() == SYMBOL_CHARSET))
    return i < item.Lines.size() ? item.Lines[i] : std::string();
  return count ? EncodeCounted(LineText(item, i), SystemCodePage())
               : Utf16ToCodePage(LineText(item, i), SystemCodePage());
}

// Laid-out items carry their row; others take it from Y, e.g. Y 50 with rows of 16 gives 3. The
// page offset continues numbering across pages.
int TpqCustomSpreadSheetEngine::CellRow(const TpqTextItem& item) const {
  auto* fm = dynamic_cast<const TpqFmTextItem*>(&item);
  return (fm ? fm->Row : static_cast<int>(rnd(item.Y / fRH))) + fPageRowOffset;
}

// Sheet cells keep the type and alignment they were given; other items are classified from their
// first line's bytes.
TpqCustomSpreadSheetEngine::CellInfo TpqCustomSpreadSheetEngine::CellOf(const TpqTextItem& item) {
  CellInfo c;
  c.Line = item.Lines.empty() ? std::string() : LineBytes(item, 0);
  c.Row = CellRow(item);
  if (auto* fm = dynamic_cast<const TpqFmTextItem*>(&item))
    c.Column = fm->Column;
  else
    c.Column = static_cast<int>(rnd(item.X / fCW));
  if (auto* sheet = dynamic_cast<const TpqSheetTextItem*>(&item)) {
    c.DataType = sheet->DataType;
    c.Alignment = sheet->Alignment;
  } else {
    c.DataType = CellType(c.Line);
  }
  return c;
}

// ---- Layout --------------------------------------------------------------------------------
void TpqCustomSpreadSheetEngine::SortTextItems(TpqItemList& list) {
  // 1. Every item becomes a cell item at the same place.
  for (auto& p : list) {
    // Step 1 keeps only position, text, font, brush and rotation; sheet items and non-text items
    // stay as they are.
    auto* t = dynamic_cast<TpqTextItem*>(p.get());
    if (!t || isSheetItem(p)) continue;
    auto fm = std::make_unique<TpqFmTextItem>();
    fm->X = t->X;
    fm->Y = t->Y;
    fm->Lines = t->Lines;
    fm->Wide = t->Wide;
    fm->Font = t->Font;
    fm->Brush = t->Brush;
    fm->Rotation = t->Rotation;
    p = std::move(fm);
  }
  // 2. Left to right (stable).
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
    // Items that are not text never compare as less, so they keep their place only relative to the
    // items around them.
    auto* ta = dynamic_cast<const TpqTextItem*>(a.get());
    auto* tb = dynamic_cast<const TpqTextItem*>(b.get());
    return ta && tb && ta->X < tb->X;
  });
  std::vector<std::vector<TpqFmTextItem*>> columns;
  layoutColumns(list, columns);
  // 4. Top to bottom, left to right within a line.
  TpqCustomDocumentEngine::SortTextItems(list);
  layoutRows(list, columns);
  // With negative column spacing, columns keep the numbers derived from position.
  if (fFormatting.ColumnSpacing() >= 0) packColumns(columns);
}

// 3. A column starts where an item lies right of the current column's bound; items inside
// the bound join it. The bound widens to a right or centre edge that two items share, so
// right-aligned and centred columns stay together.
void TpqCustomSpreadSheetEngine::layoutColumns(TpqItemList& list, std::vector<std::vector<TpqFmTextItem*>>& columns) {
  // c is the column being filled, p the last column opened, and k counts items joined since it
  // opened (capped at 3); ref is the item whose edges later items are matched against.
  int c = -1, p = -1, k = 0;
  double bound = 0;
  TpqFmTextItem* ref = nullptr;
  for (auto& ptr : list) {
    if (isSheetItem(ptr)) continue;
    TpqFmTextItem* item = asFm(ptr);
    if (!item) continue;
    double x = item->X;
    // The first item (bound still 0) and any item right of the bound open a column one width wide.
    if (bound == 0 || x > bound) {
      bound = x + fCW;
      c = static_cast<int>(rnd(x / fCW));
      // A widened bound can lie closer than one width, so two columns may round to one number; the
      // later one is bumped to the next.
      if (c == p) ++c;
      // Items left of the page's edge still belong to the first column.
      if (c < 0) c = 0;
      p = c;
      k = 0;
      // Column lists are indexed by column number; numbers skipped stay as empty lists.
      if (static_cast<int>(columns.size()) < c + 1) columns.resize(static_cast<size_t>(c) + 1);
    } else {
      if (k <= 2) ++k;
      // The first item joining becomes the reference for edge matching.
      if (k == 1) {
        ref = item;
      } else if (k == 2) {
        std::string ti = Trim(firstLine(*item));
        // Blank text has no edge to match and is not counted.
        if (ti.empty()) {
          --k;
        } else {
          double wi = TextSize(ti, item->Font).cx;
          double wr = TextSize(Trim(firstLine(*ref)), ref->Font).cx;
          // Right edges equal exactly: the bound becomes that shared right edge; otherwise equal
          // centres make it the shared centre.
          if (wr + ref->X == wi + x) {
            bound = wi + x;
          } else if (wr / 2 + ref->X == wi / 2 + x) {
            bound = wi / 2 + x;
          } else {
            // No shared edge: this item replaces the reference and the next one is compared
            // against it; after a match k reaches 3 and the bound stops changing.
            --k;
            ref = item;
          }
        }
      }
    }
    columns.back().push_back(item);
    item->Column = c;
  }
}

// 5. Items within one row height of the row's top share its row. Two items never share a
// cell: an item that lands on the cell of the item just before it, further right, splits the
// column; one whose cell the row already holds otherwise (rows taller than a line of text
// gather several lines, ScaleY > 1) opens the next row instead.
void TpqCustomSpreadSheetEngine::layoutRows(TpqItemList& list, std::vector<std::vector<TpqFmTextItem*>>& columns) {
  // r is the current row number, top the Y where it began, row the items it holds so far.
  int r = -1;
  double top = -fRH;
  TpqFmTextItem* prev = nullptr;
  std::vector<TpqFmTextItem*> row;  // the current row's items
  const int spacing = fFormatting.RowSpacing();
  for (auto& ptr : list) {
    if (auto* sheet = dynamic_cast<const TpqSheetTextItem*>(ptr.get())) {
      // Cells given by row and column count towards the page's rows all the same.
      fHighestRow = std::max(fHighestRow, sheet->Row);
      continue;
    }
    TpqFmTextItem* item = asFm(ptr);
    if (!item) continue;
    // An item joins when it starts less than one row height below the row's top.
    bool joins = prev && top + fRH > item->Y;
    bool split = false;
    if (joins) {
      auto taken =
          std::find_if(row.begin(), row.end(), [item](const TpqFmTextItem* t) { return t->Column == item->Column; });
      if (taken != row.end()) {
        // Only the item just before, lying further left, makes a split; any other holder of the
        // cell sends the item to a new row.
        split = *taken == prev && prev->X < item->X;
        joins = split;
      }
    }
    if (joins) {
      item->Row = r;
      if (split) splitColumn(columns, *item);
      row.push_back(item);
    } else {
      row.assign(1, item);
      top = item->Y;
      // By position the row is trunc(Y / row height) but at least one past the last; with rows of
      // 16, Y 40 gives 2, or 3 when row 2 is in use.
      if (spacing < 0) {
        double t = std::trunc(item->Y / fRH);
        r = t > r ? static_cast<int>(t) : r + 1;
      } else {
        // Fixed spacing puts spacing empty rows before each row, the first included: with spacing
        // 1 rows are 1, 3, 5.
        r += spacing + 1;
      }
      item->Row = r;
    }
    prev = item;
  }
  if (r > fHighestRow) fHighestRow = r;
}

// The columns right of the item's, up to the first empty one, move one column right; the
// item and everything of its column at or right of it take the column freed after it. The
// column lists stay indexed by column number: an empty column that absorbed the shift is
// consumed.
void TpqCustomSpreadSheetEngine::splitColumn(std::vector<std::vector<TpqFmTextItem*>>& columns, TpqFmTextItem& item) {
  // Example: columns [A][B][ ][C] and an item in column 0: B moves to 2, the empty list is removed
  // and an empty one inserted at 1, giving [A][ ][B][C].
  const size_t col = static_cast<size_t>(item.Column);
  if (col >= columns.size()) return;
  size_t j = col + 1;
  bool shifted = false;
  while (j < columns.size() && !columns[j].empty()) {
    for (TpqFmTextItem* t : columns[j]) ++t->Column;
    shifted = true;
    ++j;
  }
  // When the next column is empty and not the last, nothing shifts and the items move straight
  // into it; when the item's column is the last, a new one is appended.
  if (shifted || col + 1 == columns.size()) {
    if (j < columns.size()) columns.erase(columns.begin() + static_cast<std::ptrdiff_t>(j));
    columns.insert(columns.begin() + static_cast<std::ptrdiff_t>(col) + 1, std::vector<TpqFmTextItem*>());
  }
  std::vector<TpqFmTextItem*>& from = columns[col];
  std::vector<TpqFmTextItem*>& to = columns[col + 1];
  const double x = item.X;
  std::vector<TpqFmTextItem*> keep;
  // The item itself has X equal to x, so it moves with everything right of it.
  for (TpqFmTextItem* t : from) {
    if (t->X >= x) {
      t->Column = static_cast<int>(col) + 1;
      to.push_back(t);
    } else {
      keep.push_back(t);
    }
  }
  from = std::move(keep);
}

// 6. Occupied columns packed with ColumnSpacing empty columns before each.
void TpqCustomSpreadSheetEngine::packColumns(std::vector<std::vector<TpqFmTextItem*>>& columns) const {
  // Example with spacing 1: occupied columns 0, 3 and 4 become 1, 3 and 5; empty lists get no
  // number.
  const int n = fFormatting.ColumnSpacing();
  int s = n;
  for (auto& col : columns) {
    if (col.empty()) continue;
    for (TpqFmTextItem* t : col) t->Column = s;
    s += n + 1;
  }
}

// Cells of a table go straight to their cells, measured from the right edge of their column.
void TpqCustomSpreadSheetEngine::RenderTable(TpqTableItem& t) {
  double y = t.Y;
  // A title row, when shown, is row -1 and takes its height from the settings.
  const bool header = t.Settings.ShowTitles;
  int first = header ? -1 : 0;
  // Every table row and column has cells of its own, also where rows are lower or columns
  // narrower than the grid's (ScaleY, ScaleX above 1).
  int lastRow = -1;
  for (int row = first; row <= t.RowIndex; ++row) {
    double height = row < 0 ? t.Settings.TitleRowHeightPx() : t.RowHeights[static_cast<size_t>(row)];
    double e = 0;
    // Grid row from the table row's top, but always past the previous table row, so two table rows
    // never share a grid row.
    const int cellRow = std::max(static_cast<int>(rnd(y / fRH)), lastRow + 1);
    lastRow = cellRow;
    fHighestRow = std::max(fHighestRow, cellRow);
    int lastColumn = -1;
    for (int i = 0; i < t.ColumnCount && i < static_cast<int>(t.Columns.size()); ++i) {
      const TpqColumn& col = *t.Columns[static_cast<size_t>(i)];
      // e is the right edge of column i relative to the table; widths 100 and 80 with t.X 20 and
      // cells 59 wide give columns 2 and 3.
      e += col.Width();
      TpqFmTextItem cell;
      cell.Column = std::max(static_cast<int>(rnd((e + t.X) / fCW)), lastColumn + 1);
      lastColumn = cell.Column;
      cell.Row = cellRow;
      // Title cells use the table's font and brush and the column title.
      if (row < 0) {
        cell.Font = t.Font;
        cell.Brush = t.Brush;
        cell.Lines = {col.Title};
        RenderText(cell);
        continue;
      }
      // The items' X holds their column index; only the first text or image item of column i is
      // rendered.
      for (auto& p : t.RowCells[static_cast<size_t>(row)]) {
        if (auto* text = dynamic_cast<TpqTextItem*>(p.get())) {
          if (text->X != i) continue;
          cell.Font = text->Font;
          cell.Brush = text->Brush;
          std::string joined;
          std::u16string wide;
          // Wide text is built only when some line has it; lines are joined with CRLF in both
          // forms.
          const bool anyWide = std::any_of(text->Wide.begin(), text->Wide.end(), [](auto& w) { return !w.empty(); });
          for (size_t l = 0; l < text->Lines.size(); ++l) {
            joined += (l ? "\r\n" : "") + text->Lines[l];
            if (anyWide) wide += (l ? u"\r\n" : u"") + LineText(*text, l);
          }
          cell.Lines = {joined};
          if (anyWide) cell.Wide = {wide};
          RenderText(cell);
          break;
        }
        if (auto* image = dynamic_cast<TpqImageItem*>(p.get())) {
          if (image->X != i) continue;
          // The image is moved to the column's right edge and the row's top before RenderImage.
          image->X = e + t.X;
          image->Y = y;
          RenderImage(*image);
          break;
        }
      }
    }
    // Advances by the table row's own height, the title row's included.
    y += height;
  }
}

}  // namespace quill
