/*
 * Builds recorded drawing items: text lines are read back as UTF-16 or UTF-8, image boxes are
 * normalised from any rectangle, shapes get an optional fill, and column widths are converted to
 * pixels.
 */
#include "engine/pqDocItems.h"

#include <algorithm>
#include <cmath>

#include "engine/pqCstDocEng.h"
#include "platform/CodePage.h"
#include "platform/Metafile.h"

namespace quill {

TpqTextItem::TpqTextItem(double x, double y, const std::string& line, const TFont& font, const TBrush& brush,
                         int rotation)
    : X(x), Y(y), Lines{line}, Rotation(rotation), Font(font), Brush(brush) {}

std::u16string LineText(const TpqTextItem& item, size_t i) {
  // An empty Wide entry falls through to decoding Lines, and an index past both lists gives an
  // empty string.
  if (i < item.Wide.size() && !item.Wide[i].empty()) return item.Wide[i];
  if (i >= item.Lines.size()) return {};
  return vcl::DecodeFontText(item.Lines[i], item.Font);
}

std::string LineTextUtf8(const TpqTextItem& item, size_t i) { return vcl::Utf16ToUtf8(LineText(item, i)); }

TpqImageItem::TpqImageItem(const TpqRect& r) {
  // Example: corners (100, 50, 20, 10) give X 20, Y 10, Width 80 and Height 40.
  X = std::min(r.Left, r.Right);
  Y = std::min(r.Top, r.Bottom);
  Width = std::fabs(r.Right - r.Left);
  Height = std::fabs(r.Bottom - r.Top);
  BoxRect = {X, Y, X + Width, Y + Height};
}

TpqShapeItem::TpqShapeItem(TpqShapeKind kind, const TPen& pen, const TBrush* brush) : Pen(pen), Kind(kind) {
  if (brush) Brush = *brush;
}

TpqPoint TpqShapeItem::Point(int i) const {
  if (i < 0 || i >= static_cast<int>(Points.size())) return {};
  return Points[static_cast<size_t>(i)];
}

void TpqColumn::SetWidth(double value) {
  // Without a table or engine the factor is 1, so the value is taken as pixels.
  double factor = fTable && fTable->Engine ? fTable->Engine->UnitFactor() : 1.0;
  fWidth = value * factor;
}

}  // namespace quill
