// Line breaking and pagination of rich text. A paragraph becomes atoms (words, spaces,
// tabs, breaks, pictures) measured with the platform font service, then lines by greedy
// filling; tables become rows of cells laid out the same way. Lines and rows are the boxes
// that pagination stacks onto pages.
#include "packs/richtext/RichLayout.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "packs/richtext/RichCodePages.h"
#include "platform/CodePage.h"
#include "platform/Fonts.h"

namespace richtext {

int TwipsToPixels(int twips) { return static_cast<int>(std::nearbyint(twips / 15.0)); }

namespace {

struct FontEntry {
  vcl::TFont font;
  std::vector<int> advance;  // per system code page byte (ASCII is looked up); empty under double-byte pages
  int ascent = 0, descent = 0, height = 0;
  int shift = 0;  // baseline shift: negative raises (superscript)
  bool highlight = false;
  vcl::TColor highlightColor = vcl::clNone;
};

enum class AtomKind : uint8_t { Word, Space, Tab, LineBreak, PageBreak, Picture };

struct Atom {
  AtomKind kind = AtomKind::Word;
  int fmt = 0;
  int width = 0;
  int ascent = 0, descent = 0;
  int picture = -1;
  int picHeight = 0;
  std::u16string text;
  std::string face;  // a face that has the characters the format's own lacks ("" for none)
};

// A placed piece of a line.
struct Frag {
  int x = 0, width = 0;
  int fmt = 0;
  int picture = -1, picHeight = 0;
  std::u16string text;
  std::string face;
};

struct Line {
  int y = 0;        // top, relative to the box that holds it (0 for a body line)
  int height = 0;   // with the paragraph spacing
  int textTop = 0;  // offset of the text's top inside the line (space before)
  int ascent = 0;
  int shadeLeft = 0, shadeRight = 0;
  vcl::TColor shading = vcl::clNone;
  std::vector<Frag> frags;
};

struct Cell {
  int x = 0, width = 0;
  int inset = 0;  // left edge of the text inside the cell
  TRichBorder left, top, right, bottom;
  vcl::TColor shading = vcl::clNone;
  bool hidden = false;  // continuation of a vertical merge
  std::vector<Line> lines;
};

struct Row {
  int height = 0;
  std::vector<Cell> cells;
};

// The unit pagination stacks: a line of the body or a table row.
struct Box {
  int height = 0;
  int line = -1, row = -1;
  bool breakBefore = false;
  bool keepWithNext = false;
};

struct Placed {
  int box = 0;
  int from = 0, to = 0;  // the slice of the box shown (whole box: 0..height)
  int y = 0;             // top on the page (content coordinates)
};

struct Page {
  int height = 0, used = 0;
  std::vector<Placed> items;
};

}  // namespace

struct TRichLayout::Impl {
  const TRichDocument& doc;
  std::vector<FontEntry> fonts;
  std::map<std::pair<int, std::string>, FontEntry> fallbacks;  // a format's font in another face
  std::vector<Line> lines;
  std::vector<Row> rows;
  std::vector<Box> boxes;
  std::vector<Page> pages;
  size_t cursor = 0;   // next box to place
  int cursorFrom = 0;  // already shown part of that box (split rows)
  bool started = false;
  std::vector<size_t> lastBreaks;  // lines of the last paragraph that end in a page break

  explicit Impl(const TRichDocument& d) : doc(d) {}

