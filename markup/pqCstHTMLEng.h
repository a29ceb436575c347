// TpqCustomHTMLEngine: writes the pages of a document as HTML in which every text run, line,
// rectangle, image and table sits at an absolute pixel position, so that a browser shows each
// page as it was laid out.
//
// Output is one file for the whole document (pages stacked one under the other) or one file
// per page, with the image files, an optional style sheet and an optional script file beside
// them; the markup names those files by their name part only.
//
// When things are written:
//   NewPage          the page file's name is chosen (page files are listed in PageFiles())
//   RenderDocBegin   buffers and the style class list are set up; single-file output
//                    creates its page file
//   RenderPageBegin  per-page output creates the page's file and starts a fresh body
//   Render...        markup appended to the body; image files written as they are needed
//   RenderPageEnd    end rule, contents anchors; per-page output writes head, body and tail
//   RenderDocEnd     contents page, style sheet, script; single-file output writes its file
// The head is generated when a file is written, so single-file output knows every style
// class of the document.
//
// Every file goes through CreateOutputFile, so CreatedFiles lists page files and extra files
// alike (page files first in each page) and a failed export removes all of them;
// ExtraFiles() lists the image, background, style sheet, script and contents files.
//
// Text is written in the system code page and the head declares that code page's charset;
// XHTML output (Dialect() Xhtml) is converted to UTF-8 as its XML declaration says. Markup
// characters in text and attribute values are escaped.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/pqCstPlnEng.h"
#include "markup/pqHTMLNavigator.h"
#include "markup/pqHTMLUtils.h"

namespace quill {

extern const char* const SHTMLDescription;       // "HyperText Markup Language"
extern const char* const SHTMLImageFormatError;  // "HTML Engine does not support this image format"
extern const char* const SCSSFileCreateError;    // "CSS File Creation Error"
extern const char* const SJSFileCreateError;     // "JavaScript File Creation Error"
extern const char* const SHTMLProducer;          // "Tarvelle Quillstone v1.01"

class TpqHTMLPreferences : public TpqPlainSheetPreferences {
public:
  using TpqPlainSheetPreferences::TpqPlainSheetPreferences;
  void Assign(const TpqPreferences& src) override;

  // One file for all pages; False writes one file per page.
  bool SingleFile() const { return fSingleFile; }
  void SetSingleFile(bool v) { fSingleFile = v; }
  // Adds the script that scrolls the page by itself.
  bool AutoScroll() const { return fAutoScroll; }
  void SetAutoScroll(bool v) { fAutoScroll = v; }
  // Puts shared styles into class rules instead of repeating them on every element.
  bool OptimizeForIE() const { return fOptimizeForIE; }
  void SetOptimizeForIE(bool v) { fOptimizeForIE = v; }
  // Single-file output draws a rule at the end of every page.
  bool PageEndLines() const { return fPageEndLines; }
  void SetPageEndLines(bool v) { fPageEndLines = v; }

private:
  bool fSingleFile = true;
  bool fAutoScroll = false;
  bool fOptimizeForIE = false;
  bool fPageEndLines = true;
};

// One image file already written: the settings it was produced with and its sizes.
class TpqHTMLImageSettings : public TpqImageSettings {
public:
  std::string FileName;                    // name part with extension, as written into src
  double DispWidth = 0, DispHeight = 0;    // the item's box
  double ImageWidth = 0, ImageHeight = 0;  // the item's drawn size
};

class TpqCustomHTMLEngine : public TpqCustomPlainsheetEngine {
public:
  explicit TpqCustomHTMLEngine(TComponent* owner = nullptr);
  ~TpqCustomHTMLEngine() override;
  std::string ClassName() const override { return "TpqCustomHTMLEngine"; }

  // With OptimizeForIE, the style rules go to a separate style sheet file.
  bool OutputStylesToCSSFile() const { return fStylesToCSS; }
  void SetOutputStylesToCSSFile(bool v) { fStylesToCSS = v; }
  // The page script goes to a separate script file instead of inline.
  bool OutputScriptsToJSFile() const { return fScriptsToJS; }
  void SetOutputScriptsToJSFile(bool v) { fScriptsToJS = v; }
  TpqHTMLNavigator& Navigator() { return fNavigator; }
  void SetNavigator(const TpqHTMLNavigator& n) { fNavigator.Assign(n); }
  // Empty means FileName + "_CSS.css" / "_JS.js", filled in at first use.
  const std::string& CSSFileName() const { return fCSSFileName; }
  void SetCSSFileName(const std::string& s) { fCSSFileName = s; }
  const std::string& JSFileName() const { return fJSFileName; }
  void SetJSFileName(const std::string& s) { fJSFileName = s; }
  TpqHTMLPreferences& HTMLPreferences() { return static_cast<TpqHTMLPreferences&>(Preferences()); }

  // Image, background, style sheet, script and contents files written by the last document.
  const TStrings& ExtraFiles() const { return fExtraFiles; }
  // The number the next image file gets; it runs on across documents.
  int ImageCounter() const { return fImageCounter; }
  // The page file names of the open (or last) document, one per page; in single-file output
  // every page has the same name.
  const TStrings& PageFiles() const { return fPageFiles; }

  // Per-page output without ProcessAfterEachPage and without a user stream may rename each
  // page file (the name has no extension; the page number is 1-based).
  TpqOnNeedFileNameEvent OnNeedFileName;

