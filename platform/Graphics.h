// Stand-in for the platform's graphics classes: colours, fonts, pens, brushes, the canvas
// interface, graphics (bitmaps, pictures). Metafiles are in Metafile.h, image codecs in
// Codecs.h, font measuring in Fonts.h.
//
// TCanvas is the one drawing interface of the system. Two implementations exist: the raster
// canvas on a TBitmap (RasterCanvas.cpp, on cairo) and TMetafileCanvas, which records EMF
// records (Metafile.cpp). Coordinates are integer device pixels, as on the platform.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Classes.h"
#include "platform/Types.h"

namespace vcl {

// ---- Colours -------------------------------------------------------------------------
// 0x00BBGGRR; system colours are clSystemColor | index and resolve through ColorToRGB.
using TColor = int32_t;

constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080, clNavy = 0x800000,
                 clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080, clSilver = 0xC0C0C0, clRed = 0x0000FF,
                 clLime = 0x00FF00, clYellow = 0x00FFFF, clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00,
                 clWhite = 0xFFFFFF, clNone = 0x1FFFFFFF, clDefault = 0x20000000;
constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
constexpr TColor clScrollBar = clSystemColor | 0, clBackground = clSystemColor | 1, clActiveCaption = clSystemColor | 2,
                 clInactiveCaption = clSystemColor | 3, clMenu = clSystemColor | 4, clWindow = clSystemColor | 5,
                 clWindowFrame = clSystemColor | 6, clMenuText = clSystemColor | 7, clWindowText = clSystemColor | 8,
                 clCaptionText = clSystemColor | 9, clActiveBorder = clSystemColor | 10,
                 clInactiveBorder = clSystemColor | 11, clAppWorkSpace = clSystemColor | 12,
                 clHighlight = clSystemColor | 13, clHighlightText = clSystemColor | 14, clBtnFace = clSystemColor | 15,
                 clBtnShadow = clSystemColor | 16, clGrayText = clSystemColor | 17, clBtnText = clSystemColor | 18,
                 clInactiveCaptionText = clSystemColor | 19, clBtnHighlight = clSystemColor | 20,
                 cl3DDkShadow = clSystemColor | 21, cl3DLight = clSystemColor | 22, clInfoText = clSystemColor | 23,
                 clInfoBk = clSystemColor | 24;

// Resolves system colours (the standard desktop scheme) and strips the palette byte.
uint32_t ColorToRGB(TColor c);
inline uint8_t GetRValue(uint32_t rgb) { return rgb & 0xFF; }
inline uint8_t GetGValue(uint32_t rgb) { return (rgb >> 8) & 0xFF; }
inline uint8_t GetBValue(uint32_t rgb) { return (rgb >> 16) & 0xFF; }
inline TColor RGB(uint8_t r, uint8_t g, uint8_t b) { return r | (g << 8) | (b << 16); }

// ---- Fonts, pens, brushes: value classes, Assign copies every field -------------------
enum TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = uint8_t;
enum TFontPitch : uint8_t { fpDefault, fpVariable, fpFixed };
using TFontCharset = uint8_t;
constexpr TFontCharset ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, SYMBOL_CHARSET = 2, SHIFTJIS_CHARSET = 128,
                       HANGEUL_CHARSET = 129, GB2312_CHARSET = 134, CHINESEBIG5_CHARSET = 136, OEM_CHARSET = 255,
                       JOHAB_CHARSET = 130, HEBREW_CHARSET = 177, ARABIC_CHARSET = 178, GREEK_CHARSET = 161,
                       TURKISH_CHARSET = 162, VIETNAMESE_CHARSET = 163, THAI_CHARSET = 222, EASTEUROPE_CHARSET = 238,
                       RUSSIAN_CHARSET = 204, MAC_CHARSET = 77, BALTIC_CHARSET = 186;

class TFont {
public:
  TFont();
  void Assign(const TFont& src) { *this = src; }
  bool operator==(const TFont&) const = default;

