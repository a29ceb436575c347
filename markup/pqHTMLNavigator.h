// TpqHTMLNavigator: the row or column of links (contents, first, previous, next, last page)
// that per-page HTML output puts on every page file, and the markup, style rules and script
// it needs. The engine owns one; assigning copies every field.
#pragma once

#include <string>
#include <vector>

#include "markup/pqHTMLUtils.h"
#include "platform/Graphics.h"

namespace quill {

enum TpqHTMLNavigatorOrientation : uint8_t { noHorizontal, noVertical };
enum TpqHTMLNavigatorPosition : uint8_t {
  npTopLeft,
  npTopCenter,
  npTopRight,
  npCenterLeft,
  npCenter,
  npCenterRight,
  npBottomLeft,
  npBottomCenter,
  npBottomRight
};
enum TpqHTMLNavigatorType : uint8_t { ntFixedToScreen, ntFixedToPage };

// Link titles (tooltips and image alternatives), in the order TOC, first, previous, next, last.
extern const char* const SNavTitleTOC;    // "Table Of Contents"
extern const char* const SNavTitleFirst;  // "First"
extern const char* const SNavTitlePrev;   // "Previous"
extern const char* const SNavTitleNext;   // "Next"
extern const char* const SNavTitleLast;   // "Last"

// The links of the navigator, in the order they are shown.
enum TpqNavigatorLink : uint8_t { nlTOC, nlFirst, nlPrev, nlNext, nlLast };

class TpqHTMLNavigator {
public:
  TpqHTMLNavigator();
  void Assign(const TpqHTMLNavigator& src) { *this = src; }

  // The LinkText field of a link.
  std::string& LinkText(TpqNavigatorLink link);
  const std::string& LinkText(TpqNavigatorLink link) const;
  // A link text given in UTF-8: the LinkText field holds it in the system code page ('?'
  // for what that cannot hold) and LinkTextUtf8 every character, when any was lost and
  // the field still holds that form (else it is empty). The pages write LinkTextUtf8 when
  // it is set.
  void SetLinkTextUtf8(TpqNavigatorLink link, const std::string& utf8);
  std::string LinkTextUtf8(TpqNavigatorLink link) const;

  TColor LinkBackColor = clWhite;
  TColor LinkHoverForeColor = clWhite;
  TColor LinkHoverBackColor = 0xFF0000;  // blue
  // Picture files shown instead of the texts when UseTextLinks is off (written as given).
  std::string LinkImageTOC, LinkImageFirst, LinkImageNext, LinkImagePrev, LinkImageLast;
  TFont LinkFont;  // Wingdings 20 pt blue
  // Single characters that the Wingdings font shows as a book and arrows.
  std::string LinkTextTOC = "]", LinkTextFirst = "\xD9", LinkTextNext = "\xD8", LinkTextPrev = "\xD7",
              LinkTextLast = "\xDA";
  TpqHTMLNavigatorOrientation NavigatorOrientation = noHorizontal;
  TpqHTMLNavigatorPosition NavigatorPosition = npBottomRight;
  TpqHTMLNavigatorType NavigatorType = ntFixedToScreen;
  bool UseTextLinks = true;
  bool Enabled = true;

private:
  std::string fLinkTextUtf8[nlLast + 1];
};

// What the navigator of one page file links to: name parts of the page files, empty where a
// link has no target on this page; toc is empty when the document has no contents page.
struct TpqNavigatorTargets {
  std::string toc, first, prev, next, last;
  bool hasTOC = false;
};

// The navigator's extent in pixels and its style font name, fixed at document start.
struct TpqNavigatorMetrics {
  double width = 0, height = 0;
  std::string fontName;
};

// Markup of the navigator for one page (page width and height in pixels, the position
// prefix of the page's elements), as a page body of the system code page codePage holds it.
std::string NavigatorMarkup(const TpqHTMLNavigator& nav, const TpqNavigatorMetrics& m, const TpqNavigatorTargets& t,
                            double pageWidth, double pageHeight, const std::string& positionPrefix,
                            THTMLDialect dialect, int codePage);
// The functions that keep a floating navigator in view (no final CR LF).
std::string NavigatorScript(const TpqHTMLNavigator& nav, const TpqNavigatorMetrics& m);
// The three link rules with a selector prefix ("SN", ".A1" or "a"), each preceded by CR LF.
std::string NavigatorHeadRules(const std::string& fontName);
std::string NavigatorLinkRules(const TpqHTMLNavigator& nav, const std::string& selector);

}  // namespace quill
