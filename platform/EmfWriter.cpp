/*
 * Serializes an enhanced metafile into a growing byte buffer, one record at a time. Each record
 * starts with Begin, which notes where the record starts and writes its type and a zero size. The
 * caller writes the body through the returned ByteWriter, then calls End, which pads the record
 * and patches in the real size. The pen, brush, font, poly, bitmap and text helpers all follow
 * that pattern. Finish appends EOF and returns the header followed by the body, so it must be the
 * last call.
 */
#include "platform/EmfWriter.h"

#include <algorithm>

#include "platform/CodePage.h"
#include "platform/EmfDib.h"

namespace vcl {

using namespace emf;

ByteWriter EmfWriter::Begin(uint32_t type) {
  // End patches the size at this offset, so a second Begin before End would overwrite it and leave
  // the first record's size as zero.
  fRecordStart = fBody.size();
  ByteWriter w(fBody);
  w.u32(type).u32(0);
  return w;
}

void EmfWriter::End() {
  ByteWriter w(fBody);
  w.padTo4();
  // The size covers the type and size fields plus padding; a pen record, for example, is 8 + 20 =
  // 28 bytes.
  w.patchU32(fRecordStart + 4, static_cast<uint32_t>(fBody.size() - fRecordStart));
  ++fRecords;
}

void EmfWriter::Simple(uint32_t type, std::initializer_list<int32_t> values) {
  ByteWriter w = Begin(type);
  for (int32_t v : values) w.i32(v);
  End();
}

uint32_t PenStyleToEmf(TPenStyle s) {
  switch (s) {
    case psDash: return PS_DASH;
    case psDot: return PS_DOT;
    case psDashDot: return PS_DASHDOT;
    case psDashDotDot: return PS_DASHDOTDOT;
    case psClear: return PS_NULL;
    case psInsideFrame: return PS_INSIDEFRAME;
    default: return PS_SOLID;
  }
}

TPenStyle PenStyleFromEmf(uint32_t style) {
  // Indexed by the GDI style numbers 0 to 6; the mask drops the end-cap and join bits, and any
  // higher style reads as solid.
  static const TPenStyle map[] = {psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame};
  uint32_t s = style & PS_STYLE_MASK;
  return s < 7 ? map[s] : psSolid;
}

void EmfWriter::CreatePen(uint32_t handle, const TPen& pen) {
  // The width goes in as a point whose y is zero.
  Begin(EMR_CREATEPEN).u32(handle).u32(PenStyleToEmf(pen.Style())).i32(pen.Width()).i32(0).u32(ColorToRGB(pen.Color()));
  End();
}

void EmfWriter::CreateBrush(uint32_t handle, const TBrush& brush) {
  // A non-empty pattern bitmap takes precedence over the brush style and colour.
  if (brush.Bitmap() && !brush.Bitmap()->Empty()) {
    const TBitmap& b = *brush.Bitmap();
    std::vector<uint8_t> info, bits;
    EncodeDib24(b, Rect(0, 0, b.Width(), b.Height()), info, bits);
    ByteWriter w = Begin(EMR_CREATEDIBPATTERNBRUSHPT);
    // Usage is 0, and the header sits at offset 32: 8 bytes of type and size plus six 32-bit
    // fields. The bits follow it directly at 32 + info.size().
    w.u32(handle).u32(0).u32(32).u32(uint32_t(info.size())).u32(uint32_t(32 + info.size())).u32(uint32_t(bits.size()));
    w.bytes(info.data(), info.size()).bytes(bits.data(), bits.size());
    End();
    return;
  }
  uint32_t style = BS_SOLID, hatch = 0;
  switch (brush.Style()) {
    case bsClear: style = BS_NULL; break;
    case bsHorizontal:
      style = BS_HATCHED;
      hatch = HS_HORIZONTAL;
      break;
    case bsVertical:
      style = BS_HATCHED;
      hatch = HS_VERTICAL;
      break;
    case bsFDiagonal:
      style = BS_HATCHED;
      hatch = HS_FDIAGONAL;
      break;
    case bsBDiagonal:
      style = BS_HATCHED;
      hatch = HS_BDIAGONAL;
      break;
    case bsCross:
      style = BS_HATCHED;
      hatch = HS_CROSS;
      break;
    case bsDiagCross:
      style = BS_HATCHED;
      hatch = HS_DIAGCROSS;
      break;
    // bsSolid and any other style keep BS_SOLID with hatch 0.
    default: break;
  }
  Begin(EMR_CREATEBRUSHINDIRECT).u32(handle).u32(style).u32(ColorToRGB(brush.Color())).u32(hatch);
  End();
}

void EmfWriter::CreateFont(uint32_t handle, const TFont& font, int escapement, int width) {
  ByteWriter w = Begin(EMR_EXTCREATEFONTINDIRECTW);
  w.u32(handle);
  // LOGFONTW
  w.i32(font.Height()).i32(width).i32(escapement).i32(escapement).i32(font.Weight());
  uint8_t pitch = font.Pitch() == fpFixed ? 1 : font.Pitch() == fpVariable ? 2 : 0;
  w.u8(font.Italic()).u8(font.Underline()).u8(font.StrikeOut()).u8(font.Charset());
  // Output precision, clip precision and quality are 0.
  w.u8(0).u8(0).u8(0).u8(pitch);
  std::u16string face = AnsiToUtf16(font.Name());
  // Cutting to 31 leaves at least one zero among the 32 UTF-16 units written.
  if (face.size() > 31) face.resize(31);
  for (size_t i = 0; i < 32; ++i) w.u16(i < face.size() ? face[i] : 0);
  // The rest of the extended logical font (full name, style, version, panose): left empty,
  // but present, because readers expect the record at its full size.
  w.zeros(320 - 92);
  End();
}

namespace {
// Subtracting in double and clamping keeps extreme coordinates from overflowing int32.
int32_t widthOf(const TRect& r) { return clampI32(double(r.Right) - r.Left); }
int32_t heightOf(const TRect& r) { return clampI32(double(r.Bottom) - r.Top); }
// Normalizes the corners and makes right and bottom inclusive: {10,20,0,5} becomes {0,5,9,19}.
TRect inclusive(const TRect& r) {
  return TRect{std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), clampI32(double(std::max(r.Left, r.Right)) - 1),
               clampI32(double(std::max(r.Top, r.Bottom)) - 1)};
}

// Needs count of at least 1; Poly returns before calling it otherwise.
TRect pointBounds(const TPoint* pts, int count) {
  TRect b{pts[0].X, pts[0].Y, pts[0].X, pts[0].Y};
  for (int i = 1; i < count; ++i) {
    b.Left = std::min(b.Left, pts[i].X);
    b.Top = std::min(b.Top, pts[i].Y);
    b.Right = std::max(b.Right, pts[i].X);
    b.Bottom = std::max(b.Bottom, pts[i].Y);
  }
  return b;
}
bool fits16(const TPoint* pts, int count) {
  for (int i = 0; i < count; ++i)
    if (pts[i].X < -32768 || pts[i].X > 32767 || pts[i].Y < -32768 || pts[i].Y > 32767) return false;
  return true;
}
}  // namespace