  const std::string& Name() const { return fName; }
  void SetName(const std::string& n) { fName = n; }
  // Height in pixels at PixelsPerInch: negative = character height, positive = cell height.
  int Height() const { return fHeight; }
  void SetHeight(int h) { fHeight = h; }
  // Size in points: -MulDiv(Height, 72, PixelsPerInch); setting it sets Height.
  int Size() const;
  void SetSize(int points);
  TColor Color() const { return fColor; }
  void SetColor(TColor c) { fColor = c; }
  TFontStyles Style() const { return fStyle; }
  void SetStyle(TFontStyles s) { fStyle = s; }
  bool Bold() const { return fStyle & fsBold; }
  bool Italic() const { return fStyle & fsItalic; }
  bool Underline() const { return fStyle & fsUnderline; }
  bool StrikeOut() const { return fStyle & fsStrikeOut; }
  TFontCharset Charset() const { return fCharset; }
  void SetCharset(TFontCharset c) { fCharset = c; }
  TFontPitch Pitch() const { return fPitch; }
  void SetPitch(TFontPitch p) { fPitch = p; }
  // Escapement in tenths of a degree, counter-clockwise.
  int Orientation() const { return fOrientation; }
  void SetOrientation(int tenths) { fOrientation = tenths; }
  // Weight when not simply bold/normal (FW_NORMAL 400, FW_BOLD 700); 0 = from Style.
  int Weight() const { return fWeight ? fWeight : (Bold() ? 700 : 400); }
  void SetWeight(int w) { fWeight = w; }
  int PixelsPerInch() const { return fPixelsPerInch; }
  void SetPixelsPerInch(int ppi) {
    if (ppi > 0) fPixelsPerInch = ppi;
  }

private:
  std::string fName = "Arial";
  int fHeight = -11;  // 8 points at 96 pixels per inch
  TColor fColor = clWindowText;
  TFontStyles fStyle = 0;
  TFontCharset fCharset = DEFAULT_CHARSET;
  TFontPitch fPitch = fpDefault;
  int fOrientation = 0;
  int fWeight = 0;
  int fPixelsPerInch = 96;
};

enum TPenStyle : uint8_t { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TPenMode : uint8_t {
  pmBlack,
  pmWhite,
  pmNop,
  pmNot,
  pmCopy,
  pmNotCopy,
  pmMergePenNot,
  pmMaskPenNot,
  pmMergeNotPen,
  pmMaskNotPen,
  pmMerge,
  pmNotMerge,
  pmMask,
  pmNotMask,
  pmXor,
  pmNotXor
};

class TPen {
public:
  void Assign(const TPen& src) { *this = src; }
  bool operator==(const TPen&) const = default;
  TColor Color() const { return fColor; }
  void SetColor(TColor c) { fColor = c; }
  int Width() const { return fWidth; }
  void SetWidth(int w) { fWidth = w; }
  TPenStyle Style() const { return fStyle; }
  void SetStyle(TPenStyle s) { fStyle = s; }
  TPenMode Mode() const { return fMode; }
  void SetMode(TPenMode m) { fMode = m; }

private:
  TColor fColor = clBlack;
  int fWidth = 1;
  TPenStyle fStyle = psSolid;
  TPenMode fMode = pmCopy;
};

class TBitmap;

enum TBrushStyle : uint8_t {
  bsSolid,
  bsClear,
  bsHorizontal,
  bsVertical,
  bsFDiagonal,
  bsBDiagonal,
  bsCross,
  bsDiagCross
};

class TBrush {
public:
  void Assign(const TBrush& src) { *this = src; }
  bool operator==(const TBrush& o) const { return fColor == o.fColor && fStyle == o.fStyle && fBitmap == o.fBitmap; }
  TColor Color() const { return fColor; }
  void SetColor(TColor c) { fColor = c; }
  TBrushStyle Style() const { return fStyle; }
  void SetStyle(TBrushStyle s) { fStyle = s; }
  // A pattern bitmap (shared, never modified through the brush); nil for none.
  const std::shared_ptr<const TBitmap>& Bitmap() const { return fBitmap; }
  void SetBitmap(std::shared_ptr<const TBitmap> b) { fBitmap = std::move(b); }

private:
  TColor fColor = clWhite;
  TBrushStyle fStyle = bsSolid;
  std::shared_ptr<const TBitmap> fBitmap;
};

// ---- Canvas --------------------------------------------------------------------------
// Raster operations (CopyMode) as the platform defines them.
constexpr uint32_t cmBlackness = 0x00000042, cmDstInvert = 0x00550009, cmMergeCopy = 0x00C000CA,
                   cmMergePaint = 0x00BB0226, cmNotSrcCopy = 0x00330008, cmNotSrcErase = 0x001100A6,
                   cmPatCopy = 0x00F00021, cmPatInvert = 0x005A0049, cmPatPaint = 0x00FB0A09, cmSrcAnd = 0x008800C6,
                   cmSrcCopy = 0x00CC0020, cmSrcErase = 0x00440328, cmSrcInvert = 0x00660046, cmSrcPaint = 0x00EE0086,
                   cmWhiteness = 0x00FF0062;

// Text alignment flags (SetTextAlign) and ExtTextOut options.
constexpr unsigned TA_NOUPDATECP = 0, TA_UPDATECP = 1, TA_LEFT = 0, TA_RIGHT = 2, TA_CENTER = 6, TA_TOP = 0,
                   TA_BOTTOM = 8, TA_BASELINE = 24, TA_RTLREADING = 256;
constexpr unsigned ETO_OPAQUE = 2, ETO_CLIPPED = 4, ETO_GLYPH_INDEX = 16, ETO_PDY = 0x2000;
constexpr int TRANSPARENT = 1, OPAQUE = 2;
constexpr int ALTERNATE = 1, WINDING = 2;

class TGraphic;

// The drawing interface. The base class holds the state (font, pen, brush, pen position,
// copy mode and the GDI text state) and does nothing for the drawing calls; each
// implementation overrides every drawing call.
class TCanvas {
public:
  TCanvas() = default;
  virtual ~TCanvas() = default;
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TFont& Font() { return fFont; }
  TPen& Pen() { return fPen; }
  TBrush& Brush() { return fBrush; }
  const TFont& Font() const { return fFont; }
  const TPen& Pen() const { return fPen; }
  const TBrush& Brush() const { return fBrush; }
  TPoint PenPos() const { return fPenPos; }
  uint32_t CopyMode() const { return fCopyMode; }
  void SetCopyMode(uint32_t rop) { fCopyMode = rop; }

