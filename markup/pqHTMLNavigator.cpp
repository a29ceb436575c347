/*
 * Builds the navigator's links and their placement, its style rules and its scrolling script, all
 * as text for the HTML engine to write. A link text set in UTF-8 is stored twice: once in the
 * system code page in the LinkText field, and once in full UTF-8, which is kept only while the
 * field still matches it. NavigatorMarkup places the links either at a fixed spot on the page or
 * inside the pqNavigator span. NavigatorScript then moves that span with the scroll position and
 * makes it visible.
 */
#include "markup/pqHTMLNavigator.h"

#include "engine/pqUtils.h"
#include "platform/CodePage.h"

namespace quill {

const char* const SNavTitleTOC = "Table Of Contents";
const char* const SNavTitleFirst = "First";
const char* const SNavTitlePrev = "Previous";
const char* const SNavTitleNext = "Next";
const char* const SNavTitleLast = "Last";

TpqHTMLNavigator::TpqHTMLNavigator() {
  LinkFont.SetName("Wingdings");
  LinkFont.SetSize(20);
  LinkFont.SetColor(0xFF0000);
}

// Shares the const lookup, so both overloads map links to fields in the same way.
std::string& TpqHTMLNavigator::LinkText(TpqNavigatorLink link) {
  return const_cast<std::string&>(static_cast<const TpqHTMLNavigator&>(*this).LinkText(link));
}

const std::string& TpqHTMLNavigator::LinkText(TpqNavigatorLink link) const {
  switch (link) {
    case nlTOC: return LinkTextTOC;
    case nlFirst: return LinkTextFirst;
    case nlPrev: return LinkTextPrev;
    case nlNext: return LinkTextNext;
    // nlLast, and any value outside the enum, falls through to LinkTextLast.
    case nlLast: break;
  }
  return LinkTextLast;
}

void TpqHTMLNavigator::SetLinkTextUtf8(TpqNavigatorLink link, const std::string& utf8) {
  LinkText(link) = vcl::Utf8ToAnsi(utf8);
  // The UTF-8 form is kept only when the round trip through the code page changes it, that is,
  // when characters were lost. Pure ASCII text therefore leaves it empty.
  fLinkTextUtf8[link] = vcl::AnsiToUtf8(LinkText(link)) != utf8 ? utf8 : std::string();
}

// The field may have been set since: its UTF-8 form holds only while the field is its
// code-page form.
std::string TpqHTMLNavigator::LinkTextUtf8(TpqNavigatorLink link) const {
  const std::string& utf8 = fLinkTextUtf8[link];
  // A field set directly after SetLinkTextUtf8 no longer matches the stored UTF-8, so the UTF-8
  // form is ignored.
  return !utf8.empty() && vcl::Utf8ToAnsi(utf8) == LinkText(link) ? utf8 : std::string();
}

namespace {

bool isCenterColumn(TpqHTMLNavigatorPosition p) { return p == npTopCenter || p == npCenter || p == npBottomCenter; }
bool isRightColumn(TpqHTMLNavigatorPosition p) { return p == npTopRight || p == npCenterRight || p == npBottomRight; }
bool isMiddleRow(TpqHTMLNavigatorPosition p) { return p == npCenterLeft || p == npCenter || p == npCenterRight; }
bool isBottomRow(TpqHTMLNavigatorPosition p) { return p == npBottomLeft || p == npBottomCenter || p == npBottomRight; }

// An empty target gives an anchor with no href, so the link shows but does not navigate.
std::string href(const std::string& target) {
  return target.empty() ? std::string() : "href=\"" + EscapeMarkup(target) + "\" ";
}

// The text of a link as the page body holds it: a text given with characters the code page
// lacks keeps them as references.
std::string linkText(const TpqHTMLNavigator& nav, TpqNavigatorLink which, THTMLDialect d, int codePage) {
  const std::string utf8 = nav.LinkTextUtf8(which);
  // Without a UTF-8 form the code-page field is written escaped. Otherwise HeldText keeps the
  // characters the code page lacks.
  return utf8.empty() ? EscapeMarkup(nav.LinkText(which)) : HeldText(EscapeMarkup(utf8), codePage, d);
}

std::string link(const TpqHTMLNavigator& nav, const std::string& target, const char* title, TpqNavigatorLink which,
                 const std::string& image, THTMLDialect d, int codePage) {
  const bool x = d == THTMLDialect::Xhtml;
  // Text links carry class A1, which the rules from NavigatorLinkRules style through the ".A1"
  // selector. HTML writes the attribute names in upper case, and XHTML in lower case.
  if (nav.UseTextLinks)
    return "<a " + href(target) + (x ? "title=\"" : "TITLE=\"") + title + (x ? "\" class=\"A1\"" : "\" CLASS=\"A1\"") +
           " style= \"text-decoration: none\">" + linkText(nav, which, d, codePage) + "</a>";
  // In XHTML the img element is closed explicitly.
  return "<a " + href(target) + (x ? "title=\"" : "TITLE=\"") + title + "\"><img src=\"" + EscapeMarkup(image) +
         "\" alt=\"" + title + (x ? "\"></img></a>" : "\"></a>");
}

}  // namespace

std::string NavigatorMarkup(const TpqHTMLNavigator& nav, const TpqNavigatorMetrics& m, const TpqNavigatorTargets& t,
                            double pageWidth, double pageHeight, const std::string& positionPrefix,
                            THTMLDialect dialect, int codePage) {
  // Vertical navigators stack their links with line breaks. Horizontal ones separate them with a
  // non-breaking space, written as a numeric entity in XHTML.
  const std::string sep =
      nav.NavigatorOrientation == noVertical ? "<br/>" : (dialect == THTMLDialect::Xhtml ? "&#160;" : "&nbsp;");
  std::string links;
  // The contents link appears only when the document has a contents page. The last link gets no
  // trailing separator.
  if (t.hasTOC) links += link(nav, t.toc, SNavTitleTOC, nlTOC, nav.LinkImageTOC, dialect, codePage) + sep;
  links += link(nav, t.first, SNavTitleFirst, nlFirst, nav.LinkImageFirst, dialect, codePage) + sep;
  links += link(nav, t.prev, SNavTitlePrev, nlPrev, nav.LinkImagePrev, dialect, codePage) + sep;
  links += link(nav, t.next, SNavTitleNext, nlNext, nav.LinkImageNext, dialect, codePage) + sep;
  links += link(nav, t.last, SNavTitleLast, nlLast, nav.LinkImageLast, dialect, codePage);

  const std::string font = "font: " + std::to_string(nav.LinkFont.Size()) + "pt " + nav.LinkFont.Name() + "; color: #" +
                           ColorToHex(nav.LinkFont.Color());
  if (nav.NavigatorType == ntFixedToPage) {
    const TpqHTMLNavigatorPosition p = nav.NavigatorPosition;
    // The position picks a column and a row from the page and navigator sizes. For example,
    // npBottomCenter on an 800 by 1100 page with a 100 by 40 navigator gives left (800 - 100) / 2
    // = 350 and top 1100 - 40 = 1060. Left and top positions give 0.
    const double left = isCenterColumn(p) ? (pageWidth - m.width) / 2 : isRightColumn(p) ? pageWidth - m.width : 0;
    const double top = isMiddleRow(p) ? (pageHeight - m.height) / 2 : isBottomRow(p) ? pageHeight - m.height : 0;
    // A vertical navigator gets a 1px width, so each link wraps onto its own line.
    return "<div style=\"" + positionPrefix + "top: " + Px(top) + "px; left: " + Px(left) + "px; " +
           (nav.NavigatorOrientation == noVertical ? "width: 1px; " : "") + font + "\">" + links + "</div>\r\n";
  }
  // A block inside the hidden span: XHTML allows no div inside a span.
  if (dialect == THTMLDialect::Xhtml)
    return "<span id=\"pqNavigator\"><span style=\"display: block; " + font + "\">" + links + "</span>\r\n</span>";
  // ntFixedToScreen places the links in the pqNavigator span. The script's initNavigator makes
  // that span visible and its functions move it.
  return "<span id=\"pqNavigator\"><div style=\"" + positionPrefix + font + "\">" + links + "</div>\r\n</span>";
}

std::string NavigatorScript(const TpqHTMLNavigator& nav, const TpqNavigatorMetrics& m) {
  const TpqHTMLNavigatorPosition p = nav.NavigatorPosition;
  // For document.all browsers the navigator is kept at its chosen spot in the window. For a
  // centred column the x is scrollLeft + clientWidth / 2 - width / 2, and for a right column it is
  // scrollLeft + clientWidth - width; the y is built the same way.
  std::string xp = "document.body.scrollLeft";
  if (isCenterColumn(p))
    xp += " + (document.body.clientWidth / 2) - " + Px(m.width / 2);
  else if (isRightColumn(p))
    xp += " + document.body.clientWidth - " + Px(m.width);
  std::string yp = "document.body.scrollTop";
  if (isMiddleRow(p))
    yp += " + (document.body.clientHeight / 2) - " + Px(m.height / 2);
  else if (isBottomRow(p))
    yp += " + document.body.clientHeight - " + Px(m.height);

  const std::string l3 = "\t\tdocument.all.pqNavigator.style.pixelTop = " + yp + ";\r\n";
  const std::string l4 = "\t\tdocument.all.pqNavigator.style.pixelLeft = " + xp + ";\r\n";
  // The getElementById branch sets the position to the page's scroll offsets, with a px unit.
  const std::string l7 = "\t\tdocument.getElementById('pqNavigator').style.top = window.pageYOffset + 'px';\r\n";
  const std::string l8 = "\t\tdocument.getElementById('pqNavigator').style.left = window.pageXOffset + 'px';\r\n";
  std::string s;
  s += "function floatNavigator() {\r\n\tif(document.all) {\r\n" + l3 + l4 + "\t}\r\n";
  s += "\telse if(document.getElementById){\r\n" + l7 + l8 + "\t}\r\n}\r\n";
  // document.all browsers reposition on scroll and resize events. Other browsers poll
  // floatNavigator every 100 ms.
  s += "if(document.all) {\r\n\twindow.onresize = SetResizeLeft;\r\n\twindow.onscroll = floatNavigator;\r\n}\r\n";
  s += "else setInterval ('floatNavigator()', 100);\r\n";
  s += "function initNavigator() {\r\n\tif(document.all) {\r\n" + l3 + l4 +
       "\t\tdocument.all.pqNavigator.style.visibility = 'visible';\r\n\t}\r\n";
  s += "\telse if(document.getElementById) {\r\n" + l7 + l8 +
       "\t\tdocument.getElementById('pqNavigator').style.visibility = 'visible';\r\n\t}\r\n}\r\n";
  s += "function SetResizeLeft() {\r\n\tif(document.all) {\r\n" + l3 + l4 + "\t}\r\n";
  s += "\telse if(document.getElementById) {\r\n" + l7 + l8 + "\t}\r\n}";
  return s;
}

// Uses a fixed 18pt font with blue and white colours. Only the font name varies.
std::string NavigatorHeadRules(const std::string& fontName) {
  const std::string f = "{font:18pt " + fontName + "; text-decoration:none; ";
  return "\r\nSN:link " + f + "color:#0000FF; background-color:#FFFFFF}" + "\r\nSN:visited " + f +
         "color:#0000FF; background-color:#FFFFFF}" + "\r\nSN:hover " + f + "color:#FFFFFF;background-color:#0000FF}";
}

// Link and visited share the normal colours, while hover swaps in the hover colours. All three
// rules use the navigator's link font.
std::string NavigatorLinkRules(const TpqHTMLNavigator& nav, const std::string& selector) {
  const std::string f = "{font: " + std::to_string(nav.LinkFont.Size()) + "pt " + nav.LinkFont.Name() +
                        "; text-decoration: none; color: #";
  const std::string normal =
      f + ColorToHex(nav.LinkFont.Color()) + "; background-color: #" + ColorToHex(nav.LinkBackColor) + "}";
  return "\r\n" + selector + ":link " + normal + "\r\n" + selector + ":visited " + normal + "\r\n" + selector +
         ":hover " + f + ColorToHex(nav.LinkHoverForeColor) + "; background-color: #" +
         ColorToHex(nav.LinkHoverBackColor) + "}";
}

}  // namespace quill
