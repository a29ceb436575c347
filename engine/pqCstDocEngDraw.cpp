// The drawing operations of TpqCustomDocumentEngine (what each records, in pixels), the
// text measuring and wrapping rules, the saved graphic states, and the base render
// operations for text boxes, paragraphs, tables, text lists and shapes.
#include <algorithm>
#include <cmath>

#include "engine/pqCstDocEng.h"
#include "engine/pqMetafileProcessor.h"
#include "platform/Images.h"
#include "platform/Screen.h"

namespace quill {

namespace {

// Rounds to the nearest whole value under the current floating-point rounding mode, which by
// default sends ties to even, so 2.5 gives 2 and 3.5 gives 4; all pixel sizes below that are
// rounded go through this.
double rnd(double v) { return std::nearbyint(v); }

// Maps an item kind to the engine capability that must be present before items of that kind are
// recorded.
TpqEngineCapability capabilityOf(TpqItemsToRenderKind kind) {
  switch (kind) {
    case irText: return ecText;
    case irImage: return ecImage;
    case irShape: return ecShape;
  }
  // A kind not matched by the switch is checked against ecText.
  return ecText;
}

bool isNewLineChar(char c) { return c == '\r' || c == '\n'; }

}  // namespace

// ---- Guards, conversion, where items go --------------------------------------------------
bool TpqCustomDocumentEngine::CanRecord(TpqItemsToRenderKind kind) const {
  // All three conditions must hold: the document is open, the engine has the capability for the
  // kind, and the kind is among the items chosen for rendering.
  return fOpen && fCapabilities.Contains(capabilityOf(kind)) && fItemsToRender.Contains(kind);
}

// Half-open test: the left and top edges are inside, the right and bottom edges are not, so a
// point at exactly fArea.Right is rejected.
bool TpqCustomDocumentEngine::InsideArea(double x, double y) const {
  return x >= fArea.Left && x < fArea.Right && y >= fArea.Top && y < fArea.Bottom;
}

// Clamps into the closed range, so a point can end up exactly on the right or bottom edge, which
// InsideArea would reject; shapes are pulled onto the area instead of being dropped.
TpqPoint TpqCustomDocumentEngine::clampPoint(double x, double y) const {
  x = std::min(std::max(x, fArea.Left), fArea.Right);
  y = std::min(std::max(y, fArea.Top), fArea.Bottom);
  return {x, y};
}

// With sorting on and a text list present, text items are kept in fCurTexts, apart from the other
// items; otherwise they join the general item list.
void TpqCustomDocumentEngine::AddTextItem(std::unique_ptr<TpqTextItem> item) {
  if (fSortText && fCurTexts) {
    fCurTexts->push_back(std::move(item));
    return;
  }
  AddItem(std::move(item));
}

// With no current item list, the item is not stored and the unique_ptr destroys it when this call
// returns.
void TpqCustomDocumentEngine::AddItem(std::unique_ptr<TpqDocumentItem> item) {
  if (fCurItems) fCurItems->push_back(std::move(item));
}

// ---- Measuring ---------------------------------------------------------------------------
TSize TpqCustomDocumentEngine::TextSize(const std::string& text, const TFont& font) {
  return quill::TextExtent(text, font);
}

// The height of the string "W" in the font stands for the height of every line in that font.
int TpqCustomDocumentEngine::LineHeight(const TFont& font) { return TextSize("W", font).cy; }

// Passes this engine's TextSize to Justify as the measure, so justified lines are measured the
// same way as wrapped lines.
std::string TpqCustomDocumentEngine::JustifyLine(const std::string& line, const TFont& font, double width) {
  return Justify(line, font, width, [this](const std::string& s, const TFont& f) { return TextSize(s, f); });
}

// Appends the wrapped text to lines, which may already hold lines; the first line gets firstWidth
// only while fewer than two lines exist, and the last existing line's contents reduce the room
// left on it. Returns the width it wrapped to, rounded, e.g. 100.4 gives 100.
int TpqCustomDocumentEngine::WrapText(const std::string& text, TStrings& lines, const TFont& font, bool autoFit,
                                      double firstWidth, double width) {
  auto measure = [&](const std::string& s) { return TextSize(s, font).cx; };
  // AutoFit restarts the whole text with a wider width; widths only grow, so this ends.
  for (;;) {
    // Computed from the width of the current pass, so after an AutoFit restart the result reports
    // the widened width.
    int result = static_cast<int>(rnd(width));
    // A width of zero or less leaves lines untouched.
    if (width <= 0) return result;
    double room = lines.size() < 2 ? firstWidth : width;
    if (lines.empty())
      lines.emplace_back();
    else
      room -= measure(lines.back());

    double restartWidth = 0;
    size_t start = 0;
    bool prevBreak = false;
    const size_t len = text.size();
    for (size_t i = 0; i < len; ++i) {
      char c = text[i];
      // The final character always ends a chunk so the tail is not lost; otherwise NUL, CR, LF and
      // space end a chunk only when the character before did not. With "a  b" the chunks are "a "
      // and " b": the second space starts the next chunk.
      bool isBreak = i + 1 == len || (!prevBreak && (c == '\0' || isNewLineChar(c) || c == ' '));
      if (!isBreak) {
        // The second of a CR LF pair only moves the chunk start past itself.
        if (prevBreak && isNewLineChar(c)) start = i + 1;
        prevBreak = false;
        continue;
      }
      prevBreak = true;
      bool newLine = isNewLineChar(c);
      // A space stays at the end of its chunk, while a newline character is left out of it. For
      // "a\r\nb" the first chunk is "a", and the LF then moves start to the "b".
      std::string chunk = text.substr(start, i + (newLine ? 0 : 1) - start);
      start = i + 1;
      // An empty chunk, such as the one between two consecutive line breaks, measures 0 and adds
      // nothing.
      double w = chunk.empty() ? 0 : measure(chunk);
      // The chunk does not fit in what is left of the current line, so it goes to a new line,
      // split first if it is wider than a whole line.
      if (w > 0 && w > room) {
        // An empty line with the full width would stay empty forever: the chunk takes it
        // instead of leaving a blank line above itself.
        bool reuse = lines.back().empty() && room >= width;
        // Fills the reusable empty line once, and appends a new line after that.
        auto addLine = [&](const std::string& s) {
          if (reuse)
            lines.back() = s;
          else
            lines.push_back(s);
          reuse = false;
        };
        // Only a chunk wider than a full line gets here. With autoFit, its width becomes the new
        // wrap width: width 80 and a 120-pixel word restart the pass at 120.
        if (w > width) {
          if (autoFit) {
            restartWidth = w;
            break;
          }
          // Split by characters into pieces that fit; a piece holds at least one character
          // even when a single character is wider than the width, so the scan always ends.
          std::string piece;
          // Builds pieces one character at a time and starts a new piece when adding the character
          // would exceed width; every full piece becomes its own line and the last piece is placed
          // as the chunk.
          for (char ch : chunk) {
            std::string longer = piece + ch;
            if (!piece.empty() && measure(longer) > width) {
              addLine(piece);
              piece.assign(1, ch);
            } else {
              piece = std::move(longer);
            }
          }
          chunk = piece;
          w = measure(chunk);
        }
        // The chunk now starts a fresh line, so the room is the full width minus the chunk itself.
        room = width - w;
        addLine(chunk);
      } else if (w > 0) {
        // The chunk fits, so it is appended to the current line.
        lines.back() += chunk;
        room -= w;
      }
      // A line break ends the line with CR LF and opens an empty line that gets the full width.
      if (newLine) {
        lines.back() += "\r\n";
        lines.emplace_back();
        room = width;
      }
    }
    // Clears all lines, including any the caller passed in, and wraps the whole text again with
    // firstWidth and width both set to the widest chunk found.
    if (restartWidth > 0) {
      lines.clear();
      firstWidth = width = restartWidth;
      continue;
    }
    // Drops the empty line left by a trailing line break or by empty text, so empty text adds no
    // line.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return result;
  }
}

// ---- Text --------------------------------------------------------------------------------
void TpqCustomDocumentEngine::TextOut(double x, double y, const std::string& text) {
  if (!CanRecord(irText)) return;
  // Unit coordinates are scaled by fFactor and shifted by the area's origin; a start point outside
  // the area drops the text.
  double px = x * fFactor + fArea.Left, py = y * fFactor + fArea.Top;
  if (!InsideArea(px, py)) return;
  AddTextItem(std::make_unique<TpqTextItem>(px, py, text, fFont, fBrush, fTextRotation));
}

// C++ remainder keeps the sign, so 450 becomes 90 and -450 becomes -90; negative angles stay
// negative.
void TpqCustomDocumentEngine::SetTextRotation(int angle) { fTextRotation = angle % 360; }

void TpqCustomDocumentEngine::TextBox(const TpqRect& rect, const std::string& text, TpqHAlignment hAlign,
                                      TpqVAlignment vAlign) {
  if (!CanRecord(irText)) return;
  double l = rect.Left * fFactor + fArea.Left, t = rect.Top * fFactor + fArea.Top;
  double r = rect.Right * fFactor + fArea.Left, b = rect.Bottom * fFactor + fArea.Top;
  // Only the top-left corner must be inside the area; the right and bottom edges are cut back to
  // the area below.
  if (!InsideArea(l, t)) return;
  r = std::min(r, fArea.Right);
  b = std::min(b, fArea.Bottom);

  auto item = std::make_unique<TpqTextBoxItem>();
  item->X = l;
  item->Y = t;
  item->Width = r - l;
  item->Height = b - t;
  item->SetFont(fFont);
  item->SetBrush(fBrush);
  item->SetPen(fPen);
  item->Frame.Assign(fFrame);
  // The frame is copied and then its insets are replaced with pixel values, scaled from units by
  // fFactor.
  item->Frame.Insets = {fFrame.Insets.Left * fFactor, fFrame.Insets.Top * fFactor, fFrame.Insets.Right * fFactor,
                        fFrame.Insets.Bottom * fFactor};
  item->HAlign = hAlign;
  item->VAlign = vAlign;
  // Lines wrap to the box width less both insets, with the same width for the first line and the
  // rest.
  double inner = item->Width - item->Frame.Insets.Left - item->Frame.Insets.Right;
  WrapText(text, item->Lines, fFont, false, inner, inner);
  AddItem(std::move(item));
}

// ---- Paragraphs --------------------------------------------------------------------------
void TpqCustomDocumentEngine::BeginPara() {
  // Only one paragraph is open at a time; a second BeginPara before EndPara is ignored.
  if (!fOpen || fParagraph) return;
  // The space before is added to the cursor before the area check, so a paragraph rejected below
  // still moves the cursor.
  fParaCursor += fTextFormatting->SpaceBeforePx();
  double y = fArea.Top + fParaCursor;
  if (!InsideArea(fArea.Left, y)) return;
  auto p = std::make_unique<TpqParagraphItem>();
  p->X = fArea.Left;
  p->Y = y;
  p->Formatting.Assign(*fTextFormatting);
  p->Font.Assign(fFont);
  p->Brush.Assign(fBrush);
  // The width is the rest of the area from X less the left and right indents.
  p->Width = fArea.Right - p->X - fTextFormatting->RightIndentPx() - fTextFormatting->LeftIndentPx();
  // The height is the room left down to the area's bottom; ParagraphText cuts lines that exceed
  // it.
  p->Height = fArea.Bottom - p->Y;
  fParagraph = std::move(p);
}

double TpqCustomDocumentEngine::ParagraphText(const std::string& text) {
  if (!CanRecord(irText) || !fParagraph) return 0;
  TpqParagraphItem& p = *fParagraph;
  // Each call appends to the paragraph's existing lines; the first-line indent narrows only the
  // first line.
  WrapText(text, p.Lines, p.Font, false, p.Width - p.Formatting.FirstLineIndentPx(), p.Width);
  double step = LineHeight(p.Font) * p.Formatting.LineSpacingFactor;
  // The space left after all lines, in pixels; it is negative when lines overflow.
  double c = p.Height - step * static_cast<double>(p.Lines.size());
  if (c < 0 && step > 0) {
    // Removes just enough lines to fit: height 100, step 15 and 8 lines give c = -20 and cut =
    // ceil(20 / 15) = 2, leaving 6 lines. The step > 0 guard prevents a division by zero.
    auto cut = static_cast<size_t>(std::ceil(std::fabs(c) / step));
    p.Lines.resize(p.Lines.size() - std::min(cut, p.Lines.size()));
  }
  // Returned in units; a negative result tells the caller how much the text overflowed before the
  // cut.
  return c / fFactor;
}

void TpqCustomDocumentEngine::EndPara() {
  if (!fOpen || !fParagraph) return;
  TpqParagraphItem& p = *fParagraph;
  // The height is reset from the lines actually kept, so the cursor moves by the space the
  // paragraph uses and not by the room it was given.
  p.Height = LineHeight(p.Font) * static_cast<double>(p.Lines.size()) * p.Formatting.LineSpacingFactor;
  fParaCursor += p.Height;
  AddItem(std::move(fParagraph));
}

// Instead of one paragraph item, records one text item for each line, positioned with the
// paragraph's indents and alignment.
void TpqCustomDocumentEngine::EndParaAsText() {
  if (!fOpen || !fParagraph) return;
  std::unique_ptr<TpqParagraphItem> p = std::move(fParagraph);
  const TpqTextFormatting& fmt = p->Formatting;
  p->Height = LineHeight(p->Font) * static_cast<double>(p->Lines.size()) * fmt.LineSpacingFactor;
  fParaCursor += p->Height;
  for (size_t i = 0; i < p->Lines.size(); ++i) {
    const std::string& line = p->Lines[i];
    bool first = i == 0, last = i + 1 == p->Lines.size();
    // The usable width of this line: the first line loses the first-line indent.
    double u = p->Width - (first ? fmt.FirstLineIndentPx() : 0);
    double x = p->X + fmt.LeftIndentPx() + (first ? fmt.FirstLineIndentPx() : 0);
    std::string text = Trim(line);
    // The last line keeps its natural spacing and is not justified.
    if (fmt.Alignment == haJustify && !last) text = JustifyLine(text, p->Font, u);
    if (fmt.Alignment == haRight) x += u - TextSize(line, p->Font).cx;
    if (fmt.Alignment == haCenter) x += (u - TextSize(line, p->Font).cx) / 2;
    // Lines are spaced by the height of each line's own text times the spacing factor, not by
    // LineHeight.
    double y = p->Y + static_cast<double>(i) * TextSize(line, p->Font).cy * fmt.LineSpacingFactor;
    AddTextItem(std::make_unique<TpqTextItem>(x, y, text, p->Font, p->Brush));
  }
}

// ---- Bands -------------------------------------------------------------------------------
void TpqCustomDocumentEngine::beginBand(TpqBand band) {
  // Beginning the band that is already current does nothing; otherwise the current band's cursor
  // is stored before switching, so it resumes there when selected again.
  if (!fOpen || fCurrentBand == band) return;
  storeCursor();
  selectBand(band);
}

// Ending a band that is not current would hand the page's cursor to it, so it is ignored.
void TpqCustomDocumentEngine::endBand(TpqBand band) {
  if (!fOpen || fCurrentBand != band) return;
  storeCursor();
  selectBand(bdPage);
}

void TpqCustomDocumentEngine::BeginHeader() { beginBand(bdHeader); }
void TpqCustomDocumentEngine::EndHeader() { endBand(bdHeader); }
void TpqCustomDocumentEngine::BeginFooter() { beginBand(bdFooter); }
void TpqCustomDocumentEngine::EndFooter() { endBand(bdFooter); }
void TpqCustomDocumentEngine::BeginWatermark() { beginBand(bdWatermark); }
void TpqCustomDocumentEngine::EndWatermark() { endBand(bdWatermark); }

// ---- Tables ------------------------------------------------------------------------------
TpqColumnList* TpqCustomDocumentEngine::BeginTable(double x, double y, int columnCount) {
  // Only one table is open at a time; the returned pointer lets the caller adjust the columns
  // before rows are added.
  if (!fOpen || fTable) return nullptr;
  double px = x * fFactor + fArea.Left, py = y * fFactor + fArea.Top;
  if (!InsideArea(px, py)) return nullptr;
  auto t = std::make_unique<TpqTableItem>(this);
  t->Settings.Assign(*fTableSettings);
  t->X = px;
  t->Y = py;
  t->MaxWidth = fArea.Right - px;
  t->MaxHeight = fArea.Bottom - py;
  t->Font.Assign(fFont);
  t->Pen.Assign(fPen);
  t->Brush.Assign(fBrush);
  // A negative column count gives a table with no columns.
  t->ColumnCount = std::max(columnCount, 0);
  for (int c = 0; c < t->ColumnCount; ++c)
    t->Columns.push_back(std::make_unique<TpqColumn>(t.get(), fTableSettings->ColumnWidthPx()));
  fTable = std::move(t);
  return &fTable->Columns;
}

namespace {
// Appends an empty cell list and the new row's rounded height, and returns the space below the
// rows recorded before this one, in pixels. Title 20 plus rows 30 and 30, table Y 100 and area
// bottom 1000 give 1000 - 100 - 80 = 820.
double newRowPx(TpqTableItem& t, double heightPx, double areaBottom) {
  t.RowCells.emplace_back();
  // The title row counts toward the used height only when titles are shown.
  double sofar = t.Settings.ShowTitles ? t.Settings.TitleRowHeightPx() : 0;
  for (int h : t.RowHeights) sofar += h;
  ++t.RowIndex;
  t.RowHeights.push_back(static_cast<int>(rnd(heightPx)));
  return areaBottom - t.Y - sofar;
}
}  // namespace

double TpqCustomDocumentEngine::NewRow(double height) {
  // Returns -1 when no table is open; the height is given in units and converted to pixels.
  if (!fTable) return -1;
  return newRowPx(*fTable, height * fFactor, fArea.Bottom);
}

double TpqCustomDocumentEngine::NewRow() {
  if (!fTable) return -1;
  return newRowPx(*fTable, fTableSettings->RowHeightPx(), fArea.Bottom);
}

void TpqCustomDocumentEngine::EndTable() {
  if (!fOpen || !fTable) return;
  AddItem(std::move(fTable));
}

bool TpqCustomDocumentEngine::tableCellReady(int column) const {
  // A cell can be filled only once a row exists and the column is within the table's column count.
  return fTable && fTable->RowIndex >= 0 && column >= 0 && column < fTable->ColumnCount;
}

void TpqCustomDocumentEngine::TableCellText(int column, const std::string& text) {
  if (!CanRecord(irText) || !tableCellReady(column)) return;
  TpqTableItem& t = *fTable;
  TpqColumn& col = *t.Columns[static_cast<size_t>(column)];
  const TpqRect& pad = t.Settings.CellPaddingPx();
  auto item = std::make_unique<TpqTextItem>();
  // X and Y hold the column and row index, not pixels, until renderCell replaces them with the
  // cell's position.
  item->X = column;
  item->Y = t.RowIndex;
  item->SetFont(fFont);
  item->SetBrush(fBrush);
  // The wrap width is the column width less both paddings, each rounded on its own.
  double d = rnd(col.Width()) - rnd(pad.Left) - rnd(pad.Right);
  // With AutoFit, WrapText may widen beyond d and returns the width it ended at, which the column
  // is widened to fit.
  int w = WrapText(text, item->Lines, fFont, t.Settings.AutoFit, d, d);
  double cellWidth = w + rnd(pad.Left) + rnd(pad.Right);
  // Column 100 with padding 4 and 4 gives d = 92; a 130-pixel word with AutoFit returns 130, so
  // the column becomes 138. Columns only grow here.
  if (t.Settings.AutoFit && cellWidth > col.Width()) col.SetWidthPx(cellWidth);
  double cellHeight =
      static_cast<double>(LineHeight(fFont)) * static_cast<double>(item->Lines.size()) + rnd(pad.Top) + rnd(pad.Bottom);
  int& rowHeight = t.RowHeights[static_cast<size_t>(t.RowIndex)];
  // The row takes the height of its tallest cell; a smaller cell never lowers it.
  if (cellHeight > rowHeight) rowHeight = static_cast<int>(rnd(cellHeight));
  t.RowCells[static_cast<size_t>(t.RowIndex)].push_back(std::move(item));
}

void TpqCustomDocumentEngine::TableCellImage(int column, double width, double height, const TGraphic& graphic) {
  if (!CanRecord(irImage) || !tableCellReady(column)) return;
  TpqTableItem& t = *fTable;
  TpqColumn& col = *t.Columns[static_cast<size_t>(column)];
  const TpqRect& pad = t.Settings.CellPaddingPx();
  auto item = std::make_unique<TpqImageItem>();
  item->Settings.Assign(*fImageSettings);
  item->SetBrush(fBrush);
  if (item->Settings.DrawFrame) {
    item->Frame.Assign(fFrame);
    item->Frame.Insets = {fFrame.Insets.Left * fFactor, fFrame.Insets.Top * fFactor, fFrame.Insets.Right * fFactor,
                          fFrame.Insets.Bottom * fFactor};
    item->SetPen(fPen);
  }
  // The graphic is stored before the cell is filled; a failure leaves the row unchanged.
  item->ImageIndex = AddImage(graphic);
  // A graphic the engine could not store leaves the cell empty.
  if (item->ImageIndex < 0) return;
  item->X = column;
  item->Y = t.RowIndex;

  // ActualSize takes the graphic's own pixel size; otherwise the given size is scaled from units.
  double w = item->Settings.ActualSize ? graphic.Width() : width * fFactor;
  double h = item->Settings.ActualSize ? graphic.Height() : height * fFactor;
  // The cell's outer width: the image plus both paddings, rounded.
  double o = rnd(pad.Left + pad.Right + w);
  double r;
  if (t.Settings.AutoFit) {
    if (o > col.Width()) col.SetWidthPx(o);
    r = rnd(h + pad.Top + pad.Bottom);
  } else {
    // Without AutoFit the image is narrowed to the column and its height follows the aspect ratio:
    // column 100, padding 5 and 5, image 200x100 give o = 100 and r = rnd(90 * 100 / 200 + 10) =
    // 55.
    o = std::min(o, rnd(col.Width()));
    // A graphic of no width keeps the row at its padding.
    r = w > 0 ? rnd((o - pad.Left - pad.Right) * h / w + pad.Top + pad.Bottom) : rnd(pad.Top + pad.Bottom);
  }
  int& rowHeight = t.RowHeights[static_cast<size_t>(t.RowIndex)];
  if (r > rowHeight) rowHeight = static_cast<int>(r);
  item->Width = o - pad.Left - pad.Right;
  item->Height = r - pad.Top - pad.Bottom;
  item->BoxRect = {0, 0, item->Width, item->Height};
  // The size is fixed at this point, so the flag is cleared on the stored item.
  item->Settings.ActualSize = false;
  t.RowCells[static_cast<size_t>(t.RowIndex)].push_back(std::move(item));
}

// ---- Images ------------------------------------------------------------------------------
int TpqCustomDocumentEngine::AddImage(const TGraphic& graphic) {
  // Returns -1 when the document is closed or the engine has no image capability.
  if (!fOpen || !fCapabilities.Contains(ecImage)) return -1;
  // Only these graphic classes are accepted; any other type is reported as unsupported and nothing
  // is stored.
  bool known = dynamic_cast<const TBitmap*>(&graphic) || dynamic_cast<const TMetafile*>(&graphic) ||
               dynamic_cast<const TIcon*>(&graphic) || dynamic_cast<const TJPEGImage*>(&graphic) ||
               dynamic_cast<const TGIFImage*>(&graphic);
  if (!known) {
    ReportError(EUnsupportedGrahpics());
    return -1;
  }
  fImages.push_back(graphic.Clone());
  // The index is the clone's position in fImages, which DrawImageIndex and placeImage use to find
  // it again.
  return static_cast<int>(fImages.size()) - 1;
}

void TpqCustomDocumentEngine::DrawImage(double x, double y, const TGraphic& graphic) {
  if (!CanRecord(irImage)) return;
  double px = x * fFactor, py = y * fFactor;
  // The graphic's own size counts as pixels, whatever the unit.
  TpqRect box{px, py, px + graphic.Width(), py + graphic.Height()};
  // The graphic is stored before placeImage checks the area, so it takes a slot in fImages even if
  // no item is placed.
  placeImage(box, AddImage(graphic));
}

void TpqCustomDocumentEngine::DrawImageRect(const TpqRect& rect, const TGraphic& graphic) {
  if (!CanRecord(irImage)) return;
  TpqRect box{rect.Left * fFactor, rect.Top * fFactor, rect.Right * fFactor, rect.Bottom * fFactor};
  placeImage(box, AddImage(graphic));
}

void TpqCustomDocumentEngine::DrawImageIndex(const TpqRect& rect, int imageIndex) {
  if (!CanRecord(irImage)) return;
  TpqRect box{rect.Left * fFactor, rect.Top * fFactor, rect.Right * fFactor, rect.Bottom * fFactor};
  // Reuses an image already stored by AddImage, so the same graphic can be placed many times
  // without being copied again.
  placeImage(box, imageIndex);
}

// The placement rules: the box in pixels (origin not yet added) and a stored image.
void TpqCustomDocumentEngine::placeImage(TpqRect box, int index) {
  // The area origin is added here, after callers have scaled the box to pixels.
  box.Left += fArea.Left;
  box.Right += fArea.Left;
  box.Top += fArea.Top;
  box.Bottom += fArea.Top;
  const TGraphic* g = GetImage(index);
  // An index that names no image, including the -1 from a failed AddImage, or a top-left corner
  // outside the area, records nothing.
  if (!g || !InsideArea(box.Left, box.Top)) return;

  auto item = std::make_unique<TpqImageItem>(box);
  item->Settings.Assign(*fImageSettings);
  const TpqImageSettings& s = item->Settings;
  double gw = g->Width(), gh = g->Height();
  bool natural = fCapabilities.Contains(ecImageNaturalSize);
  if (s.ActualSize) {
    double screen = ScreenPixelsPerInch();
    // Converts from the source DPI to screen pixels: 300 pixels at 300 DPI on a 96 DPI screen
    // become 96 pixels.
    item->Width = gw * s.SourceDPI() / screen;
    item->Height = gh * s.SourceDPI() / screen;
    item->BoxRect = {item->X, item->Y, item->X + item->Width, item->Y + item->Height};
  } else if (!s.Stretch && s.Center && natural) {
    // Shrinks a box larger than the image to the image's size and centers it: a 200-wide box and a
    // 120-wide image give X + 40 and width 120.
    if (item->Width > gw) {
      item->X += (item->Width - gw) / 2;
      item->Width = gw;
    }
    if (item->Height > gh) {
      item->Y += (item->Height - gh) / 2;
      item->Height = gh;
    }
  } else if (!s.Stretch && !s.Center && natural) {
    // Without centering, the image keeps the top-left corner and the box is trimmed to the image's
    // size.
    item->Width = std::min(item->Width, gw);
    item->Height = std::min(item->Height, gh);
  } else if (s.Stretch && s.KeepAspectRatio && item->Width > 0 && item->Height > 0) {
    // Shrinks the side that would distort the image: box 200x100 and image 400x100 give rw = 2 and
    // rh = 1, so the height becomes 100 / 2 = 50. Stretch without KeepAspectRatio keeps the whole
    // box.
    double rw = gw / item->Width, rh = gh / item->Height;
    if (rh > rw && rh > 0)
      item->Width = gw / rh;
    else if (rw > rh && rw > 0)
      item->Height = gh / rw;
  }
  if (s.DrawFrame) {
    item->Frame.Assign(fFrame);
    item->Frame.Insets = {fFrame.Insets.Left * fFactor, fFrame.Insets.Top * fFactor, fFrame.Insets.Right * fFactor,
                          fFrame.Insets.Bottom * fFactor};
    item->SetPen(fPen);
  }
  item->SetBrush(fBrush);
  item->ImageIndex = index;
  AddItem(std::move(item));
}

// ---- Shapes ------------------------------------------------------------------------------
void TpqCustomDocumentEngine::addShapePoints(TpqShapeKind kind, const TpqPoints& unitPoints, bool isFill) {
  if (!CanRecord(irShape)) return;
  // The fill brush is passed only for filled shapes; outlines get a null brush.
  auto item = std::make_unique<TpqShapeItem>(kind, fPen, isFill ? &fBrush : nullptr);
  item->Points.reserve(unitPoints.size());
  for (const TpqPoint& p : unitPoints)
    item->Points.push_back(clampPoint(p.X * fFactor + fArea.Left, p.Y * fFactor + fArea.Top));
  item->PointCount = static_cast<int>(item->Points.size());
  AddItem(std::move(item));
}

void TpqCustomDocumentEngine::addShape(TpqShapeKind kind, std::initializer_list<TpqPoint> unitPoints, bool isFill) {
  addShapePoints(kind, TpqPoints(unitPoints), isFill);
}

void TpqCustomDocumentEngine::Line(double x1, double y1, double x2, double y2) {
  addShape(skLine, {{x1, y1}, {x2, y2}}, false);
}

void TpqCustomDocumentEngine::Rectangle(double x1, double y1, double x2, double y2, bool isFill) {
  addShape(skRectangle, {{x1, y1}, {x2, y2}}, isFill);
}

void TpqCustomDocumentEngine::RoundRect(double x1, double y1, double x2, double y2, double x3, double y3, bool isFill) {
  if (!CanRecord(irShape)) return;
  auto item = std::make_unique<TpqShapeItem>(skRoundRect, fPen, isFill ? &fBrush : nullptr);
  item->Points = {clampPoint(x1 * fFactor + fArea.Left, y1 * fFactor + fArea.Top),
                  clampPoint(x2 * fFactor + fArea.Left, y2 * fFactor + fArea.Top),
                  // The corner size is a size, not a position: scaled only.
                  {x3 * fFactor, y3 * fFactor}};
  item->PointCount = 3;
  AddItem(std::move(item));
}

void TpqCustomDocumentEngine::Ellipse(double x1, double y1, double x2, double y2, bool isFill) {
  addShape(skEllipse, {{x1, y1}, {x2, y2}}, isFill);
}

void TpqCustomDocumentEngine::Polygon(const TpqPoints& points, bool isFill) {
  addShapePoints(skPolygon, points, isFill);
}

void TpqCustomDocumentEngine::PolyLine(const TpqPoints& points) { addShapePoints(skPolyLine, points, false); }

void TpqCustomDocumentEngine::Arc(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                                  double y4) {
  // All four points, including the two that set where the arc starts and ends, are clamped like
  // the corners.
  addShape(skArc, {{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}}, false);
}

void TpqCustomDocumentEngine::Pie(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                                  double y4, bool isFill) {
  addShape(skPie, {{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}}, isFill);
}

void TpqCustomDocumentEngine::Chord(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                                    double y4, bool isFill) {
  addShape(skChord, {{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}}, isFill);
}

void TpqCustomDocumentEngine::PolyBezier(const TpqPoints& points) { addShapePoints(skPolyBezier, points, false); }

// ---- Metafiles ---------------------------------------------------------------------------
void TpqCustomDocumentEngine::PlayMetafile(const TMetafile& metafile) {
  if (!fOpen) return;
  // Without a position the metafile is played at the area's origin.
  RenderMetafile(metafile, 0, 0);
}

void TpqCustomDocumentEngine::PlayMetafile(double x, double y, const TMetafile& metafile) {
  if (!fOpen) return;
  // The position is scaled to pixels; RenderMetafile adds the area origin.
  RenderMetafile(metafile, x * fFactor, y * fFactor);
}

void TpqCustomDocumentEngine::RenderMetafile(const TMetafile& metafile, double x, double y) {
  const TpqMetafileReplayHook& hook = MetafileProcessor();
  // An installed replay hook takes over entirely, and the built-in processor is then not used.
  if (hook) {
    hook(*this, metafile, fArea.Left + x, fArea.Top + y);
    return;
  }
  TpqMetafileProcessor processor(*this);
  processor.Play(metafile, fArea.Left + x, fArea.Top + y);
}

// ---- Engine states -----------------------------------------------------------------------
int TpqCustomDocumentEngine::SaveEngineState() {
  // Returns -1 when the document is closed; otherwise the index of the new snapshot, which
  // RestoreEngineState accepts.
  if (!fOpen) return -1;
  auto s = std::make_unique<TpqEngineState>();
  s->Font.Assign(fFont);
  s->Brush.Assign(fBrush);
  s->Pen.Assign(fPen);
  s->ImageSettings.Assign(*fImageSettings);
  s->TextFormatting.Assign(*fTextFormatting);
  s->TableSettings.Assign(*fTableSettings);
  s->Page.Assign(*fPage);
  fStates.push_back(std::move(s));
  return static_cast<int>(fStates.size()) - 1;
}

// Copies each part back into the engine's current objects; the saved state stays in the list and
// can be restored again.
void TpqCustomDocumentEngine::restoreState(const TpqEngineState& s) {
  fFont.Assign(s.Font);
  fBrush.Assign(s.Brush);
  fPen.Assign(s.Pen);
  fImageSettings->Assign(s.ImageSettings);
  fTextFormatting->Assign(s.TextFormatting);
  fTableSettings->Assign(s.TableSettings);
  fPage->Assign(s.Page);
}

void TpqCustomDocumentEngine::RestoreEngineState(int index) {
  if (!fOpen) return;
  int count = EngineStateCount();
  // -1 means the most recently saved state.
  if (index == -1) index = count - 1;
  // "The last state" with none saved is a bad identifier like any other.
  if (index < 0 || index >= count) {
    ReportError(EInvalidEngineState());
    return;
  }
  restoreState(*fStates[static_cast<size_t>(index)]);
}

void TpqCustomDocumentEngine::ClearEngineStates() {
  if (!fOpen) return;
  fStates.clear();
  // The BeginDoc state is gone with the rest: EndDoc then has nothing to restore.
  fBeginDocState = nullptr;
}

// ---- Sorting -----------------------------------------------------------------------------
namespace {
const TpqTextItem* asText(const std::unique_ptr<TpqDocumentItem>& p) {
  return dynamic_cast<const TpqTextItem*>(p.get());
}
double yOf(const std::unique_ptr<TpqDocumentItem>& p) {
  auto* t = asText(p);
  return t ? t->Y : 0;
}
double xOf(const std::unique_ptr<TpqDocumentItem>& p) {
  auto* t = asText(p);
  return t ? t->X : 0;
}
}  // namespace

void TpqCustomDocumentEngine::SortTextItems(TpqItemList& list) {
  // Stable sort by Y; items that are not text count as Y 0 and so come first, in their original
  // order.
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return yOf(a) < yOf(b); });
  const double tol = fLineTolerance;
  double anchor = 0;
  bool lineStarted = false;
  for (size_t i = 0; i < list.size(); ++i) {
    double y = yOf(list[i]);
    // A new line starts when an item's Y reaches the line's first Y plus the tolerance. With
    // tolerance 3, Y values 100, 101, 102 and 104 give one line for the first three, and 104
    // starts the next; the anchor does not move within a line, so lines do not chain.
    if (!lineStarted || y >= anchor + tol) {
      anchor = y;
      lineStarted = true;
      continue;
    }
    // On the current line: move left past the items of this line with a larger X.
    for (size_t j = i; j > 0 && yOf(list[j - 1]) >= anchor && xOf(list[j - 1]) > xOf(list[j]); --j)
      std::swap(list[j - 1], list[j]);
  }
}

