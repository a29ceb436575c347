/*
 * Writes every page as a separate SVG document, into its own file or one after another into the
 * user's stream, by gathering the page's markup in fPage and writing it at RenderPageEnd together
 * with a defs block of clip paths and hatch patterns collected in fDefs while drawing. Each shape
 * builds its element's opening text and hands it to shape(), which adds any pending rotation, the
 * fill and the stroke. Text becomes a background rectangle plus a text element with fixed length,
 * optional letter spacing and link anchors. Images are written to separate JPEG or PNG files that
 * the page refers to by name, and one file is reused across the document through a registry keyed
 * by image index.
 */
#include "markup/pqSVGEng.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

#include "engine/pqUtils.h"
#include "markup/pqHTMLUtils.h"
#include "platform/CodePage.h"
#include "platform/TextShaper.h"

namespace quill {

namespace {

// Returned by CheckImageFormat for every format except JPEG and PNG.
const char* const SSVGImageFormat = "The SVG supports only JPEG and PNG image formats";

// Four decimals, '.' whatever the locale; a value that rounds to zero never shows a sign.
void appendNum(std::string& out, double v) {
  // NaN and infinities are written as 0 so the attribute stays a valid number.
  if (!std::isfinite(v)) v = 0;
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
  // A value whose fixed form does not fit the 64-byte buffer, such as a very large magnitude, also
  // falls back to zero.
  if (r.ec != std::errc()) {
    out += "0.0000";
    return;
  }
  std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  // A small negative value such as -0.00001 formats as "-0.0000", which is replaced here.
  if (s == "-0.0000") s = "0.0000";
  out.append(s);
}

// Writes "#RRGGBB" in upper-case hex from the colour's RGB bytes, so red 255, 0, 0 becomes
// "#FF0000".
void appendColor(std::string& out, TColor c) {
  static const char* const hex = "0123456789ABCDEF";
  const uint32_t rgb = ColorToRGB(c);
  const uint8_t parts[3] = {GetRValue(rgb), GetGValue(rgb), GetBValue(rgb)};
  out += '#';
  for (uint8_t p : parts) {
    out += hex[p >> 4];
    out += hex[p & 15];
  }
}

// The system code page's bytes as UTF-8 (plain ASCII passes through untouched).
std::string toUtf8(std::string_view ansi) {
  // One byte of 0x80 or above sends the whole string through the code-page conversion; otherwise
  // it is copied as it is.
  for (unsigned char c : ansi)
    if (c >= 0x80) return AnsiToUtf8(ansi);
  return std::string(ansi);
}

// XML character data or attribute text: markup characters become references and control
// characters that XML cannot hold are dropped (tab, CR and LF stay).
void appendEscaped(std::string& out, std::string_view utf8, bool attribute) {
  // Works byte by byte: every byte of a multi-byte UTF-8 sequence is 0x80 or above, so it fails
  // the control test on the unsigned value and is copied unchanged.
  for (char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '\'': out += "&apos;"; break;
      case '>': out += "&gt;"; break;
      case '<': out += "&lt;"; break;
      // Character data may hold a double quote as it is; only attribute values, which this file
      // always delimits with double quotes, need it escaped.
      case '"': out += attribute ? "&quot;" : "\""; break;
      default:
        if (c < 0x20 && ch != '\t' && ch != '\r' && ch != '\n') break;
        out += ch;
    }
  }
}

std::string escaped(std::string_view ansi, bool attribute = false) {
  std::string out;
  appendEscaped(out, toUtf8(ansi), attribute);
  return out;
}

// A file name as a URI reference: unreserved characters stay, every other byte of its
// UTF-8 form is percent-encoded.
std::string uriOf(std::string_view ansi) {
  static const char* const hex = "0123456789ABCDEF";
  std::string out;
  // For example "a b.jpg" becomes "a%20b.jpg"; each byte of a non-ASCII character becomes its own
  // %XX.
  for (char ch : toUtf8(ansi)) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || ch == '-' || ch == '.' || ch == '_' || ch == '~') {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// A font family for CSS: plain names as they are, others quoted.
std::string fontFamily(const std::string& name) {
  // "Times New Roman" passes as it is, but "Segoe UI 9" has a digit and becomes 'Segoe UI 9'. An
  // empty name becomes ''.
  const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char ch) {
    return std::isalpha(static_cast<unsigned char>(ch)) || ch == ' ' || ch == '-';
  });
  if (plain) return escaped(name, true);
  std::string q = "'";
  for (char ch : name) {
    // CSS string escaping comes first, and the result is then escaped as XML attribute text, so
    // O'Font ends up as &apos;O\&apos;Font&apos;.
    if (ch == '\'' || ch == '\\') q += '\\';
    q += ch;
  }
  q += "'";
  return escaped(q, true);
}

