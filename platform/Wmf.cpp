/*
 * Converts Windows metafiles to enhanced metafiles and back. WmfToEmf checks the header (with or
 * without the placeable prefix), works out the picture's box and units per inch, then walks the
 * records through a table of handlers; each handler writes the EMF record with the same meaning
 * into a Converter, which also tracks the WMF object table, the mapping set so far and the
 * selected font's character set. When a plain WMF sets no window extent, the first result is
 * played once onto a recording canvas to measure what it draws, and the records are converted
 * again with that box. EmfToPlaceableWmf plays an EMF onto WmfCanvas, which appends WMF records to
 * a byte body and creates pens, brushes and fonts only when the canvas's current ones change. It
 * then puts a placeable header and a WMF header, sized from that body, in front of it.
 */
#include "platform/Wmf.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_map>

#include "platform/CodePage.h"
#include "platform/EmfDib.h"
#include "platform/EmfPlayer.h"
#include "platform/EmfWriter.h"
#include "platform/Graphics.h"
#include "platform/Metafile.h"

namespace vcl {

using namespace emf;

namespace {
// The placeable prefix is 22 bytes and the WMF header 18 bytes (9 words). With at most 65535
// slots, the largest EMF handle, slot + 1, is 65535.
constexpr size_t kPlaceableSize = 22, kHeaderSize = 18;
constexpr size_t kMaxObjects = 65535;

// A header is accepted only with 18 bytes present, type 1 or 2, a header size of 9 words and
// version 0x0100 or 0x0300.
bool plainHeaderAt(const ByteView& v, size_t o) {
  uint16_t type = v.u16(o), hsize = v.u16(o + 2), version = v.u16(o + 4);
  return v.has(o, kHeaderSize) && (type == 1 || type == 2) && hsize == 9 && (version == 0x0100 || version == 0x0300);
}
}  // namespace

// With the placeable key, only the lengths of both headers are checked here; the plain header's
// fields are checked later by WmfToEmf.
bool LooksLikeWmf(const uint8_t* data, size_t size) {
  ByteView v(data, size);
  if (v.has(0, 4) && v.u32(0) == WMF_PLACEABLE_KEY) return v.has(0, kPlaceableSize + kHeaderSize);
  return plainHeaderAt(v, 0);
}

// ---- WMF -> EMF ----------------------------------------------------------------------
//
// Each WMF record becomes the EMF record with the same meaning; parameters come in the
// reverse order in WMF (y before x, bottom before top). WMF objects take the lowest free
// slot of the object table; slot i becomes EMF handle i + 1.

namespace {

// The accessors index the parameters by 16-bit word, so dw(i) reads words i and i + 1 as one
// 32-bit value.
struct WmfRecord {
  uint16_t function = 0;
  ByteView params;  // the record's parameters (after size and function)
  int16_t s(size_t i) const { return params.i16(2 * i); }
  uint16_t w(size_t i) const { return params.u16(2 * i); }
  uint32_t dw(size_t i) const { return params.u32(2 * i); }
  size_t words() const { return params.size() / 2; }
};

// Emf slots have an EMF object behind them (handle slot + 1). Other slots hold no EMF object but
// keep their index taken, so later objects get the same indexes the WMF uses. Free slots are
// reused.
enum class Slot : uint8_t { Free, Emf, Other };

// The mapping as the file sets it. A WMF's device units are the picture's own units (the
// placeable header's units per inch); the EMF made from it plays on a 96 pixels per inch
// device, so every viewport value the file gives is scaled by k on the way, and the
// picture's top-left corner becomes the device origin.
struct Mapping {
  // Starts as anisotropic, the mode convert writes before any record.
  int mapMode = MM_ANISOTROPIC;
  double winOrgX = 0, winOrgY = 0, vpOrgX = 0, vpOrgY = 0;
};

// The state carried from record to record while one WMF is converted.
struct Converter {
  EmfWriter out;
  std::vector<Slot> slots;
  // For example 1440 units per inch gives k = 96 / 1440, about 0.0667.
  double k = 1;  // device pixels per picture unit
  // The picture's top-left corner in logical units, subtracted from every viewport origin so that
  // corner lands on device 0.
  double boxLeft = 0, boxTop = 0;
  Mapping map;
  // Mappings pushed by saveDC and popped by restoreDC, so later offset records start from the
  // restored origins.
  std::vector<Mapping> saved;
  std::unordered_map<int, TFontCharset> fontCharsets;  // slot -> its font's character set
  TFontCharset charset = DEFAULT_CHARSET;              // of the selected font

  // The window origin is logical, so it goes out unscaled, only rounded to the nearest integer.
  void windowOrg() {
    out.Simple(EMR_SETWINDOWORGEX, {clampI32(std::nearbyint(map.winOrgX)), clampI32(std::nearbyint(map.winOrgY))});
  }
  // Example: box left 100, k = 96 / 1440 and a viewport x of 1540 give (1540 - 100) * 0.0667 = 96
  // device pixels.
  void viewportOrg() {
    out.Simple(EMR_SETVIEWPORTORGEX, {clampI32(std::nearbyint((map.vpOrgX - boxLeft) * k)),
                                      clampI32(std::nearbyint((map.vpOrgY - boxTop) * k))});
  }
  // A nonzero value that would round to 0 becomes -1 or 1, so an extent never collapses. Example:
  // v = 5 with k = 96 / 1440 gives 0.33, which rounds to 0 and becomes 1.
  int32_t scaled(double v) const {
    double d = std::nearbyint(v * k);
    if (d == 0 && v != 0) d = v < 0 ? -1 : 1;
    return clampI32(d);
  }