// ---- Base render operations --------------------------------------------------------------
void TpqCustomDocumentEngine::RenderTextList(TpqItemList& list) {
  for (auto& p : list) {
    // Only text items are rendered; other items in the list are passed over.
    if (auto* t = dynamic_cast<TpqTextItem*>(p.get())) {
      // A picture that cannot be made skips that one item, and the rest of the list still renders;
      // other exceptions propagate.
      try {
        RenderText(*t);
      } catch (const EPictureOutOfRange& e) {
        PictureSkipped(e.Message());  // turned text whose picture cannot be made
      }
    }
  }
}

void TpqCustomDocumentEngine::emitLine(const TpqTextItem& proto, double x, double y, const std::string& text) {
  // Each emitted line keeps the prototype's font, brush and rotation, so all lines of one item
  // look alike.
  TpqTextItem line(x, y, text, proto.Font, proto.Brush, proto.Rotation);
  RenderText(line);
}

void TpqCustomDocumentEngine::RenderBoxedLines(const TpqTextItem& item, TpqHAlignment hAlign, const TpqRect& insets,
                                               double h, double w, TpqVAlignment vAlign) {
  double lh = LineHeight(item.Font);
  // A font with no height draws nothing, which also avoids the division below.
  if (lh <= 0) return;
  double avail = h - insets.Top - insets.Bottom;
  // Lines that fit are rounded to nearest: 50 / 20 = 2.5 rounds to 2, while 55 / 20 = 2.75 rounds
  // to 3, so a line that mostly fits is still drawn.
  double fit = std::max(rnd(avail / lh), 0.0);
  size_t n = std::min(static_cast<size_t>(fit), item.Lines.size());
  double top;
  if (vAlign == vaCenter)
    top = (avail - static_cast<double>(n) * lh) / 2 + item.Y;
  else if (vAlign == vaBottom)
    top = avail + item.Y - static_cast<double>(n) * lh;
  else
    top = item.Y + insets.Top;
  double u = w - insets.Left - insets.Right;
  for (size_t i = 0; i < n; ++i) {
    const std::string& line = item.Lines[i];
    double x = item.X + insets.Left;
    std::string text = Trim(line);
    // Right and center alignment measure the untrimmed line while the trimmed text is drawn.
    if (hAlign == haRight) x += u - TextSize(line, item.Font).cx;
    if (hAlign == haCenter) x += (u - TextSize(line, item.Font).cx) / 2;
    // Only the item's very last line is left unjustified, even when fewer lines are drawn.
    if (hAlign == haJustify && i + 1 != item.Lines.size()) text = JustifyLine(text, item.Font, u);
    emitLine(item, x, top, text);
    // Each line moves down by its own text height, not by LineHeight.
    top += TextSize(text, item.Font).cy;
  }
}

