// Record numbers and structure helpers of the enhanced (EMF) and Windows (WMF) metafile
// formats, as published. Every multi-byte value in both formats is little-endian.
//
// Naming: EMR_* are EMF record types, META_* WMF record functions; the stock-object and
// mapping-mode constants keep their published names so that handlers read like the format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Types.h"

namespace vcl::emf {

// ---- EMF record types ----------------------------------------------------------------
enum : uint32_t {
  // Values of a record's type field, its first 32-bit word.
  EMR_HEADER = 1,
  EMR_POLYBEZIER = 2,
  EMR_POLYGON = 3,
  EMR_POLYLINE = 4,
  EMR_POLYBEZIERTO = 5,
  EMR_POLYLINETO = 6,
  EMR_POLYPOLYLINE = 7,
  EMR_POLYPOLYGON = 8,
  EMR_SETWINDOWEXTEX = 9,
  EMR_SETWINDOWORGEX = 10,
  EMR_SETVIEWPORTEXTEX = 11,
  EMR_SETVIEWPORTORGEX = 12,
  EMR_SETBRUSHORGEX = 13,
  EMR_EOF = 14,
  EMR_SETPIXELV = 15,
  EMR_SETMAPPERFLAGS = 16,
  EMR_SETMAPMODE = 17,
  EMR_SETBKMODE = 18,
  EMR_SETPOLYFILLMODE = 19,
  EMR_SETROP2 = 20,
  EMR_SETSTRETCHBLTMODE = 21,
  EMR_SETTEXTALIGN = 22,
  EMR_SETCOLORADJUSTMENT = 23,
  EMR_SETTEXTCOLOR = 24,
  EMR_SETBKCOLOR = 25,
  EMR_OFFSETCLIPRGN = 26,
  EMR_MOVETOEX = 27,
  EMR_SETMETARGN = 28,
  EMR_EXCLUDECLIPRECT = 29,
  EMR_INTERSECTCLIPRECT = 30,
  EMR_SCALEVIEWPORTEXTEX = 31,
  EMR_SCALEWINDOWEXTEX = 32,
  EMR_SAVEDC = 33,
  EMR_RESTOREDC = 34,
  EMR_SETWORLDTRANSFORM = 35,
  EMR_MODIFYWORLDTRANSFORM = 36,
  EMR_SELECTOBJECT = 37,
  EMR_CREATEPEN = 38,
  EMR_CREATEBRUSHINDIRECT = 39,
  EMR_DELETEOBJECT = 40,
  EMR_ANGLEARC = 41,
  EMR_ELLIPSE = 42,
  EMR_RECTANGLE = 43,
  EMR_ROUNDRECT = 44,
  EMR_ARC = 45,
  EMR_CHORD = 46,
  EMR_PIE = 47,
  EMR_SELECTPALETTE = 48,
  EMR_CREATEPALETTE = 49,
  EMR_SETPALETTEENTRIES = 50,
  EMR_RESIZEPALETTE = 51,
  EMR_REALIZEPALETTE = 52,
  EMR_EXTFLOODFILL = 53,
  EMR_LINETO = 54,
  EMR_ARCTO = 55,
  EMR_POLYDRAW = 56,
  EMR_SETARCDIRECTION = 57,
  EMR_SETMITERLIMIT = 58,
  EMR_BEGINPATH = 59,
  EMR_ENDPATH = 60,
  EMR_CLOSEFIGURE = 61,
  EMR_FILLPATH = 62,
  EMR_STROKEANDFILLPATH = 63,
  EMR_STROKEPATH = 64,
  EMR_FLATTENPATH = 65,
  EMR_WIDENPATH = 66,
  EMR_SELECTCLIPPATH = 67,
  EMR_ABORTPATH = 68,
  EMR_GDICOMMENT = 70,
  EMR_FILLRGN = 71,
  EMR_FRAMERGN = 72,
  EMR_INVERTRGN = 73,
  EMR_PAINTRGN = 74,
  EMR_EXTSELECTCLIPRGN = 75,
  EMR_BITBLT = 76,
  EMR_STRETCHBLT = 77,
  EMR_MASKBLT = 78,
  EMR_PLGBLT = 79,
  EMR_SETDIBITSTODEVICE = 80,
  EMR_STRETCHDIBITS = 81,
  EMR_EXTCREATEFONTINDIRECTW = 82,
  EMR_EXTTEXTOUTA = 83,
  EMR_EXTTEXTOUTW = 84,
  EMR_POLYBEZIER16 = 85,
  EMR_POLYGON16 = 86,
  EMR_POLYLINE16 = 87,
  EMR_POLYBEZIERTO16 = 88,
  EMR_POLYLINETO16 = 89,
  EMR_POLYPOLYLINE16 = 90,
  EMR_POLYPOLYGON16 = 91,
  EMR_POLYDRAW16 = 92,
  EMR_CREATEMONOBRUSH = 93,
  EMR_CREATEDIBPATTERNBRUSHPT = 94,
  EMR_EXTCREATEPEN = 95,
  EMR_POLYTEXTOUTA = 96,
  EMR_POLYTEXTOUTW = 97,
  EMR_SETICMMODE = 98,
  EMR_ALPHABLEND = 114,
  EMR_TRANSPARENTBLT = 116,
  EMR_MAX_TYPE = 122
};

constexpr uint32_t ENHMETA_SIGNATURE = 0x464D4520;  // " EMF"
// An object index with this bit set names a stock object, whose number (one of the values below)
// is in the remaining bits.
constexpr uint32_t ENHMETA_STOCK_OBJECT = 0x80000000;

// Stock objects.
enum : uint32_t {
  WHITE_BRUSH = 0,
  LTGRAY_BRUSH = 1,
  GRAY_BRUSH = 2,
  DKGRAY_BRUSH = 3,
  BLACK_BRUSH = 4,
  NULL_BRUSH = 5,
  WHITE_PEN = 6,
  BLACK_PEN = 7,
  NULL_PEN = 8,
  OEM_FIXED_FONT = 10,
  ANSI_FIXED_FONT = 11,
  ANSI_VAR_FONT = 12,
  SYSTEM_FONT = 13,
  DEVICE_DEFAULT_FONT = 14,
  DEFAULT_PALETTE = 15,
  SYSTEM_FIXED_FONT = 16,
  DEFAULT_GUI_FONT = 17,
  DC_BRUSH = 18,
  DC_PEN = 19
};

enum : int32_t {
  // Values of the iMode field of EMR_SETMAPMODE, read through EmrSetMode.
  MM_TEXT = 1,
  MM_LOMETRIC = 2,
  MM_HIMETRIC = 3,
  MM_LOENGLISH = 4,
  MM_HIENGLISH = 5,
  MM_TWIPS = 6,
  MM_ISOTROPIC = 7,
  MM_ANISOTROPIC = 8
};

enum : uint32_t {
  PS_SOLID = 0,
  PS_DASH = 1,
  PS_DOT = 2,
  PS_DASHDOT = 3,
  PS_DASHDOTDOT = 4,
  PS_NULL = 5,
  PS_INSIDEFRAME = 6,
  // Masking a pen style with this keeps only the line style above and drops flags such as
  // EmrExtCreatePen::PS_GEOMETRIC.
  PS_STYLE_MASK = 15
};
// Brush styles as held in EmrCreateBrushIndirect::lbStyle and EmrExtCreatePen::elpBrushStyle.
enum : uint32_t { BS_SOLID = 0, BS_NULL = 1, BS_HATCHED = 2, BS_PATTERN = 3, BS_DIBPATTERN = 5, BS_DIBPATTERNPT = 6 };
enum : uint32_t {
  HS_HORIZONTAL = 0,
  HS_VERTICAL = 1,
  HS_FDIAGONAL = 2,
  HS_BDIAGONAL = 3,
  HS_CROSS = 4,
  HS_DIAGCROSS = 5
};
// Combination modes read from EmrExtSelectClipRgn::iMode.
enum : uint32_t { RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5 };
// Modes read from EmrModifyWorldTransform::iMode.
enum : uint32_t { MWT_IDENTITY = 1, MWT_LEFTMULTIPLY = 2, MWT_RIGHTMULTIPLY = 3, MWT_SET = 4 };

// ---- WMF record functions ------------------------------------------------------------
enum : uint16_t {
  // Values of a WMF record's function word, which follows its size.
  META_EOF = 0x0000,
  META_SAVEDC = 0x001E,
  META_REALIZEPALETTE = 0x0035,
  META_SETPALENTRIES = 0x0037,
  META_CREATEPALETTE = 0x00F7,
  META_SETBKMODE = 0x0102,
  META_SETMAPMODE = 0x0103,
  META_SETROP2 = 0x0104,
  META_SETRELABS = 0x0105,
  META_SETPOLYFILLMODE = 0x0106,
  META_SETSTRETCHBLTMODE = 0x0107,
  META_SETTEXTCHAREXTRA = 0x0108,
  META_RESTOREDC = 0x0127,
  META_INVERTREGION = 0x012A,
  META_PAINTREGION = 0x012B,
  META_SELECTCLIPREGION = 0x012C,
  META_SELECTOBJECT = 0x012D,
  META_SETTEXTALIGN = 0x012E,
  META_RESIZEPALETTE = 0x0139,
  META_DIBCREATEPATTERNBRUSH = 0x0142,
  META_SETLAYOUT = 0x0149,
  META_DELETEOBJECT = 0x01F0,
  META_CREATEPATTERNBRUSH = 0x01F9,
  META_SETBKCOLOR = 0x0201,
  META_SETTEXTCOLOR = 0x0209,
  META_SETTEXTJUSTIFICATION = 0x020A,
  META_SETWINDOWORG = 0x020B,
  META_SETWINDOWEXT = 0x020C,
  META_SETVIEWPORTORG = 0x020D,
  META_SETVIEWPORTEXT = 0x020E,
  META_OFFSETWINDOWORG = 0x020F,
  META_OFFSETVIEWPORTORG = 0x0211,
  META_LINETO = 0x0213,
  META_MOVETO = 0x0214,
  META_OFFSETCLIPRGN = 0x0220,
  META_FILLREGION = 0x0228,
  META_SETMAPPERFLAGS = 0x0231,
  META_SELECTPALETTE = 0x0234,
  META_CREATEPENINDIRECT = 0x02FA,
  META_CREATEFONTINDIRECT = 0x02FB,
  META_CREATEBRUSHINDIRECT = 0x02FC,
  META_POLYGON = 0x0324,
  META_POLYLINE = 0x0325,
  META_SCALEWINDOWEXT = 0x0410,
  META_SCALEVIEWPORTEXT = 0x0412,
  META_EXCLUDECLIPRECT = 0x0415,
  META_INTERSECTCLIPRECT = 0x0416,
  META_ELLIPSE = 0x0418,
  META_FLOODFILL = 0x0419,
  META_RECTANGLE = 0x041B,
  META_SETPIXEL = 0x041F,
  META_FRAMEREGION = 0x0429,
  META_ANIMATEPALETTE = 0x0436,
  META_TEXTOUT = 0x0521,
  META_POLYPOLYGON = 0x0538,
  META_EXTFLOODFILL = 0x0548,
  META_ROUNDRECT = 0x061C,
  META_PATBLT = 0x061D,
  META_ESCAPE = 0x0626,
  META_CREATEREGION = 0x06FF,
  META_ARC = 0x0817,
  META_PIE = 0x081A,
  META_CHORD = 0x0830,
  META_BITBLT = 0x0922,
  META_DIBBITBLT = 0x0940,
  META_EXTTEXTOUT = 0x0A32,
  META_STRETCHBLT = 0x0B23,
  META_DIBSTRETCHBLT = 0x0B41,
  META_SETDIBTODEV = 0x0D33,
  META_STRETCHDIB = 0x0F43
};

// The key in the first four bytes of a placeable WMF, which precedes the standard WMF header.
constexpr uint32_t WMF_PLACEABLE_KEY = 0x9AC6CDD7;

// ---- Little-endian access ------------------------------------------------------------
// A read-only window on bytes that never reads outside itself: every getter returns 0 (or
// an empty result) for an offset that does not fit, and has() tells the caller beforehand.
class ByteView {
public:
  ByteView() = default;
  // The view does not own the bytes, which must outlive it and every sub-view taken from it.
  ByteView(const uint8_t* data, size_t size) : fData(data), fSize(size) {}
  const uint8_t* data() const { return fData; }
  size_t size() const { return fSize; }
  // offset is checked first so fSize - offset cannot underflow, and count is compared with the
  // remainder instead of being added to offset, so huge values cannot wrap; in a 10-byte view
  // has(8, 2) holds and has(8, 3) does not.
  bool has(size_t offset, size_t count) const { return offset <= fSize && count <= fSize - offset; }

