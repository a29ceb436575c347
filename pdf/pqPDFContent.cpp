/*
 * Turns GDI-style drawing calls into PDF content-stream text. Each block function maps coordinates
 * through the geometry's X, Y and scale K and builds a path. It then wraps the path in q … Q, so
 * that pen, brush and clip settings end with the block. Pens become dash, width and stroke colour
 * through PenText, and solid brushes become an rg fill colour. PaintOp chooses the painting
 * operator. A hatch brush goes through HatchText, which clips to the path already built and
 * strokes lines across a box. A block comes back empty when neither pen nor brush would paint.
 */
#include "pdf/pqPDFContent.h"

#include <algorithm>
#include <cmath>

#include "engine/pqUtils.h"
#include "pdf/pqPDFWriter.h"

namespace quill {

namespace {

// Opens a saved graphics state on a line of its own; each block closes it with Q.
const std::string kQ = "\r\nq\r\n";
// Hatch line spacing, in the units of the box HatchText gets; the callers here pass points.
constexpr double kHatchStep = 8;
// The Bézier handle length of a quarter ellipse, as a fraction of the radius.
const double kKappa = (std::sqrt(2.0) - 1) * 4 / 3;

std::string N(double v) { return FormatNumber(v); }
std::string C(TColor c) { return ColorToUnitRGB(c); }
std::string Pair(double x, double y) { return N(x) + " " + N(y); }
std::string HatchLine(double x1, double y1, double x2, double y2) {
  // Each hatch line is its own m … l subpath, led by a bare CR; HatchText strokes them all with
  // one S.
  return "\r" + Pair(x1, y1) + " m " + Pair(x2, y2) + " l";
}

struct Box {
  double Left, Bottom, Right, Top;
};

// Only the first count points are used, never past the vector's end. The box starts inverted so
// the first point sets all four sides; with no points it stays inverted.
Box PointsBox(const TpqPDFGeometry& g, const TpqPoints& points, int count) {
  Box b{1e300, 1e300, -1e300, -1e300};
  for (int i = 0; i < count && i < static_cast<int>(points.size()); ++i) {
    const double x = g.X(points[i].X), y = g.Y(points[i].Y);
    b.Left = std::min(b.Left, x);
    b.Right = std::max(b.Right, x);
    b.Bottom = std::min(b.Bottom, y);
    b.Top = std::max(b.Top, y);
  }
  return b;
}

// min and max on the mapped values give Left <= Right and Bottom <= Top, whatever order the
// corners come in or however Y maps.
Box CornersBox(const TpqPDFGeometry& g, double x1, double y1, double x2, double y2) {
  return {std::min(g.X(x1), g.X(x2)), std::min(g.Y(y1), g.Y(y2)), std::max(g.X(x1), g.X(x2)),
          std::max(g.Y(y1), g.Y(y2))};
}

std::string Hatch(const TBrush& brush, const TPen& pen, const Box& b) {
  return HatchText(brush, pen, b.Left, b.Bottom, b.Right, b.Top);
}

// The ellipse inscribed in a box, in points: extremes, centre and handle lengths.
struct EllipseFrame {
  double XMin, XMax, YMin, YMax, CX, CY, KX, KY;
};

// Inputs are already in points. KX and KY are kappa times the half-width and half-height, so a 100
// by 60 box gives KX ≈ 27.6 and KY ≈ 16.6.
EllipseFrame MakeEllipse(double xa, double ya, double xb, double yb) {
  EllipseFrame e;
  e.XMin = std::min(xa, xb);
  e.XMax = std::max(xa, xb);
  e.YMin = std::min(ya, yb);
  e.YMax = std::max(ya, yb);
  e.CX = (e.XMin + e.XMax) / 2;
  e.CY = (e.YMin + e.YMax) / 2;
  e.KX = (e.CX - e.XMin) * kKappa;
  e.KY = (e.YMax - e.CY) * kKappa;
  return e;
}

// Where an arc or pie of a GDI box, start and end point runs, in points.
struct ArcFrame {
  double CX, CY, RX, RY;
  std::string Path;
};

// Returns the point's angle about the centre in degrees, in [0, 360). atan alone covers only
// -90..90, so points left of the centre add 180 and the others add 360 and wrap. (cx+1, cy+1)
// gives 45 and (cx-1, cy+1) gives 135. A point straight above or below skips the division by zero
// and gets 90 or 270.
double AngleAbout(double px, double py, double cx, double cy) {
  if (px == cx) return py > cy ? 90 : 270;
  double a = RadToDeg(std::atan((py - cy) / (px - cx)));
  if (px > cx) {
    a += 360;
    if (a >= 360) a -= 360;
  } else {
    a += 180;
  }
  return a;
}

// One cubic for the arc from angle a to angle b, at most 90 degrees apart. t is the handle length
// as a fraction of the radius: (1 - cos h)·4/3 / sin h equals 4/3·tan(h/2). For a 90-degree sweep
// (h = 45°) that is about 0.5523, the same as kKappa. Points are the centre minus the radius times
// the direction, which matches the +180 in MakeArc.
std::string ArcSegment(const ArcFrame& f, double a, double b) {
  const double h = DegToRad(b - a) / 2;
  const double t = (1 - std::cos(h)) * 4 / 3 / std::sin(h);
  const double ca = std::cos(DegToRad(a)), sa = std::sin(DegToRad(a));
  const double cb = std::cos(DegToRad(b)), sb = std::sin(DegToRad(b));
  return CurveText(f.CX - f.RX * (ca - t * sa), f.CY - f.RY * (sa + t * ca), f.CX - f.RX * (cb + t * sb),
                   f.CY - f.RY * (sb - t * cb), f.CX - f.RX * cb, f.CY - f.RY * sb);
}

// The box gives the centre and radii; the start and end points give only directions. Both angles
// get +180 because the points are placed at centre minus direction, so the two offsets cancel and
// the arc starts on the ray toward the start point.
ArcFrame MakeArc(const TpqPDFGeometry& g, const TPen& pen, double x1, double y1, double x2, double y2, double x3,
                 double y3, double x4, double y4) {
  ArcFrame f;
  const double px1 = g.X(x1), py1 = g.Y(y1), px2 = g.X(x2), py2 = g.Y(y2);
  f.CX = (px1 + px2) / 2;
  f.CY = (py1 + py2) / 2;
  f.RX = std::abs(px1 - px2) / 2;
  f.RY = std::abs(py1 - py2) / 2;
  double s = AngleAbout(g.X(x3), g.Y(y3), f.CX, f.CY) + 180;
  double e = AngleAbout(g.X(x4), g.Y(y4), f.CX, f.CY) + 180;
  while (e < s) e += 360;
  // The pen's settings go in front of the path, so every arc-based block sets its stroke before
  // the move-to; a clear pen adds nothing.
  if (pen.Style() != psClear) f.Path = PenText(pen, g.K, "\r");
  f.Path += "\r" + Pair(f.CX - std::cos(DegToRad(s)) * f.RX, f.CY - std::sin(DegToRad(s)) * f.RY) + " m";
  while (e - s > 90) {
    f.Path += "\r" + ArcSegment(f, s, s + 90);
    s += 90;
  }
  // Skipping an empty last piece also keeps ArcSegment from dividing by sin 0.
  if (e != s) f.Path += "\r" + ArcSegment(f, s, e);
  return f;
}

// A closed arc figure (pie or chord): nothing when neither pen nor brush draws.
bool NothingToDraw(const TPen& pen, const TBrush* brush) { return pen.Style() == psClear && !IsFillBrush(brush); }

// A hatch brush takes two passes. The path first serves as the clip for the hatch lines, then the
// same path text is repeated and closed and stroked with s. Any other brush closes and paints in
// one operator.
std::string ClosedPaint(std::string text, const TPen& pen, const TBrush* brush, const Box& box) {
  if (IsHatchBrush(brush)) return text + "\r\n" + Hatch(*brush, pen, box) + "\r\n" + text + " s";
  return text + "\r\n" + PaintOp(pen, brush, true);
}

}  // namespace

// Styles not listed, psClear among them, give an empty pattern; PenText then writes no d, leaving
// the dash in force in the enclosing state.
std::string DashPattern(TPenStyle style) {
  switch (style) {
    case psSolid: return "[]0";
    case psDash: return "[16 8]0";
    case psDot: return "[3 4]0";
    case psDashDot: return "[8 4 2 4]0";
    case psDashDotDot: return "[8 4 2 4 2 8]0";
    default: return "";
  }
}

// The width is scaled by k, the geometry's K: a 2-unit pen with k 0.75 gives a 1.5 line width.
std::string PenText(const TPen& pen, double k, const char* sep, bool trailingSpace) {
  std::string dash = DashPattern(pen.Style());
  std::string text = dash.empty() ? "" : dash + " d\r\n";
  text += N(pen.Width() * k) + " w" + sep + C(pen.Color()) + " RG";
  if (trailingSpace) text += " ";
  return text;
}

bool IsFillBrush(const TBrush* brush) { return brush && brush->Style() != bsClear; }

bool IsHatchBrush(const TBrush* brush) {
  return brush && brush->Style() >= bsHorizontal && brush->Style() <= bsDiagCross;
}

// Fills use the even-odd rule (f*, b*). A stroke alone closes with s only when closing is asked
// for, and n ends the path without painting.
std::string PaintOp(const TPen& pen, const TBrush* brush, bool closing) {
  const bool fill = IsFillBrush(brush), stroke = pen.Style() != psClear;
  if (fill && stroke) return "b*";
  if (fill) return "f*";
  if (stroke) return closing ? "s" : "S";
  return "n";
}

// Starts with W and then S or n, so it clips to whatever path is current, the caller's shape, and
// strokes or discards that path. The clip lasts until the caller's Q. The lines are then stroked
// with dash reset, width 1 and the brush colour as the stroke colour.
std::string HatchText(const TBrush& brush, const TPen& pen, double left, double bottom, double right, double top) {
  const double width = right - left, height = top - bottom;
  std::string lines;
  auto horizontal = [&] {
    // Lines from the top edge downward every kHatchStep: a box 20 high gets lines at top, top-8
    // and top-16.
    for (double y = top; y > bottom; y -= kHatchStep) lines += HatchLine(left, y, right, y);
  };
  auto vertical = [&] {
    for (double x = left; x < right; x += kHatchStep) lines += HatchLine(x, top, x, bottom);
  };
  auto forward = [&] {
    // Each line runs from (right - 8i, top) to (right, top - 8i). The loop goes on until both ends
    // are past the box by its own width or height, so the diagonals cover the whole box and the
    // clip trims them.
    for (int i = 0; right - kHatchStep * i > left - width || top - kHatchStep * i > bottom - height; ++i)
      lines += HatchLine(right - kHatchStep * i, top, right, top - kHatchStep * i);
  };
  auto backward = [&] {
    for (int i = 0; left + kHatchStep * i < right + width || top - kHatchStep * i > bottom - height; ++i)
      lines += HatchLine(left + kHatchStep * i, top, left, top - kHatchStep * i);
  };
  switch (brush.Style()) {
    case bsHorizontal: horizontal(); break;
    case bsVertical: vertical(); break;
    case bsFDiagonal: forward(); break;
    case bsBDiagonal: backward(); break;
    case bsCross:
      vertical();
      horizontal();
      break;
    case bsDiagCross:
      forward();
      backward();
      break;
    default: break;
  }
  return std::string("W\r") + (pen.Style() != psClear ? "S" : "n") + " []0 d\r1 w " + C(brush.Color()) + " RG " +
         lines + "\rS";
}

std::string CurveText(double x1, double y1, double x2, double y2, double x3, double y3) {
  // When the second control point equals the end point, the shorter y form is written, which takes
  // the end point as that control point.
  if (x2 == x3 && y2 == y3) return Pair(x1, y1) + " " + Pair(x3, y3) + " y";
  return Pair(x1, y1) + " " + Pair(x2, y2) + " " + Pair(x3, y3) + " c";
}

std::string BackgroundColorBlock(TColor color, double widthPt, double heightPt) {
  // Fills the rectangle from the origin to the given width and height in points with the colour,
  // as its own saved state.
  return kQ + C(color) + " rg\r\nn\r\n" + Pair(0, 0) + " " + Pair(widthPt, heightPt) + " re\r\nh\r\nf\r\nQ";
}

std::string LineBlock(const TpqPDFGeometry& g, const TPen& pen, double x1, double y1, double x2, double y2) {
  if (pen.Style() == psClear) return "";
  return kQ + PenText(pen, g.K, "\r\n") + "\r\n" + Pair(g.X(x1), g.Y(y1)) + " m\r\n" + Pair(g.X(x2), g.Y(y2)) +
         " l\r\nS\r\nQ";
}

std::string RectangleBlock(const TpqPDFGeometry& g, const TPen& pen, const TBrush* brush, double x1, double y1,
                           double x2, double y2) {
  // re takes a corner plus width and height. The corner is the mapped (x1, y2), and the sides are
  // the source sides times K: a 100 by 40 rectangle with K 0.75 writes 75 and 30.
  const std::string rect = N(g.X(x1)) + " " + N(g.Y(y2)) + " " + N((x2 - x1) * g.K) + " " + N((y2 - y1) * g.K);
  if (NothingToDraw(pen, brush)) return "";
  const bool stroke = pen.Style() != psClear;
  const std::string pen_part = stroke ? PenText(pen, g.K, "\r") + "\r\n" + rect + " re " : "";
  // The outline closes and strokes its own path; without a pen the fill has already ended
  // the path, and a closepath there would have no current point.
  const std::string end = stroke ? "\r\ns Q" : "\r\nQ";
  if (!IsFillBrush(brush)) return kQ + pen_part + end;
  // Fills first, then the pen part adds a fresh re path on top, so the fill never covers the
  // outline.
  if (brush->Style() == bsSolid)
    return kQ + C(brush->Color()) + " rg\r\n" + rect + " re\r\nf" + "\r\n" + pen_part + end;
  // The hatch is clipped to the rectangle's path; without a pen that path still has to be
  // there for the clip, it is just not stroked.
  const std::string clip_path = stroke ? pen_part : rect + " re ";
  const Box box{g.X(x1), g.Y(y2), g.X(x2), g.Y(y2) + (y2 - y1) * g.K};
  return kQ + clip_path + "\r\n" + "\r\n" + Hatch(*brush, pen, box) + "\r\n" + "\r\n" + pen_part + end;
}

std::string EllipseBlock(const TpqPDFGeometry& g, const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                         double y2) {
  if (NothingToDraw(pen, brush)) return "";
  // The ellipse is built from the mapped corners, so its extremes, centre and handles are all in
  // points.
  const EllipseFrame e = MakeEllipse(g.X(x1), g.Y(y1), g.X(x2), g.Y(y2));
  std::string text = pen.Style() != psClear ? PenText(pen, g.K, "\r\n") : "";
  if (IsFillBrush(brush)) text += "\r" + C(brush->Color()) + " rg";
  if (pen.Style() != psClear || IsFillBrush(brush)) {
    // Four quarter curves from the top point through the right, bottom and left points back to the
    // top. Each handle sits kappa times the radius from its end point.
    text += "\r\n" + Pair(e.CX, e.YMax) + " m";
    text += "\r\n" + CurveText(e.CX + e.KX, e.YMax, e.XMax, e.CY + e.KY, e.XMax, e.CY);
    text += "\r\n" + CurveText(e.XMax, e.CY - e.KY, e.CX + e.KX, e.YMin, e.CX, e.YMin);
    text += "\r\n" + CurveText(e.CX - e.KX, e.YMin, e.XMin, e.CY - e.KY, e.XMin, e.CY);
    text += "\r\n" + CurveText(e.XMin, e.CY + e.KY, e.CX - e.KX, e.YMax, e.CX, e.YMax);
  }
  // The right-hand side is built from text before it is appended, so the repeated copy holds the
  // pen and path without the hatch. The path is clipped for the hatch, then rebuilt and stroked.
  if (IsHatchBrush(brush))
    text += "\r\n" + Hatch(*brush, pen, {e.XMin, e.YMin, e.XMax, e.YMax}) + "\r\n" + text + " S";
  else
    text += "\r\n" + PaintOp(pen, brush, false);
  return kQ + text + "\r\nQ";
}

std::string RoundRectBlock(const TpqPDFGeometry& g, const TPen& pen, const TBrush* brush, double x1, double y1,
                           double x2, double y2, double x3, double y3) {
  if (NothingToDraw(pen, brush)) return "";
  // The corner ellipse is the x3 by y3 box at (x1, y1). dx and dy say how far the other corners
  // sit from it, so straight sides join the four quarter arcs shifted by dx and dy.
  const EllipseFrame e = MakeEllipse(g.X(x1), g.Y(y1), g.X(x1 + x3), g.Y(y1 + y3));
  const double dx = (x2 - x1 - x3) * g.K, dy = (y2 - y1 - y3) * g.K;
  std::string text = pen.Style() != psClear ? PenText(pen, g.K, "\r\n") : "";
  text += "\r\n" + Pair(e.CX, e.YMax) + " m";
  text += "\r\n" + Pair(e.CX + dx, e.YMax) + " l";
  text += "\r\n" + CurveText(e.CX + e.KX + dx, e.YMax, e.XMax + dx, e.CY + e.KY, e.XMax + dx, e.CY);
  text += "\r\n" + Pair(e.XMax + dx, e.CY - dy) + " l";
  text += "\r\n" + CurveText(e.XMax + dx, e.CY - e.KY - dy, e.CX + e.KX + dx, e.YMin - dy, e.CX + dx, e.YMin - dy);
  text += "\r\n" + Pair(e.CX, e.YMin - dy) + " l";
  text += "\r\n" + CurveText(e.CX - e.KX, e.YMin - dy, e.XMin, e.CY - e.KY - dy, e.XMin, e.CY - dy);
  text += "\r\n" + Pair(e.XMin, e.CY) + " l";
  text += "\r\n" + CurveText(e.XMin, e.CY + e.KY, e.CX - e.KX, e.YMax, e.CX, e.YMax);
  if (IsFillBrush(brush)) text += "\r\n" + C(brush->Color()) + " rg";
  if (IsHatchBrush(brush))
    text += "\r" + Hatch(*brush, pen, CornersBox(g, x1, y1, x2, y2)) + "\r\n" + text + " S";
  else
    text += "\r\n" + PaintOp(pen, brush, false);
  return " q\r\n" + text + "\r\nQ \r\n";
}

std::string PolygonBlock(const TpqPDFGeometry& g, const TpqPoints& points, int count, bool isClosed, const TPen& pen,
                         const TBrush* brush) {
  // count is clamped to the points there are. An open figure needs a pen to draw anything; a
  // closed one needs a pen or a fill.
  count = std::min(count, static_cast<int>(points.size()));
  if (count < 1) return "";
  if (pen.Style() == psClear && (!isClosed || !IsFillBrush(brush))) return "";
  std::string text = pen.Style() != psClear ? PenText(pen, g.K, "\r\n") : "";
  text += "\r\n" + Pair(g.X(points[0].X), g.Y(points[0].Y)) + " m\r\n";
  for (int i = 0; i < count; ++i) text += Pair(g.X(points[i].X), g.Y(points[i].Y)) + " l\r\n";
  if (!isClosed) {
    // An open polyline is stroked without closing.
    text += " S ";
  } else {
    if (IsFillBrush(brush)) text += "\r\n" + C(brush->Color()) + " rg";
    if (IsHatchBrush(brush))
      text += "\r" + Hatch(*brush, pen, PointsBox(g, points, count)) + "\r\n" + text + " s";
    else
      text += "\r\n" + PaintOp(pen, brush, true);
  }
  return kQ + text + "\r\nQ";
}

std::string PolyPolygonBlock(const TpqPDFGeometry& g, const TpqPoints& points, const std::vector<int>& parts,
                             bool winding, const TPen& pen, const TBrush* brush) {
  const bool fill = IsFillBrush(brush), stroke = pen.Style() != psClear;
  if (!fill && !stroke) return "";
  std::string text = stroke ? PenText(pen, g.K, "\r\n") : "";
  if (fill) text += "\r\n" + C(brush->Color()) + " rg";
  size_t at = 0;
  for (int n : parts) {
    // parts holds each polygon's point count in order. A non-positive count, or one that would run
    // past the points, ends the walk, and the polygons built so far are still painted.
    if (n <= 0 || at + size_t(n) > points.size()) break;
    text += "\r\n" + Pair(g.X(points[at].X), g.Y(points[at].Y)) + " m\r\n";
    for (size_t i = at + 1; i < at + size_t(n); ++i) text += Pair(g.X(points[i].X), g.Y(points[i].Y)) + " l\r\n";
    // h closes each subpath, so both fill and stroke join the last point to the first.
    text += "h";
    at += size_t(n);
  }
  // winding picks the nonzero rule (f, b) over even-odd (f*, b*). Without a fill, s strokes the
  // already closed subpaths.
  const char* op = fill && stroke ? (winding ? "b" : "b*") : fill ? (winding ? "f" : "f*") : "s";
  return kQ + text + "\r\n" + op + "\r\nQ";
}

std::string ArcBlock(const TpqPDFGeometry& g, const TPen& pen, double x1, double y1, double x2, double y2, double x3,
                     double y3, double x4, double y4) {
  if (pen.Style() == psClear) return "";
  return kQ + MakeArc(g, pen, x1, y1, x2, y2, x3, y3, x4, y4).Path + "\r\nS\r\nQ";
}

std::string PieBlock(const TpqPDFGeometry& g, const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                     double y2, double x3, double y3, double x4, double y4) {
  if (NothingToDraw(pen, brush)) return "";
  const ArcFrame f = MakeArc(g, pen, x1, y1, x2, y2, x3, y3, x4, y4);
  std::string text = f.Path;
  if (IsFillBrush(brush)) text += "\r\n" + C(brush->Color()) + " rg";
  // The line back to the centre makes the pie's second side; the closing paint adds the first.
  text += "\r\n" + Pair(f.CX, f.CY) + " l";
  return kQ + ClosedPaint(text, pen, brush, CornersBox(g, x1, y1, x2, y2)) + "\r\nQ";
}

std::string ChordBlock(const TpqPDFGeometry& g, const TPen& pen, const TBrush* brush, double x1, double y1, double x2,
                       double y2, double x3, double y3, double x4, double y4) {
  if (NothingToDraw(pen, brush)) return "";
  const ArcFrame f = MakeArc(g, pen, x1, y1, x2, y2, x3, y3, x4, y4);
  // The fill colour comes before the arc path. The closing paint joins the arc's ends with a
  // straight chord.
  std::string text = IsFillBrush(brush) ? C(brush->Color()) + " rg" : "";
  text += "\r\n" + f.Path;
  return kQ + ClosedPaint(text, pen, brush, CornersBox(g, x1, y1, x2, y2)) + "\r\nQ";
}

std::string PolyBezierBlock(const TpqPDFGeometry& g, const TpqPoints& points, int count, const TPen& pen) {
  count = std::min(count, static_cast<int>(points.size()));
  // A curve needs the start point plus three more.
  if (pen.Style() == psClear || count < 4) return "";
  std::string text = PenText(pen, g.K, "\r") + "\r\n" + Pair(g.X(points[0].X), g.Y(points[0].Y)) + " m";
  // Each c takes the next three points. The bound 3·((count−1)/3)−2 is the first index of the last
  // full triple, so leftover points are dropped: with 8 points, 2 curves use points 1 to 6 and
  // point 7 is left out.
  for (int i = 1; i <= 3 * ((count - 1) / 3) - 2; i += 3)
    text += "\r\n" + Pair(g.X(points[i].X), g.Y(points[i].Y)) + " " + Pair(g.X(points[i + 1].X), g.Y(points[i + 1].Y)) +
            " " + Pair(g.X(points[i + 2].X), g.Y(points[i + 2].Y)) + " c";
  return kQ + text + "\r\nS Q";
}

std::string ImageFrameBlock(const TpqPDFGeometry& g, const TpqRect& box, const TPen& pen, const TBrush& brush,
                            bool left, bool top, bool right, bool bottom) {
  const double pw = pen.Width() * g.K;
  // The fill box is inset by half the pen width at its start and is a full pen width smaller, so
  // it meets the inner edge of the border stroked on the box's outline.
  const double f = box.Left * g.K + pw / 2, gy = g.Y(box.Bottom) + pw / 2;
  const double w = (box.Right - box.Left - pen.Width()) * g.K, h = (box.Bottom - box.Top - pen.Width()) * g.K;
  std::string fill;
  if (brush.Style() == bsSolid)
    fill = "\r\n" + C(brush.Color()) + " rg\r\n" + N(f) + " " + N(gy) + " " + N(w) + " " + N(h) + " re\r\nf";
  else if (IsHatchBrush(&brush))
    fill = "\r\n" + HatchText(brush, pen, f, gy, f + w, gy + h) + "\r\n";

  std::string border;
  if (pen.Style() != psClear) {
    const double l = g.X(box.Left), r = g.X(box.Right), t = g.Y(box.Top), b = g.Y(box.Bottom);
    border = PenText(pen, g.K, "\r", false);
    // With all four sides a single re is stroked; otherwise each chosen side is its own m … l
    // subpath.
    if (left && top && right && bottom) {
      border += "\r\n" + N(l) + " " + N(b) + " " + N(r - l) + " " + N(t - b) + " re";
    } else {
      auto side = [&](double ax, double ay, double bx, double by) {
        border += "\r\n" + Pair(ax, ay) + " m \r\n" + Pair(bx, by) + " l ";
      };
      if (left) side(l, b, l, t);
      if (top) side(l, t, r, t);
      if (right) side(r, t, r, b);
      if (bottom) side(r, b, l, b);
    }
    border += " S ";
  }
  // A solid fill comes first and the border is stroked over it.
  if (brush.Style() == bsSolid) return kQ + fill + "\r\n" + border + "\r\nQ";
  if (IsHatchBrush(&brush)) {
    // The hatch clips to the current path, and the border has already been stroked (its
    // path is gone) by then: clip to the box's own path instead, and stroke the border
    // over the hatch afterwards.
    TPen noPen(pen);
    noPen.SetStyle(psClear);
    const std::string box_path = N(f) + " " + N(gy) + " " + N(w) + " " + N(h) + " re";
    return kQ + box_path + "\r\n" + "\r\n" + HatchText(brush, noPen, f, gy, f + w, gy + h) + "\r\n" + "\r\n" + border +
           "\r\nQ";
  }
  return kQ + border + "\r\nQ";
}

// Do paints the image into the unit square; cm scales that square to w by h and moves it to the
// mapped point (x, y + h).
std::string ImagePlacement(const TpqPDFGeometry& g, const std::string& name, double x, double y, double w, double h) {
  return kQ + N(g.X(w)) + " 0 0 " + N(g.X(h)) + " " + N(g.X(x)) + " " + N(g.Y(y + h)) + " cm\r\n/" + name + " Do\r\nQ";
}

}  // namespace quill