void EmfWriter::Poly(uint32_t type16, uint32_t type32, const TPoint* pts, int count) {
  if (count <= 0) return;
  // All points must fit in 16 bits, or else every point is written in 32 bits.
  bool small = fits16(pts, count);
  ByteWriter w = Begin(small ? type16 : type32);
  w.rect(pointBounds(pts, count)).u32(uint32_t(count));
  for (int i = 0; i < count; ++i) {
    if (small)
      w.i16(int16_t(pts[i].X)).i16(int16_t(pts[i].Y));
    else
      w.i32(pts[i].X).i32(pts[i].Y);
  }
  End();
}

void EmfWriter::StretchDIBits(const TRect& dst, const TBitmap& src, const TRect& srcRect, uint32_t rop) {
  std::vector<uint8_t> info, bits;
  EncodeDib24(src, srcRect, info, bits);
  // biWidth and biHeight sit at offsets 4 and 8 of the DIB header; a header shorter than 12 bytes
  // gives 0 by 0.
  int w = info.size() >= 12 ? int(ByteView(info.data(), info.size()).i32(4)) : 0;
  int h = info.size() >= 12 ? int(ByteView(info.data(), info.size()).i32(8)) : 0;
  StretchDIBitsRaw(dst, Rect(0, 0, w, h), info.data(), info.size(), bits.data(), bits.size(), 0, rop);
}

void EmfWriter::StretchDIBitsRaw(const TRect& dst, const TRect& src, const uint8_t* info, size_t infoSize,
                                 const uint8_t* bits, size_t bitsSize, uint32_t usage, uint32_t rop) {
  // Rounds up to four bytes (41 becomes 44), matching the padTo4 after the info, so the bits
  // offset points where the bits really start.
  uint32_t infoPadded = uint32_t((infoSize + 3) & ~size_t(3));
  ByteWriter o = Begin(EMR_STRETCHDIBITS);
  o.rect(inclusive(dst));
  o.i32(dst.Left).i32(dst.Top).i32(src.Left).i32(src.Top).i32(widthOf(src)).i32(heightOf(src));
  // 80 is the 8-byte record head plus 72 bytes of fixed fields.
  o.u32(80).u32(uint32_t(infoSize)).u32(80 + infoPadded).u32(uint32_t(bitsSize));
  o.u32(usage).u32(rop).i32(widthOf(dst)).i32(heightOf(dst));
  o.bytes(info, infoSize).padTo4().bytes(bits, bitsSize);
  End();
}