// Hatch strokes in a 5 by 5 tile, which fillPart scales into a 10-pixel pattern cell; styles
// without a hatch give an empty path.
const char* hatchPath(TBrushStyle s) {
  switch (s) {
    case bsHorizontal: return "M 0 2.5 L 5 2.5";
    case bsVertical: return "M 2.5 0 L 2.5 5";
    case bsFDiagonal: return "M 2.5 0 L 0 2.5 M 5 2.5 L 2.5 5";
    case bsBDiagonal: return "M 2.5 0 L 5 2.5 M 0 2.5 L 2.5 5";
    case bsCross: return "M 2.5 0 L 2.5 5 M 0 2.5 L 5 2.5";
    case bsDiagCross: return "M 2.5 0 L 0 2.5 L 2.5 5 L 5 2.5 z";
    default: return "";
  }
}

// The angle of a ray point around (cx, cy), counter-clockwise with y pointing down.
double rayAngle(double x, double y, double cx, double cy) {
  // Gives a value in [0, 2π): with centre (0,0), the point (1,-1), above and to the right, gives
  // π/4, and (1,1), below, gives 7π/4. A point straight above, or on the centre itself, gives π/2.
  const double pi = std::numbers::pi;
  if (x == cx) return y > cy ? 3 * pi / 2 : pi / 2;
  const double t = std::atan(std::fabs((cy - y) / (x - cx)));
  if (x > cx) return y <= cy ? t : 2 * pi - t;
  return y <= cy ? pi - t : pi + t;
}

}  // namespace

TpqSVGEngine::TpqSVGEngine(TComponent* owner) : TpqCustomPlainsheetEngine(owner) {
  SetFileExtension("svg");
  SetFileDescription("Scalable Vector Graphics");
  SetCapabilities({ecText, ecImage, ecShape, ecImageScaling, ecImageNaturalSize});
  // Links are on by default, and JPEG is the default image format.
  PlainSheetPreferences().SetActiveHyperLinks(true);
  ImageSettings().SetOutputImageFormat(ifJPEG);
}

TpqSVGEngine::~TpqSVGEngine() = default;

bool TpqSVGEngine::CheckImageFormat(TpqOutputImageFormat format, std::string& errorMessage) {
  if (format == ifJPEG || format == ifPNG) return true;
  errorMessage = SSVGImageFormat;
  return false;
}

// Adds each image file written for the pages to the mail's attachments, skipping names already
// listed.
void TpqSVGEngine::PrepareEMailInfo() {
  TpqCustomPlainsheetEngine::PrepareEMailInfo();
  TStrings& a = EMailInfo().Attachments;
  for (const std::string& f : fImageFiles)
    if (std::find(a.begin(), a.end(), f) == a.end()) a.push_back(f);
}

// ---- Document and pages -------------------------------------------------------------------
void TpqSVGEngine::RenderDocBegin() {
  // Clearing the registry makes each export write its own image files instead of reusing names
  // from an earlier document.
  fPatterns.clear();
  fRegistry.clear();
}

void TpqSVGEngine::RenderDocEnd() {
  fPatterns.clear();
  fRegistry.clear();
}