  uint8_t u8(size_t off) const { return has(off, 1) ? fData[off] : 0; }
  // Low byte first; the high byte is promoted to int before the shift, so nothing is lost before
  // the cast back to 16 bits.
  uint16_t u16(size_t off) const { return has(off, 2) ? uint16_t(fData[off] | fData[off + 1] << 8) : 0; }
  // Reinterprets the 16 bits as two's complement, so bytes FF FF read as -1.
  int16_t i16(size_t off) const { return static_cast<int16_t>(u16(off)); }
  uint32_t u32(size_t off) const {
    // A field that does not fit reads 0 as a whole, never as a partly read value.
    if (!has(off, 4)) return 0;
    return uint32_t(fData[off]) | uint32_t(fData[off + 1]) << 8 | uint32_t(fData[off + 2]) << 16 |
           uint32_t(fData[off + 3]) << 24;
  }
  int32_t i32(size_t off) const { return static_cast<int32_t>(u32(off)); }
  // memcpy moves the bits into a float without breaking aliasing rules; a field past the end reads
  // as +0.0.
  float f32(size_t off) const {
    uint32_t v = u32(off);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
  }
  // Four consecutive signed 32-bit words in Left, Top, Right, Bottom order, 16 bytes in all.
  TRect rect(size_t off) const { return TRect{i32(off), i32(off + 4), i32(off + 8), i32(off + 12)}; }
  TPoint point(size_t off) const { return TPoint{i32(off), i32(off + 4)}; }
  // The sub-view [off, off + count), or an empty view when it does not fit.
  ByteView sub(size_t off, size_t count) const { return has(off, count) ? ByteView(fData + off, count) : ByteView(); }

private:
  const uint8_t* fData = nullptr;
  size_t fSize = 0;
};

// Appends little-endian values to a byte vector.
class ByteWriter {
public:
  // Keeps a reference to out, which must outlive the writer; every method appends to its end
  // except patchU32.
  explicit ByteWriter(std::vector<uint8_t>& out) : fOut(out) {}
  ByteWriter& u8(uint8_t v) {
    fOut.push_back(v);
    return *this;
  }
  ByteWriter& u16(uint16_t v) {
    fOut.push_back(v & 0xFF);
    fOut.push_back(v >> 8);
    return *this;
  }
  ByteWriter& i16(int16_t v) { return u16(static_cast<uint16_t>(v)); }
  // Writes the least significant byte first, the order ByteView::u32 reads.
  ByteWriter& u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) fOut.push_back((v >> (8 * i)) & 0xFF);
    return *this;
  }
  ByteWriter& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
  // Stores the float's bits unchanged, the inverse of ByteView::f32.
  ByteWriter& f32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return u32(v);
  }
  ByteWriter& rect(const TRect& r) { return i32(r.Left).i32(r.Top).i32(r.Right).i32(r.Bottom); }
  ByteWriter& point(int x, int y) { return i32(x).i32(y); }
  ByteWriter& bytes(const void* p, size_t n) {
    auto b = static_cast<const uint8_t*>(p);
    fOut.insert(fOut.end(), b, b + n);
    return *this;
  }
  ByteWriter& zeros(size_t n) {
    fOut.insert(fOut.end(), n, 0);
    return *this;
  }
  // Alignment counts from the start of the whole vector, so a record ends 4-byte aligned only when
  // the vector's start is where the data's 4-byte boundaries begin.
  ByteWriter& padTo4() {
    while (fOut.size() % 4) fOut.push_back(0);
    return *this;
  }
  size_t size() const { return fOut.size(); }
  // Overwrites four bytes already written, for filling in a size once the rest is known; bytes at
  // through at + 3 must exist, because the vector is indexed without a check.
  void patchU32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) fOut[at + i] = (v >> (8 * i)) & 0xFF;
  }

