// Stand-in for the platform's enhanced metafiles: TMetafile holds the bytes of an EMF,
// TMetafileCanvas records EMF records for every canvas call. The record reader is in
// EmfReader.h, the player in EmfPlayer.h, WMF conversion in Wmf.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/EmfReader.h"
#include "platform/Graphics.h"

namespace vcl {

class TMetafile : public TGraphic {
public:
  TMetafile();
  ~TMetafile() override;
  TMetafile(const TMetafile& o);
  TMetafile& operator=(const TMetafile& o);
  void Assign(const TMetafile& o) { *this = o; }

  const char* ClassName() const override { return "TMetafile"; }
  // Size in pixels at 96 per inch (from the frame, or set by SetWidth/SetHeight).
  int Width() const override { return fWidth; }
  int Height() const override { return fHeight; }
  void SetWidth(int w);
  void SetHeight(int h);
  void SetSize(int w, int h) {
    SetWidth(w);
    SetHeight(h);
  }
  // Size in 0.01 mm.
  int MMWidth() const { return fMMWidth; }
  int MMHeight() const { return fMMHeight; }
  void SetMMWidth(int v) { fMMWidth = v; }
  void SetMMHeight(int v) { fMMHeight = v; }
  // True: saved as EMF; false: saved as a placeable WMF.
  bool Enhanced() const { return fEnhanced; }
  void SetEnhanced(bool e) { fEnhanced = e; }
  bool Empty() const override { return fData.empty(); }
  void Clear();

  // The EMF bytes (header record first); empty until something was recorded or loaded.
  const std::vector<uint8_t>& Data() const { return fData; }
  // Takes EMF bytes; reads the header for the frame and size (raises EInvalidGraphic).
  void SetData(std::vector<uint8_t> emf);
  // The header of the held EMF (a default header when empty).
  EmfHeader Header() const;
  // The held EMF's records (raises EInvalidGraphic when empty).
  EmfReader Records() const { return EmfReader::Parse(fData); }

  std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TMetafile>(*this); }
  // Plays the metafile stretched into r.
  void Draw(TCanvas& canvas, const TRect& r) const override;
  // Reads an EMF, a placeable WMF or a plain WMF (converted to EMF).
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) const override;

private:
  std::vector<uint8_t> fData;
  int fWidth = 0, fHeight = 0, fMMWidth = 0, fMMHeight = 0;
  bool fEnhanced = true;
};

// The platform font height for a logical font height already in device pixels. A positive
// height is the cell height: its character (em) height is the cell less the font's internal
// leading. A negative height is the character height. The result is always a character
// height (negative, at least one pixel); 0 asks for the default size of 12 pixels.
int CharacterHeightOf(const TFont& font, double deviceHeight);

// Text in a font's character set. The bytes of a string drawn in a font are read in the code
// page of the font's character set (the system code page for the ANSI, default, symbol and
// OEM sets), as the engines read them.
int TextCodePageOf(const TFont& font);
// text as bytes for font. When the code page cannot hold every character, the font takes a
// character set whose code page can (one of the usual sets, chosen by the script), so that
// text in other scripts keeps its characters. A symbol font keeps the low byte of its codes.
std::string EncodeFontText(std::u16string_view text, TFont& font);
std::u16string DecodeFontText(std::string_view bytes, const TFont& font);
// Text in the Symbol font (its codes as bytes or U+F0xx) as the Unicode characters it
// shows, drawn in a serif face, when some code page holds them all (Greek letters, the
// common signs); text in Wingdings as the signs it shows (ballot boxes, check marks, arrows,
// stars, circled numbers), drawn in a face that has them, when Unicode's first plane holds
// every one. True when text and font were changed; other symbol fonts keep their codes.
bool SymbolTextToUnicode(std::u16string& text, TFont& font);
// The character that code (a byte, or its U+F0xx form) shows in face when face is Symbol or
// Wingdings and Unicode's first plane has it; 0 otherwise.
char16_t SymbolFontCharacter(std::string_view face, unsigned code);

// Records onto metafile; the recording is finished (and the metafile's bytes replaced)
// when the canvas is destroyed. Reference device: the screen at 96 pixels per inch.
class TMetafileCanvas : public TCanvas {
public:
  explicit TMetafileCanvas(TMetafile& metafile);
  ~TMetafileCanvas() override;

  void MoveTo(int x, int y) override;
  void LineTo(int x, int y) override;
  void Polyline(const TPoint* pts, int count) override;
  void Polygon(const TPoint* pts, int count) override;
  void PolyBezier(const TPoint* pts, int count) override;
  void Rectangle(int x1, int y1, int x2, int y2) override;
  void RoundRect(int x1, int y1, int x2, int y2, int w, int h) override;
  void Ellipse(int x1, int y1, int x2, int y2) override;
  void Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) override;
  void Chord(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) override;
  void Pie(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) override;
  void FillRect(const TRect& r) override;
  void FrameRect(const TRect& r) override;
  void TextOut(int x, int y, std::string_view text) override;
  void TextRect(const TRect& r, int x, int y, std::string_view text) override;
  void ExtTextOut(int x, int y, unsigned options, const TRect* rect, std::string_view text, const int* dx) override;
  void TabbedTextOut(int x, int y, std::string_view text, const std::vector<int>& tabStops, int tabOrigin) override;
  void TextOutW(int x, int y, std::u16string_view text) override;
  void ExtTextOutW(int x, int y, unsigned options, const TRect* rect, std::u16string_view text, const int* dx) override;
  void StretchBlt(const TRect& dst, const TBitmap& src, const TRect& srcRect, uint32_t rop) override;
  void TransparentStretchBlt(const TRect& dst, const TBitmap& src, const TRect& srcRect, TColor transparent) override;
  void SetClipRect(const TRect* r) override;
  void IntersectClipRect(const TRect& r) override;
  void SetWorldTransform(const TXForm& xf) override;
  int SaveDC() override;
  void RestoreDC(int saved) override;

  struct Impl;  // the recorder's state; opaque outside Metafile.cpp

private:
  TMetafile& fMetafile;
  std::unique_ptr<Impl> fImpl;
};

}  // namespace vcl