void TpqSVGEngine::RenderPageBegin() {
  if (Preferences().OutputToUserStream()) {
    fOut = UserStream();
  } else {
    // Each page gets its own file: base name "report" on page 3 gives "report3.svg".
    fFile = CreateOutputFile(FileName() + std::to_string(CurrentPage()) + "." + FileExtension());
    fOut = fFile.get();
  }
  const TpqPageItem* page = OutputPageItem();
  // The page item's own size wins over the engine's page size, so pages of mixed sizes each get
  // their own width and height.
  const double w = page ? page->Page.WidthPx() : Page().WidthPx();
  const double h = page ? page->Page.HeightPx() : Page().HeightPx();
  fPage.clear();
  fPage.reserve(64 * 1024);
  fPage += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
  fPage +=
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
      "xml:space=\"preserve\" width=\"";
  appendNum(fPage, w);
  fPage += "\" height=\"";
  appendNum(fPage, h);
  fPage += "\">\r\n<title> ";
  // The UTF-8 title is used when one is set; otherwise the code-page title is converted.
  if (DocInfo().TitleUtf8().empty()) {
    fPage += escaped(DocInfo().Title());
  } else {
    appendEscaped(fPage, DocInfo().TitleUtf8(), false);
  }
  fPage += " </title>\r\n<desc> ";
  fPage += escaped(DocInfo().Subject());
  fPage += " </desc>\r\n";
  // Each page file holds its own defs. Pattern ids are indexes into fPatterns, so both restart
  // together; a hatch used on an earlier page is then defined again in this one.
  fDefs.clear();
  fPatterns.clear();
  // Drops any rotation left pending, so it cannot carry over to the new page's first shape.
  fPendingAngle = 0;
}

void TpqSVGEngine::flushPage() {
  // Without a stream the text is simply discarded; the buffer is emptied either way.
  if (fOut && !fPage.empty()) fOut->WriteBuffer(fPage.data(), static_cast<int64_t>(fPage.size()));
  fPage.clear();
}

void TpqSVGEngine::BeginItemClip(const TpqRect& c) {
  // The counter is not reset per page, so clip ids stay unique. Every call opens a group that a
  // matching EndItemClip must close, or the page's markup stays unbalanced.
  const std::string id = "pqClip" + std::to_string(++fClipCounter);
  fDefs += "<clipPath id=\"" + id + "\"><rect x=\"";
  appendNum(fDefs, c.Left);
  fDefs += "\" y=\"";
  appendNum(fDefs, c.Top);
  fDefs += "\" width=\"";
  appendNum(fDefs, c.Right - c.Left);
  fDefs += "\" height=\"";
  appendNum(fDefs, c.Bottom - c.Top);
  fDefs += "\" /></clipPath>\r\n";
  fPage += "<g clip-path=\"url(#" + id + ")\">\r\n";
}

void TpqSVGEngine::EndItemClip() { fPage += "</g>\r\n"; }

void TpqSVGEngine::RenderPageEnd() {
  // The defs come after the content; SVG resolves url(#id) references regardless of where the
  // definition stands.
  if (!fDefs.empty()) {
    fPage += "<defs>\r\n";
    fPage += fDefs;
    fPage += "\r\n</defs>\r\n";
  }
  fPage += "</svg>";
  flushPage();
  if (fFile) {
    // Moving the stream out leaves fFile empty, so the next page opens a fresh file.
    std::unique_ptr<TFileStream> file = std::move(fFile);
    file->Close();
  }
  fOut = nullptr;
}

// ---- Style attributes ---------------------------------------------------------------------
void TpqSVGEngine::fillPart(std::string& out, const TBrush* brush) {
  // Without a brush, or with a clear one, the shape is hollow. A solid brush is one flat colour,
  // and any other style becomes a pattern.
  if (!brush || brush->Style() == bsClear) {
    out += "fill=\"none\"";
    return;
  }
  if (brush->Style() == bsSolid) {
    out += "fill=\"";
    appendColor(out, brush->Color());
    out += "\" ";
    return;
  }
  std::string p = "<path fill=\"none\" stroke=\"";
  appendColor(p, brush->Color());
  p += "\" d=\"";
  p += hatchPath(brush->Style());
  p += "\" />";
  // Patterns are keyed by their full path text, which holds both the style and the colour. The
  // first distinct hatch on a page becomes pqPattern0, and the same hatch in the same colour
  // reuses it.
  size_t k = static_cast<size_t>(std::find(fPatterns.begin(), fPatterns.end(), p) - fPatterns.begin());
  if (k == fPatterns.size()) {
    fPatterns.push_back(p);
    fDefs += "<pattern id=\"pqPattern" + std::to_string(k) +
             "\" patternUnits=\"userSpaceOnUse\"\r\n"
             "x=\"0\" y=\"0\" width=\"10\" height=\"10\" viewBox=\"0 0 5 5\">\r\n" +
             p + "\r\n</pattern>\r\n";
  }
  out += "fill=\"url(#pqPattern" + std::to_string(k) + ")\" ";
}

