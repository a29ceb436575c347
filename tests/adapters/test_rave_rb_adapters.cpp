// TpqRaveExportInterface and TpqRBExportInterface: the engine calls a snapshot's primitives
// become, the device's page handling, and the painting of ReportBuilder draw commands.
#include <gtest/gtest.h>

#include <sstream>

#include "AdapterTestSupport.h"
#include "adapters/pqRBXportIntf.h"
#include "adapters/pqRvXportIntf.h"
#include "pdf/pqPDFEng.h"
#include "platform/Fonts.h"
#include "support/Readers.h"
#include "support/ReportSamples.h"

using namespace quill;
using namespace adaptertest;

namespace {

// Logs the drawing operations the Rave adapter calls, in inches.
class DrawLogEngine : public CallLogEngine {
public:
  // Each override logs the call with its arguments and then forwards it, so the base class still
  // handles the call.
  void TextOut(double x, double y, const std::string& text) override {
    Calls.push_back("TextOut " + num(x) + "," + num(y) + " " + text);
    CallLogEngine::TextOut(x, y, text);
  }
  void Ellipse(double x1, double y1, double x2, double y2, bool isFill) override {
    Calls.push_back("Ellipse " + num(x1) + "," + num(y1) + "," + num(x2) + "," + num(y2) +
                    (isFill ? " fill" : " nofill"));
    CallLogEngine::Ellipse(x1, y1, x2, y2, isFill);
  }
  // The stretch flag comes from the engine's image settings at the moment of the call.
  void DrawImageRect(const TpqRect& r, const TGraphic& g) override {
    Calls.push_back("DrawImageRect " + num(r.Left) + "," + num(r.Top) + "," + num(r.Right) + "," + num(r.Bottom) +
                    (ImageSettings().Stretch ? " stretch" : ""));
    CallLogEngine::DrawImageRect(r, g);
  }
};

// Logs canvas calls in device pixels.
class LogCanvas : public TCanvas {
public:
  std::vector<std::string> Log;
  // Only MoveTo records the pen width, which is enough for the line tests because every stroke
  // starts with a move.
  void MoveTo(int x, int y) override {
    Log.push_back("move " + std::to_string(x) + "," + std::to_string(y) + " w" + std::to_string(Pen().Width()));
    TCanvas::MoveTo(x, y);
  }
  void LineTo(int x, int y) override {
    Log.push_back("line " + std::to_string(x) + "," + std::to_string(y));
    TCanvas::LineTo(x, y);
  }
  // These overrides record the call without passing it on, so nothing is drawn and the tests
  // compare only the log.
  void Polyline(const TPoint* p, int n) override { Log.push_back("polyline " + std::to_string(n)); }
  void Rectangle(int l, int t, int r, int b) override { Log.push_back("rect " + rect(l, t, r, b)); }
  void RoundRect(int l, int t, int r, int b, int, int) override { Log.push_back("roundrect " + rect(l, t, r, b)); }
  void Ellipse(int l, int t, int r, int b) override { Log.push_back("ellipse " + rect(l, t, r, b)); }
  void StretchBlt(const TRect& d, const TBitmap&, const TRect&, uint32_t) override {
    Log.push_back("blit " + rect(d.Left, d.Top, d.Right, d.Bottom));
  }
  void TextRect(const TRect&, int x, int y, std::string_view text) override {
    Log.push_back("text " + std::to_string(x) + "," + std::to_string(y) + " " + std::string(text));
  }
  // Joins four coordinates as "l,t,r,b".
  static std::string rect(int l, int t, int r, int b) {
    return std::to_string(l) + "," + std::to_string(t) + "," + std::to_string(r) + "," + std::to_string(b);
  }
};

// Writes the snapshot the callback draws to s.ndr in the directory and returns that path; each
// call overwrites the same file.
std::string writeSnapshot(const TempDir& dir, const std::function<void(packs::TRaveWriter&)>& draw) {
  packs::TRaveWriter w;
  draw(w);
  WriteBytes(dir / "s.ndr", w.Bytes());
  return dir / "s.ndr";
}

std::vector<std::string> exportSnapshot(const std::string& file, DrawLogEngine& engine) {
  TpqRaveExportInterface adapter;
  // The adapter is hidden before the engine is set, so the render object is not tied to the engine
  // during these exports.
  adapter.SetVisible(false);
  adapter.SetEngine(&engine);
  packs::TRvSystem system;
  // The system reads its pages from the snapshot file named here.
  system.SystemFilerFileName = file;
  adapter.ExportSystem(system, true);
  return engine.Calls;
}

// Keeps the calls that start with the prefix, in their order.
std::vector<std::string> only(const std::vector<std::string>& calls, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& c : calls)
    if (c.rfind(prefix, 0) == 0) out.push_back(c);
  return out;
}

}  // namespace

