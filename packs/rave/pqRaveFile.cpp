/*
 * Reads and writes Rave snapshot files, in which each page is a list of drawing commands with
 * coordinates stored in ten-thousandths of an inch, and replays them. TRaveSnapshot checks every
 * page once at load time, keeps only each page's size and where its record lies, and later
 * re-reads one page at a time on demand, caching the last one read. TRaveWriter frames each
 * command as an op byte plus a length-prefixed payload and patches each page's command count when
 * the page closes. TRPRenderStream walks a page's commands and calls its virtual drawing methods.
 * TRPRenderCanvas implements those methods by scaling inches into a destination rectangle on a
 * canvas. TRvSystem loads a file and hands it to a render object.
 */
#include "packs/rave/pqRaveFile.h"

#include <algorithm>
#include <cmath>

#include "engine/pqDocUtils.h"
#include "platform/Fonts.h"

namespace quill::packs {

namespace {

constexpr double kUnit = 10000.0;       // coordinates are stored in 1/10000 inch
constexpr uint32_t kMaxPage = 2000000;  // 200 inches

// How many numbers each op carries (after its text or image, if any).
int numberCount(TRaveOp op) {
  // These counts must match what the writer puts after each op. For example, roTextRect carries
  // x1, y1, x2, y2 and then x, y. Font, pen, brush and poly ops are parsed before this point and
  // never reach it.
  switch (op) {
    case roMoveTo:
    case roLineTo:
    case roTextLeft:
    case roTextRight:
    case roTextCenter:
    case roImage: return 2;
    case roTextJustify:
    case roTextField: return 3;
    case roRectangle:
    case roRectangleInt:
    case roEllipse:
    case roImageRect:
    case roImageRectInt:
    case roImageScaled: return 4;
    case roRoundRect:
    case roTextRect: return 6;
    case roArc:
    case roPie:
    case roChord: return 8;
    default: return 0;
  }
}

// Relies on the text ops, and likewise the image ops, lying in one unbroken range of TRaveOp
// values.
bool hasText(TRaveOp op) { return op >= roTextLeft && op <= roTextRect; }
bool hasImage(TRaveOp op) { return op >= roImage && op <= roImageScaled; }

// r covers only this command's payload. Font, pen, brush and the two poly ops have their own
// layouts and return early. All other ops read an optional text, then an optional image, then
// numberCount(op) numbers, in that order.
TRaveCommand readCommand(TRaveOp op, TpqByteReader& r, uint16_t version) {
  TRaveCommand c;
  c.Op = op;
  switch (op) {
    case roFont: {
      c.Font.SetName(ReadFaceName(r, version));
      c.Font.SetHeight(r.I32());
      // Only the low four style bits are kept.
      c.Font.SetStyle(r.U8() & 0x0F);
      c.Font.SetColor(static_cast<vcl::TColor>(r.U32()));
      c.Font.SetCharset(r.U8());
      // C++ % keeps the sign, so 3700 becomes 100 and -3700 becomes -100.
      c.Font.SetOrientation(r.I32() % 3600);
      // Negative heights are accepted as long as their magnitude is at most 2000; zero is
      // rejected.
      if (c.Font.Height() == 0 || std::abs(c.Font.Height()) > 2000)
        throw EpqReportFileError("a font has an impossible size");
      return c;
    }
    case roPen: {
      c.Pen.SetColor(static_cast<vcl::TColor>(r.U32()));
      c.Pen.SetWidth(r.I32());
      const uint8_t style = r.U8();
      // Range checks come before the cast, so an out-of-range byte never becomes a TPenStyle.
      if (c.Pen.Width() < 0 || c.Pen.Width() > 1000 || style > vcl::psInsideFrame)
        throw EpqReportFileError("a pen has an impossible width or style");
      c.Pen.SetStyle(static_cast<vcl::TPenStyle>(style));
      return c;
    }
    case roBrush: {
      c.Brush.SetColor(static_cast<vcl::TColor>(r.U32()));
      const uint8_t style = r.U8();
      if (style > vcl::bsDiagCross) throw EpqReportFileError("a brush has an impossible style");
      c.Brush.SetStyle(static_cast<vcl::TBrushStyle>(style));
      return c;
    }
    case roPolyline:
    case roPolygon: {
      const uint32_t n = r.U32();
      // Each point takes two I32 values, which is 8 bytes. With 100 bytes left, at most 12 points
      // are accepted, and the count is checked before resize allocates anything.
      if (n > r.Left() / 8) throw EpqReportFileError("a polygon's point count does not fit its command");
      c.Points.resize(n);
      for (TRavePoint& p : c.Points) {
        p.X = r.I32() / kUnit;
        p.Y = r.I32() / kUnit;
      }
      return c;
    }
    default: break;
  }
  if (hasText(op)) c.Text = ReadText(r, version);
  if (hasImage(op)) {
    const std::string bmp = r.Bytes();
    auto image = std::make_shared<vcl::TBitmap>();
    try {
      vcl::TMemoryStream s;
      s.WriteString(bmp);
      s.SetPosition(0);
      image->LoadFromStream(s);
    } catch (const vcl::Exception& e) {
      // Platform load errors are turned into report file errors so that readPage adds the page and
      // command names to them.
      throw EpqReportFileError("an image cannot be read: " + e.Message());
    }
    c.Image = std::move(image);
  }
  const int n = numberCount(op);
  // Int variants keep the stored integers as they are. Every other number is divided by kUnit, so
  // a stored 12500 becomes 1.25 inches.
  for (int i = 0; i < n; ++i) c.V.push_back(r.I32() / ((op == roRectangleInt || op == roImageRectInt) ? 1.0 : kUnit));
  return c;
}

}  // namespace

// ---- Reading ---------------------------------------------------------------------------
namespace {

// Page i's record: its size and commands.
TRavePage readPage(uint32_t i, uint16_t version, const std::vector<uint8_t>& info) {
  // The record holds the width, the height and the command count, followed by each command as an
  // op byte and a length-prefixed payload.
  const std::string name = "page " + std::to_string(i + 1);
  TRavePage page;
  TpqByteReader r(info, "the record of " + name);
  const uint32_t w = r.U32(), h = r.U32();
  if (w == 0 || h == 0 || w > kMaxPage || h > kMaxPage) throw EpqReportFileError(name + " has an impossible size");
  // A stored 85000 becomes 8.5 inches.
  page.Width = w / kUnit;
  page.Height = h / kUnit;
  const uint32_t count = r.U32();
  // A command needs at least its op byte and its length.
  if (count > r.Left() / 5)
    throw EpqReportFileError(name + ": the command count " + std::to_string(count) + " does not fit the file");
  // Safe to reserve because the count was just bounded by the bytes left.
  page.Commands.reserve(count);
  for (uint32_t k = 0; k < count; ++k) {
    const std::string cname = name + ", command " + std::to_string(k + 1);
    const uint8_t op = r.U8();
    // The payload is taken as its own block, so a command's reader cannot run into the next
    // command.
    const std::string payload = r.Bytes();
    if (op < roFont || op > roLast) throw EpqReportFileError(cname + " has the unknown kind " + std::to_string(op));
    TpqByteReader pr(reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), cname);
    try {
      page.Commands.push_back(readCommand(static_cast<TRaveOp>(op), pr, version));
    } catch (const EpqReportFileError& e) {
      const std::string m = e.Message();
      // The command name is added only if the message does not already start with it, so the
      // prefix never appears twice.
      throw EpqReportFileError(m.rfind(cname, 0) == 0 ? m : cname + ": " + m);
    }
  }
  return page;
}

}  // namespace