void TpqSVGEngine::strokePart(std::string& out, const TPen* pen) {
  // With no pen, or a clear one, no style is written and SVG's default of no stroke applies.
  if (!pen || pen->Style() == psClear) return;
  out += " style=\"stroke:";
  appendColor(out, pen->Color());
  out += "; stroke-width:";
  // A pen of width 0 draws one pixel wide, as on the screen.
  out += std::to_string(std::max(1, pen->Width()));
  switch (pen->Style()) {
    // Dash lengths are fixed in millimetres and do not grow with the pen's width.
    case psDash: out += "; stroke-dasharray: 3mm,1mm"; break;
    case psDot: out += "; stroke-dasharray: 1mm,1mm"; break;
    case psDashDot: out += "; stroke-dasharray: 3mm,1mm,1mm,1mm"; break;
    case psDashDotDot: out += "; stroke-dasharray: 3mm,1mm,1mm,1mm,1mm,1mm"; break;
    default: break;
  }
  out += ";\"";
}

void TpqSVGEngine::rotateNext(int angle, double cx, double cy) {
  // Held only until the next shape() call, which applies it and then clears it, so this must come
  // right before the one shape it is meant to turn.
  fPendingAngle = angle;
  fPendingX = cx;
  fPendingY = cy;
}

void TpqSVGEngine::shape(const std::string& start, const TPen* pen, const TBrush* brush) {
  // The start text ends inside its last attribute value; the quote written next closes that value.
  fPage += start;
  if (fPendingAngle != 0) {
    // SVG rotates clockwise on a y-down page, so 360 − angle turns the other way: an angle of 90
    // gives rotate(270 cx cy) about the stored point.
    fPage += "\" transform=\"rotate(" + std::to_string(360 - fPendingAngle) + " ";
    appendNum(fPage, fPendingX);
    fPage += ' ';
    appendNum(fPage, fPendingY);
    fPage += ')';
  }
  fPage += "\" ";
  fillPart(fPage, brush);
  strokePart(fPage, pen);
  fPage += " />\r\n";
  fPendingAngle = 0;
}

// ---- Shapes -------------------------------------------------------------------------------
void TpqSVGEngine::line(const TPen& pen, double x1, double y1, double x2, double y2) {
  std::string s = "<line x1=\"";
  appendNum(s, x1);
  s += "\" y1=\"";
  appendNum(s, y1);
  s += "\" x2=\"";
  appendNum(s, x2);
  s += "\" y2=\"";
  appendNum(s, y2);
  // A line has no inside: its fill part is "none".
  shape(s, &pen, nullptr);
}

void TpqSVGEngine::RenderLine(const TPen& pen, double x1, double y1, double x2, double y2) {
  line(pen, x1, y1, x2, y2);
}

void TpqSVGEngine::rect(const TPen* pen, const TBrush* brush, double x1, double y1, double x2, double y2) {
  std::string s = "<rect x=\"";
  appendNum(s, x1);
  s += "\" y=\"";
  appendNum(s, y1);
  s += "\" width=\"";
  // Width and height are absolute differences, while the position is always taken from the first
  // corner.
  appendNum(s, std::fabs(x1 - x2));
  s += "\" height=\"";
  appendNum(s, std::fabs(y1 - y2));
  shape(s, pen, brush);
}

void TpqSVGEngine::RenderRectangle(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2) {
  rect(&pen, brush, x1, y1, x2, y2);
}

void TpqSVGEngine::RenderRoundRect(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2,
                                   double x3, double y3) {
  std::string s = "<rect x=\"";
  appendNum(s, x1);
  s += "\" y=\"";
  appendNum(s, y1);
  s += "\" width=\"";
  appendNum(s, std::fabs(x1 - x2));
  s += "\" height=\"";
  appendNum(s, std::fabs(y1 - y2));
  // (x3, y3) is the corner ellipse's size; SVG takes its radii.
  s += "\" rx=\"";
  appendNum(s, x3 / 2);
  s += "\" ry=\"";
  appendNum(s, y3 / 2);
  shape(s, &pen, brush);
}