// ---- Rave ----------------------------------------------------------------------------------
TEST(RaveAdapter, EachPageBeginsWithItsOwnSize) {
  TempDir dir;
  const std::string file = writeSnapshot(dir, [](packs::TRaveWriter& w) {
    w.BeginPage(8.5, 11);
    w.BeginPage(11, 8.5);
    w.BeginPage(5, 7);
  });
  DrawLogEngine engine;
  // Pixel sizes are the page's inches times 96, so the 5 by 7 inch page gives 480x672. Each page
  // after the first gets NewPage with its own size.
  const std::vector<std::string> want = {"BeginDoc 816x1056 m=0,0,0,0", "NewPage 1056x816 m=0,0,0,0",
                                         "NewPage 480x672 m=0,0,0,0", "EndDoc"};
  EXPECT_EQ(exportSnapshot(file, engine), want);
  // The Rave adapter sets the engine to inches, and the differing page sizes leave the paper
  // custom.
  EXPECT_EQ(engine.MeasurementUnit(), muInches);
  EXPECT_EQ(engine.Page().PaperSize(), psCustom);
}

TEST(RaveAdapter, TextIsPlacedByItsAlignmentAboveTheBaseline) {
  // A font in which "AB" is exactly one inch wide.
  TFont font;
  font.SetName("Arial");
  // The height is stepped from -40 towards -139 until "AB" measures 96 pixels, one inch at 96 per
  // inch; if no size fits, the assertion below stops the test.
  for (int h = -40; h > -140 && vcl::TextExtent(font, "AB").cx != 96; --h) font.SetHeight(h);
  ASSERT_EQ(vcl::TextExtent(font, "AB").cx, 96) << "no font size gives AB one inch wide";
  // The ascent in inches: each text is expected to be drawn with its top that far above the
  // baseline the writer was given.
  const double ascent = vcl::GetTextMetrics(font).Ascent / 96.0;
  TempDir dir;
  const std::string file = writeSnapshot(dir, [&](packs::TRaveWriter& w) {
    w.BeginPage(8.5, 11);
    w.SetFont(font);
    w.TextCenter("AB", 3, 2);
    w.TextRight("AB", 3, 3);
    w.TextLeft("AB", 3, 4);
    w.TextField("AB", 1, 5, 2);  // right-aligned in the field 1 .. 3 inches
  });
  DrawLogEngine engine;
  const std::vector<std::string> texts = only(exportSnapshot(file, engine), "TextOut");
  // Formats the expected y values with ten significant digits so they can be compared as strings
  // with the log.
  auto n = [](double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return std::string(buf);
  };
  // With "AB" one inch wide, centred at 3 starts at 2.5 and right-aligned at 3 starts at 2.
  // Left-aligned at 3 starts at 3. The field from 1 with width 2 ends at 3, so right alignment in
  // it starts at 2.
  const std::vector<std::string> want = {"TextOut 2.5," + n(2 - ascent) + " AB", "TextOut 2," + n(3 - ascent) + " AB",
                                         "TextOut 3," + n(4 - ascent) + " AB", "TextOut 2," + n(5 - ascent) + " AB"};
  EXPECT_EQ(texts, want);
}

