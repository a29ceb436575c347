// TpqCustomSpreadSheetEngine: the base of the engines that write cell grids (workbook,
// notebook, worksheet, DIF, SYLK).
//
// A page arrives as freely positioned text items. Before a text list is output this class
// lays it out on a grid (SortTextItems): every item becomes a TpqFmTextItem with a Row and
// a Column on the page, where a column is 8.43 letters "a" of 10 point Arial wide (times
// ScaleX) and a row one such letter high (times ScaleY). Pages sit one below the other:
// writers add PageRowOffset() to every item's Row. Items placed with SetCellText
// (TpqSheetTextItem) keep the cell they were given.
//
// Numbers are read with the engine's own FormatSettings (decimal and thousands separators,
// currency string), never with the process locale, so the output does not depend on where
// the program runs.
//
// Cell texts go out in a code page: the system one (an engine may choose another, as the
// workbook does), each character it lacks written as '?' and counted; at document end one
// warning line (vcl::Warning) gives the count.
//
// The writers share three tables that live from document start to document end: distinct
// fonts, distinct colours (in order of first use) and distinct cell attributes; they number
// their formatting records by them.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/pqCstDocEng.h"

namespace quill {

enum TpqCellDataType : uint8_t { cdtText, cdtInteger, cdtDecimal, cdtCurrency, cdtTime, cdtDate, cdtDateTime };

// A text item with its cell on the current page (0-based).
class TpqFmTextItem : public TpqTextItem {
public:
  int Row = 0, Column = 0;
};

// A text item placed at an explicit cell by SetCellText; the layout never moves it.
class TpqSheetTextItem : public TpqFmTextItem {
public:
  TpqHAlignment Alignment = haLeft;
  TpqCellDataType DataType = cdtText;
};

class TpqSpreadSheetPreferences : public TpqPreferences {
public:
  using TpqPreferences::TpqPreferences;
  void Assign(const TpqPreferences& src) override;
  // Texts that read as numbers, currency amounts or times become typed cells.
  bool AutoFormatCells() const { return fAutoFormatCells; }
  void SetAutoFormatCells(bool v) { fAutoFormatCells = v; }

private:
  bool fAutoFormatCells = false;
};

class TpqSheetFormatting {
public:
  void Assign(const TpqSheetFormatting& src) { *this = src; }
  // -1: columns follow the horizontal positions; n >= 0: occupied columns are packed with
  // n empty columns before each. Kept to -1..256.
  int ColumnSpacing() const { return fColumnSpacing; }
  void SetColumnSpacing(int n);
  // -1: rows follow the vertical positions; n >= 0: rows are packed with n empty rows
  // before each. Kept to -1..65536.
  int RowSpacing() const { return fRowSpacing; }
  void SetRowSpacing(int n);
  float ScaleX = 1.0f;  // factor on the grid's column width
  float ScaleY = 1.0f;  // factor on the grid's row height

private:
  int fColumnSpacing = -1;
  int fRowSpacing = -1;
};

// How cell texts are read as numbers: the engine's own settings, independent of the process
// locale. The defaults read "1,234.50", "$12" and "10:30".
struct TpqFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
  char TimeSeparator = ':';
  std::string CurrencyString = "$";
};

// A distinct cell look: font, number format, alignment and background.
struct TpqCellAttrib {
  int FontIndex = 0;
  uint16_t FormatIndex = 0;
  uint8_t Alignment = haLeft;   // a TpqHAlignment
  std::optional<TBrush> Brush;  // none: no background
};

// Text to number conversion with explicit separators. Accepts optional blanks, an optional
// sign, digits with at most one decimal separator (at least one digit); no exponent, no
// infinities. Returns false when the text is not such a number.
bool TryTextToFloat(const std::string& text, char decimalSeparator, double& value);
// Raises EConvertError "'TEXT' is not a valid floating point value" when TryTextToFloat fails.
double TextToFloat(const std::string& text, char decimalSeparator);
// The colour as the platform names it: clBlack, clWindowText ..., else $ and 8 hex digits.
std::string ColorToString(TColor color);

class TpqCustomSpreadSheetEngine : public TpqCustomDocumentEngine {
public:
  explicit TpqCustomSpreadSheetEngine(TComponent* owner = nullptr);
  ~TpqCustomSpreadSheetEngine() override;
  std::string ClassName() const override { return "TpqCustomSpreadSheetEngine"; }

  TpqSpreadSheetPreferences& SheetPreferences() { return static_cast<TpqSpreadSheetPreferences&>(Preferences()); }
  TpqSheetFormatting& Formatting() { return fFormatting; }
  void SetFormatting(const TpqSheetFormatting& f) { fFormatting.Assign(f); }
  TpqFormatSettings& FormatSettings() { return fFormatSettings; }
  void SetFormatSettings(const TpqFormatSettings& f) { fFormatSettings = f; }

  // While a document is open, appends (column, width in standard characters) to the
  // column-width table.
  virtual void SetColumnWidth(int column, double width);
  // Index of the colour in the colour table, appending it if new.
  virtual int GetColorIndex(TColor color);
  // While a document is open and text may be recorded, adds a TpqSheetTextItem at the cell
  // with the engine's Font and Brush to the current page (or band).
  virtual void SetCellText(int row, int column, const std::string& text, TpqHAlignment alignment,
                           TpqCellDataType dataType);

