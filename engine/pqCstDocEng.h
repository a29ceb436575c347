// TpqCustomDocumentEngine: the base of every output engine.
//
// An engine does not write its format while the caller draws. Between BeginDoc and EndDoc
// every drawing operation records an item (pqDocItems.h) on the current page or band, in
// pixels. When a page is output (at EndDoc, or at the next NewPage when
// Preferences.ProcessAfterEachPage is on) the engine hands the items back, one call per
// item, to the protected Render... operations, which each concrete engine overrides to write
// its format. Callers may also paint with the platform's canvas calls on Canvas(); what they
// paint is recorded into the page's metafile and turned into items through RenderMetafile
// when the page is closed.
//
// Conventions of this unit:
// - Public coordinates and lengths are in MeasurementUnit (default inches) and relative to
//   the drawing area (see SetOriginMode); render operations receive page pixels.
// - Setters taking an object copy it (Assign); the engine never adopts or frees a caller's
//   object. Getters return the engine's own object, which callers may change in place.
// - Reportable errors follow one convention (ReportError): with OnErrorMessage assigned the
//   handler receives the exception and the failed operation simply has no effect; otherwise
//   the exception is thrown. File-creation errors are always thrown.
// - Operations called with no document open, or of an item kind the engine does not record
//   or ItemsToRender filters out, do nothing (see each operation for its result).
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/pqClasses.h"
#include "engine/pqDocItems.h"
#include "engine/pqDocTypes.h"
#include "engine/pqDocUtils.h"
#include "engine/pqSettings.h"
#include "platform/Classes.h"
#include "platform/Graphics.h"
#include "platform/Hooks.h"
#include "platform/Metafile.h"

namespace quill {

// The figures of a shape of several (TpqShapeItem::Parts: the point counts in order); a count
// that runs past the points ends the list.
std::vector<TpqPoints> SplitFigures(const TpqPoints& points, const std::vector<int>& parts);
// One polygon through every figure, each joined to the first figure's start and back again:
// the joins are travelled both ways and cancel out, so a fill of it by either rule fills the
// figures together and inner figures cut their holes.
TpqPoints JoinFigures(const std::vector<TpqPoints>& figures);
// Whether the bounds of one figure lie within those of another (a hole, a ring).
bool FiguresNest(const std::vector<TpqPoints>& figures);
// The figures whose fill by the alternate rule (a point is inside when a ray from it crosses
// the outlines an odd number of times) covers what the figures fill by the given rule, for
// outputs whose shapes hold several figures but fill only by the alternate rule. The
// alternate rule keeps them all. The winding rule keeps each figure whose region (inside it,
// outside the figures within it) is filled otherwise than the region around it: a hole drawn
// the same way round as its outer figure is filled, so its figure is dropped. A figure that
// crosses itself counts as the loop its area says. Nothing when the outlines of two figures
// cross or a figure has fewer than three points (the rules then differ in ways no choice of
// figures mends), or when the figures whose bounds meet have more than 5e7 pairs of edges
// between them to try.
std::optional<std::vector<TpqPoints>> AlternateFillFigures(const std::vector<TpqPoints>& figures, bool winding);

class TpqCustomDocumentEngine;
class TpqDocSettings;

// ---- Events --------------------------------------------------------------------------
using TpqNotifyEvent = std::function<void(TComponent& sender)>;
using TpqErrorMessageEvent = std::function<void(TComponent& sender, const Exception& e)>;
// Called for each cell of a table while it is output; row -1 is the title row. The handler
// may change the pen and brush the cell is drawn with.
using TpqOnCellDrawEvent = std::function<void(int row, int column, TPen& pen, TBrush& brush)>;
// Used by image engines that write one file a page.
using TpqOnNeedFileNameEvent = std::function<void(TComponent& sender, std::string& fileName, int pageNo)>;

// ---- Setup dialog base -----------------------------------------------------------------
// The modal settings dialog of an engine. BeginDoc sets Engine before ShowModal and clears
// it afterwards. The base shows nothing and answers mrOk.
class TpqBaseDlg : public TComponent {
public:
  explicit TpqBaseDlg(TComponent* owner = nullptr) : TComponent(owner) {}
  virtual int ShowModal() { return mrOk; }
  TpqCustomDocumentEngine* Engine = nullptr;  // not owned
};

// ---- Metafile processor seam -------------------------------------------------------------
// RenderMetafile hands an enhanced metafile to the metafile processor (pqMetafileProcessor.h),
// with the metafile's origin at (originX, originY) page pixels. A hook installed here
// replaces the processor (tests use it to watch the replay); nullptr restores it.
using TpqMetafileReplayHook =
    std::function<void(TpqCustomDocumentEngine& engine, const TMetafile& metafile, double originX, double originY)>;
void SetMetafileProcessor(TpqMetafileReplayHook processor);
const TpqMetafileReplayHook& MetafileProcessor();

class TpqMetafileProcessor;

class TpqCustomDocumentEngine : public TpqComponent {
  // The processor appends its items straight to the current lists and the image list,
  // as the drawing operations do, but without their unit conversion and area test.
  friend class TpqMetafileProcessor;

public:
  explicit TpqCustomDocumentEngine(TComponent* owner = nullptr);
  ~TpqCustomDocumentEngine() override;

