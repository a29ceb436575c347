// The settings objects an engine (or a shared TpqDocSettings) carries: preferences, document
// information, page geometry with the paper table, image, frame, text and table settings,
// the saved graphic state and the mail information.
//
// Rules shared by these classes:
// - Assign copies the values of another object of the same class into this one; what it
//   leaves out (the unit factor, ShowSetupDialog) is said at each class. Objects are never
//   adopted: a setter of an engine copies the caller's object and the caller keeps it.
// - Lengths are stored in pixels. Objects with a unit factor return stored / factor from
//   their getters and store value * factor in their setters, so changing the factor changes
//   the numbers read back, never the stored geometry. The ...Px accessors read and write
//   the stored pixels directly (engines use them).
// - Objects owned by a TpqDocSettings pass every change on to the attached engines whose
//   value still equals the shared one (see pqDocSettings.h).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/pqDocTypes.h"
#include "engine/pqDocUtils.h"
#include "platform/Classes.h"
#include "platform/Graphics.h"

namespace quill {

class TpqDocSettings;

// ---- Preferences ---------------------------------------------------------------------
class TpqPreferences {
public:
  explicit TpqPreferences(TpqDocSettings* owner = nullptr) : fOwner(owner) {}
  virtual ~TpqPreferences() = default;
  TpqPreferences(const TpqPreferences&) = delete;
  TpqPreferences& operator=(const TpqPreferences&) = delete;

  // Copies the first four flags; ShowSetupDialog keeps its value. Derived classes copy their
  // own fields when src is of their class.
  virtual void Assign(const TpqPreferences& src);

  bool OpenAfterCreate() const { return fOpenAfterCreate; }
  void SetOpenAfterCreate(bool v);
  bool EmailAfterCreate() const { return fEmailAfterCreate; }
  void SetEmailAfterCreate(bool v);
  bool OutputToUserStream() const { return fOutputToUserStream; }
  void SetOutputToUserStream(bool v);
  bool ProcessAfterEachPage() const { return fProcessAfterEachPage; }
  void SetProcessAfterEachPage(bool v);
  bool ShowSetupDialog() const { return fShowSetupDialog; }
  void SetShowSetupDialog(bool v);

  TpqDocSettings* Owner() const { return fOwner; }

private:
  void setFlag(bool TpqPreferences::*field, bool value);

  TpqDocSettings* fOwner;  // not owned
  bool fOpenAfterCreate = true;
  bool fEmailAfterCreate = false;
  bool fOutputToUserStream = false;
  bool fProcessAfterEachPage = false;
  bool fShowSetupDialog = true;
};

// ---- Document information ------------------------------------------------------------
class TpqDocInfo {
public:
  explicit TpqDocInfo(TpqDocSettings* owner = nullptr) : fOwner(owner) {}
  TpqDocInfo(const TpqDocInfo&) = delete;
  TpqDocInfo& operator=(const TpqDocInfo&) = delete;
  void Assign(const TpqDocInfo& src);

  const std::string& Author() const { return fAuthor; }
  void SetAuthor(const std::string& v) { setText(&TpqDocInfo::fAuthor, v); }
  const std::string& Subject() const { return fSubject; }
  void SetSubject(const std::string& v) { setText(&TpqDocInfo::fSubject, v); }
  const std::string& Creator() const { return fCreator; }
  void SetCreator(const std::string& v) { setText(&TpqDocInfo::fCreator, v); }
  const std::string& Title() const { return fTitle; }
  void SetTitle(const std::string& v) {
    setText(&TpqDocInfo::fTitle, v);
    fTitleUtf8.clear();
  }
  // A title given in UTF-8: Title() holds it in the system code page ('?' for what that
  // cannot hold) and TitleUtf8() every character, when any was lost (else it is empty).
  // Engines whose format holds Unicode write TitleUtf8() when it is set.
  void SetTitleUtf8(const std::string& utf8);
  const std::string& TitleUtf8() const { return fTitleUtf8; }
  const std::string& Keywords() const { return fKeywords; }
  void SetKeywords(const std::string& v) { setText(&TpqDocInfo::fKeywords, v); }

private:
  void setText(std::string TpqDocInfo::*field, const std::string& value);

  TpqDocSettings* fOwner;  // not owned
  std::string fAuthor, fSubject, fCreator, fTitle, fKeywords;
  std::string fTitleUtf8;
};

// ---- Page settings and the paper table -----------------------------------------------
struct TpqPaperDimensions {
  double Width, Height;  // inches, portrait
};
// The paper table, indexed by TpqPaperSize (Custom has no entry: 0 x 0).
TpqPaperDimensions PaperDimensions(TpqPaperSize size);

enum TpqPageLength : uint8_t {
  plWidth,
  plHeight,
  plLeftMargin,
  plRightMargin,
  plTopMargin,
  plBottomMargin,
  plHeaderHeight,
  plFooterHeight
};

class TpqPageSettings {
public:
  // A new page is A4 portrait with no margins.
  explicit TpqPageSettings(TpqDocSettings* owner = nullptr);
  TpqPageSettings(const TpqPageSettings&) = delete;
  TpqPageSettings& operator=(const TpqPageSettings&) = delete;
  // Copies paper size, orientation and the eight lengths in pixels; not the unit factor.
  void Assign(const TpqPageSettings& src);