  // Takes the lowest free index, as the WMF object table does. Returns -1 once 65535 slots are
  // used, and the create handlers then drop their record.
  int takeSlot(Slot kind) {
    for (size_t i = 0; i < slots.size(); ++i)
      if (slots[i] == Slot::Free) {
        slots[i] = kind;
        return int(i);
      }
    if (slots.size() >= kMaxObjects) return -1;
    slots.push_back(kind);
    return int(slots.size() - 1);
  }
};

using WmfHandler = std::function<void(Converter&, const WmfRecord&)>;

// A packed DIB (header, colour table, bits) split into its info part and bits part.
bool splitDib(const ByteView& dib, bool palColors, size_t& infoSize) {
  // 12 is the core header; 40 to 124 covers the info header and its longer versions. Example: 8
  // bits per pixel, a 40-byte header, no colour count and RGB entries give 40 + 256 * 4 = 1064
  // info bytes.
  uint32_t hsize = dib.u32(0);
  if (hsize != 12 && (hsize < 40 || hsize > 124)) return false;
  if (!dib.has(0, hsize)) return false;
  int bpp = hsize == 12 ? dib.u16(10) : dib.u16(14);
  uint32_t clrUsed = hsize == 12 ? 0 : dib.u32(32);
  uint32_t compression = hsize == 12 ? 0 : dib.u32(16);
  // With no colour count, 1, 4 and 8 bits per pixel imply 2, 16 and 256 entries; deeper formats
  // have no table.
  size_t colours = clrUsed ? clrUsed : (bpp <= 8 ? (size_t(1) << bpp) : 0);
  if (colours > 256) colours = 256;
  // Palette-index entries (usage 1) are 2 bytes; otherwise entries are 3-byte triples after a core
  // header and 4-byte quads after an info header.
  size_t entry = palColors ? 2 : (hsize == 12 ? 3 : 4);
  // Bitfields compression (3) with a 40-byte header adds three 4-byte colour masks before the
  // bits.
  infoSize = hsize + colours * entry + (compression == 3 && hsize == 40 ? 12 : 0);
  return dib.has(0, infoSize);
}

// Hands the writer the info part and the bits part as two pieces. A DIB whose header cannot be
// read is dropped without a record.
void stretchDib(Converter& c, const TRect& dst, const TRect& src, const ByteView& dib, uint32_t usage, uint32_t rop) {
  size_t infoSize = 0;
  if (!splitDib(dib, usage == 1, infoSize)) return;
  c.out.StretchDIBitsRaw(dst, src, dib.data(), infoSize, dib.data() + infoSize, dib.size() - infoSize, usage, rop);
}

// WMF stores y before x, and bottom, right, top, left for a box; these restore the EMF order.
void xy(Converter& c, uint32_t type, const WmfRecord& r) { c.out.Simple(type, {r.s(1), r.s(0)}); }
void box(Converter& c, uint32_t type, const WmfRecord& r) { c.out.Simple(type, {r.s(3), r.s(2), r.s(1), r.s(0)}); }

// Word 0 is the point count and x, y pairs follow. A record shorter than 1 + 2n words is dropped.
void poly(Converter& c, uint32_t type, const WmfRecord& r) {
  size_t n = r.w(0);
  if (n == 0 || r.words() < 1 + 2 * n) return;
  std::vector<TPoint> pts(n);
  for (size_t i = 0; i < n; ++i) pts[i] = TPoint{r.s(1 + 2 * i), r.s(2 + 2 * i)};
  c.out.Poly(type, type == EMR_POLYGON16 ? EMR_POLYGON : EMR_POLYLINE, pts.data(), int(n));
}

// Layout: the polygon count n, then n point counts, then all points as x, y pairs. Example: counts
// 3 and 4 need 1 + 2 + 2 * 7 = 17 words. The first check guards reading the counts, the second the
// points.
void polyPolygon(Converter& c, const WmfRecord& r) {
  size_t n = r.w(0);
  if (n == 0 || r.words() < 1 + n) return;
  size_t total = 0;
  for (size_t i = 0; i < n; ++i) total += r.w(1 + i);
  if (r.words() < 1 + n + 2 * total) return;
  ByteWriter o = c.out.Begin(EMR_POLYPOLYGON16);
  // The bounds are taken over every point and written before the counts, as EMR_POLYPOLYGON16
  // needs.
  int minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
  for (size_t i = 0; i < total; ++i) {
    int x = r.s(1 + n + 2 * i), y = r.s(2 + n + 2 * i);
    minX = std::min(minX, x);
    minY = std::min(minY, y);
    maxX = std::max(maxX, x);
    maxY = std::max(maxY, y);
  }
  o.rect(TRect{minX, minY, maxX, maxY}).u32(uint32_t(n)).u32(uint32_t(total));
  for (size_t i = 0; i < n; ++i) o.u32(r.w(1 + i));
  for (size_t i = 0; i < total; ++i) o.i16(r.s(1 + n + 2 * i)).i16(r.s(2 + n + 2 * i));
  c.out.End();
}

void text(Converter& c, int x, int y, unsigned options, const TRect* rect, const ByteView& str, const WmfRecord& r,
          size_t dxWord) {
  // The raw bytes are kept whole here; decoding happens below with a font that carries only the
  // character set.
  std::string s(reinterpret_cast<const char*>(str.data()), str.size());
  // The bytes are in the code page of the selected font's character set.
  TFont f;
  f.SetCharset(c.charset);
  std::u16string wide = DecodeFontText(s, f);
  std::vector<int> dx;
  // WMF gives one dx per byte. They are kept only when each byte decoded to one UTF-16 unit, so
  // the widths line up with the characters; a double-byte character set usually decodes to fewer
  // units, and then the widths are dropped.
  if (dxWord && r.words() >= dxWord + str.size() && wide.size() == str.size())
    for (size_t i = 0; i < str.size(); ++i) dx.push_back(r.s(dxWord + i));
  c.out.ExtTextOutW(x, y, options, rect, wide, dx);
}

void textOut(Converter& c, const WmfRecord& r) {
  // Layout: the byte count n, the string padded to an even length, then y and x. Example: n = 5
  // pads to 6 bytes (3 words), so y is word 4, x word 5, and 6 words are needed.
  size_t n = r.w(0), padded = (n + 1) & ~size_t(1);
  if (r.words() < 1 + padded / 2 + 2) return;
  ByteView str = r.params.sub(2, n);
  size_t at = 1 + padded / 2;
  text(c, r.s(at + 1), r.s(at), 0, nullptr, str, r, 0);
}

// Layout: y, x, byte count, options, a 4-word rectangle only when opaque or clipped, the string
// padded to even, then one dx word per byte.
void extTextOut(Converter& c, const WmfRecord& r) {
  if (r.words() < 4) return;
  int y = r.s(0), x = r.s(1);
  size_t n = r.w(2);
  unsigned opts = r.w(3);
  size_t at = 4;
  TRect rect;
  const TRect* rp = nullptr;
  if (opts & (ETO_OPAQUE | ETO_CLIPPED)) {
    if (r.words() < 8) return;
    rect = TRect{r.s(4), r.s(5), r.s(6), r.s(7)};
    rp = &rect;
    at = 8;
  }
  // A byte count that runs past the record is cut to the bytes that remain.
  if (!r.params.has(2 * at, n)) n = r.params.size() > 2 * at ? r.params.size() - 2 * at : 0;
  ByteView str = r.params.sub(2 * at, n);
  // Example: at = 4 and n = 5 put the first dx at word 4 + 3 = 7.
  size_t dxWord = at + (n + 1) / 2;
  text(c, x, y, opts & (ETO_OPAQUE | ETO_CLIPPED), rp, str, r, dxWord);
}

// The WMF pen is its style, its width as a point (x in word 1, y unused), then the colour in words
// 3 and 4. Only the low byte of the style is kept, and the EMF pen gets width y 0.
void createPen(Converter& c, const WmfRecord& r) {
  int slot = c.takeSlot(Slot::Emf);
  if (slot < 0) return;
  c.out.Begin(EMR_CREATEPEN).u32(uint32_t(slot + 1)).u32(r.w(0) & 0xFF).i32(r.s(1)).i32(0).u32(r.dw(3));
  c.out.End();
}

// WMF brush: style in word 0, colour in words 1 and 2, hatch in word 3.
void createBrush(Converter& c, const WmfRecord& r) {
  int slot = c.takeSlot(Slot::Emf);
  if (slot < 0) return;
  uint16_t style = r.w(0);
  // Pattern styles without their bitmap draw as a solid brush in the given colour.
  if (style != BS_NULL && style != BS_HATCHED) style = BS_SOLID;
  c.out.Begin(EMR_CREATEBRUSHINDIRECT).u32(uint32_t(slot + 1)).u32(style).u32(r.dw(1)).u32(r.w(3));
  c.out.End();
}

// The 16-bit font record holds height, width, escapement, orientation and weight as words, then
// bytes: italic 10, underline 11, strike-out 12, character set 13, pitch and family 17, face name
// from 18. Weight 600 and above sets bold; other weights than 400 and 700 are also kept as the
// exact weight. The escapement is passed separately.
void createFont(Converter& c, const WmfRecord& r) {
  int slot = c.takeSlot(Slot::Emf);
  if (slot < 0) return;
  TFont f;
  f.SetHeight(r.s(0));
  int weight = r.s(4);
  const ByteView& p = r.params;
  TFontStyles st = 0;
  if (weight >= 600) st |= fsBold;
  if (p.u8(10)) st |= fsItalic;
  if (p.u8(11)) st |= fsUnderline;
  if (p.u8(12)) st |= fsStrikeOut;
  f.SetStyle(st);
  if (weight > 0 && weight != 400 && weight != 700) f.SetWeight(weight);
  f.SetCharset(p.u8(13));
  // Kept per slot so that selecting this font later sets the code page used to decode text
  // records.
  c.fontCharsets[slot] = p.u8(13);
  uint8_t pitch = p.u8(17) & 3;
  f.SetPitch(pitch == 1 ? fpFixed : pitch == 2 ? fpVariable : fpDefault);
  std::string face;
  // The face name ends at its first zero byte, after 32 bytes or at the end of the data; an empty
  // name becomes Arial.
  for (size_t i = 18; i < 18 + 32 && p.has(i, 1) && p.u8(i); ++i) face.push_back(static_cast<char>(p.u8(i)));
  f.SetName(face.empty() ? "Arial" : face);
  c.out.CreateFont(uint32_t(slot + 1), f, r.s(2));
}

// Parameters: style in word 0, colour usage in word 1, then the packed DIB from byte 4.
void createPatternBrush(Converter& c, const WmfRecord& r) {
  int slot = c.takeSlot(Slot::Emf);
  if (slot < 0) return;
  ByteView dib = r.params.sub(4, r.params.size() >= 4 ? r.params.size() - 4 : 0);
  size_t infoSize = 0;
  uint32_t usage = r.w(1);
  if (!splitDib(dib, usage == 1, infoSize)) {
    // Unreadable pattern: keep the slot alive as a grey brush so selections stay right.
    c.out.Begin(EMR_CREATEBRUSHINDIRECT).u32(uint32_t(slot + 1)).u32(BS_SOLID).u32(0x808080).u32(0);
    c.out.End();
    return;
  }
  // The bits start on a 4-byte boundary. Example: a core header at 1 bit per pixel has 12 + 2 * 3
  // = 18 info bytes, padded to 20, so the bits start at byte 52.
  uint32_t infoPadded = uint32_t((infoSize + 3) & ~size_t(3));
  ByteWriter o = c.out.Begin(EMR_CREATEDIBPATTERNBRUSHPT);
  // The offsets count from the start of the EMF record: 8 bytes of type and size plus six 32-bit
  // fields make 32.
  o.u32(uint32_t(slot + 1))
      .u32(usage)
      .u32(32)
      .u32(uint32_t(infoSize))
      .u32(32 + infoPadded)
      .u32(uint32_t(dib.size() - infoSize));
  o.bytes(dib.data(), infoSize).padTo4().bytes(dib.data() + infoSize, dib.size() - infoSize);
  c.out.End();
}

// Takes a slot without an EMF object, so later objects keep the WMF's indexes.
void createOther(Converter& c, const WmfRecord&) { c.takeSlot(Slot::Other); }

// Only slots with an EMF object are selected in the output. The character set changes only when
// the slot holds a font, so selecting a pen or brush keeps it.
void selectObject(Converter& c, const WmfRecord& r) {
  uint16_t i = r.w(0);
  if (i < c.slots.size() && c.slots[i] == Slot::Emf) c.out.Simple(EMR_SELECTOBJECT, {i + 1});
  if (auto it = c.fontCharsets.find(i); it != c.fontCharsets.end()) c.charset = it->second;
}

// The slot becomes free for the next create record; the current character set stays as it was.
void deleteObject(Converter& c, const WmfRecord& r) {
  uint16_t i = r.w(0);
  if (i >= c.slots.size()) return;
  if (c.slots[i] == Slot::Emf) c.out.Simple(EMR_DELETEOBJECT, {i + 1});
  c.fontCharsets.erase(i);
  c.slots[i] = Slot::Free;
}

// Without a bitmap, only the 11-word form is a raster operation on the destination; other sizes
// are dropped. The colours are RGB (usage 0).
void dibStretchBlt(Converter& c, const WmfRecord& r) {
  MetaDibStretchBlt rec(r.params);
  if (!rec.HasBitmap()) {
    if (rec.Words() == 11) c.out.SourcelessBlt(rec.DestRect(), rec.RasterOperation());
    return;
  }
  stretchDib(c, rec.DestRect(), rec.SrcRect(), rec.Target(), 0, rec.RasterOperation());
}

// The bitmap-less form here is 9 words.
void dibBitBlt(Converter& c, const WmfRecord& r) {
  MetaDibBitBlt rec(r.params);
  if (!rec.HasBitmap()) {
    if (rec.Words() == 9) c.out.SourcelessBlt(rec.DestRect(), rec.RasterOperation());
    return;
  }
  stretchDib(c, rec.DestRect(), rec.SrcRect(), rec.Target(), 0, rec.RasterOperation());
}

void stretchDibRec(Converter& c, const WmfRecord& r) {
  MetaStretchDib rec(r.params);
  if (rec.Words() < rec.kMinWords) return;
  stretchDib(c, rec.DestRect(), rec.SrcRect(), rec.Dib(), rec.ColorUsage(), rec.RasterOperation());
}

// The fixed part of EMR_SETDIBITSTODEVICE is 76 bytes: 8 of header, 16 of bounds, six position and
// size values, four offsets and sizes, usage, start scan and scan count. The bounds are inclusive,
// hence the -1.
void setDibToDev(Converter& c, const WmfRecord& r) {
  MetaSetDibToDev rec(r.params);
  if (rec.Words() < rec.kMinWords) return;
  ByteView dib = rec.Dib();
  size_t infoSize = 0;
  uint16_t usage = rec.ColorUsage();
  if (!splitDib(dib, usage == 1, infoSize)) return;
  uint32_t infoPadded = uint32_t((infoSize + 3) & ~size_t(3));
  ByteWriter o = c.out.Begin(EMR_SETDIBITSTODEVICE);
  int x = rec.XDest(), y = rec.YDest(), w = rec.Width(), h = rec.Height();
  o.rect(TRect{x, y, x + w - 1, y + h - 1}).i32(x).i32(y).i32(rec.XDib()).i32(rec.YDib()).i32(w).i32(h);
  o.u32(76).u32(uint32_t(infoSize)).u32(76 + infoPadded).u32(uint32_t(dib.size() - infoSize));
  o.u32(usage).u32(rec.StartScan()).u32(rec.ScanCount());
  o.bytes(dib.data(), infoSize).padTo4().bytes(dib.data() + infoSize, dib.size() - infoSize);
  c.out.End();
}

void patBlt(Converter& c, const WmfRecord& r) {
  MetaPatBlt rec(r.params);
  if (rec.Words() < rec.kMinWords) return;
  c.out.SourcelessBlt(rec.Rect(), rec.RasterOperation());
}

void restoreDC(Converter& c, const WmfRecord& r) {
  // A negative n counts back from the latest save; any other value is treated as -1.
  int n = r.s(0);
  int rel = n < 0 ? n : -1;
  c.out.Simple(EMR_RESTOREDC, {rel});
  // The mapping stack is popped the same number of levels. Example: n = -2 with 3 saved mappings
  // restores saved[1] and leaves one. When more levels are asked for than were saved, the mapping
  // stays as it is.
  size_t back = size_t(-int64_t(rel));
  if (back <= c.saved.size()) {
    c.map = c.saved[c.saved.size() - back];
    c.saved.resize(c.saved.size() - back);
  }
}

void saveDC(Converter& c, const WmfRecord&) {
  c.out.Simple(EMR_SAVEDC, {});
  // The EMF record is always written, but the mapping stack stops growing at 4096 entries.
  if (c.saved.size() < 4096) c.saved.push_back(c.map);
}

// In MM_TEXT one logical unit is one picture unit: played as an anisotropic mapping whose
// extents give exactly k.
void textModeExtents(Converter& c) {
  // 100000 window units map to 100000 * k device pixels, so one logical unit is k pixels. Example:
  // k = 96 / 1440 gives a viewport extent of 6667.
  c.out.Simple(EMR_SETWINDOWEXTEX, {100000, 100000});
  c.out.Simple(EMR_SETVIEWPORTEXTEX, {c.scaled(100000), c.scaled(100000)});
}

void setMapMode(Converter& c, const WmfRecord& r) {
  int mode = r.s(0);
  // Modes outside MM_TEXT to MM_ANISOTROPIC are ignored. MM_TEXT is written as anisotropic with
  // fixed extents, so the scaling by k still applies; the other modes go out as they are.
  if (mode < MM_TEXT || mode > MM_ANISOTROPIC) return;
  c.map.mapMode = mode;
  if (mode == MM_TEXT) {
    c.out.Simple(EMR_SETMAPMODE, {MM_ANISOTROPIC});
    textModeExtents(c);
    return;
  }
  c.out.Simple(EMR_SETMAPMODE, {mode});
}

// Origins are kept in the mapping so that offset records and restores start from them; the
// viewport ones are scaled only when written.
void setWindowOrg(Converter& c, const WmfRecord& r) {
  c.map.winOrgX = r.s(1), c.map.winOrgY = r.s(0);
  c.windowOrg();
}
void offsetWindowOrg(Converter& c, const WmfRecord& r) {
  c.map.winOrgX += r.s(1), c.map.winOrgY += r.s(0);
  c.windowOrg();
}
void setViewportOrg(Converter& c, const WmfRecord& r) {
  c.map.vpOrgX = r.s(1), c.map.vpOrgY = r.s(0);
  c.viewportOrg();
}
void offsetViewportOrg(Converter& c, const WmfRecord& r) {
  c.map.vpOrgX += r.s(1), c.map.vpOrgY += r.s(0);
  c.viewportOrg();
}
void setWindowExt(Converter& c, const WmfRecord& r) {
  if (c.map.mapMode == MM_TEXT) return;  // extents mean nothing in MM_TEXT
  xy(c, EMR_SETWINDOWEXTEX, r);
}
void setViewportExt(Converter& c, const WmfRecord& r) {
  if (c.map.mapMode == MM_TEXT) return;
  // The viewport is in device units, so its extent is scaled by k; the window extent above goes
  // out unscaled.
  c.out.Simple(EMR_SETVIEWPORTEXTEX, {c.scaled(r.s(1)), c.scaled(r.s(0))});
}

// Maps each WMF function code to its handler; convert skips codes that have no entry. The table is
// built once, on first use.
const std::unordered_map<uint16_t, WmfHandler>& wmfHandlers() {
  static const std::unordered_map<uint16_t, WmfHandler> table = {
      {META_SETBKMODE, [](Converter& c, const WmfRecord& r) { c.out.Simple(EMR_SETBKMODE, {r.w(0)}); }},
      {META_SETMAPMODE, setMapMode},
      {META_SETROP2, [](Converter& c, const WmfRecord& r) { c.out.Simple(EMR_SETROP2, {r.w(0)}); }},
      {META_SETPOLYFILLMODE, [](Converter& c, const WmfRecord& r) { c.out.Simple(EMR_SETPOLYFILLMODE, {r.w(0)}); }},
      {META_SETSTRETCHBLTMODE, [](Converter& c, const WmfRecord& r) { c.out.Simple(EMR_SETSTRETCHBLTMODE, {r.w(0)}); }},
      {META_SETTEXTALIGN, [](Converter& c, const WmfRecord& r) { c.out.Simple(EMR_SETTEXTALIGN, {r.w(0)}); }},
      {META_SETBKCOLOR, [](Converter& c, const WmfRecord& r) { c.out.Simple(EMR_SETBKCOLOR, {int32_t(r.dw(0))}); }},
      {META_SETTEXTCOLOR, [](Converter& c, const WmfRecord& r) { c.out.Simple(EMR_SETTEXTCOLOR, {int32_t(r.dw(0))}); }},
      {META_SETWINDOWORG, setWindowOrg},
      {META_SETWINDOWEXT, setWindowExt},
      {META_SETVIEWPORTORG, setViewportOrg},
      {META_SETVIEWPORTEXT, setViewportExt},
      {META_OFFSETWINDOWORG, offsetWindowOrg},
      {META_OFFSETVIEWPORTORG, offsetViewportOrg},
      {META_SCALEWINDOWEXT,
       [](Converter& c, const WmfRecord& r) {
         // WMF gives y denominator, y numerator, x denominator, x numerator; reversed, they come
         // out in EMF order.
         c.out.Simple(EMR_SCALEWINDOWEXTEX, {r.s(3), r.s(2), r.s(1), r.s(0)});
       }},
      {META_SCALEVIEWPORTEXT,
       [](Converter& c, const WmfRecord& r) {
         c.out.Simple(EMR_SCALEVIEWPORTEXTEX, {r.s(3), r.s(2), r.s(1), r.s(0)});
       }},
      {META_MOVETO, [](Converter& c, const WmfRecord& r) { xy(c, EMR_MOVETOEX, r); }},
      {META_LINETO, [](Converter& c, const WmfRecord& r) { xy(c, EMR_LINETO, r); }},
      {META_RECTANGLE, [](Converter& c, const WmfRecord& r) { box(c, EMR_RECTANGLE, r); }},
      {META_ELLIPSE, [](Converter& c, const WmfRecord& r) { box(c, EMR_ELLIPSE, r); }},
      {META_INTERSECTCLIPRECT, [](Converter& c, const WmfRecord& r) { box(c, EMR_INTERSECTCLIPRECT, r); }},
      {META_EXCLUDECLIPRECT, [](Converter& c, const WmfRecord& r) { box(c, EMR_EXCLUDECLIPRECT, r); }},
      {META_ROUNDRECT,
       [](Converter& c, const WmfRecord& r) {
         // WMF order is corner height, corner width, bottom, right, top, left.
         c.out.Simple(EMR_ROUNDRECT, {r.s(5), r.s(4), r.s(3), r.s(2), r.s(1), r.s(0)});
       }},
      {META_ARC,
       [](Converter& c, const WmfRecord& r) {
         // WMF order is end y, end x, start y, start x, bottom, right, top, left; reversing yields
         // the box first, then start and end as x, y.
         c.out.Simple(EMR_ARC, {r.s(7), r.s(6), r.s(5), r.s(4), r.s(3), r.s(2), r.s(1), r.s(0)});
       }},
      {META_PIE,
       [](Converter& c, const WmfRecord& r) {
         c.out.Simple(EMR_PIE, {r.s(7), r.s(6), r.s(5), r.s(4), r.s(3), r.s(2), r.s(1), r.s(0)});
       }},
      {META_CHORD,
       [](Converter& c, const WmfRecord& r) {
         c.out.Simple(EMR_CHORD, {r.s(7), r.s(6), r.s(5), r.s(4), r.s(3), r.s(2), r.s(1), r.s(0)});
       }},
      {META_POLYGON, [](Converter& c, const WmfRecord& r) { poly(c, EMR_POLYGON16, r); }},
      {META_POLYLINE, [](Converter& c, const WmfRecord& r) { poly(c, EMR_POLYLINE16, r); }},
      {META_POLYPOLYGON, polyPolygon},
      {META_SETPIXEL,
       [](Converter& c, const WmfRecord& r) {
         // SETPIXEL holds the colour in words 0 and 1, then y and x.
         c.out.Simple(EMR_SETPIXELV, {r.s(3), r.s(2), int32_t(r.dw(0))});
       }},
      {META_TEXTOUT, textOut},
      {META_EXTTEXTOUT, extTextOut},
      {META_CREATEPENINDIRECT, createPen},
      {META_CREATEBRUSHINDIRECT, createBrush},
      {META_CREATEFONTINDIRECT, createFont},
      {META_DIBCREATEPATTERNBRUSH, createPatternBrush},
      {META_CREATEPATTERNBRUSH, createOther},
      {META_CREATEPALETTE, createOther},
      {META_CREATEREGION, createOther},
      {META_SELECTOBJECT, selectObject},
      {META_DELETEOBJECT, deleteObject},
      {META_SAVEDC, saveDC},
      {META_RESTOREDC, restoreDC},
      {META_DIBSTRETCHBLT, dibStretchBlt},
      {META_DIBBITBLT, dibBitBlt},
      {META_STRETCHDIB, stretchDibRec},
      {META_SETDIBTODEV, setDibToDev},
      {META_PATBLT, patBlt},
  };
  return table;
}

// Where the records start and what box and units the picture uses.
struct WmfLayout {
  size_t start = 0;  // META_HEADER offset
  bool placeable = false;
  bool guessed = false;  // plain WMF without window records: size unknown
  TRect bbox;            // logical units (placeable header or the first window records)
  int unitsPerInch = 0;  // placeable only
};

// The size of the picture for a plain WMF: its first window origin and extent.
void scanWindow(const ByteView& v, size_t first, WmfLayout& l) {
  bool org = false, ext = false;
  int ox = 0, oy = 0, ex = 0, ey = 0;
  size_t o = first;
  for (int n = 0; n < 10000 && v.has(o, 6) && !(org && ext); ++n) {
    uint32_t words = v.u32(o);
    uint16_t fn = v.u16(o + 4);
    if (words < 3 || !v.has(o, size_t(words) * 2) || fn == META_EOF) break;
    if (fn == META_SETWINDOWORG && !org) {
      oy = v.i16(o + 6);
      ox = v.i16(o + 8);
      org = true;
    }
    if (fn == META_SETWINDOWEXT && !ext) {
      ey = v.i16(o + 6);
      ex = v.i16(o + 8);
      ext = true;
    }
    o += size_t(words) * 2;
  }
  if (!ext || ex == 0 || ey == 0) {
    ex = ey = 1000;
    l.guessed = true;
  }
  l.bbox = TRect{ox, oy, ox + ex, oy + ey};
}

// Converts the records from first on, with the picture's box from l.
std::vector<uint8_t> convert(const ByteView& v, size_t first, const WmfLayout& l) {
  // Used only in the error text for a file that ends early.
  size_t size = v.size();
  // Output size in pixels at 96 per inch.
  double lw = std::abs(double(l.bbox.Right) - l.bbox.Left), lh = std::abs(double(l.bbox.Bottom) - l.bbox.Top);
  if (lw < 1) lw = 1;
  if (lh < 1) lh = 1;
  // Without a placeable header, a box larger than 4096 on either side is taken as 1440 units per
  // inch, anything else as pixels. Example: a placeable box of 2880 by 1440 at 1440 per inch gives
  // 192 by 96 pixels and k = 1/15.
  double perInch = l.unitsPerInch > 0 ? l.unitsPerInch : (std::max(lw, lh) > 4096 ? 1440 : 96);
  int pw = std::max(1, clampI32(std::nearbyint(lw * 96 / perInch))),
      ph = std::max(1, clampI32(std::nearbyint(lh * 96 / perInch)));

  Converter c;
  c.k = 96 / perInch;
  c.boxLeft = std::min(l.bbox.Left, l.bbox.Right);
  c.boxTop = std::min(l.bbox.Top, l.bbox.Bottom);
  // Until the file sets its own mapping, the window is the picture's box and the viewport
  // the whole picture; the file's window and viewport records take over from there.
  c.map.winOrgX = c.boxLeft, c.map.winOrgY = c.boxTop;
  c.map.vpOrgX = c.boxLeft, c.map.vpOrgY = c.boxTop;
  c.out.Simple(EMR_SETMAPMODE, {MM_ANISOTROPIC});
  c.windowOrg();
  // The window extent is the box in logical units, cut to an integer, and the viewport extent the
  // picture in pixels.
  c.out.Simple(EMR_SETWINDOWEXTEX, {int32_t(lw), int32_t(lh)});
  c.viewportOrg();
  c.out.Simple(EMR_SETVIEWPORTEXTEX, {pw, ph});
  // WMF draws with a transparent-less white background and black text like EMF: defaults
  // agree, nothing else to set.

  const auto& table = wmfHandlers();
  size_t o = first;
  // A record that does not fit, or a file that ends before its end record, is damage: the
  // picture is refused rather than shown in part.
  while (true) {
    if (!v.has(o, 6)) {
      throw EInvalidGraphic("the WMF is truncated: no end record (the data ends at byte " + std::to_string(size) + ")");
    }
    uint32_t words = v.u32(o);
    uint16_t fn = v.u16(o + 4);
    if (fn == META_EOF) break;
    // Checking words against size / 2 first keeps the byte count words * 2 within the data before
    // it is used.
    if (words < 3 || words > size / 2 || !v.has(o, size_t(words) * 2))
      throw EInvalidGraphic("the WMF record at byte " + std::to_string(o) + " is damaged (" +
                            (words < 3
                                 ? "size " + std::to_string(words) + " words is too small"
                                 : "its size of " + std::to_string(words) + " words runs past the end of the data") +
                            ")");
    // The parameters exclude the 6-byte record header of size and function.
    WmfRecord r{fn, v.sub(o + 6, size_t(words) * 2 - 6)};
    auto it = table.find(fn);
    if (it != table.end()) it->second(c, r);
    o += size_t(words) * 2;
  }
  // The frame is in hundredths of a millimetre, 2540 per inch at 96 pixels per inch: 192 pixels
  // give 5080. The bounds are inclusive. The handle count adds 1 for EMF handle 0.
  TRect frame{0, 0, clampI32(pw * 2540.0 / 96), clampI32(ph * 2540.0 / 96)};
  return c.out.Finish(TRect{0, 0, pw - 1, ph - 1}, frame, uint16_t(std::min<size_t>(c.slots.size() + 1, 0xFFFF)));
}
}  // namespace

// Placeable prefix: the key, then left, top, right and bottom at bytes 6 to 12 and units per inch
// at 14. Records begin after the header's own size in words. Damage found while converting
// propagates as EInvalidGraphic.
std::vector<uint8_t> WmfToEmf(const uint8_t* data, size_t size) {
  ByteView v(data, size);
  WmfLayout l;
  if (v.has(0, 4) && v.u32(0) == WMF_PLACEABLE_KEY) {
    if (!v.has(0, kPlaceableSize)) throw EInvalidGraphic("the placeable WMF header is truncated");
    l.placeable = true;
    l.bbox = TRect{v.i16(6), v.i16(8), v.i16(10), v.i16(12)};
    l.unitsPerInch = v.u16(14);
    l.start = kPlaceableSize;
  }
  if (!plainHeaderAt(v, l.start)) throw EInvalidGraphic("not a Windows metafile (no valid WMF header)");
  // For a plain WMF the box comes from its first window records.
  size_t first = l.start + size_t(v.u16(l.start + 2)) * 2;
  if (!l.placeable) scanWindow(v, first, l);

  std::vector<uint8_t> emf = convert(v, first, l);
  // The box is known, so one pass is enough.
  if (!l.guessed) return emf;
  // A plain WMF that never sets its window draws in pixels: its size is what it draws,
  // measured by recording the first conversion once.
  TMetafile probe;
  try {
    probe.SetData(emf);
    TMetafile measured;
    {
      TMetafileCanvas c(measured);
      // A guessed box is 1000 units at 96 per inch, so k is 1. Drawing into 1000 by 1000 then
      // records bounds in the WMF's own units.
      probe.Draw(c, Rect(0, 0, 1000, 1000));
    }
    TRect b = measured.Header().bounds;
    if (b.Right <= b.Left || b.Bottom <= b.Top) return emf;
    // The box is widened to take in the origin, and 1 is added because the recorded bounds are
    // inclusive.
    l.bbox = TRect{std::min(0, b.Left), std::min(0, b.Top), clampI32(b.Right + 1.0), clampI32(b.Bottom + 1.0)};
  } catch (const EInvalidGraphic&) {
    // If the measurement cannot be played, the first conversion is kept.
    return emf;
  }
  return convert(v, first, l);
}

// ---- EMF -> placeable WMF ------------------------------------------------------------
//
// The EMF is played onto a canvas that writes WMF records in pixels: the player has
// already done every mapping, so the WMF needs no map mode beyond its window.

namespace {

// Records what is drawn on it as WMF records, parameters in WMF order. Pens, brushes and fonts are
// created only when a drawing call needs one that differs from the object selected.
class WmfCanvas : public TCanvas {
public:
  // The records after the WMF header. maxRecord is the largest record in words, starting at 3, the
  // size of the end record.
  std::vector<uint8_t> body;
  uint32_t maxRecord = 3;
  // True where a WMF object index is in use.
  std::vector<bool> slots;
  // The slot selected for each kind of object, -1 before any.
  int pen = -1, brush = -1, font = -1;
  // What the selected objects were made from, compared with the canvas's current pen, brush and
  // font to decide whether a new object is needed.
  TPen curPen;
  TBrush curBrush;
  TFont curFont;
  // The text state as the written records leave it; a record goes out only when the canvas's value
  // differs.
  int dcBkMode = OPAQUE;
  uint32_t dcBkColor = 0xFFFFFF, dcTextColor = 0;
  unsigned dcAlign = 0;