TEST(RaveAdapter, ShapesFillByTheBrushAndImagesScaleByTheScreen) {
  TempDir dir;
  TBitmap image(96, 48);
  image.Fill(clRed);
  const std::string file = writeSnapshot(dir, [&](packs::TRaveWriter& w) {
    w.BeginPage(8.5, 11);
    TBrush b;
    b.SetStyle(bsClear);
    w.SetBrush(b);
    w.Ellipse(1, 1, 2, 2);
    b.SetStyle(bsSolid);
    w.SetBrush(b);
    w.Ellipse(3, 1, 4, 2);
    // The 96 by 48 pixel image is 1 by 0.5 inches at 96 per inch, times the scale factors. Scales
    // 1 and 1 give 1 by 0.5 inches, ending at 2,3.5; scales 2 and 0.5 give 2 by 0.25, ending at
    // 3,5.25.
    w.ImageScaled(image, 1, 3, 1, 1);
    w.ImageScaled(image, 1, 5, 2, 0.5);
  });
  DrawLogEngine engine;
  const std::vector<std::string> calls = exportSnapshot(file, engine);
  // A clear brush gives an outline only, and a solid brush gives a filled ellipse.
  EXPECT_EQ(only(calls, "Ellipse"), (std::vector<std::string>{"Ellipse 1,1,2,2 nofill", "Ellipse 3,1,4,2 fill"}));
  EXPECT_EQ(only(calls, "DrawImageRect"),
            (std::vector<std::string>{"DrawImageRect 1,3,2,3.5 stretch", "DrawImageRect 1,5,3,5.25 stretch"}));
}

// The engine keeps a picture for the whole document: pages it will not write get none.
TEST(RaveAdapter, PicturesOfPagesOutsideTheRangeAreNotDrawn) {
  TempDir dir;
  TBitmap image(96, 48);
  image.Fill(clRed);
  const std::string file = writeSnapshot(dir, [&](packs::TRaveWriter& w) {
    // Each page puts the image at x = page number, so the logged x shows which page's picture was
    // drawn.
    for (int p = 1; p <= 3; ++p) {
      w.BeginPage(8.5, 11);
      w.ImageScaled(image, p, 3, 1, 1);
    }
  });
  DrawLogEngine engine;
  // Only page 2 is rendered, so only the picture at x = 2 reaches the engine.
  engine.SetPagesToRender("2");
  EXPECT_EQ(only(exportSnapshot(file, engine), "DrawImageRect"),
            (std::vector<std::string>{"DrawImageRect 2,3,3,3.5 stretch"}));
}

TEST(RaveAdapter, TheRenderObjectIsListedByItsEngine) {
  TpqRaveExportInterface adapter;
  TpqPDFEngine pdf;
  adapter.SetEngine(&pdf);
  // Setting the engine lists the render object under the engine's description and extension mask,
  // and switches the engine to inches.
  EXPECT_EQ(adapter.RenderObject().Engine(), &pdf);
  EXPECT_EQ(adapter.RenderObject().DisplayName(), "Adobe PDF Files");
  EXPECT_EQ(adapter.RenderObject().FileExtension(), "*.pdf");
  EXPECT_EQ(pdf.MeasurementUnit(), muInches);
  // Hiding the adapter detaches the render object, which falls back to its own name and the
  // snapshot extension.
  adapter.SetVisible(false);
  EXPECT_EQ(adapter.RenderObject().Engine(), nullptr);
  EXPECT_EQ(adapter.RenderObject().DisplayName(), "RPRender");
  EXPECT_EQ(adapter.RenderObject().FileExtension(), "*.ndr");
}

TEST(RaveAdapter, AnUnreadableSnapshotBeginsNothing) {
  TempDir dir;
  // A short byte sequence the snapshot reader cannot parse; the error is raised before any engine
  // call.
  WriteBytes(dir / "bad.ndr", {'V', 'N', 'D', 'R', 1, 0, 0, 0, 0xFF});
  DrawLogEngine engine;
  EXPECT_THROW(exportSnapshot(dir / "bad.ndr", engine), packs::EpqReportFileError);
  EXPECT_TRUE(engine.Calls.empty());
}

// ---- ReportBuilder -------------------------------------------------------------------------
TEST(RBAdapter, AMessagePageBeginsNothingUntilPageOne) {
  TempDir dir;
  packs::TppArchiveWriter w;
  packs::TppPage msg;
  // A message page carries no page number and makes no engine call, so the document starts with
  // page 1.
  msg.MessagePage = true;
  w.AddPage(msg);
  for (int n = 1; n <= 2; ++n) {
    packs::TppPage p;
    p.AbsolutePageNo = n;
    p.PrinterSetup.SetMicrons(0, 25400);  // one-inch left margin
    // Setting 4 holds the printable width: 190500 microns is 7.5 inches for page 1, and 254000 is
    // 10 inches for page 2.
    p.PrinterSetup.SetMicrons(4, n == 1 ? 190500 : 254000);
    w.AddPage(p);
  }
  WriteBytes(dir / "r.raf", w.Bytes());
  CallLogEngine engine;
  TpqRBExportInterface adapter;
  adapter.SetEngine(&engine);
  packs::TppArchiveReader reader;
  reader.ArchiveFileName = dir / "r.raf";
  adapter.ExportReport(reader);
  // Width: the margins (one inch and the default quarter inch) and the printable width.
  const std::vector<std::string> want = {"BeginDoc 840x1056 m=96,24,24,24", "NewPage 1080x1056 m=96,24,24,24",
                                         "EndDoc"};
  // Page 1 is 96 + 720 + 24 = 840 pixels wide: the one-inch left margin, 7.5 printable inches and
  // the quarter-inch right margin. Page 2 is 96 + 960 + 24 = 1080, and the height of 1056 is 11
  // inches.
  EXPECT_EQ(engine.Calls, want);
  // The engine is left in page origin mode.
  EXPECT_EQ(engine.OriginMode(), omPage);
}