// Every page is parsed in full here to check it, but only its size is kept. The new state is
// swapped in under the lock only after all checks pass, so a failed load leaves the earlier
// snapshot in place.
void TRaveSnapshot::load(std::shared_ptr<TpqPageFileSource> source) {
  std::vector<PageEntry> pages;
  // Each page is read whole once, to check it and take its size, then let go.
  TpqPageFileIndex c =
      IndexPageFile(*source, kRaveFileKind, false, [&](uint32_t i, uint16_t version, const std::vector<uint8_t>& info) {
        const TRavePage page = readPage(i, version, info);
        pages.push_back(PageEntry{page.Width, page.Height, {}});
      });
  TpqByteReader header(c.Header, "the header");
  std::string title = ReadTitle(header, c.Version);
  for (size_t i = 0; i < c.Pages.size(); ++i) {
    // A snapshot page must hold commands only; any drawing attached to it makes the file invalid.
    if (!c.Pages[i].Drawings.empty())
      throw EpqReportFileError("page " + std::to_string(i + 1) + " has metafiles (commands expected)");
    // Indexes pages in the order the callback appended them.
    pages[i].Info = c.Pages[i].InfoPlace;
  }
  std::lock_guard<std::mutex> hold(fPageLock);
  fTitle = std::move(title);
  fVersion = c.Version;
  fPages = std::move(pages);
  fSource = std::move(source);
  // Zero never matches a 1-based page number, so the next Page call always reads afresh.
  fPageNo = 0;
  fPage.reset();
}

