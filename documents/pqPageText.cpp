#include "documents/pqPageText.h"

#include <locale.h>
#include <wctype.h>

#include <fribidi.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "documents/pqDocument.h"
#include "engine/pqCstDocEng.h"
#include "platform/CodePage.h"
#include "platform/Fonts.h"
#include "platform/Metafile.h"
#include "platform/TextShaper.h"

namespace quill {

namespace {

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == 0x00A0 || c == 0x202F || c == 0x3000 ||
         (c >= 0x2000 && c <= 0x200A);
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The lower case of a character, by the Unicode tables of the C library's UTF-8 locale
// (ASCII alone when that locale is missing). Surrogates stay as they are.
char16_t Fold(char16_t c) {
  if (c < 0x80) return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
  if (IsHighSurrogate(c) || IsLowSurrogate(c)) return c;
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
  if (!utf8) return c;
  const wint_t lower = towlower_l(wint_t(c), utf8);
  return lower <= 0xFFFF ? char16_t(lower) : c;
}

TpqRect Union(const TpqRect& a, const TpqRect& b) {
  return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right), std::max(a.Bottom, b.Bottom)};
}

TpqRect BoundsOf(const std::vector<TpqRect>& boxes) {
  TpqRect r = boxes.front();
  for (const TpqRect& b : boxes) r = Union(r, b);
  return r;
}

// Where each character of text is drawn along the baseline, as [from, to) offsets from the
// text's left end: the glyphs the shaper gives it, left to right as drawn. A cluster's glyphs
// are shared evenly by its characters, the first one at the cluster's right end when the run
// is right to left. The second unit of a surrogate pair takes no share. Empty when the font
// cannot be shaped.
std::vector<std::pair<double, double>> ShapedSpans(const TFont& font, std::u16string_view text) {
  const vcl::TShapedText shaped = vcl::ShapeText(font, text);
  if (shaped.Runs.empty()) return {};
  std::vector<std::pair<double, double>> spans(text.size(), {0, 0});
  double pen = 0;
  for (const vcl::TShapedRun& run : shaped.Runs) {
    // Each cluster's extent: the union of its glyphs' advances.
    std::map<size_t, std::pair<double, double>> clusters;
    for (const vcl::TShapedGlyph& g : run.Glyphs) {
      auto [it, fresh] = clusters.try_emplace(g.Cluster, pen, pen + g.XAdvance);
      if (!fresh) it->second = {std::min(it->second.first, pen), std::max(it->second.second, pen + g.XAdvance)};
      pen += g.XAdvance;
    }
    const size_t runEnd = std::min(run.Start + run.Length, text.size());
    for (auto it = clusters.begin(); it != clusters.end(); ++it) {
      const size_t from = std::min(it->first, runEnd);
      const size_t to = std::next(it) == clusters.end() ? runEnd : std::min(std::next(it)->first, runEnd);
      std::vector<size_t> chars;
      for (size_t k = from; k < to; ++k)
        if (!(k > from && IsLowSurrogate(text[k]) && IsHighSurrogate(text[k - 1]))) chars.push_back(k);
      if (chars.empty()) continue;
      const auto [left, right] = it->second;
      const double share = (right - left) / double(chars.size());
      for (size_t j = 0; j < chars.size(); ++j) {
        const size_t slot = run.Rtl ? chars.size() - 1 - j : j;
        spans[chars[j]] = {left + share * double(slot), left + share * double(slot + 1)};
      }
    }
  }
  return spans;
}

// The same for text drawn one glyph a character: each character's own width, one after the
// other.
std::vector<std::pair<double, double>> PlainSpans(const TFont& font, std::u16string_view text) {
  const size_t n = text.size();
  std::vector<std::pair<double, double>> spans(n, {0, 0});
  double along = 0;
  for (size_t k = 0; k < n; ++k) {
    const size_t len = IsHighSurrogate(text[k]) && k + 1 < n && IsLowSurrogate(text[k + 1]) ? 2 : 1;
    const double w = vcl::TextExtentW(font, text.substr(k, len)).cx;
    spans[k] = {along, along + w};
    along += w;
    k += len - 1;
  }
  return spans;
}

