/*
 * Gives the contents page and its anchors to the HTML engine. Each page's render end calls
 * WriteTOCAnchors, which places an anchor named pqTOC plus the entry's index at every linkless
 * entry of that page. At document end WriteTOCPage writes a nested list in which entryLink points
 * each entry at that anchor, inside the page file that PageFiles lists for it. Entries are nested
 * by ParentIndex, with -1 marking the top level.
 */
#include "markup/pqExHTMLEng.h"

#include "engine/pqUtils.h"
#include "platform/CodePage.h"

namespace quill {

const char* const STOCPageTitle = "Table Of Contents";

void TpqExHTMLEngine::WriteTOCAnchors(std::string& body) {
  const int page = OutputPageNo();
  const char* blank = Dialect() == THTMLDialect::Xhtml ? "&#160;" : "&nbsp;";
  for (int i = 0; i < TOCCount(); ++i) {
    const TpqTOCItem& e = TOCItem(i);
    // Entries with their own link get no anchor, since entryLink sends them to that link instead.
    if (e.PageNo != page || !e.Link.empty()) continue;
    const std::string id = "pqTOC" + std::to_string(i);
    // The top is shifted by PageOffset, so in single-file output the anchor lands on its page
    // within the stacked file. XHTML also gets an id of the same name. The blank gives the anchor
    // some content.
    body += "<a style=\"position: absolute; top: " + Px(PageOffset() + RoundHalfEven(e.Top)) + "px;\" name=\"" + id +
            (Dialect() == THTMLDialect::Xhtml ? "\" id=\"" + id : std::string()) + "\">" + blank + "</a>\r\n";
  }
}

// The target of entry i: its own link, or its anchor in the page file that holds it. Page
// files are named by their name part: they lie beside the contents page.
std::string TpqExHTMLEngine::entryLink(int i) {
  const TpqTOCItem& e = TOCItem(i);
  std::string target = e.Link;
  if (target.empty()) {
    const TStrings& pages = PageFiles();
    // Single-file output has one file, so every entry uses pages[0]. If PageNo is 0, the index
    // wraps to a huge value and fails the bounds test, so the target is the bare fragment.
    const size_t n = HTMLPreferences().SingleFile() ? 0 : static_cast<size_t>(e.PageNo - 1);
    if (n < pages.size()) target = ExtractAfterBackslash(pages[n]);
    target += "#pqTOC" + std::to_string(i);
  }
  // The contents page is written in the system code page: characters of a title that it
  // lacks go in as references.
  const std::string title =
      e.TitleUtf8.empty() ? EscapeMarkup(e.Title)
                          : EncodeHeld(Utf8ToUtf16(EscapeMarkup(e.TitleUtf8)), SystemCodePage(), CharacterReference);
  return "<a href=\"" + EscapeMarkup(target) + "\" style=\"font: " + FontToCSS(fTOCPage.ItemFont()) + "\">" + title +
         "</a>";
}

// Only entries after k are scanned, so a child listed before its parent is not shown. The result
// is empty when k has no children, and the caller then adds no nested list.
std::string TpqExHTMLEngine::children(int k) {
  std::string s;
  for (int j = k + 1; j < TOCCount(); ++j) {
    if (TOCItem(j).ParentIndex != k) continue;
    s += "<li>" + entryLink(j) + "</li>\r\n";
    const std::string sub = children(j);
    if (!sub.empty()) s += "<ul style=\"list-style-type: none\">" + sub + "</ul>\r\n";
  }
  return s;
}

void TpqExHTMLEngine::WriteTOCPage() {
  const std::string title = EscapeMarkup(fTOCPage.Title);
  std::string s = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 transitional//EN\">\r\n<html> <head>\r\n";
  s += "<title>" + title + "</title>\r\n";
  s += "<meta HTTP-EQUIV=\"Content-Style-Type\" CONTENT=\"text/css\" CHARSET=\"" + CharsetName(SystemCodePage()) +
       "\"></meta>\r\n";
  s += std::string("<meta NAME=\"Producer\" CONTENT=\"") + SHTMLProducer + "\"></meta>\r\n</head>\r\n";
  s += "<body bgcolor = \"#FFFFFF\">\r\n";
  s += std::string("<h2 align=\"") + AlignmentWord(fTOCPage.TitleAlignment) +
       "\" style=\"font: " + FontToCSS(fTOCPage.TitleFont()) + "\">" + title + "</h2>\r\n";
  s += "<ul style=\"list-style-type: none\">";
  for (int i = 0; i < TOCCount(); ++i) {
    if (TOCItem(i).ParentIndex != -1) continue;
    s += "<li>" + entryLink(i) + "</li>\r\n";
    const std::string sub = children(i);
    if (!sub.empty()) s += "<ul style=\"list-style-type: none\">" + sub + "</ul>\r\n";
  }
  s += "</ul>\r\n</body>\r\n</html>";
  // CreateExtraFile lists the contents page in ExtraFiles.
  auto f = CreateExtraFile(FileName() + "_TOC.htm");
  f->WriteString(s);
  f->Close();
}

}  // namespace quill
