// TpqClipboard: puts a document on the clipboard instead of in a file. It draws nothing
// itself: an inner engine chosen by OutputFormat receives every drawing operation and
// writes into a memory stream, which goes to the clipboard (vcl::ClipboardSet, platform/
// Hooks.h) under the formats below. The library's default clipboard is an in-process store;
// the desktop app installs the system clipboard (viewer/pqClipboardHook.h).
//
//   OutputFormat  inner engine     clipboard formats (when)
//   ofText        TpqTextEngine    text/plain: the text in the system code page (EndDoc)
//   ofSYLK        TpqSYLKEngine    ClipboardSYLKFormat: the SYLK file (EndDoc)
//   ofDIF         TpqDIFEngine     ClipboardDIFFormat: the DIF file (EndDoc)
//   ofBMP         TpqBMPEngine     image/bmp: the BMP file; image/png: the same page as PNG
//                                  (after every page: the last page stays)
//   ofMetafile    TpqEMFEngine     image/emf and image/x-emf: the EMF; image/png: the page
//                                  rendered (after every page: the last page stays)
//
// The clipboard takes lengths with the data, so text goes without the terminating zero
// byte a C string would need.
//
// Forwarding: Font, Pen and Brush are the clipboard engine's own and are copied into the
// inner engine before each drawing operation that uses them (TextFormatting with BeginPara,
// TableSettings with BeginTable, ImageSettings with the image operations, Page with
// NewPage); BeginDoc also hands over MeasurementUnit, Page, ItemsToRender, PagesToRender,
// SetupDialog, DocInfo and Preferences.ShowSetupDialog, and each drawing operation the
// OriginMode. The clipboard engine never has a document of its own: SaveEngineState gives
// -1 and DocumentOpen() is false; Inner() tells whether the inner one is open.
#pragma once

#include <memory>
#include <string>

#include "engine/pqCstDocEng.h"

namespace quill {

enum TpqOutputFormat : uint8_t { ofText, ofSYLK, ofDIF, ofBMP, ofMetafile };

// Clipboard format names the spreadsheet programs on the desktop accept for SYLK and DIF.
extern const char* const ClipboardSYLKFormat;
extern const char* const ClipboardDIFFormat;

class TpqClipboard : public TpqCustomDocumentEngine {
public:
  explicit TpqClipboard(TComponent* owner = nullptr);
  ~TpqClipboard() override;
  std::string ClassName() const override { return "TpqClipboard"; }

  TpqOutputFormat OutputFormat() const { return fOutputFormat; }
  // Replaces the inner engine by a new one of the format's class. Set it before BeginDoc:
  // changing it while a document is open raises EInvalidEngineState.
  void SetOutputFormat(TpqOutputFormat format);
  // The inner engine (for its own settings, such as the BMP engine's PixelFormat).
  TpqCustomDocumentEngine& Inner() const { return *fInner; }

  // Preferences go to the inner engine as well.
  void SetPreferences(const TpqPreferences& p) override;

  void BeginDoc() override;
  void EndDoc() override;
  void NewPage() override;
  void TextOut(double x, double y, const std::string& text) override;
  void TableCellText(int column, const std::string& text) override;
  double ParagraphText(const std::string& text) override;
  void TextBox(const TpqRect& rect, const std::string& text, TpqHAlignment hAlign, TpqVAlignment vAlign) override;
  void SetTextRotation(int angle) override;
  void DrawImage(double x, double y, const TGraphic& graphic) override;
  void DrawImageRect(const TpqRect& rect, const TGraphic& graphic) override;
  void DrawImageIndex(const TpqRect& rect, int imageIndex) override;
  void TableCellImage(int column, double width, double height, const TGraphic& graphic) override;
  int AddImage(const TGraphic& graphic) override;
  void Line(double x1, double y1, double x2, double y2) override;
  void Rectangle(double x1, double y1, double x2, double y2, bool isFill) override;
  void RoundRect(double x1, double y1, double x2, double y2, double x3, double y3, bool isFill) override;
  void Ellipse(double x1, double y1, double x2, double y2, bool isFill) override;
  void Polygon(const TpqPoints& points, bool isFill) override;
  void PolyLine(const TpqPoints& points) override;
  void Arc(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4) override;
  void Pie(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4,
           bool isFill) override;
  void Chord(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4,
             bool isFill) override;
  void PolyBezier(const TpqPoints& points) override;
  void BeginPara() override;
  void EndPara() override;
  TpqColumnList* BeginTable(double x, double y, int columnCount) override;
  double NewRow(double height) override;
  double NewRow() override;
  void EndTable() override;
  void PlayMetafile(const TMetafile& metafile) override;
  void PlayMetafile(double x, double y, const TMetafile& metafile) override;
  void BeginHeader() override;
  void EndHeader() override;
  void BeginFooter() override;
  void EndFooter() override;
  void BeginWatermark() override;
  void EndWatermark() override;
  void SetActivePage(int pageNo) override;

private:
  std::unique_ptr<TpqCustomDocumentEngine> createInner(TpqOutputFormat format);
  // Copies Font, Pen and Brush (and the origin mode) into the inner engine.
  TpqCustomDocumentEngine& withDrawingTools();
  void innerPageEnded();
  void putOnClipboard();

  TpqOutputFormat fOutputFormat = ofText;
  std::unique_ptr<TpqCustomDocumentEngine> fInner;
  std::unique_ptr<TMemoryStream> fStream;
};

}  // namespace quill