// Line i of a text item with a box for each character: where the font's glyphs put it,
// fitted to the width the drawing gave the text, laid along the item's baseline direction.
// Right-to-left letters are drawn in visual order while the item holds them in logical
// order, so their boxes run from right to left.
TpqTextPiece PieceOf(const TpqTextItem& item, size_t i) {
  TpqTextPiece piece;
  piece.Text = LineText(item, i);
  const size_t n = piece.Text.size();
  if (n == 0) return piece;
  TFont font(item.Font);
  font.SetOrientation(0);
  const int cell = vcl::TextExtentW(font, piece.Text).cy;
  const double height = cell > 0 ? cell : std::abs(font.Height());
  std::vector<std::pair<double, double>> spans;
  if (vcl::NeedsShaping(piece.Text)) spans = ShapedSpans(font, piece.Text);
  if (spans.empty()) spans = PlainSpans(font, piece.Text);
  double sum = 0;
  for (const auto& s : spans) sum = std::max(sum, s.second);
  // Spread to the width the drawing gave the text (justified, letter-spaced, another font's
  // metrics).
  const double scale = item.Advance > 0 && sum > 0 && item.Lines.size() == 1 ? item.Advance / sum : 1.0;
  const double theta = item.Rotation * M_PI / 180.0;
  const double ux = std::cos(theta), uy = -std::sin(theta);  // along the baseline
  const double dx = -uy, dy = ux;                            // down from it
  const double top = double(i) * height;
  piece.Boxes.resize(n);
  for (size_t k = 0; k < n; ++k) {
    if (k > 0 && IsLowSurrogate(piece.Text[k]) && IsHighSurrogate(piece.Text[k - 1])) {
      piece.Boxes[k] = piece.Boxes[k - 1];
      continue;
    }
    TpqRect box{1e300, 1e300, -1e300, -1e300};
    for (double s : {spans[k].first * scale, spans[k].second * scale})
      for (double t : {top, top + height}) {
        const double x = item.X + s * ux + t * dx, y = item.Y + s * uy + t * dy;
        box = Union(box, TpqRect{x, y, x, y});
      }
    piece.Boxes[k] = box;
  }
  return piece;
}

// An engine that writes nothing and keeps the text items of its one page as pieces.
class TTextCollector : public TpqCustomDocumentEngine {
public:
  TTextCollector() {
    Preferences().SetShowSetupDialog(false);
    Preferences().SetOpenAfterCreate(false);
    SetMeasurementUnit(muPixels);
    SetItemsToRender(TpqItemsToRender{irText});
  }
  std::vector<TpqTextPiece> Pieces;

protected:
  void RenderText(TpqTextItem& item) override {
    // Page pixels to the metafile's own: the drawing area's corner off.
    const TpqRect& area = DrawingArea();
    for (size_t i = 0; i < item.Lines.size(); ++i) {
      TpqTextPiece piece = PieceOf(item, i);
      for (TpqRect& b : piece.Boxes)
        b = {b.Left - area.Left, b.Top - area.Top, b.Right - area.Left, b.Bottom - area.Top};
      Pieces.push_back(std::move(piece));
    }
  }
};

// A metafile canvas that records no pictures: the page's text is all that is wanted, and a
// large picture would be copied into the metafile whole.
class TTextOnlyCanvas : public vcl::TMetafileCanvas {
public:
  using vcl::TMetafileCanvas::TMetafileCanvas;
  void StretchBlt(const TRect&, const TBitmap&, const TRect&, uint32_t) override {}
  void TransparentStretchBlt(const TRect&, const TBitmap&, const TRect&, TColor) override {}
};

struct TLine {
  std::vector<size_t> Pieces;
  double Top = 0, Bottom = 0;
};

double Overlap(const TpqRect& a, const TpqRect& b) { return std::min(a.Bottom, b.Bottom) - std::max(a.Top, b.Top); }
double Height(const TpqRect& r) { return r.Bottom - r.Top; }

// ---- Bidirectional order ------------------------------------------------------------------

std::vector<FriBidiCharType> BidiTypes(std::u16string_view text) {
  std::vector<FriBidiCharType> types(text.size());
  for (size_t k = 0; k < text.size(); ++k) types[k] = fribidi_get_bidi_type(FriBidiChar(text[k]));
  return types;
}

bool IsRtlType(FriBidiCharType t) { return FRIBIDI_IS_LETTER(t) && FRIBIDI_IS_RTL(t); }

bool HasRtlLetter(std::u16string_view text) {
  const std::vector<FriBidiCharType> types = BidiTypes(text);
  return std::any_of(types.begin(), types.end(), IsRtlType);
}

