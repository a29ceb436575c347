/*
 * Writes a Lotus 1-2-3 worksheet to the output as the document is rendered. RenderDocBegin opens
 * the output, writes the opening record and a zero-filled margins record, and keeps that record's
 * offset. RenderText then writes each nonempty cell at once as a number record or a label record.
 * RenderDocEnd writes the closing record, seeks back to fill in the margins, and returns to the
 * end before closing. Labels are converted by LmbcsText unless the font is a symbol font, and the
 * characters it cannot hold are passed to CountUnheld.
 */
#include "sheets/pqLotusEng.h"

#include <algorithm>

#include "platform/CodePage.h"
#include "sheets/pqCstXLSEng.h"

namespace quill {

namespace {
void flush(TStream& out, const TpqRecordBuffer& b) { out.WriteBuffer(b.Bytes.data(), static_cast<int64_t>(b.Size())); }
// Rounds to a whole number and clamps to 0..65535, so a negative margin is written as 0 and 70000
// as 65535.
uint16_t word(double v) { return static_cast<uint16_t>(std::clamp<long long>(RoundHalfEven(v), 0, 0xFFFF)); }

// The typographic signs of LMBCS's first group that code page 850 lacks, each behind the
// prefix 01h: its byte there.
constexpr std::pair<char16_t, uint8_t> kGroupOneSigns[] = {
    {u'\u2022', 0x07}, {u'\u201C', 0x26}, {u'\u2026', 0x28}, {u'\u2013', 0x29}, {u'\u2014', 0x2A}, {u'\u2018', 0x2B},
    {u'\u2019', 0x2C}, {u'\u2039', 0x2E}, {u'\u203A', 0x2F}, {u'\u201E', 0x36}, {u'\u201A', 0x37}, {u'\u201D', 0x38},
    {u'\u0152', 0x40}, {u'\u0153', 0x41}, {u'\u0178', 0x42}, {u'\u2020', 0x70}, {u'\u2021', 0x71}, {u'\u2122', 0x76},
};
}  // namespace

std::string TpqLotusEngine::LmbcsText(std::u16string_view chars, long long& unheld) {
  std::string out;
  out.reserve(chars.size());
  for (size_t k = 0; k < chars.size(); ++k) {
    const char16_t c = chars[k];
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    if (c < 0x20) {
      // Tabs and line breaks stay; the other control bytes are the prefixes of the groups.
      out.push_back(c == '\t' || c == '\n' || c == '\r' ? static_cast<char>(c) : ' ');
      continue;
    }
    const std::string b = Utf16ToCodePage(std::u16string_view(&chars[k], 1), 850);
    // '?' itself is printable ASCII and was taken above, so a '?' here means code page 850 has no
    // byte for the character and the other encodings are tried.
    if (b.size() == 1 && b[0] != '?') {
      out += b;
      continue;
    }
    auto sign =
        std::find_if(std::begin(kGroupOneSigns), std::end(kGroupOneSigns), [c](const auto& s) { return s.first == c; });
    if (sign != std::end(kGroupOneSigns)) {
      out.push_back('\x01');
      out.push_back(static_cast<char>(sign->second));
    } else if (c < 0xD800 || (c >= 0xF900 && c <= 0xFFFD)) {
      // The first plane outside the surrogates and the private-use area.
      out.push_back('\x14');
      // The Unicode value goes high byte first: U+4E2D becomes 14h 4Eh 2Dh.
      out.push_back(static_cast<char>(c >> 8));
      out.push_back(static_cast<char>(c & 0xFF));
    } else {
      // Surrogates, the private-use characters E000h-F8FFh, and FFFEh and FFFFh end here.
      out.push_back('?');
      ++unheld;
      if (c >= 0xD800 && c < 0xDC00 && k + 1 < chars.size()) ++k;  // one mark for the whole pair
    }
  }
  return out;
}

std::string TpqLotusEngine::LineBytes(const TpqTextItem& item, size_t i) { return SystemLineBytes(item, i, false); }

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
  // Labels keep F5h; integers take 80h, currency A0h, and decimals 80h plus their digit count
  // capped at 15. With '.' as the separator, "12.345" has sep 2 and 6 - 2 - 1 = 3 decimals, giving
  // 83h.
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
    // Only the three numeric types become number records (13 bytes: format, column, row and the
    // double); every other type, dates included, is a label.
    const double value = CellValue(Trim(c.Line));
    b.Record(0x000E, 13);
    b.Byte(format), b.Word(col), b.Word(row);
    b.Double(value);
  } else {
    // A label is written in 1-2-3's own character set; a symbol font's codes stay as they are.
    long long unheld = 0;
    const std::string label = item.Font.Charset() == SYMBOL_CHARSET ? c.Line : LmbcsText(LineText(item, 0), unheld);
    CountUnheld(unheld);
    // The length counts format, column, row, the 1Bh byte and the terminating zero (7 bytes) plus
    // the label, which is cut to 0xFFFF - 7 bytes so the length fits in 16 bits.
    b.Record(0x000F, static_cast<uint16_t>(std::min<size_t>(label.size(), 0xFFFF - 7) + 7));
    b.Byte(format), b.Word(col), b.Word(row);
    b.Byte(0x1B);
    b.Text(label.substr(0, 0xFFFF - 7));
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
  // The five words are left margin, right margin, page height, top margin and bottom margin. The
  // record has the placeholder's code and length, so it overwrites exactly those bytes and the
  // cells after it stay in place.
  for (double v : {p.LeftMargin(), p.RightMargin(), p.Height(), p.TopMargin(), p.BottomMargin()}) b.Word(word(v));
  out.SetPosition(fMarginsAt);
  flush(out, b);
  out.SetPosition(end);
  CloseOutput();
}

}  // namespace quill
