// Text helpers of the HTML engines: the CSS text of a font, the escaping of text and
// attribute values, the charset name of a code page and the words the markup uses for
// alignments, pen styles and background placement.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/pqDocItems.h"
#include "engine/pqDocTypes.h"
#include "platform/Graphics.h"

namespace quill {

using namespace vcl;

// The two markup dialects the engines write: HTML as browsers read it, and XHTML, which
// must also be well-formed XML (quoted attributes, closed elements, numeric entities).
enum class THTMLDialect : uint8_t { Html, Xhtml };

// The size in whole points that the markup gives a font: its point size, or for a font
// given by its cell height (a positive Height, as metafiles often have) the size of its
// characters without the cell's internal leading.
int CssPointSize(const TFont& font);

// The generic family a reader falls back to when it lacks the face: "monospace" for a fixed
// pitch, "serif" or "sans-serif" by the family of the face the font resolves to.
const char* GenericFontFamily(const TFont& font);

// "[italic] [bold] SIZEpt NAME, GENERIC[; text-decoration: underline line-through]; color: #RRGGBB",
// e.g. "bold 10pt Arial, sans-serif; color: #000000".
std::string FontToCSS(const TFont& font);

// Characters that end markup or an attribute (< > & ") become character references; the
// text is otherwise unchanged.
std::string EscapeMarkup(std::string_view s);

// Readers set a text at the exact size its markup names (10 points is 13.33 pixels) with
// exact advances, where the page was laid out with whole pixels. The extra space per
// character (pixels, may be negative) that makes a reader's line of the given point size
// end at width; 0 for an empty line. A double-byte character counts once.
double CharacterSpacing(const std::string& line, double width, const TFont& font, int points);

// Escapes markup characters; with blanks, also every blank as a non-breaking space and
// every CR LF as "<br/>" CR LF. Nothing is trimmed.
std::string EscapeChars(std::string_view s, bool blanks, THTMLDialect dialect);

// Text for an element's content: trimmed, markup characters escaped, every blank a
// non-breaking space (&nbsp; in HTML, &#160; in XHTML), every CR LF a "<br/>" and CR LF.
std::string EscapeText(std::string_view s, THTMLDialect dialect);

// The charset name of the bytes of a code page, as browsers and XML parsers know it
// ("windows-1251" for 1251); empty for a code page without one.
std::string CharsetName(int codePage);

// text as bytes of codePage; each character it lacks (a whole code point, also beyond the
// first plane) goes through unheld, whose result stands in its place.
std::string EncodeHeld(std::u16string_view text, int codePage, const std::function<std::string(char32_t)>& unheld);

// Line i of item as UTF-8: its characters (LineText); a symbol font's bytes stay the
// system code page's characters, as a reader with that font shows them.
std::string MarkupLineUtf8(const TpqTextItem& item, size_t i);

// A decimal character reference, "&#1046;".
std::string CharacterReference(char32_t c);

// UTF-8 text as a page body holds it until the file is written: characters of codePage as
// its bytes, others as character references (&#1046;). An XHTML file is UTF-8, so there
// the references are hexadecimal (&#x416;), which the engine writes as the characters.
std::string HeldText(const std::string& utf8, int codePage, THTMLDialect dialect);

const char* AlignmentWord(TpqHAlignment a);  // left, right, center, justify
// solid, dashed or dotted. A pen wider than one pixel draws solid whatever its style, and an
// inside-frame pen is solid.
const char* PenStyleWord(TPenStyle s, int width = 1);
const char* BackgroundPlacement(TpqBackgroundDisplayType t);  // "top left" ...

// Whole number for markup: rounded half to even, written with the classic locale.
std::string Px(double v);

}  // namespace quill