// The embedding level of each UTF-16 unit of text in a paragraph of direction base (the
// unit after a high surrogate shares its level). All base's own level when FriBidi fails.
std::vector<FriBidiLevel> BidiLevels(std::u16string_view text, FriBidiParType base) {
  const FriBidiLevel baseLevel = base == FRIBIDI_PAR_RTL ? 1 : 0;
  std::vector<FriBidiChar> cps;
  std::vector<size_t> unitOf;
  for (size_t k = 0; k < text.size(); ++k) {
    char32_t c = text[k];
    unitOf.push_back(k);
    if (IsHighSurrogate(text[k]) && k + 1 < text.size() && IsLowSurrogate(text[k + 1])) {
      c = 0x10000 + ((char32_t(text[k]) - 0xD800) << 10) + (char32_t(text[k + 1]) - 0xDC00);
      ++k;
    }
    cps.push_back(c);
  }
  const auto n = FriBidiStrIndex(cps.size());
  std::vector<FriBidiCharType> types(cps.size());
  std::vector<FriBidiBracketType> brackets(cps.size());
  std::vector<FriBidiLevel> levels(cps.size(), baseLevel);
  fribidi_get_bidi_types(cps.data(), n, types.data());
  fribidi_get_bracket_types(cps.data(), n, types.data(), brackets.data());
  std::vector<FriBidiLevel> out(text.size(), baseLevel);
  if (!fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base, levels.data())) return out;
  for (size_t c = 0; c < cps.size(); ++c) {
    const size_t end = c + 1 < cps.size() ? unitOf[c + 1] : text.size();
    for (size_t k = unitOf[c]; k < end; ++k) out[k] = levels[c];
  }
  return out;
}

// The pieces' texts in the given order, a space between two, and where each piece starts.
std::u16string Joined(const std::vector<TpqTextPiece>& pieces, const std::vector<size_t>& order,
                      std::vector<size_t>* starts = nullptr) {
  std::u16string out;
  for (size_t i : order) {
    if (!out.empty()) out.push_back(u' ');
    if (starts) starts->push_back(out.size());
    out += pieces[i].Text;
  }
  return out;
}

// Whether a line whose pieces are `visual` (left to right) reads right to left. A paragraph
// takes the direction of its first strong letter, so the line's text is tried both ways: read
// from the left, it must begin with a left-to-right letter; read from the right, with a
// right-to-left one. When both readings hold (or neither does) the letters of the larger
// count decide, left to right on a tie.
bool ReadsRightToLeft(const std::vector<TpqTextPiece>& pieces, const std::vector<size_t>& visual) {
  const std::u16string fromLeft = Joined(pieces, visual);
  const std::vector<FriBidiCharType> types = BidiTypes(fromLeft);
  std::vector<size_t> backward(visual.rbegin(), visual.rend());
  const std::vector<FriBidiCharType> backTypes = BidiTypes(Joined(pieces, backward));
  const bool ltrFits = fribidi_get_par_direction(types.data(), FriBidiStrIndex(types.size())) == FRIBIDI_PAR_LTR;
  const bool rtlFits =
      fribidi_get_par_direction(backTypes.data(), FriBidiStrIndex(backTypes.size())) == FRIBIDI_PAR_RTL;
  if (ltrFits != rtlFits) return rtlFits;
  const auto rtl = std::count_if(types.begin(), types.end(), IsRtlType);
  const auto ltr = std::count_if(types.begin(), types.end(),
                                 [](FriBidiCharType t) { return FRIBIDI_IS_LETTER(t) && !FRIBIDI_IS_RTL(t); });
  return rtl > ltr;
}