  const FontEntry& font(int fmt);
  // The format's font, or the same in the face that stands in for it ("" for its own).
  const FontEntry& font(int fmt, const std::string& face);
  void atomsOf(const TRichParagraph& p, std::vector<Atom>& atoms);
  // Lays a paragraph into lines of the given width; appends to out, y from y0.
  int layoutParagraph(const TRichParagraph& p, int width, std::vector<Line>& out, int y0);
  void layoutTable(const TRichTable& t, int width);
  void drawLine(vcl::TCanvas& c, const Line& l, int x, int y) const;
  void drawRowSlice(vcl::TCanvas& c, const Row& r, int x, int y, int from, int to) const;
};

const FontEntry& TRichLayout::Impl::font(int fmt) {
  if (fmt < 0 || fmt >= static_cast<int>(doc.CharFormats.size())) fmt = 0;
  if (fonts.size() < doc.CharFormats.size()) fonts.resize(doc.CharFormats.size());
  FontEntry& e = fonts[fmt];
  if (e.height > 0) return e;
  const TRichCharFormat& cf = doc.CharFormats[fmt];
  int px = std::max(1, static_cast<int>(std::nearbyint(cf.SizeHalfPoints * 96.0 / 144.0)));
  int normalPx = px;
  if (cf.VAlign != TRichVAlign::Normal) px = std::max(1, px * 2 / 3);
  e.font.SetName(cf.FontName);
  e.font.SetHeight(-px);
  vcl::TFontStyles st = 0;
  if (cf.Bold) st |= vcl::fsBold;
  if (cf.Italic) st |= vcl::fsItalic;
  if (cf.Underline) st |= vcl::fsUnderline;
  if (cf.StrikeOut) st |= vcl::fsStrikeOut;
  e.font.SetStyle(st);
  e.font.SetColor(cf.Color);
  e.font.SetCharset(cf.Charset == vcl::SYMBOL_CHARSET ? vcl::DEFAULT_CHARSET : cf.Charset);
  vcl::TTextMetric tm = vcl::GetTextMetrics(e.font);
  e.ascent = tm.Ascent;
  e.descent = tm.Descent;
  e.height = std::max(1, tm.Ascent + tm.Descent);
  if (cf.VAlign == TRichVAlign::Super) e.shift = -normalPx / 3;
  if (cf.VAlign == TRichVAlign::Sub) e.shift = normalPx / 6;
  if (vcl::SystemCodePage() != 932 && vcl::SystemCodePage() != 936 && vcl::SystemCodePage() != 949 &&
      vcl::SystemCodePage() != 950)
    e.advance = vcl::GetCharWidths(e.font, 0, 255);
  e.highlight = cf.Highlight != vcl::clNone;
  e.highlightColor = cf.Highlight;
  return e;
}

const FontEntry& TRichLayout::Impl::font(int fmt, const std::string& face) {
  const FontEntry& own = font(fmt);
  if (face.empty()) return own;
  auto it = fallbacks.find({fmt, face});
  if (it != fallbacks.end()) return it->second;
  FontEntry e = own;
  e.font.SetName(face);
  vcl::TTextMetric tm = vcl::GetTextMetrics(e.font);
  e.ascent = tm.Ascent;
  e.descent = tm.Descent;
  e.height = std::max(1, tm.Ascent + tm.Descent);
  e.advance.clear();
  return fallbacks.emplace(std::make_pair(fmt, face), std::move(e)).first->second;
}

namespace {

// A character as the layout measures and draws it: a no-break space is a space.
void AppendChar(std::u16string& out, char32_t c) {
  if (c == 0xA0) c = U' ';
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c >= 0x10000) {
    out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
    out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
  } else {
    out += static_cast<char16_t>(c);
  }
}

bool IsAscii(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; });
}

// Width of text in a font: ASCII through the advance table where there is one.
int Measure(const FontEntry& f, std::u16string_view text) {
  if (f.advance.size() != 256 || !IsAscii(text)) return vcl::TextExtentW(f.font, text).cx;
  int w = 0;
  for (char16_t c : text) w += f.advance[c];
  return w;
}

// Characters after which a line may break without a space (ideographs, kana, hangul).
bool BreaksAround(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x3000 && c <= 0x303F);
}

}  // namespace

