// Stand-in for the platform's enhanced metafiles: TMetafile holds the bytes of an EMF,
// TMetafileCanvas records EMF records for every canvas call.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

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
  void SetSize(int w, int h) { SetWidth(w); SetHeight(h); }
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

// Records onto metafile; the recording is finished (and the metafile's bytes replaced)
// when the canvas is destroyed. Reference device: the screen at 96 pixels per inch.
class TMetafileCanvas : public TCanvas {
public:
  explicit TMetafileCanvas(TMetafile& metafile);
  ~TMetafileCanvas() override;

private:
  struct Impl;
  TMetafile& fMetafile;
  std::unique_ptr<Impl> fImpl;
};

}  // namespace vcl
