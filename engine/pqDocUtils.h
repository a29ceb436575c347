// The engine exception classes and the measuring helpers shared by every engine: unit
// factors, text extents, justification, pixels to points.
#pragma once

#include <functional>
#include <string>

#include "engine/pqDocTypes.h"
#include "platform/Fonts.h"
#include "platform/Graphics.h"
#include "platform/SysUtils.h"

namespace quill {

using namespace vcl;

// Messages of the engine errors, shown to users as they are.
extern const char* const SInvalidPageNumber;    // "Invalid Page Number"
extern const char* const SInvalidEngineState;   // "Not a valid Engine State identifier"
extern const char* const SUnsupportedGraphics;  // "Unknown Graphics format"
extern const char* const SFileCreateError;      // "File could not be created!\r\n\r\n..."

// Raised (or handed to OnErrorMessage) by SetActivePage with a page outside 1..PageCount.
class EInvalidPageNumber : public Exception {
public:
  EInvalidPageNumber() : Exception(SInvalidPageNumber) {}
  const char* ClassName() const override { return "EInvalidPageNumber"; }
};

// RestoreEngineState with an index outside -1..count-1.
class EInvalidEngineState : public Exception {
public:
  EInvalidEngineState() : Exception(SInvalidEngineState) {}
  const char* ClassName() const override { return "EInvalidEngineState"; }
};

// AddImage with a graphic class the engines cannot store. (The class name keeps the
// system's historical spelling.)
class EUnsupportedGrahpics : public Exception {
public:
  EUnsupportedGrahpics() : Exception(SUnsupportedGraphics) {}
  const char* ClassName() const override { return "EUnsupportedGrahpics"; }
};

// CreateOutputFile could not create its file. The message is the fixed user text; the file
// and the system's reason are kept beside it for callers that want to show them.
class EFileCreateError : public Exception {
public:
  EFileCreateError(std::string fileName = "", std::string reason = "")
      : Exception(SFileCreateError), fFileName(std::move(fileName)), fReason(std::move(reason)) {}
  const char* ClassName() const override { return "EFileCreateError"; }
  const std::string& FileName() const { return fFileName; }
  const std::string& Reason() const { return fReason; }

private:
  std::string fFileName, fReason;
};

// A picture the engine would make for an item (an image at its drawn size, turned text, a
// shape drawn as a bitmap) whose size or position is out of range: a damaged or hostile
// size. The engines skip the item with a warning line (vcl::Warning) instead of failing.
class EPictureOutOfRange : public EOutOfResources {
public:
  using EOutOfResources::EOutOfResources;
  const char* ClassName() const override { return "EPictureOutOfRange"; }
};

// Pixels per unit: muPixels 1, muInches 96, muMM 3.78, muPoints 96/72, muTwips 96/1440.
// Any other value gives 1.
double UnitFactor(TpqUnitType unit);

// Extent of text in a font, in pixels (cx width, cy height), from the platform's font
// measuring. Engines measure through their virtual TextSize, which defaults to this.
TSize TextExtent(const std::string& text, const TFont& font);

// A measuring function: TextExtent, or an engine's TextSize.
using TpqTextMeasure = std::function<TSize(const std::string& text, const TFont& font)>;

// Pads a line with blanks so that it fills width pixels: blanks go between words, or
// between characters when the line is one word; the rightmost gaps take the remainder.
std::string Justify(const std::string& line, const TFont& font, double width, const TpqTextMeasure& measure = {});

// X / screen pixels per inch * 72.
double PixelsToPoints(double x);

}  // namespace quill
