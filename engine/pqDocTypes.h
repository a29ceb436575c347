// Small value types shared by the document model and every engine: rectangles and points in
// Double pixels, the alignment, unit, paper and image enumerations, and the small sets.
//
// Every coordinate inside the engines is a Double in pixels at a fixed 96 per inch; public
// operations take values in the engine's MeasurementUnit and convert them on entry.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace quill {

struct TpqRect {
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TpqRect&) const = default;
};

struct TpqPoint {
  double X = 0, Y = 0;
  bool operator==(const TpqPoint&) const = default;
};

using TpqPoints = std::vector<TpqPoint>;

// A set over a small enumeration, stored as bits (bit n = enumeration value n).
template <typename E>
class TpqSet {
public:
  constexpr TpqSet() = default;
  constexpr TpqSet(std::initializer_list<E> values) {
    for (E v : values) fBits |= bit(v);
  }
  constexpr bool Contains(E v) const { return (fBits & bit(v)) != 0; }
  constexpr void Include(E v) { fBits |= bit(v); }
  constexpr void Exclude(E v) { fBits &= ~bit(v); }
  constexpr uint32_t Bits() const { return fBits; }
  static constexpr TpqSet FromBits(uint32_t bits) {
    TpqSet s;
    s.fBits = bits;
    return s;
  }
  constexpr bool operator==(const TpqSet&) const = default;

private:
  static constexpr uint32_t bit(E v) { return uint32_t(1) << static_cast<unsigned>(v); }
  uint32_t fBits = 0;
};

enum TpqUnitType : uint8_t { muPixels, muInches, muMM, muPoints, muTwips };

// Note the order: right comes before center.
enum TpqHAlignment : uint8_t { haLeft, haRight, haCenter, haJustify };
enum TpqVAlignment : uint8_t { vaTop, vaCenter, vaBottom };

enum TpqPrinterOrientation : uint8_t { poLandScape, poPortrait };

enum TpqOutputImageFormat : uint8_t { ifBMP, ifJPEG, ifGIF, ifPNG, ifMetafile };

enum TpqItemsToRenderKind : uint8_t { irText, irImage, irShape };
using TpqItemsToRender = TpqSet<TpqItemsToRenderKind>;

enum TpqBackgroundDisplayType : uint8_t {
  dtTile,
  dtTopLeft,
  dtTopCenter,
  dtTopRight,
  dtCenterLeft,
  dtCenter,
  dtCenterRight,
  dtBottomLeft,
  dtBottomCenter,
  dtBottomRight
};

// What an engine records and how it treats bands and images; fixed in each engine's
// constructor. ecHeaderOnce/ecFooterOnce/ecWatermarkOnce: that band is output with page 1
// only. ecImageScaling: the format scales a placed image itself. ecImageNaturalSize: an
// unstretched image keeps its natural size inside a larger box.
enum TpqEngineCapability : uint8_t {
  ecText,
  ecImage,
  ecShape,
  ecHeaderOnce,
  ecFooterOnce,
  ecWatermarkOnce,
  ecImageScaling,
  ecImageNaturalSize
};
using TpqEngineCapabilities = TpqSet<TpqEngineCapability>;

// esNone: nothing has been attempted yet.
enum TpqEngineStatus : uint8_t { esNone, esBusy, esDone, esCancelled, esFailed };

// How public coordinates are anchored: the page's corner, the margins, or the current band.
enum TpqOriginMode : uint8_t { omPage, omMargins, omBands };

// The band that drawing operations currently write to (and, during page output, the band
// being output).
enum TpqBand : uint8_t { bdPage = 0, bdHeader = 1, bdFooter = 2, bdWatermark = 3 };

// Shape kinds of TpqShapeItem.
enum TpqShapeKind : int {
  skLine = 0,
  skRectangle = 1,
  skRoundRect = 2,
  skEllipse = 3,
  skPolygon = 4,
  skPolyLine = 5,
  skArc = 6,
  skChord = 7,
  skPie = 8,
  skPolyBezier = 9
};

// The 41 paper sizes, in the order of the paper table; the last is Custom.
enum TpqPaperSize : uint8_t {
  psLetter,
  psLetterSmall,
  psTabloid,
  psLedger,
  psLegal,
  psStatement,
  psExecutive,
  psA3,
  psA4,
  psA4Small,
  psA5,
  psB4,
  psB5,
  psFolio,
  psQuarto,
  ps10X14,
  ps11X17,
  psNote,
  psEnv10,
  psEnv11,
  psEnv12,
  psEnv14,
  psCSheet,
  psDSheet,
  psESheet,
  psEnvDL,
  psEnvC5,
  psEnvC3,
  psEnvC4,
  psEnvC6,
  psEnvC65,
  psEnvB4,
  psEnvB5,
  psEnvB6,
  psEnvItaly,
  psEnvMonarch,
  psEnvPersonal,
  psFanfoldUS,
  psFanfoldStdGerman,
  psISOB4,
  psCustom
};

}  // namespace quill
