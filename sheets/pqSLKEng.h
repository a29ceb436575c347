// TpqSYLKEngine: writes the laid-out cells in the Symbolic Link format: an ID record, then
// for every cell a cell record with its coordinates and value and a format record for it,
// then E. Texts are bytes of the system code page, lines end in CR LF; everything is
// written as it comes (to a file, or the caller's stream with OutputToUserStream, which
// stays open).
//
// Semicolons in texts are doubled; a line break inside a text is written as the format's
// escape for it, so a record never breaks across lines. Numbers use '.' decimals.
#pragma once

#include <string>

#include "sheets/pqCstSpdEng.h"

namespace quill {

class TpqSYLKEngine : public TpqCustomSpreadSheetEngine {
public:
  explicit TpqSYLKEngine(TComponent* owner = nullptr);
  std::string ClassName() const override { return "TpqSYLKEngine"; }

protected:
  void RenderDocBegin() override;
  void RenderDocEnd() override;
  void RenderText(TpqTextItem& item) override;

private:
  void write(const std::string& s);
};

}  // namespace quill