  // GDI text state used by ExtTextOut (TextOut derives background from the brush instead).
  unsigned TextAlign() const { return fTextAlign; }
  virtual void SetTextAlign(unsigned flags) { fTextAlign = flags; }
  int BkMode() const { return fBkMode; }
  virtual void SetBkMode(int mode) { fBkMode = mode; }
  TColor BkColor() const { return fBkColor; }
  virtual void SetBkColor(TColor c) { fBkColor = c; }
  int PolyFillMode() const { return fPolyFillMode; }
  virtual void SetPolyFillMode(int mode) { fPolyFillMode = mode; }
  // SetTextJustification: extra pixels spread over the break characters of the next text.
  virtual void SetTextJustification(int extra, int breakCount) {
    fJustExtra = extra;
    fJustBreaks = breakCount;
  }
  virtual void SetTextCharacterExtra(int extra) { fCharExtra = extra; }
  int TextCharacterExtra() const { return fCharExtra; }

  virtual void MoveTo(int x, int y) { fPenPos = {x, y}; }
  virtual void LineTo(int x, int y) { fPenPos = {x, y}; }
  virtual void Polyline(const TPoint* pts, int count) {}
  virtual void Polygon(const TPoint* pts, int count) {}
  virtual void PolyBezier(const TPoint* pts, int count) {}
  virtual void Rectangle(int x1, int y1, int x2, int y2) {}
  virtual void RoundRect(int x1, int y1, int x2, int y2, int w, int h) {}
  virtual void Ellipse(int x1, int y1, int x2, int y2) {}
  // Bounding box, then the start and end radial points; drawn counter-clockwise.
  virtual void Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {}
  virtual void Chord(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {}
  virtual void Pie(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {}
  virtual void FillRect(const TRect& r) {}   // brush only
  virtual void FrameRect(const TRect& r) {}  // one-pixel frame in the brush colour

  // Text at (x, y) = the top-left of the text (TextAlign applies); the background is the
  // brush colour unless the brush is clear; escapement from Font().Orientation().
  virtual void TextOut(int x, int y, std::string_view text) {}
  // Text clipped to r.
  virtual void TextRect(const TRect& r, int x, int y, std::string_view text) {}
  // Low-level text: options ETO_OPAQUE / ETO_CLIPPED with rect, optional per-character
  // advances dx (count = text size), BkMode/BkColor and TextAlign apply.
  virtual void ExtTextOut(int x, int y, unsigned options, const TRect* rect, std::string_view text, const int* dx) {}
  // Text with tab stops (pixels from tabOrigin); no stops = every 8 average characters.
  virtual void TabbedTextOut(int x, int y, std::string_view text, const std::vector<int>& tabStops, int tabOrigin) {}
  // The wide family: the same calls with Unicode text (UTF-16), for text that no single code
  // page holds. The byte calls above take bytes of the code page of the font's character set
  // (the system code page for DEFAULT_CHARSET). By default a wide call turns the text into
  // such bytes (EncodeFontText: a character set that holds them, '?' where none does) and
  // makes the byte call; canvases that draw or record Unicode override them. dx, when given,
  // has one advance per UTF-16 unit.
  virtual void TextOutW(int x, int y, std::u16string_view text);
  virtual void ExtTextOutW(int x, int y, unsigned options, const TRect* rect, std::u16string_view text, const int* dx);
  // Measures with the canvas font (Fonts.h).
  TSize TextExtent(std::string_view text) const;
  TSize TextExtentW(std::u16string_view text) const;
  int TextWidthW(std::u16string_view text) const { return TextExtentW(text).cx; }
  int TextWidth(std::string_view text) const { return TextExtent(text).cx; }
  int TextHeight(std::string_view text) const { return TextExtent(text).cy; }

  virtual void Draw(int x, int y, const TGraphic& graphic);
  virtual void StretchDraw(const TRect& r, const TGraphic& graphic);
  // Copies srcRect of src into dst, stretching, combined with the raster operation rop.
  virtual void StretchBlt(const TRect& dst, const TBitmap& src, const TRect& srcRect, uint32_t rop) {}
  // Copies srcRect of src into dst, stretching, leaving out the source pixels of colour
  // transparent (TransparentBlt). The default is a plain SRCCOPY StretchBlt.
  virtual void TransparentStretchBlt(const TRect& dst, const TBitmap& src, const TRect& srcRect, TColor transparent) {
    StretchBlt(dst, src, srcRect, cmSrcCopy);
  }
  // CopyRect of the platform: StretchBlt with CopyMode.
  void CopyRect(const TRect& dst, const TBitmap& src, const TRect& srcRect) {
    StretchBlt(dst, src, srcRect, fCopyMode);
  }

  // Clipping: nullptr removes the clip; IntersectClipRect narrows it.
  virtual void SetClipRect(const TRect* r) {}
  virtual void IntersectClipRect(const TRect& r) {}
  // World transform applied to every later drawing call (identity by default).
  virtual void SetWorldTransform(const TXForm& xf) { fXForm = xf; }
  const TXForm& WorldTransform() const { return fXForm; }
  // Saves the whole state (font, pen, brush, text state, clip, transform); RestoreDC(-1)
  // returns to the last saved one.
  virtual int SaveDC();
  virtual void RestoreDC(int saved);

protected:
  struct State {
    TFont font;
    TPen pen;
    TBrush brush;
    TPoint penPos;
    uint32_t copyMode;
    unsigned textAlign;
    int bkMode;
    TColor bkColor;
    int polyFillMode;
    int charExtra;
    TXForm xform;
  };
  State captureState() const;
  void applyState(const State& s);

  TFont fFont;
  TPen fPen;
  TBrush fBrush;
  TPoint fPenPos;
  uint32_t fCopyMode = cmSrcCopy;
  unsigned fTextAlign = TA_LEFT | TA_TOP;
  int fBkMode = OPAQUE;
  TColor fBkColor = clWhite;
  int fPolyFillMode = ALTERNATE;
  int fJustExtra = 0, fJustBreaks = 0, fCharExtra = 0;
  TXForm fXForm;
  std::vector<State> fSaved;
};

// ---- Graphics ------------------------------------------------------------------------
class TGraphic {
public:
  virtual ~TGraphic() = default;
  virtual const char* ClassName() const = 0;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual bool Empty() const { return Width() <= 0 || Height() <= 0; }
  virtual bool Transparent() const { return fTransparent; }
  virtual void SetTransparent(bool t) { fTransparent = t; }
  virtual std::unique_ptr<TGraphic> Clone() const = 0;
  // Draws the graphic stretched into r on canvas.
  virtual void Draw(TCanvas& canvas, const TRect& r) const = 0;
  // Raise EInvalidGraphic with a message naming the problem on bad data.
  virtual void LoadFromStream(TStream& stream) = 0;
  virtual void SaveToStream(TStream& stream) const = 0;
  // Add the file name to any error message.
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName) const;

protected:
  bool fTransparent = false;
};

enum TPixelFormat : uint8_t { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
enum TTransparentMode : uint8_t { tmAuto, tmFixed };

// Pixels are kept as 32-bit 0xAARRGGBB words (cairo's native layout), rows top-down, stride
// = Width. The alpha byte is meaningful only for pf32bit. PixelFormat is what the bitmap
// reports and what it is saved as.
class TBitmap : public TGraphic {
public:
  TBitmap();
  TBitmap(int width, int height);
  ~TBitmap() override;
  TBitmap(const TBitmap& other);
  TBitmap& operator=(const TBitmap& other);
  void Assign(const TBitmap& src) { *this = src; }