void TRichLayout::Impl::atomsOf(const TRichParagraph& p, std::vector<Atom>& atoms) {
  auto addWord = [&](int fmt, std::u16string&& text) {
    // Characters the format's face lacks are measured and drawn in a face that has them.
    std::string face = IsAscii(text) ? std::string() : vcl::FallbackFaceFor(font(fmt).font, text);
    const FontEntry& f = font(fmt, face);
    Atom a;
    a.kind = AtomKind::Word;
    a.fmt = fmt;
    a.face = std::move(face);
    a.width = Measure(f, text);
    a.ascent = f.ascent - f.shift;
    a.descent = f.descent + f.shift;
    a.text = std::move(text);
    atoms.push_back(std::move(a));
  };
  if (!p.ListMarker.empty()) {
    std::u16string m;
    for (char32_t c : p.ListMarker) AppendChar(m, c);
    addWord(p.ListMarkerFormat, std::move(m));
    Atom t;
    t.kind = AtomKind::Tab;
    t.fmt = p.ListMarkerFormat;
    atoms.push_back(t);
  }
  for (const TRichItem& it : p.Items) {
    switch (it.Kind) {
      case TRichItemKind::Text: {
        const FontEntry& f = font(it.Format);
        std::u16string word;
        auto flush = [&]() {
          if (!word.empty()) addWord(it.Format, std::move(word));
          word.clear();
        };
        for (char32_t c : it.Text) {
          if (c == U' ') {
            flush();
            Atom a;
            a.kind = AtomKind::Space;
            a.fmt = it.Format;
            a.text = u" ";
            a.width = Measure(f, u" ");
            a.ascent = f.ascent - f.shift;
            a.descent = f.descent + f.shift;
            atoms.push_back(std::move(a));
          } else if (BreaksAround(c)) {
            flush();
            AppendChar(word, c);
            flush();
          } else {
            AppendChar(word, c);
          }
        }
        flush();
        break;
      }
      case TRichItemKind::Tab:
      case TRichItemKind::LineBreak:
      case TRichItemKind::PageBreak: {
        Atom a;
        a.kind = it.Kind == TRichItemKind::Tab         ? AtomKind::Tab
                 : it.Kind == TRichItemKind::LineBreak ? AtomKind::LineBreak
                                                       : AtomKind::PageBreak;
        a.fmt = it.Format;
        atoms.push_back(a);
        break;
      }
      case TRichItemKind::Picture: {
        if (it.Picture < 0 || it.Picture >= static_cast<int>(doc.Pictures.size())) break;
        const TRichPicture& pic = doc.Pictures[it.Picture];
        Atom a;
        a.kind = AtomKind::Picture;
        a.fmt = it.Format;
        a.picture = it.Picture;
        a.width = std::max(1, TwipsToPixels(pic.WidthTwips));
        a.picHeight = std::max(1, TwipsToPixels(pic.HeightTwips));
        a.ascent = a.picHeight;
        atoms.push_back(a);
        break;
      }
    }
  }
}