TEST(RBAdapter, TheEnginesClassChoosesTheDeviceClass) {
  struct Row {
    const char* engineClass;
    const char* deviceClass;
  };
  for (const Row& r : {Row{"TpqXHTMLEngine", "TpqRBXHTMLXport"}, Row{"TpqHTMLEngine", "TpqRBHTMLXport"},
                       Row{"TpqQuattroProEngine", "TpqRBQuattroProXport"}}) {
    SCOPED_TRACE(r.engineClass);
    CallLogEngine engine;
    engine.ClassNameOverride = r.engineClass;
    TpqRBExportInterface adapter;
    adapter.SetEngine(&engine);
    ASSERT_NE(adapter.DeviceClass(), nullptr);
    EXPECT_EQ(adapter.DeviceClass()->ClassName, r.deviceClass);
    // Exactly one device class is registered while the adapter lives, and none after it is
    // destroyed.
    EXPECT_EQ(packs::ppDeviceClasses().size(), 1u);
  }
  EXPECT_TRUE(packs::ppDeviceClasses().empty());
  // A device created on its own brings its own PDF engine, and its save filter pairs the
  // description and mask with an all-files entry.
  TpqRBPDFXport device;
  EXPECT_EQ(device.DefaultExt(), "pdf");
  EXPECT_EQ(device.DefaultExtFilter(), "Adobe PDF Files(*.pdf)|*.pdf|All files|*.*");
  ASSERT_NE(device.Engine, nullptr);
  EXPECT_EQ(device.Engine->ClassName(), "TpqPDFEngine");
}

