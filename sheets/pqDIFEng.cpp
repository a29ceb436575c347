#include "sheets/pqDIFEng.h"

#include <algorithm>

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
  fPage.clear();
}

void TpqDIFEngine::RenderText(TpqTextItem& item) {
  if (!Output()) return;
  const CellInfo c = CellOf(item);
  const std::string v = Trim(c.Line);
  const bool number = c.DataType == cdtInteger || c.DataType == cdtDecimal;
  fPage.push_back({c.Row, c.Column, number ? "0," + PlainNumberText(v) + "\r\nV\r\n" : "1,0\r\n\"" + v + "\"\r\n"});
}

void TpqDIFEngine::RenderPageEnd() {
  writePage();
  TpqCustomSpreadSheetEngine::RenderPageEnd();
}

// The page's cells in row and column order; of two cells at one place the later one stays.
void TpqDIFEngine::writePage() {
  std::stable_sort(fPage.begin(), fPage.end(),
                   [](const Cell& a, const Cell& b) { return a.Row != b.Row ? a.Row < b.Row : a.Column < b.Column; });
  std::string s;
  for (size_t i = 0; i < fPage.size(); ++i) {
    const Cell& c = fPage[i];
    if (i + 1 < fPage.size() && fPage[i + 1].Row == c.Row && fPage[i + 1].Column == c.Column) continue;
    // A cell above the current tuple has nowhere to go (the tuple is written already).
    if (c.Row < fTuple || (c.Row == fTuple && c.Column <= fColumn)) continue;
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
    s += c.Value;
  }
  fPage.clear();
  write(s);
}

void TpqDIFEngine::RenderDocEnd() {
  TpqCustomSpreadSheetEngine::RenderDocEnd();
  if (!Output()) return;
  write("-1,0\r\nEOD\r\n");
  CloseOutput();
}

}  // namespace quill