int TRichLayout::Impl::layoutParagraph(const TRichParagraph& p, int width, std::vector<Line>& out, int y0) {
  const TRichParaFormat& pf = p.Format;
  std::vector<Atom> atoms;
  atomsOf(p, atoms);
  const int left = TwipsToPixels(pf.LeftIndent);
  const int right = std::max(left + 8, width - TwipsToPixels(pf.RightIndent));
  const int first = std::clamp(left + TwipsToPixels(pf.FirstIndent), 0, right - 4);
  const int defTab = std::max(4, TwipsToPixels(doc.DefaultTabTwips));
  // Pictures wider than the text column are scaled down to it.
  for (Atom& a : atoms)
    if (a.kind == AtomKind::Picture && a.width > right - std::min(left, first)) {
      int w = std::max(1, right - std::min(left, first));
      a.picHeight = std::max(1, static_cast<int>(int64_t(a.picHeight) * w / a.width));
      a.ascent = a.picHeight;
      a.width = w;
    }

  const FontEntry& mark = font(p.MarkFormat);
  size_t firstLine = out.size();
  size_t i = 0;
  bool firstOfPara = true;
  bool pageBreakPending = false;
  int y = y0;
  std::vector<size_t> breakAfter;  // lines that end with a page break
  do {
    int x = firstOfPara ? first : left;
    const int lineStart = x;
    size_t start = i;
    size_t end = i;      // exclusive
    int lastBreak = -1;  // index after which the line may break (a space)
    bool hardBreak = false;
    std::vector<int> widths;  // per atom in the line (tabs get theirs here)
    while (end < atoms.size()) {
      Atom& a = atoms[end];
      if (a.kind == AtomKind::LineBreak || a.kind == AtomKind::PageBreak) {
        hardBreak = true;
        pageBreakPending = a.kind == AtomKind::PageBreak;
        ++end;
        break;
      }
      int w = a.width;
      if (a.kind == AtomKind::Tab) {
        int stop = -1;
        TRichTabKind kind = TRichTabKind::Left;
        for (const TRichTab& t : pf.Tabs) {
          int tx = TwipsToPixels(t.Position);
          if (tx > x) {
            stop = tx;
            kind = t.Kind;
            break;
          }
        }
        if (stop < 0 && x < left) stop = left;  // the hanging indent is a stop
        if (stop < 0) stop = (x / defTab + 1) * defTab;
        if (kind != TRichTabKind::Left) {
          int seg = 0;
          for (size_t k = end + 1; k < atoms.size() && atoms[k].kind != AtomKind::Tab &&
                                   atoms[k].kind != AtomKind::LineBreak && atoms[k].kind != AtomKind::PageBreak;
               ++k)
            seg += atoms[k].width;
          stop -= kind == TRichTabKind::Center ? seg / 2 : seg;
        }
        w = std::max(0, stop - x);
        if (x + w > right && end > start) {
          // the tab goes past the line: break before it
          break;
        }
        a.width = w;
      }
      if (a.kind != AtomKind::Space && x + w > right && end > start) {
        if (lastBreak >= static_cast<int>(start)) end = static_cast<size_t>(lastBreak) + 1;
        break;
      }
      if (a.kind == AtomKind::Word && x + w > right && end == start && w > right - lineStart) {
        // A word wider than the whole line is cut by characters.
        const FontEntry& f = font(a.fmt, a.face);
        size_t keep = 0;
        int acc = 0;
        for (size_t k = 1; k <= a.text.size(); ++k) {
          int cw = vcl::TextExtentW(f.font, std::u16string_view(a.text).substr(0, k)).cx;
          if (lineStart + cw > right && k > 1) break;
          keep = k;
          acc = cw;
        }
        if (keep > 0 && keep < a.text.size()) {
          // Do not cut a surrogate pair in two.
          if (keep > 1 && a.text[keep - 1] >= 0xD800 && a.text[keep - 1] <= 0xDBFF)
            --keep, acc = vcl::TextExtentW(f.font, std::u16string_view(a.text).substr(0, keep)).cx;
          // The rest goes on as an atom of its own; the cut part gives its memory back, so a
          // word of any length costs memory linear in its length. A rest that is still far
          // wider than a line takes the word's width less the part cut (it is cut again and
          // measured by characters); a short rest is measured whole.
          Atom rest;
          rest.kind = a.kind;
          rest.fmt = a.fmt;
          rest.ascent = a.ascent;
          rest.descent = a.descent;
          rest.picture = a.picture;
          rest.picHeight = a.picHeight;
          rest.face = a.face;
          rest.text.assign(a.text, keep, std::u16string::npos);
          rest.width = rest.text.size() > 4 * keep ? std::max(0, w - acc) : vcl::TextExtentW(f.font, rest.text).cx;
          a.text.resize(keep);
          a.text.shrink_to_fit();
          a.width = acc;
          atoms.insert(atoms.begin() + static_cast<long>(end) + 1, std::move(rest));
          w = acc;
        }
        x += w;
        ++end;
        break;
      }
      if (a.kind == AtomKind::Space || a.kind == AtomKind::Tab) lastBreak = static_cast<int>(end);
      // Between ideographs a line may break without spaces.
      if (a.kind == AtomKind::Word && end + 1 < atoms.size() && atoms[end + 1].kind == AtomKind::Word)
        lastBreak = static_cast<int>(end);
      x += w;
      ++end;
    }
    if (end == start && start < atoms.size()) end = start + 1;
    i = end;
    // Place the atoms of [start, end).
    Line l;
    int ascent = 0, descent = 0;
    size_t last = end;
    while (last > start && (atoms[last - 1].kind == AtomKind::Space || atoms[last - 1].kind == AtomKind::LineBreak ||
                            atoms[last - 1].kind == AtomKind::PageBreak))
      --last;
    for (size_t k = start; k < end; ++k) {
      ascent = std::max(ascent, atoms[k].ascent);
      descent = std::max(descent, atoms[k].descent);
    }
    if (ascent + descent == 0) {
      ascent = mark.ascent;
      descent = mark.descent;
    }
    int lineWidth = 0;
    for (size_t k = start; k < last; ++k) lineWidth += atoms[k].width;
    int shift = 0, extra = 0, spaces = 0;
    bool lastLine = i >= atoms.size() || hardBreak;
    int avail = right - (firstOfPara ? first : left);
    if (pf.Align == TRichAlign::Center)
      shift = std::max(0, (avail - lineWidth) / 2);
    else if (pf.Align == TRichAlign::Right)
      shift = std::max(0, avail - lineWidth);
    else if (pf.Align == TRichAlign::Justify && !lastLine) {
      size_t afterTab = start;
      for (size_t k = start; k < last; ++k)
        if (atoms[k].kind == AtomKind::Tab) afterTab = k + 1;
      for (size_t k = afterTab; k < last; ++k)
        if (atoms[k].kind == AtomKind::Space) ++spaces;
      extra = std::max(0, avail - lineWidth);
      if (spaces == 0) extra = 0;
    }
    int px = lineStart + shift;
    int spaceIndex = 0;
    for (size_t k = start; k < last; ++k) {
      const Atom& a = atoms[k];
      int w = a.width;
      if (extra > 0 && a.kind == AtomKind::Space) {
        // extra pixels spread over the spaces, the first ones taking the remainder
        w += extra / spaces + (spaceIndex < extra % spaces ? 1 : 0);
        ++spaceIndex;
      }
      if (a.kind == AtomKind::Word || a.kind == AtomKind::Picture) {
        if (a.kind == AtomKind::Word && !l.frags.empty() && l.frags.back().picture < 0 && l.frags.back().fmt == a.fmt &&
            l.frags.back().face == a.face && l.frags.back().x + l.frags.back().width == px) {
          l.frags.back().text += a.text;
          l.frags.back().width += w;
        } else {
          Frag f;
          f.x = px;
          f.width = w;
          f.fmt = a.fmt;
          f.picture = a.picture;
          f.picHeight = a.picHeight;
          f.text = a.text;
          f.face = a.face;
          l.frags.push_back(std::move(f));
        }
      } else if (a.kind == AtomKind::Space && !l.frags.empty() && l.frags.back().picture < 0 &&
                 l.frags.back().fmt == a.fmt && l.frags.back().face.empty() &&
                 l.frags.back().x + l.frags.back().width == px && extra == 0) {
        l.frags.back().text += u' ';
        l.frags.back().width += w;
      } else if (a.kind == AtomKind::Space && font(a.fmt).highlight) {
        Frag f;
        f.x = px;
        f.width = w;
        f.fmt = a.fmt;
        f.text = u" ";
        l.frags.push_back(std::move(f));
      }
      px += w;
    }
    // Line height and paragraph spacing.
    int natural = ascent + descent;
    int h = natural;
    if (pf.LineSpacing != 0) {
      if (pf.LineMultiple)
        h = std::max(1, natural * std::abs(pf.LineSpacing) / 240);
      else if (pf.LineSpacing > 0)
        h = std::max(natural, TwipsToPixels(pf.LineSpacing));
      else
        h = std::max(1, TwipsToPixels(-pf.LineSpacing));
    }
    l.ascent = h > natural ? ascent + (h - natural) : ascent;  // extra leading goes above the text
    l.height = h;
    l.shading = pf.Shading;
    l.shadeLeft = std::min(left, first);
    l.shadeRight = right;
    if (firstOfPara) {
      int sb = TwipsToPixels(pf.SpaceBefore);
      l.textTop = sb;
      l.height += sb;
    }
    l.y = y;
    y += l.height;
    out.push_back(std::move(l));
    if (pageBreakPending) breakAfter.push_back(out.size() - 1);
    pageBreakPending = false;
    firstOfPara = false;
  } while (i < atoms.size());
  // Space after belongs to the last line.
  int sa = TwipsToPixels(pf.SpaceAfter);
  out.back().height += sa;
  y += sa;
  lastBreaks.clear();
  for (size_t b : breakAfter) lastBreaks.push_back(b - firstLine);
  return y - y0;
}

