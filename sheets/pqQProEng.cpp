/*
 * Writes a Quattro Pro notebook, whose formatting must precede the cells. RenderDocBegin opens the
 * output, writes the opening record, and registers white and the default cell style before any
 * cell. RenderText registers each cell's font and style and appends the cell's record to fCells.
 * RenderDocEnd writes the font, palette and style records, then fCells, then the closing records,
 * and frees the buffer and tables. Cells refer to styles as (index + 1) * 8, and styles refer to
 * fonts as index + 1.
 */
#include "sheets/pqQProEng.h"

#include <algorithm>

namespace quill {

namespace {
constexpr size_t kMaxLabel = 250;

// Integers and decimals share code 0; a type not listed falls back to 2, the text code.
uint8_t formatCode(TpqCellDataType t) {
  switch (t) {
    case cdtText: return 2;
    case cdtInteger: return 0;
    case cdtDecimal: return 0;
    case cdtCurrency: return 48;
    case cdtTime: return 12;
    case cdtDate: return 8;
    case cdtDateTime: return 5;
  }
  return 2;
}

void flush(TStream& out, const TpqRecordBuffer& b) { out.WriteBuffer(b.Bytes.data(), static_cast<int64_t>(b.Size())); }
}  // namespace

TpqQuattroProEngine::TpqQuattroProEngine(TComponent* owner) : TpqCustomSpreadSheetEngine(owner) {
  SetCapabilities({ecText});
  SetFileExtension("wb1");
  SetFileDescription("Quattro Pro for Windows");
}

int TpqQuattroProEngine::GetColorIndex(TColor color) {
  int i = TpqCustomSpreadSheetEngine::GetColorIndex(color);
  // Indices 16 and up map to 0, the entry RenderDocBegin registers as white.
  return i < 16 ? i : 0;
}

void TpqQuattroProEngine::RenderDocBegin() {
  TpqCustomSpreadSheetEngine::RenderDocBegin();
  TStream& out = OpenOutput();
  fCells.Bytes.clear();
  InitSheetTables();
  TpqRecordBuffer bof;
  bof.Record(0x0000, 2);
  bof.Word(0x1001);
  flush(out, bof);
  GetColorIndex(static_cast<TColor>(0xFFFFFF));  // white is colour 0
  TBrush background;
  background.SetColor(BackgroundColor());
  // Registered before any cell, with format code 2 and the document's background, so this style
  // comes ahead of every cell's style in the table.
  GetCellAttribIndex(GetFontIndex(DefaultFont()) + 1, haLeft, &background, 2);
}

void TpqQuattroProEngine::RenderText(TpqTextItem& item) {
  if (!Output()) return;
  const CellInfo c = CellOf(item);
  if (c.Line.empty()) return;
  const int font = GetFontIndex(item.Font) + 1;
  // Style 0 is written as 8, style 1 as 16.
  const int attrib = (GetCellAttribIndex(font, c.Alignment, &item.Brush, formatCode(c.DataType)) + 1) * 8;
  const auto col = static_cast<uint8_t>(c.Column);
  const auto row = static_cast<uint16_t>(c.Row);
  // Only integers and decimals become number records (14 bytes: column, a zero, row, style, the
  // double); currency, dates and times are labels carrying their format code.
  if (c.DataType == cdtInteger || c.DataType == cdtDecimal) {
    const double value = CellValue(Trim(c.Line));
    fCells.Record(0x000E, 14);
    fCells.Byte(col), fCells.Byte(0), fCells.Word(row), fCells.Word(static_cast<uint16_t>(attrib));
    fCells.Double(value);
    return;
  }
  const std::string text = c.Line.substr(0, kMaxLabel);
  // Eight bytes besides the text: column, a zero, row, style, a zero before the text and the
  // terminator. The text is cut at 250 bytes.
  fCells.Record(0x000F, static_cast<uint16_t>(text.size() + 8));
  fCells.Byte(col), fCells.Byte(0), fCells.Word(row), fCells.Word(static_cast<uint16_t>(attrib));
  fCells.Byte(0);
  fCells.Text(text);
  fCells.Byte(0);
}

void TpqQuattroProEngine::RenderDocEnd() {
  if (!Output()) return;
  TStream& out = *Output();
  TpqRecordBuffer b;
  const std::vector<TFont> fonts = FontTable();
  for (const TFont& f : fonts) {
    b.Record(0x00CF, 36);
    b.Word(static_cast<uint16_t>(f.Size()));
    b.Word(static_cast<uint16_t>((f.Bold() ? 0x01 : 0) | (f.Italic() ? 0x02 : 0) | (f.Underline() ? 0x04 : 0) |
                                 (f.StrikeOut() ? 0x20 : 0)));
    std::string name = f.Name().substr(0, 32);
    b.Text(name);
    b.Zeros(32 - name.size());
    // Registers the font colour here so that it is in the colour table when the palette is written
    // below.
    GetColorIndex(f.Color());
  }
  b.Record(0x00E8, 64);
  const std::vector<TColor>& colors = ColorTable();
  for (size_t i = 0; i < 16; ++i) {
    if (i >= colors.size()) {
      // The palette always holds 16 entries of 4 bytes; entries with no colour are zero.
      b.Long(0);
      continue;
    }
    uint32_t rgb = ColorToRGB(colors[i]);
    b.Byte(GetRValue(rgb)), b.Byte(GetGValue(rgb)), b.Byte(GetBValue(rgb)), b.Byte(0);
  }
  const std::vector<TpqCellAttrib> attribs = CellAttribTable();
  const int white = GetColorIndex(static_cast<TColor>(0xFFFFFF));
  for (const TpqCellAttrib& a : attribs) {
    // With white at 0, a brush colour at index 3 and a font colour at index 1, this gives 256 + 0
    // + 3 + 4096 = 4355.
    int color = 256 + 16 * white;
    if (a.Brush) color += GetColorIndex(a.Brush->Color());
    if (a.FontIndex >= 1 && a.FontIndex <= static_cast<int>(fonts.size()))
      color += 4096 * GetColorIndex(fonts[static_cast<size_t>(a.FontIndex - 1)].Color());
    b.Record(0x00CE, 12);
    b.Byte(static_cast<uint8_t>(a.FormatIndex));
    b.Byte(a.Alignment == haRight ? 3 : a.Alignment == haCenter ? 2 : 1);
    b.Word(static_cast<uint16_t>(color));
    b.Byte(static_cast<uint8_t>(a.FontIndex));
    b.Byte(0);
    b.Byte(0xFF);
    b.Zeros(5);
  }
  b.Record(0x00CA, 1);
  b.Byte(0);
  flush(out, b);
  // The buffered cells follow the formatting records, which were written from the full tables.
  flush(out, fCells);
  b.Bytes.clear();
  b.Record(0x00CB, 1);
  b.Byte(0);
  b.Record(0x0001, 0);
  flush(out, b);
  CloseOutput();
  fCells.Bytes.clear();
  fCells.Bytes.shrink_to_fit();
  FreeSheetTables();
  TpqCustomSpreadSheetEngine::RenderDocEnd();
}

}  // namespace quill
