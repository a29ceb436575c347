// TpqCustomPDFEngine: writes the pages and items of a document as one PDF 1.3 file.
//
// The file is written strictly front to back into one output stream (the output file or
// the caller's UserStream):
//   RenderDocBegin  header
//   RenderPageBegin the catalog (first page only); numbers for the page dictionary, its
//                   content stream and the stream's length; the page background
//   Render...       operators appended to the page's content buffer; image objects made
//                   while drawing wait in the pending buffer
//   RenderPageEnd   page dictionary, content stream, its length, then the pending objects
//   RenderDocEnd    page tree, shared resources, procedure set, fonts, extra objects,
//                   information dictionary, cross-reference table, trailer
// Objects 1..5 are fixed (catalog, page tree, information, procedure set, resources);
// every other number is handed out by NextObjectNumber when first needed.
//
// The virtual Write.../Encrypt... operations are the seams through which TpqExPDFEngine
// adds encryption, viewer preferences, transitions and outlines.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/pqCstPlnEng.h"
#include "pdf/pqExPDFFont.h"
#include "pdf/pqPDFContent.h"
#include "pdf/pqPDFWriter.h"

namespace quill {

struct TpqPDFShapedText;
class TpqPDFShapingFace;

enum TpqCompressionLevel : uint8_t { clFastest, clNormal, clMaxCompress };

// Compression of the page content streams (images, fonts and the CMap are always deflated
// at zlib's default level).
class TpqCompression {
public:
  void Assign(const TpqCompression& src) { *this = src; }
  bool Enabled() const { return fEnabled; }
  void SetEnabled(bool v) { fEnabled = v; }
  TpqCompressionLevel Level() const { return fLevel; }
  void SetLevel(TpqCompressionLevel v) { fLevel = v; }

private:
  bool fEnabled = true;
  TpqCompressionLevel fLevel = clMaxCompress;
};

class TpqPDFPreferences : public TpqPlainSheetPreferences {
public:
  using TpqPlainSheetPreferences::TpqPlainSheetPreferences;
  void Assign(const TpqPreferences& src) override;
  TpqTTFontEmbedding EmbedTrueTypeFonts() const { return fEmbedTrueTypeFonts; }
  void SetEmbedTrueTypeFonts(TpqTTFontEmbedding v) { fEmbedTrueTypeFonts = v; }

private:
  TpqTTFontEmbedding fEmbedTrueTypeFonts = etfNone;
};

// One output page: its dictionary's number and its size in points.
struct TpqPageInfo {
  int PageObject = 0;
  double Width = 0, Height = 0;
};

class TpqCustomPDFEngine : public TpqCustomPlainsheetEngine {
public:
  explicit TpqCustomPDFEngine(TComponent* owner = nullptr);
  ~TpqCustomPDFEngine() override;
  std::string ClassName() const override { return "TpqCustomPDFEngine"; }

  TpqCompression& Compression() { return fCompression; }
  void SetCompression(const TpqCompression& c) { fCompression.Assign(c); }
  TpqPDFPreferences& PDFPreferences() { return static_cast<TpqPDFPreferences&>(Preferences()); }
  TpqPDFFontEncoding FontEncoding() const { return fFontEncoding; }
  void SetFontEncoding(TpqPDFFontEncoding e) { fFontEncoding = e; }
  int InputXRes() const { return InputResolutionX(); }
  void SetInputXRes(int v) { SetInputResolutionX(v); }
  int InputYRes() const { return InputResolutionY(); }
  void SetInputYRes(int v) { SetInputResolutionY(v); }