void TRichLayout::Impl::layoutTable(const TRichTable& t, int width) {
  for (const TRichRow& r : t.Rows) {
    Row row;
    const int gap = TwipsToPixels(r.GapTwips);
    int left = TwipsToPixels(r.LeftTwips);
    int prevRight = left;
    for (const TRichCell& c : r.Cells) {
      int cr = TwipsToPixels(c.RightTwips);
      if (c.MergedLeft && !row.cells.empty()) {
        // A horizontally merged cell widens the one before it.
        Cell& m = row.cells.back();
        m.width = std::max(m.width, cr - m.x);
        prevRight = std::max(prevRight, cr);
        continue;
      }
      Cell cell;
      cell.x = prevRight;
      cell.width = std::max(8, cr - prevRight);
      cell.left = c.Left;
      cell.top = c.Top;
      cell.right = c.Right;
      cell.bottom = c.Bottom;
      cell.shading = c.Shading;
      cell.hidden = c.MergedAbove;
      prevRight = cell.x + cell.width;
      row.cells.push_back(std::move(cell));
    }
    // The rows's alignment on the column.
    int rowRight = row.cells.empty() ? left : row.cells.back().x + row.cells.back().width;
    int shift = 0;
    if (r.Align == TRichAlign::Center)
      shift = (width - rowRight - left) / 2;
    else if (r.Align == TRichAlign::Right)
      shift = width - rowRight;
    for (Cell& c : row.cells) c.x += shift;
    // Cell contents.
    const int pad = 2;
    int contentHeight = 0;
    size_t ci = 0;
    for (const TRichCell& src : r.Cells) {
      if (src.MergedLeft && ci > 0) continue;
      if (ci >= row.cells.size()) break;
      Cell& c = row.cells[ci++];
      c.inset = std::clamp(gap, 0, std::max(0, (c.width - 8) / 2));
      int inner = std::max(8, c.width - 2 * c.inset);
      int y = pad;
      if (!c.hidden)
        for (const TRichParagraph& p : src.Paragraphs) y += layoutParagraph(p, inner, c.lines, y);
      contentHeight = std::max(contentHeight, y + pad);
    }
    int h = contentHeight;
    int rh = TwipsToPixels(r.HeightTwips);
    if (r.HeightTwips > 0)
      h = std::max(h, rh);
    else if (r.HeightTwips < 0)
      h = std::max(1, -rh);
    row.height = std::max(1, h);
    rows.push_back(std::move(row));
    Box b;
    b.height = rows.back().height;
    b.row = static_cast<int>(rows.size()) - 1;
    b.keepWithNext = false;
    boxes.push_back(b);
  }
}