TEST(RBPainter, LineWeightsAndDoubleLines) {
  struct Row {
    double weight;
    int penWidth;
    packs::TppLineStyle style;
    std::vector<std::string> log;
  };
  // Weight 0 gives one stroke. 1 point is 1.33 pixels and gives one line per stroke, with the
  // second stroke 2 pixels down; for 3 points the gap is 8. The pen width, 254 or 0, changes
  // nothing, and every line is drawn with a 1-pixel pen.
  const Row rows[] = {
      {0, 0, packs::lsSingle, {"move 10,20 w1", "line 110,20"}},
      {1, 254, packs::lsDouble, {"move 10,20 w1", "line 110,20", "move 10,22 w1", "line 110,22"}},
      {1, 0, packs::lsDouble, {"move 10,20 w1", "line 110,20", "move 10,22 w1", "line 110,22"}},
      // 3 points are 4 pixels: two strokes of four lines, the second 8 pixels down.
      {3,
       254,
       packs::lsDouble,
       {"move 10,20 w1", "line 110,20", "move 10,21 w1", "line 110,21", "move 10,22 w1", "line 110,22", "move 10,23 w1",
        "line 110,23", "move 10,28 w1", "line 110,28", "move 10,29 w1", "line 110,29", "move 10,30 w1", "line 110,30",
        "move 10,31 w1", "line 110,31"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.weight);
    LogCanvas canvas;
    // Each painter here draws at scale 1.0 and 96 pixels per inch, so one point is 96 / 72 pixels.
    TpqRBPainter painter(canvas, 1.0, 96);
    packs::TppDrawLine line;
    line.Left = 10, line.Top = 20, line.Width = 100, line.Height = 10;
    line.Weight = r.weight;
    line.LineStyle = r.style;
    line.Pen.SetWidth(r.penWidth);
    painter.Paint(line);
    EXPECT_EQ(canvas.Log, r.log);
  }
}

TEST(RBPainter, ShapesOfEveryType) {
  struct Row {
    packs::TppShapeType type;
    TBrushStyle brush;
    std::string first;
  };
  // Square and circle types keep the box's 200 by 100 size rather than being made square. A clear
  // rectangle becomes a 5-point polyline, while a clear circle still uses ellipse.
  const Row rows[] = {
      {packs::stRectangle, bsSolid, "rect 0,0,200,100"},        {packs::stRectangle, bsClear, "polyline 5"},
      {packs::stSquare, bsSolid, "rect 0,0,200,100"},           {packs::stRoundRect, bsSolid, "roundrect 0,0,200,100"},
      {packs::stRoundSquare, bsSolid, "roundrect 0,0,200,100"}, {packs::stEllipse, bsSolid, "ellipse 0,0,200,100"},
      {packs::stCircle, bsClear, "ellipse 0,0,200,100"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.first);
    LogCanvas canvas;
    TpqRBPainter painter(canvas, 1.0, 96);
    packs::TppDrawShape shape;
    shape.Width = 200, shape.Height = 100;
    shape.ShapeType = r.type;
    shape.Brush.SetStyle(r.brush);
    painter.Paint(shape);
    ASSERT_EQ(canvas.Log.size(), 1u);
    EXPECT_EQ(canvas.Log[0], r.first);
  }
}

TEST(RBPainter, ImagesAreFittedIntoTheirBox) {
  TBitmap square(100, 100);
  square.Fill(clBlue);
  struct Row {
    bool stretch, aspect, center;
    std::string blit;
  };
  // For a 100-pixel square in a 200 by 100 box, keeping the aspect ratio scales it to 100 by 100,
  // centred at x = 50. Stretching without aspect fills the box. Without stretch the image keeps
  // its own size, placed at the left or centred.
  const Row rows[] = {{true, true, true, "blit 50,0,150,100"},
                      {true, true, false, "blit 0,0,100,100"},
                      {true, false, false, "blit 0,0,200,100"},
                      {false, false, true, "blit 50,0,150,100"},
                      {false, false, false, "blit 0,0,100,100"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.blit);
    LogCanvas canvas;
    TpqRBPainter painter(canvas, 1.0, 96);
    packs::TppDrawImage image;
    image.Width = 200, image.Height = 100;
    image.Picture.Assign(&square);
    image.Stretch = r.stretch;
    image.MaintainAspectRatio = r.aspect;
    image.Center = r.center;
    painter.Paint(image);
    EXPECT_EQ(canvas.Log, std::vector<std::string>{r.blit});
  }
}

TEST(RBPainter, AutoSizedTextKeepsTheEdgeOfItsAlignment) {
  struct Row {
    packs::TppTextAlignment align;
    bool keepRight;
  };
  for (const Row& r : {Row{packs::taLeftJustified, false}, Row{packs::taRightJustified, true}}) {
    LogCanvas canvas;
    TpqRBPainter painter(canvas, 1.0, 96);
    packs::TppDrawText text;
    text.Left = 100, text.Top = 50, text.Width = 300, text.Height = 5;
    text.AutoSize = true;
    text.TextAlignment = r.align;
    text.Font.SetName("Arial");
    text.Font.SetSize(10);
    text.Text = "Auto sized";
    // The canvas gets the text's font, so w is measured in the font the text is drawn with.
    canvas.Font() = text.Font;
    const int w = canvas.TextWidth(text.Text);
    painter.Paint(text);
    // AutoSize replaces the 300-pixel width with the text's width. Right alignment keeps the right
    // edge at 100 + 300 = 400, and left alignment keeps the left edge at 100.
    if (r.keepRight) {
      EXPECT_EQ(text.DrawRect.Right, 400);
      EXPECT_EQ(text.DrawRect.Left, 400 - w);
      EXPECT_EQ(canvas.Log, std::vector<std::string>{"text " + std::to_string(400 - w) + ",50 Auto sized"});
    } else {
      EXPECT_EQ(text.DrawRect.Left, 100);
      EXPECT_EQ(text.DrawRect.Right, 100 + w);
    }
    // The 5-pixel height is also replaced, by the font's height plus its external leading.
    EXPECT_EQ(text.DrawRect.Bottom,
              50 + vcl::GetTextMetrics(text.Font).Height + vcl::GetTextMetrics(text.Font).ExternalLeading);
  }
}

// An error on the second page: the engine's document is abandoned, no file remains.
TEST(RaveAndRBAdapters, AnErrorOnALaterPageLeavesNoOutput) {
  struct FailingPDF : TpqPDFEngine {
    void NewPage() override {
      // CurrentPage is 1 while page 2 is being started, so the second NewPage throws.
      if (CurrentPage() == 1) throw vcl::Exception("page 2 failed");
      TpqPDFEngine::NewPage();
    }
  };
  TempDir dir;
  {
    const std::string file = writeSnapshot(dir, [](packs::TRaveWriter& w) {
      w.BeginPage(8.5, 11);
      w.TextLeft("one", 1, 1);
      w.BeginPage(8.5, 11);
      w.TextLeft("two", 1, 1);
    });
    FailingPDF pdf;
    pdf.Preferences().SetShowSetupDialog(false);
    pdf.SetFileName(dir / "out.pdf");
    TpqRaveExportInterface adapter;
    adapter.SetEngine(&pdf);
    packs::TRvSystem system;
    system.SystemFilerFileName = file;
    EXPECT_THROW(adapter.ExportSystem(system, false), vcl::Exception);
    // The adapter closes the engine's document and removes its file before the error reaches the
    // caller.
    EXPECT_FALSE(pdf.DocumentOpen());
    EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf"));
  }
  {
    // Two numbered pages with default setups, so the RB adapter also calls NewPage once and meets
    // the same failure.
    packs::TppArchiveWriter w;
    for (int n = 1; n <= 2; ++n) {
      packs::TppPage p;
      p.AbsolutePageNo = n;
      w.AddPage(p);
    }
    WriteBytes(dir / "r.raf", w.Bytes());
    FailingPDF pdf;
    pdf.Preferences().SetShowSetupDialog(false);
    pdf.SetFileName(dir / "out.pdf");
    TpqRBExportInterface adapter;
    adapter.SetEngine(&pdf);
    packs::TppArchiveReader reader;
    reader.ArchiveFileName = dir / "r.raf";
    EXPECT_THROW(adapter.ExportReport(reader), vcl::Exception);
    EXPECT_FALSE(pdf.DocumentOpen());
    EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf"));
  }
}

// ---- Memos in a real PDF ------------------------------------------------------------------------
namespace {

// One character as mutool reads it from a page: its font and its left and right edges.
struct PdfChar {
  // The name from the most recent font line in mutool's output.
  std::string font;
  char c;
  // Taken from the character's quad, in PDF points.
  double left, right;
};

// mutool's structured text of page 1: every character with the font it is drawn in.
std::vector<PdfChar> pdfChars(const std::string& pdf) {
  // Only page 1 is drawn, as structured text written to standard output.
  const testsupport::ShellRun r = testsupport::Shell("mutool draw -q -F stext -o - '" + pdf + "' 1");
  std::vector<PdfChar> chars;
  std::string font;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    // Offset 12 is the length of <font name=", so this takes the name up to the closing quote; the
    // characters that follow inherit it.
    if (line.rfind("<font name=\"", 0) == 0) font = line.substr(12, line.find('"', 12) - 12);
    const size_t quad = line.find("quad=\""), c = line.find(" c=\"");
    // Lines that are not char elements, or that lack a quad or a character, are skipped.
    if (line.rfind("<char ", 0) != 0 || quad == std::string::npos || c == std::string::npos) continue;
    std::istringstream q(line.substr(quad + 6));
    double x0, y0, x1;
    // The first and third numbers of the quad are kept as the character's left and right edges.
    q >> x0 >> y0 >> x1;
    // Only the first byte after c=" is kept, so a character written as an XML entity or in several
    // bytes yields just its first byte.
    chars.push_back({font, line[c + 4], x0, x1});
  }
  return chars;
}

// Joins the characters in order, so an index into the string is also an index into chars.
std::string textOf(const std::vector<PdfChar>& chars) {
  std::string s;
  for (const PdfChar& ch : chars) s += ch.c;
  return s;
}

}  // namespace