  const char* ClassName() const override { return "TBitmap"; }
  int Width() const override { return fWidth; }
  int Height() const override { return fHeight; }
  // Raises EOutOfResources for sizes over the limit (MaxBitmapPixels) or negative sizes.
  void SetSize(int width, int height);
  // Makes this bitmap what TBitmap(width, height) makes (white pixels without alpha, the
  // default pixel format, no palette, not transparent, a new canvas), keeping the pixel
  // memory: a bitmap drawn page after page costs no new memory. Raises as SetSize.
  void Reset(int width, int height);
  void SetWidth(int w) { SetSize(w, fHeight); }
  void SetHeight(int h) { SetSize(fWidth, h); }
  TPixelFormat PixelFormat() const { return fPixelFormat; }
  void SetPixelFormat(TPixelFormat pf) { fPixelFormat = pf; }
  bool Monochrome() const { return fPixelFormat == pf1bit; }

  uint32_t* ScanLine(int y) { return fPixels.data() + static_cast<size_t>(y) * fWidth; }
  const uint32_t* ScanLine(int y) const { return fPixels.data() + static_cast<size_t>(y) * fWidth; }
  uint32_t* Bits() { return fPixels.data(); }
  const uint32_t* Bits() const { return fPixels.data(); }
  // 0x00BBGGRR colour of a pixel (TColor order), or clNone outside.
  TColor Pixel(int x, int y) const;
  void SetPixel(int x, int y, TColor c);
  // Fills every pixel with a colour.
  void Fill(TColor c);