void TRichLayout::Impl::drawLine(vcl::TCanvas& c, const Line& l, int x, int y) const {
  if (l.shading != vcl::clNone) {
    c.Brush().SetStyle(vcl::bsSolid);
    c.Brush().SetColor(l.shading);
    c.FillRect(vcl::Rect(x + l.shadeLeft, y, x + l.shadeRight, y + l.height));
  }
  const int baseline = y + l.textTop + l.ascent;
  for (const Frag& f : l.frags) {
    if (f.picture >= 0) {
      const TRichPicture& pic = doc.Pictures[f.picture];
      vcl::TRect r = vcl::Rect(x + f.x, baseline - f.picHeight, x + f.x + f.width, baseline);
      if (pic.Graphic && !pic.Graphic->Empty()) {
        c.StretchDraw(r, *pic.Graphic);
      } else {
        c.Pen().SetColor(vcl::clGray);
        c.Pen().SetWidth(1);
        c.Pen().SetStyle(vcl::psSolid);
        c.Brush().SetStyle(vcl::bsClear);
        c.Rectangle(r.Left, r.Top, r.Right, r.Bottom);
      }
      continue;
    }
    Impl& self = *const_cast<Impl*>(this);
    const FontEntry& own = self.font(f.fmt);
    const FontEntry& fe = self.font(f.fmt, f.face);
    c.Font().Assign(fe.font);
    if (fe.highlight) {
      c.Brush().SetStyle(vcl::bsSolid);
      c.Brush().SetColor(fe.highlightColor);
    } else {
      c.Brush().SetStyle(vcl::bsClear);
    }
    c.TextOutW(x + f.x, baseline + own.shift - fe.ascent, f.text);
  }
}

namespace {

void DrawBorder(vcl::TCanvas& c, const TRichBorder& b, int x1, int y1, int x2, int y2) {
  if (b.WidthTwips <= 0) return;
  c.Pen().SetColor(b.Color);
  c.Pen().SetStyle(vcl::psSolid);
  c.Pen().SetWidth(std::max(1, TwipsToPixels(b.WidthTwips)));
  c.MoveTo(x1, y1);
  c.LineTo(x2, y2);
}

}  // namespace

void TRichLayout::Impl::drawRowSlice(vcl::TCanvas& c, const Row& r, int x, int y, int from, int to) const {
  // y is where the slice's top lands; row coordinates are shifted by -from.
  const int top = y, bottom = y + (to - from);
  for (const Cell& cell : r.cells) {
    int cx1 = x + cell.x, cx2 = x + cell.x + cell.width;
    if (cell.shading != vcl::clNone) {
      c.Brush().SetStyle(vcl::bsSolid);
      c.Brush().SetColor(cell.shading);
      c.FillRect(vcl::Rect(cx1, top, cx2, bottom));
    }
  }
  for (const Cell& cell : r.cells)
    for (const Line& l : cell.lines)
      if (l.y >= from && l.y < to) drawLine(c, l, x + cell.x + cell.inset, y + l.y - from);
  for (const Cell& cell : r.cells) {
    int cx1 = x + cell.x, cx2 = x + cell.x + cell.width;
    if (from == 0 && !cell.hidden) DrawBorder(c, cell.top, cx1, top, cx2, top);
    DrawBorder(c, cell.left, cx1, top, cx1, bottom);
    DrawBorder(c, cell.right, cx2, top, cx2, bottom);
    if (to >= r.height) DrawBorder(c, cell.bottom, cx1, bottom, cx2, bottom);
  }
}