  // The class name of the engine (setup dialogs are chosen by it).
  virtual std::string ClassName() const { return "TpqCustomDocumentEngine"; }

  // ---- Document settings (the 17 settings, in interface order) ------------------------
  TColor BackgroundColor() const { return fBackgroundColor; }
  virtual void SetBackgroundColor(TColor c) { fBackgroundColor = c; }
  TPicture& BackgroundImage() { return fBackgroundImage; }
  virtual void SetBackgroundImage(const TPicture& p) { fBackgroundImage.Assign(p); }
  TpqBackgroundDisplayType BackgroundImageDisplayType() const { return fBackgroundDisplayType; }
  virtual void SetBackgroundImageDisplayType(TpqBackgroundDisplayType t) { fBackgroundDisplayType = t; }
  TBrush& Brush() { return fBrush; }
  virtual void SetBrush(const TBrush& b) { fBrush.Assign(b); }
  TFont& DefaultFont() { return fDefaultFont; }
  virtual void SetDefaultFont(const TFont& f) { fDefaultFont.Assign(f); }
  const std::string& FileDescription() const { return fFileDescription; }
  virtual void SetFileDescription(const std::string& s) { fFileDescription = s; }
  TpqDocInfo& DocInfo() { return *fDocInfo; }
  virtual void SetDocInfo(const TpqDocInfo& d) { fDocInfo->Assign(d); }
  const std::string& FileExtension() const { return fFileExtension; }
  virtual void SetFileExtension(const std::string& s) { fFileExtension = s; }
  const std::string& FileName() const { return fFileName; }
  // Strips the extension; ignored while a document is open.
  virtual void SetFileName(const std::string& name);
  TFont& Font() { return fFont; }
  virtual void SetFont(const TFont& f) { fFont.Assign(f); }
  TpqFrame& Frame() { return fFrame; }
  virtual void SetFrame(const TpqFrame& f) { fFrame.Assign(f); }
  TpqImageSettings& ImageSettings() { return *fImageSettings; }
  virtual void SetImageSettings(const TpqImageSettings& s) { fImageSettings->Assign(s); }
  TpqPageSettings& Page() { return *fPage; }
  virtual void SetPage(const TpqPageSettings& p) { fPage->Assign(p); }
  TPen& Pen() { return fPen; }
  virtual void SetPen(const TPen& p) { fPen.Assign(p); }
  TpqPreferences& Preferences() { return *fPreferences; }
  virtual void SetPreferences(const TpqPreferences& p) { fPreferences->Assign(p); }
  TpqTableSettings& TableSettings() { return *fTableSettings; }
  // Copies the caller's values, converting the lengths from the engine's unit to pixels.
  virtual void SetTableSettings(const TpqTableSettings& s);
  TpqTextFormatting& TextFormatting() { return *fTextFormatting; }
  // Copies the caller's values, converting the lengths from the engine's unit to pixels.
  virtual void SetTextFormatting(const TpqTextFormatting& f);

