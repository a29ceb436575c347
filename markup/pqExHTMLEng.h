// TpqExHTMLEngine: the HTML engine with a table-of-contents page ({FileName}_TOC.htm) built
// from the document's contents entries, and an anchor at each entry's place in the pages.
#pragma once

#include <string>

#include "markup/pqCstHTMLEng.h"

namespace quill {

extern const char* const STOCPageTitle;  // "Table Of Contents"

class TpqTOCPageSettings {
public:
  void Assign(const TpqTOCPageSettings& src) { *this = src; }
  TFont& ItemFont() { return fItemFont; }
  void SetItemFont(const TFont& f) { fItemFont.Assign(f); }
  TFont& TitleFont() { return fTitleFont; }
  void SetTitleFont(const TFont& f) { fTitleFont.Assign(f); }
  std::string Title = STOCPageTitle;
  TpqHAlignment TitleAlignment = haCenter;

private:
  TFont fItemFont, fTitleFont;
};

class TpqExHTMLEngine : public TpqCustomHTMLEngine {
public:
  explicit TpqExHTMLEngine(TComponent* owner = nullptr) : TpqCustomHTMLEngine(owner) {}
  std::string ClassName() const override { return "TpqExHTMLEngine"; }

  TpqTOCPageSettings& TOCPageSettings() { return fTOCPage; }
  void SetTOCPageSettings(const TpqTOCPageSettings& s) { fTOCPage.Assign(s); }

protected:
  // An anchor pqTOC{i} at each entry of the page being output.
  void WriteTOCAnchors(std::string& body) override;
  // The contents page: a nested list of links to the anchors (or to an entry's own link).
  void WriteTOCPage() override;

private:
  std::string entryLink(int i);
  std::string children(int k);

  TpqTOCPageSettings fTOCPage;
};

}  // namespace quill
