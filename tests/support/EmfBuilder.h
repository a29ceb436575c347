// A small builder of enhanced metafiles for tests, fuzz seeds, benchmarks and the bundled
// sample: each call appends one record, Bytes() finishes the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "platform/EmfRecords.h"
#include "platform/EmfWriter.h"
#include "platform/Graphics.h"

namespace testsupport {

// Wraps one EmfWriter. Each method appends one record to it and returns *this for chaining, and
// Bytes() finishes the file with its bounds and frame.
class EmfBuilder {
public:
  using Rect = vcl::TRect;

  // Appends a record of the given type whose parameters are the values in order. Most of the
  // setters below are one-line uses of this.
  EmfBuilder& simple(uint32_t type, std::initializer_list<int32_t> values) {
    fW.Simple(type, values);
    return *this;
  }
  EmfBuilder& mapMode(int mode) { return simple(vcl::emf::EMR_SETMAPMODE, {mode}); }
  EmfBuilder& windowExt(int x, int y) { return simple(vcl::emf::EMR_SETWINDOWEXTEX, {x, y}); }
  EmfBuilder& viewportExt(int x, int y) { return simple(vcl::emf::EMR_SETVIEWPORTEXTEX, {x, y}); }
  EmfBuilder& windowOrg(int x, int y) { return simple(vcl::emf::EMR_SETWINDOWORGEX, {x, y}); }
  EmfBuilder& textAlign(unsigned flags) { return simple(vcl::emf::EMR_SETTEXTALIGN, {int32_t(flags)}); }
  EmfBuilder& bkMode(int mode) { return simple(vcl::emf::EMR_SETBKMODE, {mode}); }
  EmfBuilder& select(uint32_t handle) { return simple(vcl::emf::EMR_SELECTOBJECT, {int32_t(handle)}); }
  // ORs in the stock flag, so the SELECTOBJECT record names a stock object rather than a created
  // handle.
  EmfBuilder& selectStock(uint32_t stock) { return select(vcl::emf::ENHMETA_STOCK_OBJECT | stock); }
  EmfBuilder& saveDC() { return simple(vcl::emf::EMR_SAVEDC, {}); }
  EmfBuilder& restoreDC(int n) { return simple(vcl::emf::EMR_RESTOREDC, {n}); }
  EmfBuilder& moveTo(int x, int y) { return simple(vcl::emf::EMR_MOVETOEX, {x, y}); }
  EmfBuilder& lineTo(int x, int y) { return simple(vcl::emf::EMR_LINETO, {x, y}); }
  EmfBuilder& rectangle(int l, int t, int r, int b) { return simple(vcl::emf::EMR_RECTANGLE, {l, t, r, b}); }
  EmfBuilder& ellipse(int l, int t, int r, int b) { return simple(vcl::emf::EMR_ELLIPSE, {l, t, r, b}); }
  EmfBuilder& clip(int l, int t, int r, int b) { return simple(vcl::emf::EMR_INTERSECTCLIPRECT, {l, t, r, b}); }

  // A font of the given pixel height (negative: character height) under handle.
  EmfBuilder& font(uint32_t handle, int height, const std::string& face = "Arial", vcl::TFontStyles style = 0,
                   int escapement = 0, int width = 0) {
    vcl::TFont f;
    f.SetName(face);
    f.SetHeight(height);
    f.SetStyle(style);
    // Creates the font under handle. It takes effect only once select(handle) is appended.
    fW.CreateFont(handle, f, escapement, width);
    return *this;
  }
  EmfBuilder& pen(uint32_t handle, vcl::TColor color, int width = 1, vcl::TPenStyle style = vcl::psSolid) {
    vcl::TPen p;
    p.SetColor(color);
    p.SetWidth(width);
    p.SetStyle(style);
    fW.CreatePen(handle, p);
    return *this;
  }
  EmfBuilder& brush(uint32_t handle, vcl::TColor color, vcl::TBrushStyle style = vcl::bsSolid) {
    vcl::TBrush b;
    b.SetColor(color);
    b.SetStyle(style);
    fW.CreateBrush(handle, b);
    return *this;
  }
  // ANSI text in the system code page, written as the wide record.
  // Text at (x, y); advances (one per character) when the writer is to give them.
  EmfBuilder& text(int x, int y, const std::string& ansi, const std::vector<int>& advances = {}) {
    // Converts the ANSI text with AnsiToUtf16 and writes it with option 0 and no clipping
    // rectangle. An empty advances list leaves the spacing to the writer.
    fW.ExtTextOutW(x, y, 0, nullptr, vcl::AnsiToUtf16(ansi), advances);
    return *this;
  }
  EmfBuilder& bar(const Rect& r) {
    // A blit with no source and the pattern-copy raster operation, so r is painted with the
    // currently selected brush.
    fW.SourcelessBlt(r, vcl::cmPatCopy);
    return *this;
  }
  EmfBuilder& stretchDIBits(const Rect& dst, const vcl::TBitmap& bmp, uint32_t rop) {
    // The source rectangle is always the whole bitmap, stretched onto dst.
    fW.StretchDIBits(dst, bmp, Rect{0, 0, bmp.Width(), bmp.Height()}, rop);
    return *this;
  }
  EmfBuilder& poly16(uint32_t type, std::initializer_list<vcl::TPoint> pts) {
    vcl::emf::ByteWriter o = fW.Begin(type);
    // Writes a zero bounds rectangle and the point count, then each point as two 16-bit values.
    // Coordinates must fit in int16, because the cast keeps only the low 16 bits.
    o.rect(Rect{0, 0, 0, 0}).u32(static_cast<uint32_t>(pts.size()));
    for (const vcl::TPoint& p : pts) o.i16(static_cast<int16_t>(p.X)).i16(static_cast<int16_t>(p.Y));
    fW.End();
    return *this;
  }
  // Gives direct access for records that have no builder method.
  vcl::EmfWriter& writer() { return fW; }

  std::vector<uint8_t> Bytes(int widthPx = 800, int heightPx = 600) {
    vcl::TRect bounds{0, 0, widthPx - 1, heightPx - 1};
    // The bounds are inclusive pixel edges, and the frame is in hundredths of a millimetre at 96
    // px per inch, so 800 px gives 800 × 2540 / 96 = 21166 after integer division.
    vcl::TRect frame{0, 0, widthPx * 2540 / 96, heightPx * 2540 / 96};
    return fW.Finish(bounds, frame, 16);
  }

private:
  vcl::EmfWriter fW;
};

}  // namespace testsupport