  // ---- Other properties -----------------------------------------------------------------
  TpqItemsToRender ItemsToRender() const { return fItemsToRender; }
  void SetItemsToRender(TpqItemsToRender items) { fItemsToRender = items; }
  // '' = every page; else numbers and ranges separated by commas ("1,3,5-12", "-2", "4-").
  const std::string& PagesToRender() const { return fPagesToRender; }
  void SetPagesToRender(const std::string& s) { fPagesToRender = s; }
  // Whether page n passes PagesToRender (EConvertError for an empty element).
  bool PageInRange(int n) const;
  TpqUnitType MeasurementUnit() const { return fUnit; }
  // Hands the factor to Page, TextFormatting and TableSettings: their stored pixels stay.
  void SetMeasurementUnit(TpqUnitType u);
  double UnitFactor() const { return fFactor; }
  TpqBaseDlg* SetupDialog() const { return fSetupDialog; }
  void SetSetupDialog(TpqBaseDlg* dlg);
  TpqDocSettings* Settings() const { return fSettings; }
  // Detaches from the old shared settings and attaches to the new one, which copies the
  // shared values into this engine.
  void SetSettings(TpqDocSettings* s);
  TpqEMailInfo& EMailInfo() { return fEMailInfo; }
  TStream* UserStream() const { return fUserStream; }
  // Not owned; ignored while a document is open.
  void SetUserStream(TStream* s);
  int InputResolutionX() const { return fInputResolutionX; }
  void SetInputResolutionX(int v) { fInputResolutionX = v; }
  int InputResolutionY() const { return fInputResolutionY; }
  void SetInputResolutionY(int v) { fInputResolutionY = v; }
  TpqEngineStatus Status() const { return fStatus; }
  TpqEngineCapabilities Capabilities() const { return fCapabilities; }
  TpqOriginMode OriginMode() const { return fOriginMode; }
  // Stores the mode and recomputes the drawing area.
  void SetOriginMode(TpqOriginMode mode);
  int TextRotation() const { return fTextRotation; }
  // Pixels; text items whose tops differ by less than this are on one line when sorting.
  double LineTolerance() const { return fLineTolerance; }
  void SetLineTolerance(double px) { fLineTolerance = px; }
  bool SortText() const { return fSortText; }

  // ---- Events ---------------------------------------------------------------------------
  TpqNotifyEvent OnBeginDoc, OnEndDoc, OnBeginPage, OnEndPage;
  TpqErrorMessageEvent OnErrorMessage;
  TpqOnCellDrawEvent OnCellDraw;

  // ---- Document state -------------------------------------------------------------------
  bool DocumentOpen() const { return fOpen; }
  int CurrentPage() const { return fCurrentPage; }
  int PageCount() const { return fPageCount; }
  // The 0-based page record; nil outside the list or once the page has been output.
  TpqPageItem* GetPageItem(int index) const;
  // The band record (header, footer, watermark) while a document is open; nil otherwise.
  TpqBandItem* GetBandItem(TpqBand band) const;
  TpqBand CurrentBand() const { return fCurrentBand; }
  // The drawing area in page pixels, as last computed.
  const TpqRect& DrawingArea() const { return fArea; }
  // The current page's metafile canvas; nil while no document is open.
  TCanvas* Canvas() const { return fCanvas.get(); }
  // Files created through CreateOutputFile since the last BeginDoc (kept after EndDoc so
  // callers can tell where the output went; emptied by DiscardOutput).
  const TStrings& CreatedFiles() const { return fCreatedFiles; }
  // Pictures left out of the last document because they could not be made (PictureSkipped).
  int PicturesSkipped() const { return fPicturesSkipped; }
  // The stored graphic; nil outside the image list.
  TGraphic* GetImage(int index) const;
  int ImageCount() const { return static_cast<int>(fImages.size()); }
  int EngineStateCount() const { return static_cast<int>(fStates.size()); }

  // Creates or truncates fileName for writing and records it in CreatedFiles. On failure:
  // Status esFailed, DiscardOutput, and EFileCreateError is thrown (never routed to
  // OnErrorMessage).
  std::unique_ptr<TFileStream> CreateOutputFile(const std::string& fileName);
  // Deletes every created file that exists and closes the document without output.
  void DiscardOutput();
  // Copies CreatedFiles into EMailInfo's attachment list.
  virtual void PrepareEMailInfo();

