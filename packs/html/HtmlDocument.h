// HTML and plain-text documents laid out by litehtml and drawn through vcl::TCanvas: the
// document's size at a width, any vertical slice drawn onto a canvas or into a metafile, and
// the page cutting of the HTML viewer (slices of the page height, one every height + 1).
//
// Nothing is fetched from the network: images and style sheets are read from files relative
// to the document (or from data: URLs); other references are left out.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Graphics.h"
#include "platform/Metafile.h"

namespace htmlpack {

enum class THtmlMode { Html, Text };

// Limits on what a document may ask of the layout; a document past one is refused with
// vcl::Exception naming the limit ("tables nest 40 deep, more than the limit of 12 (table
// nesting)"). 0 turns a limit off. See README.md.
struct THtmlLimits {
  int MaxNesting = 200;                      // elements open inside each other
  int MaxTableNesting = 12;                  // tables inside tables (each level multiplies layout time)
  int MaxSelectorParts = 32;                 // compound selectors in one style sheet selector
  int MaxWidth = 200 * 96;                   // the laid-out document's width in pixels (200 inches)
  int64_t MaxHeight = 0;                     // the laid-out document's height in pixels (0: none)
  std::string HeightName = "layout height";  // how the height limit is named in messages
};

class THtmlDocument {
public:
  THtmlDocument();
  ~THtmlDocument();
  THtmlDocument(const THtmlDocument&) = delete;
  THtmlDocument& operator=(const THtmlDocument&) = delete;

  // Fonts: the default face for HTML text and the face of preformatted text (and of the
  // text mode). Set before loading.
  void SetDefaultFont(const std::string& face) { fDefaultFont = face; }
  void SetPreformattedFont(const std::string& face) { fPreFont = face; }
  const std::string& DefaultFont() const { return fDefaultFont; }
  const std::string& PreformattedFont() const { return fPreFont; }
  // The body's default margins in pixels (8 by default, as browsers have it; a document's
  // own style sheets may set others). Set before loading.
  void SetMargins(int width, int height) {
    fMarginWidth = width;
    fMarginHeight = height;
  }

  // Limits checked while loading and laying out. Set before loading.
  void SetLimits(const THtmlLimits& limits) { fLimits = limits; }
  const THtmlLimits& Limits() const { return fLimits; }
  // Confines the files a document refers to (images, style sheets, also through file: URLs
  // and <base>) to a folder: a reference that resolves outside it (symbolic links followed)
  // is not read; an image shows a placeholder box, a style sheet is left out. "" (the
  // default): any local file may be read. data: URLs are always read; the network never.
  // Set before loading.
  void SetResourceRoot(const std::string& dir);
  const std::string& ResourceRoot() const { return fResourceRoot; }
  // The references of the last load that the resource root kept from being read, each once,
  // as the document wrote them.
  const std::vector<std::string>& RefusedReferences() const;

  // Html: the file's bytes in the charset it declares (byte order mark, <meta charset>, or
  // http-equiv Content-Type), else UTF-8 when they are valid UTF-8, else the system code
  // page. Text: the file shown as preformatted text, UTF-8 when valid, else the system code
  // page. Raises vcl::Exception "FILE: REASON" when the file cannot be read.
  void LoadFromFile(const std::string& fileName, THtmlMode mode = THtmlMode::Html);
  // The same from bytes; baseDir is where relative references are looked up ("" for none).
  void LoadFromBytes(const std::string& bytes, THtmlMode mode, const std::string& baseDir = "");

  // Text already in UTF-8, laid out as the text mode lays out a file. A part of a longer text
  // (first or last false) leaves out the body's top or bottom margin, so that the parts of a
  // text laid out one under another stack exactly as the whole text would.
  void LoadTextPart(const std::string& utf8, bool first, bool last);

  bool Loaded() const;
  // The document's size when formatted at width (the width may come out larger when the
  // content is wider than asked). Raises vcl::Exception when the size passes the limits'
  // MaxWidth or MaxHeight.
  vcl::TSize DocumentSize(int width);

  // Draws the part of the document formatted at width that starts at y and is height
  // pixels tall, its top-left at (x0, y0) on the canvas and clipped to width x height.
  // Raises vcl::Exception "Vertical Height exceeds 4000" for a height above 4000.
  void DrawSlice(vcl::TCanvas& canvas, int width, int y, int height, int x0 = 0, int y0 = 0);
  // The same slice recorded into a new metafile of sliceWidth x height pixels (sliceWidth
  // 0: width).
  std::unique_ptr<vcl::TMetafile> SliceToMetafile(int width, int y, int height, int sliceWidth = 0);
  // Rows of the document as last formatted (DocumentSize), each onto its canvas.
  struct Slice {
    vcl::TCanvas* canvas;
    int y, height;  // the document's rows shown (y may be negative)
    int x0, y0;     // where the slice's top-left lands on the canvas
  };
  // Draws every slice in one pass over the document, docWidth wide, with no clip of its own
  // (each canvas keeps its caller's). A page made of several documents is drawn by calling
  // this on each. Raises vcl::Exception "Vertical Height exceeds 4000" for a taller slice.
  void DrawSlices(const std::vector<Slice>& slices, int docWidth);

  // The page cutting of the HTML viewer: the document formatted at pageWidth (asked twice,
  // the second time at the width the first answer gave: DW x DH), then for y = 0,
  // pageHeight + 1, 2 (pageHeight + 1), ... while y < DH a metafile of DW x pageHeight with
  // the part starting at y. progress(0) is called before formatting and progress(n) before
  // page n; returning false stops early, keeping the pages made so far.
  std::vector<std::unique_ptr<vcl::TMetafile>> Paginate(int pageWidth, int pageHeight,
                                                        const std::function<bool(int)>& progress = {});

  static constexpr int MaxSliceHeight = 4000;
  // Files past this size are refused ("file too large").
  static constexpr size_t MaxDocumentBytes = 64u << 20;

  struct Impl;

private:
  void drawSlices(const std::vector<Slice>& slices, int docWidth);
  void loadText(const std::string& utf8, bool first, bool last);
  void load(const std::string& html, const std::string& baseDir, int marginTop, int marginBottom);

  std::string fDefaultFont = "Times New Roman";
  std::string fPreFont = "Courier New";
  int fMarginWidth = 8, fMarginHeight = 8;
  THtmlLimits fLimits;
  std::string fResourceRoot;
  std::unique_ptr<Impl> fImpl;
};

// Converts bytes of a named charset (a label as web pages spell it: "iso-8859-1" is read as
// windows-1252, "shift_jis" as code page 932, as browsers do) to well-formed UTF-8; false
// when the charset is unknown. Every byte sequence converts: what does not decode (a byte
// that is no character there, a sequence cut by the end) becomes U+FFFD, one per code unit
// skipped. Never reads past the bytes, always ends.
bool CharsetToUtf8(const std::string& bytes, const std::string& charset, std::string& utf8);
// A file's bytes as well-formed UTF-8, as a load reads them: the byte order mark, else (Html)
// the declared charset, else UTF-8 when valid, else the system code page.
std::string DecodeDocumentBytes(const std::string& bytes, THtmlMode mode);
// The charset an HTML file declares (lower case), "" when none.
std::string DeclaredCharset(const std::string& bytes);
// Well-formed UTF-8: no overlong forms, surrogates, code points above U+10FFFF or cut
// sequences.
bool IsValidUtf8(const std::string& bytes);
// The bytes with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string ReplaceInvalidUtf8(const std::string& bytes);

}  // namespace htmlpack