// The pieces of a line (left to right as drawn) in reading order. Each piece keeps its own
// characters; the pieces are reordered as the bidirectional algorithm would have placed them,
// undone: read from the line's start edge, the runs of pieces embedded deeper than the line
// (a Latin word or a number in a right-to-left line, a right-to-left phrase in a
// left-to-right one) were reversed on the way and are turned back.
std::vector<size_t> LogicalOrder(const std::vector<TpqTextPiece>& pieces, std::vector<size_t> visual, bool rtl) {
  if (rtl) std::reverse(visual.begin(), visual.end());
  std::vector<size_t> starts;
  const std::u16string text = Joined(pieces, visual, &starts);
  const std::vector<FriBidiLevel> levels = BidiLevels(text, rtl ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR);
  // A piece's level: the lowest of its characters' (blanks at its ends take the paragraph's).
  // The space after a piece has its own: a number and a Latin word beside it in a
  // right-to-left line are embedded each on its own, the space between them is not.
  std::vector<int> level(visual.size(), 255), after(visual.size(), 0);
  for (size_t j = 0; j < visual.size(); ++j) {
    const std::u16string& t = pieces[visual[j]].Text;
    for (size_t k = 0; k < t.size(); ++k)
      if (!IsBlank(t[k])) level[j] = std::min(level[j], int(levels[starts[j] + k]));
    if (j + 1 < visual.size()) after[j] = levels[starts[j + 1] - 1];
  }
  // Runs of pieces (with the spaces between them) at a level or deeper are turned back, the
  // deepest first.
  const int lowest = rtl ? 2 : 1;
  const int highest = visual.empty() ? 0 : *std::max_element(level.begin(), level.end());
  for (int l = highest; l >= lowest; --l) {
    for (size_t j = 0; j < visual.size();) {
      if (level[j] < l) {
        ++j;
        continue;
      }
      size_t end = j + 1;
      while (end < visual.size() && after[end - 1] >= l && level[end] >= l) ++end;
      std::reverse(visual.begin() + long(j), visual.begin() + long(end));
      std::reverse(level.begin() + long(j), level.begin() + long(end));
      std::reverse(after.begin() + long(j), after.begin() + long(end) - 1);
      j = end;
    }
  }
  return visual;
}

// Whether each character of a piece is drawn right to left: its level when the piece alone is
// a left-to-right paragraph, as it was shaped to be drawn.
std::vector<bool> DrawnRightToLeft(const std::u16string& text) {
  std::vector<bool> out(text.size(), false);
  if (!HasRtlLetter(text)) return out;
  const std::vector<FriBidiLevel> levels = BidiLevels(text, FRIBIDI_PAR_LTR);
  for (size_t k = 0; k < text.size(); ++k) out[k] = levels[k] % 2 == 1;
  return out;
}

}  // namespace

// ---- TpqPageText --------------------------------------------------------------------------

std::string TpqPageText::Utf8(size_t from, size_t to) const {
  to = std::min(to, Text.size());
  if (from >= to) return {};
  return vcl::Utf16ToUtf8(std::u16string_view(Text).substr(from, to - from));
}

std::vector<TpqRect> TpqPageText::RangeBoxes(size_t from, size_t to) const {
  std::vector<TpqRect> out;
  to = std::min(to, Text.size());
  int line = -1;
  for (size_t k = from; k < to; ++k) {
    if (Text[k] == u'\n') continue;
    if (Lines[k] != line) {
      line = Lines[k];
      out.push_back(Boxes[k]);
    } else {
      out.back() = Union(out.back(), Boxes[k]);
    }
  }
  return out;
}

size_t TpqPageText::PositionAt(double x, double y) const {
  if (Text.empty()) return 0;
  // Each line's characters and band.
  struct Band {
    size_t From, To;
    double Top, Bottom;
  };
  std::vector<Band> bands;
  for (size_t k = 0; k < Text.size(); ++k) {
    if (bands.empty() || Lines[k] != Lines[k - 1]) bands.push_back({k, k, Boxes[k].Top, Boxes[k].Bottom});
    Band& b = bands.back();
    if (Text[k] != u'\n') b.To = k + 1;
    b.Top = std::min(b.Top, Boxes[k].Top);
    b.Bottom = std::max(b.Bottom, Boxes[k].Bottom);
  }
  if (y < bands.front().Top) return 0;
  if (y > bands.back().Bottom) return Text.size();
  const Band* line = &bands.front();
  double nearest = 1e300;
  for (const Band& b : bands) {
    const double d = y < b.Top ? b.Top - y : y > b.Bottom ? y - b.Bottom : 0;
    if (d < nearest) {
      nearest = d;
      line = &b;
    }
  }
  const bool anyRtl = Rtl.size() == Text.size() && std::any_of(Rtl.begin() + long(line->From),
                                                               Rtl.begin() + long(line->To), [](bool r) { return r; });
  if (!anyRtl) {
    for (size_t k = line->From; k < line->To; ++k)
      if (x < (Boxes[k].Left + Boxes[k].Right) / 2) return k;
    return line->To;
  }
  // Characters of both directions: the one nearest x, and before or after it by which half
  // of it x is in, its reading side first.
  size_t nearestChar = line->From;
  double nearestX = 1e300;
  for (size_t k = line->From; k < line->To; ++k) {
    const double d = x < Boxes[k].Left ? Boxes[k].Left - x : x > Boxes[k].Right ? x - Boxes[k].Right : 0;
    if (d < nearestX) {
      nearestX = d;
      nearestChar = k;
    }
  }
  const size_t k = nearestChar;
  const double middle = (Boxes[k].Left + Boxes[k].Right) / 2;
  if (Rtl[k] ? x > middle : x < middle) return k;
  // After the character: past both units of a surrogate pair.
  const bool pair = k + 1 < Text.size() && IsHighSurrogate(Text[k]) && IsLowSurrogate(Text[k + 1]);
  return std::min(k + (pair ? 2 : 1), line->To);
}