  // ---- Public operations (the order of the engine's drawing interface) -------------------
  // Shows the setup dialog when Preferences.ShowSetupDialog is on (Cancel: Status
  // esCancelled, no document), fires OnBeginDoc, opens the document, saves the graphic
  // state, begins page 1 and calls RenderDocBegin. Does nothing while a document is open.
  virtual void BeginDoc();
  // Outputs the pages not yet output, calls RenderDocEnd, opens the first created file when
  // OpenAfterCreate is on, restores the BeginDoc state and closes the document.
  virtual void EndDoc();
  // Closes the current page (outputting it at once with ProcessAfterEachPage) and begins the
  // next one with a copy of Page.
  virtual void NewPage();
  virtual void TextOut(double x, double y, const std::string& text);
  virtual void TableCellText(int column, const std::string& text);
  // Returns the room left in the open paragraph, in the unit; negative when lines were cut.
  virtual double ParagraphText(const std::string& text);
  virtual void TextBox(const TpqRect& rect, const std::string& text, TpqHAlignment hAlign, TpqVAlignment vAlign);
  // Rotation := angle mod 360 (keeping the sign of angle); used by TextOut only.
  virtual void SetTextRotation(int angle);
  virtual void DrawImage(double x, double y, const TGraphic& graphic);
  virtual void DrawImageRect(const TpqRect& rect, const TGraphic& graphic);
  virtual void DrawImageIndex(const TpqRect& rect, int imageIndex);
  virtual void TableCellImage(int column, double width, double height, const TGraphic& graphic);
  // Copies a bitmap, icon, metafile, JPEG or GIF image into the image list and returns its
  // index; another class reports EUnsupportedGrahpics. -1 when nothing was added.
  virtual int AddImage(const TGraphic& graphic);
  virtual void Line(double x1, double y1, double x2, double y2);
  virtual void Rectangle(double x1, double y1, double x2, double y2, bool isFill);
  // (x3, y3) is the corner ellipse's width and height.
  virtual void RoundRect(double x1, double y1, double x2, double y2, double x3, double y3, bool isFill);
  virtual void Ellipse(double x1, double y1, double x2, double y2, bool isFill);
  virtual void Polygon(const TpqPoints& points, bool isFill);
  virtual void PolyLine(const TpqPoints& points);
  // Bounding rectangle (x1, y1)-(x2, y2), start radial point (x3, y3), end (x4, y4).
  virtual void Arc(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4);
  virtual void Pie(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4, bool isFill);
  virtual void Chord(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4,
                     bool isFill);
  virtual void PolyBezier(const TpqPoints& points);
  virtual void BeginPara();
  virtual void EndPara();
  // Returns the new table's columns (set Width in the unit, Alignment, Title), or nil.
  virtual TpqColumnList* BeginTable(double x, double y, int columnCount);
  // Returns the room below the new row in pixels, or -1 without an open table.
  virtual double NewRow(double height);
  virtual double NewRow();
  virtual void EndTable();
  virtual void PlayMetafile(const TMetafile& metafile);
  virtual void PlayMetafile(double x, double y, const TMetafile& metafile);
  virtual void BeginHeader();
  virtual void EndHeader();
  virtual void BeginFooter();
  virtual void EndFooter();
  virtual void BeginWatermark();
  virtual void EndWatermark();
  // Returns the new state's index, or -1 with no document open.
  virtual int SaveEngineState();
  // -1 = the last saved state; the state stays in the list.
  virtual void RestoreEngineState(int index);
  virtual void ClearEngineStates();
  // Makes a page not yet output current again (ignored with ProcessAfterEachPage).
  virtual void SetActivePage(int pageNo);
  // Extent of text in font, in pixels. Every measurement of the engine goes through here.
  virtual TSize TextSize(const std::string& text, const TFont& font);

protected:
  // ---- Render operations: the hooks concrete engines override --------------------------
  // All coordinates that reach a render operation are pixels on the page. During page
  // output CurrentBand() tells which band is being written; the drawing area is not
  // recomputed then.