// A memo's rich text as plain text: escaped characters by their code, the character range,
// and an escape that is no code left out (it raised std::invalid_argument out of the reader).
TEST(RBAdapter, RichTextToPlainReadsCharacterCodes) {
  struct Case {
    const char* rtf;
    int start, end;
    std::string plain;
  };
  // \'e9 becomes the byte 0xE9. An escape whose digits are not hex, or that the end cuts short, is
  // dropped with its digits. With the font table skipped the text is "one\ntwo", and the range 2
  // to 5 gives indices 2, 3 and 4: the end is exclusive, \par gives '\n', and -1 reads to the end.
  const Case cases[] = {
      {"{\\rtf1 caf\\'e9 \\'C0 la}", 0, -1, "caf\xE9 \xC0 la"},
      {"{\\rtf1 a\\'zzb\\'4}", 0, -1, "ab"},
      {"{\\rtf1 a\\'", 0, -1, "a"},
      {"{\\rtf1 {\\fonttbl x}one\\par two}", 2, 5, "e\nt"},
  };
  for (const Case& c : cases) EXPECT_EQ(packs::RichTextToPlain(c.rtf, c.start, c.end), c.plain) << c.rtf;
}

// A full-justified memo line reaches the right edge of its box; a rich-text memo shows just
// its character range, with the formatting of those characters (bold stays bold).
TEST(RBAdapter, JustifiedAndRichTextMemosReachThePdfAsLaidOut) {
  REQUIRE_READER("mutool");
  TempDir dir;
  packs::TppArchiveWriter w;
  packs::TppPage page;
  page.AbsolutePageNo = 1;
  page.PrinterSetup.SetUnits(packs::utMillimeters);
  auto& memo = testsupport::samples::rbAt<packs::TppDrawText>(page, 12, 30, 120, 20);  // right edge 374.2 pt
  memo.Font = testsupport::samples::rvFont(10);
  memo.IsMemo = memo.WordWrap = true;
  memo.TextAlignment = packs::taFullJustified;
  // The lines are supplied already wrapped, and the last one ends with the end-of-paragraph
  // marker.
  memo.WrappedText = {"Sales rose in every region this quarter, led by the",
                      std::string("northern branches.") + packs::kEndOfParagraph};
  memo.Text = "Sales rose in every region this quarter, led by the northern branches.";
  auto& rich = testsupport::samples::rbAt<packs::TppDrawRichText>(page, 12, 80, 120, 20);
  rich.RichTextStream =
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 Skip this. Regional {\\b strong} growth."
      "\\par Not shown.}";
  rich.StartCharPos = 11;  // after "Skip this. "
  rich.EndCharPos = 34;    // up to the end of "growth."
  w.AddPage(page);
  WriteBytes(dir / "m.raf", w.Bytes());

  TpqPDFEngine pdf;
  pdf.Preferences().SetShowSetupDialog(false);
  pdf.Preferences().SetOpenAfterCreate(false);
  // The engine adds the .pdf extension to this name, which is why the output is read from m.pdf.
  pdf.SetFileName(dir / "m");
  TpqRBExportInterface adapter;
  adapter.SetEngine(&pdf);
  packs::TppArchiveReader reader;
  reader.ArchiveFileName = dir / "m.raf";
  adapter.ExportReport(reader);

  const std::vector<PdfChar> chars = pdfChars(dir / "m.pdf");
  const std::string text = textOf(chars);
  // Adding 5 points at the 'e' that ends "by the", the last character of the first line. If find
  // fails the sum is npos + 5, which the next line checks for.
  const size_t firstLineEnd = text.find("by the") + 5;
  ASSERT_NE(firstLineEnd, std::string::npos + 5) << text;
  // That character's right edge must lie within 2 points of the box's right side: (120 + 12) /
  // 25.4 x 72 = 374.2 points.
  EXPECT_NEAR(chars[firstLineEnd].right, 120 / 25.4 * 72 + 12 / 25.4 * 72, 2.0);
  EXPECT_NE(text.find("Regional strong growth."), std::string::npos) << text;
  EXPECT_EQ(text.find("Skip"), std::string::npos) << text;
  EXPECT_EQ(text.find("Not shown"), std::string::npos) << text;
  const size_t strong = text.find("strong");
  ASSERT_NE(strong, std::string::npos);
  // Each of the six characters of "strong" must be drawn in a bold font, and "growth" after it in
  // a regular one.
  for (size_t i = strong; i < strong + 6; ++i) EXPECT_NE(chars[i].font.find("Bold"), std::string::npos) << i;
  EXPECT_EQ(chars[text.find("growth")].font.find("Bold"), std::string::npos);
}