  // ---- Writer primitives (valid between RenderDocBegin and the end of RenderDocEnd) ------
  int NextObjectNumber();
  void WriteObject(const std::string& text, int objectNumber, bool closeObject);
  // Deflates source into dest (at Compression's level index) or copies it; returns the
  // number of bytes written to dest.
  static int64_t CompressStream(TStream& source, TStream& dest, TpqCompressionLevel level, bool enabled);
  // Points per pixel: 72 / screen pixels per inch.
  static double PointsPerPixel();
  double XToPDF(double x) const;
  // Flips the axis against the current page's height (no flip before the page exists).
  double YToPDF(double y) const;
  // The date string of the open document ("D:" ... zone).
  const std::string& DateString() const;

protected:
  // ---- Render operations ------------------------------------------------------------------
  void RenderDocBegin() override;
  void RenderPageBegin() override;
  void RenderPageEnd() override;
  void RenderDocEnd() override;
  // One text item: background, the text (stretched to the measured width, rotated), its
  // underline and strike-out, and link annotations for the web addresses in it.
  void RenderText(TpqTextItem& item) override;
  // Image XObjects: written into the pending buffer while the page is drawn and shared by
  // every later item that can use the same pixels (see TpqPDFImageVariant).
  void RenderImage(TpqImageItem& item) override;
  // A pen of width 0 is written as PDF's thinnest line ("0 w").
  bool DrawsHairlines() const override { return true; }
  // An item with a clip is drawn inside a saved graphics state cut to the clip.
  bool ClipsItems() const override { return true; }
  void BeginItemClip(const TpqRect& clip) override;
  void RenderPolyPolygon(const TpqPoints& points, const std::vector<int>& parts, bool winding, const TPen& pen,
                         const TBrush* brush) override;
  void EndItemClip() override;
  void RenderLine(const TPen& pen, double x1, double y1, double x2, double y2) override;
  void RenderRectangle(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2) override;
  void RenderRoundRect(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2, double x3,
                       double y3) override;
  void RenderEllipse(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2) override;
  void RenderPolygon(const TpqPoints& points, int count, bool isClosed, const TPen& pen, const TBrush* brush) override;
  void RenderArc(const TPen& pen, double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                 double y4) override;
  void RenderPie(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2, double x3, double y3,
                 double x4, double y4) override;
  void RenderChord(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2, double x3,
                   double y3, double x4, double y4) override;
  void RenderPolyBezier(const TpqPoints& points, int count, const TPen& pen) override;
  bool CheckImageFormat(TpqOutputImageFormat format, std::string& errorMessage) override;
  std::unique_ptr<TpqPreferences> GetPreferencesClass() const override;

  // ---- Seams for the extended engine ------------------------------------------------------
  virtual void WriteCatalogEntries(std::string& text);
  virtual void WritePageEntries(std::string& text);
  // Called in RenderDocEnd just before the information dictionary. Base: nothing.
  virtual void WriteExtraObjects() {}
  virtual void WriteTrailerEntries(std::string& text);
  // Every stream's bytes pass through here after compression, before they are copied out.
  virtual void EncryptStream(TMemoryStream& data, int64_t size, int generation, int objectNumber) {}
  virtual void EncryptString(const std::string& text, int objectNumber, std::string& result, int generation) {
    result = text;
  }

  // ---- Helpers for the page content -------------------------------------------------------
  // Appends text to the current page's content stream.
  void AppendContent(const std::string& text);
  // Places a finished object (header to "endobj") in the pending buffer; it is written
  // after the current page's length object.
  void AddPendingObject(int objectNumber, const std::string& bytes);
  // The font resource for font, created (and numbered) on first use; its index is n of /Fn.
  std::pair<TpqPDFExtendedFont*, int> FontResource(const TFont& font);
  // The font resource for an item of composite code-page text when that font draws it
  // whole glyph by glyph (a TrueType face with every character, no shaping needed);
  // {nullptr, -1} otherwise.
  std::pair<TpqPDFExtendedFont*, int> CodePageFontResource(const TpqTextItem& item);
  static bool DrawsCodePageText(const TpqPDFExtendedFont& font, const TpqTextItem& item);
  // The glyph-coded (composite) font resource of the font file that draws font, one for
  // each file whatever the character set, created on first use.
  std::pair<TpqPDFExtendedFont*, int> GlyphFontResource(const TFont& font);
  const TpqPageInfo* CurrentPageInfo() const;
  // Points per pixel and the current page's height, for the content blocks.
  TpqPDFGeometry Geometry() const;
  // The record of an output page by its 1-based number; nil for a page not output.
  const TpqPageInfo* OutputPageInfo(int pageNo) const;

private:
  struct WriterState;
  void OpenOutput();
  void WritePageTree();
  void WriteResources();
  void WriteProcSet();
  void WriteFonts();
  void WriteInfo();
  void RenderBackground();
  void WriteBackgroundImage();
  void WriteBackgroundPattern(int patternObject);
  // Text that a simple font cannot draw (another character set, characters kept beside
  // the bytes): shaped, with fallback faces for what the font lacks.
  TpqPDFShapedText ShapeItemText(const TpqTextItem& item);
  // The glyph-showing operators of shaped text, starting in font resource firstFont.
  std::string ShapedTextOperators(const TpqPDFShapedText& shaped, int firstFont, int size);
  const TpqPDFShapingFace* ShapingFace(int fontIndex) const;
  void RenderTextLinks(const TpqTextItem& item, const std::string& text, double x0, double top, double bottom);
  // Draws the image resource `name` at the item's place (with its frame when it has one).
  void appendImagePlacement(const TpqImageItem& item, const std::string& name);
  std::string InfoEntry(const char* key, const std::string& value);
  std::string InfoTextEntry(const char* key, const std::string& text);

  TpqCompression fCompression;
  TpqPDFFontEncoding fFontEncoding = feWinAnsiEncoding;
  std::unique_ptr<WriterState> fState;
};

}  // namespace quill