  // Writes a size of 0, which end patches once the record is complete.
  ByteWriter begin(uint16_t fn) {
    fStart = body.size();
    ByteWriter w(body);
    w.u32(0).u16(fn);
    return w;
  }
  // Pads to an even byte count; the size in words includes the 6-byte header.
  void end() {
    if (body.size() % 2) body.push_back(0);
    uint32_t words = uint32_t((body.size() - fStart) / 2);
    ByteWriter(body).patchU32(fStart, words);
    maxRecord = std::max(maxRecord, words);
  }
  // Each parameter is clamped to 16 bits.
  void simple(uint16_t fn, std::initializer_list<int> params) {
    ByteWriter w = begin(fn);
    for (int p : params) w.i16(clampI16(p));
    end();
  }

  // The lowest free index, the one a WMF player gives the next object.
  int newSlot() {
    for (size_t i = 0; i < slots.size(); ++i)
      if (!slots[i]) {
        slots[i] = true;
        return int(i);
      }
    slots.push_back(true);
    return int(slots.size() - 1);
  }
  // Selects a freshly made object and deletes the one it replaces, unless a saved state
  // still holds that one (a restore selects it again).
  void swapIn(int& current, int made) {
    // The new object is selected before the old one is deleted, so what is deleted is no longer
    // selected.
    simple(META_SELECTOBJECT, {made});
    bool held = std::any_of(fDcSaved.begin(), fDcSaved.end(), [&](const DcSave& s) {
      return s.pen == current || s.brush == current || s.font == current;
    });
    if (current >= 0 && !held) {
      simple(META_DELETEOBJECT, {current});
      slots[size_t(current)] = false;
    }
    current = made;
  }