private:
  std::vector<uint8_t>& fOut;
};

// Clamps a 64-bit or floating value into the 32-bit (or 16-bit) range a record can hold.
inline int32_t clampI32(double v) {
  // NaN compares unequal to itself and maps to 0.
  if (!(v == v)) return 0;
  // Out-of-range values saturate, so 3e9 gives 2147483647 and each infinity gives the nearer
  // limit.
  if (v > 2147483647.0) return 2147483647;
  if (v < -2147483648.0) return -2147483647 - 1;
  // Within range the cast truncates toward zero: -1.7 gives -1.
  return static_cast<int32_t>(v);
}
// Saturates to the 16-bit range: 40000 gives 32767 and -40000 gives -32768.
inline int16_t clampI16(long long v) { return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }

// ---- Record layouts ------------------------------------------------------------------
// One view per record kind, with the fields named as the format names them. A layout only
// decodes: reading a field past the end of the record gives 0, and kMinSize says how long
// a record must be to hold every fixed field. Rectangles given as origin plus extent are
// summed in 64 bits and clamped to 32, so no crafted extent can overflow.

inline int32_t sumClamped(int64_t a, int64_t b) {
  // The int64 sum of two int32 values cannot overflow; x = 2147483000 with cx = 1000 sums to
  // 2147484000 and clamps to 2147483647.
  int64_t s = a + b;
  return static_cast<int32_t>(s > INT32_MAX ? INT32_MAX : s < INT32_MIN ? INT32_MIN : s);
}
// The rectangle from (x, y) with extent (cx, cy); the far corner clamped to 32 bits.
inline TRect OriginExtentRect(int32_t x, int32_t y, int32_t cx, int32_t cy) {
  // The origin is kept as given and only the far corner is derived, so a negative extent puts the
  // far corner before the origin.
  return TRect{x, y, sumClamped(x, cx), sumClamped(y, cy)};
}

struct XFormFields {
  // The defaults are the identity transform.
  float eM11 = 1, eM12 = 0, eM21 = 0, eM22 = 1, eDx = 0, eDy = 0;
  bool Finite() const;
};

// Base of every EMF layout: it wraps the view of one whole record, including the type at 0 and the
// size at 4, so every offset counts from the record's start.
class RecordLayout {
public:
  // Only a view is kept; the record's bytes must outlive the layout.
  explicit RecordLayout(const ByteView& bytes) : b(bytes) {}
  uint32_t iType() const { return b.u32(0); }
  uint32_t nSize() const { return b.u32(4); }
  const ByteView& Bytes() const { return b; }
  // Callers compare against a layout's kMinSize before treating its fixed fields as real values
  // rather than the zeros that short reads give.
  bool Holds(size_t minSize) const { return b.size() >= minSize; }
  // The sub-view [off, off + cb) when it lies inside the record, else an empty view.
  ByteView Part(uint64_t off, uint64_t cb) const {
    // Offset and size come in as 64 bits so that counts multiplied by element sizes reach this
    // check unwrapped; they are narrowed to size_t only after they are known to fit.
    return off <= b.size() && cb <= b.size() - off ? b.sub(size_t(off), size_t(cb)) : ByteView();
  }
  // The same test as Part, for callers that only need to know whether the range fits.
  bool HasPart(uint64_t off, uint64_t cb) const { return off <= b.size() && cb <= b.size() - off; }

protected:
  XFormFields xform(size_t off) const {
    // Six consecutive 32-bit floats, 24 bytes, in eM11, eM12, eM21, eM22, eDx, eDy order.
    return XFormFields{b.f32(off), b.f32(off + 4), b.f32(off + 8), b.f32(off + 12), b.f32(off + 16), b.f32(off + 20)};
  }
  ByteView b;
};

