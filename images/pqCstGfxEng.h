// TpqCustomGraphicsEngine: the base of the engines that write every page as one picture
// (PNG, TIFF, JPEG, GIF, BMP, WMF, EMF).
//
// While a page is output, every item of the page is drawn onto an enhanced metafile of the
// page's size, PagePicture(). At the end of the page the concrete engine turns that picture
// into its file: the raster engines call RasterizePage() (the picture played onto a bitmap
// scaled by ScaleX and ScaleY) and encode the bitmap; the metafile engines save the picture.
//
// When each hook runs:
// - RenderDocBegin: PagePicture is created (it lives until RenderDocEnd).
// - RenderPageBegin: the picture is sized to the page (Round of the page's width and height
//   in pixels), its canvas is opened and the background colour and image are laid.
// - Render...: each item is drawn on the picture canvas at rounded pixel positions.
// - RenderPageEnd: the picture canvas is closed; PagePicture now holds the finished page.
//   Concrete engines call this base step first, then write the page, normally through
//   WritePageFile (the per-page output rule: UserStream, or one file a page).
// - RenderDocEnd: PagePicture and the page bitmap of RasterizePage are freed.
//
// Guards of our own: a background image without width or height draws nothing (it could
// not be tiled); a ScaleX or ScaleY that is not greater than zero, or not a number, is
// refused with EInvalidScale when the document begins and whenever a page is rasterised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/pqCstDocEng.h"
#include "platform/Metafile.h"

namespace quill {

// ScaleX or ScaleY of zero, less, or not a number.
class EInvalidScale : public Exception {
public:
  using Exception::Exception;
  const char* ClassName() const override { return "EInvalidScale"; }
};

class TpqCustomGraphicsEngine : public TpqCustomDocumentEngine {
public:
  explicit TpqCustomGraphicsEngine(TComponent* owner = nullptr);
  ~TpqCustomGraphicsEngine() override;
  std::string ClassName() const override { return "TpqCustomGraphicsEngine"; }

  // Scales of the rasterised page (1.0: 96 pixels per inch). The setters store the value
  // unchanged; a value that is not positive is refused when it is used.
  double ScaleX() const { return fScaleX; }
  void SetScaleX(double v) { fScaleX = v; }
  double ScaleY() const { return fScaleY; }
  void SetScaleY(double v) { fScaleY = v; }
  // Colour settings of the JPEG, GIF and BMP engines.
  bool Monochrome() const { return fMonochrome; }
  void SetMonochrome(bool v) { fMonochrome = v; }
  TPixelFormat PixelFormat() const { return fPixelFormat; }
  void SetPixelFormat(TPixelFormat v) { fPixelFormat = v; }

  // The page's picture; nil outside a document. After a page's output (in OnEndPage, for
  // instance) it holds that finished page.
  const TMetafile* PagePicture() const { return fPagePicture.get(); }

  // Called by the engines that write one file a page with the name formed for the page
  // (which it may change) and CurrentPage.
  TpqOnNeedFileNameEvent OnNeedFileName;

protected:
  void RenderPageBegin() override;
  void RenderPageEnd() override;
  void RenderDocBegin() override;
  void RenderDocEnd() override;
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
  // Items with a clip are drawn under it on the page picture.
  bool ClipsItems() const override { return true; }
  void BeginItemClip(const TpqRect& clip) override;
  void EndItemClip() override;

  // The canvas recording onto PagePicture; nil outside RenderPageBegin..RenderPageEnd.
  TCanvas* PictureCanvas() const { return fPictureCanvas.get(); }

  // Round(picture width x ScaleX) x Round(picture height x ScaleY). Raises EInvalidScale for
  // a scale that is not positive, and EOutOfResources for a size no bitmap can hold.
  TSize ScaledPageSize() const;
  // The finished page played onto the engine's page bitmap, made afresh at ScaledPageSize()
  // (TBitmap::Reset: the memory of the previous page is reused, so a long document touches
  // no new memory page after page); ApplyColorSettings runs on the empty bitmap first. The
  // bitmap is the engine's and stays valid until the next RasterizePage or the end of the
  // document; the encoder may change its pixels.
  TBitmap& RasterizePage();
  // The raster engines' colour settings, applied before the page is drawn. Base: nothing.
  virtual void ApplyColorSettings(TBitmap& bitmap) {}

  // FileName + CurrentPage (through OnNeedFileName) + "." + FileExtension.
  std::string PageFileName();
  // The per-page output rule: with OutputToUserStream the bytes go to UserStream at its
  // position; otherwise to PageFileName(), replacing any file, and the name joins
  // CreatedFiles. A file that cannot be created or written: DiscardOutput, then
  // EFileCreateError (always raised).
  void WritePageFile(const uint8_t* data, size_t size);
  void WritePageFile(const std::vector<uint8_t>& bytes) { WritePageFile(bytes.data(), bytes.size()); }
  void WritePageFile(const std::string& bytes) {
    WritePageFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }

  // Raises EInvalidScale unless both scales are positive numbers.
  void CheckScales() const;

private:
  void drawBackground(int w, int h);
  void prepareShape(const TPen& pen, const TBrush* brush);

  bool fMonochrome = false;
  TPixelFormat fPixelFormat = pfDevice;
  double fScaleY = 1.0, fScaleX = 1.0;
  std::unique_ptr<TMetafile> fPagePicture;
  std::unique_ptr<TMetafileCanvas> fPictureCanvas;
  std::unique_ptr<TBitmap> fPageBitmap;
};

}  // namespace quill
