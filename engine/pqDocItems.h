// The items an engine records while a document is drawn, and the page and band records that
// own them.
//
// Every item is in pixels relative to the page's top-left corner, with the drawing-area
// origin already added. Each item owns its own Font, Pen, Brush, lines and settings: copies
// taken when it was made, so later changes to the engine do not reach it. Items are owned by
// the band or page record whose list holds them (TpqItemList owns its items).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/pqDocTypes.h"
#include "engine/pqSettings.h"
#include "platform/Classes.h"
#include "platform/Graphics.h"

namespace quill {

class TpqCustomDocumentEngine;

class TpqDocumentItem {
public:
  TpqDocumentItem() = default;
  virtual ~TpqDocumentItem() = default;
  TpqDocumentItem(const TpqDocumentItem&) = delete;
  TpqDocumentItem& operator=(const TpqDocumentItem&) = delete;

  // Page pixels the item is cut to (a metafile's clip), for engines that cut items.
  std::optional<TpqRect> Clip;
};

// An owning list of items, in order of creation.
using TpqItemList = std::vector<std::unique_ptr<TpqDocumentItem>>;

// Positioned text: one string per line (TextOut makes exactly one).
class TpqTextItem : public TpqDocumentItem {
public:
  TpqTextItem() = default;
  TpqTextItem(double x, double y, const std::string& line, const TFont& font, const TBrush& brush, int rotation = 0);
  void SetFont(const TFont& f) { Font.Assign(f); }
  void SetBrush(const TBrush& b) { Brush.Assign(b); }

  double X = 0, Y = 0;  // left and top of the text
  // The lines as bytes of the code page of Font's character set (the system code page for
  // DEFAULT_CHARSET). A line that no code page holds whole (Devanagari, scripts mixed in one
  // run) also keeps its characters in Wide, index for index; Lines then holds what the font's
  // code page can, '?' for the rest. Engines read a line's characters through LineText.
  TStrings Lines;
  std::vector<std::u16string> Wide;
  int Rotation = 0;  // degrees, counter-clockwise
  // The width the text's source laid it out to (pixels), 0 when it gave none; engines that
  // space characters fit the text to it instead of to their own measure.
  double Advance = 0;
  // The glyphs' horizontal scale: a source that asked for a narrower or wider face than the
  // named one (a logical font's average character width) gets its letters scaled; 1 = as
  // the face draws them.
  double WidthScale = 1;
  TFont Font;
  TBrush Brush;  // text background
};

// The characters of line i of item: Wide[i] when the item has it, else Lines[i] decoded in
// the code page of the item's font (symbol fonts give U+F0xx, their own positions).
std::u16string LineText(const TpqTextItem& item, size_t i);
// The same as UTF-8.
std::string LineTextUtf8(const TpqTextItem& item, size_t i);

// Text wrapped into a box; Lines are the wrapped lines.
class TpqTextBoxItem : public TpqTextItem {
public:
  void SetPen(const TPen& p) { Pen.Assign(p); }

  double Width = 0, Height = 0;
  TpqFrame Frame;  // insets in pixels
  TpqHAlignment HAlign = haLeft;
  TpqVAlignment VAlign = vaTop;
  TPen Pen;  // border
};

class TpqImageItem : public TpqDocumentItem {
public:
  TpqImageItem() = default;
  // X = min(Left, Right), Y = min(Top, Bottom), Width = |Right - Left|,
  // Height = |Bottom - Top|, BoxRect = (X, Y, X + Width, Y + Height).
  explicit TpqImageItem(const TpqRect& r);
  void SetPen(const TPen& p) { Pen.Assign(p); }
  void SetBrush(const TBrush& b) { Brush.Assign(b); }

  double X = 0, Y = 0, Width = 0, Height = 0;  // where the image is drawn
  int ImageIndex = -1;                         // into the engine's image list
  TpqFrame Frame;
  TPen Pen;
  TBrush Brush;
  TpqImageSettings Settings;  // copy of the engine's at creation
  TpqRect BoxRect;            // the box the caller asked for
};

class TpqShapeItem : public TpqDocumentItem {
public:
  TpqShapeItem() = default;
  TpqShapeItem(TpqShapeKind kind, const TPen& pen, const TBrush* brush);
  // Point i, or (0, 0) when the item has fewer points.
  TpqPoint Point(int i) const;