void TpqSVGEngine::RenderEllipse(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2) {
  std::string s = "<ellipse cx=\"";
  // Box (10,20)–(30,60) gives centre (20,40) and radii 10 and 20.
  appendNum(s, x1 + (x2 - x1) / 2);
  s += "\" cy=\"";
  appendNum(s, y1 + (y2 - y1) / 2);
  s += "\" rx=\"";
  appendNum(s, std::fabs(x1 - x2) / 2);
  s += "\" ry=\"";
  appendNum(s, std::fabs(y1 - y2) / 2);
  shape(s, &pen, brush);
}

void TpqSVGEngine::RenderPolygon(const TpqPoints& points, int count, bool isClosed, const TPen& pen,
                                 const TBrush* brush) {
  // The count is clamped to the points available: 5 asked for with 3 given writes 3, and a
  // negative count writes none.
  const size_t n = std::min(points.size(), static_cast<size_t>(std::max(count, 0)));
  std::string s = isClosed ? "<polygon points=\"" : "<polyline points=\"";
  for (size_t i = 0; i < n; ++i) {
    if (i) s += ' ';
    appendNum(s, points[i].X);
    s += ',';
    appendNum(s, points[i].Y);
  }
  // A polygon is filled by alternate scan lines, as on the screen; an open line is never
  // filled.
  if (isClosed) s += "\" fill-rule=\"evenodd";
  shape(s, &pen, isClosed ? brush : nullptr);
}

// A shape of several figures is one path of closed figures, filled by the shape's rule, so
// inner figures cut their holes.
void TpqSVGEngine::RenderPolyPolygon(const TpqPoints& points, const std::vector<int>& parts, bool winding,
                                     const TPen& pen, const TBrush* brush) {
  // No figures means nothing is written at all.
  const std::vector<TpqPoints> figures = SplitFigures(points, parts);
  if (figures.empty()) return;
  std::string s = "<path d=\"";
  for (const TpqPoints& f : figures) {
    for (size_t i = 0; i < f.size(); ++i) {
      // Only the first figure's move has no leading space; each later figure starts a new subpath,
      // and every figure is closed with Z.
      s += i ? " L " : (&f == &figures.front() ? "M " : " M ");
      appendNum(s, f[i].X);
      s += ',';
      appendNum(s, f[i].Y);
    }
    s += " Z";
  }
  s += winding ? "\" fill-rule=\"nonzero" : "\" fill-rule=\"evenodd";
  shape(s, &pen, brush);
}

void TpqSVGEngine::RenderPolyBezier(const TpqPoints& points, int count, const TPen& pen) {
  const size_t n = std::min(points.size(), static_cast<size_t>(std::max(count, 0)));
  // No points means no element is written.
  if (n == 0) return;
  std::string s = "<path d=\"M ";
  appendNum(s, points[0].X);
  s += ',';
  appendNum(s, points[0].Y);
  s += ' ';
  // After the start point, each group of three points (two controls and an end) makes one C
  // segment, and points that do not fill a group are dropped. With 7 points there are two
  // segments; with 6, points 4 and 5 go unused.
  for (size_t i = 1; i + 2 < n; i += 3) {
    if (i > 1) s += ' ';
    s += 'C';
    for (size_t j = i; j < i + 3; ++j) {
      s += ' ';
      appendNum(s, points[j].X);
      s += ',';
      appendNum(s, points[j].Y);
    }
  }
  shape(s, &pen, nullptr);
}

