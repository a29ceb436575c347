// The default style sheet of HTML elements: block and inline display, the usual margins of
// headings, paragraphs and lists, table display, and the elements never shown.
#include "packs/html/HtmlDefaultStyle.h"

namespace htmlpack {

// Returns a string literal, which has static storage: the pointer stays valid for the whole run
// and must not be freed.
const char* DefaultStyleSheet() {
  // Rules with equal specificity are decided by order: later ones win. THtmlDocument::load appends
  // its own body margin rule after this text, so that rule replaces the 8px given here. Nested
  // lists rely on specificity instead. For example, "ul ul ul" sets square over the circle of "ul
  // ul" and has zero margins, which replace the 1em of plain "ul". The [hidden] selector hides an
  // element of any name that carries the attribute.
  return R"CSS(
html { display: block; }
head, script, style, title, meta, link, base, noscript, template, param, datalist, [hidden] { display: none; }
body { display: block; margin: 8px; }
address, article, aside, blockquote, center, dd, details, dialog, dir, div, dl, dt, fieldset, figcaption,
figure, footer, form, header, hgroup, hr, legend, main, menu, nav, ol, p, pre, section, summary, ul, xmp,
listing, plaintext, frameset, frame, optgroup { display: block; }
p, dl, multicol, blockquote, figure { margin-top: 1em; margin-bottom: 1em; }
blockquote, figure { margin-left: 40px; margin-right: 40px; }
dd { margin-left: 40px; }
h1 { display: block; font-size: 2em; font-weight: bold; margin-top: 0.67em; margin-bottom: 0.67em; }
h2 { display: block; font-size: 1.5em; font-weight: bold; margin-top: 0.83em; margin-bottom: 0.83em; }
h3 { display: block; font-size: 1.17em; font-weight: bold; margin-top: 1em; margin-bottom: 1em; }
h4 { display: block; font-weight: bold; margin-top: 1.33em; margin-bottom: 1.33em; }
h5 { display: block; font-size: 0.83em; font-weight: bold; margin-top: 1.67em; margin-bottom: 1.67em; }
h6 { display: block; font-size: 0.67em; font-weight: bold; margin-top: 2.33em; margin-bottom: 2.33em; }
b, strong, th { font-weight: bold; }
i, em, cite, var, dfn, address { font-style: italic; }
u, ins { text-decoration: underline; }
s, strike, del { text-decoration: line-through; }
big { font-size: larger; }
small { font-size: smaller; }
sub { vertical-align: sub; font-size: smaller; }
sup { vertical-align: super; font-size: smaller; }
code, kbd, samp, tt { font-family: monospace; }
pre, xmp, listing, plaintext { font-family: monospace; white-space: pre; margin-top: 1em; margin-bottom: 1em; }
a:link, a:visited { color: #0000ee; text-decoration: underline; }
center { text-align: center; }
hr { border: 1px inset #888888; margin-top: 0.5em; margin-bottom: 0.5em; }
ul, menu, dir { list-style-type: disc; margin-top: 1em; margin-bottom: 1em; padding-left: 40px; }
ol { list-style-type: decimal; margin-top: 1em; margin-bottom: 1em; padding-left: 40px; }
ul ul, ol ul { list-style-type: circle; margin-top: 0; margin-bottom: 0; }
ol ol, ul ol, ul ul ul, ol ol ol { margin-top: 0; margin-bottom: 0; }
ul ul ul { list-style-type: square; }
li { display: list-item; }
table { display: table; border-collapse: separate; border-spacing: 2px; }
thead { display: table-header-group; vertical-align: middle; }
tbody { display: table-row-group; vertical-align: middle; }
tfoot { display: table-footer-group; vertical-align: middle; }
tr { display: table-row; vertical-align: inherit; }
td, th { display: table-cell; vertical-align: inherit; padding: 1px; }
th { text-align: center; }
caption { display: table-caption; text-align: center; }
col { display: table-column; }
colgroup { display: table-column-group; }
img { display: inline-block; }
input, select, textarea, button { display: inline-block; }
)CSS";
}

}  // namespace htmlpack
