// A canvas that writes one line per drawing call, in a form where equal drawings give equal
// lines whichever call produced them (TextOut and ExtTextOut with the same background log
// the same). Used to compare a recorded-and-played page with the same page drawn directly.
#pragma once

#include <string>
#include <vector>

#include "platform/Graphics.h"

namespace vcltest {

// Overrides only log and do not draw, except LineTo, which also moves the pen position so the next
// line logs the right start.
class LogCanvas : public vcl::TCanvas {
public:
  // One entry per call, in call order; tests compare whole vectors, so order matters as much as
  // content.
  std::vector<std::string> log;

  std::string pen() const {
    return "pen(" + std::to_string(fPen.Color()) + "," + std::to_string(fPen.Width()) + "," +
           std::to_string(fPen.Style()) + ")";
  }
  std::string brush() const {
    return "brush(" + std::to_string(fBrush.Color()) + "," + std::to_string(fBrush.Style()) + ")";
  }
  static std::string pts(const vcl::TPoint* p, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += std::to_string(p[i].X) + "," + std::to_string(p[i].Y) + " ";
    return s;
  }
  static std::string box(int a, int b, int c, int d) {
    return std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," + std::to_string(d);
  }
  // Colours go through ColorToRGB so a system colour and the RGB value it resolves to log the same
  // line.
  std::string text(int x, int y, std::string_view t, bool opaque, vcl::TColor bk) const {
    return "Text " + std::to_string(x) + "," + std::to_string(y) + " '" + std::string(t) + "' font(" + fFont.Name() +
           "," + std::to_string(fFont.Height()) + "," + std::to_string(vcl::ColorToRGB(fFont.Color())) + "," +
           std::to_string(fFont.Style()) + "," + std::to_string(fFont.Orientation()) + ") align " +
           std::to_string(fTextAlign) + (opaque ? " bk " + std::to_string(vcl::ColorToRGB(bk)) : " transparent");
  }

  void LineTo(int x, int y) override {
    log.push_back("Line " + box(fPenPos.X, fPenPos.Y, x, y) + " " + pen());
    // The base call updates fPenPos, which the next LineTo reads for its start point.
    TCanvas::LineTo(x, y);
  }
  void Polyline(const vcl::TPoint* p, int n) override { log.push_back("Polyline " + pts(p, n) + pen()); }
  void Polygon(const vcl::TPoint* p, int n) override { log.push_back("Polygon " + pts(p, n) + pen() + " " + brush()); }
  void PolyBezier(const vcl::TPoint* p, int n) override { log.push_back("PolyBezier " + pts(p, n) + pen()); }
  void Rectangle(int a, int b, int c, int d) override {
    log.push_back("Rectangle " + box(a, b, c, d) + " " + pen() + " " + brush());
  }
  void RoundRect(int a, int b, int c, int d, int w, int h) override {
    log.push_back("RoundRect " + box(a, b, c, d) + " " + std::to_string(w) + "," + std::to_string(h) + " " + pen() +
                  " " + brush());
  }
  void Ellipse(int a, int b, int c, int d) override {
    log.push_back("Ellipse " + box(a, b, c, d) + " " + pen() + " " + brush());
  }
  void Arc(int a, int b, int c, int d, int e, int f, int g, int h) override {
    log.push_back("Arc " + box(a, b, c, d) + " " + box(e, f, g, h) + " " + pen());
  }
  void Chord(int a, int b, int c, int d, int e, int f, int g, int h) override {
    log.push_back("Chord " + box(a, b, c, d) + " " + box(e, f, g, h) + " " + pen() + " " + brush());
  }
  void Pie(int a, int b, int c, int d, int e, int f, int g, int h) override {
    log.push_back("Pie " + box(a, b, c, d) + " " + box(e, f, g, h) + " " + pen() + " " + brush());
  }
  void FillRect(const vcl::TRect& r) override {
    log.push_back("FillRect " + box(r.Left, r.Top, r.Right, r.Bottom) + " " + brush());
  }
  void TextOut(int x, int y, std::string_view t) override {
    // TextOut takes opaqueness from the brush; ExtTextOut below takes it from the background mode,
    // so both paths log the same text when the backgrounds match.
    log.push_back(text(x, y, t, fBrush.Style() != vcl::bsClear, fBrush.Color()));
  }
  void ExtTextOut(int x, int y, unsigned options, const vcl::TRect* r, std::string_view t, const int* dx) override {
    std::string s = text(x, y, t, fBkMode == vcl::OPAQUE, fBkColor);
    if (r) s += " rect " + box(r->Left, r->Top, r->Right, r->Bottom) + " options " + std::to_string(options);
    if (dx) {
      s += " dx";
      // Reads one advance per character of t, so dx must hold at least t.size() entries.
      for (size_t i = 0; i < t.size(); ++i) s += " " + std::to_string(dx[i]);
    }
    log.push_back(s);
  }
  void StretchBlt(const vcl::TRect& d, const vcl::TBitmap& src, const vcl::TRect& s, uint32_t rop) override {
    uint32_t sum = 0;
    for (int y = s.Top; y < s.Bottom; ++y)
      for (int x = s.Left; x < s.Right; ++x) sum = sum * 31 + (src.ScanLine(y)[x] & 0xFFFFFF);
    log.push_back("Blt " + box(d.Left, d.Top, d.Right, d.Bottom) + " src " + std::to_string(s.Width()) + "x" +
                  std::to_string(s.Height()) + " sum " + std::to_string(sum) + " rop " + std::to_string(rop));
  }
  void TransparentStretchBlt(const vcl::TRect& d, const vcl::TBitmap& src, const vcl::TRect& s,
                             vcl::TColor key) override {
    // Logs as an ordinary blit with rop 0, then appends the key, so transparent blits differ only
    // in that suffix.
    StretchBlt(d, src, s, 0);
    log.back() += " transparent " + std::to_string(vcl::ColorToRGB(key));
  }
  void SetClipRect(const vcl::TRect* r) override {
    // A null rectangle logs as removing the clip.
    log.push_back(r ? "Clip " + box(r->Left, r->Top, r->Right, r->Bottom) : std::string("Clip none"));
  }
  void IntersectClipRect(const vcl::TRect& r) override {
    log.push_back("IntersectClip " + box(r.Left, r.Top, r.Right, r.Bottom));
  }
};

}  // namespace vcltest