  // Start of one page's output, after OnBeginPage. Base: nothing.
  virtual void RenderPageBegin() {}
  // End of one page's output, before OnEndPage. Base: nothing.
  virtual void RenderPageEnd() {}
  // Once, in BeginDoc, after page 1 exists. Engines create their file (CreateOutputFile) or
  // take UserStream here. Base: nothing.
  virtual void RenderDocBegin() {}
  // Once, in EndDoc, after every page was output. Engines write trailers and close their
  // files here. Base: nothing.
  virtual void RenderDocEnd() {}
  // A text item (also each line the base text box, paragraph and table renderers emit, as
  // a temporary item). Base: nothing.
  virtual void RenderText(TpqTextItem& item) {}
  // A text box. Base: RenderRectangle for the border with the item's pen and brush, then the
  // lines with the boxed-lines rule (RenderBoxedLines) on a clear brush.
  virtual void RenderTextBox(TpqTextBoxItem& item);
  // A closed paragraph. Base: one RenderText per line, aligned and indented.
  virtual void RenderParagraph(TpqParagraphItem& item);
  // An image item (the graphic is GetImage(item.ImageIndex)). Base: nothing.
  virtual void RenderImage(TpqImageItem& item) {}
  // A table. Base: the title row (row -1) and each row in turn while it starts above
  // Y + MaxHeight, each column while it starts inside MaxWidth: OnCellDraw, the cell
  // rectangle through RenderRectangle, then the cell's first item (text through the
  // boxed-lines rule, an image through RenderImage).
  virtual void RenderTable(TpqTableItem& item);
  // An item of a class the base does not know. Base: nothing.
  virtual void RenderOtherItem(TpqDocumentItem& item) {}
  // Whether the shape operations draw a pen of width 0 as the thinnest line the output
  // device has (shapes marked as hairlines then get one). Base: no, they get one pixel.
  virtual bool DrawsHairlines() const { return false; }
  // A filled shape of several figures (TpqShapeItem::Parts), one fill over all of them so
  // inner figures cut holes. Base: figures apart as polygons of their own; nested
  // ones filled as one picture through RenderShapeViaBitmap, then outlined one by one.
  virtual void RenderPolyPolygon(const TpqPoints& points, const std::vector<int>& parts, bool winding, const TPen& pen,
                                 const TBrush* brush);
  // Whether the output's readers show what lies under the transparent colour of a picture
  // passed to RenderBitmap. Where they do not, a shape with holes gives each figure a polygon
  // of its own (the holes filled) rather than a picture that hides what lies beneath. Base: yes.
  virtual bool PicturesShowThrough() const { return true; }
  // Whether the engine cuts an item to its Clip: RenderItem brackets the item's render
  // call with BeginItemClip and EndItemClip. Base: no (items are drawn whole).
  virtual bool ClipsItems() const { return false; }
  virtual void BeginItemClip(const TpqRect& clip) {}
  virtual void EndItemClip() {}
  // Shapes. A nil brush means no fill. Base: draw the shape through RenderShapeViaBitmap.
  virtual void RenderLine(const TPen& pen, double x1, double y1, double x2, double y2);
  virtual void RenderRectangle(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2);
  virtual void RenderRoundRect(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2,
                               double x3, double y3);
  virtual void RenderEllipse(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2);
  // isClosed: polygon (kind 4) or polyline (kind 5).
  virtual void RenderPolygon(const TpqPoints& points, int count, bool isClosed, const TPen& pen, const TBrush* brush);
  virtual void RenderArc(const TPen& pen, double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                         double y4);
  virtual void RenderPie(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2, double x3,
                         double y3, double x4, double y4);
  virtual void RenderChord(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2, double x3,
                           double y3, double x4, double y4);
  virtual void RenderPolyBezier(const TpqPoints& points, int count, const TPen& pen);
  // A bitmap at (x, y): the raster fallback of the base shape renderers. Base: nothing.
  virtual void RenderBitmap(const TBitmap& bitmap, double x, double y) {}
  // A text list (sorted when the engine sorts text) before its band's item list. Base:
  // RenderText for each text item in it.
  virtual void RenderTextList(TpqItemList& list);
  // Replays an enhanced metafile with its origin at (Left + x, Top + y) of the current
  // drawing area; the items it makes go to the current lists. Base: a TpqMetafileProcessor
  // (or the hook installed with SetMetafileProcessor).
  virtual void RenderMetafile(const TMetafile& metafile, double x, double y);
  // Before a text list is output. Base: stable sort by Y, then by X within each line
  // (items within LineTolerance of a line's first top).
  virtual void SortTextItems(TpqItemList& list);
  // The ImageSettings.OutputImageFormat check: False with a message refuses the format.
  // Base: True.
  virtual bool CheckImageFormat(TpqOutputImageFormat format, std::string& errorMessage) { return true; }
  // BeginDoc, when ShowSetupDialog is on and no SetupDialog component is set; returns the
  // modal result. Base: the platform's setup-dialog hook for ClassName() (headless: mrOk).
  virtual int ExecuteSetupDialog();
  // The class of Preferences. Base: TpqPreferences. The base constructor cannot reach an
  // override, so a derived constructor that overrides this calls RecreatePreferences().
  virtual std::unique_ptr<TpqPreferences> GetPreferencesClass() const;
  void RecreatePreferences();

