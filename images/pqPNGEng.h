// TpqPNGEngine: every page as one PNG file, with our own encoder.
//
// File layout, in order: signature, IHDR, pHYs (when PixelDimensions.Enabled), tRNS (grey
// and RGB pages with Transparency.Enabled), IDAT chunks, six zTXt chunks, IEND. Each row is
// written plain (filter None) or as its difference from the row above (filter Up), which
// ever should compress better (see PNGRowData); the image data is one zlib stream (at the
// level ImageDeflatePageLevel gives the page) cut into
// IDAT chunks of 10240 bytes, the last one holding the rest: when the stream's size is a
// multiple of 10240, that last chunk is empty.
//
// Transparency is decided by Transparency.Enabled: on, grey and RGB pages carry TransColor
// in a tRNS chunk and the alpha types carry ImageAlpha in every pixel; off, there is no
// tRNS chunk and every pixel is opaque (alpha 255), so a checkbox left off never makes a
// page see-through.
#pragma once

#include <algorithm>
#include <memory>
#include <string>

#include "images/pqCstGfxEng.h"

namespace quill {

enum TpqPNGColorType : uint8_t { ctGrayscale, ctRGB, ctRGBA, ctGrayAlpha };
enum TpqPNGUnitSpecifier : uint8_t { usNone, usMeter };
using TpqPercentage = uint8_t;  // 0..100

class TpqPNGTransparency {
public:
  void Assign(const TpqPNGTransparency& src) { *this = src; }
  bool Enabled = false;
  // Held as an alpha byte: setting p stores p * 255 div 100 (50 stores 127, read back as 49).
  TpqPercentage ImageAlpha() const { return static_cast<TpqPercentage>(fAlpha * 100 / 255); }
  void SetImageAlpha(TpqPercentage p) { fAlpha = static_cast<uint8_t>(std::min<int>(p, 100) * 255 / 100); }
  uint8_t AlphaByte() const { return fAlpha; }
  TColor TransColor = clWhite;

private:
  uint8_t fAlpha = 0;
};

class TpqPNGPixelDimensions {
public:
  void Assign(const TpqPNGPixelDimensions& src) { *this = src; }
  bool Enabled = false;
  uint32_t XPixelsPerUnit = 1;
  uint32_t YPixelsPerUnit = 1;
  TpqPNGUnitSpecifier UnitSpecifier = usNone;
};

// The keywords of the text chunks; the writer uses Title, Author, Software, Copyright,
// Description and Comment.
extern const char* const PNGTextKeywords[10];
// The text of the "Copyright" chunk.
extern const char* const PNGCopyrightNotice;

class TpqPNGEngine : public TpqCustomGraphicsEngine {
public:
  explicit TpqPNGEngine(TComponent* owner = nullptr);
  ~TpqPNGEngine() override;
  std::string ClassName() const override { return "TpqPNGEngine"; }

  TpqPNGColorType ColorType() const { return fColorType; }
  void SetColorType(TpqPNGColorType t) { fColorType = t; }
  TpqPNGTransparency& Transparency() { return *fTransparency; }
  // Takes the object given; the engine owns it from then on.
  void SetTransparency(std::unique_ptr<TpqPNGTransparency> t) {
    if (t) fTransparency = std::move(t);
  }
  TpqPNGPixelDimensions& PixelDimensions() { return *fPixelDimensions; }
  void SetPixelDimensions(std::unique_ptr<TpqPNGPixelDimensions> d) {
    if (d) fPixelDimensions = std::move(d);
  }

  // The complete PNG file of a bitmap with this engine's settings (what a page becomes).
  std::string EncodePNG(const TBitmap& bitmap);

protected:
  void RenderPageEnd() override;

private:
  TpqPNGColorType fColorType = ctRGB;
  std::unique_ptr<TpqPNGTransparency> fTransparency;
  std::unique_ptr<TpqPNGPixelDimensions> fPixelDimensions;
  std::string fRows;  // the filtered rows of the last page, kept for the next one's memory
};

// Pieces of the encoder, public so that the chunk layout can be checked on its own.
// Every row from the top: its filter byte, then the pixel bytes of the colour type, plain
// (0, None) or less the bytes of the row above (2, Up). The first row is plain; a later row
// is Up when that leaves fewer than half as many non-zero bytes as the plain row has bytes
// unlike the same byte of the pixel before (the rows repeat their neighbours, as in rules,
// fills and pictures; text on white compresses better plain). The second form fills raw,
// reusing its memory, and counts the rows equal to the row above in repeatedRows.
std::string PNGRowData(const TBitmap& bitmap, TpqPNGColorType type, uint8_t alpha);
void PNGRowData(const TBitmap& bitmap, TpqPNGColorType type, uint8_t alpha, std::string& raw,
                size_t* repeatedRows = nullptr);
// The compressed image data as IDAT chunks: size div 10240 + 1 chunks.
void AppendPNGImageChunks(std::string& out, const std::string& compressed);
// One chunk: length, type, data, CRC.
void AppendPNGChunk(std::string& out, const char type[4], const std::string& data);

}  // namespace quill
