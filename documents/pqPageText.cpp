#include "documents/pqPageText.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cmath>

#include "documents/pqDocument.h"
#include "engine/pqCstDocEng.h"
#include "platform/CodePage.h"
#include "platform/Fonts.h"
#include "platform/Metafile.h"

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

// Line i of a text item with a box for each character: the font's advances, fitted to the
// width the drawing gave the text, laid along the item's baseline direction.
TpqTextPiece PieceOf(const TpqTextItem& item, size_t i) {
  TpqTextPiece piece;
  piece.Text = LineText(item, i);
  const size_t n = piece.Text.size();
  if (n == 0) return piece;
  TFont font(item.Font);
  font.SetOrientation(0);
  const int cell = vcl::TextExtentW(font, piece.Text).cy;
  const double height = cell > 0 ? cell : std::abs(font.Height());
  std::vector<double> widths(n, 0);
  double sum = 0;
  for (size_t k = 0; k < n; ++k) {
    const size_t len = IsHighSurrogate(piece.Text[k]) && k + 1 < n && IsLowSurrogate(piece.Text[k + 1]) ? 2 : 1;
    widths[k] = vcl::TextExtentW(font, std::u16string_view(piece.Text).substr(k, len)).cx;
    sum += widths[k];
    k += len - 1;
  }
  // Spread to the width the drawing gave the text (justified, letter-spaced, another font's
  // metrics).
  const double scale = item.Advance > 0 && sum > 0 && item.Lines.size() == 1 ? item.Advance / sum : 1.0;
  const double theta = item.Rotation * M_PI / 180.0;
  const double ux = std::cos(theta), uy = -std::sin(theta);  // along the baseline
  const double dx = -uy, dy = ux;                            // down from it
  const double top = double(i) * height;
  double along = 0;
  piece.Boxes.resize(n);
  for (size_t k = 0; k < n; ++k) {
    const double a = along, b = along + widths[k] * scale;
    along = b;
    if (k > 0 && IsLowSurrogate(piece.Text[k]) && IsHighSurrogate(piece.Text[k - 1])) {
      piece.Boxes[k] = piece.Boxes[k - 1];
      continue;
    }
    TpqRect box{1e300, 1e300, -1e300, -1e300};
    for (double s : {a, b})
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
  for (size_t k = line->From; k < line->To; ++k)
    if (x < (Boxes[k].Left + Boxes[k].Right) / 2) return k;
  return line->To;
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
  auto add = [&page](char16_t c, const TpqRect& box, int line) {
    page.Text.push_back(c);
    page.Boxes.push_back(box);
    page.Lines.push_back(line);
  };
  for (size_t l = 0; l < lines.size(); ++l) {
    TLine& line = lines[l];
    const int n = int(l);
    std::stable_sort(line.Pieces.begin(), line.Pieces.end(),
                     [&](size_t a, size_t b) { return bounds[a].Left < bounds[b].Left; });
    if (l > 0) {
      const double end = page.Boxes.back().Right;
      add(u'\n', {end, lines[l - 1].Top, end, lines[l - 1].Bottom}, n - 1);
    }
    for (size_t p = 0; p < line.Pieces.size(); ++p) {
      const size_t i = line.Pieces[p];
      if (p > 0) {
        // Pieces apart by more than a thin gap were words apart.
        const size_t prev = line.Pieces[p - 1];
        const double gap = bounds[i].Left - bounds[prev].Right;
        const double minHeight = std::min(Height(bounds[i]), Height(bounds[prev]));
        if (gap > 0.15 * minHeight && !IsBlank(page.Text.back()) && !IsBlank(pieces[i].Text.front()))
          add(u' ', {bounds[prev].Right, line.Top, bounds[i].Left, line.Bottom}, n);
      }
      for (size_t k = 0; k < pieces[i].Text.size(); ++k) add(pieces[i].Text[k], pieces[i].Boxes[k], n);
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