  // The raster fallback of the base shape renderers: draws the shape on a transparent
  // bitmap of its bounding box and passes it to RenderBitmap (pqCstDocEngImages.cpp).
  virtual void RenderShapeViaBitmap(TpqShapeKind kind, const TPen& pen, const TBrush* brush, const TpqPoints& points);

  // ---- Image preparation (pqCstDocEngImages.cpp); every result belongs to the caller ----
  // The item's graphic as a bitmap sized and placed by the item's settings and the
  // engine's ecImageScaling / ecImageNaturalSize capabilities.
  std::unique_ptr<TBitmap> ImageToBitmap(const TpqImageItem& item);
  // The item's graphic on an enhanced metafile filled with the item's brush.
  std::unique_ptr<TMetafile> ImageToMetafile(const TpqImageItem& item);
  // JPEG (quality 1..100) or GIF bytes of a bitmap, positioned at 0.
  std::unique_ptr<TMemoryStream> BitmapToStream(const TBitmap& bitmap, bool asJPEG, int jpegQuality);
  // A PNG file of the bitmap's pixels with transparentColor in its tRNS chunk.
  std::unique_ptr<TpqExtMemStream> BitmapToPNG(const TBitmap& bitmap, TColor transparentColor);
  // The item's first line turned by its Rotation on a transparent bitmap; moves the item's
  // X and Y so that the bitmap's top-left lands where the turned text belongs.
  std::unique_ptr<TBitmap> RotatedTextToBitmap(TpqTextItem& item);

  // ---- Helpers for concrete engines ----------------------------------------------------
  void SetCapabilities(TpqEngineCapabilities caps) { fCapabilities = caps; }
  void SetSortText(bool on) { fSortText = on; }
  // The record of the page being output (its settings give the page's size), from before
  // RenderPageBegin to after RenderPageEnd; nil at other times.
  const TpqPageItem* OutputPageItem() const { return fOutputPage; }
  // An item's picture could not be made (EPictureOutOfRange): the item is left out and a
  // warning line goes to vcl::Warning ("page N: a picture was left out: REASON"); the first
  // few of a document are reported one by one, the rest counted in one line at EndDoc.
  // RenderItem, RenderTextList and RenderShapeViaBitmap call it; every engine follows the
  // same rule. PicturesSkipped() counts the document's.
  void PictureSkipped(const std::string& reason);
  // The error convention: the handler when assigned, else throw.
  template <typename E>
  void ReportError(const E& e) {
    if (OnErrorMessage) {
      OnErrorMessage(*this, e);
      return;
    }
    throw e;
  }
  // The height of TextSize("W", font).
  int LineHeight(const TFont& font);
  // Wraps text into lines (appending to lines, continuing its last line); returns
  // Round(width), or with autoFit the width the text needed. Does nothing when width <= 0.
  int WrapText(const std::string& text, TStrings& lines, const TFont& font, bool autoFit, double firstWidth,
               double width);
  // Justify measured with TextSize.
  std::string JustifyLine(const std::string& line, const TFont& font, double width);
  // Emits item's lines through RenderText inside a box of w x h at (item.X, item.Y) with
  // insets (left, top, right, bottom) and the given alignments.
  void RenderBoxedLines(const TpqTextItem& item, TpqHAlignment hAlign, const TpqRect& insets, double h, double w,
                        TpqVAlignment vAlign);
  // Closes the open paragraph as separate text items (for engines that take paragraphs
  // apart, called from their EndPara instead of the base behaviour).
  void EndParaAsText();
  // Where a new text item goes: the current text list when sorting, else the item list.
  void AddTextItem(std::unique_ptr<TpqTextItem> item);
  // The current item list (nil while no document is open).
  void AddItem(std::unique_ptr<TpqDocumentItem> item);
  // Outputs one item list through the render operations, in order.
  void RenderItemList(TpqItemList& list);
  void RenderItem(TpqDocumentItem& item);
  // Whether an operation of kind may record now (document open, capability, filter).
  bool CanRecord(TpqItemsToRenderKind kind) const;
  // Whether a page-pixel position is inside the drawing area.
  bool InsideArea(double x, double y) const;

