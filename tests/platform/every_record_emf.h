// An enhanced metafile holding one record of every kind the player and the processor
// handle (and an EMF+ comment with the EMF+ drawing records), each with plausible fields.
// Damaged-record tests mutate it, and it is a fuzzing seed, so that both reach every
// handler.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/EmfDib.h"
#include "platform/EmfRecords.h"
#include "platform/EmfWriter.h"
#include "platform/Graphics.h"

namespace vcltest {

// emfPlusOnly: the EMF+ header says the drawing is in EMF+ alone (the player then draws the
// EMF+ records and the processor takes the player's recording); otherwise it is a dual file
// whose EMF records each interpreter reads itself.
inline std::vector<uint8_t> EveryRecordEmf(bool emfPlusOnly = false) {
  using namespace vcl::emf;
  using vcl::TRect;
  // Records are appended in the order written here, which is the order the player meets them, so
  // state records come before the drawing that depends on them.
  vcl::EmfWriter e;
  // Writes a record whose parameters are all 32-bit values, in the order given.
  auto s = [&](uint32_t type, std::initializer_list<int32_t> v) { e.Simple(type, v); };
  // Six floats in the EMF XFORM order: the 2 x 2 matrix then the translation.
  auto xform = [](ByteWriter& w, float a, float b, float c, float d, float dx, float dy) {
    w.f32(a).f32(b).f32(c).f32(d).f32(dx).f32(dy);
  };
  // A small DIB: 24-bit and 32-bit with alpha, 2 x 2.
  vcl::TBitmap px(2, 2);
  px.Fill(vcl::clRed);
  std::vector<uint8_t> info, bits;
  // Fills info with the DIB header and bits with the pixel rows for the whole 2 x 2 red bitmap;
  // their sizes drive every offset below.
  vcl::EncodeDib24(px, TRect{0, 0, 2, 2}, info, bits);
  std::vector<uint8_t> info32, bits32;
  // A 40-byte info header for 2 x 2 pixels at 32 bits, uncompressed, with an image size of 16
  // bytes (2 * 2 * 4).
  ByteWriter(info32).u32(40).i32(2).i32(2).u16(1).u16(32).u32(0).u32(16).i32(0).i32(0).u32(0).u32(0);
  // Four pixels with top bytes 0x80, 0x00, 0xFF and 0x40, so half, none, full and quarter alpha
  // all reach the alpha-blend path.
  ByteWriter(bits32).u32(0x80FF0000).u32(0x00000000).u32(0xFF00FF00).u32(0x400000FF);
  const uint32_t cbi = uint32_t(info.size()), cbb = uint32_t(bits.size());
  // Appends the 24-bit DIB, header then bits, as one block; callers place it at the offset they
  // wrote into the record.
  auto dib = [&](ByteWriter& w) { w.bytes(info.data(), info.size()).bytes(bits.data(), bits.size()); };

  s(EMR_SETMAPMODE, {MM_ANISOTROPIC});
  s(EMR_SETWINDOWORGEX, {0, 0});
  s(EMR_SETWINDOWEXTEX, {1000, 1000});
  s(EMR_SETVIEWPORTORGEX, {2, 3});
  s(EMR_SETVIEWPORTEXTEX, {800, 600});
  // Numerator and denominator pairs of 1/1 leave the viewport extent unchanged.
  s(EMR_SCALEVIEWPORTEXTEX, {1, 1, 1, 1});
  // 2/2 and 3/3 also scale by one, so the window extent stays 1000 x 1000.
  s(EMR_SCALEWINDOWEXTEX, {2, 2, 3, 3});
  s(EMR_SETBKMODE, {1});
  s(EMR_SETPOLYFILLMODE, {2});
  s(EMR_SETROP2, {13});
  s(EMR_SETSTRETCHBLTMODE, {3});
  s(EMR_SETMITERLIMIT, {10});
  s(EMR_SETICMMODE, {1});
  s(EMR_SETTEXTALIGN, {24});
  s(EMR_SETTEXTCOLOR, {0x0000FF});
  s(EMR_SETBKCOLOR, {0xFFFFFF});
  // The save and the restore with -1 wrap the transforms, so the drawing below is not under them.
  s(EMR_SAVEDC, {});
  {
    ByteWriter w = e.Begin(EMR_SETWORLDTRANSFORM);
    xform(w, 1, 0, 0, 1, 5, 5);
    e.End();
    ByteWriter m = e.Begin(EMR_MODIFYWORLDTRANSFORM);
    xform(m, 0.5f, 0.1f, -0.1f, 0.5f, 1, 2);
    // The modify record carries the combine mode after its matrix.
    m.u32(MWT_LEFTMULTIPLY);
    e.End();
  }
  s(EMR_RESTOREDC, {-1});
  // Object handles written here are 1 to 6 and are selected by number later: pen 1, extended pen
  // 2, brushes 3 and 4, font 5, palette 6.
  s(EMR_CREATEPEN, {1, PS_DASH, 20, 0, 0x00FF00});
  {
    ByteWriter w = e.Begin(EMR_EXTCREATEPEN);
    // Handle 2, then zero offsets and sizes because no DIB is attached, then style, width 30,
    // brush style, colour, hatch and a count of zero style entries.
    w.u32(2).u32(0).u32(0).u32(0).u32(0).u32(0x00010000 | PS_SOLID).u32(30).u32(BS_SOLID).u32(0x112233).u32(0).u32(0);
    e.End();
  }
  s(EMR_CREATEBRUSHINDIRECT, {3, BS_HATCHED, 0x445566, HS_CROSS});
  {
    ByteWriter w = e.Begin(EMR_CREATEDIBPATTERNBRUSHPT);
    // The DIB begins at offset 32: the 8-byte record header plus these six 32-bit fields, with the
    // bits right after the info header.
    w.u32(4).u32(0).u32(32).u32(cbi).u32(32 + cbi).u32(cbb);
    dib(w);
    e.End();
  }
  vcl::TFont f;
  f.SetName("Liberation Sans");
  f.SetHeight(40);  // a cell height
  e.CreateFont(5, f, 0);
  {
    ByteWriter w = e.Begin(EMR_CREATEPALETTE);
    // Handle 6, palette version, one entry and that entry's colour.
    w.u32(6).u16(0x300).u16(1).u32(0x00808080);
    e.End();
  }
  s(EMR_SELECTPALETTE, {6});
  // Selects pen 1, brush 3 and font 5 before the shapes are drawn.
  for (int h : {1, 3, 5}) s(EMR_SELECTOBJECT, {h});
  s(EMR_SELECTOBJECT, {int32_t(ENHMETA_STOCK_OBJECT | DC_PEN)});
  s(EMR_MOVETOEX, {10, 10});
  s(EMR_LINETO, {100, 20});
  s(EMR_RECTANGLE, {10, 10, 200, 100});
  s(EMR_ELLIPSE, {20, 20, 220, 120});
  s(EMR_ROUNDRECT, {30, 30, 230, 130, 20, 20});
  // Four records share the same box and radial points; the box centre is (140, 90), so the arc
  // runs from the right-hand middle to the left-hand middle.
  for (uint32_t t : {EMR_ARC, EMR_CHORD, EMR_PIE, EMR_ARCTO}) s(t, {40, 40, 240, 140, 240, 90, 40, 90});
  {
    ByteWriter w = e.Begin(EMR_ANGLEARC);
    // Centre, radius 50, then start angle 30 and sweep 120 as floats.
    w.i32(300).i32(300).u32(50).f32(30).f32(120);
    e.End();
  }
  // Seven points are one start point plus two Bézier segments of three, so the same list serves
  // the Bézier records.
  const std::vector<vcl::TPoint> pts{{10, 300}, {60, 250}, {110, 300}, {160, 350}, {210, 300}, {260, 250}, {310, 300}};
  for (uint32_t t : {EMR_POLYGON, EMR_POLYLINE, EMR_POLYBEZIER, EMR_POLYBEZIERTO, EMR_POLYLINETO}) {
    ByteWriter w = e.Begin(t);
    // Bounds then point count, then the points as 32-bit pairs.
    w.rect(TRect{0, 0, 310, 350}).u32(uint32_t(pts.size()));
    for (auto p : pts) w.i32(p.X).i32(p.Y);
    e.End();
  }
  for (uint32_t t : {EMR_POLYGON16, EMR_POLYLINE16, EMR_POLYBEZIER16, EMR_POLYBEZIERTO16, EMR_POLYLINETO16}) {
    ByteWriter w = e.Begin(t);
    w.rect(TRect{0, 0, 310, 350}).u32(uint32_t(pts.size()));
    // The 16-bit variants hold the same points truncated to int16; every coordinate here fits.
    for (auto p : pts) w.i16(int16_t(p.X)).i16(int16_t(p.Y));
    e.End();
  }
  for (uint32_t t : {EMR_POLYPOLYGON, EMR_POLYPOLYLINE, EMR_POLYPOLYGON16, EMR_POLYPOLYLINE16}) {
    bool small = t == EMR_POLYPOLYGON16 || t == EMR_POLYPOLYLINE16;
    ByteWriter w = e.Begin(t);
    // Two polygons with 7 points in all: counts 3 and 4.
    w.rect(TRect{0, 0, 310, 350}).u32(2).u32(uint32_t(pts.size())).u32(3).u32(uint32_t(pts.size() - 3));
    for (auto p : pts) small ? w.i16(int16_t(p.X)).i16(int16_t(p.Y)) : w.i32(p.X).i32(p.Y);
    e.End();
  }
  for (uint32_t t : {EMR_POLYDRAW, EMR_POLYDRAW16}) {
    ByteWriter w = e.Begin(t);
    w.rect(TRect{0, 0, 310, 350}).u32(7);
    for (auto p : pts) t == EMR_POLYDRAW16 ? w.i16(int16_t(p.X)).i16(int16_t(p.Y)) : w.i32(p.X).i32(p.Y);
    // One type byte per point, seven in all to match the count written above.
    w.u8(6).u8(2).u8(4).u8(4).u8(4).u8(2).u8(3);
    e.End();
  }
  s(EMR_SETPIXELV, {5, 5, 0x00FF00});
  // Paths: filled, stroked, both, and selected as the clip.
  for (uint32_t end : {EMR_FILLPATH, EMR_STROKEPATH, EMR_STROKEANDFILLPATH, EMR_SELECTCLIPPATH, EMR_ABORTPATH}) {
    s(EMR_BEGINPATH, {});
    s(EMR_MOVETOEX, {400, 400});
    s(EMR_LINETO, {500, 400});
    s(EMR_LINETO, {450, 480});
    s(EMR_CLOSEFIGURE, {});
    s(EMR_RECTANGLE, {410, 410, 420, 420});
    s(EMR_ENDPATH, {});
    // Fill and stroke-and-fill carry a bounds rectangle; select-clip carries a combine mode.
    if (end == EMR_STROKEANDFILLPATH || end == EMR_FILLPATH)
      s(end, {0, 0, 600, 600});
    else if (end == EMR_SELECTCLIPPATH)
      s(end, {RGN_AND});
    else
      s(end, {});
  }
  s(EMR_INTERSECTCLIPRECT, {0, 0, 900, 900});
  s(EMR_EXCLUDECLIPRECT, {1, 1, 2, 2});
  auto region = [](ByteWriter& w) {
    // A region header of 32 bytes (four 32-bit fields plus the bound rectangle) with one 16-byte
    // rectangle, 48 bytes in all, the size the records below declare.
    w.u32(32).u32(1).u32(1).u32(16).rect(TRect{0, 0, 50, 50}).rect(TRect{0, 0, 50, 50});
  };
  {
    ByteWriter w = e.Begin(EMR_EXTSELECTCLIPRGN);
    // Region data size 48, then the combine mode, then the region.
    w.u32(48).u32(RGN_COPY);
    region(w);
    e.End();
    ByteWriter fr = e.Begin(EMR_FILLRGN);
    // Bounds, region size 48, then brush handle 3, created above.
    fr.rect(TRect{0, 0, 50, 50}).u32(48).u32(3);
    region(fr);
    e.End();
    ByteWriter pr = e.Begin(EMR_PAINTRGN);
    pr.rect(TRect{0, 0, 50, 50}).u32(48);
    region(pr);
    e.End();
  }
  // A zero-size region with copy mode, so no region data follows; it comes after the real region
  // so the clip set above is removed.
  s(EMR_EXTSELECTCLIPRGN, {0, RGN_COPY});
  const TRect opaque{60, 60, 160, 100};
  // Five advances for the five characters, plus an opaque rectangle so the option and the
  // rectangle are both read.
  e.ExtTextOutW(60, 60, vcl::ETO_OPAQUE, &opaque, u"Every", {30, 30, 30, 30, 30});
  {
    ByteWriter w = e.Begin(EMR_EXTTEXTOUTA);
    // The string offset 76 is 8 header bytes, 16 bounds, three 4-byte fields and the text block up
    // to its dx offset field; the four ANSI bytes then end at 80, where the four advances start.
    w.rect(TRect{0, 0, 0, 0}).u32(1).f32(1).f32(1).i32(70).i32(70).u32(4).u32(76).u32(0).rect(TRect{}).u32(80);
    w.bytes("ABCD", 4).u32(10).u32(10).u32(10).u32(10);
    e.End();
  }
  // The blits: with a bitmap, without one (a bar under the text), masked, sheared, blended.
  auto blitHead = [&](ByteWriter& w, int32_t x, int32_t y, uint32_t rop, uint32_t head, bool withDib,
                      const std::vector<uint8_t>& inf, const std::vector<uint8_t>& bts) {
    // Bounds, destination x, y and 20 x 20 size, raster op, source origin.
    w.rect(TRect{0, 0, 0, 0}).i32(x).i32(y).i32(20).i32(20).u32(rop).i32(0).i32(0);
    xform(w, 1, 0, 0, 1, 0, 0);
    // Background colour and DIB usage.
    w.u32(0).u32(0);
    // With no bitmap the four offset and size fields are zero, the form of a blit that only paints
    // with the brush.
    if (withDib)
      w.u32(head).u32(uint32_t(inf.size())).u32(head + uint32_t(inf.size())).u32(uint32_t(bts.size()));
    else
      w.u32(0).u32(0).u32(0).u32(0);
  };
  for (bool withDib : {true, false}) {
    ByteWriter w = e.Begin(EMR_BITBLT);
    // A source header of 100 bytes: 8 record header + 16 bounds + 28 destination and source fields
    // + 24 transform + 8 colour and usage + 16 offsets and sizes.
    blitHead(w, 60, withDib ? 200 : 75, withDib ? vcl::cmSrcCopy : vcl::cmPatCopy, 100, withDib, info, bits);
    if (withDib) dib(w);
    e.End();
  }
  s(EMR_SELECTOBJECT, {3});
  for (uint32_t t : {EMR_STRETCHBLT, EMR_TRANSPARENTBLT, EMR_ALPHABLEND}) {
    const auto& inf = t == EMR_ALPHABLEND ? info32 : info;
    const auto& bts = t == EMR_ALPHABLEND ? bits32 : bits;
    uint32_t rop = t == EMR_ALPHABLEND ? 0x01800000u : t == EMR_TRANSPARENTBLT ? 0x0000FFu : vcl::cmSrcCopy;
    ByteWriter w = e.Begin(t);
    // 108 is the 100-byte blit header plus the source width and height written next.
    blitHead(w, 100, 200, rop, 108, true, inf, bts);
    // Source size 2 x 2, then the DIB at the offset just given; the alpha-blend record gets the
    // 32-bit DIB.
    w.i32(2).i32(2).bytes(inf.data(), inf.size()).bytes(bts.data(), bts.size());
    e.End();
  }
  {
    ByteWriter w = e.Begin(EMR_MASKBLT);
    // 128 is the 100-byte header plus mask origin, mask usage and the four mask offset and size
    // fields.
    blitHead(w, 140, 200, vcl::cmSrcCopy, 128, true, info, bits);
    // The mask DIB is a second copy of the same DIB placed straight after the source one.
    uint32_t maskAt = 128 + cbi + cbb;
    w.i32(0).i32(0).u32(0).u32(maskAt).u32(cbi).u32(maskAt + cbi).u32(cbb);
    dib(w);
    dib(w);
    e.End();
  }
  {
    ByteWriter w = e.Begin(EMR_PLGBLT);
    // Three destination points make the parallelogram; then source origin and 2 x 2 size.
    w.rect(TRect{0, 0, 0, 0}).i32(180).i32(200).i32(220).i32(210).i32(170).i32(240).i32(0).i32(0).i32(2).i32(2);
    xform(w, 1, 0, 0, 1, 0, 0);
    // After colour and usage, the source DIB sits at 140: 8 + 16 + 24 + 16 + 24 + 8 + 16 + 8 + 20
    // bytes of fixed fields, then mask origin and five zero mask fields for no mask.
    w.u32(0).u32(0).u32(140).u32(cbi).u32(140 + cbi).u32(cbb).i32(0).i32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
    dib(w);
    e.End();
  }
  // A start scan of 0 and of 2 for a 2-row DIB, so the start goes up to the row count.
  for (uint32_t start : {0u, 2u}) {
    ByteWriter w = e.Begin(EMR_SETDIBITSTODEVICE);
    w.rect(TRect{0, 0, 0, 0}).i32(220).i32(200).i32(0).i32(0).i32(2).i32(2);
    // The DIB sits at 76 (8 + 16 + 24 + 16 + 12 bytes of fixed fields); then usage, start scan and
    // 2 scan lines.
    w.u32(76).u32(cbi).u32(76 + cbi).u32(cbb).u32(0).u32(start).u32(2);
    dib(w);
    e.End();
  }
  e.StretchDIBits(TRect{260, 200, 300, 240}, px, TRect{0, 0, 2, 2}, vcl::cmSrcCopy);
  {
    // EMF+: a header not marked dual, a brush, a pen, a path and a font, and the records
    // that draw with them.
    std::vector<uint8_t> plus;
    ByteWriter w(plus);
    w.u32(0x2B464D45);
    // Each EMF+ record starts with type, flags, total size and data size; the data size is the
    // total less the 12-byte record header, here 28 - 12 = 16 for four 32-bit fields.
    w.u16(0x4001).u16(emfPlusOnly ? 0 : 1).u32(28).u32(16).u32(0xDBC01002).u32(0).u32(96).u32(96);
    w.u16(0x4008).u16(0x0101).u32(24).u32(12).u32(0xDBC01002).u32(0).u32(0xFF2040A0);
    w.u16(0x4008).u16(0x0202).u32(44).u32(32).u32(0xDBC01002).u32(0).u32(0).u32(2).f32(2);
    w.u32(0xDBC01002).u32(0).u32(0xFF000000);
    // Data of 40 bytes: three 32-bit fields (12), three points as floats (24) and one type byte
    // per point (4).
    w.u16(0x4008).u16(0x0303).u32(12 + 12 + 24 + 4).u32(12 + 24 + 4).u32(0xDBC01002).u32(3).u32(0);
    w.f32(0).f32(0).f32(50).f32(0).f32(25).f32(40).u8(0).u8(1).u8(0x81).u8(0);
    // Data of 36 bytes: six 4-byte fields (24) and the five UTF-16 characters of the name with a
    // terminating zero (12).
    w.u16(0x4008).u16(0x0604).u32(12 + 24 + 12).u32(24 + 12).u32(0xDBC01002).f32(12).u32(3).u32(1).u32(0).u32(5);
    for (char16_t c : std::u16string(u"Arial")) w.u16(c);
    w.u16(0);
    w.u16(0x402D).u16(0).u32(20).u32(8).f32(10).f32(10);
    w.u16(0x4030).u16(2).u32(16).u32(4).f32(1);
    w.u16(0x4025).u16(0).u32(16).u32(4).u32(1);
    w.u16(0x400A).u16(0x4000).u32(28).u32(16).u32(1).u32(1).i16(0).i16(0).i16(30).i16(30);
    w.u16(0x400B).u16(0x4002).u32(24).u32(12).u32(1).i16(0).i16(0).i16(30).i16(30);
    w.u16(0x400C).u16(0x8000).u32(44).u32(32).u32(0xFF00FF00).u32(3).f32(0).f32(0).f32(10).f32(0).f32(5).f32(9);
    w.u16(0x400D).u16(0x2002).u32(32).u32(20).u32(2).f32(0).f32(0).f32(50).f32(60);
    w.u16(0x400E).u16(0x8000).u32(32).u32(20).u32(0xFF0000FF).f32(0).f32(0).f32(20).f32(10);
    w.u16(0x400F).u16(0x0002).u32(28).u32(16).f32(0).f32(0).f32(20).f32(10);
    w.u16(0x4010).u16(0x8000).u32(40).u32(28).u32(0xFF0000FF).f32(0).f32(90).f32(0).f32(0).f32(20).f32(10);
    w.u16(0x4012).u16(0x0002).u32(36).u32(24).f32(0).f32(90).f32(0).f32(0).f32(20).f32(10);
    w.u16(0x4014).u16(0x0003).u32(16).u32(4).u32(1);
    w.u16(0x4015).u16(0x0003).u32(16).u32(4).u32(2);
    w.u16(0x4019).u16(0x0002).u32(48).u32(36).u32(4).f32(0).f32(0).f32(5).f32(5).f32(10).f32(5).f32(15).f32(0);
    // Data of 36 bytes: three 32-bit fields, a four-float layout rectangle, then four UTF-16
    // characters (8).
    w.u16(0x401C).u16(0x8004).u32(12 + 28 + 8).u32(28 + 8).u32(0xFF000000).u32(0).u32(4).f32(5).f32(5).f32(100).f32(20);
    for (char16_t c : std::u16string(u"Plus")) w.u16(c);
    w.u16(0x402F).u16(0x2000).u32(16).u32(4).f32(30);
    w.u16(0x4032).u16(0x0100).u32(28).u32(16).f32(0).f32(0).f32(100).f32(100);
    w.u16(0x4026).u16(0).u32(16).u32(4).u32(1);
    w.u16(0x4031).u16(0).u32(12).u32(0);
    w.u16(0x4002).u16(0).u32(12).u32(0);
    ByteWriter c = e.Begin(EMR_GDICOMMENT);
    // The comment record holds the length of the EMF+ block followed by the block itself.
    c.u32(uint32_t(plus.size())).bytes(plus.data(), plus.size());
    e.End();
  }
  // The palette is deleted once everything has used it, and a stock brush is selected so the final
  // state is reached by both select kinds.
  s(EMR_DELETEOBJECT, {6});
  s(EMR_SELECTOBJECT, {int32_t(ENHMETA_STOCK_OBJECT | BLACK_BRUSH)});
  // The frame is in hundredths of a millimetre at 96 pixels per inch: 800 * 2540 / 96 truncates to
  // 21166 and 600 * 2540 / 96 is 15875.
  return e.Finish(TRect{0, 0, 799, 599}, TRect{0, 0, 800 * 2540 / 96, 600 * 2540 / 96}, 8);
}

}  // namespace vcltest
