// TpqDIFEngine: writes the laid-out cells in the Data Interchange Format: a TABLE and a DATA
// header, then one tuple (BOT) per row with one value per column up to the row's last cell,
// then EOD. Texts are bytes of the system code page, lines end in CR LF.
//
// A tuple can only grow to the right, while cells arrive in the order of the page's lists
// (bands, texts sorted by line, then tables), not of their rows and columns. So the cells of
// a page wait until the page ends and go out in row and column order; then they stream to
// the output (a file, or the caller's stream with OutputToUserStream, which stays open), so
// memory holds one page at most. A cell given twice keeps the later value, as in the other
// writers.
// Row r is tuple r + 1 of the file and a cell of column c is value c + 1 of its tuple, so
// the cells land where the other writers put them. Numbers are written in the format's own
// notation ('.' decimals, no thousands separators) and number pairs without blanks. A
// string is written between double quotes as it is: readers take everything between the
// first and the last quote of the value, inner quotes and line breaks included.
#pragma once

#include <string>
#include <vector>

#include "sheets/pqCstSpdEng.h"

namespace quill {

class TpqDIFEngine : public TpqCustomSpreadSheetEngine {
public:
  explicit TpqDIFEngine(TComponent* owner = nullptr);
  std::string ClassName() const override { return "TpqDIFEngine"; }

protected:
  void RenderDocBegin() override;
  void RenderDocEnd() override;
  void RenderText(TpqTextItem& item) override;
  void RenderPageEnd() override;

private:
  // One value of a tuple, as written.
  struct Cell {
    int Row, Column;
    std::string Value;
  };
  void write(const std::string& s);
  void writePage();
  std::vector<Cell> fPage;  // the current page's cells, in arrival order
  int fTuple = -1;          // row of the current tuple (-1 before the first BOT)
  int fColumn = -1;         // column of the current tuple's last value
};

}  // namespace quill