TpqPageText BuildPageText(std::vector<TpqTextPiece> pieces) {
  // Blank pieces add nothing to read.
  std::erase_if(pieces, [](const TpqTextPiece& p) {
    return p.Boxes.size() != p.Text.size() || std::all_of(p.Text.begin(), p.Text.end(), IsBlank);
  });
  std::vector<TpqRect> bounds;
  for (const TpqTextPiece& p : pieces) bounds.push_back(BoundsOf(p.Boxes));
  std::vector<size_t> order(pieces.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return bounds[a].Top < bounds[b].Top; });

  // A piece joins a line when it overlaps every piece there by half the lower one's height.
  std::vector<TLine> lines;
  for (size_t i : order) {
    TLine* home = nullptr;
    for (auto it = lines.rbegin(); it != lines.rend() && it->Bottom > bounds[i].Top; ++it) {
      const bool fits = std::all_of(it->Pieces.begin(), it->Pieces.end(), [&](size_t j) {
        return Overlap(bounds[i], bounds[j]) >= 0.5 * std::min(Height(bounds[i]), Height(bounds[j]));
      });
      if (fits) {
        home = &*it;
        break;
      }
    }
    if (!home) {
      lines.push_back({{}, bounds[i].Top, bounds[i].Bottom});
      home = &lines.back();
    }
    home->Pieces.push_back(i);
    home->Top = std::min(home->Top, bounds[i].Top);
    home->Bottom = std::max(home->Bottom, bounds[i].Bottom);
  }

  TpqPageText page;
  auto add = [&page](char16_t c, const TpqRect& box, int line, bool rtl) {
    page.Text.push_back(c);
    page.Boxes.push_back(box);
    page.Lines.push_back(line);
    page.Rtl.push_back(rtl);
  };
  bool previousRtl = false;
  for (size_t l = 0; l < lines.size(); ++l) {
    TLine& line = lines[l];
    const int n = int(l);
    std::stable_sort(line.Pieces.begin(), line.Pieces.end(),
                     [&](size_t a, size_t b) { return bounds[a].Left < bounds[b].Left; });
    // Lines without right-to-left letters read left to right as drawn.
    const bool anyRtl =
        std::any_of(line.Pieces.begin(), line.Pieces.end(), [&](size_t i) { return HasRtlLetter(pieces[i].Text); });
    const bool rtl = anyRtl && ReadsRightToLeft(pieces, line.Pieces);
    if (anyRtl) line.Pieces = LogicalOrder(pieces, line.Pieces, rtl);
    if (l > 0) {
      // The break sits at the end of the line before: its right end, or its left end when
      // it reads right to left.
      double end = page.Boxes.back().Right;
      if (previousRtl)
        for (size_t k = page.Text.size(); k-- > 0 && page.Lines[k] == n - 1;) end = std::min(end, page.Boxes[k].Left);
      add(u'\n', {end, lines[l - 1].Top, end, lines[l - 1].Bottom}, n - 1, previousRtl);
    }
    previousRtl = rtl;
    for (size_t p = 0; p < line.Pieces.size(); ++p) {
      const size_t i = line.Pieces[p];
      if (p > 0) {
        // Pieces apart by more than a thin gap were words apart; the space spans the gap
        // between them, whichever side the one read first is on.
        const size_t prev = line.Pieces[p - 1];
        const bool ahead = bounds[prev].Left <= bounds[i].Left;
        const TpqRect& left = ahead ? bounds[prev] : bounds[i];
        const TpqRect& right = ahead ? bounds[i] : bounds[prev];
        const double gap = right.Left - left.Right;
        const double minHeight = std::min(Height(bounds[i]), Height(bounds[prev]));
        if (gap > 0.15 * minHeight && !IsBlank(page.Text.back()) && !IsBlank(pieces[i].Text.front()))
          add(u' ', {left.Right, line.Top, right.Left, line.Bottom}, n, rtl);
      }
      const std::vector<bool> drawnRtl = DrawnRightToLeft(pieces[i].Text);
      for (size_t k = 0; k < pieces[i].Text.size(); ++k) add(pieces[i].Text[k], pieces[i].Boxes[k], n, drawnRtl[k]);
    }
  }
  return page;
}

