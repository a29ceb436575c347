// TpqMetafileProcessor: turns the records of an enhanced metafile into engine items.
//
// A page recorded by a reporting tool, a picture, or whatever a caller painted on the
// engine's page Canvas arrives here as an EMF. The processor walks its records in file
// order, keeps the device-context state itself (objects, colours, mapping, text alignment,
// saved states) and appends text, shape and image items straight to the engine's current
// lists and image list. It does not go through the public drawing operations: positions are
// device pixels plus the origin given to Play, with no unit conversion and no area test.
//
// Old-style metafiles need nothing special: TMetafile holds every metafile as EMF bytes,
// a WMF having been converted when it was loaded.
//
// Metafile content never raises: records that cannot be handled are skipped, damaged
// records end the replay, and whatever came before stays on the page.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/pqCstDocEng.h"
#include "platform/EmfRecords.h"
#include "platform/Metafile.h"

namespace vcl {
struct EmfHeader;
}

namespace quill {

// A platform font plus the logical font's escapement (tenths of a degree) and the
// horizontal scale its average character width asks of the face (1 = the face's own).
class TpqFont : public TFont {
public:
  int Escapement = 0;
  double WidthScale = 1;
};

// A palette object: kept so that selections resolve; nothing reads its entries.
struct TpqPalette {
  int Version = 0;
  int EntryCount = 0;
};

// Font metrics in points, used to tell underline bars from strike-out bars.
struct TpqFontInfo {
  int Flags = 0;
  int Ascent = 800, Descent = -200, CapHeight = 700;
  int StrikeoutSize = 0, StrikeoutPosition = 0;
  int UnderlineSize = 0, UnderlinePosition = -1;
};

// The part of the device context that SAVEDC / RESTOREDC bring back.
struct TpqMetaState {
  TpqFont Font;
  TBrush Brush;
  TPen Pen;
  int BkMode = 2, MapMode = 0;
  float M11 = 1, M12 = 0, M21 = 0, M22 = 1, Dx = 0, Dy = 0;
  TPoint WindowOrg{0, 0}, WindowExt{1, 1}, ViewportOrg{0, 0}, ViewportExt{1, 1};
  double ScaleX = 1, ScaleY = 1;
  // Saved and restored with the rest, as the platform's device context does: a text drawn
  // after a restore takes the alignment and colours that were current at the save.
  uint32_t TextAlign = 0;  // the record's TA_ flags
  TColor BkColor = 0xFFFFFF, TextColor = 0;
  TpqRect Clip{0, 0, 0, 0};
  bool ClipSet = false;
};

class TpqMetafileProcessor {
public:
  // Items go to engine's current lists; the kinds produced follow its ItemsToRender and
  // capability set at creation.
  explicit TpqMetafileProcessor(TpqCustomDocumentEngine& engine);
  ~TpqMetafileProcessor();
  TpqMetafileProcessor(const TpqMetafileProcessor&) = delete;
  TpqMetafileProcessor& operator=(const TpqMetafileProcessor&) = delete;

  // Replays metafile with its origin at (x, y) page pixels. Nothing happens while the
  // engine has no document open, or for an empty metafile.
  void Play(const TMetafile& metafile, double x, double y);
  // The same over raw EMF bytes; bytes that do not begin with an EMF header play nothing.
  void PlayEmf(const uint8_t* data, size_t size, double x, double y);

  // Records handed to a handler during the replays of this processor (the benchmark's
  // figure).
  uint64_t RecordsHandled() const { return fRecordsHandled; }

  bool TextOn() const { return fTextOn; }
  bool ImagesOn() const { return fImagesOn; }
  bool ShapesOn() const { return fShapesOn; }

private:
  using Record = vcl::emf::ByteView;
  using Handler = void (TpqMetafileProcessor::*)(const Record&);
  static const std::array<Handler, vcl::emf::EMR_MAX_TYPE + 1>& handlers();

  // ---- Mapping ----
  TpqPoint mapPoint(double x, double y) const;          // world, window/viewport, origin
  TpqPoint mapPointNoOrigin(double x, double y) const;  // world, window/viewport
  TpqRect mapRectNoOrigin(const TRect& r) const;
  // Device pixels of the recording device to page pixels.
  TpqPoint toPage(double x, double y) const { return {x * fDevScaleX, y * fDevScaleY}; }
  void deviceMapping(const vcl::EmfHeader& header);
  void recomputeScales();
  bool isotropicMode() const;

  // ---- Lists ----
  TpqItemList* textList() const;
  TpqItemList* itemList() const;
  int addImage(std::unique_ptr<TGraphic> graphic);