void TRaveSnapshot::LoadFromBytes(const uint8_t* data, size_t size) {
  load(MemoryPageSource(std::vector<uint8_t>(data, data + size)));
}

void TRaveSnapshot::LoadFromFile(const std::string& fileName) {
  std::shared_ptr<TpqPageFileSource> source = FilePageSource(fileName);
  try {
    load(std::move(source));
  } catch (const EpqReportFileError& e) {
    RaiseForFile(fileName, e);
  }
}

const TRaveSnapshot::PageEntry& TRaveSnapshot::entry(int n) const {
  // A number outside 1..PageCount goes to vcl::ListIndexError.
  if (n < 1 || n > PageCount()) vcl::ListIndexError(n);
  return fPages[static_cast<size_t>(n - 1)];
}

double TRaveSnapshot::PageWidth(int n) const { return entry(n).Width; }
double TRaveSnapshot::PageHeight(int n) const { return entry(n).Height; }

std::shared_ptr<const TRavePage> TRaveSnapshot::Page(int n) const {
  const PageEntry& e = entry(n);
  // The lock guards the one-page cache (fPage and fPageNo) against concurrent Page calls.
  std::lock_guard<std::mutex> hold(fPageLock);
  if (fPageNo != n) {
    // Reads and parses the page's block again whenever a different page is asked for. Callers
    // holding an older shared_ptr keep their page alive after the cache moves on.
    fPage = std::make_shared<TRavePage>(readPage(static_cast<uint32_t>(n - 1), fVersion, ReadBlock(*fSource, e.Info)));
    fPageNo = n;
  }
  return fPage;
}

// ---- Writing ---------------------------------------------------------------------------
namespace {
// Inches to stored units: 1.25 becomes 12500. Half-even rounding sends 0.00005 inches (0.5 units)
// to 0.
int32_t enc(double inches) { return static_cast<int32_t>(vcl::RoundHalfEven(inches * kUnit)); }
}  // namespace

// The pending payload is framed as op byte, u32 length, then bytes, and counted toward the page.
void TRaveWriter::endCommand() {
  if (!fInCmd) return;
  fPage.U8(fOp);
  fPage.U32(static_cast<uint32_t>(fCmd.Data().size()));
  fPage.Data().insert(fPage.Data().end(), fCmd.Data().begin(), fCmd.Data().end());
  fCmd.Data().clear();
  ++fCount;
  fInCmd = false;
}

TpqByteWriter& TRaveWriter::cmd(TRaveOp op) {
  endCommand();
  // A drawing call made before any BeginPage opens an 8.5 x 11 inch page.
  if (!fOpen) BeginPage(8.5, 11);
  fOp = op;
  fInCmd = true;
  // The caller writes the payload into this buffer. It is framed only when the next command or
  // page begins.
  return fCmd;
}

void TRaveWriter::BeginPage(double w, double h) {
  endCommand();
  if (fOpen) {
    // Patch the command count of the finished page.
    std::vector<uint8_t>& d = fPage.Data();
    // Bytes 8..11 hold the count placeholder written below, stored low byte first, so 300 commands
    // give 44, 1, 0, 0.
    for (int i = 0; i < 4; ++i) d[8 + static_cast<size_t>(i)] = static_cast<uint8_t>(fCount >> (8 * i));
    fContent.Pages.push_back({std::move(d), {}});
  }
  fPage = TpqByteWriter();
  fPage.U32(static_cast<uint32_t>(enc(w)));
  fPage.U32(static_cast<uint32_t>(enc(h)));
  fPage.U32(0);
  fCount = 0;
  fOpen = true;
}