// ---- TRichLayout -----------------------------------------------------------------------------

TRichLayout::TRichLayout(const TRichDocument& doc) : fDoc(doc), fImpl(std::make_unique<Impl>(doc)) {}
TRichLayout::~TRichLayout() = default;

void TRichLayout::SetMargins(int left, int top, int right, int bottom) {
  fMarginLeft = std::max(0, left);
  fMarginTop = std::max(0, top);
  fMarginRight = std::max(0, right);
  fMarginBottom = std::max(0, bottom);
}

void TRichLayout::Format(int width) {
  fWidth = width;
  Impl& m = *fImpl;
  m.fonts.clear();
  m.fallbacks.clear();
  m.lines.clear();
  m.rows.clear();
  m.boxes.clear();
  ResetPages();
  const int column = std::max(16, width - fMarginLeft - fMarginRight);
  bool breakNext = false;
  int64_t height = 0;
  size_t counted = 0;  // boxes whose height is in `height`
  for (const TRichBlock& b : fDoc.Blocks) {
    if (fMaxContentHeight > 0) {
      for (; counted < m.boxes.size(); ++counted) height += m.boxes[counted].height;
      if (height > fMaxContentHeight) {
        m.lines.clear();
        m.rows.clear();
        m.boxes.clear();
        throw vcl::Exception("the laid-out document is taller than the limit of " + std::to_string(fMaxContentHeight) +
                             " pixels (" + fMaxContentName + ")");
      }
    }
    if (b.Paragraph) {
      const TRichParagraph& p = *b.Paragraph;
      size_t first = m.lines.size();
      m.layoutParagraph(p, column, m.lines, 0);
      size_t n = m.lines.size() - first;
      for (size_t k = 0; k < n; ++k) {
        Box box;
        box.line = static_cast<int>(first + k);
        box.height = m.lines[first + k].height;
        box.breakBefore = (k == 0 && (p.Format.PageBreakBefore || breakNext));
        // Widows and orphans: the first two and the last two lines stay together.
        box.keepWithNext = (k == 0 && n > 1) || (n >= 2 && k == n - 2) || (p.Format.KeepTogether && k + 1 < n) ||
                           (k + 1 == n && p.Format.KeepWithNext);
        if (k == 0) breakNext = false;
        m.boxes.push_back(box);
      }
      for (size_t lb : m.lastBreaks)
        if (first + lb + 1 < m.lines.size())
          m.boxes[m.boxes.size() - n + lb + 1].breakBefore = true;
        else
          breakNext = true;
    } else if (b.Table) {
      size_t firstBox = m.boxes.size();
      m.layoutTable(*b.Table, column);
      if (breakNext && firstBox < m.boxes.size()) {
        m.boxes[firstBox].breakBefore = true;
        breakNext = false;
      }
    }
  }
}

int TRichLayout::ContentHeight() const {
  int64_t h = 0;
  for (const Box& b : fImpl->boxes) h += b.height;
  return static_cast<int>(std::min<int64_t>(h, INT32_MAX));
}

void TRichLayout::ResetPages() {
  fImpl->pages.clear();
  fImpl->cursor = 0;
  fImpl->cursorFrom = 0;
  fImpl->started = false;
}

