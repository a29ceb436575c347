#include "markup/pqRTFEng.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <optional>
#include <utility>

#include "engine/pqUtils.h"
#include "markup/pqHTMLUtils.h"
#include "platform/CodePage.h"
#include "platform/Hooks.h"
#include "platform/Images.h"
#include "platform/Metafile.h"

namespace quill {

namespace {

const char* const SRTFDescription = "Rich Text Format";
const char* const SRTFNoGIF = "The RTF Engine does not support GIF format";
const char* const SRTFNoTile = "The RTF Engine does not support Tile display type";
const char* const SProducer = "Tarvelle Quillstone V1.01 (https://www.tarvelle.com)";
constexpr long long kAnySpacing = 1LL << 40;  // a tab line's texts take whatever they need

// Pixels to twips (15 a pixel), rounded half to even.
long long tw(double px) {
  const double v = px * 15;
  if (!std::isfinite(v)) return 0;
  return RoundHalfEven(std::clamp(v, -1e15, 1e15));
}

void appendInt(std::string& out, long long v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

std::string S(long long v) {
  std::string s;
  appendInt(s, v);
  return s;
}

// Backslash and braces are escaped; bytes above 127 are written as \'hh so the file stays
// 7-bit whatever the code page.
std::string escape(std::string_view s) {
  static const char* const hex = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() + 8);
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (ch == '\\' || ch == '{' || ch == '}') {
      out += '\\';
      out += ch;
    } else if (c >= 0x80) {
      out += "\\'";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

void appendHex(std::string& out, const uint8_t* p, size_t n) {
  static const char* const hex = "0123456789ABCDEF";
  const size_t at = out.size();
  out.resize(at + 2 * n);
  char* d = out.data() + at;
  for (size_t i = 0; i < n; ++i) {
    d[2 * i] = hex[p[i] >> 4];
    d[2 * i + 1] = hex[p[i] & 15];
  }
}

void appendHexLE(std::string& out, uint32_t v, int bytes) {
  uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  appendHex(out, b, static_cast<size_t>(bytes));
}

std::string streamBytes(TStream& s) {
  std::string bytes(static_cast<size_t>(s.Size()), '\0');
  s.SetPosition(0);
  if (!bytes.empty()) s.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return bytes;
}

std::string alignment(TpqHAlignment a) {
  switch (a) {
    case haRight: return "\\qr";
    case haCenter: return "\\qc";
    case haJustify: return "\\qj";
    default: return "\\ql";
  }
}

int charsetOfCodePage(int cp) {
  switch (cp) {
    case 932: return 128;
    case 949: return 129;
    case 1361: return 130;
    case 936: return 134;
    case 950: return 136;
    case 1253: return 161;
    case 1254: return 162;
    case 1258: return 163;
    case 1255: return 177;
    case 1256: return 178;
    case 1257: return 186;
    case 1251: return 204;
    case 874: return 222;
    case 1250: return 238;
    default: return 0;
  }
}

// The lines of an item joined for a paragraph or a text box: escaped (as escape does) and
// concatenated; with more than one line a final CR LF goes and every CR LF becomes breakText.
std::string joinedLines(const TStrings& escapedLines, const char* breakText) {
  const TStrings& lines = escapedLines;
  std::string s;
  for (const std::string& l : lines) s += l;
  if (lines.size() > 1) {
    if (s.size() >= 2 && s.compare(s.size() - 2, 2, "\r\n") == 0) s.resize(s.size() - 2);
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
        out += breakText;
        ++i;
      } else {
        out += s[i];
      }
    }
    return out;
  }
  return s;
}

TStrings escapedLines(const TStrings& lines) {
  TStrings out;
  out.reserve(lines.size());
  for (const std::string& l : lines) out.push_back(escape(l));
  return out;
}

// A character as RTF writes it beyond the document's code page: \uN (N a signed 16-bit
// number; a character beyond the first plane as its two halves), each followed by the one
// character (\uc1) that readers without \u show instead.
std::string unicodeWord(char32_t c, const std::string& fallback) {
  std::u16string units;
  if (c >= 0x10000) {
    units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
    units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
  } else {
    units += static_cast<char16_t>(c);
  }
  std::string s;
  for (char16_t u : units) s += "\\u" + S(static_cast<int16_t>(u)) + fallback;
  return s;
}

}  // namespace

void TpqRTFPreferences::Assign(const TpqPreferences& src) {
  TpqPlainSheetPreferences::Assign(src);
  if (auto* p = dynamic_cast<const TpqRTFPreferences*>(&src)) {
    fGraphicDataInBinary = p->fGraphicDataInBinary;
    fMetafileAsImage = p->fMetafileAsImage;
  }
}

TpqRTFEngine::TpqRTFEngine(TComponent* owner) : TpqCustomPlainsheetEngine(owner) {
  RecreatePreferences();
  SetFileExtension("rtf");
  SetFileDescription(SRTFDescription);
  SetCapabilities({ecText, ecImage, ecShape, ecHeaderOnce, ecFooterOnce, ecWatermarkOnce, ecImageScaling});
  ImageSettings().SetOutputImageFormat(ifJPEG);
}

TpqRTFEngine::~TpqRTFEngine() = default;

std::unique_ptr<TpqPreferences> TpqRTFEngine::GetPreferencesClass() const {
  return std::make_unique<TpqRTFPreferences>();
}

bool TpqRTFEngine::CheckImageFormat(TpqOutputImageFormat format, std::string& errorMessage) {
  if (format != ifGIF) return true;
  errorMessage = SRTFNoGIF;
  return false;
}

void TpqRTFEngine::SetBackgroundImageDisplayType(TpqBackgroundDisplayType t) {
  if (t == dtTile) {
    MessageDlg(SRTFNoTile, mtError, mbOK);
    return;
  }
  TpqCustomPlainsheetEngine::SetBackgroundImageDisplayType(t);
}

void TpqRTFEngine::AddBookmark(const std::string& name, double x, double y) {
  if (!DocumentOpen()) return;
  auto b = std::make_unique<TpqBookmarkItem>();
  b->Name = name;
  b->X = x * UnitFactor() + DrawingArea().Left;
  b->Y = y * UnitFactor() + DrawingArea().Top;
  AddItem(std::move(b));
}

void TpqRTFEngine::AddTabLine(std::unique_ptr<TpqTabItem> item) {
  if (!DocumentOpen() || !item) return;
  AddItem(std::move(item));
}

// ---- Tables of fonts and colours, shared attribute texts ----------------------------------
std::string& TpqRTFEngine::routed() {
  if (fBackgroundPass) return fHeader;
  switch (CurrentBand()) {
    case bdHeader:
    case bdWatermark: return fHeader;
    case bdFooter: return fFooter;
    default: return fBody;
  }
}

int TpqRTFEngine::fontIndex(const TFont& font) {
  std::string key = font.Name();
  key += '\0';
  key += static_cast<char>(font.Charset());
  auto it = fFontIndex.find(key);
  if (it != fFontIndex.end()) return it->second;
  const int index = static_cast<int>(fFonts.size());
  fFonts.push_back(key);
  fFontIndex.emplace(std::move(key), index);
  return index;
}

// Line i of item, escaped. Text in a font of the document's code page keeps its bytes; in
// other text every character beyond ASCII is a \uN word, its fallback the font's byte (read
// in the font's \fcharset) where the font's code page has one, else '?'.
std::string TpqRTFEngine::lineText(const TpqTextItem& item, size_t i) {
  const bool wide = i < item.Wide.size() && !item.Wide[i].empty();
  const int fontCP = TextCodePageOf(item.Font);
  if (!wide && fontCP == SystemCodePage()) return i < item.Lines.size() ? escape(item.Lines[i]) : std::string();
  const std::u16string text = LineText(item, i);
  std::string out;
  for (size_t k = 0; k < text.size();) {
    size_t n = 1;
    char32_t c = text[k];
    if (c >= 0xD800 && c < 0xDC00 && k + 1 < text.size() && text[k + 1] >= 0xDC00 && text[k + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[k + 1] - 0xDC00);
      n = 2;
    }
    const std::u16string_view unit(text.data() + k, n);
    k += n;
    if (c < 0x80) {
      out += escape(std::string(1, static_cast<char>(c)));
      continue;
    }
    const std::string bytes = Utf16ToCodePage(unit, fontCP);
    const bool held = bytes != "?";
    if (held && fontCP == SystemCodePage()) {
      out += escape(bytes);
      continue;
    }
    fUnicode = true;
    out += unicodeWord(c, held && bytes.size() == 1 ? escape(bytes) : "?");
  }
  return out;
}

TStrings TpqRTFEngine::itemLines(const TpqTextItem& item) {
  TStrings out;
  for (size_t i = 0; i < item.Lines.size(); ++i) out.push_back(lineText(item, i));
  return out;
}

int TpqRTFEngine::colorIndex(TColor color) {
  const uint32_t rgb = ColorToRGB(color) & 0xFFFFFF;
  auto it = fColorIndex.find(rgb);
  if (it != fColorIndex.end()) return it->second;
  fColors.push_back(rgb);
  const int index = static_cast<int>(fColors.size());
  fColorIndex.emplace(rgb, index);
  return index;
}

std::string TpqRTFEngine::fontAttributes(const TFont& font) {
  std::string s = "\\f";
  const int index = fontIndex(font);
  appendInt(s, index);
  s += "\\cf";
  appendInt(s, colorIndex(font.Color()));
  s += "\\fs";
  // A font given by its cell height (as metafiles give it) is named by the size of its
  // characters, without the cell's internal leading.
  const long long halfPoints = 2LL * CssPointSize(font);
  appendInt(s, halfPoints);
  // Readers set right-to-left letters in the font and size associated with the run, their
  // own default face when none is (a wider one: framed Hebrew words ran together).
  if (font.Charset() == HEBREW_CHARSET || font.Charset() == ARABIC_CHARSET) {
    s += "\\rtlch\\af";
    appendInt(s, index);
    s += "\\afs";
    appendInt(s, halfPoints);
  }
  if (font.Bold()) s += " \\b";
  if (font.Italic()) s += " \\i";
  if (font.StrikeOut()) s += " \\strike";
  if (font.Underline()) s += " \\ul";
  return s;
}

std::string TpqRTFEngine::charShading(const TBrush& brush) {
  if ((ColorToRGB(brush.Color()) & 0xFFFFFF) == 0xFFFFFF) return "";
  const char* k = nullptr;
  switch (brush.Style()) {
    case bsSolid: k = "\\chshdng10000"; break;
    case bsHorizontal: k = "\\chbgdkhoriz"; break;
    case bsVertical: k = "\\chbgdkvert"; break;
    case bsFDiagonal: k = "\\chbgdkbdiag"; break;
    case bsBDiagonal: k = "\\chbgdkfdiag"; break;
    case bsCross: k = "\\chbgdkcross"; break;
    case bsDiagCross: k = "\\chbgdkdcross"; break;
    default: return "";  // a clear brush shades nothing
  }
  return std::string(k) + "\\chcfpat" + S(colorIndex(brush.Color()));
}

std::string TpqRTFEngine::paraShading(const TBrush& brush) {
  const char* k = nullptr;
  switch (brush.Style()) {
    case bsSolid: k = "\\shading10000"; break;
    case bsHorizontal: k = "\\bghoriz"; break;
    case bsVertical: k = "\\bgvert"; break;
    case bsFDiagonal: k = "\\bgfdiag"; break;
    case bsBDiagonal: k = "\\bgbdiag"; break;
    case bsCross: k = "\\bgcross"; break;
    case bsDiagCross: k = "\\bgdcross"; break;
    default: return "";
  }
  return std::string(k) + "\\cfpat" + S(colorIndex(brush.Color()));
}

// A border's style, width and colour; with a frame, each side that is drawn is named
// before them.
std::string TpqRTFEngine::borderAttributes(const TPen& pen, const TpqFrame* frame) {
  std::string a;
  switch (pen.Style()) {
    case psDash: a = "\\brdrdash"; break;
    case psDot: a = "\\brdrdot"; break;
    case psDashDot: a = "\\brdrdashd"; break;
    case psDashDotDot: a = "\\brdrdashdd"; break;
    default: a = "\\brdrs"; break;
  }
  a += "\\brdrw" + S(tw(pen.Width())) + "\\brdrcf" + S(colorIndex(pen.Color()));
  if (!frame) return a;
  std::string s;
  const std::pair<bool, const char*> sides[4] = {
      {frame->Top, "\\brdrt"}, {frame->Right, "\\brdrr"}, {frame->Bottom, "\\brdrb"}, {frame->Left, "\\brdrl"}};
  for (const auto& [on, word] : sides)
    if (on) s += std::string(word) + a;
  return s;
}

// Every web address in the text becomes a hyperlink field.
std::string TpqRTFEngine::linked(const std::string& text) {
  std::string out;
  size_t done = 0;
  int pos = 0;
  std::string link;
  for (;;) {
    FindHyperlink(text, pos, link);
    if (link.empty()) break;
    const size_t at = static_cast<size_t>(pos - 1);
    out.append(text, done, at - done);
    const bool full = link.find("http:") != std::string::npos || link.find("ftp:") != std::string::npos;
    out += "{\\field{\\*\\fldinst {HYPERLINK \"";
    if (!full) out += "http://";
    out += link;
    out += "\"}}{\\fldrslt {\\ul\\cf";
    appendInt(out, colorIndex(clBlue));
    out += ' ';
    out += link;
    out += "}}}";
    done = at + link.size();
    pos += static_cast<int>(link.size());
  }
  out.append(text, done, std::string::npos);
  return out;
}

// Readers set a line at the exact size \\fs names with their own advances; the page put it at
// whole pixels. In a line of tab stops a text running past the next stop pushes the next text
// on to a later stop: expanding or condensing every character by the difference keeps each
// text the width the page gave it (its source's, when it gave one). Positioned frames get
// none: a reader moves or drops frames whose characters are spaced, even by a third of a pixel.
std::string TpqRTFEngine::characterSpacing(const std::string& line, double advance, const TFont& font,
                                           long long limit) {
  if (line.empty()) return "";
  const double width = advance > 0 ? advance : TextSize(line, font).cx;
  const long long twips = std::clamp(tw(CharacterSpacing(line, width, font, CssPointSize(font))), -limit, limit);
  return twips == 0 ? "" : "\\expndtw" + S(twips);
}

// ---- Document and pages -------------------------------------------------------------------
void TpqRTFEngine::RenderDocBegin() {
  fLH = LineHeight(DefaultFont());
  if (Preferences().OutputToUserStream()) {
    fOut = UserStream();
  } else {
    fFile = CreateOutputFile(FileName() + "." + FileExtension());
    fOut = fFile.get();
  }
  fBody.clear();
  fBody.reserve(256 * 1024);
  fHeader.clear();
  fFooter.clear();
  fFonts.clear();
  fUnicode = false;
  fFontIndex.clear();
  fColors.clear();
  fColorIndex.clear();
  fPictures.clear();

  TpqDocInfo& info = DocInfo();
  std::string& b = fBody;
  b += "{\\info";
  if (!info.Title().empty()) b += "{\\title " + escape(info.Title()) + "}";
  if (!info.Subject().empty()) b += "{\\subject " + escape(info.Subject()) + "}";
  b += "{\\author " + escape(info.Author()) + "}";
  b += "{\\keywords " + escape(info.Keywords()) + "}";
  b += "{\\doccomm " + escape(SProducer) + "}";
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  b += "{\\creatim\\yr" + S(t.tm_year + 1900) + "\\mo" + S(t.tm_mon + 1) + "\\dy" + S(t.tm_mday) + "\\hr" +
       S(t.tm_hour) + "\\min" + S(t.tm_min) + "}}";
  b += "\\viewkind1";
  const TpqPageItem* first = GetPageItem(0);
  const TpqPageSettings& p = first ? first->Page : Page();
  b += "\\paperw" + S(tw(p.WidthPx())) + "\\paperh" + S(tw(p.HeightPx())) + "\\margl" + S(tw(p.LeftMarginPx())) +
       "\\margr" + S(tw(p.RightMarginPx())) + "\\margt" + S(tw(p.TopMarginPx())) + "\\margb" +
       S(tw(p.BottomMarginPx())) + "\\headery" + S(tw(p.HeaderHeightPx())) + "\\footery" + S(tw(p.FooterHeightPx()));

  const TPicture& bg = BackgroundImage();
  if (!bg.Empty()) {
    const int w = bg.Width(), h = bg.Height();
    TBitmap bmp(w, h);
    bmp.Fill(clWhite);
    bmp.SetTransparentColor(clWhite);
    bmp.SetTransparent(true);
    bmp.Canvas().Draw(0, 0, *bg.Graphic());
    const double W = Page().WidthPx(), H = Page().HeightPx();
    double x = 0, y = 0;
    switch (BackgroundImageDisplayType()) {
      case dtTopCenter:
      case dtCenter:
      case dtBottomCenter: x = (W - w) / 2; break;
      case dtTopRight:
      case dtCenterRight:
      case dtBottomRight: x = W - w; break;
      default: break;
    }
    switch (BackgroundImageDisplayType()) {
      case dtCenterLeft:
      case dtCenter:
      case dtCenterRight: y = (H - h) / 2; break;
      case dtBottomLeft:
      case dtBottomCenter:
      case dtBottomRight: y = H - h; break;
      default: break;
    }
    fBackgroundPass = true;
    try {
      RenderBitmap(bmp, x, y);
    } catch (...) {
      fBackgroundPass = false;
      throw;
    }
    fBackgroundPass = false;
  }
  SetSortText(fEncoding == etEaseOfEditing);
  // Texts whose tops differ by less than half a line are sorted as one line.
  if (fEncoding == etEaseOfEditing && LineTolerance() <= 0) SetLineTolerance(fLH / 2.0);
}

void TpqRTFEngine::RenderPageBegin() {
  const TpqPageItem* page = OutputPageItem();
  const TpqPageSettings& p = page ? page->Page : Page();
  const std::string T = S(tw(p.TopMarginPx())), B = S(tw(p.BottomMarginPx()));
  fBody += " \\sectd\\pgwsxn" + S(tw(p.WidthPx())) + "\\pghsxn" + S(tw(p.HeightPx())) + "\\marglsxn" +
           S(tw(p.LeftMarginPx())) + "\\margrsxn" + S(tw(p.RightMarginPx())) + "\\margtsxn" + T + "\\margbsxn" + B +
           "\\headery" + T + "\\footery" + B + "\\sectdefaultcl\r\n{";
}

void TpqRTFEngine::RenderPageEnd() {
  if (!fHeader.empty()) {
    fBody += "{\\header ";
    fBody += fHeader;
    fBody += "}";
    fHeader.clear();
  }
  if (!fFooter.empty()) {
    fBody += "{\\footer ";
    fBody += fFooter;
    fBody += "}";
    fFooter.clear();
  }
  // The page's last paragraph starts afresh: left with the frame settings of the last text,
  // a reader would take it into that text's frame and move the frame.
  fBody += "\\pard\\par}\\sect";
}

void TpqRTFEngine::RenderDocEnd() {
  const int cp = SystemCodePage();
  std::string head = "{\\rtf1\\ansi\\ansicpg" + S(cp) + (fUnicode ? "\\uc1" : "") + "\\deff0\\deftab0{\\fonttbl";
  for (size_t i = 0; i < fFonts.size(); ++i) {
    const std::string& key = fFonts[i];
    const size_t zero = key.find('\0');
    const std::string name = key.substr(0, zero);
    const int charset = static_cast<unsigned char>(key[zero + 1]);
    head += "{\\f" + S(static_cast<long long>(i));
    // A font's bytes are read in its character set's code page, so a font whose set has a
    // code page of its own names that set.
    TFont probe;
    probe.SetCharset(static_cast<TFontCharset>(charset));
    if (cp == 1252) {
      if (charset != DEFAULT_CHARSET) head += "\\fcharset" + S(charset);
    } else if (TextCodePageOf(probe) != cp) {
      head += "\\fcharset" + S(charset);
    } else {
      head += "\\fcharset" + S(charsetOfCodePage(cp));
    }
    head += " " + escape(name) + ";}";
  }
  head += "}{\\colortbl;";
  for (uint32_t rgb : fColors)
    head += "\\red" + S(GetRValue(rgb)) + "\\green" + S(GetGValue(rgb)) + "\\blue" + S(GetBValue(rgb)) + ";";
  head += "}";
  if (fOut) {
    fOut->WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
    fOut->WriteBuffer(fBody.data(), static_cast<int64_t>(fBody.size()));
    fOut->WriteBuffer("}", 1);
  }
  fBody.clear();
  fBody.shrink_to_fit();
  fPictures.clear();
  if (fFile) {
    std::unique_ptr<TFileStream> file = std::move(fFile);
    file->Close();
  }
  fOut = nullptr;
}

// ---- Text ---------------------------------------------------------------------------------
TpqRTFEngine::ClipPart TpqRTFEngine::clipPart(double l, double t, double r, double b) const {
  if (!fClip) return ClipPart::Inside;
  const TpqRect& c = *fClip;
  if (std::min(l, r) >= c.Left && std::max(l, r) <= c.Right && std::min(t, b) >= c.Top && std::max(t, b) <= c.Bottom)
    return ClipPart::Inside;
  if (std::max(l, r) <= c.Left || std::min(l, r) >= c.Right || std::max(t, b) <= c.Top || std::min(t, b) >= c.Bottom)
    return ClipPart::Outside;
  return ClipPart::Cut;
}

namespace {
// Readers set a frame's first line at the face's ascent below the frame's top; the page sets a
// text's baseline a character height, less the underline's thickness, below its top. The
// frame goes down by the difference (a face whose ascent is short of its height, such as a
// typewriter face, would otherwise stand a few pixels high).
double baselineDrop(const TFont& font) {
  TOutlineTextMetric otm;
  if (!GetOutlineTextMetrics(font, otm)) return 0;
  const double size = std::fabs(static_cast<double>(font.Size())) * font.PixelsPerInch() / 72.0;
  return std::max(0.0, size - otm.UnderscoreSize - otm.TextMetric.Ascent);
}
}  // namespace

void TpqRTFEngine::RenderText(TpqTextItem& item) {
  // Text the clip hides is left out; text it cuts stays text (whole), so its words remain.
  if (fClip && !item.Lines.empty()) {
    const TSize size = TextSize(item.Lines.front(), item.Font);
    if (clipPart(item.X, item.Y, item.X + size.cx, item.Y + size.cy) == ClipPart::Outside) return;
  }
  if (item.Rotation % 360 != 0) {
    std::unique_ptr<TBitmap> bmp = RotatedTextToBitmap(item);
    RenderBitmap(*bmp, item.X, item.Y);
    return;
  }
  std::string& o = routed();
  o += "\\pard\\pvpg\\phpg\\posy";
  appendInt(o, tw(item.Y + baselineDrop(item.Font)));
  o += "\\posx";
  appendInt(o, tw(item.X));
  o += "\\overlay{";
  o += fontAttributes(item.Font);
  o += charShading(item.Brush);
  o += ' ';
  o += linked(lineText(item, 0));
  o += "\\par}";
}

void TpqRTFEngine::RenderTextList(TpqItemList& list) {
  if (fEncoding == etEaseOfEditing && CurrentBand() == bdPage)
    writeTabLines(list);
  else
    TpqCustomPlainsheetEngine::RenderTextList(list);
}

// The page's texts, sorted by line and then X, as lines of tab stops and cells placed at
// each line's top. Stops are measured from the left margin, where the line starts.
void TpqRTFEngine::writeTabLines(TpqItemList& list) {
  const double LH = fLH > 0 ? fLH : 1;
  const TpqPageItem* page = OutputPageItem();
  const double margin = page ? page->Page.LeftMarginPx() : 0;
  double B = LH, T = LH, prevX = 0, w = 0;
  std::string stops, cells;
  auto writeLine = [&](bool grouped) {
    std::string& o = fBody;
    o += grouped ? "{\\pard\\keep\\keepn\\pvpg\\posy" : "\\pard\\keep\\keepn\\pvpg\\posy";
    appendInt(o, tw(T));
    o += stops;
    o += cells;
    o += grouped ? "\\par}" : "\\par";
  };
  for (auto& p : list) {
    auto* item = dynamic_cast<TpqTextItem*>(p.get());
    if (!item) continue;
    if (item->Y > B) {
      if (!cells.empty()) writeLine(true);
      stops.clear();
      cells.clear();
      prevX = 0;
      B = T = std::ceil(item->Y / LH) * LH;
      w = 0;
    }
    T = std::min(T, item->Y);
    double x = item->X - margin;
    if (prevX + w >= x) x = prevX + w + 1;
    const std::string& line = item->Lines.empty() ? std::string() : item->Lines.front();
    stops += "\\tx";
    appendInt(stops, tw(x));
    cells += "{\\tab";
    cells += charShading(item->Brush);
    cells += fontAttributes(item->Font);
    cells += characterSpacing(line, item->Advance, item->Font, kAnySpacing);
    cells += ' ';
    cells += linked(lineText(*item, 0));
    cells += '}';
    prevX = x;
    w = TextSize(line, item->Font).cx;
  }
  if (!cells.empty()) writeLine(false);
}

void TpqRTFEngine::RenderParagraph(TpqParagraphItem& item) {
  const TpqTextFormatting& f = item.Formatting;
  const int lh = LineHeight(item.Font);
  std::string& o = routed();
  o += "{\\pard" + alignment(f.Alignment) + "\\fi" + S(tw(f.FirstLineIndentPx())) + "\\li" + S(tw(f.LeftIndentPx())) +
       "\\ri" + S(tw(f.RightIndentPx())) + "\\sb" + S(tw(f.SpaceBeforePx())) + "\\sl" +
       S(RoundHalfEven(lh * f.LineSpacingFactor * 15)) + "\\slmult0";
  o += charShading(item.Brush);
  o += fontAttributes(item.Font);
  o += ' ';
  o += linked(joinedLines(escapedLines(item.Lines), "\\par "));
  o += "\\par}";
}

// ---- Shapes -------------------------------------------------------------------------------
// Appends the line and fill attributes of a drawing object; with a kind, the whole object.
void TpqRTFEngine::shape(const std::string& kind, const std::string& geometry, const TPen& pen, const TBrush* brush) {
  std::string& o = fBody;
  if (!kind.empty()) o += "{\\lang1024 {\\*\\do\\dobxpage\\dobypage" + kind + geometry;
  switch (pen.Style()) {
    case psDash: o += "\\dplinedash"; break;
    case psDot: o += "\\dplinedot"; break;
    case psDashDot: o += "\\dplinedado"; break;
    case psDashDotDot: o += "\\dplinedadodo"; break;
    case psClear: o += "\\dplinehollow"; break;
    default: o += "\\dplinesolid"; break;
  }
  const uint32_t rgb = ColorToRGB(pen.Color());
  o += "\\dplinecor" + S(GetRValue(rgb)) + "\\dplinecog" + S(GetGValue(rgb)) + "\\dplinecob" + S(GetBValue(rgb)) +
       "\\dplinew" + S(tw(pen.Width())) + " ";
  if (brush) {
    const uint32_t c = ColorToRGB(brush->Color());
    int pat = 1;
    switch (brush->Style()) {
      case bsSolid: pat = 1; break;
      case bsClear: pat = 0; break;
      case bsHorizontal: pat = 14; break;
      case bsVertical: pat = 15; break;
      case bsFDiagonal: pat = 16; break;
      case bsBDiagonal: pat = 17; break;
      case bsCross: pat = 18; break;
      case bsDiagCross: pat = 19; break;
    }
    o += "\\dpfillfgcr255\\dpfillfgcg255\\dpfillfgcb255\\dpfillbgcr" + S(GetRValue(c)) + "\\dpfillbgcg" +
         S(GetGValue(c)) + "\\dpfillbgcb" + S(GetBValue(c)) + "\\dpfillpat" + S(pat) + " ";
  }
  o += "}}";
}

namespace {
std::string geometry(double x1, double y1, double x2, double y2) {
  return "\\dpx" + S(tw(x1)) + "\\dpy" + S(tw(y1)) + "\\dpxsize" + S(tw(x2 - x1)) + "\\dpysize" + S(tw(y2 - y1));
}

TpqRect figureBounds(const std::vector<TpqPoints>& figures) {
  TpqRect b{figures.front().front().X, figures.front().front().Y, figures.front().front().X, figures.front().front().Y};
  for (const TpqPoints& f : figures)
    for (const TpqPoint& p : f)
      b = {std::min(b.Left, p.X), std::min(b.Top, p.Y), std::max(b.Right, p.X), std::max(b.Bottom, p.Y)};
  return b;
}

// A colour as shape properties hold it: red in the low byte.
std::string shapeColor(TColor color) {
  const uint32_t rgb = ColorToRGB(color);
  return S(GetRValue(rgb) | GetGValue(rgb) << 8 | GetBValue(rgb) << 16);
}

std::string property(const char* name, const std::string& value) {
  return std::string("{\\sp{\\sn ") + name + "}{\\sv " + value + "}}";
}

bool hatched(const TBrush* brush) { return brush && brush->Style() != bsSolid && brush->Style() != bsClear; }

// Shape types of the shape objects written.
constexpr const char* kFreeform = "0";
constexpr const char* kRectangle = "1";
constexpr const char* kEllipse = "3";
constexpr const char* kLine = "20";
constexpr const char* kTextBox = "202";

// Path commands of a free form: move to a point, lines to the next n points (at most 8191 a
// command), close the figure, end of the path.
constexpr long long kMoveTo = 0x4000, kMaxLines = 0x1FFF, kClose = 0x6001, kEnd = 0x8000;
}  // namespace

// Every shape is a shape object, so they stack in the order they come: readers put these above
// every older drawing object, whatever the order of the file.
void TpqRTFEngine::shapeObject(const TpqRect& box, const std::string& geometry, const TPen& pen, const TBrush* brush,
                               const std::string& text) {
  const long long left = tw(std::min(box.Left, box.Right)), top = tw(std::min(box.Top, box.Bottom));
  const long long right = tw(std::max(box.Left, box.Right)), bottom = tw(std::max(box.Top, box.Bottom));
  // The shape sits in a paragraph of its own: one that follows a positioned frame's paragraph
  // would otherwise take that frame's place, and readers lose the frame and what comes after.
  std::string& o = fBody;
  o += "{\\pard{\\shp{\\*\\shpinst\\shpleft" + S(left) + "\\shptop" + S(top) + "\\shpright" + S(right) + "\\shpbottom" +
       S(bottom) + "\\shpfhdr0\\shpbxpage\\shpbxignore\\shpbypage\\shpbyignore\\shpwr3\\shpwrk0" + "\\shpfblwtxt0";
  o += geometry;
  if (brush && brush->Style() != bsClear)
    o += property("fillColor", shapeColor(brush->Color())) + property("fFilled", "1");
  else
    o += property("fFilled", "0");
  if (pen.Style() == psClear) {
    o += property("fLine", "0");
  } else {
    int dashing = 0;
    switch (pen.Style()) {
      case psDash: dashing = 1; break;
      case psDot: dashing = 2; break;
      case psDashDot: dashing = 3; break;
      case psDashDotDot: dashing = 4; break;
      default: break;
    }
    // Line widths are in English metric units: 635 a twip.
    o += property("lineColor", shapeColor(pen.Color())) + property("lineWidth", S(tw(pen.Width()) * 635));
    if (dashing) o += property("lineDashing", S(dashing));
  }
  // Readers take a text box's fill only from properties that come before its text.
  o += text;
  o += "}}}";
}

void TpqRTFEngine::RenderTextBox(TpqTextBoxItem& item) {
  // The blank ends the control word: "\\par" and the next line's first word would read as one
  // unknown word, and readers drop it.
  std::string text = linked(joinedLines(itemLines(item), "\r\n\\par "));
  const double h = LineHeight(item.Font);
  const double lines = static_cast<double>(item.Lines.size());
  long long n = 0;
  if (h > 0 && item.VAlign == vaCenter) n = static_cast<long long>(std::trunc(((item.Height - h * lines) / 2) / h));
  if (h > 0 && item.VAlign == vaBottom) n = static_cast<long long>(std::trunc((item.Height - h * lines) / h));
  std::string lead;
  for (long long i = 0; i < std::min(n, 10000LL); ++i) lead += "\\par ";
  const std::string paragraphs =
      "\\pard" + alignment(item.HAlign) + fontAttributes(item.Font) + " " + lead + text + "\\par";
  if (hatched(&item.Brush)) {
    // A hatch is no fill a shape object holds: the box stays a drawing object.
    std::string& o = fBody;
    o += "{\\lang1024 {\\*\\do\\dobxpage\\dobypage\\dptxbx\\dptxbxmar" + S(tw(item.Frame.Insets.Left)) + "\\dpx" +
         S(tw(item.X)) + "\\dpy" + S(tw(item.Y)) + "\\dpxsize" + S(tw(item.Width)) + "\\dpysize" + S(tw(item.Height)) +
         "{\\dptxbxtext" + paragraphs + "}";
    shape("", "", item.Pen, &item.Brush);
    return;
  }
  // A text box shape object, so it stacks with the shapes drawn before and after it; its text
  // keeps the same margin on every side (English metric units: 635 a twip).
  const std::string margin = S(tw(item.Frame.Insets.Left) * 635);
  shapeObject({item.X, item.Y, item.X + item.Width, item.Y + item.Height},
              property("shapeType", kTextBox) + property("dxTextLeft", margin) + property("dyTextTop", margin) +
                  property("dxTextRight", margin) + property("dyTextBottom", margin),
              item.Pen, &item.Brush, "{\\shptxt " + paragraphs + "}");
}

void TpqRTFEngine::RenderLine(const TPen& pen, double x1, double y1, double x2, double y2) {
  if (const ClipPart part = clipPart(x1, y1, x2, y2); part != ClipPart::Inside) {
    if (part == ClipPart::Cut) TpqCustomPlainsheetEngine::RenderLine(pen, x1, y1, x2, y2);
    return;
  }
  // A line object runs from its frame's top left to its bottom right, flipped to run the
  // other diagonal. (Readers lose a free form's stroke on the page's edge, a line's they keep.)
  const bool flip = (x2 - x1) * (y2 - y1) < 0;
  shapeObject({x1, y1, x2, y2}, property("shapeType", kLine) + (flip ? property("fFlipH", "1") : ""), pen, nullptr);
}

// A hatch is no fill a shape object holds: a hatched shape stays a drawing object, which
// readers fill with the pattern.
void TpqRTFEngine::RenderRectangle(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2) {
  if (const ClipPart part = clipPart(x1, y1, x2, y2); part != ClipPart::Inside) {
    if (part == ClipPart::Cut) TpqCustomPlainsheetEngine::RenderRectangle(pen, brush, x1, y1, x2, y2);
    return;
  }
  if (hatched(brush)) return shape("\\dprect", geometry(x1, y1, x2, y2), pen, brush);
  shapeObject({x1, y1, x2, y2}, property("shapeType", kRectangle), pen, brush);
}

void TpqRTFEngine::RenderRoundRect(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2,
                                   double x3, double y3) {
  if (const ClipPart part = clipPart(x1, y1, x2, y2); part != ClipPart::Inside) {
    if (part == ClipPart::Cut) TpqCustomPlainsheetEngine::RenderRoundRect(pen, brush, x1, y1, x2, y2, x3, y3);
    return;
  }
  if (hatched(brush)) return shape("\\dprect\\dproundr", geometry(x1, y1, x2, y2), pen, brush);
  // Readers give a rounded rectangle object corners of their own size: the outline goes as a
  // free form, each corner a quarter of the corner ellipse in a few straight steps.
  constexpr int kSteps = 6;
  const double left = std::min(x1, x2), top = std::min(y1, y2), right = std::max(x1, x2), bottom = std::max(y1, y2);
  const double rx = std::min(std::fabs(x3) / 2, (right - left) / 2),
               ry = std::min(std::fabs(y3) / 2, (bottom - top) / 2);
  const struct {
    double cx, cy, from;
  } corners[] = {{right - rx, top + ry, -M_PI / 2},
                 {right - rx, bottom - ry, 0},
                 {left + rx, bottom - ry, M_PI / 2},
                 {left + rx, top + ry, M_PI}};
  TpqPoints outline;
  for (const auto& c : corners)
    for (int i = 0; i <= kSteps; ++i) {
      const double a = c.from + M_PI / 2 * i / kSteps;
      outline.push_back({c.cx + rx * std::cos(a), c.cy + ry * std::sin(a)});
    }
  freeform({outline}, true, pen, brush);
}

void TpqRTFEngine::RenderEllipse(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2) {
  if (const ClipPart part = clipPart(x1, y1, x2, y2); part != ClipPart::Inside) {
    if (part == ClipPart::Cut) TpqCustomPlainsheetEngine::RenderEllipse(pen, brush, x1, y1, x2, y2);
    return;
  }
  if (hatched(brush)) return shape("\\dpellipse", geometry(x1, y1, x2, y2), pen, brush);
  shapeObject({x1, y1, x2, y2}, property("shapeType", kEllipse), pen, brush);
}

void TpqRTFEngine::freeform(const std::vector<TpqPoints>& figures, bool closed, const TPen& pen, const TBrush* brush) {
  const TpqRect box = figureBounds(figures);
  const long long left = tw(box.Left), top = tw(box.Top);
  // Readers divide by the size of the path's frame: a flat one gets a twip.
  const long long width = std::max(1LL, tw(box.Right) - left), height = std::max(1LL, tw(box.Bottom) - top);
  std::string vertices, segments;
  long long vertexCount = 0, segmentCount = 0;
  for (const TpqPoints& f : figures) {
    for (const TpqPoint& p : f) {
      vertices += ";(" + S(tw(p.X) - left) + "," + S(tw(p.Y) - top) + ")";
      ++vertexCount;
    }
    segments += ";" + S(kMoveTo);
    ++segmentCount;
    for (long long lines = static_cast<long long>(f.size()) - 1; lines > 0; lines -= kMaxLines) {
      segments += ";" + S(std::min(lines, kMaxLines));
      ++segmentCount;
    }
    if (closed) {
      segments += ";" + S(kClose);
      ++segmentCount;
    }
  }
  segments += ";" + S(kEnd);
  ++segmentCount;
  const std::string geometry = property("shapeType", kFreeform) + property("geoLeft", "0") + property("geoTop", "0") +
                               property("geoRight", S(width)) + property("geoBottom", S(height)) +
                               property("pVerticies", "8;" + S(vertexCount) + vertices) +
                               property("pSegmentInfo", "2;" + S(segmentCount) + segments);
  const TpqRect frame{box.Left, box.Top, (left + width) / 15.0, (top + height) / 15.0};
  shapeObject(frame, geometry, pen, closed ? brush : nullptr);
}

void TpqRTFEngine::RenderPolygon(const TpqPoints& points, int count, bool isClosed, const TPen& pen,
                                 const TBrush* brush) {
  const size_t n = std::min(points.size(), static_cast<size_t>(std::max(count, 0)));
  if (n == 0) return;
  const std::vector<TpqPoints> figures{TpqPoints(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(n))};
  const TpqRect box = figureBounds(figures);
  if (const ClipPart part = clipPart(box.Left, box.Top, box.Right, box.Bottom); part != ClipPart::Inside) {
    if (part == ClipPart::Cut) TpqCustomPlainsheetEngine::RenderPolygon(points, count, isClosed, pen, brush);
    return;
  }
  // A hatch is no fill a shape object holds, and readers draw no polygon of a drawing object:
  // the fill goes as the base draws it.
  if (isClosed && hatched(brush)) {
    TPen none;
    none.SetStyle(psClear);
    TpqCustomPlainsheetEngine::RenderPolygon(points, count, true, none, brush);
    if (pen.Style() != psClear) freeform(figures, true, pen, nullptr);
    return;
  }
  freeform(figures, isClosed, pen, brush);
}

void TpqRTFEngine::RenderPolyPolygon(const TpqPoints& points, const std::vector<int>& parts, bool winding,
                                     const TPen& pen, const TBrush* brush) {
  std::vector<TpqPoints> figures = SplitFigures(points, parts);
  figures.erase(std::remove_if(figures.begin(), figures.end(), [](const TpqPoints& f) { return f.empty(); }),
                figures.end());
  if (figures.empty()) return;
  const TpqRect box = figureBounds(figures);
  std::optional<std::vector<TpqPoints>> fill;
  if (!hatched(brush)) fill = AlternateFillFigures(figures, winding);
  if (!fill || clipPart(box.Left, box.Top, box.Right, box.Bottom) != ClipPart::Inside) {
    TpqCustomPlainsheetEngine::RenderPolyPolygon(points, parts, winding, pen, brush);
    return;
  }
  if (fill->size() == figures.size() || !brush || brush->Style() == bsClear) {
    freeform(figures, true, pen, brush);
    return;
  }
  // The fill leaves out figures whose outlines the pen still draws.
  TPen none;
  none.SetStyle(psClear);
  if (!fill->empty()) freeform(*fill, true, none, brush);
  if (pen.Style() != psClear) freeform(figures, true, pen, nullptr);
}

// ---- Pictures -----------------------------------------------------------------------------
// keyword + sizes + "\picbmp\picbpp4 " + the data: raw after \bin, or hexadecimal (a
// bitmap inside a Windows metafile for \wmetafile8).
std::string TpqRTFEngine::pictureData(const std::string& keyword, const std::string& sizes, const std::string& bytes,
                                      bool bitmapWrapper, int w, int h) {
  std::string s = keyword + sizes + "\\picbmp\\picbpp4 ";
  if (RTFPreferences().GraphicDataInBinary() && !bitmapWrapper) {
    s += "\\bin" + S(static_cast<long long>(bytes.size())) + " ";
    s += bytes;
    return s;
  }
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  if (!bitmapWrapper) {
    appendHex(s, p, bytes.size());
    return s;
  }
  // A placeable-less Windows metafile: header, window origin and extent, colours, stretch
  // mode, one StretchDIBits record holding the BMP without its file header, end record.
  const uint32_t F = static_cast<uint32_t>(bytes.size());
  const uint32_t sw = F / 2 + 7;
  const uint32_t H = static_cast<uint32_t>(h) & 0xFFFF, W = static_cast<uint32_t>(w) & 0xFFFF;
  s += "010009000003";
  appendHexLE(s, sw + 36, 4);
  s += "0000";
  appendHexLE(s, sw, 4);
  s += "0000050000000b0200000000050000000c02";
  appendHexLE(s, H, 2);
  appendHexLE(s, W, 2);
  s += "05000000090200000000050000000102ffffff000400000007010300";
  appendHexLE(s, sw, 4);
  s += "430f2000cc000000";
  appendHexLE(s, H, 2);
  appendHexLE(s, W, 2);
  s += "00000000";
  appendHexLE(s, H, 2);
  appendHexLE(s, W, 2);
  s += "00000000\r\n";
  if (F > 14) appendHex(s, p + 14, F - 14);
  s += "030000000000";
  return s;
}

std::string TpqRTFEngine::picture(const TpqImageItem& item) {
  // The same image drawn the same way gives the same picture text: it is made once.
  const TpqImageSettings& st = item.Settings;
  std::string key;
  for (double v :
       {double(item.ImageIndex), double(st.OutputImageFormat()), double(st.JPEGQuality()),
        double(st.ImagePixelFormat()), double(st.SourceDPI()), double(st.Center), double(st.ActualSize),
        double(st.Stretch), double(st.Transparent), double(st.KeepAspectRatio), item.Width, item.Height,
        item.BoxRect.Right - item.BoxRect.Left, item.BoxRect.Bottom - item.BoxRect.Top, double(item.Brush.Color()),
        double(item.Brush.Style()), double(RTFPreferences().GraphicDataInBinary())}) {
    key += FormatShortest(v);
    key += ';';
  }
  auto cached = fPictures.find(key);
  if (cached != fPictures.end()) return cached->second;
  std::string made = makePicture(item);
  fPictures.emplace(std::move(key), made);
  return made;
}

std::string TpqRTFEngine::makePicture(const TpqImageItem& item) {
  const TpqOutputImageFormat format = item.Settings.OutputImageFormat();
  std::string bytes, keyword;
  int w = 0, h = 0;
  bool wrapper = false;
  if (format == ifMetafile) {
    std::unique_ptr<TMetafile> mf = ImageToMetafile(item);
    w = mf->Width();
    h = mf->Height();
    TMemoryStream ms;
    mf->SaveToStream(ms);
    bytes = streamBytes(ms);
    keyword = "\\emfblip";
  } else {
    std::unique_ptr<TBitmap> bmp = ImageToBitmap(item);
    w = bmp->Width();
    h = bmp->Height();
    if (format == ifJPEG) {
      bytes = streamBytes(*BitmapToStream(*bmp, true, item.Settings.JPEGQuality()));
      keyword = "\\jpegblip";
    } else if (format == ifPNG) {
      bytes = streamBytes(*BitmapToPNG(*bmp, clWhite));
      keyword = "\\pngblip";
    } else {
      TMemoryStream ms;
      bmp->SaveToStream(ms);
      bytes = streamBytes(ms);
      keyword = "\\wmetafile8";
      wrapper = true;
    }
  }
  const double sx = w > 0 ? item.Width / w * 100 : 100, sy = h > 0 ? item.Height / h * 100 : 100;
  const std::string sizes = "\\picw" + S(tw(w)) + "\\pich" + S(tw(h)) + "\\picwgoal" + S(tw(w)) + "\\pichgoal" +
                            S(tw(h)) + "\\picscalex" + S(RoundHalfEven(sx)) + "\\picscaley" + S(RoundHalfEven(sy));
  return pictureData(keyword, sizes, bytes, wrapper, w, h);
}

void TpqRTFEngine::RenderImage(TpqImageItem& item) {
  if (!GetImage(item.ImageIndex)) return;
  if (const ClipPart part = clipPart(item.X, item.Y, item.X + item.Width, item.Y + item.Height);
      part != ClipPart::Inside) {
    if (part == ClipPart::Cut) RenderBitmap(*ImageToBitmap(item), item.X, item.Y);
    return;
  }
  const TpqRect& r = item.BoxRect;
  std::string s = "{\\pard\\pvpg\\phpg\\absw" + S(tw(r.Right - r.Left)) + "\\absh" + S(tw(r.Bottom - r.Top)) +
                  "\\posx" + S(tw(r.Left)) + "\\posy" + S(tw(r.Top)) + "\\overlay";
  if (item.Settings.DrawFrame) s += borderAttributes(item.Pen, &item.Frame);
  s += paraShading(item.Brush);
  s += "{\\pict" + picture(item) + "}\\par}";
  routed() += s;
}

void TpqRTFEngine::RenderBitmap(const TBitmap& bitmap, double x, double y) {
  if (fClip && clipPart(x, y, x + bitmap.Width(), y + bitmap.Height()) != ClipPart::Inside) {
    // The part of the picture inside the clip, in whole pixels.
    const TpqRect& c = *fClip;
    const int left = static_cast<int>(std::ceil(std::max(0.0, c.Left - x)));
    const int top = static_cast<int>(std::ceil(std::max(0.0, c.Top - y)));
    const int right = static_cast<int>(std::floor(std::min<double>(bitmap.Width(), c.Right - x)));
    const int bottom = static_cast<int>(std::floor(std::min<double>(bitmap.Height(), c.Bottom - y)));
    if (right <= left || bottom <= top) return;
    TBitmap part(right - left, bottom - top);
    part.SetPixelFormat(bitmap.PixelFormat());
    for (int row = top; row < bottom; ++row)
      std::copy_n(bitmap.ScanLine(row) + left, right - left, part.ScanLine(row - top));
    part.SetTransparentColor(bitmap.TransparentColor());
    part.SetTransparent(bitmap.Transparent());
    const std::optional<TpqRect> clip = std::exchange(fClip, std::nullopt);
    RenderBitmap(part, x + left, y + top);
    fClip = clip;
    return;
  }
  const TpqOutputImageFormat format = ImageSettings().OutputImageFormat();
  if (bitmap.Transparent() && format != ifPNG) {
    // Readers draw these pictures opaque: the transparent colour (a rotated text's key) shows
    // as the white of the page rather than as itself. PNG holds the transparency.
    const uint32_t rgb = ColorToRGB(bitmap.TransparentColor());
    const uint32_t key = uint32_t(GetRValue(rgb)) << 16 | uint32_t(GetGValue(rgb)) << 8 | GetBValue(rgb);
    TBitmap opaque(bitmap);
    opaque.SetTransparent(false);
    for (int row = 0; row < opaque.Height(); ++row) {
      uint32_t* px = opaque.ScanLine(row);
      for (int col = 0; col < opaque.Width(); ++col)
        if ((px[col] & 0xFFFFFF) == key) px[col] = 0xFFFFFFFF;
    }
    RenderBitmap(opaque, x, y);
    return;
  }
  const int w = bitmap.Width(), h = bitmap.Height();
  std::string bytes, keyword;
  bool wrapper = false;
  if (format == ifJPEG) {
    bytes = streamBytes(*BitmapToStream(bitmap, true, ImageSettings().JPEGQuality()));
    keyword = "\\jpegblip";
  } else if (format == ifPNG) {
    bytes = streamBytes(*BitmapToPNG(bitmap, bitmap.TransparentColor()));
    keyword = "\\pngblip";
  } else if (format == ifMetafile) {
    TMetafile mf;
    mf.SetSize(w, h);
    {
      TMetafileCanvas c(mf);
      c.Draw(0, 0, bitmap);
    }
    mf.SetSize(w, h);
    TMemoryStream ms;
    mf.SaveToStream(ms);
    bytes = streamBytes(ms);
    keyword = "\\emfblip";
  } else {
    TMemoryStream ms;
    bitmap.SaveToStream(ms);
    bytes = streamBytes(ms);
    keyword = "\\wmetafile8";
    wrapper = true;
  }
  const std::string sizes =
      "\\picw" + S(tw(w)) + "\\pich" + S(tw(h)) + "\\picwgoal" + S(tw(w)) + "\\pichgoal" + S(tw(h));
  routed() += "{\\pard\\pvpg\\phpg\\posx" + S(tw(x)) + "\\posy" + S(tw(y)) + "\\overlay{\\pict" +
              pictureData(keyword, sizes, bytes, wrapper, w, h) + "}\\par}";
}

void TpqRTFEngine::RenderMetafile(const TMetafile& metafile, double x, double y) {
  if (!RTFPreferences().MetafileAsImage()) {
    TpqCustomPlainsheetEngine::RenderMetafile(metafile, x, y);
    return;
  }
  // A page canvas nobody drew on has nothing to show.
  if (metafile.Empty() || metafile.Width() <= 0 || metafile.Height() <= 0) return;
  const EmfHeader h = metafile.Header();
  if (h.bounds.Right < h.bounds.Left || h.bounds.Bottom < h.bounds.Top) return;
  const int index = AddImage(metafile);
  if (index < 0) return;
  const double left = x + DrawingArea().Left, top = y + DrawingArea().Top;
  auto item = std::make_unique<TpqImageItem>(TpqRect{left, top, left + metafile.Width(), top + metafile.Height()});
  item->Settings.Assign(ImageSettings());
  item->Settings.SetOutputImageFormat(ifMetafile);
  item->Settings.Stretch = true;
  item->SetBrush(Brush());
  item->ImageIndex = index;
  AddItem(std::move(item));
}

// ---- Tables, bookmarks, tab items ---------------------------------------------------------
void TpqRTFEngine::RenderTable(TpqTableItem& t) {
  std::string s = "{";
  for (int row = t.Settings.ShowTitles ? -1 : 0; row <= t.RowIndex; ++row) {
    const double height = row < 0 ? t.Settings.TitleRowHeightPx() : t.RowHeights[static_cast<size_t>(row)];
    std::string def = "\\pard\\trowd\\trgaph50\\trqc\\trrh" + S(tw(height)) + "\\trql\\trkeep";
    std::string contents;
    double right = 0;
    for (int c = 0; c < t.ColumnCount; ++c) {
      const TpqColumn& col = *t.Columns[static_cast<size_t>(c)];
      TPen pen(t.Pen);
      TBrush brush(t.Brush);
      if (OnCellDraw) OnCellDraw(row, c, pen, brush);
      const std::string border = borderAttributes(pen, nullptr);
      def += "\\clbrdrl" + border + "\\clbrdrr" + border + "\\clbrdrt" + border + "\\clbrdrb" + border;
      switch (brush.Style()) {
        case bsSolid: def += "\\clshdng10000"; break;
        case bsClear: def += "\\clshdng0"; break;
        case bsHorizontal: def += "\\clbghoriz"; break;
        case bsVertical: def += "\\clbgvert"; break;
        case bsFDiagonal: def += "\\clbgfdiag"; break;
        case bsBDiagonal: def += "\\clbgbdiag"; break;
        case bsCross: def += "\\clbgcross"; break;
        case bsDiagCross: def += "\\clbgdcross"; break;
      }
      def += "\\clcfpat" + S(colorIndex(brush.Color()));
      def += "\\clcbpat" + S(colorIndex(clWhite));
      right += col.Width();
      def += "\\clvertalc\\cellx" + S(tw(right)) + " ";

      TpqDocumentItem* cell = nullptr;
      if (row >= 0)
        for (auto& p : t.RowCells[static_cast<size_t>(row)]) {
          if (auto* text = dynamic_cast<TpqTextItem*>(p.get()); text && text->X == c) {
            cell = text;
            break;
          }
          if (auto* image = dynamic_cast<TpqImageItem*>(p.get()); image && image->X == c) {
            cell = image;
            break;
          }
        }
      if (c == 0)
        contents += "\\pard\\intbl\\pvpg\\phpg\\posx" + S(tw(t.X)) + "\\posy" + S(tw(t.Y));
      else if (row < 0 || cell)
        contents += "\\pard\\intbl";
      if (row < 0) {
        contents +=
            alignment(col.Alignment) + "{" + fontAttributes(t.Font) + " " + linked(escape(col.Title)) + "}\\cell";
      } else if (auto* text = dynamic_cast<TpqTextItem*>(cell)) {
        std::string joined;
        for (size_t i = 0; i < text->Lines.size(); ++i) {
          if (i) joined += "\\par ";
          joined += StripFinalCRLF(lineText(*text, i));
        }
        contents += alignment(col.Alignment) + "{" + charShading(text->Brush) + fontAttributes(text->Font) + " " +
                    linked(joined) + "}\\cell";
      } else if (auto* image = dynamic_cast<TpqImageItem*>(cell)) {
        if (GetImage(image->ImageIndex))
          contents += "{\\pict" + picture(*image) + "}\\cell ";
        else
          contents += " \\cell";
      } else {
        contents += " \\cell";
      }
    }
    s += def + "{" + contents + "} \\pard\\intbl {\\row} ";
  }
  s += "\\pard}";
  routed() += s;
}

void TpqRTFEngine::RenderOtherItem(TpqDocumentItem& item) {
  if (auto* b = dynamic_cast<TpqBookmarkItem*>(&item)) {
    const std::string name = escape(b->Name);
    routed() += "{\\*\\bkmkstart " + name + "}\\plain\\pvpg\\phpg\\posy" + S(tw(b->Y)) + "\\posx" + S(tw(b->X)) +
                "\\absw0\\absh0{\\*\\bkmkend " + name + "}";
    return;
  }
  if (auto* t = dynamic_cast<TpqTabItem*>(&item)) writeTabItem(*t);
}

void TpqRTFEngine::writeTabItem(const TpqTabItem& item) {
  std::string text = "\\tqr";
  int largest = 0;
  for (int stop : item.TabStops) {
    text += "\\tx" + S(tw(stop));
    largest = std::max(largest, stop);
  }
  const TpqPageItem* page = OutputPageItem();
  const TpqPageSettings& p = page ? page->Page : Page();
  const double room = p.WidthPx() - p.LeftMarginPx() - p.RightMarginPx();
  if (item.TabInterval > 0)
    for (double stop = std::ceil(largest / item.TabInterval) * item.TabInterval; stop < room; stop += item.TabInterval)
      text += "\\tx" + S(tw(stop));
  text += "\r\n";
  for (const std::string& t : item.Texts) text += " " + escape(t) + " \\tab";
  fBody += "{\\pard\\keep\\keepn\\sb" + S(tw(item.SpaceBefore)) + "\\sl" +
           S(RoundHalfEven(fLH * item.LineSpacing * 15)) + "\\slmult0" + fontAttributes(item.Font) +
           paraShading(Brush()) + linked(text) + "\\par}";
}

}  // namespace quill