void TRaveWriter::SetFont(const vcl::TFont& f) {
  TpqByteWriter& c = cmd(roFont);
  // Kept because WriteText receives the current font along with the text.
  fFont.Assign(f);
  WriteFaceName(c, fVersion, f.Name());
  c.I32(f.Height());
  c.U8(f.Style());
  c.U32(static_cast<uint32_t>(f.Color()));
  c.U8(f.Charset());
  c.I32(f.Orientation());
}

void TRaveWriter::SetPen(const vcl::TPen& p) {
  TpqByteWriter& c = cmd(roPen);
  c.U32(static_cast<uint32_t>(p.Color()));
  c.I32(p.Width());
  c.U8(p.Style());
}

void TRaveWriter::SetBrush(const vcl::TBrush& b) {
  TpqByteWriter& c = cmd(roBrush);
  c.U32(static_cast<uint32_t>(b.Color()));
  c.U8(b.Style());
}

// Expects a local writer named c and encodes each value as inches with enc.
#define PQ_NUMS(...) \
  for (double v : {__VA_ARGS__}) c.I32(enc(v))

void TRaveWriter::MoveTo(double x, double y) {
  TpqByteWriter& c = cmd(roMoveTo);
  PQ_NUMS(x, y);
}
void TRaveWriter::LineTo(double x, double y) {
  TpqByteWriter& c = cmd(roLineTo);
  PQ_NUMS(x, y);
}
void TRaveWriter::Rectangle(double x1, double y1, double x2, double y2) {
  TpqByteWriter& c = cmd(roRectangle);
  PQ_NUMS(x1, y1, x2, y2);
}
void TRaveWriter::RectangleInt(const vcl::TRect& r) {
  TpqByteWriter& c = cmd(roRectangleInt);
  // Raw integers, not scaled by kUnit, matching the reader's divisor of 1.0 for this op.
  for (int v : {r.Left, r.Top, r.Right, r.Bottom}) c.I32(v);
}
void TRaveWriter::RoundRect(double x1, double y1, double x2, double y2, double x3, double y3) {
  TpqByteWriter& c = cmd(roRoundRect);
  PQ_NUMS(x1, y1, x2, y2, x3, y3);
}
void TRaveWriter::Ellipse(double x1, double y1, double x2, double y2) {
  TpqByteWriter& c = cmd(roEllipse);
  PQ_NUMS(x1, y1, x2, y2);
}
void TRaveWriter::Arc(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4) {
  TpqByteWriter& c = cmd(roArc);
  PQ_NUMS(x1, y1, x2, y2, x3, y3, x4, y4);
}
void TRaveWriter::Pie(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4) {
  TpqByteWriter& c = cmd(roPie);
  PQ_NUMS(x1, y1, x2, y2, x3, y3, x4, y4);
}
void TRaveWriter::Chord(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4) {
  TpqByteWriter& c = cmd(roChord);
  PQ_NUMS(x1, y1, x2, y2, x3, y3, x4, y4);
}
void TRaveWriter::Polyline(const std::vector<TRavePoint>& pts) {
  TpqByteWriter& c = cmd(roPolyline);
  c.U32(static_cast<uint32_t>(pts.size()));
  for (const TRavePoint& p : pts) PQ_NUMS(p.X, p.Y);
}
void TRaveWriter::Polygon(const std::vector<TRavePoint>& pts) {
  TpqByteWriter& c = cmd(roPolygon);
  c.U32(static_cast<uint32_t>(pts.size()));
  for (const TRavePoint& p : pts) PQ_NUMS(p.X, p.Y);
}
// Text first, then the numbers, which is the order readCommand reads them in.
void TRaveWriter::text(TRaveOp op, const TpqReportText& t, std::initializer_list<double> numbers) {
  TpqByteWriter& c = cmd(op);
  WriteText(c, fVersion, t, fFont);
  for (double v : numbers) c.I32(enc(v));
}