void TpqSVGEngine::arcPath(ArcKind kind, const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                           double y2, double x3, double y3, double x4, double y4) {
  const double pi = std::numbers::pi;
  // The box gives the centre and radii; the two ray points give only the start and end angles,
  // measured counter-clockwise.
  const double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
  const double rx = std::fabs(x1 - x2) / 2, ry = std::fabs(y1 - y2) / 2;
  const double s = rayAngle(x3, y3, cx, cy), e = rayAngle(x4, y4, cx, cy);
  // Sets the large-arc flag when the counter-clockwise sweep from s to e is at least π. With s = 0
  // and e = 3π/2 it is 1; with s = 3π/2 and e = 0 the sweep is π/2, so it is 0.
  const int flag = ((e > s && e - s >= pi) || (s > e && s - e <= pi)) ? 1 : 0;
  std::string d = "<path d=\"M ";
  appendNum(d, cx + rx * std::cos(s));
  d += ' ';
  // The y term is subtracted because the angles run counter-clockwise on a y-down page.
  appendNum(d, cy - ry * std::sin(s));
  d += " A ";
  appendNum(d, rx);
  d += ' ';
  appendNum(d, ry);
  // A sweep flag of 0 draws the arc counter-clockwise on screen, from the start ray to the end
  // ray.
  d += " 0 " + std::to_string(flag) + " 0 ";
  appendNum(d, cx + rx * std::cos(e));
  d += ' ';
  appendNum(d, cy - ry * std::sin(e));
  // A pie runs back to the centre before closing, a chord closes straight across, and a bare arc
  // stays open and unfilled.
  if (kind == akPie) {
    d += " L ";
    appendNum(d, cx);
    d += ' ';
    appendNum(d, cy);
  }
  if (kind != akArc) d += " z";
  shape(d, &pen, kind == akArc ? nullptr : brush);
}

void TpqSVGEngine::RenderArc(const TPen& pen, double x1, double y1, double x2, double y2, double x3, double y3,
                             double x4, double y4) {
  arcPath(akArc, pen, nullptr, x1, y1, x2, y2, x3, y3, x4, y4);
}

void TpqSVGEngine::RenderPie(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2,
                             double x3, double y3, double x4, double y4) {
  arcPath(akPie, pen, brush, x1, y1, x2, y2, x3, y3, x4, y4);
}

void TpqSVGEngine::RenderChord(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2,
                               double x3, double y3, double x4, double y4) {
  arcPath(akChord, pen, brush, x1, y1, x2, y2, x3, y3, x4, y4);
}

