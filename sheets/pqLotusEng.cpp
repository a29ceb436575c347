#include "sheets/pqLotusEng.h"

#include <algorithm>

#include "sheets/pqCstXLSEng.h"

namespace quill {

namespace {
void flush(TStream& out, const TpqRecordBuffer& b) { out.WriteBuffer(b.Bytes.data(), static_cast<int64_t>(b.Size())); }
uint16_t word(double v) { return static_cast<uint16_t>(std::clamp<long long>(RoundHalfEven(v), 0, 0xFFFF)); }
}  // namespace

TpqLotusEngine::TpqLotusEngine(TComponent* owner) : TpqCustomSpreadSheetEngine(owner) {
  SetCapabilities({ecText});
  SetFileExtension("WK1");
  SetFileDescription("Lotus 1-2-3");
}

void TpqLotusEngine::RenderDocBegin() {
  TpqCustomSpreadSheetEngine::RenderDocBegin();
  TStream& out = OpenOutput();
  TpqRecordBuffer b;
  b.Record(0x0000, 2);
  b.Word(0x0404);
  flush(out, b);
  // The margins record's place; its values are written at the end.
  fMarginsAt = out.Position();
  b.Bytes.clear();
  b.Record(0x0028, 10);
  b.Zeros(10);
  flush(out, b);
}

void TpqLotusEngine::RenderText(TpqTextItem& item) {
  if (!Output()) return;
  const CellInfo c = CellOf(item);
  if (c.Line.empty()) return;
  uint8_t format = 0xF5;
  if (c.DataType == cdtInteger) format = 0x80;
  if (c.DataType == cdtCurrency) format = 0xA0;
  if (c.DataType == cdtDecimal) {
    size_t sep = c.Line.find(FormatSettings().DecimalSeparator);
    size_t decimals = sep == std::string::npos ? 0 : c.Line.size() - sep - 1;
    format = static_cast<uint8_t>(0x80 + std::min<size_t>(decimals, 15));
  }
  TpqRecordBuffer b;
  const auto col = static_cast<uint16_t>(c.Column), row = static_cast<uint16_t>(c.Row);
  if (c.DataType == cdtInteger || c.DataType == cdtDecimal || c.DataType == cdtCurrency) {
    const double value = CellValue(Trim(c.Line));
    b.Record(0x000E, 13);
    b.Byte(format), b.Word(col), b.Word(row);
    b.Double(value);
  } else {
    b.Record(0x000F, static_cast<uint16_t>(std::min<size_t>(c.Line.size(), 0xFFFF - 7) + 7));
    b.Byte(format), b.Word(col), b.Word(row);
    b.Byte(0x1B);
    b.Text(c.Line.substr(0, 0xFFFF - 7));
    b.Byte(0);
  }
  flush(*Output(), b);
}

void TpqLotusEngine::RenderDocEnd() {
  TpqCustomSpreadSheetEngine::RenderDocEnd();
  SetMeasurementUnit(muPixels);
  if (!Output()) return;
  TStream& out = *Output();
  TpqRecordBuffer b;
  b.Record(0x0001, 0);
  flush(out, b);
  const int64_t end = out.Position();
  const TpqPageSettings& p = Page();
  b.Bytes.clear();
  b.Record(0x0028, 10);
  for (double v : {p.LeftMargin(), p.RightMargin(), p.Height(), p.TopMargin(), p.BottomMargin()}) b.Word(word(v));
  out.SetPosition(fMarginsAt);
  flush(out, b);
  out.SetPosition(end);
  CloseOutput();
}

}  // namespace quill