  void usePen() {
    if (pen >= 0 && curPen == fPen) return;
    int s = newSlot();
    ByteWriter w = begin(META_CREATEPENINDIRECT);
    // Style, width as a point whose y is 0, then the colour.
    w.u16(uint16_t(PenStyleToEmf(fPen.Style()))).i16(clampI16(fPen.Width())).i16(0).u32(ColorToRGB(fPen.Color()));
    end();
    curPen = fPen;
    swapIn(pen, s);
  }
  void useBrush() {
    if (brush >= 0 && curBrush == fBrush) return;
    int s = newSlot();
    uint16_t style = BS_SOLID, hatch = 0;
    if (fBrush.Style() == bsClear) style = BS_NULL;
    // The hatch number is the style's distance from bsHorizontal.
    if (fBrush.Style() >= bsHorizontal) {
      style = BS_HATCHED;
      hatch = uint16_t(fBrush.Style() - bsHorizontal);
    }
    ByteWriter w = begin(META_CREATEBRUSHINDIRECT);
    w.u16(style).u32(ColorToRGB(fBrush.Color())).u16(hatch);
    end();
    curBrush = fBrush;
    swapIn(brush, s);
  }
  void useFont() {
    TFont key = fFont;
    // The colour is cleared in the key, since text colour has its own record in textState; fonts
    // differing only in colour share one object.
    key.SetColor(clBlack);
    if (font >= 0 && curFont == key) return;
    int s = newSlot();
    ByteWriter w = begin(META_CREATEFONTINDIRECT);
    // Height, width 0, then the orientation written as both escapement and orientation.
    w.i16(clampI16(key.Height())).i16(0).i16(clampI16(key.Orientation())).i16(clampI16(key.Orientation()));
    w.i16(clampI16(key.Weight())).u8(key.Italic()).u8(key.Underline()).u8(key.StrikeOut()).u8(key.Charset());
    // Output precision, clip precision and quality are 0, then the pitch bits.
    w.u8(0).u8(0).u8(0).u8(key.Pitch() == fpFixed ? 1 : key.Pitch() == fpVariable ? 2 : 0);
    // The face name is cut to 31 bytes so its zero byte fits the 32-byte field.
    std::string face = key.Name().substr(0, 31);
    w.bytes(face.data(), face.size()).u8(0);
    end();
    curFont = key;
    swapIn(font, s);
  }
  void textState() {
    uint32_t tc = ColorToRGB(fFont.Color()), bc = ColorToRGB(fBkColor);
    if (tc != dcTextColor) {
      begin(META_SETTEXTCOLOR).u32(dcTextColor = tc);
      end();
    }
    if (bc != dcBkColor) {
      begin(META_SETBKCOLOR).u32(dcBkColor = bc);
      end();
    }
    if (fBkMode != dcBkMode) simple(META_SETBKMODE, {dcBkMode = fBkMode});
    if (fTextAlign != dcAlign) simple(META_SETTEXTALIGN, {int(dcAlign = fTextAlign)});
  }