// ---- Text ---------------------------------------------------------------------------------
void TpqSVGEngine::RenderText(TpqTextItem& item) {
  std::string text, chars;
  // text holds the code-page lines that are measured, and chars holds the UTF-8 markup lines that
  // are written.
  for (size_t i = 0; i < item.Lines.size(); ++i) {
    text += item.Lines[i];
    text += "\r\n";
    chars += MarkupLineUtf8(item, i);
    chars += "\r\n";
  }
  // Blanks are kept (the page preserves space), so the final line break must not show as one.
  text = StripFinalCRLF(text);
  chars = StripFinalCRLF(chars);
  // Measured on the font's bytes; the file holds the characters.
  const TSize size = TextSize(text, item.Font);

  // Set before the background rectangle, so the background turns with the text around the item's
  // origin.
  rotateNext(item.Rotation, item.X, item.Y);
  // The background has no pen; a clear brush leaves it hollow.
  rect(nullptr, &item.Brush, item.X, item.Y, item.X + size.cx, item.Y + size.cy);

  // The content, with every web address made a link when links are on.
  std::string content;
  if (PlainSheetPreferences().ActiveHyperLinks()) {
    size_t done = 0;
    int pos = 0;
    std::string link;
    for (;;) {
      // The code treats pos as one past the link's offset in chars, then moves it past the link so
      // the next search starts after it.
      FindHyperlink(chars, pos, link);
      // A trailing '&' belongs to the text around the address, not to it.
      while (!link.empty() && link.back() == '&') link.pop_back();
      if (link.empty()) break;
      const size_t at = static_cast<size_t>(pos - 1);
      appendEscaped(content, std::string_view(chars).substr(done, at - done), false);
      const bool full = link.compare(0, 5, "http:") == 0 || link.compare(0, 4, "ftp:") == 0;
      content += "<a xlink:href=\"";
      if (!full) content += "http://";
      appendEscaped(content, link, true);
      content += "\">";
      appendEscaped(content, link, false);
      content += "</a>";
      done = at + link.size();
      pos += static_cast<int>(link.size());
    }
    appendEscaped(content, std::string_view(chars).substr(done), false);
  } else {
    appendEscaped(content, chars, false);
  }

  const TFont& f = item.Font;
  // A font given by its cell height (as metafiles give it) is named by the size of its
  // characters, without the cell's internal leading.
  const int points = CssPointSize(f);
  std::string& o = fPage;
  o += "<text x=\"";
  appendNum(o, item.X);
  o += "\" y=\"";
  // The y given is the item's top, so the baseline sits one point size lower: 12 pt at 96 pixels
  // per inch adds 16 pixels.
  appendNum(o, item.Y + static_cast<double>(points) * f.PixelsPerInch() / 72.0);
  if (item.Rotation != 0) {
    o += "\" transform=\"rotate(" + std::to_string(360 - item.Rotation) + " ";
    appendNum(o, item.X);
    o += ' ';
    appendNum(o, item.Y);
    o += ')';
  }
  // A single line keeps the width its source (or our own measure) gave it: the reader's face
  // may run wider or narrower, and words would collide or drift apart. Where the face runs
  // wider, readers that leave textLength aside take the width from letter-spacing: what the
  // face's own width at the size the file names runs over, taken from every character (not
  // for a single character, which has none to space, nor for shaped text, whose joins spacing
  // would break). A face that runs narrower only leaves gaps, which a reader's text
  // extraction would take letter spacing for.
  const bool oneLine = !text.empty() && text.find('\n') == std::string::npos;
  double spacing = 0;
  if (oneLine) {
    // Uses the source's advance when it is positive, otherwise the width measured above.
    const double width = item.Advance > 0 ? item.Advance : size.cx;
    o += "\" textLength=\"";
    appendNum(o, width);
    o += "\" lengthAdjust=\"spacing";
    const std::u16string wide = LineText(item, 0);
    if (wide.size() > 1 && !vcl::NeedsShaping(wide)) {
      TFont shown(f);
      shown.SetSize(points);
      // With a width of 100 px, a measured 110 px at the named size and 10 characters, the spacing
      // is -1 px per character.
      spacing = (width - TextSize(text, shown).cx) / static_cast<double>(wide.size());
      // Only a narrowing of at least 0.01 px per character is written; anything smaller, or any
      // widening, leaves the spacing at 0.
      if (spacing > -0.01) spacing = 0;
    }
  }
  o += "\" style=\"";
  if (f.Italic()) o += "font-style: italic; ";
  if (f.Bold()) o += "font-weight: bold; ";
  o += "font-family: ";
  o += fontFamily(f.Name());
  o += ", ";
  // A generic family follows, for readers that lack the named face.
  o += GenericFontFamily(f);
  o += "; font-size: ";
  o += std::to_string(points);
  o += "pt";
  if (spacing != 0) {
    o += "; letter-spacing: ";
    appendNum(o, spacing);
    o += "px";
  }
  if (f.Underline() || f.StrikeOut()) {
    o += "; text-decoration:";
    if (f.Underline()) o += " underline";
    if (f.StrikeOut()) o += " line-through";
  }
  o += "; fill: ";
  appendColor(o, f.Color());
  o += "\">";
  o += content;
  o += "</text>\r\n";
}

