// TpqRTFEngine: writes a document as one Rich Text Format file, each page a section with
// the page's own size and margins.
//
// Text is written in one of two layouts: every text item as an absolutely positioned frame
// (etPositionalAccuracy, the page looks exactly as drawn), or the page's texts gathered into
// lines of tab-separated cells placed at each line's height (etEaseOfEditing, comfortable to
// edit in a word processor). Lines, rectangles, ellipses, polygons and text boxes become
// drawing objects, images and rotated text become pictures in positioned frames (JPEG, PNG,
// EMF or a bitmap inside a Windows metafile), tables become table rows, paragraphs flow in
// the section. Web addresses in text become hyperlink fields.
//
// The document is collected in memory and written at EndDoc, after the font and colour
// tables that its text refers to.
#pragma once

#include <optional>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/pqCstPlnEng.h"

namespace quill {

enum TpqRTFEncodingType : uint8_t { etPositionalAccuracy, etEaseOfEditing };

class TpqRTFPreferences : public TpqPlainSheetPreferences {
public:
  using TpqPlainSheetPreferences::TpqPlainSheetPreferences;
  void Assign(const TpqPreferences& src) override;
  // Picture data as raw bytes after \bin instead of hexadecimal (never for bitmaps).
  bool GraphicDataInBinary() const { return fGraphicDataInBinary; }
  void SetGraphicDataInBinary(bool v) { fGraphicDataInBinary = v; }
  // Metafiles handed to PlayMetafile become pictures instead of being replayed into items.
  bool MetafileAsImage() const { return fMetafileAsImage; }
  void SetMetafileAsImage(bool v) { fMetafileAsImage = v; }

private:
  bool fGraphicDataInBinary = false;
  bool fMetafileAsImage = false;
};

// A named position on a page (pixels), written as an RTF bookmark.
class TpqBookmarkItem : public TpqDocumentItem {
public:
  std::string Name;
  double X = 0, Y = 0;
};

// A line of tab-separated texts with its own stops (pixels), spacing and font.
class TpqTabItem : public TpqDocumentItem {
public:
  double SpaceBefore = 0;  // pixels
  double LineSpacing = 1;  // factor of the line height
  double TabInterval = 0;  // pixels between default stops; 0 = none
  TStrings Texts;
  std::vector<int> TabStops;  // pixels
  TFont Font;
};

class TpqRTFEngine : public TpqCustomPlainsheetEngine {
public:
  explicit TpqRTFEngine(TComponent* owner = nullptr);
  ~TpqRTFEngine() override;
  std::string ClassName() const override { return "TpqRTFEngine"; }

  TpqRTFPreferences& RTFPreferences() { return static_cast<TpqRTFPreferences&>(Preferences()); }
  TpqRTFEncodingType DocumentEncodingType() const { return fEncoding; }
  void SetDocumentEncodingType(TpqRTFEncodingType t) { fEncoding = t; }
  // dtTile is refused with a message box; the value stays.
  void SetBackgroundImageDisplayType(TpqBackgroundDisplayType t) override;