namespace {
// Byte strings and UTF-16 strings are stored as the two text forms.
TpqReportText bytes(const std::string& t) { return TpqReportText::FromBytes(t); }
TpqReportText chars(std::u16string_view t) { return TpqReportText::FromWide(std::u16string(t)); }
}  // namespace

void TRaveWriter::TextLeft(const std::string& t, double x, double y) { text(roTextLeft, bytes(t), {x, y}); }
void TRaveWriter::TextRight(const std::string& t, double x, double y) { text(roTextRight, bytes(t), {x, y}); }
void TRaveWriter::TextCenter(const std::string& t, double x, double y) { text(roTextCenter, bytes(t), {x, y}); }
void TRaveWriter::TextJustify(const std::string& t, double x, double y, double w) {
  text(roTextJustify, bytes(t), {x, y, w});
}
void TRaveWriter::TextField(const std::string& t, double x, double y, double w) {
  text(roTextField, bytes(t), {x, y, w});
}
void TRaveWriter::TextRect(double x1, double y1, double x2, double y2, const std::string& t, double x, double y) {
  text(roTextRect, bytes(t), {x1, y1, x2, y2, x, y});
}
void TRaveWriter::TextLeft(std::u16string_view t, double x, double y) { text(roTextLeft, chars(t), {x, y}); }
void TRaveWriter::TextRight(std::u16string_view t, double x, double y) { text(roTextRight, chars(t), {x, y}); }
void TRaveWriter::TextCenter(std::u16string_view t, double x, double y) { text(roTextCenter, chars(t), {x, y}); }
void TRaveWriter::TextJustify(std::u16string_view t, double x, double y, double w) {
  text(roTextJustify, chars(t), {x, y, w});
}
void TRaveWriter::TextField(std::u16string_view t, double x, double y, double w) {
  text(roTextField, chars(t), {x, y, w});
}
void TRaveWriter::TextRect(double x1, double y1, double x2, double y2, std::u16string_view t, double x, double y) {
  text(roTextRect, chars(t), {x1, y1, x2, y2, x, y});
}

namespace {
// The bitmap is serialised with SaveToStream, and readCommand loads it back with LoadFromStream.
std::string bmpBytes(const vcl::TBitmap& b) {
  vcl::TMemoryStream s;
  b.SaveToStream(s);
  return s.AsString();
}
}  // namespace

void TRaveWriter::Image(const vcl::TBitmap& b, double x, double y) {
  TpqByteWriter& c = cmd(roImage);
  c.Bytes(bmpBytes(b));
  PQ_NUMS(x, y);
}
void TRaveWriter::ImageRect(const vcl::TBitmap& b, double x1, double y1, double x2, double y2) {
  TpqByteWriter& c = cmd(roImageRect);
  c.Bytes(bmpBytes(b));
  PQ_NUMS(x1, y1, x2, y2);
}
void TRaveWriter::ImageRectInt(const vcl::TBitmap& b, const vcl::TRect& r) {
  TpqByteWriter& c = cmd(roImageRectInt);
  c.Bytes(bmpBytes(b));
  for (int v : {r.Left, r.Top, r.Right, r.Bottom}) c.I32(v);
}
void TRaveWriter::ImageScaled(const vcl::TBitmap& b, double x, double y, double sx, double sy) {
  TpqByteWriter& c = cmd(roImageScaled);
  c.Bytes(bmpBytes(b));
  PQ_NUMS(x, y, sx, sy);
}
#undef PQ_NUMS

std::vector<uint8_t> TRaveWriter::Bytes() {
  if (fOpen) {
    // The 1 x 1 page this starts is never pushed, because fOpen is cleared right after.
    BeginPage(1, 1);  // closes the last page
    fOpen = false;
  }
  TpqByteWriter h;
  WriteTitle(h, fVersion, fTitle);
  fContent.Header = std::move(h.Data());
  fContent.Version = fVersion;
  std::vector<uint8_t> out = WritePageFile(kRaveFileKind, fContent);
  return out;
}