  // Index in the font table (adding a copy of the font when new).
  int GetFontIndex(const TFont& font);
  // Index in the cell attribute table (adding the record when new). brush nil: none.
  int GetCellAttribIndex(int fontIndex, TpqHAlignment alignment, const TBrush* brush, uint16_t formatIndex);
  // The automatic cell type (cdtText unless AutoFormatCells is on).
  TpqCellDataType CellType(const std::string& text) const;
  // The text reduced to the characters of a number: a leading sign, digits and the decimal
  // separator.
  std::string NumericText(const std::string& text) const;
  // The number a numeric cell holds (EConvertError when the text holds none).
  double CellValue(const std::string& text) const;
  void InitSheetTables();
  void FreeSheetTables();

  // Grid geometry of the open document, in pixels.
  double ColumnWidthPx() const { return fCW; }
  double RowHeightPx() const { return fRH; }
  double LetterHeightPx() const { return fLetterHeight; }
  int PageRowOffset() const { return fPageRowOffset; }
  int HighestRow() const { return fHighestRow; }

  // The shared tables (valid between InitSheetTables and FreeSheetTables).
  const std::vector<TFont>& FontTable() const { return fFonts; }
  const std::vector<TColor>& ColorTable() const { return fColors; }
  const std::vector<TpqCellAttrib>& CellAttribTable() const { return fAttribs; }
  const std::vector<std::pair<int, double>>& ColumnWidthTable() const { return fColumnWidths; }
  // Index of a colour already in the table, or -1.
  int FindColorIndex(TColor color) const;

protected:
  void RenderDocBegin() override;
  void RenderPageBegin() override;
  void RenderPageEnd() override;
  void RenderDocEnd() override;
  void RenderText(TpqTextItem& item) override {}
  void RenderTextBox(TpqTextBoxItem& item) override {}
  void RenderTable(TpqTableItem& item) override;
  void SortTextItems(TpqItemList& list) override;
  std::unique_ptr<TpqPreferences> GetPreferencesClass() const override;

public:
  void EndPara() override;

protected:
  void SetPageRowOffset(int v) { fPageRowOffset = v; }
  // Replaces the grid computed at document start (for engines and tests that need an
  // exact grid).
  void SetGrid(double columnWidth, double rowHeight, double letterHeight) {
    fCW = columnWidth, fRH = rowHeight, fLetterHeight = letterHeight;
  }
  void SetHighestRow(int v) { fHighestRow = v; }
  // Writers' shared view of a laid-out item: its row on the sheet, its column, its first
  // line, its data type and alignment.
  struct CellInfo {
    int Row = 0, Column = 0;
    std::string Line;
    TpqCellDataType DataType = cdtText;
    TpqHAlignment Alignment = haLeft;
  };
  // Line is in the engine's code page (LineBytes).
  CellInfo CellOf(const TpqTextItem& item);
  // The row on the sheet alone.
  int CellRow(const TpqTextItem& item) const;
  // Line i of item as bytes of the file's code page. Base: the system code page; bytes of a
  // font of that code page (or a symbol font) as they are, other text by its characters
  // (LineText), each one the code page lacks '?' (counted).
  virtual std::string LineBytes(const TpqTextItem& item, size_t i);
  // LineBytes of the base; the characters left out are counted only when count is set.
  std::string SystemLineBytes(const TpqTextItem& item, size_t i, bool count);
  // chars as bytes of codePage, each character it lacks '?' (counted).
  std::string EncodeCounted(std::u16string_view chars, int codePage);
  // Characters written as '?' in the document so far.
  long long UnheldCharacters() const { return fUnheld; }
  void CountUnheld(long long n) { fUnheld += n; }
  // The number text of a numeric cell as the text formats write it: sign, digits and a '.'
  // for the decimal separator (no thousands separators, whatever the engine's settings).
  std::string PlainNumberText(const std::string& text) const;

  // The document's output: UserStream with OutputToUserStream, else the file FileName +
  // "." + FileExtension made with CreateOutputFile. EFileCreateError when a user stream is
  // asked for but none was given.
  TStream& OpenOutput();
  // Closes the file (a user stream stays open) and forgets the output.
  void CloseOutput();
  TStream* Output() const { return fOut; }

private:
  void layoutColumns(TpqItemList& list, std::vector<std::vector<TpqFmTextItem*>>& columns);
  void layoutRows(TpqItemList& list, std::vector<std::vector<TpqFmTextItem*>>& columns);
  static void splitColumn(std::vector<std::vector<TpqFmTextItem*>>& columns, TpqFmTextItem& item);
  void packColumns(std::vector<std::vector<TpqFmTextItem*>>& columns) const;

  std::unique_ptr<TFileStream> fOutFile;
  TStream* fOut = nullptr;  // fOutFile or the user stream (not owned)
  TpqSheetFormatting fFormatting;
  TpqFormatSettings fFormatSettings;
  double fCW = 0, fRH = 0, fLetterHeight = 0;
  int fPageRowOffset = 0;
  int fHighestRow = -1;
  std::vector<std::pair<int, double>> fColumnWidths;
  std::vector<TFont> fFonts;
  std::map<std::string, int> fFontKeys;
  std::vector<TColor> fColors;
  std::vector<TpqCellAttrib> fAttribs;
  long long fUnheld = 0;
};

}  // namespace quill
