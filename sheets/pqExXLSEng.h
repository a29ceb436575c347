// TpqExExcelEngine: the workbook writer with the page's graphics. Images become picture
// objects followed by their picture data (a Windows metafile or a device-independent
// bitmap); lines, rectangles, rounded rectangles, ellipses, polygons and text boxes become
// drawing objects. Every object is anchored to the cell grid: a column and row plus an
// offset in 1/1024 of the column's width and 1/256 of the row's height. Objects go into the
// worksheet's record buffer in drawing order, among the cells.
//
// Row heights for anchoring are estimated per page: a row that holds text is as high as a
// "W" in the tallest font on it (at least 10 point Arial), any other row one letter height.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sheets/pqCstXLSEng.h"

namespace quill {

class TpqExExcelEngine : public TpqCustomExcelEngine {
public:
  explicit TpqExExcelEngine(TComponent* owner = nullptr);
  std::string ClassName() const override { return "TpqExExcelEngine"; }

  // The object counter: grows by one for every picture, over the engine's whole life.
  int PictureCount() const { return fPictureCount; }

  // Anchor of a rectangle in page pixels: column/row and offsets, rows without the page
  // row offset. Public for inspection.
  struct Anchor {
    int ColL = 0, DxL = 0, RwT = 0, DyT = 0, ColR = 0, DxR = 0, RwB = 0, DyB = 0;
  };
  Anchor AnchorOf(double left, double top, double right, double bottom);
  // The estimated row heights of the page being output.
  const std::vector<int>& RowHeights() const { return fRowHeights; }

protected:
  void RenderDocBegin() override;
  void RenderPageBegin() override;
  void RenderText(TpqTextItem& item) override;
  void RenderTextBox(TpqTextBoxItem& item) override;
  void RenderImage(TpqImageItem& item) override;
  void RenderLine(const TPen& pen, double x1, double y1, double x2, double y2) override;
  void RenderRectangle(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2) override;
  void RenderRoundRect(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2, double x3,
                       double y3) override;
  void RenderEllipse(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2) override;
  void RenderPolygon(const TpqPoints& points, int count, bool isClosed, const TPen& pen, const TBrush* brush) override;
  // Worksheet pictures are opaque.
  bool PicturesShowThrough() const override { return false; }
  // Arcs, pies, chords and Beziers have no drawing object: each goes as a metafile picture of
  // its box, which has no background of its own, so the cells and shapes under it show.
  void RenderArc(const TPen& pen, double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                 double y4) override;
  void RenderPie(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2, double x3, double y3,
                 double x4, double y4) override;
  void RenderChord(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2, double x3,
                   double y3, double x4, double y4) override;
  void RenderPolyBezier(const TpqPoints& points, int count, const TPen& pen) override;
  void RenderBitmap(const TBitmap& bitmap, double x, double y) override;
  void RenderMetafile(const TMetafile& metafile, double x, double y) override;
  bool CheckImageFormat(TpqOutputImageFormat format, std::string& errorMessage) override;
  void WriteSheetObjects() override;

private:
  int columnWidthPx(int column) const;
  int rowHeightPx(int row) const;
  // The 34-byte header of an OBJ record of the given data length.
  void objectHeader(uint16_t type, uint16_t length, const Anchor& a);
  void shapeColors(const TPen& pen, const TBrush* brush, std::vector<uint8_t>& data);
  void writeShape(uint16_t type, const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2,
                  uint16_t corners);
  // A shape drawn by draw (given the canvas and the box's left and top) into a metafile
  // picture of the box (l, t, r, b) widened by the pen.
  void writeMetafileShape(const TPen& pen, const TBrush* brush, double l, double t, double r, double b,
                          const std::function<void(TCanvas&, int, int)>& draw);
  // A bitmap picture: its own data when one record holds it, else inside a metafile.
  void writeBitmap(const Anchor& a, const TBitmap& bmp, const std::string& name);
  void writePicture(const Anchor& a, bool isMetafile, const std::vector<uint8_t>& data, const std::string& name);
  std::vector<uint8_t> bitmapData(const TBitmap& bitmap) const;
  std::vector<uint8_t> metafileData(const TMetafile& metafile) const;

  int fPictureCount = 0;
  std::vector<int> fRowHeights;
};

}  // namespace quill