  // The palette a bitmap was loaded with or will be saved with (0x00RRGGBB entries).
  std::vector<uint32_t>& Palette() { return fPalette; }
  const std::vector<uint32_t>& Palette() const { return fPalette; }

  TTransparentMode TransparentMode() const { return fTransparentMode; }
  void SetTransparentMode(TTransparentMode m) { fTransparentMode = m; }
  // tmAuto: the bottom-left pixel's colour; tmFixed: the colour set.
  TColor TransparentColor() const;
  void SetTransparentColor(TColor c) {
    fTransparentColor = c;
    fTransparentMode = tmFixed;
  }

  // The raster canvas drawing on this bitmap (created on first use).
  TCanvas& Canvas();

  std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TBitmap>(*this); }
  void Draw(TCanvas& canvas, const TRect& r) const override;
  // Reads and writes the BMP file format.
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) const override;

  static constexpr int64_t MaxBitmapPixels = int64_t(1) << 28;  // 268 million pixels

private:
  void dropCanvas();
  int fWidth = 0, fHeight = 0;
  TPixelFormat fPixelFormat = pfDevice;
  std::vector<uint32_t> fPixels;
  std::vector<uint32_t> fPalette;
  TTransparentMode fTransparentMode = tmAuto;
  TColor fTransparentColor = clDefault;
  std::unique_ptr<TCanvas> fCanvas;
};

// Whether a pf32bit bitmap's top bytes are a real alpha channel (some pixels see-through,
// not all of them: a 32-bit picture with all-zero alpha never had one).
bool HasAlphaChannel(const TBitmap& bmp);
// The bitmap laid on a solid background: opaque, pf24bit.
TBitmap FlattenOnto(const TBitmap& bmp, TColor background);

// Makes the raster canvas for a bitmap (RasterCanvas.cpp).
std::unique_ptr<TCanvas> CreateRasterCanvas(TBitmap& bitmap);
// The outlines of text's glyphs, shaped and placed as a canvas with this font and text
// alignment draws ExtTextOutW at (x, y) (dx as there), flattened into closed figures in
// device pixels: for formats that hold no Unicode text (RasterCanvas.cpp).
std::vector<std::vector<TPoint>> TextOutlineFigures(const TFont& font, unsigned textAlign, int x, int y,
                                                    std::u16string_view text, const int* dx);

// Holds one graphic of any class; LoadFromFile recognises the format by content.
class TPicture {
public:
  TPicture() = default;
  TPicture(const TPicture& o) { Assign(o); }
  TPicture& operator=(const TPicture& o) {
    Assign(o);
    return *this;
  }
  void Assign(const TPicture& o) { fGraphic = o.fGraphic ? o.fGraphic->Clone() : nullptr; }
  void Assign(const TGraphic* g) { fGraphic = g ? g->Clone() : nullptr; }
  TGraphic* Graphic() const { return fGraphic.get(); }
  void SetGraphic(std::unique_ptr<TGraphic> g) { fGraphic = std::move(g); }
  int Width() const { return fGraphic ? fGraphic->Width() : 0; }
  int Height() const { return fGraphic ? fGraphic->Height() : 0; }
  bool Empty() const { return !fGraphic || fGraphic->Empty(); }
  // Raises EInvalidGraphic "NAME: REASON" for unreadable or unknown files.
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName) const;

private:
  std::unique_ptr<TGraphic> fGraphic;
};

}  // namespace vcl
