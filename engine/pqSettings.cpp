/*
 * Holds the setters behind the settings objects, the paper table and the inch-to-pixel conversion
 * of page sizes. When an object has an owner, each setter first walks the owner's engines and
 * gives the new value to those whose field still equals this object's old value, and only then
 * stores the value here. That order matters: storing first would leave nothing to compare against.
 * Assign copies field by field, through the propagating setters where they exist.
 */
#include "engine/pqSettings.h"

#include <utility>

#include "engine/pqCstDocEng.h"
#include "engine/pqDocSettings.h"
#include "platform/CodePage.h"
#include "platform/Hooks.h"
#include "platform/Screen.h"

namespace quill {

// ---- Preferences ---------------------------------------------------------------------
void TpqPreferences::Assign(const TpqPreferences& src) {
  // Goes through the setters, so the owner's engines are updated too; fShowSetupDialog is not
  // copied.
  SetOpenAfterCreate(src.fOpenAfterCreate);
  SetEmailAfterCreate(src.fEmailAfterCreate);
  SetOutputToUserStream(src.fOutputToUserStream);
  SetProcessAfterEachPage(src.fProcessAfterEachPage);
}

void TpqPreferences::SetOpenAfterCreate(bool v) { setFlag(&TpqPreferences::fOpenAfterCreate, v); }
void TpqPreferences::SetEmailAfterCreate(bool v) { setFlag(&TpqPreferences::fEmailAfterCreate, v); }
void TpqPreferences::SetOutputToUserStream(bool v) { setFlag(&TpqPreferences::fOutputToUserStream, v); }
void TpqPreferences::SetProcessAfterEachPage(bool v) { setFlag(&TpqPreferences::fProcessAfterEachPage, v); }
void TpqPreferences::SetShowSetupDialog(bool v) { setFlag(&TpqPreferences::fShowSetupDialog, v); }

// field picks which flag to change, so one routine serves all five setters. Each engine flag is
// compared with this object's value before it changes, so an engine that was given a value of its
// own keeps it.
void TpqPreferences::setFlag(bool TpqPreferences::*field, bool value) {
  if (fOwner) {
    for (TpqCustomDocumentEngine* e : fOwner->Engines()) {
      TpqPreferences& theirs = e->Preferences();
      if (theirs.*field == this->*field) theirs.*field = value;
    }
  }
  // Must come after the loop, which compares against the old value.
  this->*field = value;
}

// ---- Document information ------------------------------------------------------------
void TpqDocInfo::Assign(const TpqDocInfo& src) {
  // Every field but the UTF-8 title goes through setText and reaches the owner's engines as well.
  SetAuthor(src.fAuthor);
  SetSubject(src.fSubject);
  SetCreator(src.fCreator);
  SetTitle(src.fTitle);
  // SetTitle just cleared fTitleUtf8, so it is copied after that call; it is not passed on to
  // engines.
  fTitleUtf8 = src.fTitleUtf8;
  SetKeywords(src.fKeywords);
}

// Example: a title whose characters all survive the code page converts back to the same text, so
// fTitleUtf8 stays empty, as SetTitle left it; if any character is lost, the round trip differs
// and the full UTF-8 text is kept.
void TpqDocInfo::SetTitleUtf8(const std::string& utf8) {
  const std::string ansi = vcl::Utf8ToAnsi(utf8);
  // SetTitle clears fTitleUtf8, so the UTF-8 copy can only be stored after it.
  SetTitle(ansi);
  if (vcl::AnsiToUtf8(ansi) != utf8) fTitleUtf8 = utf8;
}

// Same pattern as TpqPreferences::setFlag: engines still equal to the old shared text follow the
// change.
void TpqDocInfo::setText(std::string TpqDocInfo::*field, const std::string& value) {
  if (fOwner) {
    for (TpqCustomDocumentEngine* e : fOwner->Engines()) {
      TpqDocInfo& theirs = e->DocInfo();
      if (theirs.*field == this->*field) theirs.*field = value;
    }
  }
  this->*field = value;
}

// ---- Paper table and page settings ---------------------------------------------------
namespace {

// One row per TpqPaperSize up to but not including psCustom, in inches, portrait; the
// static_assert below makes the build fail if the enum and the table differ in length.
constexpr TpqPaperDimensions kPaperTable[] = {
    {8.5, 11},         {8.5, 11},         {11, 17},          {17, 11},          {8.5, 14},        {5.5, 8.5},
    {7.25, 10.5},      {11.8075, 16.695}, {8.3475, 11.8057}, {8.3475, 11.8057}, {5.883, 8.3475},  {9.9375, 14.0715},
    {7.2345, 10.2157}, {8.5, 13},         {8.5462, 10.9312}, {10, 14},          {10, 17},         {8.5, 11},
    {3.875, 8.875},    {4.125, 9.5},      {3.75, 11},        {5, 11.5},         {17, 22},         {22, 34},
    {34, 44},          {4.3725, 8.745},   {6.4395, 9.1027},  {12.879, 18.2055}, {9.1027, 12.879}, {4.5315, 6.4395},
    {4.5315, 9.1027},  {9.9375, 14.0317}, {6.996, 9.9375},   {6.996, 4.9687},   {4.3725, 9.1425}, {3.875, 7.5},
    {3.625, 6.5},      {14.875, 11},      {8.5, 13},         {9.9375, 14.0317},
};
static_assert(sizeof(kPaperTable) / sizeof(kPaperTable[0]) == psCustom, "one row per paper size");

}  // namespace

// psCustom, or any value past it, has no row and gives 0 x 0 rather than reading past the table.
TpqPaperDimensions PaperDimensions(TpqPaperSize size) {
  if (size >= psCustom) return {0, 0};
  return kPaperTable[size];
}

TpqPageSettings::TpqPageSettings(TpqDocSettings* owner) : fOwner(owner) { lookUpPaper(); }

void TpqPageSettings::Assign(const TpqPageSettings& src) {
  fPaperSize = src.fPaperSize;
  fOrientation = src.fOrientation;
  for (int i = 0; i < 8; ++i) fPx[i] = src.fPx[i];
}

// Example: the first row, 8.5 x 11 inches, gives 816 x 1056 pixels in portrait; landscape stores
// 1056 as the width. Margins are not touched.
void TpqPageSettings::lookUpPaper() {
  TpqPaperDimensions d = PaperDimensions(fPaperSize);
  // The table is in inches; 72 * 1.3333333333333333 is how the system has always turned
  // inches into its pixels (keep the order of the multiplications: it fixes the bits).
  double w = d.Width * 72 * 1.3333333333333333;
  double h = d.Height * 72 * 1.3333333333333333;
  if (fOrientation == poPortrait) {
    fPx[plWidth] = w;
    fPx[plHeight] = h;
  } else {
    fPx[plWidth] = h;
    fPx[plHeight] = w;
  }
}

// Values past psCustom are ignored without error.
void TpqPageSettings::SetPaperSize(TpqPaperSize size) {
  if (size > psCustom) return;
  // Engines are matched on their old paper size; each one's own SetPaperSize then looks up its
  // dimensions.
  if (fOwner) {
    for (TpqCustomDocumentEngine* e : fOwner->Engines())
      if (e->Page().PaperSize() == fPaperSize) e->Page().SetPaperSize(size);
  }
  fPaperSize = size;
  // Custom keeps the width and height already stored, so switching to Custom freezes the current
  // size until SetWidth or SetHeight changes it.
  if (size != psCustom) lookUpPaper();
}

// Engines are compared with the old orientation before this object changes; an engine already at o
// returns early in its own call.
void TpqPageSettings::SetOrientation(TpqPrinterOrientation o) {
  if (fOwner) {
    for (TpqCustomDocumentEngine* e : fOwner->Engines())
      if (e->Page().Orientation() == fOrientation) e->Page().SetOrientation(o);
  }
  // Setting the current orientation again must not swap the sizes back.
  if (o == fOrientation) return;
  std::swap(fPx[plWidth], fPx[plHeight]);
  fOrientation = o;
}

// Example: with a factor of 2, SetLength(plLeftMargin, 10) stores 20 pixels and Length reads back
// 10.
void TpqPageSettings::SetLength(TpqPageLength which, double value) { SetPx(which, value * fFactor); }

void TpqPageSettings::SetPx(TpqPageLength which, double px) {
  bool isSize = which == plWidth || which == plHeight;
  // Width and Height belong to the paper size unless it is Custom.
  if (isSize && fPaperSize != psCustom) return;
  if (fOwner) {
    for (TpqCustomDocumentEngine* e : fOwner->Engines()) {
      TpqPageSettings& theirs = e->Page();
      // An engine whose own paper size is not Custom keeps its table dimensions even when the
      // shared object is Custom.
      if (isSize && theirs.fPaperSize != psCustom) continue;
      // Compared in stored pixels, so engines with another unit factor still match.
      if (theirs.fPx[which] == fPx[which]) theirs.fPx[which] = px;
    }
  }
  fPx[which] = px;
}

// ---- Image settings ------------------------------------------------------------------
TpqImageSettings::TpqImageSettings() : fSourceDPI(ScreenPixelsPerInch()) {}

// If the engine's check refuses the source's format, the old format stays and an error box is
// shown, but the other fields are still copied.
void TpqImageSettings::Assign(const TpqImageSettings& src) {
  fSourceDPI = src.fSourceDPI;
  SetOutputImageFormat(src.fOutputImageFormat);
  fImagePixelFormat = src.fImagePixelFormat;
  fJPEGQuality = src.fJPEGQuality;
  Center = src.Center;
  ActualSize = src.ActualSize;
  Stretch = src.Stretch;
  Transparent = src.Transparent;
  KeepAspectRatio = src.KeepAspectRatio;
  DrawFrame = src.DrawFrame;
}

void TpqImageSettings::SetOutputImageFormat(TpqOutputImageFormat f) {
  // With no check installed, any format is accepted.
  if (fCheck) {
    std::string message;
    if (!fCheck(f, message)) {
      MessageDlg(message, mtError, mbOK);
      return;
    }
  }
  fOutputImageFormat = f;
}

// ---- Text and table formatting -------------------------------------------------------
void TpqTextFormatting::Assign(const TpqTextFormatting& src) {
  fSpaceBefore = src.fSpaceBefore;
  fLeftIndent = src.fLeftIndent;
  fRightIndent = src.fRightIndent;
  fFirstLineIndent = src.fFirstLineIndent;
  LineSpacingFactor = src.LineSpacingFactor;
  Alignment = src.Alignment;
}

void TpqTableSettings::Assign(const TpqTableSettings& src) {
  fColumnWidth = src.fColumnWidth;
  fRowHeight = src.fRowHeight;
  fTitleRowHeight = src.fTitleRowHeight;
  fCellPadding = src.fCellPadding;
  AutoFit = src.AutoFit;
  ShowTitles = src.ShowTitles;
}

// Stored pixels divided by the factor, side by side: a stored Left of 10 with a factor of 2 reads
// back as 5.
TpqRect TpqTableSettings::CellPadding() const {
  return {fCellPadding.Left / fFactor, fCellPadding.Top / fFactor, fCellPadding.Right / fFactor,
          fCellPadding.Bottom / fFactor};
}

void TpqTableSettings::SetCellPadding(const TpqRect& r) {
  fCellPadding = {r.Left * fFactor, r.Top * fFactor, r.Right * fFactor, r.Bottom * fFactor};
}

}  // namespace quill