  void pointsRecord(uint16_t fn, const TPoint* pts, int count) {
    // At most 32000 points, so the count fits a signed 16-bit word.
    count = std::min(count, 32000);
    ByteWriter w = begin(fn);
    w.i16(int16_t(count));
    for (int i = 0; i < count; ++i) w.i16(clampI16(pts[i].X)).i16(clampI16(pts[i].Y));
    end();
  }

  void MoveTo(int x, int y) override {
    TCanvas::MoveTo(x, y);
    simple(META_MOVETO, {y, x});
  }
  void LineTo(int x, int y) override {
    usePen();
    TCanvas::LineTo(x, y);
    simple(META_LINETO, {y, x});
  }
  void Polyline(const TPoint* pts, int count) override {
    if (count < 2) return;
    usePen();
    pointsRecord(META_POLYLINE, pts, count);
  }
  void Polygon(const TPoint* pts, int count) override {
    if (count < 2) return;
    usePen();
    useBrush();
    pointsRecord(META_POLYGON, pts, count);
  }
  // Each cubic segment is cut into 16 straight pieces. Example: 7 points form 2 segments and give
  // 1 + 32 = 33 points. Points that do not complete a segment are not drawn.
  void PolyBezier(const TPoint* pts, int count) override {
    if (count < 4) return;
    std::vector<TPoint> flat{pts[0]};
    for (int i = 0; i + 3 < count; i += 3)
      for (int k = 1; k <= 16; ++k) {
        double t = k / 16.0, u = 1 - t;
        auto f = [&](int a, int b, int c, int d) {
          return int(std::nearbyint(u * u * u * a + 3 * u * u * t * b + 3 * u * t * t * c + t * t * t * d));
        };
        flat.push_back({f(pts[i].X, pts[i + 1].X, pts[i + 2].X, pts[i + 3].X),
                        f(pts[i].Y, pts[i + 1].Y, pts[i + 2].Y, pts[i + 3].Y)});
      }
    Polyline(flat.data(), int(flat.size()));
  }
  void Rectangle(int x1, int y1, int x2, int y2) override {
    usePen();
    useBrush();
    simple(META_RECTANGLE, {y2, x2, y1, x1});
  }
  void RoundRect(int x1, int y1, int x2, int y2, int w, int h) override {
    usePen();
    useBrush();
    simple(META_ROUNDRECT, {h, w, y2, x2, y1, x1});
  }
  void Ellipse(int x1, int y1, int x2, int y2) override {
    usePen();
    useBrush();
    simple(META_ELLIPSE, {y2, x2, y1, x1});
  }
  void Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) override {
    usePen();
    simple(META_ARC, {y4, x4, y3, x3, y2, x2, y1, x1});
  }
  void Chord(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) override {
    usePen();
    useBrush();
    simple(META_CHORD, {y4, x4, y3, x3, y2, x2, y1, x1});
  }
  void Pie(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) override {
    usePen();
    useBrush();
    simple(META_PIE, {y4, x4, y3, x3, y2, x2, y1, x1});
  }
  // PATBLT fills with the selected brush: raster operation, then height, width, top and left.
  void FillRect(const TRect& r) override {
    if (r.IsEmpty()) return;
    useBrush();
    ByteWriter w = begin(META_PATBLT);
    w.u32(cmPatCopy).i16(clampI16(r.Height())).i16(clampI16(r.Width())).i16(clampI16(r.Top)).i16(clampI16(r.Left));
    end();
  }
  // The string is cut to 32000 bytes and padded to even; one dx word follows for each byte kept.
  void ExtTextOut(int x, int y, unsigned options, const TRect* rect, std::string_view t, const int* dx) override {
    useFont();
    textState();
    size_t n = std::min<size_t>(t.size(), 32000);
    ByteWriter w = begin(META_EXTTEXTOUT);
    bool withRect = rect && (options & (ETO_OPAQUE | ETO_CLIPPED));
    w.i16(clampI16(y))
        .i16(clampI16(x))
        .i16(int16_t(n))
        .u16(uint16_t(withRect ? options & (ETO_OPAQUE | ETO_CLIPPED) : 0));
    if (withRect)
      w.i16(clampI16(rect->Left)).i16(clampI16(rect->Top)).i16(clampI16(rect->Right)).i16(clampI16(rect->Bottom));
    w.bytes(t.data(), n);
    if (n % 2) w.u8(0);
    if (dx)
      for (size_t i = 0; i < n; ++i) w.i16(clampI16(dx[i]));
    end();
  }
  // Text no character set holds (Devanagari, scripts mixed in one line) has no record in
  // this format: its glyphs' outlines are filled in the text colour instead, so the page
  // still shows it (as a picture of its letters, not as text).
  void ExtTextOutW(int x, int y, unsigned options, const TRect* rect, std::u16string_view text,
                   const int* dx) override {
    TFont probe = fFont;
    const std::string bytes = EncodeFontText(text, probe);
    // The text goes through the base class when the font is symbol, when alignment updates the
    // current position, or when it survives encoding to the font's character set and back
    // unchanged.
    if (fFont.Charset() == SYMBOL_CHARSET || (fTextAlign & TA_UPDATECP) || DecodeFontText(bytes, probe) == text)
      return TCanvas::ExtTextOutW(x, y, options, rect, text, dx);
    const std::vector<std::vector<TPoint>> figures = TextOutlineFigures(fFont, fTextAlign, x, y, text, dx);
    if (figures.empty()) return TCanvas::ExtTextOutW(x, y, options, rect, text, dx);
    // An opaque rectangle is filled with the background colour before the outlines are drawn over
    // it.
    if (rect && (options & ETO_OPAQUE)) {
      const TBrush saved = fBrush;
      fBrush.SetStyle(bsSolid);
      fBrush.SetColor(fBkColor);
      FillRect(*rect);
      fBrush = saved;
    }
    const TPen savedPen = fPen;
    const TBrush savedBrush = fBrush;
    // No outline pen and a solid brush in the text colour, so only the glyph shapes are filled.
    fPen.SetStyle(psClear);
    fBrush.SetStyle(bsSolid);
    fBrush.SetColor(fFont.Color());
    usePen();
    useBrush();
    simple(META_SETPOLYFILLMODE, {WINDING});
    size_t points = 0;
    std::vector<const std::vector<TPoint>*> kept;
    for (const std::vector<TPoint>& f : figures) {
      // Figures are kept in order up to 32000 points and 16000 figures; later figures are not
      // drawn.
      if (points + f.size() > 32000 || kept.size() >= 16000) break;
      kept.push_back(&f);
      points += f.size();
    }
    ByteWriter w = begin(META_POLYPOLYGON);
    w.i16(int16_t(kept.size()));
    for (const std::vector<TPoint>* f : kept) w.i16(int16_t(f->size()));
    for (const std::vector<TPoint>* f : kept)
      for (const TPoint& p : *f) w.i16(clampI16(p.X)).i16(clampI16(p.Y));
    end();
    // The fill mode goes back to the canvas's own after the outlines.
    simple(META_SETPOLYFILLMODE, {PolyFillMode()});
    // The objects made for the outlines stay selected; the next drawing call makes new ones if the
    // restored pen or brush differs.
    fPen = savedPen;
    fBrush = savedBrush;
  }
  // The background mode and colour come from the brush for this call only.
  void TextOut(int x, int y, std::string_view t) override {
    int mode = fBkMode;
    TColor col = fBkColor;
    fBkMode = fBrush.Style() == bsClear ? TRANSPARENT : OPAQUE;
    fBkColor = fBrush.Color();
    ExtTextOut(x, y, 0, nullptr, t, nullptr);
    fBkMode = mode;
    fBkColor = col;
  }
  void StretchBlt(const TRect& dst, const TBitmap& src, const TRect& srcRect, uint32_t rop) override {
    std::vector<uint8_t> info, bits;
    EncodeDib24(src, srcRect, info, bits);
    // Images whose header and bits together exceed 0x7FFF0000 bytes are not written.
    if (info.size() + bits.size() > 0x7FFF0000u) return;
    // Width and height are read back from the encoded header, at bytes 4 and 8.
    int w = ByteView(info.data(), info.size()).i32(4), h = ByteView(info.data(), info.size()).i32(8);
    ByteWriter o = begin(META_STRETCHDIB);
    // Raster operation, usage 0 (RGB), source height and width, source y and x of 0, then the
    // destination height, width, top and left.
    o.u32(rop).u16(0).i16(clampI16(h)).i16(clampI16(w)).i16(0).i16(0);
    o.i16(clampI16(dst.Height())).i16(clampI16(dst.Width())).i16(clampI16(dst.Top)).i16(clampI16(dst.Left));
    o.bytes(info.data(), info.size()).bytes(bits.data(), bits.size());
    end();
  }
  void IntersectClipRect(const TRect& r) override {
    simple(META_INTERSECTCLIPRECT, {r.Bottom, r.Right, r.Top, r.Left});
  }
  void SetClipRect(const TRect* r) override {
    // A null rectangle writes nothing.
    if (r) IntersectClipRect(*r);  // a WMF cannot widen its clip again; narrowing is what shows
  }
  int SaveDC() override {
    simple(META_SAVEDC, {});
    // The selected slots and text state are saved so that RestoreDC can put them back and knows
    // which objects are still held.
    fDcSaved.push_back({pen, brush, font, dcBkMode, dcBkColor, dcTextColor, dcAlign, curPen, curBrush, curFont});
    return TCanvas::SaveDC();
  }
  void RestoreDC(int saved) override {
    // Example: with 3 saves, saved = 2 is level 2 and writes -2 (2 - 1 - 3); saved = -1 is level 3
    // and writes -1.
    int level = saved < 0 ? int(fDcSaved.size()) + saved + 1 : saved;
    // A level outside the saves made is ignored.
    if (level < 1 || level > int(fDcSaved.size())) return;
    simple(META_RESTOREDC, {level - 1 - int(fDcSaved.size())});
    const DcSave& s = fDcSaved[size_t(level - 1)];
    // Objects made since the save stay in the table until the end; the selection returns.
    pen = s.pen;
    brush = s.brush;
    font = s.font;
    dcBkMode = s.bkMode;
    dcBkColor = s.bkColor;
    dcTextColor = s.textColor;
    dcAlign = s.align;
    curPen = s.curPen;
    curBrush = s.curBrush;
    curFont = s.curFont;
    fDcSaved.resize(size_t(level - 1));
    TCanvas::RestoreDC(saved);
    // Objects made inside the restored scope are selected nowhere now: free their slots.
    for (size_t i = 0; i < slots.size(); ++i) {
      int h = int(i);
      bool held = h == pen || h == brush || h == font ||
                  std::any_of(fDcSaved.begin(), fDcSaved.end(),
                              [&](const DcSave& d) { return d.pen == h || d.brush == h || d.font == h; });
      if (!slots[i] || held) continue;
      simple(META_DELETEOBJECT, {h});
      slots[i] = false;
    }
  }

private:
  // One SaveDC snapshot: the selected slots, the text state and what the selected objects were
  // made from.
  struct DcSave {
    int pen, brush, font, bkMode;
    uint32_t bkColor, textColor;
    unsigned align;
    TPen curPen;
    TBrush curBrush;
    TFont curFont;
  };
  std::vector<DcSave> fDcSaved;
  // Offset in body of the record begin opened, patched by end.
  size_t fStart = 0;
};

}  // namespace