void TRaveWriter::SaveToFile(const std::string& fileName) {
  std::vector<uint8_t> bytes = Bytes();
  vcl::TFileStream f(fileName, vcl::fmCreate);
  f.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  f.Close();
}

// ---- Render stream -----------------------------------------------------------------------
double TRPRenderStream::FontAscent() const { return vcl::GetTextMetrics(fFont).Ascent / 96.0; }

double TRPRenderStream::TextWidth(const TpqReportText& text) const { return ReportTextWidth(text, fFont) / 96.0; }

// Moves d along the baseline turned by FontRotation degrees. y is decreased because page y grows
// downward, so at 90 degrees d = 1 gives x + 0, y - 1.
void TRPRenderStream::Advance(double& x, double& y, double d) const {
  const double a = FontRotation() * M_PI / 180.0;
  x += d * std::cos(a);
  y -= d * std::sin(a);
}

// Moves by width - w and then by w, ending at the field's far end, and right-aligns the text
// there. With width 2 and a text 0.5 wide, the text ends 2 inches along the baseline.
void TRPRenderStream::TextInField(const TpqReportText& text, double& x, double& y, double width) {
  const double w = TextWidth(text);
  Advance(x, y, width - w);
  Advance(x, y, w);
  RightText(text, x, y);
}

void TRPRenderStream::Render(const TRaveSnapshot& snapshot, vcl::TStream* outputStream,
                             const std::string& outputFileName, int first, int last) {
  // A negative last means up to the final page; first is raised to at least 1.
  if (last < 0) last = snapshot.PageCount();
  fStream = outputStream;
  fOutputFileName = outputFileName;
  fSnapshotTitle = snapshot.Title();
  fFont = vcl::TFont();
  fPen = vcl::TPen();
  fBrush = vcl::TBrush();
  fPage = 0;
  DocBegin();
  // Font, pen and brush are reset once per render and carry over from page to page. The pen
  // position is reset on every page.
  for (int n = std::max(1, first); n <= last && n <= snapshot.PageCount(); ++n) {
    // held keeps the page alive even if the snapshot's cache moves to another page.
    const std::shared_ptr<const TRavePage> held = snapshot.Page(n);
    const TRavePage& page = *held;
    fPage = n;
    fPageWidth = page.Width;
    fPageHeight = page.Height;
    fPenPos = {};
    PageBegin();
    for (const TRaveCommand& c : page.Commands) {
      const std::vector<double>& v = c.V;
      switch (c.Op) {
        case roFont: fFont = c.Font; break;
        case roPen: fPen = c.Pen; break;
        case roBrush: fBrush = c.Brush; break;
        case roMoveTo: MoveTo(v[0], v[1]); break;
        case roLineTo: LineTo(v[0], v[1]); break;
        case roRectangle: Rectangle(v[0], v[1], v[2], v[3]); break;
        case roRectangleInt:
          RectangleInt(vcl::Rect(static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                                 static_cast<int>(v[3])));
          break;
        case roRoundRect: RoundRect(v[0], v[1], v[2], v[3], v[4], v[5]); break;
        case roEllipse: Ellipse(v[0], v[1], v[2], v[3]); break;
        case roArc: Arc(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]); break;
        case roPie: Pie(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]); break;
        case roChord: Chord(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]); break;
        case roPolyline: Polyline(c.Points); break;
        case roPolygon: Polygon(c.Points); break;
        case roTextLeft: LeftText(c.Text, v[0], v[1]); break;
        case roTextRight: RightText(c.Text, v[0], v[1]); break;
        case roTextCenter: CenterText(c.Text, v[0], v[1]); break;
        case roTextJustify: JustifyText(c.Text, v[0], v[1], v[2]); break;
        case roTextField: {
          double x = v[0], y = v[1];
          TextInField(c.Text, x, y, v[2]);
          break;
        }
        case roTextRect: TextRect(v[0], v[1], v[2], v[3], c.Text, v[4], v[5]); break;
        case roImage: PrintImage(*c.Image, v[0], v[1]); break;
        case roImageRect: StretchImage(*c.Image, v[0], v[1], v[2], v[3]); break;
        case roImageRectInt:
          StretchImageInt(
              vcl::Rect(static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3])),
              *c.Image);
          break;
        case roImageScaled: ScaledImage(*c.Image, v[0], v[1], v[2], v[3]); break;
      }
    }
  }
  DocEnd();
  fStream = nullptr;
}

