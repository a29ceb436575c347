// An engine that writes nothing and logs every render call as one line, for tests of what
// reaches the engines (and for the fuzz target and the benchmark, which need an engine).
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/pqCstDocEng.h"

namespace testsupport {

// Overrides the base engine's render hooks so that each call appends one text line to Log and
// nothing is written; tests either read Log in order or filter it with Lines.
class RecordingEngine : public quill::TpqCustomDocumentEngine {
public:
  // Turns off the setup dialog and measures in pixels, so logged coordinates are pixels. OriginX
  // and OriginY start at zero, so positions are logged unshifted until a test sets them.
  RecordingEngine() {
    Preferences().SetShowSetupDialog(false);
    SetMeasurementUnit(quill::muPixels);
  }
  using quill::TpqCustomDocumentEngine::SetCapabilities;
  using quill::TpqCustomDocumentEngine::SetSortText;

  // One entry per render call, in call order. Each entry starts with its primitive's keyword
  // ("text", "image", "line", "rect" ...), which is the prefix Lines filters on.
  std::vector<std::string> Log;
  // Subtracted from every logged position, so expectations read in metafile pixels.
  double OriginX = 0, OriginY = 0;

  // Lines of the log that start with prefix.
  std::vector<std::string> Lines(const std::string& prefix) const {
    std::vector<std::string> out;
    // rfind(prefix, 0) can only match at position 0, so this is a starts-with test. An empty
    // prefix matches every line.
    for (const std::string& l : Log)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }

protected:
  static std::string num(double v) {
    char buf[32];
    // %.10g keeps at most ten significant digits and drops trailing zeros, so 12.0 logs as "12"
    // and 0.5 as "0.5". Colours go through here too and appear as plain decimal numbers.
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
  }
  // Shifts both coordinates by the origin; with OriginX 10 and OriginY 20, a point at 110,45 logs
  // as "100,25".
  std::string at(double x, double y) const { return num(x - OriginX) + "," + num(y - OriginY); }
  // A null brush and a clear-style brush both log " nofill"; any other brush logs its colour.
  static std::string fill(const quill::TBrush* b) {
    return b && b->Style() != quill::bsClear ? " fill=" + num(b->Color()) : " nofill";
  }

  void RenderText(quill::TpqTextItem& item) override {
    std::string style;
    if (item.Font.Bold()) style += 'B';
    if (item.Font.Italic()) style += 'I';
    if (item.Font.Underline()) style += 'U';
    if (item.Font.StrikeOut()) style += 'S';
    // Only the first line of a multi-line item is logged. Style letters keep the fixed order B, I,
    // U, S. The advance appears only when positive. Width scale is rounded to a whole percent, so
    // 0.875 logs as "wscale=88%".
    Log.push_back("text " + at(item.X, item.Y) + " '" + (!item.Lines.empty() ? item.Lines[0] : "") +
                  "' size=" + num(item.Font.Size()) + " rot=" + num(item.Rotation) +
                  (style.empty() ? "" : " style=" + style) + (item.Advance > 0 ? " adv=" + num(item.Advance) : "") +
                  (item.WidthScale != 1 ? " wscale=" + num(std::round(item.WidthScale * 100)) + "%" : ""));
  }
  void RenderImage(quill::TpqImageItem& item) override {
    // GetImage can return null here; that case logs "nobitmap" and is never dereferenced.
    const quill::TGraphic* g = GetImage(item.ImageIndex);
    Log.push_back("image " + at(item.X, item.Y) + " " + num(item.Width) + "x" + num(item.Height) +
                  (g ? " bitmap=" + num(g->Width()) + "x" + num(g->Height()) : " nobitmap") +
                  (item.Settings.Stretch ? " stretch" : "") + (item.Settings.Center ? " center" : ""));
  }
  void RenderLine(const quill::TPen& pen, double x1, double y1, double x2, double y2) override {
    Log.push_back("line " + at(x1, y1) + " " + at(x2, y2) + " pen=" + num(pen.Color()));
  }
  void RenderRectangle(const quill::TPen& pen, const quill::TBrush* brush, double x1, double y1, double x2,
                       double y2) override {
    // The pen colour is logged even when the pen style is clear; " nopen" is added after it in
    // that case.
    Log.push_back("rect " + at(x1, y1) + " " + at(x2, y2) + " pen=" + num(pen.Color()) +
                  (pen.Style() == quill::psClear ? " nopen" : "") + fill(brush));
  }
  void RenderRoundRect(const quill::TPen& pen, const quill::TBrush* brush, double x1, double y1, double x2, double y2,
                       double x3, double y3) override {
    // The corner size x3,y3 goes through num rather than at, so it is not shifted by the origin.
    // Pen and brush are not logged for round rectangles or ellipses.
    Log.push_back("roundrect " + at(x1, y1) + " " + at(x2, y2) + " " + num(x3) + "," + num(y3));
  }
  void RenderEllipse(const quill::TPen& pen, const quill::TBrush* brush, double x1, double y1, double x2,
                     double y2) override {
    Log.push_back("ellipse " + at(x1, y1) + " " + at(x2, y2));
  }
  void RenderPolygon(const quill::TpqPoints& points, int count, bool isClosed, const quill::TPen& pen,
                     const quill::TBrush* brush) override {
    // Only the point count and whether the shape is closed are logged. Arc, pie and chord below
    // log just their keyword, and bezier logs its count.
    Log.push_back(std::string(isClosed ? "polygon " : "polyline ") + num(count));
  }
  void RenderArc(const quill::TPen&, double, double, double, double, double, double, double, double) override {
    Log.push_back("arc");
  }
  void RenderPie(const quill::TPen&, const quill::TBrush*, double, double, double, double, double, double, double,
                 double) override {
    Log.push_back("pie");
  }
  void RenderChord(const quill::TPen&, const quill::TBrush*, double, double, double, double, double, double, double,
                   double) override {
    Log.push_back("chord");
  }
  void RenderPolyBezier(const quill::TpqPoints& points, int count, const quill::TPen& pen) override {
    Log.push_back("bezier " + num(count));
  }
};

}  // namespace testsupport
