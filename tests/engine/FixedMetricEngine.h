// A test engine that logs every render call with its arguments, and measures text with a
// fixed metric (every byte 10 pixels wide, every line 20 high) so that geometry can be
// checked exactly whatever the platform's fonts are.
#pragma once

#include <string>
#include <vector>

#include "engine/pqCstDocEng.h"

namespace quill::test {

// Formats a coordinate the same way every log line writes it, so tests can build their expected
// strings with the same function.
inline std::string num(double v) { return FormatShortest(v); }

// Turns each render override into one log line and writes event lines into the same Log. A test
// therefore sees the exact order of engine events and rendered items.
class FixedMetricEngine : public TpqCustomDocumentEngine {
public:
  // Fixed text metric: a string of n bytes measures n times 10 pixels wide and 20 high, whatever
  // the font.
  static constexpr int kCharWidth = 10, kLineHeight = 20;

  // Turns off the setup dialog and the opening of the result, so tests run without interaction. It
  // also logs the four document and page events, each with the page number current when the event
  // fires.
  FixedMetricEngine() {
    Preferences().SetShowSetupDialog(false);
    Preferences().SetOpenAfterCreate(false);
    OnBeginPage = [this](TComponent&) { Log.push_back("OnBeginPage " + std::to_string(CurrentPage())); };
    OnEndPage = [this](TComponent&) { Log.push_back("OnEndPage " + std::to_string(CurrentPage())); };
    OnBeginDoc = [this](TComponent&) { Log.push_back("OnBeginDoc"); };
    OnEndDoc = [this](TComponent&) { Log.push_back("OnEndDoc"); };
  }

  // Counts bytes rather than characters, so a multi-byte UTF-8 character measures wider than 10
  // pixels.
  TSize TextSize(const std::string& text, const TFont&) override {
    return {static_cast<int>(text.size()) * kCharWidth, kLineHeight};
  }

  // Every event and render call, in the order they happened; tests compare its lines, slices of
  // it, or its size.
  std::vector<std::string> Log;
  // Names of the output files RenderDocBegin opens through CreateOutputFile; their streams are
  // held in Streams until RenderDocEnd clears them.
  std::vector<std::string> FilesToCreate;  // created in RenderDocBegin
  std::vector<std::unique_ptr<TFileStream>> Streams;

  // Protected helpers the tests reach directly.
  using TpqCustomDocumentEngine::EndParaAsText;
  using TpqCustomDocumentEngine::SetCapabilities;
  using TpqCustomDocumentEngine::SetSortText;
  using TpqCustomDocumentEngine::SortTextItems;
  using TpqCustomDocumentEngine::WrapText;

  // Only the calls whose text starts with prefix.
  std::vector<std::string> Calls(const std::string& prefix) const {
    std::vector<std::string> out;
    // rfind with start position 0 matches only at the start of a line, so the prefix "Rect"
    // selects rectangle lines but not "RoundRect" lines.
    for (const auto& s : Log)
      if (s.rfind(prefix, 0) == 0) out.push_back(s);
    return out;
  }

protected:
  // The output files are created when the document's render begins, not at construction, so a test
  // can fill FilesToCreate before BeginDoc.
  void RenderDocBegin() override {
    Log.push_back("DocBegin");
    for (const auto& name : FilesToCreate) Streams.push_back(CreateOutputFile(name));
  }
  void RenderDocEnd() override {
    Log.push_back("DocEnd");
    // Clearing the vector destroys the streams opened in RenderDocBegin.
    Streams.clear();
  }
  void RenderPageBegin() override { Log.push_back("PageBegin " + std::to_string(CurrentPage())); }
  void RenderPageEnd() override { Log.push_back("PageEnd " + std::to_string(CurrentPage())); }
  // Wrapped lines are joined with "|", the band is the one current at render time, and the
  // rotation is appended only when it is non-zero.
  void RenderText(TpqTextItem& item) override {
    std::string lines;
    for (size_t i = 0; i < item.Lines.size(); ++i) lines += (i ? "|" : "") + item.Lines[i];
    Log.push_back("Text " + num(item.X) + "," + num(item.Y) + " '" + lines + "' band=" + std::to_string(CurrentBand()) +
                  (item.Rotation ? " rot=" + std::to_string(item.Rotation) : ""));
  }
  void RenderImage(TpqImageItem& item) override {
    Log.push_back("Image " + std::to_string(item.ImageIndex) + " " + num(item.X) + "," + num(item.Y) + " " +
                  num(item.Width) + "x" + num(item.Height));
  }
  // A filled rectangle logs its brush colour as a decimal number; a null brush logs as "nofill".
  void RenderRectangle(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2) override {
    Log.push_back("Rect " + num(x1) + "," + num(y1) + "," + num(x2) + "," + num(y2) +
                  (brush ? " brush=" + std::to_string(brush->Color()) : " nofill"));
  }
  void RenderLine(const TPen&, double x1, double y1, double x2, double y2) override {
    Log.push_back("Line " + num(x1) + "," + num(y1) + "," + num(x2) + "," + num(y2));
  }
  void RenderRoundRect(const TPen&, const TBrush* brush, double x1, double y1, double x2, double y2, double x3,
                       double y3) override {
    Log.push_back("RoundRect " + num(x1) + "," + num(y1) + "," + num(x2) + "," + num(y2) + "," + num(x3) + "," +
                  num(y3) + (brush ? " fill" : " nofill"));
  }
  void RenderEllipse(const TPen&, const TBrush* brush, double x1, double y1, double x2, double y2) override {
    Log.push_back("Ellipse " + num(x1) + "," + num(y1) + "," + num(x2) + "," + num(y2) + (brush ? " fill" : " nofill"));
  }
  // Only the first count points are logged; a closed shape logs as Polygon and an open one as
  // PolyLine.
  void RenderPolygon(const TpqPoints& points, int count, bool isClosed, const TPen&, const TBrush* brush) override {
    std::string s = isClosed ? "Polygon" : "PolyLine";
    for (int i = 0; i < count; ++i) s += " " + num(points[i].X) + "," + num(points[i].Y);
    Log.push_back(s + (brush ? " fill" : " nofill"));
  }
  void RenderArc(const TPen&, double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                 double y4) override {
    Log.push_back("Arc " + num(x1) + "," + num(y1) + "," + num(x2) + "," + num(y2) + "," + num(x3) + "," + num(y3) +
                  "," + num(x4) + "," + num(y4));
  }
  // Pie, Chord and PolyBezier log only their kind and fill or their point count, so no test checks
  // their coordinates.
  void RenderPie(const TPen&, const TBrush* brush, double, double, double, double, double, double, double,
                 double) override {
    Log.push_back(std::string("Pie") + (brush ? " fill" : " nofill"));
  }
  void RenderChord(const TPen&, const TBrush* brush, double, double, double, double, double, double, double,
                   double) override {
    Log.push_back(std::string("Chord") + (brush ? " fill" : " nofill"));
  }
  void RenderPolyBezier(const TpqPoints&, int count, const TPen&) override {
    Log.push_back("PolyBezier " + std::to_string(count));
  }
};

}  // namespace quill::test