inline bool XFormFields::Finite() const {
  // v == v rejects NaN, and v - v == 0 rejects both infinities because their difference is NaN.
  auto ok = [](float v) { return v == v && v - v == 0; };
  return ok(eM11) && ok(eM12) && ok(eM21) && ok(eM22) && ok(eDx) && ok(eDy);
}

// Opens a struct derived from RecordLayout that inherits its constructor and declares kMinSize;
// the accessors written after it form the body until EMF_END closes it with the brace and
// semicolon.
#define EMF_LAYOUT(Name, min)         \
  struct Name : RecordLayout {        \
    using RecordLayout::RecordLayout; \
    static constexpr size_t kMinSize = min;
#define EMF_END \
  }             \
  ;

// EMR_SETWINDOWEXTEX, EMR_SETVIEWPORTEXTEX
EMF_LAYOUT(EmrSetExtentEx, 16)
TSize szlExtent() const { return TSize{b.i32(8), b.i32(12)}; }
EMF_END
// EMR_SETWINDOWORGEX, EMR_SETVIEWPORTORGEX, EMR_SETBRUSHORGEX
EMF_LAYOUT(EmrSetOriginEx, 16)
TPoint ptlOrigin() const { return b.point(8); }
EMF_END
// EMR_SCALEVIEWPORTEXTEX, EMR_SCALEWINDOWEXTEX
EMF_LAYOUT(EmrScaleExtentEx, 24)
int32_t xNum() const { return b.i32(8); }
int32_t xDenom() const { return b.i32(12); }
int32_t yNum() const { return b.i32(16); }
int32_t yDenom() const { return b.i32(20); }
EMF_END
// EMR_SETMAPMODE, EMR_SETBKMODE, EMR_SETPOLYFILLMODE, EMR_SETROP2, EMR_SETSTRETCHBLTMODE,
// EMR_SETTEXTALIGN, EMR_SETICMMODE, EMR_SETARCDIRECTION
EMF_LAYOUT(EmrSetMode, 12)
uint32_t iMode() const { return b.u32(8); }
EMF_END
// EMR_SETTEXTCOLOR, EMR_SETBKCOLOR
EMF_LAYOUT(EmrSetColor, 12)
uint32_t crColor() const { return b.u32(8); }
EMF_END
EMF_LAYOUT(EmrSetMiterLimit, 12)
uint32_t eMiterLimit() const { return b.u32(8); }
EMF_END
EMF_LAYOUT(EmrRestoreDC, 12)
int32_t iRelative() const { return b.i32(8); }
EMF_END
// EMR_SELECTOBJECT, EMR_DELETEOBJECT, EMR_SELECTPALETTE
EMF_LAYOUT(EmrObject, 12)
uint32_t ihObject() const { return b.u32(8); }
EMF_END
// EMR_MOVETOEX, EMR_LINETO
EMF_LAYOUT(EmrPointL, 16)
TPoint ptl() const { return b.point(8); }
EMF_END
EMF_LAYOUT(EmrSetWorldTransform, 32)
XFormFields xform() const { return RecordLayout::xform(8); }
EMF_END
EMF_LAYOUT(EmrModifyWorldTransform, 36)
XFormFields xform() const { return RecordLayout::xform(8); }
// One of the MWT_* modes, stored after the 24-byte transform that starts at 8.
uint32_t iMode() const { return b.u32(32); }
EMF_END
EMF_LAYOUT(EmrCreatePen, 28)
uint32_t ihPen() const { return b.u32(8); }
uint32_t lopnStyle() const { return b.u32(12); }
// Only the x part of the width is read; bytes 20 to 23, between it and the colour, are not read
// here.
int32_t lopnWidthX() const { return b.i32(16); }
uint32_t lopnColor() const { return b.u32(24); }
EMF_END
EMF_LAYOUT(EmrExtCreatePen, 52)
uint32_t ihPen() const { return b.u32(8); }
// Offsets count from the record's start, so they can go straight to Part with their sizes.
uint32_t offBmi() const { return b.u32(12); }
uint32_t cbBmi() const { return b.u32(16); }
uint32_t offBits() const { return b.u32(20); }
uint32_t cbBits() const { return b.u32(24); }
uint32_t elpPenStyle() const { return b.u32(28); }
uint32_t elpWidth() const { return b.u32(32); }
uint32_t elpBrushStyle() const { return b.u32(36); }
uint32_t elpColor() const { return b.u32(40); }
uint32_t elpHatch() const { return b.u32(44); }
// A flag inside elpPenStyle; PS_STYLE_MASK strips it to leave the line style.
static constexpr uint32_t PS_GEOMETRIC = 0x00010000;
EMF_END
EMF_LAYOUT(EmrCreateBrushIndirect, 24)
uint32_t ihBrush() const { return b.u32(8); }
uint32_t lbStyle() const { return b.u32(12); }
uint32_t lbColor() const { return b.u32(16); }
uint32_t lbHatch() const { return b.u32(20); }
EMF_END
// EMR_CREATEDIBPATTERNBRUSHPT, EMR_CREATEMONOBRUSH
EMF_LAYOUT(EmrCreateDibPatternBrushPt, 32)
uint32_t ihBrush() const { return b.u32(8); }
uint32_t iUsage() const { return b.u32(12); }
uint32_t offBmi() const { return b.u32(16); }
uint32_t cbBmi() const { return b.u32(20); }
uint32_t offBits() const { return b.u32(24); }
uint32_t cbBits() const { return b.u32(28); }
EMF_END
EMF_LAYOUT(EmrExtCreateFontIndirectW, 104)
uint32_t ihFont() const { return b.u32(8); }
int32_t lfHeight() const { return b.i32(12); }
int32_t lfWidth() const { return b.i32(16); }
int32_t lfEscapement() const { return b.i32(20); }
int32_t lfOrientation() const { return b.i32(24); }
int32_t lfWeight() const { return b.i32(28); }
// Semibold (600) and heavier draw bold, as the font mapper picks the bold face for them;
// every reader of the record (player, processor) takes bold from here.
bool IsBold() const { return lfWeight() >= 600; }
// The font's byte fields begin at 32; bytes 36 to 38 are not read by this layout.
uint8_t lfItalic() const { return b.u8(32); }
uint8_t lfUnderline() const { return b.u8(33); }
uint8_t lfStrikeOut() const { return b.u8(34); }
uint8_t lfCharSet() const { return b.u8(35); }
uint8_t lfPitchAndFamily() const { return b.u8(39); }
// The face name up to its first NUL (32 UTF-16 units at most).
std::u16string lfFaceName() const {
  // Reads at most bytes 40 to 103, the whole face field, matching kMinSize 104; in a shorter
  // record the missing units read 0 and so end the name.
  std::u16string face;
  for (size_t i = 0; i < 32; ++i) {
    char16_t c = static_cast<char16_t>(b.u16(40 + 2 * i));
    if (!c) break;
    face.push_back(c);
  }
  return face;
}
EMF_END
EMF_LAYOUT(EmrCreatePalette, 16)
uint32_t ihPal() const { return b.u32(8); }
uint16_t palVersion() const { return b.u16(12); }
// palNumEntries counts the entries that follow at 16; this layout does not read them.
uint16_t palNumEntries() const { return b.u16(14); }
EMF_END
// EMR_RECTANGLE, EMR_ELLIPSE, EMR_INTERSECTCLIPRECT, EMR_EXCLUDECLIPRECT
EMF_LAYOUT(EmrBox, 24)
TRect rclBox() const { return b.rect(8); }
EMF_END
EMF_LAYOUT(EmrRoundRect, 32)
TRect rclBox() const { return b.rect(8); }
// Width and height of the ellipse that rounds the corners.
TSize szlCorner() const { return TSize{b.i32(24), b.i32(28)}; }
EMF_END
// EMR_ARC, EMR_ARCTO, EMR_CHORD, EMR_PIE
EMF_LAYOUT(EmrArc, 40)
TRect rclBox() const { return b.rect(8); }
TPoint ptlStart() const { return b.point(24); }
// The start and end points only give directions from the box centre toward the arc's ends.
TPoint ptlEnd() const { return b.point(32); }
EMF_END
EMF_LAYOUT(EmrAngleArc, 28)
TPoint ptlCenter() const { return b.point(8); }
// Unsigned, so a radius above 2147483647 stays positive here; the two angles that follow are
// floats.
uint32_t nRadius() const { return b.u32(16); }
float eStartAngle() const { return b.f32(20); }
float eSweepAngle() const { return b.f32(24); }
EMF_END
// The poly records: POLYLINE, POLYGON, POLYBEZIER and their ...TO forms, 32-bit (POINTL)
// or 16-bit (POINTS) points.
EMF_LAYOUT(EmrPoly, 28)
TRect rclBounds() const { return b.rect(8); }
// Point count as declared; Points checks it against the record before reading anything.
uint32_t cptl() const { return b.u32(24); }
// All cptl points, or false when the record does not hold them.
bool Points(bool small, std::vector<TPoint>& out) const {
  uint64_t n = cptl(), each = small ? 4 : 8;
  // n times 8 stays far inside 64 bits, and the check comes before resize, so a huge count in a
  // short record returns false without allocating; for example, cptl 3 with 32-bit points needs
  // bytes 28 to 51.
  if (!HasPart(28, n * each)) return false;
  out.resize(size_t(n));
  for (size_t i = 0; i < n; ++i) {
    size_t o = 28 + i * size_t(each);
    // 16-bit points are sign-extended; each pair is x, then y.
    out[i] = small ? TPoint{b.i16(o), b.i16(o + 2)} : b.point(o);
  }
  return true;
}
EMF_END
// EMR_POLYPOLYLINE, EMR_POLYPOLYGON and the 16-bit forms.
EMF_LAYOUT(EmrPolyPoly, 32)
TRect rclBounds() const { return b.rect(8); }
uint32_t nPolys() const { return b.u32(24); }
uint32_t cptl() const { return b.u32(28); }
// The figures, each its own point list; false when the counts do not fit the record or
// add up to more points than it holds.
bool Figures(bool small, std::vector<std::vector<TPoint>>& out) const {
  // The layout is nPolys counts at 32, then all cptl points at 32 + 4 * nPolys; nPolys 2, cptl 5
  // and counts 2 and 3 put the points at 40, with the first figure taking points 0 and 1 and the
  // second 2 to 4.
  uint64_t polys = nPolys(), total = cptl(), each = small ? 4 : 8;
  uint64_t ptsOff = 32 + polys * 4;
  if (!HasPart(32, polys * 4) || !HasPart(ptsOff, total * each)) return false;
  // out is cleared first, so after a false return it may still hold the figures read before the
  // bad count.
  out.clear();
  uint64_t at = 0;
  for (uint64_t k = 0; k < polys; ++k) {
    uint64_t n = b.u32(32 + size_t(k) * 4);
    // at never exceeds total, so total - at cannot wrap and counts summing past cptl are refused;
    // a sum below cptl is accepted and the spare points are ignored.
    if (n > total - at) return false;
    std::vector<TPoint> pts(static_cast<size_t>(n));
    for (uint64_t i = 0; i < n; ++i, ++at) {
      size_t o = size_t(ptsOff + at * each);
      pts[size_t(i)] = small ? TPoint{b.i16(o), b.i16(o + 2)} : b.point(o);
    }
    out.push_back(std::move(pts));
  }
  return true;
}
EMF_END
// EMR_POLYDRAW, EMR_POLYDRAW16: points, then one type byte per point.
EMF_LAYOUT(EmrPolyDraw, 28)
TRect rclBounds() const { return b.rect(8); }
uint32_t cptl() const { return b.u32(24); }
bool Points(bool small, std::vector<TPoint>& pts, std::vector<uint8_t>& types) const {
  uint64_t n = cptl(), each = small ? 4 : 8;
  // The type bytes follow the points directly, one per point, so the record must hold n * each + n
  // bytes from 28.
  if (!HasPart(28, n * each + n)) return false;
  // Reuses EmrPoly on the same bytes because bounds, count and points sit at the same offsets in
  // both records.
  if (!EmrPoly(b).Points(small, pts)) return false;
  types.resize(size_t(n));
  for (size_t i = 0; i < n; ++i) types[i] = b.u8(28 + size_t(n * each) + i);
  return true;
}
// Per-point type values; PT_CLOSEFIGURE is a bit combined with the line and Bezier kinds.
static constexpr uint8_t PT_CLOSEFIGURE = 1, PT_LINETO = 2, PT_BEZIERTO = 4, PT_MOVETO = 6;
EMF_END
EMF_LAYOUT(EmrSetPixelV, 20)
TPoint ptlPixel() const { return b.point(8); }
uint32_t crColor() const { return b.u32(16); }
EMF_END
// A RGNDATA inside a record: header (dwSize, iType, nCount, nRgnSize, rcBound), then
// nCount rectangles.
struct RegionData {
  ByteView b;
  // A 32-byte header, then 16 bytes per rectangle, with the product taken in 64 bits; nCount 2
  // needs at least 96 bytes.
  bool Valid() const { return b.size() >= 32 && uint64_t(b.u32(8)) * 16 <= b.size() - 32; }
  TRect rcBound() const { return b.rect(16); }
  uint32_t nCount() const { return b.u32(8); }
  // Not checked against nCount: callers check Valid and keep i below nCount, since reads past the
  // view give zeros.
  TRect Rect(size_t i) const { return b.rect(32 + i * 16); }
};
EMF_LAYOUT(EmrFillRgn, 32)
TRect rclBounds() const { return b.rect(8); }
uint32_t cbRgnData() const { return b.u32(24); }
uint32_t ihBrush() const { return b.u32(28); }
// A cbRgnData that overruns the record gives an empty view, which Valid rejects.
RegionData RgnData() const { return RegionData{Part(32, cbRgnData())}; }
EMF_END
EMF_LAYOUT(EmrFrameRgn, 40)
TRect rclBounds() const { return b.rect(8); }
uint32_t cbRgnData() const { return b.u32(24); }
uint32_t ihBrush() const { return b.u32(28); }
TSize szlStroke() const { return TSize{b.i32(32), b.i32(36)}; }
// The region data starts after the stroke size, at 40 rather than 32.
RegionData RgnData() const { return RegionData{Part(40, cbRgnData())}; }
EMF_END
// EMR_PAINTRGN, EMR_INVERTRGN
EMF_LAYOUT(EmrPaintRgn, 28)
TRect rclBounds() const { return b.rect(8); }
uint32_t cbRgnData() const { return b.u32(24); }
// These records name no brush, so their data starts at 28.
RegionData RgnData() const { return RegionData{Part(28, cbRgnData())}; }
EMF_END
EMF_LAYOUT(EmrExtSelectClipRgn, 16)
uint32_t cbRgnData() const { return b.u32(8); }
// iMode is one of the RGN_* values; it sits between cbRgnData and the data at 16.
uint32_t iMode() const { return b.u32(12); }
RegionData RgnData() const { return RegionData{Part(16, cbRgnData())}; }
EMF_END
EMF_LAYOUT(EmrOffsetClipRgn, 16)
TPoint ptlOffset() const { return b.point(8); }
EMF_END