// With no size given, the EMF's frame in pixels is used; either way it is clamped to 1 to 32767 to
// fit a 16-bit word. The save before playing and the restore after it delete every object created
// while playing, since the restore returns the selection to none.
std::vector<uint8_t> EmfToPlaceableWmf(const std::vector<uint8_t>& emf, int width, int height) {
  EmfReader reader = EmfReader::Parse(emf);
  width = std::clamp(width > 0 ? width : reader.Header().FrameWidthPixels(), 1, 32767);
  height = std::clamp(height > 0 ? height : reader.Header().FrameHeightPixels(), 1, 32767);
  WmfCanvas canvas;
  canvas.simple(META_SETWINDOWORG, {0, 0});
  // WMF order puts the height before the width.
  canvas.simple(META_SETWINDOWEXT, {height, width});
  int saved = canvas.SaveDC();
  PlayEmf(reader, canvas, Rect(0, 0, width, height));
  canvas.RestoreDC(saved);
  canvas.simple(META_EOF, {});

  std::vector<uint8_t> out;
  ByteWriter w(out);
  // Placeable prefix: key, a zero handle, the box from 0, 0 to the size, 96 units per inch and a
  // reserved zero.
  w.u32(WMF_PLACEABLE_KEY).u16(0).i16(0).i16(0).i16(int16_t(width)).i16(int16_t(height)).u16(96).u32(0);
  uint16_t sum = 0;
  // The checksum is the XOR of the prefix's first 10 words.
  for (size_t i = 0; i < 20; i += 2) sum ^= uint16_t(out[i] | out[i + 1] << 8);
  w.u16(sum);
  // The size in words covers the 18-byte header and every record, the end record included.
  uint32_t totalWords = uint32_t((kHeaderSize + canvas.body.size()) / 2);
  // Type 1, a 9-word header, version 0x0300, the total size, the object count, the largest record
  // and no parameters.
  w.u16(1).u16(9).u16(0x0300).u32(totalWords).u16(uint16_t(std::min<size_t>(canvas.slots.size(), 0xFFFF)));
  w.u32(canvas.maxRecord).u16(0);
  w.bytes(canvas.body.data(), canvas.body.size());
  return out;
}

}  // namespace vcl