  void NewPage() override;
  // CreatedFiles plus any extra file not among them.
  void PrepareEMailInfo() override;

protected:
  void RenderDocBegin() override;
  void RenderDocEnd() override;
  void RenderPageBegin() override;
  void RenderPageEnd() override;
  void RenderText(TpqTextItem& item) override;
  void RenderParagraph(TpqParagraphItem& item) override;
  void RenderImage(TpqImageItem& item) override;
  void RenderTable(TpqTableItem& item) override;
  void RenderLine(const TPen& pen, double x1, double y1, double x2, double y2) override;
  void RenderRectangle(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2) override;
  // An ellipse with a plain pen and a solid or clear brush is a box with round corners (no
  // picture, however large); others go as pictures.
  void RenderEllipse(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2) override;
  // Pies and arcs likewise: the round box cut to the sector (a CSS clip path), a pie's radii
  // as lines; a hatched pie goes as a picture.
  void RenderPie(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2, double x3, double y3,
                 double x4, double y4) override;
  void RenderArc(const TPen& pen, double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                 double y4) override;
  void RenderBitmap(const TBitmap& bitmap, double x, double y) override;
  // A clipped item goes inside a DIV that hides what lies outside the clip; a second DIV
  // inside it takes the origin back to the page's corner, so the item keeps its coordinates.
  bool ClipsItems() const override { return true; }
  void BeginItemClip(const TpqRect& clip) override;
  void EndItemClip() override;
  bool CheckImageFormat(TpqOutputImageFormat format, std::string& errorMessage) override;
  std::unique_ptr<TpqPreferences> GetPreferencesClass() const override;

  // Appends the contents anchors of the page being output to body. Base: nothing.
  virtual void WriteTOCAnchors(std::string& body) {}
  // Writes the contents page at document end. Base: nothing.
  virtual void WriteTOCPage() {}
  // Text written in front of every page file. Base: empty.
  virtual void GetDocumentPrologue(std::string& text) {}
  // The markup dialect of page files. Base: HTML.
  virtual THTMLDialect Dialect() const { return THTMLDialect::Html; }

  // ---- For the derived engines ----------------------------------------------------------
  // The vertical offset of the page being output's items: in single-file output the sum of
  // the rounded heights of the pages before it, plus 2; else 0.
  double PageOffset() const;
  // Creates an extra file beside the page files and lists it in ExtraFiles().
  std::unique_ptr<TFileStream> CreateExtraFile(const std::string& fileName);
  // The page being output (1-based).
  int OutputPageNo() const { return CurrentPage(); }
  // "position: absolute; " unless OptimizeForIE.
  const std::string& PositionPrefix() const { return fPos; }

private:
  struct ImageEntry;
  std::string ellipseBox(const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2,
                         const std::function<std::string(double, double)>& clip);
  void sector(bool pie, const TPen& pen, const TBrush* brush, double x1, double y1, double x2, double y2, double x3,
              double y3, double x4, double y4);
  std::string fontStyleAttr(const TFont& font);
  std::string classFor(const std::string& style);
  std::string linkText(const std::string& text, const TFont& font, bool blanksAsEntities, bool utf8 = false);
  std::string bodyText(const std::string& utf8) const;
  std::string escape(const std::string& text) const;
  std::string letterSpacing(const std::string& line, double width, const TFont& font);
  std::string imageMarkup(TpqImageItem& item, bool inCell);
  const TpqHTMLImageSettings& imageFile(TpqImageItem& item);
  std::string writeImageFile(const TBitmap& bmp, TpqOutputImageFormat format, int jpegQuality, TColor transparent,
                             const std::string& baseName);
  std::string tableCell(TpqTableItem& t, int row, int column);
  // "div" in XHTML, where selectors match element names case-sensitively; "DIV" in HTML.
  const char* divSelector() const { return Dialect() == THTMLDialect::Xhtml ? "div" : "DIV"; }
  bool scriptNeeded() const;
  bool navigatorWritten() const;
  bool floatingNavigator() const;
  std::string backgroundRule();
  std::string classRules() const;
  std::string pageScript() const;
  std::string head();
  std::string tail();
  std::string fileText(std::string text) const;
  void writePageFile(TStream& out);
  void ensureCSSName();
  void ensureJSName();
  void writeStyleSheet();
  void writeScriptFile();
  void freeDocumentState();

  bool fStylesToCSS = false, fScriptsToJS = false;
  TpqHTMLNavigator fNavigator;
  std::string fCSSFileName, fJSFileName;
  int fImageCounter = 1;
  TStrings fExtraFiles;
  TStrings fPageFiles;

  // Document state, from RenderDocBegin to RenderDocEnd.
  std::string fPos;
  std::string fBody;
  std::vector<std::string> fClasses;
  std::unordered_map<std::string, int> fClassIndex;
  std::map<int, std::vector<std::unique_ptr<TpqHTMLImageSettings>>> fImageRegistry;
  TpqNavigatorMetrics fNavMetrics;
  std::string fBackgroundFile;  // name part, once written in this document
  // Drawn bitmaps already written in this document, by a SHA-256 digest of their size,
  // transparency and pixels (the pixels themselves are not kept): a shape drawn again the
  // same (a report's frame on every page) shows the file written the first time.
  std::unordered_map<std::string, std::string> fDrawn;  // digest -> name part
  std::unique_ptr<TFileStream> fPageStream;
  // A single file's body as written so far, page by page, in the file's own encoding: the
  // head (its style rules gather over the whole document) is written before it at the end.
  struct SpoolCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, SpoolCloser> fBodySpool;
  void spoolBody();
  bool fInCell = false;
  long long fPageTop = 0;     // single file: where the page being output starts
  long long fEndLineTop = 0;  // single file: the previous page's end rule
};

}  // namespace quill
