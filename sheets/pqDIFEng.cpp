#include "sheets/pqDIFEng.h"

namespace quill {

TpqDIFEngine::TpqDIFEngine(TComponent* owner) : TpqCustomSpreadSheetEngine(owner) {
  SetCapabilities({ecText});
  SetFileExtension("DIF");
  SetFileDescription("Data Interchange Format");
}

void TpqDIFEngine::write(const std::string& s) { Output()->WriteBuffer(s.data(), static_cast<int64_t>(s.size())); }

// The DATA header needs nothing from the cells, so it goes out at once and the cells follow
// as they come.
void TpqDIFEngine::RenderDocBegin() {
  TpqCustomSpreadSheetEngine::RenderDocBegin();
  OpenOutput();
  write("TABLE\r\n0,1\r\n\"\"\r\n");
  write("DATA\r\n0,0\r\n\"\"\r\n");
  // Row a is tuple a + 1: every tuple, the first one too, opens with its BOT, and a tuple's
  // first value is column 0.
  fTuple = -1;
  fColumn = -1;
}

void TpqDIFEngine::RenderText(TpqTextItem& item) {
  if (!Output()) return;
  const CellInfo c = CellOf(item);
  std::string s;
  if (fTuple < c.Row) {
    while (fTuple < c.Row) {
      s += "-1,0\r\nBOT\r\n";
      ++fTuple;
    }
    fColumn = -1;
  }
  while (fColumn < c.Column - 1) {
    s += "1,0\r\n\"\"\r\n";
    ++fColumn;
  }
  fColumn = c.Column;
  const std::string v = Trim(c.Line);
  if (c.DataType == cdtInteger || c.DataType == cdtDecimal)
    s += "0," + PlainNumberText(v) + "\r\nV\r\n";
  else
    s += "1,0\r\n\"" + v + "\"\r\n";
  write(s);
}

void TpqDIFEngine::RenderDocEnd() {
  TpqCustomSpreadSheetEngine::RenderDocEnd();
  if (!Output()) return;
  write("-1,0\r\nEOD\r\n");
  CloseOutput();
}

}  // namespace quill
