// TpqSVGEngine: writes each page of a document as its own SVG file, {FileName}{n}.svg.
// Text becomes <text> elements holding the real characters (UTF-8), shapes become native
// elements (line, rect, ellipse, polygon, polyline, path), hatched brushes become
// patterns, and images are written as JPEG or PNG files beside the pages and referenced by
// <image> elements. Rotated text and images carry a rotate transform.
//
// Text boxes, paragraphs and tables reach this engine through the base renderers, as
// rectangles, text lines and images. Bitmaps (the raster fallback) write nothing.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/pqCstPlnEng.h"

namespace quill {

// One image file already written, with the settings and sizes it was made for.
class TpqSVGImageSettings : public TpqImageSettings {
public:
  std::string FileName;                    // as written into xlink:href, without folder
  double DispWidth = 0, DispHeight = 0;    // the image item's box
  double ImageWidth = 0, ImageHeight = 0;  // the item's drawn size
};

class TpqSVGEngine : public TpqCustomPlainsheetEngine {
public:
  explicit TpqSVGEngine(TComponent* owner = nullptr);
  ~TpqSVGEngine() override;
  std::string ClassName() const override { return "TpqSVGEngine"; }

  // Full names of every image file this engine has written (across documents).
  const TStrings& ImageFiles() const { return fImageFiles; }
  // The created files, then every image file not among them.
  void PrepareEMailInfo() override;

protected:
  void RenderDocBegin() override;
  void RenderDocEnd() override;
  void RenderPageBegin() override;
  void RenderPageEnd() override;
  void RenderText(TpqTextItem& item) override;
  void RenderImage(TpqImageItem& item) override;
  void RenderLine(const TPen& pen, double x1, double y1, double x2, double y2) override;
  void RenderRectangle(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2) override;
  void RenderRoundRect(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2, double x3,
                       double y3) override;
  void RenderEllipse(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2) override;
  void RenderPolygon(const TpqPoints& points, int count, bool isClosed, const TPen& pen, const TBrush* brush) override;
  void RenderPolyPolygon(const TpqPoints& points, const std::vector<int>& parts, bool winding, const TPen& pen,
                         const TBrush* brush) override;
  void RenderArc(const TPen& pen, double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                 double y4) override;
  void RenderPie(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2, double x3, double y3,
                 double x4, double y4) override;
  void RenderChord(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2, double x3,
                   double y3, double x4, double y4) override;
  void RenderPolyBezier(const TpqPoints& points, int count, const TPen& pen) override;
  bool CheckImageFormat(TpqOutputImageFormat format, std::string& errorMessage) override;
  // An item with a clip goes into a group cut by a clip path of the page's definitions.
  bool ClipsItems() const override { return true; }
  void BeginItemClip(const TpqRect& clip) override;
  void EndItemClip() override;

private:
  enum ArcKind { akArc, akChord, akPie };
  // Appends one shape element: start, the pending rotation, the style, the close.
  void shape(const std::string& start, const TPen* pen, const TBrush* brush);
  void rect(const TPen* pen, const TBrush* brush, double x1, double y1, double x2, double y2);
  void line(const TPen& pen, double x1, double y1, double x2, double y2);
  void arcPath(ArcKind kind, const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2,
               double x3, double y3, double x4, double y4);
  void fillPart(std::string& out, const TBrush* brush);
  void strokePart(std::string& out, const TPen* pen);
  void rotateNext(int angle, double cx, double cy);
  const TpqSVGImageSettings& imageFileFor(const TpqImageItem& item);
  void flushPage();

  TStream* fOut = nullptr;
  std::unique_ptr<TFileStream> fFile;
  std::string fPage;  // the page being written
  std::string fDefs;  // pattern definitions of the page
  std::vector<std::string> fPatterns;
  int fPendingAngle = 0;
  double fPendingX = 0, fPendingY = 0;
  int fImageCounter = 1;
  int fClipCounter = 0;
  TStrings fImageFiles;
  std::map<int, std::vector<std::unique_ptr<TpqSVGImageSettings>>> fRegistry;
};

}  // namespace quill