  TpqPaperSize PaperSize() const { return fPaperSize; }
  // Any size but Custom looks its dimensions up in the paper table; Custom keeps them.
  void SetPaperSize(TpqPaperSize size);
  TpqPrinterOrientation Orientation() const { return fOrientation; }
  // A different orientation swaps width and height.
  void SetOrientation(TpqPrinterOrientation o);

  // Lengths in the owner's unit. Width and Height can be set only while PaperSize is
  // Custom; otherwise the setter does nothing.
  double Width() const { return Length(plWidth); }
  void SetWidth(double v) { SetLength(plWidth, v); }
  double Height() const { return Length(plHeight); }
  void SetHeight(double v) { SetLength(plHeight, v); }
  double LeftMargin() const { return Length(plLeftMargin); }
  void SetLeftMargin(double v) { SetLength(plLeftMargin, v); }
  double RightMargin() const { return Length(plRightMargin); }
  void SetRightMargin(double v) { SetLength(plRightMargin, v); }
  double TopMargin() const { return Length(plTopMargin); }
  void SetTopMargin(double v) { SetLength(plTopMargin, v); }
  double BottomMargin() const { return Length(plBottomMargin); }
  void SetBottomMargin(double v) { SetLength(plBottomMargin, v); }
  double HeaderHeight() const { return Length(plHeaderHeight); }
  void SetHeaderHeight(double v) { SetLength(plHeaderHeight, v); }
  double FooterHeight() const { return Length(plFooterHeight); }
  void SetFooterHeight(double v) { SetLength(plFooterHeight, v); }

  double Length(TpqPageLength which) const { return fPx[which] / fFactor; }
  void SetLength(TpqPageLength which, double value);

  // Stored pixels.
  double Px(TpqPageLength which) const { return fPx[which]; }
  void SetPx(TpqPageLength which, double px);
  double WidthPx() const { return fPx[plWidth]; }
  double HeightPx() const { return fPx[plHeight]; }
  double LeftMarginPx() const { return fPx[plLeftMargin]; }
  double RightMarginPx() const { return fPx[plRightMargin]; }
  double TopMarginPx() const { return fPx[plTopMargin]; }
  double BottomMarginPx() const { return fPx[plBottomMargin]; }
  double HeaderHeightPx() const { return fPx[plHeaderHeight]; }
  double FooterHeightPx() const { return fPx[plFooterHeight]; }

  double UnitFactor() const { return fFactor; }
  void SetUnitFactor(double f) { fFactor = f; }

private:
  void lookUpPaper();
  void storeLength(TpqPageLength which, double px);

  TpqDocSettings* fOwner;  // not owned; nil for an engine's or a page record's settings
  TpqPaperSize fPaperSize = psA4;
  TpqPrinterOrientation fOrientation = poPortrait;
  double fPx[8] = {};
  double fFactor = 1.0;
};

// ---- Image settings ------------------------------------------------------------------
class TpqImageSettings {
public:
  // The engine's check of a new OutputImageFormat: False with a message refuses it.
  using FormatCheck = std::function<bool(TpqOutputImageFormat format, std::string& message)>;

  TpqImageSettings();
  TpqImageSettings(const TpqImageSettings&) = delete;
  TpqImageSettings& operator=(const TpqImageSettings&) = delete;
  // Copies every field; OutputImageFormat goes through its setter, so the check applies.
  void Assign(const TpqImageSettings& src);

  int SourceDPI() const { return fSourceDPI; }
  void SetSourceDPI(int v) { fSourceDPI = v; }
  TpqOutputImageFormat OutputImageFormat() const { return fOutputImageFormat; }
  // With a check installed (an engine's own settings) a refused format shows the message in
  // an error box and the old value stays; nothing is raised.
  void SetOutputImageFormat(TpqOutputImageFormat f);
  TPixelFormat ImagePixelFormat() const { return fImagePixelFormat; }
  void SetImagePixelFormat(TPixelFormat v) { fImagePixelFormat = v; }
  int JPEGQuality() const { return fJPEGQuality; }
  void SetJPEGQuality(int v) { fJPEGQuality = v < 1 ? 1 : (v > 100 ? 100 : v); }

  // Placement flags (see the image placement rules of the engine).
  bool Center = false;
  bool ActualSize = false;
  bool Stretch = false;
  bool Transparent = false;
  bool KeepAspectRatio = false;
  bool DrawFrame = false;