// ---- Canvas renderer ----------------------------------------------------------------------
void TRPRenderCanvas::RenderPage(const TRaveSnapshot& snapshot, int n) {
  // Pixels per inch along each axis. An 816-pixel-wide destination for an 8.5-inch page gives 96.
  fSX = fDest.Width() / snapshot.PageWidth(n);
  fSY = fDest.Height() / snapshot.PageHeight(n);
  Render(snapshot, nullptr, "", n, n);
}

// Offsets by the destination's corner after scaling and rounding.
int TRPRenderCanvas::X(double in) const { return fDest.Left + static_cast<int>(vcl::RoundHalfEven(in * fSX)); }
int TRPRenderCanvas::Y(double in) const { return fDest.Top + static_cast<int>(vcl::RoundHalfEven(in * fSY)); }

void TRPRenderCanvas::prepare(bool pen, bool brush) {
  if (pen) {
    fCanvas.Pen() = ConverterPen();
    // Pen widths are stored as pixels at 96 per inch and scaled with fSX, with a floor of 1. A
    // width of 2 at fSX 300 gives 6.25, drawn as 6.
    fCanvas.Pen().SetWidth(std::max(1, static_cast<int>(vcl::RoundHalfEven(ConverterPen().Width() * fSX / 96))));
  }
  if (brush) fCanvas.Brush() = ConverterBrush();
}

