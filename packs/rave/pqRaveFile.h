// The Rave pack: snapshot files (.ndr, docs/formats/ndr.md) of pages of render commands in
// inches, the render-stream base class whose callbacks receive the commands with the
// converter's font, pen and brush, the report system and project that play a snapshot
// through a render object, and a render object that draws pages onto a canvas (the preview).
//
// Coordinates are inches from the page's top-left corner; pens are in pixels; fonts are
// platform fonts (size in points, rotation in tenths of a degree).
#pragma once

#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "packs/common/pqPageFile.h"
#include "platform/Classes.h"
#include "platform/Graphics.h"

namespace quill::packs {

constexpr TpqPageFileKind kRaveFileKind{{'V', 'N', 'D', 'R'}, 2, "Rave snapshot"};

enum TRaveOp : uint8_t {
  roFont = 1,
  roPen,
  roBrush,
  roMoveTo,
  roLineTo,
  roRectangle,
  roRectangleInt,
  roRoundRect,
  roEllipse,
  roArc,
  roPie,
  roChord,
  roPolyline,
  roPolygon,
  roTextLeft,
  roTextRight,
  roTextCenter,
  roTextJustify,
  roTextField,
  roTextRect,
  roImage,
  roImageRect,
  roImageRectInt,
  roImageScaled,
  roLast = roImageScaled
};

struct TRavePoint {
  double X = 0, Y = 0;
};

struct TRaveCommand {
  TRaveOp Op = roMoveTo;
  std::vector<double> V;  // the op's numbers, in the order of its callback
  TpqReportText Text;
  vcl::TFont Font;
  vcl::TPen Pen;
  vcl::TBrush Brush;
  std::vector<TRavePoint> Points;
  std::shared_ptr<const vcl::TBitmap> Image;
};

struct TRavePage {
  double Width = 8.5, Height = 11;  // inches
  std::vector<TRaveCommand> Commands;
};

class TRaveSnapshot {
public:
  // Raise EpqReportFileError (LoadFromFile: "FILE: problem"). Every page is read and checked
  // while loading, but only the pages' sizes are kept: a page's commands (and pictures) are
  // read again when the page is asked for, from the file LoadFromFile keeps open.
  void LoadFromBytes(const uint8_t* data, size_t size);
  void LoadFromFile(const std::string& fileName);
  const std::string& Title() const { return fTitle; }
  int PageCount() const { return static_cast<int>(fPages.size()); }
  // Page n (1-based): its size; EListError outside 1..PageCount().
  double PageWidth(int n) const;
  double PageHeight(int n) const;
  // Page n read now, or kept from the last time it was asked for.
  std::shared_ptr<const TRavePage> Page(int n) const;

private:
  struct PageEntry {
    double Width = 8.5, Height = 11;
    TpqDrawingPlace Info;
  };
  const PageEntry& entry(int n) const;
  void load(std::shared_ptr<TpqPageFileSource> source);
  std::string fTitle;
  uint16_t fVersion = 0;
  std::vector<PageEntry> fPages;
  std::shared_ptr<TpqPageFileSource> fSource;
  mutable std::mutex fPageLock;
  mutable int fPageNo = 0;
  mutable std::shared_ptr<const TRavePage> fPage;
};

// Writes snapshots; every call adds one command to the current page.
class TRaveWriter {
public:
  // title: UTF-8. version: 1, or 2 for strings kept as wide strings (then text may also be
  // given as characters, and text given as bytes is read in the current font's code page).
  explicit TRaveWriter(std::string title = "", uint16_t version = 1) : fTitle(std::move(title)), fVersion(version) {}
  void BeginPage(double widthIn, double heightIn);
  void SetFont(const vcl::TFont& font);
  void SetPen(const vcl::TPen& pen);
  void SetBrush(const vcl::TBrush& brush);
  void MoveTo(double x, double y);
  void LineTo(double x, double y);
  void Rectangle(double x1, double y1, double x2, double y2);
  void RectangleInt(const vcl::TRect& r);
  void RoundRect(double x1, double y1, double x2, double y2, double x3, double y3);
  void Ellipse(double x1, double y1, double x2, double y2);
  void Arc(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4);
  void Pie(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4);
  void Chord(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4);
  void Polyline(const std::vector<TRavePoint>& pts);
  void Polygon(const std::vector<TRavePoint>& pts);
  // Text at a baseline y: left-aligned at x, right-aligned to x, centred on x.
  void TextLeft(const std::string& text, double x, double y);
  void TextRight(const std::string& text, double x, double y);
  void TextCenter(const std::string& text, double x, double y);
  void TextJustify(const std::string& text, double x, double y, double width);
  // Right-aligned in a field of width starting at x.
  void TextField(const std::string& text, double x, double y, double width);
  void TextRect(double x1, double y1, double x2, double y2, const std::string& text, double x, double y);
  // The same with Unicode text (version 2).
  void TextLeft(std::u16string_view text, double x, double y);
  void TextRight(std::u16string_view text, double x, double y);
  void TextCenter(std::u16string_view text, double x, double y);
  void TextJustify(std::u16string_view text, double x, double y, double width);
  void TextField(std::u16string_view text, double x, double y, double width);
  void TextRect(double x1, double y1, double x2, double y2, std::u16string_view text, double x, double y);
  void Image(const vcl::TBitmap& bmp, double x, double y);
  void ImageRect(const vcl::TBitmap& bmp, double x1, double y1, double x2, double y2);
  void ImageRectInt(const vcl::TBitmap& bmp, const vcl::TRect& r);
  void ImageScaled(const vcl::TBitmap& bmp, double x, double y, double scaleX, double scaleY);
  std::vector<uint8_t> Bytes();
  void SaveToFile(const std::string& fileName);

private:
  TpqByteWriter& cmd(TRaveOp op);
  void endCommand();
  void text(TRaveOp op, const TpqReportText& t, std::initializer_list<double> numbers);
  std::string fTitle;
  uint16_t fVersion;
  vcl::TFont fFont;
  TpqPageFileContent fContent;
  TpqByteWriter fPage, fCmd;
  uint32_t fCount = 0;
  bool fOpen = false, fInCmd = false;
  TRaveOp fOp = roMoveTo;
};

// ---- Rendering -----------------------------------------------------------------------------
// The render-stream base: Render plays a snapshot, keeping the converter's state, and calls
// one virtual method per command. The base methods keep the state; drawing methods do
// nothing.
class TRPRenderStream : public vcl::TComponent {
public:
  explicit TRPRenderStream(vcl::TComponent* owner = nullptr) : vcl::TComponent(owner) {}