  std::optional<TBrush> Brush;  // empty when the shape is not filled
  TPen Pen;
  int Kind = skLine;  // TpqShapeKind
  TpqPoints Points;
  int PointCount = 0;
  // Drawn with the thinnest line the output device has (a metafile's cosmetic pen); Pen is
  // then one pixel wide for engines that draw no thinner.
  bool Hairline = false;
  // A filled shape of several figures (a path with holes, a poly-polygon): the point counts
  // of the figures, in order, summing to PointCount; empty for a single figure. Winding
  // fills by the nonzero rule instead of the alternate (even-odd) one.
  std::vector<int> Parts;
  bool Winding = false;
};

class TpqParagraphItem : public TpqDocumentItem {
public:
  double X = 0, Y = 0;
  double Width = 0;   // text width after the indents
  double Height = 0;  // room left while open, the final height once closed
  TFont Font;
  TBrush Brush;
  TStrings Lines;                // wrapped lines
  TpqTextFormatting Formatting;  // pixels (factor 1.0)
};

class TpqTableItem;

class TpqColumn {
public:
  explicit TpqColumn(TpqTableItem* table, double widthPx = 0) : fTable(table), fWidth(widthPx) {}
  TpqColumn(const TpqColumn&) = delete;
  TpqColumn& operator=(const TpqColumn&) = delete;

  // Pixels.
  double Width() const { return fWidth; }
  // In the engine's unit (converted to pixels with the owning table's engine factor).
  void SetWidth(double value);
  void SetWidthPx(double px) { fWidth = px; }
  TpqHAlignment Alignment = haLeft;
  std::string Title;

private:
  TpqTableItem* fTable;  // the owning table, not owned
  double fWidth;
};

using TpqColumnList = std::vector<std::unique_ptr<TpqColumn>>;

class TpqTableItem : public TpqDocumentItem {
public:
  explicit TpqTableItem(TpqCustomDocumentEngine* engine) : Engine(engine) {}

  TpqCustomDocumentEngine* Engine;  // not owned
  double X = 0, Y = 0;              // top-left
  int RowIndex = -1;                // current row, -1 before the first
  int ColumnCount = 0;
  TFont Font;
  TBrush Brush;
  TPen Pen;
  std::vector<int> RowHeights;  // pixels, one a row
  TpqColumnList Columns;
  std::vector<TpqItemList> RowCells;   // the cell items of each row: X holds the column, Y the row
  TpqTableSettings Settings;           // pixels (factor 1.0)
  double MaxWidth = 0, MaxHeight = 0;  // room from X to the area's right, from Y to its bottom
};

// ---- Page and band records -----------------------------------------------------------
// A band (header, footer, watermark) or a page: its items in order of creation, the text
// items kept apart for sorting when the engine sorts text, and its paragraph cursor.
class TpqBandItem {
public:
  TpqBandItem() = default;
  virtual ~TpqBandItem() = default;
  TpqBandItem(const TpqBandItem&) = delete;
  TpqBandItem& operator=(const TpqBandItem&) = delete;
  void Clear() {
    ItemList.clear();
    TextList.clear();
  }

  TpqItemList ItemList;
  TpqItemList TextList;   // TpqTextItem only
  double ParaCursor = 0;  // pixels below the drawing area's top
};

// A page keeps its own copy of the engine's page settings, taken when it was begun.
class TpqPageItem : public TpqBandItem {
public:
  explicit TpqPageItem(TpqCustomDocumentEngine* engine) : Engine(engine) {}
  TpqCustomDocumentEngine* Engine;  // not owned
  TpqPageSettings Page;             // pixels (factor 1.0)
  // Images of the engine's list that only this page's items use (made from the metafiles
  // played on it): they are let go once the page is written.
  std::vector<int> OwnImages;
};

}  // namespace quill