// The source bitmap of a blit record: a BITMAPINFO and bits somewhere in the record.
struct DibSource {
  // Offsets count from the start of the blit record; iUsage says how the bitmap's colour table is
  // read.
  uint32_t iUsage = 0, offBmi = 0, cbBmi = 0, offBits = 0, cbBits = 0;
  // Only the sizes are tested; the offsets still have to pass Part before they are used.
  bool Present() const { return cbBmi != 0 && cbBits != 0; }
};

// EMR_BITBLT; EMR_STRETCHBLT, EMR_ALPHABLEND and EMR_TRANSPARENTBLT extend it with the
// source extent, EMR_MASKBLT with the mask.
EMF_LAYOUT(EmrBitBlt, 100)
TRect rclBounds() const { return b.rect(8); }
int32_t xDest() const { return b.i32(24); }
int32_t yDest() const { return b.i32(28); }
int32_t cxDest() const { return b.i32(32); }
int32_t cyDest() const { return b.i32(36); }
// The raster operation; EmrAlphaBlend and EmrTransparentBlt read other meanings from these same
// four bytes.
uint32_t dwRop() const { return b.u32(40); }
int32_t xSrc() const { return b.i32(44); }
int32_t ySrc() const { return b.i32(48); }
// The 24-byte source transform spans bytes 52 to 75.
XFormFields xformSrc() const { return xform(52); }
uint32_t crBkColorSrc() const { return b.u32(76); }
uint32_t iUsageSrc() const { return b.u32(80); }
uint32_t offBmiSrc() const { return b.u32(84); }
uint32_t cbBmiSrc() const { return b.u32(88); }
uint32_t offBitsSrc() const { return b.u32(92); }
uint32_t cbBitsSrc() const { return b.u32(96); }
DibSource Source() const { return {iUsageSrc(), offBmiSrc(), cbBmiSrc(), offBitsSrc(), cbBitsSrc()}; }
// Right = xDest + cxDest and Bottom = yDest + cyDest, clamped, so origin 10, 20 with extent 100,
// 50 gives 10, 20, 110, 70.
TRect DestRect() const { return OriginExtentRect(xDest(), yDest(), cxDest(), cyDest()); }
EMF_END
struct EmrStretchBlt : EmrBitBlt {
  using EmrBitBlt::EmrBitBlt;
  // Hides the base's kMinSize of 100, because the source extent adds bytes 100 to 107.
  static constexpr size_t kMinSize = 108;
  int32_t cxSrc() const { return b.i32(100); }
  int32_t cySrc() const { return b.i32(104); }
  TRect SrcRect() const { return OriginExtentRect(xSrc(), ySrc(), cxSrc(), cySrc()); }
};
// EMR_ALPHABLEND: dwRop holds the BLENDFUNCTION.
struct EmrAlphaBlend : EmrStretchBlt {
  using EmrStretchBlt::EmrStretchBlt;
  // dwRop's four bytes at 40 hold the blend fields in order; the constant alpha is the third byte
  // and the alpha format the fourth.
  uint8_t SourceConstantAlpha() const { return b.u8(42); }
  uint8_t AlphaFormat() const { return b.u8(43); }
  // An AlphaFormat bit meaning the source pixels carry their own alpha.
  static constexpr uint8_t AC_SRC_ALPHA = 1;
};
// EMR_TRANSPARENTBLT: dwRop holds the colour left out.
struct EmrTransparentBlt : EmrStretchBlt {
  using EmrStretchBlt::EmrStretchBlt;
  // Reads the same four bytes as dwRop.
  uint32_t TransparentColor() const { return b.u32(40); }
};
struct EmrMaskBlt : EmrBitBlt {
  using EmrBitBlt::EmrBitBlt;
  // The mask origin and mask bitmap fields add bytes 100 to 127.
  static constexpr size_t kMinSize = 128;
  int32_t xMask() const { return b.i32(100); }
  int32_t yMask() const { return b.i32(104); }
  uint32_t iUsageMask() const { return b.u32(108); }
  uint32_t offBmiMask() const { return b.u32(112); }
  uint32_t cbBmiMask() const { return b.u32(116); }
  uint32_t offBitsMask() const { return b.u32(120); }
  uint32_t cbBitsMask() const { return b.u32(124); }
  DibSource Mask() const { return {iUsageMask(), offBmiMask(), cbBmiMask(), offBitsMask(), cbBitsMask()}; }
};
EMF_LAYOUT(EmrPlgBlt, 140)
TRect rclBounds() const { return b.rect(8); }
// The three destination corners lie at 24, 32 and 40 for i from 0 to 2; any other i reads
// neighbouring fields, since nothing bounds it.
TPoint aptlDest(int i) const { return b.point(24 + 8 * size_t(i)); }
int32_t xSrc() const { return b.i32(48); }
int32_t ySrc() const { return b.i32(52); }
int32_t cxSrc() const { return b.i32(56); }
int32_t cySrc() const { return b.i32(60); }
XFormFields xformSrc() const { return xform(64); }
uint32_t crBkColorSrc() const { return b.u32(88); }
// The source bitmap fields lie at 92 to 111 and the mask's at 120 to 139, each in iUsage, offBmi,
// cbBmi, offBits, cbBits order.
DibSource Source() const { return {b.u32(92), b.u32(96), b.u32(100), b.u32(104), b.u32(108)}; }
int32_t xMask() const { return b.i32(112); }
int32_t yMask() const { return b.i32(116); }
DibSource Mask() const { return {b.u32(120), b.u32(124), b.u32(128), b.u32(132), b.u32(136)}; }
TRect SrcRect() const { return OriginExtentRect(xSrc(), ySrc(), cxSrc(), cySrc()); }
EMF_END
EMF_LAYOUT(EmrStretchDIBits, 80)
TRect rclBounds() const { return b.rect(8); }
int32_t xDest() const { return b.i32(24); }
int32_t yDest() const { return b.i32(28); }
int32_t xSrc() const { return b.i32(32); }
int32_t ySrc() const { return b.i32(36); }
int32_t cxSrc() const { return b.i32(40); }
int32_t cySrc() const { return b.i32(44); }
uint32_t offBmiSrc() const { return b.u32(48); }
uint32_t cbBmiSrc() const { return b.u32(52); }
uint32_t offBitsSrc() const { return b.u32(56); }
uint32_t cbBitsSrc() const { return b.u32(60); }
// Here iUsageSrc follows the bitmap fields, whereas EmrBitBlt has it before them.
uint32_t iUsageSrc() const { return b.u32(64); }
uint32_t dwRop() const { return b.u32(68); }
// The destination extent sits at the end of the record, after dwRop, unlike in EmrBitBlt.
int32_t cxDest() const { return b.i32(72); }
int32_t cyDest() const { return b.i32(76); }
DibSource Source() const { return {iUsageSrc(), offBmiSrc(), cbBmiSrc(), offBitsSrc(), cbBitsSrc()}; }
TRect DestRect() const { return OriginExtentRect(xDest(), yDest(), cxDest(), cyDest()); }
EMF_END
EMF_LAYOUT(EmrSetDIBitsToDevice, 76)
TRect rclBounds() const { return b.rect(8); }
int32_t xDest() const { return b.i32(24); }
int32_t yDest() const { return b.i32(28); }
int32_t xSrc() const { return b.i32(32); }
int32_t ySrc() const { return b.i32(36); }
int32_t cxSrc() const { return b.i32(40); }
int32_t cySrc() const { return b.i32(44); }
uint32_t offBmiSrc() const { return b.u32(48); }
uint32_t cbBmiSrc() const { return b.u32(52); }
uint32_t offBitsSrc() const { return b.u32(56); }
uint32_t cbBitsSrc() const { return b.u32(60); }
uint32_t iUsageSrc() const { return b.u32(64); }
uint32_t iStartScan() const { return b.u32(68); }
// iStartScan and cScans select which scan lines of the source bitmap the bits hold.
uint32_t cScans() const { return b.u32(72); }
DibSource Source() const { return {iUsageSrc(), offBmiSrc(), cbBmiSrc(), offBitsSrc(), cbBitsSrc()}; }
// The record holds no destination extent, so the source extent sizes the destination and the bits
// are placed unscaled.
TRect DestRect() const { return OriginExtentRect(xDest(), yDest(), cxSrc(), cySrc()); }
EMF_END
// EMR_EXTTEXTOUTA, EMR_EXTTEXTOUTW: the EMRTEXT begins at byte 36.
EMF_LAYOUT(EmrExtTextOut, 76)
TRect rclBounds() const { return b.rect(8); }
uint32_t iGraphicsMode() const { return b.u32(24); }
float exScale() const { return b.f32(28); }
float eyScale() const { return b.f32(32); }
// The text block's fixed fields run from 36 to 75, matching kMinSize 76.
TPoint ptlReference() const { return b.point(36); }
uint32_t nChars() const { return b.u32(44); }
uint32_t offString() const { return b.u32(48); }
uint32_t fOptions() const { return b.u32(52); }
// The clipping or opaquing rectangle; ETO_NO_RECT in fOptions marks it as absent.
TRect rcl() const { return b.rect(56); }
uint32_t offDx() const { return b.u32(72); }
// The characters: bytes of the ANSI form, UTF-16 units of the wide form; false when the
// record does not hold nChars of them.
bool Chars(bool wide, std::u16string& out) const {
  uint64_t n = nChars();
  // offString counts from the record's start; the check runs before resize, so a huge nChars in a
  // short record allocates nothing.
  if (!HasPart(offString(), n * (wide ? 2 : 1))) return false;
  out.resize(size_t(n));
  for (size_t i = 0; i < n; ++i)
    out[i] = wide ? static_cast<char16_t>(b.u16(offString() + 2 * i)) : char16_t(b.u8(offString() + i));
  return true;
}
// The characters' advances along the baseline (logical units; the x part of each pair
// under ETO_PDY); false when the record has none or not one per character.
bool Advances(std::vector<int32_t>& out) const {
  // Under ETO_PDY each entry is an 8-byte x, y pair and only the x is kept; nChars 3 then needs 24
  // bytes at offDx.
  const uint64_t n = nChars(), step = (fOptions() & kPdy) ? 8 : 4;
  // An offDx of 0 means the record has no advances; zero characters also give false.
  if (!offDx() || n == 0 || !HasPart(offDx(), n * step)) return false;
  ByteView dxs = Part(offDx(), n * step);
  out.resize(size_t(n));
  for (size_t i = 0; i < n; ++i) out[i] = dxs.i32(i * step);
  return true;
}
static constexpr uint32_t ETO_NO_RECT = 0x100;
static constexpr uint32_t kPdy = 0x2000;  // ETO_PDY
EMF_END
EMF_LAYOUT(EmrGdiComment, 12)
uint32_t cbData() const { return b.u32(8); }
// The comment payload after the size field at 8; empty when cbData overruns the record.
ByteView Data() const { return Part(12, cbData()); }
EMF_END