  void SetFormatCheck(FormatCheck check) { fCheck = std::move(check); }

private:
  int fSourceDPI;
  TpqOutputImageFormat fOutputImageFormat = ifBMP;
  TPixelFormat fImagePixelFormat = pf24bit;
  int fJPEGQuality = 100;
  FormatCheck fCheck;
};

// ---- Frame -----------------------------------------------------------------------------
// Side flags (the core only copies them) and inner padding. An engine's frame holds its
// insets in the engine's unit; an item's frame holds pixels.
class TpqFrame {
public:
  void Assign(const TpqFrame& src) { *this = src; }
  bool Left = true, Right = true, Top = true, Bottom = true;
  TpqRect Insets;
};

// ---- Paragraph formatting ------------------------------------------------------------
class TpqTextFormatting {
public:
  TpqTextFormatting() = default;
  TpqTextFormatting(const TpqTextFormatting&) = delete;
  TpqTextFormatting& operator=(const TpqTextFormatting&) = delete;
  // Copies the four lengths (pixels), LineSpacingFactor and Alignment; not the factor.
  void Assign(const TpqTextFormatting& src);

  double SpaceBefore() const { return fSpaceBefore / fFactor; }
  void SetSpaceBefore(double v) { fSpaceBefore = v * fFactor; }
  double LeftIndent() const { return fLeftIndent / fFactor; }
  void SetLeftIndent(double v) { fLeftIndent = v * fFactor; }
  double RightIndent() const { return fRightIndent / fFactor; }
  void SetRightIndent(double v) { fRightIndent = v * fFactor; }
  double FirstLineIndent() const { return fFirstLineIndent / fFactor; }
  void SetFirstLineIndent(double v) { fFirstLineIndent = v * fFactor; }
  double LineSpacingFactor = 1.0;
  TpqHAlignment Alignment = haLeft;

  double SpaceBeforePx() const { return fSpaceBefore; }
  double LeftIndentPx() const { return fLeftIndent; }
  double RightIndentPx() const { return fRightIndent; }
  double FirstLineIndentPx() const { return fFirstLineIndent; }

  double UnitFactor() const { return fFactor; }
  void SetUnitFactor(double f) { fFactor = f; }

private:
  double fSpaceBefore = 0, fLeftIndent = 0, fRightIndent = 0, fFirstLineIndent = 0;
  double fFactor = 1.0;
};

// ---- Table formatting ----------------------------------------------------------------
class TpqTableSettings {
public:
  TpqTableSettings() = default;
  TpqTableSettings(const TpqTableSettings&) = delete;
  TpqTableSettings& operator=(const TpqTableSettings&) = delete;
  // Copies everything but the factor.
  void Assign(const TpqTableSettings& src);

  // Default width of each new column.
  double ColumnWidth() const { return fColumnWidth / fFactor; }
  void SetColumnWidth(double v) { fColumnWidth = v * fFactor; }
  // Height NewRow uses when called without one.
  double RowHeight() const { return fRowHeight / fFactor; }
  void SetRowHeight(double v) { fRowHeight = v * fFactor; }
  TpqRect CellPadding() const;
  void SetCellPadding(const TpqRect& r);
  double TitleRowHeight() const { return fTitleRowHeight / fFactor; }
  void SetTitleRowHeight(double v) { fTitleRowHeight = v * fFactor; }
  bool AutoFit = false;     // a column widens to its longest word
  bool ShowTitles = false;  // a title row with the column titles is drawn above the first row

  double ColumnWidthPx() const { return fColumnWidth; }
  double RowHeightPx() const { return fRowHeight; }
  const TpqRect& CellPaddingPx() const { return fCellPadding; }
  double TitleRowHeightPx() const { return fTitleRowHeight; }

  double UnitFactor() const { return fFactor; }
  void SetUnitFactor(double f) { fFactor = f; }

private:
  double fColumnWidth = 0, fRowHeight = 0, fTitleRowHeight = 0;
  TpqRect fCellPadding;
  double fFactor = 1.0;
};

// ---- Saved graphic state ---------------------------------------------------------------
// Owns its own copies of the seven objects.
class TpqEngineState {
public:
  TFont Font;
  TPen Pen;
  TBrush Brush;
  TpqImageSettings ImageSettings;
  TpqTextFormatting TextFormatting;
  TpqTableSettings TableSettings;
  TpqPageSettings Page;
};

// ---- Mail information ------------------------------------------------------------------
// Only Attachments is ever filled (PrepareEMailInfo); the system sends no mail.
class TpqEMailInfo {
public:
  TStrings Attachments;
  TStrings Recipients;
  TStrings CarbonCopies;
  TStrings BlindCopies;
  TStrings Body;
  std::string Subject;
  std::string SenderName;
  std::string SenderAddress;
};

}  // namespace quill