void TpqCustomDocumentEngine::RenderTextBox(TpqTextBoxItem& item) {
  // The box is filled and outlined first, with the item's own pen and brush.
  RenderRectangle(item.Pen, &item.Brush, item.X, item.Y, item.X + item.Width, item.Y + item.Height);
  // Each line below is emitted with the item's brush, so clearing it keeps the lines from carrying
  // the fill; the item keeps bsClear after this call.
  item.Brush.SetStyle(bsClear);
  RenderBoxedLines(item, item.HAlign, item.Frame.Insets, item.Height, item.Width, item.VAlign);
}

void TpqCustomDocumentEngine::RenderParagraph(TpqParagraphItem& item) {
  const TpqTextFormatting& fmt = item.Formatting;
  double step = LineHeight(item.Font) * fmt.LineSpacingFactor;
  // The prototype carries only the paragraph's font and brush, so lines use the default rotation.
  TpqTextItem proto;
  proto.Font = item.Font;
  proto.Brush = item.Brush;
  for (size_t i = 0; i < item.Lines.size(); ++i) {
    const std::string& line = item.Lines[i];
    bool first = i == 0, last = i + 1 == item.Lines.size();
    double u = item.Width - (first ? fmt.FirstLineIndentPx() : 0);
    double x = item.X + fmt.LeftIndentPx() + (first ? fmt.FirstLineIndentPx() : 0);
    std::string text = Trim(line);
    if (fmt.Alignment == haRight) x += u - TextSize(line, item.Font).cx;
    if (fmt.Alignment == haCenter) x += (u - TextSize(line, item.Font).cx) / 2;
    if (fmt.Alignment == haJustify && !last) text = JustifyLine(text, item.Font, u);
    // Lines sit at fixed steps of LineHeight times the spacing factor, the same step ParagraphText
    // and EndPara use for the height.
    emitLine(proto, x, item.Y + static_cast<double>(i) * step, text);
  }
}