  // ---- Record handlers (one per record kind) ----
  void onSetWindowExt(const Record& r);
  void onSetViewportExt(const Record& r);
  void onSetWindowOrg(const Record& r);
  void onSetViewportOrg(const Record& r);
  void onScaleViewportExt(const Record& r);
  void onScaleWindowExt(const Record& r);
  void onSetMapMode(const Record& r);
  void onSetWorldTransform(const Record& r);
  void onModifyWorldTransform(const Record& r);
  void onSaveDC(const Record& r);
  void onRestoreDC(const Record& r);
  void onSetBkMode(const Record& r);
  void onSetBkColor(const Record& r);
  void onSetTextColor(const Record& r);
  void onSetTextAlign(const Record& r);
  void onStoreOnly(const Record& r);
  void onMoveTo(const Record& r);
  void onIntersectClipRect(const Record& r);
  void onBeginPath(const Record& r);
  void onEndPath(const Record& r);
  void onAbortPath(const Record& r);
  void onCloseFigure(const Record& r);
  void onFillPath(const Record& r);
  void onStrokePath(const Record& r);
  void onStrokeAndFillPath(const Record& r);
  void onSelectClipPath(const Record& r);
  void onExtSelectClipRgn(const Record& r);
  void onPolyDraw(const Record& r);
  void onAngleArc(const Record& r);
  void onArcTo(const Record& r);
  void onPlgBlt(const Record& r);
  void onAlphaBlend(const Record& r);
  void onTransparentBlt(const Record& r);
  void onCreatePen(const Record& r);
  void onExtCreatePen(const Record& r);
  void onCreateBrushIndirect(const Record& r);
  void onCreateDibPatternBrush(const Record& r);
  void onExtCreateFont(const Record& r);
  void onCreatePalette(const Record& r);
  void onSelectPalette(const Record& r);
  void onSelectObject(const Record& r);
  void onDeleteObject(const Record& r);
  void onLineTo(const Record& r);
  void onRectangle(const Record& r);
  void onEllipse(const Record& r);
  void onRoundRect(const Record& r);
  void onArc(const Record& r);
  void onChord(const Record& r);
  void onPie(const Record& r);
  void onPolygon(const Record& r);
  void onPolygon16(const Record& r);
  void onPolyline(const Record& r);
  void onPolyline16(const Record& r);
  void onPolylineTo(const Record& r);
  void onPolylineTo16(const Record& r);
  void onPolyBezier(const Record& r);
  void onPolyBezier16(const Record& r);
  void onPolyBezierTo(const Record& r);
  void onPolyBezierTo16(const Record& r);
  void onPolyPolygon(const Record& r);
  void onPolyPolygon16(const Record& r);
  void onPolyPolyline(const Record& r);
  void onPolyPolyline16(const Record& r);
  void onFillRgn(const Record& r);
  void onBitBlt(const Record& r);
  void onStretchBlt(const Record& r);
  void onMaskBlt(const Record& r);
  void onStretchDIBits(const Record& r);
  void onSetDIBitsToDevice(const Record& r);
  void onExtTextOutA(const Record& r);
  void onExtTextOutW(const Record& r);
  void onEof(const Record& r);

  // ---- Shared steps ----
  void addShape(TpqShapeKind kind, TpqPoints points);
  void addBoxShape(TpqShapeKind kind, const Record& r, int extraPoints);
  void addPoly(TpqShapeKind kind, const Record& r, bool wide, bool fromCurrent);
  void addPolyPoly(TpqShapeKind kind, const Record& r, bool wide);
  void addCompound(std::vector<TpqPoints> figures, bool stroke);
  // wide: the text's characters when text (in the font's code page) could not hold them all.
  void addText(const Record& r, const std::string& text, const TpqFont& font, const std::u16string* wide = nullptr);
  // Text given as UTF-16: into the bytes of its font's character set, in a face that has it.
  void addWideText(const Record& r, const std::u16string& chars);
  // A blit without a bitmap fills a bar: maybe an underline or strike-out of the text.
  void sourcelessBlit(const TRect& dest, uint32_t rop = 0x00F00021 /* PATCOPY */);
  void decorationStep(bool atSelectObject);
  void classifyPending();
  void flushPendingAsShape();
  // A blit with a bitmap: the image item (and the mask/image merge).
  void blitImage(const Record& r, const TRect& dest, uint32_t rop, const vcl::emf::DibSource& src, bool mayMerge);
  // Places a finished bitmap as an image item over dest (logical units).
  void placeImage(std::unique_ptr<TBitmap> bmp, const TRect& dest, uint32_t rop, bool mayMerge);
  // Paths: figures are collected while a path is open and drawn by the path records.
  void pathAppend(TpqShapeKind kind, const TpqPoints& points);
  void drawPath(bool stroke, bool fill);
  // A pen width in logical units as device pixels under the current mapping.
  // 0: thinner than a pixel, or cosmetic (logical width 0).
  int mappedPenWidth(int64_t logical) const;
  TPen mappedPen(bool& hairline) const;
  void setClip(const TpqRect& rect, bool intersect);
  void cut(TpqDocumentItem& item) const;

  TpqCustomDocumentEngine& fEngine;
  double fOriginX = 0, fOriginY = 0;
  double fDevScaleX = 1, fDevScaleY = 1;                // see deviceMapping
  double fPxPerMMX = 96 / 25.4, fPxPerMMY = 96 / 25.4;  // the recording device
  bool fTextOn, fImagesOn, fShapesOn;
  uint64_t fRecordsHandled = 0;

  // Object tables, keyed by the EMF object index.
  std::map<uint32_t, TBrush> fBrushes;
  std::map<uint32_t, TPen> fPens;
  std::map<uint32_t, TpqFont> fFonts;
  std::map<uint32_t, TpqPalette> fPalettes;
  uint32_t fPaletteSelection = 0;

  // Device-context state. The current objects are copies: GDI keeps a selected object
  // alive until it is deselected, so deleting a table entry never changes them.
  TpqMetaState fState;
  int fPolyFillMode = 1, fRop2 = 13, fStretchBltMode = 1, fIcmMode = 0;
  double fMiterLimit = 10.0;
  TPoint fCurrentPos{0, 0};
  double fTextAdvance = 0;
  bool fInPath = false;
  struct Figure {
    TpqPoints Points;  // page pixels, origin added
    bool Closed = false;
  };
  std::vector<Figure> fPath;
  TpqRect fPending{0, 0, 0, 0};
  bool fPendingSet = false;
  TBrush fPendingBrush;      // the brush at the blit
  size_t fPendingIndex = 0;  // where among the items the blit came
  int fDecorationCountdown = 0;
  std::vector<TpqMetaState> fSaved;
};

}  // namespace quill