// ---- Images -------------------------------------------------------------------------------
const TpqSVGImageSettings& TpqSVGEngine::imageFileFor(const TpqImageItem& item) {
  // The image must exist: RenderImage checks GetImage before it calls this.
  const TGraphic* g = GetImage(item.ImageIndex);
  const double gw = g->Width(), gh = g->Height();
  const TpqImageSettings& I = item.Settings;
  const double W = item.Width, H = item.Height;
  auto& list = fRegistry[item.ImageIndex];
  // A file is reused only when its format, its JPEG quality (for JPEG only), pixel format, source
  // DPI and ActualSize all match the item's settings.
  for (const auto& s : list) {
    if (s->OutputImageFormat() != I.OutputImageFormat()) continue;
    if (s->OutputImageFormat() == ifJPEG && s->JPEGQuality() != I.JPEGQuality()) continue;
    if (s->ImagePixelFormat() != I.ImagePixelFormat() || s->SourceDPI() != I.SourceDPI() ||
        s->ActualSize != I.ActualSize)
      continue;
    const bool sizeIsWH = s->ImageWidth == W && s->ImageHeight == H;
    const bool sizeIsNatural = s->ImageWidth == gw && s->ImageHeight == gh;
    bool match;
    // Then the sizes must fit. Two stretched items always share a file. A stretched file serves an
    // unstretched item only at the picture's natural size, and the reverse case needs the file to
    // be at natural size. Equal centring needs equal item sizes; differing centring needs both.
    if (s->Stretch && I.Stretch)
      match = true;
    else if (s->Stretch)
      match = gw == W && gh == H;
    else if (I.Stretch)
      match = sizeIsNatural;
    else if (s->Center == I.Center)
      match = sizeIsWH;
    else
      match = sizeIsWH && sizeIsNatural;
    if (match) return *s;
  }

  // Names run base_0_I, base_1_I and so on, so a base of "report" gives "report_0_I.jpg" for the
  // first file.
  const std::string base = FileName() + "_" + std::to_string(fImageCounter) + "_I";
  ++fImageCounter;
  auto s = std::make_unique<TpqSVGImageSettings>();
  s->Assign(I);
  s->DispWidth = item.BoxRect.Right - item.BoxRect.Left;
  s->DispHeight = item.BoxRect.Bottom - item.BoxRect.Top;
  s->ImageWidth = W;
  s->ImageHeight = H;
  std::unique_ptr<TBitmap> bmp = ImageToBitmap(item);
  const bool png = I.OutputImageFormat() == ifPNG;
  const std::string name = base + (png ? ".png" : ".jpg");
  std::unique_ptr<TMemoryStream> data;
  std::unique_ptr<TpqExtMemStream> pngData;
  // Image files go through CreateOutputFile too, so a failed export takes them away with
  // the pages.
  std::unique_ptr<TFileStream> file = CreateOutputFile(name);
  if (png) {
    pngData = BitmapToPNG(*bmp, clWhite);
    file->WriteBuffer(pngData->Memory(), pngData->Size());
  } else {
    data = BitmapToStream(*bmp, true, I.JPEGQuality());
    file->WriteBuffer(data->Memory(), data->Size());
  }
  file->Close();
  // Kept so that PrepareEMailInfo can attach every image file.
  fImageFiles.push_back(name);
  // Only the name after the last backslash is stored, so the page refers to the image relative to
  // its own location.
  s->FileName = ExtractAfterBackslash(name);
  list.push_back(std::move(s));
  // The settings are heap-owned by the list, so the returned reference stays valid as more files
  // are added.
  return *list.back();
}

void TpqSVGEngine::RenderImage(TpqImageItem& item) {
  // An item with no image writes nothing: no frame, no background and no picture element.
  if (!GetImage(item.ImageIndex)) return;
  const TpqSVGImageSettings& s = imageFileFor(item);
  const double p = item.Pen.Width();
  const TpqRect& box = item.BoxRect;
  // The frame box grows by the pen width on every side, so a box from 10 to 50 with a pen of 2
  // spans 8 to 52.
  const double L = box.Left - p, T = box.Top - p, R = box.Right + p, B = box.Bottom + p;
  if (item.Settings.DrawFrame) {
    // The sides follow the order left, right, top, bottom, matching the rows of lines below.
    const bool sides[4] = {item.Frame.Left, item.Frame.Right, item.Frame.Top, item.Frame.Bottom};
    const double lines[4][4] = {{L, T, L, B}, {R, T, R, B}, {L, T, R, T}, {L, B, R, B}};
    for (int i = 0; i < 4; ++i) {
      if (!sides[i]) continue;
      line(item.Pen, lines[i][0], lines[i][1], lines[i][2], lines[i][3]);
    }
  }
  rect(nullptr, &item.Brush, L, T, R, B);

  // The picture element takes the item's own position and size, not the box's.
  fPage += "<image x=\"";
  appendNum(fPage, item.X);
  fPage += "\" y=\"";
  appendNum(fPage, item.Y);
  fPage += "\" width=\"";
  appendNum(fPage, item.Width);
  fPage += "\" height=\"";
  appendNum(fPage, item.Height);
  // The picture fills the item's box: a stretched one takes the box's shape, not its own.
  fPage += "\" preserveAspectRatio=\"none\" xlink:href=\"";
  fPage += uriOf(s.FileName);
  fPage += "\" />\r\n";
}

}  // namespace quill
