/*
 * Gives the plain-sheet engines three things: preferences with a hyperlink switch, a table of
 * contents that lives from BeginDoc to the end of EndDoc, and a web-address scanner. FindHyperlink
 * finds the earliest known prefix in a lowercased slice of the text, then extends the link over
 * the original text and trims it with TrimLinkEnd. The UTF-8 adders convert the title and call the
 * plain adders, and keepTitleUtf8 then marks the new entry.
 */
#include "engine/pqCstPlnEng.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/CodePage.h"

namespace quill {

void TpqPlainSheetPreferences::Assign(const TpqPreferences& src) {
  TpqPreferences::Assign(src);
  // The base part is always copied, but the hyperlink switch is copied only when src is
  // plain-sheet preferences; otherwise this object keeps its own.
  if (auto* p = dynamic_cast<const TpqPlainSheetPreferences*>(&src)) fActiveHyperLinks = p->fActiveHyperLinks;
}

namespace {

// The characters an address may hold: letters, digits and the unreserved and reserved
// marks of a URI (so queries, fragments, user names and ports stay in the link).
bool IsUrlChar(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return c < 0x80 && std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(static_cast<char>(c)) != std::string_view::npos;
}

// Punctuation that ends a sentence rather than an address: dropped from the link's end, and
// so is a closing parenthesis the link did not open.
size_t TrimLinkEnd(const std::string& text, size_t at, size_t end) {
  while (end > at) {
    const char c = text[end - 1];
    if (std::string_view(".,;:!?'").find(c) != std::string_view::npos) {
      --end;
    } else if (c == ')' && std::count(text.begin() + at, text.begin() + end, '(') <
                               std::count(text.begin() + at, text.begin() + end, ')')) {
      --end;
    } else {
      break;
    }
  }
  return end;
}

}  // namespace

void FindHyperlink(const std::string& text, int& pos, std::string& link) {
  static const std::array<std::string, 5> prefixes = {"http://", "https://", "ftp://", "mailto:", "www."};
  link.clear();
  // From the 1-based position pos on, without the text's last character (pos 0: all of it).
  size_t start = 0;
  std::string search;
  if (pos <= 0) {
    search = text;
  } else {
    start = static_cast<size_t>(pos - 1);
    if (start + 1 >= text.size()) return;
    search = text.substr(start, text.size() - 1 - start);
  }
  search = LowerCase(search);
  size_t best = std::string::npos;
  // npos is the largest size_t, so a prefix that is not found never wins and the earliest match of
  // any prefix is taken.
  for (const auto& p : prefixes) best = std::min(best, search.find(p));
  if (best == std::string::npos) return;
  const size_t at = start + best;
  pos = static_cast<int>(at + 1);
  size_t end = at;
  while (end < text.size() && IsUrlChar(static_cast<unsigned char>(text[end]))) ++end;
  end = TrimLinkEnd(text, at, end);
  link = text.substr(at, end - at);
}

TpqCustomPlainsheetEngine::TpqCustomPlainsheetEngine(TComponent* owner) : TpqCustomDocumentEngine(owner) {
  RecreatePreferences();
}

std::unique_ptr<TpqPreferences> TpqCustomPlainsheetEngine::GetPreferencesClass() const {
  return std::make_unique<TpqPlainSheetPreferences>();
}

void TpqCustomPlainsheetEngine::BeginDoc() {
  // An open document returns early, so a second BeginDoc does not empty a table that is being
  // built.
  if (DocumentOpen()) return;
  fTOC.clear();
  TpqCustomDocumentEngine::BeginDoc();
}

void TpqCustomPlainsheetEngine::EndDoc() {
  if (!DocumentOpen()) return;
  // The table is cleared only after the base EndDoc has run, so it is still there while that runs.
  TpqCustomDocumentEngine::EndDoc();
  fTOC.clear();
}

int TpqCustomPlainsheetEngine::AddTOCItem(const std::string& title, int parentIndex, int pageNo, double top) {
  // A parent must already exist, so each entry's ParentIndex is below its own index and the tree
  // cannot form a cycle.
  if (!DocumentOpen() || !ParentValid(parentIndex) || pageNo < 1 || pageNo > PageCount()) return -1;
  fTOC.push_back(TpqTOCItem{title, pageNo, parentIndex, top, "", ""});
  return TOCCount() - 1;
}

int TpqCustomPlainsheetEngine::AddTOCLink(const std::string& title, int parentIndex, const std::string& link) {
  if (!DocumentOpen() || !ParentValid(parentIndex)) return -1;
  fTOC.push_back(TpqTOCItem{title, 0, parentIndex, 0, link, ""});
  return TOCCount() - 1;
}

int TpqCustomPlainsheetEngine::AddTOCItemUtf8(const std::string& titleUtf8, int parentIndex, int pageNo, double top) {
  return keepTitleUtf8(AddTOCItem(vcl::Utf8ToAnsi(titleUtf8), parentIndex, pageNo, top), titleUtf8);
}

int TpqCustomPlainsheetEngine::AddTOCLinkUtf8(const std::string& titleUtf8, int parentIndex, const std::string& link) {
  return keepTitleUtf8(AddTOCLink(vcl::Utf8ToAnsi(titleUtf8), parentIndex, link), titleUtf8);
}

int TpqCustomPlainsheetEngine::keepTitleUtf8(int index, const std::string& titleUtf8) {
  if (index < 0) return index;
  TpqTOCItem& item = fTOC[static_cast<size_t>(index)];
  // Round trip: if Title does not convert back to the input, some characters were lost and the
  // UTF-8 form is kept; otherwise TitleUtf8 stays empty.
  if (vcl::AnsiToUtf8(item.Title) != titleUtf8) item.TitleUtf8 = titleUtf8;
  return index;
}

}  // namespace quill
