// Integer geometry of the platform's drawing calls (device pixels).
//
// Naming, once for the whole code base:
// - Names the engines and the desktop layer publish keep their desktop form: types start
//   with T (TFont, TCanvas), the engines' own with Tpq (TpqPDFEngine), enumeration values
//   with a lower-case family prefix (psSolid, etfSubset), data members with f (fFont).
// - Types internal to a unit are plain (WriterState, Descriptors).
// - Helpers local to one file are camelCase (cpName, reverseTable); the metafile
//   processor's record handlers are on<Record> (onSetWindowExt).
// - Constants are kName; macros, where unavoidable, UPPER_CASE.
#pragma once

#include <cstdint>

namespace vcl {

struct TPoint {
  int X = 0, Y = 0;
  bool operator==(const TPoint&) const = default;
};

struct TSize {
  int cx = 0, cy = 0;
  bool operator==(const TSize&) const = default;
};

// Right and Bottom are exclusive, as on the platform.
struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  bool operator==(const TRect&) const = default;
};

inline TRect Rect(int l, int t, int r, int b) { return TRect{l, t, r, b}; }
inline TPoint Point(int x, int y) { return TPoint{x, y}; }

// A 2-D affine transform: x' = eM11 x + eM21 y + eDx, y' = eM12 x + eM22 y + eDy.
struct TXForm {
  float eM11 = 1, eM12 = 0, eM21 = 0, eM22 = 1, eDx = 0, eDy = 0;
  bool IsIdentity() const { return eM11 == 1 && eM12 == 0 && eM21 == 0 && eM22 == 1 && eDx == 0 && eDy == 0; }
};

}  // namespace vcl