  const std::string& DisplayName() const { return fDisplayName; }
  void SetDisplayName(const std::string& s) { fDisplayName = s; }
  const std::string& FileExtension() const { return fFileExtension; }
  void SetFileExtension(const std::string& s) { fFileExtension = s; }

  // Plays snapshot (document begin, for each page a page begin and its commands, document
  // end); pages first..last only when given (last -1: to the end). outputStream may be nil;
  // outputFileName is what the system gives the object.
  void Render(const TRaveSnapshot& snapshot, vcl::TStream* outputStream, const std::string& outputFileName,
              int first = 1, int last = -1);

  // The converter's state.
  const vcl::TFont& ConverterFont() const { return fFont; }
  const vcl::TPen& ConverterPen() const { return fPen; }
  const vcl::TBrush& ConverterBrush() const { return fBrush; }
  double FontRotation() const { return fFont.Orientation() / 10.0; }  // degrees
  double FontAscent() const;                                          // inches
  double TextWidth(const TpqReportText& text) const;                  // inches, current font
  TRavePoint PenPos() const { return fPenPos; }
  int CurrentPage() const { return fPage; }
  double PageWidth() const { return fPageWidth; }
  double PageHeight() const { return fPageHeight; }
  vcl::TStream* OutputStream() const { return fStream; }
  const std::string& OutputFileName() const { return fOutputFileName; }
  // The title of the snapshot being played.
  const std::string& SnapshotTitle() const { return fSnapshotTitle; }