  void Notification(TComponent* component, TOperation operation) override;

private:
  void recomputeArea();
  void selectBand(TpqBand band);
  void storeCursor();
  void closeCanvasAndReplay();
  void openCanvas(const TpqPageSettings& page);
  void outputPage(int n);
  void outputBand(TpqBandItem& band, TpqBand which, bool sortFirst);
  void closeDocument();
  void failOutput();
  void restoreState(const TpqEngineState& state);
  void renderShape(TpqShapeItem& shape);
  void renderItem(TpqDocumentItem& item);
  void renderCell(TpqTableItem& t, int row, int column, double x, double y, double width, double height);
  TpqPoint clampPoint(double x, double y) const;
  void addShape(TpqShapeKind kind, std::initializer_list<TpqPoint> unitPoints, bool isFill);
  void addShapePoints(TpqShapeKind kind, const TpqPoints& unitPoints, bool isFill);
  void placeImage(TpqRect box, int index);
  bool tableCellReady(int column) const;
  void beginBand(TpqBand band);
  void endBand(TpqBand band);
  TpqBandItem* bandRecord(TpqBand band) const;
  void emitLine(const TpqTextItem& proto, double x, double y, const std::string& text);

  // Settings objects (owned).
  TFont fFont, fDefaultFont;
  TPen fPen;
  TBrush fBrush;
  TpqFrame fFrame;
  std::unique_ptr<TpqPageSettings> fPage;
  std::unique_ptr<TpqImageSettings> fImageSettings;
  std::unique_ptr<TpqTextFormatting> fTextFormatting;
  std::unique_ptr<TpqTableSettings> fTableSettings;
  std::unique_ptr<TpqDocInfo> fDocInfo;
  TpqEMailInfo fEMailInfo;
  std::unique_ptr<TpqPreferences> fPreferences;
  TPicture fBackgroundImage;

  TColor fBackgroundColor = clWhite;
  TpqBackgroundDisplayType fBackgroundDisplayType = dtCenter;
  TpqUnitType fUnit = muPixels;
  double fFactor = 1.0;
  TpqItemsToRender fItemsToRender{irText, irImage, irShape};
  std::string fPagesToRender;
  int fTextRotation = 0;
  TpqOriginMode fOriginMode = omBands;
  TpqEngineCapabilities fCapabilities{ecText, ecImage, ecShape};
  bool fSortText = false;
  int fPicturesSkipped = 0;
  double fLineTolerance = 0;
  int fInputResolutionX, fInputResolutionY;
  std::string fFileName, fFileExtension, fFileDescription;
  TpqDocSettings* fSettings = nullptr;  // not owned
  TpqBaseDlg* fSetupDialog = nullptr;   // not owned
  TpqEngineStatus fStatus = esNone;
  TStream* fUserStream = nullptr;  // not owned

  // Open document.
  bool fOpen = false;
  std::vector<std::unique_ptr<TpqPageItem>> fPages;  // a slot is nil once its page is output
  int fCurrentPage = 0, fPageCount = 0;
  std::unique_ptr<TpqBandItem> fHeader, fFooter, fWatermark;
  TpqBand fCurrentBand = bdPage;
  TpqItemList* fCurItems = nullptr;  // lists of the current page or band (not owned)
  TpqItemList* fCurTexts = nullptr;
  double fParaCursor = 0;
  TpqRect fArea;
  const TpqPageItem* fOutputPage = nullptr;  // the page being output (owned by outputPage)
  std::vector<std::unique_ptr<TGraphic>> fImages;
  std::vector<std::unique_ptr<TpqEngineState>> fStates;
  const TpqEngineState* fBeginDocState = nullptr;  // points into fStates while it is there
  TStrings fCreatedFiles;
  std::unique_ptr<TMetafile> fPageMetafile;
  std::unique_ptr<TMetafileCanvas> fCanvas;
  std::unique_ptr<TpqParagraphItem> fParagraph;
  std::unique_ptr<TpqTableItem> fTable;
};

// The adapters drive engines through the engine's public virtual operations; these names
// are the ones the rest of the system uses for that contract.
using IpqDocumentSettings = TpqCustomDocumentEngine;
using IpqDocumentEngine = TpqCustomDocumentEngine;

}  // namespace quill