void TpqCustomDocumentEngine::RenderTable(TpqTableItem& t) {
  TPen pen;
  TBrush brush;
  TpqTextItem title;
  title.Font = t.Font;
  const TpqRect& pad = t.Settings.CellPaddingPx();
  double y = t.Y;
  // Row -1 is the title row. Rows stop once y reaches the table's maximum height; a row that
  // starts inside is drawn whole.
  for (int row = -1; row <= t.RowIndex && t.Y + t.MaxHeight > y; ++row) {
    double rowHeight = row < 0 ? t.Settings.TitleRowHeightPx() : t.RowHeights[static_cast<size_t>(row)];
    double e = y + rowHeight;
    double x = t.X;
    // Columns stop once x is MaxWidth past the table's left; a column that starts inside is drawn
    // whole.
    for (int c = 0; c < t.ColumnCount && x - t.X < t.MaxWidth; ++c) {
      const TpqColumn& col = *t.Columns[static_cast<size_t>(c)];
      double width = col.Width();
      // Pen and brush are reset from the table for every cell, so a change made by OnCellDraw
      // affects only that cell.
      pen.Assign(t.Pen);
      brush.Assign(t.Brush);
      if (OnCellDraw) OnCellDraw(row, c, pen, brush);
      if (row >= 0) {
        RenderRectangle(pen, &brush, x, y, x + width, e);
        // A cell no larger than its padding in either direction gets its frame but no content.
        if (width > pad.Left + pad.Right && rowHeight > pad.Top + pad.Bottom)
          renderCell(t, row, c, x, y, width, rowHeight);
      } else if (t.Settings.ShowTitles) {
        RenderRectangle(pen, &brush, x, y, x + width, e);
        title.X = x + pad.Left;
        title.Y = y + pad.Top;
        title.Brush = brush;
        title.Lines = {col.Title};
        RenderText(title);
      }
      x += width;
    }
    y = e;
  }
}