bool TRichLayout::FormatNextPage(int height) {
  Impl& m = *fImpl;
  if (m.cursor >= m.boxes.size()) {
    // The first page of an empty layout still exists (nothing to place on it).
    if (m.started || !m.pages.empty()) return false;
    m.started = true;
    Page p;
    p.height = height;
    p.used = fMarginTop;
    m.pages.push_back(p);
    return true;
  }
  m.started = true;
  const int body = std::max(1, height - fMarginTop - fMarginBottom);
  Page page;
  page.height = height;
  int y = 0;
  while (m.cursor < m.boxes.size()) {
    const Box& b = m.boxes[m.cursor];
    if (b.breakBefore && !page.items.empty() && m.cursorFrom == 0) break;
    int remaining = b.height - m.cursorFrom;
    if (y + remaining <= body) {
      page.items.push_back(Placed{static_cast<int>(m.cursor), m.cursorFrom, b.height, y});
      y += remaining;
      ++m.cursor;
      m.cursorFrom = 0;
      continue;
    }
    // It does not fit. Keep chains move to the next page whole, when that helps.
    if (!page.items.empty() && m.cursorFrom == 0) {
      size_t k = page.items.size();
      while (k > 0 && m.boxes[page.items[k - 1].box].keepWithNext && page.items[k - 1].from == 0) --k;
      if (k > 0 && k < page.items.size()) {
        m.cursor = static_cast<size_t>(page.items[k].box);
        y = page.items[k].y;
        page.items.resize(k);
      }
    }
    // A row taller than what is left is split when it cannot fit a page of its own, or a
    // line or row taller than the whole page is cut.
    const Box& nb = m.boxes[m.cursor];
    int left = body - y;
    bool tooTall = nb.height - m.cursorFrom > body;
    if (page.items.empty() || (nb.row >= 0 && tooTall && left > body / 4)) {
      int cut = m.cursorFrom + left;
      if (nb.row >= 0) {
        // Cut a row between lines where possible.
        const Row& r = m.rows[nb.row];
        int best = cut;
        for (const Cell& c : r.cells)
          for (const Line& l : c.lines)
            if (l.y < best && l.y + l.height > best && l.y > m.cursorFrom) best = l.y;
        cut = best;
      }
      cut = std::min(cut, nb.height);
      if (cut <= m.cursorFrom) cut = std::min(nb.height, m.cursorFrom + left);
      page.items.push_back(Placed{static_cast<int>(m.cursor), m.cursorFrom, cut, y});
      y += cut - m.cursorFrom;
      if (cut >= nb.height || nb.line >= 0) {
        ++m.cursor;
        m.cursorFrom = 0;
      } else {
        m.cursorFrom = cut;
      }
    }
    break;
  }
  page.used = fMarginTop + y;
  m.pages.push_back(std::move(page));
  return true;
}

int TRichLayout::Paginate(int width, int height) {
  Format(width);
  while (FormatNextPage(height)) {
    if (PageCount() > 1000000) break;
  }
  return PageCount();
}

int TRichLayout::PageCount() const { return static_cast<int>(fImpl->pages.size()); }

int TRichLayout::PageUsedHeight(int page) const {
  if (page < 0 || page >= PageCount()) return 0;
  return fImpl->pages[page].used;
}

int TRichLayout::PageHeight(int page) const {
  if (page < 0 || page >= PageCount()) return 0;
  return fImpl->pages[page].height;
}

void TRichLayout::DrawPage(int page, vcl::TCanvas& canvas, int x, int y) const {
  if (page < 0 || page >= PageCount()) return;
  const Impl& m = *fImpl;
  const Page& p = m.pages[page];
  int saved = canvas.SaveDC();
  canvas.IntersectClipRect(vcl::Rect(x, y, x + fWidth, y + p.height));
  const int ox = x + fMarginLeft, oy = y + fMarginTop;
  for (const Placed& it : p.items) {
    const Box& b = m.boxes[it.box];
    if (b.line >= 0) {
      m.drawLine(canvas, m.lines[b.line], ox, oy + it.y);
    } else if (b.row >= 0) {
      m.drawRowSlice(canvas, m.rows[b.row], ox, oy + it.y, it.from, it.to);
    }
  }
  canvas.RestoreDC(saved);
}

std::string TRichLayout::PageText(int page) const {
  std::string out;
  if (page < 0 || page >= PageCount()) return out;
  const Impl& m = *fImpl;
  auto lineText = [&](const Line& l) {
    for (size_t k = 0; k < l.frags.size(); ++k) {
      if (l.frags[k].picture >= 0) continue;
      if (!out.empty() && out.back() != '\n' && out.back() != ' ') out += ' ';
      out += vcl::Utf16ToUtf8(l.frags[k].text);
    }
  };
  for (const Placed& it : m.pages[page].items) {
    const Box& b = m.boxes[it.box];
    if (b.line >= 0) {
      lineText(m.lines[b.line]);
      out += '\n';
    } else if (b.row >= 0) {
      for (const Cell& c : m.rows[b.row].cells) {
        for (const Line& l : c.lines)
          if (l.y >= it.from && l.y < it.to) lineText(l);
        out += '\t';
      }
      out += '\n';
    }
  }
  return out;
}

}  // namespace richtext