void EmfWriter::SourcelessBlt(const TRect& dst, uint32_t rop) {
  ByteWriter o = Begin(EMR_BITBLT);
  o.rect(inclusive(dst));
  // The source origin is written as 0, 0.
  o.i32(dst.Left).i32(dst.Top).i32(widthOf(dst)).i32(heightOf(dst)).u32(rop).i32(0).i32(0);
  o.f32(1).f32(0).f32(0).f32(1).f32(0).f32(0);  // identity source transform
  o.u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);  // no source bitmap
  End();
}

void EmfWriter::TransparentBlt(const TRect& dst, const TBitmap& src, const TRect& srcRect, TColor key) {
  std::vector<uint8_t> info, bits;
  EncodeDib24(src, srcRect, info, bits);
  ByteView iv(info.data(), info.size());
  ByteWriter o = Begin(EMR_TRANSPARENTBLT);
  o.rect(inclusive(dst));
  o.i32(dst.Left).i32(dst.Top).i32(widthOf(dst)).i32(heightOf(dst)).u32(ColorToRGB(key)).i32(0).i32(0);
  o.f32(1).f32(0).f32(0).f32(1).f32(0).f32(0).u32(0).u32(0);  // source transform, background
  // The fixed part ends at 108, so the header starts there and the bits follow it without padding.
  o.u32(108).u32(uint32_t(info.size())).u32(uint32_t(108 + info.size())).u32(uint32_t(bits.size()));
  o.i32(iv.i32(4)).i32(iv.i32(8));
  o.bytes(info.data(), info.size()).bytes(bits.data(), bits.size());
  End();
}

void EmfWriter::ExtTextOutW(int x, int y, unsigned options, const TRect* rect, const std::u16string& text,
                            const std::vector<int>& dx) {
  uint32_t n = static_cast<uint32_t>(text.size());
  // With n = 3, strBytes is 6 rounded up to 8, so the dx array begins at 84.
  uint32_t offString = 76, strBytes = (n * 2 + 3) & ~3u, offDx = offString + strBytes;
  double width = 0;
  for (int d : dx) width += d;
  ByteWriter o = Begin(EMR_EXTTEXTOUTW);
  // Using at least 1 keeps the bounds from inverting: with an empty dx, Right equals x.
  o.rect(TRect{x, y, clampI32(double(x) + std::max(width, 1.0) - 1), y});  // approximate; readers recompute
  o.u32(1).f32(0).f32(0);                                                  // GM_COMPATIBLE
  o.i32(x).i32(y).u32(n).u32(offString).u32(options);
  // {0,0,-1,-1} stands for no clip or opaque rectangle.
  o.rect(rect ? *rect : TRect{0, 0, -1, -1});
  // An offset of 0 means the record carries no spacing array.
  o.u32(dx.empty() ? 0 : offDx);
  for (char16_t c : text) o.u16(c);
  o.padTo4();
  for (int d : dx) o.i32(d);
  End();
}

std::vector<uint8_t> EmfWriter::Finish(const TRect& bounds, const TRect& frame, uint16_t handles) {
  // Written before the header is built, so its 20 bytes are counted in fBody and in fRecords. Its
  // values are no palette entries, a palette offset of 16 and its own size of 20.
  Simple(EMR_EOF, {0, 16, 20});
  constexpr uint32_t kHeaderSize = 108;
  std::vector<uint8_t> out;
  out.reserve(kHeaderSize + fBody.size());
  ByteWriter w(out);
  w.u32(EMR_HEADER).u32(kHeaderSize).rect(bounds).rect(frame);
  // The record count adds 1 for the header itself.
  w.u32(ENHMETA_SIGNATURE).u32(0x10000).u32(uint32_t(kHeaderSize + fBody.size())).u32(fRecords + 1);
  w.u16(handles).u16(0).u32(0).u32(0).u32(0);  // no description, no palette
  w.i32(kRefDeviceWidth).i32(kRefDeviceHeight).i32(kRefDeviceMMWidth).i32(kRefDeviceMMHeight);
  w.u32(0).u32(0).u32(0);  // no pixel format, no OpenGL
  // The reference size in micrometres is the millimetre size times 1000.
  w.i32(kRefDeviceMMWidth * 1000).i32(kRefDeviceMMHeight * 1000);
  w.bytes(fBody.data(), fBody.size());
  return out;
}

}  // namespace vcl