// The first item of the row that belongs to column c; only one item a cell is drawn.
void TpqCustomDocumentEngine::renderCell(TpqTableItem& t, int row, int c, double x, double y, double width,
                                         double height) {
  const TpqRect& pad = t.Settings.CellPaddingPx();
  // Rendering moves the matched item's X and Y from indices to pixel positions, so the table's
  // items change as it is drawn.
  for (auto& p : t.RowCells[static_cast<size_t>(row)]) {
    if (auto* text = dynamic_cast<TpqTextItem*>(p.get())) {
      if (text->X != c) continue;
      text->X = x;
      text->Y = y;
      // Text uses the column's alignment, the cell padding as insets and top alignment.
      RenderBoxedLines(*text, t.Columns[static_cast<size_t>(c)]->Alignment, pad, height, width, vaTop);
      return;
    }
    if (auto* image = dynamic_cast<TpqImageItem*>(p.get())) {
      if (image->X != c) continue;
      image->X = x + pad.Left;
      image->Y = y + pad.Top;
      // An image is shrunk to the cell's inner size but never enlarged.
      image->Width = std::min(image->Width, width - pad.Left - pad.Right);
      image->Height = std::min(image->Height, height - pad.Top - pad.Bottom);
      image->BoxRect = {image->X, image->Y, image->X + image->Width, image->Y + image->Height};
      RenderImage(*image);
      return;
    }
  }
}

