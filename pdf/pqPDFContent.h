// Content-stream operator blocks of the PDF engine: one function per kind of drawing, each
// returning the whole block (wrapped in q ... Q) as one string, so the engine writes it to
// the page buffer in one go.
//
// Every function takes its coordinates in page pixels and a TpqPDFGeometry that knows the
// points per pixel and the page height for the vertical flip; lengths written are points.
#pragma once

#include <string>

#include "engine/pqDocTypes.h"
#include "platform/Graphics.h"

namespace quill {

using namespace vcl;

struct TpqPDFGeometry {
  double K = 0.75;        // points per pixel
  double PageHeight = 0;  // points; 0 = no flip (no page yet)
  double X(double px) const { return px * K; }
  double Y(double py) const { return PageHeight == 0 ? py * K : PageHeight - py * K; }
};

// The dash array of a pen style ("[]0" ...), empty for psClear and psInsideFrame.
std::string DashPattern(TPenStyle style);
// Dash pattern + " d\r\n", width " w", sep, colour " RG" and, with trailingSpace, " ".
std::string PenText(const TPen& pen, double k, const char* sep, bool trailingSpace = true);
// b*, f*, s/S or n: what paints a path with this pen and (optional) brush.
std::string PaintOp(const TPen& pen, const TBrush* brush, bool closing);
bool IsHatchBrush(const TBrush* brush);
bool IsFillBrush(const TBrush* brush);  // given and not bsClear
// The hatch lines of brush clipped to the current path; box in points.
std::string HatchText(const TBrush& brush, const TPen& pen, double left, double bottom, double right, double top);
// One Bézier segment: "... c", or "... y" when the second control point is the end point.
std::string CurveText(double x1, double y1, double x2, double y2, double x3, double y3);

std::string BackgroundColorBlock(TColor color, double widthPt, double heightPt);
std::string LineBlock(const TpqPDFGeometry& g, const TPen& pen, double x1, double y1, double x2, double y2);
std::string RectangleBlock(const TpqPDFGeometry& g, const TPen& pen, const TBrush* brush, double x1, double y1,
                           double x2, double y2);
std::string EllipseBlock(const TpqPDFGeometry& g, const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                         double y2);
std::string RoundRectBlock(const TpqPDFGeometry& g, const TPen& pen, const TBrush* brush, double x1, double y1,
                           double x2, double y2, double x3, double y3);
// A filled shape of several figures (point counts in parts) as one path: the alternate
// (even-odd) rule, or the nonzero one when winding.
std::string PolyPolygonBlock(const TpqPDFGeometry& g, const TpqPoints& points, const std::vector<int>& parts,
                             bool winding, const TPen& pen, const TBrush* brush);
std::string PolygonBlock(const TpqPDFGeometry& g, const TpqPoints& points, int count, bool isClosed, const TPen& pen,
                         const TBrush* brush);
std::string ArcBlock(const TpqPDFGeometry& g, const TPen& pen, double x1, double y1, double x2, double y2, double x3,
                     double y3, double x4, double y4);
std::string PieBlock(const TpqPDFGeometry& g, const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                     double y2, double x3, double y3, double x4, double y4);
std::string ChordBlock(const TpqPDFGeometry& g, const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                       double y2, double x3, double y3, double x4, double y4);
std::string PolyBezierBlock(const TpqPDFGeometry& g, const TpqPoints& points, int count, const TPen& pen);
// The frame around an image's box (L, T, R, B pixels) with the item's pen, brush and sides.
std::string ImageFrameBlock(const TpqPDFGeometry& g, const TpqRect& box, const TPen& pen, const TBrush& brush,
                            bool left, bool top, bool right, bool bottom);
// Places XObject /name over (x, y, w, h) pixels.
std::string ImagePlacement(const TpqPDFGeometry& g, const std::string& name, double x, double y, double w, double h);

}  // namespace quill