void TRPRenderCanvas::Arc(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4) {
  prepare(true, false);
  fCanvas.Arc(X(x1), Y(y1), X(x2), Y(y2), X(x3), Y(y3), X(x4), Y(y4));
}
void TRPRenderCanvas::Chord(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4) {
  prepare(true, true);
  fCanvas.Chord(X(x1), Y(y1), X(x2), Y(y2), X(x3), Y(y3), X(x4), Y(y4));
}
void TRPRenderCanvas::Pie(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4) {
  prepare(true, true);
  fCanvas.Pie(X(x1), Y(y1), X(x2), Y(y2), X(x3), Y(y3), X(x4), Y(y4));
}
void TRPRenderCanvas::Ellipse(double x1, double y1, double x2, double y2) {
  prepare(true, true);
  fCanvas.Ellipse(X(x1), Y(y1), X(x2), Y(y2));
}
void TRPRenderCanvas::Rectangle(double x1, double y1, double x2, double y2) {
  prepare(true, true);
  fCanvas.Rectangle(X(x1), Y(y1), X(x2), Y(y2));
}
void TRPRenderCanvas::RectangleInt(const vcl::TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
void TRPRenderCanvas::RoundRect(double x1, double y1, double x2, double y2, double x3, double y3) {
  prepare(true, true);
  // Corner sizes are scaled and truncated but not offset, since they are extents rather than
  // positions.
  fCanvas.RoundRect(X(x1), Y(y1), X(x2), Y(y2), static_cast<int>(x3 * fSX), static_cast<int>(y3 * fSY));
}
void TRPRenderCanvas::LineTo(double x, double y) {
  prepare(true, false);
  // Draws from the stored pen position before the base class updates it; reversing the order would
  // draw a zero-length line.
  fCanvas.MoveTo(X(PenPos().X), Y(PenPos().Y));
  fCanvas.LineTo(X(x), Y(y));
  TRPRenderStream::LineTo(x, y);
}
void TRPRenderCanvas::Polyline(const std::vector<TRavePoint>& pts) {
  prepare(true, false);
  std::vector<vcl::TPoint> p;
  for (const TRavePoint& q : pts) p.push_back({X(q.X), Y(q.Y)});
  fCanvas.Polyline(p.data(), static_cast<int>(p.size()));
}
void TRPRenderCanvas::Polygon(const std::vector<TRavePoint>& pts) {
  prepare(true, true);
  std::vector<vcl::TPoint> p;
  for (const TRavePoint& q : pts) p.push_back({X(q.X), Y(q.Y)});
  fCanvas.Polygon(p.data(), static_cast<int>(p.size()));
}

void TRPRenderCanvas::text(const TpqReportText& s, double x, double yBaseline) {
  fCanvas.Font() = ConverterFont();
  // Font height is scaled with fSY from its 96-per-inch size.
  fCanvas.Font().SetHeight(static_cast<int>(vcl::RoundHalfEven(ConverterFont().Height() * fSY / 96)));
  fCanvas.Brush().SetStyle(vcl::bsClear);
  // The baseline minus the ascent gives the top the canvas draws from. The clear brush leaves the
  // background behind the text unfilled.
  ReportTextOut(fCanvas, X(x), Y(yBaseline - FontAscent()), s);
}

void TRPRenderCanvas::LeftText(const TpqReportText& s, double x, double y) { text(s, x, y); }
// Right and centre alignment shift x by all or half of the text's width in inches.
void TRPRenderCanvas::RightText(const TpqReportText& s, double x, double y) { text(s, x - TextWidth(s), y); }
void TRPRenderCanvas::CenterText(const TpqReportText& s, double x, double y) { text(s, x - TextWidth(s) / 2, y); }
void TRPRenderCanvas::JustifyText(const TpqReportText& s, double x, double y, double w) {
  const TpqTextRun run = TextRunFor(s, ConverterFont());
  // Byte text is padded by Justify to w inches, measured as w*96 pixels.
  if (!run.IsWide) return text(TpqReportText::FromBytes(Justify(run.Bytes, ConverterFont(), w * 96)), x, y);
  // Characters: the extra room spread over the spaces as the canvas draws them.
  const int spaces = static_cast<int>(std::count(run.Chars.begin(), run.Chars.end(), u' '));
  const int extra = static_cast<int>(vcl::RoundHalfEven((w - TextWidth(s)) * fSX));
  if (spaces > 0 && extra > 0) fCanvas.SetTextJustification(extra, spaces);
  text(s, x, y);
  // Justification is reset so later text on the canvas is unaffected.
  fCanvas.SetTextJustification(0, 0);
}
void TRPRenderCanvas::TextRect(double x1, double y1, double x2, double y2, const TpqReportText& s, double x, double y) {
  prepare(true, true);
  // The rectangle is filled only when the brush is not clear, then the text is drawn over it.
  if (ConverterBrush().Style() != vcl::bsClear) fCanvas.FillRect(vcl::Rect(X(x1), Y(y1), X(x2), Y(y2)));
  text(s, x, y);
}
void TRPRenderCanvas::PrintImage(const vcl::TGraphic& g, double x, double y) {
  // Drawn at natural size at 96 pixels per inch, so a 192-pixel-wide image spans 2 inches.
  fCanvas.StretchDraw(vcl::Rect(X(x), Y(y), X(x + g.Width() / 96.0), Y(y + g.Height() / 96.0)), g);
}
void TRPRenderCanvas::StretchImage(const vcl::TGraphic& g, double x1, double y1, double x2, double y2) {
  fCanvas.StretchDraw(vcl::Rect(X(x1), Y(y1), X(x2), Y(y2)), g);
}
void TRPRenderCanvas::StretchImageInt(const vcl::TRect& r, const vcl::TGraphic& g) {
  StretchImage(g, r.Left, r.Top, r.Right, r.Bottom);
}
void TRPRenderCanvas::ScaledImage(const vcl::TGraphic& g, double x, double y, double sx, double sy) {
  // sx and sy multiply that natural size.
  StretchImage(g, x, y, x + g.Width() * sx / 96.0, y + g.Height() * sy / 96.0);
}

// ---- System and project -------------------------------------------------------------------
void TRvSystem::Execute() {
  TRaveSnapshot snapshot;
  snapshot.LoadFromFile(SystemFilerFileName);
  // The snapshot is always loaded, but it is rendered only for file output that is not native and
  // when a render object is set.
  if (DefaultDest == rdFile && !DoNativeOutput && RenderObject)
    RenderObject->Render(snapshot, OutputStream, OutputFileName);
}

void TRvProject::Execute() {
  // Does nothing when no engine is set.
  if (Engine) Engine->Execute();
}

}  // namespace quill::packs