// ---- Base shape renderers: the raster fallback -------------------------------------------
void TpqCustomDocumentEngine::RenderLine(const TPen& pen, double x1, double y1, double x2, double y2) {
  // Each base shape renderer draws through RenderShapeViaBitmap; lines, arcs and Bézier curves
  // pass no brush.
  RenderShapeViaBitmap(skLine, pen, nullptr, {{x1, y1}, {x2, y2}});
}

void TpqCustomDocumentEngine::RenderRectangle(const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                                              double y2) {
  RenderShapeViaBitmap(skRectangle, pen, brush, {{x1, y1}, {x2, y2}});
}

void TpqCustomDocumentEngine::RenderRoundRect(const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                                              double y2, double x3, double y3) {
  RenderShapeViaBitmap(skRoundRect, pen, brush, {{x1, y1}, {x2, y2}, {x3, y3}});
}

void TpqCustomDocumentEngine::RenderEllipse(const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                                            double y2) {
  RenderShapeViaBitmap(skEllipse, pen, brush, {{x1, y1}, {x2, y2}});
}

void TpqCustomDocumentEngine::RenderPolygon(const TpqPoints& points, int count, bool isClosed, const TPen& pen,
                                            const TBrush* brush) {
  // Uses at most count points; a negative count uses none, and a count past the list's end is held
  // to its size.
  size_t n = std::min(points.size(), static_cast<size_t>(std::max(count, 0)));
  TpqPoints used(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(n));
  // A closed shape is drawn as a polygon, an open one as a polyline.
  RenderShapeViaBitmap(isClosed ? skPolygon : skPolyLine, pen, brush, used);
}

void TpqCustomDocumentEngine::RenderArc(const TPen& pen, double x1, double y1, double x2, double y2, double x3,
                                        double y3, double x4, double y4) {
  RenderShapeViaBitmap(skArc, pen, nullptr, {{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}});
}

void TpqCustomDocumentEngine::RenderPie(const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                                        double y2, double x3, double y3, double x4, double y4) {
  RenderShapeViaBitmap(skPie, pen, brush, {{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}});
}

void TpqCustomDocumentEngine::RenderChord(const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                                          double y2, double x3, double y3, double x4, double y4) {
  RenderShapeViaBitmap(skChord, pen, brush, {{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}});
}

void TpqCustomDocumentEngine::RenderPolyBezier(const TpqPoints& points, int count, const TPen& pen) {
  // Uses at most count points, in the same way as RenderPolygon, and draws with no fill.
  size_t n = std::min(points.size(), static_cast<size_t>(std::max(count, 0)));
  TpqPoints used(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(n));
  RenderShapeViaBitmap(skPolyBezier, pen, nullptr, used);
}

}  // namespace quill