  // Place a bookmark (position in the measurement unit, inside the drawing area) or a tab
  // line on the current page or band. Nothing happens without an open document.
  void AddBookmark(const std::string& name, double x, double y);
  void AddTabLine(std::unique_ptr<TpqTabItem> item);

protected:
  void RenderDocBegin() override;
  void RenderDocEnd() override;
  void RenderPageBegin() override;
  void RenderPageEnd() override;
  void RenderText(TpqTextItem& item) override;
  void RenderTextBox(TpqTextBoxItem& item) override;
  void RenderParagraph(TpqParagraphItem& item) override;
  void RenderImage(TpqImageItem& item) override;
  void RenderTable(TpqTableItem& item) override;
  void RenderOtherItem(TpqDocumentItem& item) override;
  void RenderLine(const TPen& pen, double x1, double y1, double x2, double y2) override;
  void RenderRectangle(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2) override;
  void RenderRoundRect(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2, double x3,
                       double y3) override;
  void RenderEllipse(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2) override;
  // Polygons and polylines are shape objects of free form: readers that take the older
  // drawing objects' polygons draw only their first two points.
  void RenderPolygon(const TpqPoints& points, int count, bool isClosed, const TPen& pen, const TBrush* brush) override;
  // One shape object of several figures: readers fill those by the alternate rule, so a
  // winding fill keeps the figures that rule needs (AlternateFillFigures). Figures whose
  // outlines cross under the winding rule, and hatched fills, go as the base draws them.
  void RenderPolyPolygon(const TpqPoints& points, const std::vector<int>& parts, bool winding, const TPen& pen,
                         const TBrush* brush) override;
  // Readers draw the document's pictures opaque (a transparent colour included).
  bool PicturesShowThrough() const override { return false; }
  void RenderBitmap(const TBitmap& bitmap, double x, double y) override;
  void RenderTextList(TpqItemList& list) override;
  // RTF has no clip of its own: an item wholly inside its clip is written as it is, one
  // wholly outside is left out, and a shape or picture the clip cuts goes as a picture of the
  // part inside (RenderBitmap cuts every picture to the clip); cut text stays whole text.
  bool ClipsItems() const override { return true; }
  void BeginItemClip(const TpqRect& clip) override { fClip = clip; }
  void EndItemClip() override { fClip.reset(); }
  void RenderMetafile(const TMetafile& metafile, double x, double y) override;
  bool CheckImageFormat(TpqOutputImageFormat format, std::string& errorMessage) override;
  std::unique_ptr<TpqPreferences> GetPreferencesClass() const override;

private:
  // A shape object of free form through the figures (each closed when closed is set), with
  // the pen's outline and the brush's solid fill (none without a brush).
  void freeform(const std::vector<TpqPoints>& figures, bool closed, const TPen& pen, const TBrush* brush);
  // A shape object in the box (pixels), of the geometry's properties, with the pen's outline
  // and the brush's solid fill (none without a brush), holding the text group given.
  void shapeObject(const TpqRect& box, const std::string& geometry, const TPen& pen, const TBrush* brush,
                   const std::string& text = "");
  enum class ClipPart { Inside, Outside, Cut };
  // Where the box (l, t, r, b) lies against the clip of the item being written.
  ClipPart clipPart(double l, double t, double r, double b) const;
  std::optional<TpqRect> fClip;
  // Where band-routed output goes: the header (header and watermark bands), the footer or
  // the body.
  std::string& routed();
  int fontIndex(const TFont& font);
  int colorIndex(TColor color);
  std::string fontAttributes(const TFont& font);
  std::string charShading(const TBrush& brush);
  // "\\expndtwN" that keeps a line the width the page gave it, N at most limit either way;
  // empty when it needs none.
  std::string characterSpacing(const std::string& line, double advance, const TFont& font, long long limit);
  std::string paraShading(const TBrush& brush);
  std::string borderAttributes(const TPen& pen, const TpqFrame* frame);
  std::string linked(const std::string& escapedText);
  std::string lineText(const TpqTextItem& item, size_t i);
  TStrings itemLines(const TpqTextItem& item);
  std::string picture(const TpqImageItem& item);
  std::string makePicture(const TpqImageItem& item);
  std::string pictureData(const std::string& keyword, const std::string& sizes, const std::string& bytes,
                          bool bitmapWrapper, int w, int h);
  void shape(const std::string& kind, const std::string& geometry, const TPen& pen, const TBrush* brush);
  void writeTabLines(TpqItemList& list);
  void writeTabItem(const TpqTabItem& item);

  TpqRTFEncodingType fEncoding = etPositionalAccuracy;
  TStream* fOut = nullptr;
  std::unique_ptr<TFileStream> fFile;
  std::string fBody, fHeader, fFooter;
  bool fBackgroundPass = false;     // the background picture goes to the first page's header
  std::vector<std::string> fFonts;  // name + '\0' + charset, first use first
  std::unordered_map<std::string, int> fFontIndex;
  bool fUnicode = false;          // a \u word was written: the header names \uc1
  std::vector<uint32_t> fColors;  // RGB, first use first; index = position + 1
  std::unordered_map<uint32_t, int> fColorIndex;
  int fLH = 0;
  std::unordered_map<std::string, std::string> fPictures;  // picture text by image drawing
};

}  // namespace quill
