/*
 * Adds drawing objects and pictures to the BIFF5 worksheet writer, each as records appended to the
 * base's cell buffer of the open worksheet. Lines, rectangles, ovals, polygons and text boxes
 * become OBJ records of their own type; arcs, pies, chords and Bézier curves are drawn into
 * metafiles and, like images and the sheet background, written as picture objects whose data fill
 * an IMDATA record and its CONTINUE records. AnchorOf turns pixel boxes into cells and offsets
 * from the column width table and the row heights measured from the page's texts, which restart
 * with every page, so an object sees only the heights measured before it. Each OBJ record carries
 * fPictureCount as its id.
 */
#include "sheets/pqExXLSEng.h"

#include <algorithm>
#include <cmath>

#include "platform/Wmf.h"

namespace quill {

namespace {

constexpr uint16_t kObj = 0x005D, kImData = 0x007F, kContinue = 0x003C, kCoordList = 0x00A9;
constexpr uint16_t otLine = 1, otRectangle = 2, otOval = 3, otTextBox = 6, otPicture = 8, otPolygon = 9;
// Picture data beyond this many bytes leaves the first IMDATA record for CONTINUE records of at
// most this size each.
constexpr size_t kImDataChunk = 2068;
// Bytes that metafileData drops from the front of the converted WMF.
constexpr size_t kPlaceableHeader = 22;
constexpr size_t kImDataHeader = 8;  // format, environment, data length
// Readers refuse records of 20000 bytes or more.
constexpr size_t kLongestBitmapRecord = 20000;
constexpr double kCoordRange = 16384;  // a polygon's point list spans its box in these units

// Rounds in the current rounding mode, ties to even by default: rnd(2.5) is 2, rnd(3.5) is 4.
double rnd(double v) { return std::nearbyint(v); }
// Clamps to a record word, so a negative anchor value becomes 0 and 70000 becomes 65535.
uint16_t word(long long v) { return static_cast<uint16_t>(std::clamp<long long>(v, 0, 0xFFFF)); }

// Horizontal code 2, 4, 6 or 14 plus vertical 16, 32 or 48: centred and bottom-aligned gives 4 +
// 48 = 52, and any other alignment falls to 2 and 16.
uint8_t alignmentCode(TpqHAlignment h, TpqVAlignment v) {
  uint8_t a = h == haRight ? 6 : h == haCenter ? 4 : h == haJustify ? 14 : 2;
  return static_cast<uint8_t>(a + (v == vaCenter ? 32 : v == vaBottom ? 48 : 16));
}

}  // namespace

TpqExExcelEngine::TpqExExcelEngine(TComponent* owner) : TpqCustomExcelEngine(owner) {}

bool TpqExExcelEngine::CheckImageFormat(TpqOutputImageFormat format, std::string& errorMessage) {
  // Only these two formats have a writer below (writeBitmap and metafileData).
  if (format == ifBMP || format == ifMetafile) return true;
  errorMessage = "The Excel Engine supports only  BMP and Metafile image formats";
  return false;
}

void TpqExExcelEngine::RenderDocBegin() {
  TpqCustomExcelEngine::RenderDocBegin();
  // Row heights are indexed by row within the page, so they start empty with the document and with
  // every page.
  fRowHeights.clear();
}

void TpqExExcelEngine::RenderPageBegin() {
  TpqCustomExcelEngine::RenderPageBegin();
  fRowHeights.clear();
}

void TpqExExcelEngine::RenderText(TpqTextItem& item) {
  TpqCustomExcelEngine::RenderText(item);
  // Page-relative, to index fRowHeights; rows outside a word's range are not measured.
  const int row = CellRow(item) - PageRowOffset();
  if (row < 0 || row > 0xFFFF) return;
  TFont arial;
  arial.SetName("Arial");
  arial.SetSize(10);
  // A row is at least as high as a 10-point Arial letter, higher when the item's font is larger;
  // the row keeps the largest height of its texts.
  int height = std::max(TextSize("W", arial).cy, TextSize("W", item.Font).cy);
  // 0 marks a row without text (one letter high when anchoring).
  if (static_cast<int>(fRowHeights.size()) <= row) fRowHeights.resize(static_cast<size_t>(row) + 1, 0);
  int& h = fRowHeights[static_cast<size_t>(row)];
  h = std::max(h, height);
}

// ---- Anchoring ---------------------------------------------------------------------------
int TpqExExcelEngine::columnWidthPx(int column) const {
  // A column in the width table gets the default width scaled by its entry over 8.43: cw 64,
  // ScaleX 1 and entry 16.86 give 128 pixels; a column without an entry gets 64.
  const double cw = ColumnWidthPx();
  const double sx = const_cast<TpqExExcelEngine*>(this)->Formatting().ScaleX;
  for (const auto& [c, w] : ColumnWidthTable())
    if (c == column) return static_cast<int>(rnd(cw * w / sx / 8.43));
  return static_cast<int>(rnd(cw / sx));
}

int TpqExExcelEngine::rowHeightPx(int row) const {
  // A row with measured text has its measured height; any other row, including those past the
  // measured ones, has the truncated letter height.
  if (row >= 0 && row < static_cast<int>(fRowHeights.size()) && fRowHeights[static_cast<size_t>(row)] > 0)
    return fRowHeights[static_cast<size_t>(row)];
  return static_cast<int>(std::trunc(LetterHeightPx()));
}

// The start cell comes from the uniform grid (ColumnWidthPx, RowHeightPx), the end cell from
// walking the real widths and heights from there; horizontal offsets are in 1/1024 of a column,
// vertical ones in 1/256 of a row.
TpqExExcelEngine::Anchor TpqExExcelEngine::AnchorOf(double left, double top, double right, double bottom) {
  Anchor a;
  const double cw = ColumnWidthPx(), rh = RowHeightPx(), h = LetterHeightPx();
  // Columns.
  double c = std::max(left, 0.0) / cw;
  a.ColL = static_cast<int>(std::trunc(c));
  int e = std::max(columnWidthPx(a.ColL), 1);
  a.DxL = static_cast<int>(std::trunc((c - a.ColL) * cw / e * 1024));
  a.ColR = a.ColL;
  a.DxR = 0;
  // r is the right edge measured from ColL's left: with cw 64, left 100 and right 200, ColL is 1
  // and DxL 576, and r 136 passes columns 1 and 2 and leaves 8 in column 3, so ColR 3 and DxR 128.
  // A zero r keeps ColR at ColL with DxR 0.
  double r = (c - a.ColL) * cw + (right - left);
  while (r > 0) {
    if (r <= e) {
      a.DxR = static_cast<int>(rnd(r / e * 1024));
      break;
    }
    r -= e;
    ++a.ColR;
    e = std::max(columnWidthPx(a.ColR), 1);
  }
  // Rows.
  double q = top / rh;
  // The row index takes the absolute value of top/rh, while DyT is kept within 0..256.
  a.RwT = static_cast<int>(std::trunc(std::fabs(q)));
  int eh = std::max(rowHeightPx(a.RwT), 1);
  a.DyT = std::min(256, static_cast<int>(std::trunc((q - a.RwT) * rh / eh * 256)));
  if (a.DyT < 0) a.DyT = 0;
  // How far the bottom reaches past the end of row RwT; negative means the box ends inside that
  // row.
  double g = (bottom - top) - eh + eh * a.DyT / 256.0;
  if (g < 0) {
    a.RwB = a.RwT;
    a.DyB = static_cast<int>(rnd((eh + g) / eh * 256));
  } else {
    // Measured rows are walked first; past them each row counts one letter height.
    double sum = 0;
    int k = a.RwT + 1;
    bool found = false;
    for (; k < static_cast<int>(fRowHeights.size()); ++k) {
      int hk = std::max(rowHeightPx(k), 1);
      if (g < sum + hk) {
        a.RwB = k;
        a.DyB = static_cast<int>(std::trunc((g - sum) / hk * 256));
        found = true;
        break;
      }
      sum += hk;
    }
    if (!found) {
      // With rh and letter height 16, top 40, bottom 80 and no measured rows: RwT 2, DyT 128, g 40
      // - 16 + 8 = 32, gp 2, so RwB 5 and DyB 0.
      double gp = (g - sum) / h;
      a.RwB = k + static_cast<int>(std::trunc(gp));
      a.DyB = static_cast<int>(std::trunc((gp - std::trunc(gp)) * 256));
    }
  }
  // The highest row is tracked page-relative, before the page's row offset is added.
  if (HighestRow() < a.RwB) SetHighestRow(a.RwB);
  a.RwT += PageRowOffset();
  a.RwB += PageRowOffset();
  return a;
}

// ---- Objects -----------------------------------------------------------------------------
void TpqExExcelEngine::objectHeader(uint16_t type, uint16_t length, const Anchor& a) {
  // Writes 34 data bytes (id, type, id again, a fixed word, the eight anchor words, eight zeros);
  // length must count them plus the type's own fields, which the caller appends.
  TpqRecordBuffer& b = CellBuffer();
  b.Record(kObj, length);
  b.Long(static_cast<uint32_t>(fPictureCount));
  b.Word(type);
  b.Word(static_cast<uint16_t>(fPictureCount));
  b.Word(0x0604);
  for (int v : {a.ColL, a.DxL, a.RwT, a.DyT, a.ColR, a.DxR, a.RwB, a.DyB}) b.Word(word(v));
  b.Zeros(8);
}

// Bytes 34..40 of a filled shape: background white, brush colour and pattern (with a
// brush), then the pen's colour, style and width.
void TpqExExcelEngine::shapeColors(const TPen& pen, const TBrush* brush, std::vector<uint8_t>& d) {
  // Colour bytes hold GetColorIndex plus 8; without a brush bytes 1 and 2 stay 0.
  d[0] = static_cast<uint8_t>(GetColorIndex(clWhite) + 8);
  if (brush) {
    d[1] = static_cast<uint8_t>(GetColorIndex(brush->Color()) + 8);
    d[2] = PatternOf(brush->Style());
  }
  d[4] = static_cast<uint8_t>(GetColorIndex(pen.Color()) + 8);
  d[5] = static_cast<uint8_t>(pen.Style());
  d[6] = static_cast<uint8_t>(std::clamp(pen.Width(), 0, 255));
}

void TpqExExcelEngine::writeShape(uint16_t type, const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                                  double y2, uint16_t corners) {
  // Normalised so anchoring sees left ≤ right and top ≤ bottom; the 46 bytes are the header's 34
  // and these 12.
  Anchor a = AnchorOf(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
  // Two bytes more than the shape's fields: the empty name readers look for after them.
  std::vector<uint8_t> d(12, 0);
  shapeColors(pen, brush, d);
  d[8] = static_cast<uint8_t>(corners);
  d[9] = static_cast<uint8_t>(corners >> 8);
  objectHeader(type, 46, a);
  CellBuffer().Bytes.insert(CellBuffer().Bytes.end(), d.begin(), d.end());
}

void TpqExExcelEngine::RenderLine(const TPen& pen, double x1, double y1, double x2, double y2) {
  // Anchored with the end points as given; its 44 bytes are the header's 34, pen colour, style and
  // width, and seven zeros.
  Anchor a = AnchorOf(x1, y1, x2, y2);
  objectHeader(otLine, 44, a);
  TpqRecordBuffer& b = CellBuffer();
  b.Byte(static_cast<uint8_t>(GetColorIndex(pen.Color()) + 8));
  b.Byte(static_cast<uint8_t>(pen.Style()));
  b.Byte(static_cast<uint8_t>(std::clamp(pen.Width(), 0, 255)));
  b.Zeros(7);
}

void TpqExExcelEngine::RenderRectangle(const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                                       double y2) {
  writeShape(otRectangle, pen, brush, x1, y1, x2, y2, 0);
}

void TpqExExcelEngine::RenderRoundRect(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2,
                                       double x3, double y3) {
  // Four times the mean corner size plus one: x3 10 and y3 6 give 4 * 8 + 1 = 33.
  writeShape(otRectangle, pen, brush, x1, y1, x2, y2, word(4 * static_cast<long long>(rnd((x3 + y3) / 2)) + 1));
}

void TpqExExcelEngine::RenderEllipse(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2) {
  writeShape(otOval, pen, brush, x1, y1, x2, y2, 0);
}

void TpqExExcelEngine::RenderPolygon(const TpqPoints& points, int count, bool isClosed, const TPen& pen,
                                     const TBrush* brush) {
  count = std::min<int>(count, static_cast<int>(points.size()));
  if (count <= 0) return;
  double minX = points[0].X, minY = points[0].Y, maxX = minX, maxY = minY;
  for (int i = 0; i < count; ++i) {
    const TpqPoint& p = points[static_cast<size_t>(i)];
    minX = std::min(minX, p.X), minY = std::min(minY, p.Y);
    maxX = std::max(maxX, p.X), maxY = std::max(maxY, p.Y);
  }
  // A closed polygon repeats its first point at the end, so its list has count + 1 entries.
  const int n = count + (isClosed ? 1 : 0);
  // The point list's length is a word of bytes.
  if (4 * n > 0xFFFF) return;
  Anchor a = AnchorOf(minX, minY, maxX, maxY);
  std::vector<uint8_t> d(34, 0);  // with the empty name, as for the other shapes
  // An open polyline gets no fill.
  shapeColors(pen, isClosed ? brush : nullptr, d);
  d[10] = isClosed ? 1 : 0;
  d[22] = static_cast<uint8_t>(n);
  d[23] = static_cast<uint8_t>(n >> 8);
  objectHeader(otPolygon, 68, a);
  TpqRecordBuffer& b = CellBuffer();
  b.Bytes.insert(b.Bytes.end(), d.begin(), d.end());
  // The point list follows as its own record right after the OBJ record.
  b.Record(kCoordList, static_cast<uint16_t>(4 * n));
  // Readers place the points in the object's box scaled to 0..16384 on each axis.
  const double sx = maxX > minX ? kCoordRange / (maxX - minX) : 0;
  const double sy = maxY > minY ? kCoordRange / (maxY - minY) : 0;
  // Closed triangle (0,0), (10,0), (10,5): n 4, sx 1638.4, sy 3276.8, so (10,5) becomes
  // (16384,16384) and the fourth point repeats (0,0); a flat axis scales by 0, so all its
  // coordinates are 0.
  for (int i = 0; i < n; ++i) {
    const TpqPoint& p = points[static_cast<size_t>(i < count ? i : 0)];
    b.Word(word(static_cast<long long>(rnd((p.X - minX) * sx))));
    b.Word(word(static_cast<long long>(rnd((p.Y - minY) * sy))));
  }
}

void TpqExExcelEngine::writeMetafileShape(const TPen& pen, const TBrush* brush, double l, double t, double r, double b,
                                          const std::function<void(TCanvas&, int, int)>& draw) {
  // The box grows by the pen width (at least 1) on each side so the outline is not cut: pen 3 and
  // a box from 10.4 to 20.6 give left 7 and width 17; draw gets left and top to move coordinates
  // into the metafile.
  const int half = std::max(1, pen.Width());
  const int left = static_cast<int>(std::floor(std::min(l, r))) - half;
  const int top = static_cast<int>(std::floor(std::min(t, b))) - half;
  const int w = static_cast<int>(std::ceil(std::max(l, r))) + half - left;
  const int h = static_cast<int>(std::ceil(std::max(t, b))) + half - top;
  TMetafile mf;
  mf.SetSize(w, h);
  {
    TMetafileCanvas c(mf);
    c.Pen().Assign(pen);
    // Without a brush only the outline is drawn.
    if (brush)
      c.Brush().Assign(*brush);
    else
      c.Brush().SetStyle(bsClear);
    draw(c, left, top);
  }
  // Set again once the canvas's scope has closed, so metafileData reads a w by h metafile.
  mf.SetSize(w, h);
  // Raised before writePicture so the OBJ record takes the new id.
  ++fPictureCount;
  writePicture(AnchorOf(left, top, left + w, top + h), true, metafileData(mf), "");
}

void TpqExExcelEngine::RenderArc(const TPen& pen, double x1, double y1, double x2, double y2, double x3, double y3,
                                 double x4, double y4) {
  // x1..y2 bound the ellipse; every point is rounded and moved by the metafile's origin.
  writeMetafileShape(pen, nullptr, x1, y1, x2, y2, [&](TCanvas& c, int l, int t) {
    c.Arc(int(rnd(x1)) - l, int(rnd(y1)) - t, int(rnd(x2)) - l, int(rnd(y2)) - t, int(rnd(x3)) - l, int(rnd(y3)) - t,
          int(rnd(x4)) - l, int(rnd(y4)) - t);
  });
}

void TpqExExcelEngine::RenderPie(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2,
                                 double x3, double y3, double x4, double y4) {
  writeMetafileShape(pen, brush, x1, y1, x2, y2, [&](TCanvas& c, int l, int t) {
    c.Pie(int(rnd(x1)) - l, int(rnd(y1)) - t, int(rnd(x2)) - l, int(rnd(y2)) - t, int(rnd(x3)) - l, int(rnd(y3)) - t,
          int(rnd(x4)) - l, int(rnd(y4)) - t);
  });
}

void TpqExExcelEngine::RenderChord(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2,
                                   double x3, double y3, double x4, double y4) {
  writeMetafileShape(pen, brush, x1, y1, x2, y2, [&](TCanvas& c, int l, int t) {
    c.Chord(int(rnd(x1)) - l, int(rnd(y1)) - t, int(rnd(x2)) - l, int(rnd(y2)) - t, int(rnd(x3)) - l, int(rnd(y3)) - t,
            int(rnd(x4)) - l, int(rnd(y4)) - t);
  });
}

void TpqExExcelEngine::RenderPolyBezier(const TpqPoints& points, int count, const TPen& pen) {
  count = std::min<int>(count, static_cast<int>(points.size()));
  // Fewer than four points make no curve segment; the box bounds the control points.
  if (count < 4) return;
  double minX = points[0].X, minY = points[0].Y, maxX = minX, maxY = minY;
  for (int i = 0; i < count; ++i) {
    const TpqPoint& p = points[static_cast<size_t>(i)];
    minX = std::min(minX, p.X), minY = std::min(minY, p.Y);
    maxX = std::max(maxX, p.X), maxY = std::max(maxY, p.Y);
  }
  writeMetafileShape(pen, nullptr, minX, minY, maxX, maxY, [&](TCanvas& c, int l, int t) {
    std::vector<TPoint> rel;
    for (int i = 0; i < count; ++i)
      rel.push_back({int(rnd(points[size_t(i)].X)) - l, int(rnd(points[size_t(i)].Y)) - t});
    c.PolyBezier(rel.data(), count);
  });
}

void TpqExExcelEngine::RenderTextBox(TpqTextBoxItem& item) {
  std::string text;
  // Trimmed lines are joined without separators, and the text is cut so the record length 86 + n
  // still fits a word.
  for (size_t i = 0; i < item.Lines.size(); ++i) text += Trim(LineBytes(item, i));
  if (text.size() > 0xFFFF - 86) text.resize(0xFFFF - 86);
  const auto n = static_cast<uint16_t>(text.size());
  Anchor a = AnchorOf(item.X, item.Y, item.X + item.Width, item.Y + item.Height);
  std::vector<uint8_t> d(36, 0);
  shapeColors(item.Pen, &item.Brush, d);
  d[10] = static_cast<uint8_t>(n);
  d[11] = static_cast<uint8_t>(n >> 8);
  d[14] = 16;
  d[20] = alignmentCode(item.HAlign, item.VAlign);
  const int font = GetFontIndex(item.Font) + 5;
  // 86 is the header's 34, the 36 box bytes (text length at 10, alignment at 20) and the 16 bytes
  // after the text that carry the font.
  objectHeader(otTextBox, static_cast<uint16_t>(86 + n), a);
  TpqRecordBuffer& b = CellBuffer();
  b.Bytes.insert(b.Bytes.end(), d.begin(), d.end());
  b.Text(text);
  b.Word(0), b.Word(static_cast<uint16_t>(font)), b.Long(0);
  b.Word(n), b.Word(0), b.Long(0);
}

// ---- Pictures ----------------------------------------------------------------------------
std::vector<uint8_t> TpqExExcelEngine::bitmapData(const TBitmap& bmp) const {
  // A 12-byte core header (width, height, one plane, 24 bits), then rows bottom-up with each
  // pixel's three low bytes, each row padded to four bytes: width 5 gives 15 bytes plus one zero.
  TpqRecordBuffer b;
  const int w = bmp.Width(), h = bmp.Height();
  b.Long(12);
  b.Word(word(w));
  b.Word(word(h));
  b.Word(1);
  b.Word(24);
  const size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~static_cast<size_t>(3);
  for (int y = h - 1; y >= 0; --y) {
    const uint32_t* row = bmp.ScanLine(y);
    size_t start = b.Size();
    for (int x = 0; x < w; ++x) {
      uint32_t p = row[x];
      b.Byte(static_cast<uint8_t>(p)), b.Byte(static_cast<uint8_t>(p >> 8)), b.Byte(static_cast<uint8_t>(p >> 16));
    }
    b.Zeros(stride - (b.Size() - start));
  }
  return std::move(b.Bytes);
}

std::vector<uint8_t> TpqExExcelEngine::metafileData(const TMetafile& mf) const {
  EmfHeader header = mf.Header();
  // At least 1 by 1; the 22-byte placeable header is dropped and the 8-byte picture header written
  // in its place.
  std::vector<uint8_t> wmf = EmfToPlaceableWmf(mf.Data(), std::max(mf.Width(), 1), std::max(mf.Height(), 1));
  TpqRecordBuffer b;
  b.Word(8);  // anisotropic mapping
  b.Word(word(header.frame.Right));
  b.Word(word(header.frame.Bottom));
  b.Word(0);
  if (wmf.size() > kPlaceableHeader) b.Bytes.insert(b.Bytes.end(), wmf.begin() + kPlaceableHeader, wmf.end());
  return std::move(b.Bytes);
}

void TpqExExcelEngine::writePicture(const Anchor& a, bool isMetafile, const std::vector<uint8_t>& data,
                                    const std::string& name) {
  const bool named = !name.empty();
  // Readers look for a name length after the 60 bytes of a picture: without a name the
  // record carries an empty one.
  const auto length = static_cast<uint16_t>(named ? 62 + name.size() : 62);
  objectHeader(otPicture, length, a);
  TpqRecordBuffer& b = CellBuffer();
  if (named) b.Bytes[b.Size() - 4] = 10;  // byte 30 of the object: a sheet background
  std::vector<uint8_t> d(26, 0);
  d[0] = 8;
  d[1] = 9;
  d[4] = 9;
  // Same format code as the IMDATA record's first word.
  d[10] = isMetafile ? 2 : 9;
  d[15] = 0x3D;
  d[20] = 1;
  b.Bytes.insert(b.Bytes.end(), d.begin(), d.end());
  b.Byte(static_cast<uint8_t>(name.size()));
  b.Text(name);
  b.Byte(0);
  // The picture data: IMDATA with the first 2068 bytes, CONTINUE records with the rest. A
  // bitmap (writeBitmap keeps it small enough) goes whole into one IMDATA record, with one
  // byte to spare: readers take a bitmap only from the record itself, never from its
  // continuations, and want the record longer than the data it names.
  const bool whole = !isMetafile;
  // A 5000-byte metafile gives IMDATA of 8 + 2068 = 2076 bytes and CONTINUE records of 2068 and
  // 864; a 10000-byte bitmap gives one IMDATA of 10009.
  size_t first = whole ? data.size() : std::min(data.size(), kImDataChunk);
  b.Record(kImData, static_cast<uint16_t>(kImDataHeader + first + (whole ? 1 : 0)));
  b.Word(isMetafile ? 2 : 9);
  b.Word(1);
  // Counts the data only, not the spare byte.
  b.Long(static_cast<uint32_t>(data.size()));
  b.Bytes.insert(b.Bytes.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(first));
  if (whole) b.Byte(0);
  for (size_t at = first; at < data.size(); at += kImDataChunk) {
    size_t n = std::min(kImDataChunk, data.size() - at);
    b.Record(kContinue, static_cast<uint16_t>(n));
    b.Bytes.insert(b.Bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
}

void TpqExExcelEngine::writeBitmap(const Anchor& a, const TBitmap& bmp, const std::string& name) {
  std::vector<uint8_t> data = bitmapData(bmp);
  // At 24 bits, 80 by 80 pixels is 19212 bytes and fits; 82 by 82 (rows of 248 bytes) is 20348 and
  // goes through a metafile.
  if (data.size() + kImDataHeader + 1 < kLongestBitmapRecord) {
    writePicture(a, false, data, name);
    return;
  }
  // Too large for one record: the bitmap goes inside a metafile, whose data may continue.
  TMetafile mf;
  mf.SetSize(bmp.Width(), bmp.Height());
  {
    TMetafileCanvas c(mf);
    c.Draw(0, 0, bmp);
  }
  mf.SetSize(bmp.Width(), bmp.Height());
  writePicture(a, true, metafileData(mf), name);
}

void TpqExExcelEngine::RenderImage(TpqImageItem& item) {
  // Only a bitmap with BMP output stays a bitmap; any other graphic or format becomes a metafile.
  ++fPictureCount;
  const TGraphic* g = GetImage(item.ImageIndex);
  Anchor a = AnchorOf(item.X, item.Y, item.X + item.Width, item.Y + item.Height);
  if (dynamic_cast<const TBitmap*>(g) && item.Settings.OutputImageFormat() == ifBMP) {
    writeBitmap(a, *ImageToBitmap(item), "");
    return;
  }
  writePicture(a, true, metafileData(*ImageToMetafile(item)), "");
}

void TpqExExcelEngine::RenderBitmap(const TBitmap& bitmap, double x, double y) {
  ++fPictureCount;
  Anchor a = AnchorOf(x, y, x + bitmap.Width(), y + bitmap.Height());
  writeBitmap(a, bitmap, "");
}

void TpqExExcelEngine::RenderMetafile(const TMetafile& metafile, double x, double y) {
  // Without MetafileAsImage the base handles the metafile.
  if (!ExcelPreferences().MetafileAsImage) {
    TpqCustomExcelEngine::RenderMetafile(metafile, x, y);
    return;
  }
  // A page canvas nobody painted on holds only its header and end records.
  if (metafile.Empty() || metafile.Records().Records().size() <= 2) return;
  // A negative index means AddImage failed, and the metafile is dropped.
  int index = AddImage(metafile);
  if (index < 0) return;
  // Placed in the drawing area at its own size; its metafile format sends it to RenderImage's
  // metafile branch.
  auto item = std::make_unique<TpqImageItem>();
  item->X = DrawingArea().Left + x;
  item->Y = DrawingArea().Top + y;
  item->Width = metafile.Width();
  item->Height = metafile.Height();
  item->BoxRect = {item->X, item->Y, item->X + item->Width, item->Y + item->Height};
  item->Settings.Assign(ImageSettings());
  item->Settings.SetOutputImageFormat(ifMetafile);
  item->ImageIndex = index;
  AddItem(std::move(item));
}

void TpqExExcelEngine::WriteSheetObjects() {
  // An absent or empty background writes nothing; otherwise it is flattened onto a white 24-bit
  // bitmap anchored from the top-left, and its name makes writePicture mark the object as a
  // background.
  const TGraphic* g = BackgroundImage().Graphic();
  if (!g || g->Empty()) return;
  ++fPictureCount;
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(g->Width(), g->Height());
  bmp.Fill(clWhite);
  g->Draw(bmp.Canvas(), Rect(0, 0, g->Width(), g->Height()));
  Anchor a = AnchorOf(0, 0, g->Width(), g->Height());
  writeBitmap(a, bmp, "__BkgndObj");
}

}  // namespace quill
