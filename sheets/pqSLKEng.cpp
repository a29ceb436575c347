/*
 * Writes a Symbolic Link text stream one record at a time. RenderDocBegin opens the output and
 * writes the ID line with the document's creator. RenderText writes a C and an F record for each
 * nonempty cell, and RenderDocEnd writes E and closes.
 */
#include "sheets/pqSLKEng.h"

#include "engine/pqUtils.h"

namespace quill {

namespace {
// Line breaks (CR LF, CR or LF) become the escape ESC " :" of the format.
std::string escapeBreaks(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' || s[i] == '\n') {
      out += "\x1B :";
      // CR LF counts as one break, so "a\r\nb" gets one escape, not two.
      if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
      continue;
    }
    out += s[i];
  }
  return out;
}
}  // namespace

TpqSYLKEngine::TpqSYLKEngine(TComponent* owner) : TpqCustomSpreadSheetEngine(owner) {
  SetCapabilities({ecText});
  SetFileExtension("slk");
  SetFileDescription("Symbolic Link");
}

void TpqSYLKEngine::write(const std::string& s) { Output()->WriteBuffer(s.data(), static_cast<int64_t>(s.size())); }

void TpqSYLKEngine::RenderDocBegin() {
  TpqCustomSpreadSheetEngine::RenderDocBegin();
  OpenOutput();
  write("ID;P" + DocInfo().Creator() + "\r\n");
}

void TpqSYLKEngine::RenderText(TpqTextItem& item) {
  if (!Output()) return;
  const CellInfo c = CellOf(item);
  if (c.Line.empty()) return;
  // Semicolons are doubled before breaks are escaped, so the escape's own characters are left
  // alone.
  const std::string t = escapeBreaks(ReplaceText(Trim(c.Line), ";", ";;"));
  // Coordinates are 1-based: the cell at column 0, row 2 starts "C;X1;Y3;K".
  std::string s = "C;X" + std::to_string(c.Column + 1) + ";Y" + std::to_string(c.Row + 1) + ";K";
  const bool number = c.DataType == cdtInteger || c.DataType == cdtDecimal;
  s += number ? PlainNumberText(t) : "\"" + t + "\"";
  s += "\r\nF;F";
  if (c.DataType == cdtDecimal) {
    size_t sep = t.find(FormatSettings().DecimalSeparator);
    // The decimals are the characters after the separator, so "3.25" gives FF2.
    s += "F" + std::to_string(sep == std::string::npos ? t.size() : t.size() - sep - 1);
  } else if (c.DataType == cdtInteger) {
    s += "F0";
  } else {
    s += "G0";
  }
  s += c.Alignment == haRight ? "R" : c.Alignment == haCenter ? "C" : "L";
  write(s + "\r\n");
}

void TpqSYLKEngine::RenderDocEnd() {
  TpqCustomSpreadSheetEngine::RenderDocEnd();
  if (!Output()) return;
  write("E\r\n");
  CloseOutput();
}

}  // namespace quill