TpqPageText ExtractMetafileText(const vcl::TMetafile& metafile) {
  TTextCollector collector;
  collector.BeginDoc();
  collector.PlayMetafile(metafile);
  collector.EndDoc();
  return BuildPageText(std::move(collector.Pieces));
}

TpqPageText ExtractPageText(TpqDocument& doc, int page) {
  if (page < 1 || page > doc.PageCount()) return {};
  const TpqDocPageSize size = doc.PageSize(page);
  const int w = std::max(1, int(std::lround(size.Width))), h = std::max(1, int(std::lround(size.Height)));
  vcl::TMetafile mf;
  mf.SetSize(w, h);
  {
    TTextOnlyCanvas canvas(mf);
    doc.DrawPage(page, canvas, vcl::Rect(0, 0, w, h));
  }
  return ExtractMetafileText(mf);
}

// ---- Find ---------------------------------------------------------------------------------

std::vector<TpqTextMatch> FindInText(std::u16string_view text, std::u16string_view query, bool matchCase) {
  // The query as characters, -1 for a run of blanks.
  std::vector<int> wanted;
  bool blank = false;
  for (char16_t c : query) {
    if (IsBlank(c)) {
      blank = !wanted.empty();
      continue;
    }
    if (blank) wanted.push_back(-1);
    blank = false;
    wanted.push_back(matchCase ? c : Fold(c));
  }
  std::vector<TpqTextMatch> out;
  if (wanted.empty()) return out;
  std::u16string folded(text);
  if (!matchCase)
    for (char16_t& c : folded) c = Fold(c);
  for (size_t start = 0; start < folded.size();) {
    size_t k = start;
    bool ok = true;
    for (int w : wanted) {
      if (w < 0) {
        if (k >= folded.size() || !IsBlank(folded[k])) {
          ok = false;
          break;
        }
        while (k < folded.size() && IsBlank(folded[k])) ++k;
      } else if (k < folded.size() && folded[k] == char16_t(w)) {
        ++k;
      } else {
        ok = false;
        break;
      }
    }
    if (ok) {
      out.push_back({0, start, k - start});
      start = k;
    } else {
      ++start;
    }
  }
  return out;
}

TpqDocumentText::TpqDocumentText(TpqDocument& doc) : fDocument(doc) {}

TpqDocumentText::~TpqDocumentText() = default;

const TpqPageText& TpqDocumentText::Page(int page) {
  static const TpqPageText kNone;
  if (page < 1 || page > fDocument.PageCount()) return kNone;
  if (fPages.size() < size_t(fDocument.PageCount())) fPages.resize(size_t(fDocument.PageCount()));
  std::unique_ptr<TpqPageText>& slot = fPages[size_t(page - 1)];
  if (!slot) slot = std::make_unique<TpqPageText>(ExtractPageText(fDocument, page));
  return *slot;
}

std::vector<TpqTextMatch> TpqDocumentText::FindOnPage(int page, std::u16string_view query, bool matchCase) {
  std::vector<TpqTextMatch> matches = FindInText(Page(page).Text, query, matchCase);
  for (TpqTextMatch& m : matches) m.Page = page;
  return matches;
}

std::optional<TpqTextMatch> TpqDocumentText::FindNext(std::u16string_view query, bool matchCase,
                                                      const TpqTextMatch& from, bool backward) {
  const int count = fDocument.PageCount();
  if (count < 1) return std::nullopt;
  const int page = std::clamp(from.Page, 1, count);
  const std::vector<TpqTextMatch> here = FindOnPage(page, query, matchCase);
  if (!backward) {
    for (const TpqTextMatch& m : here)
      if (m.Start > from.Start || (from.Length == 0 && m.Start == from.Start)) return m;
  } else {
    for (auto it = here.rbegin(); it != here.rend(); ++it)
      if (it->Start < from.Start) return *it;
  }
  for (int step = 1; step < count; ++step) {
    const int p = backward ? (page - 1 - step + count) % count + 1 : (page - 1 + step) % count + 1;
    const std::vector<TpqTextMatch> there = FindOnPage(p, query, matchCase);
    if (!there.empty()) return backward ? there.back() : there.front();
  }
  // Round the document: the page of `from` again, from its other end.
  if (here.empty()) return std::nullopt;
  return backward ? here.back() : here.front();
}

}  // namespace quill