  virtual void DocBegin() {}
  virtual void PageBegin() {}
  virtual void DocEnd() {}
  virtual void Arc(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4) {}
  virtual void Chord(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4) {}
  virtual void Pie(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4) {}
  virtual void Ellipse(double x1, double y1, double x2, double y2) {}
  virtual void Rectangle(double x1, double y1, double x2, double y2) {}
  virtual void RectangleInt(const vcl::TRect& r) {}
  virtual void RoundRect(double x1, double y1, double x2, double y2, double x3, double y3) {}
  // The base moves the pen position; overrides call it after drawing.
  virtual void LineTo(double x, double y) { fPenPos = {x, y}; }
  virtual void MoveTo(double x, double y) { fPenPos = {x, y}; }
  virtual void Polyline(const std::vector<TRavePoint>& pts) {}
  virtual void Polygon(const std::vector<TRavePoint>& pts) {}
  virtual void LeftText(const TpqReportText& text, double x, double y) {}
  virtual void RightText(const TpqReportText& text, double x, double y) {}
  virtual void CenterText(const TpqReportText& text, double x, double y) {}
  virtual void JustifyText(const TpqReportText& text, double x, double y, double width) {}
  virtual void TextInField(const TpqReportText& text, double& x, double& y, double width);
  virtual void TextRect(double x1, double y1, double x2, double y2, const TpqReportText& text, double x, double y) {}
  virtual void PrintImage(const vcl::TGraphic& graphic, double x, double y) {}
  virtual void StretchImage(const vcl::TGraphic& graphic, double x1, double y1, double x2, double y2) {}
  virtual void StretchImageInt(const vcl::TRect& r, const vcl::TGraphic& graphic) {}
  virtual void ScaledImage(const vcl::TGraphic& graphic, double x, double y, double scaleX, double scaleY) {}

protected:
  // The pack's advance of (x, y) by d inches along the text direction.
  void Advance(double& x, double& y, double d) const;

private:
  std::string fDisplayName = "RPRender", fFileExtension = "*.ndr";
  vcl::TFont fFont;
  vcl::TPen fPen;
  vcl::TBrush fBrush;
  TRavePoint fPenPos;
  int fPage = 0;
  double fPageWidth = 0, fPageHeight = 0;
  vcl::TStream* fStream = nullptr;
  std::string fSnapshotTitle;
  std::string fOutputFileName;
};

// Draws pages onto a canvas, the page (inches) mapped onto a destination rectangle.
class TRPRenderCanvas : public TRPRenderStream {
public:
  TRPRenderCanvas(vcl::TCanvas& canvas, const vcl::TRect& dest) : fCanvas(canvas), fDest(dest) {}
  // Plays only page n (1-based) of snapshot.
  void RenderPage(const TRaveSnapshot& snapshot, int n);

  void Arc(double, double, double, double, double, double, double, double) override;
  void Chord(double, double, double, double, double, double, double, double) override;
  void Pie(double, double, double, double, double, double, double, double) override;
  void Ellipse(double x1, double y1, double x2, double y2) override;
  void Rectangle(double x1, double y1, double x2, double y2) override;
  void RectangleInt(const vcl::TRect& r) override;
  void RoundRect(double x1, double y1, double x2, double y2, double x3, double y3) override;
  void LineTo(double x, double y) override;
  void Polyline(const std::vector<TRavePoint>& pts) override;
  void Polygon(const std::vector<TRavePoint>& pts) override;
  void LeftText(const TpqReportText& text, double x, double y) override;
  void RightText(const TpqReportText& text, double x, double y) override;
  void CenterText(const TpqReportText& text, double x, double y) override;
  void JustifyText(const TpqReportText& text, double x, double y, double width) override;
  void TextRect(double x1, double y1, double x2, double y2, const TpqReportText& text, double x, double y) override;
  void PrintImage(const vcl::TGraphic& graphic, double x, double y) override;
  void StretchImage(const vcl::TGraphic& graphic, double x1, double y1, double x2, double y2) override;
  void StretchImageInt(const vcl::TRect& r, const vcl::TGraphic& graphic) override;
  void ScaledImage(const vcl::TGraphic& graphic, double x, double y, double scaleX, double scaleY) override;

private:
  int X(double in) const;
  int Y(double in) const;
  void prepare(bool pen, bool brush);
  void text(const TpqReportText& s, double x, double yBaseline);
  vcl::TCanvas& fCanvas;
  vcl::TRect fDest;
  double fSX = 96, fSY = 96;
};

// ---- The report system -----------------------------------------------------------------------
enum TReportDest : uint8_t { rdPreview, rdPrinter, rdFile };
enum TSystemSetup : uint8_t { ssAllowSetup = 1, ssAllowCopies = 2 };
enum TSystemOption : uint8_t {
  soUseFiler = 1,
  soShowStatus = 2,
  soAllowPrintFromPreview = 4,
  soPreviewModal = 8,
  soNoGenerate = 16
};

class TRvSystem : public vcl::TComponent {
public:
  explicit TRvSystem(vcl::TComponent* owner = nullptr) : vcl::TComponent(owner) {}
  TReportDest DefaultDest = rdPreview;
  unsigned SystemSetups = ssAllowSetup | ssAllowCopies;
  unsigned SystemOptions = soUseFiler | soShowStatus;
  std::string SystemFilerFileName;  // the snapshot to play
  TRPRenderStream* RenderObject = nullptr;
  std::string OutputFileName;
  bool DoNativeOutput = true;
  vcl::TStream* OutputStream = nullptr;

  // Reads the snapshot named by SystemFilerFileName and, for file output without native
  // output, plays it through RenderObject. Load errors propagate.
  void Execute();
};

class TRvProject : public vcl::TComponent {
public:
  explicit TRvProject(vcl::TComponent* owner = nullptr) : vcl::TComponent(owner) {}
  TRvSystem* Engine = nullptr;
  void Execute();
};

}  // namespace quill::packs
