// TpqCustomPlainsheetEngine: the base of the page-faithful engines (PDF, HTML, XHTML, RTF,
// SVG). It adds to the engine base a table of contents that callers build while drawing,
// preferences with the ActiveHyperLinks switch, and the hyperlink scanner those engines
// share.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/pqCstDocEng.h"

namespace quill {

// Preferences of every plain-sheet engine.
class TpqPlainSheetPreferences : public TpqPreferences {
public:
  using TpqPreferences::TpqPreferences;
  // Copies ActiveHyperLinks too when src is plain-sheet preferences.
  void Assign(const TpqPreferences& src) override;
  // Turn text that looks like a web address into a link (the engines decide how).
  bool ActiveHyperLinks() const { return fActiveHyperLinks; }
  void SetActiveHyperLinks(bool v) { fActiveHyperLinks = v; }

private:
  bool fActiveHyperLinks = true;
};

// One entry of the table of contents; its index in the list is its identifier.
struct TpqTOCItem {
  std::string Title;
  int PageNo = 0;        // 1-based; 0 for a link entry
  int ParentIndex = -1;  // -1 for a top-level entry, else an earlier entry's index
  double Top = 0;        // vertical position on its page, stored as given
  std::string Link;      // a target given instead of a page; empty for page entries
  // Every character of the title, in UTF-8, when Title (the system code page) lost some;
  // else empty. Engines whose format holds Unicode write it when it is set.
  std::string TitleUtf8;
};

// Finds the next web address in text. Start with pos = 0; after a hit, add the link's
// length to pos and call again until link comes back empty. pos is 1-based on return.
// Prefixes are matched without case; the link keeps the case of the text.
void FindHyperlink(const std::string& text, int& pos, std::string& link);

class TpqCustomPlainsheetEngine : public TpqCustomDocumentEngine {
public:
  explicit TpqCustomPlainsheetEngine(TComponent* owner = nullptr);
  std::string ClassName() const override { return "TpqCustomPlainsheetEngine"; }

  TpqPlainSheetPreferences& PlainSheetPreferences() { return static_cast<TpqPlainSheetPreferences&>(Preferences()); }

  // The table of contents starts empty at BeginDoc (before the setup dialog) and is
  // dropped at the end of EndDoc.
  void BeginDoc() override;
  void EndDoc() override;

  // Appends a page entry; -1 (and nothing added) unless a document is open,
  // -1 <= parentIndex < TOCCount() and 1 <= pageNo <= PageCount().
  int AddTOCItem(const std::string& title, int parentIndex, int pageNo, double top);
  // Appends a link entry; -1 unless a document is open and the parent index is valid.
  int AddTOCLink(const std::string& title, int parentIndex, const std::string& link);
  // The same with a title in UTF-8: the entry's Title holds it in the system code page ('?'
  // for what that cannot hold), its TitleUtf8 every character when any was lost.
  int AddTOCItemUtf8(const std::string& titleUtf8, int parentIndex, int pageNo, double top);
  int AddTOCLinkUtf8(const std::string& titleUtf8, int parentIndex, const std::string& link);
  int TOCCount() const { return static_cast<int>(fTOC.size()); }
  const TpqTOCItem& TOCItem(int index) const { return fTOC.at(static_cast<size_t>(index)); }
  const std::vector<TpqTOCItem>& TOCItems() const { return fTOC; }

protected:
  std::unique_ptr<TpqPreferences> GetPreferencesClass() const override;

private:
  bool ParentValid(int parentIndex) const { return parentIndex >= -1 && parentIndex < TOCCount(); }
  // Keeps every character of the entry just added (index, or -1) when its title lost some.
  int keepTitleUtf8(int index, const std::string& titleUtf8);

  std::vector<TpqTOCItem> fTOC;
};

}  // namespace quill