#undef EMF_LAYOUT
#undef EMF_END

// ---- WMF record layouts --------------------------------------------------------------
// The parameters of a WMF record (after its size and function), 16-bit words in the order
// the format gives them (y before x, bottom before top). Words past the end read 0.
class WmfParams {
public:
  // params starts after the record's size and function, so word 0 is the first parameter.
  explicit WmfParams(const ByteView& params) : p(params) {}
  int16_t s(size_t i) const { return p.i16(2 * i); }
  uint16_t w(size_t i) const { return p.u16(2 * i); }
  // Two words from word i, low word first, as a WMF stores a 32-bit value.
  uint32_t dw(size_t i) const { return p.u32(2 * i); }
  // An odd trailing byte is not counted.
  size_t Words() const { return p.size() / 2; }
  const ByteView& Bytes() const { return p; }
  // The bytes from word i to the end (a packed DIB, say).
  ByteView From(size_t i) const { return p.size() > 2 * i ? p.sub(2 * i, p.size() - 2 * i) : ByteView(); }

protected:
  ByteView p;
};

// META_DIBSTRETCHBLT. Without a bitmap the record holds a reserved word before the
// destination, 11 words in all.
struct MetaDibStretchBlt : WmfParams {
  using WmfParams::WmfParams;
  // With a bitmap the record has more than 11 words, because the DIB follows the fixed ones.
  bool HasBitmap() const { return Words() > 11; }
  uint32_t RasterOperation() const { return dw(0); }
  int16_t SrcHeight() const { return s(2); }
  int16_t SrcWidth() const { return s(3); }
  int16_t YSrc() const { return s(4); }
  int16_t XSrc() const { return s(5); }
  // Without a bitmap the reserved word at 6 moves each destination field up by one, so DestHeight
  // is word 7 then and word 6 with a bitmap.
  int16_t DestHeight() const { return s(HasBitmap() ? 6 : 7); }
  int16_t DestWidth() const { return s(HasBitmap() ? 7 : 8); }
  int16_t YDest() const { return s(HasBitmap() ? 8 : 9); }
  int16_t XDest() const { return s(HasBitmap() ? 9 : 10); }
  // The bytes from word 10 on; with a bitmap, that is the DIB following XDest.
  ByteView Target() const { return From(10); }
  TRect DestRect() const { return OriginExtentRect(XDest(), YDest(), DestWidth(), DestHeight()); }
  // Both rectangles are built as origin plus extent, so source and destination may differ in size.
  TRect SrcRect() const { return OriginExtentRect(XSrc(), YSrc(), SrcWidth(), SrcHeight()); }
};
// META_DIBBITBLT. Without a bitmap: a reserved word after the source origin, 9 words.
struct MetaDibBitBlt : WmfParams {
  using WmfParams::WmfParams;
  // More than 9 words means a bitmap follows the 8 fixed words.
  bool HasBitmap() const { return Words() > 9; }
  uint32_t RasterOperation() const { return dw(0); }
  int16_t YSrc() const { return s(2); }
  int16_t XSrc() const { return s(3); }
  int16_t Height() const { return s(HasBitmap() ? 4 : 5); }
  int16_t Width() const { return s(HasBitmap() ? 5 : 6); }
  int16_t YDest() const { return s(HasBitmap() ? 6 : 7); }
  int16_t XDest() const { return s(HasBitmap() ? 7 : 8); }
  // Everything from word 8 on, which is the DIB when HasBitmap is true.
  ByteView Target() const { return From(8); }
  TRect DestRect() const { return OriginExtentRect(XDest(), YDest(), Width(), Height()); }
  // One extent serves both rectangles, so this record copies without stretching.
  TRect SrcRect() const { return OriginExtentRect(XSrc(), YSrc(), Width(), Height()); }
};
struct MetaStretchDib : WmfParams {
  using WmfParams::WmfParams;
  // Words 0 to 10 are fixed; the packed DIB begins at word 11.
  static constexpr size_t kMinWords = 11;
  uint32_t RasterOperation() const { return dw(0); }
  uint16_t ColorUsage() const { return w(2); }
  int16_t SrcHeight() const { return s(3); }
  int16_t SrcWidth() const { return s(4); }
  int16_t YSrc() const { return s(5); }
  int16_t XSrc() const { return s(6); }
  int16_t DestHeight() const { return s(7); }
  int16_t DestWidth() const { return s(8); }
  int16_t YDst() const { return s(9); }
  int16_t XDst() const { return s(10); }
  ByteView Dib() const { return From(11); }
  TRect DestRect() const { return OriginExtentRect(XDst(), YDst(), DestWidth(), DestHeight()); }
  TRect SrcRect() const { return OriginExtentRect(XSrc(), YSrc(), SrcWidth(), SrcHeight()); }
};
struct MetaSetDibToDev : WmfParams {
  using WmfParams::WmfParams;
  // Nine fixed words, then the packed DIB at word 9.
  static constexpr size_t kMinWords = 9;
  uint16_t ColorUsage() const { return w(0); }
  // ScanCount and StartScan pick which scan lines of the DIB the record holds.
  uint16_t ScanCount() const { return w(1); }
  uint16_t StartScan() const { return w(2); }
  int16_t YDib() const { return s(3); }
  int16_t XDib() const { return s(4); }
  int16_t Height() const { return s(5); }
  int16_t Width() const { return s(6); }
  int16_t YDest() const { return s(7); }
  int16_t XDest() const { return s(8); }
  // Dib takes everything after the nine fixed words.
  ByteView Dib() const { return From(9); }
};
struct MetaPatBlt : WmfParams {
  using WmfParams::WmfParams;
  // Six words: two for the raster operation, then height, width, y and x.
  static constexpr size_t kMinWords = 6;
  uint32_t RasterOperation() const { return dw(0); }
  int16_t Height() const { return s(2); }
  int16_t Width() const { return s(3); }
  int16_t YLeft() const { return s(4); }
  int16_t XLeft() const { return s(5); }
  // Built as origin plus extent, so XLeft 10, YLeft 20, Width 30 and Height 40 give 10, 20, 40,
  // 60.
  TRect Rect() const { return OriginExtentRect(XLeft(), YLeft(), Width(), Height()); }
};
}  // namespace vcl::emf
