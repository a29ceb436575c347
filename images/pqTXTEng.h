// TpqTextEngine: writes a document as plain text. Each text item is placed on a character
// grid computed from its pixel position and the size of a capital W in DefaultFont; every
// page becomes the lines of its own height (times the line spacing), and text placed below
// them still reaches the file. Pages go into one file or one file each; or, with
// UseSeparator, the fields of each row are written one after another as a delimited file.
//
// The file's text is in the system code page (characters it lacks become '?') or, with
// TextEncoding teUTF8, in UTF-8 without a byte-order mark; columns count characters.
//
// Memory stays flat however long the document: the lines of pages that are finished are
// written out at once, and only the current page's lines are kept.
#pragma once

#include <memory>
#include <string>

#include "engine/pqCstDocEng.h"

namespace quill {

enum TpqTextLineSpacing : uint8_t { lsActual, lsOneBlank, lsTwoBlank, lsThreeBlank, lsFourBlank, lsFiveBlank };
enum TpqTextEncoding : uint8_t { teANSI, teUTF8 };

class TpqTextEngine : public TpqCustomDocumentEngine {
public:
  explicit TpqTextEngine(TComponent* owner = nullptr);
  ~TpqTextEngine() override;
  std::string ClassName() const override { return "TpqTextEngine"; }

  char Separator() const { return fSeparator; }
  void SetSeparator(char c) { fSeparator = c; }
  // Also switches text sorting; while on, LineSpacing stays lsActual.
  bool UseSeparator() const { return fUseSeparator; }
  void SetUseSeparator(bool on);
  bool PageEndLines() const { return fPageEndLines; }
  void SetPageEndLines(bool on) { fPageEndLines = on; }
  bool SingleFile() const { return fSingleFile; }
  void SetSingleFile(bool on) { fSingleFile = on; }
  bool InsertPageBreaks() const { return fInsertPageBreaks; }
  void SetInsertPageBreaks(bool on) { fInsertPageBreaks = on; }
  int ColumnSpacing() const { return fColumnSpacing; }
  void SetColumnSpacing(int n) { fColumnSpacing = n; }
  TpqTextLineSpacing LineSpacing() const { return fLineSpacing; }
  void SetLineSpacing(TpqTextLineSpacing s) { fLineSpacing = fUseSeparator ? lsActual : s; }
  TpqTextEncoding TextEncoding() const { return fTextEncoding; }
  void SetTextEncoding(TpqTextEncoding e) { fTextEncoding = e; }

  // Called with the base name of each output file (which it may change) and CurrentPage.
  TpqOnNeedFileNameEvent OnNeedFileName;

protected:
  void RenderDocBegin() override;
  void RenderPageBegin() override;
  void RenderText(TpqTextItem& item) override;
  void RenderPageEnd() override;
  void RenderDocEnd() override;

private:
  class Output;
  void openOutput();
  void closeOutput();
  int linesPerPage() const;
  long long pageEnd() const;
  std::string itemText(const TpqTextItem& item) const;

  char fSeparator = ',';
  bool fUseSeparator = false;
  bool fPageEndLines = true;
  bool fSingleFile = true;
  bool fInsertPageBreaks = true;
  int fColumnSpacing = 1;
  TpqTextLineSpacing fLineSpacing = lsActual;
  TpqTextEncoding fTextEncoding = teANSI;
  std::unique_ptr<Output> fOut;
};

}  // namespace quill
